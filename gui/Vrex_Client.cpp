/*
 * Runs the main window's client area: it turns menu commands into engine calls, opens and closes
 * the MDI windows, and advances a running simulation in slices from the idle action. IdleAction is
 * the motor: its first status refresh opens the project, and later calls run the engine, serve
 * scripts that want window work and repaint. Most commands end in refresh_windows, which passes
 * one record through all windows and then updates the status bar. Windows are made in
 * create_window from a layout record, whether it comes from a menu, a loaded executable or the
 * project.
 */
#include "gui/Vrex_Client.h"

#include "common/Registry_Access.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/framework/trace/ComplexBkpnts.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "engine/scripting/products/Products_Info.h"
#include "engine/scripting/run/Script_Run.h"
#include "engine/wiring/Engine_Wiring.h"
#include "engine/wiring/Project_Opening.h"
#include "gui/Fast_Text_Win.h"
#include "gui/Logic_Dialog.h"
#include "gui/Placeholder_Win.h"
#include "gui/Scope_Win.h"
#include "gui/Slow_Text_Win.h"
#include "gui/Source_Code_Win.h"
#include "gui/TmyDecoratedMDIFrame.h"
#include "gui/TopDialog.h"
#include "gui/Top_Mdi_Win.h"
#include "gui/Vrex_Application.h"
#include "gui/Vrex_Resources.h"
#include "platform/owl/Dialogs.h"
#include "platform/owl/Menu.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Spawn.h"
#include "platform/win/System_Info.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr const char* kBuilding = "Building target environment and loading code ...";
constexpr const char* kReady = "Ready to roll!";
constexpr const char* kNoTargets = "No targets were created";
constexpr const char* kSaveQuestion =
    "Do you want to save the active project file?\nThe project stores the window positions, files, etc";
constexpr const char* kSaveCaption = "Save Project?";

// Process-wide, as the idle action's guards are.
int32_t IdleNesting = 0;
// Set before the one automatic Go, so later idle calls don't start an unattended run again after
// it stops.
bool AutoRunLatch = false;
bool TargetsBuilt = false;
// Starts true because the first refresh comes from IdleAction, which asks for no menus; this flag
// makes it build them all the same.
bool MenusDirty = true;

// A run or step command: its run type, and whether its count is asked for.
struct Run_Command {
    uint32_t id;
    int32_t runType;
};

// Two ids may share a run type, as 131 and 137 do. They differ in the count, which CmRunCommand
// asks for with 137 and takes as 1 with 131.
constexpr Run_Command kRunCommands[] = {
    {141, RUN_STEP_INTO},
    {147, RUN_STEP_OVER},
    {151, RUN_STEP_OUT},
    {131, RUN_STEP_ASM},
    {137, RUN_STEP_ASM},
    {115, RUN_STEP_SCRIPT},
    {111, RUN_STEP_ANYTHING},
    {403, RUN_TO_TIME},
    {412, RUN_GO},
    {118, RUN_STEP_THREAD},
    {119, RUN_STEP_CHANNEL_THREAD},
    {123, RUN_STEP_ANGLE_TICK},
    {124, RUN_STEP_TEETH},
    {125, RUN_STEP_TEETH},
};

constexpr uint32_t CM_STEP_ASM_N = 137;
constexpr uint32_t CM_TEETH_N = 125;
constexpr uint32_t CM_OPEN_ALL = 1271;
constexpr uint32_t CM_CLOSE_ALL = 1272;
constexpr uint32_t CM_PRIMARY_SCRIPT = 768;
// An interrupt script whose menu text is longer than this gets no menu item.
constexpr size_t kMaxScriptItem = 1998;
// Workshop n has the id 650 + n, and the command table admits 650 to 665.
constexpr uint32_t FIRST_WORKSHOP_ID = 650;
// A window record of no target opens on the latest of this family.
constexpr int32_t kTpuFamily = 2;

// Writes a single id as a range of one, since range rows pass the id to the handler. A plain row
// calls its handler without it.
#define ONE(id, handler)                                                                                     \
    { id, nullptr, id, handler }

const owl::TResponseEntry<Vrex_Client> kCommands[] = {
    ONE(141, &Vrex_Client::CmRunCommand),
    ONE(147, &Vrex_Client::CmRunCommand),
    ONE(151, &Vrex_Client::CmRunCommand),
    ONE(131, &Vrex_Client::CmRunCommand),
    ONE(137, &Vrex_Client::CmRunCommand),
    ONE(115, &Vrex_Client::CmRunCommand),
    ONE(111, &Vrex_Client::CmRunCommand),
    ONE(118, &Vrex_Client::CmRunCommand),
    ONE(119, &Vrex_Client::CmRunCommand),
    ONE(403, &Vrex_Client::CmRunCommand),
    {123, nullptr, 125, &Vrex_Client::CmRunCommand},
    {vrex_res::CM_GO, &Vrex_Client::CmGo},
    {418, &Vrex_Client::CmStop},
    {500, &Vrex_Client::CmReset},
    {501, &Vrex_Client::CmResetAndGo},
    ONE(602, &Vrex_Client::CmBkptsAll),
    ONE(604, &Vrex_Client::CmBkptsAll),
    ONE(606, &Vrex_Client::CmBkptsAll),
    ONE(608, &Vrex_Client::CmBkptsAll),
    ONE(610, &Vrex_Client::CmBkptsAll),
    ONE(622, &Vrex_Client::CmBkptsActive),
    ONE(624, &Vrex_Client::CmBkptsActive),
    ONE(626, &Vrex_Client::CmBkptsActive),
    ONE(630, &Vrex_Client::CmBkptsActive),
    ONE(634, &Vrex_Client::CmBkptsActive),
    {636, nullptr, 638, &Vrex_Client::CmBkptsActive},
    {650, nullptr, 665, &Vrex_Client::ActivateWorkshop},
    {632, &Vrex_Client::CmAddressBkpt},
    {206, &Vrex_Client::CmCloseStartupScript},
    {vrex_res::CM_REDRAW_ALL, &Vrex_Client::CmRedrawAll},
    {2305, &Vrex_Client::CmCursorToPc},
    {2921, &Vrex_Client::CmListBkpnts},
    {2802, &Vrex_Client::CmAbout},
    {2353, &Vrex_Client::CmDevelopment},
    {2315, &Vrex_Client::CmTraceOptions},
    ONE(260, &Vrex_Client::OpenHelpFromWParam),
    ONE(157, &Vrex_Client::OpenHelpFromWParam),
    ONE(421, &Vrex_Client::OpenHelpFromWParam),
    ONE(649, &Vrex_Client::OpenHelpFromWParam),
    ONE(669, &Vrex_Client::OpenHelpFromWParam),
    ONE(1700, &Vrex_Client::OpenHelpFromWParam),
    ONE(2101, &Vrex_Client::OpenHelpFromWParam),
    ONE(2355, &Vrex_Client::OpenHelpFromWParam),
    ONE(2800, &Vrex_Client::OpenHelpFromWParam),
    {2803, nullptr, 2807, &Vrex_Client::OpenHelpFromWParam},
    {2811, nullptr, 2818, &Vrex_Client::OpenHelpFromWParam},
};

// The help commands of the menus and the rows of the help table they open.
struct Help_Command {
    uint32_t command;
    int32_t index;
};

// Searched by command, so the order of the rows is free; a command without a row ends in the
// unrecoverable error of OpenHelpFromWParam.
constexpr Help_Command kHelpCommands[] = {
    {260, 73},   {157, 74},   {421, 75},   {649, 76},   {669, 77},   {2355, 79},
    {1700, 78},  {2101, 80},  {2800, 110}, {2803, 111}, {2807, 112}, {2806, 114},
    {2805, 113}, {2811, 115}, {2813, 116}, {2815, 117}, {2817, 118}, {2818, 119},
};

#undef ONE

// The tool-bar image of a stopped run, by stop reason (0 to 18); 22 for any other.
constexpr int32_t kStopImages[] = {22, 21, 22, 23, 24, 25, 26, 27, 28, 32,
                                   33, 34, 31, 29, 37, 35, 38, 30, 36};
constexpr int32_t kOtherStopImage = 22;
// While running, images 0 to 20 are shown in turn, which keeps them apart from the stop images
// that begin at 21.
constexpr int32_t kRunningImages = 21;

int32_t StopImage(int32_t reason) {
    const auto count = static_cast<int32_t>(sizeof kStopImages / sizeof kStopImages[0]);
    // Reason 3 gives image 23. Zero, negative reasons and those from 19 up get image 22, so no
    // value reads outside the table.
    return reason > 0 && reason < count ? kStopImages[reason] : kOtherStopImage;
}

// The stops at a script's line: the script window is the one to bring to the top.
bool IsScriptStop(int32_t reason) {
    return reason == 4 || reason == STOP_SCRIPT_BKPNT || reason == STOP_SCRIPT_STEP;
}

} // namespace

