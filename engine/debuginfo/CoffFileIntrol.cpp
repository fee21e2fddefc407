/*
 * Loads an ICOFF image into the symbol tables and sections of the load target. ReadSymbols walks
 * the fixed-size entries once, building scopes, symbols and types whose links stay entry indices;
 * a second pass turns the indices into pointers, and a third lets BuildParameterList give function
 * types their parameters. ReadSections then passes on the section bytes and has ReadLines attach
 * line numbers. The string table has to be read first because entries hold only offsets to their
 * names, and symbols before sections because line runs look up the file tables that ReadSymbols
 * added.
 */
#include "engine/debuginfo/CoffFileIntrol.h"

#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"

#include <cstdio>
#include <cstring>

namespace {

// The class decides what the value, type and link words of an entry mean. The link word is a
// member index for a structure, the upper bound of a subrange and the length of a dimension, so a
// range check against the entry count fits only the classes that use it as an index.
enum Introl_Class : uint8_t {
    IC_EXTERN = 1,
    IC_STATIC = 2,
    IC_LABEL = 3,
    IC_FUNCTION_END = 4,
    IC_FUNCTION_START = 5,
    IC_SKIP_6 = 6,
    IC_BLOCK_BEGIN = 7,
    IC_BLOCK_END = 8,
    IC_SKIP_9 = 9,
    IC_BASE = 20,
    IC_SUBRANGE = 21,
    IC_ENUM = 22,
    IC_ARRAY = 23,
    IC_POINTER = 24,
    IC_TAG = 25,
    IC_SET = 26,
    IC_TYPEDEF = 27,
    IC_FUNCTION_TYPE = 28,
    IC_STRUCT = 29,
    IC_UNION = 30,
    IC_DIMENSION = 31,
    IC_LOCAL = 50,
    IC_PARAMETER = 51,
    IC_MEMBER = 52,
    IC_BIT_FIELD = 53,
    IC_LITERAL = 54,
    IC_FILE = 55,
};

// One attribute bit with two uses: on an external or static entry it marks a function, on a local
// or parameter it says that the value is a register number.
constexpr uint8_t kFunctionOrRegister = 0x10;
// In nextParameter this differs from 0: a 0 belongs to a parameter that ends its chain, while this
// value belongs to an entry that is no usable parameter.
constexpr uint32_t kNoReference = 0xFFFFFFFF;
// Introl numbers D0 to D7 from 3, then A0 to A7.
constexpr int32_t kFirstDataRegister = 3;

struct Base_Code {
    uint8_t code;
    uint32_t kind;
    int32_t size;
};

// Row 0 stands for every code without a row of its own.
constexpr Base_Code kBaseCodes[] = {
    {0, KIND_VOID, 0},   {1, KIND_SCHAR, 1},  {2, KIND_UCHAR, 1},   {3, KIND_SINT8, 1},
    {4, KIND_SINT16, 2}, {5, KIND_SINT32, 4}, {6, KIND_UINT8, 1},   {7, KIND_UINT16, 2},
    {8, KIND_UINT32, 4}, {9, KIND_FLOAT, 4},  {10, KIND_DOUBLE, 8},
};

// Checked at compile time because BaseCodeOf uses the code itself as the row index; a row put in
// the wrong place would silently give a wrong kind and size.
constexpr bool CodesInOrder() {
    for (size_t k = 0; k < sizeof kBaseCodes / sizeof kBaseCodes[0]; ++k) {
        if (kBaseCodes[k].code != k) {
            return false;
        }
    }
    return true;
}
static_assert(CodesInOrder(), "a base-type code out of its row");

// Codes 0 to 10 pick their own row, so 7 gives a 2-byte unsigned integer, while 11 and above fall
// back to row 0, void with size 0. Callers therefore need no failure path. The pointer and
// enumeration cases take only the size from it.
Base_Code BaseCodeOf(uint8_t code) {
    return code < sizeof kBaseCodes / sizeof kBaseCodes[0] ? kBaseCodes[code] : kBaseCodes[0];
}

} // namespace

