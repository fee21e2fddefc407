// ZELT_cc: the C compiler of the eTPU tool chain.

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "common/Screen.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/NamedRegisters.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {
// The one compiler context of the process, built before main runs. It is never destroyed: the
// millions of nodes of a large unit cost a tenth of the compilation to free one by one, and the
// process's end gives their memory back at once (the object file is closed by then).
ParseHelper& g_parseHelper = *new ParseHelper;
// Until the code generator exists nothing is generated, and a source that needs code fails.
Absent_Code_Generator g_codeGenerator;

// A large unit keeps a hundred megabytes and more of small records (symbols, types, scope blocks,
// texts) to the end. On small pages their first touches and TLB misses grow faster than the unit
// does, so the heap grows once by a stretch given huge pages; what is never touched costs nothing.
constexpr int HEAP_RESERVE = 1 << 30;
constexpr int DEFAULT_TOP_PAD = 128 << 10;
constexpr uintptr_t HUGE_PAGE = 2u << 20;

void ReserveHugePageHeap() {
    // Requests up to the threshold come from the heap, and no trim gives the stretch back.
    if (mallopt(M_MMAP_THRESHOLD, 1 << 20) == 0 || mallopt(M_TRIM_THRESHOLD, INT_MAX) == 0 ||
        mallopt(M_TOP_PAD, HEAP_RESERVE) == 0)
        return;
    const uintptr_t low = reinterpret_cast<uintptr_t>(sbrk(0));
    // More than the heap's top holds this early: the heap grows, by the pad.
    void* probe = std::malloc(512 << 10);
    const uintptr_t high = reinterpret_cast<uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, DEFAULT_TOP_PAD);
    const uintptr_t from = (low + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    // Without a heap of its own (another allocator, a limit) nothing grew.
    if (probe && high > from + HEAP_RESERVE / 2)
        madvise(reinterpret_cast<void*>(from), high - from, MADV_HUGEPAGE);
    std::free(probe);
}
} // namespace

int main(int argc, char** argv) {
    ReserveHugePageHeap();
    if (const char* fault = Cc_Message_Table::Check())
        TheScreen().FatalInternalError(fault, "ZELT_cc message table");
    if (const char* fault = ChannelFields::Check())
        TheScreen().FatalInternalError(fault, "ZELT_cc channel field table");
    if (const char* fault = NamedRegisters::Check())
        TheScreen().FatalInternalError(fault, "ZELT_cc named register table");
    g_parseHelper.SetCodeGenerator(&g_codeGenerator);
    return Cc_Driver::Main(g_parseHelper, argc, argv);
}
