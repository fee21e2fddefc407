/*
 * Supplies the constant tables that decode, describe and order the microcore's instructions. An
 * opcode belongs to the row where opcode & mask equals value, and that row's field numbers index
 * the bit-position table, which tells where each operand sits. The row's SI_ id has a rank in the
 * order table, and condition numbers taken from operands index the condition table. Position
 * carries meaning in the tables after the opcode list, so their rows can't be moved or inserted
 * freely. Spd816TableMgr.cpp reads the main tables while the program is still starting, so their
 * initialisers have to stay constant expressions.
 */
#include "Spd816Tables.h"

// clang-format off
const Spd816OpcodeCrack g_spd816OpcodeCrackList[kSpd816CrackRows] = {
    {0xFC40, 0x2800, "add", "Two ALU registers addition to ALU register", {2, 5, 6}, SI_ADD, 1, 1}, // 0
    {0xFC00, 0x1800, "addi", "ALU register addition with immediate value to ALU register", {2, 46, 6}, SI_ADD, 1, 1}, // 1
    {0xFFF8, 0x2EC8, "and", "Bitwise 'AND'", {2, 1}, SI_AND, 1, 1}, // 2
    {0xE007, 0xA000, "cp", "Copy source register to destination register", {8, 9}, SI_CP, 1, 0}, // 3
    {0xFC00, 0x1000, "cwef", "Create Wait Table Entry Far", {16, 48, 52}, SI_CWEF, 1, 0}, // 4
    {0xC000, 0xC000, "cwer", "Create Wait Table Entry Relative", {19, 48, 52}, SI_CWER, 1, 0}, // 5
    {0xC003, 0x8003, "dfsct", "Define pre-driver output shortcuts", {28, 29, 30}, SI_DFSCT, 1, 0}, // 6
    {0xFFFC, 0x360C, "iconf", "Interrupt Configuration", {57}, SI_ICONF, 1, 0}, // 7
    {0xFFFC, 0x3598, "iret", "Return from interrupt", {59, 60}, SI_IRET, 2, 1}, // 8
    {0xFE0F, 0x3A05, "jarf", "Jump far on arithmetic condition", {17, 21}, SI_JARF, 2, 0}, // 9
    {0xFE00, 0x2400, "jarr", "Jump relative on arithmetic condition", {21, 20}, SI_JARR, 2, 0}, // 10
    {0xFC0F, 0x3C04, "jcrf", "Jump far on control register bit condition", {17, 34, 31}, SI_JCRF, 2, 1}, // 11
    {0xFC00, 0x2000, "jcrr", "Jump relative on control register bit condition", {20, 34, 31}, SI_JCRR, 2, 1}, // 12
    {0xFFF7, 0x39A5, "jmpf", "Unconditional Jump Far", {18}, SI_JMPF, 2, 0}, // 13
    {0xFFE0, 0x2F00, "jmpr", "Unconditional Jump Relative", {20}, SI_JMPR, 1, 0}, // 14
    {0xF80F, 0x3800, "jocf", "Jump far on condition", {17, 49}, SI_JOCF, 2, 0}, // 15
    {0xF800, 0x0000, "jocr", "Jump relative on condition", {20, 49}, SI_JOCR, 2, 0}, // 16
    {0xFFE7, 0x3985, "joidf", "Jump far on core", {18, 50}, SI_JOIDF, 2, 1}, // 17
    {0xFFC0, 0x2F40, "joidr", "Jump relative on core", {20, 51}, SI_JOIDR, 2, 1}, // 18
    {0xF80F, 0x3801, "joslf", "Jump far on start condition", {17, 15}, SI_JOSLF, 2, 1}, // 19
    {0xF800, 0x0800, "joslr", "Jump relative on start condition", {20, 15}, SI_JOSLR, 2, 1}, // 20
    {0xFC0F, 0x3C05, "jsrf", "Jump far on status register bit condition", {17, 34, 31}, SI_JSRF, 2, 1}, // 21
    {0xFC00, 0x3000, "jsrr", "Jump relative on status register bit condition", {20, 34, 31}, SI_JSRR, 2, 1}, // 22
    {0xFFF7, 0x39B5, "jtsf", "Jump far to subroutine", {18}, SI_JTSF, 2, 0}, // 23
    {0xFFE0, 0x2F20, "jtsr", "Jump relative to subroutine", {20}, SI_JTSR, 2, 0}, // 24
    {0xC000, 0x4000, "ldcd", "Load counter from data RAM and set outputs", {53, 26, 54, 55, 25, 56}, SI_LDCD, 1, 0}, // 25
    {0xF803, 0x3803, "ldirh", "Load 8-MSB ir register", {11, 12}, SI_LDIRH, 1, 0}, // 26
    {0xF803, 0x3802, "ldirl", "Load 8-LSB ir register", {11, 12}, SI_LDIRL, 1, 0}, // 27
    {0xF003, 0x8000, "ldjr1", "Load jump register 1", {10}, SI_LDJR1, 1, 0}, // 28
    {0xF003, 0x9000, "ldjr2", "Load jump register 2", {10}, SI_LDJR2, 1, 0}, // 29
    {0xC003, 0x8002, "load", "Load register from RAM", {22, 9, 27}, SI_LOAD, 1, 1}, // 30
    {0xFFC0, 0x2D80, "mul", "Multiply, result into mh/ml", {2, 5}, SI_MUL, 1, 1}, // 31
    {0xFF80, 0x2700, "muli", "Multiply immediate, result into mh/ml", {2, 46}, SI_MUL, 1, 1}, // 32
    {0xFFF8, 0x2EC0, "or", "Bitwise 'OR'", {2, 1}, SI_OR, 1, 1}, // 33
    {0xFFF8, 0x2ED8, "not", "Bitwise 'NOT'", {2, 1}, SI_NOT, 1, 1}, // 34
    {0xFFFC, 0x3588, "reqi", "Software interrupt request", {58}, SI_REQI, 1, 1}, // 35
    {0xFFFF, 0x359C, "rfs", "Return from subroutine", {}, SI_RFS, 1, 0}, // 36
    {0xFFF8, 0x3548, "rstreg", "Reset Registers", {40}, SI_RSTREG, 1, 0}, // 37
    {0xFFFF, 0x359D, "rstsl", "Start-latch registers reset", {}, SI_RSTSL, 1, 1}, // 38
    {0xFFC7, 0x3945, "sh32l", "Shift left mh/ml registers by register", {5}, SI_SH32L, 1, 1}, // 39
    {0xFF87, 0x3885, "sh32li", "Shift left mh/ml registers by immediate", {46}, SI_SH32L, 1, 1}, // 40
    {0xFFC7, 0x3905, "sh32r", "Shift right mh/ml registers by register", {5}, SI_SH32R, 1, 1}, // 41
    {0xFF87, 0x3805, "sh32ri", "Shift right mh/ml registers by immediate", {46}, SI_SH32R, 1, 1}, // 42
    {0xFFC0, 0x2E80, "shl", "Shift left op1 by op2", {7, 5}, SI_SHL, 1, 1}, // 43
    {0xFFF8, 0x2EF8, "shl8", "Shift left by 8 bit positions", {4}, SI_SHL8, 1, 1}, // 44
    {0xFF80, 0x2D00, "shli", "Shift left op1 by op2", {7, 46}, SI_SHLI, 1, 1}, // 45
    {0xFFC0, 0x2E00, "shls", "Shift left signed op1 by op2 (msb stays same)", {7, 5}, SI_SHLS, 1, 1}, // 46
    {0xFF80, 0x2C00, "shlsi", "Shift left signed op1 by op2 (msb stays same)", {7, 46}, SI_SHLSI, 1, 1}, // 47
    {0xFFC0, 0x2E40, "shr", "Shift right op1 by op2", {7, 5}, SI_SHR, 1, 1}, // 48
    {0xFFF8, 0x2EF0, "shr8", "Shift right by 8 bit positions", {4}, SI_SHR8, 1, 1}, // 49
    {0xFF80, 0x2C80, "shri", "Shift right op1 by op2", {7, 46}, SI_SHRI, 1, 1}, // 50
    {0xFFC0, 0x2DC0, "shrs", "Shift right signed op1 by op2 (msb stays same)", {7, 5}, SI_SHRS, 1, 1}, // 51
    {0xFF80, 0x2780, "shrsi", "Shift right signed op1 by op2 (msb stays same)", {7, 46}, SI_SHRSI, 1, 1}, // 52
    {0xFFFE, 0x360A, "slab", "Select data RAM indexed Access Register", {24}, SI_SLAB, 1, 1}, // 53
    {0xFFC0, 0x3400, "stab", "Set Data RAM base Address for indexed (XM) accesses", {25}, SI_STAB, 1, 1}, // 54
    {0xFFFC, 0x357C, "stal", "Set ALU Mode", {41}, SI_STAL, 1, 1}, // 55
    {0xFFE8, 0x3740, "stcrb", "Set control register bit", {32, 36}, SI_STCRB, 1, 1}, // 56
    {0xFFFC, 0x358C, "stcrt", "configure inter-channel communications register", {47}, SI_STCRT, 1, 1}, // 57
    {0xFFFE, 0x3542, "stdcctl", "Set DC-DC control mode", {43}, SI_STDCCTL, 1, 0}, // 58
    {0xFFFC, 0x3584, "stdm", "Set DAC register mode access", {44}, SI_STDM, 1, 0}, // 59
    {0xFFC0, 0x3440, "stos", "Set pre-driver output shortcuts", {37, 38, 39}, SI_STOS, 1, 0}, // 60
    {0xFFE0, 0x34E0, "stf", "Set Flag", {32, 35}, SI_STF, 1, 0}, // 61
    {0xFFF0, 0x3530, "stgn", "Set current measure operational amplifier gain", {42, 47}, SI_STGN, 1, 0}, // 62
    {0xFFFE, 0x3592, "stirq", "Set the IRQB pin to interrupt the MCU", {33}, SI_STIRQ, 1, 0}, // 63
    {0xC003, 0x8001, "store", "Store register to Data RAM", {8, 23, 26}, SI_STORE, 1, 1}, // 64
    {0xFFE0, 0x3700, "stsrb", "Set status register bit", {32, 35}, SI_STSRB, 1, 1}, // 65
    {0xFC40, 0x2840, "sub", "Two ALU registers subraction to ALU register", {2, 5, 6}, SI_SUB, 1, 1}, // 66
    {0xFC00, 0x1C00, "subi", "ALU register subraction with immediate value to ALU register", {2, 46, 6}, SI_SUB, 1, 1}, // 67
    {0xFFF8, 0x3560, "swap", "Swap register's high and low bytes", {4}, SI_SWAP, 1, 1}, // 68
    {0xFFF8, 0x3730, "toc2", "Integer to 2's-complement", {4}, SI_TOC2, 1, 1}, // 69
    {0xFFF0, 0x3720, "toint", "2's complement to integer", {4, 13}, SI_TOINT, 1, 1}, // 70
    {0xFFE0, 0x3500, "wait", "Wait until condition satisfied", {45}, SI_WAIT, 2, 0}, // 71
    {0xFFF8, 0x2ED0, "xor", "Bitwise Exclusive-OR (XOR)", {2, 1}, SI_XOR, 1, 1}, // 72
};

