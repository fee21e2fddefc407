// The script commands every target shares; targets override DoScriptCommand for their own and pass the
// rest here.

#include "engine/framework/Top_Target.h"

#include "common/Screen.h"
#include "engine/framework/Top_Obj_Mgr.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdarg>
#include <cstdio>

// Both ranges include their ends, so 38 goes to the memory value commands while 39 falls through
// to the warning. The fallback still returns 1.
int32_t Top_Target::DoScriptCommand(TopScriptHelper& parser, int32_t commandId) {
    if (commandId >= 5 && commandId <= 38) {
        return DoMemoryValueCommand(parser, commandId);
    }
    if (commandId >= 97 && commandId <= 102) {
        return DoMemoryTestCommand(parser, commandId);
    }
    DefaultScriptCommand(parser);
    return 1;
}

void Top_Target::DefaultScriptCommand(TopScriptHelper& parser) {
    TheScreen().Warning("Script is accepted by parsers, but not known by any target",
                        parser.GetCommandName());
}

// True tells the caller to drop its action; the warning naming that action has then already been
// given.
bool Top_Target::RefuseFreeRunning(const char* description) {
    if (!vtt_IsFreeRunning(false)) {
        return false;
    }
    TheScreen().Warning("An invalid attempt to access the target has been detected.\nThe hardware is "
                        "inaccassable because it is free-running in non-preemtive mode.\nThe following "
                        "action will be discarded:\n\n\t",
                        description);
    return true;
}

const char* Top_Target::ScriptLocation(TopScriptHelper& parser, const char* issue) {
    return parser.FormatLocation(GetManager().GetTargetName(GetTargetIndex()), issue);
}

void Top_Target::ScriptReportLine(TopScriptHelper& parser, bool passed, const char* format, ...) {
    Screen& screen = TheScreen();
    // Without logging and report mode 1 nothing is formatted.
    if (!screen.IsLogging() || screen.GetReportMode() != 1) {
        return;
    }
    char line[2048];
    int used = std::snprintf(line, sizeof line, "File \"%s\", Line %d : ", parser.GetFileName(),
                             parser.GetSourceLine() + 1);
    // snprintf returns the length it wanted, not what it stored. A prefix that did not fit would
    // put line + used past the buffer, so the body starts at 0 and overwrites it.
    if (used < 0 || static_cast<size_t>(used) >= sizeof line) {
        used = 0;
    }
    va_list args;
    va_start(args, format);
    int body = std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
    va_end(args);
    size_t end = used + (body > 0 ? static_cast<size_t>(body) : 0);
    // The body's length can also exceed what was stored: 40 characters of prefix and a wanted body
    // of 3000 give 3040, pulled back to 2047. Only the terminator fits there, so such a line ends
    // without its verdict.
    if (end >= sizeof line) {
        end = sizeof line - 1;
    }
    std::snprintf(line + end, sizeof line - end, " [%s]", passed ? "PASS" : "FAIL");
    screen.UserNote(line, "");
}
