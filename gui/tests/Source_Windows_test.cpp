// Window creation and the source code window, on a copy of the example that loads its linked
// etpu_toggle.elf, whose lines map into etpu_toggle.sta.

#include "gui/tests/Gui_Session.h"

#include "common/File_Name.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "gui/Fast_Text_Win.h"
#include "gui/Scope_Win.h"
#include "gui/Slow_Text_Win.h"
#include "gui/Source_Code_Win.h"
#include "platform/owl/Menu.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Process.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QWidget>

namespace source_windows_test {

using namespace gui_test;

void RecordBoxes();

std::vector<int32_t> g_exits;
Top_Obj_Mgr* g_running = nullptr;

// The script's exit ends the run instead of the process.
void RecordExit(int32_t code, bool) {
    g_exits.push_back(code);
    if (g_running) {
        g_running->StopAll(STOP_STOPPED);
    }
}

class SourceWindows : public testing::Test {
protected:
    void SetUp() override {
        g_exits.clear();
        win::SetEndProcessHook(RecordExit);
        // The example as it is shipped: its script loads the ELF, whose line table names the source.
        for (const char* name : {"etpu_toggle.cmd", "etpu_toggle.TelvoProject", "etpu_toggle.sta"}) {
            fs::copy_file(fs::path(VREX_EXAMPLE_DIR) / name, folder.project / name,
                          fs::copy_options::overwrite_existing);
        }
        fs::copy_file(VREX_EXAMPLE_ELF, folder.project / "etpu_toggle.elf",
                      fs::copy_options::overwrite_existing);
    }
    void Start(bool recordBoxes = false) {
        session = std::make_unique<Gui_Session>(folder, 1280, 1024,
                                                std::vector<std::string>{"-p" + folder.Example().string()});
        client = session->client;
        g_running = &client->GetObjMgr();
        client->IdleAction(0);
        if (recordBoxes) {
            RecordBoxes();
        }
        // The script loads the executable in the run's first burst.
        RunForMicroseconds(Manager(), 1);
        session->IdleUntilStopped(100);
    }
    void TearDown() override {
        EXPECT_TRUE(g_exits.empty()) << "the script ran to its exit";
        session.reset();
        g_running = nullptr;
        win::SetEndProcessHook(nullptr);
    }
    Top_Obj_Mgr& Manager() { return client->GetObjMgr(); }

    Gui_Folder folder;
    std::unique_ptr<Gui_Session> session;
    Vrex_Client* client = nullptr;
};

constexpr int32_t kSourceKind = 32;
constexpr int32_t kScriptKind = 33;
constexpr int32_t kWatchKind = 35;
constexpr uint32_t CM_PRIMARY_SCRIPT = 768;
constexpr uint32_t CM_WATCHES = 1276;
constexpr uint32_t CM_TOGGLE_MIXED = 2330;

std::vector<std::string> g_warnings;

void RecordBoxes() {
    g_warnings.clear();
    win::SetMessageBoxService([](void*, const char* text, const char*, uint32_t) {
        g_warnings.push_back(text ? text : "");
        return win::IDOK;
    });
}

std::vector<Source_Code_Win*> SourceWindowsOf(Vrex_Client& client) {
    std::vector<Source_Code_Win*> windows;
    for (owl::TMDIChild* child : client.GetMDIChildren()) {
        if (auto* window = dynamic_cast<Source_Code_Win*>(child)) {
            windows.push_back(window);
        }
    }
    return windows;
}

std::string NameOf(const Source_Code_Win& window) {
    File_Name file;
    window.GetFileName(file);
    return file.path() ? fs::path(file.path()).filename().string() : "";
}

Source_Code_Win* Named(Vrex_Client& client, const std::string& name) {
    for (Source_Code_Win* window : SourceWindowsOf(client)) {
        if (NameOf(*window) == name) {
            return window;
        }
    }
    return nullptr;
}

std::vector<Top_Mdi_Win*> Windows(Vrex_Client& client) {
    std::vector<Top_Mdi_Win*> windows;
    for (owl::TMDIChild* child : client.GetMDIChildren()) {
        if (auto* window = dynamic_cast<Top_Mdi_Win*>(child)) {
            windows.push_back(window);
        }
    }
    return windows;
}

void Close(Top_Mdi_Win* window) {
    window->CanClose();
    delete window;
}

// The record of a window of the kind on the example's target, as a project would hold it.
std::unique_ptr<Win_Setting_Data> Record(int32_t kind, int32_t target, const std::string& file = "") {
    auto record = std::make_unique<Win_Setting_Data>(g_windowLayoutTable[kind]);
    record->layout.words[WL_TARGET] = target;
    if (!file.empty()) {
        record->file.set(file.c_str());
    }
    return record;
}

// A partner of a kind that stands for a target and is never shown.
class Target_Kind_Partner final : public Top_Partner {
public:
    Target_Kind_Partner(Top_Obj_Mgr& manager, int32_t kind) : Top_Partner(manager, 0, kind, 0) {}
};

TEST_F(SourceWindows, LoadingTheExecutableOpensAWindowForEachOfItsSourceFiles) {
    Start();
    const std::vector<Source_Code_Win*> windows = SourceWindowsOf(*client);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(Named(*client, "etpu_toggle.sta"), nullptr);
    EXPECT_NE(Named(*client, "_global_error_handler.sta"), nullptr);
    for (Source_Code_Win* window : windows) {
        EXPECT_EQ(window->GetKind(), kSourceKind);
        EXPECT_FALSE(window->IsMixed());
    }
}

// The cases of the window creation, each from a record as a project or a menu gives it.
TEST_F(SourceWindows, WindowCreationFromRecords) {
    Start();
    RecordBoxes();
    const size_t before = Windows(*client).size();
    struct Case {
        const char* name;
        std::unique_ptr<Win_Setting_Data> record;
        bool made;
    };
    Case cases[] = {
        {"a target that does not exist and no target of type 2: nothing", Record(kScriptKind, 7), false},
        {"a source file the target does not have: no partner, nothing", Record(kSourceKind, 0, "absent.sta"),
         false},
        {"the script of the target", Record(kScriptKind, 0), true},
        {"a source file named with another folder: compared by its name",
         Record(kSourceKind, 0, "/elsewhere/ETPU_TOGGLE.STA"), true},
    };
    for (Case& c : cases) {
        Top_Mdi_Win* window = client->create_window(*c.record);
        EXPECT_EQ(window != nullptr, c.made) << c.name;
        if (window && c.record->Kind() == kSourceKind) {
            EXPECT_EQ(NameOf(*static_cast<Source_Code_Win*>(window)), "etpu_toggle.sta") << c.name;
        }
    }
    EXPECT_EQ(Windows(*client).size(), before + 2);
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();

    // A kind that stands for a target has no window class.
    EXPECT_EXIT(
        {
            win::SetMessageBoxService([](void*, const char* text, const char*, uint32_t) {
                std::fprintf(stderr, "%s\n", text);
                return win::IDOK;
            });
            Target_Kind_Partner partner(Manager(), 150);
            client->create_window(*Record(150, 0));
        },
        testing::ExitedWithCode(1), "Vrex_Client::create_window\\(Win_Setting_Data &l_info\\)");
}

TEST_F(SourceWindows, AnEmptyScriptStillGetsItsWindow) {
    const fs::path project = folder.ProjectRunning("empty", "");
    session =
        std::make_unique<Gui_Session>(folder, 1280, 1024, std::vector<std::string>{"-p" + project.string()});
    client = session->client;
    client->IdleAction(0);
    Top_Mdi_Win* window = client->create_window(*Record(kScriptKind, 0));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetKind(), kScriptKind);
}

