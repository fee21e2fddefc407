/*
 * Keeps one source file's symbols, function blocks and types in linked lists and answers queries
 * on them by name, address, kind or function number. Globals and function blocks are appended
 * through kept tail pointers. Many symbol queries walk the table's own globals first and then hand
 * the nested blocks to the head of the function block chain. Lookups by global name go through an
 * index that is filled lazily from the list, so an operation that takes symbols out of the list
 * must drop that index. Aliases are to be resolved before alias symbols are removed, and blocks
 * freed before globals.
 */
#include "engine/debuginfo/SymbolTable.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "common/File_Name.h"
#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"

namespace {

// Null on either side is a mismatch, even null against null, so callers can pass a null name and
// simply find nothing.
bool SameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The null test comes first, so a nameless symbol is left out before its name is examined.
bool Counted(const Symbol* s) {
    return s->m_name != nullptr && !IsTrashName(s->m_name);
}

// The first two markers count anywhere in the name, the other three only at its start:
// "x_OV_ALIAS_y" and "_CHAV_x" are aliases, "my_CHAV_x" is not.
bool ContainsAliasMarker(const char* name) {
    // Besides the aliases that object files declare, those the linker makes for hard-coded addresses.
    return name != nullptr &&
           (std::strstr(name, "_OV_ALIAS_") != nullptr || std::strstr(name, "_OV_CHAN_ALIAS") != nullptr ||
            std::strncmp(name, "_CHAV_", 6) == 0 || std::strncmp(name, "_GLAV_", 6) == 0 ||
            std::strncmp(name, "_ERAV_", 6) == 0);
}

// The absolute form of a path as the host's full-path call gives it; false when it fails.
bool FullPath(const char* path, File_Name& out) {
    // A path that cannot be set, or that leaves the name empty, is refused before the host is
    // asked.
    if (out.set(path) != 0 || out.is_empty())
        return false;
    // The same object is source and result, so on failure its content is not to be used.
    return out.full_path(out) == 0 && out.is_set();
}

bool IsCodeSymbol(const Symbol* s) {
    // A global without a type is taken as data.
    if (s->m_type == nullptr)
        return false;
    // Void counts as code along with functions and labels; every other kind is data.
    const uint32_t k = s->m_type->m_kind;
    return k == KIND_VOID || k == KIND_FUNCTION || k == KIND_LABEL;
}

// Data is the exact complement of code, so a global belongs to one of the two and never to both. A
// class value other than these two lets everything through, as SYMBOL_CLASS_ANY does.
bool ClassMatches(const Symbol* s, int32_t symbolClass) {
    if (symbolClass == SYMBOL_CLASS_CODE)
        return IsCodeSymbol(s);
    if (symbolClass == SYMBOL_CLASS_DATA)
        return !IsCodeSymbol(s);
    return true;
}

// The nearest-symbol test of one candidate against the best so far; addresses compare unsigned.
void ConsiderNearest(Symbol* s, uint32_t a, int32_t mode, Symbol*& best) {
    // Locations are stored signed. A location of -16 becomes 0xFFFFFFF0 here and so lies above
    // 0x1000, not below it.
    const uint32_t at = static_cast<uint32_t>(s->m_location);
    switch (mode) {
    // A later exact match replaces an earlier one, so the order in which the caller offers
    // candidates decides between symbols that share an address.
    case NEAREST_AT:
        if (at == a)
            best = s;
        break;
    // The strict comparison leaves out a symbol at the address itself, and on a tie the earlier
    // candidate stays. For 0x100 with candidates 0x80, 0xF0 and 0x100 the result is 0xF0.
    case NEAREST_BELOW:
        if (at < a && (best == nullptr || at > static_cast<uint32_t>(best->m_location)))
            best = s;
        break;
    // The mirror case: for 0x100 with candidates 0x100, 0x180 and 0x120 the result is 0x120.
    case NEAREST_ABOVE:
        if (at > a && (best == nullptr || at < static_cast<uint32_t>(best->m_location)))
            best = s;
        break;
    // An unknown mode never sets a best candidate, so the whole search ends with null.
    default:
        break;
    }
}

// Leaves out names with a dot anywhere and names that start with two underscores: "foo.1" and
// "__foo" are skipped, "_foo" is kept.
bool SkippedByNameForNearest(const char* name) {
    return name == nullptr || std::strchr(name, '.') != nullptr ||
           std::strcmp(name, "__gnu_compiled_c") == 0 || std::strncmp(name, "__", 2) == 0;
}

// Decides whether a global is counted or collected. CountGlobals and CollectGlobals share it so
// that both agree on the set. Relative symbols and entry tables are refused whatever the flags
// say; the flags can only let in declarations, constants, functions, and untyped symbols or
// labels.
bool GlobalCounts(const Symbol* s, bool withDeclOnly, bool withConstants, bool withFunctions,
                  bool withUntypedAndLabels) {
    if (s->m_declarationOnly && !withDeclOnly)
        return false;
    if (s->m_isChannelRelative || s->m_isEngineRelative)
        return false;
    // A missing type is handled together with labels here, which is why the function test further
    // down has to check for null again.
    if ((s->m_type == nullptr || s->m_type->m_kind == KIND_LABEL) && !withUntypedAndLabels)
        return false;
    if (s->m_isConstant && !withConstants)
        return false;
    if (s->m_role == SYMBOL_ROLE_ENTRY_TABLE)
        return false;
    if (s->m_type != nullptr && s->m_type->m_kind == KIND_FUNCTION && !withFunctions)
        return false;
    return Counted(s);
}

// Struct members and bitfields tied to a struct live in the type list too, but a lookup by name
// must not return them. A bitfield marked standalone can be found.
bool FindableType(const SymbolType* t) {
    return t->m_kind != KIND_MEMBER && !(t->m_kind == KIND_BITFIELD && !t->m_standalone);
}

// Clearing the head makes a second call harmless. That matters because blocks may be freed by
// DeleteBlocks ahead of time and the destructor then runs it again.
void DeleteBlockChain(ScopeBlock*& head) {
    delete head; // a block destroys the rest of its chain
    head = nullptr;
}

} // namespace

