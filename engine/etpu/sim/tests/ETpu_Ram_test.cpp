// Parameter-RAM reads and writes by channel, global, engine-relative and diob addresses, their count,
// trace records and faults; the semaphores of a bound pair.

#include "ETpuArithFixture.h"

#include "engine/framework/memory/Mem_Map_Sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;

constexpr uint32_t kBase = 0x100; // parameter base of channel 3

// The offset counts 32-bit words from the channel's parameter base: word 5 on channel 3 is 0x100 +
// 4 * 5 = 0x114. With zero set, the instruction uses the constant zero in place of the RAM or
// register data.
uint32_t ChannelAccess(int32_t rw, int32_t pd, int32_t size, uint32_t word, bool zero = false) {
    return Instruction(EFMT_D2, {rw, pd, size, zero ? EIV_ZRO_ZERO : EIV_ZRO_PRAM}, {{EIF_AID_6_0, word}});
}
// The word index counts from the start of parameter RAM and ignores the channel's base, so 0x81 is
// address 0x204.
uint32_t GlobalAccess(int32_t rw, int32_t pd, int32_t size, uint32_t word) {
    return Instruction(EFMT_D1, {rw, pd, size}, {{EIF_AID_7_0, word}});
}
// The address comes from diob, and step says whether diob stays, is decremented by 4 before the
// access or is incremented by 4 after it.
uint32_t DiobAccess(int32_t rw, int32_t pd, int32_t size, int32_t step, bool zero = false) {
    return Instruction(EFMT_D3, {rw, pd, size, step, zero ? EIV_ZRO_ZERO : EIV_ZRO_PRAM});
}
// The word offset is added to a base that belongs to the engine and not to the channel.
uint32_t EngineAccess(int32_t rw, int32_t pd, int32_t size, uint32_t word) {
    return Instruction(EFMT_D9, {rw, pd, size, EIV_ZRO_PRAM}, {{EIF_AID_6_0_ENGINE, word}});
}
bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

