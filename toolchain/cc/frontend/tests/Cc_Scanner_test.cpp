/*
 * Runs the scanner on short texts and checks what comes out: token names with their values,
 * console messages, and the line and source text current at each identifier. Token cases are rows
 * of a table fed through one parameterised test, while the line tests drive a scanner of their own
 * in a loop, without a parser. The remaining tests cover the named register table, the undoing of
 * escapes in quoted names, and two faults that end the process and are therefore observed from a
 * child process.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "toolchain/cc/frontend/NamedRegisters.h"
#include "toolchain/cc/frontend/tests/Cc_Parse_Fixture.h"

namespace {

using Tokens = std::vector<std::string>;

// One row of the token table. A token is written as its name, followed by = and its value where it
// has one. The name also becomes the test's name, so two rows may not differ in punctuation alone.
struct Token_Case {
    const char* name;
    std::string text;
    Tokens tokens;
    std::vector<std::string> messages; // substrings of the console, in order
};

class Scanner : public Cc_Parse_Test, public ::testing::WithParamInterface<Token_Case> {};

TEST_P(Scanner, TextGivesTokensAndValues) {
    const Token_Case& c = GetParam();
    // The names are entered before scanning because the kind of token depends on them: T comes
    // back as a type name and Pwm as a class, whereas the enumerator RED still reads as a plain
    // identifier.
    names.AddType("T");
    names.AddType("U");
    names.AddEnumerator("RED");
    names.AddClass("Pwm");
    std::string console;
    // In this test body Tokens is a method inherited from the fixture, which hides the vector
    // alias of the same name.
    EXPECT_EQ(Tokens(c.text, &console), c.tokens);
    // The search position moves past each message found, so the messages must appear in the listed
    // order. A missing one leaves the position where it was, and the rest are still looked for.
    size_t at = 0;
    for (const std::string& m : c.messages) {
        const size_t found = console.find(m, at);
        EXPECT_NE(found, std::string::npos) << "missing: " << m << "\n" << console;
        at = found == std::string::npos ? at : found + m.size();
    }
    // A row without messages demands a silent console; rows with messages tolerate other text
    // around them.
    if (c.messages.empty()) {
        EXPECT_EQ(console, "");
    }
}

// Must stand before the table that uses it, since objects in one source file are initialised in
// the order they are written. It is 45 characters longer than the 255 that count in an identifier.
const std::string k300(300, 'a');

// Integer constants are 32-bit patterns: 2147483648 reads as -2147483648, and values too large for
// 32 bits, such as 4294967296, read as all ones, -1. A character escape out of range keeps its low
// byte: '\x141' gives 0x41 = 65, and '\1234' is 668, which less 512 gives 156. A constant cut
// short splits at its longest valid part, so 0779e+ gives 63 (octal 077), 9, e and +. The row with
// a zero byte passes its length, 25, because a plain C string would end at that byte.
const Token_Case kTokenCases[] = {
    {"blanks and line ends are skipped", " \t\r\v\f x \n\n  y\n", {"<IDENTIFIER>=x", "<IDENTIFIER>=y"}, {}},
    {"base type keywords",
     "void char short int long signed unsigned float double int8 int16 int24 int32 _Fract fract8 fract16 "
     "fract24 fract32 _Bool _Complex",
     {"void",  "char",  "short", "int",    "long",   "signed",  "unsigned", "float",   "double", "int8",
      "int16", "int24", "int32", "_Fract", "fract8", "fract16", "fract24",  "fract32", "_Bool",  "_Complex"},
     {}},
    {"qualifiers, storage and statements",
     "const volatile restrict _ENGINE auto register static extern typedef inline struct union enum if else "
     "for do while switch case default break continue goto return sizeof",
     {"const",  "volatile", "restrict", "_ENGINE", "auto",     "register", "static", "extern", "typedef",
      "inline", "struct",   "union",    "enum",    "if",       "else",     "for",    "do",     "while",
      "switch", "case",     "default",  "break",   "continue", "goto",     "return", "sizeof"},
     {}},
    {"eTPU keywords",
     "_eTPU_class _eTPU_thread _eTPU_fragment public private _eTPU_state_switch _eTPU_state_switch_enum "
     "_eTPU_entry_table _eTPU_matches_disabled _eTPU_matches_enabled _eTPU_preload_low _eTPU_preload_high "
     "_eTPU_standard_ET _eTPU_alternate_ET _eTPU_inputpin_ET _eTPU_outputpin_ET _eTPU_constant_table",
     {"_eTPU_class", "_eTPU_thread", "_eTPU_fragment", "public", "private", "_eTPU_state_switch",
      "_eTPU_state_switch_enum", "_eTPU_entry_table", "_eTPU_matches_disabled", "_eTPU_matches_enabled",
      "_eTPU_preload_low", "_eTPU_preload_high", "_eTPU_standard_ET", "_eTPU_alternate_ET",
      "_eTPU_inputpin_ET", "_eTPU_outputpin_ET", "_eTPU_constant_table"},
     {}},
    {"channel function select qualifiers",
     "_eTPU_cfsr_autocfsr_ET _eTPU_cfsr_0_ET _eTPU_cfsr_9_ET _eTPU_cfsr_31_ET _eTPU_cfsr_32_ET",
     {"_eTPU_cfsr_[]=-1", "_eTPU_cfsr_[]=0", "_eTPU_cfsr_[]=9", "_eTPU_cfsr_[]=31",
      "<IDENTIFIER>=_eTPU_cfsr_32_ET"},
     {}},
    {"keywords are case-sensitive and whole words",
     "Int intx _int",
     {"<IDENTIFIER>=Int", "<IDENTIFIER>=intx", "<IDENTIFIER>=_int"},
     {}},
    {"names: type, enumerator, class, register, plain",
     "T RED Pwm _A _CC _a x9",
     {"<TYPENAME>=T", "<IDENTIFIER>=RED", "class=Pwm", "register=_A", "register=_CC", "<IDENTIFIER>=_a",
      "<IDENTIFIER>=x9"},
     {}},
    {"a type name after struct, union, enum and :: is a tag",
     "struct T union U enum T _eTPU_state_switch_enum T Pwm::T T",
     {"struct", "<IDENTIFIER>=T", "union", "<IDENTIFIER>=U", "enum", "<IDENTIFIER>=T",
      "_eTPU_state_switch_enum", "<IDENTIFIER>=T", "class=Pwm", "::", "<IDENTIFIER>=T", "<TYPENAME>=T"},
     {}},
    {"an identifier of 300 characters is cut to 255 with one warning",
     k300 + " " + k300.substr(0, 255),
     {"<IDENTIFIER>=" + k300.substr(0, 255), "<IDENTIFIER>=" + k300.substr(0, 255)},
     {"CC WARNING [200] file \"t.c\" line 1: Identifier " + k300 +
      " longer than 255 characters; it will be truncated to 255 significant characters"}},
    {"decimal, octal and hexadecimal constants with suffixes",
     "0 7 42u 42UL 42lu 017 0x1F 0XffL 2147483647 08",
     {"<INTEGER CONSTANT>=0", "<INTEGER CONSTANT>=7", "<INTEGER CONSTANT>=42", "<INTEGER CONSTANT>=42",
      "<INTEGER CONSTANT>=42", "<INTEGER CONSTANT>=15", "<INTEGER CONSTANT>=31", "<INTEGER CONSTANT>=255",
      "<INTEGER CONSTANT>=2147483647", "<INTEGER CONSTANT>=0", "<INTEGER CONSTANT>=8"},
     {}},
    {"32-bit patterns: decimal above 2147483647 as octal and hex are",
     "2147483648 4294967295 4294967296 0xFFFFFFFF 037777777777 0x100000000",
     {"<INTEGER CONSTANT>=-2147483648", "<INTEGER CONSTANT>=-1", "<INTEGER CONSTANT>=-1",
      "<INTEGER CONSTANT>=-1", "<INTEGER CONSTANT>=-1", "<INTEGER CONSTANT>=-1"},
     {}},
    {"floating constants",
     "1.5 2. .25 1e3 1.5E-2f 3L 7.0F",
     {"<FLOAT CONSTANT>=1.5", "<FLOAT CONSTANT>=2", "<FLOAT CONSTANT>=0.25", "<FLOAT CONSTANT>=1000",
      "<FLOAT CONSTANT>=0.015", "<INTEGER CONSTANT>=3", "<FLOAT CONSTANT>=7"},
     {}},
    {"character constants and simple escapes",
     "'a' 'ab' '\\n' '\\t' '\\\\' '\\'' '\\\"' '\\?' '\\a' '\\b' '\\f' '\\r' '\\v'",
     {"'<CHARACTER CONSTANT>'=97", "'<CHARACTER CONSTANT>'=97", "'<CHARACTER CONSTANT>'=10",
      "'<CHARACTER CONSTANT>'=9", "'<CHARACTER CONSTANT>'=92", "'<CHARACTER CONSTANT>'=39",
      "'<CHARACTER CONSTANT>'=34", "'<CHARACTER CONSTANT>'=63", "'<CHARACTER CONSTANT>'=7",
      "'<CHARACTER CONSTANT>'=8", "'<CHARACTER CONSTANT>'=12", "'<CHARACTER CONSTANT>'=13",
      "'<CHARACTER CONSTANT>'=11"},
     {}},
    {"numeric escapes in range",
     "'\\x41' '\\101' '\\0' '\\xff' '\\377'",
     {"'<CHARACTER CONSTANT>'=65", "'<CHARACTER CONSTANT>'=65", "'<CHARACTER CONSTANT>'=0",
      "'<CHARACTER CONSTANT>'=255", "'<CHARACTER CONSTANT>'=255"},
     {}},
    {"escapes out of range keep the low byte; an unknown escape is refused",
     "'\\x141'\n'\\1234'\n'\\q'",
     {"'<CHARACTER CONSTANT>'=65", "'<CHARACTER CONSTANT>'=156", "'<CHARACTER CONSTANT>'=113"},
     {"CC ERROR [201] file \"t.c\" line 1: hex escape value 0x141 out of range",
      "CC ERROR [201] file \"t.c\" line 2: octal escape value 01234 out of range",
      "CC ERROR [201] file \"t.c\" line 3: invalid simple escape '\\q' encountered"}},
    {"string literals keep their quotes and escapes",
     "\"ab\" \"a\\\"b\\n\" \"\"",
     {"\"<STRING LITERAL>\"=\"ab\"", "\"<STRING LITERAL>\"=\"a\\\"b\\n\"", "\"<STRING LITERAL>\"=\"\""},
     {}},
    {"a string cannot span a line end", "\"ab\ncd\"", {"\"", "<IDENTIFIER>=ab", "<IDENTIFIER>=cd", "\""}, {}},
    {"operators of two and three characters",
     "<< >> ++ -- <= >= == != :: && || -> *= /= %= += -= <<= >>= &= |= ^=",
     {"<<", ">>", "++", "--", "<=", ">=", "==",  "!=",  "::", "&&", "||",
      "->", "*=", "/=", "%=", "+=", "-=", "<<=", ">>=", "&=", "|=", "^="},
     {}},
    {"longest match: ... is three dots, a<<=b one operator",
     "... a<<=b a+++b",
     {".", ".", ".", "<IDENTIFIER>=a", "<<=", "<IDENTIFIER>=b", "<IDENTIFIER>=a", "++", "+",
      "<IDENTIFIER>=b"},
     {}},
    {"other characters are their own tokens", "; { } @ $ ` \\", {";", "{", "}", "@", "$", "`", "\\"}, {}},
    {"bytes above 127 read as underscores",
     "int a\xe9\xff b\xc3\xa9;",
     {"int", "<IDENTIFIER>=a_", "char 255", "<IDENTIFIER>=b__", ";"},
     {}},
    {"a constant cut short ends where the longest constant in it does",
     "0x 089 0779e+ 12e .5E- 1.5ef",
     {"<INTEGER CONSTANT>=0", "<IDENTIFIER>=x", "<INTEGER CONSTANT>=0", "<INTEGER CONSTANT>=89",
      "<INTEGER CONSTANT>=63", "<INTEGER CONSTANT>=9", "<IDENTIFIER>=e", "+", "<INTEGER CONSTANT>=12",
      "<IDENTIFIER>=e", "<FLOAT CONSTANT>=0.5", "<IDENTIFIER>=E", "-", "<FLOAT CONSTANT>=1.5",
      "<IDENTIFIER>=ef"},
     {}},
    {"a directive or quoted text cut short is its first character",
     "#pragm #as #asm (x) 'ab\n\"cd\n",
     {"#", "<IDENTIFIER>=pragm", "#", "<IDENTIFIER>=as", "#", "<IDENTIFIER>=asm", "(", "<IDENTIFIER>=x", ")",
      "'", "<IDENTIFIER>=ab", "\"", "<IDENTIFIER>=cd"},
     {}},
    {"a #endasm cut short is block text",
     "#asm\n  #en x\n\t#e\n  #endasm\ny\n",
     {"asm=  #en x", "asm=\t#e", "<IDENTIFIER>=y"},
     {}},
    {"a pragma handled at once gives no token", "#pragma once\nx\n", {"<IDENTIFIER>=x"}, {}},
    {"a pragma of statement order is a token",
     "#pragma atomic_begin\nx\n  #pragma atomic_begin two\n",
     {"pragma=#pragma atomic_begin", "<IDENTIFIER>=x", "pragma=#pragma atomic_begin two"},
     {}},
    {"#asm block lines are one token each",
     "#asm\n  ram p -> 3;\n\n  nop; #endasm\nx\n",
     {"asm=  ram p -> 3;", "asm=", "asm=  nop; ", "<IDENTIFIER>=x"},
     {}},
    {"#asm( joins its lines and counts parentheses",
     "#asm( a (b)\nc ) y",
     {"asm= a (b)c ", "<IDENTIFIER>=y"},
     {}},
    {"line markers are no tokens",
     "# 1 \"t.c\"\nx\n# 7 \"t.c\"\ny\n",
     {"<IDENTIFIER>=x", "<IDENTIFIER>=y"},
     {}},
    {"a zero byte in a marker's file name is no fault",
     std::string("# 1 \"t.c\"\nx\n# 2 \"t\0.c\"\ny\n", 25),
     {"<IDENTIFIER>=x", "<IDENTIFIER>=y"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Scanner, ::testing::ValuesIn(kTokenCases),
                         [](const ::testing::TestParamInfo<Token_Case>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so every other character becomes an underscore: a<<=b turns
                             // into a___b. The cast is needed because isalnum is undefined for
                             // negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

class Scanner_Lines : public Cc_Parse_Test {
protected:
    // The line and the loaded source text at each identifier.
    std::vector<std::string> Positions(const std::string& text) {
        ParseHelper helper;
        helper.SetConsole([](std::string_view) {});
        cc::BisonHelper scanner(helper);
        scanner.SetPragmaHandler(&pragmas);
        EXPECT_TRUE(scanner.PushText(text, "t.c"));
        std::vector<std::string> out;
        cc::TokenValue value{};
        // Lex returns 0 at the end of the text. Line and source text are read right after an
        // identifier is returned, before the next call moves the scanner on. An entry reads
        // name@line:text, for example x@1:x.
        for (int32_t code; (code = scanner.Lex(value)) != 0;)
            if (code == TK_IDENTIFIER)
                out.push_back(std::string(value.text) + "@" + std::to_string(scanner.CurrentLine()) + ":" +
                              scanner.CurrentSourceLine());
        return out;
    }
};

// The text after the colon belongs to the counted line number, not necessarily to the line holding
// the identifier. In the second case the marker is ignored and not counted, so d on the fifth line
// counts as 4 and shows the marker, which is the fourth line. In the third case nothing here plays
// the parser's part, so y counts as 3 although it stands on the fourth line.
TEST_F(Scanner_Lines, CountsLinesFillersAndMarkers) {
    // Flag 0 five lines ahead counts four fillers, so y stands on line 6.
    EXPECT_EQ(Positions("x\n# 6 \"t.c\"\ny\n"), (std::vector<std::string>{"x@1:x", "y@6:"}));
    // A marker behind the current line changes nothing.
    EXPECT_EQ(Positions("a\nb\nc\n# 2 \"t.c\"\nd\n"),
              (std::vector<std::string>{"a@1:a", "b@2:b", "c@3:c", "d@4:# 2 \"t.c\""}));
    // A handled pragma counts its line; a deferred one waits for the parser.
    EXPECT_EQ(Positions("#pragma once\nx\n#pragma atomic_begin\ny\n"),
              (std::vector<std::string>{"x@2:x", "y@3:#pragma atomic_begin"}));
    // Assembly lines are counted too.
    EXPECT_EQ(Positions("#asm\nnop\n#endasm\nz\n#asm(a\nb)\nw\n"),
              (std::vector<std::string>{"z@4:z", "w@7:w"}));
}

TEST_F(Scanner_Lines, OriginalLinesStayWholeAcrossTheReadingBlocks) {
    // Lines of every length up to a few thousand bytes, one longer than any block of reading and a
    // last line without its end: each identifier sees its own line, cut to 2047 characters.
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i)
        lines.push_back("v" + std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 3001), ' '));
    // Two identifiers share this line, the second far behind the cut. Both must report the same
    // text, w and 2046 blanks.
    lines.push_back("w" + std::string(100000, ' ') + "z");
    lines.push_back("e");
    std::string text;
    std::vector<std::string> expected;
    // Lines count from 1, hence i + 1, and the last one gets no newline. The expected text is cut
    // to 2047 characters, as the scanner is to do.
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
        const std::string at = "@" + std::to_string(i + 1) + ":" + lines[i].substr(0, 2047);
        // The names are tried in the order in which they stand in a line, so w comes before z. A v
        // line takes its full name up to the first blank; v0 has no padding, and the failed search
        // then yields the whole line.
        for (const char* name : {"v", "w", "z", "e"})
            if (lines[i].find(name) != std::string::npos)
                expected.push_back((name[0] == 'v' ? lines[i].substr(0, lines[i].find(' ')) : name) + at);
    }
    EXPECT_EQ(Positions(text), expected);
}

// The jump is almost two billion lines, where adding a filler for each would be out of the
// question. The count must still be exact, and the source text for y is empty, as after a short
// jump.
TEST_F(Scanner_Lines, AMarkerFarAheadSetsTheCountWithoutReadingFiller) {
    EXPECT_EQ(Positions("x\n# 2000000000 \"t.c\"\ny\n"),
              (std::vector<std::string>{"x@1:x", "y@2000000000:"}));
}

TEST(NamedRegisterTable, IsSoundAndFindsByNameAndId) {
    // A null result means that the table's own check found nothing to report; otherwise it is not
    // null and the test fails.
    EXPECT_EQ(NamedRegisters::Check(), nullptr);
    struct Case {
        const char* name;
        int32_t id;
        int32_t size;
        int32_t kind;
    };
    for (const Case& c :
         {Case{"_DIOB", 0, 3, 8}, Case{"_RAR", 11, 3, 8}, Case{"_TCR1", 13, 3, 8}, Case{"_LINK", 15, 1, 5},
          Case{"_TPR", 17, 2, 7}, Case{"_CHANBASE", 27, 3, 9}, Case{"_P_31_24", 19, 1, 4},
          Case{"_P_15_0", 24, 2, 6}, Case{"_P_31_0", 25, 4, 10}, Case{"_CC", 31, 0, 1}}) {
        // The ASSERT stops the test on an unknown name, because the lines below read through the
        // pointer.
        const NamedRegisterRow* row = FindNamedRegister(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->id, c.id) << c.name;
        EXPECT_EQ(row->size, c.size) << c.name;
        EXPECT_EQ(row->typeKind, c.kind) << c.name;
        // Looking up by ID must give the very same row as looking up by name, not just one with
        // equal contents.
        EXPECT_EQ(FindNamedRegisterById(c.id), row) << c.name;
    }
    // Names match by case, and neither _P_7 nor ID 12 has a row, so all three lookups must return
    // null rather than a near match.
    EXPECT_EQ(FindNamedRegister("_cc"), nullptr);
    EXPECT_EQ(FindNamedRegister("_P_7"), nullptr);
    EXPECT_EQ(FindNamedRegisterById(12), nullptr);
    // Ties the row count to the table: _CC has to be the last row, so a row added behind it fails
    // here.
    EXPECT_EQ(std::string(NamedRegisters::Rows()[NamedRegisters::ROWS - 1].name), "_CC");
}

// The outer quotes are removed and simple escapes become single characters. Hexadecimal escapes
// are left alone, so "\x41" stays as four characters and does not become A. A pair of quotes with
// nothing between them gives an empty string.
TEST(UnescapeStringLiteral, UndoesTheMarkerEscapes) {
    EXPECT_EQ(cc::BisonHelper::UnescapeStringLiteral("\"sub\\\\g.h\""), "sub\\g.h");
    EXPECT_EQ(cc::BisonHelper::UnescapeStringLiteral("\"a\\n\\r\\t\\\"\\'\\?\""), "a\n\r\t\"'?");
    EXPECT_EQ(cc::BisonHelper::UnescapeStringLiteral("\"\\x41\""), "\\x41");
    EXPECT_EQ(cc::BisonHelper::UnescapeStringLiteral("\"\""), "");
    // The lengths are given because of the zero byte inside: 5 bytes with quotes, 3 without. The
    // byte is ordinary content and must not end the text.
    EXPECT_EQ(cc::BisonHelper::UnescapeStringLiteral(std::string("\"a\0b\"", 5)), std::string("a\0b", 3));
}

TEST(UnescapeStringLiteralDeathTest, TextWithoutQuotesIsAFatalFault) {
    // The diagnostic goes to standard output; the death test reads the error stream.
    EXPECT_EXIT((dup2(2, 1), cc::BisonHelper::UnescapeStringLiteral("abc")), ::testing::ExitedWithCode(1),
                "Lexar error in handling of strings");
}

// A new scanner has had no text pushed, so the very first PopFile finds the stack empty. It must
// end the process with code 1 and its message instead of returning to the caller.
TEST(PopFileDeathTest, PoppingAnEmptyStackIsAFatalFault) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ParseHelper helper;
            cc::BisonHelper scanner(helper);
            scanner.PopFile();
        },
        ::testing::ExitedWithCode(1), "pop a file off the stack when the stack contains no entries");
}

} // namespace
