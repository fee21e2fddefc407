#pragma once
// Builds DWARF 1.1 ".debug" and ".line" sections byte by byte (most significant byte first), for the
// tests of the DWARF 1.1 reader and its fuzz seeds: entries chained through sibling references, with
// labelled references, location expressions, subscript data, element lists and line tables.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/debuginfo/tests/Dwarf_Builder.h"

namespace dwarf1_build {

using dwarf_build::Bytes;

enum Tag : uint32_t {
    TAG_PADDING = 0x0000,
    TAG_ARRAY = 0x0001,
    TAG_CLASS = 0x0002,
    TAG_ENUMERATION = 0x0004,
    TAG_FORMAL_PARAMETER = 0x0005,
    TAG_GLOBAL_SUBROUTINE = 0x0006,
    TAG_GLOBAL_VARIABLE = 0x0007,
    TAG_LABEL = 0x000A,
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

// Attribute codes; the low four bits are the form.
enum Attribute : uint32_t {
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
    AT_LANGUAGE = 0x0136,
    AT_INLINE = 0x0208,
    AT_PRODUCER = 0x0258,
    AT_PROTOTYPED = 0x0278,
    AT_START_SCOPE = 0x02C6,
};

enum Op : uint8_t {
    OP_REG = 0x01,
    OP_BASEREG = 0x02,
    OP_ADDR = 0x03,
    OP_CONST = 0x04,
    OP_DEREF2 = 0x05,
    OP_DEREF4 = 0x06,
    OP_ADD = 0x07,
};

constexpr uint8_t MOD_POINTER_TO = 1;
constexpr uint8_t MOD_REFERENCE_TO = 2;
constexpr uint8_t MOD_CONST = 3;
constexpr uint8_t MOD_VOLATILE = 4;

constexpr uint16_t FT_CHAR = 0x0001;
constexpr uint16_t FT_INTEGER = 0x0007;
constexpr uint16_t FT_UNSIGNED_INTEGER = 0x0009;

// A location expression.
class Loc {
public:
    Loc& Reg(uint32_t n) { return Atom(OP_REG, n); }
    Loc& BaseReg(uint32_t n) { return Atom(OP_BASEREG, n); }
    Loc& Addr(uint32_t a) { return Atom(OP_ADDR, a); }
    Loc& Const(uint32_t c) { return Atom(OP_CONST, c); }
    Loc& Deref2() { return Op(OP_DEREF2); }
    Loc& Deref4() { return Op(OP_DEREF4); }
    Loc& Add() { return Op(OP_ADD); }
    Loc& Op(uint8_t op) {
        m_bytes.U8(op);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes.data; }

private:
    Loc& Atom(uint8_t op, uint32_t operand) {
        m_bytes.U8(op).U32(operand);
        return *this;
    }
    Bytes m_bytes;
};

// Attribute bytes whose 4-byte slots at the listed positions take the offset of a labelled entry.
struct Value {
    Bytes bytes;
    std::vector<std::pair<size_t, std::string>> refs;

    Value& Ref(const std::string& label) {
        refs.emplace_back(bytes.size(), label);
        bytes.U32(0);
        return *this;
    }
    Value& Append(const Value& other) {
        for (const auto& [at, label] : other.refs)
            refs.emplace_back(bytes.size() + at, label);
        bytes.Raw(other.bytes.data);
        return *this;
    }
};

// Modifier bytes followed by a fundamental type code, or by a reference.
inline Value ModFund(const std::vector<uint8_t>& modifiers, uint16_t code) {
    Value v;
    v.bytes.Raw(modifiers).U16(code);
    return v;
}
inline Value ModUd(const std::vector<uint8_t>& modifiers, const std::string& label) {
    Value v;
    v.bytes.Raw(modifiers);
    return v.Ref(label);
}

// The subscript data of an array: dimensions outermost first, then the element type.
class Subscr {
public:
    // Constant bounds where the format has them, else location blocks holding the bound as a constant.
    Subscr& Dim(uint8_t format, uint32_t low, uint32_t high) {
        Bytes& b = value.bytes;
        b.U8(format);
        if (format < 4)
            b.U16(FT_INTEGER);
        else
            b.U32(0);
        const bool constantLow = format == 0 || format == 1 || format == 4 || format == 5;
        const bool constantHigh = (format & 1) == 0;
        Bound(constantLow, low);
        Bound(constantHigh, high);
        return *this;
    }
    Subscr& ElementFund(uint16_t code) {
        value.bytes.U8(8).U16(0x0055).U16(code);
        return *this;
    }
    Subscr& ElementModFund(const std::vector<uint8_t>& modifiers, uint16_t code) {
        const Value v = ModFund(modifiers, code);
        value.bytes.U8(8).U16(0x0063).U16(static_cast<uint32_t>(v.bytes.size()));
        value.Append(v);
        return *this;
    }
    Subscr& ElementUserDef(const std::string& label) {
        value.bytes.U8(8).U16(0x0072);
        value.Ref(label);
        return *this;
    }
    Subscr& ElementModUd(const std::vector<uint8_t>& modifiers, const std::string& label) {
        const Value v = ModUd(modifiers, label);
        value.bytes.U8(8).U16(0x0083).U16(static_cast<uint32_t>(v.bytes.size()));
        value.Append(v);
        return *this;
    }
    Subscr& Raw(const std::vector<uint8_t>& bytes) {
        value.bytes.Raw(bytes);
        return *this;
    }

