/*
 * Stands in for a real target with registers and memory that a test can fill and inspect directly.
 * Requests with a memory setting id are passed on to Top_Target's own handling, while other ids
 * are answered from the registers map. Requests are logged before they are answered, so failed
 * ones show up too, and Take hands over the log and starts an empty one. Window_Fixture registers
 * the creator for this class and then adds the target to slot 0.
 */
#pragma once
// A target for the window-text tests: registers of its own by setting id (the request's address word
// selects one of several copies, as a channel does), 64 KB of memory with a fault mark per byte, and a
// log of every setting request and cache bracket in the order they came.

#include "common/Target_Type.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/tests/Script_Double.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace win_target {

// Plain big-endian bytes; a byte marked faulted reads as a fault of its own, and failAll fails the
// whole block as a gap in the map does.
class Byte_Map : public Top_Mem_Map {
public:
    Byte_Map(Top_Obj_Mgr& manager, int32_t target) : Top_Mem_Map(manager, target, 16, 0) {}

    // Single accesses report failure; the bytes are reached through the image calls below.
    int32_t vmm_MemAccess(Mem_Access_Data&) override { return 1; }
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* out,
                          uint8_t* faultMarks) override {
        // Counted before the failure check, so failed attempts are included.
        ++blockReads;
        spaces.push_back(space);
        if (failAll) {
            return 1;
        }
        for (uint32_t i = 0; i < length; ++i) {
            // Addresses wrap at 64 KB: 0x10002 reads byte 2. A faulted byte is still copied and
            // the call still returns 0, so the caller has to look at the marks.
            out[i] = bytes[(address + i) & 0xFFFF];
            faultMarks[i] = faults[(address + i) & 0xFFFF];
        }
        return 0;
    }
    // Writes store the bytes and clear the caller's marks; neither failAll nor the faults array
    // affects them.
    int32_t vmm_WriteImage(uint8_t* in, uint32_t length, int32_t, uint32_t address,
                           uint8_t* faultMarks) override {
        for (uint32_t i = 0; i < length; ++i) {
            bytes[(address + i) & 0xFFFF] = in[i];
            faultMarks[i] = 0;
        }
        return 0;
    }

    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> faults = std::vector<uint8_t>(0x10000, 0);
    std::vector<int32_t> spaces;
    bool failAll = false;
    int32_t blockReads = 0;
};

class Window_Target : public Top_Target {
public:
    Window_Target(Top_Obj_Mgr& manager, int32_t slot)
        : Top_Target(manager, slot, target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1,
                     std::make_unique<Byte_Map>(manager, slot), nullptr, nullptr) {}

    int32_t Step(int32_t&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override {
        // The name and flag are filled in for any space, but only space 0 reports success.
        name = "Data";
        usable = true;
        return space == 0 ? 0 : 1;
    }
    void vtt_CacheScope(int32_t cacheKind, int32_t delta) override {
        log.push_back("cache " + std::to_string(cacheKind) + " " + std::to_string(delta));
    }
    // Registers are keyed by (id, address word); an unknown register is not available.
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override {
        if (data.id == setting_id::MEMORY_8 || data.id == setting_id::MEMORY_16 ||
            data.id == setting_id::MEMORY_32) {
            // Logged before the base class runs, so anything logged during its work follows this
            // entry.
            log.push_back(Entry(data));
            return Top_Target::vtt_SettingxAccess(data);
        }
        // A test has to put a register in the map first; a write to an unknown one fails and does
        // not create it.
        auto it = registers.find({data.id, data.address});
        log.push_back(Entry(data));
        if (it == registers.end()) {
            data.valid = 0;
            return 1;
        }
        // A read fills the value in each width, so the caller can use the one it asked for. From
        // 0x12345678 the 8-bit value is 0x78 and the 24-bit value 0x345678.
        if (data.direction == 0) {
            const uint32_t v = it->second;
            data.value8 = static_cast<uint8_t>(v);
            data.value16 = static_cast<uint16_t>(v);
            data.value24 = v & 0xFFFFFF;
            data.value32 = v;
            data.SetBit1(v);
            data.SetBits4(v);
            return 0;
        }
        // Kind 10 writes 8 bits, 9 writes 16, 15 a single bit, and the rest 32. The stored value
        // is replaced as a whole: writing 0x12 as 8 bits over 0x3456 leaves 0x12, not 0x3412.
        switch (data.valueKind) {
        case 10:
            it->second = data.value8;
            break;
        case 9:
            it->second = data.value16;
            break;
        case 15:
            it->second = data.Bit1();
            break;
        default:
            it->second = data.value32;
            break;
        }
        return 0;
    }

    // The cast holds because the constructor passes a Byte_Map to the base class.
    Byte_Map& Memory() { return static_cast<Byte_Map&>(GetMemMap()); }
    void Poke(uint32_t address, std::vector<uint8_t> values) {
        for (uint8_t v : values) {
            Memory().bytes[address++ & 0xFFFF] = v;
        }
    }
    // Returns the entries so far and leaves the log empty, so the next call shows only what came
    // in between.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::map<std::pair<int32_t, uint32_t>, uint32_t> registers;
    std::vector<std::string> log;

private:
    // Ids and addresses are printed in decimal and written values in upper-case hex, as in "write
    // 5@2=1F".
    static std::string Entry(const Setting_Access_Data& data) {
        char text[96];
        if (data.direction == 0) {
            std::snprintf(text, sizeof text, "read %d@%u", data.id, data.address);
        } else {
            std::snprintf(text, sizeof text, "write %d@%u=%X", data.id, data.address,
                          data.valueKind == 10  ? data.value8
                          : data.valueKind == 9 ? data.value16
                                                : data.value32);
        }
        return text;
    }
};

// A manager with one window target in slot 0.
struct Window_Fixture {
    Window_Fixture() {
        fakes::UseScriptDoubles(manager);
        // The creator has to be in place before add_target, which builds the target through it.
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<Window_Target>(m, r.slot);
                                              });
        if (manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Win") != 0) {
            // ASSERT cannot be used in a constructor, so the failure is recorded without leaving
            // it.
            ADD_FAILURE() << "no target";
        }
    }
    // The cast to a reference throws if slot 0 holds another kind of target.
    Window_Target& target() { return dynamic_cast<Window_Target&>(*manager.GetTarget(0)); }
    Top_Obj_Mgr manager;
};

} // namespace win_target
