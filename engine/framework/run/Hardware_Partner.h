#pragma once
// The hardware window of the debug-interface CPU32 target: the cable, the board and the bus settings.

#include "engine/framework/run/Top_Partner.h"

class Hardware_Partner : public Top_Partner {
public:
    // The board target's access ids, in the window's order.
    static constexpr int32_t PORT_NAME = 369;
    static constexpr int32_t PORT_ERRORS = 622;
    static constexpr int32_t GO_MODE = 726;
    static constexpr int32_t OWN_BOARD = 725;
    static constexpr int32_t REVISION_MAJOR = 727;
    static constexpr int32_t REVISION_MINOR = 728;
    static constexpr int32_t BUILD_LETTER = 729;
    static constexpr int32_t BYPASS_AVAILABLE = 730;
    static constexpr int32_t BYPASS_READ = 731;
    static constexpr int32_t BYPASS_WRITE = 732;
    static constexpr int32_t JUMPER0 = 733;
    static constexpr int32_t JUMPER1 = 734;
    static constexpr int32_t PLD_BIT = 735;
    static constexpr int32_t BUS_SIZE = 736;
    static constexpr int32_t WAIT_STATES = 738;
    static constexpr int32_t CLOCK = 737;
    static constexpr int32_t SEND_DELAY = 397;

    static constexpr int32_t FIELD_COUNT = 17;
    static const char* const kTemplate;

    Hardware_Partner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}

    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t selection) override;
};
