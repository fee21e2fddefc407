/*
 * Executes a simulated CPU32 one instruction at a time: Step fetches the opcode word, looks it up
 * in the decode table, reads the source and then the destination, runs the operation from a
 * dispatch table and writes the result. Four operand records carry values, addresses and bus
 * cycles between these stages, and the bus window shows them afterwards. Memory is reached through
 * cached windows or through the map, whose request record holds the fault marks the stages test.
 * Exceptions push a frame and redirect the PC, relying on m_length being added at the end of Step.
 */
#include "engine/cpu32_tpu/Sim_Cpu32.h"

#include "engine/cpu32_tpu/Sim32_Busses.h"
#include "engine/cpu32_tpu/Sim32_Config.h"

#include "common/Screen.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/Settings.h"

#include <bit>
#include <cstdio>

namespace oc = cpu32_class;
namespace sz = cpu32_size;
namespace in = cpu32_instr;
namespace su = cpu32_sub;

namespace {

constexpr const char* kIllegalIllegal =
    "An \"illegal\" version of an illegal instruction has been encountered.\nYou are probably executing in "
    "the weeds.";
constexpr const char* kInvalidPut = "Invalid Put-Operand Encountered";

bool AlertOn(int32_t alert) {
    return TheSettings().is(alert) != 0;
}

// The alert setting silences the message alone. Callers take the exception whether or not the user
// asked to be told about it.
void WarnIf(int32_t alert, const char* text) {
    if (AlertOn(alert)) {
        TheScreen().Warning(text, "");
    }
}

uint32_t SignBit(int32_t size) {
    return cpu32_size_bits::Sign(size);
}

uint32_t SizeMask(int32_t size) {
    return cpu32_size_bits::Mask(size);
}

// Any size other than a byte or a word counts as 32 bits, so a caller must not pass a 64-bit pair
// and expect 64.
uint32_t SizeBits(int32_t size) {
    return size == sz::U8 ? 8u : size == sz::U16 ? 16u : 32u;
}

// Bits above the size are ignored: 0x12345680 as a byte gives -128, and 0x8000 as a word gives
// -32768.
int32_t SignExtend(uint32_t value, int32_t size) {
    if (size == sz::U8) {
        return static_cast<int8_t>(value);
    }
    if (size == sz::U16) {
        return static_cast<int16_t>(value);
    }
    return static_cast<int32_t>(value);
}

// The low bits of a register replaced by a value of the size.
uint32_t Merge(uint32_t reg, uint32_t value, int32_t size) {
    // A word write of 0xAABB into 0x11223344 leaves 0x1122AABB, which is how byte and word results
    // keep the upper part of a register.
    const uint32_t mask = SizeMask(size);
    return (reg & ~mask) | (value & mask);
}

// The four flag bytes (each 0 or 1) gathered into four bits: every byte's low bit has its own product
// term in bits 24 to 27, and no other term reaches them.
constexpr uint32_t FlagIndex(uint32_t flagBytes) {
    // The multiplier has bits 0, 9, 18 and 27 set. A flag in byte 0 reaches bit 27 through the
    // last of them, byte 1 reaches bit 26, byte 2 bit 25 and byte 3 bit 24. On a little-endian
    // host C alone gives index 8, V 4, Z 2 and N 1. No two terms meet at or below bit 27, so no
    // carry disturbs the index.
    return ((flagBytes * 0x08040201u) >> 24) & 15u;
}

// Conditions T, F, HI, LS, CC, CS, NE, EQ, VC, VS, PL, MI, GE, LT, GT, LE over the flags' index.
constexpr std::array<uint8_t, 256> MakeConditionTable() {
    // Sixteen rows of sixteen entries, one row for each condition code. Condition reads it with
    // the same code * 16 + index sum, so both places must change together.
    std::array<uint8_t, 256> t{};
    for (uint32_t cc = 0; cc < 16; ++cc) {
        for (uint32_t f = 0; f < 16; ++f) {
            const bool n = f & 8, z = f & 4, v = f & 2, c = f & 1;
            // In the order Top_Cpu32 keeps them: C, V, Z, N.
            const std::array<uint8_t, 4> bytes{static_cast<uint8_t>(c), static_cast<uint8_t>(v),
                                               static_cast<uint8_t>(z), static_cast<uint8_t>(n)};
            // The index comes from FlagIndex itself and not from f, whose bits are in another
            // order. Building the table with the function used at run time keeps the two in
            // agreement, whichever byte order the host has.
            const uint32_t index = FlagIndex(std::bit_cast<uint32_t>(bytes));
            bool r = false;
            switch (cc) {
            case 0:
                r = true;
                break;
            case 1:
                r = false;
                break;
            case 2:
                r = !c && !z;
                break;
            case 3:
                r = c || z;
                break;
            case 4:
                r = !c;
                break;
            case 5:
                r = c;
                break;
            case 6:
                r = !z;
                break;
            case 7:
                r = z;
                break;
            case 8:
                r = !v;
                break;
            case 9:
                r = v;
                break;
            case 10:
                r = !n;
                break;
            case 11:
                r = n;
                break;
            case 12:
                // N equal to V means the signed result is not negative, even when the subtraction
                // overflowed. For bytes, 0x80 - 0x01 gives 0x7F with N clear and V set, so GE is
                // false and LT true, as -128 < 1 requires.
                r = n == v;
                break;
            case 13:
                r = n != v;
                break;
            case 14:
                r = !z && n == v;
                break;
            default:
                r = z || n != v;
                break;
            }
            t[cc * 16 + index] = r ? 1 : 0;
        }
    }
    return t;
}
constexpr std::array<uint8_t, 256> kConditions = MakeConditionTable();

// Each of the sixteen flag settings has an index of its own.
constexpr bool FlagIndexIsOneToOne() {
    uint32_t seen = 0;
    for (uint32_t f = 0; f < 16; ++f) {
        const std::array<uint8_t, 4> bytes{static_cast<uint8_t>(f & 1), static_cast<uint8_t>((f >> 1) & 1),
                                           static_cast<uint8_t>((f >> 2) & 1), static_cast<uint8_t>(f >> 3)};
        // Each index sets one bit. Two settings sharing an index would leave one of the sixteen
        // bits clear, and the static_assert below would stop the build.
        seen |= 1u << FlagIndex(std::bit_cast<uint32_t>(bytes));
    }
    return seen == 0xFFFFu;
}
static_assert(FlagIndexIsOneToOne());

} // namespace

// Step indexes this table with the decode entry's instruction number, so the rows must stay in the
// order of the cpu32_instr values; the name beside each row is the check. Where mnemonics share a
// body, the body reads m_entry->instruction or m_entry->sub to tell them apart. Op_Arith is
// instead instantiated for each row. constinit has the table filled before any code runs, so no
// start-up order matters.
constinit const std::array<Sim_Cpu32::Instr_Fn, Sim_Cpu32::kDispatchRows> Sim_Cpu32::kInstructions =
    PadDispatch({
        &Call<&Sim_Cpu32::Op_Unknown>,        // UNKNOWN
        &Call<&Sim_Cpu32::Op_Bcd>,            // ABCD
        &Call<&Sim_Cpu32::Op_Arith<in::ADD>>, // ADD
        &Call<&Sim_Cpu32::Op_Adda>,           // ADDA
        &Call<&Sim_Cpu32::Op_Logic>,          // AND
        &Call<&Sim_Cpu32::Op_Logic>,          // ANDI
        &Call<&Sim_Cpu32::Op_Shift>,          // ASL
        &Call<&Sim_Cpu32::Op_Shift>,          // ASR
        &Call<&Sim_Cpu32::Op_Branch>,         // B
        &Call<&Sim_Cpu32::Op_Bit>,            // BCHG
        &Call<&Sim_Cpu32::Op_Bit>,            // BCLR
        &Call<&Sim_Cpu32::Op_Bgnd>,           // BGND
        &Call<&Sim_Cpu32::Op_Bkpt>,           // BKPT
        &Call<&Sim_Cpu32::Op_Branch>,         // BRA
        &Call<&Sim_Cpu32::Op_Bit>,            // BSET
        &Call<&Sim_Cpu32::Op_Bsr>,            // BSR
        &Call<&Sim_Cpu32::Op_Bit>,            // BTST
        &Call<&Sim_Cpu32::Op_Chk>,            // CHK
        &Call<&Sim_Cpu32::Op_Chk2>,           // CHK2
        &Call<&Sim_Cpu32::Op_Clr>,            // CLR
        &Call<&Sim_Cpu32::Op_Arith<in::CMP>>, // CMP
        &Call<&Sim_Cpu32::Op_Cmpa>,           // CMPA
        &Call<&Sim_Cpu32::Op_Chk2>,           // CMP2
        &Call<&Sim_Cpu32::Op_Dbcc>,           // DB
        &Call<&Sim_Cpu32::Op_Div>,            // DIV
        &Call<&Sim_Cpu32::Op_Logic>,          // EOR
        &Call<&Sim_Cpu32::Op_Logic>,          // EORI
        &Call<&Sim_Cpu32::Op_Exg>,            // EXG
        &Call<&Sim_Cpu32::Op_Ext>,            // EXT
        &Call<&Sim_Cpu32::Op_Ext>,            // EXTB
        &Call<&Sim_Cpu32::Op_Illegal>,        // ILLEGAL
        &Call<&Sim_Cpu32::Op_Jmp>,            // JMP
        &Call<&Sim_Cpu32::Op_Jsr>,            // JSR
        &Call<&Sim_Cpu32::Op_Lea>,            // LEA
        &Call<&Sim_Cpu32::Op_Link>,           // LINK
        &Call<&Sim_Cpu32::Op_Stop>,           // LPSTOP
        &Call<&Sim_Cpu32::Op_Shift>,          // LSL
        &Call<&Sim_Cpu32::Op_Shift>,          // LSR
        &Call<&Sim_Cpu32::Op_Move>,           // MOVE
        &Call<&Sim_Cpu32::Op_Movea>,          // MOVEA
        &Call<&Sim_Cpu32::Op_Mov>,            // MOV
        &Call<&Sim_Cpu32::Op_Movec>,          // MOVEC
        &Call<&Sim_Cpu32::Op_Movem>,          // MOVEM
        &Call<&Sim_Cpu32::Op_Moves>,          // MOVES
        &Call<&Sim_Cpu32::Op_Mul>,            // MUL
        &Call<&Sim_Cpu32::Op_Bcd>,            // NBCD
        &Call<&Sim_Cpu32::Op_Arith<in::NEG>>, // NEG
        &Call<&Sim_Cpu32::Op_Nop>,            // NOP
        &Call<&Sim_Cpu32::Op_Not>,            // NOT
        &Call<&Sim_Cpu32::Op_Logic>,          // OR
        &Call<&Sim_Cpu32::Op_Logic>,          // ORI
        &Call<&Sim_Cpu32::Op_Pea>,            // PEA
        &Call<&Sim_Cpu32::Op_Reset>,          // RESET
        &Call<&Sim_Cpu32::Op_Shift>,          // ROL
        &Call<&Sim_Cpu32::Op_Shift>,          // ROR
        &Call<&Sim_Cpu32::Op_Shift>,          // ROXL
        &Call<&Sim_Cpu32::Op_Shift>,          // ROXR
        &Call<&Sim_Cpu32::Op_Rt>,             // RT
        &Call<&Sim_Cpu32::Op_Rte>,            // RTE
        &Call<&Sim_Cpu32::Op_Bcd>,            // SBCD
        &Call<&Sim_Cpu32::Op_Scc>,            // S
        &Call<&Sim_Cpu32::Op_Stop>,           // STOP
        &Call<&Sim_Cpu32::Op_Arith<in::SUB>>, // SUB
        &Call<&Sim_Cpu32::Op_Adda>,           // SUBA
        &Call<&Sim_Cpu32::Op_Swap>,           // SWAP
        &Call<&Sim_Cpu32::Op_Tbl>,            // TBL
        &Call<&Sim_Cpu32::Op_Tas>,            // TAS
        &Call<&Sim_Cpu32::Op_Trap>,           // TRAP
        &Call<&Sim_Cpu32::Op_Tst>,            // TST
        &Call<&Sim_Cpu32::Op_Unlk>,           // UNLK
    });

