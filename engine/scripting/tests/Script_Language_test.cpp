// The script language as a whole: literals, the three kinds of constant expression, strings, argument
// lists, memory statements, enumeration names, target prefixes, defines and conditionals, and what
// each kind of bad input reports.

#include "engine/scripting/ScriptHelperParser.h"

#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/tests/Script_Test_Support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace script_test;

namespace {

// Runs short scripts through the parser and compares the commands made, the error and warning
// counts and parts of the report with the expected ones. Most tests are tables of Case rows handed
// to Check, which parses each row by itself and names the row's label on a mismatch. The script
// kind in a row selects which commands and names the parser knows, so the same text can pass in
// one kind and fail in another. IntArg and FloatArg wrap an expression in a statement, while
// IntResult and FloatResult give the command it must become. The version test also drives a parser
// directly and compares a notice count and console output.
constexpr int32_t kBuild = script_kind::BUILD_SCRIPT;
constexpr int32_t kProject = script_kind::PROJECT_FILE;
constexpr int32_t kMc33816 = script_kind::SIM33816;
constexpr int32_t kTpu = script_kind::TPU_SIM;
constexpr int32_t kEtpu = script_kind::ETPU_SIM;
constexpr int32_t kCpu32 = script_kind::SIM32;
constexpr int32_t kPpc = script_kind::SIM_PPC;
constexpr int32_t kTestBed = script_kind::TEST_BED;

// One script with its expected outcome. The commands are compared as a whole list, so order,
// duplicates and extras count, and an empty list demands that no command was made. The counts are
// exact as well, which lets a row with zero warnings show that a value passed unclipped. The text
// is a std::string because some rows carry a zero byte, which a plain C string would end at. The
// report texts are looked for as substrings, so a row may quote a full line with its indentation
// or just the telling part.
struct Case {
    const char* label;
    int32_t kind;
    std::string text;
    std::vector<std::string> commands;
    int32_t errors;
    int32_t warnings;
    // Texts the report must hold.
    std::vector<std::string> report;
};

// A mismatch does not stop the loop, because these are EXPECT and not ASSERT checks; the label in
// the message is what identifies the failing row. Rows must stay independent of each other: NN is
// defined in two rows of the Defines table, and neither expects the error for a name that already
// exists.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Script_Run run = RunScript(c.kind, c.text);
        EXPECT_EQ(run.commands, c.commands) << c.label << "\n" << run.report;
        EXPECT_EQ(run.errors, c.errors) << c.label << "\n" << run.report;
        EXPECT_EQ(run.warnings, c.warnings) << c.label << "\n" << run.report;
        // The result depends on errors alone and is not a count: a row with two errors expects 1,
        // and a row with warnings but no errors expects 0.
        EXPECT_EQ(run.result, c.errors ? 1 : 0) << c.label;
        // An empty list leaves the report text unchecked, but the exact counts above still apply
        // to that row.
        for (const std::string& text : c.report) {
            EXPECT_NE(run.report.find(text), std::string::npos) << c.label << ": no \"" << text << "\" in\n"
                                                                << run.report;
        }
    }
}

// The newline at the end lets a caller append another statement or a directive on a line of its
// own, as the Defines rows do with #ENDIF and a second print.
std::string IntArg(const std::string& expression) {
    return "write_val_int(\"v\", " + expression + ");\n";
}
// The command text differs from the statement IntArg builds: no space after the comma, no
// semicolon and no newline. Integers are expected in lower-case hexadecimal without leading zeros,
// so 10 is 0xa, and a negative value shows as its 32-bit two's complement, so -6 is 0xfffffffa.
std::string IntResult(const std::string& value) {
    return "write_val_int(\"v\"," + value + ")";
}
// The second argument of write_val_fp is a floating-point one, so float literals are accepted
// here, while IntArg("1.5") is reported as an unexpected argument type.
std::string FloatArg(const std::string& expression) {
    return "write_val_fp(\"v\", " + expression + ");\n";
}
// Numbers are expected in their short form: 1e3 comes back as 1000, "5." as 5, and 1.0 / 1e-13 as
// 1e+13.
std::string FloatResult(const std::string& value) {
    return "write_val_fp(\"v\"," + value + ")";
}

} // namespace

