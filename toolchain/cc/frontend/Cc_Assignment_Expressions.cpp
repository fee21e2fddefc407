// Assignments, the conditional and comma operators, casts and sizeof.

#include "toolchain/cc/frontend/Cc_Expressions.h"

namespace cc {

// Not built yet: each keeps the expression stack aligned with an unbuilt INVALID node.
void BuildAssignment(ParseHelper& helper, ParseNode* node) {
    StandInForUnbuilt(helper, node);
}
void BuildConditional(ParseHelper& helper, ParseNode* node) {
    StandInForUnbuilt(helper, node);
}
void BuildComma(ParseHelper& helper, ParseNode* node) {
    StandInForUnbuilt(helper, node);
}
void BuildCast(ParseHelper& helper, ParseNode* node) {
    StandInForUnbuilt(helper, node);
}
void BuildSizeofExpression(ParseHelper& helper, ParseNode* node) {
    StandInForUnbuilt(helper, node);
}
void BuildSizeofType(ParseHelper& helper, ParseNode* node) {
    StandInForUnbuilt(helper, node);
}

} // namespace cc
