/*
 * Turns types and symbols into the directive text of debug records, appended to a string that the
 * FILE overloads then write out in one piece. WriteTypeDirectives describes a tagged type and its
 * members, and WriteSymbolDirectives describes one symbol: name, value, storage class, type,
 * placement and initial values. Both leave the type part to WriteTypeCode, which splits a
 * declaration with Walk into derivation levels and a base; TypeCode and the two qualifier masks
 * use the same walk, so their levels agree. Nothing is kept between calls, and the order of
 * appending is the order in the output, so a type record has to be finished before a symbol record
 * that refers to it begins.
 */
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/Setting_Id.h"
#include "common/Text.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/asm/eao/Eao_Writer.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// These two are register numbers and match the last two entries of kFieldIds, at indexes 27 and
// 28; moving table entries means changing them too.
constexpr int32_t kChanBase = 27;
constexpr int32_t kEngineBase = 28;
constexpr uint32_t kEtpuBit = 0x80000000u;
// Has the form of the codes in EtpuCode, bit 31 plus a low number, but is written directly by
// WriteTypeDirectives, as TypeCode gives a class base 0.
constexpr uint32_t kClassCode = 0x80000006u;
// Bits 4 to 31 hold fourteen derivations; any further out have no room and are left out.
constexpr int32_t kMaxDerivations = 14;
// Longer chains than any declaration makes are taken as broken links.
constexpr int32_t kChainLimit = 64;
// Compared over its length without the terminator, so it matches as a prefix and names with a
// further suffix are recognised too.
constexpr const char kUnnamedBitfield[] = "_OV_UNNAMED_BITFIELD";

// The field ids of the named registers, by register number.
constexpr int32_t kFieldIds[] = {
    setting_id::ETPU_DIOB,
    setting_id::ETPU_P,
    setting_id::ETPU_A,
    setting_id::ETPU_B,
    setting_id::ETPU_C,
    setting_id::ETPU_D,
    setting_id::ETPU_SR,
    setting_id::ETPU_MACH,
    setting_id::ETPU_MACL,
    setting_id::ETPU_ERTA,
    setting_id::ETPU_ERTB,
    setting_id::ETPU_RAR,
    -1,
    setting_id::ETPU_TCR1,
    setting_id::ETPU_TCR2,
    setting_id::ETPU_LINK,
    setting_id::ETPU_CHAN,
    setting_id::ETPU_TPR,
    setting_id::ETPU_TRR,
    setting_id::ETPU_P_31_24,
    setting_id::ETPU_P_23_16,
    setting_id::ETPU_P_15_8,
    setting_id::ETPU_P_7_0,
    setting_id::ETPU_P_31_16,
    setting_id::ETPU_P_15_0,
    setting_id::ETPU_P_31_0,
    -1,
    setting_id::ETPU_CHAN_BASE,
    setting_id::ETPU_ENGINE_BASE,
};

// One record's directives, each followed by the blank the records put between them.
class Record {
public:
    // Holds a reference to the caller's string and keeps no text of its own. A second Record on
    // the same string, as WriteTypeCode makes while its caller's is still open, therefore
    // continues the same record. The string has to outlive the Record.
    explicit Record(std::string& out) : m_out(out), m_writer(out) {}
    void Put(Eao_Form form, std::initializer_list<Eao_Value> values = {}) {
        // Write returns 0 on success; the blank is added only then, so a directive that failed
        // adds no separator.
        if (m_writer.Write(form, values) == 0)
            m_out += ' ';
    }
    void Put(Eao_Form form, const std::vector<Eao_Value>& values) {
        if (m_writer.Write(form, values) == 0)
            m_out += ' ';
    }
    // Closes the record with a line break where the other directives get a blank, so the next
    // record starts on a new line.
    void End() {
        if (m_writer.Write(EAO_ENDEF) == 0)
            m_out += '\n';
    }
    std::string& Out() { return m_out; }

private:
    std::string& m_out;
    Eao_Writer m_writer;
};

