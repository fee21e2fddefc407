/*
 * Rewrites an old project file as script commands in a second file that differs from it by its
 * extension. RunMigrator holds both streams and one Migration_State, and passes the lines it reads
 * to ClassifyProjectLine, which tells their kind, blanks parts of them in place and updates that
 * state. The state is sticky: an object line selects a window or a setting, and the name lines
 * after it are read against that choice. Strings go out through WriteStringSetting, which escapes
 * them with EscapeText, while setting and window names come from FakeScript. The target settings
 * must be complete before the first window section, hence the rewind between the passes.
 */
#include "utilities/converters/Migrator.h"

#include "common/File_Name.h"
#include "common/Text.h"
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Win_Setting_Data.h"
#include "engine/scripting/products/Products_Info.h"
#include "platform/win/Console.h"
#include "platform/win/Files.h"
#include "utilities/converters/FakeScript.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A printf format with one string argument: the usage text fills in "1.0" and the success message
// "2.1", and the tests tell the two outputs apart by that.
constexpr const char* kBanner = "Migrator  Version %s  Copyright (c) Orvanta\n";
// EscapeText compares the length with this before it takes a character, so a result can reach 518
// characters, or 519 when a two-character escape begins at length 517.
constexpr size_t kEscapedLimit = 517;
constexpr int32_t kLastWindowObject = 26;
constexpr int32_t kFirstFileObject = 27;
constexpr int32_t kLastFileObject = 30;
constexpr const char* kBuildScript = "BuildScripts\\zzz_1Karvo.VrexBuild";

struct Line_Prefix {
    const char* prefix;
    int32_t kind;
    const char* replaced; // one character, overwritten by a blank at its first occurrence
};

// The three leading blanks belong to the match. The file-name prefix includes the dot that opens
// the name, whereas the channel prefix stops before the channel number, so there the dot has to be
// searched for.
constexpr Line_Prefix kPrefixes[] = {
    {"   /*IDs&States: */", PROJECT_LINE_OBJECT, "{"},
    {"   /*Misc:       */", PROJECT_LINE_MISC, nullptr},
    {"   /*Size&Scroll:*/", PROJECT_LINE_SIZE, nullptr},
    {"   /*Colors:     */", PROJECT_LINE_COLORS, "}"},
    {"   /*FileName:     .", PROJECT_LINE_FILE_NAME, nullptr},
    {"   /*ScopeChannelName", PROJECT_LINE_CHANNEL_NAME, nullptr},
};

// The window types of the old format's windows, as the project file's window-kind names give them.
enum Old_Window_Type : int32_t {
    TPU_SIM_SOURCE_ID = 14,
    TPU_SIM_SCRIPT_ID = 15,
    TPU_SIM_CONFIG_ID = 21,
    TPU_SIM_TRACE_ID = 22,
    TPU_SIM_HOST_ID = 23,
    TPU_SIM_SCHEDULE_ID = 24,
    TPU_SIM_SEQUENCE_ID = 25,
    TPU_SIM_AU_ID = 26,
    TPU_SIM_CHANNEL_ID = 27,
    TPU_SIM_RAM_ID = 28,
    TPU_SIM_LOGIC_ID = 31,
};

// Old objects 0 to 26: "isr0" .. "isrf", "sym", "scr", "trace", "sco", "cpu", "sch", "seq", "au", "cha",
// "ram", "cfg".
constexpr int32_t kWindowTypes[kLastWindowObject + 1] = {
    TPU_SIM_SCRIPT_ID, TPU_SIM_SCRIPT_ID,   TPU_SIM_SCRIPT_ID,   TPU_SIM_SCRIPT_ID, TPU_SIM_SCRIPT_ID,
    TPU_SIM_SCRIPT_ID, TPU_SIM_SCRIPT_ID,   TPU_SIM_SCRIPT_ID,   TPU_SIM_SCRIPT_ID, TPU_SIM_SCRIPT_ID,
    TPU_SIM_SCRIPT_ID, TPU_SIM_SCRIPT_ID,   TPU_SIM_SCRIPT_ID,   TPU_SIM_SCRIPT_ID, TPU_SIM_SCRIPT_ID,
    TPU_SIM_SCRIPT_ID, TPU_SIM_SOURCE_ID,   TPU_SIM_SCRIPT_ID,   TPU_SIM_TRACE_ID,  TPU_SIM_LOGIC_ID,
    TPU_SIM_HOST_ID,   TPU_SIM_SCHEDULE_ID, TPU_SIM_SEQUENCE_ID, TPU_SIM_AU_ID,     TPU_SIM_CHANNEL_ID,
    TPU_SIM_RAM_ID,    TPU_SIM_CONFIG_ID};
