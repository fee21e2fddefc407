// Scanning and classifying a few KB of text through the character tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "common/Text.h"

namespace {

// About 4 KB of vector-file-like lines: keywords, numbers, quoted names and hex records.
const std::string& SampleText() {
    // Built once, at the first call. The benchmarks call this before their loops, so building the
    // text is not timed.
    static const std::string text = [] {
        std::string s;
        // The size is tested between passes, so the text ends on a whole line: 48 passes of 86 or
        // 87 bytes give 4166 bytes.
        for (int i = 0; s.size() < 4096; ++i) {
            s += "  node ";
            s += std::to_string(i);
            // This line ends in CR LF and the next in LF alone, so the line functions meet both
            // endings.
            s += "  \"pin_name\"\t0x3F  *  step 12.5us\r\n";
            s += "S1130000285F245F2212226A000424290008237C2A\n";
        }
        return s;
    }();
    return text;
}

void BM_SkipTokens(benchmark::State& state) {
    const std::string& text = SampleText();
    for (auto _ : state) {
        int32_t tokens = 0;
        // White space is skipped explicitly only once, so SkipToken must itself leave p at the
        // next token or at the terminator.
        for (const char* p = Text::SkipWhite(text.c_str()); *p; p = Text::SkipToken(p))
            ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_SkipTokens);

void BM_CountLines(benchmark::State& state) {
    const std::string& text = SampleText();
    for (auto _ : state)
        benchmark::DoNotOptimize(Text::CountLines(text.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CountLines);

void BM_ClassifyEveryByte(benchmark::State& state) {
    const std::string& text = SampleText();
    // Fetched outside the loop, leaving only the lookups to be timed.
    const Text_Tables& tables = Text::Tables();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (char c : text) {
            sum += tables.at(TEXT_HEX_DIGIT, c) + tables.at(TEXT_HEX_VALUE, c) +
                   tables.at(TEXT_PRINTABLE, c) + tables.at(TEXT_FOLD, c);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ClassifyEveryByte);

void BM_HexPairSumPerLine(benchmark::State& state) {
    const std::string& text = SampleText();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const char* p = text.c_str(); *p; p = Text::NextLine(p))
            sum += Text::HexPairSum(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HexPairSumPerLine);

void BM_EscapeAndUnescape(benchmark::State& state) {
    const std::string& text = SampleText();
    // Room for two characters per input character plus two: 8334 for 4166. Both buffers are
    // allocated before timing starts.
    std::string escaped(text.size() * 2 + 2, '\0');
    std::string plain(text.size() + 2, '\0');
    for (auto _ : state) {
        Text::Escape(text.c_str(), escaped.data(), escaped.size());
        Text::UnescapeTo(escaped.c_str(), plain.data(), plain.size());
        benchmark::DoNotOptimize(plain.data());
    }
    // Each iteration counts the input once, although it is escaped and then unescaped.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_EscapeAndUnescape);

} // namespace
