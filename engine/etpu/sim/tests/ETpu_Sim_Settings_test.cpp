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

constexpr int32_t kCh = 6;
constexpr uint32_t kBit = 1u << kCh;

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

void NoSetup(T&, D&) {}

std::string Text(const D& d) {
    return d.text ? d.text : "<null>";
}

uint32_t NodeWord(T& t, uint32_t offset) {
    Mem_Access_Data request;
    request.Set(offset, Top_ETpu_Target::NODES_SPACE, MEM_READ_32);
    t.GetMemMap().vmm_MemAccess(request);
    return request.data32;
}

// Reads of boolean and word registers of the image: the value set is the value read.
template <typename F> Case FlagRead(const char* name, int32_t id, F field) {
    return {name,
            id,
            0,
            kCh,
            [field](T& t, D&) { field(t) = 1; },
            [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }};
}
template <typename F> Case FlagWrite(const char* name, int32_t id, F field) {
    return {name,
            id,
            1,
            kCh,
            [field](T& t, D& d) {
                field(t) = 0;
                d.SetBit1(1);
            },
            [field](T& t, const D&) { EXPECT_EQ(field(t), 1); }};
}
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
template <typename F> Case BitWrite(const char* name, int32_t id, F mask) {
    return {name,
            id,
            1,
            kCh,
            [mask](T& t, D& d) {
                mask(t) = 0;
                d.SetBit1(1);
            },
            [mask](T& t, const D&) { EXPECT_EQ(mask(t), kBit); }};
}
// As BitWrite, for a change-notifying register: the write also raises the recompute flag.
template <typename F> Case SignalledBitWrite(const char* name, int32_t id, F reg) {
    return {name,
            id,
            1,
            kCh,
            [reg](T& t, D& d) {
                reg(t).Write(0);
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
    return {"ignored",
            id,
            1,
            kCh,
            [](T& t, D& d) {
                ETpuRegisterImage& r = t.Regs();
                r.pc = 0x40;
                r.p = 0x55;
                r.a = 0x66;
                r.rar = 0x77;
                r.link = 0x88;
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

const ETpuModeMask kModes[] = {MODE_MCAP,  MODE_M1ET,  MODE_M1EM2, MODE_M1BM2, MODE_M2BM1, MODE_M2BT,
                               MODE_T1BM1, MODE_T2BM1, MODE_TBM2,  MODE_T1ET2, MODE_TSR,   MODE_TCAP};

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        // ---- reads ----
        {"SRL", 411, 0, 0, [](T& t, D&) { t.Scheduler().srl = 0x80000011; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x80000011u); }},
        {"SGL", 412, 0, 0, [](T& t, D&) { t.Scheduler().sgl = 0x00F00001; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x00F00001u); }},
        {"LSR mask", 413, 0, 0, [](T& t, D&) { t.SimChannels().lsr.Write(0x12345678); },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x12345678u); }},
        {"requests as shown, without the disabled channels", 414, 0, 0,
         [](T& t, D&) {
             t.Channels().mrlA.Write(1u << 1);
             t.Channels().mrlB.Write(1u << 2);
             t.Channels().tdlA.Write(1u << 3);
             t.Channels().tdlB.Write(1u << 4);
             t.Channels().serviceDisable = 1u << 2;
         },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x1Au); }},
        {"time slots", 415, 0, 0, NoSetup,
         [](T& t, const D& d) {
             EXPECT_FALSE(t.GetTimeSlotText().empty());
             EXPECT_EQ(Text(d), t.GetTimeSlotText());
         }},
        {"channel history: the 4-bit field and the whole channel", 419, 0, 2,
         [](T& t, D&) { t.Engine().history[2] = 17; },
         [](T&, const D& d) {
             EXPECT_EQ(d.Bits4(), 1u);
             EXPECT_EQ(d.Bits5(), 17u);
         }},
        {"channel history beyond its steps", 419, 0, 9, NoSetup,
         [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"PC", 420, 0, 0, [](T& t, D&) { t.Regs().pc = 0x1F4; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0x1F4u); }},
        FlagRead("sampled LSR", 446, [](T& t) -> uint8_t& { return t.Regs().lsr; }),
        {"current opcode", 458, 0, 0, [](T& t, D&) { t.Regs().opcode = 0xC0FFEE11; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 0xC0FFEE11u); }},
        {"input pin", 459, 0, kCh, [](T& t, D&) { t.PinWords()[3] = kBit; },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"output pin", 461, 0, kCh, [](T& t, D&) { t.PinWords()[2] = kBit; },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"input pin low", 459, 0, kCh, [](T& t, D&) { t.PinWords()[3] = ~kBit; },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 0u); }},
        FlagRead("sampled MRL A", 500, [](T& t) -> uint8_t& { return t.Regs().mrla; }),
        FlagRead("sampled MRL B", 501, [](T& t) -> uint8_t& { return t.Regs().mrlb; }),
        FlagRead("sampled TDL A", 502, [](T& t) -> uint8_t& { return t.Regs().tdla; }),
        FlagRead("sampled TDL B", 503, [](T& t) -> uint8_t& { return t.Regs().tdlb; }),
        {"output pin of CHAN", 504, 0, 0,
         [](T& t, D&) {
             t.Regs().chan = 9;
             t.PinWords()[2] = 1u << 9;
         },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"input pin of CHAN", 505, 0, 0,
         [](T& t, D&) {
             t.Regs().chan = 9;
             t.PinWords()[3] = 1u << 9;
         },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        FlagRead("PSS", 506, [](T& t) -> uint8_t& { return t.Regs().pss; }),
        FlagRead("PRSS", 507, [](T& t) -> uint8_t& { return t.Regs().prss; }),
        FlagRead("FM1", 508, [](T& t) -> uint8_t& { return t.Regs().fm1; }),
        FlagRead("FM0", 509, [](T& t) -> uint8_t& { return t.Regs().fm0; }),
        {"match A on TCR1: counts to the match", 511, 0, kCh,
         [](T& t, D&) {
             t.Regs().tcr1 = 0x000100;
             t.WriteMatchA(0x000105, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "000005"); }},
        {"match B on TCR2 behind it: 24-bit wrap", 513, 0, kCh,
         [](T& t, D&) {
             t.SetMatchTimeBaseB(kCh, true);
             t.Regs().tcr1 = 0x500;
             t.Regs().tcr2 = 0x000010;
             t.WriteMatchB(0x00000F, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "FFFFFF"); }},
        {"capture A on TCR1: counts since the capture", 519, 0, kCh,
         [](T& t, D&) {
             t.Regs().tcr1 = 0x000100;
             t.Channels().captureA[kCh] = 0x0000FB;
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "000005"); }},
        {"capture B on TCR2 without angle mode", 521, 0, kCh,
         [](T& t, D&) {
             t.Channels().tbsB[kCh] = 2;
             t.Regs().tcr1 = 0x777;
             t.Regs().tcr2 = 0x000001;
             t.Channels().captureB[kCh] = 0xFFFFFF;
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "000002"); }},
        {"match B on TCR2 in angle mode: degrees", 513, 0, kCh,
         [](T& t, D&) {
             t.SetMatchTimeBaseB(kCh, true);
             t.m_tbcr |= 1u << 25;
             t.WriteMatchB(36, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "360.00") << "half of 72 ticks a cycle"; }},
        {"match A on TCR2 in angle mode beyond the cycle", 511, 0, kCh,
         [](T& t, D&) {
             t.SetMatchTimeBaseA(kCh, true);
             t.m_tbcr |= 1u << 25;
             t.WriteMatchA(72, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), ">MAX  "); }},
        {"capture B on TCR2 in angle mode", 521, 0, kCh,
         [](T& t, D&) {
             t.Channels().tbsB[kCh] = 2;
             t.m_tbcr |= 1u << 25;
             t.Channels().captureB[kCh] = 7;
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), " 70.00"); }},
        {"match A on TCR1 in angle mode stays counts", 511, 0, kCh,
         [](T& t, D&) {
             t.m_tbcr |= 1u << 25;
             t.Regs().tcr1 = 0x10;
             t.WriteMatchA(0x20, kCh);
         },
         [](T&, const D& d) { EXPECT_EQ(Text(d), "000010"); }},
        {"time-base select A", 530, 0, kCh, [](T& t, D&) { t.SetMatchModeA(kCh, 5); },
         [](T&, const D& d) { EXPECT_EQ(d.Bits3(), 5u); }},
        {"time-base select B", 531, 0, kCh, [](T& t, D&) { t.SetMatchModeB(kCh, 6); },
         [](T&, const D& d) { EXPECT_EQ(d.Bits3(), 6u); }},
        {"MSR", 545, 0, kCh,
         [](T& t, D&) {
             t.ChannelHw().mode[MODE_MSR_HIGH] |= kBit;
             t.ChannelHw().mode[MODE_MSR_LOW] &= ~kBit;
         },
         [](T&, const D& d) { EXPECT_EQ(d.Bits2(), 2u); }},
        {"semaphore of the channel index locked", 558, 0, 6,
         [](T& t, D&) { t.LockSemaphore(t.GetTargetIndex(), 2); },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"semaphore owner", 559, 0, 2, [](T& t, D&) { t.LockSemaphore(t.GetTargetIndex(), 2); },
         [](T&, const D& d) {
             EXPECT_EQ(d.Bit1(), 1u);
             EXPECT_EQ(Text(d), "by A");
         }},
        {"free semaphore", 559, 0, 1, NoSetup,
         [](T&, const D& d) {
             EXPECT_EQ(d.Bit1(), 0u);
             EXPECT_EQ(Text(d), "     -     ");
         }},
        {"semaphore held by this target", 560, 0, 0, [](T& t, D&) { t.LockSemaphore(t.GetTargetIndex(), 3); },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }},
        {"no semaphore held", 560, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 0u); }},
        {"not supported", 561, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(Text(d), "Not Supported"); }},
        {"engine name", 562, 0, 0, NoSetup,
         [](T& t, const D& d) { EXPECT_EQ(Text(d), std::string(t.vtt_GetEngineName())); }},
        {"thread steps after reset", 566, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.value32, 0u); }},
        {"last thread's steps when idle", 566, 0, 0,
         [](T& t, D&) {
             t.Engine().lastThreadSteps = 9;
             t.Engine().threadSteps = 4;
         },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 9u); }},
        {"current thread's steps in a thread", 566, 0, 0,
         [](T& t, D&) {
             t.Engine().state = ME_RUNNING;
             t.Engine().lastThreadSteps = 9;
             t.Engine().threadSteps = 4;
         },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 4u); }},
        {"system clocks", 567, 0, 0, [](T& t, D&) { t.Engine().lastThreadSteps = 9; },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 18u); }},
        {"thread RAM accesses", 568, 0, 0,
         [](T& t, D&) {
             t.Engine().lastRam = 3;
             t.Engine().threadRam = 1;
         },
         [](T&, const D& d) { EXPECT_EQ(d.value32, 3u); }},
        {"pin-state vectoring", 575, 0, 0, NoSetup,
         [](T& t, const D& d) {
             EXPECT_EQ(d.Bit1(), TheETpuTables().HasOutputPinVectoring(t.GetSubType()) ? 1u : 0u);
         }},
        {"off-data register", 576, 0, 0, NoSetup,
         [](T& t, const D& d) { EXPECT_EQ(d.Bit1(), t.HasOffDataRegister() ? 1u : 0u); }},
        {"CCS shift before any opcode", 577, 0, 0, NoSetup,
         [](T&, const D& d) { EXPECT_EQ(static_cast<int32_t>(d.value32), -1); }},
        {"operation size before any opcode", 578, 0, 0, NoSetup,
         [](T&, const D& d) { EXPECT_EQ(static_cast<int32_t>(d.value32), -1); }},
        {"last opcode before any", 579, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"last opcode's fields before any", 580, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"uncracked opcode at PC", 581, 0, 0, [](T& t, D&) { t.Regs().pc = 0x800; },
         [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"uncracked opcode's fields at PC", 582, 0, 0, [](T& t, D&) { t.Regs().pc = 0x800; },
         [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        {"test opcode", 583, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.value32, 0x4FFFFFFFu); }},
        {"test opcode's fields", 584, 0, 0, NoSetup,
         [](T&, const D& d) {
             ETpuOpcode op;
             op.CrackOpcode(0x4FFFFFFF, false);
             char fields[256] = {};
             op.GetFieldStr(fields, sizeof fields, true);
             EXPECT_NE(fields[0], '\0');
             EXPECT_EQ(Text(d), fields);
         }},
        {"continuous capture on eTPU1", 597, 0, kCh, NoSetup, [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }},
        BitRead("LSR of the channel", 598, [](T& t) -> U32EventReg& { return t.SimChannels().lsr; }),
        {"match enable of the channel", 599, 0, kCh, [](T& t, D&) { t.SimChannels().matchEnable.Write(~kBit); },
         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 0u); }},
        {"data memory size", 632, 0, 0, NoSetup, [](T&, const D& d) { EXPECT_EQ(Text(d), "3.0K"); }},

        // ---- writes ----
        {"LSR mask, signalled", 413, 1, 0,
         [](T& t, D& d) {
             t.ChannelHw().recompute = 0;
             d.value32 = 0x0F0F0F0F;
         },
         [](T& t, const D&) { EXPECT_EQ(t.SimChannels().lsr.Get(), 0x0F0F0F0Fu); }},
        {"PC", 420, 1, 0, [](T&, D& d) { d.value32 = 0x2468; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().pc, 0x2468u); }},
        Word24Write("A", 427, [](T& t) { return t.Regs().a; }),
        Word24Write("DIOB", 428, [](T& t) { return t.Regs().diob; }),
        Word24Write("SR", 429, [](T& t) { return t.Regs().sr; }),
        {"P", 431, 1, 0, [](T&, D& d) { d.value32 = 0xDEADBEEF; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0xDEADBEEFu); }},
        {"LINK", 435, 1, 0, [](T&, D& d) { d.value8 = 0xC5; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().link, 0xC5u); }},
        {"CHAN from the 5-bit value", 436, 1, 0, [](T&, D& d) { d.SetBits5(29); },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().chan, 29u); }},
        FlagWrite("Z", 440, [](T& t) -> uint8_t& { return t.Regs().z; }),
        FlagWrite("C", 441, [](T& t) -> uint8_t& { return t.Regs().c; }),
        FlagWrite("N", 442, [](T& t) -> uint8_t& { return t.Regs().n; }),
        FlagWrite("V", 443, [](T& t) -> uint8_t& { return t.Regs().v; }),
        FlagWrite("sampled LSR", 446, [](T& t) -> uint8_t& { return t.Regs().lsr; }),
        Ignored(454),
        Ignored(455),
        Ignored(456),
        {"RAR keeps the whole 16-bit byte address", 457, 1, 0, [](T&, D& d) { d.value16 = 0xABCF; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().rar, 0xABCCu); }},
        {"current opcode", 458, 1, 0, [](T&, D& d) { d.value32 = 0x12345678; },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().opcode, 0x12345678u); }},
        {"input pin through the pin port", 459, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) {
             EXPECT_EQ(NodeWord(t, 12), kBit);
             EXPECT_TRUE(t.InputPin(kCh));
         }},
        {"output pin through the pin port", 461, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) {
             EXPECT_EQ(NodeWord(t, 8) & kBit, kBit);
             EXPECT_TRUE(t.OutputPin(kCh));
         }},
        {"output pin cleared", 461, 1, kCh,
         [](T& t, D& d) {
             D set(461, 1);
             set.index = kCh;
             set.SetBit1(1);
             t.vtt_SettingxAccess(set);
             d.SetBit1(0);
         },
         [](T& t, const D&) {
             EXPECT_EQ(NodeWord(t, 8) & kBit, 0u);
             EXPECT_FALSE(t.OutputPin(kCh));
         }},
        Word24Write("ERT A", 462, [](T& t) { return t.Regs().ertA; }),
        Word24Write("ERT B", 463, [](T& t) { return t.Regs().ertB; }),
        Word24Write("B", 464, [](T& t) { return t.Regs().b; }),
        Word24Write("C", 465, [](T& t) { return t.Regs().cReg; }),
        Word24Write("D", 466, [](T& t) { return t.Regs().d; }),
        {"P 23..0", 467, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0xAA000000;
             d.value24 = 0xFF123456;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0xAA123456u); }},
        {"P 7..0", 468, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value8 = 0xEE;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0x112233EEu); }},
        {"P 15..8", 469, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value8 = 0xEE;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0x1122EE44u); }},
        {"P 23..16", 470, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value8 = 0xEE;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0x11EE3344u); }},
        {"P 31..24", 471, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value8 = 0xEE;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0xEE223344u); }},
        {"P 15..0", 472, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value16 = 0xBEEF;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0x1122BEEFu); }},
        {"P 31..16", 473, 1, 0,
         [](T& t, D& d) {
             t.Regs().p = 0x11223344;
             d.value16 = 0xBEEF;
         },
         [](T& t, const D&) { EXPECT_EQ(t.Regs().p, 0xBEEF3344u); }},
        Word24Write("MACH", 493, [](T& t) { return t.Regs().mach; }),
        Word24Write("MACL", 494, [](T& t) { return t.Regs().macl; }),
        FlagWrite("MZ", 495, [](T& t) -> uint8_t& { return t.Regs().mz; }),
        FlagWrite("MC", 496, [](T& t) -> uint8_t& { return t.Regs().mc; }),
        FlagWrite("MN", 497, [](T& t) -> uint8_t& { return t.Regs().mn; }),
        FlagWrite("MV", 498, [](T& t) -> uint8_t& { return t.Regs().mv; }),
        FlagWrite("MBsy", 499, [](T& t) -> uint8_t& { return t.Regs().mbsy; }),
        FlagWrite("sampled MRL A", 500, [](T& t) -> uint8_t& { return t.Regs().mrla; }),
        FlagWrite("sampled MRL B", 501, [](T& t) -> uint8_t& { return t.Regs().mrlb; }),
        FlagWrite("sampled TDL A", 502, [](T& t) -> uint8_t& { return t.Regs().tdla; }),
        FlagWrite("sampled TDL B", 503, [](T& t) -> uint8_t& { return t.Regs().tdlb; }),
        {"output pin of CHAN", 504, 1, 0,
         [](T& t, D& d) {
             t.Regs().chan = 11;
             d.SetBit1(1);
         },
         [](T& t, const D&) { EXPECT_EQ(NodeWord(t, 8) & (1u << 11), 1u << 11); }},
        {"input pin of CHAN", 505, 1, 0,
         [](T& t, D& d) {
             t.Regs().chan = 11;
             d.SetBit1(1);
         },
         [](T& t, const D&) { EXPECT_EQ(NodeWord(t, 12), 1u << 11); }},
        FlagWrite("PSS", 506, [](T& t) -> uint8_t& { return t.Regs().pss; }),
        FlagWrite("PRSS", 507, [](T& t) -> uint8_t& { return t.Regs().prss; }),
        FlagWrite("FM1", 508, [](T& t) -> uint8_t& { return t.Regs().fm1; }),
        FlagWrite("FM0", 509, [](T& t) -> uint8_t& { return t.Regs().fm0; }),
        {"match A", 510, 1, kCh, [](T&, D& d) { d.value32 = 0x01ABCDEF; },
         [](T& t, const D&) {
             EXPECT_EQ(t.ReadMatchA(kCh), 0xABCDEFu);
             EXPECT_EQ(t.Channels().matchA[kCh], 0xABCDEFu);
         }},
        {"match B", 512, 1, kCh, [](T&, D& d) { d.value32 = 0x00654321; },
         [](T& t, const D&) { EXPECT_EQ(t.ReadMatchB(kCh), 0x654321u); }},
        {"select bit 0 of A", 514, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeA(kCh), 1u); }},
        {"select bit 0 of B", 515, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeB(kCh), 1u); }},
        {"comparison bit of A", 516, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeA(kCh), 4u); }},
        {"comparison bit of B", 517, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeB(kCh), 4u); }},
        {"capture time base of A", 522, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) {
             EXPECT_EQ(t.GetMatchModeA(kCh), 2u);
             EXPECT_FALSE(t.CapturesTcr1A(kCh)) << "the channel image follows";
         }},
        {"select bit cleared again", 514, 1, kCh,
         [](T& t, D&) { t.SetMatchModeA(kCh, 7); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeA(kCh), 6u); }},
        {"capture time base of B", 523, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeB(kCh), 2u); }},
        {"capture A", 518, 1, kCh, [](T&, D& d) { d.value24 = 0xFF0A0B0C; },
         [](T& t, const D&) { EXPECT_EQ(t.Channels().captureA[kCh], 0x0A0B0Cu); }},
        {"capture B", 520, 1, kCh, [](T&, D& d) { d.value24 = 0xFF0A0B0C; },
         [](T& t, const D&) { EXPECT_EQ(t.Channels().captureB[kCh], 0x0A0B0Cu); }},
        SignalledBitWrite("MRLE A", 524, [](T& t) -> U32EventReg& { return t.Channels().mrleA; }),
        SignalledBitWrite("MRLE B", 525, [](T& t) -> U32EventReg& { return t.Channels().mrleB; }),
        SignalledBitWrite("MRL A", 526, [](T& t) -> U32EventReg& { return t.Channels().mrlA; }),
        SignalledBitWrite("MRL B", 527, [](T& t) -> U32EventReg& { return t.Channels().mrlB; }),
        SignalledBitWrite("TDL A", 528, [](T& t) -> U32EventReg& { return t.Channels().tdlA; }),
        SignalledBitWrite("TDL B", 529, [](T& t) -> U32EventReg& { return t.Channels().tdlB; }),
        {"time-base select A", 530, 1, kCh, [](T&, D& d) { d.SetBits3(7); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeA(kCh), 7u); }},
        {"time-base select B", 531, 1, kCh, [](T&, D& d) { d.SetBits3(3); },
         [](T& t, const D&) { EXPECT_EQ(t.GetMatchModeB(kCh), 3u); }},
        {"IPAC A, signalled", 533, 1, kCh,
         [](T& t, D& d) {
             t.ChannelHw().recompute = 0;
             d.SetBits3(5);
         },
         [](T& t, const D&) {
             const ETpuChannelImage& c = t.Channels();
             EXPECT_EQ(c.ipacA2.Get(), kBit);
             EXPECT_EQ(c.ipacA1, 0u);
             EXPECT_EQ(c.ipacA0, kBit);
             EXPECT_EQ(t.ChannelHw().recompute, 1);
         }},
        {"IPAC B", 534, 1, kCh, [](T&, D& d) { d.SetBits3(3); },
         [](T& t, const D&) {
             const ETpuChannelImage& c = t.Channels();
             EXPECT_EQ(c.ipacB2.Get(), 0u);
             EXPECT_EQ(c.ipacB1, kBit);
             EXPECT_EQ(c.ipacB0, kBit);
         }},
        {"OPAC A", 535, 1, kCh, [](T&, D& d) { d.SetBits3(6); },
         [](T& t, const D&) { EXPECT_EQ(t.Channels().opacA[kCh], 6); }},
        {"OPAC B", 536, 1, kCh, [](T&, D& d) { d.SetBits3(2); },
         [](T& t, const D&) { EXPECT_EQ(t.Channels().opacB[kCh], 2); }},
        {"channel mode, applied", 537, 1, kCh, [](T&, D& d) { d.SetBits4(4); },
         [](T& t, const D&) {
             EXPECT_EQ(t.Channels().pdcm[kCh], 4);
             EXPECT_EQ(t.ChannelHw().maskMode[kCh], 4);
             EXPECT_EQ(t.ChannelHw().Mask(MODE_M1ET) & kBit, kBit) << "the masks of mode 4";
         }},
        BitWrite("output buffer enable", 538, [](T& t) -> uint32_t& { return t.Channels().outputBufferEnable; }),
        {"MSR", 545, 1, kCh,
         [](T& t, D& d) {
             t.ChannelHw().recompute = 0;
             d.SetBits2(1);
         },
         [](T& t, const D&) {
             EXPECT_EQ(t.ChannelHw().Mask(MODE_MSR_HIGH) & kBit, 0u);
             EXPECT_EQ(t.ChannelHw().Mask(MODE_MSR_LOW) & kBit, kBit);
             EXPECT_EQ(t.ChannelHw().recompute, 1);
         }},
        {"semaphore locked for this target", 558, 1, 5, NoSetup,
         [](T& t, const D&) {
             EXPECT_EQ(t.Semaphore(1).locked, 1);
             EXPECT_EQ(t.Semaphore(1).owner, t.GetTargetIndex());
         }},
        {"semaphores of this target freed", 558, 1, 1,
         [](T& t, D&) { t.LockSemaphore(t.GetTargetIndex(), 1); },
         [](T& t, const D&) { EXPECT_EQ(t.Semaphore(1).locked, 0); }},
        {"test opcode", 583, 1, 0, [](T&, D& d) { d.value32 = 0x13579BDF; },
         [](T& t, const D&) {
             D read(583, 0);
             t.vtt_SettingxAccess(read);
             EXPECT_EQ(read.value32, 0x13579BDFu);
         }},
        BitWrite("flag 0", 590, [](T& t) -> uint32_t& { return t.Channels().flag0; }),
        BitWrite("flag 1", 591, [](T& t) -> uint32_t& { return t.Channels().flag1; }),
        BitWrite("MTD", 596, [](T& t) -> uint32_t& { return t.Channels().serviceDisable; }),
        {"continuous capture on eTPU1 warns and changes nothing", 597, 1, kCh, [](T&, D& d) { d.SetBit1(1); },
         [](T& t, const D&) { EXPECT_EQ(t.SimChannels().continuousCapture, 0u); }},
        {"LSR", 598, 1, kCh,
         [](T& t, D& d) {
             t.SimChannels().lsr.Write(1u);
             d.SetBit1(1);
         },
         [](T& t, const D&) { EXPECT_EQ(t.SimChannels().lsr.Get(), kBit | 1u); }},
        {"LSR cleared", 598, 1, kCh, [](T& t, D&) { t.SimChannels().lsr.Write(kBit | 1u); },
         [](T& t, const D&) { EXPECT_EQ(t.SimChannels().lsr.Get(), 1u); }},
        SignalledBitWrite("match enable", 599, [](T& t) -> U32EventReg& { return t.SimChannels().matchEnable; }),
    };
    for (size_t k = 0; k < std::size(kModes); ++k) {
        const ETpuModeMask m = kModes[k];
        const int32_t id = 546 + static_cast<int32_t>(k);
        cases.push_back({"mode mask read", id, 0, kCh,
                         [m](T& t, D&) {
                             for (uint32_t& mask : t.ChannelHw().mode) {
                                 mask &= ~kBit;
                             }
                             t.ChannelHw().mode[m] |= kBit;
                         },
                         [](T&, const D& d) { EXPECT_EQ(d.Bit1(), 1u); }});
        cases.push_back({"mode mask write", id, 1, kCh,
                         [m](T& t, D& d) {
                             t.ChannelHw().mode[m] = 0;
                             t.ChannelHw().recompute = 0;
                             d.SetBit1(1);
                         },
                         [m](T& t, const D&) {
                             EXPECT_EQ(t.ChannelHw().Mask(m), kBit);
                             EXPECT_EQ(t.ChannelHw().recompute, 1);
                         }});
    }
    for (int32_t id = 573; id <= 574; ++id) {
        cases.push_back({"no longest thread after reset", id, 0, kCh, NoSetup,
                         [](T&, const D& d) { EXPECT_EQ(d.valid, 0); }});
    }
    return cases;
}