class Ram : public ETpuArith {
protected:
    void SetUp() override {
        ETpuArith::SetUp();
        SetParamBase(t(), 3, kBase);
        Preset();
    }
    // Fills the channel's eight words at 0x100 and eight at 0x200 for the global and diob forms.
    // The second group differs in its last byte, so an access to the wrong word shows. Words 3 to
    // 7 are all ones, so a narrow write shows exactly which bytes it replaced.
    void Preset() {
        const uint32_t words[] = {0x11223344, 0x55667788, 0x99AABBCC, 0xFFFFFFFF,
                                  0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        for (uint32_t i = 0; i < 8; ++i) {
            SetPram32(kBase + 4 * i, words[i]);
            SetPram32(0x200 + 4 * i, 0xA0B0C0D0 + i);
        }
    }
    // The data-read or data-write records of the last thread: address, kind, data.
    std::vector<std::vector<uint32_t>> Accesses(ETpu_Sim_Target& engine) {
        std::vector<std::vector<uint32_t>> found;
        for (uint32_t i = 0; i < engine.Trace().Held(); ++i) {
            const ETpu_Trace_Record& r = engine.Trace().At(i);
            if (r.kind == ETpu_Trace_Seam::MEM_READ || r.kind == ETpu_Trace_Seam::MEM_WRITE) {
                // Accesses to other address spaces are left out, so only parameter data is
                // counted.
                if (r.wordC == static_cast<uint32_t>(Top_ETpu_Target::DATA_SPACE)) {
                    // The fourth number is the fault mark: 0 for an ordinary access and 1 for one
                    // that faulted.
                    found.push_back({r.wordA, r.wordB, r.wordD, r.byteE});
                }
            }
        }
        return found;
    }
};

// One instruction with the registers before and after it, the RAM word it should leave and the
// single trace record it should make. The address and access fields differ for 24-bit accesses:
// the low three bytes of a big-endian word start at its address plus 1, while an 8-bit access uses
// the top byte at the word's own address.
struct RamCase {
    const char* name;
    uint32_t word;
    uint32_t p, diob; // before
    uint32_t pAfter, diobAfter;
    uint32_t address;            // the word whose contents are checked
    uint32_t memory;             // its contents after
    uint32_t access, kind, data; // the traced access
};

TEST_F(Ram, AccessesOfEveryWidthAndAddressForm) {
    // Diob as an address drops its low two bits and those above the RAM's address range, so
    // 0xFFC20B reaches 0x208 while the register keeps its value. Pre-decrement from 0x208 accesses
    // 0x204; post-increment accesses 0x208 and leaves 0x20C. When diob is also the destination of
    // the read, the loaded data wins over the increment.
    const RamCase cases[] = {
        {"24-bit read at channel offset 0 leaves p's top byte",
         ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT24, 0), 0xAA000000, 0, 0xAA223344, 0, kBase,
         0x11223344, kBase + 1, MEM_READ_24, 0x223344},
        {"8-bit read into p's top byte", ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT8, 1), 0x00ABCDEF,
         0, 0x55ABCDEF, 0, kBase + 4, 0x55667788, kBase + 4, MEM_READ_8, 0x55},
        {"32-bit read", ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, 2), 0, 0, 0x99AABBCC, 0,
         kBase + 8, 0x99AABBCC, kBase + 8, MEM_READ_32, 0x99AABBCC},
        {"24-bit write", ChannelAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT24, 3), 0x12345678, 0, 0x12345678,
         0, kBase + 12, 0xFF345678, kBase + 13, MEM_WRITE_24, 0x345678},
        {"8-bit write of p's top byte", ChannelAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT8, 4), 0x12345678,
         0, 0x12345678, 0, kBase + 16, 0x12FFFFFF, kBase + 16, MEM_WRITE_8, 0x12},
        {"32-bit write", ChannelAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT32, 5), 0x12345678, 0, 0x12345678,
         0, kBase + 20, 0x12345678, kBase + 20, MEM_WRITE_32, 0x12345678},
        {"diob reads 24 bits whatever the size", ChannelAccess(EIV_RW_READ, EIV_PD_DIOB, EIV_RSIZ_INT32, 0),
         7, 0, 7, 0x223344, kBase, 0x11223344, kBase + 1, MEM_READ_24, 0x223344},
        {"diob write", ChannelAccess(EIV_RW_WRITE, EIV_PD_DIOB, EIV_RSIZ_INT24, 6), 0, 0xABCDEF, 0, 0xABCDEF,
         kBase + 24, 0xFFABCDEF, kBase + 25, MEM_WRITE_24, 0xABCDEF},
        {"global address", GlobalAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, 0x81), 0, 0, 0xA0B0C0D1, 0,
         0x204, 0xA0B0C0D1, 0x204, MEM_READ_32, 0xA0B0C0D1},
        {"through diob", DiobAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT24, EIV_STC_NO_CHANGE), 0, 0x208,
         0xB0C0D2, 0x208, 0x208, 0xA0B0C0D2, 0x209, MEM_READ_24, 0xB0C0D2},
        {"through diob, the low bits of diob ignored",
         DiobAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, EIV_STC_NO_CHANGE), 0, 0xFFC20B, 0xA0B0C0D2,
         0xFFC20B, 0x208, 0xA0B0C0D2, 0x208, MEM_READ_32, 0xA0B0C0D2},
        {"through diob with pre-decrement",
         DiobAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT32, EIV_STC_PRE_DEC), 0x12345678, 0x208, 0x12345678,
         0x204, 0x204, 0x12345678, 0x204, MEM_WRITE_32, 0x12345678},
        {"through diob with post-increment",
         DiobAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, EIV_STC_POST_INC), 0, 0x208, 0xA0B0C0D2, 0x20C,
         0x208, 0xA0B0C0D2, 0x208, MEM_READ_32, 0xA0B0C0D2},
        {"a diob read through diob does not increment",
         DiobAccess(EIV_RW_READ, EIV_PD_DIOB, EIV_RSIZ_INT24, EIV_STC_POST_INC), 0, 0x208, 0, 0xB0C0D2, 0x208,
         0xA0B0C0D2, 0x209, MEM_READ_24, 0xB0C0D2},
        {"post-increment after a write", DiobAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT8, EIV_STC_POST_INC),
         0x5A000000, 0x20C, 0x5A000000, 0x210, 0x20C, 0x5AB0C0D3, 0x20C, MEM_WRITE_8, 0x5A},
    };
    for (const RamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases write to these words, so each case starts from fresh contents and does not
        // depend on the order of the table.
        Preset();
        ETpuRegisterImage& r = t().Regs();
        r.p = c.p;
        r.diob = c.diob;
        // Cleared after Preset and before the run, so that the trace holds this instruction's
        // access alone.
        t().Trace().Clear();
        // Run returns the text shown on the screen, so an empty string means no warning was
        // raised.
        EXPECT_EQ(Run({c.word}), "");
        EXPECT_EQ(r.p, c.pAfter) << std::hex << r.p;
        EXPECT_EQ(r.diob, c.diobAfter) << std::hex << r.diob;
        EXPECT_EQ(Pram32(c.address), c.memory) << std::hex << Pram32(c.address);
        EXPECT_EQ(t().Engine().lastRam, 1) << "one access counted";
        EXPECT_EQ(Accesses(t()), (std::vector<std::vector<uint32_t>>{{c.access, c.kind, c.data, 0}}));
    }
}

