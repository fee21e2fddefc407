/*
 * Holds the tree of scopes in a program, where each block has a first child, a next sibling and
 * separate lists of parameters, locals, statics, labels and types. Searches over the tree go
 * through WalkChain, which also covers the siblings after the starting block, so a call on the
 * first block of a chain reaches the whole chain. The Count methods apply the same filters as
 * their Collect partners, so a count can size the array for the collection that follows. Blocks
 * own the symbols on their lists, and m_inList tells the destructor which function and frame base
 * symbols a list already frees. Retired symbols leave the visible lists but live as long as the
 * block.
 */
#include "engine/debuginfo/ScopeBlock.h"

#include <cstring>
#include <ostream>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"

namespace {

// Visits a block, its subtree, then its following siblings, in that order; stops when f says so.
template <class Block, class F> void WalkChain(Block* first, F&& f) {
    // An explicit stack keeps deep nesting and long sibling chains from using up the call stack.
    std::vector<Block*> stack;
    if (first != nullptr)
        stack.push_back(first);
    while (!stack.empty()) {
        Block* b = stack.back();
        stack.pop_back();
        if (f(b))
            return;
        // The sibling is pushed before the child so that the child is popped first: a block A with
        // child B and sibling C is visited as A, B, C. Both links are read after f returns, so f
        // must not delete the block it is given.
        if (b->m_nextSibling != nullptr)
            stack.push_back(b->m_nextSibling);
        if (b->m_firstChild != nullptr)
            stack.push_back(b->m_firstChild);
    }
}

// A null name matches nothing, not even another null, so unnamed symbols are never found by name.
bool SameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Such a static's location is compared with plain addresses in FindStaticByAddress; the relative
// ones would give false matches there.
bool IsAbsoluteStatic(const Symbol* s) {
    return !s->m_isChannelRelative && !s->m_isEngineRelative;
}

// The one filter shared by the counting and collecting of statics, which keeps their numbers
// equal.
bool Counted(const Symbol* s) {
    return s->m_name != nullptr && !IsTrashName(s->m_name);
}

// The symbol may head a whole chain: all of it is marked and attached. A null symbol changes
// nothing. Finding the end takes a walk over the list.
void AppendSymbol(Symbol*& head, Symbol* symbol) {
    for (Symbol* s = symbol; s != nullptr; s = s->m_next)
        s->m_inList = 1;
    Symbol** link = &head;
    while (*link != nullptr)
        link = &(*link)->m_next;
    *link = symbol;
}

Symbol* FindByName(Symbol* head, const char* name) {
    for (Symbol* s = head; s != nullptr; s = s->m_next)
        if (SameName(s->m_name, name))
            return s;
    return nullptr;
}

int32_t CountList(const Symbol* head) {
    int32_t n = 0;
    for (; head != nullptr; head = head->m_next)
        ++n;
    return n;
}

// Unlinks symbol from the list and moves an iteration cursor on it back to its predecessor, so that
// the next step yields the symbol that followed; false when the symbol is not there.
bool Unlink(Symbol*& head, Symbol* symbol, Symbol*& cursor) {
    Symbol* previous = nullptr;
    for (Symbol** link = &head; *link != nullptr; link = &(*link)->m_next) {
        // Working on the link that points at the symbol makes removal at the head the same as
        // removal further on.
        if (*link == symbol) {
            *link = symbol->m_next;
            // Cut loose from its old successor before the caller puts it on another list.
            symbol->m_next = nullptr;
            if (cursor == symbol)
                cursor = previous;
            return true;
        }
        previous = *link;
    }
    return false;
}

// Visits parameters, then locals, then statics; labels and retired symbols are left out. The next
// link is read after f returns, so f may change a symbol but must not unlink or delete it.
template <class F> void ForEachVariable(const ScopeBlock* b, F&& f) {
    for (Symbol* list : {b->m_parameters, b->m_locals, b->m_statics})
        for (Symbol* s = list; s != nullptr; s = s->m_next)
            f(s);
}

// Uses the order of ForEachVariable, so a parameter wins over a local or static that also passes
// the test.
template <class F> Symbol* FindVariable(const ScopeBlock* b, F&& test) {
    for (Symbol* list : {b->m_parameters, b->m_locals, b->m_statics})
        for (Symbol* s = list; s != nullptr; s = s->m_next)
            if (test(s))
                return s;
    return nullptr;
}

// The type past tags and typedefs; stops on a cycle.
const SymbolType* SkipTagsAndTypedefs(const SymbolType* t) {
    const SymbolType* slow = t;
    bool moveSlow = false;
    // The slow pointer moves on every second step, so in a cycle the fast one catches up with it.
    // For two typedefs A and B naming each other, t goes B, A, B and meets slow at B, which is
    // returned although it is still a typedef.
    while (t != nullptr && (t->m_kind == KIND_TAG || t->m_kind == KIND_TYPEDEF)) {
        t = t->m_baseType;
        if (moveSlow)
            slow = slow->m_baseType;
        moveSlow = !moveSlow;
        if (t == slow)
            break;
    }
    return t;
}

// Gives the lowest location and the end of the symbol at the highest one. With 4-byte symbols at 4
// and 8, low is 4 and high is 8 + 4 = 12. An empty list gives 0 and 0 with false.
bool OffsetRange(const Symbol* head, int32_t& low, int32_t& high) {
    if (head == nullptr) {
        low = 0;
        high = 0;
        return false;
    }
    low = 1000000;
    high = -1000000;
    const Symbol* highest = nullptr;
    for (const Symbol* s = head; s != nullptr; s = s->m_next) {
        // A register symbol's location names a register, not a place in the frame.
        if (s->m_isRegister)
            continue;
        if (s->m_location < low)
            low = s->m_location;
        if (s->m_location > high) {
            high = s->m_location;
            highest = s;
        }
    }
    if (highest != nullptr) {
        // The size is read from the underlying type, past any tags and typedefs.
        const SymbolType* t = SkipTagsAndTypedefs(highest->m_type);
        if (t != nullptr)
            high += t->m_size;
    }
    return true;
}

void Indent(std::ostream& os, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        os << ' ';
}

// The first two markers count anywhere in the name, the other three only at its start.
bool ContainsAliasMarker(const char* name) {
    // Besides the aliases that object files declare, those the linker makes for hard-coded addresses.
    return name != nullptr &&
           (std::strstr(name, "_OV_ALIAS_") != nullptr || std::strstr(name, "_OV_CHAN_ALIAS") != nullptr ||
            std::strncmp(name, "_CHAV_", 6) == 0 || std::strncmp(name, "_GLAV_", 6) == 0 ||
            std::strncmp(name, "_ERAV_", 6) == 0);
}

} // namespace

