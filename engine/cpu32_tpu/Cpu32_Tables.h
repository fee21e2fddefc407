#pragma once
// The CPU32 instruction set, described once: four vocabulary tables (instructions, sub-instructions,
// sizes, operand classes) and the run-time decode table that gives every 16-bit opcode word its entry.
// The simulator's step and the disassembler learn everything about an opcode word's bits from its entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cpu32_instr {
enum : uint8_t {
    UNKNOWN,
    ABCD,
    ADD,
    ADDA,
    AND,
    ANDI,
    ASL,
    ASR,
    B,
    BCHG,
    BCLR,
    BGND,
    BKPT,
    BRA,
    BSET,
    BSR,
    BTST,
    CHK,
    CHK2,
    CLR,
    CMP,
    CMPA,
    CMP2,
    DB,
    DIV,
    EOR,
    EORI,
    EXG,
    EXT,
    EXTB,
    ILLEGAL,
    JMP,
    JSR,
    LEA,
    LINK,
    LPSTOP,
    LSL,
    LSR,
    MOVE,
    MOVEA,
    MOV,
    MOVEC,
    MOVEM,
    MOVES,
    MUL,
    NBCD,
    NEG,
    NOP,
    NOT,
    OR,
    ORI,
    PEA,
    RESET,
    ROL,
    ROR,
    ROXL,
    ROXR,
    RT,
    RTE,
    SBCD,
    S,
    STOP,
    SUB,
    SUBA,
    SWAP,
    TBL,
    TAS,
    TRAP,
    TST,
    UNLK,
    COUNT
};
} // namespace cpu32_instr

namespace cpu32_sub {
enum : uint8_t {
    NONE,
    UNKNOWN,
    ADDRESS,
    IMMEDIATE,
    QUICK,
    EXTEND,
    MEMORY,
    DEALLOCATE,
    SUBROUTINE,
    RESTORE_CCR,
    OVERFLOW,
    SIGNEDX,
    UNSIGNEDX,
    PERIPHERAL,
    U32_16_16R_16Q,
    U32_32_0R_32Q,
    U64_32_32R_32Q,
    U32_32_32R_32Q,
    S32_16_16R_16Q,
    S32_32_0R_32Q,
    S64_32_32R_32Q,
    S32_32_32R_32Q,
    U16_16_32,
    U32_32_32,
    U32_32_64,
    S16_16_32,
    S32_32_32,
    S32_32_64,
    SIGNED_ROUNDED_ADDR,
    SIGNED_NOT_ROUNDED_ADDR,
    UNSIGNED_ROUNDED_ADDR,
    UNSIGNED_NOT_ROUNDED_ADDR,
    SIGNED_ROUNDED_REG,
    SIGNED_NOT_ROUNDED_REG,
    UNSIGNED_ROUNDED_REG,
    UNSIGNED_NOT_ROUNDED_REG,
    ILLEGAL_IMPLEMENTED,
    ILLEGAL_NOT_IMPLEMENTED,
    REGISTER_INTERPOLATE,
    TO_SR,
    FROM_SR,
    TO_USP,
    FROM_USP,
    ALWAYS,
    NEVER,
    HIGH,
    LOW_SAME,
    CARRY_CLEAR,
    CARRY_SET,
    NOT_EQUAL,
    EQUAL,
    OVERFLOW_CLEAR,
    OVERFLOW_SET,
    PLUS,
    MINUS,
    GREATER_EQUAL,
    LESS_THAN,
    GREATER_THAN,
    LESS_EQUAL,
    COUNT
};
// The condition codes 0 to 15 in code order.
constexpr uint8_t CONDITION_BASE = ALWAYS;
} // namespace cpu32_sub

namespace cpu32_size {
enum : uint8_t { NONE, UNKNOWN, U8, U16, U32, U64, COUNT };
} // namespace cpu32_size

