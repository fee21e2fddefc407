#pragma once
// The views of a TPU target: partners that only describe their windows, each a template and a table
// of fields that read the target's settings.

#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <cstdint>

struct Tpu_View_Format {
    Universal_Access_Data* const* fields;
    int32_t count;
    const char* text;
    int32_t flags;
};

class Tpu_View : public Top_Partner {
public:
    // The format is asked for at each request with the window's flags, so that a view may refill or
    // choose its table.
    using Format_Fn = Tpu_View_Format (*)(uint32_t flags);

    Tpu_View(Top_Obj_Mgr& manager, int32_t slot, int32_t kind, Format_Fn format)
        : Top_Partner(manager, slot, kind, 0), m_format(format) {}

    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t) override;

private:
    Format_Fn m_format;
};

// The channel view: one of seventeen tables by the window's flags, titled by the channel's pin name.
class Tpu_Chan_View : public Tpu_View {
public:
    Tpu_Chan_View(Top_Obj_Mgr& manager, int32_t slot, int32_t kind);
    const char* vtp_GetTitle(const Partner_View& view) override;

private:
    char m_title[160] = {};
};

namespace tpu_view {
Tpu_View_Format HostRegisters(uint32_t flags);
// The table is refilled at every request: each entry from the one template field, with its index.
Tpu_View_Format ParameterRam(uint32_t flags);
Tpu_View_Format ArithmeticUnit(uint32_t flags);
// Bit 5 of the flags selects the serviced channel's table (16), else bits 0-4 (above 16 counts as 16).
Tpu_View_Format Channel(uint32_t flags);
int32_t ChannelIndex(uint32_t flags);
Tpu_View_Format Scheduler(uint32_t flags);
Tpu_View_Format Sequencer(uint32_t flags);
Tpu_View_Format Configuration(uint32_t flags);
} // namespace tpu_view
