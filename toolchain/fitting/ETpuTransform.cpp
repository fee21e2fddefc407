/*
 * Changes opcodes through their field slots: a rewrite finds the bus or field value it needs in
 * the tables behind T(), clears the old field and sets the new one. Register changes, combining
 * and splitting first work out whether the change is possible, so that test-only mode can stop
 * just before the first write. Splitting is driven by a table of rows, each naming the fields that
 * travel together. Copies take another path: the opcode is fitted to a word, the word is cracked
 * into the copy, and the word is then cracked and fitted again in each format to check that the
 * same fields come back.
 */
#include "toolchain/fitting/ETpuTransform.h"

#include "common/Screen.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuFitSupport.h"
#include "toolchain/fitting/ETpuFitText.h"
#include "toolchain/fitting/ETpuQueries.h"

#include <cstdio>
#include <memory>
#include <string>

namespace etpu_fit {

namespace {

// A setter that can only fail through a broken table.
void SetOrDie(ETpuOpcode& op, int32_t value, const char* failure) {
    const char* message = nullptr;
    if (op.SetFieldValue(value, message) != 0) {
        TheScreen().FatalInternalError(failure, "");
    }
}

// The field to clear is looked up from the new value itself, so a caller passes only the value.
// ChangeDst relies on this: one call serves for a PD value as well as for an ABD value.
void ReplaceOrDie(ETpuOpcode& op, int32_t value, const char* failure) {
    op.ClearField(T().FieldOfValue(value));
    SetOrDie(op, value, failure);
}

// The operations whose operands may change buses.
bool Commutes(const ETpuOpcode& op) {
    switch (ValueOf(op, EIF_ALU)) {
    case EIV_ALU_ADD:
    case EIV_ALU_OR:
    case EIV_ALU_XOR:
    case EIV_ALU_AND:
    case EIV_ALU_MUL_S24:
    case EIV_ALU_MUL_U24:
    case EIV_ALU_MAC_S24:
    case EIV_ALU_MAC_U24:
    case EIV_ALU_ADD_SHL1:
    case EIV_ALU_ADD_SHR1:
    case EIV_ALU_ADD_ROR1:
        break;
    default:
        return false;
    }
    // A listed operation still keeps its operands in place when BINV, SEXT or a size 8 or 16 ASCE
    // is present. Other ASCE values do not stop the exchange.
    return !op.HasField(EIF_BINV) && !op.HasField(EIF_SEXT) && !op.HasValue(EIV_ASCE_SIZE8) &&
           !op.HasValue(EIV_ASCE_SIZE16);
}

// The register table gives slices of p ids of their own, apart from ERG_P, so ChangeSrc asks this
// in addition to comparing registers.
bool IsPPart(int32_t abs) {
    return abs == EIV_ABS_P_31_16 || abs == EIV_ABS_P_15_0 || abs == EIV_ABS_P_23_16 ||
           abs == EIV_ABS_P_15_8 || abs == EIV_ABS_P_7_0;
}

// ---------------------------------------------------------------------------------------------------------
// Combining.

bool SameLabel(const ETpuSymbolRef* a, const ETpuSymbolRef* b) {
    // Two missing labels count as equal, while a label never equals a missing one.
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    // The offset counts too: the same variable with offsets 0 and 4 gives two different labels.
    return a->scope == b->scope && a->name == b->name && a->offset == b->offset;
}

// Whether the two RAM accesses are the 8- and 24-bit halves of one 32-bit access.
bool RamAccessesMerge(const ETpuOpcode& first, const ETpuOpcode& second) {
    // Without the first test, two opcodes that both lack RW would compare as equal here and pass
    // for a pair of accesses.
    if (!first.HasField(EIF_RW) || ValueOf(first, EIF_RW) != ValueOf(second, EIF_RW)) {
        return false;
    }
    bool bothP = first.HasValue(EIV_PD_P) && second.HasValue(EIV_PD_P);
    // The zero case is accepted for writes only: two zero writes of 8 and 24 bits equal one zero
    // write of 32 bits.
    bool bothZero =
        first.HasValue(EIV_ZRO_ZERO) && second.HasValue(EIV_ZRO_ZERO) && second.HasValue(EIV_RW_WRITE);
    if ((!bothP && !bothZero) || first.HasField(EIF_STC) || second.HasField(EIF_STC)) {
        return false;
    }
    int32_t a = ValueOf(first, EIF_RSIZ);
    int32_t b = ValueOf(second, EIF_RSIZ);
    if (!((a == EIV_RSIZ_INT8 && b == EIV_RSIZ_INT24) || (a == EIV_RSIZ_INT24 && b == EIV_RSIZ_INT8))) {
        return false;
    }
    if (ValueOf(first, EIF_ZRO) != ValueOf(second, EIF_ZRO)) {
        return false;
    }
    // Only these three address fields can merge; an access with another one, such as AID_2_0,
    // leaves field at 0 and is refused. The raw addresses must match: an INT8 and an INT24 access
    // that both hold raw address 5 merge, those with 5 and 6 do not.
    int32_t field = first.HasField(EIF_AID_6_0)          ? EIF_AID_6_0
                    : first.HasField(EIF_AID_7_0)        ? EIF_AID_7_0
                    : first.HasField(EIF_AID_6_0_ENGINE) ? EIF_AID_6_0_ENGINE
                                                         : 0;
    // Two variables that are not placed yet both have address 0; only their labels tell them apart.
    return field != 0 && second.HasField(field) && first.Slot(field).raw == second.Slot(field).raw &&
           SameLabel(first.GetFieldSymbol(field), second.GetFieldSymbol(field));
}

// ---------------------------------------------------------------------------------------------------------
// Splitting: the rows in the order in which sub-instructions are taken off.

constexpr int32_t kMaxSplitFields = 20;
// A row applies when its trigger field is set and each nonzero entry of required is a value the
// opcode holds. The fields array has one spare element, so even a full list of 20 ends with 0.
struct SplitRow {
    int32_t trigger;
    int32_t required[2];
    int32_t fields[kMaxSplitFields + 1]; // 0 ends the list
};

// The rows for RAM accesses differ in their trigger but move this same group, so whichever of them
// is chosen takes the whole access along.
#define VREX_RAM_GROUP                                                                                       \
    EIF_RW, EIF_PD, EIF_ZRO, EIF_AID_7_0, EIF_AID_6_0, EIF_AID_2_0, EIF_AID_6_0_ENGINE, EIF_STC, EIF_FLS,    \
        EIF_RD, EIF_RSIZ

// Order matters because SplitOffSubInstr takes the second matching row. With STC, PD_P, ABD_DIOB
// and an ALU operation, the early STC row is the first match and the ALU row the second, so the
// ALU part leaves and the access stays. Without that early row the ALU row would come first and
// the access would leave. Each row lists its own trigger among its fields, so a split always
// removes the match that caused it.
constexpr SplitRow kSplitTable[] = {
    {EIF_FLC, {}, {EIF_FLC, EIF_FLC_2_2, EIF_FLC_1_0, EIF_FLC_FLAGS, EIF_FLC_FLAGS2}},
    {EIF_STC, {EIV_PD_P, EIV_ABD_DIOB}, {VREX_RAM_GROUP}},
    {EIF_SRC, {}, {EIF_SRC}},
    {EIF_ALU,
     {},
     {EIF_ABS, EIF_BBS, EIF_ALU, EIF_ABD, EIF_CCS, EIF_CCSV, EIF_CIN, EIF_BINV, EIF_ASCE, EIF_SRC, EIF_SEXT}},
    {EIF_AID_7_0, {}, {VREX_RAM_GROUP}},
    {EIF_AID_6_0, {}, {VREX_RAM_GROUP}},
    {EIF_AID_2_0, {}, {VREX_RAM_GROUP}},
    {EIF_AID_6_0_ENGINE, {}, {VREX_RAM_GROUP}},
    {EIF_STC, {}, {VREX_RAM_GROUP}},
    {EIF_SMPR, {}, {EIF_SMPR, EIF_FL}},
    {EIF_MRLA, {}, {EIF_MRLA}},
    {EIF_ERWA, {}, {EIF_ERWA}},
    {EIF_MRLB, {}, {EIF_MRLB}},
    {EIF_ERWB, {}, {EIF_ERWB}},
    {EIF_MRLE, {}, {EIF_MRLE}},
    {EIF_OPACA, {}, {EIF_OPACA}},
    {EIF_OPACB, {}, {EIF_OPACB}},
    {EIF_TBSA, {}, {EIF_TBSA}},
    {EIF_TBS_B, {}, {EIF_TBS_B}},
    {EIF_LSR, {}, {EIF_LSR}},
    {EIF_PDCM, {}, {EIF_PDCM}},
    {EIF_IPACA, {}, {EIF_IPACA}},
    {EIF_IPACB, {}, {EIF_IPACB}},
    {EIF_MTD, {}, {EIF_MTD}},
    {EIF_PSC_PSCS, {}, {EIF_PSC_PSCS}},
    {EIF_TDL, {}, {EIF_TDL}},
    {EIF_CIRC, {}, {EIF_CIRC}},
    {EIF_BCC, {}, {EIF_JC, EIF_BCC, EIF_FLS, EIF_BCF, EIF_BAF_13_0}},
    {EIF_RTN, {}, {EIF_RTN, EIF_FLS}},
    {EIF_RD, {}, {EIF_RD, EIF_FLS}},
    {EIF_END, {}, {EIF_END}},
};
// Adding or removing a row needs this count changed with it.
static_assert(std::size(kSplitTable) == 31);

#undef VREX_RAM_GROUP

bool RowMatches(const ETpuOpcode& op, const SplitRow& row) {
    if (!op.HasField(row.trigger)) {
        return false;
    }
    for (int32_t value : row.required) {
        if (value != 0 && !op.HasValue(value)) {
            return false;
        }
    }
    return true;
}

bool RowMoves(const SplitRow& row, int32_t field) {
    for (int32_t k = 0; k < kMaxSplitFields && row.fields[k] != 0; ++k) {
        if (row.fields[k] == field) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Copies.

void GiveBranchLabel(ETpuOpcode& op, const char* scope, const char* name) {
    const char* message = nullptr;
    // After a crack this field holds the bits of the word. They give way to the label, so that the
    // destination is again known by scope and name; value and extra are both passed as 0.
    op.ClearField(EIF_BAF_13_0);
    if (SetFieldLabel(EIF_BAF_13_0, op, scope, name, 0, 0, message) != 0) {
        TheScreen().FatalInternalError("Unable to duplicate a field's label???", message);
    }
}

void Crack(ETpuOpcode& op, uint32_t word, const char* failure) {
    if (op.CrackOpcode(word, false) != 0) {
        TheScreen().Unrecoverable(failure, "");
    }
}

// Which fields are set, apart from those that a fit or a crack sets by itself.
bool SameFieldsSet(const ETpuOpcode& a, const ETpuOpcode& b) {
    // Only the presence of fields is compared, not their contents: two opcodes that both have ABS
    // set agree here even if they read different registers. Counting starts at 1 because 0 stands
    // for no field.
    for (int32_t f = 1; f < kETpuFieldCount; ++f) {
        if (f == EIF_NOP || f == EIF_FORMAT_FORCED || f == EIF_FORMAT_CRACKED) {
            continue;
        }
        if (a.HasField(f) != b.HasField(f)) {
            return false;
        }
    }
    return true;
}

// A mismatch is printed and the program goes on, unlike a failed crack or fit.
void ReportMismatch(const char* label, const ETpuOpcode& passed, const ETpuOpcode& other) {
    char position[64];
    std::snprintf(position, sizeof position, " Addr 0x%02X, %d'th instruction", 0u, 0);
    char first[kFieldPrintSize + 1];
    char second[kFieldPrintSize + 1];
    FieldPrint(passed, first, sizeof first);
    FieldPrint(other, second, sizeof second);
    std::printf("------------------------------------------------------------\n    %s  %s\n    %s\n    %s\n",
                label, position, first, second);
}

// The fitted word of the scratch opcode, cracked again, against the copy.
void CheckRefit(const ETpuOpcode& scratch, const ETpuOpcode& copy, const char* label) {
    uint32_t fitted = 0;
    scratch.GetCrackedWord(fitted);
    // A fresh opcode is used so that the comparison sees only what the fitted bits say, not what
    // the caller put into the scratch opcode beforehand.
    ETpuOpcode again;
    Crack(again, fitted, "Unable to crack an opcode (Second Crack)\nETpuOpcode::GetCopy();");
    if (!SameFieldsSet(copy, again)) {
        ReportMismatch(label, copy, again);
    }
}

} // namespace

int32_t SourceRegister(int32_t busValue) {
    return T().SourceToReg(busValue);
}

// ---------------------------------------------------------------------------------------------------------
// Registers.

int32_t ChangeDst(ETpuOpcode& opcode, int32_t registerId, bool testOnly) {
    // ASCE can make the operation conditional, and then the destination keeps its former contents
    // when the condition fails. Only the two size values let the change through.
    if (opcode.HasField(EIF_ASCE) && !opcode.HasValue(EIV_ASCE_SIZE8) && !opcode.HasValue(EIV_ASCE_SIZE16)) {
        return 1;
    }
    bool ramRead = opcode.HasValue(EIV_RW_READ);
    bool alu = opcode.HasField(EIF_ALU);
    // A read always loads p or diob; with the ALU result moving elsewhere it would lose its register.
    if (ramRead && alu) {
        return 1;
    }
    // At most one of the two cases below applies, since a read together with an ALU operation was
    // refused above. The value stays 0 when neither applies or when the table has no bus value for
    // the register, and 0 means not possible.
    int32_t value = 0;
    if (ramRead) {
        value = ETpuTables::RegToPd(registerId);
    }
    if (alu) {
        value = T().RegToAbd(registerId);
    }
    if (testOnly || value == 0) {
        return value == 0 ? 1 : 0;
    }
    ReplaceOrDie(opcode, value, "Unable to Change Destination");
    return 0;
}

// Replaces the register an opcode reads. For ALU operations both new bus values are worked out in
// locals first, so every answer of 1 leaves the opcode as it was and test-only mode passes through
// the same checks.
int32_t ChangeSrc(ETpuOpcode& opcode, int32_t oldRegister, int32_t newRegister, bool testOnly) {
    if (opcode.HasValue(EIV_RW_WRITE)) {
        // A RAM write takes its data from p or diob, chosen by PD. The old register is not
        // compared with PD, so the caller must already know that the write uses it. With STC set,
        // diob cannot be replaced.
        if ((newRegister != ERG_P && newRegister != ERG_DIOB) ||
            (oldRegister == ERG_DIOB && opcode.HasField(EIF_STC))) {
            return 1;
        }
        if (!testOnly) {
            ReplaceOrDie(opcode, ETpuTables::RegToPd(newRegister),
                         "Unable to Change RAM Destination, ETpuOpcode::ChangeSrc()");
        }
        return 0;
    }
    // An immediate or a constant zero on a bus also maps to ERG_NONE, so without this test such an
    // operand would be taken for the old register.
    if (!opcode.HasField(EIF_ALU) || oldRegister == ERG_NONE) {
        return 1;
    }
    const int32_t abs = ValueOf(opcode, EIF_ABS);
    const int32_t bbs = ValueOf(opcode, EIF_BBS);
    // Both buses may read the old register, and then both change. When neither does, and no slice
    // of p is involved, the answer is 0 and nothing is written.
    const bool oldOnA = SourceRegister(abs) == oldRegister;
    const bool oldOnB = SourceRegister(bbs) == oldRegister;
    int32_t newAbs = abs;
    int32_t newBbs = bbs;
    if (oldOnA) {
        newAbs = T().RegToAbs(newRegister);
        if (newAbs == 0) {
            return 1;
        }
    }
    // The A bus reads part of p, which would still be the old p.
    if (oldRegister == ERG_P && !oldOnA && IsPPart(abs)) {
        return 1;
    }
    if (oldOnB) {
        newBbs = T().RegToBbs(newRegister);
        if (newBbs == 0) {
            // Only p, diob, sr and a reach the B bus: the operands change buses instead.
            if (oldOnA || !Commutes(opcode)) {
                return 1;
            }
            // Example: p on the A bus plus a on the B bus, with a to become d. The B bus cannot
            // read d, so d goes to the A bus and p to the B bus. Had the A bus read creg, creg
            // could not move to the B bus and the answer would be 1.
            newAbs = T().RegToAbs(newRegister);
            newBbs = T().RegToBbs(SourceRegister(abs));
            if (newAbs == 0 || newBbs == 0) {
                return 1;
            }
        }
    }
    if (testOnly) {
        return 0;
    }
    // Only a bus whose value differs is rewritten, so an immediate on an untouched B bus keeps its
    // slot.
    if (newAbs != abs) {
        ReplaceOrDie(opcode, newAbs, "Unable to Change A-Bus-Source, ETpuOpcode::ChangeSrc()");
    }
    if (newBbs != bbs) {
        ReplaceOrDie(opcode, newBbs, "Unable to Change B-Bus-Source, ETpuOpcode::ChangeSrc()");
    }
    return 0;
}

// CCS and CCSV both specify flag sampling, so either one blocks a new value.
int32_t SetFlagSampleIfFree(ETpuOpcode& opcode, int32_t value, bool testOnly) {
    if (opcode.HasField(EIF_CCS) || opcode.HasField(EIF_CCSV)) {
        return 1;
    }
    if (testOnly) {
        // The setter is not called here; the test only asks whether the table knows a field for
        // the value.
        return T().FieldOfValue(value) != 0 ? 0 : 1;
    }
    const char* message = nullptr;
    return opcode.SetFieldValue(value, message);
}

int32_t SetAsceIfFree(ETpuOpcode& opcode, int32_t value, bool testOnly) {
    if (opcode.HasField(EIF_ASCE)) {
        return 1;
    }
    if (testOnly) {
        return T().FieldOfValue(value) != 0 ? 0 : 1;
    }
    const char* message = nullptr;
    return opcode.SetFieldValue(value, message);
}

int32_t DecrementSaveState(ETpuOpcode& opcode) {
    if (!opcode.HasValue(EIV_ABD_DIOB)) {
        TheScreen().Unrecoverable("Attempting to change the SaveState, but the BBS!=DIOB???", "");
    }
    if (!opcode.HasValue(EIV_ABS_B)) {
        TheScreen().Unrecoverable("Attempting to change the SaveState, but the ABS!=A???", "");
    }
    if (!opcode.HasImmediate()) {
        TheScreen().Unrecoverable("Attempting to change the SaveState, but the BBS!=IMM???", "");
    }
    const char* message = nullptr;
    // The subtraction wraps within 24 bits: 0x10 becomes 0x0C, and 0 becomes 0xFFFFFC, which is -4
    // in 24 bits.
    uint32_t immediate = (opcode.Slot(EIF_BBS).raw - 4u) & 0xFFFFFFu;
    opcode.ReplaceFieldConst(EIF_BBS, immediate, true, message);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Program flow.

int32_t ConvertGotoToEndOrReturn(ETpuOpcode& opcode, bool toEnd) {
    if (!opcode.HasField(EIF_BAF_13_0)) {
        TheScreen().FatalInternalError("A Change of a GOTO to a END is not a GOTO ???", "");
    }
    // The whole branch goes, including its condition and flush setting, so that nothing of the
    // jump remains beside the end or return set below.
    for (int32_t f : {EIF_BAF_13_0, EIF_BCC, EIF_BCC_5_5, EIF_BCC_4_0, EIF_FLS, EIF_BCF, EIF_JC}) {
        opcode.ClearField(f);
    }
    if (toEnd) {
        SetOrDie(opcode, EIV_END_END, "Unexpectadly, unable to change a GOTO to an END");
    } else {
        SetOrDie(opcode, EIV_RD_RETURN, "Unexpectadly, unable to change a GOTO to a RETURN");
        // The flush setting of the goto was cleared above, so the return is flushed whatever the
        // goto had.
        SetOrDie(opcode, EIV_FLS_FLUSH, "Unexpectadly, unable to change a GOTO to a FLUSH(RTN)");
    }
    return 0;
}

int32_t CopyGotoTarget(ETpuOpcode& opcode, const ETpuOpcode& other, bool testOnly) {
    if (!opcode.HasField(EIF_BAF_13_0) || !other.HasField(EIF_BAF_13_0)) {
        TheScreen().FatalInternalError("A Change of a GOTO to another goto, yet one is not a GOTO ???", "");
    }
    const ETpuSymbolRef* mine = opcode.GetFieldSymbol(EIF_BAF_13_0);
    const ETpuSymbolRef* theirs = other.GetFieldSymbol(EIF_BAF_13_0);
    if (mine == nullptr || theirs == nullptr) {
        return 1;
    }
    if (testOnly) {
        return 0;
    }
    // Starting from a copy of the opcode's own label keeps its remaining members, such as the
    // offset; only scope and name come from the other. The opcode then takes ownership of the new
    // label, and the other opcode's label is not shared.
    auto label = std::make_unique<ETpuSymbolRef>(*mine);
    label->scope = theirs->scope;
    label->name = theirs->name;
    opcode.SetFieldSymbol(EIF_BAF_13_0, std::move(label));
    return 0;
}

// The opcode must hold an explicit no-flush value. One without FLS, or one already flushed, ends
// the program, so callers test first; ConvertToNoFlush has the mirrored rule.
int32_t ConvertToYesFlush(ETpuOpcode& opcode) {
    if (!opcode.HasValue(EIV_FLS_NO_FLUSH)) {
        TheScreen().FatalInternalError("ConvertToYesFlush(); but opcode is not no_flushed???", "");
    }
    ReplaceOrDie(opcode, EIV_FLS_FLUSH, "ConvertToYesFlush(); cannot convert to yes flushed???");
    return 0;
}

int32_t ConvertToNoFlush(ETpuOpcode& opcode) {
    if (!opcode.HasValue(EIV_FLS_FLUSH)) {
        TheScreen().FatalInternalError("ConvertToNoFlush(); but opcode is not flushed???", "");
    }
    ReplaceOrDie(opcode, EIV_FLS_NO_FLUSH, "ConvertToNoFlush(); cannot convert to No flushed???");
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Combining and splitting.

int32_t CombineCracked(const ETpuOpcode& first, ETpuOpcode& second, bool testOnly) {
    if (first.State() != 0) {
        TheScreen().FatalInternalError("Can only combine CRACKED opcodes", "");
    }
    const bool merged = RamAccessesMerge(first, second);
    // For merged accesses the fields from AID_7_0 to STC stay as the second opcode has them and do
    // not count as conflicts. This depends on the order of the field ids: the RAM fields that both
    // halves hold must lie within that range.
    auto copied = [&](int32_t f) {
        return first.HasField(f) && !(merged && f >= EIF_AID_7_0 && f <= EIF_STC);
    };
    // Every conflict is found before anything changes.
    for (int32_t f = 1; f <= EIF_FORMAT_BIASED; ++f) {
        // The biased format is the one field that both may hold; the first opcode's slot then
        // replaces the second's.
        if (copied(f) && second.HasField(f) && f != EIF_FORMAT_BIASED) {
            return 1;
        }
    }
    if (testOnly) {
        return 0;
    }
    second.ClearField(EIF_INVALID); // unfitted, as the first is
    if (merged) {
        // 8 and 24 bits make 32. The address needs no change, because RamAccessesMerge accepted
        // the pair only with equal addresses and labels.
        ReplaceOrDie(second, EIV_RSIZ_INT32, "Unable to set RSIZ int32, ETpuOpcode::CombineCracked()");
        // If either half recorded a portion of p, the joined access covers all of it, bits 31 to
        // 0.
        if (first.PPortion() != EPP_NONE || second.PPortion() != EPP_NONE) {
            second.SetPPortion(EPP_31_0);
        }
    } else if (first.HasField(EIF_RW)) {
        second.SetPPortion(first.PPortion());
    }
    // The operation width belongs to the ALU operation and is no field, so the loop below would
    // not carry it. The conflict check has already ensured that only one of the two opcodes has an
    // ALU operation.
    if (first.HasField(EIF_ALU)) {
        second.SetOperationWidth(first.OperationWidth());
    }
    for (int32_t f = 1; f <= EIF_FORMAT_BIASED; ++f) {
        if (copied(f)) {
            second.CopySlot(f, first);
        }
    }
    return 0;
}

// Takes off the second sub-instruction found in table order and leaves the first. With FLC, an ALU
// operation and AID_7_0 set, the first call moves the ALU fields and the next one the RAM access,
// after which FLC remains.
int32_t SplitOffSubInstr(ETpuOpcode& opcode, ETpuOpcode& newOpcode, bool testOnly) {
    const SplitRow* second = nullptr;
    int32_t matches = 0;
    for (const SplitRow& row : kSplitTable) {
        if (RowMatches(opcode, row) && ++matches == 2) {
            second = &row;
            break;
        }
    }
    if (second == nullptr) {
        return 1;
    }
    if (testOnly) {
        return 0;
    }
    // The new opcode loses its former contents here, before any field is read, so it must not be
    // the same object as the opcode being split. Both parts keep the same source position.
    newOpcode.Reset();
    newOpcode.SetSourcePosition(opcode.SourceFile().c_str(), opcode.SourceLine(), opcode.SourcePosition());
    for (int32_t k = 0; k < kMaxSplitFields && second->fields[k] != 0; ++k) {
        int32_t f = second->fields[k];
        if (opcode.HasField(f)) {
            newOpcode.CopySlot(f, opcode);
            opcode.ClearField(f);
        }
    }
    // What the tool chain keeps about the RAM access and the operation goes with them.
    if (RowMoves(*second, EIF_RW)) {
        newOpcode.SetPPortion(opcode.PPortion());
        opcode.SetPPortion(EPP_NONE);
    }
    if (RowMoves(*second, EIF_ALU)) {
        newOpcode.SetOperationWidth(opcode.OperationWidth());
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Copies.

int32_t GetCopy(const ETpuOpcode& opcode, ETpuOpcode& copy) {
    uint32_t word = 0;
    if (FitCracked(opcode, word) != 0) {
        return 1;
    }
    // Taken before the copy is cleared: the two may be one opcode.
    const char* scope = nullptr;
    const char* name = nullptr;
    bool labelled = GetBranchLabel(opcode, scope, name) == 0;
    const std::string labelScope = labelled ? scope : "";
    const std::string labelName = labelled ? name : "";
    const std::string file = opcode.SourceFile();
    const int32_t line = opcode.SourceLine();
    const int32_t position = opcode.SourcePosition();
    const int32_t portion = opcode.PPortion();
    const int32_t width = opcode.OperationWidth();
    DiagGetCopy(labelled ? labelName.c_str() : nullptr, copy, word, labelScope.c_str());
    // The word carries neither the source position nor the portion of p nor the operation width,
    // so they are restored by hand. This must follow DiagGetCopy, which resets the copy.
    copy.SetSourcePosition(file.c_str(), line, position);
    copy.SetPPortion(portion);
    copy.SetOperationWidth(width);
    return 0;
}

void DiagGetCopy(const char* labelName, ETpuOpcode& copy, uint32_t word, const char* labelScope) {
    copy.Reset();
    Crack(copy, word, "Unable to crack an opcode (First Crack)\nETpuOpcode::DiagGetCopy();");
    if (labelName != nullptr) {
        GiveBranchLabel(copy, labelScope, labelName);
    }

    // The word, cracked and fitted again, must come back with the same fields.
    ETpuOpcode scratch;
    scratch.CrackOpcode(word, false);
    if (labelName != nullptr) {
        GiveBranchLabel(scratch, labelScope, labelName);
    }
    if (FitDefault(scratch) != 0) {
        TheScreen().FatalInternalError("   Unable to get copy of eTPU opcode", "");
    }
    CheckRefit(scratch, copy, "Fields Mismatch:  DiagGetCopy: Passed != Default");

    // And so must it in every format that it fits when forced.
    int32_t fits = 0;
    // Each pass cracks the word afresh, so the branch label has to be given again each time.
    for (int32_t format = 0; format < kETpuFormatCount; ++format) {
        scratch.CrackOpcode(word, false);
        // A forced format that the crack itself set and did not mark as soft is kept; otherwise
        // the format of this pass is forced.
        if (!scratch.HasField(EIF_FORMAT_FORCED) || scratch.Slot(EIF_FORMAT_FORCED).soft != 0) {
            const char* message = nullptr;
            scratch.ClearField(EIF_FORMAT_FORCED);
            scratch.SetFieldConst(EIF_FORMAT_FORCED, static_cast<uint32_t>(format), message);
        }
        if (labelName != nullptr) {
            GiveBranchLabel(scratch, labelScope, labelName);
        }
        // A format that cannot hold these fields is no error. Only a word that fits in none of
        // them ends the program.
        if (FitDefault(scratch) != 0) {
            continue;
        }
        ++fits;
        CheckRefit(scratch, copy, "Field Mismatch, DiagGetCopy: AllFormatsChk");
    }
    if (fits == 0) {
        TheScreen().FatalInternalError("Force Fit Test Fail", "");
    }
}

// Only the cracked-format slot is taken from the copy. The other fields stay in place, which keeps
// their labels: the copy was made from a bare word and holds no label but that of a branch.
int32_t Refit(ETpuOpcode& opcode) {
    opcode.ClearField(EIF_FORMAT_CRACKED);
    ETpuOpcode copy;
    if (GetCopy(opcode, copy) != 0) {
        return 1;
    }
    opcode.CopySlot(EIF_FORMAT_CRACKED, copy);
    return opcode.PostCrackOpcode(false);
}

} // namespace etpu_fit
