/*
 * Turns the DWARF 2 DIE tree into the symbols, types and scopes of the symbol tables. Parse first
 * reads the abbreviation tables, then walks the units: ReadChain decodes a DIE's attributes into
 * m_attr through ReadForm and TakeAttribute, and RunHandler builds what the tag calls for before
 * the children are read. Parents reach their children only through the table, type and scope
 * stacks and a few unit flags, since m_attr, m_tag and m_dieOffset are overwritten by the next
 * DIE. Type references are stored as DIE offsets until FixUp, because a DIE may refer to one that
 * comes later. The section setters must run before Parse.
 */
#include "engine/debuginfo/Dwarf2Parser.h"

#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Dwarf2LineProgram.h"
#include "engine/debuginfo/Dwarf2_Codes.h"
#include "engine/debuginfo/DwarfCursor.h"
#include "engine/debuginfo/DwarfLocExpr.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"

#include <bit>
#include <cstring>
#include <string>

namespace {

using namespace dwarf2;

// The limit covers producer and suffix together, so a long producer can push the suffix out in
// part or whole.
constexpr size_t kFileTypeLength = 258;
constexpr const char* kFileTypeSuffix = " : ELF/DWARF 2.0";

// The kind of a base type from its encoding and size; 1 for any other pair.
uint32_t BaseKind(uint32_t encoding, uint32_t size) {
    // Encodings 1 and 2 ignore the size; for the others it selects the width. Encoding 5 with size
    // 2 gives KIND_SINT16 and encoding 7 with size 3 gives KIND_UINT24, while encoding 5 with size
    // 16 leaves the inner switch and ends as KIND_VOID.
    switch (encoding) {
    case 1:
        return KIND_POINTER;
    case 2:
        return KIND_BIT;
    case 4:
        return size == 4 ? KIND_FLOAT : size == 8 ? KIND_DOUBLE : KIND_VOID;
    case 5:
        switch (size) {
        case 1:
            return KIND_SCHAR;
        case 2:
            return KIND_SINT16;
        case 3:
            return KIND_SINT24;
        case 4:
            return KIND_SINT32;
        case 8:
            return KIND_SINT64;
        }
        return KIND_VOID;
    case 6:
        return size == 1 ? KIND_SCHAR : KIND_VOID;
    case 7:
        switch (size) {
        case 1:
            return KIND_UCHAR;
        case 2:
            return KIND_UINT16;
        case 3:
            return KIND_UINT24;
        case 4:
            return KIND_UINT32;
        case 8:
            return KIND_UINT64;
        }
        return KIND_VOID;
    case 8:
        return size == 1 ? KIND_UCHAR : KIND_VOID;
    // The fixed-point kinds, as the system's writer encodes them.
    case 0x80:
        return size == 1 ? KIND_SFRACT8 : size == 2 ? KIND_SFRACT16 : size == 3 ? KIND_SFRACT24 : KIND_VOID;
    case 0x81:
        return size == 1 ? KIND_UFRACT8 : size == 2 ? KIND_UFRACT16 : size == 3 ? KIND_UFRACT24 : KIND_VOID;
    case 0x82:
        return size == 2 ? KIND_SACCUM8_7 : size == 3 ? KIND_SACCUM8_15 : KIND_VOID;
    case 0x83:
        return size == 2 ? KIND_UACCUM8_8 : size == 3 ? KIND_UACCUM8_16 : KIND_VOID;
    }
    return KIND_VOID;
}

// Tells the plain integer constants from everything else a bound or constant may be written as.
// FORM_DATA8 is left out because ReadForm decodes it as a double, and blocks or references carry
// no direct number.
bool IsUpperBoundForm(uint32_t form) {
    return form == FORM_DATA1 || form == FORM_DATA2 || form == FORM_DATA4 || form == FORM_UDATA ||
           form == FORM_SDATA;
}

} // namespace

// ---- Abbreviations ------------------------------------------------------------------------------

void AbbrevList::Add(Abbrev abbrev) {
    const uint32_t code = abbrev.code;
    // The first abbreviation with a code wins and later duplicates are dropped. The map stores the
    // index the entry is about to get, so the emplace has to come before the push_back.
    if (m_byCode.emplace(code, static_cast<uint32_t>(m_abbrevs.size())).second)
        m_abbrevs.push_back(std::move(abbrev));
}

const Abbrev* AbbrevList::Find(uint32_t code) const {
    auto it = m_byCode.find(code);
    return it == m_byCode.end() ? nullptr : &m_abbrevs[it->second];
}

// Splits the whole section into tables, each keyed by the section offset where it starts, which is
// the value a unit header names. The bytes 01 11 01 03 08 00 00 00 make one table at offset 0:
// code 1, tag 0x11, children, one attribute 3 of form 8, the 0/0 pair, then the code 0 that ends
// the table. A further table would start at 8. On failure badOffset is the start of the
// abbreviation that was cut off.
bool AbbrevTableList::Parse(const uint8_t* bytes, uint32_t size, uint32_t& badOffset) {
    DwarfCursor in(bytes, bytes + size);
    while (!in.AtEnd()) {
        AbbrevList& table = m_tables[in.Offset()];
        for (;;) {
            const uint32_t at = in.Offset();
            Abbrev abbrev;
            abbrev.code = in.ULEB();
            if (!in.ok()) {
                badOffset = at;
                return false;
            }
            if (abbrev.code == 0)
                break;
            abbrev.tag = in.ULEB();
            abbrev.hasChildren = in.U8() == 1;
            for (;;) {
                const uint32_t name = in.ULEB();
                const uint32_t form = in.ULEB();
                if (!in.ok()) {
                    badOffset = at;
                    return false;
                }
                // Only a pair of zeros ends the list; a zero in one half alone is kept as an
                // attribute.
                if (name == 0 && form == 0)
                    break;
                abbrev.specs.push_back({name, form});
            }
            table.Add(std::move(abbrev));
        }
    }
    return true;
}

