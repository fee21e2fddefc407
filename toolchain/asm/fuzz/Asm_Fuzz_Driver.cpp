// Runs the assembler's fuzz target without libFuzzer: over every file of a corpus folder, then over
// random inputs built from the assembler's words, operators and line markers. Fails on a crash (the
// sanitizers abort).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/Corpus_Files.h"
#include "toolchain/asm/Asm_Keywords.h"

// Two sources of input, corpus files and generated text, both go through Run to the fuzz entry
// point. The generator joins keywords, raw bytes and kPieces at random from a fixed seed, so the
// same arguments give the same generated inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr const char* kPieces[] = {
    " ",
    "\n",
    "\t",
    ";",
    ";;",
    ".",
    ",",
    "=",
    "==",
    "(",
    ")",
    "*((",
    "*)",
    "{",
    "}",
    ":",
    "%",
    "::",
    "++",
    "--",
    ".bit(",
    "0x",
    "0x1F",
    "4294967296",
    "0b101",
    "12",
    "-",
    "\"",
    "\"ab\"",
    "//",
    "#pragma ",
    "# 1 \"a.h\" 1\n",
    "# 3 \"a.h\" 2\n",
    "# 7\n",
    "prm0x10",
    "eng5",
    "sprm9",
    "p_12",
    "(u24)",
    "name",
    "Lbl",
    "channel.",
    "\\",
};

void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [random inputs]\n", argv[0]);
        return 2;
    }
    int32_t runs = ForEachCorpusFile(argv[1], Run);
    // atoi gives 0 for text that is not a number, in which case only the corpus is run.
    const int32_t randomRuns = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::mt19937 random(38u);
    const Asm_Keyword* keywords = AsmKeywordTable();
    for (int32_t i = 0; i < randomRuns; ++i) {
        std::string input;
        // Between 0 and 119 pieces, so an empty input can occur.
        const int32_t pieces = static_cast<int32_t>(random() % 120);
        for (int32_t p = 0; p < pieces; ++p) {
            const uint32_t pick = random() % 6;
            // Of six equal picks, two give a keyword, one a raw byte and three a piece.
            if (pick < 2) {
                input += keywords[random() % ASM_KEYWORD_ROWS].text;
                // The blank keeps a keyword from merging with the piece that follows.
                input += ' ';
            } else if (pick == 2) {
                input.push_back(static_cast<char>(random() & 0xFF));
            } else {
                input += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
            }
        }
        Run(input);
        ++runs;
    }
    std::printf("%d inputs run\n", static_cast<int>(runs));
    return 0;
}
