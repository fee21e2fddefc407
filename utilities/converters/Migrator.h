#pragma once
// The project-file converter: an old 2.X project file becomes a project file of the script form.
//
// The old file is read twice. The first pass gathers the file names of the objects that are not
// windows into the target section; the second rewrites each window's lines into a window-layout
// section of its own. What a line is, is told by its beginning alone.

#include <cstdint>
#include <cstdio>
#include <string>

enum Project_Line_Kind : int32_t {
    PROJECT_LINE_OBJECT = 0,
    PROJECT_LINE_MISC = 1,
    PROJECT_LINE_SIZE = 2,
    PROJECT_LINE_COLORS = 3,
    PROJECT_LINE_FILE_NAME = 4,
    PROJECT_LINE_OTHER = 6,
    PROJECT_LINE_CHANNEL_NAME = 7,
};

constexpr int32_t kNoSettingId = -1;

// What the conversion carries from line to line, and from the first pass into the second.
struct Migration_State {
    int32_t windowFlag = 0;
    int32_t settingId = kNoSettingId;
    // The window type of the current window, or the number of the last channel-name line.
    int32_t number = 0;
    std::string fileName;
};

// The kind of one line without its line end; the line is edited in place. number, fileName,
// windowFlag and settingId are the conversion's state, changed as the line says.
int32_t ClassifyProjectLine(std::string& line, int32_t& number, std::string& fileName, int32_t& windowFlag,
                            int32_t& settingId);

// The text with tab, line feed, carriage return, double quote and backslash escaped, ending once it
// holds more than 517 characters.
std::string EscapeText(const char* text);

void WriteStringSetting(const char* text, FILE* output, const char* settingName);

// The whole program; the exit code.
int32_t RunMigrator(int32_t count, const char* const* arguments);
