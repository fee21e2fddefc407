/*
 * Tests the fit of an opcode into an instruction word: the choice among the formats, the rules
 * that refuse an opcode, the defaults filled in afterwards and the resulting word. Most tests
 * build an opcode from a spec string with Op, run a fit or one of its steps, and look at the word,
 * the message or the fields left in the opcode. The larger ones go round: a spec or a random word
 * is fitted, the word is cracked again and both sides must agree. The rules depend on the eTPU
 * version, which outlives a single test and is restored by the fixture.
 */
#include "toolchain/fitting/ETpuFit.h"

#include "toolchain/fitting/ETpuFitText.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/tests/FitTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace etpu_fit;
using fit_test::FieldByName;
using fit_test::Fields;
using fit_test::Op;
using fit_test::ValueByText;

namespace {

// The rules differ between versions, so each test starts with 2, and 1 is put back even when an
// ASSERT ends the test early. The death test further down uses no fixture and runs with whatever
// version is set.
class FitTest : public ::testing::Test {
protected:
    void SetUp() override { SetETpuVersion(2); }
    void TearDown() override { SetETpuVersion(1); }
};

struct FitResult {
    int32_t status = -1;
    int32_t id = 0;
    std::string text;
    std::string arg;
    uint32_t word = 0;
};

// Runs Fit and gathers its outputs as strings, so that results are compared by content. The opcode
// itself is changed: its fields are rewritten, and a success moves its state to 1. The text starts
// as a known word, which tells a fit that leaves the text alone from one that sets it empty; a
// null pointer is read as an empty string.
FitResult DoFit(ETpuOpcode& op) {
    FitResult r;
    const char* text = "preset";
    const char* arg = "";
    r.status = Fit(op, r.id, text, r.word, arg);
    r.text = text != nullptr ? text : "";
    r.arg = arg != nullptr ? arg : "";
    return r;
}

// Disassembles from the word alone, with no opcode to supply labels, and joins the lines with a
// newline as DisAsmToBigBuf does, so that the two results can be compared directly.
std::string DisAsmOfWord(uint32_t word) {
    char buffers[kETpuDisAsmMaxLines][kETpuDisAsmLineSize];
    char* lines[kETpuDisAsmMaxLines];
    for (int32_t i = 0; i < kETpuDisAsmMaxLines; ++i) {
        buffers[i][0] = '\0';
        lines[i] = buffers[i];
    }
    char name1[kETpuDisAsmLineSize];
    char name2[kETpuDisAsmLineSize];
    int32_t count =
        ETpuOpcode::DisAsm(word, lines, kETpuDisAsmMaxLines, name1, name2, kETpuDisAsmLineSize, nullptr);
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        text += (i > 0 ? "\n" : "") + std::string(lines[i]);
    }
    return text;
}

// The fields of a spec that are instruction fields, each with the value or number it sets.
struct SetSlot {
    int32_t field;
    int32_t value;
    // Holds the number of a numeric field, whose value is 0, and of an immediate B source; for a
    // field with a named value, value alone identifies it.
    uint32_t raw;
};

