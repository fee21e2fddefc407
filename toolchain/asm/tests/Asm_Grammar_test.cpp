// The grammar over the scanner, on in-memory text: the syntax-error message with its expected tokens,
// recovery at the statement ends, the parser's stack limit, the statement actions, the repairs and
// checks before the fit, and the RAM operands.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "common/Text.h"
#include "toolchain/asm/Asm_Keywords.h"
#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/asm/Asm_Tokens.h"
#include "toolchain/asm/tests/Asm_Code_Support.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/tests/FitTestSupport.h"

namespace {

// Runs the grammar on text in memory. Parse() reads a whole source, while Fresh() gives a context
// over an empty line for tests that call the context's methods directly. Both rebuild the scanner
// and the context, so no opcode, label or symbol passes from one run to the next. The options of
// the helper do pass on and have to be put back by the test that changes them.
class Grammar_Test : public ::testing::Test {
protected:
    // The GNU style fixes the form of the messages that Said() looks for, and the console is
    // redirected so that their text collects in a string. The last call gives tests that never use
    // Parse() a context to work on.
    void SetUp() override {
        helper.style = ASM_STYLE_GNU;
        helper.SetConsole([this](std::string_view text) { out.append(text); });
        etpu_fit::SetETpuVersion(2);
        Fresh(ASM_SYNTAX_ORV);
    }
    // A new run over no text yet, for tests that call the actions themselves.
    void Fresh(int32_t syntax) {
        helper.syntax = syntax;
        helper.ResetCounts();
        out.clear();
        // The context was built on a reference to the scanner, so it has to go before the scanner
        // is replaced.
        context.reset();
        scanner = std::make_unique<Asm_Scanner>(helper);
        // The position source of an earlier run, be it a scanner or a context, has just been
        // destroyed. The helper must point to the new scanner before a message asks for a
        // position.
        helper.SetPositionSource(scanner.get());
        // One line break is enough text for a scanner that no test will read from.
        source = "\n";
        scanner->PushText(source, "t.sta");
        context = std::make_unique<Asm_Parse_Context>(helper, *scanner);
    }
    // Returns the parser's own result, which is 0 even when syntax errors were reported and
    // recovered from; 1 is expected when the parser gives up. Tests of ordinary errors must
    // therefore look at the helper's error count.
    int32_t Parse(const std::string& text, int32_t syntax = ASM_SYNTAX_ORV) {
        helper.syntax = syntax;
        helper.ResetCounts();
        out.clear();
        source = text;
        context.reset();
        scanner = std::make_unique<Asm_Scanner>(helper);
        helper.SetPositionSource(scanner.get());
        scanner->PushText(source, "t.sta");
        context = std::make_unique<Asm_Parse_Context>(helper, *scanner);
        helper.SetPositionSource(context.get());
        // The hook runs after the context is built and before the first token is read, which is
        // the only chance to set the class, function or symbols for a parse. It stays in force for
        // later calls until the test clears it.
        if (setup)
            setup(*context);
        return context->Parse();
    }
    std::vector<uint32_t> Words() const {
        std::vector<uint32_t> words;
        // The finished words in source order; statements dropped for an error have no entry here.
        for (const Asm_Code_Tag& t : context->Tags())
            words.push_back(t.word);
        return words;
    }
    // The GNU style writes "[id] : " and runs the lines of a text together.
    bool Said(std::string text) const {
        // Turns "[20000] syntax" into "[20000] : syntax", so that the tests can write messages in
        // one form. The digit test limits this to message numbers. The search goes on one
        // character later and does not meet its own insertion.
        for (size_t at = text.find("] "); at != std::string::npos; at = text.find("] ", at + 1))
            if (at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1])))
                text.replace(at, 2, "] : ");
        // A message of several lines comes out as one line in this style, so the line breaks of
        // the expected text become blanks as well.
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        return out.find(text) != std::string::npos;
    }

    // The order of the members matters. They are destroyed from last to first, so the context goes
    // before the scanner it refers to, and the scanner before the text and the helper.
    BisonHelper helper;
    std::string source;
    std::unique_ptr<Asm_Scanner> scanner;
    std::unique_ptr<Asm_Parse_Context> context;
    std::function<void(Asm_Parse_Context&)> setup;
    // Collects the output of one run. Both Parse() and Fresh() empty it, so a message found here
    // belongs to the latest run.
    std::string out;
};

