// The target's script-value operations on a CPU32 target whose symbols are built by hand over its memory:
// the print formatter (conversions checked against their parameters, every text within its buffer),
// the value and string checks with their failure texts and report lines, the value and string writes,
// the watch texts and the symbols of a channel's context.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"

#include "Eval_Target.h"
#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using eval_target::Eval_Target;

constexpr int32_t CODE = 6; // the CPU32 reads its variables from this space

// Adds a switch for the free-running state to the evaluating target, so a test can flip it between
// two calls on the same object. The watch test is the one that turns it on, and it turns it off
// again before its write cases.
class Free_Target : public Eval_Target {
public:
    using Eval_Target::Eval_Target;
    // The argument is ignored: the answer is whatever the test last stored in the flag, false at
    // the start.
    bool vtt_IsFreeRunning(bool) override { return freeRunning; }
    bool freeRunning = false;
};

// Addresses of the variables.
enum : uint32_t {
    I16 = 0x100,
    U8 = 0x104,
    // SetUp stores nothing here, so the print case that expects the text \0 for this variable
    // relies on the memory reading as zero before the first write.
    ZERO8 = 0x105,
    I32 = 0x108,
    U32 = 0x10C,
    F32 = 0x110,
    DBL = 0x118,
    HALF8 = 0x120,
    UFR16 = 0x122,
    S24 = 0x124,
    U24 = 0x128,
    EN = 0x12C,
    PTR = 0x130,
    // Like ZERO8, this address gets no value in SetUp; the tests use the variable for its 64-bit
    // kind, which the value check refuses.
    BIG = 0x138,
    // The array fills 0x140 to 0x147. The string write test puts a marker in the byte after it,
    // 0x148, so nothing else may be placed there.
    NAME = 0x140, // char[8]
    TEXT = 0x200, // where ptr points
};

// Each test gets a fresh manager with one CPU32 target. SetUp gives the target a global symbol
// table made by hand and then fills the memory behind those symbols, so an expression such as i16
// goes from name to symbol, type, address and bytes. Tests run an operation on t and compare its
// result with bytes read straight from map(), or with text caught from the screen. Changing a
// starting value here changes expected texts in many tables below.
class TargetValues : public testing::Test {
protected:
    void SetUp() override {
        eval_target::UseEvalTargets(manager);
        // The creator has to be in place before add_target runs, because that call makes the
        // target and the cast after it accepts nothing but a Free_Target.
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_SIM32, [](Top_Obj_Mgr& m, const Target_Request& r) {
                return std::make_unique<Free_Target>(m, r.slot, target_kind::SIM32, r.subType);
            });
        const int32_t slot = manager.add_target(target_kind::SIM32, target_sub_type::DEFAULT, "CPU");
        // A fatal check, since a negative slot would otherwise be passed to GetTarget and its
        // result dereferenced.
        ASSERT_GE(slot, 0);
        // The cast is to a reference, so a target of another class throws std::bad_cast here and
        // does not leave a null pointer for the tests to trip over.
        t = &dynamic_cast<Free_Target&>(*manager.GetTarget(slot));
        global = t->GetSymbolTables().GetGlobalTable();

        SymbolType* i16 = Type(KIND_SINT16, 2);
        SymbolType* u8 = Type(KIND_UINT8, 1);
        SymbolType* i32 = Type(KIND_SINT32, 4);
        SymbolType* character = Type(KIND_SCHAR, 1);
        Var("i16", i16, I16);
        Var("u8", u8, U8);
        Var("zero8", u8, ZERO8);
        Var("i32", i32, I32);
        Var("u32", Type(KIND_UINT32, 4), U32);
        Var("f32", Type(KIND_FLOAT, 4), F32);
        Var("dbl", Type(KIND_DOUBLE, 8), DBL);
        Var("half8", Type(KIND_SFRACT8, 1), HALF8);
        Var("ufr16", Type(KIND_UFRACT16, 2), UFR16);
        Var("s24", Type(KIND_SINT24, 3), S24);
        Var("u24", Type(KIND_UINT24, 3), U24);
        Var("en", Type(KIND_ENUM, 4), EN);
        SymbolType* pointer = Type(KIND_POINTER, 4);
        // The base type is what makes ptr a string for %s and for the string check; u32 has the
        // same size but is refused there.
        pointer->m_baseType = character;
        Var("ptr", pointer, PTR);
        Var("big", Type(KIND_SINT64, 8), BIG);
        // The size is in bytes and the length in elements, equal here because a character takes
        // one byte. The string write test depends on this limit: seven characters and a zero fit,
        // eight do not.
        SymbolType* array = Type(KIND_ARRAY, 8);
        array->m_length = 8;
        array->m_baseType = character;
        Var("name", array, NAME);
        // This symbol carries a value and no address, so it can be read like a constant (10) while
        // an assignment to it is refused.
        global->AddSymbol(new Symbol("LIMIT", 0, new SymbolValue(KIND_UINT32, 10)));
        // A named byte block: a value of a kind the formatter does not print.
        auto* block = new SymbolValue();
        const uint8_t data[2] = {1, 2};
        block->SetBytes(data, 2);
        global->AddSymbol(new Symbol("bytes", 0, block));

