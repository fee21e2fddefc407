#include "toolchain/cc/frontend/Cc_Parser.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "toolchain/cc/frontend/Cc_Grammar.h"
#include "toolchain/cc/frontend/IntermediateNode.h"

namespace cc {

namespace {

// Codes below 256 are characters, with 0 for the end of input, and 256 is the error token. 257 has
// no display text, so TokenName gives an empty string for it.
constexpr int32_t FIRST_NAMED = 258;

// Display texts of the named tokens, in the order of their codes.
// clang-format off
constexpr const char* kNamedTokens[] = {
    "void", "char", "short", "int", "long", "signed", "unsigned", "float", "double", "int8", "int16", "int24",
    "int32", "_Fract", "fract8", "fract16", "fract24", "fract32", "_Bool", "_Complex", "const", "volatile",
    "restrict", "_ENGINE", "auto", "register", "static", "extern", "typedef", "struct", "union", "enum", "if",
    "else", "for", "do", "while", "switch", "case", "default", "break", "continue", "goto", "return", "->",
    "sizeof", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "||", "&&", "+=", "-=", "*=", "/=", "%=", "<<=",
    ">>=", "&=", "^=", "|=", "<IDENTIFIER>", "<TYPENAME>", "", "<INTEGER CONSTANT>", "'<CHARACTER CONSTANT>'",
    "<FLOAT CONSTANT>", "\"<STRING LITERAL>\"", "inline", "_eTPU_class", "_eTPU_thread", "_eTPU_fragment",
    "public", "private", "_eTPU_state_switch", "_eTPU_state_switch_enum", "_eTPU_entry_table",
    "_eTPU_matches_disabled", "_eTPU_matches_enabled", "_eTPU_preload_low", "_eTPU_preload_high", "::",
    "_eTPU_standard_ET", "_eTPU_alternate_ET", "_eTPU_inputpin_ET", "_eTPU_outputpin_ET", "_eTPU_cfsr_[]",
    "_eTPU_constant_table", "", "", "",
};
// clang-format on
constexpr int32_t NAMED_COUNT = sizeof kNamedTokens / sizeof kNamedTokens[0];
// TokenName indexes the table by code minus FIRST_NAMED, so a token added to the grammar needs its
// text at the same place here. This check pins both ends of the table.
static_assert(TK_VOID == FIRST_NAMED && TK_REGISTER_NAME == FIRST_NAMED + NAMED_COUNT - 1,
              "token display texts out of step with the grammar");
// Four tokens inside the range are pinned as well, to catch a shift that leaves the length alone.
// For example, the text at index 44 is the arrow, so TK_PTR_OP must be 302.
static_assert(TK_PTR_OP == FIRST_NAMED + 44 && TK_IDENTIFIER == FIRST_NAMED + 66 &&
                  TK_INLINE == FIRST_NAMED + 73 && TK_CFSR == FIRST_NAMED + 91,
              "tokens out of order");

constexpr const char* kStepNames[] = {
    "declaration completed",
    "specifier added",
    "specifiers resolved",
    "member class",
    "function declarator closed",
    "parameter level opened",
    "parameter named",
    "parameter abstract",
    "function definition completed",
    "function head explicit",
    "function head implicit",
    "class completed",
    "class opened",
    "struct completed",
    "struct by tag",
    "struct opened with tag",
    "struct opened",
    "members declared",
    "access public",
    "access private",
    "enum completed",
    "enum by tag",
    "state enum by tag",
    "enum opened",
    "state enum opened",
    "enumerator declared",
    "declarator declared",
    "declarator declared initialized",
    "expression initializer",
    "brace initializer opened",
    "brace initializer closed",
    "block opened",
    "block closed",
    "statement scope checked",
    "inline asm statement",
    "pragma statement",
    "labeled completed",
    "label declared",
    "case label",
    "expression finished",
    "if statement",
    "switch",
    "loop",
    "for completed",
    "for head",
    "for opened",
    "for declaration",
    "goto",
    "continue",
    "break",
    "return",
    "comma",
    "assignment",
    "conditional",
    "logical or",
    "logical and",
    "binary",
    "cast",
    "unary",
    "sizeof expression",
    "sizeof type",
    "array reference",
    "call",
    "member reference",
    "identifier use",
    "string literal",
    "constant",
    "parameter level discarded",
};
// Only the number of names is checked. Two steps swapped in the enum still compile, so the order
// has to be kept by hand.
static_assert(sizeof kStepNames / sizeof kStepNames[0] == STEP_COUNT, "step names out of step");

const char* kWarnLabel = "per ANSI C, only statements should follow labels, not declarations - although ZELT "
                         "accepts this, it is recommended the user change their code";
const char* kWarnCase = "per ANSI C, only statements should follow case statement labels, not declarations - "
                        "although ZELT accepts this, it is recommended the user change their code";

} // namespace

// A step outside the enum gives an empty string, so the result can be printed without a check.
const char* StepName(int32_t step) {
    return step >= 0 && step < STEP_COUNT ? kStepNames[step] : "";
}

void Cc_Semantics::Step(ParseHelper&, int32_t, ParseNode*, int32_t) {}

// The address of stack 0 serves as the base of an array: m_stacks[kind] is read directly, so the
// helper must keep its node stacks side by side in kind order.
Cc_Parser::Cc_Parser(ParseHelper& helper, BisonHelper& scanner, Cc_Semantics& semantics)
    : m_helper(helper), m_scanner(scanner), m_semantics(semantics), m_stacks(&helper.NodeStack(0)) {}

// The character texts are built on the first call and stay in static storage, so the returned
// pointers remain valid. Code 10 takes entry 3 of kControl, 65 becomes A, and 200 becomes char
// 200.
const char* Cc_Parser::TokenName(int32_t code) {
    static char characters[256][12];
    static bool filled = false;
    if (!filled) {
        static constexpr const char* kControl[] = {"'\\a'", "'\\b'", "'\\t'", "'\\n'",
                                                   "'\\v'", "'\\f'", "'\\r'"};
        for (int32_t c = 0; c < 256; ++c) {
            if (c >= 7 && c <= 13)
                std::snprintf(characters[c], sizeof characters[c], "%s", kControl[c - 7]);
            else if (c < 128 && std::isprint(c))
                std::snprintf(characters[c], sizeof characters[c], "%c", static_cast<char>(c));
            else
                std::snprintf(characters[c], sizeof characters[c], "char %d", static_cast<int>(c));
        }
        filled = true;
    }
    if (code == 0)
        return "[end of file]";
    if (code == 256)
        return "[error]";
    if (code > 0 && code < 256)
        return characters[code];
    if (code >= FIRST_NAMED && code < FIRST_NAMED + NAMED_COUNT)
        return kNamedTokens[code - FIRST_NAMED];
    return "";
}

// Follows the three-part protocol of ReportSyntaxError: open with the look-ahead, add each
// expected token, close with null. The error token is left out of the list, since no source text
// can supply it.
void Cc_Parser::SyntaxError(int32_t lookahead, const std::vector<int32_t>& expected) {
    ReportSyntaxError(TokenName(lookahead), true);
    for (int32_t code : expected)
        if (code != 256)
            ReportSyntaxError(TokenName(code), false);
    ReportSyntaxError(nullptr, false);
}

// A call with start set opens a report, a call with text adds one expected token, and a call with
// null composes and sends the message. The opening text only tells whether the input ended; the
// text shown after near comes from the scanner.
void Cc_Parser::ReportSyntaxError(const char* text, bool start) {
    if (start) {
        m_atEnd = text && std::strcmp(text, "[end of file]") == 0;
        m_expected.clear();
        return;
    }
    if (text) {
        // Further expected tokens are dropped without notice once the list is full.
        if (m_expected.size() < MAX_EXPECTED)
            m_expected.emplace_back(text);
        return;
    }
    std::string message;
    bool report = true;
    if (m_atEnd) {
        message = "syntax error, unexpected EOF encountered";
        // Input without a single token gets no syntax error; Cc_Pipeline::CompileFile gives such a
        // file its empty-file warning instead.
        report = m_scanner.TokensReturned() > 0;
    } else if (m_scanner.LastText().size() > MAX_NEAR_TEXT) {
        // The question marks are escaped because two of them followed by an apostrophe form a
        // trigraph.
        message = "syntax error, near '\?\?\?'";
    } else {
        message = "syntax error, near '" + m_scanner.LastText() + "'";
    }
    if (!m_expected.empty()) {
        message += ", expected ";
        // Tokens a, b and c give 'a', 'b', or 'c'. With two tokens the comma stays before the or,
        // and a single token has neither.
        for (size_t i = 0; i < m_expected.size(); ++i) {
            if (i > 0)
                message += ", ";
            if (i + 1 == m_expected.size() && i > 0)
                message += "or ";
            message += "'" + m_expected[i] + "'";
        }
    }
    if (report)
        m_helper.ReportMessage(200, nullptr, CC_SEV_ERROR, 0, "%s", message.c_str());
    // The cleanup below runs even when the report was held back. A parameter list broken off by
    // the error never reaches its closing production, so its level has to be discarded here.
    m_expected.clear();
    if (m_semantics.ParameterLevelOpen())
        Step(STEP_PARAMETER_LEVEL_DISCARDED, nullptr);
}

void Cc_Parser::StackOverflow(const char*) {
    // The only message the driver passes is its stack running out.
    m_helper.ReportMessage(200, nullptr, CC_SEV_ERROR, 0, "yacc stack overflow");
}

// The node takes the scanner's position at the moment of creation, which may already be past the
// construct when a look-ahead token has been read.
ParseNode* Cc_Parser::New(int32_t kind) {
    return m_helper.SyntaxNodes().New<ParseNode>(m_scanner.Position(), kind);
}

ParseNode* Cc_Parser::Text(const char* text, int32_t kind) {
    return m_helper.SyntaxNodes().New<ParseNode>(m_scanner.Position(), text, kind);
}

ParseNode* Cc_Parser::Integer(int32_t kind, int32_t value) {
    return m_helper.SyntaxNodes().New<ParseNode>(m_scanner.Position(), kind, value);
}

ParseNode* Cc_Parser::Real(double value) {
    return m_helper.SyntaxNodes().New<ParseNode>(m_scanner.Position(), value);
}

ParseNode* Cc_Parser::Character(char value) {
    return m_helper.SyntaxNodes().New<ParseNode>(m_scanner.Position(), value);
}

// Every part leaves its stack before the new node is pushed, so the target stack may also be the
// source of a part. Binary relies on this: its left operand comes from the stack that receives the
// result.
ParseNode* Cc_Parser::Make(int32_t kind, int32_t target, std::initializer_list<Part> parts) {
    // The newest parts first, so two parts from one stack come off in their order.
    for (auto it = std::rbegin(parts); it != std::rend(parts); ++it)
        Take(it->stack, it->node);
    // Each part goes to the front, the last first: the order of adding them in turn, without walking
    // the children for the end each time.
    ParseNode* node = New(kind);
    for (auto it = std::rbegin(parts); it != std::rend(parts); ++it)
        node->AddChildFront(it->node);
    return Push(target, node);
}

// A list of one element is the element itself, moved to the list's stack without a wrapper. Three
// elements a, b, c give a node holding the list of a and b, and then c. The kind doubles as the
// stack index.
ParseNode* Cc_Parser::List(int32_t kind, ParseNode* list, int32_t elementStack, ParseNode* element) {
    if (!element)
        return list;
    if (!list)
        return Move(elementStack, kind, element);
    return Make(kind, kind, {{kind, list}, {elementStack, element}});
}

ParseNode* Cc_Parser::Unit(ParseNode* list, ParseNode* declaration) {
    ParseNode* unit = List(PN_translation_unit, list, PN_external_declaration, declaration);
    // Nothing is given back until a batch of nodes has gathered since the mark, because the scan
    // below visits every stack.
    if (!m_dropDeclarations || !unit || m_helper.SyntaxNodes().PlainSince(m_unitStart) < m_dropBatch)
        return unit;
    // The parser's own stack holds only the unit here, and the look-ahead token is no node; a node
    // left on a stack (error recovery) or a string literal still being joined may be read later.
    for (int32_t k = 0; k < PN_KIND_COUNT; ++k) {
        const size_t held = m_stacks[k].Count();
        // The unit's own stack must hold the unit and nothing else, and the other stacks must be
        // empty. One leftover node puts the release off to a later declaration.
        if (k == PN_translation_unit ? held != 1 || m_stacks[k].Top() != unit : held != 0)
            return unit;
    }
    if (!m_helper.expressions.joinedStrings.empty())
        return unit;
    // The stack is changed only after the rewind has succeeded, so a refusal leaves the unit as it
    // was. After success the old unit pointer must not be read again; a fresh bare root replaces
    // it.
    if (!m_helper.SyntaxNodes().Rewind(m_unitStart))
        return unit;
    m_stacks[PN_translation_unit].Pop();
    return Push(PN_translation_unit, New(PN_translation_unit));
}

// The child is the newer of the two and is taken off first. Without a node the child alone moves
// to the target stack.
ParseNode* Cc_Parser::Attach(int32_t from, int32_t target, ParseNode* node, int32_t childStack,
                             ParseNode* child) {
    Take(childStack, child);
    if (!node)
        return Push(target, child);
    Take(from, node);
    node->AddChild(child);
    return Push(target, node);
}

ParseNode* Cc_Parser::Basic(int32_t kind) {
    return Push(PN_basic_type_name, New(kind));
}

ParseNode* Cc_Parser::Binary(int32_t kind, int32_t code, int32_t target, ParseNode* left, int32_t rightStack,
                             ParseNode* right) {
    ParseNode* node = Make(kind, target, {{target, left}, {rightStack, right}});
    Step(STEP_BINARY, node, code);
    return node;
}

// The three parts are optional and their presence selects the form. With init and test but no
// iteration the bits are 4 + 2 = 6, which gives form 2, or 18 when init is a declaration. An empty
// head gives form 8.
ParseNode* Cc_Parser::ForHead(ParseNode* init, ParseNode* test, ParseNode* iteration, bool declaration) {
    ParseNode* node = Make(PN_FOR, PN_for_loop_statement,
                           {{PN_expression, init}, {PN_expression, test}, {PN_expression, iteration}});
    static constexpr int32_t kForms[8] = {8, 7, 6, 5, 4, 3, 2, 1}; // by (init, test, iteration) bits
    const int32_t bits = (init ? 4 : 0) | (test ? 2 : 0) | (iteration ? 1 : 0);
    Step(STEP_FOR_HEAD, node, kForms[bits] + (declaration ? 16 : 0));
    return node;
}

// The result is the operation code passed as a step's detail. A null node or a node of another
// kind gives 0.
int32_t Cc_Parser::UnaryCode(const ParseNode* node) {
    switch (node ? node->kind : 0) {
    case PN_UNARY_STAR:
        return 48;
    case PN_UNARY_AMP:
        return 49;
    case PN_UNARY_PLUS:
        return 50;
    case PN_UNARY_MINUS:
        return 51;
    case PN_UNARY_TILDE:
        return 52;
    case PN_UNARY_NOT:
        return 53;
    default:
        return 0;
    }
}

void Cc_Parser::AppendStringLiteral(ParseNode* node, const char* next) {
    if (!node || !next)
        return;
    // The join runs while the node still has its old text; SetText replaces that text further
    // down.
    JoinStringLiteral(m_helper, node, next);
    const char* first = node->Text() ? node->Text() : "";
    const size_t a = std::strlen(first);
    const size_t b = std::strlen(next);
    // Both texts carry their quotes, so the closing quote of the first and the opening quote of
    // the next are cut. "ab" and "cd" keep "ab and cd", which together make "abcd". The result is
    // built in a separate string because first points into the node's own text.
    std::string joined(first, a > 0 ? a - 1 : 0);
    joined.append(b > 0 ? next + 1 : next, b > 0 ? b - 1 : 0);
    node->SetText(joined.data(), joined.size());
}

void Cc_Parser::LabelDeclaration(bool caseLabel) {
    m_helper.ReportMessage(220, nullptr, CC_SEV_WARNING, 0, "%s", caseLabel ? kWarnCase : kWarnLabel);
}

// Assembly outside functions has no statement to belong to, so its intermediate node joins the
// file-scope queue, which the pipeline hangs under the root in order. StatementAsm announces a
// step instead.
void Cc_Parser::FileScopeAsm(ParseNode* group) {
    if (!group)
        return;
    IntermediateNode* node = BisonHelper::BuildInlineAsmGroup(m_helper, group);
    group->intermediate = node;
    m_helper.FileScopeQueue().push_back(node);
}

void Cc_Parser::StatementAsm(ParseNode* group) {
    if (!group)
        return;
    group->intermediate = BisonHelper::BuildInlineAsmGroup(m_helper, group);
    Step(STEP_INLINE_ASM_STATEMENT, group);
}

void Cc_Parser::PragmaStatement(const char* text) {
    if (Cc_Pragma_Handler* handler = m_scanner.PragmaHandler())
        handler->HandlePragma(text, false);
    m_scanner.PragmaDone(text);
    Step(STEP_PRAGMA_STATEMENT, nullptr);
}

} // namespace cc