Sim_Cpu32::Sim_Cpu32(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
    : Top_Cpu32(manager, slot, 67, subType,
                std::make_unique<Mem_Map_Sim>(manager, slot, 0x10000, MEMORY_PARTNER_KIND)),
      m_intr(std::make_unique<Top_Sim_Intr>(manager, slot)),
      m_config(std::make_unique<Sim32_Config>(manager, slot, *this, CONFIG_PARTNER_KIND)),
      m_busses(std::make_unique<Sim32_Busses>(manager, slot, *this, BUSSES_PARTNER_KIND)),
      m_decode(&g_cpu32RunTimeTable()) {
    for (Cpu32Operand* op : {&m_fetch, &m_src, &m_dstRead, &m_dstWrite}) {
        op->Clear();
    }
    // ResolveSpaceWindow uses m_simMap without a null test, so it must not be reached when the map
    // offers none; m_windowSpaces is set to zero for that case.
    m_simMap = GetMemMap().vmm_GetSimMap();
    if (!m_simMap) {
        m_windowSpaces = 0;
    }
}

Sim_Cpu32::~Sim_Cpu32() {
    // The two windows were built with a reference to this CPU, so they are released while it is
    // still whole, before the remaining members and the base are destroyed.
    m_config.reset();
    m_busses.reset();
    m_intr.reset();
}

// ---- Memory ---------------------------------------------------------------------------------------

void Sim_Cpu32::ChargeCyclesCarrying(uint32_t cycles) {
    Time96 t = GetTime();
    Time96::AddProduct(t, cycles, GetClockPeriod());
    SetTime(t);
}

// Tries to replace the space's cached window with one covering the address. True means that the
// new window holds all the bytes asked for. False means that the access has to go through the map,
// either because the block gives no window or because the access runs past the window's end.
bool Sim_Cpu32::ResolveSpaceWindow(uint32_t space, uint32_t address, uint32_t bytes) {
    Space_Window& w = m_windows[space];
    const uint32_t generation = m_simMap->GetLayoutGeneration();
    // A block that refused once is not asked again until the layout changes. The unsigned
    // subtraction checks both ends in one comparison: with 0x1000 to 0x1FFF refused, address
    // 0x0FFF wraps to 0xFFFFFFFF, which is above 0xFFF, and so counts as outside.
    if (generation == w.refusedGeneration && address - w.refusedFirst <= w.refusedLast - w.refusedFirst) {
        return false;
    }
    Mem_Window window;
    Mem_Window_Timing timing;
    if (!m_simMap->ResolveTimedWindow(static_cast<int32_t>(space), address, true, window, timing)) {
        // The window held so far stays; this block is remembered as refusing one.
        const Mem_Block& block = m_simMap->FindBlock(static_cast<int32_t>(space), address);
        // Where no block is mapped there is no range to remember, so just this one address is
        // recorded as refused.
        w.refusedFirst = block.isNull ? address : block.first;
        w.refusedLast = block.isNull ? address : block.last;
        w.refusedGeneration = generation;
        return false;
    }
    w.storage = window.storage;
    w.first = window.first;
    // The span is last - first, not a byte count, so that a window reaching the top of the address
    // space does not overflow to zero.
    w.span = window.last - window.first;
    w.generation = generation;
    w.writes = window.writes;
    w.timing = timing;
    // The window is kept even when this access straddles its end, since later accesses inside it
    // can still use it.
    return window.Holds(address, bytes);
}

// The path for accesses that no window serves. It uses the single request record m_req, so
// anything a caller still needs from an earlier request must be copied first, as Exception does
// with the fault address. On a fault it returns false and leaves value as it was for a read.
bool Sim_Cpu32::MapAccess(uint32_t address, uint32_t space, uint32_t kind, uint32_t& value,
                          Cpu32Operand* charge) {
    // A device behind the map may read the time.
    FlushCharges();
    m_req.Set(address, static_cast<int32_t>(space), kind);
    m_req.waitStates = 0;
    const bool write = IsMemWrite(kind);
    if (write) {
        // The value goes into all three widths, so that whoever handles the request finds it in
        // the field matching its access kind.
        m_req.data8 = static_cast<uint8_t>(value);
        m_req.data16 = static_cast<uint16_t>(value);
        m_req.data32 = value;
    }
    GetMemMap().vmm_MemAccess(m_req);
    const int32_t traceKind = write ? TRACE_MEM_WRITE : TRACE_MEM_READ;
    Top_Trace& trace = GetTrace();
    if (trace.Wants(traceKind)) {
        trace.MemoryAccess(GetTime(), m_req, 1u << traceKind);
    }
    // Wait states are charged before the fault test, so a faulted access still costs the time it
    // took.
    ChargeCycles(m_req.waitStates, charge);
    if (RequestFaulted()) {
        return false;
    }
    if (!write) {
        const uint32_t bytes = MemAccessSize(kind);
        value = bytes == 1 ? m_req.data8 : bytes == 2 ? m_req.data16 : m_req.data32;
    }
    return true;
}

void Sim_Cpu32::GetOperand_Addr(Cpu32Operand& op) {
    ReadOperandAt(op);
}

void Sim_Cpu32::PutOperand_Addr(Cpu32Operand& op) {
    WriteOperandAt(op);
}

// Expects address and functionCode to be set already. An address-only operand, as LEA needs, stops
// here without touching memory and keeps just its computed address. addressValid is set before the
// access, so the bus view can show the address even if the access faults, while the value is
// stored on success alone.
[[gnu::always_inline]] inline void Sim_Cpu32::ReadOperandAt(Cpu32Operand& op) {
    if (op.addressOnly) {
        return;
    }
    // Each width with its own access kind: a constant kind keeps the window path short.
    uint32_t value = 0;
    bool done = false;
    switch (op.size) {
    case sz::U8:
        op.addressValid = 1;
        done = Access(op.address, op.functionCode, MEM_READ_8, value, &op);
        break;
    case sz::U16:
        op.addressValid = 1;
        done = Access(op.address, op.functionCode, MEM_READ_16, value, &op);
        break;
    case sz::U32:
        op.addressValid = 1;
        done = Access(op.address, op.functionCode, MEM_READ_32, value, &op);
        break;
    default:
        TheScreen().InternalError("Bad access size Sim_Cpu32::GetOperand_Addr()", "");
        return;
    }
    if (done) {
        op.SetValue(value);
    }
}

// Writes to op.address as it stands. Step copied that address from the destination's read record,
// so a read-modify-write instruction stores where it loaded from.
[[gnu::always_inline]] inline void Sim_Cpu32::WriteOperandAt(Cpu32Operand& op) {
    if (op.size != sz::U8 && op.size != sz::U16 && op.size != sz::U32) {
        TheScreen().InternalError("Bad access size Sim_Cpu32::PutOperand_Addr()", "");
        return;
    }
    op.addressValid = 1;
    uint32_t value = op.value32;
    if (op.size == sz::U8) {
        value &= 0xFFu;
        Access(op.address, op.functionCode, MEM_WRITE_8, value, &op);
    } else if (op.size == sz::U16) {
        value &= 0xFFFFu;
        Access(op.address, op.functionCode, MEM_WRITE_16, value, &op);
    } else {
        Access(op.address, op.functionCode, MEM_WRITE_32, value, &op);
    }
}

// Writes below A7 first and moves A7 only after the write succeeded. With A7 at 0x2000 a long goes
// to 0x1FFC and A7 becomes 0x1FFC; if the write faults, A7 is still 0x2000. Any size but a word is
// pushed as a long, and the cycles are charged to the destination's write record.
bool Sim_Cpu32::Push(uint32_t value, int32_t size) {
    const uint32_t bytes = SizeBytes(size);
    const uint32_t at = RegA(7) - bytes;
    const uint32_t kind = size == sz::U16 ? MEM_WRITE_16 : MEM_WRITE_32;
    if (!Access(at, m_dataFC, kind, value, &m_dstWrite)) {
        return false;
    }
    RegA(7) = at;
    return true;
}

// The mirror of Push: A7 moves up after a read that succeeded, and the cycles are charged to the
// source record. Only that record's cycle count is meant to change, so an operand value already
// read into m_src remains usable, as Op_Rt needs.
bool Sim_Cpu32::Pop(uint32_t& value, int32_t size) {
    const uint32_t kind = size == sz::U16 ? MEM_READ_16 : MEM_READ_32;
    if (!Access(RegA(7), m_dataFC, kind, value, &m_src)) {
        return false;
    }
    RegA(7) += SizeBytes(size);
    return true;
}

// ---- Operand classes ------------------------------------------------------------------------------

bool Sim_Cpu32::ExtensionAddress(Cpu32Operand& op, uint32_t base, bool pcRelative) {
    uint16_t e = 0;
    if (!FetchWord(e)) {
        return false;
    }
    int32_t displacement = 0;
    bool useBase = true;
    bool useIndex = true;
    // Bit 8 clear is the brief form, with a signed byte displacement in the word itself. Bit 8 set
    // is the full form, whose displacement, base and index can each be left out.
    if ((e & 0x0100) == 0) {
        displacement = static_cast<int8_t>(e & 0xFF);
    } else {
        uint32_t bdSize = (e >> 4) & 3;
        if (bdSize == 0) {
            TheScreen().Warning("Invalid \"Base Displacement Size\" encountered", "");
            // Size 0 is not a defined encoding; after the warning it is treated as 1, which means
            // no displacement.
            bdSize = 1;
        }
        if (bdSize == 2) {
            uint16_t w = 0;
            if (!FetchWord(w)) {
                return false;
            }
            displacement = static_cast<int16_t>(w);
        } else if (bdSize == 3) {
            uint32_t l = 0;
            if (!FetchLong(l)) {
                return false;
            }
            displacement = static_cast<int32_t>(l);
        }
        // In the full form bit 7 drops the base and bit 6 the index. A dropped base counts as
        // zero, so the address may come from the displacement alone.
        useBase = (e & 0x80) == 0;
        useIndex = (e & 0x40) == 0;
        if ((e & 7) != 0) {
            TheScreen().Warning("This addressing mode not supported by this simulator", "");
        }
    }
    uint32_t index = 0;
    if (useIndex) {
        const int32_t n = (e >> 12) & 7;
        const uint32_t reg = (e & 0x8000) ? RegA(n) : RegD(n);
        // Bit 11 chooses the whole register; otherwise its low word is sign-extended. A word index
        // of 0xFFFF thus steps back by one unit, and the shift from bits 10 and 9 scales it by 1,
        // 2, 4 or 8.
        index = (e & 0x0800) ? reg : static_cast<uint32_t>(static_cast<int16_t>(reg));
        index <<= (e >> 9) & 3;
    }
    op.address = index + (useBase ? base : 0u) + static_cast<uint32_t>(displacement);
    // PC-relative operands are read from program space and the others from data space, as the
    // processor's function codes require.
    op.functionCode = pcRelative ? m_programFC : m_dataFC;
    return true;
}

// Returns a reference so that reads and writes share one lookup. For an unknown number the
// reference is merely a placeholder and known is false; a caller must test known before using it.
uint32_t& Sim_Cpu32::ControlRegister(uint32_t number, bool& known) {
    known = true;
    switch (number & 0xFFF) {
    case 0x000:
        return RegSFC();
    case 0x001:
        return RegDFC();
    case 0x800:
        return RegUSP();
    case 0x801:
        return RegVBR();
    default:
        known = false;
        return RegSFC();
    }
}

// Loads the registers of a MOVEM from memory. It runs while Step reads the destination, taking the
// address from m_src and the register list from m_extension: bit 0 is D0, bit 7 D7, bit 8 A0 and
// bit 15 A7.
void Sim_Cpu32::GetMultiple(Cpu32Operand& op) {
    if (op.addressOnly) {
        return;
    }
    const int32_t size = op.size == sz::U32 ? sz::U32 : sz::U16;
    const uint32_t step = SizeBytes(size);
    uint32_t at = m_src.address;
    const uint32_t kind = size == sz::U32 ? MEM_READ_32 : MEM_READ_16;
    const bool postInc = m_src.operandClass == oc::AX_INDIRECT_POST_INC;
    for (int32_t bit = 0; bit < 16; ++bit) {
        if (((m_extension >> bit) & 1) == 0) {
            continue;
        }
        uint32_t value = 0;
        if (!Access(at, m_dataFC, kind, value, &op)) {
            if (postInc) {
                // GetOperand already moved the register on by one step when it formed the address.
                // Taking that back on a fault restores the starting address, so the instruction
                // can be run again. Registers loaded before the fault keep their new values.
                RegA(m_src.reg) -= step;
            }
            return;
        }
        if (size == sz::U16) {
            // A word load fills the whole register with the sign-extended value, for data
            // registers as well as address registers.
            value = static_cast<uint32_t>(static_cast<int16_t>(value));
        }
        (bit < 8 ? RegD(bit) : RegA(bit - 8)) = value;
        at += step;
    }
    if (postInc) {
        // The final address replaces the one-step increment made by GetOperand. It also wins over
        // a value loaded into the same register when that register is in the list.
        RegA(m_src.reg) = at;
    }
}

// Stores the registers of a MOVEM, starting at the address the destination read worked out. In the
// pre-decrement form the list is reversed, bit 0 being A7 and bit 15 D0, and the addresses run
// downwards.
void Sim_Cpu32::PutMultiple(Cpu32Operand& op) {
    if (op.addressOnly) {
        return;
    }
    const int32_t size = op.size == sz::U32 ? sz::U32 : sz::U16;
    const bool preDec = m_dstRead.operandClass == oc::AX_INDIRECT_PRE_DEC;
    const uint32_t bytes = SizeBytes(size);
    const uint32_t step = preDec ? 0u - bytes : bytes;
    uint32_t at = m_dstRead.address;
    const uint32_t kind = size == sz::U32 ? MEM_WRITE_32 : MEM_WRITE_16;
    for (int32_t bit = 0; bit < 16; ++bit) {
        if (((m_extension >> bit) & 1) == 0) {
            continue;
        }
        const int32_t n = preDec ? 15 - bit : bit;
        uint32_t value = n < 8 ? RegD(n) : RegA(n - 8);
        if (!Access(at, m_dataFC, kind, value, &op)) {
            // Step clears the length for faults found before the write, but this one arises during
            // it. With a length of zero the exception frame holds the address of this instruction.
            m_length = 0;
            return;
        }
        at += step;
    }
    if (preDec) {
        // The first decrement was made by GetOperand, so at ends one step too low. With A0 at
        // 0x1000 and three longs the writes go to 0x0FFC, 0x0FF8 and 0x0FF4, at ends at 0x0FF0,
        // and A0 becomes 0x0FF4. An empty list returns A0 to 0x1000.
        RegA(m_dstRead.reg) = at - step;
    }
}

// Fills an operand record from its class. operandClass, reg, size and addressOnly must be set
// beforehand; extension words are taken from the instruction stream in the order of the calls, so
// the source has to be read before the destination. GetStepOperand repeats the commonest classes
// in line, and a change to one of those belongs in both places.
void Sim_Cpu32::GetOperand(Cpu32Operand& op) {
    const int32_t n = op.reg;
    switch (op.operandClass) {
    case oc::NONE:
        return;
    case oc::UNKNOWN:
        TheScreen().InternalError("Unknown Get-Operand Encountered", "");
        return;
    case oc::INVALID:
        TheScreen().InternalError("Invalid Get-Operand Encountered", "");
        return;
    case oc::REG_DX:
        op.SetValue(RegD(n));
        return;
    case oc::REG_AX:
        op.SetValue(RegA(n));
        return;
    case oc::USP:
        op.SetValue(RegUSP());
        return;
    case oc::AX_INDIRECT:
        op.address = RegA(n);
        op.functionCode = m_dataFC;
        ReadOperandAt(op);
        return;
    case oc::AX_INDIRECT_POST_INC:
        op.address = RegA(n);
        op.functionCode = m_dataFC;
        ReadOperandAt(op);
        // After a faulted read the register is left alone, so that the instruction can run again
        // from the same state. An address-only operand made no access here, so its register moves
        // regardless.
        if (!RequestFaulted() || op.addressOnly) {
            // A7 stays even: a byte moves it by a word.
            RegA(n) += (n == 7 && op.size == sz::U8) ? 2u : SizeBytes(op.size);
        }
        return;
    case oc::AX_INDIRECT_PRE_DEC: {
        const uint32_t bytes = (n == 7 && op.size == sz::U8) ? 2u : SizeBytes(op.size);
        RegA(n) -= bytes;
        op.address = RegA(n);
        op.functionCode = m_dataFC;
        ReadOperandAt(op);
        // The decrement had to come first to form the address, and so is undone if the read
        // faults.
        if (RequestFaulted() && !op.addressOnly) {
            RegA(n) += bytes;
        }
        return;
    }
    case oc::AX_INDIRECT_DATA16:
    case oc::PERIPHERAL: {
        uint16_t d = 0;
        if (!FetchWord(d)) {
            return;
        }
        op.address = RegA(n) + static_cast<uint32_t>(static_cast<int16_t>(d));
        op.functionCode = m_dataFC;
        if (op.operandClass == oc::AX_INDIRECT_DATA16) {
            ReadOperandAt(op);
        } else if (!op.addressOnly) {
            // Peripheral data lies in every other byte, most significant first. A long at 0x100
            // reads 0x100, 0x102, 0x104 and 0x106; bytes 12, 34, 56 and 78 make 0x12345678.
            uint32_t v = 0;
            const uint32_t count = op.size == sz::U32 ? 4 : 2;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t b = 0;
                if (!Access(op.address + 2 * i, m_dataFC, MEM_READ_8, b, &op)) {
                    return;
                }
                v = (v << 8) | b;
            }
            op.addressValid = 1;
            op.SetValue(v);
        }
        return;
    }
    case oc::AX_INDIRECT_EXTENSION:
        if (ExtensionAddress(op, RegA(n), false)) {
            ReadOperandAt(op);
        }
        return;
    case oc::PC_INDIRECT_EXTENSION:
        if (ExtensionAddress(op, RegPC() + static_cast<uint32_t>(m_length), true)) {
            ReadOperandAt(op);
        }
        return;
    case oc::PC_INDIRECT_DATA16: {
        // The base is the address of the displacement word, so it is taken before FetchWord
        // consumes that word.
        const uint32_t at = RegPC() + static_cast<uint32_t>(m_length);
        uint16_t d = 0;
        if (!FetchWord(d)) {
            return;
        }
        op.address = at + static_cast<uint32_t>(static_cast<int16_t>(d));
        op.functionCode = m_programFC;
        ReadOperandAt(op);
        return;
    }
    case oc::ABSOLUTE_SHORT: {
        uint16_t w = 0;
        if (!FetchWord(w)) {
            return;
        }
        // The word is sign-extended, so short addresses reach the first and last 32 KB: 0x8000
        // means 0xFFFF8000.
        op.address = static_cast<uint32_t>(static_cast<int16_t>(w));
        op.functionCode = m_dataFC;
        ReadOperandAt(op);
        return;
    }
    case oc::ABSOLUTE_LONG: {
        uint32_t l = 0;
        if (!FetchLong(l)) {
            return;
        }
        op.address = l;
        op.functionCode = m_dataFC;
        ReadOperandAt(op);
        return;
    }
    case oc::IMMEDIATE_EFF_ADDRESS:
    case oc::IMMEDIATE: {
        // A byte immediate occupies the low half of its word, hence the extra 1 in the address.
        // The length still moves on by 2 for it, which keeps the stream on word boundaries.
        op.address = RegPC() + static_cast<uint32_t>(m_length) + (op.size == sz::U8 ? 1u : 0u);
        op.functionCode = m_programFC;
        const uint8_t addressOnly = op.addressOnly;
        // An immediate is part of the instruction and is read even if the operand is marked
        // address-only. The mark is lifted for the read and then put back.
        op.addressOnly = 0;
        ReadOperandAt(op);
        op.addressOnly = addressOnly;
        if (!RequestFaulted()) {
            m_length += op.size == sz::U32 ? 4 : 2;
        }
        return;
    }
    case oc::DISPLACEMENT: {
        if (op.size == sz::U8) {
            op.SetValue(static_cast<uint32_t>(static_cast<int8_t>(m_opcode & 0xFF)));
        } else if (op.size == sz::U16) {
            uint16_t w = 0;
            if (!FetchWord(w)) {
                return;
            }
            op.SetValue(static_cast<uint32_t>(static_cast<int16_t>(w)));
        } else {
            uint32_t l = 0;
            if (!FetchLong(l)) {
                return;
            }
            op.SetValue(l);
        }
        // Each form has been extended to 32 bits by now, so branch code can add value32 without
        // asking how the displacement was encoded.
        op.size = sz::U32;
        return;
    }
    case oc::BIT_IMMEDIATE: {
        uint16_t w = 0;
        if (!FetchWord(w)) {
            return;
        }
        op.SetValue(op.size == sz::U8 ? (w & 0xFFu) : w);
        return;
    }
    case oc::QUICK_11_9: {
        const uint32_t q = (m_opcode >> 9) & 7;
        // The three-bit field cannot hold 8, so zero stands for it and the range is 1 to 8.
        op.SetValue(q == 0 ? 8 : q);
        return;
    }
    case oc::QUICK_7_0:
        op.SetValue(static_cast<uint32_t>(static_cast<int8_t>(m_opcode & 0xFF)));
        return;
    case oc::IMMEDIATE_3_0:
        op.SetValue(m_opcode & 0xFu);
        return;
    case oc::IMMEDIATE_2_0:
        op.SetValue(m_opcode & 0x7u);
        return;
    case oc::ONE:
        op.SetValue(1);
        return;
    case oc::MULTIPLE:
        GetMultiple(op);
        return;
    case oc::REG_CTRL: {
        bool known = false;
        const uint32_t& reg = ControlRegister(m_extension, known);
        if (!known) {
            // The exception sets m_excepted, which makes Step skip the remaining operand, the
            // operation and the write.
            RaiseIllegal();
            return;
        }
        op.SetValue(reg);
        return;
    }
    case oc::DOUBLE_DX_V1: {
        const int32_t low = (m_extension >> 12) & 7;
        const int32_t high = m_extension & 7;
        // A divide naming one register twice has a quotient and no separate remainder. The operand
        // becomes a plain 32-bit data register, and the quotient-only branch of Op_Div depends on
        // finding value32 here instead of a pair.
        if (m_entry->instruction == in::DIV && low == high) {
            op.operandClass = oc::REG_DX;
            op.reg = low;
            op.size = sz::U32;
            op.SetValue(RegD(low));
        } else if ((m_entry->instruction == in::DIV || m_entry->instruction == in::MUL) &&
                   (op.size == sz::U32 || op.size == sz::U64)) {
            // pair[0] is the register in extension bits 2 to 0 and pair[1] the one in bits 14 to
            // 12. PutOperand, Op_Mul and Op_Div rely on this order.
            op.pair[0] = RegD(high);
            op.pair[1] = RegD(low);
            if (m_entry->instruction == in::MUL && op.size == sz::U32) {
                op.reg = low;
            }
            op.size = sz::U64;
        } else {
            TheScreen().Warning("Bad call, Sim_Cpu32::GetOperand_DOUBLE_DX ()", "");
        }
        return;
    }
    case oc::DOUBLE_DX_V2:
        op.pair[0] = RegD(m_opcode & 7);
        op.pair[1] = RegD(m_extension & 7);
        op.size = sz::U64;
        return;
    case oc::SINGLE_RX: {
        const int32_t r = (m_extension >> 12) & 7;
        if (op.size != sz::U8 && op.size != sz::U16 && op.size != sz::U32) {
            TheScreen().Warning("Bad call, Sim_Cpu32::GetOperand_SINGLE_RX()", "");
            return;
        }
        op.SetValue((m_extension & 0x8000) ? RegA(r) : RegD(r));
        return;
    }
    case oc::CCR:
        op.SetValue(PackStatusRegister() & 0xFFu);
        return;
    case oc::SR:
        op.SetValue(PackStatusRegister());
        return;
    default:
        TheScreen().InternalError("Unknown Get-Operand Encountered", "");
        return;
    }
}

