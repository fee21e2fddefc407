/*
 * Checks the texts the fitter makes from an instruction: the list of formats it fits, its
 * disassembly, the name of a code address and the trace of a fit. An opcode is built from a spec
 * string by Op or cracked from a word, handed to a text function, and the result is compared with
 * a literal. The eTPU version and the trace switch outlive a single test, so a fixture sets them
 * up and puts them back afterwards.
 */
#include "toolchain/fitting/ETpuFitText.h"

#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/tests/FitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using namespace etpu_fit;
using fit_test::Op;

namespace {

class FitTextTest : public ::testing::Test {
protected:
    void SetUp() override { SetETpuVersion(2); }
    void TearDown() override {
        SetETpuVersion(1);
        // Tear-down also runs after a failed ASSERT, so a test that stops half way cannot leave
        // tracing on for the next one.
        SetFitTrace(false);
    }
};

// BAF counts instruction words of four bytes, so 0x10 here appears as address 0x40 in the texts
// below.
constexpr const char* kBranch = "BCC=z; BCF=true; JC=goto; BAF[13:0]=#0x10; FLS=flush";

} // namespace

TEST(SubInstrTableDeathTest, RowOutOfOrderEndsTheProgram) {
    ETpuSubInstrRow rows[kETpuSubInstrCount];
    for (int32_t i = 0; i < kETpuSubInstrCount; ++i) {
        rows[i] = g_eTpuSubInstrTable[i];
    }
    SubInstrTableChecker(rows); // the program's own order passes
    std::swap(rows[1], rows[2]);
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            SubInstrTableChecker(rows);
        },
        "Bad table, SubInstrTableChecker\\(\\)");
}

TEST(SubInstrTable, EveryInstructionFieldHasItsSubInstruction) {
    const ETpuTables& t = TheETpuTables();
    EXPECT_EQ(t.SubInstrOfField(EIF_CIRC), ESI_CHANNEL);
    EXPECT_EQ(t.SubInstrOfField(EIF_SMPR), ESI_CHANNEL);
    EXPECT_EQ(t.SubInstrOfField(EIF_RSIZ), ESI_RAM);
    EXPECT_EQ(t.SubInstrOfField(EIF_SEXT), ESI_ALU);
    EXPECT_EQ(t.SubInstrOfField(EIF_RD), ESI_FLOW);
    EXPECT_EQ(t.SubInstrOfField(EIF_FORMAT_CRACKED), ESI_SPECIAL);
    // The encodings that only post-fit defaults set belong to no sub-instruction of their own.
    EXPECT_EQ(t.SubInstrOfField(EIF_T2ABD), ESI_NONE);
}

TEST_F(FitTextTest, FittableFormatsMarkTheOwnFormatAndTheMissingField) {
    // A B4 word that also fits B6, and B5 but for its semaphore field.
    ETpuOpcode op;
    op.CrackOpcode(0x28F3BC74u, false);
    std::string text;
    // The whole markup is compared: the opcode's own format is red and bold, a format that one
    // missing field keeps out is blue and italic, and another format that fits is plain.
    GetFittableFormats(op, text);
    EXPECT_EQ(text, "<font color=\"#FF0000\"><b>b4</b></font>, <i><font color=\"#0000FF\">b5</i></font>, b6");
    // A built opcode is fitted first (into B3); B4 takes its fields too.
    ETpuOpcode built =
        Op("ABD=a; ALU=Add; ABS=p; BBS=p; RW=Read from parameter RAM; STC=By diob, diob post increment");
    // The same string is passed again, and the old list must be replaced, not added to.
    GetFittableFormats(built, text);
    EXPECT_EQ(text, "<font color=\"#FF0000\"><b>b3</b></font>, b4");
}

TEST(FitTextDeathTest, FittableFormatsOfAnOpcodeWithoutFields) {
    ETpuOpcode fresh;
    std::string text;
    EXPECT_DEATH(
        {
            fit_test::PrepareToDie();
            GetFittableFormats(fresh, text);
        },
        "Unable to read opcode, ETpuOpcode::GetFittableFormats\\(\\)");
}

TEST(CodeLabelName, NamesAndAddresses) {
    // Two labels share 0x40: the first in the list wins, and its name is cut down to the part
    // Loop. An address without a label is written in hex with at least three digits, so 0x14
    // becomes 014 and 0x3FFC keeps four.
    std::vector<CodeLabel> labels = {{0x40, "_PWM_OV613E_Loop_"}, {0x40, "second"}, {0x80, "start"}};
    struct Case {
        uint32_t address;
        const char* name;
    } cases[] = {{0x40, "Loop"},
                 {0x80, "start"},
                 {0x14, "Addr_0x014"},
                 {0x1F4, "Addr_0x1F4"},
                 {0x3FFC, "Addr_0x3FFC"}};
    for (const Case& c : cases) {
        char text[1024];
        ASSERT_EQ(GetCodeLabelName(c.address, text, sizeof text, labels), 0);
        EXPECT_STREQ(text, c.name);
    }
    // Addr_0x014 needs 11 bytes with its terminator, so 8 are too few and the call gives 1. The
    // second call passes no labels, since the name start would fit.
    char small[8];
    EXPECT_EQ(GetCodeLabelName(0x14, small, sizeof small, labels), 1);
    EXPECT_EQ(GetCodeLabelName(0x80, small, sizeof small, {}), 1);
}

