// Switch statements of a source of ours through the compiler: the choice of form by its costs, the
// selection code of each form, the dispatch table's directives and slots, state switches, nesting,
// break and continue, and the messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolchain/cc/codegen/Switch_Code.h"
#include "toolchain/cc/codegen/tests/Unit_Program_Support.h"

namespace {

using codegen_test::Log;

class Switch_Program : public codegen_test::Unit_Program {
protected:
    void SetUp() override {
        Unit_Program::SetUp();
        Compile("switches.c", {"-verb=9"});
    }
    // The items of the function that hold the piece.
    Log Holding(const std::string& function, const std::string& piece) const {
        Log out;
        for (const std::string& item : Body(function))
            if (item.find(piece) != std::string::npos)
                out.push_back(item);
        return out;
    }
    bool Has(const std::string& function, const std::string& item) const {
        const Log body = Body(function);
        return std::find(body.begin(), body.end(), item) != body.end();
    }
};

TEST(Switch_Costs, TheCostsChooseTheForm) {
    struct Row {
        std::vector<int32_t> values;
        int32_t compareChain, dispatch;
        bool dispatches;
    };
    const Row rows[] = {
        {{0, 1, 2, 3}, 11, 12, false},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 23, 18, true},
        {{1, 300}, 8, codegen::NO_DISPATCH, false},
        // Values whose low bits lie in more than one byte cost a load each.
        {{0x101, 0x102, 0x103}, 12, 11, true},
        {{}, 3, codegen::NO_DISPATCH, false},
        // Far apart: the range does not wrap into a small table.
        {{-2147483647 - 1, 2147483647}, 8, codegen::NO_DISPATCH, false},
        {{-2147483647 - 1, 0x7FFFFF00}, 8, codegen::NO_DISPATCH, false},
    };
    for (const Row& row : rows) {
        const codegen::Switch_Costs costs = codegen::EstimateSwitch(row.values);
        EXPECT_EQ(costs.compareChain, row.compareChain) << testing::PrintToString(row.values);
        EXPECT_EQ(costs.dispatch, row.dispatch) << testing::PrintToString(row.values);
        EXPECT_EQ(costs.UsesDispatch(), row.dispatches) << testing::PrintToString(row.values);
    }
    EXPECT_EQ(codegen::EstimateSwitch({-2147483647 - 1, 2147483647}).range, int64_t{4294967296});
    EXPECT_EQ(codegen::EstimateSwitch({}).range, 0);
}

TEST_F(Switch_Program, EachSwitchPrintsItsCostsAndChoice) {
    for (const char* line :
         {"\tswitch : case cnt = 4, case min = 0, case max = 3, instr est (11, 12) - IF\n",
          "\tswitch : case cnt = 10, case min = 0, case max = 9, instr est (23, 18) - DISPATCH\n",
          "\tswitch : case cnt = 2, case min = 1, case max = 300, instr est (8, 2147483647) - IF\n",
          "\tswitch : case cnt = 0, case min = 2147483647, case max = -2147483648, instr est (3, 2147483647) "
          "- IF\n"})
        EXPECT_NE(console.find(line), std::string::npos) << line;
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"E977@50", "E978@50", "E223@80", "E220@80", "E224@85", "E224@86"}))
        << console;
}

TEST_F(Switch_Program, ACompareChainTestsEachCaseInTurn) {
    EXPECT_EQ(Holding("Chain", "??? = "),
              (Log{"op alu    ??? = sr ^ 0x0, SampleFlags;;", "op alu    ??? = sr ^ 0x1, SampleFlags;;",
                   "op alu    ??? = sr ^ 0x2, SampleFlags;;", "op alu    ??? = sr ^ 0x3, SampleFlags;;"}));
    EXPECT_TRUE(Has("Chain", "ref BAF_13_0_ StandardTest _Chain_OV613E___Default_0_ 0"));
    EXPECT_EQ(Section("Chain").find(".dtstart"), std::string::npos);
    // 300 lies in two bytes: loaded and subtracted.
    EXPECT_TRUE(Has("Far", "op alu    a = ((u24) 0)+0x12C;;"));
    EXPECT_TRUE(Has("Far", "op alu    ??? = sr-a, SampleFlags;;"));
    EXPECT_EQ(Section("Far").find(".dtstart"), std::string::npos);
    // Without cases, only the jump to the default or the break label.
    EXPECT_TRUE(Has("Empty", "ref BAF_13_0_ StandardTest _Empty_OV613E___Default_13_ 0"));
    EXPECT_TRUE(Has("NoDefault", "ref BAF_13_0_ StandardTest _NoDefault_OV613E___BreakLoc_15_ 0"));
    // A plain switch on a state-switch enumeration compares, each enumerator a link-time constant.
    EXPECT_EQ(Section("OnEnum").find(".dtstart"), std::string::npos);
    for (const char* state : {"IDLE", "RISING", "HIGH", "FALLING"})
        EXPECT_TRUE(Has("OnEnum", std::string("ref BBS Phase ") + state + " 0")) << state;
    EXPECT_EQ(Holding("OnEnum", "p_7_0 = a-sr").size(), 4u) << "an 8-bit value compares in p_7_0";
}

