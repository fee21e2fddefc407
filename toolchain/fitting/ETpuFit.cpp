/*
 * Turns an eTPU opcode, held as a set of field values, into a 32-bit instruction word by finding a
 * format that can carry all its fields. FitOnce normalises the opcode, applies the rules common to
 * all formats, tries the formats one after another, then has PostFitDefaults move the values into
 * the chosen format's fields and Pack build the word. FieldFits promises that a value can be moved
 * and the post-fit steps carry that out, so the two must change together. Fit and FitCracked put
 * per-thread memo tables in front of this work. The version and trace settings are globals that
 * all fits read.
 */
#include "toolchain/fitting/ETpuFit.h"

#include "common/Screen.h"
#include "engine/etpu/ETpuTableData.h"
#include "toolchain/fitting/ETpuFitSupport.h"
#include "toolchain/fitting/ETpuFitText.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace etpu_fit {

namespace {

// Version 1 turns on the checks in GeneralRules that refuse eTPU2 constructs. The number is part
// of both memo keys, so results of one version are not handed out under another.
int32_t g_eTpuVersion = 1;
// While this is on, Fit and FitCracked pass their memo tables by, so that the stages of a repeated
// fit are printed too.
bool g_fitTrace = false;

// ---------------------------------------------------------------------------------------------------------
// Messages.

constexpr const char* kTextUnableToFit = "Unable to fit the sub-instructions into a valid format";
// The text is handed on unformatted. FormatTestHeld returns the field name for the %s separately,
// through its arg parameter.
constexpr const char* kTextForcedMissing =
    "A particular format was specified.\nBut in order to use this format, the following field must be "
    "used: %s";
constexpr const char* kTextForcedMisfit =
    "A particular format was specified.\nBut problems were encountered trying to fit the following field "
    "into this format: %s";

constexpr const char* kTextEngineRelative =
    "The eTPU2 'engine-relative RAM-access' has been encountered while building in eTPU1 mode (See the "
    "-target option for selecting eTPU2)";
constexpr const char* kTextPSize =
    "A DATA RAM access using the P register has been detected\nin which the size of the PRAM access (8,24, "
    "or 32 bits)\ndoes not match the size of the portion of the PRAM register being used\n(p31_24, p23_0, "
    "or p31_0)";
constexpr const char* kTextZeroGlobal =
    "Cannot set a global memory to zero,  (eTPU's instruction set\ndoes not support both RSIZ and AID[7:0] "
    "in the same format)";
constexpr const char* kTextDiobSize =
    "A DATA RAM access using the DIOB register access has been detected\nin which the access size is not "
    "24-bit.\nDATA RAM loads/stores To/From the DIOB register MUST be 24-bits.";
constexpr const char* kTextBitNumber =
    "When exchanging a bit with the C-Flag,\nSetting a bit, or clearing a bit,\nthe bit value must be "
    "between 0 and 23, inclusive";
constexpr const char* kTextABusConstant =
    "The maximum constant allowed in this situation has been exceeded.\nThe A-Bus is used so the allowed "
    "constant range is 0..0xFFFF, MAX\n";
constexpr const char* kTextTooBig =
    "The value that is being written to this register is too big for the register.\n";
constexpr const char* kTextSoleDiob =
    "A sole \"by diob\" auto-increment or decrement has been encountered.\nThis construct is only valid "
    "when used in conjunction with the ZRO field,\ni.e. setting reading or writing a zero using a PRAM "
    "sub-instruction.";
constexpr const char* kTextMduDestination =
    "Multiply, divide and multiply-accumulate operations must specify the MAC\nregister as the "
    "destination.\n\nSuch an operation has been encountered, but without MAC as the destination.\nThis is "
    "illegal.\n";
// Shared by two checks with different ids: 50536 in GeneralRules for a register on the B bus, and
// 67050 in FormatRules for the constant 1.
constexpr const char* kTextIgnoredCarry =
    "The CIN field is ignored in bitwise operations (OR, XOR, ...)\nand operations like exchange with "
    "C-flag\n(except when generating the special \"MAX\" constant)\nthereby preventing genereration of the "
    "special \"1\" constant";

constexpr const char* kTextA1Return =
    "When selecting a format A1 opcode and the return (RTN) is set\nthen the next instruction MUST be "
    "flushed.";
constexpr const char* kTextNoSubtraction =
    "Neither subtraction nor negative numbers are supported in this format";
constexpr const char* kTextA3AltSource =
    "The selected format does not support loading of the selected register\non the A-Bus Source bus because "
    "the register comes from the alternate\nRegister set.  No Alternate A-Bus-Source is supported in this "
    "format.\n";
constexpr const char* kTextA3AltDestination =
    "The selected format does not support writing to the selected register\nto the A-Bus Destination bus "
    "because the register comes from the alternate\nRegister set.  No Alternate A-Bus-Destination is "
    "supported in this format.\n";
constexpr const char* kTextReadMer =
    "The read_mer12 construct has been found.\nThis construct requires the alternate B-Bus, normally "
    "specifed by ABSE.\nFor this particular format, the ABSE field is not available.\nAs a result, the "
    "T4BBS field must used to specify the alternate B-Bus (ABSE)\nIn a nutshell, for this format & "
    "construct, neither A-Bus, nor B-Bus is available,\nExcept to load a zero.";
constexpr const char* kTextNoAbde =
    "The selected format does not have an ABDE field, so the T4BBS field\nmust be used to select the "
    "alternate A-Bus destination register.\nBut you have also chosen a register for the B-Bus source.\nThe "
    "T4BBS field cannot be used to both select a register and select an\n alternate A-Bus destination, so "
    "the opcode does not fit.\n";
constexpr const char* kTextNoAbse =
    "The selected format does not have an ABSE field, so the T4BBS field\nmust be used to select the "
    "alternate A-Bus destination register.\nBut you have also chosen a register for the B-Bus source.\nThe "
    "T4BBS field cannot be used to both select a register and select an\n alternate A-Bus destination, so "
    "the opcode does not fit.\n";
constexpr const char* kTextA3ReadMer =
    "The read_mer12 construct has been found and format A3 specified.\nFormat A3 does not have the ABSE "
    "field required to create this sub-instruction.";
constexpr const char* kTextNoSignExtension =
    "This format does not support sign-extension of the A-Bus.\nWhen sign-extending the A-Bus from 8 or 16 "
    "bits,\na format with the SEXT field must be chosen.\n";
constexpr const char* kTextAid20Bounds = "The selected format Overflows the AID[2:0] address bounds";
constexpr const char* kTextOrXorRange =
    "A bitwise OR and XOR constant must be in the range: 0x00 - 0xFF\nThe value you selected falls outside "
    "of this\nand therefore will not fit into the ALUOPI field\n";
constexpr const char* kTextAndRange =
    "A bitwise AND and CLR (AND) constant must be in the range: 0x00 - 0xFF\nThe value you selected falls "
    "outside of this\nand therefore will not fit into the ALUOPI field\n";
constexpr const char* kTextOnlyA3Bitwise =
    "Format A3 is the only \"A\" format\nthat supports bitwise operations (|, &, ^, etc)";
constexpr const char* kTextBShift = "In Formats B1..B7 Shifts/Rotates\nthe only allowed value is 2\n(note "
                                    "that CIN is ignored in shift/rotate "
                                    "operations, dang)";
constexpr const char* kTextByteConstant = "Constant size exceeded, this format only supports 8-bit constants";
constexpr const char* kTextA2Constant = "Constant size exceeded, Format A2 only supports 16-bit constants";
constexpr const char* kTextBSpecial =
    "Formats B1 through B7 support only special constants -1, 0, 1, and MAX (0x800000)\nA constant outside "
    "this range has been selected, and this prevents a fit.\n";
constexpr const char* kTextBBitwise =
    "In Formats B1..B7 bitwise operations (OR, AND, XOR, etc)\nthe only allowed constants are 0, -1, and "
    "MAX\n(note that CIN is ignored in bitwise operations, dang)";
constexpr const char* kTextTdlNegate =
    "The TDLA and TDLB latches cannot be individually negated\nin formats B7, C1 or C2";
constexpr const char* kTextMrleNegate = "MRLA and MRLB latches cannot be\nindividually negated in formats "
                                        "B7, D0-D3, D5-D7, or D9.\nMRLA and MRLB "
                                        "can only be negated\nin formats D4 and D8.\n";
constexpr const char* kTextUdcm =
    "The User Defined Channel Mode Register (UDCM) cannot be written\nin formats B7, C1 or C2";

// Values that only eTPU2 has, in the order they are checked.
struct ETpu1OnlyRow {
    int32_t value;
    const char* text;
};
constexpr const char* kTextMrle1 =
    "The individual MRLE Negate construct has been encountered in eTPU1 mode (See the -target option for "
    "selecting eTPU2)";
constexpr const char* kTextTdl1 =
    "The individual TDL Negate construct has been encountered in eTPU1 mode (See the -target option for "
    "selecting eTPU2)";
constexpr const char* kTextEventPin1 =
    "A 'branch on input pin state at event' has been encountered in eTPU1 mode (See the -target option for "
    "selecting eTPU2)";
constexpr const char* kTextChanFlag1 =
    "A 'branch on Channel flag' has been encountered in eTPU1 mode (See the -target option for selecting "
    "eTPU2)";
constexpr const char* kTextUdcm1 =
    "A 'user-defined channel mode' has been encountered in eTPU1 mode (See the -target option for "
    "selecting eTPU2)";
constexpr const char* kTextChanIntr1 =
    "A 'channel interrupt on current channel' has been encountered in eTPU1 mode (See the -target option "
    "for selecting eTPU2)";
constexpr const char* kTextDataIntr1 =
    "A 'data interrupt on current channel' has been encountered in eTPU1 mode (See the -target option for "
    "selecting eTPU2)";
constexpr const char* kTextBothIntr1 =
    "A 'data and channel interrupt' has been encountered in eTPU1 mode (See the -target option for "
    "selecting eTPU2)";
constexpr const char* kTextCapture1 =
    "A 'continuous sample of input pin state' (tpu compatibility) has been encountered in eTPU1 mode (See "
    "the -target option for selecting eTPU2)";
constexpr const char* kTextEngineBase1 =
    "A 'read engine base register' has been encountered in eTPU1 mode (See the -target option for "
    "selecting eTPU2)";

// Value numbers as HasValue expects them. They have to agree with the numbering of the value
// tables, because both the eTPU1 check and the latch checks in FormatRules find their values by
// them.
constexpr int32_t kMrleClearA = 391;
constexpr int32_t kMrleClearB = 393;
constexpr int32_t kTdlClearA = 369;
constexpr int32_t kTdlClearB = 370;
constexpr int32_t kBccChannelFlag0 = 281;
constexpr int32_t kBccChannelFlag1 = 282;
constexpr int32_t kBccEventInputPin = 316;
constexpr int32_t kCircCurChanIntr = 361;
constexpr int32_t kCircCurChanData = 362;
constexpr int32_t kCircCurChanBoth = 363;
constexpr int32_t kCircSvcdChanBoth = 364;
constexpr int32_t kMtdContinuousCapture = 479;
constexpr int32_t kErwaUdcm = 383;

// GeneralRules stops at the first row whose value the opcode holds, so the order decides the
// message. An opcode with both kMrleClearA and kBccChannelFlag0 gets the MRLE text. The id is
// 47021 for every row.
constexpr ETpu1OnlyRow kETpu1Only[] = {
    {kMrleClearA, kTextMrle1},
    {kMrleClearB, kTextMrle1},
    {kTdlClearA, kTextTdl1},
    {kTdlClearB, kTextTdl1},
    {kBccEventInputPin, kTextEventPin1},
    {kBccChannelFlag0, kTextChanFlag1},
    {kBccChannelFlag1, kTextChanFlag1},
    {EIV_PDCM_USER_DEFINED, kTextUdcm1},
    {kCircCurChanIntr, kTextChanIntr1},
    {kCircCurChanData, kTextDataIntr1},
    {kCircCurChanBoth, kTextBothIntr1},
    {kCircSvcdChanBoth, kTextBothIntr1},
    {kMtdContinuousCapture, kTextCapture1},
    {EIV_ABS_ENGINEBASE, kTextEngineBase1},
};
static_assert(std::size(kETpu1Only) == 14);

// ---------------------------------------------------------------------------------------------------------
// Table indexes built once.

// The unify rows of each abstract value, in table order.
constexpr int32_t kMaxRowsPerAbstract = 8;
// For a value v, the first count[v] entries of rows[v] are row numbers of g_eTpuUnityTable.
// FieldFits and FitCandidates use them as indexes into that table, so the row member stored in
// each table row has to equal its position there.
struct AbstractIndex {
    int16_t rows[kETpuValueCount][kMaxRowsPerAbstract] = {};
    int8_t count[kETpuValueCount] = {};
};

constexpr AbstractIndex BuildAbstractIndex() {
    AbstractIndex index;
    for (const ETpuUnityRow& row : g_eTpuUnityTable) {
        if (index.count[row.target] == kMaxRowsPerAbstract) {
            // The function is evaluated while compiling, so reaching this stops the build. A ninth
            // row for one value therefore needs a larger kMaxRowsPerAbstract.
            throw "too many unify rows for one abstract value";
        }
        index.rows[row.target][index.count[row.target]++] = static_cast<int16_t>(row.row);
    }
    return index;
}
constexpr AbstractIndex kAbstractIndex = BuildAbstractIndex();

// Which fields each format places, with or without bits.
struct FormatFields {
    // One bit per field, spread over two 64-bit words: field 70 is bit 6 of word 1. That leaves
    // room for field numbers up to 127.
    uint64_t held[kETpuFormatCount][2] = {};
    uint64_t placed[kETpuFormatCount][2] = {}; // with bits of their own
};

constexpr FormatFields BuildFormatFields() {
    FormatFields ff;
    for (int32_t f = 0; f < kETpuFormatCount; ++f) {
        const ETpuFormatRow& row = g_eTpuFormatTable[f];
        // A placement list ends at its first zero field, or after kETpuMaxPlacements entries when
        // it is full.
        for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
            int32_t field = row.placements[a].field;
            ff.held[f][field / 64] |= uint64_t{1} << (field % 64);
            // A shift of 32 or more marks a field that the format holds without giving it bits in
            // the word. Pack skips such placements as well.
            if (row.placements[a].shift < 32) {
                ff.placed[f][field / 64] |= uint64_t{1} << (field % 64);
            }
        }
    }
    return ff;
}
constexpr FormatFields kFormatFields = BuildFormatFields();

