/*
 * Turns the grammar's statement steps into intermediate nodes, with StatementStep choosing the
 * builder. Two stacks in the helper carry the work: a construct such as an if, a loop or a return
 * is left on the expression stack and linked from its parse node, then BuildStatement takes it
 * off, wraps it in a statement node and pushes that on the statement stack, where an enclosing
 * construct pops it as its branch or body. Labels go straight to the statement stack. Operands are
 * found by position, so inner constructs must be completed first. A for loop spans several steps,
 * tied together by a stack of records.
 */
#include "toolchain/cc/frontend/Cc_Statements.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Entry_Tables.h"
#include "toolchain/cc/frontend/Cc_Expressions.h"
#include "toolchain/cc/frontend/Cc_Functions.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/Cc_Node_Access.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/ParseNode.h"

namespace cc {

namespace {

// The caller owns the copy, which comes from new[]. Null is treated as an empty string, and n + 1
// bytes are copied so that the terminator goes along.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text ? text : "");
    char* copy = new char[n + 1];
    std::memcpy(copy, text ? text : "", n + 1);
    return copy;
}

ParseStack<IntermediateNode>& Expressions(ParseHelper& helper) {
    return helper.declarations.expressions;
}

// The last statement in the source is the first one popped, so an else branch comes off before its
// then branch.
ParseStack<IntermediateNode>& Statements(ParseHelper& helper) {
    return helper.declaring.function.statements;
}

// The text is passed through "%s", so a percent sign in it is printed and not read as a format.
void Fail(ParseHelper& helper, int32_t id, int32_t line, const char* text) {
    // Line 0 stands for the current one; a message without line still names the current file.
    helper.ReportMessage(id, nullptr, CC_SEV_ERROR, line, "%s", text);
}

// A missing node gives 0, which Fail passes on as the current line.
int32_t LineOf(const ParseNode* node) {
    return node ? node->line : 0;
}

// Stamps the node with the place where the parse stands now, which may already be past the
// construct; a caller that has the parse node corrects line and file through At.
IntermediateNode* NewNode(ParseHelper& helper, int32_t kind, int32_t rawType = 0) {
    auto* node = helper.Nodes().New<IntermediateNode>(kind, rawType);
    const Here here = Current(helper);
    node->line = here.line;
    node->sourceFile = here.file;
    node->SetSourceText(here.text);
    return node;
}

// Overrides just what the parse node knows: a line of 0 or a null file leaves the earlier value in
// place.
void At(IntermediateNode* node, const ParseNode* parse) {
    if (parse && parse->line > 0)
        node->line = parse->line;
    if (parse && parse->sourceFile)
        node->sourceFile = parse->sourceFile;
}

// Pushing and linking belong together: Take tests the link before it asks for the node, so a
// result pushed without a link would stay on the stack.
void Result(ParseHelper& helper, ParseNode* node, IntermediateNode* result) {
    Expressions(helper).Push(result);
    if (node)
        node->intermediate = result;
}

// The result built for this parse node, off the expression stack; null when there is none.
IntermediateNode* Take(ParseHelper& helper, ParseNode* node) {
    return node && node->intermediate ? TakeExpressionResult(helper, node) : nullptr;
}

// Relies on the order of the raw types: whatever lies between RT_BOOL and RT_F64 counts as
// arithmetic, so a kind added in that range is accepted by the condition and return checks.
bool IsArithmetic(int32_t raw) {
    return raw >= RT_BOOL && raw <= RT_F64;
}

// Null gives false, so the outcome of Take can be tested directly.
bool IsConditionType(const IntermediateNode* node) {
    return node && (IsArithmetic(node->rawType) || node->rawType == RT_POINTER);
}

bool IsBoolOrInteger(int32_t raw) {
    return raw == RT_BOOL || IsIntegerKind(raw);
}

// A failed expression was reported where it failed: the construct around it reports nothing more.
bool Failed(const IntermediateNode* node) {
    return IsFailedExpression(node);
}

// The child must not be null. A block's place is its opening line rather than its line field,
// hence the separate case. Position and text come from the child because the parse has moved on by
// the time a branch is wrapped.
IntermediateNode* Wrap(ParseHelper& helper, int32_t kind, IntermediateNode* child) {
    auto* node = helper.Nodes().New<IntermediateNode>(kind);
    node->line = child->kind == IN_COMPOUND_STATEMENT ? child->OpeningLine() : child->line;
    node->sourceFile = child->sourceFile;
    node->ShareSourceText(*child);
    node->AddChild(child);
    return node;
}

// The type and raw type are copied so that code which examines a sequence point, as BuildSwitch
// does, sees those of the expression inside.
IntermediateNode* SequencePoint(ParseHelper& helper, IntermediateNode* expression) {
    auto* point = helper.Nodes().New<IntermediateNode>(IN_SEQUENCE_POINT, expression->rawType);
    point->type = expression->type;
    point->line = expression->line;
    point->sourceFile = expression->sourceFile;
    point->ShareSourceText(*expression);
    point->AddChild(expression);
    return point;
}

const char* FunctionName(const ParseHelper& helper) {
    const Symbol* f = helper.declaring.currentFunction;
    return f && f->m_name ? f->m_name : "";
}

// Looks through typedefs to reach the function type. Null means that no function is current or its
// type is not a function type, and BuildReturn then builds nothing.
const SymbolType* DeclaredReturnType(const ParseHelper& helper) {
    const Symbol* f = helper.declaring.currentFunction;
    const SymbolType* t = f ? SkipTypedefs(f->m_type) : nullptr;
    return t && t->m_kind == KIND_FUNCTION ? t->m_baseType : nullptr;
}

// BuildLabel keeps labels in this scope, so that the same label in two sibling blocks of a
// function is found as a clash. Null when no scope is open.
ScopeBlock* OutermostScope(const ParseHelper& helper) {
    ScopeBlock* b = helper.lookup.currentScope;
    while (b && b->m_parent)
        b = b->m_parent;
    return b;
}

// Symbols of other kinds can turn up under the looked-up name, so the type decides. Null, as from
// a lookup without a match, counts as no label.
bool IsLabelSymbol(const Symbol* s) {
    const SymbolType* t = s ? s->m_type : nullptr;
    return t && t->m_kind == KIND_LABEL;
}

// A node is pushed even without content. An empty statement must still take its place on the
// stack, or the construct around it would pop an earlier statement as its branch or body.
void StatementNode(ParseHelper& helper, ParseNode* node, IntermediateNode* content) {
    IntermediateNode* statement = NewNode(helper, IN_STATEMENT);
    if (content) {
        statement->line = content->kind == IN_COMPOUND_STATEMENT ? content->OpeningLine() : content->line;
        // A construct knows its own source line; a block's text is where the parse stands.
        if (content->kind != IN_COMPOUND_STATEMENT && content->SourceText()) {
            statement->ShareSourceText(*content);
            statement->sourceFile = content->sourceFile;
        }
        statement->AddChild(content);
    }
    if (node)
        node->intermediate = statement;
    Statements(helper).Push(statement);
}

// Entry-condition blocks: the branch becomes a thread labelled after the function.
IntermediateNode* ThreadLabel(ParseHelper& helper, IntermediateNode* body, int32_t line, std::string& label) {
    // The name is also handed back through label, since the caller needs it for RecordThreadEntry.
    label = NextThreadLabel(helper);
    auto* thread = helper.Nodes().New<IntermediateNode>(IN_LABEL_STATEMENT, RT_ETPU_THREAD);
    thread->SetLabelText(label.c_str());
    thread->line = line;
    thread->sourceFile = body ? body->sourceFile : nullptr;
    thread->SetSourceText(body ? body->SourceText() : "");
    if (body)
        thread->AddChild(body);
    return thread;
}

// Builds one arm of an entry-level if chain; inner arms come first. For if (a) {} else if (b) {}
// else {} the else block gets its thread first, then b, then a. Each later arm in the source hangs
// below the thread of the arm before it, after that thread's own body.
void BuildEntryCondition(ParseHelper& helper, ParseNode* node, int32_t kind) {
    Cc_Entry_State& entries = helper.entryTables;
    IntermediateNode* condition = Take(helper, ChildAt(node, 0));
    if (!condition) {
        Fail(helper, 400, 0, "invalid if expression encountered");
        return;
    }
    ParseStack<IntermediateNode>& statements = Statements(helper);
    IntermediateNode* otherwise = nullptr;
    if (kind == IN_IF_ELSE_STATEMENT) {
        ++entries.ifElses;
        otherwise = statements.Pop();
        IntermediateNode* then = statements.Pop();
        if (!otherwise || !then || !otherwise->FirstChild()) {
            Fail(helper, 230, LineOf(node), "invalid if-else statement encountered");
            return;
        }
        // Put back so that the code shared by both kinds of if can pop it below.
        statements.Push(then);
        // A block directly under the else ends the chain. Other content, such as the thread of an
        // else-if, was built by an earlier step and is attached as it is.
        IntermediateNode* content = otherwise->FirstChild();
        if (content->kind == IN_COMPOUND_STATEMENT) {
            // Counted from zero, if / else if / else gives ifElses 2, finalElses 1 and plainIfs 0,
            // while the same chain without its last else gives 1, 0 and 1. A second final else, or
            // one next to a plain if, is reported, but building goes on.
            ++entries.finalElses;
            if (entries.plainIfs > 0 || entries.finalElses > 1)
                Fail(helper, 951, 0, "invalid if-else entry condition construct encountered");
            std::string label;
            IntermediateNode* thread = ThreadLabel(helper, content, content->OpeningLine(), label);
            // The else node is dropped; the block is its only child.
            IntermediateNode* holder = Wrap(helper, IN_STATEMENT, thread);
            // The else arm has no condition, so null is recorded for it. It is recorded ahead of
            // the arms that precede it in the source.
            RecordThreadEntry(helper, label, nullptr, thread->line, thread->sourceFile, thread);
            otherwise = holder;
        }
    } else {
        // A plain if is the end of a chain without a final else, so a second one, or one beside a
        // final else, is reported.
        ++entries.plainIfs;
        if (entries.plainIfs > 1 || entries.finalElses > 0)
            Fail(helper, 951, 0, "invalid if-else entry condition construct encountered");
    }
    IntermediateNode* then = statements.Pop();
    if (!then) {
        Fail(helper, 230, LineOf(node), "invalid if-else statement encountered");
        return;
    }
    std::string label;
    IntermediateNode* thread = ThreadLabel(helper, then, condition->line, label);
    if (otherwise)
        thread->AddChild(otherwise);
    Result(helper, node, thread);
    RecordThreadEntry(helper, label, condition, condition->line, condition->sourceFile, thread);
}

std::vector<Cc_For_Record>& ForRecords(ParseHelper& helper) {
    return helper.statements.forHeads;
}

} // namespace

