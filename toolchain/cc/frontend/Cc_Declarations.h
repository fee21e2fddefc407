#pragma once
// Declarations: declaration specifiers into a base type and a storage class, declarators into derived
// types, init-declarators into symbols, the prototype levels that collect parameters, and the integer
// and character constants that bounds and widths are made of.
//
// Every type these steps make belongs to the declaration state of the run (Cc_Declaration_State);
// typedef and tag types are shared, never copied, unless a qualifier has to go on them.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "toolchain/cc/frontend/ParseNode.h"

class IntermediateNode;
class ParseHelper;
class Symbol;
class SymbolType;
struct NamedRegisterRow;
struct ParamInfo;

namespace cc {

enum Cc_Storage_Class : int32_t {
    CC_SC_NONE = 0,
    CC_SC_AUTO = 1,
    CC_SC_REGISTER = 2,
    CC_SC_NAMED_REGISTER = 3,
    CC_SC_STATIC = 4,
    CC_SC_EXTERN = 5,
};

// Declarator qualifiers.
enum : int32_t { CC_QUAL_CONST = 1, CC_QUAL_VOLATILE = 2 };

// What the specifiers of one declaration came to.
struct Cc_DeclSpec {
    SymbolType* baseType = nullptr; // null when the conversion failed
    bool typedefFlag = false;
    int32_t storageClass = CC_SC_NONE;
    const NamedRegisterRow* namedRegister = nullptr;
    bool inlineFlag = false;
    bool engineFlag = false;
    // The base type was made for this declaration, so nothing else can point at it yet.
    bool freshBase = false;
    // Declarators that only repeated an existing symbol's declaration, and whether any other
    // declarator kept the base type (as its type or inside one).
    int32_t redundantDeclarators = 0;
    bool baseKept = false;
};

// What a declarator gave besides its type.
struct Cc_Declarator_Info {
    std::unique_ptr<char[]> name;  // null for an abstract declarator
    int32_t qualifiers = 0;        // CC_QUAL_* of the pointer parts
    Symbol* symbol = nullptr;      // already attached to the identifier node
    Symbol* classMember = nullptr; // the member's own symbol, for a Class::member of a data member
};

// One call of the initializer step, kept until that step exists: the symbol, the list with its
// start and end markers, and whether the values must be constant (static storage).
struct Cc_Initializer_Request {
    Symbol* symbol = nullptr;
    std::vector<IntermediateNode*> list;
    bool staticStorage = false;
};

// The declaring of one declarator into a symbol or typedef; type is the base type on entry and the
// declared type on return. Null: nothing was declared.
using Cc_Declare_Symbol_Fn = std::function<Symbol*(
    ParseHelper& helper, const NamedRegisterRow* namedRegister, ParseNode* declarator, SymbolType*& type,
    bool typedefFlag, int32_t storageClass, bool engineFlag, bool isParameter, bool hasInitializer)>;

struct Cc_Declaration_State {
    Cc_Declaration_State();
    ~Cc_Declaration_State();
    Cc_Declaration_State(const Cc_Declaration_State&) = delete;
    Cc_Declaration_State& operator=(const Cc_Declaration_State&) = delete;

    // A new type owned by this state; kind and size set, the rest cleared.
    SymbolType* NewType(uint32_t kind, int32_t size);
    // Takes over a type just made, which nothing owns yet.
    SymbolType* Adopt(SymbolType* type);
    // Gives up ownership (the caller enters the type into a list that frees it); false when not owned.
    bool Release(SymbolType* type);
    bool Owns(const SymbolType* type) const { return m_owned.Contains(type); }
    // Frees an owned type that nothing points at.
    void Discard(SymbolType* type);
    size_t OwnedTypes() const { return m_owned.Count(); }

