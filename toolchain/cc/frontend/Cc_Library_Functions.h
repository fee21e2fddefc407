#pragma once
// The library intrinsics that the front end builds in a form of their own (the match and preload
// controls, atomic regions, optimisation boundaries, the loop-count hint and the multiplies), by name
// and identifier. The code generator's intrinsic table holds these rows among its own; until it
// exists, the absent generator answers from these rows alone.

#include <cstddef>
#include <cstdint>

namespace cc {

struct Library_Function_Row {
    const char* name;
    int32_t id;
    int32_t kind; // 1 for an intrinsic whose call yields a value
};

// The multiply intrinsics, built as a multiplication of their two arguments.
inline constexpr int32_t LIBRARY_FIRST_MULTIPLY = 52;
inline constexpr int32_t LIBRARY_LAST_MULTIPLY = 64;
// Intrinsics whose call is converted to the declared return type.
inline constexpr int32_t LIBRARY_FIRST_CONVERTED = 67;
inline constexpr int32_t LIBRARY_LAST_CONVERTED = 116;

const Library_Function_Row* FrontEndLibraryRows(size_t& count);

// Exact, case-sensitive name; CodeGenerator::LIBRARY_NONE (32) when no row has it.
int32_t FindLibraryFunction(const Library_Function_Row* rows, size_t count, const char* name);
// The kind of the first row with the identifier; 0 when none has it.
int32_t FindLibraryFunctionKind(const Library_Function_Row* rows, size_t count, int32_t id);

} // namespace cc
