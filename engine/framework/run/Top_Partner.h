#pragma once
// The base of every object that takes part in the simulation or shows text in a window. A partner
// holds one of the object manager's 800 registry slots, answers the window operations (the defaults
// below; the deriving classes override them), carries the wait counters that end a run or step after
// the right number of events, and is a member of the tick cue: the list, ordered by next-event time
// and then priority, from which the run loop takes the next partner to run.
//
// The cue is threaded through the partners themselves, so insertion, removal and pop never allocate.

#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/time/Time96.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class File_Name;
class Flat_Static_File;
class Top_Obj_Mgr;
class Universal_Access_Data;

// Tick-cue priorities: lower runs first at equal times.
constexpr int32_t PRIORITY_SCRIPT = 0x200000;
constexpr int32_t PRIORITY_TARGET = 0x600000;
constexpr int32_t PRIORITY_DEFAULT = 0xE00000;
constexpr int32_t PRIORITY_TEST_BED = 0xF00000;

// The view a window asks about: its flags, the locked code address and frame, and whether the mixed
// (source with disassembly) view is shown.
struct Partner_View {
    uint32_t flags = 0;
    uint32_t lockedAddress = 0;
    uint32_t lockedFrame = 0;
    uint8_t mixed = 0;
};

// What a line of a partner's text stands for: code address, frame and, when known, a time.
struct Line_Context {
    uint32_t codeAddress = 0;
    uint32_t frame = 0;
    Time96 time;
    uint8_t hasTime = 0;
};

class Top_Partner {
public:
    static constexpr int32_t NO_SLOT = -1;

    Top_Partner(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId, int32_t cacheKind);
    // Leaves the tick cue if it is still in it, then frees its registry slot.
    virtual ~Top_Partner();
    Top_Partner(const Top_Partner&) = delete;
    Top_Partner& operator=(const Top_Partner&) = delete;

