/*
 * Turns the entries of a COFF symbol table into symbols, types, scopes and line rows in the
 * target's symbol tables, and loads the section contents. ReadStringTable has to come before
 * ReadSymbols, because long names are string-table offsets, and ReadSymbols before ReadSections,
 * because line records name functions by entry index. ReadSymbols passes the entries in file order
 * to HandleEntry, which keeps the open file, scope, aggregate and enumeration in a Walk.
 * References to tags are stored as entry indices during that walk, and ResolvePending replaces
 * them by types once it is done. The file pairs and function starts left by the walk are what
 * ReadLines uses to choose a table and a line base.
 */
#include "engine/debuginfo/CoffFileDiab.h"

#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The values are those stored in the file, so they cannot be renumbered. HandleEntry switches on
// them.
enum Storage_Class : uint8_t {
    C_NULL = 0,
    C_AUTO = 1,
    C_EXT = 2,
    C_STAT = 3,
    C_REG = 4,
    C_EXTDEF = 5,
    C_LABEL = 6,
    C_ULABEL = 7,
    C_MOS = 8,
    C_ARG = 9,
    C_STRTAG = 10,
    C_MOU = 11,
    C_UNTAG = 12,
    C_TPDEF = 13,
    C_USTATIC = 14,
    C_ENTAG = 15,
    C_MOE = 16,
    C_REGPARM = 17,
    C_FIELD = 18,
    C_BLOCK = 100,
    C_FCN = 101,
    C_EOS = 102,
    C_FILE = 103,
};

// The m_pendingType of a symbol that waits for no tag. A type uses a negative m_pendingBase for
// the same purpose.
constexpr uint32_t kNoReference = 0xFFFFFFFF;
// A type word has 16 bits: 4 for the fundamental type and 2 for each of the six levels.
constexpr int32_t kDerivedLevels = 6;
constexpr uint32_t kDerivedPointer = 1;
constexpr uint32_t kDerivedFunction = 2;
constexpr uint32_t kDerivedArray = 3;
constexpr uint32_t kFileNameBytes = 14;

struct Base_Type_Row {
    int32_t fundamental;
    uint32_t kind;
    int32_t size;
    const char* name;
};

// Indexed directly by the low four bits of a type word. Rows 8 to 10 serve a struct, union or enum
// entry that names no tag; with a tag, the tag's own type is used instead.
constexpr Base_Type_Row kBaseTypes[CoffFileDiab::BASE_TYPE_COUNT] = {
    {0, KIND_VOID, 0, "void"},
    {1, KIND_VOID, 0, "void"},
    {2, KIND_SCHAR, 1, "char"},
    {3, KIND_SINT16, 2, "short"},
    {4, KIND_SINT32, 4, "int"},
    {5, KIND_SINT32, 4, "int"},
    {6, KIND_FLOAT, 4, "float"},
    {7, KIND_DOUBLE, 8, "double"},
    {8, KIND_VOID, 0, nullptr},
    {9, KIND_VOID, 0, nullptr},
    {10, KIND_SINT32, 4, nullptr},
    {11, KIND_SINT32, 4, nullptr},
    {12, KIND_UCHAR, 1, "unsigned char"},
    {13, KIND_UINT16, 2, "unsigned short"},
    {14, KIND_UINT32, 4, "unsigned int"},
    {15, KIND_UINT32, 4, "unsigned int"},
};

