/*
 * Drives the ring of trace records that belongs to a target and compares what it stores, streams
 * to a file and shows as window lines with values worked out by hand. The fixture adds one
 * simulated target to a manager and reaches the ring through it. A recorder call takes its
 * numbers; the option bit then decides whether a slot is filled, and an open stream has a kind
 * mask of its own. The tests count on the ring's starting state: all option bits on, write
 * position 0, 100000 slots. Fatal checks run in child processes, so that the test program itself
 * lives on.
 */
#include "common/Target_Type.h"
#include "engine/framework/trace/Top_Trace.h"

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fakes::CaptureScreen;
using test_target::Temp_Folder;
using test_target::UseTestTargets;

// Femtoseconds in one period. Three periods are 178805577 fs, which the stream test below expects
// as 0.179 microseconds and as a clock count of 0x3.
constexpr uint32_t kPeriod = 59601859;

// AddProduct adds to what `t` already holds, so `t` has to start at zero for the result to be the
// plain product. Different period counts give different times, which lets a test tell records
// apart by time.
Time96 At(uint32_t periods) {
    Time96 t{0, 0, 0, 0};
    Time96::AddProduct(t, periods, kPeriod);
    return t;
}

class TraceRing : public testing::Test {
protected:
    void SetUp() override {
        UseTestTargets(manager);
        // A fatal failure here makes gtest skip the test body, so trace() is not called without a
        // target behind index 0.
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    }
    Top_Trace& trace() { return manager.GetTarget(0)->GetTrace(); }
    // Needs a write position above 0. Right after a wrap GetTop() is 0, and the cast would turn -1
    // into 0xFFFFFFFF instead of the last slot.
    const TraceRecord& Last() { return trace().GetSlot(static_cast<uint32_t>(trace().GetTop() - 1)); }
    // Step n has address n and time At(n), so the wordA of a slot tells which step landed there.
    // Every call starts again at 0, whatever the ring already holds.
    void Steps(uint32_t count) {
        for (uint32_t n = 0; n < count; ++n) {
            trace().RecordStep(At(n), n, 1);
        }
    }
    // A file that can't be opened gives an empty string, so a missing file shows up as a text
    // mismatch. A stream has to be closed first for its whole text to be on disk.
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    Top_Obj_Mgr manager;
    Temp_Folder folder;
};

