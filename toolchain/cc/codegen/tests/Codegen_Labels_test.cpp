// Labels, local names, jumps, the dispatch jump and message 500: the texts the linker reads, and the
// words read back and cracked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/fitting/ETpuQueries.h"

namespace {

using codegen_test::Node;
using codegen_test::Visitor_Test;

// Keeps what the reader reports in the order it arrives, so a test can look up directives by form
// and then by position. A stop without detail is stored as its line number and a space.
struct Collect : Eao_Handler {
    void OnDirective(const Eao_Directive& d) override { directives.push_back(d); }
    void OnStop(int32_t line, const char* detail) override {
        stops.push_back(std::to_string(line) + " " + (detail ? detail : ""));
    }
    // Returns copies in the order they were read, so index 0 is the first directive of that form.
    // The list is empty when the form does not occur, so callers check the size before indexing
    // where a missing directive is possible.
    std::vector<Eao_Directive> Of(Eao_Form form) const {
        std::vector<Eao_Directive> found;
        for (const Eao_Directive& d : directives)
            if (d.form == form)
                found.push_back(d);
        return found;
    }
    std::vector<Eao_Directive> directives;
    std::vector<std::string> stops;
};

// The checks here are EXPECT, not ASSERT, so a text that cannot be read still returns whatever was
// collected and the calling test goes on.
Collect ReadBack(const std::string& text) {
    Collect c;
    EXPECT_EQ(Eao_Reader::Read(text, c), 0) << text;
    EXPECT_TRUE(c.stops.empty());
    return c;
}

TEST_F(Visitor_Test, ALabelIsDefinedWithMinusOneClassTwoHundredAndTypeFourteen) {
    visitor->DefineLabel("_f_OV613E___LoopStart_3_");
    // 0xffffffff is minus one in 32 bits and 0xe is fourteen, the numbers of the test's name.
    EXPECT_EQ(Object(), ".def _f_OV613E___LoopStart_3_; .val 0xffffffff; .scl 200; .type 0xe; .endef;\n");
    Collect c = ReadBack(Object());
    ASSERT_EQ(c.Of(EAO_DEF).size(), 1u);
    EXPECT_EQ(c.Of(EAO_SCL)[0].arguments[0].number, 200);
}

TEST_F(Visitor_Test, LocalLabelsCarryTheFunctionsNameAndANameTooLongForThemIsAnErrorAtTheNode) {
    Symbol function;
    function.m_name = "Pwm_Init";
    visitor->functionSymbol = &function;
    std::string mangled;
    std::unique_ptr<IntermediateNode> node(Node(IN_GOTO_STATEMENT, 7));
    Cc_File_Ref file{"unit.c"};
    node->sourceFile = &file;
    EXPECT_TRUE(visitor->MangleLocalLabel("END_IFELSE_4", mangled, node.get()));
    // The result is "_", the function's name, "_OV613E_", the label and a closing "_", which adds
    // ten characters to the two names.
    EXPECT_EQ(mangled, "_Pwm_Init_OV613E_END_IFELSE_4_");
    EXPECT_EQ(console, "");

    // Together 1013 characters still fit the 1024 of a name; 1014 do not.
    const std::string longName(1000, 'f');
    function.m_name = longName.c_str();
    EXPECT_TRUE(visitor->MangleLocalLabel(std::string(13, 'L').c_str(), mangled, node.get()));
    // 1000 + 13 + 10 added characters make 1023, which leaves one of the 1024 for the terminating
    // null. One more label character would need 1025.
    EXPECT_EQ(mangled.size(), 1023u);
    EXPECT_FALSE(visitor->MangleLocalLabel(std::string(14, 'L').c_str(), mangled, node.get()));
    EXPECT_EQ(mangled, "");
    EXPECT_NE(
        console.find("CC ERROR [200] file \"unit.c\" line 17: function name and label of 1014 characters are "
                     "too long for a local label"),
        std::string::npos)
        << console;
    EXPECT_EQ(helper.messages.errors, 1u);
    // longName is declared after function and so is destroyed before it; clearing the name keeps
    // function from holding a pointer into a freed buffer.
    function.m_name = nullptr;
}

TEST_F(Visitor_Test, AJumpIsAnUnconditionalFlushedGotoToItsLabelAndIsNotWrittenWhileAccumulating) {
    std::unique_ptr<IntermediateNode> node(Node(IN_BREAK_STATEMENT, 1));
    visitor->EmitJump("_f_OV613E___BreakLoc_2_", node.get());
    const std::string text = Object();
    ASSERT_EQ(text.substr(0, 1), "\t");
    EXPECT_EQ(text.back(), '\n');
    Collect c = ReadBack(text);
    ASSERT_EQ(c.Of(EAO_OPSTART).size(), 1u);
    const std::vector<Eao_Directive> labels = c.Of(EAO_OPLABEL);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].arguments[1].text, "StandardTest");
    EXPECT_EQ(labels[0].arguments[2].text, "_f_OV613E___BreakLoc_2_");

    ETpuOpcode word;
    word.CrackOpcode(static_cast<uint32_t>(c.Of(EAO_OPSTART)[0].arguments[0].number), false);
    // The word is cracked from the number in the written text, not taken from the builder, so this
    // checks the encoding as well as the choice of fields.
    for (int32_t value : {EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_FLUSH})
        EXPECT_TRUE(word.HasValue(value)) << value;
    etpu_fit::FlowInfo flow;
    etpu_fit::GetFlowInfo(word, flow);
    EXPECT_EQ(flow.kind, etpu_fit::FK_GOTO);
    EXPECT_TRUE(flow.flush);
    EXPECT_EQ(console, "");

    // Accumulating: the fields join the instruction being built and nothing is written.
    std::fflush(object);
    // The file already holds the first jump, so an unchanged position, not an empty text, shows
    // that nothing was written.
    const long before = std::ftell(object);
    visitor->instruction.Reset();
    visitor->atomicAccumulate = 1;
    visitor->EmitJump("_f_OV613E___BreakLoc_3_", node.get());
    std::fflush(object);
    EXPECT_EQ(std::ftell(object), before);
    // An accumulated jump has no text to read back, so its fields are looked up in the shared
    // instruction itself.
    for (int32_t value : {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_GOTO, EIV_FLS_FLUSH})
        EXPECT_TRUE(visitor->instruction.HasValue(value)) << value;
    EXPECT_EQ(console, "");
}

