/*
 * Tests the functions that question or label eTPU opcodes: labels on fields, RAM accesses and the
 * variables behind them, flow changes, register moves, and yes/no predicates. Opcodes start as
 * text specs parsed by Op; some are also fitted, packed into a word and cracked back, to show that
 * a query still answers correctly on what the linker reads. Many queries return 0 on success and 1
 * when the opcode does not suit the question, with the answers in reference arguments, whereas the
 * predicates return bool. RAM and branch fields count words, so byte addresses are four times the
 * field value.
 */
#include "toolchain/fitting/ETpuQueries.h"

#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/tests/FitTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace etpu_fit;
using fit_test::Op;
using fit_test::ValueByText;

namespace {

// Tests declared with TEST instead of TEST_F skip this setup and see the version that TearDown
// left, or the starting one.
class QueriesTest : public ::testing::Test {
protected:
    void SetUp() override { SetETpuVersion(2); }
    void TearDown() override { SetETpuVersion(1); }
};

// The opcode as the linker sees it after reading it back: fitted, then cracked from its word.
ETpuOpcode Cracked(const std::string& spec) {
    ETpuOpcode built = Op(spec);
    // Fitting comes first, so that the word is taken from a fitted opcode. Nothing but those 32
    // bits reaches the second opcode, so a label set on the first would not be carried over.
    EXPECT_EQ(FitDefault(built), 0) << spec;
    uint32_t word = 0;
    built.GetCrackedWord(word);
    ETpuOpcode cracked;
    cracked.CrackOpcode(word, false);
    return cracked;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Labels.

TEST_F(QueriesTest, LabelSetterTakesDefaultedFieldsAndRefusesExplicitOnes) {
    ETpuOpcode op;
    const char* message = nullptr;
    ASSERT_EQ(op.SetFieldDefault(EIV_RSIZ_INT24, message), 0);
    ASSERT_EQ(SetFieldLabel(EIF_BBS, op, "", "table", 0x12, 3, message), 0);
    EXPECT_TRUE(op.HasImmediate());
    EXPECT_EQ(op.Slot(EIF_BBS).raw, 0x12u);
    EXPECT_EQ(op.GetFieldSymbol(EIF_BBS)->scope, "");
    EXPECT_EQ(op.GetFieldSymbol(EIF_BBS)->offset, 3);
    // STC gets a default first, and a label may replace a default. BBS, labelled above, counts as
    // set explicitly, so a second label on it is refused below.
    ASSERT_EQ(op.SetFieldDefault(EIV_STC_NO_CHANGE, message), 0);
    EXPECT_EQ(SetFieldLabel(EIF_STC, op, "S", "n", 0, 0, message), 0);
    EXPECT_EQ(op.Slot(EIF_STC).value, 0) << "a labelled field carries its number";

    // The pointer is cleared so that the text compared next has to come from this refusal. The
    // label that was there first stays in place.
    message = nullptr;
    EXPECT_EQ(SetFieldLabel(EIF_BBS, op, "", "other", 0, 0, message), 1);
    EXPECT_STREQ(message, "The sub-instruction field has already been set");
    EXPECT_EQ(op.GetFieldSymbol(EIF_BBS)->name, "table");
    // 200 is above 127, the largest value AID[6:0] can hold, so the setter checks the range as
    // well as whether the field is free.
    EXPECT_EQ(SetFieldLabel(EIF_AID_6_0, op, "", "big", 200, 0, message), 1);
    EXPECT_STREQ(message, "Constant exceeds maximum allowed by field");
}

TEST_F(QueriesTest, LabelSetterByName) {
    // These names have underscores where the field text has brackets and a colon: AID[6:0] becomes
    // AID_6_0_, and the trailing underscore belongs to the name.
    struct Case {
        const char* name;
        int32_t field;
    } cases[] = {{"AID_6_0_", EIF_AID_6_0},
                 {"AID_7_0_", EIF_AID_7_0},
                 {"AID_6_0_Engine", EIF_AID_6_0_ENGINE},
                 {"BAF_13_0_", EIF_BAF_13_0},
                 {"BBS", EIF_BBS}};
    for (const Case& c : cases) {
        // An object file's name lies in a buffer of its own length: nothing past it may be read.
        size_t length = std::strlen(c.name) + 1;
        std::unique_ptr<char[]> name(new char[length]);
        std::memcpy(name.get(), c.name, length);
        // AID[7:0] is already set explicitly, which SetFieldLabel would refuse. The setter by name
        // clears the field and labels it anew, so in the AID_7_0_ case the raw value goes from 4
        // to 0.
        ETpuOpcode op = Op("RW=Read from parameter RAM; AID[7:0]=#4");
        const char* message = nullptr;
        ASSERT_EQ(SetFieldLabelByName(name.get(), op, "Cls", "var", 8, message), 0) << c.name;
        EXPECT_TRUE(op.HasField(c.field));
        EXPECT_EQ(op.Slot(c.field).raw, 0u) << "the field is cleared first";
        EXPECT_EQ(op.GetFieldSymbol(c.field)->name, "var");
    }
    // The match has to be exact: AID_6 is a mere prefix, AID_6_0 lacks its last underscore, and
    // ABD is a real field that this setter does not accept.
    for (const char* bad : {"AID_6", "AID_6_0", "ABD", ""}) {
        size_t length = std::strlen(bad) + 1;
        std::unique_ptr<char[]> name(new char[length]);
        std::memcpy(name.get(), bad, length);
        ETpuOpcode op;
        const char* message = nullptr;
        EXPECT_EQ(SetFieldLabelByName(name.get(), op, "", "x", 0, message), 1) << bad;
        EXPECT_STREQ(message, "Invalid opcode field name encountered");
    }
}

TEST_F(QueriesTest, NextLabelFieldGivesHowTheLinkerPlacesEachValue) {
    ETpuOpcode op;
    const char* message = nullptr;
    // The rows must stand in rising field order, because the walk below resumes at field + 1 and
    // is compared with them one by one.
    struct Case {
        int32_t field;
        uint32_t largest;
        int32_t shift;
        int32_t bit;
    } cases[] = {{EIF_BBS, 0xFFFFFF, 0, 0},
                 {EIF_AID_7_0, 255, 2, 0},
                 {EIF_AID_6_0, 127, 2, 0},
                 {EIF_AID_2_0, 7, 2, 0},
                 {EIF_AID_6_0_ENGINE, 127, 2, 0},
                 {EIF_RSIZ, 0, 0, 0}, // no label field: reported, and given defined values
                 {EIF_BAF_13_0, 0x3FFF, 2, 5}};
    for (const Case& c : cases) {
        // Naming each label after its field, with ten times the field number as its extra value,
        // lets the walk notice an answer that belongs to another field.
        ASSERT_EQ(
            SetFieldLabel(c.field, op, "S", TheETpuTables().FieldName(c.field), 0, c.field * 10, message), 0);
    }
    // A label without a name is passed over.
    ASSERT_EQ(SetFieldLabel(EIF_SMPR, op, "S", "", 0, 0, message), 0);
    // The position is both input and output: it starts at 0, and after a hit it lies just past the
    // field found, so the loop must not reset it.
    int32_t position = 0;
    for (const Case& c : cases) {
        LabelField out;
        // 99 marks the outputs as unwritten. RSIZ expects zeros, so a call that left them alone
        // for that field would be noticed.
        out.largest = 99;
        out.shift = 99;
        out.bitPosition = 99;
        ASSERT_EQ(GetNextLabelField(op, position, out), 0);
        EXPECT_EQ(out.field, c.field);
        EXPECT_EQ(out.largest, c.largest) << TheETpuTables().FieldName(c.field);
        EXPECT_EQ(out.shift, c.shift);
        EXPECT_EQ(out.bitPosition, c.bit);
        EXPECT_STREQ(out.name, TheETpuTables().FieldName(c.field));
        EXPECT_STREQ(out.scope, "S");
        EXPECT_EQ(out.extra, c.field * 10);
        EXPECT_EQ(position, c.field + 1);
    }
    LabelField none;
    EXPECT_EQ(GetNextLabelField(op, position, none), 1);
}

TEST_F(QueriesTest, AddressSettersAndTheLabelsTheyLeave) {
    ETpuOpcode op = Op("RW=Read from parameter RAM; RSIZ=int24");
    const char* message = nullptr;
    ASSERT_EQ(SetFieldLabel(EIF_AID_6_0, op, "PWM", "period", 0, 5, message), 0);
    // SetChanVarAddress replaces an explicit label instead of refusing: byte address 12 is stored
    // as word 12 / 4 = 3, the scope PWM is dropped, and the offset goes from 5 to 12.
    ASSERT_EQ(SetChanVarAddress(12, op, "period", 12), 0);
    EXPECT_EQ(op.Slot(EIF_AID_6_0).raw, 3u);
    EXPECT_EQ(op.GetFieldSymbol(EIF_AID_6_0)->name, "period");
    EXPECT_EQ(op.GetFieldSymbol(EIF_AID_6_0)->scope, "");
    EXPECT_EQ(op.GetFieldSymbol(EIF_AID_6_0)->offset, 12);
    // The address compared is that of the word, 12, although GetRamByteAddress gives 13 for an
    // int24 access to the same word.
    EXPECT_TRUE(IsChanVarAccessAt(12, op, "period"));
    EXPECT_FALSE(IsChanVarAccessAt(16, op, "period"));
    EXPECT_FALSE(IsChanVarAccessAt(12, op, "other"));
    ETpuOpcode byte = Op("RW=Read from parameter RAM; RSIZ=int8");
    ASSERT_EQ(SetChanVarAddress(12, byte, "period", 12), 0);
    EXPECT_FALSE(IsChanVarAccessAt(12, byte, "period")) << "only 24- and 32-bit accesses";

    ETpuOpcode global = Op("RW=Write to parameter RAM");
    // The flag picks the field: false stores 0x40 / 4 = 0x10 in AID[7:0], and true stores 0x20 / 4
    // = 8 in AID[6:0]Engine. The label left on AID[7:0] has no name, just the offset from the last
    // argument.
    ASSERT_EQ(SetResolvedRamAddress(false, 0x40, global, 0x3C), 0);
    EXPECT_EQ(global.Slot(EIF_AID_7_0).raw, 0x10u);
    EXPECT_EQ(global.GetFieldSymbol(EIF_AID_7_0)->name, "");
    EXPECT_EQ(global.GetFieldSymbol(EIF_AID_7_0)->offset, 0x3C);
    ASSERT_EQ(SetResolvedRamAddress(true, 0x20, global, 0), 0);
    EXPECT_EQ(global.Slot(EIF_AID_6_0_ENGINE).raw, 8u);
    // 0x400 / 4 = 256, more than the 127 this field can hold.
    EXPECT_EQ(SetResolvedRamAddress(true, 0x400, global, 0), 1) << "beyond AID[6:0]Engine";

    const char* scope = nullptr;
    const char* name = nullptr;
    // The opcode does carry a label, but on AID[6:0]; a branch label is one on BAF[13:0].
    EXPECT_EQ(GetBranchLabel(op, scope, name), 1);
    ETpuOpcode branch = Op("BCC=z; BCF=true; JC=goto; FLS=flush");
    ASSERT_EQ(SetFieldLabel(EIF_BAF_13_0, branch, "PWM", "loop", 0, 0, message), 0);
    ASSERT_EQ(GetBranchLabel(branch, scope, name), 0);
    EXPECT_STREQ(scope, "PWM");
    EXPECT_STREQ(name, "loop");
}

TEST_F(QueriesTest, SourcePosition) {
    ETpuOpcode op;
    // The path starts out filled to show that a failed call empties it, so a caller cannot go on
    // with the name from an earlier opcode. A file name with line -1 still counts as no position.
    std::string path = "stale";
    int32_t line = 0;
    EXPECT_EQ(GetSrcFileAndLine(path, op, line), 1);
    EXPECT_EQ(path, "");
    op.SetSourcePosition("pwm.c", -1, 0);
    EXPECT_EQ(GetSrcFileAndLine(path, op, line), 1);
    op.SetSourcePosition("pwm.c", 12, 3);
    ASSERT_EQ(GetSrcFileAndLine(path, op, line), 0);
    EXPECT_EQ(path, "pwm.c");
    EXPECT_EQ(line, 12);
}

// ---------------------------------------------------------------------------------------------------------
// RAM access.

TEST_F(QueriesTest, ByteAddressesOfRamAccesses) {
    // Word 3 starts at byte 3 * 4 = 12. A 24-bit access lies one byte further on, at 13, while
    // 8-bit and 32-bit accesses stay at 12. Without RSIZ the address is 12 and the width is
    // reported as -1.
    struct Case {
        const char* spec;
        int32_t byteAddress;
        int32_t width;
    } cases[] = {
        {"RW=Read from parameter RAM; AID[6:0]=#3; RSIZ=int24", 13, 24},
        {"RW=Read from parameter RAM; AID[6:0]=#3; RSIZ=int32", 12, 32},
        {"RW=Read from parameter RAM; AID[6:0]=#3; RSIZ=int8", 12, 8},
        {"RW=Read from parameter RAM; AID[7:0]=#3; RSIZ=int24", 13, 24},
        {"RW=Read from parameter RAM; AID[2:0]=#3", 12, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        for (const ETpuOpcode& op : {Op(c.spec), Cracked(c.spec)}) {
            int32_t address = 0;
            ASSERT_EQ(GetRamByteAddress(op, address), 0);
            // Cracking makes a 24-bit p access through AID[2:0] a channel access with its size.
            if (op.HasField(EIF_AID_2_0) || !op.HasField(EIF_RSIZ) || c.width != -1) {
                EXPECT_EQ(address, c.byteAddress);
            }
        }
        int32_t address = 0;
        int32_t width = 0;
        bool read = false;
        // GetRamAccess has to be told which address field to use, so the spec is probed for it;
        // AID[2:0] is what remains when the other two are absent.
        int32_t field = Op(c.spec).HasField(EIF_AID_6_0)   ? EIF_AID_6_0
                        : Op(c.spec).HasField(EIF_AID_7_0) ? EIF_AID_7_0
                                                           : EIF_AID_2_0;
        ASSERT_EQ(GetRamAccess(field, Op(c.spec), address, width, read), 0);
        EXPECT_EQ(address, c.byteAddress);
        EXPECT_EQ(width, c.width);
        EXPECT_TRUE(read);
    }
    // An opcode with nothing but ALU fields has no RAM address, so the result is 1.
    int32_t address = 0;
    EXPECT_EQ(GetRamByteAddress(Op("ABD=a; ALU=Add; ABS=p; BBS=#1"), address), 1);
}

TEST_F(QueriesTest, ReadAndWriteInfo) {
    // The kind follows from the address field: AID[7:0] is global, AID[6:0] is channel and
    // AID[6:0]Engine is engine. Addressed by diob, the access has no address in the opcode, so -1
    // is reported. Word 2 gives 2 * 4 = 8, or 9 for int24.
    struct Case {
        const char* spec;
        bool read;
        int32_t result;
        int32_t kind;
        int32_t address;
    } cases[] = {
        {"RW=Read from parameter RAM; AID[7:0]=#2; RSIZ=int32", true, 0, RK_GLOBAL, 8},
        {"RW=Read from parameter RAM; AID[6:0]=#2; RSIZ=int24", true, 0, RK_CHANNEL, 9},
        {"RW=Read from parameter RAM; AID[6:0]Engine=#2; RSIZ=int32", true, 0, RK_ENGINE, 8},
        {"RW=Read from parameter RAM; STC=By diob, diob post increment", true, 0, RK_BY_DIOB, -1},
        // Through AID[2:0]: no kind, though the address is known.
        {"RW=Read from parameter RAM; AID[2:0]=#2", true, 1, RK_NONE, 8},
        {"RW=Write to parameter RAM; AID[2:0]=#2", false, 0, RK_NONE, 8},
        {"RW=Write to parameter RAM; AID[7:0]=#2; ZRO=Use 0 instead of PRAM", false, 0, RK_GLOBAL, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ETpuOpcode op = Op(c.spec);
        RamInfo info;
        // EXPECT lets the loop go on to check the info when the result is 1. A read through
        // AID[2:0] fails with RK_NONE but still reports address 8, whereas a write through the
        // same field succeeds.
        EXPECT_EQ(c.read ? GetRamReadInfo(op, info) : GetRamWriteInfo(op, info), c.result);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.byteAddress, c.address);
        RamInfo other;
        // The spec names one RAM direction, so asking for the opposite one must give 1.
        EXPECT_EQ(c.read ? GetRamWriteInfo(op, other) : GetRamReadInfo(op, other), 1)
            << "the other direction";
    }
    RamInfo info;
    ASSERT_EQ(GetRamWriteInfo(Op("RW=Write to parameter RAM; AID[6:0]=#1; ZRO=Use 0 instead of PRAM; PD=diob "
                                 "parameter RAM access; RSIZ=int8"),
                              info),
              0);
    // ZRO comes back as a flag of its own and does not blank pd or rsiz, so a caller has to look
    // at zero as well as pd.
    EXPECT_TRUE(info.zero);
    EXPECT_EQ(info.pd, EIV_PD_DIOB);
    EXPECT_EQ(info.rsiz, EIV_RSIZ_INT8);
}

TEST_F(QueriesTest, VariablesBehindAccesses) {
    ETpuOpcode op = Op("RW=Read from parameter RAM; RSIZ=int24");
    const char* message = nullptr;
    ASSERT_EQ(SetFieldLabel(EIF_AID_6_0, op, "PWM", "period", 3, 12, message), 0);
    const char* cls = nullptr;
    const char* name = nullptr;
    int32_t width = 0;
    int32_t extra = 0;
    bool read = false;
    ASSERT_EQ(GetChanVarRef(op, cls, name, width, extra, read), 0);
    EXPECT_STREQ(cls, "PWM");
    EXPECT_STREQ(name, "period");
    EXPECT_EQ(width, 24);
    EXPECT_EQ(extra, 12);
    EXPECT_TRUE(read);
    ASSERT_EQ(GetFieldVarRef(EIF_AID_6_0, op, name, width, extra, read), 0);
    // The field asked for must be the one that holds the label; AID[7:0] is not set here.
    EXPECT_EQ(GetFieldVarRef(EIF_AID_7_0, op, name, width, extra, read), 1);
    int32_t address = 0;
    ASSERT_EQ(GetChanRamAccess(op, address, width, read), 0);
    EXPECT_EQ(address, 13);

    // The minimal state: the variable's base is 12, the 24-bit access at word 3 lies 1 byte into it.
    int32_t offset = -1;
    // The offset is the accessed byte less the label's extra value: 13 - 12 = 1. It starts at -1
    // so that the 1 has to come from this call.
    GetChannelVarMimimal(op, read, address, width, cls, offset);
    EXPECT_EQ(address, 13);
    EXPECT_EQ(offset, 1);
    EXPECT_STREQ(cls, "PWM");

    ETpuOpcode engine = Op("RW=Write to parameter RAM; RSIZ=int32");
    // An engine variable needs no class, so an empty scope is accepted here, unlike for a channel
    // variable. Word 5 is byte 20, and 20 - 16 = 4 is the offset into the variable.
    ASSERT_EQ(SetFieldLabel(EIF_AID_6_0_ENGINE, engine, "", "count", 5, 16, message), 0);
    GetEngineVarMimimal(read, engine, address, width, offset);
    EXPECT_FALSE(read);
    EXPECT_EQ(address, 20);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(offset, 4);

    // Without a class the channel variable is not known.
    ETpuOpcode bare = Op("RW=Read from parameter RAM");
    ASSERT_EQ(SetFieldLabel(EIF_AID_6_0, bare, "", "period", 3, 12, message), 0);
    EXPECT_EQ(GetChanVarRef(bare, cls, name, width, extra, read), 1);
}

// Both address fields are set but neither has a label, so one opcode serves for both accessors.
// EXPECT_DEATH runs its block in a child process, so what PrepareToDie changes there does not
// reach the parent. The parentheses are escaped because the expected text is a regular expression.
// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(QueriesDeathTest, MinimalStateAccessorsRefuseOtherOpcodes) {
    ETpuOpcode unlabelled = Op("RW=Read from parameter RAM; AID[6:0]=#3; AID[6:0]Engine=#3");
    bool read = false;
    int32_t address = 0;
    int32_t width = 0;
    int32_t offset = 0;
    const char* cls = nullptr;
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            GetChannelVarMimimal(unlabelled, read, address, width, cls, offset);
        },
        "GetChannelVarMimimal\\(\\) called while not in the minimal state");
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            GetEngineVarMimimal(read, unlabelled, address, width, offset);
        },
        "GetEngineVarMimimal\\(\\) called while not in the minimal state");
}

