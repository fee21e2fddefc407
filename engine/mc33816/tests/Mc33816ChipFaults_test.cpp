/*
 * Drives the chip's fault latching and checks which status bits stick and which cores get an
 * interrupt. Inputs are set as keep entries in the register file, then latched either by a direct
 * call or by writing register 0x1C5. Driver-disabled interrupts go to the cores that enabled them,
 * while the diagnostic interrupt reaches all four.
 */
#include "engine/mc33816/tests/Mc33816Fixture.h"

#include <initializer_list>

namespace mc33816_test {
namespace {

class ChipFaults : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        BuildChip();
    }
};

TEST_F(ChipFaults, EnabledInputsLatchOnceAndRaiseTheChipInterrupts) {
    struct Case {
        const char* what;
        uint16_t config; // 0x1C5 bits 15 to 5 and 0; bits 1 to 4 are the cores' driver-disabled enables
        uint8_t enables; // bit n: core n enables its driver-disabled interrupt
        uint8_t statusBefore;
        uint16_t faultBefore;
        uint16_t reg1C8;
        std::initializer_list<Mc33816Keep> inputs;
        uint8_t status;
        uint16_t fault;
        bool driverDisabled; // on the enabling cores
        bool diagnostic;     // on every core
    };
    // A configuration bit lets its input raise the interrupt: bit 10 admits input 3, so status
    // 0x20 becomes 0x28, and 0x1C0 admits inputs 0 to 2, giving 0x27. A status bit that is already
    // set, as in 0x24, raises nothing again. Fault bit 2 gates the clock input: 0x4 becomes 0x5,
    // but 0x0 stays 0x0.
    const Case cases[] = {
        {"over-temperature enabled", 1u << 10, 0x5, 0x20, 0, 0, {KEEP_STATUS_3}, 0x28, 0, true, false},
        {"over-temperature disabled", 0, 0xF, 0x20, 0, 0, {KEEP_STATUS_3}, 0x20, 0, false, false},
        {"enabled without input", 0x7C0, 0xF, 0x20, 0, 0, {}, 0x20, 0, false, false},
        {"already latched", 1u << 8, 0xF, 0x24, 0, 0, {KEEP_STATUS_2}, 0x24, 0, false, false},
        {"three undervoltages",
         0x1C0,
         0x2,
         0x20,
         0,
         0,
         {KEEP_STATUS_2, KEEP_STATUS_1, KEEP_STATUS_0},
         0x27,
         0,
         true,
         false},
        {"loss of clock", 0, 0x8, 0x20, 0x4, 0, {KEEP_FAULT_WRITE}, 0x20, 0x5, true, false},
        {"loss of clock disabled", 0, 0x8, 0x20, 0x0, 0, {KEEP_FAULT_WRITE}, 0x20, 0x0, false, false},
        {"VCCP by 0x1C8 alone raises nothing", 0, 0xF, 0x20, 0, 0x20, {KEEP_STATUS_0}, 0x21, 0, false, false},
        {"diagnostic input", 0, 0xF, 0x20, 0, 0, {KEEP_CHIP_FAULT}, 0x20, 0, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The rows only ever switch inputs on, so without this reset one row's inputs would stay
        // on for the next.
        manager.ResetAll();
        Mc33816RegisterFile& f = Core("C1").Regs();
        f.driverConfig = k.config;
        for (int32_t n = 0; n < 4; ++n) {
            f.Core(n).driverDisabledEnable = static_cast<uint8_t>((k.enables >> n) & 1u);
        }
        f.driverStatus = k.statusBefore;
        f.driverFault = k.faultBefore;
        f.Shared(0x1C8) = k.reg1C8;
        for (Mc33816Keep input : k.inputs) {
            f.keep[input] = 1;
        }
        // Latching through C3 while reading through C1 shows that the cores share one register
        // file.
        Core("C3").LatchChipFaults();
        EXPECT_EQ(f.driverStatus, k.status);
        EXPECT_EQ(f.driverFault, k.fault);
        EXPECT_EQ(f.keep[KEEP_CHIP_FAULT_IRQ], k.diagnostic ? 1 : 0);
        const char* names[4] = {"C1", "C2", "C3", "C4"};
        for (int32_t n = 0; n < 4; ++n) {
            Mc33816SimTarget& core = Core(names[n]);
            EXPECT_EQ(core.PendingDriverDisabled(), k.driverDisabled && ((k.enables >> n) & 1u) ? 1 : 0) << n;
            EXPECT_EQ(core.PendingDiagnostic(), k.diagnostic ? 1 : 0) << n;
        }
    }
}

TEST_F(ChipFaults, WritingTheDriverConfigurationLatches) {
    Mc33816SimTarget& c1 = Core("C1");
    c1.Regs().keep[KEEP_STATUS_1] = 1;
    // Bit 7 admits input 1 and bit 1 enables the interrupt for C1 alone, so C2 must stay idle.
    SetReg(c1, 0x1C5, 0x6000 | (1u << 7) | 0x2);
    EXPECT_EQ(c1.Regs().driverStatus & 0x2u, 0x2u);
    EXPECT_EQ(c1.PendingDriverDisabled(), 1);
    EXPECT_EQ(Core("C2").PendingDriverDisabled(), 0);
}

} // namespace
} // namespace mc33816_test
