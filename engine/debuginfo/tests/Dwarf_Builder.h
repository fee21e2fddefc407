/*
 * Turns chained calls into the bytes a DWARF reader takes as input. Bytes is the base that the
 * other classes write through. An Expr becomes a block attribute of a Die, Die objects form a tree
 * by value, and Builder emits that tree while noting label offsets and open references, which it
 * fills in at the end so that they may point forward. LineProgram stands apart and produces a
 * section of its own. A Builder keeps its abbreviations and references after Build, so each call
 * needs a fresh one.
 */
#pragma once
// Builds DWARF 2 debug sections byte by byte (most significant byte first), for the tests of the DWARF
// readers, their fuzz seeds and their benchmark: DIE trees with labelled references, location
// expressions and line-number programs.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dwarf_build {

// Tags, attributes, forms, operations and line opcodes of the DWARF 2 standard, and the system's own.
enum Tag : uint32_t {
    TAG_ARRAY = 0x01,
    TAG_CLASS = 0x02,
    TAG_ENUMERATION = 0x04,
    TAG_FORMAL_PARAMETER = 0x05,
    TAG_LABEL = 0x0A,
    TAG_LEXICAL_BLOCK = 0x0B,
    TAG_MEMBER = 0x0D,
    TAG_POINTER = 0x0F,
    TAG_COMPILE_UNIT = 0x11,
    TAG_STRUCTURE = 0x13,
    TAG_SUBROUTINE_TYPE = 0x15,
    TAG_TYPEDEF = 0x16,
    TAG_UNION = 0x17,
    TAG_SUBRANGE = 0x21,
    TAG_BASE_TYPE = 0x24,
    TAG_CONST_TYPE = 0x26,
    TAG_CONSTANT = 0x27,
    TAG_ENUMERATOR = 0x28,
    TAG_SUBPROGRAM = 0x2E,
    TAG_VARIABLE = 0x34,
    TAG_VOLATILE_TYPE = 0x35,
    // Lies in the range that DWARF leaves to vendors. As ULEB128 it takes three bytes, 80 84 01,
    // where the tags above fit in one.
    TAG_ETPU_ENTRY_TABLE = 0x4200,
};

enum Attribute : uint32_t {
    AT_SIBLING = 0x01,
    AT_LOCATION = 0x02,
    AT_NAME = 0x03,
    AT_BYTE_SIZE = 0x0B,
    AT_BIT_OFFSET = 0x0C,
    AT_BIT_SIZE = 0x0D,
    AT_STMT_LIST = 0x10,
    AT_LOW_PC = 0x11,
    AT_HIGH_PC = 0x12,
    AT_LANGUAGE = 0x13,
    AT_COMP_DIR = 0x1B,
    AT_CONST_VALUE = 0x1C,
    AT_INLINE = 0x20,
    AT_PRODUCER = 0x25,
    AT_PROTOTYPED = 0x27,
    AT_START_SCOPE = 0x2C,
    AT_UPPER_BOUND = 0x2F,
    AT_ABSTRACT_ORIGIN = 0x31,
    AT_DATA_MEMBER_LOCATION = 0x38,
    AT_DECL_FILE = 0x3A,
    AT_DECLARATION = 0x3C,
    AT_ENCODING = 0x3E,
    AT_EXTERNAL = 0x3F,
    AT_FRAME_BASE = 0x40,
    AT_SPECIFICATION = 0x47,
    AT_TYPE = 0x49,
    AT_ETPU_FUNCTIONS = 0x2201,
    AT_ETPU_VENDOR_2202 = 0x2202,
    AT_ETPU_ENTRY_TYPE = 0x2203,
};