// Deletes the subtree and also every sibling that follows. Whoever deletes a single block must
// first take it out of its chain and clear its m_nextSibling, as PruneEmptyChildren does.
ScopeBlock::~ScopeBlock() {
    std::vector<ScopeBlock*> others;
    std::vector<ScopeBlock*> stack;
    if (m_firstChild != nullptr)
        stack.push_back(m_firstChild);
    if (m_nextSibling != nullptr)
        stack.push_back(m_nextSibling);
    m_firstChild = nullptr;
    m_nextSibling = nullptr;
    while (!stack.empty()) {
        ScopeBlock* b = stack.back();
        stack.pop_back();
        if (b->m_firstChild != nullptr)
            stack.push_back(b->m_firstChild);
        if (b->m_nextSibling != nullptr)
            stack.push_back(b->m_nextSibling);
        // With its links cleared, each collected block's destructor finds no further blocks, so
        // the deletes below do not recurse through the tree.
        b->m_firstChild = nullptr;
        b->m_nextSibling = nullptr;
        others.push_back(b);
    }

    // Decided before any list goes, while the flags can still be read.
    std::vector<Symbol*> orphans;
    std::unordered_set<Symbol*> seen;
    // Takes over a symbol only when no list will free it and no other block has already handed it
    // in, so one shared by several blocks is deleted once. The pointer is cleared in either case,
    // which keeps the destructors of the collected blocks from handling it again.
    auto adopt = [&](Symbol*& s) {
        if (s != nullptr && !s->m_inList && seen.insert(s).second)
            orphans.push_back(s);
        s = nullptr;
    };
    adopt(m_functionSymbol);
    adopt(m_frameBase);
    for (ScopeBlock* b : others) {
        adopt(b->m_functionSymbol);
        adopt(b->m_frameBase);
    }

    for (ScopeBlock* b : others)
        delete b;
    FreeOwnLists();
    // Orphans go last, after every block and list that could refer to them.
    for (Symbol* s : orphans)
        delete s;
}