// Row n must carry id n, since FieldBit, FieldMask and FieldValue index by field number without a
// search. The columns are id, lowest bit, mask before shifting, and the shared-bits mark. For
// `cp`, opcode 0xA308 gives field 8 as (0xA308 >> 8) & 0x1F = 3 and field 9 as (0xA308 >> 3) &
// 0x1F = 1. Values come out zero-extended, so a relative offset of -1 reads as 0x1F and the sign
// is left to the caller. Field 1 alone is marked shared: `and` lists it beside field 2 on the same
// three bits.
const Spd816BitPosition g_spd816BitPostionTable[kSpd816BitPositionRows] = {
    {0, -1, 0xFFFF, 0}, // none; a row's field list ends at the first 0
    {1, 0, 0x7, 1}, // destination register, the same bits as the op1 register of field 2
    {2, 0, 0x7, 0}, // op1 source register
    {3, 3, 0x7, 0}, // op1 source register (at bit 3)
    {4, 0, 0x7, 0}, // register read as op1 and written with the result
    {5, 3, 0x7, 0}, // op2 source register
    {6, 7, 0x7, 0}, // destination register
    {7, 0, 0x7, 0}, // register shifted in place by the multi-clock shifter
    {8, 8, 0x1F, 0}, // source register (5-bit code)
    {9, 3, 0x1F, 0}, // destination register (5-bit code)
    {10, 2, 0x3FF, 0}, // far destination, a 10-bit word address
    {11, 2, 0xFF, 0}, // 8-bit immediate byte
    {12, 10, 0x1, 0}, // reset option of the `ir` load
    {13, 3, 0x1, 0}, // option bit of `toint`
    {14, 4, 0x1F, 0}, // op1 source register (5-bit code at bit 4)
    {15, 5, 0x3F, 0}, // start-input mask, bit n = start input n+1
    {16, 9, 0x1, 0}, // jump-register select (0 `jr1`, 1 `jr2`)
    {17, 4, 0x1, 0}, // jump-register select (0 `jr1`, 1 `jr2`)
    {18, 3, 0x1, 0}, // jump-register select (0 `jr1`, 1 `jr2`)
    {19, 9, 0x1F, 0}, // relative destination, 5-bit signed word offset
    {20, 0, 0x1F, 0}, // relative destination, 5-bit signed word offset
    {21, 5, 0xF, 0}, // bit number of `ar` tested
    {22, 8, 0x3F, 0}, // data RAM word address
    {23, 2, 0x3F, 0}, // data RAM word address
    {24, 0, 0x1, 0}, // indexed-access register select (0 register, 1 `ir`)
    {25, 0, 0x3F, 0}, // data RAM word address
    {26, 13, 0x1, 0}, // offset (indexed) addressing flag
    {27, 2, 0x1, 0}, // offset (indexed) addressing flag
    {28, 10, 0xF, 0}, // output of shortcut 0
    {29, 6, 0xF, 0}, // output of shortcut 1
    {30, 2, 0xF, 0}, // output of shortcut 2
    {31, 9, 0x1, 0}, // tested bit level (0 low, 1 high)
    {32, 4, 0x1, 0}, // written bit level (0 low, 1 high)
    {33, 0, 0x1, 0}, // written level (0 low, 1 high)
    {34, 5, 0xF, 0}, // tested bit number
    {35, 0, 0xF, 0}, // written bit number
    {36, 0, 0x7, 0}, // written control-register bit (0 to 7 = bits 8 to 15)
    {37, 4, 0x3, 0}, // action of shortcut 0 (keep, off, on, toggle)
    {38, 2, 0x3, 0}, // action of shortcut 1
    {39, 0, 0x3, 0}, // action of shortcut 2
    {40, 0, 0x7, 0}, // register group to reset
    {41, 0, 0x3, 0}, // ALU mode
    {42, 2, 0x3, 0}, // amplifier gain
    {43, 0, 0x1, 0}, // DC-DC control mode (0 synchronous, 1 asynchronous)
    {44, 0, 0x3, 0}, // DAC access mode
    {45, 0, 0x1F, 0}, // wait-row mask, bit n = wait-table row n+1 (0 = always)
    {46, 3, 0xF, 0}, // 4-bit immediate op2
    {47, 0, 0x3, 0}, // current-measurement block select (0 sssc, 1 ossc, 2 ssoc, 3 osoc)
    {48, 0, 0x3F, 0}, // condition number
    {49, 5, 0x3F, 0}, // condition number
    {50, 4, 0x1, 0}, // core select (0 core 0, 1 core 1)
    {51, 5, 0x1, 0}, // core select (0 core 0, 1 core 1)
    {52, 6, 0x7, 0}, // wait-table row (0 to 4 = rows 1 to 5)
    {53, 12, 0x1, 0}, // reset option
    {54, 10, 0x3, 0}, // output action (keep, off, on, toggle)
    {55, 8, 0x3, 0}, // output action (keep, off, on, toggle)
    {56, 6, 0x3, 0}, // counter select (0 to 3 = counters 1 to 4)
    {57, 0, 0x3, 0}, // interrupt configuration
    {58, 0, 0x3, 0}, // software interrupt number
    {59, 1, 0x1, 0}, // return mode (0 continue, 1 restart)
    {60, 0, 0x1, 0}, // reset option
};
// clang-format on

