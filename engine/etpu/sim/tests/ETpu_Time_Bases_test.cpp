#include "ETpuProgramFixture.h"

#include "engine/framework/run/Setting_Access_Data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

uint32_t Tbcr(uint32_t tcr2Ctl, uint32_t tcr2P, uint32_t tcr1Ctl, uint32_t tcr1P, uint32_t am = 0) {
    return (tcr2Ctl << 29) | (am << 25) | (tcr2P << 16) | (tcr1Ctl << 14) | tcr1P;
}

class TimeBases : public ETpuSim {
protected:
    void Start(const char* build = "ETpu1.VrexBuild") {
        ASSERT_EQ(Build(DataFile(build)), 0) << screen;
        target = &Engine();
    }
    ETpu_Sim_Target& t() { return *target; }
    void Steps(int32_t n, ETpu_Sim_Target* on = nullptr) {
        int32_t stop = 0;
        for (int32_t i = 0; i < n; ++i) {
            (on ? *on : t()).Step(stop);
        }
    }
    // Through the setting ids, as windows and scripts do.
    void Write(int32_t id, uint32_t value, ETpu_Sim_Target* on = nullptr) {
        Setting_Access_Data d(id, 1);
        d.value16 = static_cast<uint16_t>(value);
        d.value24 = value;
        d.value32 = value;
        d.SetBit1(value & 1u);
        ASSERT_TRUE((on ? *on : t()).TimeBaseSettingAccess(d)) << id;
    }
    Setting_Access_Data Read(int32_t id, int32_t channel = 0) {
        Setting_Access_Data d(id, 0);
        d.index = channel;
        EXPECT_TRUE(t().TimeBaseSettingAccess(d)) << id;
        return d;
    }
    void SetTcrclk(bool high) { Write(setting_id::ETPU_TCRCLK, high ? 1 : 0); }
    void Configure(uint32_t tbcr, bool gtbe = true, ETpu_Sim_Target* on = nullptr) {
        ETpu_Sim_Target& e = on ? *on : t();
        e.TbcrPort().Write32(tbcr);
        e.McrPort().Write32(gtbe ? 1 : 0);
    }

    ETpu_Sim_Target* target = nullptr;
};

// Each case: the build, TBCR with GTBE, the TCRCLK pattern, the steps, and the counts both time bases
// reach. An eTPU1 engine's countdowns start at 1; an eTPU2 engine holds them at the prescale while the
// time bases are off, so its first count comes a whole prescale later.
TEST_F(TimeBases, CountingByConfiguration) {
    enum Clock { LOW, HIGH, TOGGLE };
    struct Case {
        const char* name;
        const char* build;
        uint32_t tbcr;
        bool gtbe;
        Clock clock;
        int32_t steps;
        uint32_t tcr1, tcr2;
    };
    const Case cases[] = {
        {"GTBE 0 stops both", "ETpu1.VrexBuild", Tbcr(4, 0, 2, 0), false, TOGGLE, 100, 0, 0},
        {"TCR1P 0 counts every step", "ETpu1.VrexBuild", Tbcr(7, 0, 2, 0), true, LOW, 100, 100, 0},
        {"TCR1P 255 counts every 256 steps", "ETpu1.VrexBuild", Tbcr(7, 0, 2, 255), true, LOW, 1024, 4, 0},
        {"TCR1P 255 on eTPU2", "ETpu2.VrexBuild", Tbcr(7, 0, 2, 255), true, LOW, 1024, 4, 0},
        {"TCR1P 255 on eTPU2, one short", "ETpu2.VrexBuild", Tbcr(7, 0, 2, 255), true, LOW, 1023, 3, 0},
        {"TCR1CTL 3 freezes TCR1", "ETpu1.VrexBuild", Tbcr(4, 0, 3, 0), true, LOW, 40, 0, 10},
        {"TCR1CTL 0 counts rising TCRCLK edges", "ETpu1.VrexBuild", Tbcr(7, 0, 0, 0), true, TOGGLE, 40, 20,
         0},
        {"TCR2CTL 4 with the x4 prescale", "ETpu1.VrexBuild", Tbcr(4, 0, 3, 0), true, LOW, 100, 0, 25},
        {"TCR2CTL 4, TCR2P 1", "ETpu2.VrexBuild", Tbcr(4, 1, 3, 0), true, LOW, 100, 0, 12},
        {"TCR2CTL 0 while TCRCLK is high", "ETpu2.VrexBuild", Tbcr(0, 0, 3, 0), true, HIGH, 40, 0, 10},
        {"TCR2CTL 0 while TCRCLK is low", "ETpu2.VrexBuild", Tbcr(0, 0, 3, 0), true, LOW, 40, 0, 0},
        {"TCR2CTL 1 on rising edges", "ETpu1.VrexBuild", Tbcr(1, 0, 3, 0), true, TOGGLE, 40, 0, 20},
        {"TCR2CTL 2 on falling edges", "ETpu1.VrexBuild", Tbcr(2, 0, 3, 0), true, TOGGLE, 40, 0, 20},
        {"TCR2CTL 3 on both edges", "ETpu1.VrexBuild", Tbcr(3, 0, 3, 0), true, TOGGLE, 40, 0, 40},
        {"TCR2CTL 3 with TCR2P 1", "ETpu2.VrexBuild", Tbcr(3, 1, 3, 0), true, TOGGLE, 40, 0, 20},
        {"TCR2CTL 5 never counts", "ETpu1.VrexBuild", Tbcr(5, 0, 3, 0), true, TOGGLE, 40, 0, 0},
        {"TCR2CTL 6 never counts", "ETpu1.VrexBuild", Tbcr(6, 0, 3, 0), true, TOGGLE, 40, 0, 0},
        {"TCR2CTL 7 never counts", "ETpu1.VrexBuild", Tbcr(7, 0, 3, 0), true, TOGGLE, 40, 0, 0},
    };
    Setting_Guard quiet(ETPU_ALERT_ON_BAD_TCR2CTL, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.build);
        t().vtt_Reset();
        t().Regs().tcr1 = t().Regs().tcr2 = 0;
        Configure(c.tbcr, c.gtbe);
        // The first step applies the configuration; its TCRCLK level is the starting one.
        SetTcrclk(c.clock == HIGH);
        Steps(1);
        t().Regs().tcr1 = t().Regs().tcr2 = 0;
        for (int32_t i = 0; i < c.steps; ++i) {
            if (c.clock == TOGGLE) {
                SetTcrclk(i % 2 == 0);
            }
            Steps(1);
        }
        EXPECT_EQ(t().Regs().tcr1, c.tcr1);
        EXPECT_EQ(t().Regs().tcr2, c.tcr2);
    }
}

