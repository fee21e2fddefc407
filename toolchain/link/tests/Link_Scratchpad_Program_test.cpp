// Scratchpad variables of the global-scratchpad model that the final placement moves, compiled by the
// built ZELT_cc and linked by the built ZELT_link: every access in the listing goes to the address the
// map gives its variable, and the program run by the built Vrex_CL reads back what it wrote.

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace {

using link_test::Lines;
using link_test::Run_Result;

// x1 and x2 in sibling blocks of Work share one place; x3, in a block inside x1's, needs its own. Each is
// written directly and read through a pointer, and Work keeps its result in a register it saves in
// scratchpad memory, as it does its argument frame.
constexpr const char* kSource = R"(_eTPU_class K
{
public:
    int24 in;
    int24 out;
    _eTPU_thread Go(_eTPU_matches_disabled);
    _eTPU_entry_table entries;
};

int24 Work(int24 a)
{
    int24 r = 0;
    if (a > 3) {
        int24 x1 = a + 1;
        int24* p1 = &x1;
        if (a > 5) {
            int24 x3 = a + 3;
            int24* p3 = &x3;
            r = *p3;
        }
        r = r + *p1;
    } else {
        int24 x2 = a + 2;
        int24* p2 = &x2;
        r = *p2 - a;
    }
    return r;
}

_eTPU_thread K::Go(_eTPU_matches_disabled)
{
    out = Work(in);
}

// clang-format off
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table K::entries = {
    "1xxx00x", Go, "1xxx01x", Go, "1xxx10x", Go, "1xxx11x", Go,
    "2xxxxxx", Go, "3xxxxxx", Go,
    "4xxxxxx", Go, "5xxxxxx", Go, "6xxxxxx", Go, "7xxxxxx", Go,
    "0111x0x", Go, "0111x1x", Go,
    "000100x", Go, "000101x", Go, "000110x", Go, "000111x", Go,
    "001000x", Go, "001001x", Go, "001010x", Go, "001011x", Go,
    "001100x", Go, "001101x", Go, "001110x", Go, "001111x", Go,
    "010000x", Go, "010001x", Go, "010010x", Go, "010011x", Go,
    "0101x0x", Go, "0101x1x", Go,
    "0110x0x", Go, "0110x1x", Go,
};
// clang-format on
)";

class Scratchpad_Program_Test : public link_test::Link_Folder_Test {
protected:
    // The global scratchpad variables of the map, by name; a name met twice keeps its first address.
    std::map<std::string, int32_t> ScratchpadMap(const std::string& map) const {
        std::map<std::string, int32_t> addresses;
        bool inside = false;
        static const std::regex row(R"(^\S+\s+0x([0-9a-fA-F]+)\s+0x[0-9a-fA-F]+\s.*\s(\S+)\s*$)");
        for (const std::string& line : Lines(map)) {
            if (line.rfind(".globalscratchpad (SDM)", 0) == 0) {
                inside = true;
                continue;
            }
            if (!inside)
                continue;
            if (line.rfind("SDM Segment Summary", 0) == 0)
                break;
            std::smatch m;
            if (!std::regex_match(line, m, row))
                continue;
            addresses.emplace(m[2].str(), static_cast<int32_t>(std::stoul(m[1].str(), nullptr, 16)));
        }
        return addresses;
    }
    // The listing's opcode lines under the source line that holds the text, up to the next source line.
    static std::vector<std::string> OpcodesOf(const std::vector<std::string>& listing,
                                              const std::string& source) {
        // A sub-instruction of the same opcode continues on a line of its own.
        static const std::regex opcode(R"(^([0-9A-F]{4}: 0x[0-9A-F]{8}| +:) .*)");
        std::vector<std::string> found;
        for (size_t i = 0; i < listing.size(); ++i) {
            if (std::regex_match(listing[i], opcode) || listing[i].find(source) == std::string::npos)
                continue;
            for (size_t j = i + 1; j < listing.size() && std::regex_match(listing[j], opcode); ++j)
                found.push_back(listing[j]);
            break;
        }
        return found;
    }
    static std::string Hex(int32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
        return text;
    }
};