CoffFileIntrol::CoffFileIntrol(CoffFileParser& parser, const uint8_t* header)
    : TopCoffParser(parser, header, false) {
    CheckExecutable();
}

CoffFileIntrol::~CoffFileIntrol() = default;

const char* CoffFileIntrol::GetFileTypeText() const {
    return "ICOFF (Introl)";
}

// Shifts the compiler's numbering down to a row: 3 becomes 0 for D0, 11 becomes 8 for A0 and 18
// becomes 15 for A7. A number below 3 is passed on as -1.
int32_t CoffFileIntrol::MapRegister(int32_t number) const {
    return CpuRegisterRow(number >= kFirstDataRegister ? number - kFirstDataRegister : -1);
}

int32_t CoffFileIntrol::ReadStringTable(Coff_Stream& stream) {
    return LoadStringTable(stream);
}

bool CoffFileIntrol::NameAt(uint32_t offset, const char*& name) const {
    name = nullptr;
    // Offset 0 succeeds with a null name, so a caller that cannot do without a name, such as
    // ReadLines, has to test the pointer as well as the result.
    if (offset == 0) {
        return true;
    }
    name = StringAt(offset);
    return name != nullptr;
}

// Links may point forward, so the walk keeps them as indices beside arrays that map an entry to
// the object made from it; an entry yields a symbol, a type or neither. During the walk scope is
// the innermost open function or block and fileTable the table of the latest file entry. A
// malformed entry ends the load at once.
int32_t CoffFileIntrol::ReadSymbols(Coff_Stream& stream) {
    if (LoadEntries(stream) != 0) {
        return 1;
    }
    SymbolTableManager& manager = Target().GetSymbolTables();
    SymbolTable& global = *manager.GetGlobalTable();
    const uint32_t n = m_entryCount;
    std::vector<Symbol*> symbols(n, nullptr);
    std::vector<SymbolType*> types(n, nullptr);
    // The next parameter's index at a parameter entry; kNoReference at every other entry.
    std::vector<uint32_t> nextParameter(n, kNoReference);
    SymbolTable* fileTable = nullptr;
    ScopeBlock* scope = nullptr;
    auto malformed = [] { return Fail("COFF file format error."); };

    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* raw = EntryAt(i);
        const uint32_t value = Word(raw + 4);
        const uint32_t typeRef = Word(raw + 8);
        const uint32_t link = Word(raw + 12);
        const uint8_t cls = uint8_t(m_trans->TransChar(int8_t(raw[16])));
        const uint8_t attribute = uint8_t(m_trans->TransChar(int8_t(raw[17])));
        const char* name = nullptr;
        if (!NameAt(Word(raw), name)) {
            return malformed();
        }
        // Chosen before the switch runs: types met before the first file entry go to the global
        // table, later ones to the table of their file.
        SymbolTable& table = fileTable ? *fileTable : global;
        SymbolType* type = nullptr;
        // Tests the index before allocating, so a false result leaves nothing to delete.
        // linkAsMember runs when the type already exists but is in no table yet, which is why its
        // callers delete the type on failure.
        auto typeWithBase = [&](uint32_t kind) {
            if (typeRef >= n) {
                return false;
            }
            type = new SymbolType(kind);
            type->m_pendingBase = int32_t(typeRef);
            return true;
        };
        auto linkAsMember = [&]() {
            if (link >= n) {
                return false;
            }
            // Link 0 is accepted and stores nothing, since it stands for the end of a member
            // chain.
            if (link != 0) {
                type->m_pendingMember = int32_t(link);
            }
            return true;
        };

        switch (cls) {
        case IC_EXTERN:
        case IC_STATIC: {
            if (typeRef >= n) {
                return malformed();
            }
            const bool function = (attribute & kFunctionOrRegister) != 0;
            // Before the first file entry there is no table for a function scope. The function is
            // dropped, and as scope is then still null, its blocks, locals and parameters are
            // skipped too.
            if (function && !fileTable) {
                break;
            }
            Symbol* s = new Symbol(name, 0);
            s->m_isAbsolute = 1;
            s->m_location = int32_t(value);
            s->m_pendingType = typeRef;
            s->m_pendingRef2 = link;
            symbols[i] = s;
            // Data symbols go to the global table whether they are external or static, and open no
            // scope.
            if (!function) {
                global.AddSymbol(s);
                break;
            }
            ScopeBlock* block = nullptr;
            // A function met while another scope is open becomes a child of that scope, and its
            // end entry steps back to it.
            if (!scope) {
                block = fileTable->AddFunctionScope(s);
            } else {
                block = new ScopeBlock(s);
                block->m_parent = scope;
                scope->AddChild(block);
            }
            // The symbol's value is the entry address; the start address arrives later with the
            // function-start entry.
            block->SetEntryAddr(value);
            scope = block;
            break;
        }
        case IC_LABEL: {
            Symbol* s = new Symbol(name, 0);
            s->m_isAbsolute = 1;
            s->m_location = int32_t(value);
            s->m_pendingRef2 = link;
            SymbolType* label = new SymbolType(KIND_LABEL);
            global.AddType(label);
            s->m_type = label;
            global.AddSymbol(s);
            symbols[i] = s;
            break;
        }
        case IC_FUNCTION_END:
        case IC_BLOCK_END:
            // Going back to the parent makes the scope chain work as the stack of open blocks. An
            // end with nothing open is ignored.
            if (scope) {
                scope->SetEndAddr(value);
                scope = scope->m_parent;
            }
            break;
        case IC_FUNCTION_START:
            if (scope) {
                scope->SetStartAddr(value);
            }
            break;
        case IC_SKIP_6:
        case IC_SKIP_9:
            break;
        case IC_BLOCK_BEGIN:
            if (scope) {
                ScopeBlock* block = new ScopeBlock();
                block->SetStartAddr(value);
                block->m_parent = scope;
                scope->AddChild(block);
                scope = block;
            }
            break;
        case IC_BASE: {
            const Base_Code code = BaseCodeOf(attribute);
            type = new SymbolType(code.kind);
            type->m_size = code.size;
            break;
        }
        case IC_SUBRANGE:
            if (!typeWithBase(KIND_SUBRANGE)) {
                return malformed();
            }
            // Both words are signed bounds here, so link is not compared with the entry count.
            type->m_lowBound = int32_t(value);
            type->m_highBound = int32_t(link);
            break;
        case IC_ENUM:
            type = new SymbolType(KIND_ENUM);
            type->m_size = BaseCodeOf(attribute).size;
            if (!linkAsMember()) {
                delete type;
                return malformed();
            }
            break;
        case IC_ARRAY:
            std::printf("ERROR: Type IC_ARRAY not handled: %u\n", unsigned(i));
            break;
        case IC_POINTER:
            if (!typeWithBase(KIND_POINTER)) {
                return malformed();
            }
            type->m_size = BaseCodeOf(attribute).size;
            break;
        case IC_TAG:
        case IC_SET:
        case IC_TYPEDEF: {
            const uint32_t kind = cls == IC_TAG ? KIND_TAG : cls == IC_SET ? KIND_SET : KIND_TYPEDEF;
            if (!typeWithBase(kind)) {
                return malformed();
            }
            break;
        }
        case IC_FUNCTION_TYPE:
            // Both references are checked before the allocation. Index 0 means none: the function
            // type then gets no parameter chain or no base type.
            if (typeRef >= n || link >= n) {
                return malformed();
            }
            type = new SymbolType(KIND_FUNCTION);
            if (link != 0) {
                type->m_pendingParameter = int32_t(link);
            }
            if (typeRef != 0) {
                type->m_pendingBase = int32_t(typeRef);
            }
            break;
        case IC_STRUCT:
        case IC_UNION:
            type = new SymbolType(cls == IC_STRUCT ? KIND_STRUCT : KIND_UNION);
            type->m_size = int32_t(value);
            if (!linkAsMember()) {
                delete type;
                return malformed();
            }
            break;
        case IC_DIMENSION:
            if (!typeWithBase(KIND_ARRAY)) {
                return malformed();
            }
            // Size and length are stored as a pair: if either is 0, both become -1.
            if (value == 0 || link == 0) {
                type->m_size = -1;
                type->m_length = -1;
            } else {
                type->m_size = int32_t(value);
                type->m_length = int32_t(link);
            }
            break;
        case IC_LOCAL:
        case IC_PARAMETER: {
            if (typeRef >= n || link >= n) {
                return malformed();
            }
            // Without an open scope the variable has no owner and is skipped. A skipped parameter
            // leaves a null symbol, so a parameter list that reaches it stops there.
            if (!scope) {
                break;
            }
            Symbol* s = new Symbol(name, 0);
            s->m_location = int32_t(value);
            s->m_pendingType = typeRef;
            s->m_pendingRef2 = kNoReference;
            // For a register variable the value is a register number, which MapRegister replaces
            // by its row; otherwise the value is stored unchanged.
            if (attribute & kFunctionOrRegister) {
                s->m_location = MapRegister(int32_t(value));
                s->m_isRegister = 1;
            }
            if (cls == IC_PARAMETER) {
                scope->AddParameter(s);
                nextParameter[i] = link;
            } else {
                scope->AddLocal(s);
            }
            symbols[i] = s;
            break;
        }
        case IC_MEMBER:
        case IC_BIT_FIELD:
            if (!typeWithBase(cls == IC_MEMBER ? KIND_MEMBER : KIND_BITFIELD)) {
                return malformed();
            }
            if (!linkAsMember()) {
                delete type;
                return malformed();
            }
            if (cls == IC_MEMBER) {
                type->m_offset = int32_t(value);
            } else {
                // The value packs two numbers, the offset in the low 24 bits and the size in the
                // top 8: 0x03000005 gives offset 5 and size 3.
                type->m_offset = int32_t(value & 0xFFFFFF);
                type->m_size = int32_t(value >> 24);
            }
            break;
        case IC_LITERAL:
            type = new SymbolType(KIND_LITERAL);
            type->m_literalValue = int32_t(value);
            if (!linkAsMember()) {
                delete type;
                return malformed();
            }
            break;
        case IC_FILE: {
            SymbolTable* added = manager.AddTable(name);
            if (!added) {
                return Fail("Failed to create new symbol table.");
            }
            fileTable = added;
            break;
        }
        default:
            return Fail("Unknown symbol class.");
        }
        if (type) {
            // The type takes the pointer into the string table without a copy, so the string table
            // has to outlive the type.
            type->m_name = name;
            table.AddType(type);
            types[i] = type;
        }
    }

    // Runs once the walk is complete, so forward and backward links resolve alike. A link to an
    // entry that made no type becomes null.
    for (uint32_t i = 0; i < n; ++i) {
        if (Symbol* s = symbols[i]; s && s->m_pendingType != kNoReference) {
            s->m_type = types[s->m_pendingType];
        } else if (SymbolType* t = types[i]) {
            if (t->m_pendingBase >= 0) {
                t->m_baseType = types[size_t(t->m_pendingBase)];
            }
            if (t->m_pendingMember >= 0) {
                t->m_nextMember = types[size_t(t->m_pendingMember)];
            }
        }
    }
    // Kept apart from the pass above because BuildParameterList copies the parameters' types, and
    // a copy must already carry its resolved base and member links.
    for (uint32_t i = 0; i < n; ++i) {
        SymbolType* t = types[i];
        if (!symbols[i] && t && t->m_kind == KIND_FUNCTION && t->m_pendingParameter > 0) {
            BuildParameterList(t, symbols, nextParameter);
        }
    }
    m_entries.reset();
    return 0;
}