// One engine reconfigured between runs of steps, from edge counting to the system clock and back: each
// configuration holds from the step after the write. Each phase: TBCR, the TCRCLK pattern, the steps,
// and how far both time bases move. The system clock phase starts TCR2 at a countdown of 1, left by the
// edge counting before it, so it counts at its steps 1, 5, ..., 37.
TEST_F(TimeBases, ReconfigurationBetweenEdgesAndTheSystemClock) {
    enum Clock { LOW, TOGGLE };
    struct Phase {
        const char* name;
        uint32_t tbcr;
        Clock clock;
        int32_t steps;
        uint32_t tcr1, tcr2;
    };
    const Phase phases[] = {
        {"both on rising TCRCLK edges", Tbcr(1, 0, 0, 0), TOGGLE, 40, 20, 20},
        {"both on the system clock", Tbcr(4, 0, 2, 0), LOW, 40, 40, 10},
        {"edges again, TCRCLK held low", Tbcr(1, 0, 0, 0), LOW, 40, 0, 0},
        {"edges again, TCRCLK toggling", Tbcr(1, 0, 0, 0), TOGGLE, 40, 20, 20},
        {"TCR2 alone on the system clock", Tbcr(4, 0, 3, 0), LOW, 40, 0, 10},
        {"TCR2 on falling edges, TCR1 frozen", Tbcr(2, 0, 3, 0), TOGGLE, 40, 0, 20},
    };
    Start();
    t().vtt_Reset();
    // A step with the time bases off takes in the low TCRCLK level the first edge rises from.
    SetTcrclk(false);
    Steps(1);
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.name);
        Configure(p.tbcr);
        const uint32_t tcr1 = t().Regs().tcr1;
        const uint32_t tcr2 = t().Regs().tcr2;
        for (int32_t i = 0; i < p.steps; ++i) {
            if (p.clock == TOGGLE) {
                SetTcrclk(i % 2 == 0);
            }
            Steps(1);
        }
        EXPECT_EQ((t().Regs().tcr1 - tcr1) & 0xFFFFFFu, p.tcr1);
        EXPECT_EQ((t().Regs().tcr2 - tcr2) & 0xFFFFFFu, p.tcr2);
    }
}

TEST_F(TimeBases, CountersWrapAt24BitsAndEveryChangeIsTraced) {
    Start();
    t().GetTrace().SetOption((1u << TRACE_TCR1) | (1u << TRACE_TCR2), true);
    Configure(Tbcr(4, 0, 2, 0));
    Steps(1);
    Write(setting_id::ETPU_TCR1, 0xFFFFFE);
    Write(setting_id::ETPU_TCR2, 0xFFFFFF);
    t().Trace().Clear();
    Steps(8);
    EXPECT_EQ(Read(setting_id::ETPU_TCR1).value24, 6u);
    EXPECT_EQ(Read(setting_id::ETPU_TCR2).value24, 1u);
    std::vector<uint32_t> tcr1;
    std::vector<uint32_t> tcr2;
    for (uint32_t i = 0; i < t().Trace().Held(); ++i) {
        const TraceRecord& r = t().Trace().At(i);
        (r.kind == TRACE_TCR1 ? tcr1 : tcr2).push_back(r.wordD);
    }
    EXPECT_EQ(tcr1, (std::vector<uint32_t>{0xFFFFFF, 0, 1, 2, 3, 4, 5, 6}));
    // TCR2 was written to 0xFFFFFF, traced at the first step, then wraps once in eight steps.
    EXPECT_EQ(tcr2, (std::vector<uint32_t>{0xFFFFFF, 0, 1}));
}

