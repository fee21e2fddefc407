// Fuzz target over run-time scripts: the block that code on a target leaves in its data memory before
// it traps. Byte 0 picks the byte order, the target named, where the block lies and whether its first
// marker is there; byte 1 the command's name; the next 112 bytes are the block's argument words as
// they are, and the rest is text at kTexts, which argument words may point at.

#include "common/Screen.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/ScriptHelperRunTime.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/run/Run_Time_Script_Header.h"
#include "engine/scripting/Settings.h"
#include "engine/wiring/Engine_Wiring.h"
#include "engine/wiring/fuzz/Fuzz_Folder.h"
#include "platform/win/Process.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The two SIM12 targets' data memory ends at 0xFFFF; a block at kHigh runs past it.
constexpr uint32_t kHeader = 0x1000;
constexpr uint32_t kHigh = 0xFFC0;
constexpr uint32_t kNames = 0x1800;
constexpr uint32_t kTexts = 0x2000;
constexpr size_t kTextBytes = 0x1000;

// Every command a block may run, one the table does not have, and a name cut short.
constexpr const char* kCommands[] = {
    "at_time",         "wait_time",        "write_tcrclk_pin", "write_chan_input_pin", "verify_chan_output_pin",
    "place_buffer",    "set_angle_indices", "verify_mem_u8",   "verify_mem_u16",       "verify_mem_u24",
    "verify_mem_u32",  "set_clk_period",    "print",           "print_to_trace",       "exit",
    "no_such_command", "verify_mem",
};
constexpr const char* kTargetNames[] = {"Hex", "Other", "Nobody"};

struct World {
    World() {
        QuietEngineInFolder(FuzzFolder("run_time_fuzz_"), VREX_BIN_DIR "/Vrex_CL");
        TheSettings().SetProjectFileName((FuzzFolder("run_time_fuzz_") + "/fuzz.old").c_str());
        WireEngine(manager, Script_Program::VREX_CL);
        if (manager.RunBuildScriptFile(VREX_FUZZ_BUILD_SCRIPT) != 0)
            std::abort();
        hex = manager.FindTargetByName("Hex");
        if (hex == NO_TARGET)
            std::abort();
        reader = std::make_unique<ScriptHelperRunTime>(manager, Map(), hex,
                                                       TheSettings().GetScriptKind(Sim12_Target::TYPE_CODE),
                                                       TopScriptHelper::kNoTarget);
        // The names the blocks point at, each with its terminator.
        uint32_t at = kNames;
        for (const char* name : kCommands) {
            Put(at, name, std::strlen(name) + 1);
            commandAddress.push_back(at);
            at += static_cast<uint32_t>(std::strlen(name) + 1);
        }
        for (const char* name : kTargetNames) {
            Put(at, name, std::strlen(name) + 1);
            targetAddress.push_back(at);
            at += static_cast<uint32_t>(std::strlen(name) + 1);
        }
    }
    Top_Mem_Map& Map() { return manager.GetTarget(hex)->GetMemMap(); }
    void Put(uint32_t address, const void* bytes, size_t size) {
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
        std::vector<uint8_t> faults(size);
        Map().vmm_WriteImage(copy.data(), static_cast<uint32_t>(size), RTS_DATA_SPACE, address, faults.data());
    }
    void PutWord(uint32_t address, uint32_t value, bool little) {
        uint8_t bytes[4];
        for (int i = 0; i < 4; ++i)
            bytes[little ? i : 3 - i] = static_cast<uint8_t>(value >> (8 * i));
        Put(address, bytes, sizeof bytes);
    }

    Top_Obj_Mgr manager;
    int32_t hex = NO_TARGET;
    std::unique_ptr<ScriptHelperRunTime> reader;
    std::vector<uint32_t> commandAddress;
    std::vector<uint32_t> targetAddress;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static World* world = new World;
    const uint8_t flags = data[0];
    const bool little = (flags & 1) != 0;
    const uint32_t header = (flags & 2) ? kHigh : kHeader;
    const uint32_t target = (flags & 0x0C) == 0 ? 0 : world->targetAddress[((flags >> 2) & 3) % 3];

    // Clear what the last input left, so that each block is read as this input gives it.
    const std::vector<uint8_t> zeros(kTextBytes);
    world->Put(kTexts, zeros.data(), zeros.size());
    world->Put(header, zeros.data(), RTS_HEADER_SIZE);
    world->PutWord(header + RTS_OFFSET_MARKER_1, (flags & 0x30) == 0x30 ? 0 : RTS_MARKER_1, little);
    world->PutWord(header + RTS_OFFSET_MARKER_2, RTS_MARKER_2, little);
    world->PutWord(header + RTS_OFFSET_TARGET_NAME, target, little);
    world->PutWord(header + RTS_OFFSET_COMMAND_NAME,
                   world->commandAddress[data[1] % world->commandAddress.size()], little);
    const size_t argBytes = std::min<size_t>(size - 2, RTS_HEADER_SIZE - RTS_OFFSET_ARGS);
    world->Put(header + RTS_OFFSET_ARGS, data + 2, argBytes);
    const size_t textBytes = std::min(size - 2 - argBytes, kTextBytes);
    world->Put(kTexts, data + 2 + argBytes, textBytes);

    Time96 time;
    uint8_t timeSet = 0;
    world->reader->DoOneScript(little ? 1 : 0, header, time, timeSet);
    return 0;
}
