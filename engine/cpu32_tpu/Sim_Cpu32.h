#pragma once
// The CPU32 instruction-set simulator: one instruction per Step against a simulated memory map, its bus
// cycles counted into the target's time, interrupts taken from its own pending list, and the CPU32's
// exception processing for traps, illegal words, privilege violations, bus and address errors.

#include "engine/cpu32_tpu/Cpu32_Tables.h"
#include "engine/cpu32_tpu/Top_Cpu32.h"
#include "engine/cpu32_tpu/Top_Sim_Intr.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/time/Time96.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

class Sim32_Busses;
class Sim32_Config;

// A size's value mask and sign bit by table: every size is a cpu32_size value, below 8; byte and word
// are the narrow ones.
namespace cpu32_size_bits {
static_assert(cpu32_size::COUNT <= 8);
inline constexpr std::array<uint32_t, 8> kMask = [] {
    std::array<uint32_t, 8> t{};
    t.fill(0xFFFFFFFFu);
    t[cpu32_size::U8] = 0xFFu;
    t[cpu32_size::U16] = 0xFFFFu;
    return t;
}();
inline constexpr std::array<uint32_t, 8> kSign = [] {
    std::array<uint32_t, 8> t{};
    t.fill(0x80000000u);
    t[cpu32_size::U8] = 0x80u;
    t[cpu32_size::U16] = 0x8000u;
    return t;
}();
inline uint32_t Mask(int32_t size) {
    return kMask[static_cast<uint32_t>(size) & 7u];
}
inline uint32_t Sign(int32_t size) {
    return kSign[static_cast<uint32_t>(size) & 7u];
}
} // namespace cpu32_size_bits

// One operand of the current instruction: where it is, how wide, and its value.
// The fields a step resets lie side by side (operandClass to addressOnly), so that their stores merge.
struct Cpu32Operand {
    int32_t operandClass = cpu32_class::NONE;
    int32_t reg = -1;
    int32_t size = 0;
    uint32_t functionCode = static_cast<uint32_t>(-17);
    int32_t busCycles = 0;
    uint8_t addressValid = 0;
    uint8_t addressOnly = 0;
    uint32_t address = 0;
    uint32_t pair[2] = {0, 0};
    uint32_t value32 = 0;
    // Last: the step copies the fields before it as one block.
    char text[64] = {};

    // The value of the record's size, zero-extended.
    uint32_t Value() const { return value32 & cpu32_size_bits::Mask(size); }
    uint16_t Value16() const { return static_cast<uint16_t>(value32); }
    uint8_t Value8() const { return static_cast<uint8_t>(value32); }
    void SetValue(uint32_t v) { value32 = v; }
    // As at construction and reset.
    void Clear() {
        operandClass = cpu32_class::NONE;
        size = 0;
        functionCode = static_cast<uint32_t>(-17);
        busCycles = 0;
    }
    // As at the start of a step.
    void StartStep() {
        reg = -1;
        size = 0;
        functionCode = static_cast<uint32_t>(-17);
        addressValid = 0;
        addressOnly = 0;
        busCycles = 0;
    }
};

static_assert(std::is_trivially_copyable_v<Cpu32Operand>);

// Exception kinds as the trace names them.
namespace cpu32_exception {
enum : int32_t {
    BUS_ERROR = 0,
    ADDRESS_ERROR = 1,
    LEGAL_ILLEGAL = 2,
    ILLEGAL_ILLEGAL = 3,
    LINE_A_F = 4,
    CHK = 6,
    ZERO_DIVIDE = 7,
    PRIVILEGE = 8,
    FRAME_ERROR = 9,
    INTERRUPT = 10,
    TRAP = 11,
};
} // namespace cpu32_exception