    Value value;

private:
    void Bound(bool constant, uint32_t bound) {
        if (constant) {
            value.bytes.U32(bound);
        } else {
            const std::vector<uint8_t> loc = Loc().Const(bound).bytes();
            value.bytes.U16(static_cast<uint32_t>(loc.size())).Raw(loc);
        }
    }
};

// One line table of ".line": its base address and its rows (line, position in the line, address
// offset from the base).
struct LineTable {
    struct Row {
        uint32_t line;
        uint16_t position;
        uint32_t offset;
    };
    uint32_t base = 0;
    std::vector<Row> rows;

    std::vector<uint8_t> Build() const {
        Bytes b;
        b.U32(static_cast<uint32_t>(8 + 10 * rows.size())).U32(base);
        for (const Row& r : rows)
            b.U32(r.line).U16(r.position).U32(r.offset);
        return b.data;
    }
};

// One entry and its children. Unless told otherwise its sibling reaches the entry after its subtree,
// and children are followed by a padding entry, as the standard's producers end a sibling chain.
class Die {
public:
    explicit Die(uint32_t tag) : tag(tag) {}

    Die& Label(const std::string& name) {
        label = name;
        return *this;
    }
    Die& Attr(uint32_t code, const Value& value) {
        attrs.push_back({code, value});
        return *this;
    }
    Die& Raw(uint32_t code, const std::vector<uint8_t>& bytes) {
        Value v;
        v.bytes.Raw(bytes);
        return Attr(code, v);
    }
    Die& Str(uint32_t code, const std::string& text) { return Raw(code, Bytes().Str(text).data); }
    Die& Data2(uint32_t code, uint32_t v) { return Raw(code, Bytes().U16(v).data); }
    Die& Data4(uint32_t code, uint32_t v) { return Raw(code, Bytes().U32(v).data); }
    Die& Block2(uint32_t code, const std::vector<uint8_t>& bytes) {
        return Raw(code, Bytes().U16(static_cast<uint32_t>(bytes.size())).Raw(bytes).data);
    }
    Die& Block2(uint32_t code, const Value& value) {
        Value v;
        v.bytes.U16(static_cast<uint32_t>(value.bytes.size()));
        return Attr(code, v.Append(value));
    }
    Die& Block4(uint32_t code, const std::vector<uint8_t>& bytes) {
        return Raw(code, Bytes().U32(static_cast<uint32_t>(bytes.size())).Raw(bytes).data);
    }
    Die& Ref(uint32_t code, const std::string& target) { return Attr(code, Value().Ref(target)); }