Vrex_Client::Vrex_Client()
    : m_search(std::make_unique<Text_Search>()), m_link(std::make_unique<Client_Link>(Client_Link{this})) {
    m_manager.SetClientLink(m_link.get());
    WireEngine(m_manager, Script_Program::VREX);
    TheScreen().RegisterObjMgr(&m_manager);
    win::OsVersionInfo version;
    // Stays true if the version can't be read, so the setting then says NT family.
    bool nt = true;
    if (win::GetVersionEx(version)) {
        nt = version.platformId == win::VER_PLATFORM_WIN32_NT;
    } else {
        TheScreen().Warning("Unable to read version info", "");
    }
    TheSettings().SetIs(OS_IS_NT_FAMILY, nt ? 1 : 0);
    ResetWorkshops();
}

Vrex_Client::~Vrex_Client() {
    // The children first: a window may still read its target.
    CloseChildren();
    // The main window handle and the screen's object manager are shared by the process. They are
    // cleared only if they still refer to this client, so that a registration made by another one
    // survives.
    if (m_frame && MainWindowHandle() == m_frame->GetHandle()) {
        SetMainWindowHandle(nullptr);
    }
    if (TheScreen().GetObjMgr() == &m_manager) {
        TheScreen().RegisterObjMgr(nullptr);
    }
}

int32_t Vrex_Client::GetIdleNesting() {
    return IdleNesting;
}

bool Vrex_Client::Find(uint32_t commandId, bool run) {
    return owl::FindInTable(*this, kCommands, commandId, run) || TMDIClient::Find(commandId, run);
}

// Names the id ranges meant for EvCommand. An id let through here that fits none of EvCommand's
// branches is an unrecoverable error there.
bool Vrex_Client::IsClientCommand(uint32_t id) {
    return (id >= 4000 && id <= 4799) || (id >= 6000 && id <= 6127) || (id >= 5000 && id <= 5255);
}

// Sorts the ids of menus built at run time. A static code names a partner and opens its window,
// 6000 to 6127 selects a target, and a dynamic code is split into a plain menu command and the
// target it was made for.
int32_t Vrex_Client::EvCommand(uint32_t id) {
    const auto code = static_cast<int32_t>(id);
    if (Top_Obj_Mgr::IsStaticFunctionCode(code)) {
        open_partner_window(code);
    } else if (id >= 6000 && id <= 6127) {
        ActivateTarget(id);
    } else if (Top_Obj_Mgr::IsDynamicFunctionCode(code)) {
        int32_t command = code;
        int32_t target = NO_TARGET;
        if (m_manager.ConvertDynamicFunctionCodeToStatic(command, target) != 0) {
            return 0;
        }
        // An empty list means no exclusions for opening, and gives closing nothing to strike out.
        String_List none;
        if (command == static_cast<int32_t>(CM_OPEN_ALL)) {
            view_source_files(target, none);
        } else if (command == static_cast<int32_t>(CM_CLOSE_ALL)) {
            close_source_windows(target, none);
        }
    } else {
        TheScreen().Unrecoverable("Bad WPARAM passed to Vrex_Client::EvCommand()", "");
    }
    return 0;
}

// Takes a target id, which is the slot index plus FIRST_TARGET_ID, not the index itself. The
// refresh then rebuilds the menus, since the View menu depends on the active target.
void Vrex_Client::ActivateTarget(uint32_t id) {
    m_manager.ActivateTarget(static_cast<int32_t>(id));
    RefreshStatus(false);
}

// Makes the window for a layout record, or returns null if no usable target or partner exists or a
// source file has no text. The class is chosen by window kind, and the partner found here is the
// one the window keeps for its life.
Top_Mdi_Win* Vrex_Client::create_window(Win_Setting_Data& info) {
    Settings& settings = TheSettings();
    int32_t* words = info.layout.words;
    // A record whose target is missing is moved to a target of the fallback family. The new index
    // is written into the record because the partner search below reads it from there.
    if (!m_manager.IsValidTargetIndex(words[WL_TARGET], false)) {
        words[WL_TARGET] = m_manager.GetFirstTargetOfFamily(kTpuFamily);
        if (!m_manager.IsValidTargetIndex(words[WL_TARGET], false)) {
            return nullptr;
        }
    }
    Top_Obj_Mgr::Saved_Window saved;
    saved.fileName = info.file.path() ? info.file.path() : "";
    saved.partnerId = info.Kind();
    saved.targetIndex = info.Target();
    Top_Partner* partner = m_manager.FindPartnerForWindow(saved);
    if (!partner) {
        return nullptr;
    }
    const int32_t kind = info.Kind();
    const int32_t family = m_manager.GetTargetFamily(partner->GetTargetIndex());
    // A source window without text would have nothing to show, so none is opened. The warning is
    // left out of an unattended run, where nobody could answer it.
    if (!partner->vtp_HasText() && settings.IsFileWindow(kind) &&
        kind == settings.GetSourcePartnerId(family)) {
        if (!settings.IsAutoRun()) {
            File_Name file;
            partner->vtp_GetFileName(file, false);
            TheScreen().Warning(
                "A window representing the following file could not be opened because the file "
                "could not be opened.\r\n",
                file.path() ? file.path() : "");
        }
        return nullptr;
    }
    Top_Mdi_Win* window = nullptr;
    switch (settings.GetWindowClass(kind)) {
    case 0:
        window = new Fast_Text_Win(*this, m_manager, info, *partner);
        break;
    case 1:
        window = new Slow_Text_Win(*this, m_manager, info, *partner);
        break;
    case 4:
        window = new Source_Code_Win(*this, m_manager, info, *partner);
        break;
    case 2:
        window = new Scope_Win(*this, m_manager, info, *partner);
        break;
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
        window = new Placeholder_Win(*this, m_manager, info, *partner);
        break;
    default:
        TheScreen().Unrecoverable("Vrex_Client::create_window(Win_Setting_Data &l_info)", "");
        return nullptr;
    }
    window->Create();
    // RestoreSettings is virtual and so is called on the finished window; from the base
    // constructor it would not reach the derived class.
    window->RestoreSettings(info);
    return window;
}

// Opens a window for the partner behind a menu code. It starts with the default layout of the
// partner's kind and lets the settings replace it with the best layout saved for that file and
// target.
Top_Mdi_Win* Vrex_Client::open_partner_window(int32_t code) {
    Top_Partner* partner = m_manager.GetPartnerClassFromDynamicFunctionCode(code);
    if (!partner) {
        return nullptr;
    }
    Win_Setting_Data info(g_windowLayoutTable[partner->GetPartnerId()]);
    info.layout.words[WL_TARGET] = partner->GetTargetIndex();
    partner->vtp_GetFileName(info.file, false);
    TheSettings().PopBestWindow(info);
    // PopBestWindow may have changed the record, so target and file are set again; otherwise
    // create_window could look for a different partner.
    info.layout.words[WL_TARGET] = partner->GetTargetIndex();
    info.file.clear();
    partner->vtp_GetFileName(info.file, false);
    // The window joins its saved workshops, the active one, and those that have its target as
    // primary. With a saved mask of 0x0001, workshop 2 active and the target primary in workshop
    // 3, the mask becomes 0x000D.
    uint32_t mask = static_cast<uint32_t>(info.layout.words[WL_WORKSHOP_MASK]) | (1u << m_activeWorkshop);
    for (int32_t n = 0; n < kWorkshops; ++n) {
        if (m_workshops[n].primaryTarget == partner->GetTargetIndex()) {
            mask |= 1u << n;
        }
    }
    info.layout.words[WL_WORKSHOP_MASK] = static_cast<int32_t>(mask & kAllWorkshops);
    return create_window(info);
}

