/*
 * Turns DWARF 1.1 entries into types, symbols, scopes and line tables. ReadChain walks the
 * entries, puts the current one into m_dieOffset, m_tag and m_attr, and RunHandler picks the
 * handler that reads them; children follow by recursion when the handler asks for them. Handlers
 * find their surroundings through TopTable, TopScope and TopType. A reference to another entry
 * stays an offset until FixUp runs after the walk, so handlers register what they build under the
 * offset of its entry.
 */
#include "engine/debuginfo/Dwarf1Parser.h"

#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/DwarfCursor.h"
#include "engine/debuginfo/DwarfLocExpr.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"

#include <string>
#include <vector>

namespace {

enum : uint32_t {
    TAG_PADDING = 0x0000,
    TAG_ARRAY = 0x0001,
    TAG_ENUMERATION = 0x0004,
    TAG_FORMAL_PARAMETER = 0x0005,
    TAG_GLOBAL_SUBROUTINE = 0x0006,
    TAG_GLOBAL_VARIABLE = 0x0007,
    TAG_LEXICAL_BLOCK = 0x000B,
    TAG_LOCAL_VARIABLE = 0x000C,
    TAG_MEMBER = 0x000D,
    TAG_POINTER = 0x000F,
    TAG_COMPILE_UNIT = 0x0011,
    TAG_STRUCTURE = 0x0013,
    TAG_SUBROUTINE = 0x0014,
    TAG_SUBROUTINE_TYPE = 0x0015,
    TAG_TYPEDEF = 0x0016,
    TAG_UNION = 0x0017,
    TAG_INLINED_SUBROUTINE = 0x001D,
};

// Each code includes its form in the low four bits: 0x0111 is a low address with FORM_ADDR, and
// 0x0038 a name with FORM_STRING. An attribute stored in another form therefore matches none of
// these and is read past without effect.
enum : uint32_t {
    AT_SIBLING = 0x0012,
    AT_LOCATION = 0x0023,
    AT_NAME = 0x0038,
    AT_FUND_TYPE = 0x0055,
    AT_MOD_FUND_TYPE = 0x0063,
    AT_USER_DEF_TYPE = 0x0072,
    AT_MOD_U_D_TYPE = 0x0083,
    AT_SUBSCR_DATA = 0x00A3,
    AT_BYTE_SIZE = 0x00B6,
    AT_BIT_OFFSET = 0x00C5,
    AT_BIT_SIZE = 0x00D6,
    AT_ELEMENT_LIST = 0x00F4,
    AT_STMT_LIST = 0x0106,
    AT_LOW_PC = 0x0111,
    AT_HIGH_PC = 0x0121,
    AT_INLINE = 0x0208,
    AT_PRODUCER = 0x0258,
    AT_PROTOTYPED = 0x0278,
    AT_START_SCOPE = 0x02C6,
};

enum : uint32_t {
    FORM_ADDR = 0x1,
    FORM_REF = 0x2,
    FORM_BLOCK2 = 0x3,
    FORM_BLOCK4 = 0x4,
    FORM_DATA2 = 0x5,
    FORM_DATA4 = 0x6,
    FORM_DATA8 = 0x7,
    FORM_STRING = 0x8,
};

enum : uint8_t {
    OP_REG = 0x01,
    OP_BASEREG = 0x02,
    OP_ADDR = 0x03,
    OP_CONST = 0x04,
    OP_DEREF2 = 0x05,
    OP_DEREF4 = 0x06,
    OP_ADD = 0x07,
};

constexpr uint8_t MOD_POINTER_TO = 1;
constexpr uint8_t FMT_ELEMENT_TYPE = 8;

constexpr uint32_t kEntryHeader = 6; // length and tag
constexpr uint32_t kLineHeader = 8;  // length and base address
constexpr uint32_t kLineEntry = 10;  // line, position, address offset
constexpr size_t kFileTypeLength = 258;
constexpr const char* kFileTypeSuffix = " : ELF/DWARF 1.1";

// One type shared by several codes. The constructor makes a single SymbolType for the group and
// one lookup row for each code.
struct FundGroup {
    const char* name;
    uint32_t kind;
    int32_t size;
    uint16_t codes[6];
};

// Zero ends a group's codes.
constexpr FundGroup kFundGroups[] = {
    {"void", KIND_VOID, 0, {0x0014}},
    {"char", KIND_SCHAR, 1, {0x0001, 0x0002, 0x9001, 0x9101}},
    {"unsigned char", KIND_UCHAR, 1, {0x0003, 0x9201}},
    {"short int", KIND_SINT16, 2, {0x0004, 0x0005, 0x9302, 0x9402}},
    {"unsigned short int", KIND_UINT16, 2, {0x0006, 0x9502}},
    {"int", KIND_SINT32, 4, {0x0007, 0x0008, 0x9604, 0x9704, 0x000A, 0x000B}},
    {"unsigned int", KIND_UINT32, 4, {0x0009, 0x9804, 0x000C}},
    {"long long", KIND_SINT64, 8, {0x8008, 0x8108, 0x9908, 0x9A08}},
    {"unsigned long long", KIND_UINT64, 8, {0x8208, 0x9B08}},
    {"float", KIND_FLOAT, 4, {0x000E, 0xA004}},
    {"double", KIND_DOUBLE, 8, {0x000F, 0xA108}},
    {"void*", KIND_POINTER, 4, {0x000D}},
};

// The location expressions of DWARF 1.1: atoms of an operation byte, the first four with a 4-byte
// operand. Each mode answers false when the expression ends before giving its result.
class Dwarf1LocExpr {
public:
    // An entry without a location gives null bytes, which becomes an empty expression, so each
    // mode then answers false.
    Dwarf1LocExpr(const uint8_t* bytes, uint32_t length) : m_bytes(bytes), m_length(bytes ? length : 0) {}

