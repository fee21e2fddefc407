#pragma once
// The product table: one row per edition of the product family. This system is row 0; the other rows
// are editions that are not part of it and carry only their id and release status here (stub rows:
// no name, no suffix, no registry words).
//
// Besides the running programs, the uninstaller reads it: it finds a product by the tag its
// installer passes (a registry word), names its registry keys and menu entries after it and sweeps
// away every product's registrations that point to files no longer there.

#include <cstddef>
#include <cstdint>
#include <span>

struct Product_Status_Row {
    int32_t index;
    const char* name;
};

constexpr int32_t kProductRegistryWords = 2;

struct Product_Row {
    int32_t id;
    const char* displayName;
    const char* projectSuffix;
    const char* projectDescription;
    const char* exampleProject; // relative to the program's folder
    int32_t status;             // row of the status table
    // The tags an installer may pass for the product; null or empty slots match nothing.
    const char* registryWords[kProductRegistryWords] = {};
    // Installed once per version: its menu entries and version keys carry the version.
    uint8_t versioned = 0;
};

constexpr int32_t kProductCount = 18;
constexpr int32_t kProductStatusCount = 4;
// The product that installs the simulation engine as a shared library in the system folder, and the
// compiler tool chain, whose menu entries always carry the version.
constexpr int32_t kEngineLibraryProduct = 15;
constexpr int32_t kToolChainProduct = 17;

extern const Product_Row g_productTable[kProductCount];
extern const Product_Status_Row g_productStatusTable[kProductStatusCount];

class Products_Info {
public:
    Products_Info();
    // Another table of the same shape, checked as the built-in one is.
    explicit Products_Info(std::span<const Product_Row> rows);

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
    // 0 and the id of the product one of whose registry words is the text, ignoring case; 1 when none.
    int32_t FindByRegistryWord(const char* text, int32_t& id) const;
    const char* GetProjectSuffix(int32_t id) const { return GetEntry(id).projectSuffix; }
    const char* GetProjectDescription(int32_t id) const { return GetEntry(id).projectDescription; }
    const char* GetExampleProject(int32_t id) const { return GetEntry(id).exampleProject; }
    const char* GetDisplayName(int32_t id) const { return GetEntry(id).displayName; }
    bool IsVersioned(int32_t id) const { return GetEntry(id).versioned != 0; }
    // The display name, with " V%d_%02d%c" after it for the tool chain and every versioned product.
    // 1 and an empty text when it does not fit.
    int32_t MakeMenuEntryName(int32_t id, int32_t major, int32_t minor, char letter, char* buffer,
                              size_t size) const;
    // Removes, for every named product, the registry entries and the file association that point to
    // programs or folders no longer there, and the product key once nothing of it is left. 0.
    int32_t RemoveStaleRegistrations() const;
    int32_t OnBuildScriptDone() const { return 0; }

private:
    std::span<const Product_Row> m_rows;
};

// The process's one view of the table, checked on first use.
const Products_Info& TheProductsInfo();