// Retired symbols are freed with the visible ones. The cursors are cleared too, since they would
// point at freed symbols.
void ScopeBlock::FreeOwnLists() {
    for (Symbol** list : {&m_parameters, &m_locals, &m_statics, &m_labels, &m_retired}) {
        DeleteSymbolList(*list);
        *list = nullptr;
    }
    DeleteTypeList(m_types);
    m_types = nullptr;
    m_parameterCursor = m_localCursor = m_staticCursor = m_labelCursor = nullptr;
    m_typeCursor = nullptr;
}

// Appends at the end, so children keep the order in which they were added. The parent link is not
// set here, and GetOutermost depends on it.
bool ScopeBlock::AddChild(ScopeBlock* block) {
    ScopeBlock** link = &m_firstChild;
    while (*link != nullptr)
        link = &(*link)->m_nextSibling;
    *link = block;
    return true;
}

bool ScopeBlock::AddParameter(Symbol* symbol) {
    AppendSymbol(m_parameters, symbol);
    return true;
}

bool ScopeBlock::AddLocal(Symbol* symbol) {
    AppendSymbol(m_locals, symbol);
    return true;
}

bool ScopeBlock::AddStatic(Symbol* symbol) {
    AppendSymbol(m_statics, symbol);
    return true;
}

bool ScopeBlock::AddLabel(Symbol* symbol) {
    AppendSymbol(m_labels, symbol);
    return true;
}

// Takes the one symbol only and overwrites its m_next, unlike AddParameter, which accepts a chain.
bool ScopeBlock::PrependParameter(Symbol* symbol) {
    if (symbol != nullptr) {
        symbol->m_inList = 1;
        symbol->m_next = m_parameters;
        m_parameters = symbol;
    }
    return true;
}

bool ScopeBlock::AddType(SymbolType* type) {
    if (type == nullptr)
        return true;
    // A stale link would splice another list's tail into this one.
    type->m_nextType = nullptr;
    SymbolType** link = &m_types;
    while (*link != nullptr)
        link = &(*link)->m_nextType;
    *link = type;
    return true;
}

bool ScopeBlock::PrependType(SymbolType* type) {
    if (type != nullptr) {
        type->m_nextType = m_types;
        m_types = type;
    }
    return true;
}

// 0xFFFFFFFF stands for an address not yet set, and start and entry fill in for each other until
// both are known. If both are unset, SetStartAddr(0x100) makes both 0x100, and a later
// SetEntryAddr(0x104) changes the entry alone.
void ScopeBlock::SetEntryAddr(uint32_t a) {
    m_entryAddr = a;
    if (m_startAddr == 0xFFFFFFFF)
        m_startAddr = a;
}

void ScopeBlock::SetStartAddr(uint32_t a) {
    m_startAddr = a;
    if (m_entryAddr == 0xFFFFFFFF)
        m_entryAddr = a;
}

// End and exit addresses stand in for each other in the same way as start and entry.
void ScopeBlock::SetEndAddr(uint32_t a) {
    m_endAddr = a;
    if (m_exitAddr == 0xFFFFFFFF)
        m_exitAddr = a;
}

void ScopeBlock::SetExitAddr(uint32_t a) {
    m_exitAddr = a;
    if (m_endAddr == 0xFFFFFFFF)
        m_endAddr = a;
}

Symbol* ScopeBlock::FindParameter(const char* name) const {
    return FindByName(m_parameters, name);
}
Symbol* ScopeBlock::FindLocal(const char* name) const {
    return FindByName(m_locals, name);
}
Symbol* ScopeBlock::FindStatic(const char* name) const {
    return FindByName(m_statics, name);
}
Symbol* ScopeBlock::FindLabel(const char* name) const {
    return FindByName(m_labels, name);
}

