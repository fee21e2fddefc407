#pragma once
// The thread-statistics view of a target: its lines, count and line contexts come from the target; the
// title names the channel or the eTPU function that the view flags select.

#include "engine/framework/run/Top_Partner.h"

class ThreadsPartner : public Top_Partner {
public:
    // View flags: statistics by function (its number in bits 8..12), else by channel (bits 0..4, or
    // channel 32, the serviced one, with CHANNEL_32).
    static constexpr uint32_t BY_FUNCTION = 0x2000;
    static constexpr uint32_t CHANNEL_32 = 0x20;

    ThreadsPartner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}

    int32_t vtp_GetLines(const Partner_View& view, Flat_Static_File& text, int32_t first,
                         int32_t last) override;
    int32_t vtp_GetLineCount(const Partner_View& view) override;
    int32_t vtp_GetLineContext(const Partner_View& view, int32_t line, Line_Context& context) override;
    const char* vtp_GetTitle(const Partner_View& view) override;

private:
    char m_title[256] = {};
};
