/*
 * Plays the part of a simulated target whose state is plain public data: a test fills in the
 * fields, and the evaluator reads them back through the virtual calls. Setting requests also leave
 * a line in log, so a test can check their order and values. Memory traffic goes to a Space_Map
 * that the target creates for its own slot. UseEvalTargets comes first, because it replaces the
 * factory's creators and so affects just the targets made after it.
 */
#pragma once
// A target for the expression evaluator's tests, made with any window kind (so any target type). It
// answers the execution point, the channel table, the pin names and the settings the evaluator asks for
// the way the eTPU and MC33816 targets do: frame pointer and function number only while a thread runs,
// the engine base, the channel flags and the MC33816 bases, and registers by id. Its memory keeps each
// address space apart and counts its writes.

#include "common/Target_Type.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace eval_target {

// A space is a flat 64 KB array in host memory, so the same address in two spaces names two
// different bytes. Tests can reach the bytes with Put and Get, which skip both the range check and
// the write counter.
class Space_Map : public Top_Mem_Map {
public:
    static constexpr uint32_t SIZE = 0x10000;
    Space_Map(Top_Obj_Mgr& manager, int32_t slot) : Top_Mem_Map(manager, slot, SIZE, 39) {}

    // Refuses with a bus fault whatever is asked, so code that takes this path instead of the
    // image calls shows up as a failure.
    int32_t vmm_MemAccess(Mem_Access_Data& request) override {
        request.busFault = 1;
        return 1;
    }
    // Works byte by byte, so a range that crosses the end is partly served: 4 bytes from 0xFFFE
    // give two stored bytes, then two zeros with faults set to 1, and the result is 1. faults may
    // be null.
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* out,
                          uint8_t* faults) override {
        std::vector<uint8_t>& bytes = Space(space);
        int32_t result = 0;
        for (uint32_t i = 0; i < length; ++i) {
            // The second test catches 32-bit wrap-around: address 0xFFFFFFFE with i = 2 sums to 0,
            // which is under SIZE but also under address.
            const bool bad = address + i >= SIZE || address + i < address;
            out[i] = bad ? 0 : bytes[address + i];
            if (faults)
                faults[i] = bad ? 1 : 0;
            result |= bad ? 1 : 0;
        }
        return result;
    }
    int32_t vmm_WriteImage(uint8_t* in, uint32_t length, int32_t space, uint32_t address,
                           uint8_t* faults) override {
        std::vector<uint8_t>& bytes = Space(space);
        // Counts calls, not bytes, and counts a call even if its bytes are all out of range.
        ++writes;
        int32_t result = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const bool bad = address + i >= SIZE || address + i < address;
            // Bytes in range are stored even when others in the same call fault; nothing is rolled
            // back.
            if (!bad)
                bytes[address + i] = in[i];
            if (faults)
                faults[i] = bad ? 1 : 0;
            result |= bad ? 1 : 0;
        }
        return result;
    }
    // Asking for an unknown space creates it, even on a read. The reference stays good when
    // further spaces are added, since std::map does not move its elements.
    std::vector<uint8_t>& Space(int32_t space) {
        std::vector<uint8_t>& bytes = spaces[space];
        if (bytes.empty())
            bytes.assign(SIZE, 0);
        return bytes;
    }
    // Big-endian values, as the debug information and the simulated memory hold them.
    void Put(int32_t space, uint32_t address, uint32_t value, int32_t size) {
        // With value 0x1234 and size 2 the shifts are 8 and 0, so 0x12 lands at address and 0x34
        // after it. size is 1 to 4, and the range must end within SIZE.
        for (int32_t i = 0; i < size; ++i)
            Space(space)[address + static_cast<uint32_t>(i)] =
                static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    }
    // The result is not sign-extended: bytes FF FE read with size 2 give 65534.
    uint32_t Get(int32_t space, uint32_t address, int32_t size) {
        uint32_t value = 0;
        for (int32_t i = 0; i < size; ++i)
            value = (value << 8) | Space(space)[address + static_cast<uint32_t>(i)];
        return value;
    }

    std::map<int32_t, std::vector<uint8_t>> spaces;
    int32_t writes = 0;
};

struct Channel {
    int32_t function = 0;
    int32_t parameterBase = 0; // in 8-byte units
};

