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

std::string ReadData(const std::string& name) {
    std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Line of the first message with this id, 0 when none.
int FirstLine(const std::vector<std::string>& lines, const std::string& id) {
    for (const std::string& l : lines) {
        if (l.find("CC ERROR [" + id + "]") == std::string::npos)
            continue;
        const size_t at = l.find("\" line ");
        return at == std::string::npos ? -1 : std::atoi(l.c_str() + at + 7);
    }
    return 0;
}

bool HasSyntaxError(const std::vector<std::string>& lines) {
    return FirstLine(lines, "200") != 0 || FirstLine(lines, "201") != 0;
}

class Verdicts : public Cc_Folder_Test {
protected:
    // GCC's exit code and the line of its first error (0 when none).
    std::pair<int, int> Gcc(const std::string& name) {
#ifdef VREX_GCC
        const std::string command = std::string("\"") + VREX_GCC +
                                    "\" -fsyntax-only -std=c99 -pedantic-errors \"" + m_dir + name +
                                    "\" 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return {-1, 0};
        std::string output;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        const int status = pclose(pipe);
        int line = 0;
        std::istringstream in(output);
        for (std::string l; line == 0 && std::getline(in, l);) {
            const size_t e = l.find(": error:");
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

TEST_F(Verdicts, TheCorpusParsesWithoutASyntaxError) {
    for (const char* name : {"pwm_defs.h", "pwm_channel.c", "c99_pieces.c", "statements.c"})
        Write(name, ReadData(std::string("corpus/") + name));
    for (const char* name : {"pwm_channel.c", "c99_pieces.c", "statements.c"}) {
        const Cc_Run run = Run({"-verb=9", name});
        EXPECT_FALSE(HasSyntaxError(run.lines)) << name << "\n" << run.console;
        EXPECT_EQ(run.code, 0) << name << "\n" << run.console;
        std::string stem(name);
        stem.resize(stem.size() - 2);
        const std::string tree = Read(stem + "_SyntaxTree.txt");
        EXPECT_EQ(tree.rfind("translation_unit (file '", 0), 0u) << name;
    }
}

TEST_F(Verdicts, WhatGccAcceptsHasNoSyntaxErrorAndBothRefuseAtOneLine) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#endif
    for (const char* name : {"ok_declarations.c", "ok_statements.c", "ok_expressions.c", "ok_c99.c"}) {
        Write(name, ReadData(std::string("c99/") + name));
        EXPECT_EQ(Gcc(name).first, 0) << name;
        const Cc_Run run = Run({name});
        EXPECT_FALSE(HasSyntaxError(run.lines)) << name << "\n" << run.console;
        EXPECT_EQ(run.code, 0) << name << "\n" << run.console;
    }
    for (const char* name : {"err_two_names.c", "err_parenthesis.c", "err_operand.c", "err_condition.c"}) {
        Write(name, ReadData(std::string("c99/") + name));
        const auto [status, gccLine] = Gcc(name);
        EXPECT_NE(status, 0) << name;
        const Cc_Run run = Run({name});
        EXPECT_EQ(run.code, 200) << name << "\n" << run.console;
        EXPECT_GT(gccLine, 0) << name;
        EXPECT_EQ(FirstLine(run.lines, "200"), gccLine) << name << "\n" << run.console;
    }
}

TEST_F(Verdicts, TheDialectsDeliberateDifferences) {
    struct Case {
        const char* file;
        bool gccAccepts;
        int code;
        std::string message;
    };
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
        bool found = false;
        for (const std::string& l : run.lines)
            found = found || l == c.message;
        EXPECT_TRUE(found) << c.file << "\n" << run.console;
    }
}

} // namespace
