/*
 * Gives a simulated or hardware target the behavior its deriving classes share: ownership of
 * memory map, scripts, trace, symbols and views, plus default vtt_ operations, many of which just
 * warn and return 1. A run starts in set_to_running, which records where the step begins and
 * plants breakpoints; vtp_Tick then executes steps, and StepSource compares the address reached
 * with that record to decide whether the wait is over. A wait_time request is parked as a pending
 * time until ApplyPendingTime takes it. DoFileIo remembers a path when its operation returned 0.
 * LoadSettings reads the whole project section first and replays the stored files through DoFileIo
 * afterwards.
 */
#include "engine/framework/run/Top_Target.h"

#include "common/ChildProcess.h"
#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Coverage_Stats.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/ScriptHelperRunTime.h"
#include "engine/framework/run/Script_Factory.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/time/Vrex_Time.h"
#include "engine/framework/trace/ComplexBkpntPartner.h"
#include "engine/framework/trace/Top_Dis_Asm.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/framework/trace/Unsuported_Dis_Asm.h"
#include "engine/framework/views/LocalVariables.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/framework/views/StackFrame.h"
#include "engine/framework/views/ThreadsPartner.h"
#include "engine/framework/views/Timers_Partner.h"
#include "engine/framework/views/WatchVariables.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Process.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kAngleDelta = RUN_TO_ANGLE_DELTA;
constexpr int32_t kAngleAbsolute = RUN_TO_ANGLE_ABS;

// Run kinds under which a target runs free rather than steps.
struct Compiler_Target_Row {
    // Must equal the row's position, because SetCompilerTarget uses its argument directly as the
    // array subscript.
    int32_t index;
    const char* name;
};
// Row 0 doubles as the fallback for an index out of range. Adding a row also means changing the
// expected size in CheckCompilerTargetTable and the upper bound of 2 in SetCompilerTarget.
constexpr Compiler_Target_Row g_compilerTargetTable[] = {
    {0, "???"},
    {1, "eTPU-1"},
    {2, "eTPU-2"},
};

// The checks sit in the initializer of a static local, so they run once per process, when the
// first target is constructed. C++ guards that initialization against concurrent entry, and later
// calls pass straight through.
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

// Text that does not fit is cut to size - 1 characters and still terminated, and a null source
// gives an empty string, so the fixed member buffers can be filled without checking lengths first.
void CopyText(char* to, size_t size, const char* from) {
    std::snprintf(to, size, "%s", from ? from : "");
}

// Both ends of the range are included. The file methods test an id here before subtracting
// FIRST_FILE_ID to index m_files and m_fileSet.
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

// Prepares a request for Top_Target::DoFileIo, whose TRACE_NAME case hands the whole structure on
// to DumpTraceFile; that is how the four options reach the trace. Taking the array by reference
// makes the compiler reject one of another length.
void FileIoData::SetSaveTraceBuffer(const char* file, const uint32_t (&dumpOptions)[4]) {
    fileId = TRACE_NAME;
    path.set(file);
    for (int n = 0; n < 4; ++n) {
        options[n] = dumpOptions[n];
    }
}

// A null script or disassembler is replaced further down, but the memory map must be supplied, as
// the body uses it early on. The settings row found for partnerId decides which optional views
// exist, with kNoPartner meaning that the target has none of that kind.
Top_Target::Top_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t partnerId, int32_t subType,
                       std::unique_ptr<Top_Mem_Map> memMap, std::unique_ptr<Top_Dis_Asm> disAsm,
                       std::unique_ptr<Script_Partner> script)
    : Top_Partner(manager, slot, partnerId, 0), m_script(std::move(script)), m_subType(subType),
      m_memMap(std::move(memMap)), m_disAsm(std::move(disAsm)) {
    CheckCompilerTargetTable();
    Settings& settings = TheSettings();
    m_family = settings.GetPartnerTarget(partnerId);
    SetPriority(PRIORITY_TARGET);
    CopyText(m_fileType, sizeof m_fileType, "Unknown");
    CopyText(m_compilerTarget, sizeof m_compilerTarget, "Unknown");
    // Holds 1 for little endian and 0 for big endian. The translator chosen below, the byte order
    // in AccessMemory and the backdoor scripts all go by this value.
    m_byteOrder = std::make_unique<int32_t>(settings.IsLittleEndianTarget(partnerId) ? 1 : 0);
    // The memory tools start in the target's byte order.
    m_memMap->GetMemToolData().lsbFirst = static_cast<uint32_t>(*m_byteOrder);
    if (*m_byteOrder) {
        m_translator = std::make_unique<BaseTrans>();
    } else {
        m_translator = std::make_unique<SwapTrans>();
    }
    // The two model sub types of the eTPU simulator are charged the tick cost of ETPU_TB instead
    // of the cost listed for their own partner id.
    bool model = partnerId == target_kind::ETPU_SIM && (subType == target_sub_type::ETPU_ONE_ZEVEVI_MODEL ||
                                                        subType == target_sub_type::ETPU_TWO_ZEVEVI_MODEL);
    m_tickCost = settings.GetTickCost(model ? target_kind::ETPU_TB : partnerId);

    const Target_Settings_Row& row = settings.GetPartnerTargetInfo(partnerId);
    // The empty target stands in unused slots and has no views.
    const bool views = m_family != target_type::NO_TARGET;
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
    // Seeds the recently used list with a mask of all 32 channels, followed by single-channel
    // masks: entry 1 is 0x1, entry 2 is 0x2 and entry 4 is 0x8.
    m_channelGroups[0] = 0xFFFFFFFF;
    for (int32_t k = 1; k < CHANNEL_GROUP_COUNT; ++k) {
        m_channelGroups[static_cast<size_t>(k)] = 1u << (k - 1);
    }
    // A script passed in by the caller is kept. The empty target gets none made for it, so
    // m_script can stay null; that is why vtt_Reset and set_to_running test it, while GetScript
    // treats its absence as fatal.
    if (!m_script && views) {
        Script_Request request;
        request.targetIndex = slot;
        request.partnerId = row.scriptPartnerId;
        request.scriptKind = row.scriptKind;
        request.name = manager.GetTargetName(slot);
        m_script = manager.GetScriptFactory().CreateMain(manager, request);
    }
    if (!m_disAsm) {
        m_disAsm = std::make_unique<Unsuported_Dis_Asm>(manager, slot);
    }
    m_trace = std::make_unique<Top_Trace>(manager, slot, row.tracePartnerId);
    m_coverage = std::make_unique<Coverage_Stats>(m_family == target_type::ETPU_SIM);
    m_symbols = std::make_unique<SymbolTableManager>();
    m_wallClock = std::make_unique<Time_Stamp>();
    m_searchList = std::make_unique<String_List>();
    // AccessTimer fetches a timer, changes it and hands it back to vtt_SetTimer, which files it by
    // its index field. Each entry therefore has to carry its own position from the start.
    for (size_t n = 0; n < m_timers.size(); ++n) {
        m_timers[n].index = static_cast<int32_t>(n);
    }
    if (m_memMap) {
        m_memMap->SetTargetLink(this);
    } else {
        TheScreen().FatalInternalError("A target needs a memory map, Top_Target::Top_Target()", "");
    }
    // Starting with the flags on does not make unset files look set, because GetFileName clears
    // the flag of an entry whose path is empty.
    SetAllFileFlags(true);
}

