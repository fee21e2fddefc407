/*
 * Answers questions about code-generation trees in three ways. Subtree queries hand a small test
 * to one shared walker, which stops at the first node that passes. Position queries go the other
 * way, from a node up through its parent and, past a sequence point, its grandparent. The last two
 * functions walk whole trees with their own explicit stacks: one works out register needs bottom
 * up and marks evaluation order in the nodes, the other gathers the case values of a switch and
 * reports duplicates. Nothing is kept between calls, and kind tests written as ranges depend on
 * the order of the IN_ enumerators.
 */
#include "toolchain/cc/codegen/Tree_Queries.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/IntermediateNode.h"

namespace codegen {

// The gap between IN_MUL_OP and IN_MOD_OP is what keeps division out, so a kind inserted inside
// one of these ranges would silently become an operator.
bool IsOperatorKind(int32_t kind) {
    return (kind >= IN_ADD_OP && kind <= IN_MUL_OP) || (kind >= IN_MOD_OP && kind <= IN_POST_DECREMENT) ||
           (kind >= IN_UNARY_PLUS && kind <= IN_UNARY_COMPLEMENT) || kind == IN_ASSIGNMENT;
}

bool IsTestKind(int32_t kind) {
    return kind >= IN_EQUALS_TEST && kind <= IN_GREATER_THAN_EQUALS_TEST;
}

namespace {

// Intrinsic ids as a call node carries them in its raw type.
constexpr int32_t INTRINSIC_READ_MATCHES = 34;
constexpr int32_t FIRST_INTRINSIC = 33;

// Whether any node of the subtree passes the test; without recursion, as trees nest deeply.
template <typename Test> bool AnyNode(const IntermediateNode* root, Test test) {
    // Holds nodes still to be tested. Siblings come off last first, which is harmless because only
    // the yes or no leaves the function; a test must not depend on visiting order.
    std::vector<const IntermediateNode*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        const IntermediateNode* node = pending.back();
        pending.pop_back();
        if (test(node))
            return true;
        // Only children are followed, so siblings of the root stay outside the query.
        for (const IntermediateNode* c = node->FirstChild(); c; c = c->Next())
            pending.push_back(c);
    }
    return false;
}

bool IsCall(const IntermediateNode* n) {
    return n->kind == IN_FUNCTION_CALL;
}

bool IsThreadOrFragmentCall(const IntermediateNode* n) {
    return IsCall(n) && (n->rawType == RT_ETPU_THREAD || n->rawType == RT_ETPU_FRAGMENT);
}

// Here the range from IN_MUL_OP to IN_MOD_OP takes in division, unlike in IsOperatorKind. For
// calls the decision rests on the intrinsic id alone: 52 to 65 and 100 to 115, both ends included.
bool IsMduNode(const IntermediateNode* node) {
    const int32_t kind = node->kind;
    if ((kind >= IN_MUL_OP && kind <= IN_MOD_OP) || (kind >= IN_ASSIGN_MUL && kind <= IN_ASSIGN_MOD))
        return true;
    if (!IsCall(node))
        return false;
    const int32_t id = node->rawType;
    return (id >= 100 && id <= 115) || (id >= 52 && id <= 65);
}

// Register-bound symbols stand in every symbol kind, with or without offset.
bool IsSymbolKind(int32_t kind) {
    return kind >= IN_SYMBOL && kind <= IN_SYMBOL_WITH_OFFSET_STRUCT_REF;
}

// The node's own type wins; the symbol's declared type is used only when the node has none. The
// result can still be null, so callers check it.
const SymbolType* TypeOf(const IntermediateNode* n) {
    const SymbolType* t = SymbolType::SkipTypedefs(n->type);
    if (!t && n->symbol)
        t = SymbolType::SkipTypedefs(n->symbol->m_type);
    return t;
}

// The name of the channel field a member reference with '.' names; null for any other member.
const char* ChannelFieldName(const IntermediateNode* n) {
    if (n->kind != IN_MEMBER_REF_DOT)
        return nullptr;
    const IntermediateNode* structure = n->FirstChild();
    const SymbolType* t = structure ? TypeOf(structure) : nullptr;
    if (!t || (t->m_kind != KIND_STRUCT && t->m_kind != KIND_UNION))
        return nullptr;
    // The member list hangs off the structure type itself through m_nextMember. A member matches
    // when its offset equals the value stored in the reference node, and the channel-field flag is
    // needed as well, so an ordinary member at the same offset is passed over.
    for (const SymbolType* m = t->m_nextMember; m; m = m->m_nextMember)
        if (m->m_isChannelField && m->m_offset == n->value)
            return m->m_name;
    return nullptr;
}

// A register variable bound to chan counts for either event register, so such a node makes both
// UsesErtA and UsesErtB true. The field name is what tells the two apart among channel fields.
bool UsesEventRegister(const IntermediateNode* node, int32_t eventRegister, const char* field) {
    return AnyNode(node, [&](const IntermediateNode* n) {
        if (IsSymbolKind(n->kind) && n->symbol && n->symbol->m_isRegister &&
            (n->symbol->m_location == eventRegister || n->symbol->m_location == reg::CHAN))
            return true;
        if (IsCall(n) && n->rawType == INTRINSIC_READ_MATCHES)
            return true;
        const char* name = ChannelFieldName(n);
        return name && std::strcmp(name, field) == 0;
    });
}

IntermediateNode* Parent(const IntermediateNode* node) {
    return node ? static_cast<IntermediateNode*>(node->GetParent()) : nullptr;
}

// Gives the zero-based place among the parent's children, or -1 when the node is not one of them.
int32_t IndexInParent(const IntermediateNode* node, const IntermediateNode* parent) {
    int32_t index = 0;
    for (const IntermediateNode* c = parent->FirstChild(); c; c = c->Next(), ++index)
        if (c == node)
            return index;
    return -1;
}

// Bit i of the result is set when child i of the parent is evaluated as a condition: 3 marks both
// operands of a logical operator, 1 marks the first child, 2 the second, 0 none.
int32_t ConditionMask(const IntermediateNode* parent) {
    switch (parent->kind) {
    case IN_LOGICAL_AND:
    case IN_LOGICAL_OR:
        return 3;
    case IN_CONDITIONAL:
    case IN_IF_STATEMENT:
    case IN_IF_ELSE_STATEMENT:
    case IN_WHILE_LOOP_STATEMENT:
    case IN_DO_WHILE_LOOP_STATEMENT:
        return 1;
    // Where the condition stands in a for loop depends on its raw type: second child for 1 and 2,
    // first child for 5 and 6, and no condition for the rest.
    case IN_FOR_LOOP_STATEMENT:
        return parent->rawType == 1 || parent->rawType == 2   ? 2
               : parent->rawType == 5 || parent->rawType == 6 ? 1
                                                              : 0;
    default:
        return 0;
    }
}

bool IsConditionOf(const IntermediateNode* child, const IntermediateNode* parent) {
    const int32_t index = IndexInParent(child, parent);
    // The bounds keep the shift valid, as index can be -1. For a mask of 2, child 1 gives 2 >> 1 &
    // 1 = 1, a condition, while child 0 gives 2 & 1 = 0.
    return index >= 0 && index < 31 && (ConditionMask(parent) >> index & 1) != 0;
}

} // namespace

