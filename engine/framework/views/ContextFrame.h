#pragma once
// The "Channel Frame" view of an eTPU target: the variables of the eTPU function that a chosen channel
// runs, read from that channel's parameter frame, whether or not the engine is busy.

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
    int32_t vtp_GetLines(const Partner_View& view, Flat_Static_File& lines, int32_t first, int32_t last) override;
    int32_t vtp_GetLineCount(const Partner_View&) override { return 250; }
    bool vtp_IsViewInScope(const Partner_View&, int32_t) override { return false; }
    int32_t vtp_GetContextLine(const Partner_View& view) override { return (view.flags & 0x3u) ? 0 : -3; }

private:
    char m_title[TITLE_SIZE] = {};
};