// The explicit resets fix the order of destruction whatever the order of the member declarations.
// Scripts go first, while trace, memory map and symbols still exist; the source files are deleted
// before the symbol tables, which go last.
Top_Target::~Top_Target() {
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

// The manager's entry is cleared only while it still names this very map, so a map that something
// else has put in the slot is left alone. Calling this again does nothing, as m_memMap is null by
// then.
void Top_Target::ReleaseMemMap() {
    if (m_memMap) {
        // The object manager's slot must not keep pointing at a map that is gone.
        int32_t slot = GetTargetIndex();
        if (slot >= 0 && GetManager().GetMemMap(slot) == m_memMap.get()) {
            GetManager().SetMemMap(slot, nullptr);
        }
        m_memMap->SetTargetLink(nullptr);
        m_memMap.reset();
    }
}

// ---- Base operations ----------------------------------------------------------------------------

void Top_Target::vtt_Reset() {
    // Each reset turns these three alerts back on, whatever their setting was before.
    Settings& settings = TheSettings();
    settings.SetIs(ALERT_ON_CODE_LOAD_FAILURE, 1);
    settings.SetIs(ALERT_ON_VECTOR_LOAD_FAILURE, 1);
    settings.SetIs(ALERT_ON_COVERAGE_FAILURE, 1);
    // Rearming changes the state alone: start and stop addresses stay, and so do the last elapsed
    // time and tick count until the timer completes again. Timers in other states are left as they
    // are.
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
    if (m_script) {
        m_script->vts_Restart(true, false);
    }
    m_trace->Clear();
    SetNextEventTime(Time96{});
    // The time is set to zero first because the cue sorts a partner by its next-event time as it
    // goes in. The test is needed because the cue's insert function does not return when the
    // partner is already a member.
    if (!IsInTickCue()) {
        GetManager().AddToTickCue(this);
    }
    m_stepCount = 0;
    // Makes GetStepCount succeed again. TickHardware clears this flag when it sets the target
    // running freely, since the steps taken from then on are not counted one by one.
    m_stepCountValid = 1;
    m_pendingTimeSet = 0;
    m_pendingTime = Time96{};
}

// Returns 1 and stores nothing when the target has no timers. The structure is copied whole, so a
// caller that wants to change one field has to start from what vtt_GetTimer returned or it
// overwrites the others.
int32_t Top_Target::vtt_SetTimer(const Run_Timer& timer) {
    if (!vtt_SupportsTimers()) {
        return 1;
    }
    if (timer.index < 0 || timer.index >= RUN_TIMER_COUNT) {
        TheScreen().FatalInternalError("Invalid timer encountered, vtt_SetTimer()", "");
    }
    m_timers[static_cast<size_t>(timer.index)] = timer;
    return 0;
}

// On entry timer.index names the timer wanted; on success the whole structure is overwritten with
// the stored one. An index outside 0 to RUN_TIMER_COUNT - 1 is a fatal error, not a return code.
int32_t Top_Target::vtt_GetTimer(Run_Timer& timer) {
    if (!vtt_SupportsTimers()) {
        return 1;
    }
    if (timer.index < 0 || timer.index >= RUN_TIMER_COUNT) {
        TheScreen().FatalInternalError("Invalid timer encountered, vtt_GetTimer()", "");
    }
    timer = m_timers[static_cast<size_t>(timer.index)];
    return 0;
}

// The default has no hardware go: the mode stays 0 whatever is asked, and a request for mode 1 is
// answered with 1, which vtt_SettingxAccess turns into a warning.
int32_t Top_Target::vtt_SetHwGoMode(int32_t mode) {
    m_hwGoMode = 0;
    return mode == 1 ? 1 : 0;
}

// Takes the breakpoint opcodes out of the target's code while it is stopped; set_to_running
// inserts them again before the next run.
void Top_Target::vtt_Stop() {
    if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
        bkpnts->RemoveBkpntOpcodes(GetTargetIndex());
    }
}

int32_t Top_Target::ToggleAddressBkpnt(uint32_t address) {
    Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink();
    return bkpnts ? bkpnts->ToggleAddressBkpnt(GetTargetIndex(), address) : 1;
}

