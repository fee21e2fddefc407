/*
 * Answers questions about products from a fixed table and clears out registry entries whose
 * programs are gone. Both constructors check that each row's id equals its position, and this lets
 * lookups by id index the rows directly. Searches by suffix or registry word walk the rows in
 * order, take the first match and leave the caller's id untouched when there is none. The registry
 * sweep walks the same rows, with two helpers that tell a missing entry from one that points
 * nowhere.
 */
#include "engine/scripting/products/Products_Info.h"

#include "common/File_Name.h"
#include "common/Registry_Access.h"
#include "common/Screen.h"
#include "common/Text.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The versions an installer of the family has ever written a key for.
constexpr const char* kSweptVersions[] = {"Version 3.40", "Version 3.30", "Version 3.20", "Version 3.10",
                                          "Version 2.10"};
constexpr size_t kSweptValueSize = 20000;

bool Named(const char* text) {
    return text && *text;
}

// Two answers in one: the result says whether the file exists, and present whether the value was
// there at all. False with present set means a stale entry that may be deleted; a value that is
// there but empty counts as stale too.
bool SettingsFileOpens(const char* product, const char* valueName, bool& present) {
    std::vector<char> buffer(kSweptValueSize);
    present = Registry_Access::GetMachineSetting(product, valueName, buffer.data(), buffer.size()) == 0;
    if (!present || !buffer[0])
        return false;
    File_Name file;
    return file.set(buffer.data()) == 0 && file.exists();
}

// The same pair of answers for the installation folder recorded under one version key.
bool VersionFolderExists(const char* product, const char* versionKey, bool& present) {
    std::vector<char> buffer(kSweptValueSize);
    present = Registry_Access::GetMachineValue(product, versionKey, "InstallationDirectory", buffer.data(),
                                               buffer.size()) == 0;
    if (!present || !buffer[0])
        return false;
    File_Name folder;
    return folder.set(buffer.data()) == 0 && folder.exists_dir();
}

} // namespace

// The extern declaration in the header gives this array external linkage; a constexpr array would
// otherwise be private to this file.
constexpr Product_Status_Row g_productStatusTable[kProductStatusCount] = {
    {0, "RELEASED"},
    {1, "BETA"},
    {2, "INTERNAL"},
    {3, "UNRELEASED"},
};

