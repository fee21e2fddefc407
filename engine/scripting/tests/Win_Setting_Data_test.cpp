// Window records and the window-settings stack: the exact lines of a record, reading records back,
// the states of the stack's entries, the choice of the best layout for a window that opens, and the
// windows written when a project is saved->

#include "engine/scripting/Win_Setting_Data.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/tests/Script_Test_Support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace script_test;

namespace {

// These numbers are row indexes into g_windowLayoutTable, and the tests also expect them back as a
// record's kind. If the table's rows are reordered, these constants have to follow, or each test
// opens a different window than it means to.
constexpr int32_t kEtpuSource = 32; // shows a file
constexpr int32_t kEtpuScript = 33;
constexpr int32_t kEtpuWatch = 35; // shows no file
constexpr int32_t kEtpuLogic = 50;

File_Name Name(const std::string& path) {
    File_Name name;
    name.set(path.c_str());
    return name;
}

// Starts from the built-in row of the kind, so the words a test does not set keep valid defaults.
// A null file skips the call to set, which is how the tests make an entry that has no file.
std::unique_ptr<Win_Setting_Data> Window(int32_t kind, int32_t target, const char* file = nullptr) {
    auto setting = std::make_unique<Win_Setting_Data>(g_windowLayoutTable[kind]);
    setting->layout.words[WL_TARGET] = target;
    if (file) {
        setting->file.set(file);
    }
    return setting;
}

// Reads through the list's own cursor: first() sets the position, and next() returns 0 for as long
// as it delivers a text. The strings are copied, so the result stays usable after a Save has
// emptied the list.
std::vector<std::string> Texts(const String_List& list) {
    std::vector<std::string> out;
    int32_t position = 0;
    const char* text = nullptr;
    list.first(position);
    while (list.next(position, text) == 0) {
        out.emplace_back(text);
    }
    return out;
}

// Walks from the top entry down to the null that ends the chain. A state with no entry is absent
// from the map, and indexing the returned map then yields 0, which is what the checks for zero
// rely on.
std::map<int32_t, int32_t> CountStates(const Settings& settings) {
    std::map<int32_t, int32_t> counts;
    for (const Win_Setting_Data* e = settings.TopWindowSetting(); e; e = e->Next()) {
        ++counts[e->State()];
    }
    return counts;
}

// Returns the entire file, not just the part the callback wrote, so a caller comparing the whole
// text also proves that nothing stands before or after it. The project has to be closed before the
// file is read, as buffered lines might otherwise be lacking.
std::string Written(const std::function<void(Project_Script&)>& write) {
    TempFolder folder;
    const std::string path = folder.Path("windows.prj");
    Project_Script project;
    EXPECT_EQ(project.OpenForWrite(Name(path), false), 0);
    write(project);
    EXPECT_EQ(project.Close(), 0);
    return ReadFile(path);
}

// The capture keeps the parser's console output out of the test log, and the captured text is
// dropped. Only the result is handed back, so callers must check it themselves before they read
// from the project.
int32_t OpenQuietly(Project_Script& project, const std::string& path, const std::string& report) {
    testing::internal::CaptureStdout();
    const int32_t result = project.OpenForRead(Name(path), Name(report));
    testing::internal::GetCapturedStdout();
    return result;
}

// A logic-analyzer record whose every field differs from every other.
Win_Scope_Setting SampleScope() {
    Win_Scope_Setting s;
    // A time is three 32-bit words followed by a saturation mark, which stays 0 here because a
    // record stores only the three words.
    s.leftTime = {1, 2, 3, 0};
    s.timeWidth = {0, 0, 0x1000, 0};
    s.selectedChannel = 7;
    s.timeOption = 2;
    s.isScroll = 1;
    s.firstChannel = 4;
    s.leftCursorTime = {0, 5, 6, 0};
    s.rightCursorWidth = {0, 0, 99, 0};
    s.selectedCursor = 1;
    // Each level carries its own index in its values, so that levels exchanged on writing or
    // reading are noticed. Level 3, for example, gets the left time {0, 3, 0x103} and the width
    // {0, 0, 0x203}.
    for (int32_t i = 0; i < Win_Scope_Setting::kZoomLevels; ++i) {
        s.zoomLeftTime[i] = {0, static_cast<uint32_t>(i), 0x100u + static_cast<uint32_t>(i), 0};
        s.zoomTimeWidth[i] = {0, 0, 0x200u + static_cast<uint32_t>(i), 0};
    }
    s.behaviorDisplay = 3;
    return s;
}

} // namespace