// Integer arithmetic is unsigned and 32 bits wide. Results wrap, so 0xFFFFFFFF + 2 is 1, and
// literals too long for 32 bits lose their high bits without a warning: 99999999999 is
// 0x174876e7ff and leaves 0x4876e7ff. A leading zero does not mean octal, so 010 is ten. Division
// and remainder by zero give 0 with a warning and still make the command. A quoted digit such as
// '1' is a parse error, although 'A' is read as 0x41.
TEST(ScriptLanguage, IntegerLiteralsAndExpressions) {
    // Several rows are chosen so that a wrong grouping changes the number. 6 & 3 ^ 1 is 2 ^ 1 = 3,
    // where 6 & (3 ^ 1) would be 2. 1 | 2 ^ 3 is 1 | 1 = 1, where (1 | 2) ^ 3 would be 0. 1 + 2 <<
    // 1 is 3 << 1 = 6, not 1 + 4. -7 / 2 negates 7 / 2 = 3 and gives 0xfffffffd; negating first
    // would divide 0xfffffff9 without sign and give 0x7ffffffc, as the row after it shows. The
    // shift count 33 is taken as 1, so 1 << 33 is 2.
    Check({
        {"precedence of * over +", kEtpu, IntArg("1 + 2 * 3"), {IntResult("0x7")}, 0, 0, {}},
        {"parentheses", kEtpu, IntArg("(1 + 2) * 3"), {IntResult("0x9")}, 0, 0, {}},
        {"unary minus binds as binary minus: -(2*3)",
         kEtpu,
         IntArg("-2 * 3"),
         {IntResult("0xfffffffa")},
         0,
         0,
         {}},
        {"unary minus binds as binary minus: (-1)+2", kEtpu, IntArg("-1 + 2"), {IntResult("0x1")}, 0, 0, {}},
        {"minus after an operator", kEtpu, IntArg("2 * -3"), {IntResult("0xfffffffa")}, 0, 0, {}},
        {"& over |", kEtpu, IntArg("~0 & 0xF0 | 1"), {IntResult("0xf1")}, 0, 0, {}},
        {"& over ^", kEtpu, IntArg("6 & 3 ^ 1"), {IntResult("0x3")}, 0, 0, {}},
        {"^ over |", kEtpu, IntArg("1 | 2 ^ 3"), {IntResult("0x1")}, 0, 0, {}},
        {"+ over <<", kEtpu, IntArg("1 + 2 << 1"), {IntResult("0x6")}, 0, 0, {}},
        {"shift count modulo 32", kEtpu, IntArg("1 << 33"), {IntResult("0x2")}, 0, 0, {}},
        {"logical right shift", kEtpu, IntArg("0x80000000 >> 31"), {IntResult("0x1")}, 0, 0, {}},
        {"unary minus after division: -(7/2)", kEtpu, IntArg("-7 / 2"), {IntResult("0xfffffffd")}, 0, 0, {}},
        {"unsigned division", kEtpu, IntArg("0xFFFFFFF9 / 2"), {IntResult("0x7ffffffc")}, 0, 0, {}},
        {"remainder", kEtpu, IntArg("7 % 4"), {IntResult("0x3")}, 0, 0, {}},
        {"complement", kEtpu, IntArg("~1"), {IntResult("0xfffffffe")}, 0, 0, {}},
        {"wrap-around", kEtpu, IntArg("0xFFFFFFFF + 2"), {IntResult("0x1")}, 0, 0, {}},
        {"no octal", kEtpu, IntArg("010"), {IntResult("0xa")}, 0, 0, {}},
        {"character literal", kEtpu, IntArg("'A'"), {IntResult("0x41")}, 0, 0, {}},
        {"largest decimal", kEtpu, IntArg("4294967295"), {IntResult("0xffffffff")}, 0, 0, {}},
        {"decimal above 31 bits", kEtpu, IntArg("2147483648"), {IntResult("0x80000000")}, 0, 0, {}},
        {"decimal beyond 32 bits keeps its low 32 bits",
         kEtpu,
         IntArg("4294967297"),
         {IntResult("0x1")},
         0,
         0,
         {}},
        {"long decimal", kEtpu, IntArg("99999999999"), {IntResult("0x4876e7ff")}, 0, 0, {}},
        {"hexadecimal beyond eight digits",
         kEtpu,
         IntArg("0x123456789"),
         {IntResult("0x23456789")},
         0,
         0,
         {}},
        {"hexadecimal digits in either case", kEtpu, IntArg("0XaBc"), {IntResult("0xabc")}, 0, 0, {}},
        {"division by zero warns",
         kEtpu,
         IntArg("7 / 0"),
         {IntResult("0x0")},
         0,
         1,
         {"   WARNING:  Divide by zero\n"}},
        {"remainder by zero warns", kEtpu, IntArg("7 % 0"), {IntResult("0x0")}, 0, 1, {"Divide by zero"}},
        {"a quoted digit is no character literal",
         kEtpu,
         IntArg("'1'"),
         {},
         1,
         0,
         {"   ERROR:    parse error\n"}},
    });
}

// Floating-point expressions have their own rules. Remainder, complement and shift are refused
// with a message of their own, and an expression that mixes integer and float literals is a plain
// parse error, so 1 + 1.5 has no value. An expression made of integers alone is accepted for a
// float argument, but it is worked out as a 32-bit unsigned number first: -1 arrives as
// 4294967295. The other direction is refused: a float is not rounded to fit an integer argument.
TEST(ScriptLanguage, FloatingPointExpressions) {
    // The first row covers three literal forms at once: 1.5 * 2.0 is 3, .5e1 is 5, and the
    // difference is -2. Zero divisors are judged by a tolerance and not by equality: 1e-15 lies
    // within 1e-14 and gives 0 with the warning, while 1e-13 lies outside and really divides,
    // giving 1e+13.
    Check({
        {"operators and literal forms", kEtpu, FloatArg("1.5 * 2.0 - .5e1"), {FloatResult("-2")}, 0, 0, {}},
        {"unary minus", kEtpu, FloatArg("-1.0 / 4.0"), {FloatResult("-0.25")}, 0, 0, {}},
        {"exponent", kEtpu, FloatArg("2.5E-1"), {FloatResult("0.25")}, 0, 0, {}},
        {"digits and exponent", kEtpu, FloatArg("1e3"), {FloatResult("1000")}, 0, 0, {}},
        {"trailing point", kEtpu, FloatArg("5."), {FloatResult("5")}, 0, 0, {}},
        {"parentheses", kEtpu, FloatArg("(1.0 + 2.0) * 3.0"), {FloatResult("9")}, 0, 0, {}},
        {"integer taken as unsigned", kEtpu, FloatArg("-1"), {FloatResult("4294967295")}, 0, 0, {}},
        {"divisor zero", kEtpu, FloatArg("1.0 / 0.0"), {FloatResult("0")}, 0, 1, {"Divide by zero"}},
        {"divisor within 1e-14",
         kEtpu,
         FloatArg("1.0 / 1e-15"),
         {FloatResult("0")},
         0,
         1,
         {"Divide by zero"}},
        {"divisor just outside", kEtpu, FloatArg("1.0 / 1e-13"), {FloatResult("1e+13")}, 0, 0, {}},
        {"remainder",
         kEtpu,
         FloatArg("1.5 % 2.0"),
         {},
         1,
         0,
         {"Bitwise floating point expressions not allowed"}},
        {"complement", kEtpu, FloatArg("~1.5"), {}, 1, 0, {"Bitwise floating point expressions not allowed"}},
        {"shift",
         kEtpu,
         FloatArg("1.5 << 2.0"),
         {},
         1,
         0,
         {"Bitwise floating point expressions not allowed"}},
        {"mixed kinds", kEtpu, FloatArg("1 + 1.5"), {}, 1, 0, {"   ERROR:    parse error\n"}},
        {"float for an integer argument",
         kEtpu,
         IntArg("1.5"),
         {},
         1,
         0,
         {"Unexpected argument of type float encountered, Arg 2"}},
    });
}

