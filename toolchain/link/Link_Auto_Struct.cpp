/*
 * Turns the addresses and types of linked symbols into C typedefs that host code can lay over the
 * eTPU's data memory. WriteAutoStructHeader gathers the global, engine and channel-frame
 * variables, and WriteArea takes each group through the four variants: non-24-bit data, then
 * 24-bit data of either, signed or unsigned kind. For each variant LayOutAutoStruct fills a fresh
 * Layout, a map indexed by byte address, and prints it only after the last variable is placed,
 * because a later placement can replace an earlier one. The text stays in a string until the end,
 * so a layout failure leaves no partial header.
 */
#include "toolchain/link/Link_Auto_Struct.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Appendf.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Symbol_Queries.h"

namespace {

// Layout and write failures are reported under this number too.
constexpr int32_t kAutoStructOpenFailed = 59586;

bool IsSignedKind(uint32_t k) {
    switch (k) {
    case 4:
    case 6:
    case 8:
    case 10:
    case 14:
    case 18:
    case 20:
    case 22:
    case 26:
    case 28:
        return true;
    default:
        return false;
    }
}

// Not the complement of IsSignedKind: a kind on neither list, such as a struct, fails both signed
// and unsigned tests.
bool IsUnsignedKind(uint32_t k) {
    switch (k) {
    case 2:
    case 3:
    case 5:
    case 7:
    case 9:
    case 11:
    case 15:
    case 19:
    case 21:
    case 23:
    case 27:
    case 29:
    case KIND_POINTER:
        return true;
    default:
        return false;
    }
}

// Three-byte values take the 32-bit names, since the host reads them as whole words: size 3 gives
// index 2, etpu_if_sint32 or etpu_if_uint32. A kind that is not signed falls to the unsigned
// names.
const char* IfTypeName(const SymbolType* type, int32_t size) {
    static constexpr const char* kSigned[4] = {"etpu_if_sint8", "etpu_if_sint16", "etpu_if_sint32",
                                               "etpu_if_sint32"};
    static constexpr const char* kUnsigned[4] = {"etpu_if_uint8", "etpu_if_uint16", "etpu_if_uint32",
                                                 "etpu_if_uint32"};
    const int32_t i = std::clamp(size, 1, 4) - 1;
    return IsSignedKind(TypeKind(type)) ? kSigned[i] : kUnsigned[i];
}

bool IsAggregate(const SymbolType* t) {
    return t != nullptr && (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION);
}

// The guard ends the walk after 64 dimensions, so a type chain that loops back on itself cannot
// hang the linker.
const SymbolType* SkipArrays(const SymbolType* t) {
    t = BaseType(t);
    for (int32_t guard = 0; t != nullptr && t->m_kind == KIND_ARRAY && guard < 64; ++guard)
        t = BaseType(t->m_baseType);
    return t;
}

// An aggregate passes as soon as one member does, at whatever nesting depth up to the limit. A
// struct with an 8-bit and a 24-bit member therefore appears in both the non-24-bit and the 24-bit
// structures, and Member filters its members again for each.
bool PassesNon24(const SymbolType* type, int32_t depth = 0) {
    const SymbolType* t = SkipArrays(type);
    if (t == nullptr || depth > 64)
        return false;
    if (IsAggregate(t)) {
        for (const SymbolType* m = t->m_nextMember; m != nullptr; m = m->m_nextMember)
            if (PassesNon24(m->m_baseType, depth + 1))
                return true;
        return false;
    }
    return t->m_size != 3;
}

bool PassesSign(const SymbolType* t, Auto_Struct_Variant v) {
    if (v == AUTO_STRUCT_PSE)
        return true;
    const uint32_t k = TypeKind(t);
    return v == AUTO_STRUCT_SIGNED_PSE ? IsSignedKind(k) : IsUnsignedKind(k);
}

// The 24-bit counterpart of PassesNon24. The size test comes before arrays are unwrapped and again
// after, so both a plain 24-bit value and an array of them qualify; aggregates are searched member
// by member.
bool Passes24(const SymbolType* type, Auto_Struct_Variant v, int32_t depth = 0) {
    const SymbolType* own = BaseType(type);
    if (own == nullptr || depth > 64)
        return false;
    if (own->m_size == 3)
        return PassesSign(own, v);
    const SymbolType* t = SkipArrays(own);
    if (t == nullptr)
        return false;
    if (t->m_size == 3)
        return PassesSign(t, v);
    if (IsAggregate(t)) {
        for (const SymbolType* m = t->m_nextMember; m != nullptr; m = m->m_nextMember)
            if (Passes24(m->m_baseType, v, depth + 1))
                return true;
    }
    return false;
}

bool PassesVariant(const SymbolType* type, Auto_Struct_Variant v) {
    return v == AUTO_STRUCT_NON24 ? PassesNon24(type) : Passes24(type, v);
}

// These tests hold for every variant. Scratchpad and register variables, bare declarations,
// labels, functions and symbols without an address have no place in a map of data memory.
bool PassesBase(const Symbol* s) {
    if (s->m_type == nullptr || s->m_isScratchpad || s->m_isRegister || s->m_declarationOnly)
        return false;
    if (SymbolAddress(s) < 0 || s->m_location < 0)
        return false;
    return s->m_type->m_kind != KIND_LABEL && s->m_type->m_kind != KIND_FUNCTION;
}

// With n = 13 and unit = 8 this gives 20 / 8 * 8 = 16; a multiple of the unit is returned
// unchanged.
int32_t RoundUp(int32_t n, int32_t unit) {
    return (n + unit - 1) / unit * unit;
}

struct Bit_Item {
    std::string name;
    const SymbolType* declared;
    int32_t unitSize;
    int32_t width;
    int32_t offset; // from the unit's most significant bit
};

enum Slot_Kind : uint8_t { SLOT_EMPTY, SLOT_SCALAR, SLOT_ARRAY, SLOT_BITS };

// Describes what starts at one byte address. The bytes that an item covers after its first stay
// empty in the map; Print steps over them using the size, or for bit-fields the unit size.
struct Slot {
    Slot_Kind kind = SLOT_EMPTY;
    std::string name;
    const SymbolType* type = nullptr;    // the scalar's type, or the array's
    const SymbolType* element = nullptr; // an array's element type
    int32_t size = 0;
    std::vector<Bit_Item> bits; // in the order they were placed
};

// Collects the items of one variant by start address. Variable enters with a whole symbol, Member
// with one aggregate member, and both end in Scalar, Bits or a whole-array slot. Placement order
// matters: a scalar or array replaces what its slot held, while bit-fields of one unit accumulate.
class Layout {
public:
    explicit Layout(Auto_Struct_Variant v) : m_v(v) {}

