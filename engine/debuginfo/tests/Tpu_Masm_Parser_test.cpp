// The reader of TPU microcode list files: recognition, the assembler banners, opcode and source lines,
// include sections, the "%type" directive and the check of the TPU's size.

#include "engine/debuginfo/Tpu_Masm_Parser.h"

#include "common/Target_Type.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "engine/debuginfo/tests/Text_Reader_Fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using fake_load::Block;
using fake_load::Fake_Load_Target;
using Flags = Fake_Load_Target::Word_Flags;
using Config = std::pair<int32_t, int32_t>;

constexpr const char kBanner401[] = "TPUMASM Micro Assembler - Revision 4.01 (C) 1996 the maker";
// This and the constants below are parts of the reader's messages, looked up with find in the
// captured screen text. Wording outside a part may change freely; a change inside one breaks the
// tests that search for it.
constexpr const char kMultiple[] = "Multiple TPU micro-instructions have been found on a single line";
constexpr const char kBeyond[] = "An opcode was found beyond the maximum expected.";
// This part and the next tell apart where the size in the warning came from: a directive in the
// source or the built-in default.
constexpr const char kFromDirective[] = "had been taken from a %type directive within the TPU source";
constexpr const char kFromDefault[] = "had been taken from the default, TPU2, 2048 , because no valid";
constexpr const char kBadType[] = "Error encountered parsing .lst file bad %type directive.";
constexpr const char kUnknownDevice[] = "Unknown device type in directive (ex.: %type tpu2,512.)";

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// An opcode line as the assembler lists it: word address, microinstruction, then the rest.
std::string Op(uint32_t word, uint32_t opcode, const std::string& rest) {
    // Op(0x10, 0x12345678, "12 ld a") gives "+0010 12345678 12 ld a" and a line end. The first
    // number counts 4-byte words, so the tests expect this opcode at byte address 0x40. An empty
    // rest leaves no blank behind the opcode, which the test of the missing source line depends
    // on.
    char text[64];
    std::snprintf(text, sizeof text, "+%04X %08X", word, opcode);
    return std::string(text) + (rest.empty() ? "" : " " + rest) + "\n";
}

// A list file of a known assembler whose body (from line 4 on) is the text.
std::string Listing(const std::string& body) {
    return std::string(kBanner401) + "\n\n\n" + body;
}

// Each test gets a fresh folder and a fake target that records what the reader stores. A test
// writes a list file, runs probe and load through Run or Load, then compares the recorded blocks,
// configurations and symbol tables, or the captured screen text.
class MasmReader : public text_reader::Reader_Test {
protected:
    // With this target type the reader compares the highest opcode address with the TPU's size.
    // Tests that store words far up, or set a tiny size, switch to ETPU_SIM to keep that check out
    // of their results.
    MasmReader() : Reader_Test("masm_reader") { target.type = target_type::TPU_SIM; }

    // Probe and, when taken, load the source, as the code load does.
    std::pair<int32_t, int32_t> Run(const std::string& source, Fake_Load_Target& on,
                                    std::string* shown = nullptr) {
        // The 1 is the row count that the probe must report. It is expected for refused names too,
        // since ProbeAndLoad checks it before it looks at the probe's result.
        return ProbeAndLoad<Tpu_Masm_Parser>(source, on, 1, shown);
    }
    // Writes just the list file and hands over the path of a source that does not exist: the
    // reader takes its data from the .lst beside the named source. The result is the load's, or -1
    // when the probe refused the name.
    int32_t Load(const std::string& listing, std::string* shown = nullptr) {
        Write("prog.lst", listing);
        return Run(folder + "/prog.asc", target, shown).second;
    }
    // Tables are looked up by full path, so an included file is expected under the folder of the
    // main source.
    SymbolTable* Table(const char* name) { return target.symbols.FindTable((folder + "/" + name).c_str()); }

    Fake_Load_Target target;
};

