// The TPU scheduler: grants by priority and time slot, the entry decode, entry words and banks, the
// entry error, the end of a thread, its cost in steps, its trace records and the thread statistics.

#include "common/Flat_Static_File.h"
#include "engine/cpu32_tpu/tests/Tpu_Test_Fixture.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tpu_code;

// The line begins with the text.
void ExpectStarts(const char* line, const std::string& text) {
    // A line shorter than the text fails the comparison instead of throwing, because substr from
    // position 0 returns whatever characters there are.
    EXPECT_EQ(std::string(line).substr(0, text.size()), text);
}

// The tests share function 0 as their default: a request that names no function runs it. Its code
// and entry words outlive vtt_Reset, so cases that reset between runs need not load them again.
// Tests that need other code put it at 0x40 and point an entry or another function there.
class TpuScheduler : public testing::Test, public Tpu_Fixture {
public:
    TpuScheduler() {
        // Every entry of function 0 runs the one microinstruction at 0 that ends the thread.
        PutCode(0, END);
        PutFunction(0, Entry(0));
    }
    // The channels granted in order over a number of steps.
    std::vector<int32_t> Grants(int32_t steps) {
        // A grant shows as the state changing to 1. That state lasts for the four entry steps, so
        // the state before the step is compared too and each thread counts once. The steps really
        // run the simulator: a later call goes on from where this one stopped.
        std::vector<int32_t> order;
        int32_t stop = 0;
        for (int32_t i = 0; i < steps; ++i) {
            const int32_t before = tpu().Scheduler().state;
            tpu().Step(stop);
            if (before != 1 && tpu().Scheduler().state == 1) {
                order.push_back(tpu().Scheduler().serviced);
            }
        }
        return order;
    }
    // Returns copies in trace order, so records gathered before further steps keep their contents.
    std::vector<TraceRecord> Records(int32_t kind) {
        std::vector<TraceRecord> out;
        Top_Trace& trace = tpu().GetTrace();
        for (int32_t i = 0; i < trace.GetTop(); ++i) {
            if (trace.GetSlot(static_cast<uint32_t>(i)).kind == static_cast<uint32_t>(kind)) {
                out.push_back(trace.GetSlot(static_cast<uint32_t>(i)));
            }
        }
        return out;
    }
};

