// The SPI command export of scripts of our own: copied comments and command lines, each call line,
// data RAM addresses of both channels, pins, waits, one warning for many unsupported commands, the
// relative-path warning, the script position put back and the two missing-file errors.

#include "common/File_Name.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Test_Target.h"
#include "engine/mc33816/Mc33816SpiCmdExporter.h"
#include "engine/scripting/ScriptHelperParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Goes to the parser's constructor and to both target names, so the names belong to the kind of
// target that the parser works for.
constexpr int32_t kScriptKind = 3;
constexpr int32_t kChannel2A = 2;
constexpr int32_t kChannel2B = 3;

// A file that cannot be opened gives an empty string, so a missing output file shows up as a
// mismatch with the expected text.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before the parser or the exporter opens it.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Each test gets its own folder and parser. Parse comes before Export, since the exporter walks
// the commands that the parser holds.
class Mc33816SpiExport : public testing::Test {
protected:
    // Parses the script; the chip's four cores are targets 0 to 3, channel 2 being 2 and 3.
    void Parse(const std::string& path) {
        // The names are registered before parsing because the script may address a core by prefix,
        // as in "C3.modify_mem_u16".
        parser.AddTargetName("C1", kScriptKind, 0);
        parser.AddTargetName("C3", kScriptKind, kChannel2A);
        File_Name file;
        File_Name report;
        file.set(path.c_str());
        report.set(folder.File("script.report").c_str());
        // The assertion inside the lambda leaves only the lambda when it fails. The parse must
        // also print nothing, so screen text found later belongs to the export.
        std::string shown = fakes::CaptureScreen([&] { ASSERT_EQ(parser.ParseFile(file, report), 0); });
        ASSERT_EQ(shown, "");
    }
    // Returns the exporter's result and replaces shown with the text of this one call. The result
    // starts at -1, so a value that was never set passes for neither success (0) nor an error (1).
    int32_t Export(const std::string& output, std::string& shown) {
        Mc33816SpiCmdExporter exporter(output.c_str(), 1);
        int32_t result = -1;
        shown = fakes::CaptureScreen([&] {
            // One image path has backslashes and a drive, the other forward slashes. The first
            // exported line must hold the bare file names of both.
            result = exporter.Export(parser, "C:\\work\\images\\chan1.cip.bin", "/images/chan2.cip.bin",
                                     kChannel2A, kChannel2B);
        });
        return result;
    }

    test_target::Temp_Folder folder;
    ScriptHelperParser parser{kScriptKind, 0, "spi", 1, 0};
};

TEST_F(Mc33816SpiExport, EveryCommandLineAndCommentIsCopiedWithItsCall) {
    // 303 characters in all; the comment must come out whole, however long the line.
    const std::string longComment = "// " + std::string(300, 'x');
    const std::string script = folder.File("chip.vrexs");
    // The number in each "[@@003@@]" mark is the line of the command in this text, counting
    // comments and blank lines, so an added line shifts the marks after it. The fourth line has
    // leading blanks and a carriage return, and neither may reach the output. The last comment
    // follows the last command and is not copied.
    Write(script, "// SPI export of a script of our own\n"
                  "\n"
                  "modify_mem_u16(MC33816_SPI_SPACE, 0x214, 3, 0x0010);\n"
                  "   verify_mem_u16(MC33816_SPI_SPACE, 0x214, 0x00FF, 0x0010);\r\n"
                  "  // an indented comment\n"
                  "modify_mem_u16(MC33816_DATA_SPACE, 0x10, 1, 0x1234);\n"
                  "C3.modify_mem_u16(MC33816_DATA_SPACE, 0x10, 2, 0x00FF);\n"
                  "wait_time(12.5);\n"
                  "write_binary_pin(1, START1);\n"
                  "write_binary_pin(1, G_HS1);\n"
                  "verify_binary_pin(IRQB, 1);\n"
                  "verify_binary_pin(DRVEN, 1);\n"
                  "modify_mem_u16(MC33816_CODE_SPACE, 0x10, 1, 0x1);\n"
                  "set_voltage(14.0, VBATT);\n"
                  "set_current(1.0, VSENSE1);\n" +
                      longComment +
                      "\n"
                      "print(\"end\");\n"
                      "// after the last command\n");
    Parse(script);
    // The run is at the fifth command.
    parser.Rewind();
    // Four steps on from the first command lead to wait_time(12.5), away from both ends, so a
    // position that was merely rewound or left at the end would be noticed.
    for (int32_t n = 0; n < 4; ++n) {
        parser.Advance();
    }
    const Script_Instruction* at = parser.GetCurrentInstruction();

    std::string shown;
    ASSERT_EQ(Export(folder.File("chip.spi"), shown), 0) << shown;
    // Script addresses are in bytes and SPI addresses in 16-bit words: 0x214 becomes 0x10A and
    // data address 0x10 becomes 0x008. The data RAM of channel 2 lies 0x40 words higher, so the
    // same address through C3 gives 0x048. The third argument of modify_mem_u16 picks the call: 1
    // writes, 2 clears bits, 3 sets bits. The verify call takes value before mask, the reverse of
    // the script.
    EXPECT_EQ(Slurp(folder.File("chip.spi")),
              "spi_load_code(\"chan1.cip.bin\",\"chan2.cip.bin\");\n"
              "          // SPI export of a script of our own\n"
              "\n"
              "   //[@@003@@] modify_mem_u16(MC33816_SPI_SPACE, 0x214, 3, 0x0010);\n"
              "spi_set_mem_bits(0x0010,0x4,0x10A); // value, chip_select, address\n"
              "   //[@@004@@] verify_mem_u16(MC33816_SPI_SPACE, 0x214, 0x00FF, 0x0010);\n"
              "spi_verify_mem(0x0010,0x00FF,0x4,0x10A); // value, mask, chip_select, address\n"
              "          // an indented comment\n"
              "   //[@@006@@] modify_mem_u16(MC33816_DATA_SPACE, 0x10, 1, 0x1234);\n"
              "spi_write_mem(0x1234,0x4,0x008); // value, chip_select, address\n"
              "   //[@@007@@] C3.modify_mem_u16(MC33816_DATA_SPACE, 0x10, 2, 0x00FF);\n"
              "spi_clr_mem_bits(0x00FF,0x4,0x048); // value, chip_select, address\n"
              "   //[@@008@@] wait_time(12.5);\n"
              "wait_time(12.5);\n"
              "   //[@@009@@] write_binary_pin(1, START1);\n"
              "spi_write_pin(1,START1);\n"
              "   //[@@010@@] write_binary_pin(1, G_HS1);\n"
              "   //[@@011@@] verify_binary_pin(IRQB, 1);\n"
              "spi_verify_pin(1,IRQB);\n"
              "   //[@@012@@] verify_binary_pin(DRVEN, 1);\n"
              "   //[@@013@@] modify_mem_u16(MC33816_CODE_SPACE, 0x10, 1, 0x1);\n"
              "spi_write_mem(0x0001,0x4,0x008); // value, chip_select, address\n"
              "   //[@@014@@] set_voltage(14.0, VBATT);\n"
              "   //[@@015@@] set_current(1.0, VSENSE1);\n"
              "          " +
                  longComment +
                  "\n"
                  "   //[@@017@@] print(\"end\");\n");
    // G_HS1 and DRVEN have no SPI call: each leaves its copied command line, no call line below
    // it, and one warning.
    EXPECT_EQ(Count(shown, "Unsupported write binary pin type encountered"), 1u);
    EXPECT_EQ(Count(shown, "Unsupported verify binary pin type encountered"), 1u);
    EXPECT_EQ(Count(shown, "Unsupported memory space encountered"), 1u);
    EXPECT_EQ(Count(shown, "Unsupported script command for SPI export:"), 1u)
        << "one warning for two commands";
    EXPECT_NE(shown.find("set_voltage"), std::string::npos) << "it names the first";
    // The script was parsed by its full path, so the relative-path warning must stay away.
    EXPECT_EQ(shown.find("fully qualified"), std::string::npos);
    // The export walks the same parser that the run uses. Comparing the pointers shows that it is
    // back on the very same command.
    EXPECT_EQ(parser.GetCurrentInstruction(), at) << "the run goes on where it was";
}

