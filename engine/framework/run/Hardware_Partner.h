#pragma once
// The hardware window of the debug-interface CPU32 target: the cable, the board and the bus settings.

#include "engine/framework/run/Top_Partner.h"

class Hardware_Partner : public Top_Partner {
public:
    static constexpr int32_t FIELD_COUNT = 17;
    static const char* const kTemplate;

    Hardware_Partner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}

    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t selection) override;
};
