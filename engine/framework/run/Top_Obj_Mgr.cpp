/*
 * Keeps the partner registry and the target table, and runs the simulation by ticking partners
 * taken from a cue. Partners hold a registry slot while they live; a target also has a table slot
 * with its name, memory map and activation order, while source files are owned in a list of their
 * own. StartRun sets the targets running, Run works through the cue, and StopAll ends the run for
 * all of them. Loading a project relies on the build script having created the targets before
 * their own settings are read.
 */
#include "engine/framework/run/Top_Obj_Mgr.h"

#include "common/File_Name.h"
#include "common/Replaced_File.h"
#include "common/Target_Type.h"
#include "common/Text.h"
#include "engine/framework/run/Empty_Target.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Obj_Mgr_Complex_Link.h"
#include "engine/framework/run/Obj_Mgr_Settings_Link.h"
#include "engine/framework/run/Obj_Mgr_Target_Link.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Target_Table_Link.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/framework/trace/ComplexBkpnts.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Project_Section.h"

#include "engine/scripting/Settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// StartRun compares the answer of vtt_GetReturnAddress with this value to learn that a step-out is
// not possible.
constexpr int32_t kNoReturnAddress = -4;
constexpr size_t kDescriptionLength = 1023;

// Copies the terminator as well, hence length + 1. The name must not be null; add_target replaces
// a null name with an empty one before it gets here.
std::unique_ptr<char[]> CopyName(const char* name) {
    size_t length = std::strlen(name);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), name, length + 1);
    return copy;
}

bool IsModelSubType(int32_t subType) {
    return subType == target_sub_type::ETPU_ONE_ZEVEVI_MODEL ||
           subType == target_sub_type::ETPU_TWO_ZEVEVI_MODEL;
}

// What new managers take for reference stepping.
bool g_defaultReferenceStepping = false;

} // namespace

// Read only by the constructor, so a change affects managers made afterwards and not those that
// already exist.
void Top_Obj_Mgr::SetDefaultReferenceStepping(bool on) {
    g_defaultReferenceStepping = on;
}

// The target, breakpoint and complex breakpoint links start at the manager's own implementations.
// An activation order of -1 marks a slot that holds no activated target.
Top_Obj_Mgr::Top_Obj_Mgr()
    : m_referenceStepping(g_defaultReferenceStepping ? 1 : 0), m_factory(std::make_unique<Target_Factory>()),
      m_ownTargets(std::make_unique<Target_Table_Link>(*this)) {
    m_targets = m_ownTargets.get();
    m_ownBkpnts = std::make_unique<BkpntMgr>(*this);
    m_bkpnts = m_ownBkpnts.get();
    m_ownComplex = std::make_unique<ComplexBkpnts>(*this);
    m_complex = m_ownComplex.get();
    m_activation.fill(-1);
    TheScreen().RegisterObjMgr(this);
}

Top_Obj_Mgr::~Top_Obj_Mgr() {
    // Targets and partners unregister as they go, so the registry must still be here.
    RemoveAllTargets();
    m_sources.clear();
    m_emptyTarget.reset();
    // Only the manager that is still registered withdraws itself, so destroying an older one does
    // not unhook a newer one.
    if (TheScreen().GetObjMgr() == this) {
        TheScreen().RegisterObjMgr(nullptr);
    }
}

// A link passed in is not owned here and must live as long as it is in use. Null goes back to the
// manager's own link; the two setters below follow the same rule.
void Top_Obj_Mgr::SetTargetLink(Obj_Mgr_Target_Link* targets) {
    m_targets = targets ? targets : m_ownTargets.get();
}

void Top_Obj_Mgr::SetBkpntLink(Obj_Mgr_Bkpnt_Link* bkpnts) {
    m_bkpnts = bkpnts ? bkpnts : m_ownBkpnts.get();
}

void Top_Obj_Mgr::SetComplexLink(Obj_Mgr_Complex_Link* complex) {
    m_complex = complex ? complex : m_ownComplex.get();
}

// Reading the flag clears it, so several changes between two calls are reported once.
bool Top_Obj_Mgr::TakeScriptsChanged() {
    bool changed = m_scriptsChanged != 0;
    m_scriptsChanged = 0;
    return changed;
}

void Top_Obj_Mgr::SetContextTime(const Time96& time, bool active) {
    m_contextTime = time;
    m_contextActive = active ? 1 : 0;
}

void Top_Obj_Mgr::GetContextTime(Time96& time, bool& active) const {
    time = m_contextTime;
    active = m_contextActive != 0;
}

// ---- Partner registry -----------------------------------------------------------------------------

int32_t Top_Obj_Mgr::RegisterPartner(Top_Partner* partner) {
    // Takes the lowest free slot. Slots of partners that are gone are used again, so a slot number
    // identifies a partner only while that partner is registered.
    for (int32_t slot = 0; slot < PARTNER_SLOTS; ++slot) {
        if (!m_partners[slot]) {
            m_partners[slot] = partner;
            return slot;
        }
    }
    // The partner lives on without a slot: the registry never hands it out.
    TheScreen().Error(
        "Unable to register a partner class.\r\nThe probable cause is too many source code files "
        "or targets have been instantiated.",
        "");
    return Top_Partner::NO_SLOT;
}

void Top_Obj_Mgr::CheckPartnerIndex(int32_t slot) const {
    if (slot < 0 || slot >= PARTNER_SLOTS) {
        TheScreen().FatalInternalError("Bad partner_class_index encoutnered", "");
    }
}

// Only checks, whatever its name says: the partner's slot must be in range and point back to this
// partner, or the error is fatal. The entry is cleared by UnregisterPartner.
void Top_Obj_Mgr::unRegisterPartnerClass(Top_Partner* partner) {
    int32_t slot = partner->GetSlot();
    CheckPartnerIndex(slot);
    if (m_partners[slot] != partner) {
        TheScreen().FatalInternalError("Top_Obj_Mgr::unRegisterPartnerClass()", "");
    }
}

void Top_Obj_Mgr::UnregisterPartner(Top_Partner* partner) {
    unRegisterPartnerClass(partner);
    m_partners[partner->GetSlot()] = nullptr;
}

// A free slot gives null, while an index outside the registry is a fatal error.
Top_Partner* Top_Obj_Mgr::GetPartner(int32_t slot) const {
    CheckPartnerIndex(slot);
    return m_partners[slot];
}

int32_t Top_Obj_Mgr::CountPartners() const {
    int32_t count = 0;
    for (const Top_Partner* partner : m_partners) {
        count += partner ? 1 : 0;
    }
    return count;
}

// ---- Run control ----------------------------------------------------------------------------------

