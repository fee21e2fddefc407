#pragma once
// The one global settings object of an engine program: the option and alert flags, the paths that
// the rest of the system resolves against, what the command line leaves for later consumers (script
// defines, script files, the build define) and the accessors of the target-type, sub-target,
// window-kind and help tables. Built on first use, after the message sink and the product table it
// reports through and reads; once built it serves the sink's questions about flags, the product's name
// and the open project.

#include "common/String_List.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/Target_Tables.h"
#include "engine/scripting/Vrex_Help_Table.h"
#include "engine/scripting/Window_Layout_Table.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class File_Name;
class Project_Script;
class Project_Section_Reader;
class Project_Section_Writer;
class Win_Setting_Data;

// The static tables that the settings check when they are built.
struct Settings_Tables {
    std::span<const Settings_Is_Row> isTable = g_settings_is_table;
    std::span<const Window_Kind_Row> windowKinds = g_windowLookupTable;
    std::span<const Win_Layout_Record> windowLayouts = g_windowLayoutTable;
    std::span<const Enum_Row> enums = g_enumRows;
    std::span<const Target_Settings_Row> targetTypes = g_tgtSettingsTable;
    std::span<const Sub_Target_Row> subTargets = g_subTgtTable;
    std::span<const Vrex_Help_Row> help = VrexHelpTable;
};

class Settings {
public:
    static constexpr size_t kScriptFileSize = 1024;

    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Each broken table is a fatal internal error, except the help table: a row out of place is a plain
    // internal error and a table of the wrong size is unrecoverable.
    static void CheckTables(const Settings_Tables& tables);
    static void CheckIsTable(std::span<const Settings_Is_Row> table);

    // Flags.
    int32_t is(uint32_t id);
    void SetIs(uint32_t id, int32_t value);
    int32_t IsDefault(uint32_t id);

    // Paths.
    void GetProgramPath(File_Name& out) const;
    void SetProgramPath(const char* path);
    int32_t GetProjectFileName(File_Name& out) const;
    void SetProjectFileName(const char* path);
    // 0 and the build script last run; 1 when none is set.
    int32_t GetBuildScriptName(File_Name& out) const;
    void SetBuildScriptName(const File_Name& path);
    void GetDefaultSettingsFile(File_Name& out) const;
    void SetDefaultSettingsFile(const char* path);
    int32_t MakeFullPath(File_Name& path) const;
    int32_t ResolveProjectFile(File_Name& path) const { return MakeFullPath(path); }
    // 1 when the path could not be made relative (no project, or a path that is not absolute).
    int32_t MakeRelativePath(File_Name& path) const;
    int32_t MakeProgramFullPath(File_Name& path) const;
    int32_t MakeProgramRelativePath(File_Name& path) const;
    void SetProjectSuffix(const char* suffix);

    // What the command line stores. A target script pair is ignored (result 1) when the target name
    // is stored already; the first file given for a target wins.
    void SetScriptFile(const char* path);
    int32_t AddTargetScriptFile(const char* targetName, const char* path);
    int32_t TakeScriptFile(File_Name& out);
    int32_t TakeTargetScriptFile(const char* targetName, File_Name& out);
    bool HasCommandLineScripts() const;
    void ClearCommandLineScripts();
    void AddDefine(const char* line);
    void ClearDefines() { m_scriptDefines.clear(); }
    const String_List& GetScriptDefines() const { return m_scriptDefines; }
    void SetAutoRun(int32_t flag) { m_autoRun = flag ? 1 : 0; }
    bool IsAutoRun() const { return m_autoRun != 0; }
    int32_t SetLogFile(const char* path);
    void SetQuiet(int32_t flag);

    // Build define.
    int32_t StoreBuildDefine(const char* text, int32_t isProject);
    int32_t ClearBuildDefine() { return StoreBuildDefine(nullptr, 1); }
    const String_List& GetBuildDefineList() const;
    int32_t GetBuildDefine(char* buffer, size_t size) const;