    // Succeeds when the first atom names a register, meaning the object lives in the register
    // itself rather than at an address based on it.
    bool RegisterMode(int32_t& value) const {
        Atoms atoms(*this);
        uint8_t op = 0;
        uint32_t operand = 0;
        if (!atoms.Next(op, operand) || op != OP_REG)
            return false;
        value = static_cast<int32_t>(operand);
        return true;
    }

    // Succeeds when the expression opens with a fixed address or constant. Local tries this first
    // to tell a static variable from one in a frame or register.
    bool AddressMode(int32_t& value) const {
        Atoms atoms(*this);
        uint8_t op = 0;
        uint32_t operand = 0;
        if (!atoms.Next(op, operand) || (op != OP_ADDR && op != OP_CONST))
            return false;
        value = static_cast<int32_t>(operand);
        return true;
    }

    // The base register itself is not used: the value is an offset from the frame.
    bool FrameMode(int32_t& value) const {
        Atoms atoms(*this);
        uint8_t op = 0;
        uint32_t operand = 0;
        bool haveConstant = false;
        uint32_t constant = 0;
        for (uint32_t index = 0; atoms.Next(op, operand); ++index) {
            switch (op) {
            case OP_REG:
                return false;
            case OP_BASEREG:
                // A base register with nothing after it means offset 0 from the frame.
                if (atoms.AtEnd()) {
                    value = 0;
                    return true;
                }
                break;
            case OP_ADDR:
            case OP_CONST:
                constant = operand;
                haveConstant = true;
                break;
            case OP_ADD:
                // Index 2 means exactly two atoms came before, the usual shape being base
                // register, constant, add. With a constant of 0xFFFFFFF8 the result is -8.
                if (index == 2 && haveConstant) {
                    value = static_cast<int32_t>(constant);
                    return true;
                }
                break;
            default:
                break;
            }
        }
        return false;
    }

