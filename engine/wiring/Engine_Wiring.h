#pragma once
// The one wiring of the engine that every program carries: the object manager's link to the settings,
// the creators of the targets' scripts and the creators of the target classes the engine library holds.
// Each program calls it once, before the first build script runs.

#include "engine/framework/run/Script_Factory.h"

class Top_Obj_Mgr;

void WireEngine(Top_Obj_Mgr& manager, Script_Program program);
