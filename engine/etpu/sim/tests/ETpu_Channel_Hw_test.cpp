/*
 * Checks the simulated channel hardware: matches, transitions, captures, pin actions, channel
 * modes and service requests. Tests call Start, which builds the simulation, then Configure or Run
 * to execute short programs as threads of a channel, so settings pass through real instructions.
 * They set the time bases and input pins directly, step the engine, and read latches, captures,
 * pins and trace records back. Those helpers step the target without the manager's run loop; the
 * burst test goes through the manager instead. Tests that loop over cases reset the target before
 * each one.
 */
#include "ETpuArithFixture.h"

#include "engine/etpu/tests/ETpuTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;

// Field values of the channel sub-operations, by code.
int32_t Pdcm(int32_t mode) {
    // The predefined modes are numbered consecutively, so mode 12 becomes 445 + 12 = 457. Mode 10
    // has a field value outside that run and is picked out by name.
    return mode == 10 ? EIV_PDCM_USER_DEFINED : 445 + mode;
}
int32_t IpacA(int32_t code) {
    // Codes run from 0 to 7. A code of 8 would give 469, which is unit B's code 0, so an
    // out-of-range code silently addresses the other unit. The output action helpers below adjoin
    // in the same way, at 395 and 403.
    return 461 + code;
}
int32_t IpacB(int32_t code) {
    return 469 + code;
}
int32_t OpacA(int32_t code) {
    return 395 + code;
}
int32_t OpacB(int32_t code) {
    return 403 + code;
}
int32_t TbsA(int32_t code) {
    // Sixteen codes fit before unit B's values begin: 411 + 16 = 427.
    return 411 + code;
}
int32_t TbsB(int32_t code) {
    return 427 + code;
}
constexpr int32_t kEnableService = EIV_MTD_ENABLE_SERVICING;
constexpr int32_t kContinuousCapture = EIV_MTD_CONTINUOUS_CAPTURE;
constexpr int32_t kClearMrlA = EIV_MRLA_CLEAR;
constexpr int32_t kArmA = EIV_ERWA_WRITE;
constexpr int32_t kArmB = EIV_ERWB_WRITE;
// The user-defined mode word is written through the same instruction field as the arming of unit
// A, and its value likewise comes from ertA. Run's first value argument therefore supplies the
// word.
constexpr int32_t kWriteUdcm = EIV_ERWA_FIRST;

// Time-base selects: TCR1 greater-or-equal, capturing TCR1 (unit A) or TCR2 (unit B).
constexpr int32_t kCaptureTcr1 = 0;
constexpr int32_t kCaptureTcr2 = 2;

// A word that ends the thread. Programs need it, or one with EIV_END_END in it, because StepThread
// runs the thread to its end.
const uint32_t kEnd = Assemble(EFMT_C1, {EIV_END_END});

// The defaults are the reset mode 12, no pin detection, no pin actions, nothing armed and
// servicing enabled. Unit A captures TCR1 and unit B TCR2, so the two captured values show which
// time base was taken. A test changes just the fields it is about.
struct Channel_Setup {
    int32_t mode = 12;
    int32_t ipacA = 0, ipacB = 0, opacA = 0, opacB = 0;
    int32_t tbsA = kCaptureTcr1, tbsB = kCaptureTcr2;
    bool armA = false, armB = false;
    int32_t service = kEnableService;
};

bool On(uint32_t mask, int32_t n) {
    return ((mask >> n) & 1u) != 0;
}

// Holds one target and the helpers that drive it. Accessors such as TdlA and CaptureB read the
// target's state afresh at each call, so they show what the last step left.
class ChannelHw : public ETpuSim {
protected:
    // Has to come before any other helper, since t() dereferences the pointer set here. The
    // assertion returns from Start alone, not from the test that called it.
    void Start(const char* build = "ETpu1.VrexBuild") {
        ASSERT_EQ(Build(DataFile(build)), 0) << screen;
        target = &Engine();
    }
    ETpu_Sim_Target& t() { return *target; }

    // A thread on the channel that sets its mode, pin actions and time bases, its service enable, and
    // arms the match units with the given values.
    void Configure(int32_t channel, const Channel_Setup& s, uint32_t matchA = 0, uint32_t matchB = 0) {
        // Mode, pin settings and service enable come first and the arming last, so a match that is
        // already due fires with the new settings in place. With both units armed the program is
        // six words: three for the settings, two for arming and the end.
        std::vector<uint32_t> program = {
            Assemble(EFMT_C1, {Pdcm(s.mode), OpacA(s.opacA), OpacB(s.opacB)}),
            Assemble(EFMT_C2, {IpacA(s.ipacA), IpacB(s.ipacB), TbsA(s.tbsA), TbsB(s.tbsB)}),
            Assemble(EFMT_D8, {s.service}),
        };
        // An arming word is added only on request. A match value of 0 passed for an unarmed unit
        // therefore stays without effect.
        if (s.armA) {
            program.push_back(Assemble(EFMT_D8, {kArmA}));
        }
        if (s.armB) {
            program.push_back(Assemble(EFMT_D8, {kArmB}));
        }
        program.push_back(kEnd);
        Run(channel, program, matchA, matchB);
    }
    // Runs a program as one thread of the channel, ertA and ertB holding the given values.
    void Run(int32_t channel, const std::vector<uint32_t>& program, uint32_t ertA = 0, uint32_t ertB = 0) {
        // Each program goes to 0x100 and overwrites the previous one. The ert registers are set
        // before the thread is queued so that the program finds them, and the two idle steps at
        // the end let the latches' shadows catch up.
        Load(t(), 0x100, program);
        t().Regs().ertA = ertA;
        t().Regs().ertB = ertB;
        t().QueueThread(channel, 0x100);
        StepThread(t());
        Idle(2);
    }
    void Idle(int32_t steps) {
        // Steps the target directly and ignores the stop reason. The tests choose the time bases
        // themselves, so stepping gives the channel logic time to react while TCR1 and TCR2 stay
        // as set.
        int32_t stop = 0;
        for (int32_t i = 0; i < steps; ++i) {
            t().Step(stop);
        }
    }
    // The pin word in the Nodes space, as the target reads and writes it.
    uint32_t PinWord(uint32_t offset) {
        // Goes through the memory map, as an access from outside the engine would. The tests use
        // offset 4 for the word with the TCRCLK pin, 8 for the outputs and 12 for the inputs.
        Mem_Access_Data r;
        r.Set(offset, Top_ETpu_Target::NODES_SPACE, MEM_READ_32);
        t().GetMemMap().vmm_MemAccess(r);
        return r.data32;
    }
    void SetPinWord(uint32_t offset, uint32_t value) {
        Mem_Access_Data r;
        r.Set(offset, Top_ETpu_Target::NODES_SPACE, MEM_WRITE_32);
        r.data32 = value;
        t().GetMemMap().vmm_MemAccess(r);
    }
    void SetInput(int32_t channel, bool high) {
        const uint32_t bit = 1u << channel;
        // Changes one bit and leaves the other inputs alone; channel 5 is bit 0x20. Setting a pin
        // to the level it already has makes no edge, which some tests rely on.
        const uint32_t inputs = PinWord(12);
        SetPinWord(12, high ? inputs | bit : inputs & ~bit);
    }
    // An input edge and two steps, so that the latches' shadows have caught up.
    void Edge(int32_t channel, bool high) {
        SetInput(channel, high);
        Idle(2);
    }
    bool OutputPin(int32_t channel) { return On(PinWord(8), channel); }
    bool TdlA(int32_t n) { return On(t().Channels().tdlA.Get(), n); }
    bool TdlB(int32_t n) { return On(t().Channels().tdlB.Get(), n); }
    bool MrlA(int32_t n) { return On(t().Channels().mrlA.Get(), n); }
    bool MrlB(int32_t n) { return On(t().Channels().mrlB.Get(), n); }
    bool Requests(int32_t n) { return On(t().MatchTransitionRequests(), n); }
    uint32_t CaptureA(int32_t n) { return t().Channels().captureA[static_cast<size_t>(n)]; }
    uint32_t CaptureB(int32_t n) { return t().Channels().captureB[static_cast<size_t>(n)]; }
    // The sixteen mode-mask bits of a channel, column k in bit k.
    uint32_t ModeBits(int32_t n) {
        // Turns the masks round: the target keeps one word per mode column with a bit per channel,
        // and this gathers one channel's bits into a single value. A channel set in columns 0 and
        // 3 gives 0x9. Two channels behave alike when these values are equal.
        uint32_t bits = 0;
        for (int32_t k = 0; k < MODE_MASK_COUNT; ++k) {
            bits |= (On(t().ChannelHw().mode[static_cast<size_t>(k)], n) ? 1u : 0u) << k;
        }
        return bits;
    }
    std::vector<TraceRecord> Records(int32_t kind) {
        std::vector<TraceRecord> out;
        for (uint32_t i = 0; i < t().Trace().Held(); ++i) {
            if (static_cast<int32_t>(t().Trace().At(i).kind) == kind) {
                out.push_back(t().Trace().At(i));
            }
        }
        return out;
    }

