// Conditions of a source of ours through the built compiler: each function's instructions and labels as
// the object has them.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/cc/codegen/tests/Memory_Test_Support.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

using Log = std::vector<std::string>;

// Compiles one C source with the built compiler and compares the code in the resulting object with
// expected text, function by function. The fixture's setup does the build and flattens the
// object's listing into one ordered list of strings, which both tests share. A helper cuts a
// single function's slice out of that list by its labels. The first test compares whole slices
// with written-out rows. The second looks across the whole unit for branches without a label, then
// at which labels the two uses of a logical or define.
class Condition_Program : public Cc_Folder_Test {
protected:
    // gtest builds a fresh fixture for each test, so the compile is repeated for each. The source
    // has to be written into the test folder before the run that names it, and the object is read
    // only after the exit code is known to be 0. A failed ASSERT here ends the setup, and gtest
    // then skips the test body, so no test compares against a half-filled list.
    void SetUp() override {
        Cc_Folder_Test::SetUp();
        std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/conditions.c");
        std::stringstream source;
        source << in.rdbuf();
        Write("conditions.c", source.str());
        const Cc_Run run = Run({"conditions.c", "-out=conditions.eao"});
        ASSERT_EQ(run.code, 0) << run.console;
        // References starting with "ref AID" are dropped, so the rows carry none of them. The "ref
        // BAF" ones stay because a branch word itself reads "goto addr_0x0": the name of its
        // target is found only in the reference that follows it.
        for (const std::string& item : codegen_test::Texts(codegen_test::Listing(Read("conditions.eao"))))
            if (item.rfind("ref AID", 0) != 0)
                all.push_back(item);
    }
    // The function's items, from its label to the next function's.
    Log Body(const std::string& function) const {
        // The function's symbol record and its entry label have the same name: from the entry on.
        auto from = std::find(all.rbegin(), all.rend(), "label " + function).base();
        // The base of a reverse iterator is one past the item it found, so one step back lands on
        // the label itself. When the label is absent the search gives rend, whose base is begin;
        // there is no step then, and the slice starts at the listing's first item.
        if (from != all.begin())
            --from;
        // The search starts one item further on, or the function's own label would end the slice
        // at once; with an empty list nothing is added, which keeps the iterator in range. Labels
        // inside a function contain "_OV613E_" and do not stop it: from "label Equal5" it passes
        // "label _Equal5_OV613E_THEN_IF_ELSE_0_" and halts at the next plain label, which is left
        // out.
        auto to = std::find_if(from + (from != all.end()), all.end(), [](const std::string& s) {
            return s.rfind("label ", 0) == 0 && s.find("_OV613E_") == std::string::npos;
        });
        return Log(from, to);
    }

    // Items in the order of the object's listing. Body relies on that order, since a function is
    // whatever lies between two plain labels.
    Log all;
};

