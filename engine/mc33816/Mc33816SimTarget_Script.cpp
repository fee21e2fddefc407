// The chip's own script commands: pins, supply voltages and sense currents, chip fault inputs, the
// injector and DC-DC circuitry, and the configuration files.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Units.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/mc33816/Mc33816SimTarget.h"
#include "engine/mc33816/Mc33816SpiCmdExporter.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/TopScriptHelper.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The order matters, because the pin commands test ranges: writing accepts PIN_START to PIN_DRVEN,
// verifying PIN_HIGH_SIDE to PIN_IRQB. No type has the value 0, which the injector command uses
// for a rejected pin.
enum Pin_Type : int32_t {
    PIN_HIGH_SIDE = 1,
    PIN_LOW_SIDE = 2,
    PIN_START = 3,
    PIN_FLAG = 4,
    PIN_DRVEN = 5,
    PIN_IRQB = 6,
    PIN_CURRENT_SENSE = 7,
};
// The values index kUnits in CheckCircuitValue, so both must keep the same order.
enum Circuit_Kind : int32_t { CIRCUIT_CAPACITOR = 0, CIRCUIT_RESISTOR = 1, CIRCUIT_INDUCTOR = 2 };

// Nodes 12 to 15 correspond to the sense channels 0 to 3.
constexpr int32_t kFirstSenseNode = 12;

// Both bounds belong to the range, and lowest must not exceed highest, as std::clamp requires.
bool InRange(double value, double lowest, double highest) {
    return std::clamp(value, lowest, highest) == value;
}

// Appends the range message to text when the value lies outside; false then.
bool CheckCircuitValue(std::string& text, int32_t kind, double value, double lowest, double highest) {
    // A good value leaves text untouched, so a caller can run several checks on one string and
    // show all the messages together.
    if (InRange(value, lowest, highest)) {
        return true;
    }
    static constexpr int32_t kUnits[3] = {UNIT_F, UNIT_OHM, UNIT_H};
    // One buffer for each number, because all three texts are used in the same snprintf call
    // below.
    char shown[3][64];
    const double values[3] = {value, lowest, highest};
    for (size_t n = 0; n < 3; ++n) {
        GetUnitsBuf(values[n], shown[n], sizeof shown[n], kUnits[kind], true);
    }
    char line[512];
    std::snprintf(
        line, sizeof line,
        "The requested %s value of  '%s' is not allowed.\nThe %s must be between  '%s'  and '%s'.\n\n",
        CircuitElementName(kind), shown[0], CircuitQuantityName(kind), shown[1], shown[2]);
    text += line;
    return false;
}

} // namespace

// Maps a script pin number to the stored voltage itself, so set_voltage writes and verify_voltage
// reads the same field. An unknown pin returns null and leaves name alone, which is why callers
// start it as an empty string. The verify flag changes nothing but the wording of the high side
// name.
double* Mc33816SimTarget::VoltageOf(int32_t pin, const char*& name, bool verify) {
    Mc33816RegisterFile& f = *m_regs;
    if (pin == 0) {
        name = "battery";
        return &f.batteryVoltage;
    }
    if (pin == 1) {
        name = "boost";
        return &f.boostVoltage;
    }
    if (pin >= 2 && pin <= 6) {
        name = verify ? "High Side Source" : "HS Source";
        // Pins 2 to 6 become indexes 0 to 4.
        return &f.highSideSource[static_cast<size_t>(pin - 2)];
    }
    if (pin >= 7 && pin <= 13) {
        name = "Low Side Drain";
        return &f.lowSideDrain[static_cast<size_t>(pin - 7)];
    }
    return nullptr;
}

// Finds the channel from the pin's node: node 14 minus 12 gives sense[2]. Anything outside 0 to 3
// is reported as an internal error and returns null, so callers must test the pointer before using
// it.
SenseChannel* Mc33816SimTarget::SenseOfPin(int32_t pin, const char* internalError) {
    const int32_t channel = TheSpd816Tables().PinNode(pin) - kFirstSenseNode;
    if (channel < 0 || channel > 3) {
        TheScreen().InternalError(internalError, "");
        return nullptr;
    }
    return &m_regs->sense[static_cast<size_t>(channel)];
}