    void Variable(const SymbolType* declared, int32_t s, const std::string& n) {
        const SymbolType* t = BaseType(declared);
        if (t == nullptr || s < 0)
            return;
        switch (t->m_kind) {
        case KIND_BIT:
            Bool(t, s, n);
            return;
        case KIND_ARRAY:
            Array(t, s, n, false);
            return;
        case KIND_STRUCT:
            Members(t, s, n);
            return;
        case KIND_UNION:
            Union(t, s, n);
            return;
        default:
            Scalar(t, s, n);
            return;
        }
    }

    bool failed = false;
    std::string failedName;

    void Print(int32_t expected, std::string& out) const;

private:
    Slot& At(int32_t s) {
        if (static_cast<size_t>(s) >= m_map.size())
            m_map.resize(static_cast<size_t>(s) + 1);
        return m_map[static_cast<size_t>(s)];
    }
    bool Holds(int32_t s) const {
        return s >= 0 && static_cast<size_t>(s) < m_map.size() &&
               m_map[static_cast<size_t>(s)].kind != SLOT_EMPTY;
    }
    // The first failure supplies the name for the error message; later ones leave it alone.
    void Fail(const std::string& n) {
        if (!failed)
            failedName = n;
        failed = true;
    }

    // Types without a size are dropped silently, but anything over four bytes fails the layout
    // because the header has no integer type for it.
    void Scalar(const SymbolType* t, int32_t s, const std::string& n) {
        if (t->m_size <= 0)
            return;
        if (t->m_size > 4)
            return Fail(n);
        Slot& slot = At(s);
        slot.kind = SLOT_SCALAR;
        slot.name = n;
        slot.type = t;
        slot.size = t->m_size;
        slot.bits.clear();
    }
    // The slot's kind is set in the same call that adds an item, so a SLOT_BITS slot has at least
    // one entry. PrintBits and Print depend on that when they use front() and back().
    void Bits(int32_t s, Bit_Item item) {
        if (item.unitSize < 1 || item.unitSize > 4)
            return Fail(item.name);
        Slot& slot = At(s);
        if (slot.kind != SLOT_BITS) {
            slot = Slot();
            slot.kind = SLOT_BITS;
        }
        slot.bits.push_back(std::move(item));
    }
    // Converts a bit number counted from the low end into an offset from the most significant bit:
    // in a one-byte unit, bit 2 becomes 8 - 2 - 1 = 5.
    void Bool(const SymbolType* t, int32_t s, const std::string& n) {
        Bits(s, {n, t, t->m_size, 1, 8 * t->m_size - t->m_offset - 1});
    }

