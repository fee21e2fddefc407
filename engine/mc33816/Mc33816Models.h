#pragma once
// The analog side of the chip as data: the boost DC-DC converter and the injector coils, each a partner
// so that it has a window. The master core owns one converter and eight injectors; bound cores share
// them. Each advances by explicit time steps of the core step that runs the chip update.

#include "engine/framework/run/Top_Partner.h"

#include <array>
#include <cstdint>
#include <memory>

class DcDcConverter : public Top_Partner {
public:
    static constexpr int32_t KIND = 13;
    DcDcConverter(Top_Obj_Mgr& manager, int32_t slot);
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t) override;
    void Reset(double startVoltage);
    // dt in seconds; the boost voltage is advanced in place.
    void Step(bool switchOn, double dt, double batteryVoltage, double& boostVoltage, double boostCapacitance);

    uint8_t enabled = 0;
    double loadCurrent = 0.022;
    double inductance = 5e-05;
    double maximumBoost = 80.0;
    double inductorCurrent = 0.0;
    double capacitorCurrent = 0.0;
    double anodeVoltage = 0.7;
};

class InjectorModel : public Top_Partner {
public:
    static constexpr int32_t KIND = 12;
    static constexpr int32_t UNCONNECTED = 127;
    InjectorModel(Top_Obj_Mgr& manager, int32_t slot);
    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t) override;
    void Reset();
    void Step(double dt, bool boostHighSide, bool batteryHighSide, bool lowSide, double batteryVoltage,
              double boostVoltage);
    // The sense channel from a pin of the pin table; -1 after an error, so no channel is touched.
    void SetCurrentSense(int32_t pin);

    uint8_t enabled = 0;
    int32_t boostHighSide = UNCONNECTED;
    int32_t batteryHighSide = UNCONNECTED;
    int32_t lowSide = UNCONNECTED;
    double inductance = 5e-05;
    double sourceVoltage = 0.0;
    double lowSideVoltage = 0.0;
    double current = 0.0;
    double senseCurrent = 0.0;
    int32_t sensePin = UNCONNECTED;
    int32_t senseChannel = 0;
};

// The models of one chip, shared as the register file is.
struct Mc33816Models {
    static constexpr int32_t INJECTORS = 8;
    Mc33816Models(Top_Obj_Mgr& manager, int32_t slot);

    DcDcConverter converter;
    std::array<std::unique_ptr<InjectorModel>, INJECTORS> injectors;
};
