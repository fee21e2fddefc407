// Bad input: through the built ZELT_asm every case ends with a file and line and exit code 1 (the
// preprocessor stops some of them first); through the scanner and the grammar each has its own
// positioned error, and the lines after it keep their numbers.

#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/asm/tests/Asm_Test_Fixture.h"

namespace {

class Asm_Bad_Input : public Asm_Program_Test {
protected:
    Asm_Run Assemble(const std::string& text) {
        Write("b.sta", text);
        return RunArgs({"-syntax=orv", "b.sta"});
    }
    static bool Has(const Asm_Run& run, int32_t line, int32_t id) {
        return run.console.find("LINE " + std::to_string(line) + ",   ERROR " + std::to_string(id) + "\n") !=
               std::string::npos;
    }
};

TEST_F(Asm_Bad_Input, EachCaseIsAPositionedErrorAndLaterLinesKeepTheirNumbers) {
    const std::string later = "\nram p = *((channel int24 *) 4);;\n"; // 63226 on the line after
    struct Case {
        const char* name;
        std::string text;
        int32_t id;
        int32_t laterLine = 2;
    };
    const Case cases[] = {
        // The statement the string began ends at the next ";;", which recovery finds on line 2.
        {"unterminated string", "nop;; \"abc;;\n;;" + later, 31847, 3},
        {"100,000-character name", "seq goto " + std::string(100000, 'a') + ", flush;;" + later, 54415},
        {"100,000 blanks before a statement", std::string(100000, ' ') + "nop garbage;;" + later, 20000},
        {"number beyond 32 bits", "ForceOpcode(99999999999999999999);;" + later, 47357},
        {"stray character", "nop; \x01;;" + later, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Asm_Run run = Assemble(c.text);
        EXPECT_EQ(run.code, 1);
        const bool positioned =
            Has(run, 1, c.id) || run.console.find("b.sta\" line 1: ") != std::string::npos;
        EXPECT_TRUE(positioned) << run.console.substr(0, 2000);
        EXPECT_FALSE(Exists("b.eao"));

        // The assembler's own reading of the same text.
        BisonHelper helper;
        helper.syntax = ASM_SYNTAX_ORV;
        helper.style = ASM_STYLE_GNU;
        std::string out;
        helper.SetConsole([&](std::string_view t) { out.append(t); });
        Asm_Scanner scanner(helper);
        helper.SetPositionSource(&scanner);
        scanner.PushText(c.text, "b.sta");
        Asm_Parse_Context context(helper, scanner);
        context.Parse();
        EXPECT_NE(out.find("b.sta:1: error: [" + std::to_string(c.id) + "]"), std::string::npos)
            << out.substr(0, 600);
        EXPECT_NE(out.find("b.sta:" + std::to_string(c.laterLine) + ": error: [63226]"), std::string::npos)
            << out.substr(0, 600);
    }
}

TEST_F(Asm_Bad_Input, ThousandsOfMarkers) {
    // Include markers beyond the depth of 200 are one error; the markers that return pop them again.
    std::string deep;
    for (int i = 0; i < 3000; ++i)
        deep += "# 1 \"deep.h\" 1\n";
    deep += "\nnop garbage;;\n";
    const Asm_Run run = Assemble(deep);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.console.find("ERROR 31849\n"), std::string::npos) << run.console.substr(0, 2000);
    EXPECT_NE(run.console.find("ERROR 20000\n"), std::string::npos);
    EXPECT_NE(run.console.find("( 2 Errors"), std::string::npos)
        << run.console.substr(run.console.size() - 300);

    // Source lines shaped like return markers pop nothing: each is an error at its line (fewer of
    // them than the message limit, so that the last is shown).
    std::string stray = "nop;;\n";
    for (int i = 0; i < 40; ++i)
        stray += "# 5 \"x\" 2\n";
    stray += "ram p = *((channel int24 *) 4);;\n";
    const Asm_Run second = Assemble(stray);
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(Has(second, 2, 31848));
    EXPECT_TRUE(Has(second, 41, 31848));
    EXPECT_TRUE(Has(second, 42, 63226)) << second.console.substr(second.console.size() - 600);
}

TEST_F(Asm_Bad_Input, SyntaxErrorsShowFourLinesOfTheirFileAcrossIncludes) {
    Write("inc.h", "nop;;\nnop;;\nnop;;\nnop;;\nnop oops;;\n");
    const Asm_Run run = Assemble("nop;;\n#include \"inc.h\"\nnop;;\nnop;;\nnop again;;\n");
    EXPECT_EQ(run.code, 1);
    const std::string first =
        "inc.h,   LINE 5,   ERROR 20000\n0002: \tnop;;\n0003: \tnop;;\n0004: \tnop;;\n0005: "
        "\tnop oops;;\n   syntax error, near 'oops', expected ';', or ';;'\n";
    EXPECT_NE(run.console.find(first), std::string::npos) << run.console;
    const std::string second =
        "b.sta,   LINE 5,   ERROR 20000\n0002: \t#include \"inc.h\"\n0003: \tnop;;\n0004: "
        "\tnop;;\n0005: \tnop again;;\n";
    EXPECT_NE(run.console.find(second), std::string::npos) << run.console;
}

} // namespace
