// The host-interface registers: the dispatch table of read and write operations per 32-bit word, every
// register's behaviour, and the three internal-access operations through which Control space reaches
// them. Module-level registers live in engine A; an engine's own registers are found from engine A at
// their engine-A or engine-B offset.

#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "common/Screen.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/scripting/Settings.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t kRegisterSpace = 0xC00;
constexpr uint32_t kWords = kRegisterSpace / 4;
constexpr uint32_t kProgramSpaceMask = 1u << Top_ETpu_Target::PROGRAM_SPACE;
constexpr uint32_t kNoEngineB = 0xFFFFFFFF;
// Bit 122 (Hsr) of the pin word.
constexpr uint32_t kHsrPinBit = 1u << (122 - 96);

constexpr const char* kNote =
    "\n\r\nNote that this message can be disabled in the \"Messages\" dialog box.\r\n"
    "Select the \"Messages\" sub-menu from the \"Options\" menu.";

bool IsWriteOneToClear(uint32_t offset) {
    return offset >= 0x200 && offset < 0x240 && (offset & 0xB) == 0;
}

void Warn(uint32_t code, uint32_t alert, const char* text) {
    TheScreen().m_currentCode = code;
    if (TheSettings().is(alert)) {
        TheScreen().Warning((std::string(text) + kNote).c_str(), "");
    }
}

} // namespace

struct ETpuHostRegisters {
    using T = ETpu_Sim_Target;

    // The engine a register word belongs to: engine B at its engine-B offset (none when unbound).
    static T* Engine(T& t, bool engineB) { return engineB ? t.m_engineA->m_engineB : t.m_engineA; }
    static T* ChannelEngine(T& t, uint32_t offset) { return Engine(t, offset >= 0x800); }
    template <uint32_t B> static T* Of(T& t, uint32_t offset) { return Engine(t, offset == B); }

    static void Ignore(T&, uint32_t, uint32_t) {}
    static uint32_t Zero(T&, uint32_t) { return 0; }

    // ---- Module configuration ----

    static uint32_t ReadMcr(T& t, uint32_t) {
        const T& a = *t.m_engineA;
        const T* b = a.m_engineB;
        return (uint32_t{a.m_mge} << 27) | (b ? uint32_t{b->m_mge} << 26 : 0) | (uint32_t{a.m_ilf} << 25) |
               (b ? uint32_t{b->m_ilf} << 24 : 0) | ((a.m_scmSize & 0x1F) << 16) | a.m_mcrBits | a.m_gtbe;
    }
    static void WriteMcr(T& t, uint32_t value, uint32_t) {
        T& a = *t.m_engineA;
        if ((value >> 31) & 1u) {
            a.m_gecRequest = 1;
        }
        a.m_mcrBits = value & ((1u << 9) | (1u << 6));
        a.m_gtbe = static_cast<uint8_t>(value & 1u);
        // Both engines' time bases follow engine A's GTBE.
        a.m_timeBaseReconfigure = 1;
        if (a.m_engineB) {
            a.m_engineB->m_timeBaseReconfigure = 1;
        }
    }
    static uint32_t ReadCdcr(T& t, uint32_t) { return t.m_cdcr; }
    static void WriteCdcr(T& t, uint32_t value, uint32_t) { t.m_cdcr = value; }
    static uint32_t ReadMisccmpr(T& t, uint32_t) { return t.m_misccmpr; }
    static void WriteMisccmpr(T& t, uint32_t value, uint32_t) { t.m_misccmpr = value; }