// Objects 27 ("FileVector") to 30 name the project's files.
constexpr int32_t kFileSettings[kLastFileObject - kFirstFileObject + 1] = {VECTOR_NAME, CODE_NAME,
                                                                           SCRIPT_NAME, BUILD_NAME};

// The cast matters: isspace is undefined for negative values, which a plain char above 127 can be.
bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Leading blanks are skipped and text without digits gives 0. Values outside int32_t are clamped
// rather than wrapped, so an oversized object number cannot turn into a valid one between 0 and
// 30.
int32_t ParseInteger(const char* text) {
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (errno == ERANGE || value > INT32_MAX)
        return INT32_MAX;
    return value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// The name wrapped in dots from the start of rest to its closing dot, blanks within it kept: what
// follows the closing dot is at most blanks and the comment's close.
std::string WrappedName(std::string rest) {
    while (!rest.empty() && IsBlank(rest.back()))
        rest.pop_back();
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "*/") == 0) {
        rest.resize(rest.size() - 2);
        while (!rest.empty() && IsBlank(rest.back()))
            rest.pop_back();
    }
    // Searching from the back keeps the dots inside a name: "a b.c." gives "a b.c". Without a dot
    // the name is empty.
    size_t dot = rest.rfind('.');
    return dot == std::string::npos ? std::string() : rest.substr(0, dot);
}

// False means the file ended before a single character was read. An empty line still gives true,
// and so does a last line that has no line end.
bool ReadLine(FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line += static_cast<char>(c);
    }
    // Files with CRLF ends would otherwise carry the CR into the window lines that are copied to
    // the output.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

void PrintUsage() {
    std::printf(kBanner, "1.0");
    std::printf(
        "\nUsage:\n\nMigrator <ProjectFile.RudUdedudu>\n\nWhere <ProjectFile.RudUdedudu> is the name of "
        "the Orvanta version 2.X\n      project file to be converted to version 3.0.\n\n");
}

// Prints to standard output and returns 1, which callers pass on as the exit code. The text must
// bring its own line end, as none is put between it and the detail.
int32_t Fatal(const char* text, const char* detail) {
    std::printf("FATAL ERROR:\n%s%s\n", text, detail);
    std::fflush(stdout);
    return 1;
}

} // namespace

