// The memory tests of Top_Mem_Map: address lines, data lines, pseudo-random data, increment, seam and
// byte order. They only count failures; the script's memory-test driver turns a count into a verdict.
//
// No access leaves the 32-bit address space: loop cursors are 64 bits wide, the seam positions are kept
// where the whole pattern fits, and a byte-order test that would run past the top counts as failed.

#include "engine/framework/memory/Top_Mem_Map.h"

#include "common/Screen.h"
#include "engine/framework/memory/Big_Endian.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace {

namespace be = big_endian;

constexpr uint64_t kAddressSpaceEnd = 0x100000000ull;

// Moves one item of the kind's width between the bytes (most significant first) and the map. Each
// request is fresh, so its marks are clear and the map reports nothing itself; a read that faults leaves
// the bytes as the fresh request held them (zero). True when the access faulted.
bool Transfer(Top_Mem_Map& map, int32_t space, uint32_t kind, uint64_t address, uint8_t* bytes) {
    Mem_Access_Data r;
    r.Set(static_cast<uint32_t>(address), space, kind);
    const bool write = IsMemWrite(kind);
    switch (MemAccessSize(kind)) {
    case 1:
        if (write) {
            r.data8 = bytes[0];
        }
        map.vmm_MemAccess(r);
        if (!write) {
            bytes[0] = r.data8;
        }
        break;
    case 2:
        if (write) {
            r.data16 = be::Load16(bytes);
        }
        map.vmm_MemAccess(r);
        if (!write) {
            be::Store16(bytes, r.data16);
        }
        break;
    case 4:
        if (write) {
            r.data32 = be::Load32(bytes);
        }
        map.vmm_MemAccess(r);
        if (!write) {
            be::Store32(bytes, r.data32);
        }
        break;
    case 8:
        for (int i = 0; write && i < 2; ++i) {
            r.data64[i] = be::Load32(bytes + 4 * i);
        }
        map.vmm_MemAccess(r);
        for (int i = 0; !write && i < 2; ++i) {
            be::Store32(bytes + 4 * i, r.data64[i]);
        }
        break;
    case 16:
        for (int i = 0; write && i < 4; ++i) {
            r.data128[i] = be::Load32(bytes + 4 * i);
        }
        map.vmm_MemAccess(r);
        for (int i = 0; !write && i < 4; ++i) {
            be::Store32(bytes + 4 * i, r.data128[i]);
        }
        break;
    default:
        return true;
    }
    return r.Faulted();
}

// The read and write kinds of a width in bytes.
uint32_t ReadKind(uint32_t width) {
    switch (width) {
    case 1:
        return MEM_READ_8;
    case 2:
        return MEM_READ_16;
    case 4:
        return MEM_READ_32;
    case 8:
        return MEM_READ_64;
    default:
        return MEM_READ_128;
    }
}
uint32_t WriteKind(uint32_t width) {
    return ReadKind(width) | MEM_WRITE_BIT;
}

class Test_Bus {
public:
    Test_Bus(Top_Mem_Map& map, int32_t space) : m_map(map), m_space(space) {}

    bool Write(uint32_t width, uint64_t address, const uint8_t* bytes) {
        uint8_t copy[16];
        std::copy(bytes, bytes + width, copy);
        return Transfer(m_map, m_space, WriteKind(width), address, copy);
    }
    bool Read(uint32_t width, uint64_t address, uint8_t* bytes) {
        std::fill(bytes, bytes + width, uint8_t{0});
        return Transfer(m_map, m_space, ReadKind(width), address, bytes);
    }

    bool Write8(uint64_t address, uint8_t value) { return Write(1, address, &value); }
    bool Read8(uint64_t address, uint8_t& value) { return Read(1, address, &value); }
    bool Write16(uint64_t address, uint16_t value) {
        uint8_t b[2];
        be::Store16(b, value);
        return Write(2, address, b);
    }
    bool Read16(uint64_t address, uint16_t& value) {
        uint8_t b[2];
        const bool faulted = Read(2, address, b);
        value = be::Load16(b);
        return faulted;
    }
    bool Write32(uint64_t address, uint32_t value) {
        uint8_t b[4];
        be::Store32(b, value);
        return Write(4, address, b);
    }
    bool Read32(uint64_t address, uint32_t& value) {
        uint8_t b[4];
        const bool faulted = Read(4, address, b);
        value = be::Load32(b);
        return faulted;
    }

private:
    Top_Mem_Map& m_map;
    int32_t m_space;
};

// ---- Pseudo-random data ----------------------------------------------------------------------------

constexpr uint32_t kRandomSeed = 0x285A44BF;
constexpr uint32_t kRandomMix = 0x60102040;

uint16_t NextRandom(uint32_t& x) {
    x = std::rotl(x ^ kRandomMix, 7);
    return static_cast<uint16_t>(x);
}

// ---- Increment -------------------------------------------------------------------------------------

constexpr uint32_t kIncrementWidths[] = {1, 2, 4, 8, 16};

