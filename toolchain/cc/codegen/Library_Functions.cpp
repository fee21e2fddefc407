/*
 * Maps the compiler's built-in library functions to numeric ids and to the instruction field
 * values that carry them out. Two parallel tables hold this as text: kApi gives name, id, target
 * mask and whether a value is returned, kCode gives field and value names for the same id at the
 * same position. Building a LibraryHelper first checks that the tables agree row by row, then
 * turns the texts into value ids by searching the instruction model. Lookups then go from name to
 * id, and from id to name, kind or field value. Rows added at run time sit beside the tables: they
 * lose to them in a search by name and win in a search by id.
 */
#include "toolchain/cc/codegen/Library_Functions.h"

#include <cstring>

#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/frontend/CodeGenerator.h"

namespace codegen {

namespace {

// clang-format off
constexpr Library_Api_Row kApi[] = {
    {"__read_mer", 34, 7, 0},
    {"__match_disable", 35, 7, 0},
    {"__match_enable", 36, 7, 0},
    {"__nop", 37, 7, 0},
    {"__preload_p01", 38, 7, 0},
    {"__preload_p23", 39, 7, 0},
    {"_AtomicBegin", 40, 7, 0},
    {"_AtomicEnd", 41, 7, 0},
    {"_CoherentRead24_24", 42, 7, 0},
    {"_CoherentWrite24_24", 43, 7, 0},
    {"_CoherentRead24_32", 44, 7, 0},
    {"_CoherentWrite24_32", 45, 7, 0},
    {"_OptimizationBoundaryAll", 46, 7, 0},
    {"_OptimizationDisableStart", 47, 7, 0},
    {"_OptimizationDisableEnd", 48, 7, 0},
    {"_WCTLLoopIteration", 49, 7, 0},
    {"_ExitThread", 50, 7, 0},
    {"mulir", 52, 7, 0},
    {"muliur", 53, 7, 0},
    {"muli8r8", 54, 7, 0},
    {"muli8ur8", 55, 7, 0},
    {"muli16r16", 56, 7, 0},
    {"muli16ur16", 57, 7, 0},
    {"muli24r8", 58, 7, 0},
    {"muli24ur8", 59, 7, 0},
    {"muli24r16", 60, 7, 0},
    {"muli24ur16", 61, 7, 0},
    {"muli8r8u", 62, 7, 0},
    {"muli16r16u", 63, 7, 0},
    {"muli24r24u", 64, 7, 0},
    {"__rotate_right_1_b7_0", 67, 7, 0},
    {"__rotate_right_1_b15_0", 68, 7, 0},
    {"__rotate_right_1", 69, 7, 0},
    {"__rotate_right_2n", 70, 7, 0},
    {"__rotate_right_2n_sf8", 71, 7, 0},
    {"__rotate_right_2n_sf16", 72, 7, 0},
    {"__rotate_right_2n_sf24", 73, 7, 0},
    {"__abs", 74, 7, 0},
    {"__abs_sf8", 75, 7, 0},
    {"__abs_sf16", 76, 7, 0},
    {"__abs_sf24", 77, 7, 0},
    {"__shift_right_SR", 78, 7, 0},
    {"__shift_right_SR48", 79, 7, 0},
    {"__shift_right_SR48_sf8", 80, 7, 0},
    {"__shift_right_SR48_sf16", 81, 7, 0},
    {"__shift_right_SR48_sf24", 82, 7, 0},
    {"__shift_left_2n", 83, 7, 0},
    {"__shift_left_2n_sf8", 84, 7, 0},
    {"__shift_left_2n_sf16", 85, 7, 0},
    {"__shift_left_2n_sf24", 86, 7, 0},
    {"__shift_right_2n", 87, 7, 0},
    {"__shift_right_2n_sf8", 88, 7, 0},
    {"__shift_right_2n_sf16", 89, 7, 0},
    {"__shift_right_2n_sf24", 90, 7, 0},
    {"__bit_n_update", 91, 7, 0},
    {"__bit_n_update_sf8", 92, 7, 0},
    {"__bit_n_update_sf16", 93, 7, 0},
    {"__bit_n_update_sf24", 94, 7, 0},
    {"__bit_n_exchange_C", 95, 7, 0},
    {"__bit_n_exchange_C_sf8", 96, 7, 0},
    {"__bit_n_exchange_C_sf16", 97, 7, 0},
    {"__bit_n_exchange_C_sf24", 98, 7, 0},
    {"__mults8", 100, 7, 0},
    {"__mults16", 101, 7, 0},
    {"__mults24", 102, 7, 0},
    {"__multu8", 103, 7, 0},
    {"__multu16", 104, 7, 0},
    {"__multu24", 105, 7, 0},
    {"__macs", 106, 7, 0},
    {"__macu", 107, 7, 0},
    {"__fmults8", 108, 7, 0},
    {"__fmults16", 109, 7, 0},
    {"__fmultu8", 110, 7, 0},
    {"__fmultu16", 111, 7, 0},
    {"__divu8", 112, 7, 0},
    {"__divu16", 113, 7, 0},
    {"__divu24", 114, 7, 0},
    {"ZELT_ClrFlag0", 117, 3, 0},
    {"ZELT_SetFlag0", 118, 3, 0},
    {"ZELT_ClrFlag1", 119, 3, 0},
    {"ZELT_SetFlag1", 120, 3, 0},
    {"ZELT_ForceOutputPinHigh", 121, 3, 0},
    {"ZELT_ForceOutputPinLow", 122, 3, 0},
    {"ZELT_ForceOutputPinPerPacA", 123, 3, 0},
    {"ZELT_ForceOutputPinPerPacB", 124, 3, 0},
    {"ZELT_TimeBaseAMatchTcr1CaptureTcr1GreaterEqual", 125, 3, 0},
    {"ZELT_TimeBaseAMatchTcr2CaptureTcr1GreaterEqual", 126, 3, 0},
    {"ZELT_TimeBaseAMatchTcr1CaptureTcr2GreaterEqual", 127, 3, 0},
    {"ZELT_TimeBaseAMatchTcr2CaptureTcr2GreaterEqual", 128, 3, 0},
    {"ZELT_TimeBaseAMatchTcr1CaptureTcr1ExactlyEqual", 129, 3, 0},
    {"ZELT_TimeBaseAMatchTcr2CaptureTcr1ExactlyEqual", 130, 3, 0},
    {"ZELT_TimeBaseAMatchTcr1CaptureTcr2ExactlyEqual", 131, 3, 0},
    {"ZELT_TimeBaseAMatchTcr2CaptureTcr2ExactlyEqual", 132, 3, 0},
    {"ZELT_TimeBaseBMatchTcr1CaptureTcr1GreaterEqual", 133, 3, 0},
    {"ZELT_TimeBaseBMatchTcr2CaptureTcr1GreaterEqual", 134, 3, 0},
    {"ZELT_TimeBaseBMatchTcr1CaptureTcr2GreaterEqual", 135, 3, 0},
    {"ZELT_TimeBaseBMatchTcr2CaptureTcr2GreaterEqual", 136, 3, 0},
    {"ZELT_TimeBaseBMatchTcr1CaptureTcr1ExactlyEqual", 137, 3, 0},
    {"ZELT_TimeBaseBMatchTcr2CaptureTcr1ExactlyEqual", 138, 3, 0},
    {"ZELT_TimeBaseBMatchTcr1CaptureTcr2ExactlyEqual", 139, 3, 0},
    {"ZELT_TimeBaseBMatchTcr2CaptureTcr2ExactlyEqual", 140, 3, 0},
    {"ZELT_OnMatchAPinNoChange", 141, 3, 0},
    {"ZELT_OnMatchAPinHigh", 142, 3, 0},
    {"ZELT_OnMatchAPinLow", 143, 3, 0},
    {"ZELT_OnMatchAPinToggle", 144, 3, 0},
    {"ZELT_OnInputActionAPinLow", 145, 3, 0},
    {"ZELT_OnInputActionAPinHigh", 146, 3, 0},
    {"ZELT_OnInputActionAPinToggle", 147, 3, 0},
    {"ZELT_OnMatchBPinNoChange", 148, 3, 0},
    {"ZELT_OnMatchBPinHigh", 149, 3, 0},
    {"ZELT_OnMatchBPinLow", 150, 3, 0},
    {"ZELT_OnMatchBPinToggle", 151, 3, 0},
    {"ZELT_OnInputActionBPinLow", 152, 3, 0},
    {"ZELT_OnInputActionBPinHigh", 153, 3, 0},
    {"ZELT_OnInputActionBPinToggle", 154, 3, 0},
    {"ZELT_DetectADisable", 155, 3, 0},
    {"ZELT_DetectARisingEdge", 156, 3, 0},
    {"ZELT_DetectAFallingEdge", 157, 3, 0},
    {"ZELT_DetectAAnyEdge", 158, 3, 0},
    {"ZELT_DetectALowOnMatchA", 159, 3, 0},
    {"ZELT_DetectAHighOnMatchA", 160, 3, 0},
    {"ZELT_DetectBDisable", 161, 3, 0},
    {"ZELT_DetectBRisingEdge", 162, 3, 0},
    {"ZELT_DetectBFallingEdge", 163, 3, 0},
    {"ZELT_DetectBAnyEdge", 164, 3, 0},
    {"ZELT_DetectBLowOnMatchB", 165, 3, 0},
    {"ZELT_DetectBHighOnMatchB", 166, 3, 0},
    {"ZELT_ReadMatchesIntoErts", 34, 3, 0},
    {"ZELT_WriteErtAToMatchAAndEnable", 167, 3, 0},
    {"ZELT_WriteErtBToMatchBAndEnable", 168, 3, 0},
    {"ZELT_DisableMatchDetection", 169, 3, 0},
    {"ZELT_EitherMatchBlockingSingleTransition", 170, 3, 0},
    {"ZELT_EitherMatchBlockingDoubleTransition", 171, 3, 0},
    {"ZELT_EitherMatchNonBlockingSingleTransition", 172, 3, 0},
    {"ZELT_EitherMatchNonBlockingDoubleTransition", 173, 3, 0},
    {"ZELT_MatchBSingleTransition", 174, 3, 0},
    {"ZELT_MatchBDoubleTransition", 175, 3, 0},
    {"ZELT_BothMatchSingleTransition", 176, 3, 0},
    {"ZELT_BothMatchDoubleTransition", 177, 3, 0},
    {"ZELT_MatchBOrderedSingleTransition", 178, 3, 0},
    {"ZELT_MatchBOrderedDoubleTransition", 179, 3, 0},
    {"ZELT_SingleMatchSingleTransitionEnhanced", 180, 3, 0},
    {"ZELT_SingleMatchSingleTransition", 181, 3, 0},
    {"ZELT_SingleMatchDoubleTransition", 182, 3, 0},
    {"ZELT_ClearLinkServiceRequestEvent", 183, 3, 0},
    {"ZELT_ClearMatchAEvent", 184, 3, 0},
    {"ZELT_ClearMatchBEvent", 185, 3, 0},
    {"ZELT_ClearTransitionEvents", 186, 3, 0},
    {"ZELT_ClearAllEvents", 187, 3, 0},
    {"ZELT_EnableMatchAndTransitionEventHandling", 188, 3, 0},
    {"ZELT_DisableMatchAndTransitionEventHandling", 189, 3, 0},
    {"ZELT_SetChannelInterruptRequestFromServicedChan", 190, 3, 0},
    {"ZELT_SetDataTransferInterruptRequestFromServicedChan", 191, 3, 0},
    {"ZELT_SetGlobalException", 192, 3, 0},
    {"ZELT_EnableOutputBuffer", 193, 3, 0},
    {"ZELT_DisableOutputBuffer", 194, 3, 0},
    {"ZELT_DisableMatchesInThread", 35, 3, 0},
    {"ZELT_EnableMatchesInThread", 36, 3, 0},
    {"ZELT_IsLatchedTransitionA", 195, 3, 1},
    {"ZELT_IsLatchedTransitionB", 196, 3, 1},
    {"ZELT_IsLatchedMatchA", 197, 3, 1},
    {"ZELT_IsLatchedMatchB", 198, 3, 1},
    {"ZELT_IsLatchedLink", 199, 3, 1},
    {"ZELT_IsLatchedFuncMode0", 200, 3, 1},
    {"ZELT_IsLatchedFuncMode1", 201, 3, 1},
    {"ZELT_IsLatchedInputPinHigh", 202, 3, 1},
    {"ZELT_NOP", 37, 3, 0},
    {"ZELT_IsSemaphoreLocked", 203, 3, 1},
    {"ZELT_LockSemaphore_1", 204, 3, 0},
    {"ZELT_LockSemaphore_2", 205, 3, 0},
    {"ZELT_LockSemaphore_3", 206, 3, 0},
    {"ZELT_LockSemaphore_4", 207, 3, 0},
    {"ZELT_FreeSemaphore", 208, 3, 0},
    {"ZELT_UserDefinedChannelMode", 209, 2, 0},
    {"ZELT_WriteErtAToUDCM", 210, 2, 0},
    {"ZELT_ClearTransitionAEvent", 211, 2, 0},
    {"ZELT_ClearTransitionBEvent", 212, 2, 0},
    {"ZELT_IsFlag0Set", 213, 2, 1},
    {"ZELT_IsFlag1Set", 214, 2, 1},
    {"ZELT_SetChannelAndDataInterruptsFromServicedChan", 215, 2, 0},
    {"ZELT_SetChannelInterruptRequestFromCurrentChan", 217, 2, 0},
    {"ZELT_SetDataTransferInterruptRequestFromCurrentChan", 218, 2, 0},
    {"ZELT_SetChannelAndDataInterruptsFromCurrentChan", 216, 2, 0},
};

// A semaphore is locked by the lock value of FL beside the number in SMPR: SMPR alone fits no instruction.
constexpr Library_Code_Text kCode[] = {
    {34, {{"ERTA_EQ_MATCHA", "ertA=matchA, ertB=matchB"}}},
    {35, {{"NOP", "Force the proper NOP field"}}},
    {36, {{"NOP", "Force the proper NOP field"}}},
    {37, {{"NOP", "Force the proper NOP field"}}},
    {38, {{"NOP", "Force the proper NOP field"}}},
    {39, {{"NOP", "Force the proper NOP field"}}},
    {40, {{"NOP", "Force the proper NOP field"}}},
    {41, {{"NOP", "Force the proper NOP field"}}},
    {42, {{"NOP", "Force the proper NOP field"}}},
    {43, {{"NOP", "Force the proper NOP field"}}},
    {44, {{"NOP", "Force the proper NOP field"}}},
    {45, {{"NOP", "Force the proper NOP field"}}},
    {46, {{"NOP", "Force the proper NOP field"}}},
    {47, {{"NOP", "Force the proper NOP field"}}},
    {48, {{"NOP", "Force the proper NOP field"}}},
    {49, {{"NOP", "Force the proper NOP field"}}},
    {50, {{"END", "end"}}},
    {52, {{"NOP", "Force the proper NOP field"}}},
    {53, {{"NOP", "Force the proper NOP field"}}},
    {54, {{"NOP", "Force the proper NOP field"}}},
    {55, {{"NOP", "Force the proper NOP field"}}},
    {56, {{"NOP", "Force the proper NOP field"}}},
    {57, {{"NOP", "Force the proper NOP field"}}},
    {58, {{"NOP", "Force the proper NOP field"}}},
    {59, {{"NOP", "Force the proper NOP field"}}},
    {60, {{"NOP", "Force the proper NOP field"}}},
    {61, {{"NOP", "Force the proper NOP field"}}},
    {62, {{"NOP", "Force the proper NOP field"}}},
    {63, {{"NOP", "Force the proper NOP field"}}},
    {64, {{"NOP", "Force the proper NOP field"}}},
    {67, {{"NOP", "Force the proper NOP field"}}},
    {68, {{"NOP", "Force the proper NOP field"}}},
    {69, {{"NOP", "Force the proper NOP field"}}},
    {70, {{"NOP", "Force the proper NOP field"}}},
    {71, {{"NOP", "Force the proper NOP field"}}},
    {72, {{"NOP", "Force the proper NOP field"}}},
    {73, {{"NOP", "Force the proper NOP field"}}},
    {74, {{"NOP", "Force the proper NOP field"}}},
    {75, {{"NOP", "Force the proper NOP field"}}},
    {76, {{"NOP", "Force the proper NOP field"}}},
    {77, {{"NOP", "Force the proper NOP field"}}},
    {78, {{"NOP", "Force the proper NOP field"}}},
    {79, {{"NOP", "Force the proper NOP field"}}},
    {80, {{"NOP", "Force the proper NOP field"}}},
    {81, {{"NOP", "Force the proper NOP field"}}},
    {82, {{"NOP", "Force the proper NOP field"}}},
    {83, {{"NOP", "Force the proper NOP field"}}},
    {84, {{"NOP", "Force the proper NOP field"}}},
    {85, {{"NOP", "Force the proper NOP field"}}},
    {86, {{"NOP", "Force the proper NOP field"}}},
    {87, {{"NOP", "Force the proper NOP field"}}},
    {88, {{"NOP", "Force the proper NOP field"}}},
    {89, {{"NOP", "Force the proper NOP field"}}},
    {90, {{"NOP", "Force the proper NOP field"}}},
    {91, {{"NOP", "Force the proper NOP field"}}},
    {92, {{"NOP", "Force the proper NOP field"}}},
    {93, {{"NOP", "Force the proper NOP field"}}},
    {94, {{"NOP", "Force the proper NOP field"}}},
    {95, {{"NOP", "Force the proper NOP field"}}},
    {96, {{"NOP", "Force the proper NOP field"}}},
    {97, {{"NOP", "Force the proper NOP field"}}},
    {98, {{"NOP", "Force the proper NOP field"}}},
    {100, {{"NOP", "Force the proper NOP field"}}},
    {101, {{"NOP", "Force the proper NOP field"}}},
    {102, {{"NOP", "Force the proper NOP field"}}},
    {103, {{"NOP", "Force the proper NOP field"}}},
    {104, {{"NOP", "Force the proper NOP field"}}},
    {105, {{"NOP", "Force the proper NOP field"}}},
    {106, {{"NOP", "Force the proper NOP field"}}},
    {107, {{"NOP", "Force the proper NOP field"}}},
    {108, {{"NOP", "Force the proper NOP field"}}},
    {109, {{"NOP", "Force the proper NOP field"}}},
    {110, {{"NOP", "Force the proper NOP field"}}},
    {111, {{"NOP", "Force the proper NOP field"}}},
    {112, {{"NOP", "Force the proper NOP field"}}},
    {113, {{"NOP", "Force the proper NOP field"}}},
    {114, {{"NOP", "Force the proper NOP field"}}},
    {117, {{"FLC", "clear ChannelFlag0"}}},
    {118, {{"FLC", "set ChannelFlag0"}}},
    {119, {{"FLC", "clear ChannelFlag1"}}},
    {120, {{"FLC", "set ChannelFlag1"}}},
    {121, {{"PSC/PSCS", "CurrentOutputPin = high"}}},
    {122, {{"PSC/PSCS", "CurrentOutputPin = low"}}},
    {123, {{"PSC/PSCS", "CurrentOutputPin = opacA"}}},
    {124, {{"PSC/PSCS", "CurrentOutputPin = opacB"}}},
    {125, {{"tbsA", "ActionUnitA: tcr1 >= match, capture tcr1"}}},
    {126, {{"tbsA", "ActionUnitA: tcr2 >= match, capture tcr1"}}},
    {127, {{"tbsA", "ActionUnitA: tcr1 >= match, capture tcr2"}}},
    {128, {{"tbsA", "ActionUnitA: tcr2 >= match, capture tcr2"}}},
    {129, {{"tbsA", "ActionUnitA: tcr1 == match, capture tcr1"}}},
    {130, {{"tbsA", "ActionUnitA: tcr2 == match, capture tcr1"}}},
    {131, {{"tbsA", "ActionUnitA: tcr1 == match, capture tcr2"}}},
    {132, {{"tbsA", "ActionUnitA: tcr2 == match, capture tcr2"}}},
    {133, {{"TBS_B", "ActionUnitB: tcr1 >= match, capture tcr1"}}},
    {134, {{"TBS_B", "ActionUnitB: tcr2 >= match, capture tcr1"}}},
    {135, {{"TBS_B", "ActionUnitB: tcr1 >= match, capture tcr2"}}},
    {136, {{"TBS_B", "ActionUnitB: tcr2 >= match, capture tcr2"}}},
    {137, {{"TBS_B", "ActionUnitB: tcr1 == match, capture tcr1"}}},
    {138, {{"TBS_B", "ActionUnitB: tcr2 == match, capture tcr1"}}},
    {139, {{"TBS_B", "ActionUnitB: tcr1 == match, capture tcr2"}}},
    {140, {{"TBS_B", "ActionUnitB: tcr2 == match, capture tcr2"}}},
    {141, {{"opacA", "FutureOutputPin no change on matchA"}}},
    {142, {{"opacA", "FutureOutputPin high on matchA"}}},
    {143, {{"opacA", "FutureOutputPin low on matchA"}}},
    {144, {{"opacA", "FutureOutputPin toggle on matchA"}}},
    {145, {{"opacA", "FutureOutputPin low on transitionA"}}},
    {146, {{"opacA", "FutureOutputPin high on transitionA"}}},
    {147, {{"opacA", "FutureOutputPin toggle on transitionA"}}},
    {148, {{"opacB", "FutureOutputPin no change on matchB"}}},
    {149, {{"opacB", "FutureOutputPin high on matchB"}}},
    {150, {{"opacB", "FutureOutputPin low on matchB"}}},
    {151, {{"opacB", "FutureOutputPin toggle on matchB"}}},
    {152, {{"opacB", "FutureOutputPin low on transitionB"}}},
    {153, {{"opacB", "FutureOutputPin high on transitionB"}}},
    {154, {{"opacB", "FutureOutputPin toggle on transitionB"}}},
    {155, {{"IPACA", "detectA = off"}}},
    {156, {{"IPACA", "detectA = rising input pin edge"}}},
    {157, {{"IPACA", "detectA = falling input pin edge"}}},
    {158, {{"IPACA", "detectA = any input pin edge"}}},
    {159, {{"IPACA", "detectA = matchA and input pin low"}}},
    {160, {{"IPACA", "detectA = matchA and input pin high"}}},
    {161, {{"IPACB", "detectB = off"}}},
    {162, {{"IPACB", "detectB = rising input pin edge"}}},
    {163, {{"IPACB", "detectB = falling input pin edge"}}},
    {164, {{"IPACB", "detectB = any input pin edge"}}},
    {165, {{"IPACB", "detectB = matchB and input pin low"}}},
    {166, {{"IPACB", "detectB = matchB and input pin high"}}},
    {34, {{"ERTA_EQ_MATCHA", "ertA=matchA, ertB=matchB"}}},
    {167, {{"erwA", "matchA = ertA, set MatchEnableLatchA"}}},
    {168, {{"erwB", "matchB = ertB, set MatchEnableLatchB"}}},
    {169, {{"MRLE", "clear MatchEnableLatches"}}},
    {170, {{"PDCM", "mode = either match blocking single transition"}}},
    {171, {{"PDCM", "mode = either match blocking double transition"}}},
    {172, {{"PDCM", "mode = either match non blocking single transition"}}},
    {173, {{"PDCM", "mode = either match non blocking double transition"}}},
    {174, {{"PDCM", "mode = matchB single transition"}}},
    {175, {{"PDCM", "mode = matchB double transition"}}},
    {176, {{"PDCM", "mode = both match single transition"}}},
    {177, {{"PDCM", "mode = both match double transition"}}},
    {178, {{"PDCM", "mode = ordered matchA then matchB single transition"}}},
    {179, {{"PDCM", "mode = ordered matchA then matchB double transition"}}},
    {180, {{"PDCM", "mode = enhanced single match single transition"}}},
    {181, {{"PDCM", "mode = single match single transition"}}},
    {182, {{"PDCM", "mode = single match double transition"}}},
    {183, {{"LSR", "clear LinkServiceRequest"}}},
    {184, {{"mrlA", "clear MatchRecognitionLatchA"}}},
    {185, {{"mrlB", "clear MatchRecognitionLatchB"}}},
    {186, {{"TDL", "clear TransitionDetectionLatches"}}},
    {187, {{"LSR", "clear LinkServiceRequest"}, {"mrlA", "clear MatchRecognitionLatchA"}, {"mrlB", "clear MatchRecognitionLatchB"}, {"TDL", "clear TransitionDetectionLatches"}}},
    {188, {{"MTD", "EnableMatchTransitionServicing"}}},
    {189, {{"MTD", "DisableMatchTransitionServicing"}}},
    {190, {{"CIRC", "set SvcdChan ChannelIntr"}}},
    {191, {{"CIRC", "set SvcdChan DataTransferIntr"}}},
    {192, {{"CIRC", "set GlobalException"}}},
    {193, {{"tbsA", "enable output buffer"}}},
    {194, {{"tbsA", "disable output buffer"}}},
    {35, {{"NOP", "Force the proper NOP field"}}},
    {36, {{"NOP", "Force the proper NOP field"}}},
    {195, {{"BCC", "SampledTransitionDetectionLatchA"}}},
    {196, {{"BCC", "SampledTransitionDetectionLatchB"}}},
    {197, {{"BCC", "SampledMatchRecognitionLatchA"}}},
    {198, {{"BCC", "SampledMatchRecognitionLatchB"}}},
    {199, {{"BCC", "SampledLinkServiceRequest"}}},
    {200, {{"BCC", "FunctionMode0"}}},
    {201, {{"BCC", "FunctionMode1"}}},
    {202, {{"BCC", "SampledInputPin"}}},
    {37, {{"NOP", "Force the proper NOP field"}}},
    {203, {{"BCC", "SemaphoreLock"}}},
    {204, {{"FL", "Lock a semaphore"}, {"SMPR", "Lock semaphore 0, free all others"}}},
    {205, {{"FL", "Lock a semaphore"}, {"SMPR", "Lock semaphore 1, free all others"}}},
    {206, {{"FL", "Lock a semaphore"}, {"SMPR", "Lock semaphore 2, free all others"}}},
    {207, {{"FL", "Lock a semaphore"}, {"SMPR", "Lock semaphore 3, free all others"}}},
    {208, {{"FL", "Free a semaphore"}}},
    {209, {{"PDCM", "mode = user defined"}}},
    {210, {{"erwA", "udcm = ertA"}}},
    {211, {{"TDL", "clear TransitionDetectionLatchA"}}},
    {212, {{"TDL", "clear TransitionDetectionLatchB"}}},
    {213, {{"BCC", "ChannelFlag0"}}},
    {214, {{"BCC", "ChannelFlag1"}}},
    {215, {{"CIRC", "set SvcdChan BothIntr"}}},
    {217, {{"CIRC", "set CurChan ChannelIntr"}}},
    {218, {{"CIRC", "set CurChan DataTransferIntr"}}},
    {216, {{"CIRC", "set CurChan BothIntr"}}},
};
// clang-format on

static_assert(sizeof kApi / sizeof kApi[0] == LIBRARY_ROWS, "library API rows");
// These asserts check just the lengths. A new function needs a row at the same position in both
// tables and a larger LIBRARY_ROWS; rows that are merely in a different order still compile and
// are caught by CheckInStep when a helper is built.
static_assert(sizeof kCode / sizeof kCode[0] == LIBRARY_ROWS, "library code rows");

constexpr const char* kOutOfSync =
    "internal error: the library API list and code generation list are out of sync";

// Null equals nothing here, not even another null, so a model value without a text or description
// is passed over by FindFieldValue instead of reaching strcmp.
bool Same(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// A field named in the instruction model's form "PSC/PSCS" answers to either name.
bool FieldNamed(const char* modelName, const char* wanted) {
    // A value whose field has no name matches no request, and a null request matches no field.
    if (!modelName || !wanted)
        return false;
    // The whole name has to be tried first: kCode itself asks for "PSC/PSCS", and the loop below
    // could not find that, since the parts it compares contain no slash.
    if (std::strcmp(modelName, wanted) == 0)
        return true;
    const size_t length = std::strlen(wanted);
    // Walks the parts between slashes. For the model name "PSC/PSCS" and the wanted "PSCS", the
    // first part has length 3 against 4 and is skipped; the second runs to the end of the string,
    // has length 4 and matches.
    for (const char* at = modelName; *at;) {
        const char* end = std::strchr(at, '/');
        const size_t part = end ? static_cast<size_t>(end - at) : std::strlen(at);
        // The lengths must agree before the characters are compared, otherwise a prefix would
        // pass: "PSC" would match the part "PSCS".
        if (part == length && std::strncmp(at, wanted, length) == 0)
            return true;
        if (!end)
            break;
        // Steps over the slash. If the name ends with one, the loop condition sees the terminator
        // and the search ends without a match.
        at = end + 1;
    }
    return false;
}

// The text rows resolved to value ids; a name the model lacks ends the process.
std::vector<LibraryHelper::Code_Row> Resolve(const Library_Api_Row* api, const Library_Code_Text* code,
                                             size_t count) {
    // The result has one row per code row, in table order, and api is read with the same index.
    // The caller must therefore have run CheckInStep first; with a shorter api table the mask
    // would be read past its end.
    std::vector<LibraryHelper::Code_Row> rows(count);
    for (size_t i = 0; i < count; ++i) {
        rows[i].id = code[i].id;
        // The mask comes from the API table because the code texts carry none; this is the one
        // place where the two tables are merged into a row.
        rows[i].targetMask = api[i].targetMask;
        // The first pair without a field name ends the row, so a table row must fill its pairs
        // from the front with no gaps. Id 121 has one pair and stops after column 0; id 187 has
        // four and fills columns 0 to 3.
        for (int32_t c = 0; c < LibraryHelper::FIELD_COUNT && code[i].fields[c].field; ++c) {
            const int32_t value = FindFieldValue(code[i].fields[c].field, code[i].fields[c].value);
            // Zero is FindFieldValue's answer for "not found" and can't be a real value id,
            // because its search starts at 1. The text that failed goes along with the message,
            // which points to the table row to correct.
            if (value == 0)
                TheScreen().FatalInternalError("internal error: a library function's field value is not in "
                                               "the instruction model",
                                               code[i].fields[c].value);
            // The column is the pair's place in the text row, and LibraryFunctionField hands it
            // out under the same number. For id 204, column 0 is the FL value and column 1 the
            // SMPR value, so reordering pairs in kCode changes what callers get.
            rows[i].fields[c] = value;
        }
    }
    return rows;
}

// Ends the process unless both tables have the same length and the same id at each position. Only
// ids are compared: names and field texts that were swapped between two rows go unnoticed here.
void CheckInStep(const Library_Api_Row* api, size_t apiCount, const Library_Code_Text* code,
                 size_t codeCount) {
    // Runs to the end of the longer table. The two bounds tests come before the id comparison so
    // that neither table is read past its end: with 3 API rows and 2 code rows, index 2 fails on
    // the code count and code[2] is not touched. Two empty tables pass.
    for (size_t i = 0; i < apiCount || i < codeCount; ++i)
        if (i >= apiCount || i >= codeCount || api[i].id != code[i].id)
            TheScreen().FatalInternalError(kOutOfSync, "");
}

const std::vector<LibraryHelper::Code_Row>& BuiltInCode() {
    // A function-local static is filled on the first call and kept for the rest of the process, so
    // the search through the model for the built-in rows runs once, however many default helpers
    // are made. The instruction model must be usable by the time of that first call.
    static const std::vector<LibraryHelper::Code_Row> rows = Resolve(kApi, kCode, LIBRARY_ROWS);
    return rows;
}

} // namespace

// The array is static, so the pointer stays good for the whole run. Row i here and row i of
// LibraryCodeTexts describe the same id, which lets a caller walk both with one index.
const Library_Api_Row* LibraryApiRows(size_t& count) {
    count = LIBRARY_ROWS;
    return kApi;
}

// These are the unresolved texts; the value ids made from them are reached through a
// LibraryHelper.
const Library_Code_Text* LibraryCodeTexts(size_t& count) {
    count = LIBRARY_ROWS;
    return kCode;
}

// Searches the model's values in rising id order and returns the first whose text or description
// equals the given value and whose field answers to the given name; 0 when there is none. It
// compares strings over the whole value range, so repeated questions are better answered from
// resolved rows.
int32_t FindFieldValue(const char* field, const char* value) {
    const ETpuTables& tables = TheETpuTables();
    // Starting at 1 keeps 0 free as the "not found" result that Resolve tests for.
    for (int32_t v = 1; v < kETpuValueCount; ++v) {
        const ETpuValueEntry* entry = tables.ValueEntry(v);
        // An id counts only when its entry exists and carries that same id; other slots are passed
        // over before their texts are asked for.
        if (!entry || entry->value != v)
            continue;
        // Either spelling will do, so a table may give a value's short text or its longer
        // description. The comparison is exact, including case and spaces.
        if (!Same(tables.ValueText(v), value) && !Same(tables.ValueDescription(v), value))
            continue;
        // A matching text is not enough, the field has to agree as well. If it does not, the
        // search goes on, so that the same wording under another field can't be returned by
        // mistake.
        if (FieldNamed(tables.FieldName(tables.FieldOfValue(v)), field))
            return v;
    }
    return 0;
}

LibraryHelper::LibraryHelper() : m_api(kApi), m_apiCount(LIBRARY_ROWS) {
    // The static asserts have settled the lengths of the built-in tables; this adds the check of
    // their order, and it must come before BuiltInCode, which pairs the rows by index.
    CheckInStep(kApi, LIBRARY_ROWS, kCode, LIBRARY_ROWS);
    m_code = BuiltInCode();
}

// Builds a helper over the caller's own tables. The API rows are kept by pointer and read at each
// lookup, so they and their name strings must outlive the helper. The code texts are needed only
// during construction, because just the resolved ids are stored.
LibraryHelper::LibraryHelper(const Library_Api_Row* api, size_t apiCount, const Library_Code_Text* code,
                             size_t codeCount)
    : m_api(api), m_apiCount(apiCount) {
    // Must precede Resolve, which uses codeCount as the bound for both arrays.
    CheckInStep(api, apiCount, code, codeCount);
    m_code = Resolve(api, code, codeCount);
}

// The table is searched before the added rows, so adding a row under a built-in name does not
// change what that name finds. A null or unknown name gives LIBRARY_NONE. Several names may lead
// to one id: "__nop" and "ZELT_NOP" both give 37.
int32_t LibraryHelper::LookupLibraryFunction(const char* name) const {
    if (!name)
        return CodeGenerator::LIBRARY_NONE;
    for (size_t i = 0; i < m_apiCount; ++i)
        if (std::strcmp(m_api[i].name, name) == 0)
            return m_api[i].id;
    for (const Row& row : m_added)
        if (row.name == name)
            return row.id;
    return CodeGenerator::LIBRARY_NONE;
}

// Two different answers mean "nothing": -1 when the id has no code row at all, and 0 when the row
// exists but the column is out of range. For id 204, column 1 gives the SMPR value, column -1
// gives 0.
int32_t LibraryHelper::LibraryFunctionField(int32_t id, int32_t column) const {
    const Code_Row* row = CodeRow(id);
    if (!row)
        return -1;
    return column >= 0 && column < FIELD_COUNT ? row->fields[column] : 0;
}

// Added rows come first, so an added row that reuses a built-in id replaces the name reported for
// it. That pointer leads into the row's own string; don't hold it across a later AddRow.
const char* LibraryHelper::LibraryFunctionName(int32_t id) const {
    for (const Row& row : m_added)
        if (row.id == id)
            return row.name.c_str();
    // Some ids stand in the table twice, and the earlier row gives the name: 34 is reported as
    // "__read_mer" even if the source called "ZELT_ReadMatchesIntoErts".
    for (size_t i = 0; i < m_apiCount; ++i)
        if (m_api[i].id == id)
            return m_api[i].name;
    return nullptr;
}

// For a table row the kind is its returnsValue column: 1 for id 203, 0 for id 204. An unknown id
// also gives 0, so this can't be used to test whether an id exists.
int32_t LibraryHelper::LibraryFunctionKind(int32_t id) const {
    for (const Row& row : m_added)
        if (row.id == id)
            return row.kind;
    for (size_t i = 0; i < m_apiCount; ++i)
        if (m_api[i].id == id)
            return m_api[i].returnsValue;
    return 0;
}

// For callers that print the name and can't take a null: an unknown id becomes an empty string.
// Use LibraryFunctionName where the difference matters.
const char* LibraryHelper::Name(int32_t id) const {
    const char* name = LibraryFunctionName(id);
    return name ? name : "";
}

const LibraryHelper::Code_Row* LibraryHelper::CodeRow(int32_t id) const {
    // An added row without code is skipped here, although it still supplies the name and kind. If
    // its id is a built-in one, the built-in code below applies; if not, the result is null.
    for (const Row& row : m_added)
        if (row.id == id && row.hasCode)
            return &row.code;
    // For an id listed twice the earlier row wins, mask included: id 34 yields the mask 7 of
    // "__read_mer", not the 3 of its second row.
    for (const Code_Row& row : m_code)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Adds a name, id and kind without code, so LibraryFunctionField gives -1 for a new id. A null
// name is stored as an empty one. Duplicates are not rejected; among added rows the earliest match
// is found first.
void LibraryHelper::AddRow(const char* name, int32_t id, int32_t kind) {
    m_added.push_back({name ? name : "", id, kind, Code_Row{}, false});
}

// The fields are value ids already, stored in column order without a check against the instruction
// model, unlike the texts that pass through Resolve.
void LibraryHelper::AddRow(const char* name, int32_t id, int32_t kind, int32_t targetMask,
                           std::initializer_list<int32_t> fields) {
    Code_Row code;
    code.id = id;
    code.targetMask = targetMask;
    int32_t i = 0;
    // Values beyond FIELD_COUNT are dropped silently, which keeps the write inside the array.
    for (int32_t f : fields)
        if (i < FIELD_COUNT)
            code.fields[i++] = f;
    // The final flag marks the row as having code even when the list was empty, so such a row
    // still hides the built-in code of the same id.
    m_added.push_back({name ? name : "", id, kind, code, true});
}

} // namespace codegen
