// Runs the fuzz target without libFuzzer: over every file of a corpus folder, then over random
// inputs built from the object format's own vocabulary. Fails on a crash (the sanitizers abort).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/Corpus_Files.h"
#include "toolchain/asm/eao/Eao_Format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr const char* kPieces[] = {
    " ",           "\t",    "\n", "\r\n", ";",        ",",           ", ",         "//",       "/*",
    "*/",          "\"",    "\\", "\\\"", "\"a\\b\"", "\"C:\\w\\\"", "0x",         "0x1F",     "0XffffFFFF",
    "0x100000000", "0b101", "0b", "-",    "-5",       "12",          "4294967296", "name",     "Na_$9",
    "123abc",      "?",     "\0", "\x80", "ETPU1",    "Unknown???",  "/",          "src/a\\b", "\r",
};

void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv) {
    return RunCorpusAndRandomInputs(argc, argv, 20261215u, Run, [](std::mt19937& random) {
        std::string input;
        const int32_t pieces = static_cast<int32_t>(random() % 80);
        for (int32_t p = 0; p < pieces; ++p) {
            const uint32_t pick = random() % 4;
            if (pick == 0) {
                // A directive word, in a random letter case.
                std::string word = ".";
                word += Eao_Format::Word(static_cast<Eao_Word>(random() % EAO_WORD_COUNT)).text;
                for (char& c : word)
                    if (random() % 2)
                        c = static_cast<char>(c ^
                                              ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 0x20 : 0));
                input += word;
            } else if (pick == 1) {
                input.push_back(static_cast<char>(random() & 0xFF));
            } else {
                const char* piece = kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
                input += *piece ? std::string(piece) : std::string(1, '\0');
            }
        }
        return input;
    });
}
