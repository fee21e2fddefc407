#pragma once
// The code of the statement kinds: statements and their lines, blocks with their variables and debug
// scopes, if and if-else, the three loops, break, continue, labels, goto, return, and the root's
// entry tables. What statements ask of the code of expressions, tests, frames, register requests and
// emitters comes through Statement_Services.

#include <cstdint>
#include <memory>
#include <vector>

#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/frontend/CodeGenerator.h"

class Symbol;

namespace codegen {

class Statement_Services {
public:
    virtual ~Statement_Services() = default;
    // Tests and conditions.
    virtual void InvalidateFlags(IntermediateNodeCodeGenAction& g) = 0;
    // A branch to the label, taken when the condition has the sense given.
    virtual void BranchOnCondition(IntermediateNodeCodeGenAction& g, IntermediateNode* node,
                                   CodeGenOperand& condition, const char* label, bool whenTrue) = 0;
    virtual void ConditionToValue(IntermediateNodeCodeGenAction& g, IntermediateNode* node,
                                  CodeGenOperand& condition) = 0;
    // Frames: the slot's offset.
    virtual int32_t AllocateFrameSlot(IntermediateNodeCodeGenAction& g, Symbol* symbol) = 0;
    virtual void CopyMemory(IntermediateNodeCodeGenAction& g, IntermediateNode* node,
                            CodeGenOperand& destination, CodeGenOperand& source) = 0;
    // Register requests: the real ones unless a test records them.
    virtual int32_t RequestLoadRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node);
    virtual void LoadConstantToRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node,
                                        CodeGenOperand& operand);
    // Emitters.
    virtual void MoveRegister(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t to,
                              int32_t from, int32_t add) = 0;
    virtual void AccessVariable(IntermediateNodeCodeGenAction& g, IntermediateNode* node, Symbol* variable,
                                int32_t registerNumber, int32_t bits, bool write) = 0;
};

// The services not built yet: each notes what is missing and skips the rest of its function.
Statement_Services& UnbuiltStatementServices();

class Cse_Code;

// The statement kinds' code, installed in a visitor; it must outlive the visits.
class Statement_Code {
public:
    explicit Statement_Code(Statement_Services& services);
    ~Statement_Code();
    Statement_Code(const Statement_Code&) = delete;
    Statement_Code& operator=(const Statement_Code&) = delete;

    void Install(IntermediateNodeCodeGenAction& g);
    // Finished entry tables, written at the root's end.
    void SetEntryTables(const std::vector<EntryTableRecord>* tables) { m_tables = tables; }
    // The common-subexpression search each statement runs under optimisation 0x20; none runs without.
    void SetCse(Cse_Code* cse) { m_cse = cse; }

    struct Kinds;

private:
    Statement_Services& m_services;
    const std::vector<EntryTableRecord>* m_tables = nullptr;
    Cse_Code* m_cse = nullptr;
    std::vector<std::unique_ptr<Node_Code>> m_code;
};

// The line directive of a position: the file first when it changed, then the line when file or line
// changed.
void WriteLineDirective(IntermediateNodeCodeGenAction& g, const Cc_File_Ref* file, int32_t line,
                        const char* sourceText);

// The register-variable table and the scope queries of register variables.
bool IsDeclaredInScope(ScopeBlock* scope, const Symbol* symbol);
// Parameters and locals marked as register variables, of the scope and its nested scopes (and, unless
// thisScopeOnly, its following siblings), up to the limit.
void CollectRegisterVariables(ScopeBlock* scope, std::vector<Symbol*>& found, int32_t limit,
                              bool thisScopeOnly);
// Parameters and locals that may live in a register and do not yet.
void CollectRegisterCandidates(ScopeBlock* scope, std::vector<Symbol*>& found, int32_t limit,
                               bool thisScopeOnly);
// Parameters and locals without a register or an address of their own that cannot live in a register:
// they need the frame.
void CollectMemoryLocals(ScopeBlock* scope, std::vector<Symbol*>& found, int32_t limit, bool thisScopeOnly);
void AddRegisterVariableBinding(IntermediateNodeCodeGenAction& g, int32_t registerNumber, Symbol* symbol);
// The register bound, or -1.
int32_t BindRegisterVariable(IntermediateNodeCodeGenAction& g, const IntermediateNode* node, Symbol* symbol,
                             int32_t registerNumber);
int32_t FindRegisterVariableBinding(const IntermediateNodeCodeGenAction& g, const Symbol* symbol);

} // namespace codegen