// ---- One record ----------------------------------------------------------------------------------

TEST(WinSettingSave, ExactRecordLines) {
    Win_Setting_Data setting(g_windowLayoutTable[kEtpuLogic]);
    // Word 0 is left alone because it holds the kind, which the record writes as a name instead of
    // a number. Word 1 becomes 1 * 3 - 20 = -17 and word 34 becomes 34 * 3 - 20 = 82, the first
    // and last numbers of the expected layout, so a word out of place shows at once.
    for (int32_t i = 1; i < kWinLayoutWords; ++i) {
        setting.layout.words[i] = i * 3 - 20; // negatives too: the target of an unplaced window is -1
    }
    // Both texts are written under the same key and index 0, so only the order of the lines keeps
    // them apart. The second one holds quotes, which have to come out escaped.
    setting.texts.add("chan 3", nullptr, String_List::ADD_BACK);
    setting.texts.add("a \"b\"", nullptr, String_List::ADD_BACK);
    // The path and the extra text share one key and are told apart by the index, 0 for the path
    // and 1 for the text. The single backslash of the path is doubled in the file.
    setting.file.set("src\\pwm.c");
    setting.file.set_text("label");
    setting.MakeScope() = SampleScope();

    const std::string text = Written([&](Project_Script& p) { EXPECT_EQ(setting.Save(p), 0); });
    // Layout words are written in decimal, the keyed values in hexadecimal: the cursor width of 99
    // appears as 0x63. The zoom lines come in pairs, left time and then width, level by level.
    // Blank lines and column spacing are part of the comparison, so any change to the format has
    // to be made here too.
    const std::string record = "\nstart_object_settings(WINDOW_LAYOUT,0x0);\n"
                               "   open_window(\n"
                               "   /*IDs&States:  */  ETPU_SIM_LOGIC_ID, -17, -14, -11, -8,\n"
                               "   /*Misc:        */  -5,-2,1,4,7,10,13,16,\n"
                               "   /*Size&Scroll: */  19,22,25,28,  31,34,\n"
                               "   /*Colors:      */  37,40,43,  46,49,52,  55,58,61,\n"
                               "   /*Workshop x2a:*/  64, 67,70,73, 76,79,82 );//,},\n"
                               "    set_string(WINDOW_STRING0_NAME,0,\"chan 3\");\n"
                               "    set_string(WINDOW_STRING0_NAME,0,\"a \\\"b\\\"\");\n"
                               "    set_string(WINDOW_FILE_NAME,0,\"src\\\\pwm.c\");\n"
                               "    set_string(WINDOW_FILE_NAME,1,\"label\");\n"
                               "    set_u96(SCOPE_LFT_TIME,0,0x1,0x2,0x3);\n"
                               "    set_u96(SCOPE_TIME_WIDTH,0,0x0,0x0,0x1000);\n"
                               "    set_u32(SCOPE_SEL_CHAN,0,0x7);\n"
                               "    set_u32(SCOPE_TIME_OPTION,0,0x2);\n"
                               "    set_u32(SCOPE_IS_SCROLL,0,0x1);\n"
                               "    set_u32(SCOPE_FIRST_CHAN,0,0x4);\n"
                               "    set_u96(SCOPE_LFT_CURSOR_TIME,0,0x0,0x5,0x6);\n"
                               "    set_u96(SCOPE_RHT_CURSOR_WIDTH,0,0x0,0x0,0x63);\n"
                               "    set_u32(SCOPE_SEL_CURSOR_NUM,0,0x1);\n"
                               "    set_u32(BV_DISPLAY,0,0x3);\n"
                               "    set_u96(SCOPE_ZOOM_LFT_TIME,0,0x0,0x0,0x100);\n"
                               "    set_u96(SCOPE_ZOOM_TIME_WIDTH,0,0x0,0x0,0x200);\n"
                               "    set_u96(SCOPE_ZOOM_LFT_TIME,1,0x0,0x1,0x101);\n"
                               "    set_u96(SCOPE_ZOOM_TIME_WIDTH,1,0x0,0x0,0x201);\n"
                               "    set_u96(SCOPE_ZOOM_LFT_TIME,2,0x0,0x2,0x102);\n"
                               "    set_u96(SCOPE_ZOOM_TIME_WIDTH,2,0x0,0x0,0x202);\n"
                               "    set_u96(SCOPE_ZOOM_LFT_TIME,3,0x0,0x3,0x103);\n"
                               "    set_u96(SCOPE_ZOOM_TIME_WIDTH,3,0x0,0x0,0x203);\n"
                               "    set_u96(SCOPE_ZOOM_LFT_TIME,4,0x0,0x4,0x104);\n"
                               "    set_u96(SCOPE_ZOOM_TIME_WIDTH,4,0x0,0x0,0x204);\n"
                               "end_object_settings(WINDOW_LAYOUT,0x0);\n\n";
    EXPECT_EQ(text, record);
    EXPECT_EQ(setting.texts.count(), 0) << "the texts are emptied once written";
}

