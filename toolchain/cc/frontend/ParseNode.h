#pragma once
// The syntax tree of one source: ParseNode records built by the grammar actions, the per-kind node
// stacks the actions hand their phrases through, and the tree dump.
//
// The compilation's NodeArena owns every node (NodeArena.h) and the texts of its nodes; a node made
// outside an arena owns its text.

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "toolchain/cc/frontend/NodeArena.h"
#include "toolchain/cc/frontend/TreePrintAction.h"

class IntermediateNode;
class Symbol;
class SymbolType;
struct Cc_File_Ref;

// Node kinds; a kind is also the number of the stack of the grammar symbol of that name.
enum ParseKind : int32_t {
    PN_INVALID = 0,
    PN_VOID,
    PN_CHAR,
    PN_SHORT,
    PN_INT,
    PN_LONG,
    PN_SIGNED,
    PN_UNSIGNED,
    PN_INT8,
    PN_INT16,
    PN_INT24,
    PN_INT32,
    PN_FRACT,
    PN_FRACT8,
    PN_FRACT16,
    PN_FRACT24,
    PN_FRACT32,
    PN_BOOL,
    PN_FLOAT,
    PN_DOUBLE,
    PN_COMPLEX,
    PN_TYPE,
    PN_EXTERN,
    PN_STATIC,
    PN_TYPEDEF,
    PN_AUTO,
    PN_REGISTER,
    PN_REGISTER_NAME,
    PN_CONST,
    PN_RESTRICT,
    PN_VOLATILE,
    PN_ENGINE_ADDR_SPACE,
    PN_IF_THEN,
    PN_IF_THEN_ELSE,
    PN_RETURN,
    PN_FOR,
    PN_WHILE,
    PN_DO_WHILE,
    PN_BREAK,
    PN_CONTINUE,
    PN_SWITCH,
    PN_ETPU_STATE_SWITCH,
    PN_CASE,
    PN_DEFAULT,
    PN_LABEL,
    PN_GOTO,
    PN_statement,
    PN_expression_statement,
    PN_selection_statement,
    PN_iteration_statement,
    PN_for_loop_statement,
    PN_compound_statement,
    PN_labeled_statement,
    PN_case_statement,
    PN_jump_statement,
    PN_lexical_block,
    PN_translation_unit,
    PN_block_item,
    PN_block_item_list,
    PN_declaration,
    PN_external_declaration,
    PN_storage_class_specifier,
    PN_type_qualifier,
    PN_type_qualifier_list,
    PN_basic_type_name,
    PN_basic_type_specifier,
    PN_type_specifier,
    PN_function,
    PN_function_definition,
    PN_declaration_specifier,
    PN_declaration_specifiers,
    PN_declarator,
    PN_pointer_declarator,
    PN_pointer,
    PN_parameter,
    PN_parameter_list,
    PN_parameter_type_list,
    PN_parameter_declaration,
    PN_direct_declarator,
    PN_init_declarator_list,
    PN_init_declarator,
    PN_initializer,
    PN_initializer_list,
    PN_function_declarator,
    PN_array_declarator,
    PN_inline,
    PN_function_specifier,
    PN_type_name,
    PN_specifier_qualifier_list,
    PN_abstract_declarator,
    PN_direct_abstract_declarator,
    PN_IDENTIFIER,
    PN_TYPENAME,
    PN_INTEGER_CONST,
    PN_FLOAT_CONST,
    PN_CHARACTER_CONST,
    PN_STRING_CONST,
    PN_STRING_LITERAL,
    PN_constant,
    PN_POST_INCREMENT,
    PN_POST_DECREMENT,
    PN_PRE_INCREMENT,
    PN_PRE_DECREMENT,
    PN_SIZEOF,
    PN_UNARY_STAR,
    PN_UNARY_AMP,
    PN_UNARY_PLUS,
    PN_UNARY_MINUS,
    PN_UNARY_TILDE,
    PN_UNARY_NOT,
    PN_LE,
    PN_LT,
    PN_GE,
    PN_GT,
    PN_EQ,
    PN_NE,
    PN_ASSIGN_EQUAL,
    PN_ASSIGN_MUL,
    PN_ASSIGN_DIV,
    PN_ASSIGN_MOD,
    PN_ASSIGN_ADD,
    PN_ASSIGN_SUB,
    PN_ASSIGN_SHL,
    PN_ASSIGN_SHR,
    PN_ASSIGN_AND,
    PN_ASSIGN_OR,
    PN_ASSIGN_XOR,
    PN_PLUS,
    PN_MINUS,
    PN_MULTIPLY,
    PN_DIVIDE,
    PN_MODULUS,
    PN_AND,
    PN_XOR,
    PN_OR,
    PN_SHL,
    PN_SHR,
    PN_MEMBER_DOT,
    PN_MEMBER_ARROW,
    PN_ARRAY_REF,
    PN_COMMA,
    PN_primary_expression,
    PN_expression,
    PN_postfix_expression,
    PN_unary_expression,
    PN_cast_expression,
    PN_multiplicative_expression,
    PN_additive_expression,
    PN_shift_expression,
    PN_relational_expression,
    PN_equality_expression,
    PN_and_expression,
    PN_exclusive_or_expression,
    PN_inclusive_or_expression,
    PN_logical_and_expression,
    PN_logical_or_expression,
    PN_constant_expression,
    PN_conditional_expression,
    PN_assignment_expression,
    PN_assignment_operator,
    PN_assignment,
    PN_unary_operator,
    PN_eTPU_class,
    PN_etpu_class_specifier,
    PN_etpu_class_decl_start,
    PN_eTPU_thread,
    PN_eTPU_fragment,
    PN_eTPU_constant_table,
    PN_eTPU_matches_disabled,
    PN_eTPU_matches_enabled,
    PN_eTPU_preload_low,
    PN_eTPU_preload_high,
    PN_scoping_name,
    PN_scope,
    PN_etpu_class_member_definition,
    PN_eTPU_entry_table,
    PN_eTPU_standard_ET,
    PN_eTPU_alternate_ET,
    PN_eTPU_inputpin_ET,
    PN_eTPU_outputpin_ET,
    PN_eTPU_cfsr_ET,
    PN_bitfield,
    PN_struct_declarator,
    PN_struct_declarator_list,
    PN_struct_declaration,
    PN_struct_declaration_list,
    PN_struct_union_specifier,
    PN_struct_union_decl_start,
    PN_struct_union,
    PN_struct,
    PN_union,
    PN_enumerator,
    PN_enumerator_list,
    PN_enum_specifier,
    PN_begin_enumerator_list,
    PN_complete_enumerator_list,
    PN_eTPU_state_switch_enum,
    PN_function_call,
    PN_argument_list,
    PN_argument,
    PN_inline_asm_line,
    PN_inline_asm_group,
    PN_KIND_COUNT
};