// A typedef does not count as a derivation, so a walk ends at it and the typedef itself becomes
// the base. Null gives false, which also ends the walk at a missing base type.
bool IsDerivation(const SymbolType* t) {
    return t && (t->m_kind == KIND_POINTER || t->m_kind == KIND_ARRAY || t->m_kind == KIND_FUNCTION);
}

// The derivations of a chain, outermost first, and the type reached after them.
struct Chain {
    std::vector<const SymbolType*> levels;
    const SymbolType* base = nullptr;
};

// For an array of pointers to a 24-bit integer, levels becomes array, pointer and base the
// integer. The nodes stay the property of the type graph; the chain only points at them.
Chain Walk(const SymbolType* type) {
    Chain chain;
    const SymbolType* t = type;
    while (IsDerivation(t) && static_cast<int32_t>(chain.levels.size()) < kChainLimit) {
        chain.levels.push_back(t);
        t = t->m_baseType;
    }
    // If the limit stopped the walk while derivations were still to come, the base is null and the
    // users of the chain treat it as unknown. Exactly 64 levels followed by an ordinary type still
    // give that type.
    chain.base = IsDerivation(t) ? nullptr : t;
    return chain;
}

// Two bits for one level, and never 0, so an empty pair in the type code means that no further
// derivation follows. Whatever is neither pointer nor function counts as an array, which holds
// because Walk collects only those three kinds.
uint32_t DerivationCode(uint32_t kind) {
    return kind == KIND_POINTER ? 1u : kind == KIND_FUNCTION ? 2u : 3u;
}

// The codes stay within 0 to 15 so that they fit below the derivation pairs, which start at bit 4.
// Kinds not listed give 0, among them a typedef, which WriteTypeCode identifies by its tag
// instead.
uint32_t BaseCode(const SymbolType* base) {
    if (!base)
        return 0;
    switch (base->m_kind) {
    case KIND_VOID:
        return 1;
    case KIND_BIT:
        return 11;
    case KIND_SINT8:
        return 2;
    case KIND_UINT8:
        return 12;
    case KIND_SINT16:
        return 3;
    case KIND_UINT16:
        return 13;
    case KIND_SINT24:
    case KIND_LITERAL:
        return 4;
    case KIND_UINT24:
    case KIND_LABEL:
        return 14;
    case KIND_SINT32:
        return 5;
    case KIND_UINT32:
        return 15;
    case KIND_STRUCT:
        return 8;
    case KIND_UNION:
        return 9;
    case KIND_ENUM:
        return 10;
    default:
        return 0;
    }
}

// The eTPU kinds' codes (bit 31 and their low bits); 0 for the others.
uint32_t EtpuCode(const SymbolType* base) {
    if (!base)
        return 0;
    switch (base->m_kind) {
    case KIND_SFRACT8:
        return 0x80000003u;
    case KIND_UFRACT8:
        return 0x8000000du;
    case KIND_SFRACT16:
        return 0x80000004u;
    case KIND_UFRACT16:
        return 0x8000000eu;
    case KIND_SFRACT24:
        return 0x80000005u;
    case KIND_UFRACT24:
        return 0x8000000fu;
    case KIND_ETPU_THREAD:
        return 0x80000002u;
    case KIND_ETPU_FRAGMENT:
        return 0x80000009u;
    case KIND_CONSTANT_TABLE:
        return 0x8000000au;
    case KIND_BOOL_BIT_ARRAY:
        return 0x80000007u;
    default:
        return 0;
    }
}

// Bit 0 stands for the base and bit i + 1 for level i, counted from the outside. A const pointer
// to a volatile integer gives const mask 2 and volatile mask 1. Levels past the 31st are left out
// because the shift would reach the width of the mask.
uint32_t Mask(const SymbolType* type, uint8_t (SymbolType::*qualified)() const) {
    const Chain chain = Walk(type);
    uint32_t mask = chain.base && (chain.base->*qualified)() ? 1u : 0u;
    for (size_t i = 0; i < chain.levels.size() && i < 31; ++i)
        if ((chain.levels[i]->*qualified)())
            mask |= 1u << (i + 1);
    return mask;
}

// Replaces a null type, a null name or an empty name by the anonymous tag, so that DEF and TAG
// have a name to write.
const char* TagName(const SymbolType* t) {
    return t && t->m_name && t->m_name[0] ? t->m_name : CC_ANONYMOUS_TAG;
}

