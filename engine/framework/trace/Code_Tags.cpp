/*
 * Finds the @ORV@ tags of a source file and prepares their text for tag actions, timer checks and
 * window names. ScanFileForTags drives the search: it copies each line that holds a marker, has
 * ParseCodeTag match the call against g_orvKeywordTable, and appends good tags to the caller's
 * list. SplitWriteValText and CodeTagName take argument text in the form ParseCodeTag gives it,
 * starting at a double quote. CheckTimerClocks converts a timer's duration through
 * DurationInClocks before it tests the limits. No state is kept between calls.
 */
#include "engine/framework/trace/Code_Tags.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Script_Command_Table.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kCaseWarning[] =
    "The @ORV@ action tag and associated action are case sensitive.  Specifically,\n"
    "The @ORV@ tag must be upper-case while the associated action [such as\n"
    "print_to_trace(...);] must be lower-case.  An action tag has been detected\n"
    "that is invalid because it consists of at least some lower-case letters.\n"
    "Therefore, this action tag has been discarded\n";
constexpr char kIllFormed[] = "Ill Formed OrvPrint encountered";

// The quoted text starting at the quote q (its content, the position after its closing quote); false
// when q is no quote or the text does not close.
bool TakeQuoted(const char* q, std::string& content, const char*& after) {
    // Callers may hand over the bare result of strchr, since null fails here just like a character
    // that is no quote. On false, content and after keep their old values.
    if (!q || *q != '"') {
        return false;
    }
    const char* close = std::strchr(q + 1, '"');
    if (!close) {
        return false;
    }
    content.assign(q + 1, close);
    after = close + 1;
    return true;
}

// Text of nothing but blanks gives an empty string, which SplitWriteValText takes as a missing
// value.
std::string Trimmed(const char* begin) {
    const char* p = Text::SkipWhite(begin);
    const char* end = p + std::strlen(p);
    while (end > p && Text::IsWhite(end[-1])) {
        --end;
    }
    return std::string(p, end);
}

} // namespace

void CheckOrvTables(std::span<const Orv_Cmd_Row> table, int32_t count,
                    std::span<const Orv_Keyword_Row> keywords) {
    // The sizes are compared before the loop because it indexes keywords by the size of table.
    if (count != OrvCmdTableCount || table.size() != static_cast<size_t>(count) ||
        keywords.size() != static_cast<size_t>(count)) {
        TheScreen().FatalInternalError("Wrong number of entries in OrvCmdTable", "");
    }
    // Row i must carry command i in both tables, so ORV_TIMER_START, which is 3, sits in the
    // fourth row of each. A new command needs a row at the same place in both and a higher
    // OrvCmdTableCount.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].command != static_cast<int32_t>(i) || keywords[i].command != static_cast<int32_t>(i)) {
            TheScreen().FatalInternalError("Bad entry number of entries in OrvCmdTable", "");
        }
    }
}

int32_t ParseCodeTag(const char* line, int32_t column, int32_t& command, std::string& text) {
    command = ORV_NO_TAG;
    text.clear();
    const size_t length = line ? std::strlen(line) : 0;
    // All five marker characters must lie inside the line: with length 12, column 7 passes and
    // column 8 does not. A null line counts as length 0 and so ends here too.
    if (column < 0 || static_cast<size_t>(column) + 5 > length) {
        return TAG_ILL_FORMED;
    }
    const char* marker = line + column;
    // The search ignores case but this comparison does not, which is how a marker such as @orv@ is
    // told from a malformed call.
    if (std::strncmp(marker, kOrvMarker, 5) != 0) {
        return TAG_WRONG_CASE;
    }
    const char* after = marker + 5;
    char buffer[kTagLineSize];
    for (const Orv_Keyword_Row& row : g_orvKeywordTable) {
        // Each keyword gets a fresh copy because ParseTagCall writes into the buffer it is given.
        std::snprintf(buffer, sizeof buffer, "%s", after);
        if (Text::ParseTagCall(buffer, row.keyword) == 0) {
            command = row.command;
            // The parse has cut the copy at the closing parenthesis and passed an opening quote.
            text = std::strchr(buffer, '"');
            return TAG_PARSED;
        }
    }
    return TAG_ILL_FORMED;
}

int32_t ScanFileForTags(const SourceCodeFile& file, std::vector<Found_Code_Tag>& tags) {
    int32_t line = 0;
    int32_t column = 0;
    file.InitFindText(line, column);
    char copy[kTagLineSize];
    // line and column carry the search position from one call to the next, so they must not be
    // changed inside the loop. Tags are appended; entries already in the list stay.
    while (file.FindText(kOrvMarker, line, column) == 0) {
        if (file.CopyLine(line, copy, sizeof copy) != 0) {
            return 1;
        }
        Found_Code_Tag tag{line, column, ORV_NO_TAG, {}};
        switch (ParseCodeTag(copy, column, tag.command, tag.text)) {
        case TAG_PARSED:
            tags.push_back(std::move(tag));
            break;
        case TAG_WRONG_CASE:
            file.WarnAtPosition(kCaseWarning, line, column);
            break;
        default:
            file.WarnAtPosition(kIllFormed, line, column);
            break;
        }
    }
    return 0;
}

