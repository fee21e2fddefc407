// The parameter-RAM sub-operations: address formation (channel-relative, engine-relative, through diob
// with its pre-decrement and post-increment), the reads and writes of 8, 24 and 32 bits into p or diob,
// and the engine's way into parameter RAM that they share.

#include "engine/etpu/sim/ETpuSubOps.h"
#include "engine/etpu/sim/ETpuSubOpsWarn.h"

#include "engine/framework/memory/Big_Endian.h"

#include <cstdint>

namespace {

using T = ETpu_Sim_Target;
using X = ETpuExecRecord;

// Registers of 24 bits sit in 32-bit words here, so results bound for diob are cut with this mask.
constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr const char* kReadActivity = "PRAM read micro-instruction execution";
constexpr const char* kWriteActivity = "PRAM write micro-instruction execution";

// The parameter base of the channel in chan, from the configuration word the register logic keeps.
void ChannelAddress(T& t, X& x) {
    // The base field counts units of 8 bytes: a field of 0x10 gives byte address 0x80, and a
    // channel offset of 4 then gives 0x84. The sum is unsigned, so a negative offset wraps to the
    // right address.
    const uint32_t base = t.SimChannels().cpba[t.Regs().chan & 31] & 0x7FFu;
    x.globalRamAddress = static_cast<int32_t>(base * 8 + static_cast<uint32_t>(x.channelRamOffset));
}
// Forms the address only when RequireETpu2 returns true; otherwise globalRamAddress keeps the
// value it had.
void EngineAddress(T& t, X& x) {
    if (t.RequireETpu2(
            "Illegal Opcode executed\nNote that this opcode is reserved in eTPU,\nBut is a Engine-relative "
            "RAM access in eTPU2 and beyond.\nAre your running the correct eTPU Model?\n")) {
        // Five bits of m_ecr, from bit 8 up, pick a base in steps of 512 bytes: a field of 3 gives
        // 0x600.
        const uint32_t base = ((t.m_ecr >> 8) & 0x1F) << 9;
        x.globalRamAddress = static_cast<int32_t>(static_cast<uint32_t>(x.channelRamOffset) + base);
    }
}
// The pre-decrement is already in the pre-step, so the address is formed before diob changes.
void DiobAddress(T& t, X& x) {
    // The mask drops the two low bits, so the access is word-aligned, and keeps the address bits
    // below 0x4000. With diob at 0x1006 and a pre-step of -4, 0x1004 becomes 0x1000.
    x.globalRamAddress =
        static_cast<int32_t>((t.Regs().diob & 0x3FFC) + static_cast<uint32_t>(x.diobPreStep));
}
// Steps by one 32-bit word and wraps within 24 bits: 0 becomes 0xFFFFFC.
void DiobDecrement(T& t, X&) {
    t.Regs().diob = (t.Regs().diob - 4) & kMask24;
}
void DiobIncrement(T& t, X&) {
    t.Regs().diob = (t.Regs().diob + 4) & kMask24;
}

// The read into DIOB or P; inlined, so a width and register known at the call fold away.
inline void PutRead(T& t, X& x, uint32_t kind, bool intoP) {
    // With zeroInsteadOfRam set the memory is not touched at all, so there is no trace record or
    // fault report, yet the register is still loaded, with 0.
    const uint32_t value =
        x.zeroInsteadOfRam ? 0
                           : t.ReadPramInline(static_cast<uint32_t>(x.globalRamAddress), kind, kReadActivity);
    ETpuRegisterImage& r = t.Regs();
    if (!intoP) {
        r.diob = value & kMask24;
    } else if (kind == MEM_READ_24) {
        // A 24-bit read must leave the top byte of p alone: p 0xAB000000 with value 0x123456 gives
        // 0xAB123456.
        r.p = (r.p & 0xFF000000u) | (value & kMask24);
    } else if (kind == MEM_READ_8) {
        // A byte goes to the top of p and the lower 24 bits stay: 0x5A read into 0x11223344 gives
        // 0x5A223344.
        r.p = (r.p & kMask24) | (value << 24);
    } else {
        r.p = value;
    }
}

// Picks the width at run time. A read into diob is 24 bits whatever ramWidth says. The access is
// counted before the width is checked, so an unsupported width still counts but reads nothing.
void ReadRam(T& t, X& x) {
    ++t.Engine().threadRam;
    const bool intoP = x.pramRegIsP != 0;
    uint32_t kind = 0;
    if (!intoP || x.ramWidth == 24) {
        kind = MEM_READ_24;
    } else if (x.ramWidth == 8) {
        kind = MEM_READ_8;
    } else if (x.ramWidth == 32) {
        kind = MEM_READ_32;
    } else {
        return;
    }
    PutRead(t, x, kind, intoP);
}
// ReadRam for one width and register, chosen when the word is cracked.
template <uint32_t Kind, bool IntoP> void ReadRamAs(T& t, X& x) {
    // Counted just as in ReadRam, so swapping in the specialised routine leaves threadRam
    // unchanged.
    ++t.Engine().threadRam;
    PutRead(t, x, Kind, IntoP);
}
void WriteRam(T& t, X& x) {
    ++t.Engine().threadRam;
    const ETpuRegisterImage& r = t.Regs();
    // Unlike the read, zeroInsteadOfRam does not skip the memory access here: a 0 is really
    // written.
    const uint32_t value = x.zeroInsteadOfRam ? 0 : x.pramRegIsP ? r.p : r.diob;
    uint32_t kind = 0;
    uint32_t data = 0;
    switch (x.ramWidth) {
    case 24:
        kind = MEM_WRITE_24;
        data = value & kMask24;
        break;
    case 8:
        kind = MEM_WRITE_8;
        // The byte comes from the top of the register, mirroring the 8-bit read: p 0x5A223344
        // writes 0x5A.
        data = value >> 24;
        break;
    case 32:
        kind = MEM_WRITE_32;
        data = value;
        break;
    default:
        return;
    }
    t.WritePram(static_cast<uint32_t>(x.globalRamAddress), kind, data, kWriteActivity);
}

// Takes the result from the request field that fits its size; a size other than 1 or 3 is treated
// as 32 bits.
uint32_t RequestData(const Mem_Access_Data& request) {
    switch (MemAccessSize(request.kind)) {
    case 1:
        return request.data8;
    case 3:
        return request.data24 & kMask24;
    default:
        return request.data32;
    }
}
void SetRequestData(Mem_Access_Data& request, uint32_t value) {
    switch (MemAccessSize(request.kind)) {
    case 1:
        request.data8 = static_cast<uint8_t>(value);
        break;
    case 3:
        request.data24 = value & kMask24;
        break;
    default:
        request.data32 = value;
        break;
    }
}

} // namespace