TEST_F(MasmReader, TheNameIsProbedAndTheTargetDecidesTheLoad) {
    struct Row {
        const char* name;
        int32_t type;
        int32_t probe;
        int32_t load;
    };
    // Probe 0 means the name was taken, and -1 marks a load that was not tried. The ending counts
    // without regard to case, but it must be exactly .asc or .uc with its dot: "asc", ".u" and
    // ".ascx" are refused. A target that is no TPU or eTPU passes the probe and fails in the load.
    const Row rows[] = {
        {"a.asc", target_type::TPU_SIM, 0, 0},  {"a.ASC", target_type::ETPU_SIM, 0, 0},
        {"a.uc", target_type::ETPU_DBG, 0, 0},  {"a.Uc", target_type::ETPU_TB, 0, 0},
        {"a.asc", target_type::SIM32, 0, 1},    {"a.uc", target_type::SIM12, 0, 1},
        {"a.lst", target_type::TPU_SIM, 1, -1}, {"a.ascx", target_type::TPU_SIM, 1, -1},
        {"a.u", target_type::TPU_SIM, 1, -1},   {"asc", target_type::TPU_SIM, 1, -1},
    };
    for (const Row& row : rows) {
        // A new target for each row keeps the counts of blocks and tables from adding up over the
        // rows.
        Fake_Load_Target t;
        t.type = row.type;
        const std::string source = Write(row.name, "");
        std::filesystem::path list(source);
        // The list file takes the source's name with the ending replaced, "a.uc" giving "a.lst".
        // It is written for refused rows as well, so a refusal cannot come from a missing list
        // file.
        Write(list.replace_extension(".lst").filename().string(), Listing(Op(1, 0x11223344, "3 x")));
        std::string shown;
        const auto [probe, load] = Run(source, t, &shown);
        EXPECT_EQ(probe, row.probe) << row.name << " " << row.type;
        EXPECT_EQ(load, row.load) << row.name << " " << row.type;
        if (row.load == 1) {
            EXPECT_TRUE(t.blocks.empty());
            EXPECT_EQ(t.newSymbolTables, 0);
            EXPECT_EQ(t.fileType, "none");
            EXPECT_EQ(shown, "") << "a refused target is no error";
        }
        if (row.load == 0) {
            EXPECT_EQ(t.blocks.size(), 1u) << row.name;
        }
    }
}

TEST_F(MasmReader, AMissingListFileIsAnErrorNamingIt) {
    std::string shown;
    // Neither file exists. The probe still answers 0 because it goes by the name; the load is the
    // first step that needs the list file, and its message must name the .lst path rather than the
    // source the user chose.
    const auto [probe, load] = Run(folder + "/none.asc", target, &shown);
    EXPECT_EQ(probe, 0);
    EXPECT_EQ(load, 1);
    EXPECT_NE(shown.find("Unable to open symbol list file:"), std::string::npos) << shown;
    EXPECT_NE(shown.find(folder + "/none.lst"), std::string::npos) << shown;
    EXPECT_EQ(target.fileType, "none");
}

