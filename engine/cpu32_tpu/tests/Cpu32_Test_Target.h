#pragma once
// A CPU32 target of the tests' own over a simulated memory map: 256 KB of memory from 0 and the 4 KB
// above 0xFFF000 where the peripheral windows lie, every space sharing them. Its register refresh can be
// made to fail, it can be made to run free, and a fake scope can stand for the source files' lookup.

#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Top_Cpu32.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Script_Double.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace cpu32_test {

constexpr uint32_t RAM_END = 0x3FFFF;
constexpr uint32_t ALL_SPACES = 0xFF;

class Cpu32_Test_Target : public Top_Cpu32 {
public:
    Cpu32_Test_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType, bool mapRegisters = true)
        : Top_Cpu32(manager, slot, 67, subType, std::make_unique<Mem_Map_Sim>(manager, slot, 0x100, 65)) {
        Mem_Map_Sim& map = *GetMemMap().vmm_GetSimMap();
        map.AddMemBlockWithStorage(0, RAM_END, "Ram", ALL_SPACES);
        if (mapRegisters) {
            map.AddMemBlockWithStorage(0xFFF000, 0xFFFFFF, "Regs", ALL_SPACES);
        }
    }

    int32_t Step(int32_t&) override { return 0; }
    int32_t vtt_RefreshRegisters() override {
        ++refreshes;
        return failRefresh ? 1 : Top_Cpu32::vtt_RefreshRegisters();
    }
    bool vtt_IsFreeRunning(bool) override { return freeRunning; }
    int32_t AddressToSourceLine(int32_t address, int32_t& sourceSlot, int32_t& line, int32_t& scopeEntry,
                                int32_t& scopeStart, int32_t& scopeEnd) override {
        if (!hasScope || address < scopeEntryAddress || address >= scopeEndAddress) {
            return 1;
        }
        sourceSlot = 0;
        line = 1;
        scopeEntry = scopeEntryAddress;
        scopeStart = scopeBodyStart;
        scopeEnd = scopeEndAddress;
        return 0;
    }
    void MakeStale() { SetStale(true, true); }

    void Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> copy = bytes;
        std::vector<uint8_t> faults(bytes.size(), 0);
        GetMemMap().vmm_WriteImage(copy.data(), static_cast<uint32_t>(copy.size()), 6, address,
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

    int32_t refreshes = 0;
    bool failRefresh = false;
    bool freeRunning = false;
    bool hasScope = false;
    int32_t scopeEntryAddress = 0;
    int32_t scopeBodyStart = 0;
    int32_t scopeEndAddress = 0;
};

// A manager with one such target in slot 0.
struct Cpu32_Fixture {
    explicit Cpu32_Fixture(int32_t subType = 0) {
        fakes::UseScriptDoubles(manager);
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_SIM32, [](Top_Obj_Mgr& m, const Target_Request& r) {
                return std::make_unique<Cpu32_Test_Target>(m, r.slot, r.subType);
            });
        if (manager.add_target(target_kind::SIM32, subType, "Cpu") != 0) {
            ADD_FAILURE() << "no target";
        }
    }
    Cpu32_Test_Target& cpu() { return dynamic_cast<Cpu32_Test_Target&>(*manager.GetTarget(0)); }
    Top_Obj_Mgr manager;
};

} // namespace cpu32_test
