// The settings' own section of the project file.

#include "common/Screen.h"
#include "engine/scripting/Project_Section.h"
#include "engine/scripting/Settings.h"

namespace {

// Continuous verification is no longer taken from projects without the user knowing.
constexpr const char* kContinuousVerifyDropped =
    "The following setting is no longer being saved in the project file:\n\n"
    "    CONTINUOUS_VERIFY_ON  >>  Used for pin transition verification\n\n"
    "If you really want to use pin transition verification, you must NOW do this explictly\n"
    "in the script commands file using the following two script commands:\n\n"
    "  read_behavior_file(\"<FileName.BV>\");\n"
    "  enable_continuous_behavior();\n\n"
    "Add these commands for all script files that use the project file\n"
    "and for which you do automated pin transition verification.\n\n"
    "Then open the project file with a text editor such as notepad\n"
    "and delete the following line\n\n"
    "    set_u32(CONTINUOUS_VERIFY_ON,0,0x1);\n\n"
    "Orvanta apologizes for this inconvenience";

} // namespace

// Writes each saved flag as id, 0 and value, the layout from which RestoreSettings takes arguments
// 0 and 2. Only the project's build define is written; one from the command line stays out of the
// file.
int32_t Settings::SaveSettings(Project_Section_Writer& writer) {
    writer.StartSection(project_file::SETTINGS, 0);
    for (uint32_t i = 0; i < kSettingsIsCount; ++i) {
        // Row i of the table and m_is[i] belong to the same flag, so the two must keep the same
        // order.
        const Settings_Is_Row& row = g_settings_is_table[i];
        if (row.notSaved == 0) {
            writer.WriteU32(static_cast<int32_t>(row.id), 0, m_is[i]);
        }
    }
    const char* define = m_projectBuildDefine.first_text();
    // With no define or an empty one the line is left out altogether.
    if (define && *define) {
        writer.WriteString(project_file::REG_VREX_BUILD_DEFINE, 0, define);
    }
    writer.EndSection(project_file::SETTINGS, 0);
    return 0;
}

// Commands and ids that are not known here are skipped, so one foreign line does not stop the rest
// from loading.
int32_t Settings::RestoreSettings(Project_Section_Reader& reader) {
    while (reader.NextCommand() == 0) {
        switch (reader.GetCommandId()) {
        case CMD_SET_U32: {
            const auto id = static_cast<uint32_t>(reader.GetIntArg(0));
            const uint32_t value = reader.GetUnsignedArg(2);
            // The range is tested before SetIs, which therefore sees only ids of the table.
            if (id < kSettingsIsFirst || id > kSettingsIsLast) {
                break;
            }
            // Any non-zero value is stored as 1.
            SetIs(id, value != 0 ? 1 : 0);
            if (id == CONTINUOUS_VERIFY_ON && value != 0) {
                TheScreen().Warning(kContinuousVerifyDropped, "");
            }
            break;
        }
        case CMD_SET_STRING:
            if (reader.GetIntArg(0) == project_file::REG_VREX_BUILD_DEFINE) {
                StoreBuildDefine(reader.GetStringArg(2), 1);
            }
            break;
        case CMD_END_OBJECT_SETTINGS:
            // The end of some other section is passed over; only the settings' own end finishes
            // the read.
            if (reader.GetIntArg(0) == project_file::SETTINGS) {
                return 0;
            }
            break;
        default:
            break;
        }
    }
    return 1;
}
