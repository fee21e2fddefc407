#include "toolchain/link/Link_Process.h"

#include <iterator>

#include "toolchain/link/optimiser/Html_Stat_Table.h"

Link_Process::Link_Process() {
    CheckResourceTable(g_resourceTable, std::size(g_resourceTable));
    HtmlCheckStatTable(g_statRowTable, std::size(g_statRowTable));
    settings.ReadRegistry();
    timer.Start();
}

Link_Process& TheLinkProcess() {
    static Link_Process process;
    return process;
}