void Top_Target::ClearAddressBkpnts() {
    if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
        bkpnts->ClearAddressBkpnts(GetTargetIndex());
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

// Returns 1 in either case, but warns only for a real path, so clearing the file name stays
// silent.
int32_t Top_Target::vtt_LoadVectorFile(const char* path) {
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

// The six enhanced-behavior defaults that follow call this one, so each of them gives the same
// single warning and returns 1.
int32_t Top_Target::vtt_CreateEBehaviorFile(const char*) {
    TheScreen().Warning(kNoBehavior, "");
    return 1;
}
int32_t Top_Target::vtt_CloseEBehaviorFile() {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_AddEBehaviorPin(const char*) {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_RunEBehaviorFile(const char*) {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_StopEBehaviorFile() {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_SetEBehaviorPinTolerance(const char*, int32_t, double, double) {
    return vtt_CreateEBehaviorFile(nullptr);
}
int32_t Top_Target::vtt_SetEBehaviorGlobalTolerance(int32_t, double, double) {
    return vtt_CreateEBehaviorFile(nullptr);
}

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

// The range test is negated so that a NaN fails too, since comparisons with NaN are false. The
// limits keep the truncated period at 1 or more, which matters because RunTimers divides by it,
// and within 32 bits, whose maximum is about 4.29e9.
int32_t Top_Target::vtt_SetClockPeriod(double femtoseconds) {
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
    return 1;
}

// lastKind is filled in before the kind is checked, so it is valid even when the call returns 1;
// angle is then left untouched.
int32_t Top_Target::vtt_GetGotoAngle(int32_t kind, Target_Angle& angle, int32_t& lastKind) {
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

namespace {

// Compares cycle, then tooth, then hundredths. Equal angles do not count as after each other, so
// vtt_SetGotoAngle treats an absolute goal equal to the current angle as already passed.
bool IsAfter(const Target_Angle& a, const Target_Angle& b) {
    if (a.cycle != b.cycle) {
        return a.cycle > b.cycle;
    }
    if (a.tooth != b.tooth) {
        return a.tooth > b.tooth;
    }
    return a.hundredths > b.hundredths;
}

// Leaves the cycle out, to tell whether a position within the revolution is still to come in the
// current one.
bool IsAfterInCycle(const Target_Angle& a, const Target_Angle& b) {
    return a.tooth != b.tooth ? a.tooth > b.tooth : a.hundredths > b.hundredths;
}

} // namespace

// Turns a run-to-angle request into m_angleTarget, an absolute position. A delta is added to the
// current angle. An absolute angle that is not ahead moves to the next time that position comes
// round: at 5 + 10.00, a request for 2 + 12.00 becomes 5 + 12.00, and one for 2 + 8.00 becomes 6 +
// 8.00.
int32_t Top_Target::vtt_SetGotoAngle(int32_t kind, const Target_Angle& angle) {
    if (kind != kAngleDelta && kind != kAngleAbsolute) {
        TheScreen().InternalError("Bad run command, ETpu_Sim_Target::vtt_SetGotoAngle()", "");
        return 1;
    }
    Target_Angle current;
    int32_t teethPerCycle = 0;
    bool known = vtt_GetAngle(current, teethPerCycle) == 0;
    if (kind == kAngleDelta) {
        m_angleDelta = angle;
        m_lastAngleDelta = 1;
        Target_Angle goal = current;
        // Without a known angle the delta counts from tooth 0; only the cycle is kept as
        // vtt_GetAngle left it.
        if (!known) {
            goal.tooth = 0;
            goal.hundredths = 0;
        }
        // The cycle field counts too: a delta of one cycle is one whole revolution ahead.
        goal.cycle += angle.cycle;
        goal.tooth += angle.tooth;
        goal.hundredths += angle.hundredths;
        // Both carries are applied once, so hundredths must be 0 to 99 and the delta's tooth less
        // than a revolution; whole revolutions belong in the cycle field. With 36 teeth, 1 + 35.80
        // plus 0 + 1.30 first gives tooth 36 and 110 hundredths, then tooth 37 and 10, and finally
        // 2 + 1.10.
        if (goal.hundredths > 99) {
            goal.hundredths -= 100;
            ++goal.tooth;
        }
        if (teethPerCycle > 0 && goal.tooth >= teethPerCycle) {
            goal.tooth -= teethPerCycle;
            ++goal.cycle;
        }
        m_angleTarget = goal;
        return 0;
    }
    Target_Angle goal = angle;
    if (known && !IsAfter(angle, current)) {
        goal.cycle = IsAfterInCycle(angle, current) ? current.cycle : current.cycle + 1;
    } else {
        m_angleAbs = angle;
    }
    m_angleTarget = goal;
    m_lastAngleDelta = 0;
    return 0;
}

const char* Top_Target::GetTargetName(int32_t index) {
    return GetManager().GetTargetName(index);
}

// ---- Run control --------------------------------------------------------------------------------

void Top_Target::vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) {
    // One step runs here on every tick. The slice below can only add to it, which is why the final
    // cost counts taken + 1 steps.
    TickWithStep(stopReason, keep, cost, [this](int32_t& reason) { return Step(reason); });
    // The rest of the slice, for a target that knows how long its step is.
    Top_Obj_Mgr& manager = GetManager();
    const uint64_t period = vtt_StepPeriod();
    // The tick ends after its single step when the step length is unknown (0), when the target is
    // not going back into the cue, when the manager's slice is closed, or when the tick has more
    // to do than the step.
    if (period == 0 || !keep || !manager.SliceOpen() || !TickIsOnlyTheStep()) {
        return;
    }
    const int32_t tickCost = cost;
    // An upper limit only: RunSlice may end sooner, and it returns how many steps it really took.
    const uint64_t steps = manager.GrantedSteps(*this, GetTime(), period, tickCost, tickCost);
    Vrex_Time& time = manager.GetTime();
    bool only = true;
    const uint64_t taken = RunSlice(
        steps, stopReason, WaitIsFreeRun(), only,
        [this, &time](int32_t& reason) {
            // Steps within a slice do not return to the run loop, so the manager's clock is
            // brought to this target's time before each of them.
            time.SetCurrentTime(GetTime());
            return Step(reason);
        },
        [&manager] { return manager.SliceOpen(); });
    // Reports the first step and the extra ones together: a tick cost of 4 with 9 extra steps
    // gives 40. The product is formed in 64 bits and narrowed afterwards.
    cost = static_cast<int32_t>(static_cast<uint64_t>(tickCost) * (taken + 1));
}

// Ends the state that StoppedAtBkpnt and TickHardware enter when the target stops. Until
// ReleaseHits answers 1 the flag stays set, and set_to_running then makes no hardware go request.
// The opcodes are inserted again whatever the answer was.
void Top_Target::SteppedOffBkpnt(int32_t before) {
    // Without a breakpoint manager nothing stays suppressed.
    Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink();
    if (!bkpnts || bkpnts->ReleaseHits(GetTargetIndex(), before) == 1) {
        m_steppingOffBkpnt = 0;
    }
    if (bkpnts) {
        bkpnts->InsertBkpntOpcodes(GetTargetIndex());
    }
}

void Top_Target::StoppedAtBkpnt() {
    // The breakpoint manager takes the stop over; the target leaves the address before it stops there
    // again.
    int32_t address = vtt_GetPC();
    m_steppingOffBkpnt = 1;
    if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
        bkpnts->HandleBreak(GetTargetIndex(), address);
    }
}

// The request is used up before it is examined, so a time in the past is dropped and not tried
// again on the next step. A time equal to the current one is accepted.
void Top_Target::ApplyPendingTime() {
    m_pendingTimeSet = 0;
    if (m_pendingTime >= GetTime()) {
        SetTime(m_pendingTime);
    } else if (TheSettings().is(ALERT_ON_INVALID_WAIT_TIME)) {
        TheScreen().Notice(
            "A wait_time(); script command has been encountered that specifies a time in the past.\n\n"
            "This normally occurs when the simulation speed of the target that executes this command\n"
            "is set too slow, such that the amount of time to execute the instructions\n"
            "since the previous wait_time(); script command exceedes the amount of time of the "
            "wait_time();\nscript command itself.\n\nIt is recommended that you increase the speed of "
            "the target.\n",
            "");
    }
}

// Time is kept in femtoseconds, hence the factor of 1e9 per microsecond. Just 250 microseconds
// make 250,000,000,000, too much for 32 bits, so the product is added straight into the 96-bit
// time.
void Top_Target::AdvanceByWallClock() {
    uint32_t microseconds = 0;
    m_wallClock->elapsed(microseconds);
    Time96 time = GetTime();
    Time96::AddProduct(time, microseconds, 1000000000u);
    SetTime(time);
}

// Follows a target that runs on its own instead of being stepped. The first tick after a go
// request starts it, later ticks poll it and add the real time that has passed, and the tick that
// finds it stopped hands the address to the breakpoint manager.
void Top_Target::TickHardware() {
    if (m_goRequest) {
        m_stepCountValid = 0;
        int32_t address = vtt_GetPC();
        if (m_trace->Wants(Top_Trace::KIND_FREE_RUN)) {
            m_trace->RecordFreeRun(true, address);
        }
        // Stamped immediately before the start, so that the first AdvanceByWallClock measures from
        // the moment the target began to run.
        m_wallClock->now();
        vtt_Go();
        m_goRequest = 0;
        m_freeRunPoll = 1;
        ++m_stepCount;
        return;
    }
    if (vtt_IsFreeRunning(true)) {
        AdvanceByWallClock();
        ++m_stepCount;
        return;
    }
    // The target stopped at some point since the last poll, so that last stretch of real time
    // still has to be added before the stop is handled.
    AdvanceByWallClock();
    m_freeRunPoll = 0;
    int32_t address = vtt_GetPC();
    if (m_trace->Wants(Top_Trace::KIND_FREE_RUN)) {
        m_trace->RecordFreeRun(false, address);
    }
    m_steppingOffBkpnt = 1;
    if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
        bkpnts->HandleBreak(GetTargetIndex(), address);
    }
}

// Decides after a step whether the armed step command is finished, using the start slot, line,
// address and scope that set_to_running recorded. A result of 0 means an ordinary step.
void Top_Target::StepSource(int32_t wait, int32_t result) {
    // Only the source and instruction steps look at where the step left the target.
    if (wait != RUN_STEP_INTO && wait != RUN_STEP_OVER && wait != RUN_STEP_ASM) {
        return;
    }
    int32_t address = vtt_GetPC();
    bool known = address != NO_ADDRESS && address != -1;
    int32_t slot = -1;
    int32_t line = -1;
    switch (wait) {
    case RUN_STEP_INTO:
        // Step into ends on a source line other than the starting one. It also ends on returning
        // to the exact start address, as a loop on a single line does; otherwise that loop would
        // never finish the step. Code without a source line is stepped through.
        if (known && AddressToSource(address, slot, line) == 0 &&
            (slot != m_stepStartSlot || line != m_stepStartLine || address == m_stepStartAddress)) {
            ReleaseWait(RUN_STEP_INTO);
        }
        break;
    case RUN_STEP_OVER: {
        // While a call is being run over, ordinary steps are not examined. Only a step with a
        // nonzero result gets through to the checks below.
        if (m_stepOverCall && result == 0) {
            break;
        }
        int32_t entry = -1;
        int32_t scopeStart = -1;
        int32_t scopeEnd = -1;
        if (!known || AddressToSourceLine(address, slot, line, entry, scopeStart, scopeEnd) != 0) {
            break;
        }
        // A scope is identified by its start and end addresses, so moving between lines of the
        // same scope does not look like a call or a return.
        bool sameScope = scopeStart == m_stepScopeStart && scopeEnd == m_stepScopeEnd;
        if (!sameScope) {
            // Arriving in another scope anywhere but at its entry means the start scope was left
            // by a return or jump, so the step ends here. Arriving exactly at the entry is taken
            // as a call.
            if (address != entry) {
                ReleaseWait(RUN_STEP_OVER);
                break;
            }
            // A call: the called code runs on until the breakpoint at its return address is hit.
            int32_t back = vtt_GetReturnAddress();
            // With no return address nothing is armed. The next step that reaches another known
            // source address inside the called code then ends the command through the branch
            // above.
            if (back != NO_ADDRESS) {
                if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
                    bkpnts->AddStepOverBkpnt(GetTargetIndex(), back, IsOutsideStepLine(back));
                    bkpnts->InsertBkpntOpcodes(GetTargetIndex());
                }
                m_stepOverCall = 1;
                // Asks for the call to be run with a hardware go, which TickHardware carries out,
                // instead of stepping through the called code.
                m_goRequest = 1;
            }
        } else if (slot != m_stepStartSlot || line != m_stepStartLine || address == m_stepStartAddress) {
            ReleaseWait(RUN_STEP_OVER);
        }
        break;
    }
    case RUN_STEP_ASM:
        // An instruction step needs no source information: one ordinary step ends it.
        if (result == 0) {
            ReleaseWait(RUN_STEP_ASM);
        }
        break;
    default:
        break;
    }
}

// Checks the current address against each timer. The state from before the pass selects the
// branch, so a timer whose start and stop addresses are the same starts on one visit and completes
// on a later one, never both at once.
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
            // Converts femtoseconds to clock ticks: 5,000,000,000 elapsed with a period of
            // 10,000,000 gives 500. Just the low 32 bits of the quotient are kept, while
            // timer.elapsed holds the full time.
            Time96 ticks = timer.elapsed;
            Time96::DivU32(ticks, m_clockPeriod);
            timer.lastTicks = static_cast<int32_t>(ticks.low);
            timer.state = TIMER_COMPLETE;
        }
        // Uses the earlier state, so a timer that completes in this pass still counts as active.
        // The next pass clears the flag if no other timer is armed or started.
        if (before == TIMER_ARMED || before == TIMER_STARTED) {
            m_timersActive = 1;
        }
    }
}