        // Two bytes of ones in a signed 16-bit variable read as -1, the value expected of i16
        // throughout.
        map().Put(CODE, I16, 0xFFFF, 2);
        map().Put(CODE, U8, 16, 1);
        map().Put(CODE, I32, static_cast<uint32_t>(-5), 4);
        map().Put(CODE, U32, 0xFFFFFFFF, 4);
        map().Put(CODE, F32, Bits(2.5f), 4);
        PutDouble(DBL, 1.25);
        // A signed 8-bit fraction counts in steps of 1/128, so the raw 64 stands for 0.5. The
        // tests expect either number, depending on how the variable is read.
        map().Put(CODE, HALF8, 64, 1);
        // An unsigned 16-bit fraction counts in steps of 1/65536: 0xC000 is 49152, and 49152 /
        // 65536 is 0.75.
        map().Put(CODE, UFR16, 0xC000, 2);
        // All 24 bits set: -1 when the sign is extended from bit 23. The unsigned neighbour holds
        // 0xABCDEF, whose top bit is also set, and must read as 11259375 without any extension.
        map().Put(CODE, S24, 0xFFFFFF, 3);
        map().Put(CODE, U24, 0xABCDEF, 3);
        map().Put(CODE, EN, static_cast<uint32_t>(-2), 4);
        map().Put(CODE, PTR, TEXT, 4);
        PutText(NAME, "hello");
        PutText(TEXT, "pointed");
        // The counter belongs to the screen, which outlives the fixture, so warnings from earlier
        // tests would otherwise show up in the checks for zero.
        TheScreen().m_warnings = 0;
    }

    // Registers the new type with the global table before returning it, so the caller can still
    // fill in the base type and length through the pointer. Nothing in the fixture deletes it.
    SymbolType* Type(uint32_t kind, int32_t size) {
        auto* type = new SymbolType(kind);
        type->m_size = size;
        global->AddType(type);
        return type;
    }
    void Var(const char* name, SymbolType* type, uint32_t address) {
        auto* s = new Symbol(name, 0);
        s->m_type = type;
        s->m_location = static_cast<int32_t>(address);
        s->m_isAbsolute = 1;
        global->AddSymbol(s);
    }
    // Copies the bytes, because reading a float through an integer pointer is undefined. For
    // example 2.5f becomes 0x40200000.
    static uint32_t Bits(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    // Stores the high word first, the byte order of the CPU32. For 1.25 the bits are
    // 0x3FF4000000000000, so 0x3FF40000 goes to the address and 0 to the address plus 4.
    void PutDouble(uint32_t address, double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        map().Put(CODE, address, static_cast<uint32_t>(u >> 32), 4);
        map().Put(CODE, address + 4, static_cast<uint32_t>(u), 4);
    }
    double GetDouble(uint32_t address) {
        // The high word is widened to 64 bits before the shift; shifting a 32-bit value by 32
        // would be undefined. The order of the words must match PutDouble.
        const uint64_t u = (uint64_t{map().Get(CODE, address, 4)} << 32) | map().Get(CODE, address + 4, 4);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    void PutText(uint32_t address, const char* text) {
        // The bound is inclusive so that the terminating zero is written too: "hello" stores six
        // bytes and leaves the last two of the array as they were.
        for (size_t i = 0; i <= std::strlen(text); ++i)
            map().Put(CODE, address + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]), 1);
    }
    // Reads exactly n bytes and does not stop at a zero, so a test can see what lies behind the
    // end of a string.
    std::string GetText(uint32_t address, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += static_cast<char>(map().Get(CODE, address + static_cast<uint32_t>(i), 1));
        return s;
    }
    eval_target::Space_Map& map() { return t->Map(); }

    struct Printed {
        int32_t result;
        std::string output;
        std::string shown; // what the message sink printed
    };
    // Runs one formatted print and returns its result, its text and what reached the screen. The
    // output vector has 16 bytes more than the length passed on, all filled with '#', and any of
    // them changed afterwards fails the test. Every case that goes through here is thus also a
    // check for overruns, whatever else it expects.
    Printed Print(const std::string& text, int32_t length = 10000, const char* file = "s.cmd",
                  int32_t line = 12) {
        // The formatter gets a writable buffer, so it works on a copy with its own terminator and
        // the caller's text stays intact for the failure messages.
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        std::vector<char> output(static_cast<size_t>(length) + 16, '#');
        Printed p{};
        p.shown = fakes::CaptureScreen(
            [&] { p.result = t->FormatPrint(copy.data(), output.data(), length, file, line); });
        // Assigning from a char pointer takes the text up to its first zero, so the '#' filler
        // behind the terminator does not get into the result.
        p.output = output.data();
        for (size_t i = static_cast<size_t>(length); i < output.size(); ++i)
            EXPECT_EQ(output[i], '#') << "written past the buffer: " << text;
        return p;
    }

    Top_Obj_Mgr manager;
    // Points into an object that the manager holds, as does the table pointer below; neither is
    // deleted here.
    Free_Target* t = nullptr;
    SymbolTable* global = nullptr;
};

// Each argument is converted to what its conversion reads. half8 gives 0.500000 for %f but its raw
// 64 for %d, 2.9 is cut to 2 for %d, and 3 becomes 3.000000 for %f. Length modifiers narrow the
// value: 70000 under %hd is 70000 - 65536 = 4464, and 257 under %hhu is 1. Plain %l is 32 bits
// wide, so -5 gives fffffffb, while %ll is 64 bits wide. The array name is text under %s and its
// address, 0x140, under %x.
TEST_F(TargetValues, PrintPassesEachValueAsItsConversionReadsIt) {
    const struct {
        const char* text;
        const char* output;
    } cases[] = {
        {R"("%d and %s", i16, "a \"quoted\" text")", "-1 and a \"quoted\" text"},
        {R"("%f|%d", half8, half8)", "0.500000|64"},
        {R"("%e", ufr16)", "7.500000e-01"},
        {R"("100%% sure\n")", "100% sure\n"},
        {R"("%x %X %d", 0x1F, 0XfF, -0x10)", "1f FF -16"},
        {R"("%d|%f|%.1f", 2.9, 3, -0.25)", "2|3.000000|-0.2"},
        {R"("%f %d", i32, f32)", "-5.000000 2"},
        {R"("%5.2f|%g", dbl, f32)", " 1.25|2.5"},
        {R"("%c%c%c", 'h', 'i', u8)", "hi\x10"},
        {R"("[%c] rest", zero8)", "[\\0] rest"},
        {R"("%u %d", u32, u32)", "4294967295 -1"},
        {R"("%ld %lx %lu", i32, i32, i32)", "-5 fffffffb 4294967291"},
        {R"("%lld %llx", 0x100000000, -1)", "4294967296 ffffffffffffffff"},
        {R"("%hd %hhu", 70000, 257)", "4464 1"},
        {R"("%Lf %lf", 1.5, i16)", "1.500000 -1.000000"},
        {R"("%d %u %x", s24, u24, en)", "-1 11259375 fffffffe"},
        {R"("%d", en)", "-2"},
        {R"("%s|%s|%x", name, ptr, ptr)", "hello|pointed|200"},
        {R"("%x", name)", "140"},
        {R"("%s:%d", __FILE__, __LINE__)", "s.cmd:12"},
        {R"("%-4d|%+d|% d|%04d", 7, 7, 7, 7)", "7   |+7| 7|0007"},
        {R"("%#s|%0c|%#x|%.3c", "a", 'b', 255, 'c')", "a|b|0xff|c"},
        {R"("%d|", bytes)", "0|[TBD - type not supported]"},
        {R"("%d", LIMIT)", "10"},
    };
    for (const auto& c : cases) {
        const Printed p = Print(c.text);
        EXPECT_EQ(p.result, 0) << c.text << " -> " << p.output;
        EXPECT_EQ(p.output, c.output) << c.text;
    }
    // The counter is not reset between the rows, so this covers the whole table. It includes the
    // row whose type is not supported: that leaves a note in the text but raises no warning.
    EXPECT_EQ(TheScreen().m_warnings, 0);

    // Without a leading double quote the text is the output, conversions and all.
    const Printed plain = Print("plain %s %n %*d text");
    // The same %n and %*d are errors once the text starts with a quote; here they are ordinary
    // characters and pass through unchanged.
    EXPECT_EQ(plain.result, 0);
    EXPECT_EQ(plain.output, "plain %s %n %*d text");
    // Without a source file the two names are expressions like any other.
    EXPECT_EQ(Print(R"("%d", __LINE__)", 100, nullptr).output, "0['__LINE__' UNAVAILABLE]");
}