// Builds a list of parameter types that hangs from the function type through m_nextParameter. That
// link sits in the type itself, so each parameter needs its own copy: two int parameters can share
// one type object, which would otherwise be linked to itself. A parameter without a type adds
// nothing, but its link is still followed.
void CoffFileIntrol::BuildParameterList(SymbolType* function, const std::vector<Symbol*>& symbols,
                                        const std::vector<uint32_t>& nextParameter) {
    SymbolTable& global = *Target().GetSymbolTables().GetGlobalTable();
    SymbolType* previous = function;
    uint32_t at = uint32_t(function->m_pendingParameter);
    // A chain that comes back to a parameter already taken ends there.
    std::vector<bool> taken(symbols.size(), false);
    while (at != 0 && at < symbols.size() && !taken[at]) {
        taken[at] = true;
        const Symbol* parameter = symbols[at];
        if (!parameter || nextParameter[at] == kNoReference) {
            break; // not a parameter: no next link to follow
        }
        if (parameter->m_type) {
            SymbolType* copy = new SymbolType(*parameter->m_type);
            // The copied type may be a function type with a list of its own, so its parameter
            // links are cleared before it joins this one.
            copy->m_nextParameter = nullptr;
            copy->m_pendingParameter = -1;
            global.AddType(copy);
            previous->m_nextParameter = copy;
            previous = copy;
        }
        at = nextParameter[at];
    }
}

