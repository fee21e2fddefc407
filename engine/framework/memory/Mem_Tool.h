#pragma once
// The memory dumps to files: S-records, Intel hex, the image text file and the C data-structure file.
// Each reads the range of the request through the target's memory map a line at a time and writes the
// file the target names for it; with a worker it reports progress after each line and ends at a stop
// request, leaving whole lines behind.
//
// Data widths: code 3 shows 8-byte units (0x%016llX in the image, signed %20lld or 0x%016llX in the C
// structure). When a line's length is not a multiple of the unit width, its last bytes are shown one by
// one as byte units, so no byte beyond those read is ever shown.

#include <cstdint>

class Orv_Thread;
class Top_Mem_Map;
class Top_Target;
struct Mem_Tool_Data;

// The option bits of the script command dump_file.
namespace dump_option {
constexpr uint32_t DUMP_FILE_DEFAULT = 0;
constexpr uint32_t ENDIAN_MSB_LSB = 0x2;
constexpr uint32_t ENDIAN_LSB_MSB = 0x4;
constexpr uint32_t NO_ADDR = 0x8;
constexpr uint32_t NO_HEX = 0x10;
constexpr uint32_t NO_ADDR_MODE = 0x20;
constexpr uint32_t NO_SYMBOLS = 0x40;
constexpr uint32_t DATA8 = 0x80;
constexpr uint32_t DATA16 = 0x100;
constexpr uint32_t DATA32 = 0x200;
constexpr uint32_t DATA64 = 0x400;
constexpr uint32_t OUT_DEC = 0x1000;
constexpr uint32_t YES_PRAGMA = 0x2000;
constexpr uint32_t FILE_APPEND = 0x4000;
constexpr uint32_t YES_BLANK_LINES = 0x8000;
} // namespace dump_option

class Mem_Tool {
public:
    Mem_Tool(Top_Target& target, Top_Mem_Map& map) : m_target(target), m_map(map) {}

    // 0 when the file was opened (also after reported errors); 1 when there is no file name or the file
    // could not be opened. The worker may be null.
    int32_t DumpSrecord(const Mem_Tool_Data& request, Orv_Thread* worker);
    int32_t DumpIntelHex(const Mem_Tool_Data& request, Orv_Thread* worker);
    int32_t DumpImage(const Mem_Tool_Data& request, Orv_Thread* worker);
    int32_t DumpCStruct(const Mem_Tool_Data& request, Orv_Thread* worker);

private:
    Top_Target& m_target;
    Top_Mem_Map& m_map;
};
