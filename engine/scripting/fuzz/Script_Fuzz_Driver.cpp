// Runs the fuzz target without libFuzzer: over every file of a corpus folder, then over a fixed
// number of random inputs built from the script language's own vocabulary. Fails on a crash (the
// sanitizers abort the run).

#include "common/Corpus_Files.h"
#include "platform/win/Files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// No header declares the target, so this line has to match its definition by hand.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Words are drawn with equal chance, so the newline, listed three times, comes up three times as
// often as a word listed once. The list mixes valid commands with awkward input: unclosed quotes
// and comments, numbers of 2^32 and above, macros B and C that name each other, and a file that
// includes itself.
constexpr const char* kWords[] = {
    "print",
    "at_time",
    "wait_time",
    "write_reg16",
    "verify_reg16",
    "write_chan_func",
    "modify_mem_u8",
    "instantiate_target",
    "add_mem_block",
    "open_window",
    "set_u32",
    "project_file_version",
    "verify_version",
    "Karvo",
    "Other",
    ".",
    "(",
    ")",
    ",",
    ";",
    "\"text\"",
    "\"a\\\\\" \"b\"",
    "\"\\q\"",
    "\"",
    "'A'",
    "'1'",
    "0x1FF",
    "010",
    "4294967296",
    "99999999999",
    "1.5",
    ".5e3",
    "1e",
    "REG_PC",
    "REG_A",
    "ETPU_DATA_SPACE",
    "TPU_SIM",
    "ETPU1",
    "ALWAYS_PASS",
    "WINDOW_LAYOUT",
    "U8",
    "U16",
    "U24",
    "U32",
    "*",
    "=",
    "|",
    "&",
    "^",
    "+",
    "-",
    "/",
    "%",
    "~",
    "<<",
    ">>",
    "#define A (A)",
    "#define B C",
    "#define C B",
    "#define X 1",
    "#ifdef X",
    "#ifndef X",
    "#else",
    "#endif",
    "#include \"self.inc\"",
    "#include \"missing.inc\"",
    "#include \"/etc/hostname\"",
    "#include \"../x\"",
    "# 1 \"f\" 1",
    "# 2 \"f\" 2",
    "//",
    "/*",
    "*/",
    "\n",
    "\n",
    "\n",
    " ",
    "\t",
    "\r\n",
    "\x80",
    "\xff",
    "",
    "x",
    "_",
    "name_1",
};

// Passes the length along with the bytes, so zero bytes inside the input do not cut it short.
void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-folder [random-inputs]\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    // Text that is not a number gives 0, and then only the corpus runs.
    const long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;

    // Every kind and option for each corpus file.
    const int files = ForEachCorpusFile(corpus, [](const std::string& text) {
        // The target reads the kind as 1 + selector % 12 and two options from bits 0x10 and 0x20.
        // Each block of 16 selectors covers all twelve kinds, so 64 values pair every kind with
        // every option mix. Selector 37 (0x25), for example, gives kind 2 with only the 0x20
        // option.
        for (int selector = 0; selector < 64; ++selector) {
            Run(std::string(1, static_cast<char>(selector)) + text);
        }
    });

    // A fixed seed, with plain remainders instead of library distributions, repeats the same
    // inputs on every run, so a crash can be reproduced.
    std::mt19937 random(12345);
    const size_t words = sizeof kWords / sizeof kWords[0];
    for (long i = 0; i < count; ++i) {
        std::string input(1, static_cast<char>(random() & 0x3F));
        // From 0 to 59 words; with 0 the input is the selector byte alone and the script is empty.
        const size_t length = random() % 60;
        for (size_t w = 0; w < length; ++w) {
            const char* word = kWords[random() % words];
            // The empty word stands for a zero byte.
            input += *word ? std::string(word) : std::string(1, '\0');
            // Only about one word in three is followed by a space, so neighbours often run
            // together, as in "U8U16".
            if (random() % 3 == 0) {
                input += ' ';
            }
        }
        Run(input);
    }
    std::printf("%d corpus files and %ld random inputs parsed\n", files, count);
    return 0;
}
