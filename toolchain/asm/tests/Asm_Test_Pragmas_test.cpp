// The test pragmas run by the built ZELT_asm: what passes, what fails and how the run then ends (exit code,
// messages, no object and no preprocessed file left), and the slide checks with their printed blocks.

#include <string>
#include <vector>

#include "toolchain/asm/tests/Asm_Code_Support.h"
#include "toolchain/asm/tests/Asm_Test_Fixture.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A class with a mimicked function whose goto leaves it: warning 61255 on the line of the goto.
const std::string kLeavingGoto = "_eTPU_class Pwm { MemberFunction Run; };\n"
                                 "using Pwm\n{\n#pragma mimic_c_func_start\n"
                                 "Run: seq goto Elsewhere, flush;;\n";
const std::string kLeavingGotoEnd = "    seq end;;\n#pragma mimic_c_func_end\n}\nElsewhere: seq end;;\n";

// The hand-derived words of "ram p_31_0 = *((global int32 *) 0x14);;" in formats D1 and D5: RW read 0, PD
// p 0, RSIZ int32 0, AID[7:0] 5; every unset field keeps its ones (RSV of D5 its default 1).
constexpr const char kRam[] = "ram p_31_0 = *((global int32 *) 0x14);;\n";
constexpr const char kRamD1[] = "0xCFEFF005";
constexpr const char kRamD5[] = "0xDFEFF005";

} // namespace

