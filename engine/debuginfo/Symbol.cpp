/*
 * Manages what a symbol owns and the alias links between symbols. A parent lists up to three
 * children, and each child remembers its holder separately from its alias parent, so that either
 * side can unlink itself when destroyed. Names may be borrowed or owned, and replaced owned names
 * are kept until the symbol goes. Printing and the discarded-name test serve dumps of the symbol
 * lists.
 */
#include "engine/debuginfo/Symbol.h"

#include <cstring>
#include <ostream>

#include "engine/debuginfo/SymbolType.h"

Symbol::Symbol(const char* name, int32_t ownsName) : m_name(name), m_ownsName(ownsName ? 1 : 0) {}

Symbol::Symbol(int32_t location) : m_location(location) {}

Symbol::Symbol(int32_t location, uint32_t pendingRef2) : m_location(location), m_pendingRef2(pendingRef2) {}

Symbol::Symbol(int32_t location, uint32_t pendingRef2, uint32_t pendingType)
    : m_pendingType(pendingType), m_location(location), m_pendingRef2(pendingRef2) {}

// A null value leaves the symbol an ordinary one, not marked as a constant.
Symbol::Symbol(const char* name, int32_t ownsName, SymbolValue* value)
    : m_name(name), m_ownsName(ownsName ? 1 : 0), m_constantValue(value),
      m_isConstant(value != nullptr ? 1 : 0) {}

Symbol::~Symbol() {
    // The holder must drop this symbol while it still exists, or its child array would keep a
    // dangling pointer.
    if (m_aliasHolder != nullptr)
        m_aliasHolder->DropAliasChild(this);
    for (int32_t i = 0; i < m_aliasChildCount; ++i) {
        Symbol* child = m_aliasChildren[i];
        child->m_aliasHolder = nullptr;
        // The child's alias parent can differ from its holder, so it is cleared only when it
        // points here.
        if (child->m_aliasParent == this)
            child->m_aliasParent = nullptr;
    }
    if (m_ownsName)
        delete[] m_name;
    DeleteValueList(m_initialValues);
}

void Symbol::AttachAliasMember(Symbol* alias, Symbol* symbol) {
    if (alias == nullptr || symbol == nullptr)
        return;
    symbol->SetAliasParent(alias);
}

void Symbol::SetName(const char* name, int32_t ownsName) {
    // Setting the same pointer again must not park it, because the text would then be both current
    // and former and be freed twice.
    if (m_ownsName && m_name != nullptr && m_name != name)
        m_formerNames.emplace_back(m_name);
    m_name = name;
    m_ownsName = ownsName ? 1 : 0;
}

void Symbol::SetAliasParent(Symbol* parent) {
    // A null parent clears only the link; the former holder still lists this symbol and can reach
    // it on destruction.
    if (parent != nullptr)
        parent->AddAliasChild(this);
    m_aliasParent = parent;
}

bool Symbol::AddAliasChild(Symbol* child) {
    // The capacity test comes before the detach, so a refused child stays with its present holder.
    if (m_aliasChildCount >= 3 || child == nullptr)
        return false;
    // Adding a child already held here moves it to the end: [A, B] with A added again becomes [B,
    // A], and the count stays 2.
    if (child->m_aliasHolder != nullptr)
        child->m_aliasHolder->DropAliasChild(child);
    m_aliasChildren[m_aliasChildCount++] = child;
    child->m_aliasHolder = this;
    return true;
}

// Closes the gap and nulls the freed slots, which GetAliasChild reads without checking the count:
// dropping B from [A, B, C] leaves [A, C, null].
void Symbol::DropAliasChild(const Symbol* child) {
    int32_t kept = 0;
    for (int32_t i = 0; i < m_aliasChildCount; ++i)
        if (m_aliasChildren[i] != child)
            m_aliasChildren[kept++] = m_aliasChildren[i];
    for (int32_t i = kept; i < m_aliasChildCount; ++i)
        m_aliasChildren[i] = nullptr;
    m_aliasChildCount = kept;
}

Symbol* Symbol::GetAliasChild(int32_t index) const {
    return (index >= 0 && index < 3) ? m_aliasChildren[index] : nullptr;
}

int32_t Symbol::GetSize() const {
    // Without a type the size is unknown and reported as -1.
    return m_type != nullptr ? m_type->m_size : -1;
}

bool Symbol::IsTrash() const {
    return IsTrashName(m_name);
}

void Symbol::Print(std::ostream& os, int32_t indent) const {
    // Here the discarded name may occur anywhere within the symbol's name, while IsTrash wants an
    // exact match.
    if (m_hidden || (m_name != nullptr && std::strstr(m_name, SYM_TRASH_NAME) != nullptr))
        return;
    // The caller's number format is saved because the output switches between decimal and hex.
    const std::ios_base::fmtflags flags = os.flags();
    os << std::dec;
    for (int32_t i = 0; i < indent; ++i)
        os << ' ';
    const char* name = m_name != nullptr ? m_name : "";
    if (m_isConstant && m_constantValue) {
        os << name << " : constant with value = ";
        m_constantValue->Print(os);
        os << '\n';
    } else {
        os << name << " : addr, val, or off = " << m_location;
        // The first flag that matches picks the label, so a symbol both absolute and register
        // prints (ABS) yet still shows regVar = 1.
        if (m_isAbsolute)
            os << " : (ABS)";
        else if (m_isRegister)
            os << " : (REG)";
        else if (m_declarationOnly)
            os << " : (DECL ONLY)";
        else
            os << " : (OFFSET)";
        os << " regVar = " << (m_isRegister ? 1 : 0) << " TPUChanRel = " << (m_isChannelRelative ? 1 : 0)
           << " TPUFuncMask = " << std::hex << m_functionMask << std::dec
           << " ETPUEngRel = " << (m_isEngineRelative ? 1 : 0) << '\n';
    }
    if (m_type != nullptr)
        m_type->Print(os, indent + 2, true, true, true);
    os.flags(flags);
}

void DeleteSymbolList(Symbol* head) {
    while (head != nullptr) {
        // The link has to be read before the delete destroys it.
        Symbol* next = head->m_next;
        delete head;
        head = next;
    }
}

bool IsTrashName(const char* name) {
    return name != nullptr && std::strcmp(name, SYM_TRASH_NAME) == 0;
}
