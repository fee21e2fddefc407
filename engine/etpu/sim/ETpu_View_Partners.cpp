/*
 * Supplies the register window with field tables, template texts and titles for the views of one
 * eTPU engine. The shared rows are written for engine A, so configuration, timer, host and
 * scheduler views copy them at construction and, for engine B, move the register offsets in the
 * copy. The microengine and pipeline views hand out shared pointers, since their rows hold no
 * register offsets. The channel view picks one of 33 prepared tables by the window's selection and
 * composes its title on request.
 */
#include "engine/etpu/sim/ETpu_View_Partners.h"

#include "common/Setting_Id.h"
#include "engine/etpu/sim/ETpu_View_Tables.h"
#include "engine/etpu/sim/Top_ETpu_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Engine A's register offsets with engine B's copies.
struct Register_Move {
    uint32_t engineA, engineB;
};
// Registers outside the channel blocks that exist once per engine. No engine B offset here is also
// an engine A offset, so moving a row twice does no more than moving it once.
constexpr Register_Move kMoves[] = {{20, 24},   {32, 64},   {44, 76},   {512, 516}, {528, 532},
                                    {544, 548}, {560, 564}, {576, 580}, {592, 596}};
// Both the start of engine A's channel registers and the distance to engine B's, which begin at
// 2048.
constexpr uint32_t CHANNELS_A = 1024;
constexpr uint32_t CHANNELS_END_A = 2047;
constexpr uint32_t MCR_GLOBAL_EXCEPTION_A = 27;
constexpr uint32_t MCR_ILLEGAL_INSTRUCTION_A = 25;

} // namespace

ETpu_Field_Table::ETpu_Field_Table(const Universal_Access_Data* rows, int32_t count)
    : m_rows(std::make_unique<Universal_Access_Data[]>(static_cast<size_t>(count))),
      m_pointers(std::make_unique<Universal_Access_Data*[]>(static_cast<size_t>(count))), m_count(count) {
    // The pointers lead into this object's own copy of the rows, so they stay valid as long as the
    // table lives and see later changes made through Row.
    for (int32_t i = 0; i < count; ++i) {
        m_rows[static_cast<size_t>(i)] = rows[i];
        m_pointers[static_cast<size_t>(i)] = &m_rows[static_cast<size_t>(i)];
    }
}

void MoveRowToEngineB(Universal_Access_Data& row) {
    // Only host-register rows carry a register offset; other rows' words are channels or indexes.
    if (row.settingId != setting_id::MEMORY_32) {
        return;
    }
    if (row.argument == 0) {
        // The module register is shared: engine B has its own exception and illegal-instruction flags.
        if (row.bitShift == MCR_GLOBAL_EXCEPTION_A || row.bitShift == MCR_ILLEGAL_INSTRUCTION_A) {
            // Engine B's flag lies one bit below engine A's: 27 becomes 26 and 25 becomes 24.
            // Other rows of this register, such as the whole word, stay as they are.
            --row.bitShift;
        }
        return;
    }
    for (const Register_Move& move : kMoves) {
        if (row.argument == move.engineA) {
            row.argument = move.engineB;
            return;
        }
    }
    if (row.argument >= CHANNELS_A && row.argument <= CHANNELS_END_A) {
        // Channel 3's configuration word, for example, moves from 1072 to 2096.
        row.argument += CHANNELS_A;
    }
}

std::unique_ptr<ETpu_Field_Table> BuildETpuFieldTable(const Universal_Access_Data* rows, int32_t count,
                                                      bool engineA) {
    // The copy comes first, so that the shared rows keep engine A's offsets for the next view
    // built from them.
    auto table = std::make_unique<ETpu_Field_Table>(rows, count);
    if (!engineA) {
        for (int32_t i = 0; i < count; ++i) {
            MoveRowToEngineB(table->Row(i));
        }
    }
    return table;
}

ETpu_Own_Table_View::ETpu_Own_Table_View(Top_Obj_Mgr& manager, int32_t slot, int32_t kind, bool engineA,
                                         const Universal_Access_Data* rows, int32_t count, const char* text,
                                         int32_t option)
    : ETpu_View_Partner(manager, slot, kind, engineA), m_table(BuildETpuFieldTable(rows, count, engineA)),
      m_text(text), m_option(option) {}

ETpu_Own_Table_View::~ETpu_Own_Table_View() = default;

int32_t ETpu_Own_Table_View::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                                 const char*& text, int32_t& option, uint32_t) {
    // The window gets pointers into the view's own table, so they are good only while the view
    // exists. The text was stored as a pointer too and must live at least as long.
    fields = m_table->Pointers();
    count = m_table->Count();
    text = m_text;
    option = m_option;
    return 0;
}

ETpu_Sim_Config::ETpu_Sim_Config(Top_Obj_Mgr& manager, int32_t slot, bool engineA)
    : ETpu_Own_Table_View(manager, slot, KIND, engineA, etpu_view::kConfig.rows, etpu_view::kConfig.count,
                          etpu_view::kConfig.text, 0) {}

ETpuGlobalTimers::ETpuGlobalTimers(Top_Obj_Mgr& manager, int32_t slot, bool engineA)
    : ETpu_Own_Table_View(manager, slot, KIND, engineA, etpu_view::kTimers.rows, etpu_view::kTimers.count,
                          etpu_view::kTimers.text, 0) {}

