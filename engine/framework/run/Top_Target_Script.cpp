// The script commands every target shares; targets override DoScriptCommand for their own and pass the
// rest here.

#include "engine/framework/run/Top_Target.h"

#include "common/Screen.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Script_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/TopScriptHelper.h"
#include "platform/win/Process.h"
#include "platform/win/Spawn.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// DoPrintCommand stores this in the screen's m_currentCode before a print() notice. That is the
// same field verify_error_id() compares and clear_error_id() sets to 0.
constexpr uint32_t kPrintCode = 0x748009a8;
constexpr uint32_t kLoadExecutableCode = 0x1ad5081f;
// Size in bytes, terminator included, of the heap buffer that receives the formatted text of all
// three print commands. FormatPrint is given the same number as its limit, so the allocation and
// the limit must change together.
constexpr int32_t kPrintSize = 10000;
constexpr int32_t kFailureSize = 10000;
// Both crystal limits are themselves accepted: 10000 and 100000 pass, 9999 and 100001 are refused.
// The warning in DoClockCommand spells the two numbers out in its text, so a change here needs the
// same change there.
constexpr uint32_t kCrystalMin = 10000;
constexpr uint32_t kCrystalMax = 100000;

constexpr const char* kMustBeLast =
    "The exit(); script command MUST be the last script command in the script file.\nAdditionally, no script "
    "commands may be pending in any other target.\n\nBut the exit(); script command has been encountered "
    "while "
    "there are still\npending script commands in at least one target.\n\nThis is a failure\n";
constexpr const char* kOnlyPrimary =
    "A at_code_tag(\"Tag\"); is only allowed  in the primary script commands file. ";
constexpr const char* kObsoleteFrequency =
    "An obsolete script command, set_cpu_frequency(float) has been encountered.\r\nPlease switch to the "
    "set_clk_period(U32 femtoSeconds) command instead.\r\n\r\nThis message can be disabled in the Messages "
    "Options Dialog Box\r\n";

// The library's answer to the two commands it does not carry out, naming the command.
std::string DeprecatedInLibrary(const char* command) {
    return std::string("The '") + command +
           "()' script command has been deprecated in initial 'Loomkit' releases,\nbut is still available in "
           "'Vrex'.\n\nSupport for this script will be added to future 'Loomkit' releases upon customer "
           "request.\nSo, if you need this script command, please contact Orvanta Inc.\n\nNote: script "
           "files' "
           "auto-defined '_ORVANTA_LOOM_KIT_' can differentiate\nbetween simulation environments.\n\nAlso "
           "note "
           "that this same functionality may be available as a command line option.\n";
}

// The file, trace-stream, coverage and behaviour commands; the memory tests among them have their own
// family.
bool IsFileCommand(int32_t id) {
    // The last test takes a whole range of ids, so it depends on the order of the command table. A
    // command inserted between CMD_START_TRACE_STREAM and CMD_RESIZE_PIN_BUFFER is routed to
    // DoFileCommand without any change here, and needs a case there or it ends in the
    // unknown-command warning.
    return id == CMD_SAVE_ELF_FILE || id == CMD_SAVE_SYMBOL_TABLE_FILE || id == CMD_VERIFY_FILES ||
           id == CMD_DUMP_FILE || id == CMD_SAVE_TRACE_BUFFER ||
           (id >= CMD_START_TRACE_STREAM && id <= CMD_RESIZE_PIN_BUFFER);
}

// The setting that disable_message turns off, by its message kind; 0 for the kinds it ignores.
uint32_t DisabledAlert(uint32_t kind) {
    // A kind of 2, for instance, gives ALERT_ON_CODE_LOAD_FAILURE, while 5 falls to the default
    // and gives 0. The caller uses 0 as "change nothing", so an alert added here must have a
    // nonzero id.
    switch (kind) {
    case 0:
        return ALERT_ON_BEHAVIOR_FAILURE;
    case 1:
        return ALERT_ON_SCRIPT_FAILURE;
    case 2:
        return ALERT_ON_CODE_LOAD_FAILURE;
    case 3:
        return ALERT_ON_VECTOR_LOAD_FAILURE;
    case 4:
        return ALERT_ON_COVERAGE_FAILURE;
    default:
        return 0;
    }
}

