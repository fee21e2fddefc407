/*
 * Pins the exact text the eTPU disassembler prints for opcodes, field lists and entry-table words,
 * using GoogleTest. Raw words go through ETpuOpcode::DisAsm; opcodes assembled by hand from fields
 * go through DisAsmChild, so that a case can hold one ALU, RAM, channel or flow item and nothing
 * else. The helpers supply line buffers, a map-backed label lookup and the field editing, and the
 * tests then compare whole strings, spacing and semicolons included. An opcode has to be cracked
 * before its fields are edited or printed, and a field is cleared before a new value goes in. The
 * last groups cover fatal buffer errors, the field dump and the 32 conditions of both entry
 * tables.
 */
#include "common/Text.h"
#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/tests/ETpuTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using etpu_test::FatalPattern;
using etpu_test::PrepareToDie;
using etpu_test::Word;

namespace {

// Label lookup backed by a plain map from byte address to name. A test can fill or change the
// labels between two disassemblies of the same word, since the lookup reads the map afresh at each
// call.
class MapLabels : public ETpuLabelLookup {
public:
    bool HasLabel(uint32_t address) const override { return labels.count(address) != 0; }
    // Returns 0 when a label was written and 1 when the address has none, in which case text stays
    // untouched. A name longer than the buffer is cut by snprintf before demangling, so the
    // demangler sees the shortened, terminated text.
    int32_t FindLabel(uint32_t address, char* text, size_t size, bool demangle) const override {
        auto it = labels.find(address);
        if (it == labels.end()) {
            return 1;
        }
        std::snprintf(text, size, "%s", it->second.c_str());
        if (demangle) {
            Text::DemangleInPlace(text);
        }
        return 0;
    }
    std::map<uint32_t, std::string> labels;
};

// Output storage for one disassembly. The pointer array refers to the object's own buffers, so a
// copied Lines would still point into the original; create one where it is used and pass it by
// address. The line buffers start uninitialised, while the two format names start as empty
// strings.
struct Lines {
    char buffers[kETpuDisAsmMaxLines][kETpuDisAsmLineSize];
    char* pointers[kETpuDisAsmMaxLines];
    char format1[kETpuDisAsmLineSize] = "";
    char format2[kETpuDisAsmLineSize] = "";
    Lines() {
        for (int32_t i = 0; i < kETpuDisAsmMaxLines; ++i) {
            pointers[i] = buffers[i];
        }
    }
    // Copies the first count lines into strings. The count must be the one the disassembler
    // returned: lines past it hold no text yet, and a larger value would read buffers that were
    // not written.
    std::vector<std::string> Of(int32_t count) const {
        return std::vector<std::string>(buffers, buffers + count);
    }
};

// Disassembles a raw word, which DisAsm cracks itself. The format names are dropped here; a test
// that checks them has to keep its own Lines.
std::vector<std::string> DisAsmWord(uint32_t word, const ETpuLabelLookup* labels = nullptr) {
    Lines lines;
    int32_t count = ETpuOpcode::DisAsm(word, lines.pointers, kETpuDisAsmMaxLines, lines.format1,
                                       lines.format2, kETpuDisAsmLineSize, labels);
    return lines.Of(count);
}

// Prints an opcode that is already cracked and perhaps edited, which a raw word could not express,
// such as one with a symbol attached or with most fields removed. Passing an uncracked opcode ends
// the process.
std::vector<std::string> DisAsmOpcode(const ETpuOpcode& op, const ETpuLabelLookup* labels = nullptr) {
    Lines lines;
    int32_t count = op.DisAsmChild(lines.pointers, kETpuDisAsmMaxLines, lines.format1, lines.format2,
                                   kETpuDisAsmLineSize, labels);
    return lines.Of(count);
}

// Puts a value into the field it belongs to, found through the tables, replacing what the crack or
// an earlier call left there. The ASSERT needs a void function and leaves only this helper on
// failure, so the calling test carries on with the field cleared.
void Set(ETpuOpcode& op, int32_t value) {
    const char* message = nullptr;
    op.ClearField(TheETpuTables().FieldOfValue(value));
    ASSERT_EQ(op.SetFieldValue(value, message), 0) << value;
}

// An opcode cracked from a B1 word and left with only the listed fields and values, so that each case
// prints exactly what it is about.
ETpuOpcode Built(std::initializer_list<int32_t> keepFields, std::initializer_list<int32_t> values) {
    ETpuOpcode op;
    // Cracking comes first because an opcode that was not cracked cannot be printed. The word
    // itself matters little, as the loop below strips the fields that the caller did not ask to
    // keep.
    op.CrackOpcode(0x80000000u, false);
    // Field numbers start at 1, and the loop stops before EIF_OPCODE_FORCED, so that field and
    // those numbered after it are left as the crack set them.
    for (int32_t f = 1; f < EIF_OPCODE_FORCED; ++f) {
        bool keep = false;
        for (int32_t k : keepFields) {
            keep = keep || k == f;
        }
        if (!keep) {
            op.ClearField(f);
        }
    }
    // Values go in after the clearing, so a value may belong to a field that was not kept:
    // Built({}, {EIV_RD_NIL}) ends up with that one field set.
    for (int32_t v : values) {
        Set(op, v);
    }
    return op;
}

// The B1 crack of 0x80000000 gives a = p_7_0 and p.
ETpuOpcode Arith(std::initializer_list<int32_t> values, int64_t immediate = -1) {
    // Keeps the destination and both sources of the crack and adds the given values. A negative
    // immediate means that the B source stays register p; zero is a real immediate, which is why
    // the parameter is a signed 64-bit number and can still hold the full unsigned 32-bit range.
    ETpuOpcode op = Built({EIF_ABD, EIF_ABS, EIF_BBS}, values);
    if (immediate >= 0) {
        const char* message = nullptr;
        op.ClearField(EIF_BBS);
        // EXPECT rather than ASSERT, because this function returns a value and a GoogleTest ASSERT
        // can only be used where the function returns void.
        EXPECT_EQ(op.SetFieldValueAndConst(EIV_BBS_IMM, static_cast<uint32_t>(immediate), message), 0);
    }
    return op;
}

// The text formatter writes by hand what snprintf would: the same characters, the same cut at every
// buffer size and the same result, for the directives it knows and the ones it hands on.
TEST(ETpuFormatText, AsSnprintfAtEverySize) {
    // Failures are collected instead of asserted on the spot, so one bad size does not stop the
    // remaining formats from being run.
    std::vector<std::string> failures;
    auto check = [&](const char* what, auto fast, auto reference) {
        // The longest text among the cases is 32 characters, the one starting with "alu  ", so
        // sizes up to 47 cover the empty buffer, each possible cut, the exact fit of 33 with the
        // terminator, and room to spare.
        for (size_t size = 0; size < 48; ++size) {
            char a[64];
            char b[64];
            // Both buffers get the same filler and are compared over their full 64 bytes. A byte
            // written beyond the permitted size, or after the terminator, therefore shows up as a
            // difference even though the strings look equal.
            std::memset(a, '#', sizeof a);
            std::memset(b, '#', sizeof b);
            // With size 0 snprintf accepts a null buffer and still returns the length the full
            // text would have, so the formatter is held to the same behaviour.
            const int ra = fast(size == 0 ? nullptr : a, size);
            const int rb = reference(size == 0 ? nullptr : b, size);
            if (ra != rb || std::memcmp(a, b, sizeof a) != 0)
                failures.push_back(std::string(what) + " at size " + std::to_string(size));
        }
    };
// A macro, since the argument list is needed three times: once as text to name the case and once
// in each lambda. The lambdas capture nothing, so the arguments of a case must be constants.
#define VREX_FORMAT_CASE(...)                                                                                \
    check(                                                                                                   \
        #__VA_ARGS__, [](char* t, size_t n) { return ETpuFormatText(t, n, __VA_ARGS__); },                   \
        [](char* t, size_t n) { return std::snprintf(t, n, __VA_ARGS__); })
    VREX_FORMAT_CASE("nop;;");
    VREX_FORMAT_CASE("%s", "");
    VREX_FORMAT_CASE("%s %s", "alu  ", "a = p + 0x8D, SampleFlags;");
    VREX_FORMAT_CASE("  // %s", "0x134");
    VREX_FORMAT_CASE("*((global %s *) 0x%X)", "int32", 0x134u);
    // A zero flag without a width pads nothing, so the value 0 prints as 0x0.
    VREX_FORMAT_CASE("0x%0X", 0u);
    VREX_FORMAT_CASE("0x%0X", 0xFFFFFFFFu);
    // The smallest int, written as a subtraction because 2147483648 does not fit an int. It has no
    // positive counterpart, which makes it the edge case for code that prints a sign and then the
    // magnitude.
    VREX_FORMAT_CASE("%s %s %d", "a", "<<", -2147483647 - 1);
    VREX_FORMAT_CASE("%d|%d|%d", 0, -1, 2147483647);
    VREX_FORMAT_CASE("%u|%u", 0u, 4294967295u);
    VREX_FORMAT_CASE("%x|%X|%x", 0xabcdefu, 0xabcdefu, 0u);
    VREX_FORMAT_CASE("%c%c 100%%", 'o', 'k');
    VREX_FORMAT_CASE(" lock semaphore %u,", 3u);
    // Handed on: a width, a precision, a length modifier, a zero flag with a width.
    VREX_FORMAT_CASE("Addr 0x%03X, %s", 0x1Fu, "x");
    VREX_FORMAT_CASE("%5s|%-4d|", "ab", 7);
    VREX_FORMAT_CASE("%.2s", "abcdef");
    VREX_FORMAT_CASE("%ld", 123456789L);
    VREX_FORMAT_CASE("%08X", 0xABCu);
#undef VREX_FORMAT_CASE
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? std::string() : failures.front());
}

