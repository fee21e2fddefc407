// The reader of AUSY DFI microcode: word lines, the companion's line map, labels, macro symbols through
// the real preprocessor, line fix-ups and state machines.

#include "engine/debuginfo/AusyDfiFileParser.h"

#include "common/Target_Type.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "engine/debuginfo/tests/Text_Reader_Fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using fake_load::Fake_Load_Target;
using Flags = Fake_Load_Target::Word_Flags;

// Writes small programs with their companion and side files into the test's folder, runs the AUSY
// reader on them and checks what arrives in the fake target: blocks, word flags, line tables,
// symbols and state ranges. Word and Map build the lines of the two main inputs, and Load writes
// both and then probes and loads. Companion words count from 1 while addresses are in bytes from
// 0, so word N is expected at (N - 1) * 2. Side files take the name of a source file with another
// extension.
constexpr const char kFileType[] = "AUSY DFI Assembler";

// The highest bit comes first, as the reader stores it: Word(0xABCD) is "1010101111001101" and
// loads as the bytes AB CD. The counter must be signed, as the loop ends when it falls below zero.
std::string Word(uint16_t word) {
    std::string text;
    for (int32_t bit = 15; bit >= 0; --bit)
        text += (word >> bit) & 1 ? '1' : '0';
    return text + "\n";
}

// A companion line: word number N (from 1), source line and source path.
std::string Map(int32_t word, int32_t line, const std::string& path) {
    char text[64];
    // One blank, four places for the word and two blanks put the star in the eighth character,
    // where the reader starts to look for it. A word number of five digits would push it further
    // right. The path is appended outside the buffer, so its length does not matter here.
    std::snprintf(text, sizeof text, " %4d  *%4d ", word, line);
    return text + path + "\n";
}

