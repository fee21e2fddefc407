#pragma once
// The linker's executable outputs: the ELF/DWARF 2 file, written by the engine's writers over the
// image the link built, and the generic executable text (.gxs) that the simulator's text reader loads.
// The link fills a Link_Exe_Image with its code blocks, entry-table record and symbol tables; its
// atom-chain walks fill the .gxs records of opcodes, entries and code labels.

#include "engine/debuginfo/Code_Save_Target.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Symbol;
class SymbolTableManager;

// Reports one numbered link error with its text.
using Link_Output_Report = std::function<void(int32_t id, const std::string& text)>;

struct Link_Code_Block {
    uint32_t address = 0;
    int32_t space = 0; // LOAD_SPACE_*
    int32_t kind = 0;  // LOAD_KIND_*
    std::vector<uint8_t> bytes;
};

class Link_Exe_Image : public Code_Save_Target {
public:
    explicit Link_Exe_Image(SymbolTableManager& tables);

    int32_t GetTargetType() override;
    SymbolTableManager& GetSymbolTables() override { return m_tables; }
    const char* GetFileType() const override;
    int32_t GetDataEncoding() const override { return byteOrder == 0 ? 2 : 1; }
    uint32_t GetElfFlags() override { return elfFlags; }
    uint32_t GetCodeSignature() const override { return signature; }
    int32_t GetSaveBlock(int32_t n, const uint8_t*& bytes, uint32_t& address, int32_t& length,
                         int32_t& kind) const override;
    int32_t GetEntryTableType(int32_t function) const override;
    uint32_t GetSymbolAddress(const Symbol& symbol) const override;
    // The linker's symbols hold a boolean's bit as its position from the low end.
    Bool_Bit_Offset GetBoolBitOffsetForm() const override { return Bool_Bit_Offset::FROM_LOW_BIT; }

    std::vector<Link_Code_Block> blocks;
    uint32_t entryTableBase = 0;
    // Per channel function: 0 standard, 1 any other kind, -1 none.
    int32_t entryTableKinds[32];
    uint32_t byteOrder = 0; // 0 most significant byte first
    uint32_t signature = 0;
    uint32_t elfFlags = 0; // 2 for eTPU2 code
    // The producer of tables that name none; empty for the fallback text.
    std::string producer;

private:
    SymbolTableManager& m_tables;
};

// The effective address: 0 for a declaration, else the symbol's own address plus that of the symbol
// that encloses it.
uint32_t LinkEffectiveAddress(const Symbol& symbol);

// The initialised-data block of -elfgd: the data memory from the lowest used address rounded down to
// a multiple of 4 up to the end of the used range rounded up to one; no block for an empty range.
void AddGlobalDataBlock(Link_Exe_Image& image, const std::vector<uint8_t>& dataMemory, uint32_t low,
                        uint32_t end);

// 0, or 1 after reporting that the file could not be created. Without eTPU debug information
// (-etdbg-) the entry line lists are not written.
int32_t WriteElfDwarfFile(Link_Exe_Image& image, const char* path, bool etpuDebug,
                          const Link_Output_Report& report);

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

// An eTPU class the objects declared, with the channel function of its first entry table (-1 none).
struct Gxs_Class {
    std::string name;
    int32_t function = -1;
};

struct Gxs_Records {
    std::vector<Gxs_Opcode> opcodes;
    std::vector<Gxs_Entry> entries;
    std::vector<Gxs_Class> classes;
    std::vector<Gxs_Label> labels;
};

// The global data variables of every table, as the linker collects them, without limit.
std::vector<Symbol*> CollectLinkGlobalData(SymbolTableManager& tables);
// The channel-frame members of one class: the global table's, then each file table's.
std::vector<std::pair<Symbol*, const char*>> CollectClassMembers(SymbolTableManager& tables,
                                                                 const char* className);

// 0, or 1 after reporting that the file could not be created or written; a failure leaves any
// earlier file under the path whole.
int32_t WriteGxsFile(Link_Exe_Image& image, const Gxs_Records& records, const char* path,
                     const Link_Output_Report& report);