int32_t ClassifyProjectLine(std::string& line, int32_t& number, std::string& fileName, int32_t& windowFlag,
                            int32_t& settingId) {
    const Line_Prefix* match = nullptr;
    for (const Line_Prefix& prefix : kPrefixes) {
        if (Text::CompareNNoCase(line.c_str(), prefix.prefix, std::strlen(prefix.prefix)) == 0) {
            match = &prefix;
            break;
        }
    }
    if (!match)
        return PROJECT_LINE_OTHER;
    int32_t kind = match->kind;

    if (kind == PROJECT_LINE_FILE_NAME || kind == PROJECT_LINE_CHANNEL_NAME) {
        fileName.clear();
        size_t r = std::strlen(match->prefix);
        if (kind == PROJECT_LINE_CHANNEL_NAME) {
            // This overwrites the window type held in number. RunMigrator has used that type by
            // then, since it writes open_window while handling the object line itself.
            number = ParseInteger(line.c_str() + r);
            // Without a dot, r becomes the line's length, which substr accepts, and the name comes
            // out empty.
            size_t dot = line.find('.', r);
            r = dot == std::string::npos ? line.size() : dot + 1;
        }
        fileName = WrappedName(line.substr(r));
    }

    // The position is kept because the brace is about to be overwritten and the object number is
    // parsed from just behind it. For colors only the first brace goes: "255},}" becomes "255 ,}".
    size_t replacedAt = std::string::npos;
    if (match->replaced) {
        replacedAt = line.find(match->replaced);
        if (replacedAt != std::string::npos)
            line[replacedAt] = ' ';
    }

    // An object line with nothing after its brace leaves number, windowFlag and settingId as they
    // were.
    if (kind == PROJECT_LINE_OBJECT && replacedAt != std::string::npos && replacedAt + 1 < line.size()) {
        const size_t from = replacedAt + 1;
        const int32_t object = ParseInteger(line.c_str() + from);
        // Cleared before the range checks, so that a file object or an unknown number ends the
        // window before it and the second pass skips the lines that follow.
        windowFlag = 0;
        if (object >= 0 && object <= kLastWindowObject) {
            windowFlag = 1;
            number = kWindowTypes[object];
        } else if (object >= kFirstFileObject && object <= kLastFileObject) {
            settingId = kFileSettings[object - kFirstFileObject];
        } else {
            // Above 30 or below 0: no object the old format had.
            kind = PROJECT_LINE_OTHER;
        }
        // The window's name takes the place of the old number as first argument of open_window, so
        // the digits are blanked and the comma stays as separator: "{17, 1" ends as three blanks
        // and ", 1".
        for (size_t i = from; i < line.size() && line[i] != ','; ++i)
            line[i] = ' ';
    }
    return kind;
}

std::string EscapeText(const char* text) {
    std::string out;
    // A null text is treated as an empty one.
    for (const char* c = text ? text : ""; *c && out.size() <= kEscapedLimit; ++c) {
        switch (*c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += *c;
            break;
        default:
            out += *c;
        }
    }
    return out;
}

void WriteStringSetting(const char* text, FILE* output, const char* settingName) {
    std::string escaped = EscapeText(text);
    constexpr const char* kCommentEnd = ". */";
    const size_t end = std::strlen(kCommentEnd);
    if (escaped.size() >= end && escaped.compare(escaped.size() - end, end, kCommentEnd) == 0)
        escaped.resize(escaped.size() - end);
    std::fprintf(output, "   set_string(%s,%d,\"%s\");\n", settingName, 0, escaped.c_str());
}

