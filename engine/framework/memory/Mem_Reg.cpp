/*
 * Turns register operations on target memory into memory-map requests. The typed reads and writes
 * of Mem_Reg fill a request and hand it to Access, which finds the target's map and passes the
 * request on. The derived classes hold no data of their own: they turn a bit, field or channel
 * number into a word offset and a shift, and work through those typed calls. Registers wider than
 * 32 bits have their most significant word at the lowest address, as the word arrays have it at
 * index 0.
 */
#include "engine/framework/memory/Mem_Reg.h"

#include "common/Screen.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

namespace {

constexpr uint32_t kChannels = 32;
constexpr uint32_t kChannelBytes = 16;

// The cast to unsigned comes before the modulo, so a negative channel also wraps into 0-31:
// channel 33 gives 0x10, the block of channel 1, and channel -1 gives 0x1F0, the block of channel
// 31.
uint32_t ChannelOffset(int32_t channel) {
    return kChannelBytes * (static_cast<uint32_t>(channel) % kChannels);
}

void CheckChannelBase(uint32_t base) {
    if (base != 0x400 && base != 0x800) {
        TheScreen().FatalInternalError("The BG0.7 Channel registers must be at 0x400 or 0x800", "");
    }
}

} // namespace

// ---- Mem_Reg ---------------------------------------------------------------------------------------

int32_t Mem_Reg::Access(Mem_Access_Data& request, uint32_t kind, uint32_t offset) const {
    request.Set(m_base + offset, m_space, kind);
    request.ClearMarks();
    Top_Mem_Map* map = m_manager->GetMemMap(m_targetIndex);
    return map ? map->vmm_MemAccess(request) : 0;
}

int32_t Mem_Reg::Write16(uint16_t value, uint32_t offset) const {
    Mem_Access_Data r;
    r.data16 = value;
    return Access(r, MEM_WRITE_16, offset);
}

uint16_t Mem_Reg::Read16(uint32_t offset) const {
    Mem_Access_Data r;
    Access(r, MEM_READ_16, offset);
    return r.data16;
}

int32_t Mem_Reg::Write32(uint32_t value, uint32_t offset) const {
    Mem_Access_Data r;
    r.data32 = value;
    return Access(r, MEM_WRITE_32, offset);
}

uint32_t Mem_Reg::Read32(uint32_t offset) const {
    Mem_Access_Data r;
    Access(r, MEM_READ_32, offset);
    return r.data32;
}

int32_t Mem_Reg::Write64(const UInt64& value, uint32_t offset) const {
    Mem_Access_Data r;
    r.data64[0] = value.word[0];
    r.data64[1] = value.word[1];
    return Access(r, MEM_WRITE_64, offset);
}

UInt64 Mem_Reg::Read64(uint32_t offset) const {
    Mem_Access_Data r;
    Access(r, MEM_READ_64, offset);
    UInt64 value;
    value.Set(r.data64[0], r.data64[1]);
    return value;
}

int32_t Mem_Reg::Write128(const UInt128& value, uint32_t offset) const {
    Mem_Access_Data r;
    for (int i = 0; i < 4; ++i) {
        r.data128[i] = value.word[i];
    }
    return Access(r, MEM_WRITE_128, offset);
}

UInt128 Mem_Reg::Read128(uint32_t offset) const {
    Mem_Access_Data r;
    Access(r, MEM_READ_128, offset);
    UInt128 value;
    for (int i = 0; i < 4; ++i) {
        value.word[i] = r.data128[i];
    }
    return value;
}

// ---- U16_Mem_Reg -----------------------------------------------------------------------------------

void U16_Mem_Reg::WriteBit(int32_t n, uint32_t value) const {
    const uint32_t bit = 1u << (static_cast<uint32_t>(n) & 31);
    uint32_t word = Read16();
    word = (value & 1) ? (word | bit) : (word & ~bit);
    // For n from 16 to 31 the cast cuts off the changed bit, so the register is written back with
    // the value just read.
    Write16(static_cast<uint16_t>(word));
}

// ---- U32_Mem_Reg -----------------------------------------------------------------------------------

uint32_t U32_Mem_Reg::OrBits(uint32_t mask) const {
    const uint32_t word = Read32() | mask;
    Write32(word);
    return word;
}

// Mask and value are both cut at bit 31, and the value is cut to the field, so neighbouring bits
// keep what was read. WriteField4(8, 0x1A) has the mask 0xF00 and stores 0xA there; a 4-bit field
// at shift 30 reaches only bits 30 and 31.
void U32_Mem_Reg::WriteField(int32_t shift, uint32_t fieldMask, uint32_t value) const {
    const uint32_t s = static_cast<uint32_t>(shift) & 31;
    const uint32_t mask = fieldMask << s;
    Write32((Read32() & ~mask) | ((value << s) & mask));
}

