/*
 * Lends the three parallel ports to owners and clocks frames through them bit by bit. A small
 * table holds each port's owner, cable state and driver context, and one active port object
 * decides whether registers are reached by I/O address or through a driver context.
 * bdm_init_driver makes that choice, and probing calls it first, so a port has to be probed and
 * acquired before frames are shifted. On the NT path acquiring also installs the bit loop inside
 * the driver, which ShiftFrame then calls with a packed request block. The driver library is
 * loaded on first need, and a failed load leads to neutral answers instead of calls through null
 * pointers.
 */
#include "engine/cpu32_tpu/Bdm_Parallel_Port.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "platform/driverx/DriverX.h"
#include "platform/win/Library.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The row index equals the port number, and lookups through ValidPort rely on that. The base
// address serves the direct I/O object only; the NT object uses the context, which stays null
// until bdm_init_driver creates it.
Bdm_Port_Row g_rows[bdm_port::COUNT] = {
    {0, "Parallel Port 1", bdm_port::FREE, 0x378, nullptr, 0},
    {1, "Parallel Port 2", bdm_port::FREE, 0x278, nullptr, 0},
    {2, "Parallel Port 3", bdm_port::FREE, 0x3BC, nullptr, 0},
};
// Set only when the NT path has been prepared. On other systems it stays 0, which also turns
// bdm_shutdown_ports into a no-op.
uint8_t g_initialised = 0;
Bdm_Parallel_Port_95 g_port95;
Bdm_Parallel_Port_Nt g_portNt;
Bdm_Parallel_Port* g_active = &g_port95;

// The kit's calls, bound once from the program's folder.
struct Driver_Calls {
    // True only when the library and its twelve entry points were all found, so one test covers
    // every pointer below.
    bool loaded = false;
    DxIsConfiguredFn isConfigured = nullptr;
    DxCreateContextFn createContext = nullptr;
    DxFreeContextFn freeContext = nullptr;
    DxOpenParallelFn openParallel = nullptr;
    DxCloseDeviceFn closeDevice = nullptr;
    DxReadRegisterFn readRegister = nullptr;
    DxWriteRegisterFn writeRegister = nullptr;
    DxInstallRoutineFn installRoutine = nullptr;
    DxLinkRoutinesFn linkRoutines = nullptr;
    DxCallRoutineFn callRoutine = nullptr;
    DxPortInFn portIn = nullptr;
    DxPortOutFn portOut = nullptr;
};