const AbbrevList* AbbrevTableList::Find(uint32_t offset) const {
    auto it = m_tables.find(offset);
    return it == m_tables.end() ? nullptr : &it->second;
}

// ---- The reader ---------------------------------------------------------------------------------

struct Dwarf2Parser::FormValue {
    // The kind tells which field holds the value: real for DOUBLE, text for TEXT, block with
    // length for BLOCK, and number for the rest.
    enum Kind : uint8_t { NUMBER, SIGNED, DOUBLE, TEXT, BLOCK, REF, ADDR, FLAG };
    Kind kind = NUMBER;
    // The final form is kept beside the kind, since TakeAttribute decides constants, bounds and
    // addresses by form.
    uint32_t form = 0;
    uint32_t number = 0;
    double real = 0;
    const char* text = nullptr;
    const uint8_t* block = nullptr;
    uint32_t length = 0;

    // REF is left out on purpose: a DIE offset must not pass for a size, flag or line program
    // offset.
    bool IsNumber() const { return kind == NUMBER || kind == SIGNED || kind == FLAG || kind == ADDR; }
};

Dwarf2Parser::Dwarf2Parser(Code_Load_Target& target, SymbolTableManager& symbols)
    : BaseDwarfParser(target, symbols) {
    // One void type serves everything that has no type reference. Its name is a literal, so
    // m_ownsName is not set as it is for the copied names in NewType.
    m_void = new SymbolType(KIND_VOID);
    m_void->m_name = "void";
    symbols.GetGlobalTable()->AddType(m_void);
}

Dwarf2Parser::~Dwarf2Parser() = default;

// Only the pointer is kept, so the bytes must stay valid while Parse runs. Null bytes force the
// size to 0, whatever size was passed.
void Dwarf2Parser::SetAbbrevSection(const uint8_t* bytes, uint32_t size) {
    m_abbrev = bytes;
    m_abbrevSize = bytes ? size : 0;
}

void Dwarf2Parser::SetStringSection(const uint8_t* bytes, uint32_t size) {
    m_strings = bytes;
    m_stringsSize = bytes ? size : 0;
}

void Dwarf2Parser::SetAuxSection(const uint8_t* bytes, uint32_t size) {
    m_aux = bytes;
    m_auxSize = bytes ? size : 0;
}

// Returns 1 on success and 0 after the first failure, as each step runs only if the one before it
// succeeded. Units need the finished abbreviation tables, and FixUp needs all units, because
// references may point forward or into another unit.
int32_t Dwarf2Parser::Parse() {
    uint32_t bad = 0;
    if (m_abbrev == nullptr)
        Fail(0, "there is no abbreviation section");
    else if (!m_tables.Parse(m_abbrev, m_abbrevSize, bad))
        Fail(0, "the abbreviation section ends inside the abbreviation at its offset 0x%X", bad);
    else if (ReadUnits() && FixUp())
        return 1;
    return 0;
}

bool Dwarf2Parser::ReadUnits() {
    const uint32_t size = InfoSize();
    uint32_t offset = 0;
    // Cleared once per run and not per unit, so a definition can still find a declaration that an
    // earlier unit made.
    m_declared.clear();
    while (offset < size) {
        // The header is read with a cursor over the whole section because the unit's end is not
        // known before its length.
        DwarfCursor header(InfoBytes(), InfoBytes() + size);
        header.Seek(offset);
        const uint32_t length = header.U32();
        const uint16_t version = header.U16();
        if (!header.ok())
            return Fail(offset, "a compile unit header is cut off");
        // The ok() test above proves that at least 6 bytes follow offset, so the subtraction
        // cannot wrap.
        if (length > size - offset - 4)
            return Fail(offset, "the compile unit length 0x%X runs past the section", length);
        if (version != 2)
            return Fail(offset, "the compile unit has DWARF version %u; only version 2 is read", version);
        const uint32_t abbrevOffset = header.U32();
        header.U8(); // addresses are 4 bytes whatever the unit says
        // The length does not count its own 4 bytes but must cover the 7 after them: 2 of version,
        // 4 of abbreviation offset and 1 of address size.
        if (!header.ok() || length < 7)
            return Fail(offset, "a compile unit header is cut off");
        const AbbrevList* table = m_tables.Find(abbrevOffset);
        if (table == nullptr)
            return Fail(offset, "the abbreviation offset 0x%X names no abbreviation table", abbrevOffset);
        // A unit at 0x100 with length 0x57 ends at 0x100 + 4 + 0x57 = 0x15B, where the next header
        // starts.
        const uint32_t end = offset + 4 + length;
        // Nothing of the previous unit may show through: relative references are counted from
        // m_unitOffset, and a stale name or file map would put functions into the wrong source
        // file.
        m_unitOffset = offset;
        m_insideSubroutineType = false;
        m_unitNamed = false;
        m_firstSubrangePending = false;
        ClearFileMap();
        // The cursor starts at the section's first byte, so its offsets are section offsets, the
        // same numbers that references and registrations use, while its end stops reads at the
        // unit's last byte.
        DwarfCursor in(InfoBytes(), InfoBytes() + end);
        in.Seek(header.Offset());
        if (!ReadChain(in, *table))
            return false;
        offset = end;
    }
    return true;
}

