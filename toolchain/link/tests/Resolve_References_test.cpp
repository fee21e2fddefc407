// Every data access of the chain resolved to the symbol that owns its address: symbolic accesses by
// name with their errors, hard-coded ones through aliases where no variable covers them, and the entry
// tables' threads and the check before them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/link/Code_Image.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

using link_test::Run_Result;

// An engine-relative 24-bit read at 0xD, a global 32-bit read at 8, a channel 24-bit read at 5.
constexpr const char* kAccesses = "    ram p_23_0 = *((engine int24 *) 0xD);;\n"
                                  "    ram p31_0 = *((global int32 *) 8);;\n"
                                  "    ram p = *((channel int24 *) 5);;\n";

class Resolve_Test : public link_test::Link_Process_Test {
protected:
    void SetUp() override {
        Link_Process_Test::SetUp();
        etpu_fit::SetETpuVersion(2);
    }
    void TearDown() override {
        etpu_fit::SetETpuVersion(1);
        Link_Process_Test::TearDown();
    }
    // The object the assembler writes from the source, with the records before its code.
    void Load(const std::string& records, const std::string& source = kAccesses) {
        Write("r.sta", source);
        const Run_Result r = RunProgram(VREX_BIN_DIR "/ZELT_asm",
                                        {"r.sta", "-syntax=orv", "-verb=0", "-target=eTPU2", "-out=r.eao"});
        ASSERT_EQ(r.code, 0) << r.console;
        std::string text = Read("r.eao");
        const size_t at = text.find(".target ETPU2;\n") + std::string(".target ETPU2;\n").size();
        text.insert(at, records);
        Write("r.eao", text);
        process->linker.targetVariant = LINK_TARGET_ETPU2;
        File_Name file;
        file.set(Path("r.eao").c_str());
        process->globals.StartObjectData(file);
        ASSERT_EQ(LoadFile(Path("r.eao")), 0) << console;
    }
    std::vector<Atom*> Opcodes() const {
        std::vector<Atom*> out;
        for (Atom* a = process->optimizer.First(); a; a = a->next)
            if (a->IsOpcode())
                out.push_back(a);
        return out;
    }
    Symbol* Global(const char* name) { return process->linker.symbols.FindGlobalByName(name); }
};

std::string Def(const std::string& name, const std::string& rest) {
    return ".def " + name + "; " + rest + " .endef;\n";
}

TEST_F(Resolve_Test, HardCodedAccessesFindOrMakeTheirOwner) {
    struct Case {
        const char* name;
        std::string records;
        std::vector<std::string> aliases; // made, in the global table
        int32_t globalOffset;             // of the global access inside its owner
    };
    const Case cases[] = {
        // Channel accesses are resolved first, then global, then engine-relative ones.
        {"nothing declared",
         "",
         {"_CHAV_OV6B2D_NAMELESS_CLASS_0x5_24_", "_GLAV_0x8_32_", "_ERAV_0xD_24_"},
         0},
        {"a byte and a 24-bit variable",
         Def("b", ".val 8; .scl 2; .type 2;") + Def("w", ".val 9; .scl 2; .type 4;"),
         {"_CHAV_OV6B2D_NAMELESS_CLASS_0x5_24_", "_ERAV_0xD_24_"},
         0},
        {"only the byte",
         Def("b", ".val 8; .scl 2; .type 2;"),
         {"_CHAV_OV6B2D_NAMELESS_CLASS_0x5_24_", "_GLAV_0x9_24_", "_ERAV_0xD_24_"},
         0},
        {"only the 24-bit part",
         Def("w", ".val 9; .scl 2; .type 4;"),
         {"_CHAV_OV6B2D_NAMELESS_CLASS_0x5_24_", "_GLAV_0x8_8_", "_ERAV_0xD_24_"},
         0},
        {"the word, and an engine word over 0xD",
         Def("g", ".val 8; .scl 2; .type 5;") + Def("e", ".val 0xC; .scl 2; .type 5; .engine;"),
         {"_CHAV_OV6B2D_NAMELESS_CLASS_0x5_24_"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewProcess();
        Load(c.records);
        // The accesses alone do not end a thread: resolved without optimisation or analysis.
        process->linker.optimizationMode = LINK_OPT_DISABLED;
        process->linker.analyses = false;
        ASSERT_EQ(ResolveThreadsAndReferences(*process, -1), 0) << console;
        std::vector<std::string> made;
        for (const Symbol* s = process->linker.symbols.GetGlobalTable()->m_globals; s; s = s->m_next)
            if (s->m_name && std::string(s->m_name).rfind("_", 0) == 0 &&
                std::string(s->m_name).find("AV_") == 3)
                made.push_back(s->m_name);
        EXPECT_EQ(made, c.aliases);
        // Each field holds its word with the minimal label: the class for the channel frame only.
        const std::vector<Atom*> ops = Opcodes();
        ASSERT_EQ(ops.size(), 3u);
        EXPECT_EQ(ops[0]->opcode->RawValue(EIF_AID_6_0_ENGINE), 0xDu / 4);
        EXPECT_EQ(ops[1]->opcode->RawValue(EIF_AID_7_0), 2u);
        const ETpuSymbolRef* g = ops[1]->opcode->GetFieldSymbol(EIF_AID_7_0);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->name, "");
        EXPECT_EQ(g->scope, "");
        EXPECT_EQ(g->offset, c.globalOffset);
        const ETpuSymbolRef* ch = ops[2]->opcode->GetFieldSymbol(EIF_AID_6_0);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->scope, "OV6B2D_NAMELESS_CLASS");
        EXPECT_NE(process->linker.FindChanFrameSymbol("OV6B2D_NAMELESS_CLASS", 5), nullptr);
        // Placement removes the aliases again.
        int32_t opcodes = 0;
        EXPECT_EQ(LocateAndFixup(*process, -1, 0x1800, opcodes), 0) << console;
        for (const std::string& alias : c.aliases)
            EXPECT_EQ(Global(alias.c_str()), nullptr) << alias;
    }
}

