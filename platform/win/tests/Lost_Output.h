#pragma once
// Runs a program whose standard output is lost: closed from the start, or a pipe whose reader is
// already gone (every write fails at once, no race with a reader that stops early). Standard error
// is collected.

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

enum class Lost_Output { CLOSED, BROKEN_PIPE };

struct Lost_Output_Run {
    int code = -1;
    bool signalled = false;
    std::string error;
};

inline Lost_Output_Run RunWithLostOutput(const std::vector<std::string>& args, const std::string& dir,
                                         Lost_Output how) {
    Lost_Output_Run run;
    int error[2];
    int output[2];
    if (::pipe(error) != 0 || ::pipe(output) != 0)
        return run;
    ::close(output[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::dup2(error[1], STDERR_FILENO);
        if (how == Lost_Output::CLOSED)
            ::close(STDOUT_FILENO);
        else
            ::dup2(output[1], STDOUT_FILENO);
        ::close(error[0]);
        ::close(error[1]);
        ::close(output[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(error[1]);
    ::close(output[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(error[0], buffer, sizeof buffer)) > 0;)
        run.error.append(buffer, static_cast<size_t>(n));
    ::close(error[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        run.signalled = WIFSIGNALED(status);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}
