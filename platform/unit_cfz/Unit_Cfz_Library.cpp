// A stand-in for the ColdFire debug cable: the cable's calls over a simulated bus and core. The bus
// holds one eTPU module; the core does nothing but move its program counter.
//
// For tests, read from the environment when the port is opened:
//   VREX_UNIT_CFZ_ERROR=<call name>  every call of that name leaves a cable error for the next check;
//   VREX_UNIT_CFZ_RECORD=<file>      every call is appended to the file, one line each.
// A test-only build (VREX_UNIT_CFZ_WITHOUT_BLOCK_READ) lacks the block read.

#include "platform/unit_cfz/Unit_Cfz_Calls.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The module answers in three windows: host bytes at 0x401D0000 to 0x401D0BFF, PRAM at 0x401D8000
// to 0x401DBFFF and code at 0x401E0000 to 0x401EFFFF. Nothing answers in the gaps.
constexpr uint32_t kModuleBase = 0x401D0000;
constexpr uint32_t kHostBytes = 3072;
constexpr uint32_t kPramStart = 0x8000;
constexpr uint32_t kPramBytes = 0x4000;
constexpr uint32_t kCodeStart = 0x10000;
constexpr uint32_t kCodeBytes = 0x10000;
constexpr uint32_t kVisBit = 1u << 6;
constexpr uint32_t kEngineAConfig = 20;
constexpr uint32_t kMdisBit = 1u << 30;

// Debug-module registers and the control bits the cable's user writes.
constexpr uint32_t kRegConfig = 129;
constexpr uint32_t kRegControl = 130;
constexpr uint32_t kRegStatus = 132;
constexpr uint32_t kRegPc = 198;
constexpr uint32_t kHaltBit = 0x1000;
constexpr uint32_t kRunBit = 0x1000000;
constexpr uint32_t kStepBit = 0x100;
constexpr uint32_t kHaltedStatus = 0x30;
constexpr uint32_t kStartPc = 0x400;

// The whole simulated state lives in this one object, and the initialisers give the state a newly
// opened port starts from.
struct Cable {
    bool open = false;
    // Stays set until check_critical_error or a new open_port clears it, so one check covers the
    // calls made since the last one.
    bool error = false;
    bool halted = false;
    uint32_t pc = kStartPc;
    uint32_t debugRegs[256] = {};
    uint8_t host[kHostBytes] = {};
    uint8_t pram[kPramBytes] = {};
    uint8_t code[kCodeBytes] = {};
    // Holds up to 63 characters of the call name; empty means that no call is made to fail.
    char failing[64] = {};
    std::FILE* record = nullptr;
};

Cable g_cable;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    if (!g_cable.record) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(g_cable.record, format, args);
    va_end(args);
    std::fputc('\n', g_cable.record);
    // Flushed line by line, so the file is complete up to the last call even if the process then
    // dies.
    std::fflush(g_cable.record);
}

// Every call starts here: false when the cable is closed, which is itself an error.
bool Enter(const char* call) {
    // A chosen failure only marks the error; the call still does its work when the cable is open.
    if (g_cable.failing[0] && std::strcmp(g_cable.failing, call) == 0) {
        g_cable.error = true;
    }
    if (!g_cable.open) {
        g_cable.error = true;
        return false;
    }
    return true;
}

