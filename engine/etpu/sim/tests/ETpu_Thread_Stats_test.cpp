// Thread statistics after real threads entered through the entry tables: the table by channel, by the
// serviced channel and by function, sorted and merged; its printed lines and row queries; the longest
// threads, the utilisation texts and the settings ids that read them; the worst-case check; the names of
// threads and code labels from symbol tables built here.

#include "ETpuProgramFixture.h"

#include "common/Flat_Static_File.h"
#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/run/Setting_Access_Data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace etpu_sim_test;

// Byte addresses of the three programs that SetUp loads. The expected step counts, times and
// percentages below all follow from their lengths, so adding a word to one changes many rows.
constexpr uint32_t kShort = 0x1000; // 2 steps, no RAM access
constexpr uint32_t kLong = 0x1100;  // 4 steps, one RAM read
constexpr uint32_t kOther = 0x1200; // every other entry: 1 step
constexpr uint32_t kFunction = 4;
constexpr int32_t kChannel = 9;
constexpr int32_t kPartner = 10; // a second channel of the same function
// A function selection carries the function number from bit 8 up, beside the mode flag. The low
// bits that hold the channel in a channel selection stay 0.
constexpr uint32_t kByFunction = ETpu_Sim_Target::STAT_FUNCTION | (kFunction << 8);

// Fixture with one engine, three small programs, one filled entry table and two channels of the
// same function. SetUp runs no thread, so each test starts with empty counters and calls
// RunThreads or Serve itself.
class ThreadStats : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
        t = &Engine();
        // Without channel service the host requests made by Serve would start no thread. The tests
        // that call vtt_Reset and then run threads must set this again.
        t->Channels().serviceDisable = 0;
        // A step takes two clocks, so the 4 steps of the long thread print as 4 * 2 * 10 ns =
        // 0.080 uS. With another clock period the time columns would differ.
        ASSERT_EQ(t->GetClockPeriod(), 10000000u) << "the texts below assume a 10 ns clock";
        const uint32_t read =
            Instruction(EFMT_D2, {EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, EIV_ZRO_PRAM}, {{EIF_AID_6_0, 1}});
        Load(*t, kShort, {kNopWord, kEndWord});
        Load(*t, kLong, {read, kNopWord, kNopWord, kEndWord});
        Load(*t, kOther, {kEndWord});
        HostWrite(*t, t->Offsets().ecr, 1); // entry tables at 0x800
        // Fills all 32 entries of function 4. Entries 4 and 5 get the short thread, 7 the long one
        // and the other 29 the one-step thread, which is where the counts 2, 1 and 29 in the
        // sorted rows come from.
        for (uint32_t entry = 0; entry < 32; ++entry) {
            // HSR h enters entry h + 2: HSR 2 and 3 the short thread, HSR 5 the long one.
            const uint32_t code = entry == 4 || entry == 5 ? kShort : entry == 7 ? kLong : kOther;
            // The entry takes a word index, not a byte address: 0x1000 / 4 = 0x400.
            PlaceEntry(*t, kFunction, entry, code / 4);
        }
        // The two parameter areas start 0x80 bytes apart, so the channels share code and entry
        // table but not their parameter base.
        Configure(kChannel, 0x200);
        Configure(kPartner, 0x280);
    }
    // Writes the configuration word of a channel, whose registers lie 16 bytes apart from 0x400.
    // The base goes in as units of 8 bytes and must be a multiple of 8. Channel 9 with base 0x200
    // gets 0x20040040 at 0x490.
    void Configure(int32_t channel, uint32_t base) {
        HostWrite(*t, 0x400 + 16 * static_cast<uint32_t>(channel),
                  (2u << 28) | (kFunction << 16) | (base / 8));
    }
    // One host service request served to the end of its thread.
    void Serve(int32_t channel, uint32_t hsr) {
        // The request register lies 8 bytes into the block of the channel, 0x498 for channel 9.
        HostWrite(*t, 0x400 + 16 * static_cast<uint32_t>(channel) + 8, hsr);
        int32_t stop = 0;
        bool entered = false;
        // The engine is idle before the thread as well as after it, so idle ends the loop only
        // once the engine has been seen running. The limit of 200 steps turns a request that
        // starts nothing into a failed assertion instead of an endless loop.
        for (int32_t i = 0; i < 200 && !(entered && t->Engine().state == ME_IDLE); ++i) {
            t->Step(stop);
            entered = entered || t->Engine().state == ME_RUNNING;
        }
        ASSERT_TRUE(entered);
    }
    // Channel 9: the long thread twice and the short one once; channel 10: the short one (by HSR 2).
    void RunThreads() {
        // The order matters to the tests: the short thread lies between the two long ones, so
        // start times tell the long runs apart, and channel 10 comes last, which makes it the last
        // serviced channel.
        Serve(kChannel, 5);
        Serve(kChannel, 3);
        Serve(kChannel, 5);
        Serve(kPartner, 2);
    }
    std::vector<std::string> Lines(uint32_t selection, int32_t first, int32_t last) {
        Flat_Static_File text;
        EXPECT_EQ(t->vtt_PrintThreadStats(selection, text, first, last), 0);
        std::vector<std::string> lines;
        for (int32_t i = 0; i <= last - first; ++i) {
            lines.push_back(text.GetWriteableLine(i));
        }
        return lines;
    }
    std::string Line(uint32_t selection, int32_t line) { return Lines(selection, line, line)[0]; }
    // Indexes 0 to 31 choose a channel; the tests use 32 and other values outside that range for
    // all channels together. A null text becomes a visible word, since a std::string must not be
    // built from a null pointer.
    std::string Utilization(int32_t index) {
        const char* text = nullptr;
        t->GetUtilizationText(index, text);
        return text ? text : "<null>";
    }
    // The elapsed time as a count of system clocks.
    void SetClocks(uint32_t clocks) {
        // Starts from one clock period and multiplies it in place, so SetClocks(1024) sets 10.24
        // us. The counters of the threads already run are left alone, which lets a test choose the
        // ratio of busy to elapsed time.
        Time96 time{0, 0, t->GetClockPeriod(), 0};
        Time96::MulU32(time, clocks);
        t->SetTime(time);
    }
    // Runs the check and tells the result by the failure counter, not by the printed text. A check
    // that fails nothing returns "pass:" plus whatever it printed, so exactly "pass:" means it
    // passed and printed nothing.
    std::string Verify(const char* name, int32_t steps, int32_t ram) {
        const int32_t failures = TheScreen().m_scriptFailures;
        const std::string text = CaptureScreen([&] { t->VerifyWorstCaseThread("here", name, steps, ram); });
        return TheScreen().m_scriptFailures == failures ? "pass:" + text : text;
    }

    // Set in SetUp after the build has succeeded; the helpers use it without a check.
    ETpu_Sim_Target* t = nullptr;
};

