#pragma once
// One read or write of target memory, as every requester hands it to a memory map's vmm_MemAccess:
// address, address space and access kind in; the data of the kind's width in or out; fault marks and
// wait states out. The map only ever sets the marks, so the requester clears them before each call.
//
// Data values are host numbers; the map stores them most significant byte first. 64- and 128-bit values
// travel as 32-bit words, the word at the lowest address (the most significant) first.

#include <cstdint>

// Access kinds: bit 3 marks a write, the low three bits the width.
enum Mem_Access_Kind : uint32_t {
    MEM_READ_8 = 2,
    MEM_READ_16 = 3,
    MEM_READ_24 = 4,
    MEM_READ_32 = 5,
    MEM_READ_64 = 6,
    MEM_READ_128 = 7,
    MEM_WRITE_8 = 10,
    MEM_WRITE_16 = 11,
    MEM_WRITE_24 = 12,
    MEM_WRITE_32 = 13,
    MEM_WRITE_64 = 14,
    MEM_WRITE_128 = 15,
};
constexpr uint32_t MEM_ACCESS_KINDS = 16;
constexpr uint32_t MEM_WRITE_BIT = 8;
// Build-script masks select kinds by bit k for kind k.
constexpr uint32_t MEM_ALL_KINDS = 0xFFFF;

// Address spaces, numbered like the function codes of the CPU32 bus.
enum FUNCTION_CODE : int32_t {
    FC0 = 0,
    USER_DATA_SPACE = 1,
    USER_PROGRAM_SPACE = 2,
    FC3 = 3,
    FC4 = 4,
    SUPV_DATA_SPACE = 5,
    SUPV_PROGRAM_SPACE = 6,
    FC7 = 7,
};
constexpr int32_t ADDRESS_SPACES = 8;

// The fields keep the record's order; they are naturally aligned so that code may take references to
// them.
struct Mem_Access_Data {
    uint32_t address = 0;
    uint8_t data8 = 0;
    uint16_t data16 = 0;
    uint32_t data24 = 0; // low 24 bits
    uint32_t data32 = 0;
    uint32_t data64[2] = {0, 0};
    uint32_t data128[4] = {0, 0, 0, 0};
    int32_t space = 0;
    uint32_t kind = 0;
    uint8_t busFault = 0;
    uint8_t addressFault = 0;
    uint8_t privilegeFault = 0;
    uint8_t report = 0; // also report out-of-bounds and misaligned accesses
    uint32_t waitStates = 0;

    void Set(uint32_t newAddress, int32_t newSpace, uint32_t newKind) {
        address = newAddress;
        space = newSpace;
        kind = newKind;
    }
    // Clears the three marks and the report flag.
    void ClearMarks() {
        busFault = 0;
        addressFault = 0;
        privilegeFault = 0;
        report = 0;
    }
    bool Faulted() const { return (busFault | addressFault | privilegeFault) != 0; }
};

// Bytes moved by a kind: 1, 2, 3, 4, 8 or 16; 0 for the unused kinds 0, 1, 8 and 9.
constexpr uint32_t MemAccessSize(uint32_t kind) {
    constexpr uint8_t sizes[8] = {0, 0, 1, 2, 3, 4, 8, 16};
    return sizes[kind & 7];
}
constexpr bool IsMemWrite(uint32_t kind) {
    return (kind & MEM_WRITE_BIT) != 0;
}

struct Mem_Access_Kind_Row {
    uint32_t row;
    const char* traceName;
    const char* reportName;
};

// The names keep their blanks: the trace and the memory map report align on them.
inline constexpr Mem_Access_Kind_Row g_memAccessKindTable[MEM_ACCESS_KINDS] = {
    {0, "Unused type 0", "UNUSED_MEM_ACCESS_TYPE_0"},
    {1, "Unused type 1", "UNUSED_MEM_ACCESS_TYPE_1"},
    {2, "8-Bit  Read", "Read_8  "},
    {3, "16-Bit Read", "Read_16 "},
    {4, "24-Bit Read", "Read_24 "},
    {5, "32-Bit Read", "Read_32 "},
    {6, "64-Bit Read", "Read_64 "},
    {7, "128-Bit Read", "Read_128 "},
    {8, "Unused type 3", "UNUSED_MEM_ACCESS_TYPE_3"},
    {9, "Unused type 4", "UNUSED_MEM_ACCESS_TYPE_4"},
    {10, "8-Bit  Write", "Write_8 "},
    {11, "16-Bit Write", "Write_16"},
    {12, "24-Bit Write", "Write_24"},
    {13, "32-Bit Write", "Write_32"},
    {14, "64-Bit Write", "Write_64"},
    {15, "128-Bit Write", "Write_128"},
};

struct Function_Code_Row {
    int32_t row;
    const char* name;
};

inline constexpr Function_Code_Row g_functionCodeTable[ADDRESS_SPACES] = {
    {0, "FC0"}, {1, "User Data Space"},       {2, "User Program Space"},       {3, "FC3"},
    {4, "FC4"}, {5, "Supervisor Data Space"}, {6, "Supervisor Program Space"}, {7, "FC7"},
};

// The trace's name of a kind (kind modulo 16).
inline const char* MemAccessTraceName(uint32_t kind) {
    return g_memAccessKindTable[kind & 15].traceName;
}
