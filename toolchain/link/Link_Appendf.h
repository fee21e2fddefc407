#pragma once
// Formatted text appended to a string, whatever its length: the writers of the map, the auto-struct
// header, the #pragma write files and the HTML pages build their lines this way.

#include <cstdarg>
#include <string>

void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void VAppendf(std::string& out, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
// The formatted text as a string of its own.
std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
