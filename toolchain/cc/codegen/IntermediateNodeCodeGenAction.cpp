#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"

#include <cstring>
#include <utility>

#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Access_Services.h"
#include "toolchain/cc/codegen/Condition_Code.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace codegen {

void Object_Out::Write(const char* text) {
    if (m_file && text)
        std::fputs(text, m_file);
}

void Object_Out::Printf(const char* format, ...) {
    if (!m_file)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(m_file, format, arguments);
    va_end(arguments);
}

void Object_Out::Flush() {
    if (m_file)
        std::fflush(m_file);
}

namespace {

// The kinds without code of their own: only their children are visited.
class Children_Only : public Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
};

// A kind whose code is not built yet: nothing is written, and the rest of its function is skipped.
class Unbuilt_Kind : public Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        char what[96];
        std::snprintf(what, sizeof what, "%s (%d)", IntermediateNode::KindName(node->kind),
                      static_cast<int>(node->kind));
        g.NoteMissing(what);
        g.SkipRestOfFunction(node);
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
};

class Real_Requests : public Register_Requests {
public:
    int32_t TakeTemporary(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        return RequestTempRegister(g, node);
    }
    void MoveRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t from,
                      int32_t to) override {
        g.EmitMove(node, to, from);
    }
    void ReloadVariable(IntermediateNodeCodeGenAction& g, IntermediateNode* node, Symbol* variable,
                        int32_t registerNumber) override {
        ReloadParkedRegister(g, node, variable, registerNumber);
    }
};

Children_Only g_childrenOnly;
Unbuilt_Kind g_unbuilt;
Real_Requests g_realRequests;

bool HasOnlyChildren(int32_t kind) {
    switch (kind) {
    case IN_INVALID:
    case IN_SCOPE_BOUND:
    case IN_INITIALIZER:
    case IN_INITIALIZER_LIST_START:
    case IN_INITIALIZER_LIST_END:
    case IN_LABEL:
    case IN_NO_OP:
        return true;
    default:
        return false;
    }
}

bool IsPreserved(int32_t registerNumber) {
    return registerNumber == IntermediateNodeCodeGenAction::REGISTER_C ||
           registerNumber == IntermediateNodeCodeGenAction::REGISTER_D;
}

// The register of a temporary symbol.
int32_t RegisterOf(const Symbol* temporary) {
    return temporary ? temporary->m_location : -1;
}

} // namespace

} // namespace codegen

using namespace codegen;

IntermediateNodeCodeGenAction::IntermediateNodeCodeGenAction(ParseHelper& helper, Code_Registers& allocator)
    : library(new LibraryHelper), registers(&allocator), m_helper(helper) {
    instruction.Reset();
    lvalueStack.reserve(64);
}

IntermediateNodeCodeGenAction::~IntermediateNodeCodeGenAction() {
    delete library;
}

Access_Services& IntermediateNodeCodeGenAction::Access() {
    return m_access ? *m_access : UnbuiltAccessServices();
}

Parking_Store& IntermediateNodeCodeGenAction::Parking() {
    if (m_parking)
        return *m_parking;
    if (!m_ownParking)
        m_ownParking = std::make_unique<Parking_Store>();
    return *m_ownParking;
}

void IntermediateNodeCodeGenAction::SetKindCode(int32_t kind, Node_Code* code) {
    if (kind >= 0 && kind < IN_KIND_END)
        m_kindCode[kind] = code;
}

Node_Code& IntermediateNodeCodeGenAction::CodeOf(int32_t kind) {
    if (kind >= 0 && kind < IN_KIND_END && m_kindCode[kind])
        return *m_kindCode[kind];
    if (HasOnlyChildren(kind) || (kind == IN_ROOT && !m_rootHasEntryTables))
        return g_childrenOnly;
    if (Node_Code* conditions = ConditionKindCode(kind))
        return *conditions;
    return g_unbuilt;
}

