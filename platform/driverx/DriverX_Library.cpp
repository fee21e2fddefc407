// Our stand-in for the port-driver kit. Behind each of the three parallel ports is a simulated cable
// and, on it, a board that speaks the CPU32 background-debug protocol; its processor is the project's
// own CPU32 simulator in an object manager of the library's own, hidden from the host.
//
// The board takes the host's bits on rising clock edges of the data register (bit 1) and counts them
// in 17-bit words across frame boundaries, as the serial logic does; its answer to a word is shifted
// out while the next word comes in, most significant bit first, and the status register shows the
// inverse of that line on bit 7. A frame shifted with a delay count below the board's shortest working
// delay, or one the test entry failed, reaches no board and reads as all ones.

#include "platform/driverx/DriverX.h"

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"
#include "engine/cpu32_tpu/Sim_Cpu32.h"
#include "engine/cpu32_tpu/Top_Cpu32.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/windows/Universal_Access_Data.h"
#include "platform/win/Registry.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

// Serves a set of exported driver calls from three simulated port devices. A register access made
// through a context, by an installed routine or by direct port address ends in the same device, so
// all these routes share its state. There, rising clock edges on the data register build words,
// each finished word is run against the simulated processor, and the answer waits to be read bit
// by bit from the status register. A context has to be opened on a port, given a routine and
// linked before that routine can be called. The test entry changes the same devices from the side.
#define DX_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint16_t kBases[3] = {0x378, 0x278, 0x3BC};
constexpr uint32_t kMemoryEnd = 0x7FFFF;
// Answers are 17 bits wide, and bit 16 tells plain results from the rest: data and completion stay
// within 0 to 0xFFFF, while not-ready, bus error and illegal all have bit 16 set. That is why one
// return value can carry either data or a fault.
constexpr uint32_t kNotReady = 0x10000;
constexpr uint32_t kComplete = 0xFFFF;
constexpr uint32_t kBusError = 0x10001;
constexpr uint32_t kIllegal = 0x1FFFF;
constexpr int32_t kSupervisorData = 5;
constexpr int32_t kSupervisorProgram = 6;
constexpr uint16_t kGo = 0x0C00;

// The processor behind a board.
class Board_Cpu {
public:
    // The message handler goes in before the target is created, so a message raised during
    // creation is already answered by it. If no slot or no CPU32 target results, m_cpu stays null
    // and Ready() is false; the other methods use m_cpu without a check, so they need a ready
    // object.
    Board_Cpu() {
        TheScreen().SetForm(Screen_Form::Library);
        TheScreen().SetHandler(&Board_Cpu::Message);
        RegisterCpu32TpuTargets(m_manager.GetTargetFactory(), Script_Program{});
        const int32_t slot = m_manager.add_target(target_kind::SIM32, 0, "Board");
        m_cpu = slot == NO_TARGET ? nullptr : dynamic_cast<Sim_Cpu32*>(m_manager.GetTarget(slot));
        if (m_cpu) {
            // The three blocks cover 0 to 0xFFFFFF without a gap: storage up to 0x7FFFF, faults
            // from 0x80000 to 0xFFEFFF, storage again from 0xFFF000. The logic device's addresses
            // lie in the faulting block, which is why Read and Write ask the device before they
            // use the map.
            Mem_Map_Sim& map = *m_cpu->GetMemMap().vmm_GetSimMap();
            map.AddMemBlockWithStorage(0, kMemoryEnd, "Ram", 0xFF);
            // Nothing answers between the memory and the on-chip registers.
            map.AddMemBlock(kMemoryEnd + 1, 0xFFEFFF, "Berr", 0xFF, nullptr);
            map.SetBlockAttr("Berr", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_BUS_FAULT);
            // The on-chip registers as plain storage: the host reads back what it wrote.
            map.AddMemBlockWithStorage(0xFFF000, 0xFFFFFF, "Sim", 0xFF);
        }
    }
    bool Ready() const { return m_cpu != nullptr; }
    Sim_Cpu32& Cpu() { return *m_cpu; }

