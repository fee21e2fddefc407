#pragma once
// The templates of the statistics rows of the HTML reports: each cell of a statistics table is a copy
// of the template of its row.

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kStatRowCount = 24;

struct Stat_Row_Template {
    int32_t index;
    const char* title;
    const char* firstRowClassStr;
    const char* otherRowsClassStr;
};

extern const Stat_Row_Template g_statRowTable[kStatRowCount];

// Row i must hold index i and a class text for its other cells ("" counts); the first failure is fatal.
void HtmlCheckStatTable(const Stat_Row_Template* rows, size_t count);
