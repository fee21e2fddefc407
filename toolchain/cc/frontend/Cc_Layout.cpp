/*
 * Places objects in a byte map word by word and lays out struct and union bodies with the same
 * rules. PlaceInByteMap picks the first word to try and lets PlaceArrayAt or PlaceObjectAt test
 * and mark bytes there; PlaceMember wraps it for one member entry. LayOutBody runs a Body_Layout:
 * it links the valid members, places them in a map of its own, then Finish shifts all offsets so
 * that the first data byte becomes offset 0. The map and the high-water mark are the shared state:
 * each placement reads what earlier ones left, so the order of placement decides the layout.
 */
#include "toolchain/cc/frontend/Cc_Layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// Arrays are left out on purpose: their in-word position comes from ShapeOf, while a struct or
// union carries its own in m_wordOffset.
bool IsAggregateKind(uint32_t kind) {
    return kind == KIND_STRUCT || kind == KIND_UNION;
}

// One object's view of the map: every byte it tests lies inside the region.
struct Region {
    uint8_t* map;
    int64_t length;

    bool Free(int64_t at) const { return at >= 0 && at < length && map[at] == BYTE_FREE; }
    // The range test comes first, so a run that would pass the end of the region counts as not
    // free and no byte outside the map is read.
    bool AllFree(int64_t from, int64_t count) const {
        if (from < 0 || from + count > length)
            return false;
        for (int64_t i = 0; i < count; ++i)
            if (map[from + i] != BYTE_FREE)
                return false;
        return true;
    }
    // Does no range check of its own; callers pass runs that AllFree has already accepted.
    void Mark(int64_t from, int64_t count, uint8_t use) const { std::memset(map + from, use, size_t(count)); }
};

struct Array_Shape {
    int64_t count = 1;
    int32_t element = 0; // bytes of data per element (a 3-byte slot for a split 16-bit element)
    int32_t stride = 0;
    int32_t start = 0; // in-word position of the first slot
    bool dataOffset = false;
};

// Flattens nested arrays into one run of innermost elements: a [2][3] array gives count 6. A
// dimension of unknown length gives count -1, and a zero length gives 0; PlaceInByteMap treats
// both as an object without bytes.
Array_Shape ShapeOf(const SymbolType* type, int32_t packArray) {
    Array_Shape shape;
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    while (t && t->m_kind == KIND_ARRAY) {
        if (t->m_length < 0) {
            shape.count = -1;
            break;
        }
        // Past the region's length nothing can fit; stop before the product overflows.
        shape.count = std::min<int64_t>(shape.count * t->m_length, int64_t(1) << 32);
        t = SymbolType::SkipTypedefs(t->m_baseType);
    }
    const int32_t size = t ? t->m_size : 0;
    shape.element = size;
    shape.stride = ArrayElementStride(size, packArray);
    // A 16-bit element under FASTACCESS takes the 3-byte slot at in-word bytes 1 to 3: byte 1 is
    // padding and the data sits in bytes 2 and 3. Hence the slot starts at 1 although the
    // element's offset is 2.
    if (size == 2 && packArray == CC_FASTACCESS) {
        shape.dataOffset = true;
        shape.element = 3;
        shape.start = 1;
    } else if (size == 3) {
        shape.start = 1;
    } else if (t && IsAggregateKind(t->m_kind)) {
        shape.start = t->m_wordOffset;
    }
    return shape;
}

