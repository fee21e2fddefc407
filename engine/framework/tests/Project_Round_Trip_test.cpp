// A whole project through the real project file: the manager's MCU section with the settings, the time
// display, the build script, a target built by it and that target's own section.

#include "common/File_Name.h"
#include "engine/framework/run/Settings_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using fakes::CaptureScreen;

// Binary mode keeps line ends as they were written, which matters because whole files are
// compared. A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each zero brings its own leading comma, so the text can directly follow a first argument, making
// 35 arguments in all.
std::string ThirtyFourZeros() {
    std::string text;
    for (int n = 0; n < 34; ++n) {
        text += ",0";
    }
    return text;
}

// Opening truncates the file, so each damaged project replaces the one before. The stream's
// destructor flushes and closes it before the caller reads it.
void Spit(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The settings object is shared by the tests and outlives each of them, so the fixture saves what
// it changes and puts it back. The managers are local to the tests and borrow settingsLink, which
// the tests detach before a manager goes away.
class ProjectRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        Settings& settings = TheSettings();
        savedAlert = settings.is(ALERT_ON_ZERO_DIVIDE);
        savedAngle = settings.is(IDE_VIEW_ANGLE);
        // The old project name has to be fetched before the next lines replace it, or TearDown
        // would restore the temporary one.
        settings.GetProjectFileName(savedProject);
        project = folder.File("engine.VrexProject");
        settings.SetProjectFileName(project.c_str());
        build = std::string(VREX_TEST_DATA_DIR) + "/Sim12_Full.VrexBuild";
    }
    void TearDown() override {
        Settings& settings = TheSettings();
        settings.SetIs(ALERT_ON_ZERO_DIVIDE, savedAlert);
        settings.SetIs(IDE_VIEW_ANGLE, savedAngle);
        // Build defines are emptied rather than restored, so a test that needs one must store it
        // itself.
        settings.ClearBuildDefine();
        settings.SetProjectFileName(savedProject.path());
    }

    // Saves the manager's sections as the program does: the version line, then the MCU section.
    int32_t Save(Top_Obj_Mgr& manager, const std::string& path) {
        Project_Script writer;
        File_Name name;
        name.set(path.c_str());
        // A failed open gives 1 before the manager writes anything. Otherwise the caller gets the
        // result of Close.
        if (writer.OpenForWrite(name, true) != 0) {
            return 1;
        }
        manager.SaveSettings(writer);
        return writer.Close();
    }

    // Reads a project into the manager: the MCU section goes to the manager, everything else is skipped.
    int32_t Load(Top_Obj_Mgr& manager, const std::string& path, int32_t& sectionResult) {
        Project_Script reader;
        File_Name name;
        name.set(path.c_str());
        File_Name report;
        int32_t parsed = reader.OpenForRead(name, report);
        // This value survives only when no MCU section is found, which keeps that case apart from
        // the results 0 and 1 that the tests expect from LoadSettings.
        sectionResult = -1;
        while (reader.NextCommand() == 0) {
            if (reader.GetCommandId() == CMD_START_OBJECT_SETTINGS &&
                reader.GetIntArg(0) == project_file::MCU) {
                // The manager reads on from the same reader, so the outer loop continues wherever
                // LoadSettings stopped.
                sectionResult = manager.LoadSettings(reader);
            }
        }
        return parsed;
    }

    // The build script must run first, because it creates the target that is changed further down.
    // The method returns void since ASSERT_EQ leaves it with a plain return.
    void Populate(Top_Obj_Mgr& manager) {
        ASSERT_EQ(manager.RunBuildScriptFile(build.c_str()), 0);
        Settings& settings = TheSettings();
        settings.SetIs(ALERT_ON_ZERO_DIVIDE, 0);
        settings.SetIs(IDE_VIEW_ANGLE, 1);
        // The quotes and the backslash are there to test escaping: the file must hold
        // \"quoted\\path\" and loading must give back the single characters.
        settings.StoreBuildDefine("ENGINE_V8 \"quoted\\path\"", 1);
        manager.AddToSearchList("/src/common/");
        manager.GetTime().SetDisplaySettings(2, 3, 4);
        Top_Target& target = *manager.GetTarget(0);
        target.PushChannelGroup(0x1234);
        target.GetTrace().SetKindOption(Top_Trace::KIND_DIVIDER, false);
        target.SetFileName(DIS_ASM_NAME, folder.File("listing.dis").c_str());
    }

    test_target::Temp_Folder folder;
    std::string project;
    std::string build;
    int32_t savedAlert = 0;
    int32_t savedAngle = 0;
    File_Name savedProject;
    Settings_Link settingsLink;
};