// Folds the empty name into null, so that callers need only one test for "no name".
const char* CurrentName(const char* name) {
    return name && name[0] ? name : nullptr;
}

bool IsNamedRegisterSymbol(const Symbol* s) {
    return s->m_isNamedRegister || s->m_storageClass == CC_SC_NAMED_REGISTER;
}

// The raw type of the type is 20 or less (the arithmetic kinds) or a pointer, told without the
// messages that unsupported kinds raise where expressions use them.
bool RegisterCandidateType(const SymbolType* type) {
    // Typedefs are resolved first, so a typedef of a pointer qualifies like the pointer itself; a
    // struct, union or array does not.
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    if (!t)
        return false;
    switch (t->m_kind) {
    case KIND_BOOLEAN:
    case KIND_BIT:
    case KIND_SINT8:
    case KIND_UINT8:
    case KIND_SINT16:
    case KIND_UINT16:
    case KIND_SINT24:
    case KIND_UINT24:
    case KIND_SINT32:
    case KIND_UINT32:
    case KIND_SCHAR:
    case KIND_UCHAR:
    case KIND_FLOAT:
    case KIND_DOUBLE:
    case KIND_SFRACT8:
    case KIND_UFRACT8:
    case KIND_SFRACT16:
    case KIND_UFRACT16:
    case KIND_SFRACT24:
    case KIND_UFRACT24:
    case KIND_SFRACT32:
    case KIND_UFRACT32:
    case KIND_ENUM:
    case KIND_CONSTANT_TABLE:
    case KIND_POINTER:
        return true;
    default:
        return false;
    }
}

bool IsConstantTableType(const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    // Typedefs are skipped again at each array level, so an array of a typedef of a table is found
    // too. The count ends the loop if the links form a cycle.
    for (int32_t n = 0; t && t->m_kind == KIND_ARRAY && n < kChainLimit; ++n)
        t = SymbolType::SkipTypedefs(t->m_baseType);
    return t && t->m_kind == KIND_CONSTANT_TABLE;
}

bool IsSymbolReference(const SymbolValue& v) {
    const char* name = nullptr;
    int32_t offset = 0;
    // Both the call's success and a non-empty name are needed; a value without a symbol name falls
    // through to the numeric forms.
    return v.GetTextAndNumber(name, offset) == 0 && name && name[0];
}

// Bytes a single value covers: a string's length, a byte block's count, else the object's size.
int32_t SingleValueBytes(const SymbolValue& v, const SymbolType* type) {
    // The length is that of the characters without the terminator: "abc" covers 3 bytes. A missing
    // text covers none.
    if (v.m_kind == KIND_STRING)
        return v.m_text ? static_cast<int32_t>(std::strlen(v.m_text)) : 0;
    if (v.m_kind == KIND_ARRAY)
        return static_cast<int32_t>(v.m_byteCount);
    return type ? type->m_size : 0;
}

// A single value, or a lone record at offset 0 that covers the object: written as its bytes.
bool IsWholeValue(const SymbolValue& v, const SymbolType* type) {
    // A following value means a list, and a triple means bit-field data; neither can be written as
    // plain bytes.
    if (v.m_next || v.m_hasTriple)
        return false;
    if (!v.m_hasLocation)
        return true;
    // The location holds size, then offset. For a 3-byte object, size 3 at offset 0 is the whole;
    // size 1 at offset 0 is only a part and keeps its explicit size and offset.
    return v.m_location[1] == 0 && type && type->m_size > 0 && v.m_location[0] == uint32_t(type->m_size);
}

