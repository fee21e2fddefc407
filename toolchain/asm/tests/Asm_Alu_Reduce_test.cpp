// The ALU operand reduction: constant folding in 24 bits, bus finding, the three pattern tables
// reached by own-syntax expressions, the errors, the trace and the single-register query.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/Asm_Alu_Reduce.h"
#include "toolchain/asm/Asm_Alu_Statement.h"
#include "toolchain/asm/Asm_Scanner.h"
#include "toolchain/asm/BisonHelper.h"
#include "toolchain/asm/tests/Asm_Alu_Rows.h"
#include "toolchain/asm/tests/Asm_Code_Support.h"
#include "toolchain/fitting/ETpuFit.h"

namespace {

// One folding row: the operator token, two operands as 24-bit patterns, the expected result and
// whether the fold must report a zero divisor. Negative numbers are written in two's complement,
// so 0xFFFFFF is -1 and 0xFFFFF6 is -10.
struct Fold_Case {
    int32_t op;
    uint32_t c1, c2, expected;
    bool divideByZero;
};

TEST(Alu_Fold, TwentyFourBitSignedArithmetic) {
    // The product of 0x7FFFFF with itself is 2^46 - 2^24 + 1, whose low 24 bits are 1. When
    // 0x800001 turns right by 4, its low digit goes to the top as 0x100000 and the rest moves down
    // to 0x080000, together 0x180000. A zero divisor still has a fixed result, 0xFFFFFF, beside
    // the flag.
    const Fold_Case cases[] = {
        {'+', 0xFFFFFF, 2, 1, false},               // -1 + 2
        {'-', 1, 2, 0xFFFFFF, false},               // 1 - 2
        {'*', 0x7FFFFF, 0x7FFFFF, 0x000001, false}, // past 32 bits, kept to 24
        {'*', 0xFFFFFF, 0xFFFFFF, 1, false},        // -1 * -1
        {'/', 0xFFFFF6, 3, 0xFFFFFD, false},        // -10 / 3 truncates toward zero
        {'%', 0xFFFFF6, 3, 0xFFFFFF, false},        // -10 % 3
        {'/', 10, 0, 0xFFFFFF, true},
        {'%', 10, 0, 0xFFFFFF, true},
        {'&', 0xF0F0F0, 0x0FFFF0, 0x00F0F0, false},
        {'|', 0xF00000, 0x00000F, 0xF0000F, false},
        {'^', 0xFFFFFF, 0x0F0F0F, 0xF0F0F0, false},
        {TK_SHL, 1, 16, 0x010000, false},
        {TK_SHL, 1, 23, 0x800000, false},
        {TK_SHL, 1, 24, 0, false},              // a count above 23 gives 0
        {TK_SHL, 1, 33, 2, false},              // the count is taken modulo 32
        {TK_SHR, 0x800000, 4, 0xF80000, false}, // arithmetic
        {TK_SHR, 0x800000, 24, 0, false},
        {TK_ROR, 0x000010, 4, 0x000001, false},
        {TK_ROR, 0x000001, 1, 0x800000, false},
        {TK_ROR, 0x800001, 4, 0x180000, false},  // bit 23 set: the plain value turns, no sign comes in
        {TK_ROR, 0xC00000, 25, 0x600000, false}, // modulo 24
        {TK_ROR, 0x123456, 24, 0x123456, false},
    };
    for (const Fold_Case& c : cases) {
        // A fresh flag per row, so that the zero divisor of one row can't be read as that of the
        // next.
        bool zero = false;
        EXPECT_EQ(AsmAluFold(c.op, c.c1, c.c2, zero), c.expected)
            << c.op << " " << std::hex << c.c1 << " " << c.c2;
        EXPECT_EQ(zero, c.divideByZero);
    }
    // The last argument chooses addition (true) or subtraction (false). 5 + 0xFFFFFB is 5 - 5 = 0;
    // 0x800000 - 1 steps below the smallest signed 24-bit value and wraps to the largest,
    // 0x7FFFFF.
    EXPECT_EQ(AsmAluFoldSum(5, 0xFFFFFB, true), 0u);
    EXPECT_EQ(AsmAluFoldSum(0x800000, 1, false), 0x7FFFFFu);
}

// An expression of the own syntax, reduced on a fresh opcode.
class Alu_Reduce : public ::testing::Test {
protected:
    void SetUp() override {
        helper.syntax = ASM_SYNTAX_ORV;
        helper.style = ASM_STYLE_GNU;
        helper.SetConsole([this](std::string_view t) { out.append(t); });
        etpu_fit::SetETpuVersion(2);
    }
    // The reduction's result, or -1 when the words are no expression.
    int32_t Reduce(const std::string& expression, int32_t verbosity = 0) {
        // The opcode, the console text and the message counts start clean, but the operand list is
        // not cleared here: this relies on the reduction before having emptied it.
        op.Reset();
        out.clear();
        helper.ResetCounts();
        Asm_Scanner scanner(helper);
        scanner.PushText(expression, "t.sta");
        std::vector<Asm_Parse_Context::Token> words;
        Asm_Token_Value v;
        for (int32_t token = scanner.Lex(v); token != 0; token = scanner.Lex(v))
            words.push_back({token, v.number, v.text});
        const Asm_Parse_Context::Token* stop = nullptr;
        // The words go in as written and arrive in operands in postfix order: p + 4 - 4 is stored
        // as p 4 + 4 -. A conversion that fails may have stored some tokens already, so the list
        // is cleared before returning.
        if (!AsmAluPostfix(words.data(), words.data() + words.size(), operands, stop)) {
            operands.ClearAluOperands();
            return -1;
        }
        // The 7 and the text are the line number and statement that the trace prints as "[007] alu
        // a = ...;;". The result is 0 for a list that was fully reduced and 1 when operands are
        // left or the list had overflowed.
        return operands.ReduceAluOperands(verbosity, helper, op, 7, "alu a = ...;;");
    }
    std::string Text(int32_t field) const {
        int32_t value = 0;
        // A field without a value reads as an empty string, which keeps "no B source" apart from a
        // B source of 0x0.
        if (op.GetFieldValue(field, value) != 0)
            return "";
        // The value id is the same for every immediate, so the number itself is taken from the raw
        // field.
        if (field == EIF_BBS && value == EIV_BBS_IMM) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%X", op.RawValue(EIF_BBS));
            return text;
        }
        const char* text = TheETpuTables().ValueText(value);
        // A value without a short text is shown by its table description, so expected strings can
        // be of either form.
        return text && *text ? text : TheETpuTables().ValueEntry(value)->description;
    }

