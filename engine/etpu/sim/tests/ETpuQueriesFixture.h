#pragma once
// A simulator engine with a thread and an interrupt thread behind its entry tables, channels 9 and 3
// running the function, and script commands handed straight to it.

#include "engine/etpu/sim/tests/ETpuProgramFixture.h"
#include "engine/scripting/ScriptHelperParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace etpu_sim_test {

inline constexpr uint32_t kThread = 0x1000;    // four steps: nop, nop, nop, end
inline constexpr uint32_t kInterrupt = 0x1100; // raises the serviced channel's interrupt
inline constexpr uint32_t kFunction = 4;
inline constexpr int32_t kChannel = 9;
inline constexpr uint32_t kBase = 0x200;

class Queries : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(SimDataFile(build)), 0) << screen;
        t = &Engine();
        Load(*t, kThread, {kNopWord, kNopWord, kNopWord, kEndWord});
        Load(*t, kInterrupt, {Assemble(EFMT_D3, {EIV_CIRC_FIRST + 4}), kEndWord});
        Prepare();
    }
    // What a reset undoes: the entry tables at 0x800, HSR 2 entering the interrupt thread and every other
    // entry the plain one, channel 9 and channel 3 running the function.
    void Prepare() {
        t->Channels().serviceDisable = 0;
        HostWrite(*t, t->Offsets().ecr, 1);
        for (uint32_t entry = 0; entry < 32; ++entry) {
            PlaceEntry(*t, kFunction, entry, (entry == 4 ? kInterrupt : kThread) / 4);
        }
        for (int32_t channel : {kChannel, 3}) {
            HostWrite(*t, 0x400 + 16 * static_cast<uint32_t>(channel),
                      (2u << 28) | (kFunction << 16) | (kBase / 8));
        }
    }
    void Hsr(int32_t channel, uint32_t hsr) {
        HostWrite(*t, 0x400 + 16 * static_cast<uint32_t>(channel) + 8, hsr);
    }
    void Step() {
        int32_t stop = 0;
        t->Step(stop);
    }
    // Instructions made as a reader makes them, run one after the other on the engine.
    std::string Run(const std::vector<std::pair<int32_t, std::vector<uint32_t>>>& commands,
                    const char* text = nullptr) {
        ScriptHelperParser parser(TheSettings().GetScriptKind(ETpu_Sim_Target::TYPE), 0, "test", 1, 0);
        for (const auto& [id, args] : commands) {
            EXPECT_EQ(parser.OpenFunction(id, 0), 0) << id;
            if (text) {
                EXPECT_EQ(parser.AddStringArg(text), 0);
            }
            for (uint32_t a : args) {
                EXPECT_EQ(parser.AddIntArg(a), 0) << id;
            }
            EXPECT_EQ(parser.EndFunction(), 0) << id;
        }
        return CaptureScreen([&] {
            parser.Rewind();
            for (const Script_Instruction* at = parser.GetCurrentInstruction(); at; at = at->Next()) {
                t->DoScriptCommand(parser, parser.GetCommandId());
                parser.Advance();
            }
        });
    }
    uint32_t PinWord(int32_t word) {
        uint32_t pins[4] = {};
        EXPECT_EQ(t->vtt_ReadPinStates(pins), 0);
        return pins[word];
    }

    const char* build = "ETpu1.VrexBuild";
    ETpu_Sim_Target* t = nullptr;
};

} // namespace etpu_sim_test