TEST_F(MasmReader, EachBannerSetsTheVersionAndTheBodyBeginsAtLineFour) {
    struct Row {
        const char* banner;
        const char* fileType;
    };
    // The banner may follow blanks or other text on its line, and the version is shown with two
    // decimals, so "3.1" becomes "3.10" and "5.0" becomes "5.00".
    const Row rows[] = {
        {"TPUMASM Micro Assembler - Revision 3.1 (Beta) (c) 1994", "TPUMASM version 3.10"},
        {"  TPUMASM Micro Assembler - Revision 3.33 (Beta) notice", "TPUMASM version 3.33"},
        {"TPUMASM Micro Assembler - Revision 4.01 Copyright", "TPUMASM version 4.01"},
        {"TPUMASM Micro Assembler - Revision 4.03 Copyright", "TPUMASM version 4.03"},
        {"TPU MASM 4.04 (ESS release) notice", "TPUMASM version 4.04"},
        {"page 1 TPU MASM 5.0", "TPUMASM version 5.00"},
    };
    for (const Row& row : rows) {
        Fake_Load_Target t;
        t.type = target_type::TPU_SIM;
        Write("prog.lst", std::string(row.banner) + "\n" + Op(1, 0x01010101, "2 x") +
                              Op(2, 0x02020202, "3 x") + Op(3, 0x03030303, "4 x"));
        std::string shown;
        EXPECT_EQ(Run(folder + "/prog.asc", t, &shown).second, 0) << row.banner;
        EXPECT_EQ(t.fileType, row.fileType);
        EXPECT_EQ(t.initMemory, 1) << row.banner;
        EXPECT_EQ(t.newSymbolTables, 1);
        ASSERT_EQ(t.blocks.size(), 1u) << row.banner << ": only line 4 is body";
        EXPECT_EQ(t.blocks[0].address, 12u);
        EXPECT_EQ(shown, "") << row.banner;
    }
}

TEST_F(MasmReader, ARevisionZeroTwoDListFileIsRefused) {
    for (const char* first : {"", kBanner401}) {
        Fake_Load_Target t;
        t.type = target_type::TPU_SIM;
        Write("prog.lst", std::string(first) + "\n\n  TPU Micro Assembler - Revision 0.2d (c)\n" +
                              Op(1, 0x11111111, "5 x"));
        std::string shown;
        EXPECT_EQ(Run(folder + "/prog.asc", t, &shown).second, 1);
        EXPECT_NE(shown.find("A TPUASM version 0.2 list file (.LST) has been encountered."), std::string::npos)
            << shown;
        EXPECT_NE(shown.find("from Freescale, Inc.  Sorry."), std::string::npos) << shown;
        EXPECT_TRUE(t.blocks.empty());
        EXPECT_EQ(t.fileType, "none");
        EXPECT_EQ(t.initMemory, 0);
        // The default configuration, 512 words or 2048 bytes, is expected even though the load is
        // refused, while memory initialisation, file type and blocks must show no trace of it.
        EXPECT_EQ(t.memoryConfigs, (std::vector<Config>{{1, 2048}}));
    }
}