SymbolTable::SymbolTable(const char* path) : m_path(Text::DupString(path)) {}

// Covers both chains, the function blocks and the blocks that stand for whole eTPU functions.
void SymbolTable::DeleteBlocks() {
    DeleteBlockChain(m_functionBlocks);
    DeleteBlockChain(m_functionNumBlocks);
}

SymbolTable::~SymbolTable() {
    m_path.reset();
    // Blocks go before the globals: a block must still see whether a list holds its function symbol.
    DeleteBlocks();
    DeleteSymbolList(m_globals);
    m_globals = nullptr;
    // The type list goes after the blocks and globals, which may refer to its types. Adopted types
    // are in no list, so DeleteTypeList does not reach them and they are freed separately.
    DeleteTypeList(m_types);
    m_types = nullptr;
    m_adoptedTypes.clear();
}

void SymbolTable::AdoptType(SymbolType* type) {
    if (type) {
        m_adoptedTypes.emplace_back(type);
    }
}

void SymbolTable::SetFileName(char* text) {
    m_path.reset(text);
}

void SymbolTable::SetProducer(const char* text) {
    m_producer = Text::DupString(text);
}

void SymbolTable::SetCompDir(const char* text) {
    m_compDir = Text::DupString(text);
}

// Makes the full form of b once and leaves the decision to the three-argument test. When b has no
// full form, only an exact text match can succeed.
bool SymbolTable::IsSameFile(const char* a, const char* b) {
    std::string fullB;
    const bool hasFull = b != nullptr && FullPathOf(b, fullB);
    return IsSameFile(a, b, hasFull ? &fullB : nullptr);
}

