/*
 * Holds the default column table of the HTML atom reports, works out how far each header cell
 * stretches, and turns columns on from the analyses settings. Columns start hidden except the
 * first three, and ConfigureAnalysesSettings only clears hidden flags, addressing a row by its
 * type number. Row number and type must therefore agree, which CheckResourceTable tests.
 * GetHeaderSpan does not use the table's order: it follows the next links of a column list, where
 * empty header texts mean that a neighbour's cell covers the place.
 */
#include "toolchain/link/optimiser/Resource.h"

#include <initializer_list>

#include "common/Screen.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"

// The texts drive the layout: an empty one is absorbed by the cell to its left or above, while
// "&nbsp;" looks blank but counts as text, so it opens a cell of its own and stops a span. The
// next links are null here, so a row taken straight from the table spans one column at most.
Resource g_resourceTable[kResourceTypeCount] = {
    {0, 20, 0, {"&nbsp;", "", "", ""}, 0, nullptr},
    {1, 350, 0, {"", "", "", ""}, 0, nullptr},
    {2, 14, 0, {"", "", "", ""}, 0, nullptr},
    {3, 160, 1, {"Fittable Formats", "", "Sub-Instr", ""}, 1, nullptr},
    {4, 120, 1, {"", "", "Opcode", ""}, 1, nullptr},
    {5, 30, 1, {"Slot<br>Efcny", "", "", ""}, 1, nullptr},
    {6, 300, 1, {"Fields", "", "All", ""}, 1, nullptr},
    {7, 20, 1, {"", "", "Au", ""}, 1, nullptr},
    {8, 20, 1, {"", "", "Ram", ""}, 1, nullptr},
    {9, 20, 1, {"", "", "Seq", ""}, 1, nullptr},
    {10, 20, 1, {"", "", "Ch", ""}, 1, nullptr},
    {11, 36, 1, {"Path", "", "&rArr;", ""}, 1, nullptr},
    {12, 31, 1, {"", "", "Index", ""}, 1, nullptr},
    {13, 37, 1, {"", "", "&rArr;", ""}, 1, nullptr},
    {14, 20, 1, {"Route", "", "", ""}, 1, nullptr},
    {15, 40, 1, {"Primary Regs", "I/O Regs", "P", ""}, 1, nullptr},
    {16, 40, 1, {"", "", "Diob", ""}, 1, nullptr},
    {17, 40, 1, {"", "&nbsp;", "Sr", ""}, 1, nullptr},
    {18, 41, 1, {"", "", "A", ""}, 1, nullptr},
    {19, 40, 1, {"Secondary Regs", "", "B", ""}, 1, nullptr},
    {20, 40, 1, {"", "", "C", ""}, 1, nullptr},
    {21, 40, 1, {"", "", "D", ""}, 1, nullptr},
    {22, 40, 1, {"Multi-Purpose Regs", "", "Mach", ""}, 1, nullptr},
    {23, 40, 1, {"", "", "Macl", ""}, 1, nullptr},
    {24, 40, 1, {"", "", "ErtA", ""}, 1, nullptr},
    {25, 40, 1, {"", "", "ErtB", ""}, 1, nullptr},
    {26, 40, 1, {"Specialty Regs", "", "Tcr1", ""}, 1, nullptr},
    {27, 40, 1, {"", "", "Tcr2", ""}, 1, nullptr},
    {28, 40, 1, {"", "", "Trr", ""}, 1, nullptr},
    {29, 40, 1, {"", "", "Tpr", ""}, 1, nullptr},
    {30, 40, 1, {"", "", "Link", ""}, 1, nullptr},
    {31, 40, 1, {"", "", "Chan", ""}, 1, nullptr},
    {32, 40, 1, {"", "", "RAR", ""}, 1, nullptr},
    {33, 40, 1, {"", "", "ChanBase", ""}, 1, nullptr},
    {34, 40, 1, {"", "", "EngBase", ""}, 1, nullptr},
    {35, 40, 1, {"16-bit P Regs", "", "P_31_16", ""}, 1, nullptr},
    {36, 40, 1, {"", "", "P_15_0", ""}, 1, nullptr},
    {37, 40, 1, {"8-bit P Regs", "", "P_31_24", ""}, 1, nullptr},
    {38, 40, 1, {"", "", "P_23_16", ""}, 1, nullptr},
    {39, 40, 1, {"", "", "P_15_8", ""}, 1, nullptr},
    {40, 40, 1, {"", "", "P_7_0", ""}, 1, nullptr},
    {41, 30, 1, {"Contrived", "", "CC", ""}, 1, nullptr},
    {42, 35, 1, {"", "", "Flag0", ""}, 1, nullptr},
    {43, 35, 1, {"", "", "Flag1", ""}, 1, nullptr},
    {44, 30, 1, {"Channel Variables", "", "&nbsp;", ""}, 1, nullptr},
    {45, 30, 1, {"Global Variables", "", "&nbsp;", ""}, 1, nullptr},
    {46, 30, 1, {"Engine Variables", "", "&nbsp;", ""}, 1, nullptr},
};

namespace {

bool Empty(const char* text) {
    return text == nullptr || *text == '\0';
}

// The types are used directly as row indexes, without a range check, so callers must pass values
// from 0 to kResourceTypeCount - 1.
void Show(Resource* table, std::initializer_list<int32_t> types) {
    for (int32_t type : types)
        table[type].hidden = 0;
}

} // namespace

