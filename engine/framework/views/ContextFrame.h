#pragma once
// The "Channel Frame" view of an eTPU target: the variables of the eTPU function that a chosen channel
// runs, read from that channel's parameter frame. This form names the channel in its title; the
// variable lines come with the symbol views.

#include "engine/framework/run/Top_Partner.h"

#include <cstdint>

class Top_Target;

class ContextFrame : public Top_Partner {
public:
    static constexpr int32_t KIND = 37;
    static constexpr size_t TITLE_SIZE = 300;

    ContextFrame(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerKind)
        : Top_Partner(manager, targetIndex, partnerKind, 0) {}

    // The channel is bits 4..0 of the view's flags, or 32 (the channel being serviced) with bit 5.
    static int32_t ChannelOf(const Partner_View& view) {
        return (view.flags & 0x20u) ? 32 : static_cast<int32_t>(view.flags & 0x1Fu);
    }
    const char* vtp_GetTitle(const Partner_View& view) override;

private:
    char m_title[TITLE_SIZE] = {};
};
