/*
 * Drives a CPU32 processor's background debug mode through a parallel port. Bdm_Top_Hardware holds
 * the port, link recovery, run control, the memory cache and block transfers; Bdm32_Hardware
 * supplies the register and memory commands beneath them and adds board configuration, timer
 * addresses and project settings. Operations usually call bdm_resync, clear m_errorFlag, shift
 * their frames and report failure from that flag. Calibrate finds m_delay, which paces the frames
 * and port writes, so it has to succeed before other traffic. The configuration and timer methods
 * return 1 unless IdentifyBoard has recognized the board and the processor is stopped.
 */
#include "engine/cpu32_tpu/Bdm_Hardware.h"

#include "common/Screen.h"
#include "engine/cpu32_tpu/Bdm32_Target.h"
#include "engine/cpu32_tpu/Bdm_Parallel_Port.h"
#include "engine/cpu32_tpu/Top_Cpu32.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Project_Section.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "platform/win/MessageBox.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kCacheEnd = bdm_frame::CACHE_BYTES - 1;
constexpr int32_t kSupervisorData = 5;
constexpr uint32_t kPollsToStop = 1000;
constexpr int32_t kSingleBitBudget = 1000;

// Frames from NOT_READY upward are status replies, not data, so one comparison separates both
// cases.
bool Bad(uint32_t frame) {
    return frame >= bdm_frame::NOT_READY;
}

} // namespace

// --- Bdm_Top_Hardware ---------------------------------------------------------------------------

Bdm_Top_Hardware::Bdm_Top_Hardware(uint32_t owner, int32_t port)
    : m_owner(owner), m_readyWaits(TheSettings().is(OS_IS_NT_FAMILY) ? 500u : 7000u) {
    // m_port is set after the acquire succeeds, which lets the destructor release exactly what was
    // obtained. A port of -1 means the object was asked to run without one.
    if (port != -1 && bdm_acquire_port(static_cast<int32_t>(owner), port) == 0) {
        m_port = port;
    }
}

Bdm_Top_Hardware::~Bdm_Top_Hardware() {
    if (m_port != -1) {
        bdm_release_port(static_cast<int32_t>(m_owner));
    }
}

void Bdm_Top_Hardware::ClearCounters() {
    for (uint32_t& counter : m_counters) {
        counter = 0;
    }
}

void Bdm_Top_Hardware::WaitMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The link is full duplex: the returned value is what the processor sent while data went out, so
// the reply to a command comes back with a later frame. A shift of a single bit counts as a frame
// too.
uint32_t Bdm_Top_Hardware::Shift(uint32_t data, int32_t bits) {
    Count(bdm_count::FRAMES);
    return bdm_shift(m_port, m_delay, data, bits);
}

uint8_t Bdm_Top_Hardware::Status() {
    return bdm_read_port(m_port, bdm_port::STATUS);
}

void Bdm_Top_Hardware::WriteData(uint8_t value) {
    bdm_write_port(m_delay, m_port, bdm_port::DATA, value);
}

// Returns 0 once status bit 0x80 is set and 1 on timeout. The limit is a number of polls, not a
// time, so its real length depends on how fast the port can be read.
int32_t Bdm_Top_Hardware::ReadyWait() {
    for (uint32_t n = 0; n < m_readyWaits; ++n) {
        if ((Status() & 0x80u) != 0) {
            return 0;
        }
    }
    return 1;
}

// Brings the serial link back into step, or returns 1 after five attempts. The first NOP flushes
// whatever reply was pending, and the reply seen with the second must be COMPLETE. A failed
// attempt calls Stop(), so using this while the board runs free can halt it. The flag goes on to
// Calibrate: 0 lets it call back here with 1, and 1 makes it skip that call, which bounds the
// recursion.
int32_t Bdm_Top_Hardware::bdm_resync(int32_t flag) {
    for (int32_t attempt = 1; attempt <= 5; ++attempt) {
        Shift(bdm_frame::NOP);
        if (Shift(bdm_frame::NOP) == bdm_frame::COMPLETE) {
            return 0;
        }
        // The user is asked again until the cable test passes. Cancel ends the process on the
        // spot, without running destructors.
        while (!bdm_cable_test(m_port)) {
            const int32_t answer = win::MessageBox(
                nullptr,
                "The BDM connection between the parallel port and the target\nappears to be "
                "broken.\n\nPlease check the connection.\n\nHit Ok to retry or Cancel to exit . . .",
                "?", win::MB_OKCANCEL | win::MB_TASKMODAL);
            if (answer == win::IDCANCEL) {
                std::_Exit(-1);
            }
        }
        Stop();
        if (attempt == 2) {
            WriteData(0x5E);
            WriteData(0x1E);
        }
        Shift(bdm_frame::NOP);
        // Single bits are clocked until the reply has passed through runs of ones, zeros, ones and
        // zeros, which finds a frame boundary in an unknown bit position. The budget is shared by
        // the four runs, so a line stuck at one spends all 1000 bits in the first run and the
        // search still ends.
        int32_t budget = kSingleBitBudget;
        for (uint32_t level : {1u, 0u, 1u, 0u}) {
            while (budget > 0) {
                --budget;
                if (Shift(0, 1) != level) {
                    break;
                }
            }
        }
        Shift(0, 15);
        // The first two attempts assume the delay is right and only the bit position is lost; from
        // the third on the delay itself is measured again.
        if (attempt >= 3) {
            Calibrate(flag);
        }
    }
    TheScreen().Warning("The BDM Port is broken and attempts to fix it failed", "");
    return 1;
}

