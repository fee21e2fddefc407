#pragma once
// What the benchmarks that time whole programs share: the folder of the built programs and the wall
// time of one child process.

#include "platform/win/Files.h"
#include "platform/win/Spawn.h"

#include <chrono>
#include <cstdint>
#include <string>

// The folder this benchmark runs from, with its trailing slash; the programs are built beside it.
inline std::string BenchBinFolder() {
    std::string bin = win::GetModuleFileName();
    return bin.substr(0, bin.find_last_of('/') + 1);
}

// Wall time of one child process, in seconds; negative when it failed.
inline double RunProcess(const std::string& commandLine) {
    const auto start = std::chrono::steady_clock::now();
    win::ProcessHandle p = win::CreateProcess(commandLine.c_str(), nullptr, win::INVALID_PIPE, false);
    if (!p)
        return -1;
    win::WaitForProcess(p, win::INFINITE);
    int32_t code = -1;
    win::GetExitCodeProcess(p, code);
    win::CloseProcess(p);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return code == 0 ? seconds : -1;
}
