#pragma once
// The code of the expression kinds: variable and constant leaves, member and array references,
// indirection and address, the unary and binary arithmetic operators with constant folding and their
// immediate forms, the comma, increments, decrements, assignments and the sequence point that closes a
// full expression; and the arithmetic intrinsics. What expressions ask of conversions, shifts and the
// multiply-divide unit, link-time constants, calls and inline assembly comes through
// Expression_Services; memory access and the register emitters through Access_Services.

#include <cstdint>
#include <memory>
#include <vector>

#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"

namespace codegen {

class Expression_Services {
public:
    using G = IntermediateNodeCodeGenAction;
    virtual ~Expression_Services() = default;

    // Conversions: the push-down before a conversion's operand is visited, and the conversion of the top
    // operand to the node's raw type (also for conversion nodes made by the expressions).
    virtual void PushDownConversion(G& g, IntermediateNode* node, int32_t target) = 0;
    virtual void GenerateTypeConversion(G& g, IntermediateNode* node) = 0;
    // destination = source shifted by count (direction 8 left, 9 right); 0 on success.
    virtual int32_t EmitShift(G& g, CodeGenOperand& count, IntermediateNode* node, int32_t destination,
                              CodeGenOperand& source, int32_t direction, bool sampleFlags) = 0;
    // destination = a op b (0 multiply, 1 divide, 2 modulus); 0 on success.
    virtual int32_t EmitMduOperation(G& g, IntermediateNode* node, int32_t destination,
                                     const CodeGenOperand& a, const CodeGenOperand& b, int32_t operation) = 0;
    // destination = source op the named link-time constant; 0 on success.
    virtual int32_t AluLinkConstant(G& g, IntermediateNode* node, int32_t destination, int32_t source,
                                    int32_t operation, const char* constant, const char* className,
                                    bool sampleFlags) = 0;
    // The whole code of a call (its arguments included) and of an inline assembly group.
    virtual void GenerateCall(G& g, IntermediateNode* call) = 0;
    virtual void GenerateInlineAssembly(G& g, IntermediateNode* group) = 0;
};

// The services not built yet: each notes what is missing and skips the rest of its function.
Expression_Services& UnbuiltExpressionServices();

// A layer of services: every call goes on to the services given, but those the layer builds itself.
class Forwarding_Expression_Services : public Expression_Services {
public:
    explicit Forwarding_Expression_Services(Expression_Services& rest) : m_rest(rest) {}
    void PushDownConversion(G& g, IntermediateNode* node, int32_t target) override {
        m_rest.PushDownConversion(g, node, target);
    }
    void GenerateTypeConversion(G& g, IntermediateNode* node) override {
        m_rest.GenerateTypeConversion(g, node);
    }
    int32_t EmitShift(G& g, CodeGenOperand& count, IntermediateNode* node, int32_t destination,
                      CodeGenOperand& source, int32_t direction, bool sampleFlags) override {
        return m_rest.EmitShift(g, count, node, destination, source, direction, sampleFlags);
    }
    int32_t EmitMduOperation(G& g, IntermediateNode* node, int32_t destination, const CodeGenOperand& a,
                             const CodeGenOperand& b, int32_t operation) override {
        return m_rest.EmitMduOperation(g, node, destination, a, b, operation);
    }
    int32_t AluLinkConstant(G& g, IntermediateNode* node, int32_t destination, int32_t source,
                            int32_t operation, const char* constant, const char* className,
                            bool sampleFlags) override {
        return m_rest.AluLinkConstant(g, node, destination, source, operation, constant, className,
                                      sampleFlags);
    }
    void GenerateCall(G& g, IntermediateNode* call) override { m_rest.GenerateCall(g, call); }
    void GenerateInlineAssembly(G& g, IntermediateNode* group) override {
        m_rest.GenerateInlineAssembly(g, group);
    }

protected:
    Expression_Services& m_rest;
};

// The expression kinds' code, installed in a visitor; it must outlive the visits.
class Expression_Code {
public:
    explicit Expression_Code(Expression_Services& services);
    ~Expression_Code();
    Expression_Code(const Expression_Code&) = delete;
    Expression_Code& operator=(const Expression_Code&) = delete;

    void Install(IntermediateNodeCodeGenAction& g);
    // The code installed for the kind; null for a kind of no expression.
    Node_Code* CodeFor(int32_t kind) const;

    struct Kinds;

private:
    Expression_Services& m_services;
    std::vector<std::unique_ptr<Node_Code>> m_code;
    Node_Code* m_byKind[IN_KIND_END] = {};
};

// An arithmetic intrinsic (ids 67 to 114, the call's raw type): its arguments are visited here, and one
// operand is left for the result.
void GenerateAluIntrinsic(IntermediateNodeCodeGenAction& g, IntermediateNode* call);

// The operand's value into a register: a constant through the constant load, a variable loaded, a
// condition made a value; a value already in a register stays.
void ReadValue(IntermediateNodeCodeGenAction& g, CodeGenOperand& operand, IntermediateNode* node);

// The operation code of a binary or compound-assignment kind; -1 for another kind.
int32_t OperationCode(int32_t kind);
// The binary kind a compound assignment computes with; -1 for another kind.
int32_t CompoundOperationKind(int32_t kind);

// Folds l op r in wrapping 32-bit arithmetic (shift counts modulo 32, the right shift arithmetic). False,
// with nothing written, for a division or modulus by 0 or of the most negative value by -1.
bool FoldBinary(int32_t kind, int32_t l, int32_t r, int32_t& result);

} // namespace codegen
