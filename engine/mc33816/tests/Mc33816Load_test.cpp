/*
 * Covers what a code load does beyond placing words in code RAM, and what the configuration dumps
 * write. The fixture installs a reader that delivers whatever the test has put into the image
 * member, so a test fills image first, then calls Load, then looks at the result, the captured
 * screen text and the files in its folder. Expected files are put together here line by line and
 * compared as whole text. The later tests load nothing: they fill registers and data RAM, call
 * MakeConfigFiles and compare its lines with values read over SPI.
 */
#include "common/CCRC32.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Top_File_Parser.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Code_Reader_Factory.h"
#include "engine/mc33816/isa/Spd816Encoder.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mc33816_test {
namespace {

// Binary mode keeps line ends as they are on disk, so size checks count real bytes. A file that
// cannot be opened gives an empty string, which then fails the caller's comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Pads to at least four digits, so 20 becomes 0x0014. The 8-byte buffer has room for 0x, four
// digits and the terminator; the CRC is therefore passed in two 16-bit halves.
std::string Hex4(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

// The header as the format gives it, put together line by line.
std::string ExpectedHeader(uint32_t words, uint32_t crc,
                           const std::vector<std::pair<std::string, int32_t>>& labels) {
    std::string text = "// Orvanta GENERATED AUTO HEADER FILE FOR THE MC33816.\n\n";
    text += "// Write this to 'Code_width'\n#define  _OV816AH_CODE_WIDTH_         " + Hex4(words) + "\n\n";
    text +=
        "// Write this to 'Checksum_h'\n#define  _OV816AH_CHECKSUM_HIGH_      " + Hex4(crc >> 16) + "\n\n";
    text +=
        "// Write this to 'Checksum_l'\n#define  _OV816AH_CHECKSUM_LOW_       " + Hex4(crc & 0xFFFF) + "\n";
    text += "\n// LABEL ADDRESSES\n";
    text += "// Label addresses initialize entry points (UcX_entry_point)\n";
    text += "// and the following Interrupt Service Routine address regisers:\n";
    text += "//    - Diag_routine_addr\n//    - Driver_disabled_routine_addr\n//    - "
            "Sw_interrupt_routine_addr\n";
    text += "// NOTE1:      labels addresses use BYTE addressing\n";
    text += "//             whereas the registers use WORD addresses!\n";
    text += "// THEREFORE:  right shift the addrss one bit position\n";
    text += "//             to form the word address as follows:\n";
    text += "// *(Uc1_entry_point_pnt) = _OV816CL_My_entry_point >> 1;\n";
    text += "// NOTE2:      Interrupt addresses are specified with just 6 bits!\n";
    text += "// THEREFORE:  It is recommended to check the size of the 'label define'\n";
    text += "//             as follows:\n";
    text += "// #if _OV816CL_My_software_interrupt_handler_ >= 0x80\n";
    text += "// #error The ISR address is beyond the valid (first 64 instructions) range\n";
    text += "// #endif\n// ALTERNATIVELY (Simulator):\n";
    text += "// verify_pd816_isr_valid(_OV816CL_My_software_interrupt_handler_);\n";
    for (const auto& [name, address] : labels) {
        std::string macro = "#define  _OV816CL_" + name + "_";
        // A short macro is padded to column 60, while the max keeps a longer one whole, because a
        // plain resize to 60 would cut it. With the 55-letter label of the test the macro is 18 +
        // 55 + 1 = 74 characters and gets just the one space.
        macro.resize(std::max<size_t>(macro.size(), 60), ' ');
        text += macro + " " + Hex4(static_cast<uint32_t>(address)) + "\n";
    }
    return text;
}

class Loading : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        // The creator captures the fixture, so the words delivered are those that image holds at
        // the time of the load, not at SetUp.
        manager.GetCodeReaderFactory().SetCreator(READER_SRECORD, [this](Code_Load_Target& target) {
            return std::make_unique<Words_Reader>(target, image);
        });
        std::ofstream(folder.File("inj.elf")) << "words";
    }
    int32_t Load(Mc33816SimTarget& core, const std::string& path) {
        // Starting from -1 means a 0 can come only from vtt_LoadCode itself. The captured output
        // stays in screen for the test to search.
        int32_t result = -1;
        screen = CaptureScreen([&] { result = core.vtt_LoadCode(path.c_str()); });
        return result;
    }
    std::vector<uint16_t> Words(int32_t count) {
        std::vector<uint16_t> words;
        for (int32_t n = 0; n < count; ++n) {
            // The first operand cycles through 0 to 4, so neighbouring words are encoded from
            // different operands and word 5 repeats word 0.
            words.push_back(
                static_cast<uint16_t>(Spd816Encode("addi", {static_cast<uint32_t>(n % 5), 3, 1})));
        }
        return words;
    }
    Image image;
};

