// The directive writer: the number formats of each form, the refusals, and that what it writes
// reads back as it was given.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "toolchain/asm/eao/tests/Eao_Test_Support.h"

// These tests pin down the text Eao_Writer produces and what it refuses. Accepted directives are
// written, compared with the literal text, then read through Eao_Reader into an Eao_Recorder and
// compared with the values given. Number formatting is also tested alone, against snprintf.
// Refused directives must return 1 and leave the output string untouched, so a caller can go on
// appending to it.
TEST(Eao_Writer, FormatsOfTheForms) {
    struct Case {
        Eao_Form form;
        std::vector<Eao_Value> values;
        const char* written;
    };
    const Case cases[] = {
        {EAO_PRODUCER, {"ZELT_asm"}, ".producer ZELT_asm;"},
        {EAO_VERSION, {2, 2, "B"}, ".version 2, 02, B;"},
        {EAO_COMPDIR, {Eao_Value("C:\\work\\", EAO_STRING)}, ".compdir \"C:\\work\\\";"},
        {EAO_FILE_LINE, {Eao_Value("a.c", EAO_STRING), 1}, ".file \"a.c\", 1;"},
        {EAO_STRIP_DEBUG_INFO, {}, ".StripDebugInfo;"},
        {EAO_DEF_MARKER, {}, ".def;"},
        {EAO_VAL, {-5}, ".val 0xfffffffb;"},
        {EAO_TYPE, {static_cast<int32_t>(0x80000006u)}, ".type 0x80000006;"},
        {EAO_SCL, {-3}, ".scl -3;"},
        {EAO_INIT, {1, 0xAB, 300}, ".init 0x01, 0xab, 0x12c;"},
        {EAO_DIM, {2}, ".dim 2;"},
        {EAO_OPSTART, {0xABCu}, ".opstart 0x00000abc;"},
        {EAO_OPFORCEOPCODE, {0x4fffffffu}, ".opforceopcode 0x4FFFFFFF;"},
        {EAO_OPT_DISABLE, {0x8cdd}, ".optDisable 0x8CDD;"},
        {EAO_OPLABEL, {"RamAddr_7", "PWM", "Period", 4}, ".oplabel RamAddr_7,PWM,Period,4;"},
        {EAO_OPT_VERIFY_END, {3, -1}, ".optVerifyEnd 3,-1;"},
        {EAO_FORCE_WCTL_THREAD, {"F", "T", 1, 2}, ".forceWCTL F, T, 1, 2;"},
        {EAO_DTSTART, {"OV6B2D_NAMELESS_CLASS", "J", 12}, ".dtstart OV6B2D_NAMELESS_CLASS,J,12;"},
        {EAO_PRAGMAAUTODEFMACRO,
         {Eao_Value("N", EAO_STRING), Eao_Value("v \\\"x\\\"", EAO_STRING)},
         ".pragmaautodefmacro \"N\" , \"v \\\"x\\\"\";"},
        {EAO_PRAGMAWRITE, {Eao_Value("h, a; (b;);", EAO_TEXT)}, ".pragmawrite h, a; (b;);\n"},
        // A carriage return inside a string or a text reads back as it was written.
        {EAO_FILE, {Eao_Value("a\rb", EAO_STRING)}, ".file \"a\rb\";"},
        {EAO_FILE, {Eao_Value("end\r", EAO_STRING)}, ".file \"end\r\";"},
        {EAO_FILE, {Eao_Value("\\\r", EAO_STRING)}, ".file \"\\\r\";"},
        {EAO_PRAGMAWRITE, {Eao_Value("a\rb", EAO_TEXT)}, ".pragmawrite a\rb\n"},
        {EAO_VOLATILE, {1}, ".volatile 0x1;"},
    };
    for (const Case& c : cases) {
        std::string out;
        Eao_Writer writer(out);
        ASSERT_EQ(writer.Write(c.form, c.values), 0) << c.written;
        EXPECT_EQ(out, c.written);
        Eao_Recorder r;
        ASSERT_EQ(Eao_Reader::Read(out, r), 0) << c.written;
        // Exactly one directive must come back; text that split into two would otherwise pass on
        // its first part.
        ASSERT_EQ(r.directives.size(), 1u) << c.written;
        EXPECT_EQ(r.directives[0].form, c.form) << c.written;
        EXPECT_EQ(r.directives[0].arguments.size(), c.values.size()) << c.written;
        // The size check above does not end the test, so the loop is bounded by both lists to
        // avoid indexing past the shorter one.
        for (size_t i = 0; i < c.values.size() && i < r.directives[0].arguments.size(); ++i) {
            EXPECT_EQ(r.directives[0].arguments[i].text, c.values[i].text) << c.written;
            EXPECT_EQ(r.directives[0].arguments[i].number, c.values[i].number) << c.written;
        }
    }
}