    ETpu_Sim_Target* target = nullptr;
};

constexpr int32_t kCh = 5;

// Every predefined mode under the same two stimuli. Matches: unit B's match time comes first (0x200,
// TCR2 0xB0), then unit A's (0x300, TCR2 0xA0); match A drives the pin high, match B low. Transitions:
// two rising edges (TCR1/TCR2 0x111/0x222, then 0x333/0x444) with both units detecting rising edges and
// nothing armed; transition A drives the pin high, transition B low.
TEST_F(ChannelHw, EveryModeOfTheModeTable) {
    struct Case {
        int32_t mode;
        // Matches.
        bool requestAfterB, mrlA, mrlB;
        uint32_t captureA, captureB;
        bool pin, request;
        // Transitions.
        bool tdlA1, request1, pin1;
        uint32_t captureA1, captureB1;
        bool tdlB2, request2, pin2;
        uint32_t captureA2, captureB2;
        // A transition first, then both matches in one step, then another transition.
        bool xMrlA, xMrlB, xTdlA;
    };
    // clang-format off
    const Case cases[] = {
        // mode  B-req  mrlA   mrlB   capA   capB  pin    req    | tdlA1  req1   pin1   capA1  capB1  tdlB2  req2   pin2   capA2  capB2  | xMrlA  xMrlB  xTdlA
        {0,  true,  false, true,  0x200, 0xB0, false, true,  true,  true,  true,  0x111, 0x222, true,  true,  false, 0x111, 0x444, false, false, true},
        {1,  true,  false, true,  0x200, 0xB0, false, true,  true,  false, true,  0x111, 0,     true,  true,  false, 0x111, 0x444, false, true,  true},
        {2,  true,  true,  true,  0x300, 0xB0, true,  true,  true,  true,  true,  0x111, 0x222, true,  true,  false, 0x111, 0x444, false, false, true},
        {3,  true,  true,  true,  0x300, 0xB0, true,  true,  true,  false, true,  0x111, 0,     true,  true,  false, 0x111, 0x444, false, true,  true},
        {4,  true,  false, true,  0,     0xB0, false, true,  false, false, false, 0,     0,     false, false, false, 0,     0,     true,  true,  true},
        {5,  true,  false, true,  0,     0xB0, false, true,  false, false, false, 0,     0,     false, false, false, 0,     0,     true,  true,  true},
        {6,  false, true,  true,  0x300, 0xB0, true,  true,  true,  true,  true,  0x111, 0x222, true,  true,  false, 0x111, 0x444, false, false, true},
        {7,  false, true,  true,  0x300, 0xB0, true,  true,  true,  false, true,  0x111, 0,     true,  true,  false, 0x111, 0x444, true,  true,  true},
        {8,  false, true,  true,  0x300, 0xA0, false, true,  false, false, false, 0,     0,     false, false, false, 0,     0,     true,  true,  false},
        {9,  false, true,  true,  0x300, 0xA0, false, true,  false, false, false, 0,     0,     false, false, false, 0,     0,     true,  true,  false},
        {12, false, true,  false, 0x300, 0xA0, true,  true,  true,  true,  true,  0x111, 0x222, true,  true,  false, 0x111, 0x444, false, false, true},
        {13, false, true,  false, 0x300, 0xA0, true,  true,  true,  false, true,  0x111, 0,     true,  true,  false, 0x111, 0x444, true,  false, true},
        {14, false, true,  false, 0x300, 0,    true,  true,  true,  true,  true,  0x111, 0,     false, true,  true,  0x111, 0,     false, false, true},
    };
    // clang-format on
    Start();
    // Modes 10 and 11 are not in the table: 10 is user-defined and 11 has no masks of its own.
    // Each mode goes through three stimuli, with a reset before each so that no latch carries
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        t().vtt_Reset();
        // Below both match values. The compare is greater-or-equal, so a time base that had
        // already passed them would fire the matches as soon as they are armed.
        t().Regs().tcr1 = 0x100;
        t().Regs().tcr2 = 0;
        Channel_Setup matches;
        matches.mode = c.mode;
        matches.opacA = 1;
        matches.opacB = 2;
        matches.armA = matches.armB = true;
        Configure(kCh, matches, 0x300, 0x200);
        EXPECT_EQ(t().ChannelHw().maskMode[kCh], c.mode);
        EXPECT_FALSE(MrlA(kCh) || MrlB(kCh) || Requests(kCh)) << "nothing before the match times";

        // Reaches unit B's value alone. In mode 0 this match blocks unit A and captures for both
        // units, so captureA stays at 0x200. In mode 12 nothing may request service yet.
        t().Regs().tcr1 = 0x200;
        t().Regs().tcr2 = 0xB0;
        Idle(1);
        EXPECT_EQ(Requests(kCh), c.requestAfterB);
        t().Regs().tcr1 = 0x300;
        // TCR2 goes from 0xB0 to 0xA0 so that captureB tells which match filled it. Mode 2 keeps
        // 0xB0 from match B, while mode 12 shows 0xA0, taken together with match A. In mode 14
        // match A captures for its own unit alone, so captureB stays 0.
        t().Regs().tcr2 = 0xA0;
        Idle(3);
        EXPECT_EQ(MrlA(kCh), c.mrlA);
        EXPECT_EQ(MrlB(kCh), c.mrlB);
        EXPECT_EQ(CaptureA(kCh), c.captureA);
        EXPECT_EQ(CaptureB(kCh), c.captureB);
        EXPECT_EQ(OutputPin(kCh), c.pin);
        EXPECT_EQ(Requests(kCh), c.request);
        EXPECT_FALSE(TdlA(kCh) || TdlB(kCh));

        t().vtt_Reset();
        Channel_Setup edges;
        edges.mode = c.mode;
        edges.ipacA = edges.ipacB = 1;
        edges.opacA = 5;
        edges.opacB = 4;
        // Nothing is armed, so modes that let transitions through only after a match, such as 4
        // and 8, must show no latch, capture or pin change here.
        Configure(kCh, edges);
        t().Regs().tcr1 = 0x111;
        t().Regs().tcr2 = 0x222;
        Edge(kCh, true);
        EXPECT_EQ(TdlA(kCh), c.tdlA1);
        EXPECT_FALSE(TdlB(kCh)) << "TDL B waits for TDL A";
        EXPECT_EQ(Requests(kCh), c.request1);
        EXPECT_EQ(OutputPin(kCh), c.pin1);
        EXPECT_EQ(CaptureA(kCh), c.captureA1);
        EXPECT_EQ(CaptureB(kCh), c.captureB1);
        // The pin has to fall before it can rise again. Both units look for rising edges, so this
        // step must leave no trace of its own.
        Edge(kCh, false);
        t().Regs().tcr1 = 0x333;
        t().Regs().tcr2 = 0x444;
        Edge(kCh, true);
        EXPECT_EQ(TdlA(kCh), c.tdlA1);
        EXPECT_EQ(TdlB(kCh), c.tdlB2);
        EXPECT_EQ(Requests(kCh), c.request2);
        EXPECT_EQ(OutputPin(kCh), c.pin2);
        EXPECT_EQ(CaptureA(kCh), c.captureA2) << "a set TDL A takes no second capture";
        EXPECT_EQ(CaptureB(kCh), c.captureB2);
        EXPECT_FALSE(MrlA(kCh) || MrlB(kCh));

        t().vtt_Reset();
        t().Regs().tcr1 = 0x100;
        Channel_Setup mixed;
        mixed.mode = c.mode;
        mixed.ipacA = 1;
        mixed.armA = mixed.armB = true;
        // Both units get the same value, so both matches fall due in one step, after the
        // transition. In mode 12 the transition blocks them and neither latch is set; in mode 4
        // both are.
        Configure(kCh, mixed, 0x200, 0x200);
        Edge(kCh, true);
        t().Regs().tcr1 = 0x200;
        Idle(3);
        EXPECT_EQ(MrlA(kCh), c.xMrlA);
        EXPECT_EQ(MrlB(kCh), c.xMrlB);
        // A further rising edge after the matches. Mode 4 refused the first edge for want of a
        // match and takes this one, so TDL A is set; mode 8 still leaves it clear.
        Edge(kCh, false);
        Edge(kCh, true);
        EXPECT_EQ(TdlA(kCh), c.xTdlA);
    }
}

