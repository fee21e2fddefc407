/*
 * Turns switch and state-switch statements, with their case and default labels, into eTPU jumps.
 * Switch_Generator checks the cases, weighs a chain of comparisons against a jump table, evaluates
 * the selector, emits the jumps and only then visits the body. Case_Kind and Default_Kind define
 * the labels those jumps name, so both sides must build the same text from the switch number and
 * the case index. That shared state lives in the visitor (currentSwitch, caseIndex, inSwitch,
 * inStateSwitch, breakLabel) and is saved and restored around each switch so that switches can
 * nest.
 */
#include "toolchain/cc/codegen/Switch_Code.h"

#include <cstdio>
#include <string>

#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Expression_Code.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen {

namespace {

using G = IntermediateNodeCodeGenAction;

// The destination that keeps only the flags.
constexpr int32_t kNil = reg::P_31_0 + 1;
// Condition codes for EmitConditionalJump. The bool passed after the code inverts the test: false
// jumps when the flag is set, true when it is clear.
constexpr int32_t ZERO_CONDITION = 1;
constexpr int32_t NEGATIVE_CONDITION = 2;
constexpr int32_t CARRY_CONDITION = 3;

// The format may use one or both numbers; with a single %d the argument b is ignored. Text longer
// than LABEL_SIZE is cut before it is mangled.
std::string Local(G& g, const IntermediateNode* node, const char* format, int32_t a, int32_t b = 0) {
    char label[G::LABEL_SIZE];
    std::snprintf(label, sizeof label, format, static_cast<int>(a), static_cast<int>(b));
    std::string mangled;
    g.MangleLocalLabel(label, mangled, node);
    return mangled;
}

// A value whose non-zero low 24 bits lie in one byte.
bool InOneByte(int32_t v) {
    // Each test clears one byte position and needs the other two to be zero: 0x120000 passes the
    // first, 0x001200 the second and 0x000012 the third, while 0x000101 fails all three. Zero
    // passes, and bits above the low 24 are ignored.
    return (v & 0xFFFF) == 0 || (v & 0xFF00FF) == 0 || (v & 0xFFFF00) == 0;
}

bool Is8BitRaw(int32_t raw) {
    return raw == RT_U8 || raw == RT_S8 || raw == RT_UFRACT8 || raw == RT_SFRACT8;
}

bool Is16BitRaw(int32_t raw) {
    return raw == RT_U16 || raw == RT_S16 || raw == RT_UFRACT16 || raw == RT_SFRACT16;
}

bool InRegister(const CodeGenOperand& x) {
    return (x.inRegister || x.isRegisterVariable) && x.reg >= 0 && !x.inMemory;
}

// Looks through typedefs and returns the enum only when it is marked for state switches, otherwise
// null. A null type must be expected by callers as well.
const SymbolType* StateSwitchEnum(const SymbolType* type) {
    const SymbolType* t = cc::SkipTypedefs(type);
    return t && t->m_kind == KIND_ENUM && t->m_isStateSwitch ? t : nullptr;
}

int32_t EnumeratorCount(const SymbolType* type) {
    int32_t count = 0;
    // The enumerators hang on the enum's own m_nextMember chain, so the walk starts behind the
    // type itself and a null type counts as 0.
    for (const SymbolType* e = type ? type->m_nextMember : nullptr; e; e = e->m_nextMember)
        ++count;
    return count;
}

// The switch statement's state, kept while the switch is generated and restored after it.
struct Saved_Switch {
    // The break label is copied into a string because the visitor holds it in a fixed buffer that
    // the inner switch overwrites.
    explicit Saved_Switch(const G& g)
        : currentSwitch(g.currentSwitch), caseIndex(g.caseIndex), inSwitch(g.inSwitch),
          inStateSwitch(g.inStateSwitch), breakLabel(g.breakLabel) {}
    void Restore(G& g) const {
        g.currentSwitch = currentSwitch;
        g.caseIndex = caseIndex;
        g.inSwitch = inSwitch;
        g.inStateSwitch = inStateSwitch;
        std::snprintf(g.breakLabel, sizeof g.breakLabel, "%s", breakLabel.c_str());
    }
    int32_t currentSwitch;
    int32_t caseIndex;
    uint8_t inSwitch;
    uint8_t inStateSwitch;
    std::string breakLabel;
};

// Works on one switch statement and is made afresh for it, so the case lists and costs of an outer
// switch stay untouched while an inner one is generated from its body.
class Switch_Generator {
public:
    Switch_Generator(G& g, IntermediateNode* node) : m_g(g), m_node(node) {}

