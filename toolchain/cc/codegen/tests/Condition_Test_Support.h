#pragma once
// Conditions on trees built by hand: the comparisons, logical operators and conditional expressions run
// through the visitor's walk with the real memory access and emitters; the leaves are operands the test
// places (a value in a register, a constant, a condition, a channel field), a call is a note in the object,
// and a sequence point keeps its operand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/codegen/Condition_Code.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Memory_Access.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"

namespace codegen_test {

struct Leaf {
    enum Form { REGISTER, CONSTANT, CONDITION, FIELD };
    Form form = REGISTER;
    // The register id, the constant, the condition kind or the channel-field row.
    int32_t value = 0;
    int32_t raw = RT_S24;
    int32_t sense = 1;
    int32_t aux = 0;
};

inline Leaf InRegister(int32_t reg, int32_t raw = RT_S24) {
    return {Leaf::REGISTER, reg, raw};
}
inline Leaf Constant(int32_t value, int32_t raw = RT_S24) {
    return {Leaf::CONSTANT, value, raw};
}
inline Leaf Condition(int32_t kind, int32_t sense, int32_t aux = 0) {
    return {Leaf::CONDITION, kind, RT_S24, sense, aux};
}
inline Leaf Field(int32_t row) {
    return {Leaf::FIELD, row, RT_U8};
}

// The leaves, by the value of their IN_SYMBOL or IN_CONST node.
class Leaf_Code : public codegen::Node_Code {
public:
    explicit Leaf_Code(const std::vector<Leaf>& leaves) : m_leaves(leaves) {}
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        const Leaf& leaf = m_leaves.at(static_cast<size_t>(node->value));
        CodeGenOperand& o = g.Push(node);
        o.rawType = leaf.raw;
        switch (leaf.form) {
        case Leaf::REGISTER:
            o.reg = leaf.value;
            o.inRegister = 1;
            g.Registers().Claim(leaf.value);
            break;
        case Leaf::CONSTANT:
            o.isConstant = 1;
            o.constant = leaf.value;
            break;
        case Leaf::CONDITION:
            o.isCondition = 1;
            o.conditionCode = leaf.value;
            o.conditionSense = static_cast<uint8_t>(leaf.sense);
            o.conditionAux = leaf.aux;
            break;
        case Leaf::FIELD:
            o.isChannelField = 1;
            o.channelField = GetChannelFieldRow(g.Helper().settings.targetCode, leaf.value);
            break;
        }
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }

private:
    const std::vector<Leaf>& m_leaves;
};

// A call: a note in the object, and its value in a.
class Call_Note : public codegen::Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        g.Out().Printf("\n.def call_%d; .val 0x0; .scl 200; .type 0xe; .endef;\n",
                       static_cast<int>(node->value));
        CodeGenOperand& o = g.Push(node);
        o.reg = codegen::reg::A;
        o.inRegister = 1;
        o.rawType = RT_S24;
        g.Registers().Claim(codegen::reg::A);
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
};

// A sequence point that leaves its operand as it is.
class Keep_Code : public codegen::Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
};

inline IntermediateNode* Op(int32_t kind, int32_t raw, std::vector<IntermediateNode*> children) {
    IntermediateNode* node = Node(kind, 0, std::move(children));
    node->rawType = raw;
    return node;
}

class Condition_Trees {
public:
    Condition_Trees() {
        helper.SetConsole([this](std::string_view text) { console.append(text); });
    }
    Condition_Trees(const Condition_Trees&) = delete;
    Condition_Trees& operator=(const Condition_Trees&) = delete;

    // A leaf node for the leaf, added to the table.
    IntermediateNode* Use(const Leaf& leaf) {
        leaves.push_back(leaf);
        // A constant is a constant node, as the front end gives it.
        IntermediateNode* node =
            Node(leaf.form == Leaf::CONSTANT ? IN_CONST : IN_SYMBOL, static_cast<int32_t>(leaves.size() - 1));
        node->rawType = leaf.raw;
        return node;
    }
    static IntermediateNode* Call(int32_t number) {
        IntermediateNode* node = Node(IN_FUNCTION_CALL, number);
        node->rawType = RT_S24;
        return node;
    }

    // Walks the node (its parents stay as built) on a fresh visitor with every register free and, when
    // given, branch targets pushed. The object's listing is kept, and the operands left.
    void Generate(IntermediateNode* node, const std::string& whenTrue = "", const std::string& whenFalse = "",
                  const std::function<void(IntermediateNodeCodeGenAction&)>& before = {},
                  const std::function<void(IntermediateNodeCodeGenAction&)>& after = {}) {
        registers = std::make_unique<Recording_Registers>();
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        {
            IntermediateNodeCodeGenAction g(helper, *registers);
            g.out.SetFile(file);
            g.SetAccessServices(&memory);
            g.functionSymbol = &function;
            Leaf_Code leafCode(leaves);
            g.SetKindCode(IN_SYMBOL, &leafCode);
            g.SetKindCode(IN_CONST, &leafCode);
            g.SetKindCode(IN_FUNCTION_CALL, &call);
            g.SetKindCode(IN_SEQUENCE_POINT, &keep);
            if (!whenTrue.empty())
                g.PushBranchTargets(whenTrue, whenFalse);
            if (before)
                before(g);
            g.Walk(node);
            if (after)
                after(g);
            operands.assign(g.operands, g.operands + (g.operandCount > 0 ? g.operandCount : 0));
            busy.clear();
            for (int32_t id = 0; id < codegen::reg::TRACKED; ++id)
                if (g.Registers().InUse(id))
                    busy.push_back(id);
            std::copy(std::begin(g.statementFlags), std::end(g.statementFlags), flags);
        }
        text = ReadText(file);
        std::fclose(file);
        listing = Listing(text);
    }
    // The listing without references, a word as its disassembly ("op ..."), a label as "label ...".
    std::vector<std::string> Items() const {
        std::vector<std::string> out;
        for (const Listing_Item& item : listing)
            if (item.text.rfind("ref ", 0) != 0)
                out.push_back(item.text);
        return out;
    }
    size_t WordCount() const { return Words(listing).size(); }
    // The labels defined, in order.
    std::vector<std::string> Labels() const {
        std::vector<std::string> out;
        for (const Listing_Item& item : listing)
            if (item.text.rfind("label ", 0) == 0)
                out.push_back(item.text.substr(6));
        return out;
    }
    // The names the branches refer to, in order.
    std::vector<std::string> Targets() const {
        std::vector<std::string> out;
        for (const Listing_Item& item : listing)
            if (item.text.rfind("ref BAF", 0) == 0) {
                const size_t name = item.text.find(' ', item.text.find(' ', 4) + 1) + 1;
                out.push_back(item.text.substr(name, item.text.find(' ', name) - name));
            }
        return out;
    }

    ParseHelper helper;
    std::string console;
    Symbol function{"f", 0};
    codegen::Memory_Access memory;
    std::vector<Leaf> leaves;
    Call_Note call;
    Keep_Code keep;
    std::unique_ptr<Recording_Registers> registers;
    std::vector<CodeGenOperand> operands;
    std::vector<int32_t> busy;
    int32_t flags[4] = {};
    std::string text;
    std::vector<Listing_Item> listing;
};

} // namespace codegen_test