// What a name stands for depends on the script kind and on the argument it is written for. REG_PC
// is 0x1a4 in a TPU script, 0x19 in an MC33816 one, 0xa9 for a CPU32 and 0xc3 for a PowerPC, and
// it is unknown to the 16-bit register command of an eTPU and the 4-bit one of a TPU. Unlike
// command names, these names are case-sensitive. Sums, differences and parentheses are allowed;
// products, quotients, bitwise operators, a leading minus and a mix with integers are errors.
TEST(ScriptLanguage, EnumerationNames) {
    // The sum row works out as 0x40 + 0x20 - 0x8 = 0x58 for the code, data and control spaces. The
    // set_block_dock_space row puts names from two different sets into one command, 0x40, 0x4 and
    // 0x20, so the parser has to pick the set afresh for each argument. The last two rows show
    // that names and other argument types do not convert: a name is bad text where a string is
    // due, and the number 0x40 is refused where a name is due, even though it equals
    // ETPU_CODE_SPACE.
    Check({
        {"REG_PC of a TPU", kTpu, "write_reg16(1, REG_PC);", {"write_reg16(0x1,0x1a4)"}, 0, 0, {}},
        {"REG_PC of an MC33816 core",
         kMc33816,
         "write_reg16(1, REG_PC);",
         {"write_reg16(0x1,0x19)"},
         0,
         0,
         {}},
        {"REG_PC of a CPU32", kCpu32, "write_reg32(1, REG_PC);", {"write_reg32(0x1,0xa9)"}, 0, 0, {}},
        {"REG_PC of a PowerPC", kPpc, "write_reg32(1, REG_PC);", {"write_reg32(0x1,0xc3)"}, 0, 0, {}},
        {"no REG_PC of 16 bits in an eTPU",
         kEtpu,
         "write_reg16(1, REG_PC);",
         {},
         1,
         0,
         {"   ERROR:    Incorrect or unrecognized enumerated data type, Arg 2\n"}},
        {"letter case matters",
         kTpu,
         "write_reg16(1, reg_pc);",
         {},
         1,
         0,
         {"Incorrect or unrecognized enumerated data type, Arg 2"}},
        {"no 4-bit register names",
         kTpu,
         "write_reg4(1, REG_PC);",
         {},
         1,
         0,
         {"Incorrect or unrecognized enumerated data type"}},
        {"sum and difference",
         kBuild,
         "add_mem_block(\"a\", 0, 1, \"c\", ETPU_CODE_SPACE + ETPU_DATA_SPACE - ETPU_CTRL_SPACE);",
         {"add_mem_block(\"a\",0x0,0x1,\"c\",0x58)"},
         0,
         0,
         {}},
        {"parentheses",
         kBuild,
         "add_mem_block(\"a\", 0, 1, \"c\", (ETPU_CODE_SPACE + ETPU_DATA_SPACE));",
         {"add_mem_block(\"a\",0x0,0x1,\"c\",0x60)"},
         0,
         0,
         {}},
        {"multiply",
         kBuild,
         "add_mem_block(\"a\", 0, 1, \"c\", ETPU_CODE_SPACE * ETPU_DATA_SPACE);",
         {},
         1,
         0,
         {"Multiply in enumerated data expressions not allowed"}},
        {"divide",
         kBuild,
         "add_mem_block(\"a\", 0, 1, \"c\", ETPU_CODE_SPACE / ETPU_DATA_SPACE);",
         {},
         1,
         0,
         {"Divide in enumerated data expressions not allowed"}},
        {"and",
         kBuild,
         "add_mem_block(\"a\", 0, 1, \"c\", ETPU_CODE_SPACE & ETPU_DATA_SPACE);",
         {},
         1,
         0,
         {"Bitwise enumerated data expressions not allowed"}},
        {"complement",
         kBuild,
         "add_mem_block(\"a\", 0, 1, \"c\", ~ETPU_CODE_SPACE);",
         {},
         1,
         0,
         {"Bitwise enumerated data expressions not allowed"}},
        {"leading minus",
         kBuild,
         "add_mem_block(\"a\", 0, 1, \"c\", -ETPU_CODE_SPACE);",
         {},
         1,
         0,
         {"parse error"}},
        {"mixed with an integer",
         kBuild,
         "add_mem_block(\"a\", 0, 1, \"c\", ETPU_CODE_SPACE + 1);",
         {},
         1,
         0,
         {"parse error"}},
        {"each name read against its own argument",
         kBuild,
         "set_block_dock_space(\"a\", \"b\", ETPU_CODE_SPACE, RW_READ8, ETPU_DATA_SPACE);",
         {"set_block_dock_space(\"a\",\"b\",0x40,0x4,0x20)"},
         0,
         0,
         {}},
        {"target type and sub-type through the predefined ETPU1",
         kBuild,
         "instantiate_target_ex1(ETPU_SIM, ETPU1, \"x\");",
         {"instantiate_target_ex1(0x94,0x10,\"x\")"},
         0,
         0,
         {}},
        {"a name for a string argument",
         kBuild,
         "instantiate_target(ETPU_SIM, ETPU_SIM);",
         {},
         1,
         0,
         {"Bad text encountered,  ETPU_SIM, Arg 2"}},
        {"an integer for a name argument",
         kBuild,
         "add_mem_block(\"a\", 0, 1, \"c\", 0x40);",
         {},
         1,
         0,
         {"Unexpected argument of type integer encountered, Arg 5"}},
    });
}

