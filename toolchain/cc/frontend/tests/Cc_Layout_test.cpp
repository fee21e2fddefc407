// Byte-map placement and the layout of struct and union bodies, driven directly: member entries as
// the body declarations make them (private copies of _Bool and bit-field bases), laid out under each
// packing mode, with the offsets, sizes, word offsets and messages that come out.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Layout.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {

using cc::Cc_Layout_Rules;

struct Seen {
    int32_t id;
    int32_t line;
    std::string text;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.id << "@" << s.line << " " << s.text;
}

class Recorded_Messages final : public cc::Cc_Layout_Messages {
public:
    void VReport(int32_t id, int32_t, int32_t line, const char* format, va_list arguments) override {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        seen.push_back({id, line, text});
    }
    std::vector<Seen> seen;
};

// Owns the types of one case.
class Type_World {
public:
    SymbolType* New(uint32_t kind, int32_t size, const char* name = nullptr) {
        m_types.push_back(std::make_unique<SymbolType>(kind));
        SymbolType* t = m_types.back().get();
        t->m_size = size;
        t->m_name = name ? Keep(name) : nullptr;
        return t;
    }
    SymbolType* Copy(const SymbolType* of) {
        m_types.push_back(std::make_unique<SymbolType>(*of));
        return m_types.back().get();
    }
    SymbolType* Array(SymbolType* element, int32_t count, int32_t packArray) {
        SymbolType* a = New(KIND_ARRAY, 0);
        a->m_baseType = element;
        a->m_length = count;
        const SymbolType* e = SymbolType::SkipTypedefs(element);
        a->m_size = count * cc::ArrayElementStride(e->m_size, packArray);
        return a;
    }

    // "int8", "uint16", "int24", "int32", "_Bool" (kind 3, as a declaration makes it), "void", "func",
    // "inner" (the case's inner body), "T24" (a typedef of int24); each with array bounds "[n]" after it.
    SymbolType* Parse(const std::string& spec, int32_t packArray, SymbolType* inner) {
        const size_t bracket = spec.find('[');
        const std::string name = spec.substr(0, bracket);
        struct Scalar {
            const char* name;
            uint32_t kind;
            int32_t size;
        };
        static constexpr Scalar kScalars[] = {
            {"int8", KIND_SINT8, 1},    {"uint8", KIND_UINT8, 1},  {"int16", KIND_SINT16, 2},
            {"uint16", KIND_UINT16, 2}, {"int24", KIND_SINT24, 3}, {"int32", KIND_SINT32, 4},
            {"_Bool", KIND_BIT, 1},     {"void", KIND_VOID, 0},    {"func", KIND_FUNCTION, 0}};
        SymbolType* t = nullptr;
        for (const Scalar& s : kScalars)
            if (name == s.name)
                t = New(s.kind, s.size, s.name);
        if (name == "inner")
            t = inner;
        if (name == "T24") {
            t = New(KIND_TYPEDEF, 3, "T24");
            t->m_baseType = New(KIND_SINT24, 3, "int24");
        }
        EXPECT_NE(t, nullptr) << spec;
        // Bounds apply from the right: int8[2][3] is two arrays of three.
        std::vector<int32_t> bounds;
        for (size_t at = bracket; at != std::string::npos; at = spec.find('[', at + 1))
            bounds.push_back(std::stoi(spec.substr(at + 1)));
        for (auto it = bounds.rbegin(); it != bounds.rend(); ++it)
            t = Array(t, *it, packArray);
        return t;
    }

    const char* Keep(const std::string& name) {
        m_names.push_back(std::make_unique<std::string>(name));
        return m_names.back()->c_str();
    }

private:
    std::vector<std::unique_ptr<std::string>> m_names;
    std::vector<std::unique_ptr<SymbolType>> m_types;
};

constexpr int32_t ANY = -99;
constexpr int32_t BODY_LINE = 99;
constexpr int32_t FIRST_MEMBER_LINE = 10; // member i stands at line 10 + i

struct Member_Row {
    const char* name; // "" for an unnamed bit field
    const char* type;
    int32_t width;  // -1 for an ordinary member
    int32_t offset; // expected: bytes, or bits for a bit field
    int32_t extra;  // expected: a bit field's unit offset, a _Bool's bit number; ANY when not checked
};

