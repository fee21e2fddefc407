#pragma once
// The seven view partners of an eTPU target. They take no part in the simulation; each tells the
// register window how to draw one view of its engine. Their templates and field tables come with the
// windows; here they exist with their partner kinds and know which engine they show.

#include "engine/framework/Top_Partner.h"

#include <cstdint>
#include <memory>

class ETpu_View_Partner : public Top_Partner {
public:
    ETpu_View_Partner(Top_Obj_Mgr& manager, int32_t slot, int32_t kind, bool engineA)
        : Top_Partner(manager, slot, kind, 0), m_engineA(engineA) {}
    bool ShowsEngineA() const { return m_engineA; }

private:
    bool m_engineA;
};

#define VREX_ETPU_VIEW(Name, Kind)                                                                           \
    class Name : public ETpu_View_Partner {                                                                  \
    public:                                                                                                  \
        static constexpr int32_t KIND = Kind;                                                                \
        Name(Top_Obj_Mgr& manager, int32_t slot, bool engineA)                                               \
            : ETpu_View_Partner(manager, slot, KIND, engineA) {}                                             \
    };
VREX_ETPU_VIEW(ETpu_Sim_Config, 40)
VREX_ETPU_VIEW(ETpuGlobalTimers, 42)
VREX_ETPU_VIEW(ETpu_Host, 43)
VREX_ETPU_VIEW(ETpu_Scheduler, 44)
VREX_ETPU_VIEW(ETpu_Chan, 47)
#undef VREX_ETPU_VIEW

// The microengine and pipeline views take their kinds from the target.
class ETpu_Au : public ETpu_View_Partner {
public:
    ETpu_Au(Top_Obj_Mgr& manager, int32_t slot, bool engineA, int32_t kind)
        : ETpu_View_Partner(manager, slot, kind, engineA) {}
};
class ETpu_Hidden : public ETpu_View_Partner {
public:
    ETpu_Hidden(Top_Obj_Mgr& manager, int32_t slot, bool engineA, int32_t kind)
        : ETpu_View_Partner(manager, slot, kind, engineA) {}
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