// These texts pass through two layers of escaping, the one of C++ and the one of the script: "\\t"
// here is \t in the script and a tab in the command. A backslash before a character that forms no
// escape, as in C:\dir, is kept and gives a warning, so old paths still work; the two backslashes
// in that row count as one warning. Adjacent literals are joined before arguments are counted,
// which is why "a" "b" satisfies a command that takes one string.
TEST(ScriptLanguage, StringLiterals) {
    // The quote rows turn on how the end of a literal is found. In print("a\""); the escaped quote
    // is text, because a proper closing quote follows. In print("end\"); none follows, so the
    // backslash-quote pair itself closes the literal and the text is end. In print("a\\" "b"); the
    // second backslash is paired with the quote, so the literal runs on to the next quote and b is
    // left outside it. The zero-byte row passes an explicit length, since a std::string built from
    // the C string alone would stop at that byte.
    Check({
        {"adjacent literals are one argument", kEtpu, "print(\"a\" \"b\");", {"print(\"ab\")"}, 0, 0, {}},
        {"escapes",
         kEtpu,
         "print(\"x\\ty\\n\\r\\\"q\\\" \\\\ \\? \\'\");",
         {"print(\"x\ty\n\r\"q\" \\ ? '\")"},
         0,
         0,
         {}},
        {"empty", kEtpu, "print(\"\");", {"print(\"\")"}, 0, 0, {}},
        {"obsolete single backslash",
         kEtpu,
         "print(\"C:\\dir\\x\");",
         {"print(\"C:\\dir\\x\")"},
         0,
         1,
         {"   WARNING:  Obsolete single backslash encountered within string\n"}},
        {"quote after an escaped quote", kEtpu, "print(\"a\\\"\");", {"print(\"a\"\")"}, 0, 0, {}},
        {"no closing quote: ends at the last backslash-quote pair",
         kEtpu,
         "print(\"end\\\");",
         {"print(\"end\")"},
         0,
         0,
         {}},
        {"two backslashes before the quote run on to the next literal",
         kEtpu,
         "print(\"a\\\\\" \"b\");",
         {},
         1,
         0,
         {"parse error"}},
        {"a lone quote", kEtpu, "print(\");", {}, 1, 0, {"   ERROR:    parse error\n"}},
        {"a zero byte ends no literal: the quote stands alone",
         kEtpu,
         std::string("print(\"a\0b\");", 12),
         {},
         1,
         0,
         {"parse error"}},
    });
}

// The semicolon ends an argument list; closing parentheses before it may be missing or repeated. A
// command with a wrong number or type of arguments is reported and not made, and parsing goes on,
// as the rows with a following print("next") show. Argument numbers in the messages start at 1.
// Command names ignore case and are written back in lower case, so PRINT becomes print.
TEST(ScriptLanguage, ArgumentLists) {
    // The last two rows differ in the kind of error: foo is read as a name and reported as an
    // unknown command, while the single letter a is a parse error. One-letter names are special in
    // the same way in the Defines test, where they are not expanded. The comment row also covers a
    // block comment that spans two lines.
    Check({
        {"closed by the semicolon only", kEtpu, "print(\"a\";", {"print(\"a\")"}, 0, 0, {}},
        {"extra closing parentheses", kEtpu, "print(\"a\")));", {"print(\"a\")"}, 0, 0, {}},
        {"no arguments", kEtpu, "exit();", {"exit()"}, 0, 0, {}},
        {"no arguments, spaced", kEtpu, "exit( ) ) ;", {"exit()"}, 0, 0, {}},
        {"comma before the end", kEtpu, "print(\"a\",);", {}, 1, 0, {"parse error"}},
        {"too few",
         kEtpu,
         "print();\nprint(\"next\");",
         {"print(\"next\")"},
         1,
         0,
         {"   ERROR:    Too few arguments\n"}},
        {"too many", kEtpu, "print(\"a\", \"b\");", {}, 1, 0, {"   ERROR:    Too many arguments\n"}},
        {"integer for a string",
         kEtpu,
         "print(1);\nprint(\"next\");",
         {"print(\"next\")"},
         1,
         0,
         {"Unexpected argument of type integer encountered, Arg 1"}},
        {"string for an integer",
         kEtpu,
         "write_val_int(\"x\", \"y\");",
         {},
         1,
         0,
         {"Unexpected argument of type string encountered, Arg 2"}},
        {"a bare name", kEtpu, "print(foo);", {}, 1, 0, {"   ERROR:    Bad text encountered,  foo, Arg 1\n"}},
        {"command names ignore case", kEtpu, "PRINT(\"a\");", {"print(\"a\")"}, 0, 0, {}},
        {"comments",
         kEtpu,
         "/* one\ntwo */ print(\"a\"); // three\n// print(\"b\");",
         {"print(\"a\")"},
         0,
         0,
         {}},
        {"a stray name",
         kEtpu,
         "foo;",
         {},
         1,
         0,
         {"   ERROR:    Unknown script command encountered,  foo\n"}},
        {"a one-letter name", kEtpu, "a;", {}, 1, 0, {"parse error"}},
    });
}