TEST_F(TraceRing, EveryRecorderFillsItsFields) {
    struct Case {
        const char* name;
        std::function<void(Top_Trace&)> record;
        TraceRecord expected;
    };
    Mem_Access_Data write;
    write.Set(0x1234, 5, MEM_WRITE_24);
    write.data24 = 0xABCDEF;
    write.busFault = 1;
    Mem_Access_Data read;
    read.Set(0x40, 3, MEM_READ_8);
    read.data8 = 0x5A;
    const Time96 t = At(7);
    // The expected values stand in the order kind, time, wordA to wordD, byteE, byteF. Argument
    // order is not field order: RecordEventArm(t, 0x20C, 2, 5) puts the 5 in wordB and the 2 in
    // wordC. RecordTimeSlot's first four numbers fill the words, and those from 0x1F on are seen
    // through the two bytes, 0xDF and 0xD5. The text given to RecordPrint has no field here and is
    // checked after the loop.
    const Case cases[] = {
        {"step", [&](Top_Trace& r) { r.RecordStep(t, 0x100, 3); }, {TRACE_STEP, t, 0x100, 3, 0, 0, 0, 0}},
        {"exc",
         [&](Top_Trace& r) { r.RecordException(t, 0x104, 7); },
         {TRACE_EXCEPTION, t, 0x104, 7, 0, 0, 0, 0}},
        {"rd",
         [&](Top_Trace& r) { r.MemoryAccess(t, read, 4); },
         {TRACE_MEM_READ, t, 0x40, MEM_READ_8, 3, 0x5A, 0, 0}},
        {"wr",
         [&](Top_Trace& r) { r.MemoryAccess(t, write, 8); },
         {TRACE_MEM_WRITE, t, 0x1234, MEM_WRITE_24, 5, 0xABCDEF, 1, 0}},
        {"pin", [&](Top_Trace& r) { r.RecordPin(t, 9, 1, 2); }, {TRACE_PIN, t, 0, 9, 1, 2, 0, 0}},
        {"tst",
         [&](Top_Trace& r) { r.RecordTimeSlot(t, 0x200, 4, 0x11, 0x22, 0x1F, 5, 1, 1, 0, 1, 0, 1, 0, 1, 1); },
         {TRACE_TIME_SLOT, t, 0x200, 4, 0x11, 0x22, 0xDF, 0xD5}},
        {"end",
         [&](Top_Trace& r) { r.RecordThreadEnd(t, 0x208, 4); },
         {TRACE_STATE_END, t, 0x208, 4, 0, 0, 0, 0}},
        {"ev_arm",
         [&](Top_Trace& r) { r.RecordEventArm(t, 0x20C, 2, 5); },
         {TRACE_EVENT_ARM, t, 0x20C, 5, 2, 0, 0, 0}},
        {"ev_set", [&](Top_Trace& r) { r.RecordEventSet(t, 3, 6); }, {TRACE_EVENT_SET, t, 0, 6, 3, 0, 0, 0}},
        {"ev_clr",
         [&](Top_Trace& r) { r.RecordEventClear(t, 0x210, 4, 7); },
         {TRACE_EVENT_CLR, t, 0x210, 7, 4, 0, 0, 0}},
        {"capt",
         [&](Top_Trace& r) { r.RecordCapture(t, 2, 8, 0x123456, true); },
         {TRACE_CAPTURE, t, 1, 8, 2, 0x123456, 0, 0}},
        {"negsgl",
         [&](Top_Trace& r) { r.RecordNegateSgl(t, 3, 0xF0, 0x0F); },
         {TRACE_NEGATE_SGL, t, 0, 3, 0xF0, 0x0F, 0, 0}},
        {"t1c", [&](Top_Trace& r) { r.RecordTcr1(t, 0xFFFFFF); }, {TRACE_TCR1, t, 0, 0, 0, 0xFFFFFF, 0, 0}},
        {"t2c", [&](Top_Trace& r) { r.RecordTcr2(t, 0x42, 1); }, {TRACE_TCR2, t, 0, 0, 1, 0x42, 0, 0}},
        {"pri",
         [&](Top_Trace& r) { r.RecordPrint(t, 0xFFFFFFFF, "hello"); },
         {TRACE_PRINT, t, 0xFFFFFFFF, 0, 0, 0, 0, 0}},
        {"div", [&](Top_Trace& r) { r.RecordDivider(); }, {TRACE_DIVIDER, Time96{}, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t top = trace().GetTop();
        c.record(trace());
        // One call must fill exactly one slot. This has to be fatal, because Last() would
        // otherwise compare the record of the row before.
        ASSERT_EQ(trace().GetTop(), top + 1);
        const TraceRecord& r = Last();
        EXPECT_EQ(r.kind, c.expected.kind);
        EXPECT_TRUE(r.time == c.expected.time);
        EXPECT_EQ(r.wordA, c.expected.wordA);
        EXPECT_EQ(r.wordB, c.expected.wordB);
        EXPECT_EQ(r.wordC, c.expected.wordC);
        EXPECT_EQ(r.wordD, c.expected.wordD);
        EXPECT_EQ(r.byteE, c.expected.byteE);
        EXPECT_EQ(r.byteF, c.expected.byteF);
    }
    // The divider row comes after the print row, so the printed text belongs to the slot two below
    // the write position. A row added after them would move it.
    EXPECT_STREQ(trace().GetSlotText(static_cast<uint32_t>(trace().GetTop() - 2)), "hello");

    // The free-run record carries the target's time.
    manager.GetTarget(0)->SetTime(At(99));
    trace().RecordFreeRun(true, 0x300);
    EXPECT_EQ(Last().kind, TRACE_FREE_RUN);
    EXPECT_EQ(Last().wordA, 0x300u);
    EXPECT_EQ(Last().wordB & 0xFF, 1u);
    EXPECT_TRUE(Last().time == At(99));
}

TEST_F(TraceRing, TheOptionsMaskDecidesWhatIsStored) {
    EXPECT_EQ(trace().GetOptions(), 0xFFFFFFFFu);
    // Kind k has bit 1 << k. Clearing bits 0 and 2 of 0xFFFFFFFF leaves 0xFFFFFFFA, which is ~0x5.
    trace().SetOption(0x1 | 0x4, false);
    EXPECT_EQ(trace().GetOptions(), ~0x5u);
    trace().SetKindOption(TRACE_STEP + 32, true); // the kind is taken modulo 32
    EXPECT_TRUE(trace().Records(TRACE_STEP));
    EXPECT_TRUE(Top_Trace::IsKindInMask(0x8, TRACE_MEM_WRITE));
    EXPECT_FALSE(Top_Trace::IsKindInMask(0x8, TRACE_MEM_READ));

    trace().SetKindOption(TRACE_STEP, false);
    trace().RecordStep(At(1), 0x10, 0);
    EXPECT_EQ(trace().GetTop(), 0) << "a kind that is off is not stored";
    // A memory access commits by the caller's bit, not its own kind's.
    Mem_Access_Data read;
    read.Set(0x10, 5, MEM_READ_32);
    trace().MemoryAccess(At(1), read, 8);
    EXPECT_EQ(trace().GetTop(), 1);
    EXPECT_EQ(Last().kind, TRACE_MEM_READ);

    EXPECT_TRUE(trace().KindAppliesToFamily(TRACE_TIME_SLOT, 3));
    EXPECT_FALSE(trace().KindAppliesToFamily(TRACE_EXCEPTION, 3));
    EXPECT_TRUE(trace().KindAppliesToFamily(TRACE_FREE_RUN, 8));
    EXPECT_FALSE(trace().KindAppliesToFamily(TRACE_FREE_RUN, 5));
}

TEST_F(TraceRing, OtherAccessKindsWarnAndRecordNothing) {
    // One stored step moves the write position to 1. Slot 1 is then where a record begun and given
    // up for the 64-bit access would leave its kind behind.
    trace().RecordStep(At(1), 0x10, 0);
    Mem_Access_Data wide;
    wide.Set(0x20, 5, MEM_READ_64);
    std::string printed = CaptureScreen([&] { trace().MemoryAccess(At(2), wide, 4); });
    EXPECT_NE(printed.find("Invalid access, Top_Trace::MemoryAccess()"), std::string::npos) << printed;
    EXPECT_EQ(trace().GetTop(), 1);
    EXPECT_EQ(trace().GetSlot(1).kind, TRACE_EMPTY) << "no stale kind is left in the slot";
}

TEST_F(TraceRing, DividersFollowCommits) {
    EXPECT_TRUE(trace().WantsDivider()) << "a cleared ring has new data";
    // The ring remembers whether something was stored since the last divider. A stored divider
    // clears that mark, and the next stored record sets it again, so two dividers don't follow one
    // another without data between them.
    trace().RecordDivider();
    EXPECT_FALSE(trace().WantsDivider());
    trace().SetKindOption(TRACE_STEP, false);
    trace().RecordStep(At(1), 0, 0);
    EXPECT_FALSE(trace().WantsDivider()) << "a step that stores nothing gives no divider";
    trace().SetKindOption(TRACE_STEP, true);
    trace().RecordStep(At(2), 0, 0);
    EXPECT_TRUE(trace().WantsDivider());

    // Dividers that are only streamed never clear the flag.
    trace().SetKindOption(TRACE_DIVIDER, false);
    // The mark is still set from the step above, but a divider is also wanted only while its kind
    // is stored or streamed. Opening the stream below turns the answer back to true with no new
    // record.
    EXPECT_FALSE(trace().WantsDivider());
    FileIoData stream;
    stream.path.set(folder.File("stream.txt").c_str());
    // options[0] is the stream's own kind mask, laid out like the ring's options but independent
    // of them. Here only dividers go to the file.
    stream.options[0] = 1u << TRACE_DIVIDER;
    ASSERT_EQ(trace().OpenTraceStream(stream, false), 0);
    EXPECT_TRUE(trace().WantsDivider());
    const int32_t top = trace().GetTop();
    trace().RecordDivider();
    trace().RecordDivider();
    EXPECT_TRUE(trace().WantsDivider());
    EXPECT_EQ(trace().GetTop(), top);
    trace().CloseTraceStream();
    // Both calls reached the file, though neither took a slot: two lines here, with the write
    // position unchanged above.
    EXPECT_EQ(ReadFile(folder.File("stream.txt")), "//***************************************************\n"
                                                   "//***************************************************\n");
}

TEST_F(TraceRing, WantedKindsFollowTheOptionsAndTheStreamAsEachChanges) {
    // A kind is wanted when it is stored or streamed. With nothing stored and no stream, the
    // answer is false for every bit, which gives the later steps a known start.
    trace().SetOption(0xFFFFFFFFu, false);
    EXPECT_FALSE(trace().Wants(TRACE_STEP));
    EXPECT_FALSE(trace().WantsAny(0xFFFFFFFFu));
    FileIoData stream;
    stream.path.set(folder.File("steps.txt").c_str());
    stream.options[0] = 1u << TRACE_STEP;
    ASSERT_EQ(trace().OpenTraceStream(stream, false), 0);
    EXPECT_TRUE(trace().Wants(TRACE_STEP)) << "streamed";
    EXPECT_FALSE(trace().Wants(TRACE_MEM_READ)) << "neither stored nor streamed";
    // Changing a stored kind while a stream is open has to work out the wanted kinds from both
    // masks. Taking them from the options alone would drop TRACE_STEP, which is wanted just for
    // the stream.
    trace().SetKindOption(TRACE_MEM_READ, true);
    EXPECT_TRUE(trace().Wants(TRACE_MEM_READ)) << "stored while a stream is open";
    EXPECT_TRUE(trace().Wants(TRACE_STEP)) << "a stored kind added leaves the streamed one";
    trace().CloseTraceStream();
    EXPECT_FALSE(trace().Wants(TRACE_STEP)) << "the stream's kinds go with it";
    EXPECT_TRUE(trace().Wants(TRACE_MEM_READ));
    // After the close only TRACE_MEM_READ is left, so a mask of steps and writes has no wanted
    // kind in it.
    EXPECT_EQ(trace().WantsAny(1u << TRACE_STEP | 1u << TRACE_MEM_WRITE), false);
}

TEST_F(TraceRing, WrapsAtTheCapacityAndCountsSequenceNumbers) {
    // Exactly one lap: the write position is back at 0 and all slots are full, so IsWrapped() is
    // what tells this state from an empty ring.
    Steps(100000);
    EXPECT_EQ(trace().GetTop(), 0);
    EXPECT_TRUE(trace().IsWrapped());
    Steps(1); // the 100001st record, address 0
    trace().RecordStep(At(5), 100000, 1);
    EXPECT_EQ(trace().GetSlot(1).wordA, 100000u);
    EXPECT_EQ(trace().GetSlot(0).wordA, 0u);
    // This is the number that slot 0 has in the current lap, not a count of the two records lost
    // so far. Slots below the write position count from it: slot 1 holds number 100000 + 1.
    EXPECT_TRUE(trace().GetOverwritten() == (Time96{0, 0, 100000, 0}));

    Time96 oldest;
    uint32_t held = 0;
    trace().GetHeldRange(oldest, held);
    EXPECT_EQ(held, 100000u);
    // 100002 records were made and 100000 are held, so numbers 0 and 1 are gone. The oldest is
    // number 2, still in slot 2 from the first lap.
    EXPECT_TRUE(oldest == (Time96{0, 0, 2, 0}));
    TraceRecordExpanded record;
    EXPECT_EQ(trace().GetRecordBySequence(Time96{0, 0, 100001, 0}, record), 0);
    EXPECT_EQ(record.wordA, 100000u);
    EXPECT_EQ(record.kind, TRACE_STEP);
    EXPECT_EQ(record.wordB[4], 1u);
    EXPECT_EQ(record.wordBByte, 1);
    EXPECT_EQ(trace().GetRecordBySequence(Time96{0, 0, 100000, 0}, record), 0);
    EXPECT_EQ(record.wordA, 0u) << "the 100001st record, in slot 0";
    EXPECT_EQ(trace().GetRecordBySequence(Time96{0, 0, 2, 0}, record), 0);
    EXPECT_EQ(record.wordA, 2u);
    // Number 1 was overwritten by the last step and number 100002 is not made yet. Both ends of
    // the range answer 1 instead of giving some other slot's record.
    EXPECT_EQ(trace().GetRecordBySequence(Time96{0, 0, 1, 0}, record), 1);
    EXPECT_EQ(trace().GetRecordBySequence(Time96{0, 0, 100002, 0}, record), 1);
}

TEST_F(TraceRing, AStreamOnlyRecordLeavesTheOldestStoredRecordAlone) {
    Steps(100000);
    ASSERT_TRUE(trace().IsWrapped());
    // A copy, not a reference: slot 0 holds the oldest record and is also the next to be written.
    // Formatting a streamed record in that slot would destroy it, and a reference would change
    // along with it.
    const TraceRecord oldest = trace().GetSlot(0);
    trace().SetKindOption(TRACE_PIN, false);
    FileIoData stream;
    stream.path.set(folder.File("pins.txt").c_str());
    stream.options[0] = 1u << TRACE_PIN;
    stream.options[1] = TRACE_PARSEABLE;
    stream.options[3] = 3;
    ASSERT_EQ(trace().OpenTraceStream(stream, false), 0);
    trace().RecordPin(At(3), 2, 1, 0);
    trace().CloseTraceStream();
    EXPECT_EQ(trace().GetTop(), 0);
    EXPECT_EQ(trace().GetSlot(0).kind, oldest.kind);
    EXPECT_EQ(trace().GetSlot(0).wordA, oldest.wordA);
    EXPECT_EQ(ReadFile(folder.File("pins.txt")), "{pin,TiuS(0.179),cks(0x3),chan(0x2),pinVal(0x1),};\n");
}

TEST_F(TraceRing, RemoveLastRecordsStepsBackOverTheWrap) {
    trace().SetKindOption(TRACE_DIVIDER, false);
    // With dividers off the step back is one slot, from 0 over the wrap to 99999. With all kinds
    // on it is two, to 99998, and with all off it is none. The step is taken on an empty ring too,
    // hence the Clear() calls that bring the position back to 0.
    trace().RemoveLastRecords();
    EXPECT_EQ(trace().GetTop(), 99999);
    trace().Clear();
    trace().SetKindOption(TRACE_DIVIDER, true);
    trace().RemoveLastRecords();
    EXPECT_EQ(trace().GetTop(), 99998);
    EXPECT_FALSE(trace().IsWrapped());
    trace().Clear();
    trace().SetOption(0xFFFFFFFF, false);
    trace().RemoveLastRecords();
    EXPECT_EQ(trace().GetTop(), 0) << "neither kind stored";
}

TEST_F(TraceRing, SetCapacityKeepsTheNewestRecordsAndTheirNumbers) {
    Steps(25);
    // A refused size gives 1 and leaves the capacity, the records and the write position as they
    // were.
    EXPECT_EQ(trace().SetCapacity(0), 1);
    EXPECT_EQ(trace().SetCapacity(20000001), 1);
    EXPECT_EQ(trace().GetCapacity(), 100000u);
    EXPECT_EQ(trace().GetTop(), 25);

    ASSERT_EQ(trace().SetCapacity(10), 0);
    Time96 oldest;
    uint32_t held = 0;
    trace().GetHeldRange(oldest, held);
    EXPECT_EQ(held, 10u);
    // Of the numbers 0 to 24 the newest ten stay, 15 to 24, under the numbers they had.
    // Renumbering from 0 would break a reader that remembers a sequence number across the change.
    EXPECT_TRUE(oldest == (Time96{0, 0, 15, 0}));
    TraceRecordExpanded record;
    ASSERT_EQ(trace().GetRecordBySequence(Time96{0, 0, 15, 0}, record), 0);
    EXPECT_EQ(record.wordA, 15u);
    ASSERT_EQ(trace().GetRecordBySequence(Time96{0, 0, 24, 0}, record), 0);
    EXPECT_EQ(record.wordA, 24u);
    EXPECT_EQ(trace().GetRecordBySequence(Time96{0, 0, 14, 0}, record), 1);

    // Growing keeps all of them, in slot order from 0.
    trace().RecordPrint(At(30), 0x1, "kept text");
    // The print became number 25 and pushed out number 15, so 16 to 25 are copied to slots 0 to 9.
    // The text has to move with its record, from wherever the print stood in the small ring to
    // slot 9.
    ASSERT_EQ(trace().SetCapacity(100), 0);
    EXPECT_FALSE(trace().IsWrapped());
    EXPECT_EQ(trace().GetTop(), 10);
    EXPECT_EQ(trace().GetSlot(0).wordA, 16u);
    EXPECT_STREQ(trace().GetSlotText(9), "kept text");
    trace().GetHeldRange(oldest, held);
    EXPECT_TRUE(oldest == (Time96{0, 0, 16, 0}));
}

TEST_F(TraceRing, PrintTextsBecomeOneRecordPerLine) {
    // "\r\n" and "\n" both end a line, and the carriage return is not kept in the text. All three
    // records share the address and time of the one call.
    trace().RecordPrint(At(4), 0x44, "one\r\ntwo\nthree");
    ASSERT_EQ(trace().GetTop(), 3);
    const char* expected[] = {"one", "two", "three"};
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_STREQ(trace().GetSlotText(n), expected[n]);
        EXPECT_EQ(trace().GetSlot(n).wordA, 0x44u);
        EXPECT_TRUE(trace().GetSlot(n).time == At(4));
    }
    // An empty text makes no record at all, not a record with an empty line.
    trace().RecordPrint(At(5), 0x44, "");
    EXPECT_EQ(trace().GetTop(), 3);
}

TEST_F(TraceRing, TheWindowShowsTheLast2000SlotsAndTheirContext) {
    const Partner_View view;
    // The window has its full height even before anything is recorded. Its last line is the newest
    // slot, and empty slots are shown like others.
    EXPECT_EQ(trace().vtp_GetLineCount(view), 2000);
    EXPECT_EQ(trace().vtp_GetCurrentLine(view), 1999);
    Steps(3);
    trace().RecordDivider();
    EXPECT_EQ(trace().SlotOfLine(1999), 3u);
    EXPECT_EQ(trace().SlotOfLine(0), 100000u - 2000u + 4u);

    Line_Context context;
    ASSERT_EQ(trace().vtp_GetLineContext(view, 1998, context), 0);
    EXPECT_EQ(context.codeAddress, 2u);
    EXPECT_EQ(context.frame, 0xFFFFFFFFu);
    EXPECT_TRUE(context.time == At(2));
    EXPECT_EQ(context.hasTime, 1);
    ASSERT_EQ(trace().vtp_GetLineContext(view, 1999, context), 0);
    EXPECT_EQ(context.codeAddress, 0xFFFFFFFFu);
    EXPECT_EQ(context.hasTime, 0) << "a divider has no time";
    ASSERT_EQ(trace().vtp_GetLineContext(view, 0, context), 0);
    EXPECT_EQ(context.hasTime, 0) << "an empty slot has no time";

    Flat_Static_File text;
    ASSERT_EQ(trace().vtp_GetLines(view, text, 1997, 1999), 0);
    EXPECT_STREQ(text.get_line(0),
                 "0001: ** **          Unsupported                    Symbols 0.060 uS 000000001");
    EXPECT_STREQ(text.get_line(2), "//***************************************************");
    ASSERT_EQ(trace().vtp_GetLines(view, text, 0, 0), 0);
    EXPECT_STREQ(text.get_line(0), "//    --- No More Data ---");

    ASSERT_EQ(trace().SetCapacity(10), 0);
    // A ring smaller than the window limits the line count, so that no slot is shown twice.
    EXPECT_EQ(trace().vtp_GetLineCount(view), 10);
    EXPECT_EQ(trace().vtp_GetCurrentLine(view), 9);
}

TEST_F(TraceRing, FallbackTexts) {
    std::string printed = CaptureScreen([&] {
        // Valid exception types end at 11 and access kinds at 15, so 12 and 16 are the first
        // values past the tables.
        EXPECT_STREQ(Top_Trace::LookupExceptionStr(12), "UNKNOWN EXCEPTION TYPE");
        EXPECT_STREQ(Top_Trace::LookupMemAccessStr(16), "UNKOWN MEMEORY ACCESS TYPE");
        EXPECT_EQ(Top_Trace::LookupMemAccessBits(16), -1);
    });
    EXPECT_NE(printed.find("Bad type, Top_Trace::LookupExceptionStr()"), std::string::npos) << printed;
    EXPECT_STREQ(Top_Trace::LookupExceptionStr(11), "Trap Instruction");
    EXPECT_STREQ(Top_Trace::LookupMemAccessStr(2), "8-Bit  Read");
    EXPECT_EQ(Top_Trace::LookupMemAccessBits(15), 128);
    // A capture number outside the table gives a usable name instead of an error: below it
    // "capture", above it "captureB".
    EXPECT_STREQ(Top_Trace::LookupCaptureStr(-3), "capture");
    EXPECT_STREQ(Top_Trace::LookupCaptureStr(1), "captureA");
    EXPECT_STREQ(Top_Trace::LookupCaptureStr(9), "captureB");
    EXPECT_STREQ(Top_Trace::LookupEventTypeStr(7), "MRL");
    EXPECT_STREQ(Top_Trace::LookupEventTypeStr(8), "*** BAD EVENT TYPE ***");
}

void PrepareToDie() {
    // A death test matches its pattern against stderr, so stdout is joined to it and a message
    // printed there is seen too. This runs in the child, so the parent's output is untouched.
    dup2(2, 1);
    // With stdin at /dev/null a read for a key gets end of file at once, and the child can't hang
    // waiting for input.
    if (std::freopen("/dev/null", "r", stdin) == nullptr) {
        std::perror("stdin");
    }
}

TEST(TraceTablesDeath, EachBrokenTableIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::function<void(Trace_Table_Set&)> breakIt;
        const char* message;
    };
    // Static, so that the lambdas below can name the arrays without capturing them. Each is a full
    // copy of the real table, and then one row is changed.
    static Trace_Name_Row exceptions[12];
    static Mem_Access_Name_Row access[16];
    static Trace_Name_Row captures[3];
    static Parsable_Trace_Row parsable[17];
    static Pin_Name_Row pins[4];
    std::copy(std::begin(Exception_Name_Table), std::end(Exception_Name_Table), exceptions);
    std::copy(std::begin(Mem_Access_Name_Table), std::end(Mem_Access_Name_Table), access);
    std::copy(std::begin(g_captureTable), std::end(g_captureTable), captures);
    std::copy(std::begin(g_parsableTraceTableS), std::end(g_parsableTraceTableS), parsable);
    std::copy(std::begin(g_pinNameTable), std::end(g_pinNameTable), pins);
    // A row's index has to equal its position, so row 5 claiming 6 is an error. The broken rows
    // include a first one, captures[0], and last ones, such as access[15] and parsable[16]; a
    // check that skips either end would be noticed.
    exceptions[5].index = 6;
    access[15].index = 14;
    captures[0].index = 1;
    parsable[16].kind = 15;
    pins[3].index = 0;
    const Case cases[] = {
        {[](Trace_Table_Set& s) { s.exceptions = exceptions; }, "Bad table entry, Exception_Name_Table"},
        {[](Trace_Table_Set& s) { s.memAccess = access; }, "Bad table entry, Mem_Access_Name_Table"},
        {[](Trace_Table_Set& s) { s.captures = captures; }, "Bad table entry, g_captureTable"},
        {[](Trace_Table_Set& s) { s.parsable = parsable; }, "Bad table entry, g_parsableTraceTableS"},
        {[](Trace_Table_Set& s) { s.pins = pins; }, "Bad Pin Name Table"},
    };
    // The unchanged tables have to pass first. Otherwise a death below could come from them and
    // not from the row that was broken.
    Top_Trace::CheckTables(Trace_Table_Set::Standard());
    for (const Case& c : cases) {
        // A fresh set each time, so that exactly one table is broken and the message can be tied
        // to it.
        Trace_Table_Set set = Trace_Table_Set::Standard();
        c.breakIt(set);
        EXPECT_DEATH(
            {
                PrepareToDie();
                Top_Trace::CheckTables(set);
            },
            std::string("Internal diagnostics has detected the following bug:.*") + c.message);
    }
}