// Returns nullptr for a value that has no routine here.
ETpuRoutine ETpuSubOps::RamByValue(int32_t value) {
    switch (value) {
    case EIV_STC_PRE_DEC:
        return DiobDecrement;
    case EIV_STC_POST_INC:
        return DiobIncrement;
    case EIV_RW_READ:
        return ReadRam;
    case EIV_RW_WRITE:
        return WriteRam;
    default:
        return nullptr;
    }
}

// Replaces only ReadRam and passes other routines through. pramRegIsP and ramWidth must be final
// by now, because the chosen routine no longer looks at them. An unsupported width keeps ReadRam,
// which counts the access and returns.
ETpuRoutine ETpuSubOps::RamSpecialised(ETpuRoutine routine, const ETpuExecRecord& exec) {
    if (routine != ReadRam) {
        return routine;
    }
    if (!exec.pramRegIsP) {
        return ReadRamAs<MEM_READ_24, false>;
    }
    switch (exec.ramWidth) {
    case 24:
        return ReadRamAs<MEM_READ_24, true>;
    case 8:
        return ReadRamAs<MEM_READ_8, true>;
    case 32:
        return ReadRamAs<MEM_READ_32, true>;
    default:
        return routine;
    }
}

ETpuRoutine ETpuSubOps::RamByField(int32_t field) {
    switch (field) {
    case EIF_AID_6_0:
    case EIF_AID_2_0:
        return ChannelAddress;
    case EIF_AID_6_0_ENGINE:
        return EngineAddress;
    case EIF_STC:
        return DiobAddress;
    default:
        return nullptr;
    }
}

// ---- The engine's parameter RAM ------------------------------------------------------------------------