namespace {
// Id of the op1 read numbered n, counted up from SI_READ_OP1. The tables use n from 0 to 31, so
// the 32 ids from that base on must belong to op1 reads alone. Being constexpr matters: it lets
// the tables below be filled before any dynamic initialisation runs, and the manager in
// Spd816TableMgr.cpp takes its view of them during exactly that phase.
constexpr int32_t R1(int32_t n) {
    return SI_READ_OP1 + n;
}
// Id of the op2 read numbered n. Only 0 to 7 are used, which matches the 3-bit op2 register field
// 5; n itself is not checked, so a larger one would run into whatever ids follow.
constexpr int32_t R2(int32_t n) {
    return SI_READ_OP2 + n;
}
// Id of the result write numbered n, with n from 0 to 31 in the tables, again without a check.
constexpr int32_t W(int32_t n) {
    return SI_WRITE_RESULT + n;
}
} // namespace

// The index of an id here is its rank, as returned by OrderRank. Operand reads come first (op1 at
// 0 to 31, op2 at 32 to 39, then the immediate and the shift start), the instructions' own actions
// follow from 42 to 111, and the result writes close the list at 112 to 143. An `add` therefore
// ranks its reads below SI_ADD at 80 and its write above it. Each SI_ id named in the opcode list
// needs an entry; CheckCrackTable does not look at this table, so a forgotten id shows up only
// when OrderRank is asked for it.
const int32_t g_spd816SubInstrOrderTable[kSpd816OrderRows] = {
    R1(0),
    R1(1),
    R1(2),
    R1(3),
    R1(4),
    R1(5),
    R1(6),
    R1(7),
    R1(8),
    R1(9),
    R1(10),
    R1(11),
    R1(12),
    R1(13),
    R1(14),
    R1(15),
    R1(16),
    R1(17),
    R1(18),
    R1(19),
    R1(20),
    R1(21),
    R1(22),
    R1(23),
    R1(24),
    R1(25),
    R1(26),
    R1(27),
    R1(28),
    R1(29),
    R1(30),
    R1(31),
    R2(0),
    R2(1),
    R2(2),
    R2(3),
    R2(4),
    R2(5),
    R2(6),
    R2(7),
    SI_READ_IMMEDIATE_OP2,
    SI_START_SHIFT_OPERAND,
    SI_UNKNOWN_OPCODE,
    SI_UNLOADED_CODE,
    SI_DFSCT,
    SI_STOS,
    SI_STGN,
    SI_STDCCTL,
    SI_STDM,
    SI_LDCD,
    SI_CWEF,
    SI_CWER,
    SI_WAIT,
    SI_JMPF,
    SI_JMPR,
    SI_JARF,
    SI_JARR,
    SI_JTSF,
    SI_JTSR,
    SI_JSRF,
    SI_JSRR,
    SI_JCRF,
    SI_JCRR,
    SI_RFS,
    SI_LDJR1,
    SI_LDJR2,
    SI_JOSLF,
    SI_JOSLR,
    SI_RSTSL,
    SI_JOCF,
    SI_JOCR,
    SI_JOIDF,
    SI_JOIDR,
    SI_ICONF,
    SI_REQI,
    SI_IRET,
    SI_STIRQ,
    SI_CP,
    SI_LDIRL,
    SI_LDIRH,
    SI_ADD,
    SI_AND,
    SI_OR,
    SI_XOR,
    SI_NOT,
    SI_SUB,
    SI_MUL,
    SI_SWAP,
    SI_TOC2,
    SI_TOINT,
    SI_STAL,
    SI_SH32L,
    SI_SH32R,
    SI_SHL,
    SI_SHL8,
    SI_SHLI,
    SI_SHLS,
    SI_SHLSI,
    SI_SHR,
    SI_SHR8,
    SI_SHRI,
    SI_SHRS,
    SI_SHRSI,
    SI_LOAD,
    SI_STORE,
    SI_SLAB,
    SI_STAB,
    SI_STF,
    SI_STCRB,
    SI_STSRB,
    SI_RSTREG,
    SI_STCRT,
    W(0),
    W(1),
    W(2),
    W(3),
    W(4),
    W(5),
    W(6),
    W(7),
    W(8),
    W(9),
    W(10),
    W(11),
    W(12),
    W(13),
    W(14),
    W(15),
    W(16),
    W(17),
    W(18),
    W(19),
    W(20),
    W(21),
    W(22),
    W(23),
    W(24),
    W(25),
    W(26),
    W(27),
    W(28),
    W(29),
    W(30),
    W(31),
};