// Stores a result by class. It computes no address and moves no address register: the record still
// has the address from the read, so a pre-decrement or post-increment takes effect once for an
// instruction that reads and writes its operand.
void Sim_Cpu32::PutOperand(Cpu32Operand& op) {
    const int32_t n = op.reg;
    switch (op.operandClass) {
    case oc::NONE:
    case oc::DISPLACEMENT:
        return;
    case oc::UNKNOWN:
        TheScreen().InternalError("Unknown Put-Operand Encountered", "");
        return;
    // These classes name no place to store to. Arriving here with one means the decode table and
    // the operation disagree, so it is reported as an internal error.
    case oc::INVALID:
    case oc::IMMEDIATE_EFF_ADDRESS:
    case oc::IMMEDIATE:
    case oc::BIT_IMMEDIATE:
    case oc::QUICK_11_9:
    case oc::QUICK_7_0:
    case oc::IMMEDIATE_3_0:
    case oc::IMMEDIATE_2_0:
    case oc::ONE:
    case oc::DOUBLE_DX_V2:
        TheScreen().InternalError(kInvalidPut, "");
        return;
    case oc::REG_DX:
        RegD(n) = Merge(RegD(n), op.Value(), op.size);
        return;
    case oc::REG_AX:
        RegA(n) = Merge(RegA(n), op.Value(), op.size);
        return;
    case oc::USP:
        RegUSP() = Merge(RegUSP(), op.Value(), op.size);
        return;
    case oc::AX_INDIRECT:
    case oc::AX_INDIRECT_POST_INC:
    case oc::AX_INDIRECT_PRE_DEC:
    case oc::AX_INDIRECT_DATA16:
    case oc::AX_INDIRECT_EXTENSION:
    case oc::ABSOLUTE_SHORT:
    case oc::ABSOLUTE_LONG:
    case oc::PC_INDIRECT_DATA16:
    case oc::PC_INDIRECT_EXTENSION:
        WriteOperandAt(op);
        return;
    case oc::PERIPHERAL: {
        const uint32_t count = op.size == sz::U32 ? 4 : 2;
        const uint32_t v = op.Value();
        for (uint32_t i = 0; i < count; ++i) {
            // Bytes go out most significant first, two addresses apart: the word 0x1234 puts 0x12
            // at the address and 0x34 two bytes on.
            uint32_t b = (v >> (8 * (count - 1 - i))) & 0xFF;
            if (!Access(op.address + 2 * i, op.functionCode, MEM_WRITE_8, b, &op)) {
                return;
            }
        }
        op.addressValid = 1;
        return;
    }
    case oc::MULTIPLE:
        PutMultiple(op);
        return;
    case oc::REG_CTRL: {
        bool known = false;
        uint32_t& reg = ControlRegister(m_extension, known);
        // An unknown number already raised an illegal-instruction exception when GetOperand read
        // this register, so there is nothing to report a second time.
        if (known) {
            reg = op.value32;
        }
        return;
    }
    case oc::DOUBLE_DX_V1:
        if (op.size != sz::U64) {
            TheScreen().Warning("Bad call, Sim_Cpu32::PutOperand_DOUBLE_DX ()", "");
            return;
        }
        // If both fields name the same register, the second assignment wins, leaving the low
        // product or the quotient in it.
        RegD(m_extension & 7) = op.pair[0];
        RegD((m_extension >> 12) & 7) = op.pair[1];
        return;
    case oc::SINGLE_RX: {
        const int32_t r = (m_extension >> 12) & 7;
        if (op.size != sz::U8 && op.size != sz::U16 && op.size != sz::U32) {
            TheScreen().Warning("Bad call, Sim_Cpu32::PutOperand_SINGLE_RX()", "");
            return;
        }
        uint32_t& reg = (m_extension & 0x8000) ? RegA(r) : RegD(r);
        reg = Merge(reg, op.Value(), op.size);
        return;
    }
    case oc::CCR:
        // A CCR write keeps the upper byte of the status register, so it cannot change the
        // privilege level or the interrupt mask.
        vtt_WriteStatusFlags((PackStatusRegister() & 0xFF00u) | (op.Value() & 0xFFu));
        return;
    case oc::SR:
        // Going through the virtual write, and not straight to the flags, also refreshes the
        // function codes when the supervisor bit changes.
        vtt_WriteStatusFlags(op.Value() & 0xFFFFu);
        return;
    default:
        TheScreen().InternalError("Unknown Put-Operand Encountered", "");
        return;
    }
}

// Formats a record for the bus window. It runs when the window asks for the text, so stepping does
// not pay for the formatting.
void Sim_Cpu32::RenderOperand(Cpu32Operand& op) {
    char* t = op.text;
    const size_t n = sizeof(op.text);
    if (op.size == 0) {
        std::snprintf(t, n, "-");
        return;
    }
    if (op.addressOnly) {
        std::snprintf(t, n, "[No I/O]");
        return;
    }
    int used = 0;
    switch (op.size) {
    case sz::U64:
        used = std::snprintf(t, n, "64-Bit  %08X:%08X", op.pair[0], op.pair[1]);
        break;
    case sz::U32:
        used = std::snprintf(t, n, "32-Bit  %08X", op.value32);
        break;
    case sz::U16:
        used = std::snprintf(t, n, "16-Bit  %04X    ", op.Value16());
        break;
    case sz::U8:
        used = std::snprintf(t, n, "8-Bit   %02X      ", op.Value8());
        break;
    default:
        used = std::snprintf(t, n, "???");
        break;
    }
    // snprintf returns the length it wanted, which can exceed the buffer. The test keeps t + used
    // inside the text and the remaining size from wrapping.
    if (op.addressValid && used > 0 && static_cast<size_t>(used) < n) {
        std::snprintf(t + used, n - static_cast<size_t>(used), "  Addr: %08X", op.address);
    }
}

// ---- Step -----------------------------------------------------------------------------------------

[[gnu::always_inline]] inline void Sim_Cpu32::StartInstruction(uint16_t opcode) {
    m_src.StartStep();
    m_dstRead.StartStep();
    m_dstWrite.StartStep();
    // The length starts at 2 for the opcode word. It grows as extension words are consumed, and so
    // serves both as the read position within the instruction and as the distance to the next one.
    m_length = 2;
    m_minCycles = 0;
    m_opcode = opcode;
    m_excepted = 0;
}

// The same start with the request's fault marks cleared as well. Step clears them itself before
// its fetch, because clearing them afterwards would lose a fetch fault.
void Sim_Cpu32::BeginInstruction(uint16_t opcode) {
    StartInstruction(opcode);
    m_req.ClearMarks();
}

