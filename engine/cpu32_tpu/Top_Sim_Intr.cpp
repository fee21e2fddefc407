/*
 * Holds pending interrupt requests in a singly linked list that is sorted on insertion, so finding
 * the winner is one look at the head and the text window is a plain walk. A source and channel
 * pair identifies an entry: AddIntr refuses a second one, and RemoveIntr and RepostIntr search by
 * it. A changed level or IARB takes effect through RepostIntr, which removes the entry and adds it
 * again at its new place. Every method works on m_head, and each entry is owned by the link before
 * it.
 */
#include "engine/cpu32_tpu/Top_Sim_Intr.h"

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/time/Clock_Time.h"
#include "engine/framework/time/TimeText.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <cstdio>

namespace {

// The one source value AddIntr rejects; other negative numbers pass its check.
constexpr int32_t NO_SOURCE = -5;

// True when a goes before b.
bool Precedes(const Intr_Data& a, const Intr_Data& b) {
    if (a.level != b.level) {
        return a.level > b.level;
    }
    if (a.iarb != b.iarb) {
        return a.iarb > b.iarb;
    }
    return a.channel < b.channel;
}

} // namespace

Top_Sim_Intr::Top_Sim_Intr(Top_Obj_Mgr& manager, int32_t targetIndex)
    : Top_Partner(manager, targetIndex, PARTNER_KIND, 0) {}

Top_Sim_Intr::~Top_Sim_Intr() {
    // Unlinked one by one: a long list must not recurse through its owners.
    while (m_head) {
        m_head = std::move(m_head->next);
    }
}

int32_t Top_Sim_Intr::AddIntr(int32_t source, int32_t channel, int32_t vector, int32_t level, int32_t iarb,
                              const Time96& time) {
    if (source == NO_SOURCE || vector < 0 || vector > 255 || level < 0 || level > 7 || iarb < 0 ||
        iarb > 15) {
        TheScreen().InternalError("Bad parameter Top_Sim_Intr::AddIntr()", "");
        return 1;
    }
    // Only a warning: the request is still queued.
    if (iarb == 0 && TheSettings().is(ALERT_ON_ZERO_IARB)) {
        TheScreen().Warning(
            "An interrupt has been requested with an interrupt arbitration ID (IARB) equal to "
            "zero.\nA zero value results in a \"Spurious Interrupt Exception\".\nThis is "
            "probably not what you want.",
            "");
    }
    // The scan covers the whole list before anything is linked, because a duplicate may sit at any
    // level.
    for (const Intr_Data* entry = m_head.get(); entry; entry = entry->next.get()) {
        if (entry->source == source && entry->channel == channel) {
            TheScreen().InternalError("Duplicate, Top_Sim_Intr::AddIntr()", "");
            return 1;
        }
        // Entries of one source may share level and IARB, since their channels then decide the
        // order. A collision alone does not refuse the request.
        if (entry->iarb == iarb && entry->level == level && entry->source != source &&
            TheSettings().is(ALERT_ON_DUPLICATE_IARB)) {
            TheScreen().Warning(
                "An interrupt collision has occurred.\nA collision occurs when two interrupts "
                "with identical priorities and interrupt arbitration IDs (IARB) are "
                "encountered.",
                "");
        }
    }
    auto added = std::make_unique<Intr_Data>(source, channel, vector, level, iarb, time);
    std::unique_ptr<Intr_Data>* link = &m_head;
    // Stops at the first entry the new one must precede. On a tie it walks on, so equal requests
    // stay in order of arrival.
    while (*link && !Precedes(*added, **link)) {
        link = &(*link)->next;
    }
    // The rest of the list must move into the new entry first; overwriting the link before that
    // would destroy it.
    added->next = std::move(*link);
    *link = std::move(added);
    return 0;
}

int32_t Top_Sim_Intr::RemoveIntr(int32_t source, int32_t channel) {
    // Walking the owning pointers instead of the entries lets the head be unlinked like any other
    // entry.
    for (std::unique_ptr<Intr_Data>* link = &m_head; *link; link = &(*link)->next) {
        if ((*link)->source == source && (*link)->channel == channel) {
            *link = std::move((*link)->next);
            return 0;
        }
    }
    return 1;
}

void Top_Sim_Intr::RemoveSourceIntrs(int32_t source) {
    std::unique_ptr<Intr_Data>* link = &m_head;
    while (*link) {
        // After an unlink the same pointer already holds the successor, so it must not advance, or
        // adjacent entries of this source would be skipped.
        if ((*link)->source == source) {
            *link = std::move((*link)->next);
        } else {
            link = &(*link)->next;
        }
    }
}

// With no matching entry this is a plain AddIntr using the time passed in.
int32_t Top_Sim_Intr::RepostIntr(int32_t source, int32_t channel, int32_t vector, int32_t level, int32_t iarb,
                                 const Time96& time) {
    Time96 first = time;
    for (const Intr_Data* entry = m_head.get(); entry; entry = entry->next.get()) {
        if (entry->source == source && entry->channel == channel) {
            first = entry->time;
            // The removal deletes the entry being looked at, so its time is copied beforehand and
            // the loop must end here.
            RemoveIntr(source, channel);
            break;
        }
    }
    return AddIntr(source, channel, vector, level, iarb, first);
}

int32_t Top_Sim_Intr::GetTopIntr(int32_t& vector, int32_t& level) const {
    // On an empty list both outputs are left as they were.
    if (!m_head) {
        return 1;
    }
    vector = m_head->vector;
    level = m_head->level;
    return 0;
}

// Both bounds are inclusive: 3 to 5 opens three lines and starts at the third request.
int32_t Top_Sim_Intr::vtp_GetLines(const Partner_View&, Flat_Static_File& text, int32_t first, int32_t last) {
    if (first < 0 || last < first) {
        return 1;
    }
    Top_Obj_Mgr& manager = GetManager();
    Top_Target* target = manager.GetTarget(GetTargetIndex());
    Clock_Time clock;
    clock.period = target ? target->GetClockPeriod() : Clock_Time::DEFAULT_PERIOD;
    const Intr_Data* entry = m_head.get();
    for (int32_t skip = first - 1; skip > 0 && entry; --skip) {
        entry = entry->next.get();
    }
    text.OpenWriteableLines(last - first + 1, LINE_WIDTH);
    for (int32_t i = 0; i <= last - first; ++i) {
        char* line = text.GetWriteableLine(i);
        if (!line) {
            return 1;
        }
        if (i == 0 && first == 0) {
            std::snprintf(line, LINE_WIDTH, "    Source    Vec#  Lvl  IARB   Time      Clocks");
        } else if (entry) {
            TimeText timeText;
            TimeText clockText;
            const char* time = FormatTime(timeText, entry->time, TIME_UNIT_US, 1, 3, true, false, nullptr);
            clock.high = entry->time.high;
            clock.middle = entry->time.middle;
            clock.low = entry->time.low;
            clock.saturated = entry->time.saturated;
            std::snprintf(line, LINE_WIDTH, "%10s[%X]  %2X %4X %4X   %s  %s",
                          manager.GetTargetName(entry->source), static_cast<uint32_t>(entry->channel),
                          static_cast<uint32_t>(entry->vector), static_cast<uint32_t>(entry->level),
                          static_cast<uint32_t>(entry->iarb), time, FormatClocksHex(clockText, clock));
            entry = entry->next.get();
        } else {
            // Fills every line left over once the entries run out, not just one.
            std::snprintf(line, LINE_WIDTH, "No more pending interrupts");
        }
    }
    return 0;
}
