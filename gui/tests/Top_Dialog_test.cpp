// The dialog base: option flags into buttons and back, channel lists of a target's pin names, and the
// development dialog's window button without a target.

#include "engine/framework/memory/Placeholder_Mem_Map.h"
#include "gui/tests/Gui_Session.h"

#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/Top_Trace.h"
#include "gui/TopDialog.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Process.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <sstream>

namespace top_dialog_test {

using namespace gui_test;

// Checks the dialog base, the help launcher and the trace options against a live client session on
// a copy of the example project. Start builds the session, makes the one idle call that creates
// the targets, and only then redirects message boxes into this list. Two tests need other command
// lines and build the session themselves. Modal dialogs are driven by answers queued beforehand,
// because the call that opens a dialog returns only once it is closed. Help tests replace the
// viewer with a script that logs its argument, then poll the log, since the script runs as a
// process of its own.
std::vector<std::string> g_boxes;

// Empties the list and installs a service that answers OK to each box without showing it. A null
// text is stored as an empty string, because a std::string must not be built from a null pointer.
void RecordBoxes() {
    g_boxes.clear();
    win::SetMessageBoxService([](void*, const char* text, const char*, uint32_t) {
        g_boxes.push_back(text ? text : "");
        return win::IDOK;
    });
}

// The first of four consecutive setting ids that the binding test uses, 11235 to 11238.
constexpr int32_t kFirstFlag = 11235;

using owl::Control_Kind;
// The tests find controls by these ids: 201 to 204 are bound to flags, 300 takes the channel
// names, and 100 is the help button.
constexpr owl::TDialogControl kControls[] = {
    {201, Control_Kind::CheckBox, "Two states"},
    {202, Control_Kind::ThreeState, "Three states"},
    {203, Control_Kind::RadioButton, "First of a pair", true},
    {204, Control_Kind::RadioButton, "Second of a pair"},
    {300, Control_Kind::ListBox, ""},
    {100, Control_Kind::PushButton, "Help"},
    {1, Control_Kind::DefPushButton, "OK"},
};
// The count is taken from the array, so a control added above needs no second edit. The caption
// "Test" is also the key under which a queued answer finds this dialog.
constexpr owl::TDialogResource kResource{901, "Test", kControls, std::size(kControls)};

// The folder is declared before the session, so the files outlive the session that works on them.
// TearDown drops the session earlier still, before any member is destroyed.
class TopDialogs : public testing::Test {
protected:
    // To be called before client is used. A test that sets an environment variable for the session
    // does so before this call.
    void Start() {
        session = std::make_unique<Gui_Session>(folder, 1280, 1024,
                                                std::vector<std::string>{"-p" + folder.Example().string()});
        client = session->client;
        // The targets do not exist until the first idle call, and the channel list and trace tests
        // ask for target 0 straight after Start.
        client->IdleAction(0);
        // Installed last, so boxes raised while the project opens are not recorded and a test
        // counts from an empty list.
        RecordBoxes();
    }
    void TearDown() override { session.reset(); }

