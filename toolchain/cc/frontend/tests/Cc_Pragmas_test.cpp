// Pragmas in-process: the ETPU_function table and its word rules, the directives written into the
// object, verify_version's operators, the limits, and where statement-order pragmas are accepted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Pragmas.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/tests/Cc_Pragma_Fixture.h"

namespace {

// Flattens an entry to one line of text, so that a whole table compares as a vector of strings and
// a mismatch prints in words. The name comes first and ends at the first blank; the test below
// cuts it out again on that basis.
std::string Row(const cc::Cc_Etpu_Function& f) {
    return f.name + " type " + std::to_string(f.tableType) + " etpd " + std::to_string(f.etpdMode) +
           " number " + std::to_string(f.functionNumber);
}

TEST(Cc_Pragmas, EtpuFunctionWordsAndNumbers) {
    struct Case {
        const char* pragmas; // one a line
        std::vector<std::string> rows;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"#pragma ETPU_function MyFunc, alternate, etpd_output @ 3;\n"
         "#pragma ETPU_function MyFunc, alternate, etpd_output @ 3;\n",
         {"MyFunc type 0 etpd 2 number 3"},
         {}},
        {"#pragma ETPU_function MyFunc @ 3\n#pragma ETPU_function MyFunc @ 4\n",
         {"MyFunc type 1 etpd 0 number 4"},
         {"W936@1 previous ETPU_function definition found that does not match this one; overriding "
          "previous"}},
        {"#pragma ETPU_function F, etpd_input, alternate\n", {"F type 0 etpd 1 number -1"}, {}},
        {"#pragma ETPU_function F; standard @0x1F\n", {"F type 1 etpd 0 number 31"}, {}},
        {"#pragma ETPU_function F @ 010\n", {"F type 1 etpd 0 number 8"}, {}},
        {"#pragma ETPU_function\n", {}, {"E943@0 invalid eTPU function name specified"}},
        {"#pragma ETPU_function F a b c\n",
         {},
         {"E949@0 malformed #pragma ETPU_function found, with unknown text 'c'"}},
        // A rejected word leaves the entry recorded with what was set.
        {"#pragma ETPU_function F, bogus\n",
         {"F type 1 etpd 0 number -1"},
         {"E949@0 malformed #pragma ETPU_function found, with unknown text 'bogus'"}},
        {"#pragma ETPU_function F, bogus, etpd_input\n",
         {"F type 1 etpd 1 number -1"},
         {"E949@0 malformed #pragma ETPU_function found, with unknown text 'bogus'"}},
        {"#pragma ETPU_function F, standard, alternate\n",
         {"F type 1 etpd 0 number -1"},
         {"E949@0 malformed #pragma ETPU_function found, with unknown text 'alternate'"}},
        {"#pragma ETPU_function F, etpd_input, etpd_output\n",
         {"F type 1 etpd 1 number -1"},
         {"E949@0 malformed #pragma ETPU_function found, with unknown text 'etpd_output'"}},
        {"#pragma ETPU_function F @ -1\n",
         {"F type 1 etpd 0 number -1"},
         {"E931@0 invalid function number -1 specified"}},
        {"#pragma ETPU_function F @ 32\n",
         {"F type 1 etpd 0 number -1"},
         {"E931@0 invalid function number 32 specified"}},
        {"#pragma ETPU_function F @ \n",
         {"F type 1 etpd 0 number -1"},
         {"W931@0 @ found but no valid function number found"}},
        {"#pragma ETPU_function F @ x\n",
         {"F type 1 etpd 0 number -1"},
         {"W931@0 @ found but no valid function number found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pragmas);
        const Cc_Pragma_Run run = CompileWithPragmas(std::string(c.pragmas) + "int x;\n");
        std::vector<std::string> rows;
        for (const cc::Cc_Etpu_Function& f : run.helper->pragmas.etpuFunctions)
            rows.push_back(Row(f));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
        for (const std::string& r : c.rows) {
            const std::string name = r.substr(0, r.find(' '));
            EXPECT_TRUE(cc::IsEtpuFunctionName(*run.helper, name.c_str()));
            EXPECT_EQ(run.helper->declaring.etpuFunctionNames.count(name), 1u);
        }
    }
}

TEST(Cc_Pragmas, TheThirtyThirdEtpuFunctionAndSameChannelFrameBase) {
    std::string functions;
    std::string bases;
    for (int i = 0; i < 33; ++i) {
        functions += "#pragma ETPU_function F" + std::to_string(i) + "\n";
        bases += "#pragma same_channel_frame_base C" + std::to_string(i) + "\n";
    }
    const Cc_Pragma_Run run = CompileWithPragmas(functions + bases + "int x;\n");
    EXPECT_EQ(
        Joined(run.messages),
        "E955@32 more than 32 eTPU functions (entry tables) not allowed\n"
        "E955@65 more than 32 eTPU functions (entry tables) not allowed, thus there cannot be more than 32 "
        "same_channel_frame_base pragmas\n")
        << run.console;
    EXPECT_EQ(run.helper->pragmas.etpuFunctions.size(), 32u);
    // This is an ASSERT because the next line indexes element 31, which a shorter vector would not
    // have. C31 in the last place shows that the first 32 were kept in order.
    ASSERT_EQ(run.helper->pragmas.sameChannelFrameBases.size(), 32u);
    EXPECT_EQ(run.helper->pragmas.sameChannelFrameBases[31], "C31");
}

TEST(Cc_Pragmas, DirectiveTexts) {
    struct Case {
        const char* pragma;
        const char* object;
        std::vector<std::string> messages;
    };
    const std::string longValue(4093, 'v');
    const std::string tooLong = longValue + "\"";
    // Sizes are written in bytes with 4 to a word, so 10 words give 40 and 3 words give 12. The
    // unit is case-sensitive: Bytes is refused and nothing is written. For exclude_wctl and
    // verify_code_size a name with :: is joined into one symbol, while verify_wctl writes class
    // and thread as two operands. Adjacent macro name strings join, so "N" "AME" is NAME, but a
    // doubled quote without a blank is a quote inside the name. A macro value keeps its leading
    // blank, loses trailing ones, and has tabs and backslashes escaped.
    const Case cases[] = {
        {"verify_wctl MyClass::MyThread 20 steps 3 rams",
         ".line 1;\n.verifyWCTL MyClass, MyThread, 20, 3;\n",
         {}},
        {"force_wctl Uart 9 steps 1 rams", ".line 1;\n.forceWCTL Uart, 9, 1;\n", {}},
        {"exclude_wctl A::B", ".line 1;\n.excludeWCTL _A_OV613E_B_;\n", {}},
        {"verify_memory_size DATA 10 words", ".line 1;\n.verifyMemSize DATA, 40;\n", {}},
        {"verify_memory_size DATA 1 word", ".line 1;\n.verifyMemSize DATA, 4;\n", {}},
        {"verify_memory_size DATA 0x10 bytes", ".line 1;\n.verifyMemSize DATA, 16;\n", {}},
        {"verify_memory_size DATA 10 longs",
         "",
         {"E971@1 verify_memory_size size type must be 'bytes' or 'words'"}},
        {"verify_code_size C::f 3 words", ".line 1;\n.verifyCodeSize _C_OV613E_f_, 12;\n", {}},
        {"verify_code_size C::f 3 Bytes",
         "",
         {"E971@1 verify_memory_size size type must be 'bytes' or 'words'"}},
        {"disable_optimization 661a", ".optDisable 0x661A;\n", {}},
        {"disable_optimization 17",
         "",
         {"W111@1 unknown optimization ID specified in #pragma disable_optimization; it is being ignored"}},
        {"write h, text; (more;)", ".line 1;\n.pragmawrite h, text; (more;)\n", {}},
        {"export_autodef_macro \"N\" \"AME\" , a\tb\\c  ",
         ".line 1;\n.pragmaautodefmacro \"NAME\" , \" a\\tb\\\\c\";\n",
         {}},
        {"export_autodef_macro \"Q\"\"N\", 1", ".line 1;\n.pragmaautodefmacro \"Q\\\"N\" , \" 1\";\n", {}},
        // No comma, or an empty value: the text goes on, to export_autodef_text and then nothing.
        {"export_autodef_macro \"N\"",
         "",
         {"W110@2 unrecognized #pragma token sequence encountered (it is ignored)"}},
        {"export_autodef_text \"#define A 1\"  ", ".line 1;\n.pragmaautodeftext \"#define A 1\";\n", {}},
        {"export_autodef_text missing quotes",
         "",
         {"W110@2 unrecognized #pragma token sequence encountered (it is ignored)"}},
        {"same_channel_frame_base C::f", "", {}},
        {"no_such_pragma", "", {"W110@2 unrecognized #pragma token sequence encountered (it is ignored)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pragma);
        const Cc_Pragma_Run run = CompileWithPragmas("\n#pragma " + std::string(c.pragma) + "\nint x;\n");
        EXPECT_EQ(run.object, c.object);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
    }
    // The escaped value may take 4093 characters, not one more.
    for (const bool over : {false, true}) {
        // The limit counts characters after escaping. The fitting value is 4091 letters and one
        // backslash, which escapes to two characters: 4091 + 2 = 4093. The other is 4093 letters
        // and a quote, which escapes to 4095; it must give one message and write nothing to the
        // object.
        const std::string value = over ? tooLong : longValue.substr(2) + "\\";
        const Cc_Pragma_Run run =
            CompileWithPragmas("#pragma export_autodef_macro \"N\"," + value + "\nint x;\n");
        EXPECT_EQ(run.object.empty(), over);
        EXPECT_EQ(run.messages.size(), over ? 1u : 0u) << run.console;
        if (over) {
            EXPECT_EQ(run.messages[0].substr(0, 4), "E110");
        }
    }
}

TEST(Cc_Pragmas, DisableOptimizationMarksTheCompilersOwnTable) {
    // The ID is hexadecimal with or without the 0x prefix, and the directive always shows the
    // prefix. The third ID is unknown and must change neither the table nor the object.
    const Cc_Pragma_Run run = CompileWithPragmas("#pragma disable_optimization 8CDD\n"
                                                 "#pragma disable_optimization 0xABBA\n"
                                                 "#pragma disable_optimization 1234\nint x;\n");
    const Optimization_Table& table = run.helper->pragmas.optimizations;
    for (int32_t id = 0; id < kOptimizationCount; ++id)
        EXPECT_EQ(table.IsEnabled(id), id != 0 && id != 16) << id;
    EXPECT_EQ(run.object, ".optDisable 0x8CDD;\n.optDisable 0xABBA;\n");
}

// The compiler's version is the left operand and the quoted one the right, so GT "2.21Z" holds for
// a compiler at 2.22B. The numbers decide before the build letter: Z in 2.21Z does not outweigh
// the smaller number. These results depend on the compiler calling itself 2.22B, so a change of
// that version changes the table.
TEST(Cc_Pragmas, VerifyVersionOperators) {
    struct Case {
        const char* pragma;
        bool holds;
    };
    const Case cases[] = {
        {"verify_version GE, \"2.22B\", \"needs 2.22B\"", true},
        {"verify_version GT, \"2.22B\", \"needs 2.22B\"", false},
        {"verify_version EQ, \"2.22B\", \"needs 2.22B\"", true},
        {"verify_version LE, \"2.22B\", \"needs 2.22B\"", true},
        {"verify_version LT, \"2.22B\", \"needs 2.22B\"", false},
        {"verify_version GT, \"2.21Z\", \"needs 2.22B\"", true},
        {"verify_version GT, \"1.99B\", \"needs 2.22B\"", true},
        {"verify_version LT, \"2.22C\", \"needs 2.22B\"", true},
        {"verify_version LT, \"3.00A\", \"needs 2.22B\"", true},
        {"verify_version EQ, \"2.23B\", \"needs 2.22B\"", false},
        {"verify_version ge, \"2.22B\", \"needs 2.22B\"", true},
        {"verify_version NE, \"2.22B\", \"needs 2.22B\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pragma);
        const Cc_Pragma_Run run = CompileWithPragmas("#pragma " + std::string(c.pragma) + "\nint x;\n");
        EXPECT_EQ(Joined(run.messages), c.holds ? "" : "E970@0 needs 2.22B\n") << run.console;
        EXPECT_EQ(run.object, "");
    }
    // The message runs to the last double quote of the line, quotes inside included.
    const Cc_Pragma_Run quoted =
        CompileWithPragmas("#pragma verify_version GT, \"9.00A\", \"use \"the\" next one\"\nint x;\n");
    EXPECT_EQ(Joined(quoted.messages), "E970@0 use \"the\" next one\n");
    // Without the whole form the pragma is not recognised; nothing is read past its line.
    for (const char* malformed :
         {"verify_version GE, \"2.22B\", \"one quote", "verify_version GE, \"2.22B\"",
          "verify_version GE, \"2.00\", \"no build letter\"", "verify_version GE 2.22B"}) {
        SCOPED_TRACE(malformed);
        const Cc_Pragma_Run run =
            CompileWithPragmas("#pragma " + std::string(malformed) + "\nchar later[] = \"later\";\n");
        EXPECT_EQ(Joined(run.messages),
                  "W110@1 unrecognized #pragma token sequence encountered (it is ignored)\n")
            << run.console;
    }
}

TEST(Cc_Pragmas, StatementOrderPragmasBecomeCallsInAFunctionAndWarnElsewhere) {
    const Cc_Pragma_Run run = CompileWithPragmas("#pragma atomic_begin\n"
                                                 "int x;\n"
                                                 "#pragma wctl_loop_iterations 7\n"
                                                 "void f(void)\n"
                                                 "{\n"
                                                 "#pragma atomic_begin\n"
                                                 "    x = 1;\n"
                                                 "#pragma atomic_end\n"
                                                 "#pragma optimization_boundary_all\n"
                                                 "#pragma optimization_disable_start\n"
                                                 "#pragma optimization_disable_end\n"
                                                 "#pragma wctl_loop_iterations 0x10\n"
                                                 "}\n");
    EXPECT_EQ(Joined(run.messages), "W112@0 this pragma must be used in a function scope (it is ignored)\n"
                                    "W112@2 this pragma must be used in a function scope (it is ignored)\n")
        << run.console;
    // The variable x adds nothing to this queue, so the function is its only entry and its first
    // child is the body.
    ASSERT_EQ(run.helper->FileScopeQueue().size(), 1u);
    const IntermediateNode* body = run.helper->FileScopeQueue()[0]->FirstChild();
    ASSERT_NE(body, nullptr);
    std::vector<std::string> calls;
    for (const IntermediateNode* s = body->FirstChild(); s; s = s->Next()) {
        const IntermediateNode* point = s->FirstChild();
        const IntermediateNode* call = point ? point->FirstChild() : nullptr;
        if (s->kind != IN_STATEMENT || !point || point->kind != IN_SEQUENCE_POINT || !call)
            continue;
        if (call->kind != IN_FUNCTION_CALL)
            continue;
        // The text is the called name and its raw type. Only a call with an argument gets a number
        // in parentheses, so the loop count 0x10 reads as (16) at the end of its entry.
        std::string text = std::string(call->LabelText()) + " " + std::to_string(call->rawType);
        if (const IntermediateNode* count = call->FirstChild())
            text += " (" + std::to_string(count->value) + ")";
        calls.push_back(text);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"_AtomicBegin 40", "_AtomicEnd 41",
                                               "_OptimizationBoundaryAll 46", "_OptimizationDisableStart 47",
                                               "_OptimizationDisableEnd 48", "_WCTLLoopIteration 49 (16)"}));
}

TEST(Cc_Pragmas, StaticChannelFrameFlagAndFunctionGroup) {
    const Cc_Pragma_Run set = CompileWithPragmas("#pragma private_static_channel_frame\nint x;\n");
    EXPECT_TRUE(set.helper->declaring.privateStaticFrame);
    const Cc_Pragma_Run cleared = CompileWithPragmas(
        "#pragma private_static_channel_frame\n#pragma public_static_channel_frame\nint x;\n");
    EXPECT_FALSE(cleared.helper->declaring.privateStaticFrame);
    const Cc_Pragma_Run group = CompileWithPragmas("#pragma ETPU_function_group A, B\nint x;\n");
    EXPECT_EQ(Joined(group.messages),
              "W941@0 the ETPU_function_group #pragma is not supported; consider using ZELT "
              "enhanced mode classes to get similar functionality\n");
    EXPECT_TRUE(group.helper->pragmas.etpuFunctions.empty());
}

} // namespace
