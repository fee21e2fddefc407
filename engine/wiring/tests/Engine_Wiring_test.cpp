// The programs' one engine wiring: a wired manager builds the eTPU simulator's targets with their main
// and interrupt scripts, its run loop defers what the program kind leaves to it, and its project
// section carries the settings.

#include "engine/wiring/Engine_Wiring.h"

#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Test_Target.h"
#include "engine/scripting/Project_Section.h"
#include "engine/scripting/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What a project section was given: the sections started and the strings written.
class Recording_Writer final : public Project_Section_Writer {
public:
    // The kind is recorded at each start, so a section written twice appears twice.
    void StartSection(int32_t kind, uint32_t) override { sections.push_back(kind); }
    void EndSection(int32_t, uint32_t) override {}
    void WriteU32(int32_t, int32_t, uint32_t) override {}
    // Strings of other settings are dropped. A null text is stored as an empty string, since a
    // std::string must not be built from a null pointer.
    void WriteString(int32_t settingId, int32_t, const char* text) override {
        if (settingId == project_file::VREX_BUILD_NAME) {
            buildNames.push_back(text ? text : "");
        }
    }
    void WriteTimeDisplay(int32_t, int32_t, int32_t, int32_t) override {}
    void WriteBkpntConditional(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, int32_t,
                               int32_t, int32_t, int32_t) override {}

    std::vector<int32_t> sections;
    std::vector<std::string> buildNames;
};

// The project file name is held in the shared settings, not in a manager. Each test points it into
// its own temporary folder and clears it afterwards, so no later test inherits a path from this
// one.
class Wired : public testing::Test {
protected:
    void SetUp() override { TheSettings().SetProjectFileName(folder.File("Wired.VrexProject").c_str()); }
    void TearDown() override { TheSettings().SetProjectFileName(""); }

    test_target::Temp_Folder folder;
};

TEST_F(Wired, EachProgramKindGetsTheScriptCreatorsAndTheSimulatorsTargets) {
    for (Script_Program program : {Script_Program::VREX, Script_Program::VREX_CL, Script_Program::VREX_DLL}) {
        SCOPED_TRACE(static_cast<int32_t>(program));
        Top_Obj_Mgr manager;
        // Checked before wiring, to show that the creator comes from WireEngine and not from the
        // manager's own construction.
        EXPECT_FALSE(manager.GetTargetFactory().HasCreator(TARGET_CLASS_ETPU_SIM));
        WireEngine(manager, program);
        const Script_Factory& scripts = manager.GetScriptFactory();
        EXPECT_EQ(scripts.GetProgram(), program);
        EXPECT_TRUE(scripts.HasMainCreator());
        EXPECT_TRUE(scripts.HasIsrCreator());
        // Taken with the next check: VREX defers both commands, VREX_CL defers loading an
        // executable but not dump_file, and VREX_DLL defers neither.
        EXPECT_EQ(scripts.IsDeferred(CMD_LOAD_EXECUTABLE), program != Script_Program::VREX_DLL);
        EXPECT_EQ(scripts.IsDeferred(CMD_DUMP_FILE), program == Script_Program::VREX);
        EXPECT_TRUE(manager.GetTargetFactory().HasCreator(TARGET_CLASS_ETPU_SIM));
        EXPECT_TRUE(manager.GetTargetFactory().HasCreator(TARGET_CLASS_MC33816));
        // The reference model and its test bed only in the windowed and the console program.
        const bool model = program != Script_Program::VREX_DLL;
        EXPECT_EQ(manager.GetTargetFactory().HasCreator(TARGET_CLASS_ETPU_MODEL), model);
        EXPECT_EQ(manager.GetTargetFactory().HasCreator(TARGET_CLASS_ETPU_TB), model);
        // The board over the debug cable only in the windowed program, with its port picker.
        const bool hardware = program == Script_Program::VREX;
        EXPECT_EQ(manager.GetTargetFactory().HasCreator(TARGET_CLASS_BDM32), hardware);
        EXPECT_EQ(manager.GetTargetFactory().HasCreator(TARGET_CLASS_TB32), hardware);
        int32_t port = -1;
        // Without a picker the factory answers 1. The windowed program is not asked, because its
        // own picker would then run.
        if (!hardware) {
            EXPECT_EQ(manager.GetTargetFactory().PickPort(port), 1);
        }
        // Hardware only in the windowed program.
        EXPECT_EQ(manager.GetTargetFactory().HasCreator(TARGET_CLASS_ETPU_DBG),
                  program == Script_Program::VREX);
    }
}