TEST_F(Ram, ZeroInsteadOfRamIsCountedButTouchesNothing) {
    ETpuRegisterImage& r = t().Regs();
    r.p = 0xAA123456;
    t().Trace().Clear();
    // A 24-bit zero read clears the low three bytes of p and keeps 0xAA. The two writes do go to
    // RAM with zero as their data, which is why three accesses are counted but only two are
    // traced.
    Run({ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT24, 0, true),
         ChannelAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT32, 1, true),
         DiobAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT24, EIV_STC_NO_CHANGE, true)});
    EXPECT_EQ(r.p, 0xAA000000u);
    EXPECT_EQ(Pram32(kBase), 0x11223344u) << "a zero read leaves the RAM";
    EXPECT_EQ(Pram32(kBase + 4), 0u) << "a zero write writes zero";
    EXPECT_EQ(t().Engine().lastRam, 3);
    EXPECT_EQ(Accesses(t()).size(), 2u) << "only the writes reach the RAM";
}

TEST_F(Ram, AnAluResultIsWrittenAndARamReadLandsAfterTheDestination) {
    // p = p + 1 with a 32-bit write of p in the same instruction: the write sees the new p.
    const uint32_t addWrite = Instruction(
        EFMT_B2, {192, 201, EIV_T4BBS_NIL_NIL, EIV_CIN_1, 116, EIV_RW_WRITE, EIV_PD_P}, {{EIF_AID_6_0, 7}});
    // The fields of the word above are partly raw numbers, so the decoded operation is checked
    // first; otherwise a wrong encoding could look like an engine failure.
    ASSERT_TRUE(Cracks(addWrite, {EIV_ALU_ADD, EIV_ABS_P, EIV_ABD_P, EIV_RW_WRITE}));
    // The low 24 bits are all ones, so adding 1 wraps them to zero and the carry does not reach
    // the top byte.
    t().Regs().p = 0x01FFFFFF;
    Run({addWrite});
    EXPECT_EQ(t().Regs().p, 0x01000000u) << "p keeps its top byte";
    // The top byte is still the FF from Preset, so three bytes were written. Had the old p been
    // stored, its FFFFFF would have left the word at 0xFFFFFFFF.
    EXPECT_EQ(Pram32(kBase + 28), 0xFF000000u) << "24 bits of the new p";
}

TEST_F(Ram, TheTraceRecordsOnlyTheClassesItKeeps) {
    Top_Trace& trace = t().GetTrace();
    // The option mask has one bit per trace class, so this turns off memory reads and leaves
    // writes recorded.
    trace.SetOption(1u << TRACE_MEM_READ, false);
    t().Trace().Clear();
    Run({ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, 0),
         ChannelAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT32, 4)});
    trace.SetOption(1u << TRACE_MEM_READ, true);
    const auto accesses = Accesses(t());
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0][1], static_cast<uint32_t>(MEM_WRITE_32));
    // The written word is the one the first instruction loaded into p, so the read was carried out
    // although no record of it was kept.
    EXPECT_EQ(Pram32(kBase + 16), 0x11223344u);
}

