// The objects of every test source proved right: each reads back through the object reader, survives being
// rewritten through the directive writer byte for byte, and each opcode's word, cracked by the instruction
// model, has the fields of its statement (the disassembly the writer put ahead of it) and the word the
// source expects of it.

#include <cstdio>
#include <string>
#include <vector>

#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/asm/eao/Eao_Writer.h"
#include "toolchain/asm/tests/Asm_Code_Support.h"
#include "toolchain/asm/tests/Asm_Test_Fixture.h"

namespace {

struct Collected : Eao_Handler {
    void OnDirective(const Eao_Directive& d) override { directives.push_back(d); }
    void OnStop(int32_t line, const char* detail) override {
        stopped = true;
        stop = std::to_string(line) + ": " + detail;
    }
    std::vector<Eao_Directive> directives;
    bool stopped = false;
    std::string stop;
};

// Every directive on a line of its own.
std::string Rewrite(const std::vector<Eao_Directive>& directives) {
    std::string text;
    Eao_Writer writer(text);
    for (const Eao_Directive& d : directives) {
        EXPECT_EQ(writer.Write(d), 0) << "form " << d.form;
        writer.Raw("\n");
    }
    return text;
}

bool SameArguments(const std::vector<Eao_Directive>& a, const std::vector<Eao_Directive>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].form != b[i].form || a[i].arguments != b[i].arguments)
            return false;
    return true;
}

struct Block {
    std::string comment; // the disassembly lines, joined by blanks
    bool labelled = false;
    uint32_t word = 0;
    int32_t line = 0;
};

// The opcode blocks of an object as text, with the line each one stands at.
std::vector<Block> Blocks(const std::string& text) {
    std::vector<Block> blocks;
    std::string comment;
    int32_t line = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string l = text.substr(start, end - start);
        start = end + 1;
        if (l.rfind(".line ", 0) == 0)
            line = std::atoi(l.c_str() + 6);
        if (l.rfind("// ", 0) == 0) {
            comment += (comment.empty() ? "" : " ") + l.substr(3);
            continue;
        }
        if (l.rfind(".opstart ", 0) == 0) {
            Block b;
            b.word = static_cast<uint32_t>(std::strtoul(l.c_str() + 9, nullptr, 16));
            b.labelled = l.find(".oplabel") != std::string::npos;
            b.comment = comment;
            b.line = line;
            blocks.push_back(b);
        }
        comment.clear();
    }
    return blocks;
}

std::string Collapse(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!(c == ' ' && (out.empty() || out.back() == ' ')))
            out += c;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The words that the source expects of the instruction on each line: a verify_opcode with a full mask on
// the lines after it, before the next instruction.
std::vector<std::pair<int32_t, uint32_t>> Expectations(const std::string& source) {
    std::vector<std::pair<int32_t, uint32_t>> out;
    int32_t line = 0;
    int32_t instruction = 0;
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos)
            end = source.size();
        const std::string l = source.substr(start, end - start);
        start = end + 1;
        ++line;
        if (l.find(";;") != std::string::npos || (l.find('.') != std::string::npos && l.rfind("//", 0) != 0 &&
                                                  l.find("#pragma") == std::string::npos))
            instruction = line;
        unsigned expected = 0;
        unsigned mask = 0;
        if (std::sscanf(l.c_str(), "#pragma verify_opcode %x, %x", &expected, &mask) == 2 ||
            std::sscanf(l.c_str(), "#pragma verify_opcode %x %x", &expected, &mask) == 2)
            if (mask == 0xFFFFFFFFu && instruction > 0)
                out.emplace_back(instruction, expected);
    }
    return out;
}

} // namespace

class Asm_Object_Proof : public Asm_Program_Test {};

