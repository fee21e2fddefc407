#pragma once
// What the benchmarks that time whole programs share: the folder of the built programs, the wall
// time of one child process, and one of our programs timed against its reference.

#include "platform/win/Files.h"
#include "platform/win/Spawn.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The folder this benchmark runs from, with its trailing slash; the programs are built beside it.
inline std::string BenchBinFolder() {
    std::string bin = win::GetModuleFileName();
    return bin.substr(0, bin.find_last_of('/') + 1);
}

// Wall time of one child process, in seconds; negative when it failed (ended with another code than
// the expected one).
inline double RunProcess(const std::string& commandLine, int32_t expectedExit = 0) {
    const auto start = std::chrono::steady_clock::now();
    win::ProcessHandle p = win::CreateProcess(commandLine.c_str(), nullptr, win::INVALID_PIPE, false);
    if (!p)
        return -1;
    win::WaitForProcess(p, win::INFINITE);
    int32_t code = -1;
    win::GetExitCodeProcess(p, code);
    win::CloseProcess(p);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return code == expectedExit ? seconds : -1;
}

// CPU time, in seconds, of one child process (user and system) with the children it waited for, its
// output thrown away; negative when it did not end with the expected code. A loaded machine stretches
// wall times, not this.
inline double ChildCpuSeconds(const std::vector<std::string>& arguments, int32_t expectedExit = 0) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != expectedExit)
        return -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The peak resident memory, in megabytes, of one run of the command line through the shell (the shell's
// figure is the larger of itself and the program it waited for); negative when it did not run.
inline double PeakMegabytes(const std::string& commandLine) {
    const char* argv[] = {"/bin/sh", "-c", commandLine.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Writes a file whole; false when it could not.
inline bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

// Mean wall times, in seconds, of our program and of the reference it is measured against.
struct Pair_Times {
    double ours = 0;
    double theirs = 0;
};

// Runs both command lines once per iteration, ours first; false (the state marked failed with the
// text when a program failed) when there is nothing to report. Ours counts as failed unless it ends
// with the expected code.
inline bool TimeAgainst(benchmark::State& state, const std::string& ours, const std::string& theirs,
                        const char* failure, Pair_Times& mean, int32_t oursExpectedExit = 0) {
    double oursTotal = 0;
    double theirsTotal = 0;
    for (auto _ : state) {
        const double o = RunProcess(ours, oursExpectedExit);
        const double t = RunProcess(theirs);
        if (o < 0 || t < 0) {
            state.SkipWithError(failure);
            return false;
        }
        oursTotal += o;
        theirsTotal += t;
        state.SetIterationTime(o + t);
    }
    const double n = static_cast<double>(state.iterations());
    if (n <= 0 || theirsTotal <= 0)
        return false;
    mean.ours = oursTotal / n;
    mean.theirs = theirsTotal / n;
    return true;
}