// A memory statement is turned into a modify_mem command whose arguments are the space, the
// address, a code for the assignment operator and the value. Without a named space the space is
// 0x20; ETPU_CTRL_SPACE gives 0x8. The width in the cast picks the command, modify_mem_u8 to
// modify_mem_u32, and must be present, though its letters may be in either case.
TEST(ScriptLanguage, MemoryStatements) {
    // The third number shows the operator: 0x1 for =, 0x3 for |=, 0x5 for >>=, 0x8 for -= and 0xb
    // for %=. An operator may be split by a blank, so >> = equals >>=. The address is summed in
    // bytes and not scaled by the width as a C pointer would be: (u16 *) 0x100 + 2 is 0x102, not
    // 0x104. The value is the fourth argument, hence Arg 4 in the range warning, and 0x1FF keeps
    // its low 8 bits, 0xff. CFSR0 expands to a 16-bit cast of address 0xc.
    Check({
        {"16 bits, default space, or-assign",
         kEtpu,
         "*((U16 *) 0x100) |= 3;",
         {"modify_mem_u16(0x20,0x100,0x3,0x3)"},
         0,
         0,
         {}},
        {"24 bits", kEtpu, "*((U24 *) 0x100) |= 3;", {"modify_mem_u24(0x20,0x100,0x3,0x3)"}, 0, 0, {}},
        {"named space, 32 bits",
         kEtpu,
         "*((ETPU_CTRL_SPACE U32 *) 0x10) = 5;",
         {"modify_mem_u32(0x8,0x10,0x1,0x5)"},
         0,
         0,
         {}},
        {"assignment of two tokens",
         kEtpu,
         "*((U8 *) 0x10) >> = 1;",
         {"modify_mem_u8(0x20,0x10,0x5,0x1)"},
         0,
         0,
         {}},
        {"remainder-assign", kEtpu, "*((U8 *) 0x10) %= 1;", {"modify_mem_u8(0x20,0x10,0xb,0x1)"}, 0, 0, {}},
        {"address expression",
         kEtpu,
         "*((u16 *) 0x100 + 2) -= 1;",
         {"modify_mem_u16(0x20,0x102,0x8,0x1)"},
         0,
         0,
         {}},
        {"value clipped to the width",
         kEtpu,
         "*((U8 *) 0x10) = 0x1FF;",
         {"modify_mem_u8(0x20,0x10,0x1,0xff)"},
         0,
         1,
         {"   WARNING:  Constant out of range, Arg 4\n"}},
        {"TPU register macro", kTpu, "*CFSR0 = 0x12;", {"modify_mem_u16(0x20,0xc,0x1,0x12)"}, 0, 0, {}},
        {"missing width", kEtpu, "*((ETPU_CTRL_SPACE *) 0x10) = 5;", {}, 1, 0, {"parse error"}},
    });
}

// A constant that does not fit its argument is reduced with a warning, and the command is still
// made. How it is reduced depends on the argument type: U8 and U1 keep their low bits, while U0_16
// is clamped to its upper end. The width itself depends on the script kind, as the two
// write_chan_func rows show with the same text.
TEST(ScriptLanguage, RangeChecks) {
    // For U8, 0x1FF becomes 0xff, but -1 and -0x100 pass without a warning and stay as full 32-bit
    // values, 0xffffffff and 0xffffff00, so users of the command see more than 8 bits there. U1
    // has no such allowance, and -1 is cut to 1. U0_16 turns 17 into 16. A TPU channel function
    // has 4 bits, so 20 becomes 20 - 16 = 4; an eTPU has 5 bits and keeps 0x14. In the last row
    // two bad print commands share a line and add one to the error count.
    Check({
        {"U8 too big",
         kEtpu,
         "write_reg8(0x1FF, REG_LINK);",
         {"write_reg8(0xff,0x1b3)"},
         0,
         1,
         {"Constant out of range, Arg 1"}},
        {"U8 of -1 passes", kEtpu, "write_reg8(-1, REG_LINK);", {"write_reg8(0xffffffff,0x1b3)"}, 0, 0, {}},
        {"U8 of -256 passes",
         kEtpu,
         "write_reg8(-0x100, REG_LINK);",
         {"write_reg8(0xffffff00,0x1b3)"},
         0,
         0,
         {}},
        {"U1 takes no negatives",
         kEtpu,
         "write_reg1(-1, REG_Z);",
         {"write_reg1(0x1,0x1b8)"},
         0,
         1,
         {"Constant out of range"}},
        {"U0_16 of 17 becomes 16",
         kTpu,
         "place_buffer(17, 0);",
         {"place_buffer(0x10,0x0)"},
         0,
         1,
         {"Constant out of range, Arg 1"}},
        {"write_chan_func of a TPU takes 4 bits",
         kTpu,
         "write_chan_func(20, 3);",
         {"write_chan_func(0x4,0x3)"},
         0,
         1,
         {"Constant out of range, Arg 1"}},
        {"write_chan_func of an eTPU takes 5 bits",
         kEtpu,
         "write_chan_func(20, 3);",
         {"write_chan_func(0x14,0x3)"},
         0,
         0,
         {}},
        {"two errors on one line count once",
         kEtpu,
         "print(1); print(2);\nprint(\"ok\");",
         {"print(\"ok\")"},
         1,
         0,
         {}},
    });
}