    BisonHelper helper;
    std::string out;
    Asm_Alu_Operands operands;
    ETpuOpcode op;
};

TEST_F(Alu_Reduce, EveryRowOfTheThreeTables) {
    for (const Row_Case& r : kRows) {
        SCOPED_TRACE(r.expression);
        // A row that doesn't reduce ends the test here, since the field checks below would read an
        // incomplete opcode.
        ASSERT_EQ(Reduce(r.expression), 0) << out;
        EXPECT_EQ(helper.errors, 0) << out;
        const std::string abs = Text(EIF_ABS);
        EXPECT_EQ(abs, r.abs);
        EXPECT_EQ(Text(EIF_BBS), r.bbs);
        EXPECT_EQ(Text(EIF_ALU), r.alu);
        EXPECT_EQ(op.HasValue(EIV_CIN_1), r.cin);
        EXPECT_EQ(op.HasValue(EIV_BINV_INVERTED), r.binv);
        // The marks "8" and "16" stand for the two size overrides; with another mark the field
        // must be unset.
        EXPECT_EQ(Text(EIF_ASCE), std::string(r.asce) == "8"    ? "A-Bus 8-bit size override"
                                  : std::string(r.asce) == "16" ? "A-Bus 16-bit size override"
                                                                : "");
        // "s" and "u" select one sign extension each; a row with neither mark must leave both
        // unset.
        EXPECT_EQ(op.HasValue(EIV_SEXT_SIGNED), std::string(r.sext) == "s");
        EXPECT_EQ(op.HasValue(EIV_SEXT_UNSIGNED), std::string(r.sext) == "u");
        EXPECT_EQ(operands.Size(), 0u);
    }
}

