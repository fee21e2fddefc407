// Register tracking on threads the assembler writes, started by their preloads, split, pathed and
// analysed as the link does it; each result is compared with the words of the program written by hand,
// and a program written for the pass runs alike in the simulator.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "common/Setting_Id.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"
#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using atom_test::Pathing_Test;

constexpr int32_t kTrackLo = 2;
constexpr int32_t kTrackHi = 3;
constexpr int32_t kRegTrackId = 14;

class RegTrack_Test : public Pathing_Test {
protected:
    // a, b and sr hold global register variables, so their last values are needed after every end.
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
    // A fresh chain of the thread T (the source starts with its label), entered by the preloads; a line
    // "%BOUNDARY%" in the source puts an optimisation boundary there. Returns the opcodes.
    std::vector<Atom*> Prepared(const std::string& source, std::vector<int32_t> preloads = {kTrackLo},
                                bool disableUnit = false, const std::string& function = "") {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
        if (disableUnit)
            optimizer->SetUnitOptDisableBit(kRegTrackId);
        std::vector<Atom*> ops;
        static const std::string kBoundary = "%BOUNDARY%\n";
        size_t from = 0;
        for (;;) {
            const size_t at = source.find(kBoundary, from);
            for (Atom* a : Code(source.substr(from, at == std::string::npos ? std::string::npos : at - from)))
                ops.push_back(a);
            if (at == std::string::npos)
                break;
            optimizer->AddTagAtomLinkTime(nullptr, AT_OPT_BOUNDARY);
            from = at + kBoundary.size();
        }
        // The function F, called from the thread.
        if (!function.empty()) {
            FnStart("F");
            for (Atom* a : Code(function))
                ops.push_back(a);
            FnEnd();
        }
        for (int32_t preload : preloads)
            EXPECT_EQ(optimizer->AddPreloadAtom("T", "C", preload, false), 0);
        Minimal(ops);
        EXPECT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        EXPECT_EQ(optimizer->RebuildResourceStates(), 0);
        EXPECT_EQ(optimizer->BuildResources(), 0);
        return ops;
    }
    // The RAM references as the address fixups leave them: the class (or none) and the offset.
    static void Minimal(const std::vector<Atom*>& ops) {
        for (Atom* a : ops)
            for (int32_t field : {EIF_AID_6_0, EIF_AID_7_0})
                if (a->opcode->HasField(field) && a->opcode->GetFieldSymbol(field) == nullptr)
                    a->opcode->SetFieldSymbol(field, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{
                                                         field == EIF_AID_6_0 ? "C" : "", "", 0}));
    }
    std::vector<uint32_t> Words() const {
        std::vector<uint32_t> out;
        const Atom* cursor = nullptr;
        uint32_t word = 0;
        int32_t addr = 0, line = 0;
        std::string file;
        while (optimizer->GetNextOpcodeInfo(cursor, word, addr, file, line) == 0)
            out.push_back(word);
        return out;
    }
    std::vector<uint32_t> WordsOf(const std::string& source) {
        std::vector<uint32_t> out;
        for (const atom_test::Object_Opcode& op :
             Opcodes(std::regex_replace(source, std::regex("%BOUNDARY%\n"), "")))
            out.push_back(op.word);
        return out;
    }
    int32_t Eliminated() const { return linker.optimizations.Row(kRegTrackId).elimCount; }

    struct Case {
        const char* name;
        const char* source;
        const char* after; // null: unchanged
        std::vector<int32_t> preloads = {kTrackLo};
        const char* function = "";
    };
    // Each case once through the pass: the words it leaves, and 0 exactly when it changed them.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Prepared(c.source, c.preloads, false, c.function);
            const std::vector<uint32_t> before = Words();
            const int32_t result = optimizer->OptRegTrack();
            const std::vector<uint32_t> expected =
                c.after ? WordsOf(std::string(c.after) + c.function) : before;
            EXPECT_EQ(Words(), expected);
            EXPECT_EQ(result, expected != before ? 0 : 1);
        }
    }
};

// ---------------------------------------------------------------------------------------------------------
// RAM reads.

