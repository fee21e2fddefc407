// The client and its idle-time driver, on copies of the bundled example, with the offscreen screen.

#include "gui/tests/Gui_Session.h"

#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Target.h"
#include "platform/owl/Dialogs.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Process.h"

#include <QApplication>
#include <QFontDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace {

using namespace gui_test;

// Drives the client through its idle action, called by hand or from the application's loop, and
// checks the status fields, the boxes and how a run ends. A test builds a session, makes the first
// idle call so the targets exist, starts a run and keeps idling until it stops. When a script asks
// the process to end, the hook records the exit code in this list and stops the run. Answers to
// boxes have to be queued before the call that raises them, because that call waits for the box.
std::vector<int32_t> g_exits;
// Set by the tests whose script is expected to reach its exit. While it is null, the hook records
// the code and stops nothing.
Top_Obj_Mgr* g_running = nullptr;

// The script's exit ends the run instead of the process.
void RecordExit(int32_t code, bool) {
    g_exits.push_back(code);
    if (g_running) {
        g_running->StopAll(STOP_STOPPED);
    }
}

class VrexClient : public testing::Test {
protected:
    void SetUp() override { win::SetEndProcessHook(RecordExit); }
    // The sessions are local to the test bodies and already destroyed at this point, so the
    // pointer is cleared first. The hook and the tick source are process-wide and would otherwise
    // carry over into the next test.
    void TearDown() override {
        g_running = nullptr;
        win::SetEndProcessHook(nullptr);
        win::SetTickSource({});
    }
    Gui_Folder folder;
};

TEST_F(VrexClient, TheFirstIdleCallBuildsTheTargetsAndTheFieldsShowARunToTwentyMicroseconds) {
    Gui_Session session(folder, 1280, 1024, {"-p" + folder.Example().string()});
    Vrex_Client& client = *session.client;
    EXPECT_TRUE(client.IsSetupDone());
    EXPECT_EQ(client.GetStatusText(Vrex_Client::FIELD_LINE), "Starting ...");
    Top_Obj_Mgr& manager = client.GetObjMgr();
    EXPECT_EQ(manager.GetTargetCnt(), 0);
    EXPECT_FALSE(client.IdleAction(0)) << "nothing runs yet";
    EXPECT_EQ(manager.GetTargetCnt(), 1);
    EXPECT_EQ(client.GetMessageText(), "Ready to roll!");

    RunForMicroseconds(manager, 20);
    // The argument limits the idle calls. A result below 50 means that the run stopped by itself
    // and did not just use up the limit.
    EXPECT_LT(session.IdleUntilStopped(50), 50);
    EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED);
    EXPECT_TRUE(g_exits.empty()) << "stopped before the script's exit";
    // Idle refreshes are spaced by time, so the fields are brought up to date explicitly before
    // they are read.
    client.RefreshStatus(true);
    EXPECT_EQ(client.GetStatusText(Vrex_Client::FIELD_FAILURES), "S/B Failures 0, 0");
    EXPECT_TRUE(Has(client.GetStatusText(Vrex_Client::FIELD_STEPS), "Steps: "));
    // "Steps: Not Available" starts with the same prefix, so the check above would pass without a
    // step count.
    EXPECT_NE(client.GetStatusText(Vrex_Client::FIELD_STEPS), "Steps: Not Available");
    EXPECT_EQ(client.GetStatusText(Vrex_Client::FIELD_TIME), manager.GetTime().FormatCurrentTime());
    EXPECT_TRUE(Has(client.GetStatusText(Vrex_Client::FIELD_TIME), "20.000"))
        << client.GetStatusText(Vrex_Client::FIELD_TIME);
    EXPECT_TRUE(Has(client.GetStatusText(Vrex_Client::FIELD_TARGET_TIME), "Ticks: "));
    EXPECT_NE(client.GetStatusText(Vrex_Client::FIELD_CHANNEL), "");
    EXPECT_EQ(client.GetStatusText(Vrex_Client::FIELD_LINE), "Line -");
    EXPECT_EQ(client.GetStateImage(), 31) << "the image of a reached stop time";
    EXPECT_TRUE(Has(session.frame->GetCaption(), "etpu_toggle.TelvoProject")) << session.frame->GetCaption();
    EXPECT_TRUE(owl::test::SaveScreenshot(*session.frame, Screenshot("frame_started.png")));
}

