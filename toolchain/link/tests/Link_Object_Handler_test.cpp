// Object files read into the linker in process: the reader's rules as the linker reports them, each
// directive's atoms, pending values, records and requests, and the positions an object leaves.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

constexpr uint32_t kNop = 0x4FFFFFFF;

// The view need not end with a null, so its size is passed. The flush gets each message out at
// once, before a fatal error can end the child with text still in its buffer.
void WriteStdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Feeds short object texts to the linker in this process. What one Load leaves, such as atoms,
// records and entry tables, stays for the next Load of the same test; several tests build on that,
// and others clear what they compare.
class Object_Test : public link_test::Link_Process_Test {
protected:
    void SetUp() override {
        Link_Process_Test::SetUp();
        KeepRecords(false);
    }
    // Writes the text as an object file and reads it back through the linker's own file path,
    // since messages and source names depend on that path. A second Load under the same name
    // replaces the file. The tests expect 0 for a clean read and 1 when an error was counted.
    int32_t Load(const std::string& text, const std::string& name = "a.eao") {
        Write(name, text);
        return LoadFile(Path(name));
    }
    // The chain as "type:text" items, tags by their type number, opcodes as "op".
    std::vector<std::string> Chain() const {
        std::vector<std::string> out;
        for (const Atom* a = process->optimizer.First(); a; a = a->next)
            out.push_back(a->IsOpcode() ? "op" : std::to_string(a->atomType) + ":" + a->tagText);
        return out;
    }
    // The pointers lead to the atoms of the chain itself, in link order. They are not copies, so
    // they must not outlive the chain.
    std::vector<const Atom*> Opcodes() const {
        std::vector<const Atom*> out;
        for (const Atom* a = process->optimizer.First(); a; a = a->next)
            if (a->IsOpcode())
                out.push_back(a);
        return out;
    }
    Link_Object_Handler& Records() { return process->records; }
    ETpuLinker& Linker() { return process->linker; }
};

// Eight digits are printed whatever the value, so the text has 21 characters and fits the buffer
// with its final null.
std::string Op(uint32_t word = kNop) {
    char text[32];
    std::snprintf(text, sizeof text, ".opstart 0x%08X;\n", word);
    return text;
}

// Runs the statement in a child that prints the linker's console and expects the fatal text.
#define EXPECT_LINK_FATAL(statement, text)                                                                   \
    EXPECT_FATAL(                                                                                            \
        {                                                                                                    \
            Linker().SetConsole(WriteStdout);                                                                \
            (void)std::freopen("/dev/null", "r", stdin); /* a key is waited for */                           \
            statement;                                                                                       \
        },                                                                                                   \
        text)

// Each text is read as a whole object, and the test checks the line at which reading stops or,
// when nothing stops it, the last value stored.
TEST_F(Object_Test, TheReaderRulesAsTheLinkerReportsThem) {
    struct Case {
        const char* text;
        int32_t stopLine; // 0: the whole file reads
        int32_t value;    // of the record, when it reads
    };
    const Case cases[] = {
        {".VAL 5;", 0, 5},
        {".val -5;", 0, -5},
        {".val 0x10;", 0, 16},
        {".val 0b101;", 0, 5},
        {".val - 5;", 1, 0},
        {"// a comment only\n\n/* a block\n   over lines */\n.val 7;\n.val x;", 6, 0},
        {".val 1;\n.lineno 5;", 2, 0},
        {".val 1;\n.pragmawritex, (a);", 2, 0},
        {".val 1;\n.pragmawrite\n", 3, 0}, // seen at the end of the file
        {".val 3;\r\n.val 4;\r\n", 0, 4},
        {".val 3;\r.val 4;", 1, 0},
        {".val 3;\f", 1, 0},
        {".val 9; .init;", 1, 0},
        {".val 2;\n.val 4294967296;", 2, 0},
        {".etlabel a//b;\n.val 1;", 2, 0},
        {".etlabel a/*b*/; .val 6;", 0, 6},
        {".val 8; .etlabel src/a\\b/;", 0, 8},
        {".OPSTART 0x4FFFFFFF;\n.Val 9;", 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one linker. The console, the error count and the record are reset so
        // that a value or message seen below comes from this case's text.
        console.clear();
        Linker().errorCount = 0;
        Records().record = Debug_Symbol_Record();
        EXPECT_EQ(Load(c.text), c.stopLine ? 1 : 0);
        if (c.stopLine) {
            EXPECT_EQ(console, "   LINK ERROR [57608]  line " + std::to_string(c.stopLine) + ", file " +
                                   Path("a.eao") +
                                   ": Corrrupted object file or unsupported version, parse error\n");
        } else {
            EXPECT_EQ(console, "");
            EXPECT_EQ(Records().record.value, c.value);
        }
    }
}

TEST_F(Object_Test, IdentifiersHoldSlashesAndBackslashes) {
    const struct {
        const char* text;
        const char* label;
    } cases[] = {
        {".etlabel src/a\\b/;", "src/a\\b/"},
        {".etlabel /x;", "/x"},
        {".etlabel a/*c*/;", "a"},
        {".etlabel 0x;", "0x"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Load(c.text), 0) << c.text << console;
        // A null pointer means that no text is pending. It is asserted first because the next line
        // dereferences it.
        ASSERT_NE(Records().pending.GetPendingText(EAO_W_ETLABEL), nullptr) << c.text;
        EXPECT_EQ(*Records().pending.GetPendingText(EAO_W_ETLABEL), c.label);
    }
}

TEST_F(Object_Test, TheFirstErrorEndsTheFileAndInitTakesEachValue) {
    std::string text;
    for (int32_t line = 1; line <= 11; ++line)
        text += ".init " + std::to_string(line) + ", 2, 3;\n";
    text = ".def x;\n" + text.substr(text.find('\n') + 1) + ".init 1 2;\n.etlabel after;\n.init 4;\n";
    EXPECT_EQ(Load(text), 1);
    EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{57608});
    EXPECT_NE(console.find("line 12, file " + Path("a.eao") + ":"), std::string::npos) << console;
    // The label stands after the faulty line, so a null here shows that nothing more was read.
    EXPECT_EQ(Records().pending.GetPendingText(EAO_W_ETLABEL), nullptr);
    // Lines 2 to 11, three bytes each.
    EXPECT_EQ(Records().record.initBytes.size(), 30u);
    EXPECT_EQ(Records().record.initBytes[0], 2);
    EXPECT_EQ(Records().record.initBytes[1], 2);
    EXPECT_EQ(Records().record.initBytes[2], 3);
}

