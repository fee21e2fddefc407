// The thread statistics the microengine counts, as the windows and scripts see them: the table of one
// channel or one function, the longest threads, the utilisation texts, the worst-case check of the
// scripts, and the names of threads and code labels from the loaded executable's symbols.

#include "engine/etpu/sim/ETpu_Sim_Target.h"

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "common/Setting_Id.h"
#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/time/TimeText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Room for one printed line, its closing zero included; the same number sizes the lines opened in
// the text and bounds each snprintf into them.
constexpr int32_t kLineWidth = 512;
// Counts the terminating zero, so GetCodeLabel gives a printed row at most 126 characters of
// label.
constexpr int32_t kLabelRoom = 127;
constexpr int32_t kNameRoom = 256;
constexpr int32_t kMaxCodeLabels = 2048;

// Copies at most length - 1 characters and always ends the copy.
void CopyCut(char* buffer, size_t length, const char* text) {
    // A missing buffer or a length of zero is left alone, as there is not even room for the
    // terminating zero.
    if (!buffer || length == 0) {
        return;
    }
    // The text goes through "%s" so that a percent sign in a symbol name is copied and not read as
    // a format. A null text gives an empty string, which GetCodeLabel relies on when it found no
    // label.
    std::snprintf(buffer, length, "%s", text ? text : "");
}

// The time text of the statistics: microseconds, three decimals.
const char* StatTimeText(TimeText& text, const Time96& time) {
    return FormatTime(text, time, TIME_UNIT_US, 1, 3, false, false, nullptr);
}

// q takes in p: the counts add up, and the longer thread (then more RAM accesses, then the later start)
// is kept with its entry.
void MergeRow(ETpu_Sim_Target::Thread_Stat_Row& q, const ETpu_Sim_Target::Thread_Stat_Row& p) {
    // The fields covered and merged are not touched here: the two callers combine them
    // differently, one by OR and one by adding.
    q.count = Time96::Add(q.count, p.count);
    q.total = Time96::Add(q.total, p.total);
    // Ties fall through from steps to RAM accesses to start time. With q at 12 steps and 3
    // accesses, a p of 12 steps and 5 accesses replaces it, while a p of 11 steps and 9 accesses
    // does not.
    const bool longer = p.longest > q.longest || (p.longest == q.longest && p.ram > q.ram) ||
                        (p.longest == q.longest && p.ram == q.ram && p.start > q.start);
    if (longer) {
        q.entry = p.entry;
        q.longest = p.longest;
        q.ram = p.ram;
        q.start = p.start;
    }
}

} // namespace

// With STAT_SERVICED the channel is the one in history[5], the same element the thread steps use
// to index the counters, so the answer changes as threads run. Otherwise it is the low five bits
// of the selection. Both ways give 0 to 31, which keeps the counter index in range.
int32_t ETpu_Sim_Target::StatChannel(uint32_t selection) const {
    return (selection & STAT_SERVICED) ? (m_me.history[5] & 31) : static_cast<int32_t>(selection & 31);
}

