#pragma once
// Cuts a window's whole text into display lines, one call per line.

#include <cstdint>

class Win_Line {
public:
    static constexpr int32_t BUFFER_SIZE = 303;
    static constexpr int32_t MAX_CHARACTERS = 299;

    // The line between two blanks; returns the start of the next non-empty line.
    const char* get(const char* text);
    // The line with its tabs expanded to tab_width; returns the start of the next non-empty line.
    const char* get_tight(const char* text);
    const char* get_tight(const char* text, int32_t maximum);

    char buffer[BUFFER_SIZE] = {};
    int32_t length = 0;
    int32_t tab_width = 8;
};