// A target's breakpoint opcodes stay out of its code memory while a command changes its breakpoints, so
// that what the command reads there is the code and the new breakpoint goes in with the others.
class Suspended_Bkpnts {
public:
    // The decision is taken once, here: the link is kept if the manager's stop reason is
    // STOP_RUNNING, and is null otherwise. The destructor goes by the stored pointer and not by
    // the stop reason, so opcodes are put back exactly when they were taken out, even if the stop
    // reason changes in between.
    Suspended_Bkpnts(Top_Obj_Mgr& manager, int32_t target)
        : m_bkpnts(manager.GetStopReason() == STOP_RUNNING ? manager.GetBkpntLink() : nullptr),
          m_target(target) {
        if (m_bkpnts) {
            m_bkpnts->RemoveBkpntOpcodes(m_target);
        }
    }
    // Runs on every way out of the enclosing scope, early returns included, so a command that
    // gives up halfway still leaves the target's opcodes inserted.
    ~Suspended_Bkpnts() {
        if (m_bkpnts) {
            m_bkpnts->InsertBkpntOpcodes(m_target);
        }
    }
    // A copy would insert the opcodes a second time when it was destroyed, so copying is ruled
    // out.
    Suspended_Bkpnts(const Suspended_Bkpnts&) = delete;
    Suspended_Bkpnts& operator=(const Suspended_Bkpnts&) = delete;

private:
    // Borrowed from the manager and not freed here. Null means that nothing was removed and
    // nothing is to be inserted.
    Obj_Mgr_Bkpnt_Link* m_bkpnts;
    int32_t m_target;
};

} // namespace

// Routes a command by its id to the family that carries it out. The result is 0 for a command that
// was dealt with, even if its check failed or it only raised a warning, and 1 for one that no
// family here knows. The range tests come before the switch and rely on the order of ids in the
// command table.
int32_t Top_Target::DoScriptCommand(TopScriptHelper& parser, int32_t commandId) {
    if (commandId >= CMD_MODIFY_MEM_U8 && commandId <= CMD_VERIFY_VAL_FP) {
        return DoMemoryValueCommand(parser, commandId);
    }
    // This test has to stay ahead of IsFileCommand: the memory tests lie among the file commands,
    // whose wide id range would otherwise claim them and send them to DoFileCommand, which has no
    // case for them.
    if (commandId >= CMD_TEST_ADDRESS_LINES && commandId <= CMD_TEST_BYTE_ORDER) {
        return DoMemoryTestCommand(parser, commandId);
    }
    if (IsFileCommand(commandId)) {
        return DoFileCommand(parser, commandId);
    }
    switch (commandId) {
    case CMD_CLEAR_ERROR_ID:
    case CMD_VERIFY_ERROR_ID:
    case CMD_DISABLE_MESSAGE:
    case CMD_ONE_SHOT_MESSAGE_SUPPRESS:
        DoMessageCommand(parser, commandId);
        return 0;
    case CMD_VERIFY_TIMER_CLKS:
    case CMD_SET_CPU_FREQUENCY:
    case CMD_SET_CRYSTAL_FREQUENCY:
    case CMD_SET_CLK_PERIOD:
    case CMD_SYNCH_CLOCKS:
        DoClockCommand(parser, commandId);
        return 0;
    case CMD_AT_CODE_TAG:
    case CMD_AT_CODE_TAG_EX:
        DoCodeTagCommand(parser, commandId);
        return 0;
    case CMD_SYSTEM:
    case CMD_VERIFY_SYSTEM:
        DoHostCommand(parser, commandId);
        return 0;
    case CMD_EXIT:
        // Ends the process through win::EndProcess once the files are closed and the result is
        // known, so the return below matters only if that call comes back.
        ExitScriptRun();
        return 0;
    case CMD_PRINT:
    case CMD_PRINT_PASS:
    case CMD_PRINT_TO_TRACE:
        DoPrintCommand(parser, commandId);
        return 0;
    // Accepted with no action here, so that it does not reach the warning for unknown commands.
    case CMD_VERIFY_VERSION:
        return 0;
    case CMD_LOAD_EXECUTABLE:
    case CMD_VECTOR:
        return DoProgramCommand(parser, commandId);
    default:
        break;
    }
    DefaultScriptCommand(parser);
    return 1;
}

