// Runs the script execution fuzz target without libFuzzer: over every file of a corpus folder, then
// over random scripts made of the corpus's lines, with their numbers replaced by values of every
// shape. Fails on a crash (the sanitizers abort the run).

#include "common/Corpus_Files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr const char* kArguments[] = {
    "0",
    "1",
    "31",
    "32",
    "-1",
    "0x7",
    "0xFFFFFFFF",
    "4294967296",
    "1e9",
    "1e999999",
    "\"x\"",
    "\"\"",
    "ETPU_CODE_SPACE",
    "ETPU_DATA_SPACE",
    "US",
    "NS",
    "a",
    "x == 1",
    "0,",
    ",",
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
    // The target works in a folder of its own, so the corpus is named absolutely.
    const std::string corpus = std::filesystem::absolute(argv[1]).string();
    std::vector<std::string> lines;
    int32_t runs = ForEachCorpusFile(corpus, [&lines](const std::string& data) {
        Run(data);
        size_t start = 0;
        for (size_t end; (end = data.find('\n', start)) != std::string::npos; start = end + 1)
            if (end > start && data[start] != '#')
                lines.push_back(data.substr(start, end - start + 1));
    });
    const int32_t randomRuns = argc > 2 ? std::atoi(argv[2]) : 200;
    std::mt19937 random(20241217u);
    for (int32_t i = 0; i < randomRuns && !lines.empty(); ++i) {
        std::string input;
        const int32_t count = 1 + static_cast<int32_t>(random() % 16);
        for (int32_t c = 0; c < count; ++c) {
            std::string line = lines[random() % lines.size()];
            // One number of the line, now and then, becomes a value of another shape.
            const size_t digit = line.find_first_of("0123456789");
            if (digit != std::string::npos && random() % 5 == 0) {
                const size_t end = line.find_first_not_of("0123456789abcdefxABCDEFX.", digit);
                line.replace(digit, end - digit,
                             kArguments[random() % (sizeof kArguments / sizeof kArguments[0])]);
            }
            input += line;
        }
        Run(input);
        ++runs;
    }
    std::printf("%d inputs run\n", static_cast<int>(runs));
    return 0;
}