// Structure members and the bit-fields that belong to them can share this list, but their names
// mean something only inside their structure, so they are passed over.
SymbolType* ScopeBlock::FindTypeByName(const char* name) const {
    for (SymbolType* t = m_types; t != nullptr; t = t->m_nextType) {
        if (t->m_kind == KIND_MEMBER || (t->m_kind == KIND_BITFIELD && !t->m_standalone))
            continue;
        if (SameName(t->m_name, name))
            return t;
    }
    return nullptr;
}

// The same exclusions come before the kind test, so asking for KIND_MEMBER finds nothing.
SymbolType* ScopeBlock::FindTypeByNameAndKind(const char* name, uint32_t kind) const {
    for (SymbolType* t = m_types; t != nullptr; t = t->m_nextType) {
        if (t->m_kind == KIND_MEMBER || (t->m_kind == KIND_BITFIELD && !t->m_standalone))
            continue;
        if (t->m_kind == kind && SameName(t->m_name, name))
            return t;
    }
    return nullptr;
}

// Each list has one cursor stored in the block. Two loops over the same list of one block would
// disturb each other, while loops over different lists are independent. Once the end is reached,
// further Next calls keep returning null.
Symbol* ScopeBlock::FirstParameter() {
    return m_parameterCursor = m_parameters;
}
Symbol* ScopeBlock::NextParameter() {
    return m_parameterCursor = m_parameterCursor ? m_parameterCursor->m_next : nullptr;
}
Symbol* ScopeBlock::FirstLocal() {
    return m_localCursor = m_locals;
}
Symbol* ScopeBlock::NextLocal() {
    return m_localCursor = m_localCursor ? m_localCursor->m_next : nullptr;
}
Symbol* ScopeBlock::FirstStatic() {
    return m_staticCursor = m_statics;
}
Symbol* ScopeBlock::NextStatic() {
    return m_staticCursor = m_staticCursor ? m_staticCursor->m_next : nullptr;
}
Symbol* ScopeBlock::FirstLabel() {
    return m_labelCursor = m_labels;
}
Symbol* ScopeBlock::NextLabel() {
    return m_labelCursor = m_labelCursor ? m_labelCursor->m_next : nullptr;
}
SymbolType* ScopeBlock::FirstType() {
    return m_typeCursor = m_types;
}
SymbolType* ScopeBlock::NextType() {
    return m_typeCursor = m_typeCursor ? m_typeCursor->m_nextType : nullptr;
}

int32_t ScopeBlock::CountParameters() const {
    return CountList(m_parameters);
}
int32_t ScopeBlock::CountLocals() const {
    return CountList(m_locals);
}
int32_t ScopeBlock::CountStatics() const {
    return CountList(m_statics);
}
int32_t ScopeBlock::CountLabels() const {
    return CountList(m_labels);
}

// The symbol is moved rather than deleted, so pointers to it held elsewhere stay valid until the
// block frees its lists. Its m_inList stays set, because m_retired now frees it. A symbol that is
// not a parameter of this block is left alone.
void ScopeBlock::RetireParameter(Symbol* symbol) {
    if (symbol == nullptr || !Unlink(m_parameters, symbol, m_parameterCursor))
        return;
    symbol->m_next = m_retired;
    m_retired = symbol;
}

// Works on the locals as RetireParameter does on the parameters.
void ScopeBlock::RetireLocal(Symbol* symbol) {
    if (symbol == nullptr || !Unlink(m_locals, symbol, m_localCursor))
        return;
    symbol->m_next = m_retired;
    m_retired = symbol;
}

// Puts the new symbol in the old one's position, so the parameter order is kept. The new symbol
// must not be on another list, because its link is overwritten. Nothing changes when the old
// symbol is not found.
void ScopeBlock::ReplaceParameter(Symbol* oldSymbol, Symbol* newSymbol) {
    if (oldSymbol == nullptr || newSymbol == nullptr)
        return;
    for (Symbol** link = &m_parameters; *link != nullptr; link = &(*link)->m_next) {
        if (*link != oldSymbol)
            continue;
        newSymbol->m_next = oldSymbol->m_next;
        newSymbol->m_inList = 1;
        *link = newSymbol;
        // An iteration standing on the old symbol goes on from the new one.
        if (m_parameterCursor == oldSymbol)
            m_parameterCursor = newSymbol;
        oldSymbol->m_next = m_retired;
        m_retired = oldSymbol;
        return;
    }
}

