/*
 * Keeps one constant table of channel fields per target and answers lookups in them by target and
 * index or by name. The rows are plain data, so the checks here verify what the compiler cannot:
 * numbering, flags, id ranges and the agreement of flags with values. Check runs the row checks on
 * both tables first and then compares the two, because the lookup by name searches the eTPU2 table
 * alone. Nothing is modified at run time, and lookups return pointers into the tables.
 */
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"

#include <cstring>

#include "engine/etpu/ETpuTables.h"

namespace {

// The header spells the number out; this stops the build if the instruction model's value ever
// moves away from it.
static_assert(ChannelFields::UNCHANGED == EIV_NOP_FORCE, "the unchanged setting is the model's forced NOP");

constexpr int32_t N = ChannelFields::UNCHANGED;

// clang-format off
constexpr ChannelFieldRow kETpu2[] = {
    { 0, "CIRC",    3, 1, 0, 0, 0, 0,   {365, 366, 367, N, 361, 362, 363, 364}},
    { 1, "ERWA",    1, 1, 0, 0, 0, 0,   {385, N}},
    { 2, "ERWB",    1, 1, 0, 0, 0, 0,   {389, N}},
    { 3, "FLC",     3, 1, 0, 0, 0, 0,   {345, 346, 347, 348, 349, 350, 351, N}},
    { 4, "IPACA",   3, 1, 0, 0, 0, 0,   {461, 462, 463, 464, 465, 466, 0, N}},
    { 5, "IPACB",   3, 1, 0, 0, 0, 0,   {469, 470, 471, 472, 473, 474, 0, N}},
    { 6, "LSR",     1, 1, 0, 1, 1, 311, {443, N}},
    { 7, "MRLA",    1, 1, 0, 1, 0, 309, {381, N}},
    { 8, "MRLB",    1, 1, 0, 1, 0, 310, {387, N}},
    { 9, "MRLE",    1, 1, 0, 0, 0, 0,   {392, N}},
    {10, "MRLEA",   1, 1, 0, 0, 0, 0,   {391, N}},
    {11, "MRLEB",   1, 1, 0, 0, 0, 0,   {393, N}},
    {12, "MTD",     2, 1, 0, 0, 0, 0,   {477, 478, 479, N}},
    {13, "OPACA",   3, 1, 0, 0, 0, 0,   {395, 396, 397, 398, 399, 400, 401, N}},
    {14, "OPACB",   3, 1, 0, 0, 0, 0,   {403, 404, 405, 406, 407, 408, 409, N}},
    {15, "PDCM",    4, 1, 0, 0, 0, 0,   {445, 446, 447, 448, 449, 450, 451, 452, 453, 454, 455, 0, 457, 458, 459, N}},
    {16, "PIN",     3, 1, 0, 0, 1, 0,   {373, 374, 375, 376, 377, 378, N, N}},
    {17, "TBSA",    4, 1, 0, 0, 0, 0,   {411, 412, 413, 414, 415, 416, 417, 418, 419, 420, 0, 0, 0, 0, 0, N}},
    {18, "TBSB",    4, 1, 0, 0, 0, 0,   {427, 428, 429, 430, 431, 432, 433, 434, 0, 0, 0, 0, 0, 0, 0, N}},
    {19, "TDL",     1, 1, 0, 0, 0, 0,   {371, N}},
    {20, "UDCMRWA", 1, 1, 0, 0, 0, 0,   {383, N}},
    {21, "SMPR",    2, 1, 0, 1, 0, 329, {261, 263, 264, 265, 266}},
    {22, "FLAG0",   1, 1, 0, 1, 1, 281, {345, 346}},
    {23, "FLAG1",   1, 1, 0, 1, 1, 282, {347, 348}},
    {24, "FM0",     1, 0, 0, 1, 0, 314, {}},
    {25, "FM1",     1, 0, 0, 1, 0, 313, {}},
    {26, "PSS",     1, 0, 0, 1, 0, 315, {}},
    {27, "PRSS",    1, 0, 0, 1, 0, 316, {}},
    {28, "PSTI",    1, 0, 0, 1, 0, 328, {}},
    {29, "PSTO",    1, 0, 0, 1, 0, 327, {}},
    {30, "TDLA",    1, 1, 0, 1, 0, 307, {369, N}},
    {31, "TDLB",    1, 1, 0, 1, 0, 308, {370, N}},
};

// Lacks MRLEA, MRLEB, UDCMRWA and PRSS, so row numbers drift from the eTPU2 ones: MTD is 10 here
// and 12 there. Shared fields can differ too: CIRC has 2 bits instead of 3, FLAG0 and FLAG1 have
// no branch condition, and TDLA and TDLB cannot be written. Slots left out of an initializer are
// zero, meaning not writable.
constexpr ChannelFieldRow kETpu1[] = {
    { 0, "CIRC",    2, 1, 0, 0, 0, 0,   {365, 366, 367, N}},
    { 1, "ERWA",    1, 1, 0, 0, 0, 0,   {385, N}},
    { 2, "ERWB",    1, 1, 0, 0, 0, 0,   {389, N}},
    { 3, "FLC",     3, 1, 0, 0, 0, 0,   {345, 346, 347, 348, 349, 350, 351, N}},
    { 4, "IPACA",   3, 1, 0, 0, 0, 0,   {461, 462, 463, 464, 465, 466, 0, N}},
    { 5, "IPACB",   3, 1, 0, 0, 0, 0,   {469, 470, 471, 472, 473, 474, 0, N}},
    { 6, "LSR",     1, 1, 0, 1, 1, 311, {443, N}},
    { 7, "MRLA",    1, 1, 0, 1, 0, 309, {381, N}},
    { 8, "MRLB",    1, 1, 0, 1, 0, 310, {387, N}},
    { 9, "MRLE",    1, 1, 0, 0, 0, 0,   {392, N}},
    {10, "MTD",     2, 1, 0, 0, 0, 0,   {477, 478, 0, N}},
    {11, "OPACA",   3, 1, 0, 0, 0, 0,   {395, 396, 397, 398, 399, 400, 401, N}},
    {12, "OPACB",   3, 1, 0, 0, 0, 0,   {403, 404, 405, 406, 407, 408, 409, N}},
    {13, "PDCM",    4, 1, 0, 0, 0, 0,   {445, 446, 447, 448, 449, 450, 451, 452, 453, 454, 0, 0, 457, 458, 459, N}},
    {14, "PIN",     3, 1, 0, 0, 1, 0,   {373, 374, 375, 376, 377, 378, N, N}},
    {15, "TBSA",    4, 1, 0, 0, 0, 0,   {411, 412, 413, 414, 415, 416, 417, 418, 419, 420, 0, 0, 0, 0, 0, N}},
    {16, "TBSB",    4, 1, 0, 0, 0, 0,   {427, 428, 429, 430, 431, 432, 433, 434, 0, 0, 0, 0, 0, 0, 0, N}},
    {17, "TDL",     1, 1, 0, 0, 0, 0,   {371, N}},
    {18, "SMPR",    2, 1, 0, 1, 0, 329, {261, 263, 264, 265, 266}},
    {19, "FLAG0",   1, 1, 0, 0, 1, 0,   {345, 346}},
    {20, "FLAG1",   1, 1, 0, 0, 1, 0,   {347, 348}},
    {21, "FM0",     1, 0, 0, 1, 0, 314, {}},
    {22, "FM1",     1, 0, 0, 1, 0, 313, {}},
    {23, "PSS",     1, 0, 0, 1, 0, 315, {}},
    {24, "PSTI",    1, 0, 0, 1, 0, 328, {}},
    {25, "PSTO",    1, 0, 0, 1, 0, 327, {}},
    {26, "TDLA",    1, 0, 0, 1, 0, 307, {}},
    {27, "TDLB",    1, 0, 0, 1, 0, 308, {}},
};
// clang-format on

static_assert(sizeof kETpu1 / sizeof kETpu1[0] == ChannelFields::ETPU1_ROWS, "eTPU1 field rows");
// Table hands out these constants as row counts and Check uses them as loop bounds, so adding or
// removing a row means changing the header as well.
static_assert(sizeof kETpu2 / sizeof kETpu2[0] == ChannelFields::ETPU2_ROWS, "eTPU2 field rows");

bool IsFlag(uint8_t f) {
    return f == 0 || f == 1;
}

// Zero is excluded because the tables use it for "none"; the upper bound is exclusive.
bool IsValueId(int32_t id) {
    return id > 0 && id < kETpuValueCount;
}

// The slots a field of this row may fill: one per value, and the semaphore field's fifth.
size_t UsableSlots(const ChannelFieldRow& r) {
    // Width 1 gives 2 slots and width 4 gives 16, the full array. CheckRows limits the width
    // before it calls this.
    const size_t values = size_t{1} << r.width;
    return std::strcmp(r.name, "SMPR") == 0 ? values + 1 : values;
}

} // namespace

