// The shared script commands that write and compare files, stream and save the trace, check coverage
// and drive behaviour verification.

#include "engine/framework/run/Top_Target.h"

#include "common/File_Name.h"
#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "engine/debuginfo/Dwarf2FileWriter.h"
#include "engine/debuginfo/ElfFileWriter.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Coverage_Stats.h"
#include "engine/framework/run/Script_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Size of the heap buffers for the coverage failure text. The same number is passed on as the
// limit, so the two stay in step.
constexpr size_t kCoverageTextSize = 9999;
// The two limits belong to the accepted range: 100 and 10000000 pass, 99 and 10000001 are refused.
// kResizeRange repeats them in words and has to be kept in line.
constexpr uint32_t kMinPinTransitions = 100;
constexpr uint32_t kMaxPinTransitions = 10000000;

constexpr const char* kLoadBvFirst = "A behavior file (.bv) must be loaded prior to running verification.";
constexpr const char* kLoadBvBeforeContinuous =
    "A behavior file (.bv) must be loaded prior to enabling continuous behavior verification.";
constexpr const char* kLibraryBehavior = "Loomkit does not support the deprecated Behavior Verification "
                                         "script commands - use Enhanced Behavior Verification instead.";
constexpr const char* kResizeRange =
    "Unable to resize the Pin Buffer\nbecause the selected number of pin transitions\nis outside the valid "
    "range of 100 to 10 million.\n";
constexpr const char* kResizeLoaded = "Unable to resize the Pin Buffer once behavior verification data has "
                                      "been loaded.  Resize the Pin Buffer before loading behavior data.";
constexpr const char* kResizeScope = "Unable to resize the Logic Analyzer Pin Buffer";
constexpr const char* kResizeBehavior = "Unable to resize the Behavior Pin Buffer";

// The script's path resolved against the project folder.
File_Name Resolved(const char* path) {
    File_Name file;
    file.set(path ? path : "");
    TheSettings().MakeFullPath(file);
    return file;
}

} // namespace

// The memory configuration has the first word: when vtt_GetMemoryConfig returns 0, the kind it
// filled in is the answer and the size is not used. Otherwise the flags follow the compiler target
// index: 2 for index 2, and 0 for every other index.
uint32_t Top_Target::GetElfFlags() {
    int32_t kind = 0;
    int32_t size = 0;
    if (vtt_GetMemoryConfig(kind, size) == 0) {
        return static_cast<uint32_t>(kind);
    }
    return m_compilerTargetIndex == 2 ? 2 : 0;
}

// This and the two entry table methods below pass the question straight to m_memMap without
// testing it, so the memory map has to exist before they are called.
int32_t Top_Target::GetSaveBlock(int32_t n, const uint8_t*& bytes, uint32_t& address, int32_t& length,
                                 int32_t& kind) const {
    return m_memMap->GetCodeBlock(n, bytes, address, length, kind);
}

int32_t Top_Target::GetEntryTableType(int32_t function) const {
    return m_memMap->GetEntryTableType(function);
}

uint32_t Top_Target::GetEntryTableBase() const {
    return m_memMap->GetEntryTableBase();
}

// The writer receives this target and takes ownership of the DWARF writer, which in turn only
// borrows the symbol table. Both writers are gone when the function returns, so the symbols need
// to outlive just this call. A result other than 0 means failure.
int32_t Top_Target::SaveElfFile(const char* path) {
    ElfFileWriterMgr writer(*this, std::make_unique<Dwarf2FileWriter>(*this, m_symbols.get()));
    return writer.Write(path);
}

