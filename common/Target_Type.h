#pragma once
// The kinds of target: the type (family) that the settings' target table is indexed by, the window kind
// by which the build script names a target and that its partner carries, and the sub-type that picks a
// derivative of a type. Scripts, projects and executables store these numbers, and the engine, the
// debug information and the instruction model all test them, so they are named once here, below all
// of them. The settings' target tables and the script language's enumeration tables hold the rows.

#include <cstdint>

namespace target_type {
constexpr int32_t NO_TARGET = 0;
constexpr int32_t SIM33816 = 1;
constexpr int32_t TPU_SIM = 2;
constexpr int32_t ETPU_SIM = 3;
constexpr int32_t ETPU_DBG = 4;
constexpr int32_t SIM12 = 5;
constexpr int32_t SIM32 = 6;
constexpr int32_t SIM_PPC = 7;
constexpr int32_t BDM32 = 8;
constexpr int32_t DBG_PPC = 9;
constexpr int32_t TB32 = 10;
constexpr int32_t PPC_TB = 11;
constexpr int32_t ETPU_TB = 12;
} // namespace target_type

// A target's window kind is its type + 145; the empty target, type 0, comes after the others.
namespace target_kind {
constexpr int32_t SIM33816 = 146;
constexpr int32_t TPU_SIM = 147;
constexpr int32_t ETPU_SIM = 148;
constexpr int32_t ETPU_DBG = 149;
constexpr int32_t SIM12 = 150;
constexpr int32_t SIM32 = 151;
constexpr int32_t SIM_PPC = 152;
constexpr int32_t BDM32 = 153;
constexpr int32_t DBG_PPC = 154;
constexpr int32_t TB32 = 155;
constexpr int32_t PPC_TB = 156;
constexpr int32_t ETPU_TB = 157;
constexpr int32_t NO_TARGET = 158;
} // namespace target_kind

namespace target_sub_type {
constexpr int32_t DEFAULT = 0;
constexpr int32_t CHAN_1_CORE_0 = 1;
constexpr int32_t CHAN_1_CORE_1 = 2;
constexpr int32_t CHAN_2_CORE_0 = 3;
constexpr int32_t CHAN_2_CORE_1 = 4;
// CPU32 derivatives.
constexpr int32_t MC68331 = 5;
constexpr int32_t MC68332 = 6;
constexpr int32_t MC68336 = 7;
constexpr int32_t MC68338 = 8;
constexpr int32_t MC68376 = 9;
constexpr int32_t TPU_MASK = 10;
// eTPU parts, engine A then engine B where there are two; the first eTPU2 part follows the eTPU1
// reference model.
constexpr int32_t MCF5232_0_1 = 11;
constexpr int32_t MCF5233_0_1 = 12;
constexpr int32_t MCF5234_0_1 = 13;
constexpr int32_t MCF5235_0_1 = 14;
constexpr int32_t MCF5271_0_1 = 15;
constexpr int32_t MPC5554_B_1 = 16;
constexpr int32_t MPC5554_B_2 = 17;
constexpr int32_t MPC5553_A_1 = 18;
constexpr int32_t MPC5534_0_1 = 19;
constexpr int32_t MPC5534_A_1 = 20;
constexpr int32_t MPC5565_0_1 = 21;
constexpr int32_t MPC5566_0_1 = 22;
constexpr int32_t MPC5566_0_2 = 23;
constexpr int32_t MPC5567_0_1 = 24;
constexpr int32_t ETPU1_SIM_A = 25;
constexpr int32_t ETPU1_SIM_B = 26;
constexpr int32_t ETPU_ONE_ZEVEVI_MODEL = 27;
constexpr int32_t JPC563M60_1_A = 28;
constexpr int32_t JPC563M60_1_B = 29;
constexpr int32_t MPC5632M_0_A = 30;
constexpr int32_t MPC5633M_0_A = 31;
constexpr int32_t MPC5634M_0_A = 32;
constexpr int32_t SPC563M54_0_A = 33;
constexpr int32_t SPC563M60_0_A = 34;
constexpr int32_t SPC563M64_0_A = 35;
constexpr int32_t MPC5642A_0_A = 36;
constexpr int32_t MPC5643A_0_A = 37;
constexpr int32_t MPC5644A_0_A = 38;
constexpr int32_t MPC5673_2_A = 39;
constexpr int32_t MPC5673_2_B = 40;
constexpr int32_t MPC5674_0_A = 41;
constexpr int32_t MPC5674_0_B = 42;
constexpr int32_t MPC5674_2_A = 43;
constexpr int32_t MPC5674_2_B = 44;
constexpr int32_t MPC5676R_0_A = 45;
constexpr int32_t MPC5676R_0_B = 46;
constexpr int32_t ETPU2_SIM_A = 47;
constexpr int32_t ETPU2_SIM_B = 48;
constexpr int32_t ETPU_TWO_ZEVEVI_MODEL = 49;
// The two-engine model library's sub-type: no part has it, and the factory never creates it.
constexpr int32_t ETPU_TWO_PB_ZEVEVI_MODEL = 50;

constexpr int32_t FIRST_ETPU1 = MCF5232_0_1;
constexpr int32_t LAST_ETPU1 = ETPU_ONE_ZEVEVI_MODEL;
constexpr int32_t FIRST_ETPU2 = JPC563M60_1_A;
constexpr int32_t LAST_ETPU2 = ETPU_TWO_ZEVEVI_MODEL;
} // namespace target_sub_type