void IntermediateNodeCodeGenAction::NoteMissing(const std::string& what) {
    for (const std::string& known : m_missing)
        if (known == what)
            return;
    m_missing.push_back(what);
}

void IntermediateNodeCodeGenAction::SkipRestOfFunction(IntermediateNode* node) {
    if (m_skipUntil)
        return;
    IntermediateNode* until = node;
    for (BaseNode* up = node; up; up = up->GetParent())
        if (static_cast<IntermediateNode*>(up)->kind == IN_FUNCTION) {
            until = static_cast<IntermediateNode*>(up);
            break;
        }
    m_skipUntil = until;
}

// The skipped nodes never completed, so what they opened (operands, sequence points, loops, branch
// targets, atomic regions) would otherwise reach the next function's statements.
void IntermediateNodeCodeGenAction::DropSkippedState() {
    operandCount = 0;
    sequencePointCount = 0;
    testCount = 0;
    conditionContext = 0;
    inLoop = inSwitch = inStateSwitch = 0;
    continueLabel[0] = breakLabel[0] = '\0';
    ifStack.clear();
    trueTargets.clear();
    falseTargets.clear();
    atomicAccumulate = 0;
    atomicBlockDepth = atomicNesting = 0;
    afterNoReturnCall = 0;
    entryConditionScope = 0;
    nonVolatileTemporaryLive = 0;
    probedTemporary = nullptr;
}

// A statement's temporaries are released: once the probed one is, a new one may be probed again.
void IntermediateNodeCodeGenAction::ReleasedTemporary(const Symbol* temporary) {
    if (temporary && temporary == probedTemporary) {
        nonVolatileTemporaryLive = 0;
        probedTemporary = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The walk.

bool IntermediateNodeCodeGenAction::Walk(IntermediateNode* start) {
    if (!start)
        return false;
    struct Frame {
        IntermediateNode* node;
        BaseNode* next; // the next child to visit
        int32_t index;  // its index
        int32_t parentIndex;
        bool reverse;
        int32_t walked;
    };
    std::vector<Frame> frames;
    auto enter = [&](IntermediateNode* node, int32_t parentIndex) {
        Frame f{node, nullptr, 0, parentIndex, false, 0};
        if (PreVisit(node)) {
            f.reverse = node->IsReverseOrder();
            if (f.reverse) {
                f.next = node->GetLastChild();
                f.index = node->CountChildren() - 1;
            } else {
                f.next = node->GetFirstChild();
            }
        }
        frames.push_back(f);
    };
    enter(start, -1);
    bool result = false;
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next) {
            auto* child = static_cast<IntermediateNode*>(top.next);
            const int32_t index = top.index;
            top.next = top.reverse ? child->GetPrev() : child->GetNext();
            top.index += top.reverse ? -1 : 1;
            ++top.walked;
            IntermediateNode* parent = top.node;
            BeforeChild(parent, index);
            enter(child, index); // top is not used after this: the vector may move
            continue;
        }
        const Frame done = top;
        frames.pop_back();
        m_reversedDescent = done.reverse && done.walked >= 2;
        result = PostVisit(done.node);
        m_reversedDescent = false;
        if (!frames.empty())
            AfterChild(frames.back().node, done.parentIndex);
    }
    return result;
}

bool IntermediateNodeCodeGenAction::VisitChild(IntermediateNode* node, int32_t childIndex) {
    auto* child = node ? static_cast<IntermediateNode*>(node->GetChild(childIndex)) : nullptr;
    if (!child)
        return false;
    BeforeChild(node, childIndex);
    const bool result = Walk(child);
    AfterChild(node, childIndex);
    return result;
}

