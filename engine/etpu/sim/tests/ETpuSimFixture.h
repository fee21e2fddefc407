/*
 * Runs a build script in a fresh object manager for each test, then finds the resulting engine by
 * name, writes program words into its memory and steps it. The manager and temporary folder belong
 * to the test, while the settings and the screen are global, so SetUp and TearDown reset what they
 * touch there. A fixture that overrides SetUp has to call this one before Build, because it
 * registers the simulator's target type.
 */
#pragma once
// A simulator engine built by a real build script, and programs assembled with the instruction model.

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpu_Split_Fields.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/etpu/sim/tests/ETpu_Assemble.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Test_Target.h"
#include "engine/scripting/Settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace etpu_sim_test {

using fakes::CaptureScreen;

// Sets a setting for the test's lifetime.
class Setting_Guard {
public:
    // The old value is read in the initializer list, before the body overwrites it; nested guards
    // on one id therefore unwind correctly in reverse order.
    Setting_Guard(uint32_t id, int32_t value) : m_id(id), m_old(TheSettings().is(id)) {
        TheSettings().SetIs(id, value);
    }
    ~Setting_Guard() { TheSettings().SetIs(m_id, m_old); }

private:
    uint32_t m_id;
    int32_t m_old;
};

inline std::string DataFile(const std::string& name) {
    return std::string(VREX_TEST_DATA_DIR) + "/" + name;
}
// The simulator's own build scripts, which the tests of a wired engine share.
inline std::string SimDataFile(const std::string& name) {
    return std::string(VREX_SIM_TEST_DATA_DIR) + "/" + name;
}

class ETpuSim : public testing::Test {
protected:
    void SetUp() override {
        TheScreen().m_currentCode = 0;
        TheSettings().SetProjectFileName(folder.File("Engine.old").c_str());
        // The registration belongs to this manager's own factory, so it is repeated for every
        // test.
        RegisterETpuSimTarget(manager.GetTargetFactory());
    }
    void TearDown() override {
        TheSettings().SetProjectFileName("");
        TheScreen().m_currentCode = 0;
    }

    // 0 when the script built; the screen output is kept.
    int32_t Build(const std::string& script) {
        // Starts as a failure, so only a value returned by the script run can report success.
        int32_t result = -1;
        screen = CaptureScreen([&] { result = manager.RunBuildScriptFile(script.c_str()); });
        return result;
    }
    std::string WriteScript(const std::string& name, const std::string& text) {
        const std::string path = folder.File(name);
        // The temporary stream closes at the end of this statement, so the script is flushed
        // before its path is handed out.
        std::ofstream(path) << text;
        return path;
    }
    ETpu_Sim_Target& Engine(const char* name = "A") {
        const int32_t slot = manager.FindTargetByName(name);
        EXPECT_NE(slot, NO_TARGET) << name;
        // The reference cast throws std::bad_cast if the named target is of another type.
        return dynamic_cast<ETpu_Sim_Target&>(*manager.GetTarget(slot));
    }
    void Load(ETpu_Sim_Target& target, uint32_t address, const std::vector<uint32_t>& words) {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words) {
            // Words go in most significant byte first: 0x12345678 is stored as 12 34 56 78.
            for (int32_t k = 3; k >= 0; --k) {
                bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
            }
        }
        std::vector<uint8_t> faults(bytes.size());
        // A failed assertion returns from Load only; the calling test goes on unless it checks for
        // fatal failures.
        ASSERT_EQ(target.GetMemMap().vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                    Top_ETpu_Target::PROGRAM_SPACE, address, faults.data()),
                  0);
    }
    // Steps until the engine is idle again after a thread (bounded), returning the steps taken.
    int32_t StepThread(ETpu_Sim_Target& target, int32_t limit = 1000) {
        int32_t stop = 0;
        int32_t steps = 0;
        // The engine may be idle before its thread starts, so one step is taken before the state
        // is tested. A result equal to the limit can mean that the thread never finished.
        do {
            target.Step(stop);
            ++steps;
        } while (steps < limit && target.Engine().state != ME_IDLE && target.Engine().state != ME_ENDED);
        return steps;
    }

    // Declared before the manager so that it is destroyed after it, and the files outlive the
    // targets built from them.
    test_target::Temp_Folder folder;
    Top_Obj_Mgr manager;
    std::string screen;
};

} // namespace etpu_sim_test
