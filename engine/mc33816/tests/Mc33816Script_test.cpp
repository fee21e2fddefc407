// The chip's script commands as tables of (command and arguments → effect or message with its place):
// pins, voltages, sense currents and resistances, the injector and converter placement, the chip fault
// inputs with the latches and interrupts that follow, and the configuration-file commands.

#include "common/Units.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Script_Command_Table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

namespace mc33816_test {
namespace {

constexpr int32_t kScriptKind = 3;

// Numbers of the pins as script arguments, which are not always the simulator's signal numbers.
// The tests find START3 (18) on signal 34 and FLAG1 (23) on 39, both 16 higher, but DRVEN (25) on
// 20. The gates keep their number: G_LS1 is stored as low side 5.
enum Pin : uint32_t {
    G_HS1 = 0,
    G_HS2 = 1,
    G_LS1 = 5,
    VSENSE1 = 12,
    VSENSE2 = 13,
    VSENSE4 = 15,
    START1 = 16,
    START3 = 18,
    FLAG1 = 23,
    DRVEN = 25,
    IRQB = 26,
};

using Arg = std::variant<uint32_t, long double, std::string>;

// One command as a script reader makes it, run on the core; what the screen showed.
std::string Command(Mc33816SimTarget& core, int32_t command, const std::vector<Arg>& args) {
    // The command is fed to the parser piece by piece, as a reader would do it, so no script text
    // is parsed. Nothing but the screen text comes back, so an empty string is how the tests
    // recognise a command that went through without a message.
    ScriptHelperParser parser(kScriptKind, 0, "chip.vrexs", 1, 0);
    EXPECT_EQ(parser.OpenFunction(command, 0), 0);
    for (const Arg& arg : args) {
        // The type of the literal in the argument list chooses the call: 3u or a Pin goes in as an
        // enum argument, 2.5L as a float, a std::string as text. The arguments must be in the
        // order the command expects them.
        if (const uint32_t* n = std::get_if<uint32_t>(&arg)) {
            EXPECT_EQ(parser.AddEnumArg(*n), 0);
        } else if (const long double* x = std::get_if<long double>(&arg)) {
            EXPECT_EQ(parser.AddFloatArg(*x), 0);
        } else {
            EXPECT_EQ(parser.AddStringArg(std::get<std::string>(arg).c_str()), 0);
        }
    }
    EXPECT_EQ(parser.EndFunction(), 0);
    // The parser is put back to its start so that GetCommandId and the core read the command just
    // added.
    parser.Rewind();
    return CaptureScreen([&] { core.DoScriptCommand(parser, parser.GetCommandId()); });
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Expected values are formatted with GetUnitsBuf instead of being written out, so a check of a
// message does not depend on how a unit is scaled or abbreviated.
std::string Units(double value, int32_t unit) {
    char text[64];
    GetUnitsBuf(value, text, sizeof text, unit, true);
    return text;
}

class Mc33816Script : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        BuildChip();
        // The count is set to zero for each test because the checks compare it with absolute
        // values, 0 before a failed verification and 1 after it.
        TheScreen().m_scriptFailures = 0;
    }
    // The commands go to C1, but what they change in Regs() and Models() belongs to the whole
    // chip.
    Mc33816SimTarget& core() { return Core("C1"); }
};

TEST_F(Mc33816Script, PinsAreWrittenAndCheckedOnlyWhereTheirTypeAllows) {
    Mc33816SimTarget& c = core();
    // A gate is refused as a target of a write. The state of signal 0 is read afterwards to show
    // that the refusal also left the pin alone.
    const std::string refused = Command(c, CMD_WRITE_BINARY_PIN, {1u, G_HS1});
    EXPECT_TRUE(
        Has(refused, "This type of pin is not supported by the 'write_binary_pin();' script command"));
    EXPECT_TRUE(Has(refused, "write_binary_pin(...)")) << "the message names the command's place";
    EXPECT_EQ(c.GetPinState(0), 0u);
    // Each pair is the script's pin number and the signal on which the result is read back.
    for (const auto& [pin, node] : {std::pair{START3, 34}, std::pair{FLAG1, 39}, std::pair{DRVEN, 20}}) {
        EXPECT_EQ(Command(c, CMD_WRITE_BINARY_PIN, {3u, pin}), "") << pin; // bit 0 of the value
        EXPECT_EQ(c.GetPinState(node), 1u) << pin;
        Command(c, CMD_WRITE_BINARY_PIN, {0u, pin});
        EXPECT_EQ(c.GetPinState(node), 0u) << pin;
    }

    EXPECT_EQ(Command(c, CMD_VERIFY_BINARY_PIN, {IRQB, 1u}), "") << "IRQB is high after reset";
    EXPECT_EQ(TheScreen().m_scriptFailures, 0);
    // The same pin and state as the passing check above with the opposite expectation. A mismatch
    // both prints the message and adds one to m_scriptFailures, while the passing check left the
    // count at 0.
    const std::string failed = Command(c, CMD_VERIFY_BINARY_PIN, {IRQB, 0u});
    EXPECT_TRUE(Has(failed, "Pin state verification error")) << failed;
    EXPECT_TRUE(Has(failed, "verify_binary_pin(...)"));
    EXPECT_EQ(TheScreen().m_scriptFailures, 1);
    // Verifying accepts more pin types than writing: a gate can be checked although G_HS1 was
    // refused above, and a sense input can't be checked as a binary pin.
    EXPECT_EQ(Command(c, CMD_VERIFY_BINARY_PIN, {G_LS1, 0u}), "") << "gates are checked too";
    EXPECT_TRUE(Has(Command(c, CMD_VERIFY_BINARY_PIN, {VSENSE1, 0u}),
                    "This type of pin is not supported by the 'verify_binary_pin();' script command"));
}

TEST_F(Mc33816Script, VoltagesAreSetWithinTheirRangeAndCheckedByName) {
    Mc33816SimTarget& c = core();
    Mc33816RegisterFile& f = c.Regs();
    // set_voltage takes the value first and the pin second, whereas verify_voltage takes the pin
    // and then the two limits. A value out of range must leave the reset voltage of 12.1 in place.
    const std::string refused = Command(c, CMD_SET_VOLTAGE, {150.0L, 0u});
    EXPECT_TRUE(Has(refused, "Invalid battery voltage specified.\nValid range is -10.0 to 100.0")) << refused;
    EXPECT_DOUBLE_EQ(f.batteryVoltage, 12.1);
    struct Case {
        uint32_t pin;
        long double volts;
        double* where;
    };
    // The pin argument here counts voltages, not the pins of the enum above: 0 is the battery and
    // 1 the boost, 3 and 6 land in highSideSource[1] and [4] (pin minus 2), 7 and 13 in
    // lowSideDrain[0] and [6] (pin minus 7). The value 100.0 on pin 6 is the upper limit itself
    // and is accepted; 101.0 is refused below.
    const Case cases[] = {{0, 14.5L, &f.batteryVoltage},   {1, 65.0L, &f.boostVoltage},
                          {3, 3.0L, &f.highSideSource[1]}, {7, -2.0L, &f.lowSideDrain[0]},
                          {13, 5.0L, &f.lowSideDrain[6]},  {6, 100.0L, &f.highSideSource[4]}};
    for (const Case& k : cases) {
        EXPECT_EQ(Command(c, CMD_SET_VOLTAGE, {k.volts, k.pin}), "") << k.pin;
        EXPECT_DOUBLE_EQ(*k.where, static_cast<double>(k.volts)) << k.pin;
    }
    EXPECT_TRUE(Has(Command(c, CMD_SET_VOLTAGE, {101.0L, 3u}), "Invalid HS Source voltage specified."));
    EXPECT_TRUE(Has(Command(c, CMD_SET_VOLTAGE, {5.0L, 14u}),
                    "This type of pin is not supported by the 'set_voltage();' script command"));

    // The checks from here on use the voltages the loop left behind: boost at 65.0 lies within 64
    // to 66, the drain of pin 7 at -2.0 is outside 0 to 1, and the source of pin 3 at 3.0 is
    // outside 4 to 5.
    EXPECT_EQ(Command(c, CMD_VERIFY_VOLTAGE, {1u, 64.0L, 66.0L}), "");
    const std::string drain = Command(c, CMD_VERIFY_VOLTAGE, {7u, 0.0L, 1.0L});
    EXPECT_TRUE(Has(drain,
                    "The Low Side Drain voltage verification failed.\n\nUser-specified acceptable range "
                    "is 0.0 to 1.0"))
        << drain;
    EXPECT_TRUE(Has(drain, "verify_voltage(...)"));
    EXPECT_TRUE(Has(Command(c, CMD_VERIFY_VOLTAGE, {3u, 4.0L, 5.0L}), "The High Side Source voltage"));
    EXPECT_TRUE(Has(Command(c, CMD_VERIFY_VOLTAGE, {14u, 0.0L, 1.0L}),
                    "This type of pin is not supported by the 'verify_voltage();' script command"));
}

TEST_F(Mc33816Script, CurrentsAndSenseResistancesOnlyOnSensePinsAndWithinRange) {
    Mc33816SimTarget& c = core();
    Mc33816RegisterFile& f = c.Regs();
    // A sense pin selects its channel by its distance from VSENSE1: VSENSE2 is 13, and 13 - 12
    // gives sense[1].
    EXPECT_EQ(Command(c, CMD_SET_CURRENT, {2.5L, VSENSE2}), "");
    EXPECT_DOUBLE_EQ(f.sense[1].current, 2.5);
    EXPECT_TRUE(
        Has(Command(c, CMD_SET_CURRENT, {200.0L, VSENSE2}), "The current must be between -100 and 100 amps"));
    // The refused 200 A must not replace the 2.5 A set before; the verifications below rely on
    // that value too.
    EXPECT_DOUBLE_EQ(f.sense[1].current, 2.5);
    EXPECT_TRUE(Has(Command(c, CMD_SET_CURRENT, {1.0L, G_LS1}),
                    "Set current applied to invalid pin.\nIt must applied "
                    "to a current sense pin, 'sense1' to 'sense4'"));
    EXPECT_EQ(Command(c, CMD_VERIFY_CURRENT, {VSENSE2, 2.0L, 3.0L}), "");
    EXPECT_TRUE(
        Has(Command(c, CMD_VERIFY_CURRENT, {VSENSE2, 3.0L, 4.0L}),
            "The sense2 current verification failed.\n\nUser-specified acceptable range is 3.0 A to 4.0 A"));
    EXPECT_TRUE(
        Has(Command(c, CMD_VERIFY_CURRENT, {START1, 0.0L, 1.0L}), "Verify current applied to invalid pin."));

    // Half a milliohm is under the lower limit of 0.001 ohm, so the channel keeps its reset value
    // of 0.082.
    const std::string tiny = Command(c, CMD_SET_SENSE_RESISTANCE, {0.0005L, VSENSE2});
    EXPECT_TRUE(Has(tiny, "The requested resistor value of  '" + Units(0.0005, UNIT_OHM) +
                              "' is not allowed.\nThe resistance must be between  '" +
                              Units(0.001, UNIT_OHM) + "'  and '" + Units(10.0, UNIT_OHM) + "'."))
        << tiny;
    EXPECT_TRUE(Has(tiny, "set_sense_resistance(...)"));
    EXPECT_DOUBLE_EQ(f.sense[1].resistance, 0.082);
    EXPECT_EQ(Command(c, CMD_SET_SENSE_RESISTANCE, {0.1L, VSENSE2}), "");
    EXPECT_DOUBLE_EQ(f.sense[1].resistance, 0.1);
    // Both arguments are wrong here, which shows which complaint wins: the pin is reported and the
    // value is not mentioned.
    const std::string wrongPin = Command(c, CMD_SET_SENSE_RESISTANCE, {0.0005L, START1});
    EXPECT_TRUE(Has(wrongPin, "Sense resistor connected to invalid pin."));
    EXPECT_FALSE(Has(wrongPin, "The requested")) << "the range message is dropped";
}

TEST_F(Mc33816Script, TheInjectorAndConverterArePlacedOnlyWhenEveryCheckPasses) {
    Mc33816SimTarget& c = core();
    Mc33816RegisterFile& f = c.Regs();
    InjectorModel& second = *c.Models().injectors[1];
    // Everything but the sense pin is wrong: low side gates where high sides belong, a high side
    // gate as the low side, and an inductance out of range. The complaints are collected into one
    // message instead of stopping at the first, and the valid fourth pin adds none.
    const std::string all = Command(c, CMD_PLACE_INJECTOR, {1u, G_LS1, G_LS1, G_HS1, VSENSE1, 2e6L});
    for (const char* part : {"The first pin must be a high side driver (e.g. HS1)\n\n",
                             "The second pin must be a high side driver (e.g. HS2)\n\n",
                             "The third pin must be a low side driver (e.g. LS3)\n\n",
                             "The requested inductor value of  '", "place_injector(...)"}) {
        EXPECT_TRUE(Has(all, part)) << part << "\n" << all;
    }
    EXPECT_FALSE(Has(all, "The fourth pin"));
    // Now the fourth pin is the sole error. It is reported with the general text for sense pins,
    // not with a text that counts the pin like the other three.
    const std::string notSense = Command(c, CMD_PLACE_INJECTOR, {1u, G_HS1, G_HS2, G_LS1, START1, 200.0L});
    EXPECT_TRUE(Has(notSense, "Invalid pin specified, must be a current sense pin")) << notSense;
    EXPECT_FALSE(Has(notSense, "The fourth pin")) << "the text is replaced";
    // Neither of the two refused commands may have placed part of the injector or marked its sense
    // channel.
    EXPECT_EQ(second.enabled, 0);
    EXPECT_EQ(f.sense[0].summed, 0);

    // The first argument is the index of the injector, so 1 is injectors[1]. The inductance is
    // given in millionths: 200.0 is stored as 2e-4. VSENSE1 becomes channel 0, whose summed mark
    // is set along with the injector.
    EXPECT_EQ(Command(c, CMD_PLACE_INJECTOR, {1u, G_HS1, G_HS2, G_LS1, VSENSE1, 200.0L}), "");
    EXPECT_EQ(second.enabled, 1);
    EXPECT_EQ(second.boostHighSide, 0);
    EXPECT_EQ(second.batteryHighSide, 1);
    EXPECT_EQ(second.lowSide, 5);
    EXPECT_EQ(second.senseChannel, 0);
    EXPECT_DOUBLE_EQ(second.inductance, 2e-4);
    EXPECT_EQ(f.sense[0].summed, 1);

    DcDcConverter& converter = c.Models().converter;
    // The inductance comes first and the capacitance second, both in millionths, so 2e6 is
    // reported as 2 F. Both are out of range, and both complaints appear in the same message.
    const std::string both = Command(c, CMD_PLACE_DCDC_CONVERTER, {0.0L, 2e6L});
    EXPECT_TRUE(Has(both, "The requested inductor value of  '")) << both;
    EXPECT_TRUE(Has(both, "The requested capacitor value of  '" + Units(2.0, UNIT_F)));
    EXPECT_EQ(converter.enabled, 0);
    // Accepted values reach two places: 10.0 becomes 1e-5 in the converter, while 100.0 becomes
    // 1e-4 in the register file's boostCapacitance. The converter's current is summed on the
    // fourth channel, sense[3].
    EXPECT_EQ(Command(c, CMD_PLACE_DCDC_CONVERTER, {10.0L, 100.0L}), "");
    EXPECT_EQ(converter.enabled, 1);
    EXPECT_DOUBLE_EQ(converter.inductance, 1e-5);
    EXPECT_DOUBLE_EQ(f.boostCapacitance, 1e-4);
    EXPECT_EQ(f.sense[3].summed, 1);
    EXPECT_EQ(Command(c, CMD_SET_DCDC_ILOAD, {0.5L}), "");
    EXPECT_DOUBLE_EQ(converter.loadCurrent, 0.5);
}

TEST_F(Mc33816Script, EachForcedConditionSetsItsInputAndTheLatchFollows) {
    Mc33816SimTarget& c = core();
    Mc33816RegisterFile& f = c.Regs();
    struct Case {
        uint32_t condition;
        Mc33816Keep keep;
    };
    // The first four conditions count down through the status inputs: 0 drives KEEP_STATUS_3 and 3
    // drives KEEP_STATUS_0. Each is set and then released, so the next case starts with its
    // predecessor's input back at 0.
    const Case inputs[] = {{0, KEEP_STATUS_3}, {1, KEEP_STATUS_2},   {2, KEEP_STATUS_1},
                           {3, KEEP_STATUS_0}, {4, KEEP_FAULT_COPY}, {5, KEEP_FAULT_WRITE}};
    for (const Case& k : inputs) {
        EXPECT_EQ(Command(c, CMD_FORCE_CONDITION, {k.condition, 1u}), "") << k.condition;
        EXPECT_EQ(f.keep[k.keep], 1) << k.condition;
        Command(c, CMD_FORCE_CONDITION, {k.condition, 0u});
        EXPECT_EQ(f.keep[k.keep], 0) << k.condition;
    }
    // The loop has already released the inputs, so this bit is held by the latch and not by an
    // input that is still active.
    EXPECT_EQ(f.driverFault & 0x100u, 0x100u) << "a timing violation sets 0x1C7 bit 8";

    // An enabled latch is set by its input and raises the driver-disabled interrupt where enabled.
    f.driverConfig = static_cast<uint16_t>(f.driverConfig | 1u << 10);
    // Condition 0 drives KEEP_STATUS_3, and its latch is bit 3 of driverStatus. The latch must
    // follow at the command itself, as no core is stepped in between.
    Command(c, CMD_FORCE_CONDITION, {0u, 1u});
    EXPECT_EQ(f.driverStatus & 8u, 8u);

    // Loss of clock latches 0x1C7 bit 0 at once; clearing it clears bits 1 and 0 when bit 1 is set.
    f.driverFault = static_cast<uint16_t>(f.driverFault | 4u);
    Command(c, CMD_FORCE_CONDITION, {5u, 1u});
    EXPECT_EQ(f.driverFault & 1u, 1u);
    // Bit 1 is set by hand to meet the condition for the clearing, so the low two bits go from 3
    // to 0. The mask 3 keeps bit 2, set earlier, out of the check.
    f.driverFault = static_cast<uint16_t>(f.driverFault | 2u);
    Command(c, CMD_FORCE_CONDITION, {5u, 0u});
    EXPECT_EQ(f.driverFault & 3u, 0u);

    // The diagnostic input sets the second chip fault flag and a diagnostic interrupt on every core.
    Command(c, CMD_FORCE_CONDITION, {6u, 1u});
    EXPECT_EQ(f.keep[KEEP_CHIP_FAULT], 1);
    EXPECT_EQ(f.keep[KEEP_CHIP_FAULT_IRQ], 1);
    // One command given to C1 has to reach the four cores, because the fault belongs to the chip.
    for (const char* name : {"C1", "C2", "C3", "C4"}) {
        EXPECT_EQ(Core(name).PendingDiagnostic(), 1) << name;
    }
    Command(c, CMD_FORCE_CONDITION, {6u, 0u});
    EXPECT_EQ(f.keep[KEEP_CHIP_FAULT_IRQ], 0);
}

TEST_F(Mc33816Script, AnSpiWordErrorShowsInTheStatusAndTakesIrqbLowAtTheNextChipUpdate) {
    Mc33816SimTarget& c = core();
    Mc33816RegisterFile& f = c.Regs();
    // The code is the condition minus 6. The conditions are not released in between, so a later
    // error replaces the code of an earlier one, and 3 is left for the rest of the test.
    for (const auto& [condition, code] : {std::pair{7u, 1u}, std::pair{8u, 2u}, std::pair{9u, 3u}}) {
        Command(c, CMD_FORCE_CONDITION, {condition, 1u});
        EXPECT_EQ(f.faultCode, code);
    }
    EXPECT_EQ(Reg(c, 0x1D4), 0) << "not while its interrupt is disabled";
    // Bit 5 enables the interrupt for the error that is already pending; the status shows it
    // without a new error being forced.
    f.Shared(0x1C8) = static_cast<uint16_t>(f.Shared(0x1C8) | 0x20u);
    EXPECT_NE(Reg(c, 0x1D4), 0) << "the interrupt status shows the SPI fault";
    EXPECT_EQ(c.GetPinState(Mc33816SimTarget::SIGNAL_IRQB), 1u) << "not before the chip update";
    // A divider setting of 0 is a refused clock, so a usable one is written before the step. Slot
    // 4 of the core list is the core that does the chip update, the one whose step moves IRQB.
    f.Shared(0x1C0) = 3;
    Mc33816SimTarget& updater = *f.cores[4];
    int32_t stop = 0;
    CaptureScreen([&] { updater.Step(stop); });
    EXPECT_EQ(c.GetPinState(Mc33816SimTarget::SIGNAL_IRQB), 0u);
    Command(c, CMD_FORCE_CONDITION, {9u, 0u});
    EXPECT_EQ(f.faultCode, 0u);
}

TEST_F(Mc33816Script, TheConfigurationFileCommandsWriteTheirFiles) {
    Mc33816SimTarget& c = core();
    const std::string dram = folder.File("dram.txt");
    // This command takes the path of a file, while the one for the whole set takes a directory,
    // which the test creates beforehand.
    Command(c, CMD_CREATE_DRAM_CONFIG_FILE, {dram});
    EXPECT_TRUE(std::filesystem::exists(dram));
    const std::string all = folder.File("config");
    std::filesystem::create_directory(all);
    Command(c, CMD_CREATE_ALL_CONFIG_FILES, {all});
    // The directory was new and empty, so each entry counted comes from the command.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(all), std::filesystem::directory_iterator()),
              7);
}

} // namespace
} // namespace mc33816_test

