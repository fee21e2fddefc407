#pragma once
// Statements of a function body into intermediate trees: selection, iteration, jumps, labels and
// case labels. Constructs are built on the expression stack and moved to the statement stack inside
// a statement node; the enclosing block gathers them when it closes. In the outermost block of an
// eTPU function compiled in eTPU-C mode only entry-condition if/else blocks are admitted, and each
// branch becomes a thread with a label named after the function.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolchain/cc/frontend/ParseNode.h"

class IntermediateNode;
class ParseHelper;

namespace cc {

// The codes a for head carries: which clauses are present.
enum Cc_For_Form : int32_t {
    FOR_INIT_TEST_ITERATION = 1,
    FOR_INIT_TEST = 2,
    FOR_INIT_ITERATION = 3,
    FOR_INIT = 4,
    FOR_TEST_ITERATION = 5,
    FOR_TEST = 6,
    FOR_ITERATION = 7,
    FOR_NONE = 8,
};

// Labels are mangled with the function's name: "_%s_OV613E_%s_".
inline constexpr size_t MANGLED_LABEL_SIZE = 1024;

// A for statement from its opening parenthesis to its end: the loop its head made (null after an
// error in the head), whether the head declares, and whether a block was opened for it.
struct Cc_For_Record {
    IntermediateNode* loop = nullptr;
    bool declaration = false;
    bool opened = false;
};

struct Cc_Statement_State {
    // for_loop_statement nodes whose body is being parsed, innermost on top.
    ParseStack<IntermediateNode> loops;
    // Every for statement being parsed, innermost last; a head with a syntax error makes no loop.
    std::vector<Cc_For_Record> forHeads;
};

// Clauses of a for form (0 to 3); -1 for a code that is no form.
int32_t ForClauseCount(int32_t form);
// The label name as the function knows it; empty when it does not fit.
void MangleLabelName(const char* function, const char* label, char* buffer, size_t size);

void BuildStatement(ParseHelper& helper, ParseNode* node);
// kind: IN_IF_STATEMENT or IN_IF_ELSE_STATEMENT.
void BuildIfStatement(ParseHelper& helper, ParseNode* node, int32_t kind);
void OpenForScope(ParseHelper& helper);
void PushScopeBound(ParseHelper& helper);
void BuildForLoop(ParseHelper& helper, ParseNode* node, int32_t form, bool declaration);
void CompleteForLoop(ParseHelper& helper, ParseNode* node);
// kind: IN_WHILE_LOOP_STATEMENT or IN_DO_WHILE_LOOP_STATEMENT.
void BuildWhileLoop(ParseHelper& helper, ParseNode* node, int32_t kind);
void BuildSwitch(ParseHelper& helper, ParseNode* node, bool stateSwitch);
void BuildCaseLabel(ParseHelper& helper, ParseNode* node);
void BuildBreak(ParseHelper& helper, ParseNode* node);
void BuildContinue(ParseHelper& helper, ParseNode* node);
void BuildReturn(ParseHelper& helper, ParseNode* node);
void BuildLabel(ParseHelper& helper, ParseNode* node);
void AttachLabeledStatement(ParseHelper& helper, ParseNode* node);
void BuildGoto(ParseHelper& helper, ParseNode* node);

// Runs the statement steps of the grammar; false for any other step.
bool StatementStep(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail);

} // namespace cc
