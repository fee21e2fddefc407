// The run loop lets the CPU32 and the TPU take many steps a tick where nothing else is due; with one step a
// tick (reference stepping) the same run must end in the same state. The CPU polls a host register that
// the TPU's thread clears, so a step taken out of its turn changes the count the CPU keeps.

#include "Sim_Cpu32_Fixture.h"
#include "Tpu_Test_Fixture.h"

#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/tests/Script_Double.h"
#include "engine/framework/trace/Top_Trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace cpu32_sim_test;

// The TPU's host registers and parameter RAM in the CPU's space.
constexpr uint32_t TPU_HOST = 0xFFFE00;

// Twenty times: ask channel 0's host service (HSRR's low word at 0xFFFE1A) and count in D0 the polls
// until the TPU has cleared it; D1 counts the rounds; then it spins.
const std::vector<uint8_t> kPoller = {
    0x70, 0x00,                                     // moveq #0,d0
    0x72, 0x00,                                     // moveq #0,d1
    0x33, 0xFC, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0x1A, // again: move.w #1,0xFFFE1A
    0x52, 0x80,                                     // wait: addq.l #1,d0
    0x4A, 0x79, 0x00, 0xFF, 0xFE, 0x1A,             // tst.w 0xFFFE1A
    0x66, 0xF6,                                     // bne.s wait
    0x52, 0x81,                                     // addq.l #1,d1
    0x0C, 0x81, 0x00, 0x00, 0x00, 0x14,             // cmpi.l #20,d1
    0x66, 0xE4,                                     // bne.s again
    0x60, 0xFE,                                     // bra.s *
};

struct Run_State {
    uint32_t d0 = 0, d1 = 0, pc = 0;
    Time96 cpuTime, tpuTime, now;
    double threads = 0;
    uint32_t pins[4] = {};
    int32_t schedulerState = 0;
};

struct Cpu_Tpu_Run : Sim_Cpu32_Fixture {
    Cpu_Tpu_Run(bool reference, double tpuClockScale) {
        manager.SetReferenceStepping(reference);
        if (manager.add_target(target_kind::TPU_SIM, 0, "Tpu") != 1) {
            ADD_FAILURE() << "no TPU";
            return;
        }
        MapTpuMemory(tpu().GetTpuMem());
        // 0xFFFE00 + 0xFF000200 wraps to the TPU's data address 0.
        map().AddMemBlock(TPU_HOST, TPU_HOST + 0x1FF, "TpuHost", 0xFF, nullptr);
        map().SetBlockAttr("TpuHost", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_DOCK, 1, 0xFF000200);
        map().SetBlockAttr("TpuHost", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_DOCK_SPACE, 0x20);
        Poke(CODE, kPoller);
        // A trace that records steps keeps both to one step a tick: the runs compared leave it off.
        cpu().GetTrace().SetOption(0xFFFFFFFFu, false);
        tpu().GetTrace().SetOption(0xFFFFFFFFu, false);
        // Sixteen channels of function 0 in a ring: each thread negates its own link request and links
        // the next channel; channel 0's host service starts it and ends it each time.
        Tpu_Sim_Target& t = tpu();
        t.vtt_SetClockPeriod(t.GetClockPeriod() * tpuClockScale);
        t.vtt_Reset();
        t.GetTpuMem().PutCodeWord(0, tpu_code::F5({.imm = 0, .lslNeg = 0}));
        t.GetTpuMem().PutCodeWord(4, tpu_code::F5({.aSrc = 3, .aDst = 8, .imm = 16}));
        t.GetTpuMem().PutCodeWord(8, tpu_code::END);
        for (uint32_t entry = 0; entry < 16; ++entry) {
            const uint32_t address = 0x600 + 2 * entry;
            Mem_Access_Data r;
            r.Set(address, 6, MEM_WRITE_16);
            r.data16 = tpu_code::Entry(0);
            t.GetMemMap().vmm_MemAccess(r);
            t.GetMemMap().SetWordFlags(address, false, false, true);
        }
        t.CfsrPort().Write16(0);
        for (int32_t n = 0; n < 16; ++n) {
            t.CprPort().WriteField2(2 * n, 3);
        }
        cpu().vtt_Reset();
    }
    Tpu_Sim_Target& tpu() { return dynamic_cast<Tpu_Sim_Target&>(*manager.GetTarget(1)); }

    // The run loop's calls, fewer once the program has ended.
    Run_State RunFor(int32_t calls) {
        manager.StartRun(RUN_GO, 0, 0, 0);
        for (int32_t i = 0; i < calls && manager.IsRunning(0) && D(1) < 20; ++i) {
            bool pending = false;
            int32_t stopped = 0;
            manager.Run(pending, stopped);
        }
        Run_State s;
        s.d0 = D(0);
        s.d1 = D(1);
        s.pc = PC();
        s.cpuTime = cpu().GetTime();
        s.tpuTime = tpu().GetTime();
        s.now = manager.GetTime().GetCurrentTime();
        for (const Time96& count : tpu().Stats().count) {
            s.threads += static_cast<double>(Time96::ToReal(count));
        }
        tpu().vtt_ReadPinStates(s.pins);
        s.schedulerState = tpu().Scheduler().state;
        return s;
    }
};

