/*
 * Turns the statement nodes of a syntax tree into assembler text through one handler object per
 * node kind, which Install registers with the generator. A handler's Generate works before the
 * children and its Complete after them; the loop handlers visit their children themselves, in
 * emission order, and return false. Handlers share state through the generator: the operand stack,
 * the branch targets, the continue and break labels and the save lists for registers and frame
 * offsets. A construct must therefore save or mark that state on entry and restore it on exit.
 * Loads, moves, copies and branches go through the Statement_Services object the owner was given.
 */
#include "toolchain/cc/codegen/Statement_Code.h"

#include <cstdio>
#include <string>
#include <utility>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Condition_Code.h"
#include "toolchain/cc/codegen/Cse_Code.h"
#include "toolchain/cc/codegen/Memory_Emitters.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/Switch_Code.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/Cc_Pipeline.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen {

namespace {

using G = IntermediateNodeCodeGenAction;

// Written as the .scl value of both the .bb and the .eb record, so the opening and closing records
// of a block carry the same class.
constexpr int32_t SCOPE_CLASS = 100;
constexpr int32_t STORAGE_NAMED_REGISTER = 3;
// Given to memory locals when a scratchpad setting is on, before their slot is requested and their
// directives are written.
constexpr int32_t STORAGE_STATIC = 4;
constexpr int32_t MEMORY_STACK_FRAME = 4;

// The fallback services. Flags and conditions go to the free functions of this namespace; memory
// copies, register moves and variable access are noted as missing and end the function's code.
class Unbuilt_Services : public Statement_Services {
public:
    void InvalidateFlags(G& g) override { codegen::InvalidateFlags(g); }
    void BranchOnCondition(G& g, IntermediateNode* node, CodeGenOperand& condition, const char* label,
                           bool whenTrue) override {
        codegen::BranchOnCondition(g, node, condition, label, whenTrue);
    }
    void ConditionToValue(G& g, IntermediateNode* node, CodeGenOperand& condition) override {
        codegen::ConditionToValue(g, node, condition);
    }
    // Unlike the other missing services this does not skip the rest of the function: block entry
    // ignores the -1, so the walk goes on into the body.
    int32_t AllocateFrameSlot(G& g, Symbol*) override {
        g.NoteMissing("frame slots");
        return -1;
    }
    void CopyMemory(G& g, IntermediateNode* node, CodeGenOperand&, CodeGenOperand&) override {
        Missing(g, node, "memory copies");
    }
    void MoveRegister(G& g, IntermediateNode* node, int32_t, int32_t, int32_t) override {
        Missing(g, node, "register moves");
    }
    void AccessVariable(G& g, IntermediateNode* node, Symbol*, int32_t, int32_t, bool) override {
        Missing(g, node, "variable access");
    }

private:
    // Notes what is lacking, then has the generator skip the rest of the function. Callers that go
    // on to use the operand stack test Skipping() first, as Return and the loop test do.
    static void Missing(G& g, IntermediateNode* node, const char* what) {
        g.NoteMissing(what);
        g.SkipRestOfFunction(node);
    }
};

Unbuilt_Services g_unbuiltServices;

// Passes null through for a null node, so the result can be tested in one place.
IntermediateNode* ChildAt(IntermediateNode* node, int32_t index) {
    return node ? static_cast<IntermediateNode*>(node->GetChild(index)) : nullptr;
}

// The label made from the format and number, local to the function; empty after message 200.
std::string Local(G& g, const IntermediateNode* node, const char* format, int32_t number) {
    char label[G::LABEL_SIZE];
    // snprintf cuts a label that does not fit LABEL_SIZE and still terminates it, so the buffer
    // cannot overflow.
    std::snprintf(label, sizeof label, format, static_cast<int>(number));
    std::string mangled;
    g.MangleLocalLabel(label, mangled, node);
    return mangled;
}

// True when the condition on top has already written its own jumps to the pushed targets. A second
// branch would then test flags that no longer stand for the condition. Reads Top(), so an operand
// must be on the stack.
bool AlreadyBranched(G& g) {
    const CodeGenOperand& top = g.Top();
    return top.isCondition && top.branched;
}

// A dropped operand leaves no trace on the stack.
void DropTo(G& g, int32_t count) {
    // Does nothing when the stack is already at or below count, so a clause that left no value is
    // accepted too.
    if (g.operandCount > count)
        g.Pop(g.operandCount - count);
}

bool IsRegisterAllocatable(G& g, int32_t reg) {
    return g.Registers().IsAllocatable(reg);
}

// A channel-frame symbol's directives are qualified by its class or function, as its references are.
void WriteDirectives(G& g, const Symbol* symbol, bool isParameter) {
    cc::WriteSymbolDirectives(g.Helper(), symbol, ReferenceClass(g, symbol), g.Out().File(), isParameter);
}

// Follows the typedef chain to the first type that is not a typedef; null comes back for a null
// type or a chain that ends without one.
const SymbolType* SkipTypedefs(const SymbolType* type) {
    while (type && type->m_kind == KIND_TYPEDEF)
        type = type->m_baseType;
    return type;
}

// The in-word offset of a value of the type in its 32-bit slot: values sit at the word's low end.
int32_t InWordOffset(const SymbolType* type) {
    const SymbolType* t = SkipTypedefs(type);
    const int32_t size = t ? t->m_size : 4;
    // A 1-byte value gives 3, a 2-byte value 2 and a 3-byte value 1. Sizes of 4 and more, zero,
    // and an unknown type (taken as 4) give 0.
    return size > 0 && size < 4 ? 4 - size : 0;
}

// Returns that may follow a no-return call without warning 523: any return in a thread, and
// elsewhere one whose raw type is void, thread or fragment.
bool AllowedReturn(const G& g, const IntermediateNode* c0) {
    if (c0->kind != IN_RETURN_STATEMENT)
        return false;
    return g.isThread || c0->rawType == RT_VOID || c0->rawType == RT_ETPU_THREAD ||
           c0->rawType == RT_ETPU_FRAGMENT;
}

} // namespace

// The base class loads registers and constants through the free functions, so a derived service
// need not supply these two.
int32_t Statement_Services::RequestLoadRegister(G& g, IntermediateNode* node) {
    return codegen::RequestLoadRegister(g, node);
}

void Statement_Services::LoadConstantToRegister(G& g, IntermediateNode* node, CodeGenOperand& operand) {
    codegen::LoadConstantToRegister(g, node, operand);
}

