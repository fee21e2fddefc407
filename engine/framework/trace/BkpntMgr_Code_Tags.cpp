// The breakpoint manager's code tags: the scan of the sources, the tag actions, the timers between a
// timer_start and a timer_stop tag, the window and watch queries, and the resume point of at_code_tag.

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/framework/trace/Code_Tags.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/framework/time/TimeText.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/ScriptHelperParser.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The kind is tested along with the command because line breakpoints of other kinds are added with
// NO_TAG as their command, so tagCommand means something just for action tags.
bool IsTimerTag(const GenericBkpnt& b) {
    return b.kind == BKPNT_ACTION_TAG && (b.tagCommand == ORV_TIMER_START || b.tagCommand == ORV_TIMER_STOP);
}

// Two tags belong to one timer when their texts are equal to the letter, case included. The text
// keeps the quotes of the source, which is why VerifyTimer wraps a bare name in quotes before it
// searches.
bool SameTimer(const GenericBkpnt& b, const char* text) {
    return IsTimerTag(b) && std::strcmp(b.TagText(), text) == 0;
}

// Starts and stops of the timer, over every target and over one.
struct Timer_Counts {
    int32_t starts = 0;
    int32_t stops = 0;
    int32_t targetStarts = 0;
    int32_t targetStops = 0;

    // Either scope may make the pair. A start on target 0 and a stop on target 1 give 1/1 overall
    // and pass. The same timer loaded on both targets gives 2/2 overall, but 1/1 on the target
    // asked for, and passes too.
    bool Paired() const { return (starts == 1 && stops == 1) || (targetStarts == 1 && targetStops == 1); }
};

// Walks the whole list once and counts each matching tag in the overall numbers, and again in the
// target's numbers when it belongs to that target. The target counts can therefore never exceed
// the overall ones.
Timer_Counts CountTimer(const GenericBkpnt* head, int32_t target, const char* text) {
    Timer_Counts counts;
    for (const GenericBkpnt* b = head; b; b = b->next.get()) {
        if (!SameTimer(*b, text)) {
            continue;
        }
        const bool start = b->tagCommand == ORV_TIMER_START;
        (start ? counts.starts : counts.stops) += 1;
        if (b->target == target) {
            (start ? counts.targetStarts : counts.targetStops) += 1;
        }
    }
    return counts;
}

