// Source lines, breakpoints and coverage of the engine library: the lines of the mixed source and
// assembly view, where a breakpoint or run-to lands, breakpoints on source, assembly and script lines,
// and the coverage of a line.

#include "dll/Dll_Engine.h"
#include "dll/Vrex_dll.h"

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/framework/trace/ComplexBkpnts.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The one ToggleBkpnt answer that counts as success here, for source and script partners alike.
constexpr int32_t kToggled = 2;

Partner_View View(bool mixed) {
    Partner_View view;
    view.mixed = mixed ? 1 : 0;
    return view;
}

// The target's source-file partners that hold the file, in slot order.
std::vector<SourceCodeFile*> SourcesOf(int32_t slot, const char* file) {
    // The vector holds plain pointers to the manager's partners and owns none of them. More than
    // one partner of a target can hold the same file.
    std::vector<SourceCodeFile*> found;
    Top_Obj_Mgr& manager = dll::Manager();
    int32_t it = 0;
    Top_Obj_Mgr::InitPartnerLoop(it);
    while (manager.NextPartner(slot, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        SourceCodeFile* source = manager.GetSource(it);
        if (source && dll::PartnerHoldsFile(*source, file)) {
            found.push_back(source);
        }
    }
    return found;
}

SourceCodeFile* FirstSourceOf(int32_t slot, const char* file) {
    const std::vector<SourceCodeFile*> sources = SourcesOf(slot, file);
    return sources.empty() ? nullptr : sources.front();
}

// The target's primary script when its file is the host's.
Script_Partner* ScriptOf(int32_t slot, const char* file) {
    // The slot must be one that FindTarget or NextTarget gave, as the target is used without a
    // null test.
    Script_Partner* script = dll::Manager().GetTarget(slot)->GetPrimaryScript();
    return script && dll::PartnerHoldsFile(*script, file) ? script : nullptr;
}

// The mixed-view line of the code the source line generated (the one at position index, or the first);
// 1 when there is none.
int32_t MixedLineOfCode(SourceCodeFile& source, int32_t line, int32_t index, int32_t& mixedLine) {
    int32_t counter = 0;
    uint32_t address = 0;
    SourceCodeFile::InitLineAddressLoop(counter);
    // The index picks among the addresses the line generated. With two addresses, 0 or a negative
    // index takes the first, 1 the second, and 2 runs the loop out and answers 1.
    const int32_t wanted = index < 0 ? 0 : index;
    for (int32_t n = 0; source.NextLineAddress(counter, line, address) == 0; ++n) {
        if (n != wanted) {
            continue;
        }
        int32_t sourceLine = 0;
        int32_t sourceRow = 0;
        int32_t row = 0;
        if (source.FindLineOfAddress(address, sourceLine, sourceRow, row) != 0) {
            TheScreen().InternalError("Address of file line has no file line?", "");
            return 1;
        }
        // The address lookup gives the opcode's last row. If its disassembly takes rows 40 to 42
        // with subLine 0, 1 and 2, row 42 is stepped back to 40, where the opcode starts.
        mixedLine = dll::FirstRowOfOpcode(source, row);
        return 0;
    }
    return 1;
}

// Toggles the breakpoint on the assembly line at the offset from the first instruction of the source
// line; true when one was toggled.
bool ToggleAssemblyLine(SourceCodeFile& source, int32_t line, int32_t offset) {
    Screen& screen = TheScreen();
    const Partner_View sourceView = View(false);
    const Partner_View mixedView = View(true);
    // Starts as the source line and is rewritten by vtp_MapLine into a row of the mixed view. The
    // line count is checked first, so a line past the end is never mapped.
    int32_t row = line;
    if (line >= source.vtp_GetLineCount(sourceView) || source.vtp_MapLine(sourceView, row) != 0) {
        screen.InternalError("Unable to get mixed-asm line from file line???", "");
        return false;
    }
    // The mapped row may be the source text with its assembly just below, so one row further is
    // tried and no more.
    if (!source.vtp_LineHasCode(mixedView, row)) {
        ++row;
        if (!source.vtp_LineHasCode(mixedView, row)) {
            screen.InternalError("assembly breakpoint not on a line of assembly???", "");
            return false;
        }
    }
    // The offset counts mixed-view rows, not instructions. If row 20 is source text and code
    // starts at 21, offset 0 stays at 21 and offset 2 lands on 23.
    if (offset > 0) {
        row += offset;
    }
    return source.ToggleBkpnt(mixedView, row) == kToggled;
}

} // namespace

