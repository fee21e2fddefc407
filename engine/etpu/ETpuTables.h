#pragma once
// The eTPU and eTPU2 instruction model's static description: supported parts, instruction fields and
// their values, formats, the execution order of sub-operations and the register-to-bus map. The
// simulator and the whole tool chain share these numbers, so every field number, value number, bit
// pattern and format number is part of the object and executable formats and must never change.
//
// A sub-operation is named by its rank in the order table; the simulator binds each rank to its own
// routine, so this library carries no simulator code.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Field numbers, in table order.
enum ETpuField : int32_t {
    EIF_INVALID = 0,         // "invalid"
    EIF_ABD = 1,             // "ABD"
    EIF_ALU = 2,             // "ALU"
    EIF_ABS = 3,             // "ABS"
    EIF_BBS = 4,             // "BBS"
    EIF_T2D = 5,             // "T2D"
    EIF_T2ABD = 6,           // "T2ABD"
    EIF_ALUOPI = 7,          // "ALUOPI"
    EIF_ALUOPI_4_4 = 8,      // "ALUOPI[4:4]"
    EIF_ALUOPI_3_2 = 9,      // "ALUOPI[3:2]"
    EIF_ALUOPI_1_0 = 10,     // "ALUOPI[1:0]"
    EIF_ALUOP = 11,          // "ALUOP"
    EIF_SHF = 12,            // "SHF"
    EIF_T4ABS = 13,          // "T4ABS"
    EIF_ERTA_EQ_MATCHA = 14, // "ERTA_EQ_MATCHA"
    EIF_ERTB_EQ_MATCHB = 15, // "ERTB_EQ_MATCHB"
    EIF_T4BBS = 16,          // "T4BBS"
    EIF_IMM_23_16 = 17,      // "IMM[23:16]"
    EIF_IMM_15_13 = 18,      // "IMM[15:13]"
    EIF_IMM_12_12 = 19,      // "IMM[12:12]"
    EIF_IMM_11_9 = 20,       // "IMM[11:9]"
    EIF_IMM_8_8 = 21,        // "IMM[8:8]"
    EIF_IMM_7_2 = 22,        // "IMM[7:2]"
    EIF_IMM_1_0 = 23,        // "IMM[1:0]"
    EIF_ABSE = 24,           // "ABSE"
    EIF_ABDE = 25,           // "ABDE"
    EIF_CIN = 26,            // "CIN"
    EIF_BINV = 27,           // "BINV"
    EIF_CCS = 28,            // "CCS"
    EIF_CCSV = 29,           // "CCSV"
    EIF_ASCE = 30,           // "ASCE"
    EIF_SRC = 31,            // "SRC"
    EIF_SEXT = 32,           // "SEXT"
    EIF_AID_7_0 = 33,        // "AID[7:0]"
    EIF_AID_6_0 = 34,        // "AID[6:0]"
    EIF_AID_2_0 = 35,        // "AID[2:0]"
    EIF_AID_6_0_ENGINE = 36, // "AID[6:0]Engine"
    EIF_RW = 37,             // "RW"
    EIF_PD = 38,             // "PD"
    EIF_RSIZ = 39,           // "RSIZ"
    EIF_ZRO = 40,            // "ZRO"
    EIF_STC = 41,            // "STC"
    EIF_FL = 42,             // "FL"
    EIF_SMPR = 43,           // "SMPR"
    EIF_BCC = 44,            // "BCC"
    EIF_BCC_5_5 = 45,        // "BCC[5:5]"
    EIF_BCC_4_0 = 46,        // "BCC[4:0]"
    EIF_BCF = 47,            // "BCF"
    EIF_JC = 48,             // "JC"
    EIF_BAF_13_0 = 49,       // "BAF[13:0]"
    EIF_FLS = 50,            // "FLS"
    EIF_RTN = 51,            // "RTN"
    EIF_END = 52,            // "END"
    EIF_RD = 53,             // "RD"
    EIF_FLC = 54,            // "FLC"
    EIF_FLC_2_2 = 55,        // "FLC[2:2]"
    EIF_FLC_1_0 = 56,        // "FLC[1:0]"
    EIF_FLC_FLAGS = 57,      // "FLC_FLAGS"
    EIF_FLC_FLAGS2 = 58,     // "FLC_FLAGS"
    EIF_CIRC = 59,           // "CIRC"
    EIF_CIRC_2_2 = 60,       // "CIRC[2:2]"
    EIF_CIRC_1_0 = 61,       // "CIRC[1:0]"
    EIF_TDL = 62,            // "TDL"
    EIF_TDL_1_1 = 63,        // "TDL[1:1]"
    EIF_TDL_0_0 = 64,        // "TDL[0:0]"
    EIF_PSC_PSCS = 65,       // "PSC/PSCS"
    EIF_PSC_TDL_1_1 = 66,    // "TDL[1:1]"
    EIF_PSC_TDL_0_0 = 67,    // "TDL[0:0]"
    EIF_MRLA = 68,           // "mrlA"
    EIF_ERWA = 69,           // "erwA"
    EIF_ERWA_1_1 = 70,       // "ERWA[1:1]"
    EIF_ERWA_0_0 = 71,       // "ERWA[0:0]"
    EIF_MRLB = 72,           // "mrlB"
    EIF_ERWB = 73,           // "erwB"
    EIF_MRLE = 74,           // "MRLE"
    EIF_MRLE_1_1 = 75,       // "MRLE[1:1]"
    EIF_MRLE_0_0 = 76,       // "MRLE[0:0]"
    EIF_OPACA = 77,          // "opacA"
    EIF_OPACB = 78,          // "opacB"
    EIF_TBSA = 79,           // "tbsA"
    EIF_TBS_B = 80,          // "TBS_B"
    EIF_LSR = 81,            // "LSR"
    EIF_PDCM = 82,           // "PDCM"
    EIF_IPACA = 83,          // "IPACA"
    EIF_IPACB = 84,          // "IPACB"
    EIF_MTD = 85,            // "MTD"
    EIF_RSV = 86,            // "RSV"
    EIF_NOP = 87,            // "NOP"
    EIF_OPCODE_FORCED = 88,  // "Opcode - Forced"
    EIF_FORMAT_FORCED = 89,  // "Format - Forced"
    EIF_FORMAT_BIASED = 90,  // "Format - Biased"
    EIF_FORMAT_CRACKED = 91, // "Format - Cracked"
    EIF_COUNT = 92,
};