// Status bit 0x40 set means stopped, the same test IsRunning makes. Each of the two patterns gets
// up to 1000 polls, and the second is tried when the first had no effect. No result is returned,
// so a caller that must know has to ask IsRunning afterwards.
void Bdm_Top_Hardware::Stop() {
    if ((Status() & 0x40u) == 0) {
        bool stopped = false;
        for (uint8_t pattern : {uint8_t{0x0A}, uint8_t{0x4A}}) {
            WriteData(pattern);
            for (uint32_t n = 0; n < kPollsToStop && !stopped; ++n) {
                stopped = (Status() & 0x40u) != 0;
            }
            if (stopped) {
                break;
            }
        }
    }
    WriteData(0x1E);
    Status();
}

// The link must be in step first, since a GO shifted at the wrong bit position would be taken as
// another command. The return value is the frame received while GO went out, not a confirmation.
uint32_t Bdm_Top_Hardware::Go() {
    bdm_resync(0);
    return Shift(bdm_frame::GO);
}

bool Bdm_Top_Hardware::IsRunning() {
    return (Status() & 0x40u) == 0;
}

int32_t Bdm_Top_Hardware::Step() {
    bdm_resync(0);
    Count(bdm_count::STEPS);
    // GO is sent without its lowest bit, as 16 bits, and the three direct port writes take the
    // place of the last one. Their order is part of the stepping sequence and nothing may be sent
    // between them.
    Shift(bdm_frame::GO >> 1, 16);
    bdm_write_port(m_delay, m_port, bdm_port::DATA, 0x1C);
    bdm_write_port(m_delay, m_port, bdm_port::DATA, 0x1A);
    bdm_write_port(m_delay, m_port, bdm_port::DATA, 0x0A);
    return 2;
}

int32_t Bdm_Top_Hardware::ResetPulse() {
    WriteData(0x00);
    WriteData(0x0A);
    WaitMs(30);
    return 0;
}

int32_t Bdm_Top_Hardware::Reset() {
    return ResetPulse();
}

// Calls nest: the first one allocates a zeroed buffer and the matching last CacheLeave frees it.
// Only BlockWrite fills the buffer, so a byte not written since then reads back as zero. MemAccess
// goes straight to the board.
void Bdm_Top_Hardware::CacheEnter() {
    if (m_cacheUses++ == 0) {
        m_cache = std::make_unique<uint8_t[]>(bdm_frame::CACHE_BYTES);
        std::memset(m_cache.get(), 0, bdm_frame::CACHE_BYTES);
    }
}

void Bdm_Top_Hardware::CacheLeave() {
    if (m_cacheUses > 0 && --m_cacheUses == 0) {
        m_cache.reset();
    }
}

int32_t Bdm_Top_Hardware::BlockRead(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                                    uint8_t* faults) {
    bdm_resync(0);
    Count(bdm_count::IMAGE_READS);
    Count(bdm_count::IMAGE_BYTES_READ, length);
    // The sum is formed in 64 bits so that an address near the top of memory cannot wrap into the
    // cached range. The comparison is strict, so a block that ends exactly at CACHE_BYTES is read
    // from the board.
    if (m_cache && length != 0 && static_cast<uint64_t>(address) + length < bdm_frame::CACHE_BYTES) {
        std::memcpy(bytes, m_cache.get() + address, length);
        std::memset(faults, 0, length);
        return 0;
    }
    std::memset(faults, 0, length);
    const uint32_t end = address + length;
    // The fast path needs the board's support, the user's setting, more than 4 bytes and both ends
    // within range. It reports failure for the block as a whole; the faults array stays zero.
    if (m_bypass && TheSettings().is(BDM_BYPASS_READ_ENABLED) && length > 4 &&
        BypassRangeCheck(address, end - 1)) {
        Count(bdm_count::BYPASS_READS);
        Count(bdm_count::BYPASS_BYTES_READ, length);
        m_errorFlag = 0;
        // The fast path moves even-aligned pairs, so odd ends go by single bytes. For address
        // 0x101 and length 6, end is 0x107: byte 0x101 is read alone, pairs is 4 and covers 0x102
        // to 0x105, and byte 0x106 follows alone.
        uint32_t at = address;
        uint8_t* out = bytes;
        if ((at & 1u) != 0) {
            *out++ = static_cast<uint8_t>(ReadByte(at++, space));
        }
        const uint32_t pairs = (end - at) & ~1u;
        const int32_t result = BypassRead(at, pairs, out);
        at += pairs;
        out += pairs;
        if (at < end) {
            *out = static_cast<uint8_t>(ReadByte(at, space));
        }
        return m_errorFlag ? 1 : result;
    }
    int32_t result = 0;
    uint32_t at = address;
    while (at < end) {
        m_errorFlag = 0;
        const size_t index = at - address;
        // Words are used where an even address has two bytes left. Address 0x101 with length 4
        // becomes byte 0x101, word 0x102 and byte 0x104.
        if ((at & 1u) != 0 || at + 1 == end) {
            bytes[index] = static_cast<uint8_t>(ReadByte(at, space));
            faults[index] = m_errorFlag ? 0xFF : 0;
            ++at;
        } else {
            const uint32_t word = ReadWord(at, space);
            bytes[index] = static_cast<uint8_t>(word >> 8);
            bytes[index + 1] = static_cast<uint8_t>(word);
            faults[index] = faults[index + 1] = m_errorFlag ? 0xFF : 0;
            at += 2;
        }
        // The flag is cleared on each pass so that a fault marks just the bytes of its own access,
        // while result remembers that one happened. A failure does not end the loop; the remaining
        // bytes are still tried.
        result |= m_errorFlag;
    }
    return result ? 1 : 0;
}

