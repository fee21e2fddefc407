/*
 * Covers the analog models behind the chip: the boost converter, the injectors and the sense
 * channels. Some tests call a model's Step directly with chosen supplies and a time step; the
 * others set pins and thresholds and call AnalogUpdate, which steps the enabled models, rebuilds
 * the summed sense currents, sets the comparator pins and records node samples. The models share
 * the register file's battery and boost voltage and its sense channels, and the update is called
 * on core C4. Expected values are worked out here from the same circuit constants, such as 5e-05 H
 * and 0.082 ohm.
 */
#include "engine/framework/stimulus/AnalogNodeMgr.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <cmath>

namespace mc33816_test {
namespace {

class Models : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        BuildChip();
        // The update runs on the bound core with the highest sub-ID.
        updater = &Core("C4");
        regs = &updater->Regs();
    }
    // The factor 1e-15 takes the clock period as femtoseconds: 10 clocks of a period of 1000000
    // are 1e-8 s.
    double Dt(uint32_t clocks) const {
        return static_cast<double>(clocks) * static_cast<double>(updater->GetClockPeriod()) * 1e-15;
    }
    float LastSample(uint32_t node) {
        AnalogPoint point;
        // EXPECT is used because ASSERT cannot return from a function that has a value. A node
        // without a sample fails here, and the caller then compares the untouched point.
        EXPECT_EQ(updater->vtt_GetAnalogNodeMgr()->GetLastSample(node, point), 0) << node;
        return point.value;
    }
    Mc33816SimTarget* updater = nullptr;
    Mc33816RegisterFile* regs = nullptr;
};

TEST_F(Models, TheConverterChargesItsInductorAndDrainsTheBoostCapacitor) {
    DcDcConverter& converter = updater->Models().converter;
    double vb = 70.1;
    // With the switch on the whole battery voltage lies across the inductor: 12.1 V x 1e-6 s /
    // 5e-05 H = 0.242 A. Meanwhile a steady 22 mA load drains the capacitor, so vb, which Step
    // updates in place, falls by about 0.47 mV.
    converter.Step(true, 1e-6, 12.1, vb, 4.7e-05);
    EXPECT_NEAR(converter.inductorCurrent, 0.242, 1e-12);
    EXPECT_DOUBLE_EQ(converter.anodeVoltage, 0.0);
    EXPECT_DOUBLE_EQ(converter.capacitorCurrent, -0.022);
    EXPECT_NEAR(vb, 70.1 - 0.022 * 1e-6 / 4.7e-05, 1e-12);

    // Switch off with current flowing: the anode sits a diode above the boost voltage and the inductor
    // discharges into the capacitor.
    const double before = converter.inductorCurrent;
    // Step changes vb, while the anode voltage follows from the value before the step, so that
    // value is kept.
    const double vbBefore = vb;
    converter.Step(false, 1e-7, 12.1, vb, 4.7e-05);
    EXPECT_DOUBLE_EQ(converter.anodeVoltage, vbBefore + 0.7);
    EXPECT_DOUBLE_EQ(converter.capacitorCurrent, before - 0.022);
    // About -58.7 V across the inductor for 1e-7 s takes off some 0.117 A, leaving about 0.125 A.
    // The capacitor receives the current from before the step less the 22 mA load.
    EXPECT_NEAR(converter.inductorCurrent, before + (12.1 - (vbBefore + 0.7)) * 1e-7 / 5e-05, 1e-12);
    EXPECT_NEAR(vb, vbBefore + (before - 0.022) * 1e-7 / 4.7e-05, 1e-12);

    // Long enough off and the current is held just above 0.
    for (int32_t n = 0; n < 10; ++n) {
        // A step of 1e-6 s would take off more than 1 A, so the first one already reaches the
        // floor. The floor is 1e-15 and not 0, because a current of exactly 0 selects the other
        // case, with the anode at the battery.
        converter.Step(false, 1e-6, 12.1, vb, 4.7e-05);
    }
    EXPECT_DOUBLE_EQ(converter.inductorCurrent, 1e-15);
}

TEST_F(Models, WithNoInductorCurrentTheAnodeIsAtTheBattery) {
    DcDcConverter& converter = updater->Models().converter;
    // Exactly 0 means no current is flowing. The anode then equals the battery voltage, nothing
    // lies across the inductor and the current stays 0.
    converter.inductorCurrent = 0.0;
    double vb = 70.1;
    converter.Step(false, 1e-6, 12.1, vb, 4.7e-05);
    EXPECT_DOUBLE_EQ(converter.anodeVoltage, 12.1);
    EXPECT_DOUBLE_EQ(converter.inductorCurrent, 0.0);
    // Below the battery the boost voltage caps the anode.
    vb = 5.0;
    converter.Step(false, 1e-6, 12.1, vb, 4.7e-05);
    EXPECT_NEAR(converter.anodeVoltage, 5.0 + 0.7, 1e-12);
}

