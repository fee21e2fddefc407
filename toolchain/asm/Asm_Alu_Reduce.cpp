/*
 * Turns the operand tokens of one ALU statement, held in postfix order, into fields of an eTPU
 * opcode. Append collects the tokens; ReduceAluOperands then folds the constants, replaces
 * registers with A-bus and B-bus markers, and rewrites the list through three pattern tables in
 * turn: A bus, B bus, operation. A matched row sets opcode fields and puts its shorter replacement
 * back in the list, so a statement counts as reduced when no token remains. The pattern rows are
 * text compiled on first use, and each thread caches which rows can match a given set of token
 * kinds.
 */
#include "toolchain/asm/Asm_Alu_Reduce.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "common/Screen.h"
#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/BisonHelper.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;

// ---------------------------------------------------------------------------------------------------------
// The register table: token kind, A-bus value, extra value (always 0), B-bus value.

struct Register_Row {
    int32_t kind;
    int32_t abs;
    int32_t extra;
    int32_t bbs;
};

// A zero means that the register has no place on that bus. The rows for numbers and '~' hold zeros
// on both sides, so AsmAluRegister answers false for them. KW_NIL has no B register behind it: its
// B value is the immediate, and FindBuses writes the constant 0 with it.
constexpr Register_Row kRegisters[] = {
    {TK_NUMBER, 0, 0, 0},
    {'~', 0, 0, 0},
    {KW_P, EIV_ABS_P, 0, EIV_BBS_P},
    {KW_DIOB, EIV_ABS_DIOB, 0, EIV_BBS_DIOB},
    {KW_SR, EIV_ABS_SR, 0, EIV_BBS_SR},
    {KW_A, EIV_ABS_A, 0, EIV_BBS_A},
    {KW_ERTA, EIV_ABS_ERTA, 0, 0},
    {KW_ERTB, EIV_ABS_ERTB, 0, 0},
    {KW_TCR1, EIV_ABS_TCR1, 0, 0},
    {KW_TCR2, EIV_ABS_TCR2, 0, 0},
    {KW_P_31_24, EIV_ABS_P_31_24, 0, 0},
    {KW_P_23_16, EIV_ABS_P_23_16, 0, 0},
    {KW_P_15_8, EIV_ABS_P_15_8, 0, 0},
    {KW_P_7_0, EIV_ABS_P_7_0, 0, 0},
    {KW_P_31_16, EIV_ABS_P_31_16, 0, 0},
    {KW_P_15_0, EIV_ABS_P_15_0, 0, 0},
    {KW_D, EIV_ABS_D, 0, 0},
    {KW_B, EIV_ABS_B, 0, 0},
    {KW_CREG, EIV_ABS_CREG, 0, 0},
    {KW_TOOTHPROGRAM, EIV_ABS_TOOTHPROGRAM, 0, 0},
    {KW_CHANBASE, EIV_ABS_CHANBASE, 0, 0},
    {KW_ENGINEBASE, EIV_ABS_ENGINEBASE, 0, 0},
    {KW_TICKRATE, EIV_ABS_TICKRATE, 0, 0},
    {KW_RETURNADDR, EIV_ABS_RETURNADDR, 0, 0},
    {KW_MACH, EIV_ABS_MACH, 0, 0},
    {KW_MACL, EIV_ABS_MACL, 0, 0},
    {KW_CHAN, EIV_ABS_CHAN, 0, 0},
    {KW_NIL, EIV_ABS_U24_0, 0, EIV_BBS_IMM},
};

// ---------------------------------------------------------------------------------------------------------
// The pattern tables, written as the rows read: A and B are the bus markers, K any constant, MAX the
// constant 0x800000, 0..1 the constant 0 or 1, c(flag) the carry flag, reduce the group marker. In
// the operation table K, MAX, 0 and 0..1 stand where the B operand would, so they become the
// immediate; the other constants (65536, 256, 2, 1) only give the operation its shape.

struct Row_Text {
    const char* pattern;
    // The field values to set on a match. Unused places are 0 and Compile drops them, so a field
    // value of 0 cannot be asked for here.
    int32_t values[3];
    // What takes the place of the matched tokens. It is empty in the operation table, where a
    // match simply consumes them.
    const char* replacement;
};

constexpr int32_t CIN = EIV_CIN_1;
constexpr int32_t BINV = EIV_BINV_INVERTED;

// The cast on the A source moves into the opcode and leaves the bare marker that the operation
// rows expect: "A s8 reduce B +" becomes "A B +".
const Row_Text kABusRows[] = {
    {"A u8 reduce", {EIV_ASCE_SIZE8, EIV_SEXT_UNSIGNED}, "A"},
    {"A s8 reduce", {EIV_ASCE_SIZE8, EIV_SEXT_SIGNED}, "A"},
    {"A u16 reduce", {EIV_ASCE_SIZE16, EIV_SEXT_UNSIGNED}, "A"},
    {"A s16 reduce", {EIV_ASCE_SIZE16, EIV_SEXT_SIGNED}, "A"},
    {"A s24 reduce", {EIV_SEXT_SIGNED}, "A"},
};

// -b-1 is the inverted B operand alone, whatever the cast: the carry is not set for it.
#define ASM_CAST_ROWS(cast)                                                                                  \
    {"B " cast " 1 +", {CIN}, "B " cast}, {"B - " cast " 0xFFFFFF +", {BINV}, "B " cast}, {                  \
        "B - " cast, {BINV, CIN}, "B " cast                                                                  \
    }