// A source file that could not be read: the warning names it, and under auto-run nothing is said.
TEST_F(SourceWindows, ASourceFileThatCannotBeReadIsNotOpened) {
    // The line table names a file that is not there: the same executable with one letter changed.
    std::string elf = ReadAll(folder.project / "etpu_toggle.elf");
    size_t at = elf.find("etpu_toggle.sta");
    ASSERT_NE(at, std::string::npos);
    for (; at != std::string::npos; at = elf.find("etpu_toggle.sta", at)) {
        elf[at + 4] = 'X';
    }
    WriteAll(folder.project / "etpu_toggle.elf", elf);
    Start(true);
    const std::string expected =
        "A window representing the following file could not be opened because the file could not be "
        "opened.\r\n";
    bool warned = false;
    for (const std::string& text : g_warnings) {
        warned = warned || (Has(text, expected) && Has(text, "etpuXtoggle.sta"));
    }
    EXPECT_TRUE(warned);
    EXPECT_EQ(Named(*client, "etpuXtoggle.sta"), nullptr);
    EXPECT_NE(Named(*client, "_global_error_handler.sta"), nullptr) << "the other file opens";

    g_warnings.clear();
    TheSettings().SetAutoRun(1);
    EXPECT_EQ(client->create_window(*Record(kSourceKind, 0, "etpuXtoggle.sta")), nullptr);
    TheSettings().SetAutoRun(0);
    EXPECT_TRUE(g_warnings.empty());
}

// Windows from the menu: a second watch window beside the first, a closed window back with its layout,
// and the workshops a window joins.
TEST_F(SourceWindows, MenuWindowsTakeTheirStackedLayoutsAndTheirWorkshops) {
    Start();
    const int32_t code = Manager().GetDynamicFunctionCode(static_cast<int32_t>(CM_WATCHES), 0);
    ASSERT_NE(code, -1);
    Top_Mdi_Win* first = client->open_partner_window(code);
    Top_Mdi_Win* second = client->open_partner_window(code);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "windows are not looked up first";
    EXPECT_EQ(second->GetKind(), kWatchKind);

    first->GetHandle()->setGeometry(33, 44, 400, 300);
    const owl::TRect placed = first->GetWindowRect();
    Close(first);
    Top_Mdi_Win* again = client->open_partner_window(code);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetWindowRect(), placed) << "the layout it had when it closed";

    // Workshop 3 active, workshop 5's primary target the window's target.
    client->SetWorkshopsPrimaryTarget(5, 0);
    client->ActivateWorkshop(650 + 3);
    Top_Mdi_Win* member = client->open_partner_window(code);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->GetWorkshopMask() & ((1u << 3) | (1u << 5)), (1u << 3) | (1u << 5));
    // A source window opened for the target's files joins the active workshop only.
    for (Source_Code_Win* window : SourceWindowsOf(*client)) {
        Close(window);
    }
    String_List none;
    client->view_source_files(0, none);
    ASSERT_EQ(SourceWindowsOf(*client).size(), 2u);
    for (Source_Code_Win* window : SourceWindowsOf(*client)) {
        EXPECT_TRUE(window->GetWorkshopMask() & (1u << 3));
        EXPECT_FALSE(window->GetWorkshopMask() & (1u << 5)) << "not for the primary target's workshop";
    }
}