    // The command line of the windowed and console programs, run once at start: logging, quiet and
    // auto-run operation, script and build defines, command-line script files, the default window
    // layouts and the project to open. Ends the process after the help (unless "-hJustATest") and when
    // an unattended run that logs to a file cannot load its "-p" project.
    void ProcessCommandLine(int32_t count, const char* const* arguments);
    // Makes path the project (full path) and, unless auto run is set, the registry's last project.
    void SaveLastProject(const File_Name& path);
    // 0 when the registry gave a non-empty last project.
    int32_t LoadLastProject(File_Name& out) const;
    // The window layouts of "Default.Settings" beside the program (the one named for the screen's
    // resolution first) onto the window-settings stack; one warning when neither can be read.
    void ReadDefaultSettingsFile();

    // The window-settings stack, most recent entry on top. Entries of states 3 and 4 stay for every
    // window that opens later; the others are taken when they are used.
    void PushWindowSetting(const Win_Setting_Data& setting, int32_t state);
    void PushWindow(const Win_Setting_Data& setting);
    void PushOpenWindow(const Win_Setting_Data& setting);
    void PushDefaultLayouts();
    // 0, or 1 when the file cannot be read. The parse report goes to a temporary folder.
    int32_t ReadWindowSettingsFile(const File_Name& path, int32_t state);
    void ReadProjectWindows(Project_Section_Reader& project);
    // 0 and the top entry when it came from the project; 1 otherwise.
    int32_t PopProjectWindow(Win_Setting_Data& out);
    void PopBestWindow(Win_Setting_Data& wanted);
    void GetDefaultWindowLayout(Win_Setting_Data& setting) const;
    void WriteOpenWindows(Project_Script& project);
    // The last entry of the first run of entries with the state, from the top; null when none.
    Win_Setting_Data* FindWindowSetting(int32_t state) const;
    // Unlinks the entry and hands it to the caller.
    std::unique_ptr<Win_Setting_Data> pop(Win_Setting_Data* entry);
    const Win_Setting_Data* TopWindowSetting() const { return m_windowStack.get(); }

    // The SETTINGS section of the project file: the saved flags and the project build define.
    // Restoring returns 0 at the section's end, 1 when the file ended first.
    int32_t SaveSettings(Project_Section_Writer& writer);
    int32_t RestoreSettings(Project_Section_Reader& reader);

    // The settings' part of a target's named-setting access: sets valid, answers the path ids and
    // returns 1 for every other id.
    int32_t SettingxAccess(int32_t id, int32_t direction, uint8_t& valid, File_Name& path) const;

    // 1 for an index outside the table (the default file and an empty topic then).
    int32_t GetHelpFile(int32_t index, const char*& file, const char*& topic) const;

    // By window kind. A kind outside the table is an internal error answered with the empty target.
    const Window_Kind_Row& LookupWindowSetting(int32_t kind) const;
    const char* GetWindowTypeName(int32_t kind) const { return LookupWindowSetting(kind).typeText; }
    int32_t GetPartnerTarget(int32_t kind) const { return LookupWindowSetting(kind).targetType; }
    int32_t GetWindowClass(int32_t kind) const { return LookupWindowSetting(kind).windowClass; }
    int32_t GetWindowMenuId(int32_t kind) const { return LookupWindowSetting(kind).menuId; }
    int32_t GetWindowHelpIndex(int32_t kind) const { return LookupWindowSetting(kind).helpIndex; }
    int32_t GetWindowCommandId(int32_t kind) const { return LookupWindowSetting(kind).commandId; }
    bool IsFileWindow(int32_t kind) const { return LookupWindowSetting(kind).isFile != 0; }
    const Target_Settings_Row& GetPartnerTargetInfo(int32_t kind) const;
    int32_t GetScriptKind(int32_t kind) const { return GetPartnerTargetInfo(kind).scriptKind; }
    int32_t GetTickCost(int32_t kind) const { return GetPartnerTargetInfo(kind).tickCost; }
    int32_t IsLittleEndianTarget(int32_t kind) const { return GetPartnerTargetInfo(kind).littleEndian; }
    int32_t GetScriptPartnerId(int32_t kind) const { return GetPartnerTargetInfo(kind).scriptPartnerId; }
    int32_t GetTracePartnerId(int32_t kind) const { return GetPartnerTargetInfo(kind).tracePartnerId; }
    int32_t GetLocalsPartnerId(int32_t kind) const { return GetPartnerTargetInfo(kind).localsPartnerId; }
    int32_t GetWatchPartnerId(int32_t kind) const { return GetPartnerTargetInfo(kind).watchPartnerId; }
    int32_t GetStackFramePartnerId(int32_t kind) const {
        return GetPartnerTargetInfo(kind).stackFramePartnerId;
    }
    int32_t GetComplexBkpntPartnerId(int32_t kind) const {
        return GetPartnerTargetInfo(kind).complexBkpntPartnerId;
    }
    int32_t GetThreadsPartnerId(int32_t kind) const { return GetPartnerTargetInfo(kind).threadsPartnerId; }
    int32_t GetWindowIconId(int32_t kind) const { return GetPartnerTargetInfo(kind).iconId; }
    const char* lookupDefaultFileSuffix(int32_t kind, int32_t fileId) const;

