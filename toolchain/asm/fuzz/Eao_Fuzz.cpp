// Fuzz target over the object-format reader: any input is read; every directive it yields must be
// written again by the directive writer, and that text must read back to the same directives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/asm/eao/Eao_Writer.h"

namespace {

struct Collect : Eao_Handler {
    void OnDirective(const Eao_Directive& directive) override { directives.push_back(directive); }
    void OnStop(int32_t line, const char* detail) override {
        if (line < 1 || !detail)
            std::abort();
        ++stops;
    }
    std::vector<Eao_Directive> directives;
    int32_t stops = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Collect first;
    const int32_t result = Eao_Reader::Read(text, first);
    if ((result == 0) != (first.stops == 0))
        std::abort();

    // A string whose closing quote follows an escaped quote may only read back on a line of its own.
    std::string again;
    Eao_Writer writer(again);
    for (const Eao_Directive& d : first.directives) {
        if (writer.Write(d) != 0)
            std::abort();
        if (d.form != EAO_PRAGMAWRITE)
            writer.Raw("\n");
    }
    if (first.directives.empty())
        return 0;
    Collect second;
    if (Eao_Reader::Read(again, second) != 0 || second.directives.size() != first.directives.size())
        std::abort();
    for (size_t i = 0; i < first.directives.size(); ++i)
        if (second.directives[i].form != first.directives[i].form ||
            second.directives[i].arguments != first.directives[i].arguments)
            std::abort();
    return 0;
}
