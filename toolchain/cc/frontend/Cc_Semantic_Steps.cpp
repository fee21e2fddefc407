#include "toolchain/cc/frontend/Cc_Semantic_Steps.h"

#include "toolchain/cc/frontend/Cc_Classes.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/Cc_Enums.h"
#include "toolchain/cc/frontend/Cc_Expressions.h"
#include "toolchain/cc/frontend/Cc_Functions.h"
#include "toolchain/cc/frontend/Cc_Statements.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

void Cc_Front_Semantics::Step(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail) {
    // Struct and union bodies, references by tag, member declarations (w44sym).
    if (StructStep(helper, step, node))
        return;
    // Enumerations and eTPU classes (w45enum).
    if (EnumStep(helper, step, node) || ClassStep(helper, step, node))
        return;
    // Statements; before the blocks, which would take a compound statement's step.
    if (StatementStep(helper, step, node, detail))
        return;
    // Function definitions and blocks (w45func).
    if (FunctionStep(helper, step, node))
        return;
    // Expressions (w46expr).
    if (ExpressionStep(helper, step, node, detail))
        return;
    switch (step) {
    // Declarations.
    case STEP_SPECIFIER_ADDED:
        CheckSpecifierPair(helper, node);
        break;
    case STEP_SPECIFIERS_RESOLVED:
        BuildDeclSpec(helper, node);
        break;
    case STEP_DECLARATOR_DECLARED:
        DeclareInitDeclarator(helper, node, false);
        break;
    case STEP_DECLARATOR_DECLARED_INITIALIZED:
        DeclareInitDeclarator(helper, node, true);
        break;
    case STEP_DECLARATION_COMPLETED: {
        const bool hasList = node && node->kind == PN_declaration;
        // After a syntax error inside the declaration the list's absence says nothing.
        const bool parsed = node && helper.NodeStack(PN_declaration).Top() == node;
        CompleteDeclaration(helper, parsed ? node : nullptr, hasList);
        break;
    }
    case STEP_FUNCTION_HEAD_EXPLICIT:
    case STEP_FUNCTION_HEAD_IMPLICIT:
        helper.declarations.declSpecs.clear();
        break;
    case STEP_FUNCTION_DEFINITION_COMPLETED:
        // No level outlives a definition; parameters its blocks did not take go with it.
        CloseAllParameterLevels(helper);
        break;
    case STEP_EXPRESSION_INITIALIZER:
        PushInitializerValue(helper);
        break;
    case STEP_BRACE_INITIALIZER_OPENED:
        PushInitializerListStart(helper);
        break;
    case STEP_BRACE_INITIALIZER_CLOSED:
        PushInitializerListEnd(helper);
        break;
    // Prototype levels.
    case STEP_PARAMETER_LEVEL_OPENED:
        OpenParameterLevel(helper);
        break;
    case STEP_PARAMETER_LEVEL_DISCARDED:
        CloseParameterLevel(helper);
        break;
    case STEP_PARAMETER_NAMED:
        DeclareParameter(helper, node, false);
        break;
    case STEP_PARAMETER_ABSTRACT:
        DeclareParameter(helper, node, true);
        break;
    // Constants.
    case STEP_CONSTANT:
        if (node && node->kind == PN_INTEGER_CONST)
            BuildIntegerConstant(helper, node);
        else if (node && node->kind == PN_CHARACTER_CONST)
            BuildCharacterConstant(helper, node);
        break;
    default:
        break;
    }
}

} // namespace cc