// A print with an unavailable argument still succeeds: zero, or an empty string for %s, stands in
// for the value. The note follows the whole piece, which is a conversion with the plain text up to
// the next one. In the first row the pieces are "a=%d, b=" and "%d.", so the note for the first
// argument lands after "b=" and before -1.
TEST_F(TargetValues, AnUnavailableExpressionPrintsZeroWithItsNoteAndWarns) {
    const struct {
        const char* text;
        const char* output;
    } cases[] = {
        {R"("a=%d, b=%d.", nothing, i16)", "a=0, b=['nothing' UNAVAILABLE]-1."},
        {R"("[%s]", missing)", "[]['missing' UNAVAILABLE]"},
        {R"("%f", gone)", "0.000000['gone' UNAVAILABLE]"},
        {R"("%c|", gone)", "\\0|['gone' UNAVAILABLE]"},
        {R"("%d", *i32)", "0['*i32' UNAVAILABLE]"},
    };
    for (const auto& c : cases) {
        // Reset for each row, because the check below wants exactly one warning per print and not
        // a running total.
        TheScreen().m_warnings = 0;
        const Printed p = Print(c.text);
        EXPECT_EQ(p.result, 0) << c.text;
        EXPECT_EQ(p.output, c.output) << c.text;
        EXPECT_EQ(TheScreen().m_warnings, 1) << c.text;
    }
    // The screen gets a longer sentence than the note placed in the output, so it is looked for in
    // the captured text.
    EXPECT_NE(
        Print(R"("%d", nothing)")
            .shown.find(
                "formatted print(): variable \"nothing\" could not be found or is unavailable at this scope"),
        std::string::npos);
}

// A refused print returns 1, and the error text replaces the output entirely, even when an earlier
// conversion in the same string was valid. The table walks through the size limits, broken
// quoting, wrong argument counts, type mismatches and conversions that are not accepted.
TEST_F(TargetValues, PrintRefusesWhatTheCLibraryCouldNotReadSafely) {
    const std::string bad = "Error: bad conversion character detected.";
    const std::string count = "Error: formatted print() incorrect parameter count.";
    const std::string mismatch = "Error: string conversion character matched with non-string parameter type.";
    // Forty conversions and no arguments: the limit on conversions is reported, not the missing
    // arguments.
    std::string forty = "\"";
    for (int i = 0; i < 40; ++i)
        forty += "%d";
    forty += "\"";
    // The largest accepted number, 39 conversions, each with its own argument. One more of either
    // is refused, as the strings of forty show.
    std::string thirtyNine = "\"";
    std::string thirtyNineArgs;
    for (int i = 0; i < 39; ++i) {
        thirtyNine += "%d";
        thirtyNineArgs += ",1";
    }
    thirtyNine += "\"" + thirtyNineArgs;
    // One conversion with forty arguments, so the limit on arguments is met separately from the
    // limit on conversions.
    std::string fortyArgs = "\"%d\"";
    for (int i = 0; i < 40; ++i)
        fortyArgs += ", 1";
    const std::string longPiece = "\"%d" + std::string(496, 'x') + "\", 1"; // a piece of 498 characters
    // The two characters of %d and 497 more make a piece of 499, one above the longest accepted.
    const std::string tooLongPiece = "\"%d" + std::string(497, 'x') + "\", 1";
    // The limit is on the whole input, quotes and comma included: 7 characters before the y's,
    // 1993 of them and a closing quote make 2001.
    const std::string tooBig = "\"%s\", \"" + std::string(1993, 'y') + "\"";

    // The fields are std::string and not char pointers because several rows are built at run time
    // above.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {tooBig, "ERROR: formatted print() input string too big."},
        {"\"no end", "Error: malformed formatted print() detected."},
        {"\"\", 1", "Error: malformed formatted print() detected."},
        {"\"%s\", \"open", "Error: malformed formatted print() detected."},
        {forty, "Error: only 40 parameters per formatted print() supported."},
        {fortyArgs, "ERROR: formatted print() contains too many parameters."},
        {tooLongPiece, "Error: format string too long."},
        {"\"%" + std::string(498, '-') + "\"", "Error: format string too long."},
        {"\"%d\"", count},
        {"\"%d %d\", 1", count},
        {"\"no conversion\", 1", count},
        {"\"%d\", 'ab'", "Error: malformed formatted print() char constant parameter detected."},
        {"\"%d\", '", "Error: malformed formatted print() char constant parameter detected."},
        {"\"%s\", 5", mismatch},
        {"\"%s\", 'a'", mismatch},
        {"\"%s\", i32", mismatch},
        {"\"%s\", bytes", mismatch},
        {"\"%d\", \"text\"",
         "Error: string constant parameter matched with non-string conversion character."},
        {"\"%n\", i32", bad},
        {"\"%hn\", i32", bad},
        {"\"%*d\", 5, 6", bad},
        {"\"%.*f\", 2, 1.5", bad},
        {"\"50%\"", bad},
        {"\"%d 50%\", 1", bad},
        {"\"%%%\"", bad},
        {"\"%q\", 1", bad},
        {"\"%5%\", 1", bad},
        {"\"%l5d\", 1", bad},
        {"\"%ls\", name", bad},
        {"\"%lc\", 'a'", bad},
        {"\"%Ld\", 1", bad},
        {"\"%hf\", 1.5", bad},
        {"\"%hs\", name", bad},
        {"\"%lp\", ptr", bad},
    };
    for (const auto& c : cases) {
        TheScreen().m_warnings = 0;
        const Printed p = Print(c.text);
        EXPECT_EQ(p.result, 1) << c.text;
        // The output must equal the error, while the screen below need only contain it, since more
        // may be printed around it there.
        EXPECT_EQ(p.output, c.error) << c.text;
        EXPECT_EQ(TheScreen().m_warnings, 1) << c.text;
        EXPECT_NE(p.shown.find(c.error), std::string::npos) << c.text;
    }
    // The limits themselves pass.
    EXPECT_EQ(Print(thirtyNine).output, std::string(39, '1'));
    // The %d turns into a single 1 and the 496 plain characters follow, so nothing of the longest
    // piece is lost.
    EXPECT_EQ(Print(longPiece).output, "1" + std::string(496, 'x'));
    // Here the input is 7 + 1991 + 1 = 1999 characters long, and the argument comes out whole.
    EXPECT_EQ(Print("\"%s\", \"" + std::string(1991, 'y') + "\"").output, std::string(1991, 'y'));
}