    Gui_Folder folder;
    std::unique_ptr<Gui_Session> session;
    // Borrowed from the session and null until the session has been built.
    Vrex_Client* client = nullptr;
};

TEST_F(TopDialogs, BindingTablesMoveFlagsIntoButtonsAndBack) {
    Start();
    // The dialog is never executed in this test: its controls can be read and set as soon as it is
    // constructed.
    TopDialog dialog(client, kResource, *client, 81);
    // Both directions use the same rows. Flag 11236, for example, goes to box 202 and is read back
    // from it.
    const Setting_Check_Pair table[] = {
        {kFirstFlag + 0, 201},
        {kFirstFlag + 1, 202},
        {kFirstFlag + 2, 203},
        {kFirstFlag + 3, 204},
    };
    Settings& settings = TheSettings();
    struct Into {
        bool flags[4];
    };
    // The boxes keep their state from one case to the next, so box 201 going checked, unchecked,
    // checked shows that a cleared flag also unchecks. The case with all flags set has to stay
    // last, as the checks after the loop look at the state it leaves.
    const Into into[] = {
        {{true, false, true, false}}, {{false, true, false, true}}, {{true, true, true, true}}};
    for (const Into& c : into) {
        for (int32_t n = 0; n < 4; ++n) {
            settings.SetIs(kFirstFlag + n, c.flags[n] ? 1 : 0);
        }
        dialog.SettingsToChecks(table, std::size(table));
        for (int32_t n = 0; n < 4; ++n) {
            EXPECT_EQ(dialog.GetCheckBox(table[n].controlId)->GetCheck(),
                      c.flags[n] ? owl::BF_CHECKED : owl::BF_UNCHECKED)
                << "row " << n;
        }
    }
    // Both radio buttons of the pair checked by the program: neither unchecks the other.
    EXPECT_EQ(dialog.GetCheckBox(203)->GetCheck(), owl::BF_CHECKED);
    EXPECT_EQ(dialog.GetCheckBox(204)->GetCheck(), owl::BF_CHECKED);

    struct Back {
        const char* name;
        int32_t checks[4];
        bool flags[4];
    };
    // In the first case box 202 is indeterminate and its flag still becomes true, so only an
    // unchecked box gives false. The second case then has to clear the flags that the first one
    // set.
    const Back back[] = {
        {"indeterminate counts as set",
         {owl::BF_UNCHECKED, owl::BF_INDETERMINATE, owl::BF_CHECKED, owl::BF_UNCHECKED},
         {false, true, true, false}},
        {"all unchecked", {0, 0, 0, 0}, {false, false, false, false}},
    };
    for (const Back& c : back) {
        for (int32_t n = 0; n < 4; ++n) {
            dialog.GetCheckBox(table[n].controlId)->SetCheck(c.checks[n]);
        }
        dialog.ChecksToSettings(table, std::size(table));
        for (int32_t n = 0; n < 4; ++n) {
            EXPECT_EQ(settings.is(kFirstFlag + n), c.flags[n]) << c.name << ", row " << n;
        }
    }
    // A click on a radio button makes it the only one of its group.
    dialog.GetCheckBox(203)->SetCheck(owl::BF_CHECKED);
    // Setting a check from the program leaves the partner alone, so both buttons are checked here
    // and the click below has something to undo.
    dialog.GetCheckBox(204)->SetCheck(owl::BF_CHECKED);
    dialog.GetCheckBox(204)->Click();
    EXPECT_EQ(dialog.GetCheckBox(203)->GetCheck(), owl::BF_UNCHECKED);
    EXPECT_EQ(dialog.GetCheckBox(204)->GetCheck(), owl::BF_CHECKED);
    // The three-state box turns through its third state.
    dialog.GetCheckBox(202)->SetCheck(owl::BF_CHECKED);
    // One click takes a checked three-state box to indeterminate, where a two-state box would
    // become unchecked.
    dialog.GetCheckBox(202)->Click();
    EXPECT_EQ(dialog.GetCheckBox(202)->GetCheck(), owl::BF_INDETERMINATE);

    // No rows: nothing moves.
    settings.SetIs(kFirstFlag, 1);
    // The setting is 1 and the box unchecked, a deliberate mismatch: a copy in either direction
    // would change one of them.
    dialog.GetCheckBox(201)->SetCheck(owl::BF_UNCHECKED);
    dialog.SettingsToChecks(table, 0);
    dialog.ChecksToSettings(table, 0);
    EXPECT_EQ(dialog.GetCheckBox(201)->GetCheck(), owl::BF_UNCHECKED);
    EXPECT_TRUE(settings.is(kFirstFlag));
    // Nothing has raised a box up to here, so the counts of 1 and 2 below come from the bad row
    // alone.
    EXPECT_TRUE(g_boxes.empty());

    // A row naming a control the dialog lacks is an internal error; the other rows still move.
    const Setting_Check_Pair bad[] = {{kFirstFlag, 999}, {kFirstFlag + 1, 201}};
    // The good row stands after the bad one. Box 201 is unchecked at this point, so finding it
    // checked afterwards shows that the loop went on past the error.
    settings.SetIs(kFirstFlag + 1, 1);
    dialog.SettingsToChecks(bad, std::size(bad));
    ASSERT_EQ(g_boxes.size(), 1u);
    // The text names the method that met the bad row, which tells the two directions apart.
    EXPECT_TRUE(Has(g_boxes[0], "TopDialog::SettingsToChecks()")) << g_boxes[0];
    EXPECT_EQ(dialog.GetCheckBox(201)->GetCheck(), owl::BF_CHECKED);
    dialog.ChecksToSettings(bad, std::size(bad));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_TRUE(Has(g_boxes[1], "TopDialog::ChecksToSettings()")) << g_boxes[1];
}

// The example's vector names channel 1's input "Edges"; the others keep their default names.
TEST_F(TopDialogs, ChannelListsShowThePinNamesSortedAndGiveTheMaskBack) {
    Start();
    Top_Target& target = *client->GetObjMgr().GetTarget(0);
    TopDialog dialog(client, kResource, *client, 81);
    owl::TListBox& list = *dialog.GetListBox(300);
    std::vector<std::string> names;
    // Builds the expected names by the rule the list is held to: a channel counts only if the call
    // returns 0 and the name is not empty.
    for (int32_t channel = 0; channel < 32; ++channel) {
        char name[128] = {};
        if (target.vtt_GetPinName(channel, name, sizeof name) == 0 && name[0] != '\0') {
            names.push_back(name);
        }
    }
    char name0[128] = {};
    char name1[128] = {};
    ASSERT_EQ(target.vtt_GetPinName(0, name0, sizeof name0), 0);
    ASSERT_EQ(target.vtt_GetPinName(1, name1, sizeof name1), 0);
    EXPECT_STREQ(name0, "_ch0.in");
    EXPECT_STREQ(name1, "Edges");

    // Bits 0 and 9 make the mask 0x201. Channel 1 is left out, so it can be selected by hand
    // further down.
    dialog.FillChannelList((1u << 0) | (1u << 9), target, list);
    ASSERT_EQ(list.GetCount(), static_cast<int32_t>(names.size()));
    std::vector<std::string> shown;
    for (int32_t n = 0; n < list.GetCount(); ++n) {
        shown.push_back(list.GetString(n));
    }
    // The names were collected in channel order while the list is sorted, so a list index is not a
    // channel number. That is why items are looked up by name here.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(shown, sorted) << "a sorted list";
    EXPECT_TRUE(list.GetSel(list.FindStringExact(name0)));
    EXPECT_FALSE(list.GetSel(list.FindStringExact(name1)));
    EXPECT_EQ(dialog.ReadChannelList(target, list), (1u << 0) | (1u << 9)) << "the mask back";
    // A name selected by the user reads back as its channel.
    list.SetSel(list.FindStringExact(name1), true);
    // Adding bit 1 to 0x201 gives 0x203.
    EXPECT_EQ(dialog.ReadChannelList(target, list), (1u << 0) | (1u << 1) | (1u << 9));

    // Every name selected gives every named channel.
    for (int32_t n = 0; n < list.GetCount(); ++n) {
        list.SetSel(n, true);
    }
    // One bit for each channel with a usable name; a channel without one has no item and cannot be
    // read back. The shift is done on an unsigned 1, so channel 31 is well defined too.
    uint32_t named = 0;
    for (int32_t channel = 0; channel < 32; ++channel) {
        char name[128] = {};
        if (target.vtt_GetPinName(channel, name, sizeof name) == 0 && name[0] != '\0') {
            named |= 1u << channel;
        }
    }
    EXPECT_EQ(dialog.ReadChannelList(target, list), named);
    // Every item is still selected from the loop above. If the old items stayed, the count would
    // double and the mask would not be 0.
    dialog.FillChannelList(0, target, list);
    EXPECT_EQ(dialog.ReadChannelList(target, list), 0u) << "filled again: emptied first, nothing selected";
    EXPECT_EQ(list.GetCount(), static_cast<int32_t>(names.size()));
}

// Channels 3 and 7 share a name, as no vector file can give them: both are listed, and reading back takes
// the selection of the first item of that name for both.
class Shared_Pin_Names : public Top_Target {
public:
    // The test declares the manager before the target, so the target is destroyed first.
    explicit Shared_Pin_Names(Top_Obj_Mgr& manager)
        : Top_Target(manager, 0, 39, 0, std::make_unique<Placeholder_Mem_Map>(manager, 0, 39), nullptr,
                     nullptr) {}
    int32_t Step(int32_t&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "";
        usable = false;
        return 1;
    }
    // Returns 0 and fills the buffer for channels 3, 7 and 9. For the others it returns 1 and
    // leaves the buffer as it was, so a caller has to look at the result before the name.
    int32_t vtt_GetPinName(int32_t channel, char* name, size_t size) override {
        if (channel != 3 && channel != 7 && channel != 9) {
            return 1;
        }
        std::snprintf(name, size, "%s", channel == 9 ? "Alone" : "Twice");
        return 0;
    }
};

TEST_F(TopDialogs, TwoChannelsOfOneNameAreBothListedAndReadBackTogether) {
    Start();
    // A manager of its own keeps this target apart from the project that the session has opened.
    Top_Obj_Mgr own;
    Shared_Pin_Names target(own);
    TopDialog dialog(client, kResource, *client, 81);
    owl::TListBox& list = *dialog.GetListBox(300);
    // Sorting gives "Alone" for channel 9, then "Twice" for channels 3 and 7. Only the item at
    // index 2 is selected by this mask.
    dialog.FillChannelList(1u << 7, target, list);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetString(0), std::string("Alone"));
    EXPECT_EQ(list.GetString(1), std::string("Twice"));
    EXPECT_EQ(list.GetString(2), std::string("Twice"));
    // Channel 7's item is the second "Twice", which reading back never looks at.
    EXPECT_EQ(dialog.ReadChannelList(target, list), 0u);
    // Index 1 is the first "Twice". Channels 3 and 7 both look up that name and both find this
    // item, so one selection gives 0x88.
    list.SetSel(1, true);
    EXPECT_EQ(dialog.ReadChannelList(target, list), (1u << 3) | (1u << 7));
}

