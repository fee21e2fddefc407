/*
 * Hands view.flags unchanged to the target for lines, count and row contexts, so one flag word
 * selects the statistics for those three requests. Just the title is worked out here, by decoding
 * the same flags and asking the symbol tables or the target for a name. The target is looked up
 * again on every request rather than kept.
 */
#include "engine/framework/views/ThreadsPartner.h"

#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <cstdio>

namespace {

constexpr const char* kTitle = " ThreadStats:";

Top_Target& TargetOf(const Top_Partner& partner) {
    return *partner.GetManager().GetTarget(partner.GetTargetIndex());
}

} // namespace

int32_t ThreadsPartner::vtp_GetLines(const Partner_View& view, Flat_Static_File& text, int32_t first,
                                     int32_t last) {
    return TargetOf(*this).vtt_PrintThreadStats(view.flags, text, first, last);
}

int32_t ThreadsPartner::vtp_GetLineCount(const Partner_View& view) {
    return TargetOf(*this).vtt_GetThreadStatCount(view.flags);
}

int32_t ThreadsPartner::vtp_GetLineContext(const Partner_View& view, int32_t line, Line_Context& context) {
    uint8_t covered = 0;
    int32_t result = TargetOf(*this).vtt_GetThreadStatRow(view.flags, line, context.codeAddress,
                                                          context.frame, context.time, covered);
    context.hasTime = covered;
    return result;
}

// BY_FUNCTION is tested first, so the channel bits are ignored when it is set: flags 0x2300 give
// function 3. A failed lookup or an empty name falls back to the bare number. The returned pointer
// is to m_title, which the next call overwrites.
const char* ThreadsPartner::vtp_GetTitle(const Partner_View& view) {
    Top_Target& target = TargetOf(*this);
    if (view.flags & BY_FUNCTION) {
        int32_t function = static_cast<int32_t>((view.flags >> 8) & 0x1F);
        const char* name = nullptr;
        if (target.GetSymbolTables().GetFunctionNumName(function, name) == 0 && name && *name) {
            std::snprintf(m_title, sizeof m_title, "%s %s [func=%d]", kTitle, name, function);
        } else {
            std::snprintf(m_title, sizeof m_title, "%s function %d", kTitle, function);
        }
        return m_title;
    }
    int32_t channel = (view.flags & CHANNEL_32) ? 32 : static_cast<int32_t>(view.flags & 0x1F);
    char pin[128] = {};
    if (target.vtt_GetPinName(channel, pin, sizeof pin) == 0 && pin[0]) {
        std::snprintf(m_title, sizeof m_title, "%s %s [chan=%d]", kTitle, pin, channel);
    } else {
        std::snprintf(m_title, sizeof m_title, "%s Channel %d", kTitle, channel);
    }
    return m_title;
}
