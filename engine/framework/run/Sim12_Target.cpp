/*
 * Builds a target around a simulated memory map and an unsupported-code disassembler, and answers
 * address-space queries from a constant table that two compile-time checks keep indexable by space
 * number.
 */
#include "engine/framework/run/Sim12_Target.h"

#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/trace/Unsuported_Dis_Asm.h"

namespace {

struct Space_Row {
    int32_t space;
    const char* name;
    bool usable;
};
constexpr Space_Row kSpaces[] = {
    {0, "Unused", false},
    {1, "User Data Space", true},
    {2, "User Program Space", true},
    {3, "Unused", false},
    {4, "Unused", false},
    {5, "Supervisor Data Space", true},
    {6, "Supervisor Program Space", true},
    {7, "Unused", false},
};
static_assert(std::size(kSpaces) == 8);
// vtt_GetAddressSpaceName uses the space number as the row index, so space 5 has to be the sixth
// row.
constexpr bool RowsInOrder() {
    for (size_t n = 0; n < std::size(kSpaces); ++n) {
        if (kSpaces[n].space != static_cast<int32_t>(n)) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInOrder(), "out of order entry in kSpaces");

} // namespace

Sim12_Target::Sim12_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
    : Top_Target(manager, slot, TYPE_CODE, subType,
                 std::make_unique<Mem_Map_Sim>(manager, slot, MEMORY_SIZE, MEMORY_PARTNER_ID),
                 std::make_unique<Unsuported_Dis_Asm>(manager, slot), nullptr) {}

int32_t Sim12_Target::vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) {
    // A space outside 0 to 7 returns 1 and leaves name and usable as the caller had them.
    if (space < 0 || space >= static_cast<int32_t>(std::size(kSpaces))) {
        return 1;
    }
    name = kSpaces[space].name;
    usable = kSpaces[space].usable;
    return 0;
}
