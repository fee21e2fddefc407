// The frame of the library in the test process: how messages reach the host's handler, the start-up
// options, build defines, option flags, target settings, the eTPU memory sizes and the test entry.
// The exports that end the process run in death-test children.

#include "dll/tests/Dll_Test_Support.h"

#include "common/Screen.h"
#include "common/Setting_Id.h"

#include <gmock/gmock.h>

namespace {

using namespace dll_test;

// What a handler returns to say that the user pressed Cancel. The tests put it into the record's
// answers before the message that is to receive it.
constexpr int kCancel = 2;
// Ends the text of a message that can be bypassed. The next text takes its place while continuous
// verify is on.
constexpr const char* kBypassInvitation = "Hit  \"Cancel\"  to bypass messages for a second.";
constexpr const char* kHaltInvitation =
    "\nHit  \"OK\"  to continue.\nHit  \"Cancel\"  to halt the simulation.";

// The tests call the exports and then look from three sides: at the record of the handler, at the
// process's Screen with its counters, and at settings read back through the exports. Screen and
// settings belong to the process and not to the fixture, so counters are compared with a value
// read just before the call and never with a fixed number.
class DllFrame : public testing::Test {
protected:
    void SetUp() override {
        set_screen_handler(RecordingHandler);
        Record() = Handler_Record{};
    }
    Example_Folder example;
};

// Types 1 and 6 are not in the table, because they end the process and are tried in the death
// test.
TEST_F(DllFrame, EachMessageTypeReachesTheHandlerWithItsCaptionTextAndCount) {
    struct Case {
        int type;
        const char* caption;
        std::string text;
        int kind;
        // A pointer to the Screen member that the type must raise, so one loop can check a
        // different counter for each row.
        int32_t Screen::*counter;
    };
    // Where the type has a caption of its own, the host's two texts are joined with a blank. With
    // type 5 the first text becomes the caption and the second stands alone, and the message
    // arrives as kind 2 without an invitation, though it is counted as a notice.
    const Case cases[] = {
        {2, "Error", std::string("Error:\n\tfirst second\n") + kBypassInvitation, 1, &Screen::m_errors},
        {3, "Warning", std::string("Warning:\n\tfirst second\n") + kBypassInvitation, 1, &Screen::m_warnings},
        {4, "Notice", std::string("Please Note:\n\tfirst second\n") + kBypassInvitation, 1,
         &Screen::m_notices},
        // The host's own caption, never stoppable.
        {5, "first", "second", 2, &Screen::m_notices},
        {7, "Internal Diagnostics Error",
         std::string(
             "Internal diagnostics has detected the following bug:\r\n   first second\nPlease report this "
             "bug to the factory.\n") +
             kBypassInvitation,
         1, &Screen::m_internalErrors},
    };
    Screen& screen = TheScreen();
    for (const Case& c : cases) {
        Record().messages.clear();
        // Read again for each row: types 4 and 5 raise the same counter, and earlier tests in the
        // process may have raised it too.
        const int32_t before = screen.*c.counter;
        make_message("first", "second", c.type);
        ASSERT_EQ(Record().messages.size(), 1u) << c.type;
        EXPECT_EQ(Record().messages[0].caption, c.caption) << c.type;
        EXPECT_EQ(Record().messages[0].text, c.text) << c.type;
        EXPECT_EQ(Record().messages[0].kind, c.kind) << c.type;
        EXPECT_EQ(screen.*c.counter, before + 1) << c.type;
    }
}

TEST_F(DllFrame, CancellingTheBypassQuestionHidesTheMessagesThatFollowInTheSameMinute) {
    // The Cancel is given to the first message, whose question starts the bypass for those after
    // it.
    Record().answers = {kCancel};
    make_message("shown", "", 3);
    // Taken after the first warning. Of the two messages that follow only one is a warning, so
    // hidden yet counted means exactly one more.
    const int32_t before = TheScreen().m_warnings;
    make_message("hidden", "", 3);
    make_message("hidden too", "", 2);
    // The bypass may end with the minute: only a message in the same minute can be checked hidden.
    ASSERT_GE(Record().messages.size(), 1u);
    EXPECT_TRUE(Has(Record().messages[0].text, "shown"));
    // One recorded message means that both later ones were hidden. With more, the minute changed
    // in between, and the test then checks only that the bypass question is asked again.
    if (Record().messages.size() == 1) {
        EXPECT_EQ(TheScreen().m_warnings, before + 1) << "hidden, yet counted";
    } else {
        EXPECT_TRUE(Has(Record().messages[1].text, kBypassInvitation)) << "a new minute asks again";
    }
}

// Flag 11236 is switched on through the export, and the Cancel must switch it off again, which the
// second read shows.
TEST_F(DllFrame, WithContinuousVerifyOnAMessageOffersTheHaltAndCancelSwitchesItOff) {
    int defaultValue = 0;
    int on = 1;
    ASSERT_EQ(get_set_ide_is_setting(11236, 1, &defaultValue, &on), 0);
    Record().answers = {kCancel};
    make_message("asked", "", 3);
    ASSERT_EQ(Record().messages.size(), 1u);
    EXPECT_EQ(Record().messages[0].kind, 1);
    // The blank after the word comes from joining it with the empty second text.
    EXPECT_EQ(Record().messages[0].text, std::string("Warning:\n\tasked \n") + kHaltInvitation);
    // Starts at -1, so the 0 expected below must have been written by the call.
    int value = -1;
    ASSERT_EQ(get_set_ide_is_setting(11236, 0, &defaultValue, &value), 0);
    EXPECT_EQ(value, 0);
}

// Option 3 names the log and option 4 makes the program quiet. The log is named first, so there is
// somewhere for the messages to go when they stop reaching the handler.
TEST_F(DllFrame, QuietWithALogWritesEveryMessageToTheLogAndNoneToTheHandler) {
    char message[VREX_DLL_TEXT_SIZE] = "x";
    ASSERT_EQ(set_cmd_line_option(3, example.Path("quiet.log").c_str(), message), 0);
    ASSERT_EQ(set_cmd_line_option(4, "1", message), 0);
    make_message("into the log", "only", 2);
    make_message("and this", "too", 5);
    EXPECT_TRUE(Record().messages.empty()) << Record().All();
    const std::string log = ReadFile(example / "quiet.log");
    // The log holds the text with its two parts joined, without relying on the invitation that the
    // handler would have seen.
    EXPECT_TRUE(Has(log, "Error:\n\tinto the log only\n")) << log;
    EXPECT_TRUE(Has(log, "too")) << log;
}

TEST_F(DllFrame, AWarningTheOneShotSuppressionTakesIsNeitherShownNorCounted) {
    Screen& screen = TheScreen();
    // The suppression is tied to a code: the warning is dropped because the current code equals
    // the one given here. The number itself has no meaning beyond that match.
    screen.OneShotSuppress(4711);
    screen.m_currentCode = 4711;
    const int32_t before = screen.m_warnings;
    make_message("suppressed", "", 3);
    EXPECT_EQ(screen.m_warnings, before);
    EXPECT_TRUE(Record().messages.empty()) << Record().All();
    // With the code back at 0 the next warning does not match, so it must be shown and counted
    // again.
    screen.m_currentCode = 0;
    make_message("shown again", "", 3);
    EXPECT_EQ(screen.m_warnings, before + 1);
    EXPECT_TRUE(Record().Any("shown again", 1));
}

TEST_F(DllFrame, ScriptAndVectorLogLinesArriveAsKindThreeWithAnEmptyCaption) {
    WriteFile(example / "broken.cmd", "set_clk_period(10000000);\nno_such_command(1);\n");
    ASSERT_EQ(OpenExample(example), 0) << Record().All();
    const Message* loaded = Record().Find("Script file successfully loaded");
    // Find gives a null pointer when nothing matches. The assertion ends the test there, before
    // the pointer is used.
    ASSERT_NE(loaded, nullptr) << Record().All();
    EXPECT_EQ(loaded->kind, 3);
    EXPECT_EQ(loaded->caption, "");
    EXPECT_EQ(loaded->text,
              "SCRIPT  \"" + example.Path("etpu_toggle.cmd") + "\" Script file successfully loaded");
    EXPECT_TRUE(Record().Any("VECTOR  \"" + example.Path("etpu_toggle.vec") + "\"", 3)) << Record().All();
    File_Buffer broken(example.Path("broken.cmd"));
    // Clears the lines of the successful load, so only those of the broken script are searched.
    Record().messages.clear();
    EXPECT_EQ(do_file("eTPU", broken, 8, 0, 0), 1);
    EXPECT_TRUE(Record().Any("SCRIPT ERROR \"" + example.Path("broken.cmd") + "\" line 2: ", 3))
        << Record().All();
}

TEST_F(DllFrame, WithoutAHandlerMessagesGoToStandardError) {
    // The capture starts after the handler is taken away and ends before the checks, so the text
    // contains what make_message wrote and not the test's own output.
    set_screen_handler(nullptr);
    testing::internal::CaptureStderr();
    make_message("nobody", "listens", 2);
    const std::string err = testing::internal::GetCapturedStderr();
    // Without a handler the caption is written as a line of its own, followed by the text as a
    // handler would get it.
    EXPECT_TRUE(Has(err, "Error\nError:\n\tnobody listens\n")) << err;
    // The answer is the handler just passed in, not the earlier one, which was null.
    EXPECT_EQ(set_screen_handler(RecordingHandler), &RecordingHandler);
}

// A handler for the children that end the process: what it got is on standard error.
int PrintingHandler(const char* text, const char* caption, int kind) {
    // A record kept in memory would be lost with the child process. Standard error is what a death
    // test compares, so the three arguments are printed there in a form that the patterns can
    // match.
    std::fprintf(stderr, "<%d|%s|%s>", kind, caption, text);
    return 0;
}

// Does not use the fixture, since no example folder is needed. The name ends in DeathTest, which
// makes googletest run it before the other tests.
TEST(DllFrameDeathTest, UnrecoverableAndFatalMessagesEndTheProcessWithExitCodeOne) {
    // In this style the child starts the test program anew and runs this test up to the statement,
    // instead of going on from a bare fork that has only one of the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 600 letters, of which the pattern allows exactly 200 between the tab and the blank, so it
    // checks the length at which the text is cut.
    const std::string longText(600, 'x');
    struct Case {
        const char* what;
        int type;
        std::string text;
        const char* expected;
    };
    // The expected texts are regular expressions, which is why the bars and brackets that belong
    // to the message are escaped. Types 8 and -1 lie just outside or below the known 1 to 7, and
    // they end the process as well.
    const Case cases[] = {
        {"unrecoverable", 1, "lost", "<2\\|Fatal Error\\|Unrecoverable Error:\n\tlost detail\n>"},
        {"a long text cut", 1, longText, "<2\\|Fatal Error\\|Unrecoverable Error:\n\tx{200} detail\n>"},
        {"fatal internal", 6, "broken",
         "FATAL Internal Diagnostic Error\\|Internal diagnostics has detected the following bug:\r\n   "
         "broken "
         "detail\n"},
        {"an unknown type", 8, "any", "Invalid message type passed to DLL function Message\\(\\);"},
        {"a negative type", -1, "any", "Invalid message type passed to DLL function Message\\(\\);"},
    };
    for (const Case& c : cases) {
        // The block runs in the child only, so the printing handler is set there and the parent
        // keeps its own.
        EXPECT_EXIT(
            {
                set_screen_handler(PrintingHandler);
                make_message(c.text.c_str(), "detail", c.type);
            },
            testing::ExitedWithCode(1), c.expected)
            << c.what;
    }
}

// The table is run in order and the state it leaves is checked afterwards, so the order of the
// rows counts.
TEST_F(DllFrame, StartUpOptionsSetWhatTheirCommandLineOptionsSet) {
    Screen& screen = TheScreen();
    char message[VREX_DLL_TEXT_SIZE] = "old";
    struct Case {
        int type;
        std::string value;
        int result;
        const char* error; // the message it gives, if any
    };
    // The empty test name comes after the good one, so the later check also shows that a refused
    // name does not replace it. The refused log names come before the accepted one. Types 8 and -1
    // answer 1 but give no message.
    const Case cases[] = {
        {2, "1", 0, nullptr},
        {5, "1", 0, nullptr},
        {6, "1", 0, nullptr},
        {7, "named", 0, nullptr},
        {7, "", 1, "but the test name is either missing or invalid."},
        {3, "", 1, "but the name of the file is missing."},
        {3, example.Path("no/such/folder/x.log"), 1, "but the selected file name is INVALID."},
        {3, example.Path("run.log"), 0, nullptr},
        {8, "1", 1, nullptr},
        {-1, "1", 1, nullptr},
    };
    for (const Case& c : cases) {
        Record().messages.clear();
        // Filled anew for each row, because every call must empty it, whether it succeeds or not.
        std::snprintf(message, sizeof message, "old");
        EXPECT_EQ(set_cmd_line_option(c.type, c.value.c_str(), message), c.result)
            << c.type << " " << c.value;
        EXPECT_STREQ(message, "") << c.type;
        // A null error in the row means that the handler must hear nothing at all.
        if (c.error) {
            EXPECT_TRUE(Record().Any(c.error)) << Record().All();
        } else {
            EXPECT_TRUE(Record().messages.empty()) << c.type << "\n" << Record().All();
        }
    }
    EXPECT_EQ(screen.GetReportMode(), 1u);
    char name[64] = "";
    ASSERT_EQ(screen.GetTestName(name, sizeof name), 0);
    EXPECT_STREQ(name, "named");
    EXPECT_TRUE(screen.IsLogging());
    // Flag 11257 stands at 1 by default, so reading 0 here shows that one of the options above
    // changed it while the default stayed the same.
    int defaultValue = 0;
    int value = -1;
    get_set_ide_is_setting(11257, 0, &defaultValue, &value);
    EXPECT_EQ(value, 0) << "-ws1 switches the missing-source warning off";
    EXPECT_EQ(defaultValue, 1);
    // Zero values change nothing.
    EXPECT_EQ(set_cmd_line_option(2, "0", message), 0);
    // Type 4 is the quiet option. It has no row with the value 1 above, since being quiet would
    // keep the expected messages from the handler.
    EXPECT_EQ(set_cmd_line_option(4, "0", message), 0);
    EXPECT_FALSE(screen.IsQuiet());
}

// Build defines reach the build script's preprocessing: the script makes its target only when the
// define it tests is there.
TEST_F(DllFrame, BuildDefinesComeFromTheProjectUntilTheCommandLineOnesAreChosen) {
    // The example's build script without its comments, for one target or the other.
    auto targetNamed = [&](const std::string& name) {
        // The example's script is used as a template: reading it line by line allows the target to
        // be renamed and the lines that begin with a comment to be left out.
        std::istringstream in(ReadFile(example / "etpu_toggle.VrexBuild"));
        std::string out;
        for (std::string line; std::getline(in, line);) {
            // With position 0 as its limit, rfind looks at the start of the line only, so a
            // comment behind a command or after spaces is kept.
            if (line.rfind("//", 0) == 0) {
                continue;
            }
            const size_t at = line.find("\"eTPU\"");
            if (at != std::string::npos) {
                // 6 is the length of the quoted name. Only the first one in a line is replaced.
                line.replace(at, 6, "\"" + name + "\"");
            }
            out += line + "\n";
        }
        return out;
    };
    // The script holds the target's commands twice, each copy under its own define and with its
    // own name. The names of the targets built therefore tell which defines were seen: WANTED
    // gives eTPU and VALUE_2 gives eTPU_B.
    WriteFile(example / "defines.VrexBuild", "#ifdef WANTED\n" + targetNamed("eTPU") +
                                                 "#endif\n#ifdef VALUE_2\n" + targetNamed("eTPU_B") +
                                                 "#endif\n");
    // Runs the script and joins the names found in the 128 slots with blanks. The script's answer
    // is not checked, since the names are what the test compares and a script without a define
    // makes no target.
    auto build = [&]() {
        File_Buffer script(example.Path("defines.VrexBuild"));
        do_file(nullptr, script, 1, 0, 0);
        std::string names;
        for (int target = 0; target < 128; ++target) {
            char name[VREX_DLL_TEXT_SIZE] = "";
            if (get_target(target, name) != 0) {
                names += std::string(names.empty() ? "" : " ") + name;
            }
        }
        return names;
    };
    char message[VREX_DLL_TEXT_SIZE];
    // Each build starts afresh, so a target from an earlier build does not remain in the list.
    // That is what lets one script be run again after every change.
    EXPECT_EQ(build(), "");
    EXPECT_EQ(add_build_define("WANTED"), 0);
    EXPECT_EQ(build(), "eTPU") << "a project define of one word is defined as 1";
    EXPECT_EQ(add_build_define("VALUE_2 2"), 0);
    EXPECT_EQ(build(), "eTPU eTPU_B") << "a define with a value";
    EXPECT_EQ(add_build_define(""), 0);
    EXPECT_EQ(build(), "") << "an empty text empties the project defines";
    // Puts the project define back, so that the next builds have something the command-line
    // defines must override.
    EXPECT_EQ(add_build_define("WANTED"), 0);
    EXPECT_EQ(set_cmd_line_option(0, "VALUE_2 2", message), 0);
    EXPECT_EQ(build(), "eTPU_B") << "the command-line defines replace the project's";
    EXPECT_EQ(set_cmd_line_option(0, "", message), 0);
    // WANTED is still a project define at this point. Nothing is built because the command-line
    // list, now empty, is the one in use.
    EXPECT_EQ(build(), "") << "and stay chosen when emptied";
    // A null text is accepted by both exports with the answer 0.
    EXPECT_EQ(set_cmd_line_option(0, nullptr, message), 0);
    EXPECT_EQ(add_build_define(nullptr), 0);
}

// The second argument chooses the direction: 0 reads the flag and 1 writes it.
TEST_F(DllFrame, OptionFlagsAreReadAndWrittenByIdWithinTheirRange) {
    struct Case {
        int id;
        bool valid;
    };
    // 11235 and 11377 are the first and last valid ids. 11234 and 11378 lie directly beside them.
    const Case cases[] = {{11235, true},  {11377, true}, {11234, false},
                          {11378, false}, {-1, false},   {0, false}};
    for (const Case& c : cases) {
        Record().messages.clear();
        const int32_t before = TheScreen().m_internalErrors;
        int defaultValue = -1;
        int value = -1;
        // An id out of range still answers 0, so a caller cannot tell from the answer. It shows in
        // the two zeros, where -1 stood before, and in the internal error message.
        EXPECT_EQ(get_set_ide_is_setting(c.id, 0, &defaultValue, &value), 0) << c.id;
        if (!c.valid) {
            EXPECT_EQ(defaultValue, 0) << c.id;
            EXPECT_EQ(value, 0) << c.id;
            // A single read with a bad id raises the counter by two, not one.
            EXPECT_EQ(TheScreen().m_internalErrors, before + 2) << c.id;
            EXPECT_TRUE(Record().Any("Bad setting ide encountered, Settings::is()")) << Record().All();
            int one = 1;
            EXPECT_EQ(get_set_ide_is_setting(c.id, 1, &defaultValue, &one), 0) << c.id;
            continue;
        }
        // Kept so that the flag can be put back at the end of the turn, because the settings
        // outlive this test.
        const int original = value;
        // Values other than 0 are stored as 1, so the four writes read back as 1, 0, 1, 0. The
        // zeros in between make sure that the second 1 is not left over from the first.
        for (int wanted : {7, 0, -3, 0}) {
            int written = wanted;
            EXPECT_EQ(get_set_ide_is_setting(c.id, 1, &defaultValue, &written), 0);
            int read = -1;
            EXPECT_EQ(get_set_ide_is_setting(c.id, 0, &defaultValue, &read), 0);
            EXPECT_EQ(read, wanted != 0 ? 1 : 0) << c.id << " " << wanted;
        }
        EXPECT_EQ(TheScreen().m_internalErrors, before) << c.id;
        int restore = original;
        get_set_ide_is_setting(c.id, 1, &defaultValue, &restore);
    }
}

// Each field of the request packed from the host's ints and written back masked to its width, through
// the eTPU registers and memory of a real target.
TEST_F(DllFrame, SettingAccessPacksEveryFieldToItsWidthAndBack) {
    ASSERT_EQ(OpenExample(example), 0) << Record().All();
    struct Case {
        const char* what;
        int id;
        int argument;
        int field; // 0..4 the bit fields, 5 value8, 6 value16, 7 value24, 8 value32
        // Has bits set above the width of its field, except in the 32-bit row, which has no room
        // above it. The read value is what the mask leaves: 0x6 in 2 bits gives 0x2, 0x1A5 in 8
        // bits gives 0xA5, and 0x7123456 in 24 bits gives 0x123456.
        int written;
        int read;
    };
    // Memory in the parameter RAM's space (5), registers and channel fields by channel number.
    const Case cases[] = {
        {"1 bit", setting_id::ETPU_Z, 0, 0, 0x3, 0x1},
        {"2 bits", setting_id::ETPU_MSR, 2, 1, 0x6, 0x2},
        {"3 bits", setting_id::ETPU_OPAC_A, 3, 2, 0xD, 0x5},
        {"4 bits", setting_id::ETPU_PDCM, 4, 3, 0x1B, 0xB},
        {"5 bits", setting_id::ETPU_CHAN, 0, 4, 0x35, 0x15},
        {"8 bits", setting_id::MEMORY_8, 5, 5, 0x1A5, 0xA5},
        {"16 bits", setting_id::MEMORY_16, 5, 6, 0x5A5A5, 0xA5A5},
        {"24 bits", setting_id::ETPU_A, 0, 7, 0x7123456, 0x123456},
        {"32 bits", setting_id::MEMORY_32, 5, 8, static_cast<int>(0xDEADBEEF), static_cast<int>(0xDEADBEEF)},
    };
    for (const Case& c : cases) {
        // Only the field under test is set, so the value cannot come back by way of a neighbouring
        // one.
        int fields[9] = {};
        int argument = c.argument;
        char text[VREX_DLL_TEXT_SIZE] = "untouched";
        fields[c.field] = c.written;
        EXPECT_EQ(setting_access(0, c.id, 1, &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
                                 &fields[5], &fields[6], &fields[7], &fields[8], &argument, text),
                  0)
            << c.what;
        // A separate array of zeros, so the value compared must come from the target and not from
        // what was written into the request.
        int back[9] = {};
        EXPECT_EQ(setting_access(0, c.id, 0, &back[0], &back[1], &back[2], &back[3], &back[4], &back[5],
                                 &back[6], &back[7], &back[8], &argument, text),
                  0)
            << c.what;
        EXPECT_EQ(back[c.field], c.read) << c.what;
        EXPECT_EQ(argument, c.argument) << c.what << ": the argument is input only";
    }
    // A text answer, and an id nothing answers.
    int f[9] = {};
    int argument = 0;
    char text[VREX_DLL_TEXT_SIZE] = "untouched";
    // The time is answered as text. The buffer starts with a known word, so the two checks rule
    // out both an unwritten and an emptied buffer.
    EXPECT_EQ(setting_access(0, setting_id::CURRENT_TIME, 0, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                             &f[7], &f[8], &argument, text),
              0);
    EXPECT_NE(std::string(text), "untouched");
    EXPECT_NE(std::string(text), "");
    EXPECT_EQ(setting_access(0, 99999, 0, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8],
                             &argument, text),
              1);
    EXPECT_EQ(setting_access(1, setting_id::ETPU_A, 0, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7],
                             &f[8], &argument, text),
              1)
        << "an empty slot";
}

