/*
 * Holds one creator function per target class in an array indexed by Target_Class; the constructor
 * fills the two framework entries, and a later SetCreator for the same class replaces its entry.
 */
#include "engine/framework/run/Target_Factory.h"

#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Sim32_Stand_In.h"

Target_Factory::Target_Factory() {
    m_creators[TARGET_CLASS_SIM12] = [](Top_Obj_Mgr& manager, const Target_Request& r) {
        return std::make_unique<Sim12_Target>(manager, r.slot, r.subType);
    };
    m_creators[TARGET_CLASS_SIM32] = [](Top_Obj_Mgr& manager, const Target_Request& r) {
        return std::make_unique<Sim32_Stand_In>(manager, r.slot, r.subType);
    };
}

void Target_Factory::SetCreator(Target_Class kind, Creator creator) {
    // TARGET_CLASS_COUNT is the array size, not a class, so it is ignored like any other value out
    // of range.
    if (kind >= 0 && kind < TARGET_CLASS_COUNT) {
        m_creators[kind] = std::move(creator);
    }
}

bool Target_Factory::HasCreator(Target_Class kind) const {
    return kind >= 0 && kind < TARGET_CLASS_COUNT && static_cast<bool>(m_creators[kind]);
}

std::unique_ptr<Top_Target> Target_Factory::Create(Target_Class kind, Top_Obj_Mgr& manager,
                                                   const Target_Request& request) {
    // Calling an empty std::function would throw, so a missing creator is answered with null
    // first.
    if (!HasCreator(kind)) {
        return nullptr;
    }
    return m_creators[kind](manager, request);
}

int32_t Target_Factory::PickPort(int32_t& port) {
    return m_portPicker ? m_portPicker(port) : 1;
}