// The length counts the terminating zero, so a buffer of 6 keeps 5 characters and a buffer of 1
// keeps none. The cut applies equally to plain text, to converted values, to the note for an
// unavailable name and to error texts.
TEST_F(TargetValues, EveryTextStaysWithinItsBuffer) {
    // The output cut to its length, whatever made it long.
    const struct {
        std::string text;
        int32_t length;
        std::string output;
    } cases[] = {
        {"plain text", 6, "plain"},
        {R"("%d-%d-%d", 1111, 2222, 3333)", 8, "1111-22"},
        {R"("%s", name)", 4, "hel"},
        {R"("%d", nothing)", 10, "0['nothin"},
        {R"("%d", "x")", 10, "Error: st"},
        {R"("x")", 1, ""},
        {R"("%s%s", name, name)", 7, "helloh"},
    };
    for (const auto& c : cases) {
        const Printed p = Print(c.text, c.length);
        EXPECT_EQ(p.output, c.output) << c.text;
    }
    // A piece is built within 2,000 characters, however wide its conversion asks to be.
    EXPECT_EQ(Print(R"("%5000d|", 1)").output.size(), 1999u);
    // A large precision runs into the same bound as a large width: 1999 characters and the zero.
    EXPECT_EQ(Print(R"("%.3000f", 1.0)").output.size(), 1999u);
    // This width does not fit in 32 bits, and must still end at the bound of the piece.
    EXPECT_EQ(Print(R"("%99999999999s|", name)").output.size(), 1999u);
    const std::string wide =
        Print(R"("%1999s%1999s%1999s%1999s%1999s%1999s", name, name, name, name, name, name)", 10000).output;
    // Six pieces of 1999 characters would make 11994, so here the output buffer is the tighter
    // limit: 10000 less the zero.
    EXPECT_EQ(wide.size(), 9999u);
}

// The check returns 0 when the comparison holds and 1 when it does not, and reports the kind it
// compared in. A constant adapts to the variable on its left: 0x110 against u8 keeps its low 8
// bits, 0x10, and equals 16, while 0x1FFFFFF against s24 keeps 24 bits and equals -1. Against
// half8, 0.5 is scaled to the raw 64, but an integer 64 is taken as raw already. With a constant
// on the left, as in 0 < i16, the kind is KIND_SINT32.
TEST_F(TargetValues, VerifyValComparesInTheCommonKind) {
    const struct {
        const char* left;
        const char* op;
        const char* right;
        int32_t result;
        uint32_t kind;
        const char* failure;
    } cases[] = {
        {"u8", "==", "0x10", 0, KIND_UINT8, ""},
        {"u8", ">", "15", 0, KIND_UINT8, ""},
        {"u8", "==", "0x110", 0, KIND_UINT8, ""}, // the constant takes the 8 bits of the variable's kind
        {"i16", "<", "0", 0, KIND_SINT16, ""},
        {"i16", ">", "0", 1, KIND_SINT16, "Error in verify_val script command: i16 (-1) > 0 (0) failed"},
        {"0", "<", "i16", 1, KIND_SINT32, "Error in verify_val script command: 0 (0) < i16 (-1) failed"},
        {"u32", "==", "0xFFFFFFFF", 0, KIND_UINT32, ""},
        {"u32", "!=", "-1", 1, KIND_UINT32,
         "Error in verify_val script command: u32 (0xffffffff) != -1 (0xffffffff) failed"},
        {"f32", ">=", "2.5", 0, KIND_FLOAT, ""},
        {"f32", "<", "2", 1, KIND_FLOAT,
         "Error in verify_val script command: f32 (2.500000) < 2 (2.000000) failed"},
        {"dbl", "==", "1.25", 0, KIND_DOUBLE, ""},
        {"dbl", "<=", "1", 1, KIND_DOUBLE,
         "Error in verify_val script command: dbl (1.250000) <= 1 (1.000000) failed"},
        {"half8", "==", "0.5", 0, KIND_SFRACT8, ""},
        {"half8", "==", "64", 0, KIND_SFRACT8, ""},
        {"s24", "==", "0x1FFFFFF", 0, KIND_SINT24, ""},
        {"s24", "==", "-1", 0, KIND_SINT24, ""},
        {"en", "==", "-2", 0, KIND_SINT32, ""},
        {"ptr", "==", "0x200", 0, KIND_STRING, ""},
        {"i32", "==", "u8", 1, KIND_SINT32, "Error in verify_val script command: i32 (-5) == u8 (16) failed"},
        {"'A'", "==", "65", 0, KIND_SINT8, ""},
        {"i16", "&&", "u8", 0, KIND_SINT16, ""},
        {"LIMIT", "||", "0", 0, KIND_UINT32, ""},
    };
    for (const auto& c : cases) {
        // The operands are copied because the check takes writable char pointers, and the table
        // holds literals.
        std::string left = c.left, op = c.op, right = c.right;
        char failure[256] = "";
        uint32_t kind = 0;
        EXPECT_EQ(
            t->VerifyVal(left.data(), op.data(), right.data(), kind, failure, sizeof failure, "s.cmd", 3),
            c.result)
            << c.left << c.op << c.right;
        EXPECT_EQ(kind, c.kind) << c.left << c.op << c.right;
        // The failure buffer starts empty and has to be empty still for a comparison that holds.
        EXPECT_STREQ(failure, c.failure) << c.left << c.op << c.right;
    }
    // Several rows above fail their comparison, so this also shows that a failed comparison is not
    // counted as a warning; the errors of the next test are.
    EXPECT_EQ(TheScreen().m_warnings, 0);
}

