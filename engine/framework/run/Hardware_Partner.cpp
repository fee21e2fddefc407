/*
 * Describes the hardware window as a text template and a table of fields, and hands both out
 * through vtp_GetWindowFormat. The fields carry setting ids and not values, so nothing here reads
 * or changes the board. Template and table are tied together only by their order, and both are
 * constant and shared by all windows of this class.
 */
#include "engine/framework/run/Hardware_Partner.h"

#include "common/Setting_Id.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <array>

namespace {

using H = Hardware_Partner;

// Sets only what all fields here need; the other members keep the defaults of
// Universal_Access_Data.
constexpr Universal_Access_Data HwField(int32_t setting, uint32_t type, uint32_t kind, uint8_t readOnly) {
    Universal_Access_Data d;
    d.type = type;
    d.settingId = setting;
    d.valueKind = kind;
    d.readOnly = readOnly;
    return d;
}

// A board bit shown as one of two texts of equal length, typed by its key.
constexpr Universal_Access_Data HwBit(int32_t setting, const char* off, const char* on, char offKey,
                                      char onKey, const char* blank, uint8_t readOnly) {
    Universal_Access_Data d = HwField(setting, uad_type::STRING1, uad_kind::BIT1, readOnly);
    // The off text has index 0 and the on text index 1, the same order as the keys. The blank text
    // is as wide as both, which is why shorter texts are padded with spaces.
    d.texts[0] = off;
    d.texts[1] = on;
    d.texts[2] = blank;
    d.keys[0] = offKey;
    d.keys[1] = onKey;
    return d;
}

// The order has to follow the places in kTemplate: the fifth, sixth and seventh entries fill the
// three places of the revision line. An entry put in at one side only would shift each later value
// to the wrong label. With too few entries the array still compiles and ends in default fields.
constexpr std::array<Universal_Access_Data, H::FIELD_COUNT> kFields = {
    HwField(setting_id::BDM_PORT_NAME, uad_type::TARGET_TEXT, uad_kind::NONE, 1),
    HwField(setting_id::BDM_PORT_ERRORS, uad_type::INT, uad_kind::V32, 1),
    HwBit(setting_id::HW_GO_MODE, "Off", "On ", '0', '1', "   ", 0),
    HwBit(setting_id::BDM_OWN_BOARD, "No ", "Yes", 'N', 'Y', "   ", 1),
    HwField(setting_id::BDM_REVISION_MAJOR, uad_type::INT, uad_kind::V32, 1),
    HwField(setting_id::BDM_REVISION_MINOR, uad_type::INT, uad_kind::V32, 1),
    HwField(setting_id::BDM_BUILD_LETTER, uad_type::CHARACTER, uad_kind::V8, 1),
    HwBit(setting_id::BDM_BYPASS_AVAILABLE, "Not Available", "Available    ", 'N', 'A', "             ", 1),
    HwBit(setting_id::BDM_BYPASS_READ, "Disabled", "Enabled ", 'D', 'E', "        ", 0),
    HwBit(setting_id::BDM_BYPASS_WRITE, "Disabled", "Enabled ", 'D', 'E', "        ", 0),
    HwBit(setting_id::BDM_JUMPER0, "Out", "In ", 'O', 'I', "   ", 1),
    HwBit(setting_id::BDM_JUMPER1, "Out", "In ", 'O', 'I', "   ", 1),
    HwField(setting_id::BDM_PLD_BIT, uad_type::U1, uad_kind::BIT1, 0),
    HwBit(setting_id::BDM_BUS_SIZE, "8 Bit ", "16 Bit", '8', '1', "      ", 0),
    HwField(setting_id::BDM_WAIT_STATES, uad_type::U4, uad_kind::V8, 0),
    HwField(setting_id::BDM_CLOCK, uad_type::U32, uad_kind::V32, 0),
    HwField(setting_id::BDM_SEND_DELAY, uad_type::U32, uad_kind::V32, 0),
};
// The window format is handed out as an array of pointers, not of fields, hence this second table.
constexpr std::array<Universal_Access_Data*, H::FIELD_COUNT> kFieldPointers = MakeFieldPointers(kFields);

} // namespace

// The sixteen %% places and the closing %000000% make up the 17 of FIELD_COUNT. A new place needs
// a table entry at the same position and a higher count.
const char* const Hardware_Partner::kTemplate = "Using %%\r\n"
                                                "BDM Port Errors: %%\r\n"
                                                "Go Mode is %%\r\n"
                                                "Is Orvanta Hardware?     %%\r\n"
                                                "Hardware Revison  %%.%% Build %%\r\n"
                                                "Bypass Mode is %%\r\n"
                                                "Bypass Mode Read is %%\r\n"
                                                "Bypass Mode Write is %%\r\n"
                                                "Jumper0 is %%\r\n"
                                                "Jumper1 is %%\r\n"
                                                "PLD Register Bit:         %%\r\n"
                                                "Data Bus Size:            %%\r\n"
                                                "Data Bus Wait States      %%\r\n"
                                                "Clock Cycles Per Second (Hex) %%\r\n"
                                                "Bdm Send Delay:  %000000%\r\n";

// The selection is ignored, so each one gets the same format. The pointers lead to static data,
// which the caller must neither free nor change.
int32_t Hardware_Partner::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                              const char*& text, int32_t& flags, uint32_t) {
    fields = kFieldPointers.data();
    count = FIELD_COUNT;
    text = kTemplate;
    flags = 0;
    return 0;
}
