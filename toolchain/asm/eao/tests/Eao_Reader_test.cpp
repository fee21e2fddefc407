// The reader: every form in either letter case, the lexical rules, the stop and a flat stack.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "toolchain/asm/eao/tests/Eao_Test_Support.h"

namespace {

// The tests hand text to Eao_Reader and check what its handler holds afterwards; one asks
// Eao_Format::FindWord directly instead. Text comes from literals or, through ReadFixture, from a
// fixture file. Recase derives variants of the fixture, and ReadText gives each read a fresh
// Eao_Recorder, so nothing carries over between calls. The last test swaps in Eao_Rewriter, which
// passes directives on to the writer, to check that the two sides agree. A fixture that cannot be
// opened becomes empty text, which the reader answers with a stop, so a test that expects a clean
// read fails.
std::string ReadFixture(const char* name) {
    std::string text;
    FILE* f = std::fopen((std::string(VREX_TEST_DATA_DIR "/") + name).c_str(), "rb");
    if (!f)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Directive words and hexadecimal numbers in one letter case; strings, comments, texts and names
// untouched.
std::string Recase(const std::string& text, bool upper) {
    auto change = [upper](char c) {
        return static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                       : std::tolower(static_cast<unsigned char>(c)));
    };
    // Characters are replaced one for one in a copy, so length and line breaks stay as they are
    // and a directive keeps its line number in each variant.
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '"') {
            // In the fixture nothing but strings and punctuation follows a string on its line.
            i = out.find('\n', i);
            // Leaving here matters: ++i would wrap npos to 0 and the scan would begin again
            // without end.
            if (i == std::string::npos)
                break;
        } else if (out.compare(i, 2, "//") == 0 || out.compare(i, 13, ".pragmawrite ") == 0) {
            // The match above is on the lower-case spelling. The loop covers the 11 letters at i +
            // 1 to i + 11; the blank after them and the text up to the line end stay as they are,
            // because the reader keeps that text verbatim.
            if (out[i] == '.')
                for (size_t j = i + 1; j < i + 12; ++j)
                    out[j] = change(out[j]);
            i = out.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (out[i] == '.' && std::isalpha(static_cast<unsigned char>(out[i + 1]))) {
            for (++i; i < out.size() && std::isalpha(static_cast<unsigned char>(out[i])); ++i)
                out[i] = change(out[i]);
        } else if (out.compare(i, 2, "0x") == 0 &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(out[i - 1])))) {
            for (++i; i < out.size() && std::isxdigit(static_cast<unsigned char>(out[i])); ++i)
                out[i] = change(out[i]);
        }
    }
    return out;
}

// Read's result is dropped here, so callers judge the outcome by the recorder's stops, stopLine
// and directives.
Eao_Recorder ReadText(const std::string& text) {
    Eao_Recorder recorder;
    Eao_Reader::Read(text, recorder);
    return recorder;
}

} // namespace

TEST(Eao_Reader, EveryFormOfTheFixtureInEitherLetterCase) {
    const std::string fixture = ReadFixture("all_forms.eao");
    ASSERT_FALSE(fixture.empty());
    Eao_Recorder canonical;
    ASSERT_EQ(Eao_Reader::Read(fixture, canonical), 0) << canonical.stopLine;
    std::set<int32_t> forms;
    for (const Eao_Directive& d : canonical.directives)
        forms.insert(d.form);
    // Walks the whole enumeration, so a form added to Eao_Form fails here until the fixture has a
    // directive of that form.
    for (int32_t f = 0; f < EAO_FORM_COUNT; ++f)
        EXPECT_TRUE(forms.count(f)) << "the fixture lacks "
                                    << Eao_Format::Word(Eao_Format::Form(Eao_Form(f)).word).text;

    for (bool upper : {true, false}) {
        const std::string recased = Recase(fixture, upper);
        // If recasing changed nothing, the comparison below would prove nothing. The fixture
        // therefore needs directive words with letters of both cases, one kind for each pass.
        ASSERT_NE(recased, fixture);
        Eao_Recorder other;
        ASSERT_EQ(Eao_Reader::Read(recased, other), 0) << other.stopLine;
        EXPECT_EQ(other.directives, canonical.directives) << (upper ? "upper case" : "lower case");
    }
}