TEST_F(Ram, AccessesOutsideParameterRamAreReportedAndGoOn) {
    Setting_Guard invalid(ETPU_ALERT_ON_INVALID_PRAM_ACCESS, 1);
    // Word 0 of the channel is now 0x3FF8 and word 1 is 0x3FFC, both beyond the RAM this build
    // has.
    SetParamBase(t(), 3, 0x3FF8);
    t().Trace().Clear();
    t().Regs().p = 0x12345678;
    std::string text = Run({ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, 0)});
    EXPECT_TRUE(
        Contains(text, "An invalid PRAM location has been accessed.\nThis invalid accesses occured in a PRAM "
                       "read micro-instruction execution."))
        << text;
    EXPECT_EQ(t().Regs().p, 0u) << "the read goes on with what the memory map returned";
    // The faulted read has just cleared p, so it is loaded again to give the write recognizable
    // data.
    t().Regs().p = 0x12345678;
    text = Run({ChannelAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT24, 1)});
    EXPECT_TRUE(Contains(text, "occured in a PRAM write micro-instruction execution.")) << text;
    const auto accesses = Accesses(t());
    ASSERT_FALSE(accesses.empty());
    // The 24-bit write to word 1 starts one byte in, at 0x3FFD, and carries the low three bytes of
    // p. Taking the last record keeps the check independent of what the read before it left in the
    // trace.
    EXPECT_EQ(accesses.back(), (std::vector<uint32_t>{0x3FFD, MEM_WRITE_24, 0x345678, 1}))
        << "traced as faulted";
    // With the alert off, the same bad access raises no text but is still carried out and counted.
    Setting_Guard quiet(ETPU_ALERT_ON_INVALID_PRAM_ACCESS, 0);
    EXPECT_EQ(Run({ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, 0)}), "");
    EXPECT_EQ(t().Engine().lastRam, 1);
}

TEST_F(Ram, ALayoutChangeReachesAccessesAlreadyServedThroughTheWindow) {
    Setting_Guard invalid(ETPU_ALERT_ON_INVALID_PRAM_ACCESS, 1);
    const uint32_t read = ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, 0);
    // This first read has to succeed before the layout changes, so that a fast path to the RAM is
    // already in use when the block is made to fault.
    EXPECT_EQ(Run({read}), "");
    EXPECT_EQ(t().Regs().p, 0x11223344u);
    Mem_Map_Sim* map = t().GetMemMap().vmm_GetSimMap();
    ASSERT_NE(map, nullptr);
    // Turns the whole RAM block into a bus fault for the data space. The identical instruction
    // must now report the fault; a stale fast path would read the old contents and print nothing.
    ASSERT_EQ(map->SetBlockAttr("Pram", 1u << Top_ETpu_Target::DATA_SPACE, 0xFFFF, BLOCK_ATTR_BUS_FAULT), 0);
    EXPECT_TRUE(Contains(Run({read}), "PRAM read micro-instruction execution"));
}

TEST_F(Ram, EngineRelativeAccessesAreETpu2Only) {
    Setting_Guard reserved(ETPU_ALERT_ON_RESERVED_FIELD, 1);
    const uint32_t read = EngineAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, 2);
    ASSERT_TRUE(Cracks(read, {EIV_RW_READ}));
    // On the first build the encoding is reserved, so the instruction is flagged as illegal and
    // the message names its later meaning.
    std::string text = Run({read});
    EXPECT_EQ(t().IllegalInstruction(), 1);
    EXPECT_TRUE(Contains(text, "But is a Engine-relative RAM access in eTPU2 and beyond.")) << text;

    // The build is replaced before the registers and RAM are set, and t() is called afresh for
    // each use because the earlier engine is no longer the one under test.
    UseBuild("ETpu2.VrexBuild");
    t().m_ecr = 3u << 8; // ERBA 3: the engine's parameters start at 0x600
    SetPram32(0x608, 0xCAFE0123);
    // Words 2 and 3 from base 0x600 are 0x608 and 0x60C. The read loads p with 0xCAFE0123 and the
    // 8-bit write then stores its top byte, 0xCA, so the second instruction depends on the first.
    text = Run({read, EngineAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT8, 3)});
    EXPECT_EQ(text, "");
    EXPECT_EQ(t().IllegalInstruction(), 0);
    EXPECT_EQ(t().Regs().p, 0xCAFE0123u);
    // Only the top byte is compared, since the test never sets the other three.
    EXPECT_EQ(Pram32(0x60C) >> 24, 0xCAu);
}

