// Breakpoints and code tags on the simulated engine, run by the run loop: a PWM whose period thread is
// written with the instruction model's field assembly and mapped onto the lines of a real source file
// (tests/data/Pwm_Period.c) that carries @ORV@ tags.

#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/framework/trace/Code_Tags.h"
#include "engine/framework/views/SourceCodeFile.h"

#include "ETpuProgramFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;

constexpr int32_t kChannel = 1;
// The period thread, one word per code line of the source (lines 4 to 9, counted from 1): the timer
// starts on line 5, the print is on line 6 and the timer stops on line 9.
constexpr uint32_t kFirstLine = 4;
constexpr uint32_t kSecondAdd = kPwmOnB + 12; // line 7

class CodeTagRun : public ETpuArith {
protected:
    void SetUp() override {
        ETpuArith::SetUp();
        manager.SetBkpntLink(&bkpnts);
        ETpu_Sim_Target& e = t();
        LoadPwmFunction(e);
        const uint32_t addA = Instruction(EFMT_B6, {177, 207, EIV_T4BBS_P_P, 111, EIV_ABDE_STANDARD});
        const uint32_t addB = Instruction(EFMT_B6, {177, 196, EIV_T4BBS_P_P, 112, EIV_ABDE_STANDARD});
        const uint32_t writeEnd = Assemble(EFMT_D8, {381, 387, EIV_ERWA_WRITE, EIV_ERWB_WRITE, EIV_END_END});
        thread = {kNopWord, addA, kNopWord, addB, kNopWord, writeEnd};
        Load(e, kPwmOnB, thread);
        e.TbcrPort().Write32(TbcrOf(4, 0, 2, 0));
        StartPwm(e, kChannel, 0, 100, kPeriod, 20, 3);
        e.McrPort().Write32(1); // the time bases count

        source = DataFile("Pwm_Period.c");
        SymbolTable* table = e.GetSymbolTables().AddTable(source.c_str());
        for (uint32_t n = 0; n < thread.size(); ++n) {
            table->AddLine(kFirstLine + n, kPwmOnB + 4 * n, 0, false);
        }
        ASSERT_EQ(manager.AddSourceFile(source.c_str(), e.GetTargetIndex(), table, 100), 0);
        ASSERT_EQ(bkpnts.ScanSourceTags(e.GetTargetIndex()), 0);
        e.GetTrace().SetOption(0xFFFFFFFF, false);
        e.GetTrace().SetKindOption(TRACE_TIME_SLOT, true);
        e.Trace().Clear();
    }
    void TearDown() override {
        manager.StopAll(STOP_USER);
        manager.SetBkpntLink(nullptr);
        manager.DeleteAllSourcesAndIsrScripts();
        ETpuArith::TearDown();
    }
    // Runs until the run stops (a time limit in microseconds, or a breakpoint); the screen output.
    std::string RunUpTo(int32_t microseconds) {
        TimeDigits delta;
        delta.group[5] = microseconds;
        manager.GetTime().SetGotoDeltaDigits(delta);
        manager.GetTime().SelectGotoDelta();
        return CaptureScreen([&] {
            manager.StartRun(RUN_TO_TIME, t().GetTargetIndex(), 0, 0);
            bool pending = false;
            int32_t stopped = 0;
            for (int32_t runs = 0; runs < 400 && manager.GetStopReason() == STOP_RUNNING; ++runs) {
                manager.Run(pending, stopped);
            }
        });
    }
    int32_t PeriodThreads() {
        int32_t n = 0;
        for (uint32_t i = 0; i < t().Trace().Held(); ++i) {
            const ETpu_Trace_Record& r = t().Trace().At(i);
            n += r.kind == ETpu_Trace_Seam::TIME_SLOT && r.wordA == kPwmOnB;
        }
        return n;
    }
    std::vector<uint32_t> CodeWords() {
        std::vector<uint32_t> words;
        for (uint32_t n = 0; n < thread.size(); ++n) {
            uint8_t bytes[4] = {};
            uint8_t faults[4] = {};
            t().GetMemMap().vmm_ReadImage(kPwmOnB + 4 * n, 4, Top_ETpu_Target::PROGRAM_SPACE, bytes, faults);
            words.push_back((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                            (uint32_t{bytes[2]} << 8) | bytes[3]);
        }
        return words;
    }

    static constexpr uint32_t kPeriod = 200;
    BkpntMgr bkpnts{manager};
    std::vector<uint32_t> thread;
    std::string source;
};

TEST_F(CodeTagRun, TagsActAtEachPassAndABreakpointStopsAtItsAddress) {
    const int32_t index = t().GetTargetIndex();
    const int32_t notices = TheScreen().m_notices;
    std::string shown = RunUpTo(40);
    EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED) << shown;
    const int32_t threads = PeriodThreads();
    ASSERT_GE(threads, 3) << shown;
    // One print per pass, and nothing else said.
    EXPECT_EQ(TheScreen().m_notices - notices, threads);
    std::string expected;
    for (int32_t i = 0; i < threads; ++i) {
        expected += "Please Note:\n\tperiod thread, line 6 \n\r\n";
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(CodeWords(), thread) << "a stopped target shows its own code";

    // Four one-microcycle instructions from the start tag to the stop tag: 8 clocks, every pass.
    int32_t clocks = 0;
    char message[512];
    EXPECT_EQ(bkpnts.VerifyTimer(index, "Period", 8, 8, clocks, message, sizeof message), 0) << message;
    EXPECT_EQ(clocks, 8);
    CodeTagInfo watch;
    std::snprintf(watch.name, sizeof watch.name, "@OrvTimer.Period");
    ASSERT_EQ(bkpnts.FindTagForWatch(watch), 0);
    EXPECT_EQ(std::string(watch.statistics),
              "Last=0.080 uS, Clks=8, Tot=" + std::to_string(threads * 80 / 1000) + "." +
                  std::to_string(threads * 80 % 1000 + 1000).substr(1) +
                  " uS, Hits=" + std::to_string(threads));

    // A breakpoint on the second add: the run stops there with its code, before the instruction runs.
    ASSERT_EQ(bkpnts.AddAsmBkpnt(index, kSecondAdd), 0);
    const uint32_t ertB = t().Regs().ertB;
    shown = RunUpTo(500);
    EXPECT_EQ(manager.GetStopReason(), STOP_ASM_BKPNT) << shown;
    EXPECT_EQ(t().vtt_GetPC(), static_cast<int32_t>(kSecondAdd));
    EXPECT_EQ(t().Regs().ertB, ertB) << "stopped before the add";
    EXPECT_EQ(shown, "Please Note:\n\tperiod thread, line 6 \n\r\n") << "the print on the way there";
    EXPECT_EQ(CodeWords(), thread);

    // Going on from the breakpoint does not stop there at once: the next stop is the next period's.
    shown = RunUpTo(500);
    EXPECT_EQ(manager.GetStopReason(), STOP_ASM_BKPNT) << shown;
    EXPECT_EQ(t().vtt_GetPC(), static_cast<int32_t>(kSecondAdd));
    EXPECT_EQ(t().Regs().ertB, (ertB + kPeriod) & 0xFFFFFF);
    EXPECT_EQ(bkpnts.VerifyTimer(index, "Period", 8, 8, clocks, message, sizeof message), 0) << message;
}

} // namespace