// Reads one list of siblings and calls itself for the children of each. A code of 0 ends the list,
// and so does the end of the unit. At the top level, bytes left after that 0 are passed over, as
// ReadUnits continues at the unit's computed end.
bool Dwarf2Parser::ReadChain(DwarfCursor& in, const AbbrevList& table) {
    while (!in.AtEnd()) {
        const uint32_t dieOffset = in.Offset();
        const uint32_t code = in.ULEB();
        if (!in.ok())
            return Fail(dieOffset, "an abbreviation code runs off the end of its unit");
        if (code == 0)
            return true;
        // Handlers push tables, types and scopes but never pop them. Their pushes, and those of
        // the children, must fall between EnterLevel and LeaveLevel.
        if (!EnterLevel())
            return Fail(dieOffset, "the DIEs nest deeper than %d levels", MAX_LEVELS);
        const Abbrev* abbrev = table.Find(code);
        if (abbrev == nullptr)
            return Fail(dieOffset, "the abbreviation code %u names nothing in its table", code);
        m_dieOffset = dieOffset;
        m_tag = abbrev->tag;
        // Attributes start afresh, so nothing of the DIE read before can be mistaken for this
        // one's.
        m_attr = Attributes();
        for (const Abbrev::Spec& spec : abbrev->specs) {
            FormValue value;
            if (!ReadForm(in, spec.form, value))
                return false;
            // An address may come in the reference form; every other reference must reach a DIE.
            const bool isAddress = spec.name == AT_LOW_PC || spec.name == AT_HIGH_PC;
            if (value.kind == FormValue::REF && !isAddress && value.number >= InfoSize())
                return Fail(m_dieOffset, "the reference to 0x%X lies past .debug_info", value.number);
            TakeAttribute(spec.name, value);
        }
        // The handler runs before the children, which rely on the parent already being on its
        // stack. It has to copy whatever is needed later, because the first child replaces m_attr.
        if (!RunHandler())
            return false;
        if (abbrev->hasChildren && !ReadChain(in, table))
            return false;
        LeaveLevel();
        // The tag comes from the abbreviation here, as m_tag now holds the last descendant's.
        if (abbrev->tag == TAG_SUBROUTINE_TYPE)
            m_insideSubroutineType = false;
    }
    return true;
}

// Decodes one value and moves the cursor exactly past it, which the next attribute depends on. It
// returns false only after Fail has been called.
bool Dwarf2Parser::ReadForm(DwarfCursor& in, uint32_t form, FormValue& v) {
    const uint32_t at = in.Offset();
    // The real form stands in front of the value and may itself be indirect. The form that is
    // finally reached is the one stored in v.form.
    while (form == FORM_INDIRECT) {
        form = in.ULEB();
        if (!in.ok())
            return Fail(m_dieOffset, "an indirect form at 0x%X runs off the end of its unit", at);
    }
    v.form = form;
    switch (form) {
    case FORM_ADDR:
        v.kind = FormValue::ADDR;
        v.number = in.U32();
        break;
    case FORM_BLOCK2:
    case FORM_BLOCK4:
    case FORM_BLOCK:
    case FORM_BLOCK1: {
        const uint32_t length = form == FORM_BLOCK2   ? in.U16()
                                : form == FORM_BLOCK4 ? in.U32()
                                : form == FORM_BLOCK  ? in.ULEB()
                                                      : in.U8();
        v.kind = FormValue::BLOCK;
        v.length = length;
        // A length that could not be read is not used; the ok() check at the end reports the
        // failure.
        v.block = in.ok() ? in.Bytes(length) : nullptr;
        break;
    }
    case FORM_DATA1:
        v.number = in.U8();
        break;
    case FORM_DATA2:
        v.number = in.U16();
        break;
    case FORM_DATA4:
        v.number = in.U32();
        break;
    case FORM_DATA8:
        v.kind = FormValue::DOUBLE;
        // Eight bytes are always taken as the bits of a double, so 0x3FF0000000000000 becomes 1.0.
        // Attributes that expect a number ignore such a value.
        v.real = std::bit_cast<double>(in.U64());
        break;
    case FORM_STRING:
        v.kind = FormValue::TEXT;
        v.text = in.Text();
        break;
    case FORM_FLAG:
        v.kind = FormValue::FLAG;
        v.number = in.U8();
        break;
    case FORM_SDATA:
        v.kind = FormValue::SIGNED;
        // The sign survives in two's complement: -1 is stored as 0xFFFFFFFF, and the cast to
        // int32_t in TakeAttribute brings it back.
        v.number = static_cast<uint32_t>(in.SLEB());
        break;
    case FORM_UDATA:
        v.number = in.ULEB();
        break;
    case FORM_STRP: {
        const uint32_t offset = in.U32();
        // Leaving the switch here lets the common check report a cut-off value instead of a bad
        // string offset.
        if (!in.ok())
            break;
        if (m_strings == nullptr)
            return Fail(m_dieOffset,
                        "a string is kept in a string section (DW_FORM_strp), which is not read");
        // The terminator must lie inside the section, or later reads of the string would run past
        // its end. The offset is tested first so that the remaining length cannot wrap.
        const void* zero =
            offset < m_stringsSize ? std::memchr(m_strings + offset, 0, m_stringsSize - offset) : nullptr;
        if (zero == nullptr)
            return Fail(m_dieOffset, "the string offset 0x%X lies beyond the string section", offset);
        v.kind = FormValue::TEXT;
        v.text = reinterpret_cast<const char*>(m_strings + offset);
        break;
    }
    case FORM_REF_ADDR:
        // This form already counts from the start of the section, so no unit offset is added.
        v.kind = FormValue::REF;
        v.number = in.U32();
        break;
    case FORM_REF1:
    case FORM_REF2:
    case FORM_REF4:
    case FORM_REF_UDATA: {
        const uint32_t relative = form == FORM_REF1   ? in.U8()
                                  : form == FORM_REF2 ? in.U16()
                                  : form == FORM_REF4 ? in.U32()
                                                      : in.ULEB();
        v.kind = FormValue::REF;
        // These forms count from the unit header: 0x2D in a unit at 0x100 means the DIE at 0x12D.
        v.number = relative + m_unitOffset;
        break;
    }
    default:
        // An unknown form has to stop the load, because without its length the next attribute
        // cannot be found.
        return Fail(m_dieOffset, "the attribute form 0x%X is not known", form);
    }
    if (!in.ok())
        return Fail(m_dieOffset, "the value of form 0x%X at 0x%X runs past the end of its unit", form, at);
    return true;
}

