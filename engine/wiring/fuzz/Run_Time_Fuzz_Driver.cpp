// Runs the run-time script fuzz target without libFuzzer: over every file of a corpus folder, then
// over random blocks whose argument words are small values, text addresses or raw bits, and whose
// texts are cut anywhere. Fails on a crash (the sanitizers abort the run).

#include "common/Corpus_Files.h"

#include <cstdint>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    auto run = [](const std::string& input) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    };
    auto make = [](std::mt19937& random) {
        std::string input;
        input += static_cast<char>(random());
        input += static_cast<char>(random());
        const uint32_t words = random() % 29;
        for (uint32_t w = 0; w < words; ++w) {
            uint32_t value = random();
            switch (random() % 4) {
            case 0: value %= 64; break;
            case 1: value = 0x2000 + value % 0x1100; break;
            case 2: value = 0x3FF00000u + (value % 0x200000u); break; // the high word of a double
            default: break;
            }
            for (int i = 0; i < 4; ++i)
                input += static_cast<char>(value >> (8 * (3 - i)));
        }
        if (words == 28) {
            const uint32_t texts = random() % 600;
            for (uint32_t t = 0; t < texts; ++t)
                input += static_cast<char>(t % 97 == 96 ? 0 : 'a' + random() % 26);
        }
        return input;
    };
    return RunCorpusAndRandomInputs(argc, argv, 20261217u, run, make);
}