void IntermediateNodeCodeGenAction::BeforeChild(BaseNode* base, int32_t childIndex) {
    lvalueStack.push_back(lvalueContext);
    ++depth;
    const int32_t kind = static_cast<IntermediateNode*>(base)->kind;
    if ((kind >= IN_PRE_INCREMENT && kind <= IN_POST_DECREMENT) || kind == IN_UNARY_ADDRESS ||
        (childIndex == 0 && kind >= IN_ASSIGNMENT && kind <= IN_ASSIGN_BITWISE_XOR))
        lvalueContext = 1;
    else if (kind == IN_UNARY_INDIRECTION || kind == IN_MEMBER_REF_DOT || kind == IN_MEMBER_REF_PTR ||
             kind == IN_ARRAY_REF)
        lvalueContext = 0;
}

void IntermediateNodeCodeGenAction::AfterChild(BaseNode*, int32_t) {
    --depth;
    if (!lvalueStack.empty()) {
        lvalueContext = lvalueStack.back();
        lvalueStack.pop_back();
    }
}

bool IntermediateNodeCodeGenAction::PreVisit(BaseNode* node) {
    if (m_skipUntil)
        return false;
    return GenerateNode(static_cast<IntermediateNode*>(node));
}

bool IntermediateNodeCodeGenAction::PostVisit(BaseNode* base) {
    auto* node = static_cast<IntermediateNode*>(base);
    if (m_skipUntil) {
        if (node == m_skipUntil) {
            m_skipUntil = nullptr;
            DropSkippedState();
        }
        if (node == m_completedAtEntry)
            m_completedAtEntry = nullptr;
        return true;
    }
    if (node == m_completedAtEntry) {
        m_completedAtEntry = nullptr;
        return true;
    }
    return CompleteNode(node);
}

// ---------------------------------------------------------------------------------------------------------
// Entry and exit work of every node.

void IntermediateNodeCodeGenAction::TraceRegisters(const char* format, int32_t kind) {
    if (m_helper.messages.verbosity < 9)
        return;
    std::string dump;
    registers->Dump(dump);
    out.Printf(format, static_cast<int>(kind));
    out.Write(dump.c_str());
    out.Write("\n");
    out.Flush();
}

bool IntermediateNodeCodeGenAction::GenerateNode(IntermediateNode* node) {
    TraceRegisters("//  PRE (%2d): ", node->kind);
    if (operandCount < 0 || operandCount >= OPERAND_LIMIT)
        Report(2, node, CC_SEV_ERROR,
               "code generation operation stack underflow or overflow (factory error - contact Orvanta) : %d",
               static_cast<int>(operandCount));
    if (IsOperatorKind(node->kind) || IsTestKind(node->kind))
        conditionContext = 0;
    const Cc_Code_Fields& code = std::as_const(*node).Code();
    for (int32_t i = 0; i < code.releaseOnEntryCount && i < Cc_Code_Fields::LIST_SIZE; ++i) {
        const int32_t reg = RegisterOf(code.releaseOnEntry[i]);
        if (reg >= 0 && reg < codegen::reg::TRACKED)
            registers->Free(reg);
        if (IsPreserved(reg))
            nonVolatileTemporaryLive = 0;
        ReleasedTemporary(code.releaseOnEntry[i]);
    }
    if (code.cacheUse)
        return EnterCachedNode(node);
    for (int32_t i = 0; i < code.reserveOnEntryCount && i < Cc_Code_Fields::LIST_SIZE; ++i) {
        const int32_t reg = RegisterOf(code.reserveOnEntry[i]);
        registers->Claim(reg);
        if (IsPreserved(reg))
            nonVolatileTemporaryLive = 1;
    }
    return CodeOf(node->kind).Generate(*this, node);
}

