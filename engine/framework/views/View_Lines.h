#pragma once
// The fixed-width lines the debug views fill: line j of a view's text goes to writeable line j - first
// when it lies in first..last, cut at the line width whatever the length of the names in it.

#include "common/Flat_Static_File.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace view_lines {

inline bool Shown(int32_t j, int32_t first, int32_t last) {
    return j >= first && j <= last;
}

inline void Put(Flat_Static_File& lines, int32_t first, int32_t last, int32_t j, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

inline void Put(Flat_Static_File& lines, int32_t first, int32_t last, int32_t j, const char* format, ...) {
    const int32_t count = lines.line_count();
    if (!Shown(j, first, last) || j - first >= count || count <= 0 || !lines.is_writeable()) {
        return;
    }
    const int32_t width = lines.length() / count - 1;
    if (width <= 0) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(lines.GetWriteableLine(j - first), static_cast<size_t>(width) + 1, format, arguments);
    va_end(arguments);
}

} // namespace view_lines
