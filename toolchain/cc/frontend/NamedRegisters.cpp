/*
 * Keeps the fixed table of named registers and finds its rows by name or by number. Both searches
 * scan the table in order and return a pointer into it, valid for the whole run, or null. Check
 * tests the table itself and returns a message for the first fault, null if there is none.
 */
#include "toolchain/cc/frontend/NamedRegisters.h"

#include <cstring>

namespace {

// clang-format off
constexpr NamedRegisterRow kRows[] = {
    {"_DIOB", 0, 3, 8},  {"_P", 1, 3, 8},     {"_A", 2, 3, 8},       {"_B", 3, 3, 8},
    {"_C", 4, 3, 8},     {"_D", 5, 3, 8},     {"_SR", 6, 3, 8},      {"_MACH", 7, 3, 8},
    {"_MACL", 8, 3, 8},  {"_ERTA", 9, 3, 8},  {"_ERTB", 10, 3, 8},   {"_RAR", 11, 3, 8},
    {"_TCR1", 13, 3, 8}, {"_TCR2", 14, 3, 8}, {"_LINK", 15, 1, 5},   {"_CHAN", 16, 1, 5},
    {"_TPR", 17, 2, 7},  {"_TRR", 18, 3, 8},  {"_CHANBASE", 27, 3, 9}, {"_ENGINEBASE", 28, 3, 9},
    {"_P_31_24", 19, 1, 4}, {"_P_23_16", 20, 1, 4}, {"_P_15_8", 21, 1, 4}, {"_P_7_0", 22, 1, 4},
    {"_P_31_16", 23, 2, 6}, {"_P_15_0", 24, 2, 6},  {"_P_31_0", 25, 4, 10}, {"_CC", 31, 0, 1},
};
// clang-format on

} // namespace

const NamedRegisterRow* NamedRegisters::Rows() {
    return kRows;
}

const char* NamedRegisters::Check() {
    // Must come first, as the loop below indexes up to ROWS and would read past a shorter table.
    if (sizeof kRows / sizeof kRows[0] != ROWS)
        return "Missing Entries, named register table";
    for (size_t i = 0; i < ROWS; ++i) {
        const NamedRegisterRow& row = kRows[i];
        if (!row.name || row.name[0] != '_' || row.id < 0 || row.id > 31 || row.size < 0 || row.size > 4)
            return "Bad table, named register row";
        // Only names are compared with the earlier rows; a repeated id is not reported.
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(kRows[j].name, row.name) == 0)
                return "Bad table, named register given twice";
    }
    return nullptr;
}

// The underscore test spares ordinary identifiers the scan, and relies on table names starting
// with one, as Check demands. The match is case-sensitive.
const NamedRegisterRow* FindNamedRegister(const char* name) {
    if (!name || name[0] != '_')
        return nullptr;
    for (const NamedRegisterRow& row : kRows)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

// Ids have gaps, so a number in range can still give null, as 12 does.
const NamedRegisterRow* FindNamedRegisterById(int32_t id) {
    for (const NamedRegisterRow& row : kRows)
        if (row.id == id)
            return &row;
    return nullptr;
}
