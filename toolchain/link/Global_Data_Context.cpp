/*
 * Builds the linker's symbols and types from the debug records of each object, then gives the
 * scratchpad variables their addresses. StartObjectData must open each object, and
 * MergeGlobalSymbol then takes its records in order, because the open block, the open aggregate
 * and the function waiting for its block carry over from one record to the next. MergeData settles
 * clashes with earlier symbols and collects the scratchpad variables. CheckMemoryLimits places
 * those in global and engine memory, and its final run also drops unused ones, lets disjoint
 * blocks share space and moves the opcodes' addresses along.
 */
#include "toolchain/link/Global_Data_Context.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

struct Register_Type_Row {
    const char* name;
    uint32_t kind;
    int32_t size;
    // Not the register number itself: AddRegisterSymbols passes it to GetRegisterRowFromId and
    // stores the row that comes back.
    int32_t registerId;
};
constexpr Register_Type_Row kRegisterTypes[kRegisterTypeCount] = {
    {"register_diob", KIND_SINT24, 3, 428},  {"register_a", KIND_SINT24, 3, 427},
    {"register_b", KIND_SINT24, 3, 464},     {"register_c", KIND_SINT24, 3, 465},
    {"register_d", KIND_SINT24, 3, 466},     {"register_sr", KIND_SINT24, 3, 429},
    {"register_mach", KIND_SINT24, 3, 493},  {"register_macl", KIND_SINT24, 3, 494},
    {"register_erta", KIND_SINT24, 3, 462},  {"register_ertb", KIND_SINT24, 3, 463},
    {"register_rar", KIND_SINT24, 3, 457},   {"register_tcr1", KIND_SINT24, 3, 416},
    {"register_tcr2", KIND_SINT24, 3, 417},  {"register_tpr", KIND_SINT24, 3, 474},
    {"register_trr", KIND_SINT24, 3, 475},   {"register_p", KIND_SINT24, 3, 467},
    {"register_link", KIND_SINT8, 1, 435},   {"register_chan", KIND_SINT8, 1, 436},
    {"register_p7_0", KIND_SINT8, 1, 468},   {"register_p15_8", KIND_SINT8, 1, 469},
    {"register_p23_16", KIND_SINT8, 1, 470}, {"register_p31_24", KIND_SINT8, 1, 471},
    {"register_p15_0", KIND_SINT16, 2, 472}, {"register_p31_16", KIND_SINT16, 2, 473},
    {"register_p31_0", KIND_SINT32, 4, 431},
};

struct Base_Row {
    const char* name; // null: no built-in type
    uint32_t kind;
    int32_t size;
};
constexpr Base_Row kThread = {"_eTPU_thread", KIND_ETPU_THREAD, 0};
// Indexed by the low four bits of a non-negative type word. BuildRecordType handles 0 and 8 to 10
// itself, as a typedef or void and as struct, union and enum, so of the empty rows only 6 and 7
// are reached, and they give no type.
constexpr Base_Row kPlainBases[16] = {
    {nullptr, 0, 0},
    {"void", KIND_VOID, 0},
    {"char", KIND_SCHAR, 1},
    {"int16", KIND_SINT16, 2},
    {"int24", KIND_SINT24, 3},
    {"int32", KIND_SINT32, 4},
    {nullptr, 0, 0},
    {nullptr, 0, 0},
    {nullptr, 0, 0},
    {nullptr, 0, 0},
    {nullptr, 0, 0},
    {"_Bool", KIND_BIT, 1},
    {"unsigned char", KIND_UCHAR, 1},
    {"unsigned int16", KIND_UINT16, 2},
    {"unsigned int24", KIND_UINT24, 3},
    {"unsigned int32", KIND_UINT32, 4},
};
// Indexed by the same four bits when the type word is negative. No row is empty, so such a word
// always finds a built-in type.
constexpr Base_Row kEtpuBases[16] = {
    kThread,
    kThread,
    kThread,
    {"fract8", KIND_SFRACT8, 1},
    {"fract16", KIND_SFRACT16, 2},
    {"fract24", KIND_SFRACT24, 3},
    {"_eTPU_class", KIND_ETPU_CLASS, 0},
    {"_Bool[]", KIND_BOOL_BIT_ARRAY, 3},
    {"_ASM_C_FUNC", KIND_VOID, 0},
    {"_eTPU_fragment", KIND_ETPU_FRAGMENT, 0},
    kThread,
    kThread,
    kThread,
    {"unsigned fract8", KIND_UFRACT8, 1},
    {"unsigned fract16", KIND_UFRACT16, 2},
    {"unsigned fract24", KIND_UFRACT24, 3},
};

constexpr const char* kClassMarker = "_OV613E_";

bool Has(const Debug_Symbol_Record& r, uint32_t flag) {
    return (r.flags & flag) != 0;
}

// Returns a new[] array that the caller must hand to an owner.
char* Copy(const std::string& text) {
    char* out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

Symbol* NewSymbol(const std::string& name) {
    return new Symbol(Copy(name), 1);
}

// m_ownsName marks the name as the type's own heap copy; the built-in types leave it alone because
// their names point at string literals.
void SetTypeName(SymbolType* type, const std::string& name) {
    type->m_name = Copy(name);
    type->m_ownsName = 1;
}

bool NameIs(const SymbolType* type, const char* name) {
    return type && type->m_name && std::strcmp(type->m_name, name) == 0;
}

// Threads, fragments and assembly functions are told apart by the name of the type they return.
// Typedefs are not skipped here, so the function type must be given directly.
bool IsFunctionReturning(const SymbolType* type, const char* name) {
    return type && type->m_kind == KIND_FUNCTION && NameIs(type->m_baseType, name);
}

// The frame of a function's parameters in the scratchpad models.
bool IsParameterFrame(const Symbol* s) {
    return s->m_name && std::strncmp(s->m_name, "_OV_SP_FUNC_", 12) == 0;
}

bool IsFunction(const SymbolType* type) {
    return type && SymbolType::SkipTypedefs(type)->m_kind == KIND_FUNCTION;
}

int32_t TypeSize(const SymbolType* type) {
    return type ? type->m_size : 0;
}

bool IsAliasName(const char* name) {
    return name && (std::strstr(name, "_OV_ALIAS_") || std::strstr(name, "_OV_CHAN_ALIAS"));
}

// 13 becomes 16, and 16 stays 16.
int32_t RoundUp4(int32_t n) {
    return (n + 3) & ~3;
}

// Searches from the innermost block outwards, so an inner name hides an outer one. Inside one
// block a local wins over a static, and a static over a parameter.
Symbol* FindInBlocks(const ScopeBlock* block, const char* name) {
    for (const ScopeBlock* b = block; b; b = b->m_parent) {
        for (Symbol* s : {b->FindLocal(name), b->FindStatic(name), b->FindParameter(name)})
            if (s)
                return s;
    }
    return nullptr;
}

// A block counts as containing itself, so two variables of the same block are treated as
// overlapping when scratchpad space is shared.
bool Contains(const ScopeBlock* outer, const ScopeBlock* inner) {
    for (const ScopeBlock* b = inner; b; b = b->m_parent)
        if (b == outer)
            return true;
    return false;
}

} // namespace

