#pragma once
// The user's own bounds on a finished link: the size pragmas of the sources, and the system
// configuration file, which says which eTPU function runs on which channel of which engine at which
// priority, with the clock, the processor family and the RAM collision rate. From it and the worst-case
// thread lengths the linker works out each configured channel's worst-case latency and checks it
// against the channel's maximum.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/File_Name.h"
#include "toolchain/fitting/Linker_Link.h"

class ETpuLinker;
struct Link_Process;

enum Sys_Priority : int32_t {
    SYS_PRIORITY_OFF = 1,
    SYS_PRIORITY_LOW = 2,
    SYS_PRIORITY_MIDDLE = 3,
    SYS_PRIORITY_HIGH = 4,
};

struct Processor_Family {
    int32_t id;
    const char* family;
    const char* keyword;
    double clocksPerStep;
};
inline constexpr Processor_Family kProcessorFamilies[] = {
    {0, "Coldfire", "mcf", 4.0},
    {1, "Freescale Power Architecture", "mpc", 2.0},
    {2, "STMicro Power Arch (SPC)", "spc", 2.0},
};

// One channel of one engine as the configuration file sets it.
struct Sys_Channel {
    int32_t engine = 0; // 0 for A, 1 for B
    int32_t channel = 0;
    bool used = false;
    std::string name; // the function or class
    int32_t priority = SYS_PRIORITY_OFF;
    double maxLatency = -1.0; // microseconds; -1.0 when not given
    double latency = 0.0;     // microseconds
    int32_t latencySteps = 0;
    int32_t latencyRam = 0;
    double threadTime = 0.0; // microseconds
    int32_t threadSteps = 0;
    int32_t threadRam = 0;
    // Where the file defined it: an included file has its own name and lines.
    std::string file;
    int32_t line = kLinkNoLine;
};

// The worst-case figures of one function or class.
struct Thread_Wctl {
    int32_t steps = 0;
    int32_t ram = 0;
    int32_t status = 0; // 0 when the analysis could follow every thread
};
// 0 with the figures of the function or class of that name (the class, or class and entry table joined
// by "::"), 1 when the thread-length analysis knows no such name.
using Thread_Wctl_Lookup = std::function<int32_t(const std::string& name, Thread_Wctl& figures)>;

class SystemConfig {
public:
    static constexpr int32_t kChannels = 32;

    // Checks the family table: a row whose id is not its index is fatal.
    explicit SystemConfig(std::span<const Processor_Family> families = kProcessorFamilies);

    // Engine A's 32 channels, then engine B's.
    std::array<Sys_Channel, 2 * kChannels> channels;
    // Indexes into channels, in the order of the file.
    std::vector<int32_t> used;
    File_Name path;
    bool valid = false;
    double rate = 0.0;     // RAM collision rate, percent
    double clockMhz = 0.0; // system clock
    int32_t family = 1;
    bool exactLatency = false;
    // The thread-length analysis's answers. Until it gives figures, no name is known.
    Thread_Wctl_Lookup findThreadWctl;
    // Names already reported as not analysable, once each over the link.
    std::vector<std::string> unanalysedNames;

    Sys_Channel* Engine(int32_t engine) { return &channels[static_cast<size_t>(engine * kChannels)]; }
    std::span<const Processor_Family> Families() const { return m_families; }

private:
    std::span<const Processor_Family> m_families;
};

double GetFamilyClocksPerStep(const SystemConfig& config);

// The preprocessor's command line as it would be shown, at most 4095 characters: 0, or the text of the
// error that a longer one gives.
const char* BuildCppCommandLine(const std::string& program, const std::string& config,
                                const std::string& output, std::string& line);

// Reads the configuration file through the preprocessor into config. Its output goes to a temporary
// file beside outputBase, removed on every path. 0, or 1 after any error.
int32_t ReadSystemConfig(ETpuLinker& linker, SystemConfig& config, const File_Name& path,
                         const File_Name& outputBase);
// The preprocessed text's lines, numbered by its line markers; what ReadSystemConfig reads from the
// preprocessor's output. defaultFile names the lines before the first marker.
int32_t ReadSystemConfigText(ETpuLinker& linker, SystemConfig& config, std::string_view text,
                             const std::string& defaultFile);

// One engine's 32 records; 0, or 1 when a thread could not be analysed or a latency was exceeded.
int32_t CheckWorstCaseLatency(ETpuLinker& linker, Sys_Channel* records, SystemConfig& config);
int32_t CheckAllLatencies(ETpuLinker& linker, SystemConfig& config);

// The code-size and memory-size requests of the sources; 0, or 1 when any failed.
int32_t VerifyPragmas(Link_Process& process);
