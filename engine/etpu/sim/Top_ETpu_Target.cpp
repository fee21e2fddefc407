/*
 * Serves what the engine targets share: ports onto the host registers, channel parameter access
 * through the memory map, match settings, and the times derived from the timer registers.
 * Parameter addresses start from each channel's configuration port, so that register decides where
 * a read or write lands. Match settings live both in the channel image and in the ordered match
 * lists, and the setters here re-sort a list after changing what it depends on. The time functions
 * build on each other, from TCR1 tick to angle tick to tooth, and hand one marker value up the
 * chain when TCR1 has no usable tick.
 */
#include "engine/etpu/sim/Top_ETpu_Target.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/Entry_Table_Text.h"
#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/views/ContextFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr Top_ETpu_Target::Host_Offsets kEngineA = {0, 16, 20, 32, 44, 512, 528, 544, 560, 576, 592, 0x400};
// The first two offsets equal engine A's; every later one is this engine's own.
constexpr Top_ETpu_Target::Host_Offsets kEngineB = {0, 16, 24, 64, 76, 516, 532, 548, 564, 580, 596, 0x800};

// Each channel takes 16 bytes, of which the first three words get a port: with base 0x800, channel
// 5 has 0x850, 0x854 and 0x858. The pack expansion constructs every port directly with its
// address, so the register type needs no default constructor.
std::array<std::array<U32_Mem_Reg, 3>, 32> MakeChannelPorts(Top_Obj_Mgr& manager, int32_t slot,
                                                            uint32_t base) {
    auto port = [&](uint32_t n, uint32_t k) {
        return U32_Mem_Reg(manager, slot, base + 16 * n + 4 * k, Top_ETpu_Target::CONTROL_SPACE);
    };
    std::array<std::array<U32_Mem_Reg, 3>, 32> ports = [&]<size_t... N>(std::index_sequence<N...>) {
        return std::array<std::array<U32_Mem_Reg, 3>, 32>{
            std::array<U32_Mem_Reg, 3>{port(N, 0), port(N, 1), port(N, 2)}...};
    }
    (std::make_index_sequence<32>{});
    return ports;
}

} // namespace

// The initializers depend on member declaration order: the master flag selects the offsets, and
// the offsets place the ports. Reordering those members in the class would build ports from unset
// values.
Top_ETpu_Target::Top_ETpu_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t type, int32_t subType,
                                 std::unique_ptr<Top_Mem_Map> memMap, std::unique_ptr<Top_Dis_Asm> disAsm,
                                 std::unique_ptr<Script_Partner> script)
    : Top_Target(manager, slot, type, subType, std::move(memMap), std::move(disAsm), std::move(script)),
      m_isMaster(ETpuTables::SubTypeToVersion(subType) == 0 || TheETpuTables().IsMaster(subType)),
      m_offsets(m_isMaster ? kEngineA : kEngineB),
      m_chanPorts(MakeChannelPorts(manager, slot, m_offsets.channelBase)),
      m_mcrPort(manager, slot, m_offsets.mcr, CONTROL_SPACE),
      m_offDataPort(manager, slot, m_offsets.offData, CONTROL_SPACE),
      m_ecrPort(manager, slot, m_offsets.ecr, CONTROL_SPACE),
      m_tbcrPort(manager, slot, m_offsets.tbcr, CONTROL_SPACE),
      m_redcrPort(manager, slot, m_offsets.redcr, CONTROL_SPACE) {
    vtt_SetClockPeriod(10000000.0);
    if (ETpuTables::SubTypeToVersion(subType) == 0) {
        TheScreen().Unrecoverable(
            "Invalid Vrex Build file setting has been encountered.\nThe target sub type must "
            "specify WHICH ETPU\n(etpu1 or etpu2) is the target",
            "");
    }
    m_views = std::make_unique<ETpu_View_Partners>(manager, slot, m_isMaster);
    m_contextFrame = std::make_unique<ContextFrame>(manager, slot, ContextFrame::KIND);
    m_matches = std::make_unique<ETpuOrderedMatches>(m_regs.tcr1, m_regs.tcr2);
    // These pointers refer to the live register image, so a reader sees the current count without
    // any copying.
    for (int32_t n = 0; n < 32; ++n) {
        m_channels.timeBaseA[n] = &m_regs.tcr1;
        m_channels.timeBaseB[n] = &m_regs.tcr1;
    }
    // The scope data already exists here through its member initializer; the two objects are then
    // linked in both directions.
    m_behavior = std::make_unique<Tpu_Sim_Behavior>(*this, m_scopeData.get());
    m_scopeData->SetBehavior(m_behavior.get());
    m_nodes = std::make_unique<DiscreteNodeMgr>();
}