bool CallsFunction(const IntermediateNode* node) {
    return AnyNode(node, [](const IntermediateNode* n) {
        // Threads and fragments are excluded by name in addition to the id limit, since they are
        // calls too but have their own queries.
        return IsCall(n) && n->rawType < FIRST_INTRINSIC && n->rawType != RT_ETPU_THREAD &&
               n->rawType != RT_ETPU_FRAGMENT;
    });
}

bool CallsThreadOrFragment(const IntermediateNode* node) {
    return AnyNode(node, IsThreadOrFragmentCall);
}

bool CallsThreadOrFragmentWithArguments(const IntermediateNode* node) {
    return AnyNode(node,
                   [](const IntermediateNode* n) { return IsThreadOrFragmentCall(n) && n->FirstChild(); });
}

bool ContainsCall(const IntermediateNode* node) {
    return AnyNode(node, IsCall);
}

bool ReadsConstantTable(const IntermediateNode* node) {
    return AnyNode(node, [](const IntermediateNode* n) {
        if (n->kind != IN_ARRAY_REF)
            return false;
        const IntermediateNode* base = n->FirstChild();
        // The base must be a plain symbol node; a symbol with an offset or a computed base does
        // not count.
        if (!base || base->kind != IN_SYMBOL || !base->symbol)
            return false;
        // Typedefs are peeled twice, once from the array and once from its element, so a table
        // declared through either kind of alias is still recognised.
        const SymbolType* t = SymbolType::SkipTypedefs(base->symbol->m_type);
        const SymbolType* element =
            t && t->m_kind == KIND_ARRAY ? SymbolType::SkipTypedefs(t->m_baseType) : nullptr;
        return element && element->m_kind == KIND_CONSTANT_TABLE;
    });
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

bool UsesErtA(const IntermediateNode* node) {
    return UsesEventRegister(node, reg::ERTA, "ERWA");
}

bool UsesErtB(const IntermediateNode* node) {
    return UsesEventRegister(node, reg::ERTB, "ERWB");
}

bool UsesCoherentAccess(const IntermediateNode* node) {
    return AnyNode(
        node, [](const IntermediateNode* n) { return IsCall(n) && n->rawType >= 42 && n->rawType <= 45; });
}

bool HasInlineAssembly(const IntermediateNode* node) {
    return AnyNode(node, [](const IntermediateNode* n) {
        return n->kind == IN_INLINE_ASM_GROUP || n->kind == IN_INLINE_ASM_LINE;
    });
}

bool UsesIndirection(const IntermediateNode* node) {
    return AnyNode(node, [](const IntermediateNode* n) {
        if (n->kind == IN_UNARY_INDIRECTION || n->kind == IN_MEMBER_REF_PTR)
            return true;
        if (n->kind != IN_ARRAY_REF)
            return false;
        const IntermediateNode* base = n->FirstChild();
        const IntermediateNode* index = base ? base->Next() : nullptr;
        // Only a constant index on a base whose raw type is not RT_POINTER is free of indirection.
        // A missing index counts as indirection.
        return !(index && index->kind == IN_CONST && base->rawType != RT_POINTER);
    });
}

bool References(const IntermediateNode* node, const Symbol* symbol) {
    // Without the check on symbol, a null argument would match symbol nodes that carry no symbol.
    return symbol && AnyNode(node, [symbol](const IntermediateNode* n) {
               return IsSymbolKind(n->kind) && n->symbol == symbol;
           });
}

// notFirstChild matters only for assignments: in a = b the position of a qualifies and that of b
// does not. Increments, decrements and address-of qualify regardless of it.
bool IsLvaluePosition(int32_t kind, bool notFirstChild) {
    if ((kind >= IN_PRE_INCREMENT && kind <= IN_POST_DECREMENT) || kind == IN_UNARY_ADDRESS)
        return true;
    return kind >= IN_ASSIGNMENT && kind <= IN_ASSIGN_BITWISE_XOR && !notFirstChild;
}

// Asks about the sequence point node itself, not the expression beneath it; IsLogicalOperand and
// IsConditionChild are the ones that look through a sequence point.
bool IsIfCondition(const IntermediateNode* node) {
    const IntermediateNode* parent = Parent(node);
    return node && node->kind == IN_SEQUENCE_POINT && parent &&
           (parent->kind == IN_IF_STATEMENT || parent->kind == IN_IF_ELSE_STATEMENT);
}

bool IsLogicalOperand(const IntermediateNode* node) {
    const IntermediateNode* parent = Parent(node);
    if (!parent)
        return false;
    if (parent->kind == IN_LOGICAL_NOT)
        return true;
    const IntermediateNode* grand = Parent(parent);
    return parent->kind == IN_SEQUENCE_POINT && grand &&
           (grand->kind == IN_LOGICAL_AND || grand->kind == IN_LOGICAL_OR);
}

bool IsConditionalCondition(const IntermediateNode* node) {
    const IntermediateNode* parent = Parent(node);
    return node && node->kind == IN_SEQUENCE_POINT && parent && parent->kind == IN_CONDITIONAL;
}

bool IsConditionChild(const IntermediateNode* node) {
    const IntermediateNode* parent = Parent(node);
    if (!parent)
        return false;
    // A sequence point stands between the expression and the statement, so it is the sequence
    // point's place in the grandparent that decides.
    if (parent->kind == IN_SEQUENCE_POINT) {
        const IntermediateNode* grand = Parent(parent);
        return grand && IsConditionOf(parent, grand);
    }
    return IsConditionOf(node, parent);
}

// A leaf needs 0 and any other node one more than its neediest child. In a + b * c the children
// need 0 and 1, so the sum needs 2, and because the larger need is at index 1 it is flagged for
// reverse order. In a + b both need 0, the first child keeps the lead, and no flag is set.
int32_t ComputeRegisterNeed(IntermediateNode* root) {
    if (!root)
        return 0;
    // Post order without recursion: each frame collects its children's needs as they finish.
    struct Frame {
        IntermediateNode* node;
        IntermediateNode* next;
        int32_t index;
        int32_t best;
        int32_t bestIndex;
    };
    std::vector<Frame> frames{{root, root->FirstChild(), 0, -1, -1}};
    int32_t need = 0;
    while (true) {
        Frame& top = frames.back();
        if (top.next) {
            IntermediateNode* child = top.next;
            // Must advance before the push below, which may reallocate the vector and leave top
            // dangling.
            top.next = child->Next();
            frames.push_back({child, child->FirstChild(), 0, -1, -1});
            continue;
        }
        // Copied because pop_back destroys the frame while its results are still needed.
        const Frame done = top;
        frames.pop_back();
        // A best of -1 means no child has reported, which marks a leaf; a child needing 0 already
        // raises it to 0.
        need = done.best < 0 ? 0 : done.best + 1;
        if (done.best >= 0) {
            const int32_t kind = done.node->kind;
            if ((kind >= IN_ASSIGNMENT && kind <= IN_ASSIGN_BITWISE_XOR) || done.bestIndex != 0)
                done.node->SetReverseOrder(true);
        }
        if (frames.empty())
            return need;
        Frame& parent = frames.back();
        // The strict comparison lets the earliest child win a tie, so equal needs do not move
        // bestIndex away from 0.
        if (need > parent.best) {
            parent.best = need;
            parent.bestIndex = parent.index;
        }
        ++parent.index;
    }
}

// Values already in the vector count as seen and defaultSeen carries over, so each switch needs
// empty vectors and a false flag to be judged on its own.
void CheckSwitchCases(IntermediateNodeCodeGenAction& g, IntermediateNode* body, std::vector<int32_t>& values,
                      std::vector<IntermediateNode*>& caseNodes, bool& defaultSeen) {
    std::vector<IntermediateNode*> pending;
    if (body)
        pending.push_back(body);
    while (!pending.empty()) {
        IntermediateNode* node = pending.back();
        pending.pop_back();
        // The whole nested switch is dropped, as its cases belong to it; a body that is itself a
        // switch therefore yields nothing.
        if (node->kind == IN_SWITCH_STATEMENT || node->kind == IN_STATE_SWITCH_STATEMENT)
            continue;
        if (node->kind == IN_CASE_STATEMENT) {
            IntermediateNode* constant = node->FirstChild();
            const bool enumerator = constant && constant->kind == IN_SYMBOL_TYPE_LINK_CONST;
            // A case without a constant, or an enumerator link that resolves to nothing, counts as
            // 0 and so clashes with a real case 0.
            const int32_t value = !constant                ? 0
                                  : !enumerator            ? constant->value
                                  : constant->Enumerator() ? constant->Enumerator()->m_literalValue
                                                           : 0;
            bool seen = false;
            for (const int32_t earlier : values)
                seen = seen || earlier == value;
            // Duplicates are appended as well, which keeps values and caseNodes the same length
            // with matching indexes. Two cases of 4 leave 4 twice in values and report 223 once,
            // on the later node.
            values.push_back(value);
            caseNodes.push_back(enumerator ? constant : nullptr);
            if (seen)
                g.Report(223, node, CC_SEV_ERROR, "case with value '%d' found multiple times",
                         static_cast<int>(value));
        } else if (node->kind == IN_DEFAULT_STATEMENT) {
            if (defaultSeen)
                g.Report(220, node, CC_SEV_ERROR, "multiple default statements found in switch");
            defaultSeen = true;
        }
        // Children pushed last first, so they are taken in order.
        std::vector<IntermediateNode*> children;
        for (IntermediateNode* c = node->FirstChild(); c; c = c->Next())
            children.push_back(c);
        // The children of a case node are pushed too, so a case nested directly under another case
        // is found.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(*it);
    }
}

} // namespace codegen