// Value numbers that code names by meaning (the rest are used by number, as the tables give them).
enum ETpuValue : int32_t {
    EIV_NONE = 0,
    EIV_ABD_P = 1,                    // ABD "p"
    EIV_ABD_DIOB = 2,                 // ABD "diob"
    EIV_ABD_SR = 3,                   // ABD "sr"
    EIV_ABD_A = 4,                    // ABD "a"
    EIV_ABD_ERTA = 5,                 // ABD "ertA"
    EIV_ABD_ERTB = 6,                 // ABD "ertB"
    EIV_ABD_TCR1 = 7,                 // ABD "tcr1"
    EIV_ABD_TCR2 = 8,                 // ABD "tcr2"
    EIV_ABD_P_31_24 = 9,              // ABD "p_31_24"
    EIV_ABD_P_23_16 = 10,             // ABD "p_23_16"
    EIV_ABD_P_15_8 = 11,              // ABD "p_15_8"
    EIV_ABD_P_7_0 = 12,               // ABD "p_7_0"
    EIV_ABD_P_31_16 = 13,             // ABD "p_31_16"
    EIV_ABD_P_15_0 = 14,              // ABD "p_15_0"
    EIV_ABD_TICKRATE = 15,            // ABD "TickRate"
    EIV_ABD_NIL = 16,                 // ABD "nil"
    EIV_ABD_B = 17,                   // ABD "b"
    EIV_ABD_CREG = 18,                // ABD "cReg"
    EIV_ABD_D = 19,                   // ABD "d"
    EIV_ABD_TOOTHPROGRAM = 20,        // ABD "ToothProgram"
    EIV_ABD_LINK = 21,                // ABD "link"
    EIV_ABD_CHAN = 22,                // ABD "chan"
    EIV_ABD_MACH = 23,                // ABD "mach"
    EIV_ABD_MACL = 24,                // ABD "macl"
    EIV_ABD_RETURNADDR = 25,          // ABD "ReturnAddr"
    EIV_ABD_MAC = 26,                 // ABD "mac"
    EIV_ABD_EXTRA5 = 27,              // ABD "Extra5"
    EIV_ABD_EXTRA4 = 28,              // ABD "Extra4"
    EIV_ABD_EXTRA3 = 29,              // ABD "Extra3"
    EIV_ABD_EXTRA2 = 30,              // ABD "Extra2"
    EIV_ABD_EXTRA1 = 31,              // ABD "Extra1"
    EIV_ABD_RESERVED = 32,            // ABD "[RESERVED! T2ABD==0x9...0xF]"
    EIV_ALU_OR = 33,                  // ALU "|"
    EIV_ALU_XOR = 34,                 // ALU "^"
    EIV_ALU_AND = 35,                 // ALU "&"
    EIV_ALU_BIT_CFLAG = 36,           // ALU "Bit<>CFlag"
    EIV_ALU_SHL = 37,                 // ALU "<<"
    EIV_ALU_SHR = 38,                 // ALU ">>"
    EIV_ALU_ROR = 39,                 // ALU ">>R"
    EIV_ALU_ABS_VAL = 40,             // ALU "|Val|"
    EIV_ALU_BITSET = 41,              // ALU "BitSet"
    EIV_ALU_BITCLR = 42,              // ALU "BitClr"
    EIV_ALU_ADD = 43,                 // ALU "Add"
    EIV_ALU_ADD_CARRY = 44,           // ALU "Add.Carry"
    EIV_ALU_ADD_SHL1 = 45,            // ALU "+,<<1"
    EIV_ALU_ADD_SHR1 = 46,            // ALU "+,>>1"
    EIV_ALU_ADD_ROR1 = 47,            // ALU "+,>>R1"
    EIV_ALU_DIVU8 = 48,               // ALU "DivU8"
    EIV_ALU_DIVU16 = 49,              // ALU "DivU16"
    EIV_ALU_DIVU24 = 50,              // ALU "DivU24"
    EIV_ALU_MAC_S24 = 51,             // ALU "MAC.S24"
    EIV_ALU_MAC_U24 = 52,             // ALU "MAC.U24"
    EIV_ALU_MUL_S8 = 53,              // ALU "*S8"
    EIV_ALU_MUL_S16 = 54,             // ALU "*S16"
    EIV_ALU_MUL_S24 = 55,             // ALU "*S24"
    EIV_ALU_MUL_U8 = 56,              // ALU "*U8"
    EIV_ALU_MUL_U16 = 57,             // ALU "*U16"
    EIV_ALU_MUL_U24 = 58,             // ALU "*U24"
    EIV_ALU_FRAC_MUL_S8 = 59,         // ALU "Frac*S8"
    EIV_ALU_FRAC_MUL_S16 = 60,        // ALU "Frac*S16"
    EIV_ALU_FRAC_MUL_U8 = 61,         // ALU "Frac*U8"
    EIV_ALU_FRAC_MUL_U16 = 62,        // ALU "Frac*U16"
    EIV_ALU_RESERVED_ALUOP = 63,      // ALU "[RESERVED! ALUOP==Rsvd]"
    EIV_ALU_RESERVED_ALUOPI = 64,     // ALU "[RESERVED! ALUOPI==Rsvd]"
    EIV_ABS_P = 65,                   // ABS "p"
    EIV_ABS_DIOB = 66,                // ABS "diob"
    EIV_ABS_SR = 67,                  // ABS "sr"
    EIV_ABS_A = 68,                   // ABS "a"
    EIV_ABS_ERTA = 69,                // ABS "ertA"
    EIV_ABS_ERTB = 70,                // ABS "ertB"
    EIV_ABS_TCR1 = 71,                // ABS "tcr1"
    EIV_ABS_TCR2 = 72,                // ABS "tcr2"
    EIV_ABS_P_31_24 = 73,             // ABS "p_31_24"
    EIV_ABS_P_23_16 = 74,             // ABS "p_23_16"
    EIV_ABS_P_15_8 = 75,              // ABS "p_15_8"
    EIV_ABS_P_7_0 = 76,               // ABS "p_7_0"
    EIV_ABS_P_31_16 = 77,             // ABS "p_31_16"
    EIV_ABS_P_15_0 = 78,              // ABS "p_15_0"
    EIV_ABS_D = 79,                   // ABS "d"
    EIV_ABS_U24_0 = 80,               // ABS "((u24) 0)"
    EIV_ABS_B = 81,                   // ABS "b"
    EIV_ABS_CREG = 82,                // ABS "cReg"
    EIV_ABS_TOOTHPROGRAM = 83,        // ABS "ToothProgram"
    EIV_ABS_CHANBASE = 84,            // ABS "ChanBase"
    EIV_ABS_TICKRATE = 85,            // ABS "TickRate"
    EIV_ABS_RETURNADDR = 86,          // ABS "ReturnAddr"
    EIV_ABS_MACH = 87,                // ABS "mach"
    EIV_ABS_MACL = 88,                // ABS "macl"
    EIV_ABS_CHAN = 89,                // ABS "chan"
    EIV_ABS_U8_0 = 90,                // ABS "((U8) 0)"
    EIV_ABS_ENGINEBASE = 91,          // ABS "EngineBase"
    EIV_ABS_EXTRA4 = 92,              // ABS "Extra4"
    EIV_ABS_EXTRA3 = 93,              // ABS "Extra3"
    EIV_ABS_EXTRA2 = 94,              // ABS "Extra2"
    EIV_ABS_EXTRA1 = 95,              // ABS "Extra1"
    EIV_ABS_RESERVED = 96,            // ABS "[RESERVED! T4ABS==0xA...0xF]"
    EIV_BBS_P = 97,                   // BBS "p"
    EIV_BBS_DIOB = 98,                // BBS "diob"
    EIV_BBS_SR = 99,                  // BBS "sr"
    EIV_BBS_A = 100,                  // BBS "a"
    EIV_BBS_IMM = 101,                // BBS "nil/Immediate"
    EIV_BBS_EXTRA2 = 102,             // BBS "Extra2"
    EIV_BBS_EXTRA1 = 103,             // BBS "Extra1"
    EIV_BBS_RESERVED = 104,           // BBS "[RESERVED! T4BBS==Rsvd]"
    EIV_ALUOPI_FIRST = 125,           // ALUOPI "*S8"
    EIV_T4ABS_P_15_0_READMATCH = 198, // T4ABS "P_15_0/ReadMatch's"
    EIV_T4ABS_U24_0 = 208,            // T4ABS "((u24) 0)/Rsvd-F"
    EIV_ERTA_EQ_MATCHA = 209,         // ERTA_EQ_MATCHA "ertA=matchA, ertB=matchB"
    EIV_ERTB_EQ_MATCHB = 211,         // ERTB_EQ_MATCHB "ertB=matchB"
    EIV_T4BBS_P_P = 213,              // T4BBS "p/p"
    EIV_T4BBS_A_A = 214,              // T4BBS "A/A"
    EIV_T4BBS_SR_SR = 215,            // T4BBS "sr/sr"
    EIV_T4BBS_DIOB_DIOB = 216,        // T4BBS "diob/diob"
    EIV_T4BBS_ABDE_ABSE = 217,        // T4BBS "Nil/ABDE/ABSE"
    EIV_T4BBS_ABDE = 218,             // T4BBS "Nil/Abde"
    EIV_T4BBS_ABSE = 219,             // T4BBS "Nil/Abse"
    EIV_T4BBS_NIL_NIL = 220,          // T4BBS "Nil/Nil"
    EIV_ABSE_ALTERNATE = 221,         // ABSE "Use alternate A-Bus source"
    EIV_ABSE_STANDARD = 222,          // ABSE "Use standard A-Bus source"
    EIV_ABDE_ALTERNATE = 223,         // ABDE "Use alternate A-Bus destination"
    EIV_ABDE_STANDARD = 224,          // ABDE "Use standard A-Bus destination"
    EIV_CIN_1 = 225,                  // CIN "Carry in = 1"
    EIV_CIN_0 = 226,                  // CIN "Carry in = 0"
    EIV_BINV_INVERTED = 227,          // BINV "B-Bus is inverted"
    EIV_BINV_NOT_INVERTED = 228,      // BINV "B-Bus is not inverted"
    EIV_CCS_SAVE = 229,               // CCS "SampleFlags"
    EIV_CCS_DISCARD = 230,            // CCS "DiscardFlags"
    EIV_CCSV_SAVE8 = 231,             // CCSV "SampleFlags8"
    EIV_CCSV_SAVE16 = 232,            // CCSV "SampleFlags16"
    EIV_CCSV_DEFAULT = 233,           // CCSV "SampleFlags"
    EIV_CCSV_DISCARD = 234,           // CCSV "DiscardFlags"
    EIV_ASCE_SIZE8 = 235,             // ASCE "A-Bus 8-bit size override"
    EIV_ASCE_SIZE16 = 236,            // ASCE "A-Bus 16-bit size override"
    EIV_ASCE_IF_C1 = 237,             // ASCE "Execute only if cFlag==1"
    EIV_ASCE_IF_C0 = 238,             // ASCE "Execute only if cFlag==0"
    EIV_ASCE_IF_Z1 = 239,             // ASCE "Execute only if Z==1"
    EIV_ASCE_IF_Z0 = 240,             // ASCE "Execute only if Z==0"
    EIV_ASCE_IF_N1 = 241,             // ASCE "Execute only if N==1"
    EIV_ASCE_NIL = 242,               // ASCE "ASCE Nil"
    EIV_SRC_SHIFT = 243,              // SRC "sr=>>1"
    EIV_SRC_NIL = 244,                // SRC "Don't shift the sr register right"
    EIV_SEXT_SIGNED = 245,            // SEXT "Signed A-Bus Extension"
    EIV_SEXT_UNSIGNED = 246,          // SEXT "Unsigned A-Bus Extension"
    EIV_RW_READ = 247,                // RW "Read from parameter RAM"
    EIV_RW_WRITE = 248,               // RW "Write to parameter RAM"
    EIV_PD_P = 249,                   // PD "p parameter RAM access"
    EIV_PD_DIOB = 250,                // PD "diob parameter RAM access"
    EIV_RSIZ_INT32 = 251,             // RSIZ "int32"
    EIV_RSIZ_INT8 = 252,              // RSIZ "int8"
    EIV_RSIZ_INT24 = 253,             // RSIZ "int24"
    EIV_RSIZ_RESERVED = 254,          // RSIZ "RAM access RSIZ==3 is reserved"
    EIV_ZRO_ZERO = 255,               // ZRO "Use 0 instead of PRAM"
    EIV_ZRO_PRAM = 256,               // ZRO "Regular diob/p PRAM access"
    EIV_STC_POST_INC = 257,           // STC "By diob, diob post increment"
    EIV_STC_PRE_DEC = 258,            // STC "By diob, diob pre decrement"
    EIV_STC_NO_CHANGE = 259,          // STC "By diob, no diob change"
    EIV_STC_NIL = 260,                // STC "Not by diob (nil)"
    EIV_FL_FREE = 261,                // FL "Free a semaphore"
    EIV_FL_LOCK = 262,                // FL "Lock a semaphore"
    EIV_SMPR_0 = 263,                 // SMPR "Lock semaphore 0, free all others"
    EIV_SMPR_1 = 264,                 // SMPR "Lock semaphore 1, free all others"
    EIV_SMPR_2 = 265,                 // SMPR "Lock semaphore 2, free all others"
    EIV_SMPR_3 = 266,                 // SMPR "Lock semaphore 3, free all others"
    EIV_BCC_FIRST = 267,              // BCC "[RESERVED! BCC==0x00]"
    EIV_BCC_CHANNEL_FLAG0 = 281,      // BCC "ChannelFlag0"
    EIV_BCC_CHANNEL_FLAG1 = 282,      // BCC "ChannelFlag1"
    EIV_BCC_V = 299,                  // BCC "v"
    EIV_BCC_N = 300,                  // BCC "n"
    EIV_BCC_CFLAG = 301,              // BCC "cFlag"
    EIV_BCC_Z = 302,                  // BCC "z"
    EIV_BCC_MV = 303,                 // BCC "mv"
    EIV_BCC_MN = 304,                 // BCC "mn"
    EIV_BCC_MC = 305,                 // BCC "mc"
    EIV_BCC_MZ = 306,                 // BCC "mz"
    EIV_BCC_SAMPLED_TDLA = 307,       // BCC "SampledTransitionDetectionLatchA"
    EIV_BCC_SAMPLED_TDLB = 308,       // BCC "SampledTransitionDetectionLatchB"
    EIV_BCC_SAMPLED_MRLA = 309,       // BCC "SampledMatchRecognitionLatchA"
    EIV_BCC_SAMPLED_MRLB = 310,       // BCC "SampledMatchRecognitionLatchB"
    EIV_BCC_SAMPLED_LSR = 311,        // BCC "SampledLinkServiceRequest"
    EIV_BCC_MAC_BUSY = 312,           // BCC "MacBusy"
    EIV_BCC_FUNCTION_MODE1 = 313,     // BCC "FunctionMode1"
    EIV_BCC_FUNCTION_MODE0 = 314,     // BCC "FunctionMode0"
    EIV_BCC_SAMPLED_INPUT_PIN = 315,  // BCC "SampledInputPin"
    EIV_BCC_EVENT_INPUT_PIN = 316,    // BCC "EventInputPin"
    EIV_BCC_LESS_THAN = 317,          // BCC "LessThan"
    EIV_BCC_LOWER_OR_EQUAL = 318,     // BCC "LowerOrEqual"
    EIV_BCC_P_BIT_24 = 319,           // BCC "p.bit(24)"
    EIV_BCC_P_BIT_25 = 320,           // BCC "p.bit(25)"
    EIV_BCC_P_BIT_26 = 321,           // BCC "p.bit(26)"
    EIV_BCC_P_BIT_27 = 322,           // BCC "p.bit(27)"
    EIV_BCC_P_BIT_28 = 323,           // BCC "p.bit(28)"
    EIV_BCC_P_BIT_29 = 324,           // BCC "p.bit(29)"
    EIV_BCC_P_BIT_30 = 325,           // BCC "p.bit(30)"
    EIV_BCC_P_BIT_31 = 326,           // BCC "p.bit(31)"
    EIV_BCC_CURRENT_OUTPUT_PIN = 327, // BCC "CurrentOutputPin"
    EIV_BCC_CURRENT_INPUT_PIN = 328,  // BCC "CurrentInputPin"
    EIV_BCC_SEMAPHORE_LOCK = 329,     // BCC "SemaphoreLock"
    EIV_BCC_FALSE = 330,              // BCC "false"
    EIV_BCF_FALSE = 331,              // BCF "false"
    EIV_BCF_TRUE = 332,               // BCF "true"
    EIV_JC_GOTO = 333,                // JC "goto"
    EIV_JC_CALL = 334,                // JC "call"
    EIV_FLS_FLUSH = 335,              // FLS "flush"
    EIV_FLS_NO_FLUSH = 336,           // FLS "no_flush"
    EIV_RTN_RETURN = 337,             // RTN "return"
    EIV_RTN_NIL = 338,                // RTN "RTN nil"
    EIV_END_END = 339,                // END "end"
    EIV_END_NIL = 340,                // END "Don't end current state"
    EIV_RD_RETURN = 341,              // RD "return"
    EIV_RD_DISPATCH_JUMP = 342,       // RD "dispatch jump"
    EIV_RD_DISPATCH_CALL = 343,       // RD "dispatch call"
    EIV_RD_NIL = 344,                 // RD "Microcode flow nil"
    EIV_FLC_CLEAR_FLAG0 = 345,        // FLC "clear ChannelFlag0"
    EIV_FLC_SET_FLAG0 = 346,          // FLC "set ChannelFlag0"
    EIV_FLC_CLEAR_FLAG1 = 347,        // FLC "clear ChannelFlag1"
    EIV_FLC_SET_FLAG1 = 348,          // FLC "set ChannelFlag1"
    EIV_FLC_FLAGS_P_BIT_24 = 349,     // FLC "ChannelFlag1=p.bit(25),ChannelFlag0=p.bit(24)"
    EIV_FLC_FLAGS_P_BIT_26 = 350,     // FLC "ChannelFlag1=p.bit(27),ChannelFlag0=p.bit(26)"
    EIV_FLC_FLAGS_P_BIT_28 = 351,     // FLC "ChannelFlag1=p.bit(29),ChannelFlag0=p.bit(28)"
    EIV_FLC_NIL = 352,                // FLC "Flag Control nil"
    EIV_CIRC_CUR_CHANNEL = 361,       // CIRC "set CurChan ChannelIntr"
    EIV_CIRC_CUR_DATA = 362,          // CIRC "set CurChan DataTransferIntr"
    EIV_CIRC_CUR_BOTH = 363,          // CIRC "set CurChan BothIntr"
    EIV_CIRC_SVCD_BOTH = 364,         // CIRC "set SvcdChan BothIntr"
    EIV_CIRC_SVCD_CHANNEL = 365,      // CIRC "set SvcdChan ChannelIntr"
    EIV_CIRC_SVCD_DATA = 366,         // CIRC "set SvcdChan DataTransferIntr"
    EIV_CIRC_GLOBAL_EXCEPTION = 367,  // CIRC "set GlobalException"
    EIV_CIRC_NIL = 368,               // CIRC "Interrupt request nil"
    EIV_TDL_CLEAR_A = 369,            // TDL "clear TransitionDetectionLatchA"
    EIV_TDL_CLEAR_B = 370,            // TDL "clear TransitionDetectionLatchB"
    EIV_TDL_CLEAR_BOTH = 371,         // TDL "clear TransitionDetectionLatches"
    EIV_TDL_NIL = 372,                // TDL "clear TransitionDetectionLatches nil"
    EIV_PSC_OPAC_A = 373,             // PSC/PSCS "CurrentOutputPin = opacA"
    EIV_PSC_OPAC_B = 374,             // PSC/PSCS "CurrentOutputPin = opacB"
    EIV_PSC_HIGH = 375,               // PSC/PSCS "CurrentOutputPin = high"
    EIV_PSC_LOW = 377,                // PSC/PSCS "CurrentOutputPin = low"
    EIV_MRLA_CLEAR = 381,             // mrlA "clear MatchRecognitionLatchA"
    EIV_ERWA_UDCM = 383,              // erwA "udcm = ertA"
    EIV_ERWA_RESERVED = 384,          // erwA "WMER1 nil"
    EIV_ERWA_WRITE = 385,             // erwA "matchA = ertA, set MatchEnableLatchA"
    EIV_MRLB_CLEAR = 387,             // mrlB "clear MatchRecognitionLatchB"
    EIV_ERWB_WRITE = 389,             // erwB "matchB = ertB, set MatchEnableLatchB"
    EIV_MRLE_CLEAR_A = 391,           // MRLE "clear MatchEnableLatchA"
    EIV_MRLE_CLEAR_BOTH = 392,        // MRLE "clear MatchEnableLatches"
    EIV_MRLE_CLEAR_B = 393,           // MRLE "clear MatchEnableLatchB"
    EIV_OPACA_MATCH_NO_CHANGE = 395,  // opacA "FutureOutputPin no change on matchA"
    EIV_OPACA_MATCH_HIGH = 396,       // opacA "FutureOutputPin high on matchA"
    EIV_OPACA_MATCH_LOW = 397,        // opacA "FutureOutputPin low on matchA"
    EIV_OPACA_MATCH_TOGGLE = 398,     // opacA "FutureOutputPin toggle on matchA"
    EIV_OPACA_TRANS_LOW = 399,        // opacA "FutureOutputPin low on transitionA"
    EIV_OPACA_TRANS_HIGH = 400,       // opacA "FutureOutputPin high on transitionA"
    EIV_OPACA_TRANS_TOGGLE = 401,     // opacA "FutureOutputPin toggle on transitionA"
    EIV_OPACB_MATCH_NO_CHANGE = 403,  // opacB "FutureOutputPin no change on matchB"
    EIV_OPACB_MATCH_HIGH = 404,       // opacB "FutureOutputPin high on matchB"
    EIV_OPACB_MATCH_LOW = 405,        // opacB "FutureOutputPin low on matchB"
    EIV_OPACB_MATCH_TOGGLE = 406,     // opacB "FutureOutputPin toggle on matchB"
    EIV_OPACB_TRANS_LOW = 407,        // opacB "FutureOutputPin low on transitionB"
    EIV_OPACB_TRANS_HIGH = 408,       // opacB "FutureOutputPin high on transitionB"
    EIV_OPACB_TRANS_TOGGLE = 409,     // opacB "FutureOutputPin toggle on transitionB"
    EIV_LSR_CLEAR = 443,              // LSR "clear LinkServiceRequest"
    EIV_PDCM_USER_DEFINED = 455,      // PDCM "mode = user defined"
    EIV_IPACA_OFF = 461,              // IPACA "detectA = off"
    EIV_IPACA_RISING_EDGE = 462,      // IPACA "detectA = rising input pin edge"
    EIV_IPACA_FALLING_EDGE = 463,     // IPACA "detectA = falling input pin edge"
    EIV_IPACA_ANY_EDGE = 464,         // IPACA "detectA = any input pin edge"
    EIV_IPACA_MATCH_PIN_LOW = 465,    // IPACA "detectA = matchA and input pin low"
    EIV_IPACA_MATCH_PIN_HIGH = 466,   // IPACA "detectA = matchA and input pin high"
    EIV_IPACB_OFF = 469,              // IPACB "detectB = off"
    EIV_IPACB_RISING_EDGE = 470,      // IPACB "detectB = rising input pin edge"
    EIV_IPACB_FALLING_EDGE = 471,     // IPACB "detectB = falling input pin edge"
    EIV_IPACB_ANY_EDGE = 472,         // IPACB "detectB = any input pin edge"
    EIV_IPACB_MATCH_PIN_LOW = 473,    // IPACB "detectB = matchB and input pin low"
    EIV_IPACB_MATCH_PIN_HIGH = 474,   // IPACB "detectB = matchB and input pin high"
    EIV_MTD_ENABLE_SERVICING = 477,   // MTD "EnableMatchTransitionServicing"
    EIV_MTD_DISABLE_SERVICING = 478,  // MTD "DisableMatchTransitionServicing"
    EIV_MTD_CONTINUOUS_CAPTURE = 479, // MTD "DisableServicingContinuousCapture"
    EIV_RSV_BAD = 481,                // RSV "Bad RSV field value"
    EIV_RSV_NIL = 482,                // RSV ""
    EIV_NOP_FORCE = 483,              // NOP "Force the proper NOP field"
    EIV_NOP_NIL = 484,                // NOP "NOP nil"
    EIV_COUNT = 485,

