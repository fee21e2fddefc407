// The cleaning pass, the include stack and the line markers.

#include <string>
#include <vector>

#include "toolchain/cpp/tests/Cpp_Test_Fixture.h"

namespace {

// Feeds small sources and headers to the preprocessor and compares the output line by line,
// because later tools find the original file and line through it. The first tests cover the pass
// that joins continued lines, replaces trigraphs and removes comments before directives are
// handled; it has to put back an empty line for each one it swallows. The next ones cover entering
// and leaving headers, where markers carry the name, the line and a flag of 1 for entry or 2 for
// return. The last ones check which folder a header is taken from, how failures end a run, and
// which files remain afterwards. The order of writing files and running matters, since a header is
// found only if it exists by then.
class Cpp_Source_Test : public Cpp_Program_Test {};

struct Clean_Case {
    const char* what;
    std::string source;
    // A null body skips the comparison. The text "<missing>" means that nothing but the first
    // marker may come out, because the pass failed before any line was preprocessed.
    const char* body; // the output after the first marker
    int32_t code;
    // An empty text is a check too: the run must then print no message at all.
    const char* message; // "" for none
};

TEST_F(Cpp_Source_Test, CleaningPass) {
    const std::string longLine(5000, 'x');
    const Clean_Case cases[] = {
        {"empty file", "", "\n", 0, ""},
        {"no final new line", "a\nb", "a\nb\n", 0, ""},
        {"CR LF line ends", "a\r\nb\r\n", "a\nb\n", 0, ""},
        {"line comment after a space", "a // c\nb\n", "a  \nb\n", 0, ""},
        {"comment between words", "a /* c */ b\n", "a   b\n", 0, ""},
        {"comment over three lines", "1\n2\n3 /* x\n4\n5 */6\n7\n", "1\n2\n3  \n\n6\n7\n", 0, ""},
        {"comment markers inside literals", "s = \"/* no */\"; c = '//';\n", "s = \"/* no */\"; c = '//';\n",
         0, ""},
        {"escaped quotes in a literal", "s = \"a\\\\\\\"b/*\"; t = 1;\n", "s = \"a\\\\\\\"b/*\"; t = 1;\n", 0,
         ""},
        {"three joined lines", "a \\\nb \\\nc\nd\n", "a b c\n\n\nd\n", 0, ""},
        {"backslash then blanks continues", "a \\   \nb\n", "a b\n\n", 0, ""},
        {"trigraphs", "?\?=define Q ?\?( ?\?) ?\?< ?\?> ?\?! ?\?' ?\?- ?\?/ x\nQ\n?\?\?=\n",
         "\n[ ] { } | ^ ~ \\ x\n?#\n", 0, ""},
        {"trigraph continuation", "a ?\?/\nb\n", "a b\n\n", 0, ""},
        {"line comment continued", "a // c \\\nstill comment\nb\n", "a  \n\nb\n", 0, ""},
        {"unmatched comment end", "a */ b\n", "a */ b\n", 0,
         "   CPP WARNING [130] file \"src.c\" line 1: unmatched comment end '*/' found and ignored"},
        {"string crossing a line", "a\n\"open\nb\n", "<missing>", 130,
         "   CPP ERROR [130] file \"src.c\" line 2: string literal cannot cross line boundaries"},
        {"character constant crossing a line", "'a\n", "<missing>", 130,
         "   CPP ERROR [130] file \"src.c\" line 1: character constant cannot cross line boundaries"},
        {"file ends in a continuation", "a\nb \\\n", "<missing>", 130,
         "   CPP ERROR [130] file \"src.c\" line 2: File cannot end with backslash line continuation"},
        {"file ends in a comment", "a\n/* open\n", "<missing>", 131,
         "   CPP ERROR [131] file \"src.c\" line 2: File cannot end with an open comment"},
        {"long line keeps the count", longLine + "\n__LINE__\n", nullptr, 0, ""},
    };
    for (const Clean_Case& c : cases) {
        const Cpp_Run run = Preprocess(c.source);
        EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.console;
        if (c.body && std::string(c.body) == "<missing>") {
            EXPECT_EQ(run.output, "# 1 \"src.c\"\n") << c.what << ": the file is not preprocessed";
        } else if (c.body) {
            EXPECT_EQ(Body(run.output), c.body) << c.what;
        }
        if (*c.message) {
            EXPECT_TRUE(HasMessage(run, c.message)) << c.what << "\n" << run.console;
        } else {
            EXPECT_TRUE(run.messages.empty()) << c.what << "\n" << run.console;
        }
    }
    // The long line has a null body in the table and is compared here instead. Its 5000 characters
    // must arrive whole, and __LINE__ after it must give 2, so a line read in pieces may not count
    // more than once.
    EXPECT_EQ(Body(Preprocess(longLine + "\n__LINE__\n").output), longLine + "\n2\n");
}

TEST_F(Cpp_Source_Test, JoinedLineLongerThanTheBufferIsAnError) {
    std::string source;
    for (int i = 0; i < 20; ++i)
        source += std::string(1000, 'a') + " \\\n";
    source += "end\nafter\n";
    const Cpp_Run run = Preprocess(source);
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(HasMessage(
        run,
        "   CPP ERROR [2] file \"src.c\" line 17: maximum line size of 16384 characters has been exceeded"))
        << run.console;
}

TEST_F(Cpp_Source_Test, AusyMode) {
    // This run comes before h.h is written, so the include fails with 110; the same source
    // succeeds once the header exists.
    const Cpp_Run run = Preprocess("a * b\n/* kept */ c\n#include \"h.h\";\nd\n", {"-mode=AUSY"});
    Write("h.h", "");
    const Cpp_Run withHeader = Preprocess("a * b\n/* kept */ c\n#include \"h.h\";\nd\n", {"-mode=AUSY"});
    EXPECT_EQ(withHeader.code, 0) << withHeader.console;
    EXPECT_EQ(Body(withHeader.output), "a \n/\n# 1 \"h.h\" 1\n\n# 3 \"src.c\" 2\n\nd\n");
    EXPECT_EQ(run.code, 110);

    const Cpp_Run plain = Preprocess("#include \"h.h\";\nx\n");
    EXPECT_EQ(plain.code, 200);
    EXPECT_TRUE(HasMessage(plain,
                           "   CPP ERROR [200] file \"src.c\" line 1: preprocessing syntax error, near ';', "
                           "expected 'new line'"))
        << plain.console;
}

TEST_F(Cpp_Source_Test, IncludesAndLineMarkers) {
    Write("one.h", "one1\n#include \"two.h\"\none3\n");
    Write("two.h", "two1\ntwo2 __LINE__\n");
    const Cpp_Run run = Preprocess("s1\n#include \"one.h\"\ns3 __LINE__\n#include <one.h>\ns5\n", {"-I=."});
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(run.output, "# 1 \"src.c\"\n"
                          "s1\n"
                          "# 1 \"one.h\" 1\n"
                          "one1\n"
                          "# 1 \"two.h\" 1\n"
                          "two1\n"
                          "two2 2\n"
                          "# 2 \"one.h\" 2\n"
                          "\n"
                          "one3\n"
                          "# 2 \"src.c\" 2\n"
                          "\n"
                          "s3 3\n"
                          "# 1 \".\\\\one.h\" 1\n"
                          "one1\n"
                          "# 1 \".\\\\two.h\" 1\n"
                          "two1\n"
                          "two2 2\n"
                          "# 2 \".\\\\one.h\" 2\n"
                          "\n"
                          "one3\n"
                          "# 4 \"src.c\" 2\n"
                          "\n"
                          "s5\n");
}

// Rebuilds the position of each output line from the markers alone, as a reader of the output
// would, and compares it with what __FILE__ and __LINE__ expanded to on that line.
TEST_F(Cpp_Source_Test, EveryOutputLineMapsToItsSourceLine) {
    // Each header line names its own file and line; after the markers the numbers must agree.
    Write("h.h",
          "#define H 1\nh2 __FILE__ __LINE__\n#if H\nh4 __FILE__ __LINE__\n#endif\nh6 __FILE__ __LINE__\n");
    std::string source;
    for (int i = 1; i <= 12; ++i) {
        if (i % 4 == 0)
            source += "#include \"h.h\"\n";
        else if (i % 5 == 0)
            source += "/* a\ncomment */ src.c __LINE__\n", ++i;
        else
            source += "s __FILE__ __LINE__\n";
    }
    const Cpp_Run run = Preprocess(source);
    ASSERT_EQ(run.code, 0) << run.console;
    std::string file;
    int32_t line = 0;
    size_t start = 0;
    int32_t checked = 0;
    while (start < run.output.size()) {
        const size_t end = run.output.find('\n', start);
        const std::string text = run.output.substr(start, end - start);
        start = end + 1;
        // A marker sets the number of the line that follows it and is not an output line itself,
        // hence the jump past the increment at the end of the loop.
        if (text.rfind("# ", 0) == 0) {
            line = std::stoi(text.substr(2));
            const size_t q = text.find('"');
            // The name is kept as the marker writes it, without undoing escapes, and is compared
            // below with __FILE__ in the same form.
            file = text.substr(q + 1, text.find('"', q + 1) - q - 1);
            continue;
        }
        const size_t last = text.find_last_of(' ');
        // Only lines with a quoted name and a last word are compared. Empty lines and the "src.c"
        // lines have no quote, but they still advance the count.
        if (last != std::string::npos && text.find('"') != std::string::npos) {
            EXPECT_EQ(text.substr(last + 1), std::to_string(line)) << text;
            EXPECT_NE(text.find("\"" + file + "\""), std::string::npos) << text;
            ++checked;
        }
        ++line;
    }
    // Keeps the test from passing without comparing anything. Five source lines and three lines
    // from each of the three includes qualify, 14 in all.
    EXPECT_GE(checked, 12);
}

// A quote in a folder's name must not end the marker's string: readers would take another file name.
TEST_F(Cpp_Source_Test, QuotesInNamesAreEscapedInTheMarkers) {
    Write("say \"hi\"/src.c", "#include \"h.h\"\nend __LINE__\n");
    Write("say \"hi\"/h.h", "h\n");
    const Cpp_Run run = RunArgs({"say \"hi\"/src.c", "-out=out.i"});
    EXPECT_EQ(run.code, 0) << run.console;
    // The source keeps the '/' it was given, while the header's name is made from its folder and a
    // backslash, which the marker doubles.
    EXPECT_EQ(Read("out.i"), "# 1 \"say \\\"hi\\\"/src.c\"\n"
                             "# 1 \"say \\\"hi\\\"\\\\h.h\" 1\n"
                             "h\n"
                             "# 1 \"say \\\"hi\\\"/src.c\" 2\n"
                             "\n"
                             "end 2\n");
}

TEST_F(Cpp_Source_Test, MissingIncludeKeepsTheIncluderGoing) {
    const Cpp_Run run = Preprocess("a\n#include \"nope.h\"\nb __LINE__\n");
    EXPECT_EQ(run.code, 110);
    EXPECT_TRUE(HasMessage(run, "   CPP ERROR [110] file \"src.c\" line 2: Cannot open source file 'nope.h'"))
        << run.console;
    // The missing header still gets its entry and return markers, with nothing between them, so
    // "b" keeps its line number 3.
    EXPECT_EQ(Body(run.output), "a\n# 1 \"nope.h\" 1\n# 2 \"src.c\" 2\n\nb 3\n");
}

TEST_F(Cpp_Source_Test, IncludedFileThatFailsCleaning) {
    Write("bad.h", "x\n/* open\n");
    const Cpp_Run run = Preprocess("#include \"bad.h\"\nafter\n");
    EXPECT_EQ(run.code, 131);
    EXPECT_TRUE(
        HasMessage(run, "   CPP ERROR [131] file \"bad.h\" line 2: File cannot end with an open comment"))
        << run.console;
    // The "x" before the open comment does not come out either: a header that fails the cleaning
    // pass gives no text at all, only its two markers.
    EXPECT_EQ(Body(run.output), "# 1 \"bad.h\" 1\n# 1 \"src.c\" 2\n\nafter\n");
}

// The folders are made with '/' and included with '\', so the name has to be translated to find
// the file. The x.h beside the header is found although the source's own folder has none. __FILE__
// doubles its backslashes just as the markers do.
TEST_F(Cpp_Source_Test, NamesWithBackslashesAreDoubled) {
    Write("sub/deep/h.h", "__FILE__ __LINE__\n#include \"x.h\"\n");
    Write("sub/deep/x.h", "__FILE__\n");
    const Cpp_Run run = Preprocess("#include \"sub\\deep\\h.h\"\n");
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(Body(run.output), "# 1 \"sub\\\\deep\\\\h.h\" 1\n"
                                "\"sub\\\\deep\\\\h.h\" 1\n"
                                "# 1 \"sub\\\\deep\\\\x.h\" 1\n"
                                "\"sub\\\\deep\\\\x.h\"\n"
                                "# 2 \"sub\\\\deep\\\\h.h\" 2\n"
                                "\n"
                                "# 1 \"src.c\" 2\n"
                                "\n");
}

// The quoted form takes h.h beside the source before any -I folder; the form in angle brackets
// passes over that file and takes the folders in the order given. A macro that expands to either
// form follows the same rules.
TEST_F(Cpp_Source_Test, IncludeSearchOrder) {
    Write("h.h", "local\n");
    Write("i1/h.h", "first\n");
    Write("i2/h.h", "second\n");
    Write("i2/only2.h", "only in i2\n");
    Write("src/dir/inc/rel.h", "beside the source\n");
    struct Case {
        std::string line;
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {"#include \"h.h\"", {"-I=i1", "-I=i2"}, "local"},
        {"#include <h.h>", {"-I=i1", "-I=i2"}, "first"},
        {"#include <h.h>", {"-I=i2", "-I=i1"}, "second"},
        {"#include \"only2.h\"", {"-I=i1", "-I=i2"}, "only in i2"},
        {"#include \"" + m_dir + "i2/h.h\"", {}, "second"},
        {"#include <h.h>", {"-I=" + m_dir + "i2"}, "second"},
        {"#define NAME \"only2.h\"\n#include NAME", {"-I=i2"}, "only in i2"},
        {"#define NAME <only2.h>\n#include NAME", {"-I=i2"}, "only in i2"},
    };
    for (const Case& c : cases) {
        const Cpp_Run run = Preprocess(c.line + "\n", c.args);
        EXPECT_EQ(run.code, 0) << c.line << "\n" << run.console;
        // Looks for the text as a whole line, so "second" cannot be matched inside a longer line
        // or a marker's path.
        EXPECT_NE(run.output.find(std::string("\n") + c.text + "\n"), std::string::npos) << c.line << "\n"
                                                                                         << run.output;
    }
    // A relative folder is resolved against the folder of an absolutely named source (the folder
    // of that name in the working folder only lets the option pass its check).
    Write("src/dir/main.c", "#include <rel.h>\n");
    Write("inc/rel.h", "in the working folder\n");
    const Cpp_Run run = RunArgs({m_dir + "src/dir/main.c", "-I=inc", "-out=" + m_dir + "o.i"});
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_NE(Read("o.i").find("\nbeside the source\n"), std::string::npos) << Read("o.i");
}

TEST_F(Cpp_Source_Test, RecursiveIncludesEndWithAnError) {
    // It includes itself twice on purpose: if the run went on after reaching the depth limit, each
    // level would open the second include on the way back and the work would double per level. The
    // pair a.h and b.h reaches the same limit by turns.
    Write("self.h", "#include \"self.h\"\n#include \"self.h\"\n");
    Write("a.h", "a\n#include \"b.h\"\n");
    Write("b.h", "b\n#include \"a.h\"\n");
    for (const char* top : {"self.h", "a.h"}) {
        const Cpp_Run run = Preprocess(std::string("#include \"") + top + "\"\nafter\n");
        EXPECT_EQ(run.code, 2) << top;
        ASSERT_FALSE(run.messages.empty()) << top;
        EXPECT_NE(run.messages[0].find("maximum include depth of 200 files has been exceeded"),
                  std::string::npos)
            << run.messages[0];
    }
    // Guarded recursion is fine.
    Write("g.h", "#ifndef G\n#define G\ng\n#include \"g.h\"\n#endif\n");
    const Cpp_Run run = Preprocess("#include \"g.h\"\n#include \"g.h\"\nafter\n");
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_NE(run.output.find("\nafter\n"), std::string::npos);
}

TEST_F(Cpp_Source_Test, TemporaryFilesAreUniqueAndRemoved) {
    // These files carry names that a temporary file might take. Both must keep their content, and
    // the final listing may hold nothing beyond them, the header, the source and the output.
    Write("__nl.h", "the user's own file\n");
    Write("CPP.tmp", "also the user's\n");
    Write("h.h", "h"); // ends without a new line
    const Cpp_Run run = Preprocess("#include \"h.h\"\nlast", {"-d=X"});
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(Read("__nl.h"), "the user's own file\n");
    EXPECT_EQ(Read("CPP.tmp"), "also the user's\n");
    std::vector<std::string> names = List();
    // Sorted because the check is about which names exist, not the order in which the folder lists
    // them.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CPP.tmp", "__nl.h", "h.h", "out.i", "src.c"}));
}

TEST_F(Cpp_Source_Test, UnwritableTemporaryFolderFails) {
    // The output's folder holds the temporary files: a missing one is reported, not passed.
    Write("a.c", "x\n");
    const Cpp_Run run = RunArgs({"a.c", "-out=" + m_dir + "no/such/folder/o.i"});
    EXPECT_EQ(run.code, 110) << run.console;
    EXPECT_NE(run.console.find("CPP ERROR [110]"), std::string::npos) << run.console;
}

TEST_F(Cpp_Source_Test, OutputThatCannotBeOpenedFails) {
    Write("a.c", "x\n");
    // Writing a file inside it creates the folder, so -out= then names something that exists but
    // cannot be opened as a file.
    Write("folder/f.txt", "");
    const Cpp_Run run = RunArgs({"a.c", "-out=folder"});
    EXPECT_EQ(run.code, 110) << run.console;
    EXPECT_TRUE(HasMessage(run, "   CPP ERROR [110] Unable to open file folder")) << run.console;
}

TEST_F(Cpp_Source_Test, OutputToTheConsole) {
    Write("a.c", "#include \"h.h\"\nx\n");
    Write("h.h", "#error inside\n");
    const Cpp_Run run = RunArgs({"a.c", "-verbSuppress=BANNER"});
    EXPECT_EQ(run.code, 132);
    // Without -out= the text shares the console with the messages, so this fixes their order: the
    // markers written so far appear before the error raised inside the header, then the empty line
    // of the directive and the return to a.c. Suppressing BANNER does not remove the
    // "preprocessing" line.
    EXPECT_EQ(run.console,
              "# 1 \"a.c\"\n# 1 \"h.h\" 1\n"
              "   preprocessing 'a.c'...\n"
              "   CPP ERROR [132] file \"h.h\" line 1: #error directive encountered; message is \"inside\"\n"
              "\n# 1 \"a.c\" 2\n\nx\n");
}

} // namespace
