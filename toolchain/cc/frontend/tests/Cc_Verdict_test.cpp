// Our own sources through the built ZELT_cc: the eTPU C corpus parses without a syntax error, and small
// plain-C files get the verdict GCC gives them, apart from the dialect's deliberate differences.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

// Line of the first message with this id, 0 when none.
int FirstLine(const std::vector<std::string>& lines, const std::string& id) {
    // Looks at errors only, in the order the compiler printed them. The closing bracket is part of
    // the search text, so id "20" does not match "[200]". A matching message that carries no line
    // gives -1, which keeps it apart from the 0 of no message.
    for (const std::string& l : lines) {
        if (l.find("CC ERROR [" + id + "]") == std::string::npos)
            continue;
        const size_t at = l.find("\" line ");
        // The 7 skips the characters of '" line ', whose quote is the one closing the file name;
        // atoi then stops at the first character that is no digit.
        return at == std::string::npos ? -1 : std::atoi(l.c_str() + at + 7);
    }
    return 0;
}

// Compared with 0 and not tested for being positive, so a syntax error printed without a line (-1)
// still counts.
bool HasSyntaxError(const std::vector<std::string>& lines) {
    return FirstLine(lines, "200") != 0 || FirstLine(lines, "201") != 0;
}

// The front end accepts: success, or no error but the code generator's.
bool FrontEndAccepts(const Cc_Run& run) {
    if (run.code == 0)
        return true;
    // The code generator's messages come after the front end has accepted the unit.
    static const char* const generator[] = {"CC ERROR [1] ",   "CC ERROR [2] ",   "CC ERROR [500] ",
                                            "CC ERROR [510] ", "CC ERROR [515] ", "CC ERROR [977] ",
                                            "CC ERROR [978] "};
    // One error line with an id outside the list is enough to refuse the unit. Warnings are passed
    // over, and if no error line is found at all the answer is true even though the exit code was
    // not 0.
    for (const std::string& l : run.lines) {
        if (l.find("CC ERROR [") == std::string::npos)
            continue;
        bool fromGenerator = false;
        // The ids are matched with their closing bracket, so "[1]" does not take in "[100]" or
        // "[15]".
        for (const char* id : generator)
            fromGenerator = fromGenerator || l.find(id) != std::string::npos;
        if (!fromGenerator)
            return false;
    }
    return true;
}

// Adds GCC as a reference to the folder fixture. The tests put a source into the folder with
// Write, then ask Gcc and Run about the same name and compare the verdicts. Gcc only passes on a
// path, so the file has to be written first. In a build without VREX_GCC it answers {-1, 0}, so
// tests either skip or compile out their comparison.
class Verdicts : public Cc_Folder_Test {
protected:
    // GCC's exit code and the line of its first error (0 when none).
    std::pair<int, int> Gcc(const std::string& name) {
#ifdef VREX_GCC
        // With -fsyntax-only no output file is made, and -pedantic-errors turns extensions that
        // C99 forbids into errors, so GCC's verdict is that of the standard. The messages go to
        // stderr while popen reads stdout, hence the 2>&1. The name follows m_dir directly, so
        // m_dir has to end in a separator.
        const std::string command = std::string("\"") + VREX_GCC +
                                    "\" -fsyntax-only -std=c99 -pedantic-errors \"" + m_dir + name +
                                    "\" 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return {-1, 0};
        std::string output;
        char buffer[4096];
        size_t n;
        // The output is read to its end before pclose; closing the pipe early could end GCC by a
        // broken pipe and change its status.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        // This is the wait status as pclose returns it, not the bare exit code: on Linux an exit
        // code of 1 arrives as 256. The tests therefore compare it with 0 and with no other value.
        const int status = pclose(pipe);
        int line = 0;
        std::istringstream in(output);
        // Stops at the first line that yields a number. Notes, warnings and "In function" headings
        // lack ": error:" and are skipped.
        for (std::string l; line == 0 && std::getline(in, l);) {
            const size_t e = l.find(": error:");
            // For "dir/a.c:3:5: error: ..." and the name "a.c" the search finds "a.c:", and the
            // number after it is read up to the next colon, giving 3. Searching for the name
            // avoids having to know how the folder's path is printed.
            const size_t c = l.find(name + ":");
            if (e != std::string::npos && c != std::string::npos)
                line = std::atoi(l.c_str() + c + name.size() + 1);
        }
        return {status, line};
#else
        (void)name;
        return {-1, 0};
#endif
    }
};

// The header is written along with the sources but not compiled by itself; pwm_channel.c needs it,
// and its symbols show up later in a table of their own.
TEST_F(Verdicts, TheCorpusParsesWithoutASyntaxError) {
    for (const char* name : {"pwm_defs.h", "pwm_channel.c", "c99_pieces.c", "statements.c"})
        Write(name, ReadData(std::string("corpus/") + name));
    for (const char* name : {"pwm_channel.c", "c99_pieces.c", "statements.c"}) {
        const Cc_Run run = Run({"-verb=9", "-target=ETPU2", name});
        EXPECT_FALSE(HasSyntaxError(run.lines)) << name << "\n" << run.console;
        // Errors of the code generator are tolerated here, since the test is about parsing; any
        // other error fails it.
        EXPECT_TRUE(FrontEndAccepts(run)) << name << "\n" << run.console;
        std::string stem(name);
        // Drops the two characters of ".c", so "pwm_channel.c" leads to
        // "pwm_channel_SyntaxTree.txt".
        stem.resize(stem.size() - 2);
        const std::string tree = Read(stem + "_SyntaxTree.txt");
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix: the tree's root must be the first thing in the file.
        EXPECT_EQ(tree.rfind("translation_unit (file '", 0), 0u) << name;
    }
}