// The end address is exclusive here and in FindInnermostScope, so adjoining blocks do not both
// claim an address.
ScopeBlock* ScopeBlock::FindChildByAddress(uint32_t a) const {
    for (ScopeBlock* c = m_firstChild; c != nullptr; c = c->m_nextSibling)
        if (c->m_startAddr <= a && a < c->m_endAddr)
            return c;
    return nullptr;
}

ScopeBlock* ScopeBlock::FindInnermostScope(uint32_t a) {
    ScopeBlock* found = nullptr;
    // Moves across siblings until one holds the address, then down into its children; the last
    // match is the innermost. With a function at 0x100 to 0x200 and a child at 0x120 to 0x140,
    // 0x130 gives the child and 0x140 the function. The siblings of the starting block are
    // searched too.
    for (ScopeBlock* b = this; b != nullptr;) {
        if (b->m_startAddr <= a && a < b->m_endAddr) {
            found = b;
            b = b->m_firstChild;
        } else {
            b = b->m_nextSibling;
        }
    }
    return found;
}

ScopeBlock* ScopeBlock::GetOutermost() {
    ScopeBlock* b = this;
    while (b->m_parent != nullptr)
        b = b->m_parent;
    return b;
}

bool ScopeBlock::GetLocalOffsetRange(int32_t& low, int32_t& high) const {
    return OffsetRange(m_locals, low, high);
}

bool ScopeBlock::GetParameterOffsetRange(int32_t& low, int32_t& high) const {
    return OffsetRange(m_parameters, low, high);
}

// Finds the end of the furthest parameter or local in the nested blocks, so frame space used only
// in an inner scope is included. With 4-byte symbols at 0 and 8 the result is 8 + 4 = 12.
int32_t ScopeBlock::GetFrameSize() const {
    int32_t size = 0;
    std::vector<const ScopeBlock*> stack{this};
    while (!stack.empty()) {
        const ScopeBlock* b = stack.back();
        stack.pop_back();
        for (const Symbol* list : {b->m_parameters, b->m_locals}) {
            for (const Symbol* s = list; s != nullptr; s = s->m_next) {
                // Absolute symbols and negative locations take no part in the size. A symbol that
                // starts below the size reached so far leaves it as it is.
                if (s->m_isAbsolute || s->m_location < 0 || s->m_location < size)
                    continue;
                size = s->m_location + (s->m_type != nullptr ? s->m_type->m_size : 0);
            }
        }
        // A function's size leaves out the functions after it.
        if (b->m_functionSymbol == nullptr && b->m_nextSibling != nullptr)
            stack.push_back(b->m_nextSibling);
        if (b->m_firstChild != nullptr)
            stack.push_back(b->m_firstChild);
    }
    return size;
}

int32_t ScopeBlock::CountGlobalStatics() const {
    int32_t n = 0;
    WalkChain(this, [&](const ScopeBlock* b) {
        for (const Symbol* s = b->m_statics; s != nullptr; s = s->m_next)
            if (IsAbsoluteStatic(s) && Counted(s))
                ++n;
        return false;
    });
    return n;
}

// Entries are added from the incoming count on, so the caller sets it first and may gather several
// chains into one array. The blocks array may be null; otherwise it runs parallel to the symbols.
// Nothing is written at or past max.
void ScopeBlock::CollectGlobalStatics(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count) {
    WalkChain(this, [&](ScopeBlock* b) {
        for (Symbol* s = b->m_statics; s != nullptr && count < max; s = s->m_next) {
            if (IsAbsoluteStatic(s) && Counted(s)) {
                symbols[count] = s;
                if (blocks != nullptr)
                    blocks[count] = b;
                ++count;
            }
        }
        return count >= max;
    });
}

int32_t ScopeBlock::CountEngineRelStatics() const {
    int32_t n = 0;
    WalkChain(this, [&](const ScopeBlock* b) {
        for (const Symbol* s = b->m_statics; s != nullptr; s = s->m_next)
            if (s->m_isEngineRelative && Counted(s))
                ++n;
        return false;
    });
    return n;
}