// The text is built by a static function, so this test needs no scanner and no context.
TEST(Syntax_Error_Text, EveryForm) {
    struct Case {
        std::string lexeme;
        // At the end of the input there is no word to quote, so the text says "unexpected EOF" and
        // the lexeme is not used.
        bool atEnd;
        std::vector<int32_t> expected;
        std::string text;
    };
    // One expected token stands alone, and from two on the last is joined by ", or". Token 0 reads
    // as the end of the file, a control character is shown escaped inside its own quotes, and 256
    // is the parser's error token. A word of 255 characters is still quoted in full, while one of
    // 256 is replaced by three question marks, written with backslashes here so that they cannot
    // form a trigraph.
    const Case cases[] = {
        {"foo", false, {}, "syntax error, near 'foo'"},
        {"foo", false, {';'}, "syntax error, near 'foo', expected ';'"},
        {"foo", false, {';', '.'}, "syntax error, near 'foo', expected ';', or '.'"},
        {"x",
         false,
         {0, '\t', 1, 256, KW_NOP, TK_NAME, KW_GOTO, TK_DSEMI},
         "syntax error, near 'x', expected '[end of file]', ''\\t'', 'char 1', '[error]', 'nop', '<LABEL>', "
         "'goto / "
         "jump', or ';;'"},
        {std::string(255, 'a'), false, {}, "syntax error, near '" + std::string(255, 'a') + "'"},
        {std::string(256, 'a'), false, {}, "syntax error, near '\?\?\?'"},
        {"", true, {KW_GOTO}, "syntax error, unexpected EOF encountered, expected 'goto / jump'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Asm_Parse_Context::SyntaxErrorText(c.lexeme, c.atEnd, c.expected), c.text);
}

TEST_F(Grammar_Test, SyntaxErrorsListWhatTheParserCouldShift) {
    struct Case {
        int32_t syntax;
        const char* text;
        const char* message;
    };
    // The two syntaxes end their statements differently, ORV with ";;" and FS with ".", while ";"
    // separates the parts in both. The same fault therefore gives another list of expected tokens.
    // Errors raised by an action, as in the last two rows, name the word but give no list.
    const Case cases[] = {
        {ASM_SYNTAX_ORV, "nop garbage;;",
         "t.sta:1: error: [20000] syntax error, near 'garbage', expected ';', or ';;'"},
        {ASM_SYNTAX_FS, "\nnop nop.",
         "t.sta:2: error: [20000] syntax error, near 'nop', expected '.', or ';'"},
        {ASM_SYNTAX_FS, "\n\nnop",
         "t.sta:3: error: [20000] syntax error, unexpected EOF encountered, expected '.', or ';'"},
        // The ending of the other syntax.
        {ASM_SYNTAX_ORV, "nop.", "t.sta:1: error: [20000] syntax error, near '.', expected ';', or ';;'"},
        {ASM_SYNTAX_ORV, "ForceOpcode 5;;", "syntax error, near '5', expected '('"},
        // Inside an operation the action names the word it could not read.
        {ASM_SYNTAX_ORV, "chan set Nothing;;", "t.sta:1: error: [20000] syntax error, near 'set'"},
        {ASM_SYNTAX_ORV, "seq if z==true then goto;;", "t.sta:1: error: [20000] syntax error, near 'goto'"},
    };
    for (const Case& c : cases) {
        Parse(c.text, c.syntax);
        EXPECT_TRUE(Said(c.message)) << c.text << "\n" << out;
        EXPECT_EQ(helper.errors, 1) << c.text << "\n" << out;
        // The opcode under construction is dropped, even where a valid "nop" came before the
        // fault.
        EXPECT_TRUE(context->Tags().empty()) << c.text;
    }
}

TEST_F(Grammar_Test, AStatementWithASyntaxErrorAddsNoOpcode) {
    struct Case {
        int32_t syntax;
        const char* text;
        int32_t errors;
        size_t opcodes;
        // The byte address expected for the label "l". It shows whether a dropped statement
        // wrongly took up space in the code.
        uint32_t labelPc;
    };
    // In the first row the nop sits at 0, the faulty statement adds nothing and "l" falls at 4,
    // which gives two opcodes. In the last two rows nothing valid comes before the label, so it is
    // at 0.
    const Case cases[] = {
        {ASM_SYNTAX_ORV, "nop;;\nnop garbage;;\nl: nop;;", 1, 2, 4},
        // Recovery at ";" still drops the rest of the statement.
        {ASM_SYNTAX_ORV, "nop;;\nchan junk junk; seq end;;\nl: nop;;", 1, 2, 4},
        {ASM_SYNTAX_FS, "nop.\nnop nop; end.\nl: nop.", 1, 2, 4},
        // Two errors on one line are reported once; on two lines twice.
        {ASM_SYNTAX_ORV, "bad bad;; worse worse;;\nl: nop;;", 1, 1, 0},
        {ASM_SYNTAX_ORV, "bad bad;;\nworse worse;;\nl: nop;;", 2, 1, 0},
    };
    for (const Case& c : cases) {
        Parse(c.text, c.syntax);
        EXPECT_EQ(helper.errors, c.errors) << c.text << "\n" << out;
        EXPECT_EQ(context->Tags().size(), c.opcodes) << c.text;
        ASSERT_FALSE(context->Labels().empty()) << c.text;
        EXPECT_EQ(context->Labels().back(), (std::pair<std::string, uint32_t>{"l", c.labelPc})) << c.text;
        // An opcode takes four bytes, so two accepted statements leave the counter at 8.
        EXPECT_EQ(context->Pc(), 4 * c.opcodes);
    }
}

// Malformed statements one after another: each message keeps its place and its list of what could follow
// (a list of more than 100 tokens is left out), recovery resumes after each, and a message inside a
// recovery that has not yet shifted three tokens is not repeated.
TEST_F(Grammar_Test, MalformedStatementsInARowRecoverOneByOne) {
    struct Case {
        int32_t syntax;
        const char* text;
        std::vector<std::string> messages;
    };
    // What may begin a statement in the ORV syntax. The list is short enough to be printed after
    // the stray brace; the stray brace in the FS source is reported without a list.
    const std::string statementStarts =
        "expected '[end of file]', '<LABEL>', '#pragma', '_eTPU_class', 'using', 'MemberFunction', 'int32', "
        "'int24', 'int8', 'extern', 'volatile', 'engine', 'thread_table', 'alu', 'ram', 'seq', 'chan', "
        "'nop', 'ForceOpcode', 'ConstantLookup', or 'JumpTable'";
    const Case cases[] = {
        {ASM_SYNTAX_ORV,
         "nop garbage;;\n"
         "chan , set ChannelFlag0;;\n"
         "ram ;;\n"
         "seq end,, flush;;\n"
         "ForceOpcode(;;\n"
         "#pragma format 5\n"
         "nop;;\n"
         "}\n"
         "L1 L2: nop;;\n"
         "l: nop;;\n"
         "nop\n",
         {"t.sta:1: error: [20000] syntax error, near 'garbage', expected ';', or ';;'",
          "t.sta:2: error: [20000] syntax error, near ','", "t.sta:3: error: [20000] syntax error, near ';;'",
          "t.sta:4: error: [20000] syntax error, near ','",
          "t.sta:5: error: [20000] syntax error, near ';;', expected '<CONSTANT>'",
          "t.sta:6: error: [20000] syntax error, near '5', expected '<STRING>', or '<LABEL>'",
          "t.sta:8: error: [20000] syntax error, near '}', " + statementStarts,
          "t.sta:12: error: [20000] syntax error, unexpected EOF encountered, expected ';', or ';;'"}},
        {ASM_SYNTAX_FS,
         "nop nop.\n"
         "chan.\n"
         "% ForceOpcode .\n"
         "chan clr_mrla,, end.\n"
         "= ,.\n"
         "#pragma format .\n"
         "}.\n"
         "l: nop.\n"
         "end\n",
         {"t.sta:1: error: [20000] syntax error, near 'nop', expected '.', or ';'",
          "t.sta:2: error: [20000] syntax error, near '.'",
          "t.sta:3: error: [20000] syntax error, near '.', expected '<LABEL>', or '<CONSTANT>'",
          "t.sta:4: error: [20000] syntax error, near ','", "t.sta:5: error: [20000] syntax error, near '.'",
          "t.sta:6: error: [20000] syntax error, near '.', expected '<STRING>', or '<LABEL>'",
          "t.sta:7: error: [20000] syntax error, near '}'",
          "t.sta:10: error: [20000] syntax error, unexpected EOF encountered"}},
    };
    for (const Case& c : cases) {
        Parse(c.text, c.syntax);
        for (const std::string& m : c.messages)
            EXPECT_TRUE(Said(m)) << m << "\n" << out;
        // The count is exact, so an extra message caused by poor recovery fails the test even when
        // the expected ones are all there.
        EXPECT_EQ(helper.errors, static_cast<int32_t>(c.messages.size())) << out;
        // Only the statement after the last recovery makes an opcode, at the label before it.
        EXPECT_EQ(context->Tags().size(), 1u) << c.text;
        ASSERT_FALSE(context->Labels().empty());
        EXPECT_EQ(context->Labels().back(), (std::pair<std::string, uint32_t>{"l", 0})) << c.text;
    }
}

TEST_F(Grammar_Test, ProgressCountsTheOpcodesWhenAskedFor) {
    // The faulty statement in the middle is reported and skipped, and the result is still 0,
    // because the parser reached the end of the text.
    EXPECT_EQ(Parse("nop;;\nnop garbage;;\nnop;;"), 0);
    EXPECT_EQ(out.find("opcodes parsed"), std::string::npos) << "off unless asked for";
    // Set through the hook because Parse() builds a new context on each call; setting it on the
    // current one would have no effect on the next run.
    setup = [](Asm_Parse_Context& c) { c.SetProgress(true); };
    Parse("nop;;\nnop garbage;;\nnop;;");
    setup = nullptr;
    // The statement with the error is no opcode.
    EXPECT_NE(out.find("\r1 opcodes parsed\r"), std::string::npos) << out;
    EXPECT_NE(out.find("\r2 opcodes parsed\r"), std::string::npos) << out;
    // Three statements were read and two became opcodes, so a count of 3 would mean that the
    // faulty one was counted too.
    EXPECT_EQ(out.find("\r3 opcodes parsed\r"), std::string::npos) << out;
}

TEST_F(Grammar_Test, TheStackLimitStopsTheParse) {
    // Nested groups at the limit and one beyond it.
    std::string text;
    // An open group keeps its place on the parser's stack until its brace closes, so nesting uses
    // up the stack while length does not.
    for (int i = 0; i < 6000; ++i)
        text += "g {\n";
    // The overflow ends the parse with 1 and one error. There is no recovery from it, unlike a
    // syntax error.
    EXPECT_EQ(Parse(text + "nop;;"), 1);
    EXPECT_TRUE(Said("yacc stack overflow")) << out.substr(0, 400);
    EXPECT_EQ(helper.errors, 1);

    std::string flat;
    // Twenty thousand statements side by side must pass. If the list of statements were kept on
    // the stack until the end, this text would overflow it just as deep nesting does.
    for (int i = 0; i < 20000; ++i)
        flat += "nop;;\n";
    EXPECT_EQ(Parse(flat), 0);
    EXPECT_EQ(context->Tags().size(), 20000u);
    EXPECT_EQ(context->Tags().back().line, 20000);
    // 20000 opcodes of four bytes each.
    EXPECT_EQ(context->Pc(), 80000u);

    std::string nested = "g {";
    for (int i = 0; i < 100; ++i)
        nested += " h {";
    nested += " nop;; ";
    // One brace for "g" and 100 for the "h" groups, so 101 have to be closed.
    for (int i = 0; i < 101; ++i)
        nested += "}";
    EXPECT_EQ(Parse(nested), 0) << out;
    EXPECT_EQ(context->Tags().size(), 1u);
}

TEST_F(Grammar_Test, OriginalSourcePositionNamesTheFollowingOpcodesAndMessages) {
    Parse("nop;;\n#pragma original_src_file \"orig.c\" 40\nnop;;\nnop garbage;;\n");
    ASSERT_EQ(context->Tags().size(), 2u);
    EXPECT_EQ(context->Tags()[0].file, "t.sta");
    EXPECT_EQ(context->Tags()[0].line, 1);
    EXPECT_EQ(context->Tags()[1].file, "orig.c");
    EXPECT_EQ(context->Tags()[1].line, 40);
    EXPECT_TRUE(Said("orig.c:40: error: [20000]")) << out;
    // A relative name is taken from the folder of the source.
    source = "nop;;\n#pragma original_src_file \"sub/orig.c\" 7\nnop;;\n";
    // The steps of Parse() are repeated by hand because that method always names the source
    // "t.sta", which has no folder to take a relative name from.
    context.reset();
    scanner = std::make_unique<Asm_Scanner>(helper);
    scanner->PushText(source, "/work/src/t.sta");
    context = std::make_unique<Asm_Parse_Context>(helper, *scanner);
    helper.SetPositionSource(context.get());
    context->Parse();
    ASSERT_EQ(context->Tags().size(), 2u);
    // The folder "/work/src/" of the source is put in front of "sub/orig.c". In the first half the
    // source had no folder, so "orig.c" stayed as it was.
    EXPECT_EQ(context->Tags()[1].file, "/work/src/sub/orig.c");
}

TEST_F(Grammar_Test, ForcedOpcodesAndTheForceNopOption) {
    EXPECT_EQ(Parse("ForceOpcode(0x12345678);; ForceOpcode(7);; nop;;"), 0);
    // Forced words go into the code unchanged, without a check that they form a sensible opcode.
    // The third word, 0x4FFFFFFF, is what a plain nop assembles to.
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x12345678, 7, 0x4FFFFFFF}));
    // The FS syntax has two spellings for this and reads binary numbers too, so 0b101 comes out as
    // 5.
    EXPECT_EQ(Parse("%ForceOpcode 0x0badf00d. %HEX 0b101. nop.", ASM_SYNTAX_FS), 0) << out;
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x0badf00d, 5, 0x4FFFFFFF}));
    // A name has no value here.
    Parse("%hex Value.", ASM_SYNTAX_FS);
    EXPECT_TRUE(Said("[65651] Value is not a known reference in this scope")) << out;
    EXPECT_TRUE(context->Tags().empty());

    // With this option each opcode is replaced by a nop, the forced one included. The number of
    // opcodes stays the same, so addresses do not move.
    helper.forceNop = true;
    EXPECT_EQ(Parse("seq end;; ForceOpcode(1);;\nram lock semaphore 1;;"), 0);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x4FFFFFFF, 0x4FFFFFFF, 0x4FFFFFFF}));
    // The option lives in the helper, which outlasts a parse. Left on, it would turn the forced
    // word in the next check into a nop.
    helper.forceNop = false;

    // In inline assembly the forced word is refused with 37608 but still taken.
    setup = [](Asm_Parse_Context& c) { c.SetInlineAssembly(true); };
    Parse("ForceOpcode(0x22222222);;");
    EXPECT_TRUE(Said("t.sta:1: error: [37608] Forcing a specific opcode is not allowed in inline assembly"))
        << out;
    // The error is counted, yet the opcode is kept. This differs from a syntax error, which drops
    // the whole statement.
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x22222222}));
    setup = nullptr;
}

