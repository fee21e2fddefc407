/*
 * Models a boost converter and the injector coils with explicit time steps, and gathers one
 * converter and a set of injectors for a chip. Each Step picks node voltages from the switch
 * states and supplies, then integrates the coil current over dt. The converter also advances the
 * caller's boost voltage in place, while an injector only reads the one it is given. A current
 * that would fall below zero is held at a tiny positive value.
 */
#include "engine/mc33816/Mc33816Models.h"

#include "common/Screen.h"
#include "engine/mc33816/isa/Spd816Tables.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr double kDiodeDrop = 0.7;
// What a current that would turn negative is held at.
constexpr double kNoCurrent = 1e-15;
constexpr double kInjectorDecay = 0.995;
constexpr int32_t kFirstSensePin = 12;
} // namespace

DcDcConverter::DcDcConverter(Top_Obj_Mgr& manager, int32_t slot) : Top_Partner(manager, slot, KIND, 0) {}

void DcDcConverter::Reset(double startVoltage) {
    inductorCurrent = 0.0;
    capacitorCurrent = 0.0;
    // The diode drop sits between the boost voltage and the anode.
    anodeVoltage = startVoltage + 0.7;
}

void DcDcConverter::Step(bool switchOn, double dt, double batteryVoltage, double& boostVoltage,
                         double boostCapacitance) {
    if (switchOn) {
        anodeVoltage = 0.0;
    } else {
        anodeVoltage = inductorCurrent > 0.0 ? boostVoltage + kDiodeDrop : batteryVoltage;
    }
    // Without current the anode rests at the battery voltage, but the diode caps it: with boost at
    // 5 V and battery at 12.1 V it is 5.7 V, so current starts to flow.
    anodeVoltage = std::min(anodeVoltage, boostVoltage + kDiodeDrop);
    const double di = (batteryVoltage - anodeVoltage) * dt / inductance;
    // Uses the inductor current from before di is added; moving the update up would change the
    // charge given to the capacitor.
    capacitorCurrent = switchOn ? -loadCurrent : inductorCurrent - loadCurrent;
    boostVoltage += capacitorCurrent * dt / boostCapacitance;
    inductorCurrent += di;
    // The negated test also catches NaN, which a plain less-than would let through.
    if (!(inductorCurrent >= 0.0)) {
        inductorCurrent = kNoCurrent;
    }
    if (boostVoltage > maximumBoost && TheSettings().is(MC33816_ALERT_ON_VBOOST_OVERVOLTAGE)) {
        char text[256];
        std::snprintf(
            text, sizeof text,
            "An overvoltage on VBOOST has occured.\nThe maximum allowed voltage of %1.1f volts has been "
            "exceeded.\n\r\nNote that this message can be disabled in the \"Messages\" dialog "
            "box.\r\nSelect the \"Messages\" sub-menu from the \"Options\" menu.",
            maximumBoost);
        TheScreen().Warning(text, "");
    }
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

void InjectorModel::Step(double dt, bool boostHighSide, bool batteryHighSide, bool lowSide,
                         double batteryVoltage, double boostVoltage) {
    // With both high sides on, the higher supply wins: 70.1 V boost over 12.1 V battery gives 70.1
    // V.
    if (!boostHighSide && !batteryHighSide) {
        sourceVoltage = -kDiodeDrop;
    } else if (boostVoltage > batteryVoltage) {
        sourceVoltage = boostHighSide ? boostVoltage : batteryVoltage;
    } else {
        sourceVoltage = batteryHighSide ? batteryVoltage : boostVoltage;
    }
    lowSideVoltage = lowSide ? 0.0 : boostVoltage + kDiodeDrop;
    // The decay factor applies once per call whatever dt is, so the loss depends on the number of
    // steps.
    current = (current + (sourceVoltage - lowSideVoltage) * dt / inductance) * kInjectorDecay;
    if (!(current >= 0.0)) {
        current = kNoCurrent;
        // With no current both ends take the same voltage, leaving none across the coil.
        sourceVoltage = lowSideVoltage = lowSide ? 0.0 : boostVoltage + kDiodeDrop;
    }
    senseCurrent = lowSide ? current : 0.0;
}

void InjectorModel::SetCurrentSense(int32_t pin) {
    sensePin = pin;
    // Pins 12 to 15 become channels 0 to 3; pin 5 gives -7 and is rejected below.
    senseChannel = pin >= 0 && pin < kSpd816PinRows ? pin - kFirstSensePin : -1;
    if (senseChannel < 0 || senseChannel > 3) {
        TheScreen().InternalError("Bad pin value found, SetCurrentSense();", "");
        senseChannel = -1;
    }
}