// ---------------------------------------------------------------------------------------------------------
// Flow and moves.

TEST_F(QueriesTest, FlowKinds) {
    // BAF counts words, so #4 is reported as 16 and #5 as 20. A goto with BCC=false and BCF=true
    // can never be taken and counts as no flow: FK_NONE, address -1, and flush reported as true
    // although FLS says no_flush. Where there is no target in the opcode, as for a return or a
    // dispatch, the address is -1 too.
    struct Case {
        const char* spec;
        int32_t kind;
        int32_t address;
        bool flush;
        int32_t condition;
    } cases[] = {
        {"END=end", FK_END, -1, true, 0},
        {"RD=return; FLS=no_flush", FK_RETURN, -1, false, 0},
        {"RTN=return; FLS=flush", FK_RETURN, -1, true, 0},
        {"RD=dispatch call; FLS=flush", FK_DISPATCH_CALL, -1, true, 0},
        {"RD=dispatch jump; FLS=no_flush", FK_DISPATCH_JUMP, -1, false, 0},
        {"ABD=a; ALU=Add; ABS=p; BBS=#1", FK_NONE, -1, true, 0},
        {"BCC=false; BCF=true; JC=goto; BAF[13:0]=#4; FLS=no_flush", FK_NONE, -1, true, 0},
        {"BCC=false; BCF=false; JC=goto; BAF[13:0]=#4; FLS=no_flush", FK_GOTO, 16, false, EBK_ALWAYS},
        {"BCC=z; BCF=true; JC=goto; BAF[13:0]=#4; FLS=flush", FK_CONDITIONAL_GOTO, 16, true, EBK_IF_TRUE},
        {"BCC=false; BCF=false; JC=call; BAF[13:0]=#5; FLS=flush", FK_CALL, 20, true, EBK_ALWAYS},
        {"BCC=cFlag; BCF=false; JC=call; BAF[13:0]=#5; FLS=flush", FK_CONDITIONAL_CALL, 20, true,
         EBK_IF_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        FlowInfo info;
        ASSERT_EQ(GetFlowInfo(Op(c.spec), info), 0);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.address, c.address);
        EXPECT_EQ(info.flush, c.flush);
        EXPECT_EQ(info.condition.kind, c.condition);
        // The same from the fitted word.
        FlowInfo again;
        ASSERT_EQ(GetFlowInfo(Cracked(c.spec), again), 0);
        EXPECT_EQ(again.kind, c.kind);
        EXPECT_EQ(again.address, c.address);
    }
    // The label was set with the number 0, yet the address is reported as -1, so a target still
    // waiting for its label is not mistaken for address 0.
    ETpuOpcode labelled = Op("BCC=z; BCF=true; JC=goto; FLS=flush");
    const char* message = nullptr;
    ASSERT_EQ(SetFieldLabel(EIF_BAF_13_0, labelled, "", "loop", 0, 0, message), 0);
    FlowInfo info;
    ASSERT_EQ(GetFlowInfo(labelled, info), 0);
    EXPECT_EQ(info.label, "loop");
    EXPECT_EQ(info.address, -1);
    EXPECT_EQ(info.condition.test, ValueByText(EIF_BCC, "z"));
}

