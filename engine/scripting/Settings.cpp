/*
 * Keeps the program's settings in one object and answers questions from the constant tables behind
 * them. The constructor first checks the size and order of the tables and only then takes default
 * values from them; later lookups rely on this and index the tables directly. Paths, command-line
 * scripts and build defines are plain state that callers set and fetch, except that a script file
 * is handed out once and then forgotten. TheSettings creates the shared object on first use and
 * links it to the screen, which asks it for values.
 */
#include "engine/scripting/Settings.h"

#include "common/Char_Array.h"
#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/products/Products_Info.h"
#include "engine/scripting/Win_Setting_Data.h"

#include <cstdio>
#include <cstring>

namespace {

// Answers the message sink's questions from the settings.
class Settings_Screen_Link final : public Screen_Settings_Link {
public:
    // Only a reference is held, so the Settings object must outlive the link.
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

// The windows up to this kind must have a name in the project file, which records them by name.
constexpr int32_t kLastNamedLayoutRow = 138;

// row may lie past the end of kinds, as it does when that table is too short, and the type text is
// then left empty. FatalInternalError must not return here, because returning from a [[noreturn]]
// function is undefined.
[[noreturn]] void BadTableRow(const char* text, size_t row, std::span<const Window_Kind_Row> kinds) {
    const char* type = row < kinds.size() && kinds[row].typeText ? kinds[row].typeText : "";
    char detail[256];
    std::snprintf(detail, sizeof detail, "Table entry index %d\r\nType %s\r\n", static_cast<int>(row), type);
    TheScreen().FatalInternalError(text, detail);
}

// For a size above zero the result is terminated and cut to size - 1 characters. A null text is
// stored as an empty string.
void CopyCut(char* destination, size_t size, const char* text) {
    std::snprintf(destination, size, "%s", text ? text : "");
}

} // namespace

Settings::Settings()
    : m_projectFile(std::make_unique<File_Name>()), m_programFile(std::make_unique<File_Name>()),
      m_buildScript(std::make_unique<File_Name>()), m_defaultSettingsFile(std::make_unique<File_Name>()) {
    TheProductsInfo();
    // Has to come before the loop, which pairs row i with m_is[i] without looking at the id in the
    // row.
    CheckTables(Settings_Tables{});
    for (uint32_t i = 0; i < kSettingsIsCount; ++i) {
        m_is[i] = g_settings_is_table[i].defaultValue;
    }
}

Settings::~Settings() {
    // Unlinked one by one: a long run leaves many closed windows, too deep a chain to free recursively.
    while (m_windowStack) {
        // The move empties the old head's m_next before that head is freed, so each round frees
        // one window and does not reach into the next.
        m_windowStack = std::move(m_windowStack->m_next);
    }
}

// Row i must hold the id kSettingsIsFirst + i, since is, SetIs and IsDefault turn an id into an
// index by subtraction. A wrong size makes good false from the start, and then no row is read.
void Settings::CheckIsTable(std::span<const Settings_Is_Row> table) {
    bool good = table.size() == kSettingsIsCount;
    for (size_t i = 0; good && i < table.size(); ++i) {
        good = table[i].id == kSettingsIsFirst + i;
    }
    if (!good) {
        TheScreen().FatalInternalError("There is an error in the g_settings_is_table", "");
    }
}

void Settings::CheckTables(const Settings_Tables& tables) {
    CheckIsTable(tables.isTable);

    const auto& kinds = tables.windowKinds;
    // Counts to the expected number of rows, not the actual one, so a short table is reported at
    // its first missing row. The size test in front keeps that row from being read.
    for (size_t i = 0; i < kWindowKindCount; ++i) {
        if (i >= kinds.size() || kinds[i].kind != static_cast<int32_t>(i)) {
            BadTableRow("Bad saved_id found in Window Lookup Table.\n", i, kinds);
        }
    }
    // All expected rows have been found in order by now, so a difference in size can only mean
    // extra rows, and the first of them is reported.
    if (kinds.size() != kWindowKindCount) {
        BadTableRow("Bad saved_id found in Window Lookup Table.\n", kWindowKindCount, kinds);
    }

    const auto& layouts = tables.windowLayouts;
    for (size_t i = 0; i < kWindowKindCount; ++i) {
        if (i >= layouts.size() || layouts[i].words[WL_KIND] != static_cast<int32_t>(i)) {
            BadTableRow("Bad saved_id found in Window Layout table\n", i, kinds);
        }
        // An entry without a name ends its row, so a missing and an empty name are the same failure.
        if (i <= kLastNamedLayoutRow && !FindEnumStr(ENUM_WINDOW_KIND, static_cast<uint32_t>(i),
                                                     script_kind::PROJECT_FILE, tables.enums)) {
            BadTableRow("Window Type not supported by a project script command\n", i, kinds);
        }
    }
    if (layouts.size() != kWindowKindCount) {
        BadTableRow("Bad saved_id found in Window Layout table\n", kWindowKindCount, kinds);
    }

    // GetTargetInfo uses a type directly as the index into this table, so each row must stand at
    // its own type.
    const auto& types = tables.targetTypes;
    bool good = types.size() == kTargetTypeCount;
    for (size_t i = 0; good && i < types.size(); ++i) {
        good = types[i].type == static_cast<int32_t>(i);
    }
    if (!good) {
        TheScreen().FatalInternalError("Bad entry in table g_tgtSettingsTable\n", "");
    }

    // The first kTargetTypeCount rows must be the default rows, one for each type in order,
    // because GetTargetMenuId falls back on the row at index type. Rows after them are not checked
    // here; that method finds them by searching. kSubTargetCount must not be smaller than
    // kTargetTypeCount, or the loop would read past the end.
    const auto& subs = tables.subTargets;
    good = subs.size() == kSubTargetCount;
    for (size_t i = 0; good && i < kTargetTypeCount; ++i) {
        good = subs[i].type == static_cast<int32_t>(i) && subs[i].subTarget == target_sub_type::DEFAULT;
    }
    if (!good) {
        TheScreen().FatalInternalError("Bad entry in table g_subTgtTable\n", "");
    }

    if (tables.help.size() != kHelpTableSize) {
        TheScreen().Unrecoverable("The VrexHelpTable it not the right size", "");
    }
    // A row out of place is reported once, at the first mismatch, through InternalError and not
    // through the fatal report used for the tables above.
    for (size_t i = 0; i < tables.help.size(); ++i) {
        if (tables.help[i].index != static_cast<int32_t>(i)) {
            TheScreen().InternalError("The VrexHelpTable is missing an entry", "");
            break;
        }
    }
}

// Reports a bad id itself, so callers only need to fall back. The lower bound matters as much as
// the upper: ids are unsigned, and subtracting kSettingsIsFirst from a smaller id would wrap to a
// huge index.
bool Settings::InRange(uint32_t id) {
    if (id < kSettingsIsFirst || id > kSettingsIsLast) {
        TheScreen().InternalError("Bad setting ide encountered, Settings::is()", "");
        return false;
    }
    return true;
}

// A bad id yields 0, which a caller cannot tell from a stored 0.
int32_t Settings::is(uint32_t id) {
    return InRange(id) ? m_is[id - kSettingsIsFirst] : 0;
}

// A value is kept in one byte, so callers must stay within 0 to 255: 256 would be stored as 0. A
// bad id changes nothing.
void Settings::SetIs(uint32_t id, int32_t value) {
    if (InRange(id)) {
        m_is[id - kSettingsIsFirst] = static_cast<uint8_t>(value);
    }
}

// Gives the default value from the table; it does not tell whether the current value equals the
// default.
int32_t Settings::IsDefault(uint32_t id) {
    return InRange(id) ? g_settings_is_table[id - kSettingsIsFirst].defaultValue : 0;
}

// Paths.

void Settings::GetProgramPath(File_Name& out) const {
    out.copy(*m_programFile);
}

void Settings::SetProgramPath(const char* path) {
    m_programFile->set(path);
}

// out is overwritten even when no project file is set; the result of 1 is what tells the caller
// so.
int32_t Settings::GetProjectFileName(File_Name& out) const {
    out.copy(*m_projectFile);
    return m_projectFile->is_set() ? 0 : 1;
}

void Settings::SetProjectFileName(const char* path) {
    m_projectFile->set(path);
}

int32_t Settings::GetBuildScriptName(File_Name& out) const {
    out.copy(*m_buildScript);
    return m_buildScript->is_set() ? 0 : 1;
}

void Settings::SetBuildScriptName(const File_Name& path) {
    m_buildScript->copy(path);
}

void Settings::GetDefaultSettingsFile(File_Name& out) const {
    out.copy(*m_defaultSettingsFile);
}

void Settings::SetDefaultSettingsFile(const char* path) {
    m_defaultSettingsFile->set(path);
}

int32_t Settings::MakeFullPath(File_Name& path) const {
    // A path that cannot be resolved stays as it is, which is all a caller can use.
    path.make_absolute(*m_projectFile, path);
    return 0;
}

// The project file is the base. Unlike MakeFullPath, which returns 0 in every case, this passes on
// the result of the conversion, so callers can see a failure.
int32_t Settings::MakeRelativePath(File_Name& path) const {
    return path.make_relative(*m_projectFile, path);
}

// The two program variants differ from the project ones only in their base, the program file.
int32_t Settings::MakeProgramFullPath(File_Name& path) const {
    path.make_absolute(*m_programFile, path);
    return 0;
}

int32_t Settings::MakeProgramRelativePath(File_Name& path) const {
    return path.make_relative(*m_programFile, path);
}

void Settings::SetProjectSuffix(const char* suffix) {
    m_projectFile->replace_ext(*m_projectFile, suffix);
}

// Command-line products.

void Settings::SetScriptFile(const char* path) {
    // At most 1022 characters kept, as the command line promises.
    CopyCut(m_scriptFile, kScriptFileSize - 1, path);
}

// The first file given for a target stays: find returns 0 when the name is present, and a second
// file for it is refused with 1 instead of replacing the first.
int32_t Settings::AddTargetScriptFile(const char* targetName, const char* path) {
    if (m_targetScriptFiles.find(targetName, nullptr) == 0) {
        return 1;
    }
    Char_Array file(path);
    m_targetScriptFiles.add(targetName, &file, String_List::ADD_BACK);
    return 0;
}

// A name of "-" is passed on as it is, since resolving it against the project file would make a
// path of it. file must not be null, because strcmp reads it.
void Settings::HandOutScriptFile(const char* file, File_Name& out) const {
    out.set(file);
    if (std::strcmp(file, "-") != 0) {
        MakeFullPath(out);
    }
}

// Hands the file out once: the stored name is emptied afterwards, so the next call clears out and
// returns 1, and HasCommandLineScripts no longer counts it.
int32_t Settings::TakeScriptFile(File_Name& out) {
    if (!m_scriptFile[0]) {
        out.clear();
        return 1;
    }
    HandOutScriptFile(m_scriptFile, out);
    m_scriptFile[0] = 0;
    return 0;
}

int32_t Settings::TakeTargetScriptFile(const char* targetName, File_Name& out) {
    String_Object* object = nullptr;
    if (!targetName || m_targetScriptFiles.find(targetName, &object) != 0) {
        out.clear();
        return 1;
    }
    const auto* file = static_cast<const Char_Array*>(object);
    // The entry may be removed only after this, because file points to the object found in the
    // list. A missing object or text is handed out as an empty name, which keeps null away from
    // strcmp.
    HandOutScriptFile(file && file->text() ? file->text() : "", out);
    m_targetScriptFiles.remove(targetName);
    return 0;
}

bool Settings::HasCommandLineScripts() const {
    return m_scriptFile[0] != 0 || m_targetScriptFiles.count() > 0;
}

void Settings::ClearCommandLineScripts() {
    m_scriptFile[0] = 0;
    m_targetScriptFiles.clear();
}

void Settings::AddDefine(const char* line) {
    m_scriptDefines.add(line, nullptr, String_List::ADD_BACK);
}

int32_t Settings::SetLogFile(const char* path) {
    return TheScreen().SetLogFile(path);
}

void Settings::SetQuiet(int32_t flag) {
    TheScreen().SetQuiet(flag != 0);
}

// Build define.

int32_t Settings::StoreBuildDefine(const char* text, int32_t isProject) {
    String_List& list = isProject ? m_projectBuildDefine : m_commandLineBuildDefine;
    // A null or empty text is the request to clear the chosen list. It returns before the flag
    // below is touched, so clearing does not change which list is in use.
    if (!text || !*text) {
        list.clear();
        return 0;
    }
    list.add(text, nullptr, String_List::ADD_BACK);
    // A define from the command line switches GetBuildDefineList over to the command-line list.
    // Adding a project define does not switch it back.
    if (!isProject) {
        m_useProjectBuildDefine = 0;
    }
    return 0;
}

const String_List& Settings::GetBuildDefineList() const {
    return m_useProjectBuildDefine ? m_projectBuildDefine : m_commandLineBuildDefine;
}

// Looks at the project list whatever m_useProjectBuildDefine says, and gives its first entry, with
// a warning when there are more. With a null buffer or a size of 0 the call only tells whether
// there is one. Without a define the result is 1 and the buffer is left untouched.
int32_t Settings::GetBuildDefine(char* buffer, size_t size) const {
    const char* first = m_projectBuildDefine.first_text();
    if (!first) {
        return 1;
    }
    if (m_projectBuildDefine.count() > 1) {
        TheScreen().Warning("Multiple build defines in Vrex!!!", "");
    }
    if (buffer && size > 0) {
        CopyCut(buffer, size, first);
    }
    return 0;
}

// valid is set to 1 even for an id without a case here; such an id is reported by the result of 1,
// and path is then left unchanged.
int32_t Settings::SettingxAccess(int32_t id, int32_t direction, uint8_t& valid, File_Name& path) const {
    valid = 1;
    const File_Name* member = nullptr;
    switch (id) {
    case setting_id::PROJECT_FILE:
        member = m_projectFile.get();
        break;
    case setting_id::PROGRAM_FILE:
        member = m_programFile.get();
        break;
    case setting_id::VREX_BUILD_NAME:
        member = m_buildScript.get();
        break;
    case setting_id::DEFAULT_SETTINGS_FILE:
        member = m_defaultSettingsFile.get();
        break;
    default:
        return 1;
    }
    // The paths change only through their own operations; a write is accepted and ignored.
    if (direction == 0) {
        path.copy(*member);
    }
    return 0;
}

// file is set on every route, from the default when the index is bad or the row names none, so it
// can be used even after a result of 1.
int32_t Settings::GetHelpFile(int32_t index, const char*& file, const char*& topic) const {
    if (index < 0 || index >= kHelpTableSize) {
        file = kDefaultHelpFile;
        topic = "";
        return 1;
    }
    const Vrex_Help_Row& row = VrexHelpTable[index];
    file = row.file ? row.file : kDefaultHelpFile;
    topic = row.topic;
    return 0;
}

// Tables.

const Window_Kind_Row& Settings::LookupWindowSetting(int32_t kind) const {
    if (kind < 0 || kind >= kWindowKindCount) {
        TheScreen().InternalError("Invalid PARTNER_ID passed to Settings::LookupWindowSetting()", "");
        // A reference has to be returned in any case, so after the report a bad kind gets the row
        // of the empty target.
        return g_windowLookupTable[kEmptyTargetKind];
    }
    return g_windowLookupTable[kind];
}

const Target_Settings_Row& Settings::GetTargetInfo(int32_t type) const {
    // Unlike a bad window kind, a bad type has no substitute row: FatalInternalError must not
    // return, or the index below would be out of range.
    if (type < 0 || type >= kTargetTypeCount) {
        TheScreen().FatalInternalError("Bad Target Id encountered", "");
    }
    return g_tgtSettingsTable[type];
}

// Goes in two steps: the window kind gives its row, and the target type in that row gives the
// target's settings. A bad kind therefore ends at the settings of the empty target's type.
const Target_Settings_Row& Settings::GetPartnerTargetInfo(int32_t kind) const {
    return GetTargetInfo(LookupWindowSetting(kind).targetType);
}

const char* Settings::lookupDefaultFileSuffix(int32_t kind, int32_t fileId) const {
    // The row is fetched before fileId is examined, so a bad kind is reported even for
    // CSTRUCT_NAME, whose suffix does not depend on the target.
    const Target_File_Suffixes& s = GetPartnerTargetInfo(kind).suffixes;
    const char* suffix = nullptr;
    switch (fileId) {
    case SCRIPT_STARTUP:
    case SCRIPT_NAME:
        suffix = s.script;
        break;
    case CODE_NAME:
        suffix = s.code;
        break;
    case VECTOR_NAME:
        suffix = s.vector;
        break;
    case BUILD_NAME:
        suffix = s.batch;
        break;
    case BEHAVIOR_SAVE_NAME:
        suffix = s.behaviorSave;
        break;
    case MASTER_BEHAVIOR_NAME:
        suffix = s.masterBehavior;
        break;
    case COVERAGE_NAME:
        suffix = s.coverage;
        break;
    case TRACE_NAME:
        suffix = s.trace;
        break;
    case DIS_ASM_NAME:
        suffix = s.disassembly;
        break;
    case SRECORD_NAME:
        suffix = s.srecord;
        break;
    case IHEX_NAME:
        suffix = s.ihex;
        break;
    case IMAGE_NAME:
        suffix = s.image;
        break;
    case CSTRUCT_NAME:
        return "C";
    default:
        break;
    }
    // The result is never null: a file id without a case and a target whose entry is null or empty
    // both give this same text.
    return suffix && *suffix ? suffix : "InvalidFileSuffix";
}

void Settings::GetCommentDelimiters(int32_t type, const char*& start, const char*& end) const {
    const Target_Settings_Row& row = GetTargetInfo(type);
    start = row.commentStart;
    end = row.commentEnd;
}

bool Settings::IsCommandSupported(int32_t type, int32_t commandId) const {
    for (int32_t command : GetTargetInfo(type).commands) {
        // A zero ends the list early, while a full row ends with the array itself. Because the
        // zero is tested first, a commandId of 0 is never reported as supported.
        if (command == 0) {
            return false;
        }
        if (command == commandId) {
            return true;
        }
    }
    return false;
}

int32_t Settings::GetTargetMenuId(int32_t type, int32_t subTarget) const {
    // Called for its range check alone, since type serves as an index in the last line.
    GetTargetInfo(type);
    for (const Sub_Target_Row& row : g_subTgtTable) {
        if (row.type == type && row.subTarget == subTarget) {
            return row.menuId;
        }
    }
    // A sub-target without a row of its own gets the menu of the type's default row, which
    // CheckTables has verified to stand at index type.
    return g_subTgtTable[type].menuId;
}

Settings& TheSettings() {
    // Never destroyed, like the sink that keeps a link to it.
    static Settings* settings = [] {
        // The link is set only once the object is complete, so messages from the constructor's
        // table checks go out before it is in place. The constructor must not call TheSettings,
        // because re-entering the initialization of a static variable is undefined.
        auto* s = new Settings;
        static Settings_Screen_Link link(*s);
        TheScreen().SetSettingsLink(&link);
        return s;
    }();
    return *settings;
}

// type is not checked against a range: any value other than the two hardware types gets the text
// for a simulated target.
const char* Settings::GetLoadFailureText(int32_t type) const {
    // The hardware eTPU and the CPU32 board are written through their debug interface.
    if (type == target_type::ETPU_DBG || type == target_type::TB32) {
        return "The code image could not be written completely into the memory of the hardware target.\n"
               "Check the debug interface and the target's memory configuration.\n"
               "The load is treated as failed.\n";
    }
    return "The code image could not be written completely into the memory of the simulated target.\n"
           "The code probably does not fit the memory map of the selected target.\n"
           "The load is treated as failed.\n";
}