TEST_F(Verdicts, WhatGccAcceptsHasNoSyntaxErrorAndBothRefuseAtOneLine) {
#ifndef VREX_GCC
    // GTEST_SKIP leaves the test here, so the placeholder answer of Gcc is not compared with
    // anything below.
    GTEST_SKIP() << "no gcc was found when the build was configured";
#endif
    // GCC must accept each file too. This guards the test data: a source that is not valid C99
    // would otherwise say nothing about the front end.
    for (const char* name : {"ok_declarations.c", "ok_statements.c", "ok_expressions.c", "ok_c99.c"}) {
        Write(name, ReadData(std::string("c99/") + name));
        EXPECT_EQ(Gcc(name).first, 0) << name;
        const Cc_Run run = Run({name});
        EXPECT_FALSE(HasSyntaxError(run.lines)) << name << "\n" << run.console;
        EXPECT_TRUE(FrontEndAccepts(run)) << name << "\n" << run.console;
    }
    // Each file holds a syntax error that both compilers must place on the same line. Only the
    // line is compared, not the wording or the column.
    for (const char* name : {"err_two_names.c", "err_parenthesis.c", "err_operand.c", "err_condition.c"}) {
        Write(name, ReadData(std::string("c99/") + name));
        const auto [status, gccLine] = Gcc(name);
        EXPECT_NE(status, 0) << name;
        const Cc_Run run = Run({name});
        // The exit code equals the id of the error message, here 200 for the syntax error.
        EXPECT_EQ(run.code, 200) << name << "\n" << run.console;
        // Needed besides the comparison below: if neither compiler gave a line, 0 would equal 0
        // and the agreement would mean nothing.
        EXPECT_GT(gccLine, 0) << name;
        EXPECT_EQ(FirstLine(run.lines, "200"), gccLine) << name << "\n" << run.console;
    }
}

// Unlike the tests that skip, this one also runs without GCC: only the comparison with GCC is
// compiled out, while the dialect's exit code and message are checked in each build.
TEST_F(Verdicts, TheDialectsDeliberateDifferences) {
    struct Case {
        const char* file;
        // What GCC is expected to say, so the table shows the difference from both sides: true
        // together with a code of 200 means the dialect refuses valid C99.
        bool gccAccepts;
        int code;
        std::string message;
    };
    // The part that two of the expected lists share, in the order the compiler prints it. It ends
    // in a comma and a blank because each user appends the last item, "or '_eTPU_constant_table'".
    // The message is compared as a whole line, so a new specifier keyword or a changed order has
    // to be repeated here.
    const std::string kSpecifiers =
        "'void', 'char', 'short', 'int', 'long', 'signed', 'unsigned', 'float', 'double', 'int8', 'int16', "
        "'int24', "
        "'int32', '_Fract', 'fract8', 'fract16', 'fract24', 'fract32', '_Bool', '_Complex', 'const', "
        "'volatile', "
        "'restrict', '_ENGINE', 'auto', 'register', 'static', 'extern', 'typedef', 'struct', 'union', "
        "'enum', "
        "'<TYPENAME>', 'inline', '_eTPU_class', '_eTPU_thread', '_eTPU_fragment', '_eTPU_state_switch_enum', "
        "'_eTPU_entry_table', '_eTPU_matches_disabled', '_eTPU_matches_enabled', '_eTPU_preload_low', "
        "'_eTPU_preload_high', '_eTPU_standard_ET', '_eTPU_alternate_ET', '_eTPU_inputpin_ET', "
        "'_eTPU_outputpin_ET', "
        "'_eTPU_cfsr_[]', ";
    // The first three files are accepted by GCC and refused by the dialect with a syntax error.
    // The empty file goes the other way: GCC refuses it under -pedantic-errors, as ISO C forbids
    // an empty translation unit, while the dialect gives a warning and exits with 0.
    const Case cases[] = {
        {"dialect_variadic.c", true, 200,
         "   CC ERROR [200] file \"dialect_variadic.c\" line 1: syntax error, near '.', expected " +
             kSpecifiers + "or '_eTPU_constant_table'"},
        {"dialect_designated.c", true, 200,
         "   CC ERROR [200] file \"dialect_designated.c\" line 2: syntax error, near '.', expected '!', '&', "
         "'(', "
         "'*', '+', '-', '{', '~', 'sizeof', '++', '--', '<IDENTIFIER>', '<INTEGER CONSTANT>', "
         "''<CHARACTER CONSTANT>'', '<FLOAT CONSTANT>', or '\"<STRING LITERAL>\"'"},
        {"dialect_kr_definition.c", true, 200,
         "   CC ERROR [200] file \"dialect_kr_definition.c\" line 1: syntax error, near 'a', expected ')', " +
             kSpecifiers + "or '_eTPU_constant_table'"},
        {"dialect_empty.c", false, 0,
         "   CC WARNING [100] file \"dialect_empty.c\" line 1: Empty file encountered"},
    };
    for (const Case& c : cases) {
        Write(c.file, ReadData(std::string("c99/") + c.file));
#ifdef VREX_GCC
        EXPECT_EQ(Gcc(c.file).first == 0, c.gccAccepts) << c.file;
#endif
        const Cc_Run run = Run({c.file});
        EXPECT_EQ(run.code, c.code) << c.file << "\n" << run.console;
        // The line must equal the message completely, with its leading blanks, but may stand
        // anywhere in the output.
        bool found = false;
        for (const std::string& l : run.lines)
            found = found || l == c.message;
        EXPECT_TRUE(found) << c.file << "\n" << run.console;
    }
}

} // namespace