// -b is ~b + 1, so a subtracted B becomes the inverted operand plus the carry: b = 5 gives ~5 =
// 0xFFFFFA, and with the carry 0xFFFFFB, which is -5 in 24 bits. Longer rows must stand before the
// rows they begin with: "B -" tried first would take the head of "B - 0xFFFFFF +" and leave the
// constant behind. The sign is consumed here too, so a plain "A B" means a sum once the operation
// table is read.
const Row_Text kBBusRows[] = {
    ASM_CAST_ROWS("s8"),
    ASM_CAST_ROWS("u8"),
    ASM_CAST_ROWS("s16"),
    ASM_CAST_ROWS("u16"),
    ASM_CAST_ROWS("s24"),
    ASM_CAST_ROWS("u24"),
    {"B + c(flag) +", {}, "B c(flag)"},
    {"B - c(flag) -", {BINV}, "B c(flag)"},
    {"A c(flag) +", {}, "A c(flag)"},
    {"A c(flag) -", {BINV}, "A c(flag)"},
    {"B + 1 +", {CIN}, "B"},
    {"B - 0xFFFFFF +", {BINV}, "B"},
    {"B 1 +", {CIN}, "B"},
    {"B 0xFFFFFF +", {BINV}, "B"},
    {"B -", {CIN, BINV}, "B"},
    {"B +", {}, "B"},
    {"A 1 +", {CIN}, "A"},
    {"A 0xFFFFFF +", {BINV}, "A"},
};
#undef ASM_CAST_ROWS

