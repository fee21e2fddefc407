// The names under which an eTPU function and its entry table are shown, from the loaded executable's
// symbols.

#include "engine/etpu/sim/Top_ETpu_Target.h"

#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Serves as both the allocation size and the limit given to the symbol collection, which must stay
// equal.
constexpr int32_t kMaxEntryTables = 1024;
constexpr size_t kDemangleRoom = 1024;

// An array of 32 entry structures: the entry table of one or more functions.
bool IsEntryTableType(const SymbolType* type) {
    // Typedefs are removed first, so an aliased array is still recognized; a null type is rejected
    // just below.
    type = SymbolType::SkipTypedefs(type);
    if (!type || type->m_kind != KIND_ARRAY) {
        return false;
    }
    const SymbolType* element = type->m_baseType;
    // The name may sit on the array, on its element type, or on the type behind the element's
    // typedef, and any one is enough.
    const bool named = (type->m_name && std::strcmp(type->m_name, "ETPUEntry") == 0) ||
                       (element && element->m_name && std::strcmp(element->m_name, "ETPUEntry") == 0) ||
                       (SymbolType::SkipTypedefs(element) && SymbolType::SkipTypedefs(element)->m_name &&
                        std::strcmp(SymbolType::SkipTypedefs(element)->m_name, "ETPUEntry") == 0);
    // Without a stored length the count comes from the inclusive bounds: 0 to 31 gives 32.
    const int32_t elements = type->m_length > 0 ? type->m_length : type->m_highBound - type->m_lowBound + 1;
    return named && elements == 32;
}

// A long name is cut to the caller's room, as thread names are.
void CopyCut(char* buffer, size_t length, const char* text) {
    if (buffer && length > 0) {
        std::snprintf(buffer, length, "%s", text ? text : "");
    }
}

} // namespace

// Prefers a plain function name, then a demangled entry table symbol, then a fixed word. It
// returns 0 in each case.
int32_t Top_ETpu_Target::GetEntryTableNames(int32_t function, char* functionName, char* tableName,
                                            size_t length) {
    SymbolTableManager& symbols = GetSymbolTables();
    const char* name = nullptr;
    if (symbols.GetFunctionNumName(function, name) == 0 && name && !Text::IsMangled(name)) {
        CopyCut(functionName, length, name);
        CopyCut(tableName, length, "");
        return 0;
    }
    auto tables = std::make_unique<Symbol*[]>(kMaxEntryTables);
    int32_t count = 0;
    symbols.CollectSymbolsOfKind(KIND_ARRAY, tables.get(), count, kMaxEntryTables);
    const Symbol* found = nullptr;
    // There is no early exit, so the last matching table wins.
    for (int32_t i = 0; i < count; ++i) {
        const Symbol* s = tables[static_cast<size_t>(i)];
        // The symbol's mask has one bit per function number modulo 32, so function 33 tests bit 1.
        if (IsEntryTableType(s->m_type) && ((s->m_functionMask >> (function & 31)) & 1u) != 0 &&
            Text::IsMangled(s->m_name)) {
            found = s;
        }
    }
    char scope[kDemangleRoom] = {};
    char rest[kDemangleRoom] = {};
    // One size is passed for both buffers, so they must stay equally large. The scope part becomes
    // the function name and the rest the table name.
    if (found && Text::DemangleName(found->m_name, scope, rest, sizeof scope, false) == 0) {
        CopyCut(functionName, length, scope);
        CopyCut(tableName, length, rest);
        return 0;
    }
    CopyCut(functionName, length, "function");
    CopyCut(tableName, length, "");
    return 0;
}