// Tries the array rules at word w; the result, or -1.
int32_t PlaceArrayAt(const Region& r, int64_t w, const Array_Shape& a, bool ansi, int32_t& highWater) {
    const int64_t first = w + a.start;
    const int64_t need = ansi ? a.stride : a.element;
    // The whole array is tested before anything is marked, so a failed try leaves the map
    // unchanged for the next word.
    for (int64_t i = 0; i < a.count; ++i)
        if (!r.AllFree(first + i * a.stride, need))
            return -1;
    for (int64_t i = 0; i < a.count; ++i) {
        const int64_t at = first + i * a.stride;
        r.Mark(at, a.element, BYTE_DATA);
        if (ansi)
            r.Mark(at + a.element, a.stride - a.element, BYTE_PADDING);
        if (a.dataOffset)
            r.map[at] = BYTE_PADDING;
    }
    // With ansi the last gap is included. Three 24-bit elements at word 0 start at byte 1: ansi
    // gives 12 bytes and a mark of 13, the other case 2 * 4 + 3 = 11 bytes and a mark of 12.
    const int64_t extent = ansi ? a.count * a.stride : (a.count - 1) * a.stride + a.element;
    highWater = int32_t(std::max<int64_t>(highWater, first + extent));
    // For split 16-bit elements the offset is that of the data, not of the slot: a slot at w + 1
    // gives w + 2.
    return int32_t(a.dataOffset ? w + 2 : first);
}

// The mark only grows, so an object put into a hole below it leaves it as it is.
int32_t Raise(int32_t& highWater, int64_t end, int64_t result) {
    highWater = int32_t(std::max<int64_t>(highWater, end));
    return int32_t(result);
}

// Tries the rule of a scalar or aggregate of n bytes at word w; the result, or -1.
int32_t PlaceObjectAt(const Region& r, int64_t w, int32_t mode, int32_t n, int32_t c, bool noSplit,
                      bool isBool, bool boolBit, SymbolType* base, int32_t& highWater) {
    if (n == 1 && isBool) {
        if (boolBit) {
            // Only the first byte of a word can hold packed _Bool values. The entry counts up from
            // 16 (bit 0) to 23 (bit 7); at 23 the byte is full and the search goes on with the
            // next word.
            if (w < r.length && r.map[w] >= BYTE_BOOLS && r.map[w] < BYTE_BOOLS + 7) {
                ++r.map[w];
                base->m_offset = r.map[w] - BYTE_BOOLS;
                return Raise(highWater, w + 1, w);
            }
            return -1;
        }
        if (!r.Free(w))
            return -1;
        // A new _Bool byte starts at bit 0, also when boolBit is false, so a later call with
        // boolBit set can still join it.
        r.map[w] = BYTE_BOOLS;
        base->m_offset = 0;
        return Raise(highWater, w + 1, w);
    }
    if (n == 1) {
        if (mode == CC_FASTACCESS) {
            if (r.Free(w)) {
                r.map[w] = BYTE_DATA;
                return Raise(highWater, w + 1, w);
            }
            // When the word's first byte is taken, the byte may use up the whole 24-bit slot:
            // bytes 1 and 2 become padding and the data goes to byte 3. That costs three bytes,
            // which is why noSplit can refuse it.
            if (!noSplit && r.AllFree(w + 1, 3)) {
                r.Mark(w + 1, 2, BYTE_PADDING);
                r.map[w + 3] = BYTE_DATA;
                return Raise(highWater, w + 4, w + 3);
            }
            return -1;
        }
        for (int64_t at = w; at < w + 4; ++at)
            if (r.Free(at)) {
                r.map[at] = BYTE_DATA;
                return Raise(highWater, at + 1, at);
            }
        return -1;
    }
    if (n == 2) {
        if (mode == CC_FASTACCESS) {
            // A 16-bit object also claims byte 1 as padding, so nothing else can share its 24-bit
            // slot.
            if (!r.AllFree(w + 1, 3))
                return -1;
            r.map[w + 1] = BYTE_PADDING;
            r.Mark(w + 2, 2, BYTE_DATA);
            return Raise(highWater, w + 4, w + 2);
        }
        // Tries the two halves of the word, so the offset is always even.
        for (int64_t at = w; at <= w + 2; at += 2)
            if (r.AllFree(at, 2)) {
                r.Mark(at, 2, BYTE_DATA);
                return Raise(highWater, at + 2, at);
            }
        return -1;
    }
    if (n == 3) {
        // A 24-bit object sits at bytes 1 to 3 of a word in every mode; byte 0 stays free for a
        // single byte.
        if (!r.AllFree(w + 1, 3))
            return -1;
        r.Mark(w + 1, 3, BYTE_DATA);
        return Raise(highWater, w + 4, w + 1);
    }
    // An object without bytes marks nothing and leaves the high-water mark alone; it only needs a
    // position inside the region.
    if (n <= 0)
        return w + c < r.length ? int32_t(w + c) : -1;
    if (!r.AllFree(w + c, n))
        return -1;
    r.Mark(w + c, n, BYTE_DATA);
    return Raise(highWater, w + c + n, w + c);
}

} // namespace