// Carries out the commands that IsFileCommand lets through, passing coverage, behaviour and pin
// buffer work to their own methods. A command that ran and failed still returns 0, since its
// failure is reported on the screen; 1 is kept for commands this program does not carry out here.
int32_t Top_Target::DoFileCommand(TopScriptHelper& parser, int32_t commandId) {
    Screen& screen = TheScreen();
    switch (commandId) {
    case CMD_SAVE_ELF_FILE:
        if (SaveElfFile(Resolved(parser.GetStringArg(0)).path()) != 0) {
            screen.ScriptVerifyFailure("save_elf_file() failed", ScriptLocation(parser, ""));
        }
        return 0;
    case CMD_SAVE_SYMBOL_TABLE_FILE: {
        // The path is the script's own, as the user wrote it.
        const char* path = parser.GetStringArg(0);
        // The path is not run through Resolved, so a relative one follows the process's current
        // folder and not the project folder. An existing file is emptied on opening.
        std::ofstream out(path ? path : "", std::ios::out | std::ios::trunc);
        if (out) {
            m_symbols->Dump(out, parser.GetUnsignedArg(1));
            // Pushes the buffered text out before the stream is tested again, so a write that
            // fails late, for example on a full disk, still shows. The second test covers a file
            // that could not be opened as well, so one warning serves both cases.
            out.flush();
        }
        if (!out) {
            const std::string text =
                std::string("Unable to write the symbol table file \"") + (path ? path : "") + "\"\n";
            screen.Warning(text.c_str(), ScriptLocation(parser, ""));
        }
        return 0;
    }
    case CMD_VERIFY_FILES: {
        const File_Name first = Resolved(parser.GetStringArg(0));
        const File_Name second = Resolved(parser.GetStringArg(1));
        const uint32_t expected = parser.GetIntArg(2);
        // The outcome of the comparison is itself the value checked. A script may therefore expect
        // the files to differ, and it passes when compare_files returns that very code; equal
        // files would then be the failure.
        const uint32_t found = static_cast<uint32_t>(compare_files(first.path(), second.path()));
        const int32_t kind = parser.GetScriptKind();
        // The two codes are turned into the names a script uses for them, looked up for the
        // parser's script kind, so that the messages show names and not numbers.
        const char* expectedName = LookupEnumStr(ENUM_FILE_COMPARE, expected, kind);
        const char* foundName = LookupEnumStr(ENUM_FILE_COMPARE, found, kind);
        const bool passed = found == expected;
        if (!passed) {
            char title[256];
            // Bounded to the 256 bytes of title: long names are cut off and the text still ends in
            // a terminator.
            std::snprintf(title, sizeof title, "   EXPECTED: %s\n   FOUND:    %s\n", expectedName, foundName);
            screen.ScriptVerifyFailure(title, ScriptLocation(parser, ""));
        }
        ScriptReportLine(parser, passed, "Expected \"%s\", Found \"%s\"", expectedName, foundName);
        return 0;
    }
    case CMD_DUMP_FILE:
    case CMD_SAVE_TRACE_BUFFER:
        // The windowed program carries these out as the pending request of the script.
        if (GetManager().GetScriptFactory().GetProgram() == Script_Program::VREX) {
            DefaultScriptCommand(parser);
            return 1;
        }
        DoFileRequestCommand(parser, commandId);
        return 0;
    case CMD_START_TRACE_STREAM: {
        FileIoData request;
        // Kinds, format and unit are enumerations.
        const uint32_t options[4] = {parser.GetIntArg(1), parser.GetIntArg(2), parser.GetIntArg(3),
                                     parser.GetUnsignedArg(4)};
        request.SetSaveTraceBuffer(parser.GetStringArg(0), options);
        // The last argument is a flag: any value other than 0 counts as true. The trace is used
        // without a test, so it has to exist before a stream command runs.
        m_trace->OpenTraceStream(request, parser.GetUnsignedArg(5) != 0);
        return 0;
    }
    case CMD_END_TRACE_STREAM:
        m_trace->CloseTraceStream();
        return 0;
    case CMD_DUMP_SCRIPT_COMMANDS: {
        // Held in a local because the path is needed twice, for the dump itself and for the
        // warning if it fails.
        const File_Name file = Resolved(parser.GetStringArg(0));
        if (parser.DumpCommands(file.path()) != 0) {
            const std::string text =
                std::string("Unable to write the script command list to \"") + file.path() + "\"\n";
            screen.Warning(text.c_str(), ScriptLocation(parser, ""));
        }
        return 0;
    }
    case CMD_VERIFY_ALL_COVERAGE:
    case CMD_VERIFY_ALL_COVERAGE_EX:
    case CMD_VERIFY_FILE_COVERAGE:
    case CMD_VERIFY_FILE_COVERAGE_EX:
    case CMD_SAVE_CUMULATIVE_FILE_COVERAGE:
    case CMD_LOAD_CUMULATIVE_FILE_COVERAGE:
    case CMD_WRITE_COVERAGE_FILE:
        DoCoverageCommand(parser, commandId);
        return 0;
    case CMD_RESIZE_PIN_BUFFER:
        ResizePinBuffers(parser);
        return 0;
    default:
        break;
    }
    // Reached only by ids the switch has no case for. The test relies on the behaviour commands
    // standing together in the command table; an id outside their range ends in the
    // unknown-command warning.
    if (commandId >= CMD_READ_BEHAVIOR_FILE && commandId <= CMD_CLOSE_EBEHAVIOR_DIFF_FILE) {
        DoBehaviorCommand(parser, commandId);
        return 0;
    }
    DefaultScriptCommand(parser);
    return 1;
}