// The item at the address: up to 32 bits the low bytes of increment + address; wider items hold one such
// sum per word, the word at the lowest address the largest.
void IncrementItem(uint8_t* bytes, uint32_t width, uint32_t address, uint32_t increment) {
    const uint32_t sum = increment + address;
    if (width < 4) {
        for (uint32_t i = 0; i < width; ++i) {
            bytes[i] = static_cast<uint8_t>(sum >> (8 * (width - 1 - i)));
        }
        return;
    }
    // Items are at most 128 bits; the bound also lets the compiler see the writes stay in the item.
    const uint32_t words = (width > 16 ? 16 : width) / 4;
    for (uint32_t i = 0; i < words; ++i) {
        be::Store32(bytes + 4 * i, sum + 4 * (words - 1 - i));
    }
}

// ---- Seam ------------------------------------------------------------------------------------------

constexpr uint8_t kSeamPattern[32] = {
    0x11, 0x12, 0x13, 0x14, 0xA7, 0xA8, 0xA9, 0xAA, 0x21, 0x22, 0x23, 0x24, 0xB7, 0xB8, 0xB9, 0xBA,
    0x31, 0x32, 0x33, 0x34, 0xC7, 0xC8, 0xC9, 0xCA, 0x41, 0x42, 0x43, 0x44, 0xD7, 0xD8, 0xD9, 0xDA,
};
constexpr uint32_t kSeamReach = 16;
constexpr uint32_t kSeamReadWidths[] = {1, 2, 4, 8, 16};
// The highest position at which the whole pattern still lies inside the address space.
constexpr int64_t kLastSeamPosition = static_cast<int64_t>(kAddressSpaceEnd - sizeof kSeamPattern);

uint64_t SeamPosition(int64_t position) {
    return static_cast<uint64_t>(std::clamp<int64_t>(position, 0, kLastSeamPosition));
}

class Seam_Run {
public:
    Seam_Run(Top_Mem_Map& map, int32_t space, uint32_t address)
        : m_bus(map, space), m_first(SeamPosition(static_cast<int64_t>(address) - kSeamReach)),
          m_last(SeamPosition(static_cast<int64_t>(address) + kSeamReach)) {}

    // Zero in every byte of the positions; the number of writes that faulted.
    int32_t Clear() {
        int32_t faults = 0;
        for (uint64_t j = m_first; j <= m_last; ++j) {
            faults += m_bus.Write8(j, 0) ? 1 : 0;
        }
        return faults;
    }
    int32_t CheckCleared() {
        int32_t failures = 0;
        for (uint64_t j = m_first; j <= m_last; ++j) {
            uint8_t value = 0;
            failures += (m_bus.Read8(j, value) || value != 0) ? 1 : 0;
        }
        return failures;
    }
    // The pattern at the position in items of the width; the number of writes that faulted.
    int32_t WritePattern(uint64_t j, uint32_t width) {
        int32_t faults = 0;
        for (uint32_t k = 0; k < sizeof kSeamPattern; k += width) {
            faults += m_bus.Write(width, j + k, kSeamPattern + k) ? 1 : 0;
        }
        return faults;
    }
    // Every item of the width that lies inside the pattern, read at each byte offset.
    int32_t ReadAtEveryOffset(uint64_t j, uint32_t width) {
        int32_t failures = 0;
        for (uint32_t k = 0; k + width <= sizeof kSeamPattern; ++k) {
            uint8_t got[16];
            const bool faulted = m_bus.Read(width, j + k, got);
            failures += (faulted || !std::equal(got, got + width, kSeamPattern + k)) ? 1 : 0;
        }
        return failures;
    }
    // The pass of one write width: the pattern at each position, read back byte by byte.
    int32_t BytePass(uint32_t width, bool countWriteFaults) {
        int32_t failures = 0;
        for (uint64_t j = m_first; j <= m_last; ++j) {
            const int32_t faults = WritePattern(j, width);
            failures += countWriteFaults ? faults : 0;
            failures += ReadAtEveryOffset(j, 1);
        }
        return failures;
    }
    int32_t WidePass() {
        int32_t failures = 0;
        for (uint64_t j = m_first; j <= m_last; ++j) {
            failures += WritePattern(j, 4);
            for (uint32_t width : kSeamReadWidths) {
                failures += ReadAtEveryOffset(j, width);
            }
        }
        return failures;
    }

private:
    Test_Bus m_bus;
    uint64_t m_first;
    uint64_t m_last;
};

// ---- Byte order ------------------------------------------------------------------------------------

constexpr uint8_t kByteOrderBytes[4] = {0x81, 0x82, 0x83, 0x84};
constexpr uint8_t kByteOrderExpected[8] = {0x41, 0x43, 0x42, 0x44, 0x21, 0x22, 0x23, 0x24};

} // namespace