// Two missing paths count as the same file, one missing path does not. Equal texts match at once;
// otherwise the full forms are compared without regard to case. "Main.c" and "main.c" in one
// directory differ as texts, but their full forms differ only in case, so they match.
bool SymbolTable::IsSameFile(const char* a, const char* b, const std::string* fullB) {
    if (a == nullptr && b == nullptr)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    if (std::strcmp(a, b) == 0)
        return true;
    std::string fullA;
    // A search over many tables passes b's full form in, so this call to the host is made for a
    // alone, and only after the cheap text comparison has failed.
    if (fullB == nullptr || !FullPathOf(a, fullA))
        return false;
    return Text::CompareNoCase(fullA.c_str(), fullB->c_str()) == 0;
}

// The result text is written only on success; on failure the caller's string keeps its old
// content.
bool SymbolTable::FullPathOf(const char* path, std::string& full) {
    File_Name name;
    if (!FullPath(path, name))
        return false;
    full = name.path();
    return true;
}

// Two tables without a path compare as the same file.
bool SymbolTable::IsSameFile(const SymbolTable& other) const {
    return IsSameFile(GetFileName(), other.GetFileName());
}

// Appends a symbol, or a whole chain already linked through m_next, and takes ownership. The
// symbol must not be in the list already: adding the last one again would link it to itself, and
// the walk to the end would not finish. Null is accepted and changes nothing.
bool SymbolTable::AddSymbol(Symbol* symbol) {
    if (symbol == nullptr)
        return true;
    if (m_lastGlobal != nullptr)
        m_lastGlobal->m_next = symbol;
    else
        m_globals = symbol;
    Symbol* last = symbol;
    // Goes to the end of the given chain, so each symbol in it is marked as held by a list and the
    // tail pointer lands on the true last one. A tail left in mid-chain would make the next append
    // cut off the rest.
    for (;; last = last->m_next) {
        last->m_inList = 1;
        if (last->m_next == nullptr)
            break;
    }
    m_lastGlobal = last;
    return true;
}

// The new block belongs to the table; the caller gets the pointer to fill in, not to delete.
ScopeBlock* SymbolTable::AddFunctionScope(Symbol* functionSymbol) {
    ScopeBlock* block = new ScopeBlock(functionSymbol);
    AddScope(block);
    return block;
}

// Like AddSymbol, takes a block with any siblings already linked behind it and moves the tail to
// the last of them.
void SymbolTable::AddScope(ScopeBlock* block) {
    if (block == nullptr)
        return;
    if (m_lastFunctionBlock != nullptr)
        m_lastFunctionBlock->m_nextSibling = block;
    else
        m_functionBlocks = block;
    while (block->m_nextSibling != nullptr)
        block = block->m_nextSibling;
    m_lastFunctionBlock = block;
}

// This chain has no tail pointer, so each append walks it from the head. Null is harmless, as it
// only rewrites the null at the end.
void SymbolTable::AddScope2(ScopeBlock* block) {
    ScopeBlock** link = &m_functionNumBlocks;
    while (*link != nullptr)
        link = &(*link)->m_nextSibling;
    *link = block;
}

// Puts the type at the front, so lookups that walk from the head meet the newest type of a name
// first. The type's own next pointer is overwritten, so a chain cannot be passed. The result is 1
// even for null.
int32_t SymbolTable::AddType(SymbolType* type) {
    if (type != nullptr) {
        type->m_nextType = m_types;
        m_types = type;
    }
    return 1;
}

// Adopted types, producer and compile directory do not count: a table that holds nothing else is
// still empty.
bool SymbolTable::IsEmpty() const {
    return m_globals == nullptr && m_functionBlocks == nullptr && m_functionNumBlocks == nullptr &&
           m_types == nullptr && m_lines.HasNoLines();
}