// One shared object without state of its own; everything it does goes through the generator passed
// to each call.
Statement_Services& UnbuiltStatementServices() {
    return g_unbuiltServices;
}

// Writes a .line directive when the position has changed since the last one, preceded by a file
// directive when the file has changed too. Without an output file it returns early and leaves the
// remembered position alone.
void WriteLineDirective(G& g, const Cc_File_Ref* file, int32_t line, const char* sourceText) {
    if (!g.Out().File())
        return;
    // Files are compared by pointer, so the same name held in two Cc_File_Ref objects counts as a
    // change.
    if (line == g.lastLine && file == g.lastFile)
        return;
    if (file && file != g.lastFile && !file->name.empty())
        Cc_Pipeline::WriteFileDirective(g.Helper(), g.Out().File(), file->name.c_str());
    g.Out().Printf("\n.line %d;", static_cast<int>(line));
    if (g.Helper().messages.verbosity >= 9)
        g.Out().Printf("\t\t//cs[LINE %d : %s]", static_cast<int>(line), sourceText ? sourceText : "");
    g.Out().Write("\n");
    // Remembered even when the file had no name and no file directive was written, so the next
    // call with the same line and file stays silent.
    g.lastLine = line;
    g.lastFile = file;
}

// ---------------------------------------------------------------------------------------------------------
// The register-variable table.

bool IsDeclaredInScope(ScopeBlock* scope, const Symbol* symbol) {
    // Looks through the scope's own parameters, locals and statics by pointer identity. Nested
    // scopes are not searched, which is how block entry tells its own candidates from those of
    // inner blocks.
    if (!scope || !symbol)
        return false;
    for (const Symbol* s = scope->m_parameters; s; s = s->m_next)
        if (s == symbol)
            return true;
    for (const Symbol* s = scope->m_locals; s; s = s->m_next)
        if (s == symbol)
            return true;
    for (const Symbol* s = scope->m_statics; s; s = s->m_next)
        if (s == symbol)
            return true;
    return false;
}

namespace {

// Walks the scope tree with an explicit stack and gathers the parameters and locals that take
// accepts; statics are not offered. Once limit is reached further matches are dropped without a
// message, though the walk still finishes.
template <typename Take>
void CollectOver(ScopeBlock* scope, std::vector<Symbol*>& found, int32_t limit, bool thisScopeOnly,
                 Take take) {
    // Depth first, in list order; the siblings of the first scope only when asked.
    std::vector<ScopeBlock*> pending;
    if (scope)
        pending.push_back(scope);
    bool first = true;
    while (!pending.empty()) {
        ScopeBlock* s = pending.back();
        pending.pop_back();
        // thisScopeOnly leaves out the siblings of the starting scope alone; its nested scopes are
        // still collected. The sibling is pushed before the child below, so the child is popped
        // first and the order is depth first.
        if (!(first && thisScopeOnly) && s->m_nextSibling)
            pending.push_back(s->m_nextSibling);
        first = false;
        for (Symbol* p = s->m_parameters; p; p = p->m_next)
            if (take(p) && static_cast<int32_t>(found.size()) < limit)
                found.push_back(p);
        for (Symbol* l = s->m_locals; l; l = l->m_next)
            if (take(l) && static_cast<int32_t>(found.size()) < limit)
                found.push_back(l);
        if (s->m_firstChild)
            pending.push_back(s->m_firstChild);
    }
}

// Decides whether a variable not yet in a register could be given one: it must be allowed there,
// not be placed elsewhere already, and have a pointer, enum or arithmetic type of at most 3 bytes,
// the width of a 24-bit register.
bool IsCandidate(const Symbol* s) {
    if (s->m_isRegister || s->m_isAbsolute || s->m_isChannelRelative || s->m_isEngineRelative ||
        s->m_isConstant || !s->m_mayBeRegister)
        return false;
    const SymbolType* t = SkipTypedefs(s->m_type);
    if (!t || t->m_size > 3)
        return false;
    if (t->m_kind == KIND_POINTER || t->m_kind == KIND_ENUM)
        return true;
    // Base kinds 1 to 29 are mapped to their raw type. Other kinds, such as arrays and structures,
    // become -1 and are refused by the test below.
    const int32_t raw = t->m_kind >= 1 && t->m_kind <= 29 ? cc::BaseKindRawType(t->m_kind) : -1;
    return raw >= 0 && raw < RT_ARITH_TYPE;
}

} // namespace

void CollectRegisterVariables(ScopeBlock* scope, std::vector<Symbol*>& found, int32_t limit,
                              bool thisScopeOnly) {
    CollectOver(scope, found, limit, thisScopeOnly, [](const Symbol* s) { return s->m_isRegister != 0; });
}

void CollectRegisterCandidates(ScopeBlock* scope, std::vector<Symbol*>& found, int32_t limit,
                               bool thisScopeOnly) {
    CollectOver(scope, found, limit, thisScopeOnly, IsCandidate);
}

// The locals and parameters left over: neither in a register, nor placed at a fixed or relative
// address, nor constant, nor able to become a register candidate.
void CollectMemoryLocals(ScopeBlock* scope, std::vector<Symbol*>& found, int32_t limit, bool thisScopeOnly) {
    CollectOver(scope, found, limit, thisScopeOnly, [](const Symbol* s) {
        return !s->m_isRegister && !s->m_isAbsolute && !s->m_isChannelRelative && !s->m_isEngineRelative &&
               !s->m_isConstant && !IsCandidate(s);
    });
}

// Records the binding for block exit, which frees the register. It does not claim the register;
// that is up to the caller.
void AddRegisterVariableBinding(G& g, int32_t registerNumber, Symbol* symbol) {
    g.registerSaves.push_back({registerNumber, symbol});
}

int32_t FindRegisterVariableBinding(const G& g, const Symbol* symbol) {
    // Searched from the newest entry back, so the innermost binding wins. The test for a null
    // symbol keeps the block markers, which carry a null symbol, from matching.
    for (auto it = g.registerSaves.rbegin(); it != g.registerSaves.rend(); ++it)
        if (it->symbol == symbol && symbol)
            return it->reg;
    return -1;
}

