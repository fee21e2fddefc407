// The target operations around a program image: the code load through the readers, the startup and
// primary scripts, the memory tests of the scripts and the code coverage checks and files.

#include "engine/framework/run/Top_Target.h"

#include "common/Product_Version.h"
#include "common/Replaced_File.h"
#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Code_Reader_Factory.h"
#include "engine/framework/run/Coverage_Stats.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/TopScriptHelper.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"

#include <cstdio>
#include <cstring>
#include <string>

// Replaces a target's program image together with its symbols, source files and breakpoints, then
// serves the scripts, memory tests and coverage measurements that work on the result. A load drops
// the old state, offers the file to the readers in turn, and hands the accepted reader's symbol
// tables on to the step that finds and opens the sources. Those source files, registered with the
// object manager under the target's index, are what the coverage methods later walk. Methods with
// an integer result return 0 for success and nonzero for failure, apart from plain queries such as
// the block kind. Coverage figures are recomputed from the sources before they are written or
// checked.
static_assert(LOAD_KIND_OPCODES == CODE_BLOCK_OPCODES && LOAD_KIND_DATA == CODE_BLOCK_DATA &&
              LOAD_KIND_ENTRIES == CODE_BLOCK_ENTRIES);
// AddCodeBlock passes space and kind on as plain integers without translating them, so the loading
// side and the memory side must use equal numbers. A change on one side alone stops the build
// here.
static_assert(LOAD_SPACE_DATA == SUPV_DATA_SPACE && LOAD_SPACE_PROGRAM == SUPV_PROGRAM_SPACE);