    uint32_t Register(int32_t id) {
        // The second argument chooses the direction: 0 here reads the setting, 1 in SetRegister
        // writes it.
        Setting_Access_Data request(id, 0);
        request.valueKind = uad_kind::V32;
        m_cpu->vtt_SettingxAccess(request);
        return request.value32;
    }
    void SetRegister(int32_t id, uint32_t value) {
        Setting_Access_Data request(id, 1);
        request.valueKind = uad_kind::V32;
        request.value32 = value;
        m_cpu->vtt_SettingxAccess(request);
    }
    // kBusError when the access faulted.
    uint32_t Read(uint32_t address, int32_t space, bool word) {
        // The logic device comes first, and only when it is absent or the address is not one of
        // its own does the map decide, which then reports a fault there. A byte read takes the
        // high half at an even address: with 0x1081 in the control register, 0x201000 gives 0x10
        // and 0x201001 gives 0x81.
        uint32_t pld = 0;
        if (PldRead(address, pld)) {
            return word ? pld : (pld >> ((address & 1u) ? 0 : 8)) & 0xFFu;
        }
        Mem_Access_Data request;
        request.Set(address, space, word ? MEM_READ_16 : MEM_READ_8);
        m_cpu->GetMemMap().vmm_MemAccess(request);
        if (request.Faulted()) {
            return kBusError;
        }
        return word ? request.data16 : request.data8;
    }
    bool Write(uint32_t address, int32_t space, bool word, uint32_t value) {
        if (PldWrite(address, word, value)) {
            return true;
        }
        Mem_Access_Data request;
        request.Set(address, space, word ? MEM_WRITE_16 : MEM_WRITE_8);
        request.data8 = static_cast<uint8_t>(value);
        request.data16 = static_cast<uint16_t>(value);
        m_cpu->GetMemMap().vmm_MemAccess(request);
        return !request.Faulted();
    }
    // One instruction; false when it was a BGND, which enters background mode with the PC past it.
    bool Step() {
        const uint32_t pc = Register(cpu32_reg::REG_PC);
        // The opcode is looked at before the simulator runs it, so a BGND never reaches the
        // simulator and is not counted in m_steps. The PC is moved by hand so that a later go
        // resumes behind it instead of stopping on it again.
        if (Read(pc, kSupervisorProgram, true) == 0x4AFA) {
            SetRegister(cpu32_reg::REG_PC, pc + 2);
            return false;
        }
        int32_t stop = 0;
        m_cpu->Step(stop);
        ++m_steps;
        // The planned register change takes effect after the instruction that reaches the count,
        // then clears itself, so it happens once. Zero in m_changeAt means nothing is planned.
        if (m_changeAt != 0 && m_steps == m_changeAt) {
            SetRegister(m_changeId, m_changeValue);
            m_changeAt = 0;
        }
        return true;
    }
    uint64_t Steps() const { return m_steps; }
    // The board's logic device: bits 0 to 11 and 13 to 15 of the control register's read after a 2.
    void SetPld(bool present, uint32_t bits) {
        m_pldPresent = present;
        // Bit 12 is masked out because PldRead builds it from bit 0 of the value last written to
        // the control register.
        m_pldBits = bits & 0xEFFFu;
    }
    uint32_t PldRegister(uint32_t offset) const { return m_pld[offset & 3u]; }
    void ChangeAfter(uint64_t steps, int32_t id, uint32_t value) {
        // The count is turned into an absolute step number: 3 steps asked for at step 10 fire at
        // step 13. A new request replaces one still pending, and 0 cancels it.
        m_changeAt = steps == 0 ? 0 : m_steps + steps;
        m_changeId = id;
        m_changeValue = value;
    }

private:
    static int32_t Message(const char* /*text*/, const char* /*caption*/, int32_t /*kind*/) { return 1; }

