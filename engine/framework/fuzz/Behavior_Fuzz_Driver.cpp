// Runs the behaviour fuzz target without libFuzzer: over every file of a corpus folder, then over
// random inputs built from the behaviour files' words. Fails on a crash (the sanitizers abort the run).

#include "common/Corpus_Files.h"
#include "platform/win/Files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

// These two are defined in Behavior_Fuzz.cpp and declared here by hand, so a change of signature
// there has to be repeated here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::string BehaviorFuzzFolder();

namespace {

// Column names, times, pin states and separators, with malformed and oversized numbers among them,
// so that random joins give both lines that parse and lines that have to be refused.
constexpr const char* kWords[] = {
    "TIME (US), ",
    "PIN01, ",
    "PIN02, ",
    "PIN33, ",
    "PIN95, ",
    "nosuch, ",
    ", ",
    "\n",
    "0",
    "1",
    "X",
    "0.5",
    "1.000000001",
    "-1",
    "1e9",
    "000000000005.040000000",
    " ",
    "\t",
    "\r\n",
    "4294967295",
    "99999999999999999999",
    ".",
    ",",
    "#",
};

void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

// Returns 2 when no corpus folder is named, otherwise 0 after the last input.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [random inputs]\n", argv[0]);
        return 2;
    }
    int32_t runs = ForEachCorpusFile(argv[1], [](const std::string& data) { Run(data); });
    const int32_t randomRuns = argc > 2 ? std::atoi(argv[2]) : 200;
    // The seed is fixed, so the same count of random inputs gives the same inputs on each run.
    std::mt19937 random(20241217u);
    for (int32_t i = 0; i < randomRuns; ++i) {
        // The first byte is the target's mode: bit 0 picks the enhanced file and bit 1 continuous
        // checking, so 0 to 3 covers the four combinations.
        std::string input(1, static_cast<char>(random() & 3));
        input += "TIME (US), PIN01, PIN02, \n";
        const int32_t words = static_cast<int32_t>(random() % 80);
        for (int32_t w = 0; w < words; ++w) {
            // About one piece in sixteen is a raw byte, which reaches characters that the words do
            // not hold.
            if (random() % 16 == 0)
                input.push_back(static_cast<char>(random() & 0xFF));
            else
                input += kWords[random() % (sizeof kWords / sizeof kWords[0])];
        }
        Run(input);
        ++runs;
    }
    win::RemoveDirectory(BehaviorFuzzFolder().c_str());
    std::printf("%d inputs run\n", static_cast<int>(runs));
    return 0;
}