TEST_F(QueriesTest, Moves) {
    // A move is an Add with #0 on the B bus and no carry. Adding #1 or a carry would change the
    // value, so GetMoveInfo refuses both, while a size override or flag sampling is accepted and
    // reported.
    MoveInfo move;
    ASSERT_TRUE(GetMoveInfo(
        Op("ABD=a; ALU=Add; ABS=p; BBS=#0; CCS=SampleFlags; ASCE=A-Bus 8-bit size override"), move));
    EXPECT_EQ(move.flagSampling, EIV_CCS_SAVE);
    EXPECT_EQ(move.asce, EIV_ASCE_SIZE8);
    EXPECT_EQ(move.abs, EIV_ABS_P);
    EXPECT_EQ(move.abd, EIV_ABD_A);
    EXPECT_EQ(move.sext, 0);
    // CCS and CCSV both concern flag sampling; with CCS set to discard, the CCSV value is the one
    // reported.
    ASSERT_TRUE(GetMoveInfo(Op("ABD=a; ALU=Add; ABS=p; BBS=#0; CCS=DiscardFlags; CCSV=SampleFlags16"), move));
    EXPECT_EQ(move.flagSampling, EIV_CCSV_SAVE16);
    EXPECT_FALSE(GetMoveInfo(Op("ABD=a; ALU=Add; ABS=p; BBS=#1"), move));
    EXPECT_FALSE(GetMoveInfo(Op("ABD=a; ALU=Add; ABS=p; BBS=#0; CIN=Carry in = 1"), move));

    // GetPlainMove turns down a move with sign extension, since that can change the value on its
    // way. The cracked form must still count as plain, whatever fields cracking has filled in.
    int32_t abd = 0;
    int32_t abs = 0;
    EXPECT_TRUE(GetPlainMove(abd, abs, Op("ABD=diob; ALU=Add; ABS=sr; BBS=#0")));
    EXPECT_EQ(abd, EIV_ABD_DIOB);
    EXPECT_EQ(abs, EIV_ABS_SR);
    EXPECT_TRUE(GetPlainMove(abd, abs, Cracked("ABD=diob; ALU=Add; ABS=sr; BBS=#0")));
    EXPECT_FALSE(
        GetPlainMove(abd, abs, Op("ABD=diob; ALU=Add; ABS=sr; BBS=#0; SEXT=Signed A-Bus Extension")));
    // The size override is what makes this test say yes: the same move without ASCE is refused
    // here, although GetPlainMove accepts it.
    EXPECT_TRUE(IsSimpleMove(Op("ABD=diob; ALU=Add; ABS=sr; BBS=#0; ASCE=A-Bus 16-bit size override")));
    EXPECT_FALSE(IsSimpleMove(Op("ABD=diob; ALU=Add; ABS=sr; BBS=#0")));

    uint32_t imm = 0;
    const ETpuSymbolRef* label = nullptr;
    // These two queries divide the work by what is on the A bus. With ((u24) 0) the result is the
    // immediate itself, which is a load; with a register it is a sum of two operands. Each refuses
    // the other's form, and the label is null for a plain number.
    ASSERT_TRUE(GetLoadImmediate(Op("ABD=p; ALU=Add; ABS=((u24) 0); BBS=#0x1234"), imm, label, abd));
    EXPECT_EQ(imm, 0x1234u);
    EXPECT_EQ(label, nullptr);
    EXPECT_FALSE(GetLoadImmediate(Op("ABD=p; ALU=Add; ABS=a; BBS=#0x1234"), imm, label, abd));
    ASSERT_TRUE(GetImmediateOperands(Op("ABD=p; ALU=Add; ABS=a; BBS=#7"), imm, label, abs, abd));
    EXPECT_EQ(abs, EIV_ABS_A);
    EXPECT_FALSE(GetImmediateOperands(Op("ABD=p; ALU=Add; ABS=((u24) 0); BBS=#7"), imm, label, abs, abd));

    int32_t width = 0;
    // Without RSIZ the size is taken as 24. The reserved RSIZ still returns true but with width 0,
    // so a caller must check the width as well as the result. A RAM write is refused.
    ASSERT_TRUE(GetStcReadSize(Op("RW=Read from parameter RAM; STC=By diob, no diob change"), width));
    EXPECT_EQ(width, 24);
    ASSERT_TRUE(
        GetStcReadSize(Op("RW=Read from parameter RAM; STC=By diob, no diob change; RSIZ=int8"), width));
    EXPECT_EQ(width, 8);
    ASSERT_TRUE(
        GetStcReadSize(Op("RW=Read from parameter RAM; STC=By diob, no diob change; RSIZ=RAM access RSIZ==3 "
                          "is reserved"),
                       width));
    EXPECT_EQ(width, 0);
    EXPECT_FALSE(GetStcReadSize(Op("RW=Write to parameter RAM; STC=By diob, no diob change"), width));

    // Register 16 is matched by ABD=diob and also by a RAM read with PD=diob. A RAM write with the
    // same PD takes its data from diob and so does not match.
    EXPECT_TRUE(WritesRegister(Op("ABD=diob; ALU=Add; ABS=sr; BBS=#0"), 16, false, false));
    EXPECT_FALSE(WritesRegister(Op("ABD=diob; ALU=Add; ABS=sr; BBS=#0"), 15, false, false));
    ETpuOpcode load = Op("RW=Read from parameter RAM; AID[6:0]=#1; PD=p parameter RAM access; RSIZ=int8");
    EXPECT_TRUE(WritesRegister(load, 37, false, false));
    // The int8 load into p matches 37 with both flags false; setting the first flag makes the same
    // load stop matching.
    EXPECT_FALSE(WritesRegister(load, 37, true, false));
    EXPECT_TRUE(WritesRegister(Op("RW=Read from parameter RAM; AID[6:0]=#1; PD=diob parameter RAM access"),
                               16, false, false));
    EXPECT_FALSE(WritesRegister(Op("RW=Write to parameter RAM; AID[6:0]=#1; PD=diob parameter RAM access"),
                                16, false, false));
}

