// ZELT_cpp: the C preprocessor of the eTPU tool chain.

#include "platform/win/Process.h"
#include "toolchain/cpp/CppHelper.h"

namespace {
// The one preprocessor state of the process, built before main runs.
CppHelper g_cppHelper;
} // namespace

int main(int argc, char** argv) {
    // An interrupted run leaves neither its cleaned copies nor a half-written output behind.
    win::RemoveFilesOnInterrupt();
    win::GuardStandardOutput("ZELT_cpp", 1);
    return win::StandardOutputResult(g_cppHelper.Main(argc, argv));
}