// Rebuilds m_statRows from the counters and returns how many rows are valid. The rows are shared
// by the count, print and single-row calls, and each of those builds them again for its own
// selection, so no row reference may be kept across another call.
int32_t ETpu_Sim_Target::BuildThreadStatRows(uint32_t selection) {
    const ETpuThreadCounters& t = m_threadCounters;
    auto channelRow = [&](int32_t channel, int32_t function, int32_t entry) {
        Thread_Stat_Row row;
        row.entry = entry;
        GetEntryAddress(function, entry, row.entryAddress, row.codeAddress);
        // The same index as ETpuThreadCounters::Index gives: channel 3, entry 5 is element 101.
        const size_t i = static_cast<size_t>(channel * 32 + entry);
        row.longest = t.longestSteps[i];
        row.ram = t.longestRam[i];
        row.count = t.count[i];
        row.total = t.totalSteps[i];
        row.start = t.longestStart[i];
        // Longest is NO_LONGEST, a negative number, until a thread of the entry has ended, so this
        // is 0 for an entry that never completed one.
        row.covered = row.longest > 0 ? 1 : 0;
        row.merged = 1;
        return row;
    };
    // One function's table sums the channels that run it; bits 8 to 12 of the selection hold the
    // function number.
    if (selection & STAT_FUNCTION) {
        const int32_t function = static_cast<int32_t>((selection >> 8) & 31);
        for (int32_t i = 0; i < 32; ++i) {
            Thread_Stat_Row& row = m_statRows[static_cast<size_t>(i)];
            // The rows still hold the previous build, so each is emptied before channels are
            // merged in. The addresses are filled here as well, so that a function no channel runs
            // still shows its entry table.
            row = Thread_Stat_Row{};
            row.entry = i;
            GetEntryAddress(function, i, row.entryAddress, row.codeAddress);
        }
        for (int32_t channel = 0; channel < 32; ++channel) {
            int32_t own = -1;
            // Channels set to another function, or whose function number cannot be had, add
            // nothing.
            if (GetFunctionNumber(channel, own) != 0 || own != function) {
                continue;
            }
            for (int32_t i = 0; i < 32; ++i) {
                const Thread_Stat_Row p = channelRow(channel, function, i);
                Thread_Stat_Row& q = m_statRows[static_cast<size_t>(i)];
                // An OR keeps this at 0 or 1 however many channels took the entry, so that the
                // sorted merge below can add it up as a count of entries.
                q.covered |= p.covered;
                MergeRow(q, p);
            }
        }
    } else {
        const int32_t channel = StatChannel(selection);
        int32_t function = 0;
        GetFunctionNumber(channel, function);
        for (int32_t i = 0; i < 32; ++i) {
            m_statRows[static_cast<size_t>(i)] = channelRow(channel, function, i);
        }
    }
    m_statRowCount = 32;
    // The sorted table has one row per code address. Entries that lead to the same code are first
    // brought next to each other by the sort, since the merge compares a row only with the last
    // one kept.
    if (selection & STAT_SORTED) {
        for (size_t i = 0; i < 32; ++i) {
            for (size_t j = i + 1; j < 32; ++j) {
                if (m_statRows[j].codeAddress < m_statRows[i].codeAddress) {
                    std::swap(m_statRows[i], m_statRows[j]);
                }
            }
        }
        // Row 0 is kept as it stands. The kept rows are packed in place, which is sound because
        // kept never exceeds i: a write cannot reach a row that is still to be read.
        int32_t kept = 1;
        for (int32_t i = 1; i < 32; ++i) {
            Thread_Stat_Row& previous = m_statRows[static_cast<size_t>(kept - 1)];
            const Thread_Stat_Row& row = m_statRows[static_cast<size_t>(i)];
            if (row.codeAddress == previous.codeAddress) {
                // Here the flags add up: three entries with one code address, two of them covered,
                // become one row with covered 2 and merged 3, printed as 2/3.
                previous.covered += row.covered;
                previous.merged += 1;
                MergeRow(previous, row);
            } else {
                m_statRows[static_cast<size_t>(kept++)] = row;
            }
        }
        // Rows from here up to 31 are leftovers of the sort and must not be read, which is why
        // callers compare with the returned count.
        m_statRowCount = kept;
    }
    return m_statRowCount;
}

int32_t ETpu_Sim_Target::vtt_GetThreadStatCount(uint32_t selection) {
    // The two added lines are the header, so an unsorted table always has 34 lines.
    return BuildThreadStatRows(selection) + 2;
}

