/*
 * Reads the sections back into plain data that a test can search and compare. Decode goes unit by
 * unit: it loads the abbreviations into a map, walks the entries with their help while tracking
 * depth, and copies attribute bytes undecoded. Decoded then looks up DIEs by tag, name or offset.
 * The input must be well formed and big-endian, with four-byte addresses and offsets; an
 * abbreviation code or form it does not know ends the walk with ok false.
 */
#pragma once
// A plain decoder of written DWARF 2 for the tests: every DIE of ".debug_info" with its tag, depth and
// raw attribute bytes, read through ".debug_abbrev" as the format defines it.
#include "engine/debuginfo/Leb128.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dwarf_decode {

struct Attribute {
    uint32_t code;
    uint32_t form;
    std::vector<uint8_t> bytes; // the value as written
};

struct Die {
    uint32_t unit;   // offset of its unit header
    uint32_t offset; // from its unit header
    uint32_t tag;
    int32_t depth;
    bool hasChildren;
    std::vector<Attribute> attributes;
    const Attribute* Find(uint32_t code) const {
        for (const Attribute& a : attributes)
            if (a.code == code)
                return &a;
        return nullptr;
    }
    bool Has(uint32_t code) const { return Find(code) != nullptr; }
    // The attribute's bytes, empty when it is missing.
    std::vector<uint8_t> Bytes(uint32_t code) const {
        const Attribute* a = Find(code);
        return a ? a->bytes : std::vector<uint8_t>();
    }
    // Folds the raw bytes most significant first, which suits addresses, fixed-size data and ref4.
    // LEB128 values are not decoded: 300 as udata gives 0xAC02. A missing attribute gives 0, just
    // like a stored zero; Has tells them apart.
    uint32_t Word(uint32_t code) const {
        uint32_t v = 0;
        for (uint8_t b : Bytes(code))
            v = v << 8 | b;
        return v;
    }
    // Drops the closing zero of an inline string. A DIE without a name gives an empty string, so
    // Named("") finds the first nameless one.
    std::string Name() const {
        const std::vector<uint8_t> b = Bytes(0x03);
        return b.empty() ? std::string() : std::string(b.begin(), b.end() - 1);
    }
};

struct Decoded {
    std::vector<Die> dies;
    // Null entries, by unit: (depth at which each one was met).
    std::vector<std::vector<int32_t>> nulls;
    bool ok = true;
    // The pointers lead into dies, so they hold only while this object lives and dies is not
    // changed.
    std::vector<const Die*> WithTag(uint32_t tag) const {
        std::vector<const Die*> out;
        for (const Die& d : dies)
            if (d.tag == tag)
                out.push_back(&d);
        return out;
    }
    const Die* Named(const std::string& name) const {
        for (const Die& d : dies)
            if (d.Name() == name)
                return &d;
        return nullptr;
    }
    // Resolves a reference: pass the Word of a ref4 attribute as offset, with the unit of the DIE
    // that holds it.
    const Die* At(uint32_t unit, uint32_t offset) const {
        for (const Die& d : dies)
            if (d.unit == unit && d.offset == offset)
                return &d;
        return nullptr;
    }
};

inline uint32_t Be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

inline Decoded Decode(const uint8_t* info, uint32_t infoSize, const uint8_t* abbrev, uint32_t abbrevSize) {
    struct Shape {
        uint32_t tag;
        bool children;
        std::vector<std::pair<uint32_t, uint32_t>> specs;
    };
    Decoded out;
    uint32_t at = 0;
    while (at + 11 <= infoSize) {
        const uint32_t unit = at;
        const uint32_t end = at + 4 + Be(info + at, 4);
        const uint32_t abbrevOffset = Be(info + at + 6, 4);
        std::map<uint32_t, Shape> shapes;
        const uint8_t* a = abbrev + abbrevOffset;
        const uint8_t* aEnd = abbrev + abbrevSize;
        for (;;) {
            uint32_t code = 0, tag = 0;
            if (!ReadULEB128(a, aEnd, code) || code == 0)
                break;
            ReadULEB128(a, aEnd, tag);
            Shape s{tag, *a++ == 1, {}};
            for (;;) {
                uint32_t name = 0, form = 0;
                ReadULEB128(a, aEnd, name);
                ReadULEB128(a, aEnd, form);
                if (name == 0 && form == 0)
                    break;
                s.specs.push_back({name, form});
            }
            shapes[code] = s;
        }
        out.nulls.emplace_back();
        const uint8_t* p = info + at + 11;
        const uint8_t* pEnd = info + end;
        int32_t depth = 0;
        while (p < pEnd) {
            // The offset is taken before the code is read, so it equals what a ref4 to this DIE
            // stores.
            Die d{unit, static_cast<uint32_t>(p - (info + at)), 0, depth, false, {}};
            uint32_t code = 0;
            ReadULEB128(p, pEnd, code);
            if (code == 0) {
                // Records the depth of the siblings being closed: 1 for the entry that ends the
                // children of the root.
                out.nulls.back().push_back(depth);
                --depth;
                continue;
            }
            auto it = shapes.find(code);
            if (it == shapes.end()) {
                out.ok = false;
                return out;
            }
            d.tag = it->second.tag;
            d.hasChildren = it->second.children;
            for (auto [name, form] : it->second.specs) {
                const uint8_t* start = p;
                uint32_t v = 0;
                switch (form) {
                case 0x01:
                case 0x06:
                case 0x13:
                    p += 4;
                    break;
                case 0x05:
                    p += 2;
                    break;
                case 0x07:
                    p += 8;
                    break;
                case 0x0b:
                case 0x0c:
                    p += 1;
                    break;
                case 0x08:
                    while (*p++ != 0) {
                    }
                    break;
                case 0x0a:
                    // Steps over the length byte and the block, so both end up in the copied
                    // bytes.
                    p += 1 + *p;
                    break;
                case 0x0d: {
                    int32_t s = 0;
                    ReadSLEB128(p, pEnd, s);
                    break;
                }
                case 0x0f:
                case 0x15:
                    ReadULEB128(p, pEnd, v);
                    break;
                // Without a known size the next attribute cannot be located, so decoding stops
                // here. The DIEs before this one stay in the result.
                default:
                    out.ok = false;
                    return out;
                }
                d.attributes.push_back({name, form, std::vector<uint8_t>(start, p)});
            }
            // Stored before depth grows, so that d keeps its own level and its children get one
            // more.
            out.dies.push_back(d);
            if (d.hasChildren)
                ++depth;
        }
        at = end;
    }
    return out;
}

} // namespace dwarf_decode