TEST_F(Visitor_Test, AFailedBuilderIsMessageFiveHundredWithBothTextsAtTheNodesLine) {
    std::unique_ptr<IntermediateNode> node(Node(IN_CONTINUE_STATEMENT, 23));
    Cc_File_Ref file{"loop.c"};
    node->sourceFile = &file;
    // A call already set in the instruction being accumulated: the jump's goto conflicts with it.
    visitor->instruction.Reset();
    visitor->atomicAccumulate = 1;
    codegen::Builder_Buffers buffers;
    codegen::Builder_Texts result = buffers.Texts();
    ASSERT_EQ(codegen::AddField(visitor->instruction, EIV_JC_CALL, result), 0);
    visitor->EmitJump("_f_OV613E___ContinueLoc_1_", node.get());
    EXPECT_NE(console.find("CC ERROR [500] file \"loop.c\" line 33: \nThe requested field value goes in a "
                           "sub-instruction field that has already been specified. \n"),
              std::string::npos)
        << console;
    EXPECT_EQ(Object(), "");

    // Both texts a builder leaves reach the message.
    console.clear();
    visitor->builderError1 = "first text";
    visitor->builderError2 = "second text";
    visitor->ReportBuilderFailure(node.get());
    EXPECT_NE(console.find("line 33: \nfirst text second text\n"), std::string::npos) << console;
}

TEST(Instruction_Builders, TheDispatchJumpAndTheBranchSetTheirFieldsInOrderAndEmitTheirOpcodeBlock) {
    ETpuOpcode op;
    codegen::Builder_Buffers buffers;
    codegen::Builder_Texts result = buffers.Texts();
    ASSERT_EQ(codegen::BuildDispatchJump(op, result, false), 0) << result.error1;
    EXPECT_TRUE(op.HasValue(EIV_RD_DISPATCH_JUMP));
    EXPECT_TRUE(op.HasValue(EIV_FLS_FLUSH));
    Collect c = ReadBack(result.text);
    ASSERT_EQ(c.Of(EAO_OPSTART).size(), 1u);
    ETpuOpcode cracked;
    // op holds the fields the builder set; cracked is rebuilt from the emitted number, so a fault
    // in the encoding would show here though the two checks on op pass.
    cracked.CrackOpcode(static_cast<uint32_t>(c.Of(EAO_OPSTART)[0].arguments[0].number), false);
    etpu_fit::FlowInfo flow;
    etpu_fit::GetFlowInfo(cracked, flow);
    EXPECT_EQ(flow.kind, etpu_fit::FK_DISPATCH_JUMP);
    EXPECT_TRUE(flow.flush);

    // A conditional call without flush: the MAC wait of the family, back to its own label.
    ASSERT_EQ(codegen::BuildBranch(op, 312, EIV_BCF_TRUE, EIV_JC_CALL, false, "L", result, false), 0)
        << result.error1;
    // op still held the flush of the dispatch jump and was not reset by the test. With false as
    // the last argument the builder must drop the earlier fields, or no-flush would conflict with
    // flush.
    EXPECT_TRUE(op.HasValue(EIV_FLS_NO_FLUSH));
    c = ReadBack(result.text);
    cracked.CrackOpcode(static_cast<uint32_t>(c.Of(EAO_OPSTART)[0].arguments[0].number), false);
    etpu_fit::GetFlowInfo(cracked, flow);
    EXPECT_EQ(flow.kind, etpu_fit::FK_CONDITIONAL_CALL);
    EXPECT_FALSE(flow.flush);

    // A field already holding another value fails with the setter's text, and nothing is emitted.
    result.text = "left";
    op.Reset();
    ASSERT_EQ(codegen::AddField(op, EIV_RD_DISPATCH_CALL, result), 0);
    // With true the builder keeps what op holds, so its dispatch jump meets the dispatch call set
    // above in the same field.
    EXPECT_EQ(codegen::BuildDispatchJump(op, result, true), 1);
    EXPECT_EQ(result.error1,
              "The requested field value goes in a sub-instruction field that has already been specified.");
    // The marker put in beforehand is still there, so a failed builder leaves the text of its
    // caller as it was.
    EXPECT_EQ(result.text, "left");

    // An instruction that no format holds: the fit's text, and no opcode block.
    op.Reset();
    ASSERT_EQ(codegen::AddField(op, EIV_RD_DISPATCH_JUMP, result), 0);
    ASSERT_EQ(codegen::AddField(op, 339, result), 0) << "end";
    // Each field was accepted by itself; only encoding the set as one instruction finds that no
    // format takes both. The wording of the fit's text is left open, just that there is one.
    EXPECT_EQ(codegen::EmitOpcode(result, op), 1);
    EXPECT_FALSE(result.error1.empty());
}

} // namespace
