// What the simulator engine answers about itself in known states, the script commands it carries out,
// and the conditions of conditional breakpoints stopping real runs.

#include "ETpuQueriesFixture.h"

#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/trace/ComplexBkpnts.h"
#include "engine/framework/trace/ConditionData.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Follows one host service request from idle through entry and run back to idle, checking what the
// engine reports about its position in each phase. Idle is reported as -1 for the address.
TEST_F(Queries, WhereTheMicroengineIsThroughAThread) {
    EXPECT_EQ(t->vtt_GetPC(), -1);
    EXPECT_TRUE(t->vtt_IsIdle());
    EXPECT_EQ(t->vtt_GetFramePointer(), Top_Target::NO_ADDRESS);
    EXPECT_EQ(t->vtt_GetFunctionNumber(), NO_TARGET);
    Hsr(kChannel, 3);
    std::vector<int32_t> pcs;
    bool entered = false;
    // The engine is idle before the thread as well as after it, so the loop may end on idle only
    // once the entry has been seen. The limit of 100 steps keeps a missing entry from hanging the
    // test.
    for (int32_t i = 0; i < 100 && !(entered && t->Engine().state == ME_IDLE); ++i) {
        Step();
        // The countdown picks one fixed step of the entry, so these checks run at a defined moment
        // of it.
        if (t->Engine().state == ME_ENTERING && t->Engine().countdown == 2) {
            // Being entered: the entry-table word of HSR 3, entry 5.
            EXPECT_EQ(t->vtt_GetPC(), static_cast<int32_t>(0x800 + kFunction * 64 + 10));
            EXPECT_FALSE(t->vtt_IsIdle());
            EXPECT_EQ(t->vtt_GetFramePointer(), static_cast<int32_t>(kBase));
            EXPECT_EQ(t->vtt_GetFunctionNumber(), static_cast<int32_t>(kFunction));
            entered = true;
        }
        if (t->Engine().state == ME_RUNNING) {
            // Addresses are collected only while running, so the first one is the thread's start
            // and not the entry-table address seen during entry.
            pcs.push_back(t->vtt_GetPC());
        }
    }
    ASSERT_TRUE(entered);
    ASSERT_FALSE(pcs.empty());
    EXPECT_EQ(pcs.front(), static_cast<int32_t>(kThread));
    EXPECT_EQ(t->vtt_GetPC(), -1) << "between threads";
    EXPECT_TRUE(t->vtt_IsIdle());
    int32_t channel = -1;
    // The channel stays readable after its thread has ended, which is why it's checked here, with
    // the engine idle again.
    EXPECT_EQ(t->vtt_GetCurrentChannel(channel), 0);
    EXPECT_EQ(channel, kChannel);
    char text[64];
    ASSERT_EQ(t->vtt_GetCurrentChannelText(text, sizeof text), 0);
    char pin[64];
    ASSERT_EQ(t->vtt_GetPinName(kChannel, pin, sizeof pin), 0);
    EXPECT_EQ(std::string(text), std::string(pin) + " 4 (0)");
    // A size of 0 leaves no room even for the terminating zero, so it's refused. A size of 3 is
    // accepted and yields two characters.
    EXPECT_EQ(t->vtt_GetCurrentChannelText(text, 0), 1);
    ASSERT_EQ(t->vtt_GetCurrentChannelText(text, 3), 0);
    EXPECT_EQ(std::string(text).size(), 2u) << "cut with its terminating zero";

    // The channel history, and a step outside it.
    EXPECT_EQ(t->GetNthChan(0), kChannel);
    // Step 4 is the oldest one accepted. Step 5 raises an internal error, yet still returns a
    // channel.
    EXPECT_EQ(t->GetNthChan(4), kChannel);
    const int32_t errors = TheScreen().m_internalErrors;
    int32_t fifth = -1;
    const std::string error = CaptureScreen([&] { fifth = t->GetNthChan(5); });
    EXPECT_EQ(fifth, kChannel);
    EXPECT_TRUE(Has(error, "An out of bounds time step was passed to ETpu_Sim_Target::GetNthChan()"))
        << error;
    EXPECT_EQ(TheScreen().m_internalErrors, errors + 1);

    int32_t function = -1;
    int32_t frame = -1;
    EXPECT_EQ(t->vtt_GetChannelInfo(kChannel, function, frame), 0);
    EXPECT_EQ(function, static_cast<int32_t>(kFunction));
    EXPECT_EQ(frame, static_cast<int32_t>(kBase));
    // A channel that hasn't been configured is answered with 1, the same as the channel number 32,
    // which doesn't exist. The reset below puts the used channel back into that state.
    EXPECT_EQ(t->vtt_GetChannelInfo(12, function, frame), 1) << "not configured since reset";
    EXPECT_EQ(t->vtt_GetChannelInfo(32, function, frame), 1);
    t->vtt_Reset();
    EXPECT_EQ(t->vtt_GetChannelInfo(kChannel, function, frame), 1);
    EXPECT_STRNE(t->vtt_GetEngineName(), "");
    EXPECT_TRUE(t->vtt_SupportsTimers());
}

