// Runs the record fuzz target without libFuzzer: over every file of a corpus folder, then over random
// inputs built from record pieces. Fails on a crash (the sanitizers abort).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/Corpus_Files.h"

// Feeds the record fuzz target, which is linked in and called directly, first with the files of
// the corpus folder and then with random strings made of record pieces and raw bytes. No result is
// compared: a run that reaches the end prints its count and returns 0. The target's temporary
// folder is removed last, after the final input has been written there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::string RecordFuzzFolder();

namespace {

constexpr const char* kWords[] = {
    "S0", "S1", "S2",   "S3", "S4", "S5", "S7", "S8",   "S9",   ":",        "00", "01",
    "02", "03", "04",   "05", "06", "FF", "13", "0A",   "1F",   "10",       "E0", "7F",
    "FE", "\n", "\r\n", "\r", " ",  "G",  "x",  "0000", "FFFF", "12345678",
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
    const int32_t randomRuns = argc > 2 ? std::atoi(argv[2]) : 1000;
    // The fixed seed makes the same arguments build the same inputs, so a crash comes back on the
    // next run.
    std::mt19937 random(20240101u);
    for (int32_t i = 0; i < randomRuns; ++i) {
        std::string input;
        // From 0 to 79 pieces, so the empty input is possible too.
        const int32_t words = static_cast<int32_t>(random() % 80);
        for (int32_t w = 0; w < words; ++w) {
            if (random() % 16 == 0)
                input.push_back(static_cast<char>(random() & 0xFF));
            else
                input += kWords[random() % (sizeof kWords / sizeof kWords[0])];
        }
        Run(input);
        ++runs;
    }
    win::RemoveDirectory(RecordFuzzFolder().c_str());
    std::printf("%d inputs run\n", static_cast<int>(runs));
    return 0;
}