    // The first values of the fields whose values code counts from.
    EIV_FLC_FIRST = EIV_FLC_CLEAR_FLAG0,
    EIV_CIRC_FIRST = EIV_CIRC_CUR_CHANNEL,
    EIV_TDL_FIRST = EIV_TDL_CLEAR_A,
    EIV_PSC_FIRST = EIV_PSC_OPAC_A,
    EIV_ERWA_FIRST = EIV_ERWA_UDCM,
    EIV_MRLE_FIRST = EIV_MRLE_CLEAR_A,
};

constexpr int32_t kETpuFieldCount = 92;
constexpr int32_t kETpuValueCount = 485;
constexpr int32_t kETpuFormatCount = 28;
constexpr int32_t kETpuNoFormat = 28;
constexpr int32_t kETpuNoEngineB = 51;
constexpr int32_t kETpuNoRegister = 48;
constexpr int32_t kETpuMaxValuesPerField = 64;
constexpr int32_t kETpuMaxPlacements = 27;
constexpr int32_t kETpuMaxImplied = 5;
constexpr int32_t kETpuOrderCount = 223;
constexpr int32_t kETpuRegisterBusCount = 26;
constexpr int32_t kETpuPLookupCount = 47;

// Format numbers.
enum ETpuFormat : int32_t {
    EFMT_A1 = 0,
    EFMT_A2,
    EFMT_A3,
    EFMT_A4,
    EFMT_B1,
    EFMT_B2,
    EFMT_B3,
    EFMT_B4,
    EFMT_B5,
    EFMT_B6,
    EFMT_B7,
    EFMT_C1,
    EFMT_C2,
    EFMT_D0,
    EFMT_D1,
    EFMT_D2,
    EFMT_D3,
    EFMT_D4,
    EFMT_D5,
    EFMT_D6,
    EFMT_D7,
    EFMT_D8,
    EFMT_D9,
    EFMT_E1,
    EFMT_E2,
    EFMT_E3,
    EFMT_E4,
    EFMT_F1,
};