    static uint32_t ReadOffData(T& t, uint32_t) {
        T& a = *t.m_engineA;
        if (!a.m_offDataPresent) {
            return 0;
        }
        Mem_Map_Sim* map = a.GetMemMap().vmm_GetSimMap();
        if (!map) {
            TheScreen().InternalError("Unable to get MemMapSim() ", "");
            return 0xDEADDEAD;
        }
        // The map leaves the word as it is when there is no such block.
        uint32_t word = 0xDEADDEAD;
        map->GetBlockOffData("UnusedCode", kProgramSpaceMask, word);
        return word;
    }
    static void WriteOffData(T& t, uint32_t value, uint32_t) {
        T& a = *t.m_engineA;
        if (a.m_offDataPresent) {
            if (Mem_Map_Sim* map = a.GetMemMap().vmm_GetSimMap()) {
                map->SetBlockOffData("UnusedCode", kProgramSpaceMask, value);
            } else {
                TheScreen().InternalError("Unable to get MemMapSim() ", "");
            }
            return;
        }
        Warn(0x476D6D57, ETPU_ALERT_ON_BAD_OFFDATAR_WR,
             "An invalid attempt has been made to write the ETPUSCMOFFDATAR register.\nThis write is being "
             "ignored.\n\nThe ETPUSCMOFFDATAR register specifies the returned value for an opcode "
             "fetch\nbeyond "
             "the end of supported CODE memory.  For instance, if there is only 12K of\nCODE memory, and an "
             "opcode is fetched at 20K, then the fetch is invalid,\nand the returned upcode is the value of "
             "the "
             "ETPUSCMOFFDATAR register.\n\nSo here's the deal ...\nNot all versions of the eTPU actually "
             "have an "
             "ETPUSCMOFFDATAR register.\nSpecifically, the eTPU version that the simulator is currently set "
             "to\ndoes not have an ETPUSCMOFFDATAR.\n\nIn this case:\n   - ETPUSCMOFFDATAR writes are "
             "ignored\n "
             "  - Any read of the ETPUSCMOFFDATAR register returns a zero\n   - Opcode fetches beyond the "
             "end of "
             "CODE memory return a 0xF7F757FA\n\nSee Build Scripts, the instantiate_target_ex1(); script "
             "command,\nTARGET_TYPE enumeration, and TARGET_SUB_TYPE enumeration for more information.\n\n   "
             "!!!  NOTE THAT THIS IS AN ADVANCED SIMULATION TOPIC !!!\n   !!!  ORVANTA RECOMMENDS THAT YOU "
             "CONTACT US TO DISCUSS THIS ISSUE  !!!");
    }

    // ---- Engine configuration and time bases ----

    static uint32_t ReadEcr(T& t, uint32_t offset) {
        const T* e = Of<0x018>(t, offset);
        return e ? e->m_ecr : 0;
    }
    static void WriteEcr(T& t, uint32_t value, uint32_t offset) {
        T* e = Of<0x018>(t, offset);
        if (!e) {
            return;
        }
        // FEND, MDIS, STF, HLTF, FPSCK, CDFC and ETB; ERBA and SPPDIS exist on eTPU2 only.
        e->m_ecr = value & (0xD087C01Fu | (e->IsETpu2() ? 0x1F80u : 0u));
        if (((value >> 31) & 1u) && e->m_me.state == ME_RUNNING) {
            e->m_me.state = ME_ENDING;
        }
    }
    static uint32_t ReadTbcr(T& t, uint32_t offset) {
        const T* e = Of<0x040>(t, offset);
        return e ? e->m_tbcr : 0;
    }
    static void WriteTbcr(T& t, uint32_t value, uint32_t offset) {
        T* e = Of<0x040>(t, offset);
        if (!e) {
            return;
        }
        constexpr uint32_t kAm = 3u << 25;
        e->m_tbcr = (value & 0xFF3FE0FFu & ~kAm) | (e->m_tbcr & kAm);
        e->m_timeBaseReconfigure = 1;
        e->SetAngleMode((value >> 25) & 3u);
    }
    static uint32_t ReadTb1r(T& t, uint32_t offset) {
        const T* e = Of<0x044>(t, offset);
        return e ? e->m_regs.tcr1 : 0;
    }
    static uint32_t ReadTb2r(T& t, uint32_t offset) {
        const T* e = Of<0x048>(t, offset);
        return e ? e->m_regs.tcr2 : 0;
    }
    static uint32_t ReadRedcr(T& t, uint32_t offset) {
        const T* e = Of<0x04C>(t, offset);
        // The server ids of the engine's own time bases: TCR1 and TCR2 are 0 and 2 in engine A, 1 and 3 in B.
        const uint32_t ids = offset == 0x04C ? (1u << 24) | (3u << 8) : (2u << 8);
        return e ? e->m_redcr | ids : 0;
    }
    static void WriteRedcr(T& t, uint32_t value, uint32_t offset) {
        if (T* e = Of<0x04C>(t, offset)) {
            e->m_redcr = value & 0xC00FC00Fu;
            e->m_timeBaseReconfigure = 1;
        }
    }

    // ---- Interrupt and data-transfer words ----