// The settings of a case: "union", "struct:FASTACCESS", "struct:LEGACY" (PACKTIGHT otherwise),
// "arrays:FASTACCESS", "ansi".
struct Layout_Case {
    const char* label;
    const char* rules;
    std::vector<Member_Row> members;
    int32_t size;
    int32_t wordOffset;
    const char* linked; // the member list afterwards
    std::vector<Seen> messages;
    std::vector<Member_Row> inner = {}; // laid out first (a struct, same rules) as type "inner"

    bool Has(const char* word) const { return std::strstr(rules, word) != nullptr; }
    bool IsUnion() const { return Has("union"); }
    Cc_Layout_Rules Rules() const {
        Cc_Layout_Rules r;
        r.packStruct = Has("struct:LEGACY")       ? CC_LEGACY
                       : Has("struct:FASTACCESS") ? CC_FASTACCESS
                                                  : CC_PACKTIGHT;
        r.packArray = Has("arrays:FASTACCESS") ? CC_FASTACCESS : CC_PACKTIGHT;
        r.ansi = Has("ansi");
        return r;
    }
};

const char* const kUnitText =
    "using 8 bits or less of bit-field unit; bit-field unit of type 'char' may provide more optimal code "
    "generation in this case";

std::vector<Member_Row> Bools(int32_t n, bool ansi) {
    std::vector<Member_Row> rows;
    static const char* const kNames[] = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"};
    for (int32_t i = 0; i < n; ++i)
        rows.push_back({kNames[i], "_Bool", -1, ansi ? 4 * i : (i < 8 ? 0 : 4), ansi ? 0 : i % 8});
    return rows;
}