// Keeps the trailing separator so that a file name can be appended: "C:\app\prog.exe" gives
// "C:\app\". Without a configured path the executable's own link is read; if that fails too, the
// result is empty and the library is asked for by its bare name.
std::string ProgramFolder() {
    File_Name program;
    TheSettings().GetProgramPath(program);
    std::string path = program.is_set() ? program.path() : "";
    if (path.empty()) {
        std::error_code error;
        path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    }
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name the library lacks leaves the slot null, which the check at the end of Driver() turns into
// loaded being false.
template <typename F> void Bind(win::HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(win::GetProcAddress(module, name));
}

const Driver_Calls& Driver() {
    // A function-local static runs the binding once, on first use, and remembers a failure as
    // well: the library is not tried again during this run.
    static const Driver_Calls calls = [] {
        Driver_Calls made;
        win::HMODULE module = win::LoadLibraryA((ProgramFolder() + "DriverX.dll").c_str());
        if (!module) {
            return made;
        }
        Bind(module, "DxIsConfigured", made.isConfigured);
        Bind(module, "DxCreateContext", made.createContext);
        Bind(module, "DxFreeContext", made.freeContext);
        Bind(module, "DxOpenParallel", made.openParallel);
        Bind(module, "DxCloseDevice", made.closeDevice);
        Bind(module, "DxReadRegister", made.readRegister);
        Bind(module, "DxWriteRegister", made.writeRegister);
        Bind(module, "DxInstallRoutine", made.installRoutine);
        Bind(module, "DxLinkRoutines", made.linkRoutines);
        Bind(module, "DxCallRoutine", made.callRoutine);
        Bind(module, "DxPortIn", made.portIn);
        Bind(module, "DxPortOut", made.portOut);
        made.loaded = made.isConfigured && made.createContext && made.freeContext && made.openParallel &&
                      made.closeDevice && made.readRegister && made.writeRegister && made.installRoutine &&
                      made.linkRoutines && made.callRoutine && made.portIn && made.portOut;
        return made;
    }();
    return calls;
}

bool ValidPort(int32_t port) {
    return port >= 0 && port < bdm_port::COUNT;
}

// The volatile counter stops the compiler from removing the empty loop. The delay is a number of
// iterations, so its length depends on the machine; zero or a negative value returns at once.
void CountDown(int32_t delay) {
    volatile int32_t n = delay;
    while (n > 0) {
        n = n - 1;
    }
}

uint32_t StartRegister(uint32_t data, int32_t bits) {
    // Moves the frame's first bit up to bit 31. For 17 bits the shift is 15, so 0x2580 becomes
    // 0x12C00000 and the leading bit sent is 0. The mask keeps the shift count within 0 to 31, as
    // the language requires, even for frames longer than 32 bits.
    const uint32_t shift = static_cast<uint32_t>(32 - bits) & 31u;
    return (data & 0xFFFFu) << shift;
}

// The bit loop of one frame, over any way of reaching the registers.
template <typename Read, typename Write, typename Wait>
uint32_t ShiftBits(uint32_t data, int32_t bits, Read read, Write write, Wait wait) {
    uint32_t shift = StartRegister(data, bits);
    for (int32_t k = 0; k < bits; ++k) {
        // The incoming bit is sampled before the outgoing one is clocked; reading after the writes
        // would pick up the state that follows the clock edge.
        const uint8_t status = read();
        const uint8_t bit = static_cast<uint8_t>(shift >> 31);
        // The two writes differ only in bit 1, low in 0x1C and high in 0x1E, while the data bit in
        // bit 0 stays put. That gives one clock pulse per bit with steady data around its rising
        // edge.
        write(static_cast<uint8_t>(bit | 0x1C));
        wait();
        write(static_cast<uint8_t>(bit | 0x1E));
        wait();
        // One register serves both directions: sent bits leave at the top while received ones
        // enter at the bottom. Status bit 7 is inverted, so a set bit counts as 0. An unreachable
        // port reads 0xFF each time and therefore yields a frame of 0.
        shift = (shift << 1) | ((status & 0x80u) != 0 ? 0u : 1u);
    }
    return shift;
}

// The in-driver shift: request block of 18 bytes, reply of 4.
int32_t ShiftRoutine(const DxRoutineIo* io, const void* request, uint32_t requestBytes, void* reply,
                     uint32_t replyCapacity, uint32_t* replyBytes) {
    // Both lengths are checked before either buffer is touched, since the copies below use fixed
    // offsets.
    if (requestBytes < bdm_port::REQUEST_BYTES || replyCapacity < bdm_port::REPLY_BYTES) {
        return -1;
    }
    const auto* block = static_cast<const uint8_t*>(request);
    int32_t delay = 0;
    uint16_t data = 0;
    int32_t bits = 0;
    // The offsets must match the packing in Bdm_Parallel_Port_Nt::ShiftFrame: port at 0, delay at
    // 4, data at 8, bit count at 10. The port is not read here because the context already selects
    // it. Copying bytes avoids a misaligned read at offset 10.
    std::memcpy(&delay, block + 4, 4);
    std::memcpy(&data, block + 8, 2);
    std::memcpy(&bits, block + 10, 4);
    const uint32_t received = ShiftBits(
        data, bits, [&] { return io->read(io->context, bdm_port::STATUS); },
        [&](uint8_t value) { io->write(io->context, bdm_port::DATA, value); },
        [&] { io->wait(io->context, delay); });
    std::memcpy(reply, &received, 4);
    *replyBytes = bdm_port::REPLY_BYTES;
    return 0;
}

// A cable answers with bit 4 set and bit 5 clear. The 0xFF returned for an unreachable port has
// bit 5 set, so it counts as no cable, and so does 0x00.
bool CableAnswers(uint8_t status) {
    return (status & 0x10u) != 0 && (status & 0x20u) == 0;
}

} // namespace

uint32_t Bdm_Parallel_Port_95::ShiftFrame(int32_t port, int32_t delay, uint32_t data, int32_t bits) {
    // WriteRegister already waits after each write, so the separate wait is empty; filling it in
    // would double the bit time.
    return ShiftBits(
        data, bits, [&] { return ReadRegister(port, bdm_port::STATUS); },
        [&](uint8_t value) { WriteRegister(delay, port, bdm_port::DATA, value); }, [] {});
}

uint8_t Bdm_Parallel_Port_95::ReadRegister(int32_t port, uint32_t offset) {
    const Driver_Calls& calls = Driver();
    if (!ValidPort(port) || !calls.loaded) {
        return 0xFF;
    }
    return calls.portIn(static_cast<uint16_t>(g_rows[port].base + offset));
}

void Bdm_Parallel_Port_95::WriteRegister(int32_t delay, int32_t port, uint32_t offset, uint8_t value) {
    const Driver_Calls& calls = Driver();
    if (ValidPort(port) && calls.loaded) {
        calls.portOut(static_cast<uint16_t>(g_rows[port].base + offset), value);
        if (offset == bdm_port::DATA) {
            m_lastData = value;
        }
    }
    CountDown(delay);
}

