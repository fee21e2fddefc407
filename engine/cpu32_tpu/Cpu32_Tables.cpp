/*
 * Turns every 16-bit opcode word into a ready-made description, so that decoding an instruction
 * later is a single array lookup. Four constant tables give names and texts for instructions,
 * sub-instructions, sizes and operand classes, and the decoded entries refer to them by row
 * number. For each word, Decode picks a rule function by the top four bits; that function matches
 * bit patterns, checks the addressing mode against a category mask and fills in the entry. Words
 * that no rule accepts become illegal instructions. The finished table is built on first request
 * and shared from then on.
 */
#include "engine/cpu32_tpu/Cpu32_Tables.h"

#include "common/Screen.h"

#include <initializer_list>
#include <memory>

// Several names are only stems that a sub-instruction suffix completes: RT with S is RTS, DB with
// NE is DBNE, and MOV with E is MOVE. That is why MOVE and MOV both have rows.
constexpr std::array<Cpu32InstructionRow, cpu32_instr::COUNT> g_cpu32InstructionTable = {{
    {0, "UNKNOWN", "Unknown, Unrecognized, or Invalid Instruction", 0},
    {1, "ABCD", "Add Decimal with Extend", 0},
    {2, "ADD", "Add", 0},
    {3, "ADDA", "Add Address", 0},
    {4, "AND", "Logical AND", 0},
    {5, "ANDI", "AND Immediate to the Status Register (Privileged)", 0},
    {6, "ASL", "Arithmetic Shift Left", 0},
    {7, "ASR", "Arithmetic Shift Right", 0},
    {8, "B", "Branch Conditionally", 0},
    {9, "BCHG", "Test a Bit and Change", 0},
    {10, "BCLR", "Test a Bit and Clear", 0},
    {11, "BGND", "Enter Background Mode", 0},
    {12, "BKPT", "Breakpoint", 0},
    {13, "BRA", "Branch Always", 0},
    {14, "BSET", "Test a Bit and Set", 0},
    {15, "BSR", "Branch to Subroutine", 0},
    {16, "BTST", "Test a Bit", 0},
    {17, "CHK", "Check Register Against Bounds", 0},
    {18, "CHK2", "Check Register Against Bounds,2", 0},
    {19, "CLR", "Clear an Operand", 0},
    {20, "CMP", "Compare", 0},
    {21, "CMPA", "Compare and Address", 0},
    {22, "CMP2", "Compare Register Against Bounds", 0},
    {23, "DB", "Test, Dec, Branch", 1},
    {24, "DIV", "Divide", 0},
    {25, "EOR", "Exclusive OR", 0},
    {26, "EORI", "Exlusive OR Immediate to Status Register (Privileged)", 0},
    {27, "EXG", "Exchange Registers", 0},
    {28, "EXT", "Sign Extend", 0},
    {29, "EXTB", "Sign Extend Byte to Long Word", 0},
    {30, "ILLEGAL", "Illegal Instruction", 0},
    {31, "JMP", "Jump", 1},
    {32, "JSR", "Jump to Subroutine", 1},
    {33, "LEA", "Load Effective Address", 0},
    {34, "LINK", "Link and Allocate", 0},
    {35, "LPSTOP", "Low Power Stop", 1},
    {36, "LSL", "Logical Shift Left", 0},
    {37, "LSR", "Logical Shift Right", 0},
    {38, "MOVE", "Move Data from Source to Destination", 0},
    {39, "MOVEA", "Move Address to Address Register", 0},
    {40, "MOV", "Move", 0},
    {41, "MOVEC", "Move Control Register (Privileged)", 0},
    {42, "MOVEM", "Move Multiple Registers", 0},
    {43, "MOVES", "Move Address Space (Privileged)", 0},
    {44, "MUL", "Multiply", 0},
    {45, "NBCD", "Negate Decimal with Extend", 0},
    {46, "NEG", "Negate", 0},
    {47, "NOP", "No Operation", 0},
    {48, "NOT", "Logical Complement", 0},
    {49, "OR", "Inclusive Logical OR", 0},
    {50, "ORI", "OR Immediate to the Status Register (Privileged)", 0},
    {51, "PEA", "Push Effective Address", 0},
    {52, "RESET", "Reset External Devices (Privileged)", 0},
    {53, "ROL", "Rotate Left without Extend", 0},
    {54, "ROR", "Rotate Right without Extend", 0},
    {55, "ROXL", "Rotate Left with Extend", 0},
    {56, "ROXR", "Rotate Right with Extend", 0},
    {57, "RT", "Return", 1},
    {58, "RTE", "Return from Exception (Privileged)", 0},
    {59, "SBCD", "Subtract Decimal with Extend", 0},
    {60, "S", "Set", 1},
    {61, "STOP", "Load Status Register and Stop (Privileged)", 1},
    {62, "SUB", "Subtract", 0},
    {63, "SUBA", "Subtract Address", 0},
    {64, "SWAP", "Swap Register Halves", 1},
    {65, "TBL", "Table Lookup and Interpolate", 0},
    {66, "TAS", "Test and Set an Operand", 0},
    {67, "TRAP", "Trap", 1},
    {68, "TST", "Test an operand", 0},
    {69, "UNLK", "Unlink", 1},
}};