// These calls return 1 just like a comparison that does not hold, so the text and the warning are
// what tell the two apart. An unsupported kind is named by its own expression on whichever side it
// stands, and a quoted operand is recognised behind a leading blank too.
TEST_F(TargetValues, VerifyValErrorsAreWarnings) {
    const struct {
        const char* left;
        const char* op;
        const char* right;
        const char* error;
    } cases[] = {
        {"u8", "=<", "1", "Error in verify_val script command: bad operand string"},
        {"u8", "", "1", "Error in verify_val script command: bad operand string"},
        {"\"u8\"", "==", "1", "Error in verify_val script command: string constant found"},
        {"u8", "==", " \"1\"", "Error in verify_val script command: string constant found"},
        {"nothing", "==", "1", "Error in verify_val script command: bad left-hand expression"},
        {"u8", "==", "*u8", "Error in verify_val script command: bad right-hand expression"},
        {"big", "==", "0", "Error in verify_val script command: big [TBD - type not supported]"},
        {"0", "!=", "big", "Error in verify_val script command: big [TBD - type not supported]"},
    };
    for (const auto& c : cases) {
        std::string left = c.left, op = c.op, right = c.right;
        char failure[256] = "";
        uint32_t kind = 0;
        TheScreen().m_warnings = 0;
        const std::string shown = fakes::CaptureScreen([&] {
            EXPECT_EQ(
                t->VerifyVal(left.data(), op.data(), right.data(), kind, failure, sizeof failure, "s", 1), 1);
        });
        EXPECT_STREQ(failure, c.error) << c.left << c.op << c.right;
        EXPECT_EQ(TheScreen().m_warnings, 1) << c.left << c.op << c.right;
        EXPECT_NE(shown.find(c.error), std::string::npos);
        // The search is case sensitive: the error text contains verify_val in lower case, so a
        // match could come only from a report line.
        EXPECT_EQ(shown.find("Verify"), std::string::npos) << "no report line";
    }
}

// An expression with more than one operator is refused by name and fails the check; it is never read as
// the shorter expression it starts with (name[1][0] as name[1], name[1].x as name[1]).
TEST_F(TargetValues, VerifyValRefusesAnExpressionBeyondOneOperator) {
    // The right sides are chosen so that a shortened reading would pass: name[1] is the 'e' of
    // "hello", so name[1][0] read as name[1] would return 0 where 1 is expected. The first two
    // rows, with one operator each, show that the values themselves are right.
    const struct {
        const char* left;
        const char* right;
        bool refused;
    } cases[] = {
        {"name[1]", "'e'", false},  {"*ptr", "'p'", false},    {"name[1][0]", "'e'", true},
        {"name[1].x", "'e'", true}, {"*name[1]", "'e'", true}, {"ptr->a.b", "0", true},
        {"u8", "name[1][0]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " == " + c.right);
        std::string left = c.left, op = "==", right = c.right;
        char failure[256] = "";
        uint32_t kind = 0;
        TheScreen().m_warnings = 0;
        // Starts at a value that neither outcome uses, so a call that did not run cannot look like
        // a pass or a refusal.
        int32_t result = -1;
        const std::string shown = fakes::CaptureScreen([&] {
            result =
                t->VerifyVal(left.data(), op.data(), right.data(), kind, failure, sizeof failure, "s", 1);
        });
        if (!c.refused) {
            EXPECT_EQ(result, 0) << failure << shown;
            continue;
        }
        EXPECT_EQ(result, 1);
        // The message names the expression at fault. The row with u8 on the left is the one whose
        // right side is refused; the comparison goes through std::string because comparing the two
        // pointers would not compare the text.
        const std::string refused = std::string(c.left) == "u8" ? c.right : c.left;
        EXPECT_STREQ(failure,
                     ("Error in verify_val script command: the evaluator takes a name and at most one "
                      "operator, not " +
                      refused)
                         .c_str());
        EXPECT_EQ(TheScreen().m_warnings, 1);
        EXPECT_EQ(shown.find("Verify"), std::string::npos) << "no report line";
    }
}

// A count of 0 compares the strings to their ends, and another count compares at most that many
// characters. "hello" and "help" are equal for 3, but the fourth characters, l and p, differ. A
// longer string is greater than its own beginning. The failure text quotes both strings in full
// even when a count cut the comparison: "abc" < "abd" over 2 characters compares ab with ab and
// fails.
TEST_F(TargetValues, VerifyStrComparesBytewise) {
    const struct {
        const char* left;
        const char* op;
        const char* right;
        int32_t count;
        int32_t result;
        const char* failure;
    } cases[] = {
        {"name", "==", "\"hello\"", 0, 0, ""},
        {"name", "==", "\"help\"", 0, 1,
         "Error in verify_str script command: name (hello) == \"help\" (help) failed"},
        {"name", "==", "\"help\"", 3, 0, ""},
        {"name", "==", "\"help\"", 4, 1,
         "Error in verify_str script command: name (hello) == \"help\" (help) failed"},
        {"name", "!=", "\"hello\"", 0, 1,
         "Error in verify_str script command: name (hello) != \"hello\" (hello) failed"},
        {"name", ">", "\"hell\"", 0, 0, ""},
        {"name", ">=", "\"hello\"", 0, 0, ""},
        {"name", "<", "\"hello!\"", 0, 0, ""},
        {"name", "<=", "\"hell\"", 0, 1,
         "Error in verify_str script command: name (hello) <= \"hell\" (hell) failed"},
        {"ptr", "==", "\"pointed\"", 0, 0, ""},
        {"ptr", ">", "name", 0, 0, ""},
        {"\"a\\\"b\"", "==", "\"a\\\"b\"", 0, 0, ""},
        {"\"abc\"", "<", "\"abd\"", 2, 1,
         "Error in verify_str script command: \"abc\" (abc) < \"abd\" (abd) failed"},
    };
    for (const auto& c : cases) {
        std::string left = c.left, op = c.op, right = c.right;
        char failure[256] = "";
        EXPECT_EQ(
            t->VerifyStr(left.data(), op.data(), right.data(), c.count, failure, sizeof failure, "s", 1),
            c.result)
            << c.left << c.op << c.right;
        EXPECT_STREQ(failure, c.failure) << c.left << c.op << c.right;
    }
    EXPECT_EQ(TheScreen().m_warnings, 0);

    // A number, a character constant or a numeric variable is not a string here, and the message
    // says which side it was on. The logical operators get a message of their own, apart from that
    // for an unknown operator.
    const struct {
        const char* left;
        const char* op;
        const char* right;
        const char* error;
    } errors[] = {
        {"name", "=", "\"x\"", "Error in verify_str script command: bad operand string"},
        {"name", "&&", "\"x\"", "Error in verify_str script command: unsupported operation specified"},
        {"name", "||", "\"x\"", "Error in verify_str script command: unsupported operation specified"},
        {"nothing", "==", "\"x\"", "Error in verify_str script command: bad left-hand expression"},
        {"name", "==", "nothing", "Error in verify_str script command: bad right-hand expression"},
        {"i32", "==", "\"x\"",
         "Error in verify_str script command: lh operand not a string or string constant"},
        {"5", "==", "\"x\"",
         "Error in verify_str script command: lh operand not a string or string constant"},
        {"name", "==", "'x'",
         "Error in verify_str script command: rh operand not a string or string constant"},
        {"name", "==", "u32",
         "Error in verify_str script command: rh operand not a string or string constant"},
    };
    for (const auto& c : errors) {
        std::string left = c.left, op = c.op, right = c.right;
        char failure[256] = "";
        TheScreen().m_warnings = 0;
        fakes::CaptureScreen([&] {
            EXPECT_EQ(t->VerifyStr(left.data(), op.data(), right.data(), 0, failure, sizeof failure, "s", 1),
                      1);
        });
        EXPECT_STREQ(failure, c.error) << c.left << c.op << c.right;
        EXPECT_EQ(TheScreen().m_warnings, 1) << c.left << c.op << c.right;
    }

    // A failure text is cut to its buffer.
    std::string left = "name", op = "==", right = "\"" + std::string(300, 'z') + "\"";
    // The buffer is larger than the 20 bytes the call is told about, so byte 20 can show whether
    // it kept to them. With 300 characters on the right the full text could not fit: 19 characters
    // and the zero remain.
    char small[40];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(t->VerifyStr(left.data(), op.data(), right.data(), 0, small, 20, "s", 1), 1);
    EXPECT_EQ(std::strlen(small), 19u);
    EXPECT_EQ(small[20], '#');
}

// Returns the whole file as one string; a file that cannot be opened gives an empty string, not an
// error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(TargetValues, ReportLinesOnlyInTestSuiteLogMode) {
    // The same seven checks are run under each setting. Their results and failure texts are left
    // unread, since this test is about what is reported.
    auto checks = [&] {
        const char* rows[][3] = {{"u8", "==", "16"},
                                 {"i16", ">", "0"},
                                 {"u32", "==", "0xFFFFFFFF"},
                                 {"f32", "==", "2.5"},
                                 {"half8", "<", "0.25"}};
        for (const auto& row : rows) {
            std::string left = row[0], op = row[1], right = row[2];
            char failure[256];
            uint32_t kind;
            t->VerifyVal(left.data(), op.data(), right.data(), kind, failure, sizeof failure, "s.cmd", 7);
        }
        std::string left = "name", op = "==", right = "\"helium\"";
        char failure[256];
        t->VerifyStr(left.data(), op.data(), right.data(), 3, failure, sizeof failure, "s.cmd", 8);
        t->VerifyStr(left.data(), op.data(), right.data(), 0, failure, sizeof failure, "s.cmd", 9);
    };
    // Not logging: nothing is reported.
    EXPECT_EQ(fakes::CaptureScreen(checks), "");

    // One line for each check above, in order. Unsigned 32-bit values are shown in hexadecimal and
    // fractions by their raw numbers: half8 < 0.25 appears as 64 < 32, since 0.25 * 128 is 32. A
    // string check with a count shows just the characters it compared. The 7 in the exit condition
    // below must change together with this list.
    const std::vector<std::string> lines = {
        "File : \"s.cmd\", Line : 7, Verify 16 == 16 [PASS]",
        "File : \"s.cmd\", Line : 7, Verify -1 > 0 [FAIL]",
        "File : \"s.cmd\", Line : 7, Verify 0xffffffff == 0xffffffff [PASS]",
        "File : \"s.cmd\", Line : 7, Verify 2.500000 == 2.500000 [PASS]",
        "File : \"s.cmd\", Line : 7, Verify 64 < 32 [FAIL]",
        "File : \"s.cmd\", Line : 8, Verify \"hel\" == \"hel\" [PASS]",
        "File : \"s.cmd\", Line : 9, Verify \"hello\" == \"helium\" [FAIL]",
    };
    test_target::Temp_Folder folder;
    // The log stays open once set: each mode runs apart.
    for (uint32_t mode : {0u, 1u}) {
        // The block runs in a child process, so the log and report mode it sets are gone when it
        // ends. The child passes its verdict through the exit code: in mode 1 all the lines must
        // be found, in mode 0 the log must not contain a report line. Expectations inside the
        // child would not reach the parent, hence the counting by hand.
        EXPECT_EXIT(
            {
                TheScreen().SetLogFile(folder.File("run.log").c_str());
                TheScreen().SetReportMode(mode);
                fakes::CaptureScreen(checks);
                const std::string log = Slurp(folder.File("run.log"));
                int found = 0;
                for (const std::string& line : lines)
                    found += log.find(line) != std::string::npos ? 1 : 0;
                const bool verify = log.find("Verify") != std::string::npos;
                std::exit(mode == 1 ? (found == 7 ? 0 : 1) : (verify ? 1 : 0));
            },
            testing::ExitedWithCode(0), "")
            << "report mode " << mode;
    }
}

