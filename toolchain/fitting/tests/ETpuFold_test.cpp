/*
 * Checks ConvertToImmediate, which replaces a register operand of an ALU opcode with a known
 * constant or a label. Opcodes are built from text specs, folded in place and compared with the
 * expected spec; a result of 0 means folded and 1 means refused, and a refusal must leave the
 * opcode as it was. Plain numbers come from a shared case table, while labels and a few further
 * refusals are spelled out here.
 */
#include "toolchain/fitting/ETpuFold.h"

#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/tests/FitTestSupport.h"
#include "toolchain/fitting/tests/FoldCases.h"

#include <gtest/gtest.h>

#include <string>

using namespace etpu_fit;
using fit_test::Fields;
using fit_test::FoldCase;
using fit_test::Op;

namespace {

class FoldTest : public ::testing::Test {
protected:
    // The version is set without naming an opcode, so it outlives the test; putting 1 back keeps
    // this suite's choice from reaching later tests.
    void SetUp() override { SetETpuVersion(2); }
    void TearDown() override { SetETpuVersion(1); }
};

ETpuOpcode Before(const FoldCase& c) {
    ETpuOpcode op = Op(c.before);
    op.SetOperationWidth(c.width);
    return op;
}

} // namespace

TEST_F(FoldTest, EveryCaseFoldsOrIsRefusedAndTestOnlyChangesNothing) {
    for (const FoldCase& c : fit_test::kFoldCases) {
        SCOPED_TRACE(c.name);
        // A case without an after spec is a refusal, and the same code is expected from the
        // test-only call as from the real one.
        const int32_t expected = c.after != nullptr ? 0 : 1;
        ETpuOpcode probe = Before(c);
        const ETpuOpcode original = probe;
        EXPECT_EQ(ConvertToImmediate(nullptr, true, c.constant, c.reg, probe), expected);
        EXPECT_TRUE(IsSameAs(probe, original)) << "test-only mode";

        ETpuOpcode op = Before(c);
        EXPECT_EQ(ConvertToImmediate(nullptr, false, c.constant, c.reg, op), expected);
        if (c.after == nullptr) {
            EXPECT_TRUE(IsSameAs(op, original)) << Fields(op);
            continue;
        }
        EXPECT_EQ(Fields(op), Fields(Op(c.after)));
        EXPECT_EQ(op.State(), 0);
        EXPECT_EQ(FitDefault(op), 0) << "the caller fits the result again";
    }
}

TEST_F(FoldTest, LabelConstants) {
    const ETpuSymbolRef label{"Cls", "table", 2};
    // The label starts at offset 2 and the fold adds what it absorbs: a carry gives 2 + 1 = 3, an
    // immediate #4 gives 2 + 4 = 6. The #4 row ends the same for constants 0x100 and 0, so a label
    // at 0 is not treated as a plain zero.
    const struct {
        const char* name;
        int32_t reg;
        uint32_t constant; // the label's address as far as it is known
        const char* before;
        const char* after; // null: refused
        int32_t extra;
    } cases[] = {
        {"B register moves to the A bus", ERG_A, 0x100, "ABD=sr; ALU=Add; ABS=a; BBS=p",
         "ABD=sr; ALU=Add; ABS=p; BBS=#0x3FFF", 2},
        {"with the carry", ERG_A, 0x100, "ABD=sr; ALU=Add; ABS=a; BBS=p; CIN=Carry in = 1",
         "ABD=sr; ALU=Add; ABS=p; BBS=#0x3FFF", 3},
        {"an immediate adds to the label", ERG_A, 0x100, "ABD=sr; ALU=Add; ABS=a; BBS=#4",
         "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#0x4003", 6},
        {"the label on the B bus", ERG_P, 0x100, "ABD=sr; ALU=Add; ABS=a; BBS=p",
         "ABD=sr; ALU=Add; ABS=a; BBS=#0x3FFF", 2},
        {"a label is never subtracted", ERG_P, 1,
         "ABD=sr; ALU=Add; ABS=a; BBS=p; BINV=B-Bus is inverted; CIN=Carry in = 1", nullptr, 0},
        {"a label at 0 does not zero the A bus", ERG_A, 0, "ABD=sr; ALU=Add; ABS=a; BBS=#4",
         "ABD=sr; ALU=Add; ABS=((u24) 0); BBS=#0x4003", 6},
        {"a label does not double", ERG_P, 0x100, "ABD=sr; ALU=Add; ABS=p; BBS=p", nullptr, 0},
        {"a label is no multiplier", ERG_P, 2, "ABD=mac; ALU=*U16; ABS=a; BBS=p", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ETpuOpcode op = Op(c.before);
        op.SetOperationWidth(24);
        const ETpuOpcode original = op;
        const int32_t result = ConvertToImmediate(&label, false, c.constant, c.reg, op);
        if (c.after == nullptr) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(IsSameAs(op, original));
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(Fields(op), Fields(Op(c.after)));
        const ETpuSymbolRef* folded = op.GetFieldSymbol(EIF_BBS);
        ASSERT_NE(folded, nullptr);
        // Scope and name must pass through unchanged, while the offset takes the sum.
        EXPECT_EQ(folded->scope, "Cls");
        EXPECT_EQ(folded->name, "table");
        EXPECT_EQ(folded->offset, c.extra);
        EXPECT_TRUE(op.IsSymbolImmediate());
        // The linker resolves it later; a second fold of the same operand is refused.
        EXPECT_EQ(ConvertToImmediate(nullptr, true, 5, ERG_A, op), 1);
    }
}

// Three grounds for refusal: no ALU operation to fold into, an ASCE override on the A bus, and a
// register that neither bus reads.
TEST_F(FoldTest, RefusalsThatNeedNoCase) {
    ETpuOpcode noAlu = Op("RW=Read from parameter RAM; PD=p parameter RAM access; AID[6:0]=#3");
    EXPECT_EQ(ConvertToImmediate(nullptr, false, 1, ERG_P, noAlu), 1);
    ETpuOpcode asce = Op("ABD=sr; ALU=Add; ABS=a; BBS=p; ASCE=A-Bus 8-bit size override");
    EXPECT_EQ(ConvertToImmediate(nullptr, false, 1, ERG_P, asce), 1);
    ETpuOpcode unread = Op("ABD=sr; ALU=Add; ABS=a; BBS=p");
    EXPECT_EQ(ConvertToImmediate(nullptr, false, 1, ERG_DIOB, unread), 1) << "diob is not read";
}
