#pragma once
// The command line of ZELT_cpp: options in their order of checking, and the usage text.

#include <cstdint>

class Cpp_Reporter;
struct Cpp_Settings;

class Cpp_Command_Line {
public:
    // -1 when the run may start; otherwise the exit code of the program.
    static int32_t Process(int32_t argc, const char* const* argv, Cpp_Settings& settings,
                           Cpp_Reporter& reporter);
    static const char* Usage();
};
