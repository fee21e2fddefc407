// The shared library as hosts load it: what it exports, where it finds the preprocessor, and the
// example driven to its verdict by a C host and a Python host, each a process in a temporary folder,
// with the same report and verdict lines as the console runner's.

#include "dll/tests/Dll_Test_Support.h"

#include <algorithm>
#include <regex>
#include <set>

namespace {

using namespace dll_test;

// What a host's process gets besides its arguments: a library built with the sanitizers needs their
// run-times loaded first into a program that is not, and the engine's never-freed globals are no leak.
std::string HostEnvironment(const Example_Folder& example, bool preload) {
    // The example folder's path goes through ShellQuote because the string becomes part of a
    // command line. The registry path lies inside that folder, so two examples do not share one.
    std::string environment = "VREX_REGISTRY_DIR=" + win::ShellQuote(example.Path("registry").c_str()) +
                              " ASAN_OPTIONS=detect_leaks=0";
    // Only RunPythonHost asks for the preload. RunCHost and ConsoleLog pass false, so a sanitized
    // build leaves their environment without LD_PRELOAD.
    if (VREX_SANITIZED && preload) {
        // Both run-times are quoted together as one value, since LD_PRELOAD takes a list separated
        // by spaces. The address sanitizer's must stay first: it refuses to start when another
        // library is loaded ahead of it.
        environment += " LD_PRELOAD=" +
                       win::ShellQuote((std::string(VREX_ASAN_RUNTIME) + " " + VREX_UBSAN_RUNTIME).c_str());
    }
    return environment;
}

// The library is a parameter so that a test can load a copy from another folder. The arguments are
// appended unquoted, which lets "verdict own-path" arrive as two words; a caller has to quote
// anything that contains a space.
Child_Run RunCHost(const Example_Folder& example, const std::string& library, const std::string& arguments) {
    return RunChild(win::ShellQuote(VREX_DLL_C_HOST) + " " + win::ShellQuote(library.c_str()) + " " +
                        win::ShellQuote(example.folder.c_str()) + " " + arguments,
                    example.folder, HostEnvironment(example, false));
}

// Unlike RunCHost this one is tied to VREX_DLL_LIBRARY. Empty arguments leave just a trailing
// blank on the command, so the host then gets the library and the folder and nothing more.
Child_Run RunPythonHost(const Example_Folder& example, const std::string& arguments) {
    return RunChild(win::ShellQuote(VREX_PYTHON) + " " + win::ShellQuote(VREX_DLL_PYTHON_HOST) + " " +
                        win::ShellQuote(VREX_DLL_LIBRARY) + " " + win::ShellQuote(example.folder.c_str()) +
                        " " + arguments,
                    example.folder, HostEnvironment(example, true));
}

// The console runner on the same folder, logging to its own file.
std::string ConsoleLog(const Example_Folder& example, const std::string& more) {
    // The text in more is joined straight to the last option, so it must be empty or begin with a
    // blank, as " -dFAIL_ON_PURPOSE" does. Without the blank it would become part of the name
    // after -tn.
    const std::string command = win::ShellQuote(VREX_CL_PROGRAM) + " -AutoRun -p" +
                                win::ShellQuote(example.Path("etpu_toggle.TelvoProject").c_str()) + " -lf5" +
                                win::ShellQuote(example.Path("console.log").c_str()) +
                                " -lfmTestSuite -tnetpu_toggle" + more;
    // The child's exit code and output are dropped here; callers judge the console run by its log
    // text alone.
    RunChild(command, example.folder, HostEnvironment(example, false));
    return ReadFile(example / "console.log");
}

// A log with the times of its verdict lines taken out.
std::string WithoutTimes(const std::string& log) {
    // The pattern is compiled once and kept. The hour may have one digit or more, while the
    // milliseconds need exactly three; a stamp written in another form would stay in the text and
    // make two otherwise equal logs differ.
    static const std::regex time(R"(\d{4}-\d{2}-\d{2}, \d+:\d{2}:\d{2}\.\d{3})");
    return std::regex_replace(log, time, "<time>");
}

TEST(DllLibrary, ExportsTheInterfacesNamesAndNothingElse) {
    Example_Folder example;
    // The -D option reads the dynamic symbol table and --defined-only leaves out what the library
    // imports, so the output is what a host could look up in it.
    const Child_Run run =
        RunChild("nm -D --defined-only " + win::ShellQuote(VREX_DLL_LIBRARY), example.folder);
    // Stops here when nm itself fails, as the comparison below would otherwise report its empty
    // output as missing exports.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> names;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string address;
        std::string kind;
        std::string name;
        // A symbol line has three words: address, kind and name. A line with fewer leaves name
        // empty and is skipped.
        words >> address >> kind >> name;
        if (!name.empty()) {
            names.insert(name);
            // T marks a global symbol in the code section. An exported variable or a weak function
            // has another letter and fails here, even if its name is on the list.
            EXPECT_EQ(kind, "T") << name;
        }
    }
    // nm runs without demangling, so a function that lost its C linkage would appear under its
    // mangled name and not match. Adding or removing an export means changing this list and the
    // bindings in both hosts' sources.
    const std::set<std::string> interface = {"set_screen_handler",
                                             "make_message",
                                             "set_cmd_line_option",
                                             "add_build_define",
                                             "get_set_ide_is_setting",
                                             "setting_access",
                                             "do_file",
                                             "get_etpu_mem_sizes",
                                             "func_dll",
                                             "get_target",
                                             "get_set_active_target",
                                             "step_run",
                                             "run_objects_for_awhile",
                                             "get_active_info",
                                             "get_current_time",
                                             "get_context_time",
                                             "get_femtoseconds_per_clock",
                                             "get_time_display_settings",
                                             "get_mixed_asm_line",
                                             "find_nearest_valid_line",
                                             "add_breakpoint",
                                             "delete_all_breakpoints",
                                             "get_coverage",
                                             "get_set_symbol_by_name",
                                             "get_symbol_by_index",
                                             "get_local_variable_handle",
                                             "get_local_variable_by_index",
                                             "release_local_variable_handle",
                                             "get_fast_text_win_text",
                                             "get_node_by_time",
                                             "get_node_by_index",
                                             "get_index_time",
                                             "get_node_datastamp",
                                             "get_node_num_from_name",
                                             "get_first_node_data",
                                             "get_next_node_data",
                                             "get_chan_name",
                                             "get_node_log_enable",
                                             "get_node_behavior_available",
                                             "get_node_group_info",
                                             "enable_disable_log_group",
                                             "get_thread_group_mask",
                                             "set_thread_group_mask",
                                             "add_discrete_node_symbol",
                                             "remove_discrete_node_symbol",
                                             "get_discrete_node_by_index",
                                             "get_discrete_node_by_name",
                                             "get_discrete_node_extended_data",
                                             "get_discrete_node_state_by_time",
                                             "get_discrete_node_state_by_index",
                                             "get_discrete_node_data_range",
                                             "get_analog_node_by_time",
                                             "get_analog_node_by_index",
                                             "get_analog_node_last_data",
                                             "get_analog_node_data_range",
                                             "get_analog_node_data_by_index",
                                             "get_analog_node_data_by_name"};
    // Comparing whole sets fails on a missing name as well as on an extra one.
    EXPECT_EQ(names, interface);

