#pragma once
// The code generator's visitor: it walks the intermediate trees and writes fitted instructions,
// labels and directives into the object text. This is the spine: the visitor's state, its operand
// stack, the entry and exit work of every node, labels and jumps. The code of each node kind, and
// the register work of other parts, come through the small interfaces below; a kind without code
// of its own yet is a stand-in that writes nothing, notes what is missing and skips the rest of its
// function.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/cc/codegen/CodeGenOperand.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/Library_Functions.h"
#include "toolchain/cc/codegen/Tree_Queries.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"

class ParseHelper;
class ScopeBlock;
class Symbol;
class SymbolType;
struct Cc_File_Ref;
class IntermediateNodeCodeGenAction;

namespace codegen {

class Access_Services;
class Parking_Store;
struct Register_Order;

// The one place the generator writes its object text through.
class Object_Out {
public:
    explicit Object_Out(FILE* file = nullptr) : m_file(file) {}
    void SetFile(FILE* file) { m_file = file; }
    FILE* File() const { return m_file; }
    void Write(const char* text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Flush();

private:
    FILE* m_file;
};

// The registers as the spine uses them: the front end's seam, and taking, freeing and the dump.
class Code_Registers : public RegisterAllocator {
public:
    // Marks the register handed out (a part of p marks p); the previous in-use flag.
    virtual int32_t Claim(int32_t registerNumber) = 0;
    // Clears the in-use flag of ids 0 to 11; others are ignored.
    virtual void Free(int32_t registerNumber) = 0;
    // "%s=%d, " for ids 0 to 11.
    virtual void Dump(std::string& out) const = 0;
    virtual bool InUse(int32_t registerNumber) const = 0;
    // The next free register of the function's register-variable order, taken; -1 when none is left.
    virtual int32_t AllocateRegisterVariable() = 0;
    // The first free register of the order that passes the filter (Code_Register_Allocator::Filter), taken;
    // -1 when none.
    virtual int32_t Allocate(const Register_Order& order, int32_t filter) = 0;
};

// The code of one node kind: Generate is the kind's part of the PreVisit (its result says whether
// the children are visited), Complete its part of the PostVisit.
class Node_Code {
public:
    virtual ~Node_Code() = default;
    virtual bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) = 0;
    virtual bool Complete(IntermediateNodeCodeGenAction& g, IntermediateNode* node) = 0;
};

// The register requests of the spine: the temporary of a cached array reference and the reload of
// parked registers. By default they are the real requests; tests install recorders.
class Register_Requests {
public:
    virtual ~Register_Requests() = default;
    // A temporary register for a cached address; -1 when none is left.
    virtual int32_t TakeTemporary(IntermediateNodeCodeGenAction& g, IntermediateNode* node) = 0;
    // Moves one register into another.
    virtual void MoveRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t from,
                              int32_t to) = 0;
    // Reloads the variable into the register it lent out.
    virtual void ReloadVariable(IntermediateNodeCodeGenAction& g, IntermediateNode* node, Symbol* variable,
                                int32_t registerNumber) = 0;
};

} // namespace codegen

class IntermediateNodeCodeGenAction : public BaseNodeAction {
public:
    static constexpr int32_t OPERAND_LIMIT = 100;
    static constexpr int32_t LABEL_SIZE = 1024;
    // Register variables and candidates a block considers, its nested blocks' included.
    static constexpr int32_t CANDIDATE_LIMIT = 512;
    // Register ids of the preserved registers c and d.
    static constexpr int32_t REGISTER_C = 4;
    static constexpr int32_t REGISTER_D = 5;

    IntermediateNodeCodeGenAction(ParseHelper& helper, codegen::Code_Registers& registers);
    ~IntermediateNodeCodeGenAction() override;
    IntermediateNodeCodeGenAction(const IntermediateNodeCodeGenAction&) = delete;
    IntermediateNodeCodeGenAction& operator=(const IntermediateNodeCodeGenAction&) = delete;

    // The visit protocol, driven by Walk: BeforeChild, PreVisit (GenerateNode), PostVisit
    // (CompleteNode), AfterChild.
    void BeforeChild(BaseNode* node, int32_t childIndex) override;
    bool PreVisit(BaseNode* node) override;
    bool PostVisit(BaseNode* node) override;
    void AfterChild(BaseNode* node, int32_t childIndex) override;

    // The whole protocol over a tree, without recursion: PreVisit; when it is true each child (last
    // to first with the reverse-order flag) between BeforeChild and AfterChild; then PostVisit, also
    // after a false PreVisit. Its result is the root's PostVisit.
    bool Walk(IntermediateNode* node);
    // For a handler that drives its children itself: BeforeChild, the child's walk, AfterChild.
    bool VisitChild(IntermediateNode* node, int32_t childIndex);