TEST(Eao_Reader, DirectivesArriveWithTheirArgumentsAndLines) {
    const Eao_Recorder r = ReadText(ReadFixture("all_forms.eao"));
    ASSERT_EQ(r.stops, 0);
    // Returns the first directive of a form, so the values below belong to its first occurrence in
    // the fixture. The pointer refers into r.directives and holds while r lives; a form that is
    // absent gives null, which each ASSERT_NE catches before it is used.
    auto find = [&](Eao_Form form) -> const Eao_Directive* {
        for (const Eao_Directive& d : r.directives)
            if (d.form == form)
                return &d;
        return nullptr;
    };
    const Eao_Directive* version = find(EAO_VERSION);
    ASSERT_NE(version, nullptr);
    // Line numbers are those of the fixture file, so a line inserted above the directive shifts
    // this expectation.
    EXPECT_EQ(version->line, 5);
    EXPECT_EQ(version->arguments, (std::vector<Eao_Value>{2, 22, "B"}));
    const Eao_Directive* label = find(EAO_OPLABEL);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->arguments, (std::vector<Eao_Value>{"RamAddr_7", "PWM", "Period", 0}));
    const Eao_Directive* opstart = find(EAO_OPSTART);
    ASSERT_NE(opstart, nullptr);
    // Both directives stand on one source line, which shows that the line counts line ends and not
    // directives.
    EXPECT_EQ(opstart->line, label->line);
    // Numbers are held as 32-bit signed values, so 0xcfeffb87 is negative in the directive and is
    // cast back for the comparison.
    EXPECT_EQ(static_cast<uint32_t>(opstart->arguments.at(0).number), 0xcfeffb87u);
    const Eao_Directive* thread = find(EAO_VERIFY_WCTL_THREAD);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->arguments, (std::vector<Eao_Value>{"PWM", "Init", 20, 4}));
    const Eao_Directive* write = find(EAO_PRAGMAWRITE);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->arguments.at(0), Eao_Value("h, PWM; (#define PWM_CFSR 5; /* a comment */);", EAO_TEXT));
    const Eao_Directive* macro = find(EAO_PRAGMAAUTODEFMACRO);
    ASSERT_NE(macro, nullptr);
    // Escapes are kept as written: the raw literal expects the backslashes still in place, not
    // decoded.
    EXPECT_EQ(macro->arguments.at(1), Eao_Value(R"(say \"hi\" in C:\\dir\\)", EAO_STRING));
    // The block comment spans a line; the lines after it still count.
    const Eao_Directive* entry = find(EAO_DEFENTRY);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->line, 67);
}