// True for a table whose path contains the error handler's file name when that file cannot be
// opened for reading. Other tables, and those without a path, give false without the disk being
// touched.
bool SymbolTable::IsMissingErrorHandlerSource() const {
    const char* path = GetFileName();
    if (path == nullptr || std::strstr(path, "_global_error_handler.sta") == nullptr)
        return false;
    File_Name file;
    file.set(path);
    FILE* f = file.open("rb");
    if (f == nullptr)
        return true;
    std::fclose(f);
    return false;
}

// Picks up where the last call stopped, so each symbol is indexed once. With globals A, B, A the
// entry of A holds the first symbol in its own field and the second in its vector, which keeps
// list order.
void SymbolTable::IndexGlobals() const {
    Symbol* s = m_lastIndexedGlobal ? m_lastIndexedGlobal->m_next : m_globals;
    for (; s != nullptr; s = s->m_next) {
        if (s->m_name != nullptr) {
            bool made = false;
            Name_Entry& entry = m_globalsByName.Insert(s->m_name, made);
            if (entry.first == nullptr)
                entry.first = s;
            else
                entry.more.push_back(s);
        }
        // Nameless symbols move the mark as well. Otherwise the next call would start again before
        // them and enter the symbols behind them twice.
        m_lastIndexedGlobal = s;
    }
}

// Both parts must go together: a cleared index with the old mark would never take in the earlier
// globals again.
void SymbolTable::ForgetGlobalIndex() const {
    m_globalsByName.Clear();
    m_lastIndexedGlobal = nullptr;
}

// Brings the index up to date, then returns the first global in list order that bears the name.
Symbol* SymbolTable::FindGlobal(const char* name) const {
    if (name == nullptr)
        return nullptr;
    IndexGlobals();
    const Name_Entry* entry = m_globalsByName.Find(name);
    if (entry == nullptr)
        return nullptr;
    // The name is compared again on the symbol itself, so one whose name has changed since it was
    // indexed is not returned under the old name.
    return entry->FindIf([name](const Symbol* s) { return SameName(s->m_name, name); });
}

// Looks at the function blocks alone, not at nested ones, and uses the entry and exit addresses.
// The range is half open: a block from 0x100 to 0x140 holds 0x13F but not 0x140.
ScopeBlock* SymbolTable::FindScope(uint32_t a) const {
    for (ScopeBlock* b = m_functionBlocks; b != nullptr; b = b->m_nextSibling)
        if (b->m_entryAddr <= a && a < b->m_exitAddr)
            return b;
    return nullptr;
}

ScopeBlock* SymbolTable::FindInnermostScope(uint32_t a) const {
    return m_functionBlocks != nullptr ? m_functionBlocks->FindInnermostScope(a) : nullptr;
}

// Differs from FindScope in the pair of bounds it tests: start and end instead of entry and exit.
// The upper bound is again outside.
ScopeBlock* SymbolTable::FindTopScopeByRange(uint32_t a) const {
    for (ScopeBlock* b = m_functionBlocks; b != nullptr; b = b->m_nextSibling)
        if (b->m_startAddr <= a && a < b->m_endAddr)
            return b;
    return nullptr;
}

// The number picks one bit of the symbol's mask, so a symbol with several bits set answers to
// several numbers. Number 5 gives 0x20; the number is taken modulo 32, so 37 gives 0x20 as well
// and the shift stays in range.
ScopeBlock* SymbolTable::FindScopeByFunctionNum(int32_t n) const {
    const uint32_t bit = 1u << (n & 31);
    for (ScopeBlock* b = m_functionNumBlocks; b != nullptr; b = b->m_nextSibling)
        if (b->m_functionSymbol != nullptr && (b->m_functionSymbol->m_functionMask & bit))
            return b;
    return nullptr;
}

ScopeBlock* SymbolTable::FindScopeByName(const char* name) const {
    for (ScopeBlock* b = m_functionBlocks; b != nullptr; b = b->m_nextSibling)
        if (b->m_functionSymbol != nullptr && SameName(b->m_functionSymbol->m_name, name))
            return b;
    return nullptr;
}

