/*
 * Exercises the operations that change, merge, split and copy eTPU opcodes. Most tests build an
 * opcode from a textual field spec, apply one operation, and compare the printed fields with those
 * of an opcode built from the expected spec. Where an opcode has to look as if it was read from a
 * word, the spec is first fitted and the resulting word cracked again. The operations answer 0
 * when the change is possible and 1 when it is refused, and a refusal must leave the opcode as it
 * was. Calls that break a precondition end the program, so they run as death tests.
 */
#include "toolchain/fitting/ETpuTransform.h"

#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/tests/FitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace etpu_fit;
using fit_test::Fields;
using fit_test::Op;

namespace {

class TransformTest : public ::testing::Test {
protected:
    void SetUp() override { SetETpuVersion(2); }
    // Sets version 1 whatever was set before SetUp, so a later test in the same process that
    // counts on version 1 does not inherit the 2 used here.
    void TearDown() override { SetETpuVersion(1); }
};

// The opcode as the linker holds it: fitted, then cracked from its word.
ETpuOpcode Cracked(const std::string& spec) {
    ETpuOpcode built = Op(spec);
    // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function that returns
    // void. After a failed fit the helper therefore goes on, and the spec in the message tells
    // which opcode was at fault.
    EXPECT_EQ(FitDefault(built), 0) << spec;
    uint32_t word = 0;
    built.GetCrackedWord(word);
    ETpuOpcode cracked;
    cracked.CrackOpcode(word, false);
    return cracked;
}

// Attaches a symbol to a field that the opcode already holds as a number. Each call allocates a
// label and moves its ownership into the opcode, so two opcodes labelled with the same name still
// have separate objects. The extra argument ends up in the label's offset.
void Label(ETpuOpcode& op, int32_t field, const char* scope, const char* name, int32_t extra = 0) {
    auto label = std::make_unique<ETpuSymbolRef>();
    label->scope = scope;
    label->name = name;
    label->offset = extra;
    op.SetFieldSymbol(field, std::move(label));
}

// One call on an opcode built from a spec, its result and the opcode's fields afterwards (null: the
// opcode is exactly as it was).
struct Case {
    const char* name;
    const char* before;
    std::function<int32_t(ETpuOpcode&)> call;
    int32_t result;
    const char* after;
};

// Runs each row on a fresh opcode, so rows do not influence one another. With a null after the
// whole opcode is compared with a copy; otherwise the expected spec is built with Op and both
// sides go through the same Fields print, so a row need not reproduce the printed form.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ETpuOpcode op = Op(c.before);
        // Taken before the call, because the call works on op in place and nothing else would
        // remember the earlier contents.
        const ETpuOpcode original = op;
        EXPECT_EQ(c.call(op), c.result);
        if (c.after == nullptr) {
            EXPECT_TRUE(IsSameAs(op, original)) << Fields(op);
        } else {
            EXPECT_EQ(Fields(op), Fields(Op(c.after)));
            EXPECT_EQ(op.State(), 0);
        }
    }
}

// Packs the arguments into a callable that fits Case::call. They are captured by value, since the
// callable is run later by RunCases, when the parameters of this function no longer exist.
auto Dst(int32_t reg, bool testOnly = false) {
    return [=](ETpuOpcode& op) { return ChangeDst(op, reg, testOnly); };
}
// The same for a source register: from is the register the opcode reads now, to the one it shall
// read instead. Src(ERG_P, ERG_CHAN) asks for p to be replaced by chan.
auto Src(int32_t from, int32_t to, bool testOnly = false) {
    return [=](ETpuOpcode& op) { return ChangeSrc(op, from, to, testOnly); };
}

// The starting point of most source cases: a on the A bus, p on the B bus. The addition gives the
// same sum in either order, so its operands may trade places when a register can be read from one
// bus only.
constexpr const char* kAddAP = "ABD=sr; ALU=Add; ABS=a; BBS=p";
// This spec and the next differ only in RW. A read has PD as its destination and so answers to
// ChangeDst, while a write has PD as its source and answers to ChangeSrc; each is refused by the
// other operation.
constexpr const char* kRamRead =
    "RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24; AID[6:0]=#3";
constexpr const char* kRamWrite =
    "RW=Write to parameter RAM; PD=p parameter RAM access; RSIZ=int24; AID[6:0]=#3";

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Registers.

TEST_F(TransformTest, ChangeDestination) {
    // For a RAM read the destination is PD, which can name p or diob but not a, hence one accepted
    // and one refused row. An opcode that both computes and reads RAM is refused. ASCE is judged
    // by its value and not by its presence: a condition such as Z==1 blocks the change, a size
    // override in the same field does not. A test-only call gives the same 0 or 1 but leaves the
    // opcode alone.
    RunCases({
        {"ALU result to a", "ABD=p; ALU=Add; ABS=a; BBS=#5", Dst(ERG_A), 0, "ABD=a; ALU=Add; ABS=a; BBS=#5"},
        {"to an alternate register", "ABD=p; ALU=Add; ABS=a; BBS=#5", Dst(ERG_LINK), 0,
         "ABD=link; ALU=Add; ABS=a; BBS=#5"},
        {"to no register", "ABD=p; ALU=Add; ABS=a; BBS=#5", Dst(ERG_NONE), 1, nullptr},
        {"to no register, test only", "ABD=p; ALU=Add; ABS=a; BBS=#5", Dst(ERG_NONE, true), 1, nullptr},
        {"to a register that is no destination", "ABD=p; ALU=Add; ABS=a; BBS=#5", Dst(ERG_CHANBASE), 1,
         nullptr},
        {"test only", "ABD=p; ALU=Add; ABS=a; BBS=#5", Dst(ERG_A, true), 0, nullptr},
        {"RAM read into diob", kRamRead, Dst(ERG_DIOB), 0,
         "RW=Read from parameter RAM; PD=diob parameter RAM access; RSIZ=int24; AID[6:0]=#3"},
        {"RAM read into a", kRamRead, Dst(ERG_A), 1, nullptr},
        {"RAM read with an ALU operation",
         "ABD=sr; ALU=Add; ABS=a; BBS=#1; RW=Read from parameter RAM; "
         "PD=p parameter RAM access; AID[6:0]=#3",
         Dst(ERG_A), 1, nullptr},
        {"RAM write only", kRamWrite, Dst(ERG_P), 1, nullptr},
        {"conditional execution", "ABD=p; ALU=Add; ABS=a; BBS=#5; ASCE=Execute only if Z==1", Dst(ERG_A), 1,
         nullptr},
        {"with a size override", "ABD=p; ALU=Add; ABS=a; BBS=#5; ASCE=A-Bus 8-bit size override", Dst(ERG_SR),
         0, "ABD=sr; ALU=Add; ABS=a; BBS=#5; ASCE=A-Bus 8-bit size override"},
    });
}

