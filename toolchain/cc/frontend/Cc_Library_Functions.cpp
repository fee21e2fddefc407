/*
 * Keeps the front end's fixed table of intrinsic names and runs two linear searches, name to
 * identifier and identifier to kind, over whichever row array the caller passes, so a larger table
 * of the same row type is searched the same way.
 */
#include "toolchain/cc/frontend/Cc_Library_Functions.h"

#include <cstring>

#include "toolchain/cc/frontend/CodeGenerator.h"

namespace cc {

namespace {

// clang-format off
constexpr Library_Function_Row kRows[] = {
    {"__match_disable", 35, 0},           {"ZELT_DisableMatchesInThread", 35, 0},
    {"__match_enable", 36, 0},            {"ZELT_EnableMatchesInThread", 36, 0},
    {"__preload_p01", 38, 0},             {"__preload_p23", 39, 0},
    {"_AtomicBegin", 40, 0},              {"_AtomicEnd", 41, 0},
    {"_OptimizationBoundaryAll", 46, 0},  {"_OptimizationDisableStart", 47, 0},
    {"_OptimizationDisableEnd", 48, 0},   {"_WCTLLoopIteration", 49, 0},
    {"mulir", 52, 0},      {"muliur", 53, 0},     {"muli8r8", 54, 0},    {"muli8ur8", 55, 0},
    {"muli16r16", 56, 0},  {"muli16ur16", 57, 0}, {"muli24r8", 58, 0},   {"muli24ur8", 59, 0},
    {"muli24r16", 60, 0},  {"muli24ur16", 61, 0}, {"muli8r8u", 62, 0},   {"muli16r16u", 63, 0},
    {"muli24r24u", 64, 0},
};
// clang-format on

} // namespace

const Library_Function_Row* FrontEndLibraryRows(size_t& count) {
    count = sizeof kRows / sizeof kRows[0];
    return kRows;
}

// Two names may share an identifier: __match_disable and ZELT_DisableMatchesInThread both give 35.
// A null name gives LIBRARY_NONE, like an unknown one.
int32_t FindLibraryFunction(const Library_Function_Row* rows, size_t count, const char* name) {
    if (name)
        for (size_t i = 0; i < count; ++i)
            if (std::strcmp(rows[i].name, name) == 0)
                return rows[i].id;
    return CodeGenerator::LIBRARY_NONE;
}

int32_t FindLibraryFunctionKind(const Library_Function_Row* rows, size_t count, int32_t id) {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].id == id)
            return rows[i].kind;
    // The same 0 is the kind of a row such as mulir, so it does not tell whether the identifier
    // exists.
    return 0;
}

} // namespace cc
