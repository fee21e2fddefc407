#pragma once
// What symbol declaration and struct and union bodies keep in the compiler's context: the stacks of
// open bodies and their member entries, the name counters, the current class access, and the
// function, pragma and register state that decides where a declared symbol goes. The function-definition
// steps and the pragmas set the latter; tests set them directly.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Functions.h"
#include "toolchain/cc/frontend/Cc_Storage.h"
#include "toolchain/cc/frontend/ParseNode.h"

class RegisterAllocator;
class Symbol;

// The member entries of every open body, each body's behind one push of the sentinel, with the names
// of each body's entries counted as they come and go, so that asking whether a body has a name
// already costs a hash lookup, not a walk over its members.
class Cc_Member_Stack {
public:
    explicit Cc_Member_Stack(const SymbolType* sentinel) : m_sentinel(sentinel), m_names(1) {}

    void Push(SymbolType* item);
    // Null when empty.
    SymbolType* Pop();
    // Counted from the newest (0); null past the end.
    SymbolType* At(size_t n) const {
        return n < m_items.size() ? m_items[m_items.size() - 1 - n].entry : nullptr;
    }
    SymbolType* Top() const { return m_items.empty() ? nullptr : m_items.back().entry; }
    size_t Count() const { return m_items.size(); }
    // Whether an entry of the innermost body (the entries above the newest sentinel) has that name.
    bool HasName(const char* name) const;

private:
    struct Item {
        SymbolType* entry;
        std::string name; // as pushed, so that the pop takes off what the push counted
        bool named;
    };
    const SymbolType* m_sentinel;
    std::vector<Item> m_items;
    // One count table per body, innermost last; the first holds entries pushed before any sentinel.
    std::vector<std::unordered_map<std::string, int32_t>> m_names;
};

struct Cc_Declare_State {
    Cc_Declare_State() : sentinel(0) {}
    Cc_Declare_State(const Cc_Declare_State&) = delete;
    Cc_Declare_State& operator=(const Cc_Declare_State&) = delete;

    Cc_Member_Stack memberStack{&sentinel};
    // Struct, union and class types whose body is open, innermost on top.
    ParseStack<SymbolType> openBodies;
    // Kind 0: only the member stack holds it.
    SymbolType sentinel;
    // Shared with anonymous enums; both run for the whole compilation.
    int32_t anonymousTags = 0;
    int32_t unnamedBitFields = 0;
    // Of the class body being declared (0 public, 1 private); 0 outside classes.
    uint8_t classAccess = 0;

    // The function whose body is being compiled, null outside one.
    Symbol* currentFunction = nullptr;
    bool etpuFunction = false;
    bool threadFunction = false;
    // While the private static channel frame pragma is in force.
    bool privateStaticFrame = false;
    // Names announced by the ETPU_function pragma.
    std::unordered_set<std::string> etpuFunctionNames;
    // Static objects of eTPU function bodies, in declaration order; the frame allocation reads it.
    std::vector<Symbol*> channelFrame;
    // Null: the code generator's registers.
    RegisterAllocator* registers = nullptr;
    // Types whose directives were written, in order.
    std::vector<const SymbolType*> typeDirectivesWritten;

    // eTPU classes and enumerations (w45enum).
    // Set from a class's opening brace to its closing one, also for a refused class.
    bool insideClassBody = false;
    // The class type whose body is open; a refused class's is owned by the declaration state.
    SymbolType* openClass = nullptr;
    bool openClassRefused = false;
    // The enum whose body is open and the value of its next enumerator.
    SymbolType* openEnum = nullptr;
    SymbolType* lastEnumerator = nullptr;
    int32_t nextEnumValue = 0;
    // A cast or sizeof in an enumerator's value may open a body inside the open one: the enclosing
    // bodies, innermost last.
    struct Enclosing_Enum {
        SymbolType* open;
        SymbolType* last;
        int32_t next;
    };
    std::vector<Enclosing_Enum> enclosingEnums;
    // Class symbols that no list of the symbol model holds: threads' and methods' member symbols
    // (the class's channel aliases are the storage state's).
    std::vector<std::unique_ptr<Symbol>> classSymbols;

    // Function definitions, blocks and storage allocation (w45func).
    cc::Cc_Function_State function;
    cc::Cc_Storage_State storage;
};
