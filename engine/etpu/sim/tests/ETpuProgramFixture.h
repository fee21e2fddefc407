#pragma once
// Programs that run through the entry tables: host-register writes, entry words, parameter RAM, and a
// PWM channel whose match threads schedule the next period.

#include "ETpuArithFixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace etpu_sim_test {

inline void HostWrite(ETpu_Sim_Target& e, uint32_t offset, uint32_t value) {
    Mem_Access_Data r;
    r.Set(offset, Top_ETpu_Target::CONTROL_SPACE, MEM_WRITE_32);
    r.data32 = value;
    EXPECT_EQ(e.GetMemMap().vmm_MemAccess(r), 0) << offset;
}

// An entry-table word with the attributes a loader gives it.
inline void PlaceEntry(ETpu_Sim_Target& e, uint32_t function, uint32_t entry, uint32_t word) {
    const uint32_t address = (e.EcrPort().Read32() & 0x1F) * 2048 + function * 64 + entry * 2;
    uint8_t bytes[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    uint8_t faults[2] = {};
    ASSERT_EQ(e.GetMemMap().vmm_WriteImage(bytes, 2, Top_ETpu_Target::PROGRAM_SPACE, address, faults), 0);
    e.GetMemMap().SetWordFlags(address, false, false, true);
    e.GetMemMap().SetEntryTable(address & ~0x7FFu, static_cast<int32_t>(function), true);
}

inline void SetPram32(ETpu_Sim_Target& e, uint32_t address, uint32_t value) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    uint8_t faults[4] = {};
    e.GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::DATA_SPACE, address, faults);
}

inline uint32_t TbcrOf(uint32_t tcr2Ctl, uint32_t tcr2P, uint32_t tcr1Ctl, uint32_t tcr1P, uint32_t am = 0) {
    return (tcr2Ctl << 29) | (am << 25) | (tcr2P << 16) | (tcr1Ctl << 14) | tcr1P;
}

// Function 4: match A drives the pin high, match B low; the thread of match B moves both one period (the
// first parameter word) on; the thread of match A alone only clears its latch.
constexpr uint32_t kPwmFunction = 4;
constexpr uint32_t kPwmOnA = 0x1100;
constexpr uint32_t kPwmOnB = 0x1200;
constexpr uint32_t kPwmSetup = 0x1300;

inline void LoadPwmFunction(ETpu_Sim_Target& e) {
    const uint32_t addA = Instruction(EFMT_B6, {177, 207, EIV_T4BBS_P_P, 111, EIV_ABDE_STANDARD});
    const uint32_t addB = Instruction(EFMT_B6, {177, 196, EIV_T4BBS_P_P, 112, EIV_ABDE_STANDARD});
    ASSERT_TRUE(Cracks(addA, {EIV_ABS_ERTA, EIV_ABD_ERTA}));
    ASSERT_TRUE(Cracks(addB, {EIV_ABS_ERTB, EIV_ABD_ERTB}));
    auto load = [&](uint32_t address, const std::vector<uint32_t>& words) {
        std::vector<uint8_t> bytes;
        for (uint32_t w : words) {
            for (int32_t k = 3; k >= 0; --k) {
                bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
            }
        }
        std::vector<uint8_t> faults(bytes.size());
        ASSERT_EQ(e.GetMemMap().vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                               Top_ETpu_Target::PROGRAM_SPACE, address, faults.data()),
                  0);
    };
    load(kPwmOnA, {Assemble(EFMT_D8, {381, EIV_END_END})});
    load(kPwmOnB, {addA, addB, Assemble(EFMT_D8, {381, 387, EIV_ERWA_WRITE, EIV_ERWB_WRITE, EIV_END_END})});
    HostWrite(e, e.Offsets().ecr, 1);
    for (uint32_t entry = 0; entry < 32; ++entry) {
        const bool onlyA = entry >= 16 && entry <= 19;
        PlaceEntry(e, kPwmFunction, entry, (onlyA ? kPwmOnA : kPwmOnB) / 4);
    }
}

// Sets a channel to the PWM (mode 2, both units on TCR1 (tbs 0) or TCR2 (tbs 3)) with its first rise at
// the given count, and gives it the priority; the setup runs as a queued thread. The match mode value
// may ask for service on both matches only (451) instead of on either (447).
inline void StartPwm(ETpu_Sim_Target& e, int32_t channel, uint32_t tbs, uint32_t first, uint32_t period,
                     uint32_t duty, uint32_t priority, int32_t matchMode = 447) {
    const uint32_t base = 0x100 + 0x20 * static_cast<uint32_t>(channel);
    SetPram32(e, base, period);
    const std::vector<uint32_t> setup = {
        Assemble(EFMT_C1, {matchMode, 395 + 1, 403 + 2}),
        Assemble(EFMT_C2, {461, 469, 411 + static_cast<int32_t>(tbs), 427 + static_cast<int32_t>(tbs)}),
        Assemble(EFMT_D8, {477, EIV_ERWA_WRITE, EIV_ERWB_WRITE}), kEndWord};
    std::vector<uint8_t> bytes;
    for (uint32_t w : setup) {
        for (int32_t k = 3; k >= 0; --k) {
            bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
        }
    }
    std::vector<uint8_t> faults(bytes.size());
    e.GetMemMap().vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                 Top_ETpu_Target::PROGRAM_SPACE, kPwmSetup, faults.data());
    e.Regs().ertA = first & 0xFFFFFF;
    e.Regs().ertB = (first + duty) & 0xFFFFFF;
    e.QueueThread(channel, kPwmSetup);
    int32_t stop = 0;
    for (int32_t steps = 0; steps < 100 && (e.QueuedThreads() > 0 || e.Engine().state != ME_IDLE); ++steps) {
        e.Step(stop);
    }
    const uint32_t offset = (e.IsMasterEngine() ? 0x400u : 0x800u) + 16u * static_cast<uint32_t>(channel);
    HostWrite(e, offset, (priority << 28) | (kPwmFunction << 16) | (base / 8));
}

} // namespace etpu_sim_test
