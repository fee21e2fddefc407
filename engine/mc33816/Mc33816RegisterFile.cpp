// The register file and the register map: every SPI word address bound to its field, with its read and
// write behaviour.

#include "engine/mc33816/Mc33816RegisterFile.h"

#include "common/Screen.h"
#include "engine/mc33816/Mc33816SimTarget.h"

#include <cstddef>

namespace {

using Read_Op = InternalRdWrEntry::Read_Op;
using Write_Op = InternalRdWrEntry::Write_Op;

// Only valid for a bind function that returns the address of a 16-bit field; a channel or file
// anchor needs its own handlers.
uint16_t& Word(void* field) {
    return *static_cast<uint16_t*>(field);
}
bool Locked(Mc33816SimTarget& t) {
    return t.Regs().registerLock != 0;
}
uint16_t Bit(uint32_t value, int32_t n) {
    return static_cast<uint16_t>((value >> n) & 1u);
}

// The table hands over an untyped pointer, so the channel is found by comparing addresses. Either
// core of a channel also leads to that channel. Nothing is returned after the fatal error, so that
// call must not come back.
ChanRegs& GetChanRegsFromAnchor(Mc33816SimTarget& t, void* field) {
    Mc33816RegisterFile& f = t.Regs();
    for (ChanRegs& chan : f.chan) {
        if (field == &chan || field == &chan.core[0] || field == &chan.core[1]) {
            return chan;
        }
    }
    TheScreen().FatalInternalError("GetChanRegsFromAnchor(); with non anchor", "");
}
// Accepts the address of a core itself, not of a field inside it or of a whole channel.
CoreRegs& GetCoreRegsFromAnchor(Mc33816SimTarget& t, void* field) {
    Mc33816RegisterFile& f = t.Regs();
    for (int32_t n = 0; n < 4; ++n) {
        if (field == &f.Core(n)) {
            return f.Core(n);
        }
    }
    TheScreen().FatalInternalError("GetCoreRegsFromAnchor(); with non anchor", "");
}

// ---- Plain and locked registers ----
uint16_t ReadPlain(Mc33816SimTarget&, void* field, uint16_t mask) {
    return static_cast<uint16_t>(Word(field) & mask);
}
// Bits outside the mask are dropped on the way in, so the stored word stays within the register's
// width.
void WritePlain(Mc33816SimTarget&, uint16_t value, void* field, uint16_t mask) {
    Word(field) = static_cast<uint16_t>(value & mask);
}
// While the lock is set the write is dropped silently and the old word stays.
void WriteLocked(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t mask) {
    if (!Locked(t)) {
        Word(field) = static_cast<uint16_t>(value & mask);
    }
}
uint16_t ReadZero(Mc33816SimTarget&, void*, uint16_t) {
    return 0;
}

// ---- Channel registers ----
uint16_t ReadFlashEnable(Mc33816SimTarget& t, void* field, uint16_t) {
    const ChanRegs& c = GetChanRegsFromAnchor(t, field);
    return static_cast<uint16_t>(c.checksumDisable << 6 | c.signatureComplete << 5 | c.preFlashEnable << 4 |
                                 c.dualUcEnable << 3 | c.reserved << 2 | c.checksumIrqEnable << 1 |
                                 c.checksumFailure);
}
void WriteFlashEnable(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    ChanRegs& c = GetChanRegsFromAnchor(t, field);
    // The interrupt enable obeys the register lock, while the other three obey only
    // preFlashEnable. Writing 0x5A to an unlocked, not yet enabled channel sets all four; a
    // following 0 then clears the interrupt enable alone. Bits 5, 2 and 0 are not taken from the
    // write.
    if (!Locked(t)) {
        c.checksumIrqEnable = static_cast<uint8_t>(Bit(value, 1));
    }
    // Once the code is enabled, its enables freeze until the signature restarts.
    if (!c.preFlashEnable) {
        c.checksumDisable = static_cast<uint8_t>(Bit(value, 6));
        c.preFlashEnable = static_cast<uint8_t>(Bit(value, 4));
        c.dualUcEnable = static_cast<uint8_t>(Bit(value, 3));
    }
}
uint16_t ReadControl(Mc33816SimTarget& t, void* field, uint16_t) {
    return GetCoreRegsFromAnchor(t, field).cr;
}
// With cr at 0xAB12 and crShared set, writing 0x34CD leaves 0xABCD; without crShared the whole
// word is replaced.
void WriteControl(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    CoreRegs& core = GetCoreRegsFromAnchor(t, field);
    // A shared control register gives its high byte to the core.
    core.cr = core.crShared ? static_cast<uint16_t>((core.cr & 0xFF00u) | (value & 0x00FFu)) : value;
}
// Any value but the key is ignored, and the register lock plays no part. Clearing preFlashEnable
// is what lets WriteFlashEnable change the frozen enables again.
void WriteRestartKey(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    ChanRegs& c = GetChanRegsFromAnchor(t, field);
    if (value == kSignatureRestartKey) {
        c.signaturePending = 1;
        c.preFlashEnable = 0;
    }
}
// Core 0 sits in bits 0 to 5 and core 1 in bits 6 to 11, with the latch selects in bits 12 and 13.
// Sensitivities 5 and 3 with only core 1 latched read as 0x20C5.
uint16_t ReadStartConfig(Mc33816SimTarget& t, void* field, uint16_t) {
    const ChanRegs& c = GetChanRegsFromAnchor(t, field);
    return static_cast<uint16_t>((c.core[0].startSensitivity & 0x3F) |
                                 (c.core[1].startSensitivity & 0x3F) << 6 | c.core[0].startLatchSelect << 12 |
                                 c.core[1].startLatchSelect << 13);
}
void WriteStartConfig(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    if (Locked(t)) {
        return;
    }
    ChanRegs& c = GetChanRegsFromAnchor(t, field);
    c.core[0].startSensitivity = value & 0x3F;
    c.core[1].startSensitivity = (value >> 6) & 0x3F;
    c.core[0].startLatchSelect = static_cast<uint8_t>(Bit(value, 12));
    c.core[1].startLatchSelect = static_cast<uint8_t>(Bit(value, 13));
}
uint16_t ReadStatus(Mc33816SimTarget& t, void* field, uint16_t) {
    CoreRegs& core = GetCoreRegsFromAnchor(t, field);
    // The value is saved before the clear, so the reader still gets the bits that this read
    // removes. With quietReads set, the register can be looked at without changing it.
    const uint16_t value = core.sr;
    if (core.clearOnRead && !t.Regs().quietReads) {
        core.sr = 0;
    }
    return value;
}
uint16_t ReadChecksumH(Mc33816SimTarget& t, void* field, uint16_t) {
    return GetChanRegsFromAnchor(t, field).checksumH;
}
uint16_t ReadChecksumL(Mc33816SimTarget& t, void* field, uint16_t) {
    return GetChanRegsFromAnchor(t, field).checksumL;
}
// Writing either half marks the signature as pending, even when the value is unchanged. Unlike the
// restart key, this leaves preFlashEnable alone.
void WriteChecksumH(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    if (!Locked(t)) {
        ChanRegs& c = GetChanRegsFromAnchor(t, field);
        c.checksumH = value;
        c.signaturePending = 1;
    }
}
void WriteChecksumL(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    if (!Locked(t)) {
        ChanRegs& c = GetChanRegsFromAnchor(t, field);
        c.checksumL = value;
        c.signaturePending = 1;
    }
}

// The three routine-address registers: six bits a core, the software one with the start-event enables.
template <uint16_t CoreRegs::*Address, uint8_t CoreRegs::*Written>
uint16_t ReadRoutine(Mc33816SimTarget& t, void* field, uint16_t) {
    const ChanRegs& c = GetChanRegsFromAnchor(t, field);
    uint16_t value = static_cast<uint16_t>((c.core[0].*Address & 0x3F) | (c.core[1].*Address & 0x3F) << 6);
    if constexpr (Address == &CoreRegs::swInterruptAddress) {
        value |=
            static_cast<uint16_t>(c.core[0].startBeginInterrupt << 12 | c.core[0].startEndInterrupt << 13 |
                                  c.core[1].startBeginInterrupt << 14 | c.core[1].startEndInterrupt << 15);
    }
    return value;
}
template <uint16_t CoreRegs::*Address, uint8_t CoreRegs::*Written>
void WriteRoutine(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    if (Locked(t)) {
        return;
    }
    ChanRegs& c = GetChanRegsFromAnchor(t, field);
    c.core[0].*Address = value & 0x3F;
    c.core[1].*Address = (value >> 6) & 0x3F;
    // One write covers both cores, so both are marked written, even if the address given to one of
    // them is 0 or has not changed.
    c.core[0].*Written = 1;
    c.core[1].*Written = 1;
    if constexpr (Address == &CoreRegs::swInterruptAddress) {
        c.core[0].startBeginInterrupt = static_cast<uint8_t>(Bit(value, 12));
        c.core[0].startEndInterrupt = static_cast<uint8_t>(Bit(value, 13));
        c.core[1].startBeginInterrupt = static_cast<uint8_t>(Bit(value, 14));
        c.core[1].startEndInterrupt = static_cast<uint8_t>(Bit(value, 15));
    }
}
// The return address takes bits 0 to 9, the kind bits 10 to 12 and the active flag bit 13. Address
// 0x123 with kind 2 while active reads as 0x2923.
uint16_t ReadInterruptStatus(Mc33816SimTarget& t, void* field, uint16_t) {
    const CoreRegs& core = GetCoreRegsFromAnchor(t, field);
    return static_cast<uint16_t>((core.returnAddress & 0x3FF) | (core.activeKind & 7u) << 10 |
                                 core.serviceActive << 13);
}
// The register holds each divider minus one, so the subtraction here mirrors the addition in
// WritePrescalers.
uint16_t ReadPrescalers(Mc33816SimTarget& t, void* field, uint16_t) {
    const ChanRegs& c = GetChanRegsFromAnchor(t, field);
    return static_cast<uint16_t>(
        ((c.core[0].prescaler[0] - 1) & 0xF) | ((c.core[0].prescaler[1] - 1) & 0xF) << 4 |
        ((c.core[1].prescaler[0] - 1) & 0xF) << 8 | ((c.core[1].prescaler[1] - 1) & 0xF) << 12);
}
// Each four-bit field becomes a divider from 1 to 16, so zero cannot be stored from here. Writing
// 0x0F30 gives 1 and 4 for core 0, then 16 and 1 for core 1. The lock is not consulted.
void WritePrescalers(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    ChanRegs& c = GetChanRegsFromAnchor(t, field);
    c.core[0].prescaler[0] = (value & 0xFu) + 1;
    c.core[0].prescaler[1] = ((value >> 4) & 0xFu) + 1;
    c.core[1].prescaler[0] = ((value >> 8) & 0xFu) + 1;
    c.core[1].prescaler[1] = ((value >> 12) & 0xFu) + 1;
}
uint16_t ReadSplit(Mc33816SimTarget& t, void* field, uint16_t) {
    const ChanRegs& c = GetChanRegsFromAnchor(t, field);
    return static_cast<uint16_t>(c.core[0].crShared | c.core[1].crShared << 1);
}
// These two bits decide whether WriteControl replaces a core's whole control word or just its low
// byte.
void WriteSplit(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    ChanRegs& c = GetChanRegsFromAnchor(t, field);
    c.core[0].crShared = static_cast<uint8_t>(Bit(value, 0));
    c.core[1].crShared = static_cast<uint8_t>(Bit(value, 1));
}

// ---- Composed shared registers ----
Mc33816RegisterFile& File(void* field) {
    return *static_cast<Mc33816RegisterFile*>(field);
}
uint16_t Read1C5(Mc33816SimTarget&, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    // The mask leaves out bits 1 to 4, which belong to cores 0 to 3 and are filled in from their
    // own flags.
    uint16_t value = f.driverConfig & 0xFFE1u;
    for (int32_t n = 0; n < 4; ++n) {
        value |= static_cast<uint16_t>(f.Core(n).driverDisabledEnable << (n + 1));
    }
    return value;
}
void Write1C5(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    if (!Locked(t)) {
        f.driverConfig = value & 0xFFE1u;
        for (int32_t n = 0; n < 4; ++n) {
            f.Core(n).driverDisabledEnable = static_cast<uint8_t>(Bit(value, n + 1));
        }
    }
    // Runs after the new configuration is stored, and also when the lock has turned the write
    // away.
    t.LatchChipFaults();
}
uint16_t Read1C7(Mc33816SimTarget&, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    // Bits 0 to 2, 7 and 8 come from the stored word; bits 3 to 6 are the flags of cores 0 to 3.
    uint16_t value = f.driverFault & 0x187u;
    for (int32_t n = 0; n < 4; ++n) {
        value |= static_cast<uint16_t>(f.Core(n).flag1C7 << (n + 3));
    }
    return value;
}
// Works on a copy of the fault word and stores it once at the end. Bits 8, 1 and 0 are handled
// whatever the lock says, while bits 2 and 7 and the per-core flags change only when unlocked.
void Write1C7(Mc33816SimTarget& t, uint16_t value, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    uint16_t fault = f.driverFault;
    // Writing 1 to bit 8 clears it, unless its keep byte is set, in which case the bit ends up
    // set. Writing 0 leaves it alone.
    if (value & 0x100u) {
        fault = static_cast<uint16_t>((fault & ~0x100u) | (f.keep[KEEP_FAULT_COPY] ? 0x100u : 0u));
    }
    const bool one = (value & 2u) && f.keep[KEEP_FAULT_WRITE];
    // Writing 1 to bit 1 while bit 0 is set clears both, so 3 becomes 0. With the keep byte set, 3
    // stays 3. In the other cases bit 1 follows the write and the keep byte, and bit 0 is left as
    // it was; this register cannot set bit 0.
    if ((fault & 1u) && (value & 2u) && !f.keep[KEEP_FAULT_WRITE]) {
        fault &= static_cast<uint16_t>(~3u);
    } else {
        fault = static_cast<uint16_t>((fault & ~2u) | (one ? 2u : 0u));
    }
    if (!Locked(t)) {
        fault = static_cast<uint16_t>((fault & ~0x84u) | (value & 0x84u));
        for (int32_t n = 0; n < 4; ++n) {
            f.Core(n).flag1C7 = static_cast<uint8_t>(Bit(value, n + 3));
        }
    }
    f.driverFault = fault;
}
uint16_t Read1CD(Mc33816SimTarget&, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    return static_cast<uint16_t>(f.stickyFlags | f.registerLock);
}
void Write1CD(Mc33816SimTarget&, uint16_t value, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    // Bits 1 and 2 are only ever added here, so writing 0 does not clear them; Reset does. The
    // lock does not hold them back.
    f.stickyFlags = static_cast<uint8_t>(f.stickyFlags | (value & 6u));
    // Software sets the lock here; only the unlock key clears it.
    if (!f.registerLock) {
        f.registerLock = static_cast<uint8_t>(Bit(value, 0));
    }
}
// Bit 0 is the file's own flag, bits 1 to 4 are secondFlag and bits 5 to 8 clearOnRead, for cores
// 0 to 3 in order. The clearOnRead bits control whether ReadStatus empties a core's status.
uint16_t Read1CE(Mc33816SimTarget&, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    uint16_t value = f.statusFlag1CE;
    for (int32_t n = 0; n < 4; ++n) {
        value |= static_cast<uint16_t>(f.Core(n).clearOnRead << (n + 5) | f.Core(n).secondFlag << (n + 1));
    }
    return value;
}
void Write1CE(Mc33816SimTarget&, uint16_t value, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    f.statusFlag1CE = static_cast<uint8_t>(Bit(value, 0));
    for (int32_t n = 0; n < 4; ++n) {
        f.Core(n).clearOnRead = static_cast<uint8_t>(Bit(value, n + 5));
        f.Core(n).secondFlag = static_cast<uint8_t>(Bit(value, n + 1));
    }
}
// Must not depend on the lock, or a locked file could not be opened again by software. Other
// values are ignored.
void WriteUnlockKey(Mc33816SimTarget&, uint16_t value, void* field, uint16_t) {
    if (value == kUnlockKey) {
        File(field).registerLock = 0;
    }
}
// Driver status bits 6, 3, 2, 1, 0 and their keep bytes.
constexpr int32_t kStatusBits[5] = {6, 3, 2, 1, 0};
// Bit 4 is not stored: it is masked out of the status and replaced by the present level of the
// DRVEN signal.
uint16_t Read1D2(Mc33816SimTarget&, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    return static_cast<uint16_t>((f.driverStatus & 0x6Fu) | f.GetSignal(Mc33816SimTarget::SIGNAL_DRVEN) << 4);
}
void Write1D2(Mc33816SimTarget&, uint16_t value, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    for (int32_t k = 0; k < 5; ++k) {
        const int32_t bit = kStatusBits[k];
        // These bits are cleared by writing 0, not 1, so 0x57 clears bit 3 and leaves the others.
        // A set keep byte blocks the clear. The keep bytes must follow the same order as
        // kStatusBits, because k indexes both.
        if (!Bit(value, bit) && !f.keep[static_cast<size_t>(KEEP_STATUS_6 + k)]) {
            f.driverStatus = static_cast<uint8_t>(f.driverStatus & ~(1u << bit));
        }
    }
    // Bit 5 works the other way round: writing 1 sets it, but only while DRVEN is high, and
    // writing 0 does not clear it.
    if (Bit(value, 5) && f.GetSignal(Mc33816SimTarget::SIGNAL_DRVEN)) {
        f.driverStatus = static_cast<uint8_t>(f.driverStatus | 0x20u);
    }
}
// Turns the code into one bit in reverse order: 1 reads as 4, 2 as 2 and 3 as 1. Zero or any other
// code reads as 0.
uint16_t Read1D3(Mc33816SimTarget&, void* field, uint16_t) {
    const uint32_t code = File(field).faultCode;
    return code >= 1 && code <= 3 ? static_cast<uint16_t>(1u << (3 - code)) : 0;
}
// Computes the pending sources afresh from other state at each read. Nothing is stored or cleared,
// so a bit goes away only when its cause does.
uint16_t Read1D4(Mc33816SimTarget&, void* field, uint16_t) {
    Mc33816RegisterFile& f = File(field);
    uint16_t value = 0;
    for (int32_t ch = 0; ch < 2; ++ch) {
        const ChanRegs& c = f.chan[static_cast<size_t>(ch)];
        if (c.checksumFailure && c.checksumIrqEnable) {
            value |= static_cast<uint16_t>(1u << (11 + ch));
        }
    }
    // Both bits are needed: bit 2, which WriteLocked-style gating in Write1C7 protects, lets bit 0
    // through.
    if ((f.driverFault & 5u) == 5u) {
        value |= 1u << 10;
    }
    if ((f.Shared(0x1C8) & 0x20u) && f.faultCode != 0) {
        value |= 1u << 9;
    }
    // Raised by any of status bits 6 and 3 to 0, or by bit 5 being clear. The reset value 0x20
    // therefore keeps it quiet.
    if ((f.driverStatus & 0x4Fu) || !(f.driverStatus & 0x20u)) {
        value |= 1u << 8;
    }
    for (int32_t n = 0; n < 4; ++n) {
        value |= static_cast<uint16_t>(f.Core(n).mcuRequest << (n + 4) | f.Core(n).secondSource << n);
    }
    return value;
}
// Pin words: the parameter is the word index k, for signals 16k to 16k + 15.
uint16_t ReadPins(Mc33816SimTarget& t, void*, uint16_t k) {
    uint32_t words[4];
    t.ReadSignalWords(words);
    const int32_t first = 16 * k;
    return static_cast<uint16_t>(words[3 - first / 32] >> (first % 32));
}
// Reads all 128 signals, replaces sixteen of them and writes the whole set back, so the other 112
// go back with the values just read.
void WritePins(Mc33816SimTarget& t, uint16_t value, void*, uint16_t k) {
    uint32_t words[4];
    t.ReadSignalWords(words);
    const int32_t first = 16 * k;
    uint32_t& word = words[3 - first / 32];
    const int32_t shift = first % 32;
    word = (word & ~(0xFFFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    t.WriteSignalWords(words);
}

// ---- The template ----
constexpr uint16_t Mask(int32_t width) {
    return static_cast<uint16_t>(width >= 16 ? 0xFFFFu : (1u << width) - 1u);
}

// The table is built at compile time and holds functions rather than addresses; each finds its
// field in whichever register file it is given. The bind function and the handlers of a row must
// agree on what the pointer means.
template <int32_t Ch> void* BindChan(Mc33816RegisterFile& f) {
    return &f.chan[Ch];
}
template <int32_t Ch, int32_t C> void* BindCore(Mc33816RegisterFile& f) {
    return &f.chan[Ch].core[C];
}
// Yields the entry point word itself, not the core, so it goes with the plain and locked handlers
// and not with the anchor lookups.
template <int32_t Ch, int32_t C> void* BindEntry(Mc33816RegisterFile& f) {
    return &f.chan[Ch].core[C].entryPoint;
}
template <int32_t Ch> void* BindCodeWidth(Mc33816RegisterFile& f) {
    return &f.chan[Ch].codeWidth;
}
template <uint32_t Address> void* BindShared(Mc33816RegisterFile& f) {
    return &f.Shared(Address);
}
template <int32_t N, int32_t Word> void* BindCoreConfig(Mc33816RegisterFile& f) {
    return &f.Core(N).config[Word];
}
// The code lives in the sense channel rather than the shared words, so Reset restores it through
// the channel's own Reset.
template <int32_t K> void* BindDac(Mc33816RegisterFile& f) {
    return &f.sense[K].dacCode;
}
void* BindFile(Mc33816RegisterFile& f) {
    return &f;
}

using Rows = std::array<InternalRdWrRow, kInternalRdWrRows>;

// Fills 19 consecutive addresses, from 0x100 for channel 0 and from 0x120 for channel 1. A row
// lists address, bind function, mask, read handler, write handler and reset value. A reset of -1
// tells Reset to skip the row, and a null write handler marks a register with no write behaviour.
template <int32_t Ch> constexpr void AddChannel(Rows& rows, int32_t& n) {
    constexpr uint32_t base = 0x100 + 0x20 * Ch;
    rows[n++] = {base + 0x0, BindChan<Ch>, Mask(7), ReadFlashEnable, WriteFlashEnable, -1};
    rows[n++] = {base + 0x1, BindCore<Ch, 0>, Mask(16), ReadControl, WriteControl, -1};
    rows[n++] = {base + 0x2, BindCore<Ch, 1>, Mask(16), ReadControl, WriteControl, -1};
    rows[n++] = {base + 0x3, BindChan<Ch>, Mask(16), ReadZero, WriteRestartKey, -1};
    rows[n++] = {base + 0x4, BindChan<Ch>, Mask(14), ReadStartConfig, WriteStartConfig, -1};
    rows[n++] = {base + 0x5, BindCore<Ch, 0>, Mask(16), ReadStatus, nullptr, -1};
    rows[n++] = {base + 0x6, BindCore<Ch, 1>, Mask(16), ReadStatus, nullptr, -1};
    rows[n++] = {base + 0x7, BindCodeWidth<Ch>, Mask(10), ReadPlain, WritePlain, -1};
    rows[n++] = {base + 0x8, BindChan<Ch>, Mask(16), ReadChecksumH, WriteChecksumH, -1};
    rows[n++] = {base + 0x9, BindChan<Ch>, Mask(16), ReadChecksumL, WriteChecksumL, -1};
    rows[n++] = {base + 0xA, BindEntry<Ch, 0>, Mask(10), ReadPlain, WriteLocked, -1};
    rows[n++] = {base + 0xB, BindEntry<Ch, 1>, Mask(10), ReadPlain, WriteLocked, -1};
    rows[n++] = {base + 0xC,
                 BindChan<Ch>,
                 Mask(12),
                 ReadRoutine<&CoreRegs::diagAddress, &CoreRegs::diagWritten>,
                 WriteRoutine<&CoreRegs::diagAddress, &CoreRegs::diagWritten>,
                 -1};
    rows[n++] = {base + 0xD,
                 BindChan<Ch>,
                 Mask(12),
                 ReadRoutine<&CoreRegs::driverDisabledAddress, &CoreRegs::driverDisabledWritten>,
                 WriteRoutine<&CoreRegs::driverDisabledAddress, &CoreRegs::driverDisabledWritten>,
                 -1};
    rows[n++] = {base + 0xE,
                 BindChan<Ch>,
                 Mask(16),
                 ReadRoutine<&CoreRegs::swInterruptAddress, &CoreRegs::swInterruptWritten>,
                 WriteRoutine<&CoreRegs::swInterruptAddress, &CoreRegs::swInterruptWritten>,
                 -1};
    rows[n++] = {base + 0xF, BindCore<Ch, 0>, Mask(14), ReadInterruptStatus, nullptr, -1};
    rows[n++] = {base + 0x10, BindCore<Ch, 1>, Mask(14), ReadInterruptStatus, nullptr, -1};
    rows[n++] = {base + 0x11, BindChan<Ch>, Mask(16), ReadPrescalers, WritePrescalers, -1};
    rows[n++] = {base + 0x12, BindChan<Ch>, Mask(2), ReadSplit, WriteSplit, -1};
}

// Turns a width in bits into the row's mask, so a reset value should fit that width: Reset stores
// it without masking.
template <uint32_t Address>
constexpr void AddShared(Rows& rows, int32_t& n, int32_t width, int32_t reset, bool locked = false) {
    rows[n++] = {Address, BindShared<Address>, Mask(width), ReadPlain, locked ? WriteLocked : WritePlain,
                 reset};
}

// The address is a template argument of BindShared, so a loop variable cannot supply it and the
// run recurses instead. First 0x140, count 6 and step 3 give 0x140, 0x143, 0x146, 0x149, 0x14C and
// 0x14F.
template <uint32_t First, int32_t Count, int32_t Step>
constexpr void AddRun(Rows& rows, int32_t& n, int32_t width, int32_t reset, bool locked = false) {
    if constexpr (Count > 0) {
        AddShared<First>(rows, n, width, reset, locked);
        AddRun<First + Step, Count - 1, Step>(rows, n, width, reset, locked);
    }
}

// The per-core stored words, in core order ch1 c0, ch1 c1, ch2 c0, ch2 c1.
template <int32_t N> constexpr void AddCoreConfig(Rows& rows, int32_t& n) {
    // The first two words of a core lie side by side, while the last two sit in separate blocks by
    // core. Core 2 gets 0x166, 0x167, 0x182 and 0x186.
    rows[n++] = {0x162u + 2 * N, BindCoreConfig<N, 0>, Mask(16), ReadPlain, WritePlain, -1};
    rows[n++] = {0x163u + 2 * N, BindCoreConfig<N, 1>, Mask(13), ReadPlain, WritePlain, -1};
    rows[n++] = {0x180u + N, BindCoreConfig<N, 2>, Mask(16), ReadPlain, WritePlain, -1};
    rows[n++] = {0x184u + N, BindCoreConfig<N, 3>, Mask(12), ReadPlain, WritePlain, -1};
}

template <int32_t K> constexpr void AddPins(Rows& rows, int32_t& n) {
    if constexpr (K < 8) {
        // The mask column carries the word index here, which ReadPins and WritePins take as k, so
        // these rows have no mask. K from 0 to 7 covers signals 0 to 127.
        rows[n++] = {0x7F8u + K, BindFile, static_cast<uint16_t>(K), ReadPins, WritePins, -1};
        AddPins<K + 1>(rows, n);
    }
}

constexpr Rows BuildTemplate() {
    Rows rows{};
    int32_t n = 0;
    AddChannel<0>(rows, n);
    AddChannel<1>(rows, n);
    // Three interleaved runs lay out six triples from 0x140 to 0x151. Rows are therefore not in
    // address order, 0x143 coming before 0x141, so a search must not rely on sorting.
    AddRun<0x140, 6, 3>(rows, n, 14, 0);
    AddRun<0x141, 6, 3>(rows, n, 4, 0);
    AddRun<0x142, 6, 3>(rows, n, 5, 30);
    AddShared<0x152>(rows, n, 6, 30);
    // Five more triples fill 0x153 to 0x161, right up to the first core configuration word at
    // 0x162.
    AddRun<0x153, 5, 3>(rows, n, 14, 0);
    AddRun<0x154, 5, 3>(rows, n, 8, 0);
    AddRun<0x155, 5, 3>(rows, n, 9, 30);
    AddCoreConfig<0>(rows, n);
    AddCoreConfig<1>(rows, n);
    AddCoreConfig<2>(rows, n);
    AddCoreConfig<3>(rows, n);
    AddShared<0x16A>(rows, n, 5, 0);
    AddShared<0x16B>(rows, n, 1, 1);
    AddShared<0x188>(rows, n, 10, 0x41);
    AddShared<0x189>(rows, n, 10, 0x304);
    AddRun<0x18A, 2, 1>(rows, n, 15, 0);
    AddShared<0x18C>(rows, n, 16, 0);
    AddShared<0x18D>(rows, n, 16, 0);
    AddShared<0x18E>(rows, n, 10, 0);
    AddShared<0x18F>(rows, n, 16, 0);
    AddRun<0x190, 4, 1>(rows, n, 6, 0);
    AddRun<0x194, 4, 1>(rows, n, 8, 0);
    AddRun<0x198, 3, 1>(rows, n, 12, 0x41);
    AddShared<0x19B>(rows, n, 8, 0);
    AddShared<0x19C>(rows, n, 4, 0);
    AddShared<0x19D>(rows, n, 13, 0);
    rows[n++] = {0x19E, BindDac<0>, Mask(8), ReadPlain, WritePlain, -1};
    rows[n++] = {0x19F, BindDac<1>, Mask(8), ReadPlain, WritePlain, -1};
    rows[n++] = {0x1A0, BindDac<2>, Mask(8), ReadPlain, WritePlain, -1};
    AddRun<0x1A1, 3, 1>(rows, n, 8, 0);
    AddShared<0x1A4>(rows, n, 13, 0);
    AddShared<0x1A5>(rows, n, 16, 0x1F);
    AddRun<0x1A6, 2, 1>(rows, n, 16, 0x7F7F);
    AddShared<0x1A8>(rows, n, 8, 0x7F);
    AddRun<0x1A9, 3, 1>(rows, n, 6, 0);
    // The final argument picks WriteLocked, so these configuration words stop accepting writes
    // once the lock in 0x1CD is set.
    AddShared<0x1C0>(rows, n, 6, 0, true);
    AddShared<0x1C1>(rows, n, 13, 0x1FFF, true);
    AddShared<0x1C2>(rows, n, 13, 0, true);
    AddShared<0x1C3>(rows, n, 13, 0x1207, true);
    AddShared<0x1C4>(rows, n, 8, 0, true);
    rows[n++] = {0x1C5, BindFile, Mask(16), Read1C5, Write1C5, -1};
    AddShared<0x1C6>(rows, n, 2, 1, true);
    rows[n++] = {0x1C7, BindFile, Mask(9), Read1C7, Write1C7, -1};
    // Bit 5 of this word lets a fault code show in bit 9 of 0x1D4; the reset value 0x0A leaves it
    // off.
    AddShared<0x1C8>(rows, n, 8, 0x0A, true);
    AddRun<0x1CA, 2, 1>(rows, n, 10, 0);
    AddShared<0x1CC>(rows, n, 11, 0);
    rows[n++] = {0x1CD, BindFile, Mask(3), Read1CD, Write1CD, -1};
    rows[n++] = {0x1CE, BindFile, Mask(9), Read1CE, Write1CE, -1};
    rows[n++] = {0x1CF, BindFile, Mask(16), ReadZero, WriteUnlockKey, -1};
    AddRun<0x1D0, 2, 1>(rows, n, 16, 0);
    rows[n++] = {0x1D2, BindFile, Mask(7), Read1D2, Write1D2, -1};
    rows[n++] = {0x1D3, BindFile, Mask(3), Read1D3, nullptr, -1};
    rows[n++] = {0x1D4, BindFile, Mask(13), Read1D4, nullptr, -1};
    AddShared<0x1D5>(rows, n, 16, 0x9D00);
    AddShared<0x1D6>(rows, n, 3, 0);
    AddShared<0x1DC>(rows, n, 16, 0);
    AddShared<0x3FF>(rows, n, 3, 0);
    AddPins<0>(rows, n);
    // The table is a constexpr variable, so reaching this throw stops the build. Adding or
    // removing a row means changing kInternalRdWrRows too; one row too many already fails on the
    // array index.
    if (n != kInternalRdWrRows) {
        throw "the register map has a row count of its own";
    }
    return rows;
}

} // namespace

constexpr std::array<InternalRdWrRow, kInternalRdWrRows> g_spd816InternalRdWrTable = BuildTemplate();

// A new file starts in the same state that a later Reset gives.
Mc33816RegisterFile::Mc33816RegisterFile() {
    Reset();
}

void Mc33816RegisterFile::Reset() {
    for (uint32_t& word : signals) {
        word = 0;
    }
    for (ChanRegs& c : chan) {
        c = ChanRegs();
    }
    // Must come before the table loop, which writes reset values into these words; clearing them
    // afterwards would wipe those values.
    shared = {};
    for (const InternalRdWrRow& row : g_spd816InternalRdWrTable) {
        // Rows with -1 may point at a whole channel or file, where storing a 16-bit word would
        // overwrite unrelated fields. Their state comes from the default construction above or the
        // assignments below.
        if (row.reset >= 0) {
            *static_cast<uint16_t*>(row.bind(*this)) = static_cast<uint16_t>(row.reset);
        }
    }
    driverConfig = 0x6000;
    driverFault = 0;
    stickyFlags = 0;
    // Starting unlocked lets the configuration registers be written until software sets the lock.
    registerLock = 0;
    statusFlag1CE = 0;
    driverStatus = 0x20;
    faultCode = 0;
    highSideSource = {};
    lowSideDrain = {};
    for (SenseChannel& s : sense) {
        s.Reset();
    }
    batteryVoltage = 12.1;
    boostVoltage = 70.1;
    boostCapacitance = 4.7e-05;
    // With the keep bytes clear, writes to 0x1C7 and 0x1D2 can clear their fault and status bits.
    keep = {};
}