int32_t Top_Obj_Mgr::StartRun(int32_t runType, int32_t targetIndex, int32_t count, int32_t extra) {
    // A start during a run is refused with 1. A repeated step-over on a target that is already
    // waiting in one is refused without the warning.
    if (IsRunning(0)) {
        bool repeatedStepOver = runType == RUN_STEP_OVER && m_targets &&
                                m_targets->GetActiveWaitKind(targetIndex) == RUN_STEP_OVER;
        if (!repeatedStepOver) {
            TheScreen().WarnTargetRunning();
        }
        return 1;
    }
    // The return address is found before any run state changes, so a failed step-out leaves the
    // manager stopped just as it was.
    if (runType == RUN_STEP_OUT) {
        int32_t address = m_targets ? m_targets->vtt_GetReturnAddress(targetIndex) : kNoReturnAddress;
        if (address == kNoReturnAddress) {
            TheScreen().Warning("Unable to step-out for one of the following reasons:\n"
                                "  - The required stack frame is not valid\n"
                                "  - This target does not support step-out\n",
                                "");
            return 1;
        }
        if (m_bkpnts) {
            m_bkpnts->AddStepOutBkpnt(targetIndex, address);
        }
    }
    m_stopReason = STOP_RUNNING;
    m_scriptsEndedRun = 0;
    m_runType = runType;
    if (m_targets) {
        // Only the chosen target gets the requested run type. With targets 0, 1 and 2 and a step
        // on target 1, targets 0 and 2 are set to RUN_GO so that they keep pace.
        int32_t it = NO_TARGET;
        while (m_targets->NextTarget(it) == 0) {
            m_targets->set_to_running(it, it == targetIndex ? runType : RUN_GO, count, extra);
        }
    }
    m_time.SetStopTime(runType);
    // Taken once at the start of the run, so that Run can skip the condition walk when no complex
    // breakpoint is enabled. Emptying the warned list lets an unsupported condition warn again in
    // the new run.
    m_complexArmed = m_complex && m_complex->UpdateAnyEnabled() ? 1 : 0;
    m_complexWarned.clear();
    return 0;
}

void Top_Obj_Mgr::StopAll(int32_t stopCode) {
    // The reason is stored before the targets are told, so code reached through vtt_Stop already
    // sees it. The slice break is raised even when there is no target link.
    m_stopReason = stopCode;
    m_sliceBreak = 1;
    if (!m_targets) {
        return;
    }
    int32_t it = NO_TARGET;
    while (m_targets->NextTarget(it) == 0) {
        m_targets->vtt_Stop(it);
        if (m_bkpnts) {
            m_bkpnts->RemoveTempBkpnts(it);
        }
    }
}

// Mode 0 only asks, mode 2 also warns, and mode 1 warns and stops the run. The result is the state
// on entry, so mode 1 returns true although the run has just been stopped.
bool Top_Obj_Mgr::IsRunning(int32_t mode) {
    bool running = m_stopReason == STOP_RUNNING;
    if (running && (mode == 1 || mode == 2)) {
        TheScreen().WarnTargetRunning();
        if (mode == 1) {
            StopAll(STOP_USER);
            TheScreen().Warning("The simulator has been stopped.", "");
        }
    }
    return running;
}

// Ticks one partner after another until there is a stop reason, a pending script, an empty cue or
// no budget left. When only the budget is spent the stop reason stays at STOP_RUNNING, so the
// caller can call again to go on. Calling it while stopped is a fatal error.
void Top_Obj_Mgr::Run(bool& pending, int32_t& stoppedTarget) {
    stoppedTarget = NO_TARGET;
    if (m_stopReason != STOP_RUNNING) {
        TheScreen().FatalInternalError(
            "Reentrance failure, an unlocked simulator access attempt was detected.", "");
    }
    // Each pass first pays for the tick before it, starting with 1. With a budget of 5 and ticks
    // costing 3, the balance goes 4, 1, -2, so two ticks are made and the third pass leaves the
    // loop.
    int32_t budget = RUN_BUDGET;
    int32_t cost = 1;
    while (m_stopReason == STOP_RUNNING && !m_pendingScript) {
        budget -= cost;
        if (budget < 0) {
            break;
        }
        Top_Partner* partner = Top_Partner::PopTickCue(m_cueHead);
        if (!partner) {
            TheScreen().Warning("Nothing to execute because there are no targets in the execution cue", "");
            break;
        }
        uint8_t keep = 0;
        cost = 1;
        m_slice.budget = budget;
        // While the slice is allowed, GrantedSteps can let a partner take several steps inside one
        // tick. Complex breakpoints need a look after every tick and RUN_STEP_ANYTHING ends after
        // one, so both switch it off, as reference stepping does.
        m_slice.allowed = !m_referenceStepping && !m_complexArmed && m_runType != RUN_STEP_ANYTHING ? 1 : 0;
        m_slice.ended = 0;
        m_slice.lastTicked = partner;
        partner->vtp_Tick(m_stopReason, keep, cost);
        m_slice.allowed = 0;
        // The tick may have put another partner into lastTicked; the stopped target and the return
        // to the cue below then concern that partner, not the one popped above.
        partner = m_slice.lastTicked;
        // A tick that claims no cost still uses the budget, or a burst of them would never end.
        if (cost < 1) {
            cost = 1;
        }
        // Conditions are evaluated only while the run is still going, so a stop reason set by the
        // tick itself is not overwritten.
        if (m_complexArmed && m_stopReason == STOP_RUNNING && EvaluateComplexBkpnts()) {
            StopAll(STOP_COMPLEX_BKPNT);
        }
        // Noted before the checks for a single step and for the stop time, so runs ended by those
        // two leave stoppedTarget at NO_TARGET.
        if (m_stopReason != STOP_RUNNING) {
            stoppedTarget = partner->GetTargetIndex();
        }
        // Popping took the partner out of the cue; without this it would not be ticked again.
        if (keep) {
            Top_Partner::AddToTickCueNEW(partner, m_cueHead);
        }
        // Time moves to the next event at the head of the cue. When the cue is empty the current
        // time stays as it is.
        if (m_cueHead) {
            m_time.SetCurrentTime(m_cueHead->GetNextEventTime());
        }
        if (m_runType == RUN_STEP_ANYTHING) {
            StopAll(STOP_STOPPED);
        } else if (m_runType == RUN_TO_TIME && m_time.GetCurrentTime() >= m_time.GetStopTime()) {
            StopAll(STOP_TIME_REACHED);
        }
    }
    // A tick can end the run by writing m_stopReason directly. This call makes sure that in such a
    // case, too, all targets are stopped and their temporary breakpoints are removed; after a
    // StopAll inside the loop it repeats the same reason.
    if (m_stopReason != STOP_RUNNING) {
        StopAll(m_stopReason);
    }
    pending = m_pendingScript != nullptr;
}

// Counts how many steps, starting at now and one period apart, begin before the given time, or
// also exactly at it with atTimeToo; the result is capped at steps. With a distance of 10 and a
// period of 4 the steps begin at 0, 4 and 8, which makes 3. With a distance of 8 the count is 2,
// or 3 with atTimeToo. The period must not be 0.
uint64_t Top_Obj_Mgr::StepsBefore(const Time96& now, const Time96& time, uint64_t period, bool atTimeToo,
                                  uint64_t steps) {
    if (time < now) {
        return 0;
    }
    // The division is only needed when the time is the nearer bound.
    const uint64_t to = (uint64_t{time.middle} << 32) | time.low;
    const uint64_t from = (uint64_t{now.middle} << 32) | now.low;
    // Unsigned subtraction wraps when the low 64 bits of now are larger than those of time; the
    // test below takes that borrow from the high words.
    const uint64_t span = to - from;
    uint64_t reach = 0;
    // A nonzero difference of the high words, or a set top bit in the span, counts as out of reach
    // and grants all steps. So does a total of steps times period that fits in the span, as the
    // last step then begins before the time; if the product overflows, the division decides.
    if (time.high - now.high - (to < from ? 1u : 0u) != 0 || (span >> 63) != 0 ||
        (!__builtin_mul_overflow(steps, period, &reach) && reach <= span)) {
        return steps;
    }
    const uint64_t whole = span / period;
    const uint64_t part = span - whole * period;
    // A remainder means that one more step begins before the time. Without a remainder a step
    // would begin exactly at it, which counts only with atTimeToo.
    return std::min(steps, whole + (part != 0 ? 1 : 0) + (part == 0 && atTimeToo ? 1 : 0));
}

