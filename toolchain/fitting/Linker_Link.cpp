/*
 * Formats numbered link messages in printf style and hands the finished text to the linker's
 * ReportLinkText, whose result is returned unchanged. Both variadic functions share Report, which
 * adds the position when there is one.
 */
#include "toolchain/fitting/Linker_Link.h"

#include "common/File_Name.h"

#include <cstdio>
#include <string>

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
    std::string text;
    if (format != nullptr) {
        va_list copy;
        va_copy(copy, args);
        // Measuring uses up an argument list, so it works on a copy and args stays fresh for the
        // real formatting. A zero or negative length leaves the text empty, and the message is
        // still reported.
        const int length = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (length > 0) {
            // The extra character is room for the terminating null that vsnprintf writes; the
            // second resize drops it again.
            text.resize(static_cast<size_t>(length) + 1);
            std::vsnprintf(text.data(), text.size(), format, args);
            text.resize(static_cast<size_t>(length));
        }
    }
    const char* path = file != nullptr ? file->path() : nullptr;
    if (path == nullptr || *path == '\0' || line == kLinkNoLine)
        return ReportLinkText(severity, id, text.c_str());
    // The position is formatted apart from the message, so a '%' in a path is never a conversion.
    std::string positioned = "file \"";
    positioned += path;
    positioned += "\" line " + std::to_string(line) + ":  " + text;
    return ReportLinkText(severity, id, positioned.c_str());
}