// Files a decoded value under its attribute in m_attr. A value of an unexpected kind is ignored,
// which leaves the attribute looking absent, and the has flags let handlers tell a written 0 from
// a missing attribute.
void Dwarf2Parser::TakeAttribute(uint32_t name, const FormValue& v) {
    Attributes& a = m_attr;
    const bool block = v.kind == FormValue::BLOCK;
    const bool text = v.kind == FormValue::TEXT;
    const bool number = v.IsNumber();
    switch (name) {
    case AT_LOCATION:
        // Only a location expression counts. A location list comes as a number and is ignored, so
        // Variable treats such a variable as one without a location.
        if (block) {
            a.location = v.block;
            a.locationLength = v.length;
            a.hasLocation = true;
        }
        break;
    case AT_NAME:
        if (text)
            a.name = v.text;
        break;
    case AT_BYTE_SIZE:
        if (number)
            a.byteSize = v.number;
        break;
    case AT_BIT_OFFSET:
        if (number) {
            a.bitOffset = static_cast<int16_t>(v.number);
            a.hasBitOffset = true;
        }
        break;
    case AT_BIT_SIZE:
        if (number)
            a.bitSize = v.number;
        break;
    case AT_STMT_LIST:
        if (number) {
            a.stmtList = v.number;
            a.hasStmtList = true;
        }
        break;
    case AT_LOW_PC:
    case AT_HIGH_PC:
        // Both ways of writing an address are accepted; any other form leaves the address unset.
        if (v.kind == FormValue::ADDR || v.form == FORM_REF_ADDR) {
            if (name == AT_LOW_PC) {
                a.lowPc = v.number;
                a.hasLowPc = true;
            } else {
                a.highPc = v.number;
            }
        }
        break;
    case AT_COMP_DIR:
        if (text)
            a.compDir = v.text;
        break;
    case AT_CONST_VALUE:
        // The form decides and not the kind, so flags, addresses and references are never taken as
        // constants.
        if (IsUpperBoundForm(v.form)) {
            a.constInt = static_cast<int32_t>(v.number);
            a.hasConstInt = true;
        } else if (v.kind == FormValue::DOUBLE) {
            a.constDouble = v.real;
            a.hasConstDouble = true;
        } else if (text) {
            a.constText = v.text;
        }
        break;
    case AT_INLINE:
        if (number)
            a.inlineCode = v.number;
        break;
    case AT_PRODUCER:
        if (text)
            a.producer = v.text;
        break;
    case AT_PROTOTYPED:
        if (number) {
            a.prototyped = v.number != 0;
            a.hasPrototyped = true;
        }
        break;
    case AT_START_SCOPE:
        if (number)
            a.startScope = v.number;
        break;
    case AT_UPPER_BOUND:
        if (IsUpperBoundForm(v.form)) {
            a.upperBound = v.number;
            a.hasUpperBound = true;
        }
        break;
    case AT_DATA_MEMBER_LOCATION:
        if (block) {
            a.memberLocation = v.block;
            a.memberLocationLength = v.length;
            a.hasMemberLocation = true;
        }
        break;
    case AT_DECL_FILE:
        if (number) {
            a.declFile = v.number;
            a.hasDeclFile = true;
        }
        break;
    case AT_DECLARATION:
        if (number) {
            a.declaration = v.number != 0;
            a.hasDeclaration = true;
        }
        break;
    case AT_ENCODING:
        if (number)
            a.encoding = v.number;
        break;
    case AT_EXTERNAL:
        if (number) {
            a.external = v.number != 0;
            a.hasExternal = true;
        }
        break;
    case AT_FRAME_BASE:
        // A location list (another form) is ignored, as for locations.
        if (block) {
            a.frameBase = v.block;
            a.frameBaseLength = v.length;
            a.hasFrameBase = true;
        }
        break;
    case AT_TYPE:
        if (v.kind == FormValue::REF) {
            a.type = v.number;
            a.hasType = true;
        }
        break;
    case AT_SPECIFICATION:
        if (v.kind == FormValue::REF) {
            a.declaringDie = v.number;
            a.hasDeclaringDie = true;
        }
        break;
    case AT_ETPU_FUNCTIONS:
        if (block) {
            a.functions = v.block;
            a.functionsLength = v.length;
            a.hasFunctions = true;
        }
        break;
    case AT_ETPU_ENTRY_TYPE:
        if (number) {
            a.entryType = v.number;
            a.hasEntryType = true;
        }
        break;
    default:
        break;
    }
}

// Chooses the handler by tag. Unknown tags succeed without building anything, and their children
// are still read, landing in whatever table, type or scope is on top of the stacks.
bool Dwarf2Parser::RunHandler() {
    switch (m_tag) {
    case TAG_ARRAY:
        return ArrayType();
    case TAG_CLASS:
    case TAG_STRUCTURE:
    case TAG_UNION:
        return StructureType();
    case TAG_ENUMERATION:
        return EnumerationType();
    case TAG_FORMAL_PARAMETER:
    case TAG_VARIABLE:
        return Variable();
    case TAG_LABEL:
        return Label();
    case TAG_LEXICAL_BLOCK:
        return LexicalBlock();
    case TAG_MEMBER:
        return Member();
    case TAG_POINTER:
        return PointerType();
    case TAG_COMPILE_UNIT:
        return CompileUnit();
    case TAG_SUBROUTINE_TYPE:
        return SubroutineType();
    case TAG_TYPEDEF:
        return Typedef();
    case TAG_SUBRANGE:
        return SubrangeType();
    case TAG_BASE_TYPE:
        return BaseType();
    case TAG_CONST_TYPE:
    case TAG_VOLATILE_TYPE:
        return QualifiedType();
    case TAG_CONSTANT:
        return Constant();
    case TAG_ENUMERATOR:
        return Enumerator();
    case TAG_SUBPROGRAM:
        return Subprogram();
    case TAG_ETPU_ENTRY_TABLE:
        return EntryTable();
    default:
        return true;
    }
}

// Records what the type is based on: the DIE offset of the reference, to be resolved later, or the
// shared void when there is none.
void Dwarf2Parser::TakeType(SymbolType* type) const {
    if (m_attr.hasType)
        type->m_pendingBase = static_cast<int32_t>(m_attr.type);
    else
        type->m_baseType = m_void;
}

