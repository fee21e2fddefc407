/*
 * Checks how an ETpuOpcode turns 32-bit eTPU microinstruction words into fields and back, how it
 * derives the operations that carry them out, and how its setters guard the fields. Most tests
 * build a word from a format and named field patterns, crack it, then read three results: the
 * field slots, the ranks in the sub-operation list, and the precomputed numbers in m_exec. The raw
 * tests stop after the split into fields and assemble the word again, so the format tables are
 * checked in both directions. Later tests drive the setters, labels, copies and resets directly,
 * and the death tests expect the process to exit. Cracking with simulate true is what fills the
 * sub-operation list, so tests that look at ranks depend on it.
 */
#include "common/Screen.h"
#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/tests/ETpuTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using etpu_test::FatalPattern;
using etpu_test::PrepareToDie;
using etpu_test::Word;

namespace {

const ETpuTables& T() {
    return TheETpuTables();
}

// Fields come out in ascending field number, so an expected list must be written in that order.
// The scan starts at 0, the number that ends the table lists, so a slot stored there by mistake
// would show up as well.
std::vector<int32_t> PresentFields(const ETpuOpcode& op) {
    std::vector<int32_t> fields;
    for (int32_t f = 0; f < kETpuFieldCount; ++f) {
        if (op.HasField(f)) {
            fields.push_back(f);
        }
    }
    return fields;
}

// Keeps list order and duplicates, so comparing the result with an expected vector checks the
// sorting and how many times an operation was added, not merely that it is there.
std::vector<int32_t> Ranks(const ETpuOpcode& op) {
    std::vector<int32_t> ranks;
    for (const ETpuSubOpNode& n : op.FuncList()) {
        ranks.push_back(n.rank);
    }
    return ranks;
}

bool HasRank(const ETpuOpcode& op, int32_t rank) {
    std::vector<int32_t> r = Ranks(op);
    return std::find(r.begin(), r.end(), rank) != r.end();
}

// Folds the status into the result: GetFieldValue returns nonzero for an absent field, and that
// becomes -1, so one EXPECT_EQ covers both presence and value.
int32_t Value(const ETpuOpcode& op, int32_t field) {
    int32_t v = -1;
    return op.GetFieldValue(field, v) == 0 ? v : -1;
}

bool HasRepeatedPlacement(int32_t format) {
    std::set<int32_t> seen;
    const ETpuFormatRow& row = g_eTpuFormatTable[format];
    // A placement row ends at the first entry with field 0 or at kETpuMaxPlacements. The bound is
    // tested first so that a full row is not read past its end.
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        // insert().second is false when the field was already in the set, which means that the
        // format places it twice.
        if (!seen.insert(row.placements[a].field).second) {
            return true;
        }
    }
    return false;
}

// Cracks a word into raw fields only.
void CrackRaw(ETpuOpcode& op, uint32_t word) {
    // The format has to be stored before the crack, because CrackToRawFields is given just the
    // word. The ASSERT macros need a function returning void and leave this helper alone when they
    // fail; the calling test carries on.
    op.Reset();
    const char* message = nullptr;
    ASSERT_EQ(op.SetFieldConst(EIF_FORMAT_CRACKED, static_cast<uint32_t>(T().FormatOfOpcode(word)), message),
              0);
    ASSERT_EQ(op.CrackToRawFields(word), 0);
}

// Fields to word to fields, in every format.
TEST(ETpuOpcodeRaw, FieldsToWordToFieldsInEveryFormat) {
    // The fixed seed makes each run draw the same patterns, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (int32_t format = 0; format < kETpuFormatCount; ++format) {
        SCOPED_TRACE(g_eTpuFormatTable[format].name);
        const ETpuFormatRow& row = g_eTpuFormatTable[format];
        for (int32_t round = 0; round < 50; ++round) {
            ETpuOpcode built;
            const char* message = nullptr;
            for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
                const ETpuPlacement& p = row.placements[a];
                // A shift of 32 or more lies outside the word, so such a placement can carry no
                // bits and is left out here and in the comparison below. The HasField test matters
                // for formats that place a field twice: SetFieldConst refuses a field that is
                // already set.
                if (p.shift < 32 && !built.HasField(p.field)) {
                    // The mask keeps the random number within the field's width; SetFieldConst
                    // returns 1 for a constant that is too large.
                    ASSERT_EQ(built.SetFieldConst(p.field, rng() & T().FieldMask(p.field), message), 0);
                }
            }
            uint32_t word = 0;
            ASSERT_EQ(built.AssembleRawFields(format, word), 0);
            // Whatever the fields hold, the fixed bits of the format must still identify it, or
            // the word would be cracked by another row.
            EXPECT_EQ(T().FormatOfOpcode(word), format);
            ETpuOpcode back;
            CrackRaw(back, word);
            for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
                const ETpuPlacement& p = row.placements[a];
                if (p.shift >= 32) {
                    continue;
                }
                ASSERT_TRUE(back.HasField(p.field));
                EXPECT_EQ(back.RawValue(p.field), built.RawValue(p.field)) << T().FieldName(p.field);
                // The slot keeps two things: the raw pattern, and the value number that the tables
                // give for this field and pattern.
                EXPECT_EQ(back.Slot(p.field).value, T().ValueOfPattern(p.field, built.RawValue(p.field)));
            }
            // Some values follow from the format itself and not from bits that the fields supply.
            // They must be present after the raw stage too.
            for (int32_t k = 0; k < kETpuMaxImplied && row.implied[k] != 0; ++k) {
                EXPECT_TRUE(back.HasValue(row.implied[k])) << row.implied[k];
            }
            EXPECT_FALSE(back.HasField(0));
        }
    }
}

// Starts from words instead of fields, so bit patterns that no setter would produce are covered as
// well.
TEST(ETpuOpcodeRaw, RandomWordsSurviveTheRawStage) {
    std::mt19937 rng(99);
    for (int32_t i = 0; i < 200000; ++i) {
        uint32_t word = static_cast<uint32_t>(rng());
        ETpuOpcode op;
        CrackRaw(op, word);
        int32_t format = T().FormatOfOpcode(word);
        uint32_t again = 0;
        ASSERT_EQ(op.AssembleRawFields(format, again), 0);
        // Where each field is placed once, the slots hold all the variable bits and the word must
        // come back exactly. With a repeated field, one slot cannot hold two differing bits, so
        // the words may differ and the fields of a second crack are compared instead.
        if (!HasRepeatedPlacement(format)) {
            ASSERT_EQ(again, word) << std::hex << word;
        } else {
            // RSV keeps the bit of its last placement only; that much comes back.
            ETpuOpcode second;
            CrackRaw(second, again);
            for (int32_t f = 0; f < kETpuFieldCount; ++f) {
                ASSERT_EQ(second.HasField(f), op.HasField(f));
                ASSERT_EQ(second.RawValue(f), op.RawValue(f));
                ASSERT_EQ(second.Slot(f).value, op.Slot(f).value);
            }
        }
    }
    // An opcode without fields: an unknown format is refused with 1, while E4 assembles to nothing
    // but the fixed one bits of its row.
    ETpuOpcode op;
    uint32_t word = 0;
    EXPECT_EQ(op.AssembleRawFields(kETpuNoFormat, word), 1);
    EXPECT_EQ(op.AssembleRawFields(EFMT_E4, word), 0);
    EXPECT_EQ(word, g_eTpuFormatTable[EFMT_E4].ones);
}

// The cracker's own tables name values of the fields they work on.
TEST(ETpuOpcodeTables, CrackTablesAreConsistent) {
    for (const ETpuUnityRow& row : g_eTpuUnityTable) {
        // The rows name value numbers; the tables say which field a value belongs to. A row whose
        // target lies outside the bus, ALU or ertA fields would make unification write to an
        // unrelated slot.
        int32_t target = T().FieldOfValue(row.target);
        EXPECT_TRUE(target == EIF_ABD || target == EIF_ABS || target == EIF_BBS || target == EIF_ALU ||
                    target == EIF_ERTA_EQ_MATCHA)
            << row.row;
        EXPECT_TRUE(row.condition >= 0 && row.condition <= 15) << row.row;
    }
    for (const ETpuQuiesceRow& row : g_eTpuQuiesceTable) {
        int32_t field = T().FieldOfValue(row.value);
        // For these three nil values a row may name a field other than the value's own; other rows
        // must agree with the tables.
        bool spreads = (row.value == EIV_FLC_NIL || row.value == EIV_RTN_NIL || row.value == EIV_RD_NIL);
        EXPECT_TRUE(field == row.field || spreads) << row.row;
    }
    std::set<int32_t> mdu;
    for (const ETpuMduRow& row : g_eTpuMduTable) {
        // 48 to 62 is 15 numbers, so the range check together with the set size of 15 below proves
        // that each MDU operation has a row. Two rows for one operation would not fail, since the
        // set merges them.
        EXPECT_TRUE(row.alu >= 48 && row.alu <= 62);
        mdu.insert(row.alu);
    }
    EXPECT_EQ(mdu.size(), 15u);
    std::set<int32_t> widths;
    for (const ETpuBusWidthRow& row : g_eTpuBusWidthTable) {
        int32_t field = T().FieldOfValue(row.value);
        EXPECT_TRUE(field == EIF_ABD || field == EIF_ABS || field == EIF_BBS) << row.row;
        // A bus value may have one row at most, so that looking up its width has a single answer.
        EXPECT_TRUE(widths.insert(row.value).second) << row.row;
        int32_t reg = T().ValueToReg(row.value);
        // Values that stand for a register must agree with the register table on the width.
        // Constants and reserved values have no register and skip the comparison.
        if (reg != kETpuNoRegister) {
            EXPECT_EQ(row.width, T().RegWidth(reg)) << row.row;
        }
    }
}