// Comparing the whole order also proves that no channel is granted twice: a served host request is
// cleared when its thread ends. A thread here takes six steps plus any wait, so 120 steps leave
// ample room for three.
TEST_F(TpuScheduler, GrantsByPriorityAndTimeSlot) {
    struct Case {
        const char* name;
        int32_t slot;
        std::vector<std::pair<int32_t, uint32_t>> requests; // channel, priority
        std::vector<int32_t> order;
    };
    // The requests are listed out of channel order on purpose, so that the order of asking cannot
    // explain the result. In the second case row 0 grants channel 3, row 1 then takes channel 7
    // ahead of the waiting channel 5, and channel 5 comes last.
    const Case cases[] = {
        {"two high: the lower channel first", 0, {{5, 3}, {3, 3}}, {3, 5}},
        // A waiting middle channel goes before the second high one: row 1 searches middle first.
        {"high, middle, high", 0, {{5, 3}, {3, 3}, {7, 2}}, {3, 7, 5}},
        {"row 0: high before low", 0, {{1, 1}, {3, 3}}, {3, 1}},
        // Row 3 searches low first.
        {"row 3: low before high", 3, {{1, 1}, {3, 3}}, {1, 3}},
        // A channel of priority 0 is never granted.
        {"priority 0", 0, {{2, 0}, {4, 1}}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tpu().vtt_Reset();
        tpu().Scheduler().slot = c.slot;
        for (const auto& [channel, priority] : c.requests) {
            Request(channel, 2, priority);
        }
        EXPECT_EQ(Grants(120), c.order);
    }
    // The priority-0 request keeps Srl set; every selection clears the remembered level's latches.
    EXPECT_EQ(tpu().Scheduler().srl, 1u << 2);
    // What is checked here is left from the last case, in which channel 4 was served and channel 2
    // was passed over.
    EXPECT_EQ(tpu().Scheduler().sgl, 0u);
}

// Follows one thread from request to end, then measures the gap before the next grant, with and
// without another channel waiting. The calls share one running simulation, so adding or removing a
// step shifts every later expectation.
TEST_F(TpuScheduler, AThreadsCostAndTheGrantLatchWait) {
    PutProgram(0x40, {F5({}), F5({}), END});
    PutFunction(1, Entry(0x40));
    Request(3, 2, 3, 1);
    // One select step, four entry steps, one step a microinstruction.
    int32_t executed = 0;
    int32_t stop = 0;
    int32_t steps = 0;
    // State 3 marks a thread that has ended but whose transition has not yet run. The limit of 50
    // keeps a thread that never ends from hanging the test.
    while (tpu().Scheduler().state != 3 && steps < 50) {
        // Step returns 0 when it executed a microinstruction, so the select and entry steps are
        // left out of this count.
        executed += tpu().Step(stop) == 0 ? 1 : 0;
        ++steps;
    }
    EXPECT_EQ(steps, 1 + 4 + 3);
    EXPECT_EQ(executed, 3);
    // The scheduler's own figure counts microinstructions only: 3, not the 8 steps the whole
    // thread took.
    EXPECT_EQ(tpu().Scheduler().lastThreadSteps, 3);
    // The level's only grant is cleared at the transition, which then waits two microcycles before the
    // next selection.
    Request(3, 2, 3, 1);
    EXPECT_EQ(Grants(2), std::vector<int32_t>{}) << "transition and wait";
    EXPECT_EQ(Grants(1), std::vector<int32_t>{3});
    // With another channel of the level still waiting, selection follows in the transition's step.
    tpu().vtt_Reset();
    Request(3, 2);
    Request(4, 2);
    // One select step, four entry steps and the single END make 6. RunThread stops before the
    // transition, so the one step that follows is the transition itself.
    EXPECT_EQ(RunThread(), 6);
    EXPECT_EQ(Grants(1), std::vector<int32_t>{4});
}

// Guards against the scheduler going on with the registers' stored values after their memory block
// has been given other read behaviour.
TEST_F(TpuScheduler, TheStepReadsTheHostRegistersAsTheMapNowGivesThem) {
    // Steps read the host registers' storage while no request is made.
    PutFunction(5, Entry(0));
    // Running idle first matters: the change of the map below then meets a scheduler that is
    // already stepping on the stored values.
    EXPECT_EQ(Grants(40), std::vector<int32_t>{});
    // Then their block reads as its fill: every channel asks for service 1 at priority 1, function 5.
    Mem_Map_Sim& map = tpu().GetTpuMem();
    // In 0x55555555 every two-bit field is 1 and every nibble is 5, which gives all channels the
    // same request, priority and function at once. The fill takes effect only when the block's
    // reads are switched off by the next call.
    ASSERT_EQ(map.SetBlockAttr("Data", 1u << 5, 0, BLOCK_ATTR_FILL, 0x55555555u), 0);
    const uint32_t reads = 1u << MEM_READ_8 | 1u << MEM_READ_16 | 1u << MEM_READ_32;
    ASSERT_EQ(map.SetBlockAttr("Data", 1u << 5, reads, BLOCK_ATTR_OFF), 0);
    ASSERT_EQ(tpu().HsrrPort().Read32(), 0x55555555u);
    const std::vector<int32_t> grants = Grants(60);
    // This must stop the test, since front() on an empty vector is undefined. Channel 0 comes
    // first because equal priorities go to the lowest channel.
    ASSERT_FALSE(grants.empty());
    EXPECT_EQ(grants.front(), 0);
}

// Checks which of a function's sixteen entries a channel's state selects.
TEST_F(TpuScheduler, TheEntryNumberFromTheChannelsRequests) {
    struct Case {
        uint32_t hsr;
        bool lsl, tdl, sriSet, pin, flag0;
        int32_t entry;
    };
    // A host request outranks the latches: 2 and 3 are the entry itself, while 1 gives entry 0 or
    // 1 by the pin. Without one, the rows fit 8 for lsl, 4 for tdl, 2 for the pin and 1 for flag0.
    // So lsl, tdl and pin give 8 + 4 + 2 = 14. In the last row sri cancels tdl, leaving 8 + 1 = 9.
    const Case cases[] = {
        {1, false, false, false, false, false, 0}, {1, false, false, false, true, false, 1},
        {2, true, true, false, true, true, 2},     {3, false, false, false, false, false, 3},
        {0, false, true, false, true, true, 7},    {0, true, false, false, false, false, 8},
        {0, true, true, false, true, false, 14},   {0, true, true, true, false, true, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hsr) + (c.lsl ? " lsl" : "") + (c.tdl ? " tdl" : "") +
                     (c.sriSet ? " sri" : "") + (c.pin ? " pin" : "") + (c.flag0 ? " flag0" : ""));
        tpu().vtt_Reset();
        SetPin(2, c.pin);
        Tpu_Channels& ch = tpu().Channels();
        // 0xFFFB has only bit 2 clear. All masks in this loop, such as the 4 for flag0, lsl and
        // tdl, address channel 2.
        ch.sri = c.sriSet ? 0xFFFF : 0xFFFB;
        ch.flag0 = c.flag0 ? 4 : 0;
        if (c.lsl) {
            tpu().SetLsl(4);
        }
        if (c.tdl) {
            tpu().SetTdl(4);
        }
        Request(2, c.hsr);
        EXPECT_EQ(Grants(1), std::vector<int32_t>{2});
        // The mark is twice the entry number because an entry word takes two bytes: entry 14 gives
        // 28. One step is enough, as the entry is settled in the selection step.
        EXPECT_EQ(tpu().Scheduler().entryMark, 2 * c.entry);
    }
}

