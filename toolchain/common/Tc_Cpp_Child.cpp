/*
 * Runs a child process to its end while passing its output to a callback, and cuts such output
 * into lines. Run sets the exit code only on the path that returns RAN; on the others it stays -1.
 */
#include "toolchain/common/Tc_Cpp_Child.h"

#include <memory>

#include "common/ChildProcess.h"
#include "platform/win/Spawn.h"

std::string Tc_Cpp_Child::Find(const char* name) {
    return win::FindProgram(name);
}

int32_t Tc_Cpp_Child::Run(std::vector<std::string> arguments,
                          const std::function<void(std::string_view)>& output, size_t piece) {
    m_exitCode = -1;
    ChildProcess child;
    child.setArguments(std::move(arguments));
    if (child.runPiped(false) != 0)
        return NOT_STARTED;
    const size_t size = piece == 0 ? ChildProcess::BUFFER_SIZE : piece;
    std::unique_ptr<char[]> buffer(new char[size]);
    auto drain = [&] {
        size_t n;
        while ((n = child.getOutput(buffer.get(), size)) > 0)
            output(std::string_view(buffer.get(), n));
    };
    // Waiting on the process itself notices its end within a millisecond; the pipe is drained between
    // waits.
    for (;;) {
        // The end is noted before draining, so what the child wrote just before it ended is still
        // read in this pass.
        const bool ended = child.checkProcess(10) == 1;
        drain();
        if (ended)
            break;
    }
    drain();
    int32_t code = ChildProcess::NOT_RUN;
    if (child.getExitCode(code) != 0 || code == ChildProcess::NOT_RUN)
        return NO_EXIT_CODE;
    m_exitCode = code;
    return RAN;
}

void Tc_Line_Splitter::Add(std::string_view piece) {
    m_pending.append(piece);
    size_t start = 0;
    for (size_t end; (end = m_pending.find('\n', start)) != std::string::npos; start = end + 1)
        m_line(std::string_view(m_pending).substr(start, end - start));
    // Keeps only the unfinished tail: "ab" then "c\nd" hands on "abc" and leaves "d" waiting for
    // the next piece.
    m_pending.erase(0, start);
}