// The central case is a register that only the A bus reads. To turn a + p into a + chan, the
// operands trade places: ABS=chan, BBS=a. This needs an operation that does not care about order,
// so a - p, written as a plus inverted p plus carry, is refused, as the swap would compute chan -
// a. The swap also fails when the register now on the A bus, such as d, cannot be read from the B
// bus.
TEST_F(TransformTest, ChangeSource) {
    // A size override or sign extension belongs to the A bus, so after a swap it would act on the
    // other operand; those rows expect 1. A part of p matters too: p_15_0 shares bits with the p
    // being replaced and blocks the change, while p_31_24 lies outside them and stays as it is.
    // When a register sits on both buses, either both change or neither does.
    RunCases({
        {"a + p: p to chan swaps the operands", kAddAP, Src(ERG_P, ERG_CHAN), 0,
         "ABD=sr; ALU=Add; ABS=chan; BBS=a"},
        {"a - p: p to chan cannot swap",
         "ABD=sr; ALU=Add; ABS=a; BBS=p; BINV=B-Bus is inverted; CIN=Carry in = 1", Src(ERG_P, ERG_CHAN), 1,
         nullptr},
        {"swap, test only", kAddAP, Src(ERG_P, ERG_CHAN, true), 0, nullptr},
        {"B source to diob", kAddAP, Src(ERG_P, ERG_DIOB), 0, "ABD=sr; ALU=Add; ABS=a; BBS=diob"},
        {"A source to d", kAddAP, Src(ERG_A, ERG_D), 0, "ABD=sr; ALU=Add; ABS=d; BBS=p"},
        {"A source to a register that is no source", kAddAP, Src(ERG_A, ERG_LINK), 1, nullptr},
        {"both sources", "ABD=sr; ALU=Add; ABS=a; BBS=a", Src(ERG_A, ERG_P), 0,
         "ABD=sr; ALU=Add; ABS=p; BBS=p"},
        {"both sources to a register that only the A bus reads", "ABD=sr; ALU=Add; ABS=a; BBS=a",
         Src(ERG_A, ERG_CHAN), 1, nullptr},
        {"p while the A bus reads p_15_0", "ABD=sr; ALU=Add; ABS=p_15_0; BBS=p", Src(ERG_P, ERG_A), 1,
         nullptr},
        {"p while the A bus reads p_31_24", "ABD=sr; ALU=Add; ABS=p_31_24; BBS=p", Src(ERG_P, ERG_A), 0,
         "ABD=sr; ALU=Add; ABS=p_31_24; BBS=a"},
        {"swap of a shift", "ABD=sr; ALU=<<; ABS=a; BBS=p", Src(ERG_P, ERG_CHAN), 1, nullptr},
        {"swap of a 16-bit multiply", "ABD=mac; ALU=*S16; ABS=a; BBS=p", Src(ERG_P, ERG_CHAN), 1, nullptr},
        {"swap of a 24-bit multiply", "ABD=mac; ALU=*U24; ABS=a; BBS=p", Src(ERG_P, ERG_CHAN), 0,
         "ABD=mac; ALU=*U24; ABS=chan; BBS=a"},
        {"swap with a size override", "ABD=sr; ALU=Add; ABS=a; BBS=p; ASCE=A-Bus 8-bit size override",
         Src(ERG_P, ERG_CHAN), 1, nullptr},
        {"swap with sign extension", "ABD=sr; ALU=Add; ABS=a; BBS=p; SEXT=Signed A-Bus Extension",
         Src(ERG_P, ERG_CHAN), 1, nullptr},
        {"swap when the A register cannot reach the B bus", "ABD=sr; ALU=Add; ABS=d; BBS=p",
         Src(ERG_P, ERG_CHAN), 1, nullptr},
        {"RAM write of p to diob", kRamWrite, Src(ERG_P, ERG_DIOB), 0,
         "RW=Write to parameter RAM; PD=diob parameter RAM access; RSIZ=int24; AID[6:0]=#3"},
        {"RAM write, test only", kRamWrite, Src(ERG_P, ERG_DIOB, true), 0, nullptr},
        {"RAM write of a", kRamWrite, Src(ERG_P, ERG_A), 1, nullptr},
        {"RAM write by diob of diob",
         "RW=Write to parameter RAM; PD=diob parameter RAM access; STC=By diob, no diob change",
         Src(ERG_DIOB, ERG_P), 1, nullptr},
        {"no ALU and no RAM write", kRamRead, Src(ERG_P, ERG_A), 1, nullptr},
    });
}

// CCS and CCSV count as one slot: a value in either blocks sampling through the other, even if
// that value is DiscardFlags. ASCE likewise holds one value, so a size override leaves no room for
// a condition. DecrementSaveState lowers the immediate by 4, from 0x20 to 0x1C.
TEST_F(TransformTest, FreeSlotSetters) {
    RunCases({
        {"flags sampled", "ABD=a; ALU=Add; ABS=p; BBS=#1",
         [](ETpuOpcode& op) { return SetFlagSampleIfFree(op, EIV_CCS_SAVE); }, 0,
         "ABD=a; ALU=Add; ABS=p; BBS=#1; CCS=SampleFlags"},
        {"CCSV taken", "ABD=a; ALU=Add; ABS=p; BBS=#1; CCSV=DiscardFlags",
         [](ETpuOpcode& op) { return SetFlagSampleIfFree(op, EIV_CCS_SAVE); }, 1, nullptr},
        {"CCS taken", "ABD=a; ALU=Add; ABS=p; BBS=#1; CCS=DiscardFlags",
         [](ETpuOpcode& op) { return SetFlagSampleIfFree(op, EIV_CCSV_SAVE8); }, 1, nullptr},
        {"ASCE", "ABD=a; ALU=Add; ABS=p; BBS=#1",
         [](ETpuOpcode& op) { return SetAsceIfFree(op, EIV_ASCE_IF_C1); }, 0,
         "ABD=a; ALU=Add; ABS=p; BBS=#1; ASCE=Execute only if cFlag==1"},
        {"ASCE taken", "ABD=a; ALU=Add; ABS=p; BBS=#1; ASCE=A-Bus 8-bit size override",
         [](ETpuOpcode& op) { return SetAsceIfFree(op, EIV_ASCE_IF_C1); }, 1, nullptr},
        {"save state", "ABD=diob; ALU=Add; ABS=b; BBS=#0x20", DecrementSaveState, 0,
         "ABD=diob; ALU=Add; ABS=b; BBS=#0x1C"},
    });
}