// id, display name, project suffix, project description, example project, status, registry words,
// versioned
constexpr Product_Row g_productTable[kProductCount] = {
    {0,
     "Vrex",
     "TelvoProject",
     "eRUZ Odizuvazi Project File",
     "DemosZelt\\FreescaleSet2_EngineDemo\\EngineDemo.TelvoProject",
     0,
     {"Vrex", "VrexETpu"},
     1},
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

Products_Info::Products_Info() : Products_Info(g_productTable) {}

// The span does not own the rows, so the caller's table must outlive this object. The check runs
// only here, and later changes to the table are not checked.
Products_Info::Products_Info(std::span<const Product_Row> rows) : m_rows(rows) {
    CheckTables(rows, g_productStatusTable);
}

// Demands exact sizes as well as matching ids. A table with rows 15 and 17 swapped fails at
// position 15, where it finds id 17.
void Products_Info::CheckTables(std::span<const Product_Row> products,
                                std::span<const Product_Status_Row> statuses) {
    if (products.size() != kProductCount) {
        TheScreen().FatalInternalError("Bad product table", "");
    }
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

int32_t Products_Info::NextEntry(int32_t& position) const {
    // Iteration starts at -1, so the first call gives row 0. After row 17 the position becomes 18
    // and the result is 1.
    ++position;
    return position >= 0 && position < kProductCount ? 0 : 1;
}

// An id out of range is fatal rather than an error result, so the getters built on this need no
// check of their own.
const Product_Row& Products_Info::GetEntry(int32_t id) const {
    if (id < 0 || id >= kProductCount) {
        TheScreen().FatalInternalError("Bad type passed to Products_Info::GetEntry()", "");
    }
    return m_rows[static_cast<size_t>(id)];
}

// An empty text matches nothing, because rows with an empty suffix are skipped.
int32_t Products_Info::FindByProjectSuffix(const char* text, int32_t& id) const {
    if (!text) {
        return 1;
    }
    for (const Product_Row& row : m_rows) {
        // Editions outside this system have no suffix and never match.
        if (*row.projectSuffix && Text::CompareNoCase(row.projectSuffix, text) == 0) {
            id = row.id;
            return 0;
        }
    }
    return 1;
}

int32_t Products_Info::FindByRegistryWord(const char* text, int32_t& id) const {
    if (!Named(text)) {
        return 1;
    }
    for (const Product_Row& row : m_rows) {
        for (const char* word : row.registryWords) {
            // Slots may be null or empty, and a row's later slot is still tried after such a one.
            if (Named(word) && Text::CompareNoCase(word, text) == 0) {
                id = row.id;
                return 0;
            }
        }
    }
    return 1;
}

int32_t Products_Info::MakeMenuEntryName(int32_t id, int32_t major, int32_t minor, char letter, char* buffer,
                                         size_t size) const {
    // Comes before the buffer check, so a bad id is fatal even when there is no buffer.
    const Product_Row& row = GetEntry(id);
    if (!buffer || size == 0) {
        return 1;
    }
    int n = 0;
    // The tool chain is picked by its id and gets the version even if its row is not marked as
    // versioned. Version 3, 5, 'b' is printed as "V3_05b".
    if (id == kToolChainProduct || row.versioned) {
        n = std::snprintf(buffer, size, "%s V%d_%02d%c", row.displayName, major, minor, letter);
    } else {
        n = std::snprintf(buffer, size, "%s", row.displayName);
    }
    // snprintf returns the length it needed without the terminator, so a result equal to the size
    // already means a cut text. "Vrex V3_40a" has 11 characters and needs 12 bytes.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buffer[0] = 0;
        return 1;
    }
    return 0;
}

// For each named row, checks the two program paths, then the swept version keys, then the product
// key, and last the file association. The product key has to wait until both loops have had the
// chance to find something still installed.
int32_t Products_Info::RemoveStaleRegistrations() const {
    for (const Product_Row& row : m_rows) {
        // A stub row's product key would be the maker's key itself.
        if (!Named(row.displayName)) {
            continue;
        }
        const char* product = row.displayName;
        bool stillThere = false;
        for (const char* valueName :
             {Registry_Access::kExecutablePath, Registry_Access::kSecondExecutablePath}) {
            bool present = false;
            if (SettingsFileOpens(product, valueName, present)) {
                stillThere = true;
            } else if (present) {
                // Only a value that is there: the rule for a missing one would take the live other's key.
                Registry_Access::DeleteSettingsValue(product, valueName);
            }
        }
        for (const char* versionKey : kSweptVersions) {
            bool present = false;
            if (VersionFolderExists(product, versionKey, present)) {
                stillThere = true;
            } else if (present) {
                Registry_Access::DeleteMachineKey(product, versionKey);
            }
        }
        // One existing program or version folder is enough to keep the product key.
        if (!stillThere) {
            Registry_Access::DeleteProductKey(product);
        }
        if (!Named(row.projectSuffix)) {
            continue;
        }
        File_Name program;
        if (Registry_Access::GetFileAssociation(row.projectSuffix, program) != 0) {
            continue;
        }
        // Judged apart from the product key: an association goes when its own program is missing,
        // even if other parts of the product are still there. One without a program path goes as
        // well.
        if (program.is_set() && program.exists()) {
            continue;
        }
        std::string notice = std::string("Deleting the following file association ...\n   .") +
                             row.projectSuffix + "   --> " + program.path() + "\n";
        TheScreen().Notice(notice.c_str(), "");
        Registry_Access::DeleteFileAssociation(row.projectSuffix);
    }
    return 0;
}

const Products_Info& TheProductsInfo() {
    // The object is never deleted, so it can still be used while other static objects are being
    // destroyed at exit.
    static const Products_Info* info = new Products_Info;
    return *info;
}
