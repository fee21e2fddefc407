// What the object manager, the breakpoint manager, the windows and the scripts ask of the simulated
// engine: where the microengine is, the channel it serves, the interrupt state, the pin word, and the
// conditions of the conditional breakpoints.

#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/framework/run/Script_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/ComplexBkpnts.h"
#include "engine/framework/trace/ConditionData.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kIsrScriptKind = 5;

// Flipping bit 23 and subtracting 0x800000 carries the sign upwards: 0xFFFFFF becomes 0x7FFFFF and
// then -1, while 0x7FFFFF becomes 0xFFFFFF and then 8388607. Bits 24 to 31 of the input are
// dropped.
int32_t SignExtend24(uint32_t value) {
    value &= 0xFFFFFF;
    return static_cast<int32_t>(value ^ 0x800000u) - 0x800000;
}

// The index wraps at 32, which keeps the shift defined; a caller with a larger bit number must
// pick the right word itself.
uint32_t Bit(uint32_t word, int32_t n) {
    return (word >> (n & 31)) & 1u;
}

} // namespace

void ETpu_Sim_Target::vtt_ClassifyOpcode(uint32_t address, bool& isCall, bool& isBranch) {
    Mem_Access_Data request;
    request.Set(address, PROGRAM_SPACE, MEM_READ_32);
    GetMemMap().vmm_MemAccess(request);
    bool conditional = false;
    bool dispatch = false;
    bool hasBranch = false;
    // A faulted read gives no word to decode, so the address counts as neither kind of flow.
    if (request.Faulted()) {
        isCall = isBranch = false;
        return;
    }
    // A local opcode is used, so that asking about any address leaves the shared m_scratch as it
    // was.
    ETpuOpcode opcode;
    opcode.ClassifyFlow(request.data32, conditional, dispatch, hasBranch);
    // A two-way branch for branch coverage, and a dispatch whose destinations are walked.
    isCall = conditional;
    isBranch = dispatch;
}

int32_t ETpu_Sim_Target::vtt_GetFramePointer() {
    const uint32_t chan = m_regs.chan;
    if (vtt_IsIdle() || chan > 31) {
        return NO_ADDRESS;
    }
    return static_cast<int32_t>(GetChanParamBase(static_cast<int32_t>(chan)));
}

int32_t ETpu_Sim_Target::vtt_GetFunctionNumber() {
    int32_t function = 0;
    // A non-zero return from GetFunctionNumber means that no function was found. While idle it is
    // not called at all, as the channel register then names no served channel.
    if (vtt_IsIdle() || GetFunctionNumber(static_cast<int32_t>(m_regs.chan), function) != 0) {
        return NO_TARGET;
    }
    return function;
}

int32_t ETpu_Sim_Target::vtt_GetCurrentChannelText(char* buffer, size_t size) {
    char pin[128] = {};
    // On a null buffer, a zero size or a pin without a name the caller's buffer stays untouched.
    if (!buffer || size == 0 ||
        vtt_GetPinName(static_cast<int32_t>(m_regs.chan & 31), pin, sizeof pin) != 0) {
        return 1;
    }
    // Between threads the figures of the last thread are shown. A thread with 12 steps and 3 RAM
    // accesses gives the pin name followed by "12 (3)".
    const bool running = m_me.state == ME_RUNNING;
    std::snprintf(buffer, size, "%s %d (%d)", pin, running ? m_me.threadSteps : m_me.lastThreadSteps,
                  running ? m_me.threadRam : m_me.lastRam);
    return 0;
}

// Word 3 holds nodes 0 to 31, word 2 nodes 32 to 63 and so on downwards. After a fault the
// caller's array keeps its old contents.
int32_t ETpu_Sim_Target::vtt_ReadPinStates(uint32_t (&states)[4]) {
    Mem_Access_Data request;
    request.Set(0, NODES_SPACE, MEM_READ_128);
    GetMemMap().vmm_MemAccess(request);
    if (request.Faulted()) {
        return 1;
    }
    std::memcpy(states, request.data128, sizeof states);
    return 0;
}

int32_t ETpu_Sim_Target::vtt_WritePinStates(const uint32_t (&states)[4]) {
    Mem_Access_Data request;
    request.Set(0, NODES_SPACE, MEM_WRITE_128);
    std::memcpy(request.data128, states, sizeof states);
    GetMemMap().vmm_MemAccess(request);
    if (request.Faulted()) {
        return 1;
    }
    // The engine's own pin word follows only a write that succeeded, so it does not run ahead of
    // Nodes space after a fault.
    std::memcpy(m_pins, states, sizeof m_pins);
    return 0;
}