TEST_F(TransformTest, SaveStateOfAnotherInstructionEndsTheProgram) {
    // DecrementSaveState accepts one shape only: ABD=diob, ABS=b and an immediate on the B bus.
    // Each spec departs from it in a single place, so each reaches a different check. The texts
    // are regular expressions, which is why the question marks are escaped.
    const struct {
        const char* spec;
        const char* text;
    } cases[] = {
        {"ABD=a; ALU=Add; ABS=b; BBS=#0x20",
         "Attempting to change the SaveState, but the BBS!=DIOB\\?\\?\\?"},
        {"ABD=diob; ALU=Add; ABS=a; BBS=#0x20",
         "Attempting to change the SaveState, but the ABS!=A\\?\\?\\?"},
        {"ABD=diob; ALU=Add; ABS=b; BBS=p", "Attempting to change the SaveState, but the BBS!=IMM\\?\\?\\?"},
    };
    for (const auto& c : cases) {
        ETpuOpcode op = Op(c.spec);
        // The statement runs in a child process. The program ends there, while the loop in the
        // parent goes on to the next spec.
        EXPECT_DEATH(
            {
                fit_test::PrepareToDie();
                DecrementSaveState(op);
            },
            c.text);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Program flow.

namespace {
// Holds no_flush, so ConvertToYesFlush applies to it as it stands, and a flush seen after a
// conversion must have come from that conversion.
constexpr const char* kGoto = "JC=goto; BCC=false; BCF=false; FLS=no_flush; BAF[13:0]=#0x40";
}

// The branch fields go and the channel operation stays. A return comes out with FLS=flush although
// the goto had no_flush, while an end carries no FLS at all. The fit and GetFlowInfo then confirm
// that the new fields pack into a word and are read as the intended kind of flow.
TEST_F(TransformTest, GotoBecomesEndOrReturn) {
    for (bool toEnd : {true, false}) {
        SCOPED_TRACE(toEnd ? "end" : "return");
        // A goto that the optimiser combined with a channel operation.
        ETpuOpcode op = Cracked(kGoto);
        // Added after cracking, so it is a field that the goto's own word never held. It must
        // survive the conversion untouched.
        fit_test::Set(op, "FLC=set ChannelFlag0");
        Label(op, EIF_BAF_13_0, "", "target");
        ASSERT_EQ(ConvertGotoToEndOrReturn(op, toEnd), 0);
        EXPECT_EQ(Fields(op), Fields(Op(toEnd ? "FLC=set ChannelFlag0; END=end"
                                              : "FLC=set ChannelFlag0; RD=return; FLS=flush")));
        EXPECT_EQ(op.GetFieldSymbol(EIF_BAF_13_0), nullptr) << "the label is freed";
        EXPECT_EQ(FitDefault(op), 0);
        FlowInfo flow;
        GetFlowInfo(op, flow);
        EXPECT_EQ(flow.kind, toEnd ? FK_END : FK_RETURN);
    }
    // An opcode with no branch at all is a broken precondition and not a refusal, so the call ends
    // the program instead of returning 1.
    ETpuOpcode notGoto = Op("FLC=set ChannelFlag0");
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            ConvertGotoToEndOrReturn(notGoto, true);
        },
        "A Change of a GOTO to a END is not a GOTO \\?\\?\\?");
}

// The target is taken over by label: name and scope come from the other opcode, but the offset
// stays the receiver's own, so 4 remains and 9 is not copied. The other opcode here is a call,
// which is accepted as a goto for this purpose.
TEST_F(TransformTest, GotoTakesAnotherGotosTarget) {
    ETpuOpcode op = Cracked(kGoto);
    ETpuOpcode other = Cracked("JC=call; BCC=false; BCF=false; FLS=flush; BAF[13:0]=#0x80");
    Label(op, EIF_BAF_13_0, "OldScope", "old", 4);
    Label(other, EIF_BAF_13_0, "", "new", 9);
    ASSERT_EQ(CopyGotoTarget(op, other), 0);
    const ETpuSymbolRef* label = op.GetFieldSymbol(EIF_BAF_13_0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->name, "new");
    EXPECT_EQ(label->scope, "") << "an absent scope stays absent";
    EXPECT_EQ(label->offset, 4);
    EXPECT_NE(label, other.GetFieldSymbol(EIF_BAF_13_0)) << "a label of its own";
    EXPECT_EQ(op.State(), 0);

    // Without a label on either side nothing is read or written.
    for (bool mineLabelled : {true, false}) {
        ETpuOpcode a = Cracked(kGoto);
        ETpuOpcode b = Cracked(kGoto);
        Label(mineLabelled ? a : b, EIF_BAF_13_0, "S", "only");
        // Both copies are made after labelling, so they show the state right before the call. Both
        // opcodes are checked, because neither may change when the answer is 1.
        const ETpuOpcode a0 = a;
        const ETpuOpcode b0 = b;
        EXPECT_EQ(CopyGotoTarget(a, b), 1);
        EXPECT_TRUE(IsSameAs(a, a0));
        EXPECT_TRUE(IsSameAs(b, b0));
    }
    ETpuOpcode notGoto = Op("FLC=set ChannelFlag0");
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            CopyGotoTarget(op, notGoto);
        },
        "A Change of a GOTO to another goto, yet one is not a GOTO \\?\\?\\?");
}

// Each conversion insists on the opposite state, so calling either of them twice in a row ends the
// program. A caller has to know the current flush state before it converts.
TEST_F(TransformTest, FlushOnAndOff) {
    ETpuOpcode op = Cracked(kGoto);
    ASSERT_EQ(ConvertToYesFlush(op), 0);
    EXPECT_TRUE(op.HasValue(EIV_FLS_FLUSH));
    EXPECT_TRUE(IsUnconditionalFlushedGoto(op));
    // The failing call happens in a child process, so op in this process is still flushed and
    // ConvertToNoFlush below has something to undo.
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            ConvertToYesFlush(op);
        },
        "ConvertToYesFlush\\(\\); but opcode is not no_flushed\\?\\?\\?");
    ASSERT_EQ(ConvertToNoFlush(op), 0);
    EXPECT_TRUE(op.HasValue(EIV_FLS_NO_FLUSH));
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            ConvertToNoFlush(op);
        },
        "ConvertToNoFlush\\(\\); but opcode is not flushed\\?\\?\\?");
}