// Ties a symbol to a register and returns its number, or -1 when it must stay in memory. A symbol
// already marked as a register keeps its location; another one gets registerNumber or, if that is
// negative, a newly allocated register.
int32_t BindRegisterVariable(G& g, const IntermediateNode* node, Symbol* symbol, int32_t registerNumber) {
    if (!symbol || !symbol->m_mayBeRegister)
        return -1;
    const SymbolType* type = SkipTypedefs(symbol->m_type);
    if (!type || type->m_size > 3)
        return -1;
    if (symbol->m_isRegister) {
        const int32_t reg = symbol->m_location;
        // The clash is reported but does not stop the binding, so code generation continues with
        // the register the declaration asked for.
        if (reg >= 0 && reg < reg::TRACKED && g.Registers().InUse(reg) && IsRegisterAllocatable(g, reg))
            g.Report(316, node, CC_SEV_ERROR, "allocatable register '%s' already in use", RegisterName(reg));
        // Registers outside the tracked range have no use record, so no binding is stored and
        // there is nothing to free at block exit.
        if (reg < 0 || reg >= reg::TRACKED)
            return reg;
        AddRegisterVariableBinding(g, reg, symbol);
        return reg;
    }
    // Aggregates stay in memory even when they are 3 bytes or smaller. The test comes after the
    // branch above, so it concerns symbols not yet marked as registers.
    if (type->m_kind == KIND_ARRAY || type->m_kind == KIND_STRUCT || type->m_kind == KIND_UNION)
        return -1;
    const int32_t reg = registerNumber >= 0 ? registerNumber : g.Registers().AllocateRegisterVariable();
    if (reg < 0)
        return -1;
    AddRegisterVariableBinding(g, reg, symbol);
    // From here on the symbol itself says where it lives. Block entry relies on this in its later
    // pass over the locals, which gives no frame slot to a symbol marked as a register.
    symbol->m_isRegister = 1;
    symbol->m_location = reg;
    return reg;
}

// ---------------------------------------------------------------------------------------------------------
// The kinds.

struct Statement_Code::Kinds {
    // The common base keeps a reference to the owner, which must outlive the handler. Its default
    // Generate and Complete write nothing and return true, so a kind overrides just the half it
    // needs.
    class Base : public Node_Code {
    public:
        explicit Base(Statement_Code& owner) : m_owner(owner) {}
        bool Generate(G&, IntermediateNode*) override { return true; }
        bool Complete(G&, IntermediateNode*) override { return true; }

    protected:
        Statement_Services& Services() { return m_owner.m_services; }
        Statement_Code& m_owner;
    };

    // Runs before each statement: clears the operand stack and statement flags, writes the line
    // directive and gives the warnings that concern whole statements.
    class Statement : public Base {
    public:
        using Base::Base;
        bool Generate(G& g, IntermediateNode* node) override {
            IntermediateNode* c0 = node->FirstChild();
            // For if, for and switch statements the position is taken from their first child, so
            // the directive names the line of the condition or first clause and not that of the
            // statement node.
            const IntermediateNode* at = node;
            if (c0 &&
                (c0->kind == IN_IF_STATEMENT || c0->kind == IN_IF_ELSE_STATEMENT ||
                 c0->kind == IN_FOR_LOOP_STATEMENT || c0->kind == IN_SWITCH_STATEMENT ||
                 c0->kind == IN_STATE_SWITCH_STATEMENT) &&
                c0->FirstChild())
                at = c0->FirstChild();
            // Statements start with an empty operand stack. A construct with a nested statement
            // must have finished with its operands before visiting it; Then, for example, pops the
            // condition before the body.
            g.operandCount = 0;
            WriteLineDirective(g, at->sourceFile, at->line, at->SourceText());
            for (int32_t& flag : g.statementFlags)
                flag = 0;
            // Case and default labels can be reached by another path, and a break or permitted
            // return merely ends the path, so these do not draw the warning.
            if (g.afterNoReturnCall && c0 && c0->kind != IN_CASE_STATEMENT &&
                c0->kind != IN_BREAK_STATEMENT && c0->kind != IN_DEFAULT_STATEMENT && !AllowedReturn(g, c0))
                g.Report(523, at, CC_SEV_WARNING,
                         "code may be stranded as it follows a no-return call to an _eTPU_thread or "
                         "_eTPU_fragment");
            // Cleared after the test, so one no-return call gives at most one warning and not one
            // for each statement behind it.
            g.afterNoReturnCall = 0;
            if (m_owner.m_cse && g.Helper().settings.optimisations[0x20])
                m_owner.m_cse->CacheCommonSubexpression(g, node);
            // An expression statement that contains no call, no assignment and no use of the
            // multiply-divide unit is reported as having no effect. If its outermost operation is
            // ==, the message suggests that = was meant.
            if (c0 && c0->kind == IN_SEQUENCE_POINT && !ContainsCall(c0) && !ContainsAssignment(c0) &&
                !UsesMdu(c0)) {
                const IntermediateNode* expression = c0->FirstChild();
                if (expression && expression->kind == IN_EQUALS_TEST)
                    g.Report(550, at, CC_SEV_WARNING,
                             "it appears the expression statement has no side-effects and does nothing (use "
                             "'=' instead of '=='?)");
                else
                    g.Report(550, at, CC_SEV_WARNING,
                             "it appears the expression statement has no side-effects and does nothing");
            }
            return true;
        }
    };

    // Numbers the statement and sets the targets its condition may jump to. Then and Else are
    // child nodes and find the number on ifStack, so nested ifs do not mix up their labels.
    class If : public Base {
    public:
        using Base::Base;
        bool Generate(G& g, IntermediateNode* node) override {
            const int32_t n = g.ifCounter++;
            const bool withElse = node->kind == IN_IF_ELSE_STATEMENT;
            // A false condition goes to the else part if there is one, otherwise to the end. For
            // number 3 that is ELSE_IFELSE_3 with an else and END_IFELSE_3 without, while a true
            // one goes to THEN_IF_ELSE_3.
            g.PushBranchTargets(Local(g, node, "THEN_IF_ELSE_%d", n),
                                Local(g, node, withElse ? "ELSE_IFELSE_%d" : "END_IFELSE_%d", n));
            g.ifStack.push_back(n);
            // Stays set while the condition is generated; Then clears it before the body.
            g.conditionContext = 1;
            return true;
        }
        bool Complete(G& g, IntermediateNode* node) override {
            const int32_t n = g.ifStack.empty() ? 0 : g.ifStack.back();
            if (!g.ifStack.empty())
                g.ifStack.pop_back();
            g.afterNoReturnCall = 0;
            // Defined with or without an else: it is the false target of a plain if, and the place
            // the jump at the start of an else part leads to.
            g.DefineLabel(Local(g, node, "END_IFELSE_%d", n).c_str());
            g.PopBranchTargets();
            return true;
        }
    };