    // Each host binds every one of them by name.
    const fs::path hosts = fs::path(VREX_DLL_PYTHON_HOST).parent_path();
    // The patterns rely on the layout of the host sources: each binding begins its own line,
    // indented by exactly four blanks. One formatted differently is not found and counts as
    // missing. The re delimiter is needed because the second pattern contains a parenthesis
    // followed by a quote, which would end a plain raw string.
    const std::pair<fs::path, std::regex> binders[] = {{hosts / "Vrex_Host.c", std::regex(R"re(\n    BIND\((\w+)\);)re")},
                                                       {hosts / "vrex_host.py", std::regex(R"re(\n    "(\w+)": \()re")}};
    for (const auto& [source, bind] : binders) {
        const std::string text = ReadFile(source);
        std::set<std::string> bound;
        // The iterator and its matches point into text, so text has to outlive the loop. Group 1
        // is the bare name; a name bound twice is held once in the set.
        for (std::sregex_iterator m(text.begin(), text.end(), bind), end; m != end; ++m) {
            bound.insert((*m)[1]);
        }
        EXPECT_EQ(bound, interface) << source;
    }
}

// Without a program path from the host the library starts the preprocessor from its own folder, not
// from the host program's.
TEST(DllLibrary, ACopyElsewhereFindsThePreprocessorBesideItself) {
    Example_Folder example;
    for (const char* folder : {"with", "without"}) {
        fs::create_directories(example / folder);
        fs::copy_file(VREX_DLL_LIBRARY, example / folder / "libVrex_dll.so");
    }
    // This copy is the one difference between the two folders, so a different outcome of the two
    // runs comes from the preprocessor's presence beside the library.
    fs::copy_file(VREX_ZELT_CPP, example / "with" / "ZELT_cpp");
    const Child_Run with = RunCHost(example, example.Path("with/libVrex_dll.so"), "verdict own-path");
    EXPECT_EQ(with.exitCode, 0) << with.err;
    const Child_Run without = RunCHost(example, example.Path("without/libVrex_dll.so"), "verdict own-path");
    // The code 3 is distinct from the 0 and 255 with which the verdict runs below end. The message
    // checked next ties it to the preprocessor, and its absence from the first run shows that it
    // is not printed regardless.
    EXPECT_EQ(without.exitCode, 3) << without.err;
    EXPECT_TRUE(Has(without.err, "Unable to run script through preprocessor")) << without.err;
    EXPECT_FALSE(Has(with.err, "Unable to run script through preprocessor")) << with.err;
    EXPECT_FALSE(SanitizerSpoke(with.err + without.err)) << with.err << without.err;
}