// Rows match exactly, in text and order, so a changed register or a moved instruction fails. Label
// numbers are part of the text: the IF_ELSE numbers rise from function to function (0, 3, 4 up to
// 8) while LOGICAL_AND has its own count, so adding or moving a condition in conditions.c can
// shift the numbers expected here.
TEST_F(Condition_Program, EachFunctionHasItsConditionsInstructions) {
    struct Row {
        const char* function;
        const char* what;
        Log body;
    };
    // An if branches on the opposite of its condition and falls into its body. In Equal5, x = 5
    // gives 5 ^ 5 = 0, z is true and 1 is stored; x = 6 gives 3 and jumps to END_IFELSE. In Loop,
    // g = 1 gives 0 - 1, less-than holds and the body runs, while g = 0 leaves at BreakLoc. For g
    // = -8388608 the difference, 8388608, is one more than a signed 24-bit value holds, so the
    // sign alone would mislead. CompareValue loads its 0 between comparison and branch without
    // SampleFlags, which keeps the comparison's flags for the branch.
    const Row rows[] = {
        {"Equal5",
         "x == 5: one exclusive-or with 5, the branch on z",
         {"label Equal5", "ram p read 24 global 0", "op alu    ??? = p ^ 0x5, SampleFlags;;",
          "op seq   if z==false then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _Equal5_OV613E_END_IFELSE_0_ 0", "label _Equal5_OV613E_THEN_IF_ELSE_0_",
          "op alu    a = ((u24) 0)+0x1;;", "op alu    diob = a+0x0;;", "ram diob write 24 global 1",
          "label _Equal5_OV613E_END_IFELSE_0_", "label _Equal5_OV613E_FUNC_END_",
          "op seq   return, flush;;"}},
        {"LessUnsigned",
         "unsigned u < 7: the constant in a, a B-bus source, so u - 7 and the carry",
         {"label LessUnsigned", "ram p read 24 global 2", "op alu    a = ((u24) 0)+0x7;;",
          "op alu    ??? = p-a, SampleFlags;;", "op seq   if cFlag==false then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _LessUnsigned_OV613E_END_IFELSE_3_ 0",
          "label _LessUnsigned_OV613E_THEN_IF_ELSE_3_", "op alu    a = ((u24) 0)+0x3;;",
          "op alu    diob = a+0x0;;", "ram diob write 24 global 1",
          "label _LessUnsigned_OV613E_END_IFELSE_3_", "label _LessUnsigned_OV613E_FUNC_END_",
          "op seq   return, flush;;"}},
        {"UnsignedBelowZero",
         "unsigned u < 0: never; no comparison, the if jumps past its body",
         {"label UnsignedBelowZero", "ram p read 24 global 2", "op seq   goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _UnsignedBelowZero_OV613E_END_IFELSE_4_ 0",
          "label _UnsignedBelowZero_OV613E_THEN_IF_ELSE_4_", "op alu    a = ((u24) 0)+0x4;;",
          "op alu    diob = a+0x0;;", "ram diob write 24 global 1",
          "label _UnsignedBelowZero_OV613E_END_IFELSE_4_", "label _UnsignedBelowZero_OV613E_FUNC_END_",
          "op seq   return, flush;;"}},
        {"ZeroBelowUnsigned",
         "unsigned 0 < u: u is tested for non-zero",
         {"label ZeroBelowUnsigned", "ram p read 24 global 2", "op alu    ??? = p+0x0, SampleFlags;;",
          "op seq   if z==true then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _ZeroBelowUnsigned_OV613E_END_IFELSE_5_ 0",
          "label _ZeroBelowUnsigned_OV613E_THEN_IF_ELSE_5_", "op alu    a = ((u24) 0)+0x5;;",
          "op alu    diob = a+0x0;;", "ram diob write 24 global 1",
          "label _ZeroBelowUnsigned_OV613E_END_IFELSE_5_", "label _ZeroBelowUnsigned_OV613E_FUNC_END_",
          "op seq   return, flush;;"}},
        {"NotByte",
         "!x on an 8-bit x: a move into p_31_24 with the flags sampled, zero with sense 1",
         {"label NotByte", "ram p read 8 global 0", "op alu    a = p_31_24+0x0;;",
          "op alu    p_31_24 = a+0x0, SampleFlags;;", "op seq   if z==false then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _NotByte_OV613E_END_IFELSE_6_ 0",
          "label _NotByte_OV613E_THEN_IF_ELSE_6_", "op alu    a = ((u24) 0)+0x6;;",
          "op alu    diob = a+0x0;;", "ram diob write 24 global 1", "label _NotByte_OV613E_END_IFELSE_6_",
          "label _NotByte_OV613E_FUNC_END_", "op seq   return, flush;;"}},
        {"NotNotByte",
         "!!x: the same test, the sense inverted",
         {"label NotNotByte", "ram p read 8 global 0", "op alu    a = p_31_24+0x0;;",
          "op alu    p_31_24 = a+0x0, SampleFlags;;", "op seq   if z==true then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _NotNotByte_OV613E_END_IFELSE_7_ 0",
          "label _NotNotByte_OV613E_THEN_IF_ELSE_7_", "op alu    a = ((u24) 0)+0x7;;",
          "op alu    diob = a+0x0;;", "ram diob write 24 global 1", "label _NotNotByte_OV613E_END_IFELSE_7_",
          "label _NotNotByte_OV613E_FUNC_END_", "op seq   return, flush;;"}},
        {"AndCondition",
         "&& as an if condition: straight to the if's labels, none of its own but OP1_TRUE",
         {"label AndCondition", "ram p read 24 global 0", "op alu    ??? = p+0x0, SampleFlags;;",
          "op seq   if z==true then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _AndCondition_OV613E_END_IFELSE_8_ 0",
          "label _AndCondition_OV613E_LOGICAL_AND_OP1_TRUE_0_", "ram p read 24 global 1",
          "op alu    ??? = p+0x0, SampleFlags;;", "op seq   if z==true then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _AndCondition_OV613E_END_IFELSE_8_ 0",
          "op seq   goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _AndCondition_OV613E_THEN_IF_ELSE_8_ 0",
          "label _AndCondition_OV613E_THEN_IF_ELSE_8_", "op alu    a = ((u24) 0)+0x1;;",
          "op alu    diob = a+0x0;;", "ram diob write 24 global 2",
          "label _AndCondition_OV613E_END_IFELSE_8_", "label _AndCondition_OV613E_FUNC_END_",
          "op seq   return, flush;;"}},
        {"AndValue",
         "&& as a value: 1 or 0 in a temporary through OP2_TRUE, FALSE and DONE",
         {"label AndValue",
          "ram p read 24 global 0",
          "op alu    ??? = p+0x0, SampleFlags;;",
          "op seq   if z==true then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _AndValue_OV613E_LOGICAL_AND_FALSE_1_ 0",
          "label _AndValue_OV613E_LOGICAL_AND_OP1_TRUE_1_",
          "ram p read 24 global 1",
          "op alu    ??? = p+0x0, SampleFlags;;",
          "op seq   if z==true then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _AndValue_OV613E_LOGICAL_AND_FALSE_1_ 0",
          "label _AndValue_OV613E_LOGICAL_AND_OP2_TRUE_1_",
          "op alu    a = ((u24) 0)+0x1, SampleFlags;;",
          "op seq   goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _AndValue_OV613E_LOGICAL_AND_DONE_1_ 0",
          "label _AndValue_OV613E_LOGICAL_AND_FALSE_1_",
          "op alu    a = ((u24) 0)+0x0, SampleFlags;;",
          "label _AndValue_OV613E_LOGICAL_AND_DONE_1_",
          "op alu    p = a+0x0;;",
          "ram p write 24 global 1",
          "label _AndValue_OV613E_FUNC_END_",
          "op seq   return, flush;;"}},
        {"CompareValue",
         ">= as a value: 0, the branch past the 1 while less-than holds, 1",
         {"label CompareValue", "ram p read 24 global 0", "ram diob read 24 global 1",
          "op alu    ??? = p-diob, SampleFlags;;", "op alu    a = ((u24) 0)+0x0;;",
          "op seq   if LessThan==true then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _CompareValue_OV613E_SET_BOOL_DONE_1_ 0",
          "op alu    a = ((u24) 0)+0x1;;", "label _CompareValue_OV613E_SET_BOOL_DONE_1_",
          "op alu    diob = a+0x0;;", "ram diob write 24 global 1", "label _CompareValue_OV613E_FUNC_END_",
          "op seq   return, flush;;"}},
        {"ChooseWide",
         "a 32-bit ?: ends in p on both paths",
         {"label ChooseWide", "ram p read 24 global 0", "op alu    ??? = p+0x0, SampleFlags;;",
          "op seq   if z==true then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _ChooseWide_OV613E_COND_EXPR_FALSE_1_ 0",
          "label _ChooseWide_OV613E_COND_EXPR_TRUE_1_", "ram p read 32 global 4",
          "op seq   goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _ChooseWide_OV613E_COND_EXPR_DONE_1_ 0",
          "label _ChooseWide_OV613E_COND_EXPR_FALSE_1_", "ram p read 32 global 5",
          "label _ChooseWide_OV613E_COND_EXPR_DONE_1_", "ram p write 32 global 3",
          "label _ChooseWide_OV613E_FUNC_END_", "op seq   return, flush;;"}},
        {"Loop",
         "signed g > 0 as 0 - g read by less-than, so that g = -8388608 ends the loop",
         {"label Loop", "label _Loop_OV613E___WhileLoop_0_", "label _Loop_OV613E___ContinueLoc_0_",
          "ram p read 24 global 0", "op alu    ??? = ((u24) 0)-p, SampleFlags;;",
          "op seq   if LessThan==false then goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _Loop_OV613E___BreakLoc_0_ 0", "label _Loop_OV613E___LoopStart_0_",
          "ram p read 24 global 0", "op alu    a = ((u24) 0)+0x1;;", "op alu    a = p-a, SampleFlags;;",
          "op alu    p = a+0x0;;", "ram p write 24 global 0", "op seq   goto addr_0x0, flush;;",
          "ref BAF_13_0_ StandardTest _Loop_OV613E___WhileLoop_0_ 0", "label _Loop_OV613E___BreakLoc_0_",
          "label _Loop_OV613E_FUNC_END_", "op seq   return, flush;;"}},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every differing row, each with its
    // description and the full slice, ready to compare with the row.
    for (const Row& row : rows)
        EXPECT_EQ(Body(row.function), row.body) << row.what << "\n"
                                                << testing::PrintToString(Body(row.function));
}

TEST_F(Condition_Program, LogicalOperatorsDefineTheLabelsTheirBranchesName) {
    // Every branch of the unit names a label the unit defines.
    std::vector<std::string> labels, targets;
    // Sorts the unit's items into names defined and names branched to. The reference prefix is 27
    // characters long, and the last space comes before the trailing number, so "ref BAF_13_0_
    // StandardTest _Equal5_OV613E_END_IFELSE_0_ 0" yields "_Equal5_OV613E_END_IFELSE_0_".
    for (const std::string& item : all) {
        if (item.rfind("label ", 0) == 0)
            labels.push_back(item.substr(6));
        else if (item.rfind("ref BAF_13_0_ StandardTest ", 0) == 0)
            targets.push_back(item.substr(27, item.rfind(' ') - 27));
    }
    // Guards the loop below, which would pass without checking anything if the prefix stopped
    // matching. The rows of the first test account for 17 branches; the rest come from functions
    // they do not list.
    EXPECT_GT(targets.size(), 30u);
    // Several branches may share a target, as the two tests of AndCondition share END_IFELSE_8, so
    // only membership is checked.
    for (const std::string& target : targets)
        EXPECT_NE(std::find(labels.begin(), labels.end(), target), labels.end()) << target;
    // As an if condition the operator branches to the if's own labels, so these three must not be
    // defined. OP1_FALSE_0 is not in the list, and the test makes no claim about it; its
    // counterpart in AndCondition, OP1_TRUE, is defined.
    const Log orCondition = Body("OrCondition");
    for (const char* unused : {"LOGICAL_OR_TRUE_0", "LOGICAL_OR_OP2_FALSE_0", "LOGICAL_OR_DONE_0"})
        EXPECT_EQ(std::find(orCondition.begin(), orCondition.end(),
                            std::string("label _OrCondition_OV613E_") + unused + "_"),
                  orCondition.end())
            << unused;
    // As a value the operator has to produce 1 or 0 itself, so all four of its labels must be
    // there. The suffix is 1 because the condition in OrCondition has number 0.
    const Log orValue = Body("OrValue");
    for (const char* used :
         {"LOGICAL_OR_OP1_FALSE_1", "LOGICAL_OR_OP2_FALSE_1", "LOGICAL_OR_TRUE_1", "LOGICAL_OR_DONE_1"})
        EXPECT_NE(
            std::find(orValue.begin(), orValue.end(), std::string("label _OrValue_OV613E_") + used + "_"),
            orValue.end())
            << used;
}

} // namespace