// Every word cracks; the result is self-consistent.
TEST(ETpuOpcodeCrack, NeverFails) {
    std::mt19937 rng(7);
    std::vector<uint32_t> words = {0u, 0xFFFFFFFFu, 0x4FFFFFFFu};
    // Adds two extreme words for each format, one with just the fixed ones set and one with all
    // bits set outside the fixed zeroes, so that no format depends on the random draw for its
    // coverage.
    for (const ETpuFormatRow& row : g_eTpuFormatTable) {
        words.push_back(row.ones);
        words.push_back(~row.zeroes);
    }
    for (int32_t i = 0; i < 100000; ++i) {
        words.push_back(static_cast<uint32_t>(rng()));
    }
    // The screen counters are shared by the whole process, and other tests may already have raised
    // them, so the check at the end is for no change and not for zero.
    int32_t errorsBefore = TheScreen().m_errors;
    int32_t internalBefore = TheScreen().m_internalErrors;
    size_t longest = 0;
    // One opcode is reused for all the words on purpose: anything that a crack left behind would
    // upset the checks on a later word.
    ETpuOpcode op;
    for (uint32_t word : words) {
        // Both modes must yield the same word and format. Without simulation the crack also has to
        // leave the sub-operation list and the reserved messages empty.
        for (bool simulate : {false, true}) {
            ASSERT_EQ(op.CrackOpcode(word, simulate), 0);
            uint32_t cracked = 0;
            ASSERT_EQ(op.GetCrackedWord(cracked), 0);
            ASSERT_EQ(cracked, word);
            ASSERT_TRUE(op.IsCrackFormat(T().FormatOfOpcode(word)));
            ASSERT_FALSE(op.HasField(EIF_FORMAT_FORCED));
            std::vector<int32_t> ranks = Ranks(op);
            // Equal ranks are allowed: is_sorted accepts neighbours that are the same, as when
            // several reserved fields each add a trap.
            ASSERT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
            if (!simulate) {
                ASSERT_TRUE(ranks.empty());
                ASSERT_EQ(op.m_exec.reservedMessages[0], nullptr);
            }
            longest = std::max(longest, ranks.size());
            // Encodings and part-fields are gone after a crack.
            for (int32_t f : {EIF_T2D, EIF_T2ABD, EIF_T4ABS, EIF_T4BBS, EIF_ALUOPI, EIF_ALUOP, EIF_SHF,
                              EIF_ABSE, EIF_ABDE, EIF_IMM_1_0, EIF_BCC_4_0, EIF_FLC_2_2, EIF_TDL_0_0,
                              EIF_MRLE_1_1, EIF_PSC_TDL_1_1, EIF_ERWA_0_0, EIF_CIRC_1_0, EIF_ALUOPI_4_4}) {
                ASSERT_FALSE(op.HasField(f)) << T().FieldName(f) << " in " << std::hex << word;
            }
        }
    }
    EXPECT_EQ(TheScreen().m_errors, errorsBefore);
    EXPECT_EQ(TheScreen().m_internalErrors, internalBefore);
    // The longest list seen must stay strictly below kETpuMaxSubOps, so a list of exactly that
    // length already fails here.
    EXPECT_LT(longest, static_cast<size_t>(kETpuMaxSubOps));
}

TEST(ETpuOpcodeCrack, NopWord) {
    ETpuOpcode op;
    op.CrackOpcode(0x4FFFFFFFu, true);
    EXPECT_TRUE(op.IsCrackFormat(EFMT_C1));
    // The NOP field replaces all the C1 channel fields: apart from the format nothing else is
    // present, and with no field left to act on, no operation is queued.
    EXPECT_EQ(PresentFields(op), (std::vector<int32_t>{EIF_NOP, EIF_FORMAT_CRACKED}));
    EXPECT_EQ(Value(op, EIF_NOP), EIV_NOP_FORCE);
    EXPECT_TRUE(op.FuncList().empty());
    // The same fields one bit away are no NOP.
    op.CrackOpcode(0x4FFFFFFEu, true);
    EXPECT_FALSE(op.HasField(EIF_NOP));
}

TEST(ETpuOpcodeCrack, AllOnesAndAllZeroes) {
    ETpuOpcode op;
    op.CrackOpcode(0xFFFFFFFFu, true);
    // In the all-ones word each field has its idle pattern, so the crack drops them all and keeps
    // just the format.
    EXPECT_EQ(PresentFields(op), (std::vector<int32_t>{EIF_FORMAT_CRACKED}));
    EXPECT_TRUE(op.FuncList().empty());
    // F1 with RSV bit 0 clear runs the bad-RSV operation, whatever the other RSV bits say.
    op.CrackOpcode(0xFFFFFFFEu, true);
    EXPECT_EQ(Value(op, EIF_RSV), EIV_RSV_BAD);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{222}));
    // Bit 28 is cleared here instead of bit 0, and no RSV field is left behind.
    op.CrackOpcode(0xEFFFFFFFu, true);
    EXPECT_FALSE(op.HasField(EIF_RSV));

    // A1 zero word: p = 0 + 0, return with flush.
    op.CrackOpcode(0u, true);
    EXPECT_EQ(PresentFields(op), (std::vector<int32_t>{EIF_ABD, EIF_ALU, EIF_ABS, EIF_BBS, EIF_FLS, EIF_RTN,
                                                       EIF_FORMAT_CRACKED}));
    EXPECT_EQ(Value(op, EIF_ABD), EIV_ABD_P);
    EXPECT_EQ(Value(op, EIF_ALU), EIV_ALU_ADD);
    EXPECT_EQ(Value(op, EIF_ABS), EIV_ABS_U24_0);
    EXPECT_TRUE(op.HasImmediate());
    EXPECT_EQ(op.RawValue(EIF_BBS), 0u);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{25, 50, 66, 86, 212}));
    // The three width numbers go together: 24 bits put the sign in bit 23 and give the mask 2^24 -
    // 1 = 0xFFFFFF.
    EXPECT_EQ(op.m_exec.signBit, 23);
    EXPECT_EQ(op.m_exec.opSize, 24);
    EXPECT_EQ(op.m_exec.opMask, 0xFFFFFF);
    EXPECT_EQ(op.m_exec.flagsSampled, 0);
    EXPECT_EQ(op.m_exec.flush, 1);
    EXPECT_EQ(op.m_exec.immediate, 0u);
}

TEST(ETpuOpcodeCrack, ImmediateFromItsParts) {
    // A1: the 24-bit immediate is spread over seven part-fields.
    uint32_t w = Word(EFMT_A1, {{EIF_IMM_23_16, 0xAB},
                                {EIF_IMM_15_13, 5},
                                {EIF_IMM_12_12, 1},
                                {EIF_IMM_11_9, 3},
                                {EIF_IMM_8_8, 1},
                                {EIF_IMM_7_2, 0x2D},
                                {EIF_IMM_1_0, 2},
                                {EIF_RTN, 1},
                                {EIF_T2D, 3}});
    ETpuOpcode op;
    op.CrackOpcode(w, true);
    // Each part shifted to its place: 0xAB0000 + 5<<13 (0xA000) + 1<<12 (0x1000) + 3<<9 (0x600) +
    // 1<<8 (0x100) + 0x2D<<2 (0xB4) + 2 = 0xABB7B6. The joined number ends up as the raw pattern
    // of BBS, with a copy in m_exec.
    EXPECT_EQ(op.RawValue(EIF_BBS), 0xABB7B6u);
    EXPECT_EQ(op.m_exec.immediate, 0xABB7B6u);
    EXPECT_EQ(Value(op, EIF_ABD), EIV_ABD_DIOB);
    // RTN 1 is the idle pattern and is dropped. FLS goes with it, whereas the zero word above,
    // which does return, keeps both.
    EXPECT_FALSE(op.HasField(EIF_RTN));
    EXPECT_FALSE(op.HasField(EIF_FLS));
}

// A2 fields for an add of an immediate to a with a standard destination a.
uint32_t A2Word(uint32_t imm, uint32_t t2abd = 0, uint32_t t4abs = 9, uint32_t abse = 1, uint32_t abde = 1) {
    // The parts add up to 16 bits (3+1+3+1+6+2), so bits of imm above 15 are masked away. T4ABS 9
    // and T2ABD 0 both mean a while ABSE and ABDE are 1; setting either of these to 0 selects the
    // alternate bus, on which the same numbers name other registers. CCS 1 leaves the flags
    // unsampled.
    return Word(EFMT_A2, {{EIF_IMM_15_13, (imm >> 13) & 7},
                          {EIF_IMM_7_2, (imm >> 2) & 0x3F},
                          {EIF_IMM_12_12, (imm >> 12) & 1},
                          {EIF_IMM_11_9, (imm >> 9) & 7},
                          {EIF_IMM_1_0, imm & 3},
                          {EIF_IMM_8_8, (imm >> 8) & 1},
                          {EIF_T4ABS, t4abs},
                          {EIF_T2ABD, t2abd},
                          {EIF_CCS, 1},
                          {EIF_ABSE, abse},
                          {EIF_ABDE, abde}});
}

// After a crack there is a single ABD and a single ABS value; the choice between standard and
// alternate bus no longer has a field of its own. Where an alternate encoding does a second thing,
// that gets its own field, like the ertA=matchA below.
TEST(ETpuOpcodeCrack, UnifiesStandardAndAlternateBuses) {
    ETpuOpcode op;
    op.CrackOpcode(A2Word(0), true);
    EXPECT_EQ(Value(op, EIF_ABD), EIV_ABD_A);
    EXPECT_EQ(Value(op, EIF_ABS), EIV_ABS_A);
    EXPECT_EQ(Value(op, EIF_ALU), EIV_ALU_ADD);
    EXPECT_TRUE(op.HasImmediate());
    EXPECT_EQ(op.RawValue(EIF_BBS), 0u);
    EXPECT_FALSE(op.HasField(EIF_CIN));
    EXPECT_EQ(op.m_exec.signBit, 23); // a + 16-bit immediate into a

    // Alternate destination and source: ertB/B -> b, P_15_0/ReadMatch's -> ((U8) 0) with ertA=matchA.
    op.CrackOpcode(A2Word(0x1234, 3, 5, 0, 0), true);
    EXPECT_EQ(Value(op, EIF_ABD), EIV_ABD_B);
    EXPECT_EQ(Value(op, EIF_ABS), EIV_ABS_U8_0);
    EXPECT_EQ(Value(op, EIF_ERTA_EQ_MATCHA), EIV_ERTA_EQ_MATCHA);
    EXPECT_TRUE(HasRank(op, 216));
    EXPECT_EQ(op.m_exec.signBit, 15); // b = ((U8) 0) + 16-bit

    // T2ABD "Nil/Rsvd-F" with the alternate destination is the reserved ABD.
    op.CrackOpcode(A2Word(1, 15, 9, 1, 0), true);
    EXPECT_EQ(Value(op, EIF_ABD), EIV_ABD_RESERVED);
    EXPECT_TRUE(HasRank(op, 112));
}