// clang-format off
const Layout_Case kLayoutCases[] = {
    // The packing modes.
    {"24-bit member then a byte", "",
     {{"a", "int24", -1, 1, ANY}, {"b", "int8", -1, 0, ANY}}, 4, 0, "a,b", {}},
    {"three bytes of members fall into bytes 1 to 3, then move down", "",
     {{"a", "int8", -1, 0, ANY}, {"b", "int16", -1, 1, ANY}}, 3, 0, "a,b", {}},
    {"three single bytes", "",
     {{"a", "int8", -1, 0, ANY}, {"b", "int8", -1, 1, ANY}, {"c", "uint8", -1, 2, ANY}}, 3, 0, "a,b,c", {}},
    {"larger members first", "",
     {{"a", "int8", -1, 2, ANY}, {"b", "int8", -1, 3, ANY}, {"c", "int16", -1, 0, ANY}}, 4, 0, "a,b,c", {}},
    {"FASTACCESS keeps 16 bits in the low half of a word", "struct:FASTACCESS",
     {{"a", "int8", -1, 0, ANY}, {"b", "int8", -1, 4, ANY}, {"c", "int16", -1, 2, ANY}}, 5, 0, "a,b,c", {}},
    {"FASTACCESS splits a byte into a 24-bit slot", "struct:FASTACCESS",
     {{"a", "int8", -1, 0, ANY}, {"b", "int8", -1, 3, ANY}}, 4, 0, "a,b", {}},
    {"FASTACCESS bytes after a 24-bit member", "struct:FASTACCESS",
     {{"a", "int24", -1, 1, ANY}, {"b", "int8", -1, 0, ANY}, {"c", "int8", -1, 4, ANY}}, 5, 0, "a,b,c", {}},
    {"LEGACY in declaration order", "struct:LEGACY",
     {{"a", "int8", -1, 0, ANY}, {"b", "int24", -1, 1, ANY}, {"c", "int8", -1, 4, ANY}}, 5, 0, "a,b,c", {}},
    {"ANSI in declaration order from the high-water mark's word", "ansi",
     {{"a", "int8", -1, 0, ANY}, {"b", "int32", -1, 4, ANY}, {"c", "int8", -1, 8, ANY}}, 9, 0, "a,b,c", {}},
    {"a typedef is placed as what it names", "",
     {{"a", "T24", -1, 1, ANY}, {"b", "int8", -1, 0, ANY}}, 4, 0, "a,b", {}},

    // Word offsets of bodies of 4 bytes or more, and bodies within bodies.
    {"two 24-bit members start one byte in", "",
     {{"a", "int24", -1, 0, ANY}, {"b", "int24", -1, 4, ANY}}, 7, 1, "a,b", {}},
    {"an inner body keeps its word offset", "",
     {{"x", "int8", -1, 0, ANY}, {"s", "inner", -1, 1, ANY}}, 8, 0, "x,s", {},
     {{"a", "int24", -1, 0, ANY}, {"b", "int24", -1, 4, ANY}}},
    {"24-bit array elements one byte into each word", "",
     {{"t", "int24[2]", -1, 1, ANY}, {"x", "int8", -1, 0, ANY}}, 8, 0, "t,x", {}},
    {"16-bit elements under FASTACCESS array packing", "arrays:FASTACCESS",
     {{"h", "int16[2]", -1, 0, ANY}}, 6, 2, "h", {}},
    {"array of arrays", "",
     {{"m", "int8[2][3]", -1, 0, ANY}, {"t", "int24", -1, 9, ANY}}, 12, 0, "m,t", {}},
    {"ANSI arrays take whole strides", "arrays:FASTACCESS ansi",
     {{"c", "int8[2]", -1, 0, ANY}, {"d", "int8", -1, 8, ANY}}, 9, 0, "c,d", {}},

    // _Bool bit packing.
    {"eight _Bool share a byte, the ninth takes the next word", "",
     Bools(9, false), 5, 0, "b0,b1,b2,b3,b4,b5,b6,b7,b8", {}},
    {"ANSI gives every _Bool a word", "ansi", Bools(3, true), 9, 0, "b0,b1,b2", {}},
    {"_Bool values join a byte in LEGACY order too", "struct:LEGACY",
     {{"f", "_Bool", -1, 0, 0}, {"n", "int8", -1, 1, ANY}, {"g", "_Bool", -1, 0, 1}}, 2, 0, "f,n,g", {}},

    // Bit fields: bit offsets, then the unit offset.
    {"two fields in one 24-bit unit", "",
     {{"f", "int24", 5, 19, 0}, {"g", "int24", 3, 16, 0}}, 3, 0, "f,g", {{516, BODY_LINE, kUnitText}}},
    {"a full 24-bit unit needs no warning", "",
     {{"f", "int24", 12, 12, 0}, {"g", "int24", 12, 0, 0}}, 3, 0, "f,g", {}},
    {"an unnamed width 0 closes the unit and leaves the list", "",
     {{"f", "int24", 5, 19, 0}, {"", "int24", 0, ANY, ANY}, {"g", "int24", 3, 53, 4}}, 7, 1, "f,g",
     {{516, FIRST_MEMBER_LINE + 1, kUnitText}, {516, BODY_LINE, kUnitText}}},
    {"an unnamed field takes its bits", "",
     {{"f", "uint8", 3, 5, 0}, {"", "uint8", 2, ANY, ANY}, {"g", "uint8", 3, 0, 0}}, 1, 0, "f,g", {}},
    {"a 16-bit unit in the low half of a word", "",
     {{"f", "int16", 9, 7, 0}}, 2, 0, "f", {}},
    {"units by base size, then ordinary members", "",
     {{"a", "int8", -1, 4, ANY}, {"f", "uint8", 4, 4, 0}, {"g", "int16", 10, 22, 2}}, 5, 0, "a,f,g", {}},
    {"a field wider than the unit's rest opens a new unit", "",
     {{"f", "uint8", 6, 2, 0}, {"g", "uint8", 6, 26, 3}}, 4, 0, "f,g", {}},
    {"LEGACY: an ordinary member closes a sparse 16-bit unit", "struct:LEGACY",
     {{"f", "int16", 4, 12, 0}, {"g", "int8", -1, 2, ANY}}, 3, 0, "f,g", {{516, FIRST_MEMBER_LINE + 1, kUnitText}}},
    {"ANSI: an ordinary member closes the unit", "ansi",
     {{"f", "uint8", 2, 6, 0}, {"n", "int8", -1, 1, ANY}, {"g", "uint8", 2, 38, 4}}, 5, 0, "f,n,g", {}},

    // Unions.
    {"union members at fixed positions", "union",
     {{"a", "int8", -1, 0, ANY}, {"b", "int16", -1, 2, ANY}, {"c", "int24", -1, 1, ANY}}, 4, 0, "a,b,c", {}},
    {"ANSI union members off 0 warn", "union ansi",
     {{"a", "int8", -1, 0, ANY}, {"b", "int16", -1, 2, ANY}, {"c", "int24", -1, 1, ANY}}, 4, 0, "a,b,c",
     {{210, FIRST_MEMBER_LINE + 1, "union member offset is 2, not 0"},
      {210, FIRST_MEMBER_LINE + 2, "union member offset is 1, not 0"}}},
    {"union of a 16-bit and a 24-bit member starts at byte 1", "union",
     {{"b", "int16", -1, 1, ANY}, {"c", "int24", -1, 0, ANY}}, 3, 0, "b,c", {}},
    {"union bit fields", "union",
     {{"f", "uint8", 3, 5, 0}, {"g", "int24", 4, 28, 1}, {"h", "int16", 2, 30, 2}}, 4, 0, "f,g,h", {}},
    {"union of a member above 8 bytes", "union",
     {{"a", "int8", -1, 0, ANY}, {"m", "int32[3]", -1, 0, ANY}}, 12, 0, "a,m", {}},

    // Refused members and bodies without bytes.
    {"void and function members are invalid", "",
     {{"v", "void", -1, ANY, ANY}, {"a", "int24", -1, 0, ANY}, {"f", "func", -1, ANY, ANY}}, 3, 0, "a",
     {{380, FIRST_MEMBER_LINE, "member declaration 'v' is invalid"},
      {380, FIRST_MEMBER_LINE + 2, "member declaration 'f' is invalid"}}},
    {"a body whose members take no byte", "",
     {{"", "int8", 0, ANY, ANY}}, 0, 0, "", {}},
    {"a zero-size member stays at 0", "",
     {{"z", "inner", -1, 0, ANY}, {"a", "int24", -1, 0, ANY}}, 3, 0, "z,a", {}, {{"", "int8", 0, ANY, ANY}}},

    // The end of the body's 1024 bytes.
    {"past 1024 bytes", "",
     {{"a", "int8[600]", -1, 0, ANY}, {"b", "int8[600]", -1, -1, ANY}, {"c", "int8", -1, 600, ANY}}, 601, 0,
     "a,b,c", {{381, 0, "member 'b' makes struct too large"}}},
    {"an array whose last element reaches the last byte fits", "",
     {{"a", "int8[1012]", -1, 0, ANY}, {"t", "int24[3]", -1, 1013, ANY}}, 1024, 0, "a,t", {}},
    {"an array whose last element would end past the region", "",
     {{"a", "int8[1016]", -1, 0, ANY}, {"t", "int24[3]", -1, -1, ANY}}, 1016, 0, "a,t",
     {{381, 0, "member 't' makes struct too large"}}},
    {"a body starting one byte in would end past the region", "",
     {{"a", "int8[1020]", -1, 0, ANY}, {"s", "inner", -1, -1, ANY}}, 1020, 0, "a,s",
     {{381, 0, "member 's' makes struct too large"}},
     {{"a", "int24", -1, 0, ANY}, {"b", "int24", -1, 4, ANY}}},
    {"a member that did not fit keeps -1 through the start correction", "",
     {{"t", "int24[256]", -1, 0, ANY}, {"u", "int24", -1, -1, ANY}, {"f", "int24", 3, -1, -1}}, 1023, 1, "t,u,f",
     {{381, 0, "member 'u' makes struct too large"}, {381, 0, "member 'f' makes struct too large"}}},
};
// clang-format on

