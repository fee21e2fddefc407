#pragma once
// What the expression tests share: stand-ins for conversions, shifts and the multiply-divide unit,
// link-time constants, calls and inline assembly that write each call into the object text; calls of
// the arithmetic intrinsics go to the real generator. And a watch over the operand stack and the
// registers: after each full expression one operand (none for a void one), after each statement only
// register variables and reserved and fixed registers busy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/codegen/Code_Register_Allocator.h"
#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/tests/Operand_Test_Support.h"

namespace codegen_test {

class Recording_Expression_Services : public codegen::Expression_Services {
public:
    void PushDownConversion(G&, IntermediateNode*, int32_t) override {}
    // As a conversion that needs no code: the raw type changes; a void target drops the operand.
    void GenerateTypeConversion(G& g, IntermediateNode* node) override {
        CodeGenOperand& x = g.Top();
        if (node->rawType == RT_VOID) {
            if (!x.isRegisterVariable && x.reg >= 0)
                g.Registers().Free(x.reg);
            g.Pop();
            return;
        }
        if (x.rawType != node->rawType)
            Note(g, "Convert " + std::to_string(x.rawType) + "->" + std::to_string(node->rawType) + " " +
                        RegName(x.reg));
        x.rawType = node->rawType;
        x.type = node->type;
    }
    int32_t EmitShift(G& g, CodeGenOperand& count, IntermediateNode*, int32_t destination,
                      CodeGenOperand& source, int32_t direction, bool flags) override {
        Note(g, "EmitShift " + RegName(destination) + " " + RegName(source.reg) +
                    (direction == 8 ? " left " : " right ") +
                    (count.isConstant && !count.constantLoaded ? std::to_string(count.constant)
                                                               : RegName(count.reg)) +
                    (flags ? " flags" : ""));
        return 0;
    }
    int32_t EmitMduOperation(G& g, IntermediateNode*, int32_t destination, const CodeGenOperand& a,
                             const CodeGenOperand& b, int32_t operation) override {
        Note(g, "EmitMduOperation " + RegName(destination) + " " + RegName(a.reg) + " " + RegName(b.reg) +
                    " op " + std::to_string(operation));
        return 0;
    }
    int32_t AluLinkConstant(G& g, IntermediateNode*, int32_t destination, int32_t source, int32_t operation,
                            const char* constant, const char* className, bool flags) override {
        Note(g, "AluLinkConstant " + RegName(destination) + " " + RegName(source) + " op " +
                    std::to_string(operation) + " " + constant + " " + className + (flags ? " flags" : ""));
        return 0;
    }
    // An intrinsic of the arithmetic family is generated; any other call is noted and its value, unless
    // void, comes back in a.
    void GenerateCall(G& g, IntermediateNode* call) override {
        const int32_t id = call->rawType;
        const char* name = call->symbol && call->symbol->m_name ? call->symbol->m_name : "";
        if (id >= 67 && id <= 114 && g.Library().Lookup(name) == id) {
            codegen::GenerateAluIntrinsic(g, call);
            std::string flags;
            for (int32_t f : g.statementFlags)
                flags += std::to_string(f);
            Note(g, "flags " + flags);
            return;
        }
        Note(g, std::string("GenerateCall ") + name);
        if (call->rawType == RT_VOID)
            return;
        CodeGenOperand& o = g.Push(call);
        o.reg = codegen::reg::A;
        o.inRegister = 1;
        o.rawType = call->rawType;
        g.Registers().Claim(codegen::reg::A);
    }
    void GenerateInlineAssembly(G& g, IntermediateNode*) override { Note(g, "GenerateInlineAssembly"); }

private:
    static void Note(G& g, const std::string& text) { g.Out().Printf("// call %s\n", text.c_str()); }
};

// The recording memory access, with each load's value in a register of the load order.
class Loading_Access : public Recording_Access {
public:
    Loading_Access() { loadInto = -1; }
    void LoadFromMemory(G& g, int32_t size, CodeGenOperand& o, IntermediateNode* node, int32_t offset,
                        bool member, bool element, bool indexFirst) override {
        Recording_Access::LoadFromMemory(g, size, o, node, offset, member, element, indexFirst);
        o.reg = codegen::RequestLoadRegister(g, node);
    }
    void LoadFrameVariable(G& g, int32_t size, CodeGenOperand& o, IntermediateNode* node, int32_t offset,
                           bool member, bool element) override {
        Recording_Access::LoadFrameVariable(g, size, o, node, offset, member, element);
        o.reg = codegen::RequestLoadRegister(g, node);
    }
    void LoadThroughPointer(G& g, CodeGenOperand& o, IntermediateNode* node, int32_t size, int32_t byteOffset,
                            bool member, bool element) override {
        Recording_Access::LoadThroughPointer(g, o, node, size, byteOffset, member, element);
        o.reg = codegen::RequestLoadRegister(g, node);
    }
};

// Wraps the code of a kind: the sequence point's operand count and the statement's busy registers are
// checked after each, and what breaks the rule is kept.
class Watched_Code : public codegen::Node_Code {
public:
    Watched_Code(codegen::Node_Code& inner, std::vector<std::string>& faults)
        : m_inner(inner), m_faults(faults) {}
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        m_counts.push_back(g.operandCount);
        return m_inner.Generate(g, node);
    }
    bool Complete(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        const bool result = m_inner.Complete(g, node);
        const int32_t before = m_counts.empty() ? 0 : m_counts.back();
        if (!m_counts.empty())
            m_counts.pop_back();
        if (g.Skipping())
            return result;
        const std::string where = "line " + std::to_string(node->line) + ": ";
        if (node->kind == IN_SEQUENCE_POINT) {
            const auto* parent = static_cast<const IntermediateNode*>(node->GetParent());
            const int32_t p = parent ? parent->kind : -1;
            const bool consumed = p == IN_RETURN_STATEMENT || p == IN_IF_STATEMENT ||
                                  p == IN_IF_ELSE_STATEMENT || p == IN_FOR_LOOP_STATEMENT ||
                                  p == IN_WHILE_LOOP_STATEMENT || p == IN_DO_WHILE_LOOP_STATEMENT;
            const bool inner = g.sequencePointCount > 0;
            const bool isVoid = node->rawType == RT_VOID;
            const int32_t want = before + ((inner || consumed) && !isVoid ? 1 : 0);
            if (g.operandCount != want)
                m_faults.push_back(where + "operands " + std::to_string(g.operandCount) +
                                   " after the expression, " + std::to_string(want) + " wanted");
        } else if (node->kind == IN_STATEMENT) {
            for (int32_t id = 0; id < codegen::reg::TRACKED; ++id) {
                if (!g.Registers().InUse(id) || id == codegen::reg::ERTA || id == codegen::reg::ERTB ||
                    id == codegen::reg::RAR)
                    continue;
                if (allocator && allocator->Reserved(id))
                    continue;
                if (codegen::FindRegisterVariableInScope(g.currentScope, id))
                    continue;
                m_faults.push_back(where + RegName(id) + " busy after the statement");
            }
        }
        return result;
    }

    const codegen::Code_Register_Allocator* allocator = nullptr;

private:
    codegen::Node_Code& m_inner;
    std::vector<std::string>& m_faults;
    std::vector<int32_t> m_counts;
};

} // namespace codegen_test