    // Keeps the array whole when its elements are scalars that fill their stride or are 24-bit.
    // Otherwise the elements are laid out singly: three one-byte elements in 12 bytes have a
    // stride of 4 and become name_0, name_1 and name_2, four bytes apart.
    void Array(const SymbolType* t, int32_t s, const std::string& n, bool member) {
        const int32_t count = ArrayElementCount(t);
        if (count <= 0 || t->m_size <= 0)
            return;
        const int32_t stride = t->m_size / count;
        const SymbolType* e = ElementBaseType(t);
        if (e == nullptr)
            return;
        if (!IsAggregate(e) && (e->m_size == 3 || e->m_size >= stride)) {
            if (e->m_size > 4 || e->m_size <= 0)
                return Fail(n);
            int32_t size = t->m_size;
            // A 24-bit element sits in the last three bytes of its word, so the array starts at
            // byte 1 of a word but ends on a word boundary. Three elements at address 1 have size
            // 12; counting 11 takes Print from byte 1 through byte 11 and on to the next word at
            // 12.
            if (e->m_size == 3 && (member || stride == 4))
                size = t->m_size - 1;
            Slot& slot = At(s);
            slot = Slot();
            slot.kind = SLOT_ARRAY;
            slot.name = n;
            slot.type = t;
            slot.element = e;
            slot.size = size;
            return;
        }
        for (int32_t i = 0; i < count && !failed; ++i)
            Variable(e, s + i * stride, n + "_" + std::to_string(i));
    }

    // Applies the variant filter again, since the enclosing aggregate may have passed on account
    // of another member. Names are joined on the way down, so member b of a in variable s becomes
    // s_a_b.
    void Member(const SymbolType* m, const SymbolType* container, int32_t s, const std::string& parent) {
        if (!PassesVariant(m->m_baseType, m_v))
            return;
        const std::string name = parent + "_" + (m->m_name != nullptr ? m->m_name : "");
        const SymbolType* mt = BaseType(m->m_baseType);
        if (mt == nullptr)
            return;
        if (m->m_kind == KIND_BITFIELD) {
            int32_t unit = 0, bit = 0;
            BitFieldPosition(m, container, unit, bit);
            // The field's own size is its width in bits, while its declared type gives the size of
            // the unit in bytes. The container is needed to find which unit the field falls in.
            Bits(s + unit, {name, mt, mt->m_size, m->m_size, bit});
            return;
        }
        const int32_t at = s + m->m_offset;
        switch (mt->m_kind) {
        case KIND_BIT:
            Bool(mt, at, name);
            return;
        case KIND_ARRAY:
            Array(mt, at, name, true);
            return;
        case KIND_STRUCT:
            Members(mt, at, name);
            return;
        case KIND_UNION:
            Union(mt, at, name);
            return;
        default:
            Scalar(mt, at, name);
            return;
        }
    }
    void Members(const SymbolType* st, int32_t s, const std::string& parent) {
        for (const SymbolType* m = st->m_nextMember; m != nullptr && !failed; m = m->m_nextMember)
            Member(m, st, s, parent);
    }