// Disassembly groups of a field.
enum ETpuGroup : int32_t { EIG_NONE = 0, EIG_CHANNEL = 1, EIG_RAM = 2, EIG_ARITH = 3, EIG_FLOW = 4 };

// What a field or value asks the simulator to run.
enum ETpuOpKind : int32_t {
    EOP_NONE = 0,
    EOP_SUB = 1,  // a sub-operation of its own order row
    EOP_TRAP = 2, // the reserved-value trap, reporting the value's description
};

// Disassembly text routine of a field.
enum ETpuTextOp : int32_t {
    ETO_NONE = 0,
    ETO_ARITH,     // ALU
    ETO_RAM,       // the AID fields and STC
    ETO_RSIZ,      // reserved size
    ETO_SEMAPHORE, // FL
    ETO_BRANCH,    // JC
    ETO_RETURN,    // RTN, RD
};

// The sub-operations that no field or value names; the cracker adds them.
enum ETpuAddedOp : int16_t {
    SOA_NONE = 0,
    SOA_ALU_IMPOSSIBLE,
    SOA_CHANNEL_CONDITION,
    SOA_MDU_FLAG_WARNING,
    SOA_ILLEGAL_MDU_WARNING,
    SOA_IGNORED_CARRY_WARNING,
};

// A sub-operation: its rank in g_simInstrOrder.
using ETpuSubOp = int16_t;
constexpr ETpuSubOp kETpuNoSubOp = -1;