TEST_F(VrexClient, EachIdleCallRunsOneBurst) {
    Gui_Session session(folder, 1280, 1024, {"-p" + folder.Example().string()});
    Vrex_Client& client = *session.client;
    Top_Obj_Mgr& manager = client.GetObjMgr();
    client.IdleAction(0);
    // 100000 microseconds is far beyond what the three bursts below cover, so the run is still
    // going at each check.
    RunForMicroseconds(manager, 100000);
    // The first burst ends at the script's deferred load; each later one runs time on.
    EXPECT_TRUE(client.IdleAction(0));
    Time96 last = manager.GetTime().GetCurrentTime();
    for (long call = 1; call <= 2; ++call) {
        EXPECT_TRUE(client.IdleAction(call));
        // The comparison is strict, so an idle call that moves no time fails.
        EXPECT_TRUE(last < manager.GetTime().GetCurrentTime()) << "call " << call;
        EXPECT_TRUE(manager.IsRunning(0)) << "one burst is not the whole run";
        last = manager.GetTime().GetCurrentTime();
    }
    // The run is still under way and is stopped before the session goes out of scope.
    manager.StopAll(STOP_USER);
}

TEST_F(VrexClient, ABoxRaisedInABurstRefusesTheIdleActionAndItsCancelStopsTheRun) {
    Gui_Session session(folder, 1280, 1024, {"-p" + folder.Example().string(), "-dFAIL_ON_PURPOSE"});
    Vrex_Client& client = *session.client;
    Top_Obj_Mgr& manager = client.GetObjMgr();
    client.IdleAction(0);
    // Starts as true, so the check below also fails if the box never comes up.
    bool nested = true;
    // The callback runs while the outer idle action is still inside its burst. The nested call has
    // to return false, and the Cancel then ends the run with STOP_USER.
    owl::test::Answer("Script Verification Failure", win::IDCANCEL,
                      [&](QWidget*) { nested = client.IdleAction(0); });
    client.CmGo();
    session.IdleUntilStopped(50);
    EXPECT_FALSE(nested);
    EXPECT_EQ(manager.GetStopReason(), STOP_USER);
    EXPECT_TRUE(g_exits.empty()) << "the run stopped before the script's exit";
    EXPECT_TRUE(owl::test::TakeUnexpected().empty());
}

TEST_F(VrexClient, AKeyPostedDuringARunIsHandledBeforeTheRunEnds) {
    Gui_Session session(folder, 1280, 1024, {"-p" + folder.Example().string()});
    Vrex_Client& client = *session.client;
    Top_Obj_Mgr& manager = client.GetObjMgr();
    client.IdleAction(0);
    RunForMicroseconds(manager, 900);
    // Installed on the application, so it sees events for every object; only key presses delivered
    // to widgets are counted. Passing the event to the base class lets it go on to its receiver.
    struct Key_Watch final : QObject {
        Top_Obj_Mgr* manager = nullptr;
        int32_t keys = 0;
        bool runningAtKey = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
                ++keys;
                runningAtKey = manager->IsRunning(0);
            }
            return QObject::eventFilter(watched, event);
        }
    } watch;
    watch.manager = &manager;
    qApp->installEventFilter(&watch);
    // The first batch after a burst delivers the key.
    client.IdleAction(0);
    // The event is only queued here and is delivered once the loop runs. postEvent takes
    // ownership, so the event has to come from the heap.
    QCoreApplication::postEvent(session.frame->GetHandle(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    QTimer poll;
    int32_t stopReason = STOP_RUNNING;
    // Run returns only after the main window has closed, so the timer looks every millisecond for
    // the end of the run. The stop reason is saved before the window closes.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!manager.IsRunning(0)) {
            poll.stop();
            stopReason = manager.GetStopReason();
            session.frame->CloseWindow();
        }
    });
    poll.start(1);
    // Closing the window asks whether to save, and No lets the loop end.
    owl::test::Answer("Save Project?", win::IDNO);
    session.application->Run();
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(watch.keys, 1);
    EXPECT_TRUE(watch.runningAtKey);
    EXPECT_EQ(stopReason, STOP_TIME_REACHED);
    EXPECT_EQ(session.application->GetMainWindow(), nullptr) << "the loop ended with the main window";
}

