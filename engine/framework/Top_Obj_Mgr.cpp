/*
 * Starts, advances and stops a simulation around one shared stop reason and one cue of partners.
 * StartRun sets the reason to STOP_RUNNING and tells the targets; each call of Run then pops
 * partners from the cue, ticks them and puts back those that ask for it, until the budget is
 * spent, a script is pending or the reason changes. StopAll records the new reason and stops the
 * targets. The manager also keeps the slot table of partners and writes and reads the MCU section
 * of the project file.
 */
#include "engine/framework/Top_Obj_Mgr.h"

#include "common/File_Name.h"
#include "engine/framework/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/Obj_Mgr_Complex_Link.h"
#include "engine/framework/Obj_Mgr_Settings_Link.h"
#include "engine/framework/Obj_Mgr_Target_Link.h"
#include "engine/framework/Project_Section.h"

#include <cstdio>

namespace {

// The answer of vtt_GetReturnAddress when there is no usable return address. StartRun assumes it
// when no target link is installed, so step-out is refused then too.
constexpr int32_t kNoReturnAddress = -4;
constexpr size_t kDescriptionLength = 1023;

} // namespace

Top_Obj_Mgr::Top_Obj_Mgr() {
    TheScreen().RegisterObjMgr(this);
}

Top_Obj_Mgr::~Top_Obj_Mgr() {
    // Another manager may have registered since, so only this object's own registration is
    // withdrawn.
    if (TheScreen().GetObjMgr() == this) {
        TheScreen().RegisterObjMgr(nullptr);
    }
}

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
    // The lowest free slot wins, so released slots are used again: with 0 to 4 taken and 2
    // released, the next partner gets 2.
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

// Only verifies that the slot still holds this partner and clears nothing; UnregisterPartner calls
// it before it frees the slot.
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
    // A run in progress refuses a new one. Mode 0 asks without a message, so the warning can be
    // left out when a step-over is requested while the target still waits on a step-over.
    if (IsRunning(0)) {
        bool repeatedStepOver = runType == RUN_STEP_OVER && m_targets &&
                                m_targets->GetActiveWaitKind(targetIndex) == RUN_STEP_OVER;
        if (!repeatedStepOver) {
            TheScreen().WarnTargetRunning();
        }
        return 1;
    }
    // Step-out is settled before any state changes, so a refusal leaves the stop reason and run
    // type as they were.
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
    m_runType = runType;
    if (m_targets) {
        int32_t it = NO_TARGET;
        while (m_targets->NextTarget(it) == 0) {
            // All targets run, but only the chosen one gets the run type. With targets 0, 1 and 2
            // and a step on 1, targets 0 and 2 get RUN_GO.
            m_targets->set_to_running(it, it == targetIndex ? runType : RUN_GO, count, extra);
        }
    }
    m_time.SetStopTime(runType);
    // Read once per run, so that Run can skip the conditions after each tick when none is enabled.
    // It is set only with m_complex installed, which EvaluateComplexBkpnts relies on.
    m_complexArmed = m_complex && m_complex->UpdateAnyEnabled() ? 1 : 0;
    return 0;
}

void Top_Obj_Mgr::StopAll(int32_t stopCode) {
    // The changed reason is what ends the loop in Run. Run calls this method again on its way out,
    // so one stop may pass through here twice, and a later code replaces an earlier one.
    m_stopReason = stopCode;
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

void Top_Obj_Mgr::Run(bool& pending, int32_t& stoppedTarget) {
    stoppedTarget = NO_TARGET;
    if (m_stopReason != STOP_RUNNING) {
        TheScreen().FatalInternalError(
            "Reentrance failure, an unlocked simulator access attempt was detected.", "");
    }
    int32_t budget = RUN_BUDGET;
    int32_t cost = 1;
    while (m_stopReason == STOP_RUNNING && !m_pendingScript) {
        // A tick's cost is charged at the top of the next turn; the first turn is charged 1. With
        // ticks of cost 100 the budget of 10,000,000 lasts for 100,000 ticks. Checking before the
        // pop means that no partner leaves the cue unticked.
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
        partner->vtp_Tick(m_stopReason, keep, cost);
        // A tick that claims no cost still uses the budget, or a burst of them would never end.
        if (cost < 1) {
            cost = 1;
        }
        // Skipped when the tick itself stopped the run, so that the tick's own stop reason is
        // kept.
        if (m_complexArmed && m_stopReason == STOP_RUNNING && EvaluateComplexBkpnts()) {
            StopAll(STOP_COMPLEX_BKPNT);
        }
        if (m_stopReason != STOP_RUNNING) {
            stoppedTarget = partner->GetTargetIndex();
        }
        // Put back before the clock is read below, since this partner may itself be the next one
        // due.
        if (keep) {
            Top_Partner::AddToTickCueNEW(partner, m_cueHead);
        }
        if (m_cueHead) {
            m_time.SetCurrentTime(m_cueHead->GetNextEventTime());
        }
        if (m_runType == RUN_STEP_ANYTHING) {
            // One tick, of whichever partner came first, completes this kind of run.
            StopAll(STOP_STOPPED);
        } else if (m_runType == RUN_TO_TIME && m_time.GetCurrentTime() >= m_time.GetStopTime()) {
            // The clock has already moved to the next event. With events at 90 and 110 and a stop
            // time of 100, the run ends after the tick at 90, with the clock at 110.
            StopAll(STOP_TIME_REACHED);
        }
    }
    // A tick or a conditional breakpoint may have set the reason without StopAll; this call makes
    // sure that the targets are stopped and their temporary breakpoints removed.
    if (m_stopReason != STOP_RUNNING) {
        StopAll(m_stopReason);
    }
    pending = m_pendingScript != nullptr;
}

// The conditions of one breakpoint must all hold, and the first breakpoint that fires ends the
// search. While its leg state is set, a breakpoint whose conditions still hold is not reported
// again; the leg state is cleared once a condition fails.
bool Top_Obj_Mgr::EvaluateComplexBkpnts() {
    int32_t count = m_complex->GetBkpntCount();
    for (int32_t position = 0; position < count; ++position) {
        uint8_t enabled = 0;
        uint8_t legState = 0;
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
            // The low seven bits select the target, so 0x83 means target 3. A condition that
            // cannot be read counts as false after the warning, whatever the failed call left in
            // holds.
            if (!m_targets || m_targets->vtt_ReadComplexBkpntData(
                                  static_cast<int32_t>(condition.target & 0x7F), condition, holds) != 0) {
                char description[kDescriptionLength + 1] = "";
                m_complex->Describe(position, cursor, description, kDescriptionLength);
                TheScreen().Warning("The following Complex Breakpoint Conditional\nis not supported by this "
                                    "target:\n\t",
                                    description);
                holds = 0;
            }
            if (!holds) {
                allTrue = false;
                break;
            }
        }
        if (!allTrue && legState) {
            m_complex->ClearLegState(position);
        }
        if (allTrue && !legState) {
            // SetLastHit has the last word: while it leaves hit at 0 the run goes on, even with
            // all conditions true.
            int32_t hit = 0;
            m_complex->SetLastHit(position, hit);
            if (hit) {
                m_stopReason = STOP_COMPLEX_BKPNT;
                return true;
            }
        }
    }
    return false;
}