    template <uint32_t B, uint32_t ETpuSimChannels::*Field> static uint32_t ReadWord(T& t, uint32_t offset) {
        const T* e = Of<B>(t, offset);
        return e ? e->m_sim.*Field : 0;
    }
    // Ones written are cleared at the end of the step.
    template <uint32_t B, uint32_t ETpuSimChannels::*Pending>
    static void ClearOnes(T& t, uint32_t value, uint32_t offset) {
        if (T* e = Of<B>(t, offset)) {
            e->m_sim.*Pending |= value;
        }
    }
    template <uint32_t B, uint32_t ETpuSimChannels::*Field>
    static void StoreWord(T& t, uint32_t value, uint32_t offset) {
        if (T* e = Of<B>(t, offset)) {
            e->m_sim.*Field = value;
        }
    }
    static uint32_t ReadCdtrer(T& t, uint32_t offset) {
        const T* e = Of<0x254>(t, offset);
        return e ? e->m_sim.cdtrer : t.m_engineA->m_sim.cdtrer;
    }

    // ---- Channel registers ----

    static uint32_t ReadChannelConfig(T& t, uint32_t offset) {
        const T* e = ChannelEngine(t, offset);
        if (!e) {
            return 0;
        }
        const size_t n = (offset >> 4) & 31;
        const uint32_t bit = 1u << n;
        const ETpuSimChannels& c = e->m_sim;
        auto at = [bit](uint32_t mask, int32_t position) { return (mask & bit) ? 1u << position : 0u; };
        return at(c.cier, 31) | at(c.cdtrer, 30) | at(c.cprHigh, 29) | at(c.cprLow, 28) | at(c.etpd, 25) |
               at(c.etcs, 24) | (uint32_t{c.cfs[n]} << 16) | at(c.odis, 15) | at(c.opol, 14) | c.cpba[n];
    }
    static void WriteChannelConfig(T& t, uint32_t value, uint32_t offset) {
        T* e = ChannelEngine(t, offset);
        if (!e) {
            return;
        }
        const size_t n = (offset >> 4) & 31;
        const uint32_t bit = 1u << n;
        ETpuSimChannels& c = e->m_sim;
        auto put = [&](uint32_t& mask, int32_t position) {
            mask = ((value >> position) & 1u) ? mask | bit : mask & ~bit;
        };
        put(c.cier, 31);
        put(c.cdtrer, 30);
        put(c.cprHigh, 29);
        put(c.cprLow, 28);
        put(c.etpd, 25);
        put(c.etcs, 24);
        put(c.odis, 15);
        put(c.opol, 14);
        c.cfs[n] = static_cast<uint8_t>((value >> 16) & 0x1F);
        c.cpba[n] = static_cast<uint16_t>(value & 0x7FF);
        c.configured |= bit;
        const T& a = *t.m_engineA;
        if (a.m_outputPinVectoring) {
            return;
        }
        if ((value >> 25) & 1u) {
            Warn(
                0x48853760, ETPU_ALERT_ON_OUTPUT_PIN_EVENT,
                "An attempt has been made to configure the event vector table for vectoring\nbased on the "
                "\"Output Pin State\" instead of the default \"Input Pin State.\"\n\nCertain eTPU's only "
                "support vectoring on the \"Input Pin State,\"\nand the simulator is currently set to an "
                "eTPU "
                "version that only supports\nvectoring on \"Input Pin State.\"\n\nSee Build Scripts, the "
                "instantiate_target_ex1(); script command,\nTARGET_TYPE enumeration, and TARGET_SUB_TYPE "
                "enumeration for more information.\n\n   !!!  NOTE THAT THIS IS AN ADVANCED SIMULATION TOPIC "
                "!!!\n   !!!  ORVANTA RECOMMENDS THAT YOU CONTACT US TO DISCUSS THIS ISSUE  !!!");
        }
        c.etpd = 0;
    }
    static uint32_t ReadChannelControl(T& t, uint32_t offset) {
        const T* e = ChannelEngine(t, offset);
        if (!e) {
            return 0;
        }
        const int32_t n = static_cast<int32_t>((offset >> 4) & 31);
        const uint32_t bit = 1u << n;
        const ETpuSimChannels& c = e->m_sim;
        auto at = [bit](uint32_t mask, int32_t position) { return (mask & bit) ? 1u << position : 0u; };
        return at(c.cisr, 31) | at(c.ciosr, 30) | at(c.cdtrsr, 23) | at(c.cdtrosr, 22) |
               (e->InputPin(n) ? 1u << 15 : 0) | (e->OutputPin(n) ? 1u << 14 : 0) | at(c.fm1, 1) |
               at(c.fm0, 0);
    }
    static void WriteChannelControl(T& t, uint32_t value, uint32_t offset) {
        T* e = ChannelEngine(t, offset);
        if (!e) {
            return;
        }
        const uint32_t bit = 1u << ((offset >> 4) & 31);
        ETpuSimChannels& c = e->m_sim;
        auto clear = [&](uint32_t& pending, int32_t position) {
            if ((value >> position) & 1u) {
                pending |= bit;
            }
        };
        clear(c.clearCisr, 31);
        clear(c.clearCiosr, 30);
        clear(c.clearCdtrsr, 23);
        clear(c.clearCdtrosr, 22);
        c.fm1 = (value & 2u) ? c.fm1 | bit : c.fm1 & ~bit;
        c.fm0 = (value & 1u) ? c.fm0 | bit : c.fm0 & ~bit;
    }
    static uint32_t ReadHsr(T& t, uint32_t offset) {
        const T* e = ChannelEngine(t, offset);
        return e ? e->m_sim.hsr[(offset >> 4) & 31] : 0;
    }
    static void WriteHsr(T& t, uint32_t value, uint32_t offset) {
        T* e = ChannelEngine(t, offset);
        if (!e) {
            return;
        }
        const int32_t n = static_cast<int32_t>((offset >> 4) & 31);
        uint8_t& hsr = e->m_sim.hsr[static_cast<size_t>(n)];
        if (hsr != 0 && value != 0) {
            Warn(0x4B88FFDE, TPU_ALERT_ON_HSR_SET_WHEN_SET,
                 "A Host Service Request (HSR) has been issued to an eTPU Channel\nWhen the channel's HSR "
                 "bits "
                 "are already set.\n\nIn this case, either the original HSR, or the newly-issues HSR\nis "
                 "discarded, depending on whether or not a HSR-event response thread has\nbeen "
                 "scheduled\n\nIt "
                 "is generally best to wait for the previous HSR to be cleared\nprior to issueing a new HSR, "
                 "but "
                 "hey, what do I know.\n");
        } else if (hsr == 0 && value != 0) {
            if (e->m_trace.Records(ETpu_Trace_Seam::EVENT_SET)) {
                e->m_trace.RecordEventSet(e->GetTime(), 0, n);
            }
        } else if (hsr != 0 && value == 0 && e->m_trace.Records(ETpu_Trace_Seam::EVENT_CLEAR)) {
            e->m_trace.RecordEventClear(e->GetTime(), e->m_regs.pc, 0, n);
        }
        hsr = static_cast<uint8_t>(value & 7u);
        const uint32_t bit = 1u << n;
        e->m_sched.hsrMask = hsr != 0 ? e->m_sched.hsrMask | bit : e->m_sched.hsrMask & ~bit;
        if (n == e->GetDuplexChannel()) {
            e->SetHsrPin(value != 0);
        }
    }
};