// Field 0 and fields out of range count as not held, so the result of a failed field lookup can be
// passed in. The format is used as an index without a check and must be valid.
bool Holds(int32_t format, int32_t field) {
    return field > 0 && field < kETpuFieldCount &&
           (kFormatFields.held[format][field / 64] >> (field % 64)) & 1;
}

bool PlacesWithBits(int32_t format, int32_t field) {
    return field > 0 && field < kETpuFieldCount &&
           (kFormatFields.placed[format][field / 64] >> (field % 64)) & 1;
}

// The format holds the value's field and does not imply another value of it.
bool Accepts(int32_t format, int32_t value) {
    int32_t field = T().FieldOfValue(value);
    if (!Holds(format, field)) {
        return false;
    }
    // A field that the format implies has a fixed meaning there, so no value but the implied one
    // can be accepted.
    return !T().FormatImpliesField(format, field) || T().FormatImpliesValue(format, value);
}

// ---------------------------------------------------------------------------------------------------------
// Small tests on the opcode.

bool Free(const ETpuOpcode& op, int32_t field) {
    // A soft slot counts as free because its value may be replaced.
    return !op.HasField(field) || op.Slot(field).soft != 0;
}

// Free, or already holding a value that may be set again.
bool FreeFor(const ETpuOpcode& op, int32_t value) {
    int32_t field = T().FieldOfValue(value);
    return Free(op, field) || ETpuTables::MayBeSetTwice(value, op.Slot(field).value);
}

// The constant is the raw number of the EIF_BBS slot. On a false result imm is left untouched,
// which is why callers set it to 0 first.
bool Immediate(const ETpuOpcode& op, uint32_t& imm) {
    if (!op.HasImmediate()) {
        return false;
    }
    imm = op.Slot(EIF_BBS).raw;
    return true;
}

// A constant with a label is tied to a symbol. PlainZero and SpecialConstants ask for this so that
// a labelled 0 is not dropped as if there were nothing to encode.
bool Labelled(const ETpuOpcode& op, int32_t field) {
    return op.GetFieldSymbol(field) != nullptr;
}

bool PlainZero(const ETpuOpcode& op) {
    uint32_t imm = 0;
    return Immediate(op, imm) && imm == 0 && !Labelled(op, EIF_BBS);
}

// These are 0, 1, -1 and MAX as 24-bit numbers. SpecialConstants builds them without immediate
// bits: 1 from CIN, 0xFFFFFF from BINV, 0x800000 from both, and 0 by leaving the B bus source out.
bool IsSpecialConstant(const ETpuOpcode& op, uint32_t imm) {
    return (imm == 0 && !Labelled(op, EIF_BBS)) || imm == 1 || imm == 0xFFFFFFu || imm == 0x800000u;
}

// True when all set bits lie in one of the three byte lanes. 0x00AB00 passes through the middle
// lane, while 0x000180 has bits in two lanes and fails.
bool ByteConstant(uint32_t imm) {
    return (imm & ~0xFFu) == 0 || (imm & ~0xFF00u) == 0 || (imm & ~0xFF0000u) == 0;
}

// True when at least two of the three bytes are all ones, so that an AND can clear bits in one
// byte only. 0xFF5AFF passes, 0xFF5A00 does not.
bool ClearingMask(uint32_t imm) {
    return (imm & 0xFFFFu) == 0xFFFFu || (imm & 0xFF00FFu) == 0xFF00FFu || (imm & 0xFFFF00u) == 0xFFFF00u;
}

bool IsBitwise(int32_t alu) {
    return alu == EIV_ALU_OR || alu == EIV_ALU_XOR || alu == EIV_ALU_AND;
}

// A range test on the enumerators, as in IsMdu and IsRegisterB. A value inserted between the two
// ends becomes part of the group.
bool IsShift(int32_t alu) {
    return alu >= EIV_ALU_SHL && alu <= EIV_ALU_ROR;
}

bool IsMdu(int32_t alu) {
    return alu >= EIV_ALU_DIVU8 && alu <= EIV_ALU_FRAC_MUL_U16;
}

bool IsRegisterB(int32_t bbs) {
    return bbs >= EIV_BBS_P && bbs <= EIV_BBS_A;
}

void Trace(const char* stage, const ETpuOpcode& op) {
    if (!g_fitTrace) {
        return;
    }
    char fields[kFieldPrintSize + 1];
    FieldPrint(op, fields, sizeof fields);
    std::printf("%-20s %s\n", stage, fields);
}