// The numbers are formatted by hand; each shape must write what its printf format would.
TEST(Eao_Writer, NumbersAsTheirPrintfFormats) {
    // Each row pairs a shape character of AppendNumber with the printf format it must match.
    // isSigned selects the argument type, as %d takes an int and %x an unsigned.
    const struct {
        char shape;
        const char* format;
        bool isSigned;
    } shapes[] = {{'d', "%d", true},      {'2', "%02d", true},    {'h', "0x%x", false},  {'H', "0x%X", false},
                  {'8', "0x%08x", false}, {'9', "0x%08X", false}, {'b', "0x%02x", false}};
    // The values sit where the digit count or padding changes. With %02d, 9 gives 09 but -9 stays
    // -9, as the sign counts towards the width; with 0x%02x, 15 gives 0x0f and 256 gives 0x100.
    // INT32_MIN is here because its negation does not fit in int32_t.
    const int32_t values[] = {
        0,    1,   -1,  9,        10,         -9,        -10,           15,         16,         99,
        100,  255, 256, 0xABCDEF, 0x7FFFFFFF, INT32_MIN, INT32_MIN + 1, 0x0FFFFFFF, 0x10000000, -65536,
        65535};
    for (const auto& s : shapes) {
        for (int32_t v : values) {
            char expected[32];
            if (s.isSigned)
                std::snprintf(expected, sizeof expected, s.format, static_cast<int>(v));
            else
                std::snprintf(expected, sizeof expected, s.format, static_cast<unsigned>(v));
            // Starting from a non-empty string shows that the number is appended and does not
            // replace what is there.
            std::string out = "x";
            Eao_Writer::AppendNumber(out, s.shape, v);
            EXPECT_EQ(out, std::string("x") + expected) << s.format << " of " << v;
        }
    }
}

TEST(Eao_Writer, RefusesWhatWouldNotReadBack) {
    struct Case {
        Eao_Form form;
        std::vector<Eao_Value> values;
        const char* why;
    };
    // Names are refused when the reader would take them differently: 123 is a number, and a//b
    // would end at the comment. A trailing backslash in a string is accepted alone, as in
    // FormatsOfTheForms, but not together with an escaped quote. The last row uses the count
    // itself, one past the last valid form.
    const Case cases[] = {
        {EAO_LINE, {}, "too few values"},
        {EAO_LINE, {1, 2}, "too many values"},
        {EAO_INIT, {}, "a repeated number needs one"},
        {EAO_LINE, {"one"}, "a name for a number"},
        {EAO_TAG, {7}, "a number for a name"},
        {EAO_TAG, {"123"}, "digits read as a number"},
        {EAO_TAG, {"0x1F"}, "reads as a hexadecimal number"},
        {EAO_TAG, {"0b10"}, "reads as a binary number"},
        {EAO_TAG, {""}, "empty name"},
        {EAO_TARGET, {"Unknown???"}, "characters outside a name"},
        {EAO_TAG, {"a b"}, "a blank in a name"},
        {EAO_TAG, {"a//b"}, "a line comment in a name"},
        {EAO_TAG, {"a/*b"}, "a block comment in a name"},
        {EAO_FILE, {Eao_Value("a\nb", EAO_STRING)}, "a line end in a string"},
        {EAO_FILE, {Eao_Value("a\"b", EAO_STRING)}, "a bare quote"},
        {EAO_FILE, {Eao_Value("a\\\"b\\", EAO_STRING)}, "an escaped quote and a trailing backslash"},
        {EAO_PRAGMAWRITE, {Eao_Value("a\nb", EAO_TEXT)}, "a line end in a pragma text"},
        {EAO_PRAGMAWRITE, {Eao_Value("a\r", EAO_TEXT)}, "a carriage return the reader drops"},
        {static_cast<Eao_Form>(EAO_FORM_COUNT), {}, "no such form"},
    };
    for (const Case& c : cases) {
        // The initial content makes a partly written directive visible, which an empty string
        // compared only by result would not.
        std::string out = "kept";
        Eao_Writer writer(out);
        EXPECT_EQ(writer.Write(c.form, c.values), 1) << c.why;
        EXPECT_EQ(out, "kept") << c.why;
    }
    // Names that only look like numbers are names.
    for (const char* name : {"0x", "0b2", "0xG", "12ab", "$1", "_", "src/a", "a\\b/", "/", "12/3"})
        EXPECT_TRUE(Eao_Writer::IsName(name)) << name;
}
