#pragma once
// A TPU simulator with its memory mapped, the accesses the tests make of it, and an encoder of the five
// microinstruction formats written from their field tables, with the entry words that start a thread.

#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"
#include "engine/cpu32_tpu/Tpu_Sim_Mem.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/cpu32_tpu/Tpu_Views.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Script_Double.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

inline bool Has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Each space its own storage: host registers and parameter RAM, microcode, pins.
inline void MapTpuMemory(Mem_Map_Sim& map) {
    map.AddMemBlockWithStorage(0, 0x1FF, "Data", 1u << 5);
    map.AddMemBlockWithStorage(0, 0x1FFF, "Code", 1u << 6);
    map.AddMemBlockWithStorage(0, 0xF, "Pins", 1u << 7);
}

// The fields of each format by name; each starts at its "none" value.
namespace tpu_code {

struct Arith {
    uint32_t aSrc = 15, aDst = 15, shift = 3, srInhibit = 1, flagInhibit = 1, bSrc = 7, carryInhibit = 1,
             bTrue = 1;
    uint32_t seq = 3;
};

// Format 1: arithmetic with a parameter-RAM transfer.
inline uint32_t F1(const Arith& a, uint32_t ramWrite = 0, uint32_t ramMode = 3, uint32_t ramField = 0) {
    return (ramWrite << 29) | (a.aSrc << 25) | (a.aDst << 21) | (a.shift << 19) | (a.srInhibit << 18) |
           (a.flagInhibit << 17) | (a.bSrc << 14) | (a.carryInhibit << 13) | (a.bTrue << 12) |
           (ramMode << 9) | ((ramField & 0x7F) << 2) | a.seq;
}

struct Control {
    uint32_t writeMer = 1, tdlNeg = 1, mrlNeg = 1, pac = 7, lslNeg = 1, psc = 3, flagCtl = 7, circ = 1;
};

// Format 2: arithmetic with channel control.
inline uint32_t F2(const Arith& a, const Control& c) {
    return (1u << 30) | (c.writeMer << 29) | (a.aSrc << 25) | (a.aDst << 21) | (a.shift << 19) |
           (c.tdlNeg << 18) | (c.mrlNeg << 17) | (a.bSrc << 14) | (a.carryInhibit << 13) | (a.bTrue << 12) |
           (c.pac << 9) | (c.lslNeg << 8) | (c.psc << 6) | (c.flagCtl << 3) | (c.circ << 2) | a.seq;
}

struct Branch {
    uint32_t cond = 15, flushInhibit = 1, target = 0, tbs = 15, pac = 7, polarity = 1, psc = 3, flagCtl = 7;
    uint32_t fromP = 1, sri = 3;
};

// Format 3: conditional branch with channel control; the target is a byte address.
inline uint32_t F3(const Branch& b) {
    return (2u << 30) | (b.cond << 26) | (b.flushInhibit << 25) | ((b.target / 4) << 16) | (b.tbs << 12) |
           (b.pac << 9) | (b.polarity << 8) | (b.psc << 6) | (b.flagCtl << 3) | (b.fromP << 2) | b.sri;
}

// Format 4: flow control (0 jump, 1 call, 2 return, 3 none) with a parameter-RAM transfer.
struct Flow {
    uint32_t flow = 3, flushInhibit = 1, target = 0, flagCtl = 7, lslNeg = 1, ramWrite = 0, ramMode = 3,
             ramField = 0, seq = 3;
};

inline uint32_t F4(const Flow& f) {
    return (3u << 30) | (f.ramWrite << 28) | (f.flow << 26) | (f.flushInhibit << 25) |
           ((f.target / 4) << 16) | (f.flagCtl << 13) | (f.lslNeg << 12) | (f.ramMode << 9) |
           ((f.ramField & 0x7F) << 2) | f.seq;
}

// Format 5: arithmetic with an 8-bit immediate as the B bus.
struct Immediate {
    uint32_t aSrc = 15, aDst = 15, shift = 3, srInhibit = 1, flagInhibit = 1, imm = 0xFF, lslNeg = 1,
             matchOn = 3, flagCtl = 7, circ = 1, seq = 3;
};

inline uint32_t F5(const Immediate& i) {
    return (7u << 29) | (i.aSrc << 25) | (i.aDst << 21) | (i.shift << 19) | (i.srInhibit << 18) |
           (i.flagInhibit << 17) | ((i.imm & 0xFF) << 9) | (i.lslNeg << 8) | (i.matchOn << 6) |
           (i.flagCtl << 3) | (i.circ << 2) | i.seq;
}

// A := (A + imm) shifted left: the order of the marks a thread ran is readable from A.
inline uint32_t Mark(uint32_t imm, uint32_t seq = 3) {
    return F5({.aSrc = 9, .aDst = 0, .shift = 0, .imm = imm, .seq = seq});
}

inline uint32_t Marks(std::initializer_list<uint32_t> imms) {
    uint32_t a = 0;
    for (uint32_t imm : imms) {
        a = ((a + imm) << 1) & 0xFFFF;
    }
    return a;
}

constexpr uint32_t END = 0xFFFFFFFEu; // format 5, nothing but the end of the thread

// An entry word: the start as a byte address, the code bank, the preload register (1 DIOB), the match
// enable and the parameter to preload.
inline uint16_t Entry(uint32_t start, uint32_t bank = 0, uint32_t diob = 0, uint32_t matchEnable = 0,
                      uint32_t parameter = 0) {
    return static_cast<uint16_t>((parameter << 13) | (matchEnable << 12) | (diob << 11) | (bank << 9) |
                                 (start / 4));
}

} // namespace tpu_code

