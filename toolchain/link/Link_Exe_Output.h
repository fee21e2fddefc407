#pragma once
// The linker's executable outputs: the ELF/DWARF 2 file, written by the engine's writers over the
// link's image (its save target), and the generic executable text (.gxs) that the simulator's text
// reader loads. The link's walks of its atom chain and symbol tables fill the .gxs records; every
// address of a symbol is the image's (Code_Save_Target::GetSymbolAddress).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Code_Save_Target;
class ETpuLinker;
class Optimizer;
class Symbol;

// Reports one numbered link error with its text.
using Link_Output_Report = std::function<void(int32_t id, const std::string& text)>;

// 0, or 1 after reporting that the file could not be created. Without eTPU debug information
// (-etdbg-) the entry line lists are not written.
int32_t WriteElfDwarfFile(Code_Save_Target& image, const char* path, bool etpuDebug,
                          const Link_Output_Report& report);

// The initialised-data block of -elfgd over the used data range [low, end): from low rounded down to
// a multiple of 4 to end rounded up to one. False, with no block to add, for an empty range.
bool GlobalDataBlockRange(uint32_t low, uint32_t end, uint32_t& start, int32_t& length);

struct Gxs_Opcode {
    uint32_t address = 0;
    uint32_t opcode = 0;
    int32_t line = 0;
    std::string file;
};

struct Gxs_Entry {
    uint32_t address = 0;
    uint16_t word = 0;
    std::string className;
    std::string tableName;
    int32_t line = 0;
    std::string file;
};

struct Gxs_Label {
    uint32_t address = 0;
    std::string name;
    int32_t line = 0;
    std::string file;
};

// An eTPU class the objects declared: the channel function of its first entry table (-1 none) and
// the members of its channel frame, as collected from the global table and then each file table.
struct Gxs_Class {
    std::string name;
    int32_t function = -1;
    std::vector<const Symbol*> members;
};

struct Gxs_Records {
    std::vector<Gxs_Opcode> opcodes;
    std::vector<Gxs_Entry> entries;
    // The global data variables of every table, in collection order.
    std::vector<const Symbol*> globals;
    std::vector<Gxs_Class> classes;
    std::vector<Gxs_Label> labels;
};

// What a link hands the .gxs file: the opcodes and labels of its atom chain in chain order, every entry
// of its tables, its global data variables and the channel frame of each class its objects declared.
Gxs_Records CollectGxsRecords(const ETpuLinker& linker, const Optimizer& chain);

// 0, or 1 after reporting that the file could not be created or written; a failure leaves any
// earlier file under the path whole.
int32_t WriteGxsFile(Code_Save_Target& image, const Gxs_Records& records, const char* path,
                     const Link_Output_Report& report);