// The columns of a channel row and of a sorted row, so that each field shows where it stands.
std::string ChannelRow(const char* c, const char* table, const char* code, const char* count,
                       const char* steps, const char* total, const char* ram, const char* time,
                       const char* label = "") {
    // Only the gaps between columns are added here. Callers pad each field to its width
    // themselves, such as "    2" for a count and "  4" for a step count.
    return std::string(c) + "  " + table + "    " + code + " " + count + "  " + steps + " " + total + "   " +
           ram + "  " + time + "  " + label;
}
std::string SortedRow(const char* c, const char* code, const char* covered, const char* count,
                      const char* steps, const char* total, const char* ram, const char* time,
                      const char* label = "") {
    return std::string(c) + "  " + code + " " + covered + " " + count + "  " + steps + " " + total + "   " +
           ram + "  " + time + "  " + label;
}

const char* const kHeader0 = "    Table |-- THREAD --|-- STEPS -| RAMs |        ";
const char* const kHeader1 = "    Addr  | Addr   Cnt | WC   Tot |  WC  | WC Time";
const char* const kSortedHeader0 = "  |----- THREAD -----|-- STEPS -| RAMs |        ";
const char* const kSortedHeader1 = "  | Addr  Cov    Cnt | WC   Tot |  WC  | WC Time";

