/*
 * Runs a script file one command per tick in simulated time. LoadFile parses the file and leaves
 * the cursor on the first command; vtp_Tick then executes the command there, moves the cursor and
 * decides whether the script stays in the cue, stops the run or ends. Commands go through the
 * virtual vts_ExecuteCommand, so derived scripts can answer some themselves before the target sees
 * them. Time commands only move the next event time, and deferred ones are left with the manager
 * until the driving program services them through Backup and Advance. The done, waiting and
 * timeout states are shared by these paths and are reset together by a restart.
 */
#include "engine/scripting/run/Top_Script.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"

#include <cmath>

namespace {

constexpr int32_t kTickCost = 100;

constexpr const char* kTimeoutFailure =
    "An at_code_tag(); script command has been encountered\nin which a timeout was specified and the timeout "
    "occurred prior to the\ncode that contains the tag is traversed.\n\nSince the code was expected to be "
    "traversed and was not,\nthis constitutes a verification failure.\n";
constexpr const char* kPastTime =
    "An at_time() script command has been encountered with a scheduled time prior to the current time";
constexpr const char* kTimeOutOfRange =
    "A script command specifies a time that is infinite or beyond the range of simulated time; the wait is "
    "refused and the script goes on at once";
constexpr const char* kReportExtension =
    "A script file with the extension \"Report\" would be overwritten by its own parse report; the "
    "following script file is not loaded";

// Microseconds as the 96-bit time, to the nearest femtosecond: a decimal fraction of a microsecond is
// seldom exact in binary, and cutting it would lose a femtosecond.
Time96 MicrosecondsToTime(long double microseconds) {
    // A microsecond is 10^9 femtoseconds. 0.3 may be held slightly below its decimal value, and
    // cutting the product could then give 299999999, where rounding gives 300000000.
    const long double femtoseconds = microseconds * 1e9L;
    // NaN and negative values are passed on unrounded.
    if (std::isnan(femtoseconds) || femtoseconds < 0) {
        return Time96::FromReal(femtoseconds);
    }
    return Time96::FromReal(std::roundl(femtoseconds));
}

bool HasReportExtension(const File_Name& file) {
    char ext[16] = "";
    // Case is ignored, so "report" and "REPORT" count as well. A file without an extension, for
    // which get_ext fails, is not a report.
    return file.get_ext(ext, sizeof ext) == 0 && Text::CompareNoCase(ext, "Report") == 0;
}

} // namespace

Top_Script::Top_Script(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t scriptKind,
                       const char* name, int32_t number)
    : Script_Partner(manager, targetIndex, partnerId),
      m_parser(std::make_unique<ScriptHelperParser>(scriptKind, 1, name ? name : "", number, targetIndex)),
      m_text(std::make_unique<Flat_Static_File>()) {
    // The text object exists from construction on, so whether a file is loaded is asked of
    // is_loaded() and not of the pointer.
    SetPriority(PRIORITY_SCRIPT);
}

Top_Script::~Top_Script() {
    // A request left by a script that is gone must not be serviced.
    Script_Partner* pending = nullptr;
    // Only this script's own request is withdrawn; one that another script left stays pending.
    if (GetManager().GetPendingScript(pending) == 0 && pending == this) {
        GetManager().ClearPendingScript();
    }
}

Obj_Mgr_Bkpnt_Link* Top_Script::Bkpnts() const {
    // May be null, and the callers test for it: a script also runs without breakpoint support.
    return GetManager().GetBkpntLink();
}

// ---- Window operations ----------------------------------------------------------------------------

int32_t Top_Script::vtp_GetLines(const Partner_View&, Flat_Static_File& out, int32_t first, int32_t last) {
    return out.preload(*m_text, first, last);
}

int32_t Top_Script::vtp_GetLineCount(const Partner_View&) {
    return m_text->line_count();
}

int32_t Top_Script::vtp_GetFileName(File_Name& out, bool relative) {
    bool isSet = false;
    // Whether a name was set is not passed on, so a caller has to test the name for emptiness, as
    // vts_Restart does.
    GetManager().GetTarget(GetTargetIndex())->GetFileName(SCRIPT_NAME, out, isSet, relative);
    return 0;
}

bool Top_Script::vtp_HasText() {
    return m_text->is_loaded();
}

int32_t Top_Script::vtp_GetCurrentLine(const Partner_View&) {
    return m_done ? SCRIPT_NO_LINE : m_parser->GetLine();
}

