#pragma once
// A simulator engine built by a real build script, and programs assembled with the instruction model.

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpu_Split_Fields.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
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

// A word of a format assembled from field values (and the branch address), every other field at its
// nil value, reserved bits one.
inline uint32_t Assemble(int32_t format, std::initializer_list<int32_t> values, int32_t branchAddress = -1) {
    const ETpuTables& tables = TheETpuTables();
    const ETpuFormatRow& row = g_eTpuFormatTable[format];
    uint32_t raw[kETpuFieldCount] = {};
    bool given[kETpuFieldCount] = {};
    auto put = [&](int32_t value) {
        uint32_t pattern = 0;
        int32_t field = 0;
        EXPECT_EQ(tables.ValueToFieldAndPattern(value, pattern, field), 0) << value;
        for (const ETpu_Split_Field& c : kETpuSplitFields) {
            if (c.field == field) {
                const uint32_t offset = static_cast<uint32_t>(value - c.base);
                raw[c.high] = offset >> c.lowBits;
                raw[c.low] = offset & ((1u << c.lowBits) - 1);
                given[c.high] = given[c.low] = true;
            }
        }
        raw[field] = pattern;
        given[field] = true;
    };
    // Unnamed fields take their nil value: the one without a text that runs nothing.
    for (int32_t value = 1; value < kETpuValueCount; ++value) {
        const ETpuValueEntry* entry = tables.ValueEntry(value);
        const std::string text = entry && entry->text ? entry->text : "";
        if (entry && entry->op == EOP_NONE &&
            (!entry->text || (text.size() > 4 && text.compare(text.size() - 4, 4, " nil") == 0))) {
            put(value);
        }
    }
    for (int32_t value : values) {
        put(value);
    }
    raw[EIF_RSV] = 1;
    raw[EIF_BAF_13_0] = branchAddress >= 0 ? static_cast<uint32_t>(branchAddress) >> 2 : 0;
    uint32_t word = row.ones;
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        const ETpuPlacement& p = row.placements[a];
        if (p.shift < 32) {
            word |= (raw[p.field] & tables.FieldMask(p.field)) << p.shift;
        }
    }
    for (int32_t value : values) {
        const int32_t field = tables.FieldOfValue(value);
        bool placed = false;
        for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
            for (const ETpu_Split_Field& c : kETpuSplitFields) {
                placed = placed || (c.field == field && row.placements[a].field == c.low);
            }
            placed = placed || (row.placements[a].field == field && row.placements[a].shift < 32);
        }
        EXPECT_TRUE(placed) << "value " << value << " has no bits in format " << format;
    }
    return word;
}

class ETpuSim : public testing::Test {
protected:
    void SetUp() override {
        TheScreen().m_currentCode = 0;
        TheSettings().SetProjectFileName(folder.File("Engine.old").c_str());
        RegisterETpuSimTarget(manager.GetTargetFactory());
    }
    void TearDown() override {
        TheSettings().SetProjectFileName("");
        TheScreen().m_currentCode = 0;
    }

    // 0 when the script built; the screen output is kept.
    int32_t Build(const std::string& script) {
        int32_t result = -1;
        screen = CaptureScreen([&] { result = manager.RunBuildScriptFile(script.c_str()); });
        return result;
    }
    std::string WriteScript(const std::string& name, const std::string& text) {
        const std::string path = folder.File(name);
        std::ofstream(path) << text;
        return path;
    }
    ETpu_Sim_Target& Engine(const char* name = "A") {
        const int32_t slot = manager.FindTargetByName(name);
        EXPECT_NE(slot, NO_TARGET) << name;
        return dynamic_cast<ETpu_Sim_Target&>(*manager.GetTarget(slot));
    }
    void Load(ETpu_Sim_Target& target, uint32_t address, const std::vector<uint32_t>& words) {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words) {
            for (int32_t k = 3; k >= 0; --k) {
                bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
            }
        }
        std::vector<uint8_t> faults(bytes.size());
        ASSERT_EQ(target.GetMemMap().vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                    Top_ETpu_Target::PROGRAM_SPACE, address, faults.data()),
                  0);
    }
    // Steps until the engine is idle again after a thread (bounded), returning the steps taken.
    int32_t StepThread(ETpu_Sim_Target& target, int32_t limit = 1000) {
        int32_t stop = 0;
        int32_t steps = 0;
        do {
            target.Step(stop);
            ++steps;
        } while (steps < limit && target.Engine().state != ME_IDLE && target.Engine().state != ME_ENDED);
        return steps;
    }

    test_target::Temp_Folder folder;
    Top_Obj_Mgr manager;
    std::string screen;
};

} // namespace etpu_sim_test