// The left side decides how the value is stored: 2.9 into u8 is cut to 2, 3 into f32 is stored as
// the bits of 3.0f, and 0.25 into half8 becomes 32 while an integer 16 is stored raw. The rows
// depend on their order: i32 = u8 expects 2 because the row with 2.9 has just stored it.
TEST_F(TargetValues, WriteValStoresByTheLeftKind) {
    const struct {
        const char* left;
        const char* right;
        uint32_t kind;
        uint32_t address;
        int32_t size;
        uint32_t stored;
    } cases[] = {
        {"i16", "-2", KIND_SINT16, I16, 2, 0xFFFE},
        {"i16", "0x7fff", KIND_SINT16, I16, 2, 0x7FFF},
        {"u8", "'A'", KIND_UINT8, U8, 1, 65},
        {"u8", "2.9", KIND_UINT8, U8, 1, 2},
        {"i32", "u8", KIND_SINT32, I32, 4, 2},
        {"u32", "0xDEADBEEF", KIND_UINT32, U32, 4, 0xDEADBEEF},
        {"f32", "1.5", KIND_FLOAT, F32, 4, Bits(1.5f)},
        {"f32", "3", KIND_FLOAT, F32, 4, Bits(3.0f)},
        {"half8", "0.25", KIND_SFRACT8, HALF8, 1, 32},
        {"half8", "16", KIND_SFRACT8, HALF8, 1, 16},
        {"ufr16", "0.5", KIND_UFRACT16, UFR16, 2, 0x8000},
        {"s24", "-3", KIND_SINT24, S24, 3, 0xFFFFFD},
    };
    for (const auto& c : cases) {
        std::string left = c.left, right = c.right;
        uint32_t kind = 0;
        EXPECT_EQ(t->WriteVal(left.data(), right.data(), kind), 0) << c.left << " = " << c.right;
        EXPECT_EQ(kind, c.kind) << c.left;
        // Reads the memory directly and not through an expression, so a mistake shared by reading
        // and writing could not hide here.
        EXPECT_EQ(map().Get(CODE, c.address, c.size), c.stored) << c.left << " = " << c.right;
    }
    // The double is handled apart from the table because its eight bytes do not fit the 32-bit
    // stored field.
    std::string left = "dbl", right = "-2.75";
    uint32_t kind = 0;
    EXPECT_EQ(t->WriteVal(left.data(), right.data(), kind), 0);
    EXPECT_EQ(GetDouble(DBL), -2.75);
    EXPECT_EQ(TheScreen().m_warnings, 0);

    // Constants, strings, the LIMIT value and the result of &i16 have no place in memory to store
    // to, so each is refused on the left.
    const struct {
        const char* left;
        const char* right;
        const char* error;
    } errors[] = {
        {"\"i16\"", "1", "Error in write_val script command: lefthand expression must be an lvalue"},
        {"5", "1", "Error in write_val script command: lefthand expression must be an lvalue"},
        {"i16", "\"1\"", "Error in write_val script command: righthand expression cannot be a string"},
        {"nothing", "1", "Error in write_val script command: bad lefthand expression"},
        {"i16", "nothing", "Error in write_val script command: bad right-hand expression"},
        {"LIMIT", "1", "Error in write_val script command: could not assign value"},
        {"&i16", "1", "Error in write_val script command: could not assign value"},
    };
    // Compared again after the loop, to show that a refused assignment did not write anything
    // first.
    const int32_t writes = map().writes;
    for (const auto& c : errors) {
        std::string l = c.left, r = c.right;
        TheScreen().m_warnings = 0;
        const std::string shown =
            fakes::CaptureScreen([&] { EXPECT_EQ(t->WriteVal(l.data(), r.data(), kind), 1); });
        EXPECT_NE(shown.find(c.error), std::string::npos) << c.left << " = " << c.right << ": " << shown;
        EXPECT_EQ(TheScreen().m_warnings, 1) << c.left;
    }
    EXPECT_EQ(map().writes, writes);
}