TEST_F(Resolve_Test, ASymbolicAccessWhoseWordDoesNotFitIsReportedAndLeftAlone) {
    struct Case {
        int32_t field;
        int32_t address; // of the variable
        int32_t offset;
        int32_t id; // 0: fits
    };
    const Case cases[] = {
        {EIF_AID_7_0, 0x3FC, 3, 0},
        {EIF_AID_7_0, 0x3FC, 4, 15158},
        {EIF_AID_7_0, 0x3F0, 0x20, 15158},
        {EIF_AID_6_0_ENGINE, 0x1FC, 3, 0},
        {EIF_AID_6_0_ENGINE, 0x1FC, 4, 58251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + std::to_string(c.address + c.offset));
        NewProcess();
        const bool engine = c.field == EIF_AID_6_0_ENGINE;
        Load(Def("v",
                 ".val " + std::to_string(c.address) + "; .scl 2; .type 5;" + (engine ? " .engine;" : "")));
        Atom* op = Opcodes()[engine ? 0 : 1];
        const uint32_t before = op->opcode->RawValue(c.field);
        op->opcode->SetFieldSymbol(c.field,
                                   std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "v", c.offset}));
        console.clear();
        EXPECT_EQ(ResolveReferences(*process, engine), c.id ? 1 : 0) << console;
        if (c.id) {
            EXPECT_NE(console.find("[" + std::to_string(c.id) + "]"), std::string::npos) << console;
            EXPECT_NE(console.find(engine ? "Engine variable address overflow"
                                          : "Global variable address overflow"),
                      std::string::npos);
            EXPECT_EQ(op->opcode->RawValue(c.field), before);
        } else {
            EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;
            EXPECT_EQ(op->opcode->RawValue(c.field), static_cast<uint32_t>(c.address + c.offset) / 4);
            EXPECT_EQ(op->opcode->GetFieldSymbol(c.field)->offset, c.offset);
        }
    }
}

TEST_F(Resolve_Test, AHardCodedAccessOfNoKnownWidthStopsOnlyTheOptimiser) {
    for (const bool optimizing : {true, false}) {
        NewProcess();
        Load("");
        process->linker.optimizationMode = optimizing ? LINK_OPT_NORMAL : LINK_OPT_DISABLED;
        Opcodes()[1]->opcode->ClearField(EIF_RSIZ);
        console.clear();
        EXPECT_EQ(ResolveReferences(*process, false), optimizing ? 1 : 0) << console;
        EXPECT_EQ(console.find("LINK ERROR [36787]") != std::string::npos, optimizing) << console;
        if (optimizing) {
            EXPECT_NE(console.find("Bad opcode encountered, optimization not possible"), std::string::npos);
        }
    }
}

