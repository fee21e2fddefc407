#pragma once
// The questions the linker's passes and writers ask of its symbol tables: which variable lies at an
// address, which member of a class has a name, which type is visible under a name, how much memory is
// used, which C type name describes a symbol; the alias symbols made for hard-coded addresses that no
// variable covers; the small type utilities and the host-interface keywords. Every query visits the
// global table first, then each file table in order; the first match wins.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class ETpuLinker;
class ScopeBlock;
class Symbol;
class SymbolType;

// The one address rule of every query and fixup: 0 for a declaration, else the symbol's own address
// plus its enclosing symbol's.
int32_t SymbolAddress(const Symbol* symbol);

// Collections, in table order.
std::vector<Symbol*> GlobalVariables(const ETpuLinker& linker, bool engineRelative);
std::vector<Symbol*> ChanFrameMembers(const ETpuLinker& linker, const char* className);
// Every variable of the global or engine area as the symbol tables collect them; nested, when given,
// marks those of inner scopes.
std::vector<Symbol*> CollectArea(const ETpuLinker& linker, bool engine, std::vector<bool>* nested = nullptr);
// The members of every class from one walk, by class name, each list as ChanFrameMembers gives it.
std::unordered_map<std::string, std::vector<Symbol*>> ChanFrameMembersByClass(const ETpuLinker& linker);

int32_t FindScopeSymbolAtAddress(const ETpuLinker& linker, const char* className, int32_t address,
                                 int32_t size, Symbol*& out);
// The address index of the symbol model is not kept, so the flag is always 0.
int32_t FindGlobalVariableAt(const ETpuLinker& linker, int32_t address, int32_t size, Symbol*& out,
                             int32_t& indexed);
int32_t FindEngineVariableAt(const ETpuLinker& linker, int32_t address, int32_t size, Symbol*& out,
                             int32_t& indexed);
ScopeBlock* FindScopeOfSymbol(const ETpuLinker& linker, const Symbol* symbol);

Symbol* FindClassMemberByName(const ETpuLinker& linker, const char* member, const char* className);
Symbol* FindGlobalVariableByName(const ETpuLinker& linker, const char* name);
Symbol* FindEngineVariableByName(const ETpuLinker& linker, const char* name);
Symbol* FindMemberSymbol(const ETpuLinker& linker, const char* scopeName, const char* member,
                         const char* className);
SymbolType* FindTypeByName(const ETpuLinker& linker, const char* name, bool tag);
SymbolType* FindSymbolTypeInScopes(const ETpuLinker& linker, const char* name, const ScopeBlock* block,
                                   bool tag);
ScopeBlock* FindFunctionScope(const ETpuLinker& linker, const char* name);
// 0 with the user-visible name of the thread label, 1 when none was recorded.
int32_t FindUserThreadLabel(const ETpuLinker& linker, const char* label, std::string& out);

// Function symbols: C functions are those whose return kind is not that of an eTPU thread.
int32_t CountCFunctions(const ETpuLinker& linker);
std::vector<Symbol*> CollectCFunctions(const ETpuLinker& linker);
std::vector<Symbol*> CollectThreads(const ETpuLinker& linker);

// Alias symbols: 0, or 1 for an empty name, a negative address, a size outside 1 to 4 or no class.
int32_t AddChanAliasSymbol(ETpuLinker& linker, const char* name, int32_t address, const char* className,
                           int32_t size);
int32_t AddGlobalAliasSymbol(ETpuLinker& linker, const char* name, int32_t address, int32_t size);
int32_t AddEngineAliasSymbol(ETpuLinker& linker, const char* name, int32_t address, int32_t size);
// A failure to add is the fatal internal diagnostic of its kind.
void MakeChanAlias(ETpuLinker& linker, int32_t width, int32_t address, const char* className);
void MakeGlobalAlias(ETpuLinker& linker, int32_t width, int32_t address);
void MakeEngineAlias(ETpuLinker& linker, int32_t width, int32_t address);
std::string ChanAliasName(const char* className, int32_t address, int32_t width);
std::string GlobalAliasName(int32_t address, int32_t width, bool engineRelative);

// Type utilities.
uint32_t SymbolTypeKind(const Symbol* symbol);
uint32_t TypeKind(const SymbolType* type);
const SymbolType* SymbolBaseType(const Symbol* symbol);
const SymbolType* BaseType(const SymbolType* type);
const SymbolType* ElementBaseType(const SymbolType* type);
int32_t ArrayElementCount(const SymbolType* type);
// Over the symbols that are not declarations and not excluded (the parallel flags, may be empty).
int32_t CountAggregateTypes(const std::vector<Symbol*>& symbols, const std::vector<bool>& excluded);
struct Aggregate_Use {
    const SymbolType* type;
    const SymbolType* typedefUsed; // none when reached directly
};
std::vector<Aggregate_Use> CollectAggregateTypes(const std::vector<Symbol*>& symbols,
                                                 const std::vector<bool>& excluded, size_t max);
std::string GetCTypeName(const SymbolType* type, bool scalar);
void BitFieldPosition(const SymbolType* member, const SymbolType* structure, int32_t& unitOffset,
                      int32_t& bitOffset);
int32_t BitSizeToBytes(int32_t bits);

// Memory usage.
int32_t GetGlobalDataSize(const ETpuLinker& linker);
int32_t GetEngineDataSize(const ETpuLinker& linker);
int32_t GetChanFrameSize(const ETpuLinker& linker, const char* className);

// Host-interface macro keywords.
int32_t LookupHostMacroKeyword(const char* text);
const char* HostMacroKeywordName(int32_t id);
