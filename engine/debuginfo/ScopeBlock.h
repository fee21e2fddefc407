#pragma once
// A function or a nested lexical block of the debug information: its address ranges, its parameters,
// locals, statics and labels, the types it declares, its nested blocks and its frame base.
//
// Two ranges answer two questions: entry <= a < exit (top-level blocks only) says which function owns
// an address; start <= a < end, descending into nested blocks, says whose variables are visible.
//
// A block owns its lists, its retired symbols, its types, its texts, its children and, through the
// sibling chain, the blocks after it. It also frees its function symbol and its frame-base symbol
// when no list holds them (Symbol::m_inList), since some readers keep them nowhere else. Every walk
// and the destruction use an explicit stack, so long sibling chains cost no call depth.

#include <cstdint>
#include <iosfwd>
#include <memory>

class Symbol;
class SymbolType;

class ScopeBlock {
public:
    ScopeBlock() = default;
    explicit ScopeBlock(Symbol* functionSymbol) : m_functionSymbol(functionSymbol) {}
    ScopeBlock(const ScopeBlock&) = delete;
    ScopeBlock& operator=(const ScopeBlock&) = delete;
    virtual ~ScopeBlock();

    // Building; all succeed.
    bool AddChild(ScopeBlock* block);
    bool AddParameter(Symbol* symbol);
    bool AddLocal(Symbol* symbol);
    bool AddStatic(Symbol* symbol);
    bool AddLabel(Symbol* symbol);
    bool PrependParameter(Symbol* symbol);
    bool AddType(SymbolType* type);
    bool PrependType(SymbolType* type);

    void SetEntryAddr(uint32_t a);
    void SetStartAddr(uint32_t a);
    void SetEndAddr(uint32_t a);
    void SetExitAddr(uint32_t a);
    void SetCodeSize(int32_t n) { m_codeSize = n; }

    Symbol* FindParameter(const char* name) const;
    Symbol* FindLocal(const char* name) const;
    Symbol* FindStatic(const char* name) const;
    Symbol* FindLabel(const char* name) const;
    SymbolType* FindTypeByName(const char* name) const;
    SymbolType* FindTypeByNameAndKind(const char* name, uint32_t kind) const;

    Symbol* FirstParameter();
    Symbol* NextParameter();
    Symbol* FirstLocal();
    Symbol* NextLocal();
    Symbol* FirstStatic();
    Symbol* NextStatic();
    Symbol* FirstLabel();
    Symbol* NextLabel();
    SymbolType* FirstType();
    SymbolType* NextType();
    int32_t CountParameters() const;
    int32_t CountLocals() const;
    int32_t CountStatics() const;
    int32_t CountLabels() const;

    void RetireParameter(Symbol* symbol);
    void RetireLocal(Symbol* symbol);
    void ReplaceParameter(Symbol* oldSymbol, Symbol* newSymbol);

    ScopeBlock* FindChildByAddress(uint32_t a) const;
    // Over this block and its following siblings.
    ScopeBlock* FindInnermostScope(uint32_t a);
    ScopeBlock* GetOutermost();
    bool GetLocalOffsetRange(int32_t& low, int32_t& high) const;
    bool GetParameterOffsetRange(int32_t& low, int32_t& high) const;
    int32_t GetFrameSize() const;

    // Walks over this block, its subtree and its following siblings. Collect operations append while
    // count < max and never reset the caller's running count; the block array may be null.
    int32_t CountGlobalStatics() const;
    void CollectGlobalStatics(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count);
    int32_t CountEngineRelStatics() const;
    void CollectEngineRelStatics(Symbol** symbols, ScopeBlock** blocks, int32_t max, int32_t& count);
    Symbol* FindByOwnerAndName(const char* owner, const char* name) const;
    int32_t CountByName(const char* name) const;
    void CollectByName(const char* name, Symbol** symbols, int32_t max, int32_t& count) const;
    Symbol* FindStaticByAddress(uint32_t a) const;
    bool HoldsSymbol(const Symbol* symbol) const;
    ScopeBlock* FindBlockOfSymbol(const Symbol* symbol);
    ScopeBlock* FindBlockByLabel(const char* text);
    int32_t CountBlocks() const;
    void CollectBlocks(ScopeBlock** blocks, int32_t max, int32_t& count);
    void CollectByFunctionNum(int32_t n, Symbol** symbols, Symbol*& functionSymbol, ScopeBlock*& block,
                              int32_t& count, int32_t max);
    Symbol* FindFunctionSymbolByNum(int32_t n) const;
    void CollectOfKind(uint32_t kind, Symbol** symbols, int32_t& count, int32_t max) const;
    void ResolveAliases();
    void RemoveAliasSymbols();
    void PruneEmptyChildren();
    // This block alone; the count starts at 0.
    int32_t CountMarked() const;
    void CollectMarked(Symbol** symbols, int32_t max, int32_t& count) const;
    void Dump(std::ostream& os, int32_t indent) const;

    Symbol* m_functionSymbol = nullptr;
    uint32_t m_entryAddr = 0xFFFFFFFF;
    uint32_t m_startAddr = 0xFFFFFFFF;
    uint32_t m_endAddr = 0xFFFFFFFF;
    uint32_t m_exitAddr = 0xFFFFFFFF;
    int32_t m_codeSize = 0;
    Symbol* m_parameters = nullptr;
    Symbol* m_locals = nullptr;
    Symbol* m_statics = nullptr;
    Symbol* m_labels = nullptr;
    ScopeBlock* m_nextSibling = nullptr;
    ScopeBlock* m_firstChild = nullptr;
    ScopeBlock* m_parent = nullptr;
    Symbol* m_parameterCursor = nullptr;
    Symbol* m_localCursor = nullptr;
    Symbol* m_staticCursor = nullptr;
    Symbol* m_labelCursor = nullptr;
    Symbol* m_retired = nullptr;
    SymbolType* m_types = nullptr;
    SymbolType* m_typeCursor = nullptr;
    Symbol* m_frameBase = nullptr; // "__SF_REG__" or "__SF_CFVAR__"
    uint32_t m_reserved1 = 0;
    uint32_t m_reserved2 = 0;
    std::unique_ptr<char[]> m_texts[4];
    std::unique_ptr<char[]> m_labelText;
    uint8_t m_reservedFlag = 0;
    uint32_t m_reserved3 = 0;
    // 1 for the block of a for declaration. The block's name is m_labelText.
    uint32_t m_forMark = 0;
    // What the object file recorded for the block's stack and scratchpad use.
    int32_t m_stackUsage = 0;
    int32_t m_scratchpadUsage = 0;

private:
    bool HasNoContents() const;
    void FreeOwnLists();
};
