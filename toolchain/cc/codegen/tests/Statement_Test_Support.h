/*
 * Runs statement code without real expression, frame or register code, by printing each request
 * into the object text and reading that text back. Recording_Services and Recording_Expressions
 * write their notes through g.Out(), the same stream the directives go to, and also set the
 * generator state and operand fields a caller goes on with. Sequence then gathers notes and
 * directives separately, keys both by their line in the text and sorts them into one list. The
 * order of that list is therefore the order of writing, and a test can compare it whole.
 */
#pragma once
// What the statement tests share: stand-ins for the code of expressions, tests, frames, requests and
// emitters that write each call into the object text as a comment, and the object read back as one
// sequence of directives, labels, jumps and those calls, in the order written.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/codegen/Statement_Code.h"
#include "toolchain/fitting/ETpuQueries.h"

namespace codegen_test {

// The calls go into the object as "// call ..." lines, so that they keep their place among the code.
class Recording_Services : public codegen::Statement_Services {
public:
    void InvalidateFlags(IntermediateNodeCodeGenAction& g) override { Note(g, "InvalidateFlags"); }
    void BranchOnCondition(IntermediateNodeCodeGenAction& g, IntermediateNode*, CodeGenOperand& c,
                           const char* label, bool whenTrue) override {
        Note(g, "BranchOnCondition " + Name(c) + " " + label + (whenTrue ? " true" : " false"));
    }
    void ConditionToValue(IntermediateNodeCodeGenAction& g, IntermediateNode*, CodeGenOperand& c) override {
        Note(g, "ConditionToValue " + Name(c));
        // The operand turns from a condition into a value in a register, but reg is left alone, so
        // it must already name one; Recording_Expressions sets it to p.
        c.isCondition = 0;
        c.inRegister = 1;
    }
    // Each symbol takes 4, whatever its type: with frameOffset at 0 the first gets 0 and the next
    // 4. The offset is read before it is advanced, and the symbol, its entry in frameSaves and the
    // result all carry that same number. The symbol must not be null, though its name may be.
    int32_t AllocateFrameSlot(IntermediateNodeCodeGenAction& g, Symbol* s) override {
        const int32_t at = g.frameOffset;
        Note(g, std::string("AllocateFrameSlot ") + (s->m_name ? s->m_name : "") + " " + std::to_string(at));
        s->m_location = at;
        g.frameSaves.push_back({at, s});
        g.frameOffset += 4;
        return at;
    }
    void CopyMemory(IntermediateNodeCodeGenAction& g, IntermediateNode*, CodeGenOperand& to,
                    CodeGenOperand& from) override {
        Note(g, "CopyMemory class " + std::to_string(to.memoryClass) + " offset " +
                    std::to_string(to.offset) + " from " + Name(from));
    }
    int32_t RequestLoadRegister(IntermediateNodeCodeGenAction& g, IntermediateNode*) override {
        Note(g, "RequestLoadRegister");
        // The claim is real, unlike the load, so the generator's register bookkeeping sees the
        // register as taken. Nothing in this class releases it.
        g.Registers().Claim(loadRegister);
        return loadRegister;
    }
    void LoadConstantToRegister(IntermediateNodeCodeGenAction& g, IntermediateNode*,
                                CodeGenOperand& c) override {
        Note(g, "LoadConstantToRegister " + std::to_string(c.constant));
        // Only the operand's description changes and no opcode is written; isConstant and the
        // constant itself stay as they were.
        c.constantLoaded = 1;
        c.reg = constantRegister;
        c.inRegister = 1;
    }
    void MoveRegister(IntermediateNodeCodeGenAction& g, IntermediateNode*, int32_t to, int32_t from,
                      int32_t add) override {
        Note(g, "MoveRegister " + std::to_string(to) + " " + std::to_string(from) + " add " +
                    std::to_string(add));
    }
    void AccessVariable(IntermediateNodeCodeGenAction& g, IntermediateNode*, Symbol* v, int32_t reg,
                        int32_t bits, bool write) override {
        Note(g, std::string("AccessVariable ") + (v && v->m_name ? v->m_name : "-") + " " +
                    std::to_string(reg) + " " + std::to_string(bits) + (write ? " write" : " read"));
    }

    // A test can assign these two before it compiles to choose which registers the requests hand
    // out.
    int32_t loadRegister = codegen::reg::DIOB;
    int32_t constantRegister = codegen::reg::P;

private:
    // Operands are told apart by source line alone, so two from the same line read the same in a
    // note.
    static std::string Name(const CodeGenOperand& c) {
        return c.node ? "L" + std::to_string(c.node->line) : "none";
    }
    static void Note(IntermediateNodeCodeGenAction& g, const std::string& text) {
        // Sequence recognises a note only at the start of a line, so the text must hold no line
        // break: whatever followed one would be lost or read as object code.
        g.Out().Printf("// call %s\n", text.c_str());
    }
};

// The stand-in of expression code: each sequence point notes its expression's kind and line and
// leaves one operand, in register p, or a condition for a test; a call of a thread or fragment is
// one that does not return.
class Recording_Expressions : public codegen::Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        const IntermediateNode* e = node->FirstChild();
        while (e && e->kind == IN_SEQUENCE_POINT)
            e = e->FirstChild();
        const int32_t kind = e ? e->kind : -1;
        g.Out().Printf("// call expression %d L%d\n", static_cast<int>(kind), static_cast<int>(node->line));
        CodeGenOperand& o = g.Push(node);
        o.reg = codegen::reg::P;
        o.inRegister = 1;
        // The range takes in every kind between its two ends, so it relies on the test kinds
        // standing together in the enumeration.
        o.isCondition = kind >= IN_EQUALS_TEST && kind <= IN_GREATER_THAN_EQUALS_TEST;
        if (e && e->kind == IN_CONST) {
            o.isConstant = 1;
            // reg still says p, but the value is not there until LoadConstantToRegister has run.
            o.inRegister = 0;
            o.constant = e->value;
        }
        if (e && e->kind == IN_FUNCTION_CALL &&
            (e->rawType == RT_ETPU_THREAD || e->rawType == RT_ETPU_FRAGMENT))
            g.afterNoReturnCall = 1;
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
};

