#pragma once

#include <cstdint>
#include <functional>
// The CPU32 and TPU targets this library holds, registered with the object manager's target factory.
// Which of them a program carries depends on the program: only the windowed one reaches hardware.

#include "engine/framework/run/Script_Factory.h"

class Target_Factory;

void RegisterCpu32TpuTargets(Target_Factory& factory, Script_Program program);

// The CPU32 board target over the background-debug cable, with the port picker below; only programs with
// hardware access register it.
void RegisterBdm32Target(Target_Factory& factory);

// The port for a new board target: the configured one when it is connected and free, else the only
// usable one; 1 when none answers (after the notice). With more than one usable port the program's
// dialog chooses (1 when cancelled); without a dialog the last usable port is kept.
int32_t select_bdm_port(int32_t& port, const std::function<int32_t(int32_t& port)>& dialog = {});