void WriteInitialValues(Record& r, const Symbol* s) {
    const SymbolValue* first = s->m_initialValues;
    if (!first || IsConstantTableType(s->m_type))
        return;
    // A whole value is either one symbol reference or one byte list; everything else goes through
    // the loop below, one directive for each value.
    if (IsWholeValue(*first, s->m_type)) {
        const char* name = nullptr;
        int32_t offset = 0;
        if (IsSymbolReference(*first) && first->GetTextAndNumber(name, offset) == 0) {
            r.Put(EAO_INITSYMREF, {Eao_Value(name), Eao_Value(offset)});
            return;
        }
        // The count is also passed to GetValueByte, so the bytes are picked relative to the full
        // width being written.
        const int32_t count = SingleValueBytes(*first, s->m_type);
        std::vector<Eao_Value> bytes;
        bytes.reserve(count > 0 ? size_t(count) : 0);
        for (int32_t n = 0; n < count; ++n)
            bytes.emplace_back(int32_t(first->GetValueByte(n, count)));
        // An empty string or an object of unknown size gives no bytes, and then no INIT directive
        // is written.
        if (!bytes.empty())
            r.Put(EAO_INIT, bytes);
        return;
    }
    // A symbol reference is tested before the triple and the plain word, because its value is a
    // name and offset rather than the number in m_word.
    for (const SymbolValue* v = first; v; v = v->m_next) {
        const int32_t size = static_cast<int32_t>(v->m_location[0]);
        const int32_t offset = static_cast<int32_t>(v->m_location[1]);
        const char* name = nullptr;
        int32_t refOffset = 0;
        if (IsSymbolReference(*v) && v->GetTextAndNumber(name, refOffset) == 0)
            r.Put(EAO_INIT_SIZE_OFFSET_REF,
                  {Eao_Value(size), Eao_Value(offset), Eao_Value(name), Eao_Value(refOffset)});
        else if (v->m_hasTriple)
            r.Put(EAO_INIT_BITFIELD_DATA, {Eao_Value(v->m_triple[0]), Eao_Value(v->m_triple[1]),
                                           Eao_Value(v->m_triple[2]), Eao_Value(v->m_word)});
        else
            r.Put(EAO_INIT_SIZE_OFFSET_DATA, {Eao_Value(size), Eao_Value(offset), Eao_Value(v->m_word)});
    }
}

// Gives 0 when there is no position source or it has no current file; the caller then writes no
// line directive.
int32_t CurrentLine(const ParseHelper& helper) {
    const Cc_Position_Source* source = helper.PositionSource();
    int32_t line = 0;
    if (source && source->CurrentFile(line))
        return line;
    return 0;
}

// The entry-table row: the class and table from a mangled member name, else the argument and name.
void WriteEntryTable(std::string& out, const Symbol* s, const char* className) {
    Record r(out);
    std::string cls = className && className[0] ? className : Text::kGlobalClassName;
    std::string table = s->m_name;
    if (Text::IsMangled(s->m_name)) {
        // Each part of the name gets a buffer as large as the whole mangled name with its
        // terminator. If demangling fails, the class and table set above stay in force.
        const size_t size = std::strlen(s->m_name) + 1;
        std::vector<char> scope(size), rest(size);
        if (Text::DemangleName(s->m_name, scope.data(), rest.data(), size, false) == 0) {
            cls = scope.data();
            table = rest.data();
        }
    }
    r.Put(EAO_DEFENTRY);
    r.Put(EAO_ETPUCLASS, {Eao_Value(cls)});
    r.Put(EAO_ETTABLE, {Eao_Value(table)});
    if (Eao_Writer(out).Write(EAO_ENDENTRY) == 0)
        out += '\n';
}

// The structure a base-register pointer points to, when it starts off its first byte.
const SymbolType* OffsetStructure(const Symbol* s) {
    // Answers null unless the register is one of the two base registers, the type is a pointer to
    // a struct and that struct's start is not 0. Typedefs are skipped both on the pointer and on
    // its target.
    if (!IsNamedRegisterSymbol(s) || (s->m_location != kChanBase && s->m_location != kEngineBase))
        return nullptr;
    const SymbolType* pointer = SymbolType::SkipTypedefs(s->m_type);
    if (!pointer || pointer->m_kind != KIND_POINTER)
        return nullptr;
    const SymbolType* target = SymbolType::SkipTypedefs(pointer->m_baseType);
    if (!target || target->m_kind != KIND_STRUCT || target->m_structStart == 0)
        return nullptr;
    return target;
}

} // namespace