// The register types go in first, so that every later record can find them. Starting with an empty
// file name sets up the per-object state without adding a translation unit.
Global_Data_Context::Global_Data_Context(ETpuLinker& l, Link_Object_Handler& r, const Optimizer& c)
    : linker(l), records(r), chain(c) {
    AddRegisterSymbols();
    File_Name none;
    StartObjectData(none);
}

Global_Data_Context::~Global_Data_Context() = default;

// Types go to the first table of the object and symbols to the current one, see CurrentTable.
// Until a record has set up either table, the global table stands in.
SymbolTable* Global_Data_Context::FirstTable() const {
    return records.firstTable ? records.firstTable : linker.symbols.GetGlobalTable();
}

SymbolTable* Global_Data_Context::CurrentTable() const {
    return records.currentTable ? records.currentTable : linker.symbols.GetGlobalTable();
}

void Global_Data_Context::Keep(SymbolType* type) {
    FirstTable()->AddType(type);
}

int32_t Global_Data_Context::Error(int32_t id, const char* format, const char* name) {
    return linker.ReportLinkMessage(id, LINK_ERROR, LINK_POS_SOURCE, format, name);
}

// Closes the previous object and opens the next. The bases must move on before the sizes are
// cleared, or the new object would lie over the old one's data: with a base of 0x20 and a size of
// 13 the next object starts at 0x30. An aggregate that never met its end record is dropped here.
void Global_Data_Context::StartObjectData(const File_Name& object) {
    globalDataBase += RoundUp4(objectGlobalSize);
    engineDataBase += RoundUp4(objectEngineSize);
    objectGlobalSize = 0;
    objectEngineSize = 0;
    currentBlock = nullptr;
    pendingFunction = nullptr;
    currentAggregate = nullptr;
    completesAggregate = false;
    newAggregate.reset();
    records.currentTable = nullptr;
    records.firstTable = nullptr;
    records.producer.clear();
    records.unitText.clear();
    records.stripped = false;
    if (object.path() && *object.path())
        unitIndex = linker.AddTranslationUnit(object.path());
}

void Global_Data_Context::AddRegisterSymbols() {
    SymbolTable* global = linker.symbols.GetGlobalTable();
    // The rows are added from last to first, while registerTypes keeps the order of the table.
    for (size_t i = kRegisterTypeCount; i-- > 0;) {
        const Register_Type_Row& row = kRegisterTypes[i];
        SymbolType* type = new SymbolType(row.kind);
        type->m_name = row.name;
        type->m_size = row.size;
        type->m_builtIn = 1;
        type->m_isNamedRegister = 1;
        type->m_registerNumber = GetRegisterRowFromId(row.registerId);
        global->AddType(type);
        registerTypes[i] = type;
    }
}

// Goes from the open block outwards, then to the object's first table, and to the global table
// only when asked. The first match wins, so an inner type hides an outer one of the same name.
SymbolType* Global_Data_Context::FindNamedType(const std::string& name, uint32_t kind,
                                               bool alsoGlobal) const {
    const char* n = name.c_str();
    for (const ScopeBlock* b = currentBlock; b; b = b->m_parent)
        if (SymbolType* t = b->FindTypeByNameAndKind(n, kind))
            return t;
    if (SymbolType* t = FirstTable()->FindTypeByNameAndKind(n, kind))
        return t;
    return alsoGlobal ? linker.symbols.GetGlobalTable()->FindTypeByNameAndKind(n, kind) : nullptr;
}