ETpu_Host::ETpu_Host(Top_Obj_Mgr& manager, int32_t slot, bool engineA)
    : ETpu_Own_Table_View(manager, slot, KIND, engineA, etpu_view::kHost.rows, etpu_view::kHost.count,
                          etpu_view::kHost.text, 1) {}

ETpu_Scheduler::ETpu_Scheduler(Top_Obj_Mgr& manager, int32_t slot, bool engineA)
    : ETpu_Own_Table_View(manager, slot, KIND, engineA, etpu_view::kScheduler.rows,
                          etpu_view::kScheduler.count, etpu_view::kScheduler.text, 1) {}

int32_t ETpu_Au::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                     int32_t& option, uint32_t) {
    // Both engines get the same pointers. The target's copy below differs from this table in one
    // row's forward step.
    fields = etpu_view::AuPointers();
    count = etpu_view::kAu.count;
    text = etpu_view::kAu.text;
    option = 0;
    return 0;
}

void ETpu_Au::GetTargetFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                              int32_t& option) {
    fields = etpu_view::TargetAuPointers();
    // The count is taken from kAu, which holds because the target's copy has as many rows.
    count = etpu_view::kAu.count;
    text = etpu_view::kAu.text;
    option = 0;
}

int32_t ETpu_Hidden::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                         const char*& text, int32_t& option, uint32_t) {
    fields = etpu_view::HiddenPointers();
    count = etpu_view::kHidden.count;
    text = etpu_view::kHidden.text;
    option = 0;
    return 0;
}

const ETpu_Field_Table& ETpu_Chan::ChannelTable(int32_t channel) {
    // Built under the static's own guard, so two windows opening at once build them once.
    static const std::array<std::unique_ptr<ETpu_Field_Table>, ACTIVE_CHANNEL + 1> tables = [] {
        std::array<std::unique_ptr<ETpu_Field_Table>, ACTIVE_CHANNEL + 1> built;
        for (int32_t n = 0; n <= ACTIVE_CHANNEL; ++n) {
            auto table = std::make_unique<ETpu_Field_Table>(etpu_view::kChan.rows, etpu_view::kChan.count);
            for (int32_t i = 0; i < table->Count(); ++i) {
                // The simulator takes a setting's channel from the request's index, the window's channel
                // menu sets the argument: both carry it.
                table->Row(i).argument = static_cast<uint32_t>(n);
                table->Row(i).index = static_cast<uint32_t>(n);
            }
            built[static_cast<size_t>(n)] = std::move(table);
        }
        return built;
    }();
    // Channels outside 0 to 32 fall back to the table of the active channel, so -1 and 40 both
    // give table 32.
    const int32_t n = channel < 0 || channel > ACTIVE_CHANNEL ? ACTIVE_CHANNEL : channel;
    return *tables[static_cast<size_t>(n)];
}

int32_t ETpu_Chan::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                       const char*& text, int32_t& option, uint32_t selection) {
    const ETpu_Field_Table& table = ChannelTable(ChannelOf(selection));
    fields = table.Pointers();
    count = table.Count();
    text = etpu_view::kChan.text;
    option = 0;
    return 0;
}

// The title is composed in a member buffer: the next call on the same view overwrites it. Without
// a target, or when the lookup fails or gives an empty name, the channel number stands in for the
// name.
const char* ETpu_Chan::vtp_GetTitle(const Partner_View& view) {
    static constexpr char kPrefix[] = " Channel Logic:   ";
    const int32_t channel = ChannelOf(view.flags);
    char name[256] = {};
    Top_Target* target = GetManager().GetTarget(GetTargetIndex());
    if (channel == ACTIVE_CHANNEL) {
        std::snprintf(name, sizeof name, "Ch X [Active]");
    } else if (!target || target->vtt_GetPinName(channel, name, sizeof name) != 0 || name[0] == '\0') {
        std::snprintf(name, sizeof name, "%d", channel);
    }
    char suffix[16];
    const size_t suffixLength = static_cast<size_t>(std::snprintf(suffix, sizeof suffix, " @ %d", channel));
    // A long node name is cut so that the title fits and the channel number still shows.
    const size_t room = TITLE_SIZE - 1 - (sizeof kPrefix - 1) - suffixLength;
    // The prefix takes 18 characters and the suffix at most 5, as in " @ 12", so at least 40 of
    // the 63 usable characters are left for the name and the subtraction cannot wrap.
    const size_t nameLength = std::min(std::strlen(name), room);
    char* out = m_title;
    std::memcpy(out, kPrefix, sizeof kPrefix - 1);
    out += sizeof kPrefix - 1;
    std::memcpy(out, name, nameLength);
    out += nameLength;
    // The extra byte is the suffix's terminator, which ends the whole title.
    std::memcpy(out, suffix, suffixLength + 1);
    return m_title;
}

int32_t Top_ETpu_Target::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                             const char*& text, int32_t& option, uint32_t) {
    // The target's own register window shows the microengine view, over the target's copy of the
    // rows.
    ETpu_Au::GetTargetFormat(fields, count, text, option);
    return 0;
}