void U32_Mem_Reg::OrNibble(int32_t n, uint32_t value) const {
    Write32(Read32() | ((value & 0xF) << (4 * (static_cast<uint32_t>(n) % 8))));
}

// Only bit 1 of the value counts, and it can set but not clear: n 3 with value 2 sets bit 7, while
// value 1 writes the word back unchanged.
void U32_Mem_Reg::OrPairHigh(int32_t n, uint32_t value) const {
    Write32(Read32() | ((value & 2) << (2 * (static_cast<uint32_t>(n) % 16))));
}

void U32_Mem_Reg::ClearBit(int32_t n) const {
    Write32(Read32() & ~(1u << (static_cast<uint32_t>(n) & 31)));
}

// keepMask names the bits of the pair that survive: ~3 replaces the pair, and all ones make this a
// plain OR, as SetPairBits uses it. With n 3, keepMask ~3 and value 2, bits 6-7 are cleared and
// bit 7 is set. The value is not masked, so it must stay within 0-3 to leave the next pairs alone.
void U32_Mem_Reg::WritePair(int32_t n, uint32_t keepMask, uint32_t value) const {
    const uint32_t s = 2 * (static_cast<uint32_t>(n) & 15);
    Write32((value << s) | (Read32() & ~(~keepMask << s)));
}

uint32_t U32_Mem_Reg::ReadPair(int32_t n) const {
    return (Read32() >> (2 * (static_cast<uint32_t>(n) & 15))) & 3;
}

uint32_t U32_Mem_Reg::ReadBit(int32_t n) const {
    return (Read32() >> (static_cast<uint32_t>(n) & 31)) & 1;
}

void U32_Mem_Reg::OrWord16(uint16_t mask) const {
    Write16(static_cast<uint16_t>(Read16() | mask));
}

void U32_Mem_Reg::OrWord16High(uint16_t mask) const {
    Write16(static_cast<uint16_t>(Read16(2) | mask), 2);
}

void U32_Mem_Reg::OrWord32(uint32_t mask) const {
    Write32(Read32() | mask);
}

// ---- U64_Mem_Reg -----------------------------------------------------------------------------------

void U64_Mem_Reg::SetField(uint32_t offset, int32_t shift, uint32_t fieldMask, uint32_t value) const {
    const uint32_t mask = fieldMask << shift;
    Write32((Read32(offset) & ~mask) | ((value << shift) & mask), offset);
}

void U64_Mem_Reg::SetNibble(int32_t n, uint32_t value) const {
    const uint32_t i = static_cast<uint32_t>(n) & 15;
    SetField(i < 8 ? 4 : 0, static_cast<int32_t>(4 * (i % 8)), 0xF, value);
}

uint32_t U64_Mem_Reg::GetNibble(int32_t n) const {
    const uint32_t i = static_cast<uint32_t>(n) & 15;
    return (Read32(i < 8 ? 4 : 0) >> (4 * (i % 8))) & 0xF;
}

void U64_Mem_Reg::SetPair(int32_t n, uint32_t value) const {
    const uint32_t i = static_cast<uint32_t>(n) & 31;
    SetField(i < 16 ? 4 : 0, static_cast<int32_t>(2 * (i % 16)), 0x3, value);
}

uint32_t U64_Mem_Reg::GetPair(int32_t n) const {
    const uint32_t i = static_cast<uint32_t>(n) & 31;
    return (Read32(i < 16 ? 4 : 0) >> (2 * (i % 16))) & 0x3;
}

// ---- U128_Mem_Reg ----------------------------------------------------------------------------------

void U128_Mem_Reg::SetBit(int32_t n, uint32_t value) const {
    const uint32_t i = static_cast<uint32_t>(n) & 127;
    // Bit 40 has i / 32 = 1, which gives offset 8, and i % 32 = 8, so it is bit 8 of the word at
    // +8.
    const uint32_t offset = 12 - 4 * (i / 32);
    const uint32_t bit = 1u << (i % 32);
    const uint32_t word = Read32(offset);
    Write32((value & 1) ? (word | bit) : (word & ~bit), offset);
}

uint32_t U128_Mem_Reg::GetBit(int32_t n) const {
    const uint32_t i = static_cast<uint32_t>(n) & 127;
    return (Read32(12 - 4 * (i / 32)) >> (i % 32)) & 1;
}

// ---- Hsrr ------------------------------------------------------------------------------------------

void Hsrr::ReadSplit(uint16_t& even, uint16_t& odd) const {
    // One read serves both halves, so they show the same moment. Bit k of each result comes from
    // pair k: the word 0x9, with bits 0 and 3 set, gives even 1 and odd 2.
    const uint32_t word = Read32();
    uint32_t e = 0;
    uint32_t o = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        e |= ((word >> (2 * k)) & 1) << k;
        o |= ((word >> (2 * k + 1)) & 1) << k;
    }
    even = static_cast<uint16_t>(e);
    odd = static_cast<uint16_t>(o);
}