    // The address of the structure is taken as already on the stack, so the expected shape is only
    // constant and add: constant 4 followed by add gives offset 4. A register of either sort makes
    // the answer false.
    bool MemberMode(int32_t& value) const {
        Atoms atoms(*this);
        uint8_t op = 0;
        uint32_t operand = 0;
        bool haveConstant = false;
        uint32_t constant = 0;
        for (uint32_t index = 0; atoms.Next(op, operand); ++index) {
            switch (op) {
            case OP_REG:
            case OP_BASEREG:
                return false;
            case OP_ADDR:
            case OP_CONST:
                constant = operand;
                haveConstant = true;
                break;
            case OP_ADD:
                // The add must be the second atom, one earlier than in FrameMode, because no base
                // register is pushed here.
                if (index == 1 && haveConstant) {
                    value = static_cast<int32_t>(constant);
                    return true;
                }
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    // Walks the atoms; an unknown operation or a cut-off operand ends the walk like the end does.
    class Atoms {
    public:
        explicit Atoms(const Dwarf1LocExpr& e) : m_in(e.m_bytes, e.m_bytes + e.m_length) {}
        bool Next(uint8_t& op, uint32_t& operand) {
            if (m_in.AtEnd())
                return false;
            op = m_in.U8();
            operand = 0;
            // OP_REG to OP_CONST are followed by a 4-byte operand, and OP_DEREF2 to OP_ADD stand
            // alone with operand 0. Other bytes end the walk, since their length is not known.
            if (op >= OP_REG && op <= OP_CONST)
                operand = m_in.U32();
            else if (op < OP_DEREF2 || op > OP_ADD)
                return false;
            return m_in.ok();
        }
        bool AtEnd() const { return m_in.AtEnd(); }

    private:
        DwarfCursor m_in;
    };

    const uint8_t* m_bytes;
    uint32_t m_length;
};

// Tags listed here get a level of their own and may have their children read. For other tags
// ReadChain goes straight to the sibling, so entries nested below them are skipped.
bool TakesChildren(uint32_t tag) {
    switch (tag) {
    case TAG_GLOBAL_SUBROUTINE:
    case TAG_SUBROUTINE:
    case TAG_INLINED_SUBROUTINE:
    case TAG_LEXICAL_BLOCK:
    case TAG_COMPILE_UNIT:
    case TAG_STRUCTURE:
    case TAG_UNION:
        return true;
    default:
        return false;
    }
}

} // namespace

// The result of ReadValue. The form decides which fields are filled: number, block with length, or
// text; the rest keep their zero defaults.
struct Dwarf1Parser::Value {
    uint32_t number = 0;
    const uint8_t* block = nullptr;
    uint32_t length = 0;
    const char* text = nullptr;
};

// Makes the fundamental types once, in the global table, and fills the rows that FundamentalType
// searches. The order of the groups matters: void comes first, so m_void is set when the last
// group, void*, takes it as its base. The names are string literals, so they are not marked as
// owned.
Dwarf1Parser::Dwarf1Parser(Code_Load_Target& target, SymbolTableManager& symbols)
    : BaseDwarfParser(target, symbols) {
    SymbolTable* global = symbols.GetGlobalTable();
    for (const FundGroup& group : kFundGroups) {
        auto* type = new SymbolType(group.kind);
        type->m_name = group.name;
        type->m_size = group.size;
        if (group.kind == KIND_POINTER)
            type->m_baseType = m_void;
        global->AddType(type);
        if (group.kind == KIND_VOID)
            m_void = type;
        // A group that uses all six codes, such as int, has no closing zero and ends with the
        // array. FUND_TYPE_ROWS keeps the rows within m_fundTypes.
        for (uint16_t code : group.codes) {
            if (code == 0 || m_fundTypeCount >= FUND_TYPE_ROWS)
                break;
            m_fundTypes[m_fundTypeCount++] = {code, type};
        }
    }
}

Dwarf1Parser::~Dwarf1Parser() = default;

// An unknown code gives null, which TypeFrom hands on as a link that is not pending.
SymbolType* Dwarf1Parser::FundamentalType(uint32_t code) const {
    for (int32_t n = 0; n < m_fundTypeCount; ++n) {
        if (m_fundTypes[n].code == code)
            return m_fundTypes[n].type;
    }
    return nullptr;
}

// Returns 1 for success and 0 for failure, the reverse of the COFF readers. FixUp runs only after
// a complete walk because references may point to entries further on.
int32_t Dwarf1Parser::Parse() {
    ResetContext();
    if (ReadChain(0, InfoSize(), true) && FixUp())
        return 1;
    return 0;
}

// ---- The DIE chain ------------------------------------------------------------------------------

bool Dwarf1Parser::ReadChain(uint32_t begin, uint32_t end, bool topLevel) {
    const char* bound = topLevel ? "the section" : "its parent's children";
    uint32_t offset = begin;
    while (offset < end) {
        // The cursor stops at the end of this chain, so a child's header cannot be read from bytes
        // beyond its parent's range.
        DwarfCursor header(InfoBytes(), InfoBytes() + end);
        header.Seek(offset);
        const uint32_t length = header.U32();
        if (!header.ok())
            return Fail(offset, "the length of an entry runs past the end of %s", bound);
        // An entry that cannot advance the chain ends it.
        if (length == 0)
            return true;
        // Compared by subtraction, which cannot wrap because offset is below end here; adding a
        // huge length to offset could.
        if (length > end - offset)
            return Fail(offset, "the entry length 0x%X runs past the end of %s", length, bound);
        const uint32_t entryEnd = offset + length;
        // Padding: an entry too short for a tag, or tag 0.
        uint32_t tag = TAG_PADDING;
        if (length >= kEntryHeader)
            tag = header.U16();
        if (tag == TAG_PADDING) {
            offset = entryEnd;
            continue;
        }

        // These three members are the input of the handlers. The recursion below overwrites them,
        // so what is needed after it, such as goesOn and next, is held in locals.
        m_dieOffset = offset;
        m_tag = tag;
        m_attr = Attributes();
        DwarfCursor in(InfoBytes(), InfoBytes() + entryEnd);
        in.Seek(offset + kEntryHeader);
        if (!ReadAttributes(in))
            return false;
        const Attributes& a = m_attr;
        // An offset equal to the section size is allowed, since it is where the sibling of a last
        // entry would lie.
        if (a.hasSibling && a.sibling > InfoSize())
            return Fail(offset, "the sibling offset 0x%X lies past the section", a.sibling);
        // Without a sibling that lies past this entry the chain ends here, and there are no children.
        const bool goesOn = a.hasSibling && a.sibling >= entryEnd;
        const uint32_t next = goesOn ? a.sibling : entryEnd;
        // Children fill the gap between this entry and its sibling, cut off at the end of the
        // chain. An entry at 0x10 with length 0x20 and sibling 0x80 has its children from 0x30 to
        // 0x80; a sibling of 0x30 would mean none.
        const uint32_t childEnd = next < end ? next : end;

        const bool withChildren = TakesChildren(tag);
        // The level is entered before the handler so that what the handler opens belongs to it.
        // The limit also bounds the recursion, as only tags that take children recurse.
        if (withChildren && !EnterLevel())
            return Fail(offset, "the entries nest deeper than %d levels", MAX_LEVELS);
        const Outcome outcome = RunHandler();
        bool ok = outcome != Outcome::FAILED;
        // DONE and DROPPED both pass over the children, so the locals of a dropped function do not
        // land in the scope around it.
        if (ok && withChildren && outcome == Outcome::READ_CHILDREN && entryEnd < childEnd)
            ok = ReadChain(entryEnd, childEnd, false);
        // Runs on failure too, so each level entered is also left.
        if (withChildren)
            LeaveLevel();
        if (!ok)
            return false;
        if (!goesOn)
            return true;
        offset = next;
    }
    return true;
}

// Reads attributes up to the end of the entry and files the known ones in m_attr. The has flags
// tell an absent attribute from one whose value is 0. If an attribute occurs twice, the later one
// wins.
bool Dwarf1Parser::ReadAttributes(DwarfCursor& in) {
    Attributes& a = m_attr;
    while (!in.AtEnd()) {
        const uint32_t at = in.Offset();
        const uint32_t code = in.U16();
        Value v;
        if (!in.ok() || !ReadValue(in, code, v))
            return Fail(m_dieOffset, "the attribute at 0x%X runs past the end of its entry", at);
        switch (code) {
        case AT_SIBLING:
            a.sibling = v.number;
            a.hasSibling = true;
            break;
        case AT_LOCATION:
            a.location = v.block;
            a.locationLength = v.length;
            break;
        case AT_NAME:
            a.name = v.text;
            break;
        case AT_FUND_TYPE:
            if (!ReadTypeAttr(code, v, a.fundType))
                return false;
            break;
        case AT_MOD_FUND_TYPE:
            if (!ReadTypeAttr(code, v, a.modFundType))
                return false;
            break;
        case AT_USER_DEF_TYPE:
            if (!ReadTypeAttr(code, v, a.userDefType))
                return false;
            break;
        case AT_MOD_U_D_TYPE:
            if (!ReadTypeAttr(code, v, a.modUdType))
                return false;
            break;
        case AT_SUBSCR_DATA:
            a.subscrData = v.block;
            a.subscrDataLength = v.length;
            a.hasSubscrData = true;
            break;
        case AT_BYTE_SIZE:
            a.byteSize = v.number;
            a.hasByteSize = true;
            break;
        case AT_BIT_OFFSET:
            a.bitOffset = v.number;
            break;
        case AT_BIT_SIZE:
            a.bitSize = v.number;
            a.hasBitSize = true;
            break;
        case AT_ELEMENT_LIST:
            a.elementList = v.block;
            a.elementListLength = v.length;
            break;
        case AT_STMT_LIST:
            a.stmtList = v.number;
            a.hasStmtList = true;
            break;
        case AT_LOW_PC:
            a.lowPc = v.number;
            a.hasLowPc = true;
            break;
        case AT_HIGH_PC:
            a.highPc = v.number;
            break;
        case AT_INLINE:
            // Presence alone counts here; the string that comes with the attribute is not looked
            // at.
            a.isInline = true;
            break;
        case AT_PRODUCER:
            a.producer = v.text;
            break;
        case AT_PROTOTYPED:
            a.prototyped = true;
            break;
        case AT_START_SCOPE:
            a.startScope = v.number;
            break;
        default:
            break;
        }
    }
    return true;
}

// Reads a value by the form in the low four bits of the code, so unknown attributes are consumed
// correctly as well. Array uses it too, for the element type inside a subscript block.
bool Dwarf1Parser::ReadValue(DwarfCursor& in, uint32_t code, Value& v) {
    switch (code & 0xF) {
    case FORM_ADDR:
    case FORM_REF:
    case FORM_DATA4:
        v.number = in.U32();
        break;
    case FORM_BLOCK2:
    case FORM_BLOCK4:
        v.length = (code & 0xF) == FORM_BLOCK2 ? in.U16() : in.U32();
        // The length may itself have run past the end, so the bytes are taken only if the cursor
        // is still good.
        v.block = in.ok() ? in.Bytes(v.length) : nullptr;
        break;
    case FORM_DATA2:
        v.number = in.U16();
        break;
    // Eight-byte values are stepped over and number stays 0.
    case FORM_DATA8:
        in.Skip(8);
        break;
    case FORM_STRING:
        v.text = in.Text();
        break;
    default:
        v.number = in.U32();
        break;
    }
    return in.ok();
}

// Brings the four type attributes into one shape: optional modifier bytes followed by a
// fundamental code or an entry offset. With another code, out is left cleared and not present, and
// the result is still true; Array then falls back to void.
bool Dwarf1Parser::ReadTypeAttr(uint32_t code, const Value& v, TypeAttr& out) {
    out = TypeAttr();
    switch (code) {
    case AT_FUND_TYPE:
        out.value = v.number;
        break;
    case AT_USER_DEF_TYPE:
        out.value = v.number;
        out.isReference = true;
        break;
    case AT_MOD_FUND_TYPE:
    case AT_MOD_U_D_TYPE: {
        out.isReference = code == AT_MOD_U_D_TYPE;
        // The type closes the block, as a 4-byte offset or a 2-byte code, and the bytes before it
        // are modifiers. A fundamental block of 4 bytes therefore holds two modifiers and one
        // code. The length test also rules out an empty block with no bytes behind it.
        const uint32_t tail = out.isReference ? 4 : 2;
        if (v.length < tail)
            return Fail(m_dieOffset, "the modified type attribute 0x%04X is shorter than its type", code);
        out.modifiers = v.block;
        out.modifierCount = v.length - tail;
        DwarfCursor last(v.block + out.modifierCount, v.block + v.length);
        out.value = out.isReference ? last.U32() : last.U16();
        break;
    }
    default:
        return true;
    }
    // Only references are checked against the section; an unknown fundamental code is left for
    // FundamentalType to answer with null.
    if (out.isReference && out.value >= InfoSize())
        return Fail(m_dieOffset, "the type reference 0x%X lies past the section", out.value);
    out.present = true;
    return true;
}

// Tags without a handler count as DONE: they add nothing, and the walk continues with their
// sibling.
Dwarf1Parser::Outcome Dwarf1Parser::RunHandler() {
    switch (m_tag) {
    case TAG_ARRAY:
        return Array();
    case TAG_ENUMERATION:
        return Enumeration();
    case TAG_FORMAL_PARAMETER:
    case TAG_LOCAL_VARIABLE:
        return Local();
    case TAG_GLOBAL_SUBROUTINE:
    case TAG_SUBROUTINE:
    case TAG_INLINED_SUBROUTINE:
        return Function();
    case TAG_GLOBAL_VARIABLE:
        return GlobalVariable();
    case TAG_LEXICAL_BLOCK:
        return LexicalBlock();
    case TAG_MEMBER:
        return Member();
    case TAG_POINTER:
        return TypeWithBase(KIND_POINTER, 4);
    case TAG_COMPILE_UNIT:
        return CompileUnit();
    case TAG_STRUCTURE:
    case TAG_UNION:
        return StructureType();
    case TAG_SUBROUTINE_TYPE:
        return TypeWithBase(KIND_FUNCTION, 0);
    case TAG_TYPEDEF:
        return TypeWithBase(KIND_TYPEDEF, 0);
    default:
        return Outcome::DONE;
    }
}

// ---- Types --------------------------------------------------------------------------------------

Dwarf1Parser::TypeLink Dwarf1Parser::TypeOf(const Attributes& a) {
    // The first attribute present wins in this order. An entry with none has type void, as for a
    // function that returns nothing.
    for (const TypeAttr* attr : {&a.fundType, &a.modFundType, &a.userDefType, &a.modUdType}) {
        if (attr->present)
            return TypeFrom(*attr);
    }
    return TypeLink{m_void, false, 0};
}

// Builds one pointer type for each pointer modifier and returns the outermost. With two of them
// the result is first, whose base is last, whose base is the target. Other modifiers, such as
// const, add no type of their own.
Dwarf1Parser::TypeLink Dwarf1Parser::TypeFrom(const TypeAttr& attr) {
    const TypeLink target = attr.isReference ? TypeLink{nullptr, true, attr.value}
                                             : TypeLink{FundamentalType(attr.value), false, 0};
    SymbolType* first = nullptr;
    SymbolType* last = nullptr;
    for (uint32_t n = 0; n < attr.modifierCount; ++n) {
        if (attr.modifiers[n] != MOD_POINTER_TO)
            continue;
        auto* pointer = new SymbolType(KIND_POINTER);
        pointer->m_size = 4;
        CurrentTable()->AddType(pointer);
        if (last != nullptr)
            last->m_baseType = pointer;
        else
            first = pointer;
        last = pointer;
    }
    if (last == nullptr)
        return target;
    LinkBase(last, target);
    // The caller receives first with nothing pending and cannot know of the open reference in
    // last, so last is registered here. It has no entry of its own, hence offset 0.
    if (target.pending)
        RegisterType(0, last);
    return TypeLink{first, false, 0};
}

// A pending link stores the entry offset for FixUp to resolve, because the target may not have
// been read yet; otherwise the base is set at once.
void Dwarf1Parser::LinkBase(SymbolType* type, const TypeLink& link) {
    if (link.pending)
        type->m_pendingBase = static_cast<int32_t>(link.reference);
    else
        type->m_baseType = link.type;
}

void Dwarf1Parser::LinkType(Symbol* symbol, const TypeLink& link) {
    if (link.pending)
        symbol->m_pendingType = link.reference;
    else
        symbol->m_type = link.type;
}

// The name is copied and marked as the type's own, so it does not depend on the section bytes. An
// entry without a name leaves the type unnamed.
SymbolType* Dwarf1Parser::NewType(uint32_t kind) const {
    auto* type = new SymbolType(kind);
    if (m_attr.name != nullptr) {
        type->m_name = CopyText(m_attr.name);
        type->m_ownsName = 1;
    }
    return type;
}

Dwarf1Parser::Outcome Dwarf1Parser::TypeWithBase(uint32_t kind, int32_t size) {
    SymbolType* type = NewType(kind);
    type->m_size = size;
    LinkBase(type, TypeOf(m_attr));
    CurrentTable()->AddType(type);
    RegisterType(m_dieOffset, type);
    return Outcome::DONE;
}

// Pushes the type so that the member entries among its children can find it through TopType.
// Members need no count or end mark: leaving the level finishes the list.
Dwarf1Parser::Outcome Dwarf1Parser::StructureType() {
    SymbolType* type = NewType(m_tag == TAG_UNION ? KIND_UNION : KIND_STRUCT);
    type->m_size = static_cast<int32_t>(m_attr.byteSize);
    CurrentTable()->AddType(type);
    RegisterType(m_dieOffset, type);
    PushType(type);
    return Outcome::READ_CHILDREN;
}

// The top type is the tail of the list: the structure itself for the first member, then the latest
// member. Each new one is linked behind it and takes its place, which keeps the members in file
// order. A member outside a structure, or without a constant offset, is dropped and leaves the
// tail as it was.
Dwarf1Parser::Outcome Dwarf1Parser::Member() {
    const Attributes& a = m_attr;
    SymbolType* previous = TopType();
    if (previous == nullptr)
        return Outcome::DROPPED;
    int32_t offset = 0;
    if (!Dwarf1LocExpr(a.location, a.locationLength).MemberMode(offset))
        return Outcome::DROPPED;
    // Both sizes have to be present and nonzero; otherwise the entry is an ordinary member with
    // its offset in bytes.
    const bool bitField = a.hasByteSize && a.byteSize != 0 && a.hasBitSize && a.bitSize != 0;
    SymbolType* member = NewType(bitField ? KIND_BITFIELD : KIND_MEMBER);
    if (bitField) {
        // Bit-field offsets count in bits from the start of the structure: byte offset 4 with bit
        // offset 3 gives 35. The arithmetic is unsigned so that an extreme offset wraps instead of
        // overflowing a signed value.
        member->m_offset = static_cast<int32_t>(static_cast<uint32_t>(offset) * 8u + a.bitOffset);
        member->m_size = static_cast<int32_t>(a.bitSize);
    } else {
        member->m_offset = offset;
    }
    CurrentTable()->AddType(member);
    previous->m_nextMember = member;
    ReplaceTopType(member);
    LinkBase(member, TypeOf(a));
    RegisterType(m_dieOffset, member);
    return Outcome::DONE;
}

// The elements come packed in one block, each an optional value of the enumeration's size followed
// by its name, so no child entries are involved. An absent list gives an empty enumeration.
Dwarf1Parser::Outcome Dwarf1Parser::Enumeration() {
    const Attributes& a = m_attr;
    SymbolType* enumeration = NewType(KIND_ENUM);
    enumeration->m_size = static_cast<int32_t>(a.byteSize);
    SymbolTable* table = CurrentTable();
    table->AddType(enumeration);
    RegisterType(m_dieOffset, enumeration);
    // Other sizes carry no value bytes; such an element takes its place in the list, from 0, as C
    // numbers elements without an initialiser.
    const uint32_t width = a.byteSize == 1 || a.byteSize == 2 || a.byteSize == 4 ? a.byteSize : 0;
    DwarfCursor in(a.elementList, a.elementList + a.elementListLength);
    for (int32_t position = 0; !in.AtEnd(); ++position) {
        int32_t value = position;
        if (width == 1)
            value = static_cast<int8_t>(in.U8());
        else if (width == 2)
            value = in.U16();
        else if (width == 4)
            value = static_cast<int32_t>(in.U32());
        const char* name = in.Text();
        // Checked after both reads, so a cut-off value and a cut-off name are caught by the same
        // test before a literal is made.
        if (!in.ok()) {
            Fail(m_dieOffset, "an enumeration element runs past the end of element_list");
            return Outcome::FAILED;
        }
        auto* literal = new SymbolType(KIND_LITERAL);
        literal->m_name = CopyText(name);
        literal->m_ownsName = 1;
        literal->m_literalValue = value;
        table->AddType(literal);
        // Each element goes first: the chain holds them in the reverse of the list's order.
        literal->m_nextMember = enumeration->m_nextMember;
        enumeration->m_nextMember = literal;
    }
    return Outcome::DONE;
}

// Decodes the whole subscript block before making any array type, so a malformed or unsupported
// block leaves no half-built array behind. The lengths come outermost first, and each becomes an
// array type whose base is the next.
Dwarf1Parser::Outcome Dwarf1Parser::Array() {
    const Attributes& a = m_attr;
    if (!a.hasSubscrData)
        return Outcome::DROPPED;
    DwarfCursor in(a.subscrData, a.subscrData + a.subscrDataLength);
    std::vector<int32_t> lengths;
    TypeAttr element;
    while (!in.AtEnd()) {
        const uint8_t format = in.U8();
        // The element type closes the description, so reading stops here. Its code has the same
        // layout as a type attribute, which lets ReadValue and ReadTypeAttr handle it.
        if (format == FMT_ELEMENT_TYPE) {
            const uint32_t code = in.U16();
            Value v;
            if (!in.ok() || !ReadValue(in, code, v)) {
                Fail(m_dieOffset, "the element type runs past the end of subscr_data");
                return Outcome::FAILED;
            }
            if (!ReadTypeAttr(code, v, element))
                return Outcome::FAILED;
            break;
        }
        if (format > FMT_ELEMENT_TYPE)
            return Outcome::DROPPED;
        in.Skip(format < 4 ? 2 : 4); // index type
        // Formats 0 to 7 describe one subscript by three choices: 4 and above have a 4-byte index
        // type instead of 2, an odd format has a block for its high bound, and 2, 3, 6 and 7 have
        // a block for the low bound. A block is a 2-byte length and its bytes.
        const bool constantLow = format == 0 || format == 1 || format == 4 || format == 5;
        in.Skip(constantLow ? 4 : in.U16());
        int32_t length = 0;
        // A constant high bound is the last index, so 9 gives length 10. A high bound given as an
        // expression is skipped and leaves length 0.
        if ((format & 1) == 0)
            length = static_cast<int32_t>(in.U32() + 1u);
        else
            in.Skip(in.U16());
        if (!in.ok()) {
            Fail(m_dieOffset, "a subscript runs past the end of subscr_data");
            return Outcome::FAILED;
        }
        lengths.push_back(length);
    }
    if (lengths.empty())
        return Outcome::DROPPED;

    SymbolTable* table = CurrentTable();
    SymbolType* outer = nullptr;
    SymbolType* inner = nullptr;
    // For lengths 2 and 3 this makes an outer array of 2 whose base is an inner array of 3; the
    // element type is then linked to the inner one.
    for (int32_t length : lengths) {
        auto* array = new SymbolType(KIND_ARRAY);
        array->m_length = length;
        table->AddType(array);
        if (inner != nullptr)
            inner->m_baseType = array;
        else
            outer = array;
        inner = array;
    }
    const TypeLink link = element.present ? TypeFrom(element) : TypeLink{m_void, false, 0};
    LinkBase(inner, link);
    // With several dimensions the open reference sits in the inner array, which needs its own
    // registration. With one dimension inner is outer, and the registration below covers it.
    if (link.pending && inner != outer)
        RegisterType(0, inner);
    RegisterType(m_dieOffset, outer);
    return Outcome::DONE;
}

// ---- Compile units, functions and blocks --------------------------------------------------------

Dwarf1Parser::Outcome Dwarf1Parser::CompileUnit() {
    const Attributes& a = m_attr;
    // A unit inside another unit is dropped, as the outer one already has its table open.
    if (TopTable() != nullptr)
        return Outcome::DROPPED;
    if (a.producer != nullptr) {
        // The producer text and the suffix together are cut to kFileTypeLength characters, so a
        // long producer loses the suffix first.
        std::string text = std::string(a.producer) + kFileTypeSuffix;
        if (text.size() > kFileTypeLength)
            text.resize(kFileTypeLength);
        Target().SetFileType(text.c_str());
    }
    const char* name = a.name ? a.name : "";
    // Units with the same name share one table, and a unit without a name uses the table named by
    // the empty string.
    SymbolTable* table = Symbols().FindTable(name);
    if (table == nullptr)
        table = Symbols().AddTable(name);
    PushTable(table);
    if (a.hasStmtList && !ReadLineTable(table, a.stmtList))
        return Outcome::FAILED;
    return Outcome::READ_CHILDREN;
}

// The table is a length, a base address and then entries of 10 bytes. An offset past the section
// or a length that overruns it fails the load, while an offset with under 8 bytes left counts as
// an empty table.
bool Dwarf1Parser::ReadLineTable(SymbolTable* table, uint32_t offset) {
    const uint32_t size = LineSize();
    if (offset > size)
        return Fail(m_dieOffset, "the line table offset 0x%X lies past .line", offset);
    // Too close to the end for a header: nothing to read.
    if (size - offset < kLineHeader)
        return true;
    DwarfCursor in(LineBytes(), LineBytes() + size);
    in.Seek(offset);
    const uint32_t length = in.U32();
    const uint32_t base = in.U32();
    if (length > size - offset)
        return Fail(m_dieOffset, "the line table at .line offset 0x%X has length 0x%X, past the end of .line",
                    offset, length);
    // The length includes the header, so 28 gives (28 - 8) / 10 = 2 entries, and a remainder too
    // short for an entry is ignored. Lengths below 8 are caught first because the unsigned
    // subtraction would wrap.
    for (uint32_t n = length < kLineHeader ? 0 : (length - kLineHeader) / kLineEntry; n > 0; --n) {
        const uint32_t line = in.U32();
        // Read as signed, so a stored 0xFFFF becomes -1, the position the Introl reader also
        // passes when it has none.
        const int16_t position = static_cast<int16_t>(in.U16());
        const uint32_t address = in.U32();
        table->AddLine(line, base + address, position, false);
    }
    return true;
}

// Makes a function type whose base is the return type, and a symbol of that type at the low
// address. Opening the scope last lets the child entries find it through TopScope and add their
// parameters, locals and blocks to it.
Dwarf1Parser::Outcome Dwarf1Parser::Function() {
    const Attributes& a = m_attr;
    SymbolTable* table = TopTable();
    if (table == nullptr)
        return Outcome::DROPPED;
    // A prototype or an inline function without code of its own.
    if ((a.prototyped || a.isInline) && !a.hasLowPc)
        return Outcome::DROPPED;

    auto* symbol = new Symbol(CopyText(a.name), 1);
    symbol->m_location = static_cast<int32_t>(a.lowPc);
    symbol->m_isAbsolute = 1; // a code address, never frame-based
    SymbolType* function = new SymbolType(KIND_FUNCTION);
    LinkBase(function, TypeOf(a));
    table->AddType(function);
    RegisterType(m_dieOffset, function);
    symbol->m_type = function;
    RegisterSymbol(m_dieOffset, symbol);

    OpenFunctionScope(table, symbol, a.lowPc, a.startScope, a.highPc);
    return Outcome::READ_CHILDREN;
}

Dwarf1Parser::Outcome Dwarf1Parser::LexicalBlock() {
    const Attributes& a = m_attr;
    ScopeBlock* parent = TopScope();
    // Outside a function there is no scope to nest in, so the block is dropped together with its
    // children.
    if (parent == nullptr)
        return Outcome::DROPPED;
    OpenLexicalBlock(parent, a.lowPc, a.highPc);
    return Outcome::READ_CHILDREN;
}

// ---- Variables ----------------------------------------------------------------------------------

Dwarf1Parser::Outcome Dwarf1Parser::GlobalVariable() {
    const Attributes& a = m_attr;
    int32_t address = 0;
    // A variable without a fixed address, such as a declaration with no location, is dropped
    // before anything is allocated.
    if (!Dwarf1LocExpr(a.location, a.locationLength).AddressMode(address))
        return Outcome::DROPPED;
    auto* symbol = new Symbol(CopyText(a.name), 1);
    symbol->m_location = address;
    // Read at the address itself, not relative to a frame.
    symbol->m_isAbsolute = 1;
    Symbols().GetGlobalTable()->AddSymbol(symbol);
    LinkType(symbol, TypeOf(a));
    RegisterSymbol(m_dieOffset, symbol);
    return Outcome::DONE;
}

// Handles parameters and local variables, trying the location as an address, a register and a
// frame offset in that order. An expression that fits none of them drops the variable.
Dwarf1Parser::Outcome Dwarf1Parser::Local() {
    const Attributes& a = m_attr;
    const Dwarf1LocExpr expr(a.location, a.locationLength);
    int32_t value = 0;
    // A static local has a fixed address, so it goes to the global table; this comes before the
    // scope test because it needs no scope.
    if (expr.AddressMode(value))
        return GlobalVariable();
    ScopeBlock* scope = TopScope();
    if (scope == nullptr)
        return Outcome::DROPPED;
    int32_t location = 0;
    bool isRegister = false;
    if (expr.RegisterMode(value)) {
        // The register number in the file follows the target's DWARF numbering and has to be
        // mapped, whereas a frame offset is stored as it is.
        location = DwarfLocExpr::MapRegister(Target(), TargetType(), value);
        isRegister = true;
    } else if (expr.FrameMode(value)) {
        location = value;
    } else {
        return Outcome::DROPPED;
    }
    auto* symbol = new Symbol(CopyText(a.name), 1);
    symbol->m_location = location;
    symbol->m_isRegister = isRegister ? 1 : 0;
    if (m_tag == TAG_FORMAL_PARAMETER)
        scope->AddParameter(symbol);
    else
        scope->AddLocal(symbol);
    LinkType(symbol, TypeOf(a));
    RegisterSymbol(m_dieOffset, symbol);
    return Outcome::DONE;
}
