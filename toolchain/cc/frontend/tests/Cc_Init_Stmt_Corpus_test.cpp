// Initializers and statements through the built ZELT_cc: the corpus's messages, object records and
// intermediate trees against their expected files, and small plain-C files that GCC refuses, refused
// by ZELT_cc at GCC's line with the dialect's own message.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

std::string Kept(const std::vector<std::string>& lines, bool (*keep)(const std::string&)) {
    std::string out;
    for (const std::string& l : lines)
        if (keep(l))
            out += l + "\n";
    return out;
}

bool IsMessage(const std::string& l) {
    return l.find("CC ERROR [") != std::string::npos || l.find("CC WARNING [") != std::string::npos;
}

bool IsRecord(const std::string& l) {
    return l.rfind(".def", 0) == 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

class Init_Stmt_Corpus : public Cc_Folder_Test {};

TEST_F(Init_Stmt_Corpus, MessagesRecordsAndTreesMatchTheirExpectedFiles) {
    struct Case {
        const char* stem;
        bool dumps; // the records and the tree are compared too
    };
    const Case cases[] = {
        {"init_forms", true}, {"stmt_forms", true}, {"init_refused", false}, {"stmt_refused", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string source = std::string(c.stem) + ".c";
        Write(source, ReadData("corpus/" + source));
        const Cc_Run run = Run({"-verb=9", "-target=ETPU2", source});
        EXPECT_EQ(Kept(run.lines, IsMessage),
                  ReadData(std::string("corpus/expected/") + c.stem + "_messages.txt"))
            << run.console;
        if (!c.dumps)
            continue;
        EXPECT_EQ(Kept(SplitLines(Read(std::string(c.stem) + ".eao")), IsRecord),
                  ReadData(std::string("corpus/expected/") + c.stem + "_defs.txt"));
        EXPECT_EQ(Read(std::string(c.stem) + "_ITree.txt"),
                  ReadData(std::string("corpus/expected/") + c.stem + "_ITree.txt"));
    }
}

// GCC's exit status and the line of its first error (0 when none).
std::pair<int, int> GccVerdict(const std::string& dir, const std::string& name) {
#ifdef VREX_GCC
    const std::string command = std::string("\"") + VREX_GCC +
                                "\" -fsyntax-only -std=c99 -pedantic-errors \"" + dir + name + "\" 2>&1";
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
    for (const std::string& l : SplitLines(output)) {
        const size_t at = l.find(name + ":");
        if (line == 0 && at != std::string::npos && l.find(": error:") != std::string::npos)
            line = std::atoi(l.c_str() + at + name.size() + 1);
    }
    return {status, line};
#else
    (void)dir;
    (void)name;
    return {-1, 0};
#endif
}

// The id and line of the first error ZELT_cc reports, "E<id>@<line>".
std::string FirstError(const Cc_Run& run) {
    for (const std::string& l : run.lines) {
        const size_t open = l.find("CC ERROR [");
        if (open == std::string::npos)
            continue;
        const size_t close = l.find(']', open);
        const size_t at = l.find("\" line ", close);
        return "E" + l.substr(open + 10, close - open - 10) + "@" +
               (at == std::string::npos ? "?" : std::to_string(std::atoi(l.c_str() + at + 7)));
    }
    return "none";
}

TEST_F(Init_Stmt_Corpus, WhatGccRefusesIsRefusedAtGccsLine) {
#ifndef VREX_GCC
    GTEST_SKIP() << "no gcc was found when the build was configured";
#endif
    struct Case {
        const char* file;
        const char* id;
    };
    const Case cases[] = {
        {"err_init_not_constant.c", "1"},      {"err_init_empty_unsized.c", "200"},
        {"err_init_surplus_array.c", "360"},   {"err_init_surplus_struct.c", "360"},
        {"err_init_surplus_union.c", "360"},   {"err_init_string_int.c", "360"},
        {"err_init_int_pointer.c", "312"},     {"err_stmt_if_struct.c", "400"},
        {"err_stmt_case_variable.c", "232"},   {"err_stmt_duplicate_label.c", "260"},
        {"err_stmt_return_no_value.c", "270"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file, ReadData(std::string("c99/") + c.file));
        const auto [status, gccLine] = GccVerdict(m_dir, c.file);
        EXPECT_NE(status, 0);
        ASSERT_GT(gccLine, 0);
        const Cc_Run run = Run({c.file});
        EXPECT_NE(run.code, 0) << run.console;
        EXPECT_EQ(FirstError(run), std::string("E") + c.id + "@" + std::to_string(gccLine)) << run.console;
    }
}

} // namespace