// Returns the message of the first fault found, or null. The order of the tests matters, since
// later ones rely on the name and width having passed.
const char* ChannelFields::CheckRows(const ChannelFieldRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ChannelFieldRow& r = rows[i];
        // The stored number must equal the index, so that a row found by name also tells its
        // position in its table.
        if (r.row != static_cast<int32_t>(i))
            return "Bad table, channel field row out of order";
        if (!r.name || !r.name[0] || r.width < 1 || r.width > 4)
            return "Bad table, channel field name or width";
        if (!IsFlag(r.writable) || r.reserved != 0 || !IsFlag(r.testable) || !IsFlag(r.readable))
            return "Bad table, channel field flags";
        // A testable field needs a real value id and any other field must hold 0. FLAG0 shows both
        // cases: 281 on eTPU2, 0 on eTPU1.
        if (r.testable ? !IsValueId(r.test) : r.test != 0)
            return "Bad table, channel field test condition";
        bool anySlot = false;
        for (size_t v = 0; v < ChannelFieldRow::SLOTS; ++v) {
            // Gaps are allowed anywhere: IPACA has 0 in slot 6 and the unchanged setting in slot
            // 7.
            if (r.slots[v] == 0)
                continue;
            // For a 1-bit field such as ERWA only slots 0 and 1 may be filled; SMPR has 2 bits but
            // may also use slot 4.
            if (v >= UsableSlots(r) || !IsValueId(r.slots[v]))
                return "Bad table, channel field value slot";
            anySlot = true;
        }
        // Fails in both directions: a writable row with no values, and a row marked as not
        // writable that has one.
        if (anySlot != (r.writable != 0))
            return "Bad table, channel field writable without values";
        // Comparing with earlier rows covers each pair once, and those names have already passed
        // the null test.
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(rows[j].name, r.name) == 0)
                return "Bad table, channel field given twice";
    }
    return nullptr;
}

