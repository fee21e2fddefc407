// The frame of the engine library: the host's handler and messages, start-up options, build defines,
// option flags, target settings, files and the eTPU memory sizes.

#include "dll/Dll_Engine.h"
#include "dll/Vrex_dll.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The file types and the actions of do_file.
enum Dll_File_Type : int32_t {
    // Hosts pass these values as plain numbers in do_file's type, so they cannot be renumbered. A
    // number not listed here is treated as a type that needs a target, and once the target is
    // found it ends at the default case with an error.
    GFT_BuildScript = 1,
    GFT_Project = 3,
    GFT_ProgramPath = 4,
    GFT_Executable = 5,
    GFT_PrimaryScript = 8,
    GFT_StartupScript = 9,
    GFT_Vectors = 10,
    GFT_SourceFile = 16,
    GFT_SearchSource = 17,
};
constexpr int32_t kActionLoad = 0;
constexpr int32_t kActionSet = 1;
constexpr int32_t kActionQuery = 2;

constexpr uint32_t kAlertOnMissingSource = 11257;
constexpr const char* kUnsupportedSearch = "Unsupported action, type == GFT_SearchSource";

// The integer of an option's text, as the command line reads it; a number past the range is taken as
// not 0.
int32_t IntegerOf(const char* text) {
    if (!text) {
        return 0;
    }
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. The result is only ever 0 or
    // 1: "0x10" and "-1" give 1, while "0" and a text without leading digits give 0.
    const long value = std::strtol(text, nullptr, 0);
    return value == 0 ? 0 : 1;
}

bool IsEmpty(const char* text) {
    return !text || !*text;
}

// A host's file name resolved against the project's folder.
File_Name Resolved(const char* text) {
    File_Name name;
    // A name that set refuses is returned without being resolved, so LoadBuildScript and
    // LoadProjectFile test is_set() before they go on.
    if (name.set(text) == 0) {
        TheSettings().MakeFullPath(name);
    }
    return name;
}

int32_t LoadBuildScript(const char* file) {
    const File_Name script = Resolved(file);
    File_Name report;
    if (!script.is_set() || Top_Obj_Mgr::MakeBuildReportPath(script.path(), report) != 0) {
        TheScreen().Warning(
            "Unable to run the build script because the following report file cannot be openned", file);
        return 1;
    }
    // A failed build leaves here with its report still on disk for the host to read; only a build
    // that passed reaches the deletion below.
    if (dll::Manager().RunBuildScript(script.path(), report.path(), true) != 0) {
        return 1;
    }
    // The report of a build that passed is of no more use, and an old one would mislead.
    win::DeleteFile(report.path());
    return 0;
}

int32_t SetProjectName(const char* file) {
    File_Name project;
    FILE* readable = nullptr;
    // The name must be absolute and the file must open for reading before the settings take it.
    // Every way to fail leaves readable null, so one branch below reports them all. The open is
    // only a probe, and the handle is closed before the name is stored.
    if (!IsEmpty(file) && project.set(file) == 0 && project.is_absolute()) {
        readable = project.open("r");
    }
    if (!readable) {
        TheScreen().InternalError("SetProjectName_LOOM_KIT_ONLY() called without fully-qualified filenmae",
                                  "");
        return 1;
    }
    std::fclose(readable);
    TheSettings().SetProjectFileName(project.path());
    return 0;
}

int32_t LoadProjectFile(const char* file) {
    const File_Name project = Resolved(file);
    Project_Script reader;
    if (!project.is_set() || reader.OpenForRead(project, File_Name()) != 0) {
        return 1;
    }
    // The answer is 0 once the project file has opened; what is read from it does not change the
    // result.
    TheSettings().ReadProjectWindows(reader);
    return 0;
}

int32_t SourceFileName(int32_t target, char* file, int32_t index) {
    Top_Obj_Mgr& manager = dll::Manager();
    int32_t it = 0;
    Top_Obj_Mgr::InitPartnerLoop(it);
    // n counts only the target's source partners, so index is a position among its source files,
    // starting at 0. With three sources, index 2 names the last and index 3 runs the loop out and
    // answers 1. A negative index never matches, and a name too long for the host's buffer also
    // answers 1.
    for (int32_t n = 0; manager.NextPartner(target, Top_Obj_Mgr::KIND_SOURCE, it) == 0; ++n) {
        if (n == index) {
            File_Name name;
            return manager.GetPartnerFileName(it, name) == 0 && dll::CopyFileName(file, name.path()) ? 0 : 1;
        }
    }
    return 1;
}