// Only raises the warning. The callers return 1 themselves to report that the command was not
// carried out.
void Top_Target::DefaultScriptCommand(TopScriptHelper& parser) {
    TheScreen().Warning("Script is accepted by parsers, but not known by any target",
                        parser.GetCommandName());
}

// ---- Messages -------------------------------------------------------------------------------------

void Top_Target::DoMessageCommand(TopScriptHelper& parser, int32_t commandId) {
    Screen& screen = TheScreen();
    switch (commandId) {
    case CMD_CLEAR_ERROR_ID:
        screen.m_currentCode = 0;
        break;
    case CMD_VERIFY_ERROR_ID: {
        const uint32_t expected = parser.GetUnsignedArg(0);
        // Copied before anything is reported, so the report line shows the very value that was
        // compared, whatever the failure message does to m_currentCode.
        const uint32_t found = screen.m_currentCode;
        const bool passed = found == expected;
        if (!passed) {
            screen.ScriptVerifyFailure("verify_error_id()", ScriptLocation(parser, ""));
        }
        // Only the wording depends on the expected value; the verdict is the same comparison in
        // both branches. Expecting 0 asks that no error be recorded, while any other value asks
        // that an earlier command has failed with that code.
        if (expected != 0) {
            ScriptReportLine(
                parser, passed,
                "Expected error ID of 0x%x (previous script command should have failed), Found 0x%x",
                expected, found);
        } else {
            ScriptReportLine(
                parser, passed,
                "Expected error ID of 0x0 (no previous errors, or they have been cleared), Found 0x%x",
                found);
        }
        break;
    }
    case CMD_DISABLE_MESSAGE:
        // The alert is declared inside the condition, so a kind that DisabledAlert maps to 0 skips
        // the body and leaves the settings as they were.
        if (const uint32_t alert = DisabledAlert(parser.GetIntArg(0))) {
            TheSettings().SetIs(alert, 0);
        }
        break;
    case CMD_ONE_SHOT_MESSAGE_SUPPRESS:
        screen.OneShotSuppress(parser.GetUnsignedArg(0));
        break;
    default:
        break;
    }
}

// ---- Timers and clocks ----------------------------------------------------------------------------