TEST(WinSettingRestore, RecordsReadBackUnchanged) {
    // Three windows: one with everything, one with nothing but its layout, one with a file only.
    auto full = Window(kEtpuLogic, 2, "..\\src\\pwm.c");
    full->file.set_text("second part");
    full->texts.add("one", nullptr, String_List::ADD_BACK);
    full->texts.add("two", nullptr, String_List::ADD_BACK);
    full->MakeScope() = SampleScope();
    full->MakeScope().leftTime.saturated = 1; // never stored
    auto bare = Window(kEtpuWatch, -1);
    bare->layout.words[WL_MISC + 3] = 1234567;
    auto fileOnly = Window(kEtpuSource, 0, "main.c");

    // The texts are copied before the records are saved, because Save empties the list and there
    // would be nothing left to compare with.
    const std::vector<std::string> fullTexts = Texts(full->texts);
    const Win_Layout_Record layouts[] = {full->layout, bare->layout, fileOnly->layout};
    TempFolder folder;
    const std::string path = folder.Path("three.prj");
    {
        Project_Script project;
        ASSERT_EQ(project.OpenForWrite(Name(path), true), 0);
        full->Save(project);
        // Restore has to pass over this foreign section by itself: the second call below must
        // deliver the watch window, not stop here or take the section for a record.
        project.StartSection(project_file::SETTINGS, 0); // another section between two windows
        project.WriteU32(11241, 0, 1);
        project.EndSection(project_file::SETTINGS, 0);
        bare->Save(project);
        fileOnly->Save(project);
        ASSERT_EQ(project.Close(), 0);
    }

    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path, folder.Path("three.Report")), 0);
    // One object receives the three records in turn. It starts as row 0, a kind that none of them
    // has, so the kinds checked below can only come from the file.
    Win_Setting_Data read(g_windowLayoutTable[0]);

    ASSERT_EQ(read.Restore(project), 0);
    // The words are compared as vectors so that a failure prints the differing elements.
    EXPECT_EQ(std::vector<int32_t>(read.layout.words, read.layout.words + kWinLayoutWords),
              std::vector<int32_t>(layouts[0].words, layouts[0].words + kWinLayoutWords));
    EXPECT_EQ(Texts(read.texts), fullTexts);
    EXPECT_STREQ(read.file.path(), "..\\src\\pwm.c");
    EXPECT_STREQ(read.file.text(), "second part");
    ASSERT_NE(read.Scope(), nullptr);
    Win_Scope_Setting expected = SampleScope(); // saturation cleared
    EXPECT_TRUE(*read.Scope() == expected);

    // Each record starts empty: nothing of the one before carries over.
    ASSERT_EQ(read.Restore(project), 0);
    // The bare window was saved right after the full one on purpose: its missing texts, file and
    // logic-analyzer settings would show leftovers if Restore did not clear the object first.
    EXPECT_EQ(read.layout.words[WL_KIND], kEtpuWatch);
    EXPECT_EQ(read.layout.words[WL_TARGET], -1);
    EXPECT_EQ(read.layout.words[WL_MISC + 3], 1234567);
    EXPECT_EQ(read.texts.count(), 0);
    EXPECT_FALSE(read.file.is_set());
    EXPECT_FALSE(read.file.has_text());
    EXPECT_EQ(read.Scope(), nullptr);

    ASSERT_EQ(read.Restore(project), 0);
    EXPECT_EQ(read.layout.words[WL_KIND], kEtpuSource);
    EXPECT_STREQ(read.file.path(), "main.c");
    EXPECT_FALSE(read.file.has_text());

    // Restore returns 0 for each record it delivers and 1 once there is none left, so a caller can
    // loop on it.
    EXPECT_EQ(read.Restore(project), 1) << "end of the file";
}