// B1 fields: END, SHF, CIN, BINV, T4BBS, RW, T4ABS, T2ABD, SRC, PD, RSV, CCS, AID[7:0].
uint32_t B1Word(uint32_t shf, uint32_t cin, uint32_t binv, uint32_t t4bbs, uint32_t t4abs = 15,
                uint32_t t2abd = 0, uint32_t ccs = 1) {
    // CIN and BINV are active low: cin 0 adds a carry of 1 and binv 0 inverts B. SHF 3 means no
    // shift, 0 shifts left and 1 shifts right; T4BBS 7 is nil. The defaults read ((u24) 0) on the
    // A bus (T4ABS 15), write a (T2ABD 0) and leave the flags alone (CCS 1).
    return Word(EFMT_B1, {{EIF_END, 1},
                          {EIF_SHF, shf},
                          {EIF_CIN, cin},
                          {EIF_BINV, binv},
                          {EIF_T4BBS, t4bbs},
                          {EIF_RW, 0},
                          {EIF_T4ABS, t4abs},
                          {EIF_T2ABD, t2abd},
                          {EIF_SRC, 1},
                          {EIF_PD, 0},
                          {EIF_RSV, 1},
                          {EIF_CCS, ccs},
                          {EIF_AID_7_0, 3}});
}

struct SpecialCase {
    const char* name;
    uint32_t word;
    int32_t alu;
    // The expected raw pattern of BBS after the crack, with any carry, inversion and shift already
    // folded in.
    uint32_t immediate;
    // cin and binv tell whether the cracked opcode still holds EIV_CIN_1 and EIV_BINV_INVERTED.
    // They are not the bits of the word, which have the opposite sense.
    bool cin;
    bool binv;
};