TEST_F(Loading, TheHeaderBesideTheExecutable) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    struct Case {
        int32_t words;
        std::vector<std::pair<std::string, int32_t>> labels;
    };
    // The cases cover a header without labels, a program of a single word, and a label too long
    // for the padded column.
    const Case cases[] = {
        {20, {}},
        {1, {{"init", 0x10}}},
        {20, {{"init", 0x10}, {"My_entry_point", 0x24}, {std::string(55, 'x'), 0x7FE}}},
    };
    // The cases load one after another into the same core and folder, so the header of one case
    // has to be replaced by the next, not added to.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.words);
        image.words = Words(k.words);
        image.labels = k.labels;
        // Cleared before the load so that the 1 expected afterwards can only have been set by it.
        c1.Chan().signaturePending = 0;
        ASSERT_EQ(Load(c1, folder.File("inj.elf")), 0) << screen;
        const uint32_t crc = CCRC32::CrcOfWords(image.words.data(), k.words);
        // A single word gives a CRC of 0, so both checksum lines of that header read 0x0000.
        if (k.words == 1) {
            EXPECT_EQ(crc, 0u);
        }
        EXPECT_EQ(ReadFile(folder.File("inj_defines.h")),
                  ExpectedHeader(static_cast<uint32_t>(k.words), crc, k.labels));
        EXPECT_EQ(c1.Chan().signaturePending, 1);
        for (int32_t n = 0; n < k.words; ++n) {
            EXPECT_EQ(c1.CodeImage()[static_cast<size_t>(n)], image.words[static_cast<size_t>(n)]) << n;
        }
    }
    // The label line exactly: the macro padded to 60 columns, a space, the byte address.
    const std::string header = ReadFile(folder.File("inj_defines.h"));
    // The header on disk is the one from the last case. The macro for init is 18 + 4 + 1 = 23
    // characters long, hence 60 - 23 = 37 padding spaces before the separating one.
    EXPECT_NE(header.find("#define  _OV816CL_init_" + std::string(60 - 23, ' ') + " 0x0010\n"),
              std::string::npos);
}

TEST_F(Loading, AFailedBaseLoadChangesNothing) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    image.words = Words(4);
    // Makes the reader report a failure. The load has to stop there: no header is written, no
    // signature becomes pending and word 0 of the code image is still 0.
    image.loadResult = 1;
    c1.Chan().signaturePending = 0;
    EXPECT_NE(Load(c1, folder.File("inj.elf")), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.File("inj_defines.h")));
    EXPECT_EQ(c1.Chan().signaturePending, 0);
    EXPECT_EQ(c1.CodeImage()[0], 0);
}

TEST_F(Loading, AnUnwritableHeaderIsSkipped) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    // A directory that already has the header's name makes opening it for writing fail, whatever
    // the user's permissions are. The load still returns 0, says nothing about the header and
    // leaves the signature pending.
    std::filesystem::create_directory(folder.File("inj_defines.h"));
    image.words = Words(3);
    c1.Chan().signaturePending = 0;
    EXPECT_EQ(Load(c1, folder.File("inj.elf")), 0);
    EXPECT_EQ(screen.find("defines"), std::string::npos) << screen;
    EXPECT_EQ(c1.Chan().signaturePending, 1);
}