// Hands the whole frame to the driver in one call instead of three register calls per bit. Routine
// 0 is the one bdm_acquire_port installs, so the port has to be acquired first. The result is 0
// for an invalid port, a missing library or a missing context.
uint32_t Bdm_Parallel_Port_Nt::ShiftFrame(int32_t port, int32_t delay, uint32_t data, int32_t bits) {
    const Driver_Calls& calls = Driver();
    if (!ValidPort(port) || !calls.loaded || !g_rows[port].context) {
        return 0;
    }
    uint8_t request[bdm_port::REQUEST_BYTES] = {};
    const uint16_t data16 = static_cast<uint16_t>(data);
    std::memcpy(request, &port, 4);
    std::memcpy(request + 4, &delay, 4);
    std::memcpy(request + 8, &data16, 2);
    std::memcpy(request + 10, &bits, 4);
    uint32_t reply = 0;
    calls.callRoutine(g_rows[port].context, 0, request, sizeof request, &reply, sizeof reply);
    return reply;
}

uint32_t Bdm_Parallel_Port_Nt::ShiftFrameInProgram(int32_t port, int32_t delay, uint32_t data, int32_t bits) {
    // Here the wait is the separate countdown and WriteRegister gets a delay of 0, so the time is
    // spent once per write.
    return ShiftBits(
        data, bits, [&] { return ReadRegister(port, bdm_port::STATUS); },
        [&](uint8_t value) { WriteRegister(0, port, bdm_port::DATA, value); }, [&] { CountDown(delay); });
}

uint8_t Bdm_Parallel_Port_Nt::ReadRegister(int32_t port, uint32_t offset) {
    const Driver_Calls& calls = Driver();
    if (!ValidPort(port) || !calls.loaded || !g_rows[port].context) {
        return 0xFF;
    }
    return calls.readRegister(g_rows[port].context, offset);
}

void Bdm_Parallel_Port_Nt::WriteRegister(int32_t delay, int32_t port, uint32_t offset, uint8_t value) {
    const Driver_Calls& calls = Driver();
    if (ValidPort(port) && calls.loaded && g_rows[port].context) {
        calls.writeRegister(g_rows[port].context, offset, value);
    }
    CountDown(delay);
}

Bdm_Parallel_Port& bdm_active_port() {
    return *g_active;
}

uint32_t bdm_shift(int32_t port, int32_t delay, uint32_t data, int32_t bits) {
    return g_active->ShiftFrame(port, delay, data, bits);
}
uint8_t bdm_read_port(int32_t port, uint32_t offset) {
    return g_active->ReadRegister(port, offset);
}
void bdm_write_port(int32_t delay, int32_t port, uint32_t offset, uint8_t value) {
    g_active->WriteRegister(delay, port, offset, value);
}

void bdm_init_driver() {
    // Off the NT family nothing changes and direct port access stays active. Repeated calls are
    // harmless, which lets every probe call this.
    if (g_initialised || !TheSettings().is(OS_IS_NT_FAMILY)) {
        return;
    }
    const Driver_Calls& calls = Driver();
    if (!calls.loaded || !calls.isConfigured()) {
        TheScreen().Warning("The Tetradyne DriverX driver is not configured.\nThis driver should have been "
                            "configured during installation.\n",
                            "");
    }
    g_initialised = 1;
    // The switch happens even after the warning. Without the library the contexts stay null, and
    // the NT object then answers 0xFF for reads and 0 for frames.
    g_active = &g_portNt;
    if (calls.loaded) {
        for (Bdm_Port_Row& row : g_rows) {
            row.context = calls.createContext();
        }
    }
}

bool bdm_cable_test(int32_t port) {
    return CableAnswers(g_active->ReadRegister(port, bdm_port::STATUS));
}

void bdm_probe_ports() {
    bdm_init_driver();
    const Driver_Calls& calls = Driver();
    for (Bdm_Port_Row& row : g_rows) {
        // A lent port is taken as connected without touching it, because testing it would open and
        // close the device under its owner.
        if (row.owner != bdm_port::FREE) {
            row.connected = 1;
        } else if (g_active == &g_portNt) {
            row.connected = 0;
            if (calls.loaded && row.context && calls.openParallel(row.context, row.port)) {
                row.connected = bdm_cable_test(row.port) ? 1 : 0;
                // Closed straight after the test; a probe does not keep a port, and
                // bdm_acquire_port opens it again for its owner.
                calls.closeDevice(row.context);
            }
        } else {
            row.connected = bdm_cable_test(row.port) ? 1 : 0;
        }
    }
}