TEST_F(Object_Test, AMissingFileAndAHandlerErrorFailTheLoad) {
    File_Name missing;
    missing.set(Path("none.eao").c_str());
    // Called directly, because Load would first create the file.
    EXPECT_EQ(LoadObjectFiles(*process, missing), 1);
    EXPECT_EQ(console, "   LINK ERROR [44063] The object file \"" + Path("none.eao") + "\" does not exist\n");
    console.clear();
    // The version error is counted, and what follows it is still read.
    EXPECT_EQ(Load(".producer ZELT_asm;\n.version 2, 23, A;\n.etlabel later;\n"), 1);
    EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{43335});
    ASSERT_NE(Records().pending.GetPendingText(EAO_W_ETLABEL), nullptr);
    EXPECT_EQ(*Records().pending.GetPendingText(EAO_W_ETLABEL), "later");
    // An error in one file does not carry over: the next clean file loads with 0.
    EXPECT_EQ(Load(".etlabel fine;\n"), 0);
}

// The check works on the path text alone, so no linker is set up. What counts is the part after
// the last slash or backslash, compared with exact case; a folder of that name does not make its
// files the library.
TEST(Object_Loading, TheErrorHandlerLibraryIsKnownByItsExactName) {
    const struct {
        const char* path;
        bool library;
    } cases[] = {
        {"_global_error_handler.lib", true},
        {"/opt/bin/Lib/_global_error_handler_etpu2.lib", true},
        {"C:\\zelt\\Lib\\_global_error_handler.lib", true},
        {"_Global_Error_Handler.lib", false},
        {"_global_error_handler.LIB", false},
        {"_global_error_handler.eao", false},
        {"x_global_error_handler.lib", false},
        {"_global_error_handler.lib/a.eao", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsErrorHandlerLibrary(c.path), c.library) << c.path;
}

TEST_F(Object_Test, VersionsNewerThanTheLinkerAreErrors) {
    const struct {
        const char* version;
        bool error;
    } cases[] = {
        {"2, 22, A", false}, {"2, 22, B", false}, {"2, 22, b", false},
        {"2, 21, Z", false}, {"1, 99, Z", false}, {"2, 22, C", true},
        {"2, 22, c", true},  {"2, 23, A", true},  {"3, 0, A", true},
    };
    for (const auto& c : cases) {
        console.clear();
        EXPECT_EQ(Load(std::string(".producer ZELT_cc;\n.version ") + c.version + ";\n"), c.error ? 1 : 0)
            << c.version;
        EXPECT_EQ(link_test::MessageIds(console),
                  c.error ? std::vector<int32_t>{43335} : std::vector<int32_t>{})
            << c.version;
    }
}

// The linker starts out set to eTPU1, as the first message says. A fatal case runs in a child
// process, so it leaves this process's linker as it was and the loads after it go on normally.
TEST_F(Object_Test, TargetsAgainstTheLinkersTarget) {
    const std::string eTpu2 =
        "Object file '" + Path("a.eao") + "' is built for eTPU2 but the linker is set to eTPU1";
    const std::string incompatible =
        "The object file '" + Path("a.eao") + "' is compiled for an incompatible";
    EXPECT_LINK_FATAL(Load(".target ETPU2;\n"),
                      "LINK FATAL [55922]  line 1, file " + Path("a.eao") + ": " + eTpu2);
    EXPECT_LINK_FATAL(Load(".target etpu1;\n"), incompatible);
    EXPECT_LINK_FATAL(Load(".target Unknown;\n"), incompatible);
    // Target names are matched with exact case: "ETPU1" is accepted here, while "etpu1" was fatal
    // just above.
    EXPECT_EQ(Load(".target ETPU1;\n"), 0);
    EXPECT_EQ(console, "");

    Linker().targetVariant = LINK_TARGET_ETPU2;
    EXPECT_LINK_FATAL(Load(".target etpu1;\n"), incompatible);
    EXPECT_EQ(Load(".target ETPU2;\n"), 0);
    EXPECT_EQ(Load(".target ETPU1;\n"), 0);
    // The console was not cleared between the two loads, so this single warning also shows that
    // the ETPU2 object passed without one.
    EXPECT_EQ(console, "   LINK Warning [45836]  line 1, file " + Path("a.eao") + ": The object file '" +
                           Path("a.eao") + "' is compiled for an older but compatible target processor\n");
    // For this target an ETPU2 object is refused outright, unlike the older ETPU1 object that an
    // eTPU2 link takes with a warning.
    Linker().targetVariant = LINK_TARGET_ETPU_PLUS;
    EXPECT_LINK_FATAL(Load(".target ETPU2;\n"), incompatible);
}

TEST_F(Object_Test, EntriesWithTheirChoicesAndScopes) {
    // Known texts win over the word: "lo" and "disabled" give 1 and 2 although the word is 0xC000.
    // If either text is not taken, both results come from the word: with "high" and 0x8000 the
    // match becomes 2 in spite of "enabled", and with a match of "dont_care" and 0x4000 the
    // preload becomes 1 in spite of "hi".
    const struct {
        const char* preload;
        const char* match;
        int32_t valWord;
        int32_t preloadOut, matchOut;
    } cases[] = {
        {"hi", "enabled", 0, 2, 1},        {"lo", "disabled", 0xC000, 1, 2},
        {"dont_care", "enabled", 0, 3, 1}, {"high", "enabled", 0x8000, 2, 2},
        {"hi", "dont_care", 0x4000, 1, 1}, {"Hi", "Enabled", 0xC000, 2, 1},
    };
    // Every case fills its own slot of the same table, as an index may be used once.
    int32_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preload + std::string(" ") + c.match);
        const std::string text =
            ".val " + std::to_string(c.valWord) +
            ";\n.defentry;\n.ettype standard;\n.ettable NOTABLENAME;\n.etpuclass NOCLASSNAME;\n"
            ".etlabel _Cls_OV613E_Thr_;\n.etpin input;\n.etcfsr 3;\n.index " +
            std::to_string(index) + ";\n.etpreload " + c.preload + ";\n.etmatch " + c.match +
            ";\n.endentry;\n";
        ASSERT_EQ(Load(text), 0) << console;
        const Entry_Table* table = nullptr;
        // The object gives placeholder names for table and class. Both are replaced by the class
        // in the thread label, so "_Cls_OV613E_Thr_" files the entry under "Cls".
        ASSERT_EQ(Linker().target.entryTables.FindEntryTable("Cls", "Cls", table), 0);
        const Linked_Entry_Record& entry = table->entries[static_cast<size_t>(index)];
        EXPECT_EQ(entry.thread, "_Cls_OV613E_Thr_");
        EXPECT_EQ(entry.preload, c.preloadOut);
        EXPECT_EQ(entry.match, c.matchOut);
        // Closing an entry resets its pending values, so an entry that omits a directive cannot
        // take over the value of the one before.
        EXPECT_EQ(*Records().pending.GetPendingText(EAO_W_ETMATCH), "Invalid");
        EXPECT_EQ(Records().pending.GetPendingValue(EAO_W_ETCFSR), -1);
        ++index;
    }
    // The same entry again is refused.
    console.clear();
    // Index 0 was filled by the first case above. The message names the position from .file and
    // .line, which is the user's source and not the object.
    EXPECT_EQ(Load(".file \"t.sta\";\n.line 4;\n.defentry;\n.ettype standard;\n.ettable NOTABLENAME;\n"
                   ".etpuclass NOCLASSNAME;\n.etlabel _Cls_OV613E_Thr_;\n.index 0;\n.etpreload hi;\n"
                   ".etmatch enabled;\n.endentry;\n"),
              1);
    EXPECT_EQ(console, "   LINK ERROR [41720] file \"" + Path("t.sta") +
                           "\" line 4: Duplicate Entry, also a duplicate class?\n");
    // An index outside the table's 32 entries is an error of the object; reading goes on.
    for (const char* index : {"32", "-2", "0x7FFFFFFF"}) {
        console.clear();
        EXPECT_EQ(
            Load(std::string(".defentry;\n.ettype standard;\n.ettable NOTABLENAME;\n.etpuclass NOCLASSNAME;\n"
                             ".etlabel _Cls_OV613E_Thr_;\n.index ") +
                 index + ";\n.etpreload hi;\n.etmatch enabled;\n.endentry;\n.etlabel after;\n"),
            1)
            << index;
        EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{kLinkMsgBadEntryIndex}) << index;
        EXPECT_NE(console.find("line 9, file"), std::string::npos) << console;
        EXPECT_EQ(*Records().pending.GetPendingText(EAO_W_ETLABEL), "after");
    }
    // Without a label only the table is made.
    EXPECT_EQ(Load(".defentry;\n.ettype standard;\n.ettable Other;\n.etpuclass Other;\n.endentry;\n"), 0);
    const Entry_Table* other = nullptr;
    // The table exists after .endentry although no entry was put into it.
    EXPECT_EQ(Linker().target.entryTables.FindEntryTable("Other", "Other", other), 0);
}