namespace {

namespace s = setting_id;

// These codes go into the screen's m_currentCode whether or not the matching alert setting lets a
// message appear, so the condition stays detectable when warnings are turned off.
constexpr uint32_t kLoadFailureCode = 0x2C66D8B2;
constexpr uint32_t kEtpu2CodeCode = 0x8D104C5E;
constexpr uint32_t kNoModuleCode = 0x6934F96E;
// The comparison is strictly greater, so a file of exactly 2000 lines is not listed and one of
// 2001 is.
constexpr int32_t kLongSourceLines = 2000;
// The length is tested before a source is examined, not after its line is added. A list of 1790
// characters therefore still takes one more entry and may end above the limit; the sources after
// that are left out.
constexpr size_t kLongSourceListLimit = 1800;

constexpr const char* kEtpu2InEtpu1 =
    "Code built for the eTPU2 derivative\nis being loaded into an eTPU1 Model.\nIn the eTPU1 model, eTPU2 "
    "opcodes "
    "form illegal instructions\nand therefore in the simulator will generate illegal instructions.\n\n   - "
    "If your "
    "intention is to simulate eTPU1 code,\n     you should rebuild the code for the eTPU1\n     (in ZELT set "
    "target=eTPU1)\n\n   - If your intention is to simulate eTPU2 code,\n     you should run the simulator "
    "using "
    "an an eTPU2 model.\n     (In the Options menu, select 'Vrex Build Script'\n      set the "
    "microcontroller to a "
    "type that contains an eTPU2,\n      or contact Orvanta for help, this can be a bit tricky)\n\n\r\nNote "
    "that "
    "this message can be disabled in the \"Messages\" dialog box.\r\nSelect the \"Messages\" sub-menu from "
    "the "
    "\"Options\" menu.";

constexpr const char* kLongSources =
    "The following source code files will not always display properly\nin the views listed because the files "
    "have "
    "too many lines.\nSpecifically, they will not display properly beyond two thousand lines.\n";

// One row describes one register: id is turned into a location by RegisterIndexOf, while kind and
// size go into a new SymbolType.
struct Register_Symbol {
    const char* name;
    int32_t id;
    uint32_t kind;
    int32_t size;
};

// Size goes with kind throughout the table: kind 4 has size 1, kinds 6 and 7 have 2, kinds 8 and 9
// have 3, and kind 10 has 4. A new row must keep the pair consistent, because nothing derives one
// from the other.
constexpr Register_Symbol kRegisterSymbols[] = {
    {"_A", s::ETPU_A, 8, 3},
    {"_B", s::ETPU_B, 8, 3},
    {"_C", s::ETPU_C, 8, 3},
    {"_D", s::ETPU_D, 8, 3},
    {"_CHAN", s::ETPU_CHAN, 4, 1},
    {"_DIOB", s::ETPU_DIOB, 8, 3},
    {"_ERTA", s::ETPU_ERTA, 9, 3},
    {"_ERTB", s::ETPU_ERTB, 9, 3},
    {"_LINK", s::ETPU_LINK, 4, 1},
    {"_MACH", s::ETPU_MACH, 9, 3},
    {"_MACL", s::ETPU_MACL, 9, 3},
    {"_P", s::ETPU_P, 8, 3},
    {"_RAR", s::ETPU_RAR, 8, 3},
    {"_SR", s::ETPU_SR, 8, 3},
    {"_TCR1", s::ETPU_TCR1, 9, 3},
    {"_TCR2", s::ETPU_TCR2, 9, 3},
    {"_TPR", s::ETPU_TPR, 7, 2},
    {"_TRR", s::ETPU_TRR, 9, 3},
    {"_CHANBASE", s::ETPU_CHAN_BASE, 8, 3},
    {"_P_31_24", s::ETPU_P_31_24, 4, 1},
    {"_P_23_16", s::ETPU_P_23_16, 4, 1},
    {"_P_15_8", s::ETPU_P_15_8, 4, 1},
    {"_P_7_0", s::ETPU_P_7_0, 4, 1},
    {"_P_31_16", s::ETPU_P_31_16, 6, 2},
    {"_P_15_0", s::ETPU_P_15_0, 6, 2},
    {"_P_31_0", s::ETPU_P_31_0, 10, 4},
};
// Adding or removing a row fails the build until this count is changed too.
static_assert(std::size(kRegisterSymbols) == 26);

bool IsEtpuFamily(int32_t family) {
    return family == target_type::ETPU_SIM || family == target_type::ETPU_DBG ||
           family == target_type::ETPU_TB;
}

// Reduces a path to its last component, with null giving an empty string. Callers compare these
// results, so two sources with the same file name in different folders look alike to them.
std::string NameAndExt(const char* path) {
    File_Name name;
    name.set(path ? path : "");
    name.strip_dir();
    return name.path() ? name.path() : "";
}

// The machine field of an ELF executable (the ELF reader refuses a machine silently, leaving another
// reader its turn); false for any other file.
bool ElfMachine(const File_Name& name, uint32_t& machine) {
    FILE* file = name.open("rb");
    if (!file) {
        return false;
    }
    // Twenty bytes reach exactly to the end of the two-byte machine field at offset 18. A shorter
    // file fails the read and counts as not ELF.
    uint8_t header[20] = {};
    const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    // After the four magic bytes, byte 5 gives the byte order: 1 is little endian and 2 is big
    // endian. Other values are rejected because the fields below could not be read.
    if (!read || header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F' ||
        (header[5] != 1 && header[5] != 2)) {
        return false;
    }
    // Reads a 16-bit field in the file's own byte order: the bytes 00 02 give 2 in a big endian
    // file, and 02 00 give 2 in a little endian one.
    auto half = [&](size_t at) {
        return header[5] == 2 ? (uint32_t{header[at]} << 8) | header[at + 1]
                              : (uint32_t{header[at + 1]} << 8) | header[at];
    };
    // The output is written even when the file type then makes the function return false, so a
    // caller may use it only after a true result.
    machine = half(18);
    return half(16) == 2; // an executable, so refused for its machine
}

} // namespace

// ---- The code load ---------------------------------------------------------------------------------