// Tells a ticking partner how many steps it may take before it has to return to Run, with the
// bounds the loop itself would apply: the budget, the next partner in the cue and the stop time.
// Outside a tick the slice is not allowed and the answer is 0.
uint64_t Top_Obj_Mgr::GrantedSteps(const Top_Partner& partner, const Time96& now, uint64_t period,
                                   int32_t cost, int32_t used) const {
    const int32_t left = m_slice.budget - used;
    // Near the end of time a step may saturate it: the loop's own checks take those.
    if (!m_slice.allowed || left < 0 || cost < 1 || period == 0 || now.IsSaturation() ||
        now.high == 0xFFFFFFFFu) {
        return 0;
    }
    // Matches the way Run charges its budget, where a step may begin as long as the balance is not
    // negative. With 10 left and a cost of 3, steps begin at 10, 7, 4 and 1, so 10 / 3 + 1 = 4.
    uint64_t steps = static_cast<uint64_t>(left / cost) + 1;
    // The head of the cue is the next partner due. A step at exactly its event time is granted
    // only if the head's priority value is not below that of the ticking partner.
    if (const Top_Partner* head = m_cueHead) {
        steps = StepsBefore(now, head->GetNextEventTime(), period,
                            head->GetPriority() >= partner.GetPriority(), steps);
    }
    // The loop ends a RUN_TO_TIME run once the current time reaches the stop time, so a step
    // beginning exactly then is not granted.
    if (steps != 0 && m_runType == RUN_TO_TIME) {
        steps = StepsBefore(now, m_time.GetStopTime(), period, false, steps);
    }
    return steps;
}

// Walks the enabled complex breakpoints and reports true for the first one that hits. All
// conditions of a breakpoint must hold together, and the leg state makes it react to the change
// from false to true instead of to every tick on which it is true.
bool Top_Obj_Mgr::EvaluateComplexBkpnts() {
    int32_t count = m_complex->GetBkpntCount();
    for (int32_t position = 0; position < count; ++position) {
        uint8_t enabled = 0;
        uint8_t legState = 0;
        // A breakpoint whose state cannot be read is passed over, and the remaining ones are still
        // evaluated.
        if (m_complex->GetLegState(position, enabled, legState) != 0) {
            TheScreen().Warning("Unable to get complex breakpoint leg state leg state", "");
            continue;
        }
        if (!enabled) {
            continue;
        }
        bool allTrue = true;
        int32_t cursor = -1;
        ConditionData condition;
        while (m_complex->GetConditional(position, cursor, condition) == 0) {
            int32_t holds = 0;
            if (!m_targets || m_targets->vtt_ReadComplexBkpntData(
                                  static_cast<int32_t>(condition.target & 0x7F), condition, holds) != 0) {
                // The walk repeats after every tick: one warning per run and condition is enough.
                const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(position)) << 32 |
                                     static_cast<uint32_t>(cursor);
                if (std::find(m_complexWarned.begin(), m_complexWarned.end(), key) == m_complexWarned.end()) {
                    m_complexWarned.push_back(key);
                    char description[kDescriptionLength + 1] = "";
                    m_complex->Describe(position, cursor, description, kDescriptionLength);
                    TheScreen().Warning("The following Complex Breakpoint Conditional\nis not supported by "
                                        "this target:\n\t",
                                        description);
                }
                // A condition that the target cannot read counts as false, whatever the failed
                // call left in holds, so the breakpoint does not hit because of it.
                holds = 0;
            }
            // One false condition settles the breakpoint, so the conditions after it are not read
            // on this pass.
            if (!holds) {
                allTrue = false;
                break;
            }
        }
        // Clearing the leg once the conditions no longer hold lets the breakpoint hit again the
        // next time they all become true.
        if (!allTrue && legState) {
            m_complex->ClearLegState(position);
        }
        if (allTrue && !legState) {
            int32_t hit = 0;
            // The conditions alone do not stop the run: SetLastHit decides through hit, and with 0
            // the walk goes on to the next breakpoint.
            m_complex->SetLastHit(position, hit);
            if (hit) {
                m_stopReason = STOP_COMPLEX_BKPNT;
                m_sliceBreak = 1;
                return true;
            }
        }
    }
    return false;
}

// Empties the cue and clears the time before the targets are reset, so that anything they put into
// the cue during the reset stays there for the next run.
void Top_Obj_Mgr::ResetAll() {
    Top_Partner::ClearTickCue(m_cueHead);
    m_time.ClearCurrentTime();
    if (m_targets) {
        int32_t it = NO_TARGET;
        while (m_targets->NextTarget(it) == 0) {
            m_targets->vtt_Reset(it);
        }
        // A second walk, so that a startup script runs only after every target has been reset and
        // never meets another target in its old state.
        it = NO_TARGET;
        while (m_targets->NextTarget(it) == 0) {
            m_targets->RunStartupScript(it);
        }
    }
    if (m_complex) {
        m_complex->ResetLegStates();
    }
    if (m_bkpnts) {
        // Removal comes first, so that Rebuild works on the breakpoints that remain.
        m_bkpnts->RemoveOnReset();
        m_bkpnts->Rebuild();
    }
}

bool Top_Obj_Mgr::AnyScriptRunning(int32_t commandPosition) {
    if (!m_targets) {
        return false;
    }
    int32_t it = NO_TARGET;
    while (m_targets->NextTarget(it) == 0) {
        if (m_targets->ScriptHasCommandsBeyond(it, commandPosition)) {
            return true;
        }
    }
    return false;
}

// Tells whether any script could still do something. When every primary script has ended, an
// interrupt script with a file still counts.
bool Top_Obj_Mgr::ScriptsCanGoOn() {
    if (m_targets) {
        int32_t it = NO_TARGET;
        while (m_targets->NextTarget(it) == 0) {
            if (m_targets->ScriptNotEnded(it)) {
                return true;
            }
        }
    }
    return AnyIsrScriptLoaded();
}

// Changes the caller's stop reason only if the run is set to end with its scripts, is still going
// and has no script left that can go on. The flag set here tells such an end from other stops that
// also use STOP_STOPPED.
void Top_Obj_Mgr::NoteScriptEnded(int32_t& stopReason) {
    if (!m_endWhenScriptsEnd || stopReason != STOP_RUNNING || ScriptsCanGoOn()) {
        return;
    }
    m_scriptsEndedRun = 1;
    stopReason = STOP_STOPPED;
}

void Top_Obj_Mgr::UpdateVectorClocks() {
    if (!m_targets) {
        return;
    }
    int32_t it = NO_TARGET;
    while (m_targets->NextTarget(it) == 0) {
        m_targets->vtt_UpdateVectorClock(it);
    }
}