// ---------------------------------------------------------------------------------------------------------
// Yes/no tests.

TEST_F(QueriesTest, CountsAndSubInstructions) {
    ETpuOpcode op =
        Op("ABD=a; ALU=Add; ABS=p; BBS=#1; RSV=#1; NOP=Force the proper NOP field; Format - Biased=#3");
    // Seven fields are set but four are counted: ABD, ALU, ABS and BBS. RSV, NOP and Format do not
    // add to the number.
    EXPECT_EQ(CountUsedFields(op), 4);
    EXPECT_TRUE(HasAluSubInstr(op));
    EXPECT_FALSE(HasRamSubInstr(op));
    EXPECT_FALSE(HasChannelSubInstr(op));
    EXPECT_FALSE(HasFlowSubInstr(op));
    // ALU work alone gives 50. A second kind of work beside the first gives 100, as with ALU and
    // channel, RAM and flow, or a dispatch and a semaphore.
    EXPECT_EQ(GetSlotEfficiency(op), 50);
    ETpuOpcode full = Cracked("ABD=a; ALU=Add; ABS=p; BBS=#1; FLC=set ChannelFlag0");
    EXPECT_TRUE(HasChannelSubInstr(full));
    EXPECT_EQ(GetSlotEfficiency(full), 100);
    EXPECT_EQ(GetSlotEfficiency(Op(std::string("RW=Read from parameter RAM; AID[6:0]=#1; ") +
                                   "BCC=z; BCF=true; JC=goto; BAF[13:0]=#1; FLS=flush")),
              100);
    EXPECT_EQ(GetSlotEfficiency(Op("RD=dispatch jump; FLS=flush; SMPR=Lock semaphore 0, free all others")),
              100);
}