    // Registers: 0x200000 and 0x200002 the timer addresses, 0x201000 control, 0x201002 wait states.
    static int32_t PldIndex(uint32_t address) {
        // Dropping the lowest address bit lets both bytes of a register find the same index.
        switch (address & ~1u) {
        case 0x200000:
            return 0;
        case 0x200002:
            return 1;
        case 0x201000:
            return 2;
        case 0x201002:
            return 3;
        default:
            return -1;
        }
    }
    bool PldRead(uint32_t address, uint32_t& value) const {
        const int32_t index = m_pldPresent ? PldIndex(address) : -1;
        if (index < 0) {
            return false;
        }
        value = m_pld[static_cast<size_t>(index)];
        // The control register does not read back what was written. Bit 0 written comes back as
        // bit 12, and bit 1 written makes the board's fixed bits appear: with the default bits,
        // writing 2 reads as 0x0081, writing 3 as 0x1081 and writing 1 as 0x1000.
        if (index == 2) {
            const uint32_t written = m_pld[2];
            value = ((written & 1u) << 12) | ((written & 2u) != 0 ? m_pldBits : 0u);
        }
        return true;
    }
    bool PldWrite(uint32_t address, bool word, uint32_t value) {
        const int32_t index = m_pldPresent ? PldIndex(address) : -1;
        if (index < 0) {
            return false;
        }
        m_pld[static_cast<size_t>(index)] = static_cast<uint16_t>(word ? value : value & 0xFFu);
        return true;
    }

    Top_Obj_Mgr m_manager;
    Sim_Cpu32* m_cpu = nullptr;
    uint64_t m_steps = 0;
    bool m_pldPresent = true;
    uint32_t m_pldBits = 0x0081; // revision 2.1, both jumpers installed, bypass available
    std::array<uint16_t, 4> m_pld{};
    uint64_t m_changeAt = 0;
    int32_t m_changeId = 0;
    uint32_t m_changeValue = 0;
};

// The system-register codes of the register commands, as setting ids of the processor.
int32_t SystemRegister(uint32_t code) {
    // Only the low four bits count, since the caller has already matched the rest of the command.
    // Codes without a register here give -1, which Take answers as illegal.
    switch (code & 0xF) {
    case 0x0:
        return cpu32_reg::REG_PC;
    case 0xA:
        return cpu32_reg::REG_VBR;
    case 0xB:
        return cpu32_reg::REG_SR;
    case 0xC:
        return cpu32_reg::REG_USP;
    case 0xD:
        return cpu32_reg::REG_SSP;
    case 0xE:
        return cpu32_reg::REG_SFC;
    case 0xF:
        return cpu32_reg::REG_DFC;
    default:
        return -1;
    }
}

// One parallel port with its cable and board. Processor creation is put off until something needs
// it, so m_cpu may be null; methods that use it directly are reached only after Answers() or Cpu()
// has succeeded, or test it themselves.
class Port_Device {
public:
    // Puts back the cable, the injected failures, the bypass mode and the logic device. Memory,
    // processor registers, background mode, the bit count and a half-finished command stay as they
    // are. A processor not yet built needs nothing here, because it starts with the same logic
    // device bits.
    void Restore() {
        m_plugged = true;
        m_powered = true;
        m_board = true;
        m_failFrames = 0;
        m_forceSet = 0;
        m_forceClear = 0;
        m_minDelay = 0;
        m_garbled = false;
        m_lineHigh = false;
        m_failAfter = 0;
        m_failNext = false;
        m_bypassOn = false;
        m_control = 0;
        if (m_cpu) {
            m_cpu->SetPld(true, 0x0081);
        }
    }

    uint8_t Read(uint32_t offset) {
        if (offset == 0) {
            return m_data;
        }
        if (offset == 2) {
            return m_control;
        }
        if (offset != 1) {
            return 0xFF;
        }
        uint8_t status = 0;
        // In bypass mode the nibble takes the place of the whole status byte, so the forced status
        // bits do not apply and the processor is not stepped.
        if (m_bypassOn && Answers()) {
            // Bypass mode: the selected nibble of the current byte on bits 4 to 7.
            return static_cast<uint8_t>(m_nibble << 4);
        }
        if (m_plugged) {
            status = m_powered ? 0x10 : 0x30;
            if (m_powered && m_board && m_cpu) {
                // Looking at the status is what drives a running processor. The step comes before
                // the bits are put together, so the read that meets a BGND already shows bit 6
                // set.
                if (!m_background) {
                    Run();
                }
                // Bit 7 is raised only for a zero on the line, so leaving it clear reads as a one.
                // A garbled frame or a line held high therefore gives all ones without touching
                // m_out.
                if (!m_garbled && !m_lineHigh && (m_out & 0x10000u) == 0) {
                    status |= 0x80;
                }
                if (m_background) {
                    status |= 0x40;
                }
            }
        }
        // Forced-clear bits are applied last and win over forced-set ones where both name the same
        // bit.
        return static_cast<uint8_t>((status | m_forceSet) & ~m_forceClear);
    }

