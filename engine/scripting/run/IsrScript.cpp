/*
 * Adds to the command-by-command run of Top_Script what a script needs when it serves one
 * interrupt: file names of its own, the commands that clear the interrupt, and a check at the end
 * that it was cleared. A main script shares the class with a negative interrupt number, and the
 * file name methods then hand over to Top_Script, which keeps the names with the target. Loading,
 * running out of commands and closing all change what the main script's masks are derived from, so
 * vts_DoScriptIsDone and Close both have it rebuild them.
 */
#include "engine/scripting/run/IsrScript.h"

#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Target_Tables.h"
#include "engine/scripting/run/PrimaryScript.h"

namespace {

constexpr const char* kCodeTagInIsr =
    "The at_code_tag(\"tag\"); and at_code_tag_ex(\"tag\"); script commands are\nnot supported from from "
    "within script ISR files.\n";
constexpr const char* kClearUnknown =
    "Internal diagnostics has detected an attempt to clear an interupt of unknown origin";
constexpr const char* kCisrOutside =
    "PrimaryScript command \"clear_this_cisr()\" called from outside a valid ISR";
constexpr const char* kIntrOutside =
    "PrimaryScript command \"clear_this_intr()\" called from outside a valid ISR";
constexpr const char* kNoFlags = "Unable to determine interrupt state, IsrScript::vts_DoScriptIsDone()";

constexpr const char* kTpuNotCleared =
    "A ISR has completed without the associated bit in the CISR register getting cleared.\r\nIn the "
    "Simulator this causes a lockout or race condition.\r\nIt is recommended that a clear_cisr script "
    "command be aded to the ISR's script command file.";
constexpr const char* kChannelNotCleared =
    "A CHANNEL ISR has completed without the associated bit in the CICR register getting set.\nIn the "
    "Simulator this causes a lockout or race condition.\nIt is recommended that the following script "
    "command be added to the ISR's script command file.\n\n\t\tclear_this_intr();\n\n";
constexpr const char* kDataNotCleared =
    "A DATA TRANSFER ISR has completed without the associated bit in the DTRCR register getting set.\nIn "
    "the Simulator this causes a lockout or race condition.\nIt is recommended that the following script "
    "command be added to the ISR's script command file.\n\n\t\tclear_this_intr();\n";
constexpr const char* kExceptionNotCleared =
    "A Global Exception ISR has completed without the GEC field in the MCR register getting set.\nIn the "
    "Simulator this causes a lockout or race condition.\nIt is recommended that the following script "
    "command be added to the ISR's script command file.\n\n\t\tclear_this_intr();\n";
constexpr const char* kOtherNotCleared = "Interrupting source not cleared at end of script ISR file";

// The target type has to be tested first: the TPU numbers its interrupts from 0 as well, so its
// interrupt 5 would otherwise get the eTPU channel text. On the other targets 5 gives the channel
// text, 40 the data transfer text and 64 the exception text, while a number outside 0..64 falls
// through to the general one.
const char* NotClearedText(int32_t targetType, int32_t interrupt) {
    if (targetType == target_type::TPU_SIM) {
        return kTpuNotCleared;
    }
    if (interrupt >= 0 && interrupt < ETPU_FIRST_DATA_INTERRUPT) {
        return kChannelNotCleared;
    }
    if (interrupt >= ETPU_FIRST_DATA_INTERRUPT && interrupt < ETPU_EXCEPTION_INTERRUPT) {
        return kDataNotCleared;
    }
    return interrupt == ETPU_EXCEPTION_INTERRUPT ? kExceptionNotCleared : kOtherNotCleared;
}

} // namespace

IsrScript::IsrScript(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t scriptKind,
                     int32_t interruptNumber, const char* macroName, const char* label)
    : Top_Script(manager, targetIndex, partnerId, scriptKind, macroName, interruptNumber),
      m_interruptNumber(interruptNumber) {
    // Only the display text is set here; the path stays unset until a file is loaded, and
    // vtp_GetFileName reports the script as not loaded until then.
    m_scriptFile.set_text(label ? label : "");
}

IsrScript::~IsrScript() = default;

