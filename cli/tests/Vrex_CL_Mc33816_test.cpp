// The console runner on a whole MC33816 of the tests' own: four cores bound to one master, the data RAMs
// and registers in SPI space, the pins; the script checks them and the exit code gives the verdict.

#include "Cl_Project_Run.h"

#include "engine/mc33816/isa/Spd816Encoder.h"
#include "platform/win/Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using cl_project::Contains;
using cl_project::ReadAll;
using cl_project::Run_Result;

class VrexClMc33816 : public testing::Test {
protected:
    void SetUp() override {
        const fs::path data = fs::path(VREX_CLI_TEST_DATA_DIR) / "mc33816";
        fs::copy_file(data / "mc33816_chip.cmd", project / "mc33816_chip.cmd");
        // The chip's build script is the simulator tests' own. A project names its build script relative
        // to the program's folder: this one names it by its full path.
        const fs::path build =
            fs::path(VREX_CLI_TEST_DATA_DIR) / "../../../engine/mc33816/tests/data/Mc33816Chip.VrexBuild";
        std::string text = ReadAll(data / "mc33816_chip.TelvoProject");
        const std::string script = "\"Mc33816Chip.VrexBuild\"";
        ASSERT_NE(text.find(script), std::string::npos);
        text.replace(text.find(script), script.size(), "\"" + fs::canonical(build).string() + "\"");
        std::ofstream(project / "mc33816_chip.TelvoProject", std::ios::binary) << text;
    }

    Run_Result Run(const std::vector<std::string>& more) {
        return here.Run(name + ".TelvoProject", name, more);
    }

    cl_project::Project_Folder here{"vrex_cl_mc_"};
    const fs::path& folder = here.folder;
    const fs::path& project = here.project;
    // The project and test name.
    std::string name = "mc33816_chip";
};

TEST_F(VrexClMc33816, TheWholeChipPassesItsRegisterDataAndPinChecks) {
    const Run_Result run = Run({});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.log;
    for (const char* kind : {"Warning:", "Error:", "Please Note:", "Internal diagnostics", "[FAIL]"}) {
        EXPECT_FALSE(Contains(run.out, kind)) << kind << "\n" << run.out;
        EXPECT_FALSE(Contains(run.log, kind)) << kind << "\n" << run.log;
    }
    EXPECT_TRUE(Contains(run.log, ",   PASSED\n")) << run.log;
    // The checks ran: the unlocked entry point, the prescalers, the data word, the pins.
    for (const char* line : {"Expected 0x0155, Found 0x0155 (0x0155 & 0xFFFF) [PASS]",
                             "Expected 0x0123, Found 0x0123 (0x0123 & 0xFFFF) [PASS]",
                             "Expected 0xBEEF, Found 0xBEEF (0xBEEF & 0xFFFF) [PASS]",
                             "Expected 0x0090, Found 0x0090 (0x0090 & 0x0090) [PASS]"}) {
        EXPECT_TRUE(Contains(run.log, line)) << line << "\n" << run.log;
    }
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
}

TEST_F(VrexClMc33816, AWrongExpectedPrescalerFailsWithExitCode255) {
    const Run_Result run = Run({"-dFAIL_ON_PURPOSE"});
    EXPECT_EQ(run.exitCode, 255) << run.out << run.log;
    EXPECT_TRUE(Contains(run.log, "The following user-defined verification test has failed:")) << run.log;
    EXPECT_TRUE(Contains(run.log, "FAILED, count=1")) << run.log;
    EXPECT_TRUE(Contains(run.log, "Expected 0x0124, Found 0x0123 (0x0123 & 0xFFFF) [FAIL]")) << run.log;
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
}

// The value after a macro name of the generated header, or -1.
int64_t HeaderValue(const std::string& header, const std::string& macro) {
    const size_t at = header.find("#define  " + macro);
    if (at == std::string::npos) {
        return -1;
    }
    const size_t hex = header.find("0x", at);
    return hex == std::string::npos ? -1 : std::stoll(header.substr(hex + 2, 4), nullptr, 16);
}

