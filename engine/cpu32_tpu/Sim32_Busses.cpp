/*
 * Describes the simulator's bus window as data: a table of fields and a text template, both handed
 * to the shared Cpu32WindowFormat when the window asks for its format. No values are kept here;
 * each field carries a bus_view id, and Sim_Cpu32 answers those ids from its operand records in
 * vtt_SettingxAccess. The order of the fields and the order of the template's marks must stay in
 * step.
 */
#include "engine/cpu32_tpu/Sim32_Busses.h"

#include "engine/cpu32_tpu/Sim_Cpu32.h"


#include <array>

namespace {

constexpr uint32_t TEXT = uad_type::TARGET_TEXT;
constexpr uint32_t CYCLES = uad_type::INT;

// The order is that of the %% marks in kTemplate, top to bottom: the seventh and eighth entries,
// DST_READ_TEXT and DST_WRITE_TEXT, fill Source and Destination under B-BUS. There are fifteen
// marks, so a new row needs an entry, a mark and a larger FIELD_COUNT.
constexpr std::array<Universal_Access_Data, Sim32_Busses::FIELD_COUNT> kBusFields = {
    Cpu32ViewField(bus_view::INSTRUCTION, TEXT),     Cpu32ViewField(bus_view::SUB_INSTRUCTION, TEXT),
    Cpu32ViewField(bus_view::SIZE, TEXT),            Cpu32ViewField(bus_view::SRC_TEXT, TEXT),
    Cpu32ViewField(bus_view::SRC_CLASS, TEXT),       Cpu32ViewField(bus_view::SRC_SPACE, TEXT),
    Cpu32ViewField(bus_view::DST_READ_TEXT, TEXT),   Cpu32ViewField(bus_view::DST_WRITE_TEXT, TEXT),
    Cpu32ViewField(bus_view::DST_CLASS, TEXT),       Cpu32ViewField(bus_view::DST_SPACE, TEXT),
    Cpu32ViewField(bus_view::FETCH_CYCLES, CYCLES),  Cpu32ViewField(bus_view::SRC_CYCLES, CYCLES),
    Cpu32ViewField(bus_view::DST_READ_CYCLES, CYCLES), Cpu32ViewField(bus_view::MIN_CYCLES, CYCLES),
    Cpu32ViewField(bus_view::DST_WRITE_CYCLES, CYCLES),
};
constexpr auto kBusPointers = MakeFieldPointers(kBusFields);

} // namespace

const char* const Sim32_Busses::kTemplate = "Instruction:       %%\n"
                                            "Sub-Instruction:   %%\n"
                                            "Instruction Size:  %%\n"
                                            "-----  A-BUS  -------------\n"
                                            "  Source:      %%\n"
                                            "  Operand:     %%\n"
                                            "  Space:       %%\n"
                                            "-----  B-BUS  -------------\n"
                                            "  Source:      %%\n"
                                            "  Destination: %%\n"
                                            "  Operand:     %%\n"
                                            "  Space:       %%\n"
                                            "---------------- CLOCKS\n"
                                            "Instruction Fetch  %%\n"
                                            "A Bus Load         %%\n"
                                            "B Bus Load         %%\n"
                                            "Instruction (min)  %%\n"
                                            "B Bus Store        %%\n";

// The last parameter, the selection, is left unnamed because one layout serves whatever its value.
int32_t Sim32_Busses::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                          const char*& text, int32_t& flags, uint32_t) {
    return Cpu32WindowFormat(kBusPointers, kTemplate, fields, count, text, flags);
}
