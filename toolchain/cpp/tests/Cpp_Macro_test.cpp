// Macro definition and expansion, the C standard's examples, and the spacing of expanded text.

#include <cctype>
#include <string>
#include <vector>

#include "toolchain/cpp/Cpp_Lexer.h"
#include "toolchain/cpp/tests/Cpp_Test_Fixture.h"

namespace {

// Checks how macros are defined, expanded and spaced by preprocessing small sources and reading
// the text that remains. TextLines reduces an output to its text lines and serves where exact
// spacing counts. Tokens cuts a line up with the program's own scanner and serves where only the
// sequence of tokens is fixed, as for some of the C standard's examples. Tests about line
// positions compare the full body instead, with its empty lines.
class Cpp_Macro_Test : public Cpp_Program_Test {
protected:
    // The output lines after the definitions, without the markers and empty lines.
    std::vector<std::string> TextLines(const Cpp_Run& run) const {
        std::vector<std::string> lines;
        size_t s = 0;
        // Takes the lines that end in a line end; a rest after the last one is ignored.
        for (size_t e; (e = run.output.find('\n', s)) != std::string::npos; s = e + 1) {
            const std::string line = run.output.substr(s, e - s);
            // A marker is "# " followed by a digit, such as # 1 "src.c". The digit matters because
            // expanded text like "# x" or "# b 1" also begins with "# " and has to be kept. The
            // size check protects the access to the third character, and the cast keeps isdigit
            // away from negative values, for which it is undefined.
            const bool marker = line.size() > 2 && line.compare(0, 2, "# ") == 0 &&
                                std::isdigit(static_cast<unsigned char>(line[2]));
            if (!line.empty() && !marker)
                lines.push_back(line);
        }
        return lines;
    }
};

// Tokens of one line, as the scanner reads them.
std::vector<std::string> Tokens(const std::string& line) {
    // The added line end is what stops the loop below. The zero bytes behind it give the scanner
    // the padding it declares in PADDING.
    std::string buffer = line + "\n" + std::string(Cpp_Lexer::PADDING, '\0');
    std::vector<std::string> out;
    const char* p = buffer.data();
    for (;;) {
        // Blanks and tabs are skipped and not recorded, so lines that differ in spacing alone give
        // equal lists.
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\n')
            return out;
        Cpp_Token t;
        const char* start = p;
        // Lex returns the position behind the token it read, which is also where the next round
        // starts.
        p = Cpp_Lexer::Lex(p, t, false);
        // Stores the spelling from the text itself, from start up to p, so the comparison is
        // between characters as written.
        out.emplace_back(start, p);
    }
}

// A single expansion. The definitions end in their own line end, and the use stands on one line
// that gives exactly one text line of output.
struct Expansion_Case {
    const char* what;
    const char* definitions;
    const char* use;
    const char* result; // the output line of `use`
};

// Covers expansion, # and ##, names that must not be expanded again, and the blanks put between
// tokens that would otherwise read as one. The exact line is compared, since a blank too many or
// too few is an error here as well.
TEST_F(Cpp_Macro_Test, Expansion) {
    // In f(2)(9) the first call gives 2*g. This g takes (9) from the rest of the line, g(9)
    // becomes f(9) and then 9*g, and the last g finds no parenthesis, which leaves 2*9*g. A
    // parenthesis that comes from a macro, as L does, starts no such call. For spacing, -MINUS-a
    // must give "- - -a": without the blanks two minus signs would read as --.
    const Expansion_Case cases[] = {
        {"object-like", "#define N 10\n", "a = N;", "a = 10;"},
        {"white space kept as in the source", "#define N 10\n", "a  =\tN ;", "a  =\t10 ;"},
        {"spaces inside the replacement", "#define E a  +   b\n", "(E)", "(a + b)"},
        {"nested", "#define A B + 1\n#define B 2\n", "A", "2 + 1"},
        {"function-like", "#define F(x, y) ((x) * (y))\n", "F(a + 1, b)", "((a + 1) * (b))"},
        {"function-like name without (", "#define F(x) x\n", "F + F", "F + F"},
        {"invocation after white space", "#define F(x) <x>\n", "F  (1)", "<1>"},
        {"nested parentheses in arguments", "#define F(x) [x]\n", "F((a, b))", "[(a, b)]"},
        {"one parameter, empty parentheses", "#define F(x) [x]\n", "F()", "[]"},
        {"no parameters", "#define F() done\n", "F()", "done"},
        {"empty arguments", "#define F(a, b) [a|b]\n", "F(,) F(1,) F(,2)", "[|] [1|] [|2]"},
        {"stringizing", "#define S(x) #x\n", "S(name \"a\\n\")", "\"name \\\"a\\\\n\\\"\""},
        {"stringizing spacing", "#define S(x) #x\n", "S(  a  +  b  )", "\"a + b\""},
        {"stringizing an empty argument", "#define S(x) #x\n", "S()", "\"\""},
        // A stray backslash last would escape the closing quote: dropped when their count is odd,
        // as gcc -E does.
        {"stringizing a lone backslash", "#define S(x) #x\n", "S(\\)", "\"\""},
        {"stringizing three backslashes", "#define S(x) #x\n", "S(\\\\\\)", "\"\\\\\""},
        {"stringizing two backslashes", "#define S(x) #x\n", "S(\\\\)", "\"\\\\\""},
        {"stringizing a backslash after a name", "#define S(x) #x\n", "S(a \\)", "\"a \""},
        {"stringizing backslashes apart", "#define S(x) #x\n", "S(x \\ \\)", "\"x \\ \\\""},
        {"stringizing a backslash inside", "#define S(x) #x\n", "S(a\\b)", "\"a\\b\""},
        {"pasting", "#define J(a, b) a ## b\n", "J(x, y) J(, y) J(x, ) [J(,)]", "xy y x []"},
        {"pasting numbers", "#define J(a, b) a##b\n", "J(1, 2) J(0x, 1F)", "12 0x1F"},
        {"pasting operators", "#define J(a, b) a##b\n", "J(+, =) J(<, <=)", "+= <<="},
        {"paste then rescan", "#define J(a, b) a ## b\n#define xy 42\n", "J(x, y)", "42"},
        {"arguments expanded first", "#define F(x) x x\n#define V 7\n", "F(V)", "7 7"},
        {"but not for # and ##", "#define S(x) #x\n#define V 7\n", "S(V)", "\"V\""},
        {"self reference", "#define X X + 1\n", "X", "X + 1"},
        {"mutual reference", "#define AB BA\n#define BA AB\n", "AB BA", "AB BA"},
        {"reached again through arguments", "#define id(x) x\n#define loop id(loop)\n", "loop", "loop"},
        {"indirect function-like recursion", "#define f(x) g(x)\n#define g(x) f(x)\n", "f(1)", "f(1)"},
        {"painted name stays painted", "#define foo foo\n#define id(x) x\n", "id(foo)", "foo"},
        {"name from the rescan takes the rest", "#define f(a) a*g\n#define g(a) f(a)\n", "f(2)(9)", "2*9*g"},
        {"a ( from an expansion starts no invocation", "#define L (\n#define F(x) <x>\n", "F L 1)", "F ( 1)"},
        {"no merge: minus", "#define MINUS -\n", "-MINUS-a", "- - -a"},
        {"no merge: plus", "#define P +\n#define Q P+\n", "+P Q", "+ + + +"},
        {"no merge: names", "#define E\n#define N x\n", "N N(N)", "x x(x)"},
        {"no merge: empty expansion", "#define E\n", "a E b", "a  b"},
        {"no merge: identifier after number", "#define X x\n#define ONE 1\n", "ONE X", "1 x"},
        {"no merge: dots", "#define D .\n", "D.D", ". . ."},
        {"no merge: comment", "#define SL /\n", "SL/ a SL* b", "/ / a / * b"},
        {"no merge: between expansions", "#define L <\n", "L L", "< <"},
        {"no space where none is needed", "#define N 1\n#define F(x) x\n", "f(N)+F(N)*N;", "f(1)+1*1;"},
        {"__LINE__", "", "__LINE__ __LINE__", "2 2"},
        {"__FILE__", "", "__FILE__", "\"src.c\""},
        {"__STDC__ and its friends", "", "__STDC__ __STDC_HOSTED__ __STDC_VERSION__", "1 0 199901L"},
        {"digraphs spelled as their tokens", "#define BR <: :>\n", "BR <% %>", "[ ] { }"},
    };
    for (const Expansion_Case& c : cases) {
        const Cpp_Run run = Preprocess(std::string(c.definitions) + "\n" + c.use + "\n");
        EXPECT_EQ(run.code, 0) << c.what << "\n" << run.console;
        const std::vector<std::string> lines = TextLines(run);
        // Ends the test before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(lines.empty()) << c.what;
        // Definitions leave empty lines that TextLines drops, so the last text line is the one of
        // the use.
        EXPECT_EQ(lines.back(), c.result) << c.what;
    }
}

// One line of a common source and its exact output. All rows run together, so a row must not open
// a comment or call that reaches into the next.
struct Text_Line_Case {
    const char* what;
    const char* line;
    const char* result;
};

// Lines in which no name is a macro are written as they stand, all but what the scanner respells;
// a macro name the scanner does not read as a name stays as it is.
TEST_F(Cpp_Macro_Test, TextLinesWithoutMacros) {
    // The scanner takes the longest token first: in "a <<: b" it reads << and then a colon, so no
    // digraph <: arises, whereas %%> is read as % and %>, which becomes }. 1e+M is one number, so
    // its M is no name. In .M the name does count, and the blank in ". 1" keeps the result from
    // reading as the number .1.
    const Text_Line_Case cases[] = {
        {"white space as it stands", "  a\t=  b ;\t ", "  a\t=  b ;\t "},
        {"digraphs", "a<:1:> <%b%> %:c %:%:", "a[1] {b} #c ##"},
        {"a digraph only where a token starts", "a <<: b %%> c", "a <<: b %} c"},
        {"names inside literals and numbers", "\"M\" 'M' 1e+M 0xM 1.M", "\"M\" 'M' 1e+M 0xM 1.M"},
        {"longer names", "M1 _M MM xM", "M1 _M MM xM"},
        {"a name after a dot", ".M", ". 1"},
        {"a name after an escaped quote", "'\\'' M \"\\\"M\"", "'\\'' 1 \"\\\"M\""},
        {"a name among plain text", "x  M\ty", "x  1\ty"},
        {"an undefined name", "U", "U"},
        {"a name shaped like a macro's", "Q1 Q2", "Q1 2"},
    };
    // U is defined and undefined again, so its row shows that a former macro name is plain text.
    // Q2 is a macro and Q1 is not, although they differ in the last character alone.
    std::string source = "#define M 1\n#define U 0\n#undef U\n#define Q2 2\n";
    for (const Text_Line_Case& c : cases)
        source += std::string(c.line) + "\n";
    const Cpp_Run run = Preprocess(source);
    EXPECT_EQ(run.code, 0) << run.console;
    std::vector<std::string> lines;
    const std::string body = Body(run.output);
    // Empty lines are kept here, unlike in TextLines, because the rows are found by their line
    // number.
    for (size_t s = 0, e; (e = body.find('\n', s)) != std::string::npos; s = e + 1)
        lines.push_back(body.substr(s, e - s));
    // The four directives in front of the rows leave one empty line each, so row i stands at index
    // 4 + i.
    const size_t first = 4; // after the definitions
    // Also proves that every source line gives exactly one output line; otherwise the rows below
    // would be compared with the wrong lines or read past the end.
    ASSERT_EQ(lines.size(), first + std::size(cases)) << run.output;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[first + i], cases[i].result) << cases[i].what;
}

