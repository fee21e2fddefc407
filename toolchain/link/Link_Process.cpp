#include "toolchain/link/Link_Process.h"

Link_Process::Link_Process() : optimizer(linker, settings) {
    linker.chain = &optimizer;
    settings.ReadRegistry();
    timer.Start();
}

Link_Process& TheLinkProcess() {
    static Link_Process process;
    return process;
}
