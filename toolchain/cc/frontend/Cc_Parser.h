#pragma once
// The parser's context: the scanner it reads from, the node stacks it builds on, the semantic steps
// it calls after each production, and its syntax-error reports.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/ParseNode.h"

namespace cc {

// The semantic steps the productions name, in grammar order.
enum Cc_Step : int32_t {
    STEP_DECLARATION_COMPLETED,
    STEP_SPECIFIER_ADDED,
    STEP_SPECIFIERS_RESOLVED,
    STEP_MEMBER_CLASS,
    STEP_FUNCTION_DECLARATOR_CLOSED,
    STEP_PARAMETER_LEVEL_OPENED,
    STEP_PARAMETER_NAMED,
    STEP_PARAMETER_ABSTRACT,
    STEP_FUNCTION_DEFINITION_COMPLETED,
    STEP_FUNCTION_HEAD_EXPLICIT,
    STEP_FUNCTION_HEAD_IMPLICIT,
    STEP_CLASS_COMPLETED,
    STEP_CLASS_OPENED,
    STEP_STRUCT_COMPLETED,
    STEP_STRUCT_BY_TAG,
    STEP_STRUCT_OPENED_TAG,
    STEP_STRUCT_OPENED,
    STEP_MEMBERS_DECLARED,
    STEP_ACCESS_PUBLIC,
    STEP_ACCESS_PRIVATE,
    STEP_ENUM_COMPLETED,
    STEP_ENUM_BY_TAG,
    STEP_STATE_ENUM_BY_TAG,
    STEP_ENUM_OPENED,
    STEP_STATE_ENUM_OPENED,
    STEP_ENUMERATOR_DECLARED,
    STEP_DECLARATOR_DECLARED,
    STEP_DECLARATOR_DECLARED_INITIALIZED,
    STEP_EXPRESSION_INITIALIZER,
    STEP_BRACE_INITIALIZER_OPENED,
    STEP_BRACE_INITIALIZER_CLOSED,
    STEP_BLOCK_OPENED,
    STEP_BLOCK_CLOSED,
    STEP_STATEMENT_SCOPE_CHECKED,
    STEP_INLINE_ASM_STATEMENT,
    STEP_PRAGMA_STATEMENT,
    STEP_LABELED_COMPLETED,
    STEP_LABEL_DECLARED,
    STEP_CASE_LABEL,
    STEP_EXPRESSION_FINISHED,
    STEP_IF_STATEMENT,
    STEP_SWITCH,
    STEP_LOOP,
    STEP_FOR_COMPLETED,
    STEP_FOR_HEAD,
    STEP_FOR_OPENED,
    STEP_FOR_DECLARATION,
    STEP_GOTO,
    STEP_CONTINUE,
    STEP_BREAK,
    STEP_RETURN,
    STEP_COMMA,
    STEP_ASSIGNMENT,
    STEP_CONDITIONAL,
    STEP_LOGICAL_OR,
    STEP_LOGICAL_AND,
    STEP_BINARY,
    STEP_CAST,
    STEP_UNARY,
    STEP_SIZEOF_EXPRESSION,
    STEP_SIZEOF_TYPE,
    STEP_ARRAY_REFERENCE,
    STEP_CALL,
    STEP_MEMBER_REFERENCE,
    STEP_IDENTIFIER_USE,
    STEP_STRING_LITERAL,
    STEP_CONSTANT,
    STEP_PARAMETER_LEVEL_DISCARDED,
    STEP_COUNT
};

const char* StepName(int32_t step);

// The semantic steps. The base does nothing: the declaration, expression and statement steps fill
// it in. detail: the operation code (binary, unary), the statement code (if, loop), 1 for the
// state-switch form, and for a for head the form number plus 16 with a declaration.
class Cc_Semantics {
public:
    virtual ~Cc_Semantics() = default;
    virtual void Step(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail);
    // True while a parameter-list level is open.
    virtual bool ParameterLevelOpen() const { return false; }
};

class Cc_Parser {
public:
    static constexpr size_t MAX_EXPECTED = 100;
    static constexpr size_t MAX_NEAR_TEXT = 255;
    // The nodes a unit gathers before its finished declarations are given back: the check that
    // nothing else holds one reads every node stack, too slow to make after each declaration.
    static constexpr size_t DROP_BATCH = 512;

    Cc_Parser(ParseHelper& helper, BisonHelper& scanner, Cc_Semantics& semantics);

    // 0 accepted, 1 abandoned.
    int Run();
    BisonHelper& Scanner() { return m_scanner; }
    ParseHelper& Helper() { return m_helper; }
    static const char* TokenName(int32_t code);