TEST(ETpuDisAsmWord, NopWordsAndWholeWords) {
    struct Case {
        uint32_t word;
        std::vector<std::string> lines;
        const char* format;
    };
    // The branch field counts 32-bit words while the text shows byte addresses: 0x91 * 4 = 0x244
    // and 0x3FFF * 4 = 0xFFFC. FLS set to 1 means no_flush, and 0 means flush. Items of one
    // instruction are closed by a single semicolon, the last one by two.
    const Case cases[] = {
        {0x4FFFFFFFu, {"nop;;"}, "FormatC1"},
        {0xFFFFFFFFu, {"nop;;"}, "FormatF1"},
        // p = 0 + immediate 0, then return with flush.
        {0x00000000u, {"alu    p = ((u24) 0)+0x0;", "seq   return, flush;;"}, "FormatA1"},
        // Always-taken branch to BAF 0x91.
        {Word(EFMT_E4, {{EIF_BCC_5_5, 1}, {EIF_BCC_4_0, 31}, {EIF_BAF_13_0, 0x91}}),
         {"seq   goto addr_0x244, flush;;"},
         "FormatE4"},
        // Conditional call without flush.
        {Word(EFMT_E4, {{EIF_BCC_4_0, 14}, {EIF_BCF, 1}, {EIF_JC, 1}, {EIF_FLS, 1}, {EIF_BAF_13_0, 0x3FFF}}),
         {"seq   if ChannelFlag0==true then call addr_0xFFFC, no_flush;;"},
         "FormatE4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // DisAsm is called directly because the format names are checked as well; for these words
        // both name outputs carry the same text.
        Lines lines;
        int32_t count = ETpuOpcode::DisAsm(c.word, lines.pointers, kETpuDisAsmMaxLines, lines.format1,
                                           lines.format2, kETpuDisAsmLineSize, nullptr);
        EXPECT_EQ(lines.Of(count), c.lines);
        EXPECT_STREQ(lines.format1, c.format);
        EXPECT_STREQ(lines.format2, c.format);
    }
}

TEST(ETpuDisAsmArith, EveryExpressionForm) {
    struct Case {
        std::vector<int32_t> values;
        int64_t immediate;
        const char* text;
    };
    // Inverting B gives ~p = -p-1, so the plain form reads p_7_0-p-1 and a carry-in of 1 cancels
    // the -1. Shift counts are powers of two: B = 2 shifts by 2^(2+1) = 8 and B = 3 by 2^(3+1) =
    // 16, which the register form spells as 2^^(p+1). The fractional products scale B up to 24
    // bits, by 8 for a 16-bit operand and by 16 for an 8-bit one. An immediate of -1 keeps p as
    // the B source.
    const Case cases[] = {
        {{EIV_ALU_ADD}, -1, "a = p_7_0+p"},
        {{EIV_ALU_ADD, EIV_CIN_1}, -1, "a = p_7_0+p+1"},
        {{EIV_ALU_ADD, EIV_BINV_INVERTED}, -1, "a = p_7_0-p-1"},
        {{EIV_ALU_ADD, EIV_BINV_INVERTED, EIV_CIN_1}, -1, "a = p_7_0-p"},
        {{EIV_ALU_ADD, EIV_BINV_INVERTED, EIV_CIN_1}, 0x10, "a = p_7_0+max"},
        {{EIV_ALU_ADD}, 0xABC, "a = p_7_0+0xABC"},
        {{EIV_ALU_OR, EIV_BINV_INVERTED}, -1, "a = p_7_0 | ~p"},
        {{EIV_ALU_XOR}, -1, "a = p_7_0 ^ p"},
        {{EIV_ALU_AND}, -1, "a = p_7_0 & p"},
        {{EIV_ALU_BIT_CFLAG}, -1, "a = p_7_0.bit(p) <<>> cFlag"},
        {{EIV_ALU_SHL}, 2, "a = p_7_0 << 8"},
        {{EIV_ALU_SHR}, 3, "a = p_7_0 >> 16"},
        {{EIV_ALU_SHR}, -1, "a = p_7_0 >> (2^^(p+1))"},
        {{EIV_ALU_ROR, EIV_CIN_1}, -1, "a = p_7_0 >>R (2^^(p+ [!!!CIN ASSERTION IGNORED!!!]+1))"},
        {{EIV_ALU_ABS_VAL}, -1, "a = |p_7_0+p|"},
        {{EIV_ALU_BITSET}, -1, "a = p_7_0 | (1<<p)"},
        {{EIV_ALU_BITCLR}, -1, "a = p_7_0 & ~(1<<p)"},
        {{EIV_ALU_ADD_CARRY}, -1, "a = p_7_0 + p + cFlag"},
        {{EIV_ALU_ADD_CARRY, EIV_BINV_INVERTED}, -1, "a = p_7_0 - p - cFlag"},
        {{EIV_ALU_ADD_CARRY, EIV_BINV_INVERTED, EIV_CIN_1}, 5, "a = p_7_0 - max + cFlag"},
        {{EIV_ALU_ADD_SHL1}, -1, "a = (p_7_0+p) << 1"},
        {{EIV_ALU_ADD_SHR1, EIV_CIN_1}, -1, "a = (p_7_0+p+1) >> 1"},
        {{EIV_ALU_ADD_ROR1}, -1, "a = (p_7_0+p) >>R 1"},
        {{EIV_ALU_DIVU16}, -1, "mac = p_7_0 / ((u16) p)"},
        {{EIV_ALU_MAC_S24}, -1, "mac = (p_7_0 * ((s24) p)) + mac"},
        {{EIV_ALU_MUL_U24}, -1, "mac = p_7_0 * ((u24) p)"},
        {{EIV_ALU_FRAC_MUL_S16}, -1, "mac = p_7_0 * ((s16) p * (1<<8))"},
        {{EIV_ALU_FRAC_MUL_U8, EIV_CIN_1}, -1, "mac = p_7_0 * ((u8) (p+1) * (1<<16))"},
        {{EIV_ALU_RESERVED_ALUOP}, 0x7, "a = p_7_0 [RESERVED! ALUOP==Rsvd] 0x7"},
        // Conditions and casts of the A operand.
        {{EIV_ALU_ADD, EIV_ASCE_IF_C1}, -1, "if  cFlag then a = p_7_0+p"},
        {{EIV_ALU_ADD, EIV_ASCE_IF_C0}, -1, "if !cFlag then a = p_7_0+p"},
        {{EIV_ALU_ADD, EIV_ASCE_IF_Z1}, -1, "if  z then a = p_7_0+p"},
        {{EIV_ALU_ADD, EIV_ASCE_IF_Z0}, -1, "if !z then a = p_7_0+p"},
        {{EIV_ALU_ADD, EIV_ASCE_IF_N1}, -1, "if  n then a = p_7_0+p"},
        {{EIV_ALU_ADD, EIV_SEXT_SIGNED}, -1, "a = ((s24) p_7_0)+p"},
        {{EIV_ALU_ADD, EIV_SEXT_SIGNED, EIV_ASCE_SIZE8}, -1, "a = ((s8) p_7_0)+p"},
        {{EIV_ALU_ADD, EIV_SEXT_SIGNED, EIV_ASCE_SIZE16}, -1, "a = ((s16) p_7_0)+p"},
        {{EIV_ALU_ADD, EIV_SEXT_UNSIGNED, EIV_ASCE_SIZE8}, -1, "a = ((u8) p_7_0)+p"},
        {{EIV_ALU_ADD, EIV_SEXT_UNSIGNED, EIV_ASCE_SIZE16}, -1, "a = ((u16) p_7_0)+p"},
        {{EIV_ALU_ADD, EIV_SEXT_UNSIGNED}, -1, "a = p_7_0+p"},
        // Flag sampling joins the item.
        {{EIV_ALU_ADD, EIV_CCS_SAVE}, -1, "a = p_7_0+p, SampleFlags"},
        {{EIV_ALU_ADD, EIV_CCSV_SAVE16}, -1, "a = p_7_0+p, SampleFlags16"},
    };
    // Each case starts from a fresh opcode holding just the destination and the two sources, so no
    // modifier leaks from one row into the next.
    for (const Case& c : cases) {
        ETpuOpcode op = Built({EIF_ABD, EIF_ABS, EIF_BBS}, {});
        for (int32_t v : c.values) {
            Set(op, v);
        }
        if (c.immediate >= 0) {
            const char* message = nullptr;
            // The register source has to leave the field before the immediate, selector and
            // constant together, can take its place.
            op.ClearField(EIF_BBS);
            ASSERT_EQ(op.SetFieldValueAndConst(EIV_BBS_IMM, static_cast<uint32_t>(c.immediate), message), 0);
        }
        // The ALU item is the whole instruction here, so one line is expected and it carries the
        // closing double semicolon.
        EXPECT_EQ(DisAsmOpcode(op), std::vector<std::string>{std::string("alu    ") + c.text + ";;"})
            << c.text;
    }
}

TEST(ETpuDisAsmArith, ReservedEncodingWithoutDestinationDoesNotEndTheProgram) {
    // A reserved destination encoding cracks without an ABD field.
    ETpuOpcode op;
    // The word is chosen for its crack result: an ALU operation is present but the destination
    // field is absent. The two assertions below confirm that first, as otherwise the test would
    // prove nothing about the missing destination.
    op.CrackOpcode(0x1388F0AFu, false);
    ASSERT_TRUE(op.HasField(EIF_ALU));
    ASSERT_FALSE(op.HasField(EIF_ABD));
    std::vector<std::string> lines = DisAsmOpcode(op);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("alu    ??? = ", 0), 0u) << lines[0];
}

