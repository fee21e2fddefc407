/*
 * Manages the interrupt scripts of one target from its main script, which runs commands of its own
 * like any other script. Load and close commands arrive through vts_ExecuteCommand, are turned
 * into interrupt numbers and end in LoadIsr or CloseIsr, after which the loaded and active masks
 * are rebuilt from the scripts themselves. GetReadyIsrMask offers the interrupts that may be
 * started, and ActivateOneIsr rewinds the chosen script and puts it in the tick cue. Restarts and
 * run commands are passed on to the interrupt scripts before the main script takes them.
 */
#include "engine/scripting/run/PrimaryScript.h"

#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"

// The interrupt number -1 is what makes IsPrimary() true, and with it selects the main script's
// branch in the IsrScript methods.
PrimaryScript::PrimaryScript(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t scriptKind,
                             const char* targetName, int32_t interruptCount)
    : IsrScript(manager, targetIndex, partnerId, scriptKind, -1, targetName, "PRIMARY_SCRIPT"),
      m_interruptCount(interruptCount) {}

template <typename Visit> void PrimaryScript::ForEachIsr(Visit visit) {
    Top_Obj_Mgr& manager = GetManager();
    int32_t it = -1;
    Top_Obj_Mgr::InitPartnerLoop(it);
    while (manager.NextPartner(GetTargetIndex(), Top_Obj_Mgr::KIND_ISR_SCRIPT, it) == 0) {
        // The cast guards the visitor: a partner that is not an IsrScript is skipped and the loop
        // goes on.
        if (auto* script = dynamic_cast<IsrScript*>(manager.GetPartner(it))) {
            visit(*script);
        }
    }
}

IsrScript* PrimaryScript::FindIsr(int32_t number) {
    return dynamic_cast<IsrScript*>(GetManager().GetIsrScript(GetTargetIndex(), number));
}

// ---- The masks ------------------------------------------------------------------------------------

void PrimaryScript::RefreshIsrMasks() {
    // The masks are built from nothing each time, so the bit of a closed or finished script needs
    // no clearing of its own. Interrupt 40 lands in word 40 / 32 = 1 as bit 40 % 32 = 8.
    m_loaded.fill(0);
    m_active.fill(0);
    ForEachIsr([this](IsrScript& script) {
        File_Name path;
        if (script.vtp_GetFileName(path, false) == 0) {
            SetBit(m_loaded, script.GetInterruptNumber());
        }
        if (script.IsInTickCue()) {
            SetBit(m_active, script.GetInterruptNumber());
        }
    });
}

uint32_t PrimaryScript::GetReadyIsrMask(int32_t word) const {
    // With interrupts 1 and 2 loaded (0x6) and 1 running (0x2) the result is 0x4, so only 2 may
    // start. A running script is held back until its bit is gone, and is not restarted halfway.
    return GetLoadedMask(word) & ~GetActiveMask(word);
}

int32_t PrimaryScript::ActivateOneIsr(int32_t number) {
    if (number < 0 || number >= m_interruptCount) {
        TheScreen().InternalError("Bad ISR number passed to ActivateOneIsr()", "");
        return 1;
    }
    SetBit(m_active, number);
    IsrScript* script = FindIsr(number);
    if (!script) {
        TheScreen().InternalError("Bad isr, PrimaryScript::ActivateOneIsr()", "");
        return 1;
    }
    // The script is rewound with its file kept, so an interrupt does not reread the file from
    // disk, and without being queued, because it must first be known to have a command to run.
    script->vts_Restart(false, true);
    if (script->IsDone()) {
        // Its file failed to load, so it has no command to run: it ends at once, or its active bit would
        // stay set and its interrupt would never be served or reported again.
        script->vts_DoScriptIsDone();
        return 0;
    }
    GetManager().AddToTickCue(script);
    return 0;
}

// ---- Loading and closing --------------------------------------------------------------------------