// Forms 1 to 8 are the eight ways to have or omit the three clauses; BuildForLoop spells out which
// is which. Form 3 has initialization and iteration and gives 2, form 8 has no clause and gives 0.
// Any other value gives -1.
int32_t ForClauseCount(int32_t form) {
    static constexpr int32_t kClauses[9] = {-1, 3, 2, 2, 1, 2, 1, 1, 0};
    return form >= 1 && form <= 8 ? kClauses[form] : -1;
}

// Labels and gotos both pass through here, so the same function and label name give the same text.
// When MangleName returns nonzero the buffer holds an empty string; with size 0 it is not touched.
void MangleLabelName(const char* function, const char* label, char* buffer, size_t size) {
    if (size == 0)
        return;
    if (Text::MangleName(function ? function : "", label ? label : "", buffer, size) != 0)
        buffer[0] = '\0';
}

// Runs after the construct's own step and with the same parse node, whose link leads to the result
// that step left. Outside a function nothing is built.
void BuildStatement(ParseHelper& helper, ParseNode* node) {
    if (!node || !helper.declaring.currentFunction)
        return;
    if (InEntryConditionContext(helper) && node->kind != PN_IF_THEN && node->kind != PN_IF_THEN_ELSE &&
        node->kind != PN_lexical_block) {
        Fail(helper, 950, 0, "only the entry condition if/else blocks allowed in this scope");
        // The rejected construct's result is taken off and dropped, so it does not linger on the
        // expression stack.
        Take(helper, node);
        return;
    }
    // An expression node without children is an empty statement. It has no result to take.
    const bool empty = node->kind == PN_expression && ChildCount(node) == 0;
    IntermediateNode* content = empty ? nullptr : Take(helper, node);
    // An invalid expression still yields an empty statement node, so the statement stack keeps the
    // count that the surrounding constructs rely on.
    if (IsInvalidExpression(content))
        content = nullptr;
    StatementNode(helper, node, content);
}

