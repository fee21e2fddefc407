/*
 * Gives simulated targets their common behaviour and owns what belongs to one target: memory map,
 * script, views, trace, symbol tables and run timers. The constructor picks these parts from the
 * settings row of the partner id. set_to_running prepares a run, vtp_Tick then carries out one
 * Step per call and looks after waits, pending time and timers, and vtt_Reset returns the target
 * to the cue. File requests go through DoFileIo, which calls the handler for the file kind and
 * remembers the path on success. Many vtt_ methods here only warn and report failure, as the
 * answer of a target without that feature.
 */
#include "engine/framework/Top_Target.h"

#include "common/ChildProcess.h"
#include "common/Screen.h"
#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/ComplexBkpntPartner.h"
#include "engine/framework/Coverage_Stats.h"
#include "engine/framework/IsrScript.h"
#include "engine/framework/LocalVariables.h"
#include "engine/framework/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/ScriptHelperRunTime.h"
#include "engine/framework/StackFrame.h"
#include "engine/framework/ThreadsPartner.h"
#include "engine/framework/Timers_Partner.h"
#include "engine/framework/Top_Dis_Asm.h"
#include "engine/framework/Top_File_Parser.h"
#include "engine/framework/Top_Mem_Map.h"
#include "engine/framework/Top_Obj_Mgr.h"
#include "engine/framework/Top_Script.h"
#include "engine/framework/Top_Trace.h"
#include "engine/framework/WatchVariables.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The target whose DoFileIo was called last. It stays set after the request, and the destructor
// clears it so that it never points at a deleted target.
Top_Target* g_fileRequestTarget = nullptr;

constexpr int32_t kEtpuFamily = 3;
constexpr int32_t kEtpuTestBedType = 157;
constexpr int32_t kAngleDelta = RUN_TO_ANGLE_DELTA;
constexpr int32_t kAngleAbsolute = RUN_TO_ANGLE_ABS;

// Run kinds under which a target runs free rather than steps.
constexpr bool IsFreeRun(int32_t kind) {
    return kind == RUN_STEP_OUT || kind == RUN_STEP_SOURCE_FREE || kind == RUN_STEP_ASM_FREE ||
           kind == RUN_GO;
}

struct Compiler_Target_Row {
    int32_t index;
    const char* name;
};
constexpr Compiler_Target_Row g_compilerTargetTable[] = {
    {0, "???"},
    {1, "eTPU-1"},
    {2, "eTPU-2"},
};

// The static initializer runs the check once per program, when the first target is built.
// SetCompilerTarget uses its index directly as the row number, so row n must carry index n.
void CheckCompilerTargetTable() {
    static const bool checked = [] {
        if (std::size(g_compilerTargetTable) != 3) {
            TheScreen().FatalInternalError("Missing Entries, g_compilerTargetTable[]", "");
        }
        for (size_t n = 0; n < std::size(g_compilerTargetTable); ++n) {
            if (g_compilerTargetTable[n].index != static_cast<int32_t>(n)) {
                TheScreen().FatalInternalError("Out of order Entry, g_compilerTargetTable[]", "");
            }
            if (!g_compilerTargetTable[n].name || !*g_compilerTargetTable[n].name) {
                TheScreen().FatalInternalError("Missing Name, g_compilerTargetTable[]", "");
            }
        }
        return true;
    }();
    (void)checked;
}

// Cuts the text to the buffer and ends it with a terminator; null gives an empty text.
void CopyText(char* to, size_t size, const char* from) {
    std::snprintf(to, size, "%s", from ? from : "");
}

// Both ends are valid. m_files and m_fileSet are indexed by the id less FIRST_FILE_ID, so
// GetFileName and SetFileName test the id here first.
bool ValidFileId(int32_t id) {
    return id >= FIRST_FILE_ID && id <= LAST_FILE_ID;
}

constexpr const char* kNoBehavior = "This target does not support Enhanced Behavior Verification";
constexpr const char* kNoBehaviorActive = "This target does not support behavior verification";

constexpr const char* kOldMasterBehavior =
    "An older version of a project file is attempting to automatically load\na master behavior verification "
    "file at application launch.\n\nAutomatic loading of master behavior verification files at application "
    "launch\nby the project file is no longer supported so this is being ignored.\n\nInstead, you must load "
    "master behavior verification files EXPLICITLY\nusing the following script command file:\n\n ";

} // namespace

Top_Target* GetFileRequestTarget() {
    return g_fileRequestTarget;
}

void FileIoData::SetSaveTraceBuffer(const char* file, const uint32_t (&dumpOptions)[4]) {
    fileId = TRACE_NAME;
    path.set(file);
    for (int n = 0; n < 4; ++n) {
        options[n] = dumpOptions[n];
    }
}