void PrintTo(const Layout_Case& c, std::ostream* os) {
    *os << c.label;
}

class Layout : public ::testing::TestWithParam<Layout_Case> {};

std::vector<SymbolType*> MakeMembers(Type_World& world, const std::vector<Member_Row>& rows,
                                     const Layout_Case& c, SymbolType* inner) {
    std::vector<SymbolType*> members;
    int32_t unnamed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Member_Row& row = rows[i];
        SymbolType* type = world.Parse(row.type, c.Rules().packArray, inner);
        const bool bitField = row.width >= 0;
        std::string name = row.name;
        if (bitField && name.empty())
            name = std::string(cc::UNNAMED_BITFIELD_PREFIX) + std::to_string(unnamed++);
        SymbolType* m =
            world.New(bitField ? KIND_BITFIELD : KIND_MEMBER, bitField ? row.width : 0, name.c_str());
        // Bit fields and _Bool members get private copies of their base types.
        const bool privateCopy = bitField || (type && type->m_kind == KIND_BIT);
        m->m_baseType = privateCopy ? world.Copy(type) : type;
        m->m_declarationLine = FIRST_MEMBER_LINE + int32_t(i);
        members.push_back(m);
    }
    return members;
}

std::string Linked(const SymbolType* body) {
    std::string names;
    for (const SymbolType* m = body->m_nextMember; m; m = m->m_nextMember)
        names += (names.empty() ? "" : ",") + std::string(m->m_name);
    return names;
}