TEST_F(TimeBases, UnsupportedModesWarnOnceUntilReset) {
    struct Case {
        const char* name;
        const char* build;
        uint32_t tbcr;
        const char* text;
    };
    const Case cases[] = {
        {"TCR1CTL 1", "ETpu1.VrexBuild", Tbcr(4, 0, 1, 0), "has the TCR1CTL field set to 1."},
        {"TCR2CTL 5", "ETpu1.VrexBuild", Tbcr(5, 0, 2, 0), "has its TCR2CTL field set to 5"},
        {"TCR2CTL 6", "ETpu1.VrexBuild", Tbcr(6, 0, 2, 0), "this value is reserved when not in angle mode."},
        {"TCR1CS on eTPU1", "ETpu1.VrexBuild", Tbcr(4, 0, 2, 0) | (1u << 13),
         "not supported by eTPU1 targets"},
        {"TCR1CS without TCR1CTL 2", "ETpu2.VrexBuild", Tbcr(4, 0, 0, 0) | (1u << 13),
         "TCR1CS can only be '1' when TCR1CTL is '2'"},
        {"TCR1CS with TCR1CTL 2", "ETpu2.VrexBuild", Tbcr(4, 0, 2, 0) | (1u << 13),
         "this feature is not yet functional in the eTPU2 Model"},
    };
    Setting_Guard tcr1(ETPU_ALERT_ON_BAD_TCR1CTL, 1);
    Setting_Guard tcr2(ETPU_ALERT_ON_BAD_TCR2CTL, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.build);
        const std::string first = CaptureScreen([&] {
            Configure(c.tbcr);
            Steps(1);
            Configure(c.tbcr);
            Steps(1);
        });
        EXPECT_EQ(Count(first, c.text), 1u) << first;
        EXPECT_EQ(t().TbcrPort().Read32() & (1u << 13), 0u) << "TCR1CS always reads back 0";
        const std::string again = CaptureScreen([&] {
            t().vtt_Reset();
            Configure(c.tbcr);
            Steps(1);
        });
        EXPECT_EQ(Count(again, c.text), 1u) << "a reset allows the warning once more";
    }
    // Without its alert flag the TCR2CTL warning stays silent, but it still counts as given.
    Setting_Guard off(ETPU_ALERT_ON_BAD_TCR2CTL, 0);
    Start();
    const std::string silent = CaptureScreen([&] {
        Configure(Tbcr(5, 0, 2, 0));
        Steps(1);
    });
    EXPECT_EQ(silent, "");
}

// The server checks of a STAC client, each code stored with its warning.
TEST_F(TimeBases, StacServerChecks) {
    struct Case {
        const char* name;
        const char* build;
        const char* engine;
        uint32_t redcr;       // of the client engine
        uint32_t serverRedcr; // of the other engine, when bound
        uint32_t code;
        const char* detail;
    };
    const uint32_t client1 = 1u << 31;
    const uint32_t client2 = 1u << 15;
    const uint32_t export1 = 3u << 30;
    const uint32_t export2 = 3u << 14;
    const Case cases[] = {
        {"no engine B", "ETpu1.VrexBuild", "A", client1 | (1u << 16), 0, 0x77777779,
         "There is not another eTPU from which to import a time base"},
        {"TCR1 from itself", "ETpuPair.VrexBuild", "A", client1 | (2u << 16), 0, 0x7777777A,
         "eTPU_A : Cannot import a time base from the same eTPU for TCR1"},
        {"TCR1 from a server that does not exist", "ETpuPair.VrexBuild", "A", client1 | (5u << 16), 0,
         0x7777777B, "eTPU_A : The selected TCR1 server ID does not exist"},
        {"TCR1 from a server that does not export", "ETpuPair.VrexBuild", "A", client1 | (1u << 16), 0,
         0x7777777C, "eTPU_A : The selected server for TCR1 is not exporting its time base"},
        {"TCR2 from itself", "ETpuPair.VrexBuild", "B", client2 | 3u, 0, 0x7777777D,
         "eTPU_B : Cannot import a time base from the same eTPU for TCR2"},
        {"TCR2 from a server that does not exist", "ETpuPair.VrexBuild", "B", client2 | 9u, 0, 0x7777777E,
         "eTPU_B : The selected TCR2 server ID does not exist"},
        {"TCR2 from a server that does not export", "ETpuPair.VrexBuild", "B", client2 | 2u, export1,
         0x7777777F, "eTPU_B : The selected server for TCR2 is not exporting its time base"},
        {"TCR2 from an exporting server", "ETpuPair.VrexBuild", "B", client2 | 2u, export2, 0, nullptr},
    };
    Setting_Guard alert(ETPU_ALERT_ON_INVALID_RESOURCE_SERVER, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Build(DataFile(c.build)), 0) << screen;
        ETpu_Sim_Target& e = Engine(c.engine);
        ETpu_Sim_Target* other = e.Partner();
        if (other) {
            other->RedcrPort().Write32(c.serverRedcr);
        }
        TheScreen().m_currentCode = 0;
        e.RedcrPort().Write32(c.redcr);
        const std::string text = CaptureScreen([&] { Steps(1, &e); });
        EXPECT_EQ(TheScreen().m_currentCode, c.code);
        if (c.detail) {
            EXPECT_EQ(Count(text, "The selected STAC Bus resource server is invalid.\n"), 1u) << text;
            EXPECT_EQ(Count(text, c.detail), 1u) << text;
            EXPECT_EQ(e.TimeBases().importValid[c.redcr == (c.redcr & 0xFFFF) ? 1 : 0], 0);
        } else {
            EXPECT_EQ(text, "");
            EXPECT_EQ(e.TimeBases().importValid[1], 1);
        }
        EXPECT_EQ(e.TcrImported(c.redcr & client1 ? 0 : 1), 1) << "microcode may not write an imported base";
    }
}

