#pragma once
// A named entity of the debug information: a variable, constant, function, label or register view.
// Symbols are plain records that the readers fill directly, chained through their next link into
// the lists of a symbol table or a scope block; the list that holds a symbol owns it.
//
// Owned texts in the symbol model are new[] allocations.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "engine/debuginfo/SymbolValue.h"

class SymbolType;

// The name the tool chain gives a symbol it discarded; counts, collections and dumps pass it over.
inline constexpr const char* SYM_TRASH_NAME = "__SYM_TRASH";

// Role of an eTPU entry table (an array of entry structures).
constexpr int32_t SYMBOL_ROLE_ENTRY_TABLE = 6;

class Symbol {
public:
    Symbol() = default;
    Symbol(const char* name, int32_t ownsName);
    explicit Symbol(int32_t location);
    Symbol(int32_t location, uint32_t pendingRef2);
    Symbol(int32_t location, uint32_t pendingRef2, uint32_t pendingType);
    // Takes the value over as the symbol's constant value and marks the symbol a named constant.
    Symbol(const char* name, int32_t ownsName, SymbolValue* value);
    Symbol(const Symbol&) = delete;
    Symbol& operator=(const Symbol&) = delete;
    virtual ~Symbol();

    // The previous name, when owned, stays allocated until the symbol goes: callers may still refer to it.
    void SetName(const char* name, int32_t ownsName);
    void SetAliasParent(Symbol* parent);
    // A symbol is the alias child of one symbol at most; a symbol that goes leaves the list of the
    // one that holds it, and its own children forget it.
    bool AddAliasChild(Symbol* child);
    Symbol* GetAliasChild(int32_t index) const;
    int32_t GetSize() const;
    void Print(std::ostream& os, int32_t indent) const;

    bool IsTrash() const;

    const char* m_name = nullptr;
    uint8_t m_ownsName = 0;
    SymbolType* m_type = nullptr;
    uint32_t m_pendingType = 0xFFFFFFFF;
    int32_t m_location = -1; // address, register row or offset, chosen by the flags below
    uint8_t m_isRegister = 0;
    uint8_t m_isAbsolute = 0;
    uint8_t m_isChannelRelative = 0;
    uint8_t m_isEngineRelative = 0;
    uint32_t m_functionMask = 0;
    std::unique_ptr<char[]> m_ownerName;
    uint8_t m_reservedFlag1 = 1;
    uint8_t m_marked = 0;
    uint32_t m_pendingRef2 = 0xFFFFFFFF;
    std::unique_ptr<SymbolValue> m_constantValue;
    uint8_t m_hidden = 0; // built-in symbol, the framework's "predefined" flag
    // Made by the target after each load (its register symbols): a saved executable leaves it out.
    uint8_t m_addedByLoad = 0;
    uint8_t m_declarationOnly = 0;
    int32_t m_role = 0;
    uint8_t m_isConstant = 0;
    // On an eTPU function symbol: its entry table is of the standard kind.
    uint8_t m_isStandardEntry = 0;
    uint8_t m_reservedFlag2 = 0;
    uint32_t m_reserved1 = 0;
    uint8_t m_reservedFlag3 = 1;
    uint32_t m_reserved2 = 0;
    uint32_t m_reserved3 = 0xFFFFFFFF;
    Symbol* m_next = nullptr;
    Symbol* m_aliasParent = nullptr;
    int32_t m_aliasChildCount = 0;
    Symbol* m_aliasChildren[3] = {nullptr, nullptr, nullptr};

    // Set by the lists of the symbol model when they take the symbol; a scope block frees a function
    // or frame-base symbol that no list holds.
    uint8_t m_inList = 0;

    // The compiler's fields. The address or value is m_location, the register-variable flag
    // m_isRegister, the alias link m_aliasParent and the attached symbols m_aliasChildren.
    int32_t m_storageClass = 0; // 0 none, 1 auto, 2 register, 3 named register, 4 static, 5 extern
    uint8_t m_isNamedRegister = 0;
    uint8_t m_isStatic = 0;
    uint8_t m_isScratchpad = 0;
    uint8_t m_isCodeConstant = 0;
    uint8_t m_mayBeRegister = 0;
    uint8_t m_isPrivate = 0;
    uint8_t m_isConstantObject = 0;
    int32_t m_useCount = 0;
    uint8_t m_marker = 0; // labels and other symbols the compiler makes
    int32_t m_initializerCount = 0;
    SymbolValue* m_initialValues = nullptr; // owned, chained through the values' next links
    int32_t m_declarationLine = 0;
    int32_t m_visibility = 0;
    Symbol* m_nextLabel = nullptr;

    // The linker's fields: the symbol whose address its own is relative to (none: absolute), marks that
    // the data variable was given no memory, that it is a data variable, and its volatile mark.
    Symbol* m_enclosing = nullptr;
    uint8_t m_notAllocated = 0;
    uint8_t m_isDataVariable = 0;
    uint8_t m_isVolatile = 0;

    // Records the symbol in the alias's first free slot (three at most; later ones are not recorded)
    // and links the symbol to the alias.
    static void AttachAliasMember(Symbol* alias, Symbol* symbol);

private:
    void DropAliasChild(const Symbol* child);

    std::vector<std::unique_ptr<const char[]>> m_formerNames;
    // The symbol whose alias children list this one; kept when the alias parent is cleared.
    Symbol* m_aliasHolder = nullptr;
};

// Frees a symbol list chained through the next links, without recursion.
void DeleteSymbolList(Symbol* head);
// Whether a name is the discarded-symbol name.
bool IsTrashName(const char* name);