TEST_F(Queries, OpcodeClassesForBranchAndDispatchCoverage) {
    // A branch on a real condition can go either way and belongs to the first class alone. The
    // next word compares false with false, so it jumps every time and belongs to neither class.
    // The dispatch sets both answers.
    const uint32_t conditional =
        Assemble(EFMT_E4, {EIV_BCC_FIRST + 5, EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_NO_FLUSH}, 0x200);
    const uint32_t always =
        Assemble(EFMT_E4, {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_NO_FLUSH}, 0x200);
    const uint32_t dispatch = Assemble(EFMT_D3, {EIV_RD_DISPATCH_CALL, EIV_FLS_NO_FLUSH, EIV_END_NIL});
    Load(*t, 0x2000, {conditional, always, dispatch, kEndWord});
    struct Case {
        uint32_t address;
        bool first, second;
    };
    for (const Case& c : {Case{0x2000, true, false}, Case{0x2004, false, false}, Case{0x2008, true, true},
                          Case{0x200C, false, false}, Case{0x8000, false, false}}) {
        // Both start as the opposite of the expected value, so an answer left unwritten fails.
        // This matters for 0x8000, where no code was loaded and both have to be set to false.
        bool first = !c.first;
        bool second = !c.second;
        t->vtt_ClassifyOpcode(c.address, first, second);
        EXPECT_EQ(first, c.first) << std::hex << c.address;
        EXPECT_EQ(second, c.second) << std::hex << c.address;
    }
}

// The command names a function, an entry that was really taken and a second entry to be counted
// with it. The mark is given only if the first has already run, so the command has to be repeated
// after the thread.
TEST_F(Queries, InferEntryCoverageMarksTheSecondEntryOfTheSameThread) {
    // The address of entry 6 in this function, at two bytes an entry. Its flag is the one the
    // command sets.
    const uint32_t then = 0x800 + kFunction * 64 + 2 * 6;
    uint16_t flags = 0;
    EXPECT_EQ(Run({{CMD_INFER_ENTRY_COVERAGE, {kFunction, 5, 6}}}), "");
    ASSERT_EQ(t->GetMemMap().GetWordFlags(then, flags), 0);
    EXPECT_EQ(flags & mem_attr::ENTRY_INFERRED, 0) << "entry 5 has not been taken yet";
    // HSR 3 takes entry 5 (2 + 3), the first of the two entries named in the command.
    Hsr(kChannel, 3); // entry 5
    StepThread(*t);
    EXPECT_EQ(Run({{CMD_INFER_ENTRY_COVERAGE, {kFunction, 5, 6}}}), "");
    ASSERT_EQ(t->GetMemMap().GetWordFlags(then, flags), 0);
    EXPECT_NE(flags & mem_attr::ENTRY_INFERRED, 0) << std::hex << flags;
    // Entry 4 leads to another thread: a verification failure.
    const int32_t failures = TheScreen().m_scriptFailures;
    const std::string text = Run({{CMD_INFER_ENTRY_COVERAGE, {kFunction, 4, 7}}});
    EXPECT_TRUE(Has(text, "Inferred event vector entries must point to the same thread")) << text;
    // The refusal counts as one script failure besides its message.
    EXPECT_EQ(TheScreen().m_scriptFailures, failures + 1);
}