// Follows the same rules for count, max and blocks as CollectGlobalStatics.
void ScopeBlock::CollectEngineRelStatics(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count) {
    WalkChain(this, [&](ScopeBlock* b) {
        for (Symbol* s = b->m_statics; s != nullptr && count < max; s = s->m_next) {
            if (s->m_isEngineRelative && Counted(s)) {
                symbols[count] = s;
                if (blocks != nullptr)
                    blocks[count] = b;
                ++count;
            }
        }
        return count >= max;
    });
}

// Both names must be present and equal, so a symbol without an owner name is never returned, even
// for a null owner.
Symbol* ScopeBlock::FindByOwnerAndName(const char* owner, const char* name) const {
    Symbol* found = nullptr;
    WalkChain(this, [&](const ScopeBlock* b) {
        found = FindVariable(b, [&](const Symbol* s) {
            return SameName(s->m_name, name) && SameName(s->m_ownerName.get(), owner);
        });
        return found != nullptr;
    });
    return found;
}

// Counts parameters, locals and statics across the chain, but no labels.
int32_t ScopeBlock::CountByName(const char* name) const {
    int32_t n = 0;
    WalkChain(this, [&](const ScopeBlock* b) {
        ForEachVariable(b, [&](const Symbol* s) {
            if (SameName(s->m_name, name) && !IsTrashName(s->m_name))
                ++n;
        });
        return false;
    });
    return n;
}

void ScopeBlock::CollectByName(const char* name, Symbol** symbols, int32_t max, int32_t& count) const {
    WalkChain(this, [&](const ScopeBlock* b) {
        ForEachVariable(b, [&](Symbol* s) {
            // ForEachVariable cannot stop early, so the limit is tested for every symbol as well
            // as after each block.
            if (count < max && SameName(s->m_name, name) && !IsTrashName(s->m_name))
                symbols[count++] = s;
        });
        return count >= max;
    });
}

Symbol* ScopeBlock::FindStaticByAddress(uint32_t a) const {
    Symbol* found = nullptr;
    WalkChain(this, [&](const ScopeBlock* b) {
        // The location is compared as unsigned, so a negative one matches its upper-range address:
        // -4096 matches 0xFFFFF000. The loop ends at the first match.
        for (Symbol* s = b->m_statics; s != nullptr && found == nullptr; s = s->m_next)
            if (IsAbsoluteStatic(s) && static_cast<uint32_t>(s->m_location) == a)
                found = s;
        return found != nullptr;
    });
    return found;
}

bool ScopeBlock::HoldsSymbol(const Symbol* symbol) const {
    // The cast only lets the const query share the non-const search, which changes nothing in the
    // tree.
    return const_cast<ScopeBlock*>(this)->FindBlockOfSymbol(symbol) != nullptr;
}

// Compares pointers, not names, among parameters, locals and statics. Labels, retired symbols and
// function symbols are not found by it.
ScopeBlock* ScopeBlock::FindBlockOfSymbol(const Symbol* symbol) {
    ScopeBlock* found = nullptr;
    if (symbol == nullptr)
        return nullptr;
    WalkChain(this, [&](ScopeBlock* b) {
        if (FindVariable(b, [&](const Symbol* s) { return s == symbol; }) != nullptr)
            found = b;
        return found != nullptr;
    });
    return found;
}

// Matches the label text of the block itself, not the symbols on its label list.
ScopeBlock* ScopeBlock::FindBlockByLabel(const char* text) {
    ScopeBlock* found = nullptr;
    WalkChain(this, [&](ScopeBlock* b) {
        if (SameName(b->m_labelText.get(), text))
            found = b;
        return found != nullptr;
    });
    return found;
}

int32_t ScopeBlock::CountBlocks() const {
    int32_t n = 0;
    WalkChain(this, [&](const ScopeBlock*) {
        ++n;
        return false;
    });
    return n;
}

void ScopeBlock::CollectBlocks(ScopeBlock** blocks, int32_t max, int32_t& count) {
    WalkChain(this, [&](ScopeBlock* b) {
        // Tested before the write, so an array that is already full, or a max of 0, stays
        // untouched.
        if (count >= max)
            return true;
        blocks[count++] = b;
        return false;
    });
}