// Loads by the script: S-records (no source), then the executable twice with one of its two windows
// closed in between.
TEST_F(SourceWindows, AfterALoadAgainOnlyFilesThatHadAWindowAndNewFilesGetOne) {
    const fs::path project = folder.ProjectRunning("reload", "load_executable(\"etpu_toggle.srec\");\n"
                                                             "at_time(3);\n"
                                                             "load_executable(\"etpu_toggle.elf\");\n"
                                                             "at_time(6);\n"
                                                             "load_executable(\"etpu_toggle.elf\");\n"
                                                             "at_time(10);\n");
    session =
        std::make_unique<Gui_Session>(folder, 1280, 1024, std::vector<std::string>{"-p" + project.string()});
    client = session->client;
    g_running = &client->GetObjMgr();
    client->IdleAction(0);
    RecordBoxes();
    auto runFor = [&](int32_t microseconds) {
        RunForMicroseconds(Manager(), microseconds);
        session->IdleUntilStopped(200);
    };
    runFor(2);
    EXPECT_TRUE(SourceWindowsOf(*client).empty()) << "S-records have no source files";
    runFor(3);
    ASSERT_EQ(SourceWindowsOf(*client).size(), 2u) << "both files are new to the target";
    Source_Code_Win* handler = Named(*client, "_global_error_handler.sta");
    ASSERT_NE(handler, nullptr);
    Close(handler);
    runFor(3);
    const std::vector<Source_Code_Win*> windows = SourceWindowsOf(*client);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(NameOf(*windows[0]), "etpu_toggle.sta") << "the file whose window was closed stays without one";
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
}

// A breakpoint on the first line of the toggle's match thread, a run to it, the code timers' marks, then the
// mixed view.
TEST_F(SourceWindows, TheSourceWindowShowsTheCurrentLineTimersAndTheMixedView) {
    Start();
    Source_Code_Win* window = Named(*client, "etpu_toggle.sta");
    ASSERT_NE(window, nullptr);
    window->GetHandle()->setGeometry(10, 10, 900, 700);
    window->BringWindowToTop();
    QApplication::processEvents();
    Top_Partner& partner = window->GetPartner();
    const int32_t count = partner.vtp_GetLineCount(window->View());
    ASSERT_GT(count, 50);
    auto infoOf = [&](int32_t line) {
        Line_Info info;
        window->GetLineInfo(info, line);
        return info;
    };
    int32_t entry = -1;
    int32_t second = -1;
    int32_t empty = -1;
    for (int32_t line = 0; line < count; ++line) {
        const int32_t address = infoOf(line).codeAddress;
        if (address == 0x80C && entry == -1) {
            entry = line;
        } else if (address == 0x810 && second == -1) {
            second = line;
        } else if (address == -1 && empty == -1 && line > 0) {
            empty = line;
        }
    }
    ASSERT_NE(entry, -1) << "the toggle's match thread";
    ASSERT_NE(second, -1);
    ASSERT_NE(empty, -1);
    auto cursorTo = [&](int32_t line) {
        window->Navigate(318); // Ctrl+Home: the first line
        while (window->GetCursorLine() < line) {
            window->Navigate(307);
        }
        ASSERT_EQ(window->GetCursorLine(), line);
    };

    // No timer enabled: no line is shifted.
    EXPECT_FALSE(infoOf(entry).timersShown);
    cursorTo(entry);
    window->PostCommand(600);
    EXPECT_EQ(partner.vtp_GetBkpntMark(window->View(), entry), 2) << "an enabled breakpoint";
    client->CmGo();
    session->IdleUntilStopped(200);
    client->refresh_windows(0, 1, 1, 0, 0, 0, 1);
    QApplication::processEvents();
    EXPECT_EQ(partner.vtp_GetCurrentLine(window->View()), entry) << "stopped at the source breakpoint";
    EXPECT_TRUE(infoOf(entry).current);
    EXPECT_TRUE(infoOf(entry).bkpntEnabled) << "the current line inside its breakpoint";

    // Timer 0 starts and stops on the entry line: start wins; timer 1 stops on the second line and
    // timer 2 starts there: the lowest number wins.
    window->PostCommand(2400 + 5 * 0);
    window->PostCommand(2401 + 5 * 0);
    cursorTo(second);
    window->PostCommand(2401 + 5 * 1);
    window->PostCommand(2400 + 5 * 2);
    struct Mark {
        const char* name;
        int32_t line;
        bool start;
        bool stop;
        int32_t number;
    };
    const Mark marks[] = {
        {"start over stop", entry, true, false, 0},
        {"the lowest timer", second, false, true, 1},
        {"no code, no mark", empty, false, false, 0},
    };
    for (const Mark& m : marks) {
        const Line_Info info = infoOf(m.line);
        EXPECT_TRUE(info.timersShown) << m.name << ": every line is shifted";
        EXPECT_EQ(info.timerStart, m.start) << m.name;
        EXPECT_EQ(info.timerStop, m.stop) << m.name;
        if (m.start || m.stop) {
            EXPECT_EQ(info.timerNumber, m.number) << m.name;
        }
    }
    // The timers of lines 1 and 2 off again, so that the picture shows timer 0.
    window->PostCommand(2402 + 5 * 1);
    window->PostCommand(2402 + 5 * 2);
    cursorTo(empty);
    g_warnings.clear();
    RecordBoxes();
    window->PostCommand(2400 + 5 * 4);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_TRUE(
        Has(g_warnings[0], "Unable to set the timer because there is no address associated with this line"))
        << g_warnings[0];
    client->refresh_windows(0, 1, 1, 0, 0, 0, 1);
    QApplication::processEvents();
    EXPECT_TRUE(owl::test::SaveScreenshot(*window, Screenshot("source_plain.png")));

    // The mixed view with the program counter's line visible: it stays in view, in the new numbering.
    const int32_t plainCount = count;
    window->PostCommand(CM_TOGGLE_MIXED);
    QApplication::processEvents();
    EXPECT_TRUE(window->IsMixed());
    const int32_t mixedCount = partner.vtp_GetLineCount(window->View());
    EXPECT_GT(mixedCount, plainCount) << "instructions between the lines";
    const int32_t pcLine = partner.vtp_GetCurrentLine(window->View());
    EXPECT_NE(pcLine, entry);
    EXPECT_GE(pcLine, window->GetFirstVisibleLine());
    EXPECT_LT(pcLine, window->GetFirstVisibleLine() + window->GetVisibleRows());
    EXPECT_LT(window->GetCursorLine(), mixedCount);
    EXPECT_TRUE(owl::test::SaveScreenshot(*window, Screenshot("source_mixed.png")));
    window->PostCommand(CM_TOGGLE_MIXED);
    EXPECT_FALSE(window->IsMixed());
    EXPECT_EQ(partner.vtp_GetCurrentLine(window->View()), entry);
}