TEST_F(Scratchpad_Program_Test, MovedVariablesAreAccessedWhereTheMapPlacesThem) {
    Write("sp.c", kSource);
    const Run_Result compiled =
        RunProgram(VREX_BIN_DIR "/ZELT_cc", {"sp.c", "-globalscratchpad", "-verb=0", "-out=sp.eao"});
    ASSERT_EQ(compiled.code, 0) << compiled.console;

    struct Variant {
        const char* name;
        std::vector<std::string> options;
    };
    const Variant variants[] = {{"optimised", {}}, {"unoptimised", {"-opt-", "-ana-"}}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        std::vector<std::string> args = {"sp.eao", "-lst", "-map", "-out=sp"};
        args.insert(args.end(), v.options.begin(), v.options.end());
        const Run_Result linked = Link(args);
        ASSERT_EQ(linked.code, 0) << linked.console;
        const std::map<std::string, int32_t> at = ScratchpadMap(Read("sp.map"));
        for (const char* name : {"x1", "x2", "x3"})
            ASSERT_EQ(at.count(name), 1u) << name << "\n" << Read("sp.map");
        // The sibling blocks share; the nested block does not.
        EXPECT_EQ(at.at("x1"), at.at("x2"));
        EXPECT_NE(at.at("x3"), at.at("x1"));

        const std::vector<std::string> listing = Lines(Read("sp.lst"));
        struct Access {
            const char* variable;
            std::string source; // the source line whose opcodes hold the access
            std::string text;   // the access, with the variable's address
        };
        const Access accesses[] = {
            {"x1", "int24 x1 = a + 1;", "*((global int24 *) " + Hex(at.at("x1")) + ") = "},
            {"x3", "int24 x3 = a + 3;", "*((global int24 *) " + Hex(at.at("x3")) + ") = "},
            {"x2", "int24 x2 = a + 2;", "*((global int24 *) " + Hex(at.at("x2")) + ") = "},
            {"x1", "int24* p1 = &x1;", "((u24) 0)+" + Hex(at.at("x1")) + ";;"},
            {"x3", "int24* p3 = &x3;", "((u24) 0)+" + Hex(at.at("x3")) + ";;"},
            {"x2", "int24* p2 = &x2;", "((u24) 0)+" + Hex(at.at("x2")) + ";;"},
        };
        for (const Access& a : accesses) {
            const std::vector<std::string> opcodes = OpcodesOf(listing, a.source);
            std::string all;
            bool found = false;
            for (const std::string& line : opcodes) {
                all += line + "\n";
                found = found || line.find(a.text) != std::string::npos;
            }
            EXPECT_TRUE(found) << a.variable << ": no \"" << a.text << "\" under \"" << a.source << "\":\n"
                               << all;
        }
        // No global access goes anywhere but to a scratchpad variable's bytes.
        static const std::regex global(R"(\*\(\(global int24 \*\) 0x([0-9A-F]+)\))");
        for (const std::string& line : listing)
            for (std::sregex_iterator it(line.begin(), line.end(), global), end; it != end; ++it) {
                const int32_t address = static_cast<int32_t>(std::stoul((*it)[1].str(), nullptr, 16));
                bool inVariable = false;
                for (const auto& [name, start] : at)
                    inVariable = inVariable || (address >= start && address < start + 4);
                EXPECT_TRUE(inVariable) << line;
            }
    }
}

