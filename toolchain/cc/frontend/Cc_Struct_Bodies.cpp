/*
 * Turns the parse steps of struct and union declarations into types. Opening a body pushes its
 * type on openBodies and a sentinel on the member stack; members are then pushed above that
 * sentinel, and completion pops back down to it, lays the body out and hands the type on through
 * completedTypes. Because a nested body adds its own type and sentinel, the outer one resumes
 * untouched when the inner one closes. An opening step must therefore precede the members and be
 * matched by one completion. The member stack also keeps the names of the open bodies, which is
 * how duplicates are found.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/Cc_Layout.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

// Structs, unions, enums and eTPU classes share one name space here, so any of them makes a tag
// name taken.
bool IsTagOrClass(const SymbolType* t) {
    return t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ENUM ||
           t->m_kind == KIND_ETPU_CLASS;
}

char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// A tag of the name in the current scope alone: the block's type list, or the file-level lists.
bool TagInThisScope(ParseHelper& helper, const char* name) {
    // Inside a block the search ends with the block's own list. A tag of the same name further out
    // is hidden, not a conflict.
    if (ScopeBlock* scope = helper.lookup.currentScope) {
        for (SymbolType* t = scope->m_types; t; t = t->m_nextType)
            if (t->m_name && std::strcmp(t->m_name, name) == 0 && IsTagOrClass(t))
                return true;
        return false;
    }
    // The index must catch up with the symbol model first, or a type added since the last lookup
    // would be missed.
    helper.lookup.types.Sync(helper.Symbols());
    return helper.lookup.types.First(name, IsTagOrClass) != nullptr;
}

// The innermost place available takes the type: the current block, else the current table, else
// the global table.
void EnterType(ParseHelper& helper, SymbolType* type) {
    if (ScopeBlock* scope = helper.lookup.currentScope)
        scope->AddType(type);
    else if (SymbolTable* table = helper.CurrentTable())
        table->AddType(type);
    else
        helper.Symbols().GetGlobalTable()->AddType(type);
}

// The two pushes belong together: CompleteStruct takes one type and one sentinel off again. A
// missing sentinel would let a nested body swallow the members of the outer one.
void OpenBody(ParseHelper& helper, SymbolType* type) {
    helper.declaring.openBodies.Push(type);
    helper.declaring.memberStack.Push(&helper.declaring.sentinel);
}

// The width's constant, taken off the expression stack wherever it sits there, so that a refused
// width never stays behind for the next declarator. False when the width is no integer constant.
bool TakeWidth(ParseHelper& helper, const ParseNode* widthNode, int32_t& width) {
    IntermediateNode* node = widthNode ? widthNode->intermediate : nullptr;
    if (node) {
        // Nodes above the width are lifted off, the width is dropped, and the others go back in
        // their old order. With a, w, b, c on the stack (c on top), c and b come off, w is
        // removed, then b and c return, leaving a, b, c.
        ParseStack<IntermediateNode>& stack = helper.declarations.expressions;
        std::vector<IntermediateNode*> above;
        while (stack.Top() && stack.Top() != node)
            above.push_back(stack.Pop());
        stack.Pop();
        for (auto it = above.rbegin(); it != above.rend(); ++it)
            stack.Push(*it);
    }
    if (!node || node->kind != IN_CONST || !IsIntegerKind(node->rawType))
        return false;
    width = node->value;
    return true;
}

// The name is copied because callers pass text that does not outlive them, such as a local buffer
// or a declarator's own string. The declaration state owns the entry.
SymbolType* NewEntry(ParseHelper& helper, uint32_t kind, const char* name, SymbolType* base, int32_t line) {
    SymbolType* entry = helper.declarations.NewType(kind, 0);
    entry->m_name = CopyText(name);
    entry->m_ownsName = 1;
    entry->m_baseType = base;
    entry->m_declarationLine = line;
    return entry;
}

// The copied link would still point into the original's type list, so it is cleared. Writing to
// the copy leaves the shared type as it is.
SymbolType* PrivateCopy(ParseHelper& helper, const SymbolType* type) {
    auto* copy = new SymbolType(*type);
    copy->m_nextType = nullptr;
    return helper.declarations.Adopt(copy);
}

// Relies on the numeric order of the kinds and expects one from KIND_SINT8 to KIND_UINT24, which
// the caller has checked.
int32_t FullWidth(uint32_t kind) {
    return kind <= KIND_UINT8 ? 8 : kind <= KIND_UINT16 ? 16 : 24;
}

void DeclareBitField(ParseHelper& helper, ParseNode* node, SymbolType* base) {
    ParseNode* first = node->FirstChild();
    // Two children are a declarator and its width; a single child is the width of an unnamed
    // field.
    const bool named = first && first->Next();
    ParseNode* declarator = named ? first : nullptr;
    ParseNode* widthNode = named ? first->Next() : first;
    const ParseNode* at = declarator ? declarator : widthNode ? widthNode : node;
    int32_t width = 0;
    // Done before the checks below, so the width leaves the expression stack even when the field
    // is refused.
    const bool constant = TakeWidth(helper, widthNode, width);

    const SymbolType* past = SkipTypedefs(base);
    const uint32_t kind = past ? past->m_kind : 0;
    if (kind < KIND_SINT8 || kind > KIND_UINT24) {
        helper.ReportMessage(384, at->sourceFile, CC_SEV_ERROR, at->line, "invalid bitfield type");
        return;
    }
    // Width limit in bits: a base type of 2 bytes allows at most 16.
    const int32_t limit = 8 * past->m_size;
    SymbolType* entry;
    if (!named) {
        // Zero is a valid width for an unnamed field, whereas a named one must be at least 1 bit
        // wide.
        if (!constant || width < 0 || width > limit) {
            helper.ReportMessage(385, at->sourceFile, CC_SEV_ERROR, at->line,
                                 "invalid unamed bitfield width");
            return;
        }
        char name[48];
        std::snprintf(name, sizeof name, "_OV_UNNAMED_BITFIELD_%d", helper.declaring.unnamedBitFields++);
        entry = NewEntry(helper, KIND_BITFIELD, name, nullptr, at->line);
        entry->m_size = width;
    } else {
        if (declarator->kind != PN_IDENTIFIER || !declarator->Text()) {
            helper.ReportMessage(384, at->sourceFile, CC_SEV_ERROR, at->line, "invalid bitfield type");
            return;
        }
        if (!constant || width <= 0 || width > limit) {
            helper.ReportMessage(385, at->sourceFile, CC_SEV_ERROR, at->line, "invalid bitfield width");
            return;
        }
        const char* name = declarator->Text();
        if (!IsNewMemberName(helper, name)) {
            helper.ReportMessage(322, at->sourceFile, CC_SEV_ERROR, at->line,
                                 "member of name '%s' already declared", name);
            return;
        }
        // A field as wide as its type becomes an ordinary member, and the unit of m_size changes
        // with it: 16 bits on a 16-bit type give a KIND_MEMBER of 2 bytes, while 5 bits give a
        // KIND_BITFIELD whose size is 5 bits.
        if (width == FullWidth(kind)) {
            entry = NewEntry(helper, KIND_MEMBER, name, nullptr, at->line);
            entry->m_size = width / 8;
        } else {
            entry = NewEntry(helper, KIND_BITFIELD, name, nullptr, at->line);
            entry->m_size = width;
        }
    }
    entry->m_baseType = PrivateCopy(helper, base);
    helper.declaring.memberStack.Push(entry);
}

} // namespace

// Either node may be null: without a keyword the body is a struct, and without tag text the type
// gets a numbered anonymous name.
void BeginStructBody(ParseHelper& helper, ParseNode* keyword, ParseNode* tag) {
    const uint32_t kind = keyword && keyword->kind == PN_union ? KIND_UNION : KIND_STRUCT;
    const char* name = tag ? tag->Text() : nullptr;
    const ParseNode* at = tag ? tag : keyword;
    bool enter = true;
    if (name) {
        SymbolType* found = LookupIdentifier(name, helper, CC_NS_TAGS);
        // Only a type still waiting for its body takes this one; a complete type of size 0 is done.
        if (found && found->m_kind == kind && found->m_size == -1) {
            // The waiting type itself receives the body, so declarations that already point to it
            // see the members once it is complete.
            OpenBody(helper, found);
            return;
        }
        if (TagInThisScope(helper, name)) {
            helper.ReportMessage(359, at->sourceFile, CC_SEV_ERROR, at->line,
                                 "the tag name '%s' is already used by another tag in this scope", name);
            // The body still needs a type of its own to close, but no scope gets it.
            enter = false;
        } else if (found) {
            helper.ReportMessage(
                310, at->sourceFile, CC_SEV_WARNING, at->line,
                "another identifier with the name '%s' and matching name space has been found "
                "in an outer scope, and is thus now hidden",
                name);
        }
    }
    char anonymous[48];
    if (!name) {
        std::snprintf(anonymous, sizeof anonymous,
                      kind == KIND_STRUCT ? "OV_ANONYMOUS_STRUCT_%d" : "OV_ANONYMOUS_UNION_%d",
                      helper.declaring.anonymousTags++);
        name = anonymous;
    }
    SymbolType* type;
    // A type made with plain new goes into a scope list further down. One that no scope takes is
    // made by NewType instead, so that the declaration state owns it.
    if (enter) {
        type = new SymbolType(kind);
    } else {
        type = helper.declarations.NewType(kind, -1);
    }
    // The size stays -1 until the body is laid out. That lets "struct S { struct S x; }" be
    // refused as an incomplete member, while a pointer to S is fine.
    type->m_size = -1;
    type->m_name = CopyText(name);
    type->m_ownsName = 1;
    type->m_declarationLine = at ? at->line : 0;
    // Entered before the members are parsed, so that they can already refer to the tag.
    if (enter)
        EnterType(helper, type);
    OpenBody(helper, type);
}

void DeclareStructReference(ParseHelper& helper, ParseNode* specifier) {
    ParseNode* keyword = specifier ? specifier->FirstChild() : nullptr;
    ParseNode* tag = keyword ? keyword->Next() : nullptr;
    const char* name = tag ? tag->Text() : nullptr;
    // A tag visible in any scope is enough, and then nothing is made. Otherwise an incomplete type
    // is entered, which a later body of the same kind can fill in.
    if (!name || LookupIdentifier(name, helper, CC_NS_TAGS))
        return;
    auto* type = new SymbolType(keyword->kind == PN_union ? KIND_UNION : KIND_STRUCT);
    type->m_size = -1;
    type->m_name = CopyText(name);
    type->m_ownsName = 1;
    type->m_declarationLine = tag->line;
    EnterType(helper, type);
    if (!helper.lookup.currentScope)
        WriteTypeDirectives(helper, type, true);
}

// Returns null both for a node that is no identifier and for an unknown tag; only the unknown tag
// is reported, and only on request.
SymbolType* FindTag(ParseHelper& helper, ParseNode* identifier, bool report) {
    if (!identifier || identifier->kind != PN_IDENTIFIER || !identifier->Text())
        return nullptr;
    SymbolType* type = LookupIdentifier(identifier->Text(), helper, CC_NS_TAGS);
    if (!type && report)
        helper.ReportMessage(382, nullptr, CC_SEV_ERROR, 0, "tag name '%s' is unknown in this scope",
                             identifier->Text());
    return type;
}

void DeclareMembers(ParseHelper& helper, ParseNode* declaration) {
    ParseNode* specifiers = declaration ? declaration->FirstChild() : nullptr;
    ParseNode* declarators = specifiers ? specifiers->Next() : nullptr;
    if (!declarators) {
        helper.ReportMessage(320, declaration ? declaration->sourceFile : nullptr, CC_SEV_ERROR,
                             declaration ? declaration->line : 0, "bad structure member declaration");
        return;
    }
    Cc_DeclSpec spec;
    SymbolType* base = SpecifiersToType(helper, specifiers, spec);
    if (!base)
        return;
    // The checks do not stop at the first problem, so a declaration with several wrong specifiers
    // gets a message for each. A refused declaration adds no members at all.
    bool refused = false;
    if (spec.inlineFlag) {
        helper.ReportMessage(310, nullptr, CC_SEV_ERROR, 0,
                             "inline function specifier cannot be used in this declaration type");
        refused = true;
    }
    if (spec.engineFlag) {
        helper.ReportMessage(310, nullptr, CC_SEV_ERROR, 0,
                             "_ENGINE address space qualifier cannot be applied to a member");
        refused = true;
    }
    if (spec.storageClass != CC_SC_NONE) {
        helper.ReportMessage(321, declaration->sourceFile, CC_SEV_ERROR, declaration->line,
                             "invalid storage class for member");
        refused = true;
    }
    if (!refused)
        DeclareMemberDeclarator(helper, declarators, base);
}

void DeclareMemberDeclarator(ParseHelper& helper, ParseNode* declarator, SymbolType* base) {
    if (!declarator)
        return;
    if (declarator->kind == PN_struct_declarator_list) {
        // The declarators of a list share one base type and are handled left to right. In "int a,
        // a;" the first is already on the member stack when the second is checked, so the second
        // is refused.
        for (ParseNode* child = declarator->FirstChild(); child; child = child->Next())
            DeclareMemberDeclarator(helper, child, base);
        return;
    }
    if (declarator->kind == PN_bitfield) {
        DeclareBitField(helper, declarator, base);
        return;
    }
    Cc_Declarator_Info info;
    SymbolType* type = DeclaratorToType(helper, declarator, base, false, true, false, info);
    const Cc_File_Ref* file = declarator->sourceFile;
    const int32_t line = declarator->line;
    if (type && ContainsConstantTable(type))
        helper.ReportMessage(992, file, CC_SEV_ERROR, line,
                             "members cannot include _eTPU_constant_table type");
    if (!type || !info.name) {
        helper.ReportMessage(320, file, CC_SEV_ERROR, line, "invalid struct member declaration");
        return;
    }
    const char* name = info.name.get();
    if (!IsNewMemberName(helper, name)) {
        helper.ReportMessage(322, file, CC_SEV_ERROR, line, "member of name '%s' already declared", name);
        return;
    }
    if (type->m_size < 0) {
        helper.ReportMessage(301, file, CC_SEV_ERROR, line, "member of name '%s' has an incomplete type",
                             name);
        return;
    }
    if (UnderlyingTypeKind(type) == KIND_BIT) {
        // The size and offset are written into the type itself, so a copy with the typedefs
        // stripped is used; otherwise other users of the same bit type would change too.
        type = PrivateCopy(helper, SkipTypedefs(type));
        type->m_size = 1;
        type->m_offset = 0;
    }
    SymbolType* entry = NewEntry(helper, KIND_MEMBER, name, type, line);
    entry->m_access = helper.declaring.classAccess;
    helper.declaring.memberStack.Push(entry);
}

bool IsNewMemberName(const ParseHelper& helper, const char* name) {
    return !name || !helper.declaring.memberStack.HasName(name);
}

// Refused members were never pushed, so the body is laid out from the accepted ones. Without an
// open body nothing happens.
void CompleteStruct(ParseHelper& helper, ParseNode* specifier) {
    Cc_Declare_State& state = helper.declaring;
    SymbolType* body = state.openBodies.Pop();
    if (!body)
        return;
    std::vector<SymbolType*> members;
    while (SymbolType* entry = state.memberStack.Pop()) {
        if (entry == &state.sentinel)
            break;
        members.push_back(entry);
    }
    // Popping yields the members last first; layout needs declaration order, so c, b, a becomes a,
    // b, c.
    std::reverse(members.begin(), members.end());
    Cc_Helper_Layout_Messages messages(helper);
    const int32_t line = specifier ? specifier->line : body->m_declarationLine;
    // Layout runs before the directives and the push on completedTypes, so both get the finished
    // type.
    LayOutBody(body, members, line, Cc_Layout_Rules::From(helper.settings), messages);
    if (!helper.lookup.currentScope)
        WriteTypeDirectives(helper, body, true);
    helper.declarations.completedTypes.Push(body);
}

// The two opening steps carry different nodes: the tagged one a parent with keyword and tag as
// children, the other the keyword itself. False tells the caller that the step belongs elsewhere.
bool StructStep(ParseHelper& helper, int32_t step, ParseNode* node) {
    switch (step) {
    case STEP_STRUCT_OPENED_TAG:
        BeginStructBody(helper, node ? node->FirstChild() : nullptr,
                        node && node->FirstChild() ? node->FirstChild()->Next() : nullptr);
        return true;
    case STEP_STRUCT_OPENED:
        BeginStructBody(helper, node, nullptr);
        return true;
    case STEP_STRUCT_BY_TAG:
        DeclareStructReference(helper, node);
        return true;
    case STEP_MEMBERS_DECLARED:
        DeclareMembers(helper, node);
        return true;
    case STEP_STRUCT_COMPLETED:
        CompleteStruct(helper, node);
        return true;
    default:
        return false;
    }
}

} // namespace cc

// The sentinel opens a fresh name table for the new body. Other items are counted in the topmost
// table, and an item without a name is stored but not counted.
void Cc_Member_Stack::Push(SymbolType* item) {
    if (item == m_sentinel) {
        m_items.push_back({item, {}, false});
        m_names.emplace_back();
        return;
    }
    const bool named = item && item->m_name;
    m_items.push_back({item, named ? item->m_name : "", named});
    if (named)
        ++m_names.back()[m_items.back().name];
}

SymbolType* Cc_Member_Stack::Pop() {
    if (m_items.empty())
        return nullptr;
    Item item = std::move(m_items.back());
    m_items.pop_back();
    if (item.entry == m_sentinel) {
        // The bottom table is kept even when its sentinel goes, since Push and HasName read the
        // last table without checking that there is one.
        if (m_names.size() > 1)
            m_names.pop_back();
    } else if (item.named) {
        auto& names = m_names.back();
        const auto it = names.find(item.name);
        // A name pushed twice survives the first pop with a count of 1. At 0 it has to be erased,
        // because HasName tests for presence and not for the count.
        if (it != names.end() && --it->second == 0)
            names.erase(it);
    }
    return item.entry;
}

// Looks at the innermost open body alone, so a nested struct may reuse a member name of the struct
// around it.
bool Cc_Member_Stack::HasName(const char* name) const {
    return name && m_names.back().count(name) != 0;
}