int32_t Bdm_Top_Hardware::BlockWrite(const uint8_t* bytes, uint32_t length, int32_t space, uint32_t start,
                                     uint8_t* faults) {
    bdm_resync(0);
    Count(bdm_count::IMAGE_WRITES);
    Count(bdm_count::IMAGE_BYTES_WRITTEN, length);
    const uint32_t end = start + length;
    // The cache is updated before the board and whatever the board answers. Bytes past kCacheEnd
    // go to the board alone.
    if (m_cache) {
        for (uint32_t at = start; at < end && at <= kCacheEnd; ++at) {
            m_cache[at] = bytes[at - start];
        }
    }
    std::memset(faults, 0, length);
    if (m_bypass && TheSettings().is(BDM_BYPASS_WRITE_ENABLED) && length > 4 &&
        BypassRangeCheck(start, end - 1)) {
        Count(bdm_count::BYPASS_WRITES);
        Count(bdm_count::BYPASS_BYTES_WRITTEN, length);
        m_errorFlag = 0;
        uint32_t at = start;
        const uint8_t* in = bytes;
        if ((at & 1u) != 0) {
            WriteByte(at++, *in++, space);
        }
        const uint32_t pairs = (end - at) & ~1u;
        const int32_t result = BypassWrite(at, pairs, in);
        at += pairs;
        in += pairs;
        if (at < end) {
            WriteByte(at, *in, space);
        }
        return m_errorFlag ? 1 : result;
    }
    int32_t result = 0;
    uint32_t at = start;
    while (at < end) {
        m_errorFlag = 0;
        const size_t index = at - start;
        if ((at & 1u) != 0 || at + 1 == end) {
            WriteByte(at, bytes[index], space);
            faults[index] = m_errorFlag ? 0xFF : 0;
            ++at;
        } else {
            WriteWord(at, static_cast<uint32_t>(bytes[index] << 8 | bytes[index + 1]), space);
            faults[index] = faults[index + 1] = m_errorFlag ? 0xFF : 0;
            at += 2;
        }
        result |= m_errorFlag;
    }
    return result ? 1 : 0;
}

// --- Bdm32_Hardware -----------------------------------------------------------------------------

Bdm32_Hardware::Bdm32_Hardware(Bdm32_Target* target, uint32_t owner, int32_t port, bool& success)
    : Bdm_Top_Hardware(owner, port), m_target(target) {
    success = false;
    if (HasPort()) {
        success = Calibrate(0) == 0;
    }
}

// Fetches a 32-bit register as two 16-bit frames, high half first, resynchronizing between
// attempts. The frames are sent as NOPs because their purpose is to clock the reply out.
uint32_t Bdm32_Hardware::GetOneReg(uint32_t command) {
    uint32_t high = 0;
    uint32_t low = 0;
    int32_t succeeded = 0;
    for (int32_t attempt = 1; attempt <= 5; ++attempt) {
        Shift(command);
        bool ok = ReadyWait() == 0;
        if (ok) {
            high = Shift(bdm_frame::NOP);
            low = Shift(bdm_frame::NOP);
            ok = !Bad(high) && !Bad(low);
        }
        if (ok) {
            succeeded = attempt;
            break;
        }
        bdm_resync(0);
    }
    // Success on the fifth and last attempt is still reported through Fail(), as a sign of a link
    // close to breaking, although the value returned is the one that was read.
    if (succeeded == 0 || succeeded == 5) {
        TheScreen().Warning("Unknown BDM Port Error, GetOneReg()", "");
        Fail();
    }
    return ((high & 0xFFFFu) << 16) | (low & 0xFFFFu);
}