    void Generate() {
        G& g = m_g;
        IntermediateNode* node = m_node;
        const bool stateSwitch = node->kind == IN_STATE_SWITCH_STATEMENT;
        const Saved_Switch saved(g);
        // The number is taken before any child is visited; a switch nested in the body draws a
        // later one, which keeps the __Case_ and __Default_ labels of the two apart.
        m_switch = g.switchCounter++;
        g.currentSwitch = m_switch;
        // Case_Kind counts up from here as the body is visited. The k-th case visited must be the
        // k-th entry of m_values, since the jumps refer to cases by that index alone.
        g.caseIndex = 0;
        g.inSwitch = 1;
        g.inStateSwitch = stateSwitch ? 1 : 0;
        const std::string breakLabel = Local(g, node, "__BreakLoc_%d", g.loopLabelCounter++);
        // Set before the jumps are generated, because Exit() falls back on this buffer when there
        // is no default.
        std::snprintf(g.breakLabel, sizeof g.breakLabel, "%s", breakLabel.c_str());
        m_default = Local(g, node, "__Default_%d", m_switch);

        IntermediateNode* body = static_cast<IntermediateNode*>(node->GetChild(1));
        CheckSwitchCases(g, body, m_values, m_caseNodes, m_hasDefault);
        // The error does not stop generation; the steps below still run with the full list.
        if (static_cast<int32_t>(m_values.size()) > SWITCH_CASE_LIMIT)
            g.Report(223, node, CC_SEV_ERROR, cc_text::TOO_MANY_CASES, SWITCH_CASE_LIMIT,
                     static_cast<int>(m_values.size()));
        Switch_Costs costs = EstimateSwitch(m_values);
        m_costs = costs;
        if (g.Helper().messages.verbosity >= 9)
            g.Helper().Printf(
                "\tswitch : case cnt = %d, case min = %d, case max = %d, instr est (%d, %d) - %s\n",
                static_cast<int>(m_values.size()), static_cast<int>(costs.minimum),
                static_cast<int>(costs.maximum), static_cast<int>(costs.compareChain),
                static_cast<int>(costs.dispatch), costs.compareChain > costs.dispatch ? "DISPATCH" : "IF");

        g.Out().Write("\t// output the switch expression\n\n");
        // The operand count marks the stack level to return to. If the visit pushes nothing or the
        // visitor is skipping, no jumps are emitted, but the state is still restored below.
        const int32_t before = g.operandCount;
        g.VisitChild(node, 0);
        if (!g.Skipping() && g.operandCount > before) {
            CodeGenOperand& x = g.Top();
            if (!InRegister(x))
                ReadValue(g, x, node);
            IntermediateNode* expression = node->FirstChild();
            const SymbolType* declared = x.type ? x.type : expression ? expression->type : nullptr;
            const SymbolType* stateEnum = StateSwitchEnum(declared);
            // An ordinary switch over a state-switch enum is priced out of the table and gets
            // comparisons instead.
            if (!stateSwitch && stateEnum)
                m_costs.dispatch = NO_DISPATCH;
            if (stateSwitch) {
                if (m_hasDefault)
                    g.Report(977, node, CC_SEV_ERROR, "no default case allowed in _eTPU_state_switch");
                // Only the number of cases is compared with the number of enumerators: an enum of
                // 4 states with 3 cases is reported.
                if (stateEnum && EnumeratorCount(stateEnum) != static_cast<int32_t>(m_values.size()))
                    g.Report(978, node, CC_SEV_ERROR,
                             "not all states (enumerators) in '%s' covered by _eTPU_state_switch cases",
                             stateEnum->m_name ? stateEnum->m_name : "");
            }
            // No case is no table.
            if (m_costs.range >= 1 && (stateSwitch || m_costs.UsesDispatch()))
                DispatchTable(stateSwitch, stateEnum);
            else
                CompareChain();
            // The operand is fetched again because the jump code may have moved the selector to
            // another register. A register variable keeps its register, as the variable still
            // lives there.
            CodeGenOperand& left = g.Top();
            if (InRegister(left) && !left.isRegisterVariable)
                g.Registers().Free(left.reg);
        }
        while (g.operandCount > before)
            g.Pop();
        g.Out().Write("\t// output the switch contents\n\n");
        const int32_t count = node->CountChildren();
        for (int32_t i = 1; i < count && !g.Skipping(); ++i)
            g.VisitChild(node, i);
        // The label must be defined before Restore, which puts the enclosing break label back into
        // the same buffer.
        g.DefineLabel(g.breakLabel);
        saved.Restore(g);
    }

private:
    std::string CaseLabel(int32_t k) { return Local(m_g, m_node, "__Case_%d_%d", m_switch, k); }
    // Where a value without a case goes: the default label if there is one, else the end of the
    // switch. The pointer refers to live storage, so it is valid only while m_default and the
    // visitor's break label stay unchanged.
    const char* Exit() const { return m_hasDefault ? m_default.c_str() : m_g.breakLabel; }