// Builds a request from the script's arguments and runs it straight away. For a trace buffer the
// result is that of DoFileIo. For a memory dump it is that of the memory tool, or 1 when the dump
// could not be prepared.
int32_t Top_Target::DoFileRequestCommand(TopScriptHelper& parser, int32_t commandId) {
    FileIoData request;
    if (commandId == CMD_SAVE_TRACE_BUFFER) {
        // Kinds, format and unit are enumerations.
        const uint32_t options[4] = {parser.GetIntArg(1), parser.GetIntArg(2), parser.GetIntArg(3),
                                     parser.GetUnsignedArg(4)};
        request.SetSaveTraceBuffer(parser.GetStringArg(0), options);
        return DoFileIo(request, false);
    }
    if (commandId != CMD_DUMP_FILE) {
        return 1;
    }
    // start, end, address space, path, file kind, options; the space, kind and options are enumerations.
    const uint32_t kind = parser.GetIntArg(4);
    // Comes first because it checks and sets up the dump; if it refuses, no request is made and no
    // file work starts. The path, argument 3, is left out here and goes into the request below.
    if (m_memMap->PrepareDumpFile(parser.GetUnsignedArg(0), parser.GetUnsignedArg(1), parser.GetIntArg(2),
                                  static_cast<int32_t>(kind), parser.GetIntArg(5)) != 0) {
        return 1;
    }
    request.fileId = static_cast<int32_t>(kind);
    request.path = Resolved(parser.GetStringArg(3));
    // The order is fixed: PrepareDumpFile sets the dump up, DoFileIo takes the request with its
    // path and file kind, and only then does RunMemTool work on the memory map's tool data.
    DoFileIo(request, false);
    // The engine programs have no progress dialog: the tool runs here, with no worker.
    return m_memMap->RunMemTool(m_memMap->GetMemToolData(), nullptr);
}

// ---- Coverage -------------------------------------------------------------------------------------

void Top_Target::DoCoverageCommand(TopScriptHelper& parser, int32_t commandId) {
    Screen& screen = TheScreen();
    // Decides only whether a coverage failure is raised on the screen. The check itself runs
    // either way, and verify_all_coverage() writes its report line either way.
    const bool alert = TheSettings().is(ALERT_ON_COVERAGE_FAILURE) != 0;
    switch (commandId) {
    case CMD_VERIFY_ALL_COVERAGE:
    case CMD_VERIFY_ALL_COVERAGE_EX: {
        const double instruction = static_cast<double>(parser.GetFloatArg(0));
        const double branch = static_cast<double>(parser.GetFloatArg(1));
        // The plain command has no third argument, so its entry threshold is 0.0. A call with 90
        // and 80 is therefore reported as expecting at least (90.000000, 80.000000, 0.000000).
        const double entry =
            commandId == CMD_VERIFY_ALL_COVERAGE_EX ? static_cast<double>(parser.GetFloatArg(2)) : 0.0;
        auto text = std::make_unique<char[]>(kCoverageTextSize);
        // Ends the buffer at once, so that it holds a valid empty text even if the check writes
        // nothing into it.
        text[0] = '\0';
        const bool passed = VerifyAllCoverage(instruction, branch, entry, text.get(), kCoverageTextSize) == 0;
        if (!passed && alert) {
            screen.ScriptVerifyFailure(ScriptLocation(parser, ""), text.get());
        }
        double i = 0, b = 0, e = 0;
        // Fetched for the report line alone; the verdict has already been settled by
        // VerifyAllCoverage.
        m_coverage->GetPercentages(i, b, e);
        ScriptReportLine(parser, passed, "Expected >= (%f, %f, %f), Found (%f, %f, %f)", instruction, branch,
                         entry, i, b, e);
        break;
    }
    case CMD_VERIFY_FILE_COVERAGE:
    case CMD_VERIFY_FILE_COVERAGE_EX: {
        const double instruction = static_cast<double>(parser.GetFloatArg(1));
        const double branch = static_cast<double>(parser.GetFloatArg(2));
        // Each threshold sits one place further on than in verify_all_coverage(), because argument
        // 0 is the file name. The entry threshold is again 0.0 when the plain form is used.
        const double entry =
            commandId == CMD_VERIFY_FILE_COVERAGE_EX ? static_cast<double>(parser.GetFloatArg(3)) : 0.0;
        auto text = std::make_unique<char[]>(kCoverageTextSize);
        text[0] = '\0';
        // The check stands to the left of && so that it runs even when the alert is off. With the
        // two swapped, turning the alert off would skip the check itself and not just its message.
        // The script's own file name and line, counted from 1, go along with it.
        if (VerifyFileCoverage(parser.GetStringArg(0), instruction, branch, entry, text.get(),
                               kCoverageTextSize, parser.GetFileName(), parser.GetSourceLine() + 1) != 0 &&
            alert) {
            screen.ScriptVerifyFailure(ScriptLocation(parser, ""), text.get());
        }
        break;
    }
    case CMD_SAVE_CUMULATIVE_FILE_COVERAGE:
    case CMD_LOAD_CUMULATIVE_FILE_COVERAGE:
        // One method serves both directions: its last argument is true to save and false to load.
        // Argument 0 is handed over as the script wrote it, while argument 1 is a path and is
        // resolved against the project folder.
        CumulativeFileCoverage(parser.GetStringArg(0), Resolved(parser.GetStringArg(1)).path(),
                               commandId == CMD_SAVE_CUMULATIVE_FILE_COVERAGE);
        break;
    case CMD_WRITE_COVERAGE_FILE:
        WriteCoverageFile(Resolved(parser.GetStringArg(0)).path());
        break;
    default:
        break;
    }
}