void Top_Target::DoClockCommand(TopScriptHelper& parser, int32_t commandId) {
    Screen& screen = TheScreen();
    switch (commandId) {
    case CMD_VERIFY_TIMER_CLKS: {
        // The bounds are read as unsigned and turned into signed numbers, to match the signed
        // clock count they are compared with and the %d fields of the report line.
        const int32_t minimum = static_cast<int32_t>(parser.GetUnsignedArg(1));
        const int32_t maximum = static_cast<int32_t>(parser.GetUnsignedArg(2));
        // Starts at 0 and the failure text starts empty, so both are valid to print whatever
        // VerifyTimer leaves unwritten.
        int32_t clocks = 0;
        auto failure = std::make_unique<char[]>(kFailureSize);
        failure[0] = '\0';
        const bool passed =
            GetManager().GetBkpntMgr().VerifyTimer(GetTargetIndex(), parser.GetStringArg(0), minimum, maximum,
                                                   clocks, failure.get(), kFailureSize) == 0;
        if (!passed) {
            screen.ScriptVerifyFailure(failure.get(), ScriptLocation(parser, ""));
        }
        ScriptReportLine(parser, passed, "Expected range [%d, %d], Found %d", minimum, maximum, clocks);
        break;
    }
    case CMD_SET_CPU_FREQUENCY:
        if (SetClockFrequency(static_cast<double>(parser.GetFloatArg(0))) != 0) {
            screen.Warning("A clock frequency outside the allowed range was found ",
                           ScriptLocation(parser, ""));
        } else {
            // Runs only after the new frequency was accepted. The set_clk_period() command follows
            // the same pattern: change the clock, then update the vector clock, and skip the
            // update when the value is refused.
            vtt_UpdateVectorClock();
        }
        // Independent of the result above: the notice about the obsolete command appears after an
        // accepted frequency as well as after a refused one, as long as its alert is on.
        if (TheSettings().is(ALERT_ON_OBSOLETE_SET_FREQ_SCRIPT)) {
            screen.Warning(kObsoleteFrequency, ScriptLocation(parser, ""));
        }
        break;
    case CMD_SET_CRYSTAL_FREQUENCY: {
        const uint32_t frequency = parser.GetUnsignedArg(0);
        if (frequency < kCrystalMin || frequency > kCrystalMax) {
            screen.Warning(
                "Out of range value found in the set_crystal_frequency() script command. Valid range "
                "is 10000 to 100000 cycles/second",
                "");
            // Leaves before the assignment, so m_referenceClock keeps its earlier value when the
            // argument is out of range.
            break;
        }
        m_referenceClock = frequency;
        break;
    }
    case CMD_SET_CLK_PERIOD:
        // A late command is dropped as a whole and the period stays as it was. With more than one
        // target IsScriptTimeZero answers true at any time, so this refusal then does not occur.
        if (!IsScriptTimeZero()) {
            screen.Warning(
                "Setting of the system clock frequency must occur at simulation time 0. The script "
                "command is being ignored.",
                ScriptLocation(parser, ""));
            break;
        }
        if (vtt_SetClockPeriod(static_cast<double>(parser.GetUnsignedArg(0))) != 0) {
            screen.Warning("A clock period outside the allowed range was found ", ScriptLocation(parser, ""));
        } else {
            vtt_UpdateVectorClock();
        }
        break;
    // Gives the second target the next event time of the first. Both names are looked up before
    // either target is touched, so an unknown name in either place leaves both clocks alone.
    // Naming one target twice simply writes its own time back.
    case CMD_SYNCH_CLOCKS: {
        Top_Obj_Mgr& manager = GetManager();
        const char* names[2] = {parser.GetStringArg(0), parser.GetStringArg(1)};
        int32_t slots[2] = {NO_TARGET, NO_TARGET};
        for (int32_t k = 0; k < 2; ++k) {
            slots[k] = manager.FindTargetByName(names[k]);
            if (slots[k] < 0) {
                // Nothing is copied from or into a target that does not exist.
                const std::string text = std::string("The synch_clocks() script command names no target "
                                                     "called \"") +
                                         (names[k] ? names[k] : "") +
                                         "\"; the clocks are left as they are.\n";
                screen.Warning(text.c_str(), ScriptLocation(parser, ""));
                return;
            }
        }
        Top_Target* from = manager.GetTarget(slots[0]);
        Top_Target* to = manager.GetTarget(slots[1]);
        // Remembered before the removal, because afterwards the target no longer shows whether it
        // was in the cue. The time is changed while the target is out of the cue, and a target
        // that was not in it beforehand is not added.
        const bool queued = to->IsInTickCue();
        manager.RemoveFromTickCue(to);
        to->SetNextEventTime(from->GetNextEventTime());
        if (queued) {
            manager.AddToTickCue(to);
        }
        break;
    }
    default:
        break;
    }
}

bool Top_Target::IsScriptTimeZero() {
    // More than one target makes this true at any simulation time, so the commands that insist on
    // time 0 are held to it only when the manager has a single target.
    return vtt_IsTimeZero() || GetManager().HasMultipleTargets();
}

// ---- Code tags ------------------------------------------------------------------------------------

void Top_Target::DoCodeTagCommand(TopScriptHelper& parser, int32_t commandId) {
    // Two conditions have to hold: this target is the parser's default target, and it has a script
    // of its own. The second also protects the uses of m_script below, which do not test it again.
    if (parser.GetDefaultTarget() != GetTargetIndex() || !m_script) {
        TheScreen().Warning(kOnlyPrimary, ScriptLocation(parser, ""));
        return;
    }
    const bool timed = commandId == CMD_AT_CODE_TAG_EX;
    // Argument 2 exists only in the extended form, so it is read only for that one; the plain form
    // passes CODE_TAG_NO_TIMEOUT instead.
    const int32_t mode = timed ? static_cast<int32_t>(parser.GetIntArg(2)) : CODE_TAG_NO_TIMEOUT;
    // Must be made before AtCodeTag and live beyond it. As a local it lasts to the end of the
    // function, so the opcodes go back in after the script has been scheduled or held, and also on
    // the early return when AtCodeTag fails.
    Suspended_Bkpnts suspended(GetManager(), GetTargetIndex());
    if (GetManager().GetBkpntMgr().AtCodeTag(GetTargetIndex(), parser.GetStringArg(0), m_script.get(),
                                             ScriptLocation(parser, ""), mode) != 0) {
        // Without a breakpoint on the tag there is nothing to wait for, so the script is neither
        // scheduled nor held and simply goes on.
        return;
    }
    // The extended form schedules the script with the time in argument 1 and the same mode that
    // was given to AtCodeTag. The plain form has no time and holds the script until an event.
    if (timed) {
        m_script->Schedule(CMD_AT_CODE_TAG_EX, parser.GetFloatArg(1), mode);
    } else {
        m_script->DeQueueUntilEvent(true);
    }
}