TEST_F(Queries, InterruptFlagsAndClears) {
    ETpuSimChannels& s = t->SimChannels();
    s.cisr = (1u << 3) | (1u << 4);
    s.cier = (1u << 3) | (1u << 5);
    s.cdtrsr = 1u << 3;
    s.cdtrer = 1u << 3;
    struct Case {
        int32_t source;
        bool pending, enabled;
    };
    // Source numbers run through the channel interrupts first, then the data transfer requests
    // from 32, then the global exception at 64. Source 35 is therefore bit 3 of cdtrsr and cdtrer,
    // and 36 is bit 4, clear in both.
    const Case cases[] = {{3, true, true},  {4, true, false},   {5, false, true},
                          {35, true, true}, {36, false, false}, {64, false, true}};
    for (const Case& c : cases) {
        // Set to the opposite of what is expected, so a flag that isn't written shows up as a
        // failure.
        bool pending = !c.pending;
        bool enabled = !c.enabled;
        EXPECT_EQ(t->vtt_GetInterruptFlags(c.source, pending, enabled), 0) << c.source;
        EXPECT_EQ(pending, c.pending) << c.source;
        EXPECT_EQ(enabled, c.enabled) << c.source;
    }
    t->GlobalException() = 1;
    bool pending = false;
    bool enabled = false;
    EXPECT_EQ(t->vtt_GetInterruptFlags(64, pending, enabled), 0);
    EXPECT_TRUE(pending);
    EXPECT_TRUE(enabled) << "the global exception is always enabled";
    // Both calls refuse a number outside 0 to 64. The check after the loop makes sure that no bit
    // was cleared by a number taken modulo 32.
    for (int32_t bad : {-1, 65, 1000}) {
        EXPECT_EQ(t->vtt_GetInterruptFlags(bad, pending, enabled), 1) << bad;
        EXPECT_EQ(t->vtt_ClearInterrupt(bad), 1) << bad;
    }
    EXPECT_EQ(t->SimChannels().cisr, (1u << 3) | (1u << 4)) << "a bad number changes nothing";
    EXPECT_EQ(t->vtt_ClearInterrupt(3), 0);
    EXPECT_EQ(t->vtt_ClearInterrupt(35), 0);
    EXPECT_EQ(t->vtt_ClearInterrupt(64), 0);
    // Clearing source 3 leaves channel 4 pending, since just the one bit is taken out.
    EXPECT_EQ(t->SimChannels().cisr, 1u << 4);
    EXPECT_EQ(t->SimChannels().cdtrsr, 0u);
    EXPECT_EQ(t->GlobalException(), 0);
}

// The four commands differ only in the register they act on, so the table holds a pointer to the
// member. No step is made between the command and the check.
TEST_F(Queries, InterruptClearCommandsTakeEffectAtOnce) {
    struct Case {
        int32_t command;
        uint32_t ETpuSimChannels::*reg;
    };
    const Case cases[] = {{CMD_CLEAR_CHAN_INTR, &ETpuSimChannels::cisr},
                          {CMD_CLEAR_CHAN_OVERFLOW_INTR, &ETpuSimChannels::ciosr},
                          {CMD_CLEAR_DATA_INTR, &ETpuSimChannels::cdtrsr},
                          {CMD_CLEAR_DATA_OVERFLOW_INTR, &ETpuSimChannels::cdtrosr}};
    for (const Case& c : cases) {
        ETpuSimChannels& s = t->SimChannels();
        // Channel 8 is pending too, to show that the command for channel 3 leaves other channels
        // alone.
        s.*c.reg = (1u << 3) | (1u << 8);
        EXPECT_EQ(Run({{c.command, {3}}}), "");
        EXPECT_EQ(s.*c.reg, 1u << 8) << c.command << ": cleared before any step";
    }
    t->GlobalException() = 1;
    t->IllegalInstruction() = 1;
    // Clearing the global exception also takes back the illegal-instruction flag that was set
    // beside it.
    Run({{CMD_CLEAR_GLOBAL_EXCEPTION, {}}});
    EXPECT_EQ(t->GlobalException(), 0);
    EXPECT_EQ(t->IllegalInstruction(), 0);
}

