#pragma once
// The console runner's run of its project: read the project, let its build script create the targets
// and the project load their files, reset, go, and drive the run loop until the run stops. A script's
// exit command ends the process from inside the loop with the test's verdict; every other way out of
// the run returns here.

#include <cstdint>

class Top_Obj_Mgr;

// Always 1: the run ended without exit, or never started.
int32_t RunProjectFromCommandLine(Top_Obj_Mgr& manager);