TEST_F(ThreadStats, AChannelsRowsCountItsThreadsAndKeepTheLongest) {
    RunThreads();
    // Two header lines plus 32 entry rows.
    EXPECT_EQ(t->vtt_GetThreadStatCount(kChannel), 34);
    const std::vector<std::string> lines = Lines(kChannel, 0, 9);
    EXPECT_EQ(lines[0], kHeader0);
    EXPECT_EQ(lines[1], kHeader1);
    EXPECT_EQ(lines[2], ChannelRow("0 ", "0900", "1200", "    0", "  -", "    0", "  -", "     ---"));
    EXPECT_EQ(lines[6], ChannelRow("4 ", "0908", "1000", "    0", "  -", "    0", "  -", "     ---"));
    // HSR 3 enters entry 3 + 2 = 5, whose table word lies at 0x900 + 2 * 5 = 0x90A. The table of
    // function 4 starts at 0x800 + 4 * 0x40 = 0x900.
    EXPECT_EQ(lines[7], ChannelRow("5 ", "090A", "1000", "    1", "  2", "    2", "  0", "0.040 uS"));
    // Two runs of 4 steps give a total of 8, while the worst case columns stay those of a single
    // run: 4 steps, 1 RAM access, 8 clocks.
    EXPECT_EQ(lines[9], ChannelRow("7 ", "090E", "1100", "    2", "  4", "    8", "  1", "0.080 uS"));
    // Lines past the 32 rows are empty; any line beyond the table's end after that is a header again.
    const std::vector<std::string> tail = Lines(kChannel, 33, 36);
    EXPECT_EQ(tail[0], ChannelRow("31", "093E", "1200", "    0", "  -", "    0", "  -", "     ---"));
    EXPECT_EQ(tail[1], "");
    EXPECT_EQ(tail[2], kHeader0);

    int32_t found = 0;
    int32_t steps = 0;
    int32_t ram = 0;
    Time96 start;
    uint32_t address = 0;
    t->GetLongestThread(kChannel, found, steps, ram, start, address);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(ram, 1);
    EXPECT_EQ(address, kLong);
    // Of equal lengths the later thread is the longest.
    EXPECT_EQ(start, t->ThreadCounters().longestStart[kChannel * 32 + 7]);
    // The long thread ran once before and once after the thread of entry 5. Only the start of its
    // second run can be greater than the start kept for entry 5.
    EXPECT_GT(start, t->ThreadCounters().longestStart[kChannel * 32 + 5]);
    uint32_t context = 0;
    Time96 time;
    uint8_t has = 0;
    // The call answers 0 when it has an address to give and 1 when it does not, either because the
    // id is another field or because the channel has no thread.
    EXPECT_EQ(t->vtt_GetContextAddress(setting_id::ETPU_LONGEST_ADDRESS, kChannel, context, time, has), 0);
    EXPECT_EQ(context, kLong);
    EXPECT_EQ(time, start);
    EXPECT_EQ(t->vtt_GetContextAddress(setting_id::ETPU_LONGEST_STEPS, kChannel, context, time, has), 1)
        << "only the address field";
    EXPECT_EQ(t->vtt_GetContextAddress(setting_id::ETPU_LONGEST_ADDRESS, 3, context, time, has), 1)
        << "channel 3 never ran";
}

// Before any thread the selection shows channel 0. After RunThreads it must show channel 10, which
// has the same entry addresses as channel 9, so only the counts can prove which channel is meant.
TEST_F(ThreadStats, TheServicedChannelSelectionFollowsTheLastThreadAndIsChannelZeroAfterReset) {
    t->vtt_Reset();
    EXPECT_EQ(Line(ETpu_Sim_Target::STAT_SERVICED, 2),
              ChannelRow("0 ", "0000", "0000", "    0", "  -", "    0", "  -", "     ---"));
    // The reset puts the entry tables back at 0 and forgets the channels' functions.
    t->Channels().serviceDisable = 0;
    // Only registers are written again. The programs and entry words loaded by SetUp are not, so
    // the rows below rely on them still being in code memory after the reset.
    HostWrite(*t, t->Offsets().ecr, 1);
    Configure(kChannel, 0x200);
    Configure(kPartner, 0x280);
    RunThreads();
    // Channel 10 ran last, by HSR 2: entry 4.
    EXPECT_EQ(Line(ETpu_Sim_Target::STAT_SERVICED, 6),
              ChannelRow("4 ", "0908", "1000", "    1", "  2", "    2", "  0", "0.040 uS"));
    // Channel 9 ran this entry twice. A count of 0 shows that its threads are not mixed into the
    // row of channel 10.
    EXPECT_EQ(Line(ETpu_Sim_Target::STAT_SERVICED, 9),
              ChannelRow("7 ", "090E", "1100", "    0", "  -", "    0", "  -", "     ---"));
}