TEST_F(ChannelHw, ServiceRequestsNeedTheServiceEnable) {
    Start();
    Channel_Setup s;
    s.ipacA = 1;
    // The field value that disables match and transition servicing. The transition is still
    // latched, just not passed on as a request.
    s.service = 478;
    Configure(kCh, s);
    Edge(kCh, true);
    EXPECT_TRUE(TdlA(kCh));
    EXPECT_FALSE(Requests(kCh)) << "disabled match/transition servicing";
    // No new edge is made. The request appears because the latch set earlier is still there once
    // servicing is enabled.
    Run(kCh, {Assemble(EFMT_D8, {kEnableService}), kEnd});
    EXPECT_TRUE(Requests(kCh));
}

// Both units matching in one step: mode 4 keeps unit B's pin action, mode 2 unit A's. A match of unit A
// alone requests nothing in mode 4 (service on match B only).
TEST_F(ChannelHw, BothMatchesInOneStepApplyOnePinAction) {
    Start();
    t().Regs().tcr1 = 0x100;
    Channel_Setup s;
    s.opacA = 1;
    s.opacB = 2;
    s.armA = s.armB = true;
    s.mode = 4;
    // Unit B's value of 0x400 is never reached, which leaves channel 4 with a match of unit A
    // alone. Channels 6 and 7 get equal values for both units, due one step later in the test.
    Configure(4, s, 0x200, 0x400);
    s.mode = 4;
    Configure(6, s, 0x300, 0x300);
    s.mode = 2;
    Configure(7, s, 0x300, 0x300);

    t().Regs().tcr1 = 0x200;
    Idle(2);
    EXPECT_TRUE(MrlA(4));
    EXPECT_TRUE(OutputPin(4));
    EXPECT_FALSE(Requests(4)) << "match A alone in mode 4";

    // Drops the records of the setup threads and of channel 4's match, so that just the double
    // matches remain to be counted.
    t().Trace().Clear();
    t().Regs().tcr1 = 0x300;
    Idle(2);
    EXPECT_TRUE(MrlA(6) && MrlB(6) && MrlA(7) && MrlB(7));
    EXPECT_TRUE(Requests(6));
    EXPECT_FALSE(OutputPin(6)) << "mode 4: match B's low";
    EXPECT_TRUE(OutputPin(7)) << "mode 2: match A's high";
    std::vector<uint32_t> written;
    for (const TraceRecord& r : Records(ETpu_Trace_Seam::PIN)) {
        // Packs channel and level into one number: 60 is channel 6 driven low, 71 is channel 7
        // driven high. A second pin action on either channel would add an entry.
        written.push_back(r.wordB * 10 + (r.wordC & 0xFFFF));
    }
    EXPECT_EQ(written, (std::vector<uint32_t>{60, 71})) << "one pin action per channel";
}

