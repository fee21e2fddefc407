#include "toolchain/cc/frontend/Cc_Classes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Declare_Symbol.h"
#include "toolchain/cc/frontend/Cc_Front_End.h"
#include "toolchain/cc/frontend/Cc_Layout.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Storage.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

namespace {

constexpr size_t kMangledMax = 1024;

char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

bool IsOrdinary(const SymbolType* t) {
    const bool tag = t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ENUM ||
                     t->m_kind == KIND_ETPU_CLASS;
    return !tag && t->m_kind != KIND_MEMBER && !(t->m_kind == KIND_BITFIELD && !t->m_standalone);
}

SymbolTable* FileTable(ParseHelper& helper) {
    return helper.CurrentTable() ? helper.CurrentTable() : helper.Symbols().GetGlobalTable();
}

// "_C_OV613E_m_"; empty when the two names are too long for it together.
std::string MangledMember(const char* cls, const char* member) {
    char buffer[kMangledMax];
    if (Text::MangleName(cls, member, buffer, sizeof buffer) != 0)
        return std::string();
    return buffer;
}

void AddGlobal(ParseHelper& helper, Symbol* symbol) {
    FileTable(helper)->AddSymbol(symbol);
    helper.lookup.nameIndex.Add(symbol->m_name, symbol);
}

bool IsFunctionMember(const SymbolType* entry) {
    return entry->m_kind == KIND_MEMBER && UnderlyingTypeKind(entry->m_baseType) == KIND_FUNCTION;
}

// A member entry of the class: its name and type, at that line.
SymbolType* NewMemberEntry(ParseHelper& helper, const char* name, SymbolType* type, int32_t line) {
    SymbolType* entry = helper.declarations.NewType(KIND_MEMBER, 0);
    entry->m_name = CopyText(name);
    entry->m_ownsName = 1;
    entry->m_baseType = type;
    entry->m_declarationLine = line;
    return entry;
}

// The member entries of the innermost open body, in declaration order, the sentinel taken too.
std::vector<SymbolType*> TakeMembers(Cc_Declare_State& state) {
    std::vector<SymbolType*> members;
    while (SymbolType* entry = state.memberStack.Pop()) {
        if (entry == &state.sentinel)
            break;
        members.push_back(entry);
    }
    std::reverse(members.begin(), members.end());
    return members;
}

void EndBody(Cc_Declare_State& state) {
    state.openBodies.Pop();
    state.openClass = nullptr;
    state.openClassRefused = false;
    state.insideClassBody = false;
    state.classAccess = 0;
}

// The symbol of one member entry; data members join the frame list and the file's globals.
Symbol* MakeMemberSymbol(ParseHelper& helper, const SymbolType* cls, SymbolType* entry) {
    Cc_Declare_State& state = helper.declaring;
    const std::string name = MangledMember(cls->m_name, entry->m_name);
    auto symbol = std::make_unique<Symbol>(CopyText(name.c_str()), 1);
    symbol->m_type = entry->m_baseType;
    symbol->m_declarationLine = entry->m_declarationLine;
    Symbol* made = symbol.get();
    if (IsFunctionMember(entry)) {
        symbol->m_isStatic = 1;
        symbol->m_declarationOnly = 1;
        // Held by the class's own list, so the block of its definition does not adopt it.
        symbol->m_inList = 1;
        state.classSymbols.push_back(std::move(symbol));
    } else {
        symbol->m_isChannelRelative = 1;
        symbol->m_ownerName.reset(CopyText(cls->m_name));
        // Bit fields record no access.
        symbol->m_isPrivate = entry->m_kind == KIND_MEMBER ? entry->m_access : 0;
        state.channelFrame.push_back(made);
        AddGlobal(helper, symbol.release());
    }
    entry->m_memberSymbol = made;
    return made;
}

void WriteClassDirectives(ParseHelper& helper, SymbolType* cls, int32_t line) {
    FILE* object = helper.ObjectFile();
    if (!object)
        return;
    std::fprintf(object, ".line %d;\n", line);
    WriteTypeDirectives(helper, cls, false);
    for (SymbolType* m = cls->m_nextMember; m; m = m->m_nextMember) {
        if (!m->m_memberSymbol)
            continue;
        std::fprintf(object, ".line %d;\n", m->m_declarationLine);
        helper.FrontEnd().WriteSymbolDirectives(helper, m->m_memberSymbol, cls->m_name);
    }
    std::fputc('\n', object);
}

} // namespace