enum ParseValueType : int8_t { PV_NONE = 0, PV_TEXT = 1, PV_INTEGER = 2, PV_DOUBLE = 3, PV_CHARACTER = 4 };

// Where a node was made: the current source file and line of the scanner.
struct ParsePosition {
    const Cc_File_Ref* file = nullptr;
    int32_t line = 0;
};

// The text of a node: bytes its arena keeps, or a copy of its own for a node made elsewhere (the
// low bit, never set in an arena's even addresses, marks the copy).
class ParseNode_Text {
public:
    ParseNode_Text() = default;
    ~ParseNode_Text() { reset(); }
    ParseNode_Text(const ParseNode_Text&) = delete;
    ParseNode_Text& operator=(const ParseNode_Text&) = delete;

    const char* get() const { return reinterpret_cast<const char*>(m_bits & ~OWNED); }
    void reset() {
        if (m_bits & OWNED)
            delete[] reinterpret_cast<char*>(m_bits & ~OWNED);
        m_bits = 0;
    }
    void Keep(const char* kept) {
        assert((reinterpret_cast<uintptr_t>(kept) & OWNED) == 0);
        reset();
        m_bits = reinterpret_cast<uintptr_t>(kept);
    }
    void Own(char* copy) {
        reset();
        m_bits = reinterpret_cast<uintptr_t>(copy) | OWNED;
    }

private:
    static constexpr uintptr_t OWNED = 1;
    uintptr_t m_bits = 0;
};

