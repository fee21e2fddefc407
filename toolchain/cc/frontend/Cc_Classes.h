#pragma once
// eTPU classes: a class body is declared like a struct body, but its data members become the
// class's channel-frame variables, each with a global symbol of a mangled name, and its threads and
// methods are defined later as Class::member definitions. The class selection made before "::" is
// what those definitions and the member references read (ParseHelper::lookup.selectedClass).
//
// The class type goes into the file's type list, its data-member and instance symbols into the
// file's global symbols. What no list of the symbol model holds (the symbols of threads and methods,
// the channel aliases, the "void *" type of "__STACKBASE") is owned by the declaring state.

#include <cstdint>

class ParseHelper;
class ParseNode;
class Symbol;
class SymbolType;

namespace cc {

// name: the identifier after _eTPU_class. A refused class (982, 983, 984) still opens a body, which
// is dropped at its closing brace.
void BeginClass(ParseHelper& helper, ParseNode* name);
// public: (0) or private: (1); error 991 outside a class body, the access set in any case.
void SetMemberAccess(ParseHelper& helper, ParseNode* node, uint8_t access);
// The closing brace: members, symbols, channel frame and directives. Nothing when no class body is open.
void CloseClassBody(ParseHelper& helper, ParseNode* specifier);
// The class name before "::": the selected class, or null after error 983.
SymbolType* SelectClassScope(ParseHelper& helper, ParseNode* name);
// Drops the class selection (the end of a function definition, a failed member reference).
void DropClassSelection(ParseHelper& helper);

// The symbol of a class member ("_C_OV613E_m_"), null when the class has no member of that name.
Symbol* FindClassMemberSymbol(const SymbolType* classType, const char* member);
// Gives up the declaring state's ownership of a thread's or method's symbol, for a caller that
// enters it into a list of the symbol model; false when the state did not own it.
bool ReleaseClassSymbol(ParseHelper& helper, Symbol* symbol);

// Runs the class steps of the grammar (opened, access, completed, Class:: selection); false for
// any other step.
bool ClassStep(ParseHelper& helper, int32_t step, ParseNode* node);

} // namespace cc