TEST_F(ChannelHw, MatchEventsDetectThePinLevelWithIpac4And5) {
    struct Case {
        int32_t ipacA;
        bool input, tdlA;
    };
    Start();
    for (const Case& c :
         {Case{5, true, true}, Case{5, false, false}, Case{4, false, true}, Case{4, true, false}}) {
        SCOPED_TRACE(std::to_string(c.ipacA) + (c.input ? " high" : " low"));
        t().vtt_Reset();
        t().Regs().tcr1 = 0x100;
        t().Regs().tcr2 = 0x77;
        // The level is set before the channel is configured, so no edge follows and any detection
        // must come from the match. Code 5 looks for a high pin at that moment, code 4 for a low
        // one.
        Edge(kCh, c.input);
        Channel_Setup s;
        s.mode = 2; // no cross capture on a match
        s.ipacA = c.ipacA;
        s.armA = true;
        Configure(kCh, s, 0x200);
        EXPECT_FALSE(TdlA(kCh)) << "no edge detection with IPAC 4 or 5";
        t().Regs().tcr1 = 0x200;
        Idle(2);
        EXPECT_TRUE(MrlA(kCh));
        EXPECT_EQ(TdlA(kCh), c.tdlA);
        EXPECT_EQ(CaptureA(kCh), 0x200u);
        // Mode 2 captures nothing for unit B on match A, so 0x77 can come only from the detection.
        // Without a detection the register keeps its reset value of 0.
        EXPECT_EQ(CaptureB(kCh), c.tdlA ? 0x77u : 0u) << "the detection's cross capture";
    }
}

// Unit B's detection needs TDL A first (T1ET2), which a rising edge sets with IPAC A 1; mode 3 keeps
// match B open while TDL A is set. Unit A's IPAC 4 or 5 sees nothing of a match B event.
TEST_F(ChannelHw, MatchBEventsDetectThePinLevelWithIpac4And5) {
    struct Case {
        int32_t ipacA, ipacB;
        bool input, tdlA, tdlB;
    };
    Start();
    for (const Case& c :
         {Case{1, 5, true, true, true}, Case{1, 5, false, true, false}, Case{1, 4, false, true, true},
          Case{1, 4, true, true, false}, Case{4, 0, false, false, false}, Case{5, 0, true, false, false}}) {
        SCOPED_TRACE(std::to_string(c.ipacA) + "/" + std::to_string(c.ipacB) + (c.input ? " high" : " low"));
        t().vtt_Reset();
        t().Regs().tcr1 = 0x100;
        t().Regs().tcr2 = 0x77;
        Channel_Setup s;
        s.mode = 3;
        s.ipacA = c.ipacA;
        s.ipacB = c.ipacB;
        s.armB = true;
        s.service = 478;
        Configure(kCh, s, 0, 0x200);
        // The first edge sets TDL A in the cases with IPAC A 1; the second call brings the pin to
        // the level under test. When that level is high the second call changes nothing. With IPAC
        // A 4 or 5 the edge is ignored, so TDL A must stay clear even though the pin level would
        // suit the code.
        Edge(kCh, true);
        Edge(kCh, c.input);
        EXPECT_FALSE(TdlB(kCh)) << "no edge detection with IPAC 4 or 5";
        t().Regs().tcr1 = 0x200;
        Idle(2);
        EXPECT_TRUE(MrlB(kCh));
        EXPECT_EQ(TdlA(kCh), c.tdlA);
        EXPECT_EQ(TdlB(kCh), c.tdlB);
        // The capture is the same in all six cases, because match B takes TCR2 whether or not a
        // transition is detected with it.
        EXPECT_EQ(CaptureB(kCh), 0x77u) << "match B captures TCR2";
    }
}

TEST_F(ChannelHw, MatchAndCaptureValuesHave24Bits) {
    Start();
    // The low 24 bits are 0x100, below the match value. If the upper byte took part against the
    // stored 0x200, the match would already be due here.
    t().Regs().tcr1 = 0x7F000100;
    Channel_Setup s;
    s.mode = 2;
    s.armA = true;
    Configure(kCh, s, 0xAB000200);
    // The armed value 0xAB000200 is cut to its low 24 bits when stored, giving 0x200.
    EXPECT_EQ(t().ReadMatchA(kCh), 0x200u);
    EXPECT_FALSE(MrlA(kCh));
    t().Regs().tcr1 = 0x7F000200;
    Idle(2);
    EXPECT_TRUE(MrlA(kCh)) << "the bits above 23 of the time base do not compare";
    EXPECT_EQ(CaptureA(kCh), 0x200u);
}

TEST_F(ChannelHw, TransitionPinActionsOnUnitB) {
    struct Case {
        int32_t opacB;
        bool pin;
    };
    Start();
    // Code 1 acts on a match, so a transition must leave the pin low. Codes 5 and 6 act on the
    // transition and both take the low pin high.
    for (const Case& c : {Case{6, true}, Case{1, false}, Case{5, true}}) {
        SCOPED_TRACE(c.opacB);
        t().vtt_Reset();
        Channel_Setup s;
        s.ipacA = s.ipacB = 1;
        s.opacB = c.opacB;
        Configure(kCh, s);
        // The first rising edge goes to unit A, as TDL B waits for TDL A, so unit B's pin action
        // must not have happened yet at the check below. The second rising edge sets TDL B.
        Edge(kCh, true);
        Edge(kCh, false);
        EXPECT_FALSE(OutputPin(kCh));
        Edge(kCh, true);
        EXPECT_TRUE(TdlB(kCh));
        EXPECT_EQ(OutputPin(kCh), c.pin);
    }
}

TEST_F(ChannelHw, Channel0SeesTheTcrclkPinInAngleMode1) {
    Start();
    // The TCRCLK pin is bit 0 of the word at offset 4. It is cleared first so that setting it
    // later is a rising edge.
    SetPinWord(4, PinWord(4) & ~1u);
    t().TbcrPort().Write32(1u << 25);
    Channel_Setup s;
    s.ipacA = 1;
    Configure(0, s);
    Configure(1, s);
    // Channel 0's own pin rises and must go unnoticed, since its input now comes from TCRCLK.
    // Channel 1 has the same setup and shows that the redirection stops at channel 0.
    Edge(0, true);
    EXPECT_FALSE(TdlA(0)) << "its own pin is not channel 0's input";
    Edge(1, true);
    EXPECT_TRUE(TdlA(1)) << "other channels keep their pins";
    SetPinWord(4, PinWord(4) | 1u);
    Idle(2);
    EXPECT_TRUE(TdlA(0));
}