int32_t SplitWriteValText(int32_t command, const char* text, std::string& left, std::string& right,
                          uint32_t& integer) {
    left.clear();
    right.clear();
    integer = 0;
    if (!text) {
        return 1;
    }
    // For write_val, the text "x", "y + 1" gives left x and right y + 1. For write_val_int, "x",
    // 0x10 gives left x, right 0x10 and integer 16. left may already be filled when a later part
    // turns out to be missing.
    const char* after = nullptr;
    if (!TakeQuoted(std::strchr(text, '"'), left, after)) {
        return 1;
    }
    if (command == ORV_WRITE_VAL) {
        return TakeQuoted(std::strchr(after, '"'), right, after) ? 0 : 1;
    }
    const char* comma = std::strchr(after, ',');
    if (!comma) {
        return 1;
    }
    right = Trimmed(comma + 1);
    if (right.empty()) {
        return 1;
    }
    // A right side that is no number, such as a symbol name, is still a success; integer then
    // stays 0 and right holds the text.
    int value = 0;
    if (std::sscanf(right.c_str(), "%i", &value) == 1) {
        integer = static_cast<uint32_t>(value);
    }
    return 0;
}

// Signed and unsigned classes of one width share a type here, and a constant table is treated as
// 24 bits wide.
uint32_t WriteValRangeType(int32_t typeClass) {
    switch (typeClass) {
    case KIND_BIT:
        return ARG_U1;
    case KIND_SINT8:
    case KIND_UINT8:
    case KIND_SCHAR:
    case KIND_UCHAR:
        return ARG_U8;
    case KIND_SINT16:
    case KIND_UINT16:
        return ARG_U16;
    case KIND_SINT24:
    case KIND_UINT24:
    case KIND_CONSTANT_TABLE:
        return ARG_U24;
    case KIND_SINT32:
    case KIND_UINT32:
        return ARG_U32;
    default:
        return 0;
    }
}

bool DurationInClocks(const Time96& duration, uint32_t clockPeriod, uint32_t& clocks) {
    clocks = 0;
    if (clockPeriod == 0) {
        return false;
    }
    // The division works in place on a copy. The quotient fits 32 bits just when its upper two
    // words are zero; a duration of 1000 with a period of 10 gives 100 clocks.
    Time96 t = duration;
    Time96::DivU32(t, clockPeriod);
    if (t.high != 0 || t.middle != 0) {
        return false;
    }
    clocks = t.low;
    return true;
}

int32_t CheckTimerClocks(const Timer_Check& timer, const char* name, int32_t minimum, int32_t maximum,
                         uint32_t& clocks, char* message, size_t size, uint32_t& code) {
    clocks = 0;
    code = 0;
    if (message && size > 0) {
        message[0] = 0;
    }
    char text[4096];
    // The order of the tests matters: hits and duration mean something only for a timer that was
    // found and is valid, and the conversion must fill clocks before the limits are compared. The
    // invalid and overrun cases leave code at 0.
    if (!timer.found) {
        code = 0x96EAC334;
        std::snprintf(text, sizeof text, "Unable to find timer named, \"%s\"\n", name);
    } else if (timer.invalid) {
        std::snprintf(text, sizeof text,
                      "Timer \"%s\" does not contain valid data\n"
                      "because the STOP was traversed prior to the START\n"
                      "or because STOP was traversed twice in row without traversing the START\n"
                      "or because START was traversed twice in a row without traversing the STOP\n",
                      name);
    } else if (timer.hits == 0) {
        code = 0xD4C93647;
        std::snprintf(
            text, sizeof text,
            "Timer \"%s\" does not contain valid data\nbecause it has not been fully traversed yet.\n", name);
    } else if (!DurationInClocks(timer.lastDuration, timer.clockPeriod, clocks)) {
        std::snprintf(text, sizeof text,
                      "Timer \"%s\" does not contain valid data\nbecause it overran a 32-bit number\n", name);
    } else if (maximum < minimum) {
        code = 0x2B246399;
        // With limits 10 and 20, a timer of 25 clocks fails here and clocks still returns 25, so
        // the caller can show the measured value.
        std::snprintf(text, sizeof text, "verify_timer_clks() invalid min > max\n");
    } else if (static_cast<int32_t>(clocks) < minimum || static_cast<int32_t>(clocks) > maximum) {
        code = 0xCC3F0081;
        std::snprintf(text, sizeof text,
                      "verify_timer_clks() for timer: \"%s\"\nExpected between %d and %d clocks but found %d "
                      "clocks\n",
                      name, minimum, maximum, static_cast<int32_t>(clocks));
    } else {
        return 0;
    }
    if (message && size > 0) {
        std::snprintf(message, size, "%s", text);
    }
    return 1;
}

void CodeTagName(int32_t command, const char* text, char (&name)[256]) {
    name[0] = 0;
    if (!text) {
        return;
    }
    // The print text "x=%d", x loses its leading quote here and is cut at the quote after %d
    // below, leaving x=%d. The timer text "Loop" loses both quotes and becomes Loop.
    if (*text == '"') {
        ++text;
    }
    std::snprintf(name, sizeof name, "%s", text);
    size_t n = std::strlen(name);
    if (n > 0 && name[n - 1] == '"') {
        name[--n] = 0;
    }
    // The range test relies on the three print commands having adjacent values, 0 to 2. The loop
    // starts at 1 so that name[i - 1] exists.
    if (command >= ORV_PRINT && command <= ORV_PRINT_TO_TRACE) {
        for (size_t i = 1; i < n; ++i) {
            if (name[i] == '"' && name[i - 1] != '\\') {
                name[i] = 0;
                break;
            }
        }
    }
}
