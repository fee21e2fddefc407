/*
 * Holds the constant data for decoding eTPU opcodes, splitting them into ranked sub-operations and
 * telling the supported chips apart. A format row gives the fixed bits and places each field, the
 * field row gives the width and the list of values, and the pattern in that list leads to a value
 * id. The ids tie the rest together: the cracking tables turn encoded ids into unified ABD, ABS,
 * BBS and ALU ids or clear those that do nothing, and g_simInstrOrder ranks those with work to do.
 * Definition order matters, since the field table feeds the placement helpers and these feed the
 * format table during compilation.
 */
#pragma once
// The constant tables of the eTPU instruction model, row for row. ETpuTables checks the checked ones
// at start-up; the static_asserts below catch a mistyped row number or count at compile time.

#include "common/Target_Type.h"
#include "engine/etpu/ETpuTables.h"

#include <cstddef>
#include <cstdint>

namespace etpu_data {

// A set of opcode bits.
template <typename... B> constexpr uint32_t Bits(B... bits) {
    // Shifts an unsigned 1 to each listed position and ORs the results with a fold, so Bits(29,
    // 11) gives 0x20000800. The order of the arguments and repeated bits make no difference. A
    // fold over | has no value for an empty list, so Bits() does not compile; a format without
    // fixed bits of one kind writes a plain 0, as FormatF1 does for ZEROES. A position of 32 or
    // more is not a valid constant shift, so in a constexpr table the compiler rejects it.
    return ((uint32_t{1} << bits) | ...);
}

} // namespace etpu_data

// The list for fields that have no named values, such as immediates, addresses and the parts of
// split fields. It holds nothing but the row with id 0 that also closes each list below, so a walk
// that stops at id 0 ends at once and needs no null test. Real ids start at 1 and run without a
// gap to 484 across all the lists. An id therefore names both a field and a meaning, and the other
// tables refer to entries by id; an entry put in the middle would shift every later id that they
// quote.
inline constexpr ETpuValueEntry g_eTpuNoValues[] = {{0, 0, nullptr, nullptr, EOP_NONE, 0}};