// Prepares a run or step command. The script is armed first, then the start position is recorded
// and breakpoints are inserted, and the base class arms the target's own counter last. An
// unsupported or invalid command returns before any of these.
int32_t Top_Target::set_to_running(int32_t runType, int32_t count, int32_t extra) {
    m_goRequest = 0;
    m_stepOverCall = 0;
    m_timersActive = 0;
    // In hardware go mode the timers are left out, because they work by comparing the address
    // after each step.
    if (m_hwGoMode == 0) {
        for (const Run_Timer& timer : m_timers) {
            if (timer.state == TIMER_ARMED || timer.state == TIMER_STARTED) {
                m_timersActive = 1;
            }
        }
    }
    // The call both tests whether the target supports channels and stores the channel to watch.
    // For SIM33816 the test short-circuits, so the call is not made and the command is let
    // through.
    if (runType == RUN_STEP_CHANNEL_THREAD && m_family != target_type::SIM33816 &&
        vtt_GetCurrentChannel(m_watchedChannel) != 0) {
        TheScreen().Warning("This debug operation is not supported by this target", "");
        return count;
    }
    if (runType < 0 || runType >= RUN_TYPE_COUNT) {
        TheScreen().InternalError("Bad run command, Top_Target::set_to_running", "");
        return count;
    }
    if (m_script) {
        m_script->vts_ResetWait();
        m_script->set_to_running(runType, count, extra);
    }
    int32_t address = vtt_GetPC();
    m_stepStartSlot = -1;
    m_stepStartLine = -1;
    AddressToSource(address, m_stepStartSlot, m_stepStartLine);
    // A target still standing on a breakpoint must be stepped off it before it can run freely, so
    // no hardware go is requested while m_steppingOffBkpnt is set.
    if (m_hwGoMode == 1 && IsFreeRun(runType) && !m_steppingOffBkpnt) {
        m_goRequest = 1;
    }
    if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
        // Marked before the opcodes go in, so the breakpoint manager already knows which address
        // the target starts from. Targets other than the active one are not marked.
        if (GetManager().GetActiveTarget() == GetTargetIndex() && address != NO_ADDRESS && address != -1) {
            bkpnts->MarkHitAt(GetTargetIndex(), address);
        }
        bkpnts->InsertBkpntOpcodes(GetTargetIndex());
    }
    m_stepScopeStart = -1;
    m_stepScopeEnd = -1;
    bool scope = false;
    if (m_stepStartSlot >= 0 && m_stepStartLine >= 0) {
        int32_t slot = -1;
        int32_t line = -1;
        int32_t entry = -1;
        scope = AddressToSourceLine(address, slot, line, entry, m_stepScopeStart, m_stepScopeEnd) == 0;
    }
    // Stepping over or out compares scopes, which is impossible when the start address has none,
    // so both fall back to step into. The script has already been armed above with the kind
    // originally asked for.
    if (!scope && (runType == RUN_STEP_OVER || runType == RUN_STEP_OUT)) {
        runType = RUN_STEP_INTO;
    }
    int32_t result = Top_Partner::set_to_running(runType, count, extra);
    m_stepStartAddress = address;
    return result;
}