int32_t Top_Script::ToggleBkpnt(const Partner_View&, int32_t line) {
    int32_t commandLine = line;
    // The call moves commandLine to the line of a command at or after the one asked for, so a
    // breakpoint set on a blank or comment line lands on the next command. It fails when no
    // command follows.
    if (m_parser->FindLineAtOrAfter(commandLine) != 0) {
        TheScreen().Warning("Unable to set a script breakpoint on this line", "");
        return 1;
    }
    if (Obj_Mgr_Bkpnt_Link* bkpnts = Bkpnts()) {
        bkpnts->ToggleScriptBkpnt(GetTargetIndex(), GetSlot(), commandLine);
    }
    return 2;
}

int32_t Top_Script::vtp_GetBkpntMark(const Partner_View&, int32_t line) {
    Obj_Mgr_Bkpnt_Link* bkpnts = Bkpnts();
    return bkpnts && bkpnts->IsScriptBkpnt(GetSlot(), line) ? 2 : 6;
}

int32_t Top_Script::GotoLine(const Partner_View&, int32_t line) {
    // The run is started first, and when that is refused nothing is armed, so no goto line is left
    // behind for a later run.
    if (GetManager().StartRun(RUN_GO, GetTargetIndex(), 1, 0) != 0) {
        return 1;
    }
    // The qualified call arms this script alone. The virtual one would reach PrimaryScript's
    // override and arm the interrupt scripts too, though the line belongs to this file only.
    Top_Partner::set_to_running(RUN_TO_SCRIPT_LINE, 1, 0);
    m_gotoLine = line;
    return 0;
}

int32_t Top_Script::vtp_GetTextFile(Flat_Static_File*& text) {
    if (!m_text->is_loaded()) {
        return 1;
    }
    text = m_text.get();
    return 0;
}

// ---- The tick -------------------------------------------------------------------------------------

void Top_Script::vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) {
    cost = kTickCost;
    if (m_done) {
        keep = 0;
        return;
    }
    // A pending timeout mode at the start of a tick means that the scheduled time has come first.
    // The breakpoints of the tag are removed, so that code reaching the tag later does not wake
    // the script again.
    if (m_codeTagMode != CODE_TAG_NO_TIMEOUT) {
        // The timeout of an at_code_tag_ex ran out before its tag was reached.
        if (m_codeTagMode == CODE_TAG_FAIL_ON_TIMEOUT) {
            TheScreen().ScriptVerifyFailure(kTimeoutFailure, FormatLocation());
        }
        if (Obj_Mgr_Bkpnt_Link* bkpnts = Bkpnts()) {
            bkpnts->RemoveCodeTagBkpnts(GetTargetIndex());
        }
        m_codeTagMode = CODE_TAG_NO_TIMEOUT;
    }
    // Comes after the timeout has been handled, so a failure is reported before the script ends.
    // No command is executed here: the last one ran in an earlier tick.
    if (m_endAfterWait) {
        // The at_code_tag_ex that ended the script has resolved.
        m_endAfterWait = 0;
        m_done = 1;
        vts_DoScriptIsDone();
        GetManager().NoteScriptEnded(stopReason);
        keep = 0;
        return;
    }

    // Kept in a local because NextInstruction below moves the cursor, while the test for a closing
    // at_code_tag_ex still needs the id of the command just run.
    const int32_t id = m_parser->GetCommandId();
    if (id == CMD_AT_TIME || id == CMD_WAIT_TIME) {
        // Only the time of the next tick changes; the cursor still moves on below, so the command
        // after the wait runs when that time comes.
        Schedule(id, m_parser->GetFloatArg(0), CODE_TAG_NO_TIMEOUT);
    } else if (GetManager().GetScriptFactory().IsDeferred(id)) {
        // Remembers the instruction itself, since the cursor has moved on by the time the driving
        // program services the request. Backup uses it to find the way back.
        m_deferred = m_parser->GetCurrentInstruction();
        GetManager().addPendingScript(this);
    } else {
        vts_ExecuteCommand(id);
    }

    int32_t line = SCRIPT_NO_LINE;
    // Non-zero means that no command follows. The line is reset so that neither a breakpoint nor a
    // goto line is matched against it.
    if (m_parser->NextInstruction(line) != 0) {
        line = SCRIPT_NO_LINE;
        if (id == CMD_AT_CODE_TAG_EX && m_codeTagMode != CODE_TAG_NO_TIMEOUT) {
            // Its tag or its timeout is still to come, and either may report.
            m_endAfterWait = 1;
        } else {
            m_done = 1;
            vts_DoScriptIsDone();
            GetManager().NoteScriptEnded(stopReason);
        }
    }
    if (line != SCRIPT_NO_LINE) {
        Obj_Mgr_Bkpnt_Link* bkpnts = Bkpnts();
        // The line is that of the next command, so the run stops before that command is executed.
        if (bkpnts && bkpnts->IsScriptBkpnt(GetSlot(), line)) {
            stopReason = STOP_SCRIPT_BKPNT;
        }
        if (m_gotoLine != SCRIPT_NO_LINE && line >= m_gotoLine) {
            ReleaseWait(RUN_TO_SCRIPT_LINE);
            m_gotoLine = SCRIPT_NO_LINE;
        }
    }
    ReleaseWait(RUN_STEP_SCRIPT);
    // A script waiting for an event leaves the cue as a finished one does.
    keep = !m_done && !m_waiting ? 1 : 0;
}

