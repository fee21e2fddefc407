/*
 * Builds the simulator's configuration window from a field table and a text template, passing both
 * to Cpu32WindowFormat on request. The fields are setting ids shown as file names, text or a
 * number, so no setting is stored here.
 */
#include "engine/cpu32_tpu/Sim32_Config.h"

#include "common/Setting_Id.h"

#include <array>

namespace {

namespace s = setting_id;
constexpr uint32_t FILE = uad_type::FILE_NAME;
constexpr uint32_t TEXT = uad_type::TARGET_TEXT;

// Each entry fills the %% mark at the same position in kTemplate, ten of each. FILE_TYPE, the
// fourth, therefore lands on the Using line below Source Code, and SCRIPT_FAILURES, the ninth and
// the sole U32, on Script Failures. Inserting a field means inserting its mark at the same place
// and raising FIELD_COUNT.
constexpr std::array<Universal_Access_Data, Sim32_Config::FIELD_COUNT> kConfigFields = {
    Cpu32ViewField(s::PROJECT_FILE, FILE),       Cpu32ViewField(s::VREX_BUILD_NAME, FILE),
    Cpu32ViewField(s::CODE_NAME, FILE),          Cpu32ViewField(s::FILE_TYPE, TEXT),
    Cpu32ViewField(s::SCRIPT_NAME, FILE),        Cpu32ViewField(s::SCRIPT_REPORT_NAME, FILE),
    Cpu32ViewField(s::SCRIPT_STARTUP, FILE),     Cpu32ViewField(s::BUILD_NAME, FILE),
    Cpu32ViewField(s::SCRIPT_FAILURES, uad_type::U32), Cpu32ViewField(s::CLOCK_FREQUENCY, TEXT),
};
constexpr auto kConfigPointers = MakeFieldPointers(kConfigFields);

} // namespace

const char* const Sim32_Config::kTemplate = "Files:\r\n"
                                            "   Project:      %%\r\n"
                                            "   Vrex Build:   %%\r\n"
                                            "   Source Code:  %%\r\n"
                                            "      Using:     %%\r\n"
                                            "   Script:         %%\r\n"
                                            "   Script Report:  %%\r\n"
                                            "   Script Startup: %%\r\n"
                                            "   Auto Build:     %%\r\n"
                                            "Verification:\r\n"
                                            "   Script Failures:  %%\r\n"
                                            "Other:\r\n"
                                            "   CPU Frequency: %%\r\n";

int32_t Sim32_Config::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                          const char*& text, int32_t& flags, uint32_t) {
    return Cpu32WindowFormat(kConfigPointers, kTemplate, fields, count, text, flags);
}