    // Sits between condition and body: branches away when the condition is false, drops the
    // operand, then opens the body.
    class Then : public Base {
    public:
        using Base::Base;
        bool Generate(G& g, IntermediateNode* node) override {
            g.conditionContext = 0;
            if (!AlreadyBranched(g)) {
                const std::string target = g.falseTargets.empty() ? std::string() : g.falseTargets.back();
                Services().BranchOnCondition(g, node, g.Top(), target.c_str(), false);
            }
            g.Pop();
            const int32_t n = g.ifStack.empty() ? 0 : g.ifStack.back();
            // Comes after the branch, so a condition that jumps by itself on true lands at the
            // first instruction of the body.
            g.DefineLabel(Local(g, node, "THEN_IF_ELSE_%d", n).c_str());
            return true;
        }
        bool Complete(G& g, IntermediateNode*) override {
            // Code after the body is also reached by the path that skipped it, so register
            // contents learned inside the body cannot be relied on there.
            for (int32_t& known : g.knownContents)
                known = -1;
            g.afterNoReturnCall = 0;
            return true;
        }
    };

    class Else : public Base {
    public:
        using Base::Base;
        bool Generate(G& g, IntermediateNode* node) override {
            const int32_t n = g.ifStack.empty() ? 0 : g.ifStack.back();
            // The jump must precede the label: it carries the end of the then part past the else
            // part, while the false branch enters at the label behind it.
            g.EmitJump(Local(g, node, "END_IFELSE_%d", n).c_str(), node);
            g.DefineLabel(Local(g, node, "ELSE_IFELSE_%d", n).c_str());
            return true;
        }
        bool Complete(G& g, IntermediateNode*) override {
            g.afterNoReturnCall = 0;
            return true;
        }
    };

    // What a loop saves and restores around itself.
    struct Saved_Loop {
        // The labels are copied because entering a loop overwrites the generator's buffers. The
        // object must be made before Enter and restored after the loop's break label has been
        // defined.
        std::string continueLabel;
        std::string breakLabel;
        uint8_t inLoop;
        explicit Saved_Loop(const G& g)
            : continueLabel(g.continueLabel), breakLabel(g.breakLabel), inLoop(g.inLoop) {}
        void Restore(G& g) const {
            SetLabel(g.continueLabel, continueLabel);
            SetLabel(g.breakLabel, breakLabel);
            g.inLoop = inLoop;
        }
    };

    static void SetLabel(char (&to)[G::LABEL_SIZE], const std::string& from) {
        // Copies into the fixed buffer; a longer label would be cut to LABEL_SIZE, terminator
        // included.
        std::snprintf(to, sizeof to, "%s", from.c_str());
    }

    // The parts shared by the three loop forms: the test, the labels at entry and the clauses
    // evaluated for their effect.
    class Loop : public Base {
    public:
        using Base::Base;
        bool Complete(G& g, IntermediateNode*) override {
            g.afterNoReturnCall = 0;
            return true;
        }

    protected:
        // A loop test: generated with its targets, then a branch unless it branched itself.
        void Test(G& g, IntermediateNode* node, int32_t index, const std::string& whenTrue,
                  const std::string& whenFalse, const std::string& target, bool branchWhen) {
            // The targets are pushed for the visit of the test alone, so a condition with several
            // parts can jump straight to them and the loop body does not see them.
            g.PushBranchTargets(whenTrue, whenFalse);
            g.VisitChild(node, index);
            g.PopBranchTargets();
            // When the function is being skipped the test may have left no operand, so the stack
            // is not touched.
            if (g.Skipping())
                return;
            if (!AlreadyBranched(g))
                Services().BranchOnCondition(g, node, g.Top(), target.c_str(), branchWhen);
            g.Pop();
        }
        // The top label defined, the continue and break labels set, and the loop-start label when asked.
        static std::string Enter(G& g, IntermediateNode* node, const char* topFormat, std::string* start) {
            // The top label has a counter of its own, while the continue, start and break labels
            // share a second number. The top label is returned because the jump back needs it
            // after the body has been generated.
            const std::string top = Local(g, node, topFormat, g.loopNameCounter++);
            g.DefineLabel(top.c_str());
            const int32_t m = g.loopLabelCounter++;
            SetLabel(g.continueLabel, Local(g, node, "__ContinueLoc_%d", m));
            if (start)
                *start = Local(g, node, "__LoopStart_%d", m);
            SetLabel(g.breakLabel, Local(g, node, "__BreakLoc_%d", m));
            g.inLoop = 1;
            return top;
        }
        // A clause whose value nothing reads: its operands are dropped.
        void Clause(G& g, IntermediateNode* node, int32_t index) {
            // Flags left by earlier code must not be taken as current here, since the iteration
            // clause is also reached through the continue label.
            Services().InvalidateFlags(g);
            const int32_t before = g.operandCount;
            g.VisitChild(node, index);
            DropTo(g, before);
        }
    };

    // Emits initialisation, top label, test, start label, body, continue label, iteration, jump to
    // top and break label. The children are stored in another order, so they are visited here by
    // index.
    class For : public Loop {
    public:
        using Loop::Loop;
        bool Generate(G& g, IntermediateNode* node) override {
            // For this kind rawType holds a layout number that tells which clauses are present: 1
            // is all three, 2 initialisation and test, 3 initialisation and iteration, 4
            // initialisation, 5 test and iteration, 6 test, 7 iteration. Another value leaves the
            // body alone.
            const int32_t layout = node->rawType;
            const int32_t last = node->CountChildren() - 1;
            // An index of -1 means the clause is absent. Layout 5 gives init -1, test 0 and
            // iteration 1, with the body as the last child at index 2.
            const int32_t init = layout >= 1 && layout <= 4 ? 0 : -1;
            const int32_t test = layout == 1 || layout == 2 ? 1 : layout == 5 || layout == 6 ? 0 : -1;
            const int32_t iteration = layout == 1 ? 2 : layout == 3 || layout == 5 ? 1 : layout == 7 ? 0 : -1;
            if (init >= 0)
                Clause(g, node, init);
            // Taken after the initialisation, which runs once ahead of the top label, and before
            // Enter replaces the labels.
            const Saved_Loop saved(g);
            std::string start;
            const std::string top = Enter(g, node, "__ForLoop_%d", &start);
            if (test >= 0) {
                Services().InvalidateFlags(g);
                Test(g, node, test, start, g.breakLabel, g.breakLabel, false);
            }
            g.DefineLabel(start.c_str());
            if (last >= 0)
                g.VisitChild(node, last);
            // Placed before the iteration clause so that continue still runs it. The buffer holds
            // this loop's label again because nested loops restored it on leaving.
            g.DefineLabel(g.continueLabel);
            if (iteration >= 0)
                Clause(g, node, iteration);
            g.EmitJump(top.c_str(), node);
            // Must come before Restore, which puts the enclosing loop's break label back into the
            // same buffer.
            g.DefineLabel(g.breakLabel);
            saved.Restore(g);
            // The children have been visited above; returning false keeps them from being
            // generated again.
            return false;
        }
    };

