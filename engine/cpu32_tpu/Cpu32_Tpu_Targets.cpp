#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"

#include "engine/framework/run/Target_Factory.h"

void RegisterCpu32TpuTargets(Target_Factory& /*factory*/, Script_Program /*program*/) {
    // No CPU32 or TPU target of this library is complete yet: the framework's own placeholders stay
    // registered until each one is.
}