TEST_F(TpuScheduler, EntryWordsPreloadEnableMatchesAndChooseTheCodeBank) {
    Write16(Tpu_Sim_Target::ParameterAddress(2, 5), 0x5A5A);
    struct Case {
        int32_t type;
        uint16_t word;
        uint16_t p, diob;
        int32_t bank;
        bool matchEnable;
    };
    // The third argument of Entry sends the parameter to diob instead of p, and the fourth enables
    // matches. The second fills bits 10 and 9, which pick the code bank on types 2 and 3. The last
    // is the parameter number, 5 as in the address written above.
    const Case cases[] = {
        {1, Entry(0x40, 0, 0, 0, 5), 0x5A5A, 0, 0, false},
        {1, Entry(0x40, 0, 1, 1, 5), 0, 0x5A5A, 0, true},
        // A TPU1 preloads only when bits 10 and 9 are not both set, and has no code bank.
        {1, Entry(0x40, 3, 0, 0, 5), 0, 0, 0, false},
        {2, Entry(0x40, 3, 0, 0, 5), 0x5A5A, 0, 3, false},
        {3, Entry(0x40, 1, 1, 0, 5), 0, 0x5A5A, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // 8192 bytes hold four banks of 2048, while type 1 has a single bank. The parameter, the
        // code and the entry word are all put in place again after this call and the reset.
        ASSERT_EQ(tpu().vtt_SetMemoryConfig(c.type, c.type == 1 ? 2048 : 8192), 0);
        tpu().vtt_Reset();
        Write16(Tpu_Sim_Target::ParameterAddress(2, 5), 0x5A5A);
        // An END at the same offset of each bank lets the thread finish whichever bank the entry
        // word picks.
        for (uint32_t bank = 0; bank < 4; ++bank) {
            PutCode(2048 * bank + 0x40, END);
        }
        PutEntry(0, 2, c.word);
        Request(2, 2);
        // Cleared after the request, so that a set bit for channel 2 can only come from the entry
        // word.
        tpu().Channels().me = 0;
        ASSERT_EQ(Grants(1), std::vector<int32_t>{2});
        EXPECT_EQ(tpu().Engine().p, c.p);
        EXPECT_EQ(tpu().Engine().diob, c.diob);
        EXPECT_EQ(tpu().GetTpuMem().GetCodeBank(), c.bank);
        // The start includes the bank: 0x40 in bank 3 is 64 + 3 * 2048 = 6208.
        EXPECT_EQ(tpu().Scheduler().threadStart, 0x40 + 2048 * c.bank);
        EXPECT_EQ((tpu().Channels().me >> 2) & 1u, c.matchEnable ? 1u : 0u);
        EXPECT_EQ(tpu().Engine().chan, 2u);
        EXPECT_EQ(tpu().Engine().dec, 15u);
        // The selection step has already run in Grants, which leaves four entry steps and the END.
        // The values checked above were therefore in place before the entry steps began.
        EXPECT_EQ(RunThread(), 5);
    }
}

// Requests function 5, which has no entry words unless a case adds one, and checks that the
// message names the likely cause for that TPU type.
TEST_F(TpuScheduler, TheEntryErrorExplainsItself) {
    struct Case {
        int32_t type;
        int32_t flaggedBank; // -1: no bank holds an entry word there
        const char* detail;
    };
    const Case cases[] = {
        {1, -1, "The most likely cause is that the CFSR not set up correctly. "},
        {2, 1,
         "A valid entry table was found at the correct address but at bank 1 instead of bank 0. The entry "
         "bank is "
         "probably not properly set. See the help file."},
        {2, -1,
         "No valid entry was found at this address in any bank. The CFSR is probably not properly set. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        ASSERT_EQ(tpu().vtt_SetMemoryConfig(c.type, c.type == 1 ? 2048 : 8192), 0);
        tpu().vtt_Reset();
        // Without this, words marked as entries by an earlier case would still count as valid, and
        // the case with no entry in any bank would report one.
        tpu().GetMemMap().ClearFlags();
        PutCode(0, END);
        if (c.flaggedBank >= 0) {
            // Host request 2 selects entry 2, so this is the very word the scheduler looks for,
            // only in another bank.
            PutEntry(5, 2, Entry(0), static_cast<uint32_t>(c.flaggedBank));
        }
        Request(1, 2, 3, 5);
        const std::string shown = Shown([&] { Grants(1); });
        EXPECT_TRUE(Has(shown, "A memory location was treated as the entry table. ")) << shown;
        EXPECT_TRUE(Has(shown, c.detail)) << shown;
    }
}

// The second microinstruction clears the link latch and ends the thread, so the same code serves
// both halves of the test.
TEST_F(TpuScheduler, HostRequestsClearAtTheEndOfTheirThreadOnly) {
    PutProgram(0x40, {F5({}), F5({.lslNeg = 0, .seq = 2})});
    PutFunction(1, Entry(0x40));
    Request(3, 3, 3, 1);
    // Six steps are select, entry and the first microinstruction, which leaves the thread halfway
    // through.
    Steps(6);
    ASSERT_EQ(tpu().Scheduler().state, 2);
    EXPECT_EQ(tpu().HsrrPort().ReadPair(3), 3u) << "not at the start";
    RunThread();
    EXPECT_EQ(tpu().HsrrPort().ReadPair(3), 0u);
    // A link thread leaves a host request made while it runs.
    tpu().vtt_Reset();
    // Function and priority are set by hand because this channel must start without a host
    // request. Bit 8 is where channel 4's two-bit field begins.
    tpu().CfsrPort().SetNibble(4, 1);
    tpu().CprPort().WriteField2(8, 3);
    tpu().SetLsl(1u << 4);
    Steps(6);
    ASSERT_EQ(tpu().Scheduler().state, 2);
    tpu().HsrrPort().WriteField2(8, 1);
    RunThread();
    // The request survives because the link, not the host, started this thread. It stays pending
    // for a thread of its own.
    EXPECT_EQ(tpu().HsrrPort().ReadPair(4), 1u);
    EXPECT_EQ(tpu().Channels().lsl, 0u);
}

TEST_F(TpuScheduler, EntryBankWritesWarnAfterTheFirst) {
    // The settings are shared beyond this test, so the old value is put back at the end. The
    // checks are all EXPECT, which lets the test reach that line even after a failure.
    const int32_t option = TheSettings().is(TPU_ALERT_ON_MULTIPLE_ENTRY_BANK_WRITES);
    TheSettings().SetIs(TPU_ALERT_ON_MULTIPLE_ENTRY_BANK_WRITES, 1);
    EXPECT_EQ(Shown([&] { tpu().WriteEntryBank(1); }), "");
    EXPECT_EQ(tpu().ReadEntryBank(), 1);
    // Both rounds write the same bank, so the warning depends on the number of writes and not on a
    // changed value.
    for (int32_t n = 0; n < 2; ++n) {
        EXPECT_TRUE(Has(Shown([&] { tpu().WriteEntryBank(2); }), "modified more than once between resets"));
    }
    EXPECT_TRUE(Has(Shown([&] { tpu().WriteEntryBank(6); }), "unsupported and probably illegal entry bank"));
    EXPECT_EQ(tpu().ReadEntryBank(), 2);
    // A reset starts the count afresh, and the next write is again a silent first one.
    tpu().vtt_Reset();
    EXPECT_EQ(Shown([&] { tpu().WriteEntryBank(1); }), "");
    TheSettings().SetIs(TPU_ALERT_ON_MULTIPLE_ENTRY_BANK_WRITES, option);
}

TEST_F(TpuScheduler, TraceRecordsOfAThread) {
    Top_Trace& trace = tpu().GetTrace();
    // Each kind is recorded only when its option is on, so this has to come before the request,
    // whose own event is checked below.
    for (int32_t kind : {TRACE_STEP, TRACE_TIME_SLOT, TRACE_STATE_END, TRACE_EVENT_SET, TRACE_EVENT_CLR,
                         TRACE_PIN, TRACE_CAPTURE, TRACE_MEM_READ, TRACE_MEM_WRITE, TRACE_EVENT_ARM}) {
        trace.SetKindOption(kind, true);
    }
    // The thread writes a parameter, drives its output pin high and arms a match.
    Write16(Tpu_Sim_Target::ParameterAddress(6, 0), 0x0042);
    PutProgram(0x40,
               {F1({.aSrc = 7, .aDst = 7}, 1, 0, 1), F3({.cond = 15, .tbs = 4, .polarity = 1, .psc = 1}),
                F2({.aSrc = 7, .aDst = 2, .seq = 2}, {.writeMer = 0})});
    PutFunction(1, Entry(0x40, 0, 0, 0, 0));
    Request(6, 2, 3, 1);
    RunThread();
    // The match-register write is recorded late, so the trace is read only after these extra
    // steps.
    Steps(2);
    const auto slots = Records(TRACE_TIME_SLOT);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].wordA, 0x40u);
    EXPECT_EQ(slots[0].wordB, 6u);
    const auto steps = Records(TRACE_STEP);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].wordA, 0x40u);
    // Microinstructions take four bytes, so the third one sits at 0x40 + 2 * 4 = 0x48, which is
    // also where the thread ends.
    EXPECT_EQ(steps[2].wordA, 0x48u);
    EXPECT_EQ(steps[1].wordB, 6u);
    const auto ends = Records(TRACE_STATE_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].wordA, 0x48u);
    // The host request's set and clear, the pin's rise and the match-register write a microcycle later.
    const auto sets = Records(TRACE_EVENT_SET);
    // Other events may be set during the thread, so only the first is checked: channel 6, event 0,
    // the host request.
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets[0].wordB, 6u);
    EXPECT_EQ(sets[0].wordC, 0u);
    const auto clears = Records(TRACE_EVENT_CLR);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].wordC, 0u);
    const auto pins = Records(TRACE_PIN);
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].wordB, 6u);
    // Only the low 16 bits are compared; they hold the new pin level.
    EXPECT_EQ(pins[0].wordC & 0xFFFFu, 1u);
    const auto arms = Records(TRACE_EVENT_ARM);
    ASSERT_EQ(arms.size(), 1u);
    EXPECT_EQ(arms[0].wordB, 6u);
    EXPECT_FALSE(Records(TRACE_MEM_WRITE).empty()) << "the parameter write";
    EXPECT_FALSE(Records(TRACE_MEM_READ).empty()) << "the fetches and the entry word";
}