TEST_F(DllFrame, ETpuMemorySizesComeFromTheVersionTableByName) {
    struct Case {
        const char* name;
        int result;
        int code;
        int data;
        int dual;
        int etpu2;
    };
    // The same name in small letters finds the same entry. ETPU_SIM is refused because it names a
    // target type and not a sub-type. Where a row expects 1, its -1 values say that the outputs
    // must be left as they were.
    const Case cases[] = {
        {"MPC5553_A_1", 0, 0x3000, 0x0A00, 0, 0},  {"mpc5553_a_1", 0, 0x3000, 0x0A00, 0, 0},
        {"MPC5554_B_1", 0, 0x4000, 0x0C00, 1, 0},  {"MPC5674_0_A", 0, 0x6000, 0x1800, 1, 1},
        {"MPC5632M_0_A", 0, 0x3800, 0x0C00, 0, 1}, {"NO_SUCH_PART", 1, -1, -1, -1, -1},
        {"ETPU_SIM", 1, -1, -1, -1, -1},           {"", 1, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // None of the sizes or flags can be -1, so a value that was not written is seen at once.
        int code = -1;
        int data = -1;
        int dual = -1;
        int etpu2 = -1;
        EXPECT_EQ(get_etpu_mem_sizes(c.name, &code, &data, &dual, &etpu2), c.result) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
        EXPECT_EQ(dual, c.dual) << c.name;
        EXPECT_EQ(etpu2, c.etpu2) << c.name;
    }
}

TEST_F(DllFrame, FuncDllPrintsItsArgumentsFillsTheTextAndDoublesTheInteger) {
    int values[] = {7, -8, 9};
    // The count comes first and the pointer second. The list only points to the array, so values
    // must outlive the call.
    const int_list list = {3, values};
    char text[64] = "";
    // The capture ends right after the call, before the checks, so that their output is not
    // swallowed.
    testing::internal::CaptureStdout();
    const int result = func_dll(21, text, &list);
    const std::string out = testing::internal::GetCapturedStdout();
    // The answer is twice the first argument: 21 gives 42.
    EXPECT_EQ(result, 42);
    EXPECT_STREQ(text, "String filled in DLL");
    EXPECT_EQ(out,
              "\nfunc_dll called\n---------------\n  an_int=21\n  count_int=3:   7  -8  9\n\nreturning from "
              "func_dll\n-----------------------\n\n\n");
}

} // namespace