    bool GenerateNode(IntermediateNode* node);
    bool CompleteNode(IntermediateNode* node);

    // Installing code: a kind's code (null restores the default), the register requests.
    void SetKindCode(int32_t kind, codegen::Node_Code* code);
    // The code installed for the kind; null when none is.
    codegen::Node_Code* KindCode(int32_t kind) const {
        return kind >= 0 && kind < IN_KIND_END ? m_kindCode[kind] : nullptr;
    }
    void SetRegisterRequests(codegen::Register_Requests* requests) { m_requests = requests; }
    // What operand code asks of the parts below it; null restores the unbuilt ones.
    void SetAccessServices(codegen::Access_Services* services) { m_access = services; }
    codegen::Access_Services& Access();
    // The compilation's parking symbols; without one the visitor keeps its own.
    void SetParking(codegen::Parking_Store* parking) { m_parking = parking; }
    codegen::Parking_Store& Parking();
    // The root holds entry tables to write: it then has code of its own, not built yet.
    void SetRootHasEntryTables(bool has) { m_rootHasEntryTables = has; }

    // A function definition's opening and closing work, and the whole code of a call (its arguments
    // included); a call's value is left on the operand stack.
    void GeneratePrologue(IntermediateNode* function);
    void GenerateEpilogue(IntermediateNode* function);
    void GenerateCall(IntermediateNode* call);
    // A number of the symbol, unique in the visit.
    int32_t SymbolNumber(const Symbol* symbol);

    // The kind stand-in's part: what was missing, once each in the order met, and the skip of the rest of
    // the function around the node.
    void NoteMissing(const std::string& what);
    const std::vector<std::string>& MissingCode() const { return m_missing; }
    void SkipRestOfFunction(IntermediateNode* node);
    bool Skipping() const { return m_skipUntil != nullptr; }

    // The operand stack. Outside 0..99 nothing is written or read: a push there reports message 2,
    // and an operand read there is a cleared one.
    CodeGenOperand& Push(IntermediateNode* node);
    void Pop(int32_t count = 1);
    // The operand `down` places below the top (0 the top).
    CodeGenOperand& Top(int32_t down = 0);
    // The operand's type; a single-bit type gives its bit offset too.
    static void SetOperandType(CodeGenOperand& operand, SymbolType* type);
    void SwapTop();