TEST_F(ChannelHw, TheModeCheckWarnsOfIpac4Or5InTheMatchBModes) {
    Start();
    const std::string text = "This combination of PDCM and IPAC modes does not operate properly.";
    Channel_Setup s;
    s.mode = 4;
    s.ipacA = 4;
    // Configure writes the mode in its first word and the IPAC in its second, so here it is the
    // IPAC write that completes the bad combination.
    std::string out = CaptureScreen([&] { Configure(kCh, s); });
    EXPECT_NE(out.find(text), std::string::npos) << "the IPAC write";
    // The channel still has IPAC 4 from the previous step, so changing the mode alone is enough
    // for the warning. Going to mode 12 afterwards, with the same IPAC, must be silent.
    out = CaptureScreen([&] { Run(kCh, {Assemble(EFMT_C1, {Pdcm(8)}), kEnd}); });
    EXPECT_NE(out.find(text), std::string::npos) << "the mode write";
    out = CaptureScreen([&] { Run(kCh, {Assemble(EFMT_C1, {Pdcm(12)}), kEnd}); });
    EXPECT_EQ(out.find(text), std::string::npos);
}

TEST_F(ChannelHw, UserDefinedModeWordsGiveTheMasksOfTheirBits) {
    Start("ETpu2.VrexBuild");
    struct Case {
        uint32_t word;
        int32_t sameAs;
    };
    // Mode 4's columns, whose B-action-wins follows from M2BM1 without M1BM2; mode 0's, where it does not.
    for (const Case& c : {Case{0x14A4, 4}, Case{0x39A4, 0}}) {
        SCOPED_TRACE(c.sameAs);
        t().vtt_Reset();
        Channel_Setup s;
        s.mode = c.sameAs;
        // Channel 6 gets the predefined mode and serves as the reference for channel 5's masks.
        Configure(6, s);
        // The word is written before mode 10 is selected, since selecting it with no word written
        // keeps the old masks. The word reaches the program in ertA.
        Run(kCh, {Assemble(EFMT_D8, {kWriteUdcm}), Assemble(EFMT_C1, {Pdcm(10)}), kEnd}, c.word);
        EXPECT_EQ(t().ChannelHw().maskMode[kCh], 10);
        EXPECT_EQ(ModeBits(kCh), ModeBits(6));
    }
    // A new word while the mode is selected applies at once; the word keeps only its fourteen bits.
    Channel_Setup s;
    s.mode = 4;
    Configure(7, s);
    // The loop left the user-defined word at mode 0's bits, so the channels must differ here. If
    // they were equal already, the check after the new word would prove nothing.
    ASSERT_NE(ModeBits(kCh), ModeBits(7));
    // The bits above the fourteen are set on purpose: 0xFFC000 | 0x14A4 is 0xFFD4A4, and its low
    // fourteen bits are 0x14A4 again. The program does not select the mode anew, so the write
    // itself must update the masks.
    Run(kCh, {Assemble(EFMT_D8, {kWriteUdcm}), kEnd}, 0xFFC000 | 0x14A4);
    EXPECT_EQ(ModeBits(kCh), ModeBits(7));
    EXPECT_EQ(t().ChannelHw().maskMode[kCh], 10);
}

TEST_F(ChannelHw, SelectingAnUnwrittenUserModeWarnsAndKeepsTheMasks) {
    Start("ETpu2.VrexBuild");
    const Setting_Guard alert(ETPU_ALERT_ON_UN_INITIALIZED_UDCM, 1);
    const uint32_t mode12 = ModeBits(kCh);
    // Cleared so that the code found after the run is known to come from this warning.
    TheScreen().m_currentCode = 0;
    const std::string out = CaptureScreen([&] { Run(kCh, {Assemble(EFMT_C1, {Pdcm(10)}), kEnd}); });
    EXPECT_NE(out.find("You have selected the user-defined channel mode (UDCM)\nbut the UDCM has not been "
                       "initialized yet???"),
              std::string::npos)
        << out;
    EXPECT_EQ(TheScreen().m_currentCode, 0x85B40CD6u);
    // The selected mode and the mode the masks come from are kept apart: pdcm takes the 10 at
    // once, while maskMode stays at 12 until there is a word to build masks from.
    EXPECT_EQ(t().Channels().pdcm[kCh], 10);
    EXPECT_EQ(t().ChannelHw().maskMode[kCh], 12);
    EXPECT_EQ(ModeBits(kCh), mode12);

    // Mode 11 has no masks of its own either, and says nothing about them.
    Run(kCh, {Assemble(EFMT_D8, {kWriteUdcm}), Assemble(EFMT_C1, {Pdcm(10)}), kEnd}, 0x14A4);
    const uint32_t user = ModeBits(kCh);
    // Makes sure the user masks differ from mode 12's, so that the later check can tell masks that
    // were kept from masks that fell back to the reset mode.
    ASSERT_NE(user, mode12);
    const std::string reserved = CaptureScreen([&] { Run(kCh, {Assemble(EFMT_C1, {Pdcm(11)}), kEnd}); });
    EXPECT_EQ(reserved.find("UDCM"), std::string::npos);
    EXPECT_EQ(t().Channels().pdcm[kCh], 11);
    EXPECT_EQ(ModeBits(kCh), user);
    EXPECT_EQ(t().ChannelHw().maskMode[kCh], 10);
}

TEST_F(ChannelHw, TheUnwrittenUserModeWarningCanBeSwitchedOff) {
    Start("ETpu2.VrexBuild");
    const Setting_Guard alert(ETPU_ALERT_ON_UN_INITIALIZED_UDCM, 0);
    TheScreen().m_currentCode = 0;
    // The setting silences the text alone. The code checked below is the same one that the test
    // with the alert switched on expects.
    const std::string out = CaptureScreen([&] { Run(kCh, {Assemble(EFMT_C1, {Pdcm(10)}), kEnd}); });
    EXPECT_EQ(out.find("UDCM"), std::string::npos);
    EXPECT_EQ(TheScreen().m_currentCode, 0x85B40CD6u) << "the message code is stored all the same";
}

