#pragma once
// The link-time optimisations by id, with the code that object files and command lines name them by.
// Every tool that reads or writes optimisation switches (the assembler, the compiler, the linker) keeps
// its own copy of the table, all enabled at start.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int32_t kOptimizationCount = 18;

enum Optimization_Kind : int32_t {
    OPT_KIND_CHANGES_FLOW = 1, // the execution paths are rebuilt after it
    OPT_KIND_KEEPS_FLOW = 2,
};

struct Optimization_Definition {
    int32_t id;
    int32_t optCode;
    const char* optName;
    int32_t optKind;
};

inline constexpr std::array<Optimization_Definition, kOptimizationCount> kOptimizationDefinitions{{
    {0, 0x8CDD, "Preload", OPT_KIND_KEEPS_FLOW},
    {1, 0xDC12, "Dispatch Double Jump", OPT_KIND_CHANGES_FLOW},
    {2, 0x3445, "Goto ShortCut", OPT_KIND_CHANGES_FLOW},
    {3, 0x8469, "Stranded", OPT_KIND_CHANGES_FLOW},
    {4, 0x2858, "RAR Chunk", OPT_KIND_KEEPS_FLOW},
    {5, 0x1C1C, "Useless Write", OPT_KIND_KEEPS_FLOW},
    {6, 0xF4D4, "Redundant Load", OPT_KIND_KEEPS_FLOW},
    {7, 0xA5B3, "Reg-Reg Upstream", OPT_KIND_KEEPS_FLOW},
    {8, 0x1221, "Reg-Reg Downstream", OPT_KIND_KEEPS_FLOW},
    {9, 0x8250, "Immediate", OPT_KIND_KEEPS_FLOW},
    {10, 0xABC0, "Fork", OPT_KIND_CHANGES_FLOW},
    {11, 0xABC1, "Join", OPT_KIND_CHANGES_FLOW},
    {12, 0x148A, "Pattern Set 1", OPT_KIND_CHANGES_FLOW},
    {13, 0x148B, "Pattern Set 2", OPT_KIND_CHANGES_FLOW},
    {14, 0x1944, "Reg Tracking", OPT_KIND_KEEPS_FLOW},
    {15, 0xF100, "Flush", OPT_KIND_CHANGES_FLOW},
    {16, 0xABBA, "Stranger Join", OPT_KIND_KEEPS_FLOW},
    {17, 0x661A, "Coherency Fixup", OPT_KIND_CHANGES_FLOW},
}};

namespace opt_table_check {
constexpr bool IdsInRowOrder() {
    for (int32_t i = 0; i < kOptimizationCount; ++i)
        if (kOptimizationDefinitions[static_cast<size_t>(i)].id != i)
            return false;
    return true;
}
constexpr bool CodesUnique() {
    for (size_t i = 0; i < kOptimizationDefinitions.size(); ++i)
        for (size_t j = i + 1; j < kOptimizationDefinitions.size(); ++j)
            if (kOptimizationDefinitions[i].optCode == kOptimizationDefinitions[j].optCode)
                return false;
    return true;
}
} // namespace opt_table_check
static_assert(opt_table_check::IdsInRowOrder(), "Optimizations are out of order");
static_assert(opt_table_check::CodesUnique(), "Duplicate optimization identifier (ID)");

struct Optimization_Row {
    int32_t id;
    int32_t elimCount;
    int32_t optCode;
    const char* optName;
    uint8_t enabled;
    int32_t optKind;
};

class Optimization_Table {
public:
    Optimization_Table();

    // True when a row has the code.
    static bool IsKnownOptimizationCode(int32_t code);
    // 0 and the row's id for a known code, 1 when none has it.
    static int32_t LookupOptimizationId(int32_t code, int32_t& id);

    // An id outside 0..17 is fatal.
    void DisableOptimization(int32_t id);
    // Enabling "Goto ShortCut" also enables "Stranded": the code a short cut leaves behind must go.
    void EnableOptimization(int32_t id);
    bool IsEnabled(int32_t id) const;
    // One more sub-instruction eliminated by the optimisation.
    void CountElimination(int32_t id) {
        CheckId(id);
        ++m_rows[static_cast<size_t>(id)].elimCount;
    }
    const Optimization_Row& Row(int32_t id) const;
    const std::array<Optimization_Row, kOptimizationCount>& Rows() const { return m_rows; }

private:
    static void CheckId(int32_t id);

    std::array<Optimization_Row, kOptimizationCount> m_rows;
};