// Turns one numbered condition on or off. Whatever the number, even an unknown one, the function
// ends by calling LatchChipFaults, after the flags have been changed.
void Mc33816SimTarget::ForceCondition(int32_t condition, bool v) {
    Mc33816RegisterFile& f = *m_regs;
    const uint8_t value = v ? 1 : 0;
    switch (condition) {
    case 0:
    case 1:
    case 2:
    case 3:
        // The four status flags must be consecutive in the keep array, starting at KEEP_STATUS_3,
        // as the condition number is added to that index.
        f.keep[static_cast<size_t>(KEEP_STATUS_3 + condition)] = value;
        break;
    case 4:
        f.keep[KEEP_FAULT_COPY] = value;
        // Switching the condition on sets bit 8 at once. Switching it off clears the keep flag but
        // leaves that bit as it is.
        if (v) {
            f.driverFault = static_cast<uint16_t>(f.driverFault | 0x100u);
        }
        break;
    case 5:
        f.keep[KEEP_FAULT_WRITE] = value;
        if (v) {
            // Bit 1 decides whether the low two bits are cleared together: 0x103 becomes 0x100,
            // while 0x101 is left alone.
            LatchChipFaults();
        } else if (f.driverFault & 2u) {
            f.driverFault = static_cast<uint16_t>(f.driverFault & ~3u);
        }
        break;
    case 6:
        f.keep[KEEP_CHIP_FAULT] = value;
        // The interrupt flag is dropped with the condition, but switching the condition on does
        // not set it here.
        if (!v) {
            f.keep[KEEP_CHIP_FAULT_IRQ] = 0;
        }
        break;
    case 7:
    case 8:
    case 9:
        // Conditions 7, 8 and 9 give the codes 1, 2 and 3. They share one field, so switching off
        // any of them clears the code, even if another one had set it.
        f.faultCode = v ? static_cast<uint32_t>(condition - 6) : 0u;
        break;
    default:
        TheScreen().InternalError("Missing condition in FORCE_CONDITION logic;", "");
        break;
    }
    LatchChipFaults();
}

// Without a script name there is nothing to derive the output name from, so the function returns 0
// and writes nothing. Otherwise the result is that of the exporter.
int32_t Mc33816SimTarget::ExportSpiCommands(TopScriptHelper& parser) {
    File_Name script;
    bool isSet = false;
    if (GetFileName(SCRIPT_NAME, script, isSet, false) != 0 || script.is_empty()) {
        return 0;
    }
    File_Name output;
    output.replace_ext(script, "spi");
    // A later core of a channel names that channel's image.
    File_Name images[2];
    for (size_t n = 0; n < 4; ++n) {
        Mc33816SimTarget* core = m_regs->cores[n];
        File_Name code;
        bool codeSet = false;
        // Cores that are absent or have no code file are passed over. If that holds for both cores
        // of a channel, its images entry stays as constructed.
        if (core != nullptr && core->GetFileName(CODE_NAME, code, codeSet, false) == 0 && !code.is_empty()) {
            images[core->IsChannel1() ? 0 : 1].replace_ext(code, "cip.bin");
        }
    }
    // The third and fourth cores are optional, and kNoTarget stands in for the index of an absent
    // one.
    const int32_t coreA = m_regs->cores[2] ? m_regs->cores[2]->GetTargetIndex() : TopScriptHelper::kNoTarget;
    const int32_t coreB = m_regs->cores[3] ? m_regs->cores[3]->GetTargetIndex() : TopScriptHelper::kNoTarget;
    Mc33816SpiCmdExporter exporter(output.path(), GetSubType());
    return exporter.Export(parser, images[0].path(), images[1].path(), coreA, coreB);
}