TEST_F(TargetValues, WriteStrWritesTheTextAndItsZeroWithinTheArray) {
    // Fills the array with distinct letters, so the bytes behind the shorter text can be seen to
    // stay: after "hey" and its zero, efg is still there.
    PutText(NAME, "abcdefg");
    std::string left = "name", right = "\"hey\"";
    EXPECT_EQ(t->WriteStr(left.data(), right.data()), 0);
    EXPECT_EQ(GetText(NAME, 8), std::string("hey\0efg\0", 8)) << "the zero byte after the text";

    // A char pointer: the text goes where it points; an expression's string is copied.
    left = "ptr", right = "name";
    EXPECT_EQ(t->WriteStr(left.data(), right.data()), 0);
    // The array holds "hey" at this point, and it overwrites the first four bytes of "pointed";
    // the fifth, t, must remain.
    EXPECT_EQ(GetText(TEXT, 5), std::string("hey\0t", 5));
    // Exactly the array's size, zero included.
    left = "name", right = "\"1234567\"";
    EXPECT_EQ(t->WriteStr(left.data(), right.data()), 0);
    EXPECT_EQ(GetText(NAME, 8), std::string("1234567\0", 8));
    // A marker, the letter Z, directly behind the array. It is read back after the refused writes
    // to show that none of them ran past the end.
    map().Put(CODE, NAME + 8, 0x5A, 1);
    EXPECT_EQ(TheScreen().m_warnings, 0);

    // Taken after the successful writes and the marker, so that any further change comes from the
    // refused calls.
    const int32_t writes = map().writes;
    // Eight characters need nine bytes with the zero, so the first row is one too long for the
    // array. A bare address such as 0x200 is not a destination, though the pointer variable that
    // holds it is.
    const struct {
        const char* left;
        const char* right;
        const char* error;
    } errors[] = {
        {"name", "\"12345678\"",
         "Error in write_str script command: string of 8 characters does not fit in array of 8 bytes"},
        {"\"name\"", "\"x\"", "Error in write_str script command: lefthand expression must be an lvalue"},
        {"0x200", "\"x\"", "Error in write_str script command: lefthand expression must be an lvalue"},
        {"name", "5", "Error in write_str script command: righthand expression must be a string"},
        {"name", "'x'", "Error in write_str script command: righthand expression must be a string"},
        {"nothing", "\"x\"", "Error in write_str script command: bad lefthand expression"},
        {"name", "nothing", "Error in write_str script command: bad right-hand expression"},
        {"name", "i32", "Error in write_str script command: rh operand not a string or string constant"},
    };
    for (const auto& c : errors) {
        std::string l = c.left, r = c.right;
        TheScreen().m_warnings = 0;
        const std::string shown =
            fakes::CaptureScreen([&] { EXPECT_EQ(t->WriteStr(l.data(), r.data()), 1); });
        EXPECT_NE(shown.find(c.error), std::string::npos) << c.left << " <- " << c.right << ": " << shown;
        EXPECT_EQ(TheScreen().m_warnings, 1) << c.left;
    }
    EXPECT_EQ(map().writes, writes) << "nothing written";
    EXPECT_EQ(GetText(NAME, 9), std::string("1234567\0Z", 9));

    // A write the memory refuses: the pointer leads past the end of the space.
    map().Put(CODE, PTR, eval_target::Space_Map::SIZE - 2, 4);
    // With its zero the text needs four bytes, but the pointer now stands two bytes before the end
    // of the space.
    left = "ptr", right = "\"far\"";
    const std::string shown =
        fakes::CaptureScreen([&] { EXPECT_EQ(t->WriteStr(left.data(), right.data()), 1); });
    EXPECT_NE(shown.find("Error in write_str script command: write of string failed"), std::string::npos);

    // An eTPU target writes its data space, where its variables are read from.
    const int32_t slot = manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "ETPU");
    ASSERT_GE(slot, 0);
    Eval_Target& e = dynamic_cast<Eval_Target&>(*manager.GetTarget(slot));
    SymbolTable* table = e.GetSymbolTables().GetGlobalTable();
    // The types are built again because this target has its own symbol table; those from SetUp are
    // registered with the CPU32 target.
    SymbolType* character = new SymbolType(KIND_SCHAR);
    character->m_size = 1;
    table->AddType(character);
    SymbolType* array = new SymbolType(KIND_ARRAY);
    array->m_size = 4;
    array->m_length = 4;
    array->m_baseType = character;
    table->AddType(array);
    auto* tag = new Symbol("tag", 0);
    tag->m_type = array;
    tag->m_location = 0x40;
    tag->m_isAbsolute = 1;
    table->AddSymbol(tag);
    left = "tag", right = "\"ok\"";
    EXPECT_EQ(e.WriteStr(left.data(), right.data()), 0);
    // The bytes are 0x6F for o, 0x6B for k and the zero. The next check reads the same address in
    // space 6, which must be untouched.
    EXPECT_EQ(e.Map().Get(5, 0x40, 3), 0x6F6B00u);
    EXPECT_EQ(e.Map().Get(6, 0x40, 3), 0u);
    // Four characters and the zero are five bytes, one more than this array holds.
    left = "tag", right = "\"full\"";
    fakes::CaptureScreen([&] { EXPECT_EQ(e.WriteStr(left.data(), right.data()), 1); });
}