TEST_F(Object_Test, NestedBlocksNameTheirOpcodes) {
    const std::string text = ".file \"n.sta\";\n.def f;\n.tag f;\n.bf;\n.endef;\n" + Op() +
                             ".def b1;\n.tag b1;\n.bb;\n.endef;\n.def b2;\n.tag b2;\n.bb;\n.endef;\n" + Op() +
                             ".def b2;\n.tag b2;\n.eb;\n.endef;\n" + Op() +
                             ".def b1;\n.tag b1;\n.eb;\n.endef;\n" + Op() +
                             ".def f;\n.tag f;\n.ef;\n.endef;\n";
    ASSERT_EQ(Load(text), 0) << console;
    // Each .bf or .bb opens a name and the matching .ef or .eb closes it, so none may be left at
    // the end of the object.
    EXPECT_EQ(Linker().openBlockNames.count(), 0);
    std::vector<std::string> scopes;
    for (const Atom* a : Opcodes())
        scopes.push_back(a->scopeName);
    // An opcode carries the innermost name open at its place. After the end of b2 that is b1
    // again, and after the end of b1 it is f.
    EXPECT_EQ(scopes, (std::vector<std::string>{"f", "b2", "b1", "f"}));
    // The numbers are 4 for a source file break, 7 and 8 for the start and end of a function, and
    // 10 and 11 for those of a block.
    EXPECT_EQ(Chain(), (std::vector<std::string>{"4:n.sta", "7:f", "op", "10:b1", "10:b2", "op", "11:b2",
                                                 "op", "11:b1", "op", "8:f"}));
}

