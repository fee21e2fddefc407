#include "platform/win/Process.h"

#include "platform/win/Files.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace win {

namespace {

// Lock-free slots, so that the handler may read them whatever the program was doing.
std::atomic<char*> g_interruptFiles[kInterruptFiles];

void OnInterrupt(int signal) {
    for (std::atomic<char*>& slot : g_interruptFiles)
        if (char* path = slot.load())
            ::unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void ExitProcessNow(int32_t code) {
    std::fflush(nullptr);
    _exit(code);
}

void ExitProcess(int32_t code) {
    std::exit(code);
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
    char* copy = ::strdup(host.c_str());
    if (!copy)
        return false;
    for (std::atomic<char*>& slot : g_interruptFiles) {
        char* empty = nullptr;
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
        if (listed && host == listed && slot.compare_exchange_strong(listed, nullptr)) {
            std::free(listed);
            return;
        }
    }
}

} // namespace win