void ETpu_Sim_Target::SetHsrPin(bool on) {
    m_pins[0] = on ? m_pins[0] | kHsrPinBit : m_pins[0] & ~kHsrPinBit;
    // Only that bit of the pin memory changes: other partners may have written the rest since the step.
    Mem_Access_Data request;
    request.Set(0, NODES_SPACE, MEM_READ_32);
    GetMemMap().vmm_MemAccess(request);
    if (request.Faulted()) {
        return;
    }
    request.ClearMarks();
    request.kind = MEM_WRITE_32;
    request.data32 = on ? request.data32 | kHsrPinBit : request.data32 & ~kHsrPinBit;
    GetMemMap().vmm_MemAccess(request);
}

// ---- The dispatch table ----------------------------------------------------------------------------

namespace {

struct Module_Row {
    int32_t row;
    uint32_t engineA;
    uint32_t engineB; // kNoEngineB: one word for both engines
    ETpuHostEntry ops;
};

using H = ETpuHostRegisters;
using C = ETpuSimChannels;

const Module_Row kModuleRows[] = {
    {0, 0x000, kNoEngineB, {H::ReadMcr, H::WriteMcr}},
    {1, 0x004, kNoEngineB, {H::ReadCdcr, H::WriteCdcr}},
    {2, 0x00C, kNoEngineB, {H::ReadMisccmpr, H::WriteMisccmpr}},
    {3, 0x010, kNoEngineB, {H::ReadOffData, H::WriteOffData}},
    {4, 0x014, 0x018, {H::ReadEcr, H::WriteEcr}},
    {5, 0x020, 0x040, {H::ReadTbcr, H::WriteTbcr}},
    {6, 0x024, 0x044, {H::ReadTb1r, H::Ignore}},
    {7, 0x028, 0x048, {H::ReadTb2r, H::Ignore}},
    {8, 0x02C, 0x04C, {H::ReadRedcr, H::WriteRedcr}},
    {9, 0x200, 0x204, {H::ReadWord<0x204, &C::cisr>, H::ClearOnes<0x204, &C::clearCisr>}},
    {10, 0x210, 0x214, {H::ReadWord<0x214, &C::cdtrsr>, H::ClearOnes<0x214, &C::clearCdtrsr>}},
    {11, 0x220, 0x224, {H::ReadWord<0x224, &C::ciosr>, H::ClearOnes<0x224, &C::clearCiosr>}},
    {12, 0x230, 0x234, {H::ReadWord<0x234, &C::cdtrosr>, H::ClearOnes<0x234, &C::clearCdtrosr>}},
    {13, 0x240, 0x244, {H::ReadWord<0x244, &C::cier>, H::StoreWord<0x244, &C::cier>}},
    {14, 0x250, 0x254, {H::ReadCdtrer, H::StoreWord<0x254, &C::cdtrer>}},
    {15, 0x280, 0x284, {H::Zero, H::Ignore}},
    {16, 0x290, 0x294, {H::Zero, H::Ignore}},
};

struct Host_Table {
    ETpuHostEntry entries[kWords];

