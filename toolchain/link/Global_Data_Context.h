#pragma once
// The linker's view of the symbols the object files describe: each finished debug-symbol record is
// merged into the symbol tables (types, symbols, blocks, members, tags), global symbols are checked
// against earlier ones of the same name, and data symbols get their addresses in the global and the
// engine-relative data memories. Scratchpad variables are placed once every object is read.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/File_Name.h"
#include "toolchain/link/Link_Object_Handler.h"

class ETpuLinker;
class Optimizer;
class ScopeBlock;
class Symbol;
class SymbolTable;
class SymbolType;

inline constexpr int32_t kGlobalDataLimit = 0x400;
inline constexpr int32_t kEngineDataLimit = 0x200;
inline constexpr int32_t kRegisterTypeCount = 25;

struct Shared_Scratchpad {
    Symbol* symbol = nullptr;
    ScopeBlock* block = nullptr;
    ScopeBlock* outermost = nullptr;
    int32_t chain = -1; // the next record of the same sharing chain, -1 at its end
};

class Global_Data_Context {
public:
    Global_Data_Context(ETpuLinker& linker, Link_Object_Handler& records, const Optimizer& chain);
    ~Global_Data_Context();
    Global_Data_Context(const Global_Data_Context&) = delete;
    Global_Data_Context& operator=(const Global_Data_Context&) = delete;

    void StartObjectData(const File_Name& object);
    void AddRegisterSymbols();
    SymbolType* BuildRecordType(const Debug_Symbol_Record& r);
    void MergeGlobalSymbol(const Debug_Symbol_Record& r);
    bool CheckMemoryLimits(bool final);
    bool ShareScratchpadLocation(Symbol* symbol);

    ETpuLinker& linker;
    Link_Object_Handler& records;
    const Optimizer& chain;

    ScopeBlock* currentBlock = nullptr;
    Symbol* pendingFunction = nullptr;
    SymbolType* currentAggregate = nullptr;
    bool completesAggregate = false;
    // A new aggregate until its end record places it.
    std::unique_ptr<SymbolType> newAggregate;
    int32_t unitIndex = -1;
    int32_t globalDataBase = 0;
    int32_t globalDataEnd = kGlobalDataLimit;
    int32_t objectGlobalSize = 0;
    int32_t engineDataBase = 0;
    int32_t objectEngineSize = 0;
    std::array<SymbolType*, kRegisterTypeCount> registerTypes{};
    std::vector<Symbol*> scratchpadSymbols;
    std::vector<Shared_Scratchpad> sharedScratchpad;
    int32_t globalScratchpadBase = 0;
    int32_t globalScratchpadSize = 0;
    int32_t engineScratchpadBase = 0;
    int32_t engineScratchpadSize = 0;

private:
    SymbolTable* FirstTable() const;
    SymbolTable* CurrentTable() const;
    void Keep(SymbolType* type);
    SymbolType* FindNamedType(const std::string& name, uint32_t kind, bool alsoGlobal) const;
    void MergeData(const Debug_Symbol_Record& r, SymbolType* type);
    void Block(const Debug_Symbol_Record& r);
    void Tag(const Debug_Symbol_Record& r, uint32_t kind);
    void Class(const Debug_Symbol_Record& r);
    void PlaceInScopeOrFile(Symbol* s, bool asStatic);
    void NameForUnit(Symbol* s);
    int32_t Error(int32_t id, const char* format, const char* name);
    bool PlaceScratchpad(bool final, bool engine);
};

// 0 with the usage that the thread, else the C function, of that name recorded; 1 when none has one.
int32_t GetFunctionStackUsage(const ETpuLinker& linker, const char* name, int32_t& usage);