int32_t Top_Target::load_code(const char* path) {
    Settings& settings = TheSettings();
    Top_Obj_Mgr& manager = GetManager();
    const int32_t index = GetTargetIndex();
    if (!path) {
        path = "";
    }
    // Failure is the starting assumption; only a reader that completes its LOAD pass sets this to
    // 0.
    int32_t result = 1;
    File_Name previous;
    bool previousSet = false;
    // The old name has to be fetched before a successful load overwrites it. The breakpoint step
    // near the end compares the two names to tell a reload from a change of program.
    GetFileName(CODE_NAME, previous, previousSet, true);

    m_memMap->ClearLoadFailure();
    m_memMap->vmm_FlushCache();
    std::vector<std::unique_ptr<Top_File_Parser>> readers =
        manager.GetCodeReaderFactory().MakeCodeReaders(*this);
    NewSymbolTables();
    m_memMap->ResetEntryTable();
    Obj_Mgr_Bkpnt_Link* bkpnts = manager.GetBkpntLink();
    // Breakpoints are detached before the new image is read. Their opcodes are taken out only when
    // the manager reports that it is running, whereas the action tags go in either case.
    if (bkpnts) {
        if (manager.IsRunning(0)) {
            bkpnts->RemoveBkpntOpcodes(index);
        }
        bkpnts->RemoveActionTags(index);
    }
    manager.DeleteSourceFiles(index);
    SetFileType("Unknown vendor, unknown file type");
    SetCompilerTarget(0);
    // A warning is this load's own: one left by an earlier load is not shown again.
    ClearLoadWarning();

    // Filled in by the reader and passed on to each source file that is opened; it stays 1 if the
    // reader does not change it.
    int32_t asmRowsPerLine = 1;
    bool recognised = false;
    File_Name file;
    file.set(path);
    // The file is opened only to learn whether it can be read. Once closed, the pointer serves as
    // a yes or no flag below and must not be used as a stream.
    FILE* exists = file.open("rb");
    if (exists) {
        std::fclose(exists);
    } else {
        SetLoadWarning("The file does not exist or cannot be read");
    }
    for (std::unique_ptr<Top_File_Parser>& reader : readers) {
        if (!reader) {
            TheScreen().AllocFailure("Top_Target::load_code()");
        }
        if (!exists) {
            break;
        }
        // The first pass only asks whether the reader knows the format. A nonzero answer moves on
        // to the next reader before memory has been cleared for this one.
        if (reader->ParseFile(path, Top_File_Parser::PROBE, asmRowsPerLine) != 0) {
            continue;
        }
        // Stays true even if the LOAD pass then fails, which keeps the messages about an unknown
        // format below from being given for a file whose format was known.
        recognised = true;
        // Clearing before each LOAD attempt removes what an earlier reader left behind when it
        // recognised the file but failed part of the way through.
        m_memMap->ClearForLoad();
        if (reader->ParseFile(path, Top_File_Parser::LOAD, asmRowsPerLine) == 0) {
            // The name is recorded only after a completed LOAD, so a file that no reader can load
            // leaves the former name in place.
            SetFileName(CODE_NAME, path);
            result = 0;
            break;
        }
    }
    // The explanation is chosen in order: a warning already set, such as the one for a missing
    // file, then the first reader that gives a reason for declining, and last the text built from
    // the file header.
    if (result != 0 && !recognised && !GetLoadWarning()) {
        for (const std::unique_ptr<Top_File_Parser>& reader : readers) {
            if (const std::string why = reader ? reader->DeclineReason() : std::string(); !why.empty()) {
                SetLoadWarning(why.c_str());
                break;
            }
        }
    }
    if (result != 0 && !recognised && !GetLoadWarning()) {
        char text[128];
        uint32_t machine = 0;
        if (ElfMachine(file, machine)) {
            std::snprintf(text, sizeof text, "The ELF file's machine value %u is not one this target loads",
                          machine);
        } else {
            std::snprintf(text, sizeof text,
                          "No code reader of this target recognises the format of the file");
        }
        SetLoadWarning(text);
    }
    if (result != 0) {
        // Nothing of a reader that failed half-way reaches memory or the symbols.
        m_memMap->ClearForLoad();
        NewSymbolTables();
    }
    // Runs after failure as well as success, when the memory has already been cleared again.
    // Failed blocks are reported only for an image that was really loaded.
    m_memMap->FinishLoad();
    if (result == 0) {
        m_memMap->ReportFailedBlocks();
    }
    // Must come after the last possible replacement of the tables above, or the symbols would be
    // lost with the old tables. They are added after a failed load too.
    AddPredefinedSymbols();

    const bool alert = settings.is(ALERT_ON_CODE_LOAD_FAILURE);
    // Independent of the result: a reader may finish successfully and still leave a warning to be
    // shown.
    if (alert && GetLoadWarning()) {
        TheScreen().Warning(GetLoadWarning(), m_loadOrigin.c_str());
    }
    if (result != 0) {
        if (alert) {
            TheScreen().Warning("Unable to load the following file\n", path);
        }
    } else {
        OpenSourceFiles(path, asmRowsPerLine);
        // Discrete nodes: bound again to the new symbols, one state node per state table.
        if (DiscreteNodeMgr* nodes = vtt_GetDiscreteNodeMgr()) {
            nodes->RebindAll(*this, manager);
            nodes->BindStateTables(*this);
        }
    }

    if (bkpnts) {
        // The new path is made relative to match the form in which the previous name is compared;
        // otherwise a reload given by its full path could look like a different program.
        File_Name now;
        now.set(path);
        settings.MakeRelativePath(now);
        // Loading the same program again keeps the user's breakpoints and rebuilds them against
        // the new image. A different name, compared without regard to case, or a failed load drops
        // them.
        if (result != 0 || Text::CompareNoCase(now.path(), previous.path()) != 0) {
            bkpnts->RemoveUserBkpnts(index);
        } else {
            bkpnts->Rebuild();
        }
        // These three kinds belong to the run that has just been replaced, so they go even when
        // the user's breakpoints are kept.
        bkpnts->RemoveTempBkpnts(index);
        bkpnts->RemoveActionTags(index);
        bkpnts->RemoveScriptResumeBkpnts(index);
    }
    readers.clear();
    m_memMap->vmm_FreeCache();

    // A failure recorded in the memory map overrides a reader's success: symbols and sources are
    // dropped again and the caller gets 1.
    if (m_memMap->HasLoadFailure()) {
        TheScreen().m_currentCode = kLoadFailureCode;
        if (alert) {
            TheScreen().Warning(settings.GetLoadFailureText(m_family), m_memMap->GetLoadFailureText());
        }
        NewSymbolTables();
        manager.DeleteSourceFiles(index);
        result = 1;
    }
    WarnLongSources();
    // Tags are scanned only for a good image whose sources are open, and a failing scan becomes
    // the result of the whole load.
    if (result == 0 && bkpnts) {
        result = bkpnts->ScanSourceTags(index);
    }
    // A mismatch between model and code only sets the code and may warn; the load result is left
    // as it is.
    if (Top_Obj_Mgr::SubTypeToVersion(m_subType) == 1 && m_compilerTargetIndex == 2) {
        TheScreen().m_currentCode = kEtpu2CodeCode;
        if (settings.is(ETPU_ALERT_ON_ETPU2_CODE_ETPU1_MODEL)) {
            TheScreen().Warning(kEtpu2InEtpu1, "");
        }
    }
    return result;
}