TEST_F(Alu_Reduce, EdgeCases) {
    // p + 4 - 4: the constants cancel, the 0 and its + vanish.
    EXPECT_EQ(Reduce("p + 4 - 4"), 0);
    EXPECT_EQ(Text(EIF_ABS), "p");
    EXPECT_EQ(Text(EIF_BBS), "");
    // The register left alone on the A bus is still given the Add operation, with no B source.
    EXPECT_EQ(Text(EIF_ALU), "Add");
    // 10 / 0 reports 52836 and goes on with 0xFFFFFF.
    EXPECT_EQ(Reduce("10 / 0"), 0);
    EXPECT_NE(out.find("Attempt to divide by zero"), std::string::npos) << out;
    EXPECT_EQ(Text(EIF_BBS), "0xFFFFFF");
    // A constant shifted by 24 folds to 0.
    EXPECT_EQ(Reduce("p + (1 << 24)"), 0);
    EXPECT_EQ(Text(EIF_BBS), "");
    EXPECT_EQ(Text(EIF_ALU), "Add");
    EXPECT_EQ(Reduce("p + (0x10 >>R 4)"), 0);
    // 0x10 turned right by 4 is 1, and an added 1 is done by the carry in instead of an immediate,
    // which leaves the B bus unset.
    EXPECT_EQ(Text(EIF_BBS), "");
    EXPECT_TRUE(op.HasValue(EIV_CIN_1)); // p + 1
    // Two registers with a trailing 1: carry in.
    EXPECT_EQ(Reduce("p + a + 1"), 0);
    // Three operands fit into one opcode because each has its own place: p on the A bus, a on the
    // B bus and the 1 in the carry.
    EXPECT_EQ(Text(EIF_ABS), "p");
    EXPECT_EQ(Text(EIF_BBS), "a");
    EXPECT_TRUE(op.HasValue(EIV_CIN_1));
    EXPECT_EQ(Text(EIF_ALU), "Add");
    // b has no B-bus form: it stays, and its constant is taken apart from the A source.
    EXPECT_EQ(Reduce("a + b + 1"), 1);
    EXPECT_NE(out.find("ALU Source is over-specified"), std::string::npos) << out;
    // Three registers: one is left.
    EXPECT_EQ(Reduce("p + a + tcr1"), 1);
    EXPECT_EQ(Reduce("p * ((s8) b)"), 1);
    // A second B register fails the statement, and a register is left.
    EXPECT_EQ(Reduce("p + a + sr"), 1);
    // Refused is separate from the return value. Here both report the failure, but a refused field
    // can also come with a result of 0, as in the next test, so a caller has to look at both.
    EXPECT_TRUE(operands.Refused());
    EXPECT_NE(out.find("already been specified"), std::string::npos) << out;
    // The bus of ((u24) 0) with a B register after it.
    EXPECT_EQ(Reduce("((u24) 0) + diob"), 0);
    // A zero with a cast is an A-bus source of its own and does not vanish as the plain 0 of p + 4
    // - 4 does, so diob goes to the B bus.
    EXPECT_EQ(Text(EIF_ABS), "((u24) 0)");
    EXPECT_EQ(Text(EIF_BBS), "diob");
    EXPECT_EQ(Reduce("((U8) 0) + nil"), 0);
    EXPECT_EQ(Text(EIF_ABS), "((U8) 0)");
    // nil is placed on the B bus as the immediate 0x0, while a constant that folds to 0 leaves
    // that field unset.
    EXPECT_EQ(Text(EIF_BBS), "0x0");
    // Not an expression.
    EXPECT_EQ(Reduce("p + + ("), -1);
}