// ---- Interrupts ------------------------------------------------------------------------------------

int32_t ETpu_Sim_Target::vtt_GetInterruptFlags(int32_t source, bool& pending, bool& enabled) {
    // Sources 0 to 31 are the channel interrupts, 32 to 63 the data interrupts and 64 the global
    // exception. Source 37, for example, reads bit 5 of cdtrsr and cdtrer.
    if (source >= 0 && source <= 31) {
        pending = Bit(m_sim.cisr, source) != 0;
        enabled = Bit(m_sim.cier, source) != 0;
        return 0;
    }
    if (source >= 32 && source <= 63) {
        pending = Bit(m_sim.cdtrsr, source - 32) != 0;
        enabled = Bit(m_sim.cdtrer, source - 32) != 0;
        return 0;
    }
    if (source == 64) {
        pending = m_mge != 0;
        // The global exception has no enable bit here, so it is reported as enabled at all times.
        enabled = true;
        return 0;
    }
    return 1;
}

// Uses the source numbers of vtt_GetInterruptFlags and drops the pending bit alone; the enable
// bits stay. Source 45 clears bit 13 of cdtrsr.
int32_t ETpu_Sim_Target::vtt_ClearInterrupt(int32_t source) {
    if (source >= 0 && source <= 31) {
        m_sim.cisr &= ~(1u << source);
    } else if (source >= 32 && source <= 63) {
        m_sim.cdtrsr &= ~(1u << (source - 32));
    } else if (source == 64) {
        m_mge = 0;
    } else {
        return 1;
    }
    return 0;
}

int32_t ETpu_Sim_Target::vtt_CreateIsrScripts() {
    Top_Obj_Mgr& manager = GetManager();
    // Without the script library nothing can make an interrupt script, and the target has no script.
    if (!manager.GetScriptFactory().HasIsrCreator()) {
        return 0;
    }
    // n is the source number that vtt_GetInterruptFlags takes, so the order of the labels matters:
    // 5 gives Chan5, 37 gives Data5 and 64 gives Exception.
    for (int32_t n = 0; n < 65; ++n) {
        char label[16];
        if (n < 64) {
            std::snprintf(label, sizeof label, "%s%d", n < 32 ? "Chan" : "Data", n & 31);
        } else {
            std::snprintf(label, sizeof label, "Exception");
        }
        // The first failure ends the loop; scripts added before it are not taken back here.
        if (manager.AddIsrScript(label, GetTargetIndex(), n, kIsrScriptKind) != 0) {
            return 1;
        }
    }
    return 0;
}

// ---- Channels and names ----------------------------------------------------------------------------

int32_t ETpu_Sim_Target::vtt_GetChannelInfo(int32_t channel, int32_t& function, int32_t& frameBase) {
    // The range is tested before the configured bit because Bit() wraps, and channel 32 would
    // otherwise be judged by channel 0.
    if (channel < 0 || channel > 31 || Bit(m_sim.configured, channel) == 0) {
        return 1;
    }
    GetFunctionNumber(channel, function);
    frameBase = static_cast<int32_t>(GetChanParamBase(channel));
    return 0;
}

const char* ETpu_Sim_Target::vtt_GetEngineName() {
    const char* name = TheETpuTables().GetEngineName(GetSubType());
    // A null name becomes an empty text, so callers can print the result without a test.
    return name ? name : "";
}

// ---- Conditional breakpoints -----------------------------------------------------------------------

