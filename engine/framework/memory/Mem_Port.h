#pragma once
// A port into one target's memory with a request of its own that it reuses for every access: program
// space (6) for the plain forms, supervisor data space (5) for the Data forms. The pointer forms advance
// the caller's address by the access size when asked to.

#include "engine/framework/memory/Mem_Access_Data.h"

#include <cstdint>

class Top_Obj_Mgr;

class Mem_Port {
public:
    Mem_Port(Top_Obj_Mgr& manager, int32_t targetIndex) : m_manager(&manager), m_targetIndex(targetIndex) {}

    // Writes answer non-zero when the access got a bus fault; reads answer the data, which a failed
    // access leaves as the request held it.
    int32_t Write8(uint32_t address, uint8_t value) {
        return Write(SUPV_PROGRAM_SPACE, MEM_WRITE_8, address, value);
    }
    int32_t Write16(uint32_t address, uint16_t value) {
        return Write(SUPV_PROGRAM_SPACE, MEM_WRITE_16, address, value);
    }
    int32_t Write32(uint32_t address, uint32_t value) {
        return Write(SUPV_PROGRAM_SPACE, MEM_WRITE_32, address, value);
    }
    int32_t Write8(uint32_t* address, uint8_t value, int32_t increment);
    int32_t Write16(uint32_t* address, uint16_t value, int32_t increment);
    int32_t Write32(uint32_t* address, uint32_t value, int32_t increment);
    uint8_t Read8(uint32_t address) {
        return static_cast<uint8_t>(Read(SUPV_PROGRAM_SPACE, MEM_READ_8, address));
    }
    uint16_t Read16(uint32_t address) {
        return static_cast<uint16_t>(Read(SUPV_PROGRAM_SPACE, MEM_READ_16, address));
    }
    uint32_t Read32(uint32_t address) { return Read(SUPV_PROGRAM_SPACE, MEM_READ_32, address); }
    uint8_t Read8(uint32_t* address, int32_t increment);
    uint16_t Read16(uint32_t* address, int32_t increment);
    uint32_t Read32(uint32_t* address, int32_t increment);

    int32_t DataWrite8(uint32_t address, uint8_t value) {
        return Write(SUPV_DATA_SPACE, MEM_WRITE_8, address, value);
    }
    int32_t DataWrite16(uint32_t address, uint16_t value) {
        return Write(SUPV_DATA_SPACE, MEM_WRITE_16, address, value);
    }
    int32_t DataWrite32(uint32_t address, uint32_t value) {
        return Write(SUPV_DATA_SPACE, MEM_WRITE_32, address, value);
    }
    int32_t DataWrite8(uint32_t* address, uint8_t value, int32_t increment);
    int32_t DataWrite16(uint32_t* address, uint16_t value, int32_t increment);
    int32_t DataWrite32(uint32_t* address, uint32_t value, int32_t increment);
    uint8_t DataRead8(uint32_t address) {
        return static_cast<uint8_t>(Read(SUPV_DATA_SPACE, MEM_READ_8, address));
    }
    uint16_t DataRead16(uint32_t address) {
        return static_cast<uint16_t>(Read(SUPV_DATA_SPACE, MEM_READ_16, address));
    }
    uint32_t DataRead32(uint32_t address) { return Read(SUPV_DATA_SPACE, MEM_READ_32, address); }
    uint8_t DataRead8(uint32_t* address, int32_t increment);
    uint16_t DataRead16(uint32_t* address, int32_t increment);
    uint32_t DataRead32(uint32_t* address, int32_t increment);

    // Four 16-bit writes (0x1234, 0x5678, 0x9ABC, 0xDEF0) at the address, advancing it by 2 each time;
    // answers how many faulted. Without the keep flag the caller's address is restored.
    int32_t WriteTest(uint32_t* address, int32_t keep);
    int32_t WriteTest(uint32_t address) { return WriteTest(&address, 1); }

    const Mem_Access_Data& GetRequest() const { return m_request; }

private:
    int32_t Write(int32_t space, uint32_t kind, uint32_t address, uint32_t value);
    uint32_t Read(int32_t space, uint32_t kind, uint32_t address);
    void Issue(int32_t space, uint32_t kind, uint32_t address);

    Top_Obj_Mgr* m_manager;
    int32_t m_targetIndex;
    Mem_Access_Data m_request;
};

// Compares two files byte for byte with the exit status of the system's file-compare program: 0 the
// same, 1 different, 2 when either cannot be read, -1 when a name is missing.
int32_t CompareFilesFc(const char* first, const char* second);

// Bit n (modulo 32) of a byte.
inline bool TestBit(uint8_t byte, int32_t n) {
    const uint32_t bit = static_cast<uint32_t>(n) & 31;
    return bit < 8 && ((byte >> bit) & 1) != 0;
}