TEST(ETpuDisAsmRam, EveryAccessForm) {
    struct Case {
        std::vector<std::pair<int32_t, uint32_t>> fields; // raw constants
        std::vector<int32_t> values;
        const char* line;
    };
    // Address fields count 32-bit words, so 5 prints as 5 * 4 = 0x14. An int24 access lies one
    // byte further on: 2 * 4 + 1 = 0x9. The access size also picks the part of p: int32 is p_31_0,
    // int24 is p_23_0 and int8 is p_31_24. With the zero flag a read loads 0, yet the
    // pre-decrement of diob is still printed. The reserved size is worded differently with an
    // address field (0x3) and without one (3).
    const Case cases[] = {
        {{{EIF_AID_7_0, 5}},
         {EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32},
         "ram   p_31_0 = *((global int32 *) 0x14);;"},
        {{{EIF_AID_6_0, 2}}, {EIV_RW_WRITE, EIV_RSIZ_INT24}, "ram   *((channel int24 *) 0x9) = p_23_0;;"},
        {{{EIF_AID_2_0, 7}}, {EIV_RW_READ, EIV_RSIZ_INT8}, "ram   p_31_24 = *((channel int8 *) 0x1C);;"},
        {{{EIF_AID_6_0_ENGINE, 1}},
         {EIV_RW_READ, EIV_PD_DIOB, EIV_RSIZ_INT8},
         "ram   diob = *((engine int8 *) 0x4);;"},
        {{{EIF_AID_7_0, 1}}, {EIV_RW_READ}, "ram   p_23_0 = *((global UX *) 0x4);;"},
        {{}, {EIV_STC_POST_INC, EIV_RW_READ, EIV_RSIZ_INT32}, "ram   p_31_0 = *((int32 *) diob++);;"},
        {{}, {EIV_STC_PRE_DEC, EIV_RW_WRITE, EIV_RSIZ_INT24}, "ram   *((int24 *) --diob) = p_23_0;;"},
        {{}, {EIV_STC_NO_CHANGE, EIV_RW_READ, EIV_RSIZ_INT24}, "ram   p_23_0 = *((int24 *) diob);;"},
        {{},
         {EIV_STC_PRE_DEC, EIV_ZRO_ZERO, EIV_RW_READ, EIV_RSIZ_INT24},
         "ram   p_23_0 = (int24) 0, --diob;;"},
        {{{EIF_AID_6_0, 1}},
         {EIV_ZRO_ZERO, EIV_RW_WRITE, EIV_RSIZ_INT32},
         "ram   *((channel int32 *) 0x4) =  0;;"},
        {{{EIF_AID_6_0, 1}}, {EIV_RW_READ, EIV_RSIZ_RESERVED}, "ram   [RESERVED! RSIZ==0x3];;"},
        {{}, {EIV_RSIZ_RESERVED}, "ram   [RESERVED! RSIZ==3];;"},
        {{{EIF_SMPR, 2}}, {EIV_FL_LOCK}, "ram   lock semaphore 2;;"},
        {{}, {EIV_FL_FREE}, "ram   free semaphore;;"},
    };
    for (const Case& c : cases) {
        // Starts with no fields at all, so a semaphore or diob row prints without an ALU line in
        // front.
        ETpuOpcode op = Built({}, {});
        for (const auto& [field, raw] : c.fields) {
            const char* message = nullptr;
            ASSERT_EQ(op.SetFieldConst(field, raw, message), 0);
        }
        for (int32_t v : c.values) {
            Set(op, v);
        }
        EXPECT_EQ(DisAsmOpcode(op), std::vector<std::string>{c.line}) << c.line;
    }
}