int32_t SearchSource(int32_t target, char* file, int32_t action, int32_t index) {
    Top_Obj_Mgr& manager = dll::Manager();
    Screen& screen = TheScreen();
    // A named target means its own search list; without one the manager's list is meant.
    const bool named = target != NO_TARGET;
    if (action == kActionSet) {
        if (named) {
            // Emptying is offered only without a target, so an empty name for one target is an
            // error and its list stays as it was.
            if (IsEmpty(file)) {
                screen.Error(kUnsupportedSearch, "");
                return 1;
            }
            manager.GetTarget(target)->GetSearchList().add(file, nullptr, String_List::ADD_BACK);
        } else if (!IsEmpty(file)) {
            manager.AddToSearchList(file);
        } else {
            // An empty name with no target clears the manager's list and also the list of each
            // target, not just the shared one.
            manager.ClearSearchList();
            int32_t it = NO_TARGET;
            while (manager.NextTarget(it) == 0) {
                manager.GetTarget(it)->GetSearchList().clear();
            }
        }
        return 0;
    }
    if (action != kActionQuery) {
        screen.Error(kUnsupportedSearch, "");
        return 1;
    }
    // Negative positions are refused here, before the index is cast to size_t for the comparison
    // with the manager's list.
    if (index < 0) {
        return 1;
    }
    // Stays null when the index is past the end or an empty entry comes first, since an empty
    // entry ends both walks. Otherwise it points into the list itself, so it is copied to the host
    // before this call returns.
    const char* entry = nullptr;
    if (named) {
        const String_List& list = manager.GetTarget(target)->GetSearchList();
        int32_t position = 0;
        list.first(position);
        const char* text = nullptr;
        for (int32_t n = 0; list.next(position, text) == 0 && !IsEmpty(text); ++n) {
            if (n == index) {
                entry = text;
                break;
            }
        }
    } else {
        const auto& list = manager.GetSearchList();
        for (size_t n = 0; n < list.size() && !list[n].empty(); ++n) {
            if (n == static_cast<size_t>(index)) {
                entry = list[n].c_str();
                break;
            }
        }
    }
    return entry && dll::CopyFileName(file, entry) ? 0 : 1;
}

} // namespace