// Both values are out of range in one command: 0 is raised to 1 and 200000 lowered to 100000. Each
// gets its own warning, so a bad first value doesn't hide the second. The texts are compared
// literally, spelling included.
TEST_F(Queries, SetAngleIndicesClampsAndWarnsForEachValue) {
    const std::string text = Run({{CMD_SET_ANGLE_INDICES, {0, 200000}}});
    EXPECT_EQ(t->GetDegreesPerCycle(), 1u);
    EXPECT_EQ(t->GetTeethPerCycle(), 100000u);
    EXPECT_TRUE(Has(text,
                    "An invalid set_angle_indeces(<DegreesPerCycle>, <TeethPerCycle>);\nscript command has "
                    "been encountered with an <DegreesPerCycle>.\nThe valid range for DegreesPerCycle is "
                    "1...100000"))
        << text;
    EXPECT_TRUE(Has(text,
                    "An invalid set_angle_indeces(<DegreesPerCycle>, <TeethPerCycle>);\nscript command has "
                    "been encountered with an <TeethPerCycle>.\nThe valid range for TeethPerCycle is "
                    "1...100000"))
        << text;
    // Values inside the range are stored unchanged and print nothing.
    EXPECT_EQ(Run({{CMD_SET_ANGLE_INDICES, {360, 36}}}), "");
    EXPECT_EQ(t->GetDegreesPerCycle(), 360u);
    EXPECT_EQ(t->GetTeethPerCycle(), 36u);
}

// Input pins are read from word 3 and output pins from word 2, one bit for a channel. Verifying a
// pin leaves the failure count alone when the level matches and raises it by one when it doesn't.
TEST_F(Queries, PinCommands) {
    Run({{CMD_WRITE_CHAN_INPUT_PIN, {7, 1}}, {CMD_WRITE_CHAN_OUTPUT_PIN, {5, 1}}});
    EXPECT_EQ(PinWord(3) & (1u << 7), 1u << 7);
    EXPECT_EQ(PinWord(2) & (1u << 5), 1u << 5);
    const int32_t failures = TheScreen().m_scriptFailures;
    EXPECT_EQ(Run({{CMD_VERIFY_CHAN_OUTPUT_PIN, {5, 1}}}), "");
    EXPECT_EQ(TheScreen().m_scriptFailures, failures);
    const std::string failed = Run({{CMD_VERIFY_CHAN_OUTPUT_PIN, {5, 0}}});
    EXPECT_EQ(TheScreen().m_scriptFailures, failures + 1);
    EXPECT_TRUE(Has(failed, "verify_chan_output_pin")) << failed;
    Run({{CMD_WRITE_CHAN_INPUT_PIN, {7, 0}}});
    EXPECT_EQ(PinWord(3) & (1u << 7), 0u);
}

// The engine counts an edge by comparing the pin with the level it remembers. A write at time 0
// has to replace the remembered level too, or the first step would count an edge that didn't
// happen.
TEST_F(Queries, TcrclkWrittenAtTimeZeroIsNoEdge) {
    Setting_Guard quiet(ETPU_ALERT_ON_BAD_TCR2CTL, 0);
    // TCR2 counts rising TCRCLK edges; TCRCLK has been low.
    t->TbcrPort().Write32(TbcrOf(1, 0, 3, 0));
    t->McrPort().Write32(1);
    Mem_Access_Data low;
    low.Set(4, Top_ETpu_Target::NODES_SPACE, MEM_WRITE_32);
    // Bit 0 of this word is the clock pin, and it's clear here, so the command below really
    // changes the level.
    low.data32 = 0x26;
    t->GetMemMap().vmm_MemAccess(low);
    t->TimeBases().tcrclkLevel = 0;
    // Guards the precondition: the command treats the write specially just at time 0, so no step
    // may come before it.
    ASSERT_EQ(t->GetTime(), Time96{});
    Run({{CMD_WRITE_TCRCLK_PIN, {1}}});
    EXPECT_EQ(PinWord(1) & 1u, 1u);
    t->Regs().tcr2 = 0;
    Step();
    Step();
    EXPECT_EQ(t->Regs().tcr2, 0u) << "the level written at time 0 is where the clock starts";
    // Later the same write is an edge.
    Run({{CMD_WRITE_TCRCLK_PIN, {0}}});
    Step();
    Run({{CMD_WRITE_TCRCLK_PIN, {1}}});
    Step();
    EXPECT_EQ(t->Regs().tcr2, 1u);
}