TEST_F(Alu_Reduce, RefusedFieldsAreErrorsOfTheStatement) {
    const char* message = nullptr;
    op.Reset();
    Reduce("p + 5"); // resets; now set BBS by hand first
    op.Reset();
    ASSERT_EQ(op.SetFieldValue(EIV_BBS_SR, message), 0);
    // The tokens are appended by hand in postfix order, the operator after its two operands.
    operands.Append(KW_P, "p");
    operands.Append(TK_NUMBER, 5, "5");
    operands.Append('+', "+");
    // The result is 0 because the tokens themselves reduce completely. The failure is in the B-bus
    // field, which already holds sr and can't also take the immediate 5.
    EXPECT_EQ(operands.ReduceAluOperands(0, helper, op, 1, ""), 0);
    EXPECT_TRUE(operands.Refused());
    EXPECT_NE(out.find("The sub-instruction field has already been set"), std::string::npos) << out;
    // The list is filled without Reduce here, so the console, the counts and the opcode have to be
    // reset by hand.
    out.clear();
    helper.ResetCounts();
    op.Reset();
    ASSERT_EQ(op.SetFieldValue(EIV_ALU_OR, message), 0);
    // A lone register asks for Add, as p + 4 - 4 does above, and that meets the EIV_ALU_OR already
    // in the ALU field.
    operands.Append(KW_P, "p");
    EXPECT_EQ(operands.ReduceAluOperands(0, helper, op, 1, ""), 0);
    EXPECT_TRUE(operands.Refused());
    EXPECT_NE(
        out.find(
            "The requested field value goes in a sub-instruction field that has already been specified."),
        std::string::npos)
        << out;
}

TEST_F(Alu_Reduce, TheListHoldsAThousandTokens) {
    for (size_t i = 0; i < Asm_Alu_Operands::CAPACITY; ++i)
        EXPECT_TRUE(operands.Append(TK_NUMBER, 1, "1"));
    // The token past the capacity is not stored, and the list remembers the overflow until it is
    // reduced or cleared.
    EXPECT_FALSE(operands.Append('+', "+"));
    EXPECT_EQ(operands.Size(), Asm_Alu_Operands::CAPACITY);
    EXPECT_TRUE(operands.Overflowed());
    // An overflowed list lacks part of its expression, so it gives 1 whatever it holds. The
    // reduction must also empty it and drop the overflow mark, or the next statement would inherit
    // both.
    EXPECT_EQ(operands.ReduceAluOperands(0, helper, op, 1, ""), 1);
    EXPECT_EQ(operands.Size(), 0u);
    EXPECT_FALSE(operands.Overflowed());
    // Through the expression: 600 terms make 1199 tokens.
    std::string expression = "p";
    for (int32_t i = 0; i < 600; ++i)
        expression += " + 1";
    // The result is 1 and not -1: the conversion succeeds even past the capacity, and it is the
    // reduction that fails. The short expression after it shows that the list is usable again.
    EXPECT_EQ(Reduce(expression), 1);
    EXPECT_EQ(Reduce("p + 1"), 0);
}

TEST_F(Alu_Reduce, SingleRegisterSource) {
    // Starting from -1 shows that the query itself writes abs. A result of 0 with abs 0 means that
    // there is no register, as for the empty list and the lone number below.
    int32_t abs = -1;
    EXPECT_EQ(operands.GetSingleRegisterSource(abs), 0);
    EXPECT_EQ(abs, 0);
    operands.Append(KW_TCR1, "tcr1");
    EXPECT_EQ(operands.GetSingleRegisterSource(abs), 0);
    EXPECT_EQ(abs, EIV_ABS_TCR1);
    operands.ClearAluOperands();
    operands.Append(TK_NUMBER, 4, "4");
    EXPECT_EQ(operands.GetSingleRegisterSource(abs), 0);
    EXPECT_EQ(abs, 0);
    operands.Append('+', "+");
    // Two entries are no longer a single source, so the query fails, even though neither is a
    // register.
    EXPECT_EQ(operands.GetSingleRegisterSource(abs), 1);
    operands.ClearAluOperands();
    EXPECT_EQ(operands.Size(), 0u);
}

