/*
 * Wires the optimizer and the symbol merge into the one shared link state, then reads settings and
 * starts timing.
 */
#include "toolchain/link/Link_Process.h"

Link_Process::Link_Process() : optimizer(linker, settings) {
    linker.chain = &optimizer;
    records.merge = [this](const Debug_Symbol_Record& r) { globals.MergeGlobalSymbol(r); };
    settings.ReadRegistry();
    timer.Start();
}

Link_Process& TheLinkProcess() {
    static Link_Process process;
    return process;
}