// Once a line has an error, a later warning on that line is neither counted nor written. The
// clipping that the warning would announce still takes place, so a value can be changed without a
// word about it until the error is removed.
TEST(ScriptLanguage, AWarningAfterAnErrorOnItsLineIsNotWritten) {
    const Script_Run run =
        RunScript(kEtpu, "print(1); write_reg8(0x1FF, REG_LINK);\nwrite_reg8(0x1FF, REG_LINK);");
    EXPECT_EQ(run.commands, (std::vector<std::string>{"write_reg8(0xff,0x1b3)", "write_reg8(0xff,0x1b3)"}));
    EXPECT_EQ(run.errors, 1);
    EXPECT_EQ(run.warnings, 1);
    const size_t error = run.report.find("Unexpected argument of type integer encountered");
    const size_t warning = run.report.find("Constant out of range");
    ASSERT_NE(error, std::string::npos);
    ASSERT_NE(warning, std::string::npos);
    EXPECT_GT(warning, run.report.find("[002]")) << run.report;
}

// Each script kind has its own set of commands, and a command of another kind is reported as
// unknown, just like a misspelt one. The open_window rows pin down the longest argument list in
// these tests: a source ID followed by exactly 34 words.
TEST(ScriptLanguage, CommandsOfEachKind) {
    // 33 words, one short of what open_window takes. The rows below append ",0" once or twice to
    // reach 34 and 35, so the limit is tested from both sides.
    const std::string commas = [] {
        std::string text;
        for (int i = 0; i < 33; ++i) {
            text += ",0";
        }
        return text;
    }();
    // The expected text begins with the source ID, which reads as 0x0, and the loop adds the 34
    // words, which makes 35 arguments.
    std::string zeros34 = "open_window(0x0";
    for (int i = 0; i < 34; ++i) {
        zeros34 += ",0x0";
    }
    zeros34 += ")";
    Check({
        {"set_cpu_frequency in a TPU script",
         kTpu,
         "set_cpu_frequency(16.0);",
         {"set_cpu_frequency(16)"},
         0,
         0,
         {}},
        {"set_cpu_frequency in an eTPU script",
         kEtpu,
         "set_cpu_frequency(16.0);",
         {},
         1,
         0,
         {"   ERROR:    Unknown script command encountered,  set_cpu_frequency\n"}},
        {"a target command in a project file",
         kProject,
         "print(\"a\");",
         {},
         1,
         0,
         {"Unknown script command encountered,  print"}},
        {"a project command in a target script",
         kEtpu,
         "project_file_version(4, 82, 0x42);",
         {},
         1,
         0,
         {"Unknown script command encountered,  project_file_version"}},
        {"the test bed's one command",
         kTestBed,
         "synch_clocks(\"a\", \"b\");",
         {"synch_clocks(\"a\",\"b\")"},
         0,
         0,
         {}},
        {"the test bed has no print",
         kTestBed,
         "print(\"a\");",
         {},
         1,
         0,
         {"Unknown script command encountered"}},
        {"open_window with 33 words",
         kProject,
         "open_window(MC33816_SOURCE_ID" + commas + ");",
         {},
         1,
         0,
         {"Too few arguments"}},
        {"open_window with 34 words",
         kProject,
         "open_window(MC33816_SOURCE_ID" + commas + ",0);",
         {zeros34},
         0,
         0,
         {}},
        {"open_window with 35 words",
         kProject,
         "open_window(MC33816_SOURCE_ID" + commas + ",0,0);",
         {},
         1,
         0,
         {"Too many arguments"}},
        {"the empty rows are no commands", kEtpu, "\"\"();", {}, 1, 0, {"parse error"}},
    });
}

// A target name and a dot before a command send it to that target, and the target's kind then
// decides which commands exist and how wide their arguments are. The timing commands at_time,
// wait_time and at_code_tag are refused for another target, while the script's own target may be
// named explicitly.
TEST(ScriptLanguage, TargetPrefixes) {
    // "@1" in the expected text marks a command that went to the other target; commands for the
    // script's own target carry no mark. The eTPU script gets the TPU's 4-bit limit through the
    // prefix, so 20 becomes 4 with a warning, although 20 fits without the prefix. In the row with
    // two commands on a line, the second falls back to the eTPU, which has no set_cpu_frequency.
    Check({
        {"own target for at_time", kEtpu, "Karvo.at_time(1.5);", {"at_time(1.5)"}, 0, 0, {}},
        {"another target for at_time",
         kEtpu,
         "Tpu.at_time(1.5);",
         {},
         1,
         0,
         {"   ERROR:    This script command is not supported for multiple targets\n"}},
        {"another target for wait_time", kEtpu, "Tpu.wait_time(1.5);", {}, 1, 0, {"multiple targets"}},
        {"another target for at_code_tag", kEtpu, "Tpu.at_code_tag(\"t\");", {}, 1, 0, {"multiple targets"}},
        {"another target's kind decides the command",
         kEtpu,
         "Tpu.write_chan_func(20, 3);",
         {"write_chan_func(0x4,0x3)@1"},
         0,
         1,
         {"Constant out of range"}},
        {"a command only the prefixed target knows",
         kEtpu,
         "Tpu.set_cpu_frequency(2.0);",
         {"set_cpu_frequency(2)@1"},
         0,
         0,
         {}},
        {"the prefix lasts one command",
         kEtpu,
         "Tpu.print(\"a\"); set_cpu_frequency(2.0);",
         {"print(\"a\")@1"},
         1,
         0,
         {"Unknown script command encountered,  set_cpu_frequency"}},
        {"target names ignore case", kEtpu, "tpu.print(\"a\");", {"print(\"a\")@1"}, 0, 0, {}},
    });
}