// Decodes the type word: the low four bits name the base, the sign picks the table of bases, and
// each pair of bits from bit 4 up wraps the result once more, 1 for a pointer, 2 for a function, 3
// for an array. So 0x15 is a pointer to int32 and 0xD5 an array of such pointers. Returns null
// when there is no type, the tagged type is unknown or the base has no row.
SymbolType* Global_Data_Context::BuildRecordType(const Debug_Symbol_Record& r) {
    if (!Has(r, RECORD_TYPE))
        return nullptr;
    const uint32_t word = static_cast<uint32_t>(r.type);
    const uint32_t base = word & 0xF;
    const bool etpu = r.type < 0;
    const std::string tag = Has(r, RECORD_TAG_NAME) ? r.tagName : std::string();
    SymbolType* type = nullptr;
    // A struct, union or enum is only looked up, never made here: its own tag record must have
    // come before. The global table is left out of the search.
    if (!etpu && (base == 8 || base == 9 || base == 10)) {
        const uint32_t kind = base == 8 ? KIND_STRUCT : base == 9 ? KIND_UNION : KIND_ENUM;
        type = FindNamedType(tag, kind, false);
        if (type == nullptr)
            return nullptr;
    } else if (!etpu && base == 0 && !tag.empty()) {
        // For base 0 the tag is the name of a typedef; an unknown one falls back to void so that
        // the symbol still gets a type.
        type = FindNamedType(tag, KIND_TYPEDEF, true);
        if (type == nullptr)
            type = FindNamedType("void", KIND_VOID, true);
    }
    // A type found by name may be in use by other symbols, so the qualifier step below copies it
    // before setting const or volatile. A type made just now can be changed in place.
    const bool shared = type != nullptr;
    if (type == nullptr) {
        Base_Row row = etpu ? kEtpuBases[base] : kPlainBases[base];
        if (!etpu && base == 0)
            row = kPlainBases[1];
        if (row.name == nullptr)
            return nullptr;
        type = new SymbolType(row.kind);
        type->m_name = row.name;
        type->m_size = row.size;
        if (Has(r, RECORD_OFFSET))
            type->m_offset = r.offset;
        Keep(type);
    }
    // Bit 0 of each qualifier word belongs to the base type, bit n to the nth derivation. For a
    // pointer to int32, a constWord of 1 makes the int32 const and a constWord of 2 makes the
    // pointer const.
    const bool qualified =
        (Has(r, RECORD_CONST) && (r.constWord & 1)) || (Has(r, RECORD_VOLATILE) && (r.volatileWord & 1));
    if (qualified || type->m_kind == KIND_BOOL_BIT_ARRAY) {
        // A qualified use of a named type is a type of its own.
        if (shared) {
            SymbolType* own = new SymbolType(*type);
            Keep(own);
            type = own;
        }
        type->SetConst(Has(r, RECORD_CONST) && (r.constWord & 1));
        type->SetVolatile(Has(r, RECORD_VOLATILE) && (r.volatileWord & 1));
        if (type->m_kind == KIND_BOOL_BIT_ARRAY && !r.dimensions.empty())
            type->m_length = r.dimensions.front();
    }
    // Derivations, innermost first; each array takes the next dimension from the end of the list.
    std::vector<SymbolType*> arrays;
    // For an int32 array [2][3] the list is {2, 3}: the inner array takes 3 and is 12 bytes, the
    // outer takes 2 and is 24. When the list runs out, the remaining arrays get length 0 and size
    // 0.
    int32_t dim = static_cast<int32_t>(r.dimensions.size()) - 1;
    int32_t depth = 0;
    for (int32_t shift = 4; shift < 32; shift += 2) {
        const uint32_t d = (word >> shift) & 3;
        if (d == 0)
            break;
        // Counts each derivation, not just the pointers, to stay in step with the bits of the
        // qualifier words.
        ++depth;
        SymbolType* wrap = nullptr;
        if (d == 1) {
            wrap = new SymbolType(KIND_POINTER);
            wrap->m_size = 3;
            wrap->SetConst(Has(r, RECORD_CONST) && ((r.constWord >> depth) & 1));
            wrap->SetVolatile(Has(r, RECORD_VOLATILE) && ((r.volatileWord >> depth) & 1));
        } else if (d == 2) {
            wrap = new SymbolType(KIND_FUNCTION);
        } else {
            wrap = new SymbolType(KIND_ARRAY);
            wrap->m_length = dim >= 0 ? r.dimensions[static_cast<size_t>(dim)] : 0;
            --dim;
            wrap->m_size = wrap->m_length * type->m_size;
            arrays.push_back(wrap);
        }
        wrap->m_baseType = type;
        Keep(wrap);
        type = wrap;
    }
    // The size in the record wins over the computed one. For storage class 18 it is the width of a
    // bit field in bits, which must not become the byte size of its base type.
    if (Has(r, RECORD_SIZE) && r.storageClass != 18) {
        type->m_size = r.size;
        // Inner arrays take their share of the outer size, as far as every outer dimension is known.
        for (size_t i = arrays.size(); i-- > 1;) {
            SymbolType* outer = arrays[i];
            // With an outer size of 24 and a length of 2 the inner array gets 12. The walk ends at
            // an unknown length, which would otherwise be divided by, and where a pointer or
            // function stands between two arrays, since the size does not pass through it.
            if (outer->m_length <= 0 || arrays[i - 1] != outer->m_baseType)
                break;
            arrays[i - 1]->m_size = outer->m_size / outer->m_length;
        }
    }
    if (Has(r, RECORD_ALIGN))
        type->m_alignment = r.align;
    return type;
}

// asStatic matters only inside a block; at file level both kinds go to the current table.
void Global_Data_Context::PlaceInScopeOrFile(Symbol* s, bool asStatic) {
    if (currentBlock) {
        if (asStatic)
            currentBlock->AddStatic(s);
        else
            currentBlock->AddLocal(s);
    } else {
        CurrentTable()->AddSymbol(s);
    }
}

// Lists a defined variable under the current unit, in one list only. The channel-frame test comes
// first, so a class member is listed under its class whatever its other flags say. Declarations
// and aliases are left out.
void Global_Data_Context::NameForUnit(Symbol* s) {
    if (s->m_declarationOnly || IsAliasName(s->m_name))
        return;
    if (s->m_isChannelRelative && s->m_ownerName)
        linker.AddUnitChanFrameData(unitIndex, s->m_ownerName.get(), s);
    else if (s->m_isEngineRelative)
        linker.AddUnitEngineData(unitIndex, s->m_name, s);
    else
        linker.AddUnitData(unitIndex, s->m_name, s);
}

