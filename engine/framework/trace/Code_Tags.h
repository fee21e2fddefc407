#pragma once
// Code tags: commands to the simulator written in target source comments as "@ORV@" followed by a call,
// e.g. @ORV@print_to_trace("x=%d", x); or @ORV@timer_start("Loop");. The breakpoint manager keeps each
// tag as an action breakpoint on its line; what is here needs no breakpoint list: the command tables,
// the record the tag and watch windows receive, the scan of one source file, and the texts and
// arithmetic of the tag actions and timers (the window record, CodeTagInfo, is in BkpntMgr.h).

#include "engine/framework/time/Time96.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class SourceCodeFile;

enum Orv_Tag_Command : int32_t {
    ORV_PRINT = 0,
    ORV_PRINT_PASS = 1,
    ORV_PRINT_TO_TRACE = 2,
    ORV_TIMER_START = 3,
    ORV_TIMER_STOP = 4,
    ORV_WRITE_VAL = 5,
    ORV_WRITE_VAL_INT = 6,
    ORV_WRITE_VAL_FP = 7,
    ORV_NO_TAG = 8, // a breakpoint that is no code tag
};

// One row per tag command: the prefix by which watch names refer to the command's tags.
struct Orv_Cmd_Row {
    int32_t command;
    const char* watchPrefix;
};
inline constexpr int32_t OrvCmdTableCount = 8;
inline constexpr Orv_Cmd_Row OrvCmdTable[] = {
    {ORV_PRINT, "@OrvPrintScreen."},         {ORV_PRINT_PASS, "@OrvPrintScreenPass."},
    {ORV_PRINT_TO_TRACE, "@OrvPrint."},      {ORV_TIMER_START, "@OrvTimer."},
    {ORV_TIMER_STOP, "@OrvTimer."},          {ORV_WRITE_VAL, "@OrvWriteVal."},
    {ORV_WRITE_VAL_INT, "@OrvWriteValInt."}, {ORV_WRITE_VAL_FP, "@OrvWriteValFp."},
};

// The keywords in the order a tag is matched against them.
struct Orv_Keyword_Row {
    int32_t command;
    const char* keyword;
};
inline constexpr Orv_Keyword_Row g_orvKeywordTable[] = {
    {ORV_PRINT, "print"},
    {ORV_PRINT_PASS, "print_pass"},
    {ORV_PRINT_TO_TRACE, "print_to_trace"},
    {ORV_TIMER_START, "timer_start"},
    {ORV_TIMER_STOP, "timer_stop"},
    {ORV_WRITE_VAL, "write_val"},
    {ORV_WRITE_VAL_INT, "write_val_int"},
    {ORV_WRITE_VAL_FP, "write_val_fp"},
};

// A table of another size or with a row out of place is a fatal internal error.
void CheckOrvTables(std::span<const Orv_Cmd_Row> table = OrvCmdTable, int32_t count = OrvCmdTableCount,
                    std::span<const Orv_Keyword_Row> keywords = g_orvKeywordTable);

// ---- The scan ----

inline constexpr char kOrvMarker[] = "@ORV@";
inline constexpr size_t kTagLineSize = 2048;

enum Code_Tag_Parse : int32_t {
    TAG_PARSED = 0,
    TAG_WRONG_CASE = 1,
    TAG_ILL_FORMED = 2,
};

// The marker found (ignoring case) at column of line: the command and its argument text, from the first
// double quote after the marker up to the closing parenthesis. The line is taken as a copy.
int32_t ParseCodeTag(const char* line, int32_t column, int32_t& command, std::string& text);

struct Found_Code_Tag {
    int32_t line;
    int32_t column;
    int32_t command;
    std::string text;
};

// Every well-formed tag of the file in file order; wrongly cased and ill-formed ones are warned at
// their position and skipped. 1 when a line could not be read (the tags found so far are kept).
int32_t ScanFileForTags(const SourceCodeFile& file, std::vector<Found_Code_Tag>& tags);

// ---- Actions ----

// The parts of a write_val tag's text: for write_val the first and second quoted texts, for
// write_val_int and write_val_fp the first quoted text and what follows the next comma, read also as an
// integer with C's "%i" rules. 1 when a part is missing.
int32_t SplitWriteValText(int32_t command, const char* text, std::string& left, std::string& right,
                          uint32_t& integer);
// The script argument type whose range a value written to a left-hand side of that type class must fit;
// 0 for a class that is not checked.
uint32_t WriteValRangeType(int32_t typeClass);

// ---- Timers and windows ----

// The duration in clocks of the period; false when it does not fit 32 bits (or the period is 0).
bool DurationInClocks(const Time96& duration, uint32_t clockPeriod, uint32_t& clocks);

// What verify_timer_clks finds of one timer.
struct Timer_Check {
    bool found = false;
    bool invalid = false;
    uint32_t hits = 0;
    Time96 lastDuration;
    uint32_t clockPeriod = 0;
};
// 0 when the last duration in clocks lies in [minimum, maximum] (clocks given out); else 1 with the
// message, cut to the buffer, and its message code (0 when it has none).
int32_t CheckTimerClocks(const Timer_Check& timer, const char* name, int32_t minimum, int32_t maximum,
                         uint32_t& clocks, char* message, size_t size, uint32_t& code);

// The window name of a tag: its text without the leading quote, at most 255 characters and without a
// trailing quote; a print command's name ends before the first unescaped double quote after its first
// character.
void CodeTagName(int32_t command, const char* text, char (&name)[256]);