    void Write(uint32_t offset, uint8_t value) {
        if (offset == 2) {
            // Control bit 1 prepares a transfer; a rise of bit 0 starts one (a read) or moves it on by a
            // byte, and bit 1 written again starts a write. Bit 1 clear ends it.
            if ((value & 2u) == 0) {
                m_bypassOn = false;
            } else if ((m_control & 2u) != 0 && Answers()) {
                // The pointer moves on the first rise too: after a memory command for address
                // 0x1000, writing 2 and then 3 to the control register points at 0x1001. Going
                // back to 2 keeps the mode on, and the next 3 points at 0x1002.
                if ((m_control & 1u) == 0 && (value & 1u) != 0) {
                    m_bypassOn = true;
                    ++m_pointer;
                } else if (value == 2 && m_control == 2) {
                    m_bypassOn = true;
                }
            }
            m_control = value;
            return;
        }
        if (offset != 0) {
            return;
        }
        // The old value is needed to see edges and value sequences. The new one is stored even
        // when no board answers, so the register still reads back and the last-byte query still
        // works.
        const uint8_t before = m_data;
        m_data = value;
        if (!Answers()) {
            return;
        }
        if (m_bypassOn) {
            Bypass(before, value);
            return;
        }
        // These two values are handled before the clock test because they have bit 1 set and would
        // otherwise count as a data bit. Only 0x0A straight after 0x00 resets the processor; the
        // other cases just stop it where it is.
        if (value == 0x0A || value == 0x4A) {
            if (before == 0x00 && value == 0x0A) {
                ResetIntoBackground();
            } else {
                m_background = true;
            }
            return;
        }
        // A garbled frame clocks in no bits at all, so the board's 17-bit count is the same after
        // it as before.
        if ((before & 0x02) == 0 && (value & 0x02) != 0 && !m_garbled) {
            Clock(value & 1u, (value & 0x04) != 0);
        }
    }

    // Frames start and end around the driver's shift routine.
    void BeginFrame(int32_t delay) {
        // The test comes before the countdown, so a count of 1 spoils exactly one frame. A frame
        // spoiled by too short a delay also uses up one of the count.
        m_garbled = m_failFrames > 0 || delay < m_minDelay;
        if (m_failFrames > 0) {
            --m_failFrames;
        }
        // The mark set by a matching word in an earlier frame is used up here. Unlike a garbled
        // frame, this one is still clocked into the board; only its answer is hidden. Clearing the
        // mark now lets a match within this frame spoil the next one.
        m_lineHigh = m_failNext;
        m_failNext = false;
    }
    void EndFrame() {
        m_garbled = false;
        m_lineHigh = false;
    }