    // Emits one comparison and one conditional jump per case, in source order of the list, then an
    // unconditional jump to the exit for values that matched none.
    void CompareChain() {
        G& g = m_g;
        IntermediateNode* node = m_node;
        g.Out().Write("\t// output the jumps to case statements\n\n");
        // The selector is read again for each case, so it is moved once up front rather than per
        // comparison. After the move the operand no longer stands for a variable: clearing
        // isRegisterVariable lets Generate free the new register at the end.
        if (!IsCompactABusSource(g.Top().reg)) {
            CodeGenOperand& x = g.Top();
            const int32_t old = x.reg;
            const int32_t moved = MoveToBBusSource(g, node, old);
            if (moved >= 0) {
                if (!x.isRegisterVariable)
                    g.Registers().Free(old);
                g.Registers().Claim(moved);
                x.reg = moved;
                x.inRegister = 1;
                x.isRegisterVariable = 0;
                x.symbol = nullptr;
            }
        }
        for (size_t k = 0; k < m_values.size(); ++k) {
            const int32_t v = m_values[k];
            const int32_t raw = g.Top().rawType;
            int32_t destination = kNil;
            if (Is8BitRaw(raw) || Is16BitRaw(raw)) {
                // p is requested only to make it available for the result and is released at once,
                // since nothing reads the value after the flags are tested.
                if (g.Top().reg != reg::P && RequestRegisterP(g, node) >= 0)
                    g.Registers().Free(reg::P);
                destination = Is8BitRaw(raw) ? reg::P_7_0 : reg::P_15_0;
            }
            const int32_t x = g.Top().reg;
            if (IntermediateNode* enumerator = m_caseNodes[k]) {
                // The constant is needed only up to the subtraction below, so its register is
                // released straight away and the next case can use it again.
                const int32_t r = RequestImmediateRegister(g, node);
                if (r >= 0)
                    g.Registers().Free(r);
                // A case written as an enumerator is passed on by the names of the enumerator and
                // its enum, not by the number v. Missing names become empty strings.
                const SymbolType* record = enumerator->Enumerator();
                const SymbolType* owner = SymbolType::SkipTypedefs(enumerator->type);
                AluLinkConstant(g, enumerator, r, reg::ZERO, alu::ADD,
                                record && record->m_name ? record->m_name : "",
                                owner && owner->m_name ? owner->m_name : "", false);
                g.Access().AluRegisterRegister(g, node, destination, x, r, alu::SUBTRACT, false, true);
            } else if (InOneByte(v) && IsCompactABusSource(x)) {
                // XOR gives zero exactly when the selector equals v, and a one-byte v fits into
                // the instruction itself. That saves the load of the constant and is why
                // EstimateSwitch counts 2 for such a case and 3 for others.
                g.Access().MoveRegister(g, node, destination, x, alu::XOR, v & 0xFFFFFF, 0, nullptr, true);
            } else {
                const int32_t r = RequestImmediateRegister(g, node);
                if (r >= 0)
                    g.Registers().Free(r);
                g.Access().LoadConstant(g, node, r, v, 0, nullptr, false);
                g.Access().AluRegisterRegister(g, node, destination, x, r, alu::SUBTRACT, false, true);
            }
            EmitConditionalJump(g, node, ZERO_CONDITION, false, CaseLabel(static_cast<int32_t>(k)).c_str(),
                                0);
        }
        g.EmitJump(Exit(), node);
    }