// Holds one script at a time, and a second is refused with 1. A pending script makes Run leave its
// loop after the current tick and report it through its pending argument.
int32_t Top_Obj_Mgr::addPendingScript(Script_Partner* script) {
    if (m_pendingScript) {
        TheScreen().InternalError("Invalid reentrance, Top_Obj_Mgr::addPendingScript()", "");
        return 1;
    }
    m_pendingScript = script;
    m_sliceBreak = 1;
    return 0;
}

int32_t Top_Obj_Mgr::GetPendingScript(Script_Partner*& script) const {
    script = m_pendingScript;
    return m_pendingScript ? 0 : 1;
}

void Top_Obj_Mgr::DumpTickCue(const char* name) {
    char path[File_Name::BUFFER_SIZE];
    // The counter keeps dumps apart: name "cue" with counter 7 gives cue007.txt. It advances even
    // if the file cannot be opened.
    std::snprintf(path, sizeof path, "c:\\Temp\\dbgTickQue\\%s%03d.txt", name ? name : "", m_dumpCount++);
    File_Name file;
    FILE* out = file.set(path) == 0 ? file.open("wt") : nullptr;
    if (!out) {
        TheScreen().Warning("Unable to print diagnostic tick que", "");
        return;
    }
    Top_Partner::WriteTickCue(m_cueHead, out);
    std::fclose(out);
}

// ---- Project section ------------------------------------------------------------------------------

void Top_Obj_Mgr::SaveSettings(Project_Section_Writer& writer) {
    writer.StartSection(project_file::MCU, 0);
    if (m_settings) {
        m_settings->SaveSettings(writer);
    }
    m_time.SaveSettings(writer);
    if (m_complex) {
        m_complex->SaveSettings(writer);
    }
    for (size_t n = 0; n < m_searchList.size(); ++n) {
        writer.WriteString(project_file::SEARCH_LIST, static_cast<int32_t>(n), m_searchList[n].c_str());
    }
    // The build script's name is written ahead of the target sections, because LoadSettings runs
    // the script as soon as it reads the name and the targets have to exist before their settings
    // arrive.
    File_Name build;
    if (m_settings && m_settings->GetBuildScriptName(build) == 0 && !build.is_empty()) {
        m_settings->MakeProgramRelativePath(build);
        writer.WriteString(project_file::VREX_BUILD_NAME, 0, build.path());
    }
    int32_t active = NO_TARGET;
    if (m_targets) {
        int32_t it = NO_TARGET;
        while (m_targets->NextTarget(it) == 0) {
            m_targets->SaveTargetSettings(it, writer);
        }
        active = m_targets->GetActiveTarget();
    }
    // Follows the target sections and the script name, so the target exists by the time it is
    // activated on loading. NO_TARGET is stored when none is active, and LoadSettings ignores that
    // value.
    writer.WriteU32(project_file::ACTIVE_TARGET, 0, static_cast<uint32_t>(active));
    if (m_bkpnts) {
        m_bkpnts->SaveSettings(writer);
    }
    writer.EndSection(project_file::MCU, 0);
}

// Reads commands until the end of the MCU section and then returns 0. The search list and the
// complex breakpoints are emptied first, so the loaded ones replace them instead of adding to
// them. Running out of commands or a failing build script returns 1, with whatever was loaded up
// to then left in place.
int32_t Top_Obj_Mgr::LoadSettings(Project_Section_Reader& reader) {
    m_searchList.clear();
    if (m_complex) {
        m_complex->DeleteAll();
    }
    while (reader.NextCommand() == 0) {
        switch (reader.GetCommandId()) {
        case CMD_START_OBJECT_SETTINGS: {
            int32_t kind = reader.GetIntArg(0);
            int32_t n = reader.GetIntArg(1);
            if (kind == project_file::SETTINGS && m_settings) {
                m_settings->RestoreSettings(reader);
            } else if (kind == project_file::TOP_TARGET && m_targets) {
                // The mask keeps the slot number from the project within 0 to 127. If the slot
                // holds no target, GetTarget in the manager's own link gives the section to the
                // empty target.
                m_targets->LoadTargetSettings(n & 0x7F, reader);
            } else if (kind == project_file::BKPNT_MGR && m_bkpnts) {
                m_bkpnts->RestoreSettings(reader);
            } else if (kind == project_file::TIME) {
                m_time.LoadSettings(reader);
            } else if (kind == project_file::COMPLEX_BKPNTS && m_complex) {
                m_complex->RestoreSettings(reader);
            }
            break;
        }
        case CMD_END_OBJECT_SETTINGS:
            // End markers of other sections are passed over; only the one for the MCU section
            // finishes the load.
            if (reader.GetIntArg(0) == project_file::MCU) {
                return 0;
            }
            break;
        case CMD_SET_STRING: {
            int32_t key = reader.GetIntArg(0);
            const char* text = reader.GetStringArg(2);
            if (key == project_file::VREX_BUILD_NAME) {
                File_Name build;
                build.set(text);
                if (m_settings) {
                    m_settings->MakeProgramFullPath(build);
                }
                // Creates the targets that the later sections refer to, so a failure here ends the
                // load at once.
                if (!m_targets || m_targets->RunBuildScriptFile(build.path()) != 0) {
                    TheScreen().Warning("Unable to run build script", text);
                    return 1;
                }
            } else if (key == project_file::SEARCH_LIST) {
                AddToSearchList(text);
            }
            break;
        }
        case CMD_SET_U32:
            if (reader.GetIntArg(0) == project_file::ACTIVE_TARGET) {
                int32_t index = reader.GetIntArg(2);
                if (index != NO_TARGET && m_targets) {
                    m_targets->ActivateTarget(index);
                }
            }
            break;
        default:
            break;
        }
    }
    return 1;
}

// ---- Partner codes --------------------------------------------------------------------------------

int32_t Top_Obj_Mgr::GetDynamicFunctionCodeFromPartnerClass(Top_Partner* partner) {
    // Makes sure that the slot really belongs to this partner before a code is derived from it;
    // nothing is unregistered.
    unRegisterPartnerClass(partner);
    return IndexToStaticFunctionCode(partner->GetSlot());
}

// A valid code whose slot is empty also gives null, so callers have to expect null without an
// error message.
Top_Partner* Top_Obj_Mgr::GetPartnerClassFromDynamicFunctionCode(int32_t code) const {
    if (!IsStaticFunctionCode(code)) {
        // Handing out slot 0 would give the caller somebody else's partner.
        TheScreen().InternalError("Top_Obj_Mgr::GetPartnerClassFromDynamicFunctionCode()", "");
        return nullptr;
    }
    return m_partners[static_cast<size_t>(StaticFunctionCodeToIndex(code))];
}

// The open-all and close-all commands get two codes in a row for each target: for target 3 they
// are FIRST_DYNAMIC_CODE + 6 and + 7. Other commands give the code of the first partner of the
// target whose window uses that command, or -1 if there is none.
int32_t Top_Obj_Mgr::GetDynamicFunctionCode(int32_t windowCommand, int32_t targetIndex) const {
    if (windowCommand == OPEN_ALL_COMMAND) {
        return FIRST_DYNAMIC_CODE + 2 * targetIndex;
    }
    if (windowCommand == CLOSE_ALL_COMMAND) {
        return FIRST_DYNAMIC_CODE + 1 + 2 * targetIndex;
    }
    Settings& settings = TheSettings();
    for (int32_t slot = 0; slot < PARTNER_SLOTS; ++slot) {
        const Top_Partner* partner = m_partners[static_cast<size_t>(slot)];
        if (partner && partner->GetTargetIndex() == targetIndex &&
            settings.GetWindowCommandId(partner->GetPartnerId()) == windowCommand) {
            return IndexToStaticFunctionCode(slot);
        }
    }
    return -1;
}