TEST_F(Loading, AProgramSpaceThatCannotBeReadIsAnError) {
    // Code RAM mapped only to its first half and nothing past it: the image read meets a gap. A build
    // refuses such a map, so the core is laid out by hand.
    Mc33816SimTarget c1(manager, 0, 1);
    ASSERT_EQ(static_cast<Mem_Map_Sim&>(c1.GetMemMap()).AddMemBlockWithStorage(0, 0x3FF, "Code", 0x40), 0);
    // Twenty words fit into the mapped half, so it is the later CRC step that fails, not the
    // placing of the words.
    image.words = Words(20);
    c1.Chan().signaturePending = 0;
    EXPECT_EQ(Load(c1, folder.File("inj.elf")), 1);
    EXPECT_NE(screen.find("Unknown CRC Calculation error"), std::string::npos) << screen;
    // Unlike after a failed base load, the signature is pending here although the result is 1.
    EXPECT_EQ(c1.Chan().signaturePending, 1);
}

// ---- Configuration files ----

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    // getline drops the LF and gives the same lines whether or not the last one is terminated,
    // which is why the test of the seven files also compares a file's size.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Writes the highest bit first, as the configuration files do: 0x00C3 becomes 0000000011000011.
std::string Bits(uint16_t v) {
    std::string s;
    for (int32_t b = 15; b >= 0; --b) {
        s += (v >> b) & 1u ? '1' : '0';
    }
    return s;
}

TEST_F(Loading, TheSevenConfigurationFiles) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    // Every data RAM word gets a value that contains its own byte address, with a different high
    // byte per channel, so a swapped or shifted word shows up.
    for (uint32_t a = 0; a < 0x80; a += 2) {
        SpiWrite(c1, a, static_cast<uint16_t>(0xA500 + a));
        SpiWrite(c1, 0x80 + a, static_cast<uint16_t>(0x5A00 + a));
    }
    struct Row {
        const char* name;
        uint32_t first, words;
    };
    // The first number is an SPI byte address and the second a count of words. Channel 1's 19
    // words run from 0x200 to 0x224, which are register words 0x100 to 0x112.
    const Row rows[] = {{"dram1.cfg", 0x000, 64},           {"dram2.cfg", 0x080, 64},
                        {"ch1_config_reg.cfg", 0x200, 19},  {"ch2_config_reg.cfg", 0x240, 19},
                        {"diag_config_reg.cfg", 0x280, 44}, {"io_config_reg.cfg", 0x300, 44},
                        {"main_config_reg.cfg", 0x380, 31}};
    // What each file must hold, read before the dump.
    std::vector<std::vector<std::string>> expected;
    for (const Row& row : rows) {
        std::vector<std::string> lines;
        for (uint32_t w = 0; w < row.words; ++w) {
            const uint32_t address = row.first + 2 * w;
            // Byte address 0x392 is register word 0x1C9, which is unassigned and has no line in
            // the dump. That leaves 30 lines from the 31 words of the main block.
            if (address != 0x392) {
                // Reg takes a word address, hence the division by 2; the data RAM rows below 0x100
                // go through SpiRead with the byte address.
                lines.push_back(Bits(row.first < 0x100 ? SpiRead(c1, address) : Reg(c1, address / 2)));
            }
        }
        expected.push_back(lines);
    }
    std::filesystem::create_directory(folder.File("cfg"));
    int32_t result = -1;
    screen = CaptureScreen([&] { result = c1.MakeConfigFiles(folder.File("cfg").c_str(), 1); });
    ASSERT_EQ(result, 0) << screen;
    for (size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(rows[r].name);
        const std::vector<std::string> lines = Lines(folder.File(std::string("cfg/") + rows[r].name));
        EXPECT_EQ(lines, expected[r]);
        for (const std::string& line : lines) {
            EXPECT_EQ(line.size(), 16u);
        }
    }
    EXPECT_EQ(Lines(folder.File("cfg/main_config_reg.cfg")).size(), 30u);
    // Line index 3 is the word at byte address 6, so it holds 0xA500 + 6.
    EXPECT_EQ(Lines(folder.File("cfg/dram1.cfg"))[3], Bits(0xA506));
    // Whole files: every line ends in one LF.
    const std::string dram2 = ReadFile(folder.File("cfg/dram2.cfg"));
    // Each of the 64 lines is 16 digits and one LF, 1088 bytes in total. A CR before the LF would
    // make the file longer.
    EXPECT_EQ(dram2.size(), 64u * 17u);
    EXPECT_EQ(dram2.substr(0, 17), Bits(0x5A00) + "\n");
}