TEST_F(Asm_Object_Proof, EveryTestSourceGivesAnObjectProvedRight) {
    const std::string suite = VREX_TEST_DATA_DIR "/../suite/";
    const std::string programs = VREX_TEST_DATA_DIR "/programs/";
    std::vector<std::string> sources;
    for (const std::string& n : ListDir(suite))
        sources.push_back(suite + n);
    for (const std::string& n : ListDir(programs))
        sources.push_back(programs + n);
    ASSERT_GE(sources.size(), 8u);
    size_t expectations = 0;
    for (const std::string& path : sources) {
        SCOPED_TRACE(path);
        const std::string name = path.substr(path.find_last_of('/') + 1);
        const std::string base = name.substr(0, name.size() - 4);
        const bool fs = base.size() > 3 && base.compare(base.size() - 3, 3, "_fs") == 0;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string source;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            source.append(buffer, n);
        std::fclose(f);
        Write(name, source);

        const Asm_Run run = RunArgs({fs ? "-syntax=fs" : "-syntax=orv", name});
        ASSERT_EQ(run.code, 0) << run.console;
        const std::string object = Read(base + ".eao");

        Collected first;
        EXPECT_EQ(Eao_Reader::Read(object, first), 0) << first.stop;
        const std::string once = Rewrite(first.directives);
        Collected second;
        EXPECT_EQ(Eao_Reader::Read(once, second), 0) << second.stop;
        EXPECT_TRUE(SameArguments(first.directives, second.directives));
        EXPECT_EQ(Rewrite(second.directives), once);

        const std::vector<Block> blocks = Blocks(object);
        const std::vector<Asm_Object_Opcode> words = ObjectOpcodes(object);
        ASSERT_LE(blocks.size(), words.size());
        for (const Block& b : blocks) {
            // The statement as the writer disassembled it is the cracked word, destinations aside.
            ETpuOpcode cracked;
            EXPECT_EQ(cracked.CrackOpcode(b.word, false), 0);
            if (!b.labelled)
                EXPECT_EQ(Collapse(b.comment), DisAsmText(b.word)) << "line " << b.line;
            else
                EXPECT_FALSE(b.comment.empty());
        }
        for (const auto& [line, expected] : Expectations(source)) {
            bool found = false;
            for (const Asm_Object_Opcode& w : words)
                if (w.line == line) {
                    found = true;
                    EXPECT_EQ(w.word, expected) << "line " << line;
                    EXPECT_EQ(FieldTexts(w.word), FieldTexts(expected)) << "line " << line;
                }
            EXPECT_TRUE(found) << "no opcode at line " << line;
            ++expectations;
        }
    }
    EXPECT_GT(expectations, 10u);
}

TEST_F(Asm_Object_Proof, AFailedSuiteRunLeavesNoFiles) {
    // A suite source whose expectation fails: exit 1, the summary and no object (the preprocessed file is
    // checked by every run of the fixture).
    Write("bad_orv.sta", "nop;;\n#pragma verify_opcode 0x4FFFFFFE, 0xFFFFFFFF\n");
    Write("bad_orv.eao", "from an earlier run\n");
    const Asm_Run run = RunArgs({"-syntax=orv", "bad_orv.sta"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.console.find("ERROR 36776"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("Asm  FAILURE ( 1 Error, 0 Warnings ) : " + m_dir + "bad_orv.sta --> " +
                               m_dir + "bad_orv.eao\n" + kNoObject),
              std::string::npos)
        << run.console;
    EXPECT_FALSE(Exists("bad_orv.eao"));

    // A message expectation that fails ends the run at once, through the same path.
    Write("stop_orv.sta", "nop;;\n#pragma verify_error 63226\nram p = *((channel int24 *) 4);;\n");
    const Asm_Run stop = RunArgs({"-syntax=orv", "stop_orv.sta"});
    EXPECT_EQ(stop.code, 1);
    EXPECT_NE(stop.console.find("ERROR 72391"), std::string::npos);
    EXPECT_EQ(stop.console.find("ERROR 63226"), std::string::npos)
        << "the run went on after the failed expectation";
    EXPECT_FALSE(Exists("stop_orv.eao"));
}
