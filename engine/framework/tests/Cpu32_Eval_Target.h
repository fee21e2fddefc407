#pragma once
// A simulated CPU32 whose execution point the test sets, over the 64 KB of Cpu32_Ram.VrexBuild, with a
// program of the cross compiler loaded by load_code. Its stack walks as a 68000 frame chain: the saved
// frame pointer at the frame, the return address above it.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Load_Fixtures.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace cpu32_eval {

class Cpu32_Eval_Target : public load_fixtures::Cpu32_Memory_Target {
public:
    Cpu32_Eval_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Cpu32_Memory_Target(manager, slot, subType) {}
    int32_t vtt_GetPC() override { return pc; }
    int32_t vtt_GetFramePointer() override { return framePointer; }
    int32_t vtt_GetReturnAddress() override {
        return framePointer == NO_ADDRESS ? NO_ADDRESS : Long(static_cast<uint32_t>(framePointer) + 4);
    }
    int32_t vtt_GetFramePointerAt(uint32_t, uint32_t frame) override { return Long(frame); }
    int32_t vtt_GetCallerFrame(uint32_t frame, uint32_t& callerFrame, uint32_t& address) override {
        const int32_t caller = Long(frame);
        const int32_t back = Long(frame + 4);
        if (caller == NO_ADDRESS || back == NO_ADDRESS) {
            return NO_ADDRESS;
        }
        callerFrame = static_cast<uint32_t>(caller);
        address = static_cast<uint32_t>(back);
        return back;
    }
    // The big-endian long word at the address, NO_ADDRESS where the memory faults.
    int32_t Long(uint32_t address) {
        uint8_t b[4] = {};
        uint8_t faults[4] = {};
        if (GetMemMap().vmm_ReadImage(address, 4, 6, b, faults) != 0 || faults[0] | faults[1] | faults[2] | faults[3]) {
            return NO_ADDRESS;
        }
        return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
    }

    int32_t pc = NO_ADDRESS;
    int32_t framePointer = NO_ADDRESS;
};

// The target built and the program of the eval files loaded.
class Cpu32_Elf : public testing::Test {
protected:
    explicit Cpu32_Elf(const char* program) : m_program(program) {}
    void SetUp() override {
        TheSettings().SetProjectFileName(folder.File("Engine.TelvoProject").c_str());
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_SIM32, [](Top_Obj_Mgr& m, const Target_Request& r) {
            return std::make_unique<Cpu32_Eval_Target>(m, r.slot, r.subType);
        });
        const std::string script = std::string(VREX_TEST_DATA_DIR) + "/Cpu32_Ram.VrexBuild";
        int32_t built = 1;
        std::string shown = fakes::CaptureScreen([&] { built = manager.RunBuildScriptFile(script.c_str()); });
        ASSERT_EQ(built, 0) << shown;
        const std::string path = std::string(VREX_EVAL_FILES_DIR) + "/" + m_program;
        int32_t loaded = 1;
        shown = fakes::CaptureScreen([&] { loaded = cpu().load_code(path.c_str()); });
        ASSERT_EQ(loaded, 0) << shown << (cpu().GetLoadWarning() ? cpu().GetLoadWarning() : "");
    }
    void TearDown() override {
        manager.DeleteAllSourcesAndIsrScripts();
        TheSettings().SetProjectFileName("");
    }
    Cpu32_Eval_Target& cpu() { return dynamic_cast<Cpu32_Eval_Target&>(*manager.GetTarget(0)); }

    test_target::Temp_Folder folder;
    Top_Obj_Mgr manager;

private:
    const char* m_program;
};

} // namespace cpu32_eval