// The output line limit is checked for each piece of a line that is written: a long line of one
// token reports once, one of many tokens once for each piece past the limit.
TEST_F(Cpp_Macro_Test, LongTextLines) {
    // A line passes with 16382 characters and fails with 16383, as the first two lines of the
    // source show.
    const size_t limit = 16383;
    std::string spaced;
    while (spaced.size() < limit + 1)
        spaced += "a ";
    const Cpp_Run run =
        Preprocess(std::string(limit - 1, 'x') + "\n" + std::string(limit, 'y') + "\n" + spaced + "\n");
    const std::string error = "maximum line size of 16384 characters has been exceeded";
    EXPECT_EQ(run.messages, (std::vector<std::string>{
                                "   CPP ERROR [2] file \"src.c\" line 2: " + error,
                                "   CPP ERROR [2] file \"src.c\" line 3: " + error,
                                "   CPP ERROR [2] file \"src.c\" line 3: " + error,
                            }));
    EXPECT_EQ(run.code, 2);
}

TEST_F(Cpp_Macro_Test, DateHasALeadingZero) {
    const Cpp_Run run = Preprocess("__DATE__ __TIME__\n");
    const std::vector<std::string> lines = TextLines(run);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& d = lines[0];
    // The date takes 13 characters with its quotes, the blank 1 and the time 10, which makes 24.
    // Stopping here keeps the fixed positions below inside the string.
    ASSERT_EQ(d.size(), 24u) << d;
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    EXPECT_NE(months.find(d.substr(1, 3)), std::string::npos) << d;
    // Names of months start at multiples of 3, so a match across two names, such as "anF" at 1, is
    // refused. The search above must succeed as well, because npos is itself a multiple of 3 and
    // would pass this check.
    EXPECT_EQ(months.find(d.substr(1, 3)) % 3, 0u) << d;
    // Positions of the day, year, hours, minutes and seconds. Position 5 is the first digit of the
    // day, so the fifth of a month must be written 05 and not with a blank.
    for (size_t i : {5u, 6u, 8u, 9u, 10u, 11u, 15u, 16u, 18u, 19u, 21u, 22u})
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(d[i]))) << d;
    // Joins what lies between the digits and the month: quotes, blanks and colons. Together with
    // the two checks above this covers all 24 characters.
    EXPECT_EQ(d.substr(0, 1) + d.substr(4, 1) + d.substr(7, 1) + d.substr(12, 3) + d.substr(17, 1) +
                  d.substr(20, 1) + d.substr(23),
              "\"  \" \"::\"");
}

