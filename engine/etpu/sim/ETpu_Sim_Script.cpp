// The script commands the simulator engine carries out itself; every other command goes to the eTPU
// target base.

#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Gate_List.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdio>
#include <string>

namespace {

// Byte offsets of the pin words in Nodes space: TCRCLK (bit 64), the output and the input pins.
constexpr uint32_t kTcrclkOffset = 4;
// Divided by 4, these offsets are also the index into m_pins: 8 is word 2 and 12 is word 3.
constexpr uint32_t kOutputPinOffset = 8;
constexpr uint32_t kInputPinOffset = 12;

constexpr uint32_t kAngleMin = 1;
constexpr uint32_t kAngleMax = 100000;

constexpr const char* kBadDegrees =
    "An invalid set_angle_indeces(<DegreesPerCycle>, <TeethPerCycle>);\nscript command has been encountered "
    "with an <DegreesPerCycle>.\nThe valid range for DegreesPerCycle is 1...100000";
constexpr const char* kBadTeeth =
    "An invalid set_angle_indeces(<DegreesPerCycle>, <TeethPerCycle>);\nscript command has been encountered "
    "with an <TeethPerCycle>.\nThe valid range for TeethPerCycle is 1...100000";

} // namespace

// Carries out the commands that touch the simulator's own state and hands the rest to the base
// class. Bad arguments and failed checks are reported on the screen, and the command still returns
// 0.
int32_t ETpu_Sim_Target::DoScriptCommand(TopScriptHelper& parser, int32_t commandId) {
    Screen& screen = TheScreen();
    // Built on demand, so the command location is formatted only by commands that pass it on.
    auto location = [&] { return parser.FormatLocation(GetManager().GetTargetName(GetTargetIndex()), ""); };
    auto arg = [&](int32_t n) { return parser.GetUnsignedArg(n); };
    // The channel argument wraps at 32: channel 5 gives 0x20 and 33 gives 0x2.
    auto channelBit = [&] { return 1u << (arg(0) & 31); };
    switch (commandId) {
    case CMD_INFER_ENTRY_COVERAGE: {
        const int32_t function = static_cast<int32_t>(arg(0));
        uint32_t ifEntry = 0;
        uint32_t ifCode = 0;
        uint32_t thenEntry = 0;
        uint32_t thenCode = 0;
        // Both entries must resolve before any coverage is inferred; a failure of either one ends
        // the command with a warning and changes nothing.
        if (GetEntryAddress(function, static_cast<int32_t>(arg(1)), ifEntry, ifCode) != 0) {
            screen.Warning("Unable to read the first entry index address", location());
            return 0;
        }
        if (GetEntryAddress(function, static_cast<int32_t>(arg(2)), thenEntry, thenCode) != 0) {
            screen.Warning("Unable to read the second entry index address", location());
            return 0;
        }
        GetMemMap().InferEntryCoverage(ifEntry, thenEntry, static_cast<int32_t>(ifCode),
                                       static_cast<int32_t>(thenCode));
        return 0;
    }
    case CMD_CLEAR_GLOBAL_EXCEPTION:
        // The exception is cleared on both engines, whichever one gets the command. m_engineA must
        // be set, since it is followed to find engine B; the test in the loop covers a part
        // without engine B.
        for (ETpu_Sim_Target* engine : {m_engineA, m_engineA->m_engineB}) {
            if (engine) {
                engine->m_mge = 0;
                engine->m_ilf = 0;
            }
        }
        return 0;
    case CMD_CLEAR_WORST_CASE_THREADS:
        ClearWorstCaseThreads();
        return 0;
    case CMD_VERIFY_WCTL:
        VerifyWorstCaseThread(location(), parser.GetStringArg(0), static_cast<int32_t>(arg(1)),
                              static_cast<int32_t>(arg(2)));
        return 0;
    case CMD_SET_ANGLE_INDICES: {
        // An argument out of range is warned about and then pulled to the nearer limit, so the
        // command still takes effect: 0 becomes 1 and 250000 becomes 100000.
        auto clamp = [&](uint32_t value, const char* warning) {
            if (value >= kAngleMin && value <= kAngleMax) {
                return value;
            }
            screen.Warning(warning, location());
            return value < kAngleMin ? kAngleMin : kAngleMax;
        };
        const uint32_t degrees = clamp(arg(0), kBadDegrees);
        const uint32_t teeth = clamp(arg(1), kBadTeeth);
        // Each argument is limited by itself, so one command can give two warnings, but both
        // values arrive here within 1 to 100000.
        SetAngleGeometry(degrees, teeth);
        return 0;
    }
    case CMD_WRITE_CHAN_HSRR:
        // With a test bed the engine steps first and the base class writes the request afterwards;
        // without one the request is written straight away.
        if (GetManager().HasTestBed()) {
            TestBedStep();
        }
        return Top_ETpu_Target::DoScriptCommand(parser, commandId);
    case CMD_CLEAR_CHAN_INTR:
        // Only the status bit of the one channel is dropped. The three commands below do the same
        // for the other status words.
        m_sim.cisr &= ~channelBit();
        return 0;
    case CMD_CLEAR_CHAN_OVERFLOW_INTR:
        m_sim.ciosr &= ~channelBit();
        return 0;
    case CMD_CLEAR_DATA_INTR:
        m_sim.cdtrsr &= ~channelBit();
        return 0;
    case CMD_CLEAR_DATA_OVERFLOW_INTR:
        m_sim.cdtrosr &= ~channelBit();
        return 0;
    case CMD_WRITE_CHAN_INPUT_PIN:
        WritePinPort(kInputPinOffset, static_cast<int32_t>(arg(0) & 31), arg(1) != 0);
        return 0;
    case CMD_WRITE_TCRCLK_PIN:
        // TCRCLK is bit 64 of the pins, which is bit 0 of the word at this offset, hence channel
        // 0.
        WritePinPort(kTcrclkOffset, 0, arg(0) != 0);
        // At time 0 the level is where the simulation starts, not a change the clock would see.
        if (GetTime() == Time96{}) {
            m_tb.tcrclkLevel = arg(0) != 0 ? 1 : 0;
        }
        return 0;
    case CMD_WRITE_CHAN_OUTPUT_PIN:
        WritePinPort(kOutputPinOffset, static_cast<int32_t>(arg(0) & 31), arg(1) != 0);
        return 0;
    case CMD_VERIFY_CHAN_OUTPUT_PIN: {
        uint32_t pins[4] = {};
        const bool read = vtt_ReadPinStates(pins) == 0;
        // Outputs are in word 2. If Nodes space cannot be read, the level comes from the engine's
        // own view of the pin instead.
        const uint32_t level = read ? (pins[2] >> (arg(0) & 31)) & 1u : (OutputPin(arg(0)) ? 1u : 0u);
        // The expected argument counts as high for any non-zero value, as it does in the commands
        // that write pins.
        if (level != (arg(1) != 0 ? 1u : 0u)) {
            char text[160];
            std::snprintf(text, sizeof text, "verify_chan_output_pin(%u, %u); found %u", arg(0) & 31,
                          arg(1) != 0 ? 1u : 0u, level);
            screen.ScriptVerifyFailure(text, location());
        }
        return 0;
    }
    default:
        break;
    }
    // This relies on the gate commands having ids in one unbroken run; an unrelated id placed
    // inside it would be taken for a gate.
    if (commandId >= CMD_PLACE_BUFFER && commandId <= CMD_REMOVE_GATE) {
        GateCommand(parser, commandId);
        return 0;
    }
    return Top_ETpu_Target::DoScriptCommand(parser, commandId);
}