class ETpuSettings : public ETpuArith {
protected:
    using ETpuArith::target;
    D Access(int32_t id, int32_t direction, int32_t index = 0) {
        D d(id, direction);
        d.index = index;
        EXPECT_EQ(t().vtt_SettingxAccess(d), 0) << id;
        return d;
    }
};

TEST_F(ETpuSettings, EveryIdReadsAndWritesItsStateWithItsTextFormats) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(c.direction ? "write " : "read ") + std::to_string(c.id) + " " + c.name);
        CaptureScreen([&] { t().vtt_Reset(); });
        D d(c.id, c.direction);
        d.index = c.index;
        c.before(t(), d);
        std::string out;
        int32_t result = -1;
        out = CaptureScreen([&] { result = t().vtt_SettingxAccess(d); });
        EXPECT_EQ(result, 0);
        c.check(t(), d);
        if (c.id == 597 && c.direction == 1) {
            EXPECT_NE(out.find("Continuous Capture only supported in ePTU2"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "") << "no message";
        }
    }
}

TEST_F(ETpuSettings, TheLastOpcodeAndTheOpcodeAtPcShowTheirCrack) {
    // A 24-bit add: its flags sample at bit 23, its operation is 24 bits wide.
    const uint32_t add = Instruction(EFMT_B6, {177, 202, 213, 110, EIV_CCSV_DEFAULT});
    Load(t(), 0x100, {add, kEndWord});
    t().QueueThread(3, 0x100);
    int32_t stop = 0;
    for (int32_t k = 0; k < 20 && !(t().Engine().state == ME_RUNNING && t().Engine().threadSteps >= 1); ++k) {
        t().Step(stop);
    }
    ASSERT_EQ(t().Engine().threadSteps, 1);
    EXPECT_EQ(static_cast<int32_t>(Access(577, 0).value32), 24);
    EXPECT_EQ(static_cast<int32_t>(Access(578, 0).value32), 24);
    EXPECT_EQ(Access(579, 0).value32, add);
    const std::string addFields = Text(Access(580, 0));
    EXPECT_NE(addFields.find("ALU=Add"), std::string::npos) << addFields;

    StepThread(t());
    EXPECT_EQ(static_cast<int32_t>(Access(577, 0).value32), -2) << "no arithmetic in the end word";
    EXPECT_EQ(static_cast<int32_t>(Access(578, 0).value32), -2);
    const D last = Access(579, 0);
    EXPECT_EQ(last.valid, 1);
    EXPECT_EQ(last.value32, kEndWord);
    const D fields = Access(580, 0);
    ETpuOpcode end;
    end.CrackOpcode(kEndWord, false);
    char expected[256] = {};
    end.GetFieldStr(expected, sizeof expected, true);
    EXPECT_EQ(Text(fields), expected);

    t().Regs().pc = 0x100;
    const D atPc = Access(581, 0);
    EXPECT_EQ(atPc.valid, 1);
    EXPECT_EQ(atPc.value32, add);
    EXPECT_EQ(Text(Access(582, 0)), addFields) << "the cached opcode at PC";
}