// Declarations through ZELT_cc: verdicts against GCC, the dialect's own rules, open-size arrays and the
// corpus's symbols in the symbol-table dump.
namespace {

// Line of the first error of any id, 0 when none.
int FirstErrorLine(const std::vector<std::string>& lines) {
    // Follows the order of printing, not of line numbers, so it answers which error was reported
    // first. Tests compare it with GCC's line to rule out an earlier error elsewhere, and use
    // FirstLine beside it to pin the id. As there, -1 means an error without a line.
    for (const std::string& l : lines) {
        if (l.find("CC ERROR [") == std::string::npos)
            continue;
        const size_t at = l.find("\" line ");
        return at == std::string::npos ? -1 : std::atoi(l.c_str() + at + 7);
    }
    return 0;
}

// The lines of one symbol in a _SymTab dump: its own line, then its type lines (at most typeLines of them).
std::vector<std::string> SymbolBlock(const std::string& dump, const std::string& file,
                                     const std::string& name, size_t typeLines) {
    // Works in two steps: cut the dump down to the table of one file, then walk its lines to the
    // symbol and gather the type lines under it. The cut matters because a dump can hold one table
    // per source and header. A missing table or symbol gives an empty block.
    std::vector<std::string> block;
    // The line break ends the name, so "a.c" does not match a table for "a.cpp".
    const size_t table = dump.find("Symbol Table filename = " + file + "\n");
    if (table == std::string::npos)
        return block;
    // Starts one past the heading just found, which would otherwise be found again. With no
    // further heading, the table runs to the end of the dump.
    const size_t end = dump.find("Symbol Table filename = ", table + 1);
    std::istringstream in(dump.substr(table, end == std::string::npos ? std::string::npos : end - table));
    for (std::string l; std::getline(in, l);) {
        if (block.empty()) {
            // The two blanks in front and the " : " behind make the match exact: "grid" takes
            // neither "grid2" nor a line that is indented deeper.
            if (l.rfind("  " + name + " : ", 0) == 0)
                block.push_back(l);
            continue;
        }
        // The block already holds the symbol's own line, so this test lets typeLines more in: with
        // typeLines 2 it stops at three lines. A line indented by fewer than four blanks belongs
        // to the next symbol and ends the block earlier.
        if (l.rfind("    ", 0) != 0 || block.size() > typeLines)
            break;
        block.push_back(l);
    }
    return block;
}

// Line i of a symbol's block (0 its own line), "<none>" past its end.
std::string SymbolLine(const std::string& dump, const std::string& file, const std::string& name, size_t i) {
    // Asking for i type lines is enough, as index 0 is the symbol's own line and the block then
    // reaches index i if the dump has it.
    const std::vector<std::string> block = SymbolBlock(dump, file, name, i);
    return i < block.size() ? block[i] : "<none>";
}

// The two compilers word these faults differently, so agreement means the same line. The dialect's
// id is checked on top where the table names one.
TEST_F(Verdicts, DeclarationErrorsOfBothAtOneLine) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#endif
    struct Case {
        const char* file;
        const char* id; // the dialect's message at GCC's line; null where any error will do
    };
    const Case cases[] = {
        {"err_decl_conflict.c", "300"},   {"err_decl_prototype.c", "300"},
        {"err_decl_typedef.c", "310"},    {"err_decl_storage.c", "310"},
        {"err_decl_types.c", "310"},      {"err_decl_incomplete.c", "301"},
        {"err_decl_void_local.c", "301"}, {"err_decl_member.c", "322"},
        {"err_decl_width.c", "385"},      {"err_decl_zero_width.c", "385"},
        {"err_decl_bound.c", "370"},      {"err_decl_negative_bound.c", nullptr},
    };
    for (const Case& c : cases) {
        Write(c.file, ReadData(std::string("c99/") + c.file));
        const auto [status, gccLine] = Gcc(c.file);
        EXPECT_NE(status, 0) << c.file;
        EXPECT_GT(gccLine, 0) << c.file;
        const Cc_Run run = Run({c.file});
        EXPECT_NE(run.code, 0) << c.file << "\n" << run.console;
        // The fault must be found by the declaration checks; a syntax error on the same line would
        // pass the line comparison for the wrong reason.
        EXPECT_FALSE(HasSyntaxError(run.lines)) << c.file << "\n" << run.console;
        EXPECT_EQ(FirstErrorLine(run.lines), gccLine) << c.file << "\n" << run.console;
        if (c.id) {
            // Together with the check above, this means that the first error of the named id is on
            // the line where the first error of any kind is.
            EXPECT_EQ(FirstLine(run.lines, c.id), gccLine) << c.file << "\n" << run.console;
        }
    }
    // What both accept.
    Write("ok_decl.c", ReadData("c99/ok_decl.c"));
    EXPECT_EQ(Gcc("ok_decl.c").first, 0);
    const Cc_Run run = Run({"ok_decl.c"});
    EXPECT_TRUE(FrontEndAccepts(run)) << run.console;
}