int32_t ETpu_Sim_Target::vtt_PrintThreadStats(uint32_t selection, Flat_Static_File& text, int32_t first,
                                              int32_t last) {
    if (last < first) {
        return 1;
    }
    const int32_t rows = BuildThreadStatRows(selection);
    const bool sorted = (selection & STAT_SORTED) != 0;
    text.OpenWriteableLines(last - first + 1, kLineWidth);
    TimeText timeText;
    for (int32_t line = first; line <= last; ++line) {
        char* out = text.GetWriteableLine(line - first);
        const int32_t c = line - 2;
        if (c < 0 || c > 32) {
            const char* header = sorted ? (line == 1 ? "  | Addr  Cov    Cnt | WC   Tot |  WC  | WC Time"
                                                     : "  |----- THREAD -----|-- STEPS -| RAMs |        ")
                                        : (line == 1 ? "    Addr  | Addr   Cnt | WC   Tot |  WC  | WC Time"
                                                     : "    Table |-- THREAD --|-- STEPS -| RAMs |        ");
            std::snprintf(out, kLineWidth, "%s", header);
            continue;
        }
        // After a merge there may be fewer than 32 rows; the lines past them are written as empty
        // strings.
        if (c >= rows) {
            out[0] = '\0';
            continue;
        }
        const Thread_Stat_Row& row = m_statRows[static_cast<size_t>(c)];
        // The two leading spaces part the label from the time column, and the label is written
        // behind them; the array has two characters more than the label room for that.
        char label[kLabelRoom + 2] = "  ";
        GetCodeLabel(row.codeAddress, label + 2, kLabelRoom);
        char steps[16];
        char ram[16];
        const char* time = "   ---";
        // Without a completed thread the sentinels would print as -6 and -7, so dashes stand in
        // for them and the time keeps its own dashes.
        if (row.longest == ETpuThreadCounters::NO_LONGEST) {
            std::snprintf(steps, sizeof steps, "  -");
            std::snprintf(ram, sizeof ram, "  -");
        } else {
            std::snprintf(steps, sizeof steps, "%3d", row.longest);
            std::snprintf(ram, sizeof ram, "%3d", row.ram);
            // A step takes two clock periods, so a longest thread of 12 steps is shown as 24
            // periods. The limit at zero keeps a negative count from becoming a huge unsigned
            // factor.
            Time96 duration{0, 0, GetClockPeriod(), 0};
            Time96::MulU32(duration, 2 * static_cast<uint32_t>(std::max(row.longest, 0)));
            time = StatTimeText(timeText, duration);
        }
        if (sorted) {
            // The sorted line shows covered/merged in place of the entry's table address, because
            // a merged row can stand for several entries. Counts and totals are printed from their
            // low words only.
            std::snprintf(out, kLineWidth, "%-2d  %04X %2d/%-2d %5d  %3s %5d   %s  %8s%s", c, row.codeAddress,
                          row.covered, row.merged, static_cast<int32_t>(row.count.low), steps,
                          static_cast<int32_t>(row.total.low), ram, time, label);
        } else {
            std::snprintf(out, kLineWidth, "%-2d  %04X    %04X %5d  %3s %5d   %s  %8s%s", c, row.entryAddress,
                          row.codeAddress, static_cast<int32_t>(row.count.low), steps,
                          static_cast<int32_t>(row.total.low), ram, time, label);
        }
    }
    return 0;
}

int32_t ETpu_Sim_Target::vtt_GetThreadStatRow(uint32_t selection, int32_t line, uint32_t& codeAddress,
                                              uint32_t& context, Time96& start, uint8_t& covered) {
    // The same line numbering as the printed table. The row build is the last operand of the test
    // below, so m_statRows is fresh for this selection whenever the test lets the line through.
    const int32_t c = line - 2;
    // After a merge the table is shorter than 32 rows: the lines past it hold no row.
    if (c < 0 || c > 31 || c >= BuildThreadStatRows(selection)) {
        return 1;
    }
    const Thread_Stat_Row& row = m_statRows[static_cast<size_t>(c)];
    // Unsorted, the row number is the entry number. Sorted, the row has moved and perhaps merged,
    // so the entry is the one MergeRow kept, that of the longest thread.
    const int32_t entry = (selection & STAT_SORTED) ? row.entry : c;
    int32_t function = 0;
    if (selection & STAT_FUNCTION) {
        function = static_cast<int32_t>((selection >> 8) & 31);
    } else if (GetFunctionNumber(StatChannel(selection), function) != 0) {
        return 1;
    }
    uint32_t entryAddress = 0;
    if (GetEntryAddress(function, entry, entryAddress, codeAddress) != 0) {
        return 1;
    }
    context = 0xFFFFFFFF;
    start = row.start;
    // Worked out again as 0 or 1, since the covered field of a merged row is a sum.
    covered = row.longest > 0 ? 1 : 0;
    return 0;
}

