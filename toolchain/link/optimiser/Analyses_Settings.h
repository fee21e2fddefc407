#pragma once
// The linker's named settings that live in the registry, outside the command line: each group is one
// registry value, each row one word that the value may hold, and a row's enabled byte says that the
// value holds that word. The table is read once at start-up and read-only afterwards.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Analyses_Setting_Row {
    int32_t id; // the row's position
    const char* word;
    const char* valueName; // on the first row of a group; "" on the rows that follow it
    uint8_t enabled;
};

// The registry key of the settings: HKEY_LOCAL_MACHINE "SOFTWARE\Orvanta\<product>\<subkey>".
inline constexpr const char* kLinkerSettingsProduct = "ZELT Linker";
inline constexpr const char* kLinkerSettingsKey = "Settings";

class Analyses_Settings {
public:
    // The built-in table, checked. A row whose id is not its position is unrecoverable.
    Analyses_Settings();
    // A table of the caller's, checked the same way.
    explicit Analyses_Settings(std::vector<Analyses_Setting_Row> rows);

    // Fills the enabled bytes from the registry: an exact match of the group's value enables a row and
    // every other row of the group is cleared; an unreadable value keeps the group's defaults.
    void ReadRegistry();

    // Whether group G is word W: the row of that word is enabled. A group with no enabled row is no word.
    bool Is(const char* valueName, const char* word) const;

    const std::vector<Analyses_Setting_Row>& Rows() const { return m_rows; }
    static const Analyses_Setting_Row* BuiltInRows(size_t& count);

private:
    static void Check(const std::vector<Analyses_Setting_Row>& rows);

    std::vector<Analyses_Setting_Row> m_rows;
};
