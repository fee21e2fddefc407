#pragma once
// The checks of the options whose texts, limits and echo lines the preprocessor and the compiler
// share: each takes what the option table found, reports what is wrong through the tool's own
// reporter and, where the verbosity asks for it, echoes what it set.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolchain/common/Tc_Option_Table.h"
#include "toolchain/common/Tc_Reporter.h"

class Tc_Option_Checks {
public:
    // A numbered message of the command line, its text already formatted.
    using Report = std::function<void(int32_t id, Tc_Severity severity, const std::string& text)>;
    using Print = std::function<void(const std::string& text)>;

    // echo: the echo lines are printed (verbosity 6 and above).
    Tc_Option_Checks(Report report, Print print, bool echo)
        : m_report(std::move(report)), m_print(std::move(print)), m_echo(echo) {}

    // -msgStyle=, -msgPath= and -msgLimit=: false, with error 100 reported, for a value they refuse.
    bool Style(const Tc_Value& value, int32_t& style);
    bool PathForm(const Tc_Value& value, int32_t& form);
    bool Limit(const Tc_Value& value, uint32_t& limit);
    // -I= and -d=: an empty or missing one is warning 101 and left out; at most max are kept.
    void IncludeDirs(const std::vector<std::string>& given, std::vector<std::string>& dirs, size_t max);
    void Macros(const std::vector<std::string>& given, std::vector<std::string>& macros, size_t max);
    // -warnDis=: decimal ids; one outside the switches' range changes nothing.
    void DisabledWarnings(const std::vector<std::string>& given, Tc_Warning_Switches& switches);

private:
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Echo(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Report m_report;
    Print m_print;
    bool m_echo;
};