TEST_F(Cpp_Macro_Test, DefinitionRules) {
    // Definitions of a name pile up: X defined as 1 and then 2 reports 143, the newer value holds,
    // and #undef removes just that one, so X gives 1 again. An identical redefinition is accepted
    // even if its white space differs in amount. Other faulty definitions may still take effect,
    // as "## x" shows, but predefined macros keep their meaning. A call with the wrong number of
    // arguments vanishes from the line, and one that never ends swallows the rest of the file.
    const struct {
        const char* what;
        std::string source;
        int32_t code;
        // Text of one message that must be reported. An empty string leaves it open when the code
        // is an error, but demands silence when the code is 0.
        const char* message;
        // Last text line of the output. An empty string means that no text remains, and null
        // leaves the output unchecked.
        const char* lastLine;
    } cases[] = {
        {"identical empty redefinition", "#define X\n#define X\n[X]\n", 0, "", "[]"},
        {"identical redefinition", "#define F(a) a + 1\n#define F(a)  a  +  1\nF(2)\n", 0, "", "2 + 1"},
        {"different redefinition", "#define X 1\n#define X 2\nX\n", 143,
         "   CPP ERROR [143] file \"src.c\" line 2: invalid re-definition of macro 'X'", "2"},
        {"different parameter names", "#define F(a) a\n#define F(b) b\nF(3)\n", 143, "", "3"},
        {"undef brings back the older definition", "#define X 1\n#define X 2\n#undef X\nX\n", 143, "", "1"},
        {"undef of the last definition", "#define X 1\n#undef X\n#undef X\n#undef NEVER\nX\n", 0, "", "X"},
        {"redefine a predefined macro", "#define __LINE__ 5\n__LINE__\n", 143,
         "   CPP ERROR [143] file \"src.c\" line 1: cannot re-define predefined macro '__LINE__'", "2"},
        {"undefine a predefined macro", "#undef __FILE__\n__FILE__\n", 143,
         "   CPP ERROR [143] file \"src.c\" line 1: cannot undefine predefined macro '__FILE__'",
         "\"src.c\""},
        {"define defined", "#define defined 1\n#if defined(defined)\nno\n#endif\nend\n", 142,
         "   CPP ERROR [142] file \"src.c\" line 1: cannot re-define the 'defined' keyword", "end"},
        {"# without a parameter", "#define F(a) # b a\nF(1)\n", 150,
         "   CPP ERROR [150] file \"src.c\" line 1: function-like macro argument must follow the # operator "
         "in the "
         "replacement list",
         "# b 1"},
        {"# in an object-like macro is a token", "#define H # x\nH\n", 0, "", "# x"},
        {"## first", "#define P ## x\nP\n", 151,
         "   CPP ERROR [151] file \"src.c\" line 1: the ## operator cannot be first or last in the "
         "replacement list",
         "## x"},
        {"## last warns when used", "#define P(a) a ##\nP(1)\n", 151,
         "   CPP WARNING [140] file \"src.c\" line 2: no tokens found after the ## operator; it is being "
         "passed through "
         "as-is",
         "1 ##"},
        {"invalid pasted token", "#define J(a, b) a ## b\nJ(+, -)\n", 0,
         "   CPP WARNING [141] file \"src.c\" line 2: macro replacement appears to have generated an invalid "
         "token",
         "+-"},
        {"too few arguments", "#define F(a, b) a b\nx F(1) y\n", 141,
         "   CPP ERROR [141] file \"src.c\" line 2: the function-like macro 'F' was defined to take 2 "
         "params, not 1",
         "x  y"},
        {"too many arguments", "#define F(a) a\nF(1, 2)\n", 141,
         "   CPP ERROR [141] file \"src.c\" line 2: the function-like macro 'F' was defined to take 1 "
         "params, not 2",
         ""},
        {"arguments that never end", "#define F(a) a\nstart F(1, 2\n", 141,
         "   CPP ERROR [141] file \"src.c\" line 2: function-like macro 'F' has invalid ( <argument list> ) "
         "syntax",
         "start "},
        {"variadic parameters are refused", "#define F(...) x\n", 200,
         "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near '...', expected "
         "'IDENTIFIER', or "
         "'MACRO DEFINE ')''",
         nullptr},
    };
    for (const auto& c : cases) {
        const Cpp_Run run = Preprocess(c.source);
        EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.console;
        if (*c.message) {
            EXPECT_TRUE(HasMessage(run, c.message)) << c.what << "\n" << run.console;
        }
        // Warnings leave the code at 0, so the code alone would not reveal one. With code 0 a
        // message is allowed only in a row that names it.
        if (c.code == 0) {
            EXPECT_TRUE(run.messages.empty() || *c.message) << c.what << "\n" << run.console;
        }
        if (c.lastLine) {
            const std::vector<std::string> lines = TextLines(run);
            // An output without text lines is compared as an empty string, which is what the call
            // with too many arguments expects.
            EXPECT_EQ(lines.empty() ? std::string() : lines.back(), c.lastLine) << c.what;
        }
    }
}