TEST_F(Grammar_Test, PragmaFormat) {
    EXPECT_EQ(Parse("#pragma format FormatE4\nseq if z==true then goto L, flush;;\nseq if z==true then goto "
                    "L, flush;;"),
              0)
        << out;
    ASSERT_EQ(context->Tags().size(), 2u);
    EXPECT_EQ(FormatName(context->Tags()[0].word), "FormatE4");
    EXPECT_EQ(FormatName(context->Tags()[1].word), "FormatE1"); // the pragma names one opcode

    Parse("#pragma format FormatZ9\nnop;;");
    EXPECT_TRUE(Said("t.sta:1: error: [65177] Invalid #pragma format")) << out;
    Parse("#pragma format FormatE4\n#pragma format FormatE1\nseq end;;");
    EXPECT_TRUE(Said("The sub-instruction field has already been set")) << out;
    EXPECT_TRUE(context->Tags().empty());

    setup = [](Asm_Parse_Context& c) { c.SetInlineAssembly(true); };
    Parse("#pragma format FormatE4\nnop;;");
    EXPECT_TRUE(Said("t.sta:1: error: [71577] #pragma format not allowed in inline assembly")) << out;
    setup = nullptr;
}

TEST_F(Grammar_Test, OperandChecksOfTheStatements) {
    struct Case {
        const char* text;
        const char* message; // empty: accepted
        // Compared as a part of the opcode's field text, so fields not named here are not checked.
        const char* fields;  // of the one opcode, when accepted
    };
    // Bits of p31_24 are numbered from the bottom of that byte, so its bit 3 is bit 27 of p, being
    // 24 + 3. Channel flags are written from a neighbouring pair: flag1 from 25, 27 or 29 and
    // flag0 from the bit just below. Bits 26 and 29 are each allowed alone but do not belong
    // together, and flag0 from bit 25 has the wrong parity.
    const Case cases[] = {
        {"seq if p.bit(27)==true then goto L, flush;;", "", "FormatE1: BCC=p.bit(27), BCF=true, JC=goto"},
        {"seq if p31_24.bit(3)==false then goto L, flush;;", "",
         "FormatE1: BCC=p.bit(27), BCF=false, JC=goto"},
        {"seq if p.bit(20)==true then goto L, flush;;",
         "[23202] An attempt was made to test a P bit outside its valid range.\nNote that the valid range "
         "for P is "
         "31..24\nand the valid range for P31_24 is 7..0.",
         ""},
        {"seq if p31_24.bit(9)==true then goto L, flush;;",
         "[72157] An attempt was made to test a P31_24 bit outside its valid range.", ""},
        {"seq if z==2 then goto L, flush;;", "[17317] Branch conditions can only be \"true\" or \"false\"",
         ""},
        {"seq if true==true then goto L, flush;;", "[10479] Unconditional branch test can only be \"false\"",
         ""},
        {"ram lock semaphore 4;;", "[40416] Invalid Semaphore Number (valid range is 0 to 3)", ""},
        {"chan ChannelFlag1 = p.bit(29), ChannelFlag0 = p.bit(28);;", "",
         "FLC=ChannelFlag1=p.bit(29),ChannelFlag0=p.bit(28)"},
        {"chan flag0 = p.bit(24), flag1 = p.bit(25);;", "",
         "FLC=ChannelFlag1=p.bit(25),ChannelFlag0=p.bit(24)"},
        {"chan flag0 = p.bit(26), flag1 = p.bit(29);;",
         "[80868] An attempt was made to write the channel flags using bits in the P register.", ""},
        {"chan flag0 = p.bit(26);;", "[80868]", ""},
        {"chan flag0 = p.bit(25);;",
         "[49214] Invalid P Flag Operation.\nWhen writing channel flags using bits in the P regiser,\nflag0 "
         "must be "
         "written with bit 24, 26, or 28\nand flag1 must be written with P bit 25, 27, or 29.\nExample: "
         "flag10 = "
         "p2928.",
         ""},
        {"chan set ChannelFlag0, set ChannelFlag1;;",
         "The requested field value goes in a sub-instruction field that has already been specified.", ""},
        {"alu a = p + 1;;", "", "ALU=Add, ABS=p, BBS=nil/Immediate"},
    };
    for (const Case& c : cases) {
        Parse(c.text);
        if (!*c.message) {
            EXPECT_EQ(helper.errors, 0) << c.text << "\n" << out;
            // Checked before the opcode is read, since indexing an empty list would end the whole
            // test program.
            ASSERT_EQ(context->Tags().size(), 1u) << c.text;
            EXPECT_NE(FieldTexts(context->Tags()[0].word).find(c.fields), std::string::npos)
                << c.text << "\n"
                << FieldTexts(context->Tags()[0].word);
        } else {
            EXPECT_TRUE(Said(c.message)) << c.text << "\n" << out;
            EXPECT_GE(helper.errors, 1) << c.text;
        }
    }
    // Kept out of the table because it needs the FS syntax. "p2726" names the pair in one word,
    // bit 27 for flag1 and bit 26 for flag0.
    Parse("flag10 = p2726; end.", ASM_SYNTAX_FS);
    ASSERT_EQ(context->Tags().size(), 1u) << out;
    EXPECT_NE(FieldTexts(context->Tags()[0].word).find("FLC=ChannelFlag1=p.bit(27),ChannelFlag0=p.bit(26)"),
              std::string::npos);
}