    struct Found {
        const SymbolType* member = nullptr;
        const SymbolType* container = nullptr;
        int32_t origin = 0; // of the container, from the union's first byte
        std::string parent;
    };
    // The first member, in declaration order and through nested aggregates, that starts at byte i.
    bool Search(const SymbolType* agg, int32_t origin, int32_t i, const std::string& parent, Found& out,
                int32_t depth) const {
        if (depth > 64)
            return false;
        for (const SymbolType* m = agg->m_nextMember; m != nullptr; m = m->m_nextMember) {
            if (!PassesVariant(m->m_baseType, m_v))
                continue;
            const SymbolType* mt = BaseType(m->m_baseType);
            if (m->m_kind != KIND_BITFIELD && IsAggregate(mt)) {
                // The origin accumulates the offsets of the nested aggregates. For a struct at
                // offset 4 with a member at offset 2, byte 6 matches with origin 4; Member later
                // adds the 2 itself.
                if (Search(mt, origin + m->m_offset, i, parent + "_" + (m->m_name ? m->m_name : ""), out,
                           depth + 1))
                    return true;
                continue;
            }
            int32_t start = origin + m->m_offset;
            if (m->m_kind == KIND_BITFIELD) {
                int32_t unit = 0, bit = 0;
                BitFieldPosition(m, agg, unit, bit);
                start = origin + unit;
            }
            if (start == i) {
                out = {m, agg, origin, parent};
                return true;
            }
        }
        return false;
    }
    // C members of a union overlap, but the header can declare each byte once, so the first member
    // starting at a byte claims it. With a 32-bit a declared before a struct of two 16-bit
    // members, a takes bytes 0 to 3 and the struct is left out; with the struct first, its members
    // are placed at 0 and 2 and a is left out.
    void Union(const SymbolType* u, int32_t s, const std::string& n) {
        for (int32_t i = 0; i < u->m_size && !failed; ++i) {
            Found f;
            if (!Search(u, 0, i, n, f, 0))
                continue;
            Member(f.member, f.container, s + f.origin, f.parent);
            // Only a struct's bit-fields lie side by side; those directly in a union overlap, so
            // just the one found is kept. Scanning forward from the found member is enough, as
            // Search has already passed over the earlier ones.
            if (f.container->m_kind == KIND_STRUCT) {
                // The other bit-fields and _Bools of that byte share its unit.
                for (const SymbolType* m = f.member->m_nextMember; m != nullptr; m = m->m_nextMember) {
                    const SymbolType* mt = BaseType(m->m_baseType);
                    int32_t start = -1;
                    if (m->m_kind == KIND_BITFIELD) {
                        int32_t unit = 0, bit = 0;
                        BitFieldPosition(m, f.container, unit, bit);
                        start = f.origin + unit;
                    } else if (mt != nullptr && mt->m_kind == KIND_BIT) {
                        start = f.origin + m->m_offset;
                    }
                    if (start == i)
                        Member(m, f.container, s + f.origin, f.parent);
                }
            }
            const SymbolType* placed = BaseType(f.member->m_baseType);
            // Bytes are skipped only if something was really placed; otherwise the search goes on
            // at the next byte. The loop's own increment supplies the last step, hence the minus
            // one.
            if (Holds(s + i) && placed != nullptr && placed->m_size > 0)
                i += placed->m_size - 1;
        }
    }

    void PrintBits(const Slot& slot, int32_t off, std::string& out) const;