// The refresh of the windows after each burst refreshes the status too; without it, the idle action's
// own refresh comes at most every 200 ms. A failure count shows when the fields were refreshed.
TEST_F(VrexClient, TheStatusRefreshComesAtMostEveryTwoHundredMillisecondsAcrossAWrap) {
    // This is 256 ticks below the wrap. The idle call below sets the reference; after 100 and 200
    // ticks nothing is refreshed, at 201 it is. The next step of 200 goes from 0xFFFFFFC9 to 0x91,
    // and only an unsigned difference still gives 200 there, one short of a refresh.
    uint32_t ticks = 0xFFFFFF00u;
    // The lambda refers to the local variable, so adding to ticks moves the program's clock.
    win::SetTickSource([&] { return ticks; });
    Gui_Session session(folder, 1280, 1024, {"-p" + folder.Example().string()});
    Vrex_Client& client = *session.client;
    client.IdleAction(0);
    struct Step {
        uint32_t advance;
        bool refreshed;
    };
    for (const Step step :
         {Step{100, false}, Step{100, false}, Step{1, true}, Step{200, false}, Step{1, true}}) {
        ticks += step.advance;
        // The count goes up in every step, so the field's text changes exactly when a refresh has
        // taken place.
        ++TheScreen().m_scriptFailures;
        const std::string before = client.GetStatusText(Vrex_Client::FIELD_FAILURES);
        client.IdleAction(0);
        EXPECT_EQ(client.GetStatusText(Vrex_Client::FIELD_FAILURES) != before, step.refreshed)
            << "at tick " << ticks;
    }
    EXPECT_LT(ticks, 0x1000u) << "the counter wrapped";
    TheScreen().m_scriptFailures = 0;
}

TEST_F(VrexClient, AutoRunGoesOnceAfterTheBuildEvenWhenTheTickCounterStandsAtZero) {
    // With the clock fixed at 0, the start cannot wait for ticks to pass, and a tick value of 0
    // must not be taken for "not started".
    win::SetTickSource([] { return 0u; });
    Gui_Session session(
        folder, 1280, 1024,
        {"-AutoRun", "-q", "-p" + folder.Example().string(), "-lf5" + (folder.folder / "run.log").string()});
    Vrex_Client& client = *session.client;
    Top_Obj_Mgr& manager = client.GetObjMgr();
    g_running = &manager;
    EXPECT_TRUE(client.IdleAction(0));
    EXPECT_EQ(manager.GetTargetCnt(), 1) << "the targets were built before Go";
    // The first idle call may already carry the run to the script's exit, so a recorded exit
    // counts as much as a running target.
    EXPECT_TRUE(manager.IsRunning(0) || !g_exits.empty());
    session.IdleUntilStopped(100);
    EXPECT_EQ(g_exits, std::vector<int32_t>{0}) << ReadAll(folder.folder / "run.log");
    EXPECT_FALSE(client.IdleAction(0)) << "no second Go";
    EXPECT_FALSE(manager.IsRunning(0));
}

TEST_F(VrexClient, AnEmptyTickCueWarnsOnceAndStopsTheRun) {
    AnswerNoProjectWarnings();
    Gui_Session session(folder, 1280, 1024, {});
    Vrex_Client& client = *session.client;
    std::string messageDuringBuild;
    // The build raises a warning of its own. Its callback runs while the idle call is still
    // working, which is how the message shown during the build can be read.
    owl::test::Answer("Warning", win::IDOK, [&](QWidget*) { messageDuringBuild = client.GetMessageText(); });
    client.IdleAction(0);
    EXPECT_EQ(messageDuringBuild, "Building target environment and loading code ...");
    EXPECT_EQ(client.GetMessageText(), "Ready to roll!");
    Top_Obj_Mgr& manager = client.GetObjMgr();
    EXPECT_EQ(manager.GetTargetCnt(), 0);
    // Taken after the build, so the difference below counts only what Go raises.
    const int32_t warnings = TheScreen().m_warnings;
    // One answer is queued for Go, so a second warning would turn up in the list of unexpected
    // boxes.
    owl::test::Answer("Warning", win::IDOK);
    client.CmGo();
    client.IdleAction(0);
    EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);
    // Two more idle calls show that the run stays stopped and that the warning is not repeated.
    EXPECT_FALSE(client.IdleAction(0));
    EXPECT_FALSE(client.IdleAction(0));
    EXPECT_EQ(TheScreen().m_warnings - warnings, 1);
    EXPECT_EQ(owl::test::TakeUnexpected(), std::vector<std::string>{});
}