void Top_Obj_Mgr::ResetAll() {
    // Emptied before the targets are reset, because a target's reset puts it into the cue again.
    Top_Partner::ClearTickCue(m_cueHead);
    m_time.ClearCurrentTime();
    if (m_targets) {
        int32_t it = NO_TARGET;
        while (m_targets->NextTarget(it) == 0) {
            m_targets->vtt_Reset(it);
        }
        // A second pass, so that all targets have been reset before the first startup script runs.
        it = NO_TARGET;
        while (m_targets->NextTarget(it) == 0) {
            m_targets->RunStartupScript(it);
        }
    }
    if (m_complex) {
        m_complex->ResetLegStates();
    }
    if (m_bkpnts) {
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

void Top_Obj_Mgr::UpdateVectorClocks() {
    if (!m_targets) {
        return;
    }
    int32_t it = NO_TARGET;
    while (m_targets->NextTarget(it) == 0) {
        m_targets->vtt_UpdateVectorClock(it);
    }
}

int32_t Top_Obj_Mgr::addPendingScript(Top_Partner* script) {
    // Only one script can wait. It also holds up the simulation, since Run ticks nothing until
    // ClearPendingScript is called.
    if (m_pendingScript) {
        TheScreen().InternalError("Invalid reentrance, Top_Obj_Mgr::addPendingScript()", "");
        return 1;
    }
    m_pendingScript = script;
    return 0;
}

int32_t Top_Obj_Mgr::GetPendingScript(Top_Partner*& script) const {
    script = m_pendingScript;
    return m_pendingScript ? 0 : 1;
}

void Top_Obj_Mgr::DumpTickCue(const char* name) {
    char path[File_Name::BUFFER_SIZE];
    // The counter keeps repeated dumps apart: the name "a" gives a000.txt and then a001.txt.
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
    File_Name build;
    if (m_settings && m_settings->GetBuildScriptName(build) == 0 && !build.is_empty()) {
        m_settings->MakeProgramRelativePath(build);
        // LoadSettings acts on each entry as it is read, so the build script, written ahead of the
        // target sections, runs before those are restored. The active target follows them for the
        // same reason.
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
    writer.WriteU32(project_file::ACTIVE_TARGET, 0, static_cast<uint32_t>(active));
    if (m_bkpnts) {
        m_bkpnts->SaveSettings(writer);
    }
    writer.EndSection(project_file::MCU, 0);
}

int32_t Top_Obj_Mgr::LoadSettings(Project_Section_Reader& reader) {
    // Emptied first, so that the loaded entries replace the present ones instead of adding to
    // them.
    m_searchList.clear();
    if (m_complex) {
        m_complex->DeleteAll();
    }
    while (reader.NextCommand() == 0) {
        switch (reader.GetCommandId()) {
        case project_file::start_object_settings: {
            int32_t kind = reader.GetIntArg(0);
            int32_t n = reader.GetIntArg(1);
            if (kind == project_file::SETTINGS && m_settings) {
                m_settings->RestoreSettings(reader);
            } else if (kind == project_file::TOP_TARGET && m_targets) {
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
        case project_file::end_object_settings:
            // Only the MCU end mark finishes the load. The end mark of an object that was passed
            // over, for example because its link is not installed, arrives here too and is
            // ignored.
            if (reader.GetIntArg(0) == project_file::MCU) {
                return 0;
            }
            break;
        case project_file::set_string: {
            int32_t key = reader.GetIntArg(0);
            const char* text = reader.GetStringArg(2);
            if (key == project_file::VREX_BUILD_NAME) {
                File_Name build;
                build.set(text);
                if (m_settings) {
                    m_settings->MakeProgramFullPath(build);
                }
                if (!m_targets || m_targets->RunBuildScriptFile(build.path()) != 0) {
                    TheScreen().Warning("Unable to run build script", text);
                    return 1;
                }
            } else if (key == project_file::SEARCH_LIST) {
                AddToSearchList(text);
            }
            break;
        }
        case project_file::set_u32:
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