TEST_F(ETpuSettings, TheServicedChannelAndClampedIndicesPickTheChannel) {
    t().Engine().history[5] = 21;
    t().SimChannels().lsr.Write(1u << 21 | 1u << 31 | 1u);
    EXPECT_EQ(Access(598, 0, 32).Bit1(), 1u) << "32 is the serviced channel";
    EXPECT_EQ(Access(598, 0, 99).Bit1(), 1u) << "clamped to 31";
    EXPECT_EQ(Access(598, 0, -4).Bit1(), 1u) << "clamped to 0";
    EXPECT_EQ(Access(598, 0, 20).Bit1(), 0u);
}

TEST_F(ETpuSettings, TimeBaseIdsAndTheBasesOwnIdsAreAnsweredElsewhere) {
    D write(416, 1);
    write.value24 = 0x00ABCDEF;
    EXPECT_EQ(CaptureScreen([&] { t().vtt_SettingxAccess(write); }), "");
    EXPECT_EQ(t().Regs().tcr1, 0xABCDEFu) << "the time bases answer TCR1";
    EXPECT_EQ(Text(Access(setting_id::TARGET_NAME, 0)), "A") << "the target base's own id";
}

TEST_F(ETpuSettings, ContinuousCaptureIsAChannelBitOnETpu2) {
    UseBuild("ETpu2.VrexBuild");
    D write(597, 1);
    write.index = 9;
    write.SetBit1(1);
    EXPECT_EQ(CaptureScreen([&] { t().vtt_SettingxAccess(write); }), "");
    EXPECT_EQ(t().SimChannels().continuousCapture, 1u << 9);
    const D read = Access(597, 0, 9);
    EXPECT_EQ(read.valid, 1);
    EXPECT_EQ(read.Bit1(), 1u);
    EXPECT_EQ(Access(597, 0, 8).Bit1(), 0u);
}

