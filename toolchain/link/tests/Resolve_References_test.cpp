// Every data access of the chain resolved to the symbol that owns its address: symbolic accesses by
// name with their errors, hard-coded ones through aliases where no variable covers them, and the entry
// tables' threads and the check before them.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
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

// Runs the link phases inside the test's own process, so a test can inspect symbols, atoms and
// opcode fields between them. Load goes through the real assembler to get opcodes; LoadRecords is
// enough where the declarations alone matter.
class Resolve_Test : public link_test::Link_Process_Test {
protected:
    void SetUp() override {
        Link_Process_Test::SetUp();
        // The eTPU version is set through a free function and not on the linker, so it outlives
        // the fixture's process. TearDown puts 1 back, or later tests in the same binary would run
        // with version 2.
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
        // The position just after the target line, so the added records are read once the target
        // is known and before the code that refers to them.
        const size_t at = text.find(".target ETPU2;\n") + std::string(".target ETPU2;\n").size();
        text.insert(at, records);
        Write("r.eao", text);
        process->linker.targetVariant = LINK_TARGET_ETPU2;
        File_Name file;
        file.set(Path("r.eao").c_str());
        process->globals.StartObjectData(file);
        ASSERT_EQ(LoadFile(Path("r.eao")), 0) << console;
    }
    // An object of records alone, written here.
    void LoadRecords(const std::string& records) {
        Write("d.eao", ".file \"d.sta\";\n.target ETPU2;\n.line 1;\n" + records);
        process->linker.targetVariant = LINK_TARGET_ETPU2;
        File_Name file;
        file.set(Path("d.eao").c_str());
        process->globals.StartObjectData(file);
        ASSERT_EQ(LoadFile(Path("d.eao")), 0) << console;
    }
    // Labels and other atoms that are not opcodes are skipped, so the index follows the order of
    // the instructions: with kAccesses, 0 is the engine-relative read, 1 the global one and 2 the
    // channel one.
    std::vector<Atom*> Opcodes() const {
        std::vector<Atom*> out;
        for (Atom* a = process->optimizer.First(); a; a = a->next)
            if (a->IsOpcode())
                out.push_back(a);
        return out;
    }
    // Gives null when the name is not in the table, which is how the tests see that an alias is
    // gone.
    Symbol* Global(const char* name) { return process->linker.symbols.FindGlobalByName(name); }
};

// One symbol record in the object's text form. The caller passes the fields with their own
// semicolons. In these tests .type 2 is a byte, 3 is 16 bits, 4 is 24 bits and 5 is 32 bits, and
// .engine moves the variable to the engine-relative space.
std::string Def(const std::string& name, const std::string& rest) {
    return ".def " + name + "; " + rest + " .endef;\n";
}

