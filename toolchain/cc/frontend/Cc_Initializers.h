#pragma once
// Initializers: the item list of one declarator (values and brace markers, in source order) walked
// against the declared type. Objects with static storage and code constants get initial-value
// records, newest first, on the symbol; other objects get one assignment statement per scalar on the
// statement stack. Arrays without size are sized here, string literals for char arrays expanded,
// and an _eTPU_entry_table's initializer goes to the entry-table logic.

#include <cstdint>
#include <deque>

class IntermediateNode;
class ParseHelper;
class ParseNode;
class Symbol;
class SymbolType;
class SymbolValue;

namespace cc {

// The items being walked, front first.
struct Cc_Initializer_Items {
    std::deque<IntermediateNode*> items;
    IntermediateNode* PopInitializerItem();
    void PushInitializerItemBack(IntermediateNode* item);
};

// Every kind but array, structure, union and _Bool array.
bool IsScalarInitKind(uint32_t kind);
bool IsStructOrUnionKind(uint32_t kind);

// One initialized declarator: the symbol, its initializer's parse node, the items (front first) and
// whether the object has static storage.
void ProcessInitializer(ParseHelper& helper, Symbol* symbol, ParseNode* initializer,
                        Cc_Initializer_Items& list, bool staticStorage);
// 0 done, 1 after an error or when the list ran out. records: the list being built, newest first.
// targetKind: IN_SYMBOL_WITH_OFFSET, _ARRAY_REF or _STRUCT_REF.
int32_t ProcessScalarInitializer(ParseHelper& helper, Cc_Initializer_Items& list, ParseNode* initializer,
                                 Symbol* symbol, int32_t offset, SymbolType* type, bool staticStorage,
                                 SymbolValue*& records, int32_t targetKind);
int32_t ProcessAggregateInitializer(ParseHelper& helper, Cc_Initializer_Items& list, ParseNode* initializer,
                                    Symbol* symbol, int32_t offset, SymbolType* type, bool staticStorage,
                                    SymbolValue*& records, bool fill, bool braced);

} // namespace cc