    int64_t Test(int32_t request, int64_t a, int64_t b) {
        switch (request) {
        case dx_test::RESTORE:
            Restore();
            return 0;
        case dx_test::CABLE:
            m_plugged = a != 0;
            m_powered = b != 0;
            return 0;
        case dx_test::FAIL_FRAMES:
            m_failFrames = a;
            return 0;
        case dx_test::STATUS_BITS:
            m_forceSet = static_cast<uint8_t>(a);
            m_forceClear = static_cast<uint8_t>(b);
            return 0;
        case dx_test::MIN_DELAY:
            m_minDelay = static_cast<int32_t>(a);
            return 0;
        case dx_test::CHANGE_AFTER:
            if (!Cpu()) {
                return -1;
            }
            // The upper half of b is the register id and the lower half its value:
            // 0x0000000300001000 means id 3 and value 0x1000.
            m_cpu->ChangeAfter(static_cast<uint64_t>(a), static_cast<int32_t>(b >> 32),
                               static_cast<uint32_t>(b));
            return 0;
        case dx_test::LAST_DATA:
            return m_data;
        case dx_test::BACKGROUND:
            return m_background ? 1 : 0;
        case dx_test::STEPS:
            return Cpu() ? static_cast<int64_t>(m_cpu->Steps()) : -1;
        case dx_test::READ_MEMORY:
            return Cpu() ? m_cpu->Read(static_cast<uint32_t>(a), kSupervisorData, false) : -1;
        case dx_test::WRITE_MEMORY:
            return Cpu() && m_cpu->Write(static_cast<uint32_t>(a), kSupervisorData, false,
                                         static_cast<uint32_t>(b))
                       ? 0
                       : -1;
        case dx_test::READ_REGISTER:
            return Cpu() ? m_cpu->Register(static_cast<int32_t>(a)) : -1;
        case dx_test::FRAMES:
            return static_cast<int64_t>(m_words);
        case dx_test::BOARD:
            m_board = a != 0;
            return 0;
        case dx_test::PLD:
            if (!Cpu()) {
                return -1;
            }
            m_cpu->SetPld(a != 0, static_cast<uint32_t>(b));
            return 0;
        case dx_test::PLD_REGISTER:
            return Cpu() ? m_cpu->PldRegister(static_cast<uint32_t>(a)) : -1;
        case dx_test::FAIL_AFTER_WORD:
            m_failAfter = a;
            m_failWord = static_cast<uint32_t>(b);
            return 0;
        default:
            return -1;
        }
    }

private:
    // The processor is asked for last, so a port that is unplugged, unpowered or without a board
    // does not build one.
    bool Answers() { return m_plugged && m_powered && m_board && Cpu(); }
    Board_Cpu* Cpu() {
        // Built on first use and then kept for the life of the device, so memory contents outlast
        // closing and reopening the port. A processor that is not ready is dropped at once, and
        // the next call tries again.
        if (!m_cpu) {
            m_cpu = std::make_unique<Board_Cpu>();
            if (!m_cpu->Ready()) {
                m_cpu.reset();
            }
        }
        return m_cpu.get();
    }

    void ResetIntoBackground() {
        m_cpu->Cpu().vtt_Reset();
        m_background = true;
        // Clearing the count puts the board back on a word boundary, whatever part of a word came
        // before, and the idle state drops a command still waiting for its operands.
        m_count = 0;
        m_in = 0;
        m_out = kComplete;
        m_state = State::IDLE;
    }

    // The bypass transfers move memory bytes as nibbles: the data register's low nibble selects, its
    // high nibble carries a written nibble. Reads: 0x8 or 0x4 show the low nibble of the current byte,
    // 0x9 or 0x5 after them the high one. Writes: 0xE takes the high nibble, 0x9 or 0x5 after 0xD the
    // low one and stores the byte.
    void Bypass(uint8_t before, uint8_t value) {
        const uint32_t select = value & 0xFu;
        const uint32_t previous = before & 0xFu;
        const uint32_t byte = m_cpu->Read(m_pointer, kSupervisorData, false) & 0xFFu;
        if (select == 0x8 || select == 0x4) {
            m_nibble = byte & 0xFu;
        } else if ((select == 0x9 || select == 0x5) && previous == 0xD) {
            m_cpu->Write(m_pointer, kSupervisorData, false, (m_high << 4) | (value >> 4));
        } else if (select == 0x9 || select == 0x5) {
            m_nibble = byte >> 4;
        } else if (select == 0xE) {
            m_high = value >> 4;
        }
    }

    // Free running: one instruction each time the host looks, until a BGND stops it.
    void Run() {
        if (!m_cpu->Step()) {
            m_background = true;
        }
    }