// Both return whether the access faulted; only the memory classes can.
[[gnu::always_inline]] inline bool Sim_Cpu32::GetStepOperand(Cpu32Operand& op) {
    // Classes handled here must give the same result as in GetOperand. Register and quick classes
    // answer false without looking at the request, as they make no access.
    switch (op.operandClass) {
    case oc::NONE:
        return false;
    case oc::REG_DX:
        op.SetValue(RegD(op.reg));
        return false;
    case oc::REG_AX:
        op.SetValue(RegA(op.reg));
        return false;
    case oc::QUICK_11_9: {
        const uint32_t q = (m_opcode >> 9) & 7;
        op.SetValue(q == 0 ? 8 : q);
        return false;
    }
    case oc::QUICK_7_0:
        op.SetValue(static_cast<uint32_t>(static_cast<int8_t>(m_opcode & 0xFF)));
        return false;
    // The commonest memory operands, in line.
    case oc::AX_INDIRECT:
        op.address = RegA(op.reg);
        op.functionCode = m_dataFC;
        ReadOperandAt(op);
        return RequestFaulted();
    case oc::AX_INDIRECT_DATA16: {
        uint16_t d = 0;
        if (FetchWord(d)) {
            op.address = RegA(op.reg) + static_cast<uint32_t>(static_cast<int16_t>(d));
            op.functionCode = m_dataFC;
            ReadOperandAt(op);
        }
        // One test covers both accesses: a fault in fetching the displacement and a fault in the
        // read leave their mark in the same request record.
        return RequestFaulted();
    }
    case oc::DISPLACEMENT:
        // A short branch's displacement is in its opcode word.
        if (op.size == sz::U8) {
            op.SetValue(static_cast<uint32_t>(static_cast<int8_t>(m_opcode & 0xFF)));
            op.size = sz::U32;
            return false;
        }
        GetOperand(op);
        return RequestFaulted();
    default:
        GetOperand(op);
        return RequestFaulted();
    }
}

[[gnu::always_inline]] inline bool Sim_Cpu32::PutStepOperand(Cpu32Operand& op) {
    // A data register is the commonest destination: asked first, before any table jump.
    if (op.operandClass == oc::REG_DX) [[likely]] {
        // A long replaces the whole register.
        RegD(op.reg) = op.size == sz::U32 ? op.value32 : Merge(RegD(op.reg), op.Value(), op.size);
        return false;
    }
    // The remaining classes are rarer. A displacement is accepted as a destination and ignored,
    // because branch instructions such as DBcc carry it in that slot.
    switch (op.operandClass) {
    case oc::NONE:
    case oc::DISPLACEMENT:
        return false;
    case oc::REG_AX: {
        uint32_t& reg = RegA(op.reg);
        reg = op.size == sz::U32 ? op.value32 : Merge(reg, op.Value(), op.size);
        return false;
    }
    default:
        PutOperand(op);
        return RequestFaulted();
    }
}

// Runs one instruction and then, if the manager's slice allows, further ones within the same tick.
// This saves putting the target back in the cue and popping it again for each instruction, and it
// must end wherever the ordinary cue order would have let something else run first.
void Sim_Cpu32::vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) {
    // The step is called by its own name: no virtual call an instruction.
    TickWithStep(stopReason, keep, cost, [this](int32_t& reason) { return Sim_Cpu32::Step(reason); });
    Top_Obj_Mgr& manager = GetManager();
    if (!keep || !manager.SliceOpen() || !TickIsOnlyTheStep()) {
        return;
    }
    // No instruction takes less than a clock: the count granted is a bound, the times below decide.
    const int32_t tickCost = cost;
    const uint64_t steps = manager.GrantedSteps(*this, GetTime(), GetClockPeriod(), tickCost, tickCost);
    if (steps == 0) {
        return;
    }
    Vrex_Time& time = manager.GetTime();
    // Held as a reference so that a new head is noticed between steps; cueHead next to it keeps
    // the head as it was when the slice began.
    Top_Partner* const& cue = manager.TickCueHead();
    const Top_Partner* const cueHead = cue;
    const bool toTime = manager.GetRunType() == RUN_TO_TIME;
    // From here on whatever closes the slice or changes the cue sets the break byte.
    uint8_t& sliceBreak = manager.SliceBreak();
    // Cleared just before the run, so that a break left by earlier work does not end the slice and
    // one raised by a step does.
    sliceBreak = 0;
    bool only = true;
    const uint64_t taken = RunSlice(
        steps, stopReason, WaitIsFreeRun(), only,
        [this, &time](int32_t& reason) {
            // The manager's clock follows this CPU before each step, as the cue would have set it,
            // so whatever reads the current time during the step sees the right one.
            time.SetCurrentTime(GetTime());
            return Sim_Cpu32::Step(reason);
        },
        [this, &manager, &cue, cueHead, &sliceBreak, &time, toTime] {
            if (sliceBreak != 0 || cue != cueHead || !manager.SliceOpen()) {
                return false;
            }
            // Put back in the cue, the target would be popped first again: before the head, or at its
            // time with no lower priority number than the head's.
            if (cueHead) {
                // An event earlier than this CPU's time ends the slice. At equal times the lower
                // priority number goes first, so a head with priority 2 stops a CPU with priority
                // 3 but not one with priority 2.
                const auto order = cueHead->GetNextEventTime() <=> GetTime();
                if (order < 0 || (order == 0 && cueHead->GetPriority() < GetPriority())) {
                    return false;
                }
            }
            // When running to a set time the slice ends once this CPU has reached it, even though
            // steps are still granted.
            return !(toTime && GetTime() >= time.GetStopTime());
        });
    // The cost covers the slice's steps and the one run before it: with a tick cost of 1 and 9
    // steps taken it is 10.
    cost = static_cast<int32_t>(static_cast<uint64_t>(tickCost) * (taken + 1));
}

// Returns 0 after an instruction, including one that ended in an exception, 1 when an interrupt
// was taken in place of an instruction, and 2 when the CPU is halted or stands at the BGND word.
// The operand order, the single length addition and the late charging of time depend on one
// another, so keep the sequence when changing it.
int32_t Sim_Cpu32::Step(int32_t&) {
    if (m_halted) {
        return 2;
    }
    // The record as StartStep leaves it, but for its cycles: each way out below sets them once.
    m_fetch.reg = -1;
    m_fetch.size = sz::U16;
    m_fetch.functionCode = m_programFC;
    m_fetch.address = RegPC();
    m_fetch.addressValid = 1;
    m_fetch.addressOnly = 0;
    // Marks left from the previous step would otherwise make a good fetch look faulted.
    m_req.ClearMarks();
    uint32_t word = 0;
    uint32_t waits = 0;
    // A window refuses a traced read: only a fetch through the map can be a record.
    bool viaMap = false;
    if (!WindowAccess(RegPC(), m_programFC, MEM_READ_16, word, waits)) [[unlikely]] {
        viaMap = true;
        m_req.Set(RegPC(), static_cast<int32_t>(m_programFC), MEM_READ_16);
        m_req.waitStates = 0;
        GetMemMap().vmm_MemAccess(m_req);
        word = m_req.data16;
        waits = m_req.waitStates;
    }
    const uint16_t opcode = static_cast<uint16_t>(word);
    // The PC has not moved, so the CPU keeps standing at this word and returns 2 again if stepped.
    if (opcode == BGND_WORD && !RequestFaulted()) [[unlikely]] {
        m_fetch.busCycles = 0;
        return 2;
    }
    // Interrupts are looked at between instructions, before StartInstruction. The word just
    // fetched is dropped and will be fetched again after the handler returns.
    if (m_intr->GetHead()) [[unlikely]] {
        int32_t vector = 0;
        int32_t level = 0;
        // An interrupt is taken when its level is above the mask: with the mask at 3, level 4 is
        // taken and level 3 waits.
        if (m_intr->GetTopIntr(vector, level) == 0 && IntMask() < level) {
            m_fetch.busCycles = 0;
            ReleaseWait(15);
            // With no length the frame's return address is the instruction that was about to run,
            // not the one after it.
            m_length = 0;
            Exception(cpu32_exception::INTERRUPT, vector, FORMAT_0);
            // The mask is raised after Exception has pushed the old status register, so returning
            // from the handler brings the old mask back. If the pushes failed the CPU is halted
            // and the mask stays.
            if (!m_halted) {
                IntMask() = static_cast<uint8_t>(level);
            }
            GetDump().SetStartAddress(static_cast<int32_t>(RegPC()));
            return 1;
        }
    }
    StartInstruction(opcode);
    Top_Trace& trace = GetTrace();
    // Recorded this late so that a fetch dropped for BGND or for an interrupt leaves no entry in
    // the trace.
    if (viaMap && trace.Wants(TRACE_MEM_READ)) {
        trace.MemoryAccess(GetTime(), m_req, 1u << TRACE_MEM_READ);
    }
    // From here to the end of the step, cycles gather in m_deferredCycles instead of moving the
    // clock one access at a time. Code that needs the true time in between must call FlushCharges
    // first, as MapAccess and Exception do.
    m_deferCharges = 1;
    // The fetch is the step's first charge.
    m_fetch.busCycles = static_cast<int32_t>(waits);
    m_deferredCycles += waits;
    // A taken branch or an exception changes the PC before the trace records are made, so the
    // starting address is kept.
    const uint32_t pcAtStart = RegPC();
    // Nothing since the fetch touched the request's marks.
    bool fault = RequestFaulted();
    if (fault) {
        // With no length the frame will point at the faulting instruction itself, and the addition
        // near the end will not move the PC past the handler.
        m_length = 0;
    } else {
        const Cpu32RunTimeEntry& e = (*m_decode)[opcode];
        m_entry = &e;
        m_minCycles = e.cycles;
        int32_t sourceClass = e.source;
        int32_t sourceSize = e.size;
        // No register (0xFF) is -1.
        static_assert(static_cast<int8_t>(CPU32_NO_REGISTER) == -1);
        // Only rows with an extension word are MOVES or TBL: the common row tests one flag. The
        // destination's part of their extension is applied below, so that little stays live across the
        // source's read.
        if (e.extensionWord) [[unlikely]] {
            if (!FetchWord(m_extension)) {
                fault = true;
            } else if (e.instruction == in::MOVES) {
                // Bit 11 gives the direction of a MOVES: set stores a register using the space in
                // DFC, clear loads from the space in SFC. m_dataFC is changed just for this
                // instruction; Op_Moves puts it back, and so does exception processing when it
                // selects the supervisor stack.
                if (m_extension & 0x0800) {
                    sourceClass = oc::SINGLE_RX;
                    m_dataFC = RegDFC() & 7;
                } else {
                    m_dataFC = RegSFC() & 7;
                }
            } else if (e.instruction == in::TBL) {
                const uint32_t code = (m_extension >> 6) & 3;
                if (code == 3) {
                    TheScreen().Warning("Bad size found in bits 8 and 7In a table lookup functiion", "");
                } else {
                    // TBL keeps its operand size in extension bits 7 and 6 and not in the opcode,
                    // so the table's size is overridden before the source is read: 0 is a byte, 1
                    // a word and 2 a long.
                    sourceSize = code == 0 ? sz::U8 : code == 1 ? sz::U16 : sz::U32;
                }
            }
        }
        if (!fault) {
            m_src.operandClass = sourceClass;
            m_src.reg = static_cast<int8_t>(e.sourceRegister);
            m_src.size = sourceSize;
            m_src.addressOnly = e.sourceAddressOnly;
            fault = GetStepOperand(m_src);
        }
        // An operand read can raise an exception without a bus fault, as an unknown control
        // register does, so both tests are needed before going on.
        if (!fault && !m_excepted) {
            m_dstRead.operandClass = e.destination;
            m_dstRead.reg = static_cast<int8_t>(e.destinationRegister);
            m_dstRead.size = e.size;
            m_dstRead.addressOnly = e.destinationAddressOnly;
            if (e.extensionWord) [[unlikely]] {
                if (e.instruction == in::MOVES) {
                    if (m_extension & 0x0800) {
                        // A store through another space reads nothing there first.
                        m_dstRead.addressOnly = 1;
                    } else {
                        m_dstRead.operandClass = oc::SINGLE_RX;
                    }
                } else if (e.instruction == in::TBL) {
                    // The opcode has no room for the data register of TBL; it is in extension bits
                    // 14 to 12.
                    m_dstRead.reg = (m_extension >> 12) & 7;
                }
            }
            fault = GetStepOperand(m_dstRead);
        }
        if (!fault && !m_excepted) {
            // The destination read's fields up to the text in one block copy, then the write's own. Its
            // cycles are none yet: only exception processing charges it this early, and then nothing runs.
            std::memcpy(static_cast<void*>(&m_dstWrite), &m_dstRead, offsetof(Cpu32Operand, text));
            // Taken now, while a MOVES still has its alternate space in m_dataFC. Op_Moves
            // restores m_dataFC before the write happens, and the write must use the space chosen
            // here.
            m_dstWrite.functionCode = m_dataFC;
            m_dstWrite.busCycles = 0;
            m_dstWrite.addressOnly = e.destinationWriteSuppressed;
            kInstructions[e.instruction](*this);
            fault = RequestFaulted();
        }
        if (fault) {
            m_length = 0;
        } else {
            if (trace.Wants(TRACE_STEP)) {
                FlushCharges();
                trace.RecordStep(GetTime(), pcAtStart, 0);
            }
            // After an exception the write record describes the pushed frame, not a result, so it
            // must not be stored.
            if (!m_excepted) {
                fault = PutStepOperand(m_dstWrite);
            }
        }
    }
    // An operation can halt the CPU itself, as RTE does with an unreadable frame; no further
    // exception is started then.
    if (fault && !m_halted) {
        BusCycleFault();
    }
    if (!m_halted) {
        // The one place where the length is added. Exception subtracts the length from its handler
        // address so that this sum lands exactly on the handler.
        RegPC() += static_cast<uint32_t>(m_length);
    }
    const int32_t spent = m_fetch.busCycles + m_src.busCycles + m_dstRead.busCycles + m_dstWrite.busCycles;
    // The table's figure is a minimum for the whole instruction. With a minimum of 8 and 5 cycles
    // spent on the buses, 3 more are added; when the buses took longer, nothing is.
    if (m_minCycles > spent) {
        m_deferredCycles += static_cast<uint32_t>(m_minCycles - spent);
    }
    m_deferCharges = 0;
    FlushCharges();
    if (fault && trace.Wants(TRACE_STEP)) {
        trace.RecordStep(GetTime(), pcAtStart, 0);
    }
    GetDump().SetStartAddress(static_cast<int32_t>(RegPC()));
    return 0;
}

// ---- Exceptions -----------------------------------------------------------------------------------