TEST_F(Cpp_Macro_Test, InvocationOverSeveralLines) {
    const Cpp_Run run =
        Preprocess("#define F(a, b) <a b>\nbefore F(1,\n  2\n ) after __LINE__\nnext __LINE__\n");
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(Body(run.output), "\nbefore \n\n<1 2> after 4\nnext 5\n");
    // Line ends inside the arguments separate their tokens like blanks.
    const Cpp_Run s = Preprocess("#define S(x) #x\nS(a\nb)\n");
    EXPECT_EQ(Body(s.output), "\n\n\"a b\"\n");
}

// The C standard leaves directives among macro arguments undefined. Here the #if is refused with a
// syntax error that names it, and it does not open a group.
TEST_F(Cpp_Macro_Test, DirectiveInsideArgumentsIsASyntaxError) {
    const Cpp_Run run = Preprocess("#define F(a) a\nF(1,\n#if 1\n2)\n#endif\n");
    EXPECT_EQ(run.code, 200);
    ASSERT_FALSE(run.messages.empty());
    EXPECT_NE(run.messages[0].find("preprocessing syntax error, near '#if'"), std::string::npos)
        << run.messages[0];
}

TEST_F(Cpp_Macro_Test, LineAndFileInAnIncludedFile) {
    std::string header;
    for (int i = 1; i < 12; ++i)
        header += "\n";
    header += "__LINE__ __FILE__\n";
    Write("dir/h.h", header);
    // The source names the header with a backslash although it was written with a slash; both
    // reach the same file on Windows.
    const Cpp_Run run = Preprocess("#include \"dir\\h.h\"\n__LINE__ __FILE__\n");
    const std::vector<std::string> lines = TextLines(run);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    // __FILE__ gives the name as the #include spelled it, with the backslash doubled so that the
    // result is a valid string literal. The source reads dir\h.h and the output dir\\h.h.
    EXPECT_EQ(lines[0], "12 \"dir\\\\h.h\"");
    // After the header ends, file name and line count return to those of the including file.
    EXPECT_EQ(lines[1], "2 \"src.c\"");
}