    // Tests at the top and jumps back there after the body. The body is the last child; the test
    // is child 0 when there are at least two children.
    class While : public Loop {
    public:
        using Loop::Loop;
        bool Generate(G& g, IntermediateNode* node) override {
            const Saved_Loop saved(g);
            std::string start;
            const std::string top = Enter(g, node, "__WhileLoop_%d", &start);
            // There is no iteration clause, so continue goes to the same place as the jump back
            // and evaluates the test again.
            g.DefineLabel(g.continueLabel);
            const int32_t count = node->CountChildren();
            // With a single child there is no test, and the loop runs until something in the body
            // leaves it.
            if (count >= 2) {
                g.Out().Write("\t// output the while loop test\n\n");
                Test(g, node, 0, start, g.breakLabel, g.breakLabel, false);
            }
            g.DefineLabel(start.c_str());
            g.Out().Write("\t// output the while loop contents\n\n");
            if (count >= 1)
                g.VisitChild(node, count - 1);
            g.EmitJump(top.c_str(), node);
            g.DefineLabel(g.breakLabel);
            saved.Restore(g);
            return false;
        }
    };

    // Runs the body first and branches back while the test is true. The test is child 0 although
    // its code comes after the body.
    class Do_While : public Loop {
    public:
        using Loop::Loop;
        bool Generate(G& g, IntermediateNode* node) override {
            const Saved_Loop saved(g);
            // No start label is needed: a true test goes to the top label itself.
            const std::string top = Enter(g, node, "__DoWhileLoop_%d", nullptr);
            g.Out().Write("\t// output the do-while loop contents\n\n");
            const int32_t count = node->CountChildren();
            if (count >= 1)
                g.VisitChild(node, count - 1);
            // Continue goes to the test and not to the top, so the condition is evaluated before
            // another pass.
            g.DefineLabel(g.continueLabel);
            // Without a test nothing jumps back, and control runs on to the break label after one
            // pass.
            if (IntermediateNode* test = count >= 2 ? ChildAt(node, 0) : nullptr) {
                // The statement's own line directive stands ahead of the body, so the test needs a
                // new one to be credited to its own line.
                WriteLineDirective(g, test->sourceFile, test->line, test->SourceText());
                g.Out().Write("\t// output the do-while loop test\n\n");
                // The branch is taken on true, the reverse of the other two loops; a false result
                // falls through to the break label defined next.
                Test(g, node, 0, top, g.breakLabel, top, true);
            }
            g.DefineLabel(g.breakLabel);
            saved.Restore(g);
            return false;
        }
    };

    class Break : public Base {
    public:
        using Base::Base;
        bool Generate(G& g, IntermediateNode* node) override {
            // A switch is enough for break. Loops and switches share one break label, so the jump
            // leaves the innermost construct that set it.
            if (!g.inLoop && !g.inSwitch)
                g.Report(221, node, CC_SEV_ERROR,
                         "break statement without an enclosing switch or iteration statement");
            else
                g.EmitJump(g.breakLabel, node);
            return true;
        }
        bool Complete(G& g, IntermediateNode*) override {
            // Whatever follows is not reached by running past the jump, so contents tracked up to
            // here say nothing about it.
            for (int32_t& known : g.knownContents)
                known = -1;
            return true;
        }
    };

    class Continue : public Base {
    public:
        using Base::Base;
        bool Generate(G& g, IntermediateNode* node) override {
            // A switch alone is not enough for continue; one inside a loop passes, as inLoop is
            // set by the loop around it.
            if (!g.inLoop)
                g.Report(222, node, CC_SEV_ERROR,
                         "continue statement without an enclosing iteration statement");
            else
                g.EmitJump(g.continueLabel, node);
            return true;
        }
    };

    class Goto : public Base {
    public:
        using Base::Base;
        bool Generate(G& g, IntermediateNode* node) override {
            // Uses the label text as it stands, without the numbering and mangling of generated
            // labels. Label defines a label without a symbol from that same text.
            g.EmitJump(node->LabelText() ? node->LabelText() : "", node);
            return true;
        }
    };

    // Defines the label, or writes the directives of its symbol if it has one. A label of raw type
    // thread also loads the stack base and may be paired with a user label.
    class Label : public Base {
    public:
        using Base::Base;
        bool Generate(G& g, IntermediateNode* node) override {
            if (node->symbol)
                WriteDirectives(g, node->symbol, false);
            else
                g.DefineLabel(node->LabelText() ? node->LabelText() : "");
            if (node->rawType != RT_ETPU_THREAD)
                return true;
            // The stack model is in force when neither scratchpad setting is on; with a scratchpad
            // there is no stack base to load.
            const bool stackModel =
                !g.Helper().settings.globalScratchpad && !g.Helper().settings.engineScratchpad;
            if (stackModel && g.needsStackFrame)
                LoadStackBase(g, node);
            // Follows the first children through statements, blocks and labels to a user label
            // with a symbol standing at the very start of the thread. The first one found is
            // paired with the thread label; another kind of node ends the search.
            for (IntermediateNode* c = node->FirstChild(); c; c = c->FirstChild()) {
                if (c->kind == IN_LABEL_STATEMENT && c->symbol) {
                    g.Out().Printf(".userThreadLabel %s, %s;\n", node->LabelText() ? node->LabelText() : "",
                                   c->symbol->m_name ? c->symbol->m_name : "");
                    break;
                }
                if (c->kind != IN_STATEMENT && c->kind != IN_COMPOUND_STATEMENT &&
                    c->kind != IN_LABEL_STATEMENT)
                    break;
            }
            return true;
        }

