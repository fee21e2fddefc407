#pragma once
// The screen size read at start-up, related to a fixed table of video modes: the windowed program
// warns about small screens and picks the layout files made for the current mode. Sizes compare by
// the squared diagonal.

#include <cstdint>

class File_Name;

class Check_Screen {
public:
    static constexpr int32_t MODE_COUNT = 8;

    Check_Screen();

    // False for a row outside 0 to 7.
    bool IsBiggerThan(int32_t row) const;
    bool IsAtLeast(int32_t row) const;
    bool IsStandardMode() const;
    // Appends the row's suffix ("1024x768") to the file's name; rows outside 0 to 7 are clamped.
    void AppendModeSuffix(int32_t row, File_Name& file) const;
    // The row of the screen's size, else the last row not larger in both dimensions, else none.
    void AppendCurrentModeSuffix(File_Name& file) const;
    // Rows 7, 1, 2, ..., 6; NextMode gives 1 after row 6.
    void FirstMode(int32_t& position) const;
    int32_t NextMode(int32_t& position) const;

    // "The current video mode is W by H."
    const char* GetMessage() const { return m_message; }

private:
    char m_message[64];
    int32_t m_width;
    int32_t m_height;
};