TEST_F(QueriesTest, YesNoTests) {
    struct Case {
        // Plain function pointers let one loop run all the predicates. The name is kept beside the
        // pointer so that a failure can say which predicate it was.
        bool (*test)(const ETpuOpcode&);
        const char* name;
        const char* yes;
        // The rejected spec is close to the accepted one and marks the boundary. A result sent to
        // nil is dead until flags are sampled, a chan reload stops being one when BBS is #1, and
        // IsSaveStateOpcode wants BBS=#0 to be present and not left out.
        const char* no;
    } cases[] = {
        {BranchesOnChannelState, "BranchesOnChannelState", "BCC=SampledInputPin; BCF=true; JC=goto",
         "BCC=z; BCF=true; JC=goto"},
        {ChangesChannelFlag0, "ChangesChannelFlag0", "FLC=set ChannelFlag0", "FLC=set ChannelFlag1"},
        {ChangesChannelFlag1, "ChangesChannelFlag1", "FLC=clear ChannelFlag1", "FLC=clear ChannelFlag0"},
        {IsChanReload, "IsChanReload", "ABD=chan; ALU=Add; ABS=chan; BBS=#0",
         "ABD=chan; ALU=Add; ABS=chan; BBS=#1"},
        {IsDeadAluOp, "IsDeadAluOp", "ABD=nil; ALU=Add; ABS=p", "ABD=nil; ALU=Add; ABS=p; CCS=SampleFlags"},
        {WritesChannelOrRam, "WritesChannelOrRam", "erwB=matchB = ertB, set MatchEnableLatchB",
         "RW=Read from parameter RAM"},
        {IsFlowChange, "IsFlowChange", "ASCE=Execute only if Z==0", "ASCE=A-Bus 8-bit size override"},
        {SamplesAluFlags, "SamplesAluFlags", "CCSV=SampleFlags8", "CCS=DiscardFlags"},
        {SamplesFlagsBySize, "SamplesFlagsBySize", "CCSV=SampleFlags", "CCSV=SampleFlags8"},
        {WritesBasicRegister, "WritesBasicRegister", "ABD=sr", "ABD=b"},
        {IsSaveStateOpcode, "IsSaveStateOpcode", "ABD=diob; ALU=Add; ABS=b; BBS=#0",
         "ABD=diob; ALU=Add; ABS=b"},
        {IsFlushedReturn, "IsFlushedReturn", "RTN=return; FLS=flush", "RTN=return; FLS=no_flush"},
        {IsUnconditionalGoto, "IsUnconditionalGoto", "BCC=false; BCF=false; JC=goto",
         "BCC=false; BCF=true; JC=goto"},
        {IsUnconditionalCall, "IsUnconditionalCall", "BCC=false; BCF=false; JC=call",
         "BCC=false; BCF=false; JC=goto"},
        {IsUnconditionalFlushedGoto, "IsUnconditionalFlushedGoto", "BCC=false; BCF=false; JC=goto; FLS=flush",
         "BCC=false; BCF=false; JC=goto; FLS=no_flush"},
        {IsPlainFlushedGoto, "IsPlainFlushedGoto", "BCC=false; BCF=false; JC=goto; FLS=flush",
         "BCC=z; BCF=false; JC=goto; FLS=flush"},
        {IsUnconditionalFlushedCall, "IsUnconditionalFlushedCall", "BCC=false; BCF=false; JC=call; FLS=flush",
         "BCC=false; BCF=false; JC=call"},
        {IsFlushedGoto, "IsFlushedGoto", "BCC=z; BCF=false; JC=goto; FLS=flush",
         "BCC=false; BCF=false; JC=goto; FLS=flush"},
        {IsCall, "IsCall", "JC=call", "JC=goto"},
    };
    // IsFlushedGoto accepts the conditional goto and rejects the unconditional one, the reverse of
    // IsPlainFlushedGoto. IsFlowChange also covers an ASCE value that makes execution depend on Z,
    // though no branch field is set.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.test(Op(c.yes))) << c.name << ": " << c.yes;
        EXPECT_FALSE(c.test(Op(c.no))) << c.name << ": " << c.no;
    }
    ETpuOpcode reload = Op("ABD=chan; ALU=Add; ABS=chan; BBS=#0");
    // A conflict takes two things: the first opcode is a chan reload, and the second holds a
    // channel action. A RAM read fails the second condition, and ABD=a fails the first even when
    // the other opcode sets a channel flag.
    EXPECT_TRUE(ConflictsWithChanReload(reload, Op("TBS_B=ActionUnitB: tcr1 >= match, capture tcr1")));
    EXPECT_FALSE(ConflictsWithChanReload(reload, Op("RW=Read from parameter RAM")));
    EXPECT_FALSE(ConflictsWithChanReload(Op("ABD=a; ALU=Add; ABS=chan; BBS=#0"), Op("FLC=set ChannelFlag0")));
}