    private:
        void LoadStackBase(G& g, IntermediateNode* node) {
            static constexpr const char* kStackBase = "__STACKBASE";
            Symbol* base = nullptr;
            bool found = false;
            // Within a class the base is looked up among its members, with no second try in the
            // global scope; otherwise the global statics are searched before the global locals.
            if (g.currentClass) {
                // The member's own symbol is what the load reads.
                const SymbolType* member = g.currentClass->FindMember(kStackBase);
                base = member ? member->m_memberSymbol : nullptr;
                found = base != nullptr;
            } else if (g.globalScope) {
                base = g.globalScope->FindStatic(kStackBase);
                if (!base)
                    base = g.globalScope->FindLocal(kStackBase);
                found = base != nullptr;
            }
            if (!found) {
                // With no stack base declared the request is withdrawn, so later thread labels do
                // not repeat the search.
                g.needsStackFrame = 0;
                return;
            }
            const int32_t load = Services().RequestLoadRegister(g, node);
            // Freed at once because the register is needed just for the two steps below, and
            // nothing between them asks for another one.
            if (load >= 0)
                g.Registers().Free(load);
            Services().AccessVariable(g, node, base, load, 24, false);
            Services().MoveRegister(g, node, reg::B, load, 0);
            // Claimed after the move so that later allocations do not hand out the register that
            // holds the stack base.
            g.Registers().Claim(reg::B);
        }
    };

    // Runs after the returned expression has been generated: puts its value where the caller reads
    // it, then ends the thread or jumps to the function's end.
    class Return : public Base {
    public:
        using Base::Base;
        bool Complete(G& g, IntermediateNode* node) override {
            // A returnLocation of -1 means the value is returned in register A, and 0 or more is
            // an offset in memory. Without an operand there is no value to place.
            if (g.returnLocation == -1 && g.operandCount > 0) {
                CodeGenOperand& x = g.Top();
                // A condition exists as flags or jumps at this point and must become a value
                // before it can be moved.
                if (x.isCondition)
                    Services().ConditionToValue(g, node, x);
                const bool inA = (x.inRegister || x.isRegisterVariable) && x.reg == reg::A;
                if (!inA) {
                    // A constant not yet loaded has no register to move from, so it is loaded
                    // first and x.reg is valid below.
                    if (x.isConstant && !x.constantLoaded)
                        Services().LoadConstantToRegister(g, node, x);
                    // The source is released before the move; its contents are still read by the
                    // very next call, and the operand is then changed to name A.
                    g.Registers().Free(x.reg);
                    Services().MoveRegister(g, node, reg::A, x.reg, 0);
                    x.reg = reg::A;
                }
            } else if (g.returnLocation >= 0 && g.operandCount > 0) {
                CodeGenOperand& x = g.Top();
                CodeGenOperand slot;
                slot.node = node;
                slot.inMemory = 1;
                slot.type = x.type;
                slot.rawType = x.rawType;
                // Scratchpad slots are addressed relative to the function's frame symbol, class 2
                // for the engine scratchpad and 1 for the global one. If both settings are on, the
                // engine's wins.
                if (g.Helper().settings.globalScratchpad || g.Helper().settings.engineScratchpad) {
                    slot.memoryClass = g.Helper().settings.engineScratchpad ? 2 : 1;
                    // The caller reads it from this function's frame variable, wherever the linker puts it.
                    slot.symbol = g.scratchpadFrameSymbol;
                    slot.offset = g.returnLocation;
                } else {
                    slot.memoryClass = MEMORY_STACK_FRAME;
                    // Where the caller reads it: the type's own offset in its first word.
                    const SymbolType* t = SymbolType::SkipTypedefs(x.type);
                    // With a return location of 8 and a word offset of 3 the value is stored at
                    // 11, so a value narrower than its word lands where the caller looks for it.
                    slot.offset = g.returnLocation + (t ? t->m_wordOffset : InWordOffset(x.type));
                }
                Services().CopyMemory(g, node, slot, x);
            }
            // The steps above may have given up on the function, in which case no ending is
            // written.
            if (g.Skipping())
                return true;
            // A thread has no caller to go back to, so it finishes with an instruction carrying
            // the end field. Other functions leave through one shared FUNC_END label.
            if (g.isThread) {
                if (BuildSingleField(g.instruction, EIV_END_END, g.Texts(), false) != 0)
                    g.ReportBuilderFailure(node);
                else
                    g.WriteInstruction();
            } else {
                g.EmitJump(FunctionEnd(g, node).c_str(), node);
            }
            return true;
        }

    private:
        static std::string FunctionEnd(G& g, const IntermediateNode* node) {
            std::string mangled;
            g.MangleLocalLabel("FUNC_END", mangled, node);
            return mangled;
        }
    };

    class Block : public Base {
    public:
        using Base::Base;
        bool Generate(G& g, IntermediateNode* node) override;
        bool Complete(G& g, IntermediateNode* node) override;
    };

    // Complete runs once the whole tree has been generated, which puts the entry tables after the
    // code. Without tables it writes nothing.
    class Root : public Base {
    public:
        using Base::Base;
        bool Complete(G& g, IntermediateNode*) override {
            if (!m_owner.m_tables)
                return true;
            for (const EntryTableRecord& table : *m_owner.m_tables)
                WriteTable(g, table);
            return true;
        }

    private:
        static void WriteTable(G& g, const EntryTableRecord& table) {
            if (!table.sourceFile.empty())
                Cc_Pipeline::WriteFileDirective(g.Helper(), g.Out().File(), table.sourceFile.c_str());
            // Writes one .defentry record for each of the table's 32 entries, with the index taken
            // from the position in the array.
            for (int32_t i = 0; i < 32; ++i) {
                const EntryTableRecord::Entry& e = table.entries[i];
                // Encoding 1 is standard and every other value alternate. In the same way a
                // preload of 0 is dont_care, 1 is lo and anything else hi.
                g.Out().Printf(".defentry; .ettype %s; ", table.encoding == 1 ? "standard" : "alternate");
                // A pin direction of 0 means none was given, and the directive is left out; a
                // negative function number does the same for .etcfsr below.
                if (table.pinDirection != 0)
                    g.Out().Printf(".etpin %s; ", table.pinDirection == 1 ? "input" : "output");
                g.Out().Printf(".etpuclass %s; .ettable %s; ", table.className.c_str(),
                               table.tableName.c_str());
                g.Out().Printf(".etlabel %s; .index %d; .etpreload %s; .etmatch %s; .line %d; ",
                               e.label.c_str(), static_cast<int>(i),
                               e.preload == 0   ? "dont_care"
                               : e.preload == 1 ? "lo"
                                                : "hi",
                               e.match ? "enabled" : "disabled", static_cast<int>(e.line));
                if (table.functionNumber >= 0)
                    g.Out().Printf(".etcfsr %d; ", static_cast<int>(table.functionNumber));
                g.Out().Write(".endentry;\n");
            }
            g.Out().Write("\n");
        }
    };
};