// Globals flagged channel-relative or engine-relative are passed over, whatever their location
// value. The statics in the tree are asked only after no global has matched.
Symbol* SymbolTable::FindSymbolByAddress(uint32_t a) const {
    for (Symbol* s = m_globals; s != nullptr; s = s->m_next)
        if (!s->m_isChannelRelative && !s->m_isEngineRelative && static_cast<uint32_t>(s->m_location) == a)
            return s;
    return m_functionBlocks != nullptr ? m_functionBlocks->FindStaticByAddress(a) : nullptr;
}

// Offers the globals and then the function blocks' own symbols to ConsiderNearest, which keeps the
// best. Function symbols skip the name filter and are offered for any class but data. In mode
// NEAREST_AT the last match wins, so a function block's symbol displaces a global at the same
// address.
Symbol* SymbolTable::FindNearestSymbol(uint32_t a, int32_t symbolClass, int32_t mode) const {
    Symbol* best = nullptr;
    for (Symbol* s = m_globals; s != nullptr; s = s->m_next) {
        if (SkippedByNameForNearest(s->m_name) || !ClassMatches(s, symbolClass))
            continue;
        ConsiderNearest(s, a, mode, best);
    }
    if (symbolClass != SYMBOL_CLASS_DATA)
        for (ScopeBlock* b = m_functionBlocks; b != nullptr; b = b->m_nextSibling)
            if (b->m_functionSymbol != nullptr)
                ConsiderNearest(b->m_functionSymbol, a, mode, best);
    return best;
}

Symbol* SymbolTable::GetNthGlobalOfKind(int32_t index, uint32_t kind) const {
    if (index < 0)
        return nullptr;
    // The index is lowered only when the kind matches, because the tests before it short-circuit.
    // Index 2 drops to 0 over two matches and the third is returned.
    for (Symbol* s = m_globals; s != nullptr; s = s->m_next)
        if (s->m_type != nullptr && s->m_type->m_kind == kind && index-- == 0)
            return s;
    return nullptr;
}

// The flags filter the globals alone; the statics in the tree are counted without them.
int32_t SymbolTable::CountGlobals(bool withDeclOnly, bool withConstants, bool withFunctions,
                                  bool withUntypedAndLabels) const {
    int32_t n = 0;
    for (const Symbol* s = m_globals; s != nullptr; s = s->m_next)
        if (GlobalCounts(s, withDeclOnly, withConstants, withFunctions, withUntypedAndLabels))
            ++n;
    if (m_functionBlocks != nullptr)
        n += m_functionBlocks->CountGlobalStatics();
    return n;
}

// Uses the same filter as CountGlobals, so that count can size the arrays. The running count is
// shared with the tree walk, which goes on filling where the globals stopped.
void SymbolTable::CollectGlobals(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count,
                                 bool withDeclOnly, bool withConstants, bool withFunctions,
                                 bool withUntypedAndLabels) const {
    for (Symbol* s = m_globals; s != nullptr && count < max; s = s->m_next) {
        if (!GlobalCounts(s, withDeclOnly, withConstants, withFunctions, withUntypedAndLabels))
            continue;
        symbols[count] = s;
        // A global lies in no block. The null is stored all the same so that both arrays stay in
        // step by index.
        if (blocks != nullptr)
            blocks[count] = nullptr;
        ++count;
    }
    if (m_functionBlocks != nullptr)
        m_functionBlocks->CollectGlobalStatics(symbols, blocks, max, count);
}

Symbol* SymbolTable::FindEngineRelByName(const char* name) const {
    if (name == nullptr)
        return nullptr;
    IndexGlobals();
    const Name_Entry* entry = m_globalsByName.Find(name);
    if (entry == nullptr)
        return nullptr;
    // A name may belong to several globals. Unlike FindGlobal, this passes over those that are not
    // engine-relative instead of settling for the first.
    return entry->FindIf(
        [name](const Symbol* s) { return s->m_isEngineRelative && SameName(s->m_name, name); });
}