// Takes ownership of the map, the disassembler and the script. A null disassembler or script is
// replaced by the base one; a null map is a fatal error.
Top_Target::Top_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t partnerId, int32_t subType,
                       std::unique_ptr<Top_Mem_Map> memMap, std::unique_ptr<Top_Dis_Asm> disAsm,
                       std::unique_ptr<Top_Script> script)
    : Top_Partner(manager, slot, partnerId, 0), m_script(std::move(script)), m_subType(subType),
      m_memMap(std::move(memMap)), m_disAsm(std::move(disAsm)) {
    CheckCompilerTargetTable();
    Settings& settings = TheSettings();
    m_family = settings.GetPartnerTarget(partnerId);
    SetPriority(PRIORITY_TARGET);
    CopyText(m_fileType, sizeof m_fileType, "Unknown");
    CopyText(m_compilerTarget, sizeof m_compilerTarget, "Unknown");
    m_byteOrder = std::make_unique<int32_t>(settings.IsLittleEndianTarget(partnerId) ? 1 : 0);
    // A flag of 1 means little-endian and selects BaseTrans; other targets get SwapTrans.
    if (*m_byteOrder) {
        m_translator = std::make_unique<BaseTrans>();
    } else {
        m_translator = std::make_unique<SwapTrans>();
    }
    // Sub types 27 and 49 of this one partner id take their tick cost from partner 157 instead of
    // their own row.
    bool model = partnerId == kFirstTargetKind + kEtpuFamily - 1 && (subType == 27 || subType == 49);
    m_tickCost = settings.GetTickCost(model ? kEtpuTestBedType : partnerId);

    const Target_Settings_Row& row = settings.GetPartnerTargetInfo(partnerId);
    // The empty target stands in unused slots and has no views.
    const bool views = m_family != target_type::NO_TARGET;
    // An id of kNoPartner means that the target has no such view, and the pointer stays null. The
    // locals and watches below have no such test and exist for any target with views.
    if (views && row.timersPartnerId != kNoPartner) {
        m_timersPartner = std::make_unique<Timers_Partner>(manager, slot, row.timersPartnerId);
    }
    if (views && row.complexBkpntPartnerId != kNoPartner) {
        m_complexPartner = std::make_unique<ComplexBkpntPartner>(manager, slot, row.complexBkpntPartnerId);
    }
    if (views && row.threadsPartnerId != kNoPartner) {
        m_threadsPartner = std::make_unique<ThreadsPartner>(manager, slot, row.threadsPartnerId);
    }
    if (views) {
        m_locals = std::make_unique<LocalVariables>(manager, slot, row.localsPartnerId);
        m_watches = std::make_unique<WatchVariables>(manager, slot, row.watchPartnerId);
    }
    if (views && row.stackFramePartnerId != kNoPartner) {
        m_stackFrame = std::make_unique<StackFrame>(manager, slot, row.stackFramePartnerId);
    }
    std::snprintf(m_referenceClockText, sizeof m_referenceClockText, "%u Hz", m_referenceClock);
    // Group 0 starts as all 32 channels and group k as channel k - 1 alone, so group 1 is 0x1 and
    // group 5 is 0x10.
    m_channelGroups[0] = 0xFFFFFFFF;
    for (int32_t k = 1; k < CHANNEL_GROUP_COUNT; ++k) {
        m_channelGroups[static_cast<size_t>(k)] = 1u << (k - 1);
    }
    if (!m_script) {
        m_script = std::make_unique<Top_Script>(manager, slot, row.scriptPartnerId, row.scriptKind,
                                                manager.GetTargetName(slot));
    }
    if (!m_disAsm) {
        m_disAsm = std::make_unique<Top_Dis_Asm>();
    }
    m_trace = std::make_unique<Top_Trace>(row.tracePartnerId);
    m_coverage = std::make_unique<Coverage_Stats>(m_family == kEtpuFamily);
    m_symbols = std::make_unique<SymbolTableManager>();
    m_wallClock = std::make_unique<Time_Stamp>();
    m_searchList = std::make_unique<String_List>();
    for (size_t n = 0; n < m_timers.size(); ++n) {
        // Each timer carries its own position, because vtt_SetTimer and vtt_GetTimer find the
        // entry through the index inside the record.
        m_timers[n].index = static_cast<int32_t>(n);
    }
    if (m_memMap) {
        // The map points back at this target until ReleaseMemMap takes the link out again.
        m_memMap->SetTargetLink(this);
    } else {
        TheScreen().FatalInternalError("A target needs a memory map, Top_Target::Top_Target()", "");
    }
    // All files start flagged as set although no path is known yet; GetFileName drops the flag of
    // an empty one when it is asked for.
    SetAllFileFlags(true);
}