int32_t Top_Script::vts_ExecuteCommand(int32_t commandId) {
    // The parser's target is the one the current command addresses, which may be another than the
    // script's own.
    Top_Target* target = GetManager().GetTarget(m_parser->GetTargetIndex());
    return target->DoScriptCommand(*m_parser, commandId);
}

// ---- Loading and restarting -----------------------------------------------------------------------

int32_t Top_Script::LoadFile(const char* scriptPath, const char* reportPath) {
    // The script counts as done until the very end of a successful load, so each early return
    // below leaves it with nothing to run.
    m_done = 1;
    m_waiting = 0;
    m_endAfterWait = 0;
    m_deferred = nullptr;
    m_text->free_lines();

    File_Name script;
    if (!scriptPath || script.set(scriptPath) != 0) {
        return 1;
    }
    File_Name report;
    if (reportPath && reportPath[0] != '\0') {
        // A given report path is used as it is; without one the report takes the script's path
        // with the extension replaced.
        report.set(reportPath);
    } else {
        report.replace_ext(script, "Report");
    }
    // The parse report is written before the script is read.
    if (HasReportExtension(script) || File_Name::same_path(script.path(), report.path())) {
        TheScreen().Warning(kReportExtension, script.path());
        m_parser->Clear();
        return 1;
    }
    if (m_parser->ParseFile(script, report) != 0) {
        // Nothing of a failed parse may run at the next restart.
        m_parser->Clear();
        return 1;
    }
    m_text->read(script.path());
    m_parser->Rewind();
    // The text has been read by now, so a file without commands can still be shown in its window
    // although the script stays done.
    if (!m_parser->GetCurrentInstruction()) {
        TheScreen().Warning("No script instructions found in script file.\n", script.path());
        return 1;
    }
    // The names are stored only after a load that succeeded, so a failed one leaves the earlier
    // names in place. The calls are virtual: an interrupt script stores them in itself, a main
    // script with its target.
    vts_SetFileName(script.path());
    vts_SetReportFileName(report.path());
    m_done = 0;
    m_codeTagMode = CODE_TAG_NO_TIMEOUT;
    TheScreen().LogEntry(1, script, -1, 3, "Script file successfully loaded");
    return 0;
}

void Top_Script::vts_Restart(bool add, bool keepFile) {
    m_codeTagMode = CODE_TAG_NO_TIMEOUT;
    // A reset during an at_code_tag wait would otherwise leave the script waiting for good.
    m_waiting = 0;
    m_endAfterWait = 0;
    m_deferred = nullptr;
    // Set before the script is queued, so that it is due now and not at the end of a wait that the
    // restart has cancelled.
    SetTimeToNow();
    if (!IsInTickCue() && add) {
        GetManager().AddToTickCue(this);
    }
    File_Name script;
    vtp_GetFileName(script, false);
    File_Name report;
    vts_GetReportFileName(report);
    // The paths are local copies, so LoadFile can store the names anew while it reads them. It
    // also sets the done state, which is why this branch returns without rewinding. ActivateOneIsr
    // passes keepFile to stay out of it.
    if (!keepFile && !script.is_empty() && TheSettings().is(SCRIPT_REREAD_ON_RESET)) {
        LoadFile(script.path(), report.path());
        return;
    }
    m_parser->Rewind();
    // A parser cleared by a failed load or by Close has no current instruction, so the script
    // stays done after any number of restarts.
    m_done = m_parser->GetCurrentInstruction() ? 0 : 1;
}