    // Brings the table index into p_31_24, declares the slot labels, emits the dispatch jump and
    // then one jump per slot. A state switch uses the selector directly, without range tests.
    void DispatchTable(bool stateSwitch, const SymbolType* stateEnum) {
        G& g = m_g;
        IntermediateNode* node = m_node;
        const int32_t minimum = m_costs.minimum;
        const int32_t maximum = m_costs.maximum;
        if (g.Top().reg != reg::P && RequestRegisterP(g, node) >= 0)
            g.Registers().Free(reg::P);
        const CodeGenOperand& x = g.Top();
        // The 8-bit path tests the range through carries out of p_31_24, so both bounds must lie
        // within a byte; the upper limit of 254 keeps the added constant at 1 or more.
        const bool byteForm =
            !stateSwitch && minimum >= 0 && maximum + 1 < 256 && x.symbol && Is8BitRaw(x.rawType);
        if (stateSwitch) {
            g.EmitMove(node, reg::P_31_24, x.reg);
        } else if (byteForm) {
            g.EmitMove(node, reg::P_31_24, x.reg);
            // Adding 255 - max carries only above max. With max 10 the constant is 245: 11 gives
            // 256 and leaves for the exit, 10 gives 255 and goes on. The sum is dropped, so
            // p_31_24 still holds the selector.
            g.Access().MoveRegister(g, node, kNil, reg::P_31_24, alu::ADD, 255 - maximum, 0, nullptr, true);
            EmitConditionalJump(g, node, CARRY_CONDITION, false, Exit(), 0);
            if (minimum != 0) {
                // X + (256 - min) carries in 8 bits exactly when X is at least min.
                const int32_t r = RequestImmediateRegister(g, node);
                if (r >= 0)
                    g.Registers().Free(r);
                g.Access().LoadConstant(g, node, r, -minimum & 0xFF, 0, nullptr, false);
                // The sum is kept this time, as it is also the index. With min 3 the constant is
                // 253: a selector of 3 wraps to 0, the first slot, while 2 gives 255 without a
                // carry and leaves.
                g.Access().AluRegisterRegister(g, node, reg::P_31_24, reg::P_31_24, r, alu::ADD, false, true);
                EmitConditionalJump(g, node, CARRY_CONDITION, true, Exit(), 0);
            }
        } else {
            GeneralIndex(minimum, maximum);
        }
        const SymbolType* owner = g.currentClass;
        const char* ownerName = owner && owner->m_name                         ? owner->m_name
                                : g.functionSymbol && g.functionSymbol->m_name ? g.functionSymbol->m_name
                                                                               : "";
        const char* functionName =
            g.functionSymbol && g.functionSymbol->m_name ? g.functionSymbol->m_name : "";
        if (stateSwitch)
            g.Out().Printf(".dtstart %s, %s, %d;\n", ownerName,
                           stateEnum && stateEnum->m_name ? stateEnum->m_name : "", 16);
        else
            g.Out().Printf(".dtstart %s, %s, %d;\n", ownerName, functionName, 15);

        char table[64];
        std::snprintf(table, sizeof table, "_JumpTable_%d", static_cast<int>(m_switch));
        const int32_t slots = static_cast<int32_t>(m_costs.range);
        std::vector<std::string> labels(static_cast<size_t>(slots));
        // For each slot the index of its case, or -1 for a gap. Cases 1, 2 and 4 give four slots
        // holding 0, 1, -1 and 2.
        std::vector<int32_t> cases(static_cast<size_t>(slots), -1);
        std::string caseText;
        for (int32_t i = 0; i < slots; ++i) {
            const int32_t value = static_cast<int32_t>(static_cast<int64_t>(minimum) + i);
            for (size_t j = 0; j < m_values.size(); ++j)
                if (m_values[j] == value) {
                    cases[static_cast<size_t>(i)] = static_cast<int32_t>(j);
                    char text[64];
                    std::snprintf(text, sizeof text, "__Case_%d_%d", static_cast<int>(m_switch),
                                  static_cast<int>(j));
                    // Kept across iterations: a gap slot is named with the text of the last case
                    // before it and its own slot number. Slot 0 is the minimum and so has a case,
                    // which means the text is set from the start.
                    caseText = text;
                    break;
                }
            char slot[G::LABEL_SIZE];
            Text::MangleJumpTable(table, caseText.c_str(), i, slot, sizeof slot);
            g.MangleLocalLabel(slot, labels[static_cast<size_t>(i)], node);
            g.Out().Printf("\t.dtdst %s, %d;\n", labels[static_cast<size_t>(i)].c_str(), static_cast<int>(i));
        }
        g.Out().Write(".dtendlabels;\n");
        // The instruction is written here only when it was built and the visitor is not
        // accumulating an atomic one.
        if (BuildDispatchJump(g.instruction, g.Texts(), g.atomicAccumulate != 0) != 0)
            g.ReportBuilderFailure(node);
        else if (!g.atomicAccumulate)
            g.WriteInstruction();
        // The index picks a slot by position, so these jumps must follow in the order of the
        // labels declared above. Gaps jump to the exit.
        for (int32_t i = 0; i < slots; ++i) {
            g.DefineLabel(labels[static_cast<size_t>(i)].c_str());
            const int32_t j = cases[static_cast<size_t>(i)];
            g.EmitJump(j >= 0 ? CaseLabel(j).c_str() : Exit(), node);
        }
        g.Out().Write(".dtendjumps;\n");
    }