// Runs the three accesses against different sets of declared variables and compares which aliases
// appear. The global read covers bytes 8 to 0xB, so a byte at 8 and a 24-bit variable at 9 fill it
// together and need no alias. With the byte alone, the remaining three bytes get _GLAV_0x9_24_;
// with the 24-bit part alone, the first byte gets _GLAV_0x8_8_.
TEST_F(Resolve_Test, HardCodedAccessesFindOrMakeTheirOwner) {
    struct Case {
        const char* name;
        std::string records;
        std::vector<std::string> aliases; // made, in the global table
        int32_t globalOffset;             // of the global access inside its owner
    };
    // In the last case the engine word at 0xC spans 0xC to 0xF, so the 24-bit read at 0xD lies
    // inside it and only the channel access still needs an alias.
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
        // A fresh process for each case, since aliases and symbols of the case before would
        // otherwise own the addresses.
        NewProcess();
        Load(c.records);
        // The accesses alone do not end a thread: resolved without optimisation or analysis.
        process->linker.optimizationMode = LINK_OPT_DISABLED;
        process->linker.analyses = false;
        ASSERT_EQ(ResolveThreadsAndReferences(*process, -1), 0) << console;
        std::vector<std::string> made;
        // The three alias prefixes _CHAV_, _GLAV_ and _ERAV_ share "AV_" from index 3 on, so one
        // test picks them all out and passes over the declared variables. The vector keeps the
        // order of the global table, so the comparison below checks the order of creation as well
        // as the names.
        for (const Symbol* s = process->linker.symbols.GetGlobalTable()->m_globals; s; s = s->m_next)
            if (s->m_name && std::string(s->m_name).rfind("_", 0) == 0 &&
                std::string(s->m_name).find("AV_") == 3)
                made.push_back(s->m_name);
        EXPECT_EQ(made, c.aliases);
        // Each field holds its word with the minimal label: the class for the channel frame only.
        const std::vector<Atom*> ops = Opcodes();
        ASSERT_EQ(ops.size(), 3u);
        // The fields hold word addresses, the byte address divided by four: 0xD gives 3 and 8
        // gives 2. The byte position inside the word is dropped here.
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
        // The channel frame's symbol must be found at address 5 in every case, as no case declares
        // a channel variable there and the alias has to stand in for it.
        EXPECT_NE(process->linker.FindChanFrameSymbol("OV6B2D_NAMELESS_CLASS", 5), nullptr);
        // Placement removes the aliases again.
        int32_t opcodes = 0;
        EXPECT_EQ(LocateAndFixup(*process, -1, 0x1800, opcodes), 0) << console;
        for (const std::string& alias : c.aliases)
            EXPECT_EQ(Global(alias.c_str()), nullptr) << alias;
    }
}

// Puts a symbolic reference in place of the assembled address and resolves it. A reference that
// fits rewrites the field with the word address; one that does not gives a single error and leaves
// the old bits in the opcode.
TEST_F(Resolve_Test, ASymbolicAccessWhoseWordDoesNotFitIsReportedAndLeftAlone) {
    struct Case {
        int32_t field;
        int32_t address; // of the variable
        int32_t offset;
        int32_t id; // 0: fits
    };
    // The limits come from the field widths. The global field has eight bits: 0x3FC + 3 is 0x3FF,
    // word 0xFF, which fits, while 0x3FC + 4 is 0x400, word 0x100, which does not. The engine
    // field has seven: 0x1FF is word 0x7F and fits, 0x200 is word 0x80 and overflows. It is the
    // sum that counts, so 0x3F0 with offset 0x20 fails although the variable itself is in range.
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
        // The instruction has to match the field under test: the first opcode carries the
        // engine-relative field, the second the global one.
        Atom* op = Opcodes()[engine ? 0 : 1];
        const uint32_t before = op->opcode->RawValue(c.field);
        // The opcode takes over the reference through the unique_ptr. The scope stays empty, as v
        // is a plain global or engine variable.
        op->opcode->SetFieldSymbol(c.field,
                                   std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "v", c.offset}));
        console.clear();
        // The second argument picks the space to resolve, true for engine-relative and false for
        // global references, so each case runs only the pass its field belongs to.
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
            // The reference keeps its byte offset after resolution, which the field itself has
            // lost: for 0x3FC + 3 the field says 0xFF and only the offset still tells byte 3.
            EXPECT_EQ(op->opcode->GetFieldSymbol(c.field)->offset, c.offset);
        }
    }
}

// Runs the same damaged opcode with the optimiser on and off. Only the optimised link has to
// refuse it.
TEST_F(Resolve_Test, AHardCodedAccessOfNoKnownWidthStopsOnlyTheOptimiser) {
    for (const bool optimizing : {true, false}) {
        NewProcess();
        Load("");
        process->linker.optimizationMode = optimizing ? LINK_OPT_NORMAL : LINK_OPT_DISABLED;
        // Clearing the size field of the global read leaves an address with no access width, so
        // the resolver cannot say which bytes the instruction touches.
        Opcodes()[1]->opcode->ClearField(EIF_RSIZ);
        console.clear();
        EXPECT_EQ(ResolveReferences(*process, false), optimizing ? 1 : 0) << console;
        // The equality checks both directions at once: the error must appear when optimising and
        // must be absent otherwise.
        EXPECT_EQ(console.find("LINK ERROR [36787]") != std::string::npos, optimizing) << console;
        if (optimizing) {
            EXPECT_NE(console.find("Bad opcode encountered, optimization not possible"), std::string::npos);
        }
    }
}