// Engine B imports engine A's TCR1 and follows it one microcycle behind, whichever engine steps first;
// asking for its own TCR1 leaves it at 0.
TEST_F(TimeBases, AStacClientFollowsItsServerOneMicrocycleBehind) {
    for (bool serverFirst : {true, false}) {
        SCOPED_TRACE(serverFirst ? "server steps first" : "client steps first");
        ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
        ETpu_Sim_Target& a = Engine("A");
        ETpu_Sim_Target& b = Engine("B");
        a.RedcrPort().Write32(3u << 30);
        b.RedcrPort().Write32((1u << 31) | (0u << 16));
        a.TbcrPort().Write32(Tbcr(7, 0, 2, 1));
        b.TbcrPort().Write32(Tbcr(7, 0, 2, 0));
        a.McrPort().Write32(1);
        Steps(1, &a);
        Steps(1, &b);
        a.Regs().tcr1 = 0x123456;
        std::vector<uint32_t> aAtStart;
        for (int32_t i = 0; i < 12; ++i) {
            aAtStart.push_back(a.Regs().tcr1);
            if (serverFirst) {
                Steps(1, &a);
                Steps(1, &b);
            } else {
                Steps(1, &b);
                Steps(1, &a);
            }
            EXPECT_EQ(b.Regs().tcr1, aAtStart.back()) << i;
        }
        EXPECT_NE(a.Regs().tcr1, 0x123456u) << "engine A counted meanwhile";
        EXPECT_EQ(b.TimeBases().importValid[0], 1);
    }
    Setting_Guard quiet(ETPU_ALERT_ON_INVALID_RESOURCE_SERVER, 0);
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& b = Engine("B");
    Engine("A").RedcrPort().Write32(3u << 30);
    b.RedcrPort().Write32((1u << 31) | (1u << 16));
    b.Regs().tcr1 = 0x55;
    Engine("A").McrPort().Write32(1);
    Steps(3, &b);
    EXPECT_EQ(b.Regs().tcr1, 0u);
    EXPECT_EQ(TheScreen().m_currentCode, 0x7777777Au);
}

TEST_F(TimeBases, AngleModeWithAStacClientOrEnabledTimeBasesWarns) {
    Setting_Guard a1(ETPU_ALERT_ON_TCR2_CLIENT_AND_ANGLE_MODE, 1);
    Setting_Guard a2(ETPU_ALERT_ON_AM_CHANGED_ON_GTBE_SET, 1);
    Setting_Guard a3(ETPU_ALERT_ON_INVALID_RESOURCE_SERVER, 0);
    Start();
    t().RedcrPort().Write32(1u << 15);
    std::string text = CaptureScreen([&] { t().TbcrPort().Write32(Tbcr(1, 0, 2, 0, 1)); });
    EXPECT_EQ(Count(text, "TCR2 is configured as a STAC Bus client and angle mode is enabled."), 1u) << text;
    EXPECT_EQ(TheScreen().m_currentCode, 0x77777778u);
    EXPECT_EQ((t().TbcrPort().Read32() >> 25) & 3u, 0u) << "angle mode is disabled";
    t().RedcrPort().Write32(0);
    t().McrPort().Write32(1);
    text = CaptureScreen([&] { t().TbcrPort().Write32(Tbcr(1, 0, 2, 0, 1)); });
    EXPECT_EQ(Count(text, "TBCR.AM was changed when MCR.GTBE was enabled."), 1u) << text;
    EXPECT_EQ((t().TbcrPort().Read32() >> 25) & 3u, 1u);
}

// ---- Angle clock -----------------------------------------------------------------------------------

class AngleClock : public TimeBases {
protected:
    // Angle mode 1 with TCR1 counting every step; TCR2CTL 6 detects no TCRCLK tooth.
    void StartAngle(uint32_t trr, uint32_t tpr, uint32_t tcr2Ctl = 6) {
        Start();
        // TCRCLK is high after a reset; low, its next rise is an edge.
        SetTcrclk(false);
        Write(setting_id::ETPU_TRR, trr);
        Write(setting_id::ETPU_TPR, tpr);
        Configure(Tbcr(tcr2Ctl, 0, 2, 0, 1));
        Steps(1);
    }
    const ETpuTimeBases& b() { return t().TimeBases(); }
};