namespace cpu32_class {
enum : uint8_t {
    NONE,
    UNKNOWN,
    INVALID,
    REG_DX,
    REG_AX,
    AX_INDIRECT,
    AX_INDIRECT_POST_INC,
    AX_INDIRECT_PRE_DEC,
    AX_INDIRECT_DATA16,
    AX_INDIRECT_EXTENSION,
    ABSOLUTE_SHORT,
    ABSOLUTE_LONG,
    IMMEDIATE_EFF_ADDRESS,
    PC_INDIRECT_DATA16,
    PC_INDIRECT_EXTENSION,
    DISPLACEMENT,
    IMMEDIATE,
    BIT_IMMEDIATE,
    QUICK_11_9,
    QUICK_7_0,
    IMMEDIATE_3_0,
    IMMEDIATE_2_0,
    ONE,
    PERIPHERAL,
    MULTIPLE,
    REG_CTRL,
    USP,
    DOUBLE_DX_V1,
    DOUBLE_DX_V2,
    SINGLE_RX,
    CCR,
    SR,
    COUNT
};
} // namespace cpu32_class

struct Cpu32InstructionRow {
    uint32_t id;
    const char* mnemonic;
    const char* description;
    uint8_t noSizeSuffix;
};

struct Cpu32SubInstructionRow {
    uint32_t id;
    const char* suffix;
    const char* name;
    const char* description;
};

struct Cpu32SizeRow {
    uint32_t id;
    const char* suffix;
    const char* name;
    const char* description;
};

struct Cpu32OperandClassRow {
    uint32_t id;
    const char* name;
    const char* description;
};

extern const std::array<Cpu32InstructionRow, cpu32_instr::COUNT> g_cpu32InstructionTable;
extern const std::array<Cpu32SubInstructionRow, cpu32_sub::COUNT> g_cpu32SubInstructionTable;
extern const std::array<Cpu32SizeRow, cpu32_size::COUNT> g_cpu32SizeTable;
extern const std::array<Cpu32OperandClassRow, cpu32_class::COUNT> g_cpu32OperandClassTable;

// True when every row carries its own row number.
template <class Row> constexpr bool Cpu32RowsInOrder(std::span<const Row> rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id != i) {
            return false;
        }
    }
    return true;
}

constexpr uint8_t CPU32_NO_REGISTER = 0xFF;
constexpr int32_t CPU32_NO_CYCLES = -1;

struct Cpu32RunTimeEntry {
    uint8_t instruction = cpu32_instr::UNKNOWN;
    uint8_t sub = cpu32_sub::NONE;
    uint8_t size = cpu32_size::UNKNOWN;
    uint8_t source = cpu32_class::UNKNOWN;
    uint8_t destination = cpu32_class::UNKNOWN;
    uint8_t sourceRegister = CPU32_NO_REGISTER;
    uint8_t destinationRegister = CPU32_NO_REGISTER;
    uint8_t setsConditionCodes = 1;
    uint8_t extensionWord = 0;
    uint8_t sourceAddressOnly = 0;
    uint8_t destinationAddressOnly = 0;
    uint8_t destinationWriteSuppressed = 0;
    int32_t cycles = CPU32_NO_CYCLES;
};
static_assert(sizeof(Cpu32RunTimeEntry) == 16, "one 16-byte entry per opcode word");

using Cpu32RunTimeTable = std::array<Cpu32RunTimeEntry, 65536>;

// Fills every entry. A word that a rule recognises but leaves with an unknown size or operand class or
// without a cycle count is reported as an internal error, and stored all the same.
void build_cpu32_run_time_table(Cpu32RunTimeTable& table);

// The shared table, built on first use (after the message sink exists) and read-only afterwards.
const Cpu32RunTimeTable& g_cpu32RunTimeTable();

inline const Cpu32RunTimeEntry& Cpu32Decode(uint16_t word) {
    return g_cpu32RunTimeTable()[word];
}

// True for a word that decodes to an instruction (the ILLEGAL opcode 0x4AFC included).
inline bool Cpu32Decodes(const Cpu32RunTimeEntry& entry) {
    return entry.instruction != cpu32_instr::ILLEGAL || entry.sub == cpu32_sub::ILLEGAL_IMPLEMENTED;
}