// ---------------------------------------------------------------------------------------------------------
// Combining.

namespace {
// The two reads address the same parameter, 20. The 8-bit access concerns bits 31 to 24 and the
// 24-bit access bits 23 to 0, so together they make up the whole 32-bit word.
constexpr const char* kRead8 =
    "RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int8; AID[6:0]=#20";
constexpr const char* kRead24 =
    "RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24; AID[6:0]=#20";
} // namespace

TEST_F(TransformTest, ByteAndTwentyFourBitReadsOfOneWordBecomeOneLongRead) {
    ETpuOpcode first = Cracked(kRead8);
    ETpuOpcode second = Cracked(kRead24);
    // Sets the two halves of p by hand. After the merge the portion must be the full EPP_31_0, not
    // either of the two set here.
    first.SetPPortion(EPP_31_24);
    second.SetPPortion(EPP_23_0);
    ASSERT_EQ(CombineCracked(first, second), 0);
    EXPECT_TRUE(second.HasValue(EIV_RSIZ_INT32));
    EXPECT_EQ(second.Slot(EIF_AID_6_0).raw, 20u);
    EXPECT_EQ(second.PPortion(), EPP_31_0) << "the portion follows the access size";
    EXPECT_EQ(FitDefault(second), 0);
    RamInfo info;
    ASSERT_EQ(GetRamReadInfo(second, info), 0);
    // The field counts 32-bit parameters while the info gives bytes: 20 * 4 = 80.
    EXPECT_EQ(info.byteAddress, 80);
    EXPECT_EQ(info.rsiz, EIV_RSIZ_INT32);

    // Other words, other directions, other registers or different labels do not merge; both opcodes then
    // hold a RAM access, and nothing changes.
    const struct {
        const char* name;
        const char* first;
        const char* second;
    } conflicts[] = {
        {"other words", kRead8,
         "RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24; AID[6:0]=#21"},
        {"write and read", "RW=Write to parameter RAM; PD=p parameter RAM access; RSIZ=int8; AID[6:0]=#20",
         kRead24},
        {"two 24-bit reads", kRead24, kRead24},
        {"diob", kRead8,
         "RW=Read from parameter RAM; PD=diob parameter RAM access; RSIZ=int24; AID[6:0]=#20"},
    };
    for (const auto& c : conflicts) {
        SCOPED_TRACE(c.name);
        ETpuOpcode a = Cracked(c.first);
        ETpuOpcode b = Cracked(c.second);
        // Only the second opcode takes the merged fields, so it is the one that a refused merge
        // could leave half changed.
        const ETpuOpcode b0 = b;
        EXPECT_EQ(CombineCracked(a, b), 1);
        EXPECT_TRUE(IsSameAs(b, b0));
    }
    // Both specs give the same number, 20, in the address field, and by number alone the pair
    // would merge as above. The differing label names have to prevent it.
    ETpuOpcode a = Op(kRead8);
    ETpuOpcode b = Op(kRead24);
    Label(a, EIF_AID_6_0, "Class", "x");
    Label(b, EIF_AID_6_0, "Class", "y");
    EXPECT_EQ(CombineCracked(a, b), 1) << "two variables not yet placed";
}

// CombineCracked copies from the first opcode into the second, and the second is the result.
// Fields that only the first holds are added along with a copy of their label, while what belongs
// to the second's ALU operation, such as its width, is kept.
TEST_F(TransformTest, CombineCopiesEveryFieldWithLabelsOfItsOwn) {
    ETpuOpcode branch = Op("JC=goto; BCC=false; BCF=false; FLS=flush; BAF[13:0]=#0");
    Label(branch, EIF_BAF_13_0, "", "loop");
    // Lives on the heap so that it can be destroyed before the result is examined. If the second
    // opcode merely pointed at the first's label, reading the name below would touch freed memory.
    auto first = std::make_unique<ETpuOpcode>(branch);
    first->SetOperationWidth(16);
    ETpuOpcode second = Op("ABD=a; ALU=Add; ABS=p; BBS=#3; Format - Biased=#4");
    second.SetOperationWidth(24);
    ASSERT_EQ(CombineCracked(*first, second), 0);
    first.reset(); // the second's label must not go with it
    EXPECT_EQ(Fields(second), Fields(Op("ABD=a; ALU=Add; ABS=p; BBS=#3; JC=goto; BCC=false; BCF=false; "
                                        "FLS=flush; BAF[13:0]=#0")));
    ASSERT_NE(second.GetFieldSymbol(EIF_BAF_13_0), nullptr);
    EXPECT_EQ(second.GetFieldSymbol(EIF_BAF_13_0)->name, "loop");
    EXPECT_EQ(second.OperationWidth(), 24) << "the ALU operation stays the second's";

    // A bias set in both is no conflict: the first's wins.
    ETpuOpcode biased = Op("FLC=set ChannelFlag0; Format - Biased=#13");
    ETpuOpcode target = Op("ABD=a; ALU=Add; ABS=p; BBS=#3; Format - Biased=#4");
    ASSERT_EQ(CombineCracked(biased, target), 0);
    EXPECT_EQ(target.Slot(EIF_FORMAT_BIASED).raw, 13u);
}

// All fields must be checked before any is copied. A merge that copied as it went would already
// have put ABD, ALU, ABS and BBS into the second opcode by the time it met the FLC clash, and the
// comparison with the copy would fail.
TEST_F(TransformTest, CombineConflictChangesNothing) {
    // The first's ALU fields come before the clashing channel field in field order.
    ETpuOpcode first = Op("ABD=a; ALU=Add; ABS=p; BBS=#3; FLC=set ChannelFlag0");
    ETpuOpcode second = Op("FLC=clear ChannelFlag1; RW=Read from parameter RAM; PD=p parameter RAM access; "
                           "RSIZ=int24; AID[6:0]=#3");
    second.SetPPortion(EPP_23_0);
    const ETpuOpcode before = second;
    EXPECT_EQ(CombineCracked(first, second), 1);
    EXPECT_TRUE(IsSameAs(second, before)) << Fields(second);
    EXPECT_EQ(second.PPortion(), EPP_23_0);

    // A fitted opcode is no longer in the cracked state that combining demands. This is a misuse
    // by the caller, so it ends the program and does not return 1.
    ETpuOpcode fitted = Op("ABD=a; ALU=Add; ABS=p; BBS=#3");
    ASSERT_EQ(FitDefault(fitted), 0);
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            CombineCracked(fitted, second);
        },
        "Can only combine CRACKED opcodes");
}