TEST_F(Models, AnInjectorWithEverySwitchOffDecaysAndIsPinned) {
    InjectorModel& injector = *updater->Models().injectors[0];
    injector.current = 0.01;
    // The three flags are the boost high side, the battery high side and the low side. The coil
    // sees -71.5 V, which over 1e-6 s would change the current by -1.43 A, far more than the 0.01
    // A that flows.
    injector.Step(1e-6, false, false, false, 12.1, 70.1);
    // -0.7 - (70.1 + 0.7) drives the current below 0 at once.
    EXPECT_DOUBLE_EQ(injector.current, 1e-15);
    EXPECT_DOUBLE_EQ(injector.sourceVoltage, 70.8);
    EXPECT_DOUBLE_EQ(injector.lowSideVoltage, 70.8);
    EXPECT_DOUBLE_EQ(injector.senseCurrent, 0.0);
    // Closing the low side alone pulls both ends to ground and sends the coil current through the
    // sense resistor. With the low side open the sense current is 0, whatever the coil carries.
    injector.Step(1e-6, false, false, true, 12.1, 70.1);
    EXPECT_DOUBLE_EQ(injector.sourceVoltage, 0.0);
    EXPECT_DOUBLE_EQ(injector.lowSideVoltage, 0.0);
    EXPECT_DOUBLE_EQ(injector.senseCurrent, injector.current);
}

TEST_F(Models, InjectorSourcesBySupplies) {
    struct Case {
        bool hsb, hsv;
        double vbat, vb, source;
    };
    // With both high sides on, the higher supply feeds the coil: 70.1 V normally, but the
    // battery's 12.1 V once the boost has dropped to 10 V.
    const Case cases[] = {
        {true, false, 12.1, 70.1, 70.1}, {false, true, 12.1, 70.1, 12.1}, {true, true, 12.1, 70.1, 70.1},
        {true, false, 12.1, 10.0, 10.0}, {false, true, 12.1, 10.0, 12.1}, {true, true, 12.1, 10.0, 12.1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hsb << k.hsv << " " << k.vb);
        InjectorModel& injector = *updater->Models().injectors[1];
        injector.current = 0.0;
        injector.Step(1e-6, k.hsb, k.hsv, true, k.vbat, k.vb);
        EXPECT_DOUBLE_EQ(injector.sourceVoltage, k.source);
        // Starting from 0, the current is one step of V x t / L times the loss factor 0.995. For
        // 70.1 V that is 1.402 x 0.995, about 1.395 A.
        EXPECT_NEAR(injector.current, k.source * 1e-6 / 5e-05 * 0.995, 1e-12);
    }
}

TEST_F(Models, GainAndDacSettings) {
    SenseChannel& channel = regs->sense[0];
    // Codes outside 0 to 3 give a gain of -1.0, yet the code is stored and the settle countdown
    // starts as for a valid one.
    const std::pair<int32_t, double> gains[] = {{0, 5.8},  {1, 8.7},  {2, 12.6},
                                                {3, 19.3}, {4, -1.0}, {-1, -1.0}};
    for (auto [code, gain] : gains) {
        channel.SetGain(code);
        EXPECT_DOUBLE_EQ(channel.gain, gain) << code;
        EXPECT_EQ(channel.gainSettle, 11);
        EXPECT_EQ(channel.gainCode, code);
    }
    // The threshold scales 5 V over 255 steps, so code 255 is full scale. A wider code is cut to
    // its low 8 bits: 0x133 is kept as 0x33.
    channel.SetDac(255);
    EXPECT_DOUBLE_EQ(channel.threshold, 5.0);
    EXPECT_EQ(channel.dacSettle, 16);
    channel.SetDac(0x133);
    EXPECT_EQ(channel.dacCode, 0x33);
    // The update counts both settle countdowns down to 0 and not past it.
    channel.SetGain(2);
    // Setting the gain again restarted its countdown at 11 while the DAC's still stands at 16.
    // After 11 updates the gain has settled and the DAC has 5 to go; the remaining updates check
    // that both stop at 0.
    for (int32_t n = 1; n <= 20; ++n) {
        updater->AnalogUpdate(1);
        EXPECT_EQ(channel.gainSettle, std::max(0, 11 - n));
        EXPECT_EQ(channel.dacSettle, std::max(0, 16 - n));
    }
}