std::vector<SetSlot> InstructionFields(const ETpuOpcode& op) {
    std::vector<SetSlot> out;
    for (int32_t f = 1; f <= EIF_NOP; ++f) {
        if (op.HasField(f)) {
            out.push_back({f, op.Slot(f).value, op.Slot(f).raw});
        }
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Round trips.

TEST_F(FitTest, EveryFormatFitsPacksAndCracksBack) {
    std::ifstream in(VREX_TEST_DATA_DIR "/every_format.txt");
    ASSERT_TRUE(in) << "every_format.txt";
    std::string line;
    std::vector<bool> seen(kETpuFormatCount, false);
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // A line is a format's short name, a bar and a spec that must land in that format, so the
        // test also checks which candidate the fit picks.
        size_t bar = line.find('|');
        ASSERT_NE(bar, std::string::npos) << line;
        int32_t expected = fit_test::FormatByShortName(fit_test::Trim(line.substr(0, bar)));
        std::string spec = line.substr(bar + 1);
        SCOPED_TRACE(line);
        ETpuOpcode op = Op(spec);
        // Both snapshots must be taken before the fit, which replaces fields such as ABD or BBS by
        // the bit groups of the format and marks the opcode as fitted.
        std::vector<SetSlot> set = InstructionFields(op);
        ETpuOpcode unfitted(op);

        FitResult r = DoFit(op);
        ASSERT_EQ(r.status, 0) << r.id << " " << r.text << " " << r.arg;
        EXPECT_EQ(op.State(), 1);
        // The format is read back from the bits of the word, not from the opcode, so the packing
        // of the format's own code is checked as well.
        EXPECT_EQ(TheETpuTables().FormatOfOpcode(r.word), expected) << std::hex << r.word;
        seen[expected] = true;

        ETpuOpcode cracked;
        cracked.CrackOpcode(r.word, false);
        for (const SetSlot& s : set) {
            if (s.field == EIF_RSV) {
                continue; // cracking drops the value that means nothing
            }
            EXPECT_TRUE(cracked.HasField(s.field))
                << TheETpuTables().FieldName(s.field) << " in " << Fields(cracked);
            EXPECT_EQ(cracked.Slot(s.field).value, s.value) << TheETpuTables().FieldName(s.field);
            // The raw number matters only for numeric fields and for a BBS immediate. With BBS=#5,
            // for example, value is EIV_BBS_IMM and raw is 5, so comparing value alone would
            // accept another constant.
            if (s.value == 0 || s.value == EIV_BBS_IMM) {
                EXPECT_EQ(cracked.Slot(s.field).raw, s.raw) << TheETpuTables().FieldName(s.field);
            }
        }

        std::string big;
        ASSERT_EQ(DisAsmToBigBuf(unfitted, big, 0), 0);
        EXPECT_EQ(big, DisAsmOfWord(r.word));
        // A fitted opcode gives the same text from its stored word.
        std::string again;
        ASSERT_EQ(DisAsmToBigBuf(op, again, 0), 0);
        EXPECT_EQ(again, big);
    }
    for (int32_t f = 0; f < kETpuFormatCount; ++f) {
        EXPECT_TRUE(seen[f]) << "no instruction of format " << g_eTpuFormatTable[f].shortName;
    }
}

namespace {

// Tells whether a cracked word is worth fitting again. It turns down a word with arithmetic
// modifiers but no ALU field, one whose bits stand for no named value, for a trap or for a
// reserved value, and one that gave no field at all.
bool IsCanonicalCrack(const ETpuOpcode& op) {
    // Modifiers of an arithmetic operation that cracking found dead.
    if (!op.HasField(EIF_ALU)) {
        for (int32_t f :
             {EIF_ASCE, EIF_CCS, EIF_CCSV, EIF_SEXT, EIF_CIN, EIF_BINV, EIF_SRC, EIF_ABS, EIF_BBS}) {
            if (op.HasField(f)) {
                return false;
            }
        }
    }
    bool any = false;
    for (int32_t f = 1; f <= EIF_NOP; ++f) {
        if (!op.HasField(f)) {
            continue;
        }
        any = true;
        int32_t value = op.Slot(f).value;
        const ETpuValueEntry* entry = TheETpuTables().ValueEntry(value);
        // A field whose value list does not start with 0 takes named values, so a missing entry
        // means bits without a meaning. A numeric field passes without an entry.
        bool valued = g_eTpuInstrFieldTable[f].values[0].value != 0;
        if ((valued && entry == nullptr) || (entry != nullptr && entry->op == EOP_TRAP) ||
            (entry != nullptr && entry->text != nullptr &&
             std::string(entry->text).find("RESERVED") != std::string::npos)) {
            return false;
        }
    }
    return any;
}

} // namespace

// Random words are full of bits that the instruction ignores, so the first fit makes the canonical word
// of each; cracking that word and fitting it into its own format again must give the same word, and it
// must mean what the random word meant.
TEST_F(FitTest, RandomCrackedWordsRefitToTheSameWord) {
    // A fixed seed with std::mt19937 gives the same words on every platform, so a failure can be
    // repeated.
    std::mt19937 rng(20261215);
    std::vector<int32_t> fixedPoints(kETpuFormatCount, 0);
    for (int32_t n = 0; n < 60000; ++n) {
        uint32_t random = rng();
        int32_t format = TheETpuTables().FormatOfOpcode(random);
        if (format == kETpuNoFormat) {
            continue;
        }
        ETpuOpcode original;
        original.CrackOpcode(random, false);
        if (!IsCanonicalCrack(original)) {
            continue;
        }
        ETpuOpcode first(original);
        const char* message = nullptr;
        // Without forcing, the fit takes the first candidate that accepts the fields, which need
        // not be the format the word came from.
        ASSERT_EQ(first.SetFieldConst(EIF_FORMAT_FORCED, static_cast<uint32_t>(format), message), 0);
        FitResult r1 = DoFit(first);
        if (r1.status != 0) {
            continue; // a combination that the rules refuse
        }
        ASSERT_EQ(TheETpuTables().FormatOfOpcode(r1.word), format);

        ETpuOpcode recracked;
        // From here the canonical word goes round a second time. The first fit may refuse a
        // combination, but this one may not: whatever the fitter packs it must also accept.
        recracked.CrackOpcode(r1.word, false);
        ETpuOpcode second(recracked);
        ASSERT_EQ(second.SetFieldConst(EIF_FORMAT_FORCED, static_cast<uint32_t>(format), message), 0);
        FitResult r2 = DoFit(second);
        ASSERT_EQ(r2.status, 0) << std::hex << random << " " << r1.word << " " << r2.id << " " << r2.text;
        ASSERT_EQ(r2.word, r1.word) << std::hex << random << ": " << Fields(recracked);
        ++fixedPoints[format];

        // The canonical word means the same, except where B = 0 with carry and inversion was written
        // through a T4BBS code that the format reads as "MAX" once packed as Nil/Nil.
        bool maxAmbiguity = original.HasImmediate() && original.Slot(EIF_BBS).raw == 0 &&
                            original.HasValue(EIV_CIN_1) && original.HasValue(EIV_BINV_INVERTED);
        // For example, the constant 0x800000 is packed as CIN = 1 with BINV inverted and no BBS.
        // Zero with those two modifiers gives the same bits, so it reads back as 0x800000 and the
        // field lists differ.
        if (!maxAmbiguity) {
            EXPECT_EQ(Fields(recracked), Fields(original)) << std::hex << random << " -> " << r1.word;
        }
    }
    // The last format is not asked of the random words; the round trip over the data file above
    // covers it.
    for (int32_t f = 0; f < kETpuFormatCount - 1; ++f) {
        EXPECT_GT(fixedPoints[f], 0) << "no random word of format " << g_eTpuFormatTable[f].shortName;
    }
}

// Fits of opcodes without labels are kept and replayed: a repeat, under either version, must leave the
// opcode and the outputs exactly as a fit that is worked out (the trace run is never replayed).
TEST_F(FitTest, ARepeatedFitLeavesWhatAWorkedOutFitLeaves) {
    // Compares two opcodes slot by slot over all fields, those above EIF_NOP included, then their
    // state and stored word. The order in the return matters: both GetCrackedWord calls must run
    // before wa and wb are compared. Words that neither call stores stay 0 and so agree.
    auto same = [](const ETpuOpcode& a, const ETpuOpcode& b) {
        for (int32_t f = 0; f < kETpuFieldCount; ++f) {
            const ETpuFieldSlot& x = a.Slot(f);
            const ETpuFieldSlot& y = b.Slot(f);
            if (x.present != y.present || x.soft != y.soft || x.value != y.value || x.raw != y.raw)
                return false;
        }
        uint32_t wa = 0;
        uint32_t wb = 0;
        return a.State() == b.State() && a.GetCrackedWord(wa) == b.GetCrackedWord(wb) && wa == wb;
    };
    std::mt19937 rng(20261216);
    int32_t compared = 0;
    // Stops after 300 usable words. The limit of 4000 draws keeps the loop finite, and the check
    // at the end fails if that limit came first.
    for (int32_t n = 0; n < 4000 && compared < 300; ++n) {
        const uint32_t random = rng();
        const int32_t format = TheETpuTables().FormatOfOpcode(random);
        if (format == kETpuNoFormat) {
            continue;
        }
        ETpuOpcode original;
        original.CrackOpcode(random, false);
        if (!IsCanonicalCrack(original)) {
            continue;
        }
        // Going back to 2 after 1 shows that a result kept under one version is not handed out
        // under the other. Refused fits are compared too, with their id, text and argument.
        for (int32_t version : {2, 1, 2}) {
            SetETpuVersion(version);
            ETpuOpcode worked(original);
            // The trace makes this fit run in full, which gives the reference. Its output is
            // captured only to be thrown away, and the trace must be off again before the repeats,
            // or they would be worked out as well.
            SetFitTrace(true);
            testing::internal::CaptureStdout();
            const FitResult reference = DoFit(worked);
            testing::internal::GetCapturedStdout();
            SetFitTrace(false);
            for (int32_t repeat = 0; repeat < 2; ++repeat) {
                ETpuOpcode op(original);
                const FitResult r = DoFit(op);
                ASSERT_EQ(r.status, reference.status) << std::hex << random << " version " << version;
                ASSERT_EQ(r.id, reference.id) << std::hex << random;
                ASSERT_EQ(r.text, reference.text) << std::hex << random;
                ASSERT_EQ(r.arg, reference.arg) << std::hex << random;
                ASSERT_EQ(r.word, reference.word) << std::hex << random;
                ASSERT_TRUE(same(op, worked))
                    << std::hex << random << ": " << Fields(op) << " / " << Fields(worked);
            }
        }
        ++compared;
    }
    SetETpuVersion(2);
    EXPECT_EQ(compared, 300);
}

// ---------------------------------------------------------------------------------------------------------
// Candidates and the format test.

TEST_F(FitTest, CandidateOrder) {
    // An empty opcode fits as NOP in C1 (the first format holding NOP) and in D3.
    struct Case {
        // The numbers after Biased and Forced are indexes into the format table, where 5 is B2 and
        // 16 is D3. A bias moves a format to the front and keeps the others as a fallback, while
        // forcing leaves no other choice.
        const char* spec;
        const char* chosen;
    } cases[] = {
        {"", "c1"},
        {"Format - Biased=#16", "d3"},
        {"Format - Forced=#16", "d3"},
        // Fits B1 and B3 (no required field in B3): a bias of B2 tries B2, then A1 up to B1.
        {"ABD=a; ALU=Add; ABS=p; BBS=p; RW=Read from parameter RAM; AID[7:0]=#5", "b1"},
        {"Format - Biased=#5; ABD=a; ALU=Add; ABS=p; BBS=p; RW=Read from parameter RAM; AID[7:0]=#5", "b1"},
        {"Format - Biased=#6; ABD=a; ALU=Add; ABS=p; BBS=p; RW=Read from parameter RAM", "b3"},
        {"ABD=a; ALU=Add; ABS=p; BBS=p; RW=Read from parameter RAM", "b3"},
        // A bias that does not fit falls back to the ascending order.
        {"Format - Biased=#27; ABD=p; ALU=Add; ABS=((u24) 0); BBS=#5", "a1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ETpuOpcode op = Op(c.spec);
        FitResult r = DoFit(op);
        ASSERT_EQ(r.status, 0) << r.id << " " << r.text;
        EXPECT_STREQ(g_eTpuFormatTable[TheETpuTables().FormatOfOpcode(r.word)].shortName, c.chosen);
    }
    ETpuOpcode empty;
    FitResult r = DoFit(empty);
    // With no field at all, the fit adds the NOP field by itself and packs this word for C1.
    EXPECT_EQ(r.word, 0x4FFFFFFFu);
    EXPECT_TRUE(empty.HasValue(EIV_NOP_FORCE));
}

// With a forced format the message names the field in the way: 4 is B1, which requires AID[7:0],
// and 8 is B5, which requires FL. A field the format cannot hold gives the other message. A misfit
// without forcing gives only the general one, with an empty argument.
TEST_F(FitTest, ForcedFormatReportsTheFieldByName) {
    struct Case {
        const char* spec;
        int32_t id;
        const char* arg;
    } cases[] = {
        {"Format - Forced=#4; ABD=a; ALU=Add; ABS=p; BBS=p", kMsgForcedMissingField, "AID[7:0]"},
        {"Format - Forced=#8; ABD=a; ALU=|; ABS=p; BBS=p", kMsgForcedMissingField, "FL"},
        {"Format - Forced=#0; ABD=p; ALU=Add; ABS=((u24) 0); BBS=#5; RW=Read from parameter RAM",
         kMsgForcedFieldMisfit, "RW"},
        {"Format - Forced=#0; ABD=p; ALU=Add; ABS=a; BBS=#5", kMsgForcedFieldMisfit, "ABS"},
        // Without forcing, a misfit is the plain message.
        {"ABD=p; ALU=Add; ABS=a; BBS=#5; opacA=FutureOutputPin high on matchA", kMsgUnableToFit, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ETpuOpcode op = Op(c.spec);
        FitResult r = DoFit(op);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.arg, c.arg);
        // The text keeps its %s and the field name travels apart in arg, so the two are checked
        // separately.
        if (c.id == kMsgForcedMissingField) {
            EXPECT_EQ(
                r.text,
                "A particular format was specified.\nBut in order to use this format, the following field "
                "must be used: %s");
        } else if (c.id == kMsgForcedFieldMisfit) {
            EXPECT_EQ(r.text,
                      "A particular format was specified.\nBut problems were encountered trying to fit the "
                      "following field into this format: %s");
        } else {
            EXPECT_EQ(r.text, "Unable to fit the sub-instructions into a valid format");
        }
    }
}

// FormatTest rewrites the opcode as it judges it, and the changes stay even if the format is
// refused. A RAM access without a size becomes int24, and an addition without a B source gets #0.
// With a read of the match registers, a plain A source moves to the B side to free the A bus; in
// the last case the zero on the A side is dropped and the 7 stays in BBS.
TEST_F(FitTest, NormalisationIsKept) {
    struct Case {
        const char* spec;
        const char* after; // the fields after the format test of A1 (which may fail)
    } cases[] = {
        {"", "NOP=Force the proper NOP field"},
        {"RW=Read from parameter RAM; AID[7:0]=#2", "AID[7:0]=#0x2; RW=Read from parameter RAM; RSIZ=int24"},
        {"ABD=a; ALU=Add; ABS=p", "ABD=a; ALU=Add; ABS=p; BBS=#0x0"},
        {"ABD=a; ALU=Add; ABS=diob; BBS=#0; ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB",
         "ABD=a; ALU=Add; BBS=diob; ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB"},
        {"ABD=a; ALU=Add; ABS=((U8) 0); BBS=#7; ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB",
         "ABD=a; ALU=Add; BBS=#0x7; ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ETpuOpcode op = Op(c.spec);
        int32_t id = 0;
        const char* text = nullptr;
        const char* arg = nullptr;
        FormatTest(op, EFMT_A1, id, text, arg);
        EXPECT_EQ(Fields(op), c.after);
    }
    // The read of the match registers needs the A bus: only a plain move of p, diob, sr or a can give it up.
    for (const char* spec : {"ABD=a; ALU=Add; ABS=b; BBS=#0; ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB",
                             "ABD=a; ALU=Add; ABS=p; BBS=#1; ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB",
                             "ABD=a; ALU=|; ABS=p; BBS=#0; ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB"}) {
        // Each spec breaks one of those conditions: b is not one of the four registers, adding 1
        // is not a plain move, and neither is an OR.
        ETpuOpcode op = Op(spec);
        int32_t id = 0;
        const char* text = nullptr;
        const char* arg = nullptr;
        EXPECT_EQ(FormatTest(op, EFMT_B4, id, text, arg), FT_NO_FIT) << spec;
    }
}

// Covers constants and addresses that fit by way of another field. AID[6:0]=7 needs three bits and
// can go into AID[2:0] of E2, but not when the spec uses AID[2:0] itself. The last two cases both
// lack the AID[7:0] that B1 requires; the OR is a misfit too, and the misfit is what gets
// reported.
TEST_F(FitTest, SpecialAcceptances) {
    struct Case {
        const char* spec;
        int32_t format;
        int32_t result;
    } cases[] = {
        // B formats have no immediate bits: 0, 1 and MAX go through T4BBS, CIN and BINV while they are free.
        {"ABD=a; ALU=Add; ABS=p; BBS=#0", EFMT_B4, FT_FITS},
        {"ABD=a; ALU=Add; ABS=p; BBS=#1", EFMT_B4, FT_FITS},
        {"ABD=a; ALU=Add; ABS=p; BBS=#0x800000", EFMT_B4, FT_FITS},
        {"ABD=a; ALU=Add; ABS=p; BBS=#0x800000; BINV=B-Bus is not inverted", EFMT_B6, FT_FITS},
        // AID[6:0] below 8 in E2's AID[2:0].
        {"RW=Read from parameter RAM; AID[6:0]=#7; BCC=z; BCF=true; JC=goto; BAF[13:0]=#1; FLS=flush",
         EFMT_E2, FT_FITS},
        {"RW=Read from parameter RAM; AID[6:0]=#7; AID[2:0]=#1; BCC=z; BCF=true; JC=goto; BAF[13:0]=#1; "
         "FLS=flush",
         EFMT_E2, FT_NO_FIT},
        // A required field that is missing is told apart from a misfit.
        {"ABD=a; ALU=Add; ABS=p; BBS=p", EFMT_B1, FT_MISSING_REQUIRED},
        {"ABD=a; ALU=|; ABS=p; BBS=p", EFMT_B1, FT_NO_FIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ETpuOpcode op = Op(c.spec);
        int32_t id = 0;
        const char* text = nullptr;
        const char* arg = nullptr;
        EXPECT_EQ(FormatTest(op, c.format, id, text, arg), c.result) << id;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The rules.

struct RuleCase {
    const char* spec;
    int32_t version;
    // Handed to SetPPortion and not part of the spec; only the cases on access through P set one
    // of the EPP constants.
    int32_t portion;
    int32_t id; // 0: fits; below 0: fails, but not with this id
    const char* text;
};

// Each spec goes through a whole fit and must stop at the rule whose number stands beside it.
// Where a spec breaks two rules, the earlier one must win: an engine-relative access together with
// EngineBase under version 1 gives 36621, not 47021. The format rules are reached by forcing a
// format, because a free choice could move on to a candidate that accepts the fields.
TEST_F(FitTest, Rules) {
    // Several cases sit on both sides of a limit. Bit 23 gets past the rule that refuses 24, chan
    // takes 32 but not 33, and p_15_0 takes 0x1234, which is too wide for p_7_0. A signed multiply
    // is refused with CIN alone or BINV alone and passes with both. A P access over EPP_31_0 is
    // refused with int24 and passes with int32.
    const RuleCase cases[] = {
        // Format-independent rules, in their order.
        {"RW=Read from parameter RAM; AID[6:0]Engine=#3", 1, 0, 36621,
         "The eTPU2 'engine-relative RAM-access' has been encountered while building in eTPU1 mode"},
        {"RW=Read from parameter RAM; AID[6:0]Engine=#3; ABD=a; ALU=Add; ABS=EngineBase; BBS=#0", 1, 0, 36621,
         "The eTPU2 'engine-relative"},
        {"RW=Read from parameter RAM; AID[6:0]Engine=#3", 2, 0, 0, ""},
        {"ABD=a; ALU=Add; ABS=EngineBase; BBS=#0; MRLE=clear MatchEnableLatchB", 1, 0, 47021,
         "The individual MRLE Negate construct"},
        {"ABD=a; ALU=Add; ABS=EngineBase; BBS=#0", 1, 0, 47021, "A 'read engine base register'"},
        {"BCC=EventInputPin; BCF=true; JC=goto; BAF[13:0]=#1; FLS=flush", 1, 0, 47021,
         "A 'branch on input pin state at event'"},
        {"CIRC=set SvcdChan BothIntr", 1, 0, 47021, "A 'data and channel interrupt'"},
        {"MTD=DisableServicingContinuousCapture", 1, 0, 47021, "A 'continuous sample of input pin state'"},
        {"PDCM=mode = user defined", 1, 0, 47021, "A 'user-defined channel mode'"},
        {"RW=Read from parameter RAM; AID[7:0]=#3; RSIZ=int24", 2, EPP_31_0, 59266,
         "A DATA RAM access using the P register"},
        {"RW=Read from parameter RAM; AID[7:0]=#3; RSIZ=int32", 2, EPP_31_0, 0, ""},
        {"RW=Read from parameter RAM; AID[7:0]=#3; RSIZ=int8", 2, EPP_31_24, 0, ""},
        {"RW=Read from parameter RAM; AID[7:0]=#3", 2, EPP_23_0, 0, ""},
        {"RW=Write to parameter RAM; AID[7:0]=#3; ZRO=Use 0 instead of PRAM", 2, 0, 64281,
         "Cannot set a global memory to zero"},
        {"RW=Read from parameter RAM; AID[6:0]=#3; PD=diob parameter RAM access; RSIZ=int32", 2, 0, 32506,
         "A DATA RAM access using the DIOB register"},
        {"RW=Write to parameter RAM; AID[6:0]=#3; PD=diob parameter RAM access; RSIZ=int32; ZRO=Use 0 "
         "instead of "
         "PRAM",
         2, 0, 0, ""},
        {"ABD=a; ALU=BitSet; ABS=a; BBS=#24", 2, 0, 23492, "When exchanging a bit with the C-Flag"},
        // Bit 23 passes this rule (and then finds no format that takes the constant).
        {"ABD=a; ALU=BitSet; ABS=a; BBS=#23", 2, 0, -23492, ""},
        {"ABD=a; ALU=Add; ABS=p; BBS=#0x10000", 2, 0, 30744, "The maximum constant allowed"},
        {"ABD=a; ALU=Add; ABS=p; BBS=#0xFFFF", 2, 0, 0, ""},
        {"ABD=p_7_0; ALU=Add; BBS=#0x1234", 2, 0, 31116, "The value that is being written to this register"},
        {"ABD=p_15_0; ALU=Add; BBS=#0x1234", 2, 0, 0, ""},
        {"ABD=chan; ALU=Add; BBS=#33", 2, 0, 31116, "The value that is being written"},
        {"ABD=chan; ALU=Add; BBS=#32", 2, 0, 0, ""},
        {"STC=By diob, diob post increment", 2, 0, 37916, "A sole \"by diob\" auto-increment"},
        {"ABD=a; ALU=*S8; ABS=a; BBS=p", 2, 0, 23967, "Multiply, divide and multiply-accumulate"},
        {"ABD=mac; ALU=*U8; ABS=a; BBS=p; BINV=B-Bus is inverted", 2, 0, 11723,
         "An unsigned MDU operation was detected in which the BINV feild is active."},
        {"ABD=mac; ALU=*S8; ABS=a; BBS=p; CIN=Carry in = 1", 2, 0, 65213,
         "A signed MDU operation was detected with an illegal combination"},
        {"ABD=mac; ALU=*S8; ABS=a; BBS=p; BINV=B-Bus is inverted", 2, 0, 65213, "A signed MDU operation"},
        {"ABD=mac; ALU=*S8; ABS=a; BBS=p; BINV=B-Bus is inverted; CIN=Carry in = 1", 2, 0, 0, ""},
        {"ABD=a; ALU=|; ABS=a; BBS=p; CIN=Carry in = 1", 2, 0, 50536, "The CIN field is ignored in bitwise"},
        // Rule 6 rewrites a byte multiply by a 16.16 constant before the MDU rules look at it.
        {"ABD=a; ALU=*U8; ABS=a; BBS=#0x12345", 2, 0, 23967, "Multiply, divide"},

        // Format rules, each on a forced format.
        {"Format - Forced=#0; ABD=p; ALU=Add; ABS=((u24) 0); BBS=#5; RTN=return; FLS=no_flush", 2, 0, 60016,
         "When selecting a format A1 opcode and the return (RTN) is set"},
        {"Format - Forced=#1; ABD=b; ALU=Add; ABS=p; BBS=#5; BINV=B-Bus is inverted", 2, 0, 21077,
         "Neither subtraction nor negative numbers"},
        {"Format - Forced=#2; ABD=a; ALU=|; ABS=b; BBS=#5", 2, 0, 26044,
         "The selected format does not support loading of the selected register"},
        {"Format - Forced=#2; ABD=b; ALU=|; ABS=a; BBS=#5", 2, 0, 69321,
         "The selected format does not support writing to the selected register"},
        {"Format - Forced=#7; ABD=a; ALU=Add; BBS=p; ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB", 2, 0, 69494,
         "The read_mer12 construct has been found.\nThis construct requires the alternate B-Bus"},
        {"Format - Forced=#7; ABD=b; ALU=Add; ABS=p; BBS=diob", 2, 0, 22032,
         "The selected format does not have an ABDE field"},
        {"Format - Forced=#7; ABD=a; ALU=Add; ABS=b; BBS=diob", 2, 0, 54067,
         "The selected format does not have an ABSE field"},
        {"Format - Forced=#7; ABD=b; ALU=Add; ABS=p; BBS=#1", 2, 0, 0, ""},
        {"Format - Forced=#2; ABD=a; ALU=Add; BBS=#0; ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB", 2, 0, 14062,
         "The read_mer12 construct has been found and format A3 specified."},
        {"Format - Forced=#7; ABD=a; ALU=Add; ABS=p; BBS=diob; SEXT=Signed A-Bus Extension", 2, 0, 48964,
         "This format does not support sign-extension"},
        {"Format - Forced=#24; RW=Read from parameter RAM; AID[6:0]=#8; BCC=z; BCF=true; JC=goto; "
         "BAF[13:0]=#1; "
         "FLS=flush",
         2, 0, 23221, "The selected format Overflows the AID[2:0] address bounds"},
        {"Format - Forced=#2; ABD=a; ALU=|; ABS=p; BBS=#0x1234", 2, 0, 55749,
         "A bitwise OR and XOR constant must be in the range"},
        {"Format - Forced=#2; ABD=a; ALU=&; ABS=p; BBS=#0x1234", 2, 0, 46432,
         "A bitwise AND and CLR (AND) constant"},
        // A clearing mask in A3 skips the byte-size rule that follows.
        {"Format - Forced=#2; ABD=a; ALU=&; ABS=p; BBS=#0xFF00FF", 2, 0, 0, ""},
        // The constant rules are only for an immediate: a register B source in A3 is a plain misfit.
        {"Format - Forced=#2; ABD=a; ALU=|; ABS=p; BBS=diob", 2, 0, kMsgForcedFieldMisfit,
         "A particular format"},
        {"Format - Forced=#1; ABD=b; ALU=|; ABS=p; BBS=#0x12", 2, 0, 23283,
         "Format A3 is the only \"A\" format"},
        {"Format - Forced=#7; ABD=a; ALU=<<; ABS=p; BBS=#1", 2, 0, 70113, "In Formats B1..B7 Shifts/Rotates"},
        {"Format - Forced=#7; ABD=a; ALU=<<; ABS=p; BBS=#0", 2, 0, 0, ""},
        {"Format - Forced=#3; ABD=a; ALU=Add; ABS=p; BBS=#0x100", 2, 0, 73046,
         "Constant size exceeded, this format"},
        {"Format - Forced=#1; ABD=b; ALU=Add; ABS=((u24) 0); BBS=#0x10000", 2, 0, 41178,
         "Constant size exceeded, Format A2"},
        {"Format - Forced=#7; ABD=a; ALU=Add; ABS=p; BBS=#5", 2, 0, 14358,
         "Formats B1 through B7 support only"},
        {"Format - Forced=#7; ABD=a; ALU=Add; ABS=((u24) 0); BBS=#0xFFFFFE", 2, 0, 0, ""},
        {"Format - Forced=#7; ABD=a; ALU=|; ABS=p; BBS=#1", 2, 0, 67050,
         "The CIN field is ignored in bitwise"},
        {"Format - Forced=#7; ABD=a; ALU=|; ABS=p; BBS=#0x800000", 2, 0, 0, ""},
        {"Format - Forced=#7; ABD=a; ALU=|; ABS=p; BBS=#5", 2, 0, 32528,
         "In Formats B1..B7 bitwise operations"},
        {"Format - Forced=#11; TDL=clear TransitionDetectionLatchA", 2, 0, 65900,
         "The TDLA and TDLB latches"},
        {"Format - Forced=#13; RW=Read from parameter RAM; AID[6:0]Engine=#1; MRLE=clear MatchEnableLatchA",
         2, 0, kMsgMrleNegate, "MRLA and MRLB latches cannot be\nindividually negated"},
        {"Format - Forced=#17; FL=Free a semaphore; MRLE=clear MatchEnableLatchA", 2, 0, 0, ""},
        {"Format - Forced=#11; erwA=udcm = ertA", 2, 0, 52583, "The User Defined Channel Mode Register"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.spec);
        SetETpuVersion(c.version);
        ETpuOpcode op = Op(c.spec);
        op.SetPPortion(c.portion);
        FitResult r = DoFit(op);
        if (c.id == 0) {
            EXPECT_EQ(r.status, 0) << r.id << " " << r.text;
            continue;
        }
        if (c.id < 0) {
            EXPECT_EQ(r.status, 1);
            // The fit must fail for a reason other than the named rule: with -23492, BitSet of bit
            // 23 gets past rule 23492 and is refused later.
            EXPECT_NE(r.id, -c.id);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.id, c.id) << r.text;
        EXPECT_EQ(r.text.rfind(c.text, 0), 0u) << r.text;
    }
}

TEST_F(FitTest, ByteMultiplyOfAFractionBecomesAFractionalMultiply) {
    // The constant has bits above the low 16, so the multiply turns into its fractional form and
    // BBS is left with 0x12345 >> 16 = 1. The destination is mac, which the MDU rules ask for;
    // with ABD=a the Rules table shows the fit refused with 23967.
    for (const auto& [alu, frac] : {std::pair{"*U8", "Frac*U8"}, std::pair{"*S8", "Frac*S8"}}) {
        ETpuOpcode op = Op(std::string("ABD=mac; ALU=") + alu + "; ABS=a; BBS=#0x12345");
        int32_t id = 0;
        const char* text = nullptr;
        const char* arg = nullptr;
        FormatTest(op, EFMT_B4, id, text, arg);
        EXPECT_EQ(op.Slot(EIF_ALU).value, ValueByText(EIF_ALU, frac));
        EXPECT_EQ(op.Slot(EIF_BBS).raw, 1u);
    }
    // MAX stays what it is.
    ETpuOpcode max = Op("ABD=mac; ALU=*U8; ABS=a; BBS=#0x800000");
    // The upper part of 0x800000 would be 0x80, but this is one of the constants that B formats
    // make from CIN and BINV, so the multiply is not rewritten.
    int32_t id = 0;
    const char* text = nullptr;
    const char* arg = nullptr;
    FormatTest(max, EFMT_B4, id, text, arg);
    EXPECT_TRUE(max.HasValue(EIV_ALU_MUL_U8));
}

// The flag chooses between the long and the short text of the same refusal. The kind of multiply
// decides the number: BINV alone gives 65213 for a signed one but 11723 for an unsigned or
// fractional one, so Frac*S8 goes with the unsigned group here.
TEST_F(FitTest, MduOperandsGiveTheSimulatorsLongTexts) {
    struct Case {
        const char* spec;
        int32_t id;
        const char* longStart;
    } cases[] = {
        {"ALU=*S16; BINV=B-Bus is inverted", 65213,
         "A signed MDU operation was detected\nin which the BINV field"},
        {"ALU=*U24; BINV=B-Bus is inverted", 11723,
         "An unsigned MDU operation was detected in which the BINV field is asserted"},
        {"ALU=Frac*S8; BINV=B-Bus is inverted", 11723, "A fractional-multiply micro-instruction"},
    };
    for (const Case& c : cases) {
        ETpuOpcode op = Op(c.spec);
        int32_t id = 0;
        const char* text = nullptr;
        ASSERT_EQ(CheckMduOperands(op, true, id, text), 1) << c.spec;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(std::string(text).rfind(c.longStart, 0), 0u) << text;
        ASSERT_EQ(CheckMduOperands(op, false, id, text), 1);
        EXPECT_EQ(std::string(text).find("Messages"), std::string::npos) << "short text expected";
    }
}

// ---------------------------------------------------------------------------------------------------------
// Post-fit defaults.

struct PostFitCase {
    const char* spec;
    int32_t format;
    // Split at semicolons, as a value such as +,<<1 holds a comma; each item must match a field
    // together with its value.
    const char* present; // items that must be there afterwards
    const char* absent;  // fields that must be gone, by name
};

// Runs the step between the format test and packing. It replaces general fields by the bit groups
// the chosen format has, so a case lists what must appear and what must be gone. The same field
// can end differently by format: BBS=#1 turns into CIN = 1 in B4, which has no immediate bits, but
// is spread over IMM[1:0] and IMM[7:2] in A1.
TEST_F(FitTest, PostFitDefaults) {
    // Some constants come from an empty B source: inverted it is 0xFFFFFF, and shifted left that
    // is 0xFFFFFE in 24 bits, or 0xFE for an 8-bit destination; a carry of 1 shifted left gives 2,
    // and 0x800000 shifted right gives 0x400000. An immediate is cut into pieces: 0x123456 has
    // 0x34 = 0011 0100 in bits 15 to 8, giving 1, 1, 2 and 0, and 0x56 = 0101 0110, giving 0x15
    // and 2. In A3 only one byte is kept, so 0x3C0000 leaves 0x3C, split into 0xF and 0.
    const PostFitCase cases[] = {
        // Special constants.
        {"ABD=a; ALU=Add; ABS=p; BBS=#1", EFMT_B4, "CIN=Carry in = 1", "BBS; BINV"},
        {"ABD=a; ALU=Add; ABS=p; BBS=#0x800000", EFMT_B4, "CIN=Carry in = 1; BINV=B-Bus is inverted", "BBS"},
        {"ABD=a; ALU=Add; ABS=p; BBS=#0", EFMT_B4, "", "BBS; CIN; BINV"},
        {"ABD=a; ALU=|; ABS=p; BBS=#0xFFFFFF", EFMT_B4, "BINV=B-Bus is inverted; ALUOP=|", "BBS; CIN"},
        // Add-derived constants.
        {"ABD=a; ALU=Add; ABS=((u24) 0); BBS=#2", EFMT_B4, "CIN=Carry in = 1; ALUOP=+,<<1", "BBS; BINV"},
        {"ABD=a; ALU=Add; BBS=#0x400000", EFMT_B4, "CIN=Carry in = 1; BINV=B-Bus is inverted; ALUOP=+,>>1",
         "BBS"},
        {"ABD=a; ALU=Add; ABS=((u24) 0); BBS=#0xFFFFFE", EFMT_B4, "BINV=B-Bus is inverted; ALUOP=+,<<1",
         "BBS; CIN"},
        {"ABD=p_15_0; ALU=Add; ABS=((u24) 0); BBS=#0xFFFE", EFMT_B4, "BINV=B-Bus is inverted; ALUOP=+,<<1",
         "BBS"},
        {"ABD=p_15_0; ALU=Add; ABS=((u24) 0); BBS=#0xFFFF", EFMT_B4, "BINV=B-Bus is inverted; ALUOP=Add",
         "BBS; CIN"},
        {"ABD=p_7_0; ALU=Add; ABS=((u24) 0); BBS=#0xFE", EFMT_B4, "BINV=B-Bus is inverted; ALUOP=+,<<1",
         "BBS"},
        {"ABD=p_7_0; ALU=Add; ABS=((u24) 0); BBS=#0xFF", EFMT_B4, "BINV=B-Bus is inverted; ALUOP=Add", "BBS"},
        // Special constants need CIN: in A formats the immediate is spread instead.
        {"ABD=p; ALU=Add; ABS=((u24) 0); BBS=#1", EFMT_A1, "IMM[1:0]=#0x1; IMM[7:2]=#0x0", "BBS; CIN"},
        // Unify kinds: registers, alternates through ABDE/ABSE or T4BBS, byte lanes.
        {"ABD=p; ALU=Add; ABS=((u24) 0); BBS=#5", EFMT_A1, "T2D=p", "ABD"},
        {"ABD=p; ALU=Add; ABS=a; BBS=#5", EFMT_A2, "T2ABD=p/MacH; T4ABS=A/Chan", "ABD; ABS; ABDE; ABSE"},
        {"ABD=chan; ALU=Add; ABS=b; BBS=#5", EFMT_A2,
         "T2ABD=Diob/Chan; T4ABS=ertB/B; ABDE=Use alternate A-Bus destination; ABSE=Use alternate A-Bus "
         "source",
         "ABD"},
        {"ABD=chan; ALU=Add; ABS=p; BBS=#0", EFMT_B4, "T2ABD=Diob/Chan; T4BBS=Nil/Abde", "ABD; ABDE"},
        {"ABD=chan; ALU=Add; ABS=b; BBS=#0", EFMT_B4, "T4ABS=ertB/B; T4BBS=Nil/ABDE/ABSE", "ABS; ABSE"},
        {"ABD=a; ALU=Add; ABS=b; BBS=#0", EFMT_B4, "T4BBS=Nil/Abse", ""},
        {"ABD=a; ALU=|; ABS=p; BBS=#0x3C0000", EFMT_A3,
         "ALUOPI[4:4]=#0x1; ALUOPI[3:2]=#0x0; ALUOPI[1:0]=#0x0; "
         "IMM[7:2]=#0xF; IMM[1:0]=#0x0",
         "ALU; ALUOPI; BBS"},
        {"ABD=a; ALU=^; ABS=p; BBS=#0x5A00", EFMT_A3,
         "ALUOPI[4:4]=#0x0; ALUOPI[3:2]=#0x3; ALUOPI[1:0]=#0x1; "
         "IMM[7:2]=#0x16; IMM[1:0]=#0x2",
         "ALUOPI"},
        // AND 0xFF00FF keeps bits 15-8 as 0x00: And15_8.
        {"ABD=a; ALU=&; ABS=p; BBS=#0xFF00FF", EFMT_A3,
         "ALUOPI[4:4]=#0x0; ALUOPI[3:2]=#0x3; ALUOPI[1:0]=#0x2; "
         "IMM[7:2]=#0x0; IMM[1:0]=#0x0",
         "ALUOPI; BBS"},
        {"ABD=a; ALU=&; ABS=p; BBS=#0x0000C3", EFMT_A3,
         "ALUOPI[4:4]=#0x0; ALUOPI[3:2]=#0x2; ALUOPI[1:0]=#0x3; "
         "IMM[7:2]=#0x30; IMM[1:0]=#0x3",
         "ALUOPI"},
        // SHF's "<<" is the add-and-shift of the B formats.
        {"ABD=a; ALU=+,<<1; ABS=p; BBS=#0", EFMT_B1, "SHF=<<", "ALU; BBS"},
        {"ABD=mac; ALU=*U16; ABS=a; BBS=p", EFMT_B4, "T2ABD=Nil/Rsvd-F; ALUOP=*U16; T4BBS=p/p",
         "ABD; ALU; BBS"},
        // Equivalences.
        {"ABD=b; ALU=Add; ABS=p; BBS=#5; CCSV=SampleFlags", EFMT_A2, "CCS=SampleFlags", "CCSV"},
        {"ABD=p; ALU=Add; ABS=((u24) 0); BBS=#5; RD=return; FLS=flush", EFMT_A1, "RTN=return", "RD"},
        {"ABD=a; ALU=Add; ABS=p; BBS=diob; CCS=SampleFlags", EFMT_B4, "CCSV=SampleFlags", "CCS"},
        // The immediate over every group of A1.
        {"ABD=p; ALU=Add; ABS=((u24) 0); BBS=#0x123456", EFMT_A1,
         "IMM[23:16]=#0x12; IMM[15:13]=#0x1; IMM[12:12]=#0x1; IMM[11:9]=#0x2; IMM[8:8]=#0x0; IMM[7:2]=#0x15; "
         "IMM[1:0]=#0x2",
         "BBS"},
        // A zero write by diob; AID moves; ALUOP's default.
        {"RW=Write to parameter RAM; ZRO=Use 0 instead of PRAM; PD=diob parameter RAM access", EFMT_D3,
         "STC=By diob, no diob change", ""},
        {"RW=Read from parameter RAM; AID[2:0]=#5", EFMT_B2, "AID[6:0]=#0x5", "AID[2:0]"},
        {"RW=Read from parameter RAM; AID[6:0]=#5; BCC=z; BCF=true; JC=goto; BAF[13:0]=#1; FLS=flush",
         EFMT_E2, "AID[2:0]=#0x5", "AID[6:0]"},
        {"RW=Read from parameter RAM; STC=By diob, no diob change", EFMT_B4, "ALUOP=BitClr", ""},
        // Composite fields over their bit groups.
        {"ABD=a; ALU=Add; ABS=p; BBS=#1; FLC=set ChannelFlag1", EFMT_A4, "FLC[2:2]=#0x0; FLC[1:0]=#0x3", ""},
        {"BCC=z; BCF=true; JC=goto; BAF[13:0]=#1; FLS=flush", EFMT_E4, "BCC[5:5]=#0x1; BCC[4:0]=#0x3", ""},
        {"RW=Read from parameter RAM; AID[7:0]=#1; TDL=clear TransitionDetectionLatchB", EFMT_D5,
         "TDL[1:1]=#0x0; TDL[0:0]=#0x1", ""},
        {"FL=Free a semaphore; MRLE=clear MatchEnableLatchB", EFMT_D4, "MRLE[1:1]=#0x1; MRLE[0:0]=#0x0", ""},
        {"RW=Read from parameter RAM; AID[7:0]=#1; erwA=matchA = ertA, set MatchEnableLatchA", EFMT_D5,
         "ERWA[1:1]=#0x1; ERWA[0:0]=#0x0", ""},
        {"RW=Read from parameter RAM; AID[6:0]Engine=#1; CIRC=set SvcdChan DataTransferIntr", EFMT_D0,
         "CIRC[2:2]=#0x1; CIRC[1:0]=#0x1", ""},
        {"opacA=FutureOutputPin high on matchA; PSC/PSCS=CurrentOutputPin = opacB", EFMT_C1,
         "TDL[1:1]=#0x0; TDL[0:0]=#0x1", ""},
    };
    for (const PostFitCase& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " in " + g_eTpuFormatTable[c.format].shortName);
        ETpuOpcode op = Op(c.spec);
        int32_t id = 0;
        const char* text = nullptr;
        const char* arg = nullptr;
        int32_t test = FormatTest(op, c.format, id, text, arg);
        // A missing required field is accepted, as the cases are about the defaults: the B1 case,
        // for instance, has no AID[7:0]. Only a real misfit stops the test.
        ASSERT_NE(test, FT_NO_FIT) << id << " " << (text ? text : "");
        ASSERT_EQ(PostFitDefaults(op, c.format), 0);
        // The list is framed with separators so that an item matches only as a whole: T2D=p is not
        // found in T2D=p/MacH, nor ABS=p in T4ABS=p.
        std::string after = "; " + Fields(op) + ";";
        std::string present = c.present;
        // The header has no step: the body moves the position past the next semicolon or, after
        // the last item, to the end of the string.
        for (size_t at = 0; at < present.size();) {
            size_t end = present.find(';', at);
            std::string item =
                fit_test::Trim(present.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? present.size() : end + 1;
            if (!item.empty()) {
                EXPECT_NE(after.find("; " + item + ";"), std::string::npos) << item << " not in " << after;
            }
        }
        std::string absent = c.absent;
        for (size_t at = 0; at < absent.size();) {
            size_t end = absent.find(';', at);
            std::string name =
                fit_test::Trim(absent.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? absent.size() : end + 1;
            if (!name.empty()) {
                EXPECT_FALSE(op.HasField(FieldByName(name))) << name << " still in " << after;
            }
        }
    }
}

// END cannot share an instruction with these RD and FLS settings, whichever format is tried. Where
// the format has an END field, PostFitDefaults itself returns 1; where it has none, the forced fit
// has to fail as well.
TEST_F(FitTest, EndWithReturnOrFlushFailsInEveryFormat) {
    for (const char* spec :
         {"END=end; RD=return", "END=end; FLS=flush", "END=end; RD=dispatch jump; FLS=no_flush"}) {
        for (int32_t format = 0; format < kETpuFormatCount; ++format) {
            SCOPED_TRACE(std::string(spec) + " in " + g_eTpuFormatTable[format].shortName);
            ETpuOpcode op = Op(spec);
            // PostFitDefaults is called directly, without a format test before it, so the refusal
            // is shown to be its own.
            if (TheETpuTables().FormatHasField(format, EIF_END)) {
                EXPECT_EQ(PostFitDefaults(op, format), 1);
            }
            ETpuOpcode forced = Op(spec + std::string("; Format - Forced=#") + std::to_string(format));
            EXPECT_EQ(FitDefault(forced), 1);
        }
        ETpuOpcode op = Op(spec);
        EXPECT_EQ(FitDefault(op), 1) << spec;
        EXPECT_NE(op.State(), 1);
    }
    // END by itself fits, so the failures above come from the combination.
    ETpuOpcode plainEnd = Op("END=end");
    EXPECT_EQ(FitDefault(plainEnd), 0);
}

// The label gives BBS its value, and the fit then spreads that value over the IMM groups and drops
// the field. The symbol must stay filed under EIF_BBS, with its offset of 4, so that the immediate
// can still be traced to table.
TEST_F(FitTest, SpreadingTheImmediateKeepsItsLabel) {
    ETpuOpcode op = Op("ABD=p; ALU=Add; ABS=((u24) 0)");
    const char* message = nullptr;
    ASSERT_EQ(SetFieldLabel(EIF_BBS, op, "", "table", 0, 4, message), 0);
    ASSERT_EQ(FitDefault(op), 0);
    EXPECT_FALSE(op.HasField(EIF_BBS));
    ASSERT_NE(op.GetFieldSymbol(EIF_BBS), nullptr);
    EXPECT_EQ(op.GetFieldSymbol(EIF_BBS)->name, "table");
    EXPECT_EQ(op.GetFieldSymbol(EIF_BBS)->offset, 4);
}

// ---------------------------------------------------------------------------------------------------------
// States, copies and the cracked-opcode fit.

TEST_F(FitTest, StatesOfAnOpcode) {
    // The states are 2 for an opcode without fields, 0 for one with fields that is not fitted, and
    // 1 for a fitted one that holds its word.
    ETpuOpcode op;
    EXPECT_EQ(op.State(), 2);
    uint32_t word = 0;
    // An empty opcode is refused with 1 and does not end the program, unlike one whose fields
    // cannot be fitted.
    EXPECT_EQ(FitCracked(op, word), 1);
    fit_test::Set(op, "ABD=p; ALU=Add; ABS=((u24) 0); BBS=#5");
    EXPECT_EQ(op.State(), 0);
    ASSERT_EQ(FitDefault(op), 0);
    EXPECT_EQ(op.State(), 1);
    const char* message = nullptr;
    // Setting a field after a fit takes the opcode back to 0, since its stored word may no longer
    // match the fields; if it stayed at 1, a later FitCracked would hand out the old word.
    op.SetFieldValue(EIV_FLS_FLUSH, message);
    EXPECT_EQ(op.State(), 0);
    ETpuOpcode again = Op("ABD=p; ALU=Add; ABS=((u24) 0); BBS=#5");
    ASSERT_EQ(FitDefault(again), 0);
    again.ClearField(EIF_FLS);
    EXPECT_EQ(again.State(), 0);
    op.Reset();
    EXPECT_EQ(op.State(), 2);
    // Cracking fills the fields but does not count as a fit, although the word they came from is
    // known.
    op.CrackOpcode(0x4FFFFFFFu, false);
    EXPECT_EQ(op.State(), 0);
}

// FitCracked gives the word of an opcode without changing it, so the fields and the state are
// checked after the call. The word must carry the numbers of both labels, 0x20 for the branch and
// 3 for the access; the offset of 12 is not added to the field.
TEST_F(FitTest, FitCrackedCarriesLabelsAndLeavesTheOpcode) {
    ETpuOpcode op = Op("RW=Read from parameter RAM; BCC=z; BCF=true; JC=goto; FLS=flush");
    const char* message = nullptr;
    ASSERT_EQ(SetFieldLabel(EIF_AID_6_0, op, "PWM", "period", 3, 12, message), 0);
    ASSERT_EQ(SetFieldLabel(EIF_BAF_13_0, op, "PWM", "loop", 0x20, 0, message), 0);
    std::string before = Fields(op, true);
    uint32_t word = 0;
    ASSERT_EQ(FitCracked(op, word), 0);
    EXPECT_EQ(Fields(op, true), before);
    EXPECT_EQ(op.State(), 0);
    ETpuOpcode cracked;
    cracked.CrackOpcode(word, false);
    EXPECT_EQ(cracked.Slot(EIF_BAF_13_0).raw, 0x20u);
    EXPECT_EQ(cracked.Slot(EIF_AID_6_0).raw, 3u);
    // A fitted opcode gives its stored word.
    ETpuOpcode fitted(op);
    ASSERT_EQ(FitDefault(fitted), 0);
    uint32_t stored = 0;
    ASSERT_EQ(FitCracked(fitted, stored), 0);
    EXPECT_EQ(stored, word);
}

// FitCracked has no output for a message, and a refused fit inside it ends the program. CIN beside
// an OR is one of the combinations the rules refuse.
TEST(FitDeathTest, UnfittableCopyIsFatal) {
    ETpuOpcode op = Op("ABD=a; ALU=|; ABS=a; BBS=p; CIN=Carry in = 1");
    uint32_t word = 0;
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            FitCracked(op, word);
        },
        "Unable to fit a cracked opcode");
}

// Copies by constructor and by assignment must each hold labels of their own, along with the
// source position, portion and width.
TEST_F(FitTest, DeepCopyOwnsItsLabels) {
    auto original = std::make_unique<ETpuOpcode>(Op("RW=Read from parameter RAM"));
    const char* message = nullptr;
    ASSERT_EQ(SetFieldLabel(EIF_AID_6_0, *original, "Class", "variable", 2, 8, message), 0);
    original->SetSourcePosition("src/pwm.c", 41, 7);
    original->SetPPortion(EPP_23_0);
    original->SetOperationWidth(16);
    ETpuOpcode copy(*original);
    ETpuOpcode assigned;
    assigned = *original;
    // The original goes first, so the checks below read only what the copies own; a copy that
    // still pointed into it would be reading freed memory.
    original.reset();
    for (const ETpuOpcode* op : {&copy, &assigned}) {
        ASSERT_NE(op->GetFieldSymbol(EIF_AID_6_0), nullptr);
        EXPECT_EQ(op->GetFieldSymbol(EIF_AID_6_0)->name, "variable");
        EXPECT_EQ(op->GetFieldSymbol(EIF_AID_6_0)->scope, "Class");
        EXPECT_EQ(op->GetFieldSymbol(EIF_AID_6_0)->offset, 8);
        EXPECT_EQ(op->SourceFile(), "src/pwm.c");
        EXPECT_EQ(op->SourceLine(), 41);
        EXPECT_EQ(op->SourcePosition(), 7);
        EXPECT_EQ(op->PPortion(), EPP_23_0);
        EXPECT_EQ(op->OperationWidth(), 16);
    }
    // The copies do not share a label.
    ASSERT_EQ(SetChanVarAddress(20, copy, "other", 0), 0);
    // The label of copy has just been changed to other; a label shared between the two would show
    // that name here too.
    EXPECT_EQ(assigned.GetFieldSymbol(EIF_AID_6_0)->name, "variable");
}

// With the last argument true, Fit takes the forced word as the result, so ABD=a has no effect on
// it. The opcode still ends in state 1, as after an ordinary fit.
TEST_F(FitTest, ForcedOpcodeIsTakenAsItStands) {
    ETpuOpcode op = Op("Opcode - Forced=#0x12345678; ABD=a");
    int32_t id = 0;
    const char* text = nullptr;
    const char* arg = nullptr;
    uint32_t word = 0;
    ASSERT_EQ(Fit(op, id, text, word, arg, true), 0);
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(op.State(), 1);
    // The same call without a forced word is refused and does not fall back to a normal fit.
    ETpuOpcode none = Op("ABD=a");
    EXPECT_EQ(Fit(none, id, text, word, arg, true), 1);
}