    // Specifiers of the open declarations, newest last; emptied at the end of every declaration and
    // after every function head.
    std::vector<Cc_DeclSpec> declSpecs;
    // The specifiers of the init-declarator list being declared.
    Cc_DeclSpec current;
    // Entry-table attributes: table type (1 standard, 2 alternate), pin direction (1 input,
    // 2 output), channel-function-select value; reset by every specifier conversion.
    int32_t entryTableType = 0;
    int32_t pinDirection = 0;
    int32_t cfsrValue = -2;
    // Expression results, newest on top.
    ParseStack<IntermediateNode> expressions;
    // The initializer of the init-declarator being parsed: values and list markers (27, 28).
    ParseStack<IntermediateNode> initializers;
    // Completed struct, union and enum types, newest on top; every specifier conversion empties it.
    ParseStack<SymbolType> completedTypes;
    // Declares one declarator; set by the symbol-declaration step. Unset: the declarator's type is
    // built and checked and nothing is declared.
    Cc_Declare_Symbol_Fn declareSymbol;
    // Calls of the initializer step, in order.
    std::vector<Cc_Initializer_Request> initializerRequests;

private:
    // Every declaration adopts types, so a big unit holds millions: an open-addressed table of
    // pointers beside the owning list keeps each adoption and query to one cache line.
    class Owned_Types {
    public:
        void Add(SymbolType* type);
        bool Contains(const SymbolType* type) const;
        bool Release(const SymbolType* type);
        void Discard(const SymbolType* type);
        size_t Count() const { return m_live; }

    private:
        size_t Find(const SymbolType* type) const;
        void Grow();

        std::vector<std::unique_ptr<SymbolType>> m_types;
        // Index into m_types plus one; 0 empty, RELEASED a slot whose type was given up.
        std::vector<uint32_t> m_slots;
        size_t m_filled = 0; // slots not empty, released ones included
        size_t m_live = 0;
    };
    Owned_Types m_owned;
    std::vector<std::unique_ptr<ParamInfo>> m_params;

    friend ParamInfo* NewParamInfo(ParseHelper& helper);
};

// Specifiers (a left-nested list of specifier nodes) into a base type; null after a reported error.
SymbolType* SpecifiersToType(ParseHelper& helper, ParseNode* specifiers, Cc_DeclSpec& out);
// Converts the specifiers and pushes the result; an _eTPU_class specifier pushes nothing.
void BuildDeclSpec(ParseHelper& helper, ParseNode* specifiers);
// The list so far and the specifier just added (the list node's last child).
void CheckSpecifierPair(ParseHelper& helper, ParseNode* list);
// The derived type of a declarator over base; null after an error. abstract: the declarator is an
// abstract one, where an array part with one child has that child as its bound.
SymbolType* DeclaratorToType(ParseHelper& helper, ParseNode* declarator, SymbolType* base, bool isParameter,
                             bool isMember, bool hasInitializer, Cc_Declarator_Info& info,
                             bool abstract = false);
// A copy of type with its base chain and member chain, each type copied once.
SymbolType* CopyTypeChain(ParseHelper& helper, SymbolType* type);

// One init-declarator (a declarator, or an initializer node of declarator and initializer).
void DeclareInitDeclarator(ParseHelper& helper, ParseNode* initDeclarator, bool hasInitializer);
// The end of a declaration; node is the declaration, or its specifiers when it had no list.
void CompleteDeclaration(ParseHelper& helper, ParseNode* node, bool hasList);
void PushInitializerValue(ParseHelper& helper);
void PushInitializerListStart(ParseHelper& helper);
void PushInitializerListEnd(ParseHelper& helper);

// Prototype levels.
void OpenParameterLevel(ParseHelper& helper);
void CloseParameterLevel(ParseHelper& helper);
void CloseAllParameterLevels(ParseHelper& helper);
void DeclareParameter(ParseHelper& helper, ParseNode* parameter, bool abstract);
void CopyParameterTypes(ParseHelper& helper, SymbolType* function);
ParamInfo* NewParamInfo(ParseHelper& helper);

// The result built for this expression's node, taken off the expression stack wherever it stands;
// null when the node has none.
IntermediateNode* TakeExpressionResult(ParseHelper& helper, ParseNode* expression);

// Constants: a const node pushed on the expression stack and attached to the parse node.
void BuildIntegerConstant(ParseHelper& helper, ParseNode* node);
void BuildCharacterConstant(ParseHelper& helper, ParseNode* node);

// The name a basic kind gets ("int24", "unsigned char"...); null for kinds without one.
const char* BasicKindName(uint32_t kind, bool fromChar);

} // namespace cc
