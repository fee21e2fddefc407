#pragma once
// The product table: one row per edition of the product family. This system is row 0; the other rows
// are editions that are not part of it and carry only their id and release status here.

#include <cstdint>
#include <span>

struct Product_Status_Row {
    int32_t index;
    const char* name;
};

struct Product_Row {
    int32_t id;
    const char* displayName;
    const char* projectSuffix;
    const char* projectDescription;
    const char* exampleProject; // relative to the program's folder
    int32_t status;             // row of the status table
};

constexpr int32_t kProductCount = 18;
constexpr int32_t kProductStatusCount = 4;

extern const Product_Row g_productTable[kProductCount];
extern const Product_Status_Row g_productStatusTable[kProductStatusCount];

class Products_Info {
public:
    Products_Info();

    // Fatal internal error on a row out of place.
    static void CheckTables(std::span<const Product_Row> products,
                            std::span<const Product_Status_Row> statuses);

    int32_t StartIteration(int32_t& position) const {
        position = -1;
        return 0;
    }
    int32_t NextEntry(int32_t& position) const;
    const Product_Row& GetEntry(int32_t id) const;
    int32_t FindByProjectSuffix(const char* text, int32_t& id) const;
    const char* GetProjectSuffix(int32_t id) const { return GetEntry(id).projectSuffix; }
    const char* GetProjectDescription(int32_t id) const { return GetEntry(id).projectDescription; }
    const char* GetExampleProject(int32_t id) const { return GetEntry(id).exampleProject; }
    const char* GetDisplayName(int32_t id) const { return GetEntry(id).displayName; }
    int32_t OnBuildScriptDone() const { return 0; }
};

// The process's one view of the table, checked on first use.
const Products_Info& TheProductsInfo();
