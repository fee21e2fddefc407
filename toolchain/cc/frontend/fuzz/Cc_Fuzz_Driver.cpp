// Runs the fuzz target without libFuzzer: over every file of a corpus folder, then over random
// inputs built from the dialect's own vocabulary. Fails on a crash (the sanitizers abort).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/Corpus_Files.h"

// The entry point libFuzzer would call, declared here by hand so that a plain main can drive it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Fragments are joined without a separator, so "x" and "1" can fuse into one token, while "int "
// ends itself with its blank. The newline is listed three times and is drawn three times as often
// as an entry listed once.
constexpr const char* kWords[] = {
    "int ",
    "char ",
    "void ",
    "struct ",
    "union ",
    "enum ",
    "typedef ",
    "register ",
    "_A ",
    "_CC ",
    "static ",
    "const ",
    "_ENGINE ",
    "fract24 ",
    "_eTPU_class ",
    "_eTPU_thread ",
    "_eTPU_matches_disabled",
    "public:",
    "private:",
    "_eTPU_state_switch ",
    "_eTPU_state_switch_enum ",
    "_eTPU_entry_table ",
    "_eTPU_cfsr_3_ET ",
    "_eTPU_standard_ET ",
    "Pwm",
    "::",
    "T ",
    "E ",
    "x",
    "y",
    "f",
    "if ",
    "else ",
    "for ",
    "while ",
    "do ",
    "switch ",
    "case ",
    "default:",
    "break;",
    "continue;",
    "goto ",
    "return ",
    "sizeof ",
    "(",
    ")",
    "{",
    "}",
    "[",
    "]",
    ";",
    ",",
    ":",
    "=",
    "+=",
    "<<=",
    "->",
    ".",
    "...",
    "++",
    "--",
    "&&",
    "||",
    "?",
    "*",
    "&",
    "-",
    "!",
    "~",
    // Expression operators and constants that fold or wrap.
    "/",
    "%",
    "<<",
    ">>",
    "==",
    "!=",
    "<",
    ">=",
    "^",
    "|",
    "0x80000000",
    "33",
    "2.5",
    "\"\\x4\" \"1\"",
    "\"a\\0b\"",
    "1",
    "0x1F",
    "08",
    "4294967296",
    "1.5e3",
    "'a'",
    "'\\x141'",
    "'\\777'",
    "'\\q'",
    "\"s\"",
    "\"",
    "'",
    "\n",
    "\n",
    "\n",
    " ",
    "\t",
    "#pragma atomic_begin\n",
    "#pragma once\n",
    "#asm\n",
    "#endasm\n",
    "#asm(",
    "# 1 \"fuzz.c\"\n",
    "# 5 \"fuzz.c\"\n",
    "# 1 \"self.txt\" 1\n",
    "# 1 \"none.h\" 1\n",
    "# 3 \"fuzz.c\" 2\n",
    "# 2000000000 \"fuzz.c\"\n",
    "\xe9",
    "\xff",
};

// The length goes along with the bytes, so a zero byte does not end the input early.
void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

// Exits with 2 when no folder is given and with 0 once the inputs have run; a crash ends the
// process before that.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [random inputs]\n", argv[0]);
        return 2;
    }
    int32_t runs = 0;
    const std::string corpus = argv[1];
    runs += ForEachCorpusFile(corpus, [](const std::string& data) { Run(data); });
    // A second argument that is not a number reads as 0 in atoi, and then only the corpus runs.
    const int32_t randomRuns = argc > 2 ? std::atoi(argv[2]) : 1000;
    // The seed is fixed, so the same count gives the same inputs again and a crash can be
    // repeated.
    std::mt19937 random(20261215u);
    for (int32_t i = 0; i < randomRuns; ++i) {
        std::string input;
        // From 0 to 79 pieces; with 0 the empty input is run too.
        const int32_t words = static_cast<int32_t>(random() % 80);
        for (int32_t w = 0; w < words; ++w) {
            // About one piece in sixteen is a raw byte of any value, which also splits words the
            // vocabulary keeps whole.
            if (random() % 16 == 0)
                input.push_back(static_cast<char>(random() & 0xFF));
            else
                input += kWords[random() % (sizeof kWords / sizeof kWords[0])];
        }
        Run(input);
        // Inside a body with declared operands the words reach the expression operations too.
        Run("int x, y, *p; _Bool b; fract16 f; struct S { int m; } s;\nvoid g(void)\n{\n" + input + ";\n}\n");
        // The bare and the wrapped input count separately: 1000 rounds add 2000.
        runs += 2;
    }
    std::printf("%d inputs run\n", static_cast<int>(runs));
    return 0;
}