// The first row that fits wins, so the order counts. For "A 5 +" both "A K +" and "K +" fit the
// end of the list; the earlier one takes all three tokens, the later one would leave A over. A
// list of just "A 1 +" does not get here in that form, because the B-bus table has already made it
// "A" with the carry set and no immediate.
const Row_Text kOperationRows[] = {
    // 0-3
    {"A B s8 reduce *", {EIV_ALU_MUL_S8}, ""},
    {"A K s8 reduce *", {EIV_ALU_MUL_S8}, ""},
    {"A B u8 reduce *", {EIV_ALU_MUL_U8}, ""},
    {"A K u8 reduce *", {EIV_ALU_MUL_U8}, ""},
    // 4-9
    {"A B 65536 * s8 reduce *", {EIV_ALU_FRAC_MUL_S8}, ""},
    {"A B 65536 * - s8 reduce *", {EIV_ALU_FRAC_MUL_S8, CIN, BINV}, ""},
    {"A B reduce 65536 * s8 reduce *", {EIV_ALU_FRAC_MUL_S8}, ""},
    {"A B 65536 * u8 reduce *", {EIV_ALU_FRAC_MUL_U8}, ""},
    {"A B 65536 * - u8 reduce *", {EIV_ALU_FRAC_MUL_U8, CIN, BINV}, ""},
    {"A B reduce 65536 * u8 reduce *", {EIV_ALU_FRAC_MUL_U8}, ""},
    // 10-15
    {"A B s16 reduce *", {EIV_ALU_MUL_S16}, ""},
    {"A MAX s16 reduce *", {EIV_ALU_MUL_S16}, ""},
    {"A 0 s16 reduce *", {EIV_ALU_MUL_S16}, ""},
    {"A B u16 reduce *", {EIV_ALU_MUL_U16}, ""},
    {"A MAX u16 reduce *", {EIV_ALU_MUL_U16}, ""},
    {"A 0 u16 reduce *", {EIV_ALU_MUL_U16}, ""},
    // 16-23
    {"A B 256 * s16 reduce *", {EIV_ALU_FRAC_MUL_S16}, ""},
    {"A B 256 * - s16 reduce *", {EIV_ALU_FRAC_MUL_S16, CIN, BINV}, ""},
    {"A B reduce 256 * s16 reduce *", {EIV_ALU_FRAC_MUL_S16}, ""},
    {"A B reduce 256 * u16 reduce *", {EIV_ALU_FRAC_MUL_U16}, ""},
    {"A 256 s16 reduce *", {EIV_ALU_FRAC_MUL_S16, CIN}, ""},
    {"A B 256 * u16 reduce *", {EIV_ALU_FRAC_MUL_U16}, ""},
    {"A B 256 * - u16 reduce *", {EIV_ALU_FRAC_MUL_U16, CIN, BINV}, ""},
    {"A 256 u16 reduce *", {EIV_ALU_FRAC_MUL_U16, CIN}, ""},
    // 24-29
    {"A B s24 reduce *", {EIV_ALU_MUL_S24}, ""},
    {"A MAX s24 reduce *", {EIV_ALU_MUL_S24}, ""},
    {"A 0 s24 reduce *", {EIV_ALU_MUL_S24}, ""},
    {"A B u24 reduce *", {EIV_ALU_MUL_U24}, ""},
    {"A MAX u24 reduce *", {EIV_ALU_MUL_U24}, ""},
    {"A 0..1 u24 reduce *", {EIV_ALU_MUL_U24}, ""},
    // 30-35
    {"A B s24 reduce * reduce mac +", {EIV_ALU_MAC_S24}, ""},
    {"A MAX s24 reduce * reduce mac +", {EIV_ALU_MAC_S24}, ""},
    {"A 0 s24 reduce * reduce mac +", {EIV_ALU_MAC_S24}, ""},
    {"A B u24 reduce * reduce mac +", {EIV_ALU_MAC_U24}, ""},
    {"A MAX u24 reduce * reduce mac +", {EIV_ALU_MAC_U24}, ""},
    {"A 0..1 u24 reduce * reduce mac +", {EIV_ALU_MAC_U24}, ""},
    // 36-43
    {"A B u8 reduce /", {EIV_ALU_DIVU8}, ""},
    {"A K u8 reduce /", {EIV_ALU_DIVU8}, ""},
    {"A B u16 reduce /", {EIV_ALU_DIVU16}, ""},
    {"A MAX u16 reduce /", {EIV_ALU_DIVU16}, ""},
    {"A 0..1 u16 reduce /", {EIV_ALU_DIVU16}, ""},
    {"A B u24 reduce /", {EIV_ALU_DIVU24}, ""},
    {"A MAX u24 reduce /", {EIV_ALU_DIVU24}, ""},
    {"A 0..1 u24 reduce /", {EIV_ALU_DIVU24}, ""},
    // 44-52
    {"A B |", {EIV_ALU_OR}, ""},
    {"A B ~ |", {EIV_ALU_OR, BINV}, ""},
    {"A K |", {EIV_ALU_OR}, ""},
    {"A B ^", {EIV_ALU_XOR}, ""},
    {"A B ~ ^", {EIV_ALU_XOR, BINV}, ""},
    {"A K ^", {EIV_ALU_XOR}, ""},
    {"A B &", {EIV_ALU_AND}, ""},
    {"A B ~ &", {EIV_ALU_AND, BINV}, ""},
    {"A K &", {EIV_ALU_AND}, ""},
    // 53-55
    {"A B abs", {EIV_ALU_ABS_VAL}, ""},
    {"A abs", {EIV_ALU_ABS_VAL}, ""},
    {"A MAX + abs", {EIV_ALU_ABS_VAL}, ""},
    // 56-60
    {"A B", {EIV_ALU_ADD}, ""},
    {"A K +", {EIV_ALU_ADD}, ""},
    {"A", {EIV_ALU_ADD}, ""},
    {"K", {EIV_ALU_ADD}, ""},
    {"K +", {EIV_ALU_ADD}, ""},
    // 61-69
    {"A B reduce 1 <<", {EIV_ALU_ADD_SHL1}, ""},
    {"A reduce 1 <<", {EIV_ALU_ADD_SHL1}, ""},
    {"A K + reduce 1 <<", {EIV_ALU_ADD_SHL1}, ""},
    {"A B reduce 1 >>", {EIV_ALU_ADD_SHR1}, ""},
    {"A reduce 1 >>", {EIV_ALU_ADD_SHR1}, ""},
    {"A K + reduce 1 >>", {EIV_ALU_ADD_SHR1}, ""},
    {"A B reduce 1 >>R", {EIV_ALU_ADD_ROR1}, ""},
    {"A reduce 1 >>R", {EIV_ALU_ADD_ROR1}, ""},
    {"A K + reduce 1 >>R", {EIV_ALU_ADD_ROR1}, ""},
    // 70-73
    {"A B c(flag)", {EIV_ALU_ADD_CARRY}, ""},
    {"A c(flag)", {EIV_ALU_ADD_CARRY}, ""},
    {"c(flag)", {EIV_ALU_ADD_CARRY}, ""},
    {"A MAX + c(flag) +", {EIV_ALU_ADD_CARRY, CIN, BINV}, ""},
    // 74-85
    {"A 2 B reduce ^^ reduce <<", {EIV_ALU_SHL}, ""},
    {"A 2 B ~ 1 + reduce ^^ reduce <<", {EIV_ALU_SHL, BINV}, ""},
    {"A K <<", {EIV_ALU_SHL}, ""},
    {"A 2 1 ^^ reduce <<", {EIV_ALU_SHL}, ""},
    {"A 2 B reduce ^^ reduce >>", {EIV_ALU_SHR}, ""},
    {"A 2 B ~ 1 + reduce ^^ reduce >>", {EIV_ALU_SHR, BINV}, ""},
    {"A K >>", {EIV_ALU_SHR}, ""},
    {"A 2 1 ^^ reduce >>", {EIV_ALU_SHR}, ""},
    {"A 2 B reduce ^^ reduce >>R", {EIV_ALU_ROR}, ""},
    {"A 2 B ~ 1 + reduce ^^ reduce >>R", {EIV_ALU_ROR, BINV}, ""},
    {"A K >>R", {EIV_ALU_ROR}, ""},
    {"A 2 1 ^^ reduce >>R", {EIV_ALU_ROR}, ""},
    // 86-88
    {"A B reduce .bit", {EIV_ALU_BIT_CFLAG}, ""},
    {"A B ~ reduce .bit", {EIV_ALU_BIT_CFLAG, BINV}, ""},
    {"A K .bit", {EIV_ALU_BIT_CFLAG}, ""},
    // 89-92
    {"A 1 B << reduce |", {EIV_ALU_BITSET}, ""},
    {"A 1 B ~ << reduce |", {EIV_ALU_BITSET, BINV}, ""},
    {"A 1 B << reduce ~ &", {EIV_ALU_BITCLR}, ""},
    {"A 1 B ~ << reduce ~ &", {EIV_ALU_BITCLR, BINV}, ""},
};

static_assert(std::size(kABusRows) == 5);
static_assert(std::size(kBBusRows) == 30);
// Another operation row needs this count and the size of Table::rows raised together, and more
// than 128 rows would also need more bits in Row_Set.
static_assert(std::size(kOperationRows) == 93);

// ---------------------------------------------------------------------------------------------------------
// The rows compiled once into token kinds and constant ranges.

constexpr size_t kMaxRowTokens = 12;

// For TK_NUMBER, low and high are the inclusive range of values that match; other kinds match by
// kind alone. In a replacement, low becomes the value of the new token.
struct Pattern_Token {
    int32_t kind;
    uint32_t low;
    uint32_t high;
};