TEST_F(RegTrack_Test, AReadOfAWordARegisterHoldsGoes) {
    RunCases({
        {"32 bits of frame word 0 after a LO preload",
         "T:  ram p31_0 = *((channel int32 *) 0);;\n    alu a = p;;\n    seq end;;\n",
         "    alu a = p;;\n    seq end;;\n"},
        {"24 bits from byte 1 after a LO preload",
         "T:  ram p = *((channel int24 *) 1);;\n    alu a = p;;\n    seq end;;\n",
         "    alu a = p;;\n    seq end;;\n"},
        {"24 bits from byte 9 after a HI preload",
         "T:  ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n",
         "    alu a = p;;\n    seq end;;\n",
         {kTrackHi}},
        {"the word of the other preload",
         "T:  ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n", nullptr},
        {"diob's word", "T:  ram diob = *((channel int24 *) 5);;\n    alu a = diob;;\n    seq end;;\n",
         "    alu a = diob;;\n    seq end;;\n"},
        // The top byte is still the preloaded one, the low 24 bits are not.
        {"32 bits whose top byte matches",
         "T:  alu p = a;;\n    ram p31_0 = *((channel int32 *) 0);;\n    alu a = p;;\n    seq end;;\n",
         nullptr},
        {"8 bits of the top byte",
         "T:  alu p = a;;\n    ram p31_24 = *((channel int8 *) 0);;\n    alu a = p_31_24;;\n    seq end;;\n",
         "    alu p = a;;\n    alu a = p_31_24;;\n    seq end;;\n"},
        // Diob holds frame word 1: the read goes and its readers read diob.
        {"another register of the width holds it",
         "T:  ram p = *((channel int24 *) 5);;\n    alu a = p;;\n    alu b = a + p;;\n    seq end;;\n",
         "    alu a = diob;;\n    alu b = a + diob;;\n    seq end;;\n"},
        {"a read after a write of the word from diob",
         "T:  alu diob = a;;\n    ram *((channel int24 *) 17) = diob;;\n    ram diob = *((channel int24 *) "
         "17);;\n"
         "    alu b = diob;;\n    seq end;;\n",
         "    alu diob = a;;\n    ram *((channel int24 *) 17) = diob;;\n    alu b = diob;;\n    seq end;;\n"},
        // A 32-bit write from p leaves p holding the word's low 24 bits.
        {"a read after a write of the word from p",
         "T:  alu p = a;;\n    ram *((channel int32 *) 16) = p31_0;;\n    ram p = *((channel int24 *) 17);;\n"
         "    alu b = p;;\n    seq end;;\n",
         "T:  alu p = a;;\n    ram *((channel int32 *) 16) = p31_0;;\n    alu b = p;;\n    seq end;;\n"},
        {"the preloaded word written",
         "T:  alu p = a;;\n    ram *((channel int24 *) 5) = p;;\n    ram diob = *((channel int24 *) 5);;\n"
         "    alu b = diob;;\n    seq end;;\n",
         nullptr},
        {"the channel changed",
         "T:  alu chan = a;;\n    ram p = *((channel int24 *) 1);;\n    alu a = p;;\n    seq end;;\n",
         nullptr},
        {"a write through diob",
         "T:  ram *((int24 *) diob) = p;;\n    ram p = *((channel int24 *) 1);;\n    alu a = p;;\n    seq "
         "end;;\n",
         nullptr},
        {"a boundary between the preload and the read",
         "T:  alu b = a;;\n%BOUNDARY%\n    ram p = *((channel int24 *) 1);;\n    alu a = p;;\n    seq "
         "end;;\n",
         nullptr},
    });
}

// ---------------------------------------------------------------------------------------------------------
// Loads of immediates, and the parts of P.