// ---- Behaviour verification -----------------------------------------------------------------------

void Top_Target::DoBehaviorCommand(TopScriptHelper& parser, int32_t commandId) {
    Screen& screen = TheScreen();
    Settings& settings = TheSettings();
    // The library refuses the older behaviour commands before any of them has an effect. The
    // comparison depends on the table order: ids up to and including
    // CMD_DISABLE_CONTINUOUS_BEHAVIOR are refused, and the enhanced ones must come after it.
    if (commandId <= CMD_DISABLE_CONTINUOUS_BEHAVIOR &&
        GetManager().GetScriptFactory().GetProgram() == Script_Program::VREX_DLL) {
        screen.Warning(kLibraryBehavior, ScriptLocation(parser, ""));
        return;
    }
    // The commands that only belong at the start still go on after their failure.
    const auto requireTimeZero = [&](const char* text) {
        if (!IsScriptTimeZero()) {
            screen.ScriptVerifyFailure(text, ScriptLocation(parser, ""));
        }
    };
    switch (commandId) {
    case CMD_READ_BEHAVIOR_FILE: {
        const File_Name file = Resolved(parser.GetStringArg(0));
        if (vtt_ReadBehaviorFile(file.path()) == 0) {
            // Recorded only after a successful read, so a failed one leaves the previous master
            // behaviour name in place. The EBV run below follows the same rule.
            SetFileName(MASTER_BEHAVIOR_NAME, file.path());
        }
        break;
    }
    case CMD_VERIFY_ALL_BEHAVIOR:
        // Active behaviour data is not enough: while an enhanced behaviour file is running, the
        // data in use is not from a .bv file, so that case raises the same failure as having none
        // loaded.
        if (!vtt_IsBehaviorActive() || vtt_IsEBehaviorRunning()) {
            screen.ScriptVerifyFailure(kLoadBvFirst, ScriptLocation(parser, ""));
        }
        vtt_VerifyAllBehavior();
        break;
    case CMD_ENABLE_CONTINUOUS_BEHAVIOR:
        if (!vtt_IsBehaviorActive() || vtt_IsEBehaviorRunning()) {
            screen.ScriptVerifyFailure(kLoadBvBeforeContinuous, ScriptLocation(parser, ""));
        }
        // Switched on before the update, while the disable command updates first and switches off
        // afterwards. In both cases vtt_UpdateBehaviorData runs with the setting on.
        settings.SetIs(CONTINUOUS_VERIFY_ON, 1);
        vtt_UpdateBehaviorData();
        break;
    case CMD_DISABLE_CONTINUOUS_BEHAVIOR:
        vtt_UpdateBehaviorData();
        settings.SetIs(CONTINUOUS_VERIFY_ON, 0);
        break;
    case CMD_CREATE_EBEHAVIOR_FILE:
        requireTimeZero("Creation of an EBV file can only occur at simulation time 0.");
        vtt_CreateEBehaviorFile(Resolved(parser.GetStringArg(0)).path());
        // Comes after the file has been created, whereas closing the file updates first. Either
        // way the update falls within the time the file is open, so these calls must not change
        // places.
        vtt_UpdateBehaviorData();
        break;
    case CMD_CLOSE_EBEHAVIOR_FILE:
        vtt_UpdateBehaviorData();
        vtt_CloseEBehaviorFile();
        break;
    case CMD_ADD_EBEHAVIOR_PIN:
        requireTimeZero("Adding a pin to an EBV file can only occur at simulation time 0.");
        vtt_AddEBehaviorPin(parser.GetStringArg(0));
        break;
    case CMD_RUN_EBEHAVIOR_FILE: {
        requireTimeZero("Loading/running an EBV file can only occur at simulation time 0.");
        const File_Name file = Resolved(parser.GetStringArg(0));
        if (vtt_RunEBehaviorFile(file.path()) == 0) {
            SetFileName(MASTER_BEHAVIOR_NAME, file.path());
        }
        settings.SetIs(CONTINUOUS_VERIFY_ON, 1);
        vtt_UpdateBehaviorData();
        break;
    }
    case CMD_STOP_EBEHAVIOR_FILE:
        // Steps back in order: a last update while the setting is still on and the file still
        // running, then the setting goes off, and then the file is stopped.
        vtt_UpdateBehaviorData();
        settings.SetIs(CONTINUOUS_VERIFY_ON, 0);
        vtt_StopEBehaviorFile();
        break;
    case CMD_SET_EBEHAVIOR_PIN_TOLERANCE:
        // Argument 0 names the pin, so the tolerance values start at argument 1. The global
        // command has no pin and reads the same three values from argument 0 on.
        vtt_SetEBehaviorPinTolerance(parser.GetStringArg(0), static_cast<int32_t>(parser.GetIntArg(1)),
                                     static_cast<double>(parser.GetFloatArg(2)),
                                     static_cast<double>(parser.GetFloatArg(3)));
        break;
    case CMD_SET_EBEHAVIOR_GLOBAL_TOLERANCE:
        vtt_SetEBehaviorGlobalTolerance(static_cast<int32_t>(parser.GetIntArg(0)),
                                        static_cast<double>(parser.GetFloatArg(1)),
                                        static_cast<double>(parser.GetFloatArg(2)));
        break;
    case CMD_CREATE_EBEHAVIOR_DIFF_FILE:
        requireTimeZero("Creation of an EBV difference file can only occur at simulation time 0.");
        vtt_CreateEBehaviorDiffFile(Resolved(parser.GetStringArg(0)).path());
        break;
    case CMD_CLOSE_EBEHAVIOR_DIFF_FILE:
        vtt_CloseEBehaviorDiffFile();
        break;
    default:
        break;
    }
}