struct Row {
    // Index within the pattern of the token whose value becomes the immediate, or -1 for a row
    // without one. Compile fills it for the operation table only.
    int32_t constantPosition = -1;
    size_t count = 0;
    Pattern_Token tokens[kMaxRowTokens] = {};
    size_t valueCount = 0;
    int32_t values[3] = {};
    size_t replacementCount = 0;
    Pattern_Token replacement[kMaxRowTokens] = {};
    uint64_t kinds = 0; // the bits of its token kinds (KindBits)
};

// A bit for each token kind that some pattern row holds: a row whose kinds are not all in a list
// cannot match anywhere in it.
struct Kind_Bits {
    static constexpr int32_t kKinds = 1024;
    int8_t bit[kKinds];
    int32_t used = 0;
    // Set when a kind lies outside the map or all 64 bits are taken. Tables then leaves the kinds
    // of the rows at 0, which rules out no row, so the filter costs time but loses no match.
    bool overflow = false;

    Kind_Bits() { std::fill(std::begin(bit), std::end(bit), int8_t{-1}); }
    // A kind that no pattern holds gives 0, so a register still in the list does not change the
    // shape that CandidateRows looks up.
    uint64_t Of(int32_t kind) const {
        return kind >= 0 && kind < kKinds && bit[kind] >= 0 ? uint64_t{1} << bit[kind] : 0;
    }
    void Add(int32_t kind) {
        if (kind < 0 || kind >= kKinds || used == 64) {
            overflow = true;
            return;
        }
        if (bit[kind] < 0)
            bit[kind] = static_cast<int8_t>(used++);
    }
};

struct Word_Kind {
    const char* word;
    int32_t kind;
};

constexpr Word_Kind kWords[] = {
    {"A", ASM_ALU_A_BUS},  {"B", ASM_ALU_B_BUS}, {"reduce", ASM_ALU_REDUCE},
    {"s8", TK_CAST_S8},    {"u8", TK_CAST_U8},   {"s16", TK_CAST_S16},
    {"u16", TK_CAST_U16},  {"s24", TK_CAST_S24}, {"u24", TK_CAST_U24},
    {"<<", TK_SHL},        {">>", TK_SHR},       {">>R", TK_ROR},
    {"^^", TK_POW},        {".bit", TK_BIT},     {"abs", KW_ABS},
    {"c(flag)", KW_CFLAG}, {"mac", KW_MAC},
};

// Turns one word of a pattern into a token. The order of the tests matters: "0..1" has to be
// caught before the digit test, which would read it as plain 0, and the word list comes before the
// one-character case, which would otherwise take "A" and "B" for character tokens.
Pattern_Token PatternWord(const char* word, size_t length, bool& immediate) {
    immediate = false;
    const std::string w(word, length);
    if (w == "K" || w == "MAX" || w == "0" || w == "0..1")
        immediate = true;
    // Append stores a constant uncut, so K spans all 32 bits and not just 24.
    if (w == "K")
        return {TK_NUMBER, 0, 0xFFFFFFFF};
    if (w == "MAX")
        return {TK_NUMBER, 0x800000, 0x800000};
    if (w == "0..1")
        return {TK_NUMBER, 0, 1};
    if (w[0] >= '0' && w[0] <= '9') {
        // Base 0 lets a row write its constants in decimal, as 65536, or in hex, as 0xFFFFFF.
        const uint32_t n = static_cast<uint32_t>(std::strtoul(w.c_str(), nullptr, 0));
        return {TK_NUMBER, n, n};
    }
    for (const Word_Kind& k : kWords)
        if (w == k.word)
            return {k.kind, 0, 0};
    // Operators such as '+' and '~' are their own token kind.
    if (w.size() == 1)
        return {w[0], 0, 0};
    TheScreen().FatalInternalError("Bad word in an ALU pattern row", word);
}

// Splits a pattern at its spaces and returns the number of tokens; an empty text gives 0. When
// constantPosition is given it must come in as -1, since only the first immediate word is
// recorded.
size_t CompileTokens(const char* text, Pattern_Token* out, int32_t* constantPosition) {
    size_t n = 0;
    for (const char* p = text; *p;) {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        if (p == start)
            break;
        if (n == kMaxRowTokens)
            TheScreen().FatalInternalError("An ALU pattern row is too long", text);
        bool immediate = false;
        out[n] = PatternWord(start, static_cast<size_t>(p - start), immediate);
        if (immediate && constantPosition && *constantPosition < 0)
            *constantPosition = static_cast<int32_t>(n);
        ++n;
    }
    return n;
}

struct Table {
    Row rows[93];
    size_t count = 0;
};

// Appends the rows of one text table in their written order, which MatchTable relies on as the
// order of preference.
template <size_t N> void Compile(const Row_Text (&texts)[N], Table& table, bool immediates) {
    static_assert(N <= std::size(Table{}.rows));
    for (const Row_Text& t : texts) {
        Row& r = table.rows[table.count++];
        r.count = CompileTokens(t.pattern, r.tokens, immediates ? &r.constantPosition : nullptr);
        for (int32_t v : t.values)
            if (v != 0)
                r.values[r.valueCount++] = v;
        r.replacementCount = CompileTokens(t.replacement, r.replacement, nullptr);
    }
}

// The index is a contract: 0 is the A bus, 1 the B bus and 2 the operation. MatchTable and the
// stage titles in ReduceAluOperands count on it. The bits for the kinds are handed out over all
// three tables before any row mask is built, because only then is it known whether they suffice.
struct Tables {
    Table of[3];
    Kind_Bits kinds;
    Tables() {
        Compile(kABusRows, of[0], false);
        Compile(kBBusRows, of[1], false);
        Compile(kOperationRows, of[2], true);
        for (Table& table : of)
            for (size_t r = 0; r < table.count; ++r)
                for (size_t k = 0; k < table.rows[r].count; ++k)
                    kinds.Add(table.rows[r].tokens[k].kind);
        // With too many kinds for the bits every row is tried.
        for (Table& table : of)
            for (size_t r = 0; r < table.count; ++r)
                for (size_t k = 0; k < table.rows[r].count && !kinds.overflow; ++k)
                    table.rows[r].kinds |= kinds.Of(table.rows[r].tokens[k].kind);
    }
};