Cc_Layout_Rules Cc_Layout_Rules::From(const Cc_Settings& settings) {
    Cc_Layout_Rules rules;
    rules.packStruct = settings.packStruct;
    rules.packArray = settings.packArray;
    rules.ansi = settings.ansi;
    return rules;
}

// The va_list is ended as soon as VReport returns, so an implementation has to use the arguments
// during the call and not keep them.
void Cc_Layout_Messages::Report(int32_t id, int32_t severity, int32_t line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VReport(id, severity, line, format, arguments);
    va_end(arguments);
}

void Cc_Helper_Layout_Messages::VReport(int32_t id, int32_t severity, int32_t line, const char* format,
                                        va_list arguments) {
    m_helper.VReportMessage(id, nullptr, severity, line, format, arguments);
}

int32_t ArrayElementStride(int32_t elementSize, int32_t packArray) {
    if (elementSize < 0)
        return elementSize;
    // A 24-bit element needs a word of its own to stay at bytes 1 to 3; under FASTACCESS 8-bit and
    // 16-bit elements are spread one per word as well.
    if (elementSize == 3 || (packArray == CC_FASTACCESS && (elementSize == 1 || elementSize == 2)))
        return 4;
    if (elementSize <= 4)
        return elementSize;
    // Larger elements are rounded up to whole words, so 7 bytes give a stride of 8. The sum is
    // done in 64 bits and capped at INT32_MAX - 3, itself a multiple of 4, so the result can't
    // overflow.
    return int32_t(std::min<int64_t>((int64_t(elementSize) + 3) / 4 * 4, INT32_MAX - 3));
}

// Gives the position of the data, so a 16-bit element under FASTACCESS yields 2, where ShapeOf has
// 1 for the start of its slot.
int32_t ArrayFirstElementPosition(const SymbolType* element, int32_t packArray) {
    element = SymbolType::SkipTypedefs(element);
    if (!element)
        return 0;
    switch (element->m_size) {
    case 1:
        return 0;
    case 2:
        return packArray == CC_FASTACCESS ? 2 : 0;
    case 3:
        return 1;
    default:
        return element->m_wordOffset;
    }
}

int32_t PlaceInByteMap(uint8_t* map, int32_t mode, int32_t regionLength, int32_t& highWater, int32_t size,
                       bool noSplit, bool aggregate, bool array, bool boolBit, SymbolType* type,
                       const Cc_Layout_Rules& rules) {
    if (!map || regionLength <= 0)
        return -1;
    SymbolType* base = SymbolType::SkipTypedefs(type);
    const uint32_t kind = base ? base->m_kind : uint32_t(KIND_VOID);
    const Region region{map, regionLength};

    Array_Shape shape;
    const bool asArray = array && base && kind == KIND_ARRAY;
    if (asArray) {
        shape = ShapeOf(base, rules.packArray);
        // A shapeless array takes no byte, like any object of size 0.
        if (shape.count < 1 || shape.element < 1) {
            return PlaceObjectAt(region, 0, mode, 0, shape.start, noSplit, false, false, base, highWater);
        }
        // Each element takes at least one byte, so such an array can't fit. Leaving here also
        // keeps the element loops short and their offset products small.
        if (shape.count > regionLength)
            return -1;
    }
    const int32_t c = aggregate && base ? base->m_wordOffset : 0;
    // A declared _Bool is kind 3; kind 2 stays for the records that carry it.
    const bool isBool = (kind == KIND_BIT || kind == KIND_BOOLEAN) && size == 1;

    int32_t first = 0;
    const int32_t mark = std::max(highWater, 0);
    // Ansi starts at the word that holds the mark and never returns to earlier words. LEGACY does
    // the same but steps back one word when the mark is on a word boundary, so holes in the last
    // word can still be filled: mark 6 and mark 8 both start at 4. The other modes start at 0 and
    // fill any hole.
    if (rules.ansi) {
        first = mark / 4 * 4;
    } else if (mode == CC_LEGACY) {
        first = mark / 4 * 4;
        if (first == mark && first > 0)
            first -= 4;
    }
    for (int64_t w = first; w < regionLength; w += 4) {
        const int32_t at = asArray ? PlaceArrayAt(region, w, shape, rules.ansi, highWater)
                                   : PlaceObjectAt(region, w, mode, size, c, noSplit, isBool,
                                                   boolBit && isBool, base, highWater);
        if (at >= 0)
            return at;
    }
    return -1;
}