// Covers two different failures that both return 1: a name with no symbol at all, and a name that
// has a record but no definition.
TEST_F(Resolve_Test, NamesThatResolveToNothing) {
    // This record has no .val and uses storage class 5, so d is declared without an address. The
    // lookup finds it, and the message is then about an undefined reference and not an unknown
    // name.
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
    // Emptied so that the text of the first failure cannot satisfy the check on the second.
    console.clear();
    EXPECT_EQ(ResolveReferences(*process, false), 1);
    EXPECT_NE(console.find("undefined reference to 'd'"), std::string::npos) << console;
}

// The two halves stop at different phases. A missing thread is an error when the threads are
// resolved, whereas a table without entries is reported by CheckAndFix and depends on the strict
// setting.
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
        // A .defentry without label and index only declares the table U of class D; nothing in the
        // object fills it.
        Load(".defentry; .ettype standard; .etpuclass D; .ettable U; .endentry;\n");
        process->linker.strict = strict;
        console.clear();
        EXPECT_EQ(CheckAndFix(*process), strict ? 1 : 0) << console;
        EXPECT_NE(console.find("Entry table D::U has been declared but not instantiated"), std::string::npos)
            << console;
    }
}

// The entry tables and the preload atoms number the choices differently, so the value is
// translated on the way from one to the other. Each thread gets its own entry, which lets the
// result be read per thread.
TEST_F(Resolve_Test, EachEntrysPreloadChoiceReachesItsThreadTranslated) {
    // Four threads, one entry each; the object's three choices, and one no object can give.
    const char* source = "_eTPU_class C\n{\n    int24 w;\n};\nusing C\n{\nT0:\n    seq end;;\nT1:\n"
                         "    seq end;;\nT2:\n    seq end;;\nT3:\n    seq end;;\n}\n";
    std::string records;
    const char* choices[] = {"hi", "lo", "dont_care"};
    for (int32_t i = 0; i < 3; ++i)
        records +=
            ".defentry; .ettype standard; .etpin input; .etpuclass C; .ettable T; .etlabel _C_OV613E_T" +
            std::to_string(i) + "_; .index " + std::to_string(i) + "; .etpreload " + choices[i] +
            "; .etmatch disabled; .endentry;\n";
    Load(records, source);
    File_Name file;
    file.set(Path("r.sta").c_str());
    int32_t id = 0;
    const char* text = nullptr;
    // This entry goes straight into the table, bypassing the object's text, to reach the fallback
    // of the translation. Its preload value is none of 1, 2 and 3, hence the expected 4 for T3.
    ASSERT_EQ(process->linker.target.entryTables.AddItem("standard", "input", -1, "T", "_C_OV613E_T3_", 3, 0,
                                                         2, file, 1, id, text, "C"),
              0);
    process->linker.optimizationMode = LINK_OPT_DISABLED;
    process->linker.analyses = false;
    ASSERT_EQ(ResolveThreadsAndReferences(*process, -1), 0) << console;
    // Each preload atom stands, with its spacer, in front of the thread's label.
    std::map<std::string, int32_t> preloads;
    for (const Atom* a = process->optimizer.First(); a; a = a->next)
        if (a->IsPreload()) {
            // The chain of null checks stops the test before the label's name is read below,
            // should the atoms be laid out differently.
            ASSERT_TRUE(a->next && a->next->next && a->next->next->IsLabel());
            EXPECT_EQ(a->entryName, "C");
            // Keyed by label, so the comparison does not depend on the order in which the threads
            // stand in the atom list.
            preloads[a->next->next->labelName] = a->entryPreload;
        }
    // hi (2) -> 3, lo (1) -> 2, dont_care (3) -> 1, anything else -> 4.
    EXPECT_EQ(preloads,
              (std::map<std::string, int32_t>{
                  {"_C_OV613E_T0_", 3}, {"_C_OV613E_T1_", 2}, {"_C_OV613E_T2_", 1}, {"_C_OV613E_T3_", 4}}));
}