// BaseType looks a row up by position, so row k must describe fundamental type k. The
// static_assert below stops the build when a row is moved or inserted out of place.
constexpr bool RowsInOrder() {
    for (int32_t k = 0; k < CoffFileDiab::BASE_TYPE_COUNT; ++k) {
        if (kBaseTypes[k].fundamental != k) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInOrder(), "a base type out of its row");

// The struct, union and enum types, whose auxiliary entry can begin with the index of the tag
// entry that defines them.
bool IsTaggedFundamental(uint32_t fundamental) {
    return fundamental == 8 || fundamental == 9 || fundamental == 10;
}

// The length excludes the terminator, which is added here, so the source needs none. The caller
// owns the array and releases it with delete[].
char* CopyText(const char* text, size_t length) {
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

} // namespace

// The sixteen built-in types are made before any entry is read. m_baseTypes keeps plain pointers
// for lookup, while m_ownBaseTypes owns the types until ReadSymbols hands them over, so a parser
// dropped before that frees them itself.
CoffFileDiab::CoffFileDiab(CoffFileParser& parser, const uint8_t* header)
    : TopCoffParser(parser, header, true) {
    CheckExecutable();
    for (int32_t k = 0; k < BASE_TYPE_COUNT; ++k) {
        auto type = std::make_unique<SymbolType>(kBaseTypes[k].kind);
        type->m_size = kBaseTypes[k].size;
        type->m_name = kBaseTypes[k].name;
        type->m_builtIn = 1;
        m_baseTypes[k] = type.get();
        m_ownBaseTypes.push_back(std::move(type));
    }
}

CoffFileDiab::~CoffFileDiab() = default;

CoffFileGnu::~CoffFileGnu() = default;

const char* CoffFileDiab::GetFileTypeText() const {
    return "Standard COFF";
}

int32_t CoffFileDiab::MapRegister(int32_t number) const {
    return CpuRegisterRow(number);
}

// This address, unlike the start address, is stored as given. ReadLines compares line records with
// it to see whether the entry point has a row of its own.
void CoffFileDiab::SetFunctionEntry(ScopeBlock* scope, uint32_t address) {
    scope->SetEntryAddr(address);
}

// The start is kept two bytes past the value of the \".bf\" entry: 0x1000 is stored as 0x1002.
void CoffFileDiab::SetFunctionStart(ScopeBlock* scope, uint32_t address) {
    scope->SetStartAddr(address + 2);
}

void CoffFileDiab::SetFunctionEnd(ScopeBlock* scope, uint32_t address) {
    scope->SetEndAddr(address + 1);
}

int32_t CoffFileDiab::ReadStringTable(Coff_Stream& stream) {
    return LoadStringTable(stream);
}

// A nonzero byte among the first four means the name lies in the entry itself, with no terminator
// when it fills all eight bytes, so it is copied and the caller must take or delete the copy.
// Otherwise bytes 4 to 7 are a string-table offset, and the text found there is borrowed and must
// not be freed.
bool CoffFileDiab::NameOf(const Entry& e, const char*& name, bool& owned) const {
    if (e.raw[0] | e.raw[1] | e.raw[2] | e.raw[3]) {
        const void* end = std::memchr(e.raw, 0, 8);
        const size_t length = end ? size_t(static_cast<const uint8_t*>(end) - e.raw) : 8;
        name = CopyText(reinterpret_cast<const char*>(e.raw), length);
        owned = true;
        return true;
    }
    name = StringAt(Word(e.raw + 4));
    owned = false;
    return name != nullptr;
}

// Returns null and sets m_broken when the name cannot be found; HandleEntry turns that flag into a
// failure after its switch. The symbol takes over an owned name. It belongs to no table or scope
// yet, so the caller has to add it to one.
Symbol* CoffFileDiab::NewSymbol(const Entry& e) {
    const char* name = nullptr;
    bool owned = false;
    if (!NameOf(e, name, owned)) {
        m_broken = true;
        return nullptr;
    }
    Symbol* symbol = new Symbol(name, owned ? 1 : 0);
    symbol->m_location = int32_t(e.value);
    // The section number is signed and is widened with its sign: -1 is stored as 0xFFFFFFFF.
    symbol->m_pendingRef2 = uint32_t(int32_t(e.section));
    return symbol;
}

SymbolType* CoffFileDiab::NewType(const Entry& e, uint32_t kind) {
    const char* name = nullptr;
    bool owned = false;
    if (!NameOf(e, name, owned)) {
        m_broken = true;
        return nullptr;
    }
    SymbolType* type = new SymbolType(kind);
    type->m_name = name;
    type->m_ownsName = owned ? 1 : 0;
    // Types made during the walk have to be counted, because Innermost and SizeArrays take their
    // step limits from this number. One left uncounted could end a walk of a long chain too early.
    ++m_typesMade;
    return type;
}

// Builds the chain of derived types from the outside in and hangs the fundamental type or the tag
// reference at its inner end. The symbol or type that receives the result gets the outermost link.
// With no derived levels there is no chain, and the receiver refers to the base type or tag
// directly.
void CoffFileDiab::ResolveType(const Entry& e, SymbolTable& table, Symbol* symbol, SymbolType* type) {
    const uint32_t fundamental = e.type & 15;
    const uint32_t tag = e.aux ? Word(e.aux) : 0;
    // A tag index of 0 counts as no tag, so the entry falls back to its row in kBaseTypes.
    const bool tagged = IsTaggedFundamental(fundamental) && tag != 0;
    if (tagged && tag >= m_entryCount) {
        m_broken = true;
        return;
    }
    SymbolType* result = nullptr;
    SymbolType* inner = nullptr;
    int32_t dimension = 0;
    bool sized = false;
    for (int32_t level = 0; level < kDerivedLevels; ++level) {
        // Level 0 is the outermost and sits in bits 4 and 5. For 0x74, level 0 is 3 (array), level
        // 1 is 1 (pointer), level 2 is 0 and ends the loop, and the low bits give 4: an array of
        // pointers to int.
        const uint32_t derived = (e.type >> (4 + 2 * level)) & 3;
        if (derived == 0) {
            break;
        }
        SymbolType* t = nullptr;
        if (derived == kDerivedPointer) {
            t = new SymbolType(KIND_POINTER);
            t->m_size = 4;
        } else if (derived == kDerivedFunction) {
            t = new SymbolType(KIND_FUNCTION);
        } else {
            t = new SymbolType(KIND_ARRAY);
            // The auxiliary entry holds five dimensions; a sixth array level has none.
            const uint32_t at = 8 + 2 * uint32_t(dimension++);
            t->m_length = e.aux && at + 2 <= ENTRY_SIZE ? Half(e.aux + at) : 0;
            // The auxiliary entry holds one total size, which belongs to the outermost array. For
            // int a[3][4] the outer array takes 48 from it, while the inner one stays at 0 until
            // SizeArrays gives it 4 * 4 = 16.
            if (!sized) {
                t->m_size = e.aux ? Half(e.aux + 6) : 0;
                sized = true;
            }
        }
        ++m_typesMade;
        table.AddType(t);
        if (inner) {
            inner->m_baseType = t;
        } else {
            result = t;
        }
        inner = t;
    }
    // The tag's entry may come later in the table than this one, so its type may not exist yet.
    // The index is parked on the innermost derived type, or on the receiver itself when there is
    // none, and ResolvePending looks in the same places.
    if (tagged) {
        if (inner) {
            inner->m_pendingBase = int32_t(tag);
        } else if (symbol) {
            symbol->m_pendingType = tag;
        } else {
            type->m_pendingBase = int32_t(tag);
        }
    } else if (inner) {
        inner->m_baseType = BaseType(int32_t(fundamental));
    } else {
        result = BaseType(int32_t(fundamental));
    }
    if (result) {
        if (symbol) {
            symbol->m_type = result;
        } else {
            type->m_baseType = result;
        }
    }
}

// Returns nonzero when the load must stop. Entries that need an open scope, aggregate, enumeration
// or file are skipped without an error when there is none. Each symbol or type that a later entry
// may refer to is also recorded in the Walk under its entry index, which is how ResolvePending
// finds it.
int32_t CoffFileDiab::HandleEntry(const Entry& e, Walk& w) {
    SymbolTableManager& manager = Target().GetSymbolTables();
    SymbolTable& global = *manager.GetGlobalTable();
    SymbolTable& fileTable = w.fileTable ? *w.fileTable : global;
    switch (e.storageClass) {
    case C_NULL:
    case C_ULABEL:
    case C_USTATIC:
        break;
    case C_AUTO:
    case C_REG: {
        if (!w.scope) {
            break;
        }
        Symbol* s = NewSymbol(e);
        if (!s) {
            break;
        }
        if (e.storageClass == C_REG) {
            s->m_location = MapRegister(int32_t(e.value));
            s->m_isRegister = 1;
        }
        ResolveType(e, fileTable, s, nullptr);
        // A local with the name of a parameter of the same scope takes that parameter's place, so
        // the scope does not list the name twice.
        if (Symbol* parameter = w.scope->FindParameter(s->m_name)) {
            // The parameter is retired, not freed: its entry may still resolve its type.
            w.scope->ReplaceParameter(parameter, s);
        } else {
            w.scope->AddLocal(s);
        }
        w.symbols[e.index] = s;
        break;
    }
    case C_EXT:
    case C_STAT:
    case C_EXTDEF: {
        // Only the outermost derived level decides: a function opens a scope here, while a pointer
        // to a function is handled as data below.
        if (((e.type >> 4) & 3) == kDerivedFunction) {
            if (!w.fileTable) {
                break;
            }
            Symbol* s = NewSymbol(e);
            if (!s) {
                break;
            }
            s->m_isAbsolute = 1;
            SymbolType* function = new SymbolType(KIND_FUNCTION);
            ++m_typesMade;
            function->m_baseType = BaseType(0);
            w.fileTable->AddType(function);
            s->m_type = function;
            ScopeBlock* scope = nullptr;
            if (!w.scope) {
                scope = w.fileTable->AddFunctionScope(s);
            } else {
                // A function met while another scope is still open becomes a child of that scope,
                // and closing it returns the walk to the parent.
                scope = new ScopeBlock(s);
                scope->m_parent = w.scope;
                w.scope->AddChild(scope);
            }
            SetFunctionEntry(scope, e.value);
            scope->SetCodeSize(e.aux ? int32_t(Word(e.aux + 4)) : 0);
            w.scope = scope;
            // Line records refer to a function by this index, so the \".bf\" entry that follows
            // files its line base under it.
            w.function = e.index;
            w.symbols[e.index] = s;
            break;
        }
        Symbol* s = NewSymbol(e);
        if (!s) {
            break;
        }
        s->m_isAbsolute = 1;
        ResolveType(e, global, s, nullptr);
        // An external with no real type is kept as an unsigned constant holding its value. A
        // tagged symbol does not come here, as its m_type is still null and its reference waits in
        // m_pendingType.
        if (s->m_type && s->m_type->m_kind == KIND_VOID) {
            s->m_type = nullptr;
            s->m_constantValue = std::make_unique<SymbolValue>(int32_t(KIND_UINT32), s->m_location);
            s->m_isConstant = 1;
        }
        global.AddSymbol(s);
        w.symbols[e.index] = s;
        break;
    }
    case C_LABEL: {
        Symbol* s = NewSymbol(e);
        if (!s) {
            break;
        }
        s->m_isAbsolute = 1;
        SymbolType* label = new SymbolType(KIND_LABEL);
        ++m_typesMade;
        label->m_name = "label";
        label->m_size = 4;
        global.AddType(label);
        s->m_type = label;
        global.AddSymbol(s);
        w.symbols[e.index] = s;
        break;
    }
    case C_MOS:
    case C_MOU:
    case C_FIELD: {
        if (!w.aggregate) {
            break;
        }
        SymbolType* t = NewType(e, e.storageClass == C_FIELD ? KIND_BITFIELD : KIND_MEMBER);
        if (!t) {
            break;
        }
        t->m_offset = int32_t(e.value);
        if (e.storageClass == C_FIELD) {
            t->m_size = e.aux ? Half(e.aux + 6) : 0;
        }
        // Members form a list through m_nextMember that begins at the tag's type. w.aggregate
        // moves to the newest member, so the next one is linked behind it; C_EOS ends the list.
        w.aggregate->m_nextMember = t;
        ResolveType(e, fileTable, nullptr, t);
        fileTable.AddType(t);
        w.aggregate = t;
        w.types[e.index] = t;
        break;
    }
    case C_ARG:
    case C_REGPARM: {
        if (!w.scope) {
            break;
        }
        Symbol* s = NewSymbol(e);
        if (!s) {
            break;
        }
        if (e.storageClass == C_REGPARM) {
            s->m_location = MapRegister(int32_t(e.value));
            s->m_isRegister = 1;
        }
        ResolveType(e, fileTable, s, nullptr);
        w.scope->AddParameter(s);
        w.symbols[e.index] = s;
        break;
    }
    case C_STRTAG:
    case C_UNTAG: {
        SymbolType* t = NewType(e, e.storageClass == C_STRTAG ? KIND_STRUCT : KIND_UNION);
        if (!t) {
            break;
        }
        t->m_size = e.aux ? Half(e.aux + 6) : 0;
        fileTable.AddType(t);
        w.aggregate = t;
        w.types[e.index] = t;
        break;
    }
    case C_TPDEF: {
        SymbolType* t = NewType(e, KIND_TYPEDEF);
        if (!t) {
            break;
        }
        ResolveType(e, fileTable, nullptr, t);
        fileTable.AddType(t);
        w.types[e.index] = t;
        break;
    }
    case C_ENTAG: {
        SymbolType* t = NewType(e, KIND_ENUM);
        if (!t) {
            break;
        }
        // The size is that of the entry's fundamental type: type 10 gives row 10 and so 4 bytes.
        t->m_size = BaseType(e.type & 15)->m_size;
        fileTable.AddType(t);
        w.enumeration = t;
        w.types[e.index] = t;
        break;
    }
    case C_MOE: {
        if (!w.enumeration) {
            break;
        }
        SymbolType* t = NewType(e, KIND_LITERAL);
        if (!t) {
            break;
        }
        t->m_literalValue = int32_t(e.value);
        // Enumerators are chained like members, with w.enumeration standing at the last one added.
        w.enumeration->m_nextMember = t;
        fileTable.AddType(t);
        w.enumeration = t;
        w.types[e.index] = t;
        break;
    }
    // \".bb\" opens a block inside the current scope, and any other name closes the current scope
    // and goes back to its parent.
    case C_BLOCK: {
        if (!w.scope) {
            break;
        }
        const char* name = nullptr;
        bool owned = false;
        if (!NameOf(e, name, owned)) {
            m_broken = true;
            break;
        }
        const bool begins = std::strcmp(name, ".bb") == 0;
        if (owned) {
            delete[] name;
        }
        if (begins) {
            ScopeBlock* block = new ScopeBlock();
            block->SetStartAddr(e.value);
            block->m_parent = w.scope;
            w.scope->AddChild(block);
            w.scope = block;
        } else {
            w.scope->SetEndAddr(e.value);
            w.scope = w.scope->m_parent;
        }
        break;
    }
    case C_FCN: {
        if (!w.scope) {
            break;
        }
        const char* name = nullptr;
        bool owned = false;
        if (!NameOf(e, name, owned)) {
            m_broken = true;
            break;
        }
        const bool begins = std::strcmp(name, ".bf") == 0;
        if (owned) {
            delete[] name;
        }
        if (begins) {
            SetFunctionStart(w.scope, e.value);
            if (e.aux) {
                const uint32_t line = Half(e.aux + 4);
                m_functionStarts.emplace(w.function, Function_Start{line - 1, w.scope->m_entryAddr});
            }
        } else {
            SetFunctionEnd(w.scope, e.value);
            w.scope = w.scope->m_parent;
        }
        break;
    }
    case C_EOS:
        w.aggregate = nullptr;
        break;
    case C_FILE: {
        if (!e.aux) {
            break;
        }
        const char* name = nullptr;
        size_t length = 0;
        // As in NameOf, a nonzero byte among the first four marks a name stored in place, here up
        // to 14 bytes long; otherwise bytes 4 to 7 hold its string-table offset.
        if (e.aux[0] | e.aux[1] | e.aux[2] | e.aux[3]) {
            name = reinterpret_cast<const char*>(e.aux);
            const void* end = std::memchr(e.aux, 0, kFileNameBytes);
            length = end ? size_t(static_cast<const uint8_t*>(end) - e.aux) : kFileNameBytes;
        } else {
            name = StringAt(Word(e.aux + 4));
            if (!name) {
                m_broken = true;
                break;
            }
            length = std::strlen(name);
        }
        std::unique_ptr<char[]> copy(CopyText(name, length));
        SymbolTable* table = manager.AddTable(copy.get());
        if (!table) {
            return Fail("Failed to create new symbol table.");
        }
        w.fileTable = table;
        // The pair's index marks where the file's entries begin. Entries are walked in rising
        // order, so m_files stays sorted, which FileOf's binary search needs.
        m_files.push_back(File_Pair{e.index, std::move(copy), table});
        break;
    }
    default:
        std::fprintf(stderr, "Unknown symbol class: %u\n", unsigned(e.storageClass));
        break;
    }
    // The helpers report a bad name or tag index only through m_broken, so it is checked once here
    // for all cases.
    return m_broken ? Fail("COFF file format error.") : 0;
}

// Follows the base types to the last link, which is where ResolveType leaves a pending tag. Null
// gives null, and the step limit ends the walk when the chain is a cycle.
SymbolType* CoffFileDiab::Innermost(SymbolType* type) const {
    uint64_t steps = uint64_t(m_typesMade) + BASE_TYPE_COUNT;
    while (type && type->m_baseType && steps-- > 0) {
        type = type->m_baseType;
    }
    return type;
}

// Gives arrays without a size their base's size times their length, a length of 0 counting as 1. A
// pass runs from the outside in, so an outer array has to wait for the inner one. With char [2][3]
// and no sizes, the first pass sets the inner array to 3, the second the outer to 6, and the third
// changes nothing and ends the loop.
void CoffFileDiab::SizeArrays(SymbolType* start) {
    // Each pass that changes anything sizes one more array of the chain, so the chain bounds the passes.
    const uint64_t bound = uint64_t(m_typesMade) + BASE_TYPE_COUNT;
    for (uint64_t pass = 0; pass <= bound; ++pass) {
        bool changed = false;
        uint64_t steps = bound;
        for (SymbolType* t = start; t && steps-- > 0; t = t->m_baseType) {
            SymbolType* base = t->m_baseType;
            if (t->m_kind == KIND_ARRAY && t->m_size == 0 && base && base->m_size != 0) {
                const int64_t size = int64_t(base->m_size) * (t->m_length ? t->m_length : 1);
                // The product is formed in 64 bits and clamped, so a large length cannot overflow
                // the 32-bit size.
                t->m_size = int32_t(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));
                changed = t->m_size != 0;
            }
        }
        if (!changed) {
            break;
        }
    }
}