// Built on the first call and constant from then on. The row sets cached by CandidateRows are not
// refreshed, so the tables must not change later.
const Tables& TheTables() {
    static const Tables tables;
    return tables;
}

// The rows of a table whose kinds all occur in a list, by the kinds that occur: statements repeat their
// shapes, so a table is walked once for each shape, not once for each statement.
struct Row_Set {
    uint64_t present = 0;
    uint64_t rows[2] = {};
    // Tells an unused slot from a real entry for present == 0, which is also the initial value.
    bool valid = false;
};
// Row_Set has two 64-bit words, one bit a row.
static_assert(sizeof(Table::rows) / sizeof(Row) <= 128);

struct Row_Sets {
    static constexpr size_t kSlots = 256;
    Row_Set of[3][kSlots];
};

// Looks the shape up in a small direct-mapped cache, one for each thread, so no lock is needed.
// Two shapes that fall on one slot replace each other. The returned reference lies in that slot
// and holds only until a later call reuses it; MatchTable makes one call and is done with the set
// before the next.
const Row_Set& CandidateRows(const Table& rows, int32_t table, uint64_t present) {
    thread_local std::unique_ptr<Row_Sets> sets;
    if (!sets)
        sets = std::make_unique<Row_Sets>();
    // The shift by 56 leaves the top 8 bits of the product, an index from 0 to 255. It has to
    // change together with kSlots.
    Row_Set& set = sets->of[table][(present * 0x9E3779B97F4A7C15ull) >> 56];
    if (set.valid && set.present == present)
        return set;
    set = Row_Set{present, {0, 0}, true};
    // A row stays in the set if none of its kinds is absent from the list. This is a filter only:
    // order and constant values are still checked by MatchTable.
    for (size_t r = 0; r < rows.count; ++r)
        if ((rows.rows[r].kinds & ~present) == 0)
            set.rows[r / 64] |= uint64_t{1} << (r % 64);
    return set;
}

// The first row of the set from "from" on, or 128.
size_t NextRow(const Row_Set& set, size_t from) {
    while (from < 128) {
        // The mask hides the rows below "from" within its word: from = 70 reads word 1 and clears
        // its lowest 6 bits. If nothing is left, the search goes on at the start of the next word.
        const uint64_t bits = set.rows[from / 64] & (~uint64_t{0} << (from % 64));
        if (bits != 0)
            return from / 64 * 64 + static_cast<size_t>(std::countr_zero(bits));
        from = (from / 64 + 1) * 64;
    }
    return 128;
}

const char* const kMarkerTexts[] = {"A_BUS_SRC", "B_BUS_SRC", "reduce"};

void SetText(Asm_Alu_Token& t, const char* text) {
    // Cut to the buffer as a formatted copy would be, without formatting every token.
    const size_t length = text ? strnlen(text, sizeof t.text - 1) : 0;
    if (length != 0)
        std::memcpy(t.text, text, length);
    t.text[length] = '\0';
}

bool IsConstant(const Asm_Alu_Token& t) {
    return t.kind == TK_NUMBER;
}

bool IsAdditive(const Asm_Alu_Token& t) {
    return t.kind == '+' || t.kind == '-';
}

// Reads the low 24 bits as two's complement: 0x7FFFFF stays 8388607, 0xFFFFFF becomes -1.
int64_t Signed24(uint32_t v) {
    v &= kMask24;
    return (v & 0x800000) ? static_cast<int64_t>(v) - 0x1000000 : static_cast<int64_t>(v);
}

// The inverse of Signed24, wrapping modulo 2^24: -1 becomes 0xFFFFFF and 0x1000000 becomes 0.
uint32_t Keep24(int64_t v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v) & kMask24);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

bool AsmAluRegister(int32_t kind, int32_t& absValue, int32_t& bbsValue) {
    // Every operand token asks: the rows by kind, the first row of a kind as the search found it.
    constexpr int32_t kKinds = 1024;
    static const auto rowOf = [] {
        std::array<int8_t, kKinds> rows;
        rows.fill(-1);
        // Runs backwards so that, of two rows with the same kind, the earlier is written last and
        // stays.
        for (size_t i = std::size(kRegisters); i-- > 0;)
            if (kRegisters[i].kind >= 0 && kRegisters[i].kind < kKinds)
                rows[static_cast<size_t>(kRegisters[i].kind)] = static_cast<int8_t>(i);
        return rows;
    }();
    // Row indices are kept in int8_t, with -1 for no row.
    static_assert(std::size(kRegisters) < 128);
    if (kind >= 0 && kind < kKinds) {
        const int8_t row = rowOf[static_cast<size_t>(kind)];
        if (row < 0) {
            absValue = bbsValue = 0;
            return false;
        }
        const Register_Row& r = kRegisters[row];
        absValue = r.abs;
        bbsValue = r.bbs;
        return r.abs != 0 || r.bbs != 0;
    }
    // Kinds outside the map cannot be indexed, so they are searched in the table directly, again
    // with the first row winning.
    for (const Register_Row& r : kRegisters)
        if (r.kind == kind) {
            absValue = r.abs;
            bbsValue = r.bbs;
            return r.abs != 0 || r.bbs != 0;
        }
    absValue = bbsValue = 0;
    return false;
}

