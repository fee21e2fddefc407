// Runs the DWARF fuzz target without libFuzzer: over every seed of a folder, then over mutations of
// them (bytes changed, cut, repeated). Fails on a crash (the sanitizers abort).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/Corpus_Files.h"
#include "platform/win/Files.h"

// Loads a folder of seeds into memory, feeds each one unchanged to the linked fuzz target, then
// feeds it randomly edited copies. Each mutation starts from a fresh copy of a seed, so edits do
// not build up from one input to the next. The target's return value is ignored; a bad input shows
// itself by ending the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <seed folder> [mutations]\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<uint8_t>> seeds;
    const std::string folder = argv[1];
    ForEachCorpusFile(folder, [&](const std::string& data) { seeds.emplace_back(data.begin(), data.end()); });
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", folder.c_str());
        return 1;
    }
    for (const std::vector<uint8_t>& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    // Text that is not a number gives 0, which runs the seeds alone.
    const int32_t mutations = argc > 2 ? std::atoi(argv[2]) : 1000;
    // The fixed seed makes a run repeatable for the same files, load order and mutation count.
    std::mt19937 random(20261215u);
    for (int32_t i = 0; i < mutations; ++i) {
        std::vector<uint8_t> input = seeds[random() % seeds.size()];
        const int32_t edits = 1 + static_cast<int32_t>(random() % 8);
        // An empty seed gets no edits, since the modulo below would divide by zero.
        for (int32_t e = 0; e < edits && !input.empty(); ++e) {
            const size_t at = random() % input.size();
            switch (random() % 4) {
            case 0:
                input[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                input[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 2:
                // Keeps at least one byte, so a cut cannot empty the input.
                input.resize(at + 1);
                break;
            default:
                input.insert(input.begin() + at, input.begin() + at,
                             input.begin() + std::min(input.size(), at + 16));
                break;
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds and %d mutations run\n", seeds.size(), static_cast<int>(mutations));
    return 0;
}
