#pragma once
// The one target that stands in every unused slot of the object manager's table. It has target index
// -5 and the empty target's window kind, executes nothing, has no address spaces, no script and no
// views.

#include "engine/framework/run/Top_Target.h"

class Empty_Target : public Top_Target {
public:
    static constexpr int32_t PARTNER_ID = 158;

    explicit Empty_Target(Top_Obj_Mgr& manager);

    int32_t Step(int32_t&) override { return 0; }
    int32_t vtt_SettingxAccess(Setting_Access_Data&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "";
        usable = false;
        return 1;
    }
};
