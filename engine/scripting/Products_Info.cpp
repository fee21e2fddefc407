/*
 * Holds the constant tables of product editions and release statuses and answers lookups over
 * them. A row's position is also its id, which lets GetEntry index the table directly; the
 * constructor checks this when TheProductsInfo builds the one shared object. A caller walks the
 * table by calling StartIteration, then NextEntry until it returns 1, and passes the position on
 * as the id.
 */
#include "engine/scripting/Products_Info.h"

#include "common/Screen.h"

#include "common/Text.h"

constexpr Product_Status_Row g_productStatusTable[kProductStatusCount] = {
    {0, "RELEASED"},
    {1, "BETA"},
    {2, "INTERNAL"},
    {3, "UNRELEASED"},
};

// id, display name, project suffix, project description, example project, status
constexpr Product_Row g_productTable[kProductCount] = {
    {0, "Vrex", "TelvoProject", "eRUZ Odizuvazi Project File",
     "DemosZelt\\FreescaleSet2_EngineDemo\\EngineDemo.TelvoProject", 0},
    {1, "", "", "", "", 3},
    {2, "", "", "", "", 3},
    {3, "", "", "", "", 3},
    {4, "", "", "", "", 3},
    {5, "", "", "", "", 3},
    {6, "", "", "", "", 3},
    {7, "", "", "", "", 3},
    {8, "", "", "", "", 3},
    {9, "", "", "", "", 3},
    {10, "", "", "", "", 3},
    {11, "", "", "", "", 3},
    {12, "", "", "", "", 3},
    {13, "", "", "", "", 3},
    {14, "", "", "", "", 3},
    {15, "", "", "", "", 3},
    {16, "", "", "", "", 3},
    {17, "", "", "", "", 3},
};

Products_Info::Products_Info() {
    CheckTables(g_productTable, g_productStatusTable);
}

void Products_Info::CheckTables(std::span<const Product_Row> products,
                                std::span<const Product_Status_Row> statuses) {
    if (products.size() != kProductCount) {
        TheScreen().FatalInternalError("Bad product table", "");
    }
    // A row with id 5 at position 4 stops here, since GetEntry(5) would hand out a different row.
    for (size_t i = 0; i < products.size(); ++i) {
        if (products[i].id != static_cast<int32_t>(i)) {
            TheScreen().FatalInternalError("Bad product table", "");
        }
    }
    if (statuses.size() != kProductStatusCount) {
        TheScreen().FatalInternalError("Bad product status entry", "");
    }
    for (size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i].index != static_cast<int32_t>(i)) {
            TheScreen().FatalInternalError("Bad product status entry", "");
        }
    }
}

// Steps first and tests after: from -1 the first call gives 0 and returns 0, and from 17 the next
// gives 18 and returns 1.
int32_t Products_Info::NextEntry(int32_t& position) const {
    ++position;
    return position >= 0 && position < kProductCount ? 0 : 1;
}

const Product_Row& Products_Info::GetEntry(int32_t id) const {
    if (id < 0 || id >= kProductCount) {
        TheScreen().FatalInternalError("Bad type passed to Products_Info::GetEntry()", "");
    }
    return g_productTable[id];
}

// Writes id on a match and otherwise leaves it as the caller set it.
int32_t Products_Info::FindByProjectSuffix(const char* text, int32_t& id) const {
    if (!text) {
        return 1;
    }
    for (const Product_Row& row : g_productTable) {
        // Editions outside this system have no suffix and never match.
        if (*row.projectSuffix && Text::CompareNoCase(row.projectSuffix, text) == 0) {
            id = row.id;
            return 0;
        }
    }
    return 1;
}

const Products_Info& TheProductsInfo() {
    // The object is not deleted, so the reference stays valid while other statics are destroyed at
    // exit.
    static const Products_Info* info = new Products_Info;
    return *info;
}
