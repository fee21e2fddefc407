// The analog-node exports in the library's own engine, on a test target whose analog-node manager the
// test fills: two waveforms, one with named sub-entries.

#include "dll/tests/Dll_Test_Support.h"

#include "common/Target_Type.h"
#include "dll/Dll_Engine.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/AnalogNodeMgr.h"
#include "engine/framework/tests/Eval_Target.h"

#include <cfloat>

namespace {

using namespace dll_test;

// The ids 7 and 9 differ from the positions 0 and 1, so a mix-up of the two shows, and the gap at
// 8 serves as the unknown node.
constexpr AnalogNodeDesc kWaves[] = {{"Current", "A", 7, 0.0f, 20.0f}, {"Voltage", "V", 9, -5.0f, 60.0f}};

// Overriding the manager accessor is what lets the exports reach waveforms that the test fills
// directly.
class Analog_Target : public eval_target::Eval_Target {
public:
    // The 2 must match the number of rows in kWaves.
    Analog_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Eval_Target(manager, slot, target_kind::SIM33816, subType), analog(kWaves, 2, 8) {}
    AnalogNodeMgr* vtt_GetAnalogNodeMgr() override { return &analog; }
    AnalogNodeMgr analog;
};

// Microseconds to the engine's femtosecond time, at 1000000000 fs each. 10 us is 10000000000 fs,
// which splits into middle 2 and low 1410065408. The 64-bit product cannot overflow for a 32-bit
// argument, and the high word is not set here.
Time96 At(uint32_t microseconds) {
    Time96 time;
    const uint64_t fs = static_cast<uint64_t>(microseconds) * 1000000000ull;
    time.middle = static_cast<uint32_t>(fs >> 32);
    time.low = static_cast<uint32_t>(fs);
    return time;
}

class DllAnalog : public testing::Test {
protected:
    void SetUp() override {
        set_screen_handler(RecordingHandler);
        Top_Obj_Mgr& manager = dll::Manager();
        // The creator has to be registered before add_target, which otherwise would not build the
        // test's own class. The cast below confirms that it did.
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_MC33816, [](Top_Obj_Mgr& m, const Target_Request& r) {
            return std::make_unique<Analog_Target>(m, r.slot, r.subType);
        });
        slot = manager.add_target(target_kind::SIM33816, 0, "Analog");
        ASSERT_GE(slot, 0);
        target = dynamic_cast<Analog_Target*>(manager.GetTarget(slot));
        ASSERT_NE(target, nullptr);
        AnalogNodeMgr& analog = target->analog;
        analog.ResetAll();
        // Node 7 gets 1, 4, 2.5 and 9 at 10, 20, 30 and 40 us. The values rise, fall and rise
        // again, so neighbouring samples cannot be confused in the searches below.
        const float current[] = {1.0f, 4.0f, 2.5f, 9.0f};
        for (uint32_t i = 0; i < 4; ++i) {
            analog.AddSample(7, At(10 * (i + 1)), current[i]);
        }
        analog.AddSample(9, At(15), 12.0f);
        // Both sub-entries hang on node 7 and so share its id, text and bounds.
        analog.AddAlias(7, "Coil");
        analog.AddAlias(7, "Injector");
    }
    // The engine outlives the test: the next one in the same process starts without targets.
    void TearDown() override { dll::Manager().RemoveAllTargets(); }
    // The last sample's value, for tests that do not look at its time; the three time words are
    // dropped.
    int Last(int node, float& value) {
        int w0 = 0;
        int w1 = 0;
        int w2 = 0;
        return get_analog_node_last_data(slot, node, &value, &w0, &w1, &w2);
    }

    int slot = -1;
    Analog_Target* target = nullptr;
};

// Sub-entries are listed right after their node, so Voltage is at position 3, not 1. The flag
// tells a sub-entry (1) from a node (0).
TEST_F(DllAnalog, NodesAndTheirSubEntriesByPositionAndName) {
    const struct {
        const char* name;
        const char* text;
        int id;
        int flag;
    } rows[] = {{"Current", "A", 7, 0}, {"Coil", "A", 7, 1}, {"Injector", "A", 7, 1}, {"Voltage", "V", 9, 0}};
    int position = 0;
    for (const auto& row : rows) {
        char name[VREX_DLL_TEXT_SIZE] = "";
        char text[VREX_DLL_TEXT_SIZE] = "";
        float low = 0;
        float high = 0;
        int id = -1;
        int flag = -1;
        ASSERT_EQ(get_analog_node_data_by_index(slot, position++, name, text, &low, &high, &id, &flag), 0);
        EXPECT_STREQ(name, row.name);
        EXPECT_STREQ(text, row.text);
        EXPECT_EQ(id, row.id);
        EXPECT_EQ(flag, row.flag);
        EXPECT_EQ(low, id == 7 ? 0.0f : -5.0f);
        EXPECT_EQ(high, id == 7 ? 20.0f : 60.0f);
        // The lookup by name overwrites the name it is given, so it gets a writable copy. Asking
        // for a sub-entry must answer that sub-entry's name and not its node's.
        char asked[VREX_DLL_TEXT_SIZE];
        std::snprintf(asked, sizeof asked, "%s", row.name);
        int byName = -1;
        int flagByName = -1;
        ASSERT_EQ(get_analog_node_data_by_name(slot, asked, text, &low, &high, &byName, &flagByName), 0);
        EXPECT_EQ(byName, row.id);
        EXPECT_EQ(flagByName, row.flag);
        EXPECT_STREQ(asked, row.name);
    }
    char name[VREX_DLL_TEXT_SIZE] = "kept";
    char text[VREX_DLL_TEXT_SIZE] = "";
    float f = 0;
    int i = 0;
    // Four entries exist, so 4 is the first position past the end. A refused call must leave the
    // name buffer alone, which the preset text proves.
    EXPECT_EQ(get_analog_node_data_by_index(slot, 4, name, text, &f, &f, &i, &i), 1);
    EXPECT_EQ(get_analog_node_data_by_index(slot, -1, name, text, &f, &f, &i, &i), 1);
    EXPECT_STREQ(name, "kept");
    char unknown[VREX_DLL_TEXT_SIZE] = "Pressure";
    EXPECT_EQ(get_analog_node_data_by_name(slot, unknown, text, &f, &f, &i, &i), 1);
}