TEST_F(Object_Test, SourceFileBreaksComeBeforeTheFirstCodeAndAtFunctionsOfAnotherFile) {
    ASSERT_EQ(Load(".file \"x.sta\";\n.line 3;\n" + Op() + ".def f;\n.tag f;\n.bf;\n.endef;\n" + Op() +
                   ".def g;\n.tag g;\n.bf;\n.endef;\n"),
              0);
    ASSERT_EQ(Load(".file \"y.sta\";\n.def h;\n.tag h;\n.bf;\n.endef;\n" + Op() + ".file \"z.sta\";\n" + Op(),
                   "b.eao"),
              0);
    // The function f gets a break of its own although the opcode before it already had one for the
    // same file. g follows in the same file and gets none, h brings y.sta, and the opcode under
    // z.sta gets none because no function starts there.
    EXPECT_EQ(Chain(), (std::vector<std::string>{"4:x.sta", "op", "4:x.sta", "7:f", "op", "7:g", "4:y.sta",
                                                 "7:h", "op", "op"}));
}

TEST_F(Object_Test, AnOpcodeHasOnlyItsOwnObjectsPosition) {
    ASSERT_EQ(Load(".file \"a.sta\";\n.line 7;\n" + Op()), 0);
    ASSERT_EQ(Load(Op() + ".line 5;\n" + Op(), "b.eao"), 0);
    const std::vector<const Atom*> ops = Opcodes();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0]->opcode->SourceFile(), Path("a.sta"));
    EXPECT_EQ(ops[0]->opcode->SourceLine(), 7);
    EXPECT_EQ(ops[1]->opcode->SourceFile(), "");
    EXPECT_EQ(ops[1]->opcode->SourceLine(), kLinkNoLine);
    EXPECT_EQ(ops[2]->opcode->SourceLine(), 5);
    EXPECT_TRUE(Linker().currentSourceFile.is_empty() || *Linker().currentSourceFile.path() == '\0');
    // The line is cleared when an object ends, although this one had set it to 5.
    EXPECT_EQ(Linker().currentObjectLine, kLinkNoLine);
}