// Suffixes repeat, for example S for both a subroutine return and a signed form, so a form is
// identified by its row number and not by its suffix. Rows 43 to 58 follow the processor's
// condition codes 0 to 15; code 7, equal, is row 50. Line5 and Line6 compute the row by addition,
// so this order must hold.
constexpr std::array<Cpu32SubInstructionRow, cpu32_sub::COUNT> g_cpu32SubInstructionTable = {{
    {0, "", "NONE", ""},
    {1, "", "UNKNOWN", "For unknown reasons the sub-instruction cannot be resolved."},
    {2, "", "ADDRESS", "Address"},
    {3, "I", "IMMEDIATE", "Immediate"},
    {4, "Q", "QUICK", "Quick"},
    {5, "X", "EXTEND", "Extended"},
    {6, "M", "MEMORY", "Memory"},
    {7, "D", "DEALLOCATE", "from Subroutine and Deallocate"},
    {8, "S", "SUBROUTINE", "from Subroutine"},
    {9, "R", "RESTORE_CCR", "from Subroutine and Restore condition codes (CCR)"},
    {10, "V", "OVERFLOW", "on Overflow"},
    {11, "S", "SIGNEDX", "Signed"},
    {12, "U", "UNSIGNEDX", "Unsigned"},
    {13, "P", "PERIPHERAL", "(Peripheral)"},
    {14, "U", "U32_16_16R_16Q", "Unsigned (32/16==>16r:16q)"},
    {15, "U", "U32_32_0R_32Q", "Unsigned (32/32==>32q)"},
    {16, "U", "U64_32_32R_32Q", "Unsigned Quad (64/32==>32r:32q)"},
    {17, "UL", "U32_32_32R_32Q", "Unsigned Long (32/32==>32r:32q)"},
    {18, "S", "S32_16_16R_16Q", "Signed (32/16==>16r:16q)"},
    {19, "S", "S32_32_0R_32Q", "Signed (32/32==>32q)"},
    {20, "S", "S64_32_32R_32Q", "Signed Quad (64/32==>32r:32q)"},
    {21, "SL", "S32_32_32R_32Q", "Signed Long (32/32==>32r:32q)"},
    {22, "U", "U16_16_32", "Unsigned (16*16==>32)"},
    {23, "U", "U32_32_32", "Unsigned (32*32==>32, MSL discarded)"},
    {24, "U", "U32_32_64", "Unsigned (32*32==>64)"},
    {25, "S", "S16_16_32", "Signed (16*16==>32)"},
    {26, "S", "S32_32_32", "Signed (32*32==>32, MSL discarded)"},
    {27, "S", "S32_32_64", "Signed (32*32==>64)"},
    {28, "S", "SIGNED_ROUNDED_ADDR", "Signed and Rounded"},
    {29, "SN", "SIGNED_NOT_ROUNDED_ADDR", "Signed and NOT Rounded"},
    {30, "U", "UNSIGNED_ROUNDED_ADDR", "Unsigned and Rounded"},
    {31, "UN", "UNSIGNED_NOT_ROUNDED_ADDR", "Unsigned and NOT Rounded"},
    {32, "S", "SIGNED_ROUNDED_REG", "Signed and Rounded (Register Interpolate)"},
    {33, "SN", "SIGNED_NOT_ROUNDED_REG", "Signed and NOT Rounded (Register Interpolate)"},
    {34, "U", "UNSIGNED_ROUNDED_REG", "Unsigned and Rounded (Register Interpolate)"},
    {35, "UN", "UNSIGNED_NOT_ROUNDED_REG", "Unsigned and NOT Rounded (Register Interpolate) "},
    {36, "", "ILLEGAL_IMPLEMENTED", "Forces an Illegal Instruction Trap"},
    {37, "", "ILLEGAL_NOT_IMPLEMENTED", "Causes an Illegal Instruction Trap."},
    {38, "", "REGISTER_INTERPOLATE", "(Register interpolate)"},
    {39, "E", "TO_SR", "to the Status Register (Privileged)"},
    {40, "E", "FROM_SR", "from the Status Register (Privileged)"},
    {41, "E", "TO_USP", "to the User Stack Pointer (Priviledged)"},
    {42, "E", "FROM_USP", "from the User Stack Pointer (Priviledged)"},
    {43, "T", "ALWAYS", "on Always True,  (1)"},
    {44, "F", "NEVER", "on Never True,  (0)"},
    {45, "HI", "HIGH", "on High,  (!C&!Z)"},
    {46, "LS", "LOW_SAME", "on Low or Same,  (C + Z)"},
    {47, "CC", "CARRY_CLEAR", "on Carry Clear,  (!C)"},
    {48, "CS", "CARRY_SET", "on Carry Set,  (C)"},
    {49, "NE", "NOT_EQUAL", "on Not Equal,  (!Z)"},
    {50, "EQ", "EQUAL", "on Equal,  (Z)"},
    {51, "VC", "OVERFLOW_CLEAR", "on Overflow Clear (!V)"},
    {52, "VS", "OVERFLOW_SET", "on Overflow Set (V)"},
    {53, "PL", "PLUS", "on Plus (!N)"},
    {54, "MI", "MINUS", "on Minus,  (N)"},
    {55, "GE", "GREATER_EQUAL", "on Greater or equal,  (N&V + !N&!V)"},
    {56, "LT", "LESS_THAN", "on Less Than,  (N&!V + !N&V)"},
    {57, "GT", "GREATER_THAN", "on Greater Than,  (N&V&!Z + !N&!V&!Z)"},
    {58, "LE", "LESS_EQUAL", "on Less or Equal,  (Z + N&!V + !N&V)"},
}};

// The 64-bit row shares the suffix .L with the 32-bit row, so the printed suffix does not identify
// the size.
constexpr std::array<Cpu32SizeRow, cpu32_size::COUNT> g_cpu32SizeTable = {{
    {0, "", "NONE", "This form of this instruction does not use have a size."},
    {1, "", "UNKNOWN", "For unknown reasons the size of this instruction cannot be resolved."},
    {2, ".B", "U8", "This is an 8 bit (Byte) instruction"},
    {3, ".W", "U16", "This is a 16 bit (Word) instruction"},
    {4, ".L", "U32", "This is a 32 bit (DWord) instruction"},
    {5, ".L", "U64", "This is a 64 bit (QWord) instruction"},
}};

constexpr std::array<Cpu32OperandClassRow, cpu32_class::COUNT> g_cpu32OperandClassTable = {{
    {0, "NONE", "This form of this instruction does not use this operand."},
    {1, "UNKNOWN", "For unknown reasons, this operand cannot be resolved."},
    {2, "INVALID", "!!! THIS IS A BUG !!!."},
    {3, "REG_DX", "Data Register"},
    {4, "REG_AX", "Address Register"},
    {5, "AX_INDIRECT", "Address Register Indirect"},
    {6, "AX_INDIRECT_POST_INC", "Address Register Indirect with Post-Increment"},
    {7, "AX_INDIRECT_PRE_DEC", "Address Register Indirect with Pre-Decrement"},
    {8, "AX_INDIRECT_DATA16", "Address Register Indirect with Data16 Displacement"},
    {9, "AX_INDIRECT_EXTENSION", "Address Register Indirect with Address Extension"},
    {10, "ABSOLUTE_SHORT", "Absolute Short"},
    {11, "ABSOLUTE_LONG", "Absolute Long"},
    {12, "IMMEDIATE_EFF_ADDRESS", "Immediate Effective Address"},
    {13, "PC_INDIRECT_DATA16", "Program Counter Indirect with Data16 Displacement"},
    {14, "PC_INDIRECT_EXTENSION", "Program Counter Indirect with Address Extension"},
    {15, "DISPLACEMENT", "Displacement"},
    {16, "IMMEDIATE", "Immediate"},
    {17, "BIT_IMMEDIATE", "Bit Number Immediate"},
    {18, "QUICK_11_9", "Quick, taken from opcode bits 11..9"},
    {19, "QUICK_7_0", "Quick, taken from opcode bits 7..0"},
    {20, "IMMEDIATE_3_0", "Immediate, taken from opcode bits 3..0"},
    {21, "IMMEDIATE_2_0", "Immediate, taken from opcode bits 2..0"},
    {22, "ONE", "A Constant of One."},
    {23, "PERIPHERAL", "Peripheral."},
    {24, "MULTIPLE", "Multiple Registers"},
    {25, "REG_CTRL", "Control Register."},
    {26, "USP", "User Stack Pointer."},
    {27, "DOUBLE_DX_V1", "Data Register Pairs"},
    {28, "DOUBLE_DX_V2", "Data Register Pairs"},
    {29, "SINGLE_RX", "Data/Address Register"},
    {30, "CCR", "Condition Code Register"},
    {31, "SR", "Status Register"},
}};

