// Runs the fuzz target without libFuzzer: over every file of a corpus folder, then over random
// inputs built from the preprocessor's own vocabulary. Fails on a crash (the sanitizers abort).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/Corpus_Files.h"

// Both are defined with the fuzz target and declared here by hand, so the signatures must stay in
// step with it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::string CppFuzzFolder();

namespace {

// Repeated entries, such as the new line, are drawn more often. The backslash between question
// marks keeps the compiler from reading a trigraph.
constexpr const char* kWords[] = {
    "#if ",
    "#ifdef ",
    "#ifndef ",
    "#elif ",
    "#else",
    "#endif",
    "#define ",
    "#undef ",
    "#include ",
    "#error ",
    "#pragma ",
    "#line ",
    "#",
    "#asm",
    "defined",
    "defined(",
    "A",
    "B",
    "F",
    "G",
    "x",
    "(",
    ")",
    ",",
    "##",
    "# ",
    "\n",
    "\n",
    "\n",
    " ",
    "\t",
    "\\\n",
    "\\",
    "/*",
    "*/",
    "//",
    "\"s\"",
    "'c'",
    "'\\x41'",
    "'\\777'",
    "'\\q'",
    "\"",
    "'",
    "1",
    "0",
    "0x10",
    "017",
    "1.5",
    "/",
    "%",
    "<<",
    ">>",
    "-",
    "+",
    "~",
    "!",
    "&&",
    "||",
    "?",
    ":",
    "==",
    "<",
    "?\?=",
    "?\?/",
    "\"self.h\"",
    "<self.h>",
    "::ETPUliteral(",
    "::ETPUliteral",
    "<",
    ">",
    "{",
    "}",
    "write",
    "__LINE__",
    "__FILE__",
    "__DATE__",
    "...",
    "=",
    ";",
    "*",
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
    int32_t runs = 0;
    const std::string corpus = argv[1];
    runs += ForEachCorpusFile(corpus, [](const std::string& data) { Run(data); });
    // Text that is not a number gives 0, and then only the corpus runs.
    const int32_t randomRuns = argc > 2 ? std::atoi(argv[2]) : 1000;
    // The fixed seed makes the same inputs come up on every run, so a failure can be repeated.
    std::mt19937 random(20240101u);
    for (int32_t i = 0; i < randomRuns; ++i) {
        // The target takes the first byte as its selector of modes, so it is drawn from all 256
        // values and the input is never empty.
        std::string input(1, static_cast<char>(random() & 0xFF));
        // At most 59 pieces of at most 14 characters follow, far below the target's limit of 65536
        // bytes.
        const int32_t words = static_cast<int32_t>(random() % 60);
        for (int32_t w = 0; w < words; ++w) {
            // About one piece in 16 is a raw byte, which brings in characters the word list lacks.
            if (random() % 16 == 0)
                input.push_back(static_cast<char>(random() & 0xFF));
            else
                input += kWords[random() % (sizeof kWords / sizeof kWords[0])];
        }
        Run(input);
        ++runs;
    }
    // The target uses one folder for the whole process, so it is removed only after the last
    // input. If no input ran, this call first creates it.
    win::RemoveDirectory(CppFuzzFolder().c_str());
    std::printf("%d inputs run\n", static_cast<int>(runs));
    return 0;
}