TEST(ETpuOpcodeCrack, SpecialConstants) {
    // With a nil B the crack computes the constant once and leaves a plain add. T2ABD 13 is an
    // 8-bit and 5 a 16-bit destination, so all ones becomes 0xFF or 0xFFFF. The inverted shift
    // gives 0xFFFFFF << 1 = 0x1FFFFFE, cut to 0xFFFFFE, and in 8 bits 0xFE. The shift folds away
    // just when A is zero: from a, (a + 1) << 1 has to remain ALU_ADD_SHL1 with immediate 1.
    const SpecialCase cases[] = {
        // Add with carry 1 on a zero immediate: immediate 1 without the carry.
        {"add carry", B1Word(3, 0, 1, 7), EIV_ALU_ADD, 1, false, false},
        // Add of an inverted zero with carry 0 from ((u24) 0): all ones of the destination.
        {"add all ones 24", B1Word(3, 1, 0, 7), EIV_ALU_ADD, 0xFFFFFF, false, false},
        {"add all ones 8", B1Word(3, 1, 0, 7, 15, 13), EIV_ALU_ADD, 0xFF, false, false},
        {"add all ones 16", B1Word(3, 1, 0, 7, 15, 5), EIV_ALU_ADD, 0xFFFF, false, false},
        // The same with the flags sampled stays as it is.
        {"add all ones sampled", B1Word(3, 1, 0, 7, 15, 0, 0), EIV_ALU_ADD, 0, false, true},
        // (0 + 1) << 1 is an add of 2.
        {"plus shift left carry", B1Word(0, 0, 1, 7), EIV_ALU_ADD, 2, false, false},
        // (0 + ~0) << 1 is an add of -2 of the destination width.
        {"plus shift left inverted", B1Word(0, 1, 0, 7), EIV_ALU_ADD, 0xFFFFFE, false, false},
        {"plus shift left inverted 8", B1Word(0, 1, 0, 7, 15, 13), EIV_ALU_ADD, 0xFE, false, false},
        // Carry and inversion together on nil: the 0x800000 maximum, shifted right it is 0x400000.
        {"max carry add", B1Word(3, 0, 0, 7), EIV_ALU_ADD, 0x800000, false, false},
        {"max carry shift right", B1Word(1, 0, 0, 7), EIV_ALU_ADD, 0x400000, false, false},
        // Not from ((u24) 0): the add keeps its carry.
        {"add carry from a", B1Word(3, 0, 1, 7, 9), EIV_ALU_ADD, 1, false, false},
        {"plus shift left from a", B1Word(0, 0, 1, 7, 9), EIV_ALU_ADD_SHL1, 1, false, false},
        {"plus shift left inverted from a", B1Word(0, 1, 0, 7, 9), EIV_ALU_ADD_SHL1, 0, false, true},
    };
    for (const SpecialCase& c : cases) {
        SCOPED_TRACE(c.name);
        ETpuOpcode op;
        op.CrackOpcode(c.word, true);
        EXPECT_EQ(Value(op, EIF_ALU), c.alu);
        EXPECT_TRUE(op.HasImmediate());
        EXPECT_EQ(op.RawValue(EIF_BBS), c.immediate);
        // A carry folded into the immediate must disappear from the CIN field, otherwise it would
        // be added a second time.
        EXPECT_EQ(op.HasValue(EIV_CIN_1), c.cin);
        EXPECT_EQ(op.HasValue(EIV_BINV_INVERTED), c.binv);
        // The inversion is kept as a mask for B: all ones where B is to be inverted, 0 where it is
        // used as it stands.
        EXPECT_EQ(op.m_exec.bInvertMask, c.binv ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(op.m_exec.carryIn, c.cin ? 1u : 0u);
    }
}

TEST(ETpuOpcodeCrack, BBusSelectionByFormat) {
    ETpuOpcode op;
    // B1 is an F format: Nil/Abde means nil with the alternate destination.
    op.CrackOpcode(B1Word(3, 1, 1, 5, 9, 3), true);
    EXPECT_EQ(Value(op, EIF_ABD), EIV_ABD_B);
    EXPECT_TRUE(op.HasImmediate());
    // B3 is not: Nil/Abde is the reserved B source there.
    uint32_t b3 = Word(EFMT_B3, {{EIF_END, 1},
                                 {EIF_SHF, 3},
                                 {EIF_CIN, 1},
                                 {EIF_BINV, 1},
                                 {EIF_T4BBS, 5},
                                 {EIF_T4ABS, 9},
                                 {EIF_T2ABD, 0},
                                 {EIF_SRC, 1},
                                 {EIF_RSV, 1},
                                 {EIF_CCS, 1},
                                 {EIF_STC, 3},
                                 {EIF_ABSE, 1},
                                 {EIF_ABDE, 1}});
    // B3 does carry an ABDE bit, so selector 5 is not needed for that purpose and counts as
    // reserved. ABDE 1 keeps the destination on the standard bus, hence a.
    op.CrackOpcode(b3, true);
    EXPECT_EQ(Value(op, EIF_BBS), EIV_BBS_RESERVED);
    EXPECT_EQ(Value(op, EIF_ABD), EIV_ABD_A);
    EXPECT_TRUE(HasRank(op, 52));
    // A register B source.
    op.CrackOpcode(B1Word(3, 1, 1, 3, 9, 0), true);
    EXPECT_EQ(Value(op, EIF_BBS), EIV_BBS_DIOB);
}

// B4 fields: CCSV, CIN, BINV, T4BBS, RW, T4ABS, T2ABD, PD, ASCE, STC, ALUOP.
uint32_t B4Word(uint32_t aluop, uint32_t cin, uint32_t binv, uint32_t t4bbs, uint32_t ccsv = 3,
                uint32_t asce = 7, uint32_t t2abd = 0) {
    // CIN and BINV are active low, as in B1Word. The defaults sample no flags (CCSV 3), run
    // unconditionally at full width (ASCE 7) and write a (T2ABD 0); the A source is fixed at a.
    return Word(EFMT_B4, {{EIF_CCSV, ccsv},
                          {EIF_CIN, cin},
                          {EIF_BINV, binv},
                          {EIF_T4BBS, t4bbs},
                          {EIF_RW, 0},
                          {EIF_T4ABS, 9},
                          {EIF_T2ABD, t2abd},
                          {EIF_PD, 0},
                          {EIF_ASCE, asce},
                          {EIF_STC, 3},
                          {EIF_ALUOP, aluop}});
}

TEST(ETpuOpcodeCrack, LogicalEncodings) {
    ETpuOpcode op;
    // "|" without a register B source: or with all ones when B is inverted without carry.
    op.CrackOpcode(B4Word(16, 1, 0, 7), true);
    EXPECT_EQ(Value(op, EIF_ALU), EIV_ALU_OR);
    EXPECT_EQ(op.RawValue(EIF_BBS), 0xFFFFFFu);
    EXPECT_FALSE(op.HasField(EIF_BINV));
    op.CrackOpcode(B4Word(16, 1, 1, 7), true);
    EXPECT_EQ(op.RawValue(EIF_BBS), 0u);
    op.CrackOpcode(B4Word(16, 0, 0, 7), true);
    EXPECT_EQ(op.RawValue(EIF_BBS), 0x800000u);
    // With a register B source the register stays; a carry in is ignored with a warning.
    op.CrackOpcode(B4Word(16, 0, 1, 0), true);
    EXPECT_EQ(Value(op, EIF_BBS), EIV_BBS_P);
    EXPECT_TRUE(op.HasValue(EIV_CIN_1));
    EXPECT_TRUE(HasRank(op, kSubOpIgnoredCarryWarning));
    op.CrackOpcode(B4Word(16, 1, 1, 0), true);
    EXPECT_FALSE(HasRank(op, kSubOpIgnoredCarryWarning));

    // A3 byte-lane encodings of an 8-bit immediate.
    struct {
        // From 8 to 19 the low two bits choose the operation (0 or, 1 xor, 2 and with ones in the
        // other bytes, 3 and with zeroes there), and (aluopi - 8) >> 2 chooses the byte. For 14
        // that is operation 2 in byte 1, so 0x5A becomes 0xFF5AFF. Values 20 and 28 use the byte
        // unshifted, and 5 is reserved.
        uint32_t aluopi;
        int32_t alu;
        uint32_t immediate;
    } lanes[] = {
        {8, EIV_ALU_OR, 0x5A},       {12, EIV_ALU_OR, 0x5A00},           {16, EIV_ALU_OR, 0x5A0000},
        {9, EIV_ALU_XOR, 0x5A},      {17, EIV_ALU_XOR, 0x5A0000},        {10, EIV_ALU_AND, 0xFFFF5A},
        {14, EIV_ALU_AND, 0xFF5AFF}, {18, EIV_ALU_AND, 0x5AFFFF},        {11, EIV_ALU_AND, 0x5A},
        {15, EIV_ALU_AND, 0x5A00},   {19, EIV_ALU_AND, 0x5A0000},        {28, EIV_ALU_BIT_CFLAG, 0x5A},
        {20, EIV_ALU_ADD, 0x5A},     {5, EIV_ALU_RESERVED_ALUOPI, 0x5A},
    };
    for (const auto& lane : lanes) {
        SCOPED_TRACE(lane.aluopi);
        // A3 splits both numbers. 0x5A goes in as 0x16 for bits 7 to 2 and 2 for bits 1 to 0;
        // ALUOPI 28, binary 11100, goes in as 1, 3 and 0.
        uint32_t w = Word(EFMT_A3, {{EIF_ALUOPI_4_4, lane.aluopi >> 4},
                                    {EIF_CCSV, 3},
                                    {EIF_IMM_7_2, 0x5A >> 2},
                                    {EIF_T4ABS, 9},
                                    {EIF_T2ABD, 0},
                                    {EIF_ALUOPI_3_2, (lane.aluopi >> 2) & 3},
                                    {EIF_ASCE, 7},
                                    {EIF_IMM_1_0, 2},
                                    {EIF_ALUOPI_1_0, lane.aluopi & 3}});
        op.CrackOpcode(w, true);
        EXPECT_EQ(Value(op, EIF_ALU), lane.alu);
        EXPECT_EQ(op.RawValue(EIF_BBS), lane.immediate);
        // An 8-bit immediate does not narrow the operation: a is 24 bits wide, so the sign stays
        // in bit 23.
        EXPECT_EQ(op.m_exec.signBit, 23);
    }
}

TEST(ETpuOpcodeCrack, FlagSamplingWidths) {
    ETpuOpcode op;
    op.CrackOpcode(B4Word(20, 1, 1, 0, 2), true); // Add, CCSV "SampleFlags" becomes CCS "SampleFlags"
    EXPECT_EQ(Value(op, EIF_CCS), EIV_CCS_SAVE);
    // CCSV is rewritten as CCS, so code after the crack has a single field to ask about flag
    // sampling.
    EXPECT_FALSE(op.HasField(EIF_CCSV));
    EXPECT_EQ(op.m_exec.flagsSampled, 1);
    EXPECT_EQ(op.m_exec.signBit, 23);
    EXPECT_EQ(op.m_exec.flagMask, 0xFFFFFF);
    EXPECT_TRUE(HasRank(op, 85));
    op.CrackOpcode(B4Word(20, 1, 1, 0, 0), true); // SampleFlags8
    EXPECT_EQ(op.m_exec.signBit, 7);
    // Sampling 8 bits narrows the flags but not the result: the sign is taken from bit 7 and the
    // flag mask is 0xFF, while the operation still works on 24 bits.
    EXPECT_EQ(op.m_exec.opSize, 24);
    EXPECT_EQ(op.m_exec.flagMask, 0xFF);
    op.CrackOpcode(B4Word(20, 1, 1, 0, 1), true); // SampleFlags16
    EXPECT_EQ(op.m_exec.signBit, 15);
    EXPECT_EQ(op.m_exec.flagMask, 0xFFFF);
    // An 8-bit size override of the A bus.
    op.CrackOpcode(B4Word(20, 1, 1, 7, 3, 0), true);
    EXPECT_EQ(op.m_exec.signBit, 7);
    // Unlike flag sampling, the size override narrows the operation itself, so the operation mask
    // shrinks too.
    EXPECT_EQ(op.m_exec.opMask, 0xFF);
    EXPECT_TRUE(HasRank(op, 39));
    // Shifts take 8 bits of B.
    op.CrackOpcode(B4Word(25, 1, 1, 0, 3, 7, 13), true);
    EXPECT_EQ(Value(op, EIF_ALU), EIV_ALU_SHL);
    EXPECT_EQ(op.m_exec.signBit, 7);
}

TEST(ETpuOpcodeCrack, MduOperations) {
    ETpuOpcode op;
    // *S8 with B inverted and carry 0: the illegal signed combination.
    op.CrackOpcode(B4Word(0, 1, 0, 0), true);
    EXPECT_EQ(Value(op, EIF_ALU), EIV_ALU_MUL_S8);
    // The result of an MDU operation goes to mac, so the destination that T2ABD names is replaced
    // and the write to a must not be queued.
    EXPECT_EQ(Value(op, EIF_ABD), EIV_ABD_MAC);
    EXPECT_TRUE(op.IsMduOp());
    EXPECT_TRUE(HasRank(op, kSubOpIllegalMduWarning));
    EXPECT_FALSE(HasRank(op, 89)); // no write of a
    // The busy length depends on the operation: 2 for this 8-bit multiply, 4 for MAC.S24 and 13
    // for the 16-bit divide further down.
    EXPECT_EQ(op.m_exec.mduBusyLength, 2);
    EXPECT_NE(std::strstr(op.m_exec.illegalMduMessage, "A signed MDU operation was detected\nin which"),
              nullptr);
    int32_t id = 0;
    const char* message = nullptr;
    // The check returns 1 for an illegal pair and fills in the message id and text. Its first
    // argument selects between two wordings, as the unsigned case below shows.
    EXPECT_EQ(op.CheckMduCarryInvert(false, id, message), 1);
    EXPECT_EQ(id, 65213);
    EXPECT_STREQ(message,
                 "A signed MDU operation was detected with an illegal combination of the CIN and BINV "
                 "fields.\nThis is invalid and the micro-instruction is therefore illegal.\n");
    // Both or neither is legal for a signed operation.
    op.CrackOpcode(B4Word(0, 0, 0, 0), true);
    EXPECT_FALSE(HasRank(op, kSubOpIllegalMduWarning));
    // With no fault found the message still points to a readable placeholder text and not to null.
    EXPECT_STREQ(op.m_exec.illegalMduMessage, "No illegal MDU message was filled in");

    // Unsigned and fractional with B inverted.
    op.CrackOpcode(B4Word(1, 1, 0, 0), true);
    EXPECT_EQ(op.CheckMduCarryInvert(true, id, message), 1);
    EXPECT_EQ(id, 11723);
    EXPECT_NE(std::strstr(message, "asserted (zero)"), nullptr);
    EXPECT_EQ(op.CheckMduCarryInvert(false, id, message), 1);
    // The spelling is part of the message under test, so the search text has to match it letter by
    // letter.
    EXPECT_NE(std::strstr(message, "BINV feild is active"), nullptr);
    op.CrackOpcode(B4Word(3, 1, 0, 0), true);
    EXPECT_EQ(Value(op, EIF_ALU), EIV_ALU_FRAC_MUL_U8);
    EXPECT_NE(std::strstr(op.m_exec.illegalMduMessage, "fractional-multiply"), nullptr);

    // Divide: long busy time and its result mask; sampled flags give the MDU warning instead.
    op.CrackOpcode(B4Word(13, 1, 1, 0, 2), true);
    EXPECT_EQ(Value(op, EIF_ALU), EIV_ALU_DIVU16);
    EXPECT_EQ(op.m_exec.mduBusyLength, 13);
    EXPECT_EQ(op.m_exec.mduResultMask, 0xFFFFu);
    // An MDU operation does not queue the ordinary flag sampling of rank 85, even though CCSV asks
    // for it; the warning takes its place.
    EXPECT_FALSE(HasRank(op, 85));
    EXPECT_TRUE(HasRank(op, kSubOpMduFlagWarning));
    EXPECT_TRUE(op.IsDivide());
    int32_t a = 0, b = 0;
    EXPECT_EQ(op.GetMduOperands(a, b), 0);
    // The operands come back as ABS and BBS value numbers, not as register numbers.
    EXPECT_EQ(a, EIV_ABS_A);
    EXPECT_EQ(b, EIV_BBS_P);
    op.CrackOpcode(B4Word(10, 1, 1, 0), true); // MAC.S24
    EXPECT_EQ(op.m_exec.mduBusyLength, 4);
}

TEST(ETpuOpcodeCrack, DeadArithmeticIsRemoved) {
    ETpuOpcode op;
    // Destination nil, no flags, no shift: nothing is computed.
    op.CrackOpcode(B1Word(3, 1, 1, 0, 9, 15), true);
    for (int32_t f : {EIF_ABD, EIF_ALU, EIF_ABS, EIF_BBS, EIF_CIN, EIF_BINV}) {
        EXPECT_FALSE(op.HasField(f)) << T().FieldName(f);
    }
    // Without arithmetic the width numbers become negative markers, a different one for each, so
    // none can be mistaken for a real width or mask.
    EXPECT_EQ(op.m_exec.signBit, -3);
    EXPECT_EQ(op.m_exec.opSize, -2);
    EXPECT_EQ(op.m_exec.opMask, -1);
    // Flags sampled keep it.
    op.CrackOpcode(B1Word(3, 1, 1, 0, 9, 15, 0), true);
    // Sampled flags still need the result, so the operation and its sources stay, and just the nil
    // destination is dropped.
    EXPECT_TRUE(op.HasField(EIF_ALU));
    EXPECT_FALSE(op.HasField(EIF_ABD));
    // A move of zero with nowhere to go, in A2 with flags discarded but the destination nil.
    op.CrackOpcode(A2Word(0, 15, 15), true);
    EXPECT_FALSE(op.HasField(EIF_ALU));
    EXPECT_TRUE(op.FuncList().empty());
}

// D1 fields: END, MRLE[1:1], CIRC[2:2], TDL66, FLS, RW, TDL67, FLC, CIRC[1:0], RD, PD, RSIZ, AID[7:0].
uint32_t D1Word(uint32_t aid, uint32_t rsiz, uint32_t pd = 0, uint32_t rw = 0, uint32_t rd = 3) {
    // All channel fields get their idle patterns, so the RAM access is what remains. PD 0 selects
    // p and 1 diob, RW 0 reads and 1 writes. RD 3 is idle, while 0 returns and 1 is a dispatch
    // jump, which ClassifyFlow uses.
    return Word(EFMT_D1, {{EIF_END, 1},
                          {EIF_MRLE_1_1, 1},
                          {EIF_CIRC_2_2, 1},
                          {EIF_PSC_TDL_1_1, 3},
                          {EIF_FLS, 1},
                          {EIF_RW, rw},
                          {EIF_PSC_TDL_0_0, 1},
                          {EIF_FLC, 7},
                          {EIF_CIRC_1_0, 3},
                          {EIF_RD, rd},
                          {EIF_PD, pd},
                          {EIF_RSIZ, rsiz},
                          {EIF_AID_7_0, aid}});
}

TEST(ETpuOpcodeCrack, RamAddressesFollowTheAccessWidth) {
    // AID 5 is a word address, so the access starts at byte 5 * 4 = 20. A 24-bit access leaves out
    // the first byte of the word and starts at 21. RSIZ 1 means 8 bits for p, but with diob it
    // becomes a 24-bit access, and the reserved size 3 has width 0.
    struct {
        uint32_t rsiz;
        uint32_t pd;
        int32_t address;
        int32_t width;
    } cases[] = {
        {2, 0, 21, 24}, {1, 0, 20, 8}, {0, 0, 20, 32}, {3, 0, 20, 0}, {1, 1, 21, 24},
    };
    for (const auto& c : cases) {
        // Packs both inputs into one number for the failure message: 11 is RSIZ 1 with PD 1.
        SCOPED_TRACE(c.rsiz * 10 + c.pd);
        ETpuOpcode op;
        op.CrackOpcode(D1Word(5, c.rsiz, c.pd), true);
        EXPECT_EQ(op.m_exec.globalRamAddress, c.address);
        EXPECT_EQ(op.m_exec.ramWidth, c.width);
        EXPECT_EQ(op.m_exec.pramRegIsP, c.pd == 0);
    }
    ETpuOpcode op;
    op.CrackOpcode(D1Word(5, 2), true);
    // Every channel field is nil: only the RAM access is left.
    EXPECT_EQ(PresentFields(op),
              (std::vector<int32_t>{EIF_AID_7_0, EIF_RW, EIF_PD, EIF_RSIZ, EIF_FORMAT_CRACKED}));
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{116}));
    // The reserved size traps with its text.
    op.CrackOpcode(D1Word(5, 3, 0, 1), true);
    EXPECT_STREQ(op.m_exec.reservedMessages[0], "RAM access RSIZ==3 is reserved");
    // The messages form a list that ends at the first null, so readers can stop there.
    EXPECT_EQ(op.m_exec.reservedMessages[1], nullptr);
    // The trap replaces the access: although RW asks for a write, no write is queued.
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{113}));

    // E2: a 24-bit p access through AID[2:0] is a channel access through AID[6:0].
    uint32_t e2 = Word(EFMT_E2, {{EIF_BCC_5_5, 1},
                                 {EIF_JC, 0},
                                 {EIF_BCC_4_0, 31},
                                 {EIF_FLS, 1},
                                 {EIF_RW, 0},
                                 {EIF_BCF, 1},
                                 {EIF_BAF_13_0, 0},
                                 {EIF_AID_2_0, 5}});
    op.CrackOpcode(e2, true);
    EXPECT_FALSE(op.HasField(EIF_AID_2_0));
    EXPECT_EQ(op.RawValue(EIF_AID_6_0), 5u);
    // AID 5 gives 5 * 4 + 1 = 21 again, this time as an offset from the channel's own RAM. The
    // global address becomes -3, which differs from the -4 of an opcode that has just been reset.
    EXPECT_EQ(op.m_exec.channelRamOffset, 21);
    EXPECT_EQ(op.m_exec.globalRamAddress, -3);
    EXPECT_TRUE(HasRank(op, 4));

    // D3: pre-decrement and the reserved size, which drops the diob and write operations.
    auto d3 = [](uint32_t rsiz, uint32_t stc, uint32_t rw, uint32_t pd) {
        // STC chooses the diob step: 0 increments after the access, 1 decrements before it and 3
        // makes no access through diob. All other channel and flow fields are idle, so the ranks
        // below come from the RAM access alone.
        return Word(EFMT_D3, {{EIF_RSV, 1},
                              {EIF_END, 1},
                              {EIF_MRLE_1_1, 1},
                              {EIF_MRLE_0_0, 1},
                              {EIF_CIRC_2_2, 1},
                              {EIF_PSC_TDL_1_1, 3},
                              {EIF_FLS, 1},
                              {EIF_RW, rw},
                              {EIF_PSC_TDL_0_0, 1},
                              {EIF_FLC, 7},
                              {EIF_CIRC_1_0, 3},
                              {EIF_RD, 3},
                              {EIF_PD, pd},
                              {EIF_RSIZ, rsiz},
                              {EIF_ZRO, 1},
                              {EIF_STC, stc}});
    };
    op.CrackOpcode(d3(2, 1, 0, 0), true);
    // The -3 fits one word of 4 bytes back plus the 1-byte offset of a 24-bit access, the same
    // offset that made word 5 start at 21 above.
    EXPECT_EQ(op.m_exec.diobPreStep, -3);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{6, 54, 116}));
    op.CrackOpcode(d3(3, 0, 1, 0), true);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{113}));
    // A read into diob does not post-increment diob.
    op.CrackOpcode(d3(2, 0, 0, 1), true);
    // The value just read into diob would be spoiled by an increment, which is why this list is
    // shorter than the one for the write that follows.
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{6, 116}));
    op.CrackOpcode(d3(2, 0, 1, 1), true);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{6, 117, 118}));
    // No diob access at all: no RAM fields.
    op.CrackOpcode(d3(2, 3, 0, 0), true);
    EXPECT_EQ(PresentFields(op), (std::vector<int32_t>{EIF_FORMAT_CRACKED}));
}

