/*
 * Starts child processes, follows them until they end and provides pipes for their output.
 * SplitCommandLine cuts up a command line, FindProgram locates the program and Spawn runs it;
 * CreateProcess then wraps the pid in a ProcessData for the wait, exit code and terminate calls.
 * While that handle is open, Poll is the one place that reaps the child, and it keeps the result
 * because waitpid delivers a status only once. Children that nobody will wait for go to ReapLater.
 * Failures leave an errno value for LastErrorText.
 */
#include "platform/win/Spawn.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win/Files.h"

extern char** environ;

namespace win {

struct ProcessData {
    pid_t pid;
    // Once set, the child has been reaped and its pid may belong to another process, so it must
    // not be waited for or signalled again.
    bool ended = false;
    int32_t exitCode = STILL_ACTIVE;
    // Set by TerminateProcess, so that RecordStatus can report terminateCode instead of a signal
    // number.
    bool terminated = false;
    int32_t terminateCode = 0;
};

namespace {

// One value per thread, so a failure in one thread does not hide another's. Success does not clear
// it.
thread_local int g_lastError = 0;

void SetLastError(int error) {
    g_lastError = error;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool EndsWithExe(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return tail == ".exe";
}

// Only a is lowered, so b must already be in lower case.
bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// The regular file test is needed because folders usually pass the X_OK check as well.
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// "/tool" gives "/", and a name without a slash gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A child that exits by itself before the kill arrives keeps its own code. Death by another signal
// becomes 128 plus its number, as shells report it: signal 11 gives 139.
void RecordStatus(ProcessData& process, int status) {
    process.ended = true;
    if (WIFEXITED(status))
        process.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status) && process.terminated && WTERMSIG(status) == SIGKILL)
        process.exitCode = process.terminateCode;
    else if (WIFSIGNALED(status))
        process.exitCode = 128 + WTERMSIG(status);
    else
        process.exitCode = -1;
}

// 1 when the process has ended (now recorded), 0 while it runs, -1 when it cannot be waited for.
int Poll(ProcessData& process, bool block) {
    // Asking waitpid again for a reaped child would fail, so the recorded result answers.
    if (process.ended)
        return 1;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(process.pid, &status, block ? 0 : WNOHANG);
        if (r == process.pid) {
            RecordStatus(process, status);
            return 1;
        }
        // Occurs only with WNOHANG and means that the child is still running.
        if (r == 0)
            return 0;
        if (errno != EINTR) {
            SetLastError(errno);
            return -1;
        }
    }
}

// Sleeps until the process ends or the time is up, without reaping it; false when the kernel cannot
// tell, and the caller polls instead. A driver waits a few milliseconds at a time for a short child,
// so a sleep of fixed steps would add most of one step to every run.
bool WaitForEnd(const ProcessData& process, uint32_t milliseconds) {
#ifdef SYS_pidfd_open
    if (process.ended)
        return true;
    // The descriptor becomes readable when the process ends, so poll can sleep on it with a time
    // limit, which waitpid does not offer.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0));
    if (fd < 0)
        return false;
    // A fixed end point keeps signals that interrupt poll from lengthening the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool known = true;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        // Both an ended process and a timeout leave here; the caller tells them apart with Poll.
        if (r >= 0)
            break;
        if (errno != EINTR) {
            known = false;
            break;
        }
    }
    ::close(fd);
    return known;
#else
    (void)process;
    (void)milliseconds;
    return false;
#endif
}

// A process nobody waits for any more is reaped in the background, so it leaves no zombie.
void ReapLater(pid_t pid) {
    // The pid is captured by value because CloseProcess deletes its ProcessData right after this
    // call.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// The program must be a path, since posix_spawn does not search PATH. With INVALID_PIPE the child
// shares this process's output.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const char* workingDirectory, PipeHandle output) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // These pointers lead into the strings of arguments, which must stay unchanged until
    // posix_spawn returns.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != INVALID_PIPE) {
        // The pipe's own descriptors close on exec, but copies made by dup2 do not, so the child
        // keeps just these two. Output and errors share one pipe.
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    }
    std::string folder;
    if (workingDirectory && *workingDirectory) {
        folder = HostPath(workingDirectory);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno.
    if (error != 0) {
        SetLastError(error);
        return -1;
    }
    return pid;
}

} // namespace