// Probes afresh on each call. The return value means usable, connected and not lent, so a port in
// use gives false with connected still true. An invalid number fills in the outputs too.
bool bdm_port_state(int32_t port, bool& connected, bool& inUse, int32_t& owner) {
    bdm_probe_ports();
    if (!ValidPort(port)) {
        connected = false;
        inUse = false;
        owner = bdm_port::FREE;
        return false;
    }
    const Bdm_Port_Row& row = g_rows[port];
    connected = row.connected != 0;
    inUse = row.owner != bdm_port::FREE;
    owner = row.owner;
    return connected && !inUse;
}

bool bdm_port_state(int32_t port) {
    bool connected = false;
    bool inUse = false;
    int32_t owner = 0;
    return bdm_port_state(port, connected, inUse, owner);
}

const char* bdm_port_state_text(int32_t port) {
    bool connected = false;
    bool inUse = false;
    int32_t owner = 0;
    if (!ValidPort(port)) {
        return "Invalid Port Identifier";
    }
    bdm_port_state(port, connected, inUse, owner);
    if (inUse) {
        return "Port is valid and is in use by this application";
    }
    return connected ? "Port is valid and is available" : "Port does not appear to be connected to BDM";
}

const char* bdm_port_name(int32_t port) {
    for (const Bdm_Port_Row& row : g_rows) {
        if (row.port == port) {
            return row.name;
        }
    }
    return "Bad Parallel Port";
}

// lastPort is the highest usable port, or -1 when there is none. With ports 0 and 2 free and
// connected the result is 2 and lastPort is 2.
int32_t bdm_count_ports(int32_t& lastPort) {
    bdm_probe_ports();
    int32_t count = 0;
    lastPort = -1;
    for (int32_t port = 0; port < bdm_port::COUNT; ++port) {
        if (bdm_port_state(port)) {
            ++count;
            lastPort = port;
        }
    }
    return count;
}

// The owner value must differ from FREE, or the row would still look unlent. Off NT the loan is
// only a mark in the table; on NT the device also stays open until bdm_release_port.
int32_t bdm_acquire_port(int32_t owner, int32_t port) {
    bdm_probe_ports();
    if (ValidPort(port) && g_rows[port].connected && g_rows[port].owner == bdm_port::FREE) {
        Bdm_Port_Row& row = g_rows[port];
        if (g_active != &g_portNt) {
            row.owner = owner;
            return 0;
        }
        const Driver_Calls& calls = Driver();
        if (calls.loaded && row.context && calls.openParallel(row.context, row.port)) {
            row.owner = owner;
            // The routine is installed and linked once the device is open, and ShiftFrame depends
            // on both steps.
            if (!calls.installRoutine(row.context, 0, &ShiftRoutine, 0)) {
                TheScreen().Unrecoverable("User function setup failed", "");
            }
            if (!calls.linkRoutines(row.context, 0, 0)) {
                TheScreen().Unrecoverable("Dynamic linking failed.\n", "");
            }
            return 0;
        }
    }
    TheScreen().Warning("The requested BDM port is not unavailable", "");
    return 1;
}

// Gives back every port the owner holds and does nothing if it holds none. Passing FREE would
// match the unlent rows, so callers need a real owner value.
void bdm_release_port(int32_t owner) {
    for (Bdm_Port_Row& row : g_rows) {
        if (row.owner == owner) {
            const Driver_Calls& calls = Driver();
            if (g_active == &g_portNt && calls.loaded && row.context) {
                calls.closeDevice(row.context);
            }
            row.owner = bdm_port::FREE;
        }
    }
}

void bdm_shutdown_ports() {
    // Never load the driver just to shut it down: at program exit that would open a library late.
    if (!g_initialised) {
        return;
    }
    const Driver_Calls& calls = Driver();
    if (g_active == &g_portNt && calls.loaded) {
        for (Bdm_Port_Row& row : g_rows) {
            if (row.context) {
                calls.freeContext(row.context);
                row.context = nullptr;
            }
        }
    }
    // Clearing the mark makes a second call do nothing and lets a later bdm_init_driver create new
    // contexts.
    g_initialised = 0;
}

const Bdm_Port_Row& bdm_port_row(int32_t port) {
    // An invalid number yields the first row, so the reference is valid for any argument; the
    // caller cannot tell the difference from the row alone.
    return g_rows[ValidPort(port) ? port : 0];
}

namespace {
// The driver's contexts go with the program.
struct Port_Shutdown {
    ~Port_Shutdown() { bdm_shutdown_ports(); }
} g_portShutdown;
} // namespace