// C99 6.10.3.3 EXAMPLE.
TEST_F(Cpp_Macro_Test, StandardHashHash) {
    // Pasting # and # gives the token ##, but this token is not the paste operator. If it were,
    // in_between would receive xy and the string would read "xy". The detour over in_between
    // expands hash_hash before mkstr turns its argument into text.
    const Cpp_Run run =
        Preprocess("#define hash_hash # ## #\n#define mkstr(a) # a\n#define in_between(a) mkstr(a)\n"
                   "#define join(c, d) in_between(c hash_hash d)\nchar p[] = join(x, y);\n");
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(TextLines(run), (std::vector<std::string>{"char p[] = \"x ## y\";"}));
}

// C99 6.10.3.5 EXAMPLE 3.
TEST_F(Cpp_Macro_Test, StandardExample3) {
    // x is 3 when f is defined but 2 when f is used, and the results show 2: a replacement list is
    // expanded at the use, not at the definition. In z and in f the own name reappears in the
    // result and is left alone. The macro h ends inside an open call of g, which the text "5)"
    // then closes.
    const Cpp_Run run = Preprocess("#define x 3\n#define f(a) f(x * (a))\n#undef x\n#define x 2\n#define g "
                                   "f\n#define z z[0]\n#define h g(~\n"
                                   "#define m(a) a(w)\n#define w 0,1\n#define t(a) a\n#define p() "
                                   "int\n#define q(x) x\n#define r(x,y) x ## y\n"
                                   "#define str(x) # x\n"
                                   "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\n"
                                   "g(x+(3,4)-w) | h 5) & m\n(f)^m(m);\n"
                                   "p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };\n"
                                   "char c[2][6] = { str(hello), str() };\n");
    EXPECT_EQ(run.code, 0) << run.console;
    const std::vector<std::string> expected = {
        "f(2 * (y+1)) + f(2 * (f(2 * (z[0])))) % f(2 * (0)) + t(1);",
        "f(2 * (2+(3,4)-0,1)) | f(2 * (~ 5)) & f(2 * (0,1))^m(0,1);",
        "int i[] = { 1, 23, 4, 5, };",
        "char c[2][6] = { \"hello\", \"\" };",
    };
    const std::vector<std::string> lines = TextLines(run);
    ASSERT_EQ(lines.size(), 5u) << run.output; // the invocation of m over two lines splits its line
    EXPECT_EQ(lines[0], expected[0]);
    // The two output lines are joined because the expected text is one line. Comparing tokens
    // ignores the place of the break and the spacing next to it.
    EXPECT_EQ(Tokens(lines[1] + lines[2]), Tokens(expected[1]));
    // The text in front of the call of m is written on its own line, including the blank after &.
    EXPECT_EQ(lines[1], "f(2 * (2+(3,4)-0,1)) | f(2 * (~ 5)) & ");
    // Arguments here may be empty, and the blanks left around them are not fixed by the standard,
    // so tokens are compared.
    EXPECT_EQ(Tokens(lines[3]), Tokens(expected[2]));
    EXPECT_EQ(lines[4], expected[3]);
}

