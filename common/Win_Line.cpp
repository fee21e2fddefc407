/*
 * Copies one line at a time out of a longer text into the object's buffer, either framed by blanks
 * or with tabs expanded. The copy may be cut at the character limit, but the returned pointer is
 * past the whole line and its line ends, so a caller feeds it back in until it reaches the
 * terminator.
 */
#include "common/Win_Line.h"

#include "common/Screen.h"

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

const char* SkipRestOfLine(const char* p) {
    while (*p && !IsLineEnd(*p))
        ++p;
    // Takes a whole run of line ends, so empty lines in between are passed over.
    while (IsLineEnd(*p))
        ++p;
    return p;
}

} // namespace

const char* Win_Line::get(const char* text) {
    if (!text)
        TheScreen().Unrecoverable("Bad string passed to Win_Line::get()", "");
    int32_t n = 0;
    buffer[n++] = ' ';
    const char* p = text;
    // With the leading blank n stops at 300; the closing blank makes 301, and the terminator still
    // fits in the 303 bytes.
    while (*p && !IsLineEnd(*p) && n < MAX_CHARACTERS + 1)
        buffer[n++] = *p++;
    buffer[n++] = ' ';
    buffer[n] = 0;
    length = n;
    return SkipRestOfLine(p);
}

const char* Win_Line::get_tight(const char* text) {
    if (!text)
        TheScreen().Unrecoverable("Bad string passed to Win_Line::get_tight()", "");
    const int32_t width = tab_width > 0 ? tab_width : 1;
    int32_t n = 0;
    const char* p = text;
    while (*p && !IsLineEnd(*p) && n < MAX_CHARACTERS) {
        // A tab gives at least one blank and runs to the next multiple of width: at width 8, five
        // blanks from n = 3 and eight from n = 8.
        if (*p == '\t') {
            do
                buffer[n++] = ' ';
            while (n % width != 0 && n < MAX_CHARACTERS);
        } else {
            buffer[n++] = *p;
        }
        ++p;
    }
    buffer[n] = 0;
    length = n;
    return SkipRestOfLine(p);
}

const char* Win_Line::get_tight(const char* text, int32_t maximum) {
    const char* next = get_tight(text);
    if (maximum < 0)
        maximum = 0;
    if (length > maximum) {
        length = maximum;
        buffer[length] = 0;
    }
    return next;
}