int32_t RegisterFieldId(int32_t registerNumber) {
    constexpr int32_t count = static_cast<int32_t>(sizeof kFieldIds / sizeof kFieldIds[0]);
    // Gives -1 outside the table as well as for the gaps at 12 and 26, so callers need to test
    // only for a negative id. Register 2 gives ETPU_A, register 29 gives -1.
    if (registerNumber < 0 || registerNumber >= count)
        return -1;
    return kFieldIds[registerNumber];
}

// The result is a row of the register table, not the register number. After message 517 register 2
// stands in, so that the record still gets a value. Registers 30 and 31 lie past the field table,
// but WriteSymbolDirectives returns before it would ask for them.
int32_t RegisterPosition(ParseHelper& helper, int32_t registerNumber) {
    int32_t id = RegisterFieldId(registerNumber);
    if (id < 0) {
        helper.ReportMessage(517, nullptr, CC_SEV_ERROR, 0, "Factory Error: unknown register encountered");
        id = RegisterFieldId(2);
    }
    return GetRegisterRowFromId(id);
}

uint32_t TypeCode(const SymbolType* type) {
    const Chain chain = Walk(type);
    const int32_t n = static_cast<int32_t>(chain.levels.size());
    uint32_t derivations = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The level nearest the base takes bits 4 and 5, outer levels the pairs above. An array of
        // pointers to a signed 24-bit integer gives 0x04 for the base, 0x10 for the pointer and
        // 0xC0 for the array, together 0xD4. With more than fourteen levels the outermost ones are
        // dropped.
        const int32_t fromBase = n - 1 - i;
        if (fromBase < kMaxDerivations)
            derivations |= DerivationCode(chain.levels[size_t(i)]->m_kind) << (4 + 2 * fromBase);
    }
    const uint32_t etpu = EtpuCode(chain.base);
    return (etpu ? etpu : BaseCode(chain.base)) | derivations;
}

uint32_t ConstMask(const SymbolType* type) {
    return Mask(type, &SymbolType::IsConst);
}

uint32_t VolatileMask(const SymbolType* type) {
    return Mask(type, &SymbolType::IsVolatile);
}

// Appends to a record that the caller has opened and will end; it writes neither DEF nor ENDEF.
void WriteTypeCode(const SymbolType* type, std::string& out) {
    Record r(out);
    const Chain chain = Walk(type);
    std::vector<Eao_Value> dims;
    bool addressed = false; // a pointer or array level: an aggregate's size is not the object's
    for (const SymbolType* level : chain.levels) {
        // The lengths are collected from the outside in, so int a[2][3] gives 2, 3. Arrays behind
        // a pointer or function are listed as well.
        if (level->m_kind == KIND_ARRAY)
            dims.emplace_back(level->m_length);
        addressed = addressed || level->m_kind != KIND_FUNCTION;
    }
    // Only an outermost array states its size, which is that of the whole object; an array behind
    // a pointer does not describe the object's own storage.
    if (!chain.levels.empty() && chain.levels.front()->m_kind == KIND_ARRAY)
        r.Put(EAO_SIZE, {Eao_Value(chain.levels.front()->m_size)});
    if (!dims.empty())
        r.Put(EAO_DIM, dims);
    if (const SymbolType* base = chain.base) {
        switch (base->m_kind) {
        case KIND_BIT:
            r.Put(EAO_OFFSET, {Eao_Value(base->m_offset)});
            break;
        case KIND_STRUCT:
        case KIND_UNION:
            r.Put(EAO_TAG, {Eao_Value(TagName(base))});
            // Left out behind a pointer or array, where it would contradict the object's size. A
            // function returning a struct still gets it, as function levels do not set the flag.
            if (!addressed)
                r.Put(EAO_SIZE, {Eao_Value(base->m_size)});
            break;
        case KIND_ENUM:
        case KIND_TYPEDEF:
            r.Put(EAO_TAG, {Eao_Value(TagName(base))});
            break;
        case KIND_BOOL_BIT_ARRAY:
            r.Put(EAO_DIM, {Eao_Value(base->m_length)});
            break;
        default:
            break;
        }
    }
    r.Put(EAO_TYPE, {Eao_Value(TypeCode(type))});
    // A mask of 0 means no level is qualified, and the directive is left out.
    if (const uint32_t mask = ConstMask(type))
        r.Put(EAO_CONST, {Eao_Value(mask)});
    if (const uint32_t mask = VolatileMask(type))
        r.Put(EAO_VOLATILE, {Eao_Value(mask)});
}

