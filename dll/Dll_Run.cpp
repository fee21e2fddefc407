// Run control and time of the engine library: the targets a build script made, the active target, the
// host's run and step commands, the bursts of the run loop, where a target stands, and the times.

#include "dll/Dll_Engine.h"
#include "dll/Vrex_dll.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Script_Partner.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/time/Time96.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Settings.h"

#include <cstdint>

namespace {

constexpr int32_t kNoRunType = -1;
// Marks an absent address both in the scope blocks and in the result of LabelAddress.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;

// The run type of each host command that is a plain start; kNoRunType for the others.
constexpr int32_t kCommandRunType[] = {
    RUN_STEP_INTO,       RUN_STEP_OVER,     RUN_STEP_OUT,    RUN_STEP_SCRIPT,
    RUN_STEP_ASM,        RUN_STEP_ANYTHING, RUN_STEP_THREAD, RUN_STEP_CHANNEL_THREAD,
    RUN_STEP_ANGLE_TICK, RUN_STEP_TEETH,    RUN_GO,
};
// The table above covers commands 0 to 10, so the numbers handled by the switch in step_run begin
// at 11. A further table entry would take command 11 before the switch could see it.
constexpr int32_t kCommandResetAndGo = 11;
constexpr int32_t kCommandReset = 12;
constexpr int32_t kCommandHalt = 13;
constexpr int32_t kCommandResetToo = 14;
constexpr int32_t kCommandRunTo = 15;
constexpr int32_t kCommandTimeAbsolute = 16;
constexpr int32_t kCommandTimeRelative = 17;
constexpr int32_t kCommandAngleAbsolute = 18;
constexpr int32_t kCommandAngleRelative = 19;

// These kinds are what get_target returns to the host, with 0 left for no target.
constexpr int32_t kHostKindETpu = 1;
constexpr int32_t kHostKindCpu32 = 2;
constexpr int32_t kHostKindMc33816 = 3;

bool IsEmpty(const char* text) {
    return !text || !*text;
}

// A family outside the three known ones gives 0, which the host cannot tell from a missing target.
int32_t HostKind(int32_t family) {
    switch (family) {
    case target_type::ETPU_SIM:
        return kHostKindETpu;
    case target_type::SIM32:
        return kHostKindCpu32;
    case target_type::SIM33816:
        return kHostKindMc33816;
    default:
        return 0;
    }
}

// Reduces the manager's result to the 0 or 1 that the exports return.
int32_t Start(int32_t runType, int32_t target, int32_t count) {
    return dll::Manager().StartRun(runType, target, count, 0) != 0 ? 1 : 0;
}

// The code address a label stands for in the target's symbol tables; kNoAddress when none.
uint32_t LabelAddress(Top_Target& target, const char* label) {
    SymbolTableManager& symbols = target.GetSymbolTables();
    // A scope's entry address is preferred to its start address. A scope with neither does not end
    // the search: block labels and then global symbols are still tried.
    if (const ScopeBlock* scope = symbols.FindScopeByName(label)) {
        if (scope->m_entryAddr != kNoAddress) {
            return scope->m_entryAddr;
        }
        if (scope->m_startAddr != kNoAddress) {
            return scope->m_startAddr;
        }
    }
    if (const ScopeBlock* block = symbols.FindBlockByLabel(label)) {
        if (block->m_startAddr != kNoAddress) {
            return block->m_startAddr;
        }
    }
    const Symbol* symbol = symbols.FindGlobalByName(label);
    // A register's location is no code address. Negative locations are dropped before the cast,
    // since -1 would turn into kNoAddress itself.
    if (symbol && !symbol->m_isRegister && symbol->m_location >= 0) {
        return static_cast<uint32_t>(symbol->m_location);
    }
    return kNoAddress;
}

// The label has priority; file and line serve when it is empty or has no address. The count
// matters only for the label, because the file path goes through GotoLine, which is not given it.
int32_t RunTo(const char* targetName, const char* file, const char* label, int32_t line, int32_t mixed,
              int32_t count) {
    const int32_t slot = dll::FindTarget(targetName);
    if (slot == NO_TARGET) {
        return 1;
    }
    Top_Obj_Mgr& manager = dll::Manager();
    Top_Target& target = *manager.GetTarget(slot);
    if (!IsEmpty(label)) {
        const uint32_t address = LabelAddress(target, label);
        if (address != kNoAddress) {
            // Tested before the breakpoint is added, so a refused request leaves no breakpoint
            // behind.
            if (manager.IsRunning(0)) {
                TheScreen().WarnTargetRunning();
                return 1;
            }
            // The run is an ordinary go that the breakpoint is to end, so the breakpoint has to be
            // in place before the start.
            manager.GetBkpntMgr().AddGotoAsmBkpnt(slot, address);
            return Start(RUN_GO, slot, count);
        }
    }
    if (IsEmpty(file) || line < 0) {
        return 1;
    }
    Partner_View view;
    view.mixed = mixed ? 1 : 0;
    // The primary script is asked first, then the interrupt scripts, then the source files. The
    // first partner that holds the file takes the request, and 0 says that it was passed on, not
    // how it went.
    if (Script_Partner* script = target.GetPrimaryScript(); script && dll::PartnerHoldsFile(*script, file)) {
        script->GotoLine(view, line);
        return 0;
    }
    for (const auto& isr : target.GetIsrScripts()) {
        if (isr && dll::PartnerHoldsFile(*isr, file)) {
            isr->GotoLine(view, line);
            return 0;
        }
    }
    // The loop variable must be initialised this way before the first NextPartner; after each step
    // it is the index GetSource takes.
    int32_t it = 0;
    Top_Obj_Mgr::InitPartnerLoop(it);
    while (manager.NextPartner(slot, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        SourceCodeFile* source = manager.GetSource(it);
        if (source && dll::PartnerHoldsFile(*source, file)) {
            source->GotoLine(view, line);
            return 0;
        }
    }
    return 1;
}

// Checks all five groups before touching the manager's time, so a bad group leaves the earlier
// goto settings alone. The start uses the active target, not one named by the host.
int32_t RunToTime(int32_t command, const int32_t (&groups)[5]) {
    Screen& screen = TheScreen();
    for (int32_t group : groups) {
        // A group the time cannot hold would run to time zero, which is no run the host asked for.
        if (group < 0 || group > 999) {
            screen.Warning(
                "Unable to goto the requested time\nbecause each of its groups must lie in 0 to 999.", "");
            return 1;
        }
    }
    // The host's five groups fill group[2] to group[6], from thousands of seconds down to
    // nanoseconds. The first two keep their default, as the host has no arguments for them.
    TimeDigits digits;
    for (int32_t n = 0; n < 5; ++n) {
        digits.group[n + 2] = groups[n];
    }
    Top_Obj_Mgr& manager = dll::Manager();
    Vrex_Time& time = manager.GetTime();
    if (command == kCommandTimeAbsolute) {
        Time96 wanted;
        digits.ToTime(wanted);
        // A time equal to the current one is refused too. Only the absolute command needs this
        // test, since a relative time counts from now.
        if (!(wanted > time.GetCurrentTime())) {
            screen.Warning("Unable to goto 'absolute' time\nbecause the current time\nis already past the "
                           "requested 'goto' time.",
                           "");
            return 1;
        }
        time.SetGotoAbsDigits(digits);
        time.SelectGotoAbsolute();
    } else {
        time.SetGotoDeltaDigits(digits);
        time.SelectGotoDelta();
    }
    return Start(RUN_TO_TIME, manager.GetActiveTarget(), 0);
}

// A running target is refused before its goto angle is set, so the goal of a run in progress is
// not replaced.
int32_t RunToAngle(int32_t command, int32_t count, int32_t revolutions, int32_t angle, int32_t hundredths) {
    Top_Obj_Mgr& manager = dll::Manager();
    const int32_t active = manager.GetActiveTarget();
    if (manager.IsRunning(0)) {
        TheScreen().WarnTargetRunning();
        return 1;
    }
    Target_Angle wanted;
    wanted.cycle = revolutions;
    wanted.tooth = angle;
    wanted.hundredths = hundredths;
    const int32_t runType = command == kCommandAngleAbsolute ? RUN_TO_ANGLE_ABS : RUN_TO_ANGLE_DELTA;
    // The goal is given to the target before the start, because StartRun receives only the run
    // type, target and count.
    manager.GetTarget(active)->vtt_SetGotoAngle(runType, wanted);
    return Start(runType, active, count);
}

// The function and module that hold a code address.
void NamesAt(Top_Target& target, uint32_t address, char* module, char* function) {
    SymbolTable* table = nullptr;
    ScopeBlock* block = nullptr;
    // Both names are emptied first, so a failed lookup leaves no old text. get_active_info uses an
    // empty module name to decide on its fallback.
    dll::CopyText(module, "", dll::kTextSize);
    dll::CopyText(function, "", dll::kTextSize);
    // Only a result of exactly 1 together with a block counts as found.
    if (target.GetSymbolTables().FindScopeByAddress(address, table, block) != 1 || !block) {
        return;
    }
    if (table) {
        dll::CopyText(module, table->GetFileName(), dll::kTextSize);
    }
    // A block without a function symbol still yields the module, with the function name left
    // empty.
    if (block->m_functionSymbol) {
        dll::CopyText(function, block->m_functionSymbol->m_name, dll::kTextSize);
    }
}

} // namespace

extern "C" {

// The return value is a kind and not a status: 0 means no such target, unlike the exports where 0
// is success. The name may be null when only the kind is wanted.
int get_target(int target, char* name) {
    dll::Engine_Call call;
    Top_Target* found = call ? dll::RealTarget(target) : nullptr;
    if (!found) {
        return 0;
    }
    if (name) {
        dll::CopyText(name, dll::Manager().GetTargetName(target), dll::kTextSize);
    }
    return HostKind(dll::Manager().GetTargetFamily(target));
}

// One export for both directions: the pointer is output when get is set and input otherwise. Only
// the low byte of get counts, so 0x100 activates a target instead of reading the active one.
int get_set_active_target(int* target, int get) {
    dll::Engine_Call call;
    if (!call || !target) {
        return 1;
    }
    Top_Obj_Mgr& manager = dll::Manager();
    if ((get & 0xFF) != 0) {
        *target = manager.GetActiveTarget();
        return 0;
    }
    const int32_t index = *target;
    // The slot range is checked quietly; an index within it that has no real target is reported on
    // the screen as well.
    if (index < 0 || index >= Top_Obj_Mgr::TARGET_SLOTS) {
        return 1;
    }
    if (!dll::RealTarget(index)) {
        TheScreen().InternalError("Invalid target index passed to activate target", "");
        return 1;
    }
    // The manager wants a target id here, which is the slot index shifted by FIRST_TARGET_ID.
    manager.ActivateTarget(Top_Obj_Mgr::FIRST_TARGET_ID + index);
    return 0;
}

// The command number decides which of the other arguments are read; the rest are ignored. The
// target name matters only for the run-to command, while the starts, times and angles use the
// active target.
int step_run(int command, int count, const char* target, const char* file, const char* label, int line,
             int mixed, int thousands_of_seconds, int seconds, int milliseconds, int microseconds,
             int nanoseconds, int revolutions, int angle, int hundredths) {
    dll::Engine_Call call;
    if (!call) {
        return 1;
    }
    Top_Obj_Mgr& manager = dll::Manager();
    const int32_t active = manager.GetActiveTarget();
    // The size is cast to int so that the comparison stays signed, and both ends are tested before
    // the command becomes an index.
    if (command >= 0 && command < static_cast<int>(std::size(kCommandRunType))) {
        return Start(kCommandRunType[command], active, count);
    }
    switch (command) {
    case kCommandResetAndGo:
        manager.ResetAll();
        return Start(RUN_GO, active, count);
    case kCommandReset:
    case kCommandResetToo:
        manager.ResetAll();
        return 0;
    case kCommandHalt:
        manager.StopAll(STOP_USER);
        return 0;
    case kCommandRunTo:
        return RunTo(target, file, label, line, mixed, count);
    case kCommandTimeAbsolute:
    case kCommandTimeRelative: {
        // The order, largest unit first, is the one RunToTime relies on when it places the groups.
        const int32_t groups[5] = {thousands_of_seconds, seconds, milliseconds, microseconds, nanoseconds};
        return RunToTime(command, groups);
    }
    case kCommandAngleAbsolute:
    case kCommandAngleRelative:
        return RunToAngle(command, count, revolutions, angle, hundredths);
    default:
        // Refused before anything starts: no target may be left running a command another refused.
        TheScreen().InternalError("Bad run command, Top_Target::set_to_running", "");
        return 1;
    }
}

// Runs one burst per call. The host repeats the call while it answers 0; 1 means that the run is
// over or could not go on, and the stop reason tells which.
int run_objects_for_awhile(void) {
    dll::Engine_Call call;
    if (!call) {
        return 1;
    }
    Top_Obj_Mgr& manager = dll::Manager();
    if (manager.GetStopReason() != STOP_RUNNING) {
        return 1;
    }
    // With nothing in the cue a burst could make no progress, so the stop reason is changed here.
    // Otherwise it would still read as running.
    if (!manager.TickCueHead()) {
        TheScreen().Warning("Nothing to execute because there are no targets in the execution cue", "");
        manager.StopAll(STOP_STOPPED);
        return 1;
    }
    // Run needs these two outputs, but the result is judged by the manager's stop reason
    // afterwards.
    bool pending = false;
    int32_t stopped = NO_TARGET;
    manager.Run(pending, stopped);
    // A burst that emptied the cue has said so already; the run cannot go on.
    if (manager.GetStopReason() == STOP_RUNNING && !manager.TickCueHead()) {
        manager.StopAll(STOP_STOPPED);
    }
    return manager.GetStopReason() != STOP_RUNNING ? 1 : 0;
}

// Fills in as much as can be found: script position, source position, then names. Places that are
// not found leave the caller's values as they were, so a host should clear its buffers first.
int get_active_info(const char* target, char* code_file, int* code_line, int* mixed_line, int reserved,
                    char* script_file, int* script_line, char* module_name, char* function_name,
                    char* last_function, char* previous_function, int* run_state) {
    (void)reserved;
    dll::Engine_Call call;
    if (!call || !code_file || !code_line || !mixed_line || !script_file || !script_line || !module_name ||
        !function_name || !last_function || !previous_function || !run_state) {
        return 1;
    }
    const int32_t slot = dll::FindTarget(target);
    if (slot == NO_TARGET) {
        return 1;
    }
    Top_Obj_Mgr& manager = dll::Manager();
    Top_Target& found = *manager.GetTarget(slot);
    // Collects whether each file name fitted. A name that did not makes the answer 1 at the end,
    // but the remaining outputs are still filled.
    bool namesFit = true;
    // The host sees three states: 1 for a stop in a script, 3 for a thread end or a finished step
    // out, and 2 for everything else, a run still going included.
    switch (manager.GetStopReason()) {
    case 4:
    case STOP_SCRIPT_BKPNT:
    case STOP_SCRIPT_STEP:
        *run_state = 1;
        break;
    case STOP_THREAD_END:
    case STOP_STEP_OUT:
        *run_state = 3;
        break;
    default:
        *run_state = 2;
        break;
    }
    if (Script_Partner* script = found.GetPrimaryScript()) {
        File_Name name;
        if (script->vtp_GetFileName(name, false) == 0 && name.is_set()) {
            // The copy stands on the left of the && so that it happens even when an earlier name
            // did not fit.
            namesFit = dll::CopyFileName(script_file, name.path()) && namesFit;
            *script_line = script->vtp_GetCurrentLine(Partner_View{});
        }
    }
    const int32_t pc = found.vtt_GetPC();
    // Two values mean no program counter, and both must be excluded before the cast to an unsigned
    // address.
    if (pc != -1 && pc != Top_Target::NO_ADDRESS) {
        int32_t it = 0;
        Top_Obj_Mgr::InitPartnerLoop(it);
        while (manager.NextPartner(slot, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
            SourceCodeFile* source = manager.GetSource(it);
            int32_t sourceLine = 0;
            int32_t sourceRow = 0;
            int32_t row = 0;
            if (source &&
                source->FindLineOfAddress(static_cast<uint32_t>(pc), sourceLine, sourceRow, row) == 0) {
                // The first source file that knows the address supplies file and line, and the
                // loop ends there. The mixed line is moved to the first row of the opcode and not
                // simply set to the row found.
                namesFit = dll::CopyFileName(code_file, source->GetPath().c_str()) && namesFit;
                *code_line = sourceLine;
                *mixed_line = dll::FirstRowOfOpcode(*source, row);
                break;
            }
        }
        NamesAt(found, static_cast<uint32_t>(pc), module_name, function_name);
    }
    uint32_t last = 0;
    uint32_t previous = 0;
    if (found.vtt_GetLastAddresses(last, previous) == 0) {
        // NamesAt writes a module name every time; for these two addresses only the function is
        // wanted, so the module goes to a scratch buffer.
        char ignored[dll::kTextSize];
        NamesAt(found, last, ignored, last_function);
        NamesAt(found, previous, ignored, previous_function);
        // When the program counter gave no module, the last address stands in for it, so an idle
        // target can still show where it was.
        if (module_name[0] == '\0') {
            NamesAt(found, last, module_name, function_name);
        }
    }
    return namesFit ? 0 : 1;
}

// The words go out high, middle, low, the order in which the node exports take their times.
int get_current_time(int* word0, int* word1, int* word2) {
    dll::Engine_Call call;
    if (!call || !word0 || !word1 || !word2) {
        return 1;
    }
    const Time96& now = dll::Manager().GetTime().GetCurrentTime();
    *word0 = static_cast<int>(now.high);
    *word1 = static_cast<int>(now.middle);
    *word2 = static_cast<int>(now.low);
    return 0;
}

// The time words are written whether or not a context time is on, so the host has to look at
// active before using them.
int get_context_time(int* word0, int* word1, int* word2, int* active) {
    dll::Engine_Call call;
    if (!call || !word0 || !word1 || !word2 || !active) {
        return 1;
    }
    Time96 time;
    bool on = false;
    dll::Manager().GetContextTime(time, on);
    *word0 = static_cast<int>(time.high);
    *word1 = static_cast<int>(time.middle);
    *word2 = static_cast<int>(time.low);
    *active = on ? 1 : 0;
    return 0;
}

// Only the low seven bits select the slot: 0x83 means slot 3. The clock period is narrowed to the
// int of the interface.
int get_femtoseconds_per_clock(int target, int* femtoseconds) {
    dll::Engine_Call call;
    if (!call || !femtoseconds) {
        return 1;
    }
    *femtoseconds = static_cast<int>(dll::Manager().GetTarget(target & 0x7F)->GetClockPeriod());
    return 0;
}

// The settings are read into int32_t locals because GetDisplaySettings fills its arguments by
// reference, and are then handed out through the int pointers.
int get_time_display_settings(int* unit, int* min_digits, int* decimals) {
    dll::Engine_Call call;
    if (!call || !unit || !min_digits || !decimals) {
        return 1;
    }
    int32_t u = 0;
    int32_t digits = 0;
    int32_t places = 0;
    dll::Manager().GetTime().GetDisplaySettings(u, digits, places);
    *unit = u;
    *min_digits = digits;
    *decimals = places;
    return 0;
}

} // extern "C"