TEST_F(Queries, GateCommandsPlaceGatesInTheEnginesList) {
    // The last argument is the node the gate drives and the ones before it are its inputs, so node
    // 40 is driven from nodes 1 and 2, and node 41 from node 3.
    EXPECT_EQ(Run({{CMD_PLACE_AND_GATE, {1, 2, 40}}, {CMD_PLACE_INVERTER, {3, 41}}}), "");
    Gate_List& gates = t->Gates();
    EXPECT_EQ(gates.GetGateInput1(40), 1);
    EXPECT_EQ(gates.GetGateInput2(40), 2);
    EXPECT_EQ(gates.GetGateInput1(41), 3);
    // The part has engine B: unbound, the engine's own slot addresses the other nodes.
    EXPECT_EQ(gates.GetModeWord(), t->GetTargetIndex());
    // Node 40 is already driven by the AND gate, so a second gate on it is refused with a message.
    const std::string twice = Run({{CMD_PLACE_OR_GATE, {4, 5, 40}}});
    EXPECT_TRUE(Has(twice, "Cannot drive a node with two different logic gates")) << twice;
    EXPECT_EQ(Run({{CMD_REMOVE_GATE, {40}}}), "");
    // Node 99 has had no gate, so it shows the answer for an undriven node and the test needn't
    // name that value.
    EXPECT_EQ(gates.GetGateInput1(40), gates.GetGateInput1(99)) << "removed";
}

class PairQueries : public Queries {
protected:
    void SetUp() override {
        // The script name is set before the base SetUp, which does the build.
        build = "ETpuPair.VrexBuild";
        Queries::SetUp();
    }
};

TEST_F(PairQueries, GatesOfABoundEngineNameThePartnersSlot) {
    ETpu_Sim_Target& b = Engine("B");
    EXPECT_EQ(Run({{CMD_PLACE_BUFFER, {1, 200}}}), "");
    // On a bound pair the gate list carries the slot of engine B, where an unbound engine carries
    // its own.
    EXPECT_EQ(t->Gates().GetModeWord(), b.GetTargetIndex());
    EXPECT_EQ(t->Gates().GetGateInput1(200), 1);
}

class SingleQueries : public Queries {
protected:
    void SetUp() override {
        build = "ETpu2.VrexBuild";
        Queries::SetUp();
    }
};

TEST_F(SingleQueries, GatesOnAPartWithoutEngineBTakeTheDefaultMode) {
    EXPECT_EQ(Run({{CMD_PLACE_AND_GATE, {1, 2, 40}}}), "");
    // Without an engine B there is no other engine whose nodes could be addressed, so the list
    // keeps its default mode word.
    EXPECT_EQ(t->Gates().GetModeWord(), Gate_List::DEFAULT_MODE);
}

// ---- Conditional breakpoints on a real run ----------------------------------------------------------

class Conditions : public Queries {
protected:
    // A run of at most 20 microseconds with the one condition armed; the stop reason.
    int32_t RunWith(const ConditionData& c) {
        // Old breakpoints are deleted first, so a stop can come only from the condition added
        // here. The condition is copied because its target is filled in from the engine under
        // test.
        ComplexBkpnts& complex = manager.GetComplexBkpnts();
        complex.DeleteAll();
        int32_t position = -1;
        EXPECT_EQ(complex.AddBkpnt(position), 0);
        ConditionData condition = c;
        condition.target = static_cast<uint32_t>(t->GetTargetIndex());
        const char* message = "";
        EXPECT_EQ(complex.AddConditional(position, condition, message), 0) << message;
        TimeDigits delta;
        delta.group[5] = 20;
        manager.GetTime().SetGotoDeltaDigits(delta);
        manager.GetTime().SelectGotoDelta();
        // The time limit is set up before the run starts; it ends the run with STOP_TIME_REACHED
        // if the condition doesn't hold.
        EXPECT_EQ(manager.StartRun(RUN_TO_TIME, t->GetTargetIndex(), 0, 0), 0);
        bool pending = false;
        int32_t stopped = 0;
        // Run works in portions, so it's called until a stop reason appears. After 100 calls the
        // loop gives up and STOP_RUNNING is returned, which matches none of the expected reasons.
        for (int32_t runs = 0; runs < 100 && manager.GetStopReason() == STOP_RUNNING; ++runs) {
            manager.Run(pending, stopped);
        }
        return manager.GetStopReason();
    }
};