TEST_F(Grammar_Test, BranchLabelsAndTheirNames) {
    // The class, the function and one label inside it are put in place by hand, so that the
    // branches below can be resolved without declaring them in the source.
    setup = [](Asm_Parse_Context& c) {
        c.SetCurrentClass("Pwm");
        c.SetMimicFunction("Run");
        Asm_Symbol local;
        local.cls = "Pwm";
        local.name = "Inner";
        local.function = "Run";
        c.Symbols().push_back(local);
    };
    // Four targets for four rules: a label known inside the function, a call to a name outside,
    // the function's own label, and a goto to a name that is not known in the function.
    Parse("Run: seq goto Inner, flush;; seq call Helper, flush;; seq goto Run, flush;; seq goto Outside, "
          "flush;;");
    ASSERT_EQ(context->Tags().size(), 4u) << out;
    auto label = [&](size_t i) {
        const ETpuSymbolRef* s = context->Tags()[i].Label(EIF_BAF_13_0);
        return s ? s->scope + "|" + s->name : std::string("<none>");
    };
    char three[256];
    Text::MangleName3("Pwm", "Run", "Inner", three, sizeof three);
    // The goto finds Inner among the symbols of Run, so the destination gets the name made of
    // class, function and label.
    EXPECT_EQ(label(0), "Pwm|" + std::string(three));
    EXPECT_EQ(label(1), "Pwm|Helper"); // a call out of the function stays as written
    // The function's own label is no label inside itself, so its name is formed with an empty
    // function part.
    Text::MangleName3("Pwm", "", "Run", three, sizeof three);
    EXPECT_EQ(label(2), "Pwm|" + std::string(three));
    EXPECT_EQ(label(3), "Pwm|Outside");
    EXPECT_TRUE(
        Said("t.sta:1: warning: [61255] The goto leaves the function (not-optimizeable or analyzable)"))
        << out;
    // Only the goto to Outside warns. The call to Helper also leaves the function, but a call
    // comes back and is allowed to.
    EXPECT_EQ(helper.warnings, 1);
    // The object holds 0 in the destination; the linker adds the label.
    EXPECT_NE(FieldTexts(context->Tags()[0].word).find("BAF[13:0]=0x0,"), std::string::npos);

    // The first opcode of a mimicked function without its label gets one made up.
    setup = [](Asm_Parse_Context& c) { c.SetMimicFunction("F"); };
    // Two opcodes follow, though only the first lacks its label; the check on the label list below
    // shows that no second name is made up.
    Parse("nop;;\nnop;;");
    EXPECT_TRUE(
        Said("t.sta:1: error: [18290] The required code label following #pragma mimic_c_func_start is "
             "missing"))
        << out;
    ASSERT_EQ(context->Labels().size(), 1u);
    EXPECT_EQ(context->Labels()[0],
              (std::pair<std::string, uint32_t>{"__FILL_IN_FOR_MISSING_FUNC_LABEL_0", 0}));

    // After "using {" without a label the first opcode warns, once.
    setup = [](Asm_Parse_Context& c) { c.SetUsingOpen(true, false); };
    Parse("nop;;\nnop;;");
    EXPECT_TRUE(
        Said("t.sta:1: warning: [51074] Following a 'using {' there generally should be a code-label prior "
             "to any opcode"))
        << out;
    EXPECT_EQ(helper.warnings, 1);
    // A label before the first opcode is what the warning asks for, so nothing is said. The hook
    // is still the one that opens the using block.
    Parse("here: nop;;");
    EXPECT_EQ(helper.warnings, 0);
    setup = nullptr;
}