TEST_F(FitTextTest, OneTextOfAnInstruction) {
    std::string text;
    // One sub-instruction: one line, no newline.
    ASSERT_EQ(DisAsmToBigBuf(Op("ABD=p; ALU=Add; ABS=((u24) 0); BBS=#0x123456"), text, 0), 0);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.rfind("alu  ", 0), 0u) << text;
    // Two groups, two lines.
    ASSERT_EQ(
        DisAsmToBigBuf(Op(std::string(kBranch) + "; RW=Read from parameter RAM; STC=By diob, no diob change"),
                       text, 0),
        0);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // Destinations: the field's own label, the address, or the placeholder.
    ETpuOpcode labelled = Op("BCC=z; BCF=true; JC=goto; FLS=flush");
    const char* message = nullptr;
    ASSERT_EQ(SetFieldLabel(EIF_BAF_13_0, labelled, "", "again", 0x10, 0, message), 0);
    ASSERT_EQ(DisAsmToBigBuf(labelled, text, 0), 0);
    EXPECT_NE(text.find("goto again, flush"), std::string::npos) << text;
    ASSERT_EQ(DisAsmToBigBuf(Op(kBranch), text, 0), 0);
    EXPECT_NE(text.find("goto addr_0x40, flush"), std::string::npos) << text;
    // Mode 1 writes the placeholder even where a label is known, and mode 2 leaves it out for both
    // opcodes.
    for (const ETpuOpcode& op : {labelled, Op(kBranch)}) {
        ASSERT_EQ(DisAsmToBigBuf(op, text, 1), 0);
        EXPECT_NE(text.find("goto <dst>, flush"), std::string::npos) << text;
        ASSERT_EQ(DisAsmToBigBuf(op, text, 2), 0);
        EXPECT_EQ(text.find("<dst>"), std::string::npos) << text;
    }
    // An opcode that fits no format gives 1 and no text.
    EXPECT_EQ(DisAsmToBigBuf(Op("ABD=a; ALU=|; ABS=a; BBS=p; CIN=Carry in = 1"), text, 0), 1);
    // CIN beside a bitwise operation is refused. The string held the text of the previous call, so
    // this also shows that a failure empties it.
    EXPECT_TRUE(text.empty());
}

TEST_F(FitTextTest, SetFieldNamesDestinationsByTheLabelList) {
    ETpuOpcode op = Op(kBranch);
    ASSERT_EQ(FitDefault(op), 0);
    uint32_t word = 0;
    ASSERT_EQ(op.GetCrackedWord(word), 0);
    char buffers[kETpuDisAsmMaxLines][kETpuDisAsmLineSize];
    char* lines[kETpuDisAsmMaxLines];
    for (int32_t i = 0; i < kETpuDisAsmMaxLines; ++i) {
        lines[i] = buffers[i];
    }
    char work1[kETpuDisAsmLineSize];
    char work2[kETpuDisAsmLineSize];
    ETpuDisAsmContext context;
    // The branch goes to word 0x10, and 0x10 times 4 is 0x40, the address this label list names.
    context.labels = {{0x40, "_Cls_OV613E_Next_"}};
    ASSERT_EQ(SetField(op, word, lines, work1, work2, context), 1);
    EXPECT_NE(std::string(lines[0]).find("goto Next, flush"), std::string::npos) << lines[0];
    EXPECT_STREQ(work1, "FormatE1");

    // The opcode's RAM label names the access.
    ETpuOpcode ram = Op("RW=Read from parameter RAM; RSIZ=int32");
    const char* message = nullptr;
    ASSERT_EQ(SetFieldLabel(EIF_AID_6_0, ram, "PWM", "period", 3, 0, message), 0);
    // The fit is done on a copy, because it rewrites fields; ram itself goes to SetField unfitted,
    // with its label.
    ETpuOpcode copy(ram);
    ASSERT_EQ(FitDefault(copy), 0);
    ASSERT_EQ(copy.GetCrackedWord(word), 0);
    ASSERT_EQ(SetField(ram, word, lines, work1, work2, context), 1);
    EXPECT_NE(std::string(lines[0]).find("period"), std::string::npos) << lines[0];

    context.text = "kept";
    context.position1 = 3;
    context.position2 = 9;
    ClearTextBuffer(context);
    EXPECT_TRUE(context.text.empty());
    EXPECT_EQ(context.position1, -1);
    EXPECT_EQ(context.position2, -1);
}

TEST_F(FitTextTest, FitTraceLines) {
    ETpuOpcode quiet = Op("ABD=p; ALU=Add; ABS=((u24) 0); BBS=#5");
    testing::internal::CaptureStdout();
    ASSERT_EQ(FitDefault(quiet), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    SetFitTrace(true);
    // The spec is the one just fitted without trace, so the lines must appear even when the same
    // fields have been fitted before.
    ETpuOpcode op = Op("ABD=p; ALU=Add; ABS=((u24) 0); BBS=#5");
    testing::internal::CaptureStdout();
    ASSERT_EQ(FitDefault(op), 0);
    std::string out = testing::internal::GetCapturedStdout();
    const char* stages[] = {"Fit Start           ", "Post-Unify-Table    ", "Post-Fit-Defaulted  ",
                            "Bit-Packed          "};
    size_t at = 0;
    // The position moves line by line: each line must open with its stage name, then one separator
    // and a list of fields that is not empty. Reaching the end of the output shows that nothing
    // follows the fourth line.
    for (const char* stage : stages) {
        ASSERT_EQ(out.compare(at, std::strlen(stage), stage), 0) << out;
        size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string fields = out.substr(at + std::strlen(stage) + 1, end - at - std::strlen(stage) - 1);
        EXPECT_FALSE(fields.empty());
        at = end + 1;
    }
    EXPECT_EQ(at, out.size()) << out;
    EXPECT_NE(out.find("ABD=p"), std::string::npos) << out;
    EXPECT_NE(out.find("T2D=0x"), std::string::npos) << out;
}