namespace {

struct File_Command {
    int32_t command;
    int32_t kind;
    // Uses the target's current file without asking, provided one is set.
    bool fast;
    // Selects a save dialog, in which the file need not exist yet.
    bool save;
};

// Maps a menu command to a file kind. Commands 207 and 210 both load an executable, but 207 asks
// for the name while 210 takes the current file again.
constexpr File_Command kFileCommands[] = {
    {207, 645, false, false}, {210, 645, true, false},  {201, 646, false, false}, {202, 646, true, false},
    {203, 647, false, true},  {205, 644, false, false}, {220, 648, false, false}, {221, 648, true, false},
    {238, 652, false, true},  {247, 653, false, true},  {248, 654, false, true},  {249, 655, false, true},
    {225, 649, true, false},
};

struct File_Filter {
    int32_t kind;
    const char* description;
    // One dialog entry may cover several suffixes; "*" gives the pattern "*.*".
    std::vector<const char*> suffixes;
};

// Rows of the same kind become the entries of one dialog in this order. The filter index counts
// only the rows of that kind, from 1, so moving a row changes which entry it selects.
const File_Filter kFileFilters[] = {
    {645, "Elf/Dwarf", {"ELF"}},
    {645, "Byte Craft", {"COD"}},
    {645, "Common Object Format", {"Coff", "Out", "0", "E16", "E32", "E68"}},
    {645, "Moto S Record", {"S19", "S16"}},
    {645, "Intel Hex", {"IHex", "Hex"}},
    {645, "TPU Assembler Make", {"Asc"}},
    {645, "MC33816 Assembly", {"Bin"}},
    {645, "Generic Structured Executable", {"Gxs"}},
    {645, "All Files", {"*"}},
    {649, "Build", {"Bat"}},
    {646, "Script Command", {"TpuCommand", "ETpuCommand", "IjdCommand", "Cpu32Command", "PpcCommand", "Cmd"}},
    {647, "Script Report", {"Report"}},
    {644, "Script Command", {"TpuCommand", "ETpuCommand", "IjdCommand", "Cpu32Command", "PpcCommand", "Cmd"}},
    {648, "Vector", {"Vector", "Vec"}},
    {650, "Behavior Verification", {"BV", "EBV"}},
    {652, "Coverage Statistics", {"Coverage", "Cov"}},
    {653, "Trace Buffer", {"Trace"}},
    {654, "Symbol Table", {"SymTable"}},
    {655, "Code Report", {"CodeReport"}},
    {656, "Assembly", {"Asm", "S16", "S32"}},
    {659, "Orvanta Image", {"Image"}},
    {660, "C Data Structure", {"C", "Cpp"}},
    {657, "SRecord", {"S19"}},
    {658, "Intel Hex", {"Hex", "Ihex"}},
};

const char* FileDialogTitle(int32_t kind) {
    switch (kind) {
    case 645:
        return "Load Executable (Source Code)";
    case 646:
        return "Open Primary Script Commands File";
    case 647:
        return "Save Primary Script Commands Report File";
    case 644:
        return "Open Startup Script Commands File";
    case 648:
        return "Open Test Vector File";
    case 649:
        return "Open Automatic Build File";
    case 650:
        return "Save Master Behavior Verification File";
    case 652:
        return "Save Coverage Statistics";
    case 653:
        return "Save Trace Buffer to a File";
    case 656:
        return "Save Assembly File";
    case 659:
        return "Save Orvanta Image File";
    case 660:
        return "Save C Data Structure File";
    case 657:
        return "Save Moto S Record File";
    case 658:
        return "Save Intel Hexadecimal File";
    default:
        return "";
    }
}

// "*.a;*.b" of a filter row.
std::string FilterPattern(const File_Filter& row) {
    // Without a suffix the pattern would be empty, and the pop_back below needs at least one
    // character.
    if (row.suffixes.empty()) {
        TheScreen().FatalInternalError("Bad table entry, InitializeFileOpenTable", "");
    }
    std::string pattern;
    for (const char* suffix : row.suffixes) {
        // IHex and Hex give "*.IHex;*.Hex;" and the last semicolon is then taken off.
        pattern += std::string("*.") + suffix + ";";
    }
    pattern.pop_back();
    return pattern;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    return Text::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

// The path without its extension, for comparing a report with its script.
std::string WithoutExtension(const File_Name& name) {
    // "dir/run.TpuCommand" and "dir/run.Report" both give "dir/run", which DoFile takes as a sign
    // that the report belongs to the script.
    const std::filesystem::path path(name.path() ? name.path() : "");
    return (path.parent_path() / path.stem()).string();
}

} // namespace

// Asks for a file of one kind and returns 0 with the name set. It returns 1 and leaves the name
// alone if the dialog is not accepted, the target is invalid or the manager is running.
int32_t Vrex_Client::GetFileNameFromUser(int32_t targetIndex, int32_t kind, File_Name& name, bool save) {
    std::vector<std::string> patterns;
    for (const File_Filter& row : kFileFilters) {
        // Patterns are built for all rows, so the index n below fits both tables, and a row
        // without suffixes is noticed whatever kind is asked for.
        patterns.push_back(FilterPattern(row));
    }
    if (!m_manager.IsValidTargetIndex(targetIndex, false) || m_manager.IsRunning(1)) {
        return 1;
    }
    Top_Target* target = m_manager.GetTarget(targetIndex);
    File_Name current;
    bool isSet = false;
    target->GetFileName(kind, current, isSet, false);
    std::string folder;
    std::string initialName;
    // The dialog opens at the target's current file if it has one, otherwise in the folder of the
    // project file with no name filled in.
    if (isSet && current.path()) {
        folder = std::filesystem::path(current.path()).parent_path().string();
        initialName = current.path();
    } else {
        File_Name project;
        TheSettings().GetProjectFileName(project);
        folder = std::filesystem::path(project.path() ? project.path() : "").parent_path().string();
    }
    const char* defaultSuffix =
        TheSettings().lookupDefaultFileSuffix(m_manager.GetTargetFamily(targetIndex), kind);
    // This includes the dot, so the comparison below skips the first character and needs a length
    // above 1.
    const std::string extension =
        initialName.empty() ? "" : std::filesystem::path(initialName).extension().string();
    std::string filter;
    int32_t rows = 0;
    int32_t byExtension = 0;
    int32_t byDefault = 0;
    std::string selectedPattern;
    for (size_t n = 0; n < std::size(kFileFilters); ++n) {
        const File_Filter& row = kFileFilters[n];
        if (row.kind != kind) {
            continue;
        }
        ++rows;
        // A dialog entry is two fields, the text shown and the pattern, each closed by a bar, as
        // in "Trace Buffer (*.Trace)|*.Trace|".
        filter += std::string(row.description) + " (" + patterns[n] + ")|" + patterns[n] + "|";
        for (const char* suffix : row.suffixes) {
            // The first row that fits is kept. The current file's extension is preferred to the
            // default suffix, and the first row serves if neither fits.
            if (byExtension == 0 && extension.size() > 1 && SameNoCase(extension.substr(1), suffix)) {
                byExtension = rows;
            }
            if (byDefault == 0 && defaultSuffix && SameNoCase(defaultSuffix, suffix)) {
                byDefault = rows;
            }
        }
        // Decided again at each row, so a later match replaces an earlier choice. For kind 645
        // with no current file and a default suffix of Hex, row 1 is taken first, then row 5 finds
        // Hex and its pattern replaces the first.
        if (rows == (byExtension != 0 ? byExtension : byDefault != 0 ? byDefault : 1)) {
            selectedPattern = patterns[n];
        }
    }
    if (rows == 0) {
        TheScreen().FatalInternalError("Vrex_Client::GetFileNameFromUser(), no type match", "");
        return 1;
    }
    owl::TOpenSaveDialog::TData data;
    data.filter = filter;
    // Must follow the same preference as the pattern chosen in the loop, or the default extension
    // would belong to another entry.
    data.filterIndex = byExtension != 0 ? byExtension : byDefault != 0 ? byDefault : 1;
    data.fileName = initialName;
    data.initialDir = folder;
    data.defaultExt = selectedPattern;
    data.fileMustExist = !save;
    if (owl::TOpenSaveDialog(this, data, FileDialogTitle(kind), save).Execute() != win::IDOK) {
        return 1;
    }
    name.set(data.fileName.c_str());
    return 0;
}

int32_t Vrex_Client::DoFileIoWithProgress(int32_t targetIndex, const FileIoData& request, bool restore) {
    // The progress dialog is not built: every request runs on this thread.
    return m_manager.GetTarget(targetIndex)->DoFileIo(request, restore);
}

// Carries out one file command for one target. It repeats the choice of a file until the request
// succeeds or the user gives up, then brings windows and menus up to date for what was loaded.
void Vrex_Client::DoFile(int32_t targetIndex, int32_t id) {
    const File_Command* row = nullptr;
    for (const File_Command& command : kFileCommands) {
        row = command.command == id ? &command : row;
    }
    if (!row) {
        TheScreen().InternalError("Table entry not found, Vrex_Client::DoFile()", "");
        return;
    }
    if (!m_manager.IsValidTargetIndex(targetIndex, false)) {
        return;
    }
    Top_Target* target = m_manager.GetTarget(targetIndex);
    File_Name current;
    bool isSet = false;
    target->GetFileName(row->kind, current, isSet, false);
    bool reportFollows = false;
    // If the present report has the script's name apart from the extension, the two count as a
    // pair. Choosing next.TpuCommand then sets next.Report as the second path as well.
    if (id == 201 || id == 203) {
        File_Name script;
        File_Name report;
        bool scriptSet = false;
        bool reportSet = false;
        target->GetFileName(646, script, scriptSet, false);
        target->GetFileName(647, report, reportSet, false);
        reportFollows =
            scriptSet && reportSet && SameNoCase(WithoutExtension(script), WithoutExtension(report));
    }
    bool tried = false;
    for (;;) {
        File_Name name;
        // The current name is used for the first attempt alone. If that fails, the dialog is
        // shown, so a file that can't be loaded isn't tried over and over.
        if (row->fast && isSet && !tried) {
            name.copy(current);
        } else if (GetFileNameFromUser(targetIndex, row->kind, name, row->save) != 0) {
            return;
        }
        tried = true;
        String_List formerWithoutWindow;
        // The list starts with every source file, and closing strikes out those that had a window.
        // With a.c and b.c loaded and b.c on screen, a.c remains, so only b.c is opened again
        // after the load.
        if (row->kind == 645) {
            int32_t it = -1;
            while (m_manager.NextPartner(targetIndex, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
                File_Name file;
                if (m_manager.GetPartner(it)->vtp_GetFileName(file, false) == 0 && file.path()) {
                    formerWithoutWindow.add(file.path(), nullptr, String_List::ADD_BACK);
                }
            }
            close_source_windows(targetIndex, formerWithoutWindow);
        }
        FileIoData request;
        request.fileId = row->kind;
        request.path.copy(name);
        if (reportFollows) {
            request.secondPath.replace_ext(name, "Report");
        }
        request.interactive = 1;
        // A failed request goes back to the top of the loop, where the user can pick another file
        // or cancel.
        if (DoFileIoWithProgress(targetIndex, request, false) != 0) {
            continue;
        }
        if (row->kind == 645) {
            int32_t it = -1;
            // Checked first because view_source_files warns if there are no source files, which
            // would be wrong for an image loaded without them.
            if (m_manager.NextPartner(targetIndex, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
                view_source_files(targetIndex, formerWithoutWindow);
            }
        } else if (row->kind == 648) {
            // Scope windows hold channel lists that a new vector file can change, so each one
            // reloads its own.
            for (owl::TMDIChild* child : GetMDIChildren()) {
                if (auto* scope = dynamic_cast<Scope_Win*>(child)) {
                    scope->ReloadChannelLists();
                }
            }
        } else if (row->kind == 649) {
            // After the build file has run, the executable is loaded again. The nested call
            // handles kind 645 and so goes no deeper.
            DoFile(targetIndex, 210);
        }
        // Only a loaded executable asks for new menus, because the Source menu lists its files.
        // Titles are redone for each kind.
        refresh_windows(row->kind == 645 ? 1 : 0, 1, 0, 1, 0, 0, 1);
        return;
    }
}

void Vrex_Client::ShowTraceOptions(int32_t targetIndex) {
    if (m_manager.IsValidTargetIndex(targetIndex, false)) {
        TraceDialog(*this, m_manager.GetTarget(targetIndex)->GetTrace(), targetIndex).Execute();
    }
}

void Vrex_Client::CmTraceOptions() {
    ShowTraceOptions(m_manager.GetActiveTarget());
}

// Returns 0 if the dialog was accepted and 1 otherwise; the mask is both the starting choice and
// the result.
int32_t Vrex_Client::AskChannelGroup(const char* caption, Top_Target& target, uint32_t& mask) {
    ChannelGroupDialog dialog(this, *this, caption, target, mask);
    return dialog.Execute() == win::IDOK ? 0 : 1;
}

bool Vrex_Client::AskInteger(const char* text, int32_t& value, bool& hex) {
    // Without an answer function the question counts as cancelled. The caller's value and number
    // base are offered as the starting point and may be replaced.
    return m_integerAnswer && m_integerAnswer(text, value, hex);
}

bool Vrex_Client::AskSearchString(Text_Search& search) {
    std::string request;
    // A missing answer function and a refusal are treated alike: history and search stay as they
    // were.
    if (!m_searchAnswer || !m_searchAnswer(request)) {
        return false;
    }
    m_searchHistory.add_recent(request.c_str(), 20, 0);
    search.set(request.c_str());
    return true;
}

void Vrex_Client::ShowStatusLine(int32_t line) {
    char text[32];
    std::snprintf(text, sizeof text, "Line %d", line);
    SetField(FIELD_LINE, text);
}

void Vrex_Client::StartRun(int32_t runType, int32_t count) {
    m_manager.StartRun(runType, m_manager.GetActiveTarget(), count, -4);
}

void Vrex_Client::CmRunCommand(uint32_t id) {
    // An id without a row in kRunCommands runs as a plain Go.
    int32_t runType = RUN_GO;
    for (const Run_Command& command : kRunCommands) {
        if (command.id == id) {
            runType = command.runType;
        }
    }
    int32_t count = 1;
    if (id == CM_STEP_ASM_N || id == CM_TEETH_N) {
        const bool asm_ = id == CM_STEP_ASM_N;
        const uint32_t hexOption = asm_ ? ::MEM_WIN_STEP_MULTIPLE_HEX : ::MEM_WIN_TOOTH_MULTIPLE_HEX;
        // The question starts from the count given last time, kept separately for instructions and
        // teeth, and each has its own hex setting. Cancelling returns before either is changed.
        int32_t value = asm_ ? m_stepAsmMultiple : m_toothMultiple;
        bool hex = TheSettings().is(hexOption) != 0;
        if (!AskInteger(asm_ ? "Enter the number of assembly instructions to step"
                             : "Enter the number of angle teeth to run",
                        value, hex)) {
            return;
        }
        (asm_ ? m_stepAsmMultiple : m_toothMultiple) = value;
        TheSettings().SetIs(hexOption, hex ? 1 : 0);
        count = value;
    }
    StartRun(runType, count);
}

void Vrex_Client::CmStop() {
    // Has to be read before StopAll, which ends the run. A source window may open by itself only
    // if something was running and the option is on; pressing Stop while idle opens none.
    const bool noAutoOpen = !(m_manager.IsRunning(0) && TheSettings().is(::IDE_AUTO_OPEN_SRC_WIN));
    m_manager.StopAll(STOP_USER);
    refresh_windows(0, 1, 1, 0, 0, 0, noAutoOpen ? 1 : 0);
}

void Vrex_Client::CmReset() {
    TheScreen().SetQuiet(false);
    m_manager.ResetAll();
    refresh_windows(0, 1, 1, 0, 0, 0, 1);
}

void Vrex_Client::CmResetAndGo() {
    CmReset();
    CmGo();
}

// Applies one breakpoint command to one target. The ids come in pairs, such as 602 for all targets
// and 622 for the active one, which share a case because the caller has already picked the target.
void Vrex_Client::DoBkpts(uint32_t id, int32_t targetIndex) {
    BkpntMgr& bkpnts = m_manager.GetBkpntMgr();
    switch (id) {
    case 602:
    case 622:
        bkpnts.DisableAll(targetIndex);
        break;
    case 604:
    case 624:
        bkpnts.EnableAll(targetIndex);
        break;
    case 606:
    case 626:
        bkpnts.RemoveTags(targetIndex, BKPNT_SOURCE, GenericBkpnt::NO_TAG);
        break;
    case 608:
    case 630:
        bkpnts.RemoveScriptBkpnts(targetIndex);
        break;
    case 610:
    case 634:
        m_manager.GetTarget(targetIndex)->GetMemMap().ClearAddressBkpnts();
        break;
    case 636:
    case 637:
        // Complex breakpoints are held by the manager for all targets together, so the index is
        // not used for 636 to 638. These commands come through CmBkptsActive, which makes a single
        // call.
        m_manager.GetComplexBkpnts().EnableAll(id == 636);
        break;
    case 638:
        m_manager.GetComplexBkpnts().DeleteAll();
        break;
    default:
        TheScreen().Unrecoverable("Bad WPARAM passed to Vrex_Client::DoBkpts()", "");
    }
}

void Vrex_Client::CmBkptsAll(uint32_t id) {
    // NextTarget starts from NO_TARGET and moves the index on until it returns nonzero. One
    // refresh after the loop serves all the targets.
    int32_t it = NO_TARGET;
    while (m_manager.NextTarget(it) == 0) {
        DoBkpts(id, it);
    }
    refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Vrex_Client::CmBkptsActive(uint32_t id) {
    DoBkpts(id, m_manager.GetActiveTarget());
    refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Vrex_Client::CmAddressBkpt() {
    Top_Mem_Map& map = m_manager.GetTarget(m_manager.GetActiveTarget())->GetMemMap();
    // The last breakpoint address is offered first, shown in hex; cancelling adds nothing.
    auto value = static_cast<int32_t>(map.GetLastBkpntAddress());
    bool hex = true;
    if (!AskInteger("Enter the address at which a breakpoint will be set", value, hex)) {
        return;
    }
    // Nonzero means that the address was not accepted. The windows are refreshed in both cases.
    if (map.AddAddressBkpnt(static_cast<uint32_t>(value)) != 0) {
        TheScreen().Warning("Unable to add the requested address breakpoint.\n\n  - Is there already a "
                            "breakpoint at this address?\n  - Is this a valid address for this target?\n",
                            "");
    }
    refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Vrex_Client::CmCursorToPc() {
    // Follows the current line and moves the cursor there. Automatic opening is allowed, so a
    // source window appears if no open one shows the line.
    refresh_windows(0, 1, 1, 0, 1, 0, 0);
}

void Vrex_Client::CmCloseStartupScript() {
    const int32_t active = m_manager.GetActiveTarget();
    if (m_manager.IsValidTargetIndex(active, true)) {
        m_manager.GetTarget(active)->CloseStartupScript();
    }
    RedrawAll();
}

void Vrex_Client::CmListBkpnts() {
    File_Name report;
    // A bare file name, completed by the settings to a full path before the report is written.
    report.set("DbgBpnts.Report");
    TheSettings().MakeFullPath(report);
    m_manager.GetBkpntMgr().ListBkpnts(report.path());
}

void Vrex_Client::CmAbout() {
    About_Dialog(*this).Execute();
}

void Vrex_Client::CmDevelopment() {
    SecretDevelopmentDialog(*this).Execute();
}

void Vrex_Client::OpenHelpFromWParam(uint32_t command) {
    for (const Help_Command& help : kHelpCommands) {
        if (help.command == command) {
            open_help(help.index);
            return;
        }
    }
    TheScreen().Unrecoverable("Unable to find helpcode from wparam, OpenHelpFromWParam()", "");
}

void Vrex_Client::open_help(int32_t index) {
    const char* file = nullptr;
    const char* topic = nullptr;
    TheSettings().GetHelpFile(index, file, topic);
    // A help row without a file falls back to the main manual, which the next test may then swap
    // for the simulator's manual, depending on the product.
    std::string name = file ? file : "vrex.chm";
    if (Text::CompareNoCase(name.c_str(), "vrex.chm") == 0 && m_manager.IsEDuzUroProduct()) {
        name = "etpu_sim_ref_manual.chm";
    }
    File_Name program;
    TheSettings().GetProgramPath(program);
    // The manuals are looked for beside the program, not in the current folder.
    const std::string path =
        (std::filesystem::path(program.path() ? program.path() : "").parent_path() / name).string();
    // hh is the Windows HTML Help viewer. A topic is joined to the file with "::", so topic
    // "trace" ends the command in "vrex.chm::trace.htm"; without one the manual opens at its start
    // page.
    std::string command = "hh " + path;
    if (topic && topic[0] != '\0') {
        command += std::string("::") + topic + ".htm";
    }
    win::StartProgram(command.c_str(), true);
}

// ---- Menus built at run time -------------------------------------------------------------------------

void Vrex_Client::RebuildMenus() {
    // Before BuildDecorations has run there is no frame, hence no menu bar to fill.
    if (!m_frame) {
        return;
    }
    owl::TMenu& bar = m_frame->GetMenu();
    // Submenus are found by position, so the POS constants must fit the menu resource. One that
    // isn't there is passed over.
    if (owl::TMenu* activate = bar.GetSubMenu(vrex_res::POS_ACTIVATE)) {
        if (owl::TMenu* targets = activate->GetSubMenu(vrex_res::POS_TARGET)) {
            BuildTargetList(*targets);
        }
    }
    if (owl::TMenu* files = bar.GetSubMenu(vrex_res::POS_FILES)) {
        if (owl::TMenu* recent = files->GetSubMenu(vrex_res::POS_RECENT)) {
            BuildRecentProjects(*recent);
        }
    }
    if (owl::TMenu* view = bar.GetSubMenu(vrex_res::POS_VIEW)) {
        BuildViewMenu(*view);
    }
    if (owl::TMenu* activate = bar.GetSubMenu(vrex_res::POS_ACTIVATE)) {
        if (owl::TMenu* workshops = activate->GetSubMenu(vrex_res::POS_WORKSHOP)) {
            BuildWorkshopMenu(*workshops);
        }
    }
}

void Vrex_Client::BuildWorkshopMenu(owl::TMenu& menu) {
    menu.RemoveAll();
    for (int32_t n = 0; n < kWorkshops; ++n) {
        menu.InsertItem(n, FIRST_WORKSHOP_ID + static_cast<uint32_t>(n), m_workshops[n].name);
    }
}

void Vrex_Client::BuildTargetList(owl::TMenu& menu) {
    menu.RemoveAll();
    // Inserting at the top while counting down leaves the lowest slot first. With slots 0 and 2 in
    // use, 2 goes in first and 0 is then placed above it.
    for (int32_t slot = Top_Obj_Mgr::TARGET_SLOTS - 1; slot >= 0; --slot) {
        if (m_manager.IsValidTargetIndex(slot, true)) {
            menu.InsertItem(0, static_cast<uint32_t>(Top_Obj_Mgr::FIRST_TARGET_ID + slot),
                            m_manager.GetTargetName(slot));
        }
    }
    menu.AppendItem(vrex_res::CM_END_OF_LIST, "- End of Target List -");
}

void Vrex_Client::BuildRecentProjects(owl::TMenu& menu) {
    menu.RemoveAll();
    // The end marker goes in first and each project is inserted ahead of it, so it stays last, and
    // it is the sole item if there are no recent projects.
    menu.InsertItem(0, vrex_res::CM_END_OF_LIST, "- End of Most Recent Project List -");
    const char* product = TheProductsInfo().GetDisplayName(TheSettings().GetRunningProduct());
    int32_t position = 0;
    Registry_Access::FirstRecentProject(position);
    File_Name path;
    // n serves both as menu position and as offset from CM_FIRST_RECENT, so the id follows the
    // order in which the registry gives the projects.
    for (int32_t n = 0; Registry_Access::NextRecentProject(position, product, path) == 0; ++n) {
        menu.InsertItem(n, vrex_res::CM_FIRST_RECENT + static_cast<uint32_t>(n), path.path());
    }
}

// Adds the Source popup and, for families that have one, the Script popup. Each begins with the
// fixed items of its resource, followed by one item per file of the target.
void Vrex_Client::BuildSourceAndScript(owl::TMenu& into, int32_t targetIndex) {
    auto source = std::make_shared<owl::TMenu>();
    if (const owl::TMenuResource* list = vrex_res::FindMenu(vrex_res::MENU_SOURCE_LIST)) {
        CopyMenu(*source, owl::TMenu(*list), targetIndex, 0);
    }
    int32_t it = -1;
    while (m_manager.NextPartner(targetIndex, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        File_Name file;
        if (m_manager.GetPartner(it)->vtp_GetFileName(file, false) == 0 && file.is_set()) {
            // The id is the partner's static code, so choosing the file reaches
            // open_partner_window through EvCommand.
            source->AppendItem(static_cast<uint32_t>(Top_Obj_Mgr::IndexToStaticFunctionCode(it)),
                               file.path());
        }
    }
    into.InsertPopup(0, source, "&Source");
    if (!TheSettings().HasScriptMenu(m_manager.GetTargetFamily(targetIndex))) {
        return;
    }
    auto script = std::make_shared<owl::TMenu>();
    if (const owl::TMenuResource* list = vrex_res::FindMenu(vrex_res::MENU_SCRIPT_LIST)) {
        CopyMenu(*script, owl::TMenu(*list), targetIndex, 0);
    }
    it = -1;
    while (m_manager.NextPartner(targetIndex, Top_Obj_Mgr::KIND_ISR_SCRIPT, it) == 0) {
        File_Name file;
        auto* isr = dynamic_cast<Script_Partner*>(m_manager.GetPartner(it));
        // Partners that aren't scripts or have no file name are left out.
        if (!isr || isr->vtp_GetFileName(file, false) != 0 || !file.is_set()) {
            continue;
        }
        // The interrupt number is added so that one script file used for two interrupts gives two
        // distinct items, such as "isr.Cmd :: 4" and "isr.Cmd :: 7".
        std::string text = std::string(file.path()) + " :: " + std::to_string(isr->GetInterruptNumber());
        if (text.size() <= kMaxScriptItem) {
            script->AppendItem(static_cast<uint32_t>(Top_Obj_Mgr::IndexToStaticFunctionCode(it)), text);
        }
    }
    script->AppendItem(vrex_res::CM_END_OF_ISR_LIST, "- End of ISR List -");
    into.InsertPopup(1, script, "&Script");
}

// Copies a menu resource item by item and binds its commands to one target. The given position is
// where the copy starts, so it can be placed after items that are already there.
void Vrex_Client::CopyMenu(owl::TMenu& into, const owl::TMenu& from, int32_t targetIndex, int32_t position) {
    for (int32_t k = 0; k < from.GetMenuItemCount(); ++k) {
        const uint32_t id = from.GetMenuItemID(k);
        if (id == owl::TMenu::POPUP_ID) {
            auto popup = std::make_shared<owl::TMenu>();
            // A popup is copied by the same method, and its items count from 0 in the new menu.
            CopyMenu(*popup, *from.GetSubMenu(k), targetIndex, 0);
            into.InsertPopup(position + k, popup, from.GetMenuString(k));
        } else if (id == 0) {
            into.InsertSeparator(position + k);
        } else {
            // The manager makes a code that carries both command and target, which EvCommand later
            // takes apart. A result of -1 means there is no such code, and the resource's own id
            // is kept.
            const int32_t code = m_manager.GetDynamicFunctionCode(static_cast<int32_t>(id), targetIndex);
            into.InsertItem(position + k, code == -1 ? id : static_cast<uint32_t>(code),
                            from.GetMenuString(k));
        }
    }
}

void Vrex_Client::BuildViewMenu(owl::TMenu& view) {
    view.RemoveAll();
    // Without an active target the View menu stays empty.
    if (m_manager.GetActiveTarget() == NO_TARGET) {
        return;
    }
    auto targetMenu = [this](int32_t t) -> const owl::TMenuResource* {
        return vrex_res::FindMenu(static_cast<uint32_t>(
            TheSettings().GetTargetMenuId(m_manager.GetTargetFamily(t), m_manager.GetTargetSubType(t))));
    };
    // A single target has its windows listed directly in View. With more than one, each target
    // gets a popup with its name.
    if (m_manager.GetTargetCnt() == 1) {
        const int32_t t = m_manager.GetActiveTarget();
        BuildSourceAndScript(view, t);
        if (const owl::TMenuResource* resource = targetMenu(t)) {
            // Position 2 puts the target's items after the Source and Script popups.
            CopyMenu(view, owl::TMenu(*resource), t, 2);
        }
        return;
    }
    // Counts down and inserts at the top, as BuildTargetList does, so both menus show the targets
    // in the same order.
    for (int32_t slot = Top_Obj_Mgr::TARGET_SLOTS - 1; slot >= 0; --slot) {
        if (!m_manager.IsValidTargetIndex(slot, true)) {
            continue;
        }
        auto popup = std::make_shared<owl::TMenu>();
        BuildSourceAndScript(*popup, slot);
        if (const owl::TMenuResource* resource = targetMenu(slot)) {
            CopyMenu(*popup, owl::TMenu(*resource), slot, 1);
        }
        view.InsertPopup(0, popup, m_manager.GetTargetName(slot));
    }
}

void Vrex_Client::SetupWindow() {
    TMDIClient::SetupWindow();
    const owl::TColor black{0, 0, 0};
    const owl::TColor green{0, 255, 0};
    const owl::TColor red{255, 0, 0};
    // The position in m_brushes is how a brush is identified, so the order matters: seven solid
    // colours at 0 to 6, then the hatched green at 7 and the hatched black at 8.
    for (const owl::TColor color : {black, owl::TColor{255, 255, 255}, owl::TColor{0, 0, 255}, red, green,
                                    owl::TColor{205, 140, 0}, owl::TColor{255, 255, 0}}) {
        m_brushes.push_back(std::make_unique<owl::TBrush>(color));
    }
    m_brushes.push_back(std::make_unique<owl::TBrush>(green, owl::Hatch::DiagonalCross));
    m_brushes.push_back(std::make_unique<owl::TBrush>(black, owl::Hatch::DiagonalCross));
    m_pens.push_back(std::make_unique<owl::TPen>(green, 1));
    m_pens.push_back(std::make_unique<owl::TPen>(red, 1));
    m_pens.push_back(std::make_unique<owl::TPen>(black, 1));

    owl::TLogFont description;
    description.faceName = "FixedSys";
    description.height = 12;
    description.width = 0;
    description.weight = 400;
    m_font = std::make_unique<owl::TFont>(description);
    if (!m_font->IsOk()) {
        TheScreen().FatalInternalError("Unable to create the default fount", "");
    }
    {
        // The cell size is measured with the font just made, so the font must be selected before
        // the metrics are read.
        owl::TDC dc;
        dc.SelectObject(*m_font);
        owl::TTextMetrics metrics;
        dc.GetTextMetrics(metrics);
        m_charWidth = metrics.averageCharWidth;
        m_charHeight = metrics.height;
    }
    owl::TDC fixed;
    fixed.SelectStockFixedFont();
    int32_t width = 0;
    if (!fixed.GetCharWidth('W', 'W', width)) {
        TheScreen().Unrecoverable("Unable to determine character width", "");
    }
    // RefreshStatus returns at once until this is set, so targets and project wait until brushes,
    // pens and font exist.
    m_setupDone = true;
}

bool Vrex_Client::CanClose() {
    // No is the default button. Cancel alone keeps the program open here; after the other answers
    // the base class decides.
    const int32_t answer = MessageBox(kSaveQuestion, kSaveCaption, win::MB_YESNOCANCEL | win::MB_DEFBUTTON2);
    if (answer == win::IDCANCEL) {
        return false;
    }
    if (answer == win::IDYES) {
        save_project();
    }
    return TMDIClient::CanClose();
}

// Does one slice of background work: status, the automatic start, then a piece of the run and its
// after-effects. It returns true after running a slice and false if there was nothing to run or it
// was entered at a bad moment.
bool Vrex_Client::IdleAction(long idleCount) {
    TMDIClient::IdleAction(idleCount);
    // Idle time can come while a message is still being handled, for instance from a dialog's own
    // loop. The engine must not advance underneath that handler.
    if (Vrex_Application::GetDepth() != 0) {
        return false;
    }
    // A box opened further down can bring idle time again before this call is done. The counter
    // turns the inner call away, so each return below has to lower it again.
    if (IdleNesting++ > 0) {
        --IdleNesting;
        return false;
    }
    if (!MainWindowHandle() && m_frame) {
        SetMainWindowHandle(m_frame->GetHandle());
    }
    m_lastIdleTick = win::GetTickCount();
    // The first refresh builds the targets, and must come before the auto-run's Go whatever the
    // tick counter reads.
    if (!TargetsBuilt || m_lastIdleTick - m_lastStatusTick > STATUS_INTERVAL_MS) {
        RefreshStatus(true);
        // The tick was taken before the refresh, so the time the refresh needs counts towards the
        // next interval.
        m_lastStatusTick = m_lastIdleTick;
    }
    if (TheSettings().IsAutoRun() && !AutoRunLatch) {
        // Set ahead of CmGo, whose refreshes or messages could otherwise lead to a second start.
        AutoRunLatch = true;
        CmGo();
    }
    if (!m_manager.IsRunning(0)) {
        --IdleNesting;
        return false;
    }
    bool pending = false;
    int32_t stopped = NO_TARGET;
    // Reports two things: whether a script has left a command that needs the windows, and which
    // target stopped, if any. Both are dealt with before the windows are refreshed.
    m_manager.Run(pending, stopped);
    // The cue stays empty: one warning is enough, not one per idle call for ever.
    if (m_manager.GetStopReason() == STOP_RUNNING && m_manager.TickCueHead() == nullptr) {
        m_manager.StopAll(STOP_STOPPED);
    }
    if (pending) {
        Script_Partner* script = nullptr;
        if (m_manager.GetPendingScript(script) == 0 && script) {
            service_window_request(*script);
        }
        // Cleared even if no script was found, so that the next slice doesn't meet the same
        // request.
        m_manager.ClearPendingScript();
    }
    if (stopped != NO_TARGET) {
        ActivateStoppedTarget(stopped);
    }
    const int32_t reason = m_manager.GetStopReason();
    // After a stop in a script the script window is followed as well. Automatic opening of source
    // works with mode 1 alone, so such a stop opens no source window.
    const int32_t follow = IsScriptStop(reason) ? 2 : 1;
    const int32_t noAutoOpen = m_manager.IsRunning(0) || !TheSettings().is(::IDE_AUTO_OPEN_SRC_WIN) ? 1 : 0;
    if (TheSettings().is(::IDE_UPDATE_WHILE_RUNNING)) {
        // Menus are rebuilt if the set of scripts changed, because the Script menu lists them.
        refresh_windows(m_manager.TakeScriptsChanged() ? 1 : 0, 1, follow, 0, 0, 0, noAutoOpen);
    }
    --IdleNesting;
    return true;
}

void Vrex_Client::SetField(Status_Field field, const char* text) {
    // The fields do not exist until BuildDecorations has made them, and text set before that is
    // dropped.
    if (m_fields[field]) {
        m_fields[field]->SetText(text);
    }
}

std::string Vrex_Client::GetStatusText(Status_Field field) const {
    return m_fields[field] ? m_fields[field]->GetText() : std::string();
}

std::string Vrex_Client::GetMessageText() const {
    const owl::TStatusBar* bar = m_frame ? m_frame->GetStatusBar() : nullptr;
    return bar ? bar->GetMessageText() : std::string();
}

// Updates the status fields and images, and on its first working call also opens the project. With
// noMenus true the menus and the engine name are left alone, which keeps the periodic call from
// IdleAction cheap.
void Vrex_Client::RefreshStatus(bool noMenus) {
    if (!m_setupDone) {
        return;
    }
    owl::TStatusBar* bar = m_frame ? m_frame->GetStatusBar() : nullptr;
    if (!TargetsBuilt) {
        // Set before the project is opened, because dialogs shown on the way can lead back here,
        // and the project must not be opened twice.
        TargetsBuilt = true;
        if (bar) {
            bar->SetMessageText(kBuilding);
        }
        OpenProject();
        // The reset follows the opening so that it reaches all the targets the project created.
        m_manager.ResetAll();
        if (m_manager.GetActiveTarget() == NO_TARGET) {
            TheScreen().Warning(kNoTargets, "");
        }
        if (bar) {
            bar->SetMessageText(kReady);
        }
    }
    const int32_t active = m_manager.GetActiveTarget();
    Top_Target* target = m_manager.GetTarget(active);
    char text[128];
    std::snprintf(text, sizeof text, "S/B Failures %d, %d", TheScreen().m_scriptFailures,
                  TheScreen().m_behaviorFailures);
    SetField(FIELD_FAILURES, text);
    int32_t steps = 0;
    // A return of 0 means the target has a step count; otherwise the field says that none is
    // available.
    if (target->GetStepCount(steps) == 0) {
        std::snprintf(text, sizeof text, "Steps: %d", steps);
    } else {
        std::snprintf(text, sizeof text, "Steps: %s", "Not Available");
    }
    SetField(FIELD_STEPS, text);
    SetField(FIELD_TIME, m_manager.GetTime().FormatCurrentTime());
    SetField(FIELD_TARGET_TIME, target->GetAngleOrTicksText());
    char channel[64] = {};
    if (target->vtt_GetCurrentChannelText(channel, sizeof channel) != 0 || channel[0] == '\0') {
        std::snprintf(channel, sizeof channel, "---");
    }
    SetField(FIELD_CHANNEL, channel);
    int32_t line = 0;
    // There may be no active window, or one of another class. Both give null here and the field
    // shows a dash.
    auto* focused = dynamic_cast<Top_Mdi_Win*>(GetActiveMDIChild());
    if (focused && focused->GetStatusLine(line) == 0) {
        ShowStatusLine(line);
    } else {
        SetField(FIELD_LINE, "Line -");
    }

    if (m_manager.IsRunning(0)) {
        // The image advances by one per refresh and wraps after 20: count 20 shows image 20, count
        // 21 shows image 0.
        m_stateImage = m_animation % kRunningImages;
        ++m_animation;
    } else {
        m_stateImage = StopImage(m_manager.GetStopReason());
    }
    // With no active target the last target image stays.
    if (active != NO_TARGET) {
        m_targetImage = TheSettings().GetTargetImageIndex(m_manager.GetTargetFamily(active));
    }
    if (!noMenus || MenusDirty) {
        MenusDirty = false;
        SetField(FIELD_ENGINE, target->vtt_GetEngineName());
        RebuildMenus();
    }
}

// Brings all windows up to date, then the status bar, then opens a source window if wanted. The
// one record goes to each window in turn, so what a window notes in it is seen by the windows
// after it and by the test at the end.
void Vrex_Client::refresh_windows(int32_t rebuildMenus, int32_t invalidate, int32_t followMode,
                                  int32_t titles, int32_t moveCursor, int32_t locals, int32_t noAutoOpen) {
    // The local-variable and complex-breakpoint windows add their own steps here; a logic analyzer's
    // comes with its Refresh.
    Refresh_Data record;
    record.invalidate = invalidate;
    record.followMode = followMode;
    record.titles = titles;
    record.moveCursor = moveCursor;
    record.locals = locals;
    for (owl::TMDIChild* child : GetMDIChildren()) {
        // A child of another class knows nothing of the record and is simply repainted.
        if (auto* window = dynamic_cast<Top_Mdi_Win*>(child)) {
            window->Refresh(record);
        } else if (invalidate == 1) {
            child->Invalidate();
        }
    }
    // The sense is turned round: RefreshStatus asks whether to leave the menus out.
    RefreshStatus(rebuildMenus != 1);
    // sourceSeen is read after all windows have had the record. If none has set it, the current
    // line isn't on screen and its source is opened.
    if (noAutoOpen == 0 && followMode == 1 && !record.sourceSeen) {
        auto_open_source(1);
    }
}

// Opens the source file that holds the line of interest: the current line in mode 1, the context
// line otherwise. The files of the active target are searched in order and the first one that has
// the line is used.
void Vrex_Client::auto_open_source(int32_t mode) {
    const int32_t target = m_manager.GetActiveTarget();
    if (!m_manager.IsValidTargetIndex(target, false)) {
        return;
    }
    auto lineOf = [mode](Top_Partner& partner, const Partner_View& view) {
        return mode == 1 ? partner.vtp_GetCurrentLine(view) : partner.vtp_GetContextLine(view);
    };
    Top_Partner* found = nullptr;
    int32_t it = -1;
    while (!found && m_manager.NextPartner(target, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        Top_Partner* partner = m_manager.GetPartner(it);
        // A line of -3 is taken to mean that this file doesn't hold the position. The default view
        // is used because there is no window yet.
        if (partner && lineOf(*partner, Partner_View{}) != -3) {
            found = partner;
        }
    }
    if (!found) {
        return;
    }
    Top_Mdi_Win* window = open_partner_window(m_manager.GetDynamicFunctionCodeFromPartnerClass(found));
    // Null if the window could not be opened or is of another class; there is then nothing to
    // scroll.
    if (auto* text = dynamic_cast<Slow_Text_Win*>(window)) {
        // Asked again in the window's own view: a mixed view numbers its lines differently.
        const int32_t line = lineOf(*found, text->View());
        if (line != -3) {
            text->ShowLineNearTop(line);
        }
    }
}

void Vrex_Client::RedrawAll() {
    refresh_windows(0, 1, 0, 0, 0, 0, 1);
}

void Vrex_Client::service_window_request(Script_Partner& pending) {
    // The request's target and command, read as the engine's service will read them. The service
    // steps past the request itself: stepping here would lose the deferred command, and backing up
    // from a script's last command stays where it is.
    pending.Backup();
    // Both values are read before ServicePendingScript, which moves the script past this command.
    const int32_t id = pending.GetCommandId();
    const int32_t target = pending.GetCommandTarget();
    // The target's source files before the load; closing their windows leaves those that had none,
    // which stay without one after the load.
    String_List formerWithoutWindow;
    if (id == CMD_LOAD_EXECUTABLE && m_manager.IsValidTargetIndex(target, false)) {
        int32_t it = -1;
        while (m_manager.NextPartner(target, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
            File_Name file;
            if (m_manager.GetPartner(it)->vtp_GetFileName(file, false) == 0 && file.path()) {
                formerWithoutWindow.add(file.path(), nullptr, String_List::ADD_BACK);
            }
        }
        close_source_windows(target, formerWithoutWindow);
    }
    const int32_t result = ServicePendingScript(m_manager);
    // A code image without lines (S-records) is loaded as it should be: no warning that it has none.
    int32_t it = -1;
    if (id == CMD_LOAD_EXECUTABLE && result == 0 &&
        m_manager.NextPartner(target, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        // Opens windows again for the files that had one before the load, and for files new with
        // it.
        view_source_files(target, formerWithoutWindow);
    }
}

// Switches to the workshop of a target that has just stopped, if the option asks for it. Nothing
// happens if the active workshop already belongs to that target or no workshop has it as primary;
// if several do, the first is used.
void Vrex_Client::ActivateStoppedTarget(int32_t targetIndex) {
    if (targetIndex == NO_TARGET || targetIndex == m_workshops[m_activeWorkshop].primaryTarget ||
        !TheSettings().is(::POP_TO_HALTED_TARGET_WORKSHOP)) {
        return;
    }
    for (int32_t n = 0; n < kWorkshops; ++n) {
        if (m_workshops[n].primaryTarget == targetIndex) {
            ActivateWorkshop(FIRST_WORKSHOP_ID + static_cast<uint32_t>(n));
            m_manager.ActivateTarget(m_manager.TargetIndexToId(targetIndex));
            return;
        }
    }
}

// ---- Workshops --------------------------------------------------------------------------------------

void Vrex_Client::ResetWorkshops() {
    for (int32_t n = 0; n < kWorkshops; ++n) {
        m_workshops[n].primaryTarget = NO_TARGET;
        // The names are "All" for workshop 0, then "WS1", "WS2" and so on.
        m_workshops[n].name = n == 0 ? "All" : "WS" + std::to_string(n);
    }
    m_workshopButtons = 7;
}

void Vrex_Client::rename_workshop(int32_t index, const char* name) {
    if (index < 0 || index >= kWorkshops) {
        TheScreen().InternalError("rename_workshop()", "");
        return;
    }
    // A null name becomes an empty one.
    m_workshops[index].name = name ? name : "";
}

const char* Vrex_Client::GetWorkshopName(int32_t index) const {
    if (index < 0 || index >= kWorkshops) {
        TheScreen().Unrecoverable("Bad workshop index passed to GetWorkshopName()", "");
        return "";
    }
    return m_workshops[index].name.c_str();
}

int32_t Vrex_Client::GetWorkshopsPrimaryTarget(int32_t index) const {
    if (index < 0 || index >= kWorkshops) {
        TheScreen().Unrecoverable("Bad index passed to GetWorkshopsPrimaryTarget()", "");
        return NO_TARGET;
    }
    return m_workshops[index].primaryTarget;
}

void Vrex_Client::SetWorkshopsPrimaryTarget(int32_t index, int32_t targetIndex) {
    if (targetIndex != NO_TARGET && !m_manager.IsValidTargetIndex(targetIndex, false)) {
        TheScreen().Warning("Bad targetIndex::Vrex_Client::SetWorkshopsPrimaryTarget()", "");
    }
    if (index < 0 || index >= kWorkshops) {
        TheScreen().Warning("Bad index passed to SetWorkshopsPrimaryTarget()", "");
        return;
    }
    m_workshops[index].primaryTarget = targetIndex;
}

// Takes the menu id, so 653 activates workshop 3. The primary target, if there is one, becomes the
// active target before the windows are shown or hidden.
void Vrex_Client::ActivateWorkshop(uint32_t id) {
    const int32_t index = static_cast<int32_t>(id) - static_cast<int32_t>(FIRST_WORKSHOP_ID);
    if (index < 0 || index >= kWorkshops) {
        TheScreen().Unrecoverable("Bad parameter passed to Vrex_Client::ActivateWorkshop()", "");
        return;
    }
    // Set before ShowWorkshops, whose visibility test reads the active workshop.
    m_activeWorkshop = index;
    const int32_t target = m_workshops[index].primaryTarget;
    if (target != NO_TARGET && !m_manager.IsValidTargetIndex(target, false)) {
        TheScreen().Warning("Bad targetIndex::Vrex_Client::ActivateWorkshop()", "");
    }
    // Either branch refreshes the status once, as ActivateTarget does so itself.
    if (target == NO_TARGET) {
        RefreshStatus(false);
    } else {
        ActivateTarget(static_cast<uint32_t>(Top_Obj_Mgr::FIRST_TARGET_ID + target));
    }
    // NO_TARGET matches no window that has a real target, so the masks stay as they are and the
    // call only decides which windows are visible.
    ShowWorkshops(NO_TARGET, 0, kAllWorkshops);
}

// Changes the workshop mask of one target's windows, then shows or hides the windows of all
// targets.
void Vrex_Client::ShowWorkshops(int32_t targetIndex, uint16_t setBits, uint16_t clearBits) {
    for (owl::TMDIChild* child : GetMDIChildren()) {
        auto* window = dynamic_cast<Top_Mdi_Win*>(child);
        if (!window) {
            continue;
        }
        if (window->GetTargetIndex() == targetIndex) {
            // Bits are set first and then cleared, so a bit given in both ends up clear. Mask
            // 0x0003 with 0x0008 set and 0x0001 cleared becomes 0x000A.
            window->SetWorkshopMask(
                static_cast<uint16_t>((window->GetWorkshopMask() | setBits) & ~clearBits));
        }
        window->Show(window->IsInActiveWorkshop() ? owl::SW_SHOWNORMAL : owl::SW_HIDE);
    }
}

// Closes the source windows of one target and strikes their files from names. A caller that passes
// all source files gets back those that had no window.
void Vrex_Client::close_source_windows(int32_t targetIndex, String_List& names) {
    for (owl::TMDIChild* child : GetMDIChildren()) {
        auto* source = dynamic_cast<Source_Code_Win*>(child);
        if (!source || source->GetTargetIndex() != targetIndex) {
            continue;
        }
        File_Name file;
        source->GetFileName(file);
        if (file.path()) {
            names.remove(file.path());
        }
        // Called for its side effect, which saves the layout; the window is deleted whatever it
        // answers. PopBestWindow can then offer that layout when the file is opened again.
        source->CanClose();
        delete source;
    }
}

// Opens a source window for each of the target's source files that isn't in the exclusions, each
// in the best saved layout.
void Vrex_Client::view_source_files(int32_t targetIndex, String_List& exclusions) {
    const int32_t kind = TheSettings().GetSourcePartnerId(m_manager.GetTargetFamily(targetIndex));
    int32_t it = -1;
    if (m_manager.NextPartner(targetIndex, Top_Obj_Mgr::KIND_SOURCE, it) != 0) {
        TheScreen().Warning("Unable to view the source code files because no source code files are open.",
                            "");
        return;
    }
    // The test above moved the iterator to the first file, so it is set back, or that file would
    // be missed.
    it = -1;
    while (m_manager.NextPartner(targetIndex, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        File_Name file;
        // find returns 0 if the name is in the list, so a match here means skip.
        if (m_manager.GetPartner(it)->vtp_GetFileName(file, false) != 0 || !file.path() ||
            exclusions.find(file.path(), nullptr) == 0) {
            continue;
        }
        Win_Setting_Data info(g_windowLayoutTable[kind]);
        info.layout.words[WL_TARGET] = targetIndex;
        info.file.copy(file);
        TheSettings().PopBestWindow(info);
        // Target and file are put back in case the saved layout brought others.
        info.layout.words[WL_TARGET] = targetIndex;
        info.file.copy(file);
        // The window must be visible where the user is now, whatever workshops its saved layout
        // names.
        info.layout.words[WL_WORKSHOP_MASK] |= 1 << m_activeWorkshop;
        create_window(info);
    }
}

void Vrex_Client::ChooseFont() {
    owl::TChooseFontDialog::TData data;
    data.logFont = m_font->GetObject();
    data.screenFontsOnly = true;
    data.fixedPitchOnly = true;
    data.mustExist = true;
    data.sizeMin = 6;
    data.sizeMax = 20;
    data.style = "Regular";
    if (owl::TChooseFontDialog(this, data).Execute() != win::IDOK) {
        return;
    }
    // The new font is built and checked before it replaces the old one, so a font that can't be
    // made leaves the display unchanged.
    auto chosen = std::make_unique<owl::TFont>(data.logFont);
    if (!chosen->IsOk()) {
        return;
    }
    m_font = std::move(chosen);
    owl::TDC dc;
    dc.SelectObject(*m_font);
    owl::TTextMetrics metrics;
    if (dc.GetTextMetrics(metrics)) {
        m_charWidth = metrics.averageCharWidth;
        m_charHeight = metrics.height;
    }
    RedrawAll();
}

void Vrex_Client::ResetClient() {
    // Windows hold references to partners and may read their target, so they go before the targets
    // are removed.
    CloseChildren();
    m_manager.RemoveAllTargets();
    ResetWorkshops();
    RefreshStatus(false);
}

void Vrex_Client::OpenProject() {
    Settings& settings = TheSettings();
    // The box waits for a click, which an unattended run would wait for for ever.
    if (!settings.IsAutoRun()) {
        About_Dialog(*this).Execute();
    }
    // Targets are created while the project is read, and its window records are stored for later.
    // The windows follow in the loop below because create_window needs a valid target.
    ReadSettingsProject(m_manager,
                        [&](Project_Section_Reader& reader) { settings.ReadProjectWindows(reader); });
    Win_Setting_Data record(g_windowLayoutTable[0]);
    // Each pop refills the same record until none is left. A window that can't be made is skipped
    // and the rest still open.
    while (settings.PopProjectWindow(record) == 0) {
        create_window(record);
    }
}

void Vrex_Client::save_project() {
    // Writing the project comes with the project handling.
}

void Vrex_Client::CmGo() {
    StartRun(RUN_GO, 1);
}

void Vrex_Client::BuildDecorations(TmyDecoratedMDIFrame& frame) {
    m_frame = &frame;
    auto* bar = new owl::TStatusBar;
    // Taken by reference, so the new gadget is stored in m_fields itself. The order of insertion
    // gives the order in the bar, which therefore follows Status_Field.
    for (auto& field : m_fields) {
        field = new owl::TTextGadget(0, 10, "Starting ...");
        bar->Insert(field);
    }
    frame.InsertStatusBar(bar);
}