TEST_F(ChannelHw, ContinuousCaptureOnETpu2TakesEveryEdge) {
    Start("ETpu2.VrexBuild");
    Channel_Setup s;
    s.ipacA = 1;
    s.service = kContinuousCapture;
    Configure(kCh, s);
    t().Trace().Clear();
    // Each pass gives a new time and a full pulse. In mode 12 a set TDL A normally refuses a
    // second capture, so seeing 0x20 and 0x30 in the register shows that every rising edge is
    // taken.
    for (uint32_t time : {0x10u, 0x20u, 0x30u}) {
        t().Regs().tcr1 = time;
        Edge(kCh, true);
        Edge(kCh, false);
        EXPECT_EQ(CaptureA(kCh), time);
    }
    EXPECT_TRUE(TdlA(kCh));
    EXPECT_FALSE(Requests(kCh)) << "continuous capture disables servicing";
    std::vector<uint32_t> kinds;
    for (const TraceRecord& r : Records(ETpu_Trace_Seam::EVENT_SET)) {
        kinds.push_back(r.wordC);
    }
    // Kind 2 is the transition of unit A, recorded once per rising edge even though the latch was
    // set already. The falling edges leave nothing.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{2, 2, 2}));

    // TDL A is still set, so enabling servicing raises the request without a new edge. From here
    // the set latch blocks captures again, and the edge at 0x40 leaves 0x30 in place.
    Run(kCh, {Assemble(EFMT_D8, {kEnableService}), kEnd});
    t().Regs().tcr1 = 0x40;
    Edge(kCh, true);
    EXPECT_EQ(CaptureA(kCh), 0x30u) << "enabling servicing ends continuous capture";
    EXPECT_TRUE(Requests(kCh));
}

TEST_F(ChannelHw, ContinuousCaptureIsReservedOnETpu1) {
    Start();
    Channel_Setup s;
    s.ipacA = 1;
    s.service = kContinuousCapture;
    const Setting_Guard alert(ETPU_ALERT_ON_RESERVED_FIELD, 1);
    const std::string out = CaptureScreen([&] { Configure(kCh, s); });
    EXPECT_NE(out.find("But is a enabling of continuous on the CaptureA register"), std::string::npos);
    // Counted as an illegal instruction besides the message on the screen.
    EXPECT_EQ(t().IllegalInstruction(), 1);
    // The second edge must not replace the first capture, 0x10, which shows that continuous
    // capture was not turned on.
    t().Regs().tcr1 = 0x10;
    Edge(kCh, true);
    Edge(kCh, false);
    t().Regs().tcr1 = 0x20;
    Edge(kCh, true);
    EXPECT_EQ(CaptureA(kCh), 0x10u);
}

TEST_F(ChannelHw, EventsCapturesAndPinsAreTraced) {
    Start();
    t().Regs().tcr1 = 0x100;
    t().Regs().tcr2 = 0x55;
    Channel_Setup s;
    s.ipacA = s.ipacB = 1;
    s.opacA = 6;
    s.armA = true;
    Configure(kCh, s, 0x180);
    // Clears the trace after the setup thread, so the lists compared below hold the stimulus
    // alone.
    t().Trace().Clear();
    Edge(kCh, true);
    Edge(kCh, false);
    Edge(kCh, true);
    // Reaches the armed value after both transitions. The armed match gives the test an event that
    // must not show up.
    t().Regs().tcr1 = 0x180;
    Idle(2);
    std::vector<uint32_t> events;
    for (const TraceRecord& r : Records(ETpu_Trace_Seam::EVENT_SET)) {
        // Kind times 100 plus channel: 205 is kind 2 on channel 5, the transition of unit A, and
        // 305 is that of unit B.
        events.push_back(r.wordC * 100 + r.wordB);
    }
    // TDL A blocks match A (T1BM1) in mode 12, so only the two transitions are events.
    EXPECT_EQ(events, (std::vector<uint32_t>{205, 305}));
    EXPECT_FALSE(MrlA(kCh));
    std::vector<uint32_t> captures;
    for (const TraceRecord& r : Records(ETpu_Trace_Seam::CAPTURE)) {
        EXPECT_EQ(r.wordB, static_cast<uint32_t>(kCh));
        // Puts the unit above bit 16, the value in the bits from 1 up, and the TCR1 flag in bit 0.
        // Unit 1 capturing 0x100 from TCR1 gives 0x10000 + 0x200 + 1; unit 2 capturing 0x55 from
        // TCR2 gives 0x20000 + 0xAA. The packing holds as long as the value stays below 0x8000.
        captures.push_back(r.wordC * 0x10000 + r.wordD * 2 + (r.wordA & 1u));
    }
    // Unit, value and whether TCR1 was taken: A and B's cross capture on the first edge, B on the second.
    EXPECT_EQ(captures, (std::vector<uint32_t>{0x10000 + 0x200 + 1, 0x20000 + 0xAA, 0x20000 + 0xAA}));
    EXPECT_FALSE(t().ChannelHw().capturedTcr1B & (1u << kCh));
    EXPECT_TRUE(t().ChannelHw().capturedTcr1A & (1u << kCh));
    const std::vector<TraceRecord> pins = Records(ETpu_Trace_Seam::PIN);
    ASSERT_FALSE(pins.empty());
    EXPECT_EQ(pins.front().wordB, static_cast<uint32_t>(kCh));
    EXPECT_EQ(pins.front().wordC & 0xFFFF, 1u);
    EXPECT_EQ(pins.front().wordD, 1u) << "output pin";
}

TEST_F(ChannelHw, AResetReturnsEveryChannelToMode12WithServicingDisabled) {
    Start();
    t().Regs().tcr1 = 0x100;
    Channel_Setup s;
    s.mode = 8;
    s.ipacA = 3;
    s.opacA = 3;
    s.armA = true;
    // The match value equals the present TCR1, so the match is due as soon as it is armed. The
    // assertion below makes sure there is a set latch for the reset to clear.
    Configure(kCh, s, 0x100);
    Edge(kCh, true);
    ASSERT_TRUE(MrlA(kCh));
    t().vtt_Reset();
    // Looks at the first and last channels as well as the one that was changed. Channel 1, which
    // no thread here touched, is the reference for the masks.
    for (int32_t n : {0, kCh, 31}) {
        EXPECT_EQ(t().Channels().pdcm[static_cast<size_t>(n)], 12);
        EXPECT_EQ(t().ChannelHw().maskMode[static_cast<size_t>(n)], 12);
        EXPECT_EQ(ModeBits(n), ModeBits(1));
        EXPECT_EQ(t().Channels().opacA[static_cast<size_t>(n)], 0);
        EXPECT_EQ(t().ReadMatchA(n), 0u);
        EXPECT_EQ(CaptureA(n), 0u);
    }
    EXPECT_EQ(t().ChannelHw().mode[MODE_T1ET2], 0xFFFFFFFFu);
    EXPECT_EQ(t().Channels().serviceDisable, 0xFFFFFFFFu);
    EXPECT_EQ(t().Channels().mrlA.Get() | t().Channels().tdlA.Get() | t().Channels().mrleA.Get(), 0u);
    EXPECT_EQ(t().Channels().ipacA2.Get() | t().Channels().ipacA0 | t().Channels().ipacA1, 0u);
    // The reset mode: a rising edge sets TDL A and captures both units, with servicing still disabled.
    t().Channels().ipacA0 = 1u << 3;
    // The bit written just above gives channel 3 IPAC A code 1 directly. Running Configure instead
    // would also set the mode, the time bases and the service enable, which are the reset values
    // being tested. TCR1 and TCR2 differ by one so that unit B's source can be told: it captures
    // 0x42, not 0x43.
    t().Regs().tcr1 = 0x42;
    t().Regs().tcr2 = 0x43;
    Edge(3, true);
    EXPECT_TRUE(TdlA(3));
    EXPECT_EQ(CaptureA(3), 0x42u);
    EXPECT_EQ(CaptureB(3), 0x42u) << "both units capture TCR1 after reset";
    EXPECT_EQ(t().MatchTransitionRequests(), 0u);
}