// Words lie in the module most significant byte first, whatever the byte order of the machine
// running this. The VIS bit, 0x40 of the word at offset 0, therefore sits in the byte at offset 3.
uint32_t HostWord(uint32_t offset) {
    const uint8_t* p = g_cable.host + offset;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void SetHostWord(uint32_t offset, uint32_t value) {
    uint8_t* p = g_cable.host + offset;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// The byte at a bus address, or null when nothing answers there; code RAM answers only while the
// module configuration word shows VIS.
uint8_t* BusByte(uint32_t address) {
    if (address < kModuleBase) {
        return nullptr;
    }
    const uint32_t offset = address - kModuleBase;
    if (offset < kHostBytes) {
        return g_cable.host + offset;
    }
    if (offset >= kPramStart && offset < kPramStart + kPramBytes) {
        return g_cable.pram + (offset - kPramStart);
    }
    if (offset >= kCodeStart && offset < kCodeStart + kCodeBytes) {
        // VIS is looked up at each access, so a write to the configuration word shows or hides
        // code RAM at once.
        return (HostWord(0) & kVisBit) != 0 ? g_cable.code + (offset - kCodeStart) : nullptr;
    }
    return nullptr;
}

// Builds the value most significant byte first: bytes 0x12 and 0x34 give 0x1234. One unanswered
// byte makes the whole read 0 with an error, not a partial value.
uint32_t ReadBus(uint32_t address, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t k = 0; k < bytes; ++k) {
        const uint8_t* p = BusByte(address + k);
        if (!p) {
            g_cable.error = true;
            return 0;
        }
        value = (value << 8) | *p;
    }
    return value;
}

// Checks each byte before changing the first, so a write that runs off a window changes nothing:
// four bytes at 0x401D0BFE fail at 0x401D0C00 and leave the first two as they were.
void WriteBus(uint32_t address, uint32_t bytes, uint32_t value) {
    for (uint32_t k = 0; k < bytes; ++k) {
        if (!BusByte(address + k)) {
            g_cable.error = true;
            return;
        }
    }
    for (uint32_t k = 0; k < bytes; ++k) {
        *BusByte(address + k) = static_cast<uint8_t>(value >> (8 * (bytes - 1 - k)));
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t open_port(int32_t port, int32_t speed) {
    // The reset below overwrites the record pointer, so a file left from an earlier open must be
    // closed first.
    if (g_cable.record) {
        std::fclose(g_cable.record);
    }
    g_cable = Cable{};
    if (const char* file = std::getenv("VREX_UNIT_CFZ_RECORD"); file && *file) {
        // Appending lets several sessions share one file. If it cannot be opened, the pointer
        // stays null and calls run unrecorded.
        g_cable.record = std::fopen(file, "a");
    }
    if (const char* failing = std::getenv("VREX_UNIT_CFZ_ERROR"); failing) {
        std::snprintf(g_cable.failing, sizeof g_cable.failing, "%s", failing);
    }
    Record("open_port(%d, %d)", port, speed);
    // Set before Enter, which would count a closed cable as an error; here Enter only applies a
    // failure chosen for open_port.
    g_cable.open = true;
    Enter("open_port");
    // The module as it leaves reset: engine A disabled, code RAM hidden.
    SetHostWord(kEngineAConfig, kMdisBit);
    return 1;
}

__attribute__((visibility("default"))) void close_port() {
    Record("close_port()");
    // Runs while the cable still counts as open, so an ordinary close leaves no error, but a
    // second close does.
    Enter("close_port");
    g_cable.open = false;
    if (g_cable.record) {
        std::fclose(g_cable.record);
        g_cable.record = nullptr;
    }
}

__attribute__((visibility("default"))) void go_to_background() {
    Record("go_to_background()");
    if (Enter("go_to_background")) {
        g_cable.halted = true;
    }
}

__attribute__((visibility("default"))) int32_t check_critical_error() {
    // Enter comes before the error is read, so a failure chosen for this call, or a closed cable,
    // shows in this result and not in the next.
    Enter("check_critical_error");
    const int32_t error = g_cable.error ? 1 : 0;
    g_cable.error = false;
    Record("check_critical_error() = %d", error);
    return error;
}

__attribute__((visibility("default"))) void write_debug_module(uint32_t reg, uint32_t value) {
    Record("write_debug_module(%u, 0x%X)", reg, value);
    if (!Enter("write_debug_module")) {
        return;
    }
    if (reg >= 256) {
        g_cable.error = true;
        return;
    }
    g_cable.debugRegs[reg] = value;
    if (reg == kRegControl) {
        // Run with step must be tested before run alone, since a step has both bits set: 0x1000100
        // moves a halted core from 0x400 to 0x404, while 0x1000000 sets it running. The halt bit
        // counts only without the run bit.
        if ((value & kRunBit) != 0 && (value & kStepBit) != 0) {
            // One instruction, and the core is halted again.
            if (g_cable.halted) {
                g_cable.pc += 4;
            }
            g_cable.halted = true;
        } else if ((value & kRunBit) != 0) {
            g_cable.halted = false;
        } else if ((value & kHaltBit) != 0) {
            g_cable.halted = true;
        }
    } else if (reg == kRegPc) {
        g_cable.pc = value;
    }
}

__attribute__((visibility("default"))) uint32_t read_debug_module(uint32_t reg) {
    uint32_t value = 0;
    if (Enter("read_debug_module")) {
        // Status and program counter come from the core's state, so a value written to the status
        // register is never read back.
        if (reg == kRegStatus) {
            value = g_cable.halted ? kHaltedStatus : 0;
        } else if (reg == kRegPc) {
            // A running core is somewhere else at every look.
            if (!g_cable.halted) {
                g_cable.pc += 4;
            }
            value = g_cable.pc;
        } else if (reg < 256) {
            value = g_cable.debugRegs[reg];
        } else {
            g_cable.error = true;
        }
    }
    Record("read_debug_module(%u) = 0x%X", reg, value);
    return value;
}

// A closed cable or an unanswered address gives 0, which looks like real data; only
// check_critical_error tells them apart.
__attribute__((visibility("default"))) uint8_t read_data_byte(uint32_t address) {
    const uint32_t value = Enter("read_data_byte") ? ReadBus(address, 1) : 0;
    Record("read_data_byte(0x%X) = 0x%X", address, value);
    return static_cast<uint8_t>(value);
}

__attribute__((visibility("default"))) uint16_t read_data_word(uint32_t address) {
    const uint32_t value = Enter("read_data_word") ? ReadBus(address, 2) : 0;
    Record("read_data_word(0x%X) = 0x%X", address, value);
    return static_cast<uint16_t>(value);
}

__attribute__((visibility("default"))) uint32_t read_data_long(uint32_t address) {
    const uint32_t value = Enter("read_data_long") ? ReadBus(address, 4) : 0;
    Record("read_data_long(0x%X) = 0x%X", address, value);
    return value;
}

__attribute__((visibility("default"))) void write_data_byte(uint32_t address, uint8_t value) {
    Record("write_data_byte(0x%X, 0x%X)", address, value);
    if (Enter("write_data_byte")) {
        WriteBus(address, 1, value);
    }
}

__attribute__((visibility("default"))) void write_data_word(uint32_t address, uint16_t value) {
    Record("write_data_word(0x%X, 0x%X)", address, value);
    if (Enter("write_data_word")) {
        WriteBus(address, 2, value);
    }
}

__attribute__((visibility("default"))) void write_data_long(uint32_t address, uint32_t value) {
    Record("write_data_long(0x%X, 0x%X)", address, value);
    if (Enter("write_data_long")) {
        WriteBus(address, 4, value);
    }
}

__attribute__((visibility("default"))) void put_data_byte_block(uint32_t address, uint32_t count,
                                                                const uint8_t* bytes) {
    Record("put_data_byte_block(0x%X, %u)", address, count);
    if (!Enter("put_data_byte_block")) {
        return;
    }
    // Unlike WriteBus, this goes on past an unanswered byte: the bytes that do answer are written,
    // and one error covers the block.
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* p = BusByte(address + k);
        if (p) {
            *p = bytes[k];
        } else {
            g_cable.error = true;
        }
    }
}

#ifndef VREX_UNIT_CFZ_WITHOUT_BLOCK_READ
// Fills both arrays for all count bytes: an answering byte gives its value and 0, a silent one
// gives 0 and 1. On a closed cable each byte counts as silent. Both arrays need room for count
// bytes.
__attribute__((visibility("default"))) void get_data_byte_block_with_errors(uint32_t address, uint32_t count,
                                                                            uint8_t* bytes, uint8_t* errors) {
    Record("get_data_byte_block_with_errors(0x%X, %u)", address, count);
    const bool open = Enter("get_data_byte_block_with_errors");
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* p = open ? BusByte(address + k) : nullptr;
        bytes[k] = p ? *p : 0;
        errors[k] = p ? 0 : 1;
        if (!p) {
            g_cable.error = true;
        }
    }
}

#endif

} // extern "C"