TEST(Eao_Reader, LexicalRulesAndRefusals) {
    // For a case that stops, args holds what the first directive carried if it was complete before
    // the stop, and is empty if there was none to check.
    struct Case {
        const char* text;
        bool stops;
        Eao_Form form;               // of the first directive, when it reads
        std::vector<Eao_Value> args; // of the first directive
    };
    // Numbers must fit 32 bits in value, not in digits: 0x00000000FFFFFFFF reads as -1 but
    // 0x1FFFFFFFF stops, and decimals run from -2147483648 to 4294967295. A token of digits alone
    // is a number, while 12ab and a bare 0x are names. Directive words need no blank after them,
    // so .definitely reads as .def with the name initely. A backslash before the closing quote
    // does not keep "C:\work\" open, yet \"q\" stays inside its string. A carriage return is
    // accepted before a line feed but stops the reader when it stands alone between directives.
    const Case cases[] = {
        {".OPSTART 0XCFEFFB87;", false, EAO_OPSTART, {static_cast<int32_t>(0xCFEFFB87u)}},
        {".opstart 0xFFFFFFFF;", false, EAO_OPSTART, {-1}},
        {".opstart 0x00000000FFFFFFFF;", false, EAO_OPSTART, {-1}},
        {".opstart 0x1FFFFFFFF;", true, EAO_OPSTART, {}},
        {".val 0b101;", false, EAO_VAL, {5}},
        {".val 0B11111111111111111111111111111111;", false, EAO_VAL, {-1}},
        {".val 0b111111111111111111111111111111111;", true, EAO_VAL, {}},
        {".val -5;", false, EAO_VAL, {-5}},
        {".val - 5;", true, EAO_VAL, {}},
        {".val -2147483648;", false, EAO_VAL, {static_cast<int32_t>(0x80000000u)}},
        {".val -2147483649;", true, EAO_VAL, {}},
        {".val 4294967295;", false, EAO_VAL, {-1}},
        {".val 4294967296;", true, EAO_VAL, {}},
        {".compdir \"C:\\work\\\";\n.line 2;", false, EAO_COMPDIR, {Eao_Value("C:\\work\\", EAO_STRING)}},
        {".pragmaautodeftext \"a \\\"q\\\" b\";",
         false,
         EAO_PRAGMAAUTODEFTEXT,
         {Eao_Value("a \\\"q\\\" b", EAO_STRING)}},
        {".file \"a\nb\";", true, EAO_FILE, {}},
        {".file \"open", true, EAO_FILE, {}},
        {".tag 123;", true, EAO_TAG, {}},
        {".tag 12ab;", false, EAO_TAG, {"12ab"}},
        {".tag 0x;", false, EAO_TAG, {"0x"}},
        {".target Unknown???;", true, EAO_TARGET, {}},
        {".target ETPUPLUS;", false, EAO_TARGET, {"ETPUPLUS"}},
        {".pragmawrite c, x; (a; b;);\n.line 3;",
         false,
         EAO_PRAGMAWRITE,
         {Eao_Value("c, x; (a; b;);", EAO_TEXT)}},
        {".pragmawrite\tt\r\n.line 3;\r\n", false, EAO_PRAGMAWRITE, {Eao_Value("t", EAO_TEXT)}},
        {".pragmawrite \n.line 3;", false, EAO_PRAGMAWRITE, {Eao_Value("", EAO_TEXT)}},
        {".pragmawrite\n.line 3;", true, EAO_PRAGMAWRITE, {}},
        {".init 7;", false, EAO_INIT, {7}},
        {".init 0x01, 0x02, 0x03;", false, EAO_INIT, {1, 2, 3}},
        {".init;", true, EAO_INIT, {}},
        {".dim 4;", false, EAO_DIM, {4}},
        {".dim 2, 3, 4;", false, EAO_DIM, {2, 3, 4}},
        {".def;", false, EAO_DEF_MARKER, {}},
        {".def x; /* left open", true, EAO_DEF, {"x"}},
        {".line 1; .lineno 5;", true, EAO_LINE, {1}},
        {".defx;", false, EAO_DEF, {"x"}},
        {".DEFENTRY;", false, EAO_DEFENTRY, {}},
        {".definitely;", false, EAO_DEF, {"initely"}},
        {".def src/a\\b/;", false, EAO_DEF, {"src/a\\b/"}},
        {".def /;", false, EAO_DEF, {"/"}},
        {".def a/*c*/;", false, EAO_DEF, {"a"}},
        {".def a//b;\n.line 2;", true, EAO_LINE, {}},
        {".line 1;\r\n.line 2;\r\n", false, EAO_LINE, {1}},
        {".line 1;\r.line 2;", true, EAO_LINE, {1}},
        {".line 1 \r;", true, EAO_LINE, {}},
        {".line 1;\f", true, EAO_LINE, {1}},
        {".line 1;\v", true, EAO_LINE, {1}},
        {".unknownWord;", true, EAO_LINE, {}},
        {".line 1 .line 2;", true, EAO_LINE, {}},
        {".line 1;;", true, EAO_LINE, {1}},
        {"", true, EAO_LINE, {}},
        {"// only a comment\n", true, EAO_LINE, {}},
        // Bytes above 0x7F: inside a string they are text, elsewhere a fault.
        {".file \"caf\xC3\xA9.sta\";", false, EAO_FILE, {Eao_Value("caf\xC3\xA9.sta", EAO_STRING)}},
        {".def caf\xC3\xA9;", true, EAO_DEF, {}},
        {"\xFF", true, EAO_LINE, {}},
    };
    for (const Case& c : cases) {
        const Eao_Recorder r = ReadText(c.text);
        // The count is compared exactly, so a stop reported twice fails as well.
        EXPECT_EQ(r.stops, c.stops ? 1 : 0) << c.text;
        if (c.stops) {
            EXPECT_EQ(r.stopDetail, "parse error") << c.text;
        }
        if (!c.args.empty() || !c.stops) {
            ASSERT_FALSE(r.directives.empty()) << c.text;
            EXPECT_EQ(r.directives[0].form, c.form) << c.text;
            EXPECT_EQ(r.directives[0].arguments, c.args) << c.text;
        }
    }
}