// Asks the target's source files in turn and takes the first one that knows the address.
// NO_ADDRESS and -1 both stand for an unknown address. On failure both outputs are -1, which
// set_to_running relies on when it tests them for being non-negative.
int32_t Top_Target::AddressToSource(int32_t address, int32_t& sourceSlot, int32_t& line) {
    sourceSlot = -1;
    line = -1;
    if (address == NO_ADDRESS || address == -1) {
        return 1;
    }
    Top_Obj_Mgr& manager = GetManager();
    int32_t it = -1;
    while (manager.NextPartner(GetTargetIndex(), Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        const SourceCodeFile* source = manager.GetSource(it);
        int32_t sourceRow = -1;
        int32_t row = -1;
        if (source && source->FindLineOfAddress(static_cast<uint32_t>(address), line, sourceRow, row) == 0) {
            sourceSlot = it;
            return 0;
        }
    }
    // The lookup gets line by reference and may have changed it in a file that did not match, so
    // it is set back.
    line = -1;
    return 1;
}

// Returns 1 also when the line was found but has no scope. sourceSlot and line are then still
// valid, and only the three scope values stay -1.
int32_t Top_Target::AddressToSourceLine(int32_t address, int32_t& sourceSlot, int32_t& line,
                                        int32_t& scopeEntry, int32_t& scopeStart, int32_t& scopeEnd) {
    scopeEntry = -1;
    scopeStart = -1;
    scopeEnd = -1;
    if (AddressToSource(address, sourceSlot, line) != 0) {
        return 1;
    }
    SourceCodeFile* source = GetManager().GetSource(sourceSlot);
    uint32_t entry = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    if (!source || !source->GetScopeAddresses(static_cast<uint32_t>(address), entry, start, end)) {
        return 1;
    }
    scopeEntry = static_cast<int32_t>(entry);
    scopeStart = static_cast<int32_t>(start);
    scopeEnd = static_cast<int32_t>(end);
    return 0;
}

// A return of 1 covers both an address without source and a source without frame ranges. The four
// ranges are zeroed first, and in the second case sourceSlot and line are still filled in.
int32_t Top_Target::AddressToFrameRanges(int32_t address, int32_t& sourceSlot, int32_t& line,
                                         int32_t& localsLow, int32_t& localsHigh, int32_t& paramsLow,
                                         int32_t& paramsHigh) {
    localsLow = localsHigh = paramsLow = paramsHigh = 0;
    if (AddressToSource(address, sourceSlot, line) != 0) {
        return 1;
    }
    SourceCodeFile* source = GetManager().GetSource(sourceSlot);
    return source && source->GetFrameRanges(static_cast<uint32_t>(address), localsLow, localsHigh, paramsLow,
                                            paramsHigh)
               ? 0
               : 1;
}

// Applies the same test that StepSource uses to end a step, so coming back to the start address
// counts as outside the line. An address without a source line also counts as outside; -1 does
// not.
bool Top_Target::IsOutsideStepLine(int32_t address) {
    if (address == -1) {
        return false;
    }
    int32_t slot = -1;
    int32_t line = -1;
    if (AddressToSource(address, slot, line) != 0) {
        return true;
    }
    return slot != m_stepStartSlot || line != m_stepStartLine || address == m_stepStartAddress;
}

Script_Partner& Top_Target::GetScript() const {
    if (!m_script) {
        TheScreen().FatalInternalError("This target has no script, Top_Target::GetScript()", "");
    }
    return *m_script;
}

// The count is written even when the return is 1, which tells the caller not to rely on it.
int32_t Top_Target::GetStepCount(int32_t& count) const {
    count = static_cast<int32_t>(m_stepCount);
    return m_stepCountValid ? 0 : 1;
}

// Only parks the time, and a second call before ApplyPendingTime runs replaces the first. Whether
// it lies in the past is decided there, against the time at that moment.
void Top_Target::SetPendingTime(const Time96& time) {
    m_pendingTime = time;
    m_pendingTimeSet = 1;
}

// ---- Code, files and scripts --------------------------------------------------------------------

void Top_Target::NewSymbolTables() {
    // Discrete nodes: none may keep a symbol or state table of the manager about to be freed.
    if (DiscreteNodeMgr* nodes = vtt_GetDiscreteNodeMgr()) {
        nodes->ForgetSymbols();
    }
    m_symbols = std::make_unique<SymbolTableManager>();
    // Unique over all targets, so that a target made in the slot of another never repeats its count.
    static std::atomic<uint32_t> generations{0};
    m_symbolGeneration = ++generations;
}

// Asking for an empty entry also clears its flag, so isSet cannot be true for an empty path.
// makeRelative changes the copy handed out, never the stored path.
int32_t Top_Target::GetFileName(int32_t fileId, File_Name& out, bool& isSet, bool makeRelative) {
    if (!ValidFileId(fileId)) {
        return 1;
    }
    size_t n = static_cast<size_t>(fileId - FIRST_FILE_ID);
    if (m_files[n].is_empty()) {
        m_fileSet[n] = 0;
    }
    out = m_files[n];
    isSet = m_fileSet[n] != 0;
    if (makeRelative) {
        TheSettings().MakeRelativePath(out);
    }
    return 0;
}

// Stores the path without loading anything and without touching the set flag; DoFileIo is the
// method that performs the operation and raises the flag.
int32_t Top_Target::SetFileName(int32_t fileId, const char* path) {
    if (!ValidFileId(fileId)) {
        return 1;
    }
    return m_files[static_cast<size_t>(fileId - FIRST_FILE_ID)].set(path ? path : "");
}

void Top_Target::SetAllFileFlags(bool flag) {
    m_fileSet.fill(flag ? 1 : 0);
}

// Performs the operation that belongs to a file id and remembers the path if it returned 0. With
// restore set, as when LoadSettings replays a project, the cases that write a file or run the
// build batch report 0 without doing so. The path is kept, but opening a project does not
// overwrite earlier output.
int32_t Top_Target::DoFileIo(const FileIoData& request, bool restore) {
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
        result = LoadPrimaryScript(path, request.secondPath.path());
        // An automatic run that logs to a file cannot go on usefully without its script, so the
        // process ends with exit code -1, which whatever launched it can test.
        if (result != 0 && TheSettings().IsAutoRun() && TheScreen().IsLogging()) {
            TheScreen().Error(
                "Unable to load script file with auto-run set and logging to file, closing Vrex", path);
            win::EndProcess(-1, false);
        }
        break;
    // These ids have no operation here; returning 0 simply gets their path recorded below.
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
    // The result of 1 keeps the path from being recorded, and SaveSettings skips this id as well,
    // so the entry is not carried into a newly saved project.
    case MASTER_BEHAVIOR_NAME:
        TheScreen().Warning(kOldMasterBehavior, path);
        result = 1;
        break;
    case COVERAGE_NAME:
        result = restore ? 0 : WriteCoverageFile(path);
        break;
    case TRACE_NAME:
        result = restore ? 0 : m_trace->DumpTraceFile(request);
        break;
    case SYM_TABLE_NAME:
        result = restore ? 0 : DumpToFile(path);
        break;
    case CODE_REPORT_NAME:
        result = restore ? 0 : m_memMap->WriteCodeReport(path);
        break;
    default:
        result = 1;
        break;
    }
    // An id without a case above leaves with 1, so it is never turned into an array index here.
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

// Keeps a copy of its own, terminator included, so the caller's text need not outlive the call.
// Null removes the warning, whereas an empty string is stored as an empty warning.
void Top_Target::SetLoadWarning(const char* text) {
    if (!text) {
        m_loadWarning.reset();
        return;
    }
    size_t length = std::strlen(text);
    m_loadWarning = std::make_unique<char[]>(length + 1);
    std::memcpy(m_loadWarning.get(), text, length + 1);
}

// ---- Clock and channels -------------------------------------------------------------------------

int32_t Top_Target::SetClockFrequency(double megahertz) {
    // The period in femtoseconds is 1e9 divided by the frequency in megahertz: 100 MHz gives
    // 10,000,000. Zero, negative and tiny values are refused silently before the division; the
    // default vtt_SetClockPeriod then refuses, with a warning, anything below 0.25 MHz, where the
    // period would exceed 4e9.
    if (megahertz < 1e-6) {
        return 1;
    }
    return vtt_SetClockPeriod(1e9 / megahertz);
}

const char* Top_Target::GetClockFrequencyText() {
    return FormatFrequency(m_timeText.field[0], TimeText::FIELD_SIZE, m_clockPeriod);
}

const char* Top_Target::GetTicksText() {
    Clock_Time time;
    // Assigns only the Time96 part of the Clock_Time, so the period has to be set separately on
    // the next line.
    static_cast<Time96&>(time) = GetTime();
    time.period = m_clockPeriod;
    return FormatClocksHex(m_timeText, time);
}

// Falls back to ticks when the angle view is off or the target has no angle to give. Cycle 3,
// tooth 12 and 5 hundredths read "Angle: 3 + 12.05". The text lives in m_angleText, so the next
// call overwrites it.
const char* Top_Target::GetAngleOrTicksText() {
    Target_Angle angle;
    int32_t teethPerCycle = 0;
    if (TheSettings().is(IDE_VIEW_ANGLE) && vtt_GetAngle(angle, teethPerCycle) == 0) {
        std::snprintf(m_angleText, sizeof m_angleText, "Angle: %d + %d.%02d", angle.cycle, angle.tooth,
                      angle.hundredths);
    } else {
        std::snprintf(m_angleText, sizeof m_angleText, "Ticks: %s", GetTicksText());
    }
    return m_angleText;
}

// The mask must have exactly one bit set; 0x20 selects channel 5. The channel is stored before the
// scope data and vector are looked up, so SaveSettings writes the selection even for a target that
// has neither.
int32_t Top_Target::AddDuplexName(uint32_t mask) {
    if (!std::has_single_bit(mask)) {
        return 1;
    }
    m_duplexChannel = std::countr_zero(mask);
    Tpu_Sim_Scope_Data* scope = vtt_GetScopeData();
    Tpu_Vector* vector = vtt_GetVector();
    if (!scope || !vector) {
        return 1;
    }
    // The channel nodes (latches, flags) take the selected channel's name.
    int32_t result = 0;
    int32_t counter = 0;
    int32_t node = 0;
    scope->FirstGroupMember(counter);
    while (scope->NextGroupMember(4, counter, node) == 0) {
        // A node that cannot be named does not stop the loop: the others still get their names,
        // and the return value reports the failure.
        if (vector->AddDuplexName(m_duplexChannel, node) != 0) {
            TheScreen().InternalError("Unable to add duplex name", "");
            result = 1;
        }
    }
    return result;
}

uint32_t Top_Target::GetChannelGroup(int32_t index) const {
    if (index < 0) {
        index = 0;
    }
    if (index >= CHANNEL_GROUP_COUNT) {
        index = CHANNEL_GROUP_COUNT - 1;
    }
    return m_channelGroups[static_cast<size_t>(index)];
}

// Moves a mask to the front of the recently used list. A mask already present leaves its old
// place, so there are no duplicates; a new one pushes out the last. With A, B, C, D in the list,
// pushing C gives C, A, B, D, and pushing E gives E, A, B, C.
void Top_Target::PushChannelGroup(uint32_t mask) {
    size_t end = m_channelGroups.size() - 1;
    for (size_t n = 0; n < m_channelGroups.size(); ++n) {
        if (m_channelGroups[n] == mask) {
            end = n;
            break;
        }
    }
    // Runs from the back so that each entry is copied before it is overwritten.
    for (size_t n = end; n > 0; --n) {
        m_channelGroups[n] = m_channelGroups[n - 1];
    }
    m_channelGroups[0] = mask;
}

void Top_Target::FormatChannelList(uint32_t mask, const char* prefix, char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (prefix && *prefix) {
        std::snprintf(buffer, size, "%s:  ", prefix);
    }
    // Measured from the buffer and not taken from snprintf, which returns the untruncated length;
    // with a long prefix that could exceed size and make size - length wrap around.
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
        // A channel without a pin name is listed by its number.
        if (vtt_GetPinName(channel, name, sizeof name) != 0) {
            std::snprintf(name, sizeof name, "%d", channel);
        }
        size_t nameLength = std::strlen(name);
        // The 5 spare characters cover the two-character separator and the terminator. A name that
        // would not fit ends the list, so names are never cut in the middle.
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
    // Stays 0 when the destination slot holds no target.
    int32_t kind = 0;
    if (Top_Target* destination = GetManager().GetTarget(destinationSlot)) {
        kind = TheSettings().GetScriptKind(destination->GetPartnerId());
    }
    // Replaces the run time of an earlier call. It is built on this target's memory map, while the
    // script kind comes from the destination target.
    m_backdoorRunTime = std::make_unique<ScriptHelperRunTime>(GetManager(), *m_memMap, destinationSlot, kind,
                                                              TopScriptHelper::kNoTarget);
    return 0;
}

// EnableBackdoorScripting has to come first, as it creates the run time used here. The script is
// given the pending time and its flag, the same pair that SetPendingTime fills and
// ApplyPendingTime uses up.
int32_t Top_Target::DoOneBackdoorScriptHeader(uint32_t headerAddress) {
    if (!m_backdoorRunTime) {
        TheScreen().FatalInternalError("TopTarget::DoOneBackdoorScriptHeader()", "");
    }
    return m_backdoorRunTime->DoOneScript(*m_byteOrder, headerAddress, m_pendingTime, m_pendingTimeSet);
}

// ---- Interrupt scripts --------------------------------------------------------------------------

void Top_Target::AdoptIsrScript(std::unique_ptr<Script_Partner> script) {
    if (script) {
        m_isrScripts.push_back(std::move(script));
    }
}

// If several scripts carry the same number, the one adopted first is returned. The target keeps
// ownership, so the pointer is no longer valid after DeleteIsrScripts.
Script_Partner* Top_Target::GetIsrScript(int32_t interruptNumber) const {
    for (const std::unique_ptr<Script_Partner>& script : m_isrScripts) {
        if (script->GetInterruptNumber() == interruptNumber) {
            return script.get();
        }
    }
    return nullptr;
}

void Top_Target::DeleteIsrScripts() {
    m_isrScripts.clear();
}

// ---- Settings access ----------------------------------------------------------------------------

namespace {

constexpr int32_t kMaxTimerStateValue = 0xF;

void PutText(Setting_Access_Data& data, const char* text) {
    data.text = text ? text : "";
}

} // namespace

// Moves a value of 1, 2, 4, 8 or 16 bytes between target memory and the matching field of data.
// The return is 0 even when the memory access fails; failure shows in data.valid, which the caller
// must have set to 1 beforehand.
int32_t Top_Target::AccessMemory(Setting_Access_Data& data, uint32_t bytes) {
    // The index field selects the address space and is clamped to 0 to 7.
    int32_t space = data.index < 0 ? 0 : data.index > 7 ? 7 : data.index;
    uint8_t buffer[16] = {};
    uint8_t faults[16] = {};
    bool little = *m_byteOrder != 0;
    // Byte n of the value, counted from the most significant.
    auto at = [&](uint32_t n) -> uint8_t& { return buffer[little ? bytes - 1 - n : n]; };
    if (data.direction == 0) {
        bool bad = m_memMap->vmm_ReadImage(data.address, bytes, space, buffer, faults) != 0;
        // A fault on a single byte makes the whole value invalid, even when the read itself
        // returned 0.
        for (uint32_t n = 0; n < bytes; ++n) {
            bad = bad || faults[n] != 0;
        }
        if (bad) {
            data.valid = 0;
        }
        uint32_t words[4] = {};
        // Collects the bytes most significant first, with at() undoing the target's order. A
        // 16-bit 0x1234 lies in memory as 34 12 on a little-endian target, and n = 0 still fetches
        // 0x12. For wider values words[0] is the most significant word.
        for (uint32_t n = 0; n < bytes; ++n) {
            words[n / 4] = (words[n / 4] << 8) | at(n);
        }
        switch (bytes) {
        case 1:
            data.value8 = static_cast<uint8_t>(words[0]);
            break;
        case 2:
            data.value16 = static_cast<uint16_t>(words[0]);
            break;
        case 4:
            data.value32 = words[0];
            break;
        case 8:
            data.value64[0] = words[0];
            data.value64[1] = words[1];
            break;
        default:
            for (int n = 0; n < 4; ++n) {
                data.value128[n] = words[n];
            }
            break;
        }
        return 0;
    }
    // Short values are moved to the top of the word so that the loop below can take bytes from bit
    // 24 downwards for every size. A 16-bit 0x1234 becomes 0x12340000, and the shifts of 24 and 16
    // yield 0x12 and 0x34.
    uint32_t words[4] = {};
    switch (bytes) {
    case 1:
        words[0] = static_cast<uint32_t>(data.value8) << 24;
        break;
    case 2:
        words[0] = static_cast<uint32_t>(data.value16) << 16;
        break;
    case 4:
        words[0] = data.value32;
        break;
    case 8:
        words[0] = data.value64[0];
        words[1] = data.value64[1];
        break;
    default:
        for (int n = 0; n < 4; ++n) {
            words[n] = data.value128[n];
        }
        break;
    }
    for (uint32_t n = 0; n < bytes; ++n) {
        at(n) = static_cast<uint8_t>(words[n / 4] >> (24 - 8 * (n % 4)));
    }
    if (m_memMap->vmm_WriteImage(buffer, bytes, space, data.address, faults) != 0) {
        data.valid = 0;
    }
    return 0;
}

// data.address holds the timer number. handled goes false only for a write to a value that can
// just be read here, and the caller then passes the request on to the general settings. A target
// without timers answers with valid = 0.
int32_t Top_Target::AccessTimer(Setting_Access_Data& data, bool& handled) {
    handled = true;
    Run_Timer timer;
    timer.index = static_cast<int32_t>(data.address);
    if (vtt_GetTimer(timer) != 0) {
        data.valid = 0;
        return 0;
    }
    bool write = data.direction != 0;
    switch (data.id) {
    case setting_id::TIMER_START:
    case setting_id::TIMER_STOP: {
        // Refers to a field of the local copy, so a write takes effect only through the
        // vtt_SetTimer call that follows.
        uint32_t& address = data.id == setting_id::TIMER_START ? timer.startAddress : timer.stopAddress;
        if (write) {
            address = data.value32;
            vtt_SetTimer(timer);
        } else {
            data.value32 = address;
        }
        return 0;
    }
    case setting_id::TIMER_STATE:
        if (write) {
            timer.state = static_cast<int32_t>(data.Bits4());
            vtt_SetTimer(timer);
        } else {
            data.SetBits4(static_cast<uint32_t>(timer.state) & kMaxTimerStateValue);
        }
        return 0;
    default:
        break;
    }
    if (write) {
        handled = false;
        return 0;
    }
    if (data.id == setting_id::TIMER_ELAPSED) {
        data.time = timer.elapsed;
    } else {
        data.value32 = static_cast<uint32_t>(timer.lastTicks);
        // TIMER_LAST_TICKS is valid only once the timer has completed. TIMER_TICKS returns the
        // same number without that condition.
        if (data.id == setting_id::TIMER_LAST_TICKS && timer.state != TIMER_COMPLETE) {
            data.valid = 0;
        }
    }
    return 0;
}

// Single entry point for reading (direction 0) and writing a setting by id. File ids are tested
// first, then settings with a case of their own, then the read-only ones, and whatever is left
// goes to the global settings. valid starts at 1 and is cleared by the handler that cannot
// deliver.
int32_t Top_Target::vtt_SettingxAccess(Setting_Access_Data& data) {
    data.valid = 1;
    Settings& settings = TheSettings();
    const bool read = data.direction == 0;
    const int32_t id = data.id;
    if (ValidFileId(id)) {
        if (read) {
            bool isSet = false;
            GetFileName(id, data.path, isSet, true);
        } else {
            SetFileName(id, data.path.path());
        }
        return 0;
    }
    switch (id) {
    case setting_id::MEMORY_8:
        return AccessMemory(data, 1);
    case setting_id::MEMORY_16:
        return AccessMemory(data, 2);
    case setting_id::MEMORY_32:
        return AccessMemory(data, 4);
    case setting_id::MEMORY_64:
        return AccessMemory(data, 8);
    case setting_id::MEMORY_128:
        return AccessMemory(data, 16);
    case setting_id::TIMER_START:
    case setting_id::TIMER_STOP:
    case setting_id::TIMER_LAST_TICKS:
    case setting_id::TIMER_TICKS:
    case setting_id::TIMER_STATE:
    case setting_id::TIMER_ELAPSED: {
        bool handled = true;
        int32_t result = AccessTimer(data, handled);
        if (handled) {
            return result;
        }
        break;
    }
    case setting_id::CONTINUOUS_VERIFY:
        if (read) {
            data.SetBit1(settings.is(CONTINUOUS_VERIFY_ON) ? 1 : 0);
        } else {
            settings.SetIs(CONTINUOUS_VERIFY_ON, static_cast<int32_t>(data.Bit1()));
        }
        return 0;
    case setting_id::HW_GO_MODE:
        if (read) {
            // The mode is changed only while the simulation stands still. Both refusals are
            // reported by a warning, and the method still returns 0.
            data.SetBit1(static_cast<uint32_t>(m_hwGoMode) & 1u);
        } else if (GetManager().IsRunning(0)) {
            TheScreen().Warning("The hardware-go-mode cannot be modified while the target is running", "");
        } else if (vtt_SetHwGoMode(static_cast<int32_t>(data.Bit1())) != 0) {
            TheScreen().Warning("Unable to set the hardware go mode", "");
        }
        return 0;
    case setting_id::CURRENT_TIME:
    case setting_id::TICKS:
    case setting_id::CLOCK_FREQUENCY:
        // These are display texts: a write is accepted and ignored rather than passed on to the
        // global settings.
        if (read) {
            PutText(data, id == setting_id::CURRENT_TIME ? GetManager().GetTime().FormatCurrentTime()
                          : id == setting_id::TICKS      ? GetTicksText()
                                                         : GetClockFrequencyText());
        }
        return 0;
    default:
        break;
    }
    if (read) {
        switch (id) {
        case setting_id::PROGRAM_PATH:
            settings.GetProgramPath(data.path);
            return 0;
        case setting_id::TARGET_NAME:
            PutText(data, GetManager().GetTargetName(GetTargetIndex()));
            return 0;
        case setting_id::ANGLE_OR_TICKS:
            PutText(data, GetAngleOrTicksText());
            return 0;
        case setting_id::CURRENT_CHANNEL:
            if (vtt_GetCurrentChannelText(m_channelText, sizeof m_channelText) != 0) {
                CopyText(m_channelText, sizeof m_channelText, "---");
            }
            PutText(data, m_channelText);
            return 0;
        case setting_id::ENGINE_NAME:
            PutText(data, vtt_GetEngineName());
            return 0;
        case setting_id::STEP_COUNT: {
            int32_t count = 0;
            // A step count above 2,147,483,647 turns negative when GetStepCount narrows it, so it
            // is reported as invalid along with a count lost to free running.
            if (GetStepCount(count) != 0 || count < 0) {
                data.valid = 0;
            }
            data.value32 = static_cast<uint32_t>(count);
            return 0;
        }
        case setting_id::REFERENCE_CLOCK:
            std::snprintf(m_referenceClockText, sizeof m_referenceClockText, "%u Hz", m_referenceClock);
            PutText(data, m_referenceClockText);
            return 0;
        case setting_id::FILE_TYPE:
            PutText(data, m_fileType);
            return 0;
        case setting_id::COMPILER_TARGET:
            PutText(data, m_compilerTarget);
            return 0;
        case setting_id::BEHAVIOR_FAILURES:
            data.value32 = static_cast<uint32_t>(TheScreen().m_behaviorFailures);
            return 0;
        case setting_id::SCRIPT_FAILURES:
            data.value32 = static_cast<uint32_t>(TheScreen().m_scriptFailures);
            return 0;
        default:
            break;
        }
    }
    // Also reached by a write to one of the read-only ids above, since that switch is entered for
    // reads alone.
    return settings.SettingxAccess(id, data.direction, data.valid, data.path);
}

// ---- The TOP_TARGET project section -------------------------------------------------------------

namespace {

constexpr const char* kBadTargetIndex =
    "Bad target index encountered.\n\nThis occurs when you hand-edit the project script, and the new system "
    "contains fewer targets than the old system.\n\nThe removed target's settings are being ignored.\n";

constexpr const char* kScriptWithoutTarget =
    "A primary script file was specified to be loaded using a command line parameter.\nBUT no target was "
    "specified via the @@ dileneator\nE.G.  -sKarvo@@FileName.TpuScript";

bool IsEnd(Project_Section_Reader& reader) {
    return reader.GetCommandId() == CMD_END_OBJECT_SETTINGS &&
           reader.GetIntArg(0) == project_file::TOP_TARGET;
}

// This numbering is the index stored in the project file: 0 cycle, 1 tooth, 2 hundredths.
// SaveSettings and LoadSettings both use it, so changing the order would misread existing
// projects.
int32_t& AngleField(Target_Angle& angle, int32_t k) {
    return k == 0 ? angle.cycle : k == 1 ? angle.tooth : angle.hundredths;
}

// A script named "-" stands for no script.
bool IsRealScript(const File_Name& path) {
    char name[File_Name::MAX_PATH_LENGTH + 1] = {};
    if (path.is_empty() || path.get_name_ext(name, sizeof name) != 0) {
        return false;
    }
    return std::strcmp(name, "-") != 0;
}

} // namespace

// Writes what LoadSettings reads back. Paths are written relative, and empty ones are left out.
void Top_Target::SaveSettings(Project_Section_Writer& writer) {
    uint32_t slot = static_cast<uint32_t>(GetTargetIndex());
    writer.StartSection(project_file::TOP_TARGET, slot);
    for (int32_t id = FIRST_FILE_ID; id <= LAST_FILE_ID; ++id) {
        if (id == MASTER_BEHAVIOR_NAME) {
            continue;
        }
        File_Name path;
        bool isSet = false;
        GetFileName(id, path, isSet, true);
        if (!path.is_empty()) {
            writer.WriteString(id, 0, path.path());
        }
    }
    writer.WriteU32(setting_id::TEST_INSTRUCTION, 0, m_testInstruction);
    int32_t position = 0;
    m_searchList->first(position);
    const char* entry = nullptr;
    for (int32_t n = 0; m_searchList->next(position, entry) == 0; ++n) {
        writer.WriteString(project_file::SEARCH_LIST, n, entry ? entry : "");
    }
    writer.WriteU32(setting_id::REG_TOP_TARGET_HW_GO_MODE, 0, static_cast<uint32_t>(m_hwGoMode));
    writer.WriteU32(setting_id::REG_TOP_TARGET_TAB_SPACES, 0, static_cast<uint32_t>(m_tabSpaces));
    vtt_SaveSettings(writer);
    for (int32_t k = 0; k < 3; ++k) {
        writer.WriteU32(setting_id::ANGLE_DELTA, k, static_cast<uint32_t>(AngleField(m_angleDelta, k)));
        writer.WriteU32(setting_id::ANGLE_ABS, k, static_cast<uint32_t>(AngleField(m_angleAbs, k)));
    }
    writer.WriteU32(setting_id::ANGLE_LAST_CMD, 0, m_lastAngleDelta ? 1 : 0);
    // Logic-analyzer data.
    if (Tpu_Sim_Scope_Data* scope = vtt_GetScopeData()) {
        writer.WriteU32(setting_id::RTT_LOG_TCRCLK, 0, scope->GetLogTcrclk() ? 1 : 0);
        writer.WriteU32(setting_id::RTT_LOG_COUNTERS, 0, scope->GetLogCounters() ? 1 : 0);
        writer.WriteU32(setting_id::RTT_LOG_ANGLE_MODE, 0, scope->GetLogAngleMode() ? 1 : 0);
        writer.WriteU32(setting_id::RTT_LOG_THREADS, 0, scope->GetLogThreads() ? 1 : 0);
        writer.WriteU32(setting_id::RTT_LOG_CHAN_NODES, 0, scope->GetLogChanNodes() ? 1 : 0);
        for (int32_t i = 0; i < Tpu_Sim_Scope_Data::THREAD_GROUPS; ++i) {
            uint32_t mask = 0;
            if (scope->GetThreadGroup(i, mask) == 0) {
                writer.WriteU32(setting_id::RTT_LOG_THREAD_GROUPS, i, mask);
            }
        }
    }
    for (int32_t i = 0; i < CHANNEL_GROUP_COUNT; ++i) {
        writer.WriteU32(setting_id::RTT_MRU_CHAN_GROUP, i, m_channelGroups[static_cast<size_t>(i)]);
    }
    // Written as a mask with one bit, the form AddDuplexName expects on loading: channel 5 becomes
    // 0x20.
    writer.WriteU32(setting_id::RTT_ENCODED_CHAN_NODES, 0, 1u << (m_duplexChannel & 31));
    for (int32_t i = 0; i < RUN_TIMER_COUNT; ++i) {
        writer.WriteU32(setting_id::TIMER_START, i, m_timers[static_cast<size_t>(i)].startAddress);
        writer.WriteU32(setting_id::TIMER_STOP, i, m_timers[static_cast<size_t>(i)].stopAddress);
    }
    // LoadSettings looks for the memory and trace sections inside this one, so both are written
    // before it is closed.
    m_memMap->SaveSettings(writer);
    m_trace->SaveSettings(writer);
    writer.EndSection(project_file::TOP_TARGET, 0);
}

void Top_Target::ApplyCommandLineScript(bool& projectScriptIgnored) {
    Settings& settings = TheSettings();
    File_Name script;
    if (settings.TakeScriptFile(script) == 0) {
        // A script given without a target name is unambiguous only when there is exactly one
        // target. With several, the one named for this target is used instead; if there is none, a
        // warning is given and the project's script stays in force.
        if (GetManager().GetTargetCnt() != 1) {
            File_Name named;
            if (settings.TakeTargetScriptFile(GetManager().GetTargetName(GetTargetIndex()), named) == 0) {
                script = named;
            } else {
                TheScreen().Warning(kScriptWithoutTarget, "");
                return;
            }
        }
    } else if (settings.TakeTargetScriptFile(GetManager().GetTargetName(GetTargetIndex()), script) != 0) {
        return;
    }
    if (script.is_empty()) {
        return;
    }
    SetFileName(SCRIPT_NAME, script.path());
    File_Name report;
    // The report path is derived from the script's path. The flag set below then makes
    // LoadSettings skip both the script and the report entry of the project, so the pair stays
    // consistent.
    report.replace_ext(script, "Report");
    SetFileName(SCRIPT_REPORT_NAME, report.path());
    projectScriptIgnored = true;
}

// Works in two phases: the section's commands fill paths and values, and the files are opened only
// after its end has been read. The return is 0 even if some of those files fail to load.
int32_t Top_Target::LoadSettings(Project_Section_Reader& reader) {
    if (m_family == target_type::NO_TARGET) {
        TheScreen().Warning(kBadTargetIndex, "");
        // The commands of the skipped section are still consumed up to its end, which leaves the
        // reader in place for the next section.
        while (reader.NextCommand() == 0 && !IsEnd(reader)) {
        }
        return 0;
    }
    // Entries are appended while reading, so without this a second load would add to the old list.
    m_searchList->clear();
    bool projectScriptIgnored = false;
    // Has to run before the loop, which needs to know whether the project's script entries are to
    // be dropped.
    ApplyCommandLineScript(projectScriptIgnored);
    Settings& settings = TheSettings();
    while (reader.NextCommand() == 0) {
        int32_t command = reader.GetCommandId();
        if (command == CMD_END_OBJECT_SETTINGS && reader.GetIntArg(0) == project_file::TOP_TARGET) {
            break;
        }
        if (command == CMD_START_OBJECT_SETTINGS) {
            int32_t kind = reader.GetIntArg(0);
            // Each nested section is read by the object it belongs to, from the same reader,
            // before this loop goes on.
            if (kind == project_file::TOP_MEMORY) {
                m_memMap->LoadSettings(reader);
            } else if (kind == project_file::BDM_INTERFACE) {
                vtt_LoadSettings(reader);
            } else if (kind == project_file::BKPNT_MGR) {
                if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
                    bkpnts->RestoreSettings(reader, GetTargetIndex());
                }
            } else if (kind == project_file::TOP_TRACE) {
                m_trace->RestoreSettings(reader);
            }
            continue;
        }
        if (command == CMD_SET_STRING) {
            int32_t id = reader.GetIntArg(0);
            File_Name path;
            path.set(reader.GetStringArg(2));
            // Paths are saved in relative form, so they are expanded before they are stored.
            settings.MakeFullPath(path);
            if (ValidFileId(id)) {
                if (!(projectScriptIgnored && (id == SCRIPT_NAME || id == SCRIPT_REPORT_NAME))) {
                    SetFileName(id, path.path());
                }
            } else if (id == project_file::SEARCH_LIST) {
                m_searchList->add_back(path.path(), String_List::ADD_BACK);
            }
            continue;
        }
        if (command != CMD_SET_U32) {
            continue;
        }
        int32_t id = reader.GetIntArg(0);
        int32_t index = reader.GetIntArg(1);
        uint32_t value = reader.GetUnsignedArg(2);
        switch (id) {
        case setting_id::TIMER_START:
        case setting_id::TIMER_STOP:
            if (index >= 0 && index < RUN_TIMER_COUNT) {
                Run_Timer& timer = m_timers[static_cast<size_t>(index)];
                (id == setting_id::TIMER_START ? timer.startAddress : timer.stopAddress) = value;
            }
            break;
        case setting_id::REG_TOP_TARGET_HW_GO_MODE:
            // A value outside a setting's range is skipped here and for the tab width below,
            // leaving what the target had before.
            if (value <= 1) {
                vtt_SetHwGoMode(static_cast<int32_t>(value));
            }
            break;
        case setting_id::ANGLE_DELTA:
        case setting_id::ANGLE_ABS:
            if (index >= 0 && index <= 2) {
                AngleField(id == setting_id::ANGLE_DELTA ? m_angleDelta : m_angleAbs, index) =
                    static_cast<int32_t>(value);
            }
            break;
        case setting_id::ANGLE_LAST_CMD:
            m_lastAngleDelta = value != 0 ? 1 : 0;
            break;
        case setting_id::TEST_INSTRUCTION:
            m_testInstruction = value;
            break;
        case setting_id::REG_TOP_TARGET_TAB_SPACES:
            if (value >= 1 && value <= 20) {
                m_tabSpaces = static_cast<int32_t>(value);
            }
            break;
        case setting_id::RTT_MRU_CHAN_GROUP:
            // Out-of-range positions are clamped to the first or last of the 12 entries, not
            // skipped.
            m_channelGroups[static_cast<size_t>(index < 0 ? 0 : index > 11 ? 11 : index)] = value;
            break;
        case setting_id::RTT_ENCODED_CHAN_NODES:
            AddDuplexName(value);
            break;
        // Logic-analyzer data.
        case setting_id::RTT_LOG_TCRCLK:
        case setting_id::RTT_LOG_COUNTERS:
        case setting_id::RTT_LOG_ANGLE_MODE:
        case setting_id::RTT_LOG_THREADS:
            if (Tpu_Sim_Scope_Data* scope = vtt_GetScopeData(); scope && value <= 1) {
                // The distance from RTT_LOG_TCRCLK is passed on as the number of the log, so these
                // four ids must stay consecutive and in the order EnableDisableLog counts them.
                scope->EnableDisableLog(value != 0, id - setting_id::RTT_LOG_TCRCLK);
            }
            break;
        case setting_id::RTT_LOG_CHAN_NODES:
            if (Tpu_Sim_Scope_Data* scope = vtt_GetScopeData()) {
                scope->SetLogChanNodes(value != 0);
            }
            break;
        case setting_id::RTT_LOG_THREAD_GROUPS:
            if (Tpu_Sim_Scope_Data* scope = vtt_GetScopeData()) {
                scope->SetThreadGroup(value, index);
            }
            break;
        default:
            break;
        }
    }
    // Replays the stored files in the order of their ids, now that the search list, modes and
    // memory settings are in place. The result is ignored, so one file that fails does not keep
    // the rest from loading.
    for (int32_t id = FIRST_FILE_ID; id <= LAST_FILE_ID; ++id) {
        File_Name& path = m_files[static_cast<size_t>(id - FIRST_FILE_ID)];
        if (path.is_empty() || (id == SCRIPT_NAME && !IsRealScript(path))) {
            continue;
        }
        FileIoData request;
        request.fileId = id;
        request.path = path;
        // Filled in for every request, but only the primary script's case in DoFileIo uses it, as
        // its report path.
        request.secondPath = m_files[static_cast<size_t>(SCRIPT_REPORT_NAME - FIRST_FILE_ID)];
        request.restoreFromProject = 1;
        DoFileIo(request, true);
    }
    return 0;
}