// NOT_READY is the expected reply here: it shows that the processor accepted the command and is
// waiting for the operand words. Any other reply means the command was not understood, and the
// whole sequence is repeated.
void Bdm32_Hardware::PutOneReg(uint32_t command, uint32_t value) {
    int32_t succeeded = 0;
    for (int32_t attempt = 1; attempt <= 5; ++attempt) {
        Shift(command);
        const uint32_t first = Shift(value >> 16);
        const uint32_t second = Shift(value & 0xFFFFu);
        if (first == bdm_frame::NOT_READY && second == bdm_frame::NOT_READY) {
            succeeded = attempt;
            break;
        }
        bdm_resync(0);
    }
    if (succeeded == 0 || succeeded == 5) {
        TheScreen().Warning("Unknown BDM Port Error, PutOneReg()", "");
        Fail();
    }
}

// Returns m_errorFlag, which gathers failures over all the reads; the set is filled in even when
// some registers failed, so callers must check the result before using it.
int32_t Bdm32_Hardware::ReadRegisterSet(Bdm_Registers& out) {
    using namespace bdm_frame;
    bdm_resync(0);
    Count(bdm_count::REG_SET_READS);
    m_errorFlag = 0;
    out.pc = GetOneReg(READ_SYSTEM + PC);
    out.pc = GetOneReg(READ_SYSTEM + PC);
    out.vbr = GetOneReg(READ_SYSTEM + VBR);
    out.ssp = GetOneReg(READ_SYSTEM + SSP);
    out.usp = GetOneReg(READ_SYSTEM + USP);
    out.sfc = GetOneReg(READ_SYSTEM + SFC);
    out.dfc = GetOneReg(READ_SYSTEM + DFC);
    for (uint32_t n = 0; n < 8; ++n) {
        out.d[n] = GetOneReg(READ_D + n);
    }
    // A7 is left out because on the CPU32 it is whichever of SSP and USP is active, and both are
    // transferred by name above.
    for (uint32_t n = 0; n < 7; ++n) {
        out.a[n] = GetOneReg(READ_A + n);
    }
    // GetOneReg returns 32 bits, while the status register has 16.
    out.sr = GetOneReg(READ_SYSTEM + SR) & 0xFFFFu;
    return m_errorFlag;
}

int32_t Bdm32_Hardware::WriteRegisterSet(const Bdm_Registers& in) {
    using namespace bdm_frame;
    bdm_resync(0);
    Count(bdm_count::REG_SET_WRITES);
    m_sfc = 5;
    m_dfc = 5;
    m_errorFlag = 0;
    PutOneReg(WRITE_SYSTEM + PC, in.pc);
    PutOneReg(WRITE_SYSTEM + VBR, in.vbr);
    PutOneReg(WRITE_SYSTEM + SSP, in.ssp);
    PutOneReg(WRITE_SYSTEM + USP, in.usp);
    PutOneReg(WRITE_SYSTEM + SFC, in.sfc);
    PutOneReg(WRITE_SYSTEM + DFC, in.dfc);
    for (uint32_t n = 0; n < 7; ++n) {
        PutOneReg(WRITE_A + n, in.a[n]);
    }
    for (uint32_t n = 0; n < 8; ++n) {
        PutOneReg(WRITE_D + n, in.d[n]);
    }
    PutOneReg(WRITE_SYSTEM + SR, in.sr);
    return m_errorFlag;
}

// The 64-bit result keeps -1 apart from a program counter of 0xFFFFFFFF.
int64_t Bdm32_Hardware::ReadPc() {
    bdm_resync(0);
    m_errorFlag = 0;
    Count(bdm_count::PC_READS);
    const uint32_t pc = GetOneReg(bdm_frame::READ_SYSTEM + bdm_frame::PC);
    return m_errorFlag ? -1 : static_cast<int64_t>(pc);
}

// Background memory reads take their address space from SFC and writes from DFC, so both are set
// to 5, supervisor data. Registers cannot be written while the processor runs, hence the refusal.
void Bdm32_Hardware::WriteSfcAndDfc() {
    if (IsRunning()) {
        TheScreen().InternalError("WriteSfcAndDfc() called while free running", "");
        return;
    }
    PutOneReg(bdm_frame::WRITE_SYSTEM + bdm_frame::SFC, 5);
    PutOneReg(bdm_frame::WRITE_SYSTEM + bdm_frame::DFC, 5);
    m_sfc = 5;
    m_dfc = 5;
}

// Sends the command and the address in two halves, then collects one result frame; a byte arrives
// in its low eight bits. A wrong reply to the address halves is retried up to three times, but a
// ready timeout gives up at once with FAILED_READ.
uint32_t Bdm32_Hardware::ReadMemory(uint32_t command, uint32_t address) {
    uint32_t result = bdm_frame::FAILED_READ;
    int32_t succeeded = 0;
    for (int32_t attempt = 1; attempt <= 3; ++attempt) {
        Shift(command);
        const uint32_t first = Shift(address >> 16);
        const uint32_t second = Shift(address & 0xFFFFu);
        if (first != bdm_frame::NOT_READY || second != bdm_frame::NOT_READY) {
            bdm_resync(0);
            continue;
        }
        if (ReadyWait() != 0) {
            bdm_resync(0);
            Fail();
            return bdm_frame::FAILED_READ;
        }
        result = Shift(bdm_frame::NOP);
        succeeded = attempt;
        break;
    }
    if (Bad(result) || succeeded == 3) {
        Fail();
    }
    return result;
}