// Calls the action directly on the context that SetUp() made, so the symbols are placed by hand
// and the field is read back from the opcode still under construction.
TEST_F(Grammar_Test, AddressOfAnOperand) {
    Asm_Symbol label;
    label.cls = "Pwm";
    label.name = "Entry";
    Asm_Symbol other;
    other.name = "Table";
    other.kind = Asm_Symbol::OTHER;
    context->Symbols() = {label, other};
    context->SetCurrentClass("Pwm");
    // The name is given without its class. It is resolved in the current class and stored under
    // its mangled name.
    context->SetAddressOfOperand("Entry", 8);
    const ETpuSymbolRef* s = context->Opcode().GetFieldSymbol(EIF_BBS);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->scope, "Pwm");
    EXPECT_EQ(s->name, "_Pwm_OV613E_Entry_");
    // The offset of 8 is kept with the symbol and not added to the field, since the address it
    // belongs to is not known yet.
    EXPECT_EQ(s->offset, 8);
    EXPECT_TRUE(context->Opcode().HasImmediate());
    // The immediate holds a fixed placeholder in the meantime, which marks the operand as present
    // until the label's address is filled in.
    EXPECT_EQ(context->Opcode().RawValue(EIF_BBS), Asm_Parse_Context::LABEL_PLACEHOLDER);

    context->SetAddressOfOperand("Missing", 0);
    EXPECT_TRUE(Said("[65651] Missing is not a known reference in this scope")) << out;
    helper.ResetCounts();
    // The name exists this time, but its kind is not one whose address can be taken, so the
    // message differs from that for an unknown name.
    context->SetAddressOfOperand("Table", 0);
    EXPECT_TRUE(Said("[24258] Cannot take address of Table")) << out;
}