    // Both registers shift together, so the host must sample the status before each rising edge:
    // the first bit of an answer is already on the line when the word before it is complete. Bit 2
    // of the data register matters only at the edge of the last bit, where Take uses it to tell a
    // run from a single step.
    void Clock(uint32_t bit, bool bit2High) {
        m_in = ((m_in << 1) | bit) & 0x1FFFFu;
        m_out = (m_out << 1) & 0x1FFFFu;
        if (++m_count < 17) {
            return;
        }
        m_count = 0;
        ++m_words;
        // The word is compared with all 17 bits and still goes on to Take, so the command has its
        // effect although the host will not see the next answer.
        if (m_failAfter > 0 && m_in == m_failWord) {
            --m_failAfter;
            m_failNext = true;
        }
        m_out = Take(m_in, bit2High);
        m_in = 0;
    }

    // The answer to one 17-bit word.
    uint32_t Take(uint32_t word, bool bit2High) {
        // A set top bit abandons the command in progress. Otherwise the state is looked at before
        // the value, so a zero word in the middle of a command is an operand and not the
        // no-operation it is when idle.
        if ((word & 0x10000u) != 0) {
            m_state = State::IDLE;
            return kIllegal;
        }
        const uint32_t w = word & 0xFFFFu;
        switch (m_state) {
        // A register holding 0x12345678 is answered in two parts: 0x1234 for the command itself
        // and 0x5678 for the word after it, whatever that word holds. The word after that starts a
        // new command, which is why READ_LOW is treated like IDLE.
        case State::READ_HIGH:
            m_state = State::READ_LOW;
            return m_value & 0xFFFFu;
        case State::ADDRESS_HIGH:
            m_address = w << 16;
            m_state = State::ADDRESS_LOW;
            return kNotReady;
        case State::ADDRESS_LOW:
            m_address |= w;
            // The bypass transfers go on from the address of the last serial memory command, so
            // the host must send one before it starts them.
            m_pointer = m_address;
            if (m_write) {
                m_state = State::DATA;
                return kNotReady;
            }
            m_state = State::IDLE;
            // The address space comes from the processor's own SFC register, and from DFC for
            // writes, so the host has to set these before it reads or writes memory. The access
            // happens at once, on the last operand word.
            return m_cpu->Read(m_address, static_cast<int32_t>(m_cpu->Register(cpu32_reg::REG_SFC)), m_word);
        case State::DATA:
            m_state = State::IDLE;
            return m_cpu->Write(m_address, static_cast<int32_t>(m_cpu->Register(cpu32_reg::REG_DFC)), m_word,
                                w)
                       ? kComplete
                       : kBusError;
        case State::REG_HIGH:
            m_value = w << 16;
            m_state = State::REG_LOW;
            return kNotReady;
        case State::REG_LOW:
            // The status register is 16 bits wide, so the high word sent for it is dropped.
            m_cpu->SetRegister(m_register, m_register == cpu32_reg::REG_SR ? w : (m_value | w));
            m_state = State::IDLE;
            return kComplete;
        case State::READ_LOW:
        case State::IDLE:
            break;
        }
        m_state = State::IDLE;
        if (w == 0) {
            return kComplete;
        }
        // While the processor runs, a new command is refused; only the zero word above is still
        // answered as complete.
        if (!m_background) {
            return kIllegal;
        }
        if (w == kGo) {
            // With bit 2 high the processor is let go and then advances as the status is read.
            // With it low, one instruction runs here and background mode stays on; a BGND met this
            // way is simply passed over.
            if (bit2High) {
                m_background = false;
            } else {
                m_cpu->Step();
            }
            return kComplete;
        }
        if ((w & 0xFFF0u) == 0x2580 || (w & 0xFFF0u) == 0x2180) {
            // The low four bits are added to the id of D0, so the sixteen data and address
            // register ids must follow one another in that order.
            const int32_t id = (w & 0xFFF0u) == 0x2180 ? cpu32_reg::REG_D0 + static_cast<int32_t>(w & 0xF)
                                                       : SystemRegister(w);
            if (id < 0) {
                return kIllegal;
            }
            m_value = m_cpu->Register(id);
            if (id == cpu32_reg::REG_SR) {
                m_value &= 0xFFFFu;
            }
            m_state = State::READ_HIGH;
            return m_value >> 16;
        }
        if ((w & 0xFFF0u) == 0x2480 || (w & 0xFFF0u) == 0x2080) {
            m_register = (w & 0xFFF0u) == 0x2080 ? cpu32_reg::REG_D0 + static_cast<int32_t>(w & 0xF)
                                                 : SystemRegister(w);
            if (m_register < 0) {
                return kIllegal;
            }
            m_state = State::REG_HIGH;
            return kNotReady;
        }
        if (w == 0x1900 || w == 0x1940 || w == 0x1800 || w == 0x1840) {
            // Bit 6 selects a word and bit 8 a read: 0x1940 reads a word, 0x1800 writes a byte.
            // Two address words follow, high half first, and a write then takes one data word.
            m_word = (w & 0x40u) != 0;
            m_write = (w & 0x0100u) == 0;
            m_state = State::ADDRESS_HIGH;
            return kNotReady;
        }
        return kIllegal;
    }

