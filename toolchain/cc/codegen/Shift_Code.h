#pragma once
// The operations whose shape is no single ALU instruction: shifts by a constant (in the steps the ALU
// offers) and by a register (a counted loop), sign and zero extension, the widening of a 24-bit value to
// 32 bits in p, multiply, divide and modulus on the multiply-divide unit with its busy wait and the sign
// correction of signed division, and the bit operations. Each writes its instructions and returns 0, or 1
// after its message.

#include <cstdint>

#include "toolchain/cc/codegen/Expression_Code.h"

class IntermediateNode;
class IntermediateNodeCodeGenAction;
struct CodeGenOperand;

namespace codegen {

// Operation codes of the shifts, the bit operations and the multiply-divide unit.
namespace shift_op {
inline constexpr int32_t LEFT = 8;
inline constexpr int32_t RIGHT = 9;
} // namespace shift_op
namespace bit_op {
inline constexpr int32_t CLEAR = 10;
inline constexpr int32_t SET = 11;
inline constexpr int32_t EXCHANGE = 12;
} // namespace bit_op
namespace mdu_op {
inline constexpr int32_t MULTIPLY = 0;
inline constexpr int32_t DIVIDE = 1;
inline constexpr int32_t MODULUS = 2;
} // namespace mdu_op

// The register's low 8 or 16 bits (sizeBits) extended to 24 in place.
int32_t EmitExtend(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t registerNumber,
                   int32_t sizeBits, bool isSigned);
// destination = source with the bit cleared, set or exchanged with the carry; bSource -1 takes the bit
// number as an immediate, else the number is in that B-bus register.
int32_t AluBitOperation(IntermediateNodeCodeGenAction& g, IntermediateNode* node, int32_t bSource,
                        int32_t bit, int32_t operation, int32_t destination, int32_t source);

// The operations that number their labels across the compilation.
class Shift_Code {
public:
    using G = IntermediateNodeCodeGenAction;

    // destination = source shifted by count (a constant not loaded, or a register).
    int32_t EmitShift(G& g, CodeGenOperand& count, IntermediateNode* node, int32_t destination,
                      const CodeGenOperand& source, int32_t direction, bool sampleFlags);
    // destination = a op b; the result raw type is the node's (a's without a node).
    int32_t EmitMduOperation(G& g, IntermediateNode* node, int32_t destination, const CodeGenOperand& a,
                             const CodeGenOperand& b, int32_t operation);
    // The value into p with bits 31-24 its sign (signed) or zero; a live value in p is moved away first.
    int32_t WidenTo32(G& g, IntermediateNode* node, CodeGenOperand& value, bool isSigned);

private:
    int32_t m_widenLabels = 0;
    int32_t m_waitLabels = 0;
    int32_t m_divideLabels = 0;
};

// The expression services with shifts and the multiply-divide unit built; the rest from the services given.
class Shift_Expression_Services : public Forwarding_Expression_Services {
public:
    Shift_Expression_Services(Shift_Code& shifts, Expression_Services& rest = UnbuiltExpressionServices())
        : Forwarding_Expression_Services(rest), m_shifts(shifts) {}
    int32_t EmitShift(G& g, CodeGenOperand& count, IntermediateNode* node, int32_t destination,
                      CodeGenOperand& source, int32_t direction, bool sampleFlags) override {
        return m_shifts.EmitShift(g, count, node, destination, source, direction, sampleFlags);
    }
    int32_t EmitMduOperation(G& g, IntermediateNode* node, int32_t destination, const CodeGenOperand& a,
                             const CodeGenOperand& b, int32_t operation) override {
        return m_shifts.EmitMduOperation(g, node, destination, a, b, operation);
    }

private:
    Shift_Code& m_shifts;
};

} // namespace codegen