// E1 fields: BCC[5:5], JC, BCC[4:0], FLS, RW, BCF, BAF, PD, STC.
uint32_t E1Word(uint32_t bcc, uint32_t bcf, uint32_t jc = 0, uint32_t baf = 0x123) {
    // The condition number has six bits, with the top one stored apart from the other five: 34
    // goes in as 1 and 2. FLS is 0, so a taken branch flushes.
    return Word(EFMT_E1, {{EIF_BCC_5_5, bcc >> 5},
                          {EIF_JC, jc},
                          {EIF_BCC_4_0, bcc & 31},
                          {EIF_FLS, 0},
                          {EIF_RW, 0},
                          {EIF_BCF, bcf},
                          {EIF_BAF_13_0, baf},
                          {EIF_PD, 0},
                          {EIF_STC, 3}});
}

TEST(ETpuOpcodeCrack, Branches) {
    ETpuOpcode op;
    // Never taken: no branch fields, no branch operations.
    op.CrackOpcode(E1Word(63, 1), true);
    EXPECT_EQ(PresentFields(op), (std::vector<int32_t>{EIF_FORMAT_CRACKED}));
    EXPECT_TRUE(op.FuncList().empty());
    // Always taken.
    op.CrackOpcode(E1Word(63, 0, 1), true);
    EXPECT_EQ(Value(op, EIF_BCC), EIV_BCC_FALSE);
    EXPECT_EQ(Value(op, EIF_JC), EIV_JC_CALL);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{207, 211}));
    // The address field counts instruction words of 4 bytes: 0x123 * 4 = 0x48C.
    EXPECT_EQ(op.m_exec.branchDestination, 0x123 * 4);
    EXPECT_EQ(op.m_exec.branchOnFalse, 1);
    EXPECT_EQ(op.m_exec.flush, 1);
    // A condition on the carry flag.
    op.CrackOpcode(E1Word(34, 1), true);
    // The value numbers of BCC run in step with the patterns: 267 + 34 = 301 here, and 267 + 3 =
    // 270 for the reserved condition below.
    EXPECT_EQ(Value(op, EIF_BCC), 301);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{178, 210}));
    EXPECT_EQ(op.m_exec.branchOnFalse, 0);
    // A reserved condition traps with its own text.
    op.CrackOpcode(E1Word(3, 1), true);
    EXPECT_EQ(Value(op, EIF_BCC), 270);
    EXPECT_STREQ(op.m_exec.reservedMessages[0], "[RESERVED! BCC==0x03]");
    // The trap takes the place of the condition test, but the jump operation 210 stays queued
    // behind it.
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{113, 210}));
}