void Top_Mem_Map::TestAddressLines(Top_Mem_Map& map, int32_t& failures, uint32_t first, uint32_t last,
                                   int32_t space) {
    Test_Bus bus(map, space);
    for (int32_t bit = 0; bit < 32; ++bit) {
        const uint32_t partner = first ^ (1u << bit);
        if (partner < first || partner > last) {
            continue;
        }
        const uint8_t pattern = static_cast<uint8_t>(0xC0 + bit);
        const uint8_t inverse = static_cast<uint8_t>(~pattern);
        uint8_t value = 0;
        bus.Write8(first, pattern);
        if (bus.Read8(first, value) || value != pattern) {
            ++failures;
            return;
        }
        bus.Write8(partner, inverse);
        if (bus.Read8(partner, value) || value != inverse) {
            ++failures;
            return;
        }
        bus.Read8(first, value);
        if (value != pattern) {
            char text[64];
            std::snprintf(text, sizeof text, "Address bit %d stuck", bit);
            TheScreen().Warning(text, "");
            ++failures;
            return;
        }
    }
}

void Top_Mem_Map::TestDataLines(Top_Mem_Map& map, int32_t& failures, uint32_t address, int32_t space) {
    Test_Bus bus(map, space);
    for (int32_t bit = 0; bit < 32; ++bit) {
        const uint32_t mask = 1u << bit;
        if (bus.Write32(address, mask)) {
            ++failures;
        }
        uint32_t value = 0;
        if (bus.Read32(address, value) || value != mask) {
            const int32_t other = std::countr_zero(value & ~mask);
            char text[64];
            std::snprintf(text, sizeof text, "Data bit %d stuck to data bit %d", bit, other);
            TheScreen().Warning(text, "");
            ++failures;
            return;
        }
    }
}

void Top_Mem_Map::TestRandom(Top_Mem_Map& map, int32_t& failures, uint32_t start, uint32_t end,
                             int32_t space) {
    const uint32_t evenEnd = end & ~1u;
    if (start >= evenEnd || (evenEnd != 0xFFFFFFFE && start >= evenEnd - 2)) {
        ++failures;
        return;
    }
    Test_Bus bus(map, space);
    for (uint16_t complement : {uint16_t{0}, uint16_t{0xFFFF}}) {
        uint32_t x = kRandomSeed;
        for (uint64_t a = start; a < evenEnd; a += 2) {
            if (bus.Write16(a, static_cast<uint16_t>(NextRandom(x) ^ complement))) {
                ++failures;
                break;
            }
        }
        x = kRandomSeed;
        for (uint64_t a = start; a < evenEnd; a += 2) {
            const uint16_t expected = static_cast<uint16_t>(NextRandom(x) ^ complement);
            uint16_t value = 0;
            if (bus.Read16(a, value)) {
                ++failures;
                break;
            }
            failures += value != expected ? 1 : 0;
        }
    }
}

void Top_Mem_Map::TestIncrement(Top_Mem_Map& map, int32_t& failures, uint32_t start, uint32_t end,
                                uint32_t increment, int32_t space) {
    Test_Bus bus(map, space);
    for (uint32_t width : kIncrementWidths) {
        uint8_t item[16];
        for (uint64_t a = start; a + width <= end; a += width) {
            IncrementItem(item, width, static_cast<uint32_t>(a), increment);
            bus.Write(width, a, item);
        }
        for (uint64_t a = start; a + width <= end; a += width) {
            IncrementItem(item, width, static_cast<uint32_t>(a), increment);
            uint8_t value[16];
            bus.Read(width, a, value);
            failures += std::equal(item, item + width, value) ? 0 : 1;
        }
    }
}

void Top_Mem_Map::TestSeam(Top_Mem_Map& map, int32_t& failures, uint32_t address, int32_t space) {
    Seam_Run run(map, space, address);
    failures += run.Clear();
    failures += run.CheckCleared();
    failures += run.WidePass();
    run.Clear();
    failures += run.BytePass(2, false);
    run.Clear();
    failures += run.BytePass(1, false);
    failures += run.Clear();
    failures += run.BytePass(8, true);
    failures += run.Clear();
    failures += run.BytePass(16, true);
}

void Top_Mem_Map::TestByteOrder(Top_Mem_Map& map, int32_t& failures, uint32_t address, int32_t space) {
    if (address > kAddressSpaceEnd - sizeof kByteOrderExpected) {
        ++failures;
        return;
    }
    Test_Bus bus(map, space);
    for (uint32_t i = 0; i < sizeof kByteOrderBytes; ++i) {
        bus.Write8(uint64_t{address} + i, kByteOrderBytes[i]);
    }
    for (uint32_t i = 0; i < sizeof kByteOrderBytes; ++i) {
        uint8_t value = 0;
        bus.Read8(uint64_t{address} + i, value);
        failures += value != kByteOrderBytes[i] ? 1 : 0;
    }
    bus.Write16(address, 0x4143);
    bus.Write16(uint64_t{address} + 2, 0x4244);
    bus.Write32(uint64_t{address} + 4, 0x21222324);
    for (uint32_t i = 0; i < sizeof kByteOrderExpected; ++i) {
        uint8_t value = 0;
        bus.Read8(uint64_t{address} + i, value);
        failures += value != kByteOrderExpected[i] ? 1 : 0;
    }
}
