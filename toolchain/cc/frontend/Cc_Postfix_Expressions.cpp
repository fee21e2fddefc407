// Function calls, member references and array references.

#include "toolchain/cc/frontend/Cc_Expressions.h"

namespace cc {

// Not built yet: each keeps the expression stack aligned with an unbuilt INVALID node.
void BuildCall(ParseHelper& helper, ParseNode* node) {
    StandInForUnbuilt(helper, node);
}
void BuildMemberReference(ParseHelper& helper, ParseNode* node) {
    StandInForUnbuilt(helper, node);
}
void BuildArrayReference(ParseHelper& helper, ParseNode* node) {
    StandInForUnbuilt(helper, node);
}

} // namespace cc