TEST(ETpuDisAsmRam, NamedSymbolMovesTheAddressIntoTheCommentAndTheDoubleSemicolonBeforeIt) {
    const char* message = nullptr;
    ETpuOpcode op = Built({}, {EIV_RW_READ, EIV_RSIZ_INT24});
    // The constant stays in the field beside the symbol set below, and supplies the address in the
    // comment: 3 * 4 + 1 = 0xD for an int24.
    ASSERT_EQ(op.SetFieldConst(EIF_AID_6_0, 3, message), 0);
    char mangled[200];
    ASSERT_EQ(Text::MangleName("Pwm", "period", mangled, sizeof mangled), 0);
    // The opcode takes ownership of the symbol. The name is handed over mangled, and the expected
    // line shows it demangled as Pwm::period.
    op.SetFieldSymbol(EIF_AID_6_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", mangled, 0}));
    EXPECT_EQ(DisAsmOpcode(op),
              std::vector<std::string>{"ram   p_23_0 = Pwm::period;; // *((channel int24 *) 0xD)"});

    // The global form keeps the name as it stands, and the comment stays on the RAM line.
    ETpuOpcode both = Arith({EIV_ALU_ADD});
    Set(both, EIV_RW_WRITE);
    Set(both, EIV_RSIZ_INT32);
    ASSERT_EQ(both.SetFieldConst(EIF_AID_7_0, 2, message), 0);
    both.SetFieldSymbol(EIF_AID_7_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "g_count", 0}));
    EXPECT_EQ(DisAsmOpcode(both),
              (std::vector<std::string>{"alu    a = p_7_0+p;",
                                        "ram   g_count = p_31_0;; // *((global int32 *) 0x8)"}));
}