TEST_P(Layout, OffsetsSizeAndWordOffset) {
    const Layout_Case& c = GetParam();
    Type_World world;
    const Cc_Layout_Rules rules = c.Rules();

    SymbolType* inner = nullptr;
    if (!c.inner.empty()) {
        inner = world.New(KIND_STRUCT, -1, "inner");
        Recorded_Messages quiet;
        const std::vector<SymbolType*> members = MakeMembers(world, c.inner, c, nullptr);
        cc::LayOutBody(inner, members, BODY_LINE, rules, quiet);
    }
    SymbolType* body = world.New(c.IsUnion() ? KIND_UNION : KIND_STRUCT, -1, "S");
    const std::vector<SymbolType*> members = MakeMembers(world, c.members, c, inner);
    Recorded_Messages messages;
    cc::LayOutBody(body, members, BODY_LINE, rules, messages);

    EXPECT_EQ(body->m_size, c.size);
    EXPECT_EQ(body->m_wordOffset, c.wordOffset);
    EXPECT_EQ(Linked(body), c.linked);
    EXPECT_EQ(messages.seen, c.messages);
    for (size_t i = 0; i < members.size(); ++i) {
        const Member_Row& row = c.members[i];
        const SymbolType* m = members[i];
        if (row.offset != ANY) {
            EXPECT_EQ(m->m_offset, row.offset) << m->m_name;
        }
        if (row.extra != ANY) {
            EXPECT_EQ(m->m_baseType->m_offset, row.extra) << m->m_name << (row.width >= 0 ? " unit" : " bit");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, Layout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<Layout_Case>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Several objects into one region in turn, as globals, engine data and frames use it.
struct Object_Row {
    const char* type;
    bool noSplit;
    int32_t offset;
};

struct Region_Case {
    const char* label;
    int32_t mode;
    int32_t length;
    bool ansi;
    int32_t packArray;
    std::vector<Object_Row> objects;
    int32_t highWater;
    const char* map; // the first bytes of the map afterwards, one digit each (16 and above as 'B')
};

// clang-format off
const Region_Case kRegionCases[] = {
    {"globals never split a byte into a 24-bit slot", CC_FASTACCESS, 1024, false, CC_PACKTIGHT,
     {{"int8", true, 0}, {"int24", true, 1}, {"int8", true, 4}}, 5, "11111000"},
    {"a byte may take the last byte of a 24-bit slot", CC_FASTACCESS, 512, false, CC_PACKTIGHT,
     {{"int8", false, 0}, {"int8", false, 3}}, 4, "12210000"},
    {"later objects fill earlier holes", CC_PACKTIGHT, 512, false, CC_PACKTIGHT,
     {{"int32", false, 0}, {"int24", false, 5}, {"int16", false, 8}, {"int8", false, 4}}, 10, "1111111111000000"},
    {"LEGACY starts one word back from a word start", CC_LEGACY, 512, false, CC_PACKTIGHT,
     {{"int32", false, 0}, {"int8", false, 4}, {"int16", false, 6}, {"int8", false, 5}}, 8, "11111111"},
    {"ANSI starts at the high-water mark's word", CC_PACKTIGHT, 512, true, CC_PACKTIGHT,
     {{"int16", false, 0}, {"int8", false, 2}, {"int24", false, 5}, {"int8", false, 8}}, 9, "111001111"},
    {"16-bit array data one byte into each slot", CC_FASTACCESS, 512, false, CC_FASTACCESS,
     {{"int16[2]", false, 2}}, 8, "02110211"},
    {"ANSI arrays mark the rest of each stride as padding", CC_FASTACCESS, 512, true, CC_FASTACCESS,
     {{"int8[2]", false, 0}, {"int8", true, 8}}, 9, "122212221"},
    {"the last word of a region", CC_FASTACCESS, 16, false, CC_PACKTIGHT,
     {{"int8[12]", true, 0}, {"int24[2]", true, -1}, {"int32", true, 12}, {"int8", true, -1}}, 16,
     "1111111111111111"},
    {"nothing past the region's end", CC_PACKTIGHT, 16, false, CC_PACKTIGHT,
     {{"int8[13]", false, 0}, {"int32", false, -1}, {"int16", false, 14}, {"int8", false, 13},
      {"int24[1]", false, -1}}, 16, "1111111111111111"},
    {"a region whose length is not a multiple of 4", CC_PACKTIGHT, 6, false, CC_PACKTIGHT,
     {{"int8[4]", false, 0}, {"int24", false, -1}, {"int16", false, 4}, {"int8", false, -1}}, 6, "111111"},
};
// clang-format on

void PrintTo(const Region_Case& c, std::ostream* os) {
    *os << c.label;
}

class Region_Placement : public ::testing::TestWithParam<Region_Case> {};

TEST_P(Region_Placement, OffsetsHighWaterAndMap) {
    const Region_Case& c = GetParam();
    Type_World world;
    Cc_Layout_Rules rules;
    rules.packArray = c.packArray;
    rules.ansi = c.ansi;
    // Free bytes after the region: placement must not take them.
    std::vector<uint8_t> storage(size_t(c.length) + 16, 0);
    uint8_t* map = storage.data();
    int32_t highWater = 0;
    for (const Object_Row& o : c.objects) {
        SymbolType* t = world.Parse(o.type, c.packArray, nullptr);
        const std::vector<uint8_t> before(map, map + c.length);
        const int32_t highWaterBefore = highWater;
        const int32_t at = cc::PlaceInByteMap(map, c.mode, c.length, highWater, t->m_size, o.noSplit, false,
                                              t->m_kind == KIND_ARRAY, false, t, rules);
        EXPECT_EQ(at, o.offset) << o.type;
        if (at < 0) {
            EXPECT_EQ(std::vector<uint8_t>(map, map + c.length), before) << o.type << " marked bytes";
            EXPECT_EQ(highWater, highWaterBefore) << o.type;
        }
    }
    EXPECT_EQ(highWater, c.highWater);
    std::string seen;
    for (size_t i = 0; i < std::strlen(c.map); ++i)
        seen += map[i] >= cc::BYTE_BOOLS ? 'B' : char('0' + map[i]);
    EXPECT_EQ(seen, c.map);
    for (size_t i = size_t(c.length); i < storage.size(); ++i)
        ASSERT_EQ(storage[i], 0) << "byte " << i << " past the region";
}

INSTANTIATE_TEST_SUITE_P(Regions, Region_Placement, ::testing::ValuesIn(kRegionCases),
                         [](const ::testing::TestParamInfo<Region_Case>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Layout_Placement, BoolBitsJoinOnlyPackedBytes) {
    Type_World world;
    const Cc_Layout_Rules rules;
    uint8_t map[8] = {};
    int32_t highWater = 0;
    SymbolType* b = world.New(KIND_BOOLEAN, 1);
    // Nothing to join yet.
    EXPECT_EQ(cc::PlaceInByteMap(map, CC_PACKTIGHT, 8, highWater, 1, false, false, false, true, b, rules),
              -1);
    EXPECT_EQ(cc::PlaceInByteMap(map, CC_PACKTIGHT, 8, highWater, 1, false, false, false, false, b, rules),
              0);
    EXPECT_EQ(b->m_offset, 0);
    EXPECT_EQ(cc::PlaceInByteMap(map, CC_PACKTIGHT, 8, highWater, 1, false, false, false, true, b, rules), 0);
    EXPECT_EQ(b->m_offset, 1);
    // An ordinary byte is no _Bool byte: joining skips it, a plain _Bool takes the next word's first byte.
    map[4] = cc::BYTE_DATA;
    EXPECT_EQ(cc::PlaceInByteMap(map, CC_PACKTIGHT, 8, highWater, 1, false, false, false, false, b, rules),
              -1);
    EXPECT_EQ(map[0], cc::BYTE_BOOLS + 1);
    EXPECT_EQ(highWater, 1);
    // The bit number goes to the type past typedefs, the private copy.
    SymbolType* alias = world.New(KIND_TYPEDEF, 1, "flag");
    alias->m_baseType = world.New(KIND_BOOLEAN, 1);
    EXPECT_EQ(cc::PlaceInByteMap(map, CC_PACKTIGHT, 8, highWater, 1, false, false, false, true, alias, rules),
              0);
    EXPECT_EQ(alias->m_baseType->m_offset, 2);
}

TEST(Layout_Placement, StrideAndFirstElementPosition) {
    struct Row {
        int32_t size, pack, stride;
    };
    const Row rows[] = {{1, CC_PACKTIGHT, 1},   {1, CC_FASTACCESS, 4},  {2, CC_PACKTIGHT, 2},
                        {2, CC_FASTACCESS, 4},  {3, CC_PACKTIGHT, 4},   {4, CC_FASTACCESS, 4},
                        {5, CC_PACKTIGHT, 8},   {8, CC_PACKTIGHT, 8},   {0, CC_FASTACCESS, 0},
                        {-1, CC_PACKTIGHT, -1}, {13, CC_FASTACCESS, 16}};
    for (const Row& r : rows)
        EXPECT_EQ(cc::ArrayElementStride(r.size, r.pack), r.stride) << r.size << " packing " << r.pack;

    Type_World world;
    SymbolType* body = world.New(KIND_STRUCT, 7);
    body->m_wordOffset = 1;
    EXPECT_EQ(cc::ArrayFirstElementPosition(world.New(KIND_UINT8, 1), CC_FASTACCESS), 0);
    EXPECT_EQ(cc::ArrayFirstElementPosition(world.New(KIND_SINT16, 2), CC_PACKTIGHT), 0);
    EXPECT_EQ(cc::ArrayFirstElementPosition(world.New(KIND_SINT16, 2), CC_FASTACCESS), 2);
    EXPECT_EQ(cc::ArrayFirstElementPosition(world.New(KIND_SINT24, 3), CC_PACKTIGHT), 1);
    EXPECT_EQ(cc::ArrayFirstElementPosition(body, CC_PACKTIGHT), 1);
}

// The messages reach the compilation's message routine with the table's ids and texts.
TEST(Layout_Messages, ThroughTheCompilersMessageRoutine) {
    ParseHelper helper;
    std::string console;
    helper.SetConsole([&](std::string_view text) { console += text; });
    Type_World world;
    SymbolType* body = world.New(KIND_STRUCT, -1, "S");
    SymbolType* big = world.Parse("int8[1024]", CC_PACKTIGHT, nullptr);
    SymbolType* a = world.New(KIND_MEMBER, 0, "a");
    a->m_baseType = big;
    SymbolType* b = world.New(KIND_MEMBER, 0, "b");
    b->m_baseType = world.New(KIND_SINT24, 3);
    b->m_declarationLine = 4;
    SymbolType* f = world.New(KIND_BITFIELD, 2, "f");
    f->m_baseType = world.New(KIND_SINT16, 2);
    f->m_declarationLine = 5;
    SymbolType* const members[] = {a, b, f};
    helper.settings.packStruct = CC_LEGACY;
    cc::Cc_Helper_Layout_Messages messages(helper);
    cc::LayOutBody(body, members, 3, Cc_Layout_Rules::From(helper.settings), messages);
    EXPECT_EQ(helper.messages.errors, 2u);
    EXPECT_EQ(helper.messages.firstId, 381);
    EXPECT_NE(console.find("CC ERROR [381] member 'b' makes struct too large"), std::string::npos) << console;
    EXPECT_NE(console.find("CC ERROR [381] member 'f' makes struct too large"), std::string::npos) << console;
    for (const Cc_Message_Row* row :
         {Cc_Message_Table::Find(381, CC_SEV_ERROR, "member '%s' makes struct too large"),
          Cc_Message_Table::Find(380, CC_SEV_ERROR, "member declaration '%s' is invalid"),
          Cc_Message_Table::Find(210, CC_SEV_WARNING, "union member offset is %d, not 0"),
          Cc_Message_Table::Find(516, CC_SEV_WARNING, kUnitText)})
        EXPECT_NE(row, nullptr);
    EXPECT_EQ(body->m_size, 1024);
}

} // namespace
