// ZELT_cc: the C compiler of the eTPU tool chain.

#include <cstddef>

#include "common/Screen.h"
#include "platform/win/Memory.h"
#include "platform/win/Process.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/frontend/Cc_Channel_Fields.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/NamedRegisters.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {
// The one compiler context of the process, built before main runs. It is never destroyed: the
// millions of nodes of a large unit cost a tenth of the compilation to free one by one, and the
// process's end gives their memory back at once (the object file is closed by then).
ParseHelper& g_parseHelper = *new ParseHelper;
// The code generator of the compilation.
Cc_Code_Generator g_codeGenerator(g_parseHelper);

// A large unit keeps a hundred megabytes and more of small records (symbols, types, scope blocks,
// texts) to the end. On small pages their first touches and TLB misses grow faster than the unit
// does, so the heap grows once by a stretch given huge pages; what is never touched costs nothing.
constexpr size_t HEAP_RESERVE = 1 << 30;
} // namespace

int main(int argc, char** argv) {
    win::GuardStandardOutput("ZELT_cc", 1);
    win::RemoveFilesOnInterrupt();
    win::ReserveHugePageHeap(HEAP_RESERVE);
    if (const char* fault = Cc_Message_Table::Check())
        TheScreen().FatalInternalError(fault, "ZELT_cc message table");
    if (const char* fault = ChannelFields::Check())
        TheScreen().FatalInternalError(fault, "ZELT_cc channel field table");
    if (const char* fault = NamedRegisters::Check())
        TheScreen().FatalInternalError(fault, "ZELT_cc named register table");
    if (const char* fault = codegen::Register_Table::Check())
        TheScreen().FatalInternalError(fault, "ZELT_cc code generator register table");
    g_parseHelper.SetCodeGenerator(&g_codeGenerator);
    return win::StandardOutputResult(Cc_Driver::Main(g_parseHelper, argc, argv));
}