// ---------------------------------------------------------------------------------------------------------
// Splitting.

TEST_F(TransformTest, SplitTakesOffRamThenBranchAndLeavesTheAlu) {
    // Rows of the split table are tried in order; the first that matches stays and the next that
    // matches is moved. Here the ALU row matches first and the AID[6:0] row second, so the RAM
    // access leaves. On the second call the ALU row is followed by the BCC row, so the branch
    // leaves. On the third only the ALU row matches, and the answer is 1.
    ETpuOpcode op =
        Op("ABD=a; ALU=Add; ABS=p; BBS=#1; RW=Read from parameter RAM; PD=p parameter RAM access; "
           "RSIZ=int24; AID[6:0]=#5; JC=goto; BCC=false; BCF=false; BAF[13:0]=#0x20; FLS=flush; "
           "RD=Microcode flow nil");
    Label(op, EIF_BAF_13_0, "", "next");
    op.SetSourcePosition("a.c", 12, 7);
    op.SetPPortion(EPP_23_0);
    op.SetOperationWidth(24);

    ETpuOpcode ram;
    ASSERT_EQ(SplitOffSubInstr(op, ram), 0);
    // FLS and RD go with the RAM access, because the RAM rows list them among the fields they
    // move. The branch taken off next therefore has no FLS, although the opcode started with one.
    EXPECT_EQ(Fields(ram), Fields(Op("RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24; "
                                     "AID[6:0]=#5; FLS=flush; RD=Microcode flow nil")));
    EXPECT_EQ(ram.SourceFile(), "a.c");
    EXPECT_EQ(ram.SourceLine(), 12);
    EXPECT_EQ(ram.SourcePosition(), 7);
    EXPECT_EQ(ram.PPortion(), EPP_23_0);
    EXPECT_EQ(op.PPortion(), EPP_NONE) << "the portion goes with the access";
    EXPECT_EQ(ram.State(), 0);

    ETpuOpcode branch;
    ASSERT_EQ(SplitOffSubInstr(op, branch), 0);
    EXPECT_EQ(Fields(branch), Fields(Op("JC=goto; BCC=false; BCF=false; BAF[13:0]=#0x20")));
    ASSERT_NE(branch.GetFieldSymbol(EIF_BAF_13_0), nullptr);
    EXPECT_EQ(branch.GetFieldSymbol(EIF_BAF_13_0)->name, "next");
    EXPECT_EQ(op.GetFieldSymbol(EIF_BAF_13_0), nullptr) << "the label moved";

    // One sub-instruction is left, so there is nothing to split off and the ALU fields must be
    // intact.
    ETpuOpcode none;
    EXPECT_EQ(SplitOffSubInstr(op, none), 1);
    EXPECT_EQ(Fields(op), Fields(Op("ABD=a; ALU=Add; ABS=p; BBS=#1")));
    // Each part has to be an instruction in its own right, so each must fit into a word without
    // the others.
    for (ETpuOpcode* part : {&op, &ram, &branch}) {
        EXPECT_EQ(FitDefault(*part), 0) << Fields(*part);
    }
}

namespace {

// The rows in their order: the trigger, the values it needs, what moves.
struct SplitRowCase {
    // The field whose presence selects the row, provided that the values in required are there as
    // well. The moves may include fields that an opcode lacks; only those it holds are taken off.
    int32_t trigger;
    std::vector<int32_t> required;
    std::vector<int32_t> moves;
};

// States the expected split table a second time, independently of the code under test. Order
// carries meaning: an access by diob of p next to ABD=diob matches the second row, ahead of the
// ALU row, so there the access is the part that stays and the ALU operation is the one moved. Any
// other STC access is found only after the ALU row.
std::vector<SplitRowCase> SplitRows() {
    const std::vector<int32_t> ram = {
        EIF_RW,  EIF_PD,  EIF_ZRO, EIF_AID_7_0, EIF_AID_6_0, EIF_AID_2_0, EIF_AID_6_0_ENGINE,
        EIF_STC, EIF_FLS, EIF_RD,  EIF_RSIZ};
    std::vector<SplitRowCase> rows = {
        {EIF_FLC, {}, {EIF_FLC, EIF_FLC_2_2, EIF_FLC_1_0, EIF_FLC_FLAGS, EIF_FLC_FLAGS2}},
        {EIF_STC, {EIV_PD_P, EIV_ABD_DIOB}, ram},
        {EIF_SRC, {}, {EIF_SRC}},
        {EIF_ALU,
         {},
         {EIF_ABS, EIF_BBS, EIF_ALU, EIF_ABD, EIF_CCS, EIF_CCSV, EIF_CIN, EIF_BINV, EIF_ASCE, EIF_SRC,
          EIF_SEXT}},
        {EIF_AID_7_0, {}, ram},
        {EIF_AID_6_0, {}, ram},
        {EIF_AID_2_0, {}, ram},
        {EIF_AID_6_0_ENGINE, {}, ram},
        {EIF_STC, {}, ram},
        {EIF_SMPR, {}, {EIF_SMPR, EIF_FL}},
    };
    // These fields are sub-instructions by themselves: each is both the trigger and the only field
    // moved.
    for (int32_t f :
         {EIF_MRLA, EIF_ERWA, EIF_MRLB, EIF_ERWB, EIF_MRLE, EIF_OPACA, EIF_OPACB, EIF_TBSA, EIF_TBS_B,
          EIF_LSR, EIF_PDCM, EIF_IPACA, EIF_IPACB, EIF_MTD, EIF_PSC_PSCS, EIF_TDL, EIF_CIRC}) {
        rows.push_back({f, {}, {f}});
    }
    // BCC, RTN and RD each take FLS with them, so the flush follows whichever flow operation is
    // split off.
    rows.push_back({EIF_BCC, {}, {EIF_JC, EIF_BCC, EIF_FLS, EIF_BCF, EIF_BAF_13_0}});
    rows.push_back({EIF_RTN, {}, {EIF_RTN, EIF_FLS}});
    rows.push_back({EIF_RD, {}, {EIF_RD, EIF_FLS}});
    rows.push_back({EIF_END, {}, {EIF_END}});
    return rows;
}

// A slot of the field with its first value, or a number.
void Fill(ETpuOpcode& op, int32_t field) {
    const char* message = nullptr;
    // A 0 as the first table entry marks a field without named values. Such a field is given the
    // number 1 instead.
    int32_t value = g_eTpuInstrFieldTable[field].values[0].value;
    ASSERT_EQ(value != 0 ? op.SetFieldValue(value, message) : op.SetFieldConst(field, 1, message), 0)
        << g_eTpuInstrFieldTable[field].name;
}

} // namespace