TEST_F(Models, AnInjectorCurrentOverManyUpdatesFollowsItsRecurrence) {
    InjectorModel& injector = *updater->Models().injectors[2];
    injector.enabled = 1;
    injector.boostHighSide = 0;   // hs1
    injector.batteryHighSide = 1; // hs2
    injector.lowSide = 5;         // ls1
    injector.SetCurrentSense(13); // sense2
    ASSERT_EQ(injector.senseChannel, 1);
    // Marks the channel as rebuilt from its contributors at every update, so it should equal this
    // injector's current exactly.
    regs->sense[1].summed = 1;
    updater->SetPin(1);
    updater->SetPin(5);
    updater->ClearPin(0);
    const uint32_t clocks = 10;
    const double dt = Dt(clocks);
    // With a time step of 0 the current would stay at 0 and the comparison below would prove
    // nothing.
    ASSERT_GT(dt, 0.0);
    double current = 0.0;
    for (int32_t n = 0; n < 300; ++n) {
        if (n == 200) {
            updater->ClearPin(1); // both high sides off: the current falls through the recirculation
        }
        const bool battery = n < 200;
        // For the first 200 updates the battery drives the coil; afterwards its source end sits a
        // diode drop below ground at -0.7 V. The low side stays on, so the other end is at 0 V
        // throughout.
        const double source = battery ? regs->batteryVoltage : -0.7;
        current = (current + (source - 0.0) * dt / 5e-05) * 0.995;
        // Written as a negated comparison, so a NaN would be pinned as well as a negative current.
        if (!(current >= 0.0)) {
            current = 1e-15;
        }
        updater->AnalogUpdate(clocks);
        // The tolerance is absolute up to 1 A and relative above it, since rounding differences
        // add up over 300 steps.
        ASSERT_NEAR(injector.current, current, 1e-9 * std::max(1.0, current)) << n;
        ASSERT_DOUBLE_EQ(regs->sense[1].current, injector.current) << n;
    }
    // Node 34 carries this injector's current and node 17 the voltage of sense channel 1, the
    // current times 0.082 ohm.
    EXPECT_FLOAT_EQ(LastSample(34), static_cast<float>(current));
    EXPECT_FLOAT_EQ(LastSample(17), static_cast<float>(current * 0.082));
}

TEST_F(Models, ASensePinWithNoChannelTouchesNone) {
    InjectorModel& injector = *updater->Models().injectors[3];
    for (int32_t pin : {5, 16, 127, -1}) {
        const std::string shown = CaptureScreen([&] { injector.SetCurrentSense(pin); });
        EXPECT_NE(shown.find("Bad pin value found, SetCurrentSense();"), std::string::npos) << pin;
        EXPECT_EQ(injector.sensePin, pin);
        EXPECT_EQ(injector.senseChannel, -1);
    }
    injector.enabled = 1;
    injector.batteryHighSide = 1;
    injector.lowSide = 5;
    updater->SetPin(1);
    updater->SetPin(5);
    for (SenseChannel& channel : regs->sense) {
        // A marker value in each channel: writing through the channel number -1, or to a wrong
        // channel, would disturb it. The positive sense current checked below shows that the
        // injector really was conducting.
        channel.current = 0.25;
    }
    updater->AnalogUpdate(10);
    EXPECT_GT(injector.senseCurrent, 0.0);
    for (const SenseChannel& channel : regs->sense) {
        EXPECT_DOUBLE_EQ(channel.current, 0.25);
    }
}