// Handles one record, chosen by its storage class. Records that lack a field their class needs are
// skipped without a message, but an unknown class ends the link.
void Global_Data_Context::MergeGlobalSymbol(const Debug_Symbol_Record& r) {
    if (!Has(r, RECORD_STORAGE_CLASS))
        return;
    const bool named = Has(r, RECORD_NAME) && !r.name.empty();
    const bool valued = Has(r, RECORD_VALUE);
    const int32_t scl = r.storageClass;
    switch (scl) {
    case 1:
    case 4: {
        // Class 1 needs an open block, while a register variable of class 4 may also stand at file
        // level.
        if (!named || !valued || (scl == 1 && currentBlock == nullptr))
            return;
        Symbol* s = NewSymbol(r.name);
        s->m_type = BuildRecordType(r);
        s->m_location = r.value;
        s->m_storageClass = scl == 1 ? 1 : 2;
        s->m_isRegister = scl == 4 ? 1 : 0;
        s->m_isEngineRelative = Has(r, RECORD_ENGINE) ? 1 : 0;
        s->m_isVolatile = Has(r, RECORD_VOLATILE) ? 1 : 0;
        s->m_isScratchpad = Has(r, RECORD_SCRATCHPAD) ? 1 : 0;
        s->m_mayBeRegister = Has(r, RECORD_CAN_BE_REG_VAR) ? 1 : 0;
        s->m_declarationLine = linker.currentSourceLine;
        PlaceInScopeOrFile(s, false);
        return;
    }
    case 2:
    case 3:
    case 5:
        if (named && Has(r, RECORD_TYPE))
            MergeData(r, BuildRecordType(r));
        return;
    case 6: {
        if (!named)
            return;
        SymbolType* label = new SymbolType(KIND_LABEL);
        Keep(label);
        Symbol* s = NewSymbol(r.name);
        s->m_type = label;
        s->m_declarationLine = linker.currentSourceLine;
        // A label goes to the outermost block, so it is known in the whole function however deeply
        // it is nested.
        if (currentBlock)
            currentBlock->GetOutermost()->AddLabel(s);
        else
            CurrentTable()->AddSymbol(s);
        linker.AddUnitLabelName(unitIndex, r.name.c_str());
        return;
    }
    case 8:
    case 11:
    case 18: {
        // Without an open aggregate the member is skipped. This is also how the members of a
        // repeated definition are passed over, since Tag leaves none open for it.
        if (!currentAggregate || !named || !valued)
            return;
        SymbolType* member = new SymbolType(scl == 18 ? KIND_BITFIELD : KIND_MEMBER);
        SetTypeName(member, r.name);
        member->m_baseType = BuildRecordType(r);
        member->m_offset = r.value;
        // A bit-field member's size is its width in bits, as the debug-information writer and the
        // defines header read it; its storage unit is its base type.
        if (scl == 18)
            member->m_length = Has(r, RECORD_SIZE) ? r.size : 0;
        member->m_size = scl == 18 ? member->m_length : TypeSize(member->m_baseType);
        FirstTable()->AdoptType(member);
        currentAggregate->AddMember(member);
        return;
    }
    case 9:
    case 17: {
        if (!currentBlock || !named)
            return;
        Symbol* s = NewSymbol(r.name);
        s->m_type = BuildRecordType(r);
        // A parameter without a value is kept with location -1, so the function still shows it.
        s->m_location = valued ? r.value : -1;
        s->m_isRegister = scl == 17 ? 1 : 0;
        s->m_declarationLine = linker.currentSourceLine;
        // A parameter of an eTPU function (eTPU-C form) lives in that function's channel frame.
        if (scl == 9 && Has(r, RECORD_CLASS_NAME) && !r.className.empty()) {
            s->m_isChannelRelative = 1;
            s->m_ownerName.reset(Copy(r.className));
        }
        currentBlock->AddParameter(s);
        return;
    }
    case 10:
    case 12:
        Tag(r, scl == 10 ? KIND_STRUCT : KIND_UNION);
        return;
    case 15:
    case 202:
        Tag(r, KIND_ENUM);
        return;
    case 13: {
        if (!named || !Has(r, RECORD_TYPE))
            return;
        SymbolType* base = BuildRecordType(r);
        if (base == nullptr)
            return;
        SymbolType* def = new SymbolType(KIND_TYPEDEF);
        SetTypeName(def, r.name);
        def->m_baseType = base;
        def->m_size = base->m_size;
        if (currentBlock)
            currentBlock->AddType(def);
        else
            FirstTable()->AddType(def);
        return;
    }
    case 16: {
        if (!currentAggregate || !named || !valued)
            return;
        // The enumerator is filed twice: with its enum, and as a type of its own in the block or
        // table where its name must be found.
        SymbolType* e = new SymbolType(KIND_LITERAL);
        SetTypeName(e, r.name);
        e->m_literalValue = r.value;
        e->m_size = currentAggregate->m_size;
        currentAggregate->AddMember(e);
        if (currentBlock)
            currentBlock->AddType(e);
        else
            FirstTable()->AddType(e);
        return;
    }
    case 100:
        Block(r);
        return;
    case 101:
        // Adds just the function's name to the unit; the scope itself comes from the class 100
        // records in Block.
        if (Has(r, RECORD_FUNCTION_BEGIN) && Has(r, RECORD_TAG_NAME))
            linker.AddUnitFunctionName(unitIndex, r.tagName.c_str());
        return;
    case 102:
        if (!currentAggregate)
            return;
        // Ends the aggregate. One made by Tag now passes from newAggregate to its block or table;
        // one completed in place already has a home and must not be added again.
        if (!completesAggregate) {
            if (currentBlock)
                currentBlock->AddType(newAggregate.release());
            else
                FirstTable()->AddType(newAggregate.release());
        }
        currentAggregate = nullptr;
        completesAggregate = false;
        return;
    case 200:
        return;
    case 201:
        if (named)
            Class(r);
        return;
    case 203: {
        if (!named || !Has(r, RECORD_TYPE))
            return;
        Symbol* s = NewSymbol(r.name);
        s->m_type = BuildRecordType(r);
        s->m_location = valued ? r.value : 0;
        s->m_declarationLine = linker.currentSourceLine;
        PlaceInScopeOrFile(s, true);
        // The pieces are turned round, the last of the record first. currentBlock goes with them
        // so that the names they refer to can be looked up from the right scope later.
        if (!r.pieces.empty())
            linker.AddStaticInitializer(s, currentBlock, {r.pieces.rbegin(), r.pieces.rend()});
        return;
    }
    default:
        // The number is printed separately because the fatal text does not contain it.
        linker.Printf("scl = %d\n", static_cast<int>(scl));
        LinkFatalEnd(LINK_FATAL_INTERNAL, "Unexpected symbol storage class encountered");
    }
}

// Opens a struct, union or enum for the member records that follow. An earlier one still open,
// that is an enum without members or a size of -1, is completed in place, so that types already
// pointing at it see the members. When the earlier one is complete nothing is opened, and the
// repeated members are skipped.
void Global_Data_Context::Tag(const Debug_Symbol_Record& r, uint32_t kind) {
    if (!Has(r, RECORD_NAME) || r.name.empty())
        return;
    const int32_t size = Has(r, RECORD_SIZE) ? r.size : -1;
    SymbolType* earlier = FirstTable()->FindTypeByNameAndKind(r.name.c_str(), kind);
    if (earlier) {
        const bool open = kind == KIND_ENUM ? earlier->m_nextMember == nullptr : earlier->m_size == -1;
        if (!open) {
            currentAggregate = nullptr;
            return;
        }
        earlier->m_size = size;
        currentAggregate = earlier;
        completesAggregate = true;
    } else {
        // newAggregate owns the type until the class 102 record files it.
        newAggregate = std::make_unique<SymbolType>(kind);
        currentAggregate = newAggregate.get();
        SetTypeName(currentAggregate, r.name);
        currentAggregate->m_size = size;
        completesAggregate = false;
    }
    if (Has(r, RECORD_ALIGN))
        currentAggregate->m_alignment = r.align;
    if (r.storageClass == 202) {
        currentAggregate->m_isStateSwitch = 1;
        linker.stateSwitchEnums.push_back(currentAggregate);
    }
}