// ---------------------------------------------------------------------------------------------------------
// Blocks.

bool Statement_Code::Kinds::Block::Generate(G& g, IntermediateNode* node) {
    // Opens the block: pushes markers, writes the debug records, then places variables in order of
    // claim. Declared registers come first, then the most used candidates while registers last,
    // and what remains gets frame slots.
    ScopeBlock* scope = node->Scope();
    // Counts the blocks opened during an atomic region, so that Complete can tell when the block
    // holding its start is being left.
    if (g.atomicAccumulate)
        ++g.atomicBlockDepth;
    // Marks where this block's bindings begin; Complete frees registers back to this entry and
    // stops. The frame list gets the same marker with the current offset on top of it.
    g.registerSaves.push_back({-1, nullptr});
    g.frameSaves.push_back({-1, nullptr});
    g.frameSaves.push_back({g.frameOffset, nullptr});
    g.currentScope = scope;
    const char* name = scope && scope->m_labelText ? scope->m_labelText.get() : "";
    g.Out().Printf(".def; .bb; .scl %d; .tag %s; .endef;\n", SCOPE_CLASS, name);
    // The markers and the .bb record are already written, so Complete can undo a block without a
    // scope in the same way.
    if (!scope)
        return true;
    std::vector<Symbol*> variables;
    // Also holds the register variables of nested blocks, whose registers have to be kept away
    // from the candidates below.
    CollectRegisterVariables(scope, variables, G::CANDIDATE_LIMIT, true);
    auto takeRegister = [&](const Symbol* s) {
        // A register named in the source is claimed if the allocator manages it; a register
        // outside its pool needs no claim.
        if (s->m_storageClass != STORAGE_NAMED_REGISTER || IsRegisterAllocatable(g, s->m_location))
            g.Registers().Claim(s->m_location);
    };
    // Parameters in registers are claimed without a binding entry, so the end of this block does
    // not free them through registerSaves.
    for (Symbol* p = scope->m_parameters; p; p = p->m_next) {
        if (p->m_isRegister)
            takeRegister(p);
        WriteDirectives(g, p, true);
    }
    for (SymbolType* t = scope->m_types; t; t = t->m_nextMember)
        cc::WriteTypeDirectives(t, g.Out().File(), 0);
    for (Symbol* l = scope->m_locals; l; l = l->m_next) {
        // An unused local is reported and claims no register, even if it was declared as a
        // register variable.
        if (l->m_useCount == 0) {
            g.Report(350, node, CC_SEV_WARNING, "variable '%s' not used", l->m_name ? l->m_name : "");
            continue;
        }
        if (!l->m_isRegister)
            continue;
        // The binding entry is what makes Complete free the register when the block ends.
        AddRegisterVariableBinding(g, l->m_location, l);
        takeRegister(l);
        WriteDirectives(g, l, false);
    }
    // Candidates ranked by use count across the block and its nested blocks; a stable exchange sort
    // keeps equal counts in collection order.
    std::vector<Symbol*> candidates;
    CollectRegisterCandidates(scope, candidates, G::CANDIDATE_LIMIT, true);
    // Sorts by falling use count: counts of 2, 5, 5 become 5, 5, 2 with the two fives in their old
    // order. Writing pass + 1 on the left avoids wrapping below zero when the list is empty.
    for (size_t pass = 0; pass + 1 < candidates.size(); ++pass)
        for (size_t i = 0; i + 1 < candidates.size() - pass; ++i)
            if (candidates[i]->m_useCount < candidates[i + 1]->m_useCount)
                std::swap(candidates[i], candidates[i + 1]);
    std::vector<Symbol*> nestedMarked;
    // Hands out registers from the most used candidate down. Candidates of nested blocks take
    // part, so a busy inner variable is not robbed of its register by a seldom used outer one.
    for (Symbol* c : candidates) {
        if (c->m_useCount == 0)
            continue;
        bool isParameter = false;
        for (const Symbol* p = scope->m_parameters; p; p = p->m_next)
            isParameter = isParameter || p == c;
        // Parameters have had their place settled by the pass above and are not moved here.
        if (isParameter)
            continue;
        std::vector<int32_t> held;
        // Claims the free registers that declared register variables, nested ones included, will
        // need later, so the allocation below cannot pick one. They are released straight after
        // it.
        for (const Symbol* v : variables) {
            const int32_t r = v->m_location;
            if (r < 0 || r >= reg::TRACKED || g.Registers().InUse(r))
                continue;
            if (v->m_storageClass == STORAGE_NAMED_REGISTER && !IsRegisterAllocatable(g, r))
                continue;
            g.Registers().Claim(r);
            held.push_back(r);
        }
        const int32_t r = g.Registers().AllocateRegisterVariable();
        for (int32_t h : held)
            g.Registers().Free(h);
        // No register is left, so this candidate and the less used ones behind it stay in memory.
        if (r < 0)
            break;
        if (IsDeclaredInScope(scope, c)) {
            BindRegisterVariable(g, node, c, r);
            WriteDirectives(g, c, false);
        } else {
            // A variable of a nested block just reserves its share here: it is marked without a
            // binding entry or directives, because its own block will place it.
            c->m_isRegister = 1;
            c->m_location = r;
            nestedMarked.push_back(c);
        }
    }
    // Withdraws the reservations once the ranking is done. The nested block then starts with
    // unmarked candidates and repeats the choice with the registers free at that time.
    for (Symbol* c : nestedMarked) {
        g.Registers().Free(c->m_location);
        c->m_isRegister = 0;
        c->m_location = -1;
    }
    const bool scratchpad = g.Helper().settings.globalScratchpad || g.Helper().settings.engineScratchpad;
    for (Symbol* l = scope->m_locals; l; l = l->m_next) {
        // An unused local's initializer still stores to it.
        if ((l->m_useCount == 0 && l->m_initializerCount == 0) || l->m_isRegister)
            continue;
        // Constants need no storage in the frame and get their directives alone.
        if (!l->m_isConstant) {
            // Set before the slot is requested and the directives are written, since both take the
            // symbol in its changed state.
            if (scratchpad)
                l->m_storageClass = STORAGE_STATIC;
            Services().AllocateFrameSlot(g, l);
        }
        WriteDirectives(g, l, false);
    }
    for (Symbol* s = scope->m_statics; s; s = s->m_next)
        WriteDirectives(g, s, false);
    // Keeps the largest offset reached so far; Complete reports it as the stack usage.
    if (g.frameOffset > g.frameMax)
        g.frameMax = g.frameOffset;
    return true;
}