// Runs the chip's own commands and hands the others to the base. These commands return 0 even when
// an argument is refused or a verification fails; the outcome reaches the user through the screen
// messages.
int32_t Mc33816SimTarget::DoScriptCommand(TopScriptHelper& parser, int32_t commandId) {
    // This test relies on the ids of the chip's commands lying between these two enumerators. An
    // id in between without a case still reaches the base through the default branch.
    if (commandId < CMD_WRITE_BINARY_PIN || commandId > CMD_CREATE_SPI_COMMANDS_FILE) {
        return Top_Target::DoScriptCommand(parser, commandId);
    }
    Screen& screen = TheScreen();
    const Spd816TableMgr& tables = TheSpd816Tables();
    // A lambda, so the location text is produced only when a message needs it.
    auto location = [&] { return ScriptLocation(parser, ""); };
    auto pinArg = [&](int32_t n) { return static_cast<int32_t>(parser.GetIntArg(n)); };
    auto number = [&](int32_t n) { return static_cast<double>(parser.GetFloatArg(n)); };
    // The pin is checked before its type is looked up, and a rejected pin counts as not being a
    // sense pin.
    auto senseType = [&](int32_t pin) {
        return tables.CheckPinAndWarn(pin) == 0 && tables.PinType(pin) == PIN_CURRENT_SENSE;
    };
    switch (commandId) {
    // The value is argument 0 and the pin argument 1, the reverse of verify_binary_pin.
    case CMD_WRITE_BINARY_PIN: {
        const int32_t pin = pinArg(1);
        if (tables.CheckPinAndWarn(pin) != 0) {
            return 0;
        }
        const int32_t type = tables.PinType(pin);
        if (type < PIN_START || type > PIN_DRVEN) {
            screen.Warning("This type of pin is not supported by the 'write_binary_pin();' script command",
                           location());
            return 0;
        }
        // Only the lowest bit counts, so a value of 2 drives the pin low.
        SetPinState(parser.GetUnsignedArg(0) & 1u, tables.PinNode(pin));
        return 0;
    }
    case CMD_VERIFY_BINARY_PIN: {
        const int32_t pin = pinArg(0);
        if (tables.CheckPinAndWarn(pin) != 0) {
            return 0;
        }
        const int32_t type = tables.PinType(pin);
        if (type < PIN_HIGH_SIDE || type > PIN_IRQB) {
            screen.Warning("This type of pin is not supported by the 'verify_binary_pin();' script command",
                           location());
            return 0;
        }
        // The expected value is cut to its lowest bit as well, so it can be compared with the
        // pin's level.
        if (GetPinState(tables.PinNode(pin)) != (parser.GetUnsignedArg(1) & 1u)) {
            screen.m_currentCode = 0x580EDCB5;
            screen.ScriptVerifyFailure("Pin state verification error", location());
        }
        return 0;
    }
    case CMD_SET_VOLTAGE: {
        const char* name = "";
        double* target = VoltageOf(pinArg(1), name, false);
        if (target == nullptr) {
            screen.Warning("This type of pin is not supported by the 'set_voltage();' script command",
                           location());
            return 0;
        }
        const double volts = number(0);
        // Both limits are accepted. A refused value leaves the stored voltage as it was.
        if (!InRange(volts, -10.0, 100.0)) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Invalid %s voltage specified.\nValid range is %1.1f to %1.1f\n\n", name, -10.0,
                          100.0);
            screen.Warning(text, location());
            return 0;
        }
        *target = volts;
        return 0;
    }
    case CMD_VERIFY_VOLTAGE: {
        const char* name = "";
        const double* value = VoltageOf(pinArg(0), name, true);
        if (value == nullptr) {
            screen.Warning("This type of pin is not supported by the 'verify_voltage();' script command",
                           location());
            return 0;
        }
        const double minimum = number(1);
        const double maximum = number(2);
        // Written as a negated pass condition so that a bound or voltage that is not a number
        // fails the check. A minimum above the maximum can never pass either.
        if (!(*value >= minimum && *value <= maximum)) {
            char text[256];
            std::snprintf(
                text, sizeof text,
                "The %s voltage verification failed.\n\nUser-specified acceptable range is %1.1f to "
                "%1.1f\n\n",
                name, minimum, maximum);
            screen.m_currentCode = 0x4B95EBD7;
            screen.Warning(text, location());
        }
        return 0;
    }
    case CMD_SET_CURRENT: {
        const int32_t pin = pinArg(1);
        // The type is tested before SenseOfPin, so a wrong pin in a script gives this warning, and
        // the internal error is left for a node that does not fit its type.
        if (!senseType(pin)) {
            screen.Warning(
                "Set current applied to invalid pin.\nIt must applied to a current sense pin, 'sense1' "
                "to 'sense4'",
                location());
            return 0;
        }
        SenseChannel* channel = SenseOfPin(pin, "Invalid sense resistor pin found");
        if (channel == nullptr) {
            return 0;
        }
        const double amperes = number(0);
        if (!InRange(amperes, -100.0, 100.0)) {
            char text[128];
            std::snprintf(text, sizeof text, "The current must be between %1.0f and %1.0f amps", -100.0,
                          100.0);
            screen.Warning(text, location());
            return 0;
        }
        channel->current = amperes;
        return 0;
    }
    // The arguments are the pin, the minimum and the maximum, with both limits included in the
    // accepted range.
    case CMD_VERIFY_CURRENT: {
        const int32_t pin = pinArg(0);
        if (!senseType(pin)) {
            screen.Warning("Verify current applied to invalid pin.\nIt must applied to a current sense pin, "
                           "'sense1' to 'sense4'",
                           location());
            return 0;
        }
        const SenseChannel* channel = SenseOfPin(pin, "Invalid sense resistor pin found");
        if (channel == nullptr) {
            return 0;
        }
        const double minimum = number(1);
        const double maximum = number(2);
        if (!(channel->current >= minimum && channel->current <= maximum)) {
            char text[256];
            std::snprintf(
                text, sizeof text,
                "The %s current verification failed.\n\nUser-specified acceptable range is %1.1f A to "
                "%1.1f A\n\n",
                tables.PinName(pin), minimum, maximum);
            screen.Warning(text, location());
        }
        return 0;
    }
    // Argument 0 is a condition number here, although it is read through pinArg. Any nonzero
    // argument 1 switches the condition on.
    case CMD_FORCE_CONDITION:
        ForceCondition(pinArg(0), parser.GetUnsignedArg(1) != 0);
        return 0;
    case CMD_SET_SENSE_RESISTANCE: {
        std::string text;
        const double ohms = number(0);
        // The range is checked first but its message is held back until the pin has been accepted,
        // so a wrong pin is the only thing reported when both are wrong.
        const bool valid = CheckCircuitValue(text, CIRCUIT_RESISTOR, ohms, 0.001, 10.0);
        const int32_t pin = pinArg(1);
        if (!senseType(pin)) {
            screen.Warning(
                "Sense resistor connected to invalid pin.\nIt must be connected to a current sense pin, "
                "'sense1' to 'sense4'",
                location());
            return 0;
        }
        SenseChannel* channel = SenseOfPin(pin, "Invalid sense resistor found");
        if (channel == nullptr) {
            return 0;
        }
        if (!valid) {
            screen.Warning(text.c_str(), location());
            return 0;
        }
        channel->resistance = ohms;
        return 0;
    }
    // Takes the injector index, four pins and the inductance in microhenries. Complaints are
    // gathered in text and shown as one warning, and no model is changed before all the checks
    // have passed.
    case CMD_PLACE_INJECTOR: {
        std::string text;
        const int32_t pins[4] = {pinArg(1), pinArg(2), pinArg(3), pinArg(4)};
        // A rejected pin yields 0, which equals no Pin_Type, so the comparisons below fail for it.
        auto typeOf = [&](int32_t pin) { return tables.CheckPinAndWarn(pin) == 0 ? tables.PinType(pin) : 0; };
        if (typeOf(pins[0]) != PIN_HIGH_SIDE) {
            text += "The first pin must be a high side driver (e.g. HS1)\n\n";
        }
        if (typeOf(pins[1]) != PIN_HIGH_SIDE) {
            text += "The second pin must be a high side driver (e.g. HS2)\n\n";
        }
        if (typeOf(pins[2]) != PIN_LOW_SIDE) {
            text += "The third pin must be a low side driver (e.g. LS3)\n\n";
        }
        if (typeOf(pins[3]) != PIN_CURRENT_SENSE) {
            text += "The fourth pin must be a current sense (e.g. VSENSE4)\n\n";
        }
        const int32_t senseNode = tables.CheckPinAndWarn(pins[3]) == 0 ? tables.PinNode(pins[3]) : -1;
        if (senseNode < kFirstSenseNode || senseNode > 16) {
            // Assigned, not appended: this message replaces the complaints gathered so far.
            text = "Invalid pin specified, must be a current sense pin";
        }
        // The script's microhenries become henries, so 150 turns into 0.00015 and the accepted
        // range runs from 0.001 to 1000000 in script units.
        const double henries = number(5) * 1e-6;
        CheckCircuitValue(text, CIRCUIT_INDUCTOR, henries, 1e-9, 1.0);
        // Unsigned, so that a negative index becomes a huge one and the single comparison below
        // refuses it.
        const uint32_t index = parser.GetIntArg(0);
        if (index >= static_cast<uint32_t>(Mc33816Models::INJECTORS)) {
            TheScreen().InternalError("Invalid injector found", "");
            return 0;
        }
        if (!text.empty()) {
            screen.Warning(text.c_str(), location());
            return 0;
        }
        SenseChannel* channel = SenseOfPin(pins[3], "Invalid sense resistor found");
        if (channel == nullptr) {
            return 0;
        }
        channel->summed = 1;
        InjectorModel& injector = *m_models->injectors[index];
        injector.boostHighSide = tables.PinNode(pins[0]);
        injector.batteryHighSide = tables.PinNode(pins[1]);
        injector.lowSide = tables.PinNode(pins[2]);
        injector.SetCurrentSense(pins[3]);
        injector.inductance = henries;
        // Set last, once the connections and the inductance are in place.
        injector.enabled = 1;
        return 0;
    }
    case CMD_PLACE_DCDC_CONVERTER: {
        std::string text;
        const double henries = number(0) * 1e-6;
        const double farads = number(1) * 1e-6;
        // Both checks run before the test, so that two bad values are both reported. Calling them
        // inside the condition would stop at the first failure.
        const bool inductor = CheckCircuitValue(text, CIRCUIT_INDUCTOR, henries, 1e-9, 1.0);
        const bool capacitor = CheckCircuitValue(text, CIRCUIT_CAPACITOR, farads, 1e-9, 1.0);
        if (!inductor || !capacitor) {
            screen.Warning(text.c_str(), location());
            return 0;
        }
        // The converter is tied to the fourth sense channel, so the script names no sense pin for
        // it.
        m_regs->sense[3].summed = 1;
        m_models->converter.inductance = henries;
        m_models->converter.enabled = 1;
        // The capacitance belongs to the register file beside the boost voltage, not to the
        // converter model.
        m_regs->boostCapacitance = farads;
        return 0;
    }
    case CMD_SET_DCDC_ILOAD:
        // Stored as given, in amperes and without a range check.
        m_models->converter.loadCurrent = number(0);
        return 0;
    case CMD_CREATE_ALL_CONFIG_FILES:
        // The return value is dropped because MakeConfigFiles reports a file it cannot open by
        // itself.
        MakeConfigFiles(parser.GetStringArg(0), 1);
        return 0;
    case CMD_CREATE_DRAM_CONFIG_FILE:
        MakeConfigFiles(parser.GetStringArg(0), 0);
        return 0;
    case CMD_CREATE_SPI_COMMANDS_FILE:
        ExportSpiCommands(parser);
        return 0;
    default:
        return Top_Target::DoScriptCommand(parser, commandId);
    }
}