void BeginClass(ParseHelper& helper, ParseNode* name) {
    Cc_Declare_State& state = helper.declaring;
    const char* text = name && name->kind == PN_IDENTIFIER ? name->Text() : nullptr;
    bool refused = true;
    if (!text) {
        helper.ReportMessage(983, nullptr, CC_SEV_ERROR, 0, "no _eTPU_class identifier found");
    } else if (helper.lookup.currentScope || state.openBodies.Count() > 0) {
        // An open body is no global scope either: classes do not nest in structs or classes.
        helper.ReportMessage(982, nullptr, CC_SEV_ERROR, 0,
                             "_eTPU_class types can only be declared in the global scope");
    } else {
        const SymbolType* selected = helper.lookup.selectedClass;
        helper.lookup.types.Sync(helper.Symbols());
        const bool taken = (selected && selected->FindMember(text)) ||
                           FindDeclaredSymbol(helper, text, CC_FIND_NON_LABELS, false) ||
                           helper.lookup.types.First(text, IsOrdinary);
        if (taken)
            helper.ReportMessage(984, name->sourceFile, CC_SEV_ERROR, name->line,
                                 "type name '%s' already in use", text);
        refused = taken;
        // At file level, where classes are declared, no scope encloses this one: nothing is hidden.
    }
    // A refused class still opens its body, so that its members leave the member stack at its
    // closing brace; the type is the declaration state's, as is a class's until it completes.
    SymbolType* cls = helper.declarations.NewType(KIND_ETPU_CLASS, 0);
    cls->m_name = CopyText(text ? text : "");
    cls->m_ownsName = 1;
    cls->m_declarationLine = name ? name->line : 0;
    state.openBodies.Push(cls);
    state.memberStack.Push(&state.sentinel);
    state.openClass = cls;
    state.openClassRefused = refused;
    state.insideClassBody = true;
    state.classAccess = 0;
}

void SetMemberAccess(ParseHelper& helper, ParseNode* node, uint8_t access) {
    Cc_Declare_State& state = helper.declaring;
    // A struct body inside a class body is no class body.
    const bool inClass =
        state.insideClassBody && state.openClass && state.openBodies.Top() == state.openClass;
    if (!inClass)
        helper.ReportMessage(991, node ? node->sourceFile : nullptr, CC_SEV_ERROR, node ? node->line : 0,
                             "public/private keywords can only be used in _eTPU_class declarations");
    state.classAccess = access;
}