// An address such as 0xFFFA04 goes out as 0x00FF and 0xFA04, followed by one 16-bit value.
// Retrying is allowed only while the replies show that the command was not taken; after that, a
// repeat could perform the write twice.
void Bdm32_Hardware::WriteMemory(uint32_t command, uint32_t address, uint32_t value) {
    int32_t succeeded = 0;
    for (int32_t attempt = 1; attempt <= 5; ++attempt) {
        Shift(command);
        const uint32_t first = Shift(address >> 16);
        const uint32_t second = Shift(address & 0xFFFFu);
        const uint32_t third = Shift(value & 0xFFFFu);
        if (first != bdm_frame::NOT_READY || second != bdm_frame::NOT_READY ||
            third != bdm_frame::NOT_READY) {
            bdm_resync(0);
            continue;
        }
        if (ReadyWait() != 0 || Shift(bdm_frame::NOP) != bdm_frame::COMPLETE) {
            // The write went out but was not confirmed: counted once, not retried.
            bdm_resync(0);
            Fail();
            return;
        }
        succeeded = attempt;
        break;
    }
    if (succeeded == 0 || succeeded == 5) {
        TheScreen().Warning("Unknown BDM Port Error, PutMemWord()", "");
        Fail();
    }
}

// The space argument is ignored here and in the three methods below: the access uses the space
// held in SFC or DFC, which WriteSfcAndDfc sets.
uint32_t Bdm32_Hardware::ReadByte(uint32_t address, int32_t /*space*/) {
    return ReadMemory(bdm_frame::READ_BYTE, address);
}
uint32_t Bdm32_Hardware::ReadWord(uint32_t address, int32_t /*space*/) {
    return ReadMemory(bdm_frame::READ_WORD, address);
}
void Bdm32_Hardware::WriteByte(uint32_t address, uint32_t value, int32_t /*space*/) {
    WriteMemory(bdm_frame::WRITE_BYTE, address, value & 0xFFu);
}
void Bdm32_Hardware::WriteWord(uint32_t address, uint32_t value, int32_t /*space*/) {
    WriteMemory(bdm_frame::WRITE_WORD, address, value & 0xFFFFu);
}

void Bdm32_Hardware::Control(uint8_t value) {
    bdm_write_port(m_delay, m_port, bdm_port::CONTROL, value);
}

// Both ends are tested because a range that wraps past the top of the address space has a small
// last address but a large first one.
int32_t Bdm32_Hardware::BypassRangeCheck(uint32_t first, uint32_t last) {
    return first <= 0xFFFFF && last <= 0xFFFFF ? 1 : 0;
}

// Reads the first word by debug command, which also presents the address, then takes the rest from
// the status port without sending another address. It returns 0 in all cases; a failed command
// shows in m_errorFlag, which BlockRead tests afterwards.
int32_t Bdm32_Hardware::BypassRead(uint32_t address, uint32_t length, uint8_t* bytes) {
    bdm_resync(0);
    if (length < 2) {
        return 0;
    }
    uint32_t word = 0;
    if (m_busSize == 0) {
        word = ReadWord(address, kSupervisorData);
        Control(2);
        ReadByte(address, kSupervisorData);
    } else {
        Control(2);
        word = ReadWord(address, kSupervisorData);
    }
    bytes[0] = static_cast<uint8_t>(word >> 8);
    bytes[1] = static_cast<uint8_t>(word);
    for (uint8_t value : {uint8_t{3}, uint8_t{2}, uint8_t{3}, uint8_t{2}}) {
        Control(value);
    }
    for (uint32_t k = 2; k + 1 < length; k += 2) {
        for (uint32_t half = 0; half < 2; ++half) {
            const uint8_t low = half == 0 ? 0x08 : 0x04;
            WriteData(0x0C);
            WriteData(low);
            const uint8_t s1 = Status();
            WriteData(static_cast<uint8_t>(low | 1u));
            const uint8_t s2 = Status();
            // Each byte comes as two nibbles in the upper half of the status port, low nibble
            // first. With 0x50 in s1 and 0xA0 in s2 the byte is 0xA5.
            bytes[k + half] = static_cast<uint8_t>((s2 & 0xF0u) | (s1 >> 4));
            WriteData(0x0C);
            Control(3);
            Control(2);
        }
    }
    Control(0);
    Control(1);
    Control(0);
    return 0;
}