// Does for a symbol's own type what the overload above does for a base type.
void Dwarf2Parser::TakeType(Symbol* symbol) const {
    if (m_attr.hasType)
        symbol->m_pendingType = m_attr.type;
    else
        symbol->m_type = m_void;
}

// Makes a type that is in no table yet, so the caller must add it to one. The name is copied and
// marked as owned; a caller that passes false drops the DIE's name.
SymbolType* Dwarf2Parser::NewType(uint32_t kind, bool named) const {
    auto* type = new SymbolType(kind);
    if (named && m_attr.name != nullptr) {
        type->m_name = CopyText(m_attr.name);
        type->m_ownsName = 1;
    }
    return type;
}

// Builds a bit set from the block of function numbers, one byte each. The bytes 0, 3 and 35 give 1
// | 8 | 8 = 9, as 35 & 31 is 3; the masking keeps the shift inside 32 bits. An empty block gives
// 0.
uint32_t Dwarf2Parser::FunctionMask() const {
    uint32_t mask = 0;
    for (uint32_t n = 0; n < m_attr.functionsLength; ++n)
        mask |= 1u << (m_attr.functions[n] & 31);
    return mask;
}

// ---- Tag handlers -------------------------------------------------------------------------------

bool Dwarf2Parser::CompileUnit() {
    // Sets the file type, saves the unit's name and folder, and prepares its source files: without
    // a line program the unit's own file becomes the current table, otherwise Dwarf2LineProgram
    // fills the file map and functions pick their table from it.
    const Attributes& a = m_attr;
    if (TopTable() != nullptr)
        return Fail(m_dieOffset, "a compile unit lies inside another");
    // The unit with this name does not touch the file type, so its producer cannot stand for the
    // program's.
    if (a.producer != nullptr &&
        (a.name == nullptr || std::strstr(a.name, "_global_error_handler") == nullptr)) {
        std::string text = std::string(a.producer) + kFileTypeSuffix;
        if (text.size() > kFileTypeLength)
            text.resize(kFileTypeLength);
        Target().SetFileType(text.c_str());
    }
    // Subprogram and LexicalBlock need these after m_attr has moved on to other DIEs, hence the
    // copies. The two flags keep a missing value apart from an empty one.
    m_unitNamed = a.name != nullptr;
    m_unitName = a.name ? a.name : "";
    m_unitHasCompDir = a.compDir != nullptr;
    m_unitCompDir = a.compDir ? a.compDir : "";
    if (!a.hasStmtList) {
        PushTable(ResolveFile(a.name ? a.name : "", a.compDir));
        return true;
    }
    // A producer with this marker has its line program read whatever the address range. Other
    // units need a non-empty range; without it the file map stays empty.
    const bool ours = a.producer != nullptr && std::strstr(a.producer, "ZELT") != nullptr;
    if (ours || (a.hasLowPc && a.lowPc < a.highPc))
        return Dwarf2LineProgram(*this).Read(a.stmtList, a.compDir, m_dieOffset);
    return true;
}

// Makes the outermost dimension and leaves it on the type stack. The pending flag tells
// SubrangeType that the first subrange describes this array itself and not a further dimension.
bool Dwarf2Parser::ArrayType() {
    SymbolType* type = NewType(KIND_ARRAY, false);
    type->m_size = static_cast<int32_t>(m_attr.byteSize);
    TakeType(type);
    CurrentTable()->AddType(type);
    RegisterType(m_dieOffset, type);
    PushType(type);
    m_firstSubrangePending = true;
    return true;
}

// Makes a struct, class or union and pushes it so that Member can attach to it. Classes and
// structures share KIND_STRUCT, and a mere declaration makes no type.
bool Dwarf2Parser::StructureType() {
    if (IsDeclaration())
        return true;
    SymbolType* type = NewType(m_tag == TAG_UNION ? KIND_UNION : KIND_STRUCT, true);
    type->m_size = static_cast<int32_t>(m_attr.byteSize);
    CurrentTable()->AddType(type);
    RegisterType(m_dieOffset, type);
    PushType(type);
    return true;
}

// Works like StructureType, with the pushed type collecting its literals from Enumerator.
bool Dwarf2Parser::EnumerationType() {
    if (IsDeclaration())
        return true;
    SymbolType* type = NewType(KIND_ENUM, true);
    type->m_size = static_cast<int32_t>(m_attr.byteSize);
    CurrentTable()->AddType(type);
    RegisterType(m_dieOffset, type);
    PushType(type);
    return true;
}

