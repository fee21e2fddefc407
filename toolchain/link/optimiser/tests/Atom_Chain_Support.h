#pragma once
// Chains for the optimiser's tests, built through the link-time operations as the object reader builds
// them, with opcode words that the built assembler writes into an object from a source of the test's.

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace atom_test {

// The built-in settings with some groups set to one word each.
inline Analyses_Settings SettingsWith(const std::map<std::string, std::string>& words) {
    size_t count = 0;
    const Analyses_Setting_Row* rows = Analyses_Settings::BuiltInRows(count);
    std::vector<Analyses_Setting_Row> copy(rows, rows + count);
    std::string group;
    for (Analyses_Setting_Row& row : copy) {
        if (*row.valueName)
            group = row.valueName;
        const auto it = words.find(group);
        if (it != words.end())
            row.enabled = it->second == row.word ? 1 : 0;
    }
    return Analyses_Settings(std::move(copy));
}

// One opcode of an object: its word and the source line before it.
struct Object_Label {
    std::string field, scope, name;
    int32_t offset;
};
struct Object_Opcode {
    uint32_t word;
    int32_t line;
    std::vector<Object_Label> labels;
};

class Chain_Test : public link_test::Link_Folder_Test {
protected:
    void SetUp() override {
        Link_Folder_Test::SetUp();
        linker.SetConsole([this](std::string_view text) { console.append(text); });
        optimizer = std::make_unique<Optimizer>(linker, settings);
    }
    void TearDown() override {
        optimizer.reset();
        Link_Folder_Test::TearDown();
    }

    // The opcodes of the object the assembler writes from the source (syntax "orv").
    std::vector<Object_Opcode> Opcodes(const std::string& source) {
        Write("t.sta", source);
        std::vector<std::string> args = {"t.sta", "-syntax=orv", "-verb=0", "-out=t.eao"};
        args.insert(args.end(), asmOptions.begin(), asmOptions.end());
        const link_test::Run_Result run = RunProgram(VREX_BIN_DIR "/ZELT_asm", args);
        EXPECT_EQ(run.code, 0) << run.console;
        const std::string text = Read("t.eao");
        std::vector<Object_Opcode> out;
        static const std::regex item(
            R"(\.line (\d+);|\.opstart 0x([0-9a-fA-F]{8});|\.oplabel (\w+),(\w*),(\w+),(-?\d+);)");
        int32_t line = -3;
        for (std::sregex_iterator it(text.begin(), text.end(), item), end; it != end; ++it) {
            if ((*it)[1].matched)
                line = std::stoi((*it)[1]);
            else if ((*it)[2].matched)
                out.push_back({static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 16)), line, {}});
            else if (!out.empty())
                out.back().labels.push_back({(*it)[3], (*it)[4], (*it)[5], std::stoi((*it)[6])});
        }
        return out;
    }
    // Appends the opcodes of the source as the reader does, each after a "Breakable" tag when asked.
    std::vector<Atom*> AddOpcodes(const std::string& source, bool breakable = false) {
        std::vector<Atom*> atoms;
        for (const Object_Opcode& op : Opcodes(source)) {
            if (breakable)
                optimizer->AddTagAtomLinkTime(nullptr, AT_BREAKABLE);
            EXPECT_EQ(optimizer->AddOpcodeAtomLinkTime(op.word, "Scope", "t.sta", op.line, false), 0);
            atoms.push_back(optimizer->Last());
            for (const Object_Label& l : op.labels) {
                const char* message = nullptr;
                EXPECT_EQ(etpu_fit::SetFieldLabelByName(l.field.c_str(), *atoms.back()->opcode,
                                                        l.scope.c_str(), l.name.c_str(), l.offset, message),
                          0)
                    << (message ? message : "");
            }
        }
        return atoms;
    }
    std::vector<Atom*> Chain() const {
        std::vector<Atom*> atoms;
        for (Atom* a = optimizer->First(); a; a = a->next)
            atoms.push_back(a);
        return atoms;
    }

    std::string console;
    std::vector<std::string> asmOptions; // more options for the assembler, such as a target
    ETpuLinker linker;
    Analyses_Settings settings = SettingsWith({});
    std::unique_ptr<Optimizer> optimizer;
};

// The text as a regular expression that matches it literally.
inline std::string Literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// Runs the statement in a child and expects the fatal internal diagnostic with the text.
#define EXPECT_FATAL(statement, text)                                                                        \
    EXPECT_EXIT(                                                                                             \
        {                                                                                                    \
            dup2(2, 1);                                                                                      \
            statement;                                                                                       \
            std::exit(0);                                                                                    \
        },                                                                                                   \
        testing::ExitedWithCode(1), atom_test::Literal(text))

} // namespace atom_test
