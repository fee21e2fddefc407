#pragma once
// Everything the linker keeps for the whole process, made in one place and in this order before the
// entry runs: the start-up checks of the report tables, the analyses settings read from the registry,
// the pass timer and the linker's run state. C++ orders no static construction across files, so none
// of these is a global of its own.

#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Global_Data_Context.h"
#include "toolchain/link/Link_Object_Handler.h"
#include "toolchain/link/Link_Sys_Config.h"
#include "toolchain/link/PassTimer.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/Resource.h"

struct Link_Process {
    Link_Process();
    Link_Process(const Link_Process&) = delete;
    Link_Process& operator=(const Link_Process&) = delete;

    Analyses_Settings settings;
    PassTimer timer;
    ETpuLinker linker;
    // Checks the report tables once it exists; owns the atom chain.
    Optimizer optimizer;
    // What the object files' directives leave for the next ones.
    Link_Object_Handler records{linker, optimizer};
    // The symbols and data memory that the records fill.
    Global_Data_Context globals{linker, records, optimizer};
    // The resource columns the settings configure.
    Resource* resources = g_resourceTable;
    // The system-configuration file's channels and the latencies worked out for them.
    SystemConfig systemConfig;
};

// The one process of ZELT_link, made on first use.
Link_Process& TheLinkProcess();