// Returns 1 so that a rule can report and leave in one statement. Just the pointer is stored, and
// memo entries keep it as well, so the text must live as long as the program, as the literals
// above do.
int32_t Fail(int32_t& id, const char*& text, int32_t newId, const char* newText) {
    id = newId;
    text = newText;
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// The format test's steps.

int32_t Normalise(ETpuOpcode& op) {
    // Brings the opcode into the shape that the later rules and formats expect. Each step removes
    // the condition it tests for, so a second run changes nothing more. A failure returns 1
    // without setting an id or a text.
    const char* message = nullptr;
    // An opcode without a single field gets an explicit NOP value, so that there is a field to
    // find a format for.
    bool any = false;
    for (int32_t f = 1; f <= EIF_NOP && !any; ++f) {
        any = op.HasField(f);
    }
    if (!any && op.SetFieldValue(EIV_NOP_FORCE, message) != 0) {
        return 1;
    }
    // A RAM access that names no size is taken as a 24-bit access.
    if (op.HasField(EIF_RW) && !op.HasField(EIF_RSIZ) && op.SetFieldValue(EIV_RSIZ_INT24, message) != 0) {
        return 1;
    }
    // With EIF_ERTA_EQ_MATCHA the source has to be on the B bus, so an A bus source is moved
    // there. That is possible for a plain move alone: an add of an unlabelled 0 without EIF_SEXT
    // or EIF_ASCE. EIV_ABS_U8_0 needs no move and is just removed.
    if (op.HasField(EIF_ERTA_EQ_MATCHA) && op.HasField(EIF_ABS)) {
        int32_t abs = op.Slot(EIF_ABS).value;
        if (abs != EIV_ABS_U8_0) {
            bool plainMove =
                PlainZero(op) && op.HasValue(EIV_ALU_ADD) && !op.HasField(EIF_SEXT) && !op.HasField(EIF_ASCE);
            if (!plainMove || abs < EIV_ABS_P || abs > EIV_ABS_A) {
                return 1;
            }
            op.ClearField(EIF_BBS);
            // The two register lists must run in the same order from P to A, because the offset
            // carries over: EIV_ABS_P + 2 becomes EIV_BBS_P + 2.
            if (op.SetFieldValue(EIV_BBS_P + (abs - EIV_ABS_P), message) != 0) {
                return 1;
            }
        }
        op.ClearField(EIF_ABS);
    }
    // An A bus source without a B bus operand gets the constant 0 as its second operand. This
    // comes after the move above, which may have removed EIF_ABS.
    if (op.HasField(EIF_ABS) && !op.HasField(EIF_BBS) &&
        op.SetFieldValueAndConst(EIV_BBS_IMM, 0, message) != 0) {
        return 1;
    }
    return 0;
}

// Gives the largest constant each narrow destination can take. 0x100 is too big for an 8-bit part
// of P but goes into a 16-bit one, and the channel and link registers take up to 32 inclusive.
// Destinations not listed are not limited here.
bool DestinationTooNarrow(int32_t abd, uint32_t imm) {
    switch (abd) {
    case EIV_ABD_P_31_24:
    case EIV_ABD_P_23_16:
    case EIV_ABD_P_15_8:
    case EIV_ABD_P_7_0:
        return imm > 0xFFu;
    case EIV_ABD_P_31_16:
    case EIV_ABD_P_15_0:
    case EIV_ABD_TOOTHPROGRAM:
    case EIV_ABD_RETURNADDR:
        return imm > 0xFFFFu;
    case EIV_ABD_CHAN:
    case EIV_ABD_LINK:
        return imm > 32;
    default:
        return false;
    }
}

// Expects a normalised opcode. The first rule that fails sets id and text, so the order of the
// rules decides which message the user sees. It can also change the opcode, as the multiply
// rewrite below does, and so has to run before the formats are tried.
int32_t GeneralRules(ETpuOpcode& op, int32_t& id, const char*& text) {
    bool eTpu1 = g_eTpuVersion == 1;
    if (eTpu1 && op.HasField(EIF_AID_6_0_ENGINE)) {
        return Fail(id, text, 36621, kTextEngineRelative);
    }
    if (eTpu1) {
        for (const ETpu1OnlyRow& row : kETpu1Only) {
            if (op.HasValue(row.value)) {
                return Fail(id, text, 47021, row.text);
            }
        }
    }
    // Indexed by the part of P in use, so the sizes must follow the order of the EPP_ values from
    // EPP_31_0 to EPP_23_0. Entry 0 is a filler that the range test below does not reach.
    static constexpr int32_t kPortionSize[] = {0, EIV_RSIZ_INT32, EIV_RSIZ_INT8, EIV_RSIZ_INT24};
    int32_t portion = op.PPortion();
    if (portion >= EPP_31_0 && portion <= EPP_23_0 && !op.HasValue(kPortionSize[portion])) {
        return Fail(id, text, 59266, kTextPSize);
    }
    if (op.HasValue(EIV_ZRO_ZERO) && op.HasField(EIF_AID_7_0)) {
        return Fail(id, text, 64281, kTextZeroGlobal);
    }
    // Writing a zero is exempt from the 24-bit rule.
    if (op.HasField(EIF_RSIZ) && op.HasValue(EIV_PD_DIOB) && !op.HasValue(EIV_RSIZ_INT24) &&
        !(op.HasValue(EIV_ZRO_ZERO) && op.HasValue(EIV_RW_WRITE))) {
        return Fail(id, text, 32506, kTextDiobSize);
    }

    uint32_t imm = 0;
    bool immediate = Immediate(op, imm);
    int32_t alu = ValueOf(op, EIF_ALU);
    bool rewritten = false;
    // An 8-bit multiply by a constant of 0x10000 or more becomes a fractional multiply by the
    // constant's top byte: 0x400000 / 0x10000 gives 0x40. The constant 0x800000 is left alone,
    // since SpecialConstants has its own encoding for it.
    if (immediate && (alu == EIV_ALU_MUL_S8 || alu == EIV_ALU_MUL_U8) && imm >= 0x10000u &&
        imm <= 0xFFFFFFu && imm != 0x800000u) {
        const char* message = nullptr;
        op.ClearField(EIF_ALU);
        op.SetFieldValue(alu == EIV_ALU_MUL_S8 ? EIV_ALU_FRAC_MUL_S8 : EIV_ALU_FRAC_MUL_U8, message);
        imm /= 0x10000u;
        op.ReplaceFieldConst(EIF_BBS, imm, true, message);
        alu = ValueOf(op, EIF_ALU);
        rewritten = true;
    }
    if (!rewritten) {
        bool shift = IsShift(alu);
        if (!shift && immediate &&
            (alu == EIV_ALU_BIT_CFLAG || alu == EIV_ALU_BITSET || alu == EIV_ALU_BITCLR) && imm > 23) {
            return Fail(id, text, 23492, kTextBitNumber);
        }
        // The constants 0xFFFFFF and 0x800000 may pass although they are larger than 0xFFFF,
        // because they can be encoded without immediate bits.
        if (!shift && immediate && op.HasField(EIF_ABS) && alu == EIV_ALU_ADD &&
            !op.HasValue(EIV_ABS_U24_0) && ValueOf(op, EIF_ALUOP) != 175 && ValueOf(op, EIF_ALUOP) != 174 &&
            imm >= 0x10000u && imm <= 0xFFFFFEu && imm != 0x800000u) {
            return Fail(id, text, 30744, kTextABusConstant);
        }
        // Without an A bus source the add is a plain load of the constant, so the number itself
        // must fit the destination.
        if (immediate && !op.HasField(EIF_ABS) && alu == EIV_ALU_ADD &&
            DestinationTooNarrow(ValueOf(op, EIF_ABD), imm)) {
            return Fail(id, text, 31116, kTextTooBig);
        }
    }
    if (op.HasField(EIF_STC) && !op.HasField(EIF_RW)) {
        return Fail(id, text, 37916, kTextSoleDiob);
    }
    if (IsMdu(alu) && !op.HasValue(EIV_ABD_MAC)) {
        return Fail(id, text, 23967, kTextMduDestination);
    }
    // The check sets id and text itself, so they need no further handling here.
    if (op.CheckMduCarryInvert(false, id, text) != 0) {
        return 1;
    }
    if (alu >= EIV_ALU_OR && alu <= EIV_ALU_BITCLR && IsRegisterB(ValueOf(op, EIF_BBS)) &&
        op.HasValue(EIV_CIN_1)) {
        return Fail(id, text, 50536, kTextIgnoredCarry);
    }
    return 0;
}

// Reads the opcode without changing it, so a search can call it for one format after another.
// During a search each failing format overwrites id and text, and when nothing fits the caller is
// left with the last message set.
int32_t FormatRules(const ETpuOpcode& op, int32_t f, int32_t& id, const char*& text) {
    bool bFormat = ETpuOpcode::IsBFormat(f);
    uint32_t imm = 0;
    bool immediate = Immediate(op, imm);
    int32_t alu = ValueOf(op, EIF_ALU);
    if (f == EFMT_A1 && op.HasField(EIF_RTN) && !op.HasValue(EIV_FLS_FLUSH)) {
        return Fail(id, text, 60016, kTextA1Return);
    }
    if ((f == EFMT_A2 || f == EFMT_A3 || f == EFMT_A4) && op.HasValue(EIV_BINV_INVERTED)) {
        return Fail(id, text, 21077, kTextNoSubtraction);
    }
    if (f == EFMT_A3 && op.IsAlternateSource()) {
        return Fail(id, text, 26044, kTextA3AltSource);
    }
    if (f == EFMT_A3 && op.IsAlternateDestination()) {
        return Fail(id, text, 69321, kTextA3AltDestination);
    }
    // Such a format can select an alternate register through T4BBS alone, which is then not free
    // for a B bus source. The constants 1 and unlabelled 0 do not count as using the bus, since
    // CIN or an absent source encodes them.
    if (!Holds(f, EIF_ABSE)) {
        bool busUsed = op.HasField(EIF_BBS) && !(immediate && imm == 1) && !PlainZero(op);
        if (busUsed && op.HasField(EIF_ERTA_EQ_MATCHA)) {
            return Fail(id, text, 69494, kTextReadMer);
        }
        if (busUsed && op.IsAlternateDestination()) {
            return Fail(id, text, 22032, kTextNoAbde);
        }
        if (busUsed && op.IsAlternateSource()) {
            return Fail(id, text, 54067, kTextNoAbse);
        }
    }
    if (f == EFMT_A3 && op.HasField(EIF_ERTA_EQ_MATCHA)) {
        return Fail(id, text, 14062, kTextA3ReadMer);
    }
    if ((f == EFMT_A3 || f == EFMT_B4) && op.HasValue(EIV_SEXT_SIGNED)) {
        return Fail(id, text, 48964, kTextNoSignExtension);
    }
    // The format has three address bits, so address 7 fits and 8 does not.
    if (f == EFMT_E2 && op.HasField(EIF_AID_6_0) && op.Slot(EIF_AID_6_0).raw >= 8) {
        return Fail(id, text, 23221, kTextAid20Bounds);
    }

    // The constant rules look only at an immediate on the B bus.
    if (immediate) {
        // Set when a bitwise constant is known to go into format A3, which exempts it from the
        // size tests below. Without it, 0x120000 would pass as a byte in the top lane and then
        // fail the test for 256 or more.
        bool acceptedByA3 = false;
        if (f == EFMT_A3 && (alu == EIV_ALU_OR || alu == EIV_ALU_XOR)) {
            if (!ByteConstant(imm)) {
                return Fail(id, text, 55749, kTextOrXorRange);
            }
            acceptedByA3 = true;
        }
        if (f == EFMT_A3 && alu == EIV_ALU_AND) {
            // An AND can also take a mask with zeros in one byte only, such as 0xFFFF0F.
            if (!ClearingMask(imm) && !ByteConstant(imm)) {
                return Fail(id, text, 46432, kTextAndRange);
            }
            acceptedByA3 = true;
        }
        if (!acceptedByA3) {
            if ((f == EFMT_A1 || f == EFMT_A2 || f == EFMT_A4) && IsBitwise(alu)) {
                return Fail(id, text, 23283, kTextOnlyA3Bitwise);
            }
            if (bFormat && imm != 0 && IsShift(alu)) {
                return Fail(id, text, 70113, kTextBShift);
            }
            if ((f == EFMT_A3 || f == EFMT_A4) && imm >= 256) {
                return Fail(id, text, 73046, kTextByteConstant);
            }
            if (f == EFMT_A2 && imm > 0xFFFFu) {
                return Fail(id, text, 41178, kTextA2Constant);
            }
            // Further constants that an add can derive. Each number that GetSpecialAddConstant can
            // deliver needs a case in SpecialConstants, which ends in a fatal error on an unknown
            // one.
            uint32_t derived = 0;
            if (bFormat && !IsShift(alu) && !IsBitwise(alu) && !IsSpecialConstant(op, imm) &&
                !op.GetSpecialAddConstant(derived)) {
                return Fail(id, text, 14358, kTextBSpecial);
            }
        }
        if (bFormat && (IsBitwise(alu) || alu == EIV_ALU_BIT_CFLAG) && !PlainZero(op) && imm != 0xFFFFFFu &&
            imm != 0x800000u) {
            // The constant 1 would be built from CIN, which bitwise operations ignore, so it gets
            // a message of its own.
            if (imm == 1) {
                return Fail(id, text, 67050, kTextIgnoredCarry);
            }
            if (!IsSpecialConstant(op, imm)) {
                return Fail(id, text, 32528, kTextBBitwise);
            }
        }
    }
    if ((f == EFMT_B7 || f == EFMT_C1 || f == EFMT_C2) &&
        (op.HasValue(kTdlClearA) || op.HasValue(kTdlClearB))) {
        return Fail(id, text, 65900, kTextTdlNegate);
    }
    if ((f == EFMT_B7 || f == EFMT_D0 || f == EFMT_D1 || f == EFMT_D2 || f == EFMT_D5 || f == EFMT_D6 ||
         f == EFMT_D9) &&
        (op.HasValue(kMrleClearA) || op.HasValue(kMrleClearB))) {
        return Fail(id, text, kMsgMrleNegate, kTextMrleNegate);
    }
    if ((f == EFMT_B7 || f == EFMT_C1 || f == EFMT_C2) && op.HasValue(kErwaUdcm)) {
        return Fail(id, text, 52583, kTextUdcm);
    }
    return 0;
}

// Whether set field i can go into format f.
bool FieldFits(const ETpuOpcode& op, int32_t f, int32_t i) {
    // Tries the direct place first, then the ways of carrying the value in other fields. Each yes
    // after the first needs a post-fit step that makes the move, or the value stays in a field
    // that Pack does not read. FitCandidates repeats these tests without those on other fields, so
    // a new way in has to be added there too.
    const ETpuFieldSlot& slot = op.Slot(i);
    if (Holds(f, i) && (!T().FormatImpliesField(f, i) || T().FormatImpliesValue(f, slot.value))) {
        return true;
    }
    int32_t value = slot.value;
    if (value != 0) {
        // EIF_IMM_1_0 stands for all the immediate bits of a format: SpreadImmediate distributes
        // the number later. Whether the number is small enough has been tested by FormatRules.
        if (value == EIV_BBS_IMM && Holds(f, EIF_IMM_1_0)) {
            return true;
        }
        // A value from the unify table fits when one of its encoded forms is accepted by the
        // format and the field of that form is still available. UnifyPass then makes the
        // replacement.
        for (int32_t k = 0; k < kAbstractIndex.count[value]; ++k) {
            int32_t encoded = g_eTpuUnityTable[kAbstractIndex.rows[value][k]].source;
            if (Accepts(f, encoded) && FreeFor(op, encoded)) {
                return true;
            }
        }
        // Any other value in the same row will do in place of this one. Zero entries fill up rows
        // with fewer than three values and are skipped. EquivalencePass makes the exchange.
        for (const ETpuEquivalenceRow& row : g_eTpuEquivalenceTable) {
            bool member = false;
            for (int32_t v : row.values) {
                member = member || (v != 0 && v == value);
            }
            for (int32_t v : row.values) {
                if (member && v != 0 && v != value && Accepts(f, v) && FreeFor(op, v)) {
                    return true;
                }
            }
        }
    }
    if (value == EIV_BBS_IMM) {
        uint32_t imm = slot.raw;
        // A plain 0 needs no bits, but T4BBS must be free because it then has to select no
        // register.
        if (imm == 0 && !Labelled(op, EIF_BBS) && Holds(f, EIF_T4BBS) && Free(op, EIF_T4BBS)) {
            return true;
        }
        // The constant 1 goes into the carry input, with nothing else on the B bus.
        if (imm == 1 && Holds(f, EIF_CIN) && Free(op, EIF_CIN) && Free(op, EIF_T4BBS)) {
            return true;
        }
        // The constant 0x800000 is built from an inverted zero together with the carry, so both
        // fields must be there and free.
        if (imm == 0x800000u && Holds(f, EIF_CIN) && Holds(f, EIF_BINV) && Holds(f, EIF_T4BBS) &&
            Free(op, EIF_CIN) && Free(op, EIF_BINV) && Free(op, EIF_T4BBS)) {
            return true;
        }
    }
    // Addresses 0 to 7 also fit the three-bit field, to which MoveChannelAddress moves them.
    if (i == EIF_AID_6_0 && slot.raw < 8 && Holds(f, EIF_AID_2_0) && Free(op, EIF_AID_2_0)) {
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Post-fit steps.

int32_t SpecialConstants(ETpuOpcode& op, int32_t f) {
    // Replaces constants that need no immediate bits by settings of CIN, BINV and the ALU
    // operation. A format without CIN keeps its immediate for the later passes. The result 0 means
    // success, also when nothing was changed.
    uint32_t imm = 0;
    if (!Holds(f, EIF_CIN) || !Immediate(op, imm)) {
        return 0;
    }
    const char* message = nullptr;
    uint32_t derived = 0;
    if (imm == 1 && !op.HasField(EIF_CIN)) {
        op.ClearFieldKeepLabel(EIF_BBS);
        return op.SetFieldValue(EIV_CIN_1, message);
    }
    if (imm == 0x800000u && !op.HasField(EIF_CIN)) {
        op.ClearFieldKeepLabel(EIF_BBS);
        // The single bar makes both calls run and reports a failure of either.
        return op.SetFieldValue(EIV_CIN_1, message) | op.SetFieldValue(EIV_BINV_INVERTED, message);
    }
    // A labelled 0 is not removed here, because its label still refers to the constant.
    if (imm == 0 && !Labelled(op, EIF_BBS)) {
        op.ClearField(EIF_BBS);
        return 0;
    }
    if (imm == 0xFFFFFFu) {
        op.ClearFieldKeepLabel(EIF_BBS);
        return op.SetFieldValue(EIV_BINV_INVERTED, message);
    }
    if (!op.GetSpecialAddConstant(derived)) {
        return 0;
    }
    // The slot is emptied but keeps its label, so the link to the symbol outlives the immediate.
    op.ClearFieldKeepLabel(EIF_BBS);
    auto setAlu = [&](int32_t alu) {
        op.ClearField(EIF_ALU);
        return op.SetFieldValue(alu, message);
    };
    // CIN alone gives 1, and shifted left 2. BINV with CIN gives 0x800000, and shifted right
    // 0x400000. BINV alone gives 0xFFFFFF, and shifted left 0xFFFFFE in 24 bits. The shorter
    // constants are the low 8 or 16 bits of the same results: 0xFF shifted left is 0x1FE, of which
    // 0xFE remains.
    switch (derived) {
    case 2:
        return op.SetFieldValue(EIV_CIN_1, message) | setAlu(EIV_ALU_ADD_SHL1);
    case 0x400000u:
        return op.SetFieldValue(EIV_BINV_INVERTED, message) | op.SetFieldValue(EIV_CIN_1, message) |
               setAlu(EIV_ALU_ADD_SHR1);
    case 0xFEu:
    case 0xFFFEu:
    case 0xFFFFFEu:
        return op.SetFieldValue(EIV_BINV_INVERTED, message) | setAlu(EIV_ALU_ADD_SHL1);
    case 0xFFu:
    case 0xFFFFu:
        return op.SetFieldValue(EIV_BINV_INVERTED, message);
    default:
        // No return follows, so this call must not come back.
        TheScreen().FatalInternalError("Missing 'Special Constant' case", "");
    }
}

// The immediate's set bits lie in one byte lane, or the immediate clears one.
bool LaneHolds(int32_t kind, uint32_t imm, uint32_t& byte) {
    // The kinds are the condition numbers of the unify rows. Kinds 8 to 10 want all set bits in
    // one lane, so kind 9 turns 0x00AB00 into 0xAB. Kinds 11 to 13 want ones everywhere outside
    // the lane, so kind 12 turns 0xFF5AFF into 0x5A. The byte is meaningful only when the result
    // is true.
    switch (kind) {
    case 8:
        byte = imm >> 16;
        return (imm & ~0xFF0000u) == 0;
    case 9:
        byte = imm >> 8;
        return (imm & ~0xFF00u) == 0;
    case 10:
        byte = imm;
        return (imm & ~0xFFu) == 0;
    case 11:
        byte = (imm >> 16) & 0xFFu;
        return (imm & 0xFFFFu) == 0xFFFFu;
    case 12:
        byte = (imm >> 8) & 0xFFu;
        return (imm & 0xFF00FFu) == 0xFF00FFu;
    case 13:
        byte = imm & 0xFFu;
        return (imm & 0xFFFF00u) == 0xFFFF00u;
    default:
        return false;
    }
}

// The fields of each unify row's two values, looked up once: the pass reads every row for every fit.
struct Unity_Fields {
    // Both arrays run parallel to g_eTpuUnityTable. isTarget marks the fields that can hold a
    // value to be replaced, which lets UnifyPass dismiss most slots without reading the table.
    int32_t target[std::size(g_eTpuUnityTable)];
    int32_t source[std::size(g_eTpuUnityTable)];
    bool isTarget[kETpuFieldCount];
};

const Unity_Fields& UnityFields() {
    static const Unity_Fields fields = [] {
        Unity_Fields u{};
        for (size_t i = 0; i < std::size(g_eTpuUnityTable); ++i) {
            u.target[i] = T().FieldOfValue(g_eTpuUnityTable[i].target);
            u.source[i] = T().FieldOfValue(g_eTpuUnityTable[i].source);
            if (u.target[i] > 0 && u.target[i] < kETpuFieldCount) {
                u.isTarget[u.target[i]] = true;
            }
        }
        return u;
    }();
    return fields;
}

// In a row, target is the value to be replaced and source the value that replaces it. Rows are
// tried in table order, and once one has acted its target is gone, so later rows for the same
// value no longer match. Expects a format that has passed the format test.
int32_t UnifyPass(ETpuOpcode& op, int32_t f) {
    const char* message = nullptr;
    const Unity_Fields& fields = UnityFields();
    // Most opcodes hold no abstract value at all; then no row can act, nor be made to by another row.
    bool any = false;
    for (int32_t field = 1; field < kETpuFieldCount && !any; ++field) {
        const ETpuFieldSlot& slot = op.Slot(field);
        any = fields.isTarget[field] && slot.present != 0 && slot.value > 0 && slot.value < kETpuValueCount &&
              kAbstractIndex.count[slot.value] > 0;
    }
    if (!any) {
        return 0;
    }
    for (size_t i = 0; i < std::size(g_eTpuUnityTable); ++i) {
        const ETpuUnityRow& row = g_eTpuUnityTable[i];
        int32_t abstractField = fields.target[i];
        // The opcode holds the row's abstract value: the test of HasValue on a known field.
        if (abstractField == 0) {
            continue;
        }
        const ETpuFieldSlot& held = op.Slot(abstractField);
        // A format that holds the field itself can carry the value as it is, so no row is applied.
        if (held.present == 0 || held.value != row.target || Holds(f, abstractField)) {
            continue;
        }
        int32_t encodedField = fields.source[i];
        if (!Holds(f, encodedField)) {
            continue;
        }
        switch (row.condition) {
        case 2:
            // Selects the alternate register set for the A bus destination, with the ABDE field
            // where the format has one and otherwise through T4BBS.
            if (Holds(f, EIF_ABDE)) {
                if (op.SetFieldValue(EIV_ABDE_ALTERNATE, message) != 0) {
                    TheScreen().FatalInternalError(
                        "Unable to set EIV_ABDE_ALTERNATE, ETpuOpcode::PostFitDefaults()", "");
                }
            } else if (Holds(f, EIF_T4BBS) && op.SetFieldValue(EIV_T4BBS_ABDE, message) != 0) {
                TheScreen().FatalInternalError("Unable to set EIV_T4BBS_ABDE, ETpuOpcode::PostFitDefaults()",
                                               "");
            }
            break;
        case 4:
            if (Holds(f, EIF_ABSE)) {
                if (op.SetFieldValue(EIV_ABSE_ALTERNATE, message) != 0) {
                    TheScreen().FatalInternalError(
                        "Unable to set EIV_ABDE_ALTERNATE, ETpuOpcode::PostFitDefaults()", "");
                }
            } else if (Holds(f, EIF_T4BBS)) {
                // T4BBS holds a single value. When a row earlier in the pass has used it for the
                // alternate destination, the source is added by switching to the value that means
                // both.
                if (op.HasValue(EIV_T4BBS_ABDE)) {
                    op.ClearField(EIF_T4BBS);
                    if (op.SetFieldValue(EIV_T4BBS_ABDE_ABSE, message) != 0) {
                        TheScreen().FatalInternalError(
                            "Unable to set EIV_T4BBS_ABDE_ABSE, ETpuOpcode::PostFitDefaults()", "");
                    }
                } else if (op.SetFieldValue(EIV_T4BBS_ABSE, message) != 0) {
                    TheScreen().FatalInternalError(
                        "Unable to set EIV_T4BBS_ABDE, ETpuOpcode::PostFitDefaults()", "");
                }
            }
            break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13: {
            uint32_t imm = 0;
            uint32_t byte = 0;
            // The constant lies in a different lane. The abstract value stays in place, so that
            // the row for another lane can still take it.
            if (!Immediate(op, imm) || !LaneHolds(row.condition, imm, byte)) {
                continue;
            }
            // From here on the immediate is just the byte: with condition 8, 0x120000 becomes
            // 0x12. SpreadImmediate relies on this to fit it into an eight-bit format.
            op.ReplaceFieldConst(EIF_BBS, byte, true, message);
            break;
        }
        default:
            break;
        }
        op.ClearField(abstractField);
        if (op.SetFieldValue(row.source, message) != 0) {
            TheScreen().InternalError("Internal Diagnostics Error",
                                      "UNABLE TO FINISH FIT\nETpuOpcode::PostFitDefaults()");
            return 1;
        }
    }
    return 0;
}

// Moves a value out of a field that the format lacks into an equivalent one in a field that it
// has. Every ordered pair of a row is tried, and after a move the first value is gone, so its
// other pairs do nothing. Running after UnifyPass lets it move the values set there as well.
void EquivalencePass(ETpuOpcode& op, int32_t f) {
    const char* message = nullptr;
    for (const ETpuEquivalenceRow& row : g_eTpuEquivalenceTable) {
        for (int32_t a = 0; a < 3; ++a) {
            for (int32_t b = 0; b < 3; ++b) {
                int32_t first = row.values[a];
                int32_t second = row.values[b];
                if (a == b || first == 0 || second == 0 || !op.HasValue(first)) {
                    continue;
                }
                if (Holds(f, T().FieldOfValue(first)) || !Holds(f, T().FieldOfValue(second))) {
                    continue;
                }
                op.ClearField(T().FieldOfValue(first));
                if (op.SetFieldValue(second, message) != 0) {
                    TheScreen().FatalInternalError("ETpuOpcode::PostFitDefaults()", "");
                }
            }
        }
    }
}

void SpreadImmediate(ETpuOpcode& op, int32_t f) {
    uint32_t imm = 0;
    if (!Immediate(op, imm)) {
        return;
    }
    struct Group {
        int32_t field;
        int32_t shift;
        uint32_t mask;
    };
    // Together the groups cover bits 23 to 0 without overlap. For 0x1234 they hold 0, 0, 1, 1, 0,
    // 0x0D and 0, which is 0x1000 + 0x200 + 0x34.
    static constexpr Group kGroups[] = {
        {EIF_IMM_23_16, 16, 0xFF}, {EIF_IMM_15_13, 13, 0x7}, {EIF_IMM_12_12, 12, 0x1}, {EIF_IMM_11_9, 9, 0x7},
        {EIF_IMM_8_8, 8, 0x1},     {EIF_IMM_7_2, 2, 0x3F},   {EIF_IMM_1_0, 0, 0x3},
    };
    const char* message = nullptr;
    // Groups that the format lacks are passed over, and their bits are lost. FormatRules has
    // limited the constant for A2, A3 and A4 so that those bits are zero.
    for (const Group& g : kGroups) {
        if (Holds(f, g.field)) {
            op.ReplaceFieldConst(g.field, (imm >> g.shift) & g.mask, false, message);
        }
    }
    // Must come last, since the number was read from this slot and the steps before this one
    // expect to find it there whole.
    op.ClearFieldKeepLabel(EIF_BBS);
}

bool AddressFits(uint32_t address, int32_t field) {
    return address <= T().FieldMask(field);
}

void MoveChannelAddress(ETpuOpcode& op, int32_t f) {
    const char* message = nullptr;
    // First direction: a short address goes to the seven-bit field when the format has that one.
    if (op.HasField(EIF_AID_2_0) && Holds(f, EIF_AID_6_0)) {
        uint32_t address = op.Slot(EIF_AID_2_0).raw;
        if (Free(op, EIF_AID_6_0) && AddressFits(address, EIF_AID_6_0)) {
            const ETpuSymbolRef* label = op.GetFieldSymbol(EIF_AID_2_0);
            // The label is copied because SetFieldSymbol takes ownership, while the original
            // belongs to the slot that is cleared below.
            std::unique_ptr<ETpuSymbolRef> copy =
                label != nullptr ? std::make_unique<ETpuSymbolRef>(*label) : nullptr;
            op.ClearField(EIF_AID_6_0);
            op.SetFieldConst(EIF_AID_6_0, address, message);
            if (copy != nullptr) {
                op.SetFieldSymbol(EIF_AID_6_0, std::move(copy));
            }
            op.ClearField(EIF_AID_2_0);
        }
    }
    // Second direction: a long address goes to the three-bit field. The format must give that
    // field bits of its own, as one without bits could not carry an address.
    if (op.HasField(EIF_AID_6_0) && PlacesWithBits(f, EIF_AID_2_0)) {
        uint32_t address = op.Slot(EIF_AID_6_0).raw;
        const ETpuSymbolRef* label = op.GetFieldSymbol(EIF_AID_6_0);
        // A labelled address moves even when its number is too large for three bits. The number is
        // then stored as 0 while the label goes along: 5 stays 5, 9 becomes 0.
        if (label != nullptr) {
            auto copy = std::make_unique<ETpuSymbolRef>(*label);
            op.ClearField(EIF_AID_2_0);
            op.SetFieldConst(EIF_AID_2_0, AddressFits(address, EIF_AID_2_0) ? address : 0, message);
            op.SetFieldSymbol(EIF_AID_2_0, std::move(copy));
            op.ClearField(EIF_AID_6_0);
        } else if (Free(op, EIF_AID_2_0) && AddressFits(address, EIF_AID_2_0)) {
            op.ClearField(EIF_AID_2_0);
            op.SetFieldConst(EIF_AID_2_0, address, message);
            op.ClearField(EIF_AID_6_0);
        }
    }
}

// A composite field's pattern spread over the bit-group fields that the format holds.
void SplitComposite(ETpuOpcode& op, int32_t f, int32_t composite,
                    std::initializer_list<std::pair<int32_t, int32_t>> parts, bool clearComposite) {
    if (!op.HasField(composite)) {
        return;
    }
    // Each part takes its bits from the composite pattern: an EIF_FLC pattern of 5 gives 1 for
    // EIF_FLC_2_2 and 1 for EIF_FLC_1_0. When the format holds none of the parts, the opcode stays
    // as it is, even if clearing was asked for.
    uint32_t pattern = op.Slot(composite).raw;
    const char* message = nullptr;
    bool split = false;
    for (auto [part, shift] : parts) {
        if (Holds(f, part)) {
            op.ReplaceFieldConst(part, (pattern >> shift) & T().FieldMask(part), false, message);
            split = true;
        }
    }
    if (split && clearComposite) {
        op.ClearField(composite);
    }
}

} // namespace

void SetETpuVersion(int32_t version) {
    g_eTpuVersion = version;
}

int32_t ETpuVersion() {
    return g_eTpuVersion;
}

void SetFitTrace(bool on) {
    g_fitTrace = on;
}

bool FitTrace() {
    return g_fitTrace;
}

int32_t CheckMduOperands(const ETpuOpcode& opcode, bool simulator, int32_t& id, const char*& text) {
    return opcode.CheckMduCarryInvert(simulator, id, text);
}

// A format out of range, or one without the field, is no error: the call returns 0 and changes
// nothing. Another result comes from SetFieldValue.
int32_t SetValueIfFormatHolds(ETpuOpcode& opcode, int32_t format, int32_t value) {
    if (format < 0 || format >= kETpuFormatCount || !Holds(format, T().FieldOfValue(value))) {
        return 0;
    }
    const char* message = nullptr;
    return opcode.SetFieldValue(value, message);
}

namespace {

// The fields an opcode holds once the format-independent steps have run; they change no more while
// the formats are tried, so a search lists them once.
struct Held_Fields {
    // The fields listed are 1 to EIF_NOP, so the array has room for all of them at once.
    int8_t fields[EIF_NOP];
    int32_t count = 0;
};

void ListHeldFields(const ETpuOpcode& opcode, Held_Fields& held) {
    held.count = 0;
    for (int32_t field = 1; field <= EIF_NOP; ++field) {
        if (opcode.HasField(field)) {
            held.fields[held.count++] = static_cast<int8_t>(field);
        }
    }
}

// The format-dependent part of the format test, on an opcode already normalised and checked.
int32_t FormatTestHeld(const ETpuOpcode& opcode, int32_t format, bool isForced, const Held_Fields& held,
                       int32_t& id, const char*& text, const char*& arg) {
    // Runs before the field tests, so that a specific message is preferred to the general one
    // about not fitting.
    if (FormatRules(opcode, format, id, text) != 0) {
        return FT_NO_FIT;
    }
    // A missing required field is reported only once the rest fits, so that a caller can list the
    // formats that the opcode would fit with that field added.
    bool missing = false;
    int32_t required = T().FormatRow(format).associatedField;
    // A required EIF_AID_6_0 is also satisfied by the short address field or by EIF_ZRO.
    if (required != 0 && !opcode.HasField(required) &&
        !(required == EIF_AID_6_0 && (opcode.HasField(EIF_AID_2_0) || opcode.HasField(EIF_ZRO)))) {
        if (isForced) {
            id = kMsgForcedMissingField;
            text = kTextForcedMissing;
            arg = T().FieldName(required);
            return FT_NO_FIT;
        }
        missing = true;
    }
    for (int32_t k = 0; k < held.count; ++k) {
        const int32_t field = held.fields[k];
        if (FieldFits(opcode, format, field)) {
            continue;
        }
        // With a forced format the user learns which field is in the way. In a search a misfit is
        // normal for most formats, so it gets the general text.
        if (isForced) {
            id = kMsgForcedFieldMisfit;
            text = kTextForcedMisfit;
            arg = T().FieldName(field);
        } else {
            id = kMsgUnableToFit;
            text = kTextUnableToFit;
        }
        return FT_NO_FIT;
    }
    return missing ? FT_MISSING_REQUIRED : FT_FITS;
}

// The formats that a set field can possibly go into, whatever else the opcode holds: FieldFits without
// its tests on the other fields. A search tries only the formats that every held field allows; when none
// of them fits, the whole search runs again so that the failure reported is the one it always was.
constexpr uint32_t kAllFormats = (uint32_t{1} << kETpuFormatCount) - 1;
// The masks below use one bit for each format.
static_assert(kETpuFormatCount <= 32);

// byValue serves slots that hold a table value, byFieldNoValue those with a plain number. A mask
// may name formats that turn out not to fit, but must not leave out one that FieldFits would
// accept: the narrowed search would pass over it and could choose a different format.
struct Fit_Candidates {
    uint32_t byValue[kETpuValueCount] = {};
    uint32_t byFieldNoValue[kETpuFieldCount] = {};
};

const Fit_Candidates& FitCandidates() {
    static const Fit_Candidates candidates = [] {
        Fit_Candidates c;
        for (int32_t field = 1; field < kETpuFieldCount; ++field) {
            uint32_t mask = 0;
            for (int32_t f = 0; f < kETpuFormatCount; ++f) {
                // Tests the value 0, as FieldFits does for a slot without a value.
                if (Holds(f, field) && (!T().FormatImpliesField(f, field) || T().FormatImpliesValue(f, 0))) {
                    mask |= uint32_t{1} << f;
                }
                // The address itself is not known here, so formats with the short field stay in.
                // FieldFits later sorts out addresses of 8 or more.
                if (field == EIF_AID_6_0 && Holds(f, EIF_AID_2_0)) {
                    mask |= uint32_t{1} << f;
                }
            }
            c.byFieldNoValue[field] = mask;
        }
        for (int32_t value = 1; value < kETpuValueCount; ++value) {
            const int32_t field = T().FieldOfValue(value);
            // Whether an immediate fits depends on its number, and a value without a valid field
            // cannot be judged, so neither rules out a format.
            if (value == EIV_BBS_IMM || field <= 0 || field >= kETpuFieldCount) {
                c.byValue[value] = kAllFormats;
                continue;
            }
            uint32_t mask = 0;
            for (int32_t f = 0; f < kETpuFormatCount; ++f) {
                bool fits = Holds(f, field) &&
                            (!T().FormatImpliesField(f, field) || T().FormatImpliesValue(f, value));
                fits = fits || (field == EIF_AID_6_0 && Holds(f, EIF_AID_2_0));
                for (int32_t k = 0; !fits && k < kAbstractIndex.count[value]; ++k) {
                    // Leaves out the FreeFor test of FieldFits, because these masks are built
                    // once, without an opcode.
                    fits = Accepts(f, g_eTpuUnityTable[kAbstractIndex.rows[value][k]].source);
                }
                for (const ETpuEquivalenceRow& row : g_eTpuEquivalenceTable) {
                    bool member = false;
                    for (int32_t v : row.values) {
                        member = member || (v != 0 && v == value);
                    }
                    for (int32_t v : row.values) {
                        fits = fits || (member && v != 0 && v != value && Accepts(f, v));
                    }
                }
                if (fits) {
                    mask |= uint32_t{1} << f;
                }
            }
            c.byValue[value] = mask;
        }
        return c;
    }();
    return candidates;
}

// Keeps the formats that every held field allows: masks of 0110 and 0011 leave 0010. A slot whose
// value belongs to another field gives no information and does not narrow the result.
uint32_t CandidateFormats(const ETpuOpcode& opcode, const Held_Fields& held) {
    const Fit_Candidates& c = FitCandidates();
    uint32_t mask = kAllFormats;
    for (int32_t k = 0; k < held.count && mask != 0; ++k) {
        const int32_t field = held.fields[k];
        const ETpuFieldSlot& slot = opcode.Slot(field);
        if (slot.value == 0) {
            mask &= c.byFieldNoValue[field];
        } else if (slot.value > 0 && slot.value < kETpuValueCount && T().FieldOfValue(slot.value) == field) {
            mask &= c.byValue[slot.value];
        }
    }
    return mask;
}

} // namespace

int32_t FormatTest(ETpuOpcode& opcode, int32_t format, int32_t& id, const char*& text, const char*& arg) {
    int32_t forced = -1;
    bool isForced = opcode.GetForcedFormat(forced) == 0;
    // A format other than the forced one is refused before anything is changed, and without a
    // message.
    if (format < 0 || format >= kETpuFormatCount || (isForced && forced != format)) {
        return FT_NO_FIT;
    }
    // These steps can change the caller's opcode, and the changes remain even when the format
    // turns out not to fit.
    if (Normalise(opcode) != 0 || GeneralRules(opcode, id, text) != 0) {
        return FT_NO_FIT;
    }
    Held_Fields held;
    ListHeldFields(opcode, held);
    return FormatTestHeld(opcode, format, isForced, held, id, text, arg);
}

int32_t PostFitDefaults(ETpuOpcode& opcode, int32_t format) {
    // Comes first because it recognises constants by their full number, which UnifyPass may cut to
    // a byte and SpreadImmediate removes.
    if (SpecialConstants(opcode, format) != 0) {
        return 1;
    }
    if (UnifyPass(opcode, format) != 0) {
        return 1;
    }
    EquivalencePass(opcode, format);
    Trace("Post-Unify-Table", opcode);
    SpreadImmediate(opcode, format);
    // Writing a zero without an auto-increment setting gets an explicit "no change", provided the
    // format has the field.
    if (opcode.HasValue(EIV_ZRO_ZERO) && !opcode.HasField(EIF_STC)) {
        SetValueIfFormatHolds(opcode, format, EIV_STC_NO_CHANGE);
    }
    MoveChannelAddress(opcode, format);
    // Splitting comes after the passes, which may have set the composite fields themselves. Among
    // these calls EIF_ALUOPI is the one cleared after its split.
    SplitComposite(opcode, format, EIF_FLC, {{EIF_FLC_2_2, 2}, {EIF_FLC_1_0, 0}}, false);
    SplitComposite(opcode, format, EIF_ALUOPI,
                   {{EIF_ALUOPI_4_4, 4}, {EIF_ALUOPI_3_2, 2}, {EIF_ALUOPI_1_0, 0}}, true);
    SplitComposite(opcode, format, EIF_PSC_PSCS, {{EIF_PSC_TDL_1_1, 1}, {EIF_PSC_TDL_0_0, 0}}, false);
    SplitComposite(opcode, format, EIF_BCC, {{EIF_BCC_5_5, 5}, {EIF_BCC_4_0, 0}}, false);
    SplitComposite(opcode, format, EIF_TDL, {{EIF_TDL_1_1, 1}, {EIF_TDL_0_0, 0}}, false);
    SplitComposite(opcode, format, EIF_MRLE, {{EIF_MRLE_1_1, 1}, {EIF_MRLE_0_0, 0}}, false);
    SplitComposite(opcode, format, EIF_ERWA, {{EIF_ERWA_1_1, 1}, {EIF_ERWA_0_0, 0}}, false);
    SplitComposite(opcode, format, EIF_CIRC, {{EIF_CIRC_2_2, 2}, {EIF_CIRC_1_0, 0}}, false);
    // Coming this late, the default does not displace an ALUOP value that one of the passes has
    // set.
    if (Holds(format, EIF_ALUOP) && !opcode.HasField(EIF_ALUOP)) {
        const char* message = nullptr;
        opcode.SetFieldValue(187, message);
    }
    // Refuses an end combined with EIF_RD or EIF_FLS. The opcode has already been rewritten by
    // now, and no message is set.
    if (opcode.HasValue(EIV_END_END) && (opcode.HasField(EIF_RD) || opcode.HasField(EIF_FLS))) {
        return 1;
    }
    return 0;
}

namespace {

// Packs from the complement of the format's ZEROES word, so that a field that is not set and has no
// default keeps all its bits at one.
uint32_t Pack(const ETpuOpcode& op, int32_t format) {
    const ETpuFormatRow& row = T().FormatRow(format);
    uint32_t word = ~row.zeroes;
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        const ETpuPlacement& p = row.placements[a];
        // The field has no bits in this format, and shifting a 32-bit number by 32 or more is
        // undefined.
        if (p.shift >= 32) {
            continue;
        }
        uint32_t value = 0;
        int32_t defaultValue = 0;
        if (op.HasField(p.field)) {
            value = op.Slot(p.field).raw;
        } else if (T().GetFieldDefault(p.field, defaultValue)) {
            value = T().ValueEntry(defaultValue)->pattern;
        } else {
            continue;
        }
        uint32_t mask = T().PlacedFieldMask(p.field);
        // The field's bits can only be cleared here, not set, so zeros fixed by the format
        // survive. For a mask of 7, a value of 5 and a shift of 4, ~5 & 7 is 2, which clears bit 5
        // and leaves 101 in bits 6 to 4.
        word &= ~((~value & mask) << p.shift);
    }
    return word;
}

} // namespace

namespace {

int32_t FitOnce(ETpuOpcode& opcode, int32_t& id, const char*& text, uint32_t& word, const char*& arg,
                bool forcedOpcode) {
    // A forced opcode is taken as it is: no normalising, no rules and no format search.
    if (forcedOpcode) {
        uint32_t forcedWord = 0;
        if (opcode.GetForcedOpcode(forcedWord) != 0) {
            return 1;
        }
        opcode.SetAssembledWord(forcedWord);
        word = forcedWord;
        return 0;
    }
    Trace("Fit Start", opcode);
    int32_t first = 0;
    int32_t forced = -1;
    bool isForced = opcode.GetForcedFormat(forced) == 0;
    if (isForced) {
        first = forced;
    } else if (opcode.HasField(EIF_FORMAT_BIASED)) {
        // A biased format is just tried first, and the others follow if it does not fit. A forced
        // format is the single candidate.
        first = static_cast<int32_t>(opcode.Slot(EIF_FORMAT_BIASED).raw);
    }
    if (first < 0 || first >= kETpuFormatCount) {
        // A forced format out of range fails the fit, while a biased one falls back to starting at
        // 0.
        if (isForced) {
            return 1;
        }
        first = 0;
    }
    // Normalising and the general rules do not depend on the format, and once run they leave the opcode
    // as it is: a failure there fails every format alike.
    if (Normalise(opcode) != 0 || GeneralRules(opcode, id, text) != 0) {
        return 1;
    }
    Held_Fields held;
    ListHeldFields(opcode, held);
    int32_t chosen = -1;
    auto search = [&](uint32_t allowed) {
        // Round -1 tries the preferred format, and the rest follow in ascending order without it.
        // A first of 3 gives 3, 0, 1, 2, 4 and so on.
        for (int32_t k = -1; k < kETpuFormatCount && chosen < 0; ++k) {
            int32_t candidate = k < 0 ? first : k;
            if ((k >= 0 && (k == first || isForced)) || !((allowed >> candidate) & 1)) {
                continue;
            }
            if (FormatTestHeld(opcode, candidate, isForced, held, id, text, arg) == FT_FITS) {
                chosen = candidate;
            }
        }
    };
    if (const uint32_t allowed = CandidateFormats(opcode, held); allowed != kAllFormats) {
        // The narrowed search may overwrite the messages although it finds nothing. Putting them
        // back lets the full search start from the caller's values.
        const int32_t keptId = id;
        const char* keptText = text;
        const char* keptArg = arg;
        search(allowed);
        if (chosen < 0) {
            id = keptId;
            text = keptText;
            arg = keptArg;
        }
    }
    if (chosen < 0) {
        // The tests leave the opcode unchanged, so they can run a second time over all formats.
        search(kAllFormats);
    }
    if (chosen < 0) {
        return 1;
    }
    // From here on the opcode is rewritten for the chosen format. A failure leaves it in that
    // state, and the other formats are not tried.
    if (PostFitDefaults(opcode, chosen) != 0) {
        return 1;
    }
    Trace("Post-Fit-Defaulted", opcode);
    uint32_t packed = Pack(opcode, chosen);
    Trace("Bit-Packed", opcode);
    opcode.SetAssembledWord(packed);
    word = packed;
    return 0;
}

// Programs repeat their instructions, and a fit of an opcode without labels depends on nothing but the
// numbers of its slots, the part of P it moves, its width, the version and the message defaults the
// caller passes in. Successful fits that reported nothing are kept by all of that, direct-mapped.
constexpr int32_t kMemoSlotLimit = 40;
// The hash modulo this number picks the slot. Two opcodes that meet in one slot replace each
// other, which costs time but not correctness. FitCracked uses the same size for its own table.
constexpr size_t kFitMemoEntries = 2048;

// Compared as raw bytes, so there must be no padding before the slots. The six 32-bit members fill
// 24 bytes, which keeps the pointers aligned without a gap; a new member has to preserve that.
struct Fit_Key {
    int32_t count = 0;
    int32_t version = 0;
    int32_t portion = 0;
    int32_t width = 0;
    int32_t state = 0;
    int32_t id = 0;
    // Text and arg are compared by address. Equal wording at a different address counts as a
    // different key.
    const char* text = nullptr;
    const char* arg = nullptr;
    ETpuSlotScalars slots[kMemoSlotLimit];

    // Covers the fixed part and the used slots, so what lies in the rest of the array has no
    // influence on the comparison.
    size_t Bytes() const {
        return offsetof(Fit_Key, slots) + sizeof(ETpuSlotScalars) * static_cast<size_t>(count);
    }
};
// Without padding bits, equal bytes and equal slot contents are the same thing, which memcmp
// depends on.
static_assert(std::has_unique_object_representations_v<ETpuSlotScalars>);

// The key and the slots are kept at their own lengths: most opcodes use few of the slots.
struct Fit_Memo_Entry {
    uint64_t hash = 0;
    std::vector<unsigned char> key; // the bytes of the key that the lookup compares
    // The used slots after the fit, and the word it packed.
    std::vector<ETpuSlotScalars> after;
    uint32_t word = 0;
    int32_t id = 0;
    const char* text = nullptr;
    const char* arg = nullptr;
};

// Mixes in the version, the count and the slots. Keys that differ only in width, portion, state or
// messages get the same hash and are told apart by the byte comparison in Fit.
uint64_t HashOf(const Fit_Key& key) {
    uint64_t h =
        0xCBF29CE484222325u ^ static_cast<uint64_t>(key.version) ^ static_cast<uint64_t>(key.count) << 8;
    for (int32_t k = 0; k < key.count; ++k) {
        const ETpuSlotScalars& s = key.slots[k];
        // The shifts bind more tightly than the exclusive or, so the field goes into the top byte,
        // the value starts at bit 32 and the raw number fills the low half.
        h = (h ^ (static_cast<uint64_t>(s.field) << 56 ^ static_cast<uint64_t>(s.value) << 32 ^ s.raw)) *
            0x100000001B3u;
        h ^= h >> 29;
    }
    return h;
}

} // namespace

int32_t Fit(ETpuOpcode& opcode, int32_t& id, const char*& text, uint32_t& word, const char*& arg,
            bool forcedOpcode) {
    // These cases cannot use the memo: a forced word does not come from the slots, a trace has to
    // print its stages, and symbols are not part of the key.
    if (forcedOpcode || g_fitTrace || opcode.MayHoldSymbols()) {
        return FitOnce(opcode, id, text, word, arg, forcedOpcode);
    }
    Fit_Key key;
    key.count = opcode.GetUsedSlotScalars(key.slots, kMemoSlotLimit);
    // A negative count means that the slots could not be listed within kMemoSlotLimit.
    if (key.count < 0) {
        return FitOnce(opcode, id, text, word, arg, forcedOpcode);
    }
    key.version = g_eTpuVersion;
    key.portion = opcode.PPortion();
    key.width = opcode.OperationWidth();
    key.state = opcode.State();
    // The caller's messages belong to the key because a successful fit may hand them back
    // unchanged or replace them with those of a rejected format. A hit must return what the full
    // fit would have left.
    key.id = id;
    key.text = text;
    key.arg = arg;
    const uint64_t hash = HashOf(key);
    // An entry is made when its slot is first filled: most programs fill few of them, and each is large.
    thread_local std::vector<std::unique_ptr<Fit_Memo_Entry>> memo(kFitMemoEntries);
    // A reference into the table, so filling or resetting it below changes the table itself.
    std::unique_ptr<Fit_Memo_Entry>& slot = memo[hash % kFitMemoEntries];
    // The size is compared before the bytes, which keeps memcmp inside the stored key.
    if (slot && slot->hash == hash && slot->key.size() == key.Bytes() &&
        std::memcmp(slot->key.data(), &key, key.Bytes()) == 0) {
        const Fit_Memo_Entry& entry = *slot;
        // Clears the slots that were used before the fit, then writes those used after it. Without
        // the first step, fields that a fit removes, such as a special constant's EIF_BBS, would
        // still be present.
        for (int32_t k = 0; k < key.count; ++k) {
            ETpuSlotScalars cleared;
            cleared.field = key.slots[k].field;
            opcode.SetSlotScalars(cleared);
        }
        for (const ETpuSlotScalars& after : entry.after) {
            opcode.SetSlotScalars(after);
        }
        // Leaves the opcode with its assembled word recorded, as FitOnce does.
        opcode.SetAssembledWord(entry.word);
        word = entry.word;
        id = entry.id;
        text = entry.text;
        arg = entry.arg;
        return 0;
    }
    // Taken before the fit to see whether a message is reported. Such a fit is not stored, because
    // a later hit would not repeat the message.
    const int32_t reported = TheScreen().CountSum();
    const int32_t result = FitOnce(opcode, id, text, word, arg, forcedOpcode);
    uint32_t packed = 0;
    if (result == 0 && !opcode.MayHoldSymbols() && TheScreen().CountSum() == reported &&
        opcode.State() == 1 && opcode.GetCrackedWord(packed) == 0) {
        ETpuSlotScalars after[kMemoSlotLimit];
        const int32_t afterCount = opcode.GetUsedSlotScalars(after, kMemoSlotLimit);
        // A fit whose slots do not fit the entry takes the slot all the same, and leaves it empty.
        if (afterCount < 0) {
            slot.reset();
            return result;
        }
        if (!slot) {
            slot = std::make_unique<Fit_Memo_Entry>();
        }
        Fit_Memo_Entry& entry = *slot;
        entry.hash = hash;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&key);
        // Copies just the used length, so that the size comparison of a later lookup can work.
        entry.key.assign(bytes, bytes + key.Bytes());
        entry.after.assign(after, after + afterCount);
        entry.word = packed;
        entry.id = id;
        entry.text = text;
        entry.arg = arg;
    }
    return result;
}

