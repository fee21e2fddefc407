/*
 * Builds the symbol types for enum bodies and resolves references to an enum by its tag. Grammar
 * steps arrive through EnumStep: an opening step creates the enum, each enumerator step appends a
 * literal type to the chain starting at the enum's m_nextMember, and the completing step derives
 * the size from that chain. Between steps the enum in progress lives in helper.declaring, with a
 * stack for the bodies around it, so every BeginEnum needs its CompleteEnum. A size of -1 marks a
 * body still open, and a clashing tag yields a refused enum that is checked like any other but
 * enters no scope.
 */
#include "toolchain/cc/frontend/Cc_Enums.h"

#include <cstdio>
#include <cstring>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// A state-switch enum gets a size of one byte, which tells 256 values apart: 256 enumerators pass
// and the 257th brings error 974.
constexpr int32_t kStateSwitchLimit = 256;

const char* kHidden = "another identifier with the name '%s' and matching name space has been found in an "
                      "outer scope, and is thus now hidden";

// Tags of all four kinds share one name space, so a struct and an enum of the same name clash in
// one scope.
bool IsTag(const SymbolType* t) {
    return t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ENUM ||
           t->m_kind == KIND_ETPU_CLASS;
}

// Typedef names and enumerators: what is neither a tag nor a member record.
bool IsOrdinary(const SymbolType* t) {
    // A bitfield type counts as ordinary only when it stands alone; otherwise it describes a
    // member, whose name cannot collide with an enumerator.
    return !IsTag(t) && t->m_kind != KIND_MEMBER && !(t->m_kind == KIND_BITFIELD && !t->m_standalone);
}

bool Named(const SymbolType* t, const char* name) {
    return t->m_name && std::strcmp(t->m_name, name) == 0;
}

// The copy comes from new[] and belongs to the caller, which hands it to a type by setting
// m_ownsName.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// The first type of the current scope alone that accept takes: the block's type list, or the
// file-level lists.
template <class F> SymbolType* FindHere(ParseHelper& helper, const char* name, F&& accept) {
    if (ScopeBlock* scope = helper.lookup.currentScope) {
        for (SymbolType* t = scope->m_types; t; t = t->m_nextType)
            if (Named(t, name) && accept(t))
                return t;
        // A miss ends the search here. Going on to the file-level lists would turn the legal
        // hiding of an outer name into a duplicate error.
        return nullptr;
    }
    // EnterType adds to the symbol tables and not to this lookup, so it is synced before each
    // question; otherwise a type entered a moment ago could be missed.
    helper.lookup.types.Sync(helper.Symbols());
    return helper.lookup.types.First(name, accept);
}

// Inside a function the type goes to the end of the block's list, at file level to the front of
// the source file's list.
void EnterType(ParseHelper& helper, SymbolType* type) {
    if (ScopeBlock* scope = helper.lookup.currentScope)
        scope->AddType(type);
    else if (SymbolTable* table = helper.CurrentTable())
        table->AddType(type);
    else
        helper.Symbols().GetGlobalTable()->AddType(type);
}

// A symbol or ordinary type that an enumerator of this name would collide with in this scope.
bool NameTakenHere(ParseHelper& helper, const char* name) {
    if (FindDeclaredSymbol(helper, name, CC_FIND_NON_LABELS, false))
        return true;
    // Class members matter only at file level: inside a block an enumerator may hide a member of
    // the same name.
    if (!helper.lookup.currentScope && helper.lookup.selectedClass &&
        helper.lookup.selectedClass->FindMember(name))
        return true;
    // Filtering by IsOrdinary lets an enumerator share its name with a tag, as in enum color {
    // color }.
    return FindHere(helper, name, IsOrdinary) != nullptr;
}

// Only a block has enclosing scopes; at file level every list is this scope's.
bool NameInOuterScope(ParseHelper& helper, const char* name) {
    ScopeBlock* scope = helper.lookup.currentScope;
    if (!scope)
        return false;
    if (FindSymbolInScopeChain(scope->m_parent, helper, name, CC_NS_ORDINARY, helper.lookup.selectedClass))
        return true;
    // This lookup is given no scope to start from, so it relies on the caller having ruled out the
    // current scope with NameTakenHere first.
    return LookupIdentifier(name, helper, CC_NS_TYPE_NAMES) != nullptr;
}