std::vector<std::string> SplitCommandLine(const char* commandLine) {
    std::vector<std::string> arguments;
    if (!commandLine)
        return arguments;
    const char* p = commandLine;
    while (IsBlank(*p))
        ++p;
    if (!*p)
        return arguments;

    // The program's name follows simpler rules than the arguments: backslashes are plain
    // characters and a quoted name ends at the next quote, so "C:\my tools\" keeps its last
    // backslash.
    std::string program;
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p)
            program += *p;
        if (*p)
            ++p;
    } else {
        for (; *p && !IsBlank(*p); ++p)
            program += *p;
    }
    arguments.push_back(program);

    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            break;
        // A pair of quotes with nothing between them still yields an argument, an empty one. An
        // unclosed quote runs to the end of the line.
        std::string argument;
        bool quoted = false;
        while (*p && (quoted || !IsBlank(*p))) {
            // Backslashes are special only in front of a quote, so the whole run is counted before
            // deciding.
            size_t backslashes = 0;
            while (*p == '\\') {
                ++backslashes;
                ++p;
            }
            if (*p == '"') {
                // Each pair gives one backslash, and an odd one left over makes the quote literal:
                // three backslashes and a quote give one backslash and a quote, while two give one
                // backslash and a quote that opens or closes.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    argument += '"';
                    ++p;
                } else if (quoted && p[1] == '"') {
                    argument += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                argument.append(backslashes, '\\');
                // Tested again because the run of backslashes may have led to the end of the line
                // or to a blank that ends the argument.
                if (*p && (quoted || !IsBlank(*p)))
                    argument += *p++;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string FindProgram(const char* name) {
    if (!name || !*name)
        return std::string();
    std::string given = HostPath(name);
    std::vector<std::string> candidates;
    // "tool.exe" is tried as "tool" first and then as written.
    if (EndsWithExe(given))
        candidates.push_back(given.substr(0, given.size() - 4));
    candidates.push_back(given);

    // A name with a slash is a path, so it is tried where it points and never searched for.
    if (given.find('/') != std::string::npos) {
        for (const std::string& candidate : candidates) {
            std::string full = GetFullPathName(candidate.c_str());
            if (IsExecutableFile(full))
                return full;
        }
        return std::string();
    }

    // The folder of the running program comes before those in PATH.
    std::vector<std::string> folders;
    std::string module = GetModuleFileName();
    if (!module.empty())
        folders.push_back(FolderOf(module));
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        size_t start = 0;
        for (;;) {
            size_t end = list.find(':', start);
            std::string folder = list.substr(start, end == std::string::npos ? end : end - start);
            // An empty entry in PATH means the current folder.
            folders.push_back(folder.empty() ? "." : folder);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    // Folders form the outer loop, so both spellings are tried in one folder before a later folder
    // gets its turn.
    for (const std::string& folder : folders)
        for (const std::string& candidate : candidates) {
            std::string full = GetFullPathName((folder + "/" + candidate).c_str());
            if (IsExecutableFile(full))
                return full;
        }
    return std::string();
}

bool CreatePipe(PipeHandle& readEnd, PipeHandle& writeEnd) {
    int fds[2];
    // Setting the flag at creation keeps both ends out of children started meanwhile by other
    // threads. A stray copy of the write end would keep the reader from seeing the end of the
    // data. For the same reason the caller must close its own write end once the child has
    // started.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        SetLastError(errno);
        readEnd = writeEnd = INVALID_PIPE;
        return false;
    }
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

bool PeekPipe(PipeHandle readEnd, uint32_t& available) {
    int count = 0;
    // FIONREAD counts the waiting bytes without taking them. A count of 0 does not show whether
    // the writers are gone; ReadPipe does.
    if (readEnd == INVALID_PIPE || ::ioctl(readEnd, FIONREAD, &count) != 0) {
        SetLastError(readEnd == INVALID_PIPE ? EBADF : errno);
        available = 0;
        return false;
    }
    available = static_cast<uint32_t>(count);
    return true;
}

// Blocks until there is data and may return less than size. True with got = 0, for a size above 0,
// means that every write end is closed.
bool ReadPipe(PipeHandle readEnd, void* buffer, uint32_t size, uint32_t& got) {
    got = 0;
    for (;;) {
        ssize_t n = ::read(readEnd, buffer, size);
        if (n >= 0) {
            got = static_cast<uint32_t>(n);
            return true;
        }
        if (errno != EINTR) {
            SetLastError(errno);
            return false;
        }
    }
}

bool ClosePipe(PipeHandle handle) {
    if (handle == INVALID_PIPE || ::close(handle) != 0) {
        SetLastError(handle == INVALID_PIPE ? EBADF : errno);
        return false;
    }
    return true;
}

ProcessHandle CreateProcess(const char* commandLine, const char* workingDirectory, PipeHandle output,
                            bool showWindow) {
    // A null or blank command line becomes an empty list, which the other overload refuses with
    // EINVAL.
    return CreateProcess(SplitCommandLine(commandLine), workingDirectory, output, showWindow);
}

ProcessHandle CreateProcess(const std::vector<std::string>& given, const char* workingDirectory,
                            PipeHandle output, bool /*showWindow*/) {
    std::vector<std::string> arguments = given;
    if (arguments.empty()) {
        SetLastError(EINVAL);
        return nullptr;
    }
    std::string program = FindProgram(arguments[0].c_str());
    if (program.empty()) {
        SetLastError(ENOENT);
        return nullptr;
    }
    // The child sees the path that was found as its own name, not the name that was typed.
    arguments[0] = program;
    pid_t pid = Spawn(program, arguments, workingDirectory, output);
    if (pid < 0)
        return nullptr;
    // The caller owns this and must hand it to CloseProcess.
    ProcessData* process = new ProcessData;
    process->pid = pid;
    return process;
}

uint32_t WaitForProcess(ProcessHandle process, uint32_t milliseconds) {
    if (!process) {
        SetLastError(EINVAL);
        return WAIT_FAILED;
    }
    auto start = std::chrono::steady_clock::now();
    // WaitForEnd only sleeps, so a Poll must follow to reap the child and record its code.
    if (milliseconds != INFINITE && milliseconds != 0 && WaitForEnd(*process, milliseconds))
        return Poll(*process, false) < 0 ? WAIT_FAILED : (process->ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    for (;;) {
        // INFINITE blocks inside waitpid and never reaches the sleep. With 0 milliseconds there is
        // one check and then a timeout; other waits come here only when WaitForEnd could not be
        // used, and go on in steps of 1 ms.
        int state = Poll(*process, milliseconds == INFINITE);
        if (state == 1)
            return WAIT_OBJECT_0;
        if (state < 0)
            return WAIT_FAILED;
        auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= std::chrono::milliseconds(milliseconds))
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool GetExitCodeProcess(ProcessHandle process, int32_t& code) {
    if (!process) {
        SetLastError(EINVAL);
        return false;
    }
    // Polling first keeps the answer current even if nobody has waited for the process.
    if (Poll(*process, false) < 0)
        return false;
    code = process->ended ? process->exitCode : STILL_ACTIVE;
    return true;
}

bool TerminateProcess(ProcessHandle process, int32_t exitCode) {
    if (!process) {
        SetLastError(EINVAL);
        return false;
    }
    // Checked first so that the signal is not sent to a pid that has already been reaped.
    if (Poll(*process, false) != 0) {
        SetLastError(ESRCH);
        return false;
    }
    // Both fields must be set before the kill, because RecordStatus reads them when the child is
    // reaped.
    process->terminated = true;
    process->terminateCode = exitCode;
    if (::kill(process->pid, SIGKILL) != 0) {
        SetLastError(errno);
        return false;
    }
    // Blocks until the child is gone, so its exit code is available on return.
    return Poll(*process, true) == 1;
}

void CloseProcess(ProcessHandle process) {
    if (!process)
        return;
    // A child that is still running is not killed, only left to the background thread.
    if (Poll(*process, false) == 0)
        ReapLater(process->pid);
    delete process;
}

std::string LastErrorText() {
    return std::strerror(g_lastError);
}

int32_t RunCommandShell(const char* command, const char* workingDirectory) {
    if (!command) {
        SetLastError(EINVAL);
        return -1;
    }
    // Blocks until the shell ends. The shell's own codes come back unchanged, such as 127 for a
    // command it cannot find, while a failure to start gives -1.
    pid_t pid = Spawn("/bin/sh", {"sh", "-c", command}, workingDirectory, INVALID_PIPE);
    if (pid < 0)
        return -1;
    ProcessData process;
    process.pid = pid;
    if (Poll(process, true) != 1)
        return -1;
    return process.exitCode;
}

std::string ShellQuote(const char* text) {
    // Inside single quotes the shell takes everything literally except the quote itself, which is
    // written by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'. Null
    // gives an empty pair of quotes.
    std::string quoted = "'";
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '\'')
            quoted += "'\\''";
        else
            quoted += *c;
    }
    return quoted + "'";
}

bool StartProgram(const char* commandLine, bool /*showWindow*/) {
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (arguments.empty()) {
        SetLastError(EINVAL);
        return false;
    }
    if (EqualNoCase(arguments[0], "hh") || EqualNoCase(arguments[0], "hh.exe")) {
        // The viewer takes everything after the program's name as the file, blanks included.
        const char* rest = commandLine;
        while (IsBlank(*rest))
            ++rest;
        if (*rest == '"') {
            const char* close = std::strchr(rest + 1, '"');
            rest = close ? close + 1 : rest + std::strlen(rest);
        } else {
            // An unquoted name was copied character for character by SplitCommandLine, so its
            // length is also its length in the raw text.
            rest += arguments[0].size();
        }
        while (IsBlank(*rest))
            ++rest;
        std::string file = rest;
        while (!file.empty() && IsBlank(file.back()))
            file.pop_back();
        // Removes one enclosing pair of quotes, so hh "my file.chm" and hh my file.chm both name
        // the file my file.chm.
        if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
            file = file.substr(1, file.size() - 2);
        const char* viewer = std::getenv("VREX_HELP_VIEWER");
        // The viewer setting is split like a command line, so it may carry options of its own; the
        // file is added as the last argument.
        arguments = SplitCommandLine(viewer && *viewer ? viewer : "xdg-open");
        if (arguments.empty()) {
            SetLastError(ENOENT);
            return false;
        }
        arguments.push_back(HostPath(file.c_str()));
    }
    std::string program = FindProgram(arguments[0].c_str());
    if (program.empty()) {
        SetLastError(ENOENT);
        return false;
    }
    arguments[0] = program;
    pid_t pid = Spawn(program, arguments, nullptr, INVALID_PIPE);
    if (pid < 0)
        return false;
    // The caller gets no handle, so nobody else could reap this child.
    ReapLater(pid);
    return true;
}

} // namespace win
