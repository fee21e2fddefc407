#pragma once
// The CPU32 and TPU targets this library holds, registered with the object manager's target factory.
// Which of them a program carries depends on the program: only the windowed one reaches hardware.

#include "engine/framework/run/Script_Factory.h"

class Target_Factory;

void RegisterCpu32TpuTargets(Target_Factory& factory, Script_Program program);