extern "C" {

int get_mixed_asm_line(const char* target, const char* file, char* text, int line) {
    dll::Engine_Call call;
    if (!call || !text || !file || line < 0) {
        return 1;
    }
    const int32_t slot = dll::FindTarget(target);
    SourceCodeFile* source = slot == NO_TARGET ? nullptr : FirstSourceOf(slot, file);
    if (!source) {
        return 1;
    }
    const Partner_View view = View(true);
    // The line is already a mixed-view row, not a source line, and rows without code are refused.
    if (line >= source->vtp_GetLineCount(view) || !source->vtp_LineHasCode(view, line)) {
        return 1;
    }
    Flat_Static_File rendered;
    if (source->vtp_GetLines(view, rendered, line, line) != 0 || rendered.line_count() < 1) {
        return 1;
    }
    dll::CopyText(text, rendered.get_line(0), dll::kTextSize);
    // One line: the host gets no line end.
    for (size_t end = std::strlen(text); end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'); --end) {
        text[end - 1] = '\0';
    }
    return 0;
}

int find_nearest_valid_line(const char* file, int mixed, int* line, int* index) {
    dll::Engine_Call call;
    if (!call || !file || !line || !index || *line < 0) {
        return 1;
    }
    // Every target starts from the host's line; the first that finds one gives the answer.
    const int32_t asked = *line;
    bool found = false;
    bool noScriptLine = false;
    int32_t answer = asked;
    Top_Obj_Mgr& manager = dll::Manager();
    int32_t it = NO_TARGET;
    while (!found && manager.NextTarget(it) == 0) {
        // Mode 0 looks for a command in primary scripts; any other value looks for generated code
        // in source files and answers with a mixed-view row.
        if (mixed == 0) {
            Script_Partner* script = ScriptOf(it, file);
            if (!script) {
                continue;
            }
            int32_t commandLine = asked;
            if (script->GetParser().FindLineAtOrAfter(commandLine) == 0) {
                answer = commandLine;
                found = true;
            } else {
                // Remembered but not final, since a later target may still find a line. If none
                // does, the host gets -1 when some script held the file without a command at or
                // after the line, and its own line back when no script did.
                noScriptLine = true;
            }
            continue;
        }
        for (SourceCodeFile* source : SourcesOf(it, file)) {
            int32_t mixedLine = 0;
            if (MixedLineOfCode(*source, asked, *index, mixedLine) == 0) {
                answer = mixedLine;
                found = true;
                // Leaves only the loop over partners; found then ends the loop over targets.
                break;
            }
        }
    }
    *line = found ? answer : noScriptLine ? -1 : asked;
    return found ? 0 : 1;
}

int add_breakpoint(const char* file, int line, int source, int asm_offset) {
    dll::Engine_Call call;
    if (!call || !file || line < 0) {
        return 1;
    }
    bool toggled = false;
    Top_Obj_Mgr& manager = dll::Manager();
    int32_t it = NO_TARGET;
    while (manager.NextTarget(it) == 0) {
        if (source == 0) {
            if (Script_Partner* script = ScriptOf(it, file)) {
                // The toggle stands left of the || so that it runs for every target; the other way
                // round, short-circuiting would skip it after the first success. For scripts the
                // offset only selects the view.
                toggled = script->ToggleBkpnt(View(asm_offset >= 0), line) == kToggled || toggled;
            }
            continue;
        }
        for (SourceCodeFile* partner : SourcesOf(it, file)) {
            // A negative offset means the source line itself; 0 and up means an assembly row below
            // it.
            if (asm_offset < 0) {
                toggled = partner->ToggleBkpnt(View(false), line) == kToggled || toggled;
            } else {
                toggled = ToggleAssemblyLine(*partner, line, asm_offset) || toggled;
            }
        }
    }
    return toggled ? 0 : 1;
}

int delete_all_breakpoints(void) {
    dll::Engine_Call call;
    if (!call) {
        return 1;
    }
    Top_Obj_Mgr& manager = dll::Manager();
    BkpntMgr& bkpnts = manager.GetBkpntMgr();
    int32_t it = NO_TARGET;
    while (manager.NextTarget(it) == 0) {
        bkpnts.RemoveTargetBkpnts(it);
        bkpnts.RemoveScriptBkpnts(it);
        bkpnts.ClearAddressBkpnts(it);
    }
    // Complex breakpoints are deleted together, not slot by slot.
    if (manager.GetTargetCnt() > 0) {
        manager.GetComplexBkpnts().DeleteAll();
    }
    return 1;
}

int get_coverage(const char* target, const char* file, int line, int* coverage) {
    dll::Engine_Call call;
    if (!call || !file || !coverage || line < 0) {
        return 1;
    }
    const int32_t slot = dll::FindTarget(target);
    SourceCodeFile* source = slot == NO_TARGET ? nullptr : FirstSourceOf(slot, file);
    if (!source) {
        return 1;
    }
    const Partner_View view = View(true);
    // The line is a mixed-view row. A row within range but without a code address gives coverage 0
    // and still answers 0, so the host cannot tell it from code whose coverage is 0.
    if (line >= source->vtp_GetLineCount(view)) {
        return 1;
    }
    *coverage = source->vtp_GetCodeAddress(view, line) == -1 ? 0 : source->vtp_GetLineCoverage(view, line);
    return 0;
}

} // extern "C"