// Every row carries its row number: the decode rules and the disassembler index the tables by id.
static_assert(Cpu32RowsInOrder(std::span<const Cpu32InstructionRow>(g_cpu32InstructionTable)));
static_assert(Cpu32RowsInOrder(std::span<const Cpu32SubInstructionRow>(g_cpu32SubInstructionTable)));
static_assert(Cpu32RowsInOrder(std::span<const Cpu32SizeRow>(g_cpu32SizeTable)));
static_assert(Cpu32RowsInOrder(std::span<const Cpu32OperandClassRow>(g_cpu32OperandClassTable)));

namespace {

namespace in = cpu32_instr;
namespace su = cpu32_sub;
namespace sz = cpu32_size;
namespace oc = cpu32_class;

// The effective-address field as one index: modes 0 to 6, then 7/0 to 7/4 as 7 to 11; 12 for 7/5 to 7/7.
constexpr uint32_t EaIndex(uint32_t mode, uint32_t reg) {
    // Flattens mode and register into one number, so that a category can be a bit mask. Mode 5
    // gives 5 whatever the register is; mode 7 uses the register as a sub-mode, so 7/1 (absolute
    // long) gives 8 and 7/4 (immediate) gives 11.
    return mode < 7 ? mode : (reg <= 4 ? 7 + reg : 12);
}
// Bits({2, 3}) gives 0xC. Each index has to be below 32 for the shift to be defined; the largest
// one used here is 11.
constexpr uint32_t Bits(std::initializer_list<uint32_t> indexes) {
    uint32_t mask = 0;
    for (uint32_t i : indexes) {
        mask |= 1u << i;
    }
    return mask;
}
// Address categories as masks over the index.
constexpr uint32_t ALL = 0xFFF;
// Everything except a plain address register, 0xFFD.
constexpr uint32_t DATA = ALL & ~Bits({1});
constexpr uint32_t DATA_NO_IMMEDIATE = DATA & ~Bits({11});
// Places that can be written, without address registers: 0x1FD. The program-counter forms 9 and 10
// and the immediate form 11 are left out because they cannot be a destination.
constexpr uint32_t DATA_ALTERABLE = Bits({0, 2, 3, 4, 5, 6, 7, 8});
// Like DATA_ALTERABLE but without data registers. Instructions with this category leave the
// register modes free for another instruction with the same upper bits.
constexpr uint32_t MEMORY_ALTERABLE = Bits({2, 3, 4, 5, 6, 7, 8});
constexpr uint32_t ALTERABLE = Bits({0, 1, 2, 3, 4, 5, 6, 7, 8});
// Modes that name a memory address without changing a register, as jumps and address loads need.
// Register-direct, postincrement, predecrement and immediate forms are excluded.
constexpr uint32_t CONTROL = Bits({2, 5, 6, 7, 8, 9, 10});
// For storing a register list: predecrement is allowed, postincrement and program-counter forms
// are not. The loading direction uses the next mask, which allows postincrement instead.
constexpr uint32_t CONTROL_ALTERABLE_OR_PREDEC = Bits({2, 4, 5, 6, 7, 8});
constexpr uint32_t CONTROL_OR_POSTINC = Bits({2, 3, 5, 6, 7, 8, 9, 10});
constexpr uint32_t ALL_BUT_IMMEDIATE = ALL & ~Bits({11});

// Stands in EaIndex order with twelve entries. Index 12 has no entry, so rules must establish a
// valid index, usually with EaIn, before they look up a class.
constexpr uint8_t kEaClass[12] = {oc::REG_DX,
                                  oc::REG_AX,
                                  oc::AX_INDIRECT,
                                  oc::AX_INDIRECT_POST_INC,
                                  oc::AX_INDIRECT_PRE_DEC,
                                  oc::AX_INDIRECT_DATA16,
                                  oc::AX_INDIRECT_EXTENSION,
                                  oc::ABSOLUTE_SHORT,
                                  oc::ABSOLUTE_LONG,
                                  oc::PC_INDIRECT_DATA16,
                                  oc::PC_INDIRECT_EXTENSION,
                                  oc::IMMEDIATE_EFF_ADDRESS};

// One opcode word and the entry being filled.
struct Word {
    uint32_t w;
    // A reference into the table being built, so a rule's assignments land directly in the final
    // entry.
    Cpu32RunTimeEntry& e;

    // Both bit numbers are inclusive. Field(11, 9) of 0x2200 is 1, the register number in the
    // upper register field.
    uint32_t Field(int high, int low) const { return (w >> low) & ((1u << (high - low + 1)) - 1); }
    uint32_t Line() const { return w >> 12; }
    uint32_t Rn9() const { return Field(11, 9); }
    uint32_t Rn0() const { return Field(2, 0); }
    uint32_t Cc() const { return Field(11, 8); }
    uint32_t Ea() const { return EaIndex(Field(5, 3), Field(2, 0)); }
    // The test against 12 comes first, so an undefined mode fails for any category and EaClass is
    // not reached with it.
    bool EaIn(uint32_t category) const { return Ea() < 12 && ((category >> Ea()) & 1); }
    // bits 7..6 as a size; 11 is none.
    bool Ss(uint8_t& size) const {
        const uint32_t ss = Field(7, 6);
        // The size is stored even when the answer is false, as UNKNOWN. Value 3 is not an error in
        // itself: many opcode groups use it for a different instruction, so the calling rule just
        // does not apply.
        size = ss == 0 ? sz::U8 : ss == 1 ? sz::U16 : ss == 2 ? sz::U32 : sz::UNKNOWN;
        return ss != 3;
    }
    // An address register cannot be a byte operand. Rules whose category includes index 1 need
    // this extra check.
    bool NoByteAn(uint8_t size) const { return !(size == sz::U8 && Field(5, 3) == 1); }
    uint8_t EaClass() const { return kEaClass[Ea()]; }