int32_t SymbolTable::CountEngineRel() const {
    int32_t n = 0;
    for (const Symbol* s = m_globals; s != nullptr; s = s->m_next)
        if (s->m_isEngineRelative && Counted(s))
            ++n;
    if (m_functionBlocks != nullptr)
        n += m_functionBlocks->CountEngineRelStatics();
    return n;
}

void SymbolTable::CollectEngineRel(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count) const {
    for (Symbol* s = m_globals; s != nullptr && count < max; s = s->m_next) {
        if (!s->m_isEngineRelative || !Counted(s))
            continue;
        symbols[count] = s;
        if (blocks != nullptr)
            blocks[count] = nullptr;
        ++count;
    }
    if (m_functionBlocks != nullptr)
        m_functionBlocks->CollectEngineRelStatics(symbols, blocks, max, count);
}

// Both texts must be present: a global without an owner name does not match, not even when the
// owner asked for is null.
Symbol* SymbolTable::FindByOwnerAndName(const char* owner, const char* name) const {
    for (Symbol* s = m_globals; s != nullptr; s = s->m_next)
        if (SameName(s->m_name, name) && SameName(s->m_ownerName.get(), owner))
            return s;
    return m_functionBlocks != nullptr ? m_functionBlocks->FindByOwnerAndName(owner, name) : nullptr;
}

int32_t SymbolTable::CountByName(const char* name) const {
    int32_t n = 0;
    for (const Symbol* s = m_globals; s != nullptr; s = s->m_next)
        if (SameName(s->m_name, name) && !IsTrashName(s->m_name))
            ++n;
    if (m_functionBlocks != nullptr)
        n += m_functionBlocks->CountByName(name);
    return n;
}

void SymbolTable::CollectByName(const char* name, Symbol** symbols, int32_t max, int32_t& count) const {
    for (Symbol* s = m_globals; s != nullptr && count < max; s = s->m_next)
        if (SameName(s->m_name, name) && !IsTrashName(s->m_name))
            symbols[count++] = s;
    if (m_functionBlocks != nullptr)
        m_functionBlocks->CollectByName(name, symbols, max, count);
}

// The text is compared with the owner name of the function's symbol, not with the function's own
// name.
int32_t SymbolTable::CountScopesByName(const char* owner) const {
    int32_t n = 0;
    for (const ScopeBlock* b = m_functionBlocks; b != nullptr; b = b->m_nextSibling) {
        const Symbol* f = b->m_functionSymbol;
        if (f != nullptr && !IsTrashName(f->m_name) && SameName(f->m_ownerName.get(), owner))
            ++n;
    }
    return n;
}

// Same test as CountScopesByName, but the results are the function symbols, not their blocks.
void SymbolTable::CollectScopesByName(const char* owner, Symbol** symbols, int32_t max,
                                      int32_t& count) const {
    for (const ScopeBlock* b = m_functionBlocks; b != nullptr && count < max; b = b->m_nextSibling) {
        Symbol* f = b->m_functionSymbol;
        if (f != nullptr && !IsTrashName(f->m_name) && SameName(f->m_ownerName.get(), owner))
            symbols[count++] = f;
    }
}

int32_t SymbolTable::CountFunctionScopes() const {
    int32_t n = 0;
    for (const ScopeBlock* b = m_functionBlocks; b != nullptr; b = b->m_nextSibling)
        if (b->m_functionSymbol != nullptr && !IsTrashName(b->m_functionSymbol->m_name))
            ++n;
    return n;
}

void SymbolTable::CollectFunctionScopes(ScopeBlock** blocks, int32_t max, int32_t& count) const {
    for (ScopeBlock* b = m_functionBlocks; b != nullptr && count < max; b = b->m_nextSibling)
        if (b->m_functionSymbol != nullptr && !IsTrashName(b->m_functionSymbol->m_name))
            blocks[count++] = b;
}