// The repairs and checks before the fit, on opcodes set field by field.
TEST_F(Grammar_Test, PostParseFixupRules) {
    struct Case {
        const char* fields;
        int32_t id;         // -1: no failure
        // Compared field by field with an opcode built from this text; fields it does not mention
        // may hold anything.
        const char* after;  // fields that must then be present ("" for none)
        const char* absent; // a field that must then be gone
    };
    // Carry-in with an empty B side becomes the immediate 1, as p + 0 + 1 is p + 1. An inverted
    // empty B side becomes 0xFFFFFF, all 24 bits of zero flipped. Shifts by 8 and 16 turn into the
    // codes 2 and 3, a shift by 1 moves into the adder's own shift, and a shift by 3 is refused.
    // The immediates 0x120000 and 0x800000, with their set bits in one byte, pass for a multiply,
    // but 0x12345, spread over three, does not.
    const Case cases[] = {
        {"RD=return", -1, "", ""},
        {"ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB; ERTB_EQ_MATCHB=ertB=matchB; ABD=a; ALU=Add; ABS=p", -1,
         "BBS=p; ABS=((U8) 0)", "ERTB_EQ_MATCHB"},
        {"ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB; ERTB_EQ_MATCHB=ertB=matchB; ABD=a; ALU=Add; ABS=p; "
         "BBS=diob",
         28862, "", ""},
        {"ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB; ERTB_EQ_MATCHB=ertB=matchB; ABD=a; ALU=Add; ABS=tcr1",
         27872, "", ""},
        {"ERTA_EQ_MATCHA=ertA=matchA, ertB=matchB", 48844, "", ""},
        {"ERTB_EQ_MATCHB=ertB=matchB", 17441, "", ""},
        {"ABD=a; ALU=Add; ABS=p; CIN=Carry in = 1", -1, "BBS=#1", "CIN"},
        {"ABD=a; ALU=*U8; ABS=p; CIN=Carry in = 1", -1, "BBS=#1", "CIN"},
        {"ABD=a; ALU=*U8; ABS=p; CIN=Carry in = 1; BINV=B-Bus is inverted", -1, "CIN=Carry in = 1", ""},
        {"ABD=a; ALU=DivU8; ABS=p; BBS=#0", 26620, "", ""},
        {"ABD=a; ALU=*S8; ABS=p; BBS=#0x12345", 30399, "", ""},
        {"ABD=a; ALU=*S8; ABS=p; BBS=#0x120000", -1, "", ""},
        {"ABD=a; ALU=*U8; ABS=p; BBS=#0x800000", -1, "", ""},
        {"ABD=a; ALU=Bit<>CFlag; ABS=p; BBS=#3; CIN=Carry in = 1", 29882, "", ""},
        {"ABD=a; ALU=|Val|; ABS=p; BBS=diob", 46014, "", ""},
        {"ABD=a; ALU=|Val|; ABS=p; CIN=Carry in = 1", 22872, "", ""},
        {"ABD=a; ALU=|Val|; ABS=p; BINV=B-Bus is inverted", 85938, "", ""},
        {"ABD=a; ALU=BitSet; ABS=p; BBS=#2; CIN=Carry in = 1", 91169, "", ""},
        {"ABD=a; ALU=BitClr; ABS=p; BBS=#2; CIN=Carry in = 1", 43154, "", ""},
        {"ABD=a; ALU=<<; ABS=diob; BBS=sr", 69476, "", ""},
        {"ABD=a; ALU=<<; ABS=diob; BBS=sr; CIN=Carry in = 1; BINV=B-Bus is inverted", 69476, "", ""},
        {"ABD=a; ALU=<<; ABS=diob; BBS=sr; CIN=Carry in = 1", -1, "BBS=sr", "CIN"},
        {"ABD=a; ALU=>>; ABS=diob; BBS=#3", 94159, "", ""},
        {"ABD=a; ALU=<<; ABS=diob; BBS=#1", -1, "ALU=+,<<1; BBS=#0", ""},
        {"ABD=a; ALU=>>R; ABS=diob; BBS=#1", -1, "ALU=+,>>R1; BBS=#0", ""},
        {"ABD=a; ALU=>>; ABS=diob; BBS=#8", -1, "ALU=>>; BBS=#2", ""},
        {"ABD=a; ALU=<<; ABS=diob; BBS=#16", -1, "BBS=#3", ""},
        {"ABD=a; ALU=|; ABS=p; CIN=Carry in = 1", -1, "BBS=#1", "CIN"},
        {"ABD=a; ALU=*U8; ABS=p; BBS=#5; CCS=SampleFlags", 55815, "", ""},
        {"ABD=a; ALU=Add; ABS=((u24) 0); BINV=B-Bus is inverted", -1, "BBS=#0xFFFFFF", "BINV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // The fields of the opcode add up from call to call, so each row needs a new context;
        // otherwise a leftover field could clash with the row's own.
        Fresh(ASM_SYNTAX_ORV);
        fit_test::Set(context->Opcode(), c.fields);
        const char* text = "";
        int32_t id = 0;
        // On failure the call returns 1 and gives the message and its number through the two
        // arguments. It prints nothing itself, so the test reads those and not the collected
        // output.
        const int32_t result = context->PostParseFixup(text, id);
        EXPECT_EQ(result, c.id < 0 ? 0 : 1) << text;
        if (c.id >= 0) {
            EXPECT_EQ(id, c.id) << text;
            // After a failure the state of the fields is not checked, so it should not be relied
            // on.
            continue;
        }
        if (*c.after) {
            const ETpuOpcode want = fit_test::Op(c.after);
            for (int32_t f = 1; f < kETpuFieldCount; ++f) {
                // Only fields named in the expected text are compared. Both the chosen value and
                // the raw bits are checked, as an immediate such as #1 is told apart from #2 by
                // its raw bits.
                if (!want.HasField(f))
                    continue;
                EXPECT_TRUE(context->Opcode().HasField(f)) << f;
                EXPECT_EQ(context->Opcode().Slot(f).value, want.Slot(f).value) << f;
                EXPECT_EQ(context->Opcode().RawValue(f), want.RawValue(f)) << f;
            }
        }
        if (*c.absent) {
            EXPECT_FALSE(context->Opcode().HasField(fit_test::FieldByName(c.absent)));
        }
    }
    // A return in a code fragment.
    setup = [](Asm_Parse_Context& c) { c.SetFragment(true); };
    Parse("seq return, flush;;");
    setup = nullptr;
    EXPECT_TRUE(Said("[23983] A 'seq return' has been encountered within a code fragment (not allowed.)"))
        << out;
    EXPECT_TRUE(context->Tags().empty());
}

// A RAM access of a named variable: the opcode's fields as the variable lists say.
TEST_F(Grammar_Test, RamOperandsOfVariables) {
    // Kept as a function object because it is used in two ways: called on a context from Fresh(),
    // and installed as the hook for the parse at the end.
    auto vars = [](Asm_Parse_Context& c) {
        auto add = [&](const char* cls, const char* name, int32_t kind, int32_t address, bool engine) {
            Asm_Symbol s;
            s.cls = cls;
            s.name = name;
            s.kind = kind;
            s.address = address;
            s.engine = engine;
            c.Symbols().push_back(s);
        };
        add("Pwm", "Duty", Asm_Symbol::VAR24, 8, false);
        add("Pwm", "Wide", Asm_Symbol::VAR32, 12, false);
        add("Pwm", "Byte", Asm_Symbol::VAR8, 16, false);
        // The addresses are in bytes. A seven-bit word address reaches 127, and 127 * 4 is 508, so
        // this variable sits on the last channel word and any step beyond it overflows.
        add("Pwm", "Last", Asm_Symbol::VAR24, 508, false);
        add("Other", "Far", Asm_Symbol::VAR24, 0, false);
        add("", "Count", Asm_Symbol::VAR32, 20, false);
        // Global variables have an eight-bit word address, so their last word is at 255 * 4 =
        // 1020. The engine variable below is back to seven bits and to 508.
        add("", "Top", Asm_Symbol::VAR24, 1020, false);
        add("", "Eng", Asm_Symbol::VAR24, 508, true);
        add("", "Code", Asm_Symbol::CODE_LABEL, 0, false);
        c.SetCurrentClass("Pwm");
        c.SetUsingOpen(true, true);
    };
    struct Case {
        const char* access; // the RAM fields set before the operand
        const char* name;
        int32_t offset;
        const char* message; // empty: accepted
        int32_t field;
        // The expected content of the address field, in words of four bytes. It covers the offset
        // only.
        uint32_t word;
        int32_t rsiz;
    };
    // The field does not contain the variable's own address: Duty is at byte 8, yet with offset 0
    // the field is 0 and with offset 4 it is 1. Count with offset 8 gives 2. When the access names
    // no size, diob implies 24 bits and a write of zero takes the size of the variable, while p
    // alone leaves it open and is an error.
    const Case cases[] = {
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Duty", 0, "", EIF_AID_6_0, 0,
         EIV_RSIZ_INT24},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Duty", 4, "", EIF_AID_6_0, 1,
         EIV_RSIZ_INT24},
        {"RW=Read from parameter RAM; PD=diob parameter RAM access", "Duty", 0, "", EIF_AID_6_0, 0,
         EIV_RSIZ_INT24},
        {"RW=Write to parameter RAM; ZRO=Use 0 instead of PRAM", "Wide", 0, "", EIF_AID_6_0, 0,
         EIV_RSIZ_INT32},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int32", "Count", 8, "", EIF_AID_7_0, 2,
         EIV_RSIZ_INT32},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Eng", 0, "",
         EIF_AID_6_0_ENGINE, 0, EIV_RSIZ_INT24},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int8", "Byte", 0, "", EIF_AID_6_0, 0,
         EIV_RSIZ_INT8},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int8", "Wide", 0,
         "[14434] Access of variable 'Wide' is 32-bits and therefore must use p31_0", 0, 0, 0},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int32", "Duty", 0,
         "[22847] Access of variable 'Duty' is 24-bits and therefore must use p or diob", 0, 0, 0},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Byte", 0,
         "[64637] Access of variable 'Byte' is 8-bits and therefore must use p31_24", 0, 0, 0},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Last", 4,
         "[58660] Channel Variable Address Overflow", 0, 0, 0},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Last", 0, "", EIF_AID_6_0, 0,
         EIV_RSIZ_INT24},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Top", 4,
         "[68083] Global Variable Address Overflow", 0, 0, 0},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Eng", 4,
         "[31576] Engine Variable Address Overflow", 0, 0, 0},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Other::Far", 0,
         "[62931] Channel variable Other::Far\naccessed from a different using {} region (Pwm!=Other)", 0, 0,
         0},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Nothing", 0,
         "[25201] Unrecognized RAM variable, Nothing", 0, 0, 0},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Code", 0,
         "[25201] Non-variable reference 'Code' used in RAM operation", 0, 0, 0},
        // Nothing gives this access a size: a positioned error, not the internal diagnostics.
        {"RW=Read from parameter RAM; PD=p parameter RAM access", "Duty", 0,
         "[31851] The size of the access of variable 'Duty' is not known", 0, 0, 0},
        // An offset that breaks the alignment of the access.
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24", "Duty", 2,
         "A 24-bit access address modulo 4 must be 1 (1, 5, 9, ...)", 0, 0, 0},
        {"RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int32", "Count", 2,
         "A 32-bit access must be double even (0, 4, 8, ...)", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " + " + std::to_string(c.offset));
        // A new context has no symbols, so the variables have to be added again after each call of
        // Fresh().
        Fresh(ASM_SYNTAX_ORV);
        vars(*context);
        // The access has to be set before the operand, because its size and direction decide
        // whether the variable fits.
        fit_test::Set(context->Opcode(), c.access);
        const int32_t result = context->SetRamLabel(c.name, c.offset);
        if (*c.message) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(Said(c.message)) << out;
            continue;
        }
        EXPECT_EQ(result, 0) << out;
        const ETpuOpcode& op = context->Opcode();
        EXPECT_TRUE(op.HasField(c.field));
        EXPECT_EQ(op.RawValue(c.field), c.word);
        EXPECT_TRUE(op.HasValue(c.rsiz));
        const ETpuSymbolRef* s = op.GetFieldSymbol(c.field);
        ASSERT_NE(s, nullptr);
        // The symbol keeps the full offset in bytes, even though the field holds it divided by
        // four.
        EXPECT_EQ(s->offset, c.offset);
        const std::string name = std::string(c.name);
        // Looks for the plain name inside the stored one, as channel variables are stored mangled
        // and global ones are not.
        EXPECT_NE(s->name.find(name), std::string::npos) << s->name;
    }
    // The label of a channel variable carries its class, mangled; a global one is named as it is.
    Fresh(ASM_SYNTAX_ORV);
    vars(*context);
    fit_test::Set(context->Opcode(), "RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24");
    context->SetRamLabel("Duty", 0);
    EXPECT_EQ(context->Opcode().GetFieldSymbol(EIF_AID_6_0)->name, "_Pwm_OV613E_Duty_");
    EXPECT_EQ(context->Opcode().GetFieldSymbol(EIF_AID_6_0)->scope, "Pwm");

    // Outside every using block.
    Fresh(ASM_SYNTAX_ORV);
    vars(*context);
    // Comes after the variables are added, because that step also opens the using block of class
    // Pwm, which this case has to undo.
    context->SetUsingOpen(false, false);
    context->SetCurrentClass(Asm_Parse_Context::GLOBAL_CLASS);
    fit_test::Set(context->Opcode(), "RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int24");
    // The variable is named with its class, so it is found. What is refused is the access to a
    // channel variable while no class is current.
    context->SetRamLabel("Pwm::Duty", 0);
    EXPECT_TRUE(Said("[16899] Channel variable Duty accessed outside of a 'using Pwm { <code> }' region"))
        << out;

    // Through the statements.
    setup = vars;
    // The first statement joins a RAM access to a channel action, so both must fit in one opcode.
    // The second uses a plain number for its address.
    EXPECT_EQ(Parse("ram p = Duty + 4; chan set ChannelFlag0;;\nram *((global int32 *) 0x8) = p31_0;;"), 0)
        << out;
    ASSERT_EQ(context->Tags().size(), 2u);
    const ETpuSymbolRef* s = nullptr;
    // Which format the packed opcode gets decides whether the address field has seven bits or
    // three, so the symbol is looked for in both.
    for (int32_t f : {EIF_AID_6_0, EIF_AID_2_0})
        if (!s)
            s = context->Tags()[0].Label(f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->offset, 4);
    EXPECT_EQ(FieldTexts(context->Tags()[0].word).find("RSIZ=int24") != std::string::npos, true);
    setup = nullptr;
}