TEST_F(Loading, TheDumpLeavesAClearOnReadStatusAlone) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    // Set directly in the core, with clear-on-read on, so that a dump going through the ordinary
    // bus read would leave 0 behind.
    c1.Core().sr = 0x00C3;
    c1.Core().clearOnRead = 1;
    std::filesystem::create_directory(folder.File("cfg"));
    CaptureScreen([&] { EXPECT_EQ(c1.MakeConfigFiles(folder.File("cfg").c_str(), 1), 0); });
    EXPECT_EQ(c1.Core().sr, 0x00C3);
    const std::vector<std::string> ch1 = Lines(folder.File("cfg/ch1_config_reg.cfg"));
    EXPECT_NE(std::find(ch1.begin(), ch1.end(), Bits(0x00C3)), ch1.end());
    // A bus read still clears it.
    EXPECT_EQ(Reg(c1, 0x105), 0x00C3);
    EXPECT_EQ(c1.Core().sr, 0);
}

TEST_F(Loading, TheDataRamFileByARelativeName) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    for (uint32_t a = 0; a < 0x80; a += 2) {
        SpiWrite(c1, a, static_cast<uint16_t>(a * 3));
    }
    int32_t result = -1;
    // With a last argument of 0 the path names a single data RAM file instead of a folder for the
    // seven. The relative name has to resolve to the fixture's folder, where the file is read
    // back.
    screen = CaptureScreen([&] { result = c1.MakeConfigFiles("ram.cfg", 0); });
    ASSERT_EQ(result, 0) << screen;
    const std::vector<std::string> lines = Lines(folder.File("ram.cfg"));
    ASSERT_EQ(lines.size(), 64u);
    for (uint32_t w = 0; w < 64; ++w) {
        EXPECT_EQ(lines[w], Bits(static_cast<uint16_t>(2 * w * 3))) << w;
    }
}

TEST_F(Loading, AnUnwritableFileEndsTheDumpAndKeepsWhatWasWritten) {
    BuildChip();
    Mc33816SimTarget& c1 = Core("C1");
    // A directory in the place of the fourth file blocks it. The files are written in the order of
    // the seven-file table, so the three before it stay on disk and the three after it are not
    // started.
    std::filesystem::create_directories(folder.File("cfg/ch2_config_reg.cfg"));
    int32_t result = -1;
    screen = CaptureScreen([&] { result = c1.MakeConfigFiles(folder.File("cfg").c_str(), 1); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(screen.find("Unable to open the following configuration file for writing"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("ch2_config_reg.cfg"), std::string::npos) << screen;
    for (const char* kept : {"dram1.cfg", "dram2.cfg", "ch1_config_reg.cfg"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.File(std::string("cfg/") + kept))) << kept;
    }
    for (const char* never : {"diag_config_reg.cfg", "io_config_reg.cfg", "main_config_reg.cfg"}) {
        EXPECT_FALSE(std::filesystem::exists(folder.File(std::string("cfg/") + never))) << never;
    }
}

} // namespace
} // namespace mc33816_test