enum Form : uint32_t {
    FORM_ADDR = 0x01,
    FORM_BLOCK2 = 0x03,
    FORM_BLOCK4 = 0x04,
    FORM_DATA2 = 0x05,
    FORM_DATA4 = 0x06,
    FORM_DATA8 = 0x07,
    FORM_STRING = 0x08,
    FORM_BLOCK = 0x09,
    FORM_BLOCK1 = 0x0A,
    FORM_DATA1 = 0x0B,
    FORM_FLAG = 0x0C,
    FORM_SDATA = 0x0D,
    FORM_STRP = 0x0E,
    FORM_UDATA = 0x0F,
    FORM_REF_ADDR = 0x10,
    FORM_REF1 = 0x11,
    FORM_REF2 = 0x12,
    FORM_REF4 = 0x13,
    FORM_REF8 = 0x14,
    FORM_REF_UDATA = 0x15,
    FORM_INDIRECT = 0x16,
};

enum Op : uint8_t {
    OP_ADDR = 0x03,
    OP_DEREF = 0x06,
    OP_CONST1U = 0x08,
    OP_CONST1S = 0x09,
    OP_CONST2U = 0x0A,
    OP_CONST2S = 0x0B,
    OP_CONST4U = 0x0C,
    OP_CONST4S = 0x0D,
    OP_CONSTU = 0x10,
    OP_CONSTS = 0x11,
    OP_MINUS = 0x1C,
    OP_PLUS = 0x22,
    OP_PLUS_UCONST = 0x23,
    OP_LIT0 = 0x30,
    OP_REG0 = 0x50,
    OP_BREG0 = 0x70,
    OP_REGX = 0x90,
    OP_FBREG = 0x91,
    OP_PIECE = 0x93,
    OP_NOP = 0x96,
};

