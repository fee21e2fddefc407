#include "engine/scripting/Settings.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/Products_Info.h"

namespace {

// Answers the message sink's questions from the settings.
class Settings_Screen_Link final : public Screen_Settings_Link {
public:
    explicit Settings_Screen_Link(Settings& settings) : m_settings(settings) {}
    int32_t is(uint32_t id) override { return m_settings.is(id); }
    void SetIs(uint32_t id, int32_t value) override { m_settings.SetIs(id, value); }
    const char* GetDisplayName() override {
        return TheProductsInfo().GetDisplayName(m_settings.GetRunningProduct());
    }
    int32_t GetProjectFileName(File_Name& out) override { return m_settings.GetProjectFileName(out); }
    int32_t GetRunningProduct() override { return m_settings.GetRunningProduct(); }

private:
    Settings& m_settings;
};

} // namespace

Settings::Settings() : m_projectFile(std::make_unique<File_Name>()), m_programFile(std::make_unique<File_Name>()) {
    TheProductsInfo();
    CheckIsTable(g_settings_is_table);
    for (uint32_t i = 0; i < kSettingsIsCount; ++i) {
        m_is[i] = g_settings_is_table[i].defaultValue;
    }
}

Settings::~Settings() = default;

void Settings::CheckIsTable(std::span<const Settings_Is_Row> table) {
    bool good = table.size() == kSettingsIsCount;
    for (size_t i = 0; good && i < table.size(); ++i) {
        good = table[i].id == kSettingsIsFirst + i;
    }
    if (!good) {
        TheScreen().FatalInternalError("There is an error in the g_settings_is_table", "");
    }
}

bool Settings::InRange(uint32_t id) {
    if (id < kSettingsIsFirst || id > kSettingsIsLast) {
        TheScreen().InternalError("Bad setting ide encountered, Settings::is()", "");
        return false;
    }
    return true;
}

int32_t Settings::is(uint32_t id) { return InRange(id) ? m_is[id - kSettingsIsFirst] : 0; }

void Settings::SetIs(uint32_t id, int32_t value) {
    if (InRange(id)) {
        m_is[id - kSettingsIsFirst] = static_cast<uint8_t>(value);
    }
}

int32_t Settings::IsDefault(uint32_t id) { return InRange(id) ? g_settings_is_table[id - kSettingsIsFirst].defaultValue : 0; }

void Settings::GetProgramPath(File_Name& out) const { out.copy(*m_programFile); }

void Settings::SetProgramPath(const char* path) { m_programFile->set(path); }

int32_t Settings::GetProjectFileName(File_Name& out) const {
    out.copy(*m_projectFile);
    return m_projectFile->is_set() ? 0 : 1;
}

void Settings::SetProjectFileName(const char* path) { m_projectFile->set(path); }

Settings& TheSettings() {
    // Never destroyed, like the sink that keeps a link to it.
    static Settings* settings = [] {
        auto* s = new Settings;
        static Settings_Screen_Link link(*s);
        TheScreen().SetSettingsLink(&link);
        return s;
    }();
    return *settings;
}