// Structs, unions and enums go on to the member loop with the storage class chosen in the switch;
// typedefs and classes end after one record, and other kinds write nothing.
void WriteTypeDirectives(const SymbolType* type, std::string& out, int32_t baseOffset) {
    if (!type)
        return;
    Record r(out);
    const char* name = TagName(type);
    int32_t memberClass = 0;
    switch (type->m_kind) {
    case KIND_STRUCT:
    case KIND_UNION: {
        const bool isStruct = type->m_kind == KIND_STRUCT;
        r.Put(EAO_DEF, {Eao_Value(name)});
        r.Put(EAO_SCL, {Eao_Value(isStruct ? CC_SCL_STRUCT_TAG : CC_SCL_UNION_TAG)});
        r.Put(EAO_TYPE, {Eao_Value(isStruct ? 0x8 : 0x9)});
        r.Put(EAO_SIZE, {Eao_Value(type->m_size)});
        // A start other than 0 is written in the ALIGN directive. Otherwise only a 3-byte
        // aggregate gets one, with the value 1.
        if (type->m_structStart != 0)
            r.Put(EAO_ALIGN, {Eao_Value(type->m_structStart)});
        else if (type->m_size == 3)
            r.Put(EAO_ALIGN, {Eao_Value(1)});
        r.End();
        memberClass = isStruct ? CC_SCL_STRUCT_MEMBER : CC_SCL_UNION_MEMBER;
        break;
    }
    case KIND_ENUM:
        r.Put(EAO_DEF, {Eao_Value(name)});
        r.Put(EAO_SCL, {Eao_Value(type->m_isStateSwitch ? CC_SCL_STATE_SWITCH_TAG : CC_SCL_ENUM_TAG)});
        r.Put(EAO_TYPE, {Eao_Value(0xa)});
        r.Put(EAO_SIZE, {Eao_Value(type->m_size)});
        r.End();
        memberClass = CC_SCL_ENUMERATOR;
        break;
    case KIND_TYPEDEF:
        r.Put(EAO_DEF, {Eao_Value(name)});
        r.Put(EAO_SCL, {Eao_Value(CC_SCL_TYPEDEF)});
        WriteTypeCode(type->m_baseType, out);
        r.End();
        return;
    // Only the header is written here. The members of a class have symbols of their own, and
    // WriteClassDirectives in Cc_Classes.cpp writes those one by one after this record.
    case KIND_ETPU_CLASS:
        r.Put(EAO_DEF, {Eao_Value(name)});
        r.Put(EAO_SCL, {Eao_Value(CC_SCL_ETPU_CLASS)});
        r.Put(EAO_TYPE, {Eao_Value(kClassCode)});
        r.Put(EAO_SIZE, {Eao_Value(type->m_size)});
        r.End();
        return;
    default:
        return;
    }

    // Bounds the loop if the member links form a cycle.
    int32_t guard = 0;
    for (const SymbolType* m = type->m_nextMember; m && guard < 100000; m = m->m_nextMember, ++guard) {
        if (m->m_name && std::strncmp(m->m_name, kUnnamedBitfield, sizeof kUnnamedBitfield - 1) == 0)
            continue;
        r.Put(EAO_DEF, {Eao_Value(TagName(m))});
        if (memberClass == CC_SCL_ENUMERATOR) {
            r.Put(EAO_VAL, {Eao_Value(m->m_literalValue)});
            r.Put(EAO_SCL, {Eao_Value(CC_SCL_ENUMERATOR)});
            // An enumerator is passed itself, while a struct or union member is only an entry
            // around its type, so below its base type is passed.
            WriteTypeCode(m, out);
        } else {
            // The sum is taken unsigned, where wrapping is defined. With a base offset of 1, a
            // member at offset 3 is written at 4.
            const uint32_t at = uint32_t(m->m_offset) + uint32_t(baseOffset);
            r.Put(EAO_VAL, {Eao_Value(at)});
            if (m->m_kind == KIND_BITFIELD) {
                r.Put(EAO_SCL, {Eao_Value(CC_SCL_BITFIELD)});
                r.Put(EAO_SIZE, {Eao_Value(m->m_size)});
            } else {
                r.Put(EAO_SCL, {Eao_Value(memberClass)});
            }
            WriteTypeCode(m->m_baseType, out);
        }
        r.End();
    }
    // Closes the member list with a record of its own, also when the type has no members.
    r.Put(EAO_DEF_MARKER);
    r.Put(EAO_EOS);
    r.Put(EAO_SCL, {Eao_Value(CC_SCL_END_OF_MEMBERS)});
    r.End();
}