// Calls the owner lookup directly, without opcodes, for twelve accesses in each of the three
// spaces. The rules are the same everywhere; only the record format, the mangling of names and the
// alias prefix change with the space.
TEST_F(Resolve_Test, EveryRuleOfAHardCodedAccessFindsOrMakesItsOwner) {
    // In each space: a 32-bit variable at 8, a 16-bit one at 0x10, a byte at 0x20 and a 24-bit one at
    // 0x29; nothing else.
    struct Space {
        const char* name;
        const char* aliasPrefix;
        int32_t kind; // 0 channel frame of C, 1 global, 2 engine-relative
    };
    const Space spaces[] = {{"channel", "_CHAV_C_", 0}, {"global", "_GLAV_", 1}, {"engine", "_ERAV_", 2}};
    struct Rule {
        const char* name;
        int32_t width, address;
        const char* owner; // a variable, or the alias (its address and width) when it starts with 0x
        int32_t offset;
        std::vector<std::string> aliases; // made by the access
    };
    // An access inside the word at 8 belongs to w with its distance as offset: 0xA gives 2 and 9
    // gives 1. A 16-bit access is the exception and needs a 16-bit variable at its own address,
    // otherwise it gets an alias even over w. A 32-bit access may be split into a byte and 24
    // bits: over b at 0x20 the owner is b and the rest becomes 0x21_24_, over l at 0x29 the
    // missing byte 0x28_8_ is made and becomes the owner. Over h there is no such split, so one
    // 32-bit alias covers it.
    const Rule rules[] = {
        {"16 bits over a word", 16, 8, "0x8_16_", 0, {"0x8_16_"}},
        {"16 bits on a 16-bit variable", 16, 0x10, "h", 0, {}},
        {"16 bits over nothing", 16, 0x14, "0x14_16_", 0, {"0x14_16_"}},
        {"32 bits on the word", 32, 8, "w", 0, {}},
        {"8 bits inside the word", 8, 0xA, "w", 2, {}},
        {"24 bits inside the word", 24, 9, "w", 1, {}},
        {"8 bits over nothing", 8, 0x14, "0x14_8_", 0, {"0x14_8_"}},
        {"24 bits over nothing", 24, 0x15, "0x15_24_", 0, {"0x15_24_"}},
        {"32 bits over the byte", 32, 0x20, "b", 0, {"0x21_24_"}},
        {"32 bits over the 24-bit variable", 32, 0x28, "0x28_8_", 0, {"0x28_8_"}},
        {"32 bits over the 16-bit variable", 32, 0x10, "0x10_32_", 0, {"0x10_32_"}},
        {"32 bits over nothing", 32, 0x18, "0x18_32_", 0, {"0x18_32_"}},
    };
    for (const Space& space : spaces) {
        // Members of a class carry the class in their symbol name, so w becomes _C_OV613E_w_ in
        // the channel space and stays w in the other two.
        const auto variable = [&](const std::string& name) {
            return space.kind == 0 ? "_C_OV613E_" + name + "_" : name;
        };
        // Channel variables use storage class 3 and name their class; global and engine-relative
        // ones both use class 2 and differ only by .engine.
        const auto def = [&](const char* name, int32_t address, int32_t type) {
            const std::string where = space.kind == 0   ? " .scl 3; .etpuclass C;"
                                      : space.kind == 2 ? " .scl 2; .engine;"
                                                        : " .scl 2;";
            return Def(variable(name), ".val " + std::to_string(address) + ";" + where + " .type " +
                                           std::to_string(type) + ";");
        };
        // The class record C comes first, ahead of the members that name it, and is present in the
        // other spaces too, where nothing refers to it.
        const std::string records = Def("C", ".scl 201; .type 0x80000006;") + def("w", 8, 5) +
                                    def("h", 0x10, 3) + def("b", 0x20, 2) + def("l", 0x29, 4);
        for (const Rule& r : rules) {
            SCOPED_TRACE(std::string(space.name) + ": " + r.name);
            NewProcess();
            LoadRecords(records);
            // Picks the lookup for the space. Both calls return the owning symbol and write the
            // access's distance from its start into offset; both may add aliases to the global
            // table as they go.
            const auto owner = [&](int32_t& offset) {
                ETpuLinker& l = process->linker;
                return space.kind == 0 ? ChanAccessOwner(l, "C", r.address, r.width, offset)
                                       : DataAccessOwner(l, space.kind == 2, r.address, r.width, offset);
            };
            // The names are cut after the prefix, so what remains, such as 0x8_16_, can be
            // compared with the same expected list in every space.
            const auto aliases = [&] {
                std::vector<std::string> made;
                for (const Symbol* s = process->linker.symbols.GetGlobalTable()->m_globals; s; s = s->m_next)
                    if (s->m_name && std::string(s->m_name).rfind(space.aliasPrefix, 0) == 0)
                        made.push_back(std::string(s->m_name).substr(std::strlen(space.aliasPrefix)));
                return made;
            };
            // Starts at -1, a value no rule expects, so a lookup that failed to set the offset
            // would show.
            int32_t offset = -1;
            const Symbol* found = owner(offset);
            ASSERT_NE(found, nullptr);
            // Aliases in the rule list begin with their address and so with the digit 0, which no
            // variable name does. That one character decides whether the prefix or the class
            // mangling is added.
            const std::string expected =
                r.owner[0] == '0' ? space.aliasPrefix + std::string(r.owner) : variable(r.owner);
            EXPECT_STREQ(found->m_name, expected.c_str());
            EXPECT_EQ(offset, r.offset);
            EXPECT_EQ(aliases(), r.aliases);
            // The same access again finds what the first made.
            int32_t again = -1;
            // Compares pointers and not names: a second symbol of the same name would fail, and
            // the unchanged alias list shows that a repeated access adds nothing.
            EXPECT_EQ(owner(again), found);
            EXPECT_EQ(again, r.offset);
            EXPECT_EQ(aliases(), r.aliases);
        }
    }
}

} // namespace