// Runs after the whole walk, when the types of all tags are in w.types. An index whose entry made
// no type resolves to null. Arrays are sized after the entry's own reference is resolved, because
// an array of structs needs the struct's size.
void CoffFileDiab::ResolvePending(Walk& w) {
    auto typeAt = [&](uint32_t index) { return index < w.types.size() ? w.types[index] : nullptr; };
    auto resolveBase = [&](SymbolType* t) {
        if (t && t->m_pendingBase >= 0) {
            t->m_baseType = typeAt(uint32_t(t->m_pendingBase));
            t->m_pendingBase = -1;
        }
    };
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        Symbol* s = w.symbols[i];
        SymbolType* t = w.types[i];
        SymbolType* start = nullptr;
        if (s) {
            if (s->m_pendingType != kNoReference) {
                s->m_type = typeAt(s->m_pendingType);
                s->m_pendingType = kNoReference;
            } else {
                resolveBase(Innermost(s->m_type));
            }
            start = s->m_type;
        } else if (t) {
            resolveBase(t->m_pendingBase >= 0 ? t : Innermost(t));
            start = t;
        }
        SizeArrays(start);
    }
}

int32_t CoffFileDiab::ReadSymbols(Coff_Stream& stream) {
    if (LoadEntries(stream) != 0) {
        return 1;
    }
    SymbolTable& global = *Target().GetSymbolTables().GetGlobalTable();
    // Ownership passes to the global table here, and the pointers in m_baseTypes stay in use for
    // the walk.
    for (std::unique_ptr<SymbolType>& type : m_ownBaseTypes) {
        global.AddType(type.release());
    }
    m_ownBaseTypes.clear();
    m_broken = false;
    Walk w;
    w.symbols.assign(m_entryCount, nullptr);
    w.types.assign(m_entryCount, nullptr);
    m_files.clear();
    m_functionStarts.clear();
    for (uint32_t i = 0; i < m_entryCount;) {
        Entry e{};
        e.raw = EntryAt(i);
        e.index = i;
        e.value = Word(e.raw + 8);
        e.section = int16_t(Half(e.raw + 12));
        e.type = Half(e.raw + 14);
        e.storageClass = uint8_t(m_trans->TransChar(int8_t(e.raw[16])));
        const uint32_t auxCount = uint8_t(m_trans->TransChar(int8_t(e.raw[17])));
        // Since i is below m_entryCount the subtraction cannot wrap. The check keeps the auxiliary
        // entries inside the table, so reading e.aux stays within the loaded entries.
        if (auxCount > m_entryCount - i - 1) {
            return Fail("COFF file format error.");
        }
        // Only the first auxiliary entry carries what is read; the others are passed over with it.
        e.aux = auxCount ? EntryAt(i + 1) : nullptr;
        if (HandleEntry(e, w) != 0) {
            return 1;
        }
        i += 1 + auxCount;
    }
    // The closing pair marks the end of the last file. FileOf needs it both to find that file and
    // to refuse an index at or past the entry count.
    m_files.push_back(File_Pair{m_entryCount, nullptr, nullptr});
    ResolvePending(w);
    // The raw entries can go now: names stored in them were copied, and tag references have become
    // pointers.
    m_entries.reset();
    return 0;
}