TEST(ETpuDisAsmFlow, BranchLabelsInTheirOrderOfPreference) {
    const uint32_t word = Word(EFMT_E4, {{EIF_BCC_5_5, 1}, {EIF_BCC_4_0, 31}, {EIF_BAF_13_0, 0x40}});
    // The map starts empty, so the branch to word 0x40 falls back to its byte address, 0x40 * 4 =
    // 0x100. That byte address is also the key under which a label is looked up.
    MapLabels labels;
    EXPECT_EQ(DisAsmWord(word, &labels), std::vector<std::string>{"seq   goto addr_0x100, flush;;"});

    char mangled[200];
    ASSERT_EQ(Text::MangleName("Pwm", "Start", mangled, sizeof mangled), 0);
    labels.labels[0x100] = mangled;
    EXPECT_EQ(DisAsmWord(word, &labels), std::vector<std::string>{"seq   goto Pwm::Start, flush;;"});

    ETpuOpcode op;
    op.CrackOpcode(word, false);
    // The label at 0x100 is still in the map, so printing Init shows that a symbol attached to the
    // opcode wins over the lookup.
    op.SetFieldSymbol(EIF_BAF_13_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "Init", 0}));
    EXPECT_EQ(DisAsmOpcode(op, &labels), std::vector<std::string>{"seq   goto Init, flush;;"});
}

