/*
 * Checks the debugger-style setting accesses of the simulated eTPU: a request with an id, a
 * direction and an index goes into vtt_SettingxAccess, and either the request or the engine's
 * state is examined afterwards. Most of the ground is covered by a table of rows, each with a step
 * that prepares the engine and request and a step that checks the outcome. One loop resets the
 * target, prepares, accesses and checks row by row, so a row has to build the state it needs
 * itself. The later tests cover what a row cannot express: opcodes that have really run, index
 * clamping, and targets built from other scripts. The last test formats the unit text directly,
 * without an engine.
 */
#include "ETpuArithFixture.h"

#include "engine/etpu/ETpuTables.h"
#include "engine/framework/run/Setting_Access_Data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;

using T = ETpu_Sim_Target;
using D = Setting_Access_Data;

// A channel other than 0, so that an access that ignores the index and writes channel 0 leaves a
// different mask: bit 6 gives 0x40, channel 0 would give 0x01.
constexpr int32_t kCh = 6;
constexpr uint32_t kBit = 1u << kCh;

// One access and its expectation. Direction 0 reads and 1 writes; the index is copied into the
// request before the preparing step runs, so that step may still change the request. Both
// functions receive the target as an argument instead of capturing it, because the rows are built
// apart from the fixture.
struct Case {
    const char* name;
    int32_t id;
    int32_t direction;
    int32_t index;
    // Sets the engine's state and the request before the access.
    std::function<void(T&, D&)> before;
    // What the access must give or leave.
    std::function<void(T&, const D&)> check;
};

// For rows whose expectation rests on the state after the reset alone, or on a request that is
// sent with its fields as constructed.
void NoSetup(T&, D&) {}

// A std::string must not be built from a null pointer, so a missing text becomes a visible marker.
// A comparison then fails with a readable message instead of crashing the test.
std::string Text(const D& d) {
    return d.text ? d.text : "<null>";
}

// Fetches a pin word by a 32-bit read through the memory map, not from the image, so a pin write
// is checked by the route other readers of that space take. The offset counts bytes: 8 is used for
// the output pins and 12 for the input pins, matching words 2 and 3 that the read rows set through
// PinWords.
uint32_t NodeWord(T& t, uint32_t offset) {
    Mem_Access_Data request;
    request.Set(offset, Top_ETpu_Target::NODES_SPACE, MEM_READ_32);
    t.GetMemMap().vmm_MemAccess(request);
    return request.data32;
}

// Reads of boolean and word registers of the image: the value set is the value read.
template <typename F> Case FlagRead(const char* name, int32_t id, F field) {
    // The accessor has to return a reference, since the preparing step assigns through it. It is
    // captured by value because the row is used long after this function has returned.
    return {name,
            id,
            0,
            kCh,
            [field](T& t, D&) { field(t) = 1; },
            [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }};
}
// The same accessor serves twice here: first to clear the flag, then to look at it after the
// access.
template <typename F> Case FlagWrite(const char* name, int32_t id, F field) {
    return {name,
            id,
            1,
            kCh,
            [field](T& t, D& d) {
                // Clearing first means that a flag already set by the reset cannot pass for a
                // successful write.
                field(t) = 0;
                d.SetBit1(1);
            },
            [field](T& t, const D&) { EXPECT_EQ(field(t), 1); }};
}
// The accessor may return a copy, because this row only looks at the register. The value has bits
// above bit 23, 0xAB123456, and the register must end as 0x123456, so a write that stores the
// request unmasked fails.
template <typename F> Case Word24Write(const char* name, int32_t id, F field) {
    return {name,
            id,
            1,
            kCh,
            [](T&, D& d) { d.value24 = 0xAB123456; },
            [field](T& t, const D&) { EXPECT_EQ(field(t), 0x123456u) << "24-bit writes keep 24 bits"; }};
}
// A channel bit of a mask: the read shows it, the write sets it for the channel alone.
template <typename F> Case BitRead(const char* name, int32_t id, F reg) {
    return {name,
            id,
            0,
            kCh,
            [reg](T& t, D&) { reg(t).Write(kBit | 1u); },
            [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }};
}
// For masks that are plain words. The check compares the whole word with 0x40, so a write that
// also touches another channel's bit fails.
template <typename F> Case BitWrite(const char* name, int32_t id, F mask) {
    return {name,
            id,
            1,
            kCh,
            [mask](T& t, D& d) {
                // Starting from zero makes the expected word exactly the channel's bit, whatever
                // the reset left there.
                mask(t) = 0;
                d.SetBit1(1);
            },
            [mask](T& t, const D&) { EXPECT_EQ(mask(t), kBit); }};
}
// As BitWrite, for a change-notifying register: the write also raises the recompute flag.
template <typename F> Case SignalledBitWrite(const char* name, int32_t id, F reg) {
    // The accessor returns a U32EventReg, so the row goes through Write and Get instead of
    // assigning to a word.
    return {name,
            id,
            1,
            kCh,
            [reg](T& t, D& d) {
                reg(t).Write(0);
                // This has to follow the Write above, which can raise the flag itself. In the
                // other order the flag could be left over from the preparation and the last check
                // would prove nothing.
                t.ChannelHw().recompute = 0;
                d.SetBit1(1);
            },
            [reg](T& t, const D&) {
                EXPECT_EQ(reg(t).Get(), kBit);
                EXPECT_EQ(t.ChannelHw().recompute, 1) << "signalled";
            }};
}

// A write that is ignored: no register it could name changes.
Case Ignored(int32_t id) {
    // These rows share one name, so the id in the trace message is what tells them apart when one
    // fails.
    return {"ignored",
            id,
            1,
            kCh,
            [](T& t, D& d) {
                ETpuRegisterImage& r = t.Regs();
                // The registers get five different values, and none equals a value put into the
                // request below. A write that strays into one of them, or a copy from one to
                // another, therefore shows up.
                r.pc = 0x40;
                r.p = 0x55;
                r.a = 0x66;
                r.rar = 0x77;
                r.link = 0x88;
                // The request is filled at several widths, so the row does not depend on which of
                // them a handler for this id would pick up.
                d.value8 = 1;
                d.value16 = 2;
                d.value24 = 3;
                d.value32 = 4;
                d.flagBits = 0xFFFF;
            },
            [](T& t, const D&) {
                const ETpuRegisterImage& r = t.Regs();
                EXPECT_EQ(r.pc, 0x40u);
                EXPECT_EQ(r.p, 0x55u);
                EXPECT_EQ(r.a, 0x66u);
                EXPECT_EQ(r.rar, 0x77u);
                EXPECT_EQ(r.link, 0x88u);
            }};
}

// The order matters: the position in this array is added to the id of the first mode mask to get
// the id of the entry. Moving or inserting an entry pairs the following masks with the wrong ids.
const ETpuModeMask kModes[] = {MODE_MCAP,  MODE_M1ET,  MODE_M1EM2, MODE_M1BM2, MODE_M2BM1, MODE_M2BT,
                               MODE_T1BM1, MODE_T2BM1, MODE_TBM2,  MODE_T1ET2, MODE_TSR,   MODE_TCAP};

