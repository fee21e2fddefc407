#pragma once
// What an executable reader may reach of the target it loads: the target's type, its symbol tables,
// the code-load list and attribute words of its memory map, and the texts and settings a load leaves
// on it. The simulator's targets implement it; the linker reads executables on a record of its own.

#include "engine/debuginfo/Register_Table.h"

#include <cstdint>

class File_Name;
class SymbolTableManager;

// Address spaces a reader names for a code block: data, and the program space the engine fetches from.
constexpr int32_t LOAD_SPACE_DATA = 5;
constexpr int32_t LOAD_SPACE_PROGRAM = 6;
// What a code block holds.
constexpr int32_t LOAD_KIND_OPCODES = 1;
constexpr int32_t LOAD_KIND_DATA = 2;
constexpr int32_t LOAD_KIND_ENTRIES = 3;

class Code_Load_Target {
public:
    virtual ~Code_Load_Target() = default;

    // The row of the target-type table (3, 4 and 12 the eTPU types, 6, 8 and 10 the CPU32 types).
    virtual int32_t GetTargetType() = 0;
    virtual SymbolTableManager& GetSymbolTables() = 0;
    // Replaces the symbol tables by empty ones; GetSymbolTables must be asked again after it. A record
    // that keeps no tables of its own between loads leaves them as they are.
    virtual void NewSymbolTables() {}

    // The memory map's code-load list and attribute words.
    virtual void AddCodeBlock(const uint8_t* bytes, int32_t length, int32_t space, uint32_t address,
                              int32_t kind) = 0;
    virtual int32_t SetWordFlags(uint32_t address, bool isCode, bool isFlow, bool isEntry) = 0;
    virtual int32_t SetEntryTable(uint32_t base, int32_t function, bool isStandard) = 0;
    // The content kind of the load-list block that holds the address, 0 when none does.
    virtual int32_t GetCodeBlockKind(uint32_t address) const = 0;
    // Whether the attribute word at the byte address is flagged as code.
    virtual bool IsWordExecutable(uint32_t /*address*/) const { return false; }
    // Fills the memory with the map's reset pattern.
    virtual void InitMemory() {}

    // The TPU's type (1 to 3) and code-memory size in bytes; 1 where the target has no such setting.
    virtual int32_t SetMemoryConfig(int32_t /*type*/, int32_t /*size*/) { return 1; }
    virtual int32_t GetMemoryConfig(int32_t& /*type*/, int32_t& /*size*/) { return 1; }
    // The running program's file, beside which the system's other programs are found; 1 when unknown.
    virtual int32_t GetProgramPath(File_Name& /*program*/) const { return 1; }

    virtual void SetFileType(const char* text) = 0;
    virtual const char* GetFileType() const = 0;
    // The reader's message, reported by the load after it.
    virtual void SetLoadWarning(const char* text) = 0;
    virtual void ClearLoadWarning() = 0;
    // 1 for an index outside the compiler-target table (row 0 is then kept).
    virtual int32_t SetCompilerTarget(int32_t index) = 0;
    virtual void SetCodeSignature(uint32_t signature) = 0;

    // One debug message of an executable (an address, a type character and its text); only the eTPU
    // targets and the linker read any.
    virtual void ApplyDebugMessage(uint32_t /*address*/, char /*type*/, const char* /*text*/) {}
    // The memory map's eTPU entry table: 0 standard, 1 alternate, -1 when none is recorded for the
    // function; and the table's base.
    virtual int32_t GetEntryTableType(int32_t /*function*/) const { return -1; }
    virtual uint32_t GetEntryTableBase() const { return 0; }

    // The register-table row of a register id.
    virtual int32_t RegisterIndexOf(int32_t id) const { return GetRegisterRowFromId(id); }
};