    Die& Name(const std::string& text) { return Str(AT_NAME, text); }
    Die& Producer(const std::string& text) { return Str(AT_PRODUCER, text); }
    Die& FundType(uint16_t code) { return Data2(AT_FUND_TYPE, code); }
    Die& ModFundType(const std::vector<uint8_t>& modifiers, uint16_t code) {
        return Block2(AT_MOD_FUND_TYPE, ModFund(modifiers, code));
    }
    Die& UserDefType(const std::string& target) { return Ref(AT_USER_DEF_TYPE, target); }
    Die& ModUdType(const std::vector<uint8_t>& modifiers, const std::string& target) {
        return Block2(AT_MOD_U_D_TYPE, ModUd(modifiers, target));
    }
    Die& Location(const Loc& loc) { return Block2(AT_LOCATION, loc.bytes()); }
    Die& ByteSize(uint32_t n) { return Data4(AT_BYTE_SIZE, n); }
    Die& BitOffset(uint32_t n) { return Data2(AT_BIT_OFFSET, n); }
    Die& BitSize(uint32_t n) { return Data4(AT_BIT_SIZE, n); }
    Die& LowPc(uint32_t a) { return Data4(AT_LOW_PC, a); }
    Die& HighPc(uint32_t a) { return Data4(AT_HIGH_PC, a); }
    Die& StartScope(uint32_t n) { return Data4(AT_START_SCOPE, n); }
    Die& Prototyped() { return Str(AT_PROTOTYPED, ""); }
    Die& Inline() { return Str(AT_INLINE, ""); }
    Die& Subscripts(const Subscr& s) { return Block2(AT_SUBSCR_DATA, s.value); }
    // Each element's value in `width` bytes (none for other widths), then its name.
    Die& Elements(uint32_t width, const std::vector<std::pair<std::string, int64_t>>& elements) {
        Bytes b;
        for (const auto& [name, value] : elements) {
            for (uint32_t n = width == 1 || width == 2 || width == 4 ? width : 0; n-- > 0;)
                b.U8(static_cast<uint32_t>(static_cast<uint64_t>(value) >> (8 * n)));
            b.Str(name);
        }
        return Block4(AT_ELEMENT_LIST, b.data);
    }
    // The unit's line table, placed in ".line" when built, with stmt_list naming its offset.
    Die& Lines(const LineTable& table) {
        lines = table;
        return *this;
    }
    Die& StmtList(uint32_t offset) { return Data4(AT_STMT_LIST, offset); }

    Die& NoSibling() {
        sibling = SIBLING_NONE;
        return *this;
    }
    // A sibling of the given value instead of the entry after the subtree.
    Die& SiblingAt(uint32_t offset) {
        sibling = SIBLING_FIXED;
        fixedSibling = offset;
        return *this;
    }
    Die& Child(Die die) {
        children.push_back(std::move(die));
        return *this;
    }

    enum SiblingKind { SIBLING_AFTER, SIBLING_NONE, SIBLING_FIXED };

    uint32_t tag;
    std::string label;
    struct Attribute {
        uint32_t code;
        Value value;
    };
    std::vector<Attribute> attrs;
    std::vector<Die> children;
    std::optional<LineTable> lines;
    SiblingKind sibling = SIBLING_AFTER;
    uint32_t fixedSibling = 0;
};

struct Sections {
    std::vector<uint8_t> debug;
    std::vector<uint8_t> line;
    // The .debug offset of every labelled entry.
    std::map<std::string, uint32_t> offsets;
};

class Builder {
public:
    // Raw bytes before and after the entries (padding, a cut-off entry, ...).
    std::vector<uint8_t> leader;
    std::vector<uint8_t> trailer;

    Sections Build(const std::vector<Die>& entries) {
        Sections s;
        Bytes debug;
        Bytes line;
        m_patches.clear();
        debug.Raw(leader);
        for (const Die& die : entries)
            Emit(die, debug, line, s.offsets);
        debug.Raw(trailer);
        for (const auto& [at, label] : m_patches) {
            auto it = s.offsets.find(label);
            debug.Patch32(at, it == s.offsets.end() ? 0 : it->second);
        }
        s.debug = debug.data;
        s.line = line.data;
        return s;
    }
    Sections Build(const Die& die) { return Build(std::vector<Die>{die}); }

private:
    void Emit(const Die& die, Bytes& debug, Bytes& line, std::map<std::string, uint32_t>& offsets) {
        const size_t start = debug.size();
        if (!die.label.empty())
            offsets[die.label] = static_cast<uint32_t>(start);
        debug.U32(0).U16(die.tag);
        size_t siblingAt = 0;
        if (die.sibling != Die::SIBLING_NONE) {
            debug.U16(AT_SIBLING);
            siblingAt = debug.size();
            debug.U32(die.fixedSibling);
        }
        if (die.lines) {
            const uint32_t offset = static_cast<uint32_t>(line.size());
            line.Raw(die.lines->Build());
            debug.U16(AT_STMT_LIST).U32(offset);
        }
        for (const Die::Attribute& a : die.attrs) {
            debug.U16(a.code);
            for (const auto& [at, label] : a.value.refs)
                m_patches.emplace_back(debug.size() + at, label);
            debug.Raw(a.value.bytes.data);
        }
        debug.Patch32(start, static_cast<uint32_t>(debug.size() - start));
        for (const Die& child : die.children)
            Emit(child, debug, line, offsets);
        if (!die.children.empty())
            debug.U32(4); // padding entry: the end of the children's chain
        if (die.sibling == Die::SIBLING_AFTER)
            debug.Patch32(siblingAt, static_cast<uint32_t>(debug.size()));
    }

    std::vector<std::pair<size_t, std::string>> m_patches;
};

} // namespace dwarf1_build