TEST_F(TransformTest, EverySplitRowMovesItsFields) {
    const std::vector<SplitRowCase> rows = SplitRows();
    // Ten rows in the initial list, 17 single fields and four flow rows make 31. The count guards
    // against a row being added or dropped unnoticed.
    ASSERT_EQ(rows.size(), 31u);
    // Starts at the second row, because the first one, the channel flag, is put into each opcode
    // as the sub-instruction that stays.
    for (size_t i = 1; i < rows.size(); ++i) {
        const SplitRowCase& row = rows[i];
        SCOPED_TRACE(testing::Message()
                     << "row " << i + 1 << ", " << g_eTpuInstrFieldTable[row.trigger].name);
        // The channel flag of the first row comes first; the row's fields follow, except the triggers of the
        // rows before it, which would be taken off instead.
        ETpuOpcode op = Op("FLC=set ChannelFlag0");
        const char* message = nullptr;
        for (int32_t value : row.required) {
            ASSERT_EQ(op.SetFieldValue(value, message), 0);
        }
        std::vector<int32_t> expected;
        for (int32_t f : row.moves) {
            // Example: the ALU row moves SRC, but SRC triggers the row before it. Filling it in
            // would make that row match first and SRC alone would be moved. A row's own trigger is
            // exempt: STC appears in two rows, and the later one is reached because ABD=diob,
            // which the earlier one needs, is absent.
            bool earlierTrigger = false;
            for (size_t k = 1; k < i; ++k) {
                earlierTrigger = earlierTrigger || rows[k].trigger == f;
            }
            // The HasField test keeps a required value from being overwritten, such as PD=p in the
            // second row. ABD=diob is required by that row too, but it is not among its moves and
            // so is not expected to leave.
            if ((!earlierTrigger || f == row.trigger) && !op.HasField(f)) {
                Fill(op, f);
            }
            if (op.HasField(f) && (!earlierTrigger || f == row.trigger)) {
                expected.push_back(f);
            }
        }
        ETpuOpcode moved;
        ASSERT_EQ(SplitOffSubInstr(op, moved), 0);
        // Goes through all field numbers from 1 and not just the expected ones, so a field moved
        // by mistake is noticed as well.
        for (int32_t f = 1; f < kETpuFieldCount; ++f) {
            bool shouldMove = std::find(expected.begin(), expected.end(), f) != expected.end();
            EXPECT_EQ(moved.HasField(f), shouldMove) << g_eTpuInstrFieldTable[f].name;
            if (shouldMove) {
                EXPECT_FALSE(op.HasField(f)) << g_eTpuInstrFieldTable[f].name;
            }
        }
        EXPECT_TRUE(op.HasValue(EIV_FLC_FIRST + 1)) << "the first sub-instruction stays";
        // With the row's fields gone, only the channel flag should match, so a second split finds
        // nothing to take.
        ETpuOpcode rest;
        EXPECT_EQ(SplitOffSubInstr(op, rest), 1);
    }
    // The first row only counts: with one more sub-instruction, that one is taken off.
    ETpuOpcode op = Op("FLC=set ChannelFlag0; END=end");
    ETpuOpcode moved;
    ASSERT_EQ(SplitOffSubInstr(op, moved), 0);
    EXPECT_EQ(Fields(moved), "END=end");
    EXPECT_EQ(Fields(op), "FLC=set ChannelFlag0");
}

// ---------------------------------------------------------------------------------------------------------
// Copies.