    Host_Table() {
        int32_t expected = 0;
        for (const Module_Row& row : kModuleRows) {
            if (row.row != expected++) {
                TheScreen().FatalInternalError("Bad host register table, ETpuHostTable()", "");
            }
            entries[row.engineA / 4] = row.ops;
            if (row.engineB != kNoEngineB) {
                entries[row.engineB / 4] = row.ops;
            }
        }
        for (uint32_t offset = 0x400; offset < kRegisterSpace; offset += 4) {
            switch (offset & 0xF) {
            case 0:
                entries[offset / 4] = {H::ReadChannelConfig, H::WriteChannelConfig};
                break;
            case 4:
                entries[offset / 4] = {H::ReadChannelControl, H::WriteChannelControl};
                break;
            case 8:
                entries[offset / 4] = {H::ReadHsr, H::WriteHsr};
                break;
            default:
                break;
            }
        }
    }
};

} // namespace

const ETpuHostEntry* ETpuHostTable() {
    static const Host_Table table;
    return table.entries;
}

uint32_t ETpu_Sim_Target::ReadHostWord(uint32_t offset) {
    const ETpuHostEntry& entry = m_hostTable[(offset / 4) % kWords];
    return entry.read ? entry.read(*this, offset & ~3u) : 0;
}

void ETpu_Sim_Target::WriteHostWord(uint32_t offset, uint32_t value) {
    const ETpuHostEntry& entry = m_hostTable[(offset / 4) % kWords];
    if (entry.write) {
        entry.write(*this, value, offset & ~3u);
    }
}

// ---- Internal accesses -----------------------------------------------------------------------------