// Each source is valid for GCC but refused by the dialect, the reverse of the test above. The exit
// code need only differ from 0, as the full message already tells which rule was applied.
TEST_F(Verdicts, TheDialectsOwnDeclarationRules) {
    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        // int is 24 bits wide.
        {"dialect_int24.c", "   CC ERROR [385] file \"dialect_int24.c\" line 3: invalid bitfield width"},
        {"dialect_float.c",
         "   CC ERROR [310] file \"dialect_float.c\" line 2: the float type is not supported on the eTPU"},
        {"dialect_two_statics.c",
         "   CC ERROR [300] file \"dialect_two_statics.c\" line 2: conflicting definitions "
         "of 's' found, previous type '<int24>', now '<int24>'"},
    };
    for (const Case& c : cases) {
        Write(c.file, ReadData(std::string("c99/") + c.file));
#ifdef VREX_GCC
        EXPECT_EQ(Gcc(c.file).first, 0) << c.file;
#endif
        const Cc_Run run = Run({c.file});
        EXPECT_NE(run.code, 0) << c.file << "\n" << run.console;
        bool found = false;
        for (const std::string& l : run.lines)
            found = found || l == c.message;
        EXPECT_TRUE(found) << c.file << "\n" << run.console;
    }
}

// The source gives each array a line of its own, so the warnings can be told apart by number: 1, 2
// and 6 are open definitions, 3 and 4 are extern, and 5 has its bound.
TEST_F(Verdicts, OpenSizeArraysGetOneElementUnlessExtern) {
    Write("open.c", "int open[];\n"
                    "int grid[][3];\n"
                    "extern int ext[];\n"
                    "extern int ext_grid[][2];\n"
                    "int closed[2];\n"
                    "_ENGINE int eng[];\n");
    const Cc_Run run = Run({"-verb=9", "-target=ETPU2", "open.c"});
    EXPECT_EQ(run.code, 0) << run.console;
    std::vector<std::string> warnings;
    for (const std::string& l : run.lines)
        if (l.find("CC WARNING [300]") != std::string::npos)
            warnings.push_back(l);
    const std::vector<std::string> expected = {
        "   CC WARNING [300] file \"open.c\" line 1: array 'open' assumed to have one element",
        "   CC WARNING [300] file \"open.c\" line 2: array 'grid' assumed to have one element",
        "   CC WARNING [300] file \"open.c\" line 6: array 'eng' assumed to have one element",
    };
    EXPECT_EQ(warnings, expected) << run.console;
    const std::string dump = Read("open_SymTab.txt");
    // An int has 3 bytes, but an array element takes 4, so one element gives a total of 4, not 3.
    EXPECT_EQ(SymbolLine(dump, "open.c", "open", 1), "    <> array of 1 (total size = 4) of ") << dump;
    EXPECT_EQ(SymbolLine(dump, "open.c", "grid", 1), "    <> array of 1 (total size = 12) of ") << dump;
    // The open dimension becomes 1 and the given one stays: 1 * 3 elements of 4 bytes make 12 at
    // both levels.
    EXPECT_EQ(SymbolLine(dump, "open.c", "grid", 2), "      <> array of 3 (total size = 12) of ") << dump;
    // For an extern array the size stays unknown, and the dump shows that as -1 for the count and
    // the total alike.
    EXPECT_EQ(SymbolLine(dump, "open.c", "ext", 1), "    <> array of -1 (total size = -1) of ") << dump;
    EXPECT_EQ(SymbolLine(dump, "open.c", "ext_grid", 1), "    <> array of -1 (total size = -1) of ") << dump;
    EXPECT_EQ(SymbolLine(dump, "open.c", "closed", 1), "    <> array of 2 (total size = 8) of ") << dump;
    EXPECT_EQ(SymbolLine(dump, "open.c", "eng", 1), "    <> array of 1 (total size = 4) of ") << dump;
}