// Adds two hidden version symbols for every target and register symbols for the eTPU families
// only. It works on the current global table, so it has to be called again whenever the tables are
// replaced.
void Top_Target::AddPredefinedSymbols() {
    SymbolTable& global = *m_symbols->GetGlobalTable();
    auto* compiler = new Symbol("__COMPILER_VERSION__", 0, new SymbolValue(m_fileType));
    compiler->m_hidden = 1;
    global.AddSymbol(compiler);

    // These values remain if the lookup finds nothing to fill in, giving the text "0.00, Build ?".
    // The minor number is padded to two digits, so 3 and 5 with build A read "3.05, Build A".
    int32_t major = 0;
    int32_t minor = 0;
    char build = '?';
    LookupProductVersion(TheSettings().GetRunningProduct(), major, minor, build);
    char version[64];
    std::snprintf(version, sizeof version, "%d.%02d, Build %c", major, minor, build);
    auto* vrex = new Symbol("__VREX_VERSION__", 0, new SymbolValue(version));
    vrex->m_hidden = 1;
    global.AddSymbol(vrex);

    if (!IsEtpuFamily(m_family)) {
        return;
    }
    for (const Register_Symbol& r : kRegisterSymbols) {
        // Each register gets its own type object, even where kind and size repeat, because the
        // size is set on the object itself.
        auto* type = new SymbolType(r.kind);
        type->m_size = r.size;
        global.AddType(type);
        auto* symbol = new Symbol(r.name, 0);
        symbol->m_isRegister = 1;
        symbol->m_location = RegisterIndexOf(r.id);
        symbol->m_type = type;
        symbol->m_addedByLoad = 1;
        global.AddSymbol(symbol);
    }
}