TEST(WinSettingRestore, LogicAnalyzerKeys) {
    TempFolder folder;
    // The first record has the scope's time but no BV_DISPLAY and a zoom index out of range; the second
    // has 32-bit keys only, which do not make logic-analyzer settings.
    const std::string path = folder.Write("scope.prj", "start_object_settings(WINDOW_LAYOUT,0x0);\n"
                                                       "set_u96(SCOPE_LFT_TIME,0,0x0,0x0,0x5);\n"
                                                       "set_u96(SCOPE_ZOOM_LFT_TIME,7,0x0,0x0,0x77);\n"
                                                       "set_u96(SCOPE_ZOOM_TIME_WIDTH,3,0x0,0x1,0x33);\n"
                                                       "set_u32(SCOPE_IS_SCROLL,0,0x5);\n"
                                                       "end_object_settings(WINDOW_LAYOUT,0x0);\n"
                                                       "start_object_settings(WINDOW_LAYOUT,0x0);\n"
                                                       "set_u32(SCOPE_SEL_CHAN,0,0x9);\n"
                                                       "set_u32(BV_DISPLAY,0,0x2);\n"
                                                       "end_object_settings(WINDOW_LAYOUT,0x0);\n");
    // The records are written by hand because they need combinations of keys, and an index, that
    // saving a regular window does not produce. They have no open_window call either, so a record
    // is accepted without its layout.
    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path, folder.Path("scope.Report")), 0);
    Win_Setting_Data read(g_windowLayoutTable[0]);
    ASSERT_EQ(read.Restore(project), 0);
    ASSERT_NE(read.Scope(), nullptr);
    EXPECT_EQ(read.Scope()->leftTime, (Win_Time{0, 0, 5, 0}));
    EXPECT_EQ(read.Scope()->zoomLeftTime[4], (Win_Time{0, 0, 0x77, 0})) << "index 7 is kept at 4";
    EXPECT_EQ(read.Scope()->zoomTimeWidth[3], (Win_Time{0, 1, 0x33, 0}));
    // The file holds 0x5 but the field reads 1: the value is taken as a flag, not as a number.
    EXPECT_EQ(read.Scope()->isScroll, 1);
    // With no BV_DISPLAY line in the record the field keeps 0xFFFF, which tells a missing value
    // from a stored 0.
    EXPECT_EQ(read.Scope()->behaviorDisplay, 0xFFFFu);

    ASSERT_EQ(read.Restore(project), 0);
    // The same object held logic-analyzer settings after the first record, so this also shows that
    // they are dropped when the next record brings none.
    EXPECT_EQ(read.Scope(), nullptr);
}