class Asm_Test_Pragmas : public Asm_Program_Test {
protected:
    struct Outcome {
        int32_t code;
        std::string console;
        bool object;
    };
    // Assembles t.sta over an object left by an earlier run.
    Outcome Run(const std::string& source, std::vector<std::string> extra = {}) {
        Write("t.eao", "an object of an earlier run\n");
        Write("t.sta", source);
        std::vector<std::string> args = {"-syntax=orv", "t.sta"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Asm_Run run = RunArgs(args);
        return {run.code, run.console, Exists("t.eao")};
    }
    void ExpectFailed(const Outcome& o, const std::string& why) {
        EXPECT_EQ(o.code, 1) << why << "\n" << o.console;
        EXPECT_FALSE(o.object) << why;
        EXPECT_NE(o.console.find(kNoObject), std::string::npos) << why;
    }
};

TEST_F(Asm_Test_Pragmas, VerifyWarningPassesOrEndsTheRun) {
    const Outcome pass = Run(kLeavingGoto + "#pragma verify_warning 61255\n" + kLeavingGotoEnd);
    EXPECT_EQ(pass.code, 0) << pass.console;
    EXPECT_TRUE(pass.object);
    EXPECT_NE(pass.console.find("Asm  Success : t.sta --> t.eao"), std::string::npos) << pass.console;

    struct Case {
        std::string source;
        const char* reason;
        const char* found;
        const char* counts;
    };
    const Case cases[] = {
        {"ram p = *((channel int24 *) 4);;\n#pragma verify_warning 63226\nnop;;\n", "_error_cnt!=0", "63226",
         "   Error Count:    1\n   Warning Count:  0"},
        {"nop;;\n#pragma verify_warning 61255\nnop;;\n", "_warning_cnt!=0", "00000",
         "   Error Count:    0\n   Warning Count:  0"},
        {kLeavingGoto + "#pragma verify_warning 12345\n" + kLeavingGotoEnd, "expected ID != actual ID",
         "61255", "   Error Count:    0\n   Warning Count:  1"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.source);
        ExpectFailed(o, c.reason);
        EXPECT_NE(o.console.find("ERROR 10369"), std::string::npos) << o.console;
        EXPECT_NE(o.console.find(std::string("#pragma verify_warning fails because ") + c.reason +
                                 "\n   Found:     " + c.found),
                  std::string::npos)
            << o.console;
        EXPECT_NE(o.console.find(c.counts), std::string::npos) << o.console;
        // The error count is raised by 1000 besides the report itself; nothing after the pragma is read.
        EXPECT_NE(o.console.find("Asm  FAILURE ( 100"), std::string::npos) << o.console;
    }
}

TEST_F(Asm_Test_Pragmas, VerifyErrorInEveryBranch) {
    const Outcome pass = Run("ram p = *((channel int24 *) 4);;\n#pragma verify_error 63226\nnop;;\n");
    EXPECT_EQ(pass.code, 0) << pass.console;
    EXPECT_TRUE(pass.object);

    const Outcome two = Run("ram p = *((channel int24 *) 4);;\nram p31_0 = *((global int32 *) 6);;\n"
                            "#pragma verify_error 14591\n");
    ExpectFailed(two, "two errors");
    EXPECT_NE(two.console.find("ERROR 72391"), std::string::npos);
    EXPECT_NE(two.console.find(
                  "#pragma verify_error fails because too many errors (_errorCnt!=0)\n   Found:    14591  "
                  "(0x000038FF)\n   Expected: 14591  (0x000038FF)\n   Count:    2"),
              std::string::npos)
        << two.console;
    EXPECT_NE(two.console.find("Asm  FAILURE ( 1003 Errors"), std::string::npos) << two.console;

    const Outcome other = Run("ram p = *((channel int24 *) 4);;\n#pragma verify_error 14591\n");
    ExpectFailed(other, "another id");
    EXPECT_NE(other.console.find("because expected ID != actual ID\n   Found:    63226"), std::string::npos);

    const Outcome warning = Run(kLeavingGoto + "#pragma verify_error 61255\n" + kLeavingGotoEnd);
    ExpectFailed(warning, "a warning");
    EXPECT_NE(warning.console.find(
                  "\n\n\t------------------------------------------\n\t|   On a #pragma verify_error "
                  "61255      |\n\t|   found a WARNING, expected an ERROR   |\n\t-----"),
              std::string::npos)
        << warning.console;
}

TEST_F(Asm_Test_Pragmas, TheErrorCountNeverGoesBelowZero) {
    // The warning's id is still the last one after its expectation passed; a matching verify_error must not
    // leave the count at -1, or the real error that follows would go unnoticed.
    const Outcome o = Run(kLeavingGoto + "#pragma verify_warning 61255\n#pragma verify_error 61255\n" +
                          kLeavingGotoEnd + "ram p = *((channel int24 *) 4);;\n");
    ExpectFailed(o, "an error after the count was taken below zero");
    EXPECT_NE(o.console.find("ERROR 63226"), std::string::npos);
    EXPECT_NE(o.console.find("Asm  FAILURE ( 1 Error, 0 Warnings )"), std::string::npos) << o.console;
}

TEST_F(Asm_Test_Pragmas, VerifyOpcode) {
    const Outcome o =
        Run("nop;;\n#pragma verify_opcode 0x4FFFFFFE, 0xFFFFFFFF\n#pragma verify_opcode 0x4FFFFFFD, "
            "0xFFFFFFFF\n#pragma verify_opcode 0x12345678, 0\nseq end;;\n"
            "#pragma verify_opcode 0x4FFFFFFF, 0xFFFFFFFF\n");
    ExpectFailed(o, "mismatches");
    // One report for the nop (its word is not reported twice), one for the end.
    EXPECT_EQ(Count(o.console, "ERROR 36776"), 2u) << o.console;
    EXPECT_NE(o.console.find(
                  "Opcode value fails verification.\n   Expected: 0x4FFFFFFE\n   Found:    0x4FFFFFFF\n"),
              std::string::npos)
        << o.console;
    EXPECT_NE(o.console.find("   Expected: 0x4FFFFFFF\n   Found:    0x0FFFFFFF\n"), std::string::npos);
    EXPECT_EQ(o.console.find("Expected: 0x4FFFFFFD"), std::string::npos);
    EXPECT_NE(o.console.find("Asm  FAILURE ( 2 Errors"), std::string::npos);

    const Outcome first = Run("#pragma verify_opcode 0x4FFFFFFF, 0xFFFFFFFF\nnop;;\n");
    ExpectFailed(first, "no instruction before");
    EXPECT_NE(first.console.find("ERROR 31856"), std::string::npos) << first.console;
    EXPECT_NE(first.console.find("#pragma verify_opcode must follow an instruction"), std::string::npos);
}

TEST_F(Asm_Test_Pragmas, VerifyVersion) {
    const Outcome pass =
        Run("#pragma verify_version GE \"2.22B\" \"a\"\n#pragma verify_version gt \"2.21z\" \"b\"\n"
            "#pragma verify_version EQ \"2.22b\" \"c\"\n#pragma verify_version Le \"2.22C\" \"d\"\n"
            "#pragma verify_version LT \"3.0A\" \"e\"\n");
    EXPECT_EQ(pass.code, 0) << pass.console;
    const Outcome fail = Run("#pragma verify_version GT \"2.22B\" \"needs a newer assembler\"\n"
                             "#pragma verify_version NE \"2.22B\" \"no such relation\"\n"
                             "#pragma verify_version GE \"2.x\" \"x\"\n");
    ExpectFailed(fail, "versions");
    EXPECT_EQ(Count(fail.console, "ERROR 26261"), 3u) << fail.console;
    EXPECT_NE(fail.console.find("   needs a newer assembler\n"), std::string::npos);
    EXPECT_NE(fail.console.find("   no such relation\n"), std::string::npos);
    EXPECT_NE(fail.console.find("   Ill-Formed version string\n"), std::string::npos);
}

TEST_F(Asm_Test_Pragmas, VerifySlide) {
    // The instruction slides between D1 and D5, in both directions.
    const std::string data = std::string("#pragma verify_slide FormatD1, ") + kRamD1 + ", 0xFFFFFFFF\n" +
                             "#pragma verify_slide FormatD5, " + kRamD5 + ", 0xFFFFFFFF\n";
    const Outcome pass = Run(data + kRam, {"-verb=6"});
    EXPECT_EQ(pass.code, 0) << pass.console;
    EXPECT_NE(pass.console.find("FormatD1  0xCFEFF005  0xFFFFFFFF  0xFFFFFFFF      "), std::string::npos)
        << pass.console;
    EXPECT_NE(pass.console.find("Original:  "), std::string::npos);
    EXPECT_NE(pass.console.find("  pass  slide  from format \"FormatD1\" to format \"FormatD5\"\n"),
              std::string::npos)
        << pass.console;
    EXPECT_NE(pass.console.find("  pass  slide  from format \"FormatD5\" to format \"FormatD1\"\n"),
              std::string::npos);

    // A wrong expectation for D5: its failure block once, and one 70566 for the set of data.
    const Outcome wrong = Run(std::string("#pragma verify_slide FormatD1, ") + kRamD1 + ", 0xFFFFFFFF\n" +
                              "#pragma verify_slide FormatD5, 0xDFEFF004, 0xFFFFFFFF\n" + kRam + kRam);
    ExpectFailed(wrong, "a slide mismatch");
    EXPECT_EQ(Count(wrong.console, "ERROR 70566"), 1u) << wrong.console;
    EXPECT_EQ(Count(wrong.console,
                    "FAILURE:  Slide Test Expected Opcode Mismatch, Format:  FormatD5\n    EXPECTED: "
                    "0xDFEFF004\n    FOUND:    0xDFEFF005\n"),
              1u)
        << wrong.console;

    // Slid into D5 and combined there with a channel word in D1: the word of both sub-instructions in D1
    // (CIRC "set SvcdChan ChannelIntr" 4), derived from the format table; then a wrong expectation.
    const std::string combine = std::string("#pragma verify_slide FormatD5, ") + kRamD5 + ", 0xFFFFFFFF\n";
    const Outcome combined = Run(
        combine + "#pragma verify_slide FormatD1, 0xCFEF3005, 0xFFFFFFFF, 0xFFFF3EF9\n" + kRam, {"-verb=6"});
    EXPECT_EQ(combined.code, 0) << combined.console;
    EXPECT_NE(combined.console.find("  pass combine from format \"FormatD5\" to format \"FormatD1\"\n"),
              std::string::npos)
        << combined.console;
    const Outcome badCombine =
        Run(combine + "#pragma verify_slide FormatD1, 0xCFEF3004, 0xFFFFFFFF, 0xFFFF3EF9\n" + kRam);
    ExpectFailed(badCombine, "a combine mismatch");
    EXPECT_NE(
        badCombine.console.find("FAILURE:  Combine Test Expected Opcode Mismatch, Format:  FormatD1\n    "
                                "EXPECTED: 0xCFEF3004\n    FOUND:    0xCFEF3005\n"),
        std::string::npos)
        << badCombine.console;
    EXPECT_EQ(Count(badCombine.console, "ERROR 70566"), 1u);

    // A format that cannot hold the instruction.
    const Outcome unfit = Run(std::string("#pragma verify_slide FormatE1, 0, 0\n") + kRam);
    ExpectFailed(unfit, "an unfit format");
    EXPECT_NE(unfit.console.find("Unable to fit into format \"e1\"\n"), std::string::npos) << unfit.console;
    EXPECT_NE(unfit.console.find("Verify Slide Fails"), std::string::npos);

    // A name that is no format: 15578, and the table stays as it was (no check runs).
    const Outcome name =
        Run(std::string("#pragma verify_slide FormatZ9, 0, 0\n#pragma verify_error 15578\n") + kRam);
    EXPECT_EQ(name.code, 0) << name.console;
    EXPECT_EQ(name.console.find("70566"), std::string::npos);
}

TEST_F(Asm_Test_Pragmas, IterativeSlideTest) {
    const Outcome none = Run("#pragma iterative_slide_test Top\nTop: nop;;\n");
    ExpectFailed(none, "no slide data");
    EXPECT_NE(none.console.find("ERROR 32485"), std::string::npos);
    EXPECT_NE(none.console.find("Iterative Slide Test can only be called following an iteration"),
              std::string::npos);

    const std::string data = std::string("#pragma verify_slide FormatD1, ") + kRamD1 + ", 0xFFFFFFFF\n" +
                             "#pragma verify_slide FormatD5, " + kRamD5 + ", 0xFFFFFFFF\n";
    const Outcome gen = Run("Top: " + data + kRam + "#pragma iterative_slide_test Top\n");
    ASSERT_EQ(gen.code, 0) << gen.console;
    const std::vector<Asm_Object_Opcode> ops = ObjectOpcodes(Read("t.eao"));
    // The instruction, the dispatch, the add, then per entry a goto to the label and the expected word.
    ASSERT_EQ(ops.size(), 7u);
    const ETpuTables& t = TheETpuTables();
    ETpuOpcode dispatch;
    dispatch.CrackOpcode(ops[1].word, false);
    EXPECT_TRUE(dispatch.HasValue(EIV_RD_DISPATCH_JUMP)) << FieldTexts(ops[1].word);
    EXPECT_NE(FieldTexts(ops[2].word).find("ALU=Add"), std::string::npos) << FieldTexts(ops[2].word);
    for (size_t i : {3u, 5u}) {
        ETpuOpcode jump;
        jump.CrackOpcode(ops[i].word, false);
        EXPECT_TRUE(jump.HasValue(EIV_JC_GOTO) && jump.HasValue(EIV_FLS_NO_FLUSH)) << FieldTexts(ops[i].word);
        EXPECT_EQ(jump.RawValue(EIF_BAF_13_0), 0u); // the label Top at 0
    }
    EXPECT_EQ(ops[4].word, 0xCFEFF005u);
    EXPECT_EQ(ops[6].word, 0xDFEFF005u);
    EXPECT_NE(Read("t.eao").find(".opforceopcode 0xCFEFF005;"), std::string::npos);
    (void)t;

    const Outcome masked = Run(std::string("#pragma verify_slide FormatD1, ") + kRamD1 + ", 0xFFFF0000\n" +
                               kRam + "#pragma iterative_slide_test Top\nTop: nop;;\n");
    ExpectFailed(masked, "a masked entry");
    EXPECT_NE(masked.console.find("ERROR 14385"), std::string::npos) << masked.console;
}