struct ETpuVersionRow {
    int32_t row;
    int32_t subTypeA;
    int32_t subTypeB; // kETpuNoEngineB for a single engine
    const char* partName;
    uint8_t outputPinVectoring;
    uint8_t offDataRegister;
    uint32_t codeSize; // SCM bytes
    uint32_t dataSize; // SDM bytes
    uint8_t revision1;
    uint8_t revision2;
    uint8_t revision3;
    uint8_t revision4;
    uint8_t isETpu2;
};

struct ETpuValueEntry {
    int32_t value; // 0 ends a field's list
    uint32_t pattern;
    const char* text;        // null prints nothing, "" an empty item
    const char* description; // for a trap, what the trap reports
    int32_t op;              // ETpuOpKind
    int32_t alias;           // 1 exempts the entry from the order checks
};

struct ETpuFieldRow {
    int32_t field;
    const char* name;
    int32_t bits;
    int32_t fieldOp; // ETpuOpKind: run whenever the field is present
    int32_t textOp;  // ETpuTextOp
    const ETpuValueEntry* values;
    int32_t group; // ETpuGroup
    int32_t plainTextSuppressed;
    int32_t pseudo;
    int32_t defaultValue;
};

struct ETpuPlacement {
    int32_t field; // 0 ends the list
    int32_t shift; // 32: in the format without bits of its own
    int32_t overlap;
};