// Expects the condition on the expression stack and the branches on the statement stack, the else
// on top. In the entry-condition context the branches become threads instead.
void BuildIfStatement(ParseHelper& helper, ParseNode* node, int32_t kind) {
    if (InEntryConditionContext(helper)) {
        BuildEntryCondition(helper, node, kind);
        return;
    }
    ParseStack<IntermediateNode>& statements = Statements(helper);
    IntermediateNode* condition = Take(helper, ChildAt(node, 0));
    if (!IsConditionType(condition)) {
        if (!Failed(condition))
            Fail(helper, 400, 0, "no valid if () expression found");
        // The branches go with it, so the enclosing block does not gather them.
        statements.Pop();
        if (kind == IN_IF_ELSE_STATEMENT)
            statements.Pop();
        return;
    }
    IntermediateNode* otherwise = nullptr;
    if (kind == IN_IF_ELSE_STATEMENT) {
        IntermediateNode* branch = statements.Pop();
        if (!branch) {
            Fail(helper, 230, 0, "no statement for the if-else");
            return;
        }
        otherwise = Wrap(helper, IN_ELSE_STATEMENT, branch);
    }
    IntermediateNode* branch = statements.Pop();
    if (!branch) {
        Fail(helper, 230, 0, "no statement for the if");
        return;
    }
    IntermediateNode* then = Wrap(helper, IN_THEN_STATEMENT, branch);
    auto* statement = helper.Nodes().New<IntermediateNode>(kind);
    // The statement is placed at its condition, because the parse has already gone past the
    // branches.
    statement->line = condition->line;
    statement->sourceFile = condition->sourceFile;
    statement->ShareSourceText(*condition);
    statement->AddChild(condition);
    statement->AddChild(then);
    if (otherwise)
        statement->AddChild(otherwise);
    Result(helper, node, statement);
}