// Without a target there is no opcode window to open: a warning, and no window.
TEST_F(TopDialogs, TheDevelopmentDialogWithoutATargetWarnsAndOpensNothing) {
    Start();
    // Start has built a target, so it is dropped again here. The list is emptied afterwards, so a
    // box raised by the reset would not be counted.
    client->ResetClient();
    g_boxes.clear();
    ASSERT_EQ(client->GetObjMgr().GetActiveTarget(), NO_TARGET);
    // The click happens while the dialog is up, and IDOK closes it afterwards. Control ids belong
    // to their dialog: 100 is the window button here, not the help button.
    owl::test::Answer("Development", win::IDOK,
                      [&](QWidget* dialog) { dialog->findChild<QPushButton*>("100")->click(); });
    session->frame->EvCommand(2353);
    EXPECT_TRUE(client->GetMDIChildren().empty());
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_TRUE(Has(g_boxes[0], "The active target has no eTPU opcode window.")) << g_boxes[0];
}

// The help button and F1 open the dialog's help id: 93 is the trace options' page, "HELP_DLG_TRACE".
TEST_F(TopDialogs, TheHelpButtonAndFOneOpenTheDialogsPage) {
    const fs::path log = folder.folder / "help.log";
    const fs::path viewer = folder.folder / "viewer.sh";
    // The script appends its first argument as one line, so the log holds one line per launch. The
    // doubled backslash leaves the line break to the shell's printf, and the quotes keep a path
    // with spaces in one piece.
    WriteAll(viewer, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
    // The script is started by its path, which needs the execute permission.
    fs::permissions(viewer, fs::perms::owner_all);
    ::setenv("VREX_HELP_VIEWER", viewer.c_str(), 1);
    Start();
    TopDialog dialog(client, kResource, *client, 93);
    // The button and the key each launch the viewer once, so two lines are expected.
    owl::test::Answer("Test", win::IDOK, [](QWidget* widget) {
        widget->findChild<QPushButton*>("100")->click();
        QTest::keyClick(widget, Qt::Key_F1);
    });
    EXPECT_EQ(dialog.Execute(), win::IDOK);
    std::string launched;
    // Waits for two line ends, up to 200 rounds of 20 ms or about 4 seconds. Counting line ends
    // keeps a log with only the first launch from ending the wait.
    for (int32_t tries = 0; tries < 200; ++tries) {
        launched = fs::exists(log) ? ReadAll(log) : "";
        if (std::count(launched.begin(), launched.end(), '\n') >= 2) {
            break;
        }
        QTest::qWait(20);
    }
    ::unsetenv("VREX_HELP_VIEWER");
    const char* file = nullptr;
    const char* topic = nullptr;
    // The topic is taken from the settings, so the expected line is the program's directory, the
    // manual, "::", the topic and ".htm".
    TheSettings().GetHelpFile(93, file, topic);
    ASSERT_NE(topic, nullptr);
    const std::string page =
        fs::path(VREX_PROGRAM).parent_path().string() + "/etpu_sim_ref_manual.chm::" + topic + ".htm\n";
    EXPECT_EQ(launched, page + page);
}

// The trace options of the active target: its name in the caption and the note, the option word in the
// boxes, a changed box stored on OK and nothing on Cancel.
TEST_F(TopDialogs, TheTraceOptionsDialogShowsAndStoresTheTargetsOptions) {
    Start();
    Top_Trace& trace = client->GetObjMgr().GetTarget(0)->GetTrace();
    // One option is forced on and one off, whatever the target had before, so the dialog has to
    // show one box of each kind.
    trace.SetOption(0x40, true);
    trace.SetOption(0x4, false);
    // Taken after both changes, so bit 0x40 is set in it, and clearing that bit is the one
    // difference OK may make.
    const uint32_t before = trace.GetOptions();
    const std::string name = client->GetObjMgr().GetTargetName(0);
    std::string caption;
    std::string note;
    // Both values start as the opposite of what is expected, so the test fails if the dialog never
    // comes up.
    bool pinToggle = false;
    bool memoryRead = true;
    owl::test::Answer("Trace Options", win::IDOK, [&](QWidget* widget) {
        caption = widget->windowTitle().toStdString();
        // A missing label leaves the note empty, which fails the comparison below instead of
        // ending in a null access here.
        if (auto* label = widget->findChild<QLabel*>("148")) {
            note = label->text().toStdString();
        }
        pinToggle = widget->findChild<QCheckBox*>("130")->isChecked();
        memoryRead = widget->findChild<QCheckBox*>("114")->isChecked();
        widget->adjustSize();
        EXPECT_TRUE(owl::test::SaveWidgetScreenshot(widget, Screenshot("trace_options_dialog.png")));
        // The click comes after the boxes have been read and takes bit 0x40 away; button 1 is OK.
        widget->findChild<QCheckBox*>("130")->click();
        widget->findChild<QPushButton*>("1")->click();
    });
    session->frame->EvCommand(2315);
    EXPECT_EQ(caption, "Trace Options - " + name);
    EXPECT_EQ(note, "NOTE: these trace options apply only to target " + name + ".");
    EXPECT_TRUE(pinToggle);
    EXPECT_FALSE(memoryRead);
    EXPECT_EQ(trace.GetOptions(), before & ~0x40u) << "only the pin toggle changed";

    // Box 110 is changed first, so there is something for Cancel, button 2, to drop.
    owl::test::Answer("Trace Options", win::IDCANCEL, [](QWidget* widget) {
        widget->findChild<QCheckBox*>("110")->click();
        widget->findChild<QPushButton*>("2")->click();
    });
    session->frame->EvCommand(2315);
    EXPECT_EQ(trace.GetOptions(), before & ~0x40u) << "Cancel stores nothing";
}

// On a project whose one target is a TPU (not an eTPU product) the help file is "vrex.chm".
TEST_F(TopDialogs, HelpOnAProjectWithoutAnETpuOpensTheProgramsOwnManual) {
    const fs::path log = folder.folder / "help.log";
    const fs::path viewer = folder.folder / "viewer.sh";
    WriteAll(viewer, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
    fs::permissions(viewer, fs::perms::owner_all);
    ::setenv("VREX_HELP_VIEWER", viewer.c_str(), 1);
    const fs::path build =
        fs::path(VREX_EXAMPLE_DIR).parent_path().parent_path() / "cli/tests/data/tpu/TpuSim.VrexBuild";
    const fs::path project = folder.project / "tpu_only.TelvoProject";
    // The project holds a version line and one settings section whose single entry names the build
    // file.
    WriteAll(project, "project_file_version(4, 82, 0x42);\n\nstart_object_settings(MCU,0x0);\n"
                      "    set_string(VREX_BUILD_NAME,0,\"" +
                          build.string() +
                          "\");\n"
                          "end_object_settings(MCU,0x0);\n");
    session =
        std::make_unique<Gui_Session>(folder, 1280, 1024, std::vector<std::string>{"-p" + project.string()});
    client = session->client;
    client->IdleAction(0);
    ASSERT_EQ(client->GetObjMgr().GetTargetCnt(), 1);
    // Both conditions are asserted before help is opened, because an eTPU project leads to another
    // manual and the comparison below would not apply.
    ASSERT_FALSE(client->GetObjMgr().IsEDuzUroProduct());
    client->open_help(0);
    std::string launched;
    // A single launch is expected, so the wait ends at the first text in the log.
    for (int32_t tries = 0; tries < 200 && launched.empty(); ++tries) {
        QTest::qWait(20);
        launched = fs::exists(log) ? ReadAll(log) : "";
    }
    ::unsetenv("VREX_HELP_VIEWER");
    EXPECT_EQ(launched, fs::path(VREX_PROGRAM).parent_path().string() + "/vrex.chm::HELP_WIN_SOURCE.htm\n");
}

// The five manuals of the Help menu open without a topic, each its own file.
TEST_F(TopDialogs, TheManualsOpenWithoutATopic) {
    const fs::path log = folder.folder / "help.log";
    const fs::path viewer = folder.folder / "viewer.sh";
    WriteAll(viewer, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
    fs::permissions(viewer, fs::perms::owner_all);
    ::setenv("VREX_HELP_VIEWER", viewer.c_str(), 1);
    Start();
    // Each command launches its own viewer process, and the five may write in any order, so the
    // lines are sorted before they are compared.
    for (const uint32_t command : {2811u, 2813u, 2815u, 2817u, 2818u}) {
        session->frame->EvCommand(command);
    }
    std::vector<std::string> lines;
    for (int32_t tries = 0; tries < 200 && lines.size() < 5; ++tries) {
        QTest::qWait(20);
        // The log is read from its start in every round, so the lines of the round before are
        // dropped first.
        lines.clear();
        std::stringstream text(fs::exists(log) ? ReadAll(log) : "");
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
    }
    ::unsetenv("VREX_HELP_VIEWER");
    ASSERT_EQ(lines.size(), 5u);
    std::sort(lines.begin(), lines.end());
    // std::unique sees only equal neighbours and therefore relies on the sort. It returns the end
    // when no two lines are equal.
    EXPECT_EQ(std::unique(lines.begin(), lines.end()), lines.end()) << "five different manuals";
    for (const std::string& line : lines) {
        // A "::" stands between file and topic in the help tests above, so its absence means that
        // no topic was passed.
        EXPECT_FALSE(Has(line, "::")) << line;
        EXPECT_EQ(fs::path(line).extension(), ".chm") << line;
        EXPECT_EQ(fs::path(line).parent_path(), fs::path(VREX_PROGRAM).parent_path()) << line;
    }
}

// The start-up opening shows the About box first, but not to an unattended run.
TEST_F(TopDialogs, TheStartUpShowsTheAboutBox) {
    Start();
    // A leftover answer would mean that an expected box never came. The next check covers the
    // opposite, a box for which no answer was queued.
    EXPECT_EQ(owl::test::PendingAnswers(), 0u) << "the About box came at the first idle call";
    EXPECT_TRUE(owl::test::TakeUnexpected().empty());
}

// The manager that the end-process hook stops. It is null until the session has been built, so an
// earlier end request finds nothing to stop.
Top_Obj_Mgr* g_running = nullptr;

TEST_F(TopDialogs, AnAutoRunStartShowsNoAboutBox) {
    // Installed before the session, so a script exit during the automatic run stops the run and
    // does not end the test process.
    win::SetEndProcessHook([](int32_t, bool) {
        if (g_running) {
            g_running->StopAll(STOP_STOPPED);
        }
    });
    session = std::make_unique<Gui_Session>(
        folder, 1280, 1024, std::vector<std::string>{"-AutoRun", "-q", "-p" + folder.Example().string()});
    client = session->client;
    g_running = &client->GetObjMgr();
    client->IdleAction(0);
    EXPECT_EQ(client->GetObjMgr().GetTargetCnt(), 1) << "the project was opened";
    const std::vector<std::string> unexpected = owl::test::TakeUnexpected();
    // "#150" is the key of the About box. Only that key is counted, so another unanswered box
    // would not fail this check.
    EXPECT_EQ(std::count(unexpected.begin(), unexpected.end(), "#150"), 0);
    // The idle call may have left the run going, so it is stopped before the session is torn down.
    client->GetObjMgr().StopAll(STOP_USER);
    session.reset();
    g_running = nullptr;
    win::SetEndProcessHook(nullptr);
}

} // namespace top_dialog_test