TEST_F(RegTrack_Test, ALoadOfAValueARegisterHoldsBecomesAMove) {
    RunCases({
        {"a constant", "T:  alu b = 0x1234;;\n    alu d = 0x1234;;\n    alu sr = d;;\n    seq end;;\n",
         "    alu b = 0x1234;;\n    alu d = b;;\n    alu sr = d;;\n    seq end;;\n"},
        {"0", "T:  alu b = 0;;\n    alu d = 0;;\n    alu sr = d;;\n    seq end;;\n", nullptr},
        {"1", "T:  alu b = 1;;\n    alu d = 1;;\n    alu sr = d;;\n    seq end;;\n", nullptr},
        {"0xFFFFFF", "T:  alu b = 0xFFFFFF;;\n    alu d = 0xFFFFFF;;\n    alu sr = d;;\n    seq end;;\n",
         nullptr},
        {"the return address a preload sets", "T:  alu a = 0x3FFF;;\n    seq end;;\n",
         "T:  alu a = ReturnAddr;;\n    seq end;;\n"},
        {"the holder written between",
         "T:  alu b = 0x1234;;\n    alu b = a + sr;;\n    alu d = 0x1234;;\n    alu sr = d;;\n    seq "
         "end;;\n",
         nullptr},
        // A write of tcr1 carries no fact, even from a register that holds one.
        {"a move into tcr1",
         "T:  alu a = 0x1234;;\n    alu tcr1 = a;;\n    alu a = b;;\n    alu d = 0x1234;;\n    alu sr = d;;\n"
         "    seq end;;\n",
         nullptr},
        {"a boundary between the holder's load and the load",
         "T:  alu b = 0x1234;;\n%BOUNDARY%\n    alu d = 0x1234;;\n    alu sr = d;;\n    seq end;;\n",
         nullptr},
    });
}

// The label's address is a symbol of the opcode: only the rewritten load changes.
TEST_F(RegTrack_Test, ALoadOfASymbolsAddressAnotherRegisterHoldsBecomesAMove) {
    Prepared("T:  alu b = &T;;\n    alu d = &T;;\n    alu sr = d;;\n    seq end;;\n");
    std::vector<uint32_t> expected = Words();
    EXPECT_EQ(optimizer->OptRegTrack(), 0);
    expected[1] = WordsOf("    alu d = b;;\n")[0];
    EXPECT_EQ(Words(), expected);
    // Another symbol, or the symbol loaded into nil, gives no move.
    for (const char* source : {"T:  alu b = &T;;\nU:  alu d = &U;;\n    alu sr = d;;\n    seq end;;\n",
                               "T:  alu nil = &T;;\n    alu d = &T;;\n    alu sr = d;;\n    seq end;;\n"}) {
        SCOPED_TRACE(source);
        Prepared(source);
        const std::vector<uint32_t> before = Words();
        EXPECT_EQ(optimizer->OptRegTrack(), 1);
        EXPECT_EQ(Words(), before);
    }
}

TEST_F(RegTrack_Test, TheLoadIsKeptWhereOptimisationMayNotTouchIt) {
    const std::string source =
        "T:  alu b = 0x1234;;\n    alu d = 0x1234;;\n    alu sr = d;;\n    seq end;;\n";
    Prepared(source, {kTrackLo}, true);
    const std::vector<uint32_t> before = Words();
    EXPECT_EQ(optimizer->OptRegTrack(), 1);
    EXPECT_EQ(Words(), before);
    // In an atomic group.
    const std::vector<Atom*> ops = Prepared(source);
    ops[1]->atomicGroupName = "g";
    EXPECT_EQ(optimizer->OptRegTrack(), 1);
    EXPECT_EQ(Words(), before);
}