namespace mc33816_test {
namespace {

TEST_F(Mc33816Script, TheSpiCommandFileIsNamedAfterTheScriptAndEachChannelsImage) {
    Mc33816SimTarget& c = core();
    EXPECT_EQ(Command(c, CMD_CREATE_SPI_COMMANDS_FILE, {}), "") << "without a script nothing happens";
    const std::string script = folder.File("chip.vrexs");
    std::ofstream(script) << "// chip\nwait_time(1.0);\ncreate_spi_commands_file();\n";
    ASSERT_EQ(c.SetFileName(SCRIPT_NAME, script.c_str()), 0);
    // The test creates no .elf file: just the names count, and one.elf turns up in the output as
    // one.cip.bin. C1 supplies the image name of channel 1 and C3 that of channel 2.
    ASSERT_EQ(c.SetFileName(CODE_NAME, folder.File("one.elf").c_str()), 0);
    ASSERT_EQ(Core("C3").SetFileName(CODE_NAME, folder.File("two.elf").c_str()), 0);
    ScriptHelperParser parser(kScriptKind, 0, "chip", 1, 0);
    File_Name file;
    File_Name report;
    file.set(script.c_str());
    report.set(folder.File("chip.report").c_str());
    // An ASSERT inside the lambda leaves the lambda and not the test; the outer one then compares
    // what the parser showed.
    ASSERT_EQ(CaptureScreen([&] { ASSERT_EQ(parser.ParseFile(file, report), 0); }), "");
    parser.Rewind();
    // The script's first command is wait_time; one step forward reaches create_spi_commands_file,
    // the command to be run.
    parser.Advance();
    const std::string shown = CaptureScreen([&] { c.DoScriptCommand(parser, parser.GetCommandId()); });
    EXPECT_EQ(shown, "");
    // The output lies beside the script, with the extension .vrexs replaced by .spi.
    std::ifstream in(folder.File("chip.spi"));
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "spi_load_code(\"one.cip.bin\",\"two.cip.bin\");\n"
                       "          // chip\n"
                       "   //[@@002@@] wait_time(1.0);\n"
                       "wait_time(1.0);\n"
                       "   //[@@003@@] create_spi_commands_file();\n");
}

} // namespace
} // namespace mc33816_test