TEST_F(AngleClock, TickRateSetsTheCountdown) {
    // Integer part 0 counts as 32768 TCR1 ticks.
    Start();
    Write(setting_id::ETPU_TRR, 0x000000);
    t().TbcrPort().Write32(Tbcr(6, 0, 2, 0, 1));
    Steps(1);
    EXPECT_EQ(Read(setting_id::ETPU_ANGLE_COUNTDOWN).value32, 32768u);
    EXPECT_EQ(t().Regs().anglePll, 1);

    // Integer 2, fraction 1: an angle tick every 2 TCR1 ticks, and one tick of 3 in every 512.
    StartAngle(0x000401, 1023);
    std::vector<uint32_t> gaps;
    uint32_t lastTcr2 = t().Regs().tcr2;
    uint32_t lastTcr1 = t().Regs().tcr1;
    while (gaps.size() < 1000) {
        Steps(1);
        if (t().Regs().tcr2 != lastTcr2) {
            ASSERT_EQ(t().Regs().tcr2, lastTcr2 + 1);
            gaps.push_back(t().Regs().tcr1 - lastTcr1);
            lastTcr2 = t().Regs().tcr2;
            lastTcr1 = t().Regs().tcr1;
        }
    }
    size_t threes = 0;
    for (size_t i = 1; i < gaps.size(); ++i) {
        EXPECT_TRUE(gaps[i] == 2 || gaps[i] == 3) << i;
        threes += gaps[i] == 3 ? 1 : 0;
    }
    EXPECT_EQ(threes, 1u);
    EXPECT_EQ(Read(setting_id::ETPU_ANGLE_TICKS).value32, b().angleTicks);
}

// The tooth program register: at once in normal state, at the end of the tooth in high-rate state.
TEST_F(AngleClock, TprWritesAreBufferedInHighRateState) {
    StartAngle(2u << 9, 3, 1); // 4 ticks a tooth, 2 TCR1 ticks each; rising TCRCLK edges are teeth
    EXPECT_EQ(t().GetTicksPerTooth(), 4u);
    Write(setting_id::ETPU_TPR, 5);
    EXPECT_EQ(t().GetTicksPerTooth(), 6u) << "normal state: at once";
    EXPECT_EQ(Read(setting_id::ETPU_TPR).value16, 5u);
    // An early tooth: high rate, four steps an angle tick, until the tooth's ticks are done.
    SetTcrclk(true);
    Steps(1);
    ASSERT_EQ(t().Regs().anglePll, 2);
    Write(setting_id::ETPU_TPR, 9);
    EXPECT_EQ(b().ticks, 6u) << "the write waits for the end of the tooth";
    EXPECT_EQ(Read(setting_id::ETPU_TPR).value16 & 0x3FFu, 9u) << "reads show the buffered word";
    for (int32_t i = 0; i < 100 && t().Regs().anglePll == 2; ++i) {
        Steps(1);
    }
    EXPECT_EQ(t().Regs().anglePll, 1);
    EXPECT_EQ(b().ticks, 10u);
    EXPECT_EQ(b().angleTicks, 0u);
    EXPECT_EQ(b().toothCount, 1u);
}

TEST_F(AngleClock, IphHoldAndLast) {
    // IPH inserts a tooth; its logic-analyzer bit clears one step later.
    StartAngle(2u << 9, 3);
    Write(setting_id::ETPU_TPR, 0x1003);
    EXPECT_EQ(t().PinWords()[0] >> 11 & 1u, 1u);
    Steps(1);
    EXPECT_EQ(t().Regs().anglePll, 2) << "the inserted tooth came early";
    EXPECT_EQ(Read(setting_id::ETPU_TPR).value16 & 0x1000u, 0x1000u) << "IPH of the previous step";
    Steps(1);
    EXPECT_EQ(t().PinWords()[0] >> 11 & 1u, 0u);
    EXPECT_EQ(Read(setting_id::ETPU_TPR).value16 & 0x1000u, 0u);

    // HOLD stops the angle ticks until the next physical tooth.
    StartAngle(2u << 9, 0x0803, 1);
    const uint32_t held = t().Regs().tcr2;
    Steps(50);
    EXPECT_EQ(t().Regs().tcr2, held);
    EXPECT_EQ(Read(setting_id::ETPU_TPR).value16 & 0x0800u, 0x0800u);
    SetTcrclk(true);
    Steps(1);
    EXPECT_EQ(b().hold, 0);
    Steps(20);
    EXPECT_GT(t().Regs().tcr2, held);

    // LAST: the next processed tooth resets TCR2 and counts a cycle.
    StartAngle(2u << 9, 0x8001, 1);
    Write(setting_id::ETPU_TCR2, 0x40);
    const uint32_t cycles = b().cycleCount;
    for (int32_t i = 0; i < 20 && b().cycleCount == cycles; ++i) {
        Steps(1);
        if (t().Regs().anglePll == 4) {
            SetTcrclk(false);
            Steps(1);
            SetTcrclk(true);
        }
    }
    EXPECT_EQ(b().cycleCount, cycles + 1);
    EXPECT_LE(t().Regs().tcr2, 2u);
    EXPECT_EQ(b().toothCount, 0u);
}