// Compiles each corpus source at verbosity 9 and looks up chosen symbols in its _SymTab dump,
// checking part of the symbol's own line and its type lines in order.
TEST_F(Verdicts, TheCorpusSymbolsInTheSymbolTableDump) {
    for (const char* name : {"pwm_defs.h", "pwm_channel.c", "c99_pieces.c", "statements.c"})
        Write(name, ReadData(std::string("corpus/") + name));
    struct Expected {
        const char* source;
        // The file whose table holds the symbol. It differs from source for pwm_scale, which comes
        // from the header and is listed in the header's table although pwm_channel.c is what gets
        // compiled.
        const char* table;
        const char* symbol;
        const char* flags; // a part of the symbol's own line
        std::vector<std::string> type;
    };
    // Sizes follow two rules. A struct ends with its last member, so a point with y at offset 4
    // and 3 bytes long has size 7. Array elements of type int take 4 bytes each, so the grid of 2
    // by 3 has a total of 24 and each row 12.
    const Expected expected[] = {
        {"pwm_channel.c", "pwm_channel.c", "engine_ticks", "ETPUEngRel = 1", {"    <int24> - size = 3"}},
        {"pwm_channel.c", "pwm_channel.c", "accumulator", "(REG) regVar = 1", {"    <int24> - size = 3"}},
        {"pwm_channel.c",
         "pwm_channel.c",
         "current_channel",
         "(REG) regVar = 1",
         {"    <unsigned int8> - size = 1"}},
        {"pwm_channel.c", "pwm_channel.c", "gain", "ETPUEngRel = 0", {"    <fract16> - size = 2"}},
        {"pwm_channel.c", "pwm_channel.c", "table_len", "regVar = 0", {"    <int24> - size = 3"}},
        {"pwm_channel.c", "pwm_channel.c", "pwm_table", "regVar = 0", {"    <_eTPU_entry_table> - size = 0"}},
        {"pwm_channel.c",
         "pwm_defs.h",
         "pwm_scale",
         "addr, val, or off = 0 : (OFFSET)",
         {"    function with parameter(s) of type ", "      <int24> - size = 3", "      <fract24> - size = 3",
          "    and return type ", "      <int24> - size = 3"}},
        {"c99_pieces.c",
         "c99_pieces.c",
         "ready",
         "regVar = 0",
         {"    <_Bool> 1 bit at offset = 0 , unit size = 1 bytes"}},
        {"c99_pieces.c", "c99_pieces.c", "wide", "regVar = 0", {"    <int32> - size = 4"}},
        {"c99_pieces.c", "c99_pieces.c", "wider", "regVar = 0", {"    <unsigned int32> - size = 4"}},
        {"c99_pieces.c", "c99_pieces.c", "small", "regVar = 0", {"    <signed char> - size = 1"}},
        {"c99_pieces.c",
         "c99_pieces.c",
         "grid",
         "regVar = 0",
         {"    <> array of 2 (total size = 24) of ", "      <> array of 3 (total size = 12) of ",
          "        <int24> - size = 3"}},
        {"c99_pieces.c",
         "c99_pieces.c",
         "handler",
         "regVar = 0",
         {"    <> pointer (size = 3) to ", "      function with parameter(s) of type ",
          "        <int24> - size = 3", "      and return type ", "        <int24> - size = 3"}},
        {"c99_pieces.c",
         "c99_pieces.c",
         "origin",
         "regVar = 0",
         {"    <point> of size 7 struct/union of", "      <x> is member at offset 0 of type ",
          "        <int24> - size = 3", "      <y> is member at offset 4 of type ",
          "        <int24> - size = 3"}},
        {"statements.c",
         "statements.c",
         "values",
         "regVar = 0",
         {"    <> array of 8 (total size = 32) of ", "      <int24> - size = 3"}},
        // The local p of walk lives in walk's block now, not among the globals.
        {"statements.c",
         "statements.c",
         "walk",
         "addr, val, or off = 0 : (OFFSET)",
         {"    function with parameter(s) of type ", "      <> pointer (size = 3) to ",
          "        <node> of size 7 struct/union of", "          <value> is member at offset 0 of type ",
          "            <int24> - size = 3", "          <next> is member at offset 4 of type "}},
    };
    std::string last;
    std::string dump;
    for (const Expected& e : expected) {
        // Compiles only when the source changes from one row to the next, so rows of one source
        // should stay together; a row placed apart would be right but cost another run.
        if (last != e.source) {
            last = e.source;
            const Cc_Run run = Run({"-verb=9", "-target=ETPU2", e.source});
            EXPECT_TRUE(FrontEndAccepts(run)) << e.source << "\n" << run.console;
            std::string stem(e.source);
            stem.resize(stem.size() - 2);
            dump = Read(stem + "_SymTab.txt");
        }
        // Only as many type lines are fetched as the row lists, so a row may stop early. The one
        // for walk ends at the member next and leaves out what that member points to.
        const std::vector<std::string> block = SymbolBlock(dump, e.table, e.symbol, e.type.size());
        // Asserted, because block[0] and begin() + 1 below need at least the symbol's own line.
        ASSERT_FALSE(block.empty()) << e.symbol << " in " << e.table << "\n" << dump;
        EXPECT_NE(block[0].find(e.flags), std::string::npos) << block[0];
        EXPECT_EQ(std::vector<std::string>(block.begin() + 1, block.end()), e.type) << e.symbol << "\n"
                                                                                    << dump;
    }
}

} // namespace

