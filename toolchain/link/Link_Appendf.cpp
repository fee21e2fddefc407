/*
 * Formats printf-style text and appends it to a string, with a stack buffer for short results and
 * a second pass for longer ones.
 */
#include "toolchain/link/Link_Appendf.h"

#include <cstdio>

void VAppendf(std::string& out, const char* format, va_list arguments) {
    char small[512];
    va_list again;
    va_copy(again, arguments);
    const int n = std::vsnprintf(small, sizeof small, format, arguments);
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        // The first pass consumed its argument list, hence the copy. Text of 600 characters grows
        // the string by 601 for the terminator, then drops that byte.
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

void Appendf(std::string& out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VAppendf(out, format, arguments);
    va_end(arguments);
}

std::string Sprintf(const char* format, ...) {
    std::string out;
    va_list arguments;
    va_start(arguments, format);
    VAppendf(out, format, arguments);
    va_end(arguments);
    return out;
}