// A record is pushed even outside a function, so CompleteForLoop has one to pop for this loop;
// opened then stays false and tells it that there is no block to close. The records form a stack,
// which keeps nested loops apart.
void OpenForScope(ParseHelper& helper) {
    Cc_For_Record record;
    if (helper.declaring.currentFunction) {
        OpenBlock(helper, nullptr);
        if (ScopeBlock* block = helper.lookup.currentScope) {
            block->m_forMark = 1;
            record.opened = true;
        }
    }
    ForRecords(helper).push_back(record);
}

// The marker separates the declarations of the for head from the statements before the loop. It
// must be pushed ahead of them, since CompleteForLoop pops declarations until it meets the marker.
void PushScopeBound(ParseHelper& helper) {
    IntermediateNode* marker = NewNode(helper, IN_SCOPE_BOUND);
    marker->SetOpeningLine(marker->line);
    Statements(helper).Push(marker);
    if (!ForRecords(helper).empty())
        ForRecords(helper).back().declaration = true;
}

// Builds the loop node from the head alone; the body is added later by CompleteForLoop, which
// finds the node through the record. An unknown form returns before anything is popped.
void BuildForLoop(ParseHelper& helper, ParseNode* node, int32_t form, bool declaration) {
    const int32_t clauses = ForClauseCount(form);
    if (clauses < 0)
        return;
    // The clause nodes leave the stack here; the loop takes them from the parse children.
    for (int32_t i = 0; i < clauses; ++i)
        Expressions(helper).Pop();
    auto* loop = helper.Nodes().New<IntermediateNode>(IN_FOR_LOOP_STATEMENT, form);
    loop->value = declaration ? 1 : 0;
    At(loop, node);
    // These flags must agree with the counts in ForClauseCount. Form 5, for example, sets test and
    // iteration, which matches its count of 2.
    const bool hasInit = form >= 1 && form <= 4;
    const bool hasTest = form == 1 || form == 2 || form == 5 || form == 6;
    const bool hasIteration = form == 1 || form == 3 || form == 5 || form == 7;
    const bool roles[3] = {hasInit, hasTest, hasIteration};
    static constexpr const char* kMissing[3] = {"the for loop initialization expression is not valid",
                                                "the for loop test expression is not valid",
                                                "the for loop iteration expression is not valid"};
    static constexpr int32_t kIds[3] = {241, 240, 242};
    bool ok = true;
    int32_t child = 0;
    for (int32_t role = 0; role < 3; ++role) {
        if (!roles[role])
            continue;
        // child moves on just for the clauses that are present, so it is not the role number: with
        // form 6 child 0 is the test, and with form 3 child 1 is the iteration.
        ParseNode* clause = ChildAt(node, child++);
        IntermediateNode* expression = clause ? clause->intermediate : nullptr;
        if (!expression || IsInvalidExpression(expression)) {
            if (!Failed(expression))
                Fail(helper, kIds[role], clause ? clause->line : 0, kMissing[role]);
            // The remaining clauses are still checked, so one pass can report several of them.
            ok = false;
            continue;
        }
        if (role == 1 && !IsConditionType(expression)) {
            Fail(helper, 240, 0,
                 "the for loop test expression is not of a valid type (arithmetic or pointer)");
            ok = false;
            continue;
        }
        IntermediateNode* point = SequencePoint(helper, expression);
        // The parse node must now lead to the sequence point, as that is what the loop holds.
        clause->intermediate = point;
        loop->AddChild(point);
    }
    if (!ok)
        return;
    // Reached just when the clauses present are all valid. Otherwise the record's loop stays null,
    // and CompleteForLoop closes the block without building a result.
    helper.statements.loops.Push(loop);
    if (!ForRecords(helper).empty())
        ForRecords(helper).back().loop = loop;
}