// count is set on every path, so a caller may loop up to it even when the result is null.
const ChannelFieldRow* ChannelFields::Table(int32_t targetCode, size_t& count) {
    switch (targetCode) {
    case 1:
        count = ETPU1_ROWS;
        return kETpu1;
    case 4:
        count = ETPU2_ROWS;
        return kETpu2;
    default:
        count = 0;
        return nullptr;
    }
}

// The row checks must come first: the comparison below passes names to strcmp, which needs them to
// be non-null.
const char* ChannelFields::Check() {
    if (const char* fault = CheckRows(kETpu1, ETPU1_ROWS))
        return fault;
    if (const char* fault = CheckRows(kETpu2, ETPU2_ROWS))
        return fault;
    // The eTPU1 fields are eTPU2 fields in the same order: the widest table answers for both.
    size_t j = 0;
    // j is not reset between rows, so one pass proves both presence and order. After MRLE matches
    // at 9, the search for MTD starts at 10, skips MRLEA and MRLEB and stops at 12.
    for (const ChannelFieldRow& r : kETpu1) {
        while (j < ETPU2_ROWS && std::strcmp(kETpu2[j].name, r.name) != 0)
            ++j;
        // The increment moves past the matched row, so that one eTPU2 row cannot answer for two
        // eTPU1 rows.
        if (j++ == ETPU2_ROWS)
            return "Bad table, eTPU1 channel field missing from the eTPU2 table";
    }
    return nullptr;
}

const ChannelFieldRow* GetChannelFieldRow(int32_t targetCode, int32_t index) {
    size_t count = 0;
    const ChannelFieldRow* rows = ChannelFields::Table(targetCode, count);
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (!rows || index < 0 || static_cast<size_t>(index) >= count)
        return nullptr;
    return &rows[index];
}

// The row describes eTPU2 even when compiling for eTPU1: MRLEA is found although that target lacks
// it, and CIRC reports 3 bits. Width, slots and row number for a given target have to come from
// GetChannelFieldRow.
const ChannelFieldRow* FindChannelFieldByName(const char* name) {
    if (!name)
        return nullptr;
    for (const ChannelFieldRow& r : kETpu2)
        if (std::strcmp(r.name, name) == 0)
            return &r;
    return nullptr;
}