int32_t SymbolTable::CountBlocks() const {
    return m_functionBlocks != nullptr ? m_functionBlocks->CountBlocks() : 0;
}

void SymbolTable::CollectBlocks(ScopeBlock** blocks, int32_t max, int32_t& count) const {
    if (m_functionBlocks != nullptr)
        m_functionBlocks->CollectBlocks(blocks, max, count);
}

ScopeBlock* SymbolTable::FindBlockByLabel(const char* text) const {
    return m_functionBlocks != nullptr ? m_functionBlocks->FindBlockByLabel(text) : nullptr;
}

// Compares pointers, not names, so another symbol with equal content does not count.
bool SymbolTable::HoldsSymbol(const Symbol* symbol) const {
    for (const Symbol* s = m_globals; s != nullptr; s = s->m_next)
        if (s == symbol)
            return true;
    return m_functionBlocks != nullptr && m_functionBlocks->HoldsSymbol(symbol);
}

ScopeBlock* SymbolTable::FindScopeOfSymbol(const Symbol* symbol) const {
    return m_functionBlocks != nullptr ? m_functionBlocks->FindBlockOfSymbol(symbol) : nullptr;
}

// Gathers the symbols for one function number from the globals, then from both block chains.
// Untyped globals and functions are left out of the globals' share. The function symbol and block
// are passed by reference through both chains and are not reset here, so the caller must set them
// to null first.
void SymbolTable::CollectSymbolsByFunctionNum(int32_t n, Symbol** symbols, Symbol*& functionSymbol,
                                              ScopeBlock*& block, int32_t& count, int32_t max) const {
    const uint32_t bit = 1u << (n & 31);
    for (Symbol* s = m_globals; s != nullptr && count < max; s = s->m_next)
        if ((s->m_functionMask & bit) && s->m_type != nullptr && s->m_type->m_kind != KIND_FUNCTION &&
            !IsTrashName(s->m_name))
            symbols[count++] = s;
    if (m_functionBlocks != nullptr)
        m_functionBlocks->CollectByFunctionNum(n, symbols, functionSymbol, block, count, max);
    if (m_functionNumBlocks != nullptr)
        m_functionNumBlocks->CollectByFunctionNum(n, symbols, functionSymbol, block, count, max);
}

Symbol* SymbolTable::FindFunctionSymbolByNum(int32_t n) const {
    Symbol* s = m_functionBlocks != nullptr ? m_functionBlocks->FindFunctionSymbolByNum(n) : nullptr;
    // The blocks that stand for whole eTPU functions are asked only when the ordinary function
    // blocks have no answer.
    if (s == nullptr && m_functionNumBlocks != nullptr)
        s = m_functionNumBlocks->FindFunctionSymbolByNum(n);
    return s;
}

void SymbolTable::CollectSymbolsOfKind(uint32_t kind, Symbol** symbols, int32_t& count, int32_t max) const {
    for (Symbol* s = m_globals; s != nullptr && count < max; s = s->m_next) {
        // Typedefs are looked through, so a global declared with a typedef of a struct is
        // collected as a struct. GetNthGlobalOfKind compares the type's own kind instead.
        const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
        if (t != nullptr && t->m_kind == kind && !IsTrashName(s->m_name))
            symbols[count++] = s;
    }
    if (m_functionBlocks != nullptr)
        m_functionBlocks->CollectOfKind(kind, symbols, count, max);
}

SymbolType* SymbolTable::FindTypeByName(const char* name) const {
    for (SymbolType* t = m_types; t != nullptr; t = t->m_nextType)
        if (FindableType(t) && SameName(t->m_name, name))
            return t;
    return nullptr;
}

