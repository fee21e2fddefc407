/*
 * Holds what the DWARF readers share while they walk the units, then links what they left pending.
 * The nesting context saves its three stack heights on entering a level and restores them on
 * leaving, so what a DIE pushes ends with its children. Types and symbols are registered by offset
 * as they are made. FixUp has to run after the last unit, because a reference may point forward to
 * an offset that has not been read yet. Once Fail has recorded a problem, later failures leave
 * that first warning in place.
 */
#include "engine/debuginfo/BaseDwarfParser.h"

#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

// The stack and file arrays have no initializers in the class, so both resets must run before
// anything reads them.
BaseDwarfParser::BaseDwarfParser(Code_Load_Target& target, SymbolTableManager& symbols)
    : m_target(target), m_symbols(symbols), m_targetType(target.GetTargetType()) {
    ResetContext();
    ClearFileMap();
}

BaseDwarfParser::~BaseDwarfParser() = default;

void BaseDwarfParser::SetAbbrevSection(const uint8_t*, uint32_t) {}
void BaseDwarfParser::SetStringSection(const uint8_t*, uint32_t) {}
void BaseDwarfParser::SetAuxSection(const uint8_t*, uint32_t) {}

// The bytes are not copied, so the buffer must stay alive as long as the section is read. A null
// pointer forces the size to 0, whatever size was passed.
void BaseDwarfParser::SetInfoSection(const uint8_t* bytes, uint32_t size) {
    m_info = bytes;
    m_infoSize = bytes ? size : 0;
}

void BaseDwarfParser::SetLineSection(const uint8_t* bytes, uint32_t size) {
    m_line = bytes;
    m_lineSize = bytes ? size : 0;
}

void BaseDwarfParser::SetExecutablePath(const char* path) {
    m_executable.set(path ? path : "");
}

// ---- Nesting context ------------------------------------------------------------------------------

void BaseDwarfParser::ResetContext() {
    // Slot 0 of each stack holds null and the heights start at 1, so TopTable, TopScope and
    // TopType return null when nothing is pushed instead of indexing below the array.
    m_tables[0] = nullptr;
    m_scopes[0] = nullptr;
    m_types[0] = nullptr;
    m_tableHeight = m_scopeHeight = m_typeHeight = 1;
    m_level = 1;
}

// Saves the three heights so that LeaveLevel can drop everything pushed since. A failed call saves
// nothing, so it must not be matched by a LeaveLevel, which would close the parent's level
// instead.
bool BaseDwarfParser::EnterLevel() {
    // Level 1 saves into slot 0 and level 200 into slot 199, the last one; level 201 has no slot.
    if (m_level > MAX_LEVELS)
        return false;
    m_levels[m_level - 1] = {m_tableHeight, m_scopeHeight, m_typeHeight};
    ++m_level;
    return true;
}

void BaseDwarfParser::LeaveLevel() {
    if (m_level <= 1)
        return;
    --m_level;
    // Restoring the heights is the whole pop: the dropped pointers stay in their slots until
    // overwritten, and the objects are not deleted.
    const Heights& h = m_levels[m_level - 1];
    m_tableHeight = h.tables;
    m_scopeHeight = h.scopes;
    m_typeHeight = h.types;
}

void BaseDwarfParser::PushTable(SymbolTable* table) {
    // With slot 0 taken, 199 entries fit. An ignored push cannot unbalance the stack, since
    // leaving restores a saved height rather than popping entry by entry.
    if (m_tableHeight < STACK_SIZE)
        m_tables[m_tableHeight++] = table;
}

void BaseDwarfParser::PushScope(ScopeBlock* scope) {
    if (m_scopeHeight < STACK_SIZE)
        m_scopes[m_scopeHeight++] = scope;
}

void BaseDwarfParser::PushType(SymbolType* type) {
    if (m_typeHeight < STACK_SIZE)
        m_types[m_typeHeight++] = type;
}

ScopeBlock* BaseDwarfParser::OpenFunctionScope(SymbolTable* table, Symbol* function, uint32_t lowPc,
                                               uint32_t startScope, uint32_t highPc) {
    ScopeBlock* scope = nullptr;
    // The table is used only when no scope is open; a nested function hangs under the enclosing
    // scope instead.
    if (ScopeBlock* parent = TopScope()) {
        scope = new ScopeBlock(function);
        scope->m_parent = parent;
        parent->AddChild(scope);
    } else {
        scope = table->AddFunctionScope(function);
    }
    scope->SetEntryAddr(lowPc);
    // With lowPc 0x1000, startScope 8 and highPc 0x1040, the scope is entered at 0x1000, starts at
    // 0x1008 and holds 0x40 bytes of code.
    scope->SetStartAddr(lowPc + startScope);
    scope->SetEndAddr(highPc);
    scope->SetCodeSize(static_cast<int32_t>(highPc - lowPc));
    PushScope(scope);
    return scope;
}

