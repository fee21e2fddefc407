// Sources through the built ZELT_cc and ZELT_cpp: positions after includes and excluded regions, the
// .file directives at the markers, inline assembly in the dumps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

class Source_Lines : public Cc_Folder_Test {
protected:
    // Counts overlapping matches too, since each search resumes one character after the last hit:
    // "aa" occurs twice in "aaa".
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Compares whole lines, so a message with other text before or after it does not count as
    // present.
    static bool Has(const Cc_Run& run, const std::string& line) {
        for (const std::string& l : run.lines)
            if (l == line)
                return true;
        return false;
    }
};

// Each bad initializer lacks its right operand, so the parser stops at the ';'. All four errors
// must come from one run, which shows that parsing recovers after each of them and that positions
// stay right from one to the next.
TEST_F(Source_Lines, MessagesNameTheRightFileAndLineAfterIncludes) {
    Write("inc/deep.h", "int deep;\nint deep_bad = 1 +;\n");
    Write("inc/a.h", "int a1;\n#include \"deep.h\"\nint a_bad = 2 +;\n");
    // Not "m1": that names a built-in entry condition.
    Write("main.c", "int m_1;\n"
                    "#include \"inc/a.h\"\n"
                    "#if 0\n"
                    "gone\n"
                    "gone\n"
                    "#endif\n"
                    "int m_bad = 3 +;\n"
                    "/* a comment\n"
                    "   over lines */\n"
                    "int m_last = 4 +;\n");
    const Cc_Run run = Run({"main.c"});
    EXPECT_EQ(run.code, 200) << run.console;
    const std::string tail =
        ": syntax error, near ';', expected '!', '&', '(', '*', '+', '-', '~', 'sizeof', '++', "
        "'--', '<IDENTIFIER>', '<INTEGER CONSTANT>', ''<CHARACTER CONSTANT>'', "
        "'<FLOAT CONSTANT>', or '\"<STRING LITERAL>\"'";
    // The preprocessor names headers with its own separator.
    EXPECT_TRUE(Has(run, "   CC ERROR [200] file \"inc\\deep.h\" line 2" + tail)) << run.console;
    EXPECT_TRUE(Has(run, "   CC ERROR [200] file \"inc\\a.h\" line 3" + tail)) << run.console;
    EXPECT_TRUE(Has(run, "   CC ERROR [200] file \"main.c\" line 7" + tail)) << run.console;
    EXPECT_TRUE(Has(run, "   CC ERROR [200] file \"main.c\" line 10" + tail)) << run.console;
    EXPECT_TRUE(Has(run, "   CC   FAILURE ( 4 Errors, 0 Warnings ) : 'main.c' did not compile"))
        << run.console;
}

TEST_F(Source_Lines, SyntaxTreeAndFileDirectivesAtEveryMarker) {
    Write("h/x.h", "int hx;\n");
    Write("src/s.c", "int s1;\n#include \"../h/x.h\"\nint s2;\n");
    // The output folder has to exist before the compiler is told to write into it.
    ASSERT_TRUE(win::CreateDirectory((m_dir + "out").c_str()));
    for (const char* option : {"-pathOption=OUTRELATIVE", "-pathOption=PASSTHROUGH"}) {
        const Cc_Run run = Run({"-verb=9", option, "-out=out/s.eao", "src/s.c"});
        // Both passes write the same output files, so a failed run must stop the test here;
        // otherwise the second pass would read what the first one left.
        ASSERT_EQ(run.code, 0) << run.console;
        const std::string object = Read("out/s.eao");
        const bool passthrough = std::string(option) == "-pathOption=PASSTHROUGH";
        // The header's, then the marker at the top, the include and the return; then one before the
        // directives of each file's globals.
        if (passthrough) {
            // Of the four, one is the header's, two belong to the markers at the top and at the
            // return from the include, and one precedes the globals of s.c. The header x.h has
            // two: its include marker and its globals.
            EXPECT_EQ(Count(object, ".file \"src/s.c\", 1;\n"), 4u) << object;
            EXPECT_EQ(Count(object, ".file \"src\\..\\h\\x.h\", 1;\n"), 2u) << object;
        } else {
            // Paths are now seen from the output folder: from out, "..\src/s.c" leads back to the
            // source. This form also lacks the ", 1" of the other option.
            EXPECT_EQ(Count(object, ".file \"..\\src/s.c\";\n"), 4u) << object;
            EXPECT_EQ(Count(object, ".file \"..\\h/x.h\";\n"), 2u) << object;
        }
        const std::string tree = Read("out/s_SyntaxTree.txt");
        EXPECT_NE(tree.find("  declaration (file 'src/s.c', line 1)\n   INT (file 'src/s.c', line 1)\n"
                            "   IDENTIFIER (file 'src/s.c', line 1) : s1\n"),
                  std::string::npos)
            << tree;
        // The dump names a file by the text after its last backslash.
        EXPECT_NE(tree.find("IDENTIFIER (file 'x.h', line 1) : hx"), std::string::npos) << tree;
        EXPECT_NE(tree.find("IDENTIFIER (file 'src/s.c', line 3) : s2"), std::string::npos) << tree;
    }
}

