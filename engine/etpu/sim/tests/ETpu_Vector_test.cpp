// A vector file drives the input pins of an engine built by a build script, microcycle by microcycle.

#include "engine/etpu/sim/tests/ETpuSimFixture.h"
#include "engine/scripting/Script_Command_Table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace etpu_sim_test;

namespace {

class Vector_Engine : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        TheSettings().GetProgramPath(m_savedProgram);
        TheSettings().SetProgramPath(VREX_BIN_DIR "/Vrex_CL");
    }
    void TearDown() override {
        TheSettings().SetProgramPath(m_savedProgram.path());
        ETpuSim::TearDown();
    }
    // The two input bits after each of n steps.
    std::vector<uint32_t> Play(ETpu_Sim_Target& t, int32_t n) {
        std::vector<uint32_t> seen;
        int32_t stop = 0;
        for (int32_t k = 0; k < n; ++k) {
            t.Step(stop);
            seen.push_back(t.Pins()[3] & 3u);
        }
        return seen;
    }

    File_Name m_savedProgram;
};

// In0 is bit 0 (the first character of a state), In1 bit 1.
struct Segment {
    uint32_t bits;
    int32_t periods;
};

} // namespace

TEST_F(Vector_Engine, ANestedWaveDrivesTheInputPinsToTheMicrocycle) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& t = Engine();
    const std::string path =
        WriteScript("Engine.vec", "node In0 ch0.in\n"
                                  "node In1 ch1.in\n"
                                  "group Pair In0 In1\n"
                                  "state none 00\nstate first 10\nstate second 01\n"
                                  "state both 11\n"
                                  "frequency 5\n" // 10 microcycles a period
                                  "wave Pair none 2 ( first 1 ( second 1 both 1 ) 2 ) 3\n"
                                  "     none 1 end\n");
    int32_t loaded = 1;
    screen = CaptureScreen([&] { loaded = t.vtt_LoadVectorFile(path.c_str()); });
    ASSERT_EQ(loaded, 0) << screen;
    EXPECT_EQ(t.Pins()[3] & 3u, 0u);

    std::vector<Segment> segments = {{0, 2}};
    for (int32_t outer = 0; outer < 3; ++outer) {
        segments.push_back({1, 1});
        for (int32_t inner = 0; inner < 2; ++inner) {
            segments.push_back({2, 1});
            segments.push_back({3, 1});
        }
    }
    segments.push_back({0, 1});
    // A state change lands on the microcycle after its periods have passed.
    std::vector<uint32_t> expected;
    int32_t periods = 0;
    for (size_t s = 0; s < segments.size(); ++s) {
        periods += segments[s].periods;
        const int32_t end = 10 * periods + 1;
        while (static_cast<int32_t>(expected.size()) + 1 < end) {
            expected.push_back(segments[s].bits);
        }
    }
    expected.resize(expected.size() + 50, 0);
    const std::vector<uint32_t> seen = Play(t, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(seen, expected);

    // The pin word in Nodes space holds the vector's state too.
    Mem_Access_Data read;
    read.Set(0, Top_ETpu_Target::NODES_SPACE, MEM_READ_128);
    t.GetMemMap().vmm_MemAccess(read);
    EXPECT_EQ(read.data128[3] & 3u, 0u);

    // A reset starts the file again from its first state.
    screen = CaptureScreen([&] { t.vtt_Reset(); });
    EXPECT_EQ(t.Pins()[3] & 3u, 0u);
    const std::vector<uint32_t> again = Play(t, 40);
    EXPECT_EQ(again, std::vector<uint32_t>(expected.begin(), expected.begin() + 40));
}

TEST_F(Vector_Engine, PinNamesGatesAndTheClockGoThroughTheVectors) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& t = Engine();
    const std::string path = WriteScript("Names.vec", "node Sensor ch4.in\nnode Valve ch4.out\n"
                                                      "group One Sensor\nstate on 1\nstate off 0\n"
                                                      "wave One on 1 off 1 end\n");
    int32_t loaded = 1;
    screen = CaptureScreen([&] { loaded = t.vtt_LoadVectorFile(path.c_str()); });
    ASSERT_EQ(loaded, 0) << screen;
    char name[64] = "";
    ASSERT_EQ(t.vtt_GetPinName(4, name, sizeof name), 0);
    EXPECT_STREQ(name, "Sensor");
    int32_t channel = -1;
    ASSERT_EQ(t.vtt_LookupPinName("Valve", channel, 1), 0);
    EXPECT_EQ(channel, 4);
    ASSERT_EQ(t.vtt_LookupPinName("Sensor", channel, 1), 0);
    EXPECT_EQ(channel, 4);
    EXPECT_EQ(t.vtt_LookupPinName("sensor", channel, 1), 1);
    // Without folding an output node keeps its pin number.
    ASSERT_EQ(t.vtt_LookupPinName("Valve", channel, 0), 0);
    EXPECT_EQ(channel, 36);
    ASSERT_EQ(t.vtt_LookupPinName("Sensor", channel, 0), 0);
    EXPECT_EQ(channel, 4);

    EXPECT_DOUBLE_EQ(t.vtt_GetVector()->GetStepsPerPeriod(), 50.0);
    ASSERT_EQ(t.vtt_SetClockPeriod(20000000.0), 0);
    t.vtt_UpdateVectorClock();
    EXPECT_DOUBLE_EQ(t.vtt_GetVector()->GetStepsPerPeriod(), 25.0);
    EXPECT_EQ(t.VectorStepsToNextChange(), 26u);

    // A gate from the sensor input to channel 9's input sees the vector's change of the same microcycle.
    EXPECT_FALSE(t.GatesPlaced());
    const char* message = nullptr;
    ASSERT_EQ(t.Gates().PlaceOneInputGate(4, 9, CMD_PLACE_BUFFER, Gate_List::DEFAULT_MODE, message), 0);
    EXPECT_TRUE(t.GatesPlaced());
    int32_t stop = 0;
    for (int32_t k = 1; k < 26; ++k) {
        t.Step(stop);
        ASSERT_EQ(t.Pins()[3] & 0x210u, 0x210u) << k;
    }
    t.Step(stop);
    EXPECT_EQ(t.Pins()[3] & 0x210u, 0u);
    // The reset removes the gates.
    screen = CaptureScreen([&] { t.vtt_Reset(); });
    EXPECT_FALSE(t.GatesPlaced());
}