// The read's common case, inline: the window current over the read and nothing traced.
inline uint32_t ETpu_Sim_Target::ReadPramInline(uint32_t address, uint32_t kind, const char* activity) {
    const uint32_t size = MemAccessSize(kind);
    // The direct read needs the whole access inside the window, a current window and no read
    // tracing. If one fails, ReadPramSlow does the work.
    if (m_pramWindow.Holds(address, size) && m_pramWindow.Current() &&
        !m_trace.Records(ETpu_Trace_Seam::MEM_READ)) {
        const uint8_t* at = m_pramWindow.At(address);
        return size == 1 ? at[0] : size == 3 ? big_endian::Load24(at) : big_endian::Load32(at);
    }
    return ReadPramSlow(address, kind, activity);
}

uint32_t ETpu_Sim_Target::ReadPram(uint32_t address, uint32_t kind, const char* activity) {
    return ReadPramInline(address, kind, activity);
}

uint32_t ETpu_Sim_Target::ReadPramSlow(uint32_t address, uint32_t kind, const char* activity) {
    const uint32_t size = MemAccessSize(kind);
    // Tracing alone can also lead here, and then a window that is still good is kept instead of
    // being resolved again.
    if (!m_pramWindow.Holds(address, size) || !m_pramWindow.Current()) {
        if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
            map->ResolveWindow(DATA_SPACE, address, true, m_pramWindow);
        }
    }
    const bool traced = m_trace.Records(ETpu_Trace_Seam::MEM_READ);
    // Tested again because resolving may not yield a window over this address; the read then goes
    // through the memory map as a request.
    if (m_pramWindow.Holds(address, size)) {
        const uint8_t* at = m_pramWindow.At(address);
        const uint32_t value = size == 1   ? at[0]
                               : size == 3 ? big_endian::Load24(at)
                                           : big_endian::Load32(at);
        if (traced) {
            // The bytes are already read, so this request exists only to give the trace its
            // record.
            Mem_Access_Data request;
            request.Set(address, DATA_SPACE, kind);
            SetRequestData(request, value);
            m_trace.MemoryAccess(GetTime(), request);
        }
        return value;
    }
    Mem_Access_Data request;
    request.Set(address, DATA_SPACE, kind);
    GetMemMap().vmm_MemAccess(request);
    if (traced) {
        m_trace.MemoryAccess(GetTime(), request);
    }
    if (request.Faulted()) {
        ReportInvalidPramAccess(activity);
    }
    // A faulted read is reported but still returns whatever data the request holds.
    return RequestData(request);
}

// Stores straight into the window when it covers the address, and otherwise sends a request
// through the memory map. Either way the trace record is made after the write.
void ETpu_Sim_Target::WritePram(uint32_t address, uint32_t kind, uint32_t value, const char* activity) {
    const uint32_t size = MemAccessSize(kind);
    if (!m_pramWindow.Holds(address, size) || !m_pramWindow.Current()) {
        if (Mem_Map_Sim* map = GetMemMap().vmm_GetSimMap()) {
            map->ResolveWindow(DATA_SPACE, address, true, m_pramWindow);
        }
    }
    if (m_pramWindow.Holds(address, size)) {
        uint8_t* at = m_pramWindow.At(address);
        if (size == 1) {
            at[0] = static_cast<uint8_t>(value);
        } else if (size == 3) {
            big_endian::Store24(at, value);
        } else {
            big_endian::Store32(at, value);
        }
        // Needed after a direct store, which bypasses the memory map and would otherwise leave the
        // window untold of the change.
        m_pramWindow.Wrote();
        if (m_trace.Records(ETpu_Trace_Seam::MEM_WRITE)) {
            Mem_Access_Data request;
            request.Set(address, DATA_SPACE, kind);
            SetRequestData(request, value);
            m_trace.MemoryAccess(GetTime(), request);
        }
        return;
    }
    Mem_Access_Data request;
    request.Set(address, DATA_SPACE, kind);
    SetRequestData(request, value);
    GetMemMap().vmm_MemAccess(request);
    if (m_trace.Records(ETpu_Trace_Seam::MEM_WRITE)) {
        // The record shows what the microcode wrote, even where a faulting block dropped it.
        SetRequestData(request, value);
        m_trace.MemoryAccess(GetTime(), request);
    }
    if (request.Faulted()) {
        ReportInvalidPramAccess(activity);
    }
}