// The relative path earns a warning but is no error: the result is 0 and the output is complete.
TEST_F(Mc33816SpiExport, ARelativeScriptPathWarnsAndTheOutputLandsBesideIt) {
    Write(folder.File("rel.vrexs"), "wait_time(1.0);\n");
    const std::filesystem::path was = std::filesystem::current_path();
    // Lets the bare names "rel.vrexs" and "rel.spi" resolve inside the temporary folder. The
    // working directory belongs to the whole process, so it is put back before the checks and
    // before another test can run.
    std::filesystem::current_path(folder.path);
    Parse("rel.vrexs");
    std::string shown;
    const int32_t result = Export("rel.spi", shown);
    std::filesystem::current_path(was);
    EXPECT_EQ(result, 0);
    EXPECT_NE(
        shown.find("A fully qualified path is required\nfor the script commands file\nwhen creating the SPI "
                   "commands file."),
        std::string::npos)
        << shown;
    EXPECT_EQ(Slurp(folder.File("rel.spi")), "spi_load_code(\"chan1.cip.bin\",\"chan2.cip.bin\");\n"
                                             "   //[@@001@@] wait_time(1.0);\n"
                                             "wait_time(1.0);\n");
}

// Both failures return 1 and differ only in their text. In each case the parser must stand where
// it stood before the call.
TEST_F(Mc33816SpiExport, AMissingFileIsAnErrorAndThePositionStays) {
    const std::string script = folder.File("gone.vrexs");
    Write(script, "wait_time(1.0);\nwait_time(2.0);\n");
    Parse(script);
    parser.Rewind();
    // The second command is the current one, so a position reset to the start would not pass.
    parser.Advance();
    const Script_Instruction* at = parser.GetCurrentInstruction();
    std::string shown;
    // Opening an output stream creates no folders, so this open fails while the script itself can
    // still be read.
    EXPECT_EQ(Export(folder.File("no/such/folder/out.spi"), shown), 1);
    EXPECT_NE(shown.find("Unable to open the SPI Command File for writing"), std::string::npos) << shown;
    EXPECT_EQ(parser.GetCurrentInstruction(), at);

    // The parser already holds the commands, but the export reads the script text again for the
    // lines it copies, so it fails once the file is gone.
    std::filesystem::remove(script);
    EXPECT_EQ(Export(folder.File("out.spi"), shown), 1);
    EXPECT_NE(shown.find("Unable to open the Script Command File for reading"), std::string::npos) << shown;
    EXPECT_EQ(parser.GetCurrentInstruction(), at);
}

} // namespace