    // X above max and X below min go to the exit; the index X - min in p_31_24.
    void GeneralIndex(int32_t minimum, int32_t maximum) {
        G& g = m_g;
        IntermediateNode* node = m_node;
        int32_t r = RequestImmediateRegister(g, node);
        if (r >= 0)
            g.Registers().Free(r);
        // The sum is formed unsigned so that the largest int32_t does not overflow in signed
        // arithmetic.
        g.Access().LoadConstant(g, node, r, static_cast<int32_t>(static_cast<uint32_t>(maximum) + 1u), 0,
                                nullptr, false);
        // The upper bound is tested first and its result dropped, because the next step may
        // overwrite the selector with the index. With min 5 and max 8, a selector of 9 gives 9 - 9
        // = 0, not negative, and leaves.
        g.Access().AluRegisterRegister(g, node, kNil, g.Top().reg, r, alu::SUBTRACT, false, true);
        EmitConditionalJump(g, node, NEGATIVE_CONDITION, true, Exit(), 0);
        CodeGenOperand& x = g.Top();
        if (minimum != 0) {
            r = RequestImmediateRegister(g, node);
            // Claimed here, unlike the constant above, so that the request for a temporary below
            // cannot hand out the same register.
            if (r >= 0)
                g.Registers().Claim(r);
            g.Access().LoadConstant(g, node, r, static_cast<int32_t>(0u - static_cast<uint32_t>(minimum)), 0,
                                    nullptr, false);
            int32_t into = x.reg;
            // A register variable must keep its value for the code after the switch, so the index
            // goes to a temporary. Other selectors are overwritten in place.
            if (x.isRegisterVariable) {
                into = RequestTempRegister(g, node);
                if (into < 0) {
                    ReportShortage(g, node, 510, NO_TEMPORARY_LEFT, "no temporary registers left");
                } else {
                    g.Registers().Claim(into);
                }
            }
            if (into >= 0) {
                g.Access().AluRegisterRegister(g, node, into, x.reg, r, alu::ADD, false, true);
                if (into != x.reg) {
                    x.reg = into;
                    x.inRegister = 1;
                    x.isRegisterVariable = 0;
                    x.symbol = nullptr;
                }
            }
            if (r >= 0)
                g.Registers().Free(r);
        } else {
            // Adding zero changes nothing but sets the flags that the jump at the end tests.
            g.Access().MoveRegister(g, node, kNil, x.reg, alu::ADD, 0, 0, nullptr, true);
        }
        // The move must leave the flags alone: the jump after it tests the sign from the addition
        // above. With min 5, a selector of 4 gives -1 and leaves, while 7 goes on with index 2.
        g.EmitMove(node, reg::P_31_24, x.reg);
        EmitConditionalJump(g, node, NEGATIVE_CONDITION, false, Exit(), 0);
    }

