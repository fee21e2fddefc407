/*
 * Turns typed reads and writes into requests on one target's memory map. Every form ends in Issue,
 * which refills the port's single request and hands it to the map; data and fault state come back
 * in that same request. The pointer forms wrap the by-value forms and then move the caller's
 * address.
 */
#include "engine/framework/memory/Mem_Port.h"

#include "common/Flat_Static_File.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

namespace {

// Only an increment of exactly 1 moves the address, and it moves by the access size, not by the
// increment. The sum wraps at 32 bits: 0xFFFFFFFE plus 4 becomes 2.
void Advance(uint32_t* address, int32_t increment, uint32_t size) {
    if (increment == 1) {
        *address += size;
    }
}

} // namespace

void Mem_Port::Issue(int32_t space, uint32_t kind, uint32_t address) {
    m_request.Set(address, space, kind);
    m_request.ClearMarks();
    // The map is looked up for each access rather than kept. With no map nothing is accessed, and
    // the request keeps the data it held.
    if (Top_Mem_Map* map = m_manager->GetMemMap(m_targetIndex)) {
        map->vmm_MemAccess(m_request);
    }
}

int32_t Mem_Port::Write(int32_t space, uint32_t kind, uint32_t address, uint32_t value) {
    // The value must be in the field of the access width before Issue passes the request on.
    switch (kind) {
    case MEM_WRITE_8:
        m_request.data8 = static_cast<uint8_t>(value);
        break;
    case MEM_WRITE_16:
        m_request.data16 = static_cast<uint16_t>(value);
        break;
    default:
        m_request.data32 = value;
        break;
    }
    Issue(space, kind, address);
    // Reduced to 0 or 1 so that WriteTest can add the results up as a count.
    return m_request.busFault != 0 ? 1 : 0;
}

uint32_t Mem_Port::Read(int32_t space, uint32_t kind, uint32_t address) {
    Issue(space, kind, address);
    // The kind picks the field to answer from, since the request has one per width.
    switch (kind) {
    case MEM_READ_8:
        return m_request.data8;
    case MEM_READ_16:
        return m_request.data16;
    default:
        return m_request.data32;
    }
}

int32_t Mem_Port::Write8(uint32_t* address, uint8_t value, int32_t increment) {
    const int32_t result = Write8(*address, value);
    // The address advances even after a bus fault, so a run of accesses keeps its spacing.
    Advance(address, increment, 1);
    return result;
}
int32_t Mem_Port::Write16(uint32_t* address, uint16_t value, int32_t increment) {
    const int32_t result = Write16(*address, value);
    Advance(address, increment, 2);
    return result;
}
int32_t Mem_Port::Write32(uint32_t* address, uint32_t value, int32_t increment) {
    const int32_t result = Write32(*address, value);
    Advance(address, increment, 4);
    return result;
}
uint8_t Mem_Port::Read8(uint32_t* address, int32_t increment) {
    const uint8_t value = Read8(*address);
    Advance(address, increment, 1);
    return value;
}
uint16_t Mem_Port::Read16(uint32_t* address, int32_t increment) {
    const uint16_t value = Read16(*address);
    Advance(address, increment, 2);
    return value;
}
uint32_t Mem_Port::Read32(uint32_t* address, int32_t increment) {
    const uint32_t value = Read32(*address);
    Advance(address, increment, 4);
    return value;
}
int32_t Mem_Port::DataWrite8(uint32_t* address, uint8_t value, int32_t increment) {
    // The two-argument call selects the by-value overload, so this does not recurse.
    const int32_t result = DataWrite8(*address, value);
    Advance(address, increment, 1);
    return result;
}
int32_t Mem_Port::DataWrite16(uint32_t* address, uint16_t value, int32_t increment) {
    const int32_t result = DataWrite16(*address, value);
    Advance(address, increment, 2);
    return result;
}
int32_t Mem_Port::DataWrite32(uint32_t* address, uint32_t value, int32_t increment) {
    const int32_t result = DataWrite32(*address, value);
    Advance(address, increment, 4);
    return result;
}
uint8_t Mem_Port::DataRead8(uint32_t* address, int32_t increment) {
    const uint8_t value = DataRead8(*address);
    Advance(address, increment, 1);
    return value;
}
uint16_t Mem_Port::DataRead16(uint32_t* address, int32_t increment) {
    const uint16_t value = DataRead16(*address);
    Advance(address, increment, 2);
    return value;
}
uint32_t Mem_Port::DataRead32(uint32_t* address, int32_t increment) {
    const uint32_t value = DataRead32(*address);
    Advance(address, increment, 4);
    return value;
}

int32_t Mem_Port::WriteTest(uint32_t* address, int32_t keep) {
    static constexpr uint16_t kPattern[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    const uint32_t start = *address;
    int32_t faults = 0;
    // A fault does not stop the loop; all four writes are tried. From 0x1000 they go to 0x1000,
    // 0x1002, 0x1004 and 0x1006, leaving the address at 0x1008 unless it is restored below.
    for (uint16_t value : kPattern) {
        faults += Write16(address, value, 1);
    }
    if (!keep) {
        *address = start;
    }
    return faults;
}

int32_t CompareFilesFc(const char* first, const char* second) {
    if (!first || !second) {
        return -1;
    }
    switch (compare_files(first, second)) {
    case 0:
        return 0;
    case 1:
        return 1;
    // Any result other than 0 or 1 counts as unreadable.
    default:
        return 2;
    }
}