    Auto_Struct_Variant m_v;
    std::vector<Slot> m_map;
};

void Layout::PrintBits(const Slot& slot, int32_t off, std::string& out) const {
    // The chain runs newest first; equal offsets keep that order.
    std::vector<Bit_Item> items(slot.bits.rbegin(), slot.bits.rend());
    std::stable_sort(items.begin(), items.end(),
                     [](const Bit_Item& a, const Bit_Item& b) { return a.offset < b.offset; });
    const bool pse = m_v != AUTO_STRUCT_NON24;
    int32_t m = 8 * items.front().unitSize;
    // A 24-bit unit is read as a 32-bit word whose upper byte is not part of it, so offsets from
    // the top move by 8. A 3-bit field at offset 0 is printed as 8 bits of padding, the field,
    // then 21 bits of padding, 32 in all.
    if (pse) {
        m += 8;
        for (Bit_Item& item : items)
            item.offset += 8;
    }
    const Bit_Item& head = slot.bits.back();
    const char* t = IfTypeName(head.declared, head.unitSize);
    auto pad = [&](int32_t width) { Appendf(out, "\t\t\t%s : %d;\n", t, width); };
    auto line = [&](const Bit_Item& item) {
        Appendf(out, "\t\t\t%s\t\t%s : %d;\n", t, item.name.c_str(), item.width);
    };
    Appendf(out, "\tunion {\n\t\t%s\t\t\t_UNIT;\n\t\tstruct {\n#if defined(MSB_BITFIELD_ORDER)\n", t);
    int32_t f = 0;
    if (items.front().offset != 0) {
        pad(items.front().offset);
        f = items.front().offset;
    }
    for (const Bit_Item& item : items) {
        if (item.offset != f)
            pad(item.offset - f);
        line(item);
        f = item.offset + item.width;
    }
    if (f < m)
        pad(m - f);
    out += "#elif defined(LSB_BITFIELD_ORDER)\n";
    // The same layout is emitted from the low end, so fields and gaps appear in reverse. Here g is
    // the offset where the field printed before began, and whatever remains above the first field
    // becomes the final padding.
    int32_t g = m;
    const Bit_Item& last = items.back();
    if (last.offset + last.width < m) {
        pad(m - last.width - last.offset);
        g = last.offset + last.width;
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (g != it->offset + it->width)
            pad(g - it->width - it->offset);
        line(*it);
        g = it->offset;
    }
    if (g != 0)
        pad(g);
    Appendf(out,
            "#else\n#error Users of auto-struct must define either MSB_BITFIELD_ORDER or LSB_BITFIELD_ORDER\n"
            "#endif\n\t\t} _BF;\n\t} _BF_UNIT_%04x;\n",
            static_cast<uint32_t>(off));
}

// Walks the addresses once and emits either the item that starts there or filler. An item that
// starts inside one already printed is never reached, so overlapping data is declared only once.
void Layout::Print(int32_t expected, std::string& out) const {
    const bool pse = m_v != AUTO_STRUCT_NON24;
    for (int32_t off = 0; off < expected; ++off) {
        if (off % 4 == 0) {
            Appendf(out, "\t/* 0x%04x */\n", static_cast<uint32_t>(off));
            // An empty word becomes one 32-bit gap. Adding 3 here and 1 in the loop header moves
            // on to the next word.
            if (!Holds(off) && !Holds(off + 1) && !Holds(off + 2) && !Holds(off + 3)) {
                out += "\tetpu_if_uint32 : 32;\n";
                off += 3;
                continue;
            }
            // In the 24-bit variants byte 0 of a used word gets no declaration of its own: the
            // item at byte 1 is printed with a 32-bit type that already covers it. Filler here
            // would shift everything after it.
            if (pse)
                continue;
        }
        if (!Holds(off)) {
            out += "\tetpu_if_uint8 : 8;\n";
            continue;
        }
        const Slot& slot = m_map[static_cast<size_t>(off)];
        switch (slot.kind) {
        case SLOT_SCALAR:
            Appendf(out, "\t%s\t\t\t\t%s;\n", IfTypeName(slot.type, slot.size), slot.name.c_str());
            off += slot.size - 1;
            break;
        case SLOT_ARRAY: {
            Appendf(out, "\t%s\t\t\t\t%s", IfTypeName(slot.element, slot.element->m_size), slot.name.c_str());
            const SymbolType* t = BaseType(slot.type);
            // Dimensions are written from the outermost inwards, as C declares them, so a two-row
            // array of three prints [2][3].
            for (int32_t guard = 0; t != nullptr && t->m_kind == KIND_ARRAY && guard < 64; ++guard) {
                Appendf(out, "[%d]", t->m_length);
                t = BaseType(t->m_baseType);
            }
            out += ";\n";
            off += slot.size - 1;
            break;
        }
        case SLOT_BITS:
            PrintBits(slot, off, out);
            off += slot.bits.back().unitSize - 1;
            break;
        case SLOT_EMPTY:
            break;
        }
    }
}

struct Area {
    std::string label;      // of the comments
    std::string typePrefix; // of the typedef names
    int32_t unit;
};

constexpr const char* kGapNote = "/* unnamed bit-fields are used to fill any gaps in the data map */\n"
                                 "/* bitfield access generates read-modify-write code (non-coherent), */\n"
                                 "/* so if this is an issue, access bitfields via their unit instead. */\n";

void Comment(std::string& out, Auto_Struct_Variant v, const char* label) {
    switch (v) {
    case AUTO_STRUCT_NON24:
        Appendf(out, "/* data structure (map) of all non-24-bit %s data */\n%s", label, kGapNote);
        return;
    case AUTO_STRUCT_PSE:
        Appendf(out,
                "/* data structure of all 24-bit %s data (meant to be accessed via PSE mirror)*/\n%s"
                "/* NOTE: it is recommended that 24-bit data be accessed via the separate */\n"
                "/* signed and unsigned PSE data structures.  Unsigned 24-bit reads must have */\n"
                "/* the upper 8 bits of the resulting 32-bit word ANDed to 0. */\n",
                label, kGapNote);
        return;
    case AUTO_STRUCT_SIGNED_PSE:
        Appendf(out,
                "/* data structure of all signed 24-bit %s data (meant to be accessed via PSE mirror)*/\n%s",
                label, kGapNote);
        return;
    case AUTO_STRUCT_UNSIGNED_PSE:
        Appendf(out,
                "/* data structure of all unsigned 24-bit %s data (meant to be accessed via PSE mirror)*/\n%s"
                "/* NOTE: when an unsigned 24-bit parameter is read via the PSE (as an */\n"
                "/* unsigned 32-bit integer), the upper 8 bits must be ANDed off to undo */\n"
                "/* any potential sign extension. */\n",
                label, kGapNote);
        return;
    }
}

// The four variants of one area; false with the failing variable's name when one cannot be laid out.
bool WriteArea(const Area& area, const std::vector<Auto_Struct_Variable>& vars, std::string& out,
               std::string& failed) {
    static constexpr const char* kSuffix[4] = {"", "_PSE", "_signedPSE", "_unsignedPSE"};
    for (int32_t v = AUTO_STRUCT_NON24; v <= AUTO_STRUCT_UNSIGNED_PSE; ++v) {
        const auto variant = static_cast<Auto_Struct_Variant>(v);
        // Uses the same tests as LayOutAutoStruct and must stay in step with it; a variant without
        // data then gets no typedef at all instead of one made of gaps.
        const bool any = std::any_of(vars.begin(), vars.end(), [&](const Auto_Struct_Variable& x) {
            return PassesBase(x.symbol) && x.symbol->m_visibility == 0 &&
                   PassesVariant(x.symbol->m_type, variant);
        });
        if (!any)
            continue;
        out += "\n\n";
        Comment(out, variant, area.label.c_str());
        out += "typedef struct\n{\n";
        // The members are appended to the text directly. After a failure it ends in an unfinished
        // struct, which the caller must discard.
        const int32_t size = LayOutAutoStruct(vars, area.unit, variant, out, failed);
        if (size < 0)
            return false;
        const std::string name = area.typePrefix + kSuffix[v];
        Appendf(out, "} %s;\n#define %s_EXPECTED_SIZE %d\n", name.c_str(), name.c_str(), size);
    }
    return true;
}

// Returns the part after the scope, or the raw name if it is not mangled or cannot be demangled.
// Both buffers are sized from the mangled name.
std::string DemangledName(const Symbol* s) {
    const char* name = s->m_name != nullptr ? s->m_name : "";
    if (Text::IsMangled(name)) {
        std::vector<char> scope(std::strlen(name) + 1), rest(std::strlen(name) + 1);
        if (Text::DemangleName(name, scope.data(), rest.data(), rest.size(), true) == 0)
            return rest.data();
    }
    return name;
}

} // namespace