// Makes a read of its own, as GatherOdd does; a caller that needs both halves to match has to use
// ReadSplit.
uint16_t Hsrr::GatherEven() const {
    uint16_t even = 0;
    uint16_t odd = 0;
    ReadSplit(even, odd);
    return even;
}

uint16_t Hsrr::GatherOdd() const {
    uint16_t even = 0;
    uint16_t odd = 0;
    ReadSplit(even, odd);
    return odd;
}

void Hsrr::ClearPairBits(int32_t n, uint32_t flags) const {
    if (flags & 1) {
        WritePair(n, ~1u, 0);
    }
    if (flags & 2) {
        WritePair(n, ~2u, 0);
    }
}

void Hsrr::SetPairBits(int32_t n, uint32_t flags) const {
    if (flags & 1) {
        WritePair(n, 0xFFFFFFFF, 1);
    }
    if (flags & 2) {
        WritePair(n, 0xFFFFFFFF, 2);
    }
}

// ---- EHsrr -----------------------------------------------------------------------------------------

EHsrr::EHsrr(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t base)
    : Mem_Reg(manager, targetIndex, base, FC3) {
    CheckChannelBase(base);
}

void EHsrr::WriteAll(const UInt128& value) const {
    for (uint32_t i = 0; i < kChannels; ++i) {
        // Channel 9 takes bits 4-6 of word[2] and is written at 0x98 from the base. Nothing is
        // read first, so the rest of the channel's word is written as zero, whereas OrRequest and
        // ClearRequest keep those bits.
        const uint32_t nibble = (value.word[3 - i / 8] >> (4 * (i % 8))) & 7;
        Write32(nibble, kChannelBytes * i + 8);
    }
}

UInt128 EHsrr::ReadAll() const {
    UInt128 value;
    // Counting down lets the shifts carry channel 31 to the top nibble and leave channel 0 in the
    // lowest.
    for (int32_t channel = kChannels - 1; channel >= 0; --channel) {
        value.ShiftLeft(4);
        value.word[3] |= ReadRequest(channel);
    }
    return value;
}

uint32_t EHsrr::PendingMask() const {
    const UInt128 all = ReadAll();
    uint32_t mask = 0;
    for (uint32_t w = 0; w < 4; ++w) {
        for (uint32_t i = 0; i < 8; ++i) {
            if ((all.word[w] >> (4 * i)) & 0xF) {
                // Word 3 holds channels 0-7, so the words run backwards: w 2 and i 1 set bit 9.
                mask |= 1u << (8 * (3 - w) + i);
            }
        }
    }
    return mask;
}

// Merges with the request already there, so 1 over 4 leaves 5; to replace a request, call
// ClearRequest first.
void EHsrr::OrRequest(int32_t channel, uint32_t value) const {
    const uint32_t offset = ChannelOffset(channel) + 8;
    Write32(Read32(offset) | (value & 7), offset);
}

void EHsrr::ClearRequest(int32_t channel) const {
    const uint32_t offset = ChannelOffset(channel) + 8;
    Write32(Read32(offset) & ~7u, offset);
}

uint32_t EHsrr::ReadRequest(int32_t channel) const {
    return Read32(ChannelOffset(channel) + 8) & 7;
}

// ---- ECpr ------------------------------------------------------------------------------------------

ECpr::ECpr(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t base)
    : Mem_Reg(manager, targetIndex, base, FC3) {
    CheckChannelBase(base);
}

void ECpr::WriteAll(const UInt64& value) const {
    for (uint32_t i = 0; i < kChannels; ++i) {
        const uint32_t priority = (value.word[1 - i / 16] >> (2 * (i % 16))) & 3;
        const uint32_t offset = kChannelBytes * i;
        // The mask clears bits 28-29 only, so each channel is read first to keep its other bits.
        // Channel 17 takes bits 2-3 of word[0] and goes to offset 0x110.
        Write32((Read32(offset) & 0xCFFFFFFF) | (priority << 28), offset);
    }
}

UInt64 ECpr::ReadAll() const {
    UInt64 value;
    for (int32_t channel = kChannels - 1; channel >= 0; --channel) {
        value.ShiftLeft(2);
        value.word[1] |= ReadPriority(channel);
    }
    return value;
}

// Expects 0-3: the value is not cut to two bits here, and a larger one would reach bits 30-31.
void ECpr::WritePriority(int32_t channel, uint32_t value) const {
    const uint32_t offset = ChannelOffset(channel);
    Write32((Read32(offset) & 0xCFFFFFFF) | (value << 28), offset);
}

uint32_t ECpr::ReadPriority(int32_t channel) const {
    return (Read32(ChannelOffset(channel)) >> 28) & 3;
}
