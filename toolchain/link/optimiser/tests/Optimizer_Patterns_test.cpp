// Pattern sets and immediate folding on code the assembler writes, split, pathed and analysed as the link
// does it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/Setting_Id.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/Optimizer_Patterns.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"
#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using atom_test::Pathing_Test;

class Patterns_Test : public Pathing_Test {
protected:
    void SetUp() override {
        Pathing_Test::SetUp();
        int32_t n = 0;
        for (int32_t id : {setting_id::ETPU_A, setting_id::ETPU_B, setting_id::ETPU_SR}) {
            auto* g = new Symbol(("g_kept" + std::to_string(n++)).c_str(), 0);
            g->m_isRegister = 1;
            g->m_location = GetRegisterRowFromId(id);
            linker.symbols.GetGlobalTable()->AddSymbol(g);
        }
    }
    // A fresh chain of the source, prepared and analysed; with a function, the code from label F on is
    // a C function.
    std::vector<Atom*> Prepared(const std::string& source, bool function = false) {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
        std::vector<Atom*> ops = Code(source);
        if (function) {
            Atom* start = optimizer->InsertNewAtomBefore(Label("F"));
            start->SetTag(AT_FUNCTION_START, "F");
            FnEnd();
        }
        for (Atom* a : ops)
            for (int32_t field : {EIF_AID_6_0, EIF_AID_7_0})
                if (a->opcode->HasField(field) && a->opcode->GetFieldSymbol(field) == nullptr)
                    a->opcode->SetFieldSymbol(field, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{
                                                         field == EIF_AID_6_0 ? "C" : "", "", 0}));
        EXPECT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        EXPECT_EQ(optimizer->RebuildResourceStates(), 0);
        EXPECT_EQ(optimizer->BuildResources(), 0);
        return ops;
    }
    // The classes the recogniser reads from the chain, in order.
    std::vector<int32_t> Classes() const {
        std::vector<int32_t> out;
        for (const Atom* a = optimizer->First(); a; a = a->next)
            if (const int32_t c = PatternOpt::ClassOf(*a); c >= 0)
                out.push_back(c);
        return out;
    }
    int32_t Eliminated(int32_t id) const { return linker.optimizations.Row(id).elimCount; }
    static std::string Listing(const std::vector<uint32_t>& words) {
        std::string out;
        for (uint32_t word : words) {
            char l0[200] = "", l1[200] = "", l2[200] = "", l3[200] = "";
            char* lines[4] = {l0, l1, l2, l3};
            const int32_t n = ETpuOpcode::DisAsm(word, lines, 4, nullptr, nullptr, 200, nullptr);
            for (int32_t i = 0; i < n; ++i)
                out += std::string(i ? " " : "") + lines[i];
            out += "\n";
        }
        return out;
    }
    // The program as it now stands, one line per opcode.
    std::string Text() const {
        std::vector<uint32_t> words;
        const Atom* cursor = nullptr;
        uint32_t word = 0;
        int32_t addr = 0, line = 0;
        std::string file;
        while (optimizer->GetNextOpcodeInfo(cursor, word, addr, file, line) == 0)
            words.push_back(word);
        return Listing(words);
    }
    std::string TextOf(const std::string& source) {
        std::vector<uint32_t> words;
        for (const atom_test::Object_Opcode& op : Opcodes(source))
            words.push_back(op.word);
        return Listing(words);
    }
};
enum : int32_t {
    OTHER = PatternOpt::PC_OTHER,
    RAMRD = PatternOpt::PC_RAMRD,
    RAMWR = PatternOpt::PC_RAMWR,
    ALU = PatternOpt::PC_ALU,
    OR = PatternOpt::PC_OR,
    AND = PatternOpt::PC_AND,
    XOR = PatternOpt::PC_XOR,
    MOVE = PatternOpt::PC_MOVE,
    MDU = PatternOpt::PC_MDU,
    CHAN = PatternOpt::PC_CHAN,
    CGOTOF = PatternOpt::PC_CGOTOF,
    UGOTOF = PatternOpt::PC_UGOTOF,
    UCALLF = PatternOpt::PC_UCALLF,
    FORK = PatternOpt::PC_FORK,
    JOIN = PatternOpt::PC_JOIN,
    LABEL = PatternOpt::PC_LABEL,
};

// Channel-frame words of the sources: two to pick from and one to store to.
const std::string kM1 = "*((channel int24 *) 9)";
const std::string kM2 = "*((channel int24 *) 13)";
const std::string kX = "*((channel int24 *) 17)";

// One program of each pattern but the size override, for the region tests.
struct Pattern_Sources {
    std::string flags = "T:  alu sr = a + 1, SampleFlags;;\n    seq if z==true then goto L, flush;;\n";
    std::string conditional = flags + "    alu a = a + p;;\nL:  alu sr = a;;\n    seq end;;\n";
    std::string conditionalRead =
        flags + "    ram p = " + kM1 + ";;\n    alu a = a + p;;\nL:  alu sr = a;;\n    seq end;;\n";
    std::string ifElse = flags + "    ram p = " + kM1 + ";;\n    ram " + kX +
                         " = p;;\n    seq goto J, flush;;\n" + "L:  ram p = " + kM2 + ";;\n    ram " + kX +
                         " = p;;\nJ:  seq end;;\n";
    std::string channelFlag = flags + "    chan set ChannelFlag0;;\n    seq goto J, flush;;\n" +
                              "L:  chan clear ChannelFlag0;;\nJ:  seq end;;\n";
    std::string bitwise = "T:  alu a = a | 0x10;;\n    alu a = a | 0x20;;\n    seq end;;\n";
};

// ---------------------------------------------------------------------------------------------------------
// Atom classes.