TEST_F(MasmReader, AnUnknownBannerIsReadTwiceAsVersionThreeThirtyThree) {
    // With the filler the file has 13 lines and no known banner. The length matters: the
    // eight-line file without a banner in the next test gives result 1 and no version message,
    // whereas here the reader gives up its search, warns and starts again with the default
    // version.
    std::string text = "SOME OTHER ASSEMBLER\n" + Op(1, 0xA1A1A1A1, "2 x");
    for (int32_t n = 3; n <= 12; ++n)
        text += "filler line\n";
    text += Op(9, 0xB2B2B2B2, "30 y");
    std::string shown;
    ASSERT_EQ(Load(text, &shown), 0);
    EXPECT_NE(shown.find("Could not read version information for file  \"" + folder + "/prog.lst\"."),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Attempting to read source code file using default version ..."), std::string::npos);
    EXPECT_EQ(target.fileType, "TPUMASM version 3.33");
    // Line 2 is body after the rewind; the last word is read once.
    ASSERT_EQ(target.blocks.size(), 2u);
    EXPECT_EQ(target.blocks[0].address, 4u);
    EXPECT_EQ(target.blocks[1].address, 36u);
    EXPECT_EQ(target.initMemory, 1);
}

TEST_F(MasmReader, AListFileThatEndsBeforeItsBodyGivesResultOne) {
    struct Row {
        std::string text;
        const char* fileType;
    };
    const Row rows[] = {
        {"first\r\nsecond\r\n", "TPUMASM version 0.00"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n", "TPUMASM version 0.00"},
        {std::string(kBanner401) + "\n" + Op(1, 1, "2 x"), "TPUMASM version 4.01"},
        {"", "TPUMASM version 0.00"},
    };
    for (const Row& row : rows) {
        Fake_Load_Target t;
        t.type = target_type::TPU_SIM;
        Write("prog.lst", row.text);
        std::string shown;
        EXPECT_EQ(Run(folder + "/prog.asc", t, &shown).second, 1) << row.text;
        EXPECT_EQ(t.fileType, row.fileType) << row.text;
        EXPECT_TRUE(t.blocks.empty());
        EXPECT_EQ(shown.find("Could not read version"), std::string::npos) << shown;
    }
}

TEST_F(MasmReader, OpcodeLinesStoreTheirWordsWithOrWithoutALine) {
    struct Row {
        std::string line;
        uint32_t address;
        int32_t kind;
        uint32_t sourceLine; // 0: none
        std::vector<Flags> flags;
    };
    // A rest that starts with a positive number and a separator is a source line: the word is
    // stored as opcodes, with one flag entry. Anything else, "12x" and "0" included, makes it an
    // entry word with no line and a flag entry for each 2-byte half. Word 0x7FF, byte 0x1FFC, is
    // the last row with flags; from 0x2000 on the block is stored without them.
    const Row rows[] = {
        {Op(0x010, 0x12345678, "12 label: ld a"), 0x40, LOAD_KIND_OPCODES, 12, {{0x40, true, false, false}}},
        {Op(0x010, 0x12345678, "entry word"),
         0x40,
         LOAD_KIND_ENTRIES,
         0,
         {{0x40, false, false, true}, {0x42, false, false, true}}},
        {Op(0x010, 0x12345678, "12x ld a"), 0x40, LOAD_KIND_ENTRIES, 0, {{0x40, false, false, true}, {0x42, false, false, true}}},
        {Op(0x010, 0x12345678, "0 ld a"), 0x40, LOAD_KIND_ENTRIES, 0, {{0x40, false, false, true}, {0x42, false, false, true}}},
        {"+0010 12345678\t7\tld a\r\n", 0x40, LOAD_KIND_OPCODES, 7, {{0x40, true, false, false}}},
        {Op(0x7FF, 0xCAFEF00D, "3 x"), 0x1FFC, LOAD_KIND_OPCODES, 3, {{0x1FFC, true, false, false}}},
        {Op(0x800, 0xCAFEF00D, "3 x"), 0x2000, LOAD_KIND_OPCODES, 3, {}},
        {Op(0xFFF, 0xCAFEF00D, "x"), 0x3FFC, LOAD_KIND_ENTRIES, 0, {}},
    };
    for (const Row& row : rows) {
        Fake_Load_Target t;
        t.type = target_type::ETPU_SIM;
        Write("prog.lst", Listing(row.line));
        ASSERT_EQ(Run(folder + "/prog.asc", t).second, 0) << row.line;
        ASSERT_EQ(t.blocks.size(), 1u) << row.line;
        const Block& b = t.blocks[0];
        EXPECT_EQ(b.address, row.address) << row.line;
        EXPECT_EQ(b.space, LOAD_SPACE_PROGRAM);
        EXPECT_EQ(b.kind, row.kind) << row.line;
        EXPECT_EQ(b.bytes.size(), 4u);
        // Index 6 is the first digit of the opcode, after "+0010 ", and tells the two test opcodes
        // apart. The bytes must lie with the highest first: 0xCAFEF00D starts with 0xCA and ends
        // with 0x0D.
        EXPECT_EQ(b.bytes[0], row.line[6] == 'C' ? 0xCA : 0x12) << row.line;
        EXPECT_EQ(b.bytes[3], row.line[6] == 'C' ? 0x0D : 0x78) << row.line;
        EXPECT_EQ(t.wordFlags, row.flags) << row.line;
        SymbolTable* main = t.symbols.FindTable((folder + "/prog.asc").c_str());
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->CountLines(), row.sourceLine ? 1 : 0) << row.line;
        if (row.sourceLine) {
            EXPECT_EQ(main->AddressToLine(row.address, false), row.sourceLine) << row.line;
        }
    }
}

TEST_F(MasmReader, AnOpcodeLineWithNothingAfterItsWordTakesTheLastLineWithAWarning) {
    std::string shown;
    ASSERT_EQ(Load(Listing(Op(0, 0x00000001, "") + Op(1, 0x00000002, "7 a b") + Op(2, 0x00000003, "") +
                           "+0003 00000004   \n"),
                   &shown),
              0);
    EXPECT_EQ(Occurrences(shown, kMultiple), 3u) << shown;
    ASSERT_EQ(target.blocks.size(), 4u);
    // Before any line was met there is none to take.
    EXPECT_EQ(target.blocks[0].kind, LOAD_KIND_ENTRIES);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(target.blocks[i].kind, LOAD_KIND_OPCODES) << i;
    SymbolTable* main = Table("prog.asc");
    ASSERT_NE(main, nullptr);
    uint32_t addresses[8] = {};
    ASSERT_EQ(main->LineToAddresses(7, addresses, 8, false), 3);
    EXPECT_EQ(addresses[0], 4u);
    EXPECT_EQ(addresses[1], 8u);
    EXPECT_EQ(addresses[2], 12u);
}

TEST_F(MasmReader, IncludeSectionsTwoDeepHandBackTheLineThatEndsThem) {
    // Inside an include section a line starts with its depth and then its line number; in the main
    // file it has the line number alone. A first number that does not fit the current depth ends
    // sections, and the same line is then read again at the outer level. So "$ 1 5 %include
    // 'c.inc'" leaves b.inc and also opens c.inc from a.inc.
    const std::string body = Op(0, 0xA0, "3 main") +                  // main line 3
                             "$ 1 %include 'a.inc'\n" +               // main: into a.inc at depth 1
                             "$ 1 1 first line of a\n" + Op(1, 0xA1, "1 1 x") +
                             "$ 1 2 %INCLUDE 'b.inc' comment\n" +     // a: into b.inc at depth 2
                             "$ 2 1 in b\n" + Op(2, 0xB1, "2 1 y") + //
                             "$ 1 5 %include 'c.inc'\n" +             // ends b; back in a, into c
                             "$ 2 7 in c\n" + Op(3, 0xC1, "2 7 z") +  //
                             "$ 1 6 back in a\n" + Op(4, 0xA2, "1 6 w") +
                             "$ 7 main again\n" + Op(5, 0xA3, "9 v"); // ends a and its section
    ASSERT_EQ(Load(Listing(body)), 0);
    struct Expected {
        const char* file;
        uint32_t line;
        uint32_t address;
    };
    const Expected expected[] = {
        {"prog.asc", 3, 0x00}, {"a.inc", 1, 0x04}, {"b.inc", 1, 0x08},
        {"c.inc", 7, 0x0C},    {"a.inc", 6, 0x10}, {"prog.asc", 9, 0x14},
    };
    for (const Expected& e : expected) {
        SymbolTable* table = Table(e.file);
        ASSERT_NE(table, nullptr) << e.file;
        EXPECT_EQ(table->AddressToLine(e.address, false), e.line) << e.file << " " << e.address;
    }
    EXPECT_EQ(target.symbols.CountTables(), 4);
    EXPECT_EQ(Table("a.inc")->CountLines(), 2);
    EXPECT_EQ(Table("prog.asc")->CountLines(), 2);
}

TEST_F(MasmReader, AnIncludedFileIsOneTableWhateverItsCase) {
    // Two separate sections name the same file in different case, once with quotes and once
    // without. Each adds one line, so one shared table must hold two lines, next to the table of
    // the main source.
    const std::string body = std::string("$ 1 %include 'Sub.INC'\n") + "$ 1 1 x\n" + Op(0, 1, "1 1 x") +
                             "$ 4 main\n" + "$ 1 %include sub.inc\n" + "$ 1 2 y\n" + Op(1, 2, "1 2 y");
    ASSERT_EQ(Load(Listing(body)), 0);
    EXPECT_EQ(target.symbols.CountTables(), 2);
    SymbolTable* sub = target.symbols.FindTable((folder + "/Sub.INC").c_str());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->CountLines(), 2);
}

