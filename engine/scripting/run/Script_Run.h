#pragma once
// The script library's wiring: the creators of the targets' scripts, and the driving program's side of
// the commands a script leaves to it.

#include "engine/framework/run/Script_Factory.h"

#include <cstdint>

class Top_Obj_Mgr;

// Installs the script creators in the manager's factory; made before any target exists.
void InstallScriptRun(Top_Obj_Mgr& manager, Script_Program program);

// The interrupt sources of the target type whose main script has that partner kind: 65 on the eTPU
// types, 16 on the TPU, 0 on a type without interrupt scripts.
int32_t InterruptScriptCount(int32_t scriptPartnerId);

// Carries out the pending script's deferred command for its target (back up, read, carry out, advance,
// clear the request); 0 when the command was carried out, 1 when it failed or nothing was pending.
int32_t ServicePendingScript(Top_Obj_Mgr& manager);