// Splits the names in two: with tagsOnly it finds structs, unions and enums, without it everything
// findable except those. A struct and a typedef that share a name can thus both be reached.
SymbolType* SymbolTable::FindTagOrTypeByName(const char* name, bool tagsOnly) const {
    for (SymbolType* t = m_types; t != nullptr; t = t->m_nextType) {
        if (!SameName(t->m_name, name))
            continue;
        const bool tag = t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION || t->m_kind == KIND_ENUM;
        if (tagsOnly ? tag : (!tag && FindableType(t)))
            return t;
    }
    return nullptr;
}

SymbolType* SymbolTable::FindTypeByNameAndKind(const char* name, uint32_t kind) const {
    for (SymbolType* t = m_types; t != nullptr; t = t->m_nextType)
        if (FindableType(t) && t->m_kind == kind && SameName(t->m_name, name))
            return t;
    return nullptr;
}

// Takes the kind as it stands, without the filter of the name lookups, so members can be collected
// too.
void SymbolTable::CollectTypesOfKind(uint32_t kind, SymbolType** types, int32_t& count, int32_t max) const {
    for (SymbolType* t = m_types; t != nullptr && count < max; t = t->m_nextType)
        if (t->m_kind == kind)
            types[count++] = t;
}

// Each function block is told to prune its children; the separate chain of eTPU function blocks is
// not visited.
void SymbolTable::PruneEmptyBlocks() {
    for (ScopeBlock* b = m_functionBlocks; b != nullptr; b = b->m_nextSibling)
        b->PruneEmptyChildren();
}

void SymbolTable::ResolveAliases() {
    for (Symbol* s = m_globals; s != nullptr; s = s->m_next) {
        if (s->m_aliasParent == nullptr)
            continue;
        // An alias holds an offset from its parent: offset 4 on a parent at 0x100 gives 0x104. The
        // sum is made unsigned so that wrapping past 32 bits is defined.
        s->m_location = static_cast<int32_t>(static_cast<uint32_t>(s->m_location) +
                                             static_cast<uint32_t>(s->m_aliasParent->m_location));
        // Clearing the parent keeps a second call from adding it twice, and leaves no pointer
        // behind to a parent that RemoveAliasSymbols may delete.
        s->m_aliasParent = nullptr;
    }
    if (m_functionBlocks != nullptr)
        m_functionBlocks->ResolveAliases();
}

// Run this after ResolveAliases, since the deleted symbols may be the parents of others.
void SymbolTable::RemoveAliasSymbols() {
    // The index holds pointers to symbols about to be deleted, so it is dropped first; the next
    // lookup builds it again from what is left.
    ForgetGlobalIndex();
    m_lastGlobal = nullptr;
    // Walks by the address of the link, so the head needs no special case. The tail is set anew to
    // the last symbol kept, and stays null if none is, which lets AddSymbol start a fresh list.
    for (Symbol** link = &m_globals; *link != nullptr;) {
        Symbol* s = *link;
        if (ContainsAliasMarker(s->m_name)) {
            *link = s->m_next;
            delete s;
        } else {
            m_lastGlobal = s;
            link = &s->m_next;
        }
    }
    if (m_functionBlocks != nullptr)
        m_functionBlocks->RemoveAliasSymbols();
}

// The two blank lines at the end are written whatever the flags are, so they separate the tables
// in a joint dump.
void SymbolTable::Dump(std::ostream& os, uint32_t flags) const {
    if (GetFileName() != nullptr)
        os << "Symbol Table filename = " << GetFileName() << '\n';
    if (flags & 1) {
        os << "GLOBAL SYMBOLS\n";
        for (const Symbol* s = m_globals; s != nullptr; s = s->m_next)
            s->Print(os, 2);
        os << '\n';
        if (m_functionBlocks != nullptr) {
            os << "SCOPE BLOCKS\n";
            m_functionBlocks->Dump(os, 2);
        }
        if (m_functionNumBlocks != nullptr) {
            os << "SCOPE BLOCKS\n";
            m_functionNumBlocks->Dump(os, 2);
        }
    }
    if (flags & 2)
        m_lines.DumpLines(os);
    os << "\n\n";
}