// Formats twice: the first pass measures, the second writes into a string of that size. The
// arguments are used in both passes and go straight to snprintf, so they must be plain values or C
// strings, not std::string objects.
std::string Format(const char* format, auto... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    // One character more than the text, because snprintf also writes a terminator; the resize
    // below drops it again. A failed measurement (negative n) leaves room for the terminator alone
    // and so ends as an empty string.
    std::string out(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(out.size() - 1);
    return out;
}

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

// Copies as much of the text as the buffer holds, terminated.
void CopyCut(char* out, size_t size, const char* text) {
    // The size must be at least 1, since size - 1 would wrap around for 0. With a buffer of 8 and
    // a text of 10 characters, 7 are copied and the terminator goes to index 7.
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

} // namespace

int32_t BkpntMgr::CheckOrvCmdTable() {
    // The checks report their own fatal errors.
    CheckOrvTables();
    return 0;
}

// ---- The scan ----------------------------------------------------------------------------------------

int32_t BkpntMgr::AddActionTag(int32_t target, int32_t partner, int32_t line, int32_t column,
                               const char* text, int32_t tagCommand) {
    // Action tags are added enabled and with mode 0; the command is what PerformTagAction later
    // switches on.
    return AddLineBkpnt(BKPNT_ACTION_TAG, target, partner, line, column, text, true, 0, tagCommand);
}

// Replaces the target's action tags with those found in its source files. Returns 0 when the scan
// succeeded and the timers pair up, the scanner's own code when a file failed, and 1 when a timer
// is unpaired. An earlier set of tags is gone in every case.
int32_t BkpntMgr::ScanSourceTags(int32_t target) {
    // The removal puts the remaining opcodes back while running; the new entries must read the code.
    RemoveActionTags(target);
    // Kept in a local so that the opcodes taken out here are put back at the end under the same
    // condition.
    const bool running = IsRunning();
    if (running) {
        RemoveBkpntOpcodes(target);
    }
    int32_t result = 0;
    int32_t slot = 0;
    Top_Obj_Mgr::InitPartnerLoop(slot);
    // The result is tested before the next partner is fetched, so the first file that fails ends
    // the loop and the later files are not scanned.
    while (result == 0 && m_manager.NextPartner(target, Top_Obj_Mgr::KIND_SOURCE, slot) == 0) {
        const SourceCodeFile* source = m_manager.GetSource(slot);
        if (!source) {
            continue;
        }
        std::vector<Found_Code_Tag> tags;
        result = ScanFileForTags(*source, tags);
        // Runs even when the scan of this file reported an error, so the tags collected before the
        // error are still added.
        for (const Found_Code_Tag& tag : tags) {
            AddActionTag(target, slot, tag.line, tag.column, tag.text.c_str(), tag.command);
        }
    }
    // Across several targets a timer may have its two ends on different engines; only a lone target
    // can be held to exact pairs.
    if (result == 0 && m_manager.GetTargetCnt() == 1) {
        for (const GenericBkpnt* b = m_bkpnts.get(); b; b = b->next.get()) {
            if (b->target != target || !IsTimerTag(*b)) {
                continue;
            }
            // The count is redone for each timer tag, so the first tag in list order whose timer
            // does not pair is the one named in the warning.
            const Timer_Counts counts = CountTimer(m_bkpnts.get(), target, b->TagText());
            if (counts.Paired()) {
                continue;
            }
            // The code tells which end is at fault. When the target has exactly one start, an
            // unpaired timer must have a number of stops other than one, so the second code stands
            // for the stops.
            TheScreen().m_currentCode = counts.targetStarts != 1 ? 0xBD8CA194 : 0x62082AA2;
            const std::string message = Format("Timer tags must appear in pairs where for every,\n\n    "
                                               "timer_start(\"TimerName\");\n\nthere is "
                                               "exactly one,\n\n    timer_stop(\"TimerName\");\n\nBUT "
                                               "...\nThe following was found:\n    NAME: "
                                               "         %s\n    TIMER_STARTS:  %d\n    TIMER_STOPS:   %d\n  "
                                               "  FILE:          %s\n    LINE NUM:  "
                                               "    %d\n    LINE TEXT:\n%s\n",
                                               b->TagText(), counts.targetStarts, counts.targetStops,
                                               OrEmpty(b->file.path()), b->line, b->LineText());
            // The message is built in full before the removals below, because it reads the text,
            // file and line of a tag that they may delete.
            TheScreen().Warning(message.c_str(), "");
            // One bad timer costs the target all its timer tags, not just the pair in question.
            // The walk must end right after this, as b may be among the entries removed.
            RemoveTags(target, BKPNT_ACTION_TAG, ORV_TIMER_START);
            RemoveTags(target, BKPNT_ACTION_TAG, ORV_TIMER_STOP);
            result = 1;
            break;
        }
    }
    // Reached after a failure as well, so that a running target gets its remaining breakpoints
    // back whatever the scan returned.
    if (running) {
        InsertBkpntOpcodes(target);
    }
    return result;
}

// ---- Actions -----------------------------------------------------------------------------------------

void BkpntMgr::PerformTagAction(GenericBkpnt& tag, int32_t target, uint32_t address) {
    Top_Target& t = *m_manager.GetTarget(target);
    const int32_t command = tag.tagCommand;
    if (command == ORV_PRINT || command == ORV_PRINT_PASS || command == ORV_PRINT_TO_TRACE) {
        // The formatter edits its input in place.
        std::vector<char> arguments(tag.TagText(), tag.TagText() + std::strlen(tag.TagText()) + 1);
        // __LINE__ in a tag is the line as the editor numbers it.
        t.FormatPrint(arguments.data(), tag.text, static_cast<int32_t>(sizeof tag.text),
                      OrEmpty(tag.file.path()), tag.line + 1);
    }
    switch (command) {
    case ORV_PRINT:
        TheScreen().m_currentCode = 0x748009A9;
        TheScreen().Notice(tag.text, "");
        break;
    case ORV_PRINT_PASS:
        // The note depends on a setting or an open log, but the text has been formatted by now
        // either way.
        if (TheSettings().is(ALERT_ON_PRINT_PASS_SCRIPT) || TheScreen().IsLogging()) {
            TheScreen().UserNote(tag.text, "");
        }
        break;
    case ORV_PRINT_TO_TRACE:
        if (t.GetTrace().Wants(TRACE_PRINT)) {
            t.GetTrace().RecordPrint(t.GetTime(), address, tag.text);
        }
        break;
    case ORV_TIMER_START:
    case ORV_TIMER_STOP:
        UpdateTimers(tag, target);
        break;
    case ORV_WRITE_VAL:
    case ORV_WRITE_VAL_INT:
    case ORV_WRITE_VAL_FP: {
        std::string left, right;
        uint32_t integer = 0;
        // The tag's text is split into a left and a right side, and for the range check also into
        // an integer. Text that cannot be split is reported and nothing is written.
        if (SplitWriteValText(command, tag.TagText(), left, right, integer) != 0) {
            const std::string message =
                std::string("Malformed @ORV@write_val arguments detected : ") + tag.TagText();
            TheScreen().Warning(message.c_str(), "");
            break;
        }
        uint32_t typeClass = 0;
        // A failed write ends here without a further message from this method. The plain write_val
        // ends here too, so just the INT and FP forms go on to the range check.
        if (t.WriteVal(left.data(), right.data(), typeClass) != 0 || command == ORV_WRITE_VAL) {
            break;
        }
        // The value is written already; the check only warns that it did not fit.
        if (const uint32_t type = WriteValRangeType(static_cast<int32_t>(typeClass))) {
            ScriptHelperParser::WarnAndClipIfConstantOutOfRange(nullptr, type, integer, true, 0);
        }
        break;
    }
    default:
        break;
    }
}

// ---- Timers ------------------------------------------------------------------------------------------

int32_t BkpntMgr::FindTimerPair(int32_t target, const char* timerText, GenericBkpnt*& start,
                                GenericBkpnt*& stop) {
    start = stop = nullptr;
    const char* text = OrEmpty(timerText);
    for (GenericBkpnt* b = m_bkpnts.get(); b; b = b->next.get()) {
        if (!SameTimer(*b, text)) {
            continue;
        }
        GenericBkpnt*& end = b->tagCommand == ORV_TIMER_START ? start : stop;
        // The first match is taken from any target, and is replaced once by the first match on the
        // wanted target. With a start on targets 1 and 0 in that list order and target 0 wanted,
        // the entry of target 1 is held until the one of target 0 comes.
        if (!end || (end->target != target && b->target == target)) {
            end = b;
        }
    }
    if (start && stop && CountTimer(m_bkpnts.get(), target, text).Paired()) {
        return 0;
    }
    start = stop = nullptr;
    return 1;
}

// Books one hit of a timer tag. The lastHitWasThis flags of the two ends record which was hit
// last, so a start followed by a stop is the one sequence that yields a duration. Returns 1 when
// the timer has no proper pair.
int32_t BkpntMgr::UpdateTimers(GenericBkpnt& tag, int32_t target) {
    // The time is read from the target that hit the tag, and is stored even when no pair is found
    // below.
    tag.lastTime = m_manager.GetTarget(target)->GetTime();
    GenericBkpnt* start = nullptr;
    GenericBkpnt* stop = nullptr;
    if (FindTimerPair(target, tag.TagText(), start, stop) != 0) {
        TheScreen().Warning("Unable to find both a stop and a start timer", "");
        return 1;
    }
    const bool isStart = tag.tagCommand == ORV_TIMER_START;
    // The start's flag is read before it is updated: still set here, it means that no stop came
    // since the previous start.
    if (isStart && start->lastHitWasThis) {
        TheScreen().m_currentCode = 0x8D0D9CC3;
        TheScreen().Warning("The @ORV@timer_start(\"TestName\") was hit twice in a row", "");
        stop->invalid = 1;
    } else if (!isStart && !start->lastHitWasThis) {
        TheScreen().m_currentCode = 0xC231BCF6;
        TheScreen().Warning("The @ORV@timer_stop(\"TestName\") was hit,\nbut the previous hit of this timer "
                            "was NOT the start",
                            "");
        // Both errors are marked on the stop, since that entry holds the timer's data. Nothing in
        // this method clears the mark, so later correct passes add no durations while it is set.
        stop->invalid = 1;
    }
    // Exactly one end carries the flag afterwards. This is done after an error too, so the next
    // hit is judged against this one.
    tag.lastHitWasThis = 1;
    (isStart ? stop : start)->lastHitWasThis = 0;
    if (!isStart && !stop->invalid) {
        // A start at 100 us and a stop at 130 us give a last duration of 30 us. A second pass from
        // 200 to 250 us makes the last duration 50 us, the total 80 us and the hits 2.
        stop->lastDuration = Time96::Sub(stop->lastTime, start->lastTime);
        stop->totalDuration = Time96::Add(stop->totalDuration, stop->lastDuration);
        ++stop->hits;
        TimeText text;
        std::snprintf(stop->text, sizeof stop->text, "%s",
                      FormatTime(text, stop->lastDuration, TIME_UNIT_US, 1, 3, true, false, nullptr));
    }
    return 0;
}

int32_t BkpntMgr::VerifyTimer(int32_t target, const char* name, int32_t minimum, int32_t maximum,
                              int32_t& clocks, char* message, size_t size) {
    // Tag texts include their quotes, so the name T1 is looked up as "T1" with the quotes around
    // it.
    const std::string timerText = std::string("\"") + OrEmpty(name) + "\"";
    GenericBkpnt* start = nullptr;
    GenericBkpnt* stop = nullptr;
    // An unknown timer leaves this at its defaults and still goes to CheckTimerClocks, which thus
    // decides the result and the message for every case.
    Timer_Check check;
    if (FindTimerPair(target, timerText.c_str(), start, stop) == 0) {
        check.found = true;
        check.invalid = stop->invalid != 0;
        check.hits = stop->hits;
        check.lastDuration = stop->lastDuration;
        check.clockPeriod = m_manager.GetTarget(target)->GetClockPeriod();
    }
    uint32_t count = 0;
    uint32_t code = 0;
    const int32_t result =
        CheckTimerClocks(check, OrEmpty(name), minimum, maximum, count, message, size, code);
    clocks = static_cast<int32_t>(count);
    // A code of 0 leaves the screen's current code as it was.
    if (code != 0) {
        TheScreen().m_currentCode = code;
    }
    return result;
}

// ---- Windows and watches -----------------------------------------------------------------------------

int32_t BkpntMgr::NextTag(GenericBkpnt*& cursor, CodeTagInfo& info, int32_t command, bool withPrefix) {
    if (command < 0 || command >= OrvCmdTableCount || command == ORV_WRITE_VAL) {
        return 1;
    }
    GenericBkpnt* b = cursor ? cursor->next.get() : m_bkpnts.get();
    while (b && (b->kind != BKPNT_ACTION_TAG || b->tagCommand != command)) {
        b = b->next.get();
    }
    // At the end of the list the cursor becomes null again, so a caller must stop at the first
    // nonzero return or the walk starts over.
    cursor = b;
    if (!b) {
        return 1;
    }
    info.target = b->target;
    info.partner = b->partner;
    info.line = b->line;
    info.column = b->column;
    char name[256];
    CodeTagName(command, b->TagText(), name);
    std::snprintf(info.name, sizeof info.name, "%s%s", withPrefix ? OrvCmdTable[command].watchPrefix : "",
                  name);
    info.statistics[0] = 0;
    if (command == ORV_PRINT || command == ORV_PRINT_TO_TRACE) {
        CopyCut(info.statistics, sizeof info.statistics, b->text);
    } else if (command == ORV_TIMER_STOP) {
        // The invalid mark is tested first, so it hides the hits and durations gathered before the
        // bad sequence.
        if (b->invalid) {
            std::snprintf(info.statistics, sizeof info.statistics, "*** Invalid Traversal Encountered ***");
        } else if (b->hits == 0) {
            std::snprintf(info.statistics, sizeof info.statistics, "*** Not Yet Traversed ***");
        } else {
            TimeText last, total;
            // Stays empty when the duration cannot be given in clocks, and the line then shows
            // nothing after "Clks=".
            char clocks[16] = {};
            uint32_t count = 0;
            if (DurationInClocks(b->lastDuration, m_manager.GetTarget(b->target)->GetClockPeriod(), count)) {
                std::snprintf(clocks, sizeof clocks, "%d", static_cast<int32_t>(count));
            }
            const Vrex_Time& time = m_manager.GetTime();
            std::snprintf(info.statistics, sizeof info.statistics, "Last=%s, Clks=%s, Tot=%s, Hits=%d",
                          time.FormatWithDisplay(b->lastDuration, last), clocks,
                          time.FormatWithDisplay(b->totalDuration, total), static_cast<int32_t>(b->hits));
        }
    }
    return 0;
}

// The first command whose prefix starts the watched name decides which tags are searched. Returns
// 1 just when no prefix fits; a known prefix without a matching tag returns 0 with "*** Invalid
// ***" as its statistics.
int32_t BkpntMgr::FindTagForWatch(CodeTagInfo& info) {
    for (int32_t command = 0; command < OrvCmdTableCount; ++command) {
        // timer_start shares its prefix with timer_stop, which holds the timer's data.
        if (command == ORV_TIMER_START) {
            continue;
        }
        const char* prefix = OrvCmdTable[command].watchPrefix;
        const size_t length = std::strlen(prefix);
        if (std::strncmp(info.name, prefix, length) != 0) {
            continue;
        }
        const std::string wanted = info.name + length;
        std::snprintf(info.statistics, sizeof info.statistics, "*** Invalid ***");
        GenericBkpnt* cursor = nullptr;
        InitTagLoop(cursor);
        CodeTagInfo found;
        while (NextTag(cursor, found, command, false) == 0) {
            // Watch names are compared without regard to case, unlike the timer texts in
            // SameTimer.
            if (Text::CompareNoCase(found.name, wanted.c_str()) == 0) {
                info = found;
                break;
            }
        }
        return 0;
    }
    return 1;
}

// ---- at_code_tag -------------------------------------------------------------------------------------

int32_t BkpntMgr::AtCodeTag(int32_t target, const char* tagText, Top_Partner* script, const char* note,
                            int32_t mode) {
    const char* text = OrEmpty(tagText);
    int32_t found = 0;
    int32_t firstSlot = -1;
    int32_t firstLine = -1;
    std::string locations;
    int32_t slot = 0;
    Top_Obj_Mgr::InitPartnerLoop(slot);
    // An empty text skips the search and so ends in the warning that no tag was found.
    while (*text && m_manager.NextPartner(target, Top_Obj_Mgr::KIND_SOURCE, slot) == 0) {
        const SourceCodeFile* source = m_manager.GetSource(slot);
        if (!source) {
            continue;
        }
        int32_t line = 0;
        int32_t column = 0;
        source->InitFindText(line, column);
        char copy[kTagLineSize];
        while (source->FindText(text, line, column) == 0) {
            if (source->CopyLine(line, copy, sizeof copy) != 0) {
                return 1;
            }
            // The first match supplies the place for the breakpoint. The second one fills in the
            // message with both places, and any further match just raises the count.
            if (++found == 1) {
                firstSlot = slot;
                firstLine = line;
            } else if (found == 2) {
                locations =
                    Format("The following text tag was found in the following two source code "
                           "locations:\n    FILE: %s,   LINE %d\n    FILE: %s,   LINE %d\n    TAG TEXT: %s\n",
                           m_manager.GetSource(firstSlot)->GetPath().c_str(), firstLine,
                           source->GetPath().c_str(), line, text);
            }
            // A line counts once however often it holds the text.
            ++line;
            column = -1;
        }
    }
    if (found == 0) {
        TheScreen().m_currentCode = 0x8C88C1FB;
        const std::string message =
            Format("Unable to perform an at_code_tag(\"tag\"); script command\nbecause no "
                   "\"Tag\" was found in the source code.\n%s",
                   OrEmpty(note));
        TheScreen().Warning(message.c_str(), "");
        return 1;
    }
    if (found > 1) {
        TheScreen().m_currentCode = 0x96EE68A5;
        const std::string message =
            Format("Unable to perform an at_code_tag(\"tag\"); script command\nbecause "
                   "multiple \"Tag\"'s were found in the source code.\n%s\n%s",
                   locations.c_str(), OrEmpty(note));
        TheScreen().Warning(message.c_str(), "");
        return 1;
    }
    return AddScriptResumeBkpnt(target, firstSlot, firstLine, script, text, mode);
}

int32_t BkpntMgr::AddScriptResumeBkpnt(int32_t target, int32_t partner, int32_t line, Top_Partner* script,
                                       const char* tagText, int32_t mode) {
    // A target can wait at a single code tag, so an existing resume point is an error, even one
    // for the same text. Rebuild can come through here because it has moved the old list away
    // beforehand.
    for (const GenericBkpnt* b = m_bkpnts.get(); b; b = b->next.get()) {
        if (b->kind == BKPNT_SCRIPT_RESUME && b->target == target) {
            TheScreen().InternalError(
                "Multiple at_code_tag() script commands in the _same_ target are not supported ", "");
            return 1;
        }
    }
    const Script_Partner* primary = m_manager.GetTarget(target)->GetPrimaryScript();
    // A null script is tested separately, since it would compare equal to the primary script of a
    // target that has none.
    if (!script || script != primary) {
        TheScreen().Warning(
            "The at_code_tag() script command is ONLY supported from within the primary script "
            "commands file ",
            "");
        return 1;
    }
    return AddLineBkpnt(BKPNT_SCRIPT_RESUME, target, partner, line, GenericBkpnt::NO_COLUMN, tagText, true,
                        mode, GenericBkpnt::NO_TAG);
}
