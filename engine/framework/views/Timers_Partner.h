#pragma once
// The run-timer view of a target: a register window over the timers 0..15, whose fields read the
// target's timer access ids with the timer number as the request's address word.

#include "engine/framework/run/Top_Partner.h"

class Timers_Partner : public Top_Partner {
public:
    static constexpr int32_t FIELD_COUNT = 96;
    static const char* const kTemplate;

    Timers_Partner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}

    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t selection) override;
};