namespace {

struct FormatSample {
    const char* format;
    const char* spec;
};

// One spec for each format named, with fields that the format is able to hold. Entries are also
// picked by position: kFormatSamples[4] is used elsewhere as the b1 sample, so a new entry placed
// before it would change what that test examines.
constexpr FormatSample kFormatSamples[] = {
    {"a1", "ABD=p; ALU=Add; BBS=#0x123456"},
    {"a2", "ABD=a; ALU=Add; ABS=p; BBS=#0x1234; CCS=SampleFlags"},
    {"a3", "ABD=a; ALU=|; ABS=p; BBS=#0x12; CCSV=SampleFlags8"},
    {"a4", "ABD=a; ALU=Add; ABS=p; BBS=#0x12; FLC=set ChannelFlag0"},
    {"b1", "ABD=a; ALU=Add; ABS=p; BBS=sr; RW=Read from parameter RAM; PD=diob parameter RAM access; "
           "AID[7:0]=#4"},
    {"b2", "ABD=a; ALU=Add; ABS=p; BBS=sr; RW=Read from parameter RAM; PD=diob parameter RAM access; "
           "AID[6:0]=#20"},
    {"b3", "ABD=a; ALU=Add; ABS=p; BBS=sr; RW=Write to parameter RAM; PD=p parameter RAM access; "
           "STC=By diob, diob post increment"},
    {"b4", "ABD=a; ALU=Add; ABS=p; BBS=sr; CCSV=SampleFlags16; RW=Read from parameter RAM; "
           "PD=p parameter RAM access; STC=By diob, no diob change"},
    {"b5", "ABD=a; ALU=Add; ABS=p; BBS=sr; FL=Lock a semaphore; SMPR=Lock semaphore 1, free all others"},
    {"b6", "ABD=a; ALU=^; ABS=p; BBS=sr; CCSV=SampleFlags8"},
    {"b7", "ABD=a; ALU=Add; ABS=p; BBS=sr; mrlA=clear MatchRecognitionLatchA"},
    {"c1", "opacA=FutureOutputPin high on matchA; LSR=clear LinkServiceRequest"},
    {"c2", "IPACA=detectA = rising input pin edge; IPACB=detectB = off"},
    {"d0",
     "RW=Read from parameter RAM; PD=p parameter RAM access; AID[6:0]Engine=#5; FLC=clear ChannelFlag0"},
    {"d1",
     "RW=Read from parameter RAM; PD=p parameter RAM access; AID[7:0]=#5; CIRC=set SvcdChan ChannelIntr"},
    {"d2", "RW=Read from parameter RAM; PD=p parameter RAM access; AID[6:0]=#20; FLC=clear ChannelFlag0"},
    {"d3", "RW=Write to parameter RAM; PD=p parameter RAM access; STC=By diob, diob post increment; "
           "FLC=clear ChannelFlag0"},
    {"d4", "FL=Free a semaphore; SMPR=Lock semaphore 2, free all others; FLC=clear ChannelFlag0"},
    {"d5", "RW=Read from parameter RAM; PD=p parameter RAM access; AID[7:0]=#5; "
           "MTD=EnableMatchTransitionServicing"},
    {"d6", "RW=Read from parameter RAM; PD=p parameter RAM access; AID[6:0]=#20; "
           "MTD=EnableMatchTransitionServicing"},
    {"d7", "RW=Write to parameter RAM; PD=p parameter RAM access; STC=By diob, diob post increment; "
           "MTD=EnableMatchTransitionServicing"},
    {"d8", "FL=Free a semaphore; SMPR=Lock semaphore 2, free all others; MTD=EnableMatchTransitionServicing"},
    {"d9", "RW=Read from parameter RAM; PD=p parameter RAM access; AID[6:0]Engine=#5; "
           "MTD=EnableMatchTransitionServicing"},
    {"e1", "JC=goto; BCC=false; BCF=false; BAF[13:0]=#0x40; FLS=no_flush; RW=Read from parameter RAM; "
           "PD=p parameter RAM access; STC=By diob, no diob change"},
    {"e2",
     "JC=goto; BCC=false; BCF=false; BAF[13:0]=#0x40; FLS=flush; RW=Read from parameter RAM; AID[2:0]=#3"},
    {"e3", "JC=call; BCC=false; BCF=false; BAF[13:0]=#0x40; FLS=flush; FL=Free a semaphore; "
           "SMPR=Lock semaphore 3, free all others"},
    {"e4", "JC=goto; BCC=false; BCF=false; BAF[13:0]=#0x40; FLS=no_flush"},
};

// The opcode of the sample forced into its format, cracked from the word.
ETpuOpcode CrackedInFormat(const FormatSample& sample, uint32_t& word) {
    // Without the forced format the fit could settle on another one that also holds these fields.
    // The check on the finished word confirms that the force took effect. The word is handed back
    // too, so that a caller can crack it afresh and compare.
    ETpuOpcode op = Op(sample.spec);
    const char* message = nullptr;
    const int32_t format = fit_test::FormatByShortName(sample.format);
    EXPECT_EQ(op.SetFieldConst(EIF_FORMAT_FORCED, static_cast<uint32_t>(format), message), 0);
    EXPECT_EQ(FitDefault(op), 0) << sample.spec;
    op.GetCrackedWord(word);
    EXPECT_EQ(TheETpuTables().FormatOfOpcode(word), format);
    ETpuOpcode cracked;
    cracked.CrackOpcode(word, false);
    return cracked;
}

} // namespace

TEST_F(TransformTest, CopyOfEveryFormatPassesItsSelfCheck) {
    for (const FormatSample& sample : kFormatSamples) {
        SCOPED_TRACE(sample.format);
        uint32_t word = 0;
        ETpuOpcode cracked = CrackedInFormat(sample, word);
        if (cracked.HasField(EIF_BAF_13_0)) {
            Label(cracked, EIF_BAF_13_0, "Scope", "dest");
        }
        cracked.SetSourcePosition("f.asm", 3, 1);
        ETpuOpcode copy;
        testing::internal::CaptureStdout();
        const int32_t result = GetCopy(cracked, copy);
        // Fetched before the ASSERT below. A failing ASSERT leaves the test at once, and a capture
        // still open would break the next CaptureStdout in the same process.
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0);
        EXPECT_EQ(printed, "") << "the self-check is silent";
        EXPECT_EQ(copy.State(), 0);
        EXPECT_TRUE(copy.HasField(EIF_FORMAT_CRACKED));
        EXPECT_EQ(copy.SourceLine(), 3);
        // The copy holds what the word holds; the branch keeps its label, with placeholder 0.
        ETpuOpcode fromWord;
        fromWord.CrackOpcode(word, false);
        // The word still holds the numeric target 0x40, whereas the copy holds 0 and relies on its
        // label. The field is checked on its own and then cleared in both, so that the rest can be
        // compared directly.
        if (cracked.HasField(EIF_BAF_13_0)) {
            const ETpuSymbolRef* label = copy.GetFieldSymbol(EIF_BAF_13_0);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->scope, "Scope");
            EXPECT_EQ(label->name, "dest");
            EXPECT_EQ(copy.Slot(EIF_BAF_13_0).raw, 0u);
            fromWord.ClearField(EIF_BAF_13_0);
            copy.ClearField(EIF_BAF_13_0);
        }
        EXPECT_EQ(Fields(copy), Fields(fromWord));
    }
}

TEST_F(TransformTest, CopyOfAReservedFormatWord) {
    // No fields of format F1 can be set; its word with every reserved bit one cracks to what another
    // format holds.
    const uint32_t word = TheETpuTables().FormatRow(EFMT_F1).ones;
    // Makes sure the word is really taken for F1; otherwise the test could succeed on a word of
    // some other format.
    ASSERT_EQ(TheETpuTables().FormatOfOpcode(word), EFMT_F1);
    ETpuOpcode cracked;
    cracked.CrackOpcode(word, false);
    ETpuOpcode copy;
    testing::internal::CaptureStdout();
    ASSERT_EQ(GetCopy(cracked, copy), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Fields(copy), Fields(cracked));
}