// Folds one binary operator over two 24-bit constants; the values are taken as signed.
uint32_t AsmAluFold(int32_t op, uint32_t c1, uint32_t c2, bool& divideByZero) {
    divideByZero = false;
    const int64_t a = Signed24(c1);
    const int64_t b = Signed24(c2);
    switch (op) {
    case '/':
    case '%':
        if (b == 0) {
            // The caller reports the error; the all-ones result only gives the fold a value to go
            // on with.
            divideByZero = true;
            return kMask24;
        }
        // Division truncates toward zero and the remainder takes the sign of the dividend:
        // 0xFFFFF9 is -7, so by 3 it gives -2, kept as 0xFFFFFE, and a remainder of -1, kept as
        // 0xFFFFFF.
        return Keep24(op == '/' ? a / b : a % b);
    case '&':
        return Keep24(a & b);
    case '*':
        return Keep24(a * b);
    case '+':
        return Keep24(a + b);
    case '-':
        return Keep24(a - b);
    case '^':
        return Keep24(a ^ b);
    case '|':
        return Keep24(a | b);
    case TK_SHL:
    case TK_SHR: {
        // The count is taken modulo 32, and 24 to 31 then give 0, even for a right shift of a
        // negative value. A count of 33 shifts by 1.
        const uint32_t n = (c2 & kMask24) % 32;
        if (n > 23)
            return 0;
        // The right shift copies the sign: 0x800000 >> 4 gives 0xF80000.
        return op == TK_SHL ? Keep24(static_cast<int64_t>(static_cast<uint64_t>(a) << n)) : Keep24(a >> n);
    }
    case TK_ROR: {
        // The plain 24-bit value turns: no sign bits come in from the left.
        const uint32_t v = c1 & kMask24;
        // Turning by 24 changes nothing, so the count is taken modulo 24. 0x000001 turned by 1
        // gives 0x800000.
        const uint32_t n = (c2 & kMask24) % 24;
        return n == 0 ? v : ((v >> n) | (v << (24 - n))) & kMask24;
    }
    default:
        return c1 & kMask24;
    }
}

namespace {
// The operators FoldOnce may fold. Each one listed needs its own case in AsmAluFold, whose default
// returns the left operand and drops the right one. TK_POW stays out, so that "2 1 ^^" survives
// for the shift rows of the operation table.
bool FoldOperator(int32_t kind) {
    switch (kind) {
    case '/':
    case '%':
    case '&':
    case '*':
    case '+':
    case '-':
    case '^':
    case '|':
    case TK_SHL:
    case TK_SHR:
    case TK_ROR:
        return true;
    default:
        return false;
    }
}
} // namespace

// A token beyond the capacity is dropped and m_overflow remembered; ReduceAluOperands then gives
// up on the whole statement instead of encoding part of it.
bool Asm_Alu_Operands::Append(int32_t kind, uint32_t value, const char* text) {
    if (m_count == CAPACITY) {
        m_overflow = true;
        return false;
    }
    Asm_Alu_Token& t = m_tokens[m_count++];
    t.kind = kind;
    t.value = value;
    SetText(t, text);
    return true;
}

// Leaves m_refused alone, so it can still be read after ReduceAluOperands, which clears the list
// at its end.
void Asm_Alu_Operands::ClearAluOperands() {
    for (size_t i = 0; i < m_count; ++i)
        m_tokens[i] = Asm_Alu_Token();
    m_count = 0;
    m_overflow = false;
}

// Returns 1 only when there is more than one token. A 0 does not promise a register: for an empty
// list, or a token that has no A-bus value, absValue is 0 as well, so it has to be tested too.
int32_t Asm_Alu_Operands::GetSingleRegisterSource(int32_t& absValue) const {
    absValue = 0;
    if (m_count > 1)
        return 1;
    if (m_count == 1) {
        int32_t bbs = 0;
        AsmAluRegister(m_tokens[0].kind, absValue, bbs);
    }
    return 0;
}

// The caller must keep at + n within m_count. The freed slots at the end go back to default
// tokens, so nothing stale lies behind the list.
void Asm_Alu_Operands::Erase(size_t at, size_t n) {
    for (size_t i = at; i + n < m_count; ++i)
        m_tokens[i] = m_tokens[i + n];
    for (size_t i = m_count - n; i < m_count; ++i)
        m_tokens[i] = Asm_Alu_Token();
    m_count -= n;
}

void Asm_Alu_Operands::Insert(size_t at, const Asm_Alu_Token& t) {
    // Only replacements go in, and each takes the place of at least as many matched tokens.
    for (size_t i = m_count; i > at; --i)
        m_tokens[i] = m_tokens[i - 1];
    m_tokens[at] = t;
    ++m_count;
}

void Asm_Alu_Operands::PrintList(BisonHelper& helper) const {
    if (m_count == 0)
        helper.Print("<FullyReduced>");
    for (size_t i = 0; i < m_count; ++i) {
        const Asm_Alu_Token& t = m_tokens[i];
        if (IsConstant(t))
            helper.Printf("%s=0x%X ", t.text, t.value);
        else
            helper.Printf("%s ", t.text);
    }
    helper.Print("\n");
}

// Reports and marks the statement but does not stop the reduction, so one statement can be refused
// more than once.
void Asm_Alu_Operands::Refuse(BisonHelper& helper, const char* text) {
    helper.PrintErrorBlock(text, "");
    m_refused = true;
}