class ParseNode : public BaseNode {
public:
    // In an arena the node owns nothing: the arena frees it without destroying it (NodeArena::New).
    static constexpr bool ARENA_PLAIN = true;
    // A text its arena already keeps (NodeArena::KeepText), taken without a copy.
    struct Kept_Text {
        const char* text;
    };

    ParseNode(const ParsePosition& at, int32_t kind);
    ParseNode(const ParsePosition& at, const char* text, int32_t kind);
    ParseNode(const ParsePosition& at, int32_t kind, int32_t integer);
    ParseNode(const ParsePosition& at, double value);
    ParseNode(const ParsePosition& at, char character);
    // The same, made by an arena.
    ParseNode(NodeArena& arena, const ParsePosition& at, int32_t kind);
    ParseNode(NodeArena& arena, const ParsePosition& at, const char* text, int32_t kind);
    ParseNode(NodeArena& arena, const ParsePosition& at, Kept_Text text, int32_t kind);
    ParseNode(NodeArena& arena, const ParsePosition& at, int32_t kind, int32_t integer);
    ParseNode(NodeArena& arena, const ParsePosition& at, double value);
    ParseNode(NodeArena& arena, const ParsePosition& at, char character);
    ~ParseNode() override = default;

    static const char* KindName(int32_t kind);

    ParseNode* FirstChild() const { return static_cast<ParseNode*>(GetFirstChild()); }
    ParseNode* Next() const { return static_cast<ParseNode*>(GetNext()); }
    const char* Text() const { return text.get(); }
    // Replaces the text with an owned copy of these bytes.
    void SetText(const char* bytes, size_t length);

    // In this order the fields fill the base's tail and leave no hole: a large unit has millions of
    // nodes, and 104 bytes each instead of 128 is a fifth less memory to fault in.
    char characterValue = 0;

private:
    bool m_inArena = false;

public:
    ParseValueType valueType = PV_NONE;
    int32_t kind;
    int32_t integerValue = 0;
    int32_t line;
    ParseNode_Text text;
    double doubleValue = 0.0;
    const Cc_File_Ref* sourceFile;
    SymbolType* symbolType = nullptr;
    Symbol* symbol = nullptr;
    IntermediateNode* intermediate = nullptr;
};

// A last-in-first-out stack of items it does not own.
template <class T> class ParseStack {
public:
    void Push(T* item) { m_items.push_back(item); }
    // Null when empty.
    T* Pop() {
        if (m_items.empty())
            return nullptr;
        T* item = m_items.back();
        m_items.pop_back();
        return item;
    }
    // Counted from the newest (0); null past the end.
    T* At(size_t n) const { return n < m_items.size() ? m_items[m_items.size() - 1 - n] : nullptr; }
    T* Top() const { return m_items.empty() ? nullptr : m_items.back(); }
    // Takes the item off when it is the newest.
    void TakeTop(const T* item) {
        if (!m_items.empty() && m_items.back() == item)
            m_items.pop_back();
    }
    size_t Count() const { return m_items.size(); }
    void Clear() { m_items.clear(); }

private:
    std::vector<T*> m_items;
};

// Prints the tree as "kind (file 'name', line n)" lines, one space of indent per depth.
class ParseNodePrintAction : public TreePrintAction {
public:
    bool PreVisit(BaseNode* node) override;
};

// Visits a tree in the order of BaseNode::Accept with an explicit stack, so chains tens of thousands
// deep cost no native stack.
void VisitTree(BaseNode* root, BaseNodeAction& action);