TEST(ETpuOpcodeCrack, ClassifyFlow) {
    // A dispatch jump counts as conditional but not as a branch. A branch that cannot be taken is
    // reported like a plain instruction, and a return sets none of the three flags.
    struct {
        const char* name;
        uint32_t word;
        bool conditional;
        bool dispatch;
        bool branch;
    } cases[] = {
        {"conditional branch", E1Word(34, 1), true, false, true},
        {"always taken", E1Word(63, 0), false, false, true},
        {"never taken", E1Word(63, 1), false, false, false},
        {"dispatch jump", D1Word(5, 2, 0, 0, 1), true, true, false},
        {"return", D1Word(5, 2, 0, 0, 0), false, false, false},
        {"execute if carry", B4Word(20, 1, 1, 0, 3, 2), true, false, false},
        {"plain", A2Word(4), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ETpuOpcode op;
        // The outputs start as the opposite of what is expected, so a flag that ClassifyFlow
        // forgot to write makes the test fail.
        bool conditional = !c.conditional, dispatch = !c.dispatch, branch = !c.branch;
        // The return value repeats the branch flag, so a caller interested in nothing else can use
        // it directly.
        EXPECT_EQ(op.ClassifyFlow(c.word, conditional, dispatch, branch), c.branch);
        EXPECT_EQ(conditional, c.conditional);
        EXPECT_EQ(dispatch, c.dispatch);
        EXPECT_EQ(branch, c.branch);
        // Classification must not queue operations, even for words that would do a lot when
        // simulated.
        EXPECT_TRUE(op.FuncList().empty());
    }
}

// C1 / C2 channel fields.
uint32_t C2Word(uint32_t tbsA, uint32_t tbsB, uint32_t pdcm, uint32_t ipacA, uint32_t ipacB) {
    // The idle patterns of the five parameters are 15, 15, 15, 7 and 7; the remaining fields are
    // fixed at idle, so whatever a crack reports comes from the arguments.
    return Word(EFMT_C2, {{EIF_END, 1},
                          {EIF_IPACA, ipacA},
                          {EIF_IPACB, ipacB},
                          {EIF_TDL_0_0, 1},
                          {EIF_TBSA, tbsA},
                          {EIF_TBS_B, tbsB},
                          {EIF_LSR, 1},
                          {EIF_PSC_TDL_1_1, 3},
                          {EIF_MRLA, 1},
                          {EIF_ERWA_0_0, 1},
                          {EIF_MRLB, 1},
                          {EIF_ERWB, 1},
                          {EIF_PDCM, pdcm},
                          {EIF_PSC_TDL_0_0, 1}});
}

TEST(ETpuOpcodeCrack, ChannelFieldsAndTraps) {
    ETpuOpcode op;
    op.CrackOpcode(C2Word(15, 15, 15, 7, 7), true);
    EXPECT_EQ(PresentFields(op), (std::vector<int32_t>{EIF_FORMAT_CRACKED}));

    // Five reserved values, five messages in field order.
    op.CrackOpcode(C2Word(10, 8, 11, 6, 6), true);
    const char* expected[] = {"TBS A == 0xA is Reserved", "TBS B == 0x8 is Reserved", "[RESERVED! PDCM==0xB]",
                              "IPAC_A==6 (Reserved)", "IPACB==6 (Reserved)"};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(op.m_exec.reservedMessages[i], expected[i]);
    }
    EXPECT_EQ(op.m_exec.reservedMessages[5], nullptr);
    // One trap is queued for each message, so rank 113 appears five times, and the traps run
    // before the channel operations of higher rank.
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{113, 113, 113, 113, 113, 172, 174, 175}));
    // The disassembler's crack reports nothing.
    op.CrackOpcode(C2Word(10, 8, 11, 6, 6), false);
    EXPECT_EQ(op.m_exec.reservedMessages[0], nullptr);

    // Real channel work, including the user-defined mode whose value does the work itself.
    op.CrackOpcode(C2Word(3, 4, 10, 1, 2), true);
    // m_exec keeps the raw patterns of the selectors beside the decoded fields, so the operations
    // can work from the pattern.
    EXPECT_EQ(op.m_exec.tbsARaw, 3);
    EXPECT_EQ(op.m_exec.tbsBRaw, 4);
    EXPECT_EQ(op.m_exec.pdcmRaw, 10);
    EXPECT_EQ(Value(op, EIF_PDCM), EIV_PDCM_USER_DEFINED);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{134, 141, 173, 174, 175}));

    // Composite fields whose missing part counts as one.
    uint32_t c1 = Word(EFMT_C1, {{EIF_END, 0},
                                 {EIF_OPACA, 7},
                                 {EIF_OPACB, 7},
                                 {EIF_TDL_0_0, 0},
                                 {EIF_TBSA, 15},
                                 {EIF_TBS_B, 15},
                                 {EIF_LSR, 0},
                                 {EIF_PSC_TDL_1_1, 1},
                                 {EIF_MRLA, 0},
                                 {EIF_ERWA_0_0, 0},
                                 {EIF_MRLB, 1},
                                 {EIF_ERWB, 0},
                                 {EIF_PDCM, 15},
                                 {EIF_PSC_TDL_0_0, 1}});
    // C1 holds just the low bit of TDL and ERWA. With the high bit taken as 1 and the low bit 0,
    // both patterns are binary 10, or 2. For ERWA that is value 385, one above the 384 that
    // pattern 1 yields in the D5 word below.
    op.CrackOpcode(c1, true);
    EXPECT_EQ(Value(op, EIF_TDL), 371);
    EXPECT_EQ(Value(op, EIF_ERWA), 385);
    EXPECT_EQ(Value(op, EIF_PSC_PSCS), 376);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{149, 150, 159, 163, 213, 214, 218}));

    // D5: erwA pattern 1 traps with "WMER1 nil"; MRLE without its low part.
    uint32_t d5 = Word(EFMT_D5, {{EIF_END, 1},
                                 {EIF_MRLE_1_1, 0},
                                 {EIF_RSV, 1},
                                 {EIF_ERWA_1_1, 0},
                                 {EIF_MTD, 3},
                                 {EIF_TDL_1_1, 1},
                                 {EIF_RW, 0},
                                 {EIF_TDL_0_0, 1},
                                 {EIF_FLC, 7},
                                 {EIF_MRLA, 1},
                                 {EIF_ERWA_0_0, 1},
                                 {EIF_MRLB, 1},
                                 {EIF_ERWB, 1},
                                 {EIF_PD, 0},
                                 {EIF_RSIZ, 2},
                                 {EIF_AID_7_0, 1}});
    // D5 has both ERWA bits, 0 and 1, giving pattern 1. Of MRLE it has just the high bit, 0; the
    // low one counts as 1, so that pattern is 1 as well. The RAM read of rank 116 goes on beside
    // the trap.
    op.CrackOpcode(d5, true);
    EXPECT_EQ(Value(op, EIF_ERWA), 384);
    EXPECT_EQ(Value(op, EIF_MRLE), 392);
    EXPECT_STREQ(op.m_exec.reservedMessages[0], "WMER1 nil");
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{113, 116, 158}));
}

TEST(ETpuOpcodeCrack, SemaphoresAndFlowInD4) {
    uint32_t d4 = Word(EFMT_D4, {{EIF_RSV, 1},
                                 {EIF_END, 0},
                                 {EIF_MRLE_1_1, 1},
                                 {EIF_MRLE_0_0, 1},
                                 {EIF_CIRC_2_2, 1},
                                 {EIF_PSC_TDL_1_1, 3},
                                 {EIF_FLS, 0},
                                 {EIF_FL, 1},
                                 {EIF_PSC_TDL_0_0, 1},
                                 {EIF_FLC, 3},
                                 {EIF_CIRC_1_0, 3},
                                 {EIF_RD, 2},
                                 {EIF_SMPR, 2}});
    ETpuOpcode op;
    op.CrackOpcode(d4, true);
    EXPECT_EQ(op.m_exec.semaphore, 2);
    EXPECT_EQ(Value(op, EIF_FLC), 348);
    EXPECT_EQ(Value(op, EIF_RD), EIV_RD_DISPATCH_CALL);
    EXPECT_EQ(op.m_exec.flush, 1);
    // Operation 218 closes the list, as it does for the C1 word above whose END bit is 0 too.
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{1, 3, 148, 218}));
}

TEST(ETpuOpcodeSubOps, ListOrderAndRemoval) {
    ETpuOpcode op;
    // With the second argument false the call does nothing, so callers can pass a condition
    // instead of testing it first.
    op.AddSubOp(37, false, 92);
    EXPECT_TRUE(op.FuncList().empty());
    // The operations are added out of order on purpose. Nodes are sorted by rank, and equal ranks
    // keep the order in which they were added, so source 92 stays before 103.
    op.AddSubOp(100, true, 1);
    op.AddSubOp(37, true, 92);
    op.AddSubOp(37, true, 103);
    op.AddSubOp(5, true, 36);
    op.AddSubOp(222, true, 481);
    std::vector<std::pair<int32_t, int32_t>> list;
    for (const ETpuSubOpNode& n : op.FuncList()) {
        list.emplace_back(n.rank, n.source);
    }
    EXPECT_EQ(list,
              (std::vector<std::pair<int32_t, int32_t>>{{5, 36}, {37, 92}, {37, 103}, {100, 1}, {222, 481}}));
    // Removes one node, the first with that rank: source 92 goes and 103 moves up to index 1.
    op.RemoveSubOp(37);
    EXPECT_EQ(op.FuncList()[1].source, 103);
    op.RemoveSubOp(7); // absent: nothing
    EXPECT_EQ(op.FuncList().size(), 4u);
    op.AddSubOp(T().ValueSubOp(EIV_ABD_P), true);
    op.AddSubOp(T().ValueSubOp(EIV_ABD_NIL), true);
    // Removes the operations that belong to a field, whatever their ranks. The node of rank 100
    // with source 1 goes as well, while those with sources 36, 103 and 481 stay.
    op.RemoveFieldSubOps(EIF_ABD);
    EXPECT_EQ(Ranks(op), (std::vector<int32_t>{5, 37, 222}));
    op.ClearFuncList();
    EXPECT_TRUE(op.FuncList().empty());
}