// Each row loads P and a part, then a value that the parts must hold as the hardware computes it.
TEST_F(RegTrack_Test, ThePartsOfPStayConsistent) {
    struct Row {
        const char* loads; // into p and its parts
        const char* value; // a register of P holds it afterwards
        const char* holder;
    };
    const Row rows[] = {
        {"alu p = 0x123456;;", "0x3456", "p_15_0"},
        {"alu p = 0x123456;;", "0x12", "p_23_16"},
        {"alu p = 0x123456;;", "0x34", "p_15_8"},
        {"alu p = 0x123456;;", "0x56", "p_7_0"},
        {"alu p_31_16 = 0xABCD;;", "0xAB", "p_31_24"},
        {"alu p_31_16 = 0xABCD;;", "0xCD", "p_23_16"},
        {"alu p_15_0 = 0xABCD;;", "0xAB", "p_15_8"},
        {"alu p_15_0 = 0xABCD;;", "0xCD", "p_7_0"},
        {"alu p = 0x123456;; alu p_7_0 = 0x78;;", "0x123478", "p"},
        {"alu p = 0x123456;; alu p_7_0 = 0x78;;", "0x3478", "p_15_0"},
        {"alu p = 0x123456;; alu p_15_8 = 0x9A;;", "0x129A56", "p"},
        {"alu p = 0x123456;; alu p_15_8 = 0x9A;;", "0x9A56", "p_15_0"},
        {"alu p = 0x123456;; alu p_23_16 = 0x9A;;", "0x9A3456", "p"},
        {"alu p = 0x123456;; alu p_15_0 = 0xABCD;;", "0x12ABCD", "p"},
        {"alu p = 0x123456;; alu p_31_16 = 0xABCD;;", "0xCD3456", "p"},
        {"alu p_31_16 = 0x1234;; alu p_31_24 = 0x56;;", "0x5634", "p_31_16"},
        {"alu p_31_16 = 0x1234;; alu p_23_16 = 0x56;;", "0x1256", "p_31_16"},
        {"alu p_31_16 = 0x1234;; alu p = 0xABCDEF;;", "0x12AB", "p_31_16"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.loads) + " " + row.value);
        std::string loads = std::regex_replace(row.loads, std::regex(";; "), ";;\n    ");
        const std::string head = "T:  " + loads + "\n";
        RunCases({{"", (head + "    alu a = " + row.value + ";;\n    seq end;;\n").c_str(),
                   (head + "    alu a = " + row.holder + ";;\n    seq end;;\n").c_str()}});
    }
    // P known only as the preloaded word: after a load of a byte of it, the word is read again.
    RunCases(
        {{"a byte into the preloaded p",
          "T:  alu p_7_0 = 0x12;;\n    ram p = *((channel int24 *) 1);;\n    alu a = p;;\n    seq end;;\n",
          nullptr}});
}

// ---------------------------------------------------------------------------------------------------------
// Moves and adds.

TEST_F(RegTrack_Test, AMoveOrAddWhoseDestinationHoldsTheResultGoes) {
    RunCases({
        {"a back after b = a", "T:  alu b = a;;\n    alu a = b;;\n    alu sr = a;;\n    seq end;;\n",
         "    alu b = a;;\n    alu sr = a;;\n    seq end;;\n"},
        {"a back after b = a, sampling flags",
         "T:  alu b = a;;\n    alu a = b, SampleFlags;;\n    seq if z==true then goto L, flush;;\n    alu sr "
         "= a;;\n"
         "L:  seq end;;\n",
         nullptr},
        {"the same sum twice",
         "T:  alu d = b + 0x20;;\n    alu d = b + 0x20;;\n    alu a = d;;\n    seq end;;\n",
         "    alu d = b + 0x20;;\n    alu a = d;;\n    seq end;;\n"},
        {"the same sum twice, the source written between",
         "T:  alu d = b + 0x20;;\n    alu b = sr;;\n    alu d = b + 0x20;;\n    alu a = d;;\n    seq end;;\n",
         nullptr},
        // tcr1 counts on by itself: the second sum differs from the first.
        {"a sum of tcr1 twice",
         "T:  alu d = tcr1 + 0x20;;\n    alu d = tcr1 + 0x20;;\n    alu a = d;;\n    seq end;;\n", nullptr},
        // 0xFFFFFE + 4 wraps to 2; the add stays.
        {"diob stepped past the top",
         "T:  alu diob = 0xFFFFFE;;\n    alu diob = diob + 4;;\n    alu a = 2;;\n    alu b = a + diob;;\n    "
         "seq end;;\n",
         "T:  alu diob = 0xFFFFFE;;\n    alu diob = diob + 4;;\n    alu a = diob;;\n    alu b = a + diob;;\n "
         "   seq end;;\n"},
        {"diob after a read with post-increment",
         "T:  alu diob = 0x40;;\n    ram p = *((int24 *) diob++);;\n    alu a = 0x44;;\n    alu b = a + p;;\n"
         "    seq end;;\n",
         "T:  alu diob = 0x40;;\n    ram p = *((int24 *) diob++);;\n    alu a = diob;;\n    alu b = a + p;;\n"
         "    seq end;;\n"},
        // With the channel number known, the move holds nothing new; without, it leaves what is known.
        {"the channel moved onto itself",
         "T:  alu chan = 0x15;;\n    alu chan = chan;;\n    alu a = 0x15;;\n    seq end;;\n",
         "T:  alu chan = 0x15;;\n    alu a = chan;;\n    seq end;;\n"},
        {"an unknown channel moved onto itself",
         "T:  alu b = 0x1234;;\n    alu chan = chan;;\n    alu sr = 0x1234;;\n    seq end;;\n",
         "T:  alu b = 0x1234;;\n    alu chan = chan;;\n    alu sr = b;;\n    seq end;;\n"},
        // A byte moved into a 24-bit register keeps its number, not its place in RAM.
        {"a byte widened",
         "T:  ram p31_24 = *((channel int8 *) 4);;\n    alu a = p_31_24;;\n    ram p = *((channel int24 *) "
         "5);;\n"
         "    alu b = p;;\n    seq end;;\n",
         "T:  ram p31_24 = *((channel int8 *) 4);;\n    alu a = p_31_24;;\n    alu b = diob;;\n    seq "
         "end;;\n"},
    });
}