TEST_F(Models, TheUpdateRoutesCurrentsComparatorsAndNodes) {
    DcDcConverter& converter = updater->Models().converter;
    converter.enabled = 1;
    converter.inductorCurrent = 0.5;
    regs->sense[3].summed = 1;
    regs->sense[3].current = 3.0; // rebuilt from its contributors
    regs->sense[0].current = 2.0; // not summed: kept
    regs->sense[0].SetDac(1);
    regs->sense[1].SetDac(255);
    updater->ClearPin(11);
    updater->ClearPin(Mc33816SimTarget::SIGNAL_DCDC_ASYNC);
    // Code 40 gives a first threshold of 40 x 5 / 255 = 0.784 V, and 200 in dac4h4n a second one
    // of 3.92 V. The second also serves the boost comparator, which sees the boost voltage divided
    // by 32.
    updater->BlockView(1).SetDac(40);
    updater->R().dac4h4n = 200;
    const double vb = regs->boostVoltage;
    updater->AnalogUpdate(10);
    const double inductor = converter.inductorCurrent;
    // The inductor current is read after the update, so the sense channel must hold the newly
    // stepped current less the 22 mA load. The old 3.0 A is gone.
    EXPECT_DOUBLE_EQ(regs->sense[3].current, inductor - 0.022);
    EXPECT_DOUBLE_EQ(regs->sense[0].current, 2.0);
    EXPECT_EQ(updater->GetPinState(12), 1u); // 2 A x 0.082 x 5.8 above 1/255 x 5 V
    EXPECT_EQ(updater->GetPinState(13), 0u);
    const double a = regs->sense[3].amplified;
    const double th1 = updater->BlockView(1).dacCode * 5.0 / 255;
    const double th2 = 200 * 5.0 / 255;
    EXPECT_EQ(updater->GetPinState(15), a > th1 ? 1u : 0u);
    EXPECT_EQ(updater->GetPinState(16), a > th2 ? 1u : 0u);
    EXPECT_EQ(updater->GetPinState(25), regs->boostVoltage * 0.03125 > th2 ? 1u : 0u);
    EXPECT_EQ(updater->GetPinState(11), 0u); // a core controls the switch
    const std::pair<uint32_t, double> nodes[] = {
        {80, th1},
        {81, th2},
        {82, th2},
        {54, regs->boostVoltage * 0.03125},
        {48, regs->boostVoltage},
        {49, converter.anodeVoltage},
        {50, inductor},
        {51, converter.capacitorCurrent},
        {53, inductor - 0.022},
        {16, regs->sense[0].senseVoltage},
        {19, regs->sense[3].senseVoltage},
    };
    for (const auto& [node, value] : nodes) {
        EXPECT_FLOAT_EQ(LastSample(node), static_cast<float>(value)) << node;
    }
    EXPECT_LT(regs->boostVoltage, vb + 1.0);

    // Under its own current control the switch turns on below Th1 and off above Th2.
    updater->SetPin(Mc33816SimTarget::SIGNAL_DCDC_ASYNC);
    converter.inductorCurrent = 0.0;
    updater->BlockView(1).SetDac(255);
    updater->AnalogUpdate(1);
    EXPECT_EQ(updater->GetPinState(11), 1u);
    // 5 A x 0.082 x 19.3 is about 7.9 V, far above a second threshold of 1/255 x 5 V, so the
    // switch has to turn off.
    regs->sense[3].gain = 19.3;
    converter.inductorCurrent = 5.0;
    updater->R().dac4h4n = 1;
    updater->AnalogUpdate(1);
    EXPECT_EQ(updater->GetPinState(11), 0u);
    // Off and above Th1: stays off.
    converter.inductorCurrent = 5.0;
    updater->BlockView(1).SetDac(1);
    updater->AnalogUpdate(1);
    EXPECT_EQ(updater->GetPinState(11), 0u);
}

TEST_F(Models, ABoostAboveItsMaximumWarnsAtEveryStep) {
    Setting_Guard alert(MC33816_ALERT_ON_VBOOST_OVERVOLTAGE, 1);
    DcDcConverter& converter = updater->Models().converter;
    converter.enabled = 1;
    converter.maximumBoost = 70.0;
    regs->boostVoltage = 75.0;
    std::string shown = CaptureScreen([&] {
        updater->AnalogUpdate(1);
        updater->AnalogUpdate(1);
    });
    const std::string text = "The maximum allowed voltage of 70.0 volts has been exceeded.";
    const size_t first = shown.find(text);
    ASSERT_NE(first, std::string::npos) << shown;
    // A second hit after the first shows that the warning comes with each of the two updates, not
    // just when the limit is first passed.
    EXPECT_NE(shown.find(text, first + 1), std::string::npos) << shown;
    Setting_Guard off(MC33816_ALERT_ON_VBOOST_OVERVOLTAGE, 0);
    shown = CaptureScreen([&] { updater->AnalogUpdate(1); });
    EXPECT_EQ(shown, "");
    // A disabled converter is not stepped.
    converter.enabled = 0;
    const double vb = regs->boostVoltage;
    updater->AnalogUpdate(100);
    // Not even the 22 mA load is taken from the boost voltage over these 100 clocks.
    EXPECT_DOUBLE_EQ(regs->boostVoltage, vb);
}

} // namespace
} // namespace mc33816_test
