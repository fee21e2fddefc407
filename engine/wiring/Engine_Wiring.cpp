#include "engine/wiring/Engine_Wiring.h"

#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"
#include "engine/etpu/sim/ETpuDbgTarget.h"
#include "engine/etpu/sim/ETpuModelTarget.h"
#include "engine/etpu/sim/ETpu_Sim_Target.h"
#include "engine/framework/run/Settings_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/mc33816/Mc33816SimTarget.h"
#include "engine/scripting/run/Script_Run.h"

void WireEngine(Top_Obj_Mgr& manager, Script_Program program) {
    // Stateless, and wanted for as long as any manager may read a project.
    static Settings_Link settingsLink;
    manager.SetSettingsLink(&settingsLink);
    InstallScriptRun(manager, program);
    RegisterETpuSimTarget(manager.GetTargetFactory());
    // The reference model and the test bed belong to the windowed and the console program only.
    if (program == Script_Program::VREX || program == Script_Program::VREX_CL) {
        RegisterETpuModelTargets(manager.GetTargetFactory());
    }
    // Only the windowed program reaches hardware.
    if (program == Script_Program::VREX) {
        RegisterETpuDbgTarget(manager.GetTargetFactory());
        RegisterBdm32Target(manager.GetTargetFactory());
    }
    RegisterMc33816SimTarget(manager.GetTargetFactory());
    RegisterCpu32TpuTargets(manager.GetTargetFactory(), program);
}
