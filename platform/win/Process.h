#pragma once
// Ending the process. The windowed program ends at once on an unrecoverable error (no exit handlers
// run, nothing more can go wrong on the way out); the console programs and the engine library take
// the normal exit so that buffered output and the log reach their files.
//
// Temporary files of a console run are listed for removal when the process is interrupted (SIGINT,
// SIGTERM): the handler removes what is listed and then ends the process by the same signal. The list
// holds at most kInterruptFiles names; a name beyond that is simply not removed.

#include <cstdint>

namespace win {

[[noreturn]] void ExitProcessNow(int32_t code);
[[noreturn]] void ExitProcess(int32_t code);

// For the console programs, whose messages are their report: a reader of standard output that goes
// away (a closed pipe) makes the writes fail instead of ending the process, and a run whose standard
// output could not be written ends as failed (failureCode where it would have ended with 0), with one
// line on standard error that names the program. Both exits above apply it.
void GuardStandardOutput(const char* program, int32_t failureCode);
// The code to end with: code, or the failure code when the guard is on and standard output lost
// something.
int32_t StandardOutputResult(int32_t code);

// The end a script asks for (its exit command): at once, or by the normal exit path. Tests install a
// hook that is called in its place; the caller then goes on. Null removes the hook.
using End_Process_Hook = void (*)(int32_t code, bool atOnce);
void SetEndProcessHook(End_Process_Hook hook);
void EndProcess(int32_t code, bool atOnce);
// For a caller that cannot go on: the hook is told as by EndProcess, and the process then ends all
// the same.
[[noreturn]] void EndProcessNoReturn(int32_t code, bool atOnce);

constexpr int32_t kInterruptFiles = 256;

// Installs the handler; the programs that want it call this once at start.
void RemoveFilesOnInterrupt();
// Lists the file (a Windows or host path) for removal on interrupt; false when the list is full.
bool AddInterruptFile(const char* path);
// Takes the file off the list; call it before removing or renaming the file.
void DropInterruptFile(const char* path);

// Holds interrupts back while it lives, so that a file created and then listed for removal is never
// left behind by an interrupt between the two; a held interrupt arrives when it ends.
class Interrupts_Held {
public:
    Interrupts_Held();
    ~Interrupts_Held();
    Interrupts_Held(const Interrupts_Held&) = delete;
    Interrupts_Held& operator=(const Interrupts_Held&) = delete;

private:
    alignas(8) unsigned char m_saved[128];
};

} // namespace win