    // Leaves the operands and the flags alone; whatever a rule does not set keeps the value from
    // the default entry assigned in build_cpu32_run_time_table.
    void Set(uint8_t instruction, uint8_t sub, uint8_t size, int32_t cycles) {
        e.instruction = instruction;
        e.sub = sub;
        e.size = size;
        e.cycles = cycles;
    }
    // With the default register argument the entry says that no register number comes from the
    // opcode word, either because the operand has none or because it is named in an extension
    // word.
    void Src(uint8_t cls, uint8_t reg = CPU32_NO_REGISTER) {
        e.source = cls;
        e.sourceRegister = reg;
    }
    void Dst(uint8_t cls, uint8_t reg = CPU32_NO_REGISTER) {
        e.destination = cls;
        e.destinationRegister = reg;
    }
    // The low three bits are stored as the register even for mode 7, where they are the sub-mode:
    // an absolute long operand gets register 1. The class tells how to read the number.
    void SrcEa() { Src(EaClass(), static_cast<uint8_t>(Rn0())); }
    void DstEa() { Dst(EaClass(), static_cast<uint8_t>(Rn0())); }
    uint8_t R9() const { return static_cast<uint8_t>(Rn9()); }
    uint8_t R0() const { return static_cast<uint8_t>(Rn0()); }
    void NoOperands() {
        Src(oc::NONE);
        Dst(oc::NONE);
    }
};

// Covers immediate operations, bit operations and the peripheral and address-space moves, which
// share the top four bits 0. A rule may match the pattern and still fail on the addressing mode,
// in which case control simply goes on to the next one.
bool Line0(Word& o) {
    const uint32_t w = o.w;
    uint8_t size = sz::UNKNOWN;
    // This bound check takes the slot that size value 3 leaves unused in the immediate operations.
    // Its own size is in bits 10 and 9: 0x02D0 has 1 there, so it is a word check with its bounds
    // at (A0).
    if ((w & 0xF9C0) == 0x00C0 && o.Field(10, 9) != 3 && o.EaIn(CONTROL)) {
        const uint32_t s = o.Field(10, 9);
        o.Set(in::CHK2, su::NONE, s == 0 ? sz::U8 : s == 1 ? sz::U16 : sz::U32, 12);
        o.SrcEa();
        // The register to be checked is named in the extension word, so no number is given here.
        o.Dst(oc::SINGLE_RX);
        o.e.extensionWord = 1;
        return true;
    }
    // Mode 1 together with bit 8 is free for this instruction because the bit operations below do
    // not accept address registers. 0x0388 has bit 7 set and bit 6 clear, so it moves a word from
    // D1 to the peripheral address based on A0.
    if ((w & 0xF138) == 0x0108) {
        const bool toMemory = o.Field(7, 7) != 0;
        o.Set(in::MOVE, su::PERIPHERAL, o.Field(6, 6) ? sz::U32 : sz::U16, o.Field(6, 6) ? 15 : 9);
        if (toMemory) {
            o.Src(oc::REG_DX, o.R9());
            o.Dst(oc::PERIPHERAL, o.R0());
            o.e.destinationAddressOnly = 1;
        } else {
            o.Src(oc::PERIPHERAL, o.R0());
            o.Dst(oc::REG_DX, o.R9());
        }
        o.e.setsConditionCodes = 0;
        return true;
    }
    // These words carry the immediate mode 7/4 in the destination field, which DATA_ALTERABLE
    // excludes, so the general immediate rule further down would turn them away.
    if (w == 0x003C || w == 0x023C || w == 0x0A3C) {
        o.Set(w == 0x003C ? in::OR : w == 0x023C ? in::AND : in::EOR, su::IMMEDIATE, sz::U8, 4);
        o.Src(oc::IMMEDIATE);
        o.Dst(oc::CCR);
        o.e.setsConditionCodes = 0;
        return true;
    }
    // The same trick with the size field at word selects the whole status register. These are the
    // privileged forms, with their own instruction rows and a higher cycle count.
    if (w == 0x007C || w == 0x027C || w == 0x0A7C) {
        o.Set(w == 0x007C ? in::ORI : w == 0x027C ? in::ANDI : in::EORI, su::NONE, sz::U16, 12);
        o.Src(oc::IMMEDIATE);
        o.Dst(oc::SR);
        o.e.setsConditionCodes = 0;
        return true;
    }
    const uint32_t high = w >> 8;
    if ((high == 0x00 || high == 0x02 || high == 0x04 || high == 0x06 || high == 0x0A || high == 0x0C) &&
        o.Ss(size) && o.EaIn(DATA_ALTERABLE)) {
        // Indexed by the high byte, so 0x06 finds ADD and 0x0C finds CMP. The zero entries are
        // fillers that the six values admitted above do not reach; admitting another value means
        // filling in its slot.
        constexpr uint8_t kOps[] = {in::OR, 0, in::AND, 0, in::SUB, 0, in::ADD, 0, 0, 0, in::EOR, 0, in::CMP};
        o.Set(kOps[high], su::IMMEDIATE, size, 2);
        o.Src(oc::IMMEDIATE);
        o.DstEa();
        return true;
    }
    const bool bitStatic = (w & 0xFF00) == 0x0800;
    const bool bitDynamic = (w & 0xF100) == 0x0100;
    if (bitStatic || bitDynamic) {
        const uint32_t tt = o.Field(7, 6);
        // Only operation 0, the plain test, leaves its operand unwritten, so it may also use
        // operands that cannot be written. The change, clear and set forms have to store the
        // result.
        const uint32_t category = tt != 0 ? DATA_ALTERABLE : bitStatic ? DATA : DATA_NO_IMMEDIATE;
        if (o.EaIn(category)) {
            constexpr uint8_t kOps[] = {in::BTST, in::BCHG, in::BCLR, in::BSET};
            // In a data register the bit number ranges over 32 bits, in memory over a single byte,
            // so the size follows from the mode and not from a size field.
            o.Set(kOps[tt], su::NONE, o.Field(5, 3) == 0 ? sz::U32 : sz::U8, 4);
            if (bitStatic) {
                o.Src(oc::BIT_IMMEDIATE);
            } else {
                o.Src(oc::REG_DX, o.R9());
            }
            o.DstEa();
            return true;
        }
    }
    if ((w & 0xFF00) == 0x0E00 && o.Ss(size) && o.EaIn(MEMORY_ALTERABLE)) {
        // The direction and the other register are in the extension word. Both operands therefore
        // describe the same effective address, and extensionWord tells the user of the entry to
        // look further.
        o.Set(in::MOVES, su::NONE, size, 11);
        o.SrcEa();
        o.DstEa();
        o.e.setsConditionCodes = 0;
        o.e.extensionWord = 1;
        return true;
    }
    return false;
}

bool LineMove(Word& o) {
    const uint32_t zz = o.Field(13, 12);
    const uint8_t size = zz == 1 ? sz::U8 : zz == 3 ? sz::U16 : sz::U32;
    // Destination mode 1 is the address-register move. It has no byte form, so such words fall
    // through and are rejected by the rule below as well.
    if (o.Field(8, 6) == 1 && zz != 1 && o.EaIn(ALL)) {
        o.Set(in::MOVEA, su::NONE, size, 2);
        o.SrcEa();
        o.Dst(oc::REG_AX, o.R9());
        return true;
    }
    // The destination field is mirrored, with the register above the mode. In 0x13C0 bits 8 to 6
    // are 7 and bits 11 to 9 are 1, which gives index 8: a byte move from D0 to an absolute long
    // address.
    const uint32_t destination = EaIndex(o.Field(8, 6), o.Field(11, 9));
    if (destination < 12 && ((DATA_ALTERABLE >> destination) & 1) && o.EaIn(ALL) && o.NoByteAn(size)) {
        o.Set(in::MOVE, su::NONE, size, 2);
        o.SrcEa();
        o.Dst(kEaClass[destination], o.R9());
        // A move replaces its destination, so the old contents are not needed.
        o.e.destinationAddressOnly = 1;
        return true;
    }
    return false;
}

// Many instructions here share their upper ten bits and differ only in the mode: 0x4840 is SWAP
// with mode 0, BKPT with mode 1 and PEA with mode 2. The category masks and exact patterns keep
// them apart, so widening a category can make two rules claim the same word, and then the earlier
// rule wins.
bool Line4(Word& o) {
    const uint32_t w = o.w;
    uint8_t size = sz::UNKNOWN;
    // When bits 7 and 6 are 3, Ss fails and the word is left for the status and condition-code
    // moves, such as 0x40C0 and 0x44C0 below.
    if (((w & 0xFF00) == 0x4000 || (w & 0xFF00) == 0x4400) && o.Ss(size) && o.EaIn(DATA_ALTERABLE)) {
        o.Set(in::NEG, (w & 0xFF00) == 0x4000 ? su::EXTEND : su::NONE, size, 2);
        o.Src(oc::NONE);
        o.DstEa();
        return true;
    }
    if ((w & 0xF140) == 0x4100 && o.EaIn(DATA)) {
        // Bit 7 set means word and clear means long, so 0x4180 is the word form and 0x4100 the
        // long one.
        o.Set(in::CHK, su::NONE, o.Field(7, 7) ? sz::U16 : sz::U32, 6);
        o.SrcEa();
        o.Dst(oc::REG_DX, o.R9());
        return true;
    }
    if ((w & 0xF1C0) == 0x41C0 && o.EaIn(CONTROL)) {
        o.Set(in::LEA, su::NONE, sz::U32, 2);
        o.SrcEa();
        o.Dst(oc::REG_AX, o.R9());
        // The result is the address itself; the memory it points to is not read. PEA, JSR and JMP
        // set the same flag for the same reason.
        o.e.sourceAddressOnly = 1;
        return true;
    }
    const uint32_t top10 = w & 0xFFC0;
    if (top10 == 0x40C0 && o.EaIn(DATA_ALTERABLE)) {
        // The stem MOV with the suffix E of this sub-instruction spells MOVE. The condition-code
        // moves below use the full MOVE row with no suffix.
        o.Set(in::MOV, su::FROM_SR, sz::U16, 12);
        o.Src(oc::SR);
        o.DstEa();
        o.e.setsConditionCodes = 0;
        return true;
    }
    if ((w & 0xFF00) == 0x4200 && o.Ss(size) && o.EaIn(DATA_ALTERABLE)) {
        o.Set(in::CLR, su::NONE, size, 2);
        o.Src(oc::NONE);
        o.DstEa();
        return true;
    }
    if (top10 == 0x42C0 && o.EaIn(DATA_ALTERABLE)) {
        o.Set(in::MOVE, su::NONE, sz::U16, 4);
        o.Src(oc::CCR);
        o.DstEa();
        o.e.setsConditionCodes = 0;
        return true;
    }
    if (top10 == 0x44C0 && o.EaIn(DATA)) {
        o.Set(in::MOVE, su::NONE, sz::U16, 4);
        o.SrcEa();
        o.Dst(oc::CCR);
        o.e.setsConditionCodes = 0;
        return true;
    }
    if (top10 == 0x46C0 && o.EaIn(DATA)) {
        o.Set(in::MOV, su::TO_SR, sz::U16, 12);
        o.SrcEa();
        o.Dst(oc::SR);
        o.e.setsConditionCodes = 0;
        return true;
    }
    if ((w & 0xFF00) == 0x4600 && o.Ss(size) && o.EaIn(DATA_ALTERABLE)) {
        o.Set(in::NOT, su::NONE, size, 2);
        o.Src(oc::NONE);
        o.DstEa();
        return true;
    }
    if (top10 == 0x4800 && o.EaIn(DATA_ALTERABLE)) {
        o.Set(in::NBCD, su::NONE, sz::U8, 2);
        o.Src(oc::NONE);
        o.DstEa();
        return true;
    }
    const uint32_t top13 = w & 0xFFF8;
    // The breakpoint number is in the low three bits, where a register number would otherwise be,
    // so it is given as an immediate and not as a register.
    if (top13 == 0x4848) {
        o.Set(in::BKPT, su::NONE, sz::NONE, 4);
        o.Src(oc::IMMEDIATE_2_0);
        o.Dst(oc::NONE);
        return true;
    }
    if (top10 == 0x4AC0 && o.EaIn(DATA_ALTERABLE)) {
        o.Set(in::TAS, su::NONE, sz::U8, 8);
        o.Src(oc::NONE);
        o.DstEa();
        return true;
    }
    if (w == 0x4AFC) {
        o.Set(in::ILLEGAL, su::ILLEGAL_IMPLEMENTED, sz::NONE, 25);
        o.NoOperands();
        return true;
    }
    if (top13 == 0x4808 || top13 == 0x4E50) {
        // The two displacement sizes have unrelated opcodes: 0x4808 takes a long displacement and
        // 0x4E50 a word.
        o.Set(in::LINK, su::NONE, top13 == 0x4808 ? sz::U32 : sz::U16, 8);
        o.Src(oc::REG_AX, o.R0());
        o.Dst(oc::IMMEDIATE);
        return true;
    }
    if (top13 == 0x4840) {
        o.Set(in::SWAP, su::NONE, sz::U32, 4);
        o.Src(oc::NONE);
        o.Dst(oc::REG_DX, o.R0());
        return true;
    }
    if (top13 == 0x4880 || top13 == 0x48C0 || top13 == 0x49C0) {
        // The size names the result: 0x4880 widens a byte to a word, 0x48C0 a word to a long, and
        // 0x49C0 a byte directly to a long.
        o.Set(top13 == 0x49C0 ? in::EXTB : in::EXT, su::NONE, top13 == 0x4880 ? sz::U16 : sz::U32, 2);
        o.Src(oc::NONE);
        o.Dst(oc::REG_DX, o.R0());
        return true;
    }
    if (top10 == 0x4840 && o.EaIn(CONTROL)) {
        o.Set(in::PEA, su::NONE, sz::U32, 8);
        o.SrcEa();
        o.Dst(oc::NONE);
        o.e.sourceAddressOnly = 1;
        return true;
    }
    // Stores the registers listed in the mask that follows the opcode. Data-register mode is
    // missing from the category, which keeps these words apart from EXT with the same upper bits.
    if ((w & 0xFF80) == 0x4880 && o.EaIn(CONTROL_ALTERABLE_OR_PREDEC)) {
        o.Set(in::MOVEM, su::NONE, o.Field(6, 6) ? sz::U32 : sz::U16, 8);
        o.Src(oc::MULTIPLE);
        o.DstEa();
        o.e.extensionWord = 1;
        o.e.sourceAddressOnly = 1;
        o.e.destinationAddressOnly = 1;
        return true;
    }
    if ((w & 0xFF80) == 0x4C80 && o.EaIn(CONTROL_OR_POSTINC)) {
        o.Set(in::MOVEM, su::NONE, o.Field(6, 6) ? sz::U32 : sz::U16, 8);
        o.SrcEa();
        o.Dst(oc::MULTIPLE);
        o.e.extensionWord = 1;
        o.e.sourceAddressOnly = 1;
        // The loaded values go to the registers in the mask, not to one destination operand, so
        // the ordinary write of a result is switched off.
        o.e.destinationWriteSuppressed = 1;
        return true;
    }
    // Unlike the other one-operand rules here, this one also takes address registers and
    // program-counter modes, since testing writes nothing. An address register is still refused at
    // byte size.
    if ((w & 0xFF00) == 0x4A00 && o.Ss(size) && o.EaIn(ALL_BUT_IMMEDIATE) && o.NoByteAn(size)) {
        o.Set(in::TST, su::NONE, size, 2);
        o.SrcEa();
        o.Dst(oc::NONE);
        return true;
    }
    if (w == 0x4AFA) {
        o.Set(in::BGND, su::NONE, sz::NONE, 4);
        o.NoOperands();
        return true;
    }
    if ((top10 == 0x4C00 || top10 == 0x4C40) && o.EaIn(DATA)) {
        const bool multiply = top10 == 0x4C00;
        // Whether the operation is signed and whether it uses 64 bits is told by the extension
        // word, so the sub-instruction stays NONE here. The word-sized forms in Line8 and Line12
        // can name it at once.
        o.Set(multiply ? in::MUL : in::DIV, su::NONE, sz::U32, multiply ? 50 : 54);
        o.SrcEa();
        o.Dst(oc::DOUBLE_DX_V1);
        o.e.extensionWord = 1;
        return true;
    }
    // Instructions whose opcode has no variable bits at all, so the whole word is compared. Where
    // a row has an immediate source, the value follows the opcode, as the stack adjustment of
    // 0x4E74 does.
    struct Fixed {
        uint16_t word;
        uint8_t instruction, sub, size, source;
        int32_t cycles;
    };
    constexpr Fixed kFixed[] = {
        {0x4E70, in::RESET, su::NONE, sz::NONE, oc::NONE, 512},
        {0x4E71, in::NOP, su::NONE, sz::NONE, oc::NONE, 2},
        {0x4E72, in::STOP, su::NONE, sz::U16, oc::IMMEDIATE, 10},
        {0x4E73, in::RTE, su::NONE, sz::NONE, oc::NONE, 26},
        {0x4E76, in::TRAP, su::OVERFLOW, sz::NONE, oc::NONE, 2},
        {0x4E74, in::RT, su::DEALLOCATE, sz::U16, oc::IMMEDIATE, 12},
        {0x4E75, in::RT, su::SUBROUTINE, sz::U16, oc::NONE, 12},
        {0x4E77, in::RT, su::RESTORE_CCR, sz::U16, oc::NONE, 14},
    };
    for (const Fixed& f : kFixed) {
        if (w == f.word) {
            o.Set(f.instruction, f.sub, f.size, f.cycles);
            o.Src(f.source);
            o.Dst(oc::NONE);
            return true;
        }
    }
    // The lowest bit gives the direction: 0x4E7A reads a control register into a general one and
    // 0x4E7B writes it. Both registers are named in the extension word.
    if (w == 0x4E7A || w == 0x4E7B) {
        o.Set(in::MOVEC, su::NONE, sz::U32, 14);
        o.Src(w == 0x4E7A ? oc::REG_CTRL : oc::SINGLE_RX);
        o.Dst(w == 0x4E7A ? oc::SINGLE_RX : oc::REG_CTRL);
        o.e.setsConditionCodes = 0;
        o.e.extensionWord = 1;
        return true;
    }
    // Sixteen words, 0x4E40 to 0x4E4F, differing only in the trap number in the low four bits.
    if ((w & 0xFFF0) == 0x4E40) {
        o.Set(in::TRAP, su::NONE, sz::U8, 2);
        o.Src(oc::IMMEDIATE_3_0);
        o.Dst(oc::NONE);
        return true;
    }
    if (top13 == 0x4E60) {
        o.Set(in::MOV, su::TO_USP, sz::U32, 6);
        o.Src(oc::REG_AX, o.R0());
        o.Dst(oc::USP);
        o.e.setsConditionCodes = 0;
        return true;
    }
    if (top13 == 0x4E68) {
        o.Set(in::MOV, su::FROM_USP, sz::U32, 2);
        o.Src(oc::USP);
        o.Dst(oc::REG_AX, o.R0());
        o.e.setsConditionCodes = 0;
        return true;
    }
    if ((top10 == 0x4E80 || top10 == 0x4EC0) && o.EaIn(CONTROL)) {
        const bool call = top10 == 0x4E80;
        o.Set(call ? in::JSR : in::JMP, su::NONE, sz::U32, call ? 12 : 8);
        o.SrcEa();
        o.Dst(oc::NONE);
        o.e.sourceAddressOnly = 1;
        return true;
    }
    if (top13 == 0x4E58) {
        o.Set(in::UNLK, su::NONE, sz::U32, 8);
        o.Src(oc::REG_AX, o.R0());
        o.Dst(oc::NONE);
        return true;
    }
    return false;
}

bool Line5(Word& o) {
    const uint32_t w = o.w;
    // Worked out in advance for the three conditional rules; the quick add and subtract at the end
    // reuse bit 8 as their selector and ignore it. In 0x56C8 the code is 6, so the sub-instruction
    // is not-equal.
    const uint8_t condition = static_cast<uint8_t>(su::CONDITION_BASE + o.Cc());
    // The loop instruction occupies the address-register mode of the conditional set, which
    // DATA_ALTERABLE does not include.
    if ((w & 0xF0F8) == 0x50C8) {
        o.Set(in::DB, condition, sz::U16, 4);
        o.Src(oc::REG_DX, o.R0());
        o.Dst(oc::DISPLACEMENT);
        return true;
    }
    const uint32_t low = w & 0xFF;
    // These low bytes are modes 7/2, 7/3 and 7/4, which the conditional set cannot use as a
    // destination. They mean a trap followed by a word, by a long or by no operand.
    if (low == 0xFA || low == 0xFB || low == 0xFC) {
        o.Set(in::TRAP, condition, low == 0xFA ? sz::U16 : low == 0xFB ? sz::U32 : sz::NONE, 4);
        o.Src(low == 0xFC ? oc::NONE : oc::IMMEDIATE);
        o.Dst(oc::NONE);
        return true;
    }
    if ((w & 0xC0) == 0xC0 && o.EaIn(DATA_ALTERABLE)) {
        o.Set(in::S, condition, sz::U8, 6);
        o.Src(oc::NONE);
        o.DstEa();
        return true;
    }
    uint8_t size = sz::UNKNOWN;
    if (o.Ss(size) && o.EaIn(ALTERABLE) && o.NoByteAn(size)) {
        o.Set(o.Field(8, 8) ? in::SUB : in::ADD, su::QUICK, size, 2);
        o.Src(oc::QUICK_11_9);
        o.DstEa();
        // Adding to or subtracting from an address register leaves the condition codes as they
        // were; any other destination updates them.
        o.e.setsConditionCodes = o.Field(5, 3) == 1 ? 0 : 1;
        return true;
    }
    return false;
}

// Accepts every word with top bits 6. Condition codes 0 and 1, always and never, would make
// useless branches, so those slots belong to BRA and BSR.
bool Line6(Word& o) {
    const uint32_t cc = o.Cc();
    const uint32_t d = o.w & 0xFF;
    o.Set(cc == 0   ? in::BRA
          : cc == 1 ? in::BSR
                    : in::B,
          cc <= 1 ? static_cast<uint8_t>(su::NONE) : static_cast<uint8_t>(su::CONDITION_BASE + cc),
          d == 0      ? sz::U16
          : d == 0xFF ? sz::U32
                      : sz::U8,
          4);
    o.Src(oc::DISPLACEMENT);
    o.Dst(oc::NONE);
    return true;
}

bool Line7(Word& o) {
    // Bit 8 has to be clear in this group, so half of its words end up as illegal instructions.
    if (o.w & 0x0100) {
        return false;
    }
    o.Set(in::MOVE, su::QUICK, sz::U32, 2);
    o.Src(oc::QUICK_7_0);
    o.Dst(oc::REG_DX, o.R9());
    return true;
}

// SBCD, ABCD, SUBX, ADDX: registers or predecrement memory on both sides.
void RegisterOrPredecrement(Word& o) {
    // Bit 3 switches both operands together; mixed forms do not exist. 0xC308 has it set with
    // registers 0 and 1, so it adds the decimal byte at -(A0) to the one at -(A1).
    const uint8_t cls = o.Field(3, 3) ? oc::AX_INDIRECT_PRE_DEC : oc::REG_DX;
    o.Src(cls, o.R0());
    o.Dst(cls, o.R9());
}

// The shared opmode rules of lines 8, 9, 11, 12 and 13.
bool Opmodes(Word& o, uint8_t operation, uint8_t addressOperation) {
    const uint32_t line = o.Line();
    const uint32_t opmode = o.Field(8, 6);
    // Zero as the address operation means the line has none, as for OR and AND; their opmodes 3
    // and 7 are multiply and divide, tested by the callers beforehand.
    if (addressOperation != 0 && (opmode == 3 || opmode == 7) && o.EaIn(ALL)) {
        o.Set(addressOperation, su::ADDRESS, opmode == 3 ? sz::U16 : sz::U32, 2);
        o.SrcEa();
        o.Dst(oc::REG_AX, o.R9());
        return true;
    }
    // The two low opmode bits give the size and bit 2 gives the direction, so opmodes 1 and 5 are
    // both word operations.
    const uint8_t size = (opmode & 3) == 0 ? sz::U8 : (opmode & 3) == 1 ? sz::U16 : sz::U32;
    const bool logical = line == 8 || line == 12;
    // Result into a data register. The logical operations refuse an address register as source;
    // the arithmetic ones allow it except at byte size. 0xD240 has opmode 1 and becomes a word add
    // of D0 to D1.
    if (opmode <= 2 && (logical ? o.EaIn(DATA) : o.EaIn(ALL) && o.NoByteAn(size))) {
        o.Set(operation, su::NONE, size, 2);
        o.SrcEa();
        o.Dst(oc::REG_DX, o.R9());
        return true;
    }
    // Result into memory. Register destinations are excluded because those patterns belong to the
    // extended, decimal and exchange instructions, which the line functions test before calling
    // this.
    if (opmode >= 4 && opmode <= 6 && line != 11 && o.EaIn(MEMORY_ALTERABLE)) {
        o.Set(operation, su::NONE, size, 2);
        o.Src(oc::REG_DX, o.R9());
        o.DstEa();
        return true;
    }
    if (opmode >= 4 && opmode <= 6 && line == 11 && o.EaIn(DATA_ALTERABLE)) {
        o.Set(in::EOR, su::NONE, size, 2);
        o.Src(oc::REG_DX, o.R9());
        o.DstEa();
        return true;
    }
    return false;
}

bool Line8(Word& o) {
    const uint32_t w = o.w;
    // Opmode 3 is the unsigned and opmode 7 the signed division. The quotient and the remainder
    // share the destination register, 16 bits each, as the sub-instruction names record.
    if ((w & 0xF1C0) == 0x80C0 && o.EaIn(DATA)) {
        o.Set(in::DIV, su::U32_16_16R_16Q, sz::U16, 32);
        o.SrcEa();
        o.Dst(oc::REG_DX, o.R9());
        return true;
    }
    if ((w & 0xF1C0) == 0x81C0 && o.EaIn(DATA)) {
        o.Set(in::DIV, su::S32_16_16R_16Q, sz::U16, 42);
        o.SrcEa();
        o.Dst(oc::REG_DX, o.R9());
        return true;
    }
    if ((w & 0xF1F0) == 0x8100) {
        o.Set(in::SBCD, su::NONE, sz::U8, 2);
        RegisterOrPredecrement(o);
        return true;
    }
    return Opmodes(o, in::OR, 0);
}

bool Line9(Word& o) {
    uint8_t size = sz::UNKNOWN;
    // The size check does more than fetch the size: 0x91C0 also matches the mask, but its size
    // field is 3, so it goes on to Opmodes and is decoded as an address subtract. Line13 relies on
    // the same check for addition.
    if ((o.w & 0xF130) == 0x9100 && o.Ss(size)) {
        o.Set(in::SUB, su::EXTEND, size, 4);
        RegisterOrPredecrement(o);
        return true;
    }
    return Opmodes(o, in::SUB, in::SUBA);
}

bool Line11(Word& o) {
    uint8_t size = sz::UNKNOWN;
    // Mode 1 is free among the exclusive-OR opmodes, and the memory compare uses it with
    // postincrement on both sides. Size value 3, as in 0xB1C8, is left for the long address
    // compare.
    if ((o.w & 0xF138) == 0xB108 && o.Ss(size)) {
        o.Set(in::CMP, su::MEMORY, size, 2);
        o.Src(oc::AX_INDIRECT_POST_INC, o.R0());
        o.Dst(oc::AX_INDIRECT_POST_INC, o.R9());
        return true;
    }
    return Opmodes(o, in::CMP, in::CMPA);
}

bool Line12(Word& o) {
    const uint32_t w = o.w;
    // Opmodes 3 and 7 again separate unsigned from signed, as in Line8. Both multiply 16 by 16
    // bits and fill the whole 32-bit destination register.
    if ((w & 0xF1C0) == 0xC0C0 && o.EaIn(DATA)) {
        o.Set(in::MUL, su::U16_16_32, sz::U16, 26);
        o.SrcEa();
        o.Dst(oc::REG_DX, o.R9());
        return true;
    }
    if ((w & 0xF1C0) == 0xC1C0 && o.EaIn(DATA)) {
        o.Set(in::MUL, su::S16_16_32, sz::U16, 26);
        o.SrcEa();
        o.Dst(oc::REG_DX, o.R9());
        return true;
    }
    if ((w & 0xF1F0) == 0xC100) {
        o.Set(in::ABCD, su::NONE, sz::U8, 2);
        RegisterOrPredecrement(o);
        return true;
    }
    const uint32_t exg = w & 0xF1F8;
    // The three patterns exchange two data registers, two address registers, or a data register
    // with an address register. In the mixed form the data register is in bits 11 to 9, so it
    // becomes the source.
    if (exg == 0xC140 || exg == 0xC148 || exg == 0xC188) {
        o.Set(in::EXG, su::NONE, sz::U32, 2);
        o.Src(exg == 0xC148 ? oc::REG_AX : oc::REG_DX, o.R9());
        o.Dst(exg == 0xC140 ? oc::REG_DX : oc::REG_AX, o.R0());
        return true;
    }
    return Opmodes(o, in::AND, 0);
}

bool Line13(Word& o) {
    uint8_t size = sz::UNKNOWN;
    // Follows Line9: size value 3 is not an extended add, and such words pass on to the address
    // add.
    if ((o.w & 0xF130) == 0xD100 && o.Ss(size)) {
        o.Set(in::ADD, su::EXTEND, size, 2);
        RegisterOrPredecrement(o);
        return true;
    }
    return Opmodes(o, in::ADD, in::ADDA);
}

// Shift and rotate of tt (00 AS, 01 LS, 10 ROX, 11 RO) and d (1 left).
uint8_t ShiftOf(uint32_t tt, bool left) {
    constexpr uint8_t kRight[] = {in::ASR, in::LSR, in::ROXR, in::ROR};
    constexpr uint8_t kLeft[] = {in::ASL, in::LSL, in::ROXL, in::ROL};
    return left ? kLeft[tt] : kRight[tt];
}

bool Line14(Word& o) {
    const uint32_t w = o.w;
    // Size value 3 marks the memory form, which shifts one word by one place. The kind of shift is
    // then in bits 10 and 9, since the lower bits hold the address.
    if ((w & 0xF8C0) == 0xE0C0 && o.EaIn(MEMORY_ALTERABLE)) {
        o.Set(ShiftOf(o.Field(10, 9), o.Field(8, 8) != 0), su::NONE, sz::U16, 4);
        o.Src(oc::ONE);
        o.DstEa();
        return true;
    }
    uint8_t size = sz::UNKNOWN;
    if (o.Ss(size)) {
        // In the register form the kind is in bits 4 and 3, and bit 5 chooses between a count in a
        // register and one in the opcode. 0xE348 is a logical left shift of D0 by one place at
        // word size.
        o.Set(ShiftOf(o.Field(4, 3), o.Field(8, 8) != 0), su::NONE, size, 16);
        if (o.Field(5, 5)) {
            o.Src(oc::REG_DX, o.R9());
        } else {
            o.Src(oc::QUICK_11_9);
        }
        o.Dst(oc::REG_DX, o.R0());
        return true;
    }
    return false;
}

bool Line15(Word& o) {
    const uint32_t w = o.w;
    // Has to come before the register form of the table lookup, whose mask 0xFFF8 matches this
    // word too.
    if (w == 0xF800) {
        o.Set(in::LPSTOP, su::NONE, sz::U16, 2);
        o.Src(oc::IMMEDIATE);
        o.Dst(oc::NONE);
        o.e.extensionWord = 1;
        return true;
    }
    if ((w & 0xFFC0) == 0xF800 && o.EaIn(CONTROL)) {
        o.Set(in::TBL, su::NONE, sz::U16, 30);
        o.SrcEa();
        // The destination register is in the extension word, so the class is given without a
        // number.
        o.Dst(oc::REG_DX);
        o.e.extensionWord = 1;
        o.e.sourceAddressOnly = 1;
        return true;
    }
    if ((w & 0xFFF8) == 0xF800) {
        o.Set(in::TBL, su::REGISTER_INTERPOLATE, sz::U16, 30);
        // Interpolates between two data registers: the first is in the opcode and the second in
        // the extension word.
        o.Src(oc::DOUBLE_DX_V2, o.R0());
        o.Dst(oc::REG_DX);
        o.e.extensionWord = 1;
        o.e.sourceAddressOnly = 1;
        return true;
    }
    return false;
}

bool Decode(Word& o) {
    switch (o.Line()) {
    case 0:
        return Line0(o);
    case 1:
    case 2:
    case 3:
        return LineMove(o);
    case 4:
        return Line4(o);
    case 5:
        return Line5(o);
    case 6:
        return Line6(o);
    case 7:
        return Line7(o);
    case 8:
        return Line8(o);
    case 9:
        return Line9(o);
    case 11:
        return Line11(o);
    case 12:
        return Line12(o);
    case 13:
        return Line13(o);
    case 14:
        return Line14(o);
    case 15:
        return Line15(o);
    default:
        return false;
    }
}

} // namespace