// Macro names ignore case, both where they are defined and where they are used, so defining N and
// then n is a duplicate. A one-letter name is stored but not expanded in statements; #ifdef still
// sees it, as the Conditionals test shows with D. Macros that contain themselves, directly or
// through each other, end in an error at a nesting depth of 256, and parsing resumes with the next
// statement.
TEST(ScriptLanguage, Defines) {
    // The definition is what follows "#define " on the line.
    const std::string longest = "#define LL " + std::string(1019, 'x') + "\n";
    // "LL " adds three characters, so 1019 x's make a definition of 1022 characters, the longest
    // accepted, and this one has 1023.
    const std::string tooLong = "#define LL " + std::string(1020, 'x') + "\n";
    // Replacements are expanded at the point of use, so L1 may name L2 before L2 exists: L1
    // becomes L2 + 1, then L3 + 1 + 1, then 1 + 1 + 1 = 3. The report repeats a definition with
    // its trailing comment, but the comment is not part of the value. A #define takes effect as
    // soon as its line is read: the one in the middle of print( breaks that statement, yet QQ is 1
    // afterwards.
    Check({
        {"a trailing comment is no part of the definition",
         kEtpu,
         "#define NN 5 // five\n" + IntArg("NN"),
         {IntResult("0x5")},
         0,
         0,
         {"   DEFINE:: NN 5 // five\n"}},
        {"a one-letter name is never a macro",
         kEtpu,
         "#define N 5\n" + IntArg("N"),
         {},
         1,
         0,
         {"parse error"}},
        {"names ignore case", kEtpu, "#define NN 5\n" + IntArg("nn + NN"), {IntResult("0xa")}, 0, 0, {}},
        {"a name only is empty text", kEtpu, "#define EE\nprint(\"a\" EE);", {"print(\"a\")"}, 0, 0, {}},
        {"macros expand in replacements",
         kEtpu,
         "#define L1 L2 + 1\n#define L2 L3 + 1\n#define L3 1\n" + IntArg("L1"),
         {IntResult("0x3")},
         0,
         0,
         {}},
        {"a name defined as itself",
         kEtpu,
         "#define A A\n",
         {},
         1,
         0,
         {"   ERROR:    A #define text matched its replacement text\n\n"}},
        {"defined twice",
         kEtpu,
         "#define N 1\n#define n 2\n",
         {},
         1,
         0,
         {"   ERROR:    Definition already exists\n"}},
        {"no name", kEtpu, "#define\n", {}, 1, 0, {"No definition found after #define"}},
        {"the longest definition", kEtpu, longest, {}, 0, 0, {"   DEFINE:: LL xxx"}},
        {"too long", kEtpu, tooLong, {}, 1, 0, {"Definition exceeds maximum characters"}},
        {"a define inside a statement defines, and the statement fails",
         kEtpu,
         "print(\n#define QQ 1\n\"a\");\n" + IntArg("QQ"),
         {IntResult("0x1")},
         1,
         0,
         {"   DEFINE:: QQ 1\n"}},
        {"directives in either case",
         kEtpu,
         "#DEFINE DD 2\n#IfDef DD\n" + IntArg("DD") + "#ENDIF\n",
         {IntResult("0x2")},
         0,
         0,
         {}},
        {"a macro that contains itself",
         kEtpu,
         "#define AA (AA)\nprint(AA);\nprint(\"after\");",
         {"print(\"after\")"},
         1,
         0,
         {"   ERROR:    Macro expansion nested more than 256 deep, a macro contains itself,  AA\n"}},
        {"two macros that name each other",
         kEtpu,
         "#define BB CC\n#define CC BB\n" + IntArg("BB") + "print(\"after\");",
         {"print(\"after\")"},
         1,
         0,
         {"Macro expansion nested more than 256 deep"}},
    });
}

// Conditionals that do not pair up give warnings and not errors, so such a script still parses
// with result 0 and keeps its commands. Skipped text is really skipped: a #define there defines
// nothing, and an #include of a file named "nothing" raises no error. Directives may be indented
// and may be followed by a comment.
TEST(ScriptLanguage, Conditionals) {
    // The first row needs nested conditionals to be counted while skipping: if the inner #endif
    // ended the outer region, print("4") would run. _ORVANTA_SCRIPT_ is defined there, yet it does
    // not switch output back on inside the skipped part. An #else without an #ifdef starts
    // skipping, and the next #endif stops it but counts as unmatched as well, hence two warnings.
    // A second #else also skips until the #endif, so just print("b") is left.
    Check({
        {"an undefined #ifdef skips to its own #endif",
         kEtpu,
         "#ifdef UNDEF\nprint(\"1\");\n#ifdef "
         "_ORVANTA_SCRIPT_\nprint(\"2\");\n#else\nprint(\"3\");\n#endif\nprint(\"4\");\n"
         "#endif\nprint(\"5\");",
         {"print(\"5\")"},
         0,
         0,
         {}},
        {"#else of a defined name",
         kEtpu,
         "#define D\n#ifdef D\nprint(\"1\");\n#else\nprint(\"2\");\n#endif",
         {"print(\"1\")"},
         0,
         0,
         {}},
        {"#ifndef",
         kEtpu,
         "#ifndef D\nprint(\"1\");\n#else\nprint(\"2\");\n#endif",
         {"print(\"1\")"},
         0,
         0,
         {}},
        {"predefined for target scripts",
         kEtpu,
         "  #ifdef _ORVANTA_SCRIPT_ // yes\nprint(\"1\");\n  #endif",
         {"print(\"1\")"},
         0,
         0,
         {}},
        {"an orphan #else skips until an orphan #endif",
         kEtpu,
         "#else\nprint(\"skipped\");\n#endif\nprint(\"after\");",
         {"print(\"after\")"},
         0,
         2,
         {"   WARNING:  An orphin #else has been encountered \n",
          "   WARNING:  An #endif preprocessor directive has been encountered without a matching and "
          "previously "
          "defined #ifdef\n"}},
        {"a second #else",
         kEtpu,
         "#ifdef X\n#else\n#else\nprint(\"a\");\n#endif\nprint(\"b\");",
         {"print(\"b\")"},
         0,
         1,
         {"Multiple sequential #else preprocessor directives have been encountered "}},
        {"#define in a skipped region has no effect",
         kEtpu,
         "#ifdef X\n#define Y 1\n#include \"nothing\"\n#endif\n#ifdef Y\nprint(\"y\");\n#endif",
         {},
         0,
         0,
         {}},
        {"an #ifdef left open",
         kEtpu,
         "#ifdef _ORVANTA_SCRIPT_\nprint(\"a\");",
         {"print(\"a\")"},
         0,
         1,
         {"   WARNING:  An #ifdef or #ifndef is not matched with a #endif\n"}},
    });
}