TEST(ETpuDisAsmFlow, LongUserNamesAreCutNotFatal) {
    // Longer than kETpuMaxNameLength, which the comparisons below rely on. The name is cut to
    // exactly that many characters, and the text after it must still be complete, on each path a
    // name can take: label lookup, RAM symbol and field dump.
    const std::string name(400, 'L');
    MapLabels labels;
    const uint32_t word = Word(EFMT_E4, {{EIF_BCC_5_5, 1}, {EIF_BCC_4_0, 31}, {EIF_BAF_13_0, 0x40}});
    labels.labels[0x100] = name;
    std::vector<std::string> lines = DisAsmWord(word, &labels);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "seq   goto " + name.substr(0, kETpuMaxNameLength) + ", flush;;");

    ETpuOpcode op = Built({}, {EIV_RW_READ, EIV_RSIZ_INT24});
    const char* message = nullptr;
    ASSERT_EQ(op.SetFieldConst(EIF_AID_7_0, 3, message), 0);
    op.SetFieldSymbol(EIF_AID_7_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", name, 0}));
    lines = DisAsmOpcode(op);
    ASSERT_EQ(lines.size(), 1u);
    // Searching for the cut name together with what follows it proves both ends of the cut; a name
    // one character longer or shorter would not match.
    EXPECT_NE(lines[0].find("p_23_0 = " + name.substr(0, kETpuMaxNameLength) + ";; //"), std::string::npos);

    ETpuOpcode branch;
    branch.CrackOpcode(word, false);
    branch.SetFieldSymbol(EIF_BAF_13_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", name, 0}));
    char fields[1024];
    branch.GetFieldStr(fields, sizeof fields, true);
    EXPECT_NE(std::string(fields).find("BAF[13:0]=" + name.substr(0, kETpuMaxNameLength) + ","),
              std::string::npos);
}

TEST(ETpuDisAsmFlow, ReturnsAndDispatches) {
    struct Case {
        std::vector<int32_t> values;
        const char* line;
    };
    // RTN and RD are separate fields that can both print a return. A dispatch adds p_31_24 to the
    // program counter, as a jump or as a call, and an end is printed ahead of the dispatch on the
    // same line.
    const Case cases[] = {
        {{EIV_RTN_RETURN, EIV_FLS_FLUSH}, "seq   return, flush;;"},
        {{EIV_RD_RETURN, EIV_FLS_NO_FLUSH}, "seq   return, no_flush;;"},
        {{EIV_RD_DISPATCH_JUMP, EIV_FLS_NO_FLUSH}, "seq   goto ProgramCounter + p_31_24, no_flush;;"},
        {{EIV_RD_DISPATCH_CALL, EIV_FLS_FLUSH}, "seq   call ProgramCounter + p_31_24, flush;;"},
        {{EIV_END_END, EIV_RD_DISPATCH_CALL, EIV_FLS_FLUSH},
         "seq   end, call ProgramCounter + p_31_24, flush;;"},
    };
    for (const Case& c : cases) {
        ETpuOpcode op = Built({}, {});
        for (int32_t v : c.values) {
            Set(op, v);
        }
        EXPECT_EQ(DisAsmOpcode(op), std::vector<std::string>{c.line}) << c.line;
    }
    // A nil return prints nothing at all.
    ETpuOpcode nil = Built({}, {EIV_RD_NIL});
    // With no item to print the instruction still yields one line, nop;;, so the line count is 1
    // and not 0.
    EXPECT_EQ(DisAsmOpcode(nil), std::vector<std::string>{"nop;;"});
}

TEST(ETpuDisAsmLayout, AGroupPast130CharactersContinuesOnAnIndentedLine) {
    // One word with a long list of channel actions. The group breaks after an item, never inside
    // one; continued lines are indented by six spaces in place of the unit name, and they end in a
    // comma until the group closes.
    const std::vector<std::string> lines = DisAsmWord(0x438D0A17u);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(
        lines[0],
        "chan  clear TransitionDetectionLatches, CurrentOutputPin = high, clear MatchRecognitionLatchA, "
        "matchA = ertA, set MatchEnableLatchA, clear MatchRecognitionLatchB,");
    EXPECT_EQ(lines[1],
              "      matchB = ertB, set MatchEnableLatchB, FutureOutputPin toggle on matchA, FutureOutputPin "
              "low on transitionB, RESERVED! TBS_A==0xD],");
    EXPECT_EQ(lines[2], "      ActionUnitB: tcr1 >= match, capture tcr1, [RESERVED! PDCM==0xB];");
    EXPECT_EQ(lines[3], "seq   end;;");
    // Each full line passed the limit only with its last item.
    for (size_t l = 0; l < 2; ++l) {
        // Dropping five characters leaves the last blank of the prefix in the measured text. For
        // the first line that gives 127 characters before its final item and 157 with it, so the
        // limit of 130 is crossed by that item alone.
        const std::string text = lines[l].substr(5);
        EXPECT_GT(text.size(), 130u);
        // The search starts at the second-last character to skip the comma that ends the line, and
        // so finds the one before the final item.
        const size_t lastItem = text.rfind(',', text.size() - 2);
        EXPECT_LE(lastItem + 1, 130u) << text;
    }
}

TEST(ETpuDisAsmDeath, InternalFaultsAreFatal) {
    // The threadsafe style runs the test binary again for each death statement instead of
    // continuing in a forked copy, so the setup above each statement is executed once more in the
    // child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ETpuOpcode empty;
    Lines lines;
    EXPECT_DEATH(
        {
            PrepareToDie();
            empty.DisAsmChild(lines.pointers, 8, nullptr, nullptr, kETpuDisAsmLineSize, nullptr);
        },
        FatalPattern("ETpuOpcode::DisAsmChild() called while not cracked"));
    // The zero word needs two lines, alu and seq, so room for one is fatal.
    EXPECT_DEATH(
        {
            PrepareToDie();
            ETpuOpcode::DisAsm(0x00000000u, lines.pointers, 1, nullptr, nullptr, kETpuDisAsmLineSize,
                               nullptr);
        },
        FatalPattern("Buffer too short, ETpuOpcode::DisAsm()"));
    // Enough lines this time, but the alu line is 25 characters long and cannot fit into 20 bytes.
    EXPECT_DEATH(
        {
            PrepareToDie();
            ETpuOpcode::DisAsm(0x00000000u, lines.pointers, 8, nullptr, nullptr, 20, nullptr);
        },
        FatalPattern("Buffer too short, ETpuOpcode::DisAsm()"));
    // The field dump ends the process when its buffer is too small, unlike overlong symbol names,
    // which are cut. Callers must size the buffer for the full list.
    EXPECT_DEATH(
        {
            PrepareToDie();
            ETpuOpcode op;
            op.CrackOpcode(0x00000000u, false);
            char small[16];
            op.GetFieldStr(small, sizeof small, true);
        },
        FatalPattern("Buffer Overrun, ETpuOpcode::GetFieldStr();"));
}

TEST(ETpuDisAsmFields, GetFieldStr) {
    ETpuOpcode op;
    op.CrackOpcode(0x00000000u, false);
    char text[1024];
    op.GetFieldStr(text, sizeof text, true);
    EXPECT_STREQ(text, "a1, ABD=p, ALU=Add, ABS=((u24) 0), BBS=0x0, FLS=0x0, RTN=0x0");
    // With the last argument false the list gains the cracked format at its end; with true it is
    // left out.
    op.GetFieldStr(text, sizeof text, false);
    EXPECT_STREQ(text, "a1, ABD=p, ALU=Add, ABS=((u24) 0), BBS=0x0, FLS=0x0, RTN=0x0, Format - Cracked=0x0");

    // A register B source prints its text, other fields their raw value; a forced format names the format.
    ETpuOpcode b1;
    b1.CrackOpcode(0x80000000u, false);
    const char* message = nullptr;
    // The word was cracked as B1, so a dump starting with b2 can only come from the forced format.
    ASSERT_EQ(b1.SetFieldConst(EIF_FORMAT_FORCED, EFMT_B2, message), 0);
    b1.GetFieldStr(text, sizeof text, true);
    EXPECT_EQ(std::string(text).rfind("b2, ABD=a, ALU=+,<<1, ABS=p_7_0, BBS=p, CIN=0x0,", 0), 0u) << text;
    EXPECT_EQ(std::string(text).find("Format - "), std::string::npos);

    ETpuOpcode branch;
    // The field dump shows the raw word address 0x40, where the disassembly of the same branch
    // shows the byte address 0x100. An attached symbol replaces the number in both.
    branch.CrackOpcode(Word(EFMT_E4, {{EIF_BCC_5_5, 1}, {EIF_BCC_4_0, 31}, {EIF_BAF_13_0, 0x40}}), false);
    branch.GetFieldStr(text, sizeof text, true);
    EXPECT_NE(std::string(text).find("BAF[13:0]=0x40"), std::string::npos) << text;
    branch.SetFieldSymbol(EIF_BAF_13_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "Init", 0}));
    branch.GetFieldStr(text, sizeof text, true);
    EXPECT_NE(std::string(text).find("BAF[13:0]=Init"), std::string::npos) << text;
}

