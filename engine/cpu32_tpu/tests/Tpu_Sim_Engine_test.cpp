// The TPU microengine: each format's microinstructions as state before and after, the channel each
// sub-operation uses, the hazards a CHAN or TCR write leaves, and the sequencing of whole threads.

#include "engine/cpu32_tpu/tests/Tpu_Test_Fixture.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tpu_code;

class TpuEngine : public testing::Test, public Tpu_Fixture {
public:
    TpuEngine() {
        for (int32_t option :
             {TPU_ALERT_ON_WMER_N_PLUS_1, TPU_ALERT_ON_READ_MER_N_PLUS_2, TPU_ALERT_ON_BAD_SUB_RTN,
              TPU_ALERT_ON_TCRX_RD_WR, TPU_ALERT_ON_BANK_ROLLOVER, TPU_ALERT_ON_LSR_SET_WHEN_SET}) {
            saved.push_back({option, TheSettings().is(static_cast<uint32_t>(option))});
            TheSettings().SetIs(static_cast<uint32_t>(option), 1);
        }
    }
    ~TpuEngine() override {
        for (const auto& [option, value] : saved) {
            TheSettings().SetIs(static_cast<uint32_t>(option), value);
        }
    }
    Tpu_Engine& e() { return tpu().Engine(); }
    // One microinstruction at 0x100, as the scheduler runs it; what the screen showed.
    std::string Exec(uint32_t word) {
        return Shown([&] {
            if (e().next != 0x100 + 4 * executed) {
                tpu().SetSequencer(0x100);
                executed = 0;
            }
            tpu().ExecuteMicro(word);
            ++executed;
        });
    }
    // Runs function 0's thread from address start on channel 0 by a host request.
    int32_t Thread(uint32_t start, int32_t limit = 200) {
        PutFunction(0, Entry(start));
        Request(0, 2);
        return RunThread(limit);
    }

    std::vector<std::pair<int32_t, int32_t>> saved;
    int32_t executed = 0;
};

// ---- Execution unit -------------------------------------------------------------------------------