// The value is in the temporary's register already: the children are not generated again. For an
// array reference the register holds the element's address, and the access is made from a copy.
bool IntermediateNodeCodeGenAction::EnterCachedNode(IntermediateNode* node) {
    const Cc_Code_Fields& code = std::as_const(*node).Code();
    const bool arrayReference = node->kind == IN_ARRAY_REF;
    const int32_t cached = RegisterOf(code.cacheUse);
    CodeGenOperand& operand = Push(node);
    operand.reg = cached;
    if (arrayReference)
        operand.inRegister = 1;
    else
        operand.isRegisterVariable = 1;
    operand.memoryClass = 5;
    operand.rawType = node->rawType;
    operand.symbol = code.cacheUse;
    SetOperandType(operand, node->type);
    m_completedAtEntry = node;
    if (arrayReference) {
        Register_Requests& requests = m_requests ? *m_requests : g_realRequests;
        const int32_t temporary = requests.TakeTemporary(*this, node);
        if (m_skipUntil)
            return false;
        if (temporary < 0) {
            Report(510, node, CC_SEV_ERROR,
                   "no temporary registers left; try reducing register allocation with -optDis=0x0010");
        } else {
            if (temporary != cached)
                requests.MoveRegister(*this, node, cached, temporary);
            Top().reg = temporary;
        }
        if (m_skipUntil)
            return false;
        // The exit work frees the registers of releaseAfter; the PostVisit that follows does nothing.
        CompleteNode(node);
        return false;
    }
    for (int32_t i = 0; i < code.releaseAfterCount && i < Cc_Code_Fields::LIST_SIZE; ++i) {
        registers->Free(RegisterOf(code.releaseAfter[i]));
        ReleasedTemporary(code.releaseAfter[i]);
    }
    return false;
}

bool IntermediateNodeCodeGenAction::CompleteNode(IntermediateNode* node) {
    const bool reversed = m_reversedDescent;
    m_reversedDescent = false;
    TraceRegisters("// POST (%2d): ", node->kind);
    const Cc_Code_Fields& code = std::as_const(*node).Code();
    for (int32_t i = 0; i < code.releaseAfterCount && i < Cc_Code_Fields::LIST_SIZE; ++i) {
        registers->Free(RegisterOf(code.releaseAfter[i]));
        ReleasedTemporary(code.releaseAfter[i]);
    }
    if (code.cacheUse && node->kind != IN_ARRAY_REF)
        return true;
    for (int32_t i = 0; i < code.borrowedCount && i < Cc_Code_Fields::LIST_SIZE; ++i) {
        Register_Requests& requests = m_requests ? *m_requests : g_realRequests;
        requests.ReloadVariable(*this, node, code.borrowedVariables[i], code.borrowedRegisters[i]);
        if (m_skipUntil)
            return true;
        registers->Claim(code.borrowedRegisters[i]);
    }
    if (code.borrowedCount > 0)
        node->Code().borrowedCount = 0;
    if (reversed)
        SwapTop();
    return CodeOf(node->kind).Complete(*this, node);
}

// ---------------------------------------------------------------------------------------------------------
// The operand stack.

CodeGenOperand& IntermediateNodeCodeGenAction::Push(IntermediateNode* node) {
    const int32_t at = operandCount++;
    if (at < 0 || at >= OPERAND_LIMIT) {
        Report(2, node, CC_SEV_ERROR,
               "code generation operation stack underflow or overflow (factory error - contact Orvanta) : %d",
               static_cast<int>(operandCount));
        m_outside.Clear();
        return m_outside;
    }
    operands[at].Clear();
    operands[at].node = node;
    return operands[at];
}

void IntermediateNodeCodeGenAction::Pop(int32_t count) {
    operandCount -= count;
}

CodeGenOperand& IntermediateNodeCodeGenAction::Top(int32_t down) {
    const int32_t at = operandCount - 1 - down;
    if (at < 0 || at >= OPERAND_LIMIT) {
        m_outside.Clear();
        return m_outside;
    }
    return operands[at];
}

void IntermediateNodeCodeGenAction::SetOperandType(CodeGenOperand& operand, SymbolType* type) {
    operand.type = type;
    if (type && type->m_kind == KIND_BIT) {
        operand.bitOffset = type->m_offset;
        operand.bitPositionReg = -1;
    }
}