// ---- The stack ------------------------------------------------------------------------------------

TEST(WindowStack, StatesOfBuiltInDefaultsAndProjectEntries) {
    Settings settings;
    settings.PushDefaultLayouts();
    TempFolder folder;
    // "Default.Settings" as the build installs it beside the programs.
    const File_Name defaults = Name(VREX_BIN_DIR "/Default.Settings");
    ASSERT_TRUE(defaults.exists());
    // The screen's warning counter is shared by the whole process and may already be above 0, so
    // the test compares it with its earlier value instead of with 0.
    const int32_t warnings = TheScreen().m_warnings;
    EXPECT_EQ(settings.ReadWindowSettingsFile(defaults, WIN_STATE_DEFAULTS), 0);
    EXPECT_EQ(TheScreen().m_warnings, warnings) << "the installed file parses cleanly";
    // A file that does not exist is reported by the result 1. The count of defaults entries below
    // therefore comes from the installed file alone.
    EXPECT_EQ(settings.ReadWindowSettingsFile(Name(folder.Path("missing.Settings")), WIN_STATE_DEFAULTS), 1);

    const std::string path = folder.Path("p.prj");
    {
        Project_Script project;
        ASSERT_EQ(project.OpenForWrite(Name(path), true), 0);
        // The source window is saved before the watch window. Reading pushes them in file order,
        // which leaves the watch on top, and the pops below depend on that.
        Window(kEtpuSource, 0, "a.c")->Save(project);
        Window(kEtpuWatch, 0)->Save(project);
        ASSERT_EQ(project.Close(), 0);
    }
    Project_Script project;
    ASSERT_EQ(OpenQuietly(project, path, folder.Path("p.Report")), 0);
    settings.ReadProjectWindows(project);

    std::map<int32_t, int32_t> states = CountStates(settings);
    EXPECT_EQ(states[WIN_STATE_BUILT_IN], kWindowKindCount);
    EXPECT_GT(states[WIN_STATE_DEFAULTS], 0);
    EXPECT_EQ(states[WIN_STATE_PROJECT], 2);

    // The built-in rows lie in kind order below, the last kind nearest the top.
    const Win_Setting_Data* builtIn = settings.TopWindowSetting();
    // Steps over the defaults and project entries, which were pushed later and so lie above the
    // built-in rows.
    while (builtIn->State() != WIN_STATE_BUILT_IN) {
        builtIn = builtIn->Next();
    }
    EXPECT_EQ(builtIn->Kind(), kWindowKindCount - 1);

    // The project's records come off in turn, the last one written first; then nothing more.
    Win_Setting_Data out(g_windowLayoutTable[0]);
    // Each successful pop fills the object and removes one project entry; the result is 0 while
    // there was one and 1 afterwards. The defaults and built-in entries do not count as project
    // windows.
    ASSERT_EQ(settings.PopProjectWindow(out), 0);
    EXPECT_EQ(out.Kind(), kEtpuWatch);
    ASSERT_EQ(settings.PopProjectWindow(out), 0);
    EXPECT_EQ(out.Kind(), kEtpuSource);
    EXPECT_STREQ(out.file.path(), "a.c");
    EXPECT_EQ(settings.PopProjectWindow(out), 1);
    EXPECT_EQ(CountStates(settings)[WIN_STATE_PROJECT], 0);
}