// ---- Host commands --------------------------------------------------------------------------------

void Top_Target::DoHostCommand(TopScriptHelper& parser, int32_t commandId) {
    // The shell runs the script's own command text: that is the command's purpose.
    const int32_t status = win::RunCommandShell(parser.GetStringArg(0));
    // The command has already run by now. The system() form drops its status, and only
    // verify_system() goes on to compare it.
    if (commandId != CMD_VERIFY_SYSTEM) {
        return;
    }
    // The expected status goes from unsigned to signed, so an argument of 0xFFFFFFFF matches a
    // command that returned -1.
    const int32_t expected = static_cast<int32_t>(parser.GetUnsignedArg(1));
    const bool passed = status == expected;
    if (!passed) {
        TheScreen().ScriptVerifyFailure("verify_system()", ScriptLocation(parser, ""));
    }
    ScriptReportLine(parser, passed, "Expected %d, Found %d", expected, status);
}

// Ends the whole program from a script. The order matters: every target closes its files, then
// pending scripts are looked for, then the verdict is formed and logged, then the streams are
// flushed, and last the process ends. Anything that can raise an error has to come before the
// verdict.
void Top_Target::ExitScriptRun() {
    Top_Obj_Mgr& manager = GetManager();
    Screen& screen = TheScreen();
    // What the targets still hold goes to their files first, so that a failure there counts.
    int32_t it = NO_TARGET;
    Top_Obj_Mgr::InitTargetLoop(it);
    while (manager.NextTarget(it) == 0) {
        manager.GetTarget(it)->CloseFilesForExit();
    }

    bool pending = false;
    // The iterator is reset because the first loop has used it up; without this the search for
    // pending commands would not start again at the first target.
    Top_Obj_Mgr::InitTargetLoop(it);
    while (manager.NextTarget(it) == 0) {
        // A target without a primary script gives null and counts as having nothing pending.
        const Script_Partner* script = manager.GetTarget(it)->GetPrimaryScript();
        if (script && script->HasPendingInstructions(GetTargetIndex())) {
            pending = true;
        }
    }
    if (pending) {
        screen.Warning(kMustBeLast, "");
    }
    // Taken after the files are closed and after the warning about pending commands. Pending
    // commands fail the run by themselves, even when the screen's count is 0. The same verdict
    // goes to the log summary and to the exit status, -1 for failure and 0 for success.
    const bool failed = pending || screen.CountSum() != 0;
    if (screen.IsLogging()) {
        screen.AppendToLog(SCREEN_LOG_SUMMARY, nullptr, nullptr, failed);
    }
    // The console's messages and every C stream reach their files before the process goes, in every
    // program.
    std::fflush(nullptr);
    win::EndProcess(failed ? -1 : 0, manager.GetScriptFactory().GetProgram() == Script_Program::VREX);
}

// Called by ExitScriptRun once for each target. Each part is tested first, because a target may
// have no trace, no scope data or no behaviour data, and a stream or recording that is not open is
// left alone.
void Top_Target::CloseFilesForExit() {
    if (m_trace && m_trace->IsStreaming()) {
        m_trace->CloseTraceStream();
    }
    // The .EBV recording writes the lines it still holds; the behaviour data, done with, closes its
    // time-difference file the way a reset does.
    if (Tpu_Sim_Scope_Data* scope = vtt_GetScopeData(); scope && scope->IsEbvRecording()) {
        scope->CloseEbvFile();
    }
    if (Tpu_Sim_Behavior* behavior = vtt_GetBehavior()) {
        behavior->Reset();
    }
}

// ---- Printing -------------------------------------------------------------------------------------