// After a syntax error the parser looks for the next point where a statement can start, and it
// does not report the tokens it drops on the way. Statements before and after the bad one are
// kept.
TEST(ScriptLanguage, SyntaxErrorRecovery) {
    // The first two rows differ in what stands between the faults. In the first, "; )" directly
    // follows the error and is dropped without a message, so the count stays at 1. In the second,
    // print("b") succeeds in between, so the lone semicolon is a new error and the count is 2. The
    // length 26 in the last row covers the text with its zero byte: 12 characters before it, the
    // byte itself and 13 after it.
    Check({
        {"tokens that cannot start a statement are dropped silently",
         kEtpu,
         "print(\"a\" 5);\n; ) print(\"b\");",
         {"print(\"b\")"},
         1,
         0,
         {}},
        {"a later error is reported again",
         kEtpu,
         "print(\"a\" 5);\nprint(\"b\");\n;\nprint(\"c\");",
         {"print(\"b\")", "print(\"c\")"},
         2,
         0,
         {}},
        {"a stray semicolon",
         kEtpu,
         ";\nprint(\"a\");",
         {"print(\"a\")"},
         1,
         0,
         {"   ERROR:    parse error\n"}},
        {"a line marker without preprocessing is ignored",
         kEtpu,
         "# 5 \"x.c\" 1\nprint(\"a\");",
         {"print(\"a\")"},
         0,
         0,
         {}},
        {"a zero byte is a character",
         kEtpu,
         std::string("print(\"a\");\n\0;\nprint(\"b\");", 26),
         {"print(\"a\")", "print(\"b\")"},
         1,
         0,
         {}},
    });

    // The stack grows to 10000 entries; beyond that the parse stops.
    const Script_Run deep =
        RunScript(kEtpu, "print(\"a\");\n" + IntArg(std::string(12000, '(') + "1") + "print(\"b\");");
    // The 12000 open parentheses exceed the stack by themselves. Commands made before that point
    // survive, but nothing after it is read, so print("b") is missing; other errors in this test
    // let the parser carry on.
    EXPECT_EQ(deep.commands, std::vector<std::string>{"print(\"a\")"});
    EXPECT_EQ(deep.errors, 1);
    EXPECT_NE(deep.report.find("   ERROR:    parser stack overflow\n"), std::string::npos);
    // 3000 balanced parentheses stay within the limit and must still yield the value.
    const Script_Run fits = RunScript(kEtpu, IntArg(std::string(3000, '(') + "1" + std::string(3000, ')')));
    EXPECT_EQ(fits.commands, std::vector<std::string>{IntResult("0x1")});
}

// verify_version acts while the script is parsed: a version later than the program's own brings up
// a notice at once. It is not an error, so the parse still succeeds.
TEST(ScriptLanguage, VerifyVersionAtParseTime) {
    // The notice count belongs to the one screen object that the tests share, so it is compared
    // with its starting value and not with zero.
    const int32_t notices = TheScreen().m_notices;
    const Script_Run same = RunScript(kEtpu, "verify_version(4, 82, 'b', \"own version\");");
    // The version is passed on as numbers: 82 is 0x52 and 'b' is 0x62.
    EXPECT_EQ(same.commands, std::vector<std::string>{"verify_version(0x4,0x52,0x62,\"own version\")"});
    EXPECT_EQ(TheScreen().m_notices, notices);

    // The notice goes to standard output, so the capture has to begin before the parse. Google
    // Test allows one such capture at a time, and GetCapturedStdout below ends it.
    testing::internal::CaptureStdout();
    TempFolder folder;
    const std::string path = folder.Write("v.txt", "verify_version(9, 1, 'A', \"needs a later program\");");
    ScriptHelperParser parser(kEtpu, 0, nullptr, 0, 0);
    File_Name script;
    File_Name report;
    script.set(path.c_str());
    report.set((path + ".Report").c_str());
    EXPECT_EQ(parser.ParseFile(script, report), 0);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(TheScreen().m_notices, notices + 1);
    EXPECT_NE(shown.find("needs a later program"), std::string::npos) << shown;
    // The minor version is padded to two digits, so 9 and 1 are shown as 9.01.
    EXPECT_NE(
        shown.find("This message appears because this is an earlier\nversion than Version 9.01 Build A"),
        std::string::npos)
        << shown;
}