// For callers that need no more than success or failure: the messages and the word are dropped
// here, though the opcode itself is fitted and keeps the word.
int32_t FitDefault(ETpuOpcode& opcode) {
    int32_t id = 0;
    const char* text = nullptr;
    const char* arg = nullptr;
    uint32_t word = 0;
    return Fit(opcode, id, text, word, arg);
}

namespace {

// The word of an unfitted opcode whose present slots carry no label depends on nothing but their numbers
// and the version: each such opcode is fitted once, direct-mapped like the fits.
struct Cracked_Key {
    // Two 32-bit members stand before the slots, and as in Fit_Key the bytes are compared
    // directly.
    int32_t count = 0;
    int32_t version = 0;
    ETpuSlotScalars slots[kMemoSlotLimit];

    size_t Bytes() const {
        return offsetof(Cracked_Key, slots) + sizeof(ETpuSlotScalars) * static_cast<size_t>(count);
    }
};

// An unused entry has an empty key. It cannot match even a lookup whose hash is 0, because a real
// key has at least the bytes of its two counters.
struct Cracked_Entry {
    uint64_t hash = 0;
    std::vector<unsigned char> key;
    uint32_t word = 0;
};

// The numbers the copy below is built from, the present slots in field order; false when a slot has a
// label or there are too many.
bool CrackedKeyOf(const ETpuOpcode& opcode, Cracked_Key& key) {
    key.version = g_eTpuVersion;
    ETpuSlotScalars used[kMemoSlotLimit];
    const int32_t count = opcode.GetUsedSlotScalars(used, kMemoSlotLimit);
    if (count < 0) {
        return false;
    }
    for (int32_t k = 0; k < count; ++k) {
        const int32_t f = used[k].field;
        // Slots that are listed but hold no present field would not be copied by FitCracked, so
        // they stay out of the key.
        if (f < 1 || !opcode.HasField(f)) {
            continue;
        }
        if (opcode.Slot(f).symbol != nullptr) {
            return false;
        }
        ETpuSlotScalars& s = key.slots[key.count++];
        s.field = static_cast<uint8_t>(f);
        s.value = used[k].value;
        // The copy in FitCracked reads the raw number in these two cases only. Setting it to 0
        // elsewhere lets opcodes that differ just there share an entry.
        s.raw = used[k].value == EIV_BBS_IMM || used[k].value == 0 ? used[k].raw : 0;
        s.present = 1;
    }
    return true;
}

uint64_t HashOf(const Cracked_Key& key) {
    uint64_t h =
        0x84222325CBF29CE4u ^ static_cast<uint64_t>(key.version) ^ static_cast<uint64_t>(key.count) << 8;
    for (int32_t k = 0; k < key.count; ++k) {
        const ETpuSlotScalars& s = key.slots[k];
        h = (h ^ (static_cast<uint64_t>(s.field) << 56 ^ static_cast<uint64_t>(s.value) << 32 ^ s.raw)) *
            0x100000001B3u;
        h ^= h >> 29;
    }
    return h;
}

} // namespace