TEST_F(MasmReader, TypeDirectivesSetTheConfigurationOnce) {
    struct Row {
        std::string lines;
        std::vector<Config> configs; // after the default
        const char* shown;           // a part of what the screen shows, or empty for nothing
    };
    const Row rows[] = {
        {"$ 1 %type tpu3,1024\n", {{3, 4096}}, ""},
        {"$ 1 %TYPE TPU1,512 ; small\n", {{1, 2048}}, ""},
        {"$ 1 %type tpu2,512\n$ 1 %type tpu3,100\n", {{2, 2048}}, ""},
        {"$ 1 %typetpu2,256\n", {{2, 1024}}, ""},
        {"$ 1 %type tpu2\n$ 1 %type tpu3,64\n", {{3, 256}}, kBadType},
        {"$ 1 %type tpu2 ,512\n", {}, kBadType},
        {"$ 1 %type\n", {}, kBadType},
        {"$ 1 %type tpu9,512\n$ 1 %type tpu3,64\n", {}, kUnknownDevice},
        {"$ 1 %type tpu2,-5\n", {}, kBadType},
        {"$ 1 %type tpu2,99999999999999\n", {}, kBadType},
        {"$ 0 %type tpu3,64\n", {}, ""},
        {"$ 1 ; %type tpu3,64\n", {}, ""},
    };
    for (const Row& row : rows) {
        Fake_Load_Target t;
        t.type = target_type::ETPU_SIM; // no size check
        Write("prog.lst", Listing(row.lines));
        std::string shown;
        // A faulty directive is reported on the screen but does not fail the load.
        ASSERT_EQ(Run(folder + "/prog.asc", t, &shown).second, 0) << row.lines;
        std::vector<Config> configs{{1, 2048}};
        configs.insert(configs.end(), row.configs.begin(), row.configs.end());
        EXPECT_EQ(t.memoryConfigs, configs) << row.lines;
        if (*row.shown) {
            EXPECT_NE(shown.find(row.shown), std::string::npos) << row.lines << ": " << shown;
        } else {
            EXPECT_EQ(shown, "") << row.lines;
        }
    }
}

