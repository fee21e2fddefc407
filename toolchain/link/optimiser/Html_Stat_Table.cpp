/*
 * Holds the row templates of the HTML statistics tables and the check that such an array is in
 * order. A row repeats its own position as its first member, so a row moved or put in without
 * renumbering is caught by HtmlCheckStatTable, which the Optimizer constructor runs on the table
 * it is handed.
 */
#include "toolchain/link/optimiser/Html_Stat_Table.h"

#include "common/Screen.h"

// With one row too few the array would still compile, its last element zeroed; that element's
// index 0 then differs from its position 23 and fails the check. A row too many does not compile.
const Stat_Row_Template g_statRowTable[kStatRowCount] = {
    {0, "&nbsp;", "", ""},
    {1, "Opcodes", "", ""},
    {2, "Sub Instructions - Total", "", ""},
    {3, "Sub Instructions - CHAN", "", ""},
    {4, "Sub Instructions - RAM", "", ""},
    {5, "Sub Instructions - AU", "", ""},
    {6, "Sub Instructions - SEQ", "", ""},
    {7, "Fields", "", ""},
    {8, "Average Slot Effeciency", "", ""},
    {9, "Busy Cells", "class=Busy", "class=Busy"},
    {10, "Wasted Writes", "class=Unused", "class=Unused"},
    {11, "File", "class=TableTitle", "class=TableTitle"},
    {12, "Data", "class=TableBodyC1", "class=TableBodyCn"},
    {13, "Thead/Function", "class=TableTitle", "class=TableTitle"},
    {14, "Class", "class=TableH1C1", "class=TableH1Cn"},
    {15, "Call Tree Threads", "class=TableBodyC1", "class=TableBodyCn"},
    {16, "Call Tree Functions", "class=TableBodyC1", "class=TableBodyCn"},
    {17, "Thead/Function", "class=TableTitle", "class=TableTitle"},
    {18, "Class", "class=TableH1C1", "class=TableH1Cn"},
    {19, "Table", "class=TableH2C1", "class=TableH2Cn"},
    {20, "Thread", "class=TableBodyC1", "class=TableBodyCn"},
    {21, "ThreadWc", "class=TableBodyWcC1", "class=TableBodyWcCn"},
    {22, "Channel/Function", "class=TableTitle", "class=TableTitle"},
    {23, "Priority", "class=TableBodyC1", "class=TableBodyC2"},
};

void HtmlCheckStatTable(const Stat_Row_Template* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].index != static_cast<int32_t>(i))
            TheScreen().FatalInternalError("Table entry mismatch, Optimizer::HtmlCheckStatTable()", "");
        // An empty class text is a class text: only an absent one is missing.
        if (rows[i].otherRowsClassStr == nullptr)
            TheScreen().FatalInternalError("missing otherRowsClassStr, Optimizer::HtmlCheckStatTable()", "");
    }
}