void Sim_Cpu32::Exception(int32_t kind, int32_t vector, uint32_t format) {
    m_excepted = 1;
    FlushCharges();
    Top_Trace& trace = GetTrace();
    if (trace.Wants(TRACE_EXCEPTION)) {
        trace.RecordException(GetTime(), RegPC(), static_cast<uint32_t>(kind));
    }
    // Copied before the pushes, since a push through the map reuses the same request record.
    const uint32_t faultAddress = m_req.address;
    // Packed before the stack is switched, because switching to the supervisor stack changes the
    // privilege level and the frame has to hold the old one.
    const uint32_t sr = PackStatusRegister();
    vtt_SelectStackPointer(1);
    const uint32_t pc = RegPC();
    bool ok = true;
    if (format == FORMAT_2) {
        // Format 2 adds the address of the instruction that caused the exception, 4 bytes above
        // the common part.
        ok = Push(pc, sz::U32);
    } else if (format == FORMAT_C) {
        // Format C adds 2 + 2 + 4 + 4 + 4 = 16 bytes above the common 8. Op_Rte drops the same 16,
        // so the two must agree.
        ok = Push(0x0465, sz::U16) && Push(0, sz::U16) && Push(pc, sz::U32) && Push(0x00002039, sz::U32) &&
             Push(faultAddress, sz::U32);
    }
    // The low part of the format word is the vector's offset: vector 5 gives 0x14, and the handler
    // is read from VBR + 0x14. The chain stops at the first failed access.
    ok = ok && Push(format + static_cast<uint32_t>(vector) * 4, sz::U16) &&
         Push(pc + static_cast<uint32_t>(m_length), sz::U32) && Push(sr, sz::U16);
    uint32_t handler = 0;
    const uint32_t vectorAt = RegVBR() + static_cast<uint32_t>(vector) * 4;
    ok = ok && Access(vectorAt, m_dataFC, MEM_READ_32, handler, &m_dstRead);
    if (!ok) {
        DoubleBusFault();
        return;
    }
    // The bus view shows the vector read and the last push on the destination's bus.
    m_dstRead.address = vectorAt;
    m_dstRead.size = sz::U32;
    m_dstRead.addressValid = 1;
    m_dstRead.addressOnly = 0;
    m_dstRead.SetValue(handler);
    m_dstWrite.address = RegA(7);
    m_dstWrite.size = sz::U16;
    m_dstWrite.addressValid = 1;
    m_dstWrite.addressOnly = 0;
    m_dstWrite.SetValue(sr);
    // Step adds m_length afterwards. For a handler at 0x4000 and a length of 2 the PC is set to
    // 0x3FFE here.
    RegPC() = handler - static_cast<uint32_t>(m_length);
    m_dstWrite.operandClass = oc::NONE;
}

// Reached when a frame, a vector or the reset values cannot be accessed. There is no stack left to
// report on, so the CPU halts and Step returns 2 until vtt_Reset clears m_halted. The kind of
// fault is read first because the marks are cleared at the end, which also stops Step from
// treating it as an ordinary fault.
void Sim_Cpu32::DoubleBusFault() {
    const bool address = m_req.addressFault != 0;
    if (AlertOn(ALERT_ON_DOUBLE_BUS_FAULT)) {
        TheScreen().Warning(
            "A double-bus-fault has occured.\nThis causes the processor to halt.\nA bus fault is either an "
            "\"Address Fault\" or a \"Bus Error\".\nA double-bus-fault is either a second bus fault during "
            "exception processing of a bus fault\nor a bus fault during an RTE instruction.\nProbable "
            "causes:\n   - Un-initialized or invalid stack pointer (A7)  IS A7 ODD?! \n   - Stack Overun "
            "(you "
            "used up all your stack)\n   - Lost processor executing in the weeds\n   - The stack frame "
            "became "
            "corrupted during exception processing\n",
            address ? "\nThis double-bus-fault was caused by an \"Address Fault\".\n"
                    : "\nThis double-bus-fault was caused by a \"Bus Error\".\n");
    }
    // The processor halts: nothing runs until the next reset.
    m_halted = 1;
    m_dstWrite.operandClass = oc::NONE;
    m_req.ClearMarks();
}

// Turns the request's marks into one exception. An address fault is asked for first, then a bus
// fault, then a privilege fault. The first two use the long frame, which includes the faulting
// address; the last uses the short one.
void Sim_Cpu32::BusCycleFault() {
    if (m_req.addressFault) {
        WarnIf(ALERT_ON_ADDR_ERROR, "An address fault exception has occured.\nAn address fault is a word (16 "
                                    "bits) or long-word (32 bits) access to an odd address.");
        Exception(cpu32_exception::ADDRESS_ERROR, 3, FORMAT_C);
    } else if (m_req.busFault) {
        WarnIf(ALERT_ON_BUS_ERROR,
               "A bus error exception has occured.\nThis is caused by a memory access not terminated by the "
               "memory controller or an external or internal device asserting the BERR* signal.\nUsually "
               "this is a result of an out-of-bounds read, write, or execute cycle.");
        Exception(cpu32_exception::BUS_ERROR, 2, FORMAT_C);
    } else if (m_req.privilegeFault) {
        WarnIf(ALERT_ON_PRIV_VIOL,
               "Priviledge violation exception!\nPriviledged (SUPERVISOR) memory has been "
               "accessed while executing at the USER priviledge level.");
        m_req.ClearMarks();
        Exception(cpu32_exception::PRIVILEGE, 8, FORMAT_0);
    } else {
        TheScreen().InternalError("Sim_Cpu32::BusCycleFault()", "");
    }
}

// The length is cleared first so that the frame points at the offending instruction. A handler
// that returns without changing the frame would meet it again.
void Sim_Cpu32::RaiseIllegal() {
    m_length = 0;
    Exception(cpu32_exception::ILLEGAL_ILLEGAL, 4, FORMAT_0);
    m_dstWrite.operandClass = oc::NONE;
    WarnIf(ALERT_ON_ILLEGAL_ILLEGAL, kIllegalIllegal);
}

// True lets the caller carry on. On false the exception has already been taken and the result
// write cancelled, so the caller has nothing to do but return.
bool Sim_Cpu32::Privileged(const char* warning) {
    if (IsSupervisor()) {
        return true;
    }
    m_length = 0;
    Exception(cpu32_exception::PRIVILEGE, 8, FORMAT_0);
    m_dstWrite.operandClass = oc::NONE;
    WarnIf(ALERT_ON_PRIV_VIOL, warning);
    return false;
}

void Sim_Cpu32::vtt_WriteStatusFlags(uint32_t value) {
    Top_Cpu32::vtt_WriteStatusFlags(value);
    // Derived after the base has stored the new supervisor bit. Accesses use these cached codes
    // instead of testing the bit each time, so any path that changes the privilege level must pass
    // through here or vtt_SelectStackPointer.
    m_programFC = IsSupervisor() ? SUPV_PROGRAM_SPACE : USER_PROGRAM_SPACE;
    m_dataFC = IsSupervisor() ? SUPV_DATA_SPACE : USER_DATA_SPACE;
}

void Sim_Cpu32::vtt_SelectStackPointer(uint32_t supervisor) {
    Top_Cpu32::vtt_SelectStackPointer(supervisor);
    // Choosing a stack goes with a privilege level, so the function codes are worked out again
    // here too. Exception relies on this to push its frame into supervisor data space.
    m_programFC = IsSupervisor() ? SUPV_PROGRAM_SPACE : USER_PROGRAM_SPACE;
    m_dataFC = IsSupervisor() ? SUPV_DATA_SPACE : USER_DATA_SPACE;
}

// Starts in supervisor mode with interrupts masked at level 7, then reads the stack pointer from
// address 0 and the PC from address 4, both in program space. If either read fails the CPU is
// halted at once.
void Sim_Cpu32::vtt_Reset() {
    Top_Target::vtt_Reset();
    for (Cpu32Operand* op : {&m_fetch, &m_src, &m_dstRead, &m_dstWrite}) {
        op->Clear();
    }
    m_halted = 0;
    vtt_SelectStackPointer(1);
    IntMask() = 7;
    RegPC() = 0;
    m_length = 0;
    m_minCycles = 0;
    RegVBR() = 0;
    uint32_t ssp = 0;
    uint32_t pc = 0;
    if (Access(0, m_programFC, MEM_READ_32, ssp, &m_fetch)) {
        RegSSP() = ssp;
        if (Access(4, m_programFC, MEM_READ_32, pc, &m_fetch)) {
            RegPC() = pc;
        } else {
            DoubleBusFault();
        }
    } else {
        DoubleBusFault();
    }
    // The two reads were charged to the fetch record; clearing it keeps them from being shown as
    // an instruction's fetch cycles.
    m_fetch.busCycles = 0;
    m_resetTime = GetTime();
    GetDump().SetStartAddress(static_cast<int32_t>(RegPC()));
}

// ---- Instruction operations -----------------------------------------------------------------------
// The commonest operations are built into their dispatch rows' functions: no jump from row to body.

[[gnu::always_inline]] inline bool Sim_Cpu32::Condition(uint32_t code) const {
    // Each row has sixteen entries. On a little-endian host EQ, code 7, with Z alone set reads
    // entry 7 * 16 + 2 = 114.
    return kConditions[(code & 15) * 16 + FlagIndex(ConditionFlags())] != 0;
}

[[gnu::always_inline]] inline void Sim_Cpu32::SetNZ(uint32_t value, int32_t size) {
    // Bits above the size have no say: 0x0100 tested as a byte sets Z and clears N.
    FlagN() = (value & SignBit(size)) ? 1 : 0;
    FlagZ() = (value & SizeMask(size)) == 0 ? 1 : 0;
}

void Sim_Cpu32::Op_Unknown() {
    RaiseIllegal();
}

// An instantiation a row (ADD, SUB, CMP, NEG): the tests of the instruction are made at compile time.
template <int32_t kInstruction> [[gnu::always_inline]] inline void Sim_Cpu32::Op_Arith() {
    // Operands are widened to 64 bits so that carry and borrow can be seen for longs as well. NEG
    // is worked out as 0 - d, and the extended forms also take in X, which lets numbers wider than
    // a register be handled piece by piece.
    constexpr bool add = kInstruction == in::ADD;
    constexpr bool cmp = kInstruction == in::CMP;
    constexpr bool neg = kInstruction == in::NEG;
    const int32_t size = m_dstRead.size;
    const bool extend = m_entry->sub == su::EXTEND;
    const uint32_t x = extend ? FlagX() : 0u;
    if constexpr (add || kInstruction == in::SUB) {
        if (m_dstRead.operandClass == oc::REG_AX) {
            // Quick arithmetic on an address register takes the whole register and leaves the flags. The
            // destination's read holds it already.
            const uint32_t a = m_dstRead.value32;
            m_dstWrite.size = sz::U32;
            m_dstWrite.SetValue(add ? a + m_src.value32 : a - m_src.value32);
            return;
        }
    }
    const uint64_t mask = SizeMask(size);
    const uint64_t sign = SignBit(size);
    uint64_t d = m_dstRead.Value() & mask;
    uint64_t s = m_src.Value() & mask;
    if constexpr (neg) {
        s = d;
        d = 0;
    }
    const uint64_t full = add ? d + s + x : d - s - x;
    const uint64_t r = full & mask;
    if (neg || cmp || m_entry->setsConditionCodes) {
        FlagN() = (r & sign) ? 1 : 0;
        // Addition overflows when both operands have the same sign and the result another;
        // subtraction when the signs differ and the result's sign is not that of d. As bytes, 0x7F
        // + 0x01 gives 0x80 with V and N set and C clear.
        FlagV() = add ? (((~(d ^ s)) & (d ^ r) & sign) ? 1 : 0) : (((d ^ s) & (d ^ r) & sign) ? 1 : 0);
        // For addition any sum above the mask carries: 0xFF + 0x01 as bytes is 0x100. For
        // subtraction s + x is formed in 64 bits, so 0xFF with X set becomes 0x100 and is still
        // compared correctly with d.
        FlagC() = add ? (full > mask ? 1 : 0) : (s + x > d ? 1 : 0);
        // CMP leaves X as it was.
        if constexpr (!cmp) {
            FlagX() = FlagC();
        }
        // The extended forms clear Z but do not set it. After a chain of them, started with Z set,
        // Z tells whether the whole number is zero and not just its last piece.
        if (extend) {
            if (r != 0) {
                FlagZ() = 0;
            }
        } else {
            FlagZ() = r == 0 ? 1 : 0;
        }
    }
    if constexpr (cmp) {
        // The write record still has the destination's value copied in by Step, so a register
        // destination is put back as it was.
        return;
    }
    m_dstWrite.size = size;
    m_dstWrite.SetValue(static_cast<uint32_t>(r));
}

// A word source is sign-extended and the whole register is changed, so adding 0x8000 as a word
// adds 0xFFFF8000. No flag is touched.
[[gnu::always_inline]] inline void Sim_Cpu32::Op_Adda() {
    const uint32_t s =
        m_src.size == sz::U16 ? static_cast<uint32_t>(static_cast<int16_t>(m_src.Value16())) : m_src.value32;
    // The destination is the address register, read whole.
    const uint32_t a = m_dstRead.value32;
    m_dstWrite.size = sz::U32;
    m_dstWrite.SetValue(m_entry->instruction == in::ADDA ? a + s : a - s);
}

// Compares all 32 bits even for a word source, which is sign-extended first. X is left alone, and
// the old register value is handed to the write so that the address register ends unchanged.
[[gnu::always_inline]] inline void Sim_Cpu32::Op_Cmpa() {
    const uint64_t s =
        m_src.size == sz::U16 ? static_cast<uint32_t>(static_cast<int16_t>(m_src.Value16())) : m_src.value32;
    // The destination is the address register, read whole.
    const uint64_t d = m_dstRead.value32;
    const uint64_t r = (d - s) & 0xFFFFFFFFu;
    FlagN() = (r >> 31) & 1;
    FlagZ() = r == 0 ? 1 : 0;
    FlagV() = (((d ^ s) & (d ^ r)) >> 31) & 1;
    FlagC() = s > d ? 1 : 0;
    m_dstWrite.size = sz::U32;
    m_dstWrite.SetValue(static_cast<uint32_t>(d));
}

[[gnu::always_inline]] inline uint32_t Sim_Cpu32::LogicResult(uint32_t d, uint32_t s) const {
    switch (m_entry->instruction) {
    case in::AND:
    case in::ANDI:
        return d & s;
    case in::OR:
    case in::ORI:
        return d | s;
    // EOR and EORI are what remains; no other instruction in the dispatch table leads here.
    default:
        return d ^ s;
    }
}

[[gnu::always_inline]] inline void Sim_Cpu32::Op_Logic() {
    // The status register's forms apart: the common one then needs no saved registers.
    if (m_dstRead.operandClass == oc::SR || m_dstRead.operandClass == oc::CCR) [[unlikely]] {
        LogicOnStatus();
        return;
    }
    // X keeps its value through a logical operation. V and C are cleared whatever the operands.
    const uint32_t r = LogicResult(m_dstRead.Value(), m_src.Value());
    m_dstWrite.SetValue(r);
    SetNZ(r, m_dstRead.size);
    FlagV() = 0;
    FlagC() = 0;
}

