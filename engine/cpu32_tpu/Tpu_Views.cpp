#include "engine/cpu32_tpu/Tpu_Views.h"

#include "engine/cpu32_tpu/Top_Tpu_Target.h"

#include <array>
#include <cstddef>

int32_t Tpu_View::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                      const char*& text, int32_t& flags, uint32_t) {
    const Tpu_View_Format f = m_format();
    fields = f.fields;
    count = f.count;
    text = f.text;
    flags = f.flags;
    return 0;
}

namespace {

namespace t = uad_type;
namespace k = uad_kind;

constexpr Universal_Access_Data Field(uint32_t type, int32_t setting, uint32_t shift) {
    Universal_Access_Data d;
    d.type = type;
    d.settingId = setting;
    d.valueKind = k::V16;
    d.bitShift = shift;
    return d;
}

// clang-format off
constexpr const char* kHostTemplate =
    "       F  E  D  C  B  A  9  8  7  6  5  4  3  2  1  0\r\n"
    "CFSR:  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%    %%,%%,%%,%%\r\n"
    "CPR:  %% %% %% %% %% %% %% %% %% %% %% %% %% %% %% %%    %%,%%\r\n"
    "HSRR: %% %% %% %% %% %% %% %% %% %% %% %% %% %% %% %%    %%,%%\r\n"
    "HSQR: %% %% %% %% %% %% %% %% %% %% %% %% %% %% %% %%    %%,%%\r\n"
    "CISR:  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%    %%\r\n"
    "CIER:  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%  %%    %%\r\n";
// clang-format on

constexpr size_t HOST_FIELDS = 108;

constexpr std::array<Universal_Access_Data, HOST_FIELDS> MakeHostRows() {
    std::array<Universal_Access_Data, HOST_FIELDS> rows{};
    size_t i = 0;
    for (int32_t reg = 0; reg < 4; ++reg) {
        for (uint32_t shift = 12;; shift -= 4) {
            rows[i++] = Field(t::U4, tpu_setting::CFSR0 + reg, shift);
            if (shift == 0) {
                break;
            }
        }
    }
    for (int32_t reg = 0; reg < 4; ++reg) {
        rows[i++] = Field(t::U16, tpu_setting::CFSR0 + reg, 0);
    }
    for (int32_t first : {tpu_setting::CPR0, tpu_setting::HSRR0, tpu_setting::HSQR0}) {
        for (int32_t reg = 0; reg < 2; ++reg) {
            for (uint32_t shift = 14;; shift -= 2) {
                rows[i++] = Field(t::BITS2, first + reg, shift);
                if (shift == 0) {
                    break;
                }
            }
        }
        rows[i++] = Field(t::U16, first, 0);
        rows[i++] = Field(t::U16, first + 1, 0);
    }
    for (int32_t reg : {tpu_setting::CISR, tpu_setting::CIER}) {
        for (uint32_t bit = 16; bit-- > 0;) {
            rows[i++] = Field(t::U1, reg, bit);
        }
        rows[i++] = Field(t::U16, reg, 0);
    }
    return rows;
}

constexpr std::array<Universal_Access_Data, HOST_FIELDS> kHostRows = MakeHostRows();
static_assert(kHostRows[HOST_FIELDS - 1].settingId == tpu_setting::CIER &&
                  kHostRows[HOST_FIELDS - 1].type == t::U16,
              "the host view's rows fill its 108 fields");
constexpr std::array<Universal_Access_Data*, HOST_FIELDS> kHostPointers = MakeFieldPointers(kHostRows);

// clang-format off
constexpr const char* kRamTemplate =
    "0  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "1  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "2  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "3  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "4  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "5  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "6  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "7  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "8  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "9  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "A  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "B  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "C  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "D  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "E  %00% %00%  %00% %00%   %00% %00%  %00% %00%\r\n"
    "F  %00% %00%  %00% %00%   %00% %00%  %00% %00%";
// clang-format on

constexpr int32_t RAM_FIELDS = 128;

} // namespace

namespace tpu_view {

Tpu_View_Format HostRegisters() {
    return {kHostPointers.data(), static_cast<int32_t>(HOST_FIELDS), kHostTemplate, 1};
}

Tpu_View_Format ParameterRam() {
    // One table for the whole program, refilled from its template at each request.
    static std::array<Universal_Access_Data, RAM_FIELDS> table;
    static const std::array<Universal_Access_Data*, RAM_FIELDS> pointers = [] {
        std::array<Universal_Access_Data*, RAM_FIELDS> p{};
        for (size_t n = 0; n < p.size(); ++n) {
            p[n] = &table[n];
        }
        return p;
    }();
    const Universal_Access_Data field = Field(t::U16, tpu_setting::PARAMETER_RAM, 0);
    for (int32_t n = 0; n < RAM_FIELDS; ++n) {
        Universal_Access_Data& d = table[static_cast<size_t>(n)];
        d = field;
        d.index = static_cast<uint32_t>(n);
    }
    table[0].backStep = -(RAM_FIELDS - 1);
    table[RAM_FIELDS - 1].forwardStep = -(RAM_FIELDS - 1);
    return {pointers.data(), RAM_FIELDS, kRamTemplate, 0};
}

} // namespace tpu_view