// Show and the settings code index the table by type, so a row out of place would turn on the
// wrong column without any other sign. A row missing at the end is caught too: the language fills
// it with zeros, and its type 0 does not match its index.
void CheckResourceTable(const Resource* rows, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].type != static_cast<int32_t>(i))
            TheScreen().FatalInternalError("Bad resource table", "");
    for (size_t i = 0; i < count; ++i)
        if (rows[i].type != static_cast<int32_t>(i))
            TheScreen().FatalInternalError(
                "struct Resource g_resourceTable[],\nbad Type location/value mismatch.", "");
}

// Grows the cell downwards first, then to the right through columns with no text of their own, and
// takes the hidden columns off last. Both spans stay 0 for an empty cell.
void Resource::GetHeaderSpan(int32_t& rowSpan, int32_t headerRow, const Resource* column, int32_t& colSpan) {
    if (headerRow < 0 || headerRow >= kResourceHeaderRows)
        TheScreen().FatalInternalError("Invalid row number passed to Resource::GetHeaderSpan()", "");
    rowSpan = 0;
    colSpan = 0;
    if (Empty(column->header[headerRow]))
        return;
    rowSpan = 1;
    // Only rows 0 to 2 can join downwards; row 3 stands alone. "Fields" in row 0 has an empty row
    // 1 and "All" in row 2, so it spans 2 rows, while "Slot<br>Efcny" spans 3.
    if (headerRow <= 1)
        for (int32_t row = headerRow + 1; row <= 2 && Empty(column->header[row]); ++row)
            ++rowSpan;
    colSpan = 1;
    // Rows that would lie above row 0 fall back to row 0, which only repeats a test and keeps the
    // index in range.
    const int32_t above = headerRow > 0 ? headerRow - 1 : 0;
    const int32_t twoAbove = headerRow > 1 ? headerRow - 2 : 0;
    // Text in a row above also ends the span, so a cell never runs past its group heading. With
    // the columns in table order, the "&nbsp;" of column 17 in row 1 covers 17 and 18 and stops at
    // 19, whose row 0 holds "Secondary Regs".
    for (const Resource* c = column->next; c; c = c->next) {
        if (!Empty(c->header[headerRow]) || !Empty(c->header[above]) || !Empty(c->header[twoAbove]))
            break;
        ++colSpan;
        for (int32_t row = headerRow + 1; row < headerRow + rowSpan; ++row)
            if (!Empty(c->header[row]))
                TheScreen().FatalInternalError(
                    "Joined cells must form a \"box\"\nIn that all cells in that box "
                    "must be empty\nboth vertically and horozontally.\nBUT a non-empty "
                    "cell in this box was encountered",
                    "");
    }
    // Hidden columns are counted only now because they still take part in finding the group's
    // edge. "Fields" reaches over columns 6 to 10, a span of 5; with 7 to 10 hidden it becomes 1.
    // A hidden column standing alone ends at 0.
    int32_t hidden = 0;
    const Resource* c = column;
    for (int32_t i = 0; i < colSpan && c; ++i, c = c->next)
        hidden += c->hidden ? 1 : 0;
    colSpan -= hidden;
}

int32_t ConfigureAnalysesSettings(const Analyses_Settings& s, Resource* table) {
    if (s.Is("HtmlAnalysesFormats", "Full"))
        Show(table, {3, 4});
    const bool fieldsOff = s.Is("HtmlAnalysesFields", "Off");
    // "ListOnly" leaves just column 6, "CatagoriesOnly" leaves 5 and 7 to 10, "Off" leaves none,
    // and another value shows both sets. The value must be spelled as it is here to match.
    if (!fieldsOff && !s.Is("HtmlAnalysesFields", "CatagoriesOnly"))
        Show(table, {6});
    if (!fieldsOff && !s.Is("HtmlAnalysesFields", "ListOnly"))
        Show(table, {5, 7, 8, 9, 10});
    if (!s.Is("HtmlAnalysesPathingIndexes", "Off")) {
        Show(table, {12});
        if (!s.Is("HtmlAnalysesPathingIndexes", "This"))
            Show(table, {11, 13});
    }
    if (!s.Is("HtmlAnalysesRouting", "Off"))
        Show(table, {14});
    if (!s.Is("HtmlRegsPrimary", "Off"))
        Show(table, {15, 16, 17, 18});
    if (!s.Is("HtmlRegsSecondary", "Off"))
        Show(table, {19, 20, 21});
    if (!s.Is("HtmlRegsMultiPurpose", "Off"))
        Show(table, {22, 23, 24, 25});
    // Column 31 is left out of this run because HtmlRegsChan controls it separately.
    if (!s.Is("HtmlRegsSpecialty", "Off"))
        Show(table, {26, 27, 28, 29, 30, 32, 33, 34});
    if (!s.Is("HtmlRegsChan", "Off"))
        Show(table, {31});
    if (!s.Is("HAS_CCS_FULL", "Off"))
        Show(table, {41});
    if (!s.Is("HtmlRegsContrived", "Off"))
        Show(table, {42, 43});
    // These columns are opt-in: they show only for "Full", whereas the register groups above show
    // unless they are "Off".
    static constexpr struct {
        const char* group;
        int32_t type;
    } kFull[] = {{"HtmlRegsP_31_16", 35}, {"HtmlRegsP_15_0", 36}, {"HtmlRegsP_31_24", 37},
                 {"HtmlRegsP_23_16", 38}, {"HtmlRegsP_15_8", 39}, {"HtmlRegsP_7_0", 40},
                 {"HtmlVarsChannel", 44}, {"HtmlVarsGlobal", 45}, {"HtmlVarsEngine", 46}};
    for (const auto& row : kFull)
        if (s.Is(row.group, "Full"))
            table[row.type].hidden = 0;
    return 0;
}