// Takes the longest thread over the channel's 32 entries. If none has ended, steps, ram and
// address come back as their sentinels, and callers must test steps or address to tell.
void ETpu_Sim_Target::GetLongestThread(int32_t channel, int32_t& found, int32_t& steps, int32_t& ram,
                                       Time96& start, uint32_t& address) {
    const ETpuThreadCounters& t = m_threadCounters;
    found = 1;
    steps = ETpuThreadCounters::NO_LONGEST;
    ram = ETpuThreadCounters::NO_RAM;
    start = Time96{};
    address = 0xFFFFFFFF;
    for (int32_t entry = 0; entry < 32; ++entry) {
        const size_t i = static_cast<size_t>((channel & 31) * 32 + entry);
        // The strict comparison keeps the lowest entry number among equal lengths, whereas
        // CountEnd lets the later thread win within one entry.
        if (t.longestSteps[i] > steps && t.longestSteps[i] != ETpuThreadCounters::NO_LONGEST) {
            steps = t.longestSteps[i];
            ram = t.longestRam[i];
            start = t.longestStart[i];
            address = t.longestAddress[i];
        }
    }
}

int32_t ETpu_Sim_Target::vtt_GetContextAddress(int32_t fieldId, uint32_t selection, uint32_t& address,
                                               Time96& time, uint8_t& found) {
    if (fieldId != setting_id::ETPU_LONGEST_ADDRESS) {
        return 1;
    }
    int32_t hasLongest = 0;
    int32_t steps = 0;
    int32_t ram = 0;
    GetLongestThread(StatChannel(selection), hasLongest, steps, ram, time, address);
    found = static_cast<uint8_t>(hasLongest);
    // Returns 0 only when a thread has been recorded and its start address is known; otherwise
    // address holds 0xFFFFFFFF.
    return steps != ETpuThreadCounters::NO_LONGEST && address != 0xFFFFFFFF ? 0 : 1;
}

// An index from 0 to 31 means one channel, any other value the whole engine. The text returned
// lives in a buffer of this object and is overwritten by the next call for the same index.
void ETpu_Sim_Target::GetUtilizationText(int32_t index, const char*& text) {
    const ETpuThreadCounters& t = m_threadCounters;
    const bool one = index >= 0 && index <= 31;
    const int32_t first = one ? index * 32 : 0;
    const int32_t end = one ? first + 32 : ETpuThreadCounters::ENTRIES;
    Time96 threads;
    Time96 steps;
    for (int32_t i = first; i < end; ++i) {
        threads = Time96::Add(threads, t.count[static_cast<size_t>(i)]);
        steps = Time96::Add(steps, t.totalSteps[static_cast<size_t>(i)]);
    }
    // A running thread was counted at its first instruction, but its steps reach totalSteps only
    // when it ends. They are added here so that a long thread shows up while it runs.
    if (m_me.state == ME_RUNNING && m_me.threadSteps > 0 && (!one || index == (m_me.history[5] & 31))) {
        steps = Time96::Add(steps, Time96{0, 0, static_cast<uint32_t>(m_me.threadSteps), 0});
    }
    // Each thread costs three system clocks beyond its steps, each step two.
    Time96 activity = threads;
    Time96::MulU32(activity, 3);
    Time96 stepClocks = steps;
    Time96::MulU32(stepClocks, 2);
    activity = Time96::Add(activity, stepClocks);
    Time96 elapsed = GetTime();
    // Turns the elapsed time into clocks, the unit of the activity; a period of zero is taken as 1
    // to avoid dividing by zero.
    Time96::DivU32(elapsed, GetClockPeriod() ? GetClockPeriod() : 1);
    int32_t active = 0;
    // Also taken before the first full clock has passed, as the division then gives zero; it keeps
    // the ratio below from dividing by zero.
    if (elapsed == Time96{}) {
        active = 0;
    } else if (activity > elapsed) {
        active = 100000;
    } else {
        // In thousandths of a percent. Five threads with 55 steps cost 15 + 110 = 125 clocks; over
        // 1000 elapsed clocks that is 0.125, or 12500, printed as 12.500%.
        const double ratio = Time96::Ratio(activity, elapsed) * 100000.0;
        active = static_cast<int32_t>(std::clamp(ratio, 0.0, 100000.0));
    }
    // Slots 0 to 31 belong to the channels and slot 32 to the whole engine.
    char(&buffer)[100] = m_utilization[one ? index : 32];
    char threadText[16];
    char stepText[16];
    std::snprintf(threadText, sizeof threadText, "%d", static_cast<int32_t>(threads.low));
    std::snprintf(stepText, sizeof stepText, "%d", static_cast<int32_t>(steps.low));
    std::snprintf(buffer, sizeof buffer, "Active=%02d.%03d%c, Threads=%s, Steps=%s", active / 1000,
                  active % 1000, '%', threadText, stepText);
    text = buffer;
}

