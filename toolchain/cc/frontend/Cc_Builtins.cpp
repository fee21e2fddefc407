// The built-in types and symbols of the dialect. They live in the manager's global table, which no
// source file owns: the placement of file-scope variables never sees them.

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {

// The order matters: the position of a code here becomes the member number in the _CC structure,
// so V gets 0, LT gets 9 and SMLCK gets 11. Inserting a name in the middle renumbers those after
// it.
constexpr const char* kConditionCodes[] = {"V",  "N",  "C",  "Z",  "MV", "MN",
                                           "MC", "MZ", "MB", "LT", "LE", "SMLCK"};

constexpr const char* kIntrinsics[] = {"__match_disable", "__match_enable", "__preload_p01",
                                       "__preload_p23",   "__read_mer",     "__nop"};

struct Entry_Condition {
    const char* symbol;
    const char* typeName;
};

constexpr Entry_Condition kEntryConditions[] = {
    {"hsr", "hsr cond bits"},
    {"__LSR__", "lsr cond bit"},
    {"m1", "m1 cond"},
    {"m2", "m2 cond"},
    {"__PIN__", "pin cond"},
    {"__FLAG0__", "flag0 cond bit"},
    {"__FLAG1__", "flag1 cond bit"},
};

// Goes into the m_offset of the __channel structure itself, where members keep their number
// instead.
constexpr int32_t kChannelRegister = 30;
constexpr int32_t kConditionRegister = 31;
constexpr int32_t kExtern = 5;

class Builder {
public:
    explicit Builder(SymbolTable& table) : m_table(table) {}

    // Every type built here passes through this method, so each one is registered in the table
    // before a caller links it to others. The unit of size depends on the kind: Member passes a
    // width in bits, while the 24-bit types pass 3.
    SymbolType* Type(uint32_t kind, const char* name, int32_t size) {
        auto* t = new SymbolType(kind);
        t->m_name = name;
        t->m_size = size;
        m_table.AddType(t);
        return t;
    }

    // A bit-field member numbered in declaration order.
    SymbolType* Member(SymbolType* base, const char* name, int32_t width, int32_t number) {
        SymbolType* m = Type(KIND_BITFIELD, name, width);
        m->m_baseType = base;
        m->m_offset = number;
        return m;
    }

    // firstMember is the head of a chain linked through m_nextMember, the same field that joins
    // one member to the next. Null gives a structure without members.
    SymbolType* Structure(const char* tag, int32_t registerNumber, SymbolType* firstMember) {
        SymbolType* s = Type(KIND_STRUCT, tag, 3);
        s->m_builtIn = 1;
        s->m_offset = registerNumber;
        s->m_nextMember = firstMember;
        return s;
    }

    Symbol* Add(const char* name, SymbolType* type) {
        auto* s = new Symbol(name, 0);
        s->m_type = type;
        m_table.AddSymbol(s);
        return s;
    }

private:
    SymbolTable& m_table;
};

} // namespace

void DeclareBuiltinSymbols(ParseHelper& helper) {
    // The global table is dereferenced at once, so it must exist before this call.
    Builder b(*helper.Symbols().GetGlobalTable());
    SymbolType* int24 = b.Type(KIND_SINT24, "int24", 3);

    SymbolType* first = nullptr;
    SymbolType* last = nullptr;
    // The loop ends at the first null row, which comes after the target's last field, or at once
    // for a target code without a table; __channel then has no members. The member number i is
    // also the row index, which lets a member lead back to its row.
    for (int32_t i = 0; const ChannelFieldRow* row = GetChannelFieldRow(helper.settings.targetCode, i); ++i) {
        SymbolType* m = b.Member(int24, row->name, row->width, i);
        m->m_isChannelField = 1;
        (last ? last->m_nextMember : first) = m;
        last = m;
    }
    SymbolType* channel = b.Structure("__channel", kChannelRegister, first);
    SymbolType* chanStruct = b.Type(KIND_TYPEDEF, "chan_struct", 3);
    chanStruct->m_baseType = channel;
    chanStruct->m_builtIn = 1;

    // Without this reset the first condition code would be chained behind the last channel field
    // and _CC would start with the channel members.
    first = last = nullptr;
    int32_t number = 0;
    for (const char* name : kConditionCodes) {
        SymbolType* m = b.Member(int24, name, 1, number++);
        (last ? last->m_nextMember : first) = m;
        last = m;
    }
    b.Structure("_CC", kConditionRegister, first);

    SymbolType* voidType = b.Type(KIND_VOID, "void", 0);
    for (const char* name : kIntrinsics) {
        // Each intrinsic gets a function type of its own, unnamed and with void as its base type.
        SymbolType* function = b.Type(KIND_FUNCTION, nullptr, 0);
        function->m_baseType = voidType;
        Symbol* s = b.Add(name, function);
        s->m_declarationOnly = 1;
        s->m_storageClass = kExtern;
    }

    for (const Entry_Condition& e : kEntryConditions)
        b.Add(e.symbol, b.Type(KIND_UINT24, e.typeName, 3));
}