void BaseDwarfParser::OpenLexicalBlock(ScopeBlock* parent, uint32_t lowPc, uint32_t highPc) {
    auto* block = new ScopeBlock();
    block->m_parent = parent;
    parent->AddChild(block);
    block->SetEntryAddr(lowPc);
    block->SetStartAddr(lowPc);
    block->SetEndAddr(highPc);
    PushScope(block);
}

SymbolTable* BaseDwarfParser::CurrentTable() const {
    SymbolTable* top = TopTable();
    return top ? top : m_symbols.GetGlobalTable();
}

void BaseDwarfParser::ClearFileMap() {
    for (SymbolTable*& file : m_files)
        file = nullptr;
}

void BaseDwarfParser::SetFile(uint32_t number, SymbolTable* table) {
    if (number < FILE_MAP_SIZE)
        m_files[number] = table;
}

// ---- Source files -------------------------------------------------------------------------------

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

bool Exists(const std::string& path) {
    File_Name file;
    file.set(path.c_str());
    return file.exists();
}

} // namespace

std::string BaseDwarfParser::FromSlashDrive(const char* text) {
    std::string s = text ? text : "";
    // The cast matters: isalpha is undefined for a negative char.
    if (s.size() >= 4 && s[0] == '/' && s[1] == '/' && std::isalpha(static_cast<unsigned char>(s[2])) &&
        s[3] == '/') {
        return std::string(1, s[2]) + ":" + s.substr(3);
    }
    return s;
}

// A file found beside the executable still gets its table under the given name; only one found in
// the unit's folder changes it. Looking the table up before adding it lets units that name the
// same file share one table.
SymbolTable* BaseDwarfParser::ResolveFile(const char* name, const char* compDir) {
    const std::string given = FromSlashDrive(name);
    File_Name file;
    file.set(given.c_str());
    std::string chosen = given;
    if (!file.is_absolute() && !file.starts_with_slash() && !given.empty()) {
        File_Name folder = m_executable;
        folder.strip_name();
        const bool asGiven = file.exists() ||
                             (!m_executable.is_empty() && Exists(Join(folder.path(), given))) ||
                             compDir == nullptr || *compDir == 0;
        if (!asGiven) {
            const std::string joined = Join(FromSlashDrive(compDir), given);
            if (Exists(joined))
                chosen = joined;
        }
    }
    SymbolTable* table = m_symbols.FindTable(chosen.c_str());
    return table ? table : m_symbols.AddTable(chosen.c_str());
}

// ---- Reference maps and the fix-up pass ---------------------------------------------------------

SymbolType* BaseDwarfParser::FindType(uint32_t offset) const {
    auto it = m_typeMap.find(offset);
    return it == m_typeMap.end() ? nullptr : it->second;
}

Symbol* BaseDwarfParser::FindSymbol(uint32_t offset) const {
    auto it = m_symbolMap.find(offset);
    return it == m_symbolMap.end() ? nullptr : it->second;
}

// With aliases 0x10 to 0x20 and 0x20 to 0x30, where 0x30 is a real type, the walk from 0x10
// collects both and then points both at 0x30. Only values change during the loop, never keys, so
// the iteration stays valid.
void BaseDwarfParser::FlattenAliases() {
    // 1 while an alias is on the chain being walked, 2 once its end (or its cycle) is known.
    std::unordered_map<uint32_t, uint8_t> state;
    std::vector<uint32_t> chain;
    m_cyclicAliases.clear();
    for (const auto& [start, first] : m_typeAliases) {
        if (state.count(start))
            continue;
        chain.clear();
        uint32_t at = start;
        bool cyclic = false;
        for (auto it = m_typeAliases.find(at); it != m_typeAliases.end(); it = m_typeAliases.find(at)) {
            uint8_t& s = state[at];
            if (s == 2) {
                // Its value names its end already.
                cyclic = m_cyclicAliases.count(at) != 0;
                at = it->second;
                break;
            }
            if (s == 1) {
                cyclic = true;
                break;
            }
            s = 1;
            chain.push_back(at);
            at = it->second;
        }
        for (const uint32_t alias : chain) {
            state[alias] = 2;
            // Every alias on the walked chain is marked, including one that merely leads into the
            // loop.
            if (cyclic)
                m_cyclicAliases.insert(alias);
            else
                m_typeAliases.find(alias)->second = at;
        }
    }
}