// The text is built even when object is null; only the writing is skipped.
void WriteTypeDirectives(const SymbolType* type, FILE* object, int32_t baseOffset) {
    std::string text;
    WriteTypeDirectives(type, text, baseOffset);
    if (object && !text.empty())
        std::fwrite(text.data(), 1, text.size(), object);
}

void WriteSymbolDirectives(ParseHelper& helper, const Symbol* s, const char* className, std::string& out,
                           bool isParameter) {
    if (!s || !s->m_type || !s->m_name)
        return;
    // An empty class name has to become null here, or the channel-relative rule below would not
    // fall back to the frame's owner.
    className = CurrentName(className);
    const SymbolType* type = s->m_type;
    // The kind is taken behind typedefs, so a function or label declared through one is still
    // recognised; 0 stands for a type that cannot be resolved.
    const uint32_t kind = SymbolType::SkipTypedefs(type) ? SymbolType::SkipTypedefs(type)->m_kind : 0;
    const bool isLabel = kind == KIND_LABEL;
    const bool isFunction = kind == KIND_FUNCTION;
    const bool namedRegister = IsNamedRegisterSymbol(s);

    // 1. The source line of a variable in global memory.
    if (s->m_isStatic && !isLabel && !isFunction && !s->m_isScratchpad) {
        // The declaration line comes first, the parser's current line is the fallback, and if
        // neither is positive no directive is written.
        const int32_t line = s->m_declarationLine > 0 ? s->m_declarationLine : CurrentLine(helper);
        if (line > 0 && Eao_Writer(out).Write(EAO_LINE, {Eao_Value(line)}) == 0)
            out += '\n';
    }
    // 2. The condition-code registers have no record.
    if ((s->m_isRegister || namedRegister) && (s->m_location == 30 || s->m_location == 31))
        return;
    // 3. Entry tables are rows, not records.
    if (kind == KIND_ENTRY_TABLE) {
        WriteEntryTable(out, s, className);
        return;
    }
    // 4. A base-register pointer sees its structure from the start offset on.
    std::string offsetName;
    // The name, the copy and the pointer are declared outside the block because type may point to
    // them until the end of the function: offsetPointer refers to offsetCopy, whose name points
    // into offsetName.
    std::optional<SymbolType> offsetCopy;
    SymbolType offsetPointer(KIND_POINTER);
    if (const SymbolType* target = OffsetStructure(s)) {
        offsetName = std::string(CC_OFFSET_STRUCT_PREFIX) + TagName(target);
        // Works on a copy because the renamed structure is needed for this one record; the
        // declared type keeps its own tag.
        offsetCopy.emplace(*target);
        offsetCopy->m_name = offsetName.c_str();
        // Has to come before the symbol's own DEF, since the symbol's type refers to the renamed
        // tag and one record cannot sit inside another.
        WriteTypeDirectives(&*offsetCopy, out, 1);
        offsetPointer.m_size = 3;
        offsetPointer.m_baseType = &*offsetCopy;
        const SymbolType* declared = SymbolType::SkipTypedefs(type);
        offsetPointer.SetConst(declared->IsConst());
        offsetPointer.SetVolatile(declared->IsVolatile());
        type = &offsetPointer;
    }

    Record r(out);
    // 5. and 6. Name and value.
    r.Put(EAO_DEF, {Eao_Value(s->m_name)});
    // A named register gives its table row. Otherwise the location is written unless it is -1 or
    // the symbol is extern; channel-relative symbols and functions write it in any case.
    if (namedRegister)
        r.Put(EAO_VAL, {Eao_Value(RegisterPosition(helper, s->m_location))});
    else if (s->m_isChannelRelative || (s->m_location != -1 && s->m_storageClass != CC_SC_EXTERN) ||
             isFunction)
        r.Put(EAO_VAL, {Eao_Value(s->m_location)});

    // 7. Storage class: the first rule that applies.
    const auto scl = [&](int32_t value) { r.Put(EAO_SCL, {Eao_Value(value)}); };
    const auto etpuClass = [&](const char* name) {
        if (CurrentName(name))
            r.Put(EAO_ETPUCLASS, {Eao_Value(name)});
    };
    // The order decides when several properties hold: a constant object wins over a parameter, and
    // a parameter in a named register becomes a register parameter before the plain register rule
    // is reached.
    if (s->m_isConstantObject) {
        scl(CC_SCL_CONSTANT_OBJECT);
    } else if (isParameter) {
        scl(namedRegister ? CC_SCL_REGISTER_PARAMETER : CC_SCL_PARAMETER);
        etpuClass(className);
    } else if (namedRegister) {
        scl(CC_SCL_REGISTER);
        // Takes the class from the symbol's owner alone; the className argument is not used for
        // registers outside a parameter list.
        etpuClass(s->m_ownerName.get());
    } else if (s->m_isChannelRelative) {
        scl(CC_SCL_STATIC);
        // Without an argument the frame's owner names the class.
        etpuClass(className ? className : s->m_ownerName.get());
    } else if (!s->m_isStatic && !s->m_isEngineRelative &&
               !(s->m_isScratchpad && s->m_storageClass == CC_SC_STATIC)) {
        // A local the scratchpad models made static lives in scratchpad memory, not in a frame.
        scl(CC_SCL_AUTO);
        // Three conditions together: the symbol allows it, it takes at most 3 bytes and its type
        // is a candidate. A struct of 3 bytes fails the last one.
        if (s->m_mayBeRegister && type->m_size <= 3 && RegisterCandidateType(type))
            r.Put(EAO_CAN_BE_REG_VAR);
    } else {
        // A symbol that is only declared counts as external unless its storage class is static, so
        // a static function without a definition yet is still written as static.
        if (isLabel)
            scl(CC_SCL_LABEL);
        else if (s->m_declarationOnly && s->m_storageClass != CC_SC_STATIC)
            scl(CC_SCL_EXTERNAL);
        else if (s->m_storageClass == CC_SC_STATIC)
            scl(CC_SCL_STATIC);
        else if (s->m_storageClass == CC_SC_EXTERN)
            scl(CC_SCL_EXTERNAL);
        else
            scl(CC_SCL_GLOBAL);
        etpuClass(className);
    }

    // 8. and 9. Type and placement.
    WriteTypeCode(type, out);
    if (s->m_aliasParent && CurrentName(s->m_aliasParent->m_name))
        r.Put(EAO_ALIAS, {Eao_Value(s->m_aliasParent->m_name)});
    if (s->m_isScratchpad)
        r.Put(EAO_SCRATCHPAD);
    if (s->m_isEngineRelative)
        r.Put(EAO_ENGINE);

    // 10. to 12.
    WriteInitialValues(r, s);
    // Visibility 0 is expressed by leaving the directive out.
    if (s->m_visibility != 0)
        r.Put(EAO_VIS, {Eao_Value(s->m_visibility)});
    r.End();
}

void WriteSymbolDirectives(ParseHelper& helper, const Symbol* symbol, const char* className, FILE* object,
                           bool isParameter) {
    // With a null object the text is still built, so messages raised on the way, such as 517 for
    // an unknown register, are reported all the same.
    std::string text;
    WriteSymbolDirectives(helper, symbol, className, text, isParameter);
    if (object && !text.empty())
        std::fwrite(text.data(), 1, text.size(), object);
}

} // namespace cc