void Top_Script::vts_ResetWait() {
    // Without this a goto line left from an ended run would still be compared in later ticks.
    m_gotoLine = SCRIPT_NO_LINE;
    Top_Partner::set_to_running(RUN_GO, 1, 0);
}

int32_t Top_Script::vts_SetFileName(const char* path) {
    return GetManager().GetTarget(GetTargetIndex())->SetFileName(SCRIPT_NAME, path);
}

int32_t Top_Script::vts_GetReportFileName(File_Name& out) {
    bool isSet = false;
    return GetManager().GetTarget(GetTargetIndex())->GetFileName(SCRIPT_REPORT_NAME, out, isSet, false);
}

int32_t Top_Script::vts_SetReportFileName(const char* path) {
    return GetManager().GetTarget(GetTargetIndex())->SetFileName(SCRIPT_REPORT_NAME, path);
}

// ---- Time and waits -------------------------------------------------------------------------------

void Top_Script::Schedule(int32_t commandId, long double microseconds, int32_t timeoutMode) {
    Time96 next = MicrosecondsToTime(microseconds);
    const Time96& now = GetManager().GetTime().GetCurrentTime();
    // These two commands count from now, at_time from the start of simulated time. At 50
    // microseconds, wait_time(10) gives 60, while at_time(10) gives 10, which has passed and is
    // raised to 50 below.
    if (commandId == CMD_WAIT_TIME || commandId == CMD_AT_CODE_TAG_EX) {
        next = Time96::Add(next, now);
    }
    if (std::isnan(microseconds) || next.IsSaturation()) {
        // Such a wait would never end, and an unattended run with it.
        TheScreen().Error(kTimeOutOfRange, FormatLocation());
        SetNextEventTime(now);
        m_codeTagMode = timeoutMode;
        return;
    }
    if (now > next) {
        if (TheSettings().is(ALERT_ON_BAD_AT_TIME_SCRIPT)) {
            TheScreen().Warning(kPastTime, FormatLocation());
        }
        // Simulated time never runs backwards: the command runs now.
        next = now;
    }
    SetNextEventTime(next);
    m_codeTagMode = timeoutMode;
}

void Top_Script::DeQueueUntilEvent(bool wait) {
    // Calls have to alternate: asking for a wait while waiting, or ending one that is not on, is
    // reported and changes nothing.
    if ((m_waiting != 0) == wait) {
        TheScreen().InternalError("Top_Script::DeQueueUntilEvent", "");
        return;
    }
    m_waiting = wait ? 1 : 0;
}

void Top_Script::SetTimeToNow() {
    SetNextEventTime(GetManager().GetTime().GetCurrentTime());
}

// ---- The parser -----------------------------------------------------------------------------------

bool Top_Script::HasPendingInstructions(int32_t targetIndex) const {
    // A finished script has nothing pending for any target, even if commands remain in its parser.
    return !m_done && m_parser->HasMoreFor(targetIndex);
}

void Top_Script::AddTargetName(const char* name, int32_t scriptKind, int32_t targetIndex) {
    m_parser->AddTargetName(name, scriptKind, targetIndex);
}

void Top_Script::Backup() {
    // Without a deferred instruction a single step back is enough.
    if (!m_deferred) {
        m_parser->Backup();
        return;
    }
    // The deferred instruction itself, wherever the cursor moved after it.
    m_parser->Rewind();
    // Searches forward from the first command. If Advance leaves the cursor where it was, the loop
    // could not end, and that is treated as fatal.
    while (m_parser->GetCurrentInstruction() && !m_parser->IsCurrentInstruction(m_deferred)) {
        const Script_Instruction* before = m_parser->GetCurrentInstruction();
        m_parser->Advance();
        if (m_parser->IsCurrentInstruction(before)) {
            TheScreen().FatalInternalError("Bad Script::Backup()", "");
        }
    }
}

void Top_Script::Advance() {
    m_parser->Advance();
    // Forgotten once the cursor has passed it, or the next Backup would return to a command
    // already carried out.
    m_deferred = nullptr;
}

const char* Top_Script::FormatLocation() {
    return m_parser->FormatLocation(GetManager().GetTargetName(GetTargetIndex()), "");
}