// Opens or closes one scope. The first block to begin after a function's record takes that
// function as its own, so the record has to come directly before the block. An end record with no
// open block is ignored.
void Global_Data_Context::Block(const Debug_Symbol_Record& r) {
    if (Has(r, RECORD_BLOCK_BEGIN)) {
        ScopeBlock* block = new ScopeBlock();
        if (pendingFunction) {
            block->m_functionSymbol = pendingFunction;
            pendingFunction = nullptr;
        }
        if (currentBlock) {
            currentBlock->AddChild(block);
            block->m_parent = currentBlock;
        } else {
            CurrentTable()->AddScope(block);
        }
        if (Has(r, RECORD_TAG_NAME))
            block->m_labelText.reset(Copy(r.tagName));
        if (Has(r, RECORD_STACK_USAGE))
            block->m_stackUsage = r.stackUsage;
        if (Has(r, RECORD_SCRATCHPAD_USAGE))
            block->m_scratchpadUsage = r.scratchpadUsage;
        currentBlock = block;
        return;
    }
    if (!Has(r, RECORD_BLOCK_END) || currentBlock == nullptr)
        return;
    // A function's outermost block that ends without a frame base gets one made from register_b.
    // It is sought in the global table first and then in the file tables; if no table has it, the
    // location is -1.
    if (currentBlock->m_functionSymbol && currentBlock->m_frameBase == nullptr) {
        SymbolType* b = linker.symbols.GetGlobalTable()->FindTypeByName("register_b");
        for (int32_t i = 0; b == nullptr && i < linker.symbols.CountTables(); ++i)
            b = linker.symbols.FileTable(i)->FindTypeByName("register_b");
        Symbol* frame = NewSymbol("__SF__");
        frame->m_type = b;
        frame->m_isRegister = 1;
        frame->m_location = b ? b->m_registerNumber : -1;
        currentBlock->m_frameBase = frame;
    }
    // A usage given at the end of the block replaces the one given at its start.
    if (Has(r, RECORD_STACK_USAGE))
        currentBlock->m_stackUsage = r.stackUsage;
    if (Has(r, RECORD_SCRATCHPAD_USAGE))
        currentBlock->m_scratchpadUsage = r.scratchpadUsage;
    currentBlock = currentBlock->m_parent;
}

// Adds the class as a symbol without storage. An earlier class of the same name is an error unless
// it lies in the same table and on the same source line, which makes it the same declaration met
// again.
void Global_Data_Context::Class(const Debug_Symbol_Record& r) {
    static constexpr int32_t kMaxExamined = 100;
    std::vector<Symbol*> earlier(kMaxExamined);
    int32_t count = 0;
    linker.symbols.CollectSymbolsByName(r.name.c_str(), earlier.data(), kMaxExamined, count);
    for (int32_t i = 0; i < count; ++i) {
        const Symbol* e = earlier[static_cast<size_t>(i)];
        if (!e->m_type || e->m_type->m_kind != KIND_ETPU_CLASS)
            continue;
        if (linker.symbols.FindTableOfSymbol(e) != CurrentTable() ||
            e->m_declarationLine != linker.currentSourceLine) {
            Error(30130, "duplicate ZELT class '%s' found", r.name.c_str());
            return;
        }
    }
    Symbol* s = NewSymbol(r.name);
    SymbolType* type = BuildRecordType(r);
    // A record whose type is missing or is not a class still gets a class type, so the symbol is
    // recognised when later records are checked for duplicates.
    if (type == nullptr || type->m_kind != KIND_ETPU_CLASS) {
        type = new SymbolType(KIND_ETPU_CLASS);
        type->m_name = "_eTPU_class";
        Keep(type);
    }
    s->m_type = type;
    // A class has no address, so the location holds its source line.
    s->m_location = linker.currentSourceLine;
    s->m_declarationLine = linker.currentSourceLine;
    s->m_declarationOnly = 1;
    CurrentTable()->AddSymbol(s);
}