// The seven condition columns of one entry, as the entry tables give them.
struct EntryRow {
    // Compared character for character, so the padding matters: the alternate table's request
    // lists are filled with blanks to seven characters, while 0b000 is not padded.
    const char* hsr;
    const char* link;
    const char* matchA;
    const char* matchB;
    const char* pin;
    const char* flag1;
    const char* flag0;
};

// Joins the columns in print order with two blanks between them. The two match columns each also
// stand for the opposite channel's transition, which their labels spell out.
std::string ConditionText(const EntryRow& r) {
    return std::string("HSR==") + r.hsr + "  Link==" + r.link + "  matchA/TranB==" + r.matchA +
           "  matchB/TranA==" + r.matchB + "  InputPin==" + r.pin + "  ChanFlag1==" + r.flag1 +
           "  ChanFlag0==" + r.flag0;
}

TEST(ETpuDisAsmEntry, StandardTable) {
    // The row number is the entry number. Request 1 takes entries 0 to 3, split by input pin and
    // flag 0; requests 2 to 7 take one entry each; the remaining 22 decode link, matches, pin and
    // flag 0 with no request pending. Flag 1 is X throughout this table.
    const EntryRow rows[32] = {
        {"0b001", "X", "X", "X", "0", "X", "0"}, {"0b001", "X", "X", "X", "0", "X", "1"},
        {"0b001", "X", "X", "X", "1", "X", "0"}, {"0b001", "X", "X", "X", "1", "X", "1"},
        {"0b010", "X", "X", "X", "X", "X", "X"}, {"0b011", "X", "X", "X", "X", "X", "X"},
        {"0b100", "X", "X", "X", "X", "X", "X"}, {"0b101", "X", "X", "X", "X", "X", "X"},
        {"0b110", "X", "X", "X", "X", "X", "X"}, {"0b111", "X", "X", "X", "X", "X", "X"},
        {"0b000", "1", "1", "1", "X", "X", "0"}, {"0b000", "1", "1", "1", "X", "X", "1"},
        {"0b000", "0", "0", "1", "0", "X", "0"}, {"0b000", "0", "0", "1", "0", "X", "1"},
        {"0b000", "0", "0", "1", "1", "X", "0"}, {"0b000", "0", "0", "1", "1", "X", "1"},
        {"0b000", "0", "1", "0", "0", "X", "0"}, {"0b000", "0", "1", "0", "0", "X", "1"},
        {"0b000", "0", "1", "0", "1", "X", "0"}, {"0b000", "0", "1", "0", "1", "X", "1"},
        {"0b000", "0", "1", "1", "0", "X", "0"}, {"0b000", "0", "1", "1", "0", "X", "1"},
        {"0b000", "0", "1", "1", "1", "X", "0"}, {"0b000", "0", "1", "1", "1", "X", "1"},
        {"0b000", "1", "0", "0", "0", "X", "0"}, {"0b000", "1", "0", "0", "0", "X", "1"},
        {"0b000", "1", "0", "0", "1", "X", "0"}, {"0b000", "1", "0", "0", "1", "X", "1"},
        {"0b000", "1", "0", "1", "X", "X", "0"}, {"0b000", "1", "0", "1", "X", "X", "1"},
        {"0b000", "1", "1", "0", "X", "X", "0"}, {"0b000", "1", "1", "0", "X", "X", "1"},
    };
    char text[512];
    for (int32_t i = 0; i < 32; ++i) {
        // The conditions depend on entry number and table type, so an entry word of 0 will do. The
        // third argument picks the line: 1 is the conditions, 0 the address and preload line.
        ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(0, i, 1, text, sizeof text, ETT_STANDARD), 0);
        EXPECT_EQ(text, ConditionText(rows[i])) << i;
    }
    // The buffer still holds entry 31 from the last pass. Spelling it out in full guards against a
    // mistake in ConditionText that the loop would share.
    EXPECT_STREQ(text, "HSR==0b000  Link==1  matchA/TranB==1  matchB/TranA==0  InputPin==X  ChanFlag1==X  "
                       "ChanFlag0==1");
}