    // The report of one syntax error: the look-ahead's code (0 at the end) and the expected codes.
    void SyntaxError(int32_t lookahead, const std::vector<int32_t>& expected);
    // In three parts, as the driver reports.
    void ReportSyntaxError(const char* text, bool start);
    void StackOverflow(const char* message);

    // Tree building.
    ParseNode* New(int32_t kind);
    ParseNode* Text(const char* text, int32_t kind);
    // A node of a token's text, which the scanner keeps in the nodes' arena: no copy.
    ParseNode* Token(const char* kept, int32_t kind) {
        return m_helper.SyntaxNodes().New<ParseNode>(m_scanner.Position(), ParseNode::Kept_Text{kept}, kind);
    }
    ParseNode* Integer(int32_t kind, int32_t value);
    ParseNode* Real(double value);
    ParseNode* Character(char value);
    // Inline: every shift and reduction passes through these.
    [[gnu::always_inline]] ParseNode* Push(int32_t stack, ParseNode* node) {
        if (node && stack >= 0)
            m_stacks[stack].Push(node);
        return node;
    }
    // The node, taken off its stack when it is the newest there; null stays null.
    [[gnu::always_inline]] ParseNode* Take(int32_t stack, ParseNode* node) {
        if (node && stack >= 0)
            m_stacks[stack].TakeTop(node);
        return node;
    }
    [[gnu::always_inline]] ParseNode* Move(int32_t from, int32_t to, ParseNode* node) {
        if (node) {
            if (from >= 0)
                m_stacks[from].TakeTop(node);
            if (to >= 0)
                m_stacks[to].Push(node);
        }
        return node;
    }
    struct Part {
        int32_t stack; // -1: a node of its own, on no stack
        ParseNode* node;
    };
    // A new node of this kind with the parts that are present as its children.
    ParseNode* Make(int32_t kind, int32_t target, std::initializer_list<Part> parts);
    // A list: the older list and the new element; a missing part leaves the other.
    ParseNode* List(int32_t kind, ParseNode* list, int32_t elementStack, ParseNode* element);
    // The translation unit so far (null at the start) with its next external declaration.
    ParseNode* Unit(ParseNode* list, ParseNode* declaration);
    // For a parse whose syntax tree nothing will print or walk: once an external declaration is
    // finished and nothing but the unit holds a node, the unit's nodes are given back (a batch at a
    // time) and a bare root stands for it. A unit's nodes then take little more memory than a batch
    // and its largest declaration.
    void DropFinishedDeclarations(size_t batch = DROP_BATCH) {
        m_dropDeclarations = true;
        m_dropBatch = batch;
        m_unitStart = m_helper.SyntaxNodes().Here();
    }
    // The node gets the child as its last child and moves to the target stack.
    ParseNode* Attach(int32_t from, int32_t target, ParseNode* node, int32_t childStack, ParseNode* child);
    ParseNode* Basic(int32_t kind);
    ParseNode* Binary(int32_t kind, int32_t code, int32_t target, ParseNode* left, int32_t rightStack,
                      ParseNode* right);
    ParseNode* ForHead(ParseNode* init, ParseNode* test, ParseNode* iteration, bool declaration);
    static int32_t UnaryCode(const ParseNode* node);
    void AppendStringLiteral(ParseNode* node, const char* next);
    void LabelDeclaration(bool caseLabel);
    void FileScopeAsm(ParseNode* group);
    void StatementAsm(ParseNode* group);
    void PragmaStatement(const char* text);
    void Step(int32_t step, ParseNode* node, int32_t detail = 0) {
        m_semantics.Step(m_helper, step, node, detail);
    }

    // Verdicts of the look-ahead correction, each with the top of the state stack it read
    // (Cc_Grammar.y): the same look-ahead over the same states gets the same verdict.
    struct Lookahead_Verdict {
        static constexpr size_t MAX_DEPTH = 15;
        int16_t token = -1;
        int16_t depth = 0; // states read below the top
        int16_t result = 0;
        int16_t states[MAX_DEPTH + 1] = {};
    };
    static constexpr size_t LOOKAHEAD_WAYS = 8;
    static constexpr size_t LOOKAHEAD_SLOTS = LOOKAHEAD_WAYS * 512;
    // Empty until the first check.
    std::vector<Lookahead_Verdict>& LookaheadVerdicts() { return m_verdicts; }

private:
    ParseHelper& m_helper;
    BisonHelper& m_scanner;
    Cc_Semantics& m_semantics;
    ParseStack<ParseNode>* m_stacks;
    bool m_dropDeclarations = false;
    size_t m_dropBatch = DROP_BATCH;
    NodeArena::Mark m_unitStart;
    // The report being composed.
    bool m_atEnd = false;
    std::vector<std::string> m_expected;
    std::vector<Lookahead_Verdict> m_verdicts;
};

} // namespace cc