// Adds a variable or function in stages: find an earlier symbol of that name, settle any clash
// with it, make the new symbol with its address, attach alias, class and initial value, and file
// it. A clash is reported and the earlier symbol is kept.
void Global_Data_Context::MergeData(const Debug_Symbol_Record& r, SymbolType* type) {
    const int32_t scl = r.storageClass;
    const int32_t value = Has(r, RECORD_VALUE) ? r.value : -1;
    const bool inFunction = currentBlock != nullptr;
    const bool hasClass = Has(r, RECORD_CLASS_NAME) && !r.className.empty();
    const bool isStatic = scl == 3;
    const bool function = IsFunction(type);
    Symbol* earlier = nullptr;
    // A static inside a function is private to its block, so it is not compared with other
    // symbols.
    if (!(isStatic && inFunction)) {
        // Class members are looked up within their class. A function counts as one only when its
        // name holds the marker; otherwise it is looked up by its global name.
        if (hasClass && (!function || r.name.find(kClassMarker) != std::string::npos))
            earlier = linker.symbols.FindByOwnerAndName(r.className.c_str(), r.name.c_str());
        else
            earlier = linker.symbols.FindGlobalByName(r.name.c_str());
    }
    if (earlier && !earlier->m_declarationOnly && scl != 5) {
        // A class member (a member function met again as a function) stays as it is.
        if (earlier->m_ownerName || inFunction)
            return;
        if (isStatic || earlier->m_isStatic)
            Error(30130,
                  "duplicate symbol '%s' found; ZELT does yet support static symbols with identical names in "
                  "different file scopes",
                  r.name.c_str());
        else
            Error(30130, "duplicate symbol '%s' found", r.name.c_str());
        return;
    }
    if (earlier) {
        bool replace = false;
        // An assembly function takes over the type of the new record and stays the same symbol. In
        // the opposite order, below, the new assembly symbol replaces the earlier one. A label
        // likewise becomes the thread or fragment that the new record declares.
        if (IsFunctionReturning(earlier->m_type, "_ASM_C_FUNC")) {
            earlier->m_type = type;
            return;
        }
        if (IsFunctionReturning(type, "_ASM_C_FUNC")) {
            replace = true;
        } else if (earlier->m_type && earlier->m_type->m_kind == KIND_LABEL &&
                   (IsFunctionReturning(type, "_eTPU_thread") ||
                    IsFunctionReturning(type, "_eTPU_fragment"))) {
            earlier->m_type = type;
            return;
        } else {
            const char* problem = nullptr;
            // A definition of data is compared with its declaration too: an extern of another type
            // would otherwise be silently given the new one.
            const bool definesData = !function && value >= 0 && scl != 5;
            if ((!earlier->m_declarationOnly || isStatic || definesData) &&
                !SymbolType::IsSameType(earlier->m_type, type, false, 0, false))
                problem = "previous type definition of symbol '%s' does not match this definition";
            else if ((earlier->m_isEngineRelative != 0) != Has(r, RECORD_ENGINE))
                problem =
                    "previous address space of symbol '%s' does not match this defintion (one is _ENGINE, "
                    "one is not)";
            else if ((earlier->m_isStatic != 0) != isStatic)
                problem = "previous storage class of symbol '%s' does not match this defintion";
            else if ((Has(r, RECORD_VISIBILITY) && r.visibility != earlier->m_visibility) ||
                     (!Has(r, RECORD_VISIBILITY) && earlier->m_visibility != 0))
                problem = "previous visibility of symbol '%s' does not match this defintion";
            // The tests above form a chain, so a symbol with several mismatches is reported once,
            // for the first of them.
            if (problem) {
                Error(30131, problem, r.name.c_str());
                return;
            }
            // Another declaration adds nothing to the one already known, so only a definition, or
            // a function record, goes on to replace it.
            if (scl == 5 || (!function && !Has(r, RECORD_VALUE)))
                return;
            replace = true;
        }
        // The earlier symbol stays in its table under another name, so pointers to it remain valid
        // while a search by name finds the new one.
        if (replace)
            earlier->SetName(SYM_TRASH_NAME, 0);
    }

    Symbol* s = NewSymbol(r.name);
    bool held = false; // something other than a table keeps s
    s->m_type = type;
    if (Has(r, RECORD_VISIBILITY))
        s->m_visibility = r.visibility;
    s->m_isStatic = isStatic ? 1 : 0;
    s->m_storageClass = isStatic ? 4 : 5;
    s->m_declarationLine = linker.currentSourceLine;
    const int32_t size = TypeSize(type);
    const bool engine = Has(r, RECORD_ENGINE);
    // These locations are kept as the record gives them, because an alias, a scratchpad variable
    // or a class member does not lie in this object's own data area. Scratchpad variables get
    // their final place in PlaceScratchpad.
    if ((scl == 2 || scl == 3) && (Has(r, RECORD_ALIAS_NAME) || Has(r, RECORD_SCRATCHPAD) || hasClass)) {
        s->m_location = value;
    } else if (value < 0 || function) {
        s->m_location = value;
        s->m_declarationOnly = 1;
    } else if (engine) {
        // The record's value counts from the start of the object's engine data. With a base of
        // 0x1F8, a value of 4 and a size of 8 the end is 0x204, past 0x200, and reported; the
        // symbol is still added so that later records find it.
        s->m_location = engineDataBase + value;
        if (value + size + engineDataBase > kEngineDataLimit)
            Error(29885, "%s", "the engine-relative memory limit of 0x200 bytes has been exceeded");
        // Keeps the highest end seen, measured from the object's own base, whatever the order of
        // the records. StartObjectData moves the base on by it.
        objectEngineSize = std::max(objectEngineSize, value + size);
    } else if (scl != 5) {
        s->m_location = globalDataBase + value;
        if (value + size + globalDataBase > globalDataEnd)
            Error(
                29884, "%s",
                "the global memory limit of 0x400 bytes (or max specified by -ImpDataEnd) has been exceeded");
        objectGlobalSize = std::max(objectGlobalSize, value + size);
    } else {
        s->m_declarationOnly = 1;
    }
    s->m_isDataVariable = function ? 0 : 1;
    s->m_isEngineRelative = engine ? 1 : 0;

    if (Has(r, RECORD_ALIAS_NAME)) {
        // The alias target is sought in the open blocks first, then among the globals, so a local
        // target hides a global one. Without a target the alias is dropped; nothing else holds s
        // yet, so it can be deleted here.
        Symbol* target = FindInBlocks(currentBlock, r.aliasName.c_str());
        if (target == nullptr)
            target = linker.symbols.FindGlobalByName(r.aliasName.c_str());
        if (target == nullptr) {
            delete s;
            return;
        }
        Symbol::AttachAliasMember(target, s);
        held = true;
    }
    if (hasClass) {
        s->m_isChannelRelative = 1;
        s->m_ownerName.reset(Copy(r.className));
        s->m_isVolatile = Has(r, RECORD_VOLATILE) ? 1 : 0;
        s->m_isScratchpad = Has(r, RECORD_SCRATCHPAD) ? 1 : 0;
    } else {
        s->m_isVolatile = Has(r, RECORD_VOLATILE) ? 1 : 0;
        s->m_isScratchpad = Has(r, RECORD_SCRATCHPAD) ? 1 : 0;
    }
    // From here on the scratchpad list holds the symbol as well, and the placement will change its
    // location.
    if (s->m_isScratchpad && !s->m_declarationOnly) {
        scratchpadSymbols.push_back(s);
        held = true;
    }

    // Plain bytes can be stored at once. References and pieces depend on the addresses of other
    // symbols, so they wait in the linker's initializer list until those are known.
    if (Has(r, RECORD_INIT_BYTES) && !r.initBytes.empty()) {
        SymbolValue* v = new SymbolValue();
        v->SetBytes(r.initBytes.data(), static_cast<uint32_t>(r.initBytes.size()));
        s->m_initialValues = v;
        s->m_initializerCount = 1;
    } else if (Has(r, RECORD_INIT_REFERENCE)) {
        Record_Init_Piece piece{PIECE_REFERENCE, {size, 0, r.initRefOffset, 0}, r.initRefName};
        linker.AddStaticInitializer(s, currentBlock, {piece});
        held = true;
    } else if (Has(r, RECORD_INIT_PIECES) && !r.pieces.empty()) {
        linker.AddStaticInitializer(s, currentBlock, {r.pieces.rbegin(), r.pieces.rend()});
        held = true;
    }

    if (!function && isStatic && inFunction) {
        currentBlock->AddStatic(s);
    } else if (function) {
        if (inFunction) {
            // A declaration inside a function: nothing more, and nothing keeps the symbol made for it
            // unless an alias, the scratchpad list or an initializer took it.
            if (!held)
                delete s;
            return;
        }
        CurrentTable()->AddSymbol(s);
        // The next block to begin becomes this function's scope. The function returns before
        // NameForUnit, since its name reaches the unit through the class 101 record.
        pendingFunction = s;
        return;
    } else {
        CurrentTable()->AddSymbol(s);
    }
    NameForUnit(s);
}