// ---- Statistics ------------------------------------------------------------------------------------

TEST_F(TpuScheduler, ACountAndATotalCarryIntoTheirMiddleWords) {
    PutProgram(0x40, {F5({}), F5({}), END});
    PutEntry(0, 2, Entry(0x40));
    // This is a live reference: the values written through it are the ones the thread adds to.
    // Index 3 * 16 + 2 is entry 2 of channel 3, with sixteen entries a channel.
    Tpu_Thread_Stats& t = tpu().Stats();
    t.count[3 * 16 + 2] = Time96{0, 0, 0xFFFFFFFFu, 0};
    t.total[3 * 16 + 2] = Time96{0, 0, 0xFFFFFFFEu, 0};
    Request(3, 2);
    RunThread();
    Steps(4);
    // One thread of three microinstructions.
    EXPECT_TRUE(t.count[3 * 16 + 2] == (Time96{0, 1, 0, 0}));
    // 0xFFFFFFFE plus 3 steps is 0x100000001, so the low word ends at 1 and the middle word takes
    // the carry.
    EXPECT_TRUE(t.total[3 * 16 + 2] == (Time96{0, 1, 1, 0}));
}

// Three threads on channel 3 feed every view of the statistics: the raw tables, the summary text,
// the printed rows and the row query.
TEST_F(TpuScheduler, ThreadStatisticsCountsTotalsAndWorstCases) {
    // Entry 2 (HSR 2) runs three microinstructions, entry 3 (HSR 3) one.
    PutProgram(0x40, {F5({}), F5({}), END});
    PutEntry(0, 2, Entry(0x40));
    Request(3, 2);
    RunThread();
    // Takes the scheduler through the transition and its wait, so that the next request meets an
    // idle scheduler.
    Steps(4);
    const Time96 firstStart = tpu().Stats().worstTime[3 * 16 + 2];
    Request(3, 2);
    RunThread();
    Steps(4);
    Request(3, 3);
    RunThread();
    Steps(4);
    const Tpu_Thread_Stats& t = tpu().Stats();
    EXPECT_EQ(t.count[3 * 16 + 2].low, 2u);
    EXPECT_EQ(t.total[3 * 16 + 2].low, 6u);
    EXPECT_EQ(t.worst[3 * 16 + 2], 3);
    EXPECT_EQ(t.worstAddress[3 * 16 + 2], 0x40);
    EXPECT_GT(t.worstTime[3 * 16 + 2], firstStart) << "a tie takes the later thread";
    EXPECT_EQ(t.worst[3 * 16 + 3], 1);
    int32_t steps = 0;
    int32_t address = 0;
    Time96 time;
    // Picks the worst over all entries of the channel: 3 steps from entry 2 against 1 from entry
    // 3.
    tpu().WorstCaseThread(3, steps, address, time);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(address, 0x40);
    EXPECT_STREQ(tpu().SummaryText(3, 1), "Threads=3");
    // 3 + 3 + 1 steps over the three threads. The second argument chooses the part: 0 activity, 1
    // threads, 2 steps, 3 all of them. Channel -1 stands for all channels.
    EXPECT_STREQ(tpu().SummaryText(3, 2), "Steps=7");
    EXPECT_STREQ(tpu().SummaryText(2, 1), "Threads=0");
    const std::string all = tpu().SummaryText(-1, 3);
    EXPECT_TRUE(Has(all, "Active=")) << all;
    EXPECT_TRUE(Has(all, ", Threads=3, Steps=7")) << all;

    // The rows of channel 3: sixteen entries, the line count two more.
    EXPECT_EQ(tpu().vtt_GetThreadStatCount(3), 18);
    Flat_Static_File text;
    ASSERT_EQ(tpu().vtt_PrintThreadStats(3, text, 0, 5), 0);
    EXPECT_STREQ(text.GetWriteableLine(0), "    Table |-- THREAD --|-- STEPS -|        ");
    EXPECT_STREQ(text.GetWriteableLine(1), "    Addr  | Addr   Cnt | WC   Tot | WC Time");
    ExpectStarts(text.GetWriteableLine(2), "0   0600    0000     0    -     0       ---");
    ExpectStarts(text.GetWriteableLine(4), "2   0604    0040     2    3     6  ");
    // Sorted: the fifteen entries at 0 merge into one row, the entry at 0x40 is the next.
    EXPECT_EQ(tpu().vtt_GetThreadStatCount(3 | 0x40), 2 + 2);
    ASSERT_EQ(tpu().vtt_PrintThreadStats(3 | 0x40, text, 0, 4), 0);
    EXPECT_STREQ(text.GetWriteableLine(0), "  |----- THREAD -----|-- STEPS -|        ");
    // In 1/15, one of the fifteen entries that share address 0 has run, namely entry 3.
    ExpectStarts(text.GetWriteableLine(2), "3   0000  1/15     1    1     1  ");
    ExpectStarts(text.GetWriteableLine(3), "2   0040  1/1      2    3     6  ");
    // The listing has four lines but five were asked for. The text still held six lines from the
    // earlier print, so the unused one must come back empty.
    EXPECT_STREQ(text.GetWriteableLine(4), "");
    uint32_t codeAddress = 0;
    uint32_t context = 0;
    uint8_t covered = 0;
    ASSERT_EQ(tpu().vtt_GetThreadStatRow(3, 4, codeAddress, context, time, covered), 0);
    EXPECT_EQ(codeAddress, 0x40u);
    EXPECT_EQ(covered, 1u);
    EXPECT_EQ(context, 0xFFFFFFFFu);
    EXPECT_EQ(tpu().vtt_GetThreadStatRow(3, 18, codeAddress, context, time, covered), 1);
    // By function: channel 3's rows are function 0's, with every other channel of it.
    EXPECT_EQ(tpu().vtt_GetThreadStatCount(0x2000), 18);
    ASSERT_EQ(tpu().vtt_PrintThreadStats(0x2000, text, 4, 4), 0);
    ExpectStarts(text.GetWriteableLine(0), "2   0604    0040     2    3     6  ");

    // Only the worst cases are forgotten. Counts and totals stay, so the last row below still
    // shows 2 threads and 6 steps, with a dash for the worst.
    tpu().ClearWorstCaseThreads();
    tpu().WorstCaseThread(3, steps, address, time);
    EXPECT_EQ(steps, Tpu_Thread_Stats::NONE);
    EXPECT_EQ(address, -1);
    ASSERT_EQ(tpu().vtt_PrintThreadStats(3, text, 4, 4), 0);
    EXPECT_STREQ(text.GetWriteableLine(0), "2   0604    0040     2    -     6       ---");
}