// One lookup is enough because FlattenAliases has already stored the end of each chain.
bool BaseDwarfParser::ResolveAlias(uint32_t& offset) const {
    if (m_cyclicAliases.count(offset))
        return false;
    const auto it = m_typeAliases.find(offset);
    if (it != m_typeAliases.end())
        offset = it->second;
    return true;
}

bool BaseDwarfParser::FindCycle(uint32_t& offset) const {
    // 1 while a type is on the chain being walked, 2 once its chain is known to end.
    std::unordered_map<const SymbolType*, uint8_t> state;
    std::vector<const SymbolType*> chain;
    for (const auto& [key, type] : m_typeMap) {
        chain.clear();
        // Only typedefs and arrays are followed. A chain that reaches a pointer or struct ends
        // there, since recursion through those is ordinary, as in a linked list.
        for (const SymbolType* t = type; t && (t->m_kind == KIND_TYPEDEF || t->m_kind == KIND_ARRAY);
             t = t->m_baseType) {
            uint8_t& s = state[t];
            if (s == 2)
                break;
            if (s == 1) {
                // This is the entry the walk started from, which may lead into the loop without
                // being part of it.
                offset = key;
                return true;
            }
            s = 1;
            chain.push_back(t);
        }
        for (const SymbolType* t : chain)
            state[t] = 2;
    }
    return false;
}

void BaseDwarfParser::SizeArrays() {
    std::vector<SymbolType*> chain;
    for (const auto& [key, type] : m_typeMap) {
        if (type->m_kind != KIND_ARRAY || type->m_size != 0)
            continue;
        chain.clear();
        for (SymbolType* t = type; t && t->m_kind == KIND_ARRAY; t = t->m_baseType)
            chain.push_back(t);
        // Innermost first, so that each array finds its element sized.
        for (size_t n = chain.size(); n-- > 0;) {
            SymbolType* array = chain[n];
            const SymbolType* element = SymbolType::SkipTypedefs(array->m_baseType);
            if (array->m_size != 0 || element == nullptr || element->m_size == 0)
                continue;
            // For a 4-byte element and lengths 3 and 5, the inner array gets 20 bytes and the
            // outer 60. The product is taken in 64 bits; one that is not positive or exceeds
            // int32_t leaves the size at 0.
            const int64_t size = static_cast<int64_t>(element->m_size) * array->m_length;
            if (size > 0 && size <= std::numeric_limits<int32_t>::max())
                array->m_size = static_cast<int32_t>(size);
        }
    }
}

bool BaseDwarfParser::FixUp() {
    FlattenAliases();
    for (const auto& [key, type] : m_typeMap) {
        if (type->m_pendingBase == -1)
            continue;
        uint32_t target = static_cast<uint32_t>(type->m_pendingBase);
        if (!ResolveAlias(target))
            return Fail(target, "a qualifier type that leads back to itself");
        // A target that was never registered yields a null link, not a failure. The pending mark
        // is then cleared, so a second pass would skip this type.
        type->m_baseType = FindType(target);
        type->m_pendingBase = -1;
    }
    for (const auto& [key, symbol] : m_symbolMap) {
        if (symbol->m_pendingType == 0xFFFFFFFF)
            continue;
        uint32_t target = symbol->m_pendingType;
        if (!ResolveAlias(target))
            return Fail(target, "a qualifier type that leads back to itself");
        symbol->m_type = FindType(target);
        symbol->m_pendingType = 0xFFFFFFFF;
    }
    // This must come before SizeArrays, whose walks along base types would not end on a loop.
    uint32_t at = 0;
    if (FindCycle(at))
        return Fail(at, "a typedef or array type that leads back to itself");
    SizeArrays();
    return true;
}

// ---- Failures -----------------------------------------------------------------------------------

bool BaseDwarfParser::Fail(uint32_t offset, const char* format, ...) {
    // Later problems are often consequences of the first, so they do not replace its text.
    if (m_failed)
        return false;
    m_failed = true;
    char problem[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(problem, sizeof problem, format, args);
    va_end(args);
    char text[700];
    std::snprintf(text, sizeof text, "The %s debug information cannot be read:\n%s at %s offset 0x%X.\n",
                  FormatName(), problem, InfoSectionName(), static_cast<unsigned>(offset));
    m_target.SetLoadWarning(text);
    return false;
}

// The copy includes the terminating zero and belongs to the caller, who must release it with
// delete[].
char* BaseDwarfParser::CopyText(const char* text) {
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}
