#pragma once
// The one request through which windows, scripts and the project read and write a target's settings,
// registers and memory. The target answers it by id (vtt_SettingxAccess); what it does not know goes on
// to the settings.

#include "common/File_Name.h"
#include "engine/framework/time/Time96.h"

#include <cstdint>

// Access ids the target base answers.
namespace setting_id {
constexpr int32_t PROGRAM_PATH = 1;
constexpr int32_t CURRENT_TIME = 2;
constexpr int32_t TARGET_NAME = 3;
constexpr int32_t TICKS = 4;
constexpr int32_t ANGLE_OR_TICKS = 5;
constexpr int32_t CURRENT_CHANNEL = 6;
constexpr int32_t ENGINE_NAME = 7;
constexpr int32_t STEP_COUNT = 8;
constexpr int32_t CONTINUOUS_VERIFY = 9;
constexpr int32_t REFERENCE_CLOCK = 307;
constexpr int32_t CLOCK_FREQUENCY = 606;
constexpr int32_t FILE_TYPE = 628;
constexpr int32_t COMPILER_TARGET = 633;
constexpr int32_t BEHAVIOR_FAILURES = 663;
constexpr int32_t SCRIPT_FAILURES = 664;
constexpr int32_t MEMORY_8 = 665;
constexpr int32_t MEMORY_16 = 666;
constexpr int32_t MEMORY_32 = 667;
constexpr int32_t MEMORY_64 = 668;
constexpr int32_t MEMORY_128 = 669;
constexpr int32_t TIMER_START = 690;
constexpr int32_t TIMER_STOP = 691;
constexpr int32_t TIMER_LAST_TICKS = 692;
constexpr int32_t TIMER_TICKS = 693;
constexpr int32_t TIMER_STATE = 694;
constexpr int32_t TIMER_ELAPSED = 696;
constexpr int32_t HW_GO_MODE = 726;
} // namespace setting_id

class Setting_Access_Data {
public:
    Setting_Access_Data() = default;
    Setting_Access_Data(int32_t accessId, int32_t accessDirection)
        : id(accessId), direction(accessDirection) {}

    // Bit-field views of flagBits.
    uint32_t Bit1() const { return flagBits & 0x1u; }
    uint32_t Bits4() const { return (flagBits >> 6) & 0xFu; }
    void SetBit1(uint32_t value) { flagBits = static_cast<uint16_t>((flagBits & ~0x1u) | (value & 0x1u)); }
    void SetBits4(uint32_t value) {
        flagBits = static_cast<uint16_t>((flagBits & ~(0xFu << 6)) | ((value & 0xFu) << 6));
    }
    // The 2-bit (bits 1-2), 3-bit (bits 3-5) and 5-bit (bits 10-14) views.
    uint32_t Bits2() const { return (flagBits >> 1) & 0x3u; }
    uint32_t Bits3() const { return (flagBits >> 3) & 0x7u; }
    uint32_t Bits5() const { return (flagBits >> 10) & 0x1Fu; }
    void SetBits2(uint32_t value) { SetField(1, 0x3u, value); }
    void SetBits3(uint32_t value) { SetField(3, 0x7u, value); }
    void SetBits5(uint32_t value) { SetField(10, 0x1Fu, value); }

    int32_t id = 0;
    int32_t direction = 0; // 0 read, 1 write
    uint32_t valueKind = 0;
    int32_t index = 0;
    uint8_t ready = 0;
    uint16_t flagBits = 0;
    uint8_t value8 = 0;
    uint16_t value16 = 0;
    uint32_t value24 = 0;
    uint32_t value32 = 0;
    uint32_t value64[2] = {0, 0};        // more significant word first
    uint32_t value128[4] = {0, 0, 0, 0}; // most significant word first
    Time96 time;
    uint8_t valid = 1;
    uint32_t address = 0;
    uint32_t size = 0;
    const char* text = nullptr;
    File_Name path;

private:
    void SetField(int32_t shift, uint32_t mask, uint32_t value) {
        flagBits = static_cast<uint16_t>((flagBits & ~(mask << shift)) | ((value & mask) << shift));
    }
};
