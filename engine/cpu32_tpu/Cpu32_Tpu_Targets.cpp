/*
 * Fills a target factory with functions that build CPU32 and TPU targets when they are asked for.
 * The two simulators are registered together, while the board target comes with a port picker and
 * the test bed. The picker works in steps: it keeps a port that already works, gives up with a
 * notice when none is usable, and otherwise settles on one.
 */
#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"

#include "common/Screen.h"
#include "engine/cpu32_tpu/Bdm32_Target.h"
#include "engine/cpu32_tpu/Bdm_Parallel_Port.h"
#include "engine/cpu32_tpu/Sim_Cpu32.h"
#include "engine/cpu32_tpu/Test_Bed32.h"
#include "engine/cpu32_tpu/Tpu_Sim_Target.h"
#include "engine/framework/run/Target_Factory.h"

void RegisterCpu32TpuTargets(Target_Factory& factory, Script_Program /*program*/) {
    // Every program simulates a CPU32 alike.
    factory.SetCreator(TARGET_CLASS_SIM32, [](Top_Obj_Mgr& manager, const Target_Request& r) {
        return std::make_unique<Sim_Cpu32>(manager, r.slot, r.subType);
    });
    factory.SetCreator(TARGET_CLASS_TPU_SIM, [](Top_Obj_Mgr& manager, const Target_Request& r) {
        return std::make_unique<Tpu_Sim_Target>(manager, r.slot, r.subType);
    });
}

void RegisterBdm32Target(Target_Factory& factory) {
    factory.SetCreator(TARGET_CLASS_BDM32, [](Top_Obj_Mgr& manager, const Target_Request& r) {
        // The board can be asked only through a built target, so one is made first and destroyed
        // again when nothing answers.
        auto target = std::make_unique<Bdm32_Target>(manager, r.slot, r.subType, r.port);
        // A board that did not answer is no target.
        return target->HasHardware() ? std::unique_ptr<Top_Target>(std::move(target)) : nullptr;
    });
    // No dialog is passed, so with several usable ports the last one is kept.
    factory.SetPortPicker([](int32_t& port) { return select_bdm_port(port); });
    // The bed compares a simulator with a board, so it exists only where boards do.
    RegisterTestBed32(factory);
}

int32_t select_bdm_port(int32_t& port, const std::function<int32_t(int32_t& port)>& dialog) {
    if (bdm_port_state(port)) {
        return 0;
    }
    if (bdm_count_ports(port) == 0) {
        TheScreen().Notice(
            "Unable to establish a BDM connection to the hardware. Perhaps no hardware is connected "
            "to you parallel port or the cable is loose.  Sorry.",
            "");
        return 1;
    }
    int32_t last = port;
    if (bdm_count_ports(last) <= 1 || !dialog) {
        port = last;
        return 0;
    }
    // A dialog result of 2 means cancelled and becomes 1, the same failure code as having no port.
    return dialog(port) == 2 ? 1 : 0;
}