TEST(DllLibrary, TheCHostRunsTheExampleToTheConsoleRunnersVerdict) {
    struct Case {
        const char* arguments;
        const char* consoleOptions;
        int exitCode;
        const char* verdict;
    };
    // The deliberate failure is requested differently on each side, by the word "fail" for the
    // host and by a define for the console runner. The verdict texts include the line end, so
    // "count=1" cannot match a count of 12.
    const Case cases[] = {
        {"verdict", "", 0, ",   PASSED\n"},
        {"verdict fail", " -dFAIL_ON_PURPOSE", 255, ",   FAILED, count=1\n"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the logs of one case from being read in the next.
        Example_Folder example;
        const Child_Run run = RunCHost(example, VREX_DLL_LIBRARY, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string log = ReadFile(example / "run.log");
        EXPECT_TRUE(Has(log, c.verdict)) << log;
        // The two processes run at different moments, so their time stamps are removed first; the
        // rest must agree character for character. Both use the same folder, so paths inside it
        // are the same for both.
        EXPECT_EQ(WithoutTimes(log), WithoutTimes(ConsoleLog(example, c.consoleOptions))) << c.arguments;
        EXPECT_FALSE(SanitizerSpoke(run.err)) << run.err;
        // The handler saw the script and vector loads and no warning or error.
        EXPECT_TRUE(Has(run.err, "[3|] SCRIPT  \"" + example.Path("etpu_toggle.cmd") + "\"")) << run.err;
        // The bar and bracket belong to the handler's tag, so the word "Warning" within a
        // message's own text does not count.
        EXPECT_FALSE(Has(run.err, "|Warning]")) << run.err;
        EXPECT_FALSE(Has(run.err, "|Error]")) << run.err;
    }
}

TEST(DllLibrary, ThePythonHostRunsTheExampleToTheConsoleRunnersVerdict) {
    struct Case {
        const char* arguments;
        const char* consoleOptions;
        int exitCode;
    };
    // There is no verdict column here: the report and verdict are checked through equality with
    // the console runner's log and through the exit code.
    const Case cases[] = {{"", "", 0}, {"fail", " -dFAIL_ON_PURPOSE", 255}};
    for (const Case& c : cases) {
        Example_Folder example;
        const Child_Run run = RunPythonHost(example, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string log = ReadFile(example / "run.log");
        EXPECT_EQ(WithoutTimes(log), WithoutTimes(ConsoleLog(example, c.consoleOptions))) << c.arguments;
        EXPECT_FALSE(SanitizerSpoke(run.err)) << run.err;
    }
}

// A run without the script's exit, then the library unloaded: the host ends normally.
TEST(DllLibrary, TheLibraryUnloadsCleanlyAfterARun) {
    Example_Folder example;
    // The replacement must be written before the host starts, since it takes the place of the
    // example's own script under the same name.
    WriteFile(example / "etpu_toggle.cmd", ScriptWithoutExit());
    const Child_Run run = RunCHost(example, VREX_DLL_LIBRARY, "close");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The host runs 15 microseconds; the time crosses as three words, most significant first.
    const uint64_t femtoseconds = 15000000000ull;
    // 15000000000 is 3 times 2^32 plus 2115098112, so the expected words are "0 3 2115098112". The
    // low word is converted to a signed number to match how the host prints it; from 2^31 upwards
    // it would appear negative.
    const std::string words = "0 " + std::to_string(femtoseconds >> 32) + " " +
                              std::to_string(static_cast<int32_t>(femtoseconds & 0xFFFFFFFFu));
    EXPECT_TRUE(Has(run.out, "stopped at " + words + " after ")) << run.out;
    EXPECT_FALSE(SanitizerSpoke(run.err)) << run.err;
}

// After the example's run without its exit, both hosts walk the toggle's node: its changes are the
// times of the example's behaviour file.
TEST(DllHosts, BothHostsWalkTheTogglesNodeToTheBehaviourFilesTimes) {
    std::string expected;
    std::istringstream ebv(ReadFile(fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.ebv"));
    std::string line;
    // The first line of the behaviour file is read and dropped, so the loop starts at the second.
    std::getline(ebv, line);
    while (std::getline(ebv, line)) {
        const size_t comma = line.find(',');
        // The file's microseconds are rounded to whole nanoseconds and then scaled by a million:
        // 7.5 becomes 7500 and then 7500000000 femtoseconds. Adding 0.5 before the cast keeps a
        // product just below a whole number from losing a nanosecond.
        const auto femtoseconds =
            static_cast<uint64_t>(std::stod(line.substr(0, comma)) * 1000.0 + 0.5) * 1000000ull;
        // For 7.5 microseconds the high word is 1 and the low word 3205032704, which as a signed
        // number is -1089934592, giving "change 0 1 -1089934592" and then the value. The leading 0
        // is the most significant word, which a 64-bit time never reaches.
        expected += "change 0 " + std::to_string(static_cast<int>(femtoseconds >> 32)) + " " +
                    std::to_string(static_cast<int>(static_cast<uint32_t>(femtoseconds))) + " " +
                    std::to_string(std::stoi(line.substr(comma + 1))) + "\n";
    }
    Example_Folder example;
    WriteFile(example / "etpu_toggle.cmd", ScriptWithoutExit());
    const Child_Run c = RunCHost(example, VREX_DLL_LIBRARY, "nodes");
    EXPECT_EQ(c.exitCode, 0) << c.err;
    // Only the beginning of the output is compared, as the answers to the other queries follow it.
    // Output that is too short also fails, because substr then returns less than expected.
    EXPECT_EQ(c.out.substr(0, expected.size()), expected);
    const Child_Run python = RunPythonHost(example, "nodes");
    EXPECT_EQ(python.exitCode, 0) << python.err;
    // Since the two outputs must be identical, the checks on rest below hold for the Python host
    // as well.
    EXPECT_EQ(python.out, c.out) << "the other queries answer both hosts alike";

    // The other queries, through every export the hosts bind.
    const std::string rest = c.out.substr(std::min(expected.size(), c.out.size()));
    // The zeros are fixed and the other numbers are matched by shape alone, so a change in their
    // values does not break the test.
    EXPECT_TRUE(std::regex_search(rest, std::regex("^end 0 0 \\d+ 0 \\d+ -?\\d+\nend 1 0 \\d+ 0 \\d+ -?\\d+\n")))
        << rest;
    EXPECT_TRUE(Has(rest, "vector Edges ")) << rest;
    EXPECT_TRUE(Has(rest, "vector Toggle ")) << rest;
    EXPECT_TRUE(std::regex_search(rest, std::regex("\nchannel 0 0 \\S+\nchannel 1 0 \\S+\n"))) << rest;
    // The line break before the word and the blank after the number pin the match to one group's
    // own line. The closing \S requires some text after the numbers.
    for (int group = 0; group <= 4; ++group) {
        EXPECT_TRUE(std::regex_search(rest, std::regex("\ngroup " + std::to_string(group) + " 0 [01] 0 \\S")))
            << group << rest;
    }
    // The last number may carry a minus sign, so a value with its top bit set is accepted when
    // printed as signed.
    for (int group = 0; group <= 7; ++group) {
        EXPECT_TRUE(std::regex_search(rest, std::regex("\nthreads " + std::to_string(group) + " 0 -?\\d+\n")))
            << group << rest;
    }
    EXPECT_TRUE(Has(rest, "\nanalog 1\n")) << "an eTPU target has no analog nodes";
    // The diagnostic goes to the error stream, which the comparison of the two outputs does not
    // cover, so each host is checked for it separately.
    EXPECT_TRUE(Has(c.err, "Analog data not available?")) << c.err;
    EXPECT_TRUE(Has(python.err, "Analog data not available?")) << python.err;
}

} // namespace