// Entries 0 to 31 are the op1 reads and 32 to 39 the op2 reads, the same sequence that opens the
// order table. An op2 read therefore sits 32 places after its number: R2(2) is entry 34. The op2
// part has eight entries because field 5 is three bits wide, while the 5-bit source field 8 can
// reach all 32 op1 entries. Changing the number of op1 reads would shift every op2 entry.
const int32_t g_spd816SrcRegTable[40] = {
    R1(0),  R1(1),  R1(2),  R1(3),  R1(4),  R1(5),  R1(6),  R1(7),  R1(8),  R1(9),
    R1(10), R1(11), R1(12), R1(13), R1(14), R1(15), R1(16), R1(17), R1(18), R1(19),
    R1(20), R1(21), R1(22), R1(23), R1(24), R1(25), R1(26), R1(27), R1(28), R1(29),
    R1(30), R1(31), R2(0),  R2(1),  R2(2),  R2(3),  R2(4),  R2(5),  R2(6),  R2(7),
};

// Entry n is the write id for number n, in the same sequence as the last 32 entries of the order
// table. The 5-bit destination field 9 can't exceed 31 and so stays inside the table; the 3-bit
// destination fields, such as 6, reach only the first eight entries.
const int32_t g_spd816DstRegTable[32] = {
    W(0),  W(1),  W(2),  W(3),  W(4),  W(5),  W(6),  W(7),  W(8),  W(9),  W(10),
    W(11), W(12), W(13), W(14), W(15), W(16), W(17), W(18), W(19), W(20), W(21),
    W(22), W(23), W(24), W(25), W(26), W(27), W(28), W(29), W(30), W(31),
};

