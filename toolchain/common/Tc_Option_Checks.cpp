/*
 * Turns option values found on the command line into settings, with messages for the ones it
 * refuses. The single-value checks return true and leave the setting alone when the option was not
 * given, so the caller's default stands; on a refusal they report an error, return false and also
 * leave it alone. The list checks never fail: they warn about an unusable entry and go on with the
 * next. Messages go through m_report, echo lines through m_print.
 */
#include "toolchain/common/Tc_Option_Checks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/Text.h"
#include "platform/win/Files.h"

namespace {

std::string Format(const char* format, va_list arguments) {
    char text[Tc_Reporter::MAX_MESSAGE];
    // vsnprintf cuts a longer text to fit and still ends it with a null, so a very long option
    // value shortens the message instead of overrunning the buffer.
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

// A decimal number as the C library reads it: leading digits, anything else is 0.
int32_t Decimal(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

} // namespace

void Tc_Option_Checks::Error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    m_report(100, TC_SEV_ERROR, Format(format, arguments));
    va_end(arguments);
}

void Tc_Option_Checks::Warning(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    m_report(101, TC_SEV_WARNING, Format(format, arguments));
    va_end(arguments);
}

void Tc_Option_Checks::Echo(const char* format, ...) {
    // Leaves before any formatting, so callers can echo without testing the verbosity themselves.
    if (!m_echo)
        return;
    va_list arguments;
    va_start(arguments, format);
    m_print(Format(format, arguments));
    va_end(arguments);
}

bool Tc_Option_Checks::Style(const Tc_Value& value, int32_t& style) {
    if (!value.found)
        return true;
    const Tc_Style_Word* row = Tc_FindStyle(kTcStyleWords, 4, value.text.c_str());
    // The 4 is the size of kTcStyleWords and must follow it when a row is added or removed. The
    // words match in either case.
    if (!row) {
        Error("Invalid -msgstyle '%s' specified.", value.text.c_str());
        return false;
    }
    style = row->style;
    // The row's text is passed as an argument, not as the format, so a percent sign in it would
    // print as it stands.
    Echo("%s", row->echo);
    return true;
}

// Accepts ASIS as form 0 and ABS as form 1, in either case.
bool Tc_Option_Checks::PathForm(const Tc_Value& value, int32_t& form) {
    if (!value.found)
        return true;
    if (Text::CompareNoCase(value.text.c_str(), "ASIS") == 0) {
        form = 0;
        Echo("   Message path : As-is (same as input) (-msgPath=ASIS)\n");
    } else if (Text::CompareNoCase(value.text.c_str(), "ABS") == 0) {
        form = 1;
        Echo("   Message path : absolute path/file (-msgStyle=ABS)\n");
    } else {
        Error("Invalid -msgpath '%s' specified.", value.text.c_str());
        return false;
    }
    return true;
}

bool Tc_Option_Checks::Limit(const Tc_Value& value, uint32_t& limit) {
    if (!value.found)
        return true;
    // Text that does not start with a number counts as 0, so "abc" sets a limit of 0 rather than
    // being refused; "-5" is refused below.
    const int32_t given = Decimal(value.text);
    if (given < 0) {
        Error("Invalid -msglimit number %d specified.", static_cast<int>(given));
        return false;
    }
    limit = static_cast<uint32_t>(given);
    Echo("   Limiting message output to %d total (-msgLimit=%d)\n", static_cast<int>(given),
         static_cast<int>(given));
    return true;
}

void Tc_Option_Checks::IncludeDirs(const std::vector<std::string>& given, std::vector<std::string>& dirs,
                                   size_t max) {
    for (const std::string& dir : given) {
        if (dir.empty()) {
            Warning("Empty path specified with -I=<path>; it is being ignored");
            continue;
        }
        if (!win::DirectoryExists(dir.c_str())) {
            Warning("Path specified with -I=<path> '%s' cannot be found or is empty; it is being ignored",
                    dir.c_str());
            continue;
        }
        // Entries already in dirs count towards max: with max 8 and 6 present, two more are added.
        if (dirs.size() < max)
            dirs.push_back(dir);
        Echo("   Adding include directory \"%s\" (-I=<path>)\n", dir.c_str());
    }
}

void Tc_Option_Checks::Macros(const std::vector<std::string>& given, std::vector<std::string>& macros,
                              size_t max) {
    for (const std::string& macro : given) {
        if (macro.empty()) {
            Warning("Empty macro definition specified with -d=<macro>; it is being ignored");
            continue;
        }
        if (macros.size() < max)
            macros.push_back(macro);
        Echo("   Adding predefined macro \"%s\" (-d=<macro>)\n", macro.c_str());
    }
}

void Tc_Option_Checks::DisabledWarnings(const std::vector<std::string>& given,
                                        Tc_Warning_Switches& switches) {
    for (const std::string& text : given) {
        // Text that is not a number becomes id 0.
        const int32_t id = Decimal(text);
        switches.Disable(id);
        Echo("   Disabling warning %d (-warnDis=%d)\n", static_cast<int>(id), static_cast<int>(id));
    }
}