// Covers the three ways assembly appears here: a block between #asm and #endasm at file level, the
// parenthesized form, and a block inside a function body.
TEST_F(Source_Lines, AssemblyAtFileLevelAndInAFunction) {
    Write("asm.c", "int before;\n"
                   "#asm\n"
                   "  alu a = a + 1;\n"
                   "  nop;\n"
                   "#endasm\n"
                   "int between;\n"
                   "#asm( ram p\n"
                   "  -> x; )\n"
                   "void f(void)\n"
                   "{\n"
                   "#asm\n"
                   "  nop;\n"
                   "#endasm\n"
                   "}\n");
    const Cc_Run run = Run({"-verb=9", "asm.c"});
    // Every group, at file level and in the function, goes to the assembler, which refuses these lines.
    EXPECT_EQ(run.code, 255) << run.console;
    for (const char* line : {"3", "8", "12"})
        EXPECT_TRUE(
            Has(run, std::string("   CC ERROR [850] file \"asm.c\" line ") + line +
                         ": ZELT assembler detected error with the inline assembly (see assembler error "
                         "messages for details)"))
            << run.console;
    EXPECT_EQ(Read("asm_ITree.txt"), "root (raw type 0 [_Bool], line 0)\n"
                                     " inline_asm_group (raw type 0 [_Bool], line 3) : \"  alu a = a + 1;\"\n"
                                     "  inline_asm_line (raw type 0 [_Bool], line 3) : \"  alu a = a + 1;\"\n"
                                     "  inline_asm_line (raw type 0 [_Bool], line 4) : \"  nop;\"\n"
                                     " inline_asm_group (raw type 0 [_Bool], line 8) : \" ram p  -> x; \"\n"
                                     "  inline_asm_line (raw type 0 [_Bool], line 8) : \" ram p  -> x; \"\n"
                                     " function (raw type 23 [void], line 9) : \"void f(void)\"\n"
                                     "  compound_statement (raw type 0 [_Bool], line 14) : \"}\"\n"
                                     "   statement (raw type 0 [_Bool], line 12) : \"  nop;\"\n"
                                     "    inline_asm_group (raw type 0 [_Bool], line 12) : \"  nop;\"\n"
                                     "     inline_asm_line (raw type 0 [_Bool], line 12) : \"  nop;\"\n");
    const std::string tree = Read("asm_SyntaxTree.txt");
    EXPECT_NE(tree.find("   inline_asm_line (file 'asm.c', line 12) :   nop;\n"), std::string::npos) << tree;
}

// Each source is first run through the preprocessor alone, then the resulting .i file is compiled,
// so that the markers reach the parser. The 2 at the end of a marker means a return to the named
// file, a 1 means entering it.
TEST_F(Source_Lines, StrayReturnMarkersPopNothing) {
    // A marker copied from the source, and a return after a header that cannot be opened.
    Write("m.c", "int a;\n# 2 \"m.c\" 2\nint b = 1 +;\n");
    const Cc_Run stray = Run({"-ppOnly", "-out=m.i", "m.c"});
    ASSERT_EQ(stray.code, 0) << stray.console;
    Write("p.c", "# 1 \"p.c\"\nint a;\n# 1 \"missing.h\" 1\nint h;\n# 3 \"p.c\" 2\n\nint c = 1 +;\n");
    const Cc_Run gone = Run({"-ppOnly", "-out=p.i", "p.c"});
    ASSERT_EQ(gone.code, 0) << gone.console;
    const Cc_Run run = Run({"m.i"});
    EXPECT_TRUE(Has(run,
                    "   CC ERROR [200] file \"m.i\" line 2: syntax error, near ';', expected '!', '&', '(', "
                    "'*', '+', '-', '~', 'sizeof', '++', '--', '<IDENTIFIER>', '<INTEGER CONSTANT>', "
                    "''<CHARACTER CONSTANT>'', '<FLOAT CONSTANT>', or '\"<STRING LITERAL>\"'") ||
                run.console.find("syntax error, near ';'") != std::string::npos)
        << run.console;
    // A return with nothing to return from must not end the compilation with a fatal error.
    EXPECT_EQ(run.console.find("FATAL"), std::string::npos) << run.console;
    const Cc_Run missing = Run({"p.i"});
    EXPECT_NE(missing.console.find("CC ERROR [110] file \"p.i\" line 2: Unable to open file missing.h"),
              std::string::npos)
        << missing.console;
    // The main file stays on the stack: the last error still has its position.
    EXPECT_NE(missing.console.find("line 4: syntax error, near ';'"), std::string::npos) << missing.console;
    EXPECT_EQ(missing.console.find("FATAL"), std::string::npos) << missing.console;
}

// The source ends inside an open function body, so the parser cannot recover by skipping ahead.
TEST_F(Source_Lines, AParseAbandonedAtTheEndStillEndsWithTheSummary) {
    Write("open.c", "int f(void) {\n");
    const Cc_Run run = Run({"open.c"});
    EXPECT_EQ(run.code, 200) << run.console;
    // The syntax error must be the only one reported: giving up the parse may not add an error 2
    // of its own, and the summary below counts 1 Error.
    EXPECT_EQ(run.console.find("CC ERROR [2]"), std::string::npos) << run.console;
    EXPECT_TRUE(Has(run, "   CC   FAILURE ( 1 Error, 0 Warnings ) : 'open.c' did not compile"))
        << run.console;
    EXPECT_FALSE(Exists("open.eao"));
    // No preprocessed file stays behind.
    std::string name;
    bool leftover = false;
    // A null handle means that no file matched. One match is enough to fail the test, so the
    // search is closed at once.
    if (win::FindHandle h = win::FindFirstFile((m_dir + "*.CPPoutput").c_str(), name)) {
        leftover = true;
        win::FindClose(h);
    }
    EXPECT_FALSE(leftover);
}

} // namespace