TEST(ETpuDisAsmEntry, AlternateTable) {
    // Entries 8 to 31 form three blocks of eight, one per match combination, in which the low
    // three bits of the position are pin, flag 1 and flag 0. Entry 13 is position 5 = 0b101 of the
    // first block: pin 1, flag 1 clear, flag 0 set.
    const EntryRow rows[32] = {
        {"2,3    ", "X", "X", "X", "0", "X", "0"}, {"2,3    ", "X", "X", "X", "0", "X", "1"},
        {"2,3    ", "X", "X", "X", "1", "X", "0"}, {"2,3    ", "X", "X", "X", "1", "X", "1"},
        {"1,4,5  ", "X", "X", "X", "X", "X", "X"}, {"6,7    ", "X", "X", "X", "X", "X", "X"},
        {"0b000", "1", "0", "0", "0", "X", "X"},   {"0b000", "1", "0", "0", "1", "X", "X"},
        {"0b000", "X", "1", "0", "0", "0", "0"},   {"0b000", "X", "1", "0", "0", "0", "1"},
        {"0b000", "X", "1", "0", "0", "1", "0"},   {"0b000", "X", "1", "0", "0", "1", "1"},
        {"0b000", "X", "1", "0", "1", "0", "0"},   {"0b000", "X", "1", "0", "1", "0", "1"},
        {"0b000", "X", "1", "0", "1", "1", "0"},   {"0b000", "X", "1", "0", "1", "1", "1"},
        {"0b000", "X", "0", "1", "0", "0", "0"},   {"0b000", "X", "0", "1", "0", "0", "1"},
        {"0b000", "X", "0", "1", "0", "1", "0"},   {"0b000", "X", "0", "1", "0", "1", "1"},
        {"0b000", "X", "0", "1", "1", "0", "0"},   {"0b000", "X", "0", "1", "1", "0", "1"},
        {"0b000", "X", "0", "1", "1", "1", "0"},   {"0b000", "X", "0", "1", "1", "1", "1"},
        {"0b000", "X", "1", "1", "0", "0", "0"},   {"0b000", "X", "1", "1", "0", "0", "1"},
        {"0b000", "X", "1", "1", "0", "1", "0"},   {"0b000", "X", "1", "1", "0", "1", "1"},
        {"0b000", "X", "1", "1", "1", "0", "0"},   {"0b000", "X", "1", "1", "1", "0", "1"},
        {"0b000", "X", "1", "1", "1", "1", "0"},   {"0b000", "X", "1", "1", "1", "1", "1"},
    };
    char text[512];
    for (int32_t i = 0; i < 32; ++i) {
        ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(0, i, 1, text, sizeof text, ETT_ALTERNATE), 0);
        EXPECT_EQ(text, ConditionText(rows[i])) << i;
    }
}

TEST(ETpuDisAsmEntry, FirstLineUnknownTableAndRefusals) {
    char text[512];
    // The low 14 bits are a word address: 0xC123 & 0x3FFF = 0x123, times 4 is 0x48C. The two bits
    // above them are both set here and both clear in the next word; between them they enable
    // matches and move the preload addresses from 0x0 and 0x5 to 0x8 and 0xD.
    ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(0xC123, 5, 0, text, sizeof text, ETT_STANDARD), 0);
    EXPECT_STREQ(text,
                 "Std Entry 5, Addr 0x48C, EnableMatches, p_31_0=*( (channel U32 *)  0x8), diob=*( (channel "
                 "U24 *)  0xD)");
    ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(0x0001, 31, 0, text, sizeof text, ETT_ALTERNATE), 0);
    EXPECT_STREQ(
        text, "Alt Entry 31, Addr 0x004, DisableMatches, p_31_0=*( (channel U32 *)  0x0), diob=*( (channel "
              "U24 *)  0x5)");
    ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(0x3FFF, 0, 0, text, sizeof text, ETT_UNKNOWN), 0);
    EXPECT_EQ(std::string(text).rfind("??? Entry 0, Addr 0xFFFC, DisableMatches,", 0), 0u) << text;
    ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(0x3FFF, 0, 1, text, sizeof text, ETT_UNKNOWN), 0);
    EXPECT_STREQ(text, "UNKNOWN ENTRY TABLE TYPE AND CONDITIONS");

    // Cut to the size.
    char small[8];
    // Truncation counts as success here: seven characters and the terminator are stored, and the
    // result is still 0.
    ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(0, 0, 0, small, sizeof small, ETT_STANDARD), 0);
    EXPECT_STREQ(small, "Std Ent");

    // A marker text, to show that a refused call returns 1 without writing. Refused are entry
    // numbers outside 0 to 31 and line numbers other than 0 and 1, tried just past each limit.
    std::strcpy(text, "unchanged");
    EXPECT_EQ(ETpuOpcode::DisAsmEntryWord(0, 32, 0, text, sizeof text, ETT_STANDARD), 1);
    EXPECT_EQ(ETpuOpcode::DisAsmEntryWord(0, -1, 0, text, sizeof text, ETT_STANDARD), 1);
    EXPECT_EQ(ETpuOpcode::DisAsmEntryWord(0, 0, 2, text, sizeof text, ETT_STANDARD), 1);
    EXPECT_STREQ(text, "unchanged");
}

} // namespace