struct ETpuFormatRow {
    int32_t row;
    const char* name;
    const char* shortName;
    int32_t format;
    uint32_t ones;
    uint32_t zeroes;
    int32_t implied[kETpuMaxImplied];
    int32_t associatedField;
    int32_t extra;
    ETpuPlacement placements[kETpuMaxPlacements + 1];
};

// Kinds of order row.
enum ETpuOrderKind : int32_t {
    SOK_VALUE = 0, // the routine that the listed values name
    SOK_FIELD = 1, // the field operation of the listed fields
    SOK_ADDED = 2, // names[0] is an ETpuAddedOp
};

constexpr int32_t kETpuMaxOrderNames = 48;

struct ETpuOrderRow {
    int32_t rank;
    int32_t kind;
    int16_t names[kETpuMaxOrderNames]; // 0 ends the list
};

struct ETpuRegisterBusRow {
    int32_t reg;
    int32_t abd;
    int32_t abs;
    int32_t bbs;
    int32_t width;
    int32_t byteFlag;
};

struct ETpuPLookupRow {
    int32_t index;
    int32_t flag;
};

struct ETpuValuePairRow {
    int32_t row;
    int32_t newValue;
    int32_t presentValue;
};

struct ETpuPairRow {
    int32_t key;
    int32_t first;
    int32_t second;
};