struct Tpu_Fixture {
    Tpu_Fixture() {
        fakes::UseScriptDoubles(manager);
        RegisterCpu32TpuTargets(manager.GetTargetFactory(), Script_Program{});
        if (manager.add_target(target_kind::TPU_SIM, 0, "Tpu") != 0) {
            ADD_FAILURE() << "no TPU";
            return;
        }
        MapTpuMemory(tpu().GetTpuMem());
        tpu().vtt_Reset();
    }
    Tpu_Sim_Target& tpu() { return dynamic_cast<Tpu_Sim_Target&>(*manager.GetTarget(0)); }

    uint16_t Read16(uint32_t address, int32_t space = 5) {
        Mem_Access_Data r;
        r.Set(address, space, MEM_READ_16);
        tpu().GetMemMap().vmm_MemAccess(r);
        return r.data16;
    }
    void Write16(uint32_t address, uint16_t value, int32_t space = 5) {
        Mem_Access_Data r;
        r.Set(address, space, MEM_WRITE_16);
        r.data16 = value;
        tpu().GetMemMap().vmm_MemAccess(r);
    }
    uint32_t Code(uint32_t address) {
        Mem_Access_Data r;
        r.Set(address, 6, MEM_READ_32);
        tpu().GetMemMap().vmm_MemAccess(r);
        return r.data32;
    }
    // A code word, flagged as a loader flags executable words.
    void PutCode(uint32_t address, uint32_t word) { tpu().GetTpuMem().PutCodeWord(address, word); }
    void PutProgram(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t word : words) {
            PutCode(address, word);
            address += 4;
        }
    }
    // The entry word of a function's entry in a bank, flagged as an entry-table word.
    void PutEntry(uint32_t function, uint32_t entry, uint16_t word, uint32_t bank = 0) {
        const uint32_t address = 2048 * bank + 0x600 + 32 * function + 2 * entry;
        Write16(address, word, 6);
        tpu().GetMemMap().SetWordFlags(address, false, false, true);
    }
    // Every entry of a function starting the same code.
    void PutFunction(uint32_t function, uint16_t word, uint32_t bank = 0) {
        for (uint32_t e = 0; e < 16; ++e) {
            PutEntry(function, e, word, bank);
        }
    }
    Setting_Access_Data Setting(int32_t id, int32_t direction = 0, uint32_t value = 0, uint32_t channel = 0,
                                int32_t index = 0) {
        Setting_Access_Data request(id, direction);
        request.valueKind = uad_kind::V32;
        request.value32 = value;
        request.value16 = static_cast<uint16_t>(value);
        request.address = channel;
        request.index = index;
        tpu().vtt_SettingxAccess(request);
        return request;
    }
    void Steps(int32_t n) {
        int32_t stop = 0;
        for (int32_t i = 0; i < n; ++i) {
            tpu().Step(stop);
        }
    }
    // Steps until the scheduler has ended a thread (state 3) and left it, at most limit steps.
    int32_t RunThread(int32_t limit = 200) {
        int32_t stop = 0;
        for (int32_t i = 1; i <= limit; ++i) {
            tpu().Step(stop);
            if (tpu().Scheduler().state == 3) {
                return i;
            }
        }
        return -1;
    }
    // A channel's pin high, seen by the simulator from the next step on.
    void SetPin(int32_t channel, bool high = true) {
        uint32_t pins[4] = {};
        tpu().vtt_ReadPinStates(pins);
        const uint32_t bit = 1u << (16 + channel);
        pins[0] = high ? (pins[0] | bit) : (pins[0] & ~bit);
        tpu().vtt_WritePinStates(pins);
        Steps(1);
    }
    // A request for a host service of a channel with a priority, function 0 unless said.
    void Request(int32_t channel, uint32_t hsr, uint32_t priority = 3, uint32_t function = 0) {
        tpu().CfsrPort().SetNibble(channel, function);
        tpu().CprPort().WriteField2(2 * channel, priority);
        tpu().HsrrPort().WriteField2(2 * channel, hsr);
    }
    std::string Rendered(Tpu_View& view, uint32_t flags = 0) {
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* text = nullptr;
        int32_t option = 0;
        if (view.vtp_GetWindowFormat(fields, count, text, option, flags) != 0) {
            return "";
        }
        Reg_Win_Data window(manager, 0, fields, count, text, 0);
        return window.vrwd_Render();
    }
    std::string Shown(const std::function<void()>& action) { return fakes::CaptureScreen(action); }

    Top_Obj_Mgr manager;
};
