#pragma once
// The map file of a link: where each translation unit, function, label and variable ended up in code
// memory, global data memory, the engine-relative space and the channel frames. It reads only what the
// earlier passes left: the translation-unit list, the placed atom chain, the fixed-up symbols and the
// entry tables.

#include <cstdint>
#include <string>

class ETpuLinker;
class Optimizer;
class Symbol;
class SymbolType;

inline constexpr int32_t kLinkMsgMapNotOpened = 59585;

// 0, or 1 after error 59585 when the file cannot be created (then nothing is written).
int32_t WriteMapFile(ETpuLinker& linker, const Optimizer& chain, const char* path, uint32_t codeSize);

// The column writers, appending to the text: a type name cut or padded to 20 characters, and the scope
// column (with a symbol), the separator and the name.
void MapTypeColumn(std::string& out, const SymbolType* type);
void MapNameColumn(std::string& out, const ETpuLinker& linker, const char* name, const Symbol* symbol,
                   const char* separator);
