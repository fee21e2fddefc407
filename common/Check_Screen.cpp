/*
 * Reads the screen size once, at construction, and compares it with a table of video modes sorted
 * from small to large. Row numbers are indexes into that table, which the constructor checks. The
 * suffix methods extend a file name with the text of the chosen row, and FirstMode with NextMode
 * lets a caller step through the rows.
 */
#include "common/Check_Screen.h"

#include <cstdio>

#include "common/File_Name.h"
#include "common/Screen.h"
#include "platform/win/Screen_Metrics.h"

namespace {

struct Video_Mode {
    int32_t row;
    int32_t width;
    int32_t height;
    const char* suffix;
};

constexpr Video_Mode kModes[Check_Screen::MODE_COUNT] = {
    {0, 640, 480, "640x480"},     {1, 800, 600, "800x600"},     {2, 1024, 768, "1024x768"},
    {3, 1152, 864, "1152x864"},   {4, 1280, 1024, "1280x1024"}, {5, 1400, 1050, "1400x1050"},
    {6, 1600, 1200, "1600x1200"}, {7, 50000, 50000, ""},
};

// The unlimited last row takes part in no search for the screen's own mode.
constexpr int32_t kLastRealMode = 6;

int64_t Diagonal(int32_t width, int32_t height) {
    // Widened before multiplying: the last row gives 5,000,000,000, which does not fit in 32 bits.
    return static_cast<int64_t>(width) * width + static_cast<int64_t>(height) * height;
}

bool ValidRow(int32_t row) {
    return row >= 0 && row < Check_Screen::MODE_COUNT;
}

} // namespace

Check_Screen::Check_Screen()
    : m_width(win::GetSystemMetrics(win::SM_CXSCREEN)), m_height(win::GetSystemMetrics(win::SM_CYSCREEN)) {
    std::snprintf(m_message, sizeof m_message, "The current video mode is %d by %d.",
                  static_cast<int>(m_width), static_cast<int>(m_height));
    for (int32_t i = 0; i < MODE_COUNT; ++i)
        if (kModes[i].row != i)
            TheScreen().FatalInternalError("Check_Screen::Check_Screen", "");
}

bool Check_Screen::IsBiggerThan(int32_t row) const {
    return ValidRow(row) && Diagonal(m_width, m_height) > Diagonal(kModes[row].width, kModes[row].height);
}

bool Check_Screen::IsAtLeast(int32_t row) const {
    return ValidRow(row) && Diagonal(m_width, m_height) >= Diagonal(kModes[row].width, kModes[row].height);
}

bool Check_Screen::IsStandardMode() const {
    for (const Video_Mode& mode : kModes)
        if (mode.width == m_width && mode.height == m_height)
            return true;
    return false;
}

void Check_Screen::AppendModeSuffix(int32_t row, File_Name& file) const {
    if (row < 0)
        row = 0;
    if (row >= MODE_COUNT)
        row = MODE_COUNT - 1;
    file.append_name(file, kModes[row].suffix);
}

void Check_Screen::AppendCurrentModeSuffix(File_Name& file) const {
    int32_t chosen = MODE_COUNT - 1;
    for (int32_t i = 0; i <= kLastRealMode; ++i)
        if (kModes[i].width == m_width && kModes[i].height == m_height) {
            AppendModeSuffix(i, file);
            return;
        }
    // Each later row that fits replaces the earlier one, so the table must stay in ascending
    // order. A 1366 by 768 screen fits rows 0 to 2 and gets "1024x768"; one below 640 by 480 stays
    // on row 7.
    for (int32_t i = 0; i <= kLastRealMode; ++i)
        if (kModes[i].width <= m_width && kModes[i].height <= m_height)
            chosen = i;
    AppendModeSuffix(chosen, file);
}

void Check_Screen::FirstMode(int32_t& position) const {
    position = MODE_COUNT - 1;
}

// Returns 0 while position holds a further row. The start row 7 leads to row 1, so row 0 is not
// visited.
int32_t Check_Screen::NextMode(int32_t& position) const {
    if (position == MODE_COUNT - 1) {
        position = 1;
        return 0;
    }
    if (!ValidRow(position))
        return 1;
    int32_t left = position;
    // After row 6 this leaves position at 7, the starting value, so a call made after the final 1
    // would begin the walk again.
    position = left + 1;
    return left == kLastRealMode ? 1 : 0;
}