int32_t PlaceMember(SymbolType* member, uint8_t* map, int32_t regionLength, int32_t& highWater, int32_t mode,
                    const Cc_Layout_Rules& rules, Cc_Layout_Messages& messages) {
    if (!member)
        return -1;
    SymbolType* type = member->m_baseType;
    SymbolType* base = SymbolType::SkipTypedefs(type);
    if (!base || base->m_size <= 0)
        return -1;
    const int32_t size = base->m_size;
    int32_t at = -1;
    // First tries to join a byte that already holds packed _Bool values; if none has room, the
    // general call below opens a new byte. Under ansi each _Bool gets its own byte.
    if ((base->m_kind == KIND_BIT || base->m_kind == KIND_BOOLEAN) && !rules.ansi)
        at = PlaceInByteMap(map, mode, regionLength, highWater, size, false, false, false, true, type, rules);
    if (at < 0)
        at = PlaceInByteMap(map, mode, regionLength, highWater, size, false, IsAggregateKind(base->m_kind),
                            base->m_kind == KIND_ARRAY, false, type, rules);
    if (at < 0)
        messages.Report(381, CC_SEV_ERROR, 0, "member '%s' makes struct too large",
                        member->m_name ? member->m_name : "");
    // Stored on failure too, so an entry that did not fit carries -1 and Finish leaves it
    // unshifted.
    member->m_offset = at;
    return at;
}

namespace {

bool IsUnnamedBitField(const SymbolType* member) {
    return member->m_name &&
           std::strncmp(member->m_name, UNNAMED_BITFIELD_PREFIX, std::strlen(UNNAMED_BITFIELD_PREFIX)) == 0;
}

// For a bit field this is the size in bytes of its unit type; the width in bits is in the entry's
// own m_size.
int32_t MemberSize(const SymbolType* member) {
    const SymbolType* base = SymbolType::SkipTypedefs(member->m_baseType);
    return base ? base->m_size : 0;
}

// One struct or union body being laid out.
class Body_Layout {
public:
    Body_Layout(SymbolType* body, int32_t bodyLine, const Cc_Layout_Rules& rules,
                Cc_Layout_Messages& messages)
        : m_body(body), m_line(bodyLine), m_rules(rules), m_messages(messages) {}

    void Run(std::span<SymbolType* const> members);

private:
    // A bit-field unit still being filled: its byte offset in the map and the bits not yet given
    // out. With bitsLeft at 0 the unit counts as closed, and the next field of that size opens a
    // new one.
    struct Unit {
        int32_t offset = -1;
        int32_t bitsLeft = 0;
    };

    bool Link(std::span<SymbolType* const> members);
    void PlaceStruct();
    void PlaceUnion();
    void PlaceOrdinary(SymbolType* member, int32_t mode);
    void PlaceBitField(SymbolType* member, int32_t unitMode);
    void CloseUnits(int32_t line);
    void Finish();