int32_t LayOutAutoStruct(const std::vector<Auto_Struct_Variable>& variables, int32_t roundingUnit,
                         Auto_Struct_Variant variant, std::string& out, std::string& failed) {
    Layout layout(variant);
    int32_t end = 0;
    for (const Auto_Struct_Variable& v : variables) {
        const Symbol* s = v.symbol;
        if (!PassesBase(s))
            continue;
        const SymbolType* t = SymbolBaseType(s);
        // The extent is taken before the visibility and variant tests, so all variants of an area
        // get the same size and the same offsets, even where the last variable belongs to only one
        // of them.
        end = std::max(end, SymbolAddress(s) + (t != nullptr ? t->m_size : 0));
        if (s->m_visibility != 0 || !PassesVariant(s->m_type, variant))
            continue;
        layout.Variable(s->m_type, SymbolAddress(s), v.name);
        if (layout.failed) {
            failed = layout.failedName;
            return -1;
        }
    }
    // The lower bound of 1 keeps a zero unit from causing a division by zero.
    const int32_t expected = RoundUp(end, std::max(roundingUnit, 1));
    layout.Print(expected, out);
    return expected;
}

// Makes a macro name from the file name alone: "out/etpu-auto.h" gives __etpu_auto_H. Only the
// last extension is removed, and a leading dot does not count as one, so ".h" gives ___h_H.
std::string AutoStructGuard(const char* path) {
    std::string name = path != nullptr ? path : "";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            c = '_';
    return "__" + name + "_H";
}

