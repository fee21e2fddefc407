#pragma once
// Declaring one declarator as a symbol or a typedef, with the redeclaration rules and their
// messages; and the declaration side of struct and union types: opening a body, forward
// references, tag lookup, and member entries on the member stack. The layout of a closed body
// reads the stacks of Cc_Declare_State.

#include <cstddef>
#include <cstdint>
#include <string>

class ParseHelper;
class ParseNode;
class Symbol;
class SymbolType;
struct NamedRegisterRow;

namespace cc {

// Storage classes are the codes of Cc_Storage_Class (0 none, 1 auto, 2 register, 3 named register,
// 4 static, 5 extern).
//
// Declares one declarator with the base type in type (which receives the declared type). The
// result is the symbol that now stands for the name, new or earlier, or null: a typedef, a refused
// declarator, an extern redeclaration of a defined symbol. A parameter symbol is put into no list.
Symbol* DeclareSymbol(ParseHelper& helper, const NamedRegisterRow* namedRegister, ParseNode* declarator,
                      SymbolType*& type, bool isTypedef, int32_t storageClass, bool engine, bool isParameter,
                      bool hasInitializer);

// The in-word byte position at which the linker expects an extern object of this type.
int32_t ExternBytePosition(const SymbolType* type);
// The first line of the type's printed text, at most 2047 characters; "<unknown>" without one.
std::string TypeText(const SymbolType* type);

// Struct and union bodies. keyword is the struct or union node, tag the tag's identifier or null.
void BeginStructBody(ParseHelper& helper, ParseNode* keyword, ParseNode* tag);
// specifier: the struct-or-union specifier of a reference by tag (keyword, identifier).
void DeclareStructReference(ParseHelper& helper, ParseNode* specifier);
// Tag lookup for a specifier; error 382 when nothing is found and report is set.
SymbolType* FindTag(ParseHelper& helper, ParseNode* identifier, bool report);
// One member declaration (specifier-qualifier list, member-declarator list).
void DeclareMembers(ParseHelper& helper, ParseNode* declaration);
// One member declarator or bit field, or a member-declarator list in order.
void DeclareMemberDeclarator(ParseHelper& helper, ParseNode* declarator, SymbolType* base);
// Closes the innermost open body: its members laid out, its directives written at file level, the
// type pushed for the specifier conversion.
void CompleteStruct(ParseHelper& helper, ParseNode* specifier);
// No member entry of the innermost open body has the name.
bool IsNewMemberName(const ParseHelper& helper, const char* name);

// Runs the struct, union and member steps of the grammar (bodies opened, references by tag,
// member declarations, bodies closed); false for any other step.
bool StructStep(ParseHelper& helper, int32_t step, ParseNode* node);

// Writes the type's directives to the object file, framed by empty lines when asked.
void WriteTypeDirectives(ParseHelper& helper, SymbolType* type, bool framed);

} // namespace cc
