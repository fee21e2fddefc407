#pragma once
// Conversions between raw types. Before a conversion's operand is generated, an integer conversion is
// pushed down into sums and differences so that they are computed at the target width; after it, the
// operand on top of the stack is converted: most conversions only change the raw type, some extend the
// value, make it a truth value, widen it to 32 bits in p or rescale a fractional value.

#include <cstdint>

#include "toolchain/cc/codegen/Expression_Code.h"

class IntermediateNode;
class IntermediateNodeCodeGenAction;

namespace codegen {

class Shift_Code;

// What a conversion does to a value already generated, by target and source raw type.
enum class Conversion_Step {
    NONE,          // the raw type changes, nothing is written
    EXTEND,        // sign or zero extension of the low 8 or 16 bits
    TRUTH,         // the value tested, the operand a condition
    WIDEN,         // to 32 bits in p
    FRACTION,      // a shift by the difference of the fraction bits
    FRACTION_32BIT // refused: a 32-bit fraction from a narrower type
};

// The step of the table for a value of the source raw type converted to the target; extension and the
// fraction shift give their bits (extension: 8 or 16, negative when signed; shift: positive to the left).
Conversion_Step ChooseConversion(int32_t target, int32_t source, bool hasSymbol, int32_t& amount);

// Fraction bits of a fractional raw type of 8 to 24 bits; -1 for every other raw type.
int32_t FractionBits(int32_t rawType);

class Conversion_Code {
public:
    using G = IntermediateNodeCodeGenAction;
    explicit Conversion_Code(Shift_Code& shifts) : m_shifts(shifts) {}

    // Rewrites the subtree below a conversion to target (_Bool or an integer of up to 24 bits).
    void PushDownConversion(G& g, IntermediateNode* node, int32_t target);
    // Converts the top operand to the node's raw type, or drops it for a void target.
    void GenerateTypeConversion(G& g, IntermediateNode* node);

private:
    Shift_Code& m_shifts;
};

// The expression services with conversions built; the rest from the services given.
class Conversion_Expression_Services : public Forwarding_Expression_Services {
public:
    Conversion_Expression_Services(Conversion_Code& conversions, Expression_Services& rest)
        : Forwarding_Expression_Services(rest), m_conversions(conversions) {}
    void PushDownConversion(G& g, IntermediateNode* node, int32_t target) override {
        m_conversions.PushDownConversion(g, node, target);
    }
    void GenerateTypeConversion(G& g, IntermediateNode* node) override {
        m_conversions.GenerateTypeConversion(g, node);
    }

private:
    Conversion_Code& m_conversions;
};

} // namespace codegen
