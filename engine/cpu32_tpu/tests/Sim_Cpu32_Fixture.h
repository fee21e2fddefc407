/*
 * Builds the machine that the CPU32 tests drive and gives them short ways in and out of it. The
 * constructor registers the target, lays out memory, fills the vector table and only then resets,
 * since a reset takes its stack pointer and start address from that table. Memory goes through the
 * map's image calls and registers through setting requests, so a test can change both without
 * executing an instruction. The usual order is to write registers and memory, place words with
 * Program, step, then read the results back.
 */
#pragma once
// A manager with one CPU32 simulator in slot 0 over 256 KB of RAM (every space), odd word and long
// accesses faulting there as on the processor's bus, and a little program writer.

#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"
#include "engine/cpu32_tpu/Sim_Cpu32.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Script_Double.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cpu32_sim_test {

constexpr uint32_t RAM_END = 0x3FFFF;
constexpr uint32_t CODE = 0x1000;
constexpr uint32_t STACK = 0x8000;
// One past RAM_END, so an access running off the end of the RAM lands in the faulting block.
constexpr uint32_t BUS_ERROR_AT = 0x40000;

struct Sim_Cpu32_Fixture {
    Sim_Cpu32_Fixture() {
        fakes::UseScriptDoubles(manager);
        RegisterCpu32TpuTargets(manager.GetTargetFactory(), Script_Program{});
        if (manager.add_target(target_kind::SIM32, 0, "Cpu") != 0) {
            ADD_FAILURE() << "no target";
            return;
        }
        Mem_Map_Sim& map = *cpu().GetMemMap().vmm_GetSimMap();
        map.AddMemBlockWithStorage(0, RAM_END, "Ram", 0xFF);
        map.SetBlockAttr("Ram", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_ADDRESS_FAULT);
        // Right above the RAM every access ends in a bus error.
        map.AddMemBlockWithStorage(BUS_ERROR_AT, BUS_ERROR_AT + 0xFFF, "Berr", 0xFF);
        map.SetBlockAttr("Berr", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_BUS_FAULT);
        PokeLong(0, STACK);
        PokeLong(4, CODE);
        // Every vector leads to its own handler address, 0x20000 + vector x 16.
        for (uint32_t v = 2; v < 64; ++v) {
            // The loop starts at 2 because entries 0 and 1 hold the reset stack pointer and PC.
            // Vector 8, for example, is stored at 0x20 and holds 0x20080.
            PokeLong(v * 4, Handler(v));
        }
        cpu().vtt_Reset();
    }
    static uint32_t Handler(uint32_t vector) { return 0x20000 + vector * 16; }

    Sim_Cpu32& cpu() { return dynamic_cast<Sim_Cpu32&>(*manager.GetTarget(0)); }
    Mem_Map_Sim& map() { return *cpu().GetMemMap().vmm_GetSimMap(); }

    void Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        // The image write wants a mutable pointer, hence the copy. The fault bytes are dropped, so
        // the caller learns nothing of a failed write.
        std::vector<uint8_t> copy = bytes;
        std::vector<uint8_t> faults(bytes.size(), 0);
        cpu().GetMemMap().vmm_WriteImage(copy.data(), static_cast<uint32_t>(copy.size()), 5, address,
                                         faults.data());
    }
    void PokeWords(uint32_t address, const std::vector<uint16_t>& words) {
        std::vector<uint8_t> bytes;
        for (uint16_t w : words) {
            bytes.push_back(static_cast<uint8_t>(w >> 8));
            bytes.push_back(static_cast<uint8_t>(w));
        }
        Poke(address, bytes);
    }
    void PokeLong(uint32_t address, uint32_t value) {
        PokeWords(address, {static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value)});
    }
    uint32_t Peek(uint32_t address, uint32_t bytes) {
        std::vector<uint8_t> data(bytes, 0);
        std::vector<uint8_t> faults(bytes, 0);
        cpu().GetMemMap().vmm_ReadImage(address, bytes, 5, data.data(), faults.data());
        uint32_t v = 0;
        for (uint8_t b : data) {
            // Big-endian: 0x12 then 0x34 give 0x1234. Four bytes are the limit, as a fifth would
            // push the first one out.
            v = (v << 8) | b;
        }
        return v;
    }

    void Set(int32_t id, uint32_t value) {
        // The second argument is the direction: 1 writes value32, while 0 in Get has the call fill
        // it in.
        Setting_Access_Data request(id, 1);
        request.valueKind = uad_kind::V32;
        request.value32 = value;
        cpu().vtt_SettingxAccess(request);
    }
    uint32_t Get(int32_t id) {
        Setting_Access_Data request(id, 0);
        request.valueKind = uad_kind::V32;
        cpu().vtt_SettingxAccess(request);
        return request.value32;
    }
    uint32_t D(int32_t n) { return cpu().GetDataRegister(n); }
    uint32_t A(int32_t n) { return cpu().GetAddressRegister(n); }
    uint32_t PC() { return static_cast<uint32_t>(cpu().vtt_GetPC()); }
    uint32_t SR() { return cpu().PackStatusRegister(); }
    // Counts on consecutive ids for the eight registers, as SetA does.
    void SetD(int32_t n, uint32_t v) { Set(cpu32_reg::REG_D0 + n, v); }
    void SetA(int32_t n, uint32_t v) { Set(cpu32_reg::REG_A0 + n, v); }
    void SetSR(uint32_t v) { Set(cpu32_reg::REG_SR, v); }

    // Writes the words at the code address and points the PC there.
    void Program(const std::vector<uint16_t>& words, uint32_t at = CODE) {
        PokeWords(at, words);
        Set(cpu32_reg::REG_PC, at);
    }
    int32_t Step() {
        int32_t stop = 0;
        // The stop argument is dropped; tests judge by the result, 0 for an ordinary step and 2 at
        // a BGND word.
        return cpu().Step(stop);
    }
    // One step with the screen's text kept.
    int32_t StepShown(std::string& shown) {
        int32_t result = 0;
        shown = fakes::CaptureScreen([&] { result = Step(); });
        return result;
    }
    // Cycles since the time given, at the target's clock period.
    uint64_t CyclesSince(const Time96& start) {
        // Finds the smallest n for which start plus n periods is not before the current time, so a
        // part of a cycle counts as a whole one. A clock that has not moved gives 0; a span longer
        // than 99999 periods gives all ones.
        for (uint64_t n = 0; n < 100000; ++n) {
            Time96 t = start;
            Time96::AddProduct(t, static_cast<uint32_t>(n), cpu().GetClockPeriod());
            if (!(cpu().GetTime() > t)) {
                return n;
            }
        }
        return ~0ull;
    }

    Top_Obj_Mgr manager;
};

} // namespace cpu32_sim_test