void IntermediateNodeCodeGenAction::SwapTop() {
    const int32_t top = operandCount - 1;
    if (top < 1 || top >= OPERAND_LIMIT)
        return;
    std::swap(operands[top], operands[top - 1]);
}

// ---------------------------------------------------------------------------------------------------------
// Labels, jumps and messages.

void IntermediateNodeCodeGenAction::DefineLabel(const char* label) {
    out.Printf(".def %s; .val 0x%x; .scl %d; .type 0x%x; .endef;\n", label, static_cast<unsigned>(-1), 200,
               14);
}

bool IntermediateNodeCodeGenAction::MangleLocalLabel(const char* label, std::string& mangled,
                                                     const IntermediateNode* node) {
    const char* function = functionSymbol && functionSymbol->m_name ? functionSymbol->m_name : "";
    char buffer[LABEL_SIZE];
    if (Text::MangleName(function, label, buffer, sizeof buffer) != 0 || buffer[0] == '\0') {
        Report(200, node, CC_SEV_ERROR, cc_text::LOCAL_LABEL_TOO_LONG,
               static_cast<int>(std::strlen(function) + std::strlen(label ? label : "")));
        mangled.clear();
        return false;
    }
    mangled = buffer;
    return true;
}

void IntermediateNodeCodeGenAction::EmitJump(const char* label, const IntermediateNode* node) {
    if (BuildBranch(instruction, EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, true, label, Texts(),
                    atomicAccumulate != 0) != 0) {
        ReportBuilderFailure(node);
        return;
    }
    if (!atomicAccumulate)
        WriteInstruction();
}

void IntermediateNodeCodeGenAction::PushBranchTargets(const std::string& whenTrue,
                                                      const std::string& whenFalse) {
    trueTargets.push_back(whenTrue);
    falseTargets.push_back(whenFalse);
}

void IntermediateNodeCodeGenAction::PopBranchTargets() {
    if (!trueTargets.empty()) {
        trueTargets.pop_back();
        falseTargets.pop_back();
    }
}

void IntermediateNodeCodeGenAction::ReportBuilderFailure(const IntermediateNode* node, const char* format) {
    Report(500, node, CC_SEV_ERROR, format, builderError1.c_str(), builderError2.c_str());
}

void IntermediateNodeCodeGenAction::WriteInstruction() {
    out.Printf("\t%s\n", instructionText.c_str());
}

bool IntermediateNodeCodeGenAction::EmitAccumulated(const IntermediateNode* node) {
    atomicAccumulate = 0;
    if (EmitOpcode(Texts(), instruction) != 0) {
        ReportBuilderFailure(node, ACCUMULATED_FIT_FAILURE);
        return false;
    }
    WriteInstruction();
    return true;
}

bool IntermediateNodeCodeGenAction::EmitMove(const IntermediateNode* node, int32_t to, int32_t from) {
    bool emitted = false;
    if (BuildMove(instruction, to, from, Texts(), atomicAccumulate != 0, emitted) != 0) {
        ReportBuilderFailure(node);
        return false;
    }
    if (emitted && !atomicAccumulate)
        WriteInstruction();
    return true;
}

void IntermediateNodeCodeGenAction::Report(int32_t id, const IntermediateNode* node, int32_t severity,
                                           const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VReport(id, node ? node->sourceFile : nullptr, node ? node->line : 0, severity, format, arguments);
    va_end(arguments);
}

void IntermediateNodeCodeGenAction::ReportAt(int32_t id, const Cc_File_Ref* file, int32_t line,
                                             int32_t severity, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VReport(id, file, line, severity, format, arguments);
    va_end(arguments);
}

void IntermediateNodeCodeGenAction::VReport(int32_t id, const Cc_File_Ref* file, int32_t line,
                                            int32_t severity, const char* format, va_list arguments) {
    m_helper.VReportMessage(id, file, severity, line, format, arguments);
}
