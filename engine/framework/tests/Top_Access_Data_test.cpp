/*
 * Checks how a field descriptor becomes an on-screen field and how edits travel back to the
 * target. Most tests fill a descriptor, bind it to the fixture's target and render it into a
 * shared line buffer. Typed characters are offered to vuad_IsValidChar, which edits that buffer,
 * and vuad_ParseText then turns the buffer into a value and writes it. Rendering comes first,
 * because it sets the columns that later calls work on. The target keeps a log of requests, which
 * shows what was asked and in what order. The last tests cover the type-to-class table and the
 * descriptors that end the process.
 */
#include "engine/framework/windows/Top_Access_Data.h"

#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include "Field_Target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <unistd.h>

namespace {

using field_target::Field_Target;
namespace fid = field_target::id;

// The descriptor members not set here keep their defaults, so a test that needs an index, an
// argument, texts or keys sets them on the result before binding.
Universal_Access_Data Field(uint32_t type, int32_t setting, uint32_t kind, uint32_t shift = 0) {
    Universal_Access_Data d;
    d.type = type;
    d.settingId = setting;
    d.valueKind = kind;
    d.bitShift = shift;
    return d;
}

// googletest builds a new fixture for each test, so register values, unavailable marks and the
// request log do not carry over from one test to the next. Within a test they do, which is why
// some tests clear them midway.
class Fields : public testing::Test {
protected:
    // Slot 0 is where the fixture's target sits. Binding sends no request: the log holds a single
    // entry after one bind and one read.
    std::unique_ptr<Top_Access_Data> Bind(const Universal_Access_Data& d) {
        return Top_Access_Data::CreateBound(d, manager, 0);
    }
    // As a window renders one field at column 0: the text, then the blank over it.
    std::string Render(Top_Access_Data& field) {
        // The size passed is one less than the buffer, which leaves room for the terminator
        // written at end below.
        char* end = field.vuad_Format(line, sizeof line - 1);
        // Columns are inclusive, hence the minus one: "0012" ends at line + 4 and takes columns 0
        // to 3. The blank, and later the parse, work within these columns, so they must be set
        // before either.
        field.SetColumns(0, static_cast<int32_t>(end - line) - 1);
        // Called for available fields too, whose text it leaves alone; only a field whose last
        // read failed gets the dash.
        field.vuad_FormatBlank(line);
        *end = 0;
        return std::string(line, end);
    }