TEST_F(Scratchpad_Program_Test, TheLinkedProgramReadsBackWhatItWrote) {
    Write("sp.c", kSource);
    const Run_Result compiled =
        RunProgram(VREX_BIN_DIR "/ZELT_cc", {"sp.c", "-globalscratchpad", "-verb=0", "-out=sp.eao"});
    ASSERT_EQ(compiled.code, 0) << compiled.console;
    Write("sp.TelvoProject", "project_file_version(4, 82, 0x42);\n\n"
                             "start_object_settings(MCU,0x0);\n"
                             "    set_string(VREX_BUILD_NAME,0,\"etpu_toggle.VrexBuild\");\n"
                             "    start_object_settings(TOP_TARGET,0x0);\n"
                             "        set_string(SCRIPT_NAME,0,\"sp.cmd\");\n"
                             "    end_object_settings(TOP_TARGET,0x0);\n"
                             "end_object_settings(MCU,0x0);\n");
    // Work(a): a + 2 - a below 4, a + 1 up to 5, (a + 3) + (a + 1) above.
    struct Input {
        int32_t in;
        int32_t out;
    };
    const Input inputs[] = {{2, 2}, {3, 2}, {4, 5}, {5, 6}, {6, 16}, {7, 18}, {0x100, 0x204}};
    const auto script = [&](int32_t wrongAt) {
        std::string text = "load_executable(\"sp.elf\");\n"
                           "set_clk_period(10000000);\n"
                           "write_tcr1_control(2);\n"
                           "write_tcr1_prescaler(1);\n"
                           "write_global_time_base_enable(1);\n"
                           "set_to_etpu_entry_func(0, 0, 1);\n"
                           "write_entry_table_base_addr(0);\n"
                           "write_chan_base_addr(0, 0x100);\n"
                           "write_chan_func(0, 0);\n"
                           "write_chan_mode(0, 0);\n"
                           "write_chan_cpr(0, 1);\n";
        int32_t time = 0;
        for (size_t i = 0; i < std::size(inputs); ++i) {
            // The frame offsets of in and out, from the defines header.
            time += 50;
            text += "write_chan_data24(0, 1, " + std::to_string(inputs[i].in) + ");\n";
            text += "write_chan_data24(0, 5, 0x5A5A5A);\n";
            text += "write_chan_hsrr(0, 7);\n";
            text += "at_time(" + std::to_string(time) + ");\n";
            text += "verify_chan_data24(0, 5, " +
                    std::to_string(inputs[i].out + (static_cast<int32_t>(i) == wrongAt ? 1 : 0)) + ");\n";
        }
        return text + "exit();\n";
    };

    struct Variant {
        const char* name;
        std::vector<std::string> options;
    };
    const Variant variants[] = {{"optimised", {}}, {"unoptimised", {"-opt-", "-ana-"}}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        std::vector<std::string> args = {"sp.eao", "-out=sp"};
        args.insert(args.end(), v.options.begin(), v.options.end());
        const Run_Result linked = Link(args);
        ASSERT_EQ(linked.code, 0) << linked.console;
        const std::string defines = Read("sp_defines.h");
        ASSERT_NE(defines.find("#define _CPBA24_K_in_                            0x01"), std::string::npos)
            << defines;
        ASSERT_NE(defines.find("#define _CPBA24_K_out_                           0x05"), std::string::npos)
            << defines;

        // As written every check passes; with one expectation wrong the run fails on it.
        for (const int32_t wrongAt : {-1, 4}) {
            Write("sp.cmd", script(wrongAt));
            std::filesystem::remove(Path("run.log"));
            const Run_Result run =
                RunProgram(VREX_CL_PROGRAM, {"-AutoRun", "-p" + Path("sp.TelvoProject"),
                                             "-lf5" + Path("run.log"), "-lfmTestSuite", "-tnscratchpad"});
            const std::string log = Read("run.log");
            int32_t passed = 0;
            int32_t failed = 0;
            for (const std::string& line : Lines(log)) {
                passed += line.find("[PASS]") != std::string::npos ? 1 : 0;
                failed += line.find("[FAIL]") != std::string::npos ? 1 : 0;
            }
            const int32_t checks = static_cast<int32_t>(std::size(inputs));
            if (wrongAt < 0) {
                EXPECT_EQ(run.code, 0) << run.console << log;
                EXPECT_EQ(passed, checks) << log;
                EXPECT_EQ(failed, 0) << log;
            } else {
                EXPECT_EQ(run.code, 255) << run.console << log;
                EXPECT_EQ(failed, 1) << log;
            }
            EXPECT_EQ(run.console.find("Warning:"), std::string::npos) << run.console;
        }
    }
}

} // namespace