// A stop with no source window of the current line open: the client opens the one that holds it, with
// the line a quarter of the view below the top; without auto-open or without following, nothing opens.
TEST_F(SourceWindows, AStopOpensTheSourceWindowOfTheCurrentLine) {
    Start();
    Source_Code_Win* window = Named(*client, "etpu_toggle.sta");
    ASSERT_NE(window, nullptr);
    Top_Partner& partner = window->GetPartner();
    // A breakpoint on the toggle's match thread, reached by a run.
    int32_t entry = -1;
    for (int32_t line = 0; line < partner.vtp_GetLineCount(window->View()) && entry == -1; ++line) {
        Line_Info info;
        window->GetLineInfo(info, line);
        entry = info.codeAddress == 0x80C ? line : -1;
    }
    ASSERT_NE(entry, -1);
    while (window->GetCursorLine() < entry) {
        window->Navigate(307);
    }
    window->PostCommand(600);
    client->CmGo();
    session->IdleUntilStopped(200);
    ASSERT_EQ(partner.vtp_GetCurrentLine(window->View()), entry);
    for (Source_Code_Win* open : SourceWindowsOf(*client)) {
        Close(open);
    }
    ASSERT_TRUE(SourceWindowsOf(*client).empty());

    client->refresh_windows(0, 1, 1, 0, 0, 0, 1);
    EXPECT_TRUE(SourceWindowsOf(*client).empty()) << "no auto-open asked";
    client->refresh_windows(0, 1, 0, 0, 0, 0, 0);
    EXPECT_TRUE(SourceWindowsOf(*client).empty()) << "not following the current line";

    client->refresh_windows(0, 1, 1, 0, 0, 0, 0);
    Source_Code_Win* opened = Named(*client, "etpu_toggle.sta");
    ASSERT_NE(opened, nullptr) << "the file of the current line";
    EXPECT_EQ(SourceWindowsOf(*client).size(), 1u);
    EXPECT_EQ(opened->GetFirstVisibleLine(), std::max(entry - opened->GetVisibleRows() / 4, 0));
    // It now shows the line: another refresh opens nothing more.
    client->refresh_windows(0, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(SourceWindowsOf(*client).size(), 1u);
}

// The right button's menu of a source window, and its mixed-view item reaching the window.
TEST_F(SourceWindows, TheSourceWindowsContextMenu) {
    Start();
    Source_Code_Win* window = Named(*client, "etpu_toggle.sta");
    ASSERT_NE(window, nullptr);
    std::unique_ptr<owl::TMenu> menu = window->MakeContextMenu();
    ASSERT_TRUE(menu);
    const std::pair<uint32_t, const char*> items[] = {
        {400, "Goto &Cursor\tF4"},    {600, "Toggle &Breakpoint\tF2"},     {626, "Delete A&Ll Breakpoints"},
        {2330, "Toggle, &Asm Mixed"}, {2305, "Cursor to &PC\tCtrl+Space"}, {667, "&Occupy Workshop ..."},
    };
    ASSERT_EQ(menu->GetMenuItemCount(), static_cast<int32_t>(std::size(items)) + 1);
    for (size_t n = 0; n < std::size(items); ++n) {
        EXPECT_EQ(menu->GetMenuItemID(static_cast<int32_t>(n)), items[n].first);
        EXPECT_EQ(menu->GetMenuString(static_cast<int32_t>(n)), items[n].second);
    }
    owl::TMenu* timers = menu->GetSubMenu(static_cast<int32_t>(std::size(items)));
    ASSERT_NE(timers, nullptr);
    ASSERT_EQ(timers->GetMenuItemCount(), 16);
    EXPECT_EQ(timers->GetMenuString(15), "Timer&F");
    owl::TMenu* last = timers->GetSubMenu(15);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetMenuItemID(0), 2400u + 5 * 15);
    EXPECT_EQ(last->GetMenuItemID(3), 2403u + 5 * 15);
    EXPECT_FALSE(window->IsMixed());
    window->PostCommand(menu->GetMenuItemID(3));
    EXPECT_TRUE(window->IsMixed());
}