    // Must stay declared before target, whose initializer uses it: members are initialized in
    // declaration order.
    Top_Obj_Mgr manager;
    Field_Target& target = field_target::AddFieldTarget(manager);
    // Shared by Render, vuad_IsValidChar and vuad_ParseText, so a second field rendered here
    // replaces the first one's text.
    char line[512] = {};
};

// The value is shifted down first and masked second: U4 at shift 8 of 0x1234 gives 0x12, then 2.
// The aligned type drops the low three bits, so 0x1237 shows as 1230. A context address has at
// least four digits and grows when the value needs more, an unprintable character shows as a dot,
// and INT is signed.
TEST_F(Fields, HexTypesShowTheirBitsAtTheirWidth) {
    struct Case {
        uint32_t type;
        uint32_t shift;
        uint32_t reg;
        const char* text;
    };
    const Case cases[] = {
        {uad_type::U32, 0, 0x89ABCDEF, "89ABCDEF"},
        {uad_type::U24, 0, 0x89ABCDEF, "ABCDEF"},
        {uad_type::U20, 0, 0x89ABCDEF, "BCDEF"},
        {uad_type::U16, 0, 0x00000012, "0012"},
        {uad_type::U15, 0, 0x0000FFFF, "7FFF"},
        {uad_type::U16_ALIGNED8, 0, 0x00001237, "1230"},
        {uad_type::U12, 0, 0x0000FFFF, "FFF"},
        {uad_type::U10, 0, 0x0000FFFF, "3FF"},
        {uad_type::U9, 0, 0x0000FFFF, "1FF"},
        {uad_type::U8, 0, 0x00001234, "34"},
        {uad_type::U7, 0, 0x000000FF, "7F"},
        {uad_type::U6, 0, 0x000000FF, "3F"},
        {uad_type::U5, 0, 0x000000FF, "1F"},
        {uad_type::U4, 8, 0x00001234, "2"},
        {uad_type::U1, 31, 0x80000000, "1"},
        {uad_type::U1, 30, 0x80000000, "0"},
        {uad_type::BITS2, 4, 0x00000020, "10"},
        {uad_type::BITS2, 4, 0x00000030, "11"},
        {uad_type::CONTEXT_ADDRESS, 0, 0x0012ABCD, "12ABCD"},
        {uad_type::CONTEXT_ADDRESS, 0, 0x00000005, "0005"},
        {uad_type::CHARACTER, 8, 0x00004100, "A"},
        {uad_type::CHARACTER, 0, 0x00000007, "."},
        {uad_type::INT, 0, 0xFFFFFFFB, "-5"},
    };
    for (const Case& c : cases) {
        target.reg32 = c.reg;
        auto field = Bind(Field(c.type, fid::REG32, uad_kind::V32, c.shift));
        EXPECT_EQ(Render(*field), c.text) << "type " << c.type << " over " << std::hex << c.reg;
        EXPECT_TRUE(field->IsAvailable());
    }
}

// The flags add up to 0x6F2D, with a different value in each group, so reading the wrong group
// shows up as a wrong digit. Words of the wide value run from most to least significant, which is
// why a U64 field shows words 2 and 3 even when the request is for 128 bits. With kind NONE no
// view is picked and the value is zero.
TEST_F(Fields, TheValueKindPicksTheViewOfTheRequest) {
    // Flag bits: 1 bit (bit 0), 2 (1-2), 3 (3-5), 4 (6-9), 5 (10-14).
    target.flags = static_cast<uint16_t>(1u | (2u << 1) | (5u << 3) | (0xCu << 6) | (0x1Bu << 10));
    target.v8 = 0xA1;
    target.v16 = 0xB2C3;
    target.v24 = 0xD4E5F6;
    target.wide[0] = 0x01234567;
    target.wide[1] = 0x89ABCDEF;
    target.wide[2] = 0xFEDCBA98;
    target.wide[3] = 0x76543210;
    struct Case {
        uint32_t type;
        int32_t setting;
        uint32_t kind;
        const char* text;
    };
    const Case cases[] = {
        {uad_type::U4, fid::FLAGS, uad_kind::BIT1, "1"},
        {uad_type::U4, fid::FLAGS, uad_kind::BITS2, "2"},
        {uad_type::U4, fid::FLAGS, uad_kind::BITS3, "5"},
        {uad_type::U4, fid::FLAGS, uad_kind::BITS4, "C"},
        {uad_type::U5, fid::FLAGS, uad_kind::BITS5, "1B"},
        {uad_type::U32, fid::NARROW, uad_kind::V8, "000000A1"},
        {uad_type::U32, fid::NARROW, uad_kind::V16, "0000B2C3"},
        {uad_type::U32, fid::NARROW, uad_kind::V24, "00D4E5F6"},
        {uad_type::U128, fid::WIDE, uad_kind::V128, "0123456789ABCDEFFEDCBA9876543210"},
        {uad_type::U64, fid::WIDE, uad_kind::V64, "FEDCBA9876543210"},
        {uad_type::U64, fid::WIDE, uad_kind::V128, "FEDCBA9876543210"},
        {uad_type::U32, fid::WIDE, uad_kind::NONE, "00000000"},
    };
    for (const Case& c : cases) {
        auto field = Bind(Field(c.type, c.setting, c.kind));
        EXPECT_EQ(Render(*field), c.text) << "kind " << c.kind;
    }
}

TEST_F(Fields, TheReadRequestCarriesTheDescriptor) {
    // The shift of 5 is seen twice: it moves the all-ones register down to 0x07FFFFFF, and it
    // travels in the request's size member. The descriptor's argument arrives as the request's
    // address.
    Universal_Access_Data d = Field(uad_type::U32, fid::REG32, uad_kind::V32, 5);
    d.index = 3;
    d.argument = 0x40;
    auto field = Bind(d);
    UInt128 value;
    target.reg32 = 0xFFFFFFFF;
    EXPECT_EQ(field->vuad_ReadValue(value, nullptr), 0x07FFFFFFu);
    ASSERT_EQ(target.log.size(), 1u);
    const Setting_Access_Data& r = target.log[0];
    EXPECT_EQ(r.id, fid::REG32);
    EXPECT_EQ(r.direction, 0);
    EXPECT_EQ(r.valueKind, uad_kind::V32);
    EXPECT_EQ(r.index, 3);
    EXPECT_EQ(r.address, 0x40u);
    EXPECT_EQ(r.size, 5u);
    EXPECT_EQ(r.ready, 1);
    EXPECT_EQ(r.valid, 1);
}

// A write reads the setting, replaces the bits under the shifted mask and sends the whole value
// back. For U4 at shift 8, 0x1234 loses 0xF00 to become 0x1034, and 0xF goes in as 0xF00, giving
// 0x1F34. In the aligned case the low three bits are 7 both in the old register and in the written
// value, so 0x1237 results whichever of the two supplies them.
TEST_F(Fields, WritesChangeOnlyTheFieldsBits) {
    struct Case {
        uint32_t type;
        uint32_t shift;
        uint32_t before;
        uint32_t written;
        uint32_t after;
    };
    const Case cases[] = {
        {uad_type::U4, 8, 0x00001234, 0xF, 0x00001F34},
        {uad_type::U4, 8, 0x00001234, 0x1F, 0x00001F34}, // bits beyond the mask stay out
        {uad_type::U8, 24, 0x00345678, 0xAB, 0xAB345678},
        {uad_type::U16_ALIGNED8, 0, 0x0000FFFF, 0x1237, 0x00001237},
        {uad_type::U1, 31, 0x7FFFFFFF, 1, 0xFFFFFFFF},
        {uad_type::BITS2, 2, 0xFFFFFFFF, 0, 0xFFFFFFF3},
        {uad_type::U32, 0, 0x12345678, 0x9ABCDEF0, 0x9ABCDEF0},
    };
    for (const Case& c : cases) {
        target.reg32 = c.before;
        auto field = Bind(Field(c.type, fid::REG32, uad_kind::V32, c.shift));
        UInt128 v;
        // word[3] is the least significant word, so a value of up to 32 bits goes there.
        v.word[3] = c.written;
        field->vuad_WriteValue(v);
        EXPECT_EQ(target.reg32, c.after) << "type " << c.type << " shift " << c.shift;
    }
    // A read first, then the write with the same request fields.
    ASSERT_GE(target.log.size(), 2u);
    // Each write logs a read and then a write, so the last two entries belong to the last case of
    // the loop.
    const Setting_Access_Data& read = target.log[target.log.size() - 2];
    const Setting_Access_Data& write = target.log.back();
    EXPECT_EQ(read.direction, 0);
    EXPECT_EQ(write.direction, 1);
    EXPECT_EQ(write.id, read.id);
    EXPECT_EQ(write.valueKind, read.valueKind);
    EXPECT_EQ(write.ready, 1);
}

TEST_F(Fields, AWriteFillsEveryViewAndReachesAcrossWords) {
    target.flags = 0;
    auto bits = Bind(Field(uad_type::U4, fid::FLAGS, uad_kind::BITS4));
    UInt128 v;
    v.word[3] = 0x9;
    bits->vuad_WriteValue(v);
    // This refers to the log's own entry, not a copy, so it is checked before the next request is
    // made. The value 9 is binary 1001, so the one-bit view holds 1 while the wider views hold 9.
    const Setting_Access_Data& w = target.log.back();
    EXPECT_EQ(w.Bits4(), 0x9u);
    EXPECT_EQ(w.Bit1(), 1u);
    EXPECT_EQ(w.value8, 0x9u);
    EXPECT_EQ(w.value32, 0x9u);
    EXPECT_EQ(w.value64[1], 0x9u);
    EXPECT_EQ(w.value128[3], 0x9u);
    EXPECT_EQ((target.flags >> 6) & 0xFu, 0x9u) << "the target's own view";

    // An 8-bit field at bit 60 of a 128-bit setting straddles words 1 and 2.
    target.wide[0] = target.wide[1] = target.wide[2] = target.wide[3] = 0xFFFFFFFF;
    // Bits count up from the low end of word 3, so word 2 holds bits 32 to 63 and word 1 holds
    // bits 64 to 95. Bits 60 to 67 are therefore the top digit of word 2 and the bottom digit of
    // word 1, and clearing them must leave the other digits at F.
    auto straddle = Bind(Field(uad_type::U8, fid::WIDE, uad_kind::V128, 60));
    v.word[3] = 0x00;
    straddle->vuad_WriteValue(v);
    EXPECT_EQ(target.wide[0], 0xFFFFFFFFu);
    EXPECT_EQ(target.wide[1], 0xFFFFFFF0u);
    EXPECT_EQ(target.wide[2], 0x0FFFFFFFu);
    EXPECT_EQ(target.wide[3], 0xFFFFFFFFu);
    EXPECT_EQ(Render(*straddle), "00");
}

TEST_F(Fields, HexDigitsAreTypedUpperCaseAndParsedBack) {
    target.reg32 = 0x1234;
    auto field = Bind(Field(uad_type::U16, fid::REG32, uad_kind::V32));
    Render(*field);
    // The flag starts at the opposite of the expected result, here and in later tests, so the
    // check proves that the call set it. A hex digit does not commit: the register changes only at
    // the parse.
    bool commit = true;
    EXPECT_TRUE(field->vuad_IsValidChar('a', line, 1, commit));
    EXPECT_FALSE(commit);
    EXPECT_STREQ(line, "1A34");
    // Refused characters leave the buffer alone, as the parse below still finds 1A34.
    EXPECT_FALSE(field->vuad_IsValidChar('g', line, 2, commit));
    EXPECT_FALSE(field->vuad_IsValidChar(Top_Access_Data::TOGGLE_COMMAND, line, 2, commit));
    EXPECT_EQ(field->vuad_ParseText(line), 0x1A34u);
    EXPECT_EQ(target.reg32, 0x1A34u);

    // 32 characters go as four words, 16 as the two low words.
    target.wide[0] = target.wide[1] = target.wide[2] = target.wide[3] = 0;
    auto wide = Bind(Field(uad_type::U128, fid::WIDE, uad_kind::V128));
    Render(*wide);
    // Only the digits are copied; the terminator after them is the one Render wrote, and the parse
    // uses the columns Render set. The return value is just the lowest word, so the full result is
    // checked on the target.
    std::memcpy(line, "0123456789ABCDEFFEDCBA9876543210", 32);
    EXPECT_EQ(wide->vuad_ParseText(line), 0x76543210u);
    EXPECT_EQ(target.wide[0], 0x01234567u);
    EXPECT_EQ(target.wide[1], 0x89ABCDEFu);
    EXPECT_EQ(target.wide[2], 0xFEDCBA98u);
    EXPECT_EQ(target.wide[3], 0x76543210u);

    // The upper words get a pattern of their own to show that a 64-bit field on a 128-bit setting
    // leaves them as they were.
    target.wide[0] = target.wide[1] = 0x11111111;
    auto u64 = Bind(Field(uad_type::U64, fid::WIDE, uad_kind::V128));
    Render(*u64);
    std::memcpy(line, "AAAAAAAA55555555", 16);
    u64->vuad_ParseText(line);
    EXPECT_EQ(target.wide[0], 0x11111111u);
    EXPECT_EQ(target.wide[1], 0x11111111u);
    EXPECT_EQ(target.wide[2], 0xAAAAAAAAu);
    EXPECT_EQ(target.wide[3], 0x55555555u);
}

// A toggle flips the digit in the buffer and asks for a commit, but the register changes only when
// the text is parsed: 1 at shift 3 gives 8. The two-bit field then writes binary 10 at shift 4,
// adding 0x20 to the 8 already there, which gives 0x28.
TEST_F(Fields, BitFieldsToggleAndCommit) {
    target.reg32 = 0;
    auto bit = Bind(Field(uad_type::U1, fid::REG32, uad_kind::V32, 3));
    EXPECT_EQ(Render(*bit), "0");
    bool commit = false;
    EXPECT_TRUE(bit->vuad_IsValidChar(Top_Access_Data::TOGGLE_COMMAND, line, 0, commit));
    EXPECT_TRUE(commit);
    EXPECT_STREQ(line, "1");
    bit->vuad_ParseText(line);
    EXPECT_EQ(target.reg32, 8u);
    EXPECT_FALSE(bit->vuad_IsValidChar('2', line, 0, commit));

    auto two = Bind(Field(uad_type::BITS2, fid::REG32, uad_kind::V32, 4));
    EXPECT_EQ(Render(*two), "00");
    commit = true;
    EXPECT_TRUE(two->vuad_IsValidChar('1', line, 0, commit));
    EXPECT_FALSE(commit) << "the first digit does not commit";
    EXPECT_TRUE(two->vuad_IsValidChar('0', line, 1, commit));
    EXPECT_TRUE(commit);
    EXPECT_STREQ(line, "10");
    EXPECT_EQ(two->vuad_ParseText(line), 2u);
    EXPECT_EQ(target.reg32, 0x28u);
    commit = false;
    // The toggle flips just the digit under the cursor: column 0 of "10" becomes 0 and the text
    // reads "00".
    EXPECT_TRUE(two->vuad_IsValidChar(Top_Access_Data::TOGGLE_COMMAND, line, 0, commit));
    EXPECT_TRUE(commit) << "the toggle commits in either column";
    EXPECT_STREQ(line, "00");
}

// Each accepted character overwrites the one before, so only '#' is written. Its code 0x23
// replaces 0x41 at shift 8, and the low byte 0x42 stays. Tabs and codes above ASCII are refused.
TEST_F(Fields, CharactersAreTypedAndWrittenByCode) {
    target.reg32 = 0x4142;
    auto c = Bind(Field(uad_type::CHARACTER, fid::REG32, uad_kind::V32, 8));
    EXPECT_EQ(Render(*c), "A");
    bool commit = true;
    EXPECT_TRUE(c->vuad_IsValidChar('z', line, 0, commit));
    EXPECT_FALSE(commit);
    EXPECT_TRUE(c->vuad_IsValidChar(' ', line, 0, commit));
    EXPECT_TRUE(c->vuad_IsValidChar('#', line, 0, commit));
    EXPECT_FALSE(c->vuad_IsValidChar('\t', line, 0, commit));
    EXPECT_FALSE(c->vuad_IsValidChar(200, line, 0, commit));
    EXPECT_FALSE(c->vuad_IsValidChar(Top_Access_Data::TOGGLE_COMMAND, line, 0, commit));
    EXPECT_EQ(c->vuad_ParseText(line), static_cast<uint32_t>('#'));
    EXPECT_EQ(target.reg32, 0x2342u);
}

TEST_F(Fields, IntegersParseDecimalAndANonNumberWritesNothing) {
    target.reg32 = 42;
    auto n = Bind(Field(uad_type::INT, fid::REG32, uad_kind::V32));
    EXPECT_EQ(Render(*n), "42");
    bool commit = false;
    EXPECT_TRUE(n->vuad_IsValidChar('7', line, 0, commit));
    EXPECT_TRUE(commit);
    // The 7 replaced the first digit of the rendered "42", so the text parsed is "72".
    EXPECT_EQ(n->vuad_ParseText(line), 72u);
    EXPECT_EQ(target.reg32, 72u);
    EXPECT_FALSE(n->vuad_IsValidChar(Top_Access_Data::TOGGLE_COMMAND, line, 0, commit))
        << "window commands stay with the window";

    struct Case {
        const char* typed;
        bool written;
        uint32_t value;
    };
    // Parsing takes a leading number and ignores what follows, so "12ab" gives 12. Text without a
    // leading number, or with one too large for 32 bits, is dropped. The register's 0x5555 matches
    // none of the values, so an unwanted write would show.
    const Case cases[] = {
        {"-3", true, 0xFFFFFFFD}, {"x1", false, 0},          {"- ", false, 0},
        {"  ", false, 0},         {"99999999999", false, 0}, {"12ab", true, 12},
    };
    for (const Case& c : cases) {
        target.reg32 = 0x5555;
        std::strcpy(line, c.typed);
        // The parse reads only the field's columns, so they must fit each typed text, or
        // characters left from an earlier case could be read.
        n->SetColumns(0, static_cast<int32_t>(std::strlen(c.typed)) - 1);
        // Counting requests catches more than comparing the register: dropped text must not even
        // cause the read that comes before a write.
        const size_t writes = target.log.size();
        n->vuad_ParseText(line);
        EXPECT_EQ(target.reg32, c.written ? c.value : 0x5555u) << c.typed;
        if (!c.written) {
            EXPECT_EQ(target.log.size(), writes) << "no request at all for " << c.typed;
        }
    }
}

TEST_F(Fields, FloatsShowTheDoubleOfTheLowWordsAndTakeNothing) {
    const double number = -1234.5;
    uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    // The double's low half goes in word 2 and its high half in word 3, the reverse of the order
    // used for integers. For -1234.5 the high half is 0xC0934A00 and the low half is zero, so
    // swapped halves would show a different number.
    target.wide[2] = static_cast<uint32_t>(bits);
    target.wide[3] = static_cast<uint32_t>(bits >> 32);
    auto f = Bind(Field(uad_type::F64, fid::WIDE, uad_kind::V128));
    EXPECT_EQ(Render(*f), "-1.23450000e+03");
    bool commit = false;
    EXPECT_TRUE(f->vuad_IsValidChar('9', line, 0, commit));
    EXPECT_TRUE(commit);
    // Typing is accepted and commits, yet the parse returns 0 and leaves the target's words as
    // they were.
    EXPECT_EQ(f->vuad_ParseText(line), 0u);
    EXPECT_EQ(target.wide[3], static_cast<uint32_t>(bits >> 32));
}

TEST_F(Fields, TimeTextsByValueKind) {
    // 1,234,567.891 234 ns.
    target.time = Time96::FromMicroseconds(1234.567891234);
    // The last argument sets the decimals of the display kind only: one here gives 567.9, and two
    // further down gives 234.57. The nanosecond kind keeps two decimals and the plain microsecond
    // kind three, without a unit.
    manager.GetTime().SetDisplaySettings(TIME_UNIT_NS, 1, 1);
    auto display = Bind(Field(uad_type::TIME_TEXT, fid::TIME, uad_kind::TIME_DISPLAY));
    auto ns = Bind(Field(uad_type::TIME_TEXT, fid::TIME, uad_kind::TIME_NS));
    auto us = Bind(Field(uad_type::TIME_TEXT, fid::TIME, uad_kind::NONE));
    EXPECT_EQ(Render(*display), "1,234,567.9 nS");
    EXPECT_EQ(Render(*ns), "1,234,567.89 nS");
    EXPECT_EQ(Render(*us), "1,234.568");
    manager.GetTime().SetDisplaySettings(TIME_UNIT_US, 1, 2);
    EXPECT_EQ(Render(*display), "1,234.57 uS") << "the display follows the manager's setting";

    target.time = Time96::FromMicroseconds(0.5);
    EXPECT_EQ(Render(*ns), "500.00 nS") << "at least three integer digits";
    EXPECT_EQ(Render(*us), "0.500");
    bool commit = false;
    // The character is refused, yet the flag still comes back true, so a caller has to look at
    // both results.
    EXPECT_FALSE(ns->vuad_IsValidChar('1', line, 0, commit));
    EXPECT_TRUE(commit);
}

// The field keeps its own copy, so the target may change or free its string after the read. A
// longer text is cut to TEXT_SIZE - 1 characters, which leaves room for the terminator.
TEST_F(Fields, TargetTextsAreCopiedAtTheRead) {
    target.text = "Parallel Port 1";
    auto text = Bind(Field(uad_type::TARGET_TEXT, fid::TEXT, uad_kind::NONE));
    EXPECT_EQ(Render(*text), "Parallel Port 1");
    target.text = "gone";
    EXPECT_STREQ(text->GetLastText(), "Parallel Port 1") << "the target's pointer is not kept";
    target.text.assign(1000, 'y');
    EXPECT_EQ(Render(*text), std::string(Top_Access_Data::TEXT_SIZE - 1, 'y'));
}

// The dash sits at index (width - 1) / 2, left of centre for even widths: index 1 of 4 and index 3
// of 8. Availability is decided anew at each read, so a field recovers without being bound again.
TEST_F(Fields, BlankFieldsShowADashInTheMiddle) {
    struct Case {
        uint32_t type;
        const char* blank;
    };
    const Case cases[] = {
        {uad_type::U8, "- "},
        {uad_type::U16, " -  "},
        {uad_type::U32, "   -    "},
        {uad_type::U4, "-"},
        {uad_type::U128, "               -                "},
    };
    target.unavailable[fid::REG32] = 1;
    for (const Case& c : cases) {
        auto field = Bind(Field(c.type, fid::REG32, uad_kind::V32));
        EXPECT_EQ(Render(*field), c.blank);
        EXPECT_FALSE(field->IsAvailable());
    }
    target.unavailable.clear();
    auto field = Bind(Field(uad_type::U16, fid::REG32, uad_kind::V32));
    target.reg32 = 0xBEEF;
    EXPECT_EQ(Render(*field), "BEEF") << "available again at the next read";
}

TEST_F(Fields, ContextAddressesShowXWhenMissingAndStayEditable) {
    target.unavailable[fid::REG32] = 1;
    auto field = Bind(Field(uad_type::CONTEXT_ADDRESS, fid::REG32, uad_kind::V32));
    EXPECT_EQ(Render(*field), "XXXX");
    EXPECT_TRUE(field->IsAvailable());
    EXPECT_TRUE(field->IsEditable());
    bool commit = false;
    // The 3 replaces the first X to give "3XXX", and the parse stops at the next X. This type
    // stays editable without a value so that an address can be entered.
    EXPECT_TRUE(field->vuad_IsValidChar('3', line, 0, commit));
    target.unavailable.clear();
    EXPECT_EQ(field->vuad_ParseText(line), 3u) << "the digits up to the first X";
    EXPECT_EQ(target.reg32, 3u);

    target.contextAddress = 0x1F0;
    target.contextResult = 0;
    uint32_t address = 0;
    Time96 when;
    uint8_t found = 0;
    // The field passes its own setting id and the caller's number to the target, then hands back
    // the target's address and result code. Here 0 means a location was given and 1 means none.
    EXPECT_EQ(field->vuad_GetLocation(0x25, address, when, found), 0);
    EXPECT_EQ(address, 0x1F0u);
    ASSERT_EQ(target.contextAsks.size(), 1u);
    EXPECT_EQ(target.contextAsks[0].first, fid::REG32);
    EXPECT_EQ(target.contextAsks[0].second, 0x25);
    target.contextResult = 1;
    EXPECT_EQ(field->vuad_GetLocation(0, address, when, found), 1);

    auto plain = Bind(Field(uad_type::U16, fid::REG32, uad_kind::V32));
    EXPECT_EQ(plain->vuad_GetLocation(0, address, when, found), 1) << "other fields have no location";
}

// Two texts have keys and can be chosen. The third has none, which ends the list, and it serves
// only to give the blank its width of six. "Low " carries a trailing space because keyed texts
// must be equally long.
Universal_Access_Data States() {
    Universal_Access_Data d = Field(uad_type::STRING4, fid::REG32, uad_kind::V32);
    d.texts[0] = "Low ";
    d.texts[1] = "High";
    d.texts[2] = "~~~~~~";
    d.keys[0] = 'L';
    d.keys[1] = 'H';
    return d;
}

TEST_F(Fields, EnumerationsShowTheTextOfTheValue) {
    auto field = Bind(States());
    EXPECT_EQ(field->GetTextCount(), 2);
    target.reg32 = 0;
    EXPECT_EQ(Render(*field), "Low ");
    target.reg32 = 5;
    EXPECT_EQ(Render(*field), "High") << "values past the last text show the last";
    target.unavailable[fid::REG32] = 1;
    EXPECT_EQ(Render(*field), "  -   ") << "as wide as the text after the keyed ones";
}

// Unlike the digit fields, a key here writes to the target inside vuad_IsValidChar and renders the
// new text, with no parse needed. Going from 0xF0 to 0xF1 shows that the bits outside the field
// are kept.
TEST_F(Fields, EnumerationsTakeKeysAndCycle) {
    auto field = Bind(States());
    target.reg32 = 0xF0;
    EXPECT_EQ(Render(*field), "Low ");
    bool commit = false;
    EXPECT_TRUE(field->vuad_IsValidChar('H', line, 0, commit));
    EXPECT_TRUE(commit);
    EXPECT_EQ(target.reg32, 0xF1u);
    EXPECT_STREQ(line, "High") << "re-rendered in place";
    commit = false;
    EXPECT_TRUE(field->vuad_IsValidChar(Top_Access_Data::TOGGLE_COMMAND, line, 0, commit));
    EXPECT_EQ(target.reg32, 0xF0u) << "the cycle wraps after the last text";
    EXPECT_TRUE(field->vuad_IsValidChar(Top_Access_Data::TOGGLE_COMMAND, line, 0, commit));
    EXPECT_EQ(target.reg32, 0xF1u);
    commit = false;
    EXPECT_FALSE(field->vuad_IsValidChar('x', line, 0, commit));
    EXPECT_FALSE(commit);
    EXPECT_FALSE(field->vuad_IsValidChar(313, line, 0, commit));

    Universal_Access_Data fixed = States();
    fixed.readOnly = 1;
    auto readOnly = Bind(fixed);
    EXPECT_FALSE(readOnly->IsEditable());
    EXPECT_FALSE(readOnly->vuad_IsValidChar('L', line, 0, commit));
    target.unavailable[fid::REG32] = 1;
    // This render reads the setting again, which is how the field learns that it is unavailable
    // and must refuse keys.
    Render(*field);
    EXPECT_FALSE(field->vuad_IsValidChar('L', line, 0, commit));
    target.unavailable.clear();
    EXPECT_EQ(target.reg32, 0xF1u);
}

// The zero key at index 2 ends the list. The text there is still copied for the blank, while the
// one at index 3 is left null and its odd length causes no error.
TEST_F(Fields, BindTakesTheTextsUpToTheFirstZeroKey) {
    Universal_Access_Data d = States();
    d.texts[3] = "ignored, of another length";
    d.keys[3] = 'I'; // after the zero key: not counted
    auto field = Bind(d);
    EXPECT_EQ(field->GetTextCount(), 2);
    EXPECT_EQ(field->texts[3], nullptr);
    EXPECT_STREQ(field->texts[2], "~~~~~~");
}

TEST_F(Fields, FileNamesShowTheNameAndReportAChange) {
    auto field = Bind(Field(uad_type::FILE_NAME, fid::FILE, uad_kind::NONE));
    EXPECT_EQ(Render(*field), "-No File Open-");
    target.file = "/tmp/probe.vec";
    EXPECT_EQ(Render(*field), "/tmp/probe.vec");
    int32_t targetIndex = -1;
    int32_t setting = -1;
    EXPECT_FALSE(field->vuad_GetFileRef(targetIndex, setting));
    bool commit = false;
    EXPECT_FALSE(field->vuad_IsValidChar(313, line, 0, commit));
    // Return is what marks the file as changed; the refused key before it does not.
    // vuad_GetFileRef then names the target and setting once and clears the mark, so a caller must
    // act on the first true result.
    EXPECT_TRUE(field->vuad_IsValidChar('\r', line, 0, commit));
    EXPECT_TRUE(commit);
    EXPECT_TRUE(field->vuad_GetFileRef(targetIndex, setting));
    EXPECT_EQ(targetIndex, 0);
    EXPECT_EQ(setting, fid::FILE);
    EXPECT_FALSE(field->vuad_GetFileRef(targetIndex, setting)) << "the change is reported once";
}

// The address lives in the field, so rendering and parsing work without a request. Typing f over
// the first digit of 01A0 gives F1A0, which the parse stores in the field itself.
TEST_F(Fields, AnAddressFieldKeepsItsOwnValue) {
    auto field = Bind(Field(uad_type::ADDRESS, fid::REG32, uad_kind::V32));
    auto* address = dynamic_cast<Address_Data*>(field.get());
    ASSERT_NE(address, nullptr);
    address->SetAddress(0x1A0);
    EXPECT_EQ(Render(*field), "01A0");
    bool commit = false;
    EXPECT_TRUE(field->vuad_IsValidChar('f', line, 0, commit));
    EXPECT_EQ(field->vuad_ParseText(line), 0xF1A0u);
    EXPECT_EQ(address->GetAddress(), 0xF1A0u);
    EXPECT_TRUE(target.log.empty()) << "the target is never asked";
}

TEST(FieldClasses, EachTypeMakesItsClass) {
    struct Case {
        uint32_t type;
        const char* name;
        bool hex;
    };
    const Case cases[] = {
        {0, "U128_Data", true},        {1, "U64_Data", true},         {2, "U32_Data", true},
        {3, "U24_Data", true},         {4, "U20_Data", true},         {5, "U16_Data", true},
        {6, "U15_Data", true},         {7, "U16_Data", true},         {8, "U12_Data", true},
        {9, "U10_Data", true},         {10, "U8_Data", true},         {11, "U9_Data", true},
        {12, "U8_Data", true},         {13, "U8_Data", true},         {14, "U5_Data", true},
        {15, "U4_Data", true},         {16, "U1_Data", true},         {17, "_2Bit_Data", true},
        {18, "ContextAddrData", true}, {19, "Address_Data", true},    {20, "Char_Data", true},
        {21, "String_Data", true},     {25, "String_Data", true},     {27, "Int_Data", false},
        {28, "F64_Data", false},       {29, "File_Name_Data", false}, {30, "Random_Data", false},
        {31, "Random_Data", false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Top_Access_Data> field = Top_Access_Data::Create(c.type);
        const std::string name = typeid(*field).name();
        // typeid names are implementation-defined and may be mangled, so the class name is
        // searched for within the string rather than compared whole. Several type numbers share a
        // class, such as 10, 12 and 13 for U8_Data.
        EXPECT_NE(name.find(c.name), std::string::npos) << c.type << ": " << name;
        EXPECT_EQ(dynamic_cast<Top_Hex_Data*>(field.get()) != nullptr, c.hex) << c.type;
    }
    // Type 17 must also be a U1_Data, so code that handles one-bit fields through that class
    // accepts the two-bit field too.
    EXPECT_NE(dynamic_cast<U1_Data*>(Top_Access_Data::Create(17).get()), nullptr);
    // Masks are laid out like values, with the lowest word last: a 64-bit type fills words 2 and
    // 3, and a type with no bits of its own has an empty mask.
    UInt128 mask = Top_Access_Data::TypeMask(uad_type::U64);
    EXPECT_EQ(mask.word[1], 0u);
    EXPECT_EQ(mask.word[2], 0xFFFFFFFFu);
    EXPECT_EQ(Top_Access_Data::TypeMask(uad_type::STRING3).word[3], 7u);
    EXPECT_EQ(Top_Access_Data::TypeMask(uad_type::TIME_TEXT).word[3], 0u);
}

// Runs a body that is expected to end the process. A death test matches only standard error, so
// standard output is sent there first, and closing standard input keeps a prompt from waiting for
// a key. Both changes last for the life of the process, so call it only inside EXPECT_EXIT, which
// runs it in a child.
void InChild(const std::function<void()>& body) {
    dup2(2, 1);
    close(0);
    body();
}

TEST(FieldClassesDeath, UnknownTypesAreUnrecoverable) {
    // 26 is a gap between known types, 32 is the first number past the last one, and the third is
    // the largest 32-bit value. Create and TypeMask must both refuse them.
    for (uint32_t type : {26u, 32u, 0xFFFFFFFFu}) {
        EXPECT_EXIT(InChild([&] { Top_Access_Data::Create(type); }), testing::ExitedWithCode(1),
                    "Unrecoverable Error:(.|\n)*Unknown UAD Data Type")
            << type;
        EXPECT_EXIT(InChild([&] { Top_Access_Data::TypeMask(type); }), testing::ExitedWithCode(1),
                    "Unknown UAD Data Type");
    }
}

TEST(FieldClassesDeath, TextsOfUnequalLengthAreUnrecoverable) {
    Universal_Access_Data d = States();
    // Six characters against the four of "Low ". The keyless third text is also six long, so
    // matching that one does not help: keyed texts are compared with each other.
    d.texts[1] = "Higher";
    EXPECT_EXIT(InChild([&] {
                    Top_Obj_Mgr manager;
                    Top_Access_Data::CreateBound(d, manager, 0);
                }),
                testing::ExitedWithCode(1),
                "Unrecoverable Error:(.|\n)*All strings in each Universal Access Data element must have the "
                "exact same number of characters.\r\nThe following string was not the same size as it's "
                "element partners:\r\n\r\n       Higher");
}

} // namespace
