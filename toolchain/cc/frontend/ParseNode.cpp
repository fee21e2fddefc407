/*
 * Builds syntax nodes, names their kinds, prints them and walks trees of them without recursion. A
 * node's text lives either on the heap, owned by the node, or in the arena that holds the node;
 * m_inArena records which, and SetText relies on it. VisitTree drives an action through its
 * callbacks, and ParseNodePrintAction is one such action, writing one entry per node as the walk
 * reaches it. Since the walk keeps its own stack, deep trees cost heap memory and not call stack.
 */
#include "toolchain/cc/frontend/ParseNode.h"

#include <cstring>

#include "toolchain/cc/frontend/ParseHelper.h"

namespace {

// clang-format off
constexpr const char* kKindNames[] = {
    "INVALID", "VOID", "CHAR", "SHORT", "INT", "LONG", "SIGNED", "UNSIGNED", "INT8", "INT16", "INT24", "INT32",
    "FRACT", "FRACT8", "FRACT16", "FRACT24", "FRACT32", "_BOOL", "FLOAT", "DOUBLE", "_COMPLEX", "TYPE", "EXTERN",
    "STATIC", "TYPEDEF", "AUTO", "REGISTER", "REGISTER_NAME", "CONST", "RESTRICT", "VOLATILE",
    "ENGINE_ADDR_SPACE", "if_then", "if_then_else", "RETURN", "FOR", "WHILE", "DO-WHILE", "BREAK", "CONTINUE",
    "SWITCH", "ETPU_STATE_SWITCH", "CASE", "DEFAULT", "LABEL", "GOTO", "statement", "expression_statement",
    "selection_statement", "iteration_statement", "for_loop_statement", "compound_statement",
    "labeled_statement", "case_statement", "jump_statement", "lexical_block", "translation_unit", "block_item",
    "block_item_list", "declaration", "external_declaration", "storage_class_specifier", "type_qualifier",
    "type_qualifier_list", "basic_type_name", "basic_type_specifier", "type_specifier", "function",
    "function_definition", "declaration_specifier", "declaration_specifiers", "declarator",
    "pointer_declarator", "pointer", "parameter", "parameter_list", "parameter_type_list",
    "parameter_declaration", "direct_declarator", "init_declarator_list", "init_declarator", "initializer",
    "initializer_list", "function_declarator", "array_declarator", "inline", "function_specifier", "type_name",
    "specifier_qualifier_list", "abstract_declarator", "direct_abstract_declarator", "IDENTIFIER", "TYPENAME",
    "INTEGER_CONST", "FLOAT_CONST", "CHARACTER_CONST", "STRING_CONST", "STRING_LITERAL", "constant",
    "post_increment ++", "post_decrement --", "++ pre_increment", "-- pre_decrement", "sizeof", "unary *",
    "unary &", "unary +", "unary -", "unary ~", "unary !", "less_than_equal <=", "less_than <",
    "greater_than_equal >=", "greater_than >", "equal ==", "not_equal !=", "assign_equal =", "assign_add *=",
    "assign_add /=", "assign_add %=", "assign_add +=", "assign_sub -=", "assign_shift_left <<=",
    "assign_shift_right >>=", "assign_bitwise_and &=", "assign_bitwise_or |=", "assign_bitwise_xor ^=",
    "plus +", "minus -", "multiply *", "divide /", "modulus %", "and &", "xor ^", "or |", "left shift <<",
    "right shift >>", "struct member ref .", "struct member ref ->", "array ref []", "comma ,",
    "primary_expression", "expression", "postfix_expression", "unary_expression", "cast_expression",
    "multiplicative_expression", "additive_expression", "shift_expression", "relational_expression",
    "equality_expression", "and_expression", "exclusive_or_expression", "inclusive_or_expression",
    "logical_and_expression", "logical_or_expression", "constant_expression", "conditional_expression",
    "assignment_expression", "assignment_operator", "assignment", "unary_operator", "_eTPU_class",
    "etpu_class_specifier", "etpu_class_decl_start", "_eTPU_thread", "_eTPU_fragment", "_eTPU_constant_table",
    "_eTPU_matches_disabled", "_eTPU_matches_enabled", "_eTPU_preload_low", "_eTPU_preload_high",
    "scoping_name", "scope", "etpu_class_member_definition", "_eTPU_entry_table", "_eTPU_standard_ET",
    "_eTPU_alternate_ET", "_eTPU_inputpin_ET", "_eTPU_outputpin_ET", "_eTPU_cfsr_[cfsr]_ET", "bitfield",
    "struct_declarator", "struct_declarator_list", "struct_declaration", "struct_declaration_list",
    "struct_union_specifier", "struct_union_decl_start", "struct_union", "struct", "union", "enumerator",
    "enumerator_list", "enum_specifier", "begin_enumerator_list", "complete_enumerator_list",
    "eTPU_state_switch_enum", "function_call", "argument_list", "argument", "inline_asm_line",
    "inline_asm_group",
};
// clang-format on
static_assert(sizeof kKindNames / sizeof kKindNames[0] == PN_KIND_COUNT, "node kind names out of step");
// The size check above still passes when two kinds swap places or one is added as another goes.
// These fixed points along the enum catch shifts between them, such as IDENTIFIER leaving 91,
// where its name stands in the table.
static_assert(PN_KIND_COUNT == 202 && PN_inline_asm_group == 201 && PN_IDENTIFIER == 91 &&
                  PN_ASSIGN_EQUAL == 116 && PN_eTPU_class == 162 && PN_bitfield == 181,
              "node kinds out of order");

// The caller owns the new[] buffer. The source needs no closing zero, as exactly length bytes are
// read and the zero is added here.
char* Copy(const char* text, size_t length) {
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

} // namespace

static_assert(sizeof(ParseNode) == 104, "a syntax node grew past its 104 bytes");

ParseNode::ParseNode(const ParsePosition& at, int32_t k) : kind(k), line(at.line), sourceFile(at.file) {}

// Null text is stored as an empty string, so strlen and the copy have something to read.
ParseNode::ParseNode(const ParsePosition& at, const char* t, int32_t k)
    : valueType(PV_TEXT), kind(k), line(at.line), sourceFile(at.file) {
    const char* s = t ? t : "";
    text.Own(Copy(s, std::strlen(s)));
}

// A delegating constructor cannot initialise other members, so the flag is set in the body. From
// then on SetText puts new text in the arena.
ParseNode::ParseNode(NodeArena&, const ParsePosition& at, int32_t k) : ParseNode(at, k) {
    m_inArena = true;
}

// Does not delegate to the heap text constructor: that would allocate a copy with new[], and the
// arena frees plain nodes without running destructors, so the copy would leak.
ParseNode::ParseNode(NodeArena& arena, const ParsePosition& at, const char* t, int32_t k)
    : valueType(PV_TEXT), kind(k), line(at.line), sourceFile(at.file) {
    m_inArena = true;
    const char* s = t ? t : "";
    text.Keep(arena.KeepText(s, std::strlen(s)));
}

// The text is not copied here, so it must already be stored somewhere that lasts as long as the
// node, as KeepText's result does.
ParseNode::ParseNode(NodeArena&, const ParsePosition& at, Kept_Text t, int32_t k)
    : valueType(PV_TEXT), kind(k), line(at.line), sourceFile(at.file) {
    m_inArena = true;
    text.Keep(t.text);
}

ParseNode::ParseNode(NodeArena&, const ParsePosition& at, int32_t k, int32_t integer)
    : ParseNode(at, k, integer) {
    m_inArena = true;
}

ParseNode::ParseNode(NodeArena&, const ParsePosition& at, double value) : ParseNode(at, value) {
    m_inArena = true;
}

ParseNode::ParseNode(NodeArena&, const ParsePosition& at, char character) : ParseNode(at, character) {
    m_inArena = true;
}

ParseNode::ParseNode(const ParsePosition& at, int32_t k, int32_t integer)
    : valueType(PV_INTEGER), kind(k), integerValue(integer), line(at.line), sourceFile(at.file) {}

ParseNode::ParseNode(const ParsePosition& at, double value)
    : valueType(PV_DOUBLE), kind(PN_FLOAT_CONST), line(at.line), doubleValue(value), sourceFile(at.file) {}

// The argument's type picks the constructor: 'A' makes a character constant, while a plain int 65
// makes a node of kind 65 with no integer value.
ParseNode::ParseNode(const ParsePosition& at, char character)
    : characterValue(character), valueType(PV_CHARACTER), kind(PN_CHARACTER_CONST), line(at.line),
      sourceFile(at.file) {}

const char* ParseNode::KindName(int32_t k) {
    return k >= 0 && k < PN_KIND_COUNT ? kKindNames[k] : "UNKNOWN NODE TYPE";
}

// Owner finds the arena by masking the node's address down to its 2 MB block: 0x40212340 gives
// 0x40200000, where the block header lies. The flag must therefore be set only on nodes that stand
// in an arena block. The bytes are copied before the old text is replaced, so they may come from
// this node's own text.
void ParseNode::SetText(const char* bytes, size_t length) {
    if (m_inArena)
        text.Keep(NodeArena::Owner(this).KeepText(bytes, length));
    else
        text.Own(Copy(bytes, length));
    valueType = PV_TEXT;
}

// The cast is unchecked, so every node in the printed tree must be a ParseNode. Returning true
// lets the walk go on into the children.
bool ParseNodePrintAction::PreVisit(BaseNode* base) {
    const ParseNode* node = static_cast<const ParseNode*>(base);
    FILE* out = Output();
    Indent();
    const char* name = node->sourceFile ? node->sourceFile->name.c_str() : "";
    if (const char* cut = std::strrchr(name, '\\'))
        name = cut + 1;
    std::fprintf(out, "%s (file '%s', line %u)", ParseNode::KindName(node->kind), name,
                 static_cast<unsigned>(node->line));
    switch (node->valueType) {
    case PV_TEXT:
        std::fprintf(out, " : %s\n", node->Text() ? node->Text() : "");
        break;
    case PV_INTEGER:
        std::fprintf(out, " : %d\n", static_cast<int>(node->integerValue));
        break;
    case PV_DOUBLE:
        std::fprintf(out, " : %f\n", node->doubleValue);
        break;
    case PV_CHARACTER:
        std::fprintf(out, " : '%c'\n", node->characterValue);
        break;
    default:
        std::fputc('\n', out);
        break;
    }
    return true;
}

// For each child the order is BeforeChild, PreVisit, the child's own subtree, PostVisit,
// AfterChild. The root gets PreVisit and PostVisit only. When PreVisit refuses a node, its subtree
// and its PostVisit are skipped. IsReverseOrder is asked again during the walk, so an action must
// not change its answer for an open node.
void VisitTree(BaseNode* root, BaseNodeAction& action) {
    if (!root)
        return;
    // One frame per open node: the node, the child to visit next and its index.
    struct Frame {
        // A null child means that the node has no more children to visit; index always belongs to
        // child, not to the one last visited.
        BaseNode* node;
        BaseNode* child;
        int32_t index;
    };
    auto first = [](BaseNode* n) { return n->IsReverseOrder() ? n->GetLastChild() : n->GetFirstChild(); };
    std::vector<Frame> stack;
    if (!action.PreVisit(root))
        return;
    // Indexes keep the forward numbering even in reverse order: three children are visited as 2,
    // 1, 0.
    stack.push_back({root, first(root), root->IsReverseOrder() ? root->CountChildren() - 1 : 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.child) {
            // The frame moves on to the next sibling before any callback sees this child, so a
            // callback that changes the child's own links does not divert the walk.
            BaseNode* child = top.child;
            const int32_t index = top.index;
            const bool reverse = top.node->IsReverseOrder();
            top.child = reverse ? child->GetPrev() : child->GetNext();
            top.index += reverse ? -1 : 1;
            action.BeforeChild(top.node, index);
            if (action.PreVisit(child)) {
                // The push may move the stack's storage, which leaves top dangling, so the loop
                // starts over instead of using it again.
                stack.push_back(
                    {child, first(child), child->IsReverseOrder() ? child->CountChildren() - 1 : 0});
                continue;
            }
            action.AfterChild(top.node, index);
            continue;
        }
        // Read before the pop, which ends the life of the frame that top refers to.
        BaseNode* done = top.node;
        stack.pop_back();
        action.PostVisit(done);
        if (!stack.empty()) {
            Frame& parent = stack.back();
            const bool reverse = parent.node->IsReverseOrder();
            // The parent's index has already moved past the finished child, so it is stepped back:
            // forward, 1 gives 0 for the first child; in reverse with three children, 1 gives 2
            // for the last.
            action.AfterChild(parent.node, reverse ? parent.index + 1 : parent.index - 1);
        }
    }
}
