#pragma once
// Our stand-in for the port-driver kit: the calls the BDM cable binds by name from "DriverX.dll"
// (bin/libDriverX.so), and their types. A context stands for one program's use of one device; the
// kit's parallel-port devices are numbered 0 to 2 and answer at the I/O bases 0x378, 0x278 and 0x3BC.
// Nothing here does real port I/O: behind every port is a simulated cable and board.

#include <cstdint>

extern "C" {

struct DxContext;

// What a user routine may do inside the driver: read and write the open device's registers and wait
// a delay count, all on the routine's context.
struct DxRoutineIo {
    DxContext* context;
    uint8_t (*read)(DxContext* context, uint32_t offset);
    void (*write)(DxContext* context, uint32_t offset, uint8_t value);
    void (*wait)(DxContext* context, int32_t count);
};

// A routine runs with the request block and a reply buffer; it returns 0 on success and sets the
// number of reply bytes.
using DxUserRoutine = int32_t (*)(const DxRoutineIo* io, const void* request, uint32_t requestBytes,
                                  void* reply, uint32_t replyCapacity, uint32_t* replyBytes);

using DxIsConfiguredFn = int32_t (*)();
using DxCreateContextFn = DxContext* (*)();
using DxFreeContextFn = void (*)(DxContext*);
using DxOpenParallelFn = int32_t (*)(DxContext*, int32_t port);
using DxCloseDeviceFn = void (*)(DxContext*);
using DxReadRegisterFn = uint8_t (*)(DxContext*, uint32_t offset);
using DxWriteRegisterFn = void (*)(DxContext*, uint32_t offset, uint8_t value);
using DxInstallRoutineFn = int32_t (*)(DxContext*, int32_t index, DxUserRoutine routine, uint32_t flags);
using DxLinkRoutinesFn = int32_t (*)(DxContext*, int32_t first, int32_t flags);
using DxCallRoutineFn = int32_t (*)(DxContext*, int32_t index, const void* request, uint32_t requestBytes,
                                    void* reply, uint32_t replyCapacity);
// Direct port input and output by I/O address, as a program of the older system family does them.
using DxPortInFn = uint8_t (*)(uint16_t address);
using DxPortOutFn = void (*)(uint16_t address, uint8_t value);
// The test entry (see dx_test below); returns a value for the queries, else 0, -1 for a bad request.
using DxTestControlFn = int64_t (*)(int32_t port, int32_t request, int64_t a, int64_t b);

} // extern "C"

// The test entry's requests.
namespace dx_test {
constexpr int32_t RESTORE = 0;        // every port back to a plugged-in, powered cable and a board
constexpr int32_t CABLE = 1;          // a: 0 unplugged, 1 plugged in; b: 1 powered
constexpr int32_t FAIL_FRAMES = 2;    // a frames from now read as all ones and reach no board
constexpr int32_t STATUS_BITS = 3;    // a: bits forced set, b: bits forced clear in the status register
constexpr int32_t MIN_DELAY = 4;      // a: the shortest delay count with which frames still work
constexpr int32_t CHANGE_AFTER = 5;   // a: steps from now, b: (register setting id << 32) | value
constexpr int32_t LAST_DATA = 6;      // query: the last byte written to the data register
constexpr int32_t BACKGROUND = 7;     // query: 1 while the processor is in background mode
constexpr int32_t STEPS = 8;          // query: instructions the processor has run
constexpr int32_t READ_MEMORY = 9;    // query: the byte at address a
constexpr int32_t WRITE_MEMORY = 10;  // the byte b at address a
constexpr int32_t READ_REGISTER = 11; // query: the register of setting id a
constexpr int32_t FAIL_INSTALL = 12;  // a: 1 refuses the routine install, 2 refuses the link
constexpr int32_t FRAMES = 13;        // query: the 17-bit words the board has taken
constexpr int32_t BOARD = 14;         // a: 0 no board answers (line high), 1 a board
// The frame after each of the next a words b the board takes reads as all ones (the board still takes it).
constexpr int32_t FAIL_AFTER_WORD = 15;
// a: 0 a board without the logic device (its registers fault), 1 with it; b: its revision, jumper and
// bypass bits (bits 0 to 11 and 13 to 15 of the control register's read after a 2).
constexpr int32_t PLD = 16;
constexpr int32_t PLD_REGISTER = 17; // query: register a (0, 1 timer addresses, 2 control, 3 wait states)
} // namespace dx_test