TEST_F(Switch_Program, ADispatchTableHasASlotPerValueFromMinToMax) {
    const std::string ten = Section("Ten");
    EXPECT_NE(ten.find(".dtstart Ten, Ten, 15;"), std::string::npos);
    EXPECT_EQ(Count(ten, "\t.dtdst "), 10u);
    EXPECT_NE(ten.find(".dtendlabels;\n"), std::string::npos);
    EXPECT_NE(ten.find(".dtendjumps;\n"), std::string::npos);
    EXPECT_NE(ten.find("goto ProgramCounter + p_31_24, flush"), std::string::npos);
    // The general form with min 0: above max by the sign of x - (max + 1), below 0 by the sign of x + 0.
    EXPECT_EQ(Holding("Ten", "SampleFlags"),
              (Log{"op alu    ??? = sr-a, SampleFlags;;", "op alu    ??? = sr+0x0, SampleFlags;;"}));
    EXPECT_TRUE(Has("Ten", "op alu    a = ((u24) 0)+0xA;;"));
    // With min 5 the index is x - 5, into a temporary: x is a register variable.
    EXPECT_TRUE(Has("Offset", "op alu    a = ((u24) 0)+0xFFFFFB;;"));
    EXPECT_EQ(Holding("Offset", "+a, SampleFlags").size(), 1u);

    // Over 2, 3, 5, 6 .. 10: the slot of 4 takes its label from the case of 3 and jumps to the break label.
    const std::string gap = Section("Gap");
    EXPECT_EQ(Count(gap, "\t.dtdst "), 9u);
    EXPECT_NE(gap.find("\t.dtdst _Gap_OV613E___JumpTable_3_OV24DE___Case_3_1_OV24DE_2__, 2;\n"),
              std::string::npos)
        << gap;
    const Log body = Body("Gap");
    const auto slot =
        std::find(body.begin(), body.end(), "label _Gap_OV613E___JumpTable_3_OV24DE___Case_3_1_OV24DE_2__");
    ASSERT_NE(slot, body.end());
    ASSERT_LT(slot + 2, body.end());
    EXPECT_EQ(*(slot + 2), "ref BAF_13_0_ StandardTest _Gap_OV613E___BreakLoc_3_ 0");
}

TEST_F(Switch_Program, AByteSwitchChecksItsRangeByTheCarry) {
    // Cases 0 to 9: x + (255 - 9) carries exactly when x is above 9.
    EXPECT_EQ(Holding("Byte", "SampleFlags"), (Log{"op alu    ??? = p_31_24+0xF6, SampleFlags8;;"}));
    EXPECT_TRUE(Has("Byte", "op seq   if cFlag==true then goto addr_0x0, flush;;"));
    // Cases 3 to 12: then x + (256 - 3) carries exactly when x is at least 3, and is the index.
    EXPECT_EQ(Holding("ByteOffset", "SampleFlags"), (Log{"op alu    ??? = p_31_24+0xF3, SampleFlags8;;",
                                                         "op alu    p_31_24 = p_31_24+sr, SampleFlags;;"}));
    EXPECT_TRUE(Has("ByteOffset", "op alu    sr = ((u24) 0)+0xFD;;"));
    EXPECT_TRUE(Has("ByteOffset", "op seq   if cFlag==false then goto addr_0x0, flush;;"));
    EXPECT_EQ(Holding("ByteOffset", "n==").size(), 0u) << "no test of the sign";
}

TEST_F(Switch_Program, AStateSwitchAlwaysDispatchesWithoutARangeCheck) {
    const std::string states = Section("States");
    EXPECT_NE(states.find(".dtstart States, Phase, 16;"), std::string::npos);
    EXPECT_EQ(Count(states, "\t.dtdst "), 4u);
    EXPECT_EQ(Holding("States", "op seq   if").size(), 0u);
    // Two case labels in a row: one NOP between them, in an atomic region.
    const Log body = Body("States");
    const auto first = std::find(body.begin(), body.end(), "label _States_OV613E___Case_7_0_");
    ASSERT_NE(first, body.end());
    ASSERT_LT(first + 4, body.end());
    EXPECT_EQ(Log(first + 1, first + 5),
              (Log{"region atomic _States_OV613E___ATOMIC_REGION_0_", "op nop;;",
                   "endregion _States_OV613E___ATOMIC_REGION_0_", "label _States_OV613E___Case_7_1_"}));
    EXPECT_EQ(Count(states, "nop;;"), 1u) << "cases 1 and 2 are apart";
    // A default or a missing state is reported, and the table is still written.
    EXPECT_NE(Section("StatesRefused").find(".dtstart StatesRefused, Phase, 16;"), std::string::npos);
}

TEST_F(Switch_Program, NestedSwitchesLoopsBreakAndContinue) {
    // The inner switch has its own number; the outer's second case keeps the outer's.
    for (const char* label : {"label _Nested_OV613E___Case_10_0_", "label _Nested_OV613E___Case_11_0_",
                              "label _Nested_OV613E___Default_11_", "label _Nested_OV613E___BreakLoc_11_",
                              "label _Nested_OV613E___Case_10_1_", "label _Nested_OV613E___BreakLoc_10_"})
        EXPECT_TRUE(Has("Nested", label)) << label;
    // break leaves the switch, continue goes on with the loop.
    const Log body = Body("InLoop");
    const auto one = std::find(body.begin(), body.end(), "label _InLoop_OV613E___Case_12_0_");
    const auto two = std::find(body.begin(), body.end(), "label _InLoop_OV613E___Case_12_1_");
    ASSERT_LT(one + 2, body.end());
    ASSERT_LT(two + 2, body.end());
    EXPECT_EQ(*(one + 2), "ref BAF_13_0_ StandardTest _InLoop_OV613E___BreakLoc_13_ 0");
    EXPECT_EQ(*(two + 2), "ref BAF_13_0_ StandardTest _InLoop_OV613E___ContinueLoc_12_ 0");
    // A case or default outside a switch defines no label.
    EXPECT_TRUE(Holding("Lone", "__Case_").empty());
    EXPECT_TRUE(Holding("Lone", "__Default_").empty());
}

} // namespace