// The way back from GetDynamicFunctionCode: replaces the code by its window command and sets the
// target index. A code in the static range whose slot is empty returns 0 with both arguments
// unchanged.
int32_t Top_Obj_Mgr::ConvertDynamicFunctionCodeToStatic(int32_t& code, int32_t& targetIndex) const {
    if (IsStaticFunctionCode(code)) {
        if (const Top_Partner* partner = m_partners[static_cast<size_t>(StaticFunctionCodeToIndex(code))]) {
            targetIndex = partner->GetTargetIndex();
            code = TheSettings().GetWindowCommandId(partner->GetPartnerId());
        }
        return 0;
    }
    if (IsDynamicFunctionCode(code)) {
        // Dividing by 2 gives the target and the lowest bit the command: an offset of 7 is target
        // 3, close all.
        int32_t k = code - FIRST_DYNAMIC_CODE;
        targetIndex = k / 2;
        code = (k & 1) ? CLOSE_ALL_COMMAND : OPEN_ALL_COMMAND;
        return 0;
    }
    TheScreen().InternalError("Top_Obj_Mgr::ConvertDynamicFunctionCodeToStatic()", "");
    return 1;
}

// Finds the partner that a saved window belonged to. Target and partner id are enough for most
// windows, but source files and interrupt scripts share one id within a target, so these also have
// to match by file name.
Top_Partner* Top_Obj_Mgr::FindPartnerForWindow(const Saved_Window& window) const {
    Settings& settings = TheSettings();
    for (Top_Partner* partner : m_partners) {
        if (!partner || partner->GetTargetIndex() != window.targetIndex ||
            partner->GetPartnerId() != window.partnerId) {
            continue;
        }
        // GetTargetFamily is not const because GetTarget may create the empty target, hence the
        // cast. A partner without a target is looked up under family 0.
        int32_t family = partner->GetTargetIndex() == NO_TARGET
                             ? 0
                             : const_cast<Top_Obj_Mgr*>(this)->GetTargetFamily(partner->GetTargetIndex());
        const Target_Settings_Row& row = settings.GetTargetInfo(family);
        if (window.partnerId == row.sourcePartnerId || window.partnerId == row.isrScriptPartnerId) {
            File_Name mine;
            File_Name saved;
            partner->vtp_GetFileName(mine, false);
            saved.set(window.fileName ? window.fileName : "");
            bool same;
            // Sources are compared without their directory, so a window is found again after the
            // files have moved. Of two sources with the same name in different directories, the
            // one in the lower slot wins. Interrupt scripts are compared by the whole text.
            if (window.partnerId == row.sourcePartnerId) {
                mine.strip_dir();
                saved.strip_dir();
                same = Text::CompareNoCase(mine.path(), saved.path()) == 0;
            } else {
                same = Text::CompareNoCase(mine.text() ? mine.text() : "",
                                           saved.text() ? saved.text() : "") == 0;
            }
            if (!same) {
                continue;
            }
        }
        return partner;
    }
    return nullptr;
}

// ---- Target table ---------------------------------------------------------------------------------

Empty_Target& Top_Obj_Mgr::GetEmptyTarget() {
    // Made on first demand, so that a manager without targets holds no partners.
    if (!m_emptyTarget) {
        m_emptyTarget = std::make_unique<Empty_Target>(*this);
    }
    return *m_emptyTarget;
}

// Never returns null: a slot without a target gives the shared empty target, which callers can use
// like any other.
Top_Target* Top_Obj_Mgr::GetTarget(int32_t index) {
    Top_Target* target = m_slotTargets[Mask(index)].get();
    return target ? target : &GetEmptyTarget();
}

// Returns 0 for a complete slot with target, memory map and name, 1 for an empty slot and 2 for
// one that has only some of the three.
int32_t Top_Obj_Mgr::SlotState(size_t slot) const {
    int32_t present = (m_slotTargets[slot] ? 1 : 0) + (m_memMaps[slot] ? 1 : 0) + (m_names[slot] ? 1 : 0);
    return present == 3 ? 0 : present == 0 ? 1 : 2;
}

void Top_Obj_Mgr::ClearTargetSlots() {
    for (size_t slot = 0; slot < TARGET_SLOTS; ++slot) {
        m_slotTargets[slot].reset();
        m_memMaps[slot] = nullptr;
        m_names[slot].reset();
        m_activation[slot] = -1;
    }
    m_slotsInUse = 0;
}

// The memory map belongs to the target, so the pointer to it is dropped before the target is
// destroyed. The name goes after the target and can still be looked up while the target is being
// torn down.
void Top_Obj_Mgr::FreeSlot(size_t slot) {
    m_memMaps[slot] = nullptr;
    m_slotTargets[slot].reset();
    m_names[slot].reset();
    m_activation[slot] = -1;
}

void Top_Obj_Mgr::RemoveAllTargets() {
    // The cue refers to partners that are about to be destroyed, so it is emptied first.
    Top_Partner::ClearTickCue(m_cueHead);
    for (size_t slot = 0; slot < TARGET_SLOTS; ++slot) {
        FreeSlot(slot);
    }
    ClearTargetSlots();
    m_testBed = 0;
}

// The strict form treats an index out of range or a partly filled slot as fatal and is true only
// for a complete slot. The other form masks the index and also accepts a partly filled slot, which
// occurs while a target is being built.
bool Top_Obj_Mgr::IsValidTargetIndex(int32_t index, bool strict) const {
    if (strict) {
        if (index < 0 || index >= TARGET_SLOTS) {
            TheScreen().FatalInternalError("Bad target, Top_Obj_Mgr::IsValidTargetIndex()", "");
        }
        int32_t state = SlotState(static_cast<size_t>(index));
        if (state == 2) {
            TheScreen().FatalInternalError("Top_Obj_Mgr::GetTargetCnt(void)", "");
        }
        return state == 0;
    }
    return SlotState(Mask(index)) != 1;
}

int32_t Top_Obj_Mgr::TargetIndexToId(int32_t index) const {
    // Called for its fatal checks only; the result is dropped, so an empty slot still gets an id.
    IsValidTargetIndex(index, true);
    return FIRST_TARGET_ID + index;
}

int32_t Top_Obj_Mgr::TargetIdToIndex(int32_t id) const {
    IsValidTargetIndex(id - FIRST_TARGET_ID, true);
    return id - FIRST_TARGET_ID;
}

// Moves the target to the front of the activation order, where 0 is the active target and higher
// numbers were active longer ago. Targets that were ahead of it move back by one: with A 0, B 1
// and C 2, activating C gives C 0, A 1 and B 2.
void Top_Obj_Mgr::ActivateTarget(int32_t targetId) {
    int32_t index = targetId - FIRST_TARGET_ID;
    if (!IsValidTargetId(targetId) || SlotState(static_cast<size_t>(index)) != 0) {
        TheScreen().InternalError("Invalid target index passed to activate target", "");
        return;
    }
    int32_t old = m_activation[static_cast<size_t>(index)];
    for (size_t slot = 0; slot < TARGET_SLOTS; ++slot) {
        // Targets already behind the old position keep their number, so the orders stay free of
        // gaps and duplicates.
        if (SlotState(slot) == 0 && m_activation[slot] >= 0 && m_activation[slot] < old) {
            ++m_activation[slot];
        }
    }
    m_activation[static_cast<size_t>(index)] = 0;
}