int32_t ETpu_Sim_Target::vtt_InternalMemAccess(Mem_Access_Data& r) {
    const uint32_t offset = r.address;
    if (offset >= kRegisterSpace) {
        TheScreen().InternalError("Bad acccess, vtt_InternalMemAccess()", "");
        return 1;
    }
    uint32_t size = 0;
    switch (r.kind) {
    case MEM_READ_8:
    case MEM_READ_16:
    case MEM_READ_32:
    case MEM_WRITE_8:
    case MEM_WRITE_16:
    case MEM_WRITE_32:
        size = MemAccessSize(r.kind);
        break;
    default:
        TheScreen().InternalError("Non 32, 16, or 8-bit simulated access not supported", "");
        return 1;
    }
    // A build may map a larger internal block; the register words end here.
    if (offset + size > kRegisterSpace) {
        TheScreen().InternalError("Bad acccess, vtt_InternalMemAccess()", "");
        return 1;
    }
    const uint32_t first = offset & ~3u;
    const uint32_t last = (offset + size - 1) & ~3u;
    const uint32_t shift = 8 * (8 - (offset & 3u) - size); // of the access within the two words
    const uint64_t laneMask = ((uint64_t{1} << (8 * size)) - 1) << shift;
    if (!IsMemWrite(r.kind)) {
        uint64_t words = 0;
        for (uint32_t at = first, k = 0; at <= last; at += 4, ++k) {
            const ETpuHostEntry& entry = m_hostTable[at / 4];
            if (!entry.read) {
                r.busFault = 1;
                continue;
            }
            words |= uint64_t{entry.read(*this, at)} << (32 - 32 * k);
        }
        const uint32_t value = static_cast<uint32_t>((words & laneMask) >> shift);
        r.data8 = static_cast<uint8_t>(value);
        r.data16 = static_cast<uint16_t>(value);
        r.data32 = value;
        return 0;
    }
    const uint32_t data = r.kind == MEM_WRITE_8 ? r.data8 : r.kind == MEM_WRITE_16 ? r.data16 : r.data32;
    if (size == 4 && (offset & 3u) == 0) {
        const ETpuHostEntry& entry = m_hostTable[offset / 4];
        if (!entry.write) {
            r.busFault = 1;
            return 0;
        }
        entry.write(*this, data, offset);
        return 0;
    }
    const uint64_t placed = uint64_t{data} << shift;
    for (uint32_t at = first, k = 0; at <= last; at += 4, ++k) {
        const ETpuHostEntry& entry = m_hostTable[at / 4];
        if (!entry.read || !entry.write) {
            r.busFault = 1;
            continue;
        }
        const uint32_t wordShift = 32 - 32 * k;
        const uint32_t lanes = static_cast<uint32_t>(laneMask >> wordShift);
        const uint32_t bytes = static_cast<uint32_t>(placed >> wordShift);
        // The write-one-to-clear words merge into 0, so that no other bit is cleared.
        const uint32_t base = IsWriteOneToClear(at) ? 0 : entry.read(*this, at);
        entry.write(*this, (base & ~lanes) | (bytes & lanes), at);
    }
    return 0;
}

int32_t ETpu_Sim_Target::vtt_ReadInternalImage(uint32_t offset, uint32_t length, int32_t /*space*/,
                                               uint8_t* bytes, uint8_t* faults) {
    if (offset > kRegisterSpace - 1 || offset + length > kRegisterSpace) {
        TheScreen().InternalError("Bad acccess, vtt_ReadInternalImage()", "");
        return 1;
    }
    uint32_t cachedWord = 0xFFFFFFFF;
    uint32_t value = 0;
    bool present = false;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = (offset + i) & ~3u;
        if (at != cachedWord) {
            cachedWord = at;
            const ETpuHostEntry& entry = m_hostTable[at / 4];
            present = entry.read != nullptr;
            value = present ? entry.read(*this, at) : 0;
        }
        bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * ((offset + i) & 3u)));
        faults[i] = present ? 0 : 1;
    }
    return 0;
}

int32_t ETpu_Sim_Target::vtt_WriteInternalImage(const uint8_t* bytes, uint32_t length, int32_t /*space*/,
                                                uint32_t offset, uint8_t* faults) {
    if (offset > kRegisterSpace - 1 || offset + length > kRegisterSpace) {
        TheScreen().InternalError("Bad acccess, vtt_WriteInternalImage()", "");
        return 1;
    }
    uint32_t i = 0;
    while (i < length) {
        const uint32_t address = offset + i;
        const uint32_t at = address & ~3u;
        const uint32_t take = std::min<uint32_t>(4 - (address & 3u), length - i);
        const ETpuHostEntry& entry = m_hostTable[at / 4];
        const bool complete = entry.read && entry.write;
        if (take == 4 && entry.write) {
            entry.write(*this, big_endian::Load32(bytes + i), at);
        } else if (complete) {
            uint32_t value = IsWriteOneToClear(at) ? 0 : entry.read(*this, at);
            for (uint32_t k = 0; k < take; ++k) {
                const uint32_t shift = 24 - 8 * ((address + k) & 3u);
                value = (value & ~(0xFFu << shift)) | (uint32_t{bytes[i + k]} << shift);
            }
            entry.write(*this, value, at);
        }
        for (uint32_t k = 0; k < take; ++k) {
            faults[i + k] = complete ? 0 : 1;
        }
        i += take;
    }
    return 0;
}
