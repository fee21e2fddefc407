// Source lines, breakpoints and coverage through the library, on an eTPU executable with line records
// that two targets both load: the example's code image as an ELF file whose DWARF lines give its four
// threads four lines of one source file.

#include "dll/tests/Dll_Example_Elf.h"
#include "dll/tests/Dll_Test_Support.h"

namespace {

using namespace dll_test;

// The source lines (counted from 0) the executable gives the threads of the example's image.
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

// The example's image with its lines and functions, written beside its source file.
void WriteElf(const fs::path& elfPath, const fs::path& sourcePath) {
    using namespace dwarf_build;
    const std::string file = sourcePath.string();
    Die unit = ExampleUnit(sourcePath);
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
    WriteExampleElf(elfPath, kImageEnd, s);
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

#include "dll/Dll_Engine.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/SourceCodeFile.h"

namespace {

constexpr int kNoMark = 6;
constexpr int kLineMark = 2;
constexpr int kAddressMark = 3;

int SlotOf(const char* target) {
    for (int slot = 0; slot < 128; ++slot) {
        char name[VREX_DLL_TEXT_SIZE] = "";
        if (get_target(slot, name) != 0 && std::string(name) == target) {
            return slot;
        }
    }
    return -5;
}

// The breakpoint mark the target's source file shows on a line of a view.
int SourceMark(const char* target, bool mixed, int line) {
    Top_Obj_Mgr& manager = dll::Manager();
    int it = 0;
    Top_Obj_Mgr::InitPartnerLoop(it);
    if (manager.NextPartner(SlotOf(target), Top_Obj_Mgr::KIND_SOURCE, it) != 0) {
        return -1;
    }
    Partner_View view;
    view.mixed = mixed ? 1 : 0;
    return manager.GetSource(it)->vtp_GetBkpntMark(view, line);
}

int ScriptMark(const char* target, int line) {
    Script_Partner* script = dll::Manager().GetTarget(SlotOf(target))->GetPrimaryScript();
    return script ? script->vtp_GetBkpntMark(Partner_View{}, line) : -1;
}

// Every mark of both views of the source and of the script, in both targets, is "none".
bool NoBreakpointAnywhere(const std::string& script) {
    const int scriptLines = LineOf(script, "verify_chan_data24(1, 1, 6)") + 1;
    for (const char* target : {"eTPU", "eTPU_B"}) {
        for (int line = 0; line <= 45; ++line) {
            if ((line <= kLastLine && SourceMark(target, false, line) != kNoMark) ||
                SourceMark(target, true, line) != kNoMark) {
                return false;
            }
        }
        for (int line = 0; line < scriptLines; ++line) {
            if (ScriptMark(target, line) != kNoMark) {
                return false;
            }
        }
    }
    return true;
}

TEST_F(DllLines, BreakpointsToggleOnSourceAssemblyAndScriptLinesInBothTargets) {
    struct Case {
        const char* what;
        bool onScript;
        int line;
        int asmOffset;
        bool mixedMark; // where the mark shows
        int markLine;
        int mark;
    };
    const int scriptLine = LineOf(script, "at_time(7.5)");
    const Case cases[] = {
        {"a source line", false, kToggleMatchLine, -1, false, kToggleMatchLine, kLineMark},
        {"its first instruction", false, kToggleMatchLine, 0, true, 13, kAddressMark},
        {"its second instruction", false, kToggleMatchLine, 1, true, 14, kAddressMark},
        {"a script command", true, scriptLine, -1, false, scriptLine, kLineMark},
    };
    for (const Case& c : cases) {
        const std::string& file = c.onScript ? script : source;
        const int source = c.onScript ? 0 : 1;
        ASSERT_EQ(add_breakpoint(file.c_str(), c.line, source, c.asmOffset), 0) << c.what;
        for (const char* target : {"eTPU", "eTPU_B"}) {
            const int mark =
                c.onScript ? ScriptMark(target, c.markLine) : SourceMark(target, c.mixedMark, c.markLine);
            EXPECT_EQ(mark, c.mark) << c.what << " in " << target;
        }
        EXPECT_EQ(add_breakpoint(file.c_str(), c.line, source, c.asmOffset), 0) << c.what;
        EXPECT_TRUE(NoBreakpointAnywhere(script)) << c.what << " is not toggled off";
    }
}

// An assembly breakpoint that finds no instruction says so and sets nothing.
TEST_F(DllLines, AnAssemblyBreakpointThatFindsNoInstructionTogglesNothing) {
    struct Case {
        int line;
        const char* diagnostic;
    };
    const Case cases[] = {
        {0, "assembly breakpoint not on a line of assembly???"},
        // Only the one line after is tried: a comment before a source line finds that line's source row.
        {kToggleMatchLine - 1, "assembly breakpoint not on a line of assembly???"},
        {kLastLine + 1, "Unable to get mixed-asm line from file line???"},
    };
    for (const Case& c : cases) {
        Record().messages.clear();
        EXPECT_EQ(add_breakpoint(source.c_str(), c.line, 1, 0), 1) << c.line;
        EXPECT_TRUE(Record().Any(c.diagnostic)) << Record().All();
        EXPECT_TRUE(NoBreakpointAnywhere(script)) << c.line;
    }
    EXPECT_EQ(add_breakpoint(example.Path("other.c").c_str(), kToggleMatchLine, 1, -1), 1);
    EXPECT_EQ(add_breakpoint(source.c_str(), kToggleMatchLine, 0, -1), 1) << "not a script";
}

TEST_F(DllLines, ARunStopsAtASourceBreakpointWithWhereTheTargetStands) {
    ASSERT_EQ(add_breakpoint(source.c_str(), kToggleMatchLine, 1, -1), 0);
    ASSERT_EQ(Command(11), 0);
    RunUntilStopped();
    char codeFile[VREX_DLL_FILE_SIZE] = "";
    char scriptFile[VREX_DLL_FILE_SIZE] = "";
    char module[VREX_DLL_TEXT_SIZE] = "";
    char function[VREX_DLL_TEXT_SIZE] = "";
    char last[VREX_DLL_TEXT_SIZE] = "";
    char previous[VREX_DLL_TEXT_SIZE] = "";
    int codeLine = -9;
    int mixedLine = -9;
    int scriptLine = -9;
    int state = -9;
    ASSERT_EQ(get_active_info("eTPU", codeFile, &codeLine, &mixedLine, 0, scriptFile, &scriptLine, module,
                              function, last, previous, &state),
              0);
    EXPECT_EQ(state, 2) << "a source breakpoint is no script stop";
    EXPECT_EQ(std::string(codeFile), source);
    EXPECT_EQ(codeLine, kToggleMatchLine);
    EXPECT_EQ(mixedLine, 13);
    EXPECT_EQ(std::string(function), "Toggle");
    EXPECT_EQ(std::string(module), source);
    EXPECT_EQ(std::string(scriptFile), script);
    // The first match is half a period after the start thread ran.
    EXPECT_GE(Now(), 5000000000ull);
    EXPECT_LT(Now(), 6000000000ull);

    // The start thread ran and the match thread is where the run stopped; the code past the image never ran.
    int started = -1;
    int never = -1;
    int comment = -1;
    EXPECT_EQ(get_coverage("eTPU", source.c_str(), kToggleStartLine + 1, &started), 0);
    EXPECT_EQ(get_coverage("eTPU", source.c_str(), 42, &never), 0);
    EXPECT_EQ(get_coverage("eTPU", source.c_str(), 0, &comment), 0);
    EXPECT_NE(started, never);
    EXPECT_NE(started, 0);
    EXPECT_EQ(comment, 0);
    int beyond = -1;
    EXPECT_EQ(get_coverage("eTPU", source.c_str(), 46, &beyond), 1);
    EXPECT_EQ(beyond, -1);
    EXPECT_EQ(get_coverage("eTPU_C", source.c_str(), 3, &beyond), 1);

    // Without the breakpoint a run to 20 microseconds later goes the whole way.
    EXPECT_EQ(delete_all_breakpoints(), 1);
    EXPECT_TRUE(NoBreakpointAnywhere(script));
    const uint64_t stoppedAt = Now();
    ASSERT_EQ(RunToTime(17, 0, 0, 20), 0);
    RunUntilStopped();
    EXPECT_EQ(Now(), stoppedAt + 20000000000ull);
}

TEST_F(DllLines, ARunStopsAtAScriptBreakpointInRunStateOne) {
    const int line = LineOf(script, "at_time(12.5)");
    ASSERT_EQ(add_breakpoint(script.c_str(), line, 0, -1), 0);
    ASSERT_EQ(Command(11), 0);
    RunUntilStopped();
    // Both scripts hold the breakpoint; the one that reached it first stopped the run.
    int highest = -9;
    for (const char* target : {"eTPU", "eTPU_B"}) {
        char codeFile[VREX_DLL_FILE_SIZE] = "";
        char scriptFile[VREX_DLL_FILE_SIZE] = "";
        char names[4][VREX_DLL_TEXT_SIZE] = {};
        int codeLine = -9;
        int mixedLine = -9;
        int scriptLine = -9;
        int state = -9;
        ASSERT_EQ(get_active_info(target, codeFile, &codeLine, &mixedLine, 0, scriptFile, &scriptLine,
                                  names[0], names[1], names[2], names[3], &state),
                  0);
        EXPECT_EQ(state, 1) << target;
        EXPECT_EQ(std::string(scriptFile), script) << target;
        EXPECT_GE(scriptLine, line - 1) << target;
        highest = std::max(highest, scriptLine);
    }
    EXPECT_EQ(highest, line);
}

TEST_F(DllLines, DeleteAllBreakpointsClearsEveryKindInEveryTarget) {
    ASSERT_EQ(add_breakpoint(source.c_str(), kToggleMatchLine, 1, -1), 0);
    ASSERT_EQ(add_breakpoint(source.c_str(), kCounterEdgeLine, 1, 0), 0);
    ASSERT_EQ(add_breakpoint(script.c_str(), LineOf(script, "at_time(30)"), 0, -1), 0);
    ASSERT_FALSE(NoBreakpointAnywhere(script));
    EXPECT_EQ(delete_all_breakpoints(), 1);
    EXPECT_TRUE(NoBreakpointAnywhere(script));
    EXPECT_EQ(delete_all_breakpoints(), 1);
}

} // namespace

namespace {

// Where the target named stands once the run stopped: its code line and function.
std::pair<int, std::string> CodeLineOf(const char* target) {
    char codeFile[VREX_DLL_FILE_SIZE] = "";
    char scriptFile[VREX_DLL_FILE_SIZE] = "";
    char module[VREX_DLL_TEXT_SIZE] = "";
    char function[VREX_DLL_TEXT_SIZE] = "";
    char names[2][VREX_DLL_TEXT_SIZE] = {};
    int codeLine = -9;
    int mixedLine = -9;
    int scriptLine = -9;
    int state = -9;
    get_active_info(target, codeFile, &codeLine, &mixedLine, 0, scriptFile, &scriptLine, module, function,
                    names[0], names[1], &state);
    return {codeLine, function};
}

// Command 15 runs the named target to a label of its symbols, or to a line of a file it holds.
TEST_F(DllLines, RunsToALabelOrASourceLineStopThere) {
    ASSERT_EQ(Command(12), 0);
    ASSERT_EQ(step_run(15, 0, "eTPU", "", "Counter", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    RunUntilStopped();
    EXPECT_EQ(CodeLineOf("eTPU"), std::make_pair(kCounterStartLine, std::string("Counter")));

    ASSERT_EQ(step_run(15, 0, "eTPU", source.c_str(), "", kCounterEdgeLine, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    RunUntilStopped();
    EXPECT_EQ(CodeLineOf("eTPU"), std::make_pair(kCounterEdgeLine, std::string("Counter")));
    // The first of the vector file's edges comes 5 microseconds in.
    EXPECT_GE(Now(), 5000000000ull);

    EXPECT_EQ(step_run(15, 0, "eTPU", example.Path("other.c").c_str(), "no_such_label", 3, 0, 0, 0, 0, 0, 0,
                       0, 0, 0),
              1);
    EXPECT_EQ(run_objects_for_awhile(), 1) << "nothing started";
}

} // namespace