// Places a variable or parameter by its location expression. A channel frame is decided first;
// then an address or register outside any function goes to the global table; inside a function an
// address takes precedence over a register, and a register over a frame offset.
bool Dwarf2Parser::Variable() {
    const Attributes& a = m_attr;
    // Parameters of a function type describe a signature and have no storage.
    if (m_insideSubroutineType)
        return true;
    if (IsExternalDeclaration()) {
        // The name and type are kept under the declaration's DIE offset for a later definition
        // that refers to it.
        m_declared[m_dieOffset] = {a.name, a.type, a.hasType};
        return true;
    }
    // GCC defines a variable that a header declares by a DIE that names only the declaration.
    if (a.hasDeclaringDie) {
        // Only what the definition lacks is filled in. The reference a sees the changes, since it
        // is bound to m_attr. The lookup happens at once, so the declaration must have been read
        // before.
        if (const auto it = m_declared.find(a.declaringDie); it != m_declared.end()) {
            if (m_attr.name == nullptr)
                m_attr.name = it->second.name;
            if (!m_attr.hasType) {
                m_attr.type = it->second.type;
                m_attr.hasType = it->second.hasType;
            }
        }
    }
    // gcc writes parameters without a location under every prototype it calls, and optimised-out
    // variables have none: there is nothing to place.
    if (!a.hasLocation)
        return true;
    const DwarfLocExpr expr(TargetType(), a.location, a.locationLength);
    int32_t dwarfRegister = 0;
    const bool single = expr.SingleRegister(dwarfRegister);
    int32_t address = 0;
    const bool isAddress = expr.AddressMode(address);
    int32_t frame = 0;
    bool channelFrame = false;
    bool engineRelative = false;
    const bool isFrame = expr.FrameMode(frame, channelFrame, engineRelative);
    const bool parameter = m_tag == TAG_FORMAL_PARAMETER;
    ScopeBlock* scope = TopScope();

    // The second argument is 1 beside a copied name and 0 where Subprogram passes a literal one.
    auto* symbol = new Symbol(CopyText(a.name), 1);
    if (channelFrame) {
        symbol->m_isAbsolute = 1;
        symbol->m_location = isAddress ? address : frame;
        // Only a non-empty function list makes the variable channel-relative and limits it to
        // those functions.
        if (a.hasFunctions && a.functionsLength > 0) {
            symbol->m_isChannelRelative = 1;
            symbol->m_functionMask = FunctionMask();
        }
        if (scope == nullptr)
            CurrentTable()->AddSymbol(symbol);
        else if (parameter)
            scope->AddParameter(symbol);
        else
            scope->AddStatic(symbol);
    } else if (scope == nullptr && (single || isAddress)) {
        // Outside a function, registers and fixed addresses go to the global table, not to that of
        // the current source file.
        if (single) {
            symbol->m_location = DwarfLocExpr::MapRegister(Target(), TargetType(), dwarfRegister);
            symbol->m_isRegister = 1;
        } else {
            symbol->m_location = address;
            symbol->m_isAbsolute = 1;
        }
        symbol->m_isEngineRelative = engineRelative ? 1 : 0;
        Symbols().GetGlobalTable()->AddSymbol(symbol);
    } else {
        if (scope == nullptr) {
            // The symbol is in no table or scope yet, so it has to be freed by hand before
            // failing, here and in the case below.
            delete symbol;
            return Fail(m_dieOffset, "a variable with a frame-based location lies outside any function");
        }
        if (isAddress) {
            symbol->m_location = address;
            symbol->m_isAbsolute = 1;
        } else if (!single) {
            if (!isFrame) {
                delete symbol;
                return Fail(m_dieOffset, "a variable's location expression cannot be evaluated");
            }
            // With neither the register nor the absolute flag set, the location is an offset from
            // the frame.
            symbol->m_location = frame;
        } else {
            symbol->m_location = DwarfLocExpr::MapRegister(Target(), TargetType(), dwarfRegister);
            symbol->m_isRegister = 1;
        }
        symbol->m_isEngineRelative = engineRelative ? 1 : 0;
        // Fixed addresses in a function are its statics; registers and frame offsets are its
        // locals. Parameters keep to their own list wherever they live.
        if (parameter)
            scope->AddParameter(symbol);
        else if (symbol->m_isAbsolute)
            scope->AddStatic(symbol);
        else
            scope->AddLocal(symbol);
    }
    TakeType(symbol);
    RegisterSymbol(m_dieOffset, symbol);
    return true;
}

// Adds a code label as an absolute symbol with a label type of its own. A label without a name or
// address is skipped, and the symbol goes to the innermost scope or, outside functions, to the
// file's table.
bool Dwarf2Parser::Label() {
    if (m_attr.name == nullptr || !m_attr.hasLowPc)
        return true;
    auto* symbol = new Symbol(CopyText(m_attr.name), 1);
    symbol->m_location = static_cast<int32_t>(m_attr.lowPc);
    symbol->m_isAbsolute = 1;
    auto* type = new SymbolType(KIND_LABEL);
    type->m_name = "label";
    type->m_size = 4;
    CurrentTable()->AddType(type);
    symbol->m_type = type;
    if (TopScope() != nullptr)
        TopScope()->AddLocal(symbol);
    else
        CurrentTable()->AddSymbol(symbol);
    return true;
}

bool Dwarf2Parser::LexicalBlock() {
    ScopeBlock* parent = TopScope();
    // The block of an inlined function's abstract DIE, which has no code, as that function makes nothing.
    if (parent == nullptr && !m_attr.hasLowPc)
        return true;
    if (parent == nullptr) {
        // The linker writes the scope of an assembly member function without a subprogram around it
        // (the function's symbol is the class member's); it stays a block of its unit's file, as a
        // function that names no file does.
        SymbolTable* table = TopTable();
        if (table == nullptr && m_unitNamed) {
            table = ResolveFile(m_unitName.c_str(), m_unitHasCompDir ? m_unitCompDir.c_str() : nullptr);
            if (table != nullptr)
                PushTable(table);
        }
        if (table == nullptr)
            table = CurrentTable();
        auto* block = new ScopeBlock();
        table->AddScope(block);
        block->SetEntryAddr(m_attr.lowPc);
        block->SetStartAddr(m_attr.lowPc);
        block->SetEndAddr(m_attr.highPc);
        // Pushing the block makes it the parent of the variables and nested blocks read next.
        PushScope(block);
        return true;
    }
    OpenLexicalBlock(parent, m_attr.lowPc, m_attr.highPc);
    return true;
}

// Adds a field to the structure on top of the type stack. Bit fields store offset and size in
// bits, plain members store the offset in bytes.
bool Dwarf2Parser::Member() {
    const Attributes& a = m_attr;
    if (IsDeclaration())
        return true;
    SymbolType* parent = TopType();
    if (parent == nullptr)
        return Fail(m_dieOffset, "a member lies outside any structure");
    const bool bitField = a.hasBitOffset && a.bitSize != 0;
    int32_t offset = 0;
    // Union members may leave out their location and then sit at offset 0; in the other types a
    // missing location is an error.
    if (parent->m_kind != KIND_UNION || a.hasMemberLocation) {
        if (!a.hasMemberLocation)
            return Fail(m_dieOffset, "a member has no data_member_location");
        if (!DwarfLocExpr(TargetType(), a.memberLocation, a.memberLocationLength).MemberMode(offset))
            return Fail(m_dieOffset, "a member's location expression cannot be evaluated");
    }
    SymbolType* member = NewType(bitField ? KIND_BITFIELD : KIND_MEMBER, true);
    if (bitField) {
        // The byte offset is turned into bits before the bit offset is added: byte 4 with bit
        // offset 3 gives 4 * 8 + 3 = 35.
        member->m_offset =
            static_cast<int32_t>(static_cast<uint32_t>(offset) * 8u + static_cast<uint32_t>(a.bitOffset));
        member->m_size = static_cast<int32_t>(a.bitSize);
    } else {
        member->m_offset = offset;
    }
    CurrentTable()->AddType(member);
    parent->AddMember(member);
    TakeType(member);
    RegisterType(m_dieOffset, member);
    return true;
}