// Function definitions and blocks through ZELT_cc (w45func): the eTPU class corpus's symbol table and
// function trees against their expected dumps, and the verdicts of function and enum sources.
namespace {

// Fixes the diagnostics, the function trees and the symbol table of one source as a whole. A
// deliberate change to a dump's format needs the files under corpus/expected changed with it.
TEST_F(Verdicts, TheClassCorpusDumpsMatchTheirExpectedFiles) {
    Write("etpu_class.c", ReadData("corpus/etpu_class.c"));
    const Cc_Run run = Run({"-verb=9", "-target=ETPU2", "etpu_class.c"});
    EXPECT_TRUE(FrontEndAccepts(run)) << run.console;
    EXPECT_FALSE(HasSyntaxError(run.lines)) << run.console;
    // Scale's return statement is in its body, so no warning says it is missing.
    const std::vector<std::string> expected = {
        "global var 'shared_count' allocated at 0x1",
        "global var 'shared_flag' allocated at 0x0",
        "   CC WARNING [350] file \"etpu_class.c\" line 40: variable 'local' not used",
        "   CC WARNING [350] file \"etpu_class.c\" line 39: variable 'inner' not used",
        "   CC WARNING [350] file \"etpu_class.c\" line 48: variable 'm' not used",
        "   CC WARNING [350] file \"etpu_class.c\" line 47: variable 'copy' not used",
        "   CC WARNING [350] file \"etpu_class.c\" line 50: parameter 'value' not used",
        "   CC WARNING [350] file \"etpu_class.c\" line 56: parameter 'amount' not used",
        "   CC WARNING [350] file \"etpu_class.c\" line 56: parameter 'where' not used",
        "   CC WARNING [350] file \"etpu_class.c\" line 66: variable 'step' not used",
        "   CC WARNING [350] file \"etpu_class.c\" line 62: variable 'tmp' not used",
        "   CC WARNING [350] file \"etpu_class.c\" line 65: variable 'other' not used",
        "\tGlobal memory allocation = 4 bytes",
    };
    // Keeps the warnings, the errors and the lines on global memory, and leaves out the rest of
    // what verbosity 9 prints. Errors are let through although none is expected, so even one from
    // the code generator, which FrontEndAccepts tolerates, fails the comparison.
    std::vector<std::string> seen;
    for (const std::string& l : run.lines)
        if (l.find("CC WARNING") != std::string::npos || l.find("CC ERROR") != std::string::npos ||
            l.rfind("global var", 0) == 0 || l.find("Global memory") != std::string::npos)
            seen.push_back(l);
    EXPECT_EQ(seen, expected) << run.console;
    // Written at verbosity 9.
    EXPECT_EQ(Read("etpu_class_ITree.txt"), ReadData("corpus/expected/etpu_class_ITree.txt"));
    // Compared as whole texts, so a difference in spacing fails too.
    EXPECT_EQ(Read("etpu_class_SymTab.txt"), ReadData("corpus/expected/etpu_class_SymTab.txt"));
}

// Refusal and agreement on the line for the first table, acceptance by both for the two files
// after it.
TEST_F(Verdicts, FunctionAndEnumSourcesGetGccsVerdict) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#endif
    struct Case {
        const char* file;
        const char* id; // the dialect's first error, at GCC's line
    };
    const Case refused[] = {
        {"err_func_repeated_param.c", "300"},   {"err_func_returns_array.c", "335"},
        {"err_func_unlike_prototype.c", "300"}, {"err_enum_typedef.c", "322"},
        {"err_enum_forward.c", "354"},          {"err_enum_second_body.c", "359"},
    };
    for (const Case& c : refused) {
        Write(c.file, ReadData(std::string("c99/") + c.file));
        const auto [status, gccLine] = Gcc(c.file);
        EXPECT_NE(status, 0) << c.file;
        EXPECT_GT(gccLine, 0) << c.file;
        const Cc_Run run = Run({c.file});
        // Stricter than a non-zero exit code: a run that failed with nothing but code generator
        // errors would count as accepted and fail here.
        EXPECT_FALSE(FrontEndAccepts(run)) << c.file << "\n" << run.console;
        EXPECT_FALSE(HasSyntaxError(run.lines)) << c.file << "\n" << run.console;
        EXPECT_EQ(FirstErrorLine(run.lines), gccLine) << c.file << "\n" << run.console;
        EXPECT_EQ(FirstLine(run.lines, c.id), gccLine) << c.file << "\n" << run.console;
    }
    // These must give GCC no error at all, while the dialect may still stop in its code generator.
    for (const char* name : {"ok_func_blocks.c", "ok_enum_inner.c"}) {
        Write(name, ReadData(std::string("c99/") + name));
        EXPECT_EQ(Gcc(name).first, 0) << name;
        const Cc_Run run = Run({name});
        EXPECT_TRUE(FrontEndAccepts(run)) << name << "\n" << run.console;
    }
}

// Expression faults (w46expr): GCC refuses each, the front end refuses it at the same line with its own
// message, and nothing is reported before it.
TEST_F(Verdicts, ExpressionFaultsAreRefusedAtGccsLine) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#endif
    struct Case {
        const char* file;
        const char* id;
    };
    // One id can stand for several faults: 461 covers too many arguments, too few and one of the
    // wrong type, and 427 both operands whose address cannot be taken. Such rows differ only in
    // their source file.
    const Case cases[] = {
        {"err_expr_undeclared.c", "401"},
        {"err_expr_mod_float.c", "431"},
        {"err_expr_add_struct.c", "430"},
        {"err_expr_sub_pointers.c", "450"},
        {"err_expr_complement_float.c", "426"},
        {"err_expr_address_constant.c", "427"},
        {"err_expr_address_register.c", "427"},
        {"err_expr_indirect_int.c", "422"},
        {"err_expr_increment_const.c", "407"},
        // Calls, member and array references.
        {"err_call_too_many.c", "461"},
        {"err_call_too_few.c", "461"},
        {"err_call_int_for_pointer.c", "461"},
        {"err_member_missing.c", "471"},
        {"err_member_not_struct.c", "470"},
        {"err_array_of_int.c", "480"},
    };
    for (const Case& c : cases) {
        Write(c.file, ReadData(std::string("c99/") + c.file));
        const auto [status, gccLine] = Gcc(c.file);
        EXPECT_NE(status, 0) << c.file;
        EXPECT_GT(gccLine, 0) << c.file;
        const Cc_Run run = Run({c.file});
        EXPECT_FALSE(FrontEndAccepts(run)) << c.file << "\n" << run.console;
        EXPECT_FALSE(HasSyntaxError(run.lines)) << c.file << "\n" << run.console;
        // Fails if any error is printed ahead of the expected one with another line, so a fault
        // must not set off an earlier message elsewhere.
        EXPECT_EQ(FirstErrorLine(run.lines), gccLine) << c.file << "\n" << run.console;
        EXPECT_EQ(FirstLine(run.lines, c.id), gccLine) << c.file << "\n" << run.console;
    }
}

} // namespace