// Needs at least one byte, since bytes[0] is written by debug command before the loop. The loop
// starts again at index 0, so that byte is sent twice. BlockWrite passes an even length of 4 or
// more.
int32_t Bdm32_Hardware::BypassWrite(uint32_t address, uint32_t length, const uint8_t* bytes) {
    bdm_resync(0);
    m_errorFlag = 0;
    Control(2);
    WriteByte(address, bytes[0], kSupervisorData);
    WriteData(static_cast<uint8_t>(Status() | 0x0C));
    Control(2);
    for (uint32_t k = 0; k + 1 < length; k += 2) {
        for (uint32_t half = 0; half < 2; ++half) {
            const uint8_t value = bytes[k + half];
            const uint8_t high = static_cast<uint8_t>(value & 0xF0u);
            // The cast drops the upper nibble. For 0xA5, high is 0xA0 and low is 0x50, so the
            // first half of a pair writes 0xAC, 0xAE, 0xAC, 0x5D, 0x59, 0x5D; the second half has
            // 0x55 in place of 0x59.
            const uint8_t low = static_cast<uint8_t>(value << 4);
            WriteData(high | 0x0C);
            WriteData(high | 0x0E);
            WriteData(high | 0x0C);
            WriteData(low | 0x0D);
            WriteData(static_cast<uint8_t>(low | (half == 0 ? 0x09 : 0x05)));
            WriteData(low | 0x0D);
            Control(3);
            Control(2);
        }
    }
    Control(0);
    Control(0);
    return 0;
}

void Bdm32_Hardware::MemAccess(Mem_Access_Data& request) {
    bdm_resync(0);
    m_errorFlag = 0;
    const uint32_t address = request.address;
    // Packs bytes into 32-bit words with the lowest address in the top byte, the processor's
    // big-endian order. The mask removes status bits that a failed read would leave above the
    // data.
    auto readBytes = [&](uint32_t count, uint32_t* words) {
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t byte = ReadByte(address + k, kSupervisorData) & 0xFFu;
            words[k / 4] = (words[k / 4] << 8) | byte;
        }
    };
    // The reverse of readBytes: for a word of 0x11223344, k = 0 shifts by 24 and writes 0x11 at
    // the address, and k = 3 writes 0x44 three bytes on.
    auto writeBytes = [&](uint32_t count, const uint32_t* words) {
        for (uint32_t k = 0; k < count; ++k) {
            WriteByte(address + k, (words[k / 4] >> (8 * (3 - k % 4))) & 0xFFu, kSupervisorData);
        }
    };
    switch (request.kind) {
    case MEM_READ_8:
        Count(bdm_count::READS_8);
        request.data8 = static_cast<uint8_t>(ReadByte(address, kSupervisorData));
        break;
    case MEM_READ_16:
        Count(bdm_count::READS_16);
        request.data16 = static_cast<uint16_t>(ReadWord(address, kSupervisorData));
        break;
    case MEM_READ_32: {
        Count(bdm_count::READS_32);
        uint32_t value = 0;
        for (uint32_t k = 4; k-- > 0;) {
            value |= (ReadByte(address + k, kSupervisorData) & 0xFFu) << (8 * (3 - k));
        }
        request.data32 = value;
        break;
    }
    case MEM_READ_64:
        request.data64[0] = request.data64[1] = 0;
        readBytes(8, request.data64);
        break;
    case MEM_READ_128:
        std::memset(request.data128, 0, sizeof request.data128);
        readBytes(16, request.data128);
        break;
    case MEM_WRITE_8:
        Count(bdm_count::WRITES_8);
        WriteByte(address, request.data8, kSupervisorData);
        break;
    case MEM_WRITE_16:
        Count(bdm_count::WRITES_16);
        WriteWord(address, request.data16, kSupervisorData);
        break;
    case MEM_WRITE_32:
        Count(bdm_count::WRITES_32);
        writeBytes(4, &request.data32);
        break;
    case MEM_WRITE_64:
        writeBytes(8, request.data64);
        break;
    case MEM_WRITE_128:
        writeBytes(16, request.data128);
        break;
    default:
        // The board has no 24-bit or other accesses: refused, not fatal.
        TheScreen().InternalError("Bdm_32::mem_access - Data type error\n", "");
        request.busFault = 1;
        return;
    }
    // The flag was cleared on entry, so one failed byte of a wide access marks the whole request
    // as faulted.
    request.busFault = m_errorFlag;
}

// Finds the shortest working delay by halving the interval between b, which fails, and a, which
// works; from 0x8000 this takes 15 passes. It returns 1 only when the link cannot be brought into
// step.
int32_t Bdm32_Hardware::Calibrate(int32_t flag) {
    WaitMs(30);
    int32_t a = 0x8000;
    int32_t b = 0;
    while (b + 1 < a) {
        // A failed trial can leave the link out of step, so it is recovered at twice the best
        // known delay before the next, faster trial.
        m_delay = 2 * a;
        if (flag == 0 && bdm_resync(1) == 1) {
            return 1;
        }
        m_delay = (a + b) / 2;
        Shift(bdm_frame::NOP);
        // In two 17-bit replies of a zero and sixteen ones each, the last 32 bits received are
        // 0xFFFEFFFF. One wrong bit makes the delay count as too short.
        if (Shift(0, 34) == 0xFFFEFFFFu) {
            a = m_delay;
        } else {
            b = m_delay;
        }
    }
    // Adds half again plus 15 as a margin: a limit of 100 gives 165. If no trial succeeded, a is
    // still 0x8000 and the delay becomes 49167.
    m_delay = (3 * a + 30) / 2;
    if (a == 0x8000) {
        TheScreen().Warning("Unable to calibrate the BDM port.\nThe default values will be used instead", "");
    }
    return 0;
}