// Lets variables of one function share an address when their blocks can't be live together.
// Returns false when it has set the location, true when the caller must find a place. For two
// 4-byte variables in sibling blocks, the second takes the address of the first. A variable of the
// function's outermost block overlaps all the others, so it never shares.
bool Global_Data_Context::ShareScratchpadLocation(Symbol* symbol) {
    ScopeBlock* block = linker.symbols.FindScopeOfSymbol(symbol);
    if (block == nullptr)
        return true;
    ScopeBlock* outermost = block->GetOutermost();
    if (outermost == block || outermost->m_functionSymbol == nullptr)
        return true;
    for (size_t i = 0; i < sharedScratchpad.size(); ++i) {
        const Shared_Scratchpad& first = sharedScratchpad[i];
        // Only the head of a chain starts a search.
        bool isHead = true;
        for (const Shared_Scratchpad& other : sharedScratchpad)
            isHead = isHead && other.chain != static_cast<int32_t>(i);
        // The two must agree in function, in size and in their position within the word, because
        // the accesses can later be moved only by whole words.
        if (!isHead || first.outermost != outermost ||
            (first.symbol->m_location & 3) != (symbol->m_location & 3) ||
            TypeSize(first.symbol->m_type) != TypeSize(symbol->m_type))
            continue;
        bool overlaps = false;
        size_t last = i;
        // Walks the whole chain, since the new block must be disjoint from each variable already
        // at this address, not just from the head. The walk also finds the tail, where the new
        // entry is linked.
        for (int32_t k = static_cast<int32_t>(i); k >= 0;
             k = sharedScratchpad[static_cast<size_t>(k)].chain) {
            const Shared_Scratchpad& member = sharedScratchpad[static_cast<size_t>(k)];
            overlaps = overlaps || Contains(member.block, block) || Contains(block, member.block);
            last = static_cast<size_t>(k);
        }
        if (overlaps)
            continue;
        // The address is read before push_back, which may move the vector's storage and leave the
        // reference first dangling.
        symbol->m_location = first.symbol->m_location;
        sharedScratchpad.push_back({symbol, block, outermost, -1});
        sharedScratchpad[last].chain = static_cast<int32_t>(sharedScratchpad.size()) - 1;
        return false;
    }
    // Starts a chain of its own. The caller sets the location afterwards, before a later variable
    // can ask to share it.
    sharedScratchpad.push_back({symbol, block, outermost, -1});
    return true;
}

namespace {

// The labelled RAM access of an opcode's field: its first byte and how many bytes it moves. Only a
// resolved access carries a label; a hard-coded address without one is the programmer's own.
bool LabelledAccess(const ETpuOpcode& op, int32_t field, int32_t& first, int32_t& bytes) {
    int32_t width = 0;
    bool read = false;
    if (!op.HasField(field) || op.GetFieldSymbol(field) == nullptr ||
        etpu_fit::GetRamAccess(field, op, first, width, read) != 0)
        return false;
    // The width is in bits, so 24 gives 3 bytes; a width that is not positive counts as a full
    // word of 4.
    bytes = width > 0 ? width / 8 : 4;
    return true;
}

// The bytes a variable occupies, from its address: every element's base-type bytes for arrays.
std::vector<int32_t> Footprint(const Symbol* s) {
    std::vector<int32_t> offsets;
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    if (t && t->m_kind == KIND_ARRAY && t->m_length > 0) {
        const SymbolType* element = t;
        int32_t count = 1;
        while (element && element->m_kind == KIND_ARRAY && element->m_length > 0) {
            count *= element->m_length;
            element = SymbolType::SkipTypedefs(element->m_baseType);
        }
        // count is the product of all the known dimensions, so this is the spacing of the
        // innermost elements: 24 bytes for [2][3] give 4.
        const int32_t stride = t->m_size / count;
        const int32_t bytes = element ? element->m_size : stride;
        for (int32_t e = 0; e < count; ++e)
            for (int32_t b = 0; b < bytes; ++b)
                offsets.push_back(e * stride + b);
    } else {
        for (int32_t b = 0; b < TypeSize(s->m_type); ++b)
            offsets.push_back(b);
    }
    return offsets;
}

} // namespace

