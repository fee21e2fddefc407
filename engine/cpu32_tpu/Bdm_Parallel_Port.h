#pragma once
// The PC's three parallel ports as the background-debug cable uses them: which of them a cable
// answers on, lending a port to one owner at a time, and shifting frames bit by bit through the port's
// data and status registers. On the NT family the registers are reached through the port-driver kit
// (its library is bound by name from the program's folder) and the bit loop of a frame runs inside
// the driver; otherwise the program reaches the registers by I/O address.

#include <cstdint>

struct DxContext;

namespace bdm_port {
constexpr int32_t FREE = -5;
constexpr int32_t COUNT = 3;
constexpr uint32_t DATA = 0;
constexpr uint32_t STATUS = 1;
constexpr uint32_t CONTROL = 2;
// The in-driver shift's request block and reply.
constexpr uint32_t REQUEST_BYTES = 18;
constexpr uint32_t REPLY_BYTES = 4;
} // namespace bdm_port

struct Bdm_Port_Row {
    int32_t port;
    const char* name;
    int32_t owner;
    uint16_t base;
    DxContext* context;
    uint8_t connected;
};

class Bdm_Parallel_Port {
public:
    virtual ~Bdm_Parallel_Port() = default;
    // The received bits of an n-bit frame (1 to 34), right-aligned; data is at most 16 bits.
    virtual uint32_t ShiftFrame(int32_t port, int32_t delay, uint32_t data, int32_t bits) = 0;
    virtual uint8_t ReadRegister(int32_t port, uint32_t offset) = 0;
    virtual void WriteRegister(int32_t delay, int32_t port, uint32_t offset, uint8_t value) = 0;
};

class Bdm_Parallel_Port_95 : public Bdm_Parallel_Port {
public:
    uint32_t ShiftFrame(int32_t port, int32_t delay, uint32_t data, int32_t bits) override;
    uint8_t ReadRegister(int32_t port, uint32_t offset) override;
    void WriteRegister(int32_t delay, int32_t port, uint32_t offset, uint8_t value) override;

private:
    uint8_t m_lastData = 0;
};

class Bdm_Parallel_Port_Nt : public Bdm_Parallel_Port {
public:
    uint32_t ShiftFrame(int32_t port, int32_t delay, uint32_t data, int32_t bits) override;
    uint8_t ReadRegister(int32_t port, uint32_t offset) override;
    void WriteRegister(int32_t delay, int32_t port, uint32_t offset, uint8_t value) override;
    // The same bit loop driven from the program, one driver call per register access.
    virtual uint32_t ShiftFrameInProgram(int32_t port, int32_t delay, uint32_t data, int32_t bits);
};

// The port operations, through the active port object.
uint32_t bdm_shift(int32_t port, int32_t delay, uint32_t data, int32_t bits);
uint8_t bdm_read_port(int32_t port, uint32_t offset);
void bdm_write_port(int32_t delay, int32_t port, uint32_t offset, uint8_t value);
Bdm_Parallel_Port& bdm_active_port();

// Port management.
void bdm_init_driver();
void bdm_probe_ports();
bool bdm_cable_test(int32_t port);
bool bdm_port_state(int32_t port, bool& connected, bool& inUse, int32_t& owner);
bool bdm_port_state(int32_t port);
const char* bdm_port_state_text(int32_t port);
const char* bdm_port_name(int32_t port);
int32_t bdm_count_ports(int32_t& lastPort);
// 0 when the port is now the owner's; 1 (with the warning) when it is not usable.
int32_t bdm_acquire_port(int32_t owner, int32_t port);
void bdm_release_port(int32_t owner);
void bdm_shutdown_ports();
const Bdm_Port_Row& bdm_port_row(int32_t port);
