// The behaviour commands on an eTPU target built by a build script, which owns logic-analyzer and
// behaviour data: each command handed to the target as its main script hands it over.

#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/wiring/tests/ETpu_Script_Command_Fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace etpu_sim_test;

// Short script texts run against one built eTPU engine, and the tests then read the state left in
// the target and in the shared settings. Captured screen output stands in for a command's result,
// so a refusal is recognised by its message text and an accepted resize by empty output. Behavior
// data has to be loaded or recorded before the commands that depend on it, so the order of the Run
// calls within a test matters.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ETpu_Behaviour_Commands : public ETpuScriptCommands {
protected:
    void TearDown() override {
        // The setting lives outside the target, so a test that left it on would hand it to the
        // next one.
        TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0);
        ETpuScriptCommands::TearDown();
    }
    // This overload hides the two-argument one, hence the qualified call. The fixed name makes
    // cmds.VrexScript the file that error locations show.
    std::string Run(const std::string& text) { return ETpuScriptCommands::Run(text, "cmds"); }
};

TEST_F(ETpu_Behaviour_Commands, ResizePinBufferResizesBothRingsInItsRangeOnly) {
    Tpu_Sim_Scope_Data& scope = *target->vtt_GetScopeData();
    Tpu_Sim_Behavior& behavior = *target->vtt_GetBehavior();
    struct Case {
        uint32_t transitions;
        bool accepted;
    };
    // The upper end of the range is the hex-image target's test: two rings of ten million would take
    // 1.2 GB here.
    for (const Case c : {Case{99, false}, Case{100, true}, Case{5000, true}, Case{10000001, false}}) {
        SCOPED_TRACE(c.transitions);
        // Read anew on each pass because accepted sizes carry over: 99 must leave the built
        // capacity, 100 and 5000 become the capacity, and 10000001 must leave 5000.
        const int32_t before = scope.GetCapacity();
        const std::string out = Run("resize_pin_buffer(" + std::to_string(c.transitions) + ");\n");
        const int32_t expected = c.accepted ? static_cast<int32_t>(c.transitions) : before;
        EXPECT_EQ(scope.GetCapacity(), expected) << out;
        EXPECT_EQ(behavior.GetCapacity(), c.accepted ? expected : behavior.GetCapacity()) << out;
        EXPECT_EQ(Has(out, "is outside the valid range of 100 to 10 million."), !c.accepted) << out;
        if (c.accepted) {
            EXPECT_TRUE(out.empty()) << out;
        }
    }
}

TEST_F(ETpu_Behaviour_Commands, ResizePinBufferIsRefusedWhileAnEbvFileRecords) {
    const int32_t before = target->vtt_GetScopeData()->GetCapacity();
    std::string out = Run("create_ebehavior_file(\"" + folder.File("run.ebv") + "\");\n");
    ASSERT_TRUE(target->vtt_IsEBehaviorRecording()) << out;
    // 500 lies inside the valid range, so the refusal can come from the recording alone.
    out = Run("resize_pin_buffer(500);\n");
    EXPECT_TRUE(Has(out, "Unable to resize the Pin Buffer once behavior verification data has been loaded.  "
                         "Resize the Pin Buffer before loading behavior data."))
        << out;
    EXPECT_TRUE(Has(out, "cmds.VrexScript")) << "with the location text: " << out;
    EXPECT_EQ(target->vtt_GetScopeData()->GetCapacity(), before);
}

TEST_F(ETpu_Behaviour_Commands, ReadBehaviorFileNamesTheMasterOnlyWhenItLoads) {
    File_Name name;
    bool isSet = false;
    std::string out = Run("read_behavior_file(\"missing.bv\");\n");
    // The call returns 0 even though no master was loaded, so the empty name, not the return
    // value, shows that the failed read stored nothing.
    ASSERT_EQ(target->GetFileName(MASTER_BEHAVIOR_NAME, name, isSet, false), 0);
    EXPECT_TRUE(name.is_empty()) << out;
    EXPECT_FALSE(target->vtt_IsBehaviorActive());

    // A master written from this target's own (empty) run.
    FileIoData save;
    save.fileId = BEHAVIOR_SAVE_NAME;
    save.path.set(folder.File("own.bv").c_str());
    out = CaptureScreen([&] { EXPECT_EQ(target->DoFileIo(save, false), 0); });
    // The script gives the bare file name while the save used the full path; the stored name must
    // equal the full path.
    out += Run("read_behavior_file(\"own.bv\");\n");
    ASSERT_EQ(target->GetFileName(MASTER_BEHAVIOR_NAME, name, isSet, false), 0);
    EXPECT_EQ(std::string(name.path()), folder.File("own.bv")) << "resolved against the project: " << out;
    EXPECT_TRUE(target->vtt_IsBehaviorActive()) << out;

    out = Run("enable_continuous_behavior();\n");
    EXPECT_FALSE(Has(out, "must be loaded")) << out;
    EXPECT_EQ(TheSettings().is(CONTINUOUS_VERIFY_ON), 1);
    out = Run("disable_continuous_behavior();\n");
    EXPECT_EQ(TheSettings().is(CONTINUOUS_VERIFY_ON), 0);
}

} // namespace