// Places the scratchpad variables of one memory, first fit, behind the data of the objects. The
// first run gives each its own bytes. The final run drops variables that no access touches, shares
// space, packs the rest and then rewrites the accesses. Returns false after reporting that the
// memory is full.
bool Global_Data_Context::PlaceScratchpad(bool final, bool engine) {
    const int32_t field = engine ? EIF_AID_6_0_ENGINE : EIF_AID_7_0;
    const int32_t limit = engine ? kEngineDataLimit : globalDataEnd;
    // The last object has had no StartObjectData after it, so its rounded size is added here.
    const int32_t base =
        engine ? engineDataBase + RoundUp4(objectEngineSize) : globalDataBase + RoundUp4(objectGlobalSize);
    // One flag for each byte of the memory, counted from address 0. Bytes below the base are not
    // marked, because the search never starts there.
    std::vector<uint8_t> used(
        static_cast<size_t>(engine ? kEngineDataLimit : std::max(limit, kGlobalDataLimit)));
    const int32_t size = static_cast<int32_t>(used.size());
    // By the final placement every access holds the address that loading gave its variable, each in
    // bytes of its own; a variable counts as used when an access moves any of its bytes (a 24-bit read
    // of a frame at its start begins at the frame's second byte).
    std::vector<uint8_t> accessed;
    if (final) {
        accessed.assign(used.size(), 0);
        for (const Atom* a = chain.First(); a; a = a->next) {
            int32_t first = 0;
            int32_t bytes = 0;
            if (!a->IsOpcode() || !a->opcode || !LabelledAccess(*a->opcode, field, first, bytes))
                continue;
            for (int32_t b = std::max(first, 0); b < first + bytes && b < size; ++b)
                accessed[static_cast<size_t>(b)] = 1;
        }
    }
    const auto touched = [&](const Symbol* s, const std::vector<int32_t>& offsets) {
        for (int32_t o : offsets)
            if (const int32_t b = s->m_location + o; b >= 0 && b < size && accessed[static_cast<size_t>(b)])
                return true;
        // A reference to the start address counts as well, for uses that the labelled accesses
        // above do not show.
        return chain.IsDataAddressReferenced(s->m_location, engine);
    };
    // Where each variable of the final placement was and where it goes; its accesses follow it once
    // every variable has its place, so that a variable moved onto another's old bytes drags nothing.
    struct Move {
        int32_t from;
        int32_t to;
        std::vector<int32_t> offsets;
    };
    std::vector<Move> moves;
    std::map<std::string, const Symbol*> frames;
    for (Symbol* s : scratchpadSymbols) {
        if ((s->m_isEngineRelative != 0) != engine || s->m_declarationOnly)
            continue;
        std::vector<int32_t> offsets = Footprint(s);
        const int32_t old = s->m_location;
        // A callee's parameter frame is declared again at each call and stays one variable: every copy
        // takes the place of the first one placed, whichever of them the accesses name.
        const bool frame = final && IsParameterFrame(s);
        // A copy whose low two address bits differ can't follow the first one by whole words, so
        // it goes on to find a place of its own. This test comes before the one for use: a copy
        // follows the first even when no access names it.
        if (const auto first = frame ? frames.find(s->m_name) : frames.end();
            first != frames.end() && (first->second->m_location & 3) == (old & 3)) {
            s->m_location = first->second->m_location;
            moves.push_back({old, s->m_location, std::move(offsets)});
            continue;
        }
        // An unused variable becomes a mere declaration and takes no space.
        if (final && !touched(s, offsets)) {
            s->m_declarationOnly = 1;
            continue;
        }
        if (frame)
            frames.emplace(s->m_name, s);
        // A sharing variable marks no bytes, since the variable it shares with has already marked
        // them.
        if (final && !ShareScratchpadLocation(s)) {
            moves.push_back({old, s->m_location, std::move(offsets)});
            continue;
        }
        int32_t at = -1;
        // Tries one word after another but keeps the low two bits of the old address. With a base
        // of 0x20 and an old address of 0x16 it tries 0x22, 0x26 and so on, so a variable that sat
        // at byte 2 of its word still does.
        for (int32_t start = (base & ~3) + (old & 3); at < 0; start += 4) {
            bool fits = true;
            bool beyond = false;
            for (int32_t o : offsets) {
                const int32_t byte = start + o;
                // The limit itself is already outside. Later starts lie higher still, so the
                // search can end here.
                if (byte >= limit || byte >= size) {
                    beyond = true;
                    break;
                }
                fits = fits && used[static_cast<size_t>(byte)] == 0;
            }
            if (beyond) {
                if (engine)
                    linker.ReportLinkMessage(
                        29885, LINK_ERROR, LINK_POS_NONE,
                        "the engine-relative memory limit of 0x%x bytes has been exceeded",
                        static_cast<unsigned>(kEngineDataLimit));
                else
                    linker.ReportLinkMessage(29884, LINK_ERROR, LINK_POS_NONE,
                                             "the global memory limit of 0x400 bytes (or max specified with "
                                             "-ImpDataEnd) has been exceeded");
                // The opcodes have not been changed at this point, because they are rewritten only
                // after every variable has a place.
                return false;
            }
            if (fits)
                at = start;
        }
        for (int32_t o : offsets)
            used[static_cast<size_t>(at + o)] = 1;
        s->m_location = at;
        if (final)
            moves.push_back({old, at, std::move(offsets)});
    }
    if (final) {
        // Each old byte names the move of the variable that held it.
        std::vector<int32_t> owner(used.size(), -1);
        // Where old places overlap, the first move to claim a byte keeps it.
        for (size_t m = 0; m < moves.size(); ++m)
            for (int32_t o : moves[m].offsets)
                if (const int32_t b = moves[m].from + o;
                    b >= 0 && b < size && owner[static_cast<size_t>(b)] < 0)
                    owner[static_cast<size_t>(b)] = static_cast<int32_t>(m);
        for (Atom* a = chain.First(); a; a = a->next) {
            int32_t first = 0;
            int32_t bytes = 0;
            if (!a->IsOpcode() || !a->opcode || !LabelledAccess(*a->opcode, field, first, bytes))
                continue;
            int32_t m = -1;
            // The first byte of the access that belongs to a moved variable decides, so an access
            // that begins in a gap before the variable still follows it.
            for (int32_t b = std::max(first, 0); b < first + bytes && b < size && m < 0; ++b)
                m = owner[static_cast<size_t>(b)];
            // Accesses to bytes outside the scratchpad variables, and to variables that stayed in
            // place, are left alone.
            if (m < 0 || moves[static_cast<size_t>(m)].to == moves[static_cast<size_t>(m)].from)
                continue;
            // The two low bits stay, so the move is whole words.
            const Move& move = moves[static_cast<size_t>(m)];
            ETpuOpcode& op = *a->opcode;
            const char* message = nullptr;
            // The field counts words, so a move from 0x20 to 0x28 adds 2. A move down gives a
            // negative step, which wraps in unsigned arithmetic and subtracts as intended.
            const uint32_t word = op.RawValue(field) + static_cast<uint32_t>((move.to - move.from) / 4);
            // A value the field cannot take ends the link, since the access would otherwise reach
            // another variable.
            if (op.ReplaceFieldConst(field, word, true, message) != 0)
                LinkFatalEnd(LINK_FATAL_INTERNAL, "Unable to set the opcode minimally");
        }
    }
    // Measures the area from the base to the first word with no byte in use; a partly used word
    // counts as full.
    int32_t free = base & ~3;
    while (free + 4 <= size && (used[static_cast<size_t>(free)] | used[static_cast<size_t>(free) + 1] |
                                used[static_cast<size_t>(free) + 2] | used[static_cast<size_t>(free) + 3]))
        free += 4;
    (engine ? engineScratchpadBase : globalScratchpadBase) = base;
    (engine ? engineScratchpadSize : globalScratchpadSize) = free - (base & ~3);
    return true;
}

// The final run sorts by the addresses of the first one, so lower variables are placed first and
// the packing does not depend on the order of the records; equal addresses keep their order.
// Engine memory is not placed when global memory has already failed.
bool Global_Data_Context::CheckMemoryLimits(bool final) {
    if (final)
        std::stable_sort(scratchpadSymbols.begin(), scratchpadSymbols.end(),
                         [](const Symbol* a, const Symbol* b) { return a->m_location < b->m_location; });
    return PlaceScratchpad(final, false) && PlaceScratchpad(final, true);
}

// Returns 0 and sets usage when a function of that name has a block, else returns 1 and leaves
// usage alone. A thread wins over an ordinary function of the same name in whichever table it
// lies, so the first ordinary match is only remembered until all tables have been searched.
int32_t GetFunctionStackUsage(const ETpuLinker& linker, const char* name, int32_t& usage) {
    if (name == nullptr)
        return 1;
    const ScopeBlock* cFunction = nullptr;
    std::vector<const SymbolTable*> tables = {const_cast<ETpuLinker&>(linker).symbols.GetGlobalTable()};
    for (int32_t i = 0; i < linker.symbols.CountTables(); ++i)
        tables.push_back(linker.symbols.FileTable(i));
    for (const SymbolTable* t : tables)
        for (const ScopeBlock* b = t->m_functionBlocks; b; b = b->m_nextSibling) {
            const Symbol* f = b->m_functionSymbol;
            if (!f || !f->m_name || std::strcmp(f->m_name, name) != 0)
                continue;
            if (IsFunctionReturning(f->m_type, "_eTPU_thread")) {
                usage = b->m_stackUsage;
                return 0;
            }
            if (cFunction == nullptr)
                cFunction = b;
        }
    if (cFunction == nullptr)
        return 1;
    usage = cFunction->m_stackUsage;
    return 0;
}
