#include "toolchain/cc/codegen/Tree_Queries.h"

#include "toolchain/cc/frontend/IntermediateNode.h"

namespace codegen {

bool IsOperatorKind(int32_t kind) {
    return (kind >= IN_ADD_OP && kind <= IN_MUL_OP) || (kind >= IN_MOD_OP && kind <= IN_POST_DECREMENT) ||
           (kind >= IN_UNARY_PLUS && kind <= IN_UNARY_COMPLEMENT) || kind == IN_ASSIGNMENT;
}

bool IsTestKind(int32_t kind) {
    return kind >= IN_EQUALS_TEST && kind <= IN_GREATER_THAN_EQUALS_TEST;
}

} // namespace codegen
