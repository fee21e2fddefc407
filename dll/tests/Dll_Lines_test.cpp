// Source lines, breakpoints and coverage through the library, on an eTPU executable with line records
// that two targets both load: the example's code image as an ELF file whose DWARF lines give its four
// threads four lines of one source file.

#include "dll/tests/Dll_Test_Support.h"

#include "engine/debuginfo/tests/Dwarf_Builder.h"
#include "engine/debuginfo/tests/Elf_Builder.h"

#include <map>

namespace {

using namespace dll_test;

// The threads of the example's image and the source lines (counted from 0) the executable gives them.
constexpr uint32_t kToggleStart = 0x800;
constexpr uint32_t kToggleMatch = 0x810;
constexpr uint32_t kCounterStart = 0x820;
constexpr uint32_t kCounterEdge = 0x830;
constexpr uint32_t kImageEnd = 0x840;
constexpr int kToggleStartLine = 2;
constexpr int kToggleMatchLine = 4;
constexpr int kCounterStartLine = 7;
constexpr int kCounterEdgeLine = 9;
constexpr int kLastLine = 11;

constexpr const char* kSource = "// The example's two functions, one line for each of their threads.\n"
                                "void Toggle(void) {\n"
                                "    start();\n"
                                "    // every half period\n"
                                "    toggle();\n"
                                "}\n"
                                "void Counter(void) {\n"
                                "    arm();\n"
                                "    // every edge\n"
                                "    count();\n"
                                "}\n"
                                "// end\n";

// The bytes of an S-record file by address.
std::map<uint32_t, uint8_t> SrecordBytes(const fs::path& path) {
    std::map<uint32_t, uint8_t> bytes;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        const char kind = line.size() > 1 ? line[1] : '0';
        if (line.empty() || line[0] != 'S' || kind < '1' || kind > '3') {
            continue;
        }
        const size_t addressDigits = 2u * static_cast<size_t>(kind - '0' + 1);
        const auto count = static_cast<size_t>(std::stoul(line.substr(2, 2), nullptr, 16));
        const auto address = static_cast<uint32_t>(std::stoul(line.substr(4, addressDigits), nullptr, 16));
        for (size_t n = 0; n + addressDigits / 2 + 1 < count; ++n) {
            bytes[address + static_cast<uint32_t>(n)] =
                static_cast<uint8_t>(std::stoul(line.substr(4 + addressDigits + 2 * n, 2), nullptr, 16));
        }
    }
    return bytes;
}

// The example's image with its lines and functions, written beside its source file.
void WriteElf(const fs::path& elfPath, const fs::path& sourcePath) {
    using namespace dwarf_build;
    const std::map<uint32_t, uint8_t> image = SrecordBytes(VREX_EXAMPLE_IMAGE);
    std::vector<uint8_t> code(kImageEnd, 0);
    for (const auto& [address, byte] : image) {
        if (address < kImageEnd) {
            code[address] = byte;
        }
    }
    const std::string file = sourcePath.string();
    Die unit(TAG_COMPILE_UNIT);
    unit.Str(AT_PRODUCER, "ZELT cc 1.0")
        .Name(file)
        .Str(AT_COMP_DIR, sourcePath.parent_path().string())
        .Data4(AT_STMT_LIST, 0);
    unit.Child(Die(TAG_SUBPROGRAM)
                   .Name("Toggle")
                   .Flag(AT_EXTERNAL)
                   .Data1(AT_DECL_FILE, 1)
                   .Addr(AT_LOW_PC, kToggleStart)
                   .Addr(AT_HIGH_PC, kCounterStart));
    unit.Child(Die(TAG_SUBPROGRAM)
                   .Name("Counter")
                   .Flag(AT_EXTERNAL)
                   .Data1(AT_DECL_FILE, 1)
                   .Addr(AT_LOW_PC, kCounterStart)
                   .Addr(AT_HIGH_PC, kImageEnd));
    Sections s = Builder().Build(unit);
    LineProgram lines;
    lines.files = {file};
    lines.SetAddress(kToggleStart).AdvanceLine(kToggleStartLine).Copy();
    lines.AdvancePc(kToggleMatch - kToggleStart).AdvanceLine(kToggleMatchLine - kToggleStartLine).Copy();
    lines.AdvancePc(kCounterStart - kToggleMatch).AdvanceLine(kCounterStartLine - kToggleMatchLine).Copy();
    lines.AdvancePc(kCounterEdge - kCounterStart).AdvanceLine(kCounterEdgeLine - kCounterStartLine).Copy();
    lines.AdvancePc(kImageEnd - kCounterEdge).EndSequence();
    s.line = lines.Build();
    elf_build::Elf elf;
    elf.Add(elf_build::Segment{1, 0, code});
    elf.AddDwarf2(s);
    elf_build::WriteFile(elfPath.string(), elf.Build());
}

// The example's engine twice: engine A as "eTPU", a second one as "eTPU_B".
std::string TwoTargetBuild() {
    const std::string one = ReadFile(fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.VrexBuild");
    std::string two;
    std::istringstream in(one);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("//", 0) == 0) {
            continue;
        }
        const size_t at = line.find("\"eTPU\"");
        if (at != std::string::npos) {
            line.replace(at, 6, "\"eTPU_B\"");
        }
        two += line + "\n";
    }
    return one + two;
}