// The columns are name, pin, node and type. Pin n must be row n, because PinNode, PinType and
// PinName index by pin and CheckCrackTable stops on a row out of place. Node numbers are a
// separate numbering with gaps: `start1` is pin 16 but node 32, and `drven` is pin 25 but node 20.
// No node appears twice, which PinFromNode relies on when it returns the first match. Types start
// at 1, which leaves 0 free as PinType's answer for a bad pin.
const Spd816PinToNode g_spd816PinToNodeTable[kSpd816PinRows] = {
    {"hs1", 0, 0, 1},      {"hs2", 1, 1, 1},      {"hs3", 2, 2, 1},      {"hs4", 3, 3, 1},
    {"hs5", 4, 4, 1},      {"ls1", 5, 5, 2},      {"ls2", 6, 6, 2},      {"ls3", 7, 7, 2},
    {"ls4", 8, 8, 2},      {"ls5", 9, 9, 2},      {"ls6", 10, 10, 2},    {"ls7", 11, 11, 2},
    {"sense1", 12, 12, 7}, {"sense2", 13, 13, 7}, {"sense3", 14, 14, 7}, {"sense4", 15, 15, 7},
    {"start1", 16, 32, 3}, {"start2", 17, 33, 3}, {"start3", 18, 34, 3}, {"start4", 19, 35, 3},
    {"start5", 20, 36, 3}, {"start6", 21, 37, 3}, {"flag0", 22, 38, 4},  {"flag1", 23, 39, 4},
    {"flag2", 24, 40, 4},  {"drven", 25, 20, 5},  {"irqb", 26, 23, 6},
};