// Undoes OpenForScope and assembles the result: a compound holding the head's declarations
// followed by the loop, whose last child is the body.
void CompleteForLoop(ParseHelper& helper, ParseNode* node) {
    std::vector<Cc_For_Record>& records = ForRecords(helper);
    if (records.empty())
        return;
    const Cc_For_Record record = records.back();
    records.pop_back();
    if (!record.opened)
        return;
    ScopeBlock* block = helper.lookup.currentScope;
    if (block)
        block->m_forMark = 0;
    ParseStack<IntermediateNode>& expressions = Expressions(helper);
    // Comparing the counts shows whether CloseBlock left a node. Without this check an unrelated
    // expression from below could be popped as the body.
    const size_t before = expressions.Count();
    CloseBlock(helper, nullptr);
    IntermediateNode* old = expressions.Count() > before ? expressions.Pop() : nullptr;
    // The loop is popped just when it is on top, so an enclosing loop stays in place if this one
    // was never pushed.
    if (record.loop && helper.statements.loops.Top() == record.loop)
        helper.statements.loops.Pop();
    ParseStack<IntermediateNode>& statements = Statements(helper);
    std::vector<IntermediateNode*> declared;
    if (record.declaration) {
        // Runs even when no loop was built, so that the marker and the declarations do not stay
        // behind on the statement stack.
        while (IntermediateNode* s = statements.Pop()) {
            if (s->kind == IN_SCOPE_BOUND)
                break;
            declared.push_back(s);
        }
    }
    if (!old || old->kind != IN_COMPOUND_STATEMENT || !record.loop)
        return;
    auto* compound = helper.Nodes().New<IntermediateNode>(IN_COMPOUND_STATEMENT);
    compound->SetScope(old->Scope());
    compound->SetOpeningLine(old->OpeningLine());
    compound->line = old->line;
    compound->sourceFile = old->sourceFile;
    compound->ShareSourceText(*old);
    auto* body = helper.Nodes().New<IntermediateNode>(IN_STATEMENT);
    body->line = old->OpeningLine();
    body->sourceFile = old->sourceFile;
    body->ShareSourceText(*old);
    // The new compound carries the scope from here on, and the closed block becomes an ordinary
    // statement under the loop with its children kept.
    old->kind = IN_STATEMENT;
    body->AddChild(old);
    record.loop->AddChild(body);
    // The declarations were popped last first. Adding each at the front restores the source order:
    // d2, d1 becomes d1, d2, and the loop then follows them.
    for (IntermediateNode* s : declared)
        compound->AddChildFront(s);
    compound->AddChild(record.loop);
    Result(helper, node, compound);
}

// Serves both while and do-while, since the condition is child 0 for either and the body is on the
// statement stack.
void BuildWhileLoop(ParseHelper& helper, ParseNode* node, int32_t kind) {
    if (ChildCount(node) != 2)
        return;
    ParseNode* conditionNode = ChildAt(node, 0);
    IntermediateNode* condition = Take(helper, conditionNode);
    // Popped before the condition is checked, so that a bad condition takes the body with it and
    // the enclosing block does not gather it.
    IntermediateNode* body = Statements(helper).Pop();
    if (!IsConditionType(condition)) {
        if (!Failed(condition))
            Fail(helper, 245, LineOf(conditionNode), "the while() expression is not valid");
        return;
    }
    IntermediateNode* point = SequencePoint(helper, condition);
    conditionNode->intermediate = point;
    auto* loop = helper.Nodes().New<IntermediateNode>(kind);
    // A while starts at its condition, but a do-while has its condition at the end and takes the
    // line of the parse node.
    loop->line = kind == IN_WHILE_LOOP_STATEMENT ? condition->line : LineOf(node);
    loop->sourceFile = condition->sourceFile;
    loop->ShareSourceText(*condition);
    loop->AddChild(point);
    if (body)
        loop->AddChild(body);
    Result(helper, node, loop);
}