// The table index is the opcode word itself, so a lookup needs no search. The table passed in is
// completely overwritten.
void build_cpu32_run_time_table(Cpu32RunTimeTable& table) {
    for (uint32_t w = 0; w < table.size(); ++w) {
        Cpu32RunTimeEntry& entry = table[w];
        // Resets the entry first, since the rules set only what differs from the defaults and rely
        // on them for the rest.
        entry = Cpu32RunTimeEntry{};
        Word word{w, entry};
        if (!Decode(word)) {
            // Rules write to the entry only after they have matched, so a rejected word still
            // holds defaults. It gets the same 25 cycles as the real ILLEGAL opcode but another
            // sub-instruction, which keeps the two apart.
            entry.instruction = in::ILLEGAL;
            entry.sub = su::ILLEGAL_NOT_IMPLEMENTED;
            entry.size = sz::NONE;
            entry.source = oc::NONE;
            entry.destination = oc::NONE;
            entry.cycles = 25;
            continue;
        }
        // Worked out before missing cycles are replaced below; the other order would hide that
        // fault. An accepted entry with an unknown size or operand means that a rule above is
        // incomplete.
        const bool incomplete = entry.size == sz::UNKNOWN || entry.source == oc::UNKNOWN ||
                                entry.destination == oc::UNKNOWN || entry.cycles == CPU32_NO_CYCLES;
        if (entry.cycles == CPU32_NO_CYCLES) {
            entry.cycles = 25;
        }
        if (incomplete) {
            TheScreen().InternalError("Error in CPU32 Run Time Table", "");
        }
    }
}

const Cpu32RunTimeTable& g_cpu32RunTimeTable() {
    // Built on the first call and kept until the program ends, so later calls cost only the
    // static's check. The table is on the heap because it is too large to build comfortably on the
    // stack.
    static const std::unique_ptr<Cpu32RunTimeTable> table = [] {
        auto built = std::make_unique<Cpu32RunTimeTable>();
        build_cpu32_run_time_table(*built);
        return built;
    }();
    return *table;
}