void ETpu_Sim_Target::GateCommand(TopScriptHelper& parser, int32_t commandId) {
    // On a part with engine B, nodes above 127 are the other engine's: the gates need its slot.
    uint32_t codeSize = 0;
    // GetMemSizes fills all four values, but only hasEngineB matters for choosing the gate mode.
    uint32_t dataSize = 0;
    bool hasEngineB = false;
    bool isETpu2 = false;
    TheETpuTables().GetMemSizes(GetSubType(), codeSize, dataSize, hasEngineB, isETpu2);
    // With two engines the mode is the partner's target index, or this target's own while no
    // partner is set. A part with one engine uses DEFAULT_MODE.
    const int32_t mode =
        hasEngineB ? (m_partner ? m_partner->GetTargetIndex() : GetTargetIndex()) : Gate_List::DEFAULT_MODE;
    const char* message = "";
    int32_t result = 0;
    auto arg = [&](int32_t n) { return static_cast<int32_t>(parser.GetUnsignedArg(n)); };
    // The command decides how many arguments are read: one node to remove a gate, two for a buffer
    // or inverter, three for the gates with two inputs. commandId is passed on so that the list
    // knows the kind of gate.
    if (commandId == CMD_REMOVE_GATE) {
        result = m_gates->RemoveGate(arg(0), message);
    } else if (commandId == CMD_PLACE_BUFFER || commandId == CMD_PLACE_INVERTER) {
        result = m_gates->PlaceOneInputGate(arg(0), arg(1), commandId, mode, message);
    } else if (commandId >= CMD_PLACE_AND_GATE && commandId <= CMD_PLACE_NXOR_GATE) {
        result = m_gates->PlaceGate(arg(0), arg(1), arg(2), commandId, mode, message);
    }
    // An id that none of the branches takes leaves the result at 0 and so gives no warning.
    if (result != 0) {
        TheScreen().Warning(message ? message : "",
                            parser.FormatLocation(GetManager().GetTargetName(GetTargetIndex()), ""));
    }
}

void ETpu_Sim_Target::TestBedStep() {
    // The test bed moves the engine on by one microcycle before the host's request lands.
    Top_Obj_Mgr& manager = GetManager();
    // The target is out of the tick cue while its time moves and goes back in only if it was there
    // before, so a target that was not queued stays so.
    const bool queued = IsInTickCue();
    if (queued) {
        manager.RemoveFromTickCue(this);
    }
    AdvanceTime();
    if (queued) {
        manager.AddToTickCue(this);
    }
}
