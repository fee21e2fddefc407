#pragma once
// Enumerations: the ordinary enum and the state-switch enum, whose enumerators name the states of a
// state-switch statement. An enum type is complete when its closing brace is reduced; a reference by
// tag needs a complete enum of the same flavour, so a forward enum declaration is refused.
//
// Enum and enumerator types belong to the type list of the scope that declares them.

#include <cstdint>

class ParseHelper;
class ParseNode;
class SymbolType;

namespace cc {

// listStart: the list-start node (its identifier child is the tag, none for an anonymous enum).
void BeginEnum(ParseHelper& helper, ParseNode* listStart, bool stateSwitch);
// One enumerator node (the identifier, and the constant expression when one is given).
void DeclareEnumerator(ParseHelper& helper, ParseNode* enumerator);
// The enum body's closing brace: the size fixed and the directives written at file level.
void CompleteEnum(ParseHelper& helper, ParseNode* enumNode);
// A reference by tag without a body; null after error 354.
SymbolType* ReferenceEnum(ParseHelper& helper, ParseNode* enumNode, bool stateSwitch);
// The specifier's lookup: tag lookup restricted to enums of one flavour; null when none (353 or
// 972 when report is set).
SymbolType* FindEnum(ParseHelper& helper, ParseNode* tag, bool stateSwitch, bool report);

// Runs the enum steps of the grammar; false for any other step.
bool EnumStep(ParseHelper& helper, int32_t step, ParseNode* node);

} // namespace cc