// Toggling with the program counter's line out of view: the cursor's line is the anchor when it is
// visible, else the first visible row, each mapped into the other view.
TEST_F(SourceWindows, TheMixedViewKeepsTheCursorOrTheFirstRowInView) {
    Start();
    Source_Code_Win* window = Named(*client, "etpu_toggle.sta");
    ASSERT_NE(window, nullptr);
    window->GetHandle()->setGeometry(10, 10, 700, 300);
    QApplication::processEvents();
    Top_Partner& partner = window->GetPartner();
    window->Navigate(321); // Ctrl+End: the view at the end
    for (int32_t n = 0; n < 3; ++n) {
        window->Navigate(305);
    }
    const int32_t cursor = window->GetCursorLine();
    ASSERT_GT(cursor, window->GetVisibleRows());
    ASSERT_EQ(partner.vtp_GetCurrentLine(window->View()), -3) << "no thread runs at 1 us";
    int32_t mapped = cursor;
    ASSERT_EQ(partner.vtp_MapLine(window->View(), mapped), 0);
    EXPECT_NE(mapped, cursor);
    window->PostCommand(CM_TOGGLE_MIXED);
    EXPECT_EQ(window->GetCursorLine(), mapped) << "the cursor followed its line";
    EXPECT_GE(mapped, window->GetFirstVisibleLine());
    EXPECT_LT(mapped, window->GetFirstVisibleLine() + window->GetVisibleRows());

    // Back to plain; the cursor at the top and the view scrolled away from it.
    window->PostCommand(CM_TOGGLE_MIXED);
    window->Navigate(318);
    window->GetScroller()->ScrollTo(0, 60);
    // The first visible row is what the paint finds in the viewport's origin.
    window->GetViewHandle()->grab();
    ASSERT_EQ(window->GetFirstVisibleLine(), 60);
    int32_t first = 60;
    ASSERT_EQ(partner.vtp_MapLine(window->View(), first), 0);
    window->PostCommand(CM_TOGGLE_MIXED);
    EXPECT_EQ(window->GetCursorLine(), 0) << "only clamped";
    EXPECT_GE(first, window->GetFirstVisibleLine()) << "the first row, mapped, in view";
    EXPECT_LT(first, window->GetFirstVisibleLine() + window->GetVisibleRows());
}

// A project copy whose window records are reopened at start-up as they were saved. (The eTPU has no
// partner of a fast text kind, so an iconic trace window stands in for one.)
TEST_F(SourceWindows, AProjectReopensItsWindowsAsTheyWereSaved) {
    constexpr int32_t kTraceKind = 41;
    constexpr int32_t kScopeKind = 50;
    // Code lines, other lines, background: dark red, dark grey, light yellow.
    constexpr int32_t kScriptColours[9] = {160, 0, 0, 64, 64, 64, 255, 255, 224};
    // The project names the executable itself, so that its source files exist when the windows open.
    std::string text = ReadAll(folder.Example());
    const std::string at = "        set_string(SCRIPT_NAME";
    text.insert(text.find(at), "        set_string(CODE_NAME,0,\"etpu_toggle.elf\");\n");

    struct Saved {
        int32_t kind;
        const char* file;
        owl::TRect rect;
        uint32_t flags;
        bool iconic;
        uint16_t mask;
    };
    const Saved saved[] = {
        {kSourceKind, "etpu_toggle.sta", {4, 6, 604, 506}, Source_Code_Win::kMixedViewBit, false, 0x0003},
        {kScriptKind, "", {610, 6, 1210, 406}, 0, false, 0x0005},
        {kTraceKind, "", {0, 0, 300, 200}, 0, true, 0x0001},
        {kScopeKind, "", {610, 412, 1230, 852}, 0, false, 0x0009},
    };
    const fs::path records = folder.project / "records.txt";
    {
        Project_Script out;
        File_Name name;
        name.set(records.c_str());
        ASSERT_EQ(out.OpenForWrite(name, false), 0);
        for (const Saved& w : saved) {
            Win_Setting_Data record(g_windowLayoutTable[w.kind]);
            int32_t* words = record.layout.words;
            words[WL_TARGET] = 0;
            words[WL_LEFT] = w.rect.left;
            words[WL_TOP] = w.rect.top;
            words[WL_RIGHT] = w.rect.right;
            words[WL_BOTTOM] = w.rect.bottom;
            words[WL_VIEW_FLAGS] = static_cast<int32_t>(w.flags);
            words[WL_MINIMISED] = w.iconic ? 1 : 0;
            words[WL_WORKSHOP_MASK] = w.mask;
            if (w.kind == kScriptKind) {
                words[kCursorLineWord] = 12;
                std::copy(std::begin(kScriptColours), std::end(kScriptColours), words + WL_COLORS);
            }
            if (w.file[0] != '\0') {
                record.file.set(w.file);
            }
            if (w.kind == kScopeKind) {
                record.texts.add_back("Toggle", String_List::ADD_BACK);
                record.texts.add_back("Edges", String_List::ADD_BACK);
                Win_Scope_Setting& scope = record.MakeScope();
                scope.timeWidth = Win_Time{0, 0, 1000000000u, 0};        // 1 us in femtoseconds
                scope.leftCursorTime = Win_Time{0, 0, 2000000000u, 0};   // 2 us
                scope.rightCursorWidth = Win_Time{0, 0, 3000000000u, 0}; // 3 us
                scope.behaviorDisplay = 0;
            }
            ASSERT_EQ(record.Save(out), 0);
        }
        ASSERT_EQ(out.Close(), 0);
    }
    WriteAll(folder.Example(), text + ReadAll(records));

    Start();
    std::vector<Top_Mdi_Win*> windows = Windows(*client);
    ASSERT_EQ(windows.size(), std::size(saved));
    for (const Saved& w : saved) {
        Top_Mdi_Win* found = nullptr;
        for (Top_Mdi_Win* window : windows) {
            found = window->GetKind() == w.kind ? window : found;
        }
        ASSERT_NE(found, nullptr) << "kind " << w.kind;
        Win_Setting_Data now(g_windowLayoutTable[w.kind]);
        found->get_settings(now);
        const int32_t* words = now.layout.words;
        EXPECT_EQ(found->IsIconic(), w.iconic) << "kind " << w.kind;
        if (!w.iconic) {
            EXPECT_EQ((owl::TRect{words[WL_LEFT], words[WL_TOP], words[WL_RIGHT], words[WL_BOTTOM]}), w.rect)
                << "kind " << w.kind;
        }
        EXPECT_EQ(found->GetOptions(), w.flags) << "kind " << w.kind;
        EXPECT_EQ(found->GetWorkshopMask(), w.mask) << "kind " << w.kind;
        if (w.kind == kScriptKind) {
            EXPECT_EQ(static_cast<Slow_Text_Win*>(found)->GetCursorLine(), 12);
            EXPECT_TRUE(std::equal(std::begin(kScriptColours), std::end(kScriptColours), words + WL_COLORS))
                << "the script window's three colours";
        }
        if (w.kind == kSourceKind) {
            EXPECT_TRUE(static_cast<Source_Code_Win*>(found)->IsMixed());
        }
        if (w.kind == kScopeKind) {
            ASSERT_NE(now.Scope(), nullptr);
            EXPECT_EQ(now.Scope()->leftCursorTime, (Win_Time{0, 0, 2000000000u, 0}));
            EXPECT_EQ(now.Scope()->rightCursorWidth, (Win_Time{0, 0, 3000000000u, 0}));
        }
    }
    QApplication::processEvents();
    EXPECT_TRUE(owl::test::SaveScreenshot(*session->frame, Screenshot("project_reopened.png")));
}