TEST_F(Alu_Reduce, TraceByVerbosity) {
    // Level 6 is still silent; the reduction's trace starts at 7.
    Reduce("p + 4 - 4", 6);
    EXPECT_EQ(out, "");
    Reduce("p + 4 - 4", 7);
    // Level 7 prints the line, the statement and the postfix list, a number as its source text
    // followed by its value.
    EXPECT_EQ(out, "\n[007] alu a = ...;;\np 4=0x4 + 4=0x4 - \n");
    Reduce("p + 4 - 4", 8);
    // Level 8 adds the list after each stage. In its second line the subtracted 4 keeps its text,
    // but its value is now 0xFFFFFC, -4 in 24 bits, and its - has become a +.
    EXPECT_EQ(out, "\n[007] alu a = ...;;\np 4=0x4 + 4=0x4 - \n"
                   "p 4=0x4 + 4=0xFFFFFC + \n"
                   "p \n"
                   "Finding Buses ...\nA_BUS_SRC \n"
                   "Reducing A-Bus ...\nA_BUS_SRC \n"
                   "Reducing B-Bus ...\nA_BUS_SRC \n"
                   "Reducing operation ...\n<FullyReduced>\n"
                   "Remainder ...\n<FullyReduced>\n");
    // A replaced carry flag reads as its kind.
    Reduce("p + cFlag", 8);
    EXPECT_NE(out.find("Reducing B-Bus ...\nA_BUS_SRC c (flag) \n"), std::string::npos) << out;
    // Level 9 also names the steps within the folding, such as the one that turns subtractions
    // into additions.
    Reduce("p + 4 - 4", 9);
    EXPECT_NE(out.find("p 4=0x4 + 4=0x4 - \nRemoving Subtracts ...\np 4=0x4 + 4=0xFFFFFC + \n"),
              std::string::npos)
        << out;
}

// Whole statements through the grammar and the fitting.
class Alu_Statement : public ::testing::Test {
protected:
    void SetUp() override {
        helper.style = ASM_STYLE_GNU;
        helper.SetConsole([this](std::string_view t) { out.append(t); });
        etpu_fit::SetETpuVersion(2);
    }
    void Parse(const std::string& text, int32_t syntax = ASM_SYNTAX_ORV) {
        helper.syntax = syntax;
        helper.ResetCounts();
        out.clear();
        source = text;
        // The old context was built on the old scanner, so it is destroyed first; otherwise it
        // would outlive the scanner that it reads from.
        context.reset();
        scanner = std::make_unique<Asm_Scanner>(helper);
        scanner->PushText(source, "t.sta");
        context = std::make_unique<Asm_Parse_Context>(helper, *scanner);
        helper.SetPositionSource(context.get());
        // The hook runs after the context exists and before parsing, so symbols that it adds are
        // known to the statements.
        if (setup)
            setup(*context);
        context->Parse();
    }
    std::vector<uint32_t> Words() const {
        std::vector<uint32_t> words;
        for (const Asm_Code_Tag& t : context->Tags())
            words.push_back(t.word);
        return words;
    }

    BisonHelper helper;
    std::string out, source;
    std::unique_ptr<Asm_Scanner> scanner;
    std::unique_ptr<Asm_Parse_Context> context;
    std::function<void(Asm_Parse_Context&)> setup;
};

TEST_F(Alu_Statement, AnExpressionPastTheListFailsItsStatementOnly) {
    std::string text = "alu a = p";
    // One p, 600 ones and 600 plus signs make 1201 tokens, more than the operand list holds. The
    // grammar accepts them, so the error is the reduction's and not a syntax error.
    for (int32_t i = 0; i < 600; ++i)
        text += " + 1";
    Parse(text + ";;\nalu a = p + 1;;\n");
    EXPECT_NE(out.find("[25952] : Unable to resolve the ALU Source"), std::string::npos) << out;
    EXPECT_EQ(helper.errors, 1) << out;
    // The next statement starts from an empty list.
    ASSERT_EQ(context->Tags().size(), 2u);
    // The failed statement still leaves a tag, so the opcode of the good one is at index 1.
    EXPECT_EQ(FieldTexts(context->Tags()[1].word), "FormatA2: ABD=a, ALU=Add, ABS=p, BBS=nil/Immediate");
}