TEST_F(ThreadStats, SortingMergesEntriesOfOneCodeAddressAndRowsPastTheMergeAnswerOne) {
    RunThreads();
    const uint32_t sorted = kChannel | ETpu_Sim_Target::STAT_SORTED;
    // The 32 entries lead to three different code addresses, so two headers and three rows remain.
    EXPECT_EQ(t->vtt_GetThreadStatCount(sorted), 5);
    const std::vector<std::string> lines = Lines(sorted, 0, 5);
    EXPECT_EQ(lines[0], kSortedHeader0);
    EXPECT_EQ(lines[1], kSortedHeader1);
    // Entries 4 and 5 share the short thread; only entry 5 ran.
    EXPECT_EQ(lines[2], SortedRow("0 ", "1000", " 1/2 ", "    1", "  2", "    2", "  0", "0.040 uS"));
    EXPECT_EQ(lines[3], SortedRow("1 ", "1100", " 1/1 ", "    2", "  4", "    8", "  1", "0.080 uS"));
    EXPECT_EQ(lines[4], SortedRow("2 ", "1200", " 0/29", "    0", "  -", "    0", "  -", "     ---"));
    EXPECT_EQ(lines[5], "");

    uint32_t code = 0;
    uint32_t context = 0;
    Time96 start;
    // Starts at a value the row cannot give, so a call that leaves it unset is noticed.
    uint8_t covered = 9;
    ASSERT_EQ(t->vtt_GetThreadStatRow(sorted, 2, code, context, start, covered), 0);
    EXPECT_EQ(code, kShort);
    EXPECT_EQ(context, 0xFFFFFFFFu);
    EXPECT_EQ(covered, 1);
    // Entries 4 and 5 are merged in this row, but entry 4 never ran, so the start time must come
    // from entry 5.
    EXPECT_EQ(start, t->ThreadCounters().longestStart[kChannel * 32 + 5])
        << "the row keeps the entry that ran";
    ASSERT_EQ(t->vtt_GetThreadStatRow(sorted, 4, code, context, start, covered), 0);
    EXPECT_EQ(code, kOther);
    EXPECT_EQ(covered, 0);
    for (int32_t line : {5, 20, 33, 1, -1}) {
        EXPECT_EQ(t->vtt_GetThreadStatRow(sorted, line, code, context, start, covered), 1) << line;
    }
    // Unsorted, every one of the 32 rows answers.
    ASSERT_EQ(t->vtt_GetThreadStatRow(kChannel, 33, code, context, start, covered), 0);
    EXPECT_EQ(code, kOther);
    EXPECT_EQ(t->vtt_GetThreadStatRow(kChannel, 34, code, context, start, covered), 1);
}

// Entry 4 ran on channel 10 only and entries 5 and 7 on channel 9 only, so the rows are right only
// if both channels are added up.
TEST_F(ThreadStats, FunctionModeMergesEveryChannelOfTheFunction) {
    RunThreads();
    const std::vector<std::string> lines = Lines(kByFunction, 6, 9);
    EXPECT_EQ(lines[0], ChannelRow("4 ", "0908", "1000", "    1", "  2", "    2", "  0", "0.040 uS"));
    EXPECT_EQ(lines[1], ChannelRow("5 ", "090A", "1000", "    1", "  2", "    2", "  0", "0.040 uS"));
    EXPECT_EQ(lines[3], ChannelRow("7 ", "090E", "1100", "    2", "  4", "    8", "  1", "0.080 uS"));
    // Sorted, the two channels' short threads are one row covered by both entries.
    EXPECT_EQ(Line(kByFunction | ETpu_Sim_Target::STAT_SORTED, 2),
              SortedRow("0 ", "1000", " 2/2 ", "    2", "  2", "    4", "  0", "0.040 uS"));
    uint32_t code = 0;
    uint32_t context = 0;
    Time96 start;
    uint8_t covered = 0;
    ASSERT_EQ(t->vtt_GetThreadStatRow(kByFunction, 9, code, context, start, covered), 0);
    EXPECT_EQ(code, kLong);
    // Covered counts entries, not threads: entry 7 ran twice and still gives 1.
    EXPECT_EQ(covered, 1);
    // A function no channel runs has its entry addresses and nothing counted.
    EXPECT_EQ(Line(ETpu_Sim_Target::STAT_FUNCTION | (7u << 8), 2),
              ChannelRow("0 ", "09C0", "0000", "    0", "  -", "    0", "  -", "     ---"));
}