TEST_F(DllAnalog, SamplesByTimeIndexAndRange) {
    float value = 0;
    ASSERT_EQ(Last(7, value), 0);
    EXPECT_EQ(value, 9.0f);
    EXPECT_EQ(Last(8, value), 1) << "no such node";

    int index = -1;
    int w0 = 0;
    int w1 = 0;
    int w2 = 0;
    // 25 us lies between the samples at 20 and 30 us, so the two search modes must give different
    // answers.
    const Time96 t = At(25);
    ASSERT_EQ(get_analog_node_by_time(slot, 0, static_cast<int>(t.middle), static_cast<int>(t.low), 0, 7, &index,
                                      &value, &w0, &w1, &w2),
              0);
    EXPECT_EQ(value, 4.0f) << "the sample at or before 25 us";
    // Kept because the next query overwrites index; the steps by index below start from this
    // record, the sample at 20 us.
    const int at = index;
    ASSERT_EQ(get_analog_node_by_time(slot, 0, static_cast<int>(t.middle), static_cast<int>(t.low), 1, 7, &index,
                                      &value, &w0, &w1, &w2),
              0);
    EXPECT_EQ(value, 2.5f) << "mode 1: the first after";
    // Only modes 0 and 1 are expected to work, so 2 must be refused.
    EXPECT_EQ(get_analog_node_by_time(slot, 0, static_cast<int>(t.middle), static_cast<int>(t.low), 2, 7, &index,
                                      &value, &w0, &w1, &w2),
              1);

    int next = -1;
    // Direction 1 steps to the later sample, at 30 us, and direction 0 to the earlier one, at 10
    // us.
    ASSERT_EQ(get_analog_node_by_index(slot, 1, 7, at, &next, &value, &w0, &w1, &w2), 0);
    EXPECT_EQ(value, 2.5f);
    ASSERT_EQ(get_analog_node_by_index(slot, 0, 7, at, &next, &value, &w0, &w1, &w2), 0);
    EXPECT_EQ(value, 1.0f);
    for (int bad : {-1, 8, 100}) {
        EXPECT_EQ(get_analog_node_by_index(slot, 1, 7, bad, &next, &value, &w0, &w1, &w2), 1) << bad;
    }
    EXPECT_EQ(get_analog_node_by_index(slot, 2, 7, at, &next, &value, &w0, &w1, &w2), 1);

    float max = 0;
    float min = 0;
    // With all set to 1 the zero time bounds do not limit the search. The minimum is 0 although
    // the smallest sample added is 1.
    ASSERT_EQ(get_analog_node_data_range(slot, 7, 1, 0, 0, 0, 0, 0, 0, &max, &min), 0);
    EXPECT_EQ(max, 9.0f);
    EXPECT_EQ(min, 0.0f) << "the seed sample at time 0";
    // Neither end falls on a sample, so the range has to include interpolated values. At 15 us the
    // waveform is halfway from 1 to 4, which is 2.5; the highest sample inside is 4 at 20 us, so a
    // maximum of 5.75 can only come from the end at 35 us.
    const Time96 from = At(15);
    const Time96 to = At(35);
    ASSERT_EQ(get_analog_node_data_range(slot, 7, 0, 0, static_cast<int>(from.middle), static_cast<int>(from.low), 0,
                                         static_cast<int>(to.middle), static_cast<int>(to.low), &max, &min),
              0);
    EXPECT_EQ(max, 5.75f) << "the waveform at 35 us, halfway from 2.5 to 9";
    EXPECT_EQ(min, 2.5f) << "at 15 us and at 30 us";
    EXPECT_EQ(get_analog_node_data_range(slot, 8, 1, 0, 0, 0, 0, 0, 0, &max, &min), 1);
}

} // namespace