TEST_F(Alu_Statement, BothSyntaxesGiveOneWord) {
    const char* own[] = {
        "alu a = p + 4 - 4;;",
        "alu if cFlag then p = diob | (1<<sr), SampleFlags;;",
        "alu sr = diob << (2^^(sr+1));;",
        "alu mac = (p * ((u24) a)) + mac;;",
        "alu diob = ((s16) p) + a + 1, DiscardFlags;;",
    };
    // The statements pair up with those above by position, so a new one has to be added to both
    // arrays at the same index.
    const char* fs[] = {
        "alu a = p + 4 - 4.",
        "alu if C then p = diob | (1<<sr), ccs.",
        "au sr = diob << (2^^(sr+1)).",
        "alu mac = (p * ((u24) a)) + mac.",
        "alu diob = ((s16) p) + a + 1, ccd.",
    };
    std::string ownText, fsText;
    for (const char* s : own)
        ownText += std::string(s) + "\n";
    for (const char* s : fs)
        fsText += std::string(s) + "\n";
    Parse(ownText);
    EXPECT_EQ(helper.errors, 0) << out;
    // The words are copied out here because the next Parse destroys the context that holds the
    // tags.
    const std::vector<uint32_t> ownWords = Words();
    Parse(fsText, ASM_SYNTAX_FS);
    EXPECT_EQ(helper.errors, 0) << out;
    EXPECT_EQ(Words(), ownWords);
    ASSERT_EQ(ownWords.size(), std::size(own));
    EXPECT_EQ(FieldTexts(ownWords[0]), "FormatA2: ABD=a, ALU=Add, ABS=p, BBS=nil/Immediate");
    // Whole patterns become one operation: the OR with 1<<sr is a BitSet, the shift by 2^^(sr+1)
    // is a plain <<, and the product added to mac is a MAC.
    EXPECT_NE(FieldTexts(ownWords[1]).find("ALU=BitSet, ABS=diob, BBS=sr"), std::string::npos)
        << FieldTexts(ownWords[1]);
    EXPECT_NE(FieldTexts(ownWords[1]).find("ASCE=Execute only if cFlag==1"), std::string::npos);
    EXPECT_NE(FieldTexts(ownWords[2]).find("ALU=<<, ABS=diob, BBS=sr"), std::string::npos)
        << FieldTexts(ownWords[2]);
    EXPECT_NE(FieldTexts(ownWords[3]).find("ALU=MAC.U24, ABS=p, BBS=a"), std::string::npos)
        << FieldTexts(ownWords[3]);
}

TEST_F(Alu_Statement, AnAddressAfterOneRegister) {
    setup = [](Asm_Parse_Context& c) {
        Asm_Symbol v;
        v.name = "Count";
        v.kind = Asm_Symbol::VAR24;
        v.address = 5;
        c.Symbols().push_back(v);
    };
    Parse("alu a = diob + &Count;;\nalu a = &Count;;\nalu a = diob + sr + &Count;;\n");
    ASSERT_EQ(context->Tags().size(), 2u) << out;
    const Asm_Code_Tag& first = context->Tags()[0];
    EXPECT_NE(FieldTexts(first.word).find("ALU=Add, ABS=diob, BBS=nil/Immediate"), std::string::npos)
        << FieldTexts(first.word);
    // The address is carried as a label on the tag's B-bus field, beside the opcode word. The
    // pointer is checked first because the next line reads through it.
    ASSERT_NE(first.Label(EIF_BBS), nullptr);
    EXPECT_EQ(first.Label(EIF_BBS)->name, "Count");
    EXPECT_NE(out.find("[20000]"), std::string::npos) << out;
}

TEST_F(Alu_Statement, DeepNestingIsASyntaxError) {
    const std::string deep(300, '(');
    // The nesting is 300 parentheses, then 100, then 5000 unary operators. Two errors and one tag
    // mean that 100 levels pass and the other two are refused, so a run of ~ counts as nesting
    // too. A statement refused by the grammar leaves no tag, unlike the one with the overflowed
    // list above.
    Parse("alu a = " + deep + "p" + std::string(300, ')') + ";;\nalu a = p + " + std::string(100, '(') + "1" +
          std::string(100, ')') + ";;\nalu a = " + std::string(5000, '~') + "p;;\n");
    EXPECT_NE(out.find("[20000]"), std::string::npos) << out.substr(0, 400);
    EXPECT_EQ(helper.errors, 2);
    ASSERT_EQ(context->Tags().size(), 1u);
    EXPECT_EQ(FieldTexts(context->Tags()[0].word), "FormatA2: ABD=a, ALU=Add, ABS=p, BBS=nil/Immediate");
}

TEST_F(Alu_Statement, TheTraceNamesTheLine) {
    helper.verbosity = 7;
    Parse("nop;;\nalu a = p + 1;;\n");
    // The line number and the text come from the source: the alu statement is on the second line,
    // hence [002].
    EXPECT_NE(out.find("\n[002] alu a = p + 1;;\np 1=0x1 + \n"), std::string::npos) << out;
}

} // namespace