TEST_F(AngleClock, WaitsForAngleTicksTeethAndAnglesEndARun) {
    struct Case {
        int32_t runType;
        int32_t count;
        int32_t stopCode;
    };
    for (const Case& c : {Case{RUN_STEP_ANGLE_TICK, 5, STOP_ANGLE_TICK}, Case{RUN_STEP_TEETH, 2, STOP_TEETH},
                          Case{RUN_TO_ANGLE_ABS, 1, STOP_STOPPED}}) {
        SCOPED_TRACE(c.runType);
        StartAngle(2u << 9, 9, 1); // one degree an angle tick
        if (c.runType == RUN_TO_ANGLE_ABS) {
            Target_Angle goal;
            goal.tooth = 23;
            t().vtt_SetGotoAngle(RUN_TO_ANGLE_ABS, goal);
        }
        const uint32_t before = t().Regs().tcr2;
        const uint32_t teeth = b().toothCount;
        t().SetSingleStepped(true);
        manager.StartRun(c.runType, t().GetTargetIndex(), c.count, 0);
        bool pending = false;
        int32_t stopped = 0;
        for (int32_t i = 0; i < 20 && manager.GetStopReason() == STOP_RUNNING; ++i) {
            // A tooth whenever the angle clock waits for one.
            if (t().Regs().anglePll == 4) {
                SetTcrclk(!(t().PinWords()[1] & 1u));
            }
            manager.Run(pending, stopped);
        }
        EXPECT_EQ(manager.GetStopReason(), c.stopCode);
        if (c.runType == RUN_STEP_ANGLE_TICK) {
            EXPECT_EQ(t().Regs().tcr2 - before, 5u);
        } else if (c.runType == RUN_STEP_TEETH) {
            EXPECT_EQ(b().toothCount - teeth, 2u);
        } else {
            EXPECT_EQ(t().Regs().tcr2, 23u);
        }
    }
}

TEST_F(AngleClock, AngleQueriesAndTheirSettingTexts) {
    StartAngle(2u << 9, 9); // 10 ticks a tooth, 72 teeth and 720 degrees a cycle
    Write(setting_id::ETPU_TCR2, 365);
    Target_Angle angle;
    int32_t degreesPerCycle = 0;
    ASSERT_EQ(t().vtt_GetAngle(angle, degreesPerCycle), 0);
    EXPECT_EQ(degreesPerCycle, 720);
    EXPECT_EQ(angle.tooth, 365);
    EXPECT_EQ(angle.hundredths, 0);
    bool inRange = false;
    uint32_t degrees = 0;
    uint32_t hundredths = 0;
    // A count near the top of 24 bits times 720 times 100 needs 64 bits.
    ASSERT_EQ(t().Tcr2ToDegrees(0xFFFFF0, inRange, degrees, hundredths), 0);
    EXPECT_FALSE(inRange);
    const uint64_t x = uint64_t{0xFFFFF0} * 720 * 100 / 720;
    EXPECT_EQ(degrees, x / 100);
    EXPECT_EQ(hundredths, x % 100);
    ASSERT_EQ(t().Tcr2ToDegrees(5, inRange, degrees, hundredths), 0);
    EXPECT_TRUE(inRange);
    EXPECT_EQ(degrees, 5u);
    EXPECT_EQ(std::string(Read(setting_id::ETPU_DEGREES_PER_CYCLE_TEXT).text), "720");
    EXPECT_EQ(std::string(Read(setting_id::ETPU_TCRCLK_USE_TEXT, 0).text), "not used, TCRCLK=0");
    EXPECT_EQ(std::string(Read(setting_id::ETPU_TCRCLK_USE_TEXT, 3).text), " ");
    SetTcrclk(true);
    EXPECT_EQ(Read(setting_id::ETPU_TCRCLK).Bit1(), 1u);
    EXPECT_EQ(std::string(Read(setting_id::ETPU_TCRCLK_USE_TEXT, 0).text), "not used, TCRCLK=1");
    EXPECT_EQ(std::string(Read(setting_id::ETPU_TOOTH_TEXT).text), "No tooth yet detected");
    const Setting_Access_Data angleText = Read(setting_id::ETPU_ANGLE_TEXT);
    EXPECT_EQ(angleText.valid, 1);
    double expected = 0;
    ASSERT_EQ(t().GetAngleDegrees(expected), 0);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%3.2f", expected);
    EXPECT_EQ(std::string(angleText.text), buffer);

    // Without angle mode there is no conversion.
    Start();
    EXPECT_EQ(t().Tcr2ToDegrees(5, inRange, degrees, hundredths), 1);
    Setting_Access_Data unknown(999, 0);
    EXPECT_FALSE(t().TimeBaseSettingAccess(unknown));
}