    // Each state names what the next word will be taken for, not what has just arrived.
    enum class State { IDLE, READ_HIGH, READ_LOW, ADDRESS_HIGH, ADDRESS_LOW, DATA, REG_HIGH, REG_LOW };

    std::unique_ptr<Board_Cpu> m_cpu;
    bool m_plugged = true;
    bool m_powered = true;
    bool m_board = true;
    bool m_background = false;
    bool m_garbled = false;
    bool m_word = false;
    bool m_write = false;
    uint8_t m_data = 0xFF;
    uint8_t m_control = 0;
    uint8_t m_forceSet = 0;
    uint8_t m_forceClear = 0;
    bool m_lineHigh = false;
    bool m_failNext = false;
    int64_t m_failFrames = 0;
    int64_t m_failAfter = 0;
    uint32_t m_failWord = 0;
    int32_t m_minDelay = 0;
    uint32_t m_count = 0;
    uint32_t m_in = 0;
    uint32_t m_out = kComplete;
    uint64_t m_words = 0;
    State m_state = State::IDLE;
    bool m_bypassOn = false;
    uint32_t m_pointer = 0;
    uint32_t m_nibble = 0;
    uint32_t m_high = 0;
    uint32_t m_address = 0;
    uint32_t m_value = 0;
    int32_t m_register = 0;
};

std::array<Port_Device, 3>& Ports() {
    // Shared by all contexts and by direct port access, so two contexts opened on the same port
    // work on one board. It is built on first call and lives until the program ends.
    static std::array<Port_Device, 3> ports;
    return ports;
}
// Applies to all three ports. The test entry sets it, and a restore of any valid port clears it.
int32_t g_failInstall = 0;

} // namespace

// A linked context always has a port: linking demands one, and closing clears both. DxCallRoutine
// relies on this when it uses the port as an index without a check of its own.
struct DxContext {
    int32_t port = -1;
    std::array<DxUserRoutine, 4> routines{};
    bool linked = false;
};

namespace {

uint8_t RoutineRead(DxContext* context, uint32_t offset) {
    return context->port < 0 ? 0xFF : Ports()[static_cast<size_t>(context->port)].Read(offset);
}
void RoutineWrite(DxContext* context, uint32_t offset, uint8_t value) {
    if (context->port >= 0) {
        Ports()[static_cast<size_t>(context->port)].Write(offset, value);
    }
}
void RoutineWait(DxContext* /*context*/, int32_t count) {
    // The volatile counter keeps the compiler from removing a loop that has no other effect. A
    // count of zero or less returns at once.
    volatile int32_t n = count;
    while (n > 0) {
        n = n - 1;
    }
}

} // namespace

