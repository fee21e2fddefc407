#pragma once
// The interrupt requests pending at one simulated CPU32, in priority order. Sources (the TPU's channels)
// post, refresh and withdraw their requests; the CPU's step asks for the highest one. Taking a request
// does not remove it: it stays until its source withdraws it, as a level-sensitive line does. The list is
// also the text window "Interrupts" of its CPU.

#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/time/Time96.h"

#include <cstdint>
#include <memory>

class Intr_Data {
public:
    Intr_Data(int32_t source, int32_t channel, int32_t vector, int32_t level, int32_t iarb,
              const Time96& time)
        : source(source), channel(channel), vector(vector), level(level), iarb(iarb), time(time) {}
    virtual ~Intr_Data() = default;

    std::unique_ptr<Intr_Data> next;
    int32_t source;
    int32_t channel;
    int32_t vector;
    int32_t level;
    int32_t iarb;
    // When the request was first posted.
    Time96 time;
};

class Top_Sim_Intr : public Top_Partner {
public:
    static constexpr int32_t PARTNER_KIND = 71;
    static constexpr int32_t LINE_COUNT = 1024;
    static constexpr int32_t LINE_WIDTH = 512;

    Top_Sim_Intr(Top_Obj_Mgr& manager, int32_t targetIndex);
    ~Top_Sim_Intr() override;

    // 0 inserted; 1 refused (bad parameters or a duplicate of source and channel, as internal errors).
    int32_t AddIntr(int32_t source, int32_t channel, int32_t vector, int32_t level, int32_t iarb,
                    const Time96& time);
    // 0 when the pair's entry was removed, 1 when there was none.
    int32_t RemoveIntr(int32_t source, int32_t channel);
    void RemoveSourceIntrs(int32_t source);
    // A refreshed request keeps the time it was first posted at and moves to its new place.
    int32_t RepostIntr(int32_t source, int32_t channel, int32_t vector, int32_t level, int32_t iarb,
                       const Time96& time);
    // 0 with the head entry's vector and level; 1 when nothing is pending.
    int32_t GetTopIntr(int32_t& vector, int32_t& level) const;
    const Intr_Data* GetHead() const { return m_head.get(); }

    int32_t vtp_GetLineCount(const Partner_View&) override { return LINE_COUNT; }
    // Line 0 is the header, line k the k-th request in priority order.
    int32_t vtp_GetLines(const Partner_View& view, Flat_Static_File& text, int32_t first,
                         int32_t last) override;

private:
    std::unique_ptr<Intr_Data> m_head;
};

// What a target that owns an interrupt list lets other targets reach: the TPU finds its CPU's list by
// asking its interrupt destination for this interface.
class Sim_Intr_Owner {
public:
    virtual ~Sim_Intr_Owner() = default;
    // 0 and the list; 1 when the target has none.
    virtual int32_t vtt_GetSimIntr(Top_Sim_Intr*& list) = 0;
};