// Works on the status register itself. The SR form needs supervisor level, the CCR form does not.
// No flag is set here: the result is the new set of flags and takes effect when PutOperand writes
// it.
void Sim_Cpu32::LogicOnStatus() {
    const bool sr = m_dstRead.operandClass == oc::SR;
    if (sr && !Privileged("A priviledge violation exception occured")) {
        return;
    }
    const uint32_t d = sr ? PackStatusRegister() : PackStatusRegister() & 0xFFu;
    m_dstWrite.SetValue(LogicResult(d, m_src.Value()));
}

[[gnu::always_inline]] inline void Sim_Cpu32::Op_Not() {
    const uint32_t r = ~m_dstRead.Value();
    m_dstWrite.SetValue(r);
    SetNZ(r, m_dstRead.size);
    FlagV() = 0;
    FlagC() = 0;
}

[[gnu::always_inline]] inline void Sim_Cpu32::Op_Move() {
    uint32_t v = m_src.Value();
    if (m_src.size == sz::U64) {
        v = m_src.pair[1];
    }
    m_dstWrite.SetValue(v);
    // The decode table decides about the flags, which is why Op_Mov, Op_Movec and Op_Moves can
    // share this body after their privilege check.
    if (m_entry->setsConditionCodes) {
        SetNZ(v, m_dstWrite.size);
        FlagV() = 0;
        FlagC() = 0;
    }
}

// Loading an address register takes all 32 bits, so a word is sign-extended, and the flags stay as
// they were.
[[gnu::always_inline]] inline void Sim_Cpu32::Op_Movea() {
    const uint32_t v =
        m_src.size == sz::U16 ? static_cast<uint32_t>(static_cast<int16_t>(m_src.Value16())) : m_src.value32;
    m_dstWrite.size = sz::U32;
    m_dstWrite.SetValue(v);
}

void Sim_Cpu32::Op_Mov() {
    if (Privileged("A priviledge violation exception occured")) {
        Op_Move();
    }
}

void Sim_Cpu32::Op_Movec() {
    if (Privileged("A priviledge violation exception occured")) {
        Op_Move();
    }
}

void Sim_Cpu32::Op_Movem() {
    // For a store the registers are the source, so the write record is turned into the multiple
    // class and PutMultiple does the work. For a load GetMultiple has already filled the registers
    // during the destination read.
    if (m_src.operandClass == oc::MULTIPLE) {
        m_dstWrite.operandClass = oc::MULTIPLE;
        m_dstWrite.addressOnly = 0;
    }
}

// Uses the address alone; the source is never read for its value here, and no flag changes.
[[gnu::always_inline]] inline void Sim_Cpu32::Op_Lea() {
    m_dstWrite.size = sz::U32;
    m_dstWrite.SetValue(m_src.address);
}

void Sim_Cpu32::Op_Pea() {
    Push(m_src.address, sz::U32);
}

void Sim_Cpu32::Op_Exg() {
    // Both values were captured in the operand records before this runs. One register can be
    // overwritten at once while the other gets its value through the normal write, and no
    // temporary is needed.
    uint32_t& source = m_src.operandClass == oc::REG_AX ? RegA(m_src.reg) : RegD(m_src.reg);
    source = m_dstRead.value32;
    m_dstWrite.SetValue(m_src.value32);
}

void Sim_Cpu32::Op_Swap() {
    const uint32_t v = m_dstRead.value32;
    const uint32_t r = (v << 16) | (v >> 16);
    m_dstWrite.SetValue(r);
    FlagN() = (r >> 31) & 1;
    // Swapping halves cannot turn zero into nonzero, so testing the old value is enough.
    // 0x12345678 becomes 0x56781234.
    FlagZ() = v == 0 ? 1 : 0;
    FlagV() = 0;
    FlagC() = 0;
}

void Sim_Cpu32::Op_Ext() {
    const uint32_t v = m_dstRead.value32;
    uint32_t r = 0;
    // EXTB goes from byte to long. Otherwise the size names the result: a word result comes from
    // the low byte, 0x80 giving 0xFF80, and a long result from the low word.
    if (m_entry->instruction == in::EXTB) {
        r = static_cast<uint32_t>(static_cast<int8_t>(v));
    } else if (m_dstRead.size == sz::U16) {
        r = static_cast<uint16_t>(static_cast<int8_t>(v));
    } else {
        r = static_cast<uint32_t>(static_cast<int16_t>(v));
    }
    m_dstWrite.SetValue(r);
    SetNZ(r, m_dstRead.size);
    FlagV() = 0;
    FlagC() = 0;
}

[[gnu::always_inline]] inline void Sim_Cpu32::Op_Clr() {
    m_dstWrite.SetValue(0);
    FlagN() = 0;
    FlagZ() = 1;
    FlagV() = 0;
    FlagC() = 0;
}

[[gnu::always_inline]] inline void Sim_Cpu32::Op_Tst() {
    if (m_entry->setsConditionCodes) {
        SetNZ(m_src.Value(), m_src.size);
    }
    FlagV() = 0;
    FlagC() = 0;
}

void Sim_Cpu32::Op_Scc() {
    // The table keeps the condition in sub, offset by CONDITION_BASE. The result is a whole byte
    // of ones or zeros, and the flags are only read.
    m_dstWrite.SetValue(Condition(static_cast<uint32_t>(m_entry->sub - su::CONDITION_BASE)) ? 0xFF : 0x00);
}

// The flags describe the byte as it was before bit 7 is set, so a program can tell whether it was
// the first to claim it.
void Sim_Cpu32::Op_Tas() {
    const uint32_t v = m_dstRead.Value8();
    SetNZ(v, sz::U8);
    FlagV() = 0;
    FlagC() = 0;
    m_dstWrite.SetValue(v | 0x80);
}

// One body for the eight shifts and rotates. A count of zero leaves the value and X alone and
// clears C, except that ROXL and ROXR copy X into C. V is cleared first, and ASL alone can set it
// again.
[[gnu::always_inline]] inline void Sim_Cpu32::Op_Shift() {
    const int32_t size = m_dstRead.size;
    const uint32_t width = SizeBits(size);
    const uint32_t mask = SizeMask(size);
    const uint32_t sign = SignBit(size);
    const uint32_t v = m_dstRead.Value() & mask;
    // A count in a register is taken modulo 64, so it can exceed the width. The branches below
    // deal with that separately, since C++ does not define a shift by the full width.
    const uint32_t c = m_src.operandClass == oc::REG_DX ? (m_src.value32 & 63u) : m_src.value32;
    uint32_t r = v;
    uint8_t carry = 0;
    FlagV() = 0;
    switch (m_entry->instruction) {
    case in::ASL:
    case in::LSL:
        if (c != 0) {
            r = c >= width ? 0u : (v << c) & mask;
            // The carry is the last bit shifted out: bit 0 of the operand when the count equals
            // the width, and zero beyond that.
            carry = c <= width ? static_cast<uint8_t>((v >> (width - c)) & 1u) : 0;
            FlagX() = carry;
            if (m_entry->instruction == in::ASL) {
                if (c >= width) {
                    FlagV() = v != 0 ? 1 : 0;
                } else {
                    // The top c + 1 bits must all agree for the sign to stay put.
                    const uint32_t top = (v >> (width - 1 - c)) & ((2u << c) - 1u);
                    // Byte 0x81 shifted left once has top bits 10, which disagree, so V is set;
                    // the result is 0x02 with C set. For a long shifted by 31 the mask 2u << 31
                    // wraps to zero, and subtracting 1 gives all 32 bits as intended.
                    FlagV() = (top != 0 && top != ((2u << c) - 1u)) ? 1 : 0;
                }
            }
        }
        break;
    case in::ASR:
        if (c != 0) {
            const bool negative = (v & sign) != 0;
            if (c >= width) {
                r = negative ? mask : 0u;
                carry = negative ? 1 : 0;
            } else {
                // The vacated bits are filled with the sign. Byte 0x90 shifted by 2 gives 0x24 and
                // a fill of 0xC0, together 0xE4.
                const uint32_t fill = negative ? (mask << (width - c)) & mask : 0u;
                r = (v >> c) | fill;
                carry = static_cast<uint8_t>((v >> (c - 1)) & 1u);
            }
            FlagX() = carry;
        }
        break;
    case in::LSR:
        if (c != 0) {
            r = c >= width ? 0u : v >> c;
            // With a count equal to the width the last bit out is the top one; any larger count
            // gives zero.
            carry = c <= width ? static_cast<uint8_t>((v >> (c - 1)) & 1u) : 0;
            FlagX() = carry;
        }
        break;
    case in::ROL:
    case in::ROR:
        if (c != 0) {
            // Whole turns change nothing, so the count is reduced to the width. C is still taken
            // from the result when the remainder is 0, and X is not involved. Byte 0x81 rotated
            // left once is 0x03 with C set.
            const uint32_t k = c % width;
            if (k != 0) {
                r = m_entry->instruction == in::ROL ? ((v << k) | (v >> (width - k))) & mask
                                                    : ((v >> k) | (v << (width - k))) & mask;
            }
            carry = m_entry->instruction == in::ROL ? (r & 1u) : ((r & sign) ? 1 : 0);
        }
        break;
    default: { // ROXL, ROXR
        // X takes part in the ring, so the cycle is one longer than the width: 9, 17 or 33. Byte
        // 0x80 with X set, rotated left once, becomes 0x01 with X set again.
        const uint32_t k = c % (width + 1);
        uint32_t x = FlagX();
        for (uint32_t i = 0; i < k; ++i) {
            if (m_entry->instruction == in::ROXL) {
                const uint32_t out = (r & sign) ? 1u : 0u;
                r = ((r << 1) | x) & mask;
                x = out;
            } else {
                const uint32_t out = r & 1u;
                r = (r >> 1) | (x ? sign : 0u);
                x = out;
            }
        }
        FlagX() = static_cast<uint8_t>(x);
        carry = static_cast<uint8_t>(x);
        break;
    }
    }
    FlagC() = carry;
    SetNZ(r, size);
    m_dstWrite.SetValue(r);
}

void Sim_Cpu32::Op_Bit() {
    // The bit number wraps: modulo 8 for a byte operand and 32 otherwise, so bit 9 of a byte means
    // bit 1.
    const uint32_t bit = m_src.Value() & (m_dstRead.size == sz::U8 ? 7u : 31u);
    const uint32_t v = m_dstRead.Value();
    const uint32_t m = 1u << bit;
    // Z reports the bit as it was before the change, and no other flag is altered. BTST matches
    // none of the cases below and keeps the value.
    FlagZ() = (v & m) ? 0 : 1;
    uint32_t r = v;
    if (m_entry->instruction == in::BCHG) {
        r = v ^ m;
    } else if (m_entry->instruction == in::BCLR) {
        r = v & ~m;
    } else if (m_entry->instruction == in::BSET) {
        r = v | m;
    }
    m_dstWrite.SetValue(r);
}

void Sim_Cpu32::Op_Mul() {
    int32_t sub = m_entry->sub;
    // The long form is not told apart by its opcode: extension bit 11 says signed and bit 10 asks
    // for the full 64-bit product.
    if (sub == su::NONE) {
        const bool sign = (m_extension & 0x0800) != 0;
        sub = (m_extension & 0x0400) ? (sign ? su::S32_32_64 : su::U32_32_64)
                                     : (sign ? su::S32_32_32 : su::U32_32_32);
    }
    FlagV() = 0;
    FlagC() = 0;
    if (sub == su::U16_16_32 || sub == su::S16_16_32) {
        const uint32_t s = m_src.Value16();
        const uint32_t d = m_dstRead.Value16();
        // The largest unsigned product, 0xFFFF * 0xFFFF = 0xFFFE0001, fits 32 bits, so the word
        // forms cannot overflow and V stays clear.
        const uint32_t p = sub == su::U16_16_32
                               ? s * d
                               : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(s)) *
                                                       static_cast<int32_t>(static_cast<int16_t>(d)));
        m_dstWrite.size = sz::U32;
        m_dstWrite.SetValue(p);
        SetNZ(p, sz::U32);
        return;
    }
    const bool isSigned = sub == su::S32_32_32 || sub == su::S32_32_64;
    const uint32_t s = m_src.value32;
    const uint32_t d = m_dstRead.pair[1];
    const uint64_t p = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(s)) *
                                                        static_cast<int64_t>(static_cast<int32_t>(d)))
                                : static_cast<uint64_t>(s) * d;
    const uint32_t low = static_cast<uint32_t>(p);
    const uint32_t high = static_cast<uint32_t>(p >> 32);
    m_dstWrite.size = sz::U64;
    if (sub == su::U32_32_32 || sub == su::S32_32_32) {
        m_dstWrite.pair[0] = m_dstRead.pair[0];
        m_dstWrite.pair[1] = low;
        SetNZ(low, sz::U32);
        // V reports a product that does not fit the 32 bits kept. Signed, the high half must
        // repeat the low half's sign: 0x10000 * 0x10000 has a low half of 0 and a high half of 1,
        // so V is set.
        FlagV() = isSigned ? (high != (static_cast<int32_t>(low) < 0 ? 0xFFFFFFFFu : 0u) ? 1 : 0)
                           : (high != 0 ? 1 : 0);
        // Dh is written back as it was.
        return;
    }
    if ((m_extension & 7) == ((m_extension >> 12) & 7)) {
        TheScreen().Warning("Illegal opcode, Long multiply with dh==dl\nResults are undefined per Freescale",
                            "");
    }
    m_dstWrite.pair[0] = high;
    m_dstWrite.pair[1] = low;
    // With all 64 bits kept, N is the top bit of the pair and Z tests the whole product.
    FlagN() = static_cast<uint8_t>(high >> 31);
    FlagZ() = p == 0 ? 1 : 0;
}