// The CRC-32 of the bytes as bzip2 gives it: the first block header carries the block's CRC as bytes 10
// to 13.
uint32_t Bzip2Crc(const std::string& bytes, const fs::path& folder) {
    std::ofstream(folder / "crc.bin", std::ios::binary) << bytes;
    EXPECT_EQ(win::RunCommandShell("bzip2 -c crc.bin > crc.bz2", folder.c_str()), 0);
    const std::string packed = ReadAll(folder / "crc.bz2");
    EXPECT_GE(packed.size(), 14u);
    uint32_t crc = 0;
    for (size_t k = 10; k < 14 && k < packed.size(); ++k) {
        crc = crc << 8 | static_cast<uint8_t>(packed[k]);
    }
    fs::remove(folder / "crc.bin");
    fs::remove(folder / "crc.bz2");
    return crc;
}

TEST_F(VrexClMc33816, TheLoadedSRecordGetsItsHeaderWithTheChecksumBzip2Gives) {
    // Twenty code words from the encoder, as big-endian bytes, made an S-record by srec_cat.
    std::string bytes;
    for (uint32_t n = 0; n < 20; ++n) {
        const int32_t word = Spd816Encode("addi", {n % 5, n % 16, (n + 1) % 5});
        ASSERT_GE(word, 0);
        bytes += static_cast<char>(word >> 8);
        bytes += static_cast<char>(word & 0xFF);
    }
    std::ofstream(project / "inj.bin", std::ios::binary) << bytes;
    ASSERT_EQ(win::RunCommandShell("srec_cat inj.bin -binary -o inj.srec -motorola -address-length=2",
                                   project.c_str()),
              0);
    ASSERT_EQ(win::RunCommandShell("bzip2 -c inj.bin > inj.bz2", project.c_str()), 0);
    const std::string packed = ReadAll(project / "inj.bz2");
    ASSERT_GE(packed.size(), 14u);
    // The first block header carries the block's CRC-32 as bytes 10 to 13.
    uint32_t crc = 0;
    for (size_t k = 10; k < 14; ++k) {
        crc = crc << 8 | static_cast<uint8_t>(packed[k]);
    }
    // The project names the S-record as its code.
    std::string text = ReadAll(project / "mc33816_chip.TelvoProject");
    const std::string script = "set_string(SCRIPT_NAME,0,\"mc33816_chip.cmd\");";
    ASSERT_NE(text.find(script), std::string::npos);
    text.insert(text.find(script) + script.size(), "\n        set_string(CODE_NAME,0,\"inj.srec\");");
    std::ofstream(project / "mc33816_chip.TelvoProject", std::ios::binary) << text;

    const Run_Result run = Run({});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.log;
    const std::string header = ReadAll(project / "inj_defines.h");
    ASSERT_FALSE(header.empty()) << run.out << run.log;
    EXPECT_EQ(header.rfind("// Orvanta GENERATED AUTO HEADER FILE FOR THE MC33816.\n\n", 0), 0u) << header;
    EXPECT_EQ(HeaderValue(header, "_OV816AH_CODE_WIDTH_"), 20);
    EXPECT_EQ(HeaderValue(header, "_OV816AH_CHECKSUM_HIGH_"), crc >> 16) << header;
    EXPECT_EQ(HeaderValue(header, "_OV816AH_CHECKSUM_LOW_"), crc & 0xFFFF) << header;
    // No labels: the header ends with the comment block.
    const std::string last = "// verify_pd816_isr_valid(_OV816CL_My_software_interrupt_handler_);\n";
    ASSERT_GE(header.size(), last.size());
    EXPECT_EQ(header.substr(header.size() - last.size()), last);
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
}

} // namespace

