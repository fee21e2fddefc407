#include "engine/framework/DiscreteNodeMgr.h"

void DiscreteNodeMgr::UpdateAll(const Time96& /*time*/, int32_t /*codeAddress*/, Top_Target& /*target*/,
                                Top_Obj_Mgr& /*manager*/, bool /*symbolsOnly*/) {
    // No node exists yet to sample.
}

void DiscreteNodeMgr::ClearAll() {
    // No node holds a history yet.
}