// Value entries, one list per field: value, pattern, text, description, operation, alias.
// 1 ABD
inline constexpr ETpuValueEntry g_eTpuValues1[] = {
    {1, 0, "p", nullptr, EOP_SUB, 0},
    {2, 1, "diob", nullptr, EOP_SUB, 0},
    {3, 2, "sr", nullptr, EOP_SUB, 0},
    {4, 3, "a", nullptr, EOP_SUB, 0},
    {5, 4, "ertA", nullptr, EOP_SUB, 0},
    {6, 5, "ertB", nullptr, EOP_SUB, 0},
    {7, 6, "tcr1", nullptr, EOP_SUB, 0},
    {8, 7, "tcr2", nullptr, EOP_SUB, 0},
    {9, 8, "p_31_24", nullptr, EOP_SUB, 0},
    {10, 9, "p_23_16", nullptr, EOP_SUB, 0},
    {11, 10, "p_15_8", nullptr, EOP_SUB, 0},
    {12, 11, "p_7_0", nullptr, EOP_SUB, 0},
    {13, 12, "p_31_16", nullptr, EOP_SUB, 0},
    {14, 13, "p_15_0", nullptr, EOP_SUB, 0},
    {15, 14, "TickRate", nullptr, EOP_SUB, 0},
    {16, 15, "nil", nullptr, EOP_SUB, 0},
    {17, 16, "b", nullptr, EOP_SUB, 0},
    {18, 17, "cReg", nullptr, EOP_SUB, 0},
    {19, 18, "d", nullptr, EOP_SUB, 0},
    {20, 19, "ToothProgram", nullptr, EOP_SUB, 0},
    {21, 20, "link", nullptr, EOP_SUB, 0},
    {22, 21, "chan", nullptr, EOP_SUB, 0},
    {23, 22, "mach", nullptr, EOP_SUB, 0},
    {24, 23, "macl", nullptr, EOP_SUB, 0},
    {25, 24, "ReturnAddr", nullptr, EOP_SUB, 0},
    {26, 24, "mac", nullptr, EOP_SUB, 0},
    {27, 26, "Extra5", nullptr, EOP_SUB, 0},
    {28, 27, "Extra4", nullptr, EOP_SUB, 0},
    {29, 28, "Extra3", nullptr, EOP_SUB, 0},
    {30, 29, "Extra2", nullptr, EOP_SUB, 0},
    {31, 30, "Extra1", nullptr, EOP_SUB, 0},
    {32, 31, "[RESERVED! T2ABD==0x9...0xF]", nullptr, EOP_SUB, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 2 ALU
inline constexpr ETpuValueEntry g_eTpuValues2[] = {
    {33, 0, "|", nullptr, EOP_SUB, 0},
    {34, 1, "^", nullptr, EOP_SUB, 0},
    {35, 2, "&", nullptr, EOP_SUB, 0},
    {36, 3, "Bit<>CFlag", nullptr, EOP_SUB, 0},
    {37, 4, "<<", nullptr, EOP_SUB, 0},
    {38, 5, ">>", nullptr, EOP_SUB, 0},
    {39, 6, ">>R", nullptr, EOP_SUB, 0},
    {40, 7, "|Val|", nullptr, EOP_SUB, 0},
    {41, 8, "BitSet", nullptr, EOP_SUB, 0},
    {42, 9, "BitClr", nullptr, EOP_SUB, 0},
    {43, 10, "Add", nullptr, EOP_SUB, 0},
    {44, 11, "Add.Carry", nullptr, EOP_SUB, 0},
    {45, 12, "+,<<1", nullptr, EOP_SUB, 0},
    {46, 13, "+,>>1", nullptr, EOP_SUB, 0},
    {47, 14, "+,>>R1", nullptr, EOP_SUB, 0},
    {48, 15, "DivU8", nullptr, EOP_SUB, 0},
    {49, 16, "DivU16", nullptr, EOP_SUB, 0},
    {50, 17, "DivU24", nullptr, EOP_SUB, 0},
    {51, 18, "MAC.S24", nullptr, EOP_SUB, 0},
    {52, 19, "MAC.U24", nullptr, EOP_SUB, 0},
    {53, 20, "*S8", nullptr, EOP_SUB, 0},
    {54, 21, "*S16", nullptr, EOP_SUB, 0},
    {55, 22, "*S24", nullptr, EOP_SUB, 0},
    {56, 23, "*U8", nullptr, EOP_SUB, 0},
    {57, 24, "*U16", nullptr, EOP_SUB, 0},
    {58, 25, "*U24", nullptr, EOP_SUB, 0},
    {59, 26, "Frac*S8", nullptr, EOP_SUB, 0},
    {60, 27, "Frac*S16", nullptr, EOP_SUB, 0},
    {61, 28, "Frac*U8", nullptr, EOP_SUB, 0},
    {62, 29, "Frac*U16", nullptr, EOP_SUB, 0},
    {63, 30, "[RESERVED! ALUOP==Rsvd]", nullptr, EOP_SUB, 0},
    {64, 31, "[RESERVED! ALUOPI==Rsvd]", nullptr, EOP_SUB, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 3 ABS
inline constexpr ETpuValueEntry g_eTpuValues3[] = {
    {65, 0, "p", nullptr, EOP_SUB, 0},
    {66, 1, "diob", nullptr, EOP_SUB, 0},
    {67, 2, "sr", nullptr, EOP_SUB, 0},
    {68, 3, "a", nullptr, EOP_SUB, 0},
    {69, 4, "ertA", nullptr, EOP_SUB, 0},
    {70, 5, "ertB", nullptr, EOP_SUB, 0},
    {71, 6, "tcr1", nullptr, EOP_SUB, 0},
    {72, 7, "tcr2", nullptr, EOP_SUB, 0},
    {73, 8, "p_31_24", nullptr, EOP_SUB, 0},
    {74, 9, "p_23_16", nullptr, EOP_SUB, 0},
    {75, 10, "p_15_8", nullptr, EOP_SUB, 0},
    {76, 11, "p_7_0", nullptr, EOP_SUB, 0},
    {77, 12, "p_31_16", nullptr, EOP_SUB, 0},
    {78, 13, "p_15_0", nullptr, EOP_SUB, 0},
    {79, 14, "d", nullptr, EOP_SUB, 0},
    {80, 15, "((u24) 0)", nullptr, EOP_SUB, 0},
    {81, 16, "b", nullptr, EOP_SUB, 0},
    {82, 17, "cReg", nullptr, EOP_SUB, 0},
    {83, 18, "ToothProgram", nullptr, EOP_SUB, 0},
    {84, 19, "ChanBase", nullptr, EOP_SUB, 0},
    {85, 20, "TickRate", nullptr, EOP_SUB, 0},
    {86, 21, "ReturnAddr", nullptr, EOP_SUB, 0},
    {87, 22, "mach", nullptr, EOP_SUB, 0},
    {88, 23, "macl", nullptr, EOP_SUB, 0},
    {89, 24, "chan", nullptr, EOP_SUB, 0},
    {90, 25, "((U8) 0)", nullptr, EOP_SUB, 0},
    {91, 26, "EngineBase", nullptr, EOP_SUB, 0},
    {92, 27, "Extra4", nullptr, EOP_SUB, 0},
    {93, 28, "Extra3", nullptr, EOP_SUB, 0},
    {94, 29, "Extra2", nullptr, EOP_SUB, 0},
    {95, 30, "Extra1", nullptr, EOP_SUB, 0},
    {96, 31, "[RESERVED! T4ABS==0xA...0xF]", nullptr, EOP_SUB, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 4 BBS
inline constexpr ETpuValueEntry g_eTpuValues4[] = {
    {97, 0, "p", nullptr, EOP_SUB, 0},
    {98, 1, "diob", nullptr, EOP_SUB, 0},
    {99, 2, "sr", nullptr, EOP_SUB, 0},
    {100, 3, "a", nullptr, EOP_SUB, 0},
    {101, 4, "nil/Immediate", nullptr, EOP_SUB, 0},
    {102, 5, "Extra2", nullptr, EOP_SUB, 0},
    {103, 6, "Extra1", nullptr, EOP_SUB, 0},
    {104, 7, "[RESERVED! T4BBS==Rsvd]", nullptr, EOP_SUB, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 5 T2D
inline constexpr ETpuValueEntry g_eTpuValues5[] = {
    {105, 0, "p", nullptr, EOP_NONE, 0},   {106, 1, "A", nullptr, EOP_NONE, 0},
    {107, 2, "sr", nullptr, EOP_NONE, 0},  {108, 3, "diob", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 6 T2ABD
inline constexpr ETpuValueEntry g_eTpuValues6[] = {
    {109, 0, "A/cReg", nullptr, EOP_NONE, 0},
    {110, 1, "Sr/Link", nullptr, EOP_NONE, 0},
    {111, 2, "ertA/Tpr", nullptr, EOP_NONE, 0},
    {112, 3, "ertB/B", nullptr, EOP_NONE, 0},
    {113, 4, "Diob/Chan", nullptr, EOP_NONE, 0},
    {114, 5, "P_15_0/D", nullptr, EOP_NONE, 0},
    {115, 6, "P_31_16/Rar", nullptr, EOP_NONE, 0},
    {116, 7, "p/MacH", nullptr, EOP_NONE, 0},
    {117, 8, "Tcr1/MacL", nullptr, EOP_NONE, 0},
    {118, 9, "Tcr2/Rsvd-9", nullptr, EOP_NONE, 0},
    {119, 10, "P_31_24/Rsvd-A", nullptr, EOP_NONE, 0},
    {120, 11, "P_23_16/Rsvd-B", nullptr, EOP_NONE, 0},
    {121, 12, "P_15_8/Rsvd-cReg", nullptr, EOP_NONE, 0},
    {122, 13, "P_7_0/Rsvd-D", nullptr, EOP_NONE, 0},
    {123, 14, "TickRate/Trr", nullptr, EOP_NONE, 0},
    {124, 15, "Nil/Rsvd-F", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 7 ALUOPI
inline constexpr ETpuValueEntry g_eTpuValues7[] = {
    {125, 0, "*S8", nullptr, EOP_NONE, 0},
    {126, 1, "*U8", nullptr, EOP_NONE, 0},
    {127, 2, "Fract*S8", nullptr, EOP_NONE, 0},
    {128, 3, "Fract*U8", nullptr, EOP_NONE, 0},
    {129, 4, "DivU8", nullptr, EOP_NONE, 0},
    {130, 5, "[RESERVED! ALUOPI==0x05]", nullptr, EOP_NONE, 0},
    {131, 6, "[RESERVED! ALUOPI==0x06]", nullptr, EOP_NONE, 0},
    {132, 7, "[RESERVED! ALUOPI==0x07]", nullptr, EOP_NONE, 0},
    {133, 8, "Or7_0", nullptr, EOP_NONE, 0},
    {134, 9, "Xor7_0", nullptr, EOP_NONE, 0},
    {135, 10, "And7_0", nullptr, EOP_NONE, 0},
    {136, 11, "Clr7_0", nullptr, EOP_NONE, 0},
    {137, 12, "Or15_8", nullptr, EOP_NONE, 0},
    {138, 13, "Xor15_8", nullptr, EOP_NONE, 0},
    {139, 14, "And15_8", nullptr, EOP_NONE, 0},
    {140, 15, "Clr15_8", nullptr, EOP_NONE, 0},
    {141, 16, "Or23_16", nullptr, EOP_NONE, 0},
    {142, 17, "Xor23_16", nullptr, EOP_NONE, 0},
    {143, 18, "And23_16", nullptr, EOP_NONE, 0},
    {144, 19, "Clr23_16", nullptr, EOP_NONE, 0},
    {145, 20, "Add", nullptr, EOP_NONE, 0},
    {146, 21, "+,<<1", nullptr, EOP_NONE, 0},
    {147, 22, "+,>>1", nullptr, EOP_NONE, 0},
    {148, 23, "+,>>R1", nullptr, EOP_NONE, 0},
    {149, 24, "[RESERVED! ALUOPI==0x18]", nullptr, EOP_NONE, 0},
    {150, 25, "<<", nullptr, EOP_NONE, 0},
    {151, 26, ">>2,4,8,16", nullptr, EOP_NONE, 0},
    {152, 27, "R>>2,4,8,16", nullptr, EOP_NONE, 0},
    {153, 28, "Bit<>CFlag", nullptr, EOP_NONE, 0},
    {154, 29, "[RESERVED! ALUOPI==0x1D]", nullptr, EOP_NONE, 0},
    {155, 30, "[RESERVED! ALUOPI==0x1E]", nullptr, EOP_NONE, 0},
    {156, 31, "[RESERVED! ALUOPI==0x1F]", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 11 ALUOP
inline constexpr ETpuValueEntry g_eTpuValues11[] = {
    {157, 0, "*S8", nullptr, EOP_NONE, 0},         {158, 1, "*U8", nullptr, EOP_NONE, 0},
    {159, 2, "Frac*S8", nullptr, EOP_NONE, 0},     {160, 3, "Frac*U8", nullptr, EOP_NONE, 0},
    {161, 4, "*S16", nullptr, EOP_NONE, 0},        {162, 5, "*U16", nullptr, EOP_NONE, 0},
    {163, 6, "Frac*S16", nullptr, EOP_NONE, 0},    {164, 7, "Frac*U16", nullptr, EOP_NONE, 0},
    {165, 8, "*S24", nullptr, EOP_NONE, 0},        {166, 9, "*u24", nullptr, EOP_NONE, 0},
    {167, 10, "MAC.S24", nullptr, EOP_NONE, 0},    {168, 11, "MAC.u24", nullptr, EOP_NONE, 0},
    {169, 12, "DivU8", nullptr, EOP_NONE, 0},      {170, 13, "DivU16", nullptr, EOP_NONE, 0},
    {171, 14, "DivU24", nullptr, EOP_NONE, 0},     {172, 15, "[RESERVED! ALUOP==0x0F]", nullptr, EOP_NONE, 0},
    {173, 16, "|", nullptr, EOP_NONE, 0},          {174, 17, "^", nullptr, EOP_NONE, 0},
    {175, 18, "&", nullptr, EOP_NONE, 0},          {176, 19, "|Val|", nullptr, EOP_NONE, 0},
    {177, 20, "Add", nullptr, EOP_NONE, 0},        {178, 21, "+,<<1", nullptr, EOP_NONE, 0},
    {179, 22, "+,>>1", nullptr, EOP_NONE, 0},      {180, 23, "+,>>R1", nullptr, EOP_NONE, 0},
    {181, 24, "Add.Carry", nullptr, EOP_NONE, 0},  {182, 25, "<<", nullptr, EOP_NONE, 0},
    {183, 26, ">>", nullptr, EOP_NONE, 0},         {184, 27, ">>R", nullptr, EOP_NONE, 0},
    {185, 28, "Bit<>CFlag", nullptr, EOP_NONE, 0}, {186, 29, "BitSet", nullptr, EOP_NONE, 0},
    {187, 30, "BitClr", nullptr, EOP_NONE, 0},     {188, 31, "[RESERVED! ALUOP==0x1F]", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 12 SHF
inline constexpr ETpuValueEntry g_eTpuValues12[] = {
    {189, 0, "<<", nullptr, EOP_NONE, 0},     {190, 1, ">>", nullptr, EOP_NONE, 0},
    {191, 2, "+,>>R1", nullptr, EOP_NONE, 0}, {192, 3, "Add", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 13 T4ABS
inline constexpr ETpuValueEntry g_eTpuValues13[] = {
    {193, 0, "P_7_0/((U8) 0)", nullptr, EOP_NONE, 0},
    {194, 1, "P_15_8/cReg", nullptr, EOP_NONE, 0},
    {195, 2, "P_31_24/TPR", nullptr, EOP_NONE, 0},
    {196, 3, "ertB/B", nullptr, EOP_NONE, 0},
    {197, 4, "D/TRR", nullptr, EOP_NONE, 0},
    {198, 5, "P_15_0/ReadMatch's", nullptr, EOP_NONE, 0},
    {199, 6, "P_31_16/RAR", nullptr, EOP_NONE, 0},
    {200, 7, "P_23_16/MacH", nullptr, EOP_NONE, 0},
    {201, 8, "p/MacL", nullptr, EOP_NONE, 0},
    {202, 9, "A/Chan", nullptr, EOP_NONE, 0},
    {203, 10, "Sr/ChanBase", nullptr, EOP_NONE, 0},
    {204, 11, "Diob/Rsvd-B", nullptr, EOP_NONE, 0},
    {205, 12, "Tcr1/Rsvd-C", nullptr, EOP_NONE, 0},
    {206, 13, "Tcr2/Rsvd-D", nullptr, EOP_NONE, 0},
    {207, 14, "ertA/Rsvd-E", nullptr, EOP_NONE, 0},
    {208, 15, "((u24) 0)/Rsvd-F", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 14 ERTA_EQ_MATCHA
inline constexpr ETpuValueEntry g_eTpuValues14[] = {
    {209, 0, "ertA=matchA, ertB=matchB", nullptr, EOP_SUB, 0},
    {210, 1, nullptr, nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 15 ERTB_EQ_MATCHB
inline constexpr ETpuValueEntry g_eTpuValues15[] = {
    {211, 0, "ertB=matchB", nullptr, EOP_NONE, 0},
    {212, 1, nullptr, nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 16 T4BBS
inline constexpr ETpuValueEntry g_eTpuValues16[] = {
    {213, 0, "p/p", nullptr, EOP_NONE, 0},           {214, 1, "A/A", nullptr, EOP_NONE, 0},
    {215, 2, "sr/sr", nullptr, EOP_NONE, 0},         {216, 3, "diob/diob", nullptr, EOP_NONE, 0},
    {217, 4, "Nil/ABDE/ABSE", nullptr, EOP_NONE, 0}, {218, 5, "Nil/Abde", nullptr, EOP_NONE, 0},
    {219, 6, "Nil/Abse", nullptr, EOP_NONE, 0},      {220, 7, "Nil/Nil", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 24 ABSE
inline constexpr ETpuValueEntry g_eTpuValues24[] = {
    {221, 0, "Use alternate A-Bus source", nullptr, EOP_NONE, 0},
    {222, 1, "Use standard A-Bus source", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 25 ABDE
inline constexpr ETpuValueEntry g_eTpuValues25[] = {
    {223, 0, "Use alternate A-Bus destination", nullptr, EOP_NONE, 0},
    {224, 1, "Use standard A-Bus destination", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 26 CIN
inline constexpr ETpuValueEntry g_eTpuValues26[] = {
    {225, 0, "Carry in = 1", nullptr, EOP_NONE, 0},
    {226, 1, "Carry in = 0", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 27 BINV
inline constexpr ETpuValueEntry g_eTpuValues27[] = {
    {227, 0, nullptr, "B-Bus is inverted", EOP_SUB, 0},
    {228, 1, nullptr, "B-Bus is not inverted", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 28 CCS
inline constexpr ETpuValueEntry g_eTpuValues28[] = {
    {229, 0, "SampleFlags", nullptr, EOP_SUB, 0},
    {230, 1, "DiscardFlags", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 29 CCSV
inline constexpr ETpuValueEntry g_eTpuValues29[] = {
    {231, 0, "SampleFlags8", nullptr, EOP_SUB, 0}, {232, 1, "SampleFlags16", nullptr, EOP_SUB, 0},
    {233, 2, "SampleFlags", nullptr, EOP_SUB, 0},  {234, 3, "DiscardFlags", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 30 ASCE
inline constexpr ETpuValueEntry g_eTpuValues30[] = {
    {235, 0, "", "A-Bus 8-bit size override", EOP_SUB, 0},
    {236, 1, "", "A-Bus 16-bit size override", EOP_SUB, 0},
    {237, 2, "", "Execute only if cFlag==1", EOP_SUB, 0},
    {238, 3, "", "Execute only if cFlag==0", EOP_SUB, 0},
    {239, 4, "", "Execute only if Z==1", EOP_SUB, 0},
    {240, 5, "", "Execute only if Z==0", EOP_SUB, 0},
    {241, 6, "", "Execute only if N==1", EOP_SUB, 0},
    {242, 7, nullptr, "ASCE Nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 31 SRC
inline constexpr ETpuValueEntry g_eTpuValues31[] = {
    {243, 0, "sr=>>1", nullptr, EOP_SUB, 0},
    {244, 1, nullptr, "Don't shift the sr register right", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 32 SEXT
inline constexpr ETpuValueEntry g_eTpuValues32[] = {
    {245, 0, nullptr, "Signed A-Bus Extension", EOP_NONE, 0},
    {246, 1, nullptr, "Unsigned A-Bus Extension", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 37 RW
inline constexpr ETpuValueEntry g_eTpuValues37[] = {
    {247, 0, nullptr, "Read from parameter RAM", EOP_SUB, 0},
    {248, 1, nullptr, "Write to parameter RAM", EOP_SUB, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 38 PD
inline constexpr ETpuValueEntry g_eTpuValues38[] = {
    {249, 0, nullptr, "p parameter RAM access", EOP_NONE, 0},
    {250, 1, nullptr, "diob parameter RAM access", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 39 RSIZ
inline constexpr ETpuValueEntry g_eTpuValues39[] = {
    {251, 0, "int32", nullptr, EOP_NONE, 0}, {252, 1, "int8", nullptr, EOP_NONE, 0},
    {253, 2, "int24", nullptr, EOP_NONE, 0}, {254, 3, nullptr, "RAM access RSIZ==3 is reserved", EOP_TRAP, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 40 ZRO
inline constexpr ETpuValueEntry g_eTpuValues40[] = {
    {255, 0, nullptr, "Use 0 instead of PRAM", EOP_NONE, 0},
    {256, 1, nullptr, "Regular diob/p PRAM access", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 41 STC
inline constexpr ETpuValueEntry g_eTpuValues41[] = {
    {257, 0, nullptr, "By diob, diob post increment", EOP_SUB, 0},
    {258, 1, nullptr, "By diob, diob pre decrement", EOP_SUB, 0},
    {259, 2, nullptr, "By diob, no diob change", EOP_NONE, 0},
    {260, 3, nullptr, "Not by diob (nil)", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 42 FL
inline constexpr ETpuValueEntry g_eTpuValues42[] = {
    {261, 0, nullptr, "Free a semaphore", EOP_SUB, 0},
    {262, 1, nullptr, "Lock a semaphore", EOP_SUB, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 43 SMPR
inline constexpr ETpuValueEntry g_eTpuValues43[] = {
    {263, 0, "Lock semaphore 0, free all others", nullptr, EOP_NONE, 0},
    {264, 1, "Lock semaphore 1, free all others", nullptr, EOP_NONE, 0},
    {265, 2, "Lock semaphore 2, free all others", nullptr, EOP_NONE, 0},
    {266, 3, "Lock semaphore 3, free all others", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 44 BCC
inline constexpr ETpuValueEntry g_eTpuValues44[] = {
    {267, 0, "[RESERVED! BCC==0x00]", "[RESERVED! BCC==0x00]", EOP_TRAP, 0},
    {268, 1, "[RESERVED! BCC==0x01]", "[RESERVED! BCC==0x01]", EOP_TRAP, 0},
    {269, 2, "[RESERVED! BCC==0x02]", "[RESERVED! BCC==0x02]", EOP_TRAP, 0},
    {270, 3, "[RESERVED! BCC==0x03]", "[RESERVED! BCC==0x03]", EOP_TRAP, 0},
    {271, 4, "[RESERVED! BCC==0x04]", "[RESERVED! BCC==0x04]", EOP_TRAP, 0},
    {272, 5, "[RESERVED! BCC==0x05]", "[RESERVED! BCC==0x05]", EOP_TRAP, 0},
    {273, 6, "[RESERVED! BCC==0x06]", "[RESERVED! BCC==0x06]", EOP_TRAP, 0},
    {274, 7, "[RESERVED! BCC==0x07]", "[RESERVED! BCC==0x07]", EOP_TRAP, 0},
    {275, 8, "[RESERVED! BCC==0x08]", "[RESERVED! BCC==0x08]", EOP_TRAP, 0},
    {276, 9, "[RESERVED! BCC==0x09]", "[RESERVED! BCC==0x09]", EOP_TRAP, 0},
    {277, 10, "[RESERVED! BCC==0x0A]", "[RESERVED! BCC==0x0A]", EOP_TRAP, 0},
    {278, 11, "[RESERVED! BCC==0x0B]", "[RESERVED! BCC==0x0B]", EOP_TRAP, 0},
    {279, 12, "[RESERVED! BCC==0x0C]", "[RESERVED! BCC==0x0C]", EOP_TRAP, 0},
    {280, 13, "[RESERVED! BCC==0x0D]", "[RESERVED! BCC==0x0D]", EOP_TRAP, 0},
    {281, 14, "ChannelFlag0", nullptr, EOP_SUB, 0},
    {282, 15, "ChannelFlag1", nullptr, EOP_SUB, 0},
    {283, 16, "[RESERVED! BCC==0x10]", "[RESERVED! BCC==0x10]", EOP_TRAP, 0},
    {284, 17, "[RESERVED! BCC==0x11]", "[RESERVED! BCC==0x11]", EOP_TRAP, 0},
    {285, 18, "[RESERVED! BCC==0x12]", "[RESERVED! BCC==0x12]", EOP_TRAP, 0},
    {286, 19, "[RESERVED! BCC==0x13]", "[RESERVED! BCC==0x13]", EOP_TRAP, 0},
    {287, 20, "[RESERVED! BCC==0x14]", "[RESERVED! BCC==0x14]", EOP_TRAP, 0},
    {288, 21, "[RESERVED! BCC==0x15]", "[RESERVED! BCC==0x15]", EOP_TRAP, 0},
    {289, 22, "[RESERVED! BCC==0x16]", "[RESERVED! BCC==0x16]", EOP_TRAP, 0},
    {290, 23, "[RESERVED! BCC==0x17]", "[RESERVED! BCC==0x17]", EOP_TRAP, 0},
    {291, 24, "[RESERVED! BCC==0x18]", "[RESERVED! BCC==0x18]", EOP_TRAP, 0},
    {292, 25, "[RESERVED! BCC==0x19]", "[RESERVED! BCC==0x19]", EOP_TRAP, 0},
    {293, 26, "[RESERVED! BCC==0x1A]", "[RESERVED! BCC==0x1A]", EOP_TRAP, 0},
    {294, 27, "[RESERVED! BCC==0x1B]", "[RESERVED! BCC==0x1B]", EOP_TRAP, 0},
    {295, 28, "[RESERVED! BCC==0x1C]", "[RESERVED! BCC==0x1C]", EOP_TRAP, 0},
    {296, 29, "[RESERVED! BCC==0x1D]", "[RESERVED! BCC==0x1D]", EOP_TRAP, 0},
    {297, 30, "[RESERVED! BCC==0x1E]", "[RESERVED! BCC==0x1E]", EOP_TRAP, 0},
    {298, 31, "[RESERVED! BCC==0x1F]", "[RESERVED! BCC==0x1F]", EOP_TRAP, 0},
    {299, 32, "v", nullptr, EOP_SUB, 0},
    {300, 33, "n", nullptr, EOP_SUB, 0},
    {301, 34, "cFlag", nullptr, EOP_SUB, 0},
    {302, 35, "z", nullptr, EOP_SUB, 0},
    {303, 36, "mv", nullptr, EOP_SUB, 0},
    {304, 37, "mn", nullptr, EOP_SUB, 0},
    {305, 38, "mc", nullptr, EOP_SUB, 0},
    {306, 39, "mz", nullptr, EOP_SUB, 0},
    {307, 40, "SampledTransitionDetectionLatchA", nullptr, EOP_SUB, 0},
    {308, 41, "SampledTransitionDetectionLatchB", nullptr, EOP_SUB, 0},
    {309, 42, "SampledMatchRecognitionLatchA", nullptr, EOP_SUB, 0},
    {310, 43, "SampledMatchRecognitionLatchB", nullptr, EOP_SUB, 0},
    {311, 44, "SampledLinkServiceRequest", nullptr, EOP_SUB, 0},
    {312, 45, "MacBusy", nullptr, EOP_SUB, 0},
    {313, 46, "FunctionMode1", nullptr, EOP_SUB, 0},
    {314, 47, "FunctionMode0", nullptr, EOP_SUB, 0},
    {315, 48, "SampledInputPin", nullptr, EOP_SUB, 0},
    {316, 49, "EventInputPin", nullptr, EOP_SUB, 0},
    {317, 50, "LessThan", nullptr, EOP_SUB, 0},
    {318, 51, "LowerOrEqual", nullptr, EOP_SUB, 0},
    {319, 52, "p.bit(24)", nullptr, EOP_SUB, 0},
    {320, 53, "p.bit(25)", nullptr, EOP_SUB, 0},
    {321, 54, "p.bit(26)", nullptr, EOP_SUB, 0},
    {322, 55, "p.bit(27)", nullptr, EOP_SUB, 0},
    {323, 56, "p.bit(28)", nullptr, EOP_SUB, 0},
    {324, 57, "p.bit(29)", nullptr, EOP_SUB, 0},
    {325, 58, "p.bit(30)", nullptr, EOP_SUB, 0},
    {326, 59, "p.bit(31)", nullptr, EOP_SUB, 0},
    {327, 60, "CurrentOutputPin", nullptr, EOP_SUB, 0},
    {328, 61, "CurrentInputPin", nullptr, EOP_SUB, 0},
    {329, 62, "SemaphoreLock", nullptr, EOP_SUB, 0},
    {330, 63, "false", nullptr, EOP_SUB, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 47 BCF
inline constexpr ETpuValueEntry g_eTpuValues47[] = {
    {331, 0, "false", nullptr, EOP_NONE, 0},
    {332, 1, "true", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 48 JC
inline constexpr ETpuValueEntry g_eTpuValues48[] = {
    {333, 0, "goto", nullptr, EOP_SUB, 0},
    {334, 1, "call", nullptr, EOP_SUB, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 50 FLS
inline constexpr ETpuValueEntry g_eTpuValues50[] = {
    {335, 0, "flush", nullptr, EOP_NONE, 0},
    {336, 1, "no_flush", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 51 RTN
inline constexpr ETpuValueEntry g_eTpuValues51[] = {
    {337, 0, "return", nullptr, EOP_SUB, 0},
    {338, 1, nullptr, "RTN nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 52 END
inline constexpr ETpuValueEntry g_eTpuValues52[] = {
    {339, 0, "end", nullptr, EOP_SUB, 0},
    {340, 1, nullptr, "Don't end current state", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 53 RD
inline constexpr ETpuValueEntry g_eTpuValues53[] = {
    {341, 0, "return", nullptr, EOP_SUB, 0},        {342, 1, "dispatch jump", nullptr, EOP_SUB, 0},
    {343, 2, "dispatch call", nullptr, EOP_SUB, 0}, {344, 3, nullptr, "Microcode flow nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 54 FLC
inline constexpr ETpuValueEntry g_eTpuValues54[] = {
    {345, 0, "clear ChannelFlag0", nullptr, EOP_SUB, 0},
    {346, 1, "set ChannelFlag0", nullptr, EOP_SUB, 0},
    {347, 2, "clear ChannelFlag1", nullptr, EOP_SUB, 0},
    {348, 3, "set ChannelFlag1", nullptr, EOP_SUB, 0},
    {349, 4, "ChannelFlag1=p.bit(25),ChannelFlag0=p.bit(24)", nullptr, EOP_SUB, 0},
    {350, 5, "ChannelFlag1=p.bit(27),ChannelFlag0=p.bit(26)", nullptr, EOP_SUB, 0},
    {351, 6, "ChannelFlag1=p.bit(29),ChannelFlag0=p.bit(28)", nullptr, EOP_SUB, 0},
    {352, 7, nullptr, "Flag Control nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 57 FLC_FLAGS
inline constexpr ETpuValueEntry g_eTpuValues57[] = {
    {353, 0, "", nullptr, EOP_NONE, 0},    {354, 0, "", nullptr, EOP_NONE, 0},
    {355, 0, "", nullptr, EOP_NONE, 0},    {356, 0, "", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 58 FLC_FLAGS
inline constexpr ETpuValueEntry g_eTpuValues58[] = {
    {357, 0, "", nullptr, EOP_NONE, 0},    {358, 0, "", nullptr, EOP_NONE, 0},
    {359, 0, "", nullptr, EOP_NONE, 0},    {360, 0, "", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 59 CIRC
inline constexpr ETpuValueEntry g_eTpuValues59[] = {
    {361, 0, "set CurChan ChannelIntr", nullptr, EOP_SUB, 0},
    {362, 1, "set CurChan DataTransferIntr", nullptr, EOP_SUB, 0},
    {363, 2, "set CurChan BothIntr", nullptr, EOP_SUB, 0},
    {364, 3, "set SvcdChan BothIntr", nullptr, EOP_SUB, 0},
    {365, 4, "set SvcdChan ChannelIntr", nullptr, EOP_SUB, 0},
    {366, 5, "set SvcdChan DataTransferIntr", nullptr, EOP_SUB, 0},
    {367, 6, "set GlobalException", nullptr, EOP_SUB, 0},
    {368, 7, nullptr, "Interrupt request nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 62 TDL
inline constexpr ETpuValueEntry g_eTpuValues62[] = {
    {369, 0, "clear TransitionDetectionLatchA", nullptr, EOP_SUB, 0},
    {370, 1, "clear TransitionDetectionLatchB", nullptr, EOP_SUB, 0},
    {371, 2, "clear TransitionDetectionLatches", nullptr, EOP_SUB, 0},
    {372, 3, "clear TransitionDetectionLatches nil", nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 65 PSC/PSCS
inline constexpr ETpuValueEntry g_eTpuValues65[] = {
    {373, 0, "CurrentOutputPin = opacA", nullptr, EOP_SUB, 0},
    {374, 1, "CurrentOutputPin = opacB", nullptr, EOP_SUB, 0},
    {375, 2, "CurrentOutputPin = high", nullptr, EOP_SUB, 0},
    {376, 3, "CurrentOutputPin = high", nullptr, EOP_SUB, 0},
    {377, 4, "CurrentOutputPin = low", nullptr, EOP_SUB, 0},
    {378, 5, "CurrentOutputPin = low", nullptr, EOP_SUB, 0},
    {379, 6, nullptr, "Don't modify pin state", EOP_NONE, 0},
    {380, 7, nullptr, "Don't modify pin state", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 68 mrlA
inline constexpr ETpuValueEntry g_eTpuValues68[] = {
    {381, 0, "clear MatchRecognitionLatchA", nullptr, EOP_SUB, 0},
    {382, 1, nullptr, "MRLA nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 69 erwA
inline constexpr ETpuValueEntry g_eTpuValues69[] = {
    {383, 0, "udcm = ertA", nullptr, EOP_SUB, 0},
    {384, 1, nullptr, "WMER1 nil", EOP_TRAP, 0},
    {385, 2, "matchA = ertA, set MatchEnableLatchA", nullptr, EOP_SUB, 0},
    {386, 3, nullptr, "WMER1 nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 72 mrlB
inline constexpr ETpuValueEntry g_eTpuValues72[] = {
    {387, 0, "clear MatchRecognitionLatchB", nullptr, EOP_SUB, 0},
    {388, 1, nullptr, "mrlB nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 73 erwB
inline constexpr ETpuValueEntry g_eTpuValues73[] = {
    {389, 0, "matchB = ertB, set MatchEnableLatchB", nullptr, EOP_SUB, 0},
    {390, 1, nullptr, "WMER2 nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 74 MRLE
inline constexpr ETpuValueEntry g_eTpuValues74[] = {
    {391, 0, "clear MatchEnableLatchA", nullptr, EOP_SUB, 0},
    {392, 1, "clear MatchEnableLatches", nullptr, EOP_SUB, 0},
    {393, 2, "clear MatchEnableLatchB", nullptr, EOP_SUB, 0},
    {394, 3, nullptr, "Don't change match enabling", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 77 opacA
inline constexpr ETpuValueEntry g_eTpuValues77[] = {
    {395, 0, "FutureOutputPin no change on matchA", nullptr, EOP_SUB, 0},
    {396, 1, "FutureOutputPin high on matchA", nullptr, EOP_SUB, 0},
    {397, 2, "FutureOutputPin low on matchA", nullptr, EOP_SUB, 0},
    {398, 3, "FutureOutputPin toggle on matchA", nullptr, EOP_SUB, 0},
    {399, 4, "FutureOutputPin low on transitionA", nullptr, EOP_SUB, 0},
    {400, 5, "FutureOutputPin high on transitionA", nullptr, EOP_SUB, 0},
    {401, 6, "FutureOutputPin toggle on transitionA", nullptr, EOP_SUB, 0},
    {402, 7, nullptr, "nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 78 opacB
inline constexpr ETpuValueEntry g_eTpuValues78[] = {
    {403, 0, "FutureOutputPin no change on matchB", nullptr, EOP_SUB, 0},
    {404, 1, "FutureOutputPin high on matchB", nullptr, EOP_SUB, 0},
    {405, 2, "FutureOutputPin low on matchB", nullptr, EOP_SUB, 0},
    {406, 3, "FutureOutputPin toggle on matchB", nullptr, EOP_SUB, 0},
    {407, 4, "FutureOutputPin low on transitionB", nullptr, EOP_SUB, 0},
    {408, 5, "FutureOutputPin high on transitionB", nullptr, EOP_SUB, 0},
    {409, 6, "FutureOutputPin toggle on transitionB", nullptr, EOP_SUB, 0},
    {410, 7, nullptr, "nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 79 tbsA
inline constexpr ETpuValueEntry g_eTpuValues79[] = {
    {411, 0, "ActionUnitA: tcr1 >= match, capture tcr1", nullptr, EOP_NONE, 0},
    {412, 1, "ActionUnitA: tcr2 >= match, capture tcr1", nullptr, EOP_NONE, 0},
    {413, 2, "ActionUnitA: tcr1 >= match, capture tcr2", nullptr, EOP_NONE, 0},
    {414, 3, "ActionUnitA: tcr2 >= match, capture tcr2", nullptr, EOP_NONE, 0},
    {415, 4, "ActionUnitA: tcr1 == match, capture tcr1", nullptr, EOP_NONE, 0},
    {416, 5, "ActionUnitA: tcr2 == match, capture tcr1", nullptr, EOP_NONE, 0},
    {417, 6, "ActionUnitA: tcr1 == match, capture tcr2", nullptr, EOP_NONE, 0},
    {418, 7, "ActionUnitA: tcr2 == match, capture tcr2", nullptr, EOP_NONE, 0},
    {419, 8, "enable output buffer", nullptr, EOP_NONE, 0},
    {420, 9, "disable output buffer", nullptr, EOP_NONE, 0},
    {421, 10, "RESERVED! TBS_A==0xA]", "TBS A == 0xA is Reserved", EOP_TRAP, 0},
    {422, 11, "RESERVED! TBS_A==0xB]", "TBS A == 0xB is Reserved", EOP_TRAP, 0},
    {423, 12, "RESERVED! TBS_A==0xC]", "TBS A == 0xC is Reserved", EOP_TRAP, 0},
    {424, 13, "RESERVED! TBS_A==0xD]", "TBS A == 0xD is Reserved", EOP_TRAP, 0},
    {425, 14, "RESERVED! TBS_A==0xE]", "TBS A == 0xE is Reserved", EOP_TRAP, 0},
    {426, 15, nullptr, "TBS_A nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 80 TBS_B
inline constexpr ETpuValueEntry g_eTpuValues80[] = {
    {427, 0, "ActionUnitB: tcr1 >= match, capture tcr1", nullptr, EOP_NONE, 0},
    {428, 1, "ActionUnitB: tcr2 >= match, capture tcr1", nullptr, EOP_NONE, 0},
    {429, 2, "ActionUnitB: tcr1 >= match, capture tcr2", nullptr, EOP_NONE, 0},
    {430, 3, "ActionUnitB: tcr2 >= match, capture tcr2", nullptr, EOP_NONE, 0},
    {431, 4, "ActionUnitB: tcr1 == match, capture tcr1", nullptr, EOP_NONE, 0},
    {432, 5, "ActionUnitB: tcr2 == match, capture tcr1", nullptr, EOP_NONE, 0},
    {433, 6, "ActionUnitB: tcr1 == match, capture tcr2", nullptr, EOP_NONE, 0},
    {434, 7, "ActionUnitB: tcr2 == match, capture tcr2", nullptr, EOP_NONE, 0},
    {435, 8, "RESERVED! TBS_B==0x8]", "TBS B == 0x8 is Reserved", EOP_TRAP, 0},
    {436, 9, "RESERVED! TBS_B==0x9]", "TBS B == 0x9 is Reserved", EOP_TRAP, 0},
    {437, 10, "RESERVED! TBS_B==0xA]", "TBS B == 0xA is Reserved", EOP_TRAP, 0},
    {438, 11, "RESERVED! TBS_B==0xB]", "TBS B == 0xB is Reserved", EOP_TRAP, 0},
    {439, 12, "RESERVED! TBS_B==0xC]", "TBS B == 0xC is Reserved", EOP_TRAP, 0},
    {440, 13, "RESERVED! TBS_B==0xD]", "TBS B == 0xD is Reserved", EOP_TRAP, 0},
    {441, 14, "RESERVED! TBS_B==0xE]", "TBS B == 0xE is Reserved", EOP_TRAP, 0},
    {442, 15, nullptr, "TBS_A nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 81 LSR
inline constexpr ETpuValueEntry g_eTpuValues81[] = {
    {443, 0, "clear LinkServiceRequest", nullptr, EOP_SUB, 0},
    {444, 1, nullptr, "neg_lsr nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 82 PDCM
inline constexpr ETpuValueEntry g_eTpuValues82[] = {
    {445, 0, "mode = either match blocking single transition", nullptr, EOP_NONE, 0},
    {446, 1, "mode = either match blocking double transition", nullptr, EOP_NONE, 0},
    {447, 2, "mode = either match non blocking single transition", nullptr, EOP_NONE, 0},
    {448, 3, "mode = either match non blocking double transition", nullptr, EOP_NONE, 0},
    {449, 4, "mode = matchB single transition", nullptr, EOP_NONE, 0},
    {450, 5, "mode = matchB double transition", nullptr, EOP_NONE, 0},
    {451, 6, "mode = both match single transition", nullptr, EOP_NONE, 0},
    {452, 7, "mode = both match double transition", nullptr, EOP_NONE, 0},
    {453, 8, "mode = ordered matchA then matchB single transition", nullptr, EOP_NONE, 0},
    {454, 9, "mode = ordered matchA then matchB double transition", nullptr, EOP_NONE, 0},
    {455, 10, "mode = user defined", nullptr, EOP_SUB, 0},
    {456, 11, "[RESERVED! PDCM==0xB]", "[RESERVED! PDCM==0xB]", EOP_TRAP, 0},
    {457, 12, "mode = single match single transition", nullptr, EOP_NONE, 0},
    {458, 13, "mode = single match double transition", nullptr, EOP_NONE, 0},
    {459, 14, "mode = enhanced single match single transition", nullptr, EOP_NONE, 0},
    {460, 15, nullptr, "Do not change predefined channel mode", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 83 IPACA
inline constexpr ETpuValueEntry g_eTpuValues83[] = {
    {461, 0, "detectA = off", nullptr, EOP_SUB, 0},
    {462, 1, "detectA = rising input pin edge", nullptr, EOP_SUB, 0},
    {463, 2, "detectA = falling input pin edge", nullptr, EOP_SUB, 0},
    {464, 3, "detectA = any input pin edge", nullptr, EOP_SUB, 0},
    {465, 4, "detectA = matchA and input pin low", nullptr, EOP_SUB, 0},
    {466, 5, "detectA = matchA and input pin high", nullptr, EOP_SUB, 0},
    {467, 6, "[RESERVED! IPAC_A==0x6]", "IPAC_A==6 (Reserved)", EOP_TRAP, 0},
    {468, 7, nullptr, "nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 84 IPACB
inline constexpr ETpuValueEntry g_eTpuValues84[] = {
    {469, 0, "detectB = off", nullptr, EOP_SUB, 0},
    {470, 1, "detectB = rising input pin edge", nullptr, EOP_SUB, 0},
    {471, 2, "detectB = falling input pin edge", nullptr, EOP_SUB, 0},
    {472, 3, "detectB = any input pin edge", nullptr, EOP_SUB, 0},
    {473, 4, "detectB = matchB and input pin low", nullptr, EOP_SUB, 0},
    {474, 5, "detectB = matchB and input pin high", nullptr, EOP_SUB, 0},
    {475, 6, "[RESERVED! IPAC_B==0x6]", "IPACB==6 (Reserved)", EOP_TRAP, 0},
    {476, 7, nullptr, "nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 85 MTD
inline constexpr ETpuValueEntry g_eTpuValues85[] = {
    {477, 0, "EnableMatchTransitionServicing", nullptr, EOP_SUB, 0},
    {478, 1, "DisableMatchTransitionServicing", nullptr, EOP_SUB, 0},
    {479, 2, "DisableServicingContinuousCapture", nullptr, EOP_SUB, 0},
    {480, 3, nullptr, "Service request nil (enable_mtsr/disable_mtsr)", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 86 RSV
inline constexpr ETpuValueEntry g_eTpuValues86[] = {
    {481, 0, nullptr, "Bad RSV field value", EOP_SUB, 0},
    {482, 1, nullptr, nullptr, EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};
// 87 NOP
inline constexpr ETpuValueEntry g_eTpuValues87[] = {
    {483, 0, "", "Force the proper NOP field", EOP_NONE, 0},
    {484, 1, nullptr, "NOP nil", EOP_NONE, 0},
    {0, 0, nullptr, nullptr, EOP_NONE, 0},
};

// The position of a row must equal the number of its field, because P() uses the field as an index
// here; the number in each list name (g_eTpuValues44 for BCC) is that same position. The default
// column holds a value id, not a pattern: 253 is int24 for RSIZ and 482 is the accepted value of
// RSV. The seven fields marked EOP_SUB (AID[6:0], AID[2:0], AID[6:0]Engine, STC, tbsA, TBS_B and
// PDCM) are the ones that g_simInstrOrder ranks as whole fields, so a change of that mark needs a
// change there too.
inline constexpr ETpuFieldRow g_eTpuInstrFieldTable[] = {
    // field, name, bits, field op, text op, values, group, plain text suppressed, pseudo, default
    {EIF_INVALID, "invalid", 0, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 1, 0},
    {EIF_ABD, "ABD", 5, EOP_NONE, ETO_NONE, g_eTpuValues1, EIG_ARITH, 1, 0, 0},
    {EIF_ALU, "ALU", 5, EOP_NONE, ETO_ARITH, g_eTpuValues2, EIG_ARITH, 1, 0, 0},
    {EIF_ABS, "ABS", 5, EOP_NONE, ETO_NONE, g_eTpuValues3, EIG_ARITH, 1, 0, 0},
    {EIF_BBS, "BBS", 3, EOP_NONE, ETO_NONE, g_eTpuValues4, EIG_ARITH, 1, 0, 0},
    {EIF_T2D, "T2D", 2, EOP_NONE, ETO_NONE, g_eTpuValues5, EIG_ARITH, 1, 0, 0},
    {EIF_T2ABD, "T2ABD", 4, EOP_NONE, ETO_NONE, g_eTpuValues6, EIG_ARITH, 1, 0, 0},
    {EIF_ALUOPI, "ALUOPI", 5, EOP_NONE, ETO_NONE, g_eTpuValues7, EIG_ARITH, 1, 0, 0},
    {EIF_ALUOPI_4_4, "ALUOPI[4:4]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_ALUOPI_3_2, "ALUOPI[3:2]", 2, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_ALUOPI_1_0, "ALUOPI[1:0]", 2, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_ALUOP, "ALUOP", 5, EOP_NONE, ETO_NONE, g_eTpuValues11, EIG_RAM, 1, 0, 0},
    {EIF_SHF, "SHF", 2, EOP_NONE, ETO_NONE, g_eTpuValues12, EIG_ARITH, 1, 0, 0},
    {EIF_T4ABS, "T4ABS", 4, EOP_NONE, ETO_NONE, g_eTpuValues13, EIG_ARITH, 1, 0, 0},
    {EIF_ERTA_EQ_MATCHA, "ERTA_EQ_MATCHA", 1, EOP_NONE, ETO_NONE, g_eTpuValues14, EIG_CHANNEL, 0, 0, 0},
    {EIF_ERTB_EQ_MATCHB, "ERTB_EQ_MATCHB", 1, EOP_NONE, ETO_NONE, g_eTpuValues15, EIG_CHANNEL, 1, 0, 0},
    {EIF_T4BBS, "T4BBS", 3, EOP_NONE, ETO_NONE, g_eTpuValues16, EIG_ARITH, 1, 0, 0},
    {EIF_IMM_23_16, "IMM[23:16]", 8, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_IMM_15_13, "IMM[15:13]", 3, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_IMM_12_12, "IMM[12:12]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_IMM_11_9, "IMM[11:9]", 3, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_IMM_8_8, "IMM[8:8]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_IMM_7_2, "IMM[7:2]", 6, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_IMM_1_0, "IMM[1:0]", 2, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_ABSE, "ABSE", 1, EOP_NONE, ETO_NONE, g_eTpuValues24, EIG_NONE, 0, 0, 0},
    {EIF_ABDE, "ABDE", 1, EOP_NONE, ETO_NONE, g_eTpuValues25, EIG_NONE, 0, 0, 0},
    {EIF_CIN, "CIN", 1, EOP_NONE, ETO_NONE, g_eTpuValues26, EIG_ARITH, 1, 0, 0},
    {EIF_BINV, "BINV", 1, EOP_NONE, ETO_NONE, g_eTpuValues27, EIG_ARITH, 1, 0, 0},
    {EIF_CCS, "CCS", 1, EOP_NONE, ETO_NONE, g_eTpuValues28, EIG_ARITH, 1, 0, 0},
    {EIF_CCSV, "CCSV", 2, EOP_NONE, ETO_NONE, g_eTpuValues29, EIG_ARITH, 1, 0, 0},
    {EIF_ASCE, "ASCE", 3, EOP_NONE, ETO_NONE, g_eTpuValues30, EIG_NONE, 0, 0, 0},
    {EIF_SRC, "SRC", 1, EOP_NONE, ETO_NONE, g_eTpuValues31, EIG_ARITH, 0, 0, 0},
    {EIF_SEXT, "SEXT", 1, EOP_NONE, ETO_NONE, g_eTpuValues32, EIG_RAM, 1, 0, 0},
    {EIF_AID_7_0, "AID[7:0]", 8, EOP_NONE, ETO_RAM, g_eTpuNoValues, EIG_RAM, 0, 0, 0},
    {EIF_AID_6_0, "AID[6:0]", 7, EOP_SUB, ETO_RAM, g_eTpuNoValues, EIG_RAM, 0, 0, 0},
    {EIF_AID_2_0, "AID[2:0]", 3, EOP_SUB, ETO_RAM, g_eTpuNoValues, EIG_RAM, 0, 0, 0},
    {EIF_AID_6_0_ENGINE, "AID[6:0]Engine", 7, EOP_SUB, ETO_RAM, g_eTpuNoValues, EIG_RAM, 0, 0, 0},
    {EIF_RW, "RW", 1, EOP_NONE, ETO_NONE, g_eTpuValues37, EIG_RAM, 0, 0, 0},
    {EIF_PD, "PD", 1, EOP_NONE, ETO_NONE, g_eTpuValues38, EIG_RAM, 0, 0, 0},
    {EIF_RSIZ, "RSIZ", 2, EOP_NONE, ETO_RSIZ, g_eTpuValues39, EIG_RAM, 1, 0, 253},
    {EIF_ZRO, "ZRO", 1, EOP_NONE, ETO_NONE, g_eTpuValues40, EIG_RAM, 0, 0, 0},
    {EIF_STC, "STC", 2, EOP_SUB, ETO_RAM, g_eTpuValues41, EIG_RAM, 0, 0, 0},
    {EIF_FL, "FL", 1, EOP_NONE, ETO_SEMAPHORE, g_eTpuValues42, EIG_RAM, 1, 0, 0},
    {EIF_SMPR, "SMPR", 2, EOP_NONE, ETO_NONE, g_eTpuValues43, EIG_RAM, 1, 0, 0},
    {EIF_BCC, "BCC", 6, EOP_NONE, ETO_NONE, g_eTpuValues44, EIG_NONE, 0, 0, 0},
    {EIF_BCC_5_5, "BCC[5:5]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_BCC_4_0, "BCC[4:0]", 5, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_BCF, "BCF", 1, EOP_NONE, ETO_NONE, g_eTpuValues47, EIG_NONE, 0, 0, 0},
    {EIF_JC, "JC", 1, EOP_NONE, ETO_BRANCH, g_eTpuValues48, EIG_FLOW, 1, 0, 0},
    {EIF_BAF_13_0, "BAF[13:0]", 14, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_FLS, "FLS", 1, EOP_NONE, ETO_NONE, g_eTpuValues50, EIG_NONE, 0, 0, 0},
    {EIF_RTN, "RTN", 1, EOP_NONE, ETO_RETURN, g_eTpuValues51, EIG_FLOW, 1, 0, 0},
    {EIF_END, "END", 1, EOP_NONE, ETO_NONE, g_eTpuValues52, EIG_FLOW, 0, 0, 0},
    {EIF_RD, "RD", 2, EOP_NONE, ETO_RETURN, g_eTpuValues53, EIG_FLOW, 1, 0, 0},
    {EIF_FLC, "FLC", 3, EOP_NONE, ETO_NONE, g_eTpuValues54, EIG_CHANNEL, 0, 0, 0},
    {EIF_FLC_2_2, "FLC[2:2]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_FLC_1_0, "FLC[1:0]", 2, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_FLC_FLAGS, "FLC_FLAGS", 2, EOP_NONE, ETO_NONE, g_eTpuValues57, EIG_CHANNEL, 1, 0, 0},
    {EIF_FLC_FLAGS2, "FLC_FLAGS", 2, EOP_NONE, ETO_NONE, g_eTpuValues58, EIG_CHANNEL, 1, 0, 0},
    {EIF_CIRC, "CIRC", 3, EOP_NONE, ETO_NONE, g_eTpuValues59, EIG_CHANNEL, 0, 0, 0},
    {EIF_CIRC_2_2, "CIRC[2:2]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_CIRC_1_0, "CIRC[1:0]", 2, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_TDL, "TDL", 2, EOP_NONE, ETO_NONE, g_eTpuValues62, EIG_CHANNEL, 0, 0, 0},
    {EIF_TDL_1_1, "TDL[1:1]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_TDL_0_0, "TDL[0:0]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_PSC_PSCS, "PSC/PSCS", 3, EOP_NONE, ETO_NONE, g_eTpuValues65, EIG_CHANNEL, 0, 0, 0},
    {EIF_PSC_TDL_1_1, "TDL[1:1]", 2, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_PSC_TDL_0_0, "TDL[0:0]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_MRLA, "mrlA", 1, EOP_NONE, ETO_NONE, g_eTpuValues68, EIG_CHANNEL, 0, 0, 0},
    {EIF_ERWA, "erwA", 2, EOP_NONE, ETO_NONE, g_eTpuValues69, EIG_CHANNEL, 0, 0, 0},
    {EIF_ERWA_1_1, "ERWA[1:1]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_ERWA_0_0, "ERWA[0:0]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_MRLB, "mrlB", 1, EOP_NONE, ETO_NONE, g_eTpuValues72, EIG_CHANNEL, 0, 0, 0},
    {EIF_ERWB, "erwB", 1, EOP_NONE, ETO_NONE, g_eTpuValues73, EIG_CHANNEL, 0, 0, 0},
    {EIF_MRLE, "MRLE", 1, EOP_NONE, ETO_NONE, g_eTpuValues74, EIG_CHANNEL, 0, 0, 0},
    {EIF_MRLE_1_1, "MRLE[1:1]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_MRLE_0_0, "MRLE[0:0]", 1, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 0, 0},
    {EIF_OPACA, "opacA", 3, EOP_NONE, ETO_NONE, g_eTpuValues77, EIG_CHANNEL, 0, 0, 0},
    {EIF_OPACB, "opacB", 3, EOP_NONE, ETO_NONE, g_eTpuValues78, EIG_CHANNEL, 0, 0, 0},
    {EIF_TBSA, "tbsA", 4, EOP_SUB, ETO_NONE, g_eTpuValues79, EIG_CHANNEL, 0, 0, 0},
    {EIF_TBS_B, "TBS_B", 4, EOP_SUB, ETO_NONE, g_eTpuValues80, EIG_CHANNEL, 0, 0, 0},
    {EIF_LSR, "LSR", 1, EOP_NONE, ETO_NONE, g_eTpuValues81, EIG_CHANNEL, 0, 0, 0},
    {EIF_PDCM, "PDCM", 4, EOP_SUB, ETO_NONE, g_eTpuValues82, EIG_CHANNEL, 0, 0, 0},
    {EIF_IPACA, "IPACA", 3, EOP_NONE, ETO_NONE, g_eTpuValues83, EIG_CHANNEL, 0, 0, 0},
    {EIF_IPACB, "IPACB", 3, EOP_NONE, ETO_NONE, g_eTpuValues84, EIG_CHANNEL, 0, 0, 0},
    {EIF_MTD, "MTD", 2, EOP_NONE, ETO_NONE, g_eTpuValues85, EIG_CHANNEL, 0, 0, 0},
    {EIF_RSV, "RSV", 1, EOP_NONE, ETO_NONE, g_eTpuValues86, EIG_NONE, 0, 0, 482},
    {EIF_NOP, "NOP", 1, EOP_NONE, ETO_NONE, g_eTpuValues87, EIG_CHANNEL, 1, 0, 0},
    {EIF_OPCODE_FORCED, "Opcode - Forced", 32, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 1, 0},
    {EIF_FORMAT_FORCED, "Format - Forced", 7, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 1, 0},
    {EIF_FORMAT_BIASED, "Format - Biased", 7, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 1, 0},
    {EIF_FORMAT_CRACKED, "Format - Cracked", 7, EOP_NONE, ETO_NONE, g_eTpuNoValues, EIG_NONE, 0, 1, 0},
};

namespace etpu_data {

// A field placed in opcode bits hi..lo; the width must be the field's.
constexpr ETpuPlacement P(int32_t field, int32_t hi, int32_t lo) {
    // Both ends are inclusive, hence the + 1: IMM[7:2] at 25..20 gives 25 - 20 + 1 = 6, which is
    // the 6 bits in its field row. Swapped ends give zero or less for a field of two or more bits,
    // so they never match. The test covers the width alone; it cannot see that two fields overlap,
    // that a bit is left over or that a field of the right width stands in the wrong place. A
    // field number outside the table is an invalid array read and also stops constant evaluation.
    if (hi - lo + 1 != g_eTpuInstrFieldTable[field].bits) {
        // A throw cannot be part of a constant expression, so reaching it while the constexpr
        // format table is built turns the wrong placement into a compile error at that table.
        // Nothing is thrown at run time on that path. Code that calls P() with run-time arguments
        // would get a real exception of type const char*.
        throw "placement does not match the field width";
    }
    // Keeps the field and its lowest bit but not the highest one, because the width can be read
    // from the field row again. P(EIF_IMM_7_2, 25, 20) becomes {EIF_IMM_7_2, 20, 0}. This is why
    // the width test must come first: after this line the value given for hi is gone, and a
    // disagreement with the field table could no longer be noticed.
    return {field, lo, 0};
}

// A field of the format without bits of its own.
constexpr ETpuPlacement NE(int32_t field) {
    // Opcode bits are numbered 0 to 31, so 32 marks a field that is not stored in one place and
    // cannot be confused with a real low bit; it must not be used as a shift count. Two kinds of
    // field use it. Some are fixed by the format through its implied values, as ALU is by value 43
    // (Add) in FormatA1. Others have their bits spread over parts, as BCC in FormatE1: pattern 35
    // (z) is a 1 in bit 28 for BCC[5:5] and 00011 in bits 26..22 for BCC[4:0].
    return {field, 32, 0};
}

} // namespace etpu_data

// row, name, short name, format, ONES, ZEROES, implied values, associated field, extra, placements
// (encoded fields as hi..lo, then the fields without bits).
// clang-format off
inline constexpr ETpuFormatRow g_eTpuFormatTable[] = {
    {0, "FormatA1", "a1", 0, 0, etpu_data::Bits(31, 30, 29, 1, 0), {43, 208, 335, 246}, EIF_ABD, 0,
     {etpu_data::P(EIF_IMM_15_13, 28, 26), etpu_data::P(EIF_IMM_7_2, 25, 20), etpu_data::P(EIF_IMM_23_16, 19, 12), etpu_data::P(EIF_IMM_12_12, 11, 11), etpu_data::P(EIF_RTN, 10, 10), etpu_data::P(EIF_IMM_11_9, 9, 7), etpu_data::P(EIF_IMM_1_0, 6, 5), etpu_data::P(EIF_T2D, 4, 3), etpu_data::P(EIF_IMM_8_8, 2, 2), etpu_data::NE(EIF_ALU), etpu_data::NE(EIF_T4ABS), etpu_data::NE(EIF_FLS), etpu_data::NE(EIF_SEXT)}},
    {1, "FormatA2", "a2", 1, etpu_data::Bits(0), etpu_data::Bits(31, 30, 29, 1), {43, 246}, 0, 0,
     {etpu_data::P(EIF_IMM_15_13, 28, 26), etpu_data::P(EIF_IMM_7_2, 25, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_IMM_12_12, 11, 11), etpu_data::P(EIF_CCS, 10, 10), etpu_data::P(EIF_IMM_11_9, 9, 7), etpu_data::P(EIF_IMM_1_0, 6, 5), etpu_data::P(EIF_ABSE, 4, 4), etpu_data::P(EIF_ABDE, 3, 3), etpu_data::P(EIF_IMM_8_8, 2, 2), etpu_data::NE(EIF_ALU), etpu_data::NE(EIF_SEXT)}},
    {2, "FormatA3", "a3", 2, etpu_data::Bits(1), etpu_data::Bits(31, 30, 29, 2, 0), {246}, 0, 0,
     {etpu_data::P(EIF_ALUOPI_4_4, 28, 28), etpu_data::P(EIF_CCSV, 27, 26), etpu_data::P(EIF_IMM_7_2, 25, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_ALUOPI_3_2, 11, 10), etpu_data::P(EIF_ASCE, 9, 7), etpu_data::P(EIF_IMM_1_0, 6, 5), etpu_data::P(EIF_ALUOPI_1_0, 4, 3), etpu_data::NE(EIF_ALUOPI), etpu_data::NE(EIF_SEXT)}},
    {3, "FormatA4", "a4", 3, etpu_data::Bits(2, 1), etpu_data::Bits(31, 30, 29, 0), {246}, 0, 0,
     {etpu_data::P(EIF_FLC_2_2, 28, 28), etpu_data::P(EIF_SHF, 27, 26), etpu_data::P(EIF_IMM_7_2, 25, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_SRC, 11, 11), etpu_data::P(EIF_CCS, 10, 10), etpu_data::P(EIF_RSV, 9, 9), etpu_data::P(EIF_FLC_1_0, 8, 7), etpu_data::P(EIF_IMM_1_0, 6, 5), etpu_data::P(EIF_ABSE, 4, 4), etpu_data::P(EIF_ABDE, 3, 3), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_FLC), etpu_data::NE(EIF_SEXT)}},
    {4, "FormatB1", "b1", 4, etpu_data::Bits(31), etpu_data::Bits(30, 29), {253, 246}, EIF_AID_7_0, 0,
     {etpu_data::P(EIF_END, 28, 28), etpu_data::P(EIF_SHF, 27, 26), etpu_data::P(EIF_CIN, 25, 25), etpu_data::P(EIF_BINV, 24, 24), etpu_data::P(EIF_T4BBS, 23, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_SRC, 11, 11), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSV, 9, 9), etpu_data::P(EIF_CCS, 8, 8), etpu_data::P(EIF_AID_7_0, 7, 0), etpu_data::NE(EIF_RSIZ), etpu_data::NE(EIF_SEXT)}},
    {5, "FormatB2", "b2", 5, etpu_data::Bits(31, 29), etpu_data::Bits(30), {253, 246}, EIF_AID_6_0, 0,
     {etpu_data::P(EIF_END, 28, 28), etpu_data::P(EIF_SHF, 27, 26), etpu_data::P(EIF_CIN, 25, 25), etpu_data::P(EIF_BINV, 24, 24), etpu_data::P(EIF_T4BBS, 23, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_SRC, 11, 11), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSV, 9, 9), etpu_data::P(EIF_CCS, 8, 8), etpu_data::P(EIF_ZRO, 7, 7), etpu_data::P(EIF_AID_6_0, 6, 0), etpu_data::NE(EIF_RSIZ), etpu_data::NE(EIF_AID_2_0), etpu_data::NE(EIF_SEXT)}},
    {6, "FormatB3", "b3", 6, etpu_data::Bits(1, 0), etpu_data::Bits(31, 30, 29), {253, 246}, 0, 0,
     {etpu_data::P(EIF_END, 28, 28), etpu_data::P(EIF_SHF, 27, 26), etpu_data::P(EIF_CIN, 25, 25), etpu_data::P(EIF_BINV, 24, 24), etpu_data::P(EIF_T4BBS, 23, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_SRC, 11, 11), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSV, 9, 9), etpu_data::P(EIF_CCS, 8, 8), etpu_data::P(EIF_ZRO, 7, 7), etpu_data::P(EIF_STC, 6, 5), etpu_data::P(EIF_ABSE, 4, 4), etpu_data::P(EIF_ABDE, 3, 3), etpu_data::P(EIF_RSV, 2, 2), etpu_data::NE(EIF_RSIZ), etpu_data::NE(EIF_SEXT)}},
    {7, "FormatB4", "b4", 7, etpu_data::Bits(29, 11), etpu_data::Bits(31, 30, 28), {253, 246}, 0, 0,
     {etpu_data::P(EIF_CCSV, 27, 26), etpu_data::P(EIF_CIN, 25, 25), etpu_data::P(EIF_BINV, 24, 24), etpu_data::P(EIF_T4BBS, 23, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_ASCE, 9, 7), etpu_data::P(EIF_STC, 6, 5), etpu_data::P(EIF_ALUOP, 4, 0), etpu_data::NE(EIF_RSIZ), etpu_data::NE(EIF_SEXT)}},
    {8, "FormatB5", "b5", 8, etpu_data::Bits(29), etpu_data::Bits(31, 30, 28, 11), {}, EIF_FL, 0,
     {etpu_data::P(EIF_CCSV, 27, 26), etpu_data::P(EIF_CIN, 25, 25), etpu_data::P(EIF_BINV, 24, 24), etpu_data::P(EIF_T4BBS, 23, 21), etpu_data::P(EIF_FL, 20, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_SEXT, 10, 10), etpu_data::P(EIF_ASCE, 9, 7), etpu_data::P(EIF_SMPR, 6, 5), etpu_data::P(EIF_ALUOP, 4, 0)}},
    {9, "FormatB6", "b6", 9, etpu_data::Bits(29, 28), etpu_data::Bits(31, 30), {}, 0, 0,
     {etpu_data::P(EIF_CCSV, 27, 26), etpu_data::P(EIF_CIN, 25, 25), etpu_data::P(EIF_BINV, 24, 24), etpu_data::P(EIF_T4BBS, 23, 21), etpu_data::P(EIF_RSV, 20, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_SRC, 11, 11), etpu_data::P(EIF_SEXT, 10, 10), etpu_data::P(EIF_ASCE, 9, 7), etpu_data::P(EIF_ABSE, 6, 6), etpu_data::P(EIF_ABDE, 5, 5), etpu_data::P(EIF_ALUOP, 4, 0)}},
    {10, "FormatB7", "b7", 10, etpu_data::Bits(30, 29), etpu_data::Bits(31), {246}, 0, 0,
     {etpu_data::P(EIF_END, 28, 28), etpu_data::P(EIF_SHF, 27, 26), etpu_data::P(EIF_CIN, 25, 25), etpu_data::P(EIF_BINV, 24, 24), etpu_data::P(EIF_T4BBS, 23, 21), etpu_data::P(EIF_TDL_0_0, 20, 20), etpu_data::P(EIF_T4ABS, 19, 16), etpu_data::P(EIF_T2ABD, 15, 12), etpu_data::P(EIF_SRC, 11, 11), etpu_data::P(EIF_PSC_TDL_1_1, 10, 9), etpu_data::P(EIF_MRLA, 8, 8), etpu_data::P(EIF_ERWA_0_0, 7, 7), etpu_data::P(EIF_MRLB, 6, 6), etpu_data::P(EIF_ERWB, 5, 5), etpu_data::P(EIF_ABSE, 4, 4), etpu_data::P(EIF_ABDE, 3, 3), etpu_data::P(EIF_CCS, 2, 2), etpu_data::P(EIF_MRLE_1_1, 1, 1), etpu_data::P(EIF_PSC_TDL_0_0, 0, 0), etpu_data::NE(EIF_PSC_PSCS), etpu_data::NE(EIF_ERWA), etpu_data::NE(EIF_ERWA_1_1), etpu_data::NE(EIF_TDL), etpu_data::NE(EIF_TDL_1_1), etpu_data::NE(EIF_MRLE), etpu_data::NE(EIF_MRLE_0_0), etpu_data::NE(EIF_SEXT)}},
    {11, "FormatC1", "c1", 11, etpu_data::Bits(30), etpu_data::Bits(31, 29, 28), {}, 0, 0,
     {etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_OPACA, 26, 24), etpu_data::P(EIF_OPACB, 23, 21), etpu_data::P(EIF_TDL_0_0, 20, 20), etpu_data::P(EIF_TBSA, 19, 16), etpu_data::P(EIF_TBS_B, 15, 12), etpu_data::P(EIF_LSR, 11, 11), etpu_data::P(EIF_PSC_TDL_1_1, 10, 9), etpu_data::P(EIF_MRLA, 8, 8), etpu_data::P(EIF_ERWA_0_0, 7, 7), etpu_data::P(EIF_MRLB, 6, 6), etpu_data::P(EIF_ERWB, 5, 5), etpu_data::P(EIF_PDCM, 4, 1), etpu_data::P(EIF_PSC_TDL_0_0, 0, 0), etpu_data::NE(EIF_PSC_PSCS), etpu_data::NE(EIF_ERWA), etpu_data::NE(EIF_ERWA_1_1), etpu_data::NE(EIF_TDL), etpu_data::NE(EIF_TDL_1_1), etpu_data::NE(EIF_NOP)}},
    {12, "FormatC2", "c2", 12, etpu_data::Bits(30, 28), etpu_data::Bits(31, 29), {}, 0, 0,
     {etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_IPACA, 26, 24), etpu_data::P(EIF_IPACB, 23, 21), etpu_data::P(EIF_TDL_0_0, 20, 20), etpu_data::P(EIF_TBSA, 19, 16), etpu_data::P(EIF_TBS_B, 15, 12), etpu_data::P(EIF_LSR, 11, 11), etpu_data::P(EIF_PSC_TDL_1_1, 10, 9), etpu_data::P(EIF_MRLA, 8, 8), etpu_data::P(EIF_ERWA_0_0, 7, 7), etpu_data::P(EIF_MRLB, 6, 6), etpu_data::P(EIF_ERWB, 5, 5), etpu_data::P(EIF_PDCM, 4, 1), etpu_data::P(EIF_PSC_TDL_0_0, 0, 0), etpu_data::NE(EIF_PSC_PSCS), etpu_data::NE(EIF_ERWA), etpu_data::NE(EIF_ERWA_1_1), etpu_data::NE(EIF_TDL), etpu_data::NE(EIF_TDL_1_1)}},
    {13, "FormatD0", "d0", 13, etpu_data::Bits(31, 30), etpu_data::Bits(29, 28, 25, 11), {}, EIF_AID_6_0_ENGINE, 0,
     {etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_CIRC_2_2, 24, 24), etpu_data::P(EIF_PSC_TDL_1_1, 23, 22), etpu_data::P(EIF_FLS, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_PSC_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_CIRC_1_0, 15, 14), etpu_data::P(EIF_RD, 13, 12), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSIZ, 9, 8), etpu_data::P(EIF_ZRO, 7, 7), etpu_data::P(EIF_AID_6_0_ENGINE, 6, 0), etpu_data::NE(EIF_PSC_PSCS), etpu_data::NE(EIF_CIRC), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_MRLE), etpu_data::NE(EIF_MRLE_0_0)}},
    {14, "FormatD1", "d1", 14, etpu_data::Bits(31, 30, 25), etpu_data::Bits(29, 28, 11), {}, EIF_AID_7_0, 0,
     {etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_CIRC_2_2, 24, 24), etpu_data::P(EIF_PSC_TDL_1_1, 23, 22), etpu_data::P(EIF_FLS, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_PSC_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_CIRC_1_0, 15, 14), etpu_data::P(EIF_RD, 13, 12), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSIZ, 9, 8), etpu_data::P(EIF_AID_7_0, 7, 0), etpu_data::NE(EIF_PSC_PSCS), etpu_data::NE(EIF_CIRC), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_MRLE), etpu_data::NE(EIF_MRLE_0_0)}},
    {15, "FormatD2", "d2", 15, etpu_data::Bits(31, 30, 25, 11), etpu_data::Bits(29, 28), {}, EIF_AID_6_0, 0,
     {etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_CIRC_2_2, 24, 24), etpu_data::P(EIF_PSC_TDL_1_1, 23, 22), etpu_data::P(EIF_FLS, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_PSC_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_CIRC_1_0, 15, 14), etpu_data::P(EIF_RD, 13, 12), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSIZ, 9, 8), etpu_data::P(EIF_ZRO, 7, 7), etpu_data::P(EIF_AID_6_0, 6, 0), etpu_data::NE(EIF_PSC_PSCS), etpu_data::NE(EIF_CIRC), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_AID_2_0), etpu_data::NE(EIF_MRLE), etpu_data::NE(EIF_MRLE_0_0)}},
    {16, "FormatD3", "d3", 16, etpu_data::Bits(31, 30, 29, 11, 4, 3), etpu_data::Bits(2, 1), {}, 0, 0,
     {etpu_data::P(EIF_RSV, 28, 28), etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_MRLE_0_0, 25, 25), etpu_data::P(EIF_CIRC_2_2, 24, 24), etpu_data::P(EIF_PSC_TDL_1_1, 23, 22), etpu_data::P(EIF_FLS, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_PSC_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_CIRC_1_0, 15, 14), etpu_data::P(EIF_RD, 13, 12), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSIZ, 9, 8), etpu_data::P(EIF_ZRO, 7, 7), etpu_data::P(EIF_STC, 6, 5), etpu_data::P(EIF_RSV, 0, 0), etpu_data::NE(EIF_PSC_PSCS), etpu_data::NE(EIF_CIRC), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_NOP), etpu_data::NE(EIF_MRLE)}},
    {17, "FormatD4", "d4", 17, etpu_data::Bits(31, 30, 29, 4, 3), etpu_data::Bits(11, 2, 1), {}, EIF_FL, 0,
     {etpu_data::P(EIF_RSV, 28, 28), etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_MRLE_0_0, 25, 25), etpu_data::P(EIF_CIRC_2_2, 24, 24), etpu_data::P(EIF_PSC_TDL_1_1, 23, 22), etpu_data::P(EIF_FLS, 21, 21), etpu_data::P(EIF_FL, 20, 20), etpu_data::P(EIF_PSC_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_CIRC_1_0, 15, 14), etpu_data::P(EIF_RD, 13, 12), etpu_data::P(EIF_RSV, 10, 10), etpu_data::P(EIF_RSV, 9, 9), etpu_data::P(EIF_RSV, 8, 8), etpu_data::P(EIF_RSV, 7, 7), etpu_data::P(EIF_SMPR, 6, 5), etpu_data::P(EIF_RSV, 0, 0), etpu_data::NE(EIF_PSC_PSCS), etpu_data::NE(EIF_CIRC), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_MRLE)}},
    {18, "FormatD5", "d5", 18, etpu_data::Bits(31, 30, 28), etpu_data::Bits(29, 11), {}, EIF_AID_7_0, 0,
     {etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_RSV, 25, 25), etpu_data::P(EIF_ERWA_1_1, 24, 24), etpu_data::P(EIF_MTD, 23, 22), etpu_data::P(EIF_TDL_1_1, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_MRLA, 15, 15), etpu_data::P(EIF_ERWA_0_0, 14, 14), etpu_data::P(EIF_MRLB, 13, 13), etpu_data::P(EIF_ERWB, 12, 12), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSIZ, 9, 8), etpu_data::P(EIF_AID_7_0, 7, 0), etpu_data::NE(EIF_ERWA), etpu_data::NE(EIF_TDL), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_MRLE), etpu_data::NE(EIF_MRLE_0_0)}},
    {19, "FormatD6", "d6", 19, etpu_data::Bits(31, 30, 28, 11), etpu_data::Bits(29), {}, EIF_AID_6_0, 0,
     {etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_RSV, 25, 25), etpu_data::P(EIF_ERWA_1_1, 24, 24), etpu_data::P(EIF_MTD, 23, 22), etpu_data::P(EIF_TDL_1_1, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_MRLA, 15, 15), etpu_data::P(EIF_ERWA_0_0, 14, 14), etpu_data::P(EIF_MRLB, 13, 13), etpu_data::P(EIF_ERWB, 12, 12), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSIZ, 9, 8), etpu_data::P(EIF_ZRO, 7, 7), etpu_data::P(EIF_AID_6_0, 6, 0), etpu_data::NE(EIF_ERWA), etpu_data::NE(EIF_TDL), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_AID_2_0), etpu_data::NE(EIF_MRLE), etpu_data::NE(EIF_MRLE_0_0)}},
    {20, "FormatD7", "d7", 20, etpu_data::Bits(31, 30, 29, 11, 4, 3, 1), etpu_data::Bits(2), {}, 0, 0,
     {etpu_data::P(EIF_RSV, 28, 28), etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_MRLE_0_0, 25, 25), etpu_data::P(EIF_ERWA_1_1, 24, 24), etpu_data::P(EIF_MTD, 23, 22), etpu_data::P(EIF_TDL_1_1, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_MRLA, 15, 15), etpu_data::P(EIF_ERWA_0_0, 14, 14), etpu_data::P(EIF_MRLB, 13, 13), etpu_data::P(EIF_ERWB, 12, 12), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSIZ, 9, 8), etpu_data::P(EIF_ZRO, 7, 7), etpu_data::P(EIF_STC, 6, 5), etpu_data::P(EIF_RSV, 0, 0), etpu_data::NE(EIF_ERWA), etpu_data::NE(EIF_TDL), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_MRLE)}},
    {21, "FormatD8", "d8", 21, etpu_data::Bits(31, 30, 29, 4, 3, 1), etpu_data::Bits(11, 2), {}, EIF_FL, 0,
     {etpu_data::P(EIF_RSV, 28, 28), etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_MRLE_0_0, 25, 25), etpu_data::P(EIF_ERWA_1_1, 24, 24), etpu_data::P(EIF_MTD, 23, 22), etpu_data::P(EIF_TDL_1_1, 21, 21), etpu_data::P(EIF_FL, 20, 20), etpu_data::P(EIF_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_MRLA, 15, 15), etpu_data::P(EIF_ERWA_0_0, 14, 14), etpu_data::P(EIF_MRLB, 13, 13), etpu_data::P(EIF_ERWB, 12, 12), etpu_data::P(EIF_RSV, 10, 10), etpu_data::P(EIF_RSV, 9, 9), etpu_data::P(EIF_RSV, 8, 8), etpu_data::P(EIF_RSV, 7, 7), etpu_data::P(EIF_SMPR, 6, 5), etpu_data::P(EIF_RSV, 0, 0), etpu_data::NE(EIF_ERWA), etpu_data::NE(EIF_TDL), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_MRLE)}},
    {22, "FormatD9", "d9", 22, etpu_data::Bits(31, 30, 11), etpu_data::Bits(29, 28, 25), {}, EIF_AID_6_0_ENGINE, 0,
     {etpu_data::P(EIF_END, 27, 27), etpu_data::P(EIF_MRLE_1_1, 26, 26), etpu_data::P(EIF_ERWA_1_1, 24, 24), etpu_data::P(EIF_MTD, 23, 22), etpu_data::P(EIF_TDL_1_1, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_TDL_0_0, 19, 19), etpu_data::P(EIF_FLC, 18, 16), etpu_data::P(EIF_MRLA, 15, 15), etpu_data::P(EIF_ERWA_0_0, 14, 14), etpu_data::P(EIF_MRLB, 13, 13), etpu_data::P(EIF_ERWB, 12, 12), etpu_data::P(EIF_PD, 10, 10), etpu_data::P(EIF_RSIZ, 9, 8), etpu_data::P(EIF_ZRO, 7, 7), etpu_data::P(EIF_AID_6_0_ENGINE, 6, 0), etpu_data::NE(EIF_ERWA), etpu_data::NE(EIF_TDL), etpu_data::NE(EIF_FLC_FLAGS), etpu_data::NE(EIF_FLC_FLAGS2), etpu_data::NE(EIF_MRLE), etpu_data::NE(EIF_MRLE_0_0)}},
    {23, "FormatE1", "e1", 23, etpu_data::Bits(31, 30, 29), etpu_data::Bits(4, 3), {253}, 0, 0,
     {etpu_data::P(EIF_BCC_5_5, 28, 28), etpu_data::P(EIF_JC, 27, 27), etpu_data::P(EIF_BCC_4_0, 26, 22), etpu_data::P(EIF_FLS, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_BCF, 19, 19), etpu_data::P(EIF_BAF_13_0, 18, 5), etpu_data::P(EIF_PD, 2, 2), etpu_data::P(EIF_STC, 1, 0), etpu_data::NE(EIF_BCC), etpu_data::NE(EIF_RSIZ)}},
    {24, "FormatE2", "e2", 24, etpu_data::Bits(31, 30, 29, 3), etpu_data::Bits(4), {249, 253}, EIF_AID_6_0, 0,
     {etpu_data::P(EIF_BCC_5_5, 28, 28), etpu_data::P(EIF_JC, 27, 27), etpu_data::P(EIF_BCC_4_0, 26, 22), etpu_data::P(EIF_FLS, 21, 21), etpu_data::P(EIF_RW, 20, 20), etpu_data::P(EIF_BCF, 19, 19), etpu_data::P(EIF_BAF_13_0, 18, 5), etpu_data::P(EIF_AID_2_0, 2, 0), etpu_data::NE(EIF_BCC), etpu_data::NE(EIF_RSIZ), etpu_data::NE(EIF_PD)}},
    {25, "FormatE3", "e3", 25, etpu_data::Bits(31, 30, 29, 4), etpu_data::Bits(3), {}, EIF_FL, 0,
     {etpu_data::P(EIF_BCC_5_5, 28, 28), etpu_data::P(EIF_JC, 27, 27), etpu_data::P(EIF_BCC_4_0, 26, 22), etpu_data::P(EIF_FLS, 21, 21), etpu_data::P(EIF_FL, 20, 20), etpu_data::P(EIF_BCF, 19, 19), etpu_data::P(EIF_BAF_13_0, 18, 5), etpu_data::P(EIF_RSV, 2, 2), etpu_data::P(EIF_SMPR, 1, 0), etpu_data::NE(EIF_BCC)}},
    {26, "FormatE4", "e4", 26, etpu_data::Bits(31, 30, 29, 4, 3, 2), etpu_data::Bits(20), {}, 0, 0,
     {etpu_data::P(EIF_BCC_5_5, 28, 28), etpu_data::P(EIF_JC, 27, 27), etpu_data::P(EIF_BCC_4_0, 26, 22), etpu_data::P(EIF_FLS, 21, 21), etpu_data::P(EIF_BCF, 19, 19), etpu_data::P(EIF_BAF_13_0, 18, 5), etpu_data::P(EIF_RSV, 1, 1), etpu_data::P(EIF_RSV, 0, 0), etpu_data::NE(EIF_BCC)}},
    {27, "FormatF1", "f1", 27, etpu_data::Bits(31, 30, 29, 20, 4, 3, 2), 0, {}, 0, 0,
     {etpu_data::P(EIF_RSV, 28, 28), etpu_data::P(EIF_RSV, 27, 27), etpu_data::P(EIF_RSV, 26, 26), etpu_data::P(EIF_RSV, 25, 25), etpu_data::P(EIF_RSV, 24, 24), etpu_data::P(EIF_RSV, 23, 23), etpu_data::P(EIF_RSV, 22, 22), etpu_data::P(EIF_RSV, 21, 21), etpu_data::P(EIF_RSV, 19, 19), etpu_data::P(EIF_RSV, 18, 18), etpu_data::P(EIF_RSV, 17, 17), etpu_data::P(EIF_RSV, 16, 16), etpu_data::P(EIF_RSV, 15, 15), etpu_data::P(EIF_RSV, 14, 14), etpu_data::P(EIF_RSV, 13, 13), etpu_data::P(EIF_RSV, 12, 12), etpu_data::P(EIF_RSV, 11, 11), etpu_data::P(EIF_RSV, 10, 10), etpu_data::P(EIF_RSV, 9, 9), etpu_data::P(EIF_RSV, 8, 8), etpu_data::P(EIF_RSV, 7, 7), etpu_data::P(EIF_RSV, 6, 6), etpu_data::P(EIF_RSV, 5, 5), etpu_data::P(EIF_RSV, 1, 1), etpu_data::P(EIF_RSV, 0, 0)}},
};
// clang-format on

// Execution rank and the values or fields whose sub-operation the row is.
inline constexpr ETpuOrderRow g_simInstrOrder[] = {
    {0, SOK_VALUE, {342}}, // RD
    {1, SOK_VALUE, {343}}, // RD
    {2, SOK_VALUE, {261}}, // FL
    {3, SOK_VALUE, {262}}, // FL
    {4, SOK_FIELD, {EIF_AID_6_0, EIF_AID_2_0}},
    {5, SOK_FIELD, {EIF_AID_6_0_ENGINE}},
    {6, SOK_FIELD, {EIF_STC}},
    {7, SOK_VALUE, {349}},                  // FLC
    {8, SOK_VALUE, {350}},                  // FLC
    {9, SOK_VALUE, {351}},                  // FLC
    {10, SOK_VALUE, {65}},                  // ABS
    {11, SOK_VALUE, {66}},                  // ABS
    {12, SOK_VALUE, {67}},                  // ABS
    {13, SOK_VALUE, {68}},                  // ABS
    {14, SOK_VALUE, {69}},                  // ABS
    {15, SOK_VALUE, {70}},                  // ABS
    {16, SOK_VALUE, {71}},                  // ABS
    {17, SOK_VALUE, {72}},                  // ABS
    {18, SOK_VALUE, {73}},                  // ABS
    {19, SOK_VALUE, {74}},                  // ABS
    {20, SOK_VALUE, {75}},                  // ABS
    {21, SOK_VALUE, {76}},                  // ABS
    {22, SOK_VALUE, {77}},                  // ABS
    {23, SOK_VALUE, {78}},                  // ABS
    {24, SOK_VALUE, {79}},                  // ABS
    {25, SOK_VALUE, {80}},                  // ABS
    {26, SOK_VALUE, {81}},                  // ABS
    {27, SOK_VALUE, {82}},                  // ABS
    {28, SOK_VALUE, {83}},                  // ABS
    {29, SOK_VALUE, {84}},                  // ABS
    {30, SOK_VALUE, {85}},                  // ABS
    {31, SOK_VALUE, {86}},                  // ABS
    {32, SOK_VALUE, {87}},                  // ABS
    {33, SOK_VALUE, {88}},                  // ABS
    {34, SOK_VALUE, {89}},                  // ABS
    {35, SOK_VALUE, {90}},                  // ABS
    {36, SOK_VALUE, {91}},                  // ABS
    {37, SOK_VALUE, {92, 93, 94, 95, 103}}, // ABS / BBS
    {38, SOK_VALUE, {96}},                  // ABS
    {39, SOK_VALUE, {235}},                 // ASCE
    {40, SOK_VALUE, {236}},                 // ASCE
    {41, SOK_VALUE, {237}},                 // ASCE
    {42, SOK_VALUE, {238}},                 // ASCE
    {43, SOK_VALUE, {239}},                 // ASCE
    {44, SOK_VALUE, {240}},                 // ASCE
    {45, SOK_VALUE, {241}},                 // ASCE
    {46, SOK_VALUE, {97}},                  // BBS
    {47, SOK_VALUE, {100}},                 // BBS
    {48, SOK_VALUE, {99}},                  // BBS
    {49, SOK_VALUE, {98}},                  // BBS
    {50, SOK_VALUE, {101}},                 // BBS
    {51, SOK_VALUE, {102}},                 // BBS
    {52, SOK_VALUE, {104}},                 // BBS
    {53, SOK_VALUE, {227}},                 // BINV
    {54, SOK_VALUE, {258}},                 // STC
    {55, SOK_VALUE, {33}},                  // ALU
    {56, SOK_VALUE, {34}},                  // ALU
    {57, SOK_VALUE, {35}},                  // ALU
    {58, SOK_ADDED, {SOA_ALU_IMPOSSIBLE}},  // ALU impossible-value trap
    {59, SOK_VALUE, {37}},                  // ALU
    {60, SOK_VALUE, {38}},                  // ALU
    {61, SOK_VALUE, {39}},                  // ALU
    {62, SOK_VALUE, {36}},                  // ALU
    {63, SOK_VALUE, {40}},                  // ALU
    {64, SOK_VALUE, {41}},                  // ALU
    {65, SOK_VALUE, {42}},                  // ALU
    {66, SOK_VALUE, {43}},                  // ALU
    {67, SOK_VALUE, {44}},                  // ALU
    {68, SOK_VALUE, {45}},                  // ALU
    {69, SOK_VALUE, {46}},                  // ALU
    {70, SOK_VALUE, {47}},                  // ALU
    {71, SOK_VALUE, {53}},                  // ALU
    {72, SOK_VALUE, {54}},                  // ALU
    {73, SOK_VALUE, {55}},                  // ALU
    {74, SOK_VALUE, {56}},                  // ALU
    {75, SOK_VALUE, {57}},                  // ALU
    {76, SOK_VALUE, {58}},                  // ALU
    {77, SOK_VALUE, {59}},                  // ALU
    {78, SOK_VALUE, {61}},                  // ALU
    {79, SOK_VALUE, {60}},                  // ALU
    {80, SOK_VALUE, {62}},                  // ALU
    {81, SOK_VALUE, {51}},                  // ALU
    {82, SOK_VALUE, {52}},                  // ALU
    {83, SOK_VALUE, {48, 49, 50}},          // ALU
    {84, SOK_VALUE, {243}},                 // SRC
    {85, SOK_VALUE, {229, 231, 232, 233}},  // CCS / CCSV
    {86, SOK_VALUE, {1}},                   // ABD
    {87, SOK_VALUE, {2}},                   // ABD
    {88, SOK_VALUE, {3}},                   // ABD
    {89, SOK_VALUE, {4}},                   // ABD
    {90, SOK_VALUE, {5}},                   // ABD
    {91, SOK_VALUE, {6}},                   // ABD
    {92, SOK_VALUE, {7}},                   // ABD
    {93, SOK_VALUE, {8}},                   // ABD
    {94, SOK_VALUE, {9}},                   // ABD
    {95, SOK_VALUE, {10}},                  // ABD
    {96, SOK_VALUE, {11}},                  // ABD
    {97, SOK_VALUE, {12}},                  // ABD
    {98, SOK_VALUE, {14}},                  // ABD
    {99, SOK_VALUE, {13}},                  // ABD
    {100, SOK_VALUE, {15}},                 // ABD
    {101, SOK_VALUE, {16}},                 // ABD
    {102, SOK_VALUE, {17}},                 // ABD
    {103, SOK_VALUE, {18}},                 // ABD
    {104, SOK_VALUE, {19}},                 // ABD
    {105, SOK_VALUE, {20}},                 // ABD
    {106, SOK_VALUE, {21}},                 // ABD
    {107, SOK_VALUE, {22}},                 // ABD
    {108, SOK_VALUE, {23}},                 // ABD
    {109, SOK_VALUE, {24}},                 // ABD
    {110, SOK_VALUE, {25, 26}},             // ABD
    {111, SOK_VALUE, {27, 28, 29, 30, 31}}, // ABD
    {112, SOK_VALUE, {32}},                 // ABD
    {113,
     SOK_VALUE,
     {254, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 283,
      284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 384,
      421, 422, 423, 424, 425, 435, 436, 437, 438, 439, 440, 441, 456, 467, 475}}, // RSIZ / BCC / erwA / tbsA
                                                                                   // / TBS_B / PDCM / IPACA /
                                                                                   // IPACB
    {114, SOK_VALUE, {63}},                                                        // ALU
    {115, SOK_VALUE, {64}},                                                        // ALU
    {116, SOK_VALUE, {247}},                                                       // RW
    {117, SOK_VALUE, {248}},                                                       // RW
    {118, SOK_VALUE, {257}},                                                       // STC
    {119, SOK_VALUE, {395}},                                                       // opacA
    {120, SOK_VALUE, {396}},                                                       // opacA
    {121, SOK_VALUE, {397}},                                                       // opacA
    {122, SOK_VALUE, {398}},                                                       // opacA
    {123, SOK_VALUE, {399}},                                                       // opacA
    {124, SOK_VALUE, {400}},                                                       // opacA
    {125, SOK_VALUE, {401}},                                                       // opacA
    {126, SOK_VALUE, {403}},                                                       // opacB
    {127, SOK_VALUE, {404}},                                                       // opacB
    {128, SOK_VALUE, {405}},                                                       // opacB
    {129, SOK_VALUE, {406}},                                                       // opacB
    {130, SOK_VALUE, {407}},                                                       // opacB
    {131, SOK_VALUE, {408}},                                                       // opacB
    {132, SOK_VALUE, {409}},                                                       // opacB
    {133, SOK_VALUE, {461}},                                                       // IPACA
    {134, SOK_VALUE, {462}},                                                       // IPACA
    {135, SOK_VALUE, {463}},                                                       // IPACA
    {136, SOK_VALUE, {464}},                                                       // IPACA
    {137, SOK_VALUE, {465}},                                                       // IPACA
    {138, SOK_VALUE, {466}},                                                       // IPACA
    {139, SOK_VALUE, {469}},                                                       // IPACB
    {140, SOK_VALUE, {470}},                                                       // IPACB
    {141, SOK_VALUE, {471}},                                                       // IPACB
    {142, SOK_VALUE, {472}},                                                       // IPACB
    {143, SOK_VALUE, {473}},                                                       // IPACB
    {144, SOK_VALUE, {474}},                                                       // IPACB
    {145, SOK_VALUE, {345}},                                                       // FLC
    {146, SOK_VALUE, {346}},                                                       // FLC
    {147, SOK_VALUE, {347}},                                                       // FLC
    {148, SOK_VALUE, {348}},                                                       // FLC
    {149, SOK_VALUE, {443}},                                                       // LSR
    {150, SOK_VALUE, {371}},                                                       // TDL
    {151, SOK_VALUE, {369}},                                                       // TDL
    {152, SOK_VALUE, {370}},                                                       // TDL
    {153, SOK_VALUE, {477}},                                                       // MTD
    {154, SOK_VALUE, {478}},                                                       // MTD
    {155, SOK_VALUE, {479}},                                                       // MTD
    {156, SOK_VALUE, {391}},                                                       // MRLE
    {157, SOK_VALUE, {393}},                                                       // MRLE
    {158, SOK_VALUE, {392}},                                                       // MRLE
    {159, SOK_VALUE, {375, 376}},                                                  // PSC/PSCS
    {160, SOK_VALUE, {377, 378}},                                                  // PSC/PSCS
    {161, SOK_VALUE, {374}},                                                       // PSC/PSCS
    {162, SOK_VALUE, {373}},                                                       // PSC/PSCS
    {163, SOK_VALUE, {381}},                                                       // mrlA
    {164, SOK_VALUE, {387}},                                                       // mrlB
    {165, SOK_VALUE, {362}},                                                       // CIRC
    {166, SOK_VALUE, {366}},                                                       // CIRC
    {167, SOK_VALUE, {361}},                                                       // CIRC
    {168, SOK_VALUE, {365}},                                                       // CIRC
    {169, SOK_VALUE, {363}},                                                       // CIRC
    {170, SOK_VALUE, {364}},                                                       // CIRC
    {171, SOK_VALUE, {367}},                                                       // CIRC
    {172, SOK_FIELD, {EIF_PDCM}},
    {173, SOK_VALUE, {455}}, // PDCM
    {174, SOK_FIELD, {EIF_TBSA}},
    {175, SOK_FIELD, {EIF_TBS_B}},
    {176, SOK_VALUE, {299}},                       // BCC
    {177, SOK_VALUE, {300}},                       // BCC
    {178, SOK_VALUE, {301}},                       // BCC
    {179, SOK_VALUE, {302}},                       // BCC
    {180, SOK_VALUE, {303}},                       // BCC
    {181, SOK_VALUE, {304}},                       // BCC
    {182, SOK_VALUE, {305}},                       // BCC
    {183, SOK_VALUE, {306}},                       // BCC
    {184, SOK_VALUE, {307}},                       // BCC
    {185, SOK_VALUE, {308}},                       // BCC
    {186, SOK_VALUE, {309}},                       // BCC
    {187, SOK_VALUE, {310}},                       // BCC
    {188, SOK_VALUE, {311}},                       // BCC
    {189, SOK_VALUE, {312}},                       // BCC
    {190, SOK_VALUE, {313}},                       // BCC
    {191, SOK_VALUE, {314}},                       // BCC
    {192, SOK_VALUE, {315}},                       // BCC
    {193, SOK_VALUE, {316}},                       // BCC
    {194, SOK_VALUE, {317}},                       // BCC
    {195, SOK_VALUE, {318}},                       // BCC
    {196, SOK_VALUE, {319}},                       // BCC
    {197, SOK_VALUE, {320}},                       // BCC
    {198, SOK_VALUE, {321}},                       // BCC
    {199, SOK_VALUE, {322}},                       // BCC
    {200, SOK_VALUE, {323}},                       // BCC
    {201, SOK_VALUE, {324}},                       // BCC
    {202, SOK_VALUE, {325}},                       // BCC
    {203, SOK_VALUE, {326}},                       // BCC
    {204, SOK_VALUE, {327}},                       // BCC
    {205, SOK_VALUE, {328}},                       // BCC
    {206, SOK_VALUE, {329}},                       // BCC
    {207, SOK_VALUE, {330}},                       // BCC
    {208, SOK_VALUE, {281}},                       // BCC
    {209, SOK_VALUE, {282}},                       // BCC
    {210, SOK_VALUE, {333}},                       // JC
    {211, SOK_VALUE, {334}},                       // JC
    {212, SOK_VALUE, {337, 341}},                  // RTN / RD
    {213, SOK_VALUE, {385}},                       // erwA
    {214, SOK_VALUE, {389}},                       // erwB
    {215, SOK_VALUE, {383}},                       // erwA
    {216, SOK_VALUE, {209}},                       // ERTA_EQ_MATCHA
    {217, SOK_ADDED, {SOA_CHANNEL_CONDITION}},     // channel-condition sampling
    {218, SOK_VALUE, {339}},                       // END
    {219, SOK_ADDED, {SOA_MDU_FLAG_WARNING}},      // MDU flag-sampling warning
    {220, SOK_ADDED, {SOA_ILLEGAL_MDU_WARNING}},   // illegal MDU carry/invert warning
    {221, SOK_ADDED, {SOA_IGNORED_CARRY_WARNING}}, // ignored-carry warning
    {222, SOK_VALUE, {481}},                       // RSV
};

// clang-format off
inline constexpr ETpuVersionRow g_eTpuVersionTable[] = {
    // row, sub-type A, sub-type B, part, vectoring, off-range data register, SCM, SDM, R1, R2, R3, R4, eTPU2
    {0, target_sub_type::MCF5232_0_1, kETpuNoEngineB, "MCF5232-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {1, target_sub_type::MCF5233_0_1, kETpuNoEngineB, "MCF5233-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {2, target_sub_type::MCF5234_0_1, kETpuNoEngineB, "MCF5234-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {3, target_sub_type::MCF5235_0_1, kETpuNoEngineB, "MCF5235-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {4, target_sub_type::MCF5271_0_1, kETpuNoEngineB, "MCF5271-0", 0, 0, 0x1800, 0x600, 1, 1, 1, 0, 0},
    {5, target_sub_type::MPC5554_B_1, target_sub_type::MPC5554_B_2, "MPC5554-B", 0, 1, 0x4000, 0xC00, 1, 1, 1, 0, 0},
    {6, target_sub_type::MPC5553_A_1, kETpuNoEngineB, "MPC5553-A", 1, 1, 0x3000, 0xA00, 1, 1, 1, 0, 0},
    {7, target_sub_type::MPC5534_0_1, kETpuNoEngineB, "MPC5534-0", 1, 1, 0x3000, 0xA00, 1, 1, 1, 0, 0},
    {8, target_sub_type::MPC5534_A_1, kETpuNoEngineB, "MPC5534-A", 1, 1, 0x3000, 0xA00, 0, 0, 1, 0, 0},
    {9, target_sub_type::MPC5565_0_1, kETpuNoEngineB, "MPC5565-A", 1, 1, 0x3000, 0xA00, 0, 0, 1, 0, 0},
    {10, target_sub_type::MPC5566_0_1, target_sub_type::MPC5566_0_2, "MPC5566-0", 1, 1, 0x5000, 0x1000, 0, 0, 1, 0, 0},
    {11, target_sub_type::MPC5567_0_1, kETpuNoEngineB, "MPC5567-0", 1, 1, 0x3000, 0xA00, 0, 0, 1, 0, 0},
    {12, target_sub_type::ETPU1_SIM_A, target_sub_type::ETPU1_SIM_B, "eTPU Sim", 1, 1, 0x10000, 0x4000, 0, 0, 1, 0, 0},
    {13, target_sub_type::ETPU_ONE_ZEVEVI_MODEL, kETpuNoEngineB, "Zevevi DLL", 1, 1, 0x10000, 0x4000, 0, 0, 1, 0, 0},
    {14, target_sub_type::JPC563M60_1_A, target_sub_type::JPC563M60_1_B, "JPC563M60-1", 1, 1, 0x3000, 0xA00, 0, 0, 0, 0, 1},
    {15, target_sub_type::MPC5632M_0_A, kETpuNoEngineB, "MPC5632M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {16, target_sub_type::MPC5633M_0_A, kETpuNoEngineB, "MPC5633M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {17, target_sub_type::MPC5634M_0_A, kETpuNoEngineB, "MPC5634M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {18, target_sub_type::SPC563M54_0_A, kETpuNoEngineB, "SPC563M54-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {19, target_sub_type::SPC563M60_0_A, kETpuNoEngineB, "SPC563M60-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {20, target_sub_type::SPC563M64_0_A, kETpuNoEngineB, "SPC563M64-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {21, target_sub_type::MPC5642A_0_A, kETpuNoEngineB, "MPC5642M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {22, target_sub_type::MPC5643A_0_A, kETpuNoEngineB, "MPC5643M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {23, target_sub_type::MPC5644A_0_A, kETpuNoEngineB, "MPC5644M-0", 1, 1, 0x3800, 0xC00, 0, 0, 0, 0, 1},
    {24, target_sub_type::MPC5673_2_A, target_sub_type::MPC5673_2_B, "MPC5673F-2", 1, 1, 0x6000, 0x1800, 0, 0, 0, 0, 1},
    {25, target_sub_type::MPC5674_0_A, target_sub_type::MPC5674_0_B, "MPC5674F-0", 1, 1, 0x6000, 0x1800, 0, 0, 0, 0, 1},
    {26, target_sub_type::MPC5674_2_A, target_sub_type::MPC5674_2_B, "MPC5674F-2", 1, 1, 0x6000, 0x1800, 0, 0, 0, 0, 1},
    {27, target_sub_type::MPC5676R_0_A, target_sub_type::MPC5676R_0_B, "MPC5676R-2", 1, 1, 0x6000, 0x1800, 0, 0, 0, 0, 1},
    {28, target_sub_type::ETPU2_SIM_A, target_sub_type::ETPU2_SIM_B, "eTPU Sim", 1, 1, 0x10000, 0x4000, 0, 0, 0, 0, 1},
    {29, target_sub_type::ETPU_TWO_ZEVEVI_MODEL, kETpuNoEngineB, "Zevevi DLL", 1, 1, 0x10000, 0x4000, 0, 0, 0, 0, 1},
};
// clang-format on
inline constexpr ETpuRegisterBusRow g_registerBusLookup[] = {
    // register, A-bus destination, A-bus source, B-bus source, width, byte flag
    {15, 1, 65, 97, 24, 1},  // p
    {16, 2, 66, 98, 24, 1},  // diob
    {17, 3, 67, 99, 24, 1},  // sr
    {18, 4, 68, 100, 24, 1}, // a
    {19, 17, 81, 0, 24, 1},  // b
    {20, 18, 82, 0, 24, 1},  // cReg
    {21, 19, 79, 0, 24, 1},  // d
    {22, 23, 87, 0, 24, 1},  // mach
    {23, 24, 88, 0, 24, 1},  // macl
    {24, 5, 69, 0, 24, 1},   // ertA
    {25, 6, 70, 0, 24, 1},   // ertB
    {26, 7, 71, 0, 24, 1},   // tcr1
    {27, 8, 72, 0, 24, 1},   // tcr2
    {28, 15, 85, 0, 24, 0},  // TickRate
    {29, 20, 83, 0, 16, 0},  // ToothProgram
    {30, 21, 0, 0, 8, 0},    // link
    {31, 22, 89, 0, 8, 0},   // chan
    {32, 25, 86, 0, 16, 0},  // ReturnAddr
    {33, 0, 84, 0, 16, 0},   // ChanBase
    {34, 0, 91, 0, 16, 0},   // EngineBase
    {35, 13, 77, 0, 16, 0},  // p_31_16
    {36, 14, 78, 0, 16, 0},  // p_15_0
    {37, 9, 73, 0, 8, 0},    // p_31_24
    {38, 10, 74, 0, 8, 0},   // p_23_16
    {39, 11, 75, 0, 8, 0},   // p_15_8
    {40, 12, 76, 0, 8, 0},   // p_7_0
};

// index, flag
// clang-format off
inline constexpr ETpuPLookupRow g_pLookupTable[] = {
    {0, 1},
    {1, 1},
    {2, 1},
    {3, 1},
    {4, 1},
    {5, 1},
    {6, 1},
    {7, 1},
    {8, 1},
    {9, 1},
    {10, 1},
    {11, 1},
    {12, 1},
    {13, 1},
    {14, 1},
    {15, 0},
    {16, 1},
    {17, 1},
    {18, 1},
    {19, 1},
    {20, 1},
    {21, 1},
    {22, 1},
    {23, 1},
    {24, 1},
    {25, 1},
    {26, 1},
    {27, 1},
    {28, 1},
    {29, 1},
    {30, 1},
    {31, 1},
    {32, 1},
    {33, 1},
    {34, 1},
    {35, 0},
    {36, 0},
    {37, 1},
    {38, 0},
    {39, 0},
    {40, 0},
    {41, 1},
    {42, 1},
    {43, 1},
    {44, 1},
    {45, 1},
    {46, 1},
};
// clang-format on
inline constexpr int32_t g_pLookupTableCount = 47;

// Values that may be set again on a field that already holds the same value: row, new, present.
inline constexpr ETpuValuePairRow g_eTpuTwiceSettable[] = {
    {0, 221, 221},
    {1, 223, 223},
};

// key, first, second
inline constexpr ETpuPairRow g_eTpuPairTable[] = {
    {302, 2, 1},
};
// Must be kept equal to the number of rows in g_eTpuPairTable by hand. The assertions at the end
// of the file do not compare the two, so a row added above also needs a change here, or a loop
// bounded by this constant stops before the new row. The same goes for g_pLookupTableCount and its
// table, although there the number of rows is at least asserted against kETpuPLookupCount.
inline constexpr int32_t g_eTpuPairTableCount = 1;

// Cracking: encodings translated into the unified fields ABD, ABS, BBS and ALU.
struct ETpuUnityRow {
    // Position of the row in the table, counted from 0. It takes no part in the translation;
    // RowsInOrder compares it with the real index, so that a row lost, doubled or pasted in the
    // wrong place is found while compiling.
    int32_t row;
    // Id of the value as the opcode encodes it, from the lists of T2D, T2ABD, T4ABS, T4BBS, SHF,
    // ALUOP or ALUOPI. A source can occur in several rows: 112 (ertB/B) becomes 6 (ertB) under
    // condition 1 and 17 (b) under condition 2. Condition 4 even has two rows for 198, one giving
    // 90, the 8-bit zero on the A-bus, and one giving 209, the copy of the match registers to ertA
    // and ertB. A search that stops at the first fitting row would miss the second result.
    int32_t source;
    // Id of the unified value. The id alone tells which field is set: 1 to 32 are ABD, 33 to 64
    // ALU, 65 to 96 ABS and 97 to 104 BBS. The one target outside these ranges is 209, which
    // belongs to ERTA_EQ_MATCHA. Many sources may share a target: 145 from ALUOPI, 177 from ALUOP
    // and 192 from SHF all become 43 (Add), so later steps need a single case for each operation
    // whatever the format was. The step is not reversible, since the target does not say which
    // encoding it came from.
    int32_t target;
    // Number of the rule under which the row applies, 0 to 15. A source in a row with 0 has no
    // other row, so there is nothing to choose. For T2ABD, 1 picks the name before the slash and 2
    // the one after it: 109 (A/cReg) gives a or cReg. T4ABS uses 3 and 4 in the same way. From 7
    // to 14 each source has one row, and the number keeps a difference that the target loses:
    // Or7_0, Or15_8 and Or23_16 all become 33, but under 10, 9 and 8.
    int32_t condition;
};

// clang-format off
inline constexpr ETpuUnityRow g_eTpuUnityTable[] = {
    // row, source value, target value, condition
    {0, 105, 1, 0},
    {1, 108, 2, 0},
    {2, 107, 3, 0},
    {3, 106, 4, 0},
    {4, 116, 1, 1},
    {5, 113, 2, 1},
    {6, 110, 3, 1},
    {7, 109, 4, 1},
    {8, 111, 5, 1},
    {9, 112, 6, 1},
    {10, 117, 7, 1},
    {11, 118, 8, 1},
    {12, 119, 9, 1},
    {13, 120, 10, 1},
    {14, 121, 11, 1},
    {15, 122, 12, 1},
    {16, 115, 13, 1},
    {17, 114, 14, 1},
    {18, 123, 15, 1},
    {19, 124, 16, 1},
    {20, 112, 17, 2},
    {21, 109, 18, 2},
    {22, 114, 19, 2},
    {23, 111, 20, 2},
    {24, 110, 21, 2},
    {25, 113, 22, 2},
    {26, 116, 23, 2},
    {27, 117, 24, 2},
    {28, 115, 25, 2},
    {29, 118, 32, 2},
    {30, 119, 32, 2},
    {31, 120, 32, 2},
    {32, 121, 32, 2},
    {33, 122, 32, 2},
    {34, 123, 32, 2},
    {35, 124, 32, 2},
    {36, 124, 26, 15},
    {37, 201, 65, 3},
    {38, 204, 66, 3},
    {39, 203, 67, 3},
    {40, 202, 68, 3},
    {41, 207, 69, 3},
    {42, 196, 70, 3},
    {43, 205, 71, 3},
    {44, 206, 72, 3},
    {45, 195, 73, 3},
    {46, 200, 74, 3},
    {47, 194, 75, 3},
    {48, 193, 76, 3},
    {49, 199, 77, 3},
    {50, 198, 78, 3},
    {51, 197, 79, 3},
    {52, 208, 80, 3},
    {53, 193, 90, 4},
    {54, 194, 82, 4},
    {55, 195, 83, 4},
    {56, 196, 81, 4},
    {57, 197, 85, 4},
    {58, 198, 90, 4},
    {59, 198, 209, 4},
    {60, 199, 86, 4},
    {61, 200, 87, 4},
    {62, 201, 88, 4},
    {63, 202, 89, 4},
    {64, 203, 84, 4},
    {65, 204, 91, 4},
    {66, 205, 96, 4},
    {67, 206, 96, 4},
    {68, 207, 96, 4},
    {69, 208, 96, 4},
    {70, 213, 97, 0},
    {71, 216, 98, 0},
    {72, 215, 99, 0},
    {73, 214, 100, 0},
    {74, 220, 101, 0},
    {75, 217, 101, 6},
    {76, 218, 101, 6},
    {77, 219, 101, 6},
    {78, 217, 104, 5},
    {79, 218, 104, 5},
    {80, 219, 104, 5},
    {81, 173, 33, 7},
    {82, 141, 33, 8},
    {83, 137, 33, 9},
    {84, 133, 33, 10},
    {85, 174, 34, 7},
    {86, 142, 34, 8},
    {87, 138, 34, 9},
    {88, 134, 34, 10},
    {89, 175, 35, 7},
    {90, 144, 35, 8},
    {91, 140, 35, 9},
    {92, 136, 35, 10},
    {93, 143, 35, 11},
    {94, 139, 35, 12},
    {95, 135, 35, 13},
    {96, 185, 36, 7},
    {97, 153, 36, 14},
    {98, 182, 37, 0},
    {99, 150, 37, 0},
    {100, 183, 38, 0},
    {101, 151, 38, 0},
    {102, 184, 39, 0},
    {103, 152, 39, 0},
    {104, 176, 40, 0},
    {105, 186, 41, 0},
    {106, 187, 42, 0},
    {107, 145, 43, 0},
    {108, 177, 43, 0},
    {109, 192, 43, 0},
    {110, 146, 45, 0},
    {111, 178, 45, 0},
    {112, 189, 45, 0},
    {113, 147, 46, 0},
    {114, 179, 46, 0},
    {115, 190, 46, 0},
    {116, 148, 47, 0},
    {117, 180, 47, 0},
    {118, 191, 47, 0},
    {119, 181, 44, 0},
    {120, 125, 53, 0},
    {121, 157, 53, 0},
    {122, 161, 54, 0},
    {123, 165, 55, 0},
    {124, 126, 56, 0},
    {125, 158, 56, 0},
    {126, 162, 57, 0},
    {127, 166, 58, 0},
    {128, 128, 61, 0},
    {129, 160, 61, 0},
    {130, 164, 62, 0},
    {131, 127, 59, 0},
    {132, 159, 59, 0},
    {133, 163, 60, 0},
    {134, 167, 51, 0},
    {135, 168, 52, 0},
    {136, 129, 48, 0},
    {137, 169, 48, 0},
    {138, 170, 49, 0},
    {139, 171, 50, 0},
    {140, 130, 64, 0},
    {141, 131, 64, 0},
    {142, 132, 64, 0},
    {143, 149, 64, 0},
    {144, 154, 64, 0},
    {145, 155, 64, 0},
    {146, 156, 64, 0},
    {147, 172, 63, 0},
    {148, 188, 63, 0},
};
// clang-format on

// Cracking: a present value that means "nothing to do" clears its field. row, value, field.
struct ETpuQuiesceRow {
    // Position of the row, counted from 0 and checked by RowsInOrder. Rows that share a value are
    // kept next to each other, such as 32 to 36 for value 352, so inserting one means renumbering
    // all rows after it.
    int32_t row;
    // Id of a value that asks for no work, for instance 226 (Carry in = 0) or 340 (the state does
    // not end). Apart from 16, the unified nil destination of ABD, the ids used here are marked
    // EOP_NONE in their lists and have no rank in g_simInstrOrder. Value 16 is marked EOP_SUB and
    // has rank 101, so it has a sub-operation of its own for as long as its field is not cleared.
    int32_t value;
    // The field to be cleared, which need not be the one that the value belongs to. Value 338 (RTN
    // nil) clears FLS as well as RTN, and 344 clears FLS as well as RD, because a flush choice
    // says nothing once no return or dispatch takes place. A value can thus have several rows, and
    // a field can have several values that clear it, as PSC/PSCS has with 379 and 380.
    int32_t field;
};

// One value may need several rows: 352 (flag control nil) clears FLC, its two parts and both
// FLC_FLAGS fields. In the groups for 352, 338 and 344 the row for the value's own field stands
// last, so a walk from the top clears the dependent fields while the value is still in place; keep
// that order when adding rows. Values that look idle but are missing here stay set, for example
// 336 (no_flush), 259 and 260 of STC or 245 (signed extension), since they still say something
// about the instruction.
inline constexpr ETpuQuiesceRow g_eTpuQuiesceTable[] = {
    {0, 228, EIF_BINV},
    {1, 226, EIF_CIN},
    {2, 246, EIF_SEXT},
    {3, 234, EIF_CCSV},
    {4, 230, EIF_CCS},
    {5, 16, EIF_ABD},
    {6, 242, EIF_ASCE},
    {7, 210, EIF_ERTA_EQ_MATCHA},
    {8, 212, EIF_ERTB_EQ_MATCHB},
    {9, 244, EIF_SRC},
    {10, 340, EIF_END},
    {11, 256, EIF_ZRO},
    {12, 482, EIF_RSV},
    {13, 484, EIF_NOP},
    {14, 372, EIF_TDL},
    {15, 382, EIF_MRLA},
    {16, 386, EIF_ERWA},
    {17, 388, EIF_MRLB},
    {18, 390, EIF_ERWB},
    {19, 394, EIF_MRLE},
    {20, 402, EIF_OPACA},
    {21, 426, EIF_TBSA},
    {22, 410, EIF_OPACB},
    {23, 442, EIF_TBS_B},
    {24, 444, EIF_LSR},
    {25, 460, EIF_PDCM},
    {26, 468, EIF_IPACA},
    {27, 476, EIF_IPACB},
    {28, 368, EIF_CIRC},
    {29, 480, EIF_MTD},
    {30, 379, EIF_PSC_PSCS},
    {31, 380, EIF_PSC_PSCS},
    {32, 352, EIF_FLC_FLAGS2},
    {33, 352, EIF_FLC_FLAGS},
    {34, 352, EIF_FLC_2_2},
    {35, 352, EIF_FLC_1_0},
    {36, 352, EIF_FLC},
    {37, 338, EIF_FLS},
    {38, 338, EIF_RTN},
    {39, 344, EIF_FLS},
    {40, 344, EIF_RD},
    {41, 224, EIF_ABDE},
    {42, 222, EIF_ABSE},
};

// Cracking: bus width of a unified ABS, BBS or ABD value. row, value, width.
struct ETpuBusWidthRow {
    // Position of the row, counted from 0 and checked by RowsInOrder. The numbering runs on
    // through the three groups, so BBS starts at 28 and ABD at 33; a new ABS row moves both.
    int32_t row;
    // Id from the unified lists, never an encoded one: p is 65 as A-bus source, 97 as B-bus source
    // and 1 as destination, and has a row for each. Encoded ids such as 109 (A/cReg) are not found
    // here, so the translation by g_eTpuUnityTable has to come before a lookup of the width.
    int32_t value;
    // Width in bits, one of 8, 16 and 24. It is the size of the register part that the value names
    // and not of the register it is cut from: p has 24, p_15_0 has 16 and p_7_0 has 8.
    int32_t width;
};

// Has no rows for the Extra values (92 to 95, 102, 103 and 27 to 31) or for 101, the nil or
// immediate B-bus source, so a lookup must cope with finding nothing. The reserved values 96, 104
// and 32 do have a width, which lets reserved encodings pass through the same lookup as the
// others. For the registers that also appear in g_registerBusLookup the widths there agree with
// these, for example 16 for ReturnAddr as 86 and as 25; a change in one table has to be made in
// the other.
inline constexpr ETpuBusWidthRow g_eTpuBusWidthTable[] = {
    // ABS
    {0, 65, 24},  // p
    {1, 66, 24},  // diob
    {2, 67, 24},  // sr
    {3, 68, 24},  // a
    {4, 69, 24},  // ertA
    {5, 70, 24},  // ertB
    {6, 71, 24},  // tcr1
    {7, 72, 24},  // tcr2
    {8, 73, 8},   // p_31_24
    {9, 74, 8},   // p_23_16
    {10, 75, 8},  // p_15_8
    {11, 76, 8},  // p_7_0
    {12, 77, 16}, // p_31_16
    {13, 78, 16}, // p_15_0
    {14, 79, 24}, // d
    {15, 80, 24}, // ((u24) 0)
    {16, 81, 24}, // b
    {17, 82, 24}, // cReg
    {18, 83, 16}, // ToothProgram
    {19, 84, 16}, // ChanBase
    {20, 85, 24}, // TickRate
    {21, 86, 16}, // ReturnAddr
    {22, 87, 24}, // mach
    {23, 88, 24}, // macl
    {24, 89, 8},  // chan
    {25, 90, 8},  // ((U8) 0)
    {26, 91, 16}, // EngineBase
    {27, 96, 24}, // reserved
    // BBS
    {28, 97, 24},  // p
    {29, 98, 24},  // diob
    {30, 99, 24},  // sr
    {31, 100, 24}, // a
    {32, 104, 8},  // reserved
    // ABD
    {33, 1, 24},  // p
    {34, 2, 24},  // diob
    {35, 3, 24},  // sr
    {36, 4, 24},  // a
    {37, 5, 24},  // ertA
    {38, 6, 24},  // ertB
    {39, 7, 24},  // tcr1
    {40, 8, 24},  // tcr2
    {41, 9, 8},   // p_31_24
    {42, 10, 8},  // p_23_16
    {43, 11, 8},  // p_15_8
    {44, 12, 8},  // p_7_0
    {45, 13, 16}, // p_31_16
    {46, 14, 16}, // p_15_0
    {47, 15, 24}, // TickRate
    {48, 16, 24}, // nil
    {49, 17, 24}, // b
    {50, 18, 24}, // cReg
    {51, 19, 24}, // d
    {52, 20, 16}, // ToothProgram
    {53, 21, 8},  // link
    {54, 22, 8},  // chan
    {55, 23, 24}, // mach
    {56, 24, 24}, // macl
    {57, 25, 16}, // ReturnAddr
    {58, 26, 24}, // mac
    {59, 32, 8},  // reserved
};

// Cracking: the MDU operations and the carry/invert rule that applies to each.
enum ETpuMduText : int32_t { EMDU_SIGNED = 0, EMDU_UNSIGNED = 1, EMDU_FRACTIONAL = 2 };

// Describes one multiply, multiply-accumulate or divide operation of the unified ALU field. The
// row is found by its ALU value, so the lookup works only after ALUOP and ALUOPI codes have been
// translated. An ALU value without a row, such as 43 (Add), is not an MDU operation.
struct ETpuMduRow {
    // Position of the row, counted from 0 and checked by RowsInOrder. It is not the ALU value and
    // does not follow its order: row 3 is 51 and row 12 is 48.
    int32_t row;
    // Id from the unified ALU list. Encoded ids must not be put here: *S8 is 125 in ALUOPI and 157
    // in ALUOP, and both reach this table as 53 through g_eTpuUnityTable.
    int32_t alu;
    // 1 in the four rows 53, 54, 55 and 51 and 0 in the others. These are the same rows that have
    // EMDU_SIGNED as longText, so the two columns have to be changed together.
    int32_t isSigned;
    // Picks one of three wordings. It is stored as int32_t like the other columns, so the compiler
    // does not check that a number written here is an ETpuMduText; use the names. The fractional
    // operations have a wording of their own, which is why this cannot be worked out from isSigned
    // alone.
    int32_t longText; // ETpuMduText
};

// Covers the ALU values 48 to 62 once each and nothing else, so having a row here means the same
// as lying in that range. The rows are grouped by kind and not sorted by id, which means the ALU
// value cannot be used to compute the index; it has to be searched for. The same 15 values fill
// ranks 71 to 83 of g_simInstrOrder, where the three divides share rank 83. A new MDU operation
// needs an entry in the ALU list, a row here and a rank there.
inline constexpr ETpuMduRow g_eTpuMduTable[] = {
    {0, 53, 1, EMDU_SIGNED},      // *S8
    {1, 54, 1, EMDU_SIGNED},      // *S16
    {2, 55, 1, EMDU_SIGNED},      // *S24
    {3, 51, 1, EMDU_SIGNED},      // MAC.S24
    {4, 56, 0, EMDU_UNSIGNED},    // *U8
    {5, 57, 0, EMDU_UNSIGNED},    // *U16
    {6, 58, 0, EMDU_UNSIGNED},    // *U24
    {7, 59, 0, EMDU_FRACTIONAL},  // Frac*S8
    {8, 60, 0, EMDU_FRACTIONAL},  // Frac*S16
    {9, 61, 0, EMDU_FRACTIONAL},  // Frac*U8
    {10, 62, 0, EMDU_FRACTIONAL}, // Frac*U16
    {11, 52, 0, EMDU_UNSIGNED},   // MAC.U24
    {12, 48, 0, EMDU_UNSIGNED},   // DivU8
    {13, 49, 0, EMDU_UNSIGNED},   // DivU16
    {14, 50, 0, EMDU_UNSIGNED},   // DivU24
};

// Values that say the same in different fields, for formats that hold only one of them: row, then up to
// three values (0 for none).
struct ETpuEquivalenceRow {
    // Position of the row, counted from 0 and checked by RowsInOrder. It only numbers the groups
    // and has no link to the value ids in the row.
    int32_t row;
    // Ids of values from different fields with the same meaning. Unused places at the end are 0,
    // which is no real id, so a loop can stop at the first 0 or at the third place, whichever
    // comes first. A group of exactly three has no closing 0, and for that reason the bound of 3
    // must be tested as well.
    int32_t values[3];
};

// Each pair spans two fields that never occur in the same format. CCS is placed in A2, A4, B1, B2,
// B3 and B7, CCSV in A3, B4, B5 and B6; RTN is in A1, RD in D0 to D4. A request made through one
// field can therefore be met by the other when the format lacks the first. The execution order
// agrees with this: 337 and 341, the two forms of return, share rank 212, and the sampling values
// of CCS and CCSV share rank 85.
inline constexpr ETpuEquivalenceRow g_eTpuEquivalenceTable[] = {
    {0, {EIV_CCSV_DEFAULT, EIV_CCS_SAVE, 0}},
    {1, {EIV_RD_RETURN, EIV_RTN_RETURN, 0}},
};

// The sub-instruction that each field belongs to: row, then its fields (0 ends the row).
// clang-format off
inline constexpr ETpuSubInstrRow g_eTpuSubInstrTable[] = {
    {ESI_CHANNEL, {EIF_ERTA_EQ_MATCHA, EIF_ERTB_EQ_MATCHB, EIF_FLC_2_2, EIF_FLC_1_0, EIF_FLC_FLAGS, EIF_FLC_FLAGS2,
                   EIF_SMPR, EIF_FLC, EIF_TDL, EIF_PSC_PSCS, EIF_MRLA, EIF_ERWA, EIF_MRLB, EIF_ERWB, EIF_MRLE,
                   EIF_OPACA, EIF_OPACB, EIF_TBSA, EIF_TBS_B, EIF_LSR, EIF_PDCM, EIF_IPACA, EIF_IPACB, EIF_MTD,
                   EIF_CIRC}},
    {ESI_RAM, {EIF_AID_7_0, EIF_AID_6_0, EIF_ZRO, EIF_RW, EIF_PD, EIF_STC, EIF_FL, EIF_AID_2_0,
               EIF_AID_6_0_ENGINE, EIF_RSIZ}},
    {ESI_ALU, {EIF_ABS, EIF_BBS, EIF_ALU, EIF_ABD, EIF_CCSV, EIF_CCS, EIF_ASCE, EIF_SRC, EIF_ABSE, EIF_ABDE, EIF_CIN,
               EIF_BINV, EIF_SEXT}},
    {ESI_FLOW, {EIF_RTN, EIF_END, EIF_FLS, EIF_JC, EIF_BCC, EIF_BCF, EIF_BAF_13_0, EIF_RD}},
    {ESI_SPECIAL, {EIF_OPCODE_FORCED, EIF_FORMAT_FORCED, EIF_FORMAT_BIASED, EIF_FORMAT_CRACKED, EIF_RSV, EIF_NOP}},
};
// clang-format on

namespace etpu_data {

// Answers whether the row column of a table counts 0, 1, 2 and so on, which makes the written
// number usable as an index. The array is taken by reference, so N is deduced and a table cannot
// be passed with a wrong length; a plain pointer does not compile. It fits every table whose
// struct has a member called row. Being constexpr, it runs inside the static_asserts below and
// costs nothing at start-up.
template <typename T, size_t N> constexpr bool RowsInOrder(const T (&table)[N]) {
    // Looks at every row and not just the last one: two rows that were swapped leave the last
    // number and the size intact, and a comparison of the end alone would accept them.
    for (size_t i = 0; i < N; ++i) {
        // The index is unsigned and row is compared as a signed number, so i is converted to avoid
        // a mixed comparison in which a negative row would turn into a huge positive one. As an
        // example, if the row after 11 were typed as 13, the test at i = 12 compares 13 with 12
        // and fails. A doubled or missing number shows up in the same way at the first place where
        // the count is off.
        if (table[i].row != static_cast<int32_t>(i)) {
            // One mismatch is enough to refuse the table. The caller learns that the numbering is
            // broken but not where, since a failed static_assert names the table and not the row.
            return false;
        }
    }
    // Reached only when each row number equals its index. This says nothing of the other columns
    // or of the number of rows, which is why most of the tables also have a size assertion.
    return true;
}

// Does for g_simInstrOrder what RowsInOrder does for the other tables. It is a separate function
// because the first column of that table is called rank and not row, so the template does not fit
// it. The result matters beyond tidy numbering: RankOfAdded returns an index as a rank, and this
// is what makes the two the same.
constexpr bool OrderRanksInOrder() {
    // Runs to the declared count and not to the size of the array. The size assertion on
    // g_simInstrOrder makes both equal. Should the table be shorter than the count, the read past
    // its end is not allowed in a constant expression and the compile fails here as well; a longer
    // table would have unchecked rows at its end if that size assertion were missing.
    for (int32_t i = 0; i < kETpuOrderCount; ++i) {
        // A sub-operation moved to another place must take the rank of its new position, and the
        // rows in between must be renumbered. If END were moved before rank 217 without new
        // numbers, i = 217 would find 218 and the check would fail.
        if (g_simInstrOrder[i].rank != i) {
            // Stops at the first rank that is out of step; the rows after a lost or doubled one
            // would all be off too, so looking further would add nothing.
            return false;
        }
    }
    // From here on a rank can be used directly as an index into g_simInstrOrder, and a loop over
    // the index visits the sub-operations in rising rank.
    return true;
}

// Finds the place of a sub-operation that no value or field of the opcode stands for, given its
// SOA_ number. It searches the table instead of relying on a written rank, so the constants at the
// end of the file follow when rows are inserted. The result is an index, and it is a rank only
// because OrderRanksInOrder is asserted. If a number were listed twice, the first row would win.
constexpr ETpuSubOp RankOfAdded(int32_t added) {
    // A linear search is good enough, as the calls in this file initialise constexpr variables and
    // so are worked out by the compiler. The bound is the declared count, tied to the real size by
    // an assertion below.
    for (int32_t i = 0; i < kETpuOrderCount; ++i) {
        // The kind has to be tested along with the number, because names holds three sorts of
        // numbers: value ids in SOK_VALUE rows, field numbers in SOK_FIELD rows and SOA_ numbers
        // in SOK_ADDED rows. These ranges can overlap, so a number by itself could hit a row that
        // means something else, such as the row for value 1. Looking at the first name is
        // sufficient since each of the five SOK_ADDED rows lists a single one.
        if (g_simInstrOrder[i].kind == SOK_ADDED && g_simInstrOrder[i].names[0] == added) {
            // The cast turns the index into the type used for sub-operations. The rows are not
            // named by enumerators in this table; the number itself is the identity, for instance
            // 217 for the channel condition.
            return static_cast<ETpuSubOp>(i);
        }
    }
    // Returned for a number that has no SOK_ADDED row. It is an ordinary result and not a compile
    // error, so a forgotten row is noticed only where the constant is compared, as the last
    // assertion of this file does for all five.
    return kETpuNoSubOp;
}

} // namespace etpu_data

// The number of chips is written out here, so adding one means changing this 30 too. The part name
// is not a unique key: rows 12 and 28 carry the same name, and so do rows 13 and 29, once for the
// first generation and once for eTPU2. The last column keeps them apart; it is 0 up to row 13 and
// 1 from row 14 on. Chips with a single engine have kETpuNoEngineB in the second sub-type column.
static_assert(std::size(g_eTpuVersionTable) == 30);
// Ties the field table to the count of field numbers, 92 with the invalid entry at 0. Since P()
// indexes the table by field, a row left out in the middle would give every later field the width
// of its neighbour. This assertion catches the missing row by its count, and many of the
// placements would also fail their width test; two neighbouring rows in the wrong order leave the
// count unchanged.
static_assert(std::size(g_eTpuInstrFieldTable) == kETpuFieldCount);
// There are 28 formats, A1 to F1. In each of them the ONES, the ZEROES and the placed fields
// together use every one of the 32 opcode bits exactly once: FormatA1 fixes 31, 30, 29, 1 and 0,
// and its fields fill 28 down to 2. Neither this count nor P() tests that, so it has to be kept by
// hand when a field is moved. Bits without a meaning are placed as RSV and not left out, as
// FormatF1 shows with 25 of them.
static_assert(std::size(g_eTpuFormatTable) == kETpuFormatCount);
// Holds 223 rows for the ranks 0 to 222. The table has to stay in step with the value lists: each
// value marked EOP_SUB appears in one of its SOK_VALUE rows, and those marked EOP_TRAP are
// gathered in the row of rank 113. A value newly marked as either needs a place here, or it has no
// rank at which to be carried out. Values listed in the same row share one sub-operation.
static_assert(std::size(g_simInstrOrder) == kETpuOrderCount);
// Requires the 26 registers. There is no order check for this table, because its first column is a
// register number that starts at 15 and not a row number; the register 15 (p) is at index 0 and 40
// (p_7_0) at index 25. A 0 in one of the bus columns means that the register cannot be used there:
// link has a destination value but no source, while ChanBase and EngineBase can only be read as
// A-bus source.
static_assert(std::size(g_registerBusLookup) == kETpuRegisterBusCount);
// Ties the lookup table to the count declared elsewhere. The index column runs from 0 to 46, but
// it is not compared with the position here, and g_pLookupTableCount repeats the 47 as a number of
// its own. Whoever adds a row has three things to change: the table, that constant and
// kETpuPLookupCount.
static_assert(std::size(g_pLookupTable) == kETpuPLookupCount);
// Guards against a row lost or added by accident; a translation that is really new needs this
// number raised by hand. The check matters because a missing row would not be seen elsewhere at
// compile time: its encoded value would simply have no unified value.
static_assert(std::size(g_eTpuUnityTable) == 149);
// Guards the number of clearing rules. A lost row would leave an idle value in its field after
// cracking, which is hard to notice later since such a value does no harm in itself but makes the
// field look used.
static_assert(std::size(g_eTpuQuiesceTable) == 43);
// Made up of 28 rows for ABS, 5 for BBS and 27 for ABD. With the gaps noted at the table, the
// total is smaller than the 72 unified bus values, so it cannot be derived from the value lists
// and is written as a number.
static_assert(std::size(g_eTpuBusWidthTable) == 60);
// The 15 rows are the ALU values 48 to 62. The number has to change together with the ALU list
// when an MDU operation is added, or an operation without a row would be taken for an ordinary ALU
// one and escape the carry and invert rule.
static_assert(std::size(g_eTpuMduTable) == 15);
// Requires one row for each of the five sub-instructions. The encoded bus and ALU fields (T2D,
// T2ABD, T4ABS, T4BBS, SHF, ALUOP and ALUOPI) are in none of the rows; the unified fields ABD,
// ABS, BBS and ALU stand for them in the ALU row, so membership should be asked for cracked
// fields. The lists can end with 0 because field 0 is the invalid field and is never a member.
static_assert(std::size(g_eTpuSubInstrTable) == kETpuSubInstrCount);
// Makes the row number of a chip equal to its index, so that a stored row number leads back to the
// same chip. A chip inserted among the others shifts the numbers of those after it; one added at
// the end leaves them alone.
static_assert(etpu_data::RowsInOrder(g_eTpuVersionTable));
// Checks the first column. The fourth column repeats the same number as the format, 0 for FormatA1
// up to 27 for FormatF1, and is not checked here; both have to be changed when a format is moved.
static_assert(etpu_data::RowsInOrder(g_eTpuFormatTable));
// This table has no size assertion, so the numbering is all that is checked. Its two rows, 221 and
// 223, are the alternate A-bus source and the alternate A-bus destination: they are values that
// two parts of one instruction may both ask for, where the second request changes nothing.
static_assert(etpu_data::RowsInOrder(g_eTpuTwiceSettable));
// With 149 hand-numbered rows a slip is easy, and the check finds it at once. The numbering is
// grouped by target field, ABD, ABS, BBS and then ALU, apart from row 59 with its target 209.
// Correct row numbers do not prove that a source or target id is right.
static_assert(etpu_data::RowsInOrder(g_eTpuUnityTable));
// Besides catching slips, the fixed order is of use in itself: it keeps the rows that clear
// dependent fields, such as 32 to 35, ahead of row 36, which clears the field that holds value
// 352.
static_assert(etpu_data::RowsInOrder(g_eTpuQuiesceTable));
// The group comments inside the table do not restart the count, so this also notices a row that
// was numbered from the start of its group and not from the start of the table.
static_assert(etpu_data::RowsInOrder(g_eTpuBusWidthTable));
// Confirms the numbering 0 to 14. Because the ALU values in this table are not sorted, the row
// number is the only column in which a misplaced row can be recognised.
static_assert(etpu_data::RowsInOrder(g_eTpuMduTable));
// As with g_eTpuTwiceSettable there is no size assertion, so a new group at the end needs nothing
// more than the next row number. A group put between the others must renumber those behind it.
static_assert(etpu_data::RowsInOrder(g_eTpuEquivalenceTable));
// The row column holds ESI_ constants here and not plain numbers. The assertion therefore fixes
// their values too: ESI_CHANNEL must be 0, ESI_RAM 1, ESI_ALU 2, ESI_FLOW 3 and ESI_SPECIAL 4.
// Changing the order of that enumeration without moving the rows stops the compile, and the table
// can be indexed by the constant.
static_assert(etpu_data::RowsInOrder(g_eTpuSubInstrTable));
// The ranks carry meaning, so renumbering must keep the relative order. The diob pre-decrement
// (258) has rank 54 and the post-increment (257) rank 118, on either side of the RAM read and
// write at 116 and 117. Bus sources (10 to 38 and 46 to 52) come before the ALU operations (55 to
// 83), flags are sampled at 85, and the destination is written from 86 on. The branch conditions
// at 176 to 209 precede the jump and call at 210 and 211.
static_assert(etpu_data::OrderRanksInOrder());

// Ranks of the sub-operations that the cracker adds.
inline constexpr ETpuSubOp kSubOpAluImpossible = etpu_data::RankOfAdded(SOA_ALU_IMPOSSIBLE);
// Sampling of the channel conditions, rank 217. It comes after the channel work of the
// instruction, such as pins and latches, the match writes at 213 to 215 and the copy of the
// matches to ertA and ertB at 216, and just before END at 218.
inline constexpr ETpuSubOp kSubOpChannelCondition = etpu_data::RankOfAdded(SOA_CHANNEL_CONDITION);
// Rank 219, right after END. As an added sub-operation it is not named by a single value of the
// opcode, which is why it is searched for by its SOA_ number and not by a value id.
inline constexpr ETpuSubOp kSubOpMduFlagWarning = etpu_data::RankOfAdded(SOA_MDU_FLAG_WARNING);
// Rank 220. This one and its two neighbours at 219 and 221 are warnings and come late in the
// order; after them there is only the row for a bad RSV field at 222.
inline constexpr ETpuSubOp kSubOpIllegalMduWarning = etpu_data::RankOfAdded(SOA_ILLEGAL_MDU_WARNING);
// Rank 221, the last of the added sub-operations. Each constant here is computed while compiling,
// so it costs no search at run time and can be used wherever a constant expression is required.
inline constexpr ETpuSubOp kSubOpIgnoredCarryWarning = etpu_data::RankOfAdded(SOA_IGNORED_CARRY_WARNING);
// Pins the five searched ranks to written numbers. It fails when one of them has no row, since
// kETpuNoSubOp would take the place of the rank, and also when rows are inserted ahead of one. In
// the second case the constants are already correct and the numbers here are to be updated, after
// making sure that the shift was intended: a row added before rank 58 moves all five, one added
// between 58 and 217 moves four.
static_assert(kSubOpAluImpossible == 58 && kSubOpChannelCondition == 217 && kSubOpMduFlagWarning == 219 &&
              kSubOpIllegalMduWarning == 220 && kSubOpIgnoredCarryWarning == 221);