// Clearing removes the longest steps, RAM accesses and time of a row, while its thread count and
// step total stay. The next thread then sets a new worst case and adds to the old totals.
TEST_F(ThreadStats, ClearingTheWorstCaseThreadsKeepsTheCounts) {
    RunThreads();
    t->ClearWorstCaseThreads();
    EXPECT_EQ(Line(kChannel, 9),
              ChannelRow("7 ", "090E", "1100", "    2", "  -", "    8", "  -", "     ---"));
    // The second short thread on this channel raises count and total from 1 and 2 to 2 and 4, and
    // the worst case columns are filled again from this run alone.
    Serve(kChannel, 3);
    EXPECT_EQ(Line(kChannel, 7),
              ChannelRow("5 ", "090A", "1000", "    2", "  2", "    4", "  0", "0.040 uS"));
    // A reset clears everything.
    t->vtt_Reset();
    for (int32_t c = 0; c < 32; ++c) {
        char number[16];
        char table[16];
        // Left-aligned in two places, as the first column is printed: "0 " up to "31". With the
        // table base back at 0, entry c lies at 2 * c.
        std::snprintf(number, sizeof number, "%-2d", c);
        std::snprintf(table, sizeof table, "%04X", 2 * c);
        EXPECT_EQ(Line(kChannel, 2 + c),
                  ChannelRow(number, table, "0000", "    0", "  -", "    0", "  -", "     ---"));
    }
}

TEST_F(ThreadStats, TheLongestThreadThroughTheSettingsIds) {
    RunThreads();
    // Reads one settings id for one index and returns the whole access record, because the answer
    // may be in value32, address, time or text depending on the id.
    auto read = [&](int32_t id, int32_t index) {
        Setting_Access_Data d(id, 0);
        d.index = index;
        EXPECT_EQ(t->vtt_SettingxAccess(d), 0);
        return d;
    };
    EXPECT_EQ(read(setting_id::ETPU_LONGEST_STEPS, kChannel).value32, 4u);
    EXPECT_EQ(read(setting_id::ETPU_LONGEST_RAMS, kChannel).value32, 1u);
    const Setting_Access_Data address = read(setting_id::ETPU_LONGEST_ADDRESS, kChannel);
    EXPECT_EQ(address.valid, 1);
    EXPECT_EQ(address.address, kLong);
    const Setting_Access_Data time = read(setting_id::ETPU_LONGEST_TIME, kChannel);
    EXPECT_EQ(time.valid, 1);
    // 4 steps of 2 clocks at 10000000 units per clock are 80000000 units, the same 0.080 uS as in
    // the printed row.
    EXPECT_EQ(time.time, (Time96{0, 0, 80000000, 0}));
    // Channel 3 ran no thread. The step count then reads as -6 in an unsigned field, hence the
    // cast, while the address and the time report it through valid being 0.
    EXPECT_EQ(read(setting_id::ETPU_LONGEST_STEPS, 3).value32, static_cast<uint32_t>(-6));
    EXPECT_EQ(read(setting_id::ETPU_LONGEST_ADDRESS, 3).valid, 0);
    EXPECT_EQ(read(setting_id::ETPU_LONGEST_TIME, 3).valid, 0);
    SetClocks(1024);
    EXPECT_EQ(std::string(read(setting_id::ETPU_CHANNEL_UTILIZATION_TEXT, kChannel).text),
              "Active=02.832%, Threads=3, Steps=10");
    EXPECT_EQ(std::string(read(setting_id::ETPU_UTILIZATION_TEXT, 32).text),
              "Active=03.515%, Threads=4, Steps=12");
}