// The simulator's own setting ids: the last step as the bus view shows it.
namespace bus_view {
enum : int32_t {
    SRC_TEXT = 10,
    DST_READ_TEXT = 11,
    DST_WRITE_TEXT = 12,
    INSTRUCTION = 13,
    SUB_INSTRUCTION = 14,
    SIZE = 15,
    SRC_CLASS = 16,
    DST_CLASS = 17,
    SRC_SPACE = 18,
    DST_SPACE = 19,
    FETCH_CYCLES = 20,
    SRC_CYCLES = 21,
    DST_READ_CYCLES = 22,
    MIN_CYCLES = 23,
    DST_WRITE_CYCLES = 24,
};
} // namespace bus_view

class Sim_Cpu32 : public Top_Cpu32, public Sim_Intr_Owner {
public:
    static constexpr int32_t TYPE_CODE = 151;
    static constexpr int32_t MEMORY_PARTNER_KIND = 65;
    static constexpr int32_t CONFIG_PARTNER_KIND = 66;
    static constexpr int32_t BUSSES_PARTNER_KIND = 70;
    static constexpr uint16_t BGND_WORD = 0x4AFA;
    static constexpr uint32_t FORMAT_0 = 0x0000;
    static constexpr uint32_t FORMAT_2 = 0x2000;
    static constexpr uint32_t FORMAT_C = 0xC000;

    Sim_Cpu32(Top_Obj_Mgr& manager, int32_t slot, int32_t subType);
    ~Sim_Cpu32() override;

    int32_t Step(int32_t& stopReason) override;
    // One instruction, then more while the run loop's slice allows and the target would be ticked next
    // anyway, each as a tick of its own would run it; under reference stepping one instruction a tick.
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) override;
    int32_t vtt_GetSimIntr(Top_Sim_Intr*& list) override {
        list = m_intr.get();
        return 0;
    }
    // Reads of ids 10 to 24 show the last step's bus view; everything else is the base's.
    int32_t vtt_SettingxAccess(Setting_Access_Data& data) override;
    void vtt_Reset() override;
    bool vtt_SupportsTimers() override { return true; }
    bool vtt_IsTimeZero() override { return !(GetTime() > m_resetTime); }
    void vtt_WriteStatusFlags(uint32_t value) override;
    void vtt_SelectStackPointer(uint32_t supervisor) override;

    Top_Sim_Intr& GetIntrList() { return *m_intr; }
    Sim32_Config& GetConfigView() { return *m_config; }
    Sim32_Busses& GetBusView() { return *m_busses; }
    const Cpu32Operand& GetSource() const { return m_src; }
    const Cpu32Operand& GetDestRead() const { return m_dstRead; }
    const Cpu32Operand& GetDestWrite() const { return m_dstWrite; }
    const Cpu32Operand& GetFetch() const { return m_fetch; }
    int32_t GetLength() const { return m_length; }
    int32_t GetMinCycles() const { return m_minCycles; }
    bool IsHalted() const { return m_halted != 0; }

    // The operand operations, reachable for the addressing tests: the get and put of the record's class.
    void GetOperand(Cpu32Operand& op);
    void PutOperand(Cpu32Operand& op);
    void GetOperand_Addr(Cpu32Operand& op);
    void PutOperand_Addr(Cpu32Operand& op);
    // The step's own: the register and operand-free classes here, every other through the above.
    bool GetStepOperand(Cpu32Operand& op);
    bool PutStepOperand(Cpu32Operand& op);
    // Sets the state a step has before it reads operands, for an opcode word at the PC.
    void BeginInstruction(uint16_t opcode);
    bool Faulted() const { return m_req.Faulted(); }
    // Plain memory straight from the block's storage (the default), or every access through the map's
    // request path, the reference the tests compare it with.
    void UseMemoryWindows(bool on) {
        m_windowSpaces = on && m_simMap ? static_cast<uint32_t>(ADDRESS_SPACES) : 0u;
    }
    void ClearFault() { m_req.ClearMarks(); }
    static void RenderOperand(Cpu32Operand& op);