    SymbolType* m_body;
    int32_t m_line;
    const Cc_Layout_Rules& m_rules;
    Cc_Layout_Messages& m_messages;
    std::vector<SymbolType*> m_members; // the valid ones, in declaration order
    uint8_t m_map[STRUCT_REGION_LENGTH] = {};
    int32_t m_highWater = 0;
    Unit m_units[4]; // by unit size 1 to 3
};

void Body_Layout::Run(std::span<SymbolType* const> members) {
    if (!m_body)
        return;
    const bool isUnion = m_body->m_kind == KIND_UNION;
    int64_t sum = 0;
    bool bitsOrBool = false;
    for (const SymbolType* m : members) {
        if (!m)
            continue;
        const SymbolType* base = SymbolType::SkipTypedefs(m->m_baseType);
        if (m->m_kind == KIND_BITFIELD ||
            (base && (base->m_kind == KIND_BIT || base->m_kind == KIND_BOOLEAN)))
            bitsOrBool = true;
        if (base && base->m_size > 0)
            sum += base->m_size;
    }
    // Three bytes of plain members go to bytes 1 to 3, where a 24-bit access reaches them at once.
    const bool reserve = !isUnion && sum == 3 && !bitsOrBool;
    // Blocking byte 0 pushes the members up: with tight packing, a 16-bit member takes bytes 2 and
    // 3 and an 8-bit one byte 1. The block is lifted again before Finish measures the body.
    if (reserve)
        m_map[0] = BYTE_PADDING;
    // With no valid member the list is left empty, and the body's size and word offset are not
    // touched.
    if (!Link(members))
        return;
    if (isUnion)
        PlaceUnion();
    else
        PlaceStruct();
    if (reserve)
        m_map[0] = BYTE_FREE;
    Finish();
}

// Drops null entries silently and invalid ones with error 380, so the later steps can rely on each
// member having a base type. Returns false when none is left.
bool Body_Layout::Link(std::span<SymbolType* const> members) {
    m_members.reserve(members.size());
    for (SymbolType* m : members) {
        if (!m)
            continue;
        const SymbolType* base = SymbolType::SkipTypedefs(m->m_baseType);
        if (!base || base->m_kind == KIND_VOID || base->m_kind == KIND_FUNCTION) {
            m_messages.Report(380, CC_SEV_ERROR, m->m_declarationLine > 0 ? m->m_declarationLine : m_line,
                              "member declaration '%s' is invalid", m->m_name ? m->m_name : "");
            continue;
        }
        // Unplaced until placement says otherwise.
        m->m_offset = -1;
        if (m->m_kind == KIND_BITFIELD)
            m->m_baseType->m_offset = -1;
        m_members.push_back(m);
    }
    // The body's own m_nextMember is the head of the list, so starting with the body needs no
    // special case for the first member.
    SymbolType* last = m_body;
    for (SymbolType* m : m_members) {
        last->m_nextMember = m;
        last = m;
    }
    last->m_nextMember = nullptr;
    return !m_members.empty();
}

void Body_Layout::PlaceOrdinary(SymbolType* member, int32_t mode) {
    PlaceMember(member, m_map, STRUCT_REGION_LENGTH, m_highWater, mode, m_rules, m_messages);
}

void Body_Layout::CloseUnits(int32_t line) {
    bool sparse = false;
    for (int32_t u = 1; u <= 3; ++u) {
        Unit& unit = m_units[u];
        // More than 7 of 16 or 15 of 24 bits left means that at most 8 bits were used. Units that
        // were never opened or are full have 0 left and give no warning.
        if ((u == 2 && unit.bitsLeft > 7) || (u == 3 && unit.bitsLeft > 15))
            sparse = true;
        unit.bitsLeft = 0;
    }
    if (sparse)
        m_messages.Report(516, CC_SEV_WARNING, line,
                          "using 8 bits or less of bit-field unit; bit-field unit of type 'char' may provide "
                          "more optimal code generation in this case");
}

// Fields are given out from the high end of the unit's bit range downwards. In a 1-byte unit at
// byte 4, a 3-bit field gets offset 32 + 8 - 3 = 37, and a following 5-bit field gets 32. A width
// of 0 places nothing and just ends the open units.
void Body_Layout::PlaceBitField(SymbolType* member, int32_t unitMode) {
    const int32_t width = member->m_size;
    const int32_t u = MemberSize(member);
    if (width == 0) {
        CloseUnits(member->m_declarationLine);
        return;
    }
    if (u < 1 || u > 3 || width < 0 || width > 8 * u)
        return;
    Unit& unit = m_units[u];
    // A field never straddles two units: if it does not fit, the remaining bits are given up. This
    // closes the units of the other sizes as well.
    if (unit.bitsLeft < width) {
        CloseUnits(member->m_declarationLine);
        const int32_t at =
            PlaceMember(member, m_map, STRUCT_REGION_LENGTH, m_highWater, unitMode, m_rules, m_messages);
        if (at < 0)
            return;
        unit.offset = at;
        unit.bitsLeft = 8 * u;
    }
    // Replaces the byte offset that PlaceMember stored in the entry with a bit offset; the byte
    // offset of the unit moves to the base type. Both must be written after the placement, which
    // sets offsets itself.
    member->m_offset = 8 * unit.offset + unit.bitsLeft - width;
    unit.bitsLeft -= width;
    member->m_baseType->m_offset = unit.offset;
}

void Body_Layout::PlaceStruct() {
    const int32_t mode = m_rules.packStruct;
    // These two modes place members in declaration order, and an ordinary member ends the run of
    // bit fields before it. Ansi opens units by the FASTACCESS rules whatever packStruct says.
    if (m_rules.ansi || mode == CC_LEGACY) {
        const int32_t memberMode = m_rules.ansi ? mode : CC_LEGACY;
        const int32_t unitMode = m_rules.ansi ? CC_FASTACCESS : CC_LEGACY;
        for (SymbolType* m : m_members) {
            if (m->m_kind == KIND_BITFIELD) {
                PlaceBitField(m, unitMode);
            } else {
                PlaceOrdinary(m, memberMode);
                CloseUnits(m->m_declarationLine);
            }
        }
    } else {
        // Largest first, so that small members fill the holes the large ones leave.
        struct Pass {
            bool bitFields;
            int32_t low, high;
        };
        // Within a pass the declaration order holds. A 1-byte member declared before a 3-byte one
        // is placed after it: the large one takes bytes 1 to 3, the small one byte 0. Members of
        // size 0 or less match no pass and keep -1 until Finish sets them to 0.
        static constexpr Pass kPasses[] = {{false, 3, INT32_MAX}, {true, 3, 3}, {true, 2, 2},
                                           {false, 2, 2},         {true, 1, 1}, {false, 1, 1}};
        for (const Pass& pass : kPasses)
            for (SymbolType* m : m_members) {
                const int32_t size = MemberSize(m);
                if ((m->m_kind == KIND_BITFIELD) != pass.bitFields || size < pass.low || size > pass.high)
                    continue;
                if (pass.bitFields)
                    PlaceBitField(m, CC_FASTACCESS);
                else
                    PlaceOrdinary(m, mode);
            }
    }
    CloseUnits(m_line);
}

// Members overlap on purpose, so nothing is searched: each goes straight to the in-word position
// its size calls for, and the map only records which bytes are covered.
void Body_Layout::PlaceUnion() {
    for (SymbolType* m : m_members) {
        SymbolType* base = SymbolType::SkipTypedefs(m->m_baseType);
        const int32_t size = base->m_size;
        const bool bitField = m->m_kind == KIND_BITFIELD;
        if (bitField && m->m_size == 0)
            continue;
        int32_t at;
        if (size == 1)
            at = 0;
        else if (size == 2)
            at = 2;
        else if (size == 3)
            at = 1;
        else if (base->m_kind == KIND_ARRAY)
            at = ArrayFirstElementPosition(ArrayBaseElement(base), m_rules.packArray);
        else
            at = base->m_wordOffset;
        // Arrays reach to their size from the word start, other members cover their size from their position.
        const int64_t end = base->m_kind == KIND_ARRAY && size > 3 ? std::max<int64_t>(size, at + 1)
                                                                   : int64_t(at) + std::max(size, 0);
        if (at < 0 || end > STRUCT_REGION_LENGTH) {
            m_messages.Report(381, CC_SEV_ERROR, 0, "member '%s' makes struct too large",
                              m->m_name ? m->m_name : "");
            continue;
        }
        if (end > at)
            std::memset(m_map + at, BYTE_DATA, size_t(end - at));
        m_highWater = int32_t(std::max<int64_t>(m_highWater, end));
        if (bitField) {
            // The same result as for the first field of a struct unit: a 2-byte unit at byte 2 and
            // a 3-byte unit at byte 1 both end at bit 32, a 1-byte unit at byte 0 ends at bit 8.
            m->m_offset = (size == 1 ? 8 : 32) - m->m_size;
            m->m_baseType->m_offset = at;
        } else {
            m->m_offset = at;
        }
    }
}

// Expects all members placed at map offsets. It measures the used bytes, unlinks unnamed bit
// fields and then makes the offsets relative to the first data byte.
void Body_Layout::Finish() {
    const int32_t from = std::min(m_highWater + 8, STRUCT_REGION_LENGTH);
    int32_t end = m_highWater;
    // Trailing padding counts towards the size, since any entry that is not free ends the search;
    // leading padding does not, because the start further down needs data.
    for (int32_t i = from - 1; i >= 0; --i)
        if (m_map[i] != BYTE_FREE) {
            end = i + 1;
            break;
        }

    // previous moves on only past members that stay, so several unnamed fields in a row are all
    // unlinked.
    SymbolType* previous = m_body;
    for (SymbolType* m = m_body->m_nextMember; m; m = m->m_nextMember) {
        if (m->m_kind == KIND_BITFIELD && IsUnnamedBitField(m))
            previous->m_nextMember = m->m_nextMember;
        else
            previous = m;
    }

    int32_t start = -1;
    for (int32_t i = 0; i < end && start < 0; ++i)
        if (m_map[i] == BYTE_DATA || m_map[i] >= BYTE_BOOLS)
            start = i;
    // Members that take no byte leave no data: the body is empty.
    if (start < 0) {
        m_body->m_size = 0;
        m_body->m_wordOffset = 0;
        start = 0;
    } else {
        m_body->m_size = end - start;
        // A 24-bit member at bytes 1 to 3 and a 32-bit one at 4 to 7 give start 1, end 8, size 7
        // and word offset 1; PlaceObjectAt then puts the body at byte 1 of a word, so its members
        // keep their alignment. Bodies under 4 bytes store 0, as their size alone fixes the
        // position.
        m_body->m_wordOffset = m_body->m_size < 4 ? 0 : start;
    }
    // Walks m_members and not the linked list, so unlinked bit fields are shifted too. Bit fields
    // move by 8 * start in bits and their units by start in bytes; entries still at -1 were not
    // placed and stay so.
    for (SymbolType* m : m_members) {
        if (m->m_kind == KIND_BITFIELD) {
            if (m->m_baseType->m_offset >= 0) {
                m->m_offset -= 8 * start;
                m->m_baseType->m_offset -= start;
            }
        } else if (MemberSize(m) <= 0) {
            m->m_offset = 0;
        } else if (m->m_offset >= 0) {
            m->m_offset -= start;
        }
    }
    // Runs after the shift, so the offsets are relative to the body. In a union of an 8-bit and a
    // 16-bit member the first is at 0 and the second at 2, which gives the warning.
    if (m_body->m_kind == KIND_UNION && m_rules.ansi)
        for (SymbolType* m = m_body->m_nextMember; m; m = m->m_nextMember)
            if (m->m_offset > 0)
                m_messages.Report(210, CC_SEV_WARNING,
                                  m->m_declarationLine > 0 ? m->m_declarationLine : m_line,
                                  "union member offset is %d, not 0", m->m_offset);
}

} // namespace

void LayOutBody(SymbolType* body, std::span<SymbolType* const> members, int32_t bodyLine,
                const Cc_Layout_Rules& rules, Cc_Layout_Messages& messages) {
    Body_Layout layout(body, bodyLine, rules, messages);
    layout.Run(members);
}

} // namespace cc