// Builds the whole table: literal rows, rows from the helpers above, and rows added by the loops
// at the end. The literal rows capture nothing, while the helper and loop rows carry copies of
// their accessor or mask, so the vector can be returned and used freely.
std::vector<Case> Cases() {
    std::vector<Case> cases = {
        // ---- reads ----
        {"SRL", setting_id::ETPU_SRL, 0, 0, [](T& t, D&) { t.Scheduler().srl = 0x80000011; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x80000011u); }},
        {"SGL", setting_id::ETPU_SGL, 0, 0, [](T& t, D&) { t.Scheduler().sgl = 0x00F00001; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x00F00001u); }},
        {"LSR mask", setting_id::ETPU_LSR_MASK, 0, 0, [](T& t, D&) { t.SimChannels().lsr.Write(0x12345678); },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x12345678u); }},
        {"requests as shown, without the disabled channels", setting_id::ETPU_PENDING_REQUESTS, 0, 0,
         [](T& t, D&) {
             // Four different sources get one channel each, bits 1 to 4, together 0x1E. Channel 2
             // is then disabled, which removes 0x04 and leaves the expected 0x1A. If one of the
             // sources were left out of the sum, its bit would be missing.
             t.Channels().mrlA.Write(1u << 1);
             t.Channels().mrlB.Write(1u << 2);
             t.Channels().tdlA.Write(1u << 3);
             t.Channels().tdlB.Write(1u << 4);
             t.Channels().serviceDisable = 1u << 2;
         },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x1Au); }},
        {"time slots", setting_id::ETPU_TIME_SLOTS, 0, 0, NoSetup,
         [](T& t, const D& d) {
             // Without this check two empty texts would compare equal below and the row would pass
             // without showing anything.
             EXPECT_FALSE(t.GetTimeSlotText().empty());
             EXPECT_EQ(Text(d), t.GetTimeSlotText());
         }},
        {"channel history: the 4-bit field and the whole channel", setting_id::ETPU_CHANNEL_HISTORY, 0, 2,
         [](T& t, D&) { t.Engine().history[2] = 17; },
         [](T&, const D& d) {
             // 17 is 0x11, so the four-bit view drops the top bit and gives 1, while the five-bit
             // view gives the whole channel. A channel below 16 would read the same in both.
             EXPECT_EQ(d.Bits4(), 1u);
             EXPECT_EQ(d.Bits5(), 17u);
         }},
        {"channel history beyond its steps", setting_id::ETPU_CHANNEL_HISTORY, 0, 9, NoSetup,
         [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"PC", setting_id::ETPU_PC, 0, 0, [](T& t, D&) { t.Regs().pc = 0x1F4; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x1F4u); }},
        FlagRead("sampled LSR", setting_id::ETPU_SAMPLED_LSR, [](T& t) -> uint8_t& { return t.Regs().lsr; }),
        {"current opcode", setting_id::ETPU_OPCODE, 0, 0, [](T& t, D&) { t.Regs().opcode = 0xC0FFEE11; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0xC0FFEE11u); }},
        {"input pin", setting_id::ETPU_INPUT_PIN, 0, kCh, [](T& t, D&) { t.PinWords()[3] = kBit; },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"output pin", setting_id::ETPU_OUTPUT_PIN, 0, kCh, [](T& t, D&) { t.PinWords()[2] = kBit; },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"input pin low", setting_id::ETPU_INPUT_PIN, 0, kCh, [](T& t, D&) { t.PinWords()[3] = ~kBit; },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 0u); }},
        FlagRead("sampled MRL A", setting_id::ETPU_SAMPLED_MRL_A, [](T& t) -> uint8_t& { return t.Regs().mrla; }),
        FlagRead("sampled MRL B", setting_id::ETPU_SAMPLED_MRL_B, [](T& t) -> uint8_t& { return t.Regs().mrlb; }),
        FlagRead("sampled TDL A", setting_id::ETPU_SAMPLED_TDL_A, [](T& t) -> uint8_t& { return t.Regs().tdla; }),
        FlagRead("sampled TDL B", setting_id::ETPU_SAMPLED_TDL_B, [](T& t) -> uint8_t& { return t.Regs().tdlb; }),
        {"output pin of CHAN", setting_id::ETPU_CHAN_OUTPUT_PIN, 0, 0,
         [](T& t, D&) {
             // The request's index is 0 here, so the answer has to come from the channel in the
             // register. A read that used the index would look at bit 0, which is clear.
             t.Regs().chan = 9;
             t.PinWords()[2] = 1u << 9;
         },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"input pin of CHAN", setting_id::ETPU_CHAN_INPUT_PIN, 0, 0,
         [](T& t, D&) {
             t.Regs().chan = 9;
             t.PinWords()[3] = 1u << 9;
         },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        FlagRead("PSS", setting_id::ETPU_PSS, [](T& t) -> uint8_t& { return t.Regs().pss; }),
        FlagRead("PRSS", setting_id::ETPU_PRSS, [](T& t) -> uint8_t& { return t.Regs().prss; }),
        FlagRead("FM1", setting_id::ETPU_FM1, [](T& t) -> uint8_t& { return t.Regs().fm1; }),
        FlagRead("FM0", setting_id::ETPU_FM0, [](T& t) -> uint8_t& { return t.Regs().fm0; }),
        {"match A on TCR1: counts to the match", setting_id::ETPU_MATCH_A_TEXT, 0, kCh,
         [](T& t, D&) {
             // A match shows the distance still to go, match minus counter: 0x105 - 0x100 = 5,
             // printed as six hexadecimal digits.
             t.Regs().tcr1 = 0x000100;
             t.WriteMatchA(0x000105, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "000005"); }},
        {"match B on TCR2 behind it: 24-bit wrap", setting_id::ETPU_MATCH_B_TEXT, 0, kCh,
         [](T& t, D&) {
             // The time base is chosen first, and TCR1 gets a misleading value. Against TCR2 the
             // distance is 0x00000F - 0x000010 = -1, which is FFFFFF in 24 bits; against TCR1 it
             // would be FFFB0F.
             t.SetMatchTimeBaseB(kCh, true);
             t.Regs().tcr1 = 0x500;
             t.Regs().tcr2 = 0x000010;
             t.WriteMatchB(0x00000F, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "FFFFFF"); }},
        {"capture A on TCR1: counts since the capture", setting_id::ETPU_CAPTURE_A_TEXT, 0, kCh,
         [](T& t, D&) {
             // A capture is measured the other way round, counter minus capture: 0x100 - 0xFB = 5.
             t.Regs().tcr1 = 0x000100;
             t.Channels().captureA[kCh] = 0x0000FB;
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "000005"); }},
        {"capture B on TCR2 without angle mode", setting_id::ETPU_CAPTURE_B_TEXT, 0, kCh,
         [](T& t, D&) {
             // The value 2 selects TCR2 for the capture. The counter has wrapped since then:
             // 0x000001 - 0xFFFFFF is 2 in 24 bits. Using TCR1 by mistake would give 000778.
             t.Channels().tbsB[kCh] = 2;
             t.Regs().tcr1 = 0x777;
             t.Regs().tcr2 = 0x000001;
             t.Channels().captureB[kCh] = 0xFFFFFF;
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "000002"); }},
        {"match B on TCR2 in angle mode: degrees", setting_id::ETPU_MATCH_B_TEXT, 0, kCh,
         [](T& t, D&) {
             t.SetMatchTimeBaseB(kCh, true);
             // Bit 25 turns on the angle mode, and it is or-ed in so that the other bits of the
             // register stay. A tick is worth ten degrees here: 72 ticks make 720 degrees, so 36
             // ticks show as 360.00. The angle is that of the match itself, not a distance from
             // the counter.
             t.m_tbcr |= 1u << 25;
             t.WriteMatchB(36, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "360.00") << "half of 72 ticks a cycle"; }},
        {"match A on TCR2 in angle mode beyond the cycle", setting_id::ETPU_MATCH_A_TEXT, 0, kCh,
         [](T& t, D&) {
             t.SetMatchTimeBaseA(kCh, true);
             t.m_tbcr |= 1u << 25;
             // Ticks 0 to 71 lie within the cycle, so 72 is the first value beyond it. The
             // expected text has two trailing spaces that keep it at six characters.
             t.WriteMatchA(72, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), ">MAX  "); }},
        {"capture B on TCR2 in angle mode", setting_id::ETPU_CAPTURE_B_TEXT, 0, kCh,
         [](T& t, D&) {
             t.Channels().tbsB[kCh] = 2;
             t.m_tbcr |= 1u << 25;
             // Seven ticks of ten degrees are 70.00, padded with a leading space to the same six
             // characters as the other texts.
             t.Channels().captureB[kCh] = 7;
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), " 70.00"); }},
        {"match A on TCR1 in angle mode stays counts", setting_id::ETPU_MATCH_A_TEXT, 0, kCh,
         [](T& t, D&) {
             // The time base is left on TCR1, so the angle mode must have no effect: the text is
             // the plain distance 0x20 - 0x10, in hexadecimal.
             t.m_tbcr |= 1u << 25;
             t.Regs().tcr1 = 0x10;
             t.WriteMatchA(0x20, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "000010"); }},
        {"time-base select A", setting_id::ETPU_TBS_A, 0, kCh, [](T& t, D&) { t.SetMatchModeA(kCh, 5); },
         [](T&, const D& d) { EXPECT_EQ(d.Bits3(), 5u); }},
        {"time-base select B", setting_id::ETPU_TBS_B, 0, kCh, [](T& t, D&) { t.SetMatchModeB(kCh, 6); },
         [](T&, const D& d) { EXPECT_EQ(d.Bits3(), 6u); }},
        {"MSR", setting_id::ETPU_MSR, 0, kCh,
         [](T& t, D&) {
             // The two bits of the value live in two masks, the high one giving 2 and the low one
             // 1. Setting one and clearing the other gives 2, and would give 1 if the masks were
             // swapped.
             t.ChannelHw().mode[MODE_MSR_HIGH] |= kBit;
             t.ChannelHw().mode[MODE_MSR_LOW] &= ~kBit;
         },
         [](T&, const D& d) { EXPECT_EQ(d.Bits2(), 2u); }},
        {"semaphore of the channel index locked", setting_id::ETPU_SEMAPHORE, 0, 6,
         [](T& t, D&) { t.LockSemaphore(t.GetTargetIndex(), 2); },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"semaphore owner", setting_id::ETPU_SEMAPHORE_OWNER_TEXT, 0, 2, [](T& t, D&) { t.LockSemaphore(t.GetTargetIndex(), 2); },
         [](T&, const D& d) {
             // A locked semaphore reports both the bit and its owner; the letter in the text is
             // the name of this target, which a later test reads as A.
             EXPECT_EQ(d.Bit1(), 1u);
             EXPECT_EQ(Text(d), "by A");
         }},
        {"free semaphore", setting_id::ETPU_SEMAPHORE_OWNER_TEXT, 0, 1, NoSetup,
         [](T&, const D& d) {
             // The text for a free semaphore is a dash with five spaces on both sides, and the
             // comparison is exact, so the spaces count.
             EXPECT_EQ(d.Bit1(), 0u);
             EXPECT_EQ(Text(d), "     -     ");
         }},
        {"semaphore held by this target", setting_id::ETPU_SEMAPHORE_HELD, 0, 0, [](T& t, D&) { t.LockSemaphore(t.GetTargetIndex(), 3); },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"no semaphore held", setting_id::ETPU_SEMAPHORE_HELD, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 0u); }},
        {"not supported", setting_id::ETPU_PHASE_TEXT, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(Text(d), "Not Supported"); }},
        {"engine name", setting_id::ETPU_MODEL_TEXT, 0, 0, NoSetup,
         [](T& t, const D& d) { EXPECT_EQ(Text(d), std::string(t.vtt_GetEngineName())); }},
        {"thread steps after reset", setting_id::ETPU_THREAD_STEPS, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.value32, 0u); }},
        {"last thread's steps when idle", setting_id::ETPU_THREAD_STEPS, 0, 0,
         [](T& t, D&) {
             // The two counters differ so that the row shows which one is reported. With no thread
             // running it is the finished thread's 9. The clock row further down uses the same
             // count and expects two clocks a step, 18.
             t.Engine().lastThreadSteps = 9;
             t.Engine().threadSteps = 4;
         },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 9u); }},
        {"current thread's steps in a thread", setting_id::ETPU_THREAD_STEPS, 0, 0,
         [](T& t, D&) {
             // The engine's state alone decides here: with the same two counters as in the idle
             // row, a running engine reports the current thread's 4.
             t.Engine().state = ME_RUNNING;
             t.Engine().lastThreadSteps = 9;
             t.Engine().threadSteps = 4;
         },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 4u); }},
        {"system clocks", setting_id::ETPU_THREAD_CLOCKS, 0, 0, [](T& t, D&) { t.Engine().lastThreadSteps = 9; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 18u); }},
        {"thread RAM accesses", setting_id::ETPU_THREAD_RAMS, 0, 0,
         [](T& t, D&) {
             // RAM accesses follow the same rule as the steps: the engine is idle, so the count of
             // the last thread is given and not the 1 of the current one.
             t.Engine().lastRam = 3;
             t.Engine().threadRam = 1;
         },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 3u); }},
        {"pin-state vectoring", setting_id::ETPU_OUTPUT_PIN_VECTORING, 0, 0, NoSetup,
         [](T& t, const D& d) {
             // The expectation comes from the tables for the target's own subtype instead of a
             // fixed value, so the row stays right if the fixture's build changes.
             EXPECT_EQ(d.Bit1(), TheETpuTables().HasOutputPinVectoring(t.GetSubType()) ? 1u : 0u);
         }},
        {"off-data register", setting_id::ETPU_OFF_DATA_REGISTER, 0, 0, NoSetup,
         [](T& t, const D& d) { EXPECT_EQ(d.Bit1(), t.HasOffDataRegister() ? 1u : 0u); }},
        {"CCS shift before any opcode", setting_id::ETPU_CCS_SHIFT, 0, 0, NoSetup,
         [](T&, const D& d) { EXPECT_EQ(static_cast<int32_t>(d.value32), -1); }},
        {"operation size before any opcode", setting_id::ETPU_OP_SIZE, 0, 0, NoSetup,
         [](T&, const D& d) { EXPECT_EQ(static_cast<int32_t>(d.value32), -1); }},
        {"last opcode before any", setting_id::ETPU_LAST_OPCODE, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"last opcode's fields before any", setting_id::ETPU_LAST_OPCODE_FIELDS, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"uncracked opcode at PC", setting_id::ETPU_PC_OPCODE, 0, 0, [](T& t, D&) { t.Regs().pc = 0x800; },
         [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"uncracked opcode's fields at PC", setting_id::ETPU_PC_OPCODE_FIELDS, 0, 0, [](T& t, D&) { t.Regs().pc = 0x800; },
         [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"test opcode", setting_id::TEST_INSTRUCTION, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.value32, 0x4FFFFFFFu); }},
        {"test opcode's fields", setting_id::ETPU_TEST_INSTRUCTION_FIELDS, 0, 0, NoSetup,
         [](T&, const D& d) {
             // The expected text is made by cracking the same opcode locally and formatting it, so
             // the row does not need to spell out the fields. It breaks only if the access formats
             // differently from GetFieldStr.
             ETpuOpcode op;
             op.CrackOpcode(0x4FFFFFFF, false);
             char fields[256] = {};
             op.GetFieldStr(fields, sizeof fields, true);
             // Two empty strings would match as well, so the local text must have content before
             // it is compared.
             EXPECT_NE(fields[0], '\0');
             EXPECT_EQ(Text(d), fields);
         }},
        {"continuous capture on eTPU1", setting_id::ETPU_CONTINUOUS_CAPTURE, 0, kCh, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        BitRead("LSR of the channel", setting_id::ETPU_LSR, [](T& t) -> U32EventReg& { return t.SimChannels().lsr; }),
        {"match enable of the channel", setting_id::ETPU_ME, 0, kCh, [](T& t, D&) { t.SimChannels().matchEnable.Write(~kBit); },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 0u); }},
        {"data memory size", setting_id::DATA_MEMORY_SIZE_TEXT, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(Text(d), "3.0K"); }},

        // ---- writes ----
        {"LSR mask, signalled", setting_id::ETPU_LSR_MASK, 1, 0,
         [](T& t, D& d) {
             t.ChannelHw().recompute = 0;
             d.value32 = 0x0F0F0F0F;
         },
         [](T& t, const D&) { EXPECT_EQ(t.SimChannels().lsr.Get(), 0x0F0F0F0Fu); }},
        {"PC", setting_id::ETPU_PC, 1, 0, [](T&, D& d) { d.value32 = 0x2468; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().pc, 0x2468u); }},
        Word24Write("A", setting_id::ETPU_A, [](T& t) { return t.Regs().a; }),
        Word24Write("DIOB", setting_id::ETPU_DIOB, [](T& t) { return t.Regs().diob; }),
        Word24Write("SR", setting_id::ETPU_SR, [](T& t) { return t.Regs().sr; }),
        {"P", setting_id::ETPU_P_31_0, 1, 0, [](T&, D& d) { d.value32 = 0xDEADBEEF; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0xDEADBEEFu); }},
        {"LINK", setting_id::ETPU_LINK, 1, 0, [](T&, D& d) { d.value8 = 0xC5; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().link, 0xC5u); }},
        {"CHAN from the 5-bit value", setting_id::ETPU_CHAN, 1, 0, [](T&, D& d) { d.SetBits5(29); },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().chan, 29u); }},
        FlagWrite("Z", setting_id::ETPU_Z, [](T& t) -> uint8_t& { return t.Regs().z; }),
        FlagWrite("C", setting_id::ETPU_C_FLAG, [](T& t) -> uint8_t& { return t.Regs().c; }),
        FlagWrite("N", setting_id::ETPU_N, [](T& t) -> uint8_t& { return t.Regs().n; }),
        FlagWrite("V", setting_id::ETPU_V, [](T& t) -> uint8_t& { return t.Regs().v; }),
        FlagWrite("sampled LSR", setting_id::ETPU_SAMPLED_LSR, [](T& t) -> uint8_t& { return t.Regs().lsr; }),
        Ignored(setting_id::ETPU_A_BUS),
        Ignored(setting_id::ETPU_B_BUS),
        Ignored(setting_id::ETPU_RESULT_BUS),
        {"RAR keeps the whole 16-bit byte address", setting_id::ETPU_RAR, 1, 0, [](T&, D& d) { d.value16 = 0xABCF; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().rar, 0xABCCu); }},
        {"current opcode", setting_id::ETPU_OPCODE, 1, 0, [](T&, D& d) { d.value32 = 0x12345678; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().opcode, 0x12345678u); }},
        {"input pin through the pin port", setting_id::ETPU_INPUT_PIN, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) {
             // The whole word is compared, so no other input may be set. The second check makes
             // sure that the engine's own view of the pin has followed the word.
             EXPECT_EQ(NodeWord(t, 12), kBit);
             EXPECT_TRUE(t.InputPin(kCh));
         }},
        {"output pin through the pin port", setting_id::ETPU_OUTPUT_PIN, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) {
             // Only this channel's bit is compared, which leaves the other outputs out of the
             // question.
             EXPECT_EQ(NodeWord(t, 8) & kBit, kBit);
             EXPECT_TRUE(t.OutputPin(kCh));
         }},
        {"output pin cleared", setting_id::ETPU_OUTPUT_PIN, 1, kCh,
         [](T& t, D& d) {
             // A first access raises the pin through the same port, so that the access under test
             // has something to clear. With the pin already low the row would pass even if nothing
             // were written.
             D set(setting_id::ETPU_OUTPUT_PIN, 1);
             set.index = kCh;
             set.SetBit1(1);
             t.vtt_SettingxAccess(set);
             d.SetBit1(0);
         },
         [](T& t, const D&) {
             EXPECT_EQ(NodeWord(t, 8) & kBit, 0u);
             EXPECT_FALSE(t.OutputPin(kCh));
         }},
        Word24Write("ERT A", setting_id::ETPU_ERTA, [](T& t) { return t.Regs().ertA; }),
        Word24Write("ERT B", setting_id::ETPU_ERTB, [](T& t) { return t.Regs().ertB; }),
        Word24Write("B", setting_id::ETPU_B, [](T& t) { return t.Regs().b; }),
        Word24Write("C", setting_id::ETPU_C, [](T& t) { return t.Regs().cReg; }),
        Word24Write("D", setting_id::ETPU_D, [](T& t) { return t.Regs().d; }),
        {"P 23..0", setting_id::ETPU_P, 1, 0,
         [](T& t, D& d) {
             // The register's top byte is 0xAA and the request's is 0xFF. The result 0xAA123456
             // shows that the write keeps the former and drops the latter.
             t.Regs().p = 0xAA000000;
             d.value24 = 0xFF123456;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0xAA123456u); }},
        {"P 7..0", setting_id::ETPU_P_7_0, 1, 0,
         [](T& t, D& d) {
             // The four bytes of the starting value all differ, so a byte written to the wrong
             // place, or a neighbour that is disturbed, is visible in the result. The next three
             // rows move the same 0xEE up one byte at a time.
             t.Regs().p = 0x11223344;
             d.value8 = 0xEE;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0x112233EEu); }},
        {"P 15..8", setting_id::ETPU_P_15_8, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value8 = 0xEE;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0x1122EE44u); }},
        {"P 23..16", setting_id::ETPU_P_23_16, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value8 = 0xEE;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0x11EE3344u); }},
        {"P 31..24", setting_id::ETPU_P_31_24, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value8 = 0xEE;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0xEE223344u); }},
        {"P 15..0", setting_id::ETPU_P_15_0, 1, 0,
         [](T& t, D& d) {
             // The lower half is replaced and the upper 0x1122 must stay; the next row does the
             // reverse and keeps 0x3344.
             t.Regs().p = 0x11223344;
             d.value16 = 0xBEEF;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0x1122BEEFu); }},
        {"P 31..16", setting_id::ETPU_P_31_16, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value16 = 0xBEEF;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0xBEEF3344u); }},
        Word24Write("MACH", setting_id::ETPU_MACH, [](T& t) { return t.Regs().mach; }),
        Word24Write("MACL", setting_id::ETPU_MACL, [](T& t) { return t.Regs().macl; }),
        FlagWrite("MZ", setting_id::ETPU_MZ, [](T& t) -> uint8_t& { return t.Regs().mz; }),
        FlagWrite("MC", setting_id::ETPU_MC, [](T& t) -> uint8_t& { return t.Regs().mc; }),
        FlagWrite("MN", setting_id::ETPU_MN, [](T& t) -> uint8_t& { return t.Regs().mn; }),
        FlagWrite("MV", setting_id::ETPU_MV, [](T& t) -> uint8_t& { return t.Regs().mv; }),
        FlagWrite("MBsy", setting_id::ETPU_MBSY, [](T& t) -> uint8_t& { return t.Regs().mbsy; }),
        FlagWrite("sampled MRL A", setting_id::ETPU_SAMPLED_MRL_A, [](T& t) -> uint8_t& { return t.Regs().mrla; }),
        FlagWrite("sampled MRL B", setting_id::ETPU_SAMPLED_MRL_B, [](T& t) -> uint8_t& { return t.Regs().mrlb; }),
        FlagWrite("sampled TDL A", setting_id::ETPU_SAMPLED_TDL_A, [](T& t) -> uint8_t& { return t.Regs().tdla; }),
        FlagWrite("sampled TDL B", setting_id::ETPU_SAMPLED_TDL_B, [](T& t) -> uint8_t& { return t.Regs().tdlb; }),
        {"output pin of CHAN", setting_id::ETPU_CHAN_OUTPUT_PIN, 1, 0,
         [](T& t, D& d) {
             // The index of the request is 0, so the bit to be set, 1 << 11 = 0x800, can only come
             // from the channel register.
             t.Regs().chan = 11;
             d.SetBit1(1);
         },
         [](T& t, const D&) { EXPECT_EQ(NodeWord(t, 8) & (1u << 11), 1u << 11); }},
        {"input pin of CHAN", setting_id::ETPU_CHAN_INPUT_PIN, 1, 0,
         [](T& t, D& d) {
             t.Regs().chan = 11;
             d.SetBit1(1);
         },
         [](T& t, const D&) { EXPECT_EQ(NodeWord(t, 12), 1u << 11); }},
        FlagWrite("PSS", setting_id::ETPU_PSS, [](T& t) -> uint8_t& { return t.Regs().pss; }),
        FlagWrite("PRSS", setting_id::ETPU_PRSS, [](T& t) -> uint8_t& { return t.Regs().prss; }),
        FlagWrite("FM1", setting_id::ETPU_FM1, [](T& t) -> uint8_t& { return t.Regs().fm1; }),
        FlagWrite("FM0", setting_id::ETPU_FM0, [](T& t) -> uint8_t& { return t.Regs().fm0; }),
        {"match A", setting_id::ETPU_MATCH_A, 1, kCh, [](T&, D& d) { d.value32 = 0x01ABCDEF; },
         [](T& t, const D&) {
             // The request 0x01ABCDEF has a bit above the 24-bit range that must be dropped. The
             // match is checked both through the reading method and in the channel image, so the
             // two cannot drift apart unnoticed.
             EXPECT_EQ(t.ReadMatchA(kCh), 0xABCDEFu);
             EXPECT_EQ(t.Channels().matchA[kCh], 0xABCDEFu);
         }},
        {"match B", setting_id::ETPU_MATCH_B, 1, kCh, [](T&, D& d) { d.value32 = 0x00654321; },
         [](T& t, const D&) { EXPECT_EQ(t.ReadMatchB(kCh), 0x654321u); }},
        {"select bit 0 of A", setting_id::ETPU_MATCH_TIME_BASE_A, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeA(kCh), 1u); }},
        {"select bit 0 of B", setting_id::ETPU_MATCH_TIME_BASE_B, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeB(kCh), 1u); }},
        {"comparison bit of A", setting_id::ETPU_MATCH_EQUAL_A, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeA(kCh), 4u); }},
        {"comparison bit of B", setting_id::ETPU_MATCH_EQUAL_B, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeB(kCh), 4u); }},
        {"capture time base of A", setting_id::ETPU_CAPTURE_TIME_BASE_A, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) {
             // The mode is made of three bits with an id of their own: the match time base is 1,
             // the capture time base 2, the comparison 4. Writing one of them must leave the
             // others: clearing the lowest bit of 7 gives 6 in the next row.
             EXPECT_EQ(t.GetMatchModeA(kCh), 2u);
             EXPECT_FALSE(t.CapturesTcr1A(kCh)) << "the channel image follows";
         }},
        {"select bit cleared again", setting_id::ETPU_MATCH_TIME_BASE_A, 1, kCh,
         [](T& t, D&) { t.SetMatchModeA(kCh, 7); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeA(kCh), 6u); }},
        {"capture time base of B", setting_id::ETPU_CAPTURE_TIME_BASE_B, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeB(kCh), 2u); }},
        {"capture A", setting_id::ETPU_CAPTURE_A, 1, kCh, [](T&, D& d) { d.value24 = 0xFF0A0B0C; },
         [](T& t, const D&) { EXPECT_EQ(t.Channels().captureA[kCh], 0x0A0B0Cu); }},
        {"capture B", setting_id::ETPU_CAPTURE_B, 1, kCh, [](T&, D& d) { d.value24 = 0xFF0A0B0C; },
         [](T& t, const D&) { EXPECT_EQ(t.Channels().captureB[kCh], 0x0A0B0Cu); }},
        SignalledBitWrite("MRLE A", setting_id::ETPU_MRLE_A, [](T& t) -> U32EventReg& { return t.Channels().mrleA; }),
        SignalledBitWrite("MRLE B", setting_id::ETPU_MRLE_B, [](T& t) -> U32EventReg& { return t.Channels().mrleB; }),
        SignalledBitWrite("MRL A", setting_id::ETPU_MRL_A, [](T& t) -> U32EventReg& { return t.Channels().mrlA; }),
        SignalledBitWrite("MRL B", setting_id::ETPU_MRL_B, [](T& t) -> U32EventReg& { return t.Channels().mrlB; }),
        SignalledBitWrite("TDL A", setting_id::ETPU_TDL_A, [](T& t) -> U32EventReg& { return t.Channels().tdlA; }),
        SignalledBitWrite("TDL B", setting_id::ETPU_TDL_B, [](T& t) -> U32EventReg& { return t.Channels().tdlB; }),
        {"time-base select A", setting_id::ETPU_TBS_A, 1, kCh, [](T&, D& d) { d.SetBits3(7); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeA(kCh), 7u); }},
        {"time-base select B", setting_id::ETPU_TBS_B, 1, kCh, [](T&, D& d) { d.SetBits3(3); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeB(kCh), 3u); }},
        {"IPAC A, signalled", setting_id::ETPU_IPAC_A, 1, kCh,
         [](T& t, D& d) {
             // Cleared here so that the flag seen afterwards was raised by the access. The value 5
             // is binary 101, so it should set the words for bits 2 and 0 and leave the one for
             // bit 1 empty.
             t.ChannelHw().recompute = 0;
             d.SetBits3(5);
         },
         [](T& t, const D&) {
             const ETpuChannelImage& c = t.Channels();
             // The word for bit 2 is an event register and needs Get, while those for bits 1 and 0
             // are plain words compared directly.
             EXPECT_EQ(c.ipacA2.Get(), kBit);
             EXPECT_EQ(c.ipacA1, 0u);
             EXPECT_EQ(c.ipacA0, kBit);
             EXPECT_EQ(t.ChannelHw().recompute, 1);
         }},
        {"IPAC B", setting_id::ETPU_IPAC_B, 1, kCh, [](T&, D& d) { d.SetBits3(3); },
         [](T& t, const D&) {
             // 3 is binary 011, the case the A row leaves out: bit 1 set and bit 2 clear.
             const ETpuChannelImage& c = t.Channels();
             EXPECT_EQ(c.ipacB2.Get(), 0u);
             EXPECT_EQ(c.ipacB1, kBit);
             EXPECT_EQ(c.ipacB0, kBit);
         }},
        {"OPAC A", setting_id::ETPU_OPAC_A, 1, kCh, [](T&, D& d) { d.SetBits3(6); },
         [](T& t, const D&) { EXPECT_EQ(t.Channels().opacA[kCh], 6); }},
        {"OPAC B", setting_id::ETPU_OPAC_B, 1, kCh, [](T&, D& d) { d.SetBits3(2); },
         [](T& t, const D&) { EXPECT_EQ(t.Channels().opacB[kCh], 2); }},
        {"channel mode, applied", setting_id::ETPU_PDCM, 1, kCh, [](T&, D& d) { d.SetBits4(4); },
         [](T& t, const D&) {
             // Storing the mode is not enough, because the hardware model works from masks derived
             // from it. The row follows the value through the stored mode, the mode the masks were
             // built for, and one mask that mode 4 sets for the channel.
             EXPECT_EQ(t.Channels().pdcm[kCh], 4);
             EXPECT_EQ(t.ChannelHw().maskMode[kCh], 4);
             EXPECT_EQ(t.ChannelHw().Mask(MODE_M1ET) & kBit, kBit) << "the masks of mode 4";
         }},
        BitWrite("output buffer enable", setting_id::ETPU_OUTPUT_BUFFER_ENABLE, [](T& t) -> uint32_t& { return t.Channels().outputBufferEnable; }),
        {"MSR", setting_id::ETPU_MSR, 1, kCh,
         [](T& t, D& d) {
             t.ChannelHw().recompute = 0;
             d.SetBits2(1);
         },
         [](T& t, const D&) {
             // The written 1 is the mirror image of the 2 in the read row: the high mask must lose
             // the channel and the low mask must have it.
             EXPECT_EQ(t.ChannelHw().Mask(MODE_MSR_HIGH) & kBit, 0u);
             EXPECT_EQ(t.ChannelHw().Mask(MODE_MSR_LOW) & kBit, kBit);
             EXPECT_EQ(t.ChannelHw().recompute, 1);
         }},
        {"semaphore locked for this target", setting_id::ETPU_SEMAPHORE, 1, 5, NoSetup,
         [](T& t, const D&) {
             // Index 5 locks semaphore 1, whereas index 1 in the next row frees what this target
             // holds. In the same way the read row finds semaphore 2 through index 6.
             EXPECT_EQ(t.Semaphore(1).locked, 1);
             EXPECT_EQ(t.Semaphore(1).owner, t.GetTargetIndex());
         }},
        {"semaphores of this target freed", setting_id::ETPU_SEMAPHORE, 1, 1,
         [](T& t, D&) { t.LockSemaphore(t.GetTargetIndex(), 1); },
         [](T& t, const D&) { EXPECT_EQ(t.Semaphore(1).locked, 0); }},
        {"test opcode", setting_id::TEST_INSTRUCTION, 1, 0, [](T&, D& d) { d.value32 = 0x13579BDF; },
         [](T& t, const D&) {
             // The value is read back with a second access, the same route the read rows use for
             // this id.
             D read(setting_id::TEST_INSTRUCTION, 0);
             t.vtt_SettingxAccess(read);
             EXPECT_EQ(read.value32, 0x13579BDFu);
         }},
        BitWrite("flag 0", setting_id::ETPU_FLAG0, [](T& t) -> uint32_t& { return t.Channels().flag0; }),
        BitWrite("flag 1", setting_id::ETPU_FLAG1, [](T& t) -> uint32_t& { return t.Channels().flag1; }),
        BitWrite("MTD", setting_id::ETPU_MTD, [](T& t) -> uint32_t& { return t.Channels().serviceDisable; }),
        {"continuous capture on eTPU1 warns and changes nothing", setting_id::ETPU_CONTINUOUS_CAPTURE, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.SimChannels().continuousCapture, 0u); }},
        {"LSR", setting_id::ETPU_LSR, 1, kCh,
         [](T& t, D& d) {
             // Another channel's bit is set beforehand and must survive, so the result is 0x41.
             // The row after it starts from 0x41 and clears the channel, which must leave 0x01.
             t.SimChannels().lsr.Write(1u);
             d.SetBit1(1);
         },
         [](T& t, const D&) { EXPECT_EQ(t.SimChannels().lsr.Get(), kBit | 1u); }},
        {"LSR cleared", setting_id::ETPU_LSR, 1, kCh, [](T& t, D&) { t.SimChannels().lsr.Write(kBit | 1u); },
         [](T& t, const D&) { EXPECT_EQ(t.SimChannels().lsr.Get(), 1u); }},
        SignalledBitWrite("match enable", setting_id::ETPU_ME, [](T& t) -> U32EventReg& { return t.SimChannels().matchEnable; }),
    };
    // Adds a read and a write row for each mode mask, which saves writing out two dozen rows that
    // differ only in the mask.
    for (size_t k = 0; k < std::size(kModes); ++k) {
        const ETpuModeMask m = kModes[k];
        // Relies on the mode ids being consecutive and in the order of the array: position 3, for
        // example, pairs MODE_M1BM2 with the first id plus 3.
        const int32_t id = setting_id::ETPU_MODE_MCAP + static_cast<int32_t>(k);
        cases.push_back({"mode mask read", id, 0, kCh,
                         [m](T& t, D&) {
                             // The channel is taken out of all the masks before it is put into the
                             // one under test. A read that looked at the wrong mask would then
                             // give 0.
                             for (uint32_t& mask : t.ChannelHw().mode) {
                                 mask &= ~kBit;
                             }
                             t.ChannelHw().mode[m] |= kBit;
                         },
                         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }});
        cases.push_back({"mode mask write", id, 1, kCh,
                         [m](T& t, D& d) {
                             t.ChannelHw().mode[m] = 0;
                             // Cleared after the mask is emptied and before the access, so that a
                             // raised flag afterwards belongs to the write.
                             t.ChannelHw().recompute = 0;
                             d.SetBit1(1);
                         },
                         [m](T& t, const D&) {
                             EXPECT_EQ(t.ChannelHw().Mask(m), kBit);
                             EXPECT_EQ(t.ChannelHw().recompute, 1);
                         }});
    }
    // Both ids depend on a thread having run. After a reset there is none, so the answer is marked
    // as not valid instead of giving a zero that could be taken for a result.
    for (int32_t id : {setting_id::ETPU_LONGEST_ADDRESS, setting_id::ETPU_LONGEST_TIME}) {
        cases.push_back({"no longest thread after reset", id, 0, kCh, NoSetup,
                         [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }});
    }
    return cases;
}