// Finds a source in this order: the recorded path, the executable's location, the target's own
// search list, then the manager's list. The first existing file wins. The output is set on every
// path, so the caller must still expect a file that does not exist.
void Top_Target::LocateSource(const char* name, const File_Name& executable, File_Name& found) {
    File_Name source;
    source.set(name);
    File_Name folder;
    folder.set(executable.path());
    folder.strip_name();
    const bool rooted = source.is_absolute() || source.starts_with_slash();
    if (rooted) {
        if (!source.exists()) {
            File_Name unix;
            // The converted path replaces the recorded one only if the conversion works and the
            // file is there; otherwise the original goes on to the search below.
            if (unix.to_unix_drive(source) == 0 && unix.exists()) {
                source = unix;
            }
        }
    } else if (source.has_dir()) {
        // A relative name with a folder part is resolved against the executable, not the current
        // directory.
        File_Name absolute;
        absolute.make_absolute(executable, source);
        source = absolute;
    }
    // A bare name such as a.c enters the search even if it exists in the current directory, since
    // it is not rooted. An empty name skips it and is returned empty.
    if (!source.is_empty() && (!source.exists() || !(source.is_absolute() || source.starts_with_slash()))) {
        // From here only the file name counts: a missing C:\old\a.c is looked for as a.c in each
        // place.
        const std::string file = NameAndExt(name);
        File_Name candidate;
        candidate.combine(executable, file.c_str());
        if (candidate.exists()) {
            found = candidate;
            return;
        }
        int32_t position = 0;
        const char* entry = nullptr;
        m_searchList->first(position);
        while (m_searchList->count() > 0 && m_searchList->next(position, entry) == 0) {
            File_Name dir;
            dir.set(entry ? entry : "");
            File_Name combined;
            combined.combine(dir, file.c_str());
            File_Name absolute;
            // Search entries may be relative, and are then taken from the executable's location.
            absolute.make_absolute(executable, combined);
            if (absolute.exists()) {
                found = absolute;
                return;
            }
        }
        for (const std::string& text : GetManager().GetSearchList()) {
            File_Name dir;
            dir.set(text.c_str());
            File_Name combined;
            combined.combine(dir, file.c_str());
            File_Name absolute;
            absolute.make_absolute(executable, combined);
            if (absolute.exists()) {
                found = absolute;
                return;
            }
        }
        // Nothing was found, so the name beside the executable is returned; the caller's warning
        // then shows a concrete path.
        found.combine(executable, file.c_str());
        return;
    }
    found = source;
}

void Top_Target::OpenSourceFiles(const char* executable, int32_t asmRowsPerLine) {
    Settings& settings = TheSettings();
    Top_Obj_Mgr& manager = GetManager();
    File_Name exe;
    exe.set(executable);
    // LocateSource resolves relative names against this path, so it has to be absolute first.
    if (!exe.is_absolute()) {
        File_Name full;
        full.full_path(exe);
        exe = full;
    }
    for (SymbolTable* table = m_symbols->FirstTable(); table; table = m_symbols->NextTable()) {
        const char* name = table->GetFileName();
        if (!name || !*name) {
            continue;
        }
        File_Name path;
        LocateSource(name, exe, path);
        int32_t existing = 0;
        // Several symbol tables can name the same file. The first one registers it and later ones
        // are skipped.
        if (manager.FindSourceByName(path.path(), GetTargetIndex(), existing) == 0) {
            continue;
        }
        // A source that cannot be opened does not fail the load. In an automatic run the warning
        // is silent unless its own setting asks for it.
        if (manager.AddSourceFile(path.path(), GetTargetIndex(), table, asmRowsPerLine) != 0 &&
            (!settings.IsAutoRun() || settings.is(ALERT_ON_MISSING_SOURCE))) {
            TheScreen().Warning("Unable to open source file", path.path());
        }
    }
}