int32_t RunMigrator(int32_t count, const char* const* arguments) {
    if (count < 2) {
        PrintUsage();
        return Fatal("No file name passed on the command line.\n", "");
    }
    // The main program passes the path twice and then "-AutoRun".
    bool autoRun = false;
    // Starts behind the path. Arguments that are not the switch, such as the repeated path, are
    // ignored.
    for (int32_t i = 2; i < count; ++i)
        if (arguments[i] && Text::CompareNoCase(arguments[i], "-AutoRun") == 0)
            autoRun = true;

    File_Name source;
    File_Name destination;
    // Opening the destination truncates it, so it must not be the source. The tests run in order:
    // the new name can be built only from a valid source name, and the file comparison also
    // catches two different paths to one file.
    if (source.set(arguments[1]) != 0 ||
        destination.replace_ext(source, TheProductsInfo().GetProjectSuffix(0)) != 0 ||
        Text::CompareNoCase(destination.path(), source.path()) == 0 ||
        win::IsSameFile(source.path(), destination.path()))
        return Fatal("The project file to be converted\nmust be a version 2.X project file with a\n"
                     "\".RudUdedudu\" file name suffix\n",
                     "");

    // The source is opened first, so a missing one leaves no empty destination behind.
    FILE* in = source.open("r");
    if (!in) {
        PrintUsage();
        return Fatal("Unable to open the following source file:\n", source.path());
    }
    FILE* out = destination.open("w");
    if (!out) {
        std::fclose(in);
        PrintUsage();
        return Fatal("Unable to open the following destination file:\n", destination.path());
    }

    FakeScript script;
    std::fprintf(out, "start_object_settings(MCU,0x0);\n");
    WriteStringSetting(kBuildScript, out, script.EnumName(ENUM_STRING_KEY, VREX_BUILD_NAME));
    std::fprintf(out, "start_object_settings(TOP_TARGET,0x0);\n");

    Migration_State state;
    std::string line;
    while (ReadLine(in, line)) {
        const int32_t kind =
            ClassifyProjectLine(line, state.number, state.fileName, state.windowFlag, state.settingId);
        // A file name before any file object names no setting.
        if (kind == PROJECT_LINE_FILE_NAME && state.windowFlag == 0 && state.settingId != kNoSettingId)
            WriteStringSetting(state.fileName.c_str(), out,
                               script.EnumName(ENUM_STRING_KEY, static_cast<uint32_t>(state.settingId)));
    }

    // TOP_TARGET was opened inside MCU, so it is closed first.
    std::fprintf(out, "end_object_settings(TOP_TARGET,0x0);\n\n");
    std::fprintf(out, "end_object_settings(MCU,0x0);\n\n");
    std::fprintf(out, "start_object_settings(IDE,0x0);\n");
    std::fprintf(out, "set_u32(ACTIVE_WORKSHOP,0,0x0);\n");
    std::fprintf(out, "end_object_settings(IDE,0x0);\n\n");

    // Besides going back to the start, this clears the end-of-file state the first pass left on
    // the stream.
    std::rewind(in);
    bool sectionOpen = false;
    while (ReadLine(in, line)) {
        const int32_t kind =
            ClassifyProjectLine(line, state.number, state.fileName, state.windowFlag, state.settingId);
        // Names under file objects were written by the first pass. The flag is already up to date
        // here, so a window's own object line gets through.
        if (state.windowFlag == 0)
            continue;
        switch (kind) {
        case PROJECT_LINE_OBJECT:
            // Window sections do not nest: a new window closes the one before it, and the last one
            // is closed after the loop.
            if (sectionOpen)
                std::fprintf(out, "end_object_settings(WINDOW_LAYOUT,0x0);\n\n");
            std::fprintf(out, "start_object_settings(WINDOW_LAYOUT,0x0);\n");
            // The call stays open here. Its arguments come from the object, misc, size and colors
            // lines, and the text added after the colors line closes it.
            std::fprintf(out, "   open_window(%s\n",
                         script.EnumName(ENUM_WINDOW_KIND, static_cast<uint32_t>(state.number)));
            sectionOpen = true;
            std::fprintf(out, "%s\n", line.c_str());
            break;
        case PROJECT_LINE_FILE_NAME:
            WriteStringSetting(state.fileName.c_str(), out,
                               script.EnumName(ENUM_STRING_KEY, window_keys::WINDOW_FILE_NAME));
            break;
        case PROJECT_LINE_MISC:
        case PROJECT_LINE_SIZE:
        case PROJECT_LINE_COLORS:
            std::fprintf(out, "%s\n", line.c_str());
            if (kind == PROJECT_LINE_COLORS)
                std::fprintf(out, "   /*Workshop x2a:*/  1, 0,13528576,0, 5,14073488,0 );//,},\n");
            break;
        case PROJECT_LINE_CHANNEL_NAME:
            if (!state.fileName.empty())
                WriteStringSetting(state.fileName.c_str(), out,
                                   script.EnumName(ENUM_STRING_KEY, window_keys::WINDOW_STRING0_NAME));
            break;
        default:
            break;
        }
    }
    if (sectionOpen)
        std::fprintf(out, "end_object_settings(WINDOW_LAYOUT,0x0);\n\n");

    std::fclose(in);
    std::fclose(out);
    std::printf(kBanner, "2.1");
    std::printf(
        "\nSUCCESS!\n   Project file converted from version 2.X to version 3.0\n\nFROM\n   %s\nTO\n   %s\n",
        source.path(), destination.path());
    if (!autoRun) {
        std::printf("Hit any key to continue\n");
        // The prompt has to be visible before the program blocks on the key.
        std::fflush(stdout);
        if (win::IsStdInTerminal())
            (void)win::ReadKeyNoEcho();
    }
    std::fflush(stdout);
    return 0;
}