TEST_F(Ram, TheReservedSizeTrapsAndWritesNothing) {
    Setting_Guard reserved(ETPU_ALERT_ON_RESERVED_FIELD, 1);
    t().Regs().p = 0x12345678;
    const uint32_t write =
        Instruction(EFMT_D2, {EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_RESERVED, EIV_ZRO_PRAM}, {{EIF_AID_6_0, 5}});
    const std::string text = Run({write});
    EXPECT_TRUE(Contains(text, "\n   - RAM access RSIZ==3 is reserved\n")) << text;
    EXPECT_EQ(t().IllegalInstruction(), 1);
    EXPECT_EQ(Pram32(kBase + 20), 0xFFFFFFFFu);
    // Unlike a zero read or a faulted access, a trapped one is not counted at all.
    EXPECT_EQ(t().Engine().lastRam, 0);
}

TEST_F(Ram, ABoundPairSharesItsParameterRam) {
    UseBuild("ETpuPair.VrexBuild");
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    // Different channels on the two engines get the same base, so word 2 is address 0x308 for
    // both.
    SetParamBase(a, 3, 0x300);
    SetParamBase(b, 4, 0x300);
    b.Regs().p = 0x00C0FFEE;
    Run({ChannelAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT24, 2)}, 4, &b);
    a.Regs().p = 0;
    Run({ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, 2)}, 3, &a);
    // The top byte is masked off because engine B wrote only three bytes and nothing has set the
    // fourth yet.
    EXPECT_EQ(a.Regs().p & 0xFFFFFF, 0xC0FFEEu) << "engine A reads what engine B wrote";
    // Engine A now adds the top byte, so the word engine B reads back holds one byte from A and
    // three from B, which shows that sharing works both ways.
    a.Regs().p = 0x11000000;
    Run({ChannelAccess(EIV_RW_WRITE, EIV_PD_P, EIV_RSIZ_INT8, 2)}, 3, &a);
    b.Regs().p = 0;
    Run({ChannelAccess(EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, 2)}, 4, &b);
    EXPECT_EQ(b.Regs().p, 0x11C0FFEEu);
}

// ---- Semaphores ----

class Semaphores : public ETpuArith {
protected:
    void SetUp() override {
        ETpuArith::SetUp();
        UseBuild("ETpuPair.VrexBuild");
    }
    // Locks a semaphore and branches to 0x200, which sets channel flag 0, when this engine holds one.
    void LoadLockAndBranch(ETpu_Sim_Target& engine, int32_t semaphore) {
        // Adding to EIV_SMPR_0 relies on the four semaphore values being consecutive. The branch
        // flushes, so when it is taken the end word after it is skipped; when it is not taken,
        // that word ends the thread with the flag untouched.
        Load(engine, 0x100,
             {Assemble(EFMT_E3,
                       {EIV_FL_LOCK, EIV_SMPR_0 + semaphore, 329, EIV_BCF_TRUE, EIV_JC_GOTO, EIV_FLS_FLUSH},
                       0x200),
              kEndWord});
        Load(engine, 0x200, {Assemble(EFMT_D3, {EIV_FLC_FIRST + 1}), kEndWord});
    }
    // flag0 holds one bit per channel, and bit 3 belongs to the channel on which RunAt queues its
    // thread.
    bool Branched(ETpu_Sim_Target& engine) { return (engine.Channels().flag0 >> 3) & 1u; }
    std::string RunAt(ETpu_Sim_Target& engine) {
        // Cleared first, so that a flag set by an earlier run cannot pass for a taken branch.
        engine.Channels().flag0 = 0;
        engine.QueueThread(3, 0x100);
        return CaptureScreen([&] { StepThread(engine); });
    }
};