bool Dwarf2Parser::PointerType() {
    SymbolType* type = NewType(KIND_POINTER, false);
    // The size comes from the target and not from the DIE: 3 bytes on the eTPU types, 4 elsewhere.
    type->m_size = IsEtpuTargetType(TargetType()) ? 3 : 4;
    TakeType(type);
    CurrentTable()->AddType(type);
    RegisterType(m_dieOffset, type);
    return true;
}

bool Dwarf2Parser::SubroutineType() {
    SymbolType* type = NewType(KIND_FUNCTION, true);
    TakeType(type);
    CurrentTable()->AddType(type);
    RegisterType(m_dieOffset, type);
    PushType(type);
    // From here on Variable ignores the parameter DIEs, until ReadChain clears the flag after this
    // DIE's children.
    m_insideSubroutineType = true;
    return true;
}

bool Dwarf2Parser::Typedef() {
    if (IsDeclaration())
        return true;
    SymbolType* type = NewType(KIND_TYPEDEF, true);
    TakeType(type);
    CurrentTable()->AddType(type);
    RegisterType(m_dieOffset, type);
    return true;
}

// The alias is made between two DIE offsets, so the qualified type need not have been read yet.
bool Dwarf2Parser::QualifiedType() {
    // const and volatile stand for the type they qualify; "const void" for void.
    if (m_attr.hasType)
        AliasType(m_dieOffset, m_attr.type);
    else
        RegisterType(m_dieOffset, m_void);
    return true;
}

// Gives the array its lengths, one subrange per dimension. For int a[2][3] the upper bounds are 1
// and 2: the first sets the outer length to 2, the second puts a new array of length 3 between the
// outer one and int.
bool Dwarf2Parser::SubrangeType() {
    SymbolType* array = TopType();
    if (array == nullptr || array->m_kind != KIND_ARRAY)
        return Fail(m_dieOffset, "a subrange lies outside any array");
    // Without an upper bound the length is unknown.
    const int32_t length = m_attr.hasUpperBound ? static_cast<int32_t>(m_attr.upperBound + 1u) : 0;
    if (m_firstSubrangePending) {
        array->m_length = length;
        m_firstSubrangePending = false;
        return true;
    }
    SymbolType* innermost = array;
    // Follows the dimensions added so far. An element type that is still pending has no
    // m_baseType, so the walk ends at the last dimension.
    while (innermost->m_baseType != nullptr && innermost->m_baseType->m_kind == KIND_ARRAY)
        innermost = innermost->m_baseType;
    SymbolType* dimension = NewType(KIND_ARRAY, false);
    dimension->m_size = static_cast<int32_t>(m_attr.byteSize);
    dimension->m_length = length;
    // The new dimension takes over the element type in whichever form it has, resolved or pending.
    // The one before it then points at the new dimension, and -1 marks that it no longer waits for
    // a reference.
    dimension->m_baseType = innermost->m_baseType;
    dimension->m_pendingBase = innermost->m_pendingBase;
    innermost->m_baseType = dimension;
    innermost->m_pendingBase = -1;
    RegisterType(m_dieOffset, dimension);
    CurrentTable()->AddType(dimension);
    return true;
}

// Makes a basic type in the global table, so it belongs to no source file. The bit attributes can
// replace the kind that BaseKind chose.
bool Dwarf2Parser::BaseType() {
    const Attributes& a = m_attr;
    const bool boolean = a.encoding == 2;
    SymbolType* type = NewType(BaseKind(a.encoding, a.byteSize), true);
    // Booleans keep their size in bytes, and a bit size on them is ignored.
    if (boolean) {
        type->m_offset = a.bitOffset;
        type->m_size = static_cast<int32_t>(a.byteSize);
    } else if (a.hasBitOffset && a.bitSize != 0) {
        // A bit offset with a bit size makes a bit field outside any structure, with its size in
        // bits; m_standalone sets it apart from those that Member makes.
        type->m_kind = KIND_BITFIELD;
        type->m_offset = a.bitOffset;
        type->m_size = static_cast<int32_t>(a.bitSize);
        type->m_standalone = 1;
    } else {
        type->m_size = static_cast<int32_t>(a.byteSize);
        // A bit size without a bit offset means an array of bits: byte size 4 with bit size 24
        // gives m_size 4 and m_length 24.
        if (a.bitSize != 0) {
            type->m_kind = KIND_BOOL_BIT_ARRAY;
            type->m_length = static_cast<int32_t>(a.bitSize);
        }
    }
    Symbols().GetGlobalTable()->AddType(type);
    RegisterType(m_dieOffset, type);
    return true;
}

// Makes a symbol that carries a value instead of a location. Text takes precedence over a double
// and a double over an integer. A constant without any value is an error, one without a name is
// skipped.
bool Dwarf2Parser::Constant() {
    const Attributes& a = m_attr;
    if (IsExternalDeclaration())
        return true;
    if (!a.hasConstInt && !a.hasConstDouble && a.constText == nullptr)
        return Fail(m_dieOffset, "a constant has no const_value");
    if (a.name == nullptr)
        return true;
    SymbolValue* value = a.constText        ? new SymbolValue(a.constText)
                         : a.hasConstDouble ? new SymbolValue(a.constDouble)
                                            : new SymbolValue(a.constInt);
    auto* symbol = new Symbol(CopyText(a.name), 1, value);
    // Without a type reference the type is left unset, not turned into void as TakeType would do.
    if (a.hasType)
        symbol->m_pendingType = a.type;
    if (TopScope() != nullptr)
        TopScope()->AddLocal(symbol);
    else
        CurrentTable()->AddSymbol(symbol);
    RegisterSymbol(m_dieOffset, symbol);
    return true;
}