// The requests a script leaves to the windowed program: loads, a dump and a trace.
TEST_F(VrexClient, ScriptWindowRequestsAreCarriedOutAndSteppedPast) {
    // The requests come one after another with the exit last, so the exit is reached only if each
    // request before it has been passed. One load names a file that does not exist, to show that a
    // failure does not hold up the rest.
    const fs::path project = folder.ProjectRunning(
        "requests", "load_executable(\"etpu_toggle.srec\");\n"
                    "load_executable(\"missing.srec\");\n"
                    "dump_file(0x0, 0x3F, ETPU_DATA_SPACE, \"ram.srec\", SRECORD, DUMP_FILE_DEFAULT);\n"
                    "save_trace_buffer(\"trace.txt\", ALL, VIEWABLE, US, 3);\n"
                    "at_time(5);\n"
                    "exit();\n");
    Gui_Session session(folder, 1280, 1024, {"-p" + project.string()});
    Vrex_Client& client = *session.client;
    g_running = &client.GetObjMgr();
    client.IdleAction(0);
    const int32_t warnings = TheScreen().m_warnings;
    // The missing file, then the load that failed.
    owl::test::Answer("Warning", win::IDOK);
    owl::test::Answer("Warning", win::IDOK);
    client.CmGo();
    session.IdleUntilStopped(50);
    EXPECT_EQ(TheScreen().m_warnings - warnings, 2) << "the failed load counts";
    // In S-record form this is type S3, a count of 0x15 or 21 bytes, the address 0x00000030 and a
    // first data byte of 00. With 4 address bytes and 1 checksum byte, 16 data bytes remain: the
    // record for 0x30 to 0x3F, the last of the requested range.
    EXPECT_TRUE(Has(ReadAll(folder.project / "ram.srec"), "S3150000003000")) << "the dump was written whole";
    EXPECT_TRUE(fs::exists(folder.project / "trace.txt"));
    EXPECT_EQ(g_exits, std::vector<int32_t>{-1})
        << "every request was stepped past up to the exit, which fails";
    EXPECT_TRUE(owl::test::TakeUnexpected().empty());
}

TEST_F(VrexClient, TheCloseQuestionCancelKeepsRunningAndNoClosesWithoutWriting) {
    Gui_Session session(folder, 1280, 1024, {"-p" + folder.Example().string()});
    session.client->IdleAction(0);
    const std::string before = ReadAll(folder.Example());
    // Kept as well as the text, because writing the same text again would show only in the file's
    // time.
    const auto written = fs::last_write_time(folder.Example());
    bool shot = false;
    // The flag is set inside the callback, so it also shows that the question came up.
    owl::test::Answer("Save Project?", win::IDCANCEL, [&](QWidget* box) {
        shot = owl::test::SaveWidgetScreenshot(box, Screenshot("save_project.png"));
    });
    // The checks that follow rely on the command having been carried out by the time this call
    // returns.
    session.frame->PostCommand(24310);
    EXPECT_TRUE(shot);
    EXPECT_FALSE(session.frame->IsClosed());
    owl::test::Answer("Save Project?", win::IDNO);
    session.frame->PostCommand(24310);
    EXPECT_TRUE(session.frame->IsClosed());
    EXPECT_EQ(ReadAll(folder.Example()), before);
    EXPECT_EQ(fs::last_write_time(folder.Example()), written);
}

TEST_F(VrexClient, AnAcceptedFontReplacesTheFontAndItsMeasuresACancelledOneDoesNot) {
    AnswerNoProjectWarnings();
    Gui_Session session(folder, 1280, 1024, {});
    Vrex_Client& client = *session.client;
    owl::test::Answer("Warning", win::IDOK);
    client.IdleAction(0);
    // The measures of the starting font, whose height is 12. They are the base for the comparisons
    // after the second dialog.
    EXPECT_EQ(client.GetCharWidth(), 7);
    EXPECT_EQ(client.GetCharHeight(), 14);
    owl::test::Answer(owl::TChooseFontDialog::kCaption, win::IDCANCEL);
    client.ChooseFont();
    EXPECT_EQ(client.GetWindowFont()->GetObject().height, 12);
    // The font is set while the dialog is up, before IDOK accepts it. The cast relies on the
    // widget under this caption being a QFontDialog.
    owl::test::Answer(owl::TChooseFontDialog::kCaption, win::IDOK, [](QWidget* dialog) {
        QFont larger("DejaVu Sans Mono");
        larger.setPointSize(16);
        static_cast<QFontDialog*>(dialog)->setCurrentFont(larger);
    });
    client.ChooseFont();
    EXPECT_EQ(client.GetWindowFont()->GetActualFace(), "DejaVu Sans Mono");
    // Only growth is checked, since exact pixel measures depend on how the font is rendered.
    EXPECT_GT(client.GetWindowFont()->GetObject().height, 12);
    EXPECT_GT(client.GetCharWidth(), 7);
    EXPECT_GT(client.GetCharHeight(), 14);
    EXPECT_EQ(owl::test::TakeUnexpected(), std::vector<std::string>{});
}

} // namespace
