/*
 * Checks what a SymbolValue holds and reports: the kind and raw word left by construction, the
 * typed getters, conversions between kinds, printing, copying, byte access and two text parsers.
 * Most tests walk a table of cases, building values through the constructors or forcing kind and
 * word through Raw, then compare the result field by field. The getters that fill a destination
 * return 0 on success and 1 on refusal, and a refusal must leave the destination alone, so
 * destinations start from marker values. Table loops stream the case into the failure message,
 * because all rows share the same assertion lines.
 */
#include "engine/debuginfo/SymbolValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/debuginfo/SymbolType.h"

namespace {

// A value with a kind and a raw value word, as the value formatter leaves them.
struct Raw : SymbolValue {
    // The fields are overwritten after the default constructor has run, so no masking takes place.
    // A word such as 0x1FF stays whole under an 8-bit kind, which lets a test show that the
    // reader, not the constructor, drops the upper bits.
    Raw(uint32_t kind, uint32_t word) {
        m_kind = kind;
        m_word = word;
    }
};

// Each call gets its own stream, so format flags left by one value can't reach the next. Whether
// Print restores the flags has to be checked on a shared stream, as TextForms does at its end.
std::string Printed(const SymbolValue& v) {
    std::ostringstream os;
    v.Print(os);
    return os.str();
}

// A refused read doesn't stop the test: the marker 12345.0 is returned, so the caller's own
// comparison fails as well and shows a recognisable number.
double AsDouble(const SymbolValue& v) {
    double d = 12345.0;
    EXPECT_EQ(v.GetDouble(d), 0);
    return d;
}

// The untagged constructor cuts the value to the width of 8-bit and 16-bit kinds, so 0x1234 as
// KIND_UINT8 stores 0x34. Booleans and bits keep bit 0 only, so 6 stores 0 and 7 stores 1. The
// 24-bit kinds aren't cut: -1 stays 0xFFFFFFFF. Signed kinds aren't accepted here and end as
// KIND_UINT32 with the full word.
TEST(SymbolValueConstruction, UnsignedKinds) {
    const struct {
        int32_t kind;
        int32_t value;
        uint32_t storedKind;
        uint32_t word;
    } cases[] = {
        {KIND_BOOLEAN, 6, KIND_BOOLEAN, 0},
        {KIND_BIT, 6, KIND_BIT, 0},
        {KIND_BIT, 7, KIND_BIT, 1},
        {KIND_UINT8, 0x1234, KIND_UINT8, 0x34},
        {KIND_UFRACT8, -1, KIND_UFRACT8, 0xFF},
        {KIND_UINT16, 0x12345, KIND_UINT16, 0x2345},
        {KIND_UFRACT16, -1, KIND_UFRACT16, 0xFFFF},
        {KIND_UACCUM8_8, 0x10180, KIND_UACCUM8_8, 0x0180},
        {KIND_UINT24, -1, KIND_UINT24, 0xFFFFFFFF},
        {KIND_UINT32, 7, KIND_UINT32, 7},
        {KIND_UFRACT24, 0x1800000, KIND_UFRACT24, 0x1800000},
        {KIND_UACCUM8_16, 3, KIND_UACCUM8_16, 3},
        {KIND_BOOL_BIT_ARRAY, 0x55, KIND_BOOL_BIT_ARRAY, 0x55},
        {KIND_SINT64, 9, KIND_UINT32, 9},
        {KIND_SINT8, -1, KIND_UINT32, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SymbolValue v(c.kind, c.value);
        EXPECT_EQ(v.m_kind, c.storedKind) << c.kind;
        EXPECT_EQ(v.m_word, c.word) << c.kind;
    }
}

// Narrow signed values are stored without sign extension: -1 as KIND_SINT8 is 0xFF, not
// 0xFFFFFFFF, so a reader must extend the sign itself. The 24-bit kinds again keep all 32 bits. An
// unsigned kind falls back to KIND_SINT32 uncut, so 300 under KIND_UINT8 stays 300.
TEST(SymbolValueConstruction, SignedKinds) {
    const struct {
        int32_t kind;
        int32_t value;
        uint32_t storedKind;
        uint32_t word;
    } cases[] = {
        {KIND_SINT8, -1, KIND_SINT8, 0xFF},
        {KIND_SFRACT8, 0x180, KIND_SFRACT8, 0x80},
        {KIND_SINT16, -2, KIND_SINT16, 0xFFFE},
        {KIND_SFRACT16, -1, KIND_SFRACT16, 0xFFFF},
        {KIND_SACCUM8_7, 0x12345, KIND_SACCUM8_7, 0x2345},
        {KIND_SINT24, -1, KIND_SINT24, 0xFFFFFFFF},
        {KIND_SINT32, -5, KIND_SINT32, 0xFFFFFFFB},
        {KIND_SFRACT24, 0x800000, KIND_SFRACT24, 0x800000},
        {KIND_SACCUM8_15, 4, KIND_SACCUM8_15, 4},
        {KIND_UINT8, 300, KIND_SINT32, 300},
    };
    for (const auto& c : cases) {
        // The Signed tag selects the overload. Without it the same KIND_SINT8 and -1 would be
        // stored as KIND_UINT32, as the table of unsigned kinds shows.
        SymbolValue v(SymbolValue::Signed, c.kind, c.value);
        EXPECT_EQ(v.m_kind, c.storedKind) << c.kind;
        EXPECT_EQ(v.m_word, c.word) << c.kind;
    }
}

// The argument's C++ type alone picks the kind here, so 1.5f and -2.25 must keep their literal
// forms. Both are exact in binary, which makes plain equality valid.
TEST(SymbolValueConstruction, FloatingAndText) {
    SymbolValue empty;
    EXPECT_EQ(empty.m_kind, KIND_VOID);
    EXPECT_EQ(empty.TypeClass(), 1u);
    EXPECT_EQ(empty.m_type, nullptr);

    SymbolValue f(1.5f);
    EXPECT_EQ(f.m_kind, KIND_FLOAT);
    float fo = 0;
    EXPECT_EQ(f.GetFloat(fo), 0);
    EXPECT_EQ(fo, 1.5f);

    SymbolValue d(-2.25);
    EXPECT_EQ(d.m_kind, KIND_DOUBLE);
    EXPECT_EQ(AsDouble(d), -2.25);

    SymbolValue s("text");
    EXPECT_EQ(s.m_kind, KIND_STRING);
    EXPECT_EQ(s.m_word, 0u);
    const char* out = nullptr;
    EXPECT_EQ(s.GetString(out), 0);
    EXPECT_STREQ(out, "text");
}

// Every getter against every kind: 0 and a filled destination for its kinds only.
TEST(SymbolValueGetters, AnswerOnlyForTheirKinds) {
    // One row per getter. The callable hides the getter's destination type behind a 64-bit output,
    // so getters of different widths and signs can share one loop.
    struct Getter {
        const char* name;
        std::set<uint32_t> kinds;
        std::function<int32_t(const SymbolValue&, uint64_t&)> call;
    };
// Builds a row from a getter name, its destination type and the kinds it accepts; the variadic
// tail lets the kind list contain commas. The destination starts as 0x5A, which fits even int8_t
// without changing sign, so an untouched marker comes back as 0x5A for each type used below.
#define GETTER(NAME, TYPE, ...)                                                                              \
    Getter {                                                                                                 \
#NAME, {__VA_ARGS__}, [](const SymbolValue& v, uint64_t& out) {                                          \
            TYPE o = static_cast<TYPE>(0x5A);                                                                    \
            const int32_t r = v.NAME(o);                                                                         \
            out = static_cast<uint64_t>(o);                                                                      \
            return r;                                                                                            \
        }   \
    }
    // Kinds are given as numbers, so this table also fixes the numbering of the kinds it lists.
    // Some getters serve two kinds, such as GetUint8 for 5 and 15.
    const Getter getters[] = {
        GETTER(GetBool, uint32_t, 2),        GETTER(GetBit, uint32_t, 3),
        GETTER(GetUint8, uint8_t, 5, 15),    GETTER(GetInt8, int8_t, 4, 14),
        GETTER(GetUint16, uint16_t, 7),      GETTER(GetInt16, int16_t, 6),
        GETTER(GetUint24, uint32_t, 9),      GETTER(GetSint24, int32_t, 8),
        GETTER(GetUint32, uint32_t, 11),     GETTER(GetSint32, int32_t, 10),
        GETTER(GetUfract8, uint8_t, 19),     GETTER(GetSfract8, int8_t, 18),
        GETTER(GetUfract16, uint16_t, 21),   GETTER(GetSfract16, int16_t, 20),
        GETTER(GetUfract24, uint32_t, 23),   GETTER(GetSfract24, int32_t, 22),
        GETTER(GetUaccum8_8, uint16_t, 27),  GETTER(GetSaccum8_7, int16_t, 26),
        GETTER(GetUaccum8_16, uint32_t, 29), GETTER(GetSaccum8_15, int32_t, 28),
        GETTER(GetBitArray, uint32_t, 57),   GETTER(GetAddress, uint32_t, 31, 46),
    };
#undef GETTER
    for (const Getter& g : getters) {
        for (uint32_t kind = 1; kind <= TYPE_KIND_LAST; ++kind) {
            // Cutting this word to a narrower width can't produce the 0x5A marker: the low byte is
            // 0x44 and the low half 0x3344. A written destination is therefore distinguishable
            // from an untouched one.
            const Raw v(kind, 0x11223344);
            uint64_t out = 0;
            const int32_t r = g.call(v, out);
            if (g.kinds.count(kind)) {
                EXPECT_EQ(r, 0) << g.name << " kind " << kind;
                EXPECT_NE(out, 0x5Au) << g.name << " kind " << kind;
            } else {
                EXPECT_EQ(r, 1) << g.name << " kind " << kind;
                EXPECT_EQ(out, 0x5Au) << g.name << " kind " << kind;
            }
        }
    }
    // Widths: narrow getters give the low bytes only.
    uint8_t u8 = 0;
    EXPECT_EQ(Raw(KIND_UCHAR, 0x1FF).GetUint8(u8), 0);
    EXPECT_EQ(u8, 0xFF);
    int16_t s16 = 0;
    // Bit 16 is dropped and bit 15 becomes the sign: 0x18000 leaves 0x8000, which is -32768 as
    // int16_t.
    EXPECT_EQ(Raw(KIND_SINT16, 0x18000).GetInt16(s16), 0);
    EXPECT_EQ(s16, -32768);
    uint32_t u24 = 0;
    EXPECT_EQ(Raw(KIND_UINT24, 0xFFFFFF).GetUint24(u24), 0);
    EXPECT_EQ(u24, 0xFFFFFFu);
}

TEST(SymbolValueGetters, FloatingTextBytesLocationAndTriple) {
    SymbolValue i(KIND_UINT32, 3);
    float f = 9.0f;
    double d = 9.0;
    EXPECT_EQ(i.GetFloat(f), 1);
    EXPECT_EQ(i.GetDouble(d), 1);
    EXPECT_EQ(f, 9.0f);
    EXPECT_EQ(d, 9.0);
    SymbolValue fl(2.0f);
    // Float and double don't stand in for each other, even in the widening direction. A caller
    // that wants the other type has to use ConvertTo first.
    EXPECT_EQ(fl.GetDouble(d), 1);
    SymbolValue db(3.0);
    EXPECT_EQ(db.GetFloat(f), 1);
    EXPECT_EQ(f, 9.0f);

    const char* text = "untouched";
    uint32_t address = 7;
    EXPECT_EQ(i.GetString(text), 1);
    EXPECT_EQ(i.GetAddressAndString(address, text), 1);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(address, 7u);

    // The pointer's address lives in the word and its text in m_text, and GetAddressAndString
    // hands out both in one call. For the integer above it refused and left both destinations as
    // they were.
    Raw pointer(KIND_POINTER, 0x200);
    pointer.m_text = "pointed";
    EXPECT_EQ(pointer.GetAddressAndString(address, text), 0);
    EXPECT_EQ(address, 0x200u);
    EXPECT_STREQ(text, "pointed");

    const uint8_t* data = nullptr;
    uint32_t count = 99;
    EXPECT_EQ(i.GetBytes(data, count), 1);
    SymbolValue bytes;
    // An empty block counts as having no bytes: GetBytes refuses and count keeps its 99, so
    // callers never see success with a count of 0 here.
    bytes.SetBytes(nullptr, 0);
    EXPECT_EQ(bytes.GetBytes(data, count), 1);
    EXPECT_EQ(count, 99u);
    const uint8_t raw[] = {1, 0xAB};
    bytes.SetBytes(raw, 2);
    EXPECT_EQ(bytes.GetBytes(data, count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(data[1], 0xAB);
    EXPECT_EQ(bytes.GetByte(1), 0xAB);
    // Index 2 is one past the end and gives 0 instead of reading on. A stored zero byte looks the
    // same, so callers need the count from GetBytes to tell them apart.
    EXPECT_EQ(bytes.GetByte(2), 0);

    int32_t number = 0;
    EXPECT_EQ(i.GetTextAndNumber(text, number), 1);
    SymbolValue tn;
    tn.SetTextAndNumber("state", 12);
    EXPECT_EQ(tn.GetTextAndNumber(text, number), 0);
    EXPECT_STREQ(text, "state");
    EXPECT_EQ(number, 12);

    uint32_t a = 1, b = 2, c = 3;
    EXPECT_EQ(i.GetLocation(a, b), 1);
    EXPECT_EQ(i.GetTriple(a, b, c), 1);
    // The start values 1, 2 and 3 sum to 6, so one comparison covers the destinations of both
    // refused calls.
    EXPECT_EQ(a + b + c, 6u);
    i.SetLocation(10, 20);
    i.SetTriple(4, 5, 6);
    EXPECT_EQ(i.GetLocation(a, b), 0);
    EXPECT_EQ(a, 10u);
    EXPECT_EQ(b, 20u);
    EXPECT_EQ(i.GetTriple(a, b, c), 0);
    EXPECT_EQ(c, 6u);
    uint32_t u32 = 0;
    EXPECT_EQ(i.GetUint32(u32), 0) << "location and triple leave the kind";
}

// ConvertTo rewrites kind and word in place, and the meaning of the old word depends on both
// source and target. As KIND_SFRACT8, 0x80 is sign-extended to 0xFFFFFF80 toward KIND_UINT32 but
// stays 0x80 toward KIND_SINT32, while KIND_SINT8 is extended in both directions. Merging the two
// paths would break these rows.
TEST(SymbolValueConversion, IntegerTargets) {
    const struct {
        uint32_t from;
        // Some rows set bits above the source's width, which must not count. 0x100 under
        // KIND_SINT8 has a zero low byte and becomes false, but under KIND_SINT16 the same word is
        // nonzero and becomes 1.
        uint32_t word;
        uint32_t to;
        // The kind the value ends with, which may differ from the one requested. Asking for
        // KIND_SINT24, KIND_POINTER or the number 99 gives KIND_SINT32, so callers must read
        // m_kind afterwards.
        uint32_t kind;
        uint32_t result;
    } cases[] = {
        // booleans
        {KIND_SINT8, 0x100, KIND_BOOLEAN, KIND_BOOLEAN, 0},
        {KIND_SINT16, 0x100, KIND_BIT, KIND_BIT, 1},
        {KIND_UINT32, 0, KIND_BOOLEAN, KIND_BOOLEAN, 0},
        // 8-bit targets keep the byte
        {KIND_UINT32, 0x1234, KIND_UINT8, KIND_UINT8, 0x34},
        {KIND_SINT16, 0xFFFF, KIND_SCHAR, KIND_SCHAR, 0xFF},
        // 16-bit targets
        {KIND_SINT8, 0x80, KIND_SINT16, KIND_SINT16, 0xFF80},
        {KIND_UINT8, 0x80, KIND_UINT16, KIND_UINT16, 0x80},
        {KIND_UINT32, 0x12345, KIND_UINT16, KIND_UINT16, 0x2345},
        // toward uint32
        {KIND_SINT8, 0xFF, KIND_UINT32, KIND_UINT32, 0xFFFFFFFF},
        {KIND_SCHAR, 0x80, KIND_UINT32, KIND_UINT32, 0xFFFFFF80},
        {KIND_SFRACT8, 0x80, KIND_UINT32, KIND_UINT32, 0xFFFFFF80},
        {KIND_UFRACT8, 0x80, KIND_UINT32, KIND_UINT32, 0x80},
        {KIND_SINT16, 0x8000, KIND_UINT32, KIND_UINT32, 0xFFFF8000},
        {KIND_SFRACT16, 0x8000, KIND_UINT32, KIND_UINT32, 0xFFFF8000},
        {KIND_SACCUM8_7, 0x8000, KIND_UINT32, KIND_UINT32, 0xFFFF8000},
        {KIND_UACCUM8_8, 0x18000, KIND_UINT32, KIND_UINT32, 0x8000},
        {KIND_SINT24, 0xFFFFFF, KIND_UINT32, KIND_UINT32, 0xFFFFFFFF},
        {KIND_SINT24, 0x7FFFFF, KIND_UINT32, KIND_UINT32, 0x7FFFFF},
        {KIND_SFRACT24, 0xFF800000, KIND_UINT32, KIND_UINT32, 0x800000},
        {KIND_UINT24, 0xFF800000, KIND_UINT32, KIND_UINT32, 0x800000},
        {KIND_ENUM, 0xFFFFFFFE, KIND_UINT32, KIND_UINT32, 0xFFFFFFFE},
        {KIND_STRING, 0x300, KIND_UINT32, KIND_UINT32, 0x300},
        // toward sint32, and every kind outside the rules ends as sint32
        {KIND_SINT8, 0xFF, KIND_SINT32, KIND_SINT32, 0xFFFFFFFF},
        {KIND_SFRACT8, 0x80, KIND_SINT32, KIND_SINT32, 0x80},
        {KIND_UFRACT8, 0x80, KIND_SINT32, KIND_SINT32, 0x80},
        {KIND_SINT16, 0x8000, KIND_SINT32, KIND_SINT32, 0xFFFF8000},
        {KIND_SFRACT16, 0x8000, KIND_SINT32, KIND_SINT32, 0x8000},
        {KIND_SACCUM8_7, 0x8000, KIND_SINT32, KIND_SINT32, 0x8000},
        {KIND_SINT24, 0xFFFFFF, KIND_SINT32, KIND_SINT32, 0xFFFFFFFF},
        {KIND_SINT24, 0xFFFFFF, KIND_SINT24, KIND_SINT32, 0xFFFFFFFF},
        {KIND_UINT24, 0xFFFFFF, KIND_UINT24, KIND_SINT32, 0xFFFFFF},
        {KIND_SACCUM8_15, 0xFFFFFF, KIND_SINT32, KIND_SINT32, 0xFFFFFF},
        {KIND_UINT32, 0xFFFFFFFF, KIND_SINT64, KIND_SINT32, 0xFFFFFFFF},
        {KIND_UINT8, 0x41, KIND_POINTER, KIND_SINT32, 0x41},
        {KIND_UINT16, 0xFFFF, KIND_BOOL_BIT_ARRAY, KIND_SINT32, 0xFFFF},
        {KIND_UINT16, 0xFFFF, KIND_VOID, KIND_SINT32, 0xFFFF},
        {KIND_UINT16, 0xFFFF, 99, KIND_SINT32, 0xFFFF},
        {KIND_BIT, 1, KIND_STRING, KIND_SINT32, 1},
    };
    for (const auto& c : cases) {
        Raw v(c.from, c.word);
        v.ConvertTo(c.to);
        EXPECT_EQ(v.m_kind, c.kind) << c.from << " -> " << c.to;
        EXPECT_EQ(v.m_word, c.result) << c.from << " -> " << c.to;
    }
}

// Integer targets truncate toward zero and then keep the low bits: 300.9 becomes 300, or 0x12C,
// and leaves 0x2C in 8 bits. 4294967301 still yields 5, so the value must pass through something
// wider than 32 bits. Booleans test the value before truncation, which is why 0.25 gives 1.
TEST(SymbolValueConversion, FromFloatingValues) {
    const struct {
        double value;
        uint32_t to;
        uint32_t word;
    } cases[] = {
        {-1.5, KIND_SINT8, 0xFF},
        {-1.5, KIND_UINT32, 0xFFFFFFFF},
        {-1.5, KIND_BOOLEAN, 1},
        {0.0, KIND_BOOLEAN, 0},
        {300.9, KIND_UINT8, 0x2C},
        {-2.7, KIND_SINT16, 0xFFFE},
        {70000.0, KIND_UINT16, 0x1170},
        {-3.9, KIND_SINT32, 0xFFFFFFFD},
        {4294967296.0 + 5, KIND_UINT32, 5},
        {1e300, KIND_UINT32, 0},
        {0.25, KIND_BIT, 1},
    };
    for (const auto& c : cases) {
        SymbolValue d(c.value);
        d.ConvertTo(c.to);
        EXPECT_EQ(d.m_word, c.word) << c.value << " -> " << c.to;
        SymbolValue f(static_cast<float>(c.value));
        f.ConvertTo(c.to);
        // The float run shares the expected word only if the value survives narrowing. 4294967301
        // doesn't: the nearest float is 4294967296, whose low 32 bits are 0 and not 5.
        if (static_cast<double>(static_cast<float>(c.value)) == c.value) {
            EXPECT_EQ(f.m_word, c.word) << "float " << c.value << " -> " << c.to;
        }
    }
    // A plain C++ cast of NaN to an integer is undefined, so the conversion has to settle on 0 by
    // itself. The same holds for 1e300 in the table above.
    SymbolValue nan(std::nan(""));
    nan.ConvertTo(KIND_UINT32);
    EXPECT_EQ(nan.m_word, 0u);
}

// Integer kinds keep their numeric value, while the 8-, 16- and 24-bit fraction kinds and the
// accumulator kinds are divided by two to the power of their fraction bits. KIND_SFRACT8 0x80 is
// -128 / 128 = -1, and KIND_UACCUM8_16 0x28000 is 163840 / 65536 = 2.5. KIND_SFRACT32 is neither
// scaled nor signed here. KIND_UINT24 uses all 32 bits, unlike its conversion to KIND_UINT32,
// which masks to 24.
TEST(SymbolValueConversion, FloatingTargets) {
    const struct {
        uint32_t from;
        uint32_t word;
        double value;
    } cases[] = {
        {KIND_BOOLEAN, 1, 1.0},
        {KIND_SINT8, 0xFF, -1.0},
        {KIND_SCHAR, 0x7F, 127.0},
        {KIND_UINT8, 0xFF, 255.0},
        {KIND_SINT16, 0x8000, -32768.0},
        {KIND_UINT16, 0x8000, 32768.0},
        {KIND_SINT24, 0x800000, -8388608.0},
        {KIND_SINT24, 0x7FFFFF, 8388607.0},
        {KIND_UINT24, 0xFFFFFFFF, 4294967295.0},
        {KIND_SINT32, 0xFFFFFFFF, -1.0},
        {KIND_ENUM, 0xFFFFFFFE, -2.0},
        {KIND_UINT32, 0xFFFFFFFF, 4294967295.0},
        {KIND_SFRACT8, 0x80, -1.0},
        {KIND_UFRACT8, 0x80, 0.5},
        {KIND_SFRACT16, 0xC000, -0.5},
        {KIND_UFRACT16, 0x4000, 0.25},
        {KIND_SFRACT24, 0x800000, -1.0},
        {KIND_UFRACT24, 0x800000, 0.5},
        {KIND_SACCUM8_7, 0xFF80, -1.0},
        {KIND_UACCUM8_8, 0x0180, 1.5},
        {KIND_SACCUM8_15, 0xFF8000, -1.0},
        {KIND_UACCUM8_16, 0x28000, 2.5},
        {KIND_SFRACT32, 0x80000000, 2147483648.0},
        {KIND_STRING, 0x1234, 4660.0},
        {KIND_POINTER, 0x10, 16.0},
    };
    for (const auto& c : cases) {
        Raw d(c.from, c.word);
        d.ConvertTo(KIND_DOUBLE);
        EXPECT_EQ(d.m_kind, KIND_DOUBLE);
        EXPECT_EQ(AsDouble(d), c.value) << c.from << " word " << c.word;
        Raw f(c.from, c.word);
        f.ConvertTo(KIND_FLOAT);
        float fo = 0;
        EXPECT_EQ(f.GetFloat(fo), 0);
        // Float can't hold 4294967295 and rounds it to 4294967296, so the expected value is
        // narrowed the same way before comparing.
        EXPECT_EQ(fo, static_cast<float>(c.value)) << c.from << " word " << c.word;
    }
    // Widening keeps the rounding error of 0.1f. Comparing with the double literal 0.1 would fail,
    // since the two differ beyond float precision.
    SymbolValue widen(0.1f);
    widen.ConvertTo(KIND_DOUBLE);
    EXPECT_EQ(AsDouble(widen), static_cast<double>(0.1f));
    SymbolValue narrow(0.1);
    narrow.ConvertTo(KIND_FLOAT);
    float fo = 0;
    EXPECT_EQ(narrow.GetFloat(fo), 0);
    EXPECT_EQ(fo, 0.1f);
}

// The value is multiplied by two to the power of the fraction bits and cut to the kind's width.
// For KIND_SFRACT16, -0.5 * 32768 = -16384, stored as 0xC000; for KIND_UFRACT8, 0.5 * 256 = 128.
TEST(SymbolValueConversion, DoubleToFixedPoint) {
    const struct {
        double value;
        uint32_t kind;
        uint32_t word;
    } cases[] = {
        {0.5, KIND_SFRACT8, 64},          {0.5, KIND_UFRACT8, 128},         {-0.5, KIND_SFRACT16, 0xC000},
        {0.5, KIND_UFRACT16, 0x8000},     {-1.0, KIND_SFRACT24, 0x800000},  {0.75, KIND_UFRACT24, 0xC00000},
        {0.5, KIND_SFRACT32, 0x40000000}, {0.5, KIND_UFRACT32, 0x80000000}, {-1.0, KIND_SFRACT8, 0x80},
    };
    for (const auto& c : cases) {
        SymbolValue v(c.value);
        v.ConvertDoubleToFixed(c.kind);
        EXPECT_EQ(v.m_kind, c.kind);
        EXPECT_EQ(v.m_word, c.word) << c.value << " -> " << c.kind;
    }
    // For KIND_UACCUM8_8 the call changes only the kind and leaves the word as it was, so 1.5
    // doesn't come out as 0x0180.
    SymbolValue accum(1.5);
    const uint32_t bits = accum.m_word;
    accum.ConvertDoubleToFixed(KIND_UACCUM8_8);
    EXPECT_EQ(accum.m_kind, KIND_UACCUM8_8);
    EXPECT_EQ(accum.m_word, bits);
}

// 8-bit character and fraction kinds print as a character, so 0x141 is cut to 0x41 and shows "A".
// Wider fixed-point kinds print their raw integer unscaled: KIND_SACCUM8_7 0x8000 gives -32768.
// Kinds without a text form print UNSUPPORTED.
TEST(SymbolValuePrint, TextForms) {
    SymbolValue bytes;
    const uint8_t raw[] = {0x01, 0xAB, 0x00};
    bytes.SetBytes(raw, 3);
    std::vector<std::pair<std::unique_ptr<SymbolValue>, const char*>> cases;
    // Takes ownership, because emplace_back wraps the pointer in the unique_ptr. Each value must
    // come from new and be added once.
    auto add = [&](SymbolValue* v, const char* text) { cases.emplace_back(v, text); };
    const std::pair<Raw*, const char*> raws[] = {
        {new Raw(KIND_BOOLEAN, 1), "1"},
        {new Raw(KIND_SCHAR, 0x141), "A"},
        {new Raw(KIND_UFRACT8, 0x42), "B"},
        {new Raw(KIND_SINT16, 0xFFFE), "-2"},
        {new Raw(KIND_SACCUM8_7, 0x8000), "-32768"},
        {new Raw(KIND_UINT16, 0x1FFFF), "65535"},
        {new Raw(KIND_SINT24, 0xFFFFFFFF), "-1"},
        {new Raw(KIND_SFRACT24, 0xFFFFFFFE), "-2"},
        {new Raw(KIND_UINT32, 0xFFFFFFFF), "4294967295"},
        {new Raw(KIND_UACCUM8_16, 7), "7"},
        {new Raw(KIND_POINTER, 0xFFFFFFF0), "PTR 4294967280"},
        {new Raw(KIND_STRUCT, 0), "UNSUPPORTED"},
        {new Raw(KIND_SINT64, 0), "UNSUPPORTED"},
    };
    for (const auto& [value, text] : raws)
        add(value, text);
    add(new SymbolValue(), "VOID");
    add(new SymbolValue(2.5f), "2.5");
    add(new SymbolValue(0.125), "0.125");
    add(new SymbolValue("a b"), "\"a b\"");
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Printed(*value), text);
    // Bytes print in hex, so a number written afterwards shows whether Print put the stream back
    // to decimal. The expected tail 0x0255 is the last byte, 0x0, followed directly by 255.
    std::ostringstream os;
    bytes.Print(os);
    os << 255;
    EXPECT_EQ(os.str(), "0x1, 0xab, 0x0255");
}

// Assign is a partial copy: text, type class and location come along, but m_type stays null and
// the triple stays unset. Clear then brings kind, type class and type pointer back to the state of
// a new value.
TEST(SymbolValueSetters, AssignCopiesTheTextAndClearResets) {
    SymbolType e(KIND_ENUM);
    auto source = std::make_unique<SymbolValue>("original");
    source->m_typeClass = KIND_ENUM;
    source->m_type = &e;
    source->SetLocation(1, 2);
    source->SetTriple(3, 4, 5);
    source->SetBytes(reinterpret_cast<const uint8_t*>("xy"), 2);
    source->SetString("original");
    SymbolValue copy;
    copy.Assign(*source);
    // The source is destroyed before the copy is read, so a copy that merely shared the text
    // pointer would now be reading freed memory.
    source.reset();
    const char* text = nullptr;
    ASSERT_EQ(copy.GetString(text), 0);
    EXPECT_STREQ(text, "original");
    EXPECT_EQ(copy.TypeClass(), static_cast<uint32_t>(KIND_ENUM));
    EXPECT_EQ(copy.m_type, nullptr);
    uint32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(copy.GetLocation(a, b), 0);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(copy.GetTriple(a, b, c), 1);

    // Assign left m_type null, so it is set here by hand to give Clear something to reset.
    copy.m_type = &e;
    copy.Clear();
    EXPECT_EQ(copy.m_kind, KIND_VOID);
    EXPECT_EQ(copy.TypeClass(), 1u);
    EXPECT_EQ(copy.m_type, nullptr);
    EXPECT_EQ(copy.GetString(text), 1);
}

// The assertions only look at the final text. The sequence matters for what it does to the heap,
// and a leak or double free would show up under a memory checker.
TEST(SymbolValueSetters, OwnedBlocksSurviveKindChangesWithoutLeaking) {
    // Clear and conversions leave blocks and texts with the value, which frees them when it goes.
    SymbolValue v;
    const uint8_t raw[] = {1, 2, 3};
    v.SetBytes(raw, 3);
    v.Clear();
    v.SetTextAndNumber("n", 1);
    v.Clear();
    v.SetString("s");
    v.ConvertTo(KIND_UINT32);
    v.SetBytes(raw, 3);
    v.SetBytes(raw, 2);
    v.SetString("t");
    // A null symbol is accepted, and the text still replaces the former string.
    v.SetStringOfSymbol(nullptr, "u");
    const char* text = nullptr;
    EXPECT_EQ(v.GetString(text), 0);
    EXPECT_STREQ(text, "u");
    SymbolValue self("me");
    // Assigning a value to itself must not release the text before copying it, or "me" would be
    // lost.
    self.Assign(self);
    EXPECT_EQ(self.GetString(text), 0);
    EXPECT_STREQ(text, "me");
}

// Strings are indexed by character, integers from the low byte up: index 0 of 0x11223344 is 0x44
// and index 3 is 0x11. Negative and too large indexes give 0.
TEST(SymbolValueBytes, GetByteByKind) {
    SymbolValue s("AB");
    EXPECT_EQ(s.GetByte(0), 'A');
    EXPECT_EQ(s.GetByte(1), 'B');
    EXPECT_EQ(s.GetByte(2), 0);
    EXPECT_EQ(s.GetByte(-1), 0);
    Raw w(KIND_UINT32, 0x11223344);
    EXPECT_EQ(w.GetByte(0), 0x44);
    EXPECT_EQ(w.GetByte(3), 0x11);
    EXPECT_EQ(w.GetByte(8), 0);
}

// Blanks and tabs are skipped even inside an operator, so "<\t=" reads as "<=". Text that isn't
// one of the eight operators returns 1 and leaves the code at its -9 marker.
TEST(SymbolValueParsing, CompareOperators) {
    const struct {
        const char* text;
        int32_t result;
        int32_t code;
    } cases[] = {{"==", 0, 0}, {" != ", 0, 1}, {">", 0, 2},    {" >  = ", 0, 3}, {"<", 0, 4}, {"<\t=", 0, 5},
                 {"&&", 0, 6}, {"| |", 0, 7},  {"= >", 1, -9}, {"=", 1, -9},     {"", 1, -9}, {"<>", 1, -9}};
    for (const auto& c : cases) {
        std::string text = c.text;
        int32_t code = -9;
        EXPECT_EQ(SymbolValue::ParseCompareOp(text.data(), code), c.result) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
}

TEST(SymbolValueParsing, LiteralClasses) {
    const struct {
        const char* text;
        // 1 stands for a quoted string, 2 for a quoted character, 3 for a number and 0 for other
        // text, including empty or blank input. The call itself returns 0 in all these cases, so
        // only the class tells them apart.
        int32_t literalClass;
        // Blanks are removed throughout numbers and other text, so "- 5" becomes "-5". A string
        // literal is left untouched, leading blanks included.
        const char* after;
    } cases[] = {
        {"  'x'", 2, "'x'"},   {"  \"a b\"", 1, "  \"a b\""},
        {"- 5", 3, "-5"},      {" 12 ", 3, "12"},
        {".5", 3, ".5"},       {"+1", 3, "+1"},
        {" a + b ", 0, "a+b"}, {"", 0, ""},
        {"  ", 0, ""},
    };
    for (const auto& c : cases) {
        // ClassifyLiteral edits the buffer in place, so it needs a writable copy. The std::string
        // keeps its old length when the text shrinks, which is why the result is compared as a C
        // string.
        std::string text = c.text;
        int32_t cls = -1;
        EXPECT_EQ(SymbolValue::ClassifyLiteral(text.data(), cls), 0);
        EXPECT_EQ(cls, c.literalClass) << c.text;
        EXPECT_STREQ(text.c_str(), c.after) << c.text;
    }
}

} // namespace