int32_t PrimaryScript::LoadIsr(const char* file, int32_t number) {
    File_Name full;
    // The null test stands first because set() would otherwise be given the null pointer; the
    // warning then shows an empty name.
    if (!file || full.set(file) != 0) {
        TheScreen().Warning("Unable to load the following file\n", file ? file : "");
        return 1;
    }
    TheSettings().MakeFullPath(full);
    IsrScript* script = FindIsr(number);
    if (!script) {
        return 1;
    }
    // The empty report path makes LoadFile derive the report's name from the script's. The result
    // kept is that of this load, whatever the restart below does.
    const int32_t result = script->LoadFile(full.path(), "");
    script->vts_Restart(false, false);
    // Only now is the interrupt offered by GetReadyIsrMask, since the loaded bit comes from the
    // file name that a successful load has stored.
    RefreshIsrMasks();
    return result;
}

void PrimaryScript::CloseIsr(int32_t number) {
    if (IsrScript* script = FindIsr(number)) {
        script->Close();
    }
    RefreshIsrMasks();
}

int32_t PrimaryScript::DoIsrFileCommand(int32_t commandId) {
    TopScriptHelper& parser = GetParser();
    // The owner is found through the parser's target, the one the command addresses, which need
    // not be the target this script belongs to. The arguments still come from this script's
    // parser.
    auto* owner =
        dynamic_cast<PrimaryScript*>(GetManager().GetTarget(parser.GetTargetIndex())->GetPrimaryScript());
    if (!owner) {
        // A target without interrupt scripts: its executor answers the command.
        return IsrScript::vts_ExecuteCommand(commandId);
    }
    const auto channel = [&parser](int32_t n) { return static_cast<int32_t>(parser.GetIntArg(n)); };
    switch (commandId) {
    case CMD_LOAD_ISR:
    case CMD_LOAD_CHAN_ISR:
        owner->LoadIsr(parser.GetStringArg(0), channel(1));
        break;
    case CMD_LOAD_DATA_ISR:
        // Data transfer interrupts follow the 32 channel interrupts, so channel 3 becomes
        // interrupt 32 + 3 = 35.
        owner->LoadIsr(parser.GetStringArg(0), ETPU_FIRST_DATA_INTERRUPT + channel(1));
        break;
    case CMD_LOAD_EXCEPTION_ISR:
        owner->LoadIsr(parser.GetStringArg(0), ETPU_EXCEPTION_INTERRUPT);
        break;
    case CMD_CLOSE_ISR:
    case CMD_CLOSE_CHAN_ISR:
        owner->CloseIsr(channel(0));
        break;
    case CMD_CLOSE_DATA_ISR:
        owner->CloseIsr(ETPU_FIRST_DATA_INTERRUPT + channel(0));
        break;
    // Reached by CMD_CLOSE_EXCEPTION_ISR. A new command id inside the range tested by
    // vts_ExecuteCommand needs a case of its own, or it would close the exception script.
    default:
        owner->CloseIsr(ETPU_EXCEPTION_INTERRUPT);
        break;
    }
    // The windows' lists of scripts are built anew.
    GetManager().SetScriptsChanged();
    return 0;
}

int32_t PrimaryScript::vts_ExecuteCommand(int32_t commandId) {
    // Relies on the load and close commands having adjacent ids, from CMD_LOAD_ISR up to
    // CMD_CLOSE_EXCEPTION_ISR.
    if (commandId >= CMD_LOAD_ISR && commandId <= CMD_CLOSE_EXCEPTION_ISR) {
        return DoIsrFileCommand(commandId);
    }
    return IsrScript::vts_ExecuteCommand(commandId);
}

// ---- Restart and run commands ---------------------------------------------------------------------

void PrimaryScript::vts_Restart(bool add, bool keepFile) {
    ForEachIsr([](IsrScript& script) { script.vts_Restart(false, false); });
    RefreshIsrMasks();
    // The refresh above takes the active bits from cue membership, which a restart does not end,
    // so they are cleared here by hand. Otherwise a script interrupted by the reset would still
    // count as running.
    m_active.fill(0);
    Top_Script::vts_Restart(add, keepFile);
}

int32_t PrimaryScript::set_to_running(int32_t runType, int32_t count, int32_t extra) {
    ForEachIsr([&](IsrScript& script) { script.set_to_running(runType, count, extra); });
    return IsrScript::set_to_running(runType, count, extra);
}
