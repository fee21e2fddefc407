// Bad calls of every export with targets in place: null pointers, target numbers outside the slots or of
// empty slots, negative lines, unknown names, selectors out of range, and texts at and beyond the
// published sizes. None may crash or write past a buffer (the sanitizers watch); each gives the answer
// of its export, or 1, and a bad target or name gives no message.

#include "dll/tests/Dll_Test_Support.h"

#include <functional>

namespace {

using namespace dll_test;

// Each test here builds a table of these rows first and then runs them in one loop that compares
// the answer with the result and prints the label on a difference. The call is wrapped in a lambda
// and runs only in that loop. A variable captured by reference, or a pointer captured by value,
// must therefore still be alive when the loop runs, not just when the row is made.
struct Bad_Call {
    const char* what;
    std::function<int()> call;
    int result;
};

class DllBadCalls : public testing::Test {
protected:
    // The handler goes in first so that a failed open can print what was recorded. The script must
    // be written before OpenExample names it. The record is emptied last, so messages from loading
    // are not taken for messages of a bad call. If the open fails, the assertion ends the set-up
    // and the test body is not run.
    void SetUp() override {
        set_screen_handler(RecordingHandler);
        // The example's own script ends the process with its exit, which would end the test run
        // too, so a script without it takes its place.
        WriteFile(example / "noexit.cmd", ScriptWithoutExit());
        ASSERT_EQ(OpenExample(example, "noexit.cmd"), 0) << Record().All();
        Record() = Handler_Record{};
        // Kept as a member because the tests take c_str() of it and hold that pointer in their
        // rows until the loop has run.
        file = example.Path("noexit.cmd");
    }
    Example_Folder example;
    std::string file;
};

// Most rows put null in one argument and leave the others usable, so that a refusal can be put
// down to that argument. A few rows, such as func_dll and the run-to call, pass several nulls
// together.
TEST_F(DllBadCalls, NullPointersAreRefused) {
    // Through p, n serves as a number output in nearly every row, often several times in one call.
    // What lands in it is not checked; only the answer counts. The calls for the nearest line take
    // m as well, so that line and index are different variables.
    int n = 0;
    int m = 0;
    // Full published size, because some rows hand it over as an output that the export may fill
    // before it finds the null.
    char text[VREX_DLL_TEXT_SIZE] = "";
    int* p = &n;
    const char* f = file.c_str();
    // Three rows do not expect 1. Option 2 with the value 0 is carried out although there is no
    // buffer for its message, and a null script define is accepted, so both answer 0. func_dll
    // answers twice its first argument whatever the pointers are, so 3 gives 6.
    const Bad_Call calls[] = {
        {"option, no value", [&] { return set_cmd_line_option(7, nullptr, text); }, 1},
        {"option, no log name", [&] { return set_cmd_line_option(3, nullptr, text); }, 1},
        {"option, no message", [&] { return set_cmd_line_option(2, "0", nullptr); }, 0},
        {"script define, no text", [&] { return set_cmd_line_option(1, nullptr, text); }, 0},
        {"flag, no default", [&] { return get_set_ide_is_setting(11235, 0, nullptr, p); }, 1},
        {"flag, no value", [&] { return get_set_ide_is_setting(11235, 1, p, nullptr); }, 1},
        {"setting, no field",
         [&] { return setting_access(0, 1, 0, p, p, p, p, nullptr, p, p, p, p, p, text); }, 1},
        {"setting, no text", [&] { return setting_access(0, 1, 0, p, p, p, p, p, p, p, p, p, p, nullptr); },
         1},
        {"file, no name", [&] { return do_file(nullptr, nullptr, 1, 2, 0); }, 1},
        {"program path, no name", [&] { return do_file(nullptr, nullptr, 4, 0, 0); }, 1},
        {"sizes, no name", [&] { return get_etpu_mem_sizes(nullptr, p, p, p, p); }, 1},
        {"sizes, no result", [&] { return get_etpu_mem_sizes("MPC5553_A_1", p, nullptr, p, p); }, 1},
        {"func_dll, no text or list", [&] { return func_dll(3, nullptr, nullptr); }, 6},
        {"target, no name", [&] { return get_target(0, nullptr); }, 1},
        {"active target, none", [&] { return get_set_active_target(nullptr, 1); }, 1},
        {"run to, no names",
         [&] { return step_run(15, 0, nullptr, nullptr, nullptr, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, 1},
        {"info, no target",
         [&] { return get_active_info(nullptr, text, p, p, 0, text, p, text, text, text, text, p); }, 1},
        {"info, no run state",
         [&] { return get_active_info("eTPU", text, p, p, 0, text, p, text, text, text, text, nullptr); }, 1},
        {"time, no word", [&] { return get_current_time(p, nullptr, p); }, 1},
        {"context time, no flag", [&] { return get_context_time(p, p, p, nullptr); }, 1},
        {"clock, no result", [&] { return get_femtoseconds_per_clock(0, nullptr); }, 1},
        {"display, no unit", [&] { return get_time_display_settings(nullptr, p, p); }, 1},
        {"mixed line, no target", [&] { return get_mixed_asm_line(nullptr, f, text, 0); }, 1},
        {"mixed line, no file", [&] { return get_mixed_asm_line("eTPU", nullptr, text, 0); }, 1},
        {"mixed line, no text", [&] { return get_mixed_asm_line("eTPU", f, nullptr, 0); }, 1},
        {"nearest, no file", [&] { return find_nearest_valid_line(nullptr, 0, p, &m); }, 1},
        {"nearest, no line", [&] { return find_nearest_valid_line(f, 0, nullptr, &m); }, 1},
        {"nearest, no index", [&] { return find_nearest_valid_line(f, 0, p, nullptr); }, 1},
        {"breakpoint, no file", [&] { return add_breakpoint(nullptr, 10, 0, -1); }, 1},
        {"coverage, no target", [&] { return get_coverage(nullptr, f, 0, p); }, 1},
        {"coverage, no result", [&] { return get_coverage("eTPU", f, 0, nullptr); }, 1},
    };
    // EXPECT lets the loop go on after a difference, so one run shows each row that fails, by its
    // label.
    for (const Bad_Call& c : calls) {
        EXPECT_EQ(c.call(), c.result) << c.what;
    }
    // This call is checked by what reaches the handler, not by an answer. With both texts null, a
    // type 2 message still arrives and carries a substitute text.
    make_message(nullptr, nullptr, 2);
    EXPECT_TRUE(Record().Any("Unknown error")) << Record().All();
}

// The rows come in two groups: exports that take a target number, then exports that take a name.
// They share one loop, which also requires that the handler hears nothing.
TEST_F(DllBadCalls, BadTargetsAndNamesGiveOneAndNoMessage) {
    // Used as setting_access's ten number arguments and captured by reference like text, so both
    // are declared before the rows and outlive them.
    int f[10] = {};
    char text[VREX_DLL_TEXT_SIZE] = "";
    // One name is 100 characters longer than the published size allows. The other has one
    // character less than the size, so with its ending null it fills a buffer of that size
    // exactly.
    const std::string longName(VREX_DLL_TEXT_SIZE + 100, 'e');
    const std::string atSize(VREX_DLL_TEXT_SIZE - 1, 'e');
    // A vector, not an array as in the other tests, since the rows are made in loops from the
    // numbers and names.
    std::vector<Bad_Call> calls;
    // Numbers 1 and 127 lie inside the slots 0 to 127 but hold no target, because the example
    // fills slot 0 only. The other four lie outside, with -1 and 128 directly beyond the ends.
    for (int target : {-5, -1, 1, 127, 128, 255}) {
        // target is captured by value because the loop variable is gone when the row runs.
        calls.push_back({"setting_access",
                         [&f, &text, target] {
                             return setting_access(target, 1, 0, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                                                   &f[6], &f[7], &f[8], &f[9], text);
                         },
                         1});
        // get_target answers 1 when the slot holds a target, so the 0 expected here is its refusal
        // and not a success as with the other exports.
        calls.push_back({"get_target",
                         [target] {
                             // The buffer lives in the lambda, so each run writes into its own.
                             char name[VREX_DLL_TEXT_SIZE] = "";
                             return get_target(target, name);
                         },
                         0});
        // An empty slot keeps its diagnostic when made active.
        if (target < 0 || target > 127) {
            // The condition leaves out 1 and 127: for an empty slot inside the range the export
            // does give a message, and the loop below would count that as a failure.
            calls.push_back({"get_set_active_target",
                             [target] {
                                 // The export takes a pointer to a changeable int, while a value
                                 // captured by a plain lambda is const, so a copy is passed.
                                 int t = target;
                                 return get_set_active_target(&t, 0);
                             },
                             1});
        }
    }
    // The strings must stay unchanged until the last loop, because the rows keep pointers into
    // them and not copies. Adding a name after the rows are made could move the strings and leave
    // those pointers dangling.
    const std::vector<std::string> names = {"nobody", "", longName, atSize};
    // Taken by reference on purpose. With a copy, c_str() would point into a string that dies at
    // the end of each turn, long before the rows run.
    for (const std::string& name : names) {
        const char* n = name.c_str();
        // A local pointer that hides the member of the same name, so the lambdas can capture it by
        // value and need no access to the fixture.
        const char* file = this->file.c_str();
        // Type 16 with action 2 asks for a source file name of the target by index. The unknown
        // target must be refused although the rest of the request is well formed.
        calls.push_back({"do_file",
                         [n] {
                             File_Buffer out;
                             return do_file(n, out, 16, 2, 0);
                         },
                         1});
        // The file and line here are usable values, so the refusal comes from the target name. The
        // label is an empty text.
        calls.push_back(
            {"run to", [n, file] { return step_run(15, 0, n, file, "", 3, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, 1});
        // The two file names get a buffer each. The other texts share one, which does no harm as
        // nothing reads them afterwards.
        calls.push_back({"get_active_info",
                         [n, &text] {
                             int i[4] = {};
                             File_Buffer code;
                             File_Buffer script;
                             return get_active_info(n, code, &i[0], &i[1], 0, script, &i[2], text, text, text,
                                                    text, &i[3]);
                         },
                         1});
        calls.push_back(
            {"get_mixed_asm_line", [n, file, &text] { return get_mixed_asm_line(n, file, text, 3); }, 1});
        calls.push_back({"get_coverage",
                         [n, file] {
                             int coverage = 0;
                             return get_coverage(n, file, 3, &coverage);
                         },
                         1});
        // From here on the bad name stands in another place: as the file name in two rows and as
        // the eTPU sub-type in the last. The same four texts therefore also test lookups that have
        // nothing to do with targets.
        calls.push_back({"unknown file, nearest",
                         [n] {
                             int line = 3;
                             int index = -1;
                             return find_nearest_valid_line(n, 1, &line, &index);
                         },
                         1});
        calls.push_back({"unknown file, breakpoint", [n] { return add_breakpoint(n, 3, 1, -1); }, 1});
        calls.push_back({"unknown sub-type",
                         [n] {
                             int s[4] = {};
                             return get_etpu_mem_sizes(n, &s[0], &s[1], &s[2], &s[3]);
                         },
                         1});
    }
    for (const Bad_Call& c : calls) {
        // Emptied before each row, so a message is charged to the row that caused it and not to
        // the one before.
        Record().messages.clear();
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_TRUE(Record().messages.empty()) << c.what << "\n" << Record().All();
    }
}

// The target and the file are those of the fixture in most rows, leaving the number as the reason
// for the refusal.
TEST_F(DllBadCalls, NegativeLinesAndSelectorsOutOfRangeAreRefused) {
    char text[VREX_DLL_TEXT_SIZE] = "";
    const char* f = file.c_str();
    int coverage = 0;
    int index = -1;
    // The line goes in and out through a pointer. It starts at a negative value that the export
    // has no reason to produce, so the check after the loop can tell whether it was moved to a
    // valid line.
    int line = -4;
    // Option types 0 to 7 are accepted in other tests, so 8 and -1 are the first values beyond
    // either end. The label row needs both an unknown label and a file that is not held, together
    // with a usable line number.
    const Bad_Call calls[] = {
        {"mixed line", [&] { return get_mixed_asm_line("eTPU", f, text, -1); }, 1},
        {"nearest", [&] { return find_nearest_valid_line(f, 0, &line, &index); }, 1},
        {"breakpoint", [&] { return add_breakpoint(f, -1, 0, -1); }, 1},
        {"coverage", [&] { return get_coverage("eTPU", f, -2, &coverage); }, 1},
        {"run to a negative line",
         [&] { return step_run(15, 0, "eTPU", f, "", -1, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, 1},
        {"run to a label nowhere and a file not held",
         [&] { return step_run(15, 0, "eTPU", "other.c", "no_such_label", 3, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         1},
        {"option type 8", [&] { return set_cmd_line_option(8, "1", text); }, 1},
        {"option type -1", [&] { return set_cmd_line_option(-1, "1", text); }, 1},
        {"file action -1", [&] { return do_file("eTPU", File_Buffer(f), 5, -1, 0); }, 1},
        {"source file index -1", [&] { return do_file("eTPU", File_Buffer(), 16, 2, -1); }, 1},
        {"file type -1", [&] { return do_file("eTPU", File_Buffer(f), -1, 0, 0); }, 1},
    };
    for (const Bad_Call& c : calls) {
        EXPECT_EQ(c.call(), c.result) << c.what;
    }
    EXPECT_EQ(line, -4) << "a refused line is not moved";
    // Nothing started.
    EXPECT_EQ(run_objects_for_awhile(), 1);
}

// Texts at the published size and beyond: what the library copies out is cut to the buffer, and what it
// takes in is taken whole.
TEST_F(DllBadCalls, TextsAtAndBeyondThePublishedSizesStayInsideTheirBuffers) {
    // Three times the published size, so the name cannot fit a text buffer even when its ending
    // null is left off.
    const std::string longName(3 * VREX_DLL_TEXT_SIZE, 'n');
    std::string build = ReadFile(example / "etpu_toggle.VrexBuild");
    // The search goes on from the place just replaced. It still ends, because the new text holds
    // only the letter n between its quotes and cannot match again.
    for (size_t at = build.find("\"eTPU\""); at != std::string::npos; at = build.find("\"eTPU\"", at)) {
        // 6 is the length of the quoted name: four letters and two quotes.
        build.replace(at, 6, "\"" + longName + "\"");
    }
    // Written beside the example's own script under another name, so that file stays as it was.
    WriteFile(example / "long.VrexBuild", build);
    File_Buffer script(example.Path("long.VrexBuild"));
    // A build script takes no target, hence the null. The build replaces the one made in the
    // set-up, so slot 0 now holds the target with the long name.
    ASSERT_EQ(do_file(nullptr, script, 1, 0, 0), 0) << Record().All();
    // Exactly the published size and on the heap, where the address sanitizer can see a write one
    // byte beyond it. It is filled with x so that an unwritten end would not look like a
    // terminator.
    std::vector<char> name(VREX_DLL_TEXT_SIZE, 'x');
    EXPECT_EQ(get_target(0, name.data()), 1);
    // The text may use the size less one, because the last byte holds the ending null. Building
    // the string from the bare pointer relies on that null.
    EXPECT_EQ(std::string(name.data()), longName.substr(0, VREX_DLL_TEXT_SIZE - 1));
    // The whole name still finds its target.
    File_Buffer image(example.Path("etpu_toggle.srec"));
    EXPECT_EQ(do_file(longName.c_str(), image, 5, 0, 0), 0);
    // A script define and a test name longer than any buffer are stored whole.
    char message[1] = {'x'};
    // One byte is enough for the message, since a call that succeeds writes just an empty text. A
    // longer write would run past the array.
    EXPECT_EQ(set_cmd_line_option(7, longName.c_str(), message), 0);
    EXPECT_EQ(message[0], '\0');
    // A define is passed as one line of text with the directive, the name and the value, so the
    // long part here is the value.
    EXPECT_EQ(set_cmd_line_option(1, ("#define LONG " + longName).c_str(), message), 0);
}

// The node, symbol and window exports: nodes outside 0 to 127, record and sample indexes outside their
// rings, selectors out of range, null outputs and sizes below 1. The ring holds the record at time 0.
TEST_F(DllBadCalls, NodeSymbolAndWindowCallsOutOfRangeAreRefused) {
    // One int and one float stand in for the outputs of nearly all rows. Their contents are not
    // looked at, so it does not matter that one call may write the same variable several times.
    int i = 0;
    int* p = &i;
    float f = 0;
    float* q = &f;
    char text[VREX_DLL_TEXT_SIZE] = "";
    int values[VREX_DLL_VALUES];
    // Starts null, and only the row for the locals of an empty slot receives its address, so the
    // check after the loop speaks for that call alone.
    void* handle = nullptr;
    // Many values sit directly beyond a limit: nodes -1 and 128, log group -1 and 5, record 1 when
    // the ring holds record 0 only. Record 1 is also the place where the next record will be
    // written. The fixture has no discrete or analog symbols, so even index 0 is refused for them.
    // Two rows expect 0: switching an unknown log group and removing a symbol that does not exist
    // are accepted without effect on the answer.
    const Bad_Call calls[] = {
        {"by time, node 128", [&] { return get_node_by_time(0, 0, 0, 0, 0, 0, 128, 0, p, p, p, p, p, p); }, 1},
        {"by time, node -1", [&] { return get_node_by_time(0, 0, 0, 0, 0, 0, -1, 0, p, p, p, p, p, p); }, 1},
        {"by time, source 2", [&] { return get_node_by_time(0, 2, 0, 0, 0, 0, 0, 0, p, p, p, p, p, p); }, 1},
        {"by time, no output", [&] { return get_node_by_time(0, 0, 0, 0, 0, 0, 0, 0, p, nullptr, p, p, p, p); }, 1},
        {"by time, mode 3", [&] { return get_node_by_time(0, 0, 0, 0, 0, 3, 0, 0, p, p, p, p, p, p); }, 1},
        {"by index, record 1", [&] { return get_node_by_index(0, 0, 1, 1, 0, 0, 0, 0, p, p, p, p, p, p); }, 1},
        {"by index, record -1", [&] { return get_node_by_index(0, 0, 1, -1, 0, 0, 0, 0, p, p, p, p, p, p); }, 1},
        {"by index, node 200", [&] { return get_node_by_index(0, 0, 1, 0, 200, 0, 0, 0, p, p, p, p, p, p); }, 1},
        {"index time, count -1", [&] { return get_index_time(0, 0, 1, -1, p, p, p, p); }, 1},
        {"index time, count 1", [&] { return get_index_time(0, 0, 1, 1, p, p, p, p); }, 1},
        {"index time, from 2", [&] { return get_index_time(0, 0, 2, 0, p, p, p, p); }, 1},
        {"datastamp, write position",
         [&] { return get_node_datastamp(0, 1, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p); }, 1},
        {"datastamp, beyond the ring",
         [&] { return get_node_datastamp(0, 2000000, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p); }, 1},
        {"datastamp, no extra word",
         [&] { return get_node_datastamp(0, 0, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, nullptr); }, 1},
        {"log enable, group 5", [&] { return get_node_log_enable(0, 5, p); }, 1},
        {"log enable, group -1", [&] { return get_node_log_enable(0, -1, p); }, 1},
        {"log group, unknown", [&] { return enable_disable_log_group(0, 9, 1); }, 0},
        {"thread mask, group 8", [&] { return set_thread_group_mask(0, 8, 1); }, 1},
        {"thread mask, no output", [&] { return get_thread_group_mask(0, 0, nullptr); }, 1},
        {"behaviour, node 128", [&] { return get_node_behavior_available(0, 128, p); }, 1},
        {"group info, no text", [&] { return get_node_group_info(0, 0, nullptr); }, 1},
        {"next node, no name", [&] { return get_next_node_data(0, nullptr, text, p, p); }, 1},
        {"channel name, no text", [&] { return get_chan_name(0, 0, nullptr); }, 1},
        {"discrete, no node", [&] { return get_discrete_node_by_index(0, 0, text, p, p, q, q, p, p); }, 1},
        {"discrete, removed none", [&] { return remove_discrete_node_symbol(0, "none"); }, 0},
        {"discrete extended, none", [&] { return get_discrete_node_extended_data(0, 0, text, values, p, p); }, 1},
        {"discrete sample, none",
         [&] { return get_discrete_node_state_by_index(0, 1, 0, 0, p, q, p, p, p); }, 1},
        {"analog, none", [&] { return get_analog_node_by_time(0, 0, 0, 0, 0, 0, p, q, p, p, p); }, 1},
        {"analog entry, none", [&] { return get_analog_node_data_by_index(0, 0, text, text, q, q, p, p); }, 1},
        {"symbol, no expression",
         [&] { return get_set_symbol_by_name(0, nullptr, text, text, -1, p, 0, 0, p, p, 0); }, 1},
        {"symbol, empty slot", [&] { return get_set_symbol_by_name(5, text, text, text, -1, p, 0, 0, p, p, 0); }, 1},
        {"symbol by index", [&] { return get_symbol_by_index(); }, 1},
        {"locals, empty slot", [&] { return get_local_variable_handle(9, -1, p, &handle); }, 1},
        {"local, no handle", [&] { return get_local_variable_by_index(0, nullptr, 0, text, p, p); }, 1},
        {"release, no handle", [&] { return release_local_variable_handle(0, nullptr); }, 1},
        {"window, size 0", [&] { return get_fast_text_win_text(0, 1, text, 0); }, 1},
        {"window, size -5", [&] { return get_fast_text_win_text(0, 1, text, -5); }, 1},
        {"window, no text", [&] { return get_fast_text_win_text(0, 1, nullptr, 10); }, 1},
        {"window, type 20", [&] { return get_fast_text_win_text(0, 20, text, 10); }, 1},
        {"window, empty slot", [&] { return get_fast_text_win_text(7, 1, text, 10); }, 1},
    };
    for (const Bad_Call& c : calls) {
        EXPECT_EQ(c.call(), c.result) << c.what;
    }
    // A handle handed out here would have to be given back through release_local_variable_handle,
    // and a caller that was told 1 would not do that.
    EXPECT_EQ(handle, nullptr) << "nothing allocated for an empty slot";
}

} // namespace