void BuildSwitch(ParseHelper& helper, ParseNode* node, bool stateSwitch) {
    IntermediateNode* expression = Take(helper, ChildAt(node, 0));
    ParseStack<IntermediateNode>& statements = Statements(helper);
    // The expression must already have been completed as a full expression, which its sequence
    // point shows. No further point is added here, unlike in the loops.
    bool valid = expression && expression->kind == IN_SEQUENCE_POINT;
    if (valid && stateSwitch) {
        const SymbolType* t = SkipTypedefs(expression->type);
        // A state switch needs an enum flagged for that use, while an ordinary switch accepts a
        // bool or integer value.
        valid = t && t->m_kind == KIND_ENUM && t->m_isStateSwitch;
    } else if (valid) {
        valid = IsBoolOrInteger(expression->rawType);
    }
    if (!valid) {
        // The body goes with the rejected switch, so it does not end up as a statement of the
        // enclosing block.
        statements.Pop();
        if (Failed(expression))
            return;
        Fail(helper, 400, 0,
             stateSwitch
                 ? "invalid _eTPU_state_switch() expression; _eTPU_state_switch() expression must have an "
                   "_eTPU_state_switch_enum type"
                 : "no valid switch () expression found");
        return;
    }
    IntermediateNode* body = statements.Pop();
    if (!body) {
        Fail(helper, 231, 0, "no statement for the switch found");
        return;
    }
    auto* statement =
        helper.Nodes().New<IntermediateNode>(stateSwitch ? IN_STATE_SWITCH_STATEMENT : IN_SWITCH_STATEMENT);
    statement->line = expression->line;
    statement->sourceFile = expression->sourceFile;
    statement->ShareSourceText(*expression);
    statement->AddChild(expression);
    statement->AddChild(body);
    Result(helper, node, statement);
}

// Pushes a statement holding the label straight onto the statement stack, without BuildStatement.
// The link in the parse node lets AttachLabeledStatement recognise it later.
void BuildCaseLabel(ParseHelper& helper, ParseNode* node) {
    if (!node)
        return;
    IntermediateNode* label = nullptr;
    if (node->kind == PN_CASE) {
        ParseNode* expressionNode = ChildAt(node, 0);
        IntermediateNode* constant = Take(helper, expressionNode);
        if (expressionNode) {
            // The value must already be folded to a constant of bool or integer type; the one
            // other kind let through is a symbol type link constant.
            const bool integer = constant && constant->kind == IN_CONST && IsBoolOrInteger(constant->rawType);
            if (!integer && !(constant && constant->kind == IN_SYMBOL_TYPE_LINK_CONST)) {
                if (!Failed(constant))
                    Fail(helper, 232, LineOf(node),
                         "only integer constant expressions allowed in case statements");
                return;
            }
        }
        label = NewNode(helper, IN_CASE_STATEMENT);
        if (constant) {
            label->line = constant->line;
            label->AddChild(constant);
        }
    } else {
        label = NewNode(helper, IN_DEFAULT_STATEMENT);
        At(label, node);
    }
    IntermediateNode* statement = NewNode(helper, IN_STATEMENT);
    statement->AddChild(label);
    Statements(helper).Push(statement);
    node->intermediate = statement;
}

// The jump is left as a result on the expression stack, from where BuildStatement wraps it like
// any other construct.
void BuildBreak(ParseHelper& helper, ParseNode* node) {
    IntermediateNode* jump = NewNode(helper, IN_BREAK_STATEMENT);
    At(jump, node);
    Result(helper, node, jump);
}

void BuildContinue(ParseHelper& helper, ParseNode* node) {
    IntermediateNode* jump = NewNode(helper, IN_CONTINUE_STATEMENT);
    At(jump, node);
    Result(helper, node, jump);
}