// Adds a short form of the access to the arithmetic fixture. The using declaration makes the
// fixture's target reachable from the tests, one of which points it at a newly built engine.
class ETpuSettings : public ETpuArith {
protected:
    using ETpuArith::target;
    // Sends a request that needs no value of its own and returns it with the answer filled in. The
    // check on the result is not fatal, so the request comes back even after a failure and the
    // caller's checks still run. Requests that carry a value to write are built by hand in the
    // tests.
    D Access(int32_t id, int32_t direction, int32_t index = 0) {
        D d(id, direction);
        d.index = index;
        EXPECT_EQ(t().vtt_SettingxAccess(d), 0) << id;
        return d;
    }
};

TEST_F(ETpuSettings, EveryIdReadsAndWritesItsStateWithItsTextFormats) {
    for (const Case& c : Cases()) {
        // The rows run in one test, so this message is what identifies the failing one: the
        // direction, the id and the name, such as "write" with its id and "LINK".
        SCOPED_TRACE(std::string(c.direction ? "write " : "read ") + std::to_string(c.id) + " " + c.name);
        // Every row starts from a reset target, which is what keeps them independent. The reset's
        // own messages are captured and dropped here.
        CaptureScreen([&] { t().vtt_Reset(); });
        D d(c.id, c.direction);
        d.index = c.index;
        // Runs after the index is set and outside the capture below, so messages from the
        // preparation are not counted against the access.
        c.before(t(), d);
        std::string out;
        // Starts at a value that the check below rejects, so the result has to come from the
        // access itself.
        int32_t result = -1;
        out = CaptureScreen([&] { result = t().vtt_SettingxAccess(d); });
        EXPECT_EQ(result, 0);
        // Gets the same request that was passed to the access, since a read leaves its answer
        // there.
        c.check(t(), d);
        // The write of continuous capture is the one access in the table that must print
        // something; its read must stay silent like the rest. The text is searched for letter by
        // letter, so it has to match the simulator's message exactly.
        if (c.id == setting_id::ETPU_CONTINUOUS_CAPTURE && c.direction == 1) {
            EXPECT_NE(out.find("Continuous Capture only supported in ePTU2"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "") << "no message";
        }
    }
}

// Follows the decoded view of an opcode through a real run: after the add, after the end word, and
// once more for the add through PC. The table can only check the values before any opcode has run.
TEST_F(ETpuSettings, TheLastOpcodeAndTheOpcodeAtPcShowTheirCrack) {
    // A 24-bit add: its flags sample at bit 23, its operation is 24 bits wide.
    const uint32_t add = Instruction(EFMT_B6, {177, 202, 213, 110, EIV_CCSV_DEFAULT});
    Load(t(), 0x100, {add, kEndWord});
    t().QueueThread(3, 0x100);
    int32_t stop = 0;
    // Steps until the thread has carried out its first opcode. The limit of 20 keeps the test from
    // hanging if the thread never starts; the assertion after the loop then reports it.
    for (int32_t k = 0; k < 20 && !(t().Engine().state == ME_RUNNING && t().Engine().threadSteps >= 1); ++k) {
        t().Step(stop);
    }
    // Fatal, because the checks that follow are about the add alone: with no step done, or with
    // two, the last opcode would be a different one.
    ASSERT_EQ(t().Engine().threadSteps, 1);
    EXPECT_EQ(static_cast<int32_t>(Access(setting_id::ETPU_CCS_SHIFT, 0).value32), 24);
    EXPECT_EQ(static_cast<int32_t>(Access(setting_id::ETPU_OP_SIZE, 0).value32), 24);
    EXPECT_EQ(Access(setting_id::ETPU_LAST_OPCODE, 0).value32, add);
    // Kept as a string for the comparison at the end of the test, when the end word has long
    // replaced the add as the last opcode.
    const std::string addFields = Text(Access(setting_id::ETPU_LAST_OPCODE_FIELDS, 0));
    EXPECT_NE(addFields.find("ALU=Add"), std::string::npos) << addFields;

    StepThread(t());
    // -2 stands for an opcode without arithmetic and differs from the -1 that the table expects
    // before any opcode has run, so the two situations can be told apart.
    EXPECT_EQ(static_cast<int32_t>(Access(setting_id::ETPU_CCS_SHIFT, 0).value32), -2)
        << "no arithmetic in the end word";
    EXPECT_EQ(static_cast<int32_t>(Access(setting_id::ETPU_OP_SIZE, 0).value32), -2);
    const D last = Access(setting_id::ETPU_LAST_OPCODE, 0);
    EXPECT_EQ(last.valid, 1);
    EXPECT_EQ(last.value32, kEndWord);
    const D fields = Access(setting_id::ETPU_LAST_OPCODE_FIELDS, 0);
    ETpuOpcode end;
    // The expected fields are produced by the same crack and format calls with a local opcode, as
    // in the table's row for the test opcode.
    end.CrackOpcode(kEndWord, false);
    char expected[256] = {};
    end.GetFieldStr(expected, sizeof expected, true);
    EXPECT_EQ(Text(fields), expected);

    // The word at 0x100 has been executed, so its crack is at hand. The table's rows point PC at
    // 0x800, where nothing has been cracked, and expect an answer that is not valid.
    t().Regs().pc = 0x100;
    const D atPc = Access(setting_id::ETPU_PC_OPCODE, 0);
    EXPECT_EQ(atPc.valid, 1);
    EXPECT_EQ(atPc.value32, add);
    // The text must equal the one recorded while the add was the last opcode: the two ids reach
    // the same opcode by different ways.
    EXPECT_EQ(Text(Access(setting_id::ETPU_PC_OPCODE_FIELDS, 0)), addFields) << "the cached opcode at PC";
}

// Shows how an index becomes a channel: 32 stands for the serviced channel, and other values
// outside 0 to 31 are moved to the nearest end.
TEST_F(ETpuSettings, TheServicedChannelAndClampedIndicesPickTheChannel) {
    // The serviced channel is taken from this element of the history. 21 differs from both
    // clamping ends, so the three cases cannot be mistaken for one another.
    t().Engine().history[5] = 21;
    // Exactly the three channels that the indices should reach are set: 21 for index 32, 31 for
    // 99, and 0 for -4.
    t().SimChannels().lsr.Write(1u << 21 | 1u << 31 | 1u);
    EXPECT_EQ(Access(setting_id::ETPU_LSR, 0, 32).Bit1(), 1u) << "32 is the serviced channel";
    EXPECT_EQ(Access(setting_id::ETPU_LSR, 0, 99).Bit1(), 1u) << "clamped to 31";
    EXPECT_EQ(Access(setting_id::ETPU_LSR, 0, -4).Bit1(), 1u) << "clamped to 0";
    // A plain index next to a set bit must read 0; otherwise an access that always answers 1 would
    // pass the lines above.
    EXPECT_EQ(Access(setting_id::ETPU_LSR, 0, 20).Bit1(), 0u);
}

// Ids that belong to another part of the target must still get through the same entry point: the
// time-base counter and the target's name are both reached with vtt_SettingxAccess.
TEST_F(ETpuSettings, TimeBaseIdsAndTheBasesOwnIdsAreAnsweredElsewhere) {
    D write(setting_id::ETPU_TCR1, 1);
    write.value24 = 0x00ABCDEF;
    EXPECT_EQ(CaptureScreen([&] { t().vtt_SettingxAccess(write); }), "");
    EXPECT_EQ(t().Regs().tcr1, 0xABCDEFu) << "the time bases answer TCR1";
    EXPECT_EQ(Text(Access(setting_id::TARGET_NAME, 0)), "A") << "the target base's own id";
}

// The counterpart to the table's rows, where the eTPU1 build gives no valid answer to a read and
// only a warning to a write.
TEST_F(ETpuSettings, ContinuousCaptureIsAChannelBitOnETpu2) {
    // Has to come before the first access, because the build decides whether the setting is
    // supported.
    UseBuild("ETpu2.VrexBuild");
    D write(setting_id::ETPU_CONTINUOUS_CAPTURE, 1);
    write.index = 9;
    write.SetBit1(1);
    // The capture of the output is itself the check here: on this build the write must print
    // nothing.
    EXPECT_EQ(CaptureScreen([&] { t().vtt_SettingxAccess(write); }), "");
    // Compares the whole word, 0x200, so the write may not touch another channel.
    EXPECT_EQ(t().SimChannels().continuousCapture, 1u << 9);
    const D read = Access(setting_id::ETPU_CONTINUOUS_CAPTURE, 0, 9);
    EXPECT_EQ(read.valid, 1);
    EXPECT_EQ(read.Bit1(), 1u);
    // The neighbouring channel must read 0, which shows that the index selects the bit and the
    // answer is not just that the feature exists.
    EXPECT_EQ(Access(setting_id::ETPU_CONTINUOUS_CAPTURE, 0, 8).Bit1(), 0u);
}

// Checks the decimal in the size text with a memory of seven blocks. The standard build gives a
// whole 3.0K in the table, which would not show whether the half is printed.
TEST_F(ETpuSettings, DataMemorySizeShowsHalfBlocks) {
    std::ifstream in(DataFile("ETpu1.VrexBuild"));
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The two edits belong together: the memory's last address moves from 0x0BFF to 0x0DFF, and
    // the unused range after it has to start at 0x0E00 instead of 0x0C00, or the two ranges would
    // overlap. The new size is 0x0E00 = 3584 bytes, or 3.5K.
    for (auto [from, to] : {std::pair<std::string, std::string>{"0x0BFF, \"Pram\"", "0x0DFF, \"Pram\""},
                            {"0x0C00, 0xFFFFFFFF, \"UnusedPram\"", "0x0E00, 0xFFFFFFFF, \"UnusedPram\""}}) {
        const size_t at = script.find(from);
        // Stops the test if the script's wording has changed. Calling replace with npos as the
        // position would throw, and the message names the text that was not found.
        ASSERT_NE(at, std::string::npos) << from;
        script.replace(at, from.size(), to);
    }
    ASSERT_EQ(Build(WriteScript("Seven.VrexBuild", script)), 0) << screen;
    // Points the fixture at the engine of the new build, since the size checks below are about
    // that one and not the engine set up before.
    target = &Engine();
    // Makes sure the edited script took effect before the text is judged: 3584 bytes in seven
    // blocks are 512 bytes a block.
    ASSERT_EQ(t().GetDataBlocks(), 7);
    EXPECT_EQ(Text(Access(setting_id::DATA_MEMORY_SIZE_TEXT, 0)), "3.5K");
}

TEST(ETpuUnitText, CountsOrAnAngle) {
    // The angle member says whether an angle is passed at all; the counts matter only in the rows
    // without one, and the degrees only when the angle is in range.
    struct Row {
        uint32_t counts;
        bool angle, inRange;
        int32_t degrees, hundredths;
        const char* text;
    };
    // The rows cover the edges of the format: a count with a bit above 24 bits, 0x1FFFFFF, shows
    // as FFFFFF; 7 degrees and 5 hundredths need a zero after the point and spaces in front, "
    // 7.05"; an angle out of range gives the padded marker. All the texts are six characters long.
    const Row rows[] = {{5, false, false, 0, 0, "000005"},  {0x1FFFFFF, false, false, 0, 0, "FFFFFF"},
                        {0, false, false, 0, 0, "000000"},  {0, true, true, 7, 5, "  7.05"},
                        {0, true, true, 719, 99, "719.99"}, {0, true, false, 0, 0, ">MAX  "}};
    for (const Row& r : rows) {
        ETpuAngleText angle{r.inRange, r.degrees, r.hundredths};
        char text[16] = {};
        // A null pointer chooses the counts, and a pointer to an angle chooses degrees even though
        // the count is passed too.
        FormatETpuUnitText(text, r.counts, r.angle ? &angle : nullptr);
        EXPECT_STREQ(text, r.text);
    }
}

} // namespace