TEST(ETpuOpcodeSetters, ValuesAndDefaults) {
    ETpuOpcode op;
    const char* message = nullptr;
    // A value number selects its own field, so a number that belongs to no field, such as 9999 or
    // 0, has nowhere to go and is refused.
    EXPECT_EQ(op.SetFieldValue(9999, message), 1);
    EXPECT_STREQ(message, "Internal error:  Instruction field value failed to resolve a valid field");
    EXPECT_EQ(op.SetFieldValue(0, message), 1);

    // A default is stored as a soft value: the slot can be read, but IsFieldSet does not count it,
    // and so a later explicit value can take its place.
    EXPECT_EQ(op.SetFieldDefault(EIV_RSIZ_INT24, message), 0);
    EXPECT_TRUE(op.Slot(EIF_RSIZ).soft);
    EXPECT_FALSE(op.IsFieldSet(EIF_RSIZ, message));
    EXPECT_EQ(op.SetFieldValue(EIV_RSIZ_INT8, message), 0); // an explicit value replaces a default
    EXPECT_EQ(op.RawValue(EIF_RSIZ), 1u);
    EXPECT_FALSE(op.Slot(EIF_RSIZ).soft);
    message = nullptr;
    EXPECT_TRUE(op.IsFieldSet(EIF_RSIZ, message));
    EXPECT_STREQ(message, "The sub-instruction field has already been set");
    // Returns 0 although nothing changed, so success from SetFieldDefault means that the field has
    // a value, not that it has this one.
    EXPECT_EQ(op.SetFieldDefault(EIV_RSIZ_INT32, message), 0); // a default leaves it alone
    EXPECT_EQ(Value(op, EIF_RSIZ), EIV_RSIZ_INT8);
    EXPECT_EQ(op.SetFieldValue(EIV_RSIZ_INT32, message), 1);
    EXPECT_STREQ(
        message,
        "The requested field value goes in a sub-instruction field that has already been specified.");
    // A refused setting must leave the earlier value untouched.
    EXPECT_EQ(Value(op, EIF_RSIZ), EIV_RSIZ_INT8);

    // ABSE and ABDE accept the same value again, so two operands can each ask for the same bus. A
    // contradicting value is still refused, and ABD below refuses even a repeat of its own value.
    EXPECT_EQ(op.SetFieldValue(EIV_ABSE_ALTERNATE, message), 0);
    EXPECT_EQ(op.SetFieldValue(EIV_ABSE_ALTERNATE, message), 0);
    EXPECT_EQ(op.SetFieldValue(EIV_ABSE_STANDARD, message), 1);
    EXPECT_EQ(op.SetFieldValue(EIV_ABDE_ALTERNATE, message), 0);
    EXPECT_EQ(op.SetFieldValue(EIV_ABDE_ALTERNATE, message), 0);
    EXPECT_EQ(op.SetFieldValue(EIV_ABD_P, message), 0);
    EXPECT_EQ(op.SetFieldValue(EIV_ABD_P, message), 1);

    EXPECT_TRUE(op.HasValue(EIV_ABD_P));
    EXPECT_FALSE(op.HasValue(EIV_ABD_DIOB));
    EXPECT_FALSE(op.HasValue(0));
    int32_t value = -1;
    EXPECT_EQ(op.GetFieldValue(EIF_ABD, value), 0);
    EXPECT_EQ(value, EIV_ABD_P);
    EXPECT_EQ(op.GetFieldValue(EIF_ALU, value), 1);
    EXPECT_EQ(op.GetFieldValue(0, value), 1);
    EXPECT_EQ(op.GetFieldValue(91, value), 1);
}

TEST(ETpuOpcodeSetters, Constants) {
    ETpuOpcode op;
    const char* message = nullptr;
    // AID[6:0] has seven bits, so 0x7F is the largest constant and 0x80 is one too many. The
    // refused call must not leave the field half set.
    EXPECT_EQ(op.SetFieldConst(EIF_AID_6_0, 0x80, message), 1);
    EXPECT_STREQ(message, "Constant exceeds maximum allowed by field");
    EXPECT_FALSE(op.HasField(EIF_AID_6_0));
    EXPECT_EQ(op.SetFieldConst(EIF_AID_6_0, 0x7F, message), 0);
    // A plain number has no named value, so the slot's value stays 0 and the constant is found in
    // its raw pattern.
    EXPECT_EQ(op.Slot(EIF_AID_6_0).value, 0);
    EXPECT_EQ(op.SetFieldConst(EIF_AID_6_0, 1, message), 1);
    EXPECT_STREQ(message, "The sub-instruction field has already been set");
    EXPECT_EQ(op.SetFieldConst(EIF_OPCODE_FORCED, 0xFFFFFFFFu, message), 0);
    EXPECT_EQ(op.SetFieldConst(EIF_BBS, 0x123456, message), 0);
    EXPECT_TRUE(op.HasImmediate());
    // BBS already holds a constant, and this setter does not overwrite an explicit setting any
    // more than the others do.
    EXPECT_EQ(op.SetFieldValueAndConst(EIV_BBS_IMM, 5, message), 1);

    // The opcode takes ownership of the label. A scoped name is stored in its mangled form and
    // comes back as func::var, while a plain name like loop_top is returned unchanged.
    op.SetFieldSymbol(EIF_AID_6_0,
                      std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "_func_OV613E_var_", 0}));
    // ReplaceFieldConst may overwrite a field that is set, which SetFieldConst refuses. The third
    // argument decides whether the label survives: true keeps it here, false drops it further
    // down.
    EXPECT_EQ(op.ReplaceFieldConst(EIF_AID_6_0, 9, true, message), 0);
    EXPECT_EQ(op.RawValue(EIF_AID_6_0), 9u);
    char buffer[64];
    EXPECT_EQ(op.GetFieldSymbolText(EIF_AID_6_0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "func::var");
    op.SetFieldSymbol(EIF_BAF_13_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "loop_top", 0}));
    EXPECT_EQ(op.GetFieldSymbolText(EIF_BAF_13_0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "loop_top");
    EXPECT_EQ(op.ReplaceFieldConst(EIF_AID_6_0, 10, false, message), 0);
    EXPECT_EQ(op.GetFieldSymbol(EIF_AID_6_0), nullptr);
    EXPECT_EQ(op.GetFieldSymbolText(EIF_AID_6_0, buffer, sizeof buffer), 1);
    op.SetFieldSymbol(EIF_AID_7_0, std::make_unique<ETpuSymbolRef>());
    EXPECT_EQ(op.GetFieldSymbolText(EIF_AID_7_0, buffer, sizeof buffer), 1);
    // A value setting drops the symbol; a reset drops them all.
    op.SetFieldSymbol(EIF_RSIZ, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"s", "n", 4}));
    EXPECT_EQ(op.SetFieldValue(EIV_RSIZ_INT8, message), 0);
    EXPECT_EQ(op.GetFieldSymbol(EIF_RSIZ), nullptr);
    op.SetFieldSymbol(EIF_BBS, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"s", "n", 4}));
    EXPECT_TRUE(op.IsSymbolImmediate());
    op.Reset();
    EXPECT_EQ(op.GetFieldSymbol(EIF_BBS), nullptr);
    EXPECT_TRUE(PresentFields(op).empty());

    int32_t format = -1;
    uint32_t word = 0;
    // Nothing is forced after the reset, so both getters return 1. The forced format and word are
    // stored as ordinary field constants, which is why SetFieldConst can set them.
    EXPECT_EQ(op.GetForcedFormat(format), 1);
    EXPECT_EQ(op.GetForcedOpcode(word), 1);
    op.SetFieldConst(EIF_FORMAT_FORCED, EFMT_B2, message);
    op.SetFieldConst(EIF_OPCODE_FORCED, 0xDEADBEEF, message);
    EXPECT_TRUE(op.IsFormatForced());
    EXPECT_TRUE(op.IsOpcodeForced());
    EXPECT_EQ(op.GetForcedFormat(format), 0);
    EXPECT_EQ(format, EFMT_B2);
    EXPECT_EQ(op.GetForcedOpcode(word), 0);
    EXPECT_EQ(word, 0xDEADBEEFu);
}

TEST(ETpuOpcodeSetters, StatesAndCache) {
    ETpuOpcode op;
    uint32_t word = 0;
    // State 2 is an opcode that is new or has been reset, and 0 is one that has been cracked.
    // Until there is a crack, GetCrackedWord has no word to give and returns 1.
    EXPECT_EQ(op.State(), 2);
    EXPECT_EQ(op.GetCrackedWord(word), 1);
    op.CrackOpcode(0x12345678u, false);
    EXPECT_EQ(op.State(), 0);
    EXPECT_EQ(op.GetCrackedWord(word), 0);
    EXPECT_EQ(word, 0x12345678u);
    op.SetAssembledWord(0xCAFEu);
    EXPECT_EQ(op.GetCrackedWord(word), 0);
    EXPECT_EQ(word, 0xCAFEu);
    op.MarkCached(1, 0);
    EXPECT_EQ(op.m_cacheValid, 1);
    EXPECT_EQ(op.m_cacheFlag1, 1);
    op.Reset();
    EXPECT_EQ(op.State(), 2);
    // A reset puts the markers back instead of clearing everything to zero: -4 for the RAM
    // address, -1 in the scratch entry, and 1 for execute.
    EXPECT_EQ(op.m_exec.globalRamAddress, -4);
    EXPECT_EQ(op.m_exec.execute, 1);
    EXPECT_EQ(op.m_scratch[2], -1);
}

