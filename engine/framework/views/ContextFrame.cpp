#include "engine/framework/views/ContextFrame.h"

#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <cstdio>

const char* ContextFrame::vtp_GetTitle(const Partner_View& view) {
    const int32_t channel = ChannelOf(view);
    // Room for the rest of the title beside the longest name.
    char name[TITLE_SIZE - 40] = {};
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    if (!target || target->vtt_GetPinName(channel, name, sizeof name) != 0 || name[0] == '\0') {
        std::snprintf(name, sizeof name, "Channel %d", channel);
    }
    std::snprintf(m_title, sizeof m_title, " Channel Frame:    %s @ %d", name, channel);
    return m_title;
}