// Rewrites a subtracted constant as an added one, so that the tables need only the '+' forms: "A 5
// -" becomes "A 0xFFFFFB +", and "A 1 -" becomes "A 0xFFFFFF +", which the B-bus table knows.
bool Asm_Alu_Operands::RemoveSubtracts() {
    bool changed = false;
    for (size_t i = 0; i + 1 < m_count;) {
        Asm_Alu_Token& c = m_tokens[i];
        Asm_Alu_Token& o = m_tokens[i + 1];
        if (IsConstant(c) && o.kind == '-') {
            c.value = Keep24(-static_cast<int64_t>(c.value & kMask24));
            o.kind = '+';
            SetText(o, "+");
            changed = true;
        }
        // Adding zero does nothing, so both tokens go. The index stays where it is because the
        // following tokens have moved into their place.
        if (IsConstant(c) && (c.value & kMask24) == 0 && o.kind == '+') {
            Erase(i, 2);
            changed = true;
            continue;
        }
        ++i;
    }
    return changed;
}

// Does the leftmost possible fold and returns, so that the next call scans from the start with
// fresh indices. Each fold removes at least one token, which is why the loop in ReduceAluOperands
// ends.
bool Asm_Alu_Operands::FoldOnce(BisonHelper& helper) {
    for (size_t i = 0; i < m_count; ++i) {
        Asm_Alu_Token& c1 = m_tokens[i];
        if (!IsConstant(c1))
            continue;
        // Joins two constants added to or subtracted from the same left side. The first operator
        // stays, so the second constant counts as negative where the signs differ: "5 - 3 +"
        // becomes "2 -", since x - 5 + 3 is x - 2.
        if (i + 3 < m_count && IsAdditive(m_tokens[i + 1]) && IsConstant(m_tokens[i + 2]) &&
            IsAdditive(m_tokens[i + 3])) {
            const bool same = m_tokens[i + 1].kind == m_tokens[i + 3].kind;
            c1.value = AsmAluFoldSum(c1.value, m_tokens[i + 2].value, same);
            Erase(i + 2, 2);
            return true;
        }
        if (i + 1 < m_count && m_tokens[i + 1].kind == '~') {
            c1.value = ~c1.value & kMask24;
            Erase(i + 1, 1);
            return true;
        }
        // A constant has nothing left to group, and the marker would keep it from being folded
        // with its neighbours.
        if (i + 1 < m_count && m_tokens[i + 1].kind == ASM_ALU_REDUCE) {
            Erase(i + 1, 1);
            return true;
        }
        if (i + 2 < m_count && IsConstant(m_tokens[i + 1]) && FoldOperator(m_tokens[i + 2].kind)) {
            bool divideByZero = false;
            c1.value = AsmAluFold(m_tokens[i + 2].kind, c1.value, m_tokens[i + 1].value, divideByZero);
            if (divideByZero)
                helper.ReportMessage(ASM_ERROR, true, ASM_MSG_DIVIDE_BY_ZERO, "Attempt to divide by zero");
            Erase(i + 1, 2);
            return true;
        }
    }
    return false;
}

// "same" tells that both constants carry the same sign in front; see the first case in FoldOnce.
uint32_t AsmAluFoldSum(uint32_t c1, uint32_t c2, bool same) {
    return Keep24(same ? Signed24(c1) + Signed24(c2) : Signed24(c1) - Signed24(c2));
}

// Gives registers their bus by position. The first token with an A-bus value becomes the A marker,
// and later tokens with a B-bus value become B markers. A later register without a B-bus value
// keeps its own kind, which no pattern holds, so it stays as a remainder and the reduction returns
// 1.
void Asm_Alu_Operands::FindBuses(BisonHelper& helper, ETpuOpcode& opcode) {
    const char* message = nullptr;
    // A second B register is a fault of the source, not of the assembler: it fails the statement.
    auto set = [&](int32_t value) {
        if (opcode.SetFieldValue(value, message) != 0)
            Refuse(helper, message ? message : "The sub-instruction field has already been set");
    };
    bool haveA = false;
    size_t first = 0;
    // A leading constant zero with a u24 or u8 cast is an A source of its own. It is taken before
    // the loop, which would not recognise a number as a register, and registers after it then go
    // to the B bus.
    if (m_count >= 3 && IsConstant(m_tokens[0]) && m_tokens[0].value == 0 &&
        (m_tokens[1].kind == TK_CAST_U24 || m_tokens[1].kind == TK_CAST_U8) &&
        m_tokens[2].kind == ASM_ALU_REDUCE) {
        set(m_tokens[1].kind == TK_CAST_U24 ? EIV_ABS_U24_0 : EIV_ABS_U8_0);
        Erase(1, 2);
        m_tokens[0].kind = ASM_ALU_A_BUS;
        SetText(m_tokens[0], kMarkerTexts[0]);
        haveA = true;
        first = 1;
    }
    for (size_t i = first; i < m_count; ++i) {
        Asm_Alu_Token& t = m_tokens[i];
        int32_t abs = 0, bbs = 0;
        AsmAluRegister(t.kind, abs, bbs);
        if (!haveA) {
            if (abs == 0)
                continue;
            set(abs);
            t.kind = ASM_ALU_A_BUS;
            SetText(t, kMarkerTexts[0]);
            haveA = true;
            continue;
        }
        if (bbs == 0)
            continue;
        // The immediate needs its constant along with the field value; for KW_NIL that is 0.
        if (bbs == EIV_BBS_IMM) {
            if (opcode.SetFieldValueAndConst(EIV_BBS_IMM, 0, message) != 0)
                Refuse(helper, "The sub-instruction field has already been set");
        } else {
            set(bbs);
        }
        t.kind = ASM_ALU_B_BUS;
        SetText(t, kMarkerTexts[1]);
    }
}