TEST_F(Patterns_Test, EachAtomHasTheClassOfItsFields) {
    struct Case {
        const char* what;
        std::string source;
        std::vector<int32_t> classes; // after the unit tag and the thread's label
    };
    const Case cases[] = {
        {"or, and, xor with an immediate",
         "    alu a = a | 0x10;;\n    alu a = a & 0xFFFFEF;;\n    alu a = a ^ 0x4;;\n",
         {OR, AND, XOR}},
        {"a size-override move is a move, a plain one is any ALU operation",
         "    alu p = ((u8) p);;\n    alu diob = ((u16) p);;\n    alu a = p;;\n    alu a = p + 0x20;;\n",
         {MOVE, MOVE, ALU, ALU}},
        // A sampled size-override move is no simple move.
        {"a move that samples flags", "    alu p = ((u8) p), SampleFlags;;\n", {ALU}},
        {"multiply and divide", "    alu mac = a * ((u24) p);;\n    alu mac = a / ((u8) p);;\n", {MDU, MDU}},
        {"RAM reads and writes", "    ram p = " + kM1 + ";;\n    ram " + kX + " = diob;;\n", {RAMRD, RAMWR}},
        // Each channel operation of an opcode is a sub-instruction of its own.
        {"channel operations",
         "    chan set ChannelFlag0;;\n    chan clear ChannelFlag0, clear MatchRecognitionLatchA;;\n",
         {CHAN, CHAN, CHAN}},
        {"flow: conditional and unconditional flushed gotos",
         "    seq if z==true then goto L, flush;;\n    seq goto L, flush;;\nL:  nop;;\n",
         {CGOTOF, FORK, UGOTOF, JOIN, OTHER}},
        // Neither the unflushed goto nor the idle opcode is one of the classes.
        {"an unflushed goto, a nop",
         "    seq if z==true then goto L, no_flush;;\n    nop;;\nL:  nop;;\n",
         {OTHER, OTHER, FORK, JOIN, OTHER}},
        // An opcode of two sub-instructions is split; each atom has the class of its own fields.
        {"a split opcode", "    alu a = sr + p; ram diob = " + kM1 + ";;\n", {ALU, RAMRD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepared("T:\n" + c.source + "    seq end;;\n");
        std::vector<int32_t> expected = {OTHER, LABEL};
        expected.insert(expected.end(), c.classes.begin(), c.classes.end());
        std::vector<int32_t> got = Classes();
        // The end of the thread.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), OTHER);
        got.pop_back();
        EXPECT_EQ(got, expected);
    }
}

TEST_F(Patterns_Test, AFlushedCallIsACallClass) {
    Prepared("T:  seq call F, flush;;\n    seq end;;\nF:  seq return, flush;;\n", true);
    const std::vector<int32_t> classes = Classes();
    EXPECT_EQ(std::count(classes.begin(), classes.end(), UCALLF), 1);
    const std::vector<int32_t> expected = {OTHER, LABEL, UCALLF};
    EXPECT_EQ(std::vector<int32_t>(classes.begin(), classes.begin() + 3), expected);
}

// ---------------------------------------------------------------------------------------------------------
// The recogniser.

TEST_F(Patterns_Test, AClassThatBreaksAnItemIsReadAgainWhereAnItemStarts) {
    // The second or breaks the conditional item, which is dropped; the or then starts a run of its own, so
    // the last two fold while the first, inside the dropped item, stays.
    Prepared("T:  alu sr = a + 1, SampleFlags;;\n    seq if z==true then goto L, flush;;\n"
             "    alu a = a | 0x1;;\n    alu a = a | 0x2;;\n    alu a = a | 0x4;;\nL:  seq end;;\n");
    EXPECT_EQ(optimizer->OptPatternSet1(), 0);
    EXPECT_EQ(Text(), TextOf("T:  alu sr = a + 1, SampleFlags;;\n    seq if z==true then goto L, flush;;\n"
                             "    alu a = a | 0x1;;\n    alu a = a | 0x6;;\nL:  seq end;;\n"));
}

TEST_F(Patterns_Test, ANewErrorCountsOnlyAfterThreeShiftedClasses) {
    struct Case {
        const char* what;
        std::string source;
        int32_t errors;
    };
    const Case cases[] = {
        // Every class dropped after the first error is part of the same error.
        {"nothing but dropped classes", "    alu a = p;;\n    alu a = p + 1;;\n    nop;;\n", 1},
        // A move is an item of one class: one shift, and the next drop is still the same error.
        {"one shift between", "    alu a = p;;\n    alu p = ((u8) p);;\n    nop;;\n", 1},
        // Three ors are three shifts; the error after them counts again.
        {"three shifts between",
         "    alu a = p;;\n    alu a = a | 0x1;;\n    alu a = a | 0x2;;\n    alu a = a | 0x4;;\n"
         "    nop;;\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The label and the end are dropped too.
        Prepared("    nop;;\nT:\n" + c.source + "    seq end;;\n");
        optimizer->OptPatternSet1();
        EXPECT_EQ(ThePatternOpt().ErrorsCounted(), c.errors);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Conditional ALU (if).

TEST_F(Patterns_Test, ABranchAroundOneOperationBecomesConditionalExecution) {
    struct Case {
        const char* what;
        std::string branch; // the condition of the goto
        std::string body;   // what it skips
        std::string after;  // the program after, or empty when nothing changes
    };
    const Case cases[] = {
        {"z, branch on true", "z==true", "    alu a = a + p;;\n", "    alu if !z then a = a+p;;\n"},
        {"z, branch on false", "z==false", "    alu a = a + p;;\n", "    alu if z then a = a+p;;\n"},
        {"cFlag, branch on true", "cFlag==true", "    alu a = a + p;;\n",
         "    alu if !cFlag then a = a+p;;\n"},
        {"cFlag, branch on false", "cFlag==false", "    alu a = a + p;;\n",
         "    alu if cFlag then a = a+p;;\n"},
        {"n, branch on false", "n==false", "    alu a = a + p;;\n", "    alu if n then a = a+p;;\n"},
        // The execute conditions know no N==0.
        {"n, branch on true", "n==true", "    alu a = a + p;;\n", ""},
        {"v has no execute condition", "v==true", "    alu a = a + p;;\n", ""},
        {"a bitwise operation", "z==true", "    alu a = a | 0x10;;\n", "    alu if !z then a = a|0x10;;\n"},
        // The read runs whichever way the branch goes: it may, while nothing reads p after the branch.
        {"a read before the operation", "z==true", "    ram p = " + kM1 + ";;\n    alu a = a + p;;\n",
         "    ram p = " + kM1 + ";;\n    alu if !z then a = a+p;;\n"},
        {"two operations", "z==true", "    alu a = a + p;;\n    alu a = a + 1;;\n", ""},
        // A size override is an ASCE value of its own; there is no room for the condition.
        {"an operation that has an ASCE value", "z==true", "    alu p = ((u8) p);;\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string head = "T:  alu sr = a + 1, SampleFlags;;\n";
        const std::string source = head + "    seq if " + c.branch + " then goto L, flush;;\n" + c.body +
                                   "L:  alu sr = a;;\n    seq end;;\n";
        Prepared(source);
        const int32_t before = Eliminated(12);
        const int32_t result = optimizer->OptPatternSet1();
        if (c.after.empty()) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(Text(), TextOf(source));
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Text(), TextOf(head + c.after + "L:  alu sr = a;;\n    seq end;;\n"));
        EXPECT_EQ(Eliminated(12), before + 1);
    }
}

TEST_F(Patterns_Test, AReadThatWouldOverwriteALiveRegisterKeepsTheBranch) {
    // Diob's value from before the branch is still read at the join.
    const std::string source = "T:  ram diob = " + kM2 +
                               ";;\n    alu sr = a + 1, SampleFlags;;\n"
                               "    seq if z==true then goto L, flush;;\n    ram diob = " +
                               kM1 + ";;\n    alu a = a + diob;;\nL:  alu sr = diob;;\n    seq end;;\n";
    Prepared(source);
    EXPECT_EQ(optimizer->OptPatternSet1(), 1);
    EXPECT_EQ(Text(), TextOf(source));
}

// ---------------------------------------------------------------------------------------------------------
// Conditional ALU (if/else).

TEST_F(Patterns_Test, AnIfElseOfTwoLoadsAndStoresBecomesAConditionalMove) {
    struct Case {
        const char* what;
        std::string branch;
        std::string then, otherwise; // the two reads and stores
        std::string after;           // empty: nothing changes
    };
    const std::string store = "    ram " + kX + " = p;;\n";
    const Case cases[] = {
        // Branch on true: the else read wins when z is set, and loads diob.
        {"z, branch on true", "z==true", "    ram p = " + kM1 + ";;\n" + store,
         "    ram p = " + kM2 + ";;\n" + store,
         "    ram p = " + kM1 + ";;\nL:  ram diob = " + kM2 + ";;\n    alu if z then p = diob;;\n" + store},
        {"n, branch on false", "n==false", "    ram p = " + kM1 + ";;\n" + store,
         "    ram p = " + kM2 + ";;\n" + store,
         "    ram diob = " + kM1 + ";;\nL:  ram p = " + kM2 + ";;\n    alu if n then p = diob;;\n" + store},
        {"cFlag, branch on true", "cFlag==true", "    ram p = " + kM1 + ";;\n" + store,
         "    ram p = " + kM2 + ";;\n" + store,
         "    ram p = " + kM1 + ";;\nL:  ram diob = " + kM2 + ";;\n    alu if cFlag then p = diob;;\n" +
             store},
        // Stores of diob: the store that stays stores p.
        {"through diob", "z==true", "    ram diob = " + kM1 + ";;\n    ram " + kX + " = diob;;\n",
         "    ram diob = " + kM2 + ";;\n    ram " + kX + " = diob;;\n",
         "    ram p = " + kM1 + ";;\nL:  ram diob = " + kM2 + ";;\n    alu if z then p = diob;;\n" + store},
        {"8-bit stores", "z==true",
         "    ram p31_24 = *((channel int8 *) 8);;\n    ram *((channel int8 *) 16) = p31_24;;\n",
         "    ram p31_24 = *((channel int8 *) 12);;\n    ram *((channel int8 *) 16) = p31_24;;\n", ""},
        // Diob holds 24 bits: the top byte of the word would come from the other read.
        {"32-bit stores", "z==true",
         "    ram p31_0 = *((channel int32 *) 8);;\n    ram *((channel int32 *) 16) = p31_0;;\n",
         "    ram p31_0 = *((channel int32 *) 12);;\n    ram *((channel int32 *) 16) = p31_0;;\n", ""},
        {"two addresses", "z==true", "    ram p = " + kM1 + ";;\n" + store,
         "    ram p = " + kM2 + ";;\n    ram *((channel int24 *) 21) = p;;\n", ""},
        // The store does not store what the read loaded.
        {"a store of another register", "z==true", "    ram p = " + kM1 + ";;\n    ram " + kX + " = diob;;\n",
         "    ram p = " + kM2 + ";;\n" + store, ""},
        {"v has no conditional move", "v==true", "    ram p = " + kM1 + ";;\n" + store,
         "    ram p = " + kM2 + ";;\n" + store, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string head = "T:  alu sr = a + 1, SampleFlags;;\n";
        const std::string tail = "J:  seq end;;\n";
        const std::string source = head + "    seq if " + c.branch + " then goto L, flush;;\n" + c.then +
                                   "    seq goto J, flush;;\nL:\n" + c.otherwise + tail;
        Prepared(source);
        const int32_t before = Eliminated(12);
        const int32_t result = optimizer->OptPatternSet1();
        if (c.after.empty()) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(Text(), TextOf(source));
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Text(), TextOf(head + c.after + tail));
        EXPECT_EQ(Eliminated(12), before + 3);
    }
}

TEST_F(Patterns_Test, AnIfElseKeepsItsBranchesWhileDiobOrPIsLive) {
    // The reads load one register; the other one's value from before the branch is read at the join.
    // Reads into diob leave the picked value in diob: it is read after the join.
    const std::pair<const char*, const char*> rows[] = {{"p", "diob"}, {"diob", "p"}, {"diob", "diob"}};
    for (const auto& [loaded, live] : rows) {
        SCOPED_TRACE(live);
        const std::string store = "    ram " + kX + " = " + loaded + ";;\n";
        const std::string source =
            "T:  alu sr = a + 1, SampleFlags;;\n    seq if z==true then goto L, flush;;\n    ram " +
            std::string(loaded) + " = " + kM1 + ";;\n" + store + "    seq goto J, flush;;\nL:  ram " +
            loaded + " = " + kM2 + ";;\n" + store + "J:  alu a = " + live + ";;\n    seq end;;\n";
        Prepared(source);
        EXPECT_EQ(optimizer->OptPatternSet1(), 1);
        EXPECT_EQ(Text(), TextOf(source));
    }
}

// ---------------------------------------------------------------------------------------------------------
// If/else channel flags.

TEST_F(Patterns_Test, AnIfElseOfOneFlagWritesTheElseValueFirst) {
    struct Case {
        const char* what;
        std::string then, otherwise;
        std::string after; // empty: nothing changes
    };
    const Case cases[] = {
        {"flag 0", "    chan set ChannelFlag0;;\n", "    chan clear ChannelFlag0;;\n",
         "    chan clear ChannelFlag0;;\n    seq if z==true then goto L, flush;;\n    chan set "
         "ChannelFlag0;;\n"},
        {"flag 1", "    chan clear ChannelFlag1;;\n", "    chan set ChannelFlag1;;\n",
         "    chan set ChannelFlag1;;\n    seq if z==true then goto L, flush;;\n    chan clear "
         "ChannelFlag1;;\n"},
        // Each channel operation is an atom of its own: a branch of two is no item.
        {"more in the then branch", "    chan set ChannelFlag0, clear MatchRecognitionLatchA;;\n",
         "    chan clear ChannelFlag0;;\n", ""},
        {"two flags", "    chan set ChannelFlag0;;\n", "    chan clear ChannelFlag1;;\n", ""},
        // What else the else branch holds would run on both ways, or be lost.
        {"more in the else branch", "    chan set ChannelFlag0;;\n",
         "    chan clear ChannelFlag0, clear MatchRecognitionLatchA;;\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string head = "T:  alu sr = a + 1, SampleFlags;;\n";
        const std::string source = head + "    seq if z==true then goto L, flush;;\n" + c.then +
                                   "    seq goto J, flush;;\nL:\n" + c.otherwise + "J:  seq end;;\n";
        Prepared(source);
        const int32_t result = optimizer->OptPatternSet1();
        if (c.after.empty()) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(Text(), TextOf(source));
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Text(), TextOf(head + c.after + "L:\nJ:  seq end;;\n"));
    }
}

TEST_F(Patterns_Test, AGotoOnTheFlagItselfKeepsBothFlagOperations) {
    // The flag operation in front of the goto would change what it tests. (The eTPU assembler takes no
    // branch on a channel flag: the condition is put on the goto here.)
    const std::string source =
        "T:  alu sr = a + 1, SampleFlags;;\n    seq if z==true then goto L, flush;;\n"
        "    chan set ChannelFlag0;;\n    seq goto J, flush;;\nL:  chan clear ChannelFlag0;;\n"
        "J:  seq end;;\n";
    for (int32_t bcc : {EIV_BCC_CHANNEL_FLAG0, EIV_BCC_CHANNEL_FLAG1}) {
        std::vector<Atom*> ops = Prepared(source);
        const char* message = nullptr;
        ops[1]->opcode->ClearField(EIF_BCC);
        ASSERT_EQ(ops[1]->opcode->SetFieldValue(bcc, message), 0);
        EXPECT_EQ(optimizer->OptPatternSet1(), bcc == EIV_BCC_CHANNEL_FLAG0 ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Combine Bitwise Imm.

TEST_F(Patterns_Test, TwoBitwiseImmediatesOnOneRegisterFoldIntoOne) {
    struct Case {
        const char* what;
        std::string code, after; // after empty: nothing changes
    };
    const Case cases[] = {
        {"or", "    alu a = a | 0x10;;\n    alu a = a | 0x20;;\n", "    alu a = a | 0x30;;\n"},
        {"xor", "    alu a = a ^ 0x30;;\n    alu a = a ^ 0x12;;\n", "    alu a = a ^ 0x22;;\n"},
        {"and", "    alu a = a & 0xFFFFEF;;\n    alu a = a & 0xFFFFDF;;\n", "    alu a = a & 0xFFFFCF;;\n"},
        {"three in a run", "    alu a = a | 0x1;;\n    alu a = a | 0x2;;\n    alu a = a | 0x4;;\n",
         "    alu a = a | 0x7;;\n"},
        // The second reads the first's result into another register; the first's register is dead after.
        {"into another register", "    alu p = a | 0x10;;\n    alu a = p | 0x20;;\n",
         "    alu a = a | 0x30;;\n"},
        {"bits in two bytes", "    alu a = a | 0x10;;\n    alu a = a | 0x1000;;\n", ""},
        {"two operations", "    alu a = a | 0x10;;\n    alu a = a ^ 0x20;;\n", ""},
        {"another register read", "    alu a = a | 0x10;;\n    alu sr = sr | 0x20;;\n", ""},
        // The first's result is read after the second.
        {"the first's register still read",
         "    alu p = a | 0x10;;\n    alu a = p | 0x20;;\n    alu sr = p;;\n", ""},
        {"the first samples flags", "    alu a = a | 0x10, SampleFlags;;\n    alu a = a | 0x20;;\n", ""},
        // p_7_0 keeps eight bits of a: the second would see a's upper bits.
        {"the first narrows its source", "    alu p_7_0 = a | 0x1;;\n    alu a = p_7_0 | 0x2;;\n", ""},
        {"a label between", "    alu a = a | 0x10;;\nM:  alu a = a | 0x20;;\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = "T:\n" + c.code + "    seq end;;\n";
        Prepared(source);
        const int32_t result = optimizer->OptPatternSet1();
        EXPECT_EQ(result, c.after.empty() ? 1 : 0);
        EXPECT_EQ(Text(), TextOf("T:\n" + (c.after.empty() ? c.code : c.after) + "    seq end;;\n"));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Xfr Size Override MDU.

TEST_F(Patterns_Test, ASizeOverrideMoveNarrowsTheMduOperationItFeeds) {
    struct Case {
        const char* what;
        std::string code, after; // after empty: nothing changes
    };
    const Case cases[] = {
        {"8-bit, *U24", "    alu p = ((u8) p);;\n    alu mac = a * ((u24) p);;\n",
         "    alu mac = a * ((u8) p);;\n"},
        // The narrower multiply would take a unsigned too: a negative a gives another high half.
        {"8-bit, *S24", "    alu p = ((u8) p);;\n    alu mac = a * ((s24) p);;\n", ""},
        {"8-bit, DivU24", "    alu p = ((u8) p);;\n    alu mac = a / ((u24) p);;\n",
         "    alu mac = a / ((u8) p);;\n"},
        {"16-bit, *U24", "    alu p = ((u16) p);;\n    alu mac = a * ((u24) p);;\n",
         "    alu mac = a * ((u16) p);;\n"},
        {"16-bit, *S24", "    alu p = ((u16) p);;\n    alu mac = a * ((s24) p);;\n", ""},
        {"16-bit, DivU24", "    alu p = ((u16) p);;\n    alu mac = a / ((u24) p);;\n",
         "    alu mac = a / ((u16) p);;\n"},
        {"signed 8-bit, *S24", "    alu p = ((s8) p);;\n    alu mac = a * ((s24) p);;\n",
         "    alu mac = a * ((s8) p);;\n"},
        {"signed 16-bit, *S24", "    alu p = ((s16) p);;\n    alu mac = a * ((s24) p);;\n",
         "    alu mac = a * ((s16) p);;\n"},
        {"signed 8-bit, *U24: no row", "    alu p = ((s8) p);;\n    alu mac = a * ((u24) p);;\n", ""},
        // The narrowed register is the multiply's A-bus operand: the operands change places.
        {"narrowed on the A bus", "    alu p = ((u8) p);;\n    alu mac = p * ((u24) a);;\n",
         "    alu mac = a * ((u8) p);;\n"},
        // A divide's operands never change places.
        {"the dividend narrowed", "    alu a = ((u8) a);;\n    alu mac = a / ((u24) p);;\n", ""},
        // Into another register: the move stays without its override, for the multiply alone.
        {"into another register", "    alu diob = ((u8) p);;\n    alu mac = a * ((u24) diob);;\n",
         "    alu diob = p;;\n    alu mac = a * ((u8) diob);;\n"},
        {"the narrowed register read later",
         "    alu diob = ((u8) p);;\n    alu mac = a * ((u24) diob);;\n    alu sr = diob;;\n", ""},
        // Something between reads the narrowed register.
        {"a reader between", "    alu p = ((u8) p);;\n    alu sr = p;;\n    alu mac = a * ((u24) p);;\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepared("T:\n" + c.code + "    seq end;;\n");
        const int32_t result = optimizer->OptPatternSet1();
        EXPECT_EQ(result, c.after.empty() ? 1 : 0);
        EXPECT_EQ(Text(), TextOf("T:\n" + (c.after.empty() ? c.code : c.after) + "    seq end;;\n"));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Pattern Set 2.

TEST_F(Patterns_Test, PatternSetTwoChangesNothing) {
    const std::string sources[] = {
        "T:  alu sr = a + 1, SampleFlags;;\n    seq if z==true then goto L, flush;;\n    alu a = a + p;;\nL: "
        " seq end;;\n",
        "T:  alu a = a | 0x10;;\n    alu a = a | 0x20;;\n    alu p = ((u8) p);;\n    alu mac = a * ((u24) "
        "p);;\n    seq end;;\n",
    };
    for (const std::string& source : sources) {
        Prepared(source);
        EXPECT_EQ(optimizer->OptPatternSet2(), 1);
        EXPECT_EQ(Text(), TextOf(source));
        EXPECT_EQ(optimizer->OptPatternSet1(), 0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The words the patterns insert.

TEST(Pattern_Words, EachInsertedWordIsExactlyItsOperation) {
    struct Row {
        uint32_t word;
        int32_t asce; // the conditional move's condition, 0 for a flag operation
        int32_t flag;
    };
    const Row rows[] = {
        {PatternOpt::kMoveDiobToPIfZ, EIV_ASCE_IF_Z1, 0}, {PatternOpt::kMoveDiobToPIfC, EIV_ASCE_IF_C1, 0},
        {PatternOpt::kMoveDiobToPIfN, EIV_ASCE_IF_N1, 0}, {PatternOpt::kClearFlag0, 0, EIV_FLC_CLEAR_FLAG0},
        {PatternOpt::kSetFlag0, 0, EIV_FLC_SET_FLAG0},    {PatternOpt::kClearFlag1, 0, EIV_FLC_CLEAR_FLAG1},
        {PatternOpt::kSetFlag1, 0, EIV_FLC_SET_FLAG1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        ETpuOpcode op;
        op.CrackOpcode(r.word, false);
        EXPECT_FALSE(etpu_fit::HasRamSubInstr(op));
        EXPECT_FALSE(etpu_fit::HasFlowSubInstr(op));
        if (r.asce != 0) {
            // p = diob + 0, under the condition, and nothing else.
            EXPECT_FALSE(etpu_fit::HasChannelSubInstr(op));
            int32_t abd = 0, abs = 0;
            etpu_fit::MoveInfo move;
            ASSERT_TRUE(etpu_fit::GetMoveInfo(op, move));
            EXPECT_EQ(move.asce, r.asce);
            EXPECT_EQ(move.flagSampling, 0);
            EXPECT_EQ(move.abd, EIV_ABD_P);
            EXPECT_EQ(move.abs, EIV_ABS_DIOB);
            EXPECT_FALSE(etpu_fit::GetPlainMove(abd, abs, op)); // it is conditional
        } else {
            EXPECT_FALSE(etpu_fit::HasAluSubInstr(op));
            EXPECT_TRUE(op.HasValue(r.flag));
            // No other channel field does anything: the word is the operation alone.
            for (int32_t f = 1; f < kETpuFieldCount; ++f)
                if (op.HasField(f) && f != EIF_FLC && TheETpuTables().SubInstrOfField(f) == ESI_CHANNEL)
                    ADD_FAILURE() << "field " << TheETpuTables().FieldName(f);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Immediate.

TEST_F(Patterns_Test, ALoadOfAConstantGoesOnceItsReadersTakeTheConstant) {
    struct Case {
        const char* what;
        std::string code, after; // after empty: nothing changes
        int32_t eliminated;
    };
    const Case cases[] = {
        {"one reader", "    alu p = 0x20;;\n    alu sr = a + p;;\n", "    alu sr = a + 0x20;;\n", 1},
        // The second reader becomes a load of a constant itself, which nothing reads.
        {"two readers, the second overwrites it",
         "    alu p = 0x20;;\n    alu sr = a + p;;\n    alu p = p + 0x1;;\n", "    alu sr = a + 0x20;;\n", 2},
        // The walk goes on across a write of another register.
        {"a reader after other code", "    alu p = 0x20;;\n    alu diob = a;;\n    alu sr = a + p;;\n",
         "    alu diob = a;;\n    alu sr = a + 0x20;;\n", 1},
        // The store cannot take a constant: the other reader still does, and the load stays.
        {"a reader that cannot take it",
         "    alu p = 0x20;;\n    alu sr = a + p;;\n    ram " + kX + " = p;;\n",
         "    alu p = 0x20;;\n    alu sr = a + 0x20;;\n    ram " + kX + " = p;;\n", 0},
        // a is a register variable: read after the end.
        {"live after the end", "    alu a = 0x20;;\n    alu sr = sr + a;;\n",
         "    alu a = 0x20;;\n    alu sr = sr + 0x20;;\n", 0},
        // The rest of the constant is read after a write of part of the register.
        {"a write of part of it", "    alu p = 0x123456;;\n    alu p_7_0 = a;;\n    alu sr = a + p;;\n", "",
         0},
        {"a load that samples flags", "    alu p = 0x20, SampleFlags;;\n    alu sr = a + p;;\n", "", 0},
        // Both ways from the branch read it.
        {"a fork on the way",
         "    alu p = 0x20;;\n    seq if z==true then goto L, flush;;\n    alu sr = a + p;;\nL:  alu sr = sr "
         "+ p;;\n",
         "", 0},
        // Nothing reads it: the first atom after the load already has it idle.
        {"no reader", "    alu p = 0x20;;\n", "\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = "T:\n" + c.code + "    seq end;;\n";
        Prepared(source);
        const int32_t before = Eliminated(9);
        EXPECT_EQ(optimizer->OptimizeImmediates(), c.eliminated > 0 ? 0 : 1);
        EXPECT_EQ(Text(), TextOf("T:\n" + (c.after.empty() ? c.code : c.after) + "    seq end;;\n"));
        EXPECT_EQ(Eliminated(9), before + c.eliminated);
    }
}

TEST_F(Patterns_Test, AnImmediateLoadInADisabledUnitStays) {
    const std::string source = "T:  alu p = 0x20;;\n    alu sr = a + p;;\n    seq end;;\n";
    optimizer = std::make_unique<Optimizer>(linker, settings);
    optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
    ASSERT_EQ(optimizer->SetUnitOptDisableBit(9), 0);
    Code(source);
    ASSERT_EQ(optimizer->PrepareForAnalysis(), 0);
    ASSERT_EQ(optimizer->RebuildResourceStates(), 0);
    ASSERT_EQ(optimizer->BuildResources(), 0);
    EXPECT_EQ(optimizer->OptimizeImmediates(), 1);
    EXPECT_EQ(Text(), TextOf(source));
}

// ---------------------------------------------------------------------------------------------------------
// Refusals in regions that the patterns may not touch.

class Patterns_Region_Test : public Patterns_Test {
protected:
    // The source prepared with a region of the tags around its opcodes first..last (none with a tag of 0).
    void PreparedWithRegion(const std::string& source, int32_t open, int32_t close, size_t first,
                            size_t last) {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
        std::vector<Atom*> ops = Code(source);
        ASSERT_LT(last + 1, ops.size());
        for (Atom* a : ops)
            for (int32_t field : {EIF_AID_6_0, EIF_AID_7_0})
                if (a->opcode->HasField(field) && a->opcode->GetFieldSymbol(field) == nullptr)
                    a->opcode->SetFieldSymbol(field, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{
                                                         field == EIF_AID_6_0 ? "C" : "", "", 0}));
        if (open != 0) {
            optimizer->InsertNewAtomBefore(ops[first])->SetTag(open, nullptr);
            optimizer->InsertNewAtomBefore(ops[last + 1])->SetTag(close, nullptr);
        }
        ASSERT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        ASSERT_EQ(optimizer->RebuildResourceStates(), 0);
        ASSERT_EQ(optimizer->BuildResources(), 0);
        optimizer->MarkOptDisableRegions();
    }
};

TEST_F(Patterns_Region_Test, EachPatternLeavesDisabledAndCoherentCodeAlone) {
    const Pattern_Sources src;
    const std::string& conditional = src.conditional;
    const std::string& conditionalRead = src.conditionalRead;
    const std::string& ifElse = src.ifElse;
    const std::string& channelFlag = src.channelFlag;
    const std::string& bitwise = src.bitwise;
    const std::string sizeOverride = "T:  alu p = ((u8) p);;\n    alu mac = a * ((u24) p);;\n    seq end;;\n";
    struct Case {
        const char* what;
        const std::string& source;
        int32_t open, close; // 0: no region, and the pattern applies
        size_t first, last;  // the opcodes in the region
    };
    const int32_t D0 = AT_OPT_DISABLE_BEGIN, D1 = AT_OPT_DISABLE_END;
    const int32_t C0 = AT_COHERENT_START, C1 = AT_COHERENT_END;
    const Case cases[] = {
        {"conditional execution", conditional, 0, 0, 0, 0},
        {"conditional execution, disabled", conditional, D0, D1, 0, 3},
        {"conditional execution after a read", conditionalRead, 0, 0, 0, 0},
        {"conditional execution after a read, disabled", conditionalRead, D0, D1, 0, 4},
        {"conditional execution after a coherent read", conditionalRead, C0, C1, 2, 3},
        {"if/else loads", ifElse, 0, 0, 0, 0},
        {"if/else loads, disabled", ifElse, D0, D1, 0, 6},
        {"if/else loads, the then branch coherent", ifElse, C0, C1, 2, 3},
        {"if/else loads, the else branch coherent", ifElse, C0, C1, 5, 6},
        {"if/else channel flag", channelFlag, 0, 0, 0, 0},
        {"if/else channel flag, disabled", channelFlag, D0, D1, 0, 4},
        {"bitwise immediates", bitwise, 0, 0, 0, 0},
        {"bitwise immediates, disabled", bitwise, D0, D1, 0, 1},
        {"size override", sizeOverride, 0, 0, 0, 0},
        {"size override, disabled", sizeOverride, D0, D1, 0, 1},
        // Only a part of the pattern in the region.
        {"conditional execution, the operation disabled", conditional, D0, D1, 2, 2},
        {"if/else loads, the else branch disabled", ifElse, D0, D1, 5, 6},
        {"if/else channel flag, the else flag disabled", channelFlag, D0, D1, 4, 4},
        {"bitwise immediates, the second disabled", bitwise, D0, D1, 1, 1},
        {"size override, the multiply disabled", sizeOverride, D0, D1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreparedWithRegion(c.source, c.open, c.close, c.first, c.last);
        const std::string before = Text();
        const int32_t eliminated = Eliminated(12);
        if (c.open == 0) {
            EXPECT_EQ(optimizer->OptPatternSet1(), 0);
            EXPECT_NE(Text(), before);
            continue;
        }
        EXPECT_EQ(optimizer->OptPatternSet1(), 1);
        EXPECT_EQ(Text(), before);
        EXPECT_EQ(Eliminated(12), eliminated);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------
// In the simulator: each pass changes a program written for it, alone and with every optimisation, and
// the runs agree with the unoptimised one in pins, parameter RAM and thread lengths.

int32_t OpcodeCount(const std::string& console) {
    std::smatch m;
    static const std::regex count(R"((\d+) opcodes)");
    return std::regex_search(console, m, count) ? std::stoi(m[1]) : -1;
}

std::vector<sim_check::Variant> PatternVariants() {
    return {sim_check::OnlyPass(0x148A, "Pattern Set 1"), sim_check::OnlyPass(0x8250, "Immediate"),
            sim_check::Optimised()};
}

TEST(Patterns_Simulated, EachPassShortensItsProgramAndTheRunsAgree) {
    struct Program {
        const char* name;
        std::vector<std::string> changedBy; // the variants that must shorten it
    };
    const Program programs[] = {{"patterns", {"Pattern Set 1", "default"}},
                                {"immediates", {"Immediate", "default"}}};
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const sim_check::Sim_Result r = sim_check::Check(
            sim_check::ChannelProgram(p.name, std::string(p.name) + ".sta", 1), PatternVariants());
        EXPECT_EQ(r.faults, std::vector<std::string>{});
        ASSERT_EQ(r.runs.size(), 4u);
        const int32_t reference = OpcodeCount(r.runs[0].linkConsole);
        ASSERT_GT(reference, 0) << r.runs[0].linkConsole;
        const sim_check::Thread_Length* before = r.runs[0].Find("Work::Match");
        ASSERT_NE(before, nullptr);
        for (size_t i = 1; i < r.runs.size(); ++i) {
            const sim_check::Variant_Run& run = r.runs[i];
            SCOPED_TRACE(run.variant);
            bool expected = false;
            for (const std::string& v : p.changedBy)
                expected = expected || v == run.variant;
            if (!expected)
                continue;
            EXPECT_LT(OpcodeCount(run.linkConsole), reference);
            const sim_check::Thread_Length* after = run.Find("Work::Match");
            ASSERT_NE(after, nullptr);
            EXPECT_LT(after->steps, before->steps);
        }
    }
}

TEST(Patterns_Simulated, TheCheckProgramsRunAlikeWithEachPass) {
    for (const sim_check::Sim_Case& c : sim_check::Programs())
        EXPECT_EQ(sim_check::Check(c, PatternVariants()).faults, std::vector<std::string>{}) << c.name;
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------
// Randomised: threads of the patterns' shapes (branches around one operation, if/else picks and flag
// operations, bitwise runs, size-override moves before multiplies, loads of constants) among other code,
// every register stored to the frame at the end. Each program runs alike with each pass alone and with
// every optimisation; a fault names its seed.

namespace fs = std::filesystem;

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RandomPatternThread(uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    auto number = [&rng](uint32_t below) { return std::to_string(rng() % below); };
    const std::vector<std::string> vars = {"v0", "v1", "v2", "v3", "v4", "v5"};
    const std::vector<std::string> regs = {"a", "sr", "diob", "p"};
    const std::vector<std::string> conds = {"z==true",      "z==false", "cFlag==true",
                                            "cFlag==false", "n==true",  "n==false"};
    const std::vector<std::string> bytes = {"0x1", "0x2", "0x10", "0x80", "0x100", "0x2000", "0x40000"};
    std::string code =
        "    ram p = count;;\n    alu p = p + 1;;\n    ram count = p;;\n    alu a = p + 0x35;;\n"
        "    alu sr = p + 0x7;;\n    alu diob = p + 0x123;;\n";
    auto flags = [&]() {
        return "    alu nil = " + pick(regs) + " + " + pick({"0x0", "0x3", "0xF0", "0xFF"}) +
               ", SampleFlags;;\n";
    };
    const int32_t items = std::uniform_int_distribution<int32_t>(6, 12)(rng);
    for (int32_t i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        const std::string r = pick(regs);
        switch (std::uniform_int_distribution<int32_t>(0, 7)(rng)) {
        case 0: // a branch around one operation
            code += flags() + "    seq if " + pick(conds) + " then goto L" + n + ", flush;;\n";
            if (rng() % 2)
                code += "    ram p = " + pick(vars) + ";;\n";
            code +=
                "    alu " + r + " = " + pick(regs) + " + " + pick({"p", "a", "0x11"}) + ";;\nL" + n + ":\n";
            break;
        case 1: { // an if/else pick of a frame word
            const std::string via = pick({"p", "diob"});
            const std::string to = pick(vars);
            code += flags() + "    seq if " + pick(conds) + " then goto E" + n + ", flush;;\n    ram " + via +
                    " = " + pick(vars) + ";;\n    ram " + to + " = " + via + ";;\n    seq goto J" + n +
                    ", flush;;\nE" + n + ":\n    ram " + via + " = " + pick(vars) + ";;\n    ram " + to +
                    " = " + via + ";;\nJ" + n + ":\n";
            break;
        }
        case 2: { // an if/else of channel flag 0
            const std::string ops[] = {"set", "clear"};
            const std::string first = ops[rng() % 2];
            code += flags() + "    seq if " + pick(conds) + " then goto E" + n + ", flush;;\n    chan " +
                    first + " ChannelFlag0;;\n    seq goto J" + n + ", flush;;\nE" + n + ":\n    chan " +
                    ops[rng() % 2] + " ChannelFlag0;;\nJ" + n + ":\n";
            break;
        }
        case 3: { // a bitwise run
            const std::string op = pick({"|", "^", "&"});
            const std::string reg = pick({"a", "p", "sr"});
            for (int32_t k = 0; k < 2 + static_cast<int32_t>(rng() % 2); ++k) {
                const uint32_t bits = static_cast<uint32_t>(std::stoul(pick(bytes), nullptr, 16));
                char imm[16];
                std::snprintf(imm, sizeof imm, "0x%X", op == "&" ? ~bits & 0xFFFFFFu : bits);
                code += "    alu " + reg + " = " + reg + " " + op + " " + imm + ";;\n";
            }
            break;
        }
        case 4: { // a size-override move before a multiply or a divide
            const std::string cast = pick({"u8", "u16", "s8", "s16"});
            const bool divide = rng() % 3 == 0;
            code += "    alu p = p | 0x1;;\n    alu p = ((" + cast + ") p);;\n";
            if (divide)
                code += "    alu mac = a / ((u24) p);;\n";
            else
                code += "    alu mac = " + pick({"a", "sr", "diob"}) + " * ((" + pick({"u24", "s24"}) +
                        ") p);;\n";
            code += "W" + n + ":\n    seq if MacBusy==true then goto W" + n +
                    ", flush;;\n    alu p = macl;;\n    ram " + pick(vars) +
                    " = p;;\n    alu p = mach;;\n    ram " + pick(vars) + " = p;;\n";
            break;
        }
        case 5: // a load of a constant and its readers
            code += "    alu " + r + " = ((u24) 0) + 0x" + number(0x1000) + ";;\n    alu " + pick(regs) +
                    " = " + pick({"a", "sr", "diob", "p"}) + " + " + r + ";;\n";
            if (rng() % 2)
                code += "    alu " + pick(regs) + " = " + r + " + 0x3;;\n";
            break;
        case 6:
            code += "    ram " + pick(vars) + " = " + pick({"p", "diob"}) + ";;\n";
            break;
        default:
            code += "    alu " + r + " = " + pick(regs) + " + " + pick({"p", "a", "sr", "diob"}) + ";;\n";
            break;
        }
    }
    // Channel flag 0 follows the count at the end, so that the thread of a set flag runs too.
    code += "    ram v0 = p;;\n    ram v1 = diob;;\n    alu p = a;;\n    ram v2 = p;;\n    alu p = sr;;\n"
            "    ram v3 = p;;\n    ram p = count;;\n    alu nil = p & 0x1, SampleFlags;;\n"
            "    seq if z==true then goto Clear, flush;;\n    chan set ChannelFlag0;;\n    seq end;;\n"
            "Clear:\n    chan clear ChannelFlag0;;\n    seq end;;\n";
    const std::string program = ReadTextFile(VREX_SIMCHECK_DIR "/patterns.sta");
    std::string frame = "_eTPU_class Work\n{\n    int24 halfPeriod;\n    int24 count;\n    int24 flagSeen;\n";
    for (const std::string& v : vars)
        frame += "    int24 " + v + ";\n";
    frame += "};\n\nusing Work\n{\n";
    const size_t start = program.find("Start:\n");
    const size_t match = program.find("Match:\n");
    const size_t keep = program.find("    chan clear MatchRecognitionLatchA", match);
    const size_t keepEnd = program.find('\n', keep) + 1;
    const size_t table = program.find("thread_table");
    return frame + program.substr(start, keepEnd - start) + code + "\n" + program.substr(table);
}

TEST(Patterns_Simulated, RandomThreadsRunAlikeWithEachPass) {
    const fs::path folder = fs::temp_directory_path() / ("patterns_random_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<sim_check::Variant> variants = PatternVariants();
    std::vector<int32_t> changed(variants.size(), 0);
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const fs::path source = folder / ("rand" + std::to_string(seed) + ".sta");
        std::ofstream(source, std::ios::binary) << RandomPatternThread(seed);
        sim_check::Sim_Case c = sim_check::ChannelProgram("seed" + std::to_string(seed), source.string(), 1);
        c.setup = "patterns.cmd";
        const sim_check::Sim_Result r = sim_check::Check(c, variants);
        EXPECT_EQ(r.faults, std::vector<std::string>{}) << "seed " << seed;
        if (r.runs.size() != variants.size() + 1)
            continue;
        const int32_t reference = OpcodeCount(r.runs[0].linkConsole);
        for (size_t i = 0; i < variants.size(); ++i)
            changed[i] += OpcodeCount(r.runs[i + 1].linkConsole) < reference ? 1 : 0;
    }
    for (size_t i = 0; i < variants.size(); ++i)
        EXPECT_GT(changed[i], 0) << variants[i].name << " changed none of the programs";
    fs::remove_all(folder);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------
// A region or an atomic group over an atom in the middle of a pattern.

class Patterns_Middle_Test : public Patterns_Test {
protected:
    enum Kind { kDisabled, kCoherent, kAtomic };
    // The source prepared with its opcode ops[index] alone in a region of the kind, or in an atomic group.
    void PreparedAround(const std::string& source, size_t index, Kind kind) {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
        std::vector<Atom*> ops = Code(source);
        ASSERT_LT(index + 1, ops.size());
        for (Atom* a : ops)
            for (int32_t field : {EIF_AID_6_0, EIF_AID_7_0})
                if (a->opcode->HasField(field) && a->opcode->GetFieldSymbol(field) == nullptr)
                    a->opcode->SetFieldSymbol(field, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{
                                                         field == EIF_AID_6_0 ? "C" : "", "", 0}));
        if (kind == kAtomic) {
            ops[index]->atomicGroupName = "Atomic";
        } else {
            Atom* after = ops[index]->next;
            optimizer->InsertNewAtomBefore(ops[index])
                ->SetTag(kind == kDisabled ? AT_OPT_DISABLE_BEGIN : AT_COHERENT_START, nullptr);
            optimizer->InsertNewAtomBefore(after)->SetTag(
                kind == kDisabled ? AT_OPT_DISABLE_END : AT_COHERENT_END, nullptr);
        }
        ASSERT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        ASSERT_EQ(optimizer->RebuildResourceStates(), 0);
        ASSERT_EQ(optimizer->BuildResources(), 0);
        optimizer->MarkOptDisableRegions();
    }
};

// The recogniser reads a disable region's tags as other atoms, so such a region inside a pattern breaks
// it off; the tags of a coherent region are stepped over and an atomic group has none, so there the
// pattern is read whole and its own check must refuse it, whichever atom the region holds.
TEST_F(Patterns_Middle_Test, NoAtomOfAPatternMayLieInARegionOrAnAtomicGroup) {
    {
        Atom tag;
        tag.SetTag(AT_OPT_DISABLE_BEGIN, nullptr);
        EXPECT_EQ(PatternOpt::ClassOf(tag), OTHER);
        tag.SetTag(AT_OPT_DISABLE_END, nullptr);
        EXPECT_EQ(PatternOpt::ClassOf(tag), OTHER);
        tag.SetTag(AT_COHERENT_START, nullptr);
        EXPECT_EQ(PatternOpt::ClassOf(tag), -1);
        tag.SetTag(AT_COHERENT_END, nullptr);
        EXPECT_EQ(PatternOpt::ClassOf(tag), -1);
    }
    const Pattern_Sources src;
    const std::string& conditional = src.conditional;
    const std::string& conditionalRead = src.conditionalRead;
    const std::string& ifElse = src.ifElse;
    const std::string& channelFlag = src.channelFlag;
    const std::string& bitwise = src.bitwise;
    // An opcode between the move and the multiply that touches neither's registers.
    const std::string sizeOverride =
        "T:  alu p = ((u8) p);;\n    alu b = sr;;\n    alu mac = a * ((u24) p);;\n    seq end;;\n";
    struct Case {
        const char* what;
        const std::string& source;
        size_t index; // the opcode in the region or group
        Kind kind;
    };
    const Case cases[] = {
        {"conditional execution, the operation disabled", conditional, 2, kDisabled},
        {"conditional execution, the operation coherent", conditional, 2, kCoherent},
        {"conditional execution, the operation atomic", conditional, 2, kAtomic},
        {"conditional execution after a read, the read atomic", conditionalRead, 2, kAtomic},
        {"conditional execution after a read, the operation coherent", conditionalRead, 3, kCoherent},
        {"if/else loads, the then store atomic", ifElse, 3, kAtomic},
        {"if/else loads, the goto disabled", ifElse, 4, kDisabled},
        {"if/else loads, the goto coherent", ifElse, 4, kCoherent},
        {"if/else loads, the goto atomic", ifElse, 4, kAtomic},
        {"if/else loads, the else read atomic", ifElse, 5, kAtomic},
        {"if/else channel flag, the then flag coherent", channelFlag, 2, kCoherent},
        {"if/else channel flag, the goto coherent", channelFlag, 3, kCoherent},
        {"if/else channel flag, the goto atomic", channelFlag, 3, kAtomic},
        {"if/else channel flag, the else flag disabled", channelFlag, 4, kDisabled},
        {"if/else channel flag, the else flag coherent", channelFlag, 4, kCoherent},
        {"if/else channel flag, the else flag atomic", channelFlag, 4, kAtomic},
        {"bitwise immediates, the first coherent", bitwise, 0, kCoherent},
        {"bitwise immediates, the second atomic", bitwise, 1, kAtomic},
        {"size override, the move coherent", sizeOverride, 0, kCoherent},
        {"size override, the opcode between disabled", sizeOverride, 1, kDisabled},
        {"size override, the opcode between atomic", sizeOverride, 1, kAtomic},
        {"size override, the multiply coherent", sizeOverride, 2, kCoherent},
        {"size override, the multiply atomic", sizeOverride, 2, kAtomic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the region or group the pattern applies.
        Prepared(c.source);
        EXPECT_EQ(optimizer->OptPatternSet1(), 0);
        PreparedAround(c.source, c.index, c.kind);
        const std::string before = Text();
        const int32_t eliminated = Eliminated(12);
        EXPECT_EQ(optimizer->OptPatternSet1(), 1);
        EXPECT_EQ(Text(), before);
        EXPECT_EQ(Eliminated(12), eliminated);
    }
}

} // namespace