namespace {

// The bundled MC33816 example: its code images from the build, its project, script and vectors copied.
class VrexClMc33816Example : public VrexClMc33816 {
protected:
    void SetUp() override {
        VrexClMc33816::SetUp();
        name = "mc33816_injector";
        const fs::path source = VREX_MC33816_EXAMPLE_DIR;
        const fs::path images = VREX_MC33816_EXAMPLE_IMAGES;
        for (const fs::path& file : {
                 source / "mc33816_injector.TelvoProject",
                 source / "mc33816_injector.cmd",
                 source / "mc33816_host.cmd",
                 source / "mc33816_injector.vec",
                 source / "mc33816_injector.ebv",
             }) {
            fs::copy_file(file, project / file.filename());
        }
        // Each channel's code in the chip's text format with its listing, source and states.
        for (const char* channel : {"mc33816_ch1", "mc33816_ch2"}) {
            for (const char* suffix : {".dfi", ".asm", ".psc", ".SmDebug"}) {
                const std::string file = std::string(channel) + suffix;
                fs::copy_file(images / file, project / file);
            }
        }
    }
};

TEST_F(VrexClMc33816Example, TheInjectorExampleRunsWithEveryAlertOnAndNoMessage) {
    const Run_Result run = Run({});
    const std::string& log = run.log;
    EXPECT_EQ(run.exitCode, 0) << run.out << log;
    for (const char* kind : {"Warning:", "Error:", "Please Note:", "Internal diagnostics", "[FAIL]"}) {
        EXPECT_FALSE(Contains(run.out, kind)) << kind << "\n" << run.out;
        EXPECT_FALSE(Contains(log, kind)) << kind << "\n" << log;
    }
    EXPECT_FALSE(Contains(run.err, "Sanitizer") || Contains(run.err, "runtime error:")) << run.err;
    // The loads wrote their headers beside the images, and the script read them: each with the code
    // width, the checksum and a line for every label of the listing, at its byte address.
    for (const char* channel : {"mc33816_ch1", "mc33816_ch2"}) {
        const std::string header = std::string(channel) + "_defines.h";
        EXPECT_EQ(ReadAll(project / header), ReadAll(fs::path(VREX_CLI_TEST_DATA_DIR) / "mc33816" / header))
            << header;
        // The checksum is the CRC bzip2 gives the code words, the width their count.
        std::istringstream dfi(ReadAll(project / (std::string(channel) + ".dfi")));
        std::string bytes;
        for (std::string line; std::getline(dfi, line);) {
            const uint32_t word = static_cast<uint32_t>(std::stoul(line, nullptr, 2));
            bytes += static_cast<char>(word >> 8);
            bytes += static_cast<char>(word & 0xFF);
        }
        const std::string text = ReadAll(project / header);
        EXPECT_EQ(HeaderValue(text, "_OV816AH_CODE_WIDTH_"), static_cast<int64_t>(bytes.size() / 2));
        const uint32_t crc = Bzip2Crc(bytes, project);
        EXPECT_EQ(HeaderValue(text, "_OV816AH_CHECKSUM_HIGH_"), crc >> 16) << header;
        EXPECT_EQ(HeaderValue(text, "_OV816AH_CHECKSUM_LOW_"), crc & 0xFFFF) << header;
    }
    // hs1 and ls1 on through the shortcuts in the boost phase, ls1 alone in the hold (the pin words also
    // hold the converter's switch and comparator, which run on their own); the injections and the loops
    // counted.
    for (const char* line : {"Expected 0x0021, Found 0x0021 (", "Expected 0x0020, Found 0x0020 (",
                             "Expected 0x0001, Found 0x0001 (0x0001 & 0xFFFF) [PASS]",
                             "Expected 0x000D, Found 0x000D (0x000D & 0xFFFF) [PASS]",
                             "Expected 0x000B, Found 0x000B (0x000B & 0xFFFF) [PASS]",
                             "Expected 0x0002, Found 0x0002 (0x0002 & 0xFFFF) [PASS]"}) {
        EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
    }
    EXPECT_TRUE(Contains(log, ",   PASSED\n")) << log;
    // The seven configuration files of the run's end, the data RAM of channel 1 one word a line: the
    // pulse count at word 0x10 and core 1's loop count after it.
    // Each one word a line in binary digits: channel 1's configuration starts with the host script's
    // Flash_enable, start configuration, code width, checksums and entry points.
    for (const char* file : {"dram1.cfg", "dram2.cfg", "ch1_config_reg.cfg", "ch2_config_reg.cfg",
                             "diag_config_reg.cfg", "io_config_reg.cfg", "main_config_reg.cfg"}) {
        EXPECT_EQ(ReadAll(project / file),
                  ReadAll(fs::path(VREX_CLI_TEST_DATA_DIR) / "mc33816" / "config" / file))
            << file;
    }
    std::istringstream dram(ReadAll(project / "dram1.cfg"));
    std::vector<std::string> words;
    for (std::string line; std::getline(dram, line);) {
        words.push_back(line);
    }
    ASSERT_EQ(words.size(), 64u);
    EXPECT_EQ(words[0x10], "0000000000000010");
    EXPECT_EQ(words[0x11], "0000000000001101");
    // The host's set-up script as SPI calls: its comments and command lines copied, each write with the
    // chip select and word address, the signatures from the generated headers.
    const fs::path expected = fs::path(VREX_CLI_TEST_DATA_DIR) / "mc33816" / "mc33816_host.spi";
    EXPECT_EQ(ReadAll(project / "mc33816_host.spi"), ReadAll(expected));
    // Channel 2's program space disassembled: each loop as the generator encoded it, unloaded words as
    // words no row cracks.
    EXPECT_EQ(ReadAll(project / "mc33816_ch2.dis"),
              ReadAll(fs::path(VREX_CLI_TEST_DATA_DIR) / "mc33816" / "mc33816_ch2.dis"));
}

TEST_F(VrexClMc33816Example, AnEdgeOneClockOffTheMasterFails) {
    // The end of the boost phase, hs1 off, put at clock 48 instead of 47: the run's edge comes one clock
    // too soon. ls1 stays on there, so only HS1 fails.
    std::string master = ReadAll(project / "mc33816_injector.ebv");
    const std::string off = "000000000011.205149492, 0, 1, 1, ";
    ASSERT_NE(master.find(off), std::string::npos) << master;
    master.replace(master.find(off), off.size(), "000000000011.443556928, 0, 1, 1, ");
    std::ofstream(project / "mc33816_injector.ebv", std::ios::binary) << master;
    const Run_Result run = Run({});
    EXPECT_EQ(run.exitCode, 255) << run.out << run.log;
    EXPECT_TRUE(Contains(
        run.log, "Pin \"HS1\" failed at time 11.444 us; its transition to 0 occurred 0.238 us too soon"))
        << run.log;
    EXPECT_FALSE(Contains(run.log, "Pin \"LS1\" failed")) << run.log;
    EXPECT_FALSE(Contains(run.log, "Pin \"WAIT\" failed")) << run.log;
}

// The run loop takes the four bound cores of a chip in one entry a chip clock; stepped one core a tick
// instead, the run leaves every output as it was, byte for byte: the console text and the log (with the
// master's edge check, the pin, data RAM and current checks at their times), the data RAM and
// configuration files and the disassembly.
TEST_F(VrexClMc33816Example, ReferenceSteppingGivesTheSameOutputsByteForByte) {
    const std::vector<std::string> files = {
        "dram1.cfg",           "dram2.cfg",         "ch1_config_reg.cfg",  "ch2_config_reg.cfg",
        "diag_config_reg.cfg", "io_config_reg.cfg", "main_config_reg.cfg", "mc33816_ch2.dis"};
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "-dFAIL_ON_PURPOSE" : "as shipped");
        std::vector<std::string> outputs[2];
        for (int32_t reference = 0; reference < 2; ++reference) {
            std::vector<std::string> more;
            if (failing) {
                more.push_back("-dFAIL_ON_PURPOSE");
            }
            if (reference) {
                more.push_back("-ReferenceStepping");
            }
            const Run_Result run = Run(more);
            EXPECT_EQ(run.exitCode, failing ? 255 : 0) << run.out << run.log;
            // The result line's wall-clock stamp is the one text that differs by right.
            static const std::regex stamp(R"(\d{4}-\d\d-\d\d, \d{1,2}:\d\d:\d\d\.\d{3})");
            outputs[reference] = {run.out, std::regex_replace(run.log, stamp, "(stamp)")};
            for (const std::string& file : files) {
                outputs[reference].push_back(ReadAll(project / file));
                EXPECT_FALSE(outputs[reference].back().empty()) << file;
                fs::remove(project / file);
            }
        }
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        for (size_t k = 0; k < outputs[0].size(); ++k) {
            EXPECT_EQ(outputs[0][k], outputs[1][k]) << "output " << k;
        }
    }
}

TEST_F(VrexClMc33816Example, AWrongPulseCountAndAnUnreachedCurrentFailWithExitCode255) {
    const Run_Result run = Run({"-dFAIL_ON_PURPOSE"});
    EXPECT_EQ(run.exitCode, 255) << run.out << run.log;
    EXPECT_TRUE(Contains(run.log, "Expected 0x0003, Found 0x0002 (0x0002 & 0xFFFF) [FAIL]")) << run.log;
    // The injector's current never reaches the range the script asks for.
    EXPECT_TRUE(Contains(run.log, "The sense1 current verification failed.")) << run.log;
    EXPECT_TRUE(Contains(run.log, "User-specified acceptable range is 5.0 A to 6.0 A")) << run.log;
    EXPECT_TRUE(Contains(run.log, "FAILED, count=2")) << run.log;
}

} // namespace
