#include "toolchain/cc/codegen/Tree_Queries.h"

#include <vector>

#include "toolchain/cc/frontend/IntermediateNode.h"

namespace codegen {

bool IsOperatorKind(int32_t kind) {
    return (kind >= IN_ADD_OP && kind <= IN_MUL_OP) || (kind >= IN_MOD_OP && kind <= IN_POST_DECREMENT) ||
           (kind >= IN_UNARY_PLUS && kind <= IN_UNARY_COMPLEMENT) || kind == IN_ASSIGNMENT;
}

bool IsTestKind(int32_t kind) {
    return kind >= IN_EQUALS_TEST && kind <= IN_GREATER_THAN_EQUALS_TEST;
}

namespace {

// Whether any node of the subtree passes the test; without recursion, as trees nest deeply.
template <typename Test> bool AnyNode(const IntermediateNode* root, Test test) {
    std::vector<const IntermediateNode*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        const IntermediateNode* node = pending.back();
        pending.pop_back();
        if (test(node))
            return true;
        for (const IntermediateNode* c = node->FirstChild(); c; c = c->Next())
            pending.push_back(c);
    }
    return false;
}

bool IsMduNode(const IntermediateNode* node) {
    const int32_t kind = node->kind;
    if ((kind >= IN_MUL_OP && kind <= IN_MOD_OP) || (kind >= IN_ASSIGN_MUL && kind <= IN_ASSIGN_MOD))
        return true;
    if (kind != IN_FUNCTION_CALL)
        return false;
    const int32_t id = node->rawType;
    return (id >= 100 && id <= 115) || (id >= 52 && id <= 65);
}

} // namespace

bool ContainsCall(const IntermediateNode* node) {
    return AnyNode(node, [](const IntermediateNode* n) { return n->kind == IN_FUNCTION_CALL; });
}

bool ContainsAssignment(const IntermediateNode* node) {
    return AnyNode(node, [](const IntermediateNode* n) {
        return (n->kind >= IN_PRE_INCREMENT && n->kind <= IN_POST_DECREMENT) ||
               (n->kind >= IN_ASSIGNMENT && n->kind <= IN_ASSIGN_BITWISE_XOR);
    });
}

bool UsesMdu(const IntermediateNode* node, bool thisNodeOnly) {
    if (thisNodeOnly)
        return node && IsMduNode(node);
    return AnyNode(node, IsMduNode);
}

} // namespace codegen