TEST_F(QueriesTest, SameAsComparesEverySlotAndLabel) {
    ETpuOpcode a = Op("RW=Read from parameter RAM; RSIZ=int32");
    const char* message = nullptr;
    ASSERT_EQ(SetFieldLabel(EIF_AID_6_0, a, "C", "v", 3, 4, message), 0);
    ETpuOpcode b(a);
    EXPECT_TRUE(IsSameAs(a, b));
    ETpuOpcode otherScope(a);
    // Word 12 / 4 = 3, the name v and the offset 4 repeat what a holds, so the scope, which
    // SetChanVarAddress empties, is the one difference.
    ASSERT_EQ(SetChanVarAddress(12, otherScope, "v", 4), 0);
    EXPECT_FALSE(IsSameAs(a, otherScope)) << "the scope differs";
    // The stored number is 3 here as well, so the missing label is what tells the two apart.
    ETpuOpcode noLabel = Op("RW=Read from parameter RAM; RSIZ=int32; AID[6:0]=#3");
    EXPECT_FALSE(IsSameAs(a, noLabel));
    ETpuOpcode otherValue(a);
    // RSIZ is cleared before it gets its new value, so the copies differ in int24 against int32
    // while both keep the label.
    otherValue.ClearField(EIF_RSIZ);
    fit_test::Set(otherValue, "RSIZ=int24");
    EXPECT_FALSE(IsSameAs(a, otherValue));
}