TEST_F(RegTrack_Test, AnAddOfAValueARegisterHoldsAddsTheRegister) {
    RunCases({
        // An add into another register only records the sum; an add into its source asks for the value.
        {"into another register", "T:  alu sr = 0x1234;;\n    alu a = b + 0x1234;;\n    seq end;;\n",
         nullptr},
        {"a register of the B bus", "T:  alu sr = 0x1234;;\n    alu b = b + 0x1234;;\n    seq end;;\n",
         "T:  alu sr = 0x1234;;\n    alu b = b + sr;;\n    seq end;;\n"},
        // b is no B-bus source, p is: the operands change places.
        {"the operands exchanged",
         "T:  alu b = 0x1234;;\n    alu p = p + 0x1234;;\n    alu a = p;;\n    seq end;;\n",
         "T:  alu b = 0x1234;;\n    alu p = b + p;;\n    alu a = p;;\n    seq end;;\n"},
        {"neither bus", "T:  alu b = 0x1234;;\n    alu d = d + 0x1234;;\n    alu a = d;;\n    seq end;;\n",
         nullptr},
        {"a boundary between", "T:  alu sr = 0x1234;;\n%BOUNDARY%\n    alu b = b + 0x1234;;\n    seq end;;\n",
         nullptr},
    });
}

