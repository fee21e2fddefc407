#pragma once
// Another program of the system (above all the preprocessor) run as a child process, with its
// standard output and standard error captured in one pipe. The caller polls for the end, drains the
// output without blocking, may end the process early and reads its exit code:
//
//   setCommandLine, runPiped(false), then repeat: checkProcess(0); getOutput in chunks until it
//   gives 0; stop when the check reported the end; otherwise sleep 10 ms. Afterwards getExitCode:
//   a code still at NOT_RUN or non-zero is the tool's failure.
//
// A process ended by terminateProcess exits with code 1, so that it never passes for a success.
//
// run_batch_file runs the user's build batch through the command shell in the batch file's folder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Spawn.h"

class File_Name;

class ChildProcess {
public:
    static constexpr size_t BUFFER_SIZE = 4096;
    static constexpr int32_t NOT_RUN = -13579;

    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Texts longer than BUFFER_SIZE - 1 are cut there.
    void setCommandLine(const char* text);
    void setWorkingDirectory(const char* text);
    // Arguments passed as they are (the program first), in place of the command line; a later
    // setCommandLine takes over again.
    void setArguments(std::vector<std::string> arguments);
    const char* getCommandLine() const { return m_commandLine.get(); }
    const char* getWorkingDirectory() const { return m_workingDirectory.get(); }
    win::ProcessHandle getProcess() const { return m_process; }

    // 0 when the process was started, 1 otherwise.
    int32_t runPiped(bool showWindow);
    // The same without a pipe: the child shares the caller's standard output and error.
    int32_t run(bool showWindow);
    // 1 when the process has ended (or none runs), 0 while it still runs after the wait.
    int32_t checkProcess(uint32_t milliseconds);
    // The number of output bytes copied into buffer (at most size); 0 when none is available now.
    size_t getOutput(char* buffer, size_t size);
    void terminateProcess();
    // 1 while no process has run; else 0 and the code (-1 while a process runs).
    int32_t getExitCode(int32_t& code) const;

private:
    int32_t start(bool piped, bool showWindow);
    void closePipe();
    void releaseProcess();

    std::unique_ptr<char[]> m_commandLine;
    std::unique_ptr<char[]> m_workingDirectory;
    std::vector<std::string> m_arguments;
    win::ProcessHandle m_process = nullptr;
    win::PipeHandle m_pipeWrite = win::INVALID_PIPE;
    win::PipeHandle m_pipeRead = win::INVALID_PIPE;
    int32_t m_exitCode = NOT_RUN;
    uint8_t m_reading = 1;
};

// 0 when the batch ran and its shell gave 0; the shell's non-zero result when it failed; 1 when the
// batch file does not exist.
int32_t run_batch_file(const File_Name& batchFile);