// Every field written (more than a cracked word ever writes), some with labels: each copy, move and
// whole assignment reads back the same slots, and a reset or a new crack leaves nothing of them behind.
TEST(ETpuOpcodeSetters, EveryFieldSurvivesCopiesMovesAndResets) {
    struct Seen {
        int32_t present, soft, value;
        uint32_t raw;
        std::string label;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [](const ETpuOpcode& op) {
        std::vector<Seen> all;
        for (int32_t f = 0; f < kETpuFieldCount; ++f) {
            const ETpuFieldSlot& slot = op.Slot(f);
            if (slot.present != 0) {
                EXPECT_EQ(slot.field, f);
            }
            const ETpuSymbolRef* symbol = op.GetFieldSymbol(f);
            // Labels are compared as text, because a copied opcode may hold its label at a
            // different address. Absent labels become an empty string.
            all.push_back({slot.present, slot.soft, slot.value, slot.raw,
                           symbol != nullptr ? symbol->scope + "::" + symbol->name : std::string()});
        }
        return all;
    };
    auto fill = [](ETpuOpcode& op, bool labels) {
        const char* message = nullptr;
        int32_t written = 0;
        for (int32_t f = 1; f < kETpuFieldCount; ++f) {
            // Neighbouring fields get different constants where their width allows, so a slot
            // copied to the wrong place is noticed. For field 3 that is 3 * 7 + 1 = 22, cut to the
            // width of the field.
            const uint32_t constant = (static_cast<uint32_t>(f) * 7u + 1u) & T().FieldMask(f);
            written += op.SetFieldConst(f, constant, message) == 0 ? 1 : 0;
            if (labels && f % 9 == 0) {
                op.SetFieldSymbol(
                    f, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"S", "n" + std::to_string(f), f}));
            }
        }
        op.SetFieldDefault(EIV_ABD_P, message); // a soft value on a field already set stays as it was
        return written;
    };
    const ETpuOpcode empty;
    const std::vector<Seen> none = seen(empty);

    for (bool labels : {false, true}) {
        SCOPED_TRACE(labels ? "with labels" : "numbers only");
        ETpuOpcode full;
        // Guards the test itself: if most settings were refused, the comparisons below would pass
        // while proving little.
        ASSERT_GT(fill(full, labels), 40);
        full.SetSourcePosition("a.sta", 12, 3);
        const std::vector<Seen> expected = seen(full);
        ASSERT_NE(expected, none);

        ETpuOpcode copied(full);
        EXPECT_EQ(seen(copied), expected);
        EXPECT_EQ(copied.SourceFile(), "a.sta");
        ETpuOpcode assigned;
        // The targets of the assignments are cracked first, so they hold fields and operations
        // that the assignment has to replace completely.
        assigned.CrackOpcode(0x12345678u, true);
        assigned = full;
        EXPECT_EQ(seen(assigned), expected);
        ETpuOpcode whole;
        whole.CrackOpcode(0xF0000000u, true);
        whole.AssignWhole(full);
        EXPECT_EQ(seen(whole), expected);
        // The source was filled by setters and has no operations, so those from the earlier crack
        // must have gone.
        EXPECT_TRUE(whole.FuncList().empty());
        ETpuOpcode moved(std::move(copied));
        EXPECT_EQ(seen(moved), expected);
        ETpuOpcode moveAssigned;
        moveAssigned.CrackOpcode(0x12345678u, false);
        moveAssigned = std::move(moved);
        EXPECT_EQ(seen(moveAssigned), expected);
        EXPECT_EQ(moveAssigned.SourceLine(), 12);

        // A slot moved between opcodes, and a field cleared, in an opcode with every slot in use.
        ETpuOpcode one;
        one.CopySlot(EIF_ALU, full);
        EXPECT_EQ(seen(one)[EIF_ALU], expected[EIF_ALU]);
        whole.ClearField(EIF_ALU);
        EXPECT_FALSE(whole.HasField(EIF_ALU));
        EXPECT_EQ(whole.GetFieldSymbol(EIF_ALU), nullptr);

        ETpuSlotScalars scalars[kETpuFieldCount];
        // A slot counts as used if it is present or holds a nonzero raw pattern or value, so a
        // field explicitly set to 0 is counted as well.
        EXPECT_EQ(full.GetUsedSlotScalars(scalars, kETpuFieldCount),
                  static_cast<int32_t>(std::count_if(expected.begin(), expected.end(), [](const Seen& s) {
                      return s.present != 0 || s.raw != 0 || s.value != 0;
                  })));
        full.Reset();
        EXPECT_EQ(seen(full), none);
        EXPECT_EQ(full.GetUsedSlotScalars(scalars, kETpuFieldCount), 0);
        EXPECT_FALSE(full.MayHaveSymbols());

        // A crack into an opcode that held every field is the crack of a fresh one, sub-operations too.
        for (uint32_t word : {0x12345678u, 0xF0000000u, 0x8BADF00Du}) {
            ETpuOpcode fresh;
            fresh.CrackOpcode(word, true);
            ETpuOpcode reused;
            fill(reused, labels);
            reused.CrackOpcode(word, true);
            EXPECT_EQ(seen(reused), seen(fresh)) << std::hex << word;
            EXPECT_EQ(Ranks(reused), Ranks(fresh)) << std::hex << word;
            whole.AssignWhole(fresh);
            EXPECT_EQ(seen(whole), seen(fresh)) << std::hex << word;
            EXPECT_EQ(Ranks(whole), Ranks(fresh)) << std::hex << word;
        }
    }
}

TEST(ETpuOpcodeSetters, ImmediatePredicates) {
    struct {
        // byteLane means that at most one byte is nonzero, so 0x5A01 fails. twoByteMask holds
        // where at least two of the three bytes are 0xFF, and a shift amount of 0 does not
        // qualify. special marks the constants that a nil B gives through carry and inversion: 0,
        // 1, 0xFFFFFF and 0x800000. The expression in the row for 16 evaluates to false.
        uint32_t immediate;
        bool byteLane, twoByteMask, shiftAmount, special;
    } cases[] = {
        {0, true, false, false, true},          {1, true, false, true, true},
        {16, true, false, true, true && false}, {0x5A00, true, false, false, false},
        {0x5A0000, true, false, false, false},  {0x5A01, false, false, false, false},
        {0xFFFF, false, true, false, false},    {0xFF00FF, false, true, false, false},
        {0xFFFF00, false, true, false, false},  {0xFFFFFF, false, true, false, true},
        {0x800000, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.immediate);
        ETpuOpcode op;
        const char* message = nullptr;
        ASSERT_EQ(op.SetFieldValueAndConst(EIV_BBS_IMM, c.immediate, message), 0);
        EXPECT_EQ(op.IsByteLaneImmediate(), c.byteLane);
        EXPECT_EQ(op.IsTwoByteMaskImmediate(), c.twoByteMask);
        EXPECT_EQ(op.IsShiftAmountImmediate(), c.shiftAmount);
        EXPECT_EQ(op.IsSpecialImmediate(), c.special);
    }
    ETpuOpcode op;
    const char* message = nullptr;
    op.SetFieldValueAndConst(EIV_BBS_IMM, 0xFFFE, message);
    op.SetFieldValue(EIV_ALU_ADD, message);
    uint32_t constant = 0;
    // 0xFFFE is -2 in 16 bits, the result of shifting all ones left by one. In a wider destination
    // it would be an ordinary number, so the constant is recognised once the destination is
    // p[15:0].
    EXPECT_FALSE(op.GetSpecialAddConstant(constant)); // needs a 16-bit destination
    op.SetFieldValue(EIV_ABD_P_15_0, message);
    EXPECT_TRUE(op.GetSpecialAddConstant(constant));
    EXPECT_EQ(constant, 0xFFFEu);
    op.SetFieldValue(EIV_ABS_U24_0, message);
    EXPECT_TRUE(op.GetSpecialAddConstant(constant));
    op.SetFieldValue(EIV_CIN_0, message);
    // The value set here is the one without a carry, so it is enough that a CIN field is present:
    // the special form needs that field for itself.
    EXPECT_FALSE(op.GetSpecialAddConstant(constant));
    EXPECT_FALSE(op.IsRegisterBSource());
    EXPECT_FALSE(op.IsAlternateDestination());
    // The field must be cleared first, since an explicit value is not replaced by another.
    op.ClearField(EIF_ABD);
    op.SetFieldValue(EIV_ABD_B, message);
    EXPECT_TRUE(op.IsAlternateDestination());
    op.ClearField(EIF_ABS);
    op.SetFieldValue(EIV_ABS_RESERVED, message);
    EXPECT_TRUE(op.IsAlternateSource());
    // Each pair checks the last number inside a range and the first one outside it.
    EXPECT_TRUE(ETpuOpcode::IsAFormat(3));
    EXPECT_FALSE(ETpuOpcode::IsAFormat(4));
    EXPECT_TRUE(ETpuOpcode::IsBFormat(10));
    EXPECT_FALSE(ETpuOpcode::IsBFormat(11));
    EXPECT_TRUE(ETpuOpcode::IsLogicalOrShiftValue(42));
    EXPECT_FALSE(ETpuOpcode::IsLogicalOrShiftValue(43));
}

TEST(ETpuOpcodeDeathTest, MisusedSetters) {
    // In this style gtest starts the test program again for each death test instead of continuing
    // in a forked copy, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The immediate selector without a number would leave BBS incomplete, so the setter ends the
    // process with code 1 instead of returning a status. The code in braces runs in the child
    // process, and the message has to match there.
    EXPECT_EXIT(
        {
            PrepareToDie();
            ETpuOpcode op;
            const char* message = nullptr;
            op.SetFieldValue(EIV_BBS_IMM, message);
        },
        testing::ExitedWithCode(1), FatalPattern("EIV_BBS_IMM must always be set along with it's value"));
    // The reverse case: a register source cannot carry a constant, so the combined setter accepts
    // nothing but EIV_BBS_IMM.
    EXPECT_EXIT(
        {
            PrepareToDie();
            ETpuOpcode op;
            const char* message = nullptr;
            op.SetFieldValueAndConst(EIV_BBS_P, 3, message);
        },
        testing::ExitedWithCode(1),
        FatalPattern("Function SetFieldValueAndConst only supported for EIV_BBS_IMM"));
    // A new opcode has no cracked format to compare with. Asking anyway is treated as a
    // programming error and not answered with false.
    EXPECT_EXIT(
        {
            PrepareToDie();
            ETpuOpcode op;
            op.IsCrackFormat(0);
        },
        testing::ExitedWithCode(1), FatalPattern("IsCrackFormat can only be called by a cracked opcode!"));
}

} // namespace