TEST_F(TransformTest, SelfCheckReportsAFormatThatFitsTheWordDifferently) {
    // A "+,>>R1" word of format B4 with a zero immediate, carry in and inverted B bus: forced into B6, the
    // same fields pack into the encoding of the constant 0x800000, which cracks back without CIN and BINV.
    const uint32_t word = 0x24B75F77u;
    ETpuOpcode copy;
    testing::internal::CaptureStdout();
    // Called directly with a bare word. As no opcode is passed in, the expected report names
    // address 0x00 and instruction 0.
    DiagGetCopy(nullptr, copy, word, nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // output begins with this text.
    EXPECT_EQ(
        printed.rfind("------------------------------------------------------------\n    Field Mismatch, "
                      "DiagGetCopy: AllFormatsChk   Addr 0x00, 0'th instruction\n    b4, ",
                      0),
        0u)
        << printed;
    EXPECT_NE(printed.find("\n    b6, "), std::string::npos) << "the other opcode's field print";
    EXPECT_EQ(printed.find("Passed != Default"), std::string::npos) << "its own format fits it faithfully";
    EXPECT_TRUE(copy.IsCrackFormat(EFMT_B4)) << "the copy goes on";
}

TEST_F(TransformTest, RefitTakesTheFormatOfAFreshCopy) {
    // A split leaves an opcode whose cracked format no longer matches its fields.
    uint32_t word = 0;
    // Fitted as b1 because of the RAM read that goes with the ALU operation. Once the split takes
    // that read away, the recorded format still says b1 although the remaining fields no longer
    // call for it.
    ETpuOpcode op = CrackedInFormat(kFormatSamples[4], word); // b1: ALU and a global RAM read
    ASSERT_TRUE(op.IsCrackFormat(EFMT_B1));
    ETpuOpcode ram;
    ASSERT_EQ(SplitOffSubInstr(op, ram), 0);
    // A marker that no field of this opcode accounts for, since its B bus reads sr and not an
    // immediate. The 0 expected below can then only come from Refit working it out again.
    op.m_exec.immediate = 0xDEAD;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Refit(op), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A copy is the yardstick: whatever format GetCopy picks for these fields, Refit must have
    // recorded the same one. The output of this copy is captured only to be dropped.
    ETpuOpcode copy;
    testing::internal::CaptureStdout();
    ASSERT_EQ(GetCopy(op, copy), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(op.Slot(EIF_FORMAT_CRACKED).raw, copy.Slot(EIF_FORMAT_CRACKED).raw);
    EXPECT_FALSE(op.IsCrackFormat(EFMT_B1));
    EXPECT_EQ(op.m_exec.immediate, 0u) << "the post-crack analysis ran on the opcode's own fields";
    EXPECT_EQ(FitDefault(op), 0);

    ETpuOpcode fresh;
    EXPECT_EQ(Refit(fresh), 1) << "an opcode that holds nothing cannot be fitted";
}

// ---------------------------------------------------------------------------------------------------------
// Asked first.

TEST_F(TransformTest, TestOnlyModeAnswersAsTheChangeWouldAndChangesNothing) {
    ETpuOpcode ramAndBranch = Op(
        "RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24; AID[2:0]=#3; JC=goto; BCC=false; "
        "BCF=false; FLS=flush; BAF[13:0]=#0x40");
    Label(ramAndBranch, EIF_BAF_13_0, "", "there");
    // Serves as the labelled side of the goto cases. Against an unlabelled goto CopyGotoTarget
    // refuses, and against another labelled one it succeeds, so both answers are covered.
    ETpuOpcode labelledGoto = Cracked(kGoto);
    Label(labelledGoto, EIF_BAF_13_0, "S", "here");
    // The cases hold their opcodes by value and stay constant, so each keeps its starting state
    // for comparison. Operations that need one opcode ignore the second, which is then empty.
    const struct {
        const char* name;
        ETpuOpcode first;
        ETpuOpcode second;
        std::function<int32_t(ETpuOpcode&, ETpuOpcode&, bool)> call;
    } cases[] = {
        {"combine", Cracked(kRead8), Cracked(kRead24),
         [](ETpuOpcode& a, ETpuOpcode& b, bool t) { return CombineCracked(a, b, t); }},
        {"combine with a conflict", Cracked(kRead24), Cracked(kRead24),
         [](ETpuOpcode& a, ETpuOpcode& b, bool t) { return CombineCracked(a, b, t); }},
        {"split", ramAndBranch, ETpuOpcode(),
         [](ETpuOpcode& a, ETpuOpcode& b, bool t) { return SplitOffSubInstr(a, b, t); }},
        {"split of one sub-instruction", Op(kRead8), ETpuOpcode(),
         [](ETpuOpcode& a, ETpuOpcode& b, bool t) { return SplitOffSubInstr(a, b, t); }},
        {"goto target", Cracked(kGoto), labelledGoto,
         [](ETpuOpcode& a, ETpuOpcode& b, bool t) { return CopyGotoTarget(a, b, t); }},
        {"goto target from a labelled goto", labelledGoto, labelledGoto,
         [](ETpuOpcode& a, ETpuOpcode& b, bool t) { return CopyGotoTarget(a, b, t); }},
        {"flag sampling", Op("ABD=a; ALU=Add; ABS=p; BBS=#1"), ETpuOpcode(),
         [](ETpuOpcode& a, ETpuOpcode&, bool t) { return SetFlagSampleIfFree(a, EIV_CCS_SAVE, t); }},
        {"flag sampling taken", Op("ABD=a; ALU=Add; ABS=p; BBS=#1; CCS=DiscardFlags"), ETpuOpcode(),
         [](ETpuOpcode& a, ETpuOpcode&, bool t) { return SetFlagSampleIfFree(a, EIV_CCS_SAVE, t); }},
        {"ASCE", Op("ABD=a; ALU=Add; ABS=p; BBS=#1"), ETpuOpcode(),
         [](ETpuOpcode& a, ETpuOpcode&, bool t) { return SetAsceIfFree(a, EIV_ASCE_IF_Z0, t); }},
    };
    // No expected result is written down, as the tests above cover the values. What counts here is
    // that the question and the real call agree, for changes that succeed and for changes that are
    // refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ETpuOpcode first = c.first;
        ETpuOpcode second = c.second;
        const int32_t asked = c.call(first, second, true);
        EXPECT_TRUE(IsSameAs(first, c.first));
        // For a split the second opcode is the empty receiver, so this also shows that asking does
        // not fill it.
        EXPECT_TRUE(IsSameAs(second, c.second));
        // Uses the same two opcodes again, which is valid only because the test-only call has just
        // been shown to leave them untouched.
        EXPECT_EQ(c.call(first, second, false), asked) << "the change answers as the question did";
    }
}