class DllLines : public testing::Test {
protected:
    void SetUp() override {
        set_screen_handler(RecordingHandler);
        WriteFile(example / "toggle.c", kSource);
        WriteElf(example / "toggle.elf", example / "toggle.c");
        WriteFile(example / "etpu_toggle.VrexBuild", TwoTargetBuild());
        WriteFile(example / "lines.cmd", ScriptWithoutExit());
        ASSERT_EQ(OpenExample(example, "lines.cmd", "toggle.elf"), 0) << Record().All();
        source = example.Path("toggle.c");
        script = example.Path("lines.cmd");
    }

    Example_Folder example;
    std::string source;
    std::string script;
};

TEST_F(DllLines, TwoTargetsHoldTheOneSourceFile) {
    for (const char* target : {"eTPU", "eTPU_B"}) {
        File_Buffer name;
        EXPECT_EQ(do_file(target, name, 16, 2, 0), 0) << target;
        EXPECT_EQ(name.str(), source) << target;
        File_Buffer none;
        EXPECT_EQ(do_file(target, none, 16, 2, 1), 1) << target;
    }
    std::printf("%s\n", Record().All().c_str());
}

} // namespace

namespace {

// The word of the image at an address, as the mixed view shows it.
std::string OpcodeText(uint32_t address) {
    const std::map<uint32_t, uint8_t> image = SrecordBytes(VREX_EXAMPLE_IMAGE);
    uint32_t word = 0;
    for (uint32_t n = 0; n < 4; ++n) {
        const auto at = image.find(address + n);
        word = (word << 8) | (at == image.end() ? 0u : at->second);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04X: 0x%08X", address, word);
    return text;
}

// The line (from 0) of the first line of the file that holds the text; -1 when none does.
int LineOf(const std::string& file, const std::string& part) {
    std::istringstream in(ReadFile(file));
    int n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        if (Has(line, part)) {
            return n;
        }
    }
    return -1;
}

// The mixed view's rows of the file as a host sees them: the source lines and the first row of each
// opcode, by the text get_mixed_asm_line gives.
TEST_F(DllLines, MixedLinesAreTheInstructionsOfTheSourceLines) {
    struct Case {
        int line;
        int result;
        std::string starts;
    };
    const Case cases[] = {
        {0, 1, ""},                // a comment
        {kToggleStartLine, 1, ""}, // the source line itself carries no code
        {kToggleStartLine + 1, 0, OpcodeText(kToggleStart)},
        {kToggleStartLine + 2, 0, OpcodeText(kToggleStart + 4)},
        {kToggleStartLine + 3, 0, "    : " + OpcodeText(kToggleStart + 4).substr(6)},
        {13, 0, OpcodeText(kToggleMatch)},
        {35, 0, OpcodeText(kCounterEdge)},
        {46, 1, ""}, // past the view's last line
    };
    for (const char* target : {"eTPU", "eTPU_B"}) {
        for (const Case& c : cases) {
            char text[VREX_DLL_TEXT_SIZE] = "untouched";
            EXPECT_EQ(get_mixed_asm_line(target, source.c_str(), text, c.line), c.result)
                << target << " " << c.line;
            if (c.result == 0) {
                EXPECT_EQ(std::string(text).substr(0, c.starts.size()), c.starts) << c.line;
                EXPECT_EQ(std::string(text).find('\n'), std::string::npos) << text;
            }
        }
    }
    char text[VREX_DLL_TEXT_SIZE] = "";
    EXPECT_EQ(get_mixed_asm_line("eTPU_C", source.c_str(), text, 13), 1);
    EXPECT_EQ(get_mixed_asm_line("eTPU", script.c_str(), text, 13), 1);
}

TEST_F(DllLines, TheNearestLineIsSoughtFromTheHostsLineInEveryTarget) {
    struct Case {
        const char* what;
        int mixed;
        int line;
        int index;
        int result;
        int answer;
    };
    const int lastScriptLine = LineOf(script, "verify_chan_data24(1, 1, 6)");
    const Case cases[] = {
        {"a comment before the code", 1, 0, -1, 0, kToggleStartLine + 1},
        {"the line's first instruction", 1, kToggleStartLine, -1, 0, kToggleStartLine + 1},
        {"its first by position", 1, kToggleStartLine, 0, 0, kToggleStartLine + 1},
        // Both targets hold the file: the second must not start from the first one's answer.
        {"its second", 1, kToggleStartLine, 1, 0, kToggleStartLine + 2},
        {"its fourth", 1, kToggleStartLine, 3, 0, kToggleStartLine + 7},
        {"beyond its instructions", 1, kToggleStartLine, 4, 1, kToggleStartLine},
        {"an opcode of two rows starts the first", 1, kCounterStartLine, -1, 0, 24},
        {"past the source", 1, kLastLine + 1, -1, 1, kLastLine + 1},
        {"a script's first command", 0, 0, -1, 0, LineOf(script, "set_clk_period")},
        {"a command line itself", 0, lastScriptLine, -1, 0, lastScriptLine},
        {"after the last command", 0, lastScriptLine + 1, -1, 1, -1},
    };
    for (const Case& c : cases) {
        int line = c.line;
        int index = c.index;
        const std::string& file = c.mixed ? source : script;
        EXPECT_EQ(find_nearest_valid_line(file.c_str(), c.mixed, &line, &index), c.result) << c.what;
        EXPECT_EQ(line, c.answer) << c.what;
        EXPECT_EQ(index, c.index) << c.what;
    }
}

} // namespace