int32_t CoffFileIntrol::ReadLines(Coff_Stream& stream, const Section& section) {
    std::unique_ptr<uint8_t[]> lines;
    if (LoadLineEntries(stream, section, lines) != 0) {
        return 1;
    }
    SymbolTableManager& manager = Target().GetSymbolTables();
    SymbolTable* table = nullptr;
    for (uint32_t k = 0; k < section.lineCount; ++k) {
        const uint8_t* p = lines.get() + uint64_t(k) * LINE_ENTRY_SIZE;
        const uint32_t word = Word(p);
        const uint32_t line = Half(p + 4);
        if (line == 0) {
            uint8_t entry[ENTRY_SIZE];
            const char* name = nullptr;
            // The entry is read from the file again because ReadSymbols has released the loaded
            // ones. The offset is computed in 64 bits so that a large index cannot wrap.
            if (word >= m_entryCount ||
                !stream.ReadAt(uint64_t(m_symbolOffset) + uint64_t(word) * ENTRY_SIZE, entry, sizeof entry) ||
                !NameAt(Word(entry), name) || !name) {
                return Fail("COFF file format error.");
            }
            table = manager.FindTable(name);
            if (!table) {
                return Fail("COFF file format error.");
            }
        } else if (!table) {
            return Fail("COFF file format error.");
        } else if (table->AddLine(line, word, -1, false) == 0) {
            return Fail("Could not add line number entry to table.");
        }
    }
    return 0;
}

int32_t CoffFileIntrol::ReadSections(Coff_Stream& stream) {
    for (uint32_t k = 0; k < m_sectionCount; ++k) {
        Section section{};
        if (ReadSectionHeader(stream, k, section) != 0) {
            return 1;
        }
        const bool text = (section.flags & SECTION_TEXT) != 0;
        const bool dataOrBss = (section.flags & (SECTION_DATA | SECTION_BSS)) != 0;
        if (section.dataOffset != 0) {
            // The text flag wins over the others, and a section with none of the three flags
            // counts as opcodes. Only data or bss without text loads as data, and the line entries
            // of such a section are ignored below.
            const int32_t kind = !text && dataOrBss ? LOAD_KIND_DATA : LOAD_KIND_OPCODES;
            if (LoadSectionData(stream, section, kind) != 0) {
                return 1;
            }
        }
        if (section.lineCount != 0 && (text || !dataOrBss) && ReadLines(stream, section) != 0) {
            return 1;
        }
    }
    return 0;
}