TEST(Eao_Reader, EveryDirectiveWordIsFoundInAnyLetterCaseAndNothingElse) {
    auto cased = [](std::string text, int (*change)(int)) {
        for (char& c : text)
            c = static_cast<char>(change(static_cast<unsigned char>(c)));
        return text;
    };
    std::set<std::string> lowered;
    for (int32_t w = 0; w < EAO_WORD_COUNT; ++w)
        lowered.insert(cased(Eao_Format::Word(Eao_Word(w)).text, std::tolower));
    for (int32_t w = 0; w < EAO_WORD_COUNT; ++w) {
        const std::string text = Eao_Format::Word(Eao_Word(w)).text;
        std::string mixed = text;
        // Raises every second letter, starting with the first, so a lookup that handles only
        // uniform case would miss the word.
        for (size_t i = 0; i < mixed.size(); i += 2)
            mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
        for (const std::string& form : {text, cased(text, std::toupper), cased(text, std::tolower), mixed}) {
            Eao_Word found = EAO_W_PRODUCER;
            EXPECT_TRUE(Eao_Format::FindWord(form, found)) << form;
            EXPECT_EQ(found, w) << form;
        }
        // A letter fewer or more is another word or none.
        for (const std::string& other : {text.substr(0, text.size() - 1), text + "s", "s" + text}) {
            Eao_Word found = EAO_W_PRODUCER;
            // The expectation comes from the word list itself, since cutting or adding a letter
            // may happen to give another valid word.
            const bool known = lowered.count(cased(other, std::tolower)) > 0;
            EXPECT_EQ(Eao_Format::FindWord(other, found), known) << other;
        }
    }
    // The literal with bytes above 0x7F is split in two because a following f would be taken as a
    // further digit of the \xA9 escape.
    for (const char* text : {"", "_def", "1line",
                             "d\xC3\xA9"
                             "f",
                             "opstart ", "pragmaautodefmacros", "{"}) {
        Eao_Word found = EAO_W_PRODUCER;
        EXPECT_FALSE(Eao_Format::FindWord(text, found)) << text;
        // A failed lookup must leave the output argument as it was.
        EXPECT_EQ(found, EAO_W_PRODUCER) << text;
    }
}

TEST(Eao_Reader, AByteZeroStopsTheReader) {
    // The length is given because a constructor from const char* alone would end at the zero byte.
    // It is 8 characters, the zero, and 8 more, 17 in all.
    const std::string text(".line 1;\0.line 2;", 17);
    const Eao_Recorder r = ReadText(text);
    EXPECT_EQ(r.stops, 1);
    EXPECT_EQ(r.directives.size(), 1u);
}

TEST(Eao_Reader, TheStopNamesItsLineAndEndsTheRead) {
    const Eao_Recorder r = ReadText(".line 1;\n\n/* a\n comment */ .line 4;\n.line 5 6;\n.line 7;\n");
    ASSERT_EQ(r.stops, 1);
    EXPECT_EQ(r.stopLine, 5);
    EXPECT_EQ(r.stopDetail, "parse error");
    ASSERT_EQ(r.directives.size(), 2u);
    EXPECT_EQ(r.directives[1].line, 4);
}

TEST(Eao_Reader, ALongFileKeepsTheStackFlat) {
    std::string text;
    // Three directives a line over 30000 lines give the 90000 expected below. A parser that kept
    // each directive on its stack until the end would need a depth that grows with the file.
    for (int32_t i = 0; i < 30000; ++i)
        text += ".opstart 0x4fffffff; .oplabel Field,Class,Label,4; .opend;\n";
    const Eao_Recorder r = ReadText(text);
    EXPECT_EQ(r.stops, 0);
    EXPECT_EQ(r.directives.size(), 90000u);
}

TEST(Eao_Reader, AFileThatDoesNotOpen) {
    Eao_Recorder r;
    // The folder does not exist, so opening fails and the result is -1. Only the return value is
    // checked, not what the handler was told.
    EXPECT_EQ(Eao_Reader::ReadFile("/nonexistent/folder/x.eao", r), -1);
    EXPECT_EQ(Eao_Reader::ReadFile(VREX_TEST_DATA_DIR "/all_forms.eao", r), 0);
}

TEST(Eao_Reader, WritingWhatWasReadIsStableByteForByte) {
    Eao_Rewriter first;
    ASSERT_EQ(Eao_Reader::Read(ReadFixture("all_forms.eao"), first), 0);
    EXPECT_EQ(first.refused, 0);
    Eao_Rewriter second;
    ASSERT_EQ(Eao_Reader::Read(first.out, second), 0);
    EXPECT_EQ(second.refused, 0);
    // The fixture's own layout is not expected to survive; the first rewrite sets the writer's
    // layout, and a second pass must reproduce it exactly.
    EXPECT_EQ(second.out, first.out);

    Eao_Recorder a;
    Eao_Recorder b;
    Eao_Reader::Read(ReadFixture("all_forms.eao"), a);
    Eao_Reader::Read(first.out, b);
    // Equal bytes would not reveal a change made in the first pass, so the directives are compared
    // too. Lines are zeroed because the rewriter gives each directive its own line, while the
    // fixture has some sharing one.
    EXPECT_EQ(WithoutLines(b.directives), WithoutLines(a.directives));
}