bool IsRefusedEnum(ParseHelper& helper, const SymbolType* type) {
    return helper.declarations.Owns(type);
}

ParseNode* TagOf(ParseNode* node) {
    ParseNode* first = node ? node->FirstChild() : nullptr;
    return first && first->kind == PN_IDENTIFIER ? first : nullptr;
}

} // namespace

void BeginEnum(ParseHelper& helper, ParseNode* listStart, bool stateSwitch) {
    Cc_Declare_State& state = helper.declaring;
    // Kept until this body completes.
    state.enclosingEnums.push_back({state.openEnum, state.lastEnumerator, state.nextEnumValue});
    // Stays null if the checks below fail, and then DeclareEnumerator and CompleteEnum add
    // nothing. The entry pushed above is still there for CompleteEnum to pop, which keeps nested
    // bodies paired.
    state.openEnum = nullptr;
    ParseNode* first = listStart ? listStart->FirstChild() : nullptr;
    // A list start without children is an anonymous enum and passes; a first child that is no
    // identifier, or has no text, is an error.
    if (!listStart || (first && (first->kind != PN_IDENTIFIER || !first->Text()))) {
        helper.ReportMessage(350, nullptr, CC_SEV_ERROR, 0, "invalid enumeration specification");
        return;
    }
    const char* name = first ? first->Text() : nullptr;
    bool refused = false;
    if (name) {
        if (FindHere(helper, name, IsTag)) {
            helper.ReportMessage(359, nullptr, CC_SEV_ERROR, 0,
                                 "the enum tag name '%s' is already used by another tag", name);
            refused = true;
        } else if (LookupIdentifier(name, helper, CC_NS_TAGS)) {
            // The current scope was searched just before, so a tag found now stands further out
            // and is merely hidden.
            helper.ReportMessage(310, first->sourceFile, CC_SEV_WARNING, first->line, kHidden, name);
        }
    }
    // Declared outside the condition because name points into it until CopyText has run.
    char anonymous[48];
    if (!name) {
        std::snprintf(anonymous, sizeof anonymous, "_OV_ANONYMOUS_ENUM_%d", state.anonymousTags++);
        name = anonymous;
    }
    // A refused enum still numbers and checks its enumerators, but no scope gets it or them.
    SymbolType* type = refused ? helper.declarations.NewType(KIND_ENUM, -1) : new SymbolType(KIND_ENUM);
    // Marks the enum incomplete. ReferenceEnum refuses a negative size, so the enum cannot be
    // referenced by tag from inside its own body.
    type->m_size = -1;
    type->m_name = CopyText(name);
    type->m_ownsName = 1;
    type->m_isStateSwitch = stateSwitch ? 1 : 0;
    type->m_declarationLine = first ? first->line : listStart->line;
    // Onto the completed-type stack only when complete: a type name in one of its enumerators' values
    // would take it away.
    if (!refused) {
        EnterType(helper, type);
        listStart->symbolType = type;
    }
    state.openEnum = type;
    state.lastEnumerator = nullptr;
    state.nextEnumValue = 0;
}