TEST(WindowStack, BestWindowForASourceFile) {
    // Each case stacks entries (bottom first) and opens one source window; the match is told by its
    // rectangle's left edge. Taken entries of states 0 to 2 leave the stack, states 3 and 4 stay.
    struct Entry {
        int32_t target;
        const char* file;
        int32_t state;
        int32_t left;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int32_t target;
        const char* file;
        int32_t wantedLeft;
        bool taken;
    };
    // The cases follow the order of the tests: path, file name, target, then kind alone. In the
    // first, the entry with left edge 10 is older than the one with 20, yet it wins because its
    // path matches, and the differing capitals show that case is ignored. Each later case removes
    // the stronger match, so that the next rule has to decide.
    const std::vector<Case> cases = {
        {"same path wins over a newer entry of another file of the target",
         {{1, "src\\pwm.c", WIN_STATE_PROJECT, 10}, {1, "src\\other.c", WIN_STATE_CLOSED, 20}},
         1,
         "SRC\\PWM.C",
         10,
         true},
        {"then the same file name in another folder",
         {{1, "lib\\pwm.c", WIN_STATE_CLOSED, 30}, {1, "src\\other.c", WIN_STATE_CLOSED, 20}},
         1,
         "src\\pwm.c",
         30,
         true},
        {"then the same target",
         {{1, "a.c", WIN_STATE_CLOSED, 40}, {2, "b.c", WIN_STATE_CLOSED, 50}},
         1,
         "src\\pwm.c",
         40,
         true},
        {"then any window of the kind, the most recent",
         {{3, "a.c", WIN_STATE_CLOSED, 60}, {2, "b.c", WIN_STATE_CLOSED, 70}},
         4, // the built-in rows are of target 1
         "src\\pwm.c",
         70,
         true},
        {"an entry without a file passes no file test",
         {{1, "pwm.c", WIN_STATE_CLOSED, 80}, {1, nullptr, WIN_STATE_CLOSED, 90}},
         1,
         "pwm.c",
         80,
         true},
        {"a defaults entry is used and stays",
         {{1, "x.c", WIN_STATE_DEFAULTS, 100}},
         1,
         "src\\pwm.c",
         100,
         false},
        {"nothing stacked: the built-in row",
         {},
         1,
         "src\\pwm.c",
         g_windowLayoutTable[kEtpuSource].words[WL_LEFT],
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        settings.PushDefaultLayouts();
        // Pushing in list order makes the last entry of a case the most recent. The entries are
        // locals that end with each turn, while the stack is searched after the loop, so the stack
        // has to hold copies of its own.
        for (const Entry& e : c.entries) {
            auto entry = Window(kEtpuSource, e.target, e.file);
            entry->layout.words[WL_LEFT] = e.left;
            settings.PushWindowSetting(*entry, e.state);
            // A window of another kind on top never matches.
            settings.PushWindow(*Window(kEtpuScript, e.target, e.file));
        }
        // Every entry of a case is accompanied by one script window, hence the factor 2, and the
        // built-in rows lie beneath them. The first case thus starts with 2 * 2 + kWindowKindCount
        // entries and must end with one fewer.
        const int32_t before = static_cast<int32_t>(c.entries.size()) * 2 + kWindowKindCount;
        auto wanted = Window(kEtpuSource, c.target, c.file);
        // The object is both question and answer: its kind, target and file steer the search, and
        // its layout is then overwritten with that of the match.
        settings.PopBestWindow(*wanted);
        EXPECT_EQ(wanted->layout.words[WL_LEFT], c.wantedLeft);
        int32_t after = 0;
        for (const Win_Setting_Data* e = settings.TopWindowSetting(); e; e = e->Next()) {
            ++after;
        }
        // Counting the whole stack shows that a match was removed exactly when it should be, and
        // that no other entry went with it.
        EXPECT_EQ(after, before - (c.taken ? 1 : 0));
    }
}

TEST(WindowStack, BestWindowWithoutAFile) {
    Settings settings;
    settings.PushDefaultLayouts();
    // The built-in rows are of target 1: these are targets 5 and 6.
    auto older = Window(kEtpuWatch, 5);
    older->layout.words[WL_LEFT] = 11;
    older->texts.add("x", nullptr, String_List::ADD_BACK);
    // MakeScope creates the settings on first use, which gives the entry something to hand over
    // besides its layout and texts.
    older->MakeScope().selectedChannel = 5;
    settings.PushWindow(*older);
    auto newer = Window(kEtpuWatch, 6);
    newer->layout.words[WL_LEFT] = 22;
    settings.PushWindow(*newer);

    // The same kind and target, though a newer entry of another target lies above it; the watch's
    // texts and logic-analyzer settings come along.
    auto wanted = Window(kEtpuWatch, 5, "ignored.c");
    settings.PopBestWindow(*wanted);
    EXPECT_EQ(wanted->layout.words[WL_LEFT], 11);
    EXPECT_EQ(Texts(wanted->texts), std::vector<std::string>{"x"});
    ASSERT_NE(wanted->Scope(), nullptr);
    EXPECT_EQ(wanted->Scope()->selectedChannel, 5u);

    // No entry of target 5 left: the most recent entry of the kind.
    auto again = Window(kEtpuWatch, 5);
    // The first call took the target 5 entry off the stack, so the same request now falls back to
    // the kind alone.
    settings.PopBestWindow(*again);
    EXPECT_EQ(again->layout.words[WL_LEFT], 22);
    // The target is part of the layout that is copied, so the window ends up with the target of
    // the entry found, 6, and not with the 5 it asked for.
    EXPECT_EQ(again->Target(), 6);

    // And in the end the built-in row, which stays.
    auto last = Window(kEtpuWatch, 5);
    settings.PopBestWindow(*last);
    EXPECT_EQ(last->layout.words[WL_LEFT], g_windowLayoutTable[kEtpuWatch].words[WL_LEFT]);
    // Asking a second time proves that the built-in row was not used up; the count below would
    // otherwise be one short.
    settings.PopBestWindow(*last);
    EXPECT_EQ(CountStates(settings)[WIN_STATE_BUILT_IN], kWindowKindCount);
}

TEST(WindowStack, PathsComparedRelativeToTheProject) {
    TempFolder folder;
    Settings settings;
    // The project's folder is the base for relative paths, so the name has to be set before the
    // search. With it, the stored src\pwm.c and the full path of proj/src/pwm.c mean the same
    // file.
    settings.SetProjectFileName(folder.Path("proj/p.prj").c_str());
    settings.PushDefaultLayouts();
    auto saved = Window(kEtpuSource, 1, "src\\pwm.c");
    saved->layout.words[WL_LEFT] = 5;
    settings.PushWindowSetting(*saved, WIN_STATE_PROJECT);
    // Newer than the saved entry and of the same file name, so it would win the file-name test. If
    // the paths were not resolved against the project, the result would be 6 instead of 5.
    auto decoy = Window(kEtpuSource, 1, "other\\pwm.c");
    decoy->layout.words[WL_LEFT] = 6;
    settings.PushWindow(*decoy);

    auto wanted = Window(kEtpuSource, 1, folder.Path("proj/src/pwm.c").c_str());
    settings.PopBestWindow(*wanted);
    EXPECT_EQ(wanted->layout.words[WL_LEFT], 5);
}

TEST(WindowStack, DefaultLayoutOfAKind) {
    Settings settings;
    settings.PushDefaultLayouts();
    auto zoomed = Window(kEtpuScript, 1);
    // Both values differ from the built-in row, so the checks below can tell that the layout was
    // really replaced.
    zoomed->layout.words[WL_LEFT] = 999;
    zoomed->layout.words[WL_MAXIMISED] = 1;
    settings.GetDefaultWindowLayout(*zoomed);
    EXPECT_EQ(zoomed->layout.words[WL_LEFT], g_windowLayoutTable[kEtpuScript].words[WL_LEFT]);
    EXPECT_EQ(zoomed->layout.words[WL_MAXIMISED], 0);

    // A defaults entry of the kind wins over the built-in row, however deep it lies.
    auto fromFile = Window(kEtpuScript, 1);
    fromFile->layout.words[WL_LEFT] = 321;
    settings.PushWindowSetting(*fromFile, WIN_STATE_DEFAULTS);
    auto closed = Window(kEtpuScript, 1);
    closed->layout.words[WL_LEFT] = 654;
    // The closed window lies on top and is of the same kind, yet its 654 must not appear: only
    // defaults entries and built-in rows count as default layouts.
    settings.PushWindow(*closed);
    settings.GetDefaultWindowLayout(*zoomed);
    EXPECT_EQ(zoomed->layout.words[WL_LEFT], 321);
}

TEST(WindowStack, OpenWindowsWrittenInPushOrder) {
    Settings settings;
    settings.PushDefaultLayouts();
    settings.PushWindow(*Window(kEtpuWatch, 9)); // a closed window is no part of the save
    settings.PushOpenWindow(*Window(kEtpuSource, 0, "a.c"));
    settings.PushOpenWindow(*Window(kEtpuScript, 1));
    settings.PushOpenWindow(*Window(kEtpuLogic, 2));

    // The search returns the first window pushed, from which the entries can be written upwards in
    // push order. A state with no entry gives null.
    const Win_Setting_Data* run = settings.FindWindowSetting(WIN_STATE_OPEN);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Kind(), kEtpuSource) << "the deepest of the run of open windows";
    EXPECT_EQ(settings.FindWindowSetting(WIN_STATE_PROJECT), nullptr);

    const std::string text = Written([&](Project_Script& p) { settings.WriteOpenWindows(p); });
    const size_t source = text.find("ETPU_SIM_SOURCE_ID");
    const size_t script = text.find("ETPU_SIM_SCRIPT_ID");
    const size_t logic = text.find("ETPU_SIM_LOGIC_ID");
    // Only the last name needs this check. A name that is not found yields npos, the largest
    // value, so a missing source or script window already fails one of the comparisons below,
    // while a missing logic window would pass them.
    ASSERT_NE(logic, std::string::npos);
    EXPECT_LT(source, script);
    EXPECT_LT(script, logic);
    EXPECT_EQ(text.find("ETPU_SIM_WATCH_ID"), std::string::npos);
    size_t sections = 0;
    // The search resumes one character past each hit, so it finds every section start, including
    // one of a kind the name checks do not cover.
    for (size_t at = text.find("start_object_settings(WINDOW_LAYOUT"); at != std::string::npos;
         at = text.find("start_object_settings(WINDOW_LAYOUT", at + 1)) {
        ++sections;
    }
    EXPECT_EQ(sections, 3u);

    // Writing takes the open entries off the stack, while the closed watch window stays available
    // for a later opening.
    std::map<int32_t, int32_t> states = CountStates(settings);
    EXPECT_EQ(states[WIN_STATE_OPEN], 0);
    EXPECT_EQ(states[WIN_STATE_CLOSED], 1);
}

TEST(WindowStack, BrokenUseIsFatal) {
    // No default layouts are pushed here, so there is not even a built-in row to fall back on, and
    // the pop has to end the program.
    Settings empty;
    auto wanted = Window(kEtpuWatch, 0);
    // The statement runs in a child process, so the exit does not end the tests. The matcher reads
    // only the error stream, while the message goes to standard output; dup2 joins the two inside
    // the child.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            empty.PopBestWindow(*wanted);
        },
        testing::ExitedWithCode(1), "Settings::PopBestWindow\\(\\)");

    Settings settings;
    settings.PushDefaultLayouts();
    auto badKind = Window(kEtpuWatch, 0);
    // Valid kinds run from 0 to kWindowKindCount - 1, so this is the first value out of range.
    badKind->layout.words[WL_KIND] = kWindowKindCount;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            settings.PopBestWindow(*badKind);
        },
        testing::ExitedWithCode(1), "Settings::PopBestWindow\\(\\)");

    // This window was never pushed, and pop accepts only an entry that is on the stack.
    auto stranger = Window(kEtpuWatch, 0);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            settings.pop(stranger.get());
        },
        testing::ExitedWithCode(1), "Settings::pop\\(\\)");
}