void Sim_Cpu32::Op_Div() {
    int32_t sub = m_entry->sub;
    const int32_t q = (m_extension >> 12) & 7;
    const int32_t rr = m_extension & 7;
    // The long forms are sorted out by the extension word: bit 11 signed, bit 10 a 64-bit
    // dividend. Without bit 10, equal register fields mean that no remainder is wanted.
    if (sub == su::NONE) {
        const bool sign = (m_extension & 0x0800) != 0;
        if (m_extension & 0x0400) {
            sub = sign ? su::S64_32_32R_32Q : su::U64_32_32R_32Q;
        } else if (q == rr) {
            sub = sign ? su::S32_32_0R_32Q : su::U32_32_0R_32Q;
        } else {
            sub = sign ? su::S32_32_32R_32Q : su::U32_32_32R_32Q;
        }
    }
    const bool word = sub == su::U32_16_16R_16Q || sub == su::S32_16_16R_16Q;
    const uint32_t divisor = word ? m_src.Value16() : m_src.value32;
    FlagC() = 0;
    if (divisor == 0) {
        FlagN() = 0;
        FlagZ() = 0;
        FlagV() = 0;
        // The length is kept, so the frame returns to the instruction after the divide, while the
        // format 2 part records the divide's own address.
        Exception(cpu32_exception::ZERO_DIVIDE, 5, FORMAT_2);
        m_dstWrite.operandClass = oc::NONE;
        WarnIf(ALERT_ON_ZERO_DIVIDE, "A divide by zero exception has been encountered");
        return;
    }
    const bool isSigned = sub == su::S32_16_16R_16Q || sub == su::S32_32_0R_32Q ||
                          sub == su::S64_32_32R_32Q || sub == su::S32_32_32R_32Q;
    // A quotient that overflows leaves the registers as they were.
    auto overflow = [this]() {
        FlagV() = 1;
        m_dstWrite.operandClass = oc::NONE;
    };
    if (word) {
        const uint32_t d = m_dstRead.value32;
        if (isSigned) {
            // Dividing in 64 bits lets 0x80000000 / -1 come out as 2147483648 and be rejected by
            // the range test; as a 32-bit division it would be undefined on the host.
            const int64_t dividend = static_cast<int32_t>(d);
            const int64_t dv = static_cast<int16_t>(divisor);
            const int64_t quotient = dividend / dv;
            const int64_t remainder = dividend % dv;
            if (quotient < -32768 || quotient > 32767) {
                overflow();
                return;
            }
            // The remainder goes in the upper word and the quotient in the lower: 100 / 7 gives
            // 0x0002000E. The signed remainder takes the dividend's sign.
            const uint32_t r =
                (static_cast<uint32_t>(remainder) << 16) | (static_cast<uint32_t>(quotient) & 0xFFFF);
            m_dstWrite.SetValue(r);
            FlagN() = (quotient & 0x8000) ? 1 : 0;
            FlagZ() = (quotient & 0xFFFF) == 0 ? 1 : 0;
        } else {
            const uint32_t quotient = d / divisor;
            const uint32_t remainder = d % divisor;
            if (quotient > 0xFFFF) {
                overflow();
                return;
            }
            m_dstWrite.SetValue((remainder << 16) | quotient);
            FlagN() = (quotient & 0x8000) ? 1 : 0;
            FlagZ() = quotient == 0 ? 1 : 0;
        }
        m_dstWrite.size = sz::U32;
        FlagV() = 0;
        return;
    }
    const bool wide = sub == su::S64_32_32R_32Q || sub == su::U64_32_32R_32Q;
    const bool quotientOnly = sub == su::S32_32_0R_32Q || sub == su::U32_32_0R_32Q;
    // GetOperand delivers a single register in value32 and two registers as a pair, so the
    // dividend is looked for where that form left it. Without a 64-bit dividend pair[0] is not
    // used.
    const uint32_t low = quotientOnly ? m_dstRead.value32 : m_dstRead.pair[1];
    const uint32_t high = quotientOnly ? 0 : m_dstRead.pair[0];
    uint32_t quotient = 0;
    uint32_t remainder = 0;
    if (isSigned) {
        // 128 bits are needed for the most negative 64-bit dividend divided by -1, whose quotient
        // does not fit 64 bits.
        const __int128 dividend =
            wide ? static_cast<__int128>(static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low))
                 : static_cast<__int128>(static_cast<int32_t>(low));
        const __int128 dv = static_cast<int32_t>(divisor);
        const __int128 qq = dividend / dv;
        if (qq < INT32_MIN || qq > INT32_MAX) {
            overflow();
            return;
        }
        quotient = static_cast<uint32_t>(static_cast<int32_t>(qq));
        remainder = static_cast<uint32_t>(static_cast<int32_t>(dividend % dv));
    } else {
        const uint64_t dividend = wide ? (static_cast<uint64_t>(high) << 32) | low : low;
        const uint64_t qq = dividend / divisor;
        if (qq > 0xFFFFFFFFu) {
            overflow();
            return;
        }
        quotient = static_cast<uint32_t>(qq);
        remainder = static_cast<uint32_t>(dividend % divisor);
    }
    FlagV() = 0;
    FlagN() = static_cast<uint8_t>(quotient >> 31);
    FlagZ() = quotient == 0 ? 1 : 0;
    if (quotientOnly) {
        m_dstWrite.SetValue(quotient);
    } else {
        m_dstWrite.size = sz::U64;
        // PutOperand stores pair[0] in the register of extension bits 2 to 0 and pair[1] in that
        // of bits 14 to 12, the quotient last.
        m_dstWrite.pair[0] = remainder;
        m_dstWrite.pair[1] = quotient;
    }
}

// Traps when the register is negative or above the bound, both read as signed values of the
// source's size. With a bound of 10, a value of 11 traps with N clear and -1 traps with N set. The
// register is not written.
void Sim_Cpu32::Op_Chk() {
    const int32_t bound = SignExtend(m_src.Value(), m_src.size);
    const int32_t value = SignExtend(m_dstRead.Value(), m_src.size);
    m_dstWrite.operandClass = oc::NONE;
    const bool out = value < 0 || value > bound;
    FlagN() = (value < 0 || value <= bound) ? 1 : 0;
    if (out) {
        Exception(cpu32_exception::CHK, 6, FORMAT_2);
        m_dstWrite.operandClass = oc::NONE;
        WarnIf(ALERT_ON_CHK_CHK2, "A CHK instruction exception has been encountered");
    }
}

void Sim_Cpu32::Op_Chk2() {
    m_dstWrite.operandClass = oc::NONE;
    const int32_t size = m_src.size;
    const bool addressRegister = (m_extension & 0x8000) != 0;
    const int32_t r = (m_extension >> 12) & 7;
    uint32_t upper = 0;
    // The source read fetched just the first bound. The second follows directly: for words at
    // 0x1000 it is at 0x1002.
    if (!Access(m_src.address + SizeBytes(size), m_dataFC,
                size == sz::U8    ? MEM_READ_8
                : size == sz::U16 ? MEM_READ_16
                                  : MEM_READ_32,
                upper, &m_src)) {
        return;
    }
    uint32_t lower = m_src.Value();
    uint32_t value = 0;
    if (addressRegister) {
        // An address register is compared whole, so the bounds are extended to 32 bits. A data
        // register is instead cut down to the operand size along with its bounds.
        lower = static_cast<uint32_t>(SignExtend(lower, size));
        upper = static_cast<uint32_t>(SignExtend(upper, size));
        value = RegA(r);
    } else {
        lower &= SizeMask(size);
        upper &= SizeMask(size);
        value = RegD(r) & SizeMask(size);
    }
    FlagZ() = (value == lower || value == upper) ? 1 : 0;
    FlagN() = value & 1u;
    FlagV() = (value >> 1) & 1u;
    if (lower > upper) {
        FlagC() = 0;
        WarnIf(ALERT_ON_BAD_CHK2_CMP2_PAIR, "Ill-formed CHK2 or CMP2 bounds pair (Bounds1>Bounds2)");
        return;
    }
    FlagC() = (value < lower || value > upper) ? 1 : 0;
    // CMP2 shares this body, and extension bit 11 marks the trapping form. CMP2 stops at the
    // flags.
    if (FlagC() && (m_extension & 0x0800)) {
        Exception(cpu32_exception::CHK, 6, FORMAT_2);
        m_dstWrite.operandClass = oc::NONE;
        WarnIf(ALERT_ON_CHK_CHK2, "A CHK2 instruction exception has been encountered");
    }
}

void Sim_Cpu32::Op_Moves() {
    if (!Privileged("A priviledge violation exception occured")) {
        return;
    }
    Op_Move();
    // Writing the status register back unchanged looks idle, but it makes vtt_WriteStatusFlags
    // derive the function codes again, which ends the use of SFC or DFC that Step set up.
    vtt_WriteStatusFlags(PackStatusRegister());
}

// Reads one table entry as a signed or unsigned number in 64 bits, giving the interpolation room
// for its products. False means a fault, and value is not set.
bool Sim_Cpu32::ReadTableEntry(uint32_t address, int32_t size, bool isSigned, int64_t& value) {
    uint32_t raw = 0;
    if (!Access(address, m_dataFC,
                size == sz::U8    ? MEM_READ_8
                : size == sz::U16 ? MEM_READ_16
                                  : MEM_READ_32,
                raw, &m_src)) {
        return false;
    }
    value =
        isSigned ? static_cast<int64_t>(SignExtend(raw, size)) : static_cast<int64_t>(raw & SizeMask(size));
    return true;
}

// Interpolates between two neighbouring entries, y0 + (y1 - y0) * f / 256. In the table form bits
// 15 to 8 of the data register choose the entry and bits 7 to 0 are f. The write is cancelled at
// the start and named again once both entries are read, so a fault on the way leaves the register
// alone.
void Sim_Cpu32::Op_Tbl() {
    const int32_t size = m_src.size;
    const int32_t dx = (m_extension >> 12) & 7;
    m_dstWrite.operandClass = oc::NONE;
    if (((m_extension >> 6) & 3) == 3) {
        TheScreen().Warning("Bad size, Sim_Cpu32::Instr_TBL()", "");
        return;
    }
    const bool isSigned = (m_extension & 0x0800) != 0;
    const bool rounded = (m_extension & 0x0400) == 0;
    const uint32_t reg = RegD(dx);
    const int64_t f = reg & 0xFF;
    int64_t y0 = 0;
    int64_t y1 = 0;
    if (m_src.operandClass == oc::DOUBLE_DX_V2) {
        y0 =
            isSigned ? SignExtend(m_src.pair[0], size) : static_cast<int64_t>(m_src.pair[0] & SizeMask(size));
        y1 =
            isSigned ? SignExtend(m_src.pair[1], size) : static_cast<int64_t>(m_src.pair[1] & SizeMask(size));
    } else {
        // Register value 0x0240 chooses entry 2, which for words lies 4 bytes into the table, and
        // gives f = 64.
        const uint32_t at = m_src.address + ((reg >> 8) & 0xFF) * SizeBytes(size);
        if (!ReadTableEntry(at, size, isSigned, y0) ||
            !ReadTableEntry(at + SizeBytes(size), size, isSigned, y1)) {
            return;
        }
    }
    m_dstWrite.operandClass = oc::REG_DX;
    m_dstWrite.reg = dx;
    FlagC() = 0;
    FlagV() = 0;
    uint32_t result = 0;
    int32_t resultSize = sz::U32;
    if (size != sz::U32) {
        int64_t d = (y1 - y0) * f;
        if (rounded) {
            // Taking 1 off a falling difference makes an exact half round with the slope and not
            // always upwards.
            if (d < 0) {
                d -= 1;
            }
            const int64_t r = y0 * 256 + d;
            // Bit 7 of the sum is the first fraction bit and rounds it. With y0 = 10, y1 = 20 and
            // f = 64 the sum is 2560 + 640 = 3200, which is 12.5, and the result is 13.
            result = static_cast<uint32_t>((r >> 8) + ((r >> 7) & 1)) & SizeMask(size);
            resultSize = size;
            SetNZ(result, size);
        } else {
            const int64_t r = y0 * 256 + d;
            // Without rounding the 8 fraction bits are kept, so a byte gives 16 bits and a word
            // 24. The signed forms are then extended to the whole register. The 12.5 of the
            // example above would be stored as 0x0C80.
            const uint32_t bits = size == sz::U8 ? 16u : 24u;
            const uint32_t low = static_cast<uint32_t>(r) & ((1u << bits) - 1u);
            const uint32_t top = 1u << (bits - 1);
            result = isSigned && (low & top) ? low | ~((1u << bits) - 1u) : low;
            FlagN() = isSigned ? ((result >> 31) & 1u) : 0;
            FlagZ() = result == 0 ? 1 : 0;
        }
    } else {
        // The low bytes and the upper 24 bits are interpolated apart, so nothing overflows 32 bits.
        const int64_t y0High = isSigned ? (y0 >> 8) : static_cast<int64_t>(static_cast<uint32_t>(y0) >> 8);
        const int64_t y1High = isSigned ? (y1 >> 8) : static_cast<int64_t>(static_cast<uint32_t>(y1) >> 8);
        int64_t l = ((y1 & 0xFF) - (y0 & 0xFF)) * f;
        // h is the whole part of the difference times f / 256 and l its remaining 8 fraction bits.
        // From 0x100 to 0x180 with f = 0x80, the low bytes give 0x4000, so h is 0x40, l is 0 and
        // the result is 0x140.
        int64_t h = (y1High - y0High) * f + (l >> 8);
        l &= 0xFF;
        if (rounded) {
            int64_t sum = 0;
            if (isSigned) {
                sum = y0 + h + (((h < 0 && l > 0x80) || (h >= 0 && l >= 0x80)) ? 1 : 0);
            } else {
                if (h < 0) {
                    l -= 1;
                    if (l < 0) {
                        l = 0;
                        h -= 1;
                    }
                }
                sum = y0 + h + ((l >> 7) & 1);
            }
            result = static_cast<uint32_t>(sum);
        } else if (isSigned) {
            const int64_t base = static_cast<int32_t>(static_cast<uint32_t>(y0 + h));
            result = static_cast<uint32_t>(l + base * 256);
            const int64_t top = base >> 24;
            FlagV() = (top < -1 || top > 1) ? 1 : 0;
        } else {
            result = static_cast<uint32_t>(y0 * 256 + (y1 - y0) * f);
            FlagV() = (static_cast<uint32_t>(y0) & 0xFF000000u) != 0 ? 1 : 0;
        }
        FlagN() = (result >> 31) & 1u;
        FlagZ() = result == 0 ? 1 : 0;
    }
    m_dstWrite.size = resultSize;
    m_dstWrite.SetValue(result);
}

