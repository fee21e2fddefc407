// The program's start: the screen and data-execution-prevention checks, the exit code of a normal
// close, the guard against a re-entered event batch, and the verdict of an unattended run.

#include "gui/tests/Gui_Session.h"

#include "gui/Vrex_Start.h"
#include "platform/win/MessageBox.h"
#include "platform/win/System_Info.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <regex>
#include <sstream>

namespace {

using namespace gui_test;

// Runs the program's entry, its event loop and the built programs, and checks which boxes come up
// and how each run ends. Cases that end the process run in a child of the test, which names its
// boxes on standard error for the parent to compare with the expected list. The loop tests set a
// handler that pumps events itself, which is fatal, against one that opens a modal box, which is
// allowed. The last test starts the windowed and the console program with the same arguments and
// compares exit codes and verdict lines.
enum class Dep { None, AlwaysOn, OptOutFails, OptOutWorks };

struct Start_Case {
    const char* name;
    int32_t width;
    int32_t height;
    Dep dep;
    std::vector<const char*> boxes; // the boxes that come up, in order, before the main window
    // A normal close of the entry gives 1 as well, so the code alone does not tell the cases
    // apart; the list of boxes does.
    int32_t exitCode;
};

// GoogleTest finds this function through the argument's namespace and prints the case's name in
// place of its raw bytes.
void PrintTo(const Start_Case& c, std::ostream* out) {
    *out << c.name;
}

// Runs the entry with the boxes answered, each named on standard error as it comes up; the warning of
// the run without a project closes the program through its Exit command.
[[noreturn]] void RunEntry(const Gui_Folder& folder, const Start_Case& c) {
    folder.UseScreen(c.width, c.height);
    win::Dep_Service dep;
    // None stands for a system without the library. Otherwise the policy is 1, always on, or 3,
    // opt-out, in Windows' numbering. Passing flags of 0 asks to switch prevention off for the
    // process, and a nonzero result means that it worked.
    dep.libraryLoads = c.dep != Dep::None;
    dep.getSystemPolicy = [&c] { return c.dep == Dep::AlwaysOn ? 1 : 3; };
    dep.setProcessPolicy = [&c](uint32_t flags) { return flags == 0 && c.dep == Dep::OptOutWorks ? 1 : 0; };
    win::SetDepService(dep);
    for (const char* box : c.boxes) {
        owl::test::Answer(box, win::IDOK, [box, &c](QWidget* widget) {
            std::fprintf(stderr, "BOX:%s\n", box);
            if (std::string(box) == "Video Alert") {
                owl::test::SaveWidgetScreenshot(widget, Screenshot("video_alert.png"));
            }
        });
    }
    AnswerNoProjectWarnings();
    // The start-up opening's About box, before the warning that there are no targets.
    owl::test::Answer("#150", win::IDOK);
    owl::test::Answer("Warning", win::IDOK, [](QWidget*) {
        std::fprintf(stderr, "BOX:Warning\n");
        // The warning is still open while this callback runs, so the Exit command is put off to a
        // later pass of the event loop.
        QTimer::singleShot(0, qApp,
                           [] { owl::TApplication::GetApplication()->GetMainWindow()->PostCommand(24310); });
    });
    owl::test::Answer("Save Project?", win::IDNO);
    char name[] = "Vrex";
    char* argv[] = {name, nullptr};
    const int code = OwlMain(1, argv);
    for (const std::string& key : owl::test::TakeUnexpected()) {
        std::fprintf(stderr, "UNEXPECTED:%s\n", key.c_str());
    }
    // _Exit runs no destructors and flushes no streams, so the lines the parent reads are flushed
    // by hand first.
    std::fflush(stderr);
    std::_Exit(code);
}

class VrexStart : public testing::TestWithParam<Start_Case> {};

TEST_P(VrexStart, ShowsItsAlertsAndEnds) {
    // This style runs the test binary anew for the child. A plain fork would carry over only the
    // calling thread of a process that may have several.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Start_Case& c = GetParam();
    Gui_Folder folder;
    std::string expected;
    for (const char* box : c.boxes) {
        expected += std::string("BOX:") + box + "\n";
    }
    // With prevention always on, the entry ends after its alert, before the main window, so no
    // warning follows. The small screen's alert does not end it: there "BOX:Video Alert" is
    // followed by "BOX:Warning".
    if (c.exitCode == 1 && c.dep != Dep::AlwaysOn) {
        expected += "BOX:Warning\n";
    }
    EXPECT_EXIT(RunEntry(folder, c), testing::ExitedWithCode(c.exitCode),
                testing::Truly([&expected](const std::string& err) {
                    // The boxes exactly, in order, among whatever else the window system prints.
                    std::string boxes;
                    std::istringstream lines(err);
                    for (std::string line; std::getline(lines, line);) {
                        // Searching backwards from position 0 tests for a prefix. Unexpected boxes
                        // are kept too, so a surplus one breaks the comparison.
                        if (line.rfind("BOX:", 0) == 0 || line.rfind("UNEXPECTED:", 0) == 0) {
                            boxes += line + "\n";
                        }
                    }
                    return boxes == expected && !Has(err, "Sanitizer");
                }));
}

// The screen of 640 by 1000 raises no alert while 800 by 600 does, so width alone does not decide.
INSTANTIATE_TEST_SUITE_P(
    Cases, VrexStart,
    testing::Values(Start_Case{"small_screen", 800, 600, Dep::None, {"Video Alert"}, 1},
                    Start_Case{"xga_screen", 1024, 768, Dep::None, {}, 1},
                    Start_Case{"tall_screen", 640, 1000, Dep::None, {}, 1},
                    Start_Case{"dep_always_on", 1024, 768, Dep::AlwaysOn, {"Alert"}, 1},
                    Start_Case{"dep_opt_out_fails", 1024, 768, Dep::OptOutFails, {"Alert"}, 1},
                    Start_Case{"dep_opt_out_works", 1024, 768, Dep::OptOutWorks, {}, 1}),
    [](const testing::TestParamInfo<Start_Case>& info) { return std::string(info.param.name); });

TEST(VrexStartDeathTest, AHandlerThatPumpsTheLoopEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Gui_Folder folder;
    // The timer fires inside an event batch, and pumping again from there has to end the process
    // with 1. The exit with 0 is reached only if the guard does not act, and then fails the test.
    EXPECT_EXIT(
        {
            AnswerNoProjectWarnings();
            Gui_Session session(folder, 1024, 768, {});
            // The loop ends before its first idle call: no About box comes.
            owl::test::ClearAnswers();
            owl::test::Answer("FATAL ERROR", win::IDOK, [](QWidget* box) {
                // The expected text is searched for in the child's standard error, so the box's
                // message is copied there.
                std::fprintf(stderr, "%s\n", static_cast<QMessageBox*>(box)->text().toUtf8().constData());
            });
            QTimer::singleShot(0, qApp, [&] { session.application->PumpWaitingMessages(); });
            session.application->Run();
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "ProcessMsg Reentrance");
}

TEST(VrexStartLoop, AModalBoxInAHandlerIsNoReentrance) {
    Gui_Folder folder;
    AnswerNoProjectWarnings();
    Gui_Session session(folder, 1024, 768, {});
    owl::test::Answer("Warning", win::IDOK);
    session.client->IdleAction(0);
    owl::test::Answer("Modal", win::IDOK);
    owl::test::Answer("Save Project?", win::IDNO);
    // The box runs a loop of its own inside the handler and must not trip the guard. The command
    // posted after it closes the window, so Run returns.
    QTimer::singleShot(0, qApp, [&] {
        win::MessageBox(session.frame->GetHandle(), "inside a handler", "Modal", win::MB_OK);
        session.frame->PostCommand(24310);
    });
    EXPECT_EQ(session.application->Run(), 0);
    EXPECT_TRUE(owl::test::TakeUnexpected().empty());
}

// The windowed program gives an unattended run the console runner's verdict, on the same copies.
TEST(VrexVerdict, AutoRunEndsWithTheConsoleRunnersVerdictAndLines) {
    Gui_Folder folder;
    folder.UseScreen(1280, 1024);
    // Matches a whole line that contains [PASS] or [FAIL]; the parts around the tag cannot cross a
    // line break.
    const std::regex verdictLine(R"([^\n]*\[(PASS|FAIL)\][^\n]*)");
    auto run = [&](const char* program, const std::vector<std::string>& more, std::string& lines) {
        const fs::path log = folder.folder / "run.log";
        // A program that hangs is ended after 120 seconds. timeout then returns 124, which matches
        // neither expected code.
        std::string command = "timeout 120 ";
        command += win::ShellQuote(program);
        std::vector<std::string> arguments = {
            "-AutoRun",      "-q", "-p" + folder.Example().string(), "-lf5" + log.string(), "-lfmTestSuite",
            "-tnetpu_toggle"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        for (const std::string& a : arguments) {
            command += " " + win::ShellQuote(a.c_str());
        }
        // Standard input is closed, and both outputs go to one file, which is searched for
        // sanitizer reports below.
        command += " <&- >" + win::ShellQuote((folder.folder / "out.txt").c_str()) + " 2>&1";
        const int32_t code = win::RunCommandShell(command.c_str(), folder.project.c_str());
        const std::string text = ReadAll(log);
        lines.clear();
        for (std::sregex_iterator it(text.begin(), text.end(), verdictLine), end; it != end; ++it) {
            lines += it->str() + "\n";
        }
        // Removed so that the next run cannot be judged by the lines of this one.
        fs::remove(log);
        EXPECT_FALSE(Has(ReadAll(folder.folder / "out.txt"), "Sanitizer"))
            << ReadAll(folder.folder / "out.txt");
        return code;
    };
    for (const bool fail : {false, true}) {
        const std::vector<std::string> more =
            fail ? std::vector<std::string>{"-dFAIL_ON_PURPOSE"} : std::vector<std::string>{};
        std::string windowed;
        std::string console;
        // A script that fails exits with -1, and an exit status keeps only the low eight bits,
        // which gives 255.
        EXPECT_EQ(run(VREX_PROGRAM, more, windowed), fail ? 255 : 0) << ReadAll(folder.folder / "out.txt");
        EXPECT_EQ(run(VREX_CL_PROGRAM, more, console), fail ? 255 : 0);
        EXPECT_EQ(windowed, console);
        // Two empty texts would also be equal, so the expected verdict is looked for as well.
        EXPECT_TRUE(Has(windowed, fail ? "[FAIL]" : "[PASS]")) << windowed;
    }
}

} // namespace
