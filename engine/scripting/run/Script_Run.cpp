/*
 * Connects the scripts to the program that drives them. At start-up it hands the manager the
 * functions that create main and interrupt scripts, choosing the class of a main script by whether
 * its target type has interrupts to serve. During a run a script leaves certain commands pending
 * instead of executing them in its tick, and ServicePendingScript then carries out the one
 * pending, outside that tick. It moves the script back to the deferred command, reads the
 * arguments there and moves on.
 */
#include "engine/scripting/run/Script_Run.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/Target_Tables.h"
#include "engine/scripting/run/PrimaryScript.h"
#include "engine/scripting/run/Top_Script.h"

int32_t InterruptScriptCount(int32_t scriptPartnerId) {
    const Settings& settings = TheSettings();
    const int32_t type = settings.GetPartnerTarget(scriptPartnerId);
    // The range test must come before the lookup, so that a partner kind that belongs to no target
    // type is not used to ask for an interrupt script.
    if (type <= 0 || type >= kTargetTypeCount || settings.GetIsrScriptPartnerId(type) == kNoPartner) {
        return 0;
    }
    return type == target_type::TPU_SIM ? TPU_INTERRUPT_COUNT : ETPU_INTERRUPT_COUNT;
}

void InstallScriptRun(Top_Obj_Mgr& manager, Script_Program program) {
    auto mainScript = [](Top_Obj_Mgr& m, const Script_Request& r) -> std::unique_ptr<Script_Partner> {
        const int32_t interrupts = InterruptScriptCount(r.partnerId);
        // A count of 0 selects the plain Top_Script, which is how MainScript() and
        // DoIsrFileCommand come to find no PrimaryScript on such a target.
        if (interrupts > 0) {
            return std::make_unique<PrimaryScript>(m, r.targetIndex, r.partnerId, r.scriptKind, r.name,
                                                   interrupts);
        }
        return std::make_unique<Top_Script>(m, r.targetIndex, r.partnerId, r.scriptKind, r.name, 1);
    };
    // The request's path is the label that names the interrupt source; the file comes with load_isr.
    auto isrScript = [](Top_Obj_Mgr& m, const Script_Request& r) -> std::unique_ptr<Script_Partner> {
        return std::make_unique<IsrScript>(m, r.targetIndex, r.partnerId, r.scriptKind, r.interruptNumber,
                                           r.name, r.path);
    };
    manager.GetScriptFactory().SetCreators(mainScript, isrScript, program);
}

namespace {

int32_t LoadExecutable(Top_Obj_Mgr& manager, Script_Partner& script) {
    File_Name file;
    if (file.set(script.GetStringArg(0)) != 0) {
        TheScreen().Warning("Unable to load the following file\n", script.GetStringArg(0));
        return 1;
    }
    Settings& settings = TheSettings();
    settings.MakeFullPath(file);
    // The target the command addresses, which can differ from the one the script belongs to.
    Top_Target* target = manager.GetTarget(script.GetCommandTarget());
    // Lets the target name the script line while the code loads. It is reset straight after, so
    // that a later load from elsewhere is not attributed to this line.
    target->SetLoadOrigin(script.FormatLocation());
    const int32_t result = target->vtt_LoadCode(file.path());
    target->SetLoadOrigin(nullptr);
    // With its alert off the load says nothing, and a run that never loaded its code could pass.
    if (result != 0 && !settings.is(ALERT_ON_CODE_LOAD_FAILURE)) {
        TheScreen().Error("Unable to load the following executable file\n", file.path());
    }
    return result;
}

} // namespace

int32_t ServicePendingScript(Top_Obj_Mgr& manager) {
    Script_Partner* script = nullptr;
    if (manager.GetPendingScript(script) != 0) {
        return 1;
    }
    // The tick that deferred the command has already moved the cursor on, so without this step the
    // command id and the arguments below would be those of a later instruction.
    script->Backup();
    // Starts as failed, so the branch for an unexpected command needs no result of its own.
    int32_t result = 1;
    const int32_t id = script->GetCommandId();
    if (id == CMD_LOAD_EXECUTABLE) {
        result = LoadExecutable(manager, *script);
    } else if (id == CMD_DUMP_FILE || id == CMD_SAVE_TRACE_BUFFER) {
        result = manager.GetTarget(script->GetCommandTarget())->DoFileRequestCommand(script->GetParser(), id);
    } else {
        // Only the commands the program's factory defers can be pending.
        TheScreen().InternalError("Bad pending script command, ServicePendingScript()",
                                  script->FormatLocation());
    }
    // Done after a failure too: the script goes on with the next command, and the cleared request
    // lets the manager take another. Only the result tells the caller what happened.
    script->Advance();
    manager.ClearPendingScript();
    return result;
}