namespace {
constexpr uint32_t kPldControl = 0x201000;
constexpr uint32_t kPldWaitStates = 0x201002;
constexpr uint32_t kBootOption = 0xFFFA4A;
constexpr uint32_t kSynthesizer = 0xFFFA04;
// The pattern the board's logic echoes, least significant bit first.
constexpr uint8_t kIdentification = 0xA5;
} // namespace

// Recognizes the board by writing eight bits to its control register and checking that each
// returns in bit 12. One mismatch or failed access is enough to clear m_ownBoard, after which the
// configuration and timer methods do nothing.
void Bdm32_Hardware::IdentifyBoard() {
    const uint32_t errors = m_errors;
    const uint8_t flag = m_errorFlag;
    m_errorFlag = 0;
    bool own = true;
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t bit = (kIdentification >> k) & 1u;
        WriteWord(kPldControl, bit | 2u, kSupervisorData);
        const uint32_t back = ReadWord(kPldControl, kSupervisorData);
        own = own && !Bad(back) && ((back >> 12) & 1u) == bit;
    }
    own = own && m_errorFlag == 0;
    m_ownBoard = own ? 1 : 0;
    // Failures are a normal outcome on a foreign board, so the probe does not add to the error
    // count.
    m_errors = errors;
    if (flag == 0) {
        m_errorFlag = 0;
    }
}

Bdm_Board_Config Bdm32_Hardware::StoredConfiguration() const {
    Bdm_Board_Config config;
    config.pldBit = m_pldBit;
    config.busSize = m_busSize;
    config.waitStates = m_waitStates;
    config.clockHz = m_clockHz;
    return config;
}

// Not a pure read: it switches the control register to 2 for a moment to see the identification
// bits, updates the revision, bypass and jumper fields, and then writes the working value back.
// Bus size and wait states come from the stored fields, not from the board.
int32_t Bdm32_Hardware::ReadBoardConfiguration(Bdm_Board_Config& out) {
    if (!m_ownBoard || IsRunning()) {
        return 1;
    }
    m_errorFlag = 0;
    Count(bdm_count::CONFIG_READS);
    // This must precede the write of 2, which clears the bit that reads back here.
    out.pldBit = static_cast<uint8_t>((ReadWord(kPldControl, kSupervisorData) >> 12) & 1u);
    WriteWord(kPldControl, 2, kSupervisorData);
    const uint32_t bits = ReadWord(kPldControl, kSupervisorData);
    // Two six-bit fields: low bits of 0x0C5 give minor 5 and major 3, reported as revision 3.05.
    m_revisionMinor = static_cast<uint8_t>(bits & 0x3Fu);
    m_revisionMajor = static_cast<int32_t>((bits >> 6) & 0x3Fu);
    m_revisionBuild = 'A';
    // These three bits are active low: a zero means that the feature or jumper is present.
    m_bypass = (bits & 0x8000u) == 0 ? 1 : 0;
    m_jumper0 = (bits & 0x2000u) == 0 ? 1 : 0;
    m_jumper1 = (bits & 0x4000u) == 0 ? 1 : 0;
    const uint32_t crystal = m_target ? m_target->GetReferenceClock() : 32768u;
    out.clockHz = static_cast<uint32_t>(
        Cpu32SystemClockHz(static_cast<uint16_t>(ReadWord(kSynthesizer, kSupervisorData)), crystal));
    out.waitStates = m_waitStates & 0xFu;
    out.busSize = m_busSize;
    out.revision = m_revisionMajor + m_revisionMinor / 100.0;
    WriteWord(kPldControl, (m_busSize ? 2u : 4u) | out.pldBit | (m_waitStates ? 0x20u : 0u), kSupervisorData);
    return m_errorFlag;
}

// Stores the settings before touching the board, so that Reset can apply them again. Wait states
// are capped at 12, and a clock out of range is replaced by the default rather than by the nearest
// limit.
int32_t Bdm32_Hardware::WriteBoardConfiguration(const Bdm_Board_Config& in) {
    if (!m_ownBoard || IsRunning()) {
        return 1;
    }
    WriteSfcAndDfc();
    m_errorFlag = 0;
    Count(bdm_count::CONFIG_WRITES);
    m_pldBit = in.pldBit ? 1 : 0;
    m_busSize = in.busSize ? 1 : 0;
    m_waitStates = in.waitStates > 12 ? 12 : in.waitStates;
    m_clockHz = in.clockHz;
    WriteWord(kPldControl, 2, kSupervisorData);
    const uint32_t option = ReadWord(kBootOption, kSupervisorData);
    // Replaces bits 6 to 9 with binary 1101 and keeps the others, so 0xFFFF becomes 0xFF7F.
    WriteWord(kBootOption, (option & 0xFC3Fu) | 0x340u, kSupervisorData);
    if (m_clockHz < 40000 || m_clockHz > 67000000) {
        TheScreen().Warning(
            "An attempt was made to set the clock frequency beyond the maximum allowed.  The clock "
            "is being set instead to a default value.",
            "");
        m_clockHz = 16777216;
    }
    if (m_target) {
        // The period is in femtoseconds: 16777216 Hz gives about 59604645, or 59.6 ns.
        m_target->vtt_SetClockPeriod(1e15 / m_clockHz);
    }
    WriteWord(kPldWaitStates, m_waitStates, kSupervisorData);
    // For bus size 1, PLD bit 1 and any wait states the control word is 0x23.
    WriteWord(kPldControl, (m_busSize ? 2u : 4u) | m_pldBit | (m_waitStates ? 0x20u : 0u), kSupervisorData);
    return m_errorFlag;
}

