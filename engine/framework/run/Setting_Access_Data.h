#pragma once
// The one request through which windows, scripts and the project read and write a target's settings,
// registers and memory. The target answers it by id (vtt_SettingxAccess); what it does not know goes on
// to the settings.

#include "common/File_Name.h"
#include "common/Setting_Id.h"
#include "engine/framework/time/Time96.h"

#include <cstdint>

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