void Top_Target::DoPrintCommand(TopScriptHelper& parser, int32_t commandId) {
    // The formatter changes its text in place.
    const char* argument = parser.GetStringArg(0);
    const size_t length = std::strlen(argument ? argument : "");
    auto text = std::make_unique<char[]>(length + 1);
    std::memcpy(text.get(), argument ? argument : "", length + 1);
    auto output = std::make_unique<char[]>(kPrintSize);
    output[0] = '\0';
    // The parser counts source lines from 0 and users count from 1, hence the + 1. The text is
    // formatted before the switch, so all three commands share one result and differ only in where
    // it goes.
    FormatPrint(text.get(), output.get(), kPrintSize, parser.GetFileName(), parser.GetSourceLine() + 1);
    Screen& screen = TheScreen();
    switch (commandId) {
    case CMD_PRINT:
        // Set before Notice is called, so the code is in place while the notice is being handled.
        screen.m_currentCode = kPrintCode;
        screen.Notice(output.get(), "");
        break;
    case CMD_PRINT_PASS:
        screen.UserNote(output.get(), "");
        break;
    case CMD_PRINT_TO_TRACE:
        // The trace is optional. With no trace, or one that does not want print records, the
        // formatted text is dropped without a message.
        if (m_trace && m_trace->Wants(TRACE_PRINT)) {
            m_trace->RecordPrint(GetTime(), 0xFFFFFFFF, output.get());
        }
        break;
    default:
        break;
    }
}

// ---- The driving program's own answers ------------------------------------------------------------

int32_t Top_Target::DoProgramCommand(TopScriptHelper& parser, int32_t commandId) {
    // Only the library answers these two commands here, and it does so with a warning. In any
    // other program they count as unknown and the result is 1.
    if (GetManager().GetScriptFactory().GetProgram() != Script_Program::VREX_DLL) {
        DefaultScriptCommand(parser);
        return 1;
    }
    const bool load = commandId == CMD_LOAD_EXECUTABLE;
    if (load) {
        TheScreen().m_currentCode = kLoadExecutableCode;
    }
    // The std::string made here lives until the end of the whole call, which keeps its c_str()
    // valid while Warning runs. The command then counts as dealt with, so the caller gets 0.
    TheScreen().Warning(DeprecatedInLibrary(load ? "load_executable" : "vector").c_str(),
                        ScriptLocation(parser, ""));
    return 0;
}

// ---- Shared by the command families ---------------------------------------------------------------

bool Top_Target::RefuseFreeRunning(const char* description) {
    // A result of true means the warning has been shown and the caller must drop its action; false
    // means it may go on. The description ends the message, so it should name the action being
    // dropped.
    if (!vtt_IsFreeRunning(false)) {
        return false;
    }
    TheScreen().Warning("An invalid attempt to access the target has been detected.\nThe hardware is "
                        "inaccassable because it is free-running in non-preemtive mode.\nThe following "
                        "action will be discarded:\n\n\t",
                        description);
    return true;
}

const char* Top_Target::ScriptLocation(TopScriptHelper& parser, const char* issue) {
    return parser.FormatLocation(GetManager().GetTargetName(GetTargetIndex()), issue);
}

void Top_Target::ScriptReportLine(TopScriptHelper& parser, bool passed, const char* format, ...) {
    Screen& screen = TheScreen();
    // Passing and failing checks both get a line, but only while logging is on and the report mode
    // is 1. Failures are raised separately by the callers, so leaving here hides no failure.
    if (!screen.IsLogging() || screen.GetReportMode() != 1) {
        return;
    }
    char line[2048];
    int used = std::snprintf(line, sizeof line, "File \"%s\", Line %d : ", parser.GetFileName(),
                             parser.GetSourceLine() + 1);
    // A prefix that failed or did not fit is given up: the body then starts at the front of the
    // buffer, which keeps the offset and the remaining size below valid.
    if (used < 0 || static_cast<size_t>(used) >= sizeof line) {
        used = 0;
    }
    va_list args;
    va_start(args, format);
    int body = std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
    va_end(args);
    // The body's length is also the wanted one and can exceed the space, so end is brought back to
    // 2047 at most. For a prefix of 24 and the body "Expected 0, Found 3" of 19 characters, end is
    // 43 and " [FAIL]" overwrites the terminator there.
    size_t end = used + (body > 0 ? static_cast<size_t>(body) : 0);
    if (end >= sizeof line) {
        end = sizeof line - 1;
    }
    std::snprintf(line + end, sizeof line - end, " [%s]", passed ? "PASS" : "FAIL");
    screen.UserNote(line, "");
}