// Checks the value against the declared type, converts it where both are arithmetic, and completes
// it as a full expression before it goes under the return node. On an error no result is pushed.
void BuildReturn(ParseHelper& helper, ParseNode* node) {
    if (!helper.declaring.currentFunction)
        return;
    const SymbolType* declared = DeclaredReturnType(helper);
    if (!declared)
        return;
    int32_t R = RT_VOID;
    ExpressionTypeKind(helper, declared, R);
    IntermediateNode* statement = NewNode(helper, IN_RETURN_STATEMENT, R);
    At(statement, node);
    ParseNode* valueNode = ChildAt(node, 0);
    if (valueNode) {
        IntermediateNode* value = Take(helper, valueNode);
        if (!value) {
            Fail(helper, 400, 0, "no valid return expression found");
            return;
        }
        if (Failed(value))
            return;
        const int32_t V = value->rawType;
        bool accepted = false;
        if (IsArithmetic(V) && IsArithmetic(R)) {
            value = ConvertNode(helper, value, R, false);
            accepted = value != nullptr;
        } else if (R == RT_POINTER && IsArithmetic(V)) {
            // An arithmetic value can be returned as a pointer just when it is a constant zero of
            // bool or integer type: return 0 passes, return 1 is reported with 271.
            accepted = value->kind == IN_CONST && IsBoolOrInteger(V) && value->value == 0;
        } else if (!IsArithmetic(V) && !IsArithmetic(R)) {
            // With no arithmetic type on either side nothing is converted, so the two types must
            // match.
            accepted = value->type && SymbolType::IsSameType(value->type, declared, false, 1, false);
        }
        if (!accepted) {
            Fail(helper, 271, 0, "the returned type does not match the defined return type");
            return;
        }
        // The value was taken off above and may be a new node after conversion, so it has to be
        // pushed and linked again before CompleteFullExpression can work on it.
        Result(helper, valueNode, value);
        CompleteFullExpression(helper, valueNode);
        IntermediateNode* full = Take(helper, valueNode);
        if (!full || IsInvalidExpression(full))
            return;
        statement->AddChild(full);
    } else if (R != RT_VOID && R != RT_ETPU_THREAD && R != RT_ETPU_FRAGMENT) {
        // A return without a value is accepted for void, thread and fragment return types; the
        // others end here.
        Fail(helper, 270, 0, "expected return value; no return expression found");
        return;
    }
    Result(helper, node, statement);
}

// Declares the label under its mangled name in the outermost scope, then pushes a statement that
// AttachLabeledStatement later fills with the labelled statement.
void BuildLabel(ParseHelper& helper, ParseNode* node) {
    if (!node || !helper.declaring.currentFunction)
        return;
    const char* name = node->Text() ? node->Text() : "";
    char mangled[MANGLED_LABEL_SIZE];
    MangleLabelName(FunctionName(helper), name, mangled, sizeof mangled);
    ScopeBlock* scope = helper.lookup.currentScope;
    ScopeBlock* outermost = OutermostScope(helper);
    bool clash = false;
    // The current scope is searched as well as the outermost one. The global table is consulted
    // just when no scope is open.
    if (scope)
        clash = IsLabelSymbol(scope->FindParameter(mangled)) || IsLabelSymbol(scope->FindLocal(mangled)) ||
                IsLabelSymbol(scope->FindStatic(mangled));
    if (!clash && outermost)
        clash = IsLabelSymbol(outermost->FindLabel(mangled));
    if (!clash && !outermost) {
        Symbol* global = helper.Symbols().GetGlobalTable()
                             ? helper.Symbols().GetGlobalTable()->FindGlobal(mangled)
                             : nullptr;
        clash = IsLabelSymbol(global);
    }
    if (clash) {
        helper.ReportMessage(260, node->sourceFile, CC_SEV_ERROR, node->line,
                             "another label of the name '%s' is in this function", name);
        return;
    }
    // A label found further out is not a clash: it draws a warning and the new label is still
    // declared.
    if (IsLabelSymbol(FindSymbolInScopeChain(scope, helper, mangled, CC_NS_LABELS, nullptr)))
        helper.ReportMessage(
            310, node->sourceFile, CC_SEV_WARNING, node->line,
            "another identifier with the name '%s' and matching name space has been found in "
            "an outer scope, and is thus now hidden",
            mangled);
    // Type and symbol each get their own copy of the name, so neither depends on the other's text.
    // Both are then handed to the outermost scope.
    auto* type = new SymbolType(KIND_LABEL);
    type->m_size = 3;
    type->m_name = CopyText(mangled);
    type->m_ownsName = 1;
    auto* symbol = new Symbol(CopyText(mangled), 1);
    symbol->m_type = type;
    symbol->m_marker = 1;
    if (outermost) {
        outermost->AddType(type);
        outermost->AddLabel(symbol);
    } else {
        // Outside a block nothing would own them.
        delete symbol;
        delete type;
        return;
    }
    IntermediateNode* label = NewNode(helper, IN_LABEL_STATEMENT, RT_VOID);
    At(label, node);
    label->SetLabelText(mangled);
    label->symbol = symbol;
    label->type = type;
    IntermediateNode* statement = NewNode(helper, IN_STATEMENT);
    At(statement, node);
    statement->AddChild(label);
    Statements(helper).Push(statement);
    node->intermediate = statement;
}

