/*
 * Counts a partner's runs down to a stop and keeps the tick cue, a list linked through the
 * partners themselves. A partner registers with the manager when constructed and leaves both cue
 * and manager when destroyed. set_to_running() arms one wait counter, and ReleaseWait() counts it
 * down and stops all targets when it reaches zero.
 */
#include "engine/framework/run/Top_Partner.h"

#include "common/Screen.h"
#include "engine/framework/run/Obj_Mgr_Target_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/time/TimeText.h"

namespace {

// The stop code with which a wait of each kind ends.
constexpr int32_t StopCodeOfWait(int32_t kind) {
    // This and the next test treat the run types as ranges, so a type inserted between their ends
    // in the enumeration takes on that stop code.
    if (kind >= RUN_STEP_INTO && kind <= RUN_STEP_SOURCE_FREE) {
        return STOP_SOURCE_STEP;
    }
    if (kind >= RUN_STEP_SCRIPT && kind <= RUN_TO_SCRIPT_LINE) {
        return STOP_SCRIPT_STEP;
    }
    switch (kind) {
    case RUN_STEP_THREAD:
        return STOP_THREAD_END;
    case RUN_STEP_CHANNEL_THREAD:
        return STOP_STEP_OUT;
    case RUN_STEP_ANGLE_TICK:
        return STOP_ANGLE_TICK;
    case RUN_STEP_TEETH:
        return STOP_TEETH;
    default:
        return STOP_STOPPED;
    }
}

// Labels of the tick-cue dump, by partner id.
struct Cue_Label {
    int32_t partnerId;
    const char* label;
};
// The labels, like the one for unknown ids, are padded to 12 characters to keep the dump's columns
// aligned.
constexpr Cue_Label kCueLabels[] = {
    {61, "SIM32 SCRIPT"},  // SIM32_SCRIPT_ID
    {67, "SIM32 REG   "},  // SIM32_REG_ID
    {89, "BDM32 SCRIPT"},  // BDM32_SCRIPT_ID
    {95, "BDM32 REG   "},  // BDM32_REG_ID
    {139, "TB32  SCRIPT"}, // TB32_SCRIPT_ID
    {155, "TB32  REG   "}, // the CPU32 test bed's type code
};

const char* CueLabel(int32_t partnerId) {
    for (const Cue_Label& row : kCueLabels) {
        if (row.partnerId == partnerId) {
            return row.label;
        }
    }
    return "Unknown     ";
}

} // namespace

Top_Partner::Top_Partner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t cacheKind)
    : m_partnerId(partnerId), m_cacheKind(cacheKind), m_targetIndex(targetIndex), m_manager(manager) {
    for (int32_t& counter : m_waitCounters) {
        counter = -1;
    }
    m_slot = manager.RegisterPartner(this);
    m_nextEventTime = Time96::Saturation();
}

Top_Partner::~Top_Partner() {
    // A partner destroyed while still queued would leave the cue pointing at freed memory.
    if (m_inCue) {
        m_manager.RemoveFromTickCue(this);
    }
    if (m_slot != NO_SLOT) {
        m_manager.UnregisterPartner(this);
    }
}

int32_t Top_Partner::set_to_running(int32_t runType, int32_t count, int32_t /*extra*/) {
    // Clearing all counters first leaves at most one wait armed. A run type out of range arms
    // none, and ReleaseWait() then ignores it.
    for (int32_t& counter : m_waitCounters) {
        counter = -1;
    }
    if (runType >= 0 && runType < RUN_TYPE_COUNT) {
        m_waitCounters[runType] = count;
    }
    m_activeWaitKind = runType;
    return count;
}

int32_t Top_Partner::GetWaitCounter(int32_t kind) const {
    if (kind < 0 || kind >= RUN_TYPE_COUNT) {
        return -1;
    }
    return m_waitCounters[kind];
}

void Top_Partner::ReleaseWait(int32_t kind) {
    if (kind != m_activeWaitKind || kind < 0 || kind >= RUN_TYPE_COUNT) {
        return;
    }
    // A counter at 0 or below never stops, so it is left there rather than counted on towards overflow.
    int32_t& counter = m_waitCounters[kind];
    if (counter <= 0) {
        return;
    }
    // With a count of 3, the first two releases leave 2 and 1, and the third reaches 0 and stops
    // all targets.
    if (--counter == 0) {
        m_manager.StopAll(StopCodeOfWait(kind));
    }
}

void Top_Partner::AdjustDisplayCount(int32_t delta) {
    if (Obj_Mgr_Target_Link* targets = m_manager.GetTargetLink()) {
        // The mask passes on the low seven bits of the target index: 130 becomes 2.
        targets->vtt_CacheScope(m_targetIndex & 0x7F, m_cacheKind, delta);
    }
    m_displayCount += delta;
}

void Top_Partner::ReAddedToTickCue() {
    TheScreen().FatalInternalError(
        "A partner that is already in the tick cue\nhas been re-added to the tick cue.\n"
        "Top_Partner::AddToTickCueNEW()",
        "");
}

void Top_Partner::RemoveFromTickCue(Top_Partner* partner, Top_Partner*& head) {
    // Walks the links rather than the partners, so the head needs no special case. A partner that
    // is not in the list changes nothing.
    for (Top_Partner** link = &head; *link; link = &(*link)->m_next) {
        if (*link == partner) {
            *link = partner->m_next;
            partner->m_next = nullptr;
            partner->m_inCue = 0;
            return;
        }
    }
}

void Top_Partner::ClearTickCue(Top_Partner*& head) {
    while (PopTickCue(head)) {
    }
}

void Top_Partner::WriteTickCue(const Top_Partner* first, FILE* file) {
    TimeText text;
    for (const Top_Partner* p = first; p; p = p->m_next) {
        const char* time = FormatTime(text, p->m_nextEventTime, TIME_UNIT_US, 1, 3, true, false, nullptr);
        std::fprintf(file, "Time: %12s  %12s %08X\n", time, CueLabel(p->m_partnerId),
                     static_cast<unsigned>(p->m_priority));
    }
}