// The driver counts as configured when its service key can be opened in the registry.
// DxOpenParallel asks this each time, so without the key no device opens, while direct port access
// does not depend on it.
DX_API int32_t DxIsConfigured() {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\DriverX",
                          win::KEY_READ, &key) != win::ERROR_SUCCESS) {
        return 0;
    }
    win::RegCloseKey(key);
    return 1;
}
DX_API DxContext* DxCreateContext() {
    return new DxContext();
}
DX_API void DxFreeContext(DxContext* context) {
    delete context;
}
DX_API int32_t DxOpenParallel(DxContext* context, int32_t port) {
    if (!context || port < 0 || port > 2 || !DxIsConfigured()) {
        return 0;
    }
    context->port = port;
    return 1;
}
// The routines stay installed, but the link is dropped, so after reopening the context must be
// linked again before a call. The device behind the port keeps its state.
DX_API void DxCloseDevice(DxContext* context) {
    if (context) {
        context->port = -1;
        context->linked = false;
    }
}
DX_API uint8_t DxReadRegister(DxContext* context, uint32_t offset) {
    return context ? RoutineRead(context, offset) : 0xFF;
}
DX_API void DxWriteRegister(DxContext* context, uint32_t offset, uint8_t value) {
    if (context) {
        RoutineWrite(context, offset, value);
    }
}
DX_API int32_t DxInstallRoutine(DxContext* context, int32_t index, DxUserRoutine routine,
                                uint32_t /*flags*/) {
    if (!context || context->port < 0 || index < 0 || index > 3 || !routine || g_failInstall == 1) {
        return 0;
    }
    context->routines[static_cast<size_t>(index)] = routine;
    return 1;
}
DX_API int32_t DxLinkRoutines(DxContext* context, int32_t /*first*/, int32_t /*flags*/) {
    if (!context || context->port < 0 || g_failInstall == 2) {
        return 0;
    }
    context->linked = true;
    return 1;
}
DX_API int32_t DxCallRoutine(DxContext* context, int32_t index, const void* request, uint32_t requestBytes,
                             void* reply, uint32_t replyCapacity) {
    if (!context || !context->linked || index < 0 || index > 3 ||
        !context->routines[static_cast<size_t>(index)]) {
        return -1;
    }
    // The bit loop's timing is the driver's: the delay count sits at bytes 4 to 7 of the request.
    int32_t delay = 0;
    // A request too short to hold the count is treated as a delay of 0, which works only while the
    // shortest working delay is 0 or less. The bytes are copied because the request need not be
    // aligned for a 32-bit read.
    if (request && requestBytes >= 8) {
        std::memcpy(&delay, static_cast<const uint8_t*>(request) + 4, sizeof delay);
    }
    Port_Device& device = Ports()[static_cast<size_t>(context->port)];
    // The frame marks surround the routine's whole run, so one call is one frame for the failure
    // counts, however many words it shifts. Register and port access outside a call is not part of
    // any frame.
    device.BeginFrame(delay);
    const DxRoutineIo io{context, &RoutineRead, &RoutineWrite, &RoutineWait};
    uint32_t replyBytes = 0;
    const int32_t result = context->routines[static_cast<size_t>(index)](&io, request, requestBytes, reply,
                                                                         replyCapacity, &replyBytes);
    device.EndFrame();
    return result;
}
DX_API uint8_t DxPortIn(uint16_t address) {
    for (size_t k = 0; k < 3; ++k) {
        // Each port answers at three addresses, data, status and control: 0x37A is port 0, offset
        // 2. The ranges do not overlap, so at most one port matches, and other addresses read as
        // 0xFF.
        if (address >= kBases[k] && address < kBases[k] + 3) {
            return Ports()[k].Read(address - kBases[k]);
        }
    }
    return 0xFF;
}
DX_API void DxPortOut(uint16_t address, uint8_t value) {
    for (size_t k = 0; k < 3; ++k) {
        if (address >= kBases[k] && address < kBases[k] + 3) {
            Ports()[k].Write(address - kBases[k], value);
        }
    }
}
DX_API int64_t DxTestControl(int32_t port, int32_t request, int64_t a, int64_t b) {
    // This request is handled before the port check because it belongs to no single port, so any
    // port number will do.
    if (request == dx_test::FAIL_INSTALL) {
        g_failInstall = static_cast<int32_t>(a);
        return 0;
    }
    if (port < 0 || port > 2) {
        return -1;
    }
    if (request == dx_test::RESTORE) {
        g_failInstall = 0;
    }
    return Ports()[static_cast<size_t>(port)].Test(request, a, b);
}
