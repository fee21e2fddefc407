#pragma once
// The entry of ZELT_cc: the command line and the environment into the settings, in their order of
// checks, then the compile pipeline, and the outcome as the process exit code.

#include <cstdint>

class ParseHelper;

class Cc_Driver {
public:
    // The process exit code.
    static int32_t Main(ParseHelper& helper, int32_t argc, const char* const* argv);
    static const char* Usage();
    static constexpr const char* MANUAL = "compiler_ref_manual.chm";
};