// The busy clocks behind these percentages are 2 for each step and 3 for each finished thread:
// channel 9 has 10 * 2 + 3 * 3 = 29, channel 10 has 2 * 2 + 3 = 7. Percentages are cut to three
// decimals, not rounded: 36 / 1024 is 3.5156 % and prints as 03.515.
TEST_F(ThreadStats, UtilizationTexts) {
    EXPECT_EQ(Utilization(kChannel), "Active=00.000%, Threads=0, Steps=0") << "time 0";
    EXPECT_EQ(Utilization(32), "Active=00.000%, Threads=0, Steps=0");
    int32_t stop = 0;
    // Lets time pass with no request pending, so the ratio is a true 0 over a non-zero time,
    // unlike the first two checks where the time itself is 0.
    for (int32_t i = 0; i < 50; ++i) {
        t->Step(stop);
    }
    EXPECT_EQ(Utilization(32), "Active=00.000%, Threads=0, Steps=0") << "idle for a while";
    RunThreads();
    // Channel 9: 3 threads of 10 steps, 29 clocks of 1024; all channels: 4 threads, 12 steps, 36 clocks.
    SetClocks(1024);
    EXPECT_EQ(Utilization(kChannel), "Active=02.832%, Threads=3, Steps=10");
    EXPECT_EQ(Utilization(kPartner), "Active=00.683%, Threads=1, Steps=2");
    EXPECT_EQ(Utilization(32), "Active=03.515%, Threads=4, Steps=12");
    // An index outside the channels, negative or too large, gives the text for all channels.
    EXPECT_EQ(Utilization(-1), Utilization(32));
    EXPECT_EQ(Utilization(100), Utilization(32));
    // More activity than elapsed clocks is full use, not the ratio's fallback.
    SetClocks(20);
    // 29 busy clocks in 20 elapsed ones are held at 100 %. The next check has exactly 29 of 29 and
    // must give the same text.
    EXPECT_EQ(Utilization(kChannel), "Active=100.000%, Threads=3, Steps=10");
    SetClocks(29);
    EXPECT_EQ(Utilization(kChannel), "Active=100.000%, Threads=3, Steps=10");
    SetClocks(0);
    // With no elapsed time the percentage falls back to 0, but threads and steps are still
    // reported.
    EXPECT_EQ(Utilization(kChannel), "Active=00.000%, Threads=3, Steps=10");
    // The running thread's steps count for its channel and for all channels, not for others.
    SetClocks(1024);
    // Fakes a thread in progress. It belongs to channel 10, the last one serviced: its 3 steps add
    // 6 clocks, giving 13 of 1024 or 01.269 %, while the thread count stays 1 because the thread
    // has not ended.
    t->Engine().state = ME_RUNNING;
    t->Engine().threadSteps = 3;
    EXPECT_EQ(Utilization(kPartner), "Active=01.269%, Threads=1, Steps=5");
    EXPECT_EQ(Utilization(kChannel), "Active=02.832%, Threads=3, Steps=10");
    EXPECT_EQ(Utilization(32), "Active=04.101%, Threads=4, Steps=15");
    t->Engine().state = ME_IDLE;
}