// Looked up through the target on each call. The cast gives null when the target's main script is
// a plain Top_Script, so callers test the result before use.
PrimaryScript* IsrScript::MainScript() const {
    return dynamic_cast<PrimaryScript*>(GetManager().GetTarget(GetTargetIndex())->GetPrimaryScript());
}

int32_t IsrScript::vtp_GetFileName(File_Name& out, bool relative) {
    if (IsPrimary()) {
        return Top_Script::vtp_GetFileName(out, relative);
    }
    // The result is what RefreshIsrMasks takes as the sign of a loaded script, so an empty path
    // must give 1 here. The emptiness test also keeps an empty path from being made relative.
    out.copy(m_scriptFile);
    if (relative && !out.is_empty()) {
        TheSettings().MakeRelativePath(out);
    }
    return out.is_empty() ? 1 : 0;
}

int32_t IsrScript::vts_SetFileName(const char* path) {
    return IsPrimary() ? Top_Script::vts_SetFileName(path) : m_scriptFile.set(path);
}

int32_t IsrScript::vts_GetReportFileName(File_Name& out) {
    if (IsPrimary()) {
        return Top_Script::vts_GetReportFileName(out);
    }
    out.copy(m_reportFile);
    return out.is_empty() ? 1 : 0;
}

int32_t IsrScript::vts_SetReportFileName(const char* path) {
    return IsPrimary() ? Top_Script::vts_SetReportFileName(path) : m_reportFile.set(path);
}

int32_t IsrScript::vts_ExecuteCommand(int32_t commandId) {
    switch (commandId) {
    case CMD_AT_CODE_TAG:
    case CMD_AT_CODE_TAG_EX:
        if (!IsPrimary()) {
            // Nothing wakes an interrupt script from a code tag: it would never end.
            TheScreen().Warning(kCodeTagInIsr, FormatLocation());
            return 1;
        }
        break;
    case CMD_CLEAR_THIS_CISR:
    case CMD_CLEAR_THIS_INTR:
        // A main script has no interrupt number to clear, so both commands are refused there. An
        // interrupt script clears the number it was constructed with; the command takes no
        // argument for it.
        if (IsPrimary()) {
            TheScreen().Warning(commandId == CMD_CLEAR_THIS_CISR ? kCisrOutside : kIntrOutside,
                                FormatLocation());
            return 1;
        }
        if (GetManager().GetTarget(GetTargetIndex())->vtt_ClearInterrupt(m_interruptNumber) != 0) {
            TheScreen().InternalError(kClearUnknown, "");
            return 1;
        }
        return 0;
    default:
        break;
    }
    return Top_Script::vts_ExecuteCommand(commandId);
}

void IsrScript::vts_DoScriptIsDone() {
    // The rebuild comes before the early return because it is needed for a main script's end as
    // well as for an interrupt script's.
    if (PrimaryScript* main = MainScript()) {
        main->RefreshIsrMasks();
    }
    if (IsPrimary()) {
        return;
    }
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    bool pending = false;
    bool enabled = false;
    if (target->vtt_GetInterruptFlags(m_interruptNumber, pending, enabled) != 0) {
        TheScreen().InternalError(kNoFlags, "");
        return;
    }
    // Both flags are needed for the warning. An interrupt that is pending but disabled would not
    // start the script again, whereas one that is pending and enabled would do so as soon as its
    // script is ready.
    if (pending && enabled) {
        TheScreen().Warning(NotClearedText(target->GetFamily(), m_interruptNumber), "");
    }
}

void IsrScript::Close() {
    // Taken out of the cue first, so that the manager does not tick a script whose text and
    // commands are being dropped.
    if (IsInTickCue()) {
        GetManager().RemoveFromTickCue(this);
    }
    // The label stays: it names the interrupt source, not the file.
    m_scriptFile.clear();
    m_reportFile.clear();
    Flat_Static_File* text = nullptr;
    // A script without loaded text answers 1 and leaves the pointer null, so closing a script that
    // was never loaded, or closing it twice, frees nothing.
    if (vtp_GetTextFile(text) == 0) {
        text->free_lines();
    }
    // A closed script must have nothing left to run should anything restart it.
    GetParser().Clear();
    // Has to come last: the rebuild reads the file name and the cue membership, and only after the
    // steps above do both say that this interrupt has no script.
    if (PrimaryScript* main = MainScript()) {
        main->RefreshIsrMasks();
    }
}
