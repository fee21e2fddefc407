#pragma once
// The seven view partners of an eTPU target. They take no part in the simulation; each tells the
// register window how to draw one view of its engine: a template and a table of window fields bound to
// the target's settings and host-interface registers. The user interface finds a view by its kind.

#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <cstdint>
#include <memory>

// A field table of a view's own: the rows and the pointers the window takes.
class ETpu_Field_Table {
public:
    ETpu_Field_Table(const Universal_Access_Data* rows, int32_t count);
    ETpu_Field_Table(const ETpu_Field_Table&) = delete;
    ETpu_Field_Table& operator=(const ETpu_Field_Table&) = delete;

    Universal_Access_Data* const* Pointers() const { return m_pointers.get(); }
    int32_t Count() const { return m_count; }
    Universal_Access_Data& Row(int32_t index) { return m_rows[static_cast<size_t>(index)]; }
    const Universal_Access_Data& Row(int32_t index) const { return m_rows[static_cast<size_t>(index)]; }

private:
    std::unique_ptr<Universal_Access_Data[]> m_rows;
    std::unique_ptr<Universal_Access_Data*[]> m_pointers;
    int32_t m_count;
};

// Copies a view's table for its engine: on engine B every host-register row moves to engine B's copy
// of the register.
std::unique_ptr<ETpu_Field_Table> BuildETpuFieldTable(const Universal_Access_Data* rows, int32_t count,
                                                      bool engineA);
// The move of one row to engine B's registers.
void MoveRowToEngineB(Universal_Access_Data& row);

class ETpu_View_Partner : public Top_Partner {
public:
    ETpu_View_Partner(Top_Obj_Mgr& manager, int32_t slot, int32_t kind, bool engineA)
        : Top_Partner(manager, slot, kind, 0), m_engineA(engineA) {}
    bool ShowsEngineA() const { return m_engineA; }

private:
    bool m_engineA;
};

// A view with its own copy of its table, moved to its engine.
class ETpu_Own_Table_View : public ETpu_View_Partner {
public:
    ETpu_Own_Table_View(Top_Obj_Mgr& manager, int32_t slot, int32_t kind, bool engineA,
                        const Universal_Access_Data* rows, int32_t count, const char* text, int32_t option);
    ~ETpu_Own_Table_View() override;
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t selection) override;
    const ETpu_Field_Table& Table() const { return *m_table; }

private:
    std::unique_ptr<ETpu_Field_Table> m_table;
    const char* m_text;
    int32_t m_option;
};

class ETpu_Sim_Config : public ETpu_Own_Table_View {
public:
    static constexpr int32_t KIND = 40;
    ETpu_Sim_Config(Top_Obj_Mgr& manager, int32_t slot, bool engineA);
};

class ETpuGlobalTimers : public ETpu_Own_Table_View {
public:
    static constexpr int32_t KIND = 42;
    ETpuGlobalTimers(Top_Obj_Mgr& manager, int32_t slot, bool engineA);
};

class ETpu_Host : public ETpu_Own_Table_View {
public:
    static constexpr int32_t KIND = 43;
    ETpu_Host(Top_Obj_Mgr& manager, int32_t slot, bool engineA);
};

class ETpu_Scheduler : public ETpu_Own_Table_View {
public:
    static constexpr int32_t KIND = 44;
    ETpu_Scheduler(Top_Obj_Mgr& manager, int32_t slot, bool engineA);
};

// The microengine and pipeline views take their kinds from the target and share one table each.
class ETpu_Au : public ETpu_View_Partner {
public:
    ETpu_Au(Top_Obj_Mgr& manager, int32_t slot, bool engineA, int32_t kind)
        : ETpu_View_Partner(manager, slot, kind, engineA) {}
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t selection) override;
    // The same template over the target's own copy of the table, for the target's register window.
    static void GetTargetFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option);
};

class ETpu_Hidden : public ETpu_View_Partner {
public:
    ETpu_Hidden(Top_Obj_Mgr& manager, int32_t slot, bool engineA, int32_t kind)
        : ETpu_View_Partner(manager, slot, kind, engineA) {}
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t selection) override;
};

// The channel hardware of one channel: bits 4-0 of the selection, or the channel being serviced (32)
// with bit 5.
class ETpu_Chan : public ETpu_View_Partner {
public:
    static constexpr int32_t KIND = 47;
    static constexpr size_t TITLE_SIZE = 64;
    static constexpr int32_t ACTIVE_CHANNEL = 32;

    ETpu_Chan(Top_Obj_Mgr& manager, int32_t slot, bool engineA)
        : ETpu_View_Partner(manager, slot, KIND, engineA) {}
    static int32_t ChannelOf(uint32_t selection) {
        return (selection & 0x20u) ? ACTIVE_CHANNEL : static_cast<int32_t>(selection & 0x1Fu);
    }
    // The table of channel n (0..32), built on first use and kept for the life of the process.
    static const ETpu_Field_Table& ChannelTable(int32_t channel);

    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t selection) override;
    const char* vtp_GetTitle(const Partner_View& view) override;

private:
    char m_title[TITLE_SIZE] = {};
};

// The views in their order of construction.
struct ETpu_View_Partners {
    ETpu_View_Partners(Top_Obj_Mgr& manager, int32_t slot, bool engineA)
        : config(manager, slot, engineA), au(manager, slot, engineA, 45), hidden(manager, slot, engineA, 46),
          host(manager, slot, engineA), scheduler(manager, slot, engineA), timers(manager, slot, engineA),
          chan(manager, slot, engineA) {}

    ETpu_Sim_Config config;
    ETpu_Au au;
    ETpu_Hidden hidden;
    ETpu_Host host;
    ETpu_Scheduler scheduler;
    ETpuGlobalTimers timers;
    ETpu_Chan chan;
};
