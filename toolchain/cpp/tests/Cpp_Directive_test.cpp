// Directives, conditional inclusion and #if expressions.

#include <string>
#include <vector>

#include "toolchain/cpp/tests/Cpp_Test_Fixture.h"

namespace {

// Feeds short sources to the preprocessor and compares output text, exit code and messages. Most
// tests hold a table of Case rows, preprocess the source of every row and hand the result to
// Check. Conditional lines, definitions and excluded text leave empty lines behind, so the
// expected bodies also prove that the output keeps the line numbers of the source. Tests that need
// included files write them first, and those about nesting build their source in a loop.
class Cpp_Directive_Test : public Cpp_Program_Test {};

// One source and what its run must give. A null pointer and an empty string mean different things
// in the expected fields, so they cannot be exchanged.
struct Case {
    const char* what;
    std::string source;
    // Output after the first line, which is the marker naming the source file. Null leaves the
    // output unchecked, as in the rows where a syntax error ends the run; "" would demand an empty
    // body.
    const char* body;
    // For errors this is the number shown in brackets in the message. Warnings do not change it,
    // so a row that expects a warning has 0 here.
    int32_t code;
    const char* message; // "" for none, null for any
};

// Compares one run with its row. The checks do not stop at the first difference, so a failing row
// shows its code, body and messages together. A named message must equal one of the reported
// messages in full, but further messages beside it are accepted.
void Check(Cpp_Directive_Test& t, const Case& c, const Cpp_Run& run) {
    (void)t;
    EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.console;
    if (c.body) {
        // Cuts off the marker line. If the output holds no line end at all, the whole of it is
        // compared, so a run that wrote nothing fits an empty body.
        const size_t nl = run.output.find('\n');
        EXPECT_EQ(nl == std::string::npos ? run.output : run.output.substr(nl + 1), c.body) << c.what;
    }
    // Null has to be handled before the next branch reads the first character of the message.
    if (!c.message) {
        EXPECT_FALSE(run.messages.empty()) << c.what;
    } else if (*c.message) {
        bool found = false;
        for (const std::string& m : run.messages)
            found = found || m == c.message;
        EXPECT_TRUE(found) << c.what << "\n" << run.console;
    } else {
        // An empty expected message demands silence, so an unexpected warning fails the row even
        // though the exit code stays 0.
        EXPECT_TRUE(run.messages.empty()) << c.what << "\n" << run.console;
    }
}

TEST_F(Cpp_Directive_Test, ConditionalInclusion) {
    const Case cases[] = {
        {"true if with else", "#if 1\na\n#else\nb\n#endif\nc\n", "\na\n\n\n\nc\n", 0, ""},
        {"false if, true elif, true elif", "#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif\n",
         "\n\n\nb\n\n\n\n\n\n", 0, ""},
        {"nested groups", "#if 1\n#if 0\nx\n#else\ny\n#endif\n#elif 1\nz\n#endif\n", "\n\n\n\ny\n\n\n\n\n", 0,
         ""},
        {"excluded nesting", "#if 0\n#if 1\nx\n#else\ny\n#endif\n#else\nz\n#endif\n", "\n\n\n\n\n\n\nz\n\n",
         0, ""},
        {"ifdef and ifndef", "#define D\n#ifdef D\na\n#endif\n#ifndef D\nb\n#endif\n#ifndef U\nc\n#endif\n",
         "\n\na\n\n\n\n\n\nc\n\n", 0, ""},
        {"second else", "#if 0\na\n#else\nb\n#else\nc\n#endif\nd\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 5: preprocessing syntax error, near '#else', expected "
         "'#endif'"},
        {"elif after else", "#if 0\n#else\n#elif 1\n#endif\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 3: preprocessing syntax error, near '#elif', expected "
         "'#endif'"},
        {"stray else", "a\n#else\n", nullptr, 200, nullptr},
        {"missing endif", "#if 1\na\n", "\na\n", 133,
         "   CPP ERROR [133] file \"src.c\" line 3: balancing #endif not found in this file"},
        {"junk after else in active code", "#if 1\n#else junk\n#endif\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 2: preprocessing syntax error, near 'junk', expected 'new "
         "line'"},
        {"junk after endif in excluded code is skipped", "#if 1\n#else\n#endif junk\nz\n", "\n\n\nz\n", 0,
         ""},
        {"ifdef without a name", "#ifdef\n#endif\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near '\\n', expected "
         "'IDENTIFIER'"},
        {"if without a condition", "#if\n#endif\n", nullptr, 200, nullptr},
    };
    for (const Case& c : cases)
        Check(*this, c, Preprocess(c.source));
    // A stray endif names the directive and lists what could come instead.
    const Cpp_Run run = Preprocess("#endif\n");
    // The message lists many alternatives, so the test compares its beginning and looks for its
    // last entry instead of repeating the whole list.
    EXPECT_EQ(run.code, 200);
    ASSERT_EQ(run.messages.size(), 1u) << run.console;
    EXPECT_EQ(run.messages[0].rfind(
                  "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near '#endif', "
                  "expected '#if', '#ifdef', '#ifndef', '#include', ",
                  0),
              0u)
        << run.messages[0];
    EXPECT_NE(run.messages[0].find(", or '='"), std::string::npos) << run.messages[0];
}

// A macro given on the command line without a value counts as defined for #ifdef.
TEST_F(Cpp_Directive_Test, IfdefOfACommandLineMacro) {
    const Cpp_Run run = Preprocess("#ifdef ONLY_CMD\nyes\n#endif\n", {"-d=ONLY_CMD"});
    EXPECT_EQ(Body(run.output), "\nyes\n\n");
}

// Conditions are computed in signed 32-bit numbers. 2147483647 + 1 wraps to the smallest value,
// 0xFFFFFFFF equals -1 and a right shift keeps the sign. The shift count wraps too: 1 << 33 shifts
// by 1 and gives 2. A chain of comparisons goes from left to right, so 3 > 2 > 1 becomes 1 > 1,
// which is false. Names that are not macros count as 0.
TEST_F(Cpp_Directive_Test, Expressions) {
    const struct {
        const char* condition;
        bool value;
    } cases[] = {
        {"defined X && X > 2", true},
        {"defined(X) && !defined Y", true},
        {"UNDEFINED", false},
        {"UNDEFINED == 0", true},
        {"0x10 == 16 && 020 == 16 && 0X1f == 31", true},
        {"'\\n' == 10 && 'a' == 97 && '\\x41' == 65 && '\\101' == 65 && '\\'' == 39", true},
        {"'\\\\' == 92 && '\\?' == 63 && '\\a' == 7 && '\\v' == 11 && '\\0' == 0", true},
        {"-1 >> 1 == -1", true},
        {"7 / 2 == 3 && -7 / 2 == -3 && -7 % 2 == -1", true},
        {"2147483647 + 1 == -2147483647 - 1", true},
        {"0xFFFFFFFF == -1", true},
        {"10UL == 10 && 7u == 7L", true},
        {"1 << 33 == 2", true},
        {"(1 ? 2 : 3) == 2 && (0 ? 2 : 3) == 3", true},
        {"1 ? 0 ? 5 : 6 : 7", true},
        {"3 > 2 > 1", false},
        {"~0 == -1 && !0 == 1 && -(-3) == 3 && +4 == 4", true},
        {"(5 & 3) == 1 && (5 | 3) == 7 && (5 ^ 3) == 6", true},
        {"1 + 2 * 3 == 7 && (1 + 2) * 3 == 9", true},
        {"1 < 2 && 2 <= 2 && 3 >= 3 && 3 != 4", true},
        {"X * 2 == 6", true},
        {"F(4) == 5", true},
    };
    for (const auto& c : cases) {
        const Cpp_Run run = Preprocess("#define X 3\n#define F(a) ((a) + 1)\n#if " +
                                       std::string(c.condition) + "\nyes\n#else\nno\n#endif\n");
        EXPECT_EQ(run.code, 0) << c.condition << "\n" << run.console;
        EXPECT_EQ(Body(run.output), c.value ? "\n\n\nyes\n\n\n\n" : "\n\n\n\n\nno\n\n") << c.condition;
    }
}

TEST_F(Cpp_Directive_Test, ExpressionErrors) {
    // Syntax errors leave the body unchecked, while the other errors let the run go on with a
    // value. Division by zero is reported even in an operand that cannot change the result, yet 0
    // && 1/0 still excludes its text and 1 || 5 % 0 still includes it. Escapes must fit one byte:
    // '\x100' is 256 and '\777' is 511, both above 255. After its error '\q' still compares equal
    // to 7.
    const Case cases[] = {
        {"floating constant", "#if 1.5\n#endif\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near '1.5', expected "
         "'INTEGER CONSTANT', "
         "'CHARACTER CONSTANT', '+', '-', '!', '~', or '('"},
        {"division by zero in an unused operand", "#if 0 && 1/0\nx\n#endif\ny\n", "\n\n\ny\n", 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing expression error, division by zero"},
        {"remainder by zero", "#if 1 || 5 % 0\nx\n#endif\n", "\nx\n\n", 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing expression error, remainder by zero"},
        {"hex escape out of range", "#if '\\x100'\n#endif\n", "\n\n", 201,
         "   CPP ERROR [201] file \"src.c\" line 1: hex escape value 0x100 out of range"},
        {"octal escape out of range", "#if '\\777'\n#endif\n", "\n\n", 201,
         "   CPP ERROR [201] file \"src.c\" line 1: octal escape value 0777 out of range"},
        {"invalid simple escape", "#if '\\q' == 7\nyes\n#endif\n", "\nyes\n\n", 201,
         "   CPP ERROR [201] file \"src.c\" line 1: invalid simple escape '\\q' encountered"},
        {"defined without a name", "#if defined\n#endif\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near '\\n', expected "
         "'IDENTIFIER', or '('"},
        {"missing operand", "#if 1 +\n#endif\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near '\\n', expected "
         "'INTEGER CONSTANT', "
         "'CHARACTER CONSTANT', '+', '-', '!', '~', or '('"},
        {"assignment", "#if A = 1\n#endif\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near '=', expected 'new "
         "line'"},
    };
    for (const Case& c : cases)
        Check(*this, c, Preprocess(c.source));
}

TEST_F(Cpp_Directive_Test, OtherDirectives) {
    const Case cases[] = {
        {"pragma copied", "#pragma once\n#  pragma  pack ( 2 )  \n#define P 4\n#pragma align P\n",
         "#pragma once\n#pragma pack ( 2 )\n\n#pragma align 4\n", 0, ""},
        {"unknown directive in active code", "#foo bar\n", "#foo bar\n", 0,
         "   CPP WARNING [135] file \"src.c\" line 1: unknown preprocessing command '#foo' encountered"},
        {"unknown directive text is not expanded", "#define foo 1\n#define bar 2\n# foo bar\n",
         "\n\n# foo 2\n", 0,
         "   CPP WARNING [135] file \"src.c\" line 3: unknown preprocessing command '# foo' encountered"},
        {"unknown directive in excluded code", "#if 0\n#foo\n#endif\n", "\n\n\n", 0,
         "   CPP WARNING [135] file \"src.c\" line 2: unknown preprocessing command '#foo' encountered in "
         "conditionally "
         "excluded code; may cause problems downstream"},
        {"directive names are case-sensitive", "#DEFINE X 1\nX\n", "#DEFINE X 1\nX\n", 0,
         "   CPP WARNING [135] file \"src.c\" line 1: unknown preprocessing command '#DEFINE' encountered"},
        {"ifdef directly followed by (", "#ifdef(X)\n", "#ifdef(X)\n", 0,
         "   CPP WARNING [135] file \"src.c\" line 1: unknown preprocessing command '#ifdef' encountered"},
        {"if directly followed by (", "#if(1)\nx\n#endif\n", "\nx\n\n", 0, ""},
        {"include directly followed by the name", "#include\"h.h\"\n",
         "# 1 \"h.h\" 1\nh\n# 1 \"src.c\" 2\n\n", 0, ""},
        {"line directive", "a\n#line 7 \"x.c\"\nb __LINE__\n", "a\n\nb 3\n", 1,
         "   CPP ERROR [1] file \"src.c\" line 2: #line preprocessing directive is not supported yet"},
        {"null directive", "#\n  #  \nx\n", "\n\nx\n", 0, ""},
        {"error with expansion", "#define WHAT disk full\n#error  no WHAT  \nx\n", "\n\nx\n", 132,
         "   CPP ERROR [132] file \"src.c\" line 2: #error directive encountered; message is \"no disk "
         "full\""},
        {"error text keeps percent signs", "#error 100%s %d\n", "\n", 132,
         "   CPP ERROR [132] file \"src.c\" line 1: #error directive encountered; message is \"100%s %d\""},
        {"asm outside ETPUC", "#asm\nx\n#endasm\n", "#asm\nx\n#endasm\n", 0, ""},
        {"excluded directives take no effect",
         "#if 0\n#define X 1\n#include \"nope.h\"\n#error no\n#endif\nX\n", "\n\n\n\n\nX\n", 0, ""},
    };
    // Needed by the row that includes h.h. The excluded #include names nope.h, which does not
    // exist, so following it would show as an error.
    Write("h.h", "h\n");
    for (const Case& c : cases)
        Check(*this, c, Preprocess(c.source));
}

TEST_F(Cpp_Directive_Test, GroupClosedByAnIncludedFile) {
    Write("close.h", "#endif\n");
    // The #endif in close.h must not close the group of src.c. It is reported as 134, the #if
    // stays open and is reported as 133 at the end of src.c, and the run returns the code of the
    // error that came first.
    const Cpp_Run run = Preprocess("#if 1\na\n#include \"close.h\"\nb __LINE__\n");
    EXPECT_TRUE(HasMessage(run, "   CPP ERROR [134] file \"close.h\" line 1: #endif found without matching "
                                "#if/#ifdef/#ifndef in file"))
        << run.console;
    EXPECT_TRUE(
        HasMessage(run, "   CPP ERROR [133] file \"src.c\" line 5: balancing #endif not found in this file"))
        << run.console;
    EXPECT_EQ(Body(run.output), "\na\n# 1 \"close.h\" 1\n\n# 3 \"src.c\" 2\n\nb 4\n");
    EXPECT_EQ(run.code, 134);
}

TEST_F(Cpp_Directive_Test, FileEndingInsideAFalseGroupLeavesTheIncluderExcluded) {
    // Only the includer's own groups bring its text back.
    Write("open.h", "#if 0\n");
    // The open #if 0 of the header hides the next line of src.c. The #else belongs to the true #if
    // 1, so its text is excluded as well, and only the #endif brings back "after".
    const Cpp_Run run = Preprocess("#if 1\n#include \"open.h\"\nhidden\n#else\nnot shown\n#endif\nafter\n");
    // Five empty lines follow the return marker: one each for the #include, hidden, #else, not
    // shown and #endif lines.
    EXPECT_EQ(Body(run.output), "\n# 1 \"open.h\" 1\n\n# 2 \"src.c\" 2\n\n\n\n\n\nafter\n");
    EXPECT_TRUE(
        HasMessage(run, "   CPP ERROR [133] file \"open.h\" line 2: balancing #endif not found in this file"))
        << run.console;
    EXPECT_EQ(run.code, 133);
}

TEST_F(Cpp_Directive_Test, EtpucMode) {
    const Case cases[] = {
        {"asm blocks", "#define R 3\n#asm\n  ram p <- R;\n#endasm\n", "\n#asm\n  ram p <- 3;\n#endasm\n", 0,
         ""},
        {"pragma write keeps its comments",
         "#define N 5\n#pragma write h, ( /* kept */ ::ETPUliteral(#define N x) N );\n",
         "\n#pragma write h, ( /* kept */ ::ETPUliteral(#define N x) 5 );\n", 0, ""},
        {"pragma write needs a letter and a comma", "#pragma write hh, (x);\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near 'hh', expected '(pragma "
         "write) letter'"},
        {"literal region in text", "#define A 1\n::ETPUliteral(A (A) A) A\n", "\n::ETPUliteral(A (A) A) 1\n",
         0, ""},
        {"literal region not closed", "::ETPUliteral(A\n", nullptr, 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near '\\n', expected "
         "'::ETPUliteral ')''"},
    };
    // The mode matters to these rows: the test before it for #asm without this option expects the
    // block to be copied as it stands.
    for (const Case& c : cases)
        Check(*this, c, Preprocess(c.source, {"-mode=ETPUC"}));
}

TEST_F(Cpp_Directive_Test, DeepNestingEndsWithAnError) {
    std::string source;
    // 12000 open groups are more than the parser's limit of 10000 entries, so the limit is reached
    // before the first #endif. The run must end with an error message and code 2 instead of
    // exhausting the program's own stack.
    for (int i = 0; i < 12000; ++i)
        source += "#if 1\n";
    for (int i = 0; i < 12000; ++i)
        source += "#endif\n";
    const Cpp_Run run = Preprocess(source);
    EXPECT_EQ(run.code, 2);
    // Stops the test if nothing was reported, since the next check reads the first message.
    ASSERT_FALSE(run.messages.empty());
    EXPECT_NE(run.messages[0].find("maximum parser stack depth of 10000 has been exceeded"),
              std::string::npos)
        << run.messages[0];
    // Within the limit nesting works.
    source.clear();
    // A depth of 1000 leaves ample room even if a group takes several parser entries.
    for (int i = 0; i < 1000; ++i)
        source += "#if 1\n";
    source += "deep\n";
    for (int i = 0; i < 1000; ++i)
        source += "#endif\n";
    EXPECT_EQ(Preprocess(source).code, 0);
}

} // namespace