// A window saved zoomed reopens zoomed, and saves its kind's default rectangle.
TEST_F(SourceWindows, AZoomedWindowReopensZoomedWithTheDefaultRectangle) {
    Start();
    auto record = Record(kScriptKind, 0);
    record->layout.words[WL_MAXIMISED] = 1;
    record->layout.words[WL_LEFT] = 3;
    record->layout.words[WL_TOP] = 4;
    record->layout.words[WL_RIGHT] = 303;
    record->layout.words[WL_BOTTOM] = 204;
    Top_Mdi_Win* window = client->create_window(*record);
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(window->IsZoomed());
    Win_Setting_Data saved(g_windowLayoutTable[kScriptKind]);
    window->get_settings(saved);
    Win_Setting_Data defaults(g_windowLayoutTable[kScriptKind]);
    TheSettings().GetDefaultWindowLayout(defaults);
    EXPECT_EQ(saved.layout.words[WL_MAXIMISED], 1);
    for (int32_t word = WL_LEFT; word <= WL_BOTTOM; ++word) {
        EXPECT_EQ(saved.layout.words[word], defaults.layout.words[word]) << "word " << word;
    }
}

// F1 in a source window opens the source window's page of the eTPU manual beside the program.
TEST_F(SourceWindows, FOneInASourceWindowOpensItsPageOfTheManual) {
    const fs::path log = folder.folder / "help.log";
    const fs::path viewer = folder.folder / "viewer.sh";
    WriteAll(viewer, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
    fs::permissions(viewer, fs::perms::owner_all);
    ::setenv("VREX_HELP_VIEWER", viewer.c_str(), 1);
    Start();
    Source_Code_Win* window = Named(*client, "etpu_toggle.sta");
    ASSERT_NE(window, nullptr);
    window->SetFocus();
    QTest::keyClick(window->GetViewHandle(), Qt::Key_F1);
    std::string launched;
    for (int32_t tries = 0; tries < 200 && launched.empty(); ++tries) {
        QTest::qWait(20);
        launched = fs::exists(log) ? ReadAll(log) : "";
    }
    ::unsetenv("VREX_HELP_VIEWER");
    EXPECT_EQ(launched, fs::path(VREX_PROGRAM).parent_path().string() +
                            "/etpu_sim_ref_manual.chm::HELP_WIN_SOURCE.htm\n");
}

// The file commands: the trace saved as through the save dialog from the trace window, a cancelled
// dialog, the executable reloaded fast without a dialog, and a command the table lacks.
TEST_F(SourceWindows, FileCommandsAskForANameAndReloadTheExecutable) {
    constexpr int32_t kTraceKind = 41;
    Start(true);
    RunForMicroseconds(Manager(), 19);
    session->IdleUntilStopped(100);
    const int32_t code = Manager().GetDynamicFunctionCode(1280, 0);
    ASSERT_NE(code, -1);
    Top_Mdi_Win* trace = client->open_partner_window(code);
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(trace->GetKind(), kTraceKind);
    const fs::path saved = folder.project / "saved.Trace";
    std::string filters;
    owl::test::Answer("Save Trace Buffer to a File", win::IDOK, [&](QWidget* widget) {
        auto* dialog = static_cast<QFileDialog*>(widget);
        filters = dialog->nameFilters().join('|').toStdString();
        dialog->selectFile(QString::fromStdString(saved.string()));
    });
    trace->PostCommand(247);
    EXPECT_EQ(filters, "Trace Buffer (*.Trace)");
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_TRUE(Has(ReadAll(saved), "Toggle") || fs::file_size(saved) > 100) << ReadAll(saved);
    const fs::path cancelled = folder.project / "cancelled.Trace";
    owl::test::Answer("Save Trace Buffer to a File", win::IDCANCEL, [&](QWidget* widget) {
        static_cast<QFileDialog*>(widget)->selectFile(QString::fromStdString(cancelled.string()));
    });
    trace->PostCommand(247);
    EXPECT_FALSE(fs::exists(cancelled));
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();

    // The executable loaded again through the open dialog: the file whose window was closed stays
    // without one. Then Executable, Fast loads the same file without a dialog.
    Close(Named(*client, "_global_error_handler.sta"));
    const fs::path elf = folder.project / "etpu_toggle.elf";
    owl::test::Answer("Load Executable (Source Code)", win::IDOK, [&](QWidget* widget) {
        static_cast<QFileDialog*>(widget)->selectFile(QString::fromStdString(elf.string()));
    });
    client->DoFile(0, 207);
    EXPECT_TRUE(owl::test::TakeUnexpected().empty());
    std::vector<Source_Code_Win*> windows = SourceWindowsOf(*client);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(NameOf(*windows[0]), "etpu_toggle.sta");
    client->DoFile(0, 210);
    EXPECT_TRUE(owl::test::TakeUnexpected().empty()) << "no dialog";
    windows = SourceWindowsOf(*client);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(NameOf(*windows[0]), "etpu_toggle.sta");

    client->DoFile(0, 211);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_TRUE(Has(g_warnings[0], "Table entry not found, Vrex_Client::DoFile()")) << g_warnings[0];
}

// A record whose target is gone opens on the most recently activated target of type 2 (a TPU) when
// there is one.
TEST_F(SourceWindows, ARecordOfAVanishedTargetOpensOnTheTpuTarget) {
    constexpr int32_t kTpuWatchKind = 17;
    // The console runner's TPU test build, after the example's own lines.
    std::string build = ReadAll(fs::path(VREX_EXAMPLE_DIR).parent_path().parent_path() /
                                "cli/tests/data/tpu/TpuSim.VrexBuild");
    ASSERT_FALSE(build.empty());
    const fs::path project = folder.ProjectBuilding("with_tpu", build);
    session =
        std::make_unique<Gui_Session>(folder, 1280, 1024, std::vector<std::string>{"-p" + project.string()});
    client = session->client;
    g_running = &client->GetObjMgr();
    client->IdleAction(0);
    ASSERT_EQ(Manager().GetTargetCnt(), 2);
    const int32_t tpu = Manager().GetFirstTargetOfFamily(2);
    ASSERT_TRUE(Manager().IsValidTargetIndex(tpu, false));
    Top_Mdi_Win* window = client->create_window(*Record(kTpuWatchKind, 7));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTargetIndex(), tpu);
    EXPECT_EQ(window->GetKind(), kTpuWatchKind);
}

