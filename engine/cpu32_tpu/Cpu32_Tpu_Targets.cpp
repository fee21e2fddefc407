#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"

#include "engine/cpu32_tpu/Sim_Cpu32.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/framework/run/Target_Factory.h"

void RegisterCpu32TpuTargets(Target_Factory& factory, Script_Program /*program*/) {
    // Every program simulates a CPU32 alike; the board and test-bed targets keep the framework's forms
    // until they are complete.
    factory.SetCreator(TARGET_CLASS_SIM32, [](Top_Obj_Mgr& manager, const Target_Request& r) {
        return std::make_unique<Sim_Cpu32>(manager, r.slot, r.subType);
    });
    factory.SetCreator(TARGET_CLASS_TPU_SIM, [](Top_Obj_Mgr& manager, const Target_Request& r) {
        return std::make_unique<Tpu_Sim_Target>(manager, r.slot, r.subType);
    });
}
