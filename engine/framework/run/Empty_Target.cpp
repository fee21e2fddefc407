/*
 * Builds the target on an Empty_Mem_Map of its own, under NO_TARGET and PARTNER_ID.
 */
#include "engine/framework/run/Empty_Target.h"

#include "engine/framework/memory/Empty_Mem_Map.h"

Empty_Target::Empty_Target(Top_Obj_Mgr& manager)
    : Top_Target(manager, NO_TARGET, PARTNER_ID, 0,
                 std::make_unique<Empty_Mem_Map>(manager, NO_TARGET, PARTNER_ID), nullptr, nullptr) {}