    // By target type. A type outside the table is a fatal internal error.
    const Target_Settings_Row& GetTargetInfo(int32_t type) const;
    int32_t GetTimersPartnerId(int32_t type) const { return GetTargetInfo(type).timersPartnerId; }
    int32_t GetSourcePartnerId(int32_t type) const { return GetTargetInfo(type).sourcePartnerId; }
    int32_t GetIsrScriptPartnerId(int32_t type) const { return GetTargetInfo(type).isrScriptPartnerId; }
    uint32_t GetBkpntOpcode(int32_t type) const { return GetTargetInfo(type).bkpntOpcode; }
    int32_t GetBkpntOpcodeSize(int32_t type) const { return GetTargetInfo(type).bkpntOpcodeSize; }
    int32_t IsBkpntWordAligned(int32_t type) const { return GetTargetInfo(type).bkpntWordAligned; }
    int32_t GetTargetImageIndex(int32_t type) const { return GetTargetInfo(type).imageIndex; }
    void GetCommentDelimiters(int32_t type, const char*& start, const char*& end) const;
    // The warning of a code load whose image did not reach the memory of a target of the type.
    const char* GetLoadFailureText(int32_t type) const;
    bool IsCommandSupported(int32_t type, int32_t commandId) const;
    bool CanGenerateInterrupts(int32_t type) const { return GetTargetInfo(type).canGenerateInterrupts == 1; }
    bool CanBeInterrupted(int32_t type) const { return GetTargetInfo(type).canBeInterrupted == 1; }
    bool CanBeMaster(int32_t type) const { return GetTargetInfo(type).canBeMaster == 1; }
    bool CanBeSlave(int32_t type) const { return GetTargetInfo(type).canBeSlave == 1; }
    bool SupportsBackdoorScripting(int32_t type) const {
        return GetTargetInfo(type).supportsBackdoorScripting == 1;
    }
    bool HasScriptMenu(int32_t type) const { return GetTargetInfo(type).noScriptMenu == 0; }
    // The type's commands that the frame grays.
    bool IsCommandDisabled(int32_t type, int32_t command) const {
        for (const int32_t id : GetTargetInfo(type).commands) {
            if (id == 0) {
                break;
            }
            if (id == command) {
                return true;
            }
        }
        return false;
    }
    int32_t GetTargetMenuId(int32_t type, int32_t subTarget) const;

    // The product row of the running program.
    int32_t GetRunningProduct() const { return m_product; }

private:
    bool InRange(uint32_t id);
    // The stored file handed out: "-" as it stands, any other resolved against the project folder.
    void HandOutScriptFile(const char* file, File_Name& out) const;

    std::unique_ptr<File_Name> m_projectFile;
    std::unique_ptr<File_Name> m_programFile;
    std::unique_ptr<File_Name> m_buildScript;
    std::unique_ptr<File_Name> m_defaultSettingsFile;
    String_List m_scriptDefines;
    // Target name, with the script file as its object.
    String_List m_targetScriptFiles;
    char m_scriptFile[kScriptFileSize] = {};
    int32_t m_useProjectBuildDefine = 1;
    String_List m_projectBuildDefine;
    String_List m_commandLineBuildDefine;
    uint8_t m_autoRun = 0;
    std::unique_ptr<Win_Setting_Data> m_windowStack;
    int32_t m_product = 0;
    uint8_t m_is[kSettingsIsCount] = {};
};

Settings& TheSettings();