// With two TPU targets, a record of a vanished target opens on the one activated last.
TEST_F(SourceWindows, ARecordOfAVanishedTargetOpensOnTheTpuTargetActivatedLast) {
    constexpr int32_t kTpuWatchKind = 17;
    std::string one = ReadAll(fs::path(VREX_EXAMPLE_DIR).parent_path().parent_path() /
                              "cli/tests/data/tpu/TpuSim.VrexBuild");
    ASSERT_FALSE(one.empty());
    std::string two = one;
    for (size_t at = two.find("\"Tpu\""); at != std::string::npos; at = two.find("\"Tpu\"", at)) {
        two.replace(at, 5, "\"Tpu2\"");
    }
    const fs::path project = folder.ProjectBuilding("two_tpus", one + two);
    session =
        std::make_unique<Gui_Session>(folder, 1280, 1024, std::vector<std::string>{"-p" + project.string()});
    client = session->client;
    g_running = &client->GetObjMgr();
    client->IdleAction(0);
    ASSERT_EQ(Manager().GetTargetCnt(), 3);
    const int32_t first = Manager().FindTargetByName("Tpu");
    const int32_t second = Manager().FindTargetByName("Tpu2");
    ASSERT_TRUE(Manager().IsValidTargetIndex(first, false));
    ASSERT_TRUE(Manager().IsValidTargetIndex(second, false));
    for (int32_t activated : {second, first, second}) {
        Manager().ActivateTarget(activated + Top_Obj_Mgr::FIRST_TARGET_ID);
        Top_Mdi_Win* window = client->create_window(*Record(kTpuWatchKind, 7));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetTargetIndex(), activated);
        Close(window);
    }
}