// Calls, member and array references: what GCC accepts, and the postfix corpus through
// ZELT_cc for both targets.
namespace {

// The accepting counterpart to the call, member and array rows of the expression faults, which
// keeps those checks from being too strict.
TEST_F(Verdicts, WhatGccAcceptsOfThePostfixFormsIsAccepted) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#endif
    Write("ok_postfix.c", ReadData("c99/ok_postfix.c"));
    EXPECT_EQ(Gcc("ok_postfix.c").first, 0);
    const Cc_Run run = Run({"ok_postfix.c"});
    EXPECT_TRUE(FrontEndAccepts(run)) << run.console;
}

// The compiler's messages of a run: "E461@17" and "W401@17", each checked to name the file.
std::vector<std::string> MessagePositions(const Cc_Run& run, const std::string& file) {
    std::vector<std::string> positions;
    for (const std::string& l : run.lines) {
        const bool error = l.find("CC ERROR [") != std::string::npos;
        if (!error && l.find("CC WARNING [") == std::string::npos)
            continue;
        // The id is the text between the first pair of brackets, taken as it stands and not turned
        // into a number.
        const size_t open = l.find('[');
        const size_t close = l.find(']', open);
        const std::string where = "file \"" + file + "\" line ";
        const size_t at = l.find(where, close);
        // A message that names another file, or no line, gets "?" in place of the number. That
        // matches no expected entry, so it shows up as a difference and is not dropped.
        positions.push_back(
            std::string(error ? "E" : "W") + l.substr(open + 1, close - open - 1) + "@" +
            (at == std::string::npos ? "?" : std::to_string(std::atoi(l.c_str() + at + where.size()))));
    }
    return positions;
}

TEST_F(Verdicts, ThePostfixCorpusOnBothTargets) {
    for (const char* name : {"postfix_channel.c", "postfix_calls.c", "postfix_refused.c"})
        Write(name, ReadData(std::string("corpus/") + name));
    const std::vector<std::string> refused = {"E461@17", "E461@18", "E461@19", "E461@20", "E461@21",
                                              "E1@22",   "E403@23", "E471@24", "E470@25", "E470@26",
                                              "E406@27", "E480@28", "E471@29"};
    struct Case {
        const char* file;
        const char* target;
        std::vector<std::string> messages;
    };
    // The lists are exact in order and number. The eTPU2 list for postfix_channel.c holds many
    // messages of the code generator, so a change in the instructions it makes can alter the list
    // even when the front end is untouched. On eTPU1 the same file gives just the two errors for
    // the missing members.
    const Case cases[] = {
        // A field read or member read alone has no effect. Inside the atomic region every instruction of the
        // member reads accumulates into one, which no single opcode holds (500 each), until the index
        // register runs out.
        {"postfix_channel.c",
         "-target=ETPU2",
         {"W550@25", "W550@26", "W550@27", "W550@28", "W550@29", "W550@30", "W550@32", "E500@32",
          "E500@32", "E500@32", "E500@32", "W550@33", "E500@33", "E500@33", "E500@33", "E500@33",
          "E500@33", "E515@33", "E500@33", "E500@33", "E500@33", "W550@34", "E500@34", "E500@34",
          "E500@34", "W511@35", "E500@35", "E500@35", "W511@35", "E500@35", "E500@35", "E500@35",
          "E500@36", "E500@36", "W510@36", "E500@36", "E500@36", "E500@36", "E500@39"}},
        {"postfix_channel.c", "-target=ETPU1", {"E471@29", "E471@30"}},
        {"postfix_calls.c", "-target=ETPU2", {"W401@17", "W511@17", "W511@17", "W511@23", "W550@25"}},
        {"postfix_calls.c", "-target=ETPU1", {"W401@17", "W511@17", "W511@17", "W511@23", "W550@25"}},
        {"postfix_refused.c", "-target=ETPU2", refused},
        {"postfix_refused.c", "-target=ETPU1", refused},
    };
    for (const Case& c : cases) {
        const Cc_Run run = Run({"-verb=9", c.target, c.file});
        EXPECT_FALSE(HasSyntaxError(run.lines)) << c.file << "\n" << run.console;
        EXPECT_EQ(MessagePositions(run, c.file), c.messages) << c.file << " " << c.target << "\n"
                                                             << run.console;
    }
    // On eTPU1 the fields only eTPU2 has name the target that has them.
    const Cc_Run etpu1 = Run({"-target=ETPU1", "postfix_channel.c"});
    // The positions compared above leave out the wording, so the two member errors are taken again
    // as full lines to check the hint that names the other target.
    std::vector<std::string> hints;
    for (const std::string& l : etpu1.lines)
        if (l.find("CC ERROR [471]") != std::string::npos)
            hints.push_back(l);
    const std::vector<std::string> expected = {
        "   CC ERROR [471] file \"postfix_channel.c\" line 29: the member of name 'PRSS' is not found in the "
        "eTPU1 "
        "channel struct; did you want to compile for an eTPU2 target? (-target=etpu2)",
        "   CC ERROR [471] file \"postfix_channel.c\" line 30: the member of name 'MRLEA' is not found in "
        "the "
        "eTPU1 channel struct; did you want to compile for an eTPU2 target? (-target=etpu2)",
    };
    EXPECT_EQ(hints, expected) << etpu1.console;
}

} // namespace