// The object as one sequence: "file", "line", "label", "bb", "eb", "jump" (cracked: a flushed goto),
// "end", "op", "userThreadLabel", "entry" and the stand-ins' "call" lines.
inline std::vector<std::string> Sequence(const std::string& text) {
    struct Collect : Eao_Handler {
        void OnDirective(const Eao_Directive& d) override { directives.push_back(d); }
        void OnStop(int32_t line, const char* detail) override {
            stops.push_back(std::to_string(line) + " " + (detail ? detail : ""));
        }
        std::vector<Eao_Directive> directives;
        std::vector<std::string> stops;
    } c;
    // EXPECT rather than ASSERT, as ASSERT can't be used in a function that returns a value; after
    // a failure the sequence is still built from what was read.
    EXPECT_EQ(Eao_Reader::Read(text, c), 0) << text;
    EXPECT_TRUE(c.stops.empty()) << (c.stops.empty() ? "" : c.stops[0]);
    std::vector<std::pair<int32_t, std::string>> items;
    std::istringstream lines(text);
    std::string line;
    // Notes are comments and need their own pass over the text. Counting starts at 1 to match the
    // line numbers of the directives.
    for (int32_t n = 1; std::getline(lines, line); ++n)
        if (line.rfind("// call ", 0) == 0)
            items.emplace_back(n, "call " + line.substr(8));
    // A symbol record or an opcode spans several directives, and these hold its parts until the
    // closing one. tag, stack and scratch aren't reset between records, so they mean something
    // only where the record sets them.
    std::string name, tag, label;
    int32_t scl = 0, stack = 0, scratch = 0, first = 0;
    uint32_t word = 0;
    bool block = false, blockEnd = false;
    for (const Eao_Directive& d : c.directives) {
        auto text0 = [&]() { return d.arguments.empty() ? std::string() : d.arguments[0].text; };
        auto num0 = [&]() { return d.arguments.empty() ? 0 : d.arguments[0].number; };
        switch (d.form) {
        case EAO_FILE:
            items.emplace_back(d.line, "file " + text0());
            break;
        case EAO_LINE:
            items.emplace_back(d.line, "line " + std::to_string(num0()));
            break;
        case EAO_DEF:
        case EAO_DEF_MARKER:
            name = d.form == EAO_DEF ? text0() : "";
            // The item is placed where its record starts, not where it ends. Opcodes use the same
            // variable, so records and opcodes must not interleave.
            first = d.line;
            scl = 0;
            block = blockEnd = false;
            break;
        case EAO_SCL:
            scl = num0();
            break;
        case EAO_TAG:
            tag = text0();
            break;
        case EAO_BB:
            block = true;
            break;
        case EAO_EB:
            blockEnd = true;
            break;
        case EAO_STACK_USAGE:
            stack = num0();
            break;
        case EAO_SCRATCHPAD_USAGE:
            scratch = num0();
            break;
        case EAO_ENDEF:
            // The block marks are tested before the storage class, since a marker record has no
            // name to show.
            if (block)
                items.emplace_back(first, "bb " + tag);
            else if (blockEnd)
                items.emplace_back(first, "eb " + tag + " stack " + std::to_string(stack) + " scratchpad " +
                                              std::to_string(scratch));
            else if (scl == 200)
                items.emplace_back(first, "label " + name);
            else
                items.emplace_back(first, "def " + name + " scl " + std::to_string(scl));
            break;
        case EAO_OPSTART:
            word = static_cast<uint32_t>(num0());
            first = d.line;
            // Cleared so that an opcode without a label can't take over the previous one's.
            label.clear();
            break;
        case EAO_OPLABEL:
            label = d.arguments.size() > 2 ? d.arguments[2].text : "";
            break;
        case EAO_OPEND: {
            ETpuOpcode op;
            op.CrackOpcode(word, false);
            etpu_fit::FlowInfo flow;
            etpu_fit::GetFlowInfo(op, flow);
            // A flushed goto is tested first, so one that also ends the thread reads as "jump". A
            // goto without flush falls through to "end" or "op".
            if (flow.kind == etpu_fit::FK_GOTO && flow.flush)
                items.emplace_back(first, "jump " + label);
            else if (op.HasValue(EIV_END_END))
                items.emplace_back(first, "end");
            else
                items.emplace_back(first, "op");
            break;
        }
        case EAO_USER_THREAD_LABEL:
            items.emplace_back(d.line, "userThreadLabel " + text0() + " " +
                                           (d.arguments.size() > 1 ? d.arguments[1].text : ""));
            break;
        case EAO_DEFENTRY:
            items.emplace_back(d.line, "entry");
            break;
        // Other directives leave no trace in the sequence; a test that needs one has to get a case
        // here.
        default:
            break;
        }
    }
    // All notes were added ahead of all directives, so without the sort they would come first.
    // Being stable, it keeps directives that share a line in the order they were read.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sequence;
    for (auto& [at, item] : items)
        sequence.push_back(item);
    return sequence;
}

} // namespace codegen_test