private:
    // A plain function a row, each calling its operation directly: no member-pointer call a step.
    using Instr_Fn = void (*)(Sim_Cpu32&);
    template <void (Sim_Cpu32::*Operation)()> static void Call(Sim_Cpu32& cpu) { (cpu.*Operation)(); }
    // Indexed by any byte: the rows past the last instruction are the unknown one's, so no bound is tested.
    static constexpr size_t kDispatchRows = 256;
    static_assert(cpu32_instr::COUNT <= kDispatchRows);
    static const std::array<Instr_Fn, kDispatchRows> kInstructions;
    static constexpr std::array<Instr_Fn, kDispatchRows>
    PadDispatch(const std::array<Instr_Fn, cpu32_instr::COUNT>& listed) {
        std::array<Instr_Fn, kDispatchRows> rows{};
        for (size_t i = 0; i < kDispatchRows; ++i) {
            rows[i] = i < listed.size() ? listed[i] : listed[0];
        }
        return rows;
    }

    // The step's own start: the records and counts, the access record (with the opcode fetch) kept.
    void StartInstruction(uint16_t opcode);

    // The request's three fault marks tested with one load: they are adjacent bytes, the report flag next.
    bool RequestFaulted() const {
        static_assert(offsetof(Mem_Access_Data, addressFault) == offsetof(Mem_Access_Data, busFault) + 1 &&
                      offsetof(Mem_Access_Data, privilegeFault) == offsetof(Mem_Access_Data, busFault) + 2 &&
                      offsetof(Mem_Access_Data, report) == offsetof(Mem_Access_Data, busFault) + 3);
        constexpr uint32_t marks = std::bit_cast<uint32_t>(std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0});
        uint32_t word = 0;
        std::memcpy(&word,
                    reinterpret_cast<const unsigned char*>(&m_req) + offsetof(Mem_Access_Data, busFault),
                    sizeof word);
        return (word & marks) != 0;
    }
    // Memory: plain storage through its window in line, everything else through the map.
    [[gnu::always_inline]] bool Access(uint32_t address, uint32_t space, uint32_t kind, uint32_t& value,
                                       Cpu32Operand* charge) {
        m_req.ClearMarks();
        uint32_t waits = 0;
        if (WindowAccess(address, space, kind, value, waits)) [[likely]] {
            ChargeCycles(waits, charge);
            return true;
        }
        return MapAccess(address, space, kind, value, charge);
    }
    bool MapAccess(uint32_t address, uint32_t space, uint32_t kind, uint32_t& value, Cpu32Operand* charge);
    // GetOperand_Addr and PutOperand_Addr for the operand classes' own use.
    void ReadOperandAt(Cpu32Operand& op);
    void WriteOperandAt(Cpu32Operand& op);
    // The access done in a window over plain storage, with the wait states the map would charge; false
    // when the access must take the map's path (no window, an odd address that faults, a traced kind).
    [[gnu::always_inline]] bool WindowAccess(uint32_t address, uint32_t space, uint32_t kind, uint32_t& value,
                                             uint32_t& waits) {
        if (space >= m_windowSpaces) {
            return false;
        }
        Space_Window& w = m_windows[space];
        const uint32_t bytes = MemAccessSize(kind);
        const uint32_t offset = address - w.first;
        if (w.generation != m_simMap->GetLayoutGeneration() || offset > w.span || w.span - offset < bytes - 1)
            [[unlikely]] {
            if (!ResolveSpaceWindow(space, address, bytes)) {
                return false;
            }
        }
        const bool write = IsMemWrite(kind);
        const bool odd = (address & 1) != 0;
        if ((odd && w.timing.oddFaults[kind]) || GetTrace().Wants(write ? TRACE_MEM_WRITE : TRACE_MEM_READ)) {
            return false;
        }
        uint8_t* at = w.storage + (address - w.first);
        if (write) {
            if (bytes == 1) {
                *at = static_cast<uint8_t>(value);
            } else if (bytes == 2) {
                big_endian::Store16(at, value);
            } else {
                big_endian::Store32(at, value);
            }
            if (w.writes) {
                ++*w.writes;
            }
        } else {
            value = bytes == 1 ? *at : bytes == 2 ? big_endian::Load16(at) : big_endian::Load32(at);
        }
        waits = odd ? w.timing.oddWaits[kind] : w.timing.evenWaits[kind];
        return true;
    }
    // A window of the space over the block at the address; false when the block has none or the item
    // does not lie inside it.
    bool ResolveSpaceWindow(uint32_t space, uint32_t address, uint32_t bytes);
    bool FetchWord(uint16_t& word) {
        uint32_t value = 0;
        if (!Access(RegPC() + static_cast<uint32_t>(m_length), m_programFC, MEM_READ_16, value, &m_fetch)) {
            return false;
        }
        word = static_cast<uint16_t>(value);
        m_length += 2;
        return true;
    }
    bool FetchLong(uint32_t& value) {
        if (!Access(RegPC() + static_cast<uint32_t>(m_length), m_programFC, MEM_READ_32, value, &m_fetch)) {
            return false;
        }
        m_length += 4;
        return true;
    }
    bool Push(uint32_t value, int32_t size);
    bool Pop(uint32_t& value, int32_t size);
    [[gnu::always_inline]] void ChargeCycles(uint32_t cycles, Cpu32Operand* charge) {
        if (cycles == 0) {
            return;
        }
        if (charge) {
            charge->busCycles += static_cast<int32_t>(cycles);
        }
        if (m_deferCharges) {
            m_deferredCycles += cycles;
            return;
        }
        AddCycleTime(cycles);
    }
    // What a step gathered, added to the time before anything reads it (a trace record, an exception, the
    // map's request path, a script) and at the step's end.
    void FlushCharges() {
        if (m_deferredCycles != 0) {
            const uint32_t cycles = m_deferredCycles;
            m_deferredCycles = 0;
            AddCycleTime(cycles);
        }
    }
    void AddCycleTime(uint32_t cycles) {
        // Fields read in place and the low word written alone: copying the whole time through the stack
        // on every access stalls on its partial reads.
        const Time96& now = GetTime();
        const uint64_t product = static_cast<uint64_t>(cycles) * GetClockPeriod();
        // Nothing carries out of the low word exactly when the whole product added to it stays below 2^32.
        const uint64_t sum = static_cast<uint64_t>(now.low) + product;
        if (now.saturated == 0) [[likely]] {
            if ((sum >> 32) == 0) [[likely]] {
                SetNextEventTimeLow(static_cast<uint32_t>(sum));
                return;
            }
            const uint64_t low = static_cast<uint64_t>(now.low) + static_cast<uint32_t>(product);
            const uint64_t middle = static_cast<uint64_t>(now.middle) + (product >> 32) + (low >> 32);
            // Time96::AddProduct's sum where it stays within 96 bits.
            const uint64_t high = static_cast<uint64_t>(now.high) + (middle >> 32);
            if ((high >> 32) == 0) {
                SetTime(Time96{static_cast<uint32_t>(high), static_cast<uint32_t>(middle),
                               static_cast<uint32_t>(low), 0});
                return;
            }
        }
        ChargeCyclesCarrying(cycles);
    }
    // A charge that saturates the time or adds to a saturated one.
    void ChargeCyclesCarrying(uint32_t cycles);

    // Exceptions.
    void Exception(int32_t kind, int32_t vector, uint32_t format);
    void BusCycleFault();
    void DoubleBusFault();
    void RaiseIllegal();
    bool Privileged(const char* warning);

    // Operand helpers.
    bool ExtensionAddress(Cpu32Operand& op, uint32_t base, bool pcRelative);
    void GetMultiple(Cpu32Operand& op);
    void PutMultiple(Cpu32Operand& op);
    uint32_t& ControlRegister(uint32_t number, bool& known);
    uint32_t SizeBytes(int32_t size) const {
        return size == cpu32_size::U8 ? 1u : size == cpu32_size::U16 ? 2u : 4u;
    }
    bool Condition(uint32_t code) const;
    void SetNZ(uint32_t value, int32_t size);
    void SetBranch(uint32_t target) { RegPC() = target - static_cast<uint32_t>(m_length); }

    // Instruction operations.
    void Op_Unknown();
    template <int32_t kInstruction> void Op_Arith();
    void Op_Adda();
    void Op_Cmpa();
    void Op_Logic();
    // AND, OR or EOR of the row.
    uint32_t LogicResult(uint32_t d, uint32_t s) const;
    [[gnu::noinline]] void LogicOnStatus();
    void Op_Move();
    void Op_Movea();
    void Op_Mov();
    void Op_Movec();
    void Op_Movem();
    void Op_Lea();
    void Op_Pea();
    void Op_Exg();
    void Op_Swap();
    void Op_Ext();
    void Op_Clr();
    void Op_Not();
    void Op_Tst();
    void Op_Scc();
    void Op_Tas();
    void Op_Shift();
    void Op_Bit();
    void Op_Mul();
    void Op_Div();
    void Op_Chk();
    void Op_Chk2();
    void Op_Moves();
    void Op_Tbl();
    bool ReadTableEntry(uint32_t address, int32_t size, bool isSigned, int64_t& value);
    void Op_Bcd();
    void Op_Branch();
    void Op_Bsr();
    void Op_Dbcc();
    void Op_Jmp();
    void Op_Jsr();
    void Op_Rt();
    void Op_Rte();
    void Op_Link();
    void Op_Unlk();
    void Op_Trap();
    void Op_Nop();
    void Op_Reset();
    void Op_Stop();
    void Op_Bkpt();
    void Op_Bgnd();
    void Op_Illegal();

    std::unique_ptr<Top_Sim_Intr> m_intr;
    std::unique_ptr<Sim32_Config> m_config;
    std::unique_ptr<Sim32_Busses> m_busses;
    // The shared decode table, found once.
    const Cpu32RunTimeTable* m_decode;
    Mem_Access_Data m_req;
    struct Space_Window {
        uint8_t* storage = nullptr;
        uint32_t first = 1;
        uint32_t span = 0;
        uint32_t generation = 0;
        uint32_t* writes = nullptr;
        Mem_Window_Timing timing;
        // A block refused a window: its range, while the map's layout stays as it was.
        uint32_t refusedFirst = 1;
        uint32_t refusedLast = 0;
        uint32_t refusedGeneration = 0;
    };
    Mem_Map_Sim* m_simMap = nullptr;
    std::array<Space_Window, ADDRESS_SPACES> m_windows{};
    // The spaces below it may use a window: all of them, or none while every access takes the map's path.
    uint32_t m_windowSpaces = static_cast<uint32_t>(ADDRESS_SPACES);
    Cpu32Operand m_fetch;
    Cpu32Operand m_src;
    Cpu32Operand m_dstRead;
    Cpu32Operand m_dstWrite;
    uint16_t m_opcode = 0;
    uint16_t m_extension = 0;
    // The decode entry of the last instruction decoded; before the first, no instruction.
    static constexpr Cpu32RunTimeEntry kNoEntry{.sub = cpu32_sub::UNKNOWN};
    const Cpu32RunTimeEntry* m_entry = &kNoEntry;
    int32_t m_length = 0;
    int32_t m_minCycles = 0;
    Time96 m_resetTime;
    uint8_t m_halted = 0;
    // Set once exception processing started in this step: what is left of the instruction is skipped.
    uint8_t m_excepted = 0;
    // Within a step the accesses' cycles are summed and charged at once: the sum of the products is the
    // product of the sum.
    uint8_t m_deferCharges = 0;
    uint32_t m_deferredCycles = 0;
    uint32_t m_programFC = SUPV_PROGRAM_SPACE;
    uint32_t m_dataFC = SUPV_DATA_SPACE;
};
