#pragma once
// The built-in types and symbols of the dialect, and the lookups and type rules that the scanner,
// the declarations, the expressions and the code generator share: names by name space, names
// through the scope chain, conflicts of global names, and the size, stride, offset and expression
// kind of a type.

#include <cstdint>

#include "toolchain/cc/frontend/Cc_Lookup_State.h"

class ParseHelper;
class ParseNode;
class ScopeBlock;
class Symbol;
class SymbolType;

// Name spaces. The scanner's lookup knows tags and type names; the scope-chain lookup labels and
// ordinary names.
enum Cc_Name_Space : int32_t {
    CC_NS_LABELS = 0,
    CC_NS_TAGS = 1,
    CC_NS_ORDINARY = 2,
    CC_NS_TYPE_NAMES = 2,
};

// Modes of FindDeclaredSymbol.
enum Cc_Declared_Mode : int32_t { CC_FIND_LABELS = 0, CC_FIND_NON_LABELS = 2 };

// Enters the channel structure of the target, the condition-code structure, the void type, the
// intrinsic functions and the entry-condition symbols into the manager's global table.
void DeclareBuiltinSymbols(ParseHelper& helper);

// Name space 1: a struct, union or enum tag, else an _eTPU_class. Name space 2: a type name (a
// typedef, an enumerator, any other type record that is neither tag nor class).
SymbolType* LookupIdentifier(const char* name, ParseHelper& helper, int32_t nameSpace);
// Both of the scanner's lookups at once: the type name (name space 2) the name stands for; when
// there is none, tag gets what name space 1 finds.
SymbolType* LookupTypeNameOrTag(const char* name, ParseHelper& helper, SymbolType*& tag);
// An earlier declaration of the name, for the declaring steps.
Symbol* FindDeclaredSymbol(ParseHelper& helper, const char* name, int32_t mode, bool parameterLevel);
Symbol* FindInNameIndex(const Cc_First_Index<Symbol>& index, const char* name);
// The enumeration whose enumerator list holds the record; scope gets the scope that holds it (null
// for the global and file tables).
SymbolType* FindEnumOfEnumerator(ParseHelper& helper, const SymbolType* enumerator, ScopeBlock** scope);
// 0 when a function of that name may be defined, 1 after reporting the conflict at the node's line.
int32_t CheckGlobalNameConflict(ParseHelper& helper, const char* name, const ParseNode* node, Symbol*& found);
Symbol* FindFunctionDeclaration(ParseHelper& helper, const char* name);
Symbol* FindClassMemberFunction(const SymbolType* classType, const char* name);
bool SignaturesDiffer(const SymbolType* a, const SymbolType* b);

int32_t ElementStride(const SymbolType* type, const ParseHelper& helper);
bool ContainsConstantTable(const SymbolType* type);
bool IsConstantTableArraySymbol(const Symbol* symbol);
bool IsConstantTableArray(const SymbolType* type);
int32_t TypeWordOffset(const SymbolType* type, const ParseHelper& helper);
// The raw type of an expression of this type; an unsupported type is reported and kind kept.
void ExpressionTypeKind(ParseHelper& helper, const SymbolType* type, int32_t& kind);

// A name used in the source: the scopes from the given one outward, the innermost open parameter
// list, the members of the class, the file's globals and the built-ins.
Symbol* FindSymbolInScopeChain(ScopeBlock* scope, ParseHelper& helper, const char* name, int32_t nameSpace,
                               const SymbolType* classType);