TEST_F(Grammar_Test, NumericRamAddresses) {
    struct Case {
        const char* text;
        const char* message;
        const char* fields;
    };
    // A 24-bit access starts one byte into its word, so address 5 is word (5 - 1) / 4 = 1 and 0x11
    // is word 4. 0x1FD is word 127, the largest that seven bits hold, and 0x201 would be word 128.
    // Accesses of 32 and 8 bits start on the word itself, which is why 6 and 2 are refused.
    const Case cases[] = {
        {"ram p = *((channel int24 *) 5);;", "", "AID[6:0]=0x1"},
        {"ram p = *((channel int24 *) 4);;",
         "[63226] Twenty four bit RAM accesses must be alligned on a single-odd address boundary\nSuch as "
         "addressess "
         "1, 5, 9, 0xD, 0x11, etc ...",
         ""},
        {"ram p31_0 = *((global int32 *) 6);;",
         "[14591] Thirty two bit RAM accesses must be alligned on a double-even address boundary", ""},
        {"ram p31_24 = *((channel int8 *) 2);;",
         "[48214] Eight-bit (byte) RAM accesses must be alligned on a double-even address boundary", ""},
        {"ram *((channel int24 *) 0x1FD) = p;;", "", "AID[6:0]=0x7F"},
        {"ram *((channel int24 *) 0x201) = p;;", "Constant exceeds maximum allowed by field", ""},
        {"ram *((channel int24 *) 0xD) = 5;;",
         "[15438] Only valid number here is zero (because it is a RAM and not an ALU)", ""},
        // The register gives no size here.
        {"ram diob = prm0x10;;", "[31851] The size of this RAM access is not known", ""},
        {"ram p = prm0x11;;", "", "AID[6:0]=0x4"},
    };
    for (const Case& c : cases) {
        Parse(c.text);
        if (*c.message) {
            EXPECT_TRUE(Said(c.message)) << c.text << "\n" << out;
            // A refused address can bring further errors from the same statement, so only the
            // presence of one is required.
            EXPECT_GE(helper.errors, 1);
        } else {
            EXPECT_EQ(helper.errors, 0) << c.text << "\n" << out;
            ASSERT_EQ(context->Tags().size(), 1u) << c.text;
            EXPECT_NE(FieldTexts(context->Tags()[0].word).find(c.fields), std::string::npos)
                << FieldTexts(context->Tags()[0].word);
        }
    }
    // An 8-bit access at 2 is refused and still takes the word address 0.
    Fresh(ASM_SYNTAX_ORV);
    // The action is called directly, so that the field can be read from the opcode under
    // construction after the error.
    fit_test::Set(context->Opcode(), "RW=Read from parameter RAM; PD=p parameter RAM access; RSIZ=int8");
    context->SetRamAddress(2, EIF_AID_6_0);
    EXPECT_TRUE(Said("[48214]")) << out;
    EXPECT_TRUE(context->Opcode().HasField(EIF_AID_6_0));
    // Byte 2 lies in the first word: 2 / 4 gives 0 in whole numbers.
    EXPECT_EQ(context->Opcode().RawValue(EIF_AID_6_0), 0u);
}

} // namespace