// Works in plain decimal: the digits are turned into a number, the sum or difference is taken
// there, and the result is encoded again. An invalid digit brings a warning, if enabled, and is
// still used with its binary weight.
void Sim_Cpu32::Op_Bcd() {
    auto number = [](uint32_t b) {
        if ((b >= 0xA0 || (b & 0x0F) > 9) && AlertOn(ALERT_ON_BAD_BCD_NUM)) {
            TheScreen().Warning("Bad Binary Coded Decimal (BCD) number encountered during a BCD instruction",
                                "");
        }
        return static_cast<int32_t>((b >> 4) * 10 + (b & 0x0F));
    };
    auto encode = [](int32_t v) { return static_cast<uint32_t>(((v / 10) % 10) << 4 | (v % 10)); };
    const int32_t x = FlagX();
    const int32_t d = number(m_dstRead.Value8());
    uint32_t r = 0;
    uint8_t carry = 0;
    if (m_entry->instruction == in::ABCD) {
        // 0x58 + 0x47 is 58 + 47 = 105, which gives 0x05 with C and X set.
        const int32_t sum = d + number(m_src.Value8()) + x;
        carry = sum > 99 ? 1 : 0;
        r = encode(sum % 100);
    } else if (m_entry->instruction == in::SBCD) {
        const int32_t s = number(m_src.Value8());
        int32_t dd = d;
        // A borrow adds 100 before subtracting: 0x12 - 0x34 becomes 112 - 34 = 78, that is 0x78
        // with C and X set.
        if (dd < s + x) {
            carry = 1;
            dd += 100;
        }
        r = encode(dd - s - x);
    } else if (d + x != 0) {
        carry = 1;
        r = encode(100 - d - x);
    }
    FlagC() = carry;
    FlagX() = carry;
    FlagN() = (r & 0x80) ? 1 : 0;
    FlagV() = 0;
    // Z is cleared for a nonzero result and otherwise left, so a chain of bytes reports whether
    // the whole number is zero.
    if (r != 0) {
        FlagZ() = 0;
    }
    m_dstWrite.SetValue(r);
}

[[gnu::always_inline]] inline void Sim_Cpu32::Op_Branch() {
    // BRA is tested first, since it needs no condition. Displacements count from the word after
    // the opcode whatever their size: at 0x1000 a displacement of -2 branches back to 0x1000.
    if (m_entry->instruction == in::BRA ||
        Condition(static_cast<uint32_t>(m_entry->sub - su::CONDITION_BASE))) {
        SetBranch(RegPC() + 2 + m_src.value32);
    }
}

void Sim_Cpu32::Op_Bsr() {
    // The return address is beyond any displacement word, whereas the target counts from the
    // opcode's address plus 2. If the push faults no branch is made and Step raises the exception.
    if (Push(RegPC() + static_cast<uint32_t>(m_length), sz::U32)) {
        SetBranch(RegPC() + 2 + m_src.value32);
    }
}

[[gnu::always_inline]] inline void Sim_Cpu32::Op_Dbcc() {
    // A true condition ends the loop with the counter untouched.
    if (Condition(static_cast<uint32_t>(m_entry->sub - su::CONDITION_BASE))) {
        return;
    }
    uint32_t& reg = RegD(m_src.reg);
    const uint32_t old = reg & 0xFFFF;
    // Just the low word counts. The test uses the value before the decrement, so a counter of 2
    // branches at 2 and at 1 and falls through at 0, leaving 0xFFFF: the body runs one time more
    // than the starting count.
    reg = (reg & 0xFFFF0000u) | ((old - 1) & 0xFFFF);
    if (old != 0) {
        SetBranch(RegPC() + 2 + m_dstRead.value32);
    }
}

void Sim_Cpu32::Op_Jmp() {
    SetBranch(m_src.address);
}

void Sim_Cpu32::Op_Jsr() {
    // The target was computed during the source read, before A7 moves, so an address based on A7
    // uses its old value.
    if (Push(RegPC() + static_cast<uint32_t>(m_length), sz::U32)) {
        SetBranch(m_src.address);
    }
}

void Sim_Cpu32::Op_Rt() {
    if (m_entry->sub == su::RESTORE_CCR) {
        uint32_t ccr = 0;
        if (!Pop(ccr, sz::U16)) {
            return;
        }
        // The word popped for RTR restores the flags alone; its upper byte is ignored, so a user
        // program cannot raise its privilege with it.
        vtt_WriteStatusFlags((PackStatusRegister() & 0xFF00u) | (ccr & 0xFFu));
    }
    uint32_t target = 0;
    if (!Pop(target, sz::U32)) {
        return;
    }
    if (m_entry->sub == su::DEALLOCATE) {
        // RTD drops its arguments after the return address has been popped. The displacement was
        // read as the source operand before any of the pops.
        RegA(7) += static_cast<uint32_t>(static_cast<int16_t>(m_src.Value16()));
    }
    SetBranch(target);
}

void Sim_Cpu32::Op_Rte() {
    if (!Privileged("An RTE instruction was executed while at the USER priviledge level resulting in a "
                    "priviledge violation exception")) {
        return;
    }
    // Nothing changes until the whole frame has been read: the format word comes first to learn
    // whether the frame is known, then the status register and the PC. A read that fails here
    // halts the CPU.
    const uint32_t sp = RegA(7);
    uint32_t format = 0;
    if (!Access(sp + 6, m_dataFC, MEM_READ_16, format, &m_src)) {
        DoubleBusFault();
        return;
    }
    const uint32_t kind = format & 0xF000;
    // An unrecognised format raises vector 14 with A7 still at the frame, so that the handler can
    // examine it.
    if (kind != FORMAT_0 && kind != FORMAT_2 && kind != FORMAT_C) {
        m_length = 0;
        Exception(cpu32_exception::FRAME_ERROR, 14, FORMAT_0);
        m_dstWrite.operandClass = oc::NONE;
        WarnIf(ALERT_ON_FRAME_ERROR,
               "An exception stack framing error has occured.\nThis generally occurs when "
               "the supervisor stack pointer has been corrupted\nor when the CPU is "
               "executing out in the weeds.");
        return;
    }
    uint32_t sr = 0;
    uint32_t pc = 0;
    if (!Access(sp, m_dataFC, MEM_READ_16, sr, &m_src) ||
        !Access(sp + 2, m_dataFC, MEM_READ_32, pc, &m_src)) {
        DoubleBusFault();
        return;
    }
    // A7 must move before the status register is written, because that write may switch A7 to the
    // user stack. The sizes match what Exception pushes: 8 bytes, 12 for format 2 and 24 for
    // format C.
    RegA(7) = sp + 8 + (kind == FORMAT_2 ? 4u : kind == FORMAT_C ? 16u : 0u);
    vtt_WriteStatusFlags(sr);
    SetBranch(pc);
}

void Sim_Cpu32::Op_Link() {
    m_dstWrite.operandClass = oc::NONE;
    if (!Push(RegA(m_src.reg), sz::U32)) {
        return;
    }
    // The register first saves its old value on the stack, then marks the frame, and only then is
    // room made. With A7 at 0x2000 and a displacement of -8, the old value goes to 0x1FFC, the
    // register becomes 0x1FFC and A7 0x1FF4.
    RegA(m_src.reg) = RegA(7);
    RegA(7) += static_cast<uint32_t>(SignExtend(m_dstRead.Value(), m_dstRead.size));
}

void Sim_Cpu32::Op_Unlk() {
    const uint32_t saved = RegA(7);
    RegA(7) = RegA(m_src.reg);
    uint32_t value = 0;
    if (!Pop(value, sz::U32)) {
        // A7 was moved to the frame before the pop; on a fault it returns to its old value so that
        // the instruction can run again.
        RegA(7) = saved;
        return;
    }
    RegA(m_src.reg) = value;
}

void Sim_Cpu32::Op_Trap() {
    m_dstWrite.operandClass = oc::NONE;
    if (m_entry->sub == su::NONE) {
        // TRAP #0 to #15 use vectors 32 to 47, so TRAP #3 is vector 35.
        const uint32_t vector = 32 + (m_src.value32 & 15);
        // When backdoor scripting claims this vector, the script named through A0 runs in place of
        // the exception. The charges are flushed first so that it sees the current time.
        if (IsBackdoorScripting() && GetMailboxAddress() == vector) {
            FlushCharges();
            DoOneBackdoorScriptHeader(RegA(0));
            return;
        }
        // A trap that is taken has a higher minimum than the table's figure, which stays in force
        // for a conditional trap not taken.
        m_minCycles = 38;
        Exception(cpu32_exception::TRAP, static_cast<int32_t>(vector), FORMAT_0);
        return;
    }
    const bool taken = m_entry->sub == su::OVERFLOW
                           ? FlagV() != 0
                           : Condition(static_cast<uint32_t>(m_entry->sub - su::CONDITION_BASE));
    if (taken) {
        m_minCycles = 38;
        // TRAPV and TRAPcc share vector 7. The length is kept, so the handler returns to the
        // following instruction.
        Exception(cpu32_exception::TRAP, 7, FORMAT_2);
    }
}

void Sim_Cpu32::Op_Nop() {}

void Sim_Cpu32::Op_Reset() {
    Privileged("A priviledge violation exception occured");
}

void Sim_Cpu32::Op_Stop() {
    if (!Privileged("A priviledge violation exception occured")) {
        return;
    }
    TheScreen().Warning(m_entry->instruction == in::STOP
                            ? "The STOP instruction is not supported\nat the supervisor priviledge level."
                            : "The LPSTOP instruction is not supported\nat the supervisor priviledge level.",
                        "");
}

void Sim_Cpu32::Op_Bkpt() {
    WarnIf(ALERT_ON_BKPNT_INSTR, "A breakpoint instruction has been encountered");
}

void Sim_Cpu32::Op_Bgnd() {
    // Step returns at the BGND word before it dispatches anything, so a call here is reported as
    // an internal error.
    TheScreen().InternalError("The BGND instruction has been encountered", "");
}

void Sim_Cpu32::Op_Illegal() {
    // All four cases report the instruction's own address. An emulator for A-line or F-line words
    // reads the word there and has to move the return address on itself.
    m_length = 0;
    m_dstWrite.operandClass = oc::NONE;
    // The word 0x4AFC and unassigned opcodes share vector 4 and differ just in the trace kind and
    // the message. A-line words use vector 10 and F-line words 11.
    if (m_opcode == 0x4AFC) {
        Exception(cpu32_exception::LEGAL_ILLEGAL, 4, FORMAT_0);
        WarnIf(ALERT_ON_ILLEGAL_INSTR,
               "The \"legal\" version of an illegal instruction encountered.  This is the version Freescale\n"
               "recommends be used when forcing an illegal instruction exception");
    } else if ((m_opcode & 0xF000) == 0xA000) {
        Exception(cpu32_exception::LINE_A_F, 10, FORMAT_0);
        WarnIf(ALERT_ON_A_F_LINE_FAULT,
               "An \"A-Line Emulator Fault\" version of an illegal instruction has been "
               "encountered.\nYou are probably executing in the weeds.");
    } else if ((m_opcode & 0xF000) == 0xF000) {
        Exception(cpu32_exception::LINE_A_F, 11, FORMAT_0);
        WarnIf(
            ALERT_ON_A_F_LINE_FAULT,
            "An \"F-Line Emulator Fault\" version of an illegal instruction has been encountered.\nYou are "
            "probably executing in the weeds.\n\nThis often occurs when you are executing at a location in "
            "memory that does have a memory device.\nCheck your build file (the file used to create your "
            "source code)\nagainst the Vrex build file (the file used to describe your simulated CPU32 "
            "target.)");
    } else {
        Exception(cpu32_exception::ILLEGAL_ILLEGAL, 4, FORMAT_0);
        WarnIf(ALERT_ON_ILLEGAL_ILLEGAL, kIllegalIllegal);
    }
}

// Answers the bus window's questions about the last step. Just reads, direction 0, within this id
// range are handled; the rest go to the base class. The range test depends on SRC_TEXT and
// DST_WRITE_CYCLES being the lowest and highest of the bus_view ids used below.
int32_t Sim_Cpu32::vtt_SettingxAccess(Setting_Access_Data& data) {
    if (data.direction != 0 || data.id < bus_view::SRC_TEXT || data.id > bus_view::DST_WRITE_CYCLES) {
        return Top_Cpu32::vtt_SettingxAccess(data);
    }
    // An index outside its table falls back to row 0. A negative number becomes a huge unsigned
    // one and so takes the same way out.
    auto row = [](uint32_t index, uint32_t count) { return index < count ? index : 0u; };
    auto number = [&data](uint32_t value) {
        data.value8 = static_cast<uint8_t>(value);
        data.value16 = static_cast<uint16_t>(value);
        data.value32 = value;
    };
    data.valid = 1;
    const char* name = "";
    bool usable = false;
    switch (data.id) {
    case bus_view::SRC_TEXT:
    case bus_view::DST_READ_TEXT:
    case bus_view::DST_WRITE_TEXT: {
        Cpu32Operand& op = data.id == bus_view::SRC_TEXT        ? m_src
                           : data.id == bus_view::DST_READ_TEXT ? m_dstRead
                                                                : m_dstWrite;
        RenderOperand(op);
        data.text = op.text;
        break;
    }
    case bus_view::INSTRUCTION:
        data.text =
            g_cpu32InstructionTable[row(static_cast<uint32_t>(m_entry->instruction), in::COUNT)].description;
        break;
    case bus_view::SUB_INSTRUCTION:
        data.text =
            g_cpu32SubInstructionTable[row(static_cast<uint32_t>(m_entry->sub), su::COUNT)].description;
        break;
    case bus_view::SIZE:
        // The size shown is that of the write record, which operations may have changed: a word
        // multiply shows as a long because its product is one.
        data.text = g_cpu32SizeTable[row(static_cast<uint32_t>(m_dstWrite.size), sz::COUNT)].description;
        break;
    case bus_view::SRC_CLASS:
    case bus_view::DST_CLASS: {
        // The class shown comes from the read record, since the write record's class is set to
        // NONE whenever an operation cancels its result.
        const Cpu32Operand& op = data.id == bus_view::SRC_CLASS ? m_src : m_dstRead;
        data.text =
            g_cpu32OperandClassTable[row(static_cast<uint32_t>(op.operandClass), oc::COUNT)].description;
        break;
    }
    case bus_view::SRC_SPACE:
    case bus_view::DST_SPACE: {
        const Cpu32Operand& op = data.id == bus_view::SRC_SPACE ? m_src : m_dstRead;
        vtt_GetAddressSpaceName(static_cast<int32_t>(op.functionCode), name, usable);
        data.text = name;
        number(usable ? 1 : 0);
        break;
    }
    case bus_view::FETCH_CYCLES:
        number(static_cast<uint32_t>(m_fetch.busCycles));
        break;
    case bus_view::SRC_CYCLES:
        number(static_cast<uint32_t>(m_src.busCycles));
        break;
    case bus_view::DST_READ_CYCLES:
        number(static_cast<uint32_t>(m_dstRead.busCycles));
        break;
    case bus_view::MIN_CYCLES:
        number(static_cast<uint32_t>(m_minCycles));
        break;
    default:
        number(static_cast<uint32_t>(m_dstWrite.busCycles));
        break;
    }
    return 0;
}