int32_t Top_Obj_Mgr::GetActiveTarget() const {
    int32_t it = NO_TARGET;
    while (NextTarget(it) == 0) {
        if (m_activation[static_cast<size_t>(it)] == 0) {
            return it;
        }
    }
    return NO_TARGET;
}

// Of the targets in the family, picks the one activated most recently, which is the one with the
// smallest order; NO_TARGET if the family has none.
int32_t Top_Obj_Mgr::GetFirstTargetOfFamily(int32_t family) const {
    int32_t best = NO_TARGET;
    int32_t bestOrder = 0;
    Settings& settings = TheSettings();
    int32_t it = NO_TARGET;
    while (NextTarget(it) == 0) {
        int32_t order = m_activation[static_cast<size_t>(it)];
        if (order == -1 ||
            settings.GetPartnerTarget(m_slotTargets[static_cast<size_t>(it)]->GetPartnerId()) != family) {
            continue;
        }
        if (best == NO_TARGET || order < bestOrder) {
            best = it;
            bestOrder = order;
        }
    }
    return best;
}

// Walks the slots downwards. Start with NO_TARGET or any value outside the table and pass the
// iterator back unchanged: with targets in 0, 1 and 4 it gives 4, 1, 0, then returns 1 and sets
// NO_TARGET, from which another call would start over.
int32_t Top_Obj_Mgr::NextTarget(int32_t& iterator) const {
    int32_t slot = iterator < 0 || iterator >= TARGET_SLOTS ? TARGET_SLOTS - 1 : iterator - 1;
    for (; slot >= 0; --slot) {
        const Top_Target* target = m_slotTargets[static_cast<size_t>(slot)].get();
        if (target && target->GetTargetIndex() == slot) {
            iterator = slot;
            return 0;
        }
    }
    iterator = NO_TARGET;
    return 1;
}

int32_t Top_Obj_Mgr::GetTargetCnt() const {
    int32_t count = 0;
    for (int32_t slot = 0; slot < TARGET_SLOTS; ++slot) {
        // The strict check makes a partly filled slot fatal, so this must not be called while a
        // target is under construction.
        count += IsValidTargetIndex(slot, true) ? 1 : 0;
    }
    return count;
}

// Ignores case, so "SIM" finds "Sim". A slot counts as soon as it has a name, even if its target
// is not in the table yet.
int32_t Top_Obj_Mgr::FindTargetByName(const char* name) const {
    if (!name) {
        return NO_TARGET;
    }
    for (size_t slot = 0; slot < TARGET_SLOTS; ++slot) {
        if (m_names[slot] && Text::CompareNoCase(m_names[slot].get(), name) == 0) {
            return static_cast<int32_t>(slot);
        }
    }
    return NO_TARGET;
}

const char* Top_Obj_Mgr::GetTargetName(int32_t index) const {
    // Answered before masking, which would turn NO_TARGET into the index of some real slot.
    if (index == NO_TARGET) {
        return "";
    }
    const char* name = m_names[Mask(index)].get();
    return name ? name : "";
}

int32_t Top_Obj_Mgr::GetTargetFamily(int32_t index) {
    return TheSettings().GetPartnerTarget(GetTarget(index)->GetPartnerId());
}

int32_t Top_Obj_Mgr::GetTargetSubType(int32_t index) {
    return GetTarget(index)->GetSubType();
}

// Gives 1 or 2 for the two eTPU ranges and 0 for every other sub-type.
int32_t Top_Obj_Mgr::SubTypeToVersion(int32_t subType) {
    if (subType >= target_sub_type::FIRST_ETPU1 && subType <= target_sub_type::LAST_ETPU1) {
        return 1;
    }
    if (subType >= target_sub_type::FIRST_ETPU2 && subType <= target_sub_type::LAST_ETPU2) {
        return 2;
    }
    return 0;
}

// Maps the type code from the build script to a class and lets the factory make the target. The
// result is null after any refusal, and the caller, which has already reserved the slot, has to
// free it.
std::unique_ptr<Top_Target> Top_Obj_Mgr::CreateTarget(int32_t typeCode, int32_t subType, int32_t slot,
                                                      const char* name, int32_t port) {
    Target_Request request;
    request.port = port;
    request.slot = slot;
    request.subType = subType;
    request.name = name;
    Target_Class kind;
    switch (typeCode) {
    case target_kind::SIM33816:
        kind = TARGET_CLASS_MC33816;
        break;
    case target_kind::TPU_SIM:
        kind = TARGET_CLASS_TPU_SIM;
        break;
    case target_kind::ETPU_SIM:
        // Tested first, so a model sub-type gets its own class even if it also lies within the
        // range checked next.
        if (IsModelSubType(subType)) {
            kind = TARGET_CLASS_ETPU_MODEL;
        } else if (subType >= target_sub_type::FIRST_ETPU1 && subType <= target_sub_type::LAST_ETPU2) {
            kind = TARGET_CLASS_ETPU_SIM;
        } else {
            TheScreen().Warning(
                "Unrecognized ETPU Target sub type\r\nPlease specify a valid targets sub type\r\n"
                "in the Vrex Build file.",
                "");
            return nullptr;
        }
        break;
    case target_kind::ETPU_DBG:
        kind = TARGET_CLASS_ETPU_DBG;
        break;
    case target_kind::SIM12:
        kind = TARGET_CLASS_SIM12;
        break;
    case target_kind::SIM32:
        kind = TARGET_CLASS_SIM32;
        break;
    case target_kind::BDM32:
        kind = TARGET_CLASS_BDM32;
        // Only the request gets the concrete sub-type, so the target is built as an MC68332 when
        // the script names none.
        if (subType == target_sub_type::DEFAULT) {
            request.subType = target_sub_type::MC68332;
        }
        break;
    case target_kind::TB32:
        // add_target gives out the lowest free slot, so slot 2 means that two targets already
        // exist. The bed needs them, as it looks up both of its sides by name just below.
        if (slot != 2) {
            TheScreen().Warning("Test bed create failure, Test bed not third target created", "");
            return nullptr;
        }
        kind = TARGET_CLASS_TB32;
        request.simulatorSlot = FindTargetByName("Sim32");
        request.hardwareSlot = FindTargetByName("MyBdm32");
        break;
    case target_kind::ETPU_TB:
        // The name selects the mode. A bed that replays its log has to be the second target, in
        // slot 1, and any other has to be the third, in slot 2.
        request.logMode = Text::CompareNoCase(name, "TestBedLog") == 0;
        if (request.logMode && slot != 1) {
            TheScreen().Warning(
                "Test bed create failure, Test bed not second target created (In From-Log mode)", "");
            return nullptr;
        }
        if (!request.logMode && slot != 2) {
            TheScreen().Warning("Test bed create failure, Test bed not third target created", "");
            return nullptr;
        }
        kind = TARGET_CLASS_ETPU_TB;
        request.simulatorSlot = FindTargetByName("Sim");
        request.hardwareSlot = FindTargetByName("Zevevi");
        break;
    default:
        TheScreen().Error("Unknown target type passed to Top_Obj_Mgr::add_target()", "");
        return nullptr;
    }
    // Asked separately, so that a class without a creator gets its own message; a creator that
    // makes nothing gives null without one.
    if (!m_factory->HasCreator(kind)) {
        TheScreen().Error(
            "The class of this target type is not part of this program, Top_Obj_Mgr::add_target()", name);
        return nullptr;
    }
    std::unique_ptr<Top_Target> target = m_factory->Create(kind, *this, request);
    if (target && (typeCode == target_kind::TB32 || typeCode == target_kind::ETPU_TB)) {
        m_testBed = 1;
    }
    return target;
}