// Forgets the longest threads but keeps the thread counts and step totals, so utilisation is
// unaffected. Any later thread is at least as long as the negative sentinel, so the next one to
// end in each entry becomes its longest.
void ETpu_Sim_Target::ClearWorstCaseThreads() {
    ETpuThreadCounters& t = m_threadCounters;
    for (size_t i = 0; i < ETpuThreadCounters::ENTRIES; ++i) {
        t.longestSteps[i] = ETpuThreadCounters::NO_LONGEST;
        t.longestRam[i] = ETpuThreadCounters::NO_RAM;
        t.longestAddress[i] = 0xFFFFFFFF;
    }
}

// Returns true when it has filled the field asked for, false for other fields and for an address
// or time with no thread behind it. The utilisation texts read a channel outside 0 to 31 as the
// whole engine, while the longest-thread fields use only its low five bits.
bool ETpu_Sim_Target::ThreadStatisticsAccess(Setting_Access_Data& d, int32_t channel) {
    if (d.id == setting_id::ETPU_CHANNEL_UTILIZATION_TEXT || d.id == setting_id::ETPU_UTILIZATION_TEXT) {
        GetUtilizationText(channel, d.text);
        return true;
    }
    int32_t found = 0;
    int32_t steps = 0;
    int32_t ram = 0;
    Time96 start;
    uint32_t address = 0;
    GetLongestThread(channel, found, steps, ram, start, address);
    switch (d.id) {
    case setting_id::ETPU_LONGEST_STEPS:
        // With no thread recorded this still succeeds and hands out the sentinel: -6 reads as
        // 0xFFFFFFFA in the 32-bit view.
        d.value32 = static_cast<uint32_t>(steps);
        return true;
    case setting_id::ETPU_LONGEST_RAMS:
        d.value32 = static_cast<uint32_t>(ram);
        return true;
    case setting_id::ETPU_LONGEST_ADDRESS:
        if (!found || address == 0xFFFFFFFF) {
            return false;
        }
        d.address = address;
        // The window's address field reads it from the 32-bit view.
        d.value32 = address;
        return true;
    case setting_id::ETPU_LONGEST_TIME:
        if (!found || steps == ETpuThreadCounters::NO_LONGEST) {
            return false;
        }
        d.time = Time96{0, 0, GetClockPeriod(), 0};
        Time96::MulU32(d.time, 2 * static_cast<uint32_t>(std::max(steps, 0)));
        return true;
    default:
        return false;
    }
}

// ---- Names -----------------------------------------------------------------------------------------