// The row index is the condition number held in fields 48 and 49. Those fields are six bits wide,
// so their values 0 to 63 hit exactly the 64 rows and there is no room for another. A `jocr` on
// `ocur`, row 62, with offset 2 is 62 << 5 | 2 = 0x07C2. The number in the third column depends on
// the row: the flag number for flags, a zero-based counter for `tc1` to `tc4`, and 0 or 1 in the
// rest. `_f3` and `f3` both hold 3 there, so only the row tells low from high.
const Spd816Condition g_spd816ConditionTable[kSpd816ConditionRows] = {
    {"_f0", "Flag 0 low", 0, EVAL_UNSUPPORTED},
    {"_f1", "Flag 1 low", 1, EVAL_UNSUPPORTED},
    {"_f2", "Flag 2 low", 2, EVAL_UNSUPPORTED},
    {"_f3", "Flag 3 low", 3, EVAL_UNSUPPORTED},
    {"_f4", "Flag 4 low", 4, EVAL_UNSUPPORTED},
    {"_f5", "Flag 5 low", 5, EVAL_UNSUPPORTED},
    {"_f6", "Flag 6 low", 6, EVAL_UNSUPPORTED},
    {"_f7", "Flag 7 low", 7, EVAL_UNSUPPORTED},
    {"_f8", "Flag 8 low", 8, EVAL_UNSUPPORTED},
    {"_f9", "Flag 9 low", 9, EVAL_UNSUPPORTED},
    {"_f10", "Flag 10 low", 10, EVAL_UNSUPPORTED},
    {"_f11", "Flag 11 low", 11, EVAL_UNSUPPORTED},
    {"_f12", "Flag 12 low", 12, EVAL_UNSUPPORTED},
    {"_f13", "Flag 13 low", 13, EVAL_UNSUPPORTED},
    {"_f14", "Flag 14 low", 14, EVAL_UNSUPPORTED},
    {"_f15", "Flag 15 low", 15, EVAL_UNSUPPORTED},
    {"f0", "Flag 0 high", 0, EVAL_UNSUPPORTED},
    {"f1", "Flag 1 high", 1, EVAL_UNSUPPORTED},
    {"f2", "Flag 2 high", 2, EVAL_UNSUPPORTED},
    {"f3", "Flag 3 high", 3, EVAL_UNSUPPORTED},
    {"f4", "Flag 4 high", 4, EVAL_UNSUPPORTED},
    {"f5", "Flag 5 high", 5, EVAL_UNSUPPORTED},
    {"f6", "Flag 6 high", 6, EVAL_UNSUPPORTED},
    {"f7", "Flag 7 high", 7, EVAL_UNSUPPORTED},
    {"f8", "Flag 8 high", 8, EVAL_UNSUPPORTED},
    {"f9", "Flag 9 high", 9, EVAL_UNSUPPORTED},
    {"f10", "Flag 10 high", 10, EVAL_UNSUPPORTED},
    {"f11", "Flag 11 high", 11, EVAL_UNSUPPORTED},
    {"f12", "Flag 12 high", 12, EVAL_UNSUPPORTED},
    {"f13", "Flag 13 high", 13, EVAL_UNSUPPORTED},
    {"f14", "Flag 14 high", 14, EVAL_UNSUPPORTED},
    {"f15", "Flag 15 high", 15, EVAL_UNSUPPORTED},
    {"tc1", "Terminal Count 1", 0, EVAL_TERMINAL_COUNT},
    {"tc2", "Terminal Count 2", 1, EVAL_TERMINAL_COUNT},
    {"tc3", "Terminal Count 3", 2, EVAL_TERMINAL_COUNT},
    {"tc4", "Terminal Count 4", 3, EVAL_TERMINAL_COUNT},
    {"_start", "_start", 0, EVAL_START},
    {"start", "start", 1, EVAL_START},
    {"_sc1v", "???", 0, EVAL_UNSUPPORTED},
    {"_sc2v", "???", 0, EVAL_UNSUPPORTED},
    {"_sc3v", "???", 0, EVAL_UNSUPPORTED},
    {"_sc1s", "???", 0, EVAL_UNSUPPORTED},
    {"_sc2s", "???", 0, EVAL_UNSUPPORTED},
    {"_sc3s", "???", 0, EVAL_UNSUPPORTED},
    {"sc1v", "???", 1, EVAL_UNSUPPORTED},
    {"sc2v", "???", 1, EVAL_UNSUPPORTED},
    {"sc3v", "???", 1, EVAL_UNSUPPORTED},
    {"opd", "???", 1, EVAL_UNSUPPORTED},
    {"vb", "Boost Voltage High", 1, EVAL_BOOST_VOLTAGE},
    {"_vb", "Boost Voltage Low", 0, EVAL_BOOST_VOLTAGE},
    {"cur1", "???", 1, EVAL_UNSUPPORTED},
    {"cur2", "???", 1, EVAL_UNSUPPORTED},
    {"cur3", "???", 1, EVAL_UNSUPPORTED},
    {"cur4l", "???", 1, EVAL_UNSUPPORTED},
    {"cur4h", "???", 1, EVAL_UNSUPPORTED},
    {"cur4n", "???", 1, EVAL_UNSUPPORTED},
    {"_cur1", "???", 0, EVAL_UNSUPPORTED},
    {"_cur2", "???", 0, EVAL_UNSUPPORTED},
    {"_cur3", "???", 0, EVAL_UNSUPPORTED},
    {"_cur4l", "???", 0, EVAL_UNSUPPORTED},
    {"_cur4h", "???", 0, EVAL_UNSUPPORTED},
    {"_cur4n", "???", 0, EVAL_UNSUPPORTED},
    {"ocur", "Own Current High", 1, EVAL_OWN_CURRENT},
    {"_ocur", "Own Current Low", 0, EVAL_OWN_CURRENT},
};

// Handed to the manager beside the table itself, and CheckCrackTable compares both this count and
// the table's size with kSpd816ConditionRows. A namespace-scope const is private to its source
// file unless it was declared extern before, so the included header has to keep such a declaration
// for Spd816TableMgr.cpp to link.
const int32_t conditionListSize = kSpd816ConditionRows;

// Indexed by the 5-bit register code of fields 8 and 9, so the order is fixed by the encoding:
// code 5 is `ir`, code 10 `jr1` and code 31 `rxtx`. The 3-bit register fields can name only the
// first eight, `r0` to `ml`. The `cp` opcode 0xA308, with source 3 and destination 1, thus copies
// `r3` to `r1`.
const char* const g_spd816RegisterNames[kSpd816RegisterCodes] = {
    "r0",       "r1",       "r2",       "r3",       "r4",      "ir",      "mh",   "ml",
    "ar",       "aux",      "jr1",      "jr2",      "cnt1",    "cnt2",    "cnt3", "cnt4",
    "eoc1",     "eoc2",     "eoc3",     "eoc4",     "flag",    "cr",      "sr",   "spi_data",
    "dac_sssc", "dac_ossc", "dac_ssoc", "dac_osoc", "dac4h4n", "spi_add", "irq",  "rxtx",
};