// State 1 means that the word is already there, and state 0 that the opcode still has to be
// fitted; any other state fails. Fitting rewrites fields, so it is done on a copy and the caller's
// opcode stays as it is.
int32_t FitCracked(const ETpuOpcode& opcode, uint32_t& word) {
    if (opcode.State() == 1) {
        return opcode.GetCrackedWord(word);
    }
    if (opcode.State() != 0) {
        return 1;
    }
    Cracked_Key key;
    bool keyed = !g_fitTrace && CrackedKeyOf(opcode, key);
    // Without a key this picks entry 0, which is then neither read nor written, since both uses
    // test keyed.
    const uint64_t hash = keyed ? HashOf(key) : 0;
    // The table does not change its size and Fit has one of its own, so the entry reference stays
    // valid across the FitDefault call below.
    thread_local std::vector<Cracked_Entry> memo(kFitMemoEntries);
    Cracked_Entry& entry = memo[hash % kFitMemoEntries];
    if (keyed && entry.hash == hash && entry.key.size() == key.Bytes() &&
        std::memcmp(entry.key.data(), &key, key.Bytes()) == 0) {
        word = entry.word;
        return 0;
    }
    const int32_t reported = TheScreen().CountSum();
    ETpuOpcode copy;
    const char* message = nullptr;
    // Rebuilds the opcode through its setters. An immediate needs its value and number together,
    // other table values need the value alone, and a slot without a value needs just the number.
    for (int32_t f = 1; f < kETpuFieldCount; ++f) {
        if (!opcode.HasField(f)) {
            continue;
        }
        const ETpuFieldSlot& slot = opcode.Slot(f);
        int32_t result = slot.value == EIV_BBS_IMM
                             ? copy.SetFieldValueAndConst(EIV_BBS_IMM, slot.raw, message)
                         : slot.value != 0 ? copy.SetFieldValue(slot.value, message)
                                           : copy.SetFieldConst(f, slot.raw, message);
        if (result != 0) {
            keyed = false;
            TheScreen().FatalInternalError("Unable to fit a cracked opcode", message);
        }
        // The label goes with its slot; setting it through the label setter would refuse the slot just set.
        if (const ETpuSymbolRef* label = opcode.GetFieldSymbol(f)) {
            copy.SetFieldSymbol(f, std::make_unique<ETpuSymbolRef>(*label));
        }
    }
    if (FitDefault(copy) != 0 || copy.GetCrackedWord(word) != 0) {
        keyed = false;
        TheScreen().FatalInternalError("Unable to fit a cracked opcode", "");
    }
    // A fit that reported a message is not stored, so that the next call reports it again.
    if (keyed && TheScreen().CountSum() == reported) {
        entry.hash = hash;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&key);
        entry.key.assign(bytes, bytes + key.Bytes());
        entry.word = word;
    }
    return 0;
}

} // namespace etpu_fit
