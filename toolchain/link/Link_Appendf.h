#pragma once
// Formatted text appended to a string, whatever its length: the writers of the map, the auto-struct
// header and the #pragma write files build their lines this way.

#include <string>

void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
