#pragma once
// The one global settings object of an engine program: the option and alert flags and the paths that
// the rest of the system resolves against. Built on first use, after the message sink and the product
// table it reports through and reads; once built it serves the sink's questions about flags, the
// product's name and the open project.

#include "engine/scripting/Settings_Is_Table.h"

#include <cstdint>
#include <memory>
#include <span>

class File_Name;

class Settings {
public:
    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // A broken flag table is a fatal internal error.
    static void CheckIsTable(std::span<const Settings_Is_Row> table);

    int32_t is(uint32_t id);
    void SetIs(uint32_t id, int32_t value);
    int32_t IsDefault(uint32_t id);

    void GetProgramPath(File_Name& out) const;
    void SetProgramPath(const char* path);
    int32_t GetProjectFileName(File_Name& out) const;
    void SetProjectFileName(const char* path);

    // The product row of the running program.
    int32_t GetRunningProduct() const { return m_product; }

private:
    bool InRange(uint32_t id);

    std::unique_ptr<File_Name> m_projectFile;
    std::unique_ptr<File_Name> m_programFile;
    int32_t m_product = 0;
    uint8_t m_is[kSettingsIsCount] = {};
};

Settings& TheSettings();