void DeclareEnumerator(ParseHelper& helper, ParseNode* enumerator) {
    Cc_Declare_State& state = helper.declaring;
    if (!enumerator || enumerator->kind != PN_enumerator) {
        helper.ReportMessage(351, nullptr, CC_SEV_ERROR, 0, "invalid enumerator list");
        return;
    }
    ParseNode* identifier = enumerator->FirstChild();
    ParseNode* expression = identifier ? identifier->Next() : nullptr;
    // Taken first, so that a refused enumerator leaves no value behind for the next declarator.
    IntermediateNode* value = expression ? TakeExpressionResult(helper, expression) : nullptr;
    if (!identifier || identifier->kind != PN_IDENTIFIER || !identifier->Text()) {
        helper.ReportMessage(352, nullptr, CC_SEV_ERROR, 0, "invalid enumerator");
        return;
    }
    SymbolType* owner = state.openEnum;
    // The opening step failed and reported it, so the enumerator is dropped without a second
    // message.
    if (!owner)
        return;
    const char* name = identifier->Text();
    const bool refusedEnum = IsRefusedEnum(helper, owner);
    // Each accepted enumerator is entered at once, so the second A in { A, A, B } is caught here.
    // It returns before the counter moves, and B gets 1.
    if (!refusedEnum && NameTakenHere(helper, name)) {
        helper.ReportMessage(322, identifier->sourceFile, CC_SEV_ERROR, identifier->line,
                             "the enumerator name '%s' is already used in this scope by another symbol",
                             name);
        return;
    }
    if (!refusedEnum && NameInOuterScope(helper, name))
        helper.ReportMessage(310, identifier->sourceFile, CC_SEV_WARNING, identifier->line, kHidden, name);

    SymbolType* entry =
        refusedEnum ? helper.declarations.NewType(KIND_LITERAL, 0) : new SymbolType(KIND_LITERAL);
    entry->m_name = CopyText(name);
    entry->m_ownsName = 1;
    entry->m_declarationLine = identifier->line;
    if (!refusedEnum)
        EnterType(helper, entry);
    // Linked before its value is checked, so a bad initializer does not make later uses of the
    // name undeclared as well. The counter then stays put: in { A = 5, B = bad, C }, C gets 6.
    if (state.lastEnumerator)
        state.lastEnumerator->m_nextMember = entry;
    else
        owner->m_nextMember = entry;
    state.lastEnumerator = entry;

    if (expression) {
        // A failed value was reported where it failed.
        if (IsFailedExpression(value))
            return;
        // Reported without returning: the value is still checked and used, so the following
        // enumerators number on from it.
        if (owner->m_isStateSwitch)
            helper.ReportMessage(973, nullptr, CC_SEV_ERROR, 0,
                                 "_eTPU_state_switch_enum enumerators may not be initialized");
        if (!value || value->kind != IN_CONST ||
            (value->rawType != RT_BOOL && !IsIntegerKind(value->rawType))) {
            helper.ReportMessage(1, nullptr, CC_SEV_ERROR, 0,
                                 "only integer constant expressions supported at this time");
            return;
        }
        // Restarts the count: { A, B = 7, C } gives 0, 7 and 8.
        state.nextEnumValue = value->value;
    }
    // BuildIdentifierReference reads this flag from the enumerator itself to choose between an
    // integer constant and a link to the enum.
    entry->m_isStateSwitch = owner->m_isStateSwitch;
    entry->m_literalValue = state.nextEnumValue;
    // Wraps rather than overflows past the largest value, as the 32-bit counter of the target does.
    state.nextEnumValue = static_cast<int32_t>(static_cast<uint32_t>(state.nextEnumValue) + 1u);
}