TEST_F(TargetValues, WatchTextsAndTheirWrites) {
    // Starts with some text, so that the empty expression can be seen to clear it.
    char text[64] = "old";
    EXPECT_EQ(t->EvaluateWatch("", text, sizeof text, nullptr, nullptr), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(t->EvaluateWatch("u8", text, sizeof text, nullptr, nullptr), 0);
    // Tests the beginning of the text alone, because the watch may add more after the number.
    EXPECT_EQ(std::string(text).rfind("16", 0), 0u) << text;
    EXPECT_NE(t->EvaluateWatch("nothing", text, sizeof text, nullptr, nullptr), 0);
    const int32_t seven = 7;
    // A pointer to a value makes the call write it first and evaluate afterwards, so the text
    // shows the new value.
    EXPECT_EQ(t->EvaluateWatch("i32", text, sizeof text, &seven, nullptr), 0);
    EXPECT_EQ(map().Get(CODE, I32, 4), 7u);
    EXPECT_EQ(std::string(text).rfind("7", 0), 0u) << "the text after the write: " << text;
    t->freeRunning = true;
    // While the target runs freely the call still returns 0, and the text explains why there is no
    // value.
    EXPECT_EQ(t->EvaluateWatch("i32", text, sizeof text, &seven, nullptr), 0);
    EXPECT_STREQ(text, "Watch is unavailable because target is free-running");
    t->freeRunning = false;

    // The rows build on each other: the failing ones expect 0xE5 in i32, left there by the last
    // row that wrote it. A single letter is taken as its character code, so A gives 65, and 1e1 is
    // read as the floating value 10. The last row reads i32 as well, to show that nothing was
    // written elsewhere.
    const struct {
        const char* expression;
        const char* typed;
        int32_t result;
        uint32_t address;
        int32_t size;
        uint32_t stored;
    } cases[] = {
        {"i32", "9", 0, I32, 4, 9},
        {"i32", "A", 0, I32, 4, 65},
        {"i32", "-12", 0, I32, 4, static_cast<uint32_t>(-12)},
        {"i32", " 0x1E ", 0, I32, 4, 0x1E}, // hexadecimal, though its digits hold an E
        {"i32", "0xE5", 0, I32, 4, 0xE5},
        {"f32", "0.75", 0, F32, 4, Bits(0.75f)},
        {"f32", "1e1", 0, F32, 4, Bits(10.0f)},
        {"i32", "", 1, I32, 4, 0xE5},
        {"i32", "zz", 1, I32, 4, 0xE5},
        {"i32", "e.", 1, I32, 4, 0xE5},
        {"nothing", "5", 1, I32, 4, 0xE5}, // a number, but nothing to write it to
    };
    for (const auto& c : cases) {
        // The buffer goes both ways: it brings in the typed text and comes back with the watch
        // text, also when the input was refused.
        char value[64];
        std::snprintf(value, sizeof value, "%s", c.typed);
        EXPECT_EQ(t->WriteWatchValue(c.expression, value, sizeof value), c.result) << c.typed;
        EXPECT_EQ(map().Get(CODE, c.address, c.size), c.stored) << c.typed;
        char expected[64];
        t->EvaluateWatch(c.expression, expected, sizeof expected, nullptr, nullptr);
        EXPECT_STREQ(value, expected) << "the watch text refreshed: " << c.typed;
    }
}

// A channel is tied to a function number and a parameter base, and the lookup returns the symbols
// whose function mask has the bit of that number. The last argument selects one symbol by index,
// or all of them when it is -1, and the argument before it is the room in the array.
TEST_F(TargetValues, ContextSymbolsOfAChannel) {
    const int32_t slot = manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "ETPU");
    ASSERT_GE(slot, 0);
    Eval_Target& e = dynamic_cast<Eval_Target&>(*manager.GetTarget(slot));
    SymbolTable* table = e.GetSymbolTables().AddTable("pwm.c");
    SymbolType* word = new SymbolType(KIND_SINT32);
    word->m_size = 4;
    table->AddType(word);
    std::vector<Symbol*> made;
    for (const char* name : {"period", "width", "flags"}) {
        auto* s = new Symbol(name, 0);
        s->m_type = word;
        // The vector still has its old size here, so the three symbols get the offsets 0, 4 and 8.
        s->m_location = static_cast<int32_t>(made.size() * 4);
        // Bit 5 stands for function 5, the number given to channel 2 below. Channel 3 runs
        // function 9, whose bit is not set in any of these masks.
        s->m_functionMask = 1u << 5;
        s->m_isChannelRelative = 1;
        table->AddSymbol(s);
        made.push_back(s);
    }
    e.channels[2] = {5, 0x10};
    e.channels[3] = {9, 0x20};

    Symbol* symbols[8] = {};
    Symbol* function = nullptr;
    ScopeBlock* scope = nullptr;
    uint32_t address = 0;
    int32_t extra = 0;
    int32_t count = -1;
    EXPECT_EQ(e.FindContextSymbols(2, address, extra, symbols, function, scope, count, 8, -1), 0);
    // The base 0x10 given to channel 2 is in units of 8 bytes: 0x10 * 8 = 0x80.
    EXPECT_EQ(address, 0x80u);
    EXPECT_EQ(extra, 5);
    // Fatal, because the next line reads three entries of the array.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<Symbol*>(symbols, symbols + 3), made);
    EXPECT_EQ(e.FindContextSymbols(2, address, extra, symbols, function, scope, count, 2, -1), 0);
    EXPECT_EQ(count, 2) << "up to the maximum";

    Symbol* one[1] = {};
    // Index 2 picks the third symbol and puts it in the first entry, so an array of one is enough.
    EXPECT_EQ(e.FindContextSymbols(2, address, extra, one, function, scope, count, 1, 2), 0);
    EXPECT_EQ(one[0], made[2]);
    EXPECT_EQ(e.FindContextSymbols(2, address, extra, one, function, scope, count, 1, 3), 1)
        << "past the count";
    // Another negative index is an error; -1 alone has the meaning of all symbols.
    EXPECT_EQ(e.FindContextSymbols(2, address, extra, one, function, scope, count, 1, -2), 1);
    EXPECT_EQ(e.FindContextSymbols(7, address, extra, symbols, function, scope, count, 8, -1), 1)
        << "no context";
    // A channel whose function has no symbols is a success with a count of 0, unlike channel 7,
    // which was given no function and returns 1.
    EXPECT_EQ(e.FindContextSymbols(3, address, extra, symbols, function, scope, count, 8, -1), 0);
    EXPECT_EQ(count, 0) << "a function without symbols";
}

} // namespace