TEST_F(Wired, TheConsoleProgramsRefuseAHardwareTarget) {
    const std::string script = folder.File("Dbg.VrexBuild");
    std::ofstream(script) << "instantiate_target(ETPU_DBG, \"Dbg\");\n";
    for (Script_Program program : {Script_Program::VREX_CL, Script_Program::VREX_DLL}) {
        SCOPED_TRACE(static_cast<int32_t>(program));
        Top_Obj_Mgr manager;
        WireEngine(manager, program);
        // The result of the build is not looked at; the message and the missing target are what
        // show the refusal.
        const std::string screen = fakes::CaptureScreen([&] { manager.RunBuildScriptFile(script.c_str()); });
        EXPECT_NE(screen.find("The class of this target type is not part of this program"), std::string::npos)
            << screen;
        // The refused instantiation must not leave a target behind under its name.
        EXPECT_EQ(manager.FindTargetByName("Dbg"), NO_TARGET);
    }
}

TEST_F(Wired, ABuildScriptMakesAnETpuEngineWithItsScriptsAndTheProjectNamesTheScript) {
    Top_Obj_Mgr manager;
    WireEngine(manager, Script_Program::VREX_CL);
    const std::string build = std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild";
    // Starting from 1 means that the 0 checked below must come from the call.
    int32_t result = 1;
    const std::string screen =
        fakes::CaptureScreen([&] { result = manager.RunBuildScriptFile(build.c_str()); });
    ASSERT_EQ(result, 0) << screen;
    const int32_t slot = manager.FindTargetByName("A");
    ASSERT_NE(slot, NO_TARGET);
    Top_Target* target = manager.GetTarget(slot);
    // The cast tells the simulator's class from any other target of that name, and it also fails
    // on a null pointer.
    EXPECT_NE(dynamic_cast<ETpu_Sim_Target*>(target), nullptr);
    EXPECT_TRUE(target->HasScript());
    EXPECT_EQ(target->CountIsrScripts(), 65) << "every interrupt source has its script";

    Recording_Writer writer;
    manager.SaveSettings(writer);
    // Exactly one settings section is expected, so both a missing and a repeated one fail.
    EXPECT_EQ(std::count(writer.sections.begin(), writer.sections.end(), project_file::SETTINGS), 1);
    ASSERT_EQ(writer.buildNames.size(), 1u);
    // Searching for the file name alone keeps the check independent of how the directory part is
    // stored.
    EXPECT_NE(writer.buildNames[0].find("ETpu1.VrexBuild"), std::string::npos) << writer.buildNames[0];
}

TEST_F(Wired, MoreEnginesThanThePartnerRegistryHoldsFailTheBuildAsTheUsersError) {
    Top_Obj_Mgr manager;
    WireEngine(manager, Script_Program::VREX_CL);
    std::string build;
    for (int32_t n = 0; n < 141; ++n) {
        build += "instantiate_target_ex1(ETPU_SIM, MPC5553_A_1, \"e" + std::to_string(n) + "\");\n";
    }
    const std::string path = folder.File("Many.VrexBuild");
    std::ofstream(path) << build;
    // Here the start value is 0, the opposite of the test above, so that the expected 1 must come
    // from the call.
    int32_t result = 0;
    const std::string screen =
        fakes::CaptureScreen([&] { result = manager.RunBuildScriptFile(path.c_str()); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(screen.find("too many source code files or targets have been instantiated"), std::string::npos)
        << screen;
    // These two checks separate a limit reached by the user's script from a fault of the program:
    // the message must not ask for a bug report or speak of an internal error.
    EXPECT_EQ(screen.find("report this bug"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Internal"), std::string::npos) << screen;

    // The failing command is named: an instantiation past the first, before the last.
    const size_t at = screen.find("Build script error(s) occurred at line ");
    ASSERT_NE(at, std::string::npos) << screen;
    // The number follows the fixed text directly, and atoi stops at the first character that is
    // not a digit.
    const int32_t line =
        std::atoi(screen.c_str() + at + std::strlen("Build script error(s) occurred at line "));
    // The bounds leave the exact limit open. They require that at least the first engine was built
    // and that the failure came before the last line.
    EXPECT_GT(line, 1) << screen;
    EXPECT_LT(line, 141) << screen;

    // Nothing of the failed build holds a partner slot: a build after it gets its engine whole.
    const std::string one = std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild";
    // The same manager is used again on purpose, since a new one would not show whether the failed
    // build gave back what it held.
    const std::string again = fakes::CaptureScreen([&] { result = manager.RunBuildScriptFile(one.c_str()); });
    ASSERT_EQ(result, 0) << again;
    const int32_t slot = manager.FindTargetByName("A");
    ASSERT_NE(slot, NO_TARGET);
    // The full count of interrupt scripts, the same as after a build in a fresh manager, shows
    // that the earlier failure took nothing from this engine.
    EXPECT_EQ(manager.GetTarget(slot)->CountIsrScripts(), 65);
}

} // namespace