// Defined here because the owned classes that the header only forward-declares must be complete
// when they are destroyed.
Top_ETpu_Target::~Top_ETpu_Target() = default;

// Spaces 0 to 2 succeed but are reported unusable; an index outside 0 to 7 returns 1 and leaves
// both outputs untouched.
int32_t Top_ETpu_Target::vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) {
    static constexpr const char* kNames[8] = {"Unused",       "Unused",     "Unused",        "Control Space",
                                              "DATA24 Space", "DATA Space", "Program Space", "Nodes"};
    if (space < 0 || space > 7) {
        return 1;
    }
    name = kNames[space];
    usable = space >= 3;
    return 0;
}

// Steps through the entries behind a dispatch opcode, returning 0 while the next one holds a
// conditional-branch field. The index advances even when the entry is then rejected, but not when
// the dispatch address is misaligned.
int32_t Top_ETpu_Target::vtt_CheckDispatchAddress(int32_t& index, uint32_t dispatchAddress,
                                                  uint32_t& entryAddress) {
    if ((dispatchAddress & 3) != 0) {
        TheScreen().InternalError(
            "A dispatch opcode has been encountered on a non\nQWORD boundary.   All opcodes "
            "should be on a\nQWORD boundaries, so something is amiss.",
            "");
        return 1;
    }
    const int32_t old = index++;
    if (index < 0 || index > 255) {
        return 1;
    }
    // Entries begin 8 bytes after the dispatch opcode: old index 0 gives +8, old index 3 gives
    // +20.
    entryAddress = dispatchAddress + 4u * static_cast<uint32_t>(old) + 8u;
    uint8_t bytes[4] = {};
    uint8_t faults[4] = {};
    if (GetMemMap().vmm_ReadImage(entryAddress, 4, PROGRAM_SPACE, bytes, faults) != 0 ||
        (faults[0] | faults[1] | faults[2] | faults[3]) != 0) {
        return 1;
    }
    // Program memory is taken most significant byte first, whatever the host's byte order.
    const uint32_t word =
        (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    ETpuOpcode opcode;
    bool conditional = false;
    bool dispatch = false;
    bool hasBranch = false;
    opcode.ClassifyFlow(word, conditional, dispatch, hasBranch);
    return opcode.HasField(EIF_BCC) ? 0 : 1;
}

void Top_ETpu_Target::vtt_GetEntryTableText(uint32_t /*value*/, char recordKind, const char* text) {
    ApplyEntryTableText(*this, recordKind, text);
}

// The low 11 bits count units of 8 bytes, so a field of 0x12 gives base 0x90.
uint32_t Top_ETpu_Target::GetChanParamBase(int32_t channel) {
    return (ChannelConfigPort(channel & 31).Read32() & 0x7FF) << 3;
}

uint32_t Top_ETpu_Target::ReadChanParam8(int32_t channel, int32_t index) {
    return ReadChanParam32(channel, index & 31) >> 24;
}

uint32_t Top_ETpu_Target::ReadChanParam32(int32_t channel, int32_t index) {
    Mem_Access_Data request;
    request.Set(ParamAddress(channel, index), DATA_SPACE, MEM_READ_32);
    GetMemMap().vmm_MemAccess(request);
    return request.data32;
}

void Top_ETpu_Target::WriteChanParam8(int32_t channel, int32_t index, uint32_t value) {
    Mem_Access_Data request;
    request.Set(ParamAddress(channel, index), DATA_SPACE, MEM_WRITE_8);
    request.data8 = static_cast<uint8_t>(value);
    GetMemMap().vmm_MemAccess(request);
}

// The word is written whole, so the top byte is read first and merged back: top 0x12 with value
// 0xFF345678 stores 0x12345678.
void Top_ETpu_Target::WriteChanParam24(int32_t channel, int32_t index, uint32_t value) {
    const uint32_t top = ReadChanParam8(channel, index);
    Mem_Access_Data request;
    request.Set(ParamAddress(channel, index), DATA_SPACE, MEM_WRITE_32);
    request.data32 = (top << 24) | (value & 0xFFFFFF);
    GetMemMap().vmm_MemAccess(request);
}

void Top_ETpu_Target::SetMatchTimeBase(bool unitA, int32_t channel, bool useTcr2) {
    channel &= 31;
    (unitA ? m_channels.timeBaseA : m_channels.timeBaseB)[channel] = useTcr2 ? &m_regs.tcr2 : &m_regs.tcr1;
    uint32_t& mask = m_matches->Tcr2Mask(unitA);
    const uint32_t bit = 1u << channel;
    // The mask must change before the re-sort, which is skipped when the unit already uses that
    // time base.
    if (((mask & bit) != 0) != useTcr2) {
        mask = useTcr2 ? mask | bit : mask & ~bit;
        m_matches->Resort(unitA, channel);
    }
}

void Top_ETpu_Target::SetMatchMode(bool unitA, int32_t channel, uint32_t mode) {
    channel &= 31;
    mode &= 7;
    if (m_matches->RdTBS(unitA, channel) != mode) {
        m_matches->WrTBS(unitA, channel, mode);
        m_matches->Resort(unitA, channel);
    }
    (unitA ? m_channels.tbsA : m_channels.tbsB)[channel] = static_cast<uint8_t>(mode);
}

void Top_ETpu_Target::WriteMatchModeBit(bool unitA, int32_t channel, int32_t bit, uint8_t value) {
    m_matches->WrTBSBool(unitA, channel & 31, bit, value);
    m_matches->Resort(unitA, channel & 31);
}

// The image pointer decides the result, 1 for TCR2; a disagreeing list mask only raises a warning.
int32_t Top_ETpu_Target::CheckMatchTimeBase(bool unitA, int32_t channel) {
    channel &= 31;
    const bool onTcr2 = (unitA ? m_channels.timeBaseA : m_channels.timeBaseB)[channel] == &m_regs.tcr2;
    const bool maskTcr2 = ((m_matches->Tcr2Mask(unitA) >> channel) & 1u) != 0;
    if (onTcr2 != maskTcr2) {
        TheScreen().Warning(unitA ? "Clock bit au1 mismatch" : "Clock bit au2 mismatch", "");
    }
    return onTcr2 ? 1 : 0;
}

Time96 Top_ETpu_Target::GetTcr1TickTime() {
    const uint32_t tbcr = TbcrPort().Read32();
    // Any other clock selection returns this marker, which callers compare against before scaling.
    if (((tbcr >> 14) & 3u) != 2) {
        return Time96{0, 0, 1, 0};
    }
    Time96 tick{0, 0, GetClockPeriod(), 0};
    // The divisor runs from 2 to 512 in steps of 2; a low byte of 4 gives 10 clock periods.
    Time96::MulU32(tick, ((tbcr & 0xFF) + 1) * 2);
    return tick;
}

// The rate has 9 fraction bits. An integer part of zero stands for 32768, so 0x100 becomes
// 0x1000100, while 0x300 stays 1.5 ticks.
uint32_t Top_ETpu_Target::GetTickRate() const {
    const uint32_t trr = m_regs.trr & 0xFFFFFF;
    return (trr >> 9) == 0 ? trr + (1u << 24) : trr;
}

Time96 Top_ETpu_Target::GetAngleTickTime() {
    const Time96 tick = GetTcr1TickTime();
    if (tick == Time96{0, 0, 1, 0}) {
        return tick;
    }
    const float factor = static_cast<float>(GetTickRate()) * (1.0f / 512.0f);
    return Time96::MulReal(tick, factor);
}

// The marker is returned unscaled so that callers can still recognise it; otherwise the angle tick
// is multiplied by 1 to 1024 ticks per tooth.
Time96 Top_ETpu_Target::GetToothTime() {
    Time96 tick = GetAngleTickTime();
    if (tick == Time96{0, 0, 1, 0}) {
        return tick;
    }
    Time96::MulU32(tick, GetTicksPerTooth());
    return tick;
}
