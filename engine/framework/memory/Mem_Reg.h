#pragma once
// Accessors of hardware registers that live in target memory. Each names a register block (target,
// base address, address space) and reaches the target's memory map afresh at every access, so that it
// stays valid while the target's memory is rebuilt. Every operation is one request, or one read and one
// write of the same width; the simulated hardware only runs between requests.

#include "common/UInt128.h"
#include "common/UInt64.h"
#include "engine/framework/memory/Mem_Access_Data.h"

#include <cstdint>

class Top_Obj_Mgr;

class Mem_Reg {
public:
    Mem_Reg(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t base, int32_t space)
        : m_manager(&manager), m_targetIndex(targetIndex), m_base(base), m_space(space) {}

    // Writes answer the map's result (non-zero when the access faulted); reads the data, which a failed
    // access leaves zero.
    int32_t Write16(uint16_t value, uint32_t offset = 0) const;
    uint16_t Read16(uint32_t offset = 0) const;
    int32_t Write32(uint32_t value, uint32_t offset = 0) const;
    uint32_t Read32(uint32_t offset = 0) const;
    int32_t Write64(const UInt64& value, uint32_t offset = 0) const;
    UInt64 Read64(uint32_t offset = 0) const;
    int32_t Write128(const UInt128& value, uint32_t offset = 0) const;
    UInt128 Read128(uint32_t offset = 0) const;

    uint32_t GetBase() const { return m_base; }
    int32_t GetSpace() const { return m_space; }
    int32_t GetTargetIndex() const { return m_targetIndex; }

protected:
    int32_t Access(Mem_Access_Data& request, uint32_t kind, uint32_t offset) const;

private:
    Top_Obj_Mgr* m_manager;
    int32_t m_targetIndex;
    uint32_t m_base;
    int32_t m_space;
};

class U16_Mem_Reg : public Mem_Reg {
public:
    using Mem_Reg::Mem_Reg;
    // Bit n modulo 32; bits 16 and above fall outside the word.
    void WriteBit(int32_t n, uint32_t value) const;
};

class U32_Mem_Reg : public Mem_Reg {
public:
    using Mem_Reg::Mem_Reg;
    uint32_t OrBits(uint32_t mask) const;
    // Replace the field at bit position shift (modulo 32) by the low bits of the value.
    void WriteField4(int32_t shift, uint32_t value) const { WriteField(shift, 0xF, value); }
    void WriteField3(int32_t shift, uint32_t value) const { WriteField(shift, 0x7, value); }
    void WriteField2(int32_t shift, uint32_t value) const { WriteField(shift, 0x3, value); }
    void WriteBit(int32_t n, uint32_t value) const { WriteField(n, 0x1, value); }
    void OrNibble(int32_t n, uint32_t value) const;
    void OrPairHigh(int32_t n, uint32_t value) const;
    void ClearBit(int32_t n) const;
    // New word = (value << 2n) | (old & ~(~keepMask << 2n)).
    void WritePair(int32_t n, uint32_t keepMask, uint32_t value) const;
    uint32_t ReadPair(int32_t n) const;
    uint32_t ReadBit(int32_t n) const;
    void OrWord16(uint16_t mask) const;
    void OrWord16High(uint16_t mask) const;
    void OrWord32(uint32_t mask) const;

private:
    void WriteField(int32_t shift, uint32_t fieldMask, uint32_t value) const;
};

class U64_Mem_Reg : public Mem_Reg {
public:
    using Mem_Reg::Mem_Reg;
    // Nibble n (0-15): base+4 holds 0-7, the base 8-15.
    void SetNibble(int32_t n, uint32_t value) const;
    uint32_t GetNibble(int32_t n) const;
    // Pair n (0-31): base+4 holds 0-15, the base 16-31.
    void SetPair(int32_t n, uint32_t value) const;
    uint32_t GetPair(int32_t n) const;

private:
    void SetField(uint32_t offset, int32_t shift, uint32_t fieldMask, uint32_t value) const;
};

class U128_Mem_Reg : public Mem_Reg {
public:
    using Mem_Reg::Mem_Reg;
    // Bit n (0-127): base+12 holds 0-31, base 96-127.
    void SetBit(int32_t n, uint32_t value) const;
    uint32_t GetBit(int32_t n) const;
};

// The TPU's host service request pairs: one 32-bit word in space 5, two bits per channel.
class Hsrr : public U32_Mem_Reg {
public:
    Hsrr(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t base)
        : U32_Mem_Reg(manager, targetIndex, base, SUPV_DATA_SPACE) {}
    void ReadSplit(uint16_t& even, uint16_t& odd) const;
    uint16_t GatherEven() const;
    uint16_t GatherOdd() const;
    // Flag 1 the low bit of pair n, flag 2 the high bit; one read-modify-write each.
    void ClearPairBits(int32_t n, uint32_t flags) const;
    void SetPairBits(int32_t n, uint32_t flags) const;
    uint16_t ReadPair16(int32_t n) const { return static_cast<uint16_t>(ReadPair(n)); }
};

// The 32 eTPU channel register blocks (16 bytes each from the base, space 3) seen through the 3-bit host
// service request in the word at +8 of each.
class EHsrr : public Mem_Reg {
public:
    // The base must be 0x400 or 0x800 (a fatal internal error otherwise).
    EHsrr(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t base);
    // Channel i's request in nibble i (channel 0 lowest).
    void WriteAll(const UInt128& value) const;
    UInt128 ReadAll() const;
    // Bit i set when channel i has a request.
    uint32_t PendingMask() const;
    void OrRequest(int32_t channel, uint32_t value) const;
    void ClearRequest(int32_t channel) const;
    uint32_t ReadRequest(int32_t channel) const;
};

// The same channel register blocks seen through the 2-bit channel priority in bits 28-29 of the word at
// +0 of each.
class ECpr : public Mem_Reg {
public:
    ECpr(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t base);
    // Channel i's priority in bits 2i..2i+1 (channel 0 lowest).
    void WriteAll(const UInt64& value) const;
    UInt64 ReadAll() const;
    void WritePriority(int32_t channel, uint32_t value) const;
    uint32_t ReadPriority(int32_t channel) const;
};