bool Dwarf2Parser::Enumerator() {
    SymbolType* enumeration = TopType();
    if (enumeration == nullptr || enumeration->m_kind != KIND_ENUM)
        return Fail(m_dieOffset, "an enumerator lies outside any enumeration");
    // The literal is a type of its own, listed in the current table as well as among the
    // enumeration's members. It is not registered under its DIE offset.
    SymbolType* literal = NewType(KIND_LITERAL, true);
    literal->m_literalValue = m_attr.constInt;
    CurrentTable()->AddType(literal);
    enumeration->AddMember(literal);
    return true;
}

// Finds the function's source file, makes its symbol and type, opens its scope and notes its frame
// base. The file is the decl_file's if the map has it, else the table on top of the stack, else
// the one the unit's name resolves to.
bool Dwarf2Parser::Subprogram() {
    const Attributes& a = m_attr;
    SymbolTable* table = nullptr;
    if (a.hasDeclFile) {
        // The number comes from the input, so it is checked before it is used to look into the
        // map.
        if (a.declFile >= FILE_MAP_SIZE)
            return Fail(m_dieOffset, "the decl_file %u lies past the file map", a.declFile);
        table = FileAt(a.declFile);
        // Pushed so that the function's children, such as labels and types, land in the same file.
        // This happens even for a prototype that makes nothing itself.
        if (table != nullptr)
            PushTable(table);
    }
    if (table == nullptr)
        table = TopTable();
    // GCC's out-of-line copy of an inlined function names no file: it lies in its unit's.
    if (table == nullptr && m_unitNamed) {
        table = ResolveFile(m_unitName.c_str(), m_unitHasCompDir ? m_unitCompDir.c_str() : nullptr);
        if (table != nullptr)
            PushTable(table);
    }
    if (table == nullptr)
        return Fail(m_dieOffset, "a function has no source file");
    // Declarations (prototypes) and inline instances without code make nothing.
    if (!a.hasLowPc && ((a.hasPrototyped && a.prototyped) || a.inlineCode != 0 || IsDeclaration()))
        return true;

    auto* symbol = new Symbol(CopyText(a.name), 1);
    symbol->m_location = static_cast<int32_t>(a.lowPc);
    symbol->m_isAbsolute = 1;
    RegisterSymbol(m_dieOffset, symbol);
    SymbolType* function = NewType(KIND_FUNCTION, false);
    TakeType(function);
    table->AddType(function);
    // The DIE's offset already belongs to the symbol, so the type goes under 0, where the first
    // unit header lies and no DIE can start.
    RegisterType(0, function);
    symbol->m_type = function;
    // On the eTPU types a function that carries a function list is a thread, and the mask tells
    // which functions it serves.
    if (IsEtpuTargetType(TargetType()) && a.hasFunctions) {
        symbol->m_functionMask = FunctionMask();
        function->m_kind = KIND_ETPU_THREAD;
    }

    ScopeBlock* scope = OpenFunctionScope(table, symbol, a.lowPc, a.startScope, a.highPc);

    // The frame base is kept as a nameable symbol: a register or a channel-relative location. For
    // other expressions the scope's m_frameBase is not set here.
    if (a.hasFrameBase) {
        const DwarfLocExpr expr(TargetType(), a.frameBase, a.frameBaseLength);
        int32_t dwarfRegister = 0;
        if (expr.SingleRegister(dwarfRegister)) {
            auto* base = new Symbol("__SF_REG__", 0);
            base->m_isRegister = 1;
            base->m_location = DwarfLocExpr::MapRegister(Target(), TargetType(), dwarfRegister);
            scope->m_frameBase = base;
        } else {
            int32_t value = 0;
            bool channelFrame = false;
            bool engineRelative = false;
            expr.FrameMode(value, channelFrame, engineRelative);
            // AddressMode runs last so that its result can replace FrameMode's, matching Variable,
            // which prefers the address when the channel flag is set.
            expr.AddressMode(value);
            if (channelFrame) {
                auto* base = new Symbol("__SF_CFVAR__", 0);
                base->m_isChannelRelative = 1;
                base->m_location = value;
                scope->m_frameBase = base;
            }
        }
    }
    return true;
}

// Records where the eTPU entry table lies, both as a global symbol and in the load target. Other
// targets ignore the DIE.
bool Dwarf2Parser::EntryTable() {
    const Attributes& a = m_attr;
    if (!IsEtpuTargetType(TargetType()))
        return true;
    int32_t address = 0;
    if (!a.hasLocation || !DwarfLocExpr(TargetType(), a.location, a.locationLength).AddressMode(address))
        return Fail(m_dieOffset, "an entry table has no static address");
    auto* symbol = new Symbol(CopyText(a.name), 1);
    symbol->m_location = address;
    symbol->m_isAbsolute = 1;
    symbol->m_role = SYMBOL_ROLE_ENTRY_TABLE;
    Symbols().GetGlobalTable()->AddSymbol(symbol);
    TakeType(symbol);
    RegisterSymbol(m_dieOffset, symbol);
    // The symbol has already been added and registered at this point, so it stays even when this
    // check fails.
    if (!a.hasFunctions || a.functionsLength == 0 || !a.hasEntryType)
        return Fail(m_dieOffset, "an entry table lacks its function number or its entry type");
    const uint32_t function = a.functions[0];
    // The DIE gives the address of one function's part, and each part takes 64 bytes. Function 2
    // at 0x880 puts the table's base at 0x880 - 0x80 = 0x800, and its mask below is 1 << 2 = 4.
    const uint32_t base = static_cast<uint32_t>(address) - function * 64u;
    Target().SetEntryTable(base, static_cast<int32_t>(function), a.entryType == 0);
    symbol->m_functionMask = 1u << (function & 31);
    return true;
}