extern "C" {

// Takes no Engine_Call, so the handler can be changed even while another export is running. The
// answer is the handler just passed in, not the one it replaces.
ScreenHandler set_screen_handler(ScreenHandler handler) {
    TheScreen().SetHandler(handler);
    return handler;
}

void make_message(const char* text, const char* detail, int type) {
    dll::Engine_Call call;
    // With no result to return, a message sent while another export runs, for example from the
    // host's own handler, is dropped silently.
    if (!call) {
        return;
    }
    Screen& screen = TheScreen();
    switch (type) {
    case 1:
        screen.Unrecoverable(text, detail);
    case 2:
        screen.Error(text, detail);
        break;
    case 3:
        screen.Warning(text, detail);
        break;
    case 4:
        screen.Notice(text, detail);
        break;
    case 5:
        screen.Message(text, detail);
        break;
    case 6:
        screen.FatalInternalError(text, detail);
    case 7:
        screen.InternalError(text, detail);
        break;
    default:
        screen.Unrecoverable("Invalid message type passed to DLL function Message();", "");
    }
}

int set_cmd_line_option(int type, const char* value, char* message) {
    dll::Engine_Call call;
    if (!call) {
        return 1;
    }
    if (message) {
        message[0] = '\0';
    }
    Settings& settings = TheSettings();
    Screen& screen = TheScreen();
    switch (type) {
    case 0:
        settings.StoreBuildDefine(value, 0);
        return 0;
    case 1:
        if (value) {
            settings.AddDefine(value);
        }
        return 0;
    case 2:
        settings.SetAutoRun(IntegerOf(value));
        return 0;
    case 3:
        // A null name is passed on as an empty one.
        return screen.SetLogFile(value ? value : "") == 0 ? 0 : 1;
    case 4:
        screen.SetQuiet(IntegerOf(value) != 0);
        return 0;
    case 5:
        // This option and the next act in one direction only: a value of 0 leaves the report mode,
        // or the missing-source alert, as it was. Quiet mode above follows the value both ways.
        if (IntegerOf(value) != 0) {
            screen.SetReportMode(1);
        }
        return 0;
    case 6:
        if (IntegerOf(value) != 0) {
            settings.SetIs(kAlertOnMissingSource, 0);
        }
        return 0;
    case 7:
        return screen.SetTestName(value) == 0 ? 0 : 1;
    default:
        return 1;
    }
}

int add_build_define(const char* define) {
    dll::Engine_Call call;
    if (!call) {
        return 1;
    }
    TheSettings().StoreBuildDefine(define, 1);
    return 0;
}

int get_set_ide_is_setting(int id, int write, int* default_value, int* value) {
    dll::Engine_Call call;
    if (!call || !default_value || !value) {
        return 1;
    }
    Settings& settings = TheSettings();
    // The default is reported for reads and writes alike. value is the output of a read, as 0 or
    // 1, and the input of a write, where anything but 0 counts as 1 and the host's variable is
    // left unchanged.
    const auto flag = static_cast<uint32_t>(id);
    *default_value = settings.IsDefault(flag);
    if (write == 0) {
        *value = settings.is(flag) ? 1 : 0;
    } else {
        settings.SetIs(flag, *value != 0 ? 1 : 0);
    }
    return 0;
}

int setting_access(int target, int id, int direction, int* bits1, int* bits2, int* bits3, int* bits4,
                   int* bits5, int* value8, int* value16, int* value24, int* value32, int* argument,
                   char* text) {
    dll::Engine_Call call;
    if (!call) {
        return 1;
    }
    int* const fields[] = {bits1, bits2, bits3, bits4, bits5, value8, value16, value24, value32, argument};
    // Each of these pointers is read below whatever the setting's type, so the host must supply
    // all ten even when it cares about one.
    for (const int* field : fields) {
        if (!field) {
            return 1;
        }
    }
    Top_Target* found = dll::RealTarget(target);
    if (!found || !text) {
        return 1;
    }
    Setting_Access_Data data(id, direction);
    data.ready = 1;
    // Every field is loaded from the host, whatever the direction, and narrowed to its width: 300
    // in value8 goes in as 44, 70000 in value16 as 4464, and value24 keeps its low 24 bits.
    data.SetBit1(static_cast<uint32_t>(*bits1));
    data.SetBits2(static_cast<uint32_t>(*bits2));
    data.SetBits3(static_cast<uint32_t>(*bits3));
    data.SetBits4(static_cast<uint32_t>(*bits4));
    data.SetBits5(static_cast<uint32_t>(*bits5));
    data.value8 = static_cast<uint8_t>(*value8);
    data.value16 = static_cast<uint16_t>(*value16);
    data.value24 = static_cast<uint32_t>(*value24) & 0xFFFFFFu;
    data.value32 = static_cast<uint32_t>(*value32);
    // The argument is input only; unlike the other fields it is not copied back.
    data.index = *argument;
    // The host's text is output only: what its buffer holds on entry never reaches the target.
    data.text = "";
    // Cleared before the access so that the target has to set it. An access that returns 0 but
    // leaves valid at 0 still answers 1 to the host.
    data.valid = 0;
    const int32_t result = found->vtt_SettingxAccess(data);
    *bits1 = static_cast<int>(data.Bit1());
    *bits2 = static_cast<int>(data.Bits2());
    *bits3 = static_cast<int>(data.Bits3());
    *bits4 = static_cast<int>(data.Bits4());
    *bits5 = static_cast<int>(data.Bits5());
    *value8 = data.value8;
    *value16 = data.value16;
    *value24 = static_cast<int>(data.value24 & 0xFFFFFFu);
    *value32 = static_cast<int>(data.value32);
    // The fields and the text are written back even when the access failed, so the host must check
    // the result before using them. The text buffer must hold 2048 bytes: up to 2047 characters
    // and the terminator.
    dll::CopyText(text, data.text, dll::kTextSize);
    return result != 0 || !data.valid ? 1 : 0;
}

int do_file(const char* target, char* file, int type, int action, int index) {
    dll::Engine_Call call;
    if (!call) {
        return 1;
    }
    const bool targetNamed = !IsEmpty(target);
    // Three rules for the target: a search list may have one or not, build script, project and
    // program path must not, and every other type must. A null target for a type that needs one
    // fails in FindTarget.
    const bool takesTarget = type == GFT_SearchSource
                                 ? targetNamed
                                 : type != GFT_BuildScript && type != GFT_Project && type != GFT_ProgramPath;
    if (!takesTarget && targetNamed) {
        TheScreen().Error("Internal Error: Build scripts cannot have a target specified", "");
        return 1;
    }
    int32_t slot = NO_TARGET;
    if (takesTarget) {
        slot = dll::FindTarget(target);
        if (slot == NO_TARGET) {
            return 1;
        }
    }
    // Every type but the queries reads the name it is given.
    if (!file) {
        return 1;
    }
    Top_Obj_Mgr& manager = dll::Manager();
    Settings& settings = TheSettings();
    // Null only when no slot was looked up. The executable, script and vector cases use it without
    // a test because takesTarget has already made them find a real target.
    Top_Target* loaded = slot == NO_TARGET ? nullptr : manager.GetTarget(slot);
    switch (type) {
    case GFT_BuildScript:
        if (action == kActionLoad) {
            return LoadBuildScript(file);
        }
        if (action == kActionQuery) {
            File_Name name;
            // Emptied first, so a query that finds no build script leaves an empty string and not
            // the host's old bytes.
            file[0] = '\0';
            return settings.GetBuildScriptName(name) == 0 && name.is_set() &&
                           dll::CopyFileName(file, name.path())
                       ? 0
                       : 1;
        }
        return 1;
    case GFT_Project:
        return action == kActionSet ? SetProjectName(file) : LoadProjectFile(file);
    case GFT_ProgramPath:
        settings.SetProgramPath(file);
        return 0;
    case GFT_Executable:
        // The temporary File_Name lives until the end of the full expression, so the path stays
        // valid throughout the load. The vector and startup cases below rely on the same rule.
        return action == kActionLoad && loaded->vtt_LoadCode(Resolved(file).path()) == 0 ? 0 : 1;
    case GFT_PrimaryScript: {
        if (action != kActionLoad) {
            return 1;
        }
        const File_Name script = Resolved(file);
        File_Name report;
        // The report's name comes from the script's, with the extension replaced by "report".
        report.replace_ext(script, "report");
        return loaded->LoadPrimaryScript(script.path(), report.path()) == 0 ? 0 : 1;
    }
    case GFT_StartupScript:
        if (action != kActionLoad || IsEmpty(file)) {
            return 1;
        }
        // RunStartupScript takes no name, so the file must be stored in the target's setting
        // first. The setting is not put back here when the run fails.
        loaded->SetFileName(setting_id::SCRIPT_STARTUP, Resolved(file).path());
        return loaded->RunStartupScript() == 0 ? 0 : 1;
    case GFT_Vectors:
        return action == kActionLoad && loaded->vtt_LoadVectorFile(Resolved(file).path()) == 0 ? 0 : 1;
    case GFT_SourceFile:
        return action == kActionQuery ? SourceFileName(slot, file, index) : 1;
    case GFT_SearchSource:
        return SearchSource(slot, file, action, index);
    default:
        TheScreen().Error("This file type is not yet supported. ", file);
        return 1;
    }
}

int get_etpu_mem_sizes(const char* sub_type, int* code_bytes, int* data_bytes, int* dual_engine, int* etpu2) {
    dll::Engine_Call call;
    if (!call || !code_bytes || !data_bytes || !dual_engine || !etpu2) {
        return 1;
    }
    uint32_t value = 0;
    // The outputs are written only after both the name and its row are found; any failure before
    // that leaves the host's variables untouched.
    if (LookupBuildEnum(sub_type, value) != 0) {
        return 1;
    }
    // An enumerator of another kind (a target type) is in no row: that is the host's mistake, not a
    // fault of the tables.
    const ETpuTables& tables = TheETpuTables();
    const ETpuVersionRow* row = nullptr;
    for (size_t n = 0; n < tables.VersionCount() && !row; ++n) {
        const ETpuVersionRow& candidate = tables.VersionRow(n);
        // A row can describe two engines, so either engine's enumerator finds it and gets the same
        // sizes. The loop condition stops at the first match.
        if (candidate.subTypeA == static_cast<int32_t>(value) ||
            candidate.subTypeB == static_cast<int32_t>(value)) {
            row = &candidate;
        }
    }
    if (!row) {
        return 1;
    }
    *code_bytes = static_cast<int>(row->codeSize);
    *data_bytes = static_cast<int>(row->dataSize);
    *dual_engine = row->subTypeB != kETpuNoEngineB ? 1 : 0;
    *etpu2 = row->isETpu2 ? 1 : 0;
    return 0;
}

int func_dll(int an_int, char* text, const int_list* list) {
    // Touches neither the manager nor the settings, so it takes no Engine_Call.
    std::printf("\n");
    std::printf("func_dll called\n");
    std::printf("---------------\n");
    std::printf("  an_int=%d\n", an_int);
    static const char kFilled[] = "String filled in DLL";
    if (text) {
        // sizeof counts the terminator, so the host's buffer needs at least 21 bytes.
        std::memcpy(text, kFilled, sizeof kFilled);
    }
    // A null list or null values counts as 0, and a negative count prints no values.
    const int count = list && list->values ? list->count : 0;
    std::printf("  count_int=%d: ", count);
    for (int n = 0; n < count; ++n) {
        std::printf("  %d", list->values[n]);
    }
    std::printf("\n");
    std::printf("\nreturning from func_dll\n");
    std::printf("-----------------------\n\n\n");
    // Flushed so that the lines are out before control goes back to the host.
    std::fflush(stdout);
    return 2 * an_int;
}

} // extern "C"
