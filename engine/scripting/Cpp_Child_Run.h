#pragma once
// One run of the preprocessor as a child program, shared by the script parser and the test-vector
// reader: the program found beside the running program, started from an argument vector (no shell,
// no quoting), the command line shown for it, the captured output polled every 10 ms and each message line in
// it logged once under the caller's log source.

#include "common/File_Name.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Cpp_Child_Run {
public:
    static constexpr size_t kMaxCommandLine = 4095;
    static constexpr size_t kKeptOutput = 8192;
    static constexpr size_t kOutputPiece = 128;

    enum Outcome : int32_t {
        RAN = 0,
        NOT_FOUND = 1,   // no preprocessor beside the program
        TOO_LONG = 2,    // a path or the command line is longer than kMaxCommandLine
        NOT_STARTED = 3, // the child could not be started
        FAILED = 4,      // its exit code could not be read or is not 0
    };

    // logSource: the source kind of Screen::LogEntry for the message lines; echo, when given, receives
    // the command line and every piece of output as it arrives.
    Cpp_Child_Run(int32_t logSource, FILE* echo) : m_logSource(logSource), m_echo(echo) {}

    // options come before "-warnDis=136", each one argument as it stands.
    int32_t Run(const std::vector<std::string>& options, const File_Name& input, const File_Name& output);

    // For showing only: the arguments quoted as a Windows command line would hold them.
    const std::string& CommandLine() const { return m_command; }
    const std::string& Captured() const { return m_captured; }
    bool AnyOutput() const { return m_anyOutput; }
    bool HasWarnings() const {
        return m_anyOutput &&
               (m_captured.find("warn") != std::string::npos || m_captured.find("WARN") != std::string::npos);
    }

    static std::string Quoted(const std::string& text);

private:
    int32_t m_logSource;
    FILE* m_echo;
    std::string m_command;
    std::string m_captured;
    bool m_anyOutput = false;
};