int32_t ETpu_Sim_Target::vtt_ReadComplexBkpntData(const ConditionData& c, int32_t& result) {
    // The return value tells only whether the condition could be evaluated; the hit itself is in
    // result. Clearing it first makes the failing paths report no hit.
    result = 0;
    const int32_t chan = static_cast<int32_t>(m_regs.chan & 31);
    // Tests whether the channel in the chan register is one of those the condition was set for.
    // The pin, flag and PRAM conditions do not use it.
    const bool channelTest = Bit(c.channelMask, chan) != 0;
    // The one channel of the conditions that name a single channel.
    const int32_t own = c.channelMask ? std::countr_zero(c.channelMask) : 0;
    auto readPram = [&](uint32_t& word) {
        Mem_Access_Data request;
        // Reads the whole aligned word around the address: 0x103 reads the word at 0x100.
        request.Set(c.address & ~3u, DATA_SPACE, MEM_READ_32);
        GetMemMap().vmm_MemAccess(request);
        if (request.Faulted()) {
            TheScreen().Warning(
                "A memory access fault occured during complex breakpoint reading of PRAM.\nThere "
                "is probably a problem with the selected address",
                "");
            return false;
        }
        word = request.data32;
        return true;
    };
    auto readPin = [&](int32_t node, uint32_t& level) {
        uint32_t pins[4] = {};
        if (vtt_ReadPinStates(pins) != 0) {
            return false;
        }
        // The words run from the highest nodes to the lowest: node 5 is bit 5 of pins[3], node 37
        // bit 5 of pins[2] and node 64 bit 0 of pins[1].
        level = Bit(pins[3 - node / 32], node % 32);
        return true;
    };
    switch (c.type) {
    case CBT_PC: {
        const int32_t pc = vtt_GetPC();
        // The test against -1 must come before the cast, which would turn a missing program
        // counter into address 0xFFFFFFFF.
        result = pc != -1 && static_cast<uint32_t>(pc) == c.address && channelTest ? 1 : 0;
        return 0;
    }
    case CBT_ACTIVE_CHAN:
        // A thread counts as active while it runs and also at the one point of its entry where the
        // countdown stands at 2.
        result =
            channelTest && (m_me.state == ME_RUNNING || (m_me.state == ME_ENTERING && m_me.countdown == 2))
                ? 1
                : 0;
        return 0;
    case CBT_HSR:
        result =
            channelTest && static_cast<int32_t>(m_sim.hsr[static_cast<size_t>(chan)] & 7u) == c.value ? 1 : 0;
        return 0;
    case CBT_ENTRY:
        // Entry offsets are halved to give the index, so offset 6 is index 3. The sign test is
        // needed because -1 / 2 is 0 in C++ and would pass for index 0.
        result = channelTest && m_me.entryOffset >= 0 && m_me.entryOffset / 2 == c.index && vtt_GetPC() != -1
                     ? 1
                     : 0;
        return 0;
    case CBT_CHAN_FLAG: {
        const uint32_t flags = c.index == 0 ? m_channels.flag0 : m_channels.flag1;
        // The flag is 0 or 1, so another c.value never hits.
        result = static_cast<int32_t>(Bit(flags, own)) == c.value ? 1 : 0;
        return 0;
    }
    case CBT_PRAM24: {
        // Codes outside the range are refused here because the default branch of the switch below
        // takes a code it does not name as less-than.
        if (c.compare < CMP_NOT_EQUAL || c.compare > CMP_LESS) {
            TheScreen().Warning("Invalid or unsupported test case", "");
            return 1;
        }
        uint32_t word = 0;
        if (!readPram(word)) {
            return 1;
        }
        // Both sides are compared as signed 24-bit numbers, so a word of 0x12FFFFFF counts as -1
        // and is less than 0. The top byte plays no part.
        const int32_t m = SignExtend24(word);
        const int32_t v = SignExtend24(static_cast<uint32_t>(c.value));
        bool hit = false;
        switch (c.compare) {
        case CMP_NOT_EQUAL:
            hit = v != m;
            break;
        case CMP_GREATER_EQUAL:
            hit = m >= v;
            break;
        case CMP_GREATER:
            hit = m > v;
            break;
        case CMP_EQUAL:
            hit = m == v;
            break;
        case CMP_LESS_EQUAL:
            hit = m <= v;
            break;
        default:
            hit = m < v;
            break;
        }
        result = hit ? 1 : 0;
        return 0;
    }
    case CBT_PRAM1: {
        uint32_t word = 0;
        if (!readPram(word)) {
            return 1;
        }
        // Unlike the 24-bit test, this can look at any of the 32 bits of the word, the top byte
        // included.
        result = static_cast<int32_t>(Bit(word, c.index)) == c.value ? 1 : 0;
        return 0;
    }
    case CBT_INPUT_PIN:
    case CBT_OUTPUT_PIN:
    case CBT_TCRCLK_PIN: {
        // Input pins are nodes 0 to 31, output pins 32 to 63, and TCRCLK is node 64. A channel
        // mask of 0x20 gives own = 5, hence node 5 or node 37.
        const int32_t node = c.type == CBT_INPUT_PIN ? own : c.type == CBT_OUTPUT_PIN ? 32 + own : 64;
        uint32_t level = 0;
        if (!readPin(node, level)) {
            return 1;
        }
        result = static_cast<int32_t>(level) == c.value ? 1 : 0;
        return 0;
    }
    default:
        return 1;
    }
}