// Gives the scope's pin buffer and the behaviour's pin buffer the same number of transitions. The
// checks that can refuse the command outright, for range and for data already in use, come before
// either buffer is touched.
void Top_Target::ResizePinBuffers(TopScriptHelper& parser) {
    Screen& screen = TheScreen();
    const uint32_t transitions = parser.GetUnsignedArg(0);
    // Also makes the later casts to int32_t harmless, since 10000000 is far below the largest
    // signed value. An argument of 4294967295 is refused here and cannot turn into -1 further
    // down.
    if (transitions < kMinPinTransitions || transitions > kMaxPinTransitions) {
        screen.Warning(kResizeRange, ScriptLocation(parser, ""));
        return;
    }
    // Either condition is enough to refuse: behaviour data that is active, or an EBV recording in
    // progress.
    if (vtt_IsBehaviorActive() || vtt_IsEBehaviorRecording()) {
        screen.Warning(kResizeLoaded, ScriptLocation(parser, ""));
        return;
    }
    Tpu_Sim_Scope_Data* scope = vtt_GetScopeData();
    if (!scope) {
        // A missing object is reported as an internal error, because the script's author cannot
        // cause or cure it. A resize that is refused is an ordinary warning. The behaviour half
        // below makes the same distinction.
        screen.InternalError(kResizeScope, ScriptLocation(parser, ""));
        return;
    }
    if (scope->ResizePinBuffer(static_cast<int32_t>(transitions)) != 0) {
        screen.Warning(kResizeScope, ScriptLocation(parser, ""));
        return;
    }
    // Reached only after the scope's buffer has taken the new size, so a failure from here on
    // concerns the behaviour's buffer alone. The separate messages tell the user which of the two
    // it was.
    Tpu_Sim_Behavior* behavior = vtt_GetBehavior();
    if (!behavior) {
        screen.InternalError(kResizeBehavior, ScriptLocation(parser, ""));
        return;
    }
    if (behavior->ResizePinBuffer(static_cast<int32_t>(transitions)) != 0) {
        screen.Warning(kResizeBehavior, ScriptLocation(parser, ""));
    }
}