TEST_F(Object_Test, SourceFilesResolveAgainstTheCompilationFolder) {
    const std::string folder = Path("");
    // A relative name is joined to .compdir, or to the object's own folder when there is none, and
    // .compdir also applies to a .file before it. A name that starts with a slash, a backslash or
    // a drive stays as it is. With a second operand of 1 the table keeps the name as written, and
    // with 0 no table is made; the pending text is resolved in both cases.
    const struct {
        const char* text;
        std::string table;   // the path of the object's first table; empty: none
        std::string pending; // the pending .file text
    } cases[] = {
        {".file \"src/a.sta\";\n.compdir \"/proj/\";\n", "/proj/src/a.sta", "/proj/src/a.sta"},
        {".compdir \"/proj\";\n.file \"b.sta\";\n", "/proj/b.sta", "/proj/b.sta"},
        {".compdir \"C:\\work\\\";\n.file \"src\\c.sta\";\n", "C:\\work\\src\\c.sta", "C:\\work\\src\\c.sta"},
        {".file \"/abs/d.sta\";\n.compdir \"/proj/\";\n", "/abs/d.sta", "/abs/d.sta"},
        {".file \"D:\\e.sta\";\n", "D:\\e.sta", "D:\\e.sta"},
        {".file \"\\f.sta\";\n", "\\f.sta", "\\f.sta"},
        {".file \"g.sta\";\n", folder + "g.sta", folder + "g.sta"},
        {".file \"h.sta\", 1;\n", "h.sta", folder + "h.sta"},
        {".file \"i.sta\", 0;\n", "", folder + "i.sta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Load(c.text), 0) << console;
        if (c.table.empty()) {
            // Earlier cases did make tables in this same linker, so the null shows that firstTable
            // belongs to the object just read.
            EXPECT_EQ(Records().firstTable, nullptr);
        } else {
            ASSERT_NE(Records().firstTable, nullptr);
            EXPECT_EQ(std::string(Records().firstTable->GetFileName()), c.table);
            // The table must be the very one that a lookup by its resolved path finds, not a
            // second one with the same name.
            EXPECT_EQ(Linker().symbols.FindTable(c.table.c_str()), Records().firstTable);
        }
        ASSERT_NE(Records().pending.GetPendingText(EAO_W_FILE), nullptr);
        EXPECT_EQ(*Records().pending.GetPendingText(EAO_W_FILE), c.pending);
    }
}

TEST_F(Object_Test, StrippedObjectsMarkTheirTables) {
    // The strip directive stands between the two files: it marks the table made before it as well
    // as the one made after it. The object loaded next is not affected.
    ASSERT_EQ(Load(".file \"a.sta\";\n.producer ZELT_asm;\n.version 2, 22, B;\n.StripDebugInfo;\n.file "
                   "\"b.sta\";\n"),
              0);
    ASSERT_EQ(Load(".file \"c.sta\";\n", "c.eao"), 0);
    const struct {
        const char* name;
        uint8_t contributing;
    } cases[] = {{"a.sta", 0}, {"b.sta", 0}, {"c.sta", 1}};
    for (const auto& c : cases) {
        const SymbolTable* table = Linker().symbols.FindTable(Path(c.name).c_str());
        ASSERT_NE(table, nullptr) << c.name;
        EXPECT_EQ(table->m_reservedFlag, c.contributing) << c.name;
    }
    // The producer text is put together from .producer and .version, so "2, 22, B" is shown as
    // "2.22 Build B".
    EXPECT_STREQ(Linker().symbols.FindTable(Path("a.sta").c_str())->m_producer.get(),
                 "ZELT_asm 2.22 Build B");
}

// One record with nearly every directive a definition can hold, followed by two almost empty ones
// that show nothing carries over.
TEST_F(Object_Test, EveryRecordFieldWithItsFlag) {
    ASSERT_EQ(
        Load(".def x;\n.val 1;\n.scl 2;\n.type 3;\n.size 4;\n.etpuclass C;\n.tag T;\n.alias A;\n"
             ".init 1, 2;\n.initsymref s, 4;\n.dim 2, 3;\n.volatile 1;\n.const 1;\n.canBeRegVar;\n"
             ".offset 8;\n.stackUsage 9;\n.scratchpadUsage 10;\n.scratchpad;\n.engine;\n"
             ".initSizeOffsetData 1, 2, 3;\n.initSizeOffsetRef 1, 2, n, 3;\n.initBitfieldData 1, 2, 3, 4;\n"
             ".align 2;\n.vis 1;\n.eos;\n.line 30;\n.endef;\n"),
        0)
        << console;
    ASSERT_EQ(Records().mergedRecords.size(), 1u);
    // This refers into mergedRecords, so it is used only up to the next Load, which adds records
    // there.
    const Debug_Symbol_Record& r = Records().mergedRecords[0];
    // Each directive sets the bit of its field. Bits 8 to 11 stay clear, as nothing in this object
    // sets them.
    EXPECT_EQ(r.flags, 0x7FFF0FFu | 0x1000u);
    EXPECT_EQ(r.name, "x");
    EXPECT_EQ(r.className, "C");
    EXPECT_EQ(r.tagName, "T");
    EXPECT_EQ(r.aliasName, "A");
    EXPECT_EQ(r.initRefName, "s");
    EXPECT_EQ(r.initRefOffset, 4);
    EXPECT_EQ(r.initBytes, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(r.dimensions, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ((std::vector<int32_t>{r.value, r.storageClass, r.type, r.size, r.offset, r.stackUsage,
                                    r.scratchpadUsage, r.align, r.visibility, r.line}),
              (std::vector<int32_t>{1, 2, 3, 4, 8, 9, 10, 2, 1, 30}));
    // The pieces are kept newest first, the reverse of the text. Data and reference pieces have
    // three numbers, so their fourth stays 0.
    const std::vector<Record_Init_Piece> pieces = {{PIECE_BIT_FIELD, {1, 2, 3, 4}, ""},
                                                   {PIECE_REFERENCE, {1, 2, 3, 0}, "n"},
                                                   {PIECE_DATA, {1, 2, 3, 0}, ""}};
    EXPECT_EQ(r.pieces, pieces);
    // .etpuclass does more than fill the record: the class name also goes to the linker's list of
    // declared classes.
    EXPECT_EQ(std::string(Linker().declaredClassNames.first_text()), "C");

    // A new record starts empty.
    ASSERT_EQ(Load(".def y;\n.endef;\n.def;\n.endef;\n"), 0);
    // Index 0 still holds x from the first object, so y is record 1 and the .def without a name is
    // record 2, which has no flag at all.
    EXPECT_EQ(Records().mergedRecords[1].flags, RECORD_NAME);
    EXPECT_TRUE(Records().mergedRecords[1].initBytes.empty());
    EXPECT_EQ(Records().mergedRecords[2].flags, 0u);
}

TEST_F(Object_Test, TheRecordRefusesMoreBytesOrDimensionsThanItHolds) {
    // The first .init fills the record exactly, one byte here and the rest in the loop, so the
    // single value of the next .init is the one too many. The dimensions are built in the same
    // way.
    std::string bytes = ".def big;\n.init 0";
    for (size_t i = 1; i < kRecordMaxInitBytes; ++i)
        bytes += ",1";
    bytes += ";\n.init 5;\n.dim 1";
    for (size_t i = 1; i < kRecordMaxDimensions; ++i)
        bytes += ",2";
    bytes += ";\n.dim 3;\n.endef;\n";
    // Both errors are reported, in the order of the text, so reading goes on after the first one
    // and the record is still completed.
    EXPECT_EQ(Load(bytes), 1);
    EXPECT_EQ(link_test::MessageIds(console),
              (std::vector<int32_t>{kLinkMsgTooManyInitBytes, kLinkMsgTooManyDimensions}));
    ASSERT_EQ(Records().mergedRecords.size(), 1u);
    EXPECT_EQ(Records().mergedRecords[0].initBytes.size(), kRecordMaxInitBytes);
    EXPECT_EQ(Records().mergedRecords[0].dimensions.size(), kRecordMaxDimensions);
    // The refused 3 is dropped and does not replace the last dimension.
    EXPECT_EQ(Records().mergedRecords[0].dimensions.back(), 2);
    // A name is kept whole however long.
    const std::string name(5000, 'n');
    ASSERT_EQ(Load(".def " + name + ";\n.endef;\n"), 0);
    EXPECT_EQ(Records().mergedRecords[1].name, name);
}

// Reads what follows from plain records: atoms for labels, declared threads for names of the
// thread form with the right type, and the start of a function.
TEST_F(Object_Test, LabelsThreadsAndFunctionStartsFromRecords) {
    ASSERT_EQ(
        Load(".file \"l.sta\";\n.line 2;\n.def L;\n.scl 6;\n.endef;\n.def M;\n.scl 200;\n.endef;\n"
             ".def _C_OV613E_T_;\n.scl 5;\n.type -14;\n.endef;\n.def _C_OV613E_V_;\n.endef;\n"
             ".def _C_OV613E_U_;\n.scl 5;\n.type -13;\n.endef;\n.def N;\n.scl 6;\n.endef;\n.def O;\n.endef;\n"
             ".sameChanFrameBase;\n.def f;\n.scl 2;\n.tag f;\n.bf;\n.endef;\n"),
        0)
        << console;
    std::vector<std::string> labels;
    for (const Atom* a = process->optimizer.First(); a; a = a->next)
        if (a->IsLabel())
            labels.push_back(a->labelName + ":" + std::to_string(a->labelType));
    // A record without a storage class of its own makes no label.
    EXPECT_EQ(labels, (std::vector<std::string>{"L:6", "M:200", "N:6"}));
    // .sameChanFrameBase applies to the next function start. The flag moves to that atom and is
    // cleared in the reader, so a later function does not take it over.
    EXPECT_TRUE(process->optimizer.Last()->IsTagOf(AT_FUNCTION_START));
    EXPECT_EQ(process->optimizer.Last()->sameChanFrameBase, 1);
    EXPECT_FALSE(Records().sameChanFrameBase);
    // T is declared as a thread (it is then unreferenced); U is not.
    Linker().SetConsole([this](std::string_view text) { console.append(text); });
    console.clear();
    // The declared threads have no direct view here, so the check for unreferenced ones is run.
    // None is used in an entry, so each declared thread is reported by name.
    Linker().target.entryTables.CheckUnreferencedThreads();
    EXPECT_NE(console.find("Thread T has been declared in class C"), std::string::npos) << console;
    EXPECT_EQ(console.find("Thread U"), std::string::npos) << console;
    EXPECT_EQ(console.find("Thread V"), std::string::npos) << console;
}

// The first letter picks the file, from 0 for A to 25 for Z in either case. Text after the letter
// is accepted up to the comma, a second comma is not. The message is what stands between the
// parentheses, blanks included, and may be empty.
TEST_F(Object_Test, PragmaWriteForms) {
    const struct {
        const char* text;
        int32_t file; // -1: refused
        const char* message;
    } cases[] = {
        {"A, (hello);", 0, "hello"}, {"b,   ( x, y ) ;  ", 1, " x, y "},
        {"zed text, (m);", 25, "m"}, {"z, text, (m);", -1, ""},
        {"c, ();", 2, ""},           {"A (hello);", -1, ""},
        {"1, (x);", -1, ""},         {"c, x;", -1, ""},
        {"c, (x)", -1, ""},          {"c, (x;", -1, ""},
        {"c, );", -1, ""},           {"", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        console.clear();
        Linker().pragmaWrites.clear();
        ASSERT_EQ(Load(std::string(".file \"p.sta\";\n.line 9;\n.pragmawrite ") + c.text + "\n"), 0);
        if (c.file < 0) {
            EXPECT_EQ(console, "   LINK Warning [95350] file \"" + Path("p.sta") +
                                   "\" line 9: invalid #pragma write message encountered\n");
            EXPECT_TRUE(Linker().pragmaWrites.empty());
        } else {
            EXPECT_EQ(console, "");
            ASSERT_EQ(Linker().pragmaWrites.size(), 1u);
            EXPECT_EQ(Linker().pragmaWrites[0].file, c.file);
            EXPECT_EQ(Linker().pragmaWrites[0].message, c.message);
            // The source is the file name without its extension: "p.sta" gives "p".
            EXPECT_EQ(Linker().pragmaWrites[0].source, "p"); // the default file is p_CPU.<letter>
            EXPECT_EQ(Linker().pragmaWrites[0].line, 9);
        }
    }
}

TEST_F(Object_Test, OpcodeLabelsNeedAnOpcode) {
    const struct {
        const char* before;
        bool fails;
    } cases[] = {
        {"", true},
        {".def L;\n.scl 6;\n.endef;\n", true},
        {".breakable;\n", true},
        {".opstart 0x4FFFFFFF;\n", true}, // a nop has no such field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        console.clear();
        // Every case needs an empty chain. An opcode left by an earlier case would change what the
        // label directive finds as the last atom.
        NewProcess();
        EXPECT_EQ(Load(std::string(c.before) + ".oplabel NOSUCH, _GLOBAL, L, 0;\n"), c.fails ? 1 : 0);
        EXPECT_EQ(link_test::MessageIds(console),
                  c.fails ? std::vector<int32_t>{43050} : std::vector<int32_t>{});
    }
    // At an object's start the last atom is the unit's tag.
    NewProcess();
    // Load does not add the unit's tag itself, so the test puts it at the head of the chain before
    // the object is read.
    process->optimizer.AddTagAtomLinkTime(Path("a.eao").c_str(), AT_NEW_UNIT);
    console.clear();
    EXPECT_EQ(Load(".oplabel BAF_13_0_, _GLOBAL, L, 0;\n"), 1);
    EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{43050});
    // A forced format without an opcode ends the link, while a label without one is an error that
    // is counted. An unknown format name is fatal even after an opcode.
    EXPECT_LINK_FATAL(Load(".opforceformat FormatD1;\n"), "Unable to force a format");
    EXPECT_LINK_FATAL(Load(".breakable;\n.opforceformat FormatD1;\n"), "Unable to force a format");
    EXPECT_LINK_FATAL(Load(Op() + ".opforceformat NoSuchFormat;\n"), "Unable to force a format");
    // After an opcode both work.
    ASSERT_EQ(Load(".opforceopcode 0xE010001C;\n.opforceformat FormatD1;\n.opstart 0xF7D00007;\n"
                   ".oplabel BAF_13_0_, _GLOBAL, L, 0;\n"),
              0)
        << console;
    // .opforceopcode makes an opcode atom just as .opstart does, so there are two.
    const std::vector<const Atom*> ops = Opcodes();
    ASSERT_EQ(ops.size(), 2u);
    const char* message = nullptr;
    // The format sticks to the opcode before the directive; the second check shows that the next
    // opcode does not inherit it.
    EXPECT_TRUE(ops[0]->opcode->IsFieldSet(EIF_FORMAT_FORCED, message));
    EXPECT_FALSE(ops[1]->opcode->IsFieldSet(EIF_FORMAT_FORCED, message));
    const char* scope = nullptr;
    const char* name = nullptr;
    // The result comes back through the two pointers. The label was attached to the second opcode,
    // the last atom when .oplabel was read.
    ASSERT_EQ(etpu_fit::GetBranchLabel(*ops[1]->opcode, scope, name), 0);
    EXPECT_STREQ(name, "L");
}

// A region leaves an atom at its start and one at its end, except for the atomic kind, which is
// instead checked by the group name on the opcodes inside it.
TEST_F(Object_Test, RegionsAndTheAtomicGroup) {
    // Kinds that save or store are marked 1, those that restore or load 2, and the rest 0. Names
    // are compared with exact case, so "coherentram" is an unknown kind.
    const struct {
        const char* kind;
        int32_t type;
        int32_t saveOrRestore;
    } cases[] = {
        {"saveReturnAddress", AT_SAVE_RESTORE_REGION, 1},
        {"restoreReturnAddress", AT_SAVE_RESTORE_REGION, 2},
        {"storeLocalVar", AT_SAVE_RESTORE_REGION, 1},
        {"loadLocalVar", AT_SAVE_RESTORE_REGION, 2},
        {"saveNonVolRegister", AT_SAVE_RESTORE_REGION, 1},
        {"restoreNonVolRegister", AT_SAVE_RESTORE_REGION, 2},
        {"saveStackFrame", AT_SAVE_RESTORE_REGION, 1},
        {"restoreStackFrame", AT_SAVE_RESTORE_REGION, 2},
        {"saveStateBase", AT_SAVE_RESTORE_REGION, 1},
        {"restoreStateBase", AT_SAVE_RESTORE_REGION, 2},
        {"coherentRam", AT_COHERENT_START, 0},
        {"volatile", AT_VOLATILE_START, 0},
        {"SomethingElse", AT_UNKNOWN_REGION_START, 0},
        {"coherentram", AT_UNKNOWN_REGION_START, 0},
    };
    ASSERT_EQ(Load(Op()), 0); // the first opcode of the link comes after a source file break
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(Load(std::string(".file \"r.sta\";\n.line 3;\n.region ") + c.kind + ", R;\n" + Op()), 0)
            << console;
        // The text ends with an opcode, so the region's atom is the one before the last.
        const Atom* open = process->optimizer.Last()->prev;
        EXPECT_EQ(open->atomType, c.type);
        EXPECT_EQ(open->tagText, "R");
        EXPECT_EQ(open->regionSaveOrRestore, c.saveOrRestore);
        if (c.type != AT_SAVE_RESTORE_REGION) {
            EXPECT_EQ(open->srcLine, 3);
        }
        ASSERT_EQ(Load(".endregion R;\n"), 0);
        // A save or restore region uses one type at both ends. The other kinds rely on the end
        // type being the start type plus one, so those values have to stay next to each other.
        EXPECT_EQ(process->optimizer.Last()->atomType,
                  c.type == AT_SAVE_RESTORE_REGION ? c.type : c.type + 1);
    }
    // Counted from the end, n - 4 is the opcode before the group, n - 3 and n - 2 are in it and n
    // - 1 comes after it.
    ASSERT_EQ(Load(Op() + ".region atomic, G;\n" + Op() + Op() + ".endregion G;\n" + Op()), 0);
    const std::vector<const Atom*> ops = Opcodes();
    const size_t n = ops.size();
    EXPECT_EQ(ops[n - 4]->atomicGroupName, "");
    EXPECT_EQ(ops[n - 2]->atomicGroupName, "G");
    EXPECT_EQ(ops[n - 1]->atomicGroupName, "");
    EXPECT_EQ(process->optimizer.reader.atomicRegionName, "");
    // A second atomic region may not open before the first is closed, as the reader holds a single
    // name for the open one.
    EXPECT_LINK_FATAL(Load(".region atomic, A;\n.region atomic, B;\n"),
                      "Overlapped atomic regions not supported");
}

// One object with many small directives: some leave atoms in the chain, the others become requests
// and lists in the linker.
TEST_F(Object_Test, TagsDispatchTablesAndRequests) {
    ASSERT_EQ(Load(".file \"dir/q.sta\";\n.line 11;\n.optVerifyBegin;\n.optVerifyEnd 4, 3;\n.optDisStart;\n"
                   ".optDisEnd;\n.inlineAsmStart;\n.inlineAsmEnd;\n.optBoundary;\n.breakable;\n"
                   ".dtstart Tbl, Lbl, 2;\n.dtdst A, 0;\n.dtdst B, 1;\n.dtendlabels;\n.dtendjumps;\n"
                   ".loopIterationsWCTL 6;\n"
                   ".forceWCTL F, 20, 2;\n.verifyWCTL C, T, 30, 3;\n.excludeWCTL X;\n"
                   ".verifyCodeSize _C_OV613E_f_, 36;\n.verifyMemSize C, 12;\n"
                   ".pragmaautodeftext \"a\\tb \\\"q\\\"\";\n.pragmaautodefmacro \"N\", \"1\\n\";\n"
                   ".userThreadLabel C, T;\n"),
              0)
        << console;
    // The five directives of the dispatch table leave just two atoms, its start and its end.
    std::vector<int32_t> types;
    for (const Atom* a = process->optimizer.First(); a; a = a->next)
        types.push_back(a->atomType);
    EXPECT_EQ(types,
              (std::vector<int32_t>{AT_VERIFY_BEGIN, AT_VERIFY_END, AT_OPT_DISABLE_BEGIN, AT_OPT_DISABLE_END,
                                    AT_INLINE_ASM_BEGIN, AT_INLINE_ASM_END, AT_OPT_BOUNDARY, AT_BREAKABLE,
                                    AT_DISPATCH_START, AT_DISPATCH_END, AT_LOOP_ITERATIONS}));
    // The second atom comes from .optVerifyEnd, whose first operand, 4, is the count kept in
    // verifyCountPre.
    const Atom* verifyEnd = process->optimizer.First()->next;
    EXPECT_EQ(verifyEnd->srcFile, "q.sta");
    EXPECT_EQ(verifyEnd->srcLine, 11);
    EXPECT_EQ(verifyEnd->verifyCountPre, 4);
    // The last atom is the loop count and the one before it the table's end, so two steps back is
    // the table's start, which collects the destinations.
    const Atom* dispatch = process->optimizer.Last()->prev->prev;
    EXPECT_EQ(dispatch->dispatchTableName, "Tbl");
    EXPECT_EQ(dispatch->dispatchName, "Lbl");
    EXPECT_EQ(*dispatch->dispatchLabels, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(process->optimizer.Last()->loopIterations, 6);

    const ETpuLinker& l = Linker();
    ASSERT_EQ(l.wctlRequests.size(), 3u);
    // Requests keep the full path of the source, while the atom above holds just the file name.
    const std::string file = Path("dir/q.sta");
    // Puts a request into one line of text: kind, position, both names and both numbers. Kind 0 is
    // a forced, 1 a verified and 2 an excluded request.
    const auto request = [](const Link_Wctl_Request& r) {
        return std::to_string(r.kind) + " " + r.file + ":" + std::to_string(r.line) + " " + r.name + "/" +
               r.name2 + " " + std::to_string(r.first) + " " + std::to_string(r.second);
    };
    EXPECT_EQ(request(l.wctlRequests[0]), "0 " + file + ":11 F/ 20 2");
    EXPECT_EQ(request(l.wctlRequests[1]), "1 " + file + ":11 C/T 30 3");
    EXPECT_EQ(request(l.wctlRequests[2]), "2 " + file + ":11 X/ 0 0");
    ASSERT_EQ(l.sizeRequests.size(), 2u);
    // Newest first.
    EXPECT_FALSE(l.sizeRequests[0].code);
    // The memory request was read last and stands first. The worst-case requests above are in
    // reading order instead.
    EXPECT_EQ(l.sizeRequests[0].name, "C");
    EXPECT_EQ(l.sizeRequests[1].name, "_C_OV613E_f_");
    EXPECT_EQ(l.sizeRequests[1].first, 36);
    // Escapes inside the quoted text are resolved on reading: a backslash with t becomes a tab,
    // and an escaped quote a plain one.
    EXPECT_EQ(l.autoDefineTexts, std::vector<std::string>{"a\tb \"q\""});
    ASSERT_EQ(l.autoDefineMacros.size(), 1u);
    EXPECT_EQ(l.autoDefineMacros[0].second, "1\n");
    EXPECT_EQ(l.userThreadLabels, (std::vector<std::pair<std::string, std::string>>{{"C", "T"}}));
}

TEST_F(Object_Test, ProducersAndOptimisationSwitches) {
    File_Name unit;
    unit.set(Path("a.eao").c_str());
    // The producer and the disabled optimisations are stored on the unit's tag, so it has to be in
    // the chain before the object is read.
    process->optimizer.AddTagAtomLinkTime(unit.path(), AT_NEW_UNIT);
    // The codes of "Stranded" and "RAR Chunk".
    ASSERT_EQ(Load(".producer zelt_ASM;\n.optDisable 0x8469;\n.optDisable 0x2858;\n"), 0);
    // Each .optDisable adds its bit to the mask, so the second does not undo the first.
    EXPECT_EQ(process->optimizer.First()->optDisableMask, (1u << 3) | (1u << 4));
    // The producer's name is matched without regard to case: "zelt_ASM" gives the assembler's
    // number, 2.
    EXPECT_EQ(process->optimizer.First()->producerId, 2);
    ASSERT_EQ(Load(".producer ZELT_cc;\n"), 0);
    // A later .producer replaces the number on the same unit tag.
    EXPECT_EQ(process->optimizer.First()->producerId, 1);
    EXPECT_LINK_FATAL(Load(".producer other;\n"), "Invalid ZELT Producer ID");
    EXPECT_LINK_FATAL(Load(".optDisable 3;\n"), "Un-recognized opt id, corrupted file?");
}

TEST_F(Object_Test, TheStackAreaCheckFindsUninitialisedStackBases) {
    // With nothing loaded there is no class that could use the stack, so nothing is found.
    EXPECT_FALSE(CheckStackArea(Linker(), true));
    ASSERT_EQ(
        Load(".defentry;\n.ettype standard;\n.ettable S;\n.etpuclass S;\n.etlabel _S_OV613E_T_;\n.etcfsr 5;\n"
             ".index 0;\n.etpreload hi;\n.etmatch enabled;\n.endentry;\n"),
        0)
        << console;
    // The stack base is put straight into the global table, as no debug records are needed for
    // this check. It belongs to class S, whose entry was loaded above.
    SymbolTable* table = Linker().symbols.GetGlobalTable();
    auto* base = new Symbol("S__STACKBASE", 0);
    // The owner name needs its own array with the final null, as m_ownerName takes it over.
    base->m_ownerName.reset(new char[2]{'S', '\0'});
    ASSERT_TRUE(table->AddSymbol(base));
    console.clear();
    // The second argument decides whether the finding is reported. The result is true either way.
    EXPECT_TRUE(CheckStackArea(Linker(), false));
    EXPECT_EQ(console, "");
    EXPECT_TRUE(CheckStackArea(Linker(), true));
    EXPECT_EQ(link_test::MessageIds(console), std::vector<int32_t>{44522});
    EXPECT_NE(console.find("'S' uses the stack"), std::string::npos);
    EXPECT_NE(console.find("variable 'S__STACKBASE' properly"), std::string::npos);
    // One initialiser is enough for the stack base to count as set, and the same check then finds
    // nothing.
    base->m_initializerCount = 1;
    EXPECT_FALSE(CheckStackArea(Linker(), true));
}

} // namespace
