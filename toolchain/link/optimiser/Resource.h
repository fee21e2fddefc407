#pragma once
// The resource columns of the HTML atom tables: one row per resource type, with its width, its four
// header texts and whether the column is hidden. The analyses settings decide which columns show.

#include <cstddef>
#include <cstdint>

class Analyses_Settings;

inline constexpr int32_t kResourceTypeCount = 47;
inline constexpr int32_t kResourceHeaderRows = 4;

struct Resource {
    int32_t type;
    int32_t width; // pixels
    int32_t centre;
    const char* header[kResourceHeaderRows];
    uint8_t hidden;
    Resource* next; // the column lists of the reports chain their copies through it

    // The spans of the header cell of a column in one header row (0 to 3), over the list that follows
    // it through next. A cell with no text spans nothing: a neighbour's span covers it.
    static void GetHeaderSpan(int32_t& rowSpan, int32_t headerRow, const Resource* column, int32_t& colSpan);
};

extern Resource g_resourceTable[kResourceTypeCount];

// Row i must hold type i; a broken table is fatal.
void CheckResourceTable(const Resource* rows, size_t count);

// Shows the columns that the settings ask for; never hides one. Returns 0.
int32_t ConfigureAnalysesSettings(const Analyses_Settings& settings, Resource* table);
