#pragma once
// Child processes, started from a Windows command line.
//
// A command line is split into arguments by the rules of the Windows C runtime (see
// SplitCommandLine) and the program is started directly with posix_spawn, never through a shell;
// only RunCommandShell, whose job is to run a shell command, uses /bin/sh -c.
//
// Finding the program: a name with a folder ('\' or '/') is taken as it stands, relative to the
// caller's working folder; a bare name is looked up in the running program's own folder first, then
// on PATH. A name ending in ".exe" is tried without that suffix first, so "ZELT_cpp.exe" finds
// our "ZELT_cpp". The child's first argument is the path of the program that was found.
//
// Exit codes: a child that exits gives its exit status; a child ended by TerminateProcess gives the
// code passed there; a child ended by any other signal gives 128 + the signal number.
//
// The help viewer: StartProgram stands in for the compiled-HTML viewer "hh" with the program named
// by VREX_HELP_VIEWER (a command line of its own, default "xdg-open" when it is on PATH), passing it
// the rest of the command line as one argument, as "hh" takes it.

#include <cstdint>
#include <string>
#include <vector>

namespace win {

using PipeHandle = int32_t;
constexpr PipeHandle INVALID_PIPE = -1;

struct ProcessData;
using ProcessHandle = ProcessData*;

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t INFINITE = 0xFFFFFFFF;
constexpr int32_t STILL_ACTIVE = 259;

// Arguments by the Windows rules: blanks and tabs separate arguments outside double quotes;
// 2n backslashes before a quote give n backslashes and the quote opens or closes a quoted part;
// 2n + 1 backslashes before a quote give n backslashes and a literal quote; two quotes inside a
// quoted part give one literal quote; other backslashes are literal. The first argument (the
// program) is taken up to the next quote when it begins with one, else up to the next blank,
// with no escapes.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// The absolute host path of the program the name stands for; empty when there is none.
std::string FindProgram(const char* name);

// Anonymous pipe; neither end is inherited by children except as their standard output.
bool CreatePipe(PipeHandle& readEnd, PipeHandle& writeEnd);
// The number of bytes a read would give now, without consuming them.
bool PeekPipe(PipeHandle readEnd, uint32_t& available);
bool ReadPipe(PipeHandle readEnd, void* buffer, uint32_t size, uint32_t& got);
bool ClosePipe(PipeHandle handle);

// Starts the command line in the working folder (the caller's when null or empty). output becomes
// the child's standard output and standard error; with INVALID_PIPE the child shares the caller's.
// The child always shares the caller's standard input. There are no windows here, so showWindow
// changes nothing. Null on failure (see LastErrorText).
ProcessHandle CreateProcess(const char* commandLine, const char* workingDirectory, PipeHandle output,
                            bool showWindow);
// The same with the arguments as they are, the program first (found as above); no text is split.
ProcessHandle CreateProcess(const std::vector<std::string>& arguments, const char* workingDirectory,
                            PipeHandle output, bool showWindow);
// WAIT_OBJECT_0 when the process has ended, WAIT_TIMEOUT, or WAIT_FAILED.
uint32_t WaitForProcess(ProcessHandle process, uint32_t milliseconds);
// STILL_ACTIVE while the process runs.
bool GetExitCodeProcess(ProcessHandle process, int32_t& code);
// Ends a running process and waits for it; false when it had ended already.
bool TerminateProcess(ProcessHandle process, int32_t exitCode);
// Releases the handle; a process still running goes on running.
void CloseProcess(ProcessHandle process);

// The system's text for the last failure of this layer on the calling thread.
std::string LastErrorText();

// Runs a shell command with /bin/sh -c in the working folder (the caller's when null or empty) and
// waits for it; the shell's exit code, or -1 when the shell could not be started. The caller's own
// working folder never changes.
int32_t RunCommandShell(const char* command, const char* workingDirectory = nullptr);
// The text quoted so that the shell takes it as one word.
std::string ShellQuote(const char* text);

// Starts a program without waiting for it or capturing its output; true when it started.
bool StartProgram(const char* commandLine, bool showWindow);

} // namespace win
