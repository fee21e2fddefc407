#include "toolchain/fitting/Linker_Link.h"

#include "common/File_Name.h"

#include <cstdio>
#include <string>

namespace {
// The linker formats every message into a buffer of this size.
constexpr size_t kMessageSize = 8192;
} // namespace

int32_t Linker_Link::ReportLinkMessage(int32_t severity, int32_t id, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = Report(nullptr, kLinkNoLine, severity, id, format, args);
    va_end(args);
    return result;
}

int32_t Linker_Link::ReportLinkMessageAtFile(const File_Name& file, int32_t line, int32_t severity,
                                             int32_t id, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = Report(&file, line, severity, id, format, args);
    va_end(args);
    return result;
}

int32_t Linker_Link::Report(const File_Name* file, int32_t line, int32_t severity, int32_t id,
                            const char* format, va_list args) {
    char text[kMessageSize];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    const char* path = file != nullptr ? file->path() : nullptr;
    if (path == nullptr || *path == '\0' || line == kLinkNoLine)
        return ReportLinkText(severity, id, text);
    // The position is formatted apart from the message, so a '%' in a path is never a conversion.
    const int needed =
        std::snprintf(nullptr, 0, "file \"%s\" line %d:  %s", path, static_cast<int>(line), text);
    std::string positioned(static_cast<size_t>(needed > 0 ? needed : 0) + 1, '\0');
    std::snprintf(positioned.data(), positioned.size(), "file \"%s\" line %d:  %s", path,
                  static_cast<int>(line), text);
    positioned.resize(positioned.size() - 1);
    if (positioned.size() >= kMessageSize)
        positioned.resize(kMessageSize - 1);
    return ReportLinkText(severity, id, positioned.c_str());
}