void CloseClassBody(ParseHelper& helper, ParseNode* specifier) {
    Cc_Declare_State& state = helper.declaring;
    SymbolType* cls = state.openClass;
    if (!cls || state.openBodies.Top() != cls)
        return;
    const int32_t line = specifier ? specifier->line : cls->m_declarationLine;
    if (state.openClassRefused) {
        TakeMembers(state);
        EndBody(state);
        return;
    }

    // 1. "__STACKBASE" comes last; its "void *" type is the declaration state's.
    SymbolType* stackBaseType = helper.declarations.NewType(KIND_SINT24, 3);
    stackBaseType->m_name = "void *";
    state.memberStack.Push(NewMemberEntry(helper, STACKBASE_NAME, stackBaseType, line));

    // 2. A new frame.
    ClearChannelFrame(helper);

    // 3. Members in declaration order, each with its symbol; unnamed bit fields only take room in a
    // struct, and a class frame has none to give them.
    std::vector<SymbolType*> members = TakeMembers(state);
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const SymbolType* m) {
                                     return m->m_name &&
                                            std::strncmp(m->m_name, UNNAMED_BITFIELD_PREFIX,
                                                         std::strlen(UNNAMED_BITFIELD_PREFIX)) == 0;
                                 }),
                  members.end());
    SymbolType* last = cls;
    for (SymbolType* entry : members) {
        entry->m_nextMember = nullptr;
        last->m_nextMember = entry;
        last = entry;
        MakeMemberSymbol(helper, cls, entry);
    }

    // 4. The frame, with the class as owner.
    AllocateChannelFrame(helper, cls);
    for (SymbolType* entry : members)
        if (entry->m_memberSymbol && entry->m_memberSymbol->m_isChannelRelative)
            entry->m_offset = entry->m_memberSymbol->m_location;

    // 5. Aliases in front, in creation order.
    SymbolType* front = nullptr;
    SymbolType* frontLast = nullptr;
    for (Symbol* alias : state.storage.channelAliases) {
        SymbolType* entry = NewMemberEntry(helper, alias->m_name ? alias->m_name : "", alias->m_type, line);
        entry->m_memberSymbol = alias;
        entry->m_offset = alias->m_location;
        if (frontLast)
            frontLast->m_nextMember = entry;
        else
            front = entry;
        frontLast = entry;
    }
    if (frontLast) {
        frontLast->m_nextMember = cls->m_nextMember;
        cls->m_nextMember = front;
    }

    // 6. The size, and the file's type list takes the class over.
    cls->m_size = ChannelFrameSize(helper);
    helper.declarations.Release(cls);
    FileTable(helper)->AddType(cls);

    // 7. The instance.
    const std::string instanceName = std::string(cls->m_name) + "_inst";
    auto* instance = new Symbol(CopyText(instanceName.c_str()), 1);
    instance->m_type = cls;
    instance->m_location = 0;
    instance->m_isChannelRelative = 1;
    instance->m_declarationLine = line;
    AddGlobal(helper, instance);

    // 8. Directives.
    WriteClassDirectives(helper, cls, line);

    // 9.
    EndBody(state);
    if (specifier)
        specifier->symbolType = cls;
}

SymbolType* SelectClassScope(ParseHelper& helper, ParseNode* name) {
    SymbolType* found = FindTag(helper, name, false);
    if (!found || found->m_kind != KIND_ETPU_CLASS) {
        helper.ReportMessage(983, nullptr, CC_SEV_ERROR, 0, "no _eTPU_class named '%s' declared",
                             name && name->Text() ? name->Text() : "");
        helper.lookup.selectedClass = nullptr;
        return nullptr;
    }
    helper.lookup.selectedClass = found;
    return found;
}

void DropClassSelection(ParseHelper& helper) {
    helper.lookup.selectedClass = nullptr;
}

Symbol* FindClassMemberSymbol(const SymbolType* classType, const char* member) {
    if (!classType || classType->m_kind != KIND_ETPU_CLASS || !member)
        return nullptr;
    for (const SymbolType* m = classType->m_nextMember; m; m = m->m_nextMember)
        if (m->m_name && std::strcmp(m->m_name, member) == 0)
            return m->m_memberSymbol;
    return nullptr;
}

bool ReleaseClassSymbol(ParseHelper& helper, Symbol* symbol) {
    std::vector<std::unique_ptr<Symbol>>& owned = helper.declaring.classSymbols;
    for (auto it = owned.begin(); it != owned.end(); ++it)
        if (it->get() == symbol) {
            symbol->m_inList = 0;
            it->release();
            owned.erase(it);
            return true;
        }
    return false;
}

bool ClassStep(ParseHelper& helper, int32_t step, ParseNode* node) {
    switch (step) {
    case STEP_CLASS_OPENED:
        BeginClass(helper, node ? node->FirstChild() : nullptr);
        return true;
    case STEP_ACCESS_PUBLIC:
        SetMemberAccess(helper, node, 0);
        return true;
    case STEP_ACCESS_PRIVATE:
        SetMemberAccess(helper, node, 1);
        return true;
    case STEP_CLASS_COMPLETED:
        CloseClassBody(helper, node);
        return true;
    case STEP_MEMBER_CLASS:
        SelectClassScope(helper, node);
        return true;
    default:
        return false;
    }
}

} // namespace cc