    G& m_g;
    IntermediateNode* m_node;
    int32_t m_switch = 0;
    std::string m_default;
    std::vector<int32_t> m_values;
    std::vector<IntermediateNode*> m_caseNodes;
    bool m_hasDefault = false;
    Switch_Costs m_costs;
};

class Switch_Kind : public Node_Code {
public:
    bool Generate(G& g, IntermediateNode* node) override {
        Switch_Generator(g, node).Generate();
        return false;
    }
    bool Complete(G& g, IntermediateNode*) override {
        // The end of a switch can be reached through its break label even when the last statement
        // generated in the body was a call that does not return, so the mark is cleared.
        g.afterNoReturnCall = 0;
        return true;
    }
};

class Case_Kind : public Node_Code {
public:
    bool Generate(G& g, IntermediateNode* node) override {
        if (!g.inSwitch) {
            g.Report(224, node, CC_SEV_ERROR, "case statement without an enclosing switch statement");
            return false;
        }
        // The index is used up even if the label is never jumped to, which keeps later cases in
        // step with the list of values.
        const int32_t k = g.caseIndex++;
        g.DefineLabel(Local(g, node, "__Case_%d_%d", g.currentSwitch, k).c_str());
        const IntermediateNode* next = node->Next();
        // In "case A: case B:" the second case is the first child of the statement node that
        // follows the first. Only a state switch needs the separating instruction.
        if (g.inStateSwitch && next && next->kind == IN_STATEMENT && next->FirstChild() &&
            next->FirstChild()->kind == IN_CASE_STATEMENT) {
            // Two states on one label would share a slot's address: one instruction between them.
            const std::string region = Local(g, node, "__ATOMIC_REGION_%d", g.atomicRegionCounter++);
            g.Out().Printf("\n.region atomic, %s;\n", region.c_str());
            if (BuildSingleField(g.instruction, EIV_NOP_FORCE, g.Texts(), false) != 0)
                g.ReportBuilderFailure(node);
            else
                g.WriteInstruction();
            g.Out().Printf(".endregion %s;\n\n", region.c_str());
        }
        return false;
    }
    bool Complete(G&, IntermediateNode*) override { return true; }
};

class Default_Kind : public Node_Code {
public:
    bool Generate(G& g, IntermediateNode* node) override {
        if (!g.inSwitch) {
            g.Report(224, node, CC_SEV_ERROR, "default statement without an enclosing switch statement");
            return false;
        }
        g.DefineLabel(Local(g, node, "__Default_%d", g.currentSwitch).c_str());
        return false;
    }
    bool Complete(G&, IntermediateNode*) override { return true; }
};

// These objects hold no state of their own, so one of each serves all switches, including a switch
// generated while an outer one is still in progress.
Switch_Kind g_switch;
Case_Kind g_case;
Default_Kind g_default;

} // namespace

// Counts instructions for both forms. Cases 0 to 9 cost 20 as comparisons and 10 + 8 = 18 as a
// table; cases 0 and 100 cost 4 against 109.
Switch_Costs EstimateSwitch(const std::vector<int32_t>& values) {
    Switch_Costs costs;
    for (const int32_t v : values) {
        if (v < costs.minimum)
            costs.minimum = v;
        if (v > costs.maximum)
            costs.maximum = v;
        costs.compareChain += InOneByte(v) ? 2 : 3;
    }
    // Computed in 64 bits, since the distance between the smallest and largest int32_t does not
    // fit in 32. An empty list has range 0, which also rules out a table.
    costs.range = values.empty() ? 0 : static_cast<int64_t>(costs.maximum) - costs.minimum + 1;
    costs.dispatch =
        costs.range >= 1 && costs.range < 256 ? static_cast<int32_t>(costs.range) + 8 : NO_DISPATCH;
    return costs;
}

// Returns null for kinds that are not handled here. The objects have static storage, so the caller
// must not delete them.
Node_Code* SwitchKindCode(int32_t kind) {
    switch (kind) {
    case IN_SWITCH_STATEMENT:
    case IN_STATE_SWITCH_STATEMENT:
        return &g_switch;
    case IN_CASE_STATEMENT:
        return &g_case;
    case IN_DEFAULT_STATEMENT:
        return &g_default;
    default:
        return nullptr;
    }
}

} // namespace codegen
