#pragma once
// One run of the preprocessor (or another tool) as a child: started from an argument vector, never
// through a shell, its output drained as it comes so that a talkative child never blocks on the
// pipe, and its exit code handed back. Each tool builds its own arguments and shows its own command
// line; this is the part they share.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Tc_Cpp_Child {
public:
    enum Outcome : int32_t {
        RAN = 0,         // the child ran and its exit code is known
        NOT_STARTED = 1, // it could not be started
        NO_EXIT_CODE = 2 // it ran, but its exit code could not be read
    };

    // The program beside the running one, else on PATH; empty when there is none. A name ending in
    // ".exe" also finds the program without it.
    static std::string Find(const char* name);

    // output receives every piece of the child's output (at most piece bytes each) as it arrives.
    int32_t Run(std::vector<std::string> arguments, const std::function<void(std::string_view)>& output,
                size_t piece = 4096);
    // The child's exit code after RAN.
    int32_t ExitCode() const { return m_exitCode; }
    // RAN with exit code 0.
    bool Succeeded(int32_t outcome) const { return outcome == RAN && m_exitCode == 0; }

private:
    int32_t m_exitCode = -1;
};

// Cuts a stream of output pieces into whole lines, each handed on once without its line end,
// however many pieces it took to arrive.
class Tc_Line_Splitter {
public:
    explicit Tc_Line_Splitter(std::function<void(std::string_view)> line) : m_line(std::move(line)) {}
    void Add(std::string_view piece);

private:
    std::function<void(std::string_view)> m_line;
    std::string m_pending;
};