int32_t Bdm32_Hardware::SetTimer(const Run_Timer& timer) {
    if (!m_ownBoard || IsRunning()) {
        return 1;
    }
    bdm_resync(0);
    WriteSfcAndDfc();
    Count(bdm_count::TIMER_WRITES);
    // Kept before the board is written, so Reset can restore the addresses even if a later step
    // here fails.
    m_timerAddress[0] = timer.startAddress;
    m_timerAddress[1] = timer.stopAddress;
    Bdm_Board_Config config;
    if (ReadBoardConfiguration(config) != 0) {
        return 1;
    }
    m_errorFlag = 0;
    WriteWord(kPldControl, 2, kSupervisorData);
    constexpr uint32_t kOption = 0x7B70;
    // Each address is split: this register gets the 2 KB block number shifted up by three, and the
    // board's own register gets the low 16 bits. A start of 0x12345 gives block 0x24, so 0x120
    // here and 0x2345 at 0x200000.
    WriteWord(0xFFFA50, (timer.startAddress >> 11) * 8, kSupervisorData);
    WriteWord(0xFFFA52, kOption, kSupervisorData);
    WriteWord(0xFFFA54, (timer.stopAddress >> 11) * 8, kSupervisorData);
    WriteWord(0xFFFA56, kOption, kSupervisorData);
    WriteWord(0x200000, timer.startAddress & 0xFFFFu, kSupervisorData);
    WriteWord(0x200002, timer.stopAddress & 0xFFFFu, kSupervisorData);
    WriteWord(kPldControl, (m_busSize ? 2u : 4u) | m_pldBit | (m_waitStates ? 0x20u : 0u), kSupervisorData);
    return m_errorFlag;
}

// Writes no section at all when the board is not recognized, is running or fails to answer. The
// indexes 0 to 3 must match the cases in LoadSettings.
void Bdm32_Hardware::SaveSettings(Project_Section_Writer& writer) {
    Bdm_Board_Config config;
    if (!m_ownBoard || ReadBoardConfiguration(config) != 0) {
        return;
    }
    writer.StartSection(project_file::BDM_INTERFACE, 0);
    writer.WriteU32(0, 0, config.pldBit);
    writer.WriteU32(1, 0, config.busSize);
    writer.WriteU32(2, 0, config.waitStates);
    writer.WriteU32(3, 0, config.clockHz);
    writer.EndSection(project_file::BDM_INTERFACE, 0);
}

// Starts from the stored values, so entries absent from the file keep their current setting. The
// result is applied once, at the end of the section; if the commands run out earlier, nothing is
// written and 0 is returned.
int32_t Bdm32_Hardware::LoadSettings(Project_Section_Reader& reader) {
    Bdm_Board_Config config = StoredConfiguration();
    while (reader.NextCommand() == 0) {
        const int32_t command = reader.GetCommandId();
        if (command == CMD_SET_U32 && reader.GetIntArg(1) == 0) {
            const uint32_t value = reader.GetUnsignedArg(2);
            switch (reader.GetIntArg(0)) {
            case 0:
                config.pldBit = value ? 1 : 0;
                break;
            case 1:
                config.busSize = value ? 1 : 0;
                break;
            case 2:
                config.waitStates = value > 12 ? 12 : value;
                break;
            case 3:
                // Clamping to the limits here keeps a loaded value from triggering the warning and
                // default in WriteBoardConfiguration.
                config.clockHz = value < 40000 ? 40000 : value > 67000000 ? 67000000 : value;
                break;
            default:
                break;
            }
        } else if (command == CMD_END_OBJECT_SETTINGS && reader.GetIntArg(0) == project_file::BDM_INTERFACE) {
            return WriteBoardConfiguration(config);
        }
    }
    return 0;
}

// A reset wipes the board's registers, so the stored configuration and timer addresses are written
// again. IdentifyBoard has to come first because both writes depend on m_ownBoard. Their results
// are ignored, and the return value is that of Calibrate.
int32_t Bdm32_Hardware::Reset() {
    ResetPulse();
    IdentifyBoard();
    WriteBoardConfiguration(StoredConfiguration());
    Run_Timer stored;
    stored.startAddress = m_timerAddress[0];
    stored.stopAddress = m_timerAddress[1];
    SetTimer(stored);
    // On an unrecognized board the two calls above return before setting the function codes, so
    // they are set here for memory access to work.
    WriteSfcAndDfc();
    return Calibrate(0);
}