int32_t ETpu_Sim_Target::GetThreadName(int32_t function, char* buffer, size_t length) {
    if (!buffer || length == 0) {
        return 1;
    }
    char functionName[kNameRoom] = {};
    char tableName[kNameRoom] = {};
    if (GetEntryTableNames(function, functionName, tableName, sizeof functionName) != 0) {
        buffer[0] = '\0';
        return 1;
    }
    // A table named like its function is printed once, as "name @ 5" and not "name::name @ 5".
    auto format = [&] {
        if (std::strcmp(functionName, tableName) == 0) {
            return std::snprintf(buffer, length, "%s @ %d", functionName, function);
        }
        return std::snprintf(buffer, length, "%s::%s @ %d", functionName, tableName, function);
    };
    // snprintf returns the length the whole text needs, so a result of at least the buffer's size
    // means the end, with the function number, was cut off. Both names are then shortened to half
    // the buffer less three, 29 characters for 64 bytes, and the text is made again. Names that
    // differ only past the cut become equal and print once.
    if (format() >= static_cast<int32_t>(length)) {
        const size_t keep = length <= 7 ? 0 : length / 2 - 3;
        functionName[std::min(keep, sizeof functionName - 1)] = '\0';
        tableName[std::min(keep, sizeof tableName - 1)] = '\0';
        format();
    }
    return 0;
}

// Tries a label at the address itself, then the function whose scope begins there. The buffer is
// emptied first and stays empty when nothing fits. The labels are collected anew on each call, so
// a printed table does this once per row.
void ETpu_Sim_Target::GetCodeLabel(uint32_t address, char* buffer, size_t length) {
    if (!buffer || length == 0) {
        return;
    }
    buffer[0] = '\0';
    SymbolTableManager& symbols = GetSymbolTables();
    auto labels = std::make_unique<Symbol*[]>(kMaxCodeLabels);
    int32_t count = 0;
    symbols.CollectSymbolsOfKind(KIND_LABEL, labels.get(), count, kMaxCodeLabels);
    // The search does not stop at a match: of several named labels at one address the last one
    // collected is used.
    auto labelAt = [&](uint32_t at) -> const char* {
        const char* name = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            if (static_cast<uint32_t>(labels[static_cast<size_t>(i)]->m_location) == at &&
                labels[static_cast<size_t>(i)]->m_name) {
                name = labels[static_cast<size_t>(i)]->m_name;
            }
        }
        return name;
    };
    if (const char* name = labelAt(address)) {
        CopyCut(buffer, length, name);
        return;
    }
    SymbolTable* table = nullptr;
    ScopeBlock* block = nullptr;
    // A zero result means no scope was found. The address must be the very start of the scope, so
    // one in the middle of a function gets no name from it.
    if (symbols.FindScopeByAddress(address, table, block) == 0 || !block || block->m_entryAddr != address ||
        !block->m_functionSymbol || !block->m_functionSymbol->m_name) {
        return;
    }
    const Symbol& function = *block->m_functionSymbol;
    // A mangled name is shown as scope::rest. If it cannot be demangled the label stays empty; the
    // mangled text is never shown.
    if (Text::IsMangled(function.m_name)) {
        char scope[kNameRoom] = {};
        char rest[kNameRoom] = {};
        if (Text::DemangleName(function.m_name, scope, rest, sizeof scope, false) == 0) {
            std::snprintf(buffer, length, "%s::%s", scope, rest);
        }
        return;
    }
    if (function.m_functionMask == 0) {
        CopyCut(buffer, length, function.m_name);
        return;
    }
    // For a function with a mask, the name comes from a label one or two instruction words past
    // its start, the second one winning if both exist. With neither, the null name leaves the
    // buffer empty.
    const char* name = labelAt(address + 4);
    if (const char* later = labelAt(address + 8)) {
        name = later;
    }
    CopyCut(buffer, length, name);
}

// ---- The worst-case thread check -------------------------------------------------------------------

