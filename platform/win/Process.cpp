/*
 * Ends the process with a code that tells whether standard output got through, and removes listed
 * files when a signal ends it first. Both exits pass their code through StandardOutputResult,
 * which returns it unchanged until GuardStandardOutput has stored a program name. EndProcess and
 * EndProcessNoReturn try the hook before choosing an exit. The interrupt list is a fixed array of
 * atomic pointers that own heap copies of the paths; the signal handler only reads them and
 * unlinks the files.
 */
#include "platform/win/Process.h"

#include "platform/win/Files.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace win {

namespace {

// Lock-free slots, so that the handler may read them whatever the program was doing.
std::atomic<char*> g_interruptFiles[kInterruptFiles];

// Both signals are blocked while this runs, so the raised one waits until the handler returns; the
// default action then ends the process, and its parent sees a death by that signal.
void OnInterrupt(int signal) {
    for (std::atomic<char*>& slot : g_interruptFiles)
        if (char* path = slot.load())
            ::unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

namespace {
std::atomic<const char*> g_guardedProgram{nullptr};
std::atomic<int32_t> g_outputFailureCode{1};
std::atomic<bool> g_outputClosed{false};
} // namespace

void GuardStandardOutput(const char* program, int32_t failureCode) {
    std::signal(SIGPIPE, SIG_IGN);
    // A closed descriptor would be taken by the next file opened, and the messages would go into it.
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        // open returns the lowest free number, often fd itself, which is then simply kept; if
        // standard input is closed too it returns 0, and the descriptor has to be moved.
        const int held = ::open("/dev/null", O_WRONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
        // Writes to /dev/null succeed, so no later flush would reveal the loss; this flag records
        // it.
        if (fd == STDOUT_FILENO)
            g_outputClosed.store(true);
    }
    g_outputFailureCode.store(failureCode);
    g_guardedProgram.store(program);
}

int32_t StandardOutputResult(int32_t code) {
    const char* program = g_guardedProgram.load();
    if (!program)
        return code;
    // The flush comes first so that text still in the buffer gets its chance to fail. With a
    // failure code of 1, a lost run ending in 0 returns 1, while one ending in 3 keeps 3.
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || g_outputClosed.load();
    if (!lost)
        return code;
    std::fprintf(stderr, "%s: standard output could not be written; messages of this run are lost\n",
                 program);
    std::fflush(stderr);
    return code == 0 ? g_outputFailureCode.load() : code;
}

void ExitProcessNow(int32_t code) {
    code = StandardOutputResult(code);
    // _exit skips the flushing of stdio buffers, so open streams are written out here.
    std::fflush(nullptr);
    _exit(code);
}

void ExitProcess(int32_t code) {
    std::exit(StandardOutputResult(code));
}

namespace {
std::atomic<End_Process_Hook> g_endProcessHook{nullptr};
} // namespace

void SetEndProcessHook(End_Process_Hook hook) {
    g_endProcessHook.store(hook);
}

void EndProcess(int32_t code, bool atOnce) {
    if (End_Process_Hook hook = g_endProcessHook.load()) {
        hook(code, atOnce);
        return;
    }
    if (atOnce) {
        ExitProcessNow(code);
    }
    ExitProcess(code);
}

void EndProcessNoReturn(int32_t code, bool atOnce) {
    if (End_Process_Hook hook = g_endProcessHook.load()) {
        hook(code, atOnce);
    }
    if (atOnce) {
        ExitProcessNow(code);
    }
    ExitProcess(code);
}

void RemoveFilesOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

static_assert(sizeof(sigset_t) <= 128, "the saved signal mask does not fit");

// Blocks the two signals for the calling thread only and saves its earlier mask; restoring that
// mask, not unblocking outright, lets holders nest.
Interrupts_Held::Interrupts_Held() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(m_saved));
}

Interrupts_Held::~Interrupts_Held() {
    ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(m_saved), nullptr);
}

bool AddInterruptFile(const char* path) {
    const std::string host = HostPath(path);
    if (host.empty())
        return false;
    // The copy is made here because a signal handler must not allocate; the slot owns it from then
    // on.
    char* copy = ::strdup(host.c_str());
    if (!copy)
        return false;
    for (std::atomic<char*>& slot : g_interruptFiles) {
        char* empty = nullptr;
        // Claims the slot only if it is still empty, so two threads cannot take the same one. A
        // path added twice fills two slots.
        if (slot.compare_exchange_strong(empty, copy))
            return true;
    }
    std::free(copy);
    return false;
}

void DropInterruptFile(const char* path) {
    const std::string host = HostPath(path);
    for (std::atomic<char*>& slot : g_interruptFiles) {
        char* listed = slot.load();
        // Only the caller whose exchange succeeds frees the copy. One call empties one slot, so a
        // path listed twice needs two.
        if (listed && host == listed && slot.compare_exchange_strong(listed, nullptr)) {
            std::free(listed);
            return;
        }
    }
}

} // namespace win