TEST_F(TpuScheduler, PrintedLinesNameTheLastLabelAtTheThreadAddress) {
    PutProgram(0x40, {F5({}), END});
    PutEntry(0, 2, Entry(0x40));
    Request(3, 2);
    RunThread();
    Steps(4);
    struct Case {
        uint32_t selection;
        int32_t line;
        const char* label;
    };
    // By channel, by function and sorted: entry 2 starts at 0x40, the other entries and the first sorted
    // row at 0.
    const Case cases[] = {{3, 4, "toggle"},
                          {0x2000, 4, "toggle"},
                          {3 | 0x40, 3, "toggle"},
                          {3, 2, "start"},
                          {3 | 0x40, 2, "start"}};
    Flat_Static_File text;
    const auto printed = [&](uint32_t selection, int32_t line) {
        EXPECT_EQ(tpu().vtt_PrintThreadStats(selection, text, line, line), 0);
        return std::string(text.GetWriteableLine(0));
    };
    // The lines are printed once before any symbol exists, so the later check can demand that a
    // label is only added at the end.
    std::vector<std::string> bare;
    for (const Case& c : cases) {
        bare.push_back(printed(c.selection, c.line));
    }
    SymbolTable& globals = *tpu().GetSymbolTables().GetGlobalTable();
    const auto add = [&](const std::string& name, int32_t address, uint32_t kind) {
        auto* type = new SymbolType(kind);
        globals.AddType(type);
        // The name is copied to the heap with its terminator. The test deletes neither this copy
        // nor the type and symbol once it has handed them over.
        char* owned = new char[name.size() + 1];
        std::copy(name.c_str(), name.c_str() + name.size() + 1, owned);
        auto* symbol = new Symbol(owned, 1);
        symbol->m_location = address;
        symbol->m_type = type;
        globals.AddSymbol(symbol);
    };
    // The order of these calls matters, as the last label at an address wins. "counter" comes
    // after "toggle" at the same address, yet is passed over because it is not a label.
    add("first", 0x40, KIND_LABEL);
    add("toggle", 0x40, KIND_LABEL);
    add("elsewhere", 0x44, KIND_LABEL);
    add("counter", 0x40, KIND_UINT16);
    add("start", 0, KIND_LABEL);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].selection);
        EXPECT_EQ(printed(cases[k].selection, cases[k].line), bare[k] + "  " + cases[k].label)
            << "two blanks and the last label of the thread address";
    }
    // A name longer than 125 characters is cut there.
    add(std::string(130, 'x'), 0x40, KIND_LABEL);
    EXPECT_EQ(printed(3, 4), bare[0] + "  " + std::string(125, 'x'));
}

// No step has run, so the share of active time would be divided by zero. The text must still show
// a plain zero percentage, both for all channels and for a single one.
TEST_F(TpuScheduler, TheSummaryShowsNoActivityBeforeTimePasses) {
    EXPECT_STREQ(tpu().SummaryText(-1, 0), "Active=00.000%");
    EXPECT_STREQ(tpu().SummaryText(4, 3), "Active=00.000%, Threads=0, Steps=0");
}

} // namespace