const CoffFileDiab::File_Pair* CoffFileDiab::FileOf(uint32_t index) const {
    // The pairs are in index order; the first one also takes the indices before it.
    if (m_files.size() < 2) {
        return nullptr;
    }
    // Finds the first pair that begins after the index and steps back one. With pairs at 0, 40 and
    // a closing 100, index 45 stops at 100 and yields the pair at 40, while index 100 finds
    // nothing above it and yields null. Starting at the second pair keeps the step back in range.
    auto above = std::upper_bound(m_files.begin() + 1, m_files.end(), index,
                                  [](uint32_t i, const File_Pair& p) { return i < p.index; });
    if (above == m_files.end()) {
        return nullptr;
    }
    return &*(above - 1);
}

int32_t CoffFileDiab::ReadLines(Coff_Stream& stream, const Section& section) {
    std::unique_ptr<uint8_t[]> lines;
    if (LoadLineEntries(stream, section, lines) != 0) {
        return 1;
    }
    // A function's entry line comes after its other lines but lies before them: the rows go to the line
    // maps in address order, each an append, and the maps end as they would in the order read.
    struct Row {
        SymbolTable* table;
        uint32_t line;
        uint32_t address;
    };
    std::vector<Row> rows;
    auto flush = [&rows]() {
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.address != b.address ? a.address < b.address : a.line < b.line;
        });
        for (const Row& r : rows) {
            if (r.table->AddLine(r.line, r.address, -1, false) == 0) {
                return Fail("Could not add line number entry to table.");
            }
        }
        return 0;
    };
    SymbolTable* table = nullptr;
    uint32_t lineBase = 0;
    uint32_t entryAddress = 0;
    bool entryPlaced = true;
    // Adds a row for the entry address when none of the function's own records had it. Line
    // lineBase + 1 is the line of \".bf\". It must run before the state moves on to the next
    // function, and once more after the last record.
    auto placeEntry = [&]() {
        if (table && !entryPlaced) {
            rows.push_back(Row{table, lineBase + 1, entryAddress});
        }
    };
    try {
        rows.reserve(section.lineCount + size_t(1));
    } catch (const std::bad_alloc&) {
        return Fail("Memory allocation error.");
    }
    for (uint32_t k = 0; k < section.lineCount; ++k) {
        const uint8_t* p = lines.get() + uint64_t(k) * LINE_ENTRY_SIZE;
        const uint32_t word = Word(p);
        const uint32_t line = Half(p + 4);
        if (line == 0) {
            placeEntry();
            // The pair keeps its table: a search by name per function would cost a walk of all tables.
            const File_Pair* file = FileOf(word);
            table = file ? file->table : nullptr;
            if (!table) {
                // The rows gathered so far still go into their tables before the load fails.
                flush();
                return Fail("COFF file format error.");
            }
            auto start = m_functionStarts.find(word);
            if (start != m_functionStarts.end()) {
                lineBase = start->second.lineBase;
                entryAddress = start->second.entryAddress;
            }
            entryPlaced = false;
        } else if (table) {
            rows.push_back(Row{table, lineBase + line, word});
            if (word == entryAddress) {
                entryPlaced = true;
            }
        }
    }
    placeEntry();
    return flush();
}

// Contents are loaded for sections that have data in the file and are not marked NOLOAD. Line
// records are read regardless of that mark, and the first failure ends the loop.
int32_t CoffFileDiab::ReadSections(Coff_Stream& stream) {
    for (uint32_t k = 0; k < m_sectionCount; ++k) {
        Section section{};
        if (ReadSectionHeader(stream, k, section) != 0) {
            return 1;
        }
        if (section.dataOffset != 0 && (section.flags & SECTION_NOLOAD) == 0) {
            const int32_t kind = (section.flags & SECTION_TEXT) ? LOAD_KIND_OPCODES : LOAD_KIND_DATA;
            if (LoadSectionData(stream, section, kind) != 0) {
                return 1;
            }
        }
        if (section.lineCount != 0 && ReadLines(stream, section) != 0) {
            return 1;
        }
    }
    return 0;
}