class Eval_Target : public Top_Target {
public:
    Eval_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t windowKind, int32_t subType)
        : Top_Target(manager, slot, windowKind, subType, std::make_unique<Space_Map>(manager, slot), nullptr,
                     nullptr) {}

    // Runs no code; a test moves the target by setting pc and idle itself.
    int32_t Step(int32_t&) override { return 0; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "Space";
        usable = true;
        return 0;
    }
    int32_t vtt_GetPC() override { return pc; }
    bool vtt_IsIdle() override { return idle; }
    // Once a channel is serviced, its table entry decides and framePointer is ignored:
    // parameterBase 5 gives 40. The channel needs an entry in channels, or at() throws.
    int32_t vtt_GetFramePointer() override {
        if (servicedChannel >= 0)
            return idle ? NO_ADDRESS : channels.at(servicedChannel).parameterBase * 8;
        return framePointer;
    }
    int32_t vtt_GetFunctionNumber() override {
        return idle || servicedChannel < 0 ? -5 : channels.at(servicedChannel).function;
    }
    // The outputs are written on success only. The 0 to 31 limit holds even if the map has an
    // entry beyond it.
    int32_t vtt_GetChannelInfo(int32_t channel, int32_t& function, int32_t& frameBase) override {
        auto it = channels.find(channel);
        if (channel < 0 || channel > 31 || it == channels.end())
            return 1;
        function = it->second.function;
        frameBase = it->second.parameterBase * 8;
        return 0;
    }
    int32_t vtt_LookupPinName(const char* name, int32_t& number, int32_t fold) override {
        auto it = pins.find(name);
        if (it == pins.end())
            return 1;
        // Folding maps 32..63 onto 0..31, so pin 40 becomes 8; numbers outside that range pass
        // unchanged.
        number = fold && it->second >= 32 && it->second <= 63 ? it->second - 32 : it->second;
        return 0;
    }
    int32_t vtt_SettingxAccess(Setting_Access_Data& d) override {
        const bool read = d.direction == 0;
        // Logged before the request is judged, so refused ones appear too. A read of id 7 gives
        // "read 7", a write of 3 to it "write 7 3". The base select carries its value in the
        // one-bit view, so that view is logged for it.
        log.push_back(
            (read ? "read " : "write ") + std::to_string(d.id) +
            (read ? ""
                  : " " + std::to_string(d.id == setting_id::MC33816_BASE_SELECT ? d.Bit1() : d.value32)));
        // Index 32 means the channel being serviced, or channel 0 when there is none.
        const int32_t channel = d.index == 32 ? (servicedChannel < 0 ? 0 : servicedChannel) : d.index;
        switch (d.id) {
        case setting_id::ETPU_ENGINE_BASE:
            if (refuse565)
                return 1;
            if (read)
                d.value32 = engineBase;
            return 0;
        case setting_id::ETPU_FLAG0:
        case setting_id::ETPU_FLAG1: {
            // The id difference picks the array element, so the two flag ids must be adjacent. An
            // unknown channel starts with both flags 0.
            uint8_t& flag = flags[channel][d.id - setting_id::ETPU_FLAG0];
            if (read)
                d.SetBit1(flag);
            else
                flag = static_cast<uint8_t>(d.Bit1());
            return 0;
        }
        case setting_id::MC33816_REGISTER_BASE:
            if (read)
                d.value16 = registerBase;
            return 0;
        case setting_id::MC33816_BASE_SELECT:
            if (read)
                d.SetBit1(selector);
            else
                selector = static_cast<uint8_t>(d.Bit1());
            return 0;
        case setting_id::MC33816_DATA_BASE:
            // The base returned follows the last selector written; the mask keeps the index inside
            // the two-element array.
            if (read)
                d.value16 = dataBases[selector & 1];
            return 0;
        default:
            break;
        }
        // A register exists only once the test has put its id in the map; other ids are refused.
        auto it = registers.find(d.id);
        if (it == registers.end())
            return 1;
        if (read) {
            // A read fills all four widths so the caller can take its own: 0x12345678 also gives
            // 0x345678, 0x5678 and 0x78. A write takes value32 alone.
            d.value32 = it->second;
            d.value24 = it->second & 0xFFFFFF;
            d.value16 = static_cast<uint16_t>(it->second);
            d.value8 = static_cast<uint8_t>(it->second);
        } else {
            it->second = d.value32;
        }
        return 0;
    }
    // The cast is unchecked and relies on the constructor, which installs a Space_Map.
    Space_Map& Map() { return static_cast<Space_Map&>(GetMemMap()); }

    int32_t pc = NO_ADDRESS;
    bool idle = true;
    int32_t framePointer = NO_ADDRESS;
    int32_t servicedChannel = -1; // an eTPU target: the channel a running thread services
    std::map<int32_t, Channel> channels;
    std::map<std::string, int32_t> pins;
    std::map<int32_t, std::array<uint8_t, 2>> flags;
    std::map<int32_t, uint32_t> registers; // by register id
    uint32_t engineBase = 0;
    bool refuse565 = false;
    uint16_t registerBase = 0;
    uint8_t selector = 0;
    uint16_t dataBases[2] = {0, 0};
    std::vector<std::string> log;
};

// Makes Eval_Target the class of every target type the evaluator treats apart.
inline void UseEvalTargets(Top_Obj_Mgr& manager) {
    const struct {
        Target_Class targetClass;
        int32_t windowKind;
    } rows[] = {
        {TARGET_CLASS_MC33816, target_kind::SIM33816},  {TARGET_CLASS_TPU_SIM, target_kind::TPU_SIM},
        {TARGET_CLASS_ETPU_SIM, target_kind::ETPU_SIM}, {TARGET_CLASS_ETPU_DBG, target_kind::ETPU_DBG},
        {TARGET_CLASS_SIM32, target_kind::SIM32},       {TARGET_CLASS_ETPU_TB, target_kind::ETPU_TB}};
    for (const auto& row : rows) {
        // Captured by value, because the creator runs after this table and loop are gone.
        const int32_t kind = row.windowKind;
        manager.GetTargetFactory().SetCreator(
            row.targetClass, [kind](Top_Obj_Mgr& m, const Target_Request& r) {
                return std::make_unique<Eval_Target>(m, r.slot, kind, r.subType);
            });
    }
}

} // namespace eval_target