void Top_Target::WarnLongSources() {
    Top_Obj_Mgr& manager = GetManager();
    std::string list;
    // The iteration starts from -1, and NextPartner moves it to the next source, returning nonzero
    // when there are no more.
    int32_t it = -1;
    while (manager.NextPartner(GetTargetIndex(), Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        SourceCodeFile* source = manager.GetSource(it);
        if (list.size() > kLongSourceListLimit) {
            break;
        }
        Partner_View view;
        const char* form = nullptr;
        if (source->vtp_GetLineCount(view) > kLongSourceLines) {
            form = "   [All Views]\t%s\n";
        } else {
            // Only a source that is short enough in the plain view is measured again in mixed
            // form, so a file appears once at most, under the wider label.
            view.mixed = 1;
            if (source->vtp_GetLineCount(view) > kLongSourceLines) {
                form = "   [Asm View]\t%s\n";
            }
        }
        if (form) {
            const std::string& path = source->GetPath();
            // The fixed text of the longer form takes 16 characters, so 32 spare bytes hold it and
            // the terminator. The resize then trims the string to the length snprintf reports.
            std::string line(path.size() + 32, '\0');
            line.resize(static_cast<size_t>(std::snprintf(line.data(), line.size(), form, path.c_str())));
            list += line;
        }
    }
    if (!list.empty() && !TheSettings().IsAutoRun()) {
        TheScreen().Warning(kLongSources, list.c_str());
    }
}

void Top_Target::AddCodeBlock(const uint8_t* bytes, int32_t length, int32_t space, uint32_t address,
                              int32_t kind) {
    m_memMap->AddCodeBlock(bytes, length, space, address, kind);
}

int32_t Top_Target::SetWordFlags(uint32_t address, bool isCode, bool isFlow, bool isEntry) {
    return m_memMap->SetWordFlags(address, isCode, isFlow, isEntry);
}

int32_t Top_Target::SetEntryTable(uint32_t base, int32_t function, bool isStandard) {
    return m_memMap->SetEntryTable(base, function, isStandard);
}

int32_t Top_Target::GetCodeBlockKind(uint32_t address) const {
    return m_memMap->GetCodeBlockKind(address);
}

// An address whose flags cannot be read counts as not executable.
bool Top_Target::IsWordExecutable(uint32_t address) const {
    uint16_t word = 0;
    return m_memMap->GetWordFlags(address, word) == 0 && (word & mem_attr::CODE) != 0;
}

void Top_Target::InitMemory() {
    m_memMap->vmm_InitMemory();
}

int32_t Top_Target::GetProgramPath(File_Name& program) const {
    TheSettings().GetProgramPath(program);
    return program.path() != nullptr && *program.path() != '\0' ? 0 : 1;
}

// ---- Scripts ---------------------------------------------------------------------------------------

int32_t Top_Target::OpenStartupScript(const char* path) {
    if (!path || !*path) {
        return 1;
    }
    File_Name file;
    // An unusable path and a script that fails to run share one warning and the same result.
    if (file.set(path) != 0 ||
        Project_Script::RunStartupScript(*this, GetManager().GetTargetName(GetTargetIndex()),
                                         TheSettings().GetScriptKind(GetPartnerId()), file) != 0) {
        TheScreen().Warning("Problems encountered reading startup script", path);
        return 1;
    }
    return 0;
}

// With no startup script set, this returns 1 quietly, whereas closing one in the same state shows
// a warning.
int32_t Top_Target::RunStartupScript() {
    const File_Name& startup = m_files[STARTUP_SLOT];
    if (startup.is_empty()) {
        return 1;
    }
    return OpenStartupScript(startup.path());
}

int32_t Top_Target::CloseStartupScript() {
    if (m_files[STARTUP_SLOT].is_empty()) {
        TheScreen().Warning(
            "Unable to close the startup script\nbecause there is no open startup script in this target.",
            "");
        return 1;
    }
    m_files[STARTUP_SLOT].set("");
    return 0;
}

// A target without a script object reports failure. After a failed load the script's breakpoints
// are removed, as no script stands behind them; after a good one the breakpoints are rebuilt.
int32_t Top_Target::LoadPrimaryScript(const char* scriptPath, const char* reportPath) {
    const int32_t result = m_script ? m_script->LoadFile(scriptPath, reportPath) : 1;
    if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
        if (result != 0) {
            bkpnts->RemoveScriptBkpnts(GetTargetIndex());
        } else {
            bkpnts->Rebuild();
        }
    }
    return result;
}

int32_t Top_Target::DumpToFile(const char* path) {
    return m_symbols->DumpToFile(path);
}

// ---- Memory tests ----------------------------------------------------------------------------------

int32_t Top_Target::TestMemory(TopScriptHelper& script, const char* failureText, const char* description,
                               uint32_t start, uint32_t end, uint32_t extra, uint32_t repeat,
                               uint32_t spaceMask, int32_t command) {
    if (RefuseFreeRunning(description)) {
        return 1;
    }
    const char* name = GetManager().GetTargetName(GetTargetIndex());
    int32_t space = 0;
    // Turns the mask from the script into the single space number the tests take, and refuses the
    // command if it cannot.
    if (Top_Mem_Map::CheckAddressSpace(spaceMask, space, description) != 0) {
        TheScreen().ScriptVerifyFailure(failureText, script.FormatLocation(name, ""));
        return 1;
    }
    Top_Mem_Map& map = *m_memMap;
    int32_t failures = 0;
    // Passes stop after the first one that records a failure. A repeat of 0 runs no test and
    // returns success.
    for (uint32_t pass = 0; pass < repeat && failures == 0; ++pass) {
        switch (command) {
        case CMD_TEST_ADDRESS_LINES:
            Top_Mem_Map::TestAddressLines(map, failures, start, end, space);
            break;
        case CMD_TEST_DATA_LINES:
            Top_Mem_Map::TestDataLines(map, failures, start, space);
            break;
        case CMD_TEST_RANDOM:
            Top_Mem_Map::TestRandom(map, failures, start, end, space);
            break;
        case CMD_TEST_INCREMENT:
            Top_Mem_Map::TestIncrement(map, failures, start, end, extra, space);
            break;
        case CMD_TEST_SEAM:
            Top_Mem_Map::TestSeam(map, failures, start, space);
            break;
        case CMD_TEST_BYTE_ORDER:
            Top_Mem_Map::TestByteOrder(map, failures, start, space);
            break;
        default:
            return 1;
        }
        // The seam test follows whichever test was selected, at the same start address, and adds
        // to the same failure count.
        Top_Mem_Map::TestSeam(map, failures, start, space);
    }
    if (failures != 0) {
        TheScreen().ScriptVerifyFailure(failureText, script.FormatLocation(name, ""));
        return 1;
    }
    return 0;
}