// A growing byte string.
class Bytes {
public:
    Bytes& U8(uint32_t v) {
        data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    Bytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    Bytes& U64(uint64_t v) { return U32(static_cast<uint32_t>(v >> 32)).U32(static_cast<uint32_t>(v)); }
    // The low seven bits go first, with the top bit set while more follow: 300 becomes AC 02. The
    // do loop makes 0 come out as one zero byte instead of nothing.
    Bytes& ULEB(uint32_t v) {
        do {
            uint8_t b = v & 0x7F;
            v >>= 7;
            U8(v ? b | 0x80 : b);
        } while (v);
        return *this;
    }
    // Stops once the rest of the value is pure sign and bit 0x40 of the last byte agrees with it.
    // So -300 becomes D4 7D, while 64 needs C0 00, because a lone 40 would read back as -64. This
    // relies on >> copying the sign bit of a negative number.
    Bytes& SLEB(int32_t v) {
        for (;;) {
            const uint8_t b = v & 0x7F;
            v >>= 7;
            const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
            U8(done ? b : b | 0x80);
            if (done)
                return *this;
        }
    }
    Bytes& Str(const std::string& text) {
        data.insert(data.end(), text.begin(), text.end());
        return U8(0);
    }
    Bytes& Raw(const std::vector<uint8_t>& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Overwrites bytes that are already there, for lengths and references known only later; at + 4
    // must not exceed size().
    void Patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    size_t size() const { return data.size(); }

    std::vector<uint8_t> data;
};

// A location expression.
class Expr {
public:
    Expr& Op(uint8_t op) {
        m_bytes.U8(op);
        return *this;
    }
    Expr& Addr(uint32_t a) {
        m_bytes.U8(OP_ADDR).U32(a);
        return *this;
    }
    // n must stay within 0 to 31, since the opcode ranges adjoin: Lit(32) would give 0x50, which
    // is OP_REG0, Reg(32) gives OP_BREG0 and Breg(32) gives OP_REGX.
    Expr& Lit(uint8_t n) { return Op(OP_LIT0 + n); }
    Expr& Reg(uint8_t n) { return Op(OP_REG0 + n); }
    Expr& Breg(uint8_t n, int32_t offset) {
        m_bytes.U8(OP_BREG0 + n).SLEB(offset);
        return *this;
    }
    Expr& Fbreg(int32_t offset) {
        m_bytes.U8(OP_FBREG).SLEB(offset);
        return *this;
    }
    Expr& PlusUconst(uint32_t n) {
        m_bytes.U8(OP_PLUS_UCONST).ULEB(n);
        return *this;
    }
    Expr& Regx(uint32_t n) {
        m_bytes.U8(OP_REGX).ULEB(n);
        return *this;
    }
    Expr& U8(uint32_t v) {
        m_bytes.U8(v);
        return *this;
    }
    Expr& U16(uint32_t v) {
        m_bytes.U16(v);
        return *this;
    }
    Expr& U32(uint32_t v) {
        m_bytes.U32(v);
        return *this;
    }
    Expr& ULEB(uint32_t v) {
        m_bytes.ULEB(v);
        return *this;
    }
    Expr& SLEB(int32_t v) {
        m_bytes.SLEB(v);
        return *this;
    }
    // The reference dies with the Expr, so do not keep one taken from a temporary chain. The
    // conversion below copies the bytes and lets an Expr stand where a vector is wanted.
    const std::vector<uint8_t>& bytes() const { return m_bytes.data; }
    operator std::vector<uint8_t>() const { return m_bytes.data; }

private:
    Bytes m_bytes;
};

// One DIE and its children. References name the label of the DIE they reach (ref4, patched when built).
class Die {
public:
    // An attribute with its value already encoded. A non-empty ref means that value is a four-byte
    // placeholder for Builder to overwrite.
    struct Attr {
        uint32_t name;
        uint32_t form;
        std::vector<uint8_t> value;
        std::string ref;
    };

    explicit Die(uint32_t tag) : tag(tag) {}

    // Labels share one namespace over all units of a build: if two DIEs use the same one, the DIE
    // emitted later wins. An empty label counts as none.
    Die& Label(const std::string& name) {
        label = name;
        return *this;
    }
    Die& Raw(uint32_t name, uint32_t form, const std::vector<uint8_t>& value) {
        attrs.push_back({name, form, value, {}});
        return *this;
    }
    Die& Str(uint32_t name, const std::string& text) {
        return Raw(name, FORM_STRING, Bytes().Str(text).data);
    }
    Die& Data1(uint32_t name, uint32_t v) { return Raw(name, FORM_DATA1, Bytes().U8(v).data); }
    Die& Data2(uint32_t name, uint32_t v) { return Raw(name, FORM_DATA2, Bytes().U16(v).data); }
    Die& Data4(uint32_t name, uint32_t v) { return Raw(name, FORM_DATA4, Bytes().U32(v).data); }
    Die& Udata(uint32_t name, uint32_t v) { return Raw(name, FORM_UDATA, Bytes().ULEB(v).data); }
    Die& Sdata(uint32_t name, int32_t v) { return Raw(name, FORM_SDATA, Bytes().SLEB(v).data); }
    Die& Flag(uint32_t name, uint32_t v = 1) { return Raw(name, FORM_FLAG, Bytes().U8(v).data); }
    Die& Addr(uint32_t name, uint32_t v) { return Raw(name, FORM_ADDR, Bytes().U32(v).data); }
    // This form keeps its length in one byte, so at most 255 bytes fit; a block of 256 would be
    // written with length 0.
    Die& Block(uint32_t name, const std::vector<uint8_t>& bytes) {
        return Raw(name, FORM_BLOCK1, Bytes().U8(static_cast<uint32_t>(bytes.size())).Raw(bytes).data);
    }
    Die& Ref(uint32_t name, const std::string& target) {
        attrs.push_back({name, FORM_REF4, {0, 0, 0, 0}, target});
        return *this;
    }
    Die& Name(const std::string& text) { return Str(AT_NAME, text); }
    Die& Type(const std::string& target) { return Ref(AT_TYPE, target); }
    Die& Location(const std::vector<uint8_t>& expr) { return Block(AT_LOCATION, expr); }
    Die& Child(Die die) {
        children.push_back(std::move(die));
        return *this;
    }
    // Marks the abbreviation as having children even when there are none.
    Die& WithChildren() {
        hasChildren = true;
        return *this;
    }

    uint32_t tag;
    std::string label;
    std::vector<Attr> attrs;
    std::vector<Die> children;
    // Needed only to claim children where none are added, in which case Emit writes just the
    // closing null entry. A DIE with children is marked without it.
    bool hasChildren = false;
};

// A unit and its header fields.
struct Unit {
    Die root;
    uint16_t version = 2;
    uint8_t addressSize = 4;
};

struct Sections {
    std::vector<uint8_t> abbrev;
    std::vector<uint8_t> info;
    // Builder leaves this and strings empty; the caller supplies them, for instance from
    // LineProgram::Build.
    std::vector<uint8_t> line;
    std::vector<uint8_t> strings;
    // The .debug_info offset of every labelled DIE.
    std::map<std::string, uint32_t> offsets;
};

// Lays out the units with one shared abbreviation table at offset 0.
class Builder {
public:
    Sections Build(const std::vector<Unit>& units) {
        Sections s;
        Bytes info;
        for (const Unit& unit : units) {
            const size_t start = info.size();
            // Eleven header bytes: a placeholder for the length, the version, the abbreviation
            // offset and the address size. The length patched in below does not count its own four
            // bytes.
            info.U32(0).U16(unit.version).U32(0).U8(unit.addressSize);
            Emit(unit.root, info, start, s.offsets);
            info.Patch32(start, static_cast<uint32_t>(info.size() - start - 4));
        }
        // Runs after all units are emitted, so a reference can reach a DIE written later. The
        // stored value counts from the unit header: a label at 0x50 in a unit that starts at 0x30
        // becomes 0x20. An unknown label is taken as section offset 0.
        for (const Patch& p : m_patches) {
            auto it = s.offsets.find(p.label);
            const uint32_t target = it == s.offsets.end() ? 0 : it->second;
            info.Patch32(p.at, target - static_cast<uint32_t>(p.unitStart));
        }
        m_abbrev.U8(0);
        s.abbrev = m_abbrev.data;
        s.info = info.data;
        return s;
    }
    Sections Build(const Die& root) { return Build(std::vector<Unit>{Unit{root}}); }

private:
    struct Patch {
        size_t at;
        size_t unitStart;
        std::string label;
    };

    // Finds or makes the abbreviation code for the shape of this DIE. The key is the declaration
    // as it is written after its code: tag, children flag, name and form pairs in order, two
    // zeros. DIEs that agree in these share a code whatever their values. Codes start at 1 because
    // a 0 in .debug_info is a null entry.
    uint32_t Code(const Die& die) {
        Bytes key;
        key.ULEB(die.tag).U8(die.hasChildren || !die.children.empty() ? 1 : 0);
        for (const Die::Attr& a : die.attrs)
            key.ULEB(a.name).ULEB(a.form);
        key.U8(0).U8(0);
        const std::string text(key.data.begin(), key.data.end());
        auto it = m_codes.find(text);
        if (it != m_codes.end())
            return it->second;
        const uint32_t code = static_cast<uint32_t>(m_codes.size() + 1);
        m_codes.emplace(text, code);
        m_abbrev.ULEB(code).Raw(key.data);
        return code;
    }

    void Emit(const Die& die, Bytes& info, size_t unitStart, std::map<std::string, uint32_t>& offsets) {
        if (!die.label.empty())
            offsets[die.label] = static_cast<uint32_t>(info.size());
        info.ULEB(Code(die));
        for (const Die::Attr& a : die.attrs) {
            // Noted before the value is appended, while info.size() is still the place where the
            // placeholder will begin.
            if (!a.ref.empty())
                m_patches.push_back({info.size(), unitStart, a.ref});
            info.Raw(a.value);
        }
        // Must stay the same test as in Code: a reader expects the closing null entry exactly when
        // the abbreviation announces children.
        if (die.hasChildren || !die.children.empty()) {
            for (const Die& child : die.children)
                Emit(child, info, unitStart, offsets);
            info.U8(0);
        }
    }

    Bytes m_abbrev;
    std::map<std::string, uint32_t> m_codes;
    std::vector<Patch> m_patches;
};

// One line-number program; the defaults are those of a common producer.
class LineProgram {
public:
    uint16_t version = 2;
    uint8_t minimumLength = 1;
    uint8_t defaultIsStmt = 1;
    int8_t lineBase = -5;
    uint8_t lineRange = 14;
    uint8_t opcodeBase = 10;
    // One count for each opcode from 1 to opcodeBase - 1, so nine for a base of 10. Build writes
    // both as they stand; change them together unless a mismatch is wanted.
    std::vector<uint8_t> operandCounts = {0, 1, 1, 1, 1, 0, 0, 0, 1};
    std::vector<std::string> folders;
    std::vector<std::string> files;

    // An extended opcode is a 0, a length and then the opcode itself; the 5 counts opcode 2 and
    // its four address bytes.
    LineProgram& SetAddress(uint32_t a) {
        m_ops.U8(0).ULEB(5).U8(2).U32(a);
        return *this;
    }
    LineProgram& EndSequence() {
        m_ops.U8(0).ULEB(1).U8(1);
        return *this;
    }
    // Assembled apart because the length goes before the content. The three zeros are the folder
    // index, time and size of the file.
    LineProgram& DefineFile(const std::string& name) {
        Bytes op;
        op.U8(3).Str(name).ULEB(0).ULEB(0).ULEB(0);
        m_ops.U8(0).ULEB(static_cast<uint32_t>(op.size())).Raw(op.data);
        return *this;
    }
    LineProgram& Copy() { return Op(1); }
    LineProgram& AdvancePc(uint32_t n) {
        m_ops.U8(2).ULEB(n);
        return *this;
    }
    LineProgram& AdvanceLine(int32_t n) {
        m_ops.U8(3).SLEB(n);
        return *this;
    }
    LineProgram& SetFile(uint32_t n) {
        m_ops.U8(4).ULEB(n);
        return *this;
    }
    LineProgram& SetColumn(uint32_t n) {
        m_ops.U8(5).ULEB(n);
        return *this;
    }
    LineProgram& NegateStmt() { return Op(6); }
    LineProgram& ConstAddPc() { return Op(8); }
    LineProgram& FixedAdvancePc(uint32_t n) {
        m_ops.U8(9).U16(n);
        return *this;
    }
    // Writes special opcodes as well. With the defaults, a step of one line and no address is (1 +
    // 5) + 14 * 0 + 10 = 16.
    LineProgram& Op(uint8_t opcode) {
        m_ops.U8(opcode);
        return *this;
    }
    LineProgram& Raw(const std::vector<uint8_t>& bytes) {
        m_ops.Raw(bytes);
        return *this;
    }

    std::vector<uint8_t> Build() const {
        Bytes header;
        header.U8(minimumLength)
            .U8(defaultIsStmt)
            .U8(static_cast<uint8_t>(lineBase))
            .U8(lineRange)
            .U8(opcodeBase);
        header.Raw(operandCounts);
        for (const std::string& f : folders)
            header.Str(f);
        header.U8(0);
        for (const std::string& f : files)
            header.Str(f).ULEB(0).ULEB(0).ULEB(0);
        header.U8(0);
        Bytes all;
        // Neither length counts its own field. With the defaults and no folders or files, the
        // header part is 5 + 9 + 2 = 16 bytes and the total is 2 + 4 + 16 = 22 plus the opcodes.
        all.U32(static_cast<uint32_t>(2 + 4 + header.size() + m_ops.size()))
            .U16(version)
            .U32(static_cast<uint32_t>(header.size()))
            .Raw(header.data)
            .Raw(m_ops.data);
        return all.data;
    }

private:
    Bytes m_ops;
};

} // namespace dwarf_build