void ETpu_Sim_Target::VerifyWorstCaseThread(const char* location, const char* name, int32_t steps,
                                            int32_t ram) {
    // Compares the longest recorded thread matching the name with the expected steps and RAM
    // accesses, and reports a script failure on any difference. The name has a scope, matched
    // against the function, and an optional part that narrows the search to an entry table or a
    // code label.
    Screen& screen = TheScreen();
    char scope[kNameRoom] = {};
    char part[kNameRoom] = {};
    if (Text::SplitScopedName(name, scope, part, sizeof scope) != 0) {
        screen.ScriptVerifyFailure("\nIll formed name", location);
        return;
    }
    char functionNames[32][kNameRoom] = {};
    char tableNames[32][kNameRoom] = {};
    // Read once for all functions, so that the channel loop can look names up by function number.
    for (int32_t f = 0; f < 32; ++f) {
        GetEntryTableNames(f, functionNames[f], tableNames[f], kNameRoom);
    }
    // A part that matches one of this function's tables is taken as a table name; only otherwise
    // is it looked for among the code labels. An empty part takes in every thread of the function.
    bool namesTable = false;
    if (part[0]) {
        for (int32_t f = 0; f < 32 && !namesTable; ++f) {
            namesTable = std::strcmp(functionNames[f], scope) == 0 && std::strcmp(tableNames[f], part) == 0;
        }
    }
    const bool namesLabel = part[0] && !namesTable;
    int32_t bestSteps = 0;
    int32_t bestRam = 0;
    int32_t bestChannel = -1;
    int32_t bestEntry = -1;
    Time96 bestStart;
    const ETpuThreadCounters& t = m_threadCounters;
    for (int32_t channel = 0; channel < 32; ++channel) {
        int32_t f = 0;
        // The function number is checked first because f indexes the name arrays in the
        // comparisons after it.
        if (GetFunctionNumber(channel, f) != 0 || std::strcmp(functionNames[f], scope) != 0 ||
            (namesTable && std::strcmp(tableNames[f], part) != 0)) {
            continue;
        }
        for (int32_t entry = 0; entry < 32; ++entry) {
            const size_t i = static_cast<size_t>(channel * 32 + entry);
            // Only a strictly longer thread replaces the best, so among equals the lowest channel
            // and entry decides: with two entries of 12 steps and 3 and 5 accesses, the first
            // one's 3 is compared. Testing this before the label also spares the costly label
            // lookup for entries that cannot win.
            if (t.longestSteps[i] <= 0 || t.longestSteps[i] <= bestSteps) {
                continue;
            }
            if (namesLabel) {
                uint32_t entryAddress = 0;
                uint32_t code = 0;
                char label[kNameRoom] = {};
                GetEntryAddress(f, entry, entryAddress, code);
                GetCodeLabel(code, label, sizeof label);
                if (std::strcmp(label, part) != 0) {
                    continue;
                }
            }
            bestSteps = t.longestSteps[i];
            bestRam = t.longestRam[i];
            bestChannel = channel;
            bestEntry = entry;
            bestStart = t.longestStart[i];
        }
    }
    if (bestChannel < 0) {
        screen.ScriptVerifyFailure("\nNo matching thread has been executed", location);
        return;
    }
    // Both numbers must match exactly; a thread shorter than expected fails just as a longer one
    // does.
    if (bestSteps == steps && bestRam == ram) {
        return;
    }
    TimeText timeText;
    char text[1024];
    // The leading sentences name only what differs, but both pairs of numbers are printed, with
    // the channel, entry and start time to find the thread by.
    std::snprintf(
        text, sizeof text,
        "\n%s%s\n   Expected Steps:    %d\n   Found Steps:         %d\n   Expected RAM's:    %d\n   "
        "Found RAM's:         %d\n   Channel:                %d\n   Entry:                    %d\n   "
        "Thread @Time:      %s\n",
        bestSteps != steps ? "Maximum thread length does not match.\n" : "",
        bestRam != ram ? "Number of RAM accesses does not match.\n" : "", steps, bestSteps, ram, bestRam,
        bestChannel, bestEntry, StatTimeText(timeText, bestStart));
    screen.ScriptVerifyFailure(text, location);
}