// Assignments, ?:, casts and sizeof: GCC's verdicts at GCC's lines, the corpus on both
// targets with every message at its line, and the string object a pointer assignment makes.
namespace {

// Agreement with GCC on line and acceptance, as for the expression faults, followed by one file of
// valid forms that both must take.
TEST_F(Verdicts, AssignmentConditionCastAndSizeofFaultsAreRefusedAtGccsLine) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#endif
    struct Case {
        const char* file;
        const char* id;
    };
    // Id 450 appears for a pointer and an int as well as for a struct and an int, and 416 for both
    // operands that sizeof refuses, so the file name tells which case failed.
    const Case cases[] = {
        {"err_assign_array.c", "441"},      {"err_assign_pointer_int.c", "450"},
        {"err_assign_struct_int.c", "450"}, {"err_cond_struct.c", "485"},
        {"err_cast_struct.c", "415"},       {"err_sizeof_bitfield.c", "416"},
        {"err_sizeof_incomplete.c", "416"},
    };
    for (const Case& c : cases) {
        Write(c.file, ReadData(std::string("c99/") + c.file));
        const auto [status, gccLine] = Gcc(c.file);
        EXPECT_NE(status, 0) << c.file;
        EXPECT_GT(gccLine, 0) << c.file;
        const Cc_Run run = Run({c.file});
        EXPECT_FALSE(FrontEndAccepts(run)) << c.file << "\n" << run.console;
        EXPECT_FALSE(HasSyntaxError(run.lines)) << c.file << "\n" << run.console;
        EXPECT_EQ(FirstErrorLine(run.lines), gccLine) << c.file << "\n" << run.console;
        EXPECT_EQ(FirstLine(run.lines, c.id), gccLine) << c.file << "\n" << run.console;
    }
    Write("ok_assign.c", ReadData("c99/ok_assign.c"));
    EXPECT_EQ(Gcc("ok_assign.c").first, 0);
    const Cc_Run run = Run({"ok_assign.c"});
    EXPECT_TRUE(FrontEndAccepts(run)) << run.console;
}

// Checks the complete list of messages for a file meant to be translated and for one where each
// line from 9 to 25 draws exactly one message.
TEST_F(Verdicts, TheAssignmentCorpusOnBothTargets) {
    for (const char* name : {"assign_ops.c", "assign_refused.c"})
        Write(name, ReadData(std::string("corpus/") + name));
    struct Case {
        const char* file;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        // The code reaches line 12, whose 16-bit datum sits in a slow place, and stops at the structure copy
        // of line 14, whose type the memory access does not take.
        {"assign_ops.c", {"W511@12", "E1@14"}},
        {"assign_refused.c",
         {"E441@9", "E450@10", "E450@11", "E407@12", "E406@13", "E450@14", "E450@15", "E431@16", "E485@17",
          "E485@18", "E415@19", "E975@20", "E416@21", "E450@22", "W430@23", "W430@24", "W401@25"}},
    };
    // The expected lists carry no target, so both targets must give the same messages at the same
    // lines.
    for (const char* target : {"-target=ETPU1", "-target=ETPU2"}) {
        for (const Case& c : cases) {
            const Cc_Run run = Run({"-verb=9", target, c.file});
            EXPECT_FALSE(HasSyntaxError(run.lines)) << c.file << "\n" << run.console;
            EXPECT_EQ(MessagePositions(run, c.file), c.messages) << c.file << " " << target << "\n"
                                                                 << run.console;
        }
    }
}

TEST_F(Verdicts, AStringAssignedToACharPointerIsInTheObjectAtOnce) {
    Write("assign_ops.c", ReadData("corpus/assign_ops.c"));
    const Cc_Run run = Run({"-verb=9", "-target=ETPU2", "assign_ops.c"});
    const std::string object = Read("assign_ops.eao");
    // The semicolon closes the name, so the search finds the string numbered 0 and not one whose
    // number merely begins with 0.
    const size_t string = object.find(".def OV_GLOBAL_STRING_0;");
    ASSERT_NE(string, std::string::npos) << object;
    // Cuts out the one line of the definition, so the size and the initial bytes checked next must
    // belong to this string and not to another symbol.
    const std::string record = object.substr(string, object.find('\n', string) - string);
    // Three characters and the terminating zero make 4 elements of one byte, so size and dimension
    // are both 4.
    EXPECT_NE(record.find(".size 4; .dim 4;"), std::string::npos) << record;
    EXPECT_NE(record.find(".init 0x61, 0x62, 0x63, 0x00;"), std::string::npos) << record;
    // Written while the function was parsed, before the file's globals that the parse places after it.
    const size_t global = object.find(".def count;");
    ASSERT_NE(global, std::string::npos) << object;
    // The place in the file stands for the time of writing: a smaller offset means the string was
    // put out before count.
    EXPECT_LT(string, global);
    // Only the start of the address is matched, so the test does not depend on where the string is
    // placed in memory.
    EXPECT_NE(run.console.find("global var 'OV_GLOBAL_STRING_0' allocated at 0x"), std::string::npos)
        << run.console;
}

} // namespace