TEST_F(Resolve_Test, NamesThatResolveToNothing) {
    Load(Def("d", ".scl 5; .type 5;"));
    Atom* op = Opcodes()[1];
    op->opcode->SetFieldSymbol(EIF_AID_7_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "nothere", 0}));
    EXPECT_EQ(ResolveReferences(*process, false), 1);
    EXPECT_NE(console.find("[13774]"), std::string::npos);
    EXPECT_NE(
        console.find("Unable to resolve global variable \"nothere\", File " + Path("r.sta") + ", Line 2"),
        std::string::npos)
        << console;
    op->opcode->SetFieldSymbol(EIF_AID_7_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "d", 0}));
    console.clear();
    EXPECT_EQ(ResolveReferences(*process, false), 1);
    EXPECT_NE(console.find("undefined reference to 'd'"), std::string::npos) << console;
}

TEST_F(Resolve_Test, EntriesNeedTheirThreadsAndDeclaredTablesTheirEntries) {
    // One entry of a table that names a thread nobody defines.
    Load(".defentry; .ettype standard; .etpin input; .etpuclass C; .ettable T; .etlabel _C_OV613E_Ghost_; "
         ".index 0; "
         ".etpreload lo; .etmatch disabled; .endentry;\n");
    EXPECT_EQ(ResolveThreadsAndReferences(*process, -1), 1);
    EXPECT_NE(console.find("LINK ERROR [59264]"), std::string::npos) << console;
    EXPECT_NE(console.find(
                  "Cannot find the following thread that was referenced in an entry table _C_OV613E_Ghost_"),
              std::string::npos)
        << console;
    // A table declared without entries is a warning, an error when warnings count as errors.
    for (const bool strict : {false, true}) {
        NewProcess();
        Load(".defentry; .ettype standard; .etpuclass D; .ettable U; .endentry;\n");
        process->linker.strict = strict;
        console.clear();
        EXPECT_EQ(CheckAndFix(*process), strict ? 1 : 0) << console;
        EXPECT_NE(console.find("Entry table D::U has been declared but not instantiated"), std::string::npos)
            << console;
    }
}

} // namespace

namespace {

// A channel variable read in the same instruction as a branch: format E holds only AID[2:0], the
// word addresses up to 0x1C, and the variable's address is the link's.
class Format_E_Program : public link_test::Link_Folder_Test {};

TEST_F(Format_E_Program, AChannelVariableBesideABranchMustLieInTheFirstEightWords) {
    struct Case {
        int32_t wordsBefore; // 32-bit members in front of the 24-bit one
        bool branch;
        bool fails;
    };
    const Case cases[] = {
        {0, true, false},                    // at 0x1
        {7, true, false},                    // at 0x1D, word 0x1C
        {8, true, true},                     // at 0x21, word 0x20
        {9, true, true},  {8, false, false}, // the same variable read without a branch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wordsBefore) + (c.branch ? " with a branch" : " alone"));
        std::string members;
        for (int32_t i = 0; i < c.wordsBefore; ++i)
            members += "    int32 a" + std::to_string(i) + ";\n";
        Write("e.sta", "_eTPU_class C\n{\n    MemberFunction F;\n" + members +
                           "    int24 late;\n};\nusing C\n{\nF:\n" +
                           (c.branch ? "    ram p = late; seq goto F, flush;;\n" : "    ram p = late;;\n") +
                           "    seq end;;\n}\n");
        const link_test::Run_Result assembled =
            RunProgram(VREX_BIN_DIR "/ZELT_asm", {"e.sta", "-syntax=orv", "-verb=0", "-out=e.eao"});
        ASSERT_EQ(assembled.code, 0) << assembled.console;
        const link_test::Run_Result r = Link({"e.eao", "-out=e", "-elf-"});
        EXPECT_EQ(link_test::MessageIds(r.console),
                  c.fails ? std::vector<int32_t>{21687} : std::vector<int32_t>{})
            << r.console;
        EXPECT_EQ(r.code != 0, c.fails) << r.console;
        if (c.fails) {
            EXPECT_NE(r.console.find("line " + std::to_string(9 + c.wordsBefore) +
                                     ":  Sub instruction goes in format E, but exceeds AID_2_0 bounds"),
                      std::string::npos)
                << r.console;
        }
    }
}

} // namespace