// C99 6.10.3.5 EXAMPLE 4.
TEST_F(Cpp_Macro_Test, StandardExample4) {
    // The #include below builds its file name from macros: INCFILE(2).h becomes vers2.h, and xstr
    // turns it into a quoted name. The text "included" proves that this file was found.
    Write("vers2.h", "included\n");
    const Cpp_Run run = Preprocess(
        "#define str(s) # s\n#define xstr(s) str(s)\n"
        "#define debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", \\\n x ## s, x ## t)\n"
        "#define INCFILE(n) vers ## n\n#define glue(a, b) a ## b\n#define xglue(a, b) glue(a, b)\n"
        "#define HIGHLOW \"hello\"\n#define LOW LOW \", world\"\n"
        "debug(1, 2);\n"
        "fputs(str(strncmp(\"abc\\0d\", \"abc\", '\\4') // this goes away\n == 0) str(: @\\n), s);\n"
        "#include xstr(INCFILE(2).h)\n"
        "glue(HIGH, LOW);\n"
        "xglue(HIGH, LOW)\n",
        {"-I=."});
    EXPECT_EQ(run.code, 0) << run.console;
    const std::vector<std::string> lines = TextLines(run);
    // One line each for printf, the header and the two glue calls, plus two for fputs, whose inner
    // call of str crosses a line end.
    ASSERT_EQ(lines.size(), 6u) << run.output;
    EXPECT_EQ(lines[0], "printf(\"x\" \"1\" \"= %d, x\" \"2\" \"= %s\", x1, x2);");
    // The comment and the line end within the argument shrink to a single blank in the string, so
    // '\4') and == 0 are parted by one blank. The backslashes inside the literals are doubled,
    // while the one in @\n stays single because it stands outside a literal.
    EXPECT_EQ(Tokens(lines[1] + lines[2]),
              Tokens("fputs(\"strncmp(\\\"abc\\\\0d\\\", \\\"abc\\\", '\\\\4') == 0\" \": @\\n\", s);"));
    EXPECT_EQ(lines[3], "included");
    // glue pastes its arguments unexpanded, so HIGH and LOW form HIGHLOW, which is then replaced
    // by "hello".
    EXPECT_EQ(lines[4], "\"hello\";");
    // xglue expands its arguments first. LOW becomes LOW ", world", the paste joins HIGH to the
    // LOW in front, and the string behind it remains.
    EXPECT_EQ(lines[5], "\"hello\" \", world\"");
}

// C99 6.10.3.5 EXAMPLE 5.
TEST_F(Cpp_Macro_Test, StandardExample5) {
    // An empty argument next to ## adds nothing: t(,4,5) gives 45 and t(10,,) gives 10. With all
    // three empty the call leaves no token, so the list ends after "12,".
    const Cpp_Run run = Preprocess("#define t(x,y,z) x ## y ## z\n"
                                   "int j[] = { t(1,2,3), t(,4,5), t(6,,7), t(8,9,),\n"
                                   " t(10,,), t(,11,), t(,,12), t(,,) };\n");
    EXPECT_EQ(run.code, 0) << run.console;
    const std::vector<std::string> lines = TextLines(run);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "int j[] = { 123, 45, 67, 89,");
    // Spacing of the second line is left open, since the empty last call may leave blanks before
    // the closing brace.
    EXPECT_EQ(Tokens(lines[0] + lines[1]), Tokens("int j[] = { 123, 45, 67, 89, 10, 11, 12, };"));
}

} // namespace