TEST_F(TraceRing, ALineOutsideTheViewIsFatal) {
    // In this style the child starts the test program anew and runs SetUp again, so it has its own
    // manager and trace. Lines run from 0 to 1999, which makes 2000 the first one outside.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Line_Context context;
    EXPECT_DEATH(
        {
            PrepareToDie();
            trace().vtp_GetLineContext(Partner_View{}, 2000, context);
        },
        "Bad line number, Top_Trace::vtp_GetLineContext\\(\\)");
}

TEST_F(TraceRing, RestoringTheProjectSectionIgnoresCase) {
    // A name under DIS turns its kind off. Names that aren't listed stay on, and the end command
    // of the TOP_TRACE section closes the reading.
    fakes::Script_Reader reader({{CMD_SET_STRING, {project_file::DIS, 0}, "STEP"},
                                 {CMD_SET_STRING, {project_file::DIS, 0}, "Ev_Clr"},
                                 {CMD_END_OBJECT_SETTINGS, {project_file::TOP_TRACE, 0}, ""}});
    EXPECT_EQ(trace().RestoreSettings(reader), 0);
    EXPECT_EQ(trace().GetOptions(), ~((1u << TRACE_STEP) | (1u << TRACE_EVENT_CLR)));
    fakes::Recording_Writer writer;
    trace().SaveSettings(writer);
    // Only kinds that are off are written, in the ring's own lower-case spelling and not as they
    // were read.
    EXPECT_EQ(writer.lines, (fakes::Log{fakes::Format("start %d 0", project_file::TOP_TRACE),
                                        fakes::Format("string %d 0 step", project_file::DIS),
                                        fakes::Format("string %d 0 ev_clr", project_file::DIS),
                                        fakes::Format("end %d 0", project_file::TOP_TRACE)}));
}

} // namespace