TEST_F(TpuEngine, TheExecutionUnitAddsShiftsAndSetsItsFlags) {
    struct Case {
        const char* name;
        uint32_t word;
        uint16_t a, p, sr;
        uint16_t result, aAfter, pAfter, srAfter;
        uint8_t z, c, n, v;
    };
    const Case cases[] = {
        // Format 5's 8-bit mode: P bits 7-0 0xFF plus 1; the carry and the zero come from bit 7.
        {"8-bit", F5({.aSrc = 0, .aDst = 6, .flagInhibit = 0, .imm = 1}), 0, 0x12FF, 0, 0x0100, 0, 0x1200, 0,
         1, 1, 0, 0},
        // Subtraction: B inverted with carry in; C is the borrow.
        {"a-a", F1({.aSrc = 9, .aDst = 15, .flagInhibit = 0, .bSrc = 1, .carryInhibit = 0, .bTrue = 0}),
         0x1234, 0, 0, 0, 0x1234, 0, 0, 1, 0, 0, 0},
        {"1-2", F1({.aSrc = 9, .aDst = 0, .flagInhibit = 0, .bSrc = 0, .carryInhibit = 0, .bTrue = 0}), 1, 2,
         0, 0xFFFF, 0xFFFF, 2, 0, 0, 1, 1, 0},
        {"overflow", F1({.aSrc = 9, .aDst = 0, .flagInhibit = 0, .bSrc = 0}), 0x7FFF, 1, 0, 0x8000, 0x8000, 1,
         0, 0, 0, 1, 1},
        // The negated zero: B is 0x8000 without carry, and the V and C terms are inverted.
        {"negated zero",
         F1({.aSrc = 9, .aDst = 0, .flagInhibit = 0, .bSrc = 7, .carryInhibit = 0, .bTrue = 0}), 0x1234, 0, 0,
         0x9234, 0x9234, 0, 0, 0, 1, 1, 1},
        {"shift left", F1({.aSrc = 9, .aDst = 0, .shift = 0, .flagInhibit = 0}), 0x8001, 0, 0, 0x0002, 0x0002,
         0, 0, 0, 1, 0, 0},
        {"shift right", F1({.aSrc = 9, .aDst = 0, .shift = 1, .flagInhibit = 0}), 0x0003, 0, 0, 0x0001,
         0x0001, 0, 0, 0, 1, 0, 0},
        // With SR shifted the adder's carry enters bit 15, and R bit 0 enters SR bit 15.
        {"shift right with SR",
         F1({.aSrc = 9, .aDst = 0, .shift = 1, .srInhibit = 0, .flagInhibit = 0, .bSrc = 0}), 0x8003, 0x8000,
         0x0001, 0x8001, 0x8001, 0x8000, 0x8000, 0, 1, 1, 1},
        // A multiply step with SR bit 0 clear adds nothing.
        {"multiply step",
         F1({.aSrc = 9, .aDst = 0, .shift = 1, .srInhibit = 0, .flagInhibit = 0, .bSrc = 0, .seq = 1}),
         0x0004, 0x0010, 0x0002, 0x0002, 0x0002, 0x0010, 0x0001, 0, 0, 0, 0},
        {"rotate", F1({.aSrc = 9, .aDst = 0, .shift = 2, .flagInhibit = 0}), 0x0001, 0, 0, 0x8000, 0x8000, 0,
         0, 0, 1, 1, 0},
        // Inhibited flags keep the values before (all set here).
        {"flags kept", F1({.aSrc = 9, .aDst = 0, .flagInhibit = 1}), 0x0005, 0, 0, 0x0005, 0x0005, 0, 0, 1, 1,
         1, 1},
        // Format 2 neither shifts SR nor changes a flag.
        {"format 2", F2({.aSrc = 9, .aDst = 0, .shift = 3, .srInhibit = 0, .flagInhibit = 0}, {}), 0x0000, 0,
         0x0004, 0, 0, 0, 0x0004, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tpu().vtt_Reset();
        e().a = c.a;
        e().p = c.p;
        e().sr = c.sr;
        const bool keep = std::string(c.name) == "flags kept" || std::string(c.name) == "format 2";
        e().z = e().c = e().n = e().v = keep ? 1 : 0;
        EXPECT_EQ(Exec(c.word), "");
        EXPECT_EQ(e().result, c.result);
        EXPECT_EQ(e().a, c.aAfter);
        EXPECT_EQ(e().p, c.pAfter);
        EXPECT_EQ(e().sr, c.srAfter);
        EXPECT_EQ(e().z, c.z);
        EXPECT_EQ(e().c, c.c);
        EXPECT_EQ(e().n, c.n);
        EXPECT_EQ(e().v, c.v);
    }
}

TEST_F(TpuEngine, BusSourcesAndDestinations) {
    auto setUp = [&] {
        tpu().vtt_Reset();
        e().p = 0xA55A;
        e().dec = 3;
        e().chan = 5;
        e().a = 0x1111;
        e().sr = 0x2222;
        e().diob = 0x3333;
        e().ert = 0x6666;
        e().aBus = 0x7777;
        e().bBus = 0x0BBB;
        tpu().TimeBases().tcr1 = 0x4444;
        tpu().TimeBases().tcr2 = 0x5555;
        tpu().Channels().match[5] = 0x0999;
    };
    // The A bus through A := A bus + 0.
    const struct {
        uint32_t source;
        uint16_t value;
        bool illegal;
    } sources[] = {{0, 0x5A, false},    {1, 0xA5, false},    {2, 3, false},       {3, 0x50, false},
                   {4, 0, false},       {5, 0x7777, true},   {6, 0x7777, true},   {7, 0, false},
                   {8, 0xA55A, false},  {9, 0x1111, false},  {10, 0x2222, false}, {11, 0x3333, false},
                   {12, 0x4444, false}, {13, 0x5555, false}, {14, 0x6666, false}, {15, 0, false}};
    for (const auto& s : sources) {
        SCOPED_TRACE(s.source);
        setUp();
        const std::string shown = Exec(F1({.aSrc = s.source, .aDst = 0}));
        EXPECT_EQ(e().a, s.value);
        EXPECT_EQ(Has(shown, "An illegal A_BUS_SRC microinstruction has been encountered."), s.illegal)
            << shown;
    }
    // READ_MER: ERT becomes the match register of H3 (CHAN three microinstructions back, 5 here).
    setUp();
    e().h1 = e().h2 = 5;
    Exec(F1({.aSrc = 4, .aDst = 15}));
    EXPECT_EQ(e().ert, 0x0999u);

    const struct {
        uint32_t source;
        uint16_t value;
        bool illegal;
    } bSources[] = {{0, 0xA55A, false}, {1, 0x1111, false}, {2, 0x2222, false}, {3, 0x3333, false},
                    {4, 0x0BBB, true},  {5, 0x0BBB, true},  {6, 0x0BBB, true},  {7, 0, false}};
    for (const auto& s : bSources) {
        SCOPED_TRACE(s.source);
        setUp();
        const std::string shown = Exec(F1({.aSrc = 15, .aDst = 0, .bSrc = s.source}));
        EXPECT_EQ(e().a, s.value);
        EXPECT_EQ(Has(shown, "An illegal B_BUS_SRC microinstruction has been encountered."), s.illegal);
    }

    // Destinations, written with R = P = 0x12A7.
    const struct {
        uint32_t destination;
        std::function<void()> check;
        bool illegal;
    } destinations[] = {
        {0, [&] { EXPECT_EQ(e().a, 0x12A7u); }, false},
        {1, [&] { EXPECT_EQ(e().sr, 0x12A7u); }, false},
        {2, [&] { EXPECT_EQ(e().ert, 0x12A7u); }, false},
        {3, [&] { EXPECT_EQ(e().diob, 0x12A7u); }, false},
        {4, [&] { EXPECT_EQ(e().p, 0xA7A7u); }, false},
        {5, [&] { EXPECT_EQ(e().a, 0x1111u); }, true},
        {6, [&] { EXPECT_EQ(e().p, 0x12A7u); }, false},
        {7, [&] { EXPECT_EQ(e().p, 0x12A7u); }, false},
        {8,
         [&] {
             EXPECT_EQ(e().link, 0xAu);
             EXPECT_EQ(tpu().Channels().lsl, 1u << 10);
         },
         false},
        {9,
         [&] {
             EXPECT_EQ(e().chan, 0xAu);
             EXPECT_EQ(e().dec, 3u);
         },
         false},
        {10, [&] { EXPECT_EQ(e().dec, 7u); }, false},
        {11,
         [&] {
             EXPECT_EQ(e().chan, 0xAu);
             EXPECT_EQ(e().dec, 7u);
         },
         false},
        {12, [&] { EXPECT_EQ(tpu().TimeBases().tcr1, 0x12A7u); }, false},
        {13, [&] { EXPECT_EQ(tpu().TimeBases().tcr2, 0x12A7u); }, false},
        {14, [&] { EXPECT_EQ(e().a, 0x1111u); }, true},
        {15, [&] { EXPECT_EQ(e().a, 0x1111u); }, false},
    };
    for (const auto& d : destinations) {
        SCOPED_TRACE(d.destination);
        setUp();
        e().p = 0x12A7;
        const std::string shown = Exec(F1({.aSrc = 8, .aDst = d.destination}));
        d.check();
        EXPECT_EQ(Has(shown, "An illegal A_BUS_DST microinstruction has been encountered."), d.illegal);
    }
    // P bits 7-0 from A's low byte; a LINK to a channel whose LSR is already set warns.
    setUp();
    Exec(F1({.aSrc = 9, .aDst = 6}));
    EXPECT_EQ(e().p, 0xA511u);
    setUp();
    tpu().SetLsl(1u << 1);
    EXPECT_TRUE(Has(Exec(F1({.aSrc = 9, .aDst = 8})), "A Link Service Request (LSR) has been issued"));
}

TEST_F(TpuEngine, ParameterRamTransfersByModeAndZeroTransfersByType) {
    struct Case {
        int32_t type;
        uint32_t mode, field, write;
        uint16_t diob;
        // Read: the register and the location read (-1: zero, nothing read); write: the location and value.
        bool intoDiob;
        int32_t channel, parameter;
        uint16_t written;
    };
    // CHAN (so H1) is 2.
    const Case cases[] = {
        {1, 0, 0x03, 0, 0, false, 2, 3, 0},      {1, 1, 0, 0, 0x56, false, 5, 3, 0},
        {1, 2, 0x2A, 0, 0, false, 5, 2, 0},      {1, 4, 0x01, 0, 0, true, 2, 1, 0},
        {1, 5, 0, 1, 0x34, false, 3, 2, 0x34},   {1, 6, 0x7F, 1, 0x1234, false, 15, 7, 0x1234},
        {2, 0, 0x43, 0, 0, false, -1, 3, 0},     {1, 0, 0x43, 0, 0, false, 2, 3, 0},
        {2, 4, 0x41, 1, 0x4321, false, 2, 1, 0}, {2, 5, 0x40, 1, 0x34, false, 3, 2, 0},
        {2, 5, 0x40, 0, 0x34, true, 3, 2, 0},    {2, 4, 0x42, 0, 0x77, true, -1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " mode " + std::to_string(c.mode) + " field " +
                     std::to_string(c.field) + (c.write ? " write" : " read"));
        ASSERT_EQ(tpu().vtt_SetMemoryConfig(c.type, 2048), 0);
        tpu().vtt_Reset();
        for (int32_t n = 0; n < 16; ++n) {
            for (int32_t p = 0; p < 8; ++p) {
                Write16(Tpu_Sim_Target::ParameterAddress(n, p), static_cast<uint16_t>(0x1000 + 16 * n + p));
            }
        }
        e().chan = 2;
        e().diob = c.diob;
        e().p = c.diob;
        Exec(F1({}, c.write, c.mode, c.field));
        if (c.write) {
            EXPECT_EQ(Read16(Tpu_Sim_Target::ParameterAddress(c.channel, c.parameter)), c.written);
        } else {
            const uint16_t expected =
                c.channel < 0 ? 0 : static_cast<uint16_t>(0x1000 + 16 * c.channel + c.parameter);
            EXPECT_EQ(c.intoDiob ? e().diob : e().p, expected);
        }
    }
    // No transfer in modes 3 and 7.
    tpu().vtt_Reset();
    e().p = 0x5555;
    Exec(F1({}, 0, 3, 0x11));
    Exec(F1({}, 0, 7, 0x11));
    EXPECT_EQ(e().p, 0x5555u);
}

// ---- Channel control and the channel history ---------------------------------------------------------

TEST_F(TpuEngine, EachSubOperationUsesItsHistoryChannel) {
    Tpu_Channels& ch = tpu().Channels();
    e().h4 = 9;
    tpu().SetLsl(static_cast<uint16_t>(1u << 9));
    ch.capture[5] = 0x0CAF;
    // CHAN := 5: the next microinstruction's H1 is 5, its H2 and H3 still 0.
    Exec(F5({.aSrc = 7, .aDst = 9, .imm = 0x50}));
    EXPECT_EQ(e().chan, 5u);
    // Flag and SRI control on H2 = 0; PAC, TBS (an output, captures on TCR2) and PSC on H1 = 5.
    Exec(F3({.cond = 15, .tbs = 6, .pac = 1, .polarity = 1, .psc = 1, .flagCtl = 1, .sri = 0}));
    EXPECT_EQ(ch.flag0, 1u);
    EXPECT_EQ(ch.sri, 0xFFFEu);
    EXPECT_EQ(ch.pinAction[5], 1u);
    EXPECT_EQ(ch.direction, 1u << 5);
    EXPECT_EQ(ch.captureTcr2, 1u << 5);
    EXPECT_EQ(ch.matchTcr2, 0u);
    EXPECT_NE(tpu().CachedPins()[0] & (1u << (16 + 5)), 0u) << "PSC 1 drives the output high";
    // LSL negation and the interrupt request go to H4; TDL and MRL negations to H1, a microcycle later.
    Exec(F2({}, {.tdlNeg = 0, .mrlNeg = 0, .lslNeg = 0, .flagCtl = 3, .circ = 0}));
    EXPECT_EQ(ch.lsl, 0u);
    EXPECT_EQ(Read16(0x20), 1u << 9);
    EXPECT_EQ(ch.flag1, 1u << 5) << "H2 is 5 two microinstructions after the write";
    EXPECT_EQ(ch.pendingTdlNegation, 1u);
    EXPECT_EQ(ch.pendingTdlChannel, 5);
    EXPECT_EQ(ch.pendingMrlChannel, 5);
    // Two microinstructions after the CHAN write ERT takes the capture register of H2.
    EXPECT_EQ(e().ert, 0x0CAFu);
    // Channel control from P: PAC = P bits 4-2, PSC = P bits 1-0, TBS = P bits 8-5 (7: an output on TCR2).
    e().p = static_cast<uint16_t>((7u << 5) | (3u << 2) | 2u);
    ch.direction = 0;
    Exec(F3({.cond = 15, .polarity = 1, .fromP = 0}));
    EXPECT_EQ(ch.pinAction[5], 3u);
    EXPECT_EQ(ch.matchTcr2, 1u << 5);
    EXPECT_EQ(tpu().CachedPins()[0] & (1u << (16 + 5)), 0u) << "PSC 2 drives it low";
    // Match-on select of format 5 on H2.
    Exec(F5({.matchOn = 1}));
    EXPECT_EQ(ch.matchOnEqual, 1u << 5);
    Exec(F5({.matchOn = 0}));
    EXPECT_EQ(ch.matchOnEqual, 0u);
}

TEST_F(TpuEngine, MatchRegisterHazardsAfterAChanWrite) {
    Tpu_Channels& ch = tpu().Channels();
    ch.capture[5] = 0x0CAF;
    ch.match[0] = 0x0111;
    e().ert = 0x0EEE;
    // WRITE_MER one microinstruction after CHAN changed: a warning, ERT to H2 (still 0).
    Exec(F5({.aSrc = 7, .aDst = 9, .imm = 0x50}));
    std::string shown = Exec(F2({}, {.writeMer = 0}));
    EXPECT_TRUE(Has(shown, "\"WRITE_MER\" instruction was encountered 1 micro-instruction after")) << shown;
    EXPECT_EQ(ch.pendingMatchChannel, 0);
    EXPECT_EQ(ch.pendingMatchValue, 0x0EEEu);
    EXPECT_EQ(ch.pendingMrleSet, 1u);
    // Two after: no warning, and without an ERT write the capture register of H2 is written.
    tpu().vtt_Reset();
    ch.capture[5] = 0x0CAF;
    e().ert = 0x0EEE;
    Exec(F5({.aSrc = 7, .aDst = 9, .imm = 0x50}));
    Exec(F5({}));
    shown = Exec(F2({}, {.writeMer = 0}));
    EXPECT_EQ(shown, "");
    EXPECT_EQ(ch.pendingMatchChannel, 5);
    EXPECT_EQ(ch.pendingMatchValue, 0x0CAFu);
    // Two after with ERT written by the same microinstruction: ERT's new value.
    tpu().vtt_Reset();
    Exec(F5({.aSrc = 7, .aDst = 9, .imm = 0x50}));
    Exec(F5({}));
    Exec(F2({.aSrc = 7, .aDst = 2, .bSrc = 7}, {.writeMer = 0}));
    EXPECT_EQ(ch.pendingMatchValue, 0u);
    // READ_MER reads the match register of H3 into ERT and puts 0 on the A bus. One microinstruction
    // after the change H3 is still the old channel and nothing warns; two after it still is, with the
    // warning, and the channel change then loads ERT from the capture register of H2; three after, the
    // new channel's.
    struct ReadMer {
        int32_t after;
        bool warns;
        uint16_t ert;
    };
    for (const ReadMer& r :
         {ReadMer{1, false, 0x0111}, ReadMer{2, true, 0x0CAF}, ReadMer{3, false, 0x0555}}) {
        SCOPED_TRACE(r.after);
        tpu().vtt_Reset();
        ch.match[0] = 0x0111;
        ch.match[5] = 0x0555;
        ch.capture[5] = 0x0CAF;
        e().a = 0x7777;
        Exec(F5({.aSrc = 7, .aDst = 9, .imm = 0x50}));
        for (int32_t n = 1; n < r.after; ++n) {
            Exec(F5({}));
        }
        e().ert = 0x0EEE;
        shown = Exec(F1({.aSrc = 4, .aDst = 0}));
        EXPECT_EQ(Has(shown, "\"READ_MER\" instruction was encountered 2 micro-instruction after"), r.warns)
            << shown;
        EXPECT_EQ(e().aBus, 0u);
        EXPECT_EQ(e().a, 0u);
        EXPECT_EQ(e().ert, r.ert);
    }
}

TEST_F(TpuEngine, ATcrReadRightAfterItsWriteGetsTheOldValue) {
    tpu().TimeBases().tcr1 = 0x4444;
    Exec(F5({.aSrc = 7, .aDst = 12, .imm = 0x12}));
    EXPECT_EQ(tpu().TimeBases().tcr1, 0x12u);
    std::string shown = Exec(F1({.aSrc = 12, .aDst = 0}));
    EXPECT_EQ(e().a, 0x4444u);
    EXPECT_TRUE(Has(shown, "A sequental TCRx write then read was detected.")) << shown;
    shown = Exec(F1({.aSrc = 12, .aDst = 0}));
    EXPECT_EQ(e().a, 0x12u);
    EXPECT_EQ(shown, "");
    // Two microinstructions after the write the new value, without a warning.
    tpu().TimeBases().tcr2 = 0x5555;
    Exec(F5({.aSrc = 7, .aDst = 13, .imm = 0x34}));
    Exec(F5({}));
    EXPECT_EQ(Exec(F1({.aSrc = 13, .aDst = 0})), "");
    EXPECT_EQ(e().a, 0x34u);
}

// ---- Branches and flow ------------------------------------------------------------------------------

TEST_F(TpuEngine, BranchConditionsByPolarityAndType) {
    struct Case {
        uint32_t cond;
        int32_t type;
        std::function<void()> makeTrue;
        uint32_t tbs;
    };
    Tpu_Channels& ch = tpu().Channels();
    // H2 is 3 in the branch (the channel the microinstruction before last left).
    const Case cases[] = {
        {0, 1, [&] { e().n = 1; }, 15},
        {1, 1, [&] { e().z = 1; }, 15},
        {1, 1, [&] { e().c = 1; }, 15},
        {2, 1, [&] { e().v = 1; }, 15},
        {3, 1, [&] { e().n = 1; }, 15},
        {4, 1, [&] { e().c = 1; }, 15},
        {5, 1, [&] { e().z = 1; }, 15},
        {6, 1, [&] { ch.flag1 = 1u << 3; }, 15},
        {7, 1, [&] { ch.flag0 = 1u << 3; }, 15},
        {8, 1, [&] { e().branchPla = 2; }, 15},
        {9, 1, [&] { e().branchPla = 1; }, 15},
        {10, 1, [&] { e().branchPla = 4; }, 15},
        {11, 1, [&] { e().branchPla = 8; }, 15},
        {12, 1, [&] { e().branchPla = 16; }, 15},
        {13, 1, [&] { ch.pinStateLatch[1] = 1u << 3; }, 15},
        {13, 2, [&] { SetPin(3); }, 14},
        {14, 2, [&] { ch.flag2 = 1u << 3; }, 15},
    };
    for (const Case& c : cases) {
        for (uint32_t polarity : {1u, 0u}) {
            for (bool isTrue : {true, false}) {
                SCOPED_TRACE("cond " + std::to_string(c.cond) + " type " + std::to_string(c.type) +
                             " polarity " + std::to_string(polarity) + (isTrue ? " true" : " false"));
                ASSERT_EQ(tpu().vtt_SetMemoryConfig(c.type, 2048), 0);
                tpu().vtt_Reset();
                tpu().GetMemMap().ClearCoverage();
                e().branchPla = 0;
                Steps(1);
                if (isTrue) {
                    c.makeTrue();
                }
                e().h1 = 3;
                Exec(F3({.cond = c.cond, .target = 0x40, .tbs = c.tbs, .polarity = polarity}));
                const bool taken = isTrue == (polarity == 1);
                EXPECT_EQ(e().prefetch, taken ? 0x40 : 0x108);
                uint16_t flags = 0;
                tpu().GetMemMap().GetWordFlags(0x100, flags);
                EXPECT_EQ(flags & (mem_attr::TAKEN | mem_attr::NOT_TAKEN),
                          taken ? mem_attr::TAKEN : mem_attr::NOT_TAKEN);
            }
        }
    }
    // The present pin only with TBS 14 on a TPU2: the latch otherwise.
    ASSERT_EQ(tpu().vtt_SetMemoryConfig(2, 2048), 0);
    tpu().vtt_Reset();
    SetPin(3);
    e().h1 = 3;
    Exec(F3({.cond = 13, .target = 0x40}));
    EXPECT_EQ(e().prefetch, 0x108);
    // Branch 14 on a TPU1 is an error and false; 15 is always false.
    ASSERT_EQ(tpu().vtt_SetMemoryConfig(1, 2048), 0);
    tpu().vtt_Reset();
    ch.flag2 = 0xFFFF;
    const std::string shown = Exec(F3({.cond = 14, .target = 0x40, .polarity = 1}));
    EXPECT_TRUE(Has(shown, "An illegal TPU1 branch has been encountered.")) << shown;
    EXPECT_EQ(e().prefetch, 0x108);
    Exec(F3({.cond = 15, .target = 0x40, .polarity = 0}));
    EXPECT_EQ(e().prefetch, 0x40);
}

TEST_F(TpuEngine, JumpsCallsAndReturnsWithAndWithoutFlush) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> program;
        uint32_t marks;
    };
    const Case cases[] = {
        {"jump executing the next",
         {{0, F4({.flow = 0, .flushInhibit = 1, .target = 0x10})},
          {4, Mark(1)},
          {8, Mark(2)},
          {0x10, Mark(4, 2)}},
         Marks({1, 4})},
        {"jump flushing it",
         {{0, F4({.flow = 0, .flushInhibit = 0, .target = 0x10})},
          {4, Mark(1)},
          {8, Mark(2)},
          {0x10, Mark(4, 2)}},
         Marks({4})},
        // A call that executes the next microinstruction returns after it; the flushing return skips one.
        {"call, flushed return",
         {{0, F4({.flow = 1, .flushInhibit = 1, .target = 0x20})},
          {4, Mark(1)},
          {8, Mark(2, 2)},
          {0x20, Mark(4)},
          {0x24, F4({.flow = 2, .flushInhibit = 0})},
          {0x28, Mark(8)}},
         Marks({1, 4, 2})},
        {"flushed call, return",
         {{0, F4({.flow = 1, .flushInhibit = 0, .target = 0x20})},
          {4, Mark(1)},
          {8, Mark(2, 2)},
          {0x20, Mark(4)},
          {0x24, F4({.flow = 2, .flushInhibit = 1})},
          {0x28, Mark(8)}},
         Marks({4, 8, 1, 2})},
        // A repeat with DEC 3 runs once to start and three times more, leaving DEC 15.
        {"repeat",
         {{0, F5({.aSrc = 7, .aDst = 10, .imm = 3})}, {4, Mark(1, 1)}, {8, END}},
         Marks({1, 1, 1, 1})},
        // A decrementor-counted return: the two microinstructions after the start, then back to the caller.
        {"decrementor return",
         {{0, F4({.flow = 1, .flushInhibit = 0, .target = 0x20})},
          {4, Mark(4, 2)},
          {0x20, F5({.aSrc = 7, .aDst = 10, .imm = 2, .seq = 0})},
          {0x24, Mark(1)},
          {0x28, Mark(2)},
          {0x2C, Mark(8)}},
         Marks({1, 2, 4})},
        // A flushed slot counts for the decrementor: the jump and the slot it flushes use up two of three.
        {"decrementor return over a flushed slot",
         {{0, F4({.flow = 1, .flushInhibit = 0, .target = 0x20})},
          {4, Mark(4, 2)},
          {0x20, F5({.aSrc = 7, .aDst = 10, .imm = 3, .seq = 0})},
          {0x24, F4({.flow = 0, .flushInhibit = 0, .target = 0x40})},
          {0x28, Mark(8)},
          {0x40, Mark(1)},
          {0x44, Mark(2)}},
         Marks({1, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tpu().vtt_Reset();
        for (const auto& [address, word] : c.program) {
            PutCode(address, word);
        }
        std::string shown;
        int32_t steps = 0;
        shown = Shown([&] { steps = Thread(0); });
        EXPECT_GT(steps, 0);
        EXPECT_EQ(e().a, c.marks);
        EXPECT_EQ(shown, "");
        if (std::string(c.name) == "repeat") {
            EXPECT_EQ(e().dec, 15u);
        }
        if (std::string(c.name) == "jump flushing it") {
            // The flushed slot ran as 0xFFFFFFFF: not marked executed.
            uint16_t flags = 0;
            tpu().GetMemMap().GetWordFlags(4, flags);
            EXPECT_EQ(flags & mem_attr::EXECUTED, 0);
            tpu().GetMemMap().GetWordFlags(0x10, flags);
            EXPECT_NE(flags & mem_attr::EXECUTED, 0);
        }
    }
}

TEST_F(TpuEngine, ReturnWithoutCallAndBankRollover) {
    PutProgram(0, {Mark(1), F4({.flow = 2, .flushInhibit = 1}), Mark(2, 2)});
    std::string shown = Shown([&] { Thread(0); });
    EXPECT_TRUE(Has(shown, "A \"RETURN\" statement was encountered but there has not been a CALL")) << shown;
    EXPECT_TRUE(Has(shown, "Illegal TPU code address encountered.")) << "the return address is -1";
    EXPECT_EQ(e().a, Marks({1, 2}));

    // The last microinstruction of the bank is followed by the bank's first, with the warning before it runs.
    tpu().vtt_Reset();
    PutProgram(2040, {Mark(1), Mark(2)});
    PutCode(0, Mark(4, 2));
    shown = Shown([&] { Thread(2040); });
    EXPECT_TRUE(Has(shown, "A preceding instruction was the last one in the bank.")) << shown;
    EXPECT_EQ(e().a, Marks({1, 2, 4}));
    // An explicit jump to 0 from there does not warn.
    tpu().vtt_Reset();
    PutProgram(2040, {Mark(1), F4({.flow = 0, .flushInhibit = 0, .target = 0})});
    PutCode(0, Mark(4, 2));
    EXPECT_EQ(Shown([&] { Thread(2040); }), "");
    EXPECT_EQ(e().a, Marks({1, 4}));
    // Nor does one without a flush at 2040, the last microinstruction running in its slot, nor a taken
    // branch there.
    for (const uint32_t jump : {F4({.flow = 0, .flushInhibit = 1, .target = 0}),
                                F3({.cond = 15, .flushInhibit = 1, .target = 0, .polarity = 0})}) {
        tpu().vtt_Reset();
        PutProgram(2040, {jump, Mark(2)});
        PutCode(0, Mark(4, 2));
        EXPECT_EQ(Shown([&] { Thread(2040); }), "");
        EXPECT_EQ(e().a, Marks({2, 4}));
    }
}

} // namespace

namespace {

// A breakpoint's opcode in the code stops the step that would fetch it; taken out, the thread runs on.
TEST_F(TpuEngine, ABreakpointInTheCodeStopsTheStepThatFetchesIt) {
    PutProgram(0x40, {Mark(1), Mark(2), END});
    ASSERT_EQ(tpu().ToggleAddressBkpnt(0x44), 0);
    ASSERT_NE(manager.GetBkpntLink(), nullptr);
    manager.GetBkpntLink()->InsertBkpntOpcodes(0);
    ASSERT_EQ(Code(0x44), Tpu_Sim_Target::BREAKPOINT_MARKER);
    PutFunction(0, Entry(0x40));
    Request(0, 2);
    int32_t stop = 0;
    int32_t result = 0;
    int32_t steps = 0;
    while (result != 2 && ++steps < 50) {
        result = tpu().Step(stop);
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(e().a, Marks({1})) << "the first microinstruction ran, the second did not";
    manager.GetBkpntLink()->RemoveBkpntOpcodes(0);
    ASSERT_EQ(tpu().ToggleAddressBkpnt(0x44), 0);
    EXPECT_NE(Code(0x44), Tpu_Sim_Target::BREAKPOINT_MARKER);
    EXPECT_GT(RunThread(), 0);
    EXPECT_EQ(e().a, Marks({1, 2}));
}

// ---- A whole function --------------------------------------------------------------------------------

// The tests' own function, loaded from its listing: a host request starts a pin that toggles on TCR1
// matches every half period (parameter 0), each match flagging the channel's interrupt.
TEST_F(TpuEngine, AHostRequestedTogglerFromItsListing) {
    int32_t loaded = -1;
    const std::string shown =
        Shown([&] { loaded = tpu().load_code(VREX_CPU32_TPU_TEST_DATA_DIR "/pin_toggle.asc"); });
    ASSERT_EQ(loaded, 0) << shown;
    EXPECT_EQ(shown, "") << "entry words flagged, code flagged, no source warning";
    const int32_t channel = 2;
    const uint16_t half = 0x20;
    tpu().WriteParameter(channel, 0, half, false);
    tpu().CierPort().Write16(1u << channel);
    Request(channel, 1, 3, 5);
    std::vector<uint16_t> toggles;
    int32_t interrupts = 0;
    bool pin = false;
    int32_t stop = 0;
    const std::string said = Shown([&] {
        // Six toggles, then time for the last match's thread.
        for (int32_t step = 0, after = 0; step < 20000 && after < 50; ++step) {
            tpu().Step(stop);
            const bool now = ((tpu().CachedPins()[0] >> (16 + channel)) & 1u) != 0;
            if (now != pin) {
                toggles.push_back(static_cast<uint16_t>(tpu().TimeBases().tcr1));
                pin = now;
            }
            if (tpu().CisrPort().Read16() != 0) {
                EXPECT_EQ(tpu().CisrPort().Read16(), 1u << channel);
                ++interrupts;
                tpu().CisrPort().Write16(0);
            }
            after += toggles.size() >= 6 ? 1 : 0;
        }
    });
    EXPECT_EQ(said, "");
    ASSERT_EQ(toggles.size(), 6u);
    EXPECT_EQ(interrupts, 6) << "one a match";
    for (size_t k = 1; k < toggles.size(); ++k) {
        EXPECT_EQ(static_cast<uint16_t>(toggles[k] - toggles[k - 1]), half) << k;
    }
    EXPECT_EQ(tpu().HsrrPort().Read32() >> (2 * channel) & 3u, 0u) << "the host request is served";
    // One init thread (entry 0, the pin low) and a match thread a toggle, at entries 4 and 6 by the pin.
    const Tpu_Thread_Stats& t = tpu().Stats();
    EXPECT_EQ(t.count[channel * 16 + 0].low, 1u);
    EXPECT_EQ(t.count[channel * 16 + 4].low + t.count[channel * 16 + 6].low, 6u);
    EXPECT_EQ(t.worst[channel * 16 + 4], 2);
}

} // namespace