TEST_F(MasmReader, TheTypeCheckMovesACodeBeyondTheSizeToTpuTwo) {
    struct Row {
        int32_t type;
        std::string lines;
        std::vector<Config> configs; // after the default
        const char* shown;
    };
    // The default holds 512 words, so 0x1FF is the last that fits and 0x200 the first beyond it. A
    // code beyond the size adds a second configuration, device 2 with 2048 words or 8192 bytes,
    // after the one in force. With a directive of 256 words the limit moves to 0x100. ETPU_SIM and
    // ETPU_TB get no check.
    const Row rows[] = {
        {target_type::TPU_SIM, Op(0x200, 1, "5 x"), {{2, 8192}}, kFromDefault},
        {target_type::ETPU_DBG, Op(0x200, 1, "5 x"), {{2, 8192}}, kFromDefault},
        {target_type::TPU_SIM, Op(0x1FF, 1, "5 x"), {}, ""},
        // Entry words are not executable.
        {target_type::TPU_SIM, Op(0x200, 1, "x"), {}, ""},
        {target_type::TPU_SIM, "$ 1 %type tpu1,256\n" + Op(0x100, 1, "5 x"), {{1, 1024}, {2, 8192}}, kFromDirective},
        {target_type::TPU_SIM, "$ 1 %type tpu3,1024\n" + Op(0x3FF, 1, "5 x"), {{3, 4096}}, ""},
        {target_type::ETPU_SIM, Op(0x200, 1, "5 x"), {}, ""},
        {target_type::ETPU_TB, Op(0x7FF, 1, "5 x"), {}, ""},
    };
    for (const Row& row : rows) {
        Fake_Load_Target t;
        t.type = row.type;
        Write("prog.lst", Listing(row.lines));
        std::string shown;
        ASSERT_EQ(Run(folder + "/prog.asc", t, &shown).second, 0) << row.lines;
        std::vector<Config> configs{{1, 2048}};
        configs.insert(configs.end(), row.configs.begin(), row.configs.end());
        EXPECT_EQ(t.memoryConfigs, configs) << row.type << " " << row.lines;
        if (*row.shown) {
            EXPECT_NE(shown.find(kBeyond), std::string::npos) << shown;
            EXPECT_NE(shown.find(row.shown), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown, "") << row.type << " " << row.lines;
        }
    }
}