TEST_F(ProjectRoundTrip, SaveLoadIntoAFreshManagerAndSaveAgainGivesTheSameFile) {
    {
        // The inner block destroys this manager before the second one exists, so the later state
        // can come only from the file and the shared settings.
        Top_Obj_Mgr first;
        first.SetSettingsLink(&settingsLink);
        Populate(first);
        ASSERT_EQ(Save(first, project), 0);
        first.SetSettingsLink(nullptr);
    }
    const std::string saved = Slurp(project);
    // Spot checks of the text as the project writer spells it.
    for (const char* line :
         {"project_file_version(", "\nstart_object_settings(MCU,0x0);\n",
          "\nstart_object_settings(SETTINGS,0x0);\n", "    set_u32(ALERT_ON_ZERO_DIVIDE,0,0x0);\n",
          "    set_string(REG_VREX_BUILD_DEFINE,0,\"ENGINE_V8 \\\"quoted\\\\path\\\"\");\n",
          "    set_string(SEARCH_LIST,0,\"/src/common/\");\n", "\tset_time_display(PS,",
          "\nstart_object_settings(TOP_TARGET,0x0);\n", "    set_u32(RTT_MRU_CHAN_GROUP,0,0x1234);\n",
          "    set_string(DIS,0,\"div\");\n", "    set_u32(ACTIVE_TARGET,0,0x0);\n",
          "end_object_settings(MCU,0x0);\n\n"}) {
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    }

    // A fresh session: the settings forget what the project holds.
    Settings& settings = TheSettings();
    // Both values are the opposite of what Populate stored, and the define is emptied, so the
    // checks after loading pass only if the project really sets them again.
    settings.SetIs(ALERT_ON_ZERO_DIVIDE, 1);
    settings.SetIs(IDE_VIEW_ANGLE, 0);
    settings.ClearBuildDefine();
    Top_Obj_Mgr second;
    second.SetSettingsLink(&settingsLink);
    int32_t section = -1;
    ASSERT_EQ(Load(second, project, section), 0);
    EXPECT_EQ(section, 0);
    EXPECT_EQ(settings.is(ALERT_ON_ZERO_DIVIDE), 0);
    EXPECT_EQ(settings.is(IDE_VIEW_ANGLE), 1);
    ASSERT_EQ(second.GetTargetCnt(), 1) << "the build script ran again";
    EXPECT_EQ(second.GetTarget(0)->GetChannelGroup(0), 0x1234u);
    EXPECT_FALSE(second.GetTarget(0)->GetTrace().Records(Top_Trace::KIND_DIVIDER));
    ASSERT_EQ(second.GetSearchList().size(), 1u);
    char define[64] = {};
    settings.GetBuildDefine(define, sizeof define);
    EXPECT_STREQ(define, "ENGINE_V8 \"quoted\\path\"");

    const std::string again = folder.File("again.VrexProject");
    ASSERT_EQ(Save(second, again), 0);
    // Comparing the whole text also catches settings that the spot checks don't name, whether
    // lost, changed or reordered by loading.
    EXPECT_EQ(Slurp(again), saved);
    second.SetSettingsLink(nullptr);
}

TEST_F(ProjectRoundTrip, DamagedProjectsLeaveTheManagerUsable) {
    {
        Top_Obj_Mgr first;
        first.SetSettingsLink(&settingsLink);
        Populate(first);
        ASSERT_EQ(Save(first, project), 0);
        first.SetSettingsLink(nullptr);
    }
    const std::string saved = Slurp(project);
    // The match begins at the newline before the section. A cut here drops that newline, and
    // substr(target) starts with it, so text inserted between the two parts is followed by a
    // proper line start.
    const size_t target = saved.find("\nstart_object_settings(TOP_TARGET");
    ASSERT_NE(target, std::string::npos);
    // Cutting at this position keeps the target section's contents but drops its end marker and
    // all that follows, including the end of the MCU section.
    const size_t targetEnd = saved.find("end_object_settings(TOP_TARGET");
    ASSERT_NE(targetEnd, std::string::npos);
    struct Case {
        const char* what;
        std::string text;
        int32_t section; // what the MCU section's reader gives
    };
    // Running out of text inside the nested target section makes the MCU reader return 1. Unknown
    // but complete entries are skipped and the result stays 0.
    const Case cases[] = {
        {"cut inside the target's section", saved.substr(0, target + 200), 1},
        {"a section that never ends", saved.substr(0, targetEnd), 1},
        {"an unknown section and an unknown command in the MCU section",
         saved.substr(0, target) +
             "\nstart_object_settings(IDE,0x0);\n    set_u32(ACTIVE_WORKSHOP,0,0x3);\n" +
             "end_object_settings(IDE,0x0);\n\topen_window(SIM12_MEM_ID" + ThirtyFourZeros() + ");\n" +
             saved.substr(target),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string damaged = folder.File("damaged.VrexProject");
        Spit(damaged, c.text);
        // Each case is a fresh session, whose project defines start empty.
        TheSettings().ClearBuildDefine();
        Top_Obj_Mgr manager;
        manager.SetSettingsLink(&settingsLink);
        int32_t section = -1;
        // The parse result is dropped on purpose, as the case is judged by the section result and
        // by whether the manager still works afterwards.
        CaptureScreen([&] { Load(manager, damaged, section); });
        EXPECT_EQ(section, c.section);
        // Usable: the build runs again and the target steps.
        ASSERT_EQ(manager.RunBuildScriptFile(build.c_str()), 0)
            << Slurp(folder.File("Sim12_Full_build.report"));
        // Whatever the damaged load left behind, building again must end with exactly one target
        // and not add to an earlier one.
        EXPECT_EQ(manager.GetTargetCnt(), 1);
        // StartRun only sets up the step and Run carries it out, so the stop reason is checked
        // after both.
        EXPECT_EQ(manager.StartRun(RUN_STEP_ASM, 0, 1, 0), 0);
        bool pending = false;
        int32_t stopped = NO_TARGET;
        manager.Run(pending, stopped);
        EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);
        manager.SetSettingsLink(nullptr);
    }
}

} // namespace