// The sub-instructions that the fields belong to.
enum ETpuSubInstr : int32_t {
    ESI_CHANNEL = 0,
    ESI_RAM = 1,
    ESI_ALU = 2,
    ESI_FLOW = 3,
    ESI_SPECIAL = 4,
    ESI_NONE = -1,
};
constexpr int32_t kETpuSubInstrCount = 5;
constexpr int32_t kETpuMaxSubInstrFields = 35;

struct ETpuSubInstrRow {
    int32_t row;
    int32_t fields[kETpuMaxSubInstrFields + 1]; // 0 ends the row
};

// What a branch tests: the BCC value and whether it branches when that condition is true or false.
enum ETpuBranchKind : int32_t {
    EBK_ALWAYS = 1,   // BCC "false" compared with BCF "false"
    EBK_NEVER = 2,    // BCC "false" compared with BCF "true"
    EBK_IF_TRUE = 3,  // taken when the BCC condition holds
    EBK_IF_FALSE = 4, // taken when it does not
};

struct ETpuBranchCondition {
    int32_t kind = 0; // ETpuBranchKind
    int32_t test = 0; // the BCC value; 0 for EBK_ALWAYS and EBK_NEVER
};

// The tables that construction checks; the program's own set is ETpuTableSet::Standard().
struct ETpuTableSet {
    std::span<const ETpuVersionRow> versions;
    std::span<const ETpuFieldRow, kETpuFieldCount> fields;
    std::span<const ETpuFormatRow, kETpuFormatCount> formats;
    std::span<const ETpuOrderRow, kETpuOrderCount> order;
    std::span<const ETpuRegisterBusRow> registerBus;
    std::span<const ETpuPLookupRow> pLookup;
    int32_t pLookupCount;
    std::span<const ETpuSubInstrRow> subInstr = {};

    static ETpuTableSet Standard();
};

class ETpuTables {
public:
    // Checks every table of the set; a broken table ends the process.
    explicit ETpuTables(const ETpuTableSet& set);
    ETpuTables(const ETpuTables&) = delete;
    ETpuTables& operator=(const ETpuTables&) = delete;

    // Versions.
    const ETpuVersionRow* GetETpuVersionTable(int32_t subType) const;
    static int32_t SubTypeToVersion(int32_t subType);
    static bool IsModelSubType(int32_t subType);
    bool IsMaster(int32_t subType) const;
    // The master test within one row: 1 master, 0 slave, -1 both or neither.
    static int32_t MasterInRow(const ETpuVersionRow& row, int32_t subType);
    static bool HasEngineB(const ETpuVersionRow& row);
    int32_t GetMemSizes(int32_t subType, uint32_t& codeSize, uint32_t& dataSize, bool& hasEngineB,
                        bool& isETpu2) const;
    bool HasOutputPinVectoring(int32_t subType) const;
    bool HasOffDataRegister(int32_t subType) const;
    bool GetRevisionFlag1(int32_t subType) const;
    bool GetRevisionFlag2(int32_t subType) const;
    bool GetRevisionFlag3(int32_t subType) const;
    bool GetRevisionFlag4(int32_t subType) const;
    bool IsETpu2(int32_t subType) const;
    const char* GetEngineName(int32_t subType) const;
    size_t VersionCount() const { return m_set.versions.size(); }
    const ETpuVersionRow& VersionRow(size_t row) const { return m_set.versions[row]; }