TEST_F(AngleClock, ChannelZeroDetectionWindow) {
    struct Case {
        bool tsr, tdlA, tdlB, mrlA, mrlB;
        uint8_t mode;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {false, true, false, false, false, 2, 1, "Blocked: Single transtion mode and TDL_A set"},
        {true, false, false, false, false, 3, 0, "Blocked: Double transtion mode and TDL_A cleared"},
        {true, true, true, false, false, 3, 2, "Blocked: Double transtion mode and TDL_B set"},
        {false, false, false, false, false, 4, 3, "Blocked: M2_ST PDCM mode and MrlA is clear"},
        {true, true, false, false, false, 5, 3, "Blocked: M2_DT PDCM mode and MrlA is clear"},
        {false, false, false, false, false, 8, 3, "Blocked: M2_O_ST PDCM mode and MrlA is clear"},
        {true, true, false, false, false, 9, 3, "Blocked: M2_O_DT PDCM mode and MrlA is clear"},
        {false, false, false, true, true, 8, 3, "Blocked: M2_O_ST PDCM mode and MrlB is set"},
        {true, true, false, true, true, 9, 3, "Blocked: M2_O_DT PDCM mode and MrlB is set"},
        {false, false, false, true, false, 8, 5, "Open, a physical pin transition can be detected"},
        {false, false, true, false, false, 2, 5, "Open, a physical pin transition can be detected"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ETpuChannelHw& h = t().ChannelHw();
        h.mode[MODE_TSR] = c.tsr ? 1u : 0u;
        h.tdlShadowA.Write(c.tdlA ? 1u : 0u);
        h.tdlShadowB.Write(c.tdlB ? 1u : 0u);
        t().Channels().mrlA.Write(c.mrlA ? 1u : 0u);
        t().Channels().mrlB.Write(c.mrlB ? 1u : 0u);
        t().Channels().pdcm[0] = c.mode;
        const char* text = nullptr;
        EXPECT_EQ(t().GetChannelBlockedText(text), c.code);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(std::string(Read(setting_id::ETPU_DETECTION_WINDOW_TEXT).text), c.text);
    }
}

TEST_F(AngleClock, ToothDetectionChecksAndTheAngleOverflow) {
    Setting_Guard overflow(ETPU_ALERT_ON_ANGLE_OVERFLOW, 1);
    Setting_Guard mismatch(ETPU_ALERT_ON_TCR2CTL_CH0_IPAC_MISMATCH, 1);
    Setting_Guard bad(ETPU_ALERT_ON_BAD_TCR2CTL, 1);
    // One tick a tooth: 72 ticks a cycle. TCR2 far beyond them overflows at the next processed tooth.
    StartAngle(1u << 9, 0, 1);
    Write(setting_id::ETPU_TCR2, 500);
    for (int32_t i = 0; i < 10 && t().Regs().anglePll != 4; ++i) {
        Steps(1);
    }
    ASSERT_EQ(t().Regs().anglePll, 4);
    // Channel 0 detects falling edges while the angle logic takes rising ones.
    t().Channels().ipacA1 = 1;
    std::string text = CaptureScreen([&] {
        SetTcrclk(true);
        Steps(1);
    });
    EXPECT_EQ(Count(text, "An angle overflow has occured."), 1u) << text;
    EXPECT_EQ(Count(text, "There is a mismatch between channel zero's and angle mode's edge detection."), 1u);
    EXPECT_EQ(std::string(Read(setting_id::ETPU_TOOTH_TEXT).text),
              "Open, a physical pin transition can be detected");
    EXPECT_EQ(t().Regs().anglePll, 1);

    // TCR2CTL 4 is no angle-mode tooth source.
    StartAngle(1u << 9, 0, 4);
    text = CaptureScreen([&] {
        SetTcrclk(true);
        Steps(1);
    });
    EXPECT_EQ(Count(text, "Valid TCR2CTL field values are 1, 2, 3, and 6."), 1u) << text;
}

// ---- Programs ---------------------------------------------------------------------------------------

constexpr uint32_t kTeethCode = 0x1000;

class Programs : public TimeBases {
protected:
    bool OutputPin(int32_t channel) { return ((t().Pins()[2] >> channel) & 1u) != 0; }
};

// A 72-position wheel with one missing tooth, its edges on TCRCLK. Channel 0 detects the rising edges in
// single-transition mode; its thread clears the TDLs (TDL A alone is eTPU2 only) and writes TPR and TRR from
// its parameters, which the host sets for the next tooth: 8 ticks a tooth, and before the gap LAST and one
// missing tooth.
TEST_F(Programs, AToothWheelWithAMissingToothDrivesTheAngleClock) {
    for (bool clearTdl : {true, false}) {
        SCOPED_TRACE(clearTdl ? "the thread clears TDL A" : "TDL A is never cleared");
        Start();
        const uint32_t tpr = Instruction(EFMT_B6, {177, 198, EIV_T4BBS_NIL_NIL, 111, EIV_ABDE_ALTERNATE});
        const uint32_t trr = Instruction(EFMT_B6, {177, 204, EIV_T4BBS_NIL_NIL, 123, EIV_ABDE_STANDARD});
        ASSERT_TRUE(Cracks(tpr, {EIV_ABS_P_15_0, EIV_ABD_TOOTHPROGRAM}));
        ASSERT_TRUE(Cracks(trr, {EIV_ABS_DIOB, EIV_ABD_TICKRATE}));
        Load(t(), kTeethCode,
             {tpr, trr, clearTdl ? Assemble(EFMT_D8, {EIV_TDL_FIRST + 2, EIV_END_END}) : kEndWord});
        HostWrite(t(), 0x014, 1);
        for (uint32_t entry = 0; entry < 32; ++entry) {
            PlaceEntry(t(), 5, entry, 0x8000 | (kTeethCode / 4));
        }
        // Mode 2 (single transition), rising edges, service enabled.
        Load(t(), 0x1300,
             {Assemble(EFMT_C1, {447}), Assemble(EFMT_C2, {461 + 1}), Assemble(EFMT_D8, {477}), kEndWord});
        t().QueueThread(0, 0x1300);
        StepThread(t());
        HostWrite(t(), 0x400, (3u << 28) | (5u << 16) | (0x100 / 8));
        // A tooth is 128 steps; 15 TCR1 ticks an angle tick make the clock a little fast, so it halts at
        // the end of each tooth until the physical one comes.
        const uint32_t toothRate = 15u << 9;
        auto program = [&](uint32_t tprWord) {
            SetPram32(t(), 0x108, tprWord);
            SetPram32(t(), 0x10C, toothRate);
        };
        program(7);
        Write(setting_id::ETPU_TRR, toothRate);
        Write(setting_id::ETPU_TPR, 7);
        Configure(Tbcr(1, 0, 2, 0, 1));
        SetTcrclk(false);
        Steps(4);
        std::vector<uint32_t> tcr2AtCycleStart;
        std::vector<uint32_t> tcr2AtCycleEnd;
        uint32_t cycles = t().TimeBases().cycleCount;
        int32_t physicalTeeth = 0;
        for (int32_t cycle = 0; cycle < 3; ++cycle) {
            for (int32_t position = 0; position < 72; ++position) {
                if (position == 70) {
                    program(0x8000 | 0x2000 | 7);
                } else if (position == 0) {
                    program(7);
                }
                for (int32_t s = 0; s < 128; ++s) {
                    if (position != 71 && (s == 0 || s == 64)) {
                        SetTcrclk(s == 0);
                        physicalTeeth += s == 0 ? 1 : 0;
                    }
                    const uint32_t before = t().Regs().tcr2;
                    Steps(1);
                    if (t().TimeBases().cycleCount != cycles) {
                        cycles = t().TimeBases().cycleCount;
                        tcr2AtCycleStart.push_back(t().Regs().tcr2);
                        tcr2AtCycleEnd.push_back(before);
                    }
                }
            }
        }
        if (clearTdl) {
            EXPECT_EQ(std::string(Read(setting_id::ETPU_TOOTH_TEXT).text),
                      "Open, a physical pin transition can be detected");
            // The missing tooth's ticks come from the clock itself: every cycle is 72 teeth of 8 ticks,
            // and TCR2 restarts at 0 on the tooth after each gap (the first LAST comes in the first
            // revolution, so three revolutions start two cycles).
            ASSERT_EQ(tcr2AtCycleStart.size(), 2u);
            for (size_t k = 0; k < tcr2AtCycleStart.size(); ++k) {
                EXPECT_EQ(tcr2AtCycleStart[k], 0u);
                if (k > 0) {
                    EXPECT_EQ(tcr2AtCycleEnd[k], 72u * 8u - 1u);
                }
            }
            EXPECT_LT(t().Regs().tcr2, 72u * 8u);
            EXPECT_EQ(Read(setting_id::ETPU_TPR).value16 & 0x3FFu, 7u);
            EXPECT_EQ(t().Regs().trr, toothRate);
            EXPECT_EQ(t().Channels().tdlA.Get() & 1u, 0u);
        } else {
            EXPECT_EQ(std::string(Read(setting_id::ETPU_TOOTH_TEXT).text),
                      "Blocked: Single transtion mode and TDL_A set");
            EXPECT_TRUE(tcr2AtCycleStart.empty());
            EXPECT_EQ(t().Regs().anglePll, 4) << "halted, waiting for a tooth it cannot see";
        }
        EXPECT_EQ(physicalTeeth, 3 * 71);
    }
}

// A PWM of period 40 and duty 10 counts: match A drives the pin high, match B low; the thread of match B
// schedules both one period later. The pin changes exactly at the microcycles whose time base reaches the
// scheduled values.
TEST_F(Programs, APwmOnMatchesOfTcr1AndTcr2) {
    struct Case {
        const char* name;
        uint32_t tbcr;
        uint32_t tbs; // unit's time-base select: match and capture on TCR1 (0) or TCR2 (3)
        bool tcr2;
    };
    const Case cases[] = {{"TCR1", Tbcr(7, 0, 2, 0), 0, false}, {"TCR2", Tbcr(4, 0, 3, 0), 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        constexpr uint32_t kPeriod = 40;
        constexpr uint32_t kDuty = 10;
        LoadPwmFunction(t());
        Configure(c.tbcr);
        Steps(2);
        const uint32_t& base = c.tcr2 ? t().Regs().tcr2 : t().Regs().tcr1;
        const uint32_t first = base + 20;
        StartPwm(t(), 5, c.tbs, first, kPeriod, kDuty, 2);
        struct Change {
            uint32_t at;
            bool level;
        };
        std::vector<Change> changes;
        bool level = OutputPin(5);
        for (int32_t i = 0; i < 2000; ++i) {
            const uint32_t before = base;
            Steps(1);
            if (OutputPin(5) != level) {
                level = OutputPin(5);
                changes.push_back({before, level});
            }
        }
        ASSERT_GE(changes.size(), 10u);
        for (size_t k = 0; k < changes.size(); ++k) {
            const uint32_t expected = first + (k / 2) * kPeriod + (k % 2) * kDuty;
            EXPECT_EQ(changes[k].at, expected) << k;
            EXPECT_EQ(changes[k].level, k % 2 == 0) << k;
        }
    }
}

} // namespace