TEST_F(ThreadStats, VerifyWorstCaseThreadLength) {
    RunThreads();
    auto& symbols = t->GetSymbolTables();
    SymbolTable* table = symbols.GetGlobalTable();
    Symbol* function = new Symbol("PWM", 0);
    // One bit for each function number, so this symbol belongs to function 4 only, the function of
    // both channels.
    function->m_functionMask = 1u << kFunction;
    ScopeBlock* block = table->AddFunctionScope(function);
    // The scope runs from 0x1000 to 0x1300 and so covers all three programs. The label added below
    // lies inside it, which lets "PWM::LongThread" name a single thread of the function.
    block->SetEntryAddr(0x1000);
    block->SetExitAddr(0x1300);
    SymbolType* labelType = new SymbolType(KIND_LABEL);
    table->AddType(labelType);
    Symbol* label = new Symbol("LongThread", 0);
    label->m_type = labelType;
    label->m_location = static_cast<int32_t>(kLong);
    table->AddSymbol(label);

    // Only the steps are wrong: 5 expected and 4 found. The report must name the thread it
    // measured, channel 9 and entry 7, and must not complain about RAM accesses, which match.
    const std::string mismatch = Verify("PWM", 5, 1);
    EXPECT_NE(
        mismatch.find("\nMaximum thread length does not match.\n\n   Expected Steps:    5\n   Found Steps:  "
                      "       4\n   Expected RAM's:    1\n   Found RAM's:         1\n   Channel:         "
                      "       9\n   Entry:                    7\n   Thread @Time:      "),
        std::string::npos)
        << mismatch;
    EXPECT_EQ(mismatch.find("Number of RAM accesses"), std::string::npos);
    struct Case {
        const char* name;
        int32_t steps, ram;
        const char* expect; // "pass:" for a silent pass, else a part of the failure
    };
    // A bare function name checks its longest thread, and a name with a label checks the thread at
    // that label. When both numbers are wrong, both messages appear in one failure. An empty label
    // after "::", a blank in the name and an empty name are refused as ill formed.
    const Case cases[] = {
        {"PWM", 4, 1, "pass:"},
        {"PWM::LongThread", 4, 1, "pass:"},
        {"PWM", 4, 0, "Number of RAM accesses does not match.\n"},
        {"PWM", 3, 2, "Maximum thread length does not match.\nNumber of RAM accesses does not match.\n"},
        {"PWM::Nowhere", 4, 1, "\nNo matching thread has been executed"},
        {"UART", 1, 0, "\nNo matching thread has been executed"},
        {"PWM::", 4, 1, "\nIll formed name"},
        {"P WM", 4, 1, "\nIll formed name"},
        {"", 4, 1, "\nIll formed name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Verify(c.name, c.steps, c.ram);
        // A pass is compared as a whole so that extra output is noticed. A failure is searched for
        // its message only, since the text around it varies.
        if (std::string(c.expect) == "pass:") {
            EXPECT_EQ(text, "pass:");
        } else {
            EXPECT_NE(text.find(c.expect), std::string::npos) << text;
            EXPECT_EQ(text.find("pass:"), std::string::npos);
        }
    }
}

// Adds helpers that fill the global symbol table by hand, so each name rule can be tried with just
// the symbols it needs. The order of the calls matters, because the last matching label wins.
class Names : public ThreadStats {
protected:
    SymbolTable& Table() { return *t->GetSymbolTables().GetGlobalTable(); }
    // The name pointer is stored as given, without a copy, so it must outlive the type. The
    // callers pass a literal or nothing.
    SymbolType* Type(uint32_t kind, const char* name = nullptr) {
        SymbolType* type = new SymbolType(kind);
        type->m_name = name;
        Table().AddType(type);
        return type;
    }
    void AddLabel(const char* name, uint32_t address) {
        Symbol* label = new Symbol(Own(name), 1);
        // The label type is made on first use and then shared by all labels of the test.
        label->m_type = labels ? labels : (labels = Type(KIND_LABEL));
        label->m_location = static_cast<int32_t>(address);
        Table().AddSymbol(label);
    }
    void AddFunction(const char* name, uint32_t mask, uint32_t entry, uint32_t exit) {
        Symbol* function = new Symbol(Own(name), 1);
        function->m_functionMask = mask;
        ScopeBlock* block = Table().AddFunctionScope(function);
        block->SetEntryAddr(entry);
        block->SetExitAddr(exit);
    }
    // Builds what the lookup accepts as an entry table: an array of 32 "ETPUEntry" structures
    // whose symbol carries the function mask. The element count is a parameter so that a table of
    // the wrong size can be tried.
    void AddEntryTable(const char* name, uint32_t mask, int32_t elements = 32) {
        SymbolType* array = Type(KIND_ARRAY);
        array->m_baseType = Type(KIND_STRUCT, "ETPUEntry");
        array->m_length = elements;
        Symbol* table = new Symbol(Own(name), 1);
        table->m_type = array;
        table->m_functionMask = mask;
        Table().AddSymbol(table);
    }
    // Makes a heap copy with room for the terminator, so a symbol name stays valid after a
    // temporary string such as the result of Mangled is gone.
    static char* Own(const char* text) {
        char* copy = new char[std::strlen(text) + 1];
        std::strcpy(copy, text);
        return copy;
    }
    std::string Mangled(const char* scope, const char* name) {
        char buffer[512];
        EXPECT_EQ(Text::MangleName(scope, name, buffer, sizeof buffer), 0);
        return buffer;
    }
    std::pair<std::string, std::string> TableNames(int32_t function, size_t length = 64) {
        std::vector<char> a(length), b(length);
        EXPECT_EQ(t->GetEntryTableNames(function, a.data(), b.data(), length), 0);
        return {a.data(), b.data()};
    }
    std::string ThreadName(int32_t function, size_t length = 64) {
        std::vector<char> buffer(length);
        EXPECT_EQ(t->GetThreadName(function, buffer.data(), length), 0);
        return buffer.data();
    }
    std::string CodeLabel(uint32_t address, size_t length = 127) {
        // Filled with 'x' so that a call that writes nothing is not mistaken for an empty label.
        std::vector<char> buffer(length, 'x');
        t->GetCodeLabel(address, buffer.data(), length);
        return buffer.data();
    }

    SymbolType* labels = nullptr;
};

TEST_F(Names, EntryTableAndThreadNamesPlainAndMangled) {
    // With no symbols the first name falls back to the word "function" and the second is empty.
    EXPECT_EQ(TableNames(4), (std::pair<std::string, std::string>{"function", ""})) << "no symbols";
    AddFunction("PWM", 1u << 4, 0x1000, 0x1300);
    EXPECT_EQ(TableNames(4), (std::pair<std::string, std::string>{"PWM", ""}));
    const std::string mangled = Mangled("UART", "Standard");
    AddEntryTable(mangled.c_str(), 1u << 6);
    AddEntryTable(Mangled("SPI", "Short").c_str(), 1u << 6, 16); // not 32 entries
    AddEntryTable("PlainTable", 1u << 6);                        // not mangled
    // Three tables claim function 6. The 16-element one and the one with a plain name are passed
    // over, though both were added after the right one.
    EXPECT_EQ(TableNames(6), (std::pair<std::string, std::string>{"UART", "Standard"}));
    // A mangled function name is not shown: the entry table gives the names.
    AddFunction(Mangled("UART", "Main").c_str(), 1u << 6, 0x2000, 0x2100);
    EXPECT_EQ(TableNames(6), (std::pair<std::string, std::string>{"UART", "Standard"}));
    EXPECT_EQ(ThreadName(6), "UART::Standard @ 6");
    // Function 4 has a name but no entry table, so nothing follows the "::".
    EXPECT_EQ(ThreadName(4), "PWM:: @ 4");
    AddEntryTable(Mangled("Same", "Same").c_str(), 1u << 7);
    // Equal scope and table names are written once, without "::".
    EXPECT_EQ(ThreadName(7), "Same @ 7");
    // Too long for the buffer, both names are cut to length / 2 - 3 characters.
    EXPECT_EQ(ThreadName(6, 16), "UART::Stand @ 6");
    EXPECT_EQ(ThreadName(6, 7), " @ 6") << "cut to nothing, the two names are equal";

    // A function name from the executable longer than the caller's room is cut, not fatal.
    const std::string longName(300, 'F');
    AddFunction(longName.c_str(), 1u << 9, 0x3000, 0x3100);
    // 15 characters and the terminator fill the room of 16.
    EXPECT_EQ(TableNames(9, 16).first, std::string(15, 'F'));
    // 40 / 2 - 3 leaves 17 characters of the name.
    EXPECT_EQ(ThreadName(9, 40), std::string(17, 'F') + ":: @ 9");
    const std::string longTable = Mangled(std::string(200, 'S').c_str(), "Entries");
    AddEntryTable(longTable.c_str(), 1u << 11);
    EXPECT_EQ(TableNames(11, 32).first, std::string(31, 'S'));
    // Each name is cut on its own: the scope loses most of its 200 characters while the short
    // table name stays whole.
    EXPECT_EQ(TableNames(11, 32).second, "Entries");
}

TEST_F(Names, CodeLabelsFromLabelsAndFunctionScopes) {
    AddLabel("First", 0x1100);
    AddLabel("Second", 0x1100);
    // The exit address of this function is also where the two labels lie. A lookup at 0x1100 must
    // answer with a label, not with the function.
    AddFunction(Mangled("PWM", "Start").c_str(), 1u << 4, 0x1000, 0x1100);
    AddFunction("helper", 0, 0x1400, 0x1500);
    AddFunction("Numbered", 1u << 5, 0x1600, 0x1700);
    AddLabel("AfterFour", 0x1604);
    AddLabel("AfterEight", 0x1608);
    AddFunction("Bare", 1u << 6, 0x1800, 0x1900);
    struct Case {
        uint32_t address;
        const char* label;
    };
    // An exact label comes first. Failing that, a function answers only at its entry address, and
    // how it does so depends on whether its name is mangled and whether it owns a function number.
    const Case cases[] = {
        {0x1100, "Second"},     // the last label at the address
        {0x1000, "PWM::Start"}, // a mangled function at its start
        {0x1004, ""},           // inside a function, not at its start
        {0x1400, "helper"},     // a plain function that owns no function number
        {0x1600, "AfterEight"}, // a numbered function: the label 4 or 8 on, the last found
        {0x1800, ""},           // no such label
        {0x2000, ""},           // nothing there
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodeLabel(c.address), c.label) << std::hex << c.address;
    }
    // Room for 6 leaves 5 characters and the terminator; room for 1 leaves the terminator alone.
    EXPECT_EQ(CodeLabel(0x1000, 6), "PWM::");
    EXPECT_EQ(CodeLabel(0x1100, 1), "");
    // The printed table carries the labels after two blanks.
    RunThreads();
    EXPECT_EQ(Line(kChannel, 9),
              ChannelRow("7 ", "090E", "1100", "    2", "  4", "    8", "  1", "0.080 uS", "Second"));
    EXPECT_EQ(Line(kChannel, 7),
              ChannelRow("5 ", "090A", "1000", "    1", "  2", "    2", "  0", "0.040 uS", "PWM::Start"));
    const std::string longLabel(300, 'L');
    // All 29 one-step entries point at this address, so row 0 shows the label. The 300 characters
    // are cut to 126 in the printed line.
    AddLabel(longLabel.c_str(), 0x1200);
    EXPECT_EQ(Line(kChannel, 2), ChannelRow("0 ", "0900", "1200", "    0", "  -", "    0", "  -", "     ---",
                                            std::string(126, 'L').c_str()));
}

} // namespace