    // Shared operations of the node handlers.
    void DefineLabel(const char* label);
    // False, after an error at the node, when the function's name and the label together are too long.
    bool MangleLocalLabel(const char* label, std::string& mangled, const IntermediateNode* node);
    void EmitJump(const char* label, const IntermediateNode* node);
    // The branch targets of a condition: the target when true, then the one when false.
    void PushBranchTargets(const std::string& whenTrue, const std::string& whenFalse);
    void PopBranchTargets();
    // Message 500 with the builder's two texts, at the node.
    void ReportBuilderFailure(const IntermediateNode* node, const char* format = "\n%s %s\n");
    // Writes "\t%s\n" with the builder's text.
    void WriteInstruction();
    // The end of an accumulated instruction: the accumulate flag cleared, the instruction fitted and
    // written; a fit failure is message 500 with the accumulated form's text. False after a failure.
    bool EmitAccumulated(const IntermediateNode* node);
    // The move of one register into another (none onto itself, except chan), written; a failure is
    // message 500. False after a failure.
    bool EmitMove(const IntermediateNode* node, int32_t to, int32_t from);
    void Report(int32_t id, const IntermediateNode* node, int32_t severity, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void ReportAt(int32_t id, const Cc_File_Ref* file, int32_t line, int32_t severity, const char* format,
                  ...) __attribute__((format(printf, 6, 7)));

    // The builders' texts are the visitor's own.
    codegen::Builder_Texts Texts() { return {builderError1, builderError2, instructionText}; }
    ParseHelper& Helper() { return m_helper; }
    codegen::Code_Registers& Registers() { return *registers; }
    codegen::LibraryHelper& Library() { return *library; }
    codegen::Object_Out& Out() { return out; }

    // The visitor's state.
    codegen::Object_Out out;
    int32_t depth = 0;
    int32_t ifCounter = 0;
    int32_t testCount = 0;
    int32_t frameOffset = 0;
    int32_t frameMax = 0;
    int32_t scratchpadUsage = 0;
    int32_t returnLocation = -2;
    int32_t rarSaveOffset = 0;
    int32_t nonVolatileSaveOffset = 0;
    int32_t saveAreaSize = 0;
    // The arguments and the return slot the caller lays out below the callee's own slots.
    int32_t callerBuiltArea = 0;
    struct Saved_Register {
        int32_t reg = -1;
        Symbol* symbol = nullptr;
    };
    Saved_Register savedRegisters[2];
    int32_t savedRegisterCount = 0;
    Symbol* scratchpadFrameSymbol = nullptr;
    Symbol* returnAddressSymbol = nullptr;
    uint8_t readsConstantTable = 0;
    int32_t lastLine = -1;
    int32_t sequencePointCount = 0;
    int32_t andCounter = 0;
    int32_t orCounter = 0;
    int32_t condExprCounter = 0;
    int32_t rarRegionCounter = 0;
    int32_t nonVolatileRegionCounter = 0;
    uint8_t inLoop = 0;
    uint8_t inSwitch = 0;
    uint8_t inStateSwitch = 0;
    char continueLabel[LABEL_SIZE] = {};
    char breakLabel[LABEL_SIZE] = {};
    int32_t loopLabelCounter = 0;
    int32_t loopNameCounter = 0;
    int32_t switchCounter = 0;
    int32_t currentSwitch = 0;
    int32_t caseIndex = 0;
    uint8_t conditionContext = 0;
    uint8_t nonVolatileTemporaryLive = 0;
    // The temporary whose register was probed from the temporary order: its release clears the flag.
    const Symbol* probedTemporary = nullptr;
    uint8_t isThread = 0;
    uint8_t needsStackFrame = 0;
    uint8_t callsFunction = 0;
    uint8_t entryConditionScope = 0;
    Symbol* functionSymbol = nullptr;
    SymbolType* currentClass = nullptr;
    ScopeBlock* globalScope = nullptr;
    ScopeBlock* currentScope = nullptr;
    uint8_t afterNoReturnCall = 0;
    ETpuOpcode instruction;
    std::string builderError1;
    std::string builderError2;
    std::string instructionText;
    uint8_t atomicAccumulate = 0;
    int32_t atomicBlockDepth = 0;
    int32_t atomicRegionCounter = 0;
    int32_t atomicNesting = 0;
    std::string atomicRegionName;
    int32_t coherentRegionCounter = 0;
    int32_t callCounter = 0;
    int32_t volatileSaveCounter = 0;
    int32_t stackFrameCounter = 0;
    // The generated labels' numbers that no other counter gives.
    int32_t labelCounter = 0;
    // One number per memory access, whether its region is written or not.
    int32_t volatileRegionCounter = 0;
    int32_t statementFlags[4] = {};
    codegen::LibraryHelper* library = nullptr;
    CodeGenOperand operands[OPERAND_LIMIT];
    int32_t operandCount = 0;
    uint8_t lvalueContext = 0;
    std::vector<uint8_t> lvalueStack;
    // The if numbers, the branch-target pairs and the two tables grow with the nesting: the parser
    // takes far deeper nesting than a fixed table would.
    std::vector<int32_t> ifStack;
    std::vector<std::string> trueTargets;
    std::vector<std::string> falseTargets;
    codegen::Code_Registers* registers;
    struct Register_Save {
        int32_t reg = -1;
        Symbol* symbol = nullptr;
    };
    std::vector<Register_Save> registerSaves;
    struct Frame_Save {
        int32_t offset = -1;
        Symbol* symbol = nullptr;
    };
    std::vector<Frame_Save> frameSaves;
    // The source file of the last line directive.
    const Cc_File_Ref* lastFile = nullptr;
    int32_t knownContents[6] = {-1, -1, -1, -1, -1, -1};
    // One number per shift by a register count, shared by its two labels.
    int32_t shiftLabelCounter = 0;

private:
    void VReport(int32_t id, const Cc_File_Ref* file, int32_t line, int32_t severity, const char* format,
                 va_list arguments);
    void TraceRegisters(const char* format, int32_t kind);
    void DropSkippedState();
    void ReleasedTemporary(const Symbol* temporary);
    codegen::Node_Code& CodeOf(int32_t kind);
    bool EnterCachedNode(IntermediateNode* node);

    ParseHelper& m_helper;
    codegen::Node_Code* m_kindCode[IN_KIND_END] = {};
    codegen::Register_Requests* m_requests = nullptr;
    codegen::Access_Services* m_access = nullptr;
    codegen::Parking_Store* m_parking = nullptr;
    std::unique_ptr<codegen::Parking_Store> m_ownParking;
    bool m_rootHasEntryTables = false;
    std::vector<std::string> m_missing;
    // The node whose PostVisit ends the skip of the rest of a function.
    IntermediateNode* m_skipUntil = nullptr;
    // A cached node finished at its entry: its PostVisit has nothing left to do.
    IntermediateNode* m_completedAtEntry = nullptr;
    // Set by the walk for the PostVisit of a node whose automatic descent ran last to first over two
    // children or more.
    bool m_reversedDescent = false;
    CodeGenOperand m_outside;
    std::unordered_map<const Symbol*, int32_t> m_symbolNumbers;
};