Top_Target::~Top_Target() {
    if (g_fileRequestTarget == this) {
        g_fileRequestTarget = nullptr;
    }
    // The explicit order holds whatever the order of declaration: the scripts, trace and coverage
    // go before the source files and the memory map, and the symbol tables go last.
    DeleteIsrScripts();
    m_script.reset();
    m_trace.reset();
    m_coverage.reset();
    GetManager().DeleteSourceFiles(GetTargetIndex());
    ReleaseMemMap();
    m_searchList.reset();
    m_byteOrder.reset();
    m_wallClock.reset();
    m_translator.reset();
    m_locals.reset();
    m_watches.reset();
    m_stackFrame.reset();
    m_timersPartner.reset();
    m_complexPartner.reset();
    m_threadsPartner.reset();
    m_backdoorRunTime.reset();
    m_symbols.reset();
}

void Top_Target::ReleaseMemMap() {
    if (m_memMap) {
        // The object manager's slot must not keep pointing at a map that is gone.
        int32_t slot = GetTargetIndex();
        // The slot may already hold another map, which must stay, so it is cleared only when it
        // holds this one.
        if (slot >= 0 && GetManager().GetMemMap(slot) == m_memMap.get()) {
            GetManager().SetMemMap(slot, nullptr);
        }
        m_memMap->SetTargetLink(nullptr);
        m_memMap.reset();
    }
}

// ---- Base operations ----------------------------------------------------------------------------

void Top_Target::vtt_Reset() {
    Settings& settings = TheSettings();
    // load_code reports a failure only while its alert is on, so a reset makes such failures
    // visible again.
    settings.SetIs(ALERT_ON_CODE_LOAD_FAILURE, 1);
    settings.SetIs(ALERT_ON_VECTOR_LOAD_FAILURE, 1);
    settings.SetIs(ALERT_ON_COVERAGE_FAILURE, 1);
    // Timers in use are armed again and can measure anew with the same addresses. A timer in
    // another state is left alone.
    for (Run_Timer& timer : m_timers) {
        if (timer.state == TIMER_STARTED || timer.state == TIMER_COMPLETE || timer.state == TIMER_STOPPED) {
            timer.state = TIMER_ARMED;
        }
    }
    if (settings.is(BEHAVIOR_FAILURE_CLEAR_ON_RESET)) {
        TheScreen().m_behaviorFailures = 0;
    }
    if (settings.is(SCRIPT_FAILURE_CLEAR_ON_RESET)) {
        TheScreen().m_scriptFailures = 0;
    }
    m_memMap->WriteBackCodeBlocks(false);
    m_script->vts_Restart();
    m_trace->Clear();
    // Set before the target joins the cue, since Run takes the current time from the event time at
    // the head of the cue.
    SetNextEventTime(Time96{});
    // ResetAll empties the cue first, but a target reset on its own may still be queued and must
    // not enter twice.
    if (!IsInTickCue()) {
        GetManager().AddToTickCue(this);
    }
    m_stepCount = 0;
    m_stepCountValid = 1;
    m_pendingTimeSet = 0;
    m_pendingTime = Time96{};
}

// Support is tested before the index, so a target without timers returns 1 for any index.
// Otherwise an index outside 0 to RUN_TIMER_COUNT - 1 is fatal.
int32_t Top_Target::vtt_SetTimer(const Run_Timer& timer) {
    if (!vtt_SupportsTimers()) {
        return 1;
    }
    if (timer.index < 0 || timer.index >= RUN_TIMER_COUNT) {
        TheScreen().FatalInternalError("Invalid timer encountered, vtt_SetTimer()", "");
    }
    // Replaces the whole record, state included. If no timer was active, one armed here is watched
    // from the next set_to_running on, which looks for armed timers.
    m_timers[static_cast<size_t>(timer.index)] = timer;
    return 0;
}

int32_t Top_Target::vtt_GetTimer(Run_Timer& timer) {
    if (!vtt_SupportsTimers()) {
        return 1;
    }
    if (timer.index < 0 || timer.index >= RUN_TIMER_COUNT) {
        TheScreen().FatalInternalError("Invalid timer encountered, vtt_GetTimer()", "");
    }
    // The index is the input, and the rest of the caller's record is overwritten.
    timer = m_timers[static_cast<size_t>(timer.index)];
    return 0;
}

// The base has no such mode: the member stays 0 whatever is asked, and only a request for mode 1
// is refused.
int32_t Top_Target::vtt_SetHwGoMode(int32_t mode) {
    m_hwGoMode = 0;
    return mode == 1 ? 1 : 0;
}