int32_t Top_Target::DoMemoryTestCommand(TopScriptHelper& parser, int32_t commandId) {
    struct Test_Row {
        const char* description;
        const char* failure;
    };
    static constexpr Test_Row kTests[] = {
        {"Address line test script command", "Address line test failure"},
        {"Data line test script command", "Data line test failure"},
        {"Random write test script command", "Pseudo-random test failure"},
        {"Block increment test script command", "Increment test failure"},
        {"Test seam script command", "Seam test failure"},
        {"Test byte order script command", "Byte order test failure"},
    };
    // The id is used directly as an offset, so the rows must stay in the order of the command ids,
    // and ids outside this block must not be passed in.
    const Test_Row& row = kTests[commandId - CMD_TEST_ADDRESS_LINES];
    // The address space is an enumeration argument.
    const uint32_t a0 = parser.GetUnsignedArg(0);
    // Relies on the numeric order of the ids: those up to the random test take start, end, space
    // and repeat as arguments 0 to 3.
    if (commandId <= CMD_TEST_RANDOM) {
        TestMemory(parser, row.failure, row.description, a0, parser.GetUnsignedArg(1), 0,
                   parser.GetUnsignedArg(3), parser.GetIntArg(2), commandId);
    } else if (commandId == CMD_TEST_INCREMENT) {
        // This form has an additional value at argument 2, which moves space to 3 and repeat to 4.
        TestMemory(parser, row.failure, row.description, a0, parser.GetUnsignedArg(1),
                   parser.GetUnsignedArg(2), parser.GetUnsignedArg(4), parser.GetIntArg(3), commandId);
    } else {
        // The remaining tests work from one address, so it is given as both start and end, with
        // space at argument 1 and repeat at 2.
        TestMemory(parser, row.failure, row.description, a0, a0, 0, parser.GetUnsignedArg(2),
                   parser.GetIntArg(1), commandId);
    }
    return 0;
}

// ---- Coverage --------------------------------------------------------------------------------------

