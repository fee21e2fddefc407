#pragma once
// What the generator's tests share: trees built by hand, a visitor over a captured console and a
// temporary object file, registers and kind code that record what they are asked.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen_test {

// The allocator, logging every claim and free; it starts with no register busy, erta, ertb and rar
// included.
class Recording_Registers : public codegen::Code_Register_Allocator {
public:
    Recording_Registers() {
        for (int32_t id : {codegen::reg::ERTA, codegen::reg::ERTB, codegen::reg::RAR})
            Code_Register_Allocator::Free(id);
    }
    int32_t Claim(int32_t n) override {
        log.push_back("claim " + std::to_string(n));
        return Code_Register_Allocator::Claim(n);
    }
    void Free(int32_t n) override {
        log.push_back("free " + std::to_string(n));
        Code_Register_Allocator::Free(n);
    }
    std::vector<std::string> log;
};

// The code of a kind that logs its calls (with the lvalue context, the depth and the operand count) and
// can push one operand named by its node's value.
class Recording_Code : public codegen::Node_Code {
public:
    explicit Recording_Code(std::vector<std::string>& log) : m_log(log) {}
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        m_log.push_back("pre " + Name(node) + " lvalue " + std::to_string(g.lvalueContext));
        if (pushOnGenerate)
            g.Push(node).constant = node->value;
        return visitChildren;
    }
    bool Complete(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        m_log.push_back("post " + Name(node));
        if (pushOnComplete)
            g.Push(node).constant = node->value;
        return true;
    }
    static std::string Name(const IntermediateNode* node) {
        return std::to_string(node->kind) + ":" + std::to_string(node->value);
    }

    bool visitChildren = true;
    bool pushOnGenerate = false;
    bool pushOnComplete = false;

private:
    std::vector<std::string>& m_log;
};

inline IntermediateNode* Node(int32_t kind, int32_t value = 0, std::vector<IntermediateNode*> children = {}) {
    auto* node = new IntermediateNode(kind);
    node->value = value;
    node->line = 10 + value;
    for (IntermediateNode* c : children)
        node->AddChild(c);
    return node;
}

// The compiler's command line run in process over the helper, whose code generator is installed.
inline int32_t CompileInProcess(ParseHelper& helper, const std::string& source, const std::string& object,
                                const std::vector<std::string>& options = {}) {
    const std::string out = "-out=" + object;
    std::vector<const char*> argv = {"ZELT_cc", source.c_str(), out.c_str()};
    for (const std::string& o : options)
        argv.push_back(o.c_str());
    return Cc_Driver::Main(helper, static_cast<int32_t>(argv.size()), argv.data());
}

// The whole text of a file written so far.
inline std::string ReadText(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

class Visitor_Test : public ::testing::Test {
protected:
    void SetUp() override {
        helper.SetConsole([this](std::string_view text) { console.append(text); });
        object = std::tmpfile();
        ASSERT_NE(object, nullptr);
        visitor = std::make_unique<IntermediateNodeCodeGenAction>(helper, registers);
        visitor->out.SetFile(object);
    }
    void TearDown() override {
        visitor.reset();
        std::fclose(object);
    }
    // The object text written so far.
    std::string Object() { return ReadText(object); }
    // A temporary held in a register, as the expression-temporary pass leaves it.
    Symbol* Temporary(int32_t reg) {
        temporaries.push_back(std::make_unique<Symbol>());
        temporaries.back()->m_location = reg;
        return temporaries.back().get();
    }

    ParseHelper helper;
    std::string console;
    FILE* object = nullptr;
    Recording_Registers registers;
    std::unique_ptr<IntermediateNodeCodeGenAction> visitor;
    std::vector<std::unique_ptr<Symbol>> temporaries;
};

} // namespace codegen_test