// What the logic-analyzer data would log.
struct Pin_Changes : Tpu_Sim_Scope_Data {
    explicit Pin_Changes(Top_Obj_Mgr& manager) : Tpu_Sim_Scope_Data(manager, 0, nullptr, 50) {}
    void LogPins(const Time96& time, const uint32_t (&pins)[4]) override {
        // Keeps the output and input words with their time. Unlike a log that overrides
        // RecordedBits, this one leaves the choice of recorded pins to the base class.
        log.push_back({time, pins[2], pins[3]});
    }
    struct Entry {
        Time96 time;
        uint32_t outputs, inputs;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> log;
};

// A thread that re-arms a match already reached, each match toggling the pin, run for 7 us through the
// run loop: bursts of microcycles end where a pin changes, so they give what one microcycle a tick gives.
TEST_F(ChannelHw, MatchesAndPinActionsAreExactInBursts) {
    struct Outcome {
        std::vector<Pin_Changes::Entry> pins;
        std::vector<uint32_t> trace;
        Time96 time;
        uint32_t mrlA = 0, captureA = 0;
    };
    // Makes one complete run and returns copies of what it left. Start builds the simulation
    // again, so the second run begins from the same state as the first.
    auto run = [&](bool singleStepped) {
        Outcome out;
        Start();
        Pin_Changes changes(t().GetManager());
        t().SetScopeSeam(&changes);
        t().SetSingleStepped(singleStepped);
        // One run in bursts is the fast path under test, in either run of the suite.
        t().GetManager().SetReferenceStepping(false);
        t().Regs().tcr1 = 0x10;
        // OpacA(3) makes each match of unit A toggle the pin. The last word clears the match latch
        // and arms again in one instruction, so every repeat of the thread can match anew. ertA is
        // 0 and TCR1 is 0x10, so the compare is already satisfied when it is armed.
        Load(
            t(), 0x100,
            {Assemble(EFMT_C1, {OpacA(3)}), 0xFFFFFFFF, Assemble(EFMT_D8, {kClearMrlA, kArmA, EIV_END_END})});
        t().Regs().ertA = 0;
        t().QueueThread(3, 0x100);
        t().RepeatQueuedThreads(true);
        TimeDigits delta;
        delta.group[5] = 7; // microseconds
        manager.GetTime().SetGotoDeltaDigits(delta);
        manager.GetTime().SelectGotoDelta();
        manager.StartRun(RUN_TO_TIME, t().GetTargetIndex(), 0, 0);
        bool pending = false;
        int32_t stopped = 0;
        // Goes on while the budget runs out before the time does. After 50 calls it gives up, and
        // the check of the stop reason fails.
        for (int32_t runs = 0; runs < 50 && manager.GetStopReason() == STOP_RUNNING; ++runs) {
            manager.Run(pending, stopped);
        }
        EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED);
        out.pins = changes.log;
        for (uint32_t i = 0; i < t().Trace().Held(); ++i) {
            const TraceRecord& r = t().Trace().At(i);
            // Folds the kind, the low part of the time and words B and C into one number per
            // record, so the traces compare as plain lists in which order and length count too.
            out.trace.push_back(r.kind ^ r.time.low ^ (r.wordB << 8) ^ (r.wordC << 16));
        }
        out.time = t().GetTime();
        out.mrlA = t().Channels().mrlA.Get();
        out.captureA = CaptureA(3);
        // The log is local to this run, so the engine must let go of it before the lambda returns.
        t().SetScopeSeam(nullptr);
        return out;
    };
    const Outcome single = run(true);
    const Outcome burst = run(false);
    EXPECT_GT(single.pins.size(), 20u) << "the pin toggles at every thread";
    // Nothing moves TCR1 in this test, so each match captures the 0x10 set at the start.
    EXPECT_EQ(single.captureA, 0x10u);
    EXPECT_TRUE(single.pins == burst.pins);
    EXPECT_EQ(single.trace, burst.trace);
    EXPECT_EQ(single.time, burst.time);
    EXPECT_EQ(single.mrlA, burst.mrlA);
}