void Top_Target::UpdateCoverageStats() {
    Top_Obj_Mgr& manager = GetManager();
    // Clearing first keeps repeated calls from adding the same sources twice. Percentages are
    // worked out once, after the last source has been added.
    m_coverage->Clear();
    int32_t it = -1;
    while (manager.NextPartner(GetTargetIndex(), Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        SourceCodeFile* source = manager.GetSource(it);
        source->ComputeCoverage(nullptr);
        m_coverage->Add(source->GetCoverage());
    }
    m_coverage->ComputePercentages();
}

int32_t Top_Target::WriteCoverageFile(const char* path) {
    // The name is stored as it was given; only the local copy is expanded to a full path for
    // writing.
    SetFileName(COVERAGE_NAME, path);
    File_Name file;
    file.set(path ? path : "");
    TheSettings().MakeFullPath(file);
    UpdateCoverageStats();
    // Written beside the name and renamed over it: a run cut short leaves the old file whole.
    Replaced_File replaced;
    FILE* out = file.is_empty() ? nullptr : replaced.Open(file.path());
    if (!out) {
        TheScreen().Error("Unable to open statistics file for writing", file.path());
        return 1;
    }
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const win::SystemTime now = win::GetLocalTime();
    // The remainders keep both indexes inside their tables: month 1 gives 12 % 12 = 0, Jan, and
    // month 12 gives 23 % 12 = 11, Dec.
    std::fprintf(out, "// Code coverage analysis file.\n// Orvanta\n// %s %s %2u %02u:%02u:%02u %4u\n",
                 kDays[now.dayOfWeek % 7], kMonths[(now.month + 11) % 12], now.day, now.hour, now.minute,
                 now.second, now.year);
    m_coverage->Print(out, "Total");
    Top_Obj_Mgr& manager = GetManager();
    int32_t it = -1;
    while (manager.NextPartner(GetTargetIndex(), Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        SourceCodeFile* source = manager.GetSource(it);
        source->PrintCoverage(out, source->GetPath().c_str());
    }
    // The stream's error flag stays set after a failed write, so one test here covers the prints
    // above. On error the new file is discarded rather than renamed over the old one.
    if (std::ferror(out) != 0) {
        replaced.Discard();
        return 1;
    }
    return replaced.Commit() ? 0 : 1;
}

int32_t Top_Target::VerifyAllCoverage(double instruction, double branch, double entry, char* text,
                                      size_t size) {
    UpdateCoverageStats();
    return m_coverage->IsPassed(instruction, branch, entry, text, size) ? 0 : 1;
}

// Checks the first source whose file name matches, ignoring folder and case. The text buffer must
// already hold a terminated string, because the heading is appended to it.
int32_t Top_Target::VerifyFileCoverage(const char* sourceName, double instruction, double branch,
                                       double entry, char* text, size_t size, const char* scriptPath,
                                       int32_t scriptLine) {
    UpdateCoverageStats();
    const std::string wanted = NameAndExt(sourceName);
    Top_Obj_Mgr& manager = GetManager();
    int32_t it = -1;
    while (manager.NextPartner(GetTargetIndex(), Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        SourceCodeFile* source = manager.GetSource(it);
        if (Text::CompareNoCase(NameAndExt(source->GetPath().c_str()).c_str(), wanted.c_str()) != 0) {
            continue;
        }
        const std::string head = std::string("\n\nFILE : ") + (sourceName ? sourceName : "") + "\n";
        const size_t used = text ? std::strlen(text) : 0;
        // Appends only if at least one character fits besides the terminator: with size 100 and 98
        // used, one character is written. A longer heading is cut off.
        if (text && used + 1 < size) {
            std::snprintf(text + used, size - used, "%s", head.c_str());
        }
        const bool passed = source->IsCoveragePassed(instruction, branch, entry, text, size);
        // The note is written for passes as well as failures, but only while logging with report
        // mode 1.
        if (TheScreen().IsLogging() && TheScreen().GetReportMode() == 1) {
            double i = 0, b = 0, e = 0;
            source->GetCoverage().GetPercentages(i, b, e);
            char note[2048];
            std::snprintf(note, sizeof note,
                          "File \"%s\", Line %d : Expected >= (%f, %f, %f), Found (%f, %f, %f) [%s]",
                          scriptPath ? scriptPath : "", scriptLine, instruction, branch, entry, i, b, e,
                          passed ? "PASS" : "FAIL");
            TheScreen().UserNote(note, "");
        }
        return passed ? 0 : 1;
    }
    TheScreen().Warning("Unable to identify the following source file to check coverage:\n",
                        sourceName ? sourceName : "");
    return 1;
}

// Saves or loads coverage for every source whose file name matches, without stopping at the first.
// One failure makes the final result 1 even if later sources succeed.
int32_t Top_Target::CumulativeFileCoverage(const char* moduleName, const char* filePath, bool save) {
    Settings& settings = TheSettings();
    File_Name file;
    file.set(filePath ? filePath : "");
    settings.MakeFullPath(file);
    const std::string module = NameAndExt(moduleName);
    const bool alert = settings.is(ALERT_ON_COVERAGE_FAILURE);
    Top_Obj_Mgr& manager = GetManager();
    bool matched = false;
    int32_t result = 0;
    int32_t it = -1;
    while (manager.NextPartner(GetTargetIndex(), Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        SourceCodeFile* source = manager.GetSource(it);
        const std::string own = NameAndExt(source->GetPath().c_str());
        if (Text::CompareNoCase(own.c_str(), module.c_str()) != 0) {
            continue;
        }
        matched = true;
        std::string error;
        if (save) {
            // A failed save warns regardless of the alert setting, while a failed load warns only
            // when that setting is on.
            if (source->WriteCoverage(file.path(), own.c_str(), error) != 0) {
                TheScreen().Warning(
                    "Error encountered while attempting to save a cummulative coverage file.\n",
                    error.c_str());
                result = 1;
            }
        } else if (source->ReadCoverage(file.path(), own.c_str(), error) != 0) {
            if (alert) {
                TheScreen().Warning(
                    "Error encountered while attempting to load a cummulative coverage file.\n",
                    error.c_str());
            }
            result = 1;
        }
    }
    // Finding no matching source is a failure of its own, kept apart from file errors by its code,
    // which is set even when the warning is turned off.
    if (!matched) {
        TheScreen().m_currentCode = kNoModuleCode;
        if (alert) {
            TheScreen().Warning("Error encountered during cumulative coverage load or save.\nUnable to find "
                                "the following module:\n\n",
                                moduleName ? moduleName : "");
        }
        return 1;
    }
    return result;
}
