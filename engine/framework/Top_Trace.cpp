/*
 * Stores the trace's record options in the project as a list of the kinds switched off. Restoring
 * therefore begins with every kind on and clears the ones named.
 */
#include "engine/framework/Top_Trace.h"

#include "common/Text.h"
#include "engine/scripting/Project_Section.h"

namespace {

// The position is the kind's bit number, so "div" must stay at 4 and "run" at 16 to match the
// header's constants.
constexpr const char* kKeywords[Top_Trace::KIND_COUNT] = {
    "step",   "exc",    "rd",     "wr",   "div",    "pri", "pin", "tst", "end",
    "ev_arm", "ev_set", "ev_clr", "capt", "negsgl", "t1c", "t2c", "run",
};

} // namespace

void Top_Trace::SaveSettings(Project_Section_Writer& writer) const {
    writer.StartSection(project_file::TOP_TRACE, 0);
    for (int32_t kind = 0; kind < KIND_COUNT; ++kind) {
        if (!Records(kind)) {
            writer.WriteString(project_file::DIS, 0, kKeywords[kind]);
        }
    }
    writer.EndSection(project_file::TOP_TRACE, 0);
}

int32_t Top_Trace::RestoreSettings(Project_Section_Reader& reader) {
    m_options = 0xFFFFFFFF;
    while (reader.NextCommand() == 0) {
        int32_t command = reader.GetCommandId();
        if (command == project_file::end_object_settings) {
            return 0;
        }
        if (command != project_file::set_string || reader.GetIntArg(0) != project_file::DIS) {
            continue;
        }
        const char* text = reader.GetStringArg(2);
        for (int32_t kind = 0; kind < KIND_COUNT; ++kind) {
            // Case is ignored and an unknown keyword changes nothing. For example, "wr" clears bit
            // 3, leaving 0xFFFFFFF7.
            if (text && Text::CompareNoCase(text, kKeywords[kind]) == 0) {
                SetKindOption(kind, false);
            }
        }
    }
    return 1;
}