TEST_F(RegTrack_Test, AnIndirectWriteOfAKnownZeroWritesZero) {
    struct Row {
        const char* name;
        const char* source; // the write is the second opcode
        bool zero;
    };
    const Row rows[] = {
        {"24 bits of a zero p", "T:  alu p = 0;;\n    ram *((int24 *) diob) = p;;\n    seq end;;\n", true},
        {"24 bits of another p", "T:  alu p = 5;;\n    ram *((int24 *) diob) = p;;\n    seq end;;\n", false},
        {"32 bits, the top byte unknown",
         "T:  alu p = 0;;\n    ram *((int32 *) diob) = p31_0;;\n    seq end;;\n", false},
        {"32 bits, p unknown", "T:  alu p_31_24 = 0;;\n    ram *((int32 *) diob) = p31_0;;\n    seq end;;\n",
         false},
        {"8 bits of a zero top byte",
         "T:  alu p_31_24 = 0;;\n    ram *((int8 *) diob) = p31_24;;\n    seq end;;\n", true},
        {"a part of a whole opcode",
         "T:  alu p = 0;;\n    ram *((int24 *) diob) = p; alu a = b;;\n    seq end;;\n", false},
        {"a boundary after the zero",
         "T:  alu p = 0;;\n%BOUNDARY%\n    ram *((int24 *) diob) = p;;\n    seq end;;\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Atom*> ops = Prepared(row.source);
        EXPECT_EQ(optimizer->OptRegTrack(), row.zero ? 0 : 1);
        EXPECT_EQ(ops[1]->opcode->HasValue(EIV_ZRO_ZERO), row.zero);
        EXPECT_EQ(Eliminated(), 0);
    }
    // p and its top byte both zero: the whole word is written as zero.
    const std::vector<Atom*> ops = Prepared(
        "T:  alu p = 0;;\n    alu p_31_24 = 0;;\n    ram *((int32 *) diob) = p31_0;;\n    seq end;;\n");
    EXPECT_EQ(optimizer->OptRegTrack(), 0);
    EXPECT_TRUE(ops[2]->opcode->HasValue(EIV_ZRO_ZERO));
}

// ---------------------------------------------------------------------------------------------------------
// The walk.

TEST_F(RegTrack_Test, TheWalkKnowsOnlyWhatEveryWayIntoAJoinBrings) {
    RunCases({
        // The thread's label joins a LO and a HI preload: neither's words are known, RAR is.
        {"a LO and a HI preload",
         "T:  ram p = *((channel int24 *) 1);;\n    alu a = p;;\n    seq end;;\n",
         nullptr,
         {kTrackLo, kTrackHi}},
        {"a LO and a HI preload, HI word",
         "T:  ram p = *((channel int24 *) 9);;\n    alu a = p;;\n    seq end;;\n",
         nullptr,
         {kTrackLo, kTrackHi}},
        {"a LO and a HI preload, RAR",
         "T:  alu a = 0x3FFF;;\n    seq end;;\n",
         "T:  alu a = ReturnAddr;;\n    seq end;;\n",
         {kTrackLo, kTrackHi}},
        {"two LO preloads",
         "T:  ram p = *((channel int24 *) 1);;\n    alu a = p;;\n    seq end;;\n",
         "    alu a = p;;\n    seq end;;\n",
         {kTrackLo, kTrackLo}},
        {"both ways load it",
         "T:  seq if z==true then goto L, flush;;\n    alu b = 0x1234;;\n    seq goto M, flush;;\nL:  alu b "
         "= 0x1234;;\n"
         "M:  alu d = 0x1234;;\n    alu sr = d;;\n    seq end;;\n",
         "T:  seq if z==true then goto L, flush;;\n    alu b = 0x1234;;\n    seq goto M, flush;;\nL:  alu b "
         "= 0x1234;;\n"
         "M:  alu d = b;;\n    alu sr = d;;\n    seq end;;\n"},
        {"one way loads another value",
         "T:  seq if z==true then goto L, flush;;\n    alu b = 0x1234;;\n    seq goto M, flush;;\nL:  alu b "
         "= 0x1235;;\n"
         "M:  alu d = 0x1234;;\n    alu sr = d;;\n    seq end;;\n",
         nullptr},
        // b changes in the loop: inside it nothing from before the loop is known.
        {"a loop head",
         "T:  alu b = 0x1234;;\nL:  alu d = 0x1234;;\n    alu a = d + a;;\n    alu b = b + 1, SampleFlags;;\n"
         "    seq if z==false then goto L, flush;;\n    seq end;;\n",
         nullptr},
        // The called code writes b: after the call b is not known.
        {"a call",
         "T:  alu b = 0x1234;;\n    seq call F, flush;;\n    alu d = 0x1234;;\n    alu sr = d;;\n    seq "
         "end;;\n",
         nullptr,
         {kTrackLo},
         "F:  alu b = sr;;\n    seq return, flush;;\n"},
        {"a call of code that keeps b",
         "T:  alu b = 0x1234;;\n    seq call F, flush;;\n    alu d = 0x1234;;\n    alu sr = d;;\n    seq "
         "end;;\n",
         nullptr,
         {kTrackLo},
         "F:  alu a = sr;;\n    seq return, flush;;\n"},
    });
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------
// In the simulator.

int32_t TrackedOpcodes(const std::string& console) {
    std::smatch m;
    static const std::regex count(R"((\d+) opcodes)");
    return std::regex_search(console, m, count) ? std::stoi(m[1]) : -1;
}

TEST(RegTrack_Simulated, TheProgramShortensAndTheRunsAgree) {
    const sim_check::Sim_Result r =
        sim_check::Check(sim_check::ChannelProgram("regtrack", "regtrack.sta", 1),
                         {sim_check::OnlyPass(0x1944, "Reg Tracking"), sim_check::Optimised()});
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    ASSERT_EQ(r.runs.size(), 3u);
    const int32_t reference = TrackedOpcodes(r.runs[0].linkConsole);
    ASSERT_GT(reference, 0) << r.runs[0].linkConsole;
    const sim_check::Thread_Length* before = r.runs[0].Find("Track::Match");
    ASSERT_NE(before, nullptr);
    for (size_t i = 1; i < r.runs.size(); ++i) {
        SCOPED_TRACE(r.runs[i].variant);
        EXPECT_LT(TrackedOpcodes(r.runs[i].linkConsole), reference);
        const sim_check::Thread_Length* after = r.runs[i].Find("Track::Match");
        ASSERT_NE(after, nullptr);
        EXPECT_LE(after->steps, before->steps);
    }
}

int32_t Eliminated(const sim_check::Variant_Run& run, int32_t id) {
    const auto it = run.eliminated.find(id);
    return it == run.eliminated.end() ? 0 : it->second;
}

// Alone the pass removes four re-reads. In the default link the passes before it in each sweep take
// three of them first: Redundant Load the re-read of a preloaded word and the straight re-read of sum,
// Useless Write the unused first read of twice, which leaves its second read the only one. What only
// register tracking sees stays its own: the re-read after the join, which both ways reach holding it.
TEST(RegTrack_Simulated, InTheDefaultLinkItRemovesWhatTheEarlierPassesLeave) {
    const sim_check::Sim_Result r =
        sim_check::Check(sim_check::ChannelProgram("regjoin", "regjoin.sta", 1),
                         {sim_check::OnlyPass(0x1944, "Reg Tracking"), sim_check::Optimised()});
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    ASSERT_EQ(r.runs.size(), 3u);
    const sim_check::Variant_Run& alone = r.runs[1];
    const sim_check::Variant_Run& all = r.runs[2];
    EXPECT_EQ(Eliminated(alone, kRegTrackId), 4);
    EXPECT_EQ(Eliminated(all, kRegTrackId), 1);
    EXPECT_EQ(Eliminated(all, 6), 2);
    EXPECT_EQ(Eliminated(all, 5), 1);
    const sim_check::Thread_Length* before = r.runs[0].Find("Joined::Match");
    const sim_check::Thread_Length* after = all.Find("Joined::Match");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_LT(after->steps, before->steps);
}

// The pass turns the load of 0x3FFF after the preload into a move from the return address register
// (see the unit cases); the program written that way by hand stores the same 0x3FFF.
TEST(RegTrack_Simulated, AMoveFromTheReturnAddressAfterAPreloadGivesTheLoadedValue) {
    sim_check::Variant byHand = sim_check::Unoptimised();
    byHand.name = "rar by hand";
    byHand.edit = [](const std::string& source) {
        std::string s = source;
        const std::string load = "alu a = 0x3FFF;;";
        const size_t at = s.find(load);
        return at == std::string::npos ? std::string() : s.replace(at, load.size(), "alu a = ReturnAddr;;");
    };
    const sim_check::Sim_Result r = sim_check::Check(sim_check::ChannelProgram("regtrack", "regtrack.sta", 1),
                                                     {byHand, sim_check::OnlyPass(0x1944, "Reg Tracking")});
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    ASSERT_EQ(r.runs.size(), 3u);
    // The frame's rar variable, the sixth 24-bit word of channel 0's frame at 0x100.
    const std::string& ram = r.runs[1].ram;
    const size_t line = ram.find("00000110:");
    ASSERT_NE(line, std::string::npos) << ram;
    EXPECT_EQ(ram.substr(line + 23, 11), "00 00 3F FF") << ram;
    EXPECT_EQ(r.runs[1].ram, r.runs[2].ram);
}

TEST(RegTrack_Simulated, TheCheckProgramsRunAlike) {
    for (const sim_check::Sim_Case& c : sim_check::Programs())
        EXPECT_EQ(sim_check::Check(c, {sim_check::OnlyPass(0x1944, "Reg Tracking")}).faults,
                  std::vector<std::string>{})
            << c.name;
}

} // namespace