TEST_F(ETpuSettings, DataMemorySizeShowsHalfBlocks) {
    std::ifstream in(DataFile("ETpu1.VrexBuild"));
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto [from, to] : {std::pair<std::string, std::string>{"0x0BFF, \"Pram\"", "0x0DFF, \"Pram\""},
                            {"0x0C00, 0xFFFFFFFF, \"UnusedPram\"", "0x0E00, 0xFFFFFFFF, \"UnusedPram\""}}) {
        const size_t at = script.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        script.replace(at, from.size(), to);
    }
    ASSERT_EQ(Build(WriteScript("Seven.VrexBuild", script)), 0) << screen;
    target = &Engine();
    ASSERT_EQ(t().GetDataBlocks(), 7);
    EXPECT_EQ(Text(Access(632, 0)), "3.5K");
}

TEST(ETpuUnitText, CountsOrAnAngle) {
    struct Row {
        uint32_t counts;
        bool angle, inRange;
        int32_t degrees, hundredths;
        const char* text;
    };
    const Row rows[] = {{5, false, false, 0, 0, "000005"},  {0x1FFFFFF, false, false, 0, 0, "FFFFFF"},
                        {0, false, false, 0, 0, "000000"},  {0, true, true, 7, 5, "  7.05"},
                        {0, true, true, 719, 99, "719.99"}, {0, true, false, 0, 0, ">MAX  "}};
    for (const Row& r : rows) {
        ETpuAngleText angle{r.inRange, r.degrees, r.hundredths};
        char text[16] = {};
        FormatETpuUnitText(text, r.counts, r.angle ? &angle : nullptr);
        EXPECT_STREQ(text, r.text);
    }
}

} // namespace