TEST_F(MasmReader, ATargetWithoutTpuSubTypesIsWarnedOfIt) {
    target.hasMemoryConfig = false;
    std::string shown;
    // The opcode at word 0x200 lies beyond the 64 words of the directive. With no configuration to
    // change, the reader must give the one warning about sub types and leave out the message about
    // the size; the load itself succeeds.
    ASSERT_EQ(Load(Listing("$ 1 %type tpu3,64\n" + Op(0x200, 1, "5 x")), &shown), 0);
    EXPECT_NE(shown.find("Unable to perform auto-calculation of TPU type because the active target does not "
                         "support TPU sub types.\nIs the code being loaded into a TPU?"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find(kBeyond), std::string::npos);
}

TEST_F(MasmReader, MalformedLinesReadNothingOutsideThemselves) {
    std::string body = "+0020 00000001 4 " + std::string(100000, 'L') + "\n";
    body += "$ 1 " + std::string(100000, ' ') + "%type tpu2,8\n";
    // Short opcodes, wrong digits, missing numbers and empty include names must not produce a
    // block. The closing "$ 5 main" belongs to the main file, so the deep nesting below starts
    // from there.
    body += "+\n+0\n+001\n+0010 1234\n+0010 1234567\n+00G0 12345678 1 x\n+0010 1234567Z 1 x\n"
            "$\n$ x\n$ 1\n$ 1 2\n$ 99999999999 %include 'z'\n$ 1 %include\n$ 1 %include ''\n$ 5 main\n";
    // Far deeper than the tables kept; the levels still pair up on the way out.
    body += "$ 1 %include 'deep.inc'\n";
    // The include before the loop opens depth 1, and each pass opens one more from the current
    // depth, up to 200. Afterwards "$ 3 7" must drop straight back to depth 3.
    for (int32_t level = 1; level < 200; ++level)
        body += "$ " + std::to_string(level) + " 1 %include 'deep.inc'\n";
    body += Op(0x21, 2, "201 3 x") + "$ 3 7 third\n" + Op(0x22, 3, "3 7 x") + "$ 200 main\n" + Op(0x23, 4, "11 x");
    // A TPU type would compare word 0x23 with the size of 8 words and append another
    // configuration, and the check of the last configuration below would fail.
    target.type = target_type::ETPU_SIM;
    std::string shown;
    ASSERT_EQ(Load(Listing(body), &shown), 0);
    ASSERT_EQ(target.blocks.size(), 4u);
    EXPECT_EQ(target.blocks[0].address, 0x80u);
    EXPECT_EQ(Table("prog.asc")->AddressToLine(0x80, false), 4u);
    EXPECT_EQ(target.memoryConfigs.back(), (Config{2, 32}));
    SymbolTable* deep = Table("deep.inc");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->AddressToLine(0x84, false), 3u);
    EXPECT_EQ(deep->AddressToLine(0x88, false), 7u);
    // Level 200 lies above depth 3: it ends every section.
    EXPECT_EQ(Table("prog.asc")->AddressToLine(0x8C, false), 11u);
}

} // namespace