namespace {

// A channel variable read in the same instruction as a branch: format E holds only AID[2:0], the
// word addresses up to 0x1C, and the variable's address is the link's.
class Format_E_Program : public link_test::Link_Folder_Test {};

// Moves one 24-bit variable step by step past the reach of the short address field. It lies in the
// low three bytes of its word, at 4 * wordsBefore + 1, so seven words in front give 0x1D and word
// index 7, the last that three bits can hold; eight give 0x21 and index 8, which fails.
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
        // Assembly has to succeed even in the cases that fail later, as the range can only be
        // judged once the link has placed the variable.
        ASSERT_EQ(assembled.code, 0) << assembled.console;
        const link_test::Run_Result r = Link({"e.eao", "-out=e", "-elf-"});
        // The whole list is compared, so a passing case must be free of any message and a failing
        // one must give this error alone.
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

namespace {

// A channel function in eTPU C, with a global and an engine-relative variable, compiled by the built
// ZELT_cc for eTPU2 and linked by the built ZELT_link; each case first changes one thing in its object.
class Compiled_Object_Link : public link_test::Link_Folder_Test {
protected:
    void SetUp() override {
        Link_Folder_Test::SetUp();
        Write("u.c", "_eTPU_class K\n{\npublic:\n    int24 in;\n    int24 out;\n"
                     "    _eTPU_thread Go(_eTPU_matches_disabled);\n    _eTPU_entry_table Tab;\n};\n\n"
                     "int24 g;\n_ENGINE int24 e;\n\n_eTPU_thread K::Go(_eTPU_matches_disabled)\n{\n"
                     "    int24 t = in + g;\n    out = t + e;\n}\n\n"
                     "_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table K::Tab = {\n" +
                         Vectors() + "};\n");
        const link_test::Run_Result r =
            RunProgram(VREX_BIN_DIR "/ZELT_cc", {"u.c", "-target=eTPU2", "-verb=0", "-out=u.eao"});
        ASSERT_EQ(r.code, 0) << r.console;
        // Kept as text, so that a case can edit a copy without compiling again.
        object = Read("u.eao");
    }
    // All 32 entries start Go.
    static std::string Vectors() {
        std::string text;
        for (const char* c :
             {"1xxx00x", "1xxx01x", "1xxx10x", "1xxx11x", "2xxxxxx", "3xxxxxx", "4xxxxxx", "5xxxxxx",
              "6xxxxxx", "7xxxxxx", "0111x0x", "0111x1x", "000100x", "000101x", "000110x", "000111x",
              "001000x", "001001x", "001010x", "001011x", "001100x", "001101x", "001110x", "001111x",
              "010000x", "010001x", "010010x", "010011x", "0101x0x", "0101x1x", "0110x0x", "0110x1x"})
            text += std::string("    \"") + c + "\", Go,\n";
        return text;
    }
    // The object with every `from` replaced by `to`; a `from` that is not there fails the test.
    std::string Changed(const std::string& from, const std::string& to) const {
        // Works on a copy, so cases do not build on one another's changes. When nothing matches,
        // the test is marked as failed but the unchanged text is still returned.
        std::string text = object;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // The search goes on after the inserted text, so the loop ends even if `to` contains
        // `from`.
        for (; at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }
    link_test::Run_Result LinkObject(const std::string& text, std::vector<std::string> options = {}) {
        Write("v.eao", text);
        std::vector<std::string> args = {"v.eao", "-target=eTPU2", "-out=v"};
        args.insert(args.end(), options.begin(), options.end());
        // An earlier link may have left its output under the same name. Without the removal, the
        // later checks for v.elf could see that old file and not the result of this link; a file
        // that is not there is no error here.
        std::filesystem::remove(Path("v.elf"));
        return Link(args);
    }

    std::string object;
};

// Breaks the compiled object in one place per case and expects the link to stop without an output
// file. The first three cases exchange only the name inside a reference, which shows that the
// spaces are searched separately: g exists, yet not for an engine-relative access, and e exists,
// yet not for a global one.
TEST_F(Compiled_Object_Link, EachReferenceAndScopeThatCannotBeResolved) {
    const std::string block = ".tag __K_OV613E_Go__OV613E_SCOPEBLOCK_0_; ";
    struct Case {
        const char* name;
        std::string from, to;
        std::string text;
    };
    const Case cases[] = {
        {"an engine-relative access that names a global variable",
         "AID_6_0_Engine,OV6B2D_NAMELESS_CLASS,e,0;", "AID_6_0_Engine,OV6B2D_NAMELESS_CLASS,g,0;",
         "Unable to resolve engine-relative variable \"g\", File " + Path("u.c") + ", Line 16"},
        {"an engine-relative access that names nothing", "AID_6_0_Engine,OV6B2D_NAMELESS_CLASS,e,0;",
         "AID_6_0_Engine,OV6B2D_NAMELESS_CLASS,nothere,0;",
         "Unable to resolve engine-relative variable \"nothere\", File " + Path("u.c") + ", Line 16"},
        {"a global access that names an engine-relative variable", "AID_7_0_,OV6B2D_NAMELESS_CLASS,g,0;",
         "AID_7_0_,OV6B2D_NAMELESS_CLASS,e,0;",
         "Unable to resolve global variable \"e\", File " + Path("u.c") + ", Line 15"},
        {"a scope block without a name", block, "", "cannot find & resolve scope bounds\n"},
        {"a scope block without its end", ".def; .eb; .scl 100; " + block, ".def; .scl 100; " + block,
         "cannot find & resolve scope bounds\n"},
        {"a function without its end", ".def; .ef; .scl 101; .tag _K_OV613E_Go_;", ".def; .scl 101;",
         "cannot find & resolve function scope bounds for function '_K_OV613E_Go_'\n"},
    };
    // As compiled, the object links.
    const link_test::Run_Result plain = LinkObject(object);
    // Shows that the object is sound before it is altered, so a failure in the loop comes from the
    // change and not from the compiled source.
    ASSERT_EQ(plain.code, 0) << plain.console;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const link_test::Run_Result r = LinkObject(Changed(c.from, c.to));
        EXPECT_EQ(r.code, 1) << r.console;
        // The one error; the stack warning that a link stopped before placement also gives may follow.
        const std::vector<int32_t> ids = link_test::MessageIds(r.console);
        // Needed before front(), which is undefined on an empty vector.
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.front(), 13774) << r.console;
        // All six cases share the id 13774, so only the text that follows it tells which check has
        // fired.
        EXPECT_NE(r.console.find("LINK ERROR [13774] " + c.text), std::string::npos) << r.console;
        EXPECT_NE(r.console.find("Link FAILURE ( 1 Error,"), std::string::npos) << r.console;
        EXPECT_FALSE(Exists("v.elf"));
    }
}

TEST_F(Compiled_Object_Link, StrictMakesAnEntryTableNeverFilledFailTheLink) {
    // The declaration is added at the end of an otherwise complete object, and class D occurs
    // nowhere else in it, so the table K::Tab stays filled and only U is empty.
    const std::string text = object + ".defentry; .ettype standard; .etpuclass D; .ettable U; .endentry;\n";
    const char* warning = "LINK Warning [18790] Entry table D::U has been declared but not instantiated";
    const link_test::Run_Result lenient = LinkObject(text);
    EXPECT_EQ(lenient.code, 0) << lenient.console;
    // The full list is compared here: the lenient link gives this warning and no other, matching
    // the count of 1 in the success line.
    EXPECT_EQ(link_test::MessageIds(lenient.console), std::vector<int32_t>{18790}) << lenient.console;
    EXPECT_NE(lenient.console.find(warning), std::string::npos) << lenient.console;
    EXPECT_NE(lenient.console.find("Link Success ( 1 Warning ) : v --> v.elf"), std::string::npos)
        << lenient.console;
    EXPECT_TRUE(Exists("v.elf"));
    // Strict: the same warning counts as an error and stops the link before placement (the stack
    // warning that then follows counts too).
    const link_test::Run_Result strict = LinkObject(text, {"-strict"});
    EXPECT_EQ(strict.code, 1) << strict.console;
    const std::vector<int32_t> ids = link_test::MessageIds(strict.console);
    ASSERT_FALSE(ids.empty());
    // Only the first id is checked, as further messages may follow once the link has stopped.
    EXPECT_EQ(ids.front(), 18790) << strict.console;
    EXPECT_NE(strict.console.find(warning), std::string::npos) << strict.console;
    EXPECT_NE(strict.console.find("Link FAILURE ("), std::string::npos) << strict.console;
    EXPECT_NE(strict.console.find("No output files created due to link failure"), std::string::npos)
        << strict.console;
    EXPECT_FALSE(Exists("v.elf"));
}

} // namespace