void CompleteEnum(ParseHelper& helper, ParseNode* enumNode) {
    Cc_Declare_State& state = helper.declaring;
    // On every way out, the enclosing body is open again.
    struct Reopen {
        Cc_Declare_State& state;
        ~Reopen() {
            if (state.enclosingEnums.empty())
                return;
            // Copied by value, since a reference to the last entry would dangle after the pop.
            const Cc_Declare_State::Enclosing_Enum e = state.enclosingEnums.back();
            state.enclosingEnums.pop_back();
            state.openEnum = e.open;
            state.lastEnumerator = e.last;
            state.nextEnumValue = e.next;
        }
    } reopen{state};
    SymbolType* type = state.openEnum;
    if (!type)
        return;
    state.openEnum = nullptr;
    state.lastEnumerator = nullptr;
    state.nextEnumValue = 0;
    int32_t count = 0;
    int32_t low = 0;
    int32_t high = 0;
    for (const SymbolType* e = type->m_nextMember; e; e = e->m_nextMember, ++count) {
        // The first enumerator sets both bounds, so { 5, 6 } gives 5 and 6 and not a low of 0.
        low = count == 0 || e->m_literalValue < low ? e->m_literalValue : low;
        high = count == 0 || e->m_literalValue > high ? e->m_literalValue : high;
    }
    if (type->m_isStateSwitch) {
        if (count > kStateSwitchLimit)
            helper.ReportMessage(
                974, nullptr, CC_SEV_ERROR, 0,
                "an _eTPU_state_switch_enum is limited to 256 enumerators; %d have been detected", count);
        type->m_size = 1;
    } else {
        // One signedness has to fit the whole range: 0 to 200 takes one byte, -1 to 100 also, but
        // -1 to 200 fits neither and takes three.
        const bool signedByte = low >= -128 && high <= 127;
        const bool unsignedByte = low >= 0 && high <= 255;
        type->m_size = count == 0 || signedByte || unsignedByte ? 1 : 3;
    }
    // A refused enum goes no further, so neither the completed-type stack nor the parse node ever
    // gets it.
    if (IsRefusedEnum(helper, type))
        return;
    if (!helper.lookup.currentScope)
        WriteTypeDirectives(helper, type, true);
    // A type name in an initializer empties the completed-type stack; the specifier still needs it.
    if (helper.declarations.completedTypes.Top() != type)
        helper.declarations.completedTypes.Push(type);
    if (enumNode)
        enumNode->symbolType = type;
}

SymbolType* ReferenceEnum(ParseHelper& helper, ParseNode* enumNode, bool stateSwitch) {
    ParseNode* tag = TagOf(enumNode);
    SymbolType* found = tag ? FindTag(helper, tag, false) : nullptr;
    // An unknown tag, another kind of tag, the other flavour and an unfinished body share one
    // message. A null enumNode has no tag and also ends here, so the write below has a node.
    if (!found || found->m_kind != KIND_ENUM || (found->m_isStateSwitch != 0) != stateSwitch ||
        found->m_size < 0) {
        helper.ReportMessage(354, nullptr, CC_SEV_ERROR, 0,
                             "incomplete enum type detected, or enum tag declaration (not allowed)");
        return nullptr;
    }
    enumNode->symbolType = found;
    return found;
}

// Unlike ReferenceEnum, this accepts an enum whose body is still open, since it does not look at
// the size. A node that is no named identifier gives null without a message, even when report is
// set.
SymbolType* FindEnum(ParseHelper& helper, ParseNode* tag, bool stateSwitch, bool report) {
    if (!tag || tag->kind != PN_IDENTIFIER || !tag->Text())
        return nullptr;
    SymbolType* found = FindTag(helper, tag, false);
    if (!found || found->m_kind != KIND_ENUM) {
        if (report)
            helper.ReportMessage(353, nullptr, CC_SEV_ERROR, 0, "enum of name '%s' is unknown in this scope",
                                 tag->Text());
        return nullptr;
    }
    if ((found->m_isStateSwitch != 0) != stateSwitch) {
        if (report)
            helper.ReportMessage(972, nullptr, CC_SEV_ERROR, 0,
                                 stateSwitch
                                     ? "enum of name '%s' cannot be referenced as an _eTPU_state_switch_enum"
                                     : "_eTPU_state_switch_enum of name '%s' cannot be referenced as an enum",
                                 tag->Text());
        return nullptr;
    }
    return found;
}

// True says that the step was an enum step, not that it succeeded; failures go out through
// ReportMessage.
bool EnumStep(ParseHelper& helper, int32_t step, ParseNode* node) {
    switch (step) {
    case STEP_ENUM_OPENED:
        BeginEnum(helper, node, false);
        return true;
    case STEP_STATE_ENUM_OPENED:
        BeginEnum(helper, node, true);
        return true;
    case STEP_ENUMERATOR_DECLARED:
        DeclareEnumerator(helper, node);
        return true;
    case STEP_ENUM_COMPLETED:
        CompleteEnum(helper, node);
        return true;
    case STEP_ENUM_BY_TAG:
        ReferenceEnum(helper, node, false);
        return true;
    case STEP_STATE_ENUM_BY_TAG:
        ReferenceEnum(helper, node, true);
        return true;
    default:
        return false;
    }
}

} // namespace cc