void Top_Target::vtt_Stop() {
    if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
        bkpnts->RemoveBkpntOpcodes(GetTargetIndex());
    }
}

void Top_Target::vtt_ClassifyOpcode(uint32_t, bool& isCall, bool& isBranch) {
    isCall = false;
    isBranch = false;
}

bool Top_Target::vtt_IsTimeZero() {
    TheScreen().Warning("This target does not support time zero check; contact Orvanta", "");
    return true;
}

int32_t Top_Target::vtt_LoadVectorFile(const char* path) {
    // A missing or empty path fails without a message, so only a real request warns.
    // vtt_ReadBehaviorFile does the same.
    if (path && *path) {
        TheScreen().Warning("This target does not support test vector files", "");
    }
    return 1;
}

int32_t Top_Target::vtt_ReadBehaviorFile(const char* path) {
    if (path && *path) {
        TheScreen().m_currentCode = 0xEB36EB6B;
        TheScreen().Warning("This target does not support master behavior files", "");
    }
    return 1;
}

int32_t Top_Target::vtt_SaveBehaviorFile(const char*) {
    TheScreen().Warning("This target does not support the saving of behavior files", "");
    return 1;
}

int32_t Top_Target::vtt_VerifyAllBehavior() {
    TheScreen().m_currentCode = 0x53D5EEA3;
    TheScreen().Warning("This target does not support Behavior Verification against a master file", "");
    return 1;
}