// The meaning of index depends on the type: the entry number for a thread, the flag number for a
// channel flag and the bit number for a parameter bit. The target isn't set here; RunWith fills it
// in.
ConditionData Condition(int32_t type, uint32_t mask, uint32_t address, int32_t value, int32_t index = 0,
                        int32_t compare = CMP_EQUAL) {
    ConditionData c;
    c.type = type;
    c.channelMask = mask;
    c.address = address;
    c.value = value;
    c.index = index;
    c.compare = compare;
    return c;
}

// Runs every condition twice, first without the state it waits for and then with it. The first run
// has to reach its time limit, which shows that the stop in the second is caused by that state.
TEST_F(Conditions, EachTypeStopsARealRun) {
    const uint32_t ch = 1u << kChannel;
    struct Case {
        const char* name;
        ConditionData condition;
        std::function<void()> before;                // the state that makes the condition hold during the run
        std::function<void(ETpu_Sim_Target&)> check; // what holds where the run stopped
    };
    // Shared by the conditions that need a thread. Prepare has to run again because the reset
    // before it took the channel setup away.
    auto hsr = [this] {
        Prepare();
        Hsr(kChannel, 3);
    };
    const Case cases[] = {
        {"program counter", Condition(CBT_PC, ch, kThread + 8, 0), hsr,
         [](ETpu_Sim_Target& e) { EXPECT_EQ(e.vtt_GetPC(), static_cast<int32_t>(kThread + 8)); }},
        {"active channel", Condition(CBT_ACTIVE_CHAN, ch, 0, 0), hsr,
         [](ETpu_Sim_Target& e) {
             EXPECT_FALSE(e.vtt_IsIdle());
             EXPECT_EQ(e.Regs().chan, static_cast<uint32_t>(kChannel));
         }},
        {"host service request", Condition(CBT_HSR, ch, 0, 3), hsr,
         [](ETpu_Sim_Target& e) { EXPECT_EQ(e.SimChannels().hsr[kChannel], 3); }},
        {"thread", Condition(CBT_ENTRY, ch, 0, 0, 5), hsr,
         [](ETpu_Sim_Target& e) { EXPECT_EQ(e.Engine().entryOffset, 10); }},
        {"channel flag", Condition(CBT_CHAN_FLAG, ch, 0, 1, 1),
         [this] { t->Channels().flag1 = 1u << kChannel; }, nullptr},
        {"parameter word", Condition(CBT_PRAM24, 0, 0x300, -8388608, 0, CMP_EQUAL),
         [this] { SetPram32(*t, 0x300, 0x12800000); }, nullptr},
        {"parameter bit", Condition(CBT_PRAM1, 0, 0x300, 1, 28), [this] { SetPram32(*t, 0x300, 1u << 28); },
         nullptr},
        {"input pin", Condition(CBT_INPUT_PIN, 1u << 7, 0, 1),
         [this] {
             Run({{CMD_WRITE_CHAN_INPUT_PIN, {7, 1}}});
         },
         nullptr},
        {"output pin", Condition(CBT_OUTPUT_PIN, 1u << 5, 0, 1),
         [this] {
             Run({{CMD_WRITE_CHAN_OUTPUT_PIN, {5, 1}}});
         },
         nullptr},
        {"clock pin", Condition(CBT_TCRCLK_PIN, 0, 0, 0),
         [this] {
             Run({{CMD_WRITE_TCRCLK_PIN, {0}}});
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without its state the condition never holds, and the run goes to its end.
        manager.ResetAll();
        Prepare();
        // Cleared before both runs so that no case depends on the one before. The word 0x12800000
        // of the parameter word case has bit 28 set and would satisfy the parameter bit case if it
        // were left in place.
        SetPram32(*t, 0x300, 0);
        EXPECT_EQ(RunWith(c.condition), STOP_TIME_REACHED);
        manager.ResetAll();
        SetPram32(*t, 0x300, 0);
        c.before();
        EXPECT_EQ(RunWith(c.condition), STOP_COMPLEX_BKPNT);
        // Conditions on pins, flags and parameters have no position to check, so their entry is
        // null and the stop reason is enough.
        if (c.check) {
            c.check(*t);
        }
    }
}

TEST_F(Conditions, ParameterWordsCompareSignedTwentyFourBitValues) {
    // The low 24 bits are compared as a signed number and the top byte is ignored: 0xFF000005
    // equals 5, 0x00FFFFFF is -1 and so greater than -2.
    struct Case {
        uint32_t word;
        int32_t compare, value;
        bool hit;
    };
    const Case cases[] = {
        {0x00800000, CMP_GREATER, 1, false}, // -8388608 after sign extension
        {0x00800000, CMP_LESS, 1, true},        {0xFF000005, CMP_EQUAL, 5, true},
        {0x00000005, CMP_NOT_EQUAL, 5, false},  {0x00000006, CMP_GREATER_EQUAL, 6, true},
        {0x00FFFFFF, CMP_LESS_EQUAL, -1, true}, {0x00FFFFFF, CMP_GREATER, -2, true},
        {0x00000001, CMP_LESS_EQUAL, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        SetPram32(*t, 0x300, c.word);
        int32_t hit = -1;
        // Asked at 0x301, the first of the word's three low bytes, while the runs below name the
        // word's own address 0x300. Both have to read the same value.
        EXPECT_EQ(t->vtt_ReadComplexBkpntData(Condition(CBT_PRAM24, 0, 0x301, c.value, 0, c.compare), hit),
                  0);
        EXPECT_EQ(hit, c.hit ? 1 : 0) << c.compare;
    }
    manager.ResetAll();
    SetPram32(*t, 0x300, 0x00800000);
    // Repeats the sign case through a whole run: read as unsigned, 0x800000 would be greater than
    // 1 and stop it, so reaching the time limit shows the sign extension.
    EXPECT_EQ(RunWith(Condition(CBT_PRAM24, 0, 0x300, 1, 0, CMP_GREATER)), STOP_TIME_REACHED);
    manager.ResetAll();
    SetPram32(*t, 0x300, 0x00800000);
    EXPECT_EQ(RunWith(Condition(CBT_PRAM24, 0, 0x300, 1, 0, CMP_LESS)), STOP_COMPLEX_BKPNT);
}

TEST_F(Conditions, UnsupportedConditionsAnswerOne) {
    int32_t hit = 0;
    // Comparison 7 isn't one of the known ones. It's answered with 1 and a message, so an invalid
    // condition can be told from one that simply doesn't hold.
    std::string text = CaptureScreen(
        [&] { EXPECT_EQ(t->vtt_ReadComplexBkpntData(Condition(CBT_PRAM24, 0, 0x300, 1, 0, 7), hit), 1); });
    EXPECT_TRUE(Has(text, "Invalid or unsupported test case")) << text;
    // Address 0x4000 lies outside parameter RAM, so the read itself fails and is reported as an
    // access fault.
    text = CaptureScreen(
        [&] { EXPECT_EQ(t->vtt_ReadComplexBkpntData(Condition(CBT_PRAM1, 0, 0x4000, 1, 0), hit), 1); });
    EXPECT_TRUE(Has(text,
                    "A memory access fault occured during complex breakpoint reading of PRAM.\nThere is "
                    "probably a problem with the selected address"))
        << text;
    // The type numbers 11 and 0 are refused through the return value; no message is checked for
    // them.
    EXPECT_EQ(t->vtt_ReadComplexBkpntData(Condition(11, 1, 0, 0), hit), 1);
    EXPECT_EQ(t->vtt_ReadComplexBkpntData(Condition(0, 1, 0, 0), hit), 1);
}

} // namespace