// A branch is taken when the BCC condition equals BCF. The constant false always equals false and
// never equals true, while z depends on the flag and yields if-true or if-false. A value from the
// wrong field is refused: first a JC value passed as BCC, then a BCC value passed as BCF.
TEST(BranchCondition, FromBccAndBcf) {
    const ETpuTables& t = TheETpuTables();
    ETpuBranchCondition c;
    ASSERT_EQ(t.BranchCondition(EIV_BCC_FALSE, EIV_BCF_FALSE, c), 0);
    EXPECT_EQ(c.kind, EBK_ALWAYS);
    ASSERT_EQ(t.BranchCondition(EIV_BCC_FALSE, EIV_BCF_TRUE, c), 0);
    EXPECT_EQ(c.kind, EBK_NEVER);
    int32_t z = fit_test::ValueByText(EIF_BCC, "z");
    ASSERT_EQ(t.BranchCondition(z, EIV_BCF_TRUE, c), 0);
    EXPECT_EQ(c.kind, EBK_IF_TRUE);
    EXPECT_EQ(c.test, z);
    ASSERT_EQ(t.BranchCondition(z, EIV_BCF_FALSE, c), 0);
    EXPECT_EQ(c.kind, EBK_IF_FALSE);
    EXPECT_EQ(t.BranchCondition(EIV_JC_GOTO, EIV_BCF_TRUE, c), 1);
    EXPECT_EQ(t.BranchCondition(z, EIV_BCC_FALSE, c), 1);
}