// The other enhanced-behavior operations forward here, so they share one warning and the result 1.
// An override of this method would therefore receive their calls too, with a null file name.
int32_t Top_Target::vtt_CreateEBehaviorFile(const char*) {
    TheScreen().Warning(kNoBehavior, "");
    return 1;
}
int32_t Top_Target::vtt_CloseEBehaviorFile() {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_AddEBehaviorPin(int32_t) {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_RunEBehaviorFile(const char*) {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_StopEBehaviorFile() {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_SetEBehaviorPinTolerance(int32_t, const Time96&) {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_SetEBehaviorGlobalTolerance(const Time96&) {
    return vtt_CreateEBehaviorFile(nullptr);
}

// Also answers for the running and recording queries below, which give the same warning and false.
bool Top_Target::vtt_IsBehaviorActive() {
    TheScreen().Warning(kNoBehaviorActive, "");
    return false;
}
bool Top_Target::vtt_IsEBehaviorRunning() {
    return vtt_IsBehaviorActive();
}
bool Top_Target::vtt_IsEBehaviorRecording() {
    return vtt_IsBehaviorActive();
}
void Top_Target::vtt_UpdateBehaviorData() {
    TheScreen().Warning(kNoBehaviorActive, "");
}
int32_t Top_Target::vtt_CreateEBehaviorDiffFile(const char*) {
    TheScreen().Warning(kNoBehaviorActive, "");
    return 1;
}
int32_t Top_Target::vtt_CloseEBehaviorDiffFile() {
    return vtt_CreateEBehaviorDiffFile(nullptr);
}

int32_t Top_Target::vtt_SetClockPeriod(double femtoseconds) {
    // Written as a negated range so that NaN is refused as well, since it fails both comparisons.
    // The lower limit keeps the truncated period from becoming 0, by which RunTimers would divide;
    // the upper one keeps it within 32 bits.
    if (!(femtoseconds >= 1.0 && femtoseconds <= 4e9)) {
        TheScreen().Warning("Clock frequency limit exceeded", "");
        return 1;
    }
    m_clockPeriod = static_cast<uint32_t>(std::trunc(femtoseconds));
    return 0;
}

int32_t Top_Target::vtt_ReadInternalImage(uint32_t, uint32_t, int32_t, uint8_t*, uint8_t*) {
    TheScreen().Warning(
        "In the Vrex Build file, a memory block has been set to be an \"internal\".  Only memory "
        "blocks specifically called out in the user manual as \"internal\" are to be set to this "
        "type.\nIt looks like an unexpected and incorrect memory block has been set thusly",
        "");
    return 1;
}

int32_t Top_Target::vtt_ReadComplexBkpntData(const ConditionData&, int32_t& result) {
    result = 0;
    // The non-zero result lets the object manager's evaluation report the condition as unsupported
    // and take it as false.
    return 1;
}

int32_t Top_Target::vtt_GetGotoAngle(int32_t kind, Target_Angle& angle, int32_t& lastKind) {
    // Tells which kind was set last, whatever kind is asked for. It is filled in even when kind is
    // refused, while angle is then left alone.
    lastKind = m_lastAngleDelta ? kAngleDelta : kAngleAbsolute;
    if (kind == kAngleDelta) {
        angle = m_angleDelta;
    } else if (kind == kAngleAbsolute) {
        angle = m_angleAbs;
    } else {
        TheScreen().InternalError("Bad run command, ETpu_Sim_Target::vtt_GetGotoAngle()", "");
        return 1;
    }
    return 0;
}

int32_t Top_Target::vtt_SetGotoAngle(int32_t kind, const Target_Angle& angle) {
    if (kind != kAngleDelta && kind != kAngleAbsolute) {
        TheScreen().InternalError("Bad run command, ETpu_Sim_Target::vtt_SetGotoAngle()", "");
        return 1;
    }
    // The arithmetic of the run-to-angle target comes with the angle clock; this form only keeps them.
    if (kind == kAngleDelta) {
        // The two kinds are kept apart, so setting one leaves the other's value in place;
        // m_angleTarget takes whichever was set last.
        m_angleDelta = angle;
        m_lastAngleDelta = 1;
    } else {
        m_angleAbs = angle;
        m_lastAngleDelta = 0;
    }
    m_angleTarget = angle;
    return 0;
}

const char* Top_Target::GetTargetName(int32_t index) {
    return GetManager().GetTargetName(index);
}

// ---- Run control --------------------------------------------------------------------------------

void Top_Target::vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) {
    // Set before the step, so the target stays in the cue whatever the step's result. Run charges
    // this cost against the budget of its burst.
    cost = m_tickCost;
    keep = 1;
    // Result 0 is a completed step and is counted. Result 2 ends the tick at once, ahead of the
    // pending time, the waits and the timers. Other results go on uncounted.
    int32_t result = Step(stopReason);
    if (result == 0) {
        if (++m_stepCount < 0) {
            m_stepCountValid = 0;
        }
    }
    if (result == 2) {
        return;
    }
    // The pending time is used up here, after the step, and only moves the clock forward. With the
    // clock at 500, a pending 700 is applied and a pending 300 is dropped.
    if (m_pendingTimeSet) {
        m_pendingTimeSet = 0;
        if (m_pendingTime >= GetTime()) {
            SetTime(m_pendingTime);
        }
    }
    int32_t wait = GetActiveWaitKind();
    // A free run has no step to release, and its tick ends here, ahead of the context reset and
    // the timers.
    if (IsFreeRun(wait)) {
        return;
    }
    // One completed step satisfies an assembly step, so its wait is released at once; any other
    // result leaves it waiting.
    if (wait == RUN_STEP_ASM && result == 0) {
        ReleaseWait(RUN_STEP_ASM);
    }
    m_contextAddress = -1;
    m_contextFrame = -1;
    // The flag spares the scan of all timers when none is armed or started.
    if (m_timersActive && m_hwGoMode == 0) {
        RunTimers();
    }
}

// Compares the program counter with each timer's addresses: an armed timer starts at its start
// address, and a started one completes at its stop address. A timer changes state at most once per
// pass, so with equal addresses it starts on one pass and completes on a later one.
void Top_Target::RunTimers() {
    m_timersActive = 0;
    uint32_t address = static_cast<uint32_t>(vtt_GetPC());
    for (Run_Timer& timer : m_timers) {
        int32_t before = timer.state;
        if (before == TIMER_ARMED && timer.startAddress == address) {
            timer.startTime = GetTime();
            timer.state = TIMER_STARTED;
        } else if (before == TIMER_STARTED && timer.stopAddress == address) {
            timer.elapsed = Time96::Sub(GetTime(), timer.startTime);
            // Divided in a copy, so that elapsed keeps the time itself. An elapsed time of
            // 50,000,000 with a period of 10,000,000 gives 5 ticks.
            Time96 ticks = timer.elapsed;
            Time96::DivU32(ticks, m_clockPeriod);
            timer.lastTicks = static_cast<int32_t>(ticks.low);
            timer.state = TIMER_COMPLETE;
        }
        // Tests the state from before this pass, so a timer that has just completed keeps the flag
        // set for one more pass, which then clears it if no other timer is live.
        if (before == TIMER_ARMED || before == TIMER_STARTED) {
            m_timersActive = 1;
        }
    }
}

int32_t Top_Target::set_to_running(int32_t runType, int32_t count, int32_t extra) {
    m_goRequest = 0;
    m_timersActive = 0;
    if (m_hwGoMode == 0) {
        for (const Run_Timer& timer : m_timers) {
            if (timer.state == TIMER_ARMED || timer.state == TIMER_STARTED) {
                m_timersActive = 1;
            }
        }
    }
    // The channel is queried only for this run type and outside family 1, and a non-zero answer
    // refuses the run. Both refusals return count as it came and leave the script and the
    // partner's wait untouched.
    if (runType == RUN_STEP_CHANNEL_THREAD && m_family != 1 && vtt_GetCurrentChannel(m_watchedChannel) != 0) {
        TheScreen().Warning("This debug operation is not supported by this target", "");
        return count;
    }
    if (runType < 0 || runType >= RUN_TYPE_COUNT) {
        TheScreen().InternalError("Bad run command, Top_Target::set_to_running", "");
        return count;
    }
    // Any wait of the script is reset first; then the script gets the same run type, count and
    // extra as the target.
    m_script->vts_ResetWait();
    m_script->set_to_running(runType, count, extra);
    int32_t result = Top_Partner::set_to_running(runType, count, extra);
    // Still the address from before the run, since no tick has taken place yet.
    m_stepStartAddress = vtt_GetPC();
    return result;
}

int32_t Top_Target::GetStepCount(int32_t& count) const {
    count = m_stepCount;
    // Returns 1 once the count has been marked invalid, though count is filled in either way;
    // vtt_Reset makes it valid again.
    return m_stepCountValid ? 0 : 1;
}

void Top_Target::SetPendingTime(const Time96& time) {
    // Only noted here and applied by vtp_Tick after a step; a second call before that replaces the
    // first.
    m_pendingTime = time;
    m_pendingTimeSet = 1;
}

// ---- Code, files and scripts --------------------------------------------------------------------

int32_t Top_Target::load_code(const char* path) {
    Settings& settings = TheSettings();
    int32_t result = 1;
    const char* warning = nullptr;
    // Readers are tried in order until one both recognises and loads the file. If a load fails,
    // the next reader gets its turn; with an empty list the result stays 1.
    for (std::unique_ptr<Top_File_Parser>& reader : MakeCodeReaders(GetManager(), GetTargetIndex())) {
        if (!reader) {
            TheScreen().AllocFailure("Top_Target::load_code()");
        }
        int32_t priority = 0;
        if (reader->ParseFile(path, Top_File_Parser::PROBE, priority) != 0) {
            continue;
        }
        // Cleared only after a successful probe, so a file that no reader recognises leaves the
        // loaded code in place.
        m_memMap->ClearForLoad();
        warning = reader->GetLoadWarning();
        if (reader->ParseFile(path, Top_File_Parser::LOAD, priority) == 0) {
            SetFileName(CODE_NAME, path);
            result = 0;
            break;
        }
    }
    // With the alert off a failed load gives no message here, and only the result tells of it.
    if (settings.is(ALERT_ON_CODE_LOAD_FAILURE)) {
        if (warning) {
            TheScreen().Warning(warning, "");
        }
        if (result != 0) {
            TheScreen().Warning("Unable to load the following file\n", path ? path : "");
        }
    }
    return result;
}

void Top_Target::NewSymbolTables() {
    // The old tables are destroyed by this assignment, so pointers into them must not be kept
    // across the call.
    m_symbols = std::make_unique<SymbolTableManager>();
}

int32_t Top_Target::GetFileName(int32_t fileId, File_Name& out, bool& isSet, bool makeRelative) {
    if (!ValidFileId(fileId)) {
        return 1;
    }
    size_t n = static_cast<size_t>(fileId - FIRST_FILE_ID);
    // An empty path cannot count as set, so the flag is corrected on the way, also for later
    // calls.
    if (m_files[n].is_empty()) {
        m_fileSet[n] = 0;
    }
    out = m_files[n];
    isSet = m_fileSet[n] != 0;
    // Works on the caller's copy; the stored path keeps its form.
    if (makeRelative) {
        TheSettings().MakeRelativePath(out);
    }
    return 0;
}

int32_t Top_Target::SetFileName(int32_t fileId, const char* path) {
    if (!ValidFileId(fileId)) {
        return 1;
    }
    // Stores the path alone and leaves m_fileSet unchanged, whereas DoFileIo sets both.
    return m_files[static_cast<size_t>(fileId - FIRST_FILE_ID)].set(path ? path : "");
}

void Top_Target::SetAllFileFlags(bool flag) {
    m_fileSet.fill(flag ? 1 : 0);
}

int32_t Top_Target::OpenStartupScript(const char* path) {
    if (!path || !*path) {
        return 1;
    }
    // The project reader that runs a startup script comes with the project file; until then a startup
    // script is accepted when it can be read.
    File_Name file;
    if (file.set(path) != 0 || !file.exists()) {
        TheScreen().Warning("Problems encountered reading startup script", path);
        return 1;
    }
    return 0;
}

// Passes the request to the handler for its file kind. With restore set, the kinds that would
// write a file or start a batch file do nothing and report 0, so only their path is remembered;
// the startup script, code, script and vector files are loaded all the same.
int32_t Top_Target::DoFileIo(const FileIoData& request, bool restore) {
    g_fileRequestTarget = this;
    const char* path = request.path.path();
    int32_t result = 1;
    switch (request.fileId) {
    case SCRIPT_STARTUP:
        result = OpenStartupScript(path);
        break;
    case CODE_NAME:
        result = vtt_LoadCode(path);
        break;
    case SCRIPT_NAME:
        result = m_script->LoadScript(path, request.secondPath.path());
        // With auto-run and file logging both on, a failed script load ends the whole process.
        // Otherwise the failure is only returned.
        if (result != 0 && TheSettings().IsAutoRun() && TheScreen().IsLogging()) {
            TheScreen().Error(
                "Unable to load script file with auto-run set and logging to file, closing Vrex", path);
            std::exit(-1);
        }
        break;
    // Nothing is opened for these kinds; the request just records the path.
    case SCRIPT_REPORT_NAME:
    case DIS_ASM_NAME:
    case SRECORD_NAME:
    case IHEX_NAME:
    case IMAGE_NAME:
    case CSTRUCT_NAME:
        result = 0;
        break;
    case VECTOR_NAME:
        result = vtt_LoadVectorFile(path);
        break;
    case BUILD_NAME:
        // The batch path comes from the project: it reaches the shell quoted, never as shell text.
        result = restore ? 0 : (run_batch_file(request.path) == 0 ? 0 : 1);
        break;
    case BEHAVIOR_SAVE_NAME:
        result = restore ? 0 : vtt_SaveBehaviorFile(path);
        break;
    case MASTER_BEHAVIOR_NAME:
        // Refused even during a restore, so the path is never recorded by this method.
        TheScreen().Warning(kOldMasterBehavior, path);
        result = 1;
        break;
    case COVERAGE_NAME:
        // The coverage statistics file comes with the coverage statistics.
        result = restore ? 0 : 1;
        break;
    case TRACE_NAME:
        result = restore ? 0 : m_trace->DumpTraceFile(path, request.options);
        break;
    case SYM_TABLE_NAME:
        // The symbol-table dump comes with the symbol tables' file request.
        result = restore ? 0 : 1;
        break;
    case CODE_REPORT_NAME:
        result = restore ? 0 : m_memMap->WriteCodeReport(path);
        break;
    default:
        result = 1;
        break;
    }
    // An unknown id ends with 1 and so never reaches the index below. A failed request leaves the
    // earlier path and flag in place.
    if (result == 0) {
        size_t n = static_cast<size_t>(request.fileId - FIRST_FILE_ID);
        m_files[n] = request.path;
        m_fileSet[n] = 1;
    }
    return result;
}

void Top_Target::SetFileType(const char* text) {
    CopyText(m_fileType, sizeof m_fileType, text);
}

int32_t Top_Target::SetCompilerTarget(int32_t index) {
    if (index < 0 || index > 2) {
        index = 0;
        CopyText(m_compilerTarget, sizeof m_compilerTarget, g_compilerTargetTable[0].name);
        m_compilerTargetIndex = 0;
        return 1;
    }
    CopyText(m_compilerTarget, sizeof m_compilerTarget, g_compilerTargetTable[index].name);
    m_compilerTargetIndex = index;
    return 0;
}

void Top_Target::SetLoadWarning(const char* text) {
    if (!text) {
        m_loadWarning.reset();
        return;
    }
    // The target keeps its own copy, so the caller's text may go away; the extra byte holds the
    // terminator.
    size_t length = std::strlen(text);
    m_loadWarning = std::make_unique<char[]>(length + 1);
    std::memcpy(m_loadWarning.get(), text, length + 1);
}

// ---- Clock and channels -------------------------------------------------------------------------

int32_t Top_Target::SetClockFrequency(double megahertz) {
    // Keeps zero and negative values away from the division. NaN passes this test but is refused
    // by vtt_SetClockPeriod.
    if (megahertz < 1e-6) {
        return 1;
    }
    // The period is 1e9 divided by the megahertz, so 100 MHz gives 10,000,000 femtoseconds. The
    // slowest clock accepted is 0.25 MHz, which gives exactly the limit of 4e9.
    return vtt_SetClockPeriod(1e9 / megahertz);
}

const char* Top_Target::GetClockFrequencyText() {
    // The text is built in m_timeText, which belongs to the target and which GetTicksText uses
    // too.
    return FormatFrequency(m_timeText.field[0], TimeText::FIELD_SIZE, m_clockPeriod);
}

const char* Top_Target::GetTicksText() {
    Clock_Time time;
    // Assigns only the Time96 part of the Clock_Time; the period it also needs for counting clocks
    // is added next.
    static_cast<Time96&>(time) = GetTime();
    time.period = m_clockPeriod;
    return FormatClocksHex(m_timeText, time);
}

uint32_t Top_Target::GetChannelGroup(int32_t index) const {
    // An index out of range is moved to the nearest end, so -1 gives group 0 and one too large
    // gives the last group.
    if (index < 0) {
        index = 0;
    }
    if (index >= CHANNEL_GROUP_COUNT) {
        index = CHANNEL_GROUP_COUNT - 1;
    }
    return m_channelGroups[static_cast<size_t>(index)];
}

// Keeps the groups in order of last use. In a list of four, A B C D, pushing C gives C A B D, and
// pushing a new E gives E A B C, with D dropped.
void Top_Target::PushChannelGroup(uint32_t mask) {
    size_t end = m_channelGroups.size() - 1;
    for (size_t n = 0; n < m_channelGroups.size(); ++n) {
        if (m_channelGroups[n] == mask) {
            end = n;
            break;
        }
    }
    // Runs from the back, so that each entry is copied on before it is overwritten.
    for (size_t n = end; n > 0; --n) {
        m_channelGroups[n] = m_channelGroups[n - 1];
    }
    m_channelGroups[0] = mask;
}

// Lists the channels of the mask by pin name, or by number where the target has no name. Mask 0x5
// with the prefix "Ch" and no pin names gives "Ch:  0, 2".
void Top_Target::FormatChannelList(uint32_t mask, const char* prefix, char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (prefix && *prefix) {
        std::snprintf(buffer, size, "%s:  ", prefix);
    }
    size_t length = std::strlen(buffer);
    if (mask == 0xFFFFFFFF || mask == 0) {
        std::snprintf(buffer + length, size - length, "%s", mask ? " _ALL_CHANNELS_ " : " _NO_CHANNELS_ ");
        return;
    }
    bool first = true;
    for (int32_t channel = 0; channel < 32; ++channel) {
        if (!(mask & (1u << channel))) {
            continue;
        }
        char name[64];
        if (vtt_GetPinName(channel, name, sizeof name) != 0) {
            std::snprintf(name, sizeof name, "%d", channel);
        }
        size_t nameLength = std::strlen(name);
        // A name is added whole or not at all; the 5 covers the separator and the terminator with
        // room to spare. With 9 characters in a buffer of 16, a name of 2 makes 16, so the list
        // ends there and the remaining channels are left out.
        if (nameLength + length + 5 >= size) {
            break;
        }
        std::snprintf(buffer + length, size - length, "%s%s", first ? "" : ", ", name);
        length = std::strlen(buffer);
        first = false;
    }
}

// ---- Backdoor scripting -------------------------------------------------------------------------

int32_t Top_Target::EnableBackdoorScripting(uint32_t mailboxAddress, int32_t destinationSlot) {
    m_backdoor = 1;
    m_mailboxAddress = mailboxAddress;
    // Stays 0 when the destination slot holds no target. Otherwise it is the destination's script
    // kind, while the run time works on this target's own memory map.
    int32_t kind = 0;
    if (Top_Target* destination = GetManager().GetTarget(destinationSlot)) {
        kind = TheSettings().GetScriptKind(destination->GetPartnerId());
    }
    m_backdoorRunTime = std::make_unique<ScriptHelperRunTime>(*m_memMap, kind);
    return 0;
}

int32_t Top_Target::DoOneBackdoorScriptHeader(int32_t n) {
    // EnableBackdoorScripting must have been called first, since it creates the run time.
    if (!m_backdoorRunTime) {
        TheScreen().FatalInternalError("TopTarget::DoOneBackdoorScriptHeader()", "");
    }
    return m_backdoorRunTime->RunHeader(n, *m_byteOrder, m_pendingTimeSet, m_pendingTime);
}

// ---- Interrupt scripts --------------------------------------------------------------------------

void Top_Target::AdoptIsrScript(std::unique_ptr<IsrScript> script) {
    // Null is ignored. Scripts stay in the order in which they were adopted, which decides the
    // search below.
    if (script) {
        m_isrScripts.push_back(std::move(script));
    }
}

// The first match wins, so of two scripts adopted for one interrupt the earlier is found; null
// means none. The target keeps ownership, and the pointer ends with DeleteIsrScripts.
IsrScript* Top_Target::GetIsrScript(int32_t interruptNumber) const {
    for (const std::unique_ptr<IsrScript>& script : m_isrScripts) {
        if (script->GetInterruptNumber() == interruptNumber) {
            return script.get();
        }
    }
    return nullptr;
}

void Top_Target::DeleteIsrScripts() {
    m_isrScripts.clear();
}