// Gives each test its own target and its own TMPDIR. The variable belongs to the whole process, so
// the destructor puts it back; that also happens when a failed ASSERT leaves the test early.
class AusyReader : public text_reader::Reader_Test {
protected:
    AusyReader() : Reader_Test("ausy_reader") {
        std::filesystem::create_directories(folder + "/tmp");
        Fresh();
        // The preprocessor's folder goes under the test's own, where what it leaves is seen.
        const char* tmp = std::getenv("TMPDIR");
        savedTmp = tmp ? tmp : "";
        // Kept apart from the saved text, because an unset variable and an empty one both leave
        // that text empty, and an unset one has to be unset again.
        hadTmp = tmp != nullptr;
        setenv("TMPDIR", (folder + "/tmp").c_str(), 1);
    }
    ~AusyReader() override {
        if (hadTmp)
            setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    std::string Path(const std::string& name) const { return folder + "/" + name; }
    // The first number is the probe's result, the second the load's.
    std::pair<int32_t, int32_t> Run(const std::string& path, std::string* shown = nullptr) {
        return ProbeAndLoad<AusyDfiFileParser>(path, *target, 2, shown);
    }
    // The program with its companion, loaded; the load's result.
    int32_t Load(const std::string& words, const std::string& companion, std::string* shown = nullptr) {
        // The companion has to be there before the program is read. The reader finds it by the
        // shared stem: for prog.dfi it opens prog.asm.
        Write("prog.asm", companion);
        return Run(Write("prog.dfi", words), shown).second;
    }
    Symbol* Global(const char* name) { return target->symbols.GetGlobalTable()->FindGlobal(name); }

    std::string savedTmp;
    bool hadTmp = false;
    // Replaces the whole record, so that nothing loaded for one row of a test is still there for
    // the next. Pointers taken from the earlier record must not be used after this.
    void Fresh() {
        target = std::make_unique<Fake_Load_Target>();
        target->type = target_type::SIM33816;
    }

    std::unique_ptr<Fake_Load_Target> target;
};

TEST_F(AusyReader, WordLinesAreSixteenDigitsAfterBlanksGo) {
    struct Row {
        std::string text;
        int32_t probe;
        std::vector<uint8_t> bytes; // loaded, when the probe took the file
    };
    // Only the count of characters left on a line is checked, and only a '1' sets a bit:
    // "2x00000000000001" has sixteen characters and loads as 00 01. A newline at the end of the
    // last word opens no further line, but a second one makes an empty line, and that refuses the
    // file.
    const Row rows[] = {
        {"1000000000000001\n", 0, {0x80, 0x01}},
        {"1000000000000001", 0, {0x80, 0x01}},
        {" 1000 0000\t0000 0001 \r\n0000000011111111\r\n", 0, {0x80, 0x01, 0x00, 0xFF}},
        {"2x00000000000001\n", 0, {0x00, 0x01}},
        {"100000000000000\n", 1, {}},
        {"10000000000000011\n", 1, {}},
        {"1000000000000001\n\n", 1, {}},
        {"1000000000000001\n100000000000000\n", 1, {}},
        {"", 1, {}},
        {"   \n", 1, {}},
        {std::string(100000, '1') + "\n", 1, {}},
    };
    for (const Row& row : rows) {
        Fresh();
        std::string shown;
        const auto [probe, load] = Run(Write("w.dfi", row.text), &shown);
        EXPECT_EQ(probe, row.probe) << row.text;
        if (probe != 0) {
            EXPECT_TRUE(target->wordFlags.empty()) << "a probe flags nothing";
            // The file is loaded in spite of the refused probe: the load has to find the bad line
            // itself, and leave nothing but the file type.
            AusyDfiFileParser reader(*target);
            int32_t rows = 0;
            // The load's console output is captured and dropped, which keeps the row of 100000
            // digits out of the test log. The capture has to end before another one starts.
            testing::internal::CaptureStdout();
            EXPECT_EQ(reader.ParseFile(Path("w.dfi").c_str(), Top_File_Parser::LOAD, rows), 1) << row.text;
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(target->blocks.empty());
            EXPECT_TRUE(target->wordFlags.empty());
            EXPECT_EQ(target->fileType, kFileType);
            continue;
        }
        EXPECT_EQ(load, 0) << row.text;
        ASSERT_EQ(target->blocks.size(), 1u) << row.text;
        EXPECT_EQ(target->blocks[0].bytes, row.bytes) << row.text;
        EXPECT_EQ(target->blocks[0].address, 0u);
        EXPECT_EQ(target->blocks[0].space, LOAD_SPACE_PROGRAM);
        EXPECT_EQ(target->blocks[0].kind, LOAD_KIND_OPCODES);
        std::vector<Flags> flags;
        // One flag for each word, at its even byte address: four bytes give flags at 0 and 2.
        for (uint32_t a = 0; a < row.bytes.size(); a += 2)
            flags.push_back({a, true, false, false});
        EXPECT_EQ(target->wordFlags, flags) << row.text;
        EXPECT_EQ(target->fileType, kFileType);
    }
}

TEST_F(AusyReader, ABadLineFailsTheLoadWithoutFlagsOrCompanionButWithTheFileType) {
    // The source with its label, the state machine file and the companion are all valid. With the
    // third word line bad, none of them may leave a table or a machine in the target, which shows
    // that the words are checked before the companion is used.
    const std::string source = Write("main.s", "start: nop\n");
    Write("main.SmDebug", "machine\nstart,1\n");
    Write("prog.asm", Map(1, 1, source));
    const std::string exe = Write("prog.dfi", Word(1) + Word(2) + "12\n" + Word(3));
    AusyDfiFileParser reader(*target);
    int32_t rows = 0;
    EXPECT_EQ(reader.ParseFile(exe.c_str(), Top_File_Parser::PROBE, rows), 1);
    EXPECT_EQ(reader.ParseFile(exe.c_str(), Top_File_Parser::LOAD, rows), 1);
    EXPECT_TRUE(target->blocks.empty());
    EXPECT_TRUE(target->wordFlags.empty());
    EXPECT_EQ(target->symbols.CountTables(), 0);
    EXPECT_EQ(target->symbols.FirstStateMachineTable(), nullptr);
    EXPECT_EQ(target->fileType, kFileType);
    // A file that does not exist fails the probe and the load alike.
    EXPECT_EQ(reader.ParseFile(Path("none.dfi").c_str(), Top_File_Parser::PROBE, rows), 1);
    EXPECT_EQ(reader.ParseFile(Path("none.dfi").c_str(), Top_File_Parser::LOAD, rows), 1);
}

TEST_F(AusyReader, AnImageOfMoreThanATousandWordsGrows) {
    std::string words;
    // The largest value is 1499 * 7 = 10493, or 0x28FD, so the cast loses nothing and the last
    // word has two different bytes, 28 and FD, at 2998 and 2999.
    for (int32_t n = 0; n < 1500; ++n)
        words += Word(static_cast<uint16_t>(n * 7));
    ASSERT_EQ(Load(words, ""), 0);
    ASSERT_EQ(target->blocks.size(), 1u);
    const std::vector<uint8_t>& bytes = target->blocks[0].bytes;
    ASSERT_EQ(bytes.size(), 3000u);
    EXPECT_EQ(bytes[2998], (1499 * 7) >> 8);
    EXPECT_EQ(bytes[2999], (1499 * 7) & 0xFF);
    EXPECT_EQ(target->wordFlags.back(), (Flags{2998, true, false, false}));
}

TEST_F(AusyReader, CompanionLinesMapWordsToSourceLines) {
    const std::string a = Path("a.s");
    const std::string b = Path("b.s");
    // The words come as 3, 1, 4 and from two sources in turn, so neither the order nor the
    // grouping of the lines may matter. Of the malformed lines, the one with "5 *" has its star in
    // the seventh character, one too early to be found.
    const std::string companion = Map(3, 12, a) + Map(1, 4, b) + Map(4, 13, a) +
                                  // No "*" from the eighth character on, word 0, a line that is no number,
                                  // too short, no path.
                                  "    5  no star here\n" + "    5 *  14 " + a + "\n" + Map(0, 15, a) +
                                  "    6  *  x1 " + a + "\n" + "  7\n" + "    8  *  16 \n" + "\n";
    ASSERT_EQ(Load(Word(1) + Word(2) + Word(3) + Word(4), companion), 0);
    SymbolTable* ta = target->symbols.FindTable(a.c_str());
    SymbolTable* tb = target->symbols.FindTable(b.c_str());
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(target->symbols.CountTables(), 2);
    // Word 3 lies at (3 - 1) * 2 = 4 and word 4 at 6.
    EXPECT_EQ(ta->AddressToLine(4, false), 12u);
    EXPECT_EQ(ta->AddressToLine(6, false), 13u);
    EXPECT_EQ(ta->CountLines(), 2);
    EXPECT_EQ(tb->AddressToLine(0, false), 4u);
    EXPECT_EQ(tb->CountLines(), 1);
    // The companion gives a word, a line and a path but no column, so the column is -1.
    EXPECT_EQ(ta->GetLineListHead(false)->m_column, -1);
}

TEST_F(AusyReader, MappedLinesThatOpenWithAnIdentifierAndAColonAreLabels) {
    // Blanks may stand before the identifier and between it and the colon, as in the second line.
    // The third line has no colon and the fourth no identifier, so neither gives a label.
    const std::string source = Write("lab.s", "start:\tld r0\n  \t loop_2 :  jmp start\nx = 1\n  : nothing\n"
                                              "call: ; the last line");
    const std::string companion = Map(1, 1, source) + Map(2, 2, source) + Map(3, 3, source) +
                                  Map(4, 4, source) + Map(9, 40, source);
    ASSERT_EQ(Load(Word(1) + Word(2) + Word(3) + Word(4), companion), 0);
    struct Expected {
        const char* name;
        int32_t location;
    };
    // A line beyond the file is its last line.
    const Expected labels[] = {{"start", 0}, {"loop_2", 2}, {"call", 16}};
    for (const Expected& e : labels) {
        Symbol* label = Global(e.name);
        ASSERT_NE(label, nullptr) << e.name;
        EXPECT_EQ(label->m_location, e.location) << e.name;
        EXPECT_TRUE(label->m_isAbsolute);
        ASSERT_NE(label->m_type, nullptr);
        EXPECT_EQ(label->m_type->m_kind, KIND_LABEL);
        EXPECT_STREQ(label->m_type->m_name, "label");
        EXPECT_EQ(label->m_type->m_size, 4);
    }
    EXPECT_EQ(Global("x"), nullptr);
    EXPECT_EQ(Global(""), nullptr);
}

TEST_F(AusyReader, MacroValuesThroughThePreprocessorBecomeSymbols) {
    // The reader looks for the preprocessor in the folder of this program path, so this test needs
    // the built one there.
    target->programPath = VREX_BIN_DIR "/Vrex_CL";
    const std::string source =
        Write("defs.s", "#define TEN 10;\n#define HEXA 1Fh;\n#define BIG 64;\n#define NOSUF 1F;\n"
                        "#define EDGE 63;\n#define LOWER 0ffh;\n#define PLAIN 5\nstart: nop\n");
    // A stale file in the current folder is no input of this load.
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The stale file has a bare name, so it could only be picked up from the current folder; the
    // test moves there for the load.
    std::filesystem::current_path(folder);
    Write("__ausy.txt", "STALE=5;\n");
    const int32_t load = Load(Word(1), Map(1, 8, source));
    // Goes back before the result is checked, because a failed ASSERT returns at once and would
    // leave the later tests in this folder.
    std::filesystem::current_path(cwd);
    ASSERT_EQ(load, 0);
    struct Expected {
        const char* name;
        bool constant;
        int32_t value; // location, or the constant's value
    };
    // Values below 64 become a location at twice the value: 10 gives 20, 1Fh is 31 and gives 62,
    // and 63 gives 126. From 64 on the value itself is kept as a constant, so BIG is 64 and LOWER,
    // 0ffh, is 255. EDGE and BIG stand on the two sides of the limit.
    const Expected expected[] = {
        {"TEN", false, 20}, {"HEXA", false, 62}, {"BIG", true, 64}, {"EDGE", false, 126}, {"LOWER", true, 255},
    };
    for (const Expected& e : expected) {
        Symbol* symbol = Global(e.name);
        ASSERT_NE(symbol, nullptr) << e.name;
        ASSERT_NE(symbol->m_type, nullptr);
        EXPECT_EQ(symbol->m_type->m_kind, KIND_UINT16);
        EXPECT_STREQ(symbol->m_type->m_name, "uint16");
        EXPECT_EQ(symbol->m_type->m_size, 2);
        EXPECT_EQ(static_cast<bool>(symbol->m_isConstant), e.constant) << e.name;
        if (e.constant) {
            ASSERT_NE(symbol->m_constantValue, nullptr);
            uint16_t value = 0;
            EXPECT_EQ(symbol->m_constantValue->GetUint16(value), 0);
            EXPECT_EQ(value, e.value) << e.name;
        } else {
            EXPECT_EQ(symbol->m_location, e.value) << e.name;
            EXPECT_TRUE(symbol->m_isAbsolute);
        }
    }
    // 1F has a hex digit but no h at its end, PLAIN has no semicolon after its value, and STALE is
    // found only in the stale file.
    for (const char* absent : {"NOSUF", "PLAIN", "STALE"})
        EXPECT_EQ(Global(absent), nullptr) << absent;
    EXPECT_NE(Global("start"), nullptr);
    // The preprocessor's folder and file went with the load; the user's file stays.
    EXPECT_TRUE(std::filesystem::is_empty(folder + "/tmp"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/__ausy.txt"));
}

TEST_F(AusyReader, NoPreprocessorOrOneThatDoesNotStartGivesNoMacroSymbols) {
    const std::string source = Write("defs.s", "#define TEN 10;\n");
    // A "preprocessor" that cannot start, with an output file of an earlier run beside the folder.
    std::filesystem::create_directories(folder + "/bin");
    Write("bin/ZELT_cpp.exe", "not a program");
    // The cases are no program path, a folder that does not exist, and a folder whose preprocessor
    // is a text file. Each load still succeeds and keeps its line table; only the macro symbols
    // are missing, and no temporary file stays behind.
    for (const std::string& program : {std::string(), folder + "/nowhere/Vrex_CL", folder + "/bin/Vrex_CL"}) {
        Fresh();
        target->programPath = program;
        ASSERT_EQ(Load(Word(1), Map(1, 1, source)), 0) << program;
        EXPECT_EQ(Global("TEN"), nullptr) << program;
        EXPECT_NE(target->symbols.FindTable(source.c_str()), nullptr);
        EXPECT_TRUE(std::filesystem::is_empty(folder + "/tmp")) << program;
    }
}

TEST_F(AusyReader, AFixupFileRenumbersTheLinesAndRenamesTheTable) {
    const std::string source = Write("fix.s", "");
    // The first line gives the new name and then the path it replaces. The others give a text that
    // is not used, a line and a count; a line without that form is passed over.
    Write("fix.Spd816SmFixup", "renamed.s," + source + "\r\nignored,10,5\nbad line\nz,20,3\n");
    struct Row {
        int32_t line;
        uint32_t renumbered;
    };
    // (10, 5) first: 11 to 14 become 10, later lines move up by 4; then (20, 3) on what is left.
    const Row rows[] = {{3, 3}, {10, 10}, {11, 10}, {14, 10}, {15, 11}, {20, 16},
                        {24, 20}, {25, 20}, {26, 20}, {27, 21}, {40, 34}};
    std::string companion;
    for (size_t i = 0; i < std::size(rows); ++i)
        companion += Map(static_cast<int32_t>(i + 1), rows[i].line, source);
    std::string words;
    for (size_t i = 0; i < std::size(rows); ++i)
        words += Word(static_cast<uint16_t>(i));
    ASSERT_EQ(Load(words, companion), 0);
    ASSERT_EQ(target->symbols.CountTables(), 1);
    const SymbolTable* table = target->symbols.FileTable(0);
    EXPECT_STREQ(table->GetFileName(), "renamed.s");
    // Row i was mapped as word i + 1, so its address is i * 2.
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(const_cast<SymbolTable*>(table)->AddressToLine(static_cast<uint32_t>(i * 2), false),
                  rows[i].renumbered)
            << rows[i].line;
}

TEST_F(AusyReader, EveryTableGetsItsSideFilesHoweverManyThereAre) {
    // The last of 257 tables has index 256, which an eight-bit counter cannot reach. Only that
    // table has a fix-up file, so its new name shows that the reader came that far, and its
    // neighbour must keep its own name.
    for (int32_t n = 1; n <= 257; ++n)
        target->symbols.AddTable(Path("s" + std::to_string(n) + ".s").c_str());
    Write("s257.Spd816SmFixup", "last.s," + Path("s257.s") + "\n");
    ASSERT_EQ(Run(Write("prog.dfi", Word(1))).second, 0);
    ASSERT_EQ(target->symbols.CountTables(), 257);
    EXPECT_STREQ(target->symbols.FileTable(256)->GetFileName(), "last.s");
    EXPECT_EQ(std::string(target->symbols.FileTable(255)->GetFileName()), Path("s256.s"));
}

TEST_F(AusyReader, AFixupForAnotherSpellingOfThePathChangesNothing) {
    const std::string source = Write("fix.s", "");
    std::string upper = source;
    upper.replace(upper.size() - 5, 5, "FIX.S");
    Write("fix.Spd816SmFixup", "renamed.s," + upper + "\nx,1,5\n");
    ASSERT_EQ(Load(Word(1) + Word(2), Map(1, 1, source) + Map(2, 3, source)), 0);
    const SymbolTable* table = target->symbols.FileTable(0);
    EXPECT_EQ(std::string(table->GetFileName()), source);
    EXPECT_EQ(const_cast<SymbolTable*>(table)->AddressToLine(2, false), 3u);
}

TEST_F(AusyReader, AStateMachineFileGivesRangesOfItsLabelledStates) {
    const std::string source = Write("sm.s", "idle: nop\n nop\nrun: ld\n nop\n nop\n");
    // The first line names the machine, and the blanks after it are dropped. Each further line
    // gives a label, where the state starts, and the last source line of the state.
    Write("sm.SmDebug", "pump   \nidle,2\nrun,5\nnolabel,1\nrun\nidle,9\n");
    // Line 2 has two words, line 5 one.
    const std::string companion =
        Map(1, 1, source) + Map(2, 2, source) + Map(3, 2, source) + Map(4, 3, source) + Map(5, 5, source);
    ASSERT_EQ(Load(Word(1) + Word(2) + Word(3) + Word(4) + Word(5), companion), 0);
    StateMachineDebugTable* machine = target->symbols.FindStateMachineTable("pump");
    ASSERT_NE(machine, nullptr);
    struct Expected {
        const char* state;
        uint32_t first;
        uint32_t last;
    };
    const Expected expected[] = {{"idle", 0, 4}, {"run", 6, 8}};
    for (const Expected& e : expected) {
        uint32_t first = 0;
        uint32_t last = 0;
        ASSERT_EQ(target->symbols.FindStateRange("pump", e.state, first, last), 0) << e.state;
        EXPECT_EQ(first, e.first) << e.state;
        EXPECT_EQ(last, e.last) << e.state;
    }
    // The line of no word adds nothing; nor do a state without a label or a line without a comma.
    EXPECT_EQ(machine->GetStateCount(), 2);
}

TEST_F(AusyReader, WithoutACompanionTheImageLoadsAndTheSideFilesOfKnownTablesApply) {
    // A table of an earlier load, with its lines and a label.
    const std::string earlier = Write("old.s", "");
    SymbolTable* table = target->symbols.AddTable(earlier.c_str());
    table->AddLine(7, 0x10, -1, false);
    table->AddLine(9, 0x12, -1, false);
    auto* label = new Symbol("go", 0);
    label->m_location = 0x10;
    target->symbols.GetGlobalTable()->AddSymbol(label);
    // The pair (2, 3) lowers the lines from 5 on by 2, so 7 becomes 5 and 9 becomes 7.
    Write("old.Spd816SmFixup", "new.s," + earlier + "\nx,2,3\n");
    Write("old.SmDebug", "machine\ngo,5\n");

    std::string shown;
    const std::string exe = Write("lone.dfi", Word(0xABCD));
    ASSERT_EQ(Run(exe, &shown).second, 0);
    // The warning is compared letter for letter, so a change to its wording in the reader has to
    // be made here as well.
    const std::string expected = "The executable file '" + exe + "' does not have a companion file '" +
                                 Path("lone.asm") + "' which contains source code line to executable code "
                                                    "address mapping information; debugging capabilitiies "
                                                    "will be limited.";
    EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    ASSERT_EQ(target->blocks.size(), 1u);
    EXPECT_EQ(target->blocks[0].bytes, (std::vector<uint8_t>{0xAB, 0xCD}));
    EXPECT_STREQ(table->GetFileName(), "new.s");
    EXPECT_EQ(table->AddressToLine(0x10, false), 5u);
    EXPECT_EQ(table->AddressToLine(0x12, false), 7u);
    uint32_t first = 0;
    uint32_t last = 0;
    ASSERT_EQ(target->symbols.FindStateRange("machine", "go", first, last), 0);
    EXPECT_EQ(first, 0x10u);
    EXPECT_EQ(last, 0x10u);
    EXPECT_EQ(target->fileType, kFileType);
}

} // namespace