// Creates a target, makes it the active one and returns its slot, or NO_TARGET on failure. The
// slot is filled step by step, and each failure after the name is stored frees it again.
int32_t Top_Obj_Mgr::add_target(int32_t typeCode, int32_t subType, const char* name) {
    if (!name) {
        name = "";
    }
    int32_t port = 0;
    // The port is picked before a name or slot is taken, so nothing has to be undone when none is
    // chosen.
    if (typeCode == target_kind::BDM32) {
        if (m_factory->PickPort(port) != 0) {
            return NO_TARGET;
        }
    }
    if (FindTargetByName(name) != NO_TARGET) {
        TheScreen().Warning(
            "Unable to create a target with the following name because a target with that name "
            "aleady exists.\n",
            name);
        return NO_TARGET;
    }
    int32_t slot = NO_TARGET;
    for (int32_t s = 0; s < TARGET_SLOTS; ++s) {
        // Both have to be missing, because a slot has a name but no target while its target is
        // being made.
        if (!m_slotTargets[static_cast<size_t>(s)] && !m_names[static_cast<size_t>(s)]) {
            slot = s;
            break;
        }
    }
    if (slot == NO_TARGET) {
        TheScreen().Warning("Unable to create a target because all 128 target slots are in use:\n", name);
        return NO_TARGET;
    }
    size_t at = static_cast<size_t>(slot);
    // Stored before the target is made, so GetTargetName already answers for this slot while the
    // constructors run.
    m_names[at] = CopyName(name);
    std::unique_ptr<Top_Target> target = CreateTarget(typeCode, subType, slot, name, port);
    // A target that could not take a registry slot, or that claims another slot, cannot be used.
    if (!target || !target->IsRegistered() || target->GetTargetIndex() != slot) {
        target.reset();
        // The slot is freed at once, so that a retry under the same name finds neither name nor slot taken.
        FreeSlot(at);
        return NO_TARGET;
    }
    m_slotTargets[at] = std::move(target);
    Top_Target* created = m_slotTargets[at].get();
    if (created->GetPartnerId() != Empty_Target::PARTNER_ID) {
        m_memMaps[at] = &created->GetMemMap();
    }
    // Higher than any order in use, so ActivateTarget moves every other target back by one and
    // puts the new one at 0. Left at -1, no other target would move and two would share order 0.
    m_activation[at] = TARGET_SLOTS;
    ActivateTarget(FIRST_TARGET_ID + slot);
    // One more than the highest occupied slot, not the number of targets: with targets in 0 and 2
    // it is 3.
    m_slotsInUse = 0;
    for (int32_t s = TARGET_SLOTS - 1; s >= 0; --s) {
        if (m_slotTargets[static_cast<size_t>(s)]) {
            m_slotsInUse = s + 1;
            break;
        }
    }
    // Done last, when the slot is complete and active, so lookups through the manager already find
    // the target.
    if (created->vtt_CreateIsrScripts() != 0) {
        // More targets than the partner registry holds: the user's build, which the registry's error
        // has named; the target goes again, as if it had never been made.
        FreeSlot(at);
        // Takes back the shift made by ActivateTarget: orders 1 and 2 become 0 and 1 again, and
        // the target that was active before is active once more.
        for (size_t s = 0; s < TARGET_SLOTS; ++s) {
            if (SlotState(s) == 0 && m_activation[s] > 0) {
                --m_activation[s];
            }
        }
        m_slotsInUse = 0;
        for (int32_t s = TARGET_SLOTS - 1; s >= 0; --s) {
            if (m_slotTargets[static_cast<size_t>(s)]) {
                m_slotsInUse = s + 1;
                break;
            }
        }
        return NO_TARGET;
    }
    return slot;
}

// ---- Source files and interrupt scripts -----------------------------------------------------------

bool Top_Obj_Mgr::IsValidDynamicPartnerIndex(int32_t slot, int32_t kind) {
    // Tells whether the partner in the slot is a source file or an interrupt script, as asked. The
    // partner id that marks each kind depends on the family of the partner's target, so a partner
    // without a target is neither.
    if (kind != KIND_ISR_SCRIPT && kind != KIND_SOURCE) {
        TheScreen().FatalInternalError(" Top_Obj_Mgr::IsValidDynamicPartnerIndex", "");
    }
    CheckPartnerIndex(slot);
    const Top_Partner* partner = m_partners[static_cast<size_t>(slot)];
    if (!partner || partner->GetTargetIndex() == NO_TARGET) {
        return false;
    }
    const Target_Settings_Row& row = TheSettings().GetTargetInfo(GetTargetFamily(partner->GetTargetIndex()));
    return partner->GetPartnerId() == (kind == KIND_SOURCE ? row.sourcePartnerId : row.isrScriptPartnerId);
}

// Walks the registry upwards through one target's partners of the given kind. A negative iterator
// starts at slot 0, and so does the -2 left at the end; callers have to stop at the first result
// of 1.
int32_t Top_Obj_Mgr::NextPartner(int32_t targetIndex, int32_t kind, int32_t& iterator) {
    for (int32_t slot = iterator < 0 ? 0 : iterator + 1; slot < PARTNER_SLOTS; ++slot) {
        const Top_Partner* partner = m_partners[static_cast<size_t>(slot)];
        if (partner && partner->GetTargetIndex() == targetIndex && IsValidDynamicPartnerIndex(slot, kind)) {
            iterator = slot;
            return 0;
        }
    }
    iterator = -2;
    return 1;
}

// Compares the path as given, directory included, and ignores only case. The slot is written only
// when the result is 0.
int32_t Top_Obj_Mgr::FindSourceByName(const char* path, int32_t targetIndex, int32_t& slot) {
    if (!path || !*path || targetIndex < 0 || targetIndex >= TARGET_SLOTS ||
        !IsValidTargetIndex(targetIndex, true)) {
        return 1;
    }
    int32_t it = -1;
    while (NextPartner(targetIndex, KIND_SOURCE, it) == 0) {
        File_Name name;
        if (m_partners[static_cast<size_t>(it)]->vtp_GetFileName(name, false) == 0 &&
            Text::CompareNoCase(name.path(), path) == 0) {
            slot = it;
            return 0;
        }
    }
    return 1;
}

// Returns 0 only if a new source was added; a path the target already has gives 1, like an invalid
// target.
int32_t Top_Obj_Mgr::AddSourceFile(const char* path, int32_t targetIndex, SymbolTable* table,
                                   int32_t sourcePriority) {
    if (targetIndex < 0 || targetIndex >= TARGET_SLOTS || !IsValidTargetIndex(targetIndex, true)) {
        return 1;
    }
    int32_t existing = 0;
    if (FindSourceByName(path, targetIndex, existing) == 0) {
        return 1;
    }
    int32_t partnerId = TheSettings().GetSourcePartnerId(GetTargetFamily(targetIndex));
    auto source =
        std::make_unique<SourceCodeFile>(*this, targetIndex, table, path, sourcePriority, partnerId);
    // The registry was full. The source is destroyed on return, since a partner without a slot
    // could not be found again.
    if (!source->IsRegistered()) {
        return 1;
    }
    m_sources.push_back(std::move(source));
    return 0;
}

