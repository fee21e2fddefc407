// Objects that the built ZELT_asm writes from the tests' sources, read by the built ZELT_link as a
// process and by the linker in process: the messages of reading, the source paths the symbol tables
// name, the chain, entry tables and records, and the error-handler library of each target.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "toolchain/link/Linker_Main.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

using link_test::Lines;
using link_test::MessageIds;
using link_test::Run_Result;

// Gives both suites their way from source to object to checks: Source yields class text, Asm turns
// a written file into an object with the built assembler, and Chain flattens the loaded atoms into
// strings that a test can compare in one go.
class Object_Program : public link_test::Link_Process_Test {
protected:
    // The class of the fixture under another name, so that two objects do not clash.
    static std::string Source(const std::string& name = "Tiny") {
        // The pattern has no word boundaries, so "Tiny" is replaced inside longer names too: with
        // "Small", a name such as TinyTable becomes SmallTable. A file that can't be opened gives
        // an empty string here, and the failure shows only in later steps.
        std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return std::regex_replace(text.str(), std::regex("Tiny"), name);
    }
    // Assembles the source, named as from the folder, with the program run in that folder.
    void Asm(const std::string& source, const std::string& folder,
             const std::vector<std::string>& extra) const {
        // The source and any path in extra are relative to folder, because the assembler runs
        // there: "-out=b.eao" with folder "lib/" is the object that the linker later reads as
        // lib/b.eao.
        std::vector<std::string> args = {source, "-syntax=orv", "-verb=0"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Run_Result r = RunProgram(VREX_BIN_DIR "/ZELT_asm", args, folder);
        // A failed ASSERT returns from this helper only. The calling test goes on, so its later
        // failures may just follow from this one.
        ASSERT_EQ(r.code, 0) << r.console;
    }
    static bool Has(const Run_Result& r, const std::string& text) {
        return r.console.find(text) != std::string::npos;
    }
    // Opcodes give "op" and their source line, labels give their name, and other atoms give the
    // atom type number, a space and the tag text. An empty tag leaves the trailing space, as in "3
    // ", which expected lists must keep.
    std::vector<std::string> Chain() const {
        std::vector<std::string> out;
        for (const Atom* a = process->optimizer.First(); a; a = a->next) {
            if (a->IsOpcode())
                out.push_back("op " + std::to_string(a->opcode->SourceLine()));
            else if (a->IsLabel())
                out.push_back("label " + a->labelName);
            else
                out.push_back(std::to_string(a->atomType) + " " + a->tagText);
        }
        return out;
    }
};

TEST_F(Object_Program, SymbolTablesNameTheRealSourcePaths) {
    Write("src/a.sta", Source());
    Write("lib/b.sta", Source("Small"));
    // One from the project folder, one in its own folder.
    Asm("src/a.sta", "", {"-out=src/a.eao"});
    // Run inside lib/, the assembler sees only "b.sta", yet the table must name lib/b.sta. The
    // folder therefore has to be joined to the name exactly once.
    Asm("b.sta", "lib/", {"-out=b.eao"});
    const Run_Result r = Link({"src/a.eao", "lib/b.eao", "-SymTable", "-out=prog"});
    ASSERT_EQ(r.code, 0) << r.console;
    const std::string tables = Read("prog_LinkSymTab.txt");
    EXPECT_NE(tables.find("Symbol Table filename = " + Path("src/a.sta") + "\n"), std::string::npos)
        << tables;
    EXPECT_NE(tables.find("Symbol Table filename = " + Path("lib/b.sta") + "\n"), std::string::npos)
        << tables;
    // A folder joined twice would give src/src or lib/lib.
    EXPECT_EQ(tables.find("src/src"), std::string::npos) << tables;
    EXPECT_EQ(tables.find("lib/lib"), std::string::npos) << tables;
}

TEST_F(Object_Program, TheLinkersMessagesOnReadingObjects) {
    Write("e1.sta", Source());
    Write("e2.sta", Source("Other"));
    Write("twin.sta", Source());
    Asm("e1.sta", "", {"-out=e1.eao"});
    Asm("e2.sta", "", {"-target=eTPU2", "-out=e2.eao"});
    Asm("twin.sta", "", {"-out=twin.eao"});
    std::vector<std::string> lines = Lines(Read("e1.eao"));
    // Guards the edit below, which needs index 11 to exist; otherwise bad.eao would be an
    // unchanged copy.
    ASSERT_GT(lines.size(), 14u);
    std::string bad;
    std::string newer;
    for (size_t i = 0; i < lines.size(); ++i) {
        bad += (i == 11 ? std::string(".val - 5;") : lines[i]) + "\n";
        newer += (lines[i] == ".version 2, 22, B;" ? std::string(".version 2, 23, A;") : lines[i]) + "\n";
    }
    // If no line matched the version text, newer would equal the original and the version case
    // would test nothing.
    ASSERT_NE(newer, Read("e1.eao"));
    Write("bad.eao", bad);
    Write("new.eao", newer);

    // Each case holds the linker's arguments, the message numbers in the order they are printed,
    // the exit code and a piece of the console text. A warning such as 45836 still leaves the exit
    // code at 0.
    const struct {
        std::vector<std::string> args;
        std::vector<int32_t> ids;
        int32_t code;
        std::string text;
    } cases[] = {
        {{"e1.eao"}, {}, 0, "Reading library file:     \"~\\Lib\\_global_error_handler.lib\""},
        {{"e2.eao", "-target=eTPU2"},
         {},
         0,
         "Reading library file:     \"~\\Lib\\_global_error_handler_etpu2.lib\""},
        {{"e1.eao", "-target=eTPU2"},
         {45836},
         0,
         "LINK Warning [45836]  line 6, file e1.eao: The object file 'e1.eao' is compiled for an older but "
         "compatible target processor"},
        {{"e2.eao"},
         {55922},
         1,
         "LINK FATAL [55922]  line 6, file e2.eao: Object file 'e2.eao' is built for eTPU2 but the linker is "
         "set to eTPU1.  (See the -target= option)"},
        {{"bad.eao", "-ErrorLib-"},
         {57608},
         1,
         "LINK ERROR [57608]  line 12, file bad.eao: Corrrupted object file or unsupported version, parse "
         "error"},
        {{"new.eao", "-ErrorLib-"},
         {43335},
         1,
         "This linker version is older than the assembler or compiler"},
        // The class of another file is a duplicate before its entries are.
        {{"e1.eao", "twin.eao", "-out=tw"},
         [] {
             // Both objects define class Tiny, so the run reports 33 messages: 30130 once, then
             // 41720 for the other 32. Changing the entries in the test source can change this
             // count.
             std::vector<int32_t> ids(33, 41720);
             ids[0] = 30130;
             return ids;
         }(),
         1,
         "LINK ERROR [41720] file \"" + Path("twin.sta") +
             "\" line 49: Duplicate Entry, also a duplicate class?"},
        {{"none.eao"}, {44063}, 1, "The object file \"none.eao\" does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Run_Result r = Link(c.args);
        // Whole lists are compared, so an extra, missing or reordered message fails the case, and
        // an empty list demands that no numbered message appears.
        EXPECT_EQ(MessageIds(r.console), c.ids) << r.console;
        EXPECT_EQ(r.code, c.code) << r.console;
        EXPECT_TRUE(Has(r, c.text)) << r.console;
    }
}

using Object_In_Process = Object_Program;

// Object_In_Process is an alias of the same fixture, so these tests share its helpers but are
// reported under a suite name of their own.
TEST_F(Object_In_Process, AnAssembledObjectGivesItsChainEntriesAndRecords) {
    Write("src/a.sta", Source());
    Asm("src/a.sta", "", {"-out=src/a.eao"});
    KeepRecords(true);
    ASSERT_EQ(LoadFile(Path("src/a.eao")), 0) << console;
    EXPECT_EQ(Chain(), (std::vector<std::string>{"4 a.sta", "7 _Tiny_OV613E_Go_", "label _Tiny_OV613E_Go_",
                                                 "op 10", "op 11", "3 ", "label _Tiny_OV613E_Stop_", "op 12",
                                                 "3 ", "8 _Tiny_OV613E_Go_"}));
    for (const Atom* a = process->optimizer.First(); a; a = a->next)
        if (a->IsOpcode()) {
            // The file atom's tag is the bare "a.sta", while the opcode must give the full path.
            // The opcode after the Stop label has Go as its scope too.
            EXPECT_EQ(a->opcode->SourceFile(), Path("src/a.sta"));
            EXPECT_EQ(a->scopeName, "_Tiny_OV613E_Go_");
        }
    const Entry_Table* table = nullptr;
    // Must stop the test on failure, as table would still be null when the loop reads it. Entries
    // 0 and 2 are to be Stop, 1 and 3 Go.
    ASSERT_EQ(process->linker.target.entryTables.FindEntryTable("Tiny", "TinyTable", table), 0);
    // The entries alternate between the two threads, as the object gives them.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(table->entries[i].thread, i % 2 ? "_Tiny_OV613E_Go_" : "_Tiny_OV613E_Stop_") << i;
    // Records without a name are skipped. One with a class name gets it after an "@", as in
    // "_Tiny_OV613E_count_@Tiny".
    std::vector<std::string> records;
    for (const Debug_Symbol_Record& r : process->records.mergedRecords)
        if (r.flags & RECORD_NAME)
            records.push_back(r.name + (r.flags & RECORD_CLASS_NAME ? "@" + r.className : ""));
    EXPECT_EQ(records, (std::vector<std::string>{"Tiny", "_Tiny_OV613E_count_@Tiny", "_Tiny_OV613E_Go_",
                                                 "_Tiny_OV613E_Stop_"}));
    EXPECT_EQ(std::string(process->linker.declaredClassNames.first_text()), "Tiny");
}

TEST_F(Object_In_Process, EachTargetsErrorHandlerLibraryLoads) {
    const struct {
        const char* library;
        int32_t variant;
    } cases[] = {
        {"_global_error_handler.lib", LINK_TARGET_ETPU1},
        {"_global_error_handler_etpu2.lib", LINK_TARGET_ETPU2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        // A new process keeps the first library's atoms out of the second chain. The variant is
        // set after it and before the load.
        NewProcess();
        process->linker.targetVariant = c.variant;
        console.clear();
        EXPECT_EQ(LoadFile(std::string(VREX_BIN_DIR "/Lib/") + c.library), 0) << console;
        EXPECT_EQ(console, "");
        std::vector<std::string> labels;
        for (const Atom* a = process->optimizer.First(); a; a = a->next)
            if (a->IsLabel())
                labels.push_back(a->labelName);
        EXPECT_EQ(labels, (std::vector<std::string>{"_Error_handler_entry", "_Error_handler_fill_weeds",
                                                    "_Error_handler_scm_off_weeds"}));
        // The entry is a thread that ends at once.
        const Atom* code = process->optimizer.First();
        // Skips labels and tags up to the first opcode; a chain without one ends at null, which
        // the ASSERT catches before the pointer is used.
        while (code && !code->IsOpcode())
            code = code->next;
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->opcode->SourceLine(), 7);
        EXPECT_NE(code->ReadText().find("seq   end;;"), std::string::npos) << code->ReadText();
        // The weeds raise a global exception before they end.
        const Atom* weed = code->next;
        while (weed && !weed->IsOpcode())
            weed = weed->next;
        ASSERT_NE(weed, nullptr);
        EXPECT_NE(weed->ReadText().find("GlobalException"), std::string::npos) << weed->ReadText();
    }
}

TEST_F(Object_In_Process, EachObjectIsATranslationUnitOfTheChain) {
    Write("u.eao",
          ".producer ZELT_cc;\n.optDisable 0x8469;\n.file \"u.c\";\n.line 2;\n.opstart 0x4FFFFFFF;\n");
    // This object has no code, so its part of the chain is just the opening and closing atoms,
    // types 1 and 2.
    Write("v.eao", ".producer ZELT_asm;\n");
    // The outputs go to the test's folder, never the working one.
    // The lone opcode does not end its thread, so the chain is loaded as it is, without analysis.
    const std::vector<std::string> args = {"ZELT_link", Path("u.eao"), Path("v.eao"),       "-ErrorLib-",
                                           "-opt-",     "-ana-",       "-out=" + Path("uv")};
    // The pointers refer to the strings in args, which must stay alive and unchanged until
    // LinkerMain returns.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    // The run configures the resource columns: on a copy, not on the process-wide table.
    Resource resources[kResourceTypeCount];
    std::copy(std::begin(g_resourceTable), std::end(g_resourceTable), resources);
    process->resources = resources;
    ASSERT_EQ(LinkerMain(static_cast<int32_t>(argv.size()), argv.data(), *process), 0) << console;
    EXPECT_EQ(Chain(), (std::vector<std::string>{"1 " + Path("u.eao"), "4 u.c", "op 2", "2 " + Path("u.eao"),
                                                 "1 " + Path("v.eao"), "2 " + Path("v.eao")}));
    // The first atom opens the unit of u.eao and carries that object's producer and optimizer
    // mask.
    const Atom* u = process->optimizer.First();
    EXPECT_EQ(u->producerId, 1);
    // The directive's number arrives as a mask with only bit 3 set, which is 8.
    EXPECT_EQ(u->optDisableMask, 1u << 3);
    // Last is the closing atom of v.eao, and with nothing between them the one before it is its
    // opening atom.
    const Atom* v = process->optimizer.Last()->prev;
    EXPECT_EQ(v->producerId, 2);
    // The mask of u.eao must not carry over to the next object, which has no such directive.
    EXPECT_EQ(v->optDisableMask, 0u);
}

} // namespace
