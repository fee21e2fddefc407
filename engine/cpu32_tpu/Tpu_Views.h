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
    // The format is asked for at each request, so that a view may refill its table.
    using Format_Fn = Tpu_View_Format (*)();

    Tpu_View(Top_Obj_Mgr& manager, int32_t slot, int32_t kind, Format_Fn format)
        : Top_Partner(manager, slot, kind, 0), m_format(format) {}

    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& flags, uint32_t) override;

private:
    Format_Fn m_format;
};

namespace tpu_view {
Tpu_View_Format HostRegisters();
// The table is refilled at every request: each entry from the one template field, with its index.
Tpu_View_Format ParameterRam();
} // namespace tpu_view