// A write of chan in the middle of a thread: what the following instructions see of the serviced
// channel and of the new one. Each program leaves its verdict in a: 0x111 when a branch fell through,
// 0x222 when it was taken, or the capture it read.
TEST_F(ChannelHw, AChanWriteBringsInTheNewChannelsLatchesAndCapturesButKeepsTheModeAndLink) {
    constexpr int32_t kServiced = 3;
    constexpr int32_t kOther = 5;
    const uint32_t toOther = LoadConstant(kOther, 113, true);
    // Writes the value chan already has. The write counts as a chan write even though the channel
    // does not change, which separates the effect of the write from that of a new channel.
    const uint32_t toSame = Instruction(
        EFMT_B6, {177, 202, EIV_T4BBS_NIL_NIL, 113, EIV_ABSE_ALTERNATE, EIV_ABDE_ALTERNATE}); // chan + 0
    const uint32_t selfLink = LoadConstant(kServiced, 110, true);
    const uint32_t aFromErtA = Instruction(EFMT_B6, {177, 207, EIV_T4BBS_NIL_NIL, 109});
    const uint32_t aFromErtB = Instruction(EFMT_B6, {177, 196, EIV_T4BBS_NIL_NIL, 109});
    // The instructions are built from raw field numbers, so their decoded fields are checked
    // before the cases depend on them. A wrong number would otherwise look like a fault in the
    // channel logic.
    ASSERT_TRUE(Cracks(toOther, {EIV_ABD_CHAN}));
    ASSERT_TRUE(Cracks(toSame, {EIV_ALU_ADD, EIV_ABS_CHAN, EIV_ABD_CHAN}));
    ASSERT_TRUE(Cracks(selfLink, {EIV_ABD_LINK}));
    ASSERT_TRUE(Cracks(aFromErtA, {EIV_ABS_ERTA, EIV_ABD_A}));
    ASSERT_TRUE(Cracks(aFromErtB, {EIV_ABS_ERTB, EIV_ABD_A}));
    const uint32_t fellThrough = LoadConstant(0x111, 109, false);
    const uint32_t taken = LoadConstant(0x222, 109, false);
    // A branch to 0x200, which flushes when taken, then a filler word and the load of 0x111. The
    // code at 0x200 loads 0x222 and ends, so the value in a tells which way the branch went.
    auto branchOn = [&](int32_t condition) {
        return std::vector<uint32_t>{
            Assemble(EFMT_E4, {condition, EIV_BCF_TRUE, EIV_JC_GOTO, EIV_FLS_FLUSH}, 0x200), kNopWord,
            fellThrough};
    };
    const uint32_t bit = 1u << kServiced;
    const uint32_t otherBit = 1u << kOther;

    struct Case {
        const char* name;
        std::function<void()> before; // before the thread
        std::vector<uint32_t> head;   // the thread's words up to the one that reads
        std::function<void()> during; // once the thread runs, before its first word (null: nothing)
        std::vector<uint32_t> read;   // a branch, or a read into a
        uint32_t expected;
    };
    Channel_Setup edges;
    edges.ipacA = edges.ipacB = 1;
    // The flag cases come in pairs or with a twist so that a constant answer cannot pass: FM1 set
    // on the serviced channel must read as set, and set on the other channel alone must read as
    // clear. When the host clears it during the thread, the value taken at thread entry must
    // remain.
    const Case cases[] = {
        {"FM1 of the serviced channel, set, after chan moved to one without",
         [&] { t().SimChannels().fm1 = bit; },
         {toOther},
         nullptr,
         branchOn(EIV_BCC_FUNCTION_MODE1),
         0x222},
        {"FM1 of the serviced channel, clear, after chan moved to one with",
         [&] { t().SimChannels().fm1 = otherBit; },
         {toOther},
         nullptr,
         branchOn(EIV_BCC_FUNCTION_MODE1),
         0x111},
        {"FM0 of the serviced channel after chan moved",
         [&] { t().SimChannels().fm0 = bit; },
         {toOther},
         nullptr,
         branchOn(EIV_BCC_FUNCTION_MODE0),
         0x222},
        {"FM1 cleared by the host during the thread, chan + 0",
         [&] { t().SimChannels().fm1 = bit; },
         {kNopWord, kNopWord, toSame},
         [&] { t().SimChannels().fm1 = 0; },
         branchOn(EIV_BCC_FUNCTION_MODE1),
         0x222},
        {"entered by a self-link, after chan moved to a channel without one",
         [&] {
             // A first thread links the channel to itself and ends, so the thread under test is
             // entered with the link pending. The branch must still see it after chan has moved to
             // a channel without one.
             Run(kServiced, {selfLink, kEnd});
         },
         {toOther},
         nullptr,
         branchOn(EIV_BCC_SAMPLED_LSR),
         0x222},
        {"entered without a link, the thread links itself, chan + 0",
         nullptr,
         {selfLink, kNopWord, toSame},
         nullptr,
         branchOn(EIV_BCC_SAMPLED_LSR),
         0x111},
        {"TDL A of the new channel",
         [&] {
             // Sets the latch on the other channel before the thread starts. The serviced channel
             // has none, so the branch is taken only if the chan write brought in the new
             // channel's latch.
             Configure(kOther, edges);
             Edge(kOther, true);
         },
         {toOther},
         nullptr,
         branchOn(EIV_BCC_SAMPLED_TDLA),
         0x222},
        {"capture B of the new channel",
         [&] {
             // The expected 0x222 is the TCR2 value captured here. It equals the number used for a
             // taken branch, but this program contains no branch.
             Configure(kOther, edges);
             t().Regs().tcr1 = 0x111;
             t().Regs().tcr2 = 0x222;
             Edge(kOther, true);
         },
         {toOther},
         nullptr,
         {aFromErtB},
         0x222},
        {"capture A of the new channel",
         [&] {
             // TCR1 and TCR2 differ, so 0x135 shows that it is unit A's capture that reached ertA.
             Configure(kOther, edges);
             t().Regs().tcr1 = 0x135;
             t().Regs().tcr2 = 0x246;
             Edge(kOther, true);
         },
         {toOther},
         nullptr,
         {aFromErtA},
         0x135},
        {"a capture during the thread, chan + 0",
         [&] {
             // The channel is configured beforehand, and the edge comes once the thread is
             // running. That edge takes two steps, during which the thread moves on; the filler
             // words leave room for them, so the chan write comes after the capture.
             Configure(kServiced, edges);
             t().Regs().tcr1 = 0x333;
             t().Regs().tcr2 = 0x444;
         },
         {kNopWord, kNopWord, kNopWord, kNopWord, kNopWord, kNopWord, toSame},
         [&] { Edge(kServiced, true); },
         {aFromErtB},
         0x444},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t().vtt_Reset();
        // The function mode bits and the link latch are cleared by hand, so that a case does not
        // inherit them from the one before.
        t().SimChannels().fm1 = t().SimChannels().fm0 = 0;
        t().SimChannels().lsr.Write(0);
        // Runs before the program is loaded, because some of these functions call Run or
        // Configure, which load their own code at 0x100.
        if (c.before) {
            c.before();
        }
        std::vector<uint32_t> program = c.head;
        program.insert(program.end(), c.read.begin(), c.read.end());
        program.push_back(kEnd);
        Load(t(), 0x100, program);
        Load(t(), 0x200, {taken, kEnd});
        // Stale values that no capture of the test gives.
        t().Regs().ertA = t().Regs().ertB = 0x5A5A5A;
        t().Regs().a = 0;
        t().QueueThread(kServiced, 0x100);
        int32_t stop = 0;
        // Steps to the point where the thread is running but has executed none of its words, so
        // the values sampled at entry are already fixed when the next function changes the state.
        // The limit of ten keeps a thread that does not start from looping forever; the assertion
        // then reports it.
        for (int32_t steps = 0; steps < 10 && t().Engine().state != ME_RUNNING; ++steps) {
            t().Step(stop);
        }
        ASSERT_EQ(t().Engine().state, ME_RUNNING);
        if (c.during) {
            c.during();
        }
        StepThread(t());
        EXPECT_EQ(t().Regs().a, c.expected) << std::hex << t().Regs().a;
    }
}

using ChannelHwDeathTest = ChannelHw;

// Calls the capture with a type it does not accept and requires the process to end with the fatal
// message. The call runs in a child process, so the other tests are not affected.
TEST_F(ChannelHwDeathTest, ACaptureOfAnotherUnitIsFatal) {
    // The threadsafe style starts the test binary again for the child instead of continuing in a
    // forked copy. Start therefore runs in the child as well, before the statement that dies.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Start();
    EXPECT_DEATH(
        {
            etpu_test::PrepareToDie();
            t().DoCapture(3, 0);
        },
        etpu_test::FatalPattern("Bad type, ETpu_Sim_Target::DoCapture()"));
}

} // namespace