TEST_F(Semaphores, ALockHeldByTheOtherEngineStaysWithIt) {
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    // Engine A takes the semaphore by a direct call and not by a thread, so no thread end has
    // released it when engine B tries.
    a.LockSemaphore(a.GetTargetIndex(), 1);
    LoadLockAndBranch(b, 1);
    EXPECT_EQ(RunAt(b), "");
    EXPECT_FALSE(Branched(b)) << "engine B holds nothing";
    int32_t owner = NO_TARGET;
    // The return value tells whether the semaphore is locked and owner receives the holder. Asking
    // through engine B gives engine A's lock, as both see one table.
    EXPECT_EQ(b.GetSemaphore(1, owner), 1);
    EXPECT_EQ(owner, a.GetTargetIndex());
    EXPECT_FALSE(b.HoldsSemaphore(b.GetTargetIndex()));
    // Engine A's own thread finds the semaphore locked by itself.
    LoadLockAndBranch(a, 1);
    Setting_Guard locked(ETPU_ALERT_ON_SEMAPHORE_LOCKED, 1);
    // The thread ends without freeing the semaphore, so the end raises the warning and releases
    // it.
    const std::string text = RunAt(a);
    EXPECT_TRUE(Branched(a));
    EXPECT_TRUE(Contains(text, "The microcode has failed to free a locked semaphore")) << text;
    EXPECT_EQ(a.GetSemaphore(1, owner), 0) << "the end freed it";
}

TEST_F(Semaphores, ALockFreesTheEnginesOthersAndAFreeReleasesAll) {
    ETpu_Sim_Target& b = Engine("B");
    Setting_Guard locked(ETPU_ALERT_ON_SEMAPHORE_LOCKED, 1);
    const uint32_t lock0 = Instruction(EFMT_D4, {EIV_FL_LOCK, EIV_SMPR_0});
    const uint32_t lock3 = Instruction(EFMT_D4, {EIV_FL_LOCK, EIV_SMPR_3});
    // The free names semaphore 0 although the engine holds 3 by then; it releases what the engine
    // holds whatever number it carries.
    const uint32_t freeAll = Instruction(EFMT_D4, {EIV_FL_FREE, EIV_SMPR_0});
    ASSERT_TRUE(Cracks(lock3, {EIV_FL_LOCK, EIV_SMPR_3}));
    Load(b, 0x100, {lock0, lock3, freeAll, kEndWord});
    b.QueueThread(3, 0x100);
    int32_t owner = NO_TARGET;
    int32_t stop = 0;
    // Four steps stop the thread between the second lock and the free, the only point where the
    // effect of lock 3 on semaphore 0 can be seen.
    for (int32_t i = 0; i < 4; ++i) {
        b.Step(stop); // select, enter, lock 0, lock 3
    }
    // An engine holds at most one semaphore, so taking 3 gave up 0.
    EXPECT_EQ(b.GetSemaphore(0, owner), 0);
    EXPECT_EQ(b.GetSemaphore(3, owner), 1);
    EXPECT_EQ(owner, b.GetTargetIndex());
    EXPECT_EQ(Engine("A").Semaphore(3).locked, 1) << "the table lives in engine A";
    // Finishes the same thread: the free and then the end.
    EXPECT_EQ(CaptureScreen([&] { StepThread(b); }), "") << "freed before the end: no warning";
    EXPECT_FALSE(b.HoldsSemaphore(b.GetTargetIndex()));
}

TEST_F(Semaphores, ABadSemaphoreNumberIsAnErrorAndWraps) {
    ETpu_Sim_Target& a = Engine("A");
    const std::string text = CaptureScreen([&] { a.LockSemaphore(a.GetTargetIndex(), 6); });
    EXPECT_TRUE(Contains(text, "Bad semaphore, ETpu_Sim_Target::LockSemaphore()")) << text;
    // Numbers run from 0 to 3 and a larger one wraps, so 6 becomes 6 - 4 = 2. The error is
    // reported, yet the lock is still taken.
    EXPECT_EQ(a.Semaphore(2).locked, 1);
}

} // namespace