// A fast text window (a CPU32 simulator's disassembly dump) saved in a project reopens where it was.
TEST_F(SourceWindows, AFastTextWindowReopensAsItWasSaved) {
    constexpr int32_t kDumpKind = 68;
    const std::string build = ReadAll(fs::path(VREX_EXAMPLE_DIR).parent_path().parent_path() /
                                      "cli/tests/data/cpu32/Cpu32Sim.VrexBuild");
    ASSERT_FALSE(build.empty());
    const fs::path project = folder.ProjectBuilding("with_cpu32", build);
    const owl::TRect rect{40, 50, 540, 450};
    const fs::path records = folder.project / "fast_records.txt";
    {
        Project_Script out;
        File_Name name;
        name.set(records.c_str());
        ASSERT_EQ(out.OpenForWrite(name, false), 0);
        Win_Setting_Data record(g_windowLayoutTable[kDumpKind]);
        int32_t* words = record.layout.words;
        words[WL_TARGET] = 1;
        words[WL_LEFT] = rect.left;
        words[WL_TOP] = rect.top;
        words[WL_RIGHT] = rect.right;
        words[WL_BOTTOM] = rect.bottom;
        words[WL_WORKSHOP_MASK] = 0x0005;
        ASSERT_EQ(record.Save(out), 0);
        ASSERT_EQ(out.Close(), 0);
    }
    WriteAll(project, ReadAll(project) + ReadAll(records));
    session =
        std::make_unique<Gui_Session>(folder, 1280, 1024, std::vector<std::string>{"-p" + project.string()});
    client = session->client;
    g_running = &client->GetObjMgr();
    client->IdleAction(0);
    ASSERT_EQ(Manager().FindTargetByName("Cpu"), 1);
    Fast_Text_Win* dump = nullptr;
    for (Top_Mdi_Win* window : Windows(*client)) {
        if (window->GetKind() == kDumpKind) {
            dump = dynamic_cast<Fast_Text_Win*>(window);
        }
    }
    ASSERT_NE(dump, nullptr) << "the record opened a fast text window";
    EXPECT_EQ(dump->GetTargetIndex(), 1);
    Win_Setting_Data now(g_windowLayoutTable[kDumpKind]);
    dump->get_settings(now);
    const int32_t* words = now.layout.words;
    EXPECT_EQ((owl::TRect{words[WL_LEFT], words[WL_TOP], words[WL_RIGHT], words[WL_BOTTOM]}), rect);
    EXPECT_EQ(dump->GetWorkshopMask(), 0x0005);
}

// The symbol table and the code report saved as from a window of the active target; their dialogs
// have no title of their own.
TEST_F(SourceWindows, TheSymbolTableAndTheCodeReportAreSavedAs) {
    Start(true);
    Source_Code_Win* window = Named(*client, "etpu_toggle.sta");
    ASSERT_NE(window, nullptr);
    struct Save {
        uint32_t command;
        const char* file;
    };
    for (const Save& save : {Save{248, "saved.SymTable"}, Save{249, "saved.CodeReport"}}) {
        const fs::path path = folder.project / save.file;
        owl::test::Answer("", win::IDOK, [&](QWidget* widget) {
            static_cast<QFileDialog*>(widget)->selectFile(QString::fromStdString(path.string()));
        });
        window->PostCommand(save.command);
        EXPECT_TRUE(fs::exists(path)) << save.file;
        EXPECT_GT(fs::exists(path) ? fs::file_size(path) : 0, 0u) << save.file;
    }
    EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
}

// Lines that all carry code at one address, on a target of the test's choice.
class Code_Lines_Partner final : public Top_Partner {
public:
    Code_Lines_Partner(Top_Obj_Mgr& manager, int32_t target, int32_t kind)
        : Top_Partner(manager, target, kind, 0) {}
    int32_t vtp_GetLineCount(const Partner_View&) override { return 5; }
    int32_t vtp_GetCodeAddress(const Partner_View&, int32_t) override { return 0x10; }
};

// A target without code timers (the MC33816's cores): the timer commands warn that the timer is
// unavailable.
TEST_F(SourceWindows, TimerCommandsOnATargetWithoutTimersWarn) {
    const std::string build =
        ReadAll(fs::path(VREX_EXAMPLE_DIR).parent_path() / "mc33816_injector/mc33816_injector.VrexBuild");
    ASSERT_FALSE(build.empty());
    const fs::path project = folder.ProjectBuilding("with_mc33816", build);
    session =
        std::make_unique<Gui_Session>(folder, 1280, 1024, std::vector<std::string>{"-p" + project.string()});
    client = session->client;
    g_running = &client->GetObjMgr();
    client->IdleAction(0);
    RecordBoxes();
    int32_t core = -1;
    for (int32_t n = 0; n < Manager().GetTargetCnt(); ++n) {
        const char* name = Manager().GetTargetName(n);
        core = name && std::string(name) == "C1" ? n : core;
    }
    ASSERT_NE(core, -1);
    Run_Timer probe;
    ASSERT_EQ(Manager().GetTarget(core)->vtt_GetTimer(probe), 1) << "no timers on this target";
    const int32_t kind = TheSettings().GetSourcePartnerId(Manager().GetTargetFamily(core)) + 1;
    Code_Lines_Partner partner(Manager(), core, kind);
    Win_Setting_Data settings(g_windowLayoutTable[kind]);
    settings.layout.words[WL_TARGET] = core;
    auto* window = new Slow_Text_Win(*client, Manager(), settings, partner);
    window->Create();
    window->RestoreSettings(settings);
    window->PostCommand(2400 + 5 * 2);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_TRUE(Has(g_warnings[0], "Unable to set the timer because the timer is unavailable.\nThe probable "
                                   "causes timers are not supported or the target must be halted in order to "
                                   "access the timer"))
        << g_warnings[0];
    Close(window);
}

// Code lines drawn in the background's colour could not be read.
TEST_F(SourceWindows, AHighlightColourEqualToTheBackgroundShowsDarkBlue) {
    Start();
    auto record = Record(kSourceKind, 0, "etpu_toggle.sta");
    for (int32_t n = 0; n < 3; ++n) {
        record->layout.words[WL_COLORS + 0 + n] = 200;
        record->layout.words[WL_COLORS + 6 + n] = 200;
    }
    auto* window = static_cast<Source_Code_Win*>(client->create_window(*record));
    ASSERT_NE(window, nullptr);
    const owl::TColor code = window->GetColor(Top_Text_Win::COLOR_CODE);
    EXPECT_EQ(code.red, 0);
    EXPECT_EQ(code.green, 0);
    EXPECT_EQ(code.blue, 127);
}

} // namespace source_windows_test
