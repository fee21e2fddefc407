// Conversions of a source of ours through the compiler: the push-down into a sum, the extension of a
// value that is no variable, the conversions that write nothing, the refusals, and the 8- and 16-bit
// comparisons, constant choices and shift counts that need conversions to compile.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/cc/codegen/tests/Unit_Program_Support.h"

namespace {

using codegen_test::Log;

class Conversion_Program : public codegen_test::Unit_Program {
protected:
    bool Extends(const std::string& function) const {
        for (const std::string& i : Instructions(function))
            if (i.find("((u8)") != std::string::npos || i.find("((s8)") != std::string::npos ||
                i.find("((u16)") != std::string::npos || i.find("((s16)") != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(Conversion_Program, ConversionsWriteOnlyWhatTheValueNeeds) {
    Compile("conversions.c", {"-verb=9"});
    // A 32-bit value is neither tested nor narrowed outside an assignment.
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"W400@54", "E406@43", "E406@43", "W511@54", "W511@54", "W550@70"}))
        << console;
    EXPECT_NE(console.find("test of 32-bit types is not supported"), std::string::npos);
    EXPECT_EQ(object.find("code generation missing"), std::string::npos) << object;

    // (U16)(a + b): both bytes widened with no code, the sum made at 16 bits and not extended after.
    EXPECT_EQ(Instructions("SumAt16"),
              (Log{"ram p read 8 global 0", "op alu    a = p_31_24+0x0;;", "ram p read 8 global 1",
                   "op alu    sr = p_31_24+0x0;;", "op alu    a = a+sr, SampleFlags;;",
                   "op alu    p = a+0x0;;", "ram p write 24 global 0", "op seq   return, flush;;"}))
        << testing::PrintToString(Instructions("SumAt16"));
    EXPECT_TRUE(Extends("ProductExtended")) << "a product is no variable: its upper bits are unknown";
    EXPECT_FALSE(Extends("VariableWidened"));
    EXPECT_FALSE(Extends("Masked"));
    EXPECT_FALSE(Extends("Narrowed"));
    // (_Bool)h: the value tested into nil, then 0 or 1 stored.
    const Log truth = Instructions("Truth");
    ASSERT_GE(truth.size(), 2u);
    EXPECT_EQ(truth[1], "op alu    ??? = p+0x0, SampleFlags;;") << testing::PrintToString(truth);
}

TEST_F(Conversion_Program, NarrowComparisonsConstantChoicesAndSignedCountsCompile) {
    Compile("conversions.c", {"-verb=9"});
    for (const char* function : {"ByteCompare", "HalfCompare", "ChooseConstant", "SignedCount", "Dropped"}) {
        EXPECT_FALSE(Instructions(function).empty()) << function;
        EXPECT_EQ(Section(function).find("ERROR"), std::string::npos) << function;
    }
    // An 8-bit comparison is made at 8 bits.
    bool byteCompare = false;
    for (const std::string& i : Instructions("ByteCompare"))
        byteCompare = byteCompare || i == "op alu    p_31_24 = a-sr, SampleFlags;;";
    EXPECT_TRUE(byteCompare) << testing::PrintToString(Instructions("ByteCompare"));
    // The dropped sum gives its register back: g = h after it takes diob and p again.
    EXPECT_EQ(Instructions("Dropped"),
              (Log{"ram p read 24 global 2", "ram diob read 24 global 3",
                   "op alu    a = p+diob, SampleFlags;;", "ram p read 24 global 3",
                   "op alu    diob = p+0x0;;", "ram diob write 24 global 2", "op seq   return, flush;;"}))
        << testing::PrintToString(Instructions("Dropped"));
}

} // namespace