// Returns 0 on success and 1 after reporting an error. The file is opened before any layout work,
// so a bad path is reported at once, and an existing file is truncated even if the layout then
// fails.
int32_t WriteAutoStructHeader(Link_Process& process, const char* path) {
    ETpuLinker& linker = process.linker;
    const char* shown = path != nullptr ? path : "";
    FILE* file = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (file == nullptr) {
        linker.ReportLinkMessage(kAutoStructOpenFailed, LINK_ERROR, LINK_POS_NONE,
                                 "Unable to open the Auto-Struct Output File, \"%s\"", shown);
        return 1;
    }
    const std::string guard = AutoStructGuard(path);
    std::string out;
    Appendf(out,
            "/* This file is auto-generated by the Orvanta ZELT Linker. */\n"
            "/* It contains useful information for host-CPU side driver code */\n\n#ifndef %s\n#define %s\n",
            guard.c_str(), guard.c_str());

    std::string failed;
    bool ok = true;
    for (const bool engine : {false, true}) {
        std::vector<Auto_Struct_Variable> vars;
        for (Symbol* s : CollectArea(linker, engine))
            vars.push_back({s, s->m_name != nullptr ? s->m_name : ""});
        if (vars.empty())
            continue;
        const Area area =
            engine ? Area{"ENGINE", "etpu_if_ENGINE_DATA", 4} : Area{"GLOBAL", "etpu_if_GLOBAL_DATA", 4};
        // Once one area has failed, the next is not tried, which preserves the failing variable's
        // name for the message.
        ok = ok && WriteArea(area, vars, out, failed);
    }
    const auto frames = ChanFrameMembersByClass(linker);
    int32_t position = 0;
    const char* name = nullptr;
    // Following the declared class names, not the map, fixes the order of the channel frames in
    // the header. Classes without frame members are passed over.
    for (linker.declaredClassNames.first(position);
         ok && linker.declaredClassNames.next(position, name) == 0;) {
        if (name == nullptr)
            continue;
        const auto found = frames.find(name);
        if (found == frames.end() || found->second.empty())
            continue;
        std::vector<Auto_Struct_Variable> vars;
        for (const Symbol* s : found->second)
            vars.push_back({s, DemangledName(s)});
        const Area area{std::string(name) + " CHANNEL FRAME",
                        "etpu_if_" + std::string(name) + "_CHANNEL_FRAME", 8};
        ok = WriteArea(area, vars, out, failed);
    }
    Appendf(out, "\n\n#endif /* %s */\n", guard.c_str());

    if (!ok) {
        std::fclose(file);
        std::remove(path);
        linker.ReportLinkMessage(kAutoStructOpenFailed, LINK_ERROR, LINK_POS_NONE,
                                 "Unable to lay out \"%s\" in the Auto-Struct Output File, \"%s\"",
                                 failed.c_str(), shown);
        return 1;
    }
    // Buffered output may fail only when flushed, so the close is checked as well. It runs even
    // after a short write, so the handle is released either way.
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        linker.ReportLinkMessage(kAutoStructOpenFailed, LINK_ERROR, LINK_POS_NONE,
                                 "Unable to open the Auto-Struct Output File, \"%s\"", shown);
        return 1;
    }
    return 0;
}
