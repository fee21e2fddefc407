// Comparisons, logical operators, conditional expressions and tests on trees built by hand: the
// instructions each writes, the condition it leaves (kind and sense), its labels, and the one operand
// it leaves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/cc/codegen/Condition_Code.h"
#include "toolchain/cc/codegen/tests/Condition_Test_Support.h"

namespace {

using namespace codegen;
using namespace codegen_test;
using Log = std::vector<std::string>;

std::string Join(const Log& log) {
    std::string out;
    for (const std::string& s : log)
        out += "\"" + s + "\", ";
    return out;
}

class Conditions : public ::testing::Test, public Condition_Trees {};

TEST_F(Conditions, DumpComparisons) {
    const int32_t kinds[] = {IN_EQUALS_TEST, IN_NOT_EQUALS_TEST, IN_LESS_THAN_TEST, IN_LESS_THAN_EQUALS_TEST,
                             IN_GREATER_THAN_TEST, IN_GREATER_THAN_EQUALS_TEST};
    for (int32_t raw : {RT_S24, RT_U24})
        for (int32_t kind : kinds)
            for (int32_t form = 0; form < 6; ++form) {
                leaves.clear();
                Leaf l = form == 1 ? Constant(0, raw) : form == 3 ? Constant(5, raw) : form == 4 ? InRegister(reg::C, raw) : InRegister(reg::A, raw);
                Leaf r = form == 0 ? Constant(0, raw) : form == 2 ? Constant(-5, raw) : form == 3 ? Constant(0x123456, raw) : form == 4 ? InRegister(reg::D, raw) : form == 5 ? InRegister(reg::DIOB, raw): InRegister(reg::A, raw);
                std::unique_ptr<IntermediateNode> root(Op(IN_SEQUENCE_POINT, raw, {Op(kind, RT_S24, {Use(l), Use(r)})}));
                Generate(root.get());
                const CodeGenOperand& o = operands.back();
                printf("raw %d kind %d form %d -> ops %zu kind %d sense %d : %s\n", raw, kind, form, operands.size(), o.conditionCode, o.conditionSense, Join(Items()).c_str());
            }
}

} // namespace
