// ZELT_cpp: the C preprocessor of the eTPU tool chain.

#include "toolchain/cpp/CppHelper.h"

namespace {
// The one preprocessor state of the process, built before main runs.
CppHelper g_cppHelper;
} // namespace

int main(int argc, char** argv) {
    return g_cppHelper.Main(argc, argv);
}