    // Window operations.
    // Register-window template: field table, field count, template text, option flag; selection
    // flags in.
    virtual int32_t vtp_GetWindowFormat(Universal_Access_Data* const*&, int32_t&, const char*&, int32_t&,
                                        uint32_t) {
        return 1;
    }
    virtual int32_t vtp_GetLines(const Partner_View&, Flat_Static_File&, int32_t, int32_t) { return 1; }
    virtual int32_t vtp_GetLineCount(const Partner_View&) { return -3; }
    virtual int32_t vtp_GetFileName(File_Name&, bool) { return 1; }
    virtual bool vtp_HasText() { return false; }
    virtual const char* vtp_GetTitle(const Partner_View&) { return ""; }
    virtual const char* vtp_GetTextFormat() { return ""; }
    virtual int32_t vtp_RenderText(char* buffer, size_t size) {
        if (buffer && size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    virtual int32_t vtp_GetCurrentLine(const Partner_View&) { return -3; }
    // Question 0: does the view follow the current context; 1: is its locked context lost.
    virtual bool vtp_IsViewInScope(const Partner_View&, int32_t /*question*/) { return false; }
    virtual int32_t vtp_GetContextLine(const Partner_View&) { return -3; }
    virtual bool vtp_LineHasCode(const Partner_View&, int32_t) { return false; }
    virtual int32_t vtp_GetLineCoverage(const Partner_View&, int32_t) { return 0; }
    virtual int32_t vtp_GetCodeAddress(const Partner_View&, int32_t) { return -1; }
    // 1 refused, 2 done.
    virtual int32_t ToggleBkpnt(const Partner_View&, int32_t) { return 0; }
    virtual int32_t vtp_GetBkpntMark(const Partner_View&, int32_t) { return 6; }
    virtual int32_t GotoLine(const Partner_View&, int32_t) { return 1; }
    virtual int32_t vtp_MapLine(const Partner_View&, int32_t&) { return 1; }
    virtual int32_t vtp_GetLineContext(const Partner_View&, int32_t, Line_Context&) { return 1; }
    virtual int32_t vtp_GetTextFile(Flat_Static_File*&) { return 1; }

    // Runs the partner's next event. It may write a stop code into the manager's stop-reason cell,
    // sets keep when it wants to go back into the cue (with its next-event time updated) and reports
    // the event's cost in run-loop units.
    virtual void vtp_Tick(int32_t& /*stopReason*/, uint8_t& keep, int32_t& /*cost*/) { keep = 0; }
    // Arms the wait of a run command; returns count.
    virtual int32_t set_to_running(int32_t runType, int32_t count, int32_t extra);

    // Counts one event of a wait kind; the armed count running out stops the simulation.
    void ReleaseWait(int32_t kind);
    // A window's repaint bracket (+1 before, -1 after).
    void AdjustDisplayCount(int32_t delta);

    // The tick cue.
    static void AddToTickCueNEW(Top_Partner* partner, Top_Partner*& head);
    // The same place found from a partner in the cue that sorts before this one (earlier, or at the same
    // time with a lower priority number), or from the head when there is none: every partner up to that
    // one is passed over anyway.
    static void AddToTickCueAfter(Top_Partner* partner, Top_Partner*& head, Top_Partner* before);
    // Whether AddToTickCueNEW would place the partner after this one.
    bool SortsBefore(const Top_Partner& partner) const {
        const uint64_t upper = m_nextEventTime.Upper64();
        const uint64_t other = partner.m_nextEventTime.Upper64();
        return upper != other ? upper < other
               : m_nextEventTime.low != partner.m_nextEventTime.low
                   ? m_nextEventTime.low < partner.m_nextEventTime.low
                   : m_priority < partner.m_priority;
    }
    static void RemoveFromTickCue(Top_Partner* partner, Top_Partner*& head);
    static Top_Partner* PopTickCue(Top_Partner*& head);
    static void ClearTickCue(Top_Partner*& head);
    static Top_Partner* GetTickCueHead(Top_Partner* const& head) { return head; }
    static void WriteTickCue(const Top_Partner* first, FILE* file);

    const Time96& GetNextEventTime() const { return m_nextEventTime; }
    void SetNextEventTime(const Time96& time) { m_nextEventTime = time; }
    // Only the low word: an advance that carries nothing into the words above leaves them as they are.
    void SetNextEventTimeLow(uint32_t low) { m_nextEventTime.low = low; }
    int32_t GetPriority() const { return m_priority; }
    void SetPriority(int32_t priority) { m_priority = priority; }
    bool IsInTickCue() const { return m_inCue != 0; }
    const Top_Partner* GetNextInCue() const { return m_next; }
    int32_t GetActiveWaitKind() const { return m_activeWaitKind; }
    int32_t GetWaitCounter(int32_t kind) const;
    int32_t GetPartnerId() const { return m_partnerId; }
    int32_t GetCacheKind() const { return m_cacheKind; }
    int32_t GetDisplayCount() const { return m_displayCount; }
    int32_t GetTargetIndex() const { return m_targetIndex; }
    // The registry slot, or NO_SLOT when the registry was full.
    int32_t GetSlot() const { return m_slot; }
    bool IsRegistered() const { return m_slot != NO_SLOT; }
    Top_Obj_Mgr& GetManager() const { return m_manager; }

private:
    [[noreturn]] static void ReAddedToTickCue();

    int32_t m_waitCounters[RUN_TYPE_COUNT]; // -1: not armed
    int32_t m_activeWaitKind = -1;
    Top_Partner* m_next = nullptr;
    Time96 m_nextEventTime;
    int32_t m_priority = PRIORITY_DEFAULT;
    uint8_t m_inCue = 0;
    int32_t m_partnerId;
    int32_t m_cacheKind;
    int32_t m_displayCount = 0;
    int32_t m_targetIndex;
    int32_t m_slot = NO_SLOT;
    Top_Obj_Mgr& m_manager;
};

inline void Top_Partner::AddToTickCueNEW(Top_Partner* partner, Top_Partner*& head) {
    AddToTickCueAfter(partner, head, nullptr);
}

inline void Top_Partner::AddToTickCueAfter(Top_Partner* partner, Top_Partner*& head, Top_Partner* before) {
    if (partner->m_inCue) {
        ReAddedToTickCue();
    }
    partner->m_inCue = 1;
    const uint64_t upper = partner->m_nextEventTime.Upper64();
    const uint32_t low = partner->m_nextEventTime.low;
    const int32_t priority = partner->m_priority;
    Top_Partner** link = before ? &before->m_next : &head;
    while (Top_Partner* entry = *link) {
        const uint64_t entryUpper = entry->m_nextEventTime.Upper64();
        const uint32_t entryLow = entry->m_nextEventTime.low;
        bool passOver = entryUpper != upper ? entryUpper < upper
                        : entryLow != low   ? entryLow < low
                                            : entry->m_priority < priority;
        if (!passOver) {
            break;
        }
        link = &entry->m_next;
    }
    partner->m_next = *link;
    *link = partner;
}

inline Top_Partner* Top_Partner::PopTickCue(Top_Partner*& head) {
    Top_Partner* first = head;
    if (first) {
        head = first->m_next;
        first->m_inCue = 0;
    }
    return first;
}