    // Fields and values.
    int32_t ValueToFieldAndPattern(int32_t value, uint32_t& pattern, int32_t& field) const;
    int32_t FieldOfValue(int32_t value) const {
        return value > 0 && value < kETpuValueCount ? m_valueField[value] : 0;
    }
    int32_t ValueOfPattern(int32_t field, uint32_t pattern) const;
    int32_t FindValue(int32_t value, const char*& text, int32_t& suppressed) const;
    const char* ValueText(int32_t value) const;
    const char* ValueDescription(int32_t value) const;
    const ETpuValueEntry* ValueEntry(int32_t value) const {
        return value > 0 && value < kETpuValueCount ? m_valueEntry[value] : nullptr;
    }
    const char* FieldName(int32_t field) const;
    int32_t FieldBits(int32_t field) const;
    int32_t FieldGroup(int32_t field) const;
    bool IsPseudoField(int32_t field) const;
    uint32_t FieldMask(int32_t field) const;
    int32_t FieldTextOp(int32_t field) const;
    int32_t FieldPlainTextSuppressed(int32_t field) const;
    bool GetFieldDefault(int32_t field, int32_t& value) const;
    void MakeAsciiFieldName(int32_t field, char* buffer, size_t size) const;
    static int32_t FieldOfAsciiName(const char* text);
    static bool MayBeSetTwice(int32_t newValue, int32_t presentValue);

    // Formats.
    int32_t FormatOfOpcode(uint32_t opcode) const;
    const char* FormatNameOfOpcode(uint32_t opcode) const;
    const char* LookupFormatStrMini(int32_t format) const;
    const char* LookupFormatStr(int32_t format) const;
    int32_t FormatByName(const char* name) const;
    bool FormatImpliesValue(int32_t format, int32_t value) const;
    bool FormatImpliesField(int32_t format, int32_t field) const;
    bool FormatHasField(int32_t format, int32_t field, bool* notEncoded = nullptr) const;
    bool FormatAcceptsValue(int32_t format, int32_t value) const;
    const ETpuFormatRow& FormatRow(int32_t format) const { return m_set.formats[format]; }
    // The decoder's lookups of a placed field, whose number is known to be valid.
    int32_t PlacedValueOfPattern(int32_t field, uint32_t pattern) const {
        return pattern < 64 ? m_patternValue[field][pattern] : ValueOfPattern(field, pattern);
    }
    uint32_t PlacedFieldMask(int32_t field) const { return m_fieldMask[field]; }

    // Order.
    ETpuSubOp OrderRank(ETpuSubOp subOp) const;
    ETpuSubOp FieldSubOp(int32_t field) const {
        return field >= 0 && field < kETpuFieldCount ? m_fieldOp[field] : kETpuNoSubOp;
    }
    ETpuSubOp ValueSubOp(int32_t value) const {
        return value > 0 && value < kETpuValueCount ? m_valueOp[value] : kETpuNoSubOp;
    }
    bool IsTrapValue(int32_t value) const;
    static ETpuSubOp AddedSubOp(int32_t addedOp);

    // Registers and buses.
    int32_t RegToAbd(int32_t reg) const;
    int32_t RegToAbs(int32_t reg) const;
    int32_t RegToBbs(int32_t reg) const;
    int32_t RegWidth(int32_t reg) const;
    int32_t AbdToReg(int32_t value) const;
    int32_t SourceToReg(int32_t value) const;
    int32_t ValueToReg(int32_t value) const;
    int32_t ValueWidth(int32_t value) const;
    int32_t ValueMask(int32_t value, uint32_t& mask) const;
    static int32_t RamAccessReg(int32_t pdValue, int32_t rsizValue);
    static int32_t RegToPd(int32_t reg);
    // The condition of a branch from its BCC and BCF values; 1 when either is no value of its field.
    int32_t BranchCondition(int32_t bccValue, int32_t bcfValue, ETpuBranchCondition& condition) const;
    static void PairLookup(int32_t value, bool swap, int32_t& first, int32_t& second);
    static bool IsPair(int32_t x, int32_t y);
    bool IsPLookupClear(int32_t value) const;

    // Sub-instructions.
    int32_t SubInstrOfField(int32_t field) const {
        return field >= 0 && field < kETpuFieldCount ? m_subInstrOfField[field] : ESI_NONE;
    }
    std::span<const ETpuSubInstrRow> SubInstrRows() const { return m_set.subInstr; }

private:
    const ETpuRegisterBusRow* RegRow(int32_t reg) const;
    const ETpuFieldRow* Field(int32_t field, const char* query) const;
    const ETpuFormatRow* Format(int32_t format) const;
    void CheckVersions();
    void CheckFieldNumbers();
    void BuildValueIndex();
    void CheckFormats();
    void CheckValueOrder();
    void BindSubOps();
    void CheckRegisterBus();
    void CheckPLookup();

    ETpuTableSet m_set;
    int32_t m_valueField[kETpuValueCount] = {};
    int32_t m_valueIndexValue[kETpuValueCount] = {};
    const ETpuValueEntry* m_valueEntry[kETpuValueCount] = {};
    // The first value of each field for each pattern below 64 (no field has more patterns than that).
    int16_t m_patternValue[kETpuFieldCount][64] = {};
    uint32_t m_fieldMask[kETpuFieldCount] = {};
    ETpuSubOp m_valueOp[kETpuValueCount];
    ETpuSubOp m_fieldOp[kETpuFieldCount];
    int32_t m_subInstrOfField[kETpuFieldCount];
    struct EngineNames {
        char a[100];
        char b[100];
    };
    std::vector<EngineNames> m_engineNames;
};

// Each row must stand at its own position; a row out of order ends the program.
void SubInstrTableChecker(std::span<const ETpuSubInstrRow> rows);

// Debug information stores a register id (a setting id) as its row of the register-name table, which
// the debug-information library owns; a program that needs the rows installs that table's lookup.
using ETpuRegisterRowLookup = int32_t (*)(int32_t registerId);
void SetETpuRegisterRowLookup(ETpuRegisterRowLookup lookup);
// The row of a register id; -1 while no table is installed.
int32_t ETpuRegisterRowOf(int32_t registerId);

// The program's one instruction model, built and checked during static initialisation.
const ETpuTables& TheETpuTables();

// The first version row of a sub-type (engine A or B); an unknown sub-type is a fatal internal error.
const ETpuVersionRow* GetETpuVersionTable(int32_t subType);

// The engine library, the command-line engine and the tool-chain programs end three master/slave
// texts in "(?]" instead of "(???)"; such a program defines this function to return true.
bool ETpuUsesShortMasterTexts();