// The slot must hold a source file from m_sources; anything else is fatal. No return follows the
// error call, so the function relies on it not coming back.
SourceCodeFile* Top_Obj_Mgr::GetSource(int32_t slot) {
    CheckPartnerIndex(slot);
    for (const std::unique_ptr<SourceCodeFile>& source : m_sources) {
        if (source.get() == m_partners[static_cast<size_t>(slot)] &&
            IsValidDynamicPartnerIndex(slot, KIND_SOURCE)) {
            return source.get();
        }
    }
    TheScreen().FatalInternalError("Top_Obj_Mgr::GetSource()", "");
}

int32_t Top_Obj_Mgr::GetPartnerFileName(int32_t slot, File_Name& path) const {
    path.set("");
    if (slot < 0 || slot >= PARTNER_SLOTS || !m_partners[static_cast<size_t>(slot)]) {
        return 1;
    }
    int32_t result = m_partners[static_cast<size_t>(slot)]->vtp_GetFileName(path, false);
    // A path that was filled in counts as success even if the partner reported a failure; only an
    // empty path passes on the partner's own result.
    return path.is_empty() ? result : 0;
}

void Top_Obj_Mgr::DeleteSourceFiles(int32_t targetIndex) {
    // The list owns the sources, so erasing an entry destroys it and gives its registry slot back.
    std::erase_if(m_sources, [targetIndex](const std::unique_ptr<SourceCodeFile>& source) {
        return source->GetTargetIndex() == targetIndex;
    });
}

void Top_Obj_Mgr::DeleteIsrScripts(int32_t targetIndex) {
    // Checks the table directly instead of using GetTarget, so an empty slot is skipped and no
    // empty target is created.
    if (targetIndex >= 0 && targetIndex < TARGET_SLOTS && m_slotTargets[static_cast<size_t>(targetIndex)]) {
        m_slotTargets[static_cast<size_t>(targetIndex)]->DeleteIsrScripts();
    }
}

void Top_Obj_Mgr::DeleteAllSourcesAndIsrScripts() {
    for (int32_t slot = 0; slot < TARGET_SLOTS; ++slot) {
        DeleteIsrScripts(slot);
    }
    m_sources.clear();
}

int32_t Top_Obj_Mgr::CountIsrScripts() {
    int32_t count = 0;
    for (const std::unique_ptr<Top_Target>& target : m_slotTargets) {
        count += target ? target->CountIsrScripts() : 0;
    }
    return count;
}

bool Top_Obj_Mgr::AnyIsrScriptLoaded() {
    int32_t it = NO_TARGET;
    while (NextTarget(it) == 0) {
        // Every interrupt source has its script partner; only one with a file can run.
        for (const std::unique_ptr<Script_Partner>& script : m_slotTargets[Mask(it)]->GetIsrScripts()) {
            File_Name file;
            if (script->vtp_GetFileName(file, false) == 0) {
                return true;
            }
        }
    }
    return false;
}

// Makes a script partner for one interrupt of a target and hands it over to that target. Returns 1
// if the target is invalid, its family has no interrupt scripts, or no registered script could be
// made.
int32_t Top_Obj_Mgr::AddIsrScript(const char* path, int32_t targetIndex, int32_t interruptNumber,
                                  int32_t scriptKind) {
    if (targetIndex < 0 || targetIndex >= TARGET_SLOTS || !IsValidTargetIndex(targetIndex, true)) {
        return 1;
    }
    int32_t partnerId = TheSettings().GetIsrScriptPartnerId(GetTargetFamily(targetIndex));
    if (partnerId == kNoPartner) {
        return 1;
    }
    char name[File_Name::BUFFER_SIZE];
    // For a target named "Sim" the script is called "Sim_ISR". The request only points to this
    // local buffer, which is gone when the function returns.
    std::snprintf(name, sizeof name, "%s_ISR", GetTargetName(targetIndex));
    Script_Request request;
    request.targetIndex = targetIndex;
    request.partnerId = partnerId;
    request.scriptKind = scriptKind;
    request.name = name;
    request.path = path ? path : "";
    request.interruptNumber = interruptNumber;
    std::unique_ptr<Script_Partner> script = m_scriptFactory.CreateIsr(*this, request);
    if (!script || !script->IsRegistered()) {
        return 1;
    }
    // From here on the target owns the script, and DeleteIsrScripts on the target removes it.
    m_slotTargets[static_cast<size_t>(targetIndex)]->AdoptIsrScript(std::move(script));
    return 0;
}

// Returns null after reporting an internal error if the target or the script does not exist, so
// callers still have to check.
Script_Partner* Top_Obj_Mgr::GetIsrScript(int32_t targetIndex, int32_t interruptNumber) {
    Script_Partner* script = nullptr;
    if (targetIndex >= 0 && targetIndex < TARGET_SLOTS && m_slotTargets[static_cast<size_t>(targetIndex)]) {
        script = m_slotTargets[static_cast<size_t>(targetIndex)]->GetIsrScript(interruptNumber);
    }
    if (!script) {
        TheScreen().InternalError("Unable to find IsrScript, Top_Obj_Mgr::GetIsrScript()", "");
    }
    return script;
}

// ---- Report ---------------------------------------------------------------------------------------

int32_t Top_Obj_Mgr::WriteObjectReport(const char* path) {
    // Written beside the name and renamed over it when whole.
    File_Name file;
    Replaced_File report;
    FILE* out = file.set(path ? path : "") == 0 ? report.Open(file.path()) : nullptr;
    if (!out) {
        TheScreen().Warning("Top Object report file for writing. ", path ? path : "");
        return 1;
    }
    Settings& settings = TheSettings();
    // Every registry slot gets a line, free ones included, so the line position matches the slot
    // number.
    for (int32_t slot = 0; slot < PARTNER_SLOTS; ++slot) {
        Top_Partner* partner = m_partners[static_cast<size_t>(slot)];
        int32_t targetIndex = partner ? partner->GetTargetIndex() : NO_TARGET;
        const char* window =
            partner ? settings.GetWindowTypeName(partner->GetPartnerId()) : "-Invalid Win Name-";
        // Also guards the name lookup below, since it is false for a free slot and partner is null
        // there.
        bool isSource = partner && IsValidDynamicPartnerIndex(slot, KIND_SOURCE);
        File_Name name;
        if (isSource) {
            partner->vtp_GetFileName(name, false);
        }
        std::fprintf(out, "%02d,  TargetIndex %d,  TgtName: %s,  Win: %s,  %s,  File: %s,\n", slot,
                     targetIndex, GetTargetName(targetIndex), window, isSource ? "YesSrc" : "NotSrc",
                     isSource ? name.path() : "-Invalid-");
    }
    // Until this succeeds the report has not taken the place of an earlier one under the same
    // name.
    if (!report.Commit()) {
        TheScreen().Warning("Unable to write the object report file", path ? path : "");
        return 1;
    }
    return 0;
}
