#pragma once
// The semantic steps the front end runs for the grammar: each production's step goes to the
// operation that handles it. Steps without an operation yet do nothing.

#include <cstdint>

#include "toolchain/cc/frontend/Cc_Parser.h"

namespace cc {

class Cc_Front_Semantics : public Cc_Semantics {
public:
    void Step(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail) override;
    // The parser asks without naming its run; closing with no level open does nothing, so every
    // syntax error may send the discard step.
    bool ParameterLevelOpen() const override { return true; }
};

} // namespace cc
