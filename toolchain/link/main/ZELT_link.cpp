// ZELT_link: the linker of the eTPU tool chain.

#include <cstdio>
#include <cstdlib>

#include "platform/win/Process.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Linker_Main.h"

int main(int argc, char** argv) {
    win::RemoveFilesOnInterrupt();
    Link_Process& process = TheLinkProcess();
    const int32_t code = LinkerMain(argc, argv, process);
#if !defined(__SANITIZE_ADDRESS__)
    // Every file of the link is closed by now. Taking the atom chain and the symbol tables apart one
    // piece at a time would cost a tenth of the link; the end of the process gives their memory back
    // whole. What the teardown would still print, the pass log's last time, is printed here. A
    // sanitized build takes the usual way, so that the leak check runs.
    process.timer.LogElapsed();
    std::fflush(nullptr);
    std::_Exit(code);
#endif
    return code;
}