void ScopeBlock::CollectByFunctionNum(int32_t n, Symbol** symbols, Symbol*& functionSymbol,
                                      ScopeBlock*& block, int32_t& count, int32_t max) {
    // The mask has 32 bits and the index is reduced to 0 to 31 to keep the shift valid, so number
    // 33 selects the same bit as 1.
    const uint32_t bit = 1u << (n & 31);
    WalkChain(this, [&](ScopeBlock* b) {
        if (b->m_functionSymbol != nullptr && (b->m_functionSymbol->m_functionMask & bit)) {
            // If several blocks match, the last one visited remains. With no match both outputs
            // keep what the caller put in them.
            functionSymbol = b->m_functionSymbol;
            block = b;
        }
        ForEachVariable(b, [&](Symbol* s) {
            if (count < max && (s->m_functionMask & bit) && !IsTrashName(s->m_name))
                symbols[count++] = s;
        });
        // The walk goes on when the array is full, because the block with the function symbol may
        // still lie ahead.
        return false;
    });
}

Symbol* ScopeBlock::FindFunctionSymbolByNum(int32_t n) const {
    const uint32_t bit = 1u << (n & 31);
    Symbol* found = nullptr;
    WalkChain(this, [&](const ScopeBlock* b) {
        if (b->m_functionSymbol != nullptr && (b->m_functionSymbol->m_functionMask & bit))
            found = b->m_functionSymbol;
        // Stops at the first match, unlike CollectByFunctionNum, which keeps the last.
        return found != nullptr;
    });
    return found;
}

void ScopeBlock::CollectOfKind(uint32_t kind, Symbol** symbols, int32_t& count, int32_t max) const {
    WalkChain(this, [&](const ScopeBlock* b) {
        ForEachVariable(b, [&](Symbol* s) {
            // Typedefs are looked through, so a variable declared by a typedef of the kind is
            // collected as well.
            const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
            if (count < max && t != nullptr && t->m_kind == kind && !IsTrashName(s->m_name))
                symbols[count++] = s;
        });
        // Labels sit outside ForEachVariable and need their own pass, made only when that kind is
        // requested.
        if (kind == KIND_LABEL) {
            for (Symbol* s = b->m_labels; s != nullptr && count < max; s = s->m_next)
                if (s->m_type != nullptr && s->m_type->m_kind == kind && !IsTrashName(s->m_name))
                    symbols[count++] = s;
        }
        return count >= max;
    });
}

// Turns each alias's location from an offset to its parent into a full location: offset 2 with a
// parent at 0x40 becomes 0x42. The parents must still exist at this point.
void ScopeBlock::ResolveAliases() {
    WalkChain(this, [](ScopeBlock* b) {
        ForEachVariable(b, [](Symbol* s) {
            if (s->m_aliasParent != nullptr) {
                // Unsigned addition wraps around where signed overflow would be undefined.
                s->m_location = static_cast<int32_t>(static_cast<uint32_t>(s->m_location) +
                                                     static_cast<uint32_t>(s->m_aliasParent->m_location));
                // Clearing the parent keeps a second call from adding its location again.
                s->m_aliasParent = nullptr;
            }
        });
        return false;
    });
}

// Deletes the aliases outright instead of retiring them, so no pointer to one may be used
// afterwards.
void ScopeBlock::RemoveAliasSymbols() {
    WalkChain(this, [](ScopeBlock* b) {
        std::pair<Symbol**, Symbol**> lists[] = {{&b->m_parameters, &b->m_parameterCursor},
                                                 {&b->m_locals, &b->m_localCursor},
                                                 {&b->m_statics, &b->m_staticCursor}};
        for (auto [list, cursor] : lists) {
            for (Symbol** link = list; *link != nullptr;) {
                Symbol* s = *link;
                if (!ContainsAliasMarker(s->m_name)) {
                    link = &s->m_next;
                    continue;
                }
                *link = s->m_next;
                // A cursor on a deleted symbol is cleared, which ends that iteration. The link
                // itself does not move, so the symbol that follows is tested next.
                if (*cursor == s)
                    *cursor = nullptr;
                delete s;
            }
        }
        return false;
    });
}