// Undoes Generate in reverse: writes the .eb record, frees the block's registers, takes the frame
// offset back and returns to the enclosing scope.
bool Statement_Code::Kinds::Block::Complete(G& g, IntermediateNode* node) {
    ScopeBlock* scope = node->Scope();
    if (g.Out().File()) {
        if (node->sourceFile)
            WriteLineDirective(g, node->sourceFile, node->line, node->SourceText());
        const bool scratchpad = g.Helper().settings.globalScratchpad || g.Helper().settings.engineScratchpad;
        const char* name = scope && scope->m_labelText ? scope->m_labelText.get() : "";
        // Stack usage is given as 0 under a scratchpad setting, where locals do not live on the
        // stack.
        g.Out().Printf(".def; .eb; .scl %d; .tag %s; .stackUsage %d; .scratchpadUsage %d; .endef;\n",
                       SCOPE_CLASS, name, static_cast<int>(scratchpad ? 0 : g.frameMax),
                       static_cast<int>(g.scratchpadUsage));
    }
    // Pops down to and including this block's marker. A real binding has a register number and a
    // symbol, so it cannot be mistaken for one.
    while (!g.registerSaves.empty()) {
        const G::Register_Save save = g.registerSaves.back();
        g.registerSaves.pop_back();
        if (save.reg == -1 && !save.symbol)
            break;
        if (save.reg >= 0 && save.reg < reg::TRACKED)
            g.Registers().Free(save.reg);
    }
    // The entry just above the marker holds the offset at entry.
    int32_t entryOffset = g.frameOffset;
    // Entries come off newest first and each overwrites the result, so the last one before the
    // marker remains. With 8 stored at entry and later entries above it, the loop ends with 8.
    while (!g.frameSaves.empty()) {
        const G::Frame_Save save = g.frameSaves.back();
        g.frameSaves.pop_back();
        if (save.offset == -1 && !save.symbol)
            break;
        entryOffset = save.offset;
    }
    // The space of this block becomes available to the next one, while frameMax keeps the peak.
    g.frameOffset = entryOffset;
    // A block opened after the region began brings the depth back to where it was. If the depth is
    // 0 here, the block being left was not counted on entry, so the region would outlive it and
    // error 541 is given.
    if (g.atomicAccumulate && --g.atomicBlockDepth < 0)
        g.Report(541, node, CC_SEV_ERROR,
                 "Leaving scope of _AtomicBegin() and no _AtomicEnd() has been found");
    // A scope without a parent, or a block without a scope, falls back to the global scope.
    g.currentScope = scope && scope->m_parent ? scope->m_parent : g.globalScope;
    return true;
}

// ---------------------------------------------------------------------------------------------------------

Statement_Code::Statement_Code(Statement_Services& services) : m_services(services) {}

Statement_Code::~Statement_Code() = default;

// Registers the handlers with the generator. They are built on the first call and reused later;
// the generator receives plain pointers, so this object must outlive its use of them.
void Statement_Code::Install(G& g) {
    if (m_code.empty()) {
        m_code.push_back(std::make_unique<Kinds::Statement>(*this));
        m_code.push_back(std::make_unique<Kinds::Block>(*this));
        m_code.push_back(std::make_unique<Kinds::If>(*this));
        m_code.push_back(std::make_unique<Kinds::Then>(*this));
        m_code.push_back(std::make_unique<Kinds::Else>(*this));
        m_code.push_back(std::make_unique<Kinds::Return>(*this));
        m_code.push_back(std::make_unique<Kinds::For>(*this));
        m_code.push_back(std::make_unique<Kinds::While>(*this));
        m_code.push_back(std::make_unique<Kinds::Do_While>(*this));
        m_code.push_back(std::make_unique<Kinds::Break>(*this));
        m_code.push_back(std::make_unique<Kinds::Continue>(*this));
        m_code.push_back(std::make_unique<Kinds::Label>(*this));
        m_code.push_back(std::make_unique<Kinds::Goto>(*this));
        m_code.push_back(std::make_unique<Kinds::Root>(*this));
    }
    // Paired with m_code by position, so the order here must match the order of construction
    // above. A new handler needs its entry at the same place in both lists.
    const int32_t kinds[] = {IN_STATEMENT,
                             IN_COMPOUND_STATEMENT,
                             IN_IF_STATEMENT,
                             IN_THEN_STATEMENT,
                             IN_ELSE_STATEMENT,
                             IN_RETURN_STATEMENT,
                             IN_FOR_LOOP_STATEMENT,
                             IN_WHILE_LOOP_STATEMENT,
                             IN_DO_WHILE_LOOP_STATEMENT,
                             IN_BREAK_STATEMENT,
                             IN_CONTINUE_STATEMENT,
                             IN_LABEL_STATEMENT,
                             IN_GOTO_STATEMENT,
                             IN_ROOT};
    for (size_t i = 0; i < m_code.size(); ++i)
        g.SetKindCode(kinds[i], m_code[i].get());
    // Index 2 is the If handler, which tells the two forms apart by the node's kind. Inserting a
    // handler ahead of it would shift this index.
    g.SetKindCode(IN_IF_ELSE_STATEMENT, m_code[2].get());
    // Switch statements and their labels are handled by objects from the switch code, which this
    // class does not own.
    for (const int32_t kind :
         {IN_SWITCH_STATEMENT, IN_STATE_SWITCH_STATEMENT, IN_CASE_STATEMENT, IN_DEFAULT_STATEMENT})
        g.SetKindCode(kind, SwitchKindCode(kind));
}

} // namespace codegen