// Joins a label with the statement after it, which lies directly above it on the stack. For case
// 1: case 2: x; with the inner label completed first, x goes under case 2, and that statement then
// goes under case 1.
void AttachLabeledStatement(ParseHelper& helper, ParseNode* node) {
    // A plain label's node holds the statement it labels; a case label is the first child.
    ParseNode* labelNode = node && node->kind == PN_LABEL ? node : ChildAt(node, 0);
    IntermediateNode* own = labelNode ? labelNode->intermediate : nullptr;
    ParseStack<IntermediateNode>& statements = Statements(helper);
    if (!own)
        return;
    IntermediateNode* top = statements.Pop();
    if (!top)
        return;
    // The label itself is on top, so no statement was pushed after it; it goes back unchanged.
    if (top == own) {
        statements.Push(top);
        return;
    }
    IntermediateNode* label = statements.Pop();
    if (!label) {
        statements.Push(top);
        return;
    }
    label->AddChild(top);
    statements.Push(label);
}

// The target is not looked up here, so a jump may come before its label. Just the mangled text is
// stored, which equals the text BuildLabel gives a label of that name in the same function.
void BuildGoto(ParseHelper& helper, ParseNode* node) {
    if (!node || !helper.declaring.currentFunction)
        return;
    char mangled[MANGLED_LABEL_SIZE];
    MangleLabelName(FunctionName(helper), node->Text(), mangled, sizeof mangled);
    IntermediateNode* jump = NewNode(helper, IN_GOTO_STATEMENT);
    At(jump, node);
    jump->SetLabelText(mangled);
    Result(helper, node, jump);
}

// Returns true when the step belongs to a statement, even if the builder reported an error or
// built nothing. False lets the dispatcher offer the step to the next group.
bool StatementStep(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail) {
    switch (step) {
    case STEP_STATEMENT_SCOPE_CHECKED:
        BuildStatement(helper, node);
        return true;
    case STEP_IF_STATEMENT:
        BuildIfStatement(helper, node,
                         detail == IN_IF_ELSE_STATEMENT ? IN_IF_ELSE_STATEMENT : IN_IF_STATEMENT);
        return true;
    case STEP_SWITCH:
        BuildSwitch(helper, node, detail == 1);
        return true;
    case STEP_LOOP:
        BuildWhileLoop(helper, node,
                       detail == IN_DO_WHILE_LOOP_STATEMENT ? IN_DO_WHILE_LOOP_STATEMENT
                                                            : IN_WHILE_LOOP_STATEMENT);
        return true;
    case STEP_FOR_OPENED:
        OpenForScope(helper);
        return true;
    case STEP_FOR_DECLARATION:
        PushScopeBound(helper);
        return true;
    case STEP_FOR_HEAD:
        // The low four bits of detail hold the form and the bit worth 16 tells that the head has a
        // declaration: 21 is 16 + 5, so form 5 with a declaration.
        BuildForLoop(helper, node, detail & 15, (detail & 16) != 0);
        return true;
    case STEP_FOR_COMPLETED:
        CompleteForLoop(helper, node);
        return true;
    case STEP_CASE_LABEL:
        BuildCaseLabel(helper, node);
        return true;
    case STEP_LABEL_DECLARED:
        BuildLabel(helper, node);
        return true;
    case STEP_LABELED_COMPLETED:
        AttachLabeledStatement(helper, node);
        return true;
    case STEP_GOTO:
        BuildGoto(helper, node);
        return true;
    case STEP_BREAK:
        BuildBreak(helper, node);
        return true;
    case STEP_CONTINUE:
        BuildContinue(helper, node);
        return true;
    case STEP_RETURN:
        BuildReturn(helper, node);
        return true;
    case STEP_INLINE_ASM_STATEMENT:
        // The group is the statement's content, as an expression is of its statement.
        if (node && node->intermediate)
            Expressions(helper).Push(node->intermediate);
        // With the group now pushed and linked, BuildStatement can take it like the result of an
        // expression.
        BuildStatement(helper, node);
        return true;
    default:
        return false;
    }
}

} // namespace cc