// Types, retired symbols and the frame base do not count as contents, so a block that holds only
// types is pruned together with them.
bool ScopeBlock::HasNoContents() const {
    return m_firstChild == nullptr && m_parameters == nullptr && m_locals == nullptr &&
           m_statics == nullptr && m_labels == nullptr && m_functionSymbol == nullptr;
}

// Removes empty blocks below this one; the block itself stays even when it ends up empty.
void ScopeBlock::PruneEmptyChildren() {
    // Reverse pre-order puts every block after its descendants, so a block whose children were all
    // pruned is itself judged empty.
    std::vector<ScopeBlock*> order;
    std::vector<ScopeBlock*> stack{this};
    while (!stack.empty()) {
        ScopeBlock* b = stack.back();
        stack.pop_back();
        order.push_back(b);
        for (ScopeBlock* c = b->m_firstChild; c != nullptr; c = c->m_nextSibling)
            stack.push_back(c);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        ScopeBlock* b = *it;
        for (ScopeBlock** link = &b->m_firstChild; *link != nullptr;) {
            ScopeBlock* c = *link;
            if (!c->HasNoContents()) {
                link = &c->m_nextSibling;
                continue;
            }
            *link = c->m_nextSibling;
            // Without this the destructor would delete the siblings that follow, which are still
            // linked in the tree.
            c->m_nextSibling = nullptr;
            delete c;
        }
    }
}

// Looks at this block alone, not at its children or siblings. CollectMarked has the same reach.
int32_t ScopeBlock::CountMarked() const {
    int32_t n = 0;
    ForEachVariable(this, [&](const Symbol* s) {
        if (s->m_marked && !IsTrashName(s->m_name))
            ++n;
    });
    return n;
}

void ScopeBlock::CollectMarked(Symbol** symbols, int32_t max, int32_t& count) const {
    // Starts from zero, unlike the collectors over the tree, which add to the count they are
    // given.
    count = 0;
    ForEachVariable(this, [&](Symbol* s) {
        if (count < max && s->m_marked && !IsTrashName(s->m_name))
            symbols[count++] = s;
    });
}

void ScopeBlock::Dump(std::ostream& os, int32_t indent) const {
    const std::ios_base::fmtflags flags = os.flags();
    static constexpr const char* headings[4] = {"PARAMETER SYMBOLS", "LOCAL SYMBOLS", "STATIC SYMBOLS",
                                                "LABEL SYMBOLS"};
    // Each block is stacked with its own indentation: siblings share it and children get 4 more.
    std::vector<std::pair<const ScopeBlock*, int32_t>> stack{{this, indent}};
    while (!stack.empty()) {
        const auto [b, ind] = stack.back();
        stack.pop_back();
        Indent(os, ind);
        // Hex output stays on until the exit address has been written, so the symbols are printed
        // from decimal mode.
        os << "NEW SCOPE: entry addr = 0x" << std::hex << b->m_entryAddr << " , start addr = 0x"
           << b->m_startAddr << '\n';
        Indent(os, ind);
        os << "           end addr = 0x" << b->m_endAddr << " , exit addr = 0x" << b->m_exitAddr << std::dec
           << '\n';
        if (b->m_functionSymbol != nullptr) {
            Indent(os, ind + 2);
            os << "FUNCTION SYMBOL\n";
            b->m_functionSymbol->Print(os, ind + 4);
        }
        const Symbol* lists[4] = {b->m_parameters, b->m_locals, b->m_statics, b->m_labels};
        for (int i = 0; i < 4; ++i) {
            Indent(os, ind + 2);
            os << headings[i] << '\n';
            for (const Symbol* s = lists[i]; s != nullptr; s = s->m_next)
                s->Print(os, ind + 4);
        }
        // Pushed before the child, so the nested scopes are printed right after their heading and
        // the sibling follows once they are done.
        if (b->m_nextSibling != nullptr)
            stack.emplace_back(b->m_nextSibling, ind);
        if (b->m_firstChild != nullptr) {
            Indent(os, ind + 2);
            os << "NESTED SCOPE\n";
            stack.emplace_back(b->m_firstChild, ind + 4);
        }
    }
    os.flags(flags);
}
