#include "engine/mc33816/Mc33816Models.h"

DcDcConverter::DcDcConverter(Top_Obj_Mgr& manager, int32_t slot) : Top_Partner(manager, slot, KIND, 0) {}

void DcDcConverter::Reset(double startVoltage) {
    inductorCurrent = 0.0;
    capacitorCurrent = 0.0;
    // The diode drop sits between the boost voltage and the anode.
    anodeVoltage = startVoltage + 0.7;
}

InjectorModel::InjectorModel(Top_Obj_Mgr& manager, int32_t slot) : Top_Partner(manager, slot, KIND, 0) {}

void InjectorModel::Reset() {
    sourceVoltage = 0.0;
    lowSideVoltage = 0.0;
    current = 0.0;
    senseCurrent = 0.0;
}

Mc33816Models::Mc33816Models(Top_Obj_Mgr& manager, int32_t slot) : converter(manager, slot) {
    for (auto& injector : injectors) {
        injector = std::make_unique<InjectorModel>(manager, slot);
    }
}