// Applies at most one row: the first that fits, and within it the leftmost place. If none fits,
// the list and the opcode stay as they are, and the next table still gets its turn.
void Asm_Alu_Operands::MatchTable(int32_t table, BisonHelper& helper, ETpuOpcode& opcode) {
    const Tables& tables = TheTables();
    const Table& rows = tables.of[table];
    const bool toEnd = table == 2;
    uint64_t present = 0;
    for (size_t i = 0; i < m_count; ++i)
        present |= tables.kinds.Of(m_tokens[i].kind);
    const Row_Set& candidates = CandidateRows(rows, table, present);
    for (size_t r = NextRow(candidates, 0); r < rows.count; r = NextRow(candidates, r + 1)) {
        const Row& row = rows.rows[r];
        // Also keeps m_count - row.count below from wrapping around.
        if (row.count > m_count)
            continue;
        // The operation rows match at the end of the list only.
        for (size_t start = toEnd ? m_count - row.count : 0; start + row.count <= m_count; ++start) {
            bool match = true;
            for (size_t k = 0; k < row.count && match; ++k) {
                const Asm_Alu_Token& t = m_tokens[start + k];
                const Pattern_Token& p = row.tokens[k];
                match = t.kind == p.kind && (p.kind != TK_NUMBER || (t.value >= p.low && t.value <= p.high));
            }
            if (!match)
                continue;
            const char* message = nullptr;
            if (row.constantPosition >= 0) {
                // Tokens in front of the match are not consumed by it, so something else still
                // claims to be a source beside the immediate.
                if (start != 0)
                    helper.ReportMessage(ASM_ERROR, true, ASM_MSG_ALU_OVER_SPECIFIED,
                                         "ALU Source is over-specified");
                // Read before Erase, which moves other tokens into these slots.
                const uint32_t immediate = m_tokens[start + static_cast<size_t>(row.constantPosition)].value;
                if (opcode.SetFieldValueAndConst(EIV_BBS_IMM, immediate, message) != 0)
                    Refuse(helper, "The sub-instruction field has already been set");
            }
            Erase(start, row.count);
            for (size_t k = 0; k < row.replacementCount; ++k) {
                Asm_Alu_Token t;
                t.kind = row.replacement[k].kind;
                t.value = row.replacement[k].low;
                SetText(t, AsmAluKindText(t.kind));
                Insert(start + k, t);
            }
            for (size_t v = 0; v < row.valueCount; ++v)
                if (opcode.SetFieldValue(row.values[v], message) != 0)
                    Refuse(helper, "The requested field value goes in a sub-instruction field that has "
                                   "already been specified.");
            return;
        }
    }
}

// Returns 0 when all tokens were consumed and 1 when some remain or the list had overflowed.
// Refused fields are not part of the result; they show in m_refused. The list is empty on return,
// ready for the next statement, but fields already set in the opcode are not taken back.
int32_t Asm_Alu_Operands::ReduceAluOperands(int32_t verbosity, BisonHelper& helper, ETpuOpcode& opcode,
                                            int32_t line, const char* statement) {
    m_refused = false;
    // The list lacks the dropped tokens, so nothing of it is written to the opcode.
    if (m_overflow) {
        ClearAluOperands();
        return 1;
    }
    if (verbosity > 6) {
        helper.Printf("\n[%03d] %s\n", static_cast<int>(line), statement ? statement : "");
        PrintList(helper);
    }
    if (verbosity > 8)
        helper.Print("Removing Subtracts ...\n");
    RemoveSubtracts();
    if (verbosity > 7)
        PrintList(helper);
    while (FoldOnce(helper)) {
    }
    // Folding can bring a new constant next to a '-' or make a sum zero: "A 2 3 * -" folds to "A 6
    // -", which becomes "A 0xFFFFFA +" here.
    RemoveSubtracts();
    if (verbosity > 7)
        PrintList(helper);

    static const char* const kStages[] = {"Reducing A-Bus ...\n", "Reducing B-Bus ...\n",
                                          "Reducing operation ...\n"};
    if (verbosity > 7)
        helper.Print("Finding Buses ...\n");
    FindBuses(helper, opcode);
    if (verbosity > 7)
        PrintList(helper);
    // The order is needed: the bus tables first strip casts, signs and carries down to the bare
    // markers that most operation rows are written with. "A B -" becomes "A B" with B inverted and
    // the carry set, and the operation table then takes it as an addition.
    for (int32_t table = 0; table < 3; ++table) {
        if (verbosity > 7)
            helper.Print(kStages[table]);
        MatchTable(table, helper, opcode);
        if (verbosity > 7)
            PrintList(helper);
    }
    if (verbosity > 7) {
        helper.Print("Remainder ...\n");
        PrintList(helper);
    }
    const int32_t result = m_count == 0 ? 0 : 1;
    ClearAluOperands();
    return result;
}

// Names the tokens that MatchTable puts back, for the printed lists; matching goes by kind and
// value and does not look at the text.
const char* AsmAluKindText(int32_t kind) {
    switch (kind) {
    case ASM_ALU_REDUCE:
        return "reduce";
    case ASM_ALU_A_BUS:
        return kMarkerTexts[0];
    case ASM_ALU_B_BUS:
        return kMarkerTexts[1];
    case TK_CAST_S8:
        return "(s8)";
    case TK_CAST_U8:
        return "(u8)";
    case TK_CAST_S16:
        return "(s16)";
    case TK_CAST_U16:
        return "(u16)";
    case TK_CAST_S24:
        return "(s24)";
    case TK_CAST_U24:
        return "(u24)";
    case KW_CFLAG:
        return "c (flag)";
    default:
        return "?";
    }
}
