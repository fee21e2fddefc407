// How the visitor writes what the builders make: "\t%s\n" per instruction, message 500 with the
// builder's texts for a failure, the accumulated form's text for an accumulated instruction that does
// not fit, and the move rule.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"

namespace {

using namespace codegen;
using codegen_test::Node;
using codegen_test::Visitor_Test;

// Restarts the search one character past each hit, so overlapping matches count separately: "aa"
// is found twice in "aaa". The ".opstart" searched for here cannot overlap itself, so the result
// is the number of opcode blocks.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(Visitor_Test, AccumulatedInstructionsAreWrittenOnceOrReportedWithTheAccumulatedText) {
    std::unique_ptr<IntermediateNode> node(Node(IN_CONST, 1));
    // A RAM read and an ALU operation share one instruction.
    visitor->atomicAccumulate = 1;
    // Both builders below add their fields to this one instruction, so it has to start empty: a
    // field left from earlier work could conflict with theirs.
    visitor->instruction.Reset();
    ASSERT_EQ(BuildRamAccess(visitor->instruction, EIV_PD_P, EIV_RW_READ, EIV_RSIZ_INT24, EIF_AID_7_0, 5,
                             nullptr, visitor->Texts(), true),
              0);
    ASSERT_EQ(BuildAluImmediate(visitor->instruction, RegisterToFieldValueA(reg::A), EIV_ALU_ADD,
                                RegisterToFieldValueB(reg::A), false, 1, nullptr, visitor->Texts(), true),
              0);
    EXPECT_EQ(Object(), "") << "nothing is written while accumulating";
    EXPECT_TRUE(visitor->EmitAccumulated(node.get())) << visitor->builderError1;
    EXPECT_EQ(visitor->atomicAccumulate, 0);
    // Kept as the reference for the failing half of the test, after which the file must still hold
    // exactly this text.
    std::string object = Object();
    EXPECT_EQ(object.substr(0, 4), "\t// ");
    EXPECT_EQ(Count(object, ".opstart"), 1u);
    // ".opend;\n" is eight characters, so this pins the very end of the text: nothing follows the
    // closing directive.
    EXPECT_EQ(object.substr(object.size() - 8), ".opend;\n") << object;
    EXPECT_TRUE(console.empty()) << console;

    // An ALU operation with a call does not fit one instruction.
    visitor->atomicAccumulate = 1;
    visitor->instruction.Reset();
    ASSERT_EQ(BuildAluRegister(visitor->instruction, RegisterToFieldValueA(reg::A), EIV_ALU_ADD,
                               RegisterToFieldValueB(reg::P), RegisterToBBusSourceValue(reg::DIOB), false,
                               true, visitor->Texts(), true),
              0);
    // Both builders return 0, because the ALU fields and the call fields do not collide one by
    // one. That they do not fit together comes out only in EmitAccumulated.
    ASSERT_EQ(BuildBranch(visitor->instruction, EIV_BCC_Z, EIV_BCF_TRUE, EIV_JC_CALL, true, "f",
                          visitor->Texts(), true),
              0);
    EXPECT_FALSE(visitor->EmitAccumulated(node.get()));
    // The mode ends on failure too, so later instructions are not added to the one that could not
    // be written.
    EXPECT_EQ(visitor->atomicAccumulate, 0);
    EXPECT_EQ(Object(), object) << "nothing written for the failed instruction";
    EXPECT_NE(console.find("[500]"), std::string::npos) << console;
    EXPECT_NE(console.find("Could not fit requested operation into a single opcode: \n"
                           "Unable to fit the sub-instructions into a valid format"),
              std::string::npos)
        << console;
    EXPECT_EQ(helper.messages.errors, 1);
}

TEST_F(Visitor_Test, MovesAreWrittenExceptOntoTheSameRegisterAndAMoveOfNoRegisterIsMessage500) {
    std::unique_ptr<IntermediateNode> node(Node(IN_CONST, 1));
    struct Case {
        int32_t to;
        int32_t from;
        bool written;
        bool ok;
    };
    // Equal registers alone do not decide whether a move is dropped: a onto a and p_31_24 onto
    // itself write nothing, yet chan onto itself is still written. A register of -1 fails on
    // either side, and so does link as the source for a.
    const Case cases[] = {
        {reg::A, reg::A, false, true},     {reg::CHAN, reg::CHAN, true, true},
        {reg::A, reg::SR, true, true},     {reg::P_31_24, reg::P_31_24, false, true},
        {reg::A, -1, false, false},        {-1, reg::A, false, false},
        {reg::A, reg::LINK, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.to) + " <- " + std::to_string(c.from));
        // The rows share one object file and Object() returns its text from the start, so the
        // length before the move marks where the row's own text begins.
        const std::string before = Object();
        const int32_t errors = helper.messages.errors;
        console.clear();
        EXPECT_EQ(visitor->EmitMove(node.get(), c.to, c.from), c.ok);
        const std::string added = Object().substr(before.size());
        EXPECT_EQ(Count(added, ".opstart"), c.written ? 1u : 0u) << added;
        if (c.written) {
            EXPECT_EQ(added.substr(0, 4), "\t// ");
            EXPECT_EQ(added.back(), '\n');
        }
        EXPECT_EQ(helper.messages.errors, errors + (c.ok ? 0 : 1));
        if (!c.ok) {
            EXPECT_NE(console.find("[500]"), std::string::npos) << console;
            EXPECT_NE(console.find("No register for the operand"), std::string::npos) << console;
        }
    }
}

} // namespace
