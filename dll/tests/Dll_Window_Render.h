#pragma once
// What a register-style window of a target shows: its partner's template rendered by Reg_Win_Data.

#include "dll/Dll_Engine.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/windows/Reg_Win_Data.h"

#include <gtest/gtest.h>

#include <string>

namespace dll_test {

// The render of the target's window that the menu command opens; empty (and a failure) when none.
inline std::string PartnerRender(int target, int command) {
    Top_Obj_Mgr& manager = dll::Manager();
    Top_Partner* partner =
        manager.GetPartnerClassFromDynamicFunctionCode(manager.GetDynamicFunctionCode(command, target));
    if (!partner) {
        ADD_FAILURE() << "no window " << command << " on target " << target;
        return "";
    }
    Universal_Access_Data* const* fields = nullptr;
    int32_t count = 0;
    const char* format = nullptr;
    int32_t option = 0;
    EXPECT_EQ(partner->vtp_GetWindowFormat(fields, count, format, option, 0), 0) << command;
    Reg_Win_Data window(manager, target, fields, count, format, partner->GetCacheKind());
    const char* rendered = window.vrwd_Render();
    return rendered ? rendered : "";
}

} // namespace dll_test