void ExpectSame(const Run_State& fast, const Run_State& reference) {
    EXPECT_EQ(fast.d0, reference.d0);
    EXPECT_EQ(fast.d1, reference.d1);
    EXPECT_EQ(fast.pc, reference.pc);
    EXPECT_TRUE(fast.cpuTime == reference.cpuTime);
    EXPECT_TRUE(fast.tpuTime == reference.tpuTime);
    EXPECT_TRUE(fast.now == reference.now);
    EXPECT_EQ(fast.threads, reference.threads);
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(fast.pins[k], reference.pins[k]) << k;
    }
    EXPECT_EQ(fast.schedulerState, reference.schedulerState);
}

TEST(Cpu32TpuRun, ManyStepsATickEndAsOneStepATickDoes) {
    // The TPU at the CPU's clock, and at a sixteenth of it, where the CPU runs many instructions between
    // two microcycles; part way and at the end of the program.
    for (double scale : {1.0, 16.0}) {
        for (int32_t calls : {1, 3, 400}) {
            SCOPED_TRACE(testing::Message() << "clock x" << scale << ", " << calls << " runs");
            Cpu_Tpu_Run fast(false, scale);
            Cpu_Tpu_Run reference(true, scale);
            const Run_State a = fast.RunFor(calls);
            const Run_State b = reference.RunFor(calls);
            ExpectSame(a, b);
            if (calls == 400) {
                // The program ran to its end: every round saw its request served.
                EXPECT_EQ(a.d1, 20u);
                EXPECT_GT(a.d0, 20u);
                EXPECT_GT(a.threads, 20.0);
            }
        }
    }
}

// The TPU's primary script, every interrupt script always ready: each start checks that the manager's
// time is that of the microcycle under way, as the run loop sets it for a tick of its own.
class Isr_Time_Check : public fakes::Script_Double {
public:
    Isr_Time_Check(Top_Obj_Mgr& manager, Tpu_Sim_Target& tpu)
        : fakes::Script_Double(manager, Request()), m_manager(manager), m_tpu(tpu) {}
    static Script_Request Request() {
        Script_Request request;
        request.targetIndex = 1;
        request.partnerId = 15;
        request.scriptKind = 4;
        request.name = "Tpu";
        return request;
    }
    uint32_t GetReadyIsrMask(int32_t word) const override { return word == 0 ? 0xFFFFu : 0u; }
    int32_t ActivateOneIsr(int32_t) override {
        // The step advanced the TPU's time before it starts interrupt scripts.
        Time96 started = m_manager.GetTime().GetCurrentTime();
        Time96::AddProduct(started, 2, m_tpu.GetClockPeriod());
        ++starts;
        wrong += started == m_tpu.GetTime() ? 0 : 1;
        return 0;
    }
    int64_t starts = 0;
    int64_t wrong = 0;

private:
    Top_Obj_Mgr& m_manager;
    Tpu_Sim_Target& m_tpu;
};

TEST(Cpu32TpuRun, AnInterruptScriptStartedInABurstSeesTheTimeOfItsMicrocycle) {
    // The CPU a thousand times slower than the TPU: the TPU's bursts run hundreds of microcycles, the
    // time's low word carrying every 36 of them.
    for (bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "one step a tick" : "many steps a tick");
        Cpu_Tpu_Run run(reference, 1.0);
        Sim_Cpu32& cpu = run.cpu();
        Tpu_Sim_Target& tpu = run.tpu();
        cpu.vtt_SetClockPeriod(cpu.GetClockPeriod() * 1000);
        auto owned = std::make_unique<Isr_Time_Check>(run.manager, tpu);
        Isr_Time_Check& check = *owned;
        tpu.AdoptPrimaryScript(std::move(owned));
        // Each thread of the ring asks its channel's interrupt; every channel's is enabled.
        tpu.GetTpuMem().PutCodeWord(0, tpu_code::F5({.imm = 0, .lslNeg = 0, .circ = 0}));
        tpu.CierPort().Write16(0xFFFF);
        int32_t before = 0;
        tpu.GetStepCount(before);
        run.RunFor(40);
        int32_t after = 0;
        tpu.GetStepCount(after);
        EXPECT_GT(check.starts, 1000) << "interrupt scripts started";
        EXPECT_EQ(check.wrong, 0) << "of " << check.starts;
        if (!reference) {
            EXPECT_GT(after - before, 40 * 100) << "microcycles in bursts";
        }
    }
}

} // namespace
