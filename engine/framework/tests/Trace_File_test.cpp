/*
 * Checks how trace records become text: as single viewable or parsable lines, as whole dump files,
 * and as a stream written while records are being made. A test records events into a target's
 * ring, then has one slot formatted directly or sends a request through DoFileIo, and compares the
 * result with literal text or a stored file. The same event is laid out differently by target
 * family, so the fixture sets up three targets. The clock source and the project file name are
 * process-wide state: they are set before anything is written and cleared when a test ends,
 * because the file header holds the date.
 */
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/memory/Orv_Thread.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "platform/win/Clock.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fakes::CaptureScreen;
using test_target::Temp_Folder;
using test_target::Test_Target;
using test_target::UseTestTargets;

// One clock period in femtoseconds, about 59.602 ns. The expected times and cks counts in the
// tests all follow from this value, so changing it means recomputing them.
constexpr uint32_t kPeriod = 59601859;

// Turns a count of clock periods into a time. AddProduct adds periods * kPeriod to what is already
// in t, which is why t starts at zero. At(1000) is 59,601,859,000 fs, which prints as 59.602 uS
// and cks(0x3E8).
Time96 At(uint32_t periods) {
    Time96 t{0, 0, 0, 0};
    Time96::AddProduct(t, periods, kPeriod);
    return t;
}

// Returns the whole text of a file, line ends included. A file that can't be opened gives an empty
// string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tue Dec 15 10:28:06 2026 UTC.
constexpr int64_t kFixedMs = 1797330486000;
// The header expected at the top of a dump file, blank line included. Its date is kFixedMs shown
// in UTC, so the two constants must change together.
constexpr const char* kHeader = "// Trace file.\n// Written by Orvanta Vrex\n// Tue Dec 15 10:28:06 2026\n\n";

// Fixture with one manager and three targets, one for each line layout under test. Googletest
// builds a new fixture object for each test, so the rings start empty and the slots are handed out
// from 0 again.
class TraceText : public testing::Test {
protected:
    // Slot numbers of the targets. They hold only while SetUp adds the targets in this same order,
    // which its assertions on add_target check.
    enum { TPU = 0, ETPU = 1, OTHER = 2 };
    void SetUp() override {
        // The header prints local time, so without a fixed zone the expected date would depend on
        // the machine. tzset makes the C library take up the new TZ value.
        setenv("TZ", "UTC", 1);
        tzset();
        win::SetClockSource([] { return kFixedMs; });
        UseTestTargets(manager);
        // The creator has to be registered before add_target asks the factory for a TPU target
        // below.
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_TPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
                return std::make_unique<Test_Target>(m, r.slot, target_kind::TPU_SIM, r.subType, "tpu");
            });
        ASSERT_EQ(manager.add_target(target_kind::TPU_SIM, target_sub_type::DEFAULT, "Tpu"), TPU);
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), ETPU);
        ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Hex"), OTHER);
        // The expected lines differ by family, so a wrong family stops the test here and not as a
        // long list of text mismatches.
        ASSERT_EQ(manager.GetTargetFamily(TPU), 2);
        ASSERT_EQ(manager.GetTargetFamily(ETPU), 3);
        TheSettings().SetProjectFileName(folder.File("Engine.TelvoProject").c_str());
    }
    // Puts back the process-wide state that outlives the fixture. The message code is cleared too,
    // since a refused dump leaves its code on the screen object.
    void TearDown() override {
        win::SetClockSource(nullptr);
        TheSettings().SetProjectFileName("");
        TheScreen().m_currentCode = 0;
    }
    Top_Trace& Ring(int32_t target) { return manager.GetTarget(target)->GetTrace(); }
    // Formats the newest record of a ring in the viewable form, so record first and call this
    // next. The zero Time96 makes times count from zero, the full mask lets each kind through, and
    // 0 and 3 select microseconds with three decimals. The buffer has one char more than the
    // limit, for the terminator.
    std::string Viewable(int32_t target) {
        Top_Trace& ring = Ring(target);
        Clock_Time clock;
        clock.period = kPeriod;
        char line[Top_Trace::FILE_LINE_LIMIT + 1];
        ring.DumpOneTraceRecord(*manager.GetTarget(target), static_cast<uint32_t>(ring.GetTop() - 1),
                                Time96{}, 0xFFFFFFFF, 0, 3, clock, line, Top_Trace::FILE_LINE_LIMIT);
        return line;
    }
    // Same call pattern as Viewable, but for the parsable form. Neither call changes the ring, so
    // a test can run both on one record.
    std::string Parsable(int32_t target) {
        Top_Trace& ring = Ring(target);
        Clock_Time clock;
        clock.period = kPeriod;
        char line[Top_Trace::FILE_LINE_LIMIT + 1];
        ring.DumpOneTraceRecordParsable(*manager.GetTarget(target), static_cast<uint32_t>(ring.GetTop() - 1),
                                        Time96{}, 0xFFFFFFFF, 0, 3, clock, line, Top_Trace::FILE_LINE_LIMIT);
        return line;
    }
    // Builds a dump request for a file in the temporary folder. The options are the mask of kinds
    // (bit n for kind n), the format (0 viewable, 1 parsable), and then the time unit and
    // decimals, here again microseconds with three.
    FileIoData Request(const std::string& name, uint32_t mask, uint32_t format) {
        FileIoData request;
        const uint32_t options[4] = {mask, format, 0, 3};
        request.SetSaveTraceBuffer(folder.File(name).c_str(), options);
        return request;
    }

    Top_Obj_Mgr manager;
    Temp_Folder folder;
};

// Builds a memory access whose data fields all come from one value, each cut to its width, so the
// same helper serves any access size. For 0xABCDEF, data8 is 0xEF, data16 is 0xCDEF, and data24
// and data32 keep the full value.
Mem_Access_Data Access(uint32_t address, int32_t space, uint32_t kind, uint32_t data, bool fault) {
    Mem_Access_Data a;
    a.Set(address, space, kind);
    a.data8 = static_cast<uint8_t>(data);
    a.data16 = static_cast<uint16_t>(data);
    a.data24 = data & 0xFFFFFF;
    a.data32 = data;
    a.busFault = fault ? 1 : 0;
    return a;
}

TEST_F(TraceText, EveryLineInItsFamilyVariants) {
    const Time96 t = At(1000);
    // One event and the lines it must give. A null viewable or parsable means that form is not
    // compared for this case, usually because another row already covers it.
    struct Case {
        int32_t target;
        std::function<void(Top_Trace&)> record;
        const char* viewable;
        const char* parsable;
    };
    // The rows share one time, so 59.602 and 3E8 recur, and what varies is the layout. In the hex
    // target's read rows the decimal value is signed at the access width: 0xBEEF is 48879 - 65536
    // = -16657 and the byte 0x80 is -128, while the 24-bit write of 0xABCDEF shows as 11259375.
    // That target prints addresses up to 0xFFFF with four digits and larger ones with eight.
    const Case cases[] = {
        {TPU, [&](Top_Trace& r) { r.RecordStep(t, 0x100, 3); },
         "  Step          3  59.602 uS               0000003E8 0100 PIN03",
         "{step,TiuS(59.602),cks(0x3E8),addr(0x100),thread(0x3),};"},
        {ETPU, [&](Top_Trace& r) { r.RecordStep(t, 0x100, 3); },
         "0100: ** **          Unsupported                    Symbols 59.602 uS 0000003E8",
         "{step,TiuS(59.602),cks(0x3E8),addr(0x100),thread(0x3),};"},
        {OTHER, [&](Top_Trace& r) { r.RecordStep(t, 0xFFFFFFFC, 0); }, "// Invalid Address",
         "{step,TiuS(59.602),cks(0x3E8),addr(0xFFFFFFFC),thread(0x0),};"},
        {OTHER, [&](Top_Trace& r) { r.RecordException(t, 0x104, 7); },
         "0104  !! EXCEPTION !!   Divide By Zero 59.602 uS 0000003E8",
         "{exc,TiuS(59.602),cks(0x3E8),addr(0x104),excType(\"Divide By Zero\"),};"},
        {TPU, [&](Top_Trace& r) { r.MemoryAccess(t, Access(0x40, 5, MEM_READ_16, 0xBEEF, false), 4); },
         "  Rd.16            59.602 uS          BEEF 0000003E8 0040  ",
         "{rd,TiuS(59.602),cks(0x3E8),addr(0x40),numBits(0x10),space(\"\"),val(0xBEEF),bad(0x0),};"},
        {ETPU, [&](Top_Trace& r) { r.MemoryAccess(t, Access(0x12345, 3, MEM_WRITE_24, 0xABCDEF, true), 8); },
         "  Wr.24            59.602 uS        ABCDEF 0000003E8 12345 *** ACCESS FAULT *** ",
         "{wr,TiuS(59.602),cks(0x3E8),addr(0x12345),numBits(0x18),space(\"\"),val(0xABCDEF),bad(0x1),};"},
        {ETPU, [&](Top_Trace& r) { r.MemoryAccess(t, Access(0x10, 6, MEM_READ_32, 0x4FFFFFFF, false), 4); },
         "  Fetch.32         59.602 uS      4FFFFFFF 0000003E8 0010  ", nullptr},
        {OTHER, [&](Top_Trace& r) { r.MemoryAccess(t, Access(0x40, 5, MEM_READ_16, 0xBEEF, false), 4); },
         "  16-Bit Read using Supervisor Data Space at address 0040,   0xbeef (-16657) 59.602 uS 0000003E8",
         "{rd,TiuS(59.602),cks(0x3E8),addr(0x40),numBits(0x10),space(\"Supervisor Data Space\"),val(0xBEEF),"
         "bad(0x0),};"},
        {OTHER,
         [&](Top_Trace& r) { r.MemoryAccess(t, Access(0x12345, 5, MEM_WRITE_24, 0xABCDEF, false), 8); },
         "  24-Bit Write using Supervisor Data Space at address 00012345,   0xabcdef (11259375) 59.602 uS "
         "0000003E8",
         nullptr},
        {OTHER, [&](Top_Trace& r) { r.MemoryAccess(t, Access(0x8, 1, MEM_READ_8, 0x80, false), 4); },
         "  8-Bit  Read using User Data Space at address 0008,   0x80 (-128) 59.602 uS 0000003E8", nullptr},
        {ETPU, [&](Top_Trace& r) { r.RecordDivider(); },
         "//***************************************************", "{div,};"},
        {ETPU, [&](Top_Trace& r) { r.RecordPrint(t, 0xFFFFFFFF, "say \"hi\"\t"); }, "say \"hi\"\t",
         "{pri,TiuS(59.602),cks(0x3E8),addr(0xFFFFFFFF),Msg(\"say \\\"hi\\\"\\t\"),};"},
        {ETPU, [&](Top_Trace& r) { r.RecordPin(t, 9, 1, 1); },
         " Output pin hi  9  59.602 uS               0000003E8      PIN09",
         "{pin,TiuS(59.602),cks(0x3E8),chan(0x9),pinVal(0x1),};"},
        {TPU, [&](Top_Trace& r) { r.RecordPin(t, 9, 0, 3); },
         " Tcrclk lo      9  59.602 uS               0000003E8      PIN09", nullptr},
        {ETPU,
         [&](Top_Trace& r) { r.RecordTimeSlot(t, 0x200, 4, 0x11, 0x22, 15, 5, 1, 1, 0, 1, 0, 1, 0, 1, 1); },
         " Time Slot      4  59.602 uS  srl=00000011  sgl=00000022  Hsr=5 L=1 TA=1 TB=0 MA=1 MB=0 P=1 F0=1 "
         "F1=0 "
         "I=15   0000003E8  PIN04",
         "{tst,TiuS(59.602),cks(0x3E8),addr(0x200),chan(0x4),srl(0x11),sgl(0x22),me_bit(0x1),};"},
        {TPU,
         [&](Top_Trace& r) { r.RecordTimeSlot(t, 0x200, 4, 0x11, 0x22, 15, 5, 1, 1, 0, 1, 0, 1, 0, 1, 1); },
         " Time Slot      4  59.602 uS  srl=0011  sgl=0022  Hsr=5 L=1 T=1 M=1 P=1 F=1 I=15   0000003E8  "
         "PIN04",
         nullptr},
        {ETPU, [&](Top_Trace& r) { r.RecordThreadEnd(t, 0x208, 4); },
         "   Thread End   4  59.602 uS               0000003E8      PIN04",
         "{end,TiuS(59.602),cks(0x3E8),addr(0x208),chan(0x4),};"},
        {ETPU, [&](Top_Trace& r) { r.RecordEventArm(t, 0x20C, 2, 5); },
         "ARM TDL A       5  59.602 uS               0000003E8      PIN05",
         "{ev_arm,TiuS(59.602),cks(0x3E8),chan(0x5),type(\"TDL A\"),};"},
        {ETPU, [&](Top_Trace& r) { r.RecordEventSet(t, 5, 6); },
         "EVENT MRL B     6  59.602 uS               0000003E8      PIN06",
         "{ev_set,TiuS(59.602),cks(0x3E8),chan(0x6),type(\"MRL B\"),};"},
        {ETPU, [&](Top_Trace& r) { r.RecordEventClear(t, 0x210, 8, 7); },
         "CLEAR *** BAD EVENT TYPE ***    7  59.602 uS               0000003E8      PIN07", nullptr},
        {ETPU, [&](Top_Trace& r) { r.RecordCapture(t, 2, 8, 0x123456, true); },
         " CaptureB.TCR1  8  59.602 uS    123456     0000003E8      PIN08",
         "{capt,TiuS(59.602),cks(0x3E8),tcr1(0x123456),chan(0x8),unit(\"B\"),ctr(0x123456),};"},
        {TPU, [&](Top_Trace& r) { r.RecordCapture(t, 1, 8, 0x123456, false); },
         " CaptureA.TCR2  8  59.602 uS    123456     0000003E8      PIN08",
         "{capt,TiuS(59.602),cks(0x3E8),tcr2(0x123456),chan(0x8),unit(\"A\"),sgl(0x123456),};"},
        {TPU, [&](Top_Trace& r) { r.RecordCapture(t, 0, 8, 0x123456, false); },
         "  Capture.TCR2  8  59.602 uS    123456     0000003E8      PIN08",
         "{capt,TiuS(59.602),cks(0x3E8),tcr2(0x123456),chan(0x8),unit(\"A\"),sgl(0x123456),};"},
        {ETPU, [&](Top_Trace& r) { r.RecordNegateSgl(t, 3, 0xF0, 0x0F); },
         "Negate SGLs  High  59.602 uS  srl=000000F0  sgl=0000000F   0000003E8",
         "{negsgl,TiuS(59.602),cks(0x3E8),priority(0x3),srl(0xF0),sgl(0xF),};"},
        {TPU, [&](Top_Trace& r) { r.RecordNegateSgl(t, 2, 0xF0, 0x0F); },
         "Negate SGLs Medium 59.602 uS  srl=00F0  sgl=000F   0000003E8", nullptr},
        {ETPU, [&](Top_Trace& r) { r.RecordTcr1(t, 0xFFFFFF); },
         "   TCR1      FFFFFF  59.602 uS               0000003E8",
         "{t1c,TiuS(59.602),cks(0x3E8),ctr(0xFFFFFF),};"},
        {OTHER, [&](Top_Trace& r) { r.RecordTcr1(t, 0xFFFFFF); }, nullptr,
         "{t1c,TiuS(59.602),cks(0x3E8),sgl(0xFFFFFF),};"},
        {ETPU, [&](Top_Trace& r) { r.RecordTcr2(t, 0x42, 1); },
         "    Angle        42  59.602 uS               0000003E8",
         "{t2c,TiuS(59.602),cks(0x3E8),ctr(0x42),};"},
        {ETPU, [&](Top_Trace& r) { r.RecordTcr2(t, 0x42, 2); },
         "     TOOTH *     42  59.602 uS               0000003E8", nullptr},
        {ETPU, [&](Top_Trace& r) { r.RecordTcr2(t, 0x42, 0); },
         "   TCR2          42  59.602 uS               0000003E8", nullptr},
        {ETPU,
         [&](Top_Trace& r) {
             // RecordFreeRun takes no time argument. The record gets its time from the target, so
             // the target's clock must be set to t first.
             manager.GetTarget(ETPU)->SetTime(t);
             r.RecordFreeRun(true, 0x300);
         },
         "//*** Hardware target set to free run at 0x300***",
         "{run,TiuS(59.602),cks(0x3E8),addr(0x300),freeRun(0x1),};"},
        {ETPU, [&](Top_Trace& r) { r.RecordFreeRun(false, 0x304); },
         "//*** Hardware target stopped from free running at 0x304 ***", nullptr},
        // Four and eight address digits.
        {OTHER, [&](Top_Trace& r) { r.RecordException(t, 0xFFFF, 0); },
         "FFFF  !! EXCEPTION !!   Bus Error 59.602 uS 0000003E8", nullptr},
        {OTHER, [&](Top_Trace& r) { r.RecordException(t, 0x10000, 0); },
         "00010000  !! EXCEPTION !!   Bus Error 59.602 uS 0000003E8", nullptr},
    };
    for (const Case& c : cases) {
        // The records pile up in the three rings as the loop runs. This works because the helpers
        // below look only at the newest slot.
        c.record(Ring(c.target));
        if (c.viewable != nullptr) {
            EXPECT_EQ(Viewable(c.target), c.viewable);
        }
        if (c.parsable != nullptr) {
            EXPECT_EQ(Parsable(c.target), c.parsable);
        }
    }
}

TEST_F(TraceText, BadCombinationsWarnAndKindsOutsideTheMaskGiveNoLine) {
    // The TPU layout has no name for a 16-bit read in space 3, whereas the table above uses space
    // 5 for that target. The warning is printed while the line is formatted, not while the access
    // is recorded, so only the Viewable call needs capturing.
    Ring(TPU).MemoryAccess(At(1), Access(0x40, 3, MEM_READ_16, 0x1234, false), 4);
    std::string line;
    std::string printed = CaptureScreen([&] { line = Viewable(TPU); });
    EXPECT_NE(printed.find("Bad funcCode type, DumpOneTraceRecordViewable()"), std::string::npos);
    // rfind with position 0 tests for a prefix. The line is still produced, with the Rd or Wr part
    // left blank before the size.
    EXPECT_EQ(line.rfind("  .16     ", 0), 0u) << line;

    Ring(ETPU).RecordStep(At(1), 0, 0);
    Clock_Time clock;
    // Starts non-empty so the checks prove that a masked-out record actively clears the buffer and
    // does not just leave it untouched.
    char text[64] = "x";
    // ~1u clears bit 0, the step kind's bit, so the step in slot 0 is filtered out. The limit is
    // 63 for a 64-char buffer because it does not count the terminator.
    Ring(ETPU).DumpOneTraceRecord(*manager.GetTarget(ETPU), 0, Time96{}, ~1u, 0, 3, clock, text, 63);
    EXPECT_STREQ(text, "");
    Ring(ETPU).DumpOneTraceRecordParsable(*manager.GetTarget(ETPU), 0, Time96{}, ~1u, 0, 3, clock, text, 63);
    EXPECT_STREQ(text, "");
    // A line is cut to its limit.
    Ring(ETPU).DumpOneTraceRecordParsable(*manager.GetTarget(ETPU), 0, Time96{}, ~0u, 0, 3, clock, text, 10);
    // Exactly ten characters, the limit passed above. The cut falls in the middle of a field and
    // the text is still terminated.
    EXPECT_STREQ(text, "{step,TiuS");
}

TEST_F(TraceText, ALongMessageIsBoundedByTheLine) {
    // Quotes are the worst case for the parsable form: each is escaped to two characters, so 2000
    // of them would need 4000 before any cut.
    const std::string message(2000, '"');
    Ring(ETPU).RecordPrint(At(1), 0x10, message.c_str());
    const std::string line = Parsable(ETPU);
    EXPECT_LE(line.size(), Top_Trace::FILE_LINE_LIMIT);
    // The last five characters close the string, the field and the record. A parser can therefore
    // still read a line whose message was shortened.
    EXPECT_EQ(line.substr(line.size() - 5), "\"),};") << "the closing fields survive the cut";
    // The message must be cut between escape pairs at its start as well as kept in order: the text
    // opens with two complete escaped quotes right after the leading fields.
    EXPECT_EQ(line.find("{pri,TiuS(0.060),cks(0x1),addr(0x10),Msg(\"\\\"\\\""), 0u) << line.substr(0, 60);
}

TEST_F(TraceText, FileHeaderAndOldestFirstAfterTheWrap) {
    // The ring holds 100000 records, so 100003 of them overwrite the first three, numbered 0 to 2.
    // Each value equals its record number, which makes the order visible in the output.
    for (uint32_t n = 0; n < 100003; ++n) {
        Ring(ETPU).RecordTcr1(At(n), n);
    }
    ASSERT_TRUE(Ring(ETPU).IsWrapped());
    // The parsable form is refused once records were lost.
    std::string printed;
    int32_t result = 0;
    printed =
        CaptureScreen([&] { result = manager.GetTarget(ETPU)->DoFileIo(Request("p.txt", ~0u, 1), false); });
    // The refusal comes before the file is opened, as the check below that no file exists shows.
    EXPECT_EQ(result, 1);
    EXPECT_NE(printed.find("But the trace buffer has overflowed."), std::string::npos) << printed;
    EXPECT_FALSE(std::filesystem::exists(folder.File("p.txt")));

    // The viewable form writes every held record, oldest first.
    ASSERT_EQ(manager.GetTarget(ETPU)->DoFileIo(Request("v.txt", 1u << TRACE_TCR1, 0), false), 0);
    const std::string text = ReadFile(folder.File("v.txt"));
    ASSERT_EQ(text.rfind(kHeader, 0), 0u) << text.substr(0, 120);
    std::istringstream lines(text.substr(std::strlen(kHeader)));
    std::string first;
    std::getline(lines, first);
    // Record 3 is the oldest one left after the wrap.
    EXPECT_EQ(first.rfind("   TCR1           3  ", 0), 0u) << first;
    // Starts at 1 because the first line has already been read above.
    size_t count = 1;
    std::string last;
    for (std::string l; std::getline(lines, l); ++count) {
        last = l;
    }
    EXPECT_EQ(count, 100000u);
    // 0x186A2 is 100002, the number of the last record written.
    EXPECT_EQ(last.rfind("   TCR1       186A2  ", 0), 0u) << last;
}

TEST_F(TraceText, KindsThatAreNotStoredRefuseTheFileWhereTheyCanOccur) {
    // The divider kind can occur on an eTPU, so a request for all kinds with this one switched off
    // can't be complete and is refused. The step is recorded anyway, to be dumped further down
    // once the option is back on.
    Ring(ETPU).SetKindOption(TRACE_DIVIDER, false);
    Ring(ETPU).RecordStep(At(1), 0, 0);
    std::string printed;
    int32_t result = 0;
    printed =
        CaptureScreen([&] { result = manager.GetTarget(ETPU)->DoFileIo(Request("all.txt", ~0u, 0), false); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(printed.find("But at least one specified trace option is not currently being stored"),
              std::string::npos)
        << printed;
    EXPECT_EQ(TheScreen().m_currentCode, Top_Trace::MESSAGE_CODE_KIND_NOT_STORED);
    EXPECT_FALSE(std::filesystem::exists(folder.File("all.txt")));

    // "exc" cannot occur on an eTPU, so its being off never refuses.
    TheScreen().m_currentCode = 0;
    Ring(ETPU).SetKindOption(TRACE_DIVIDER, true);
    Ring(ETPU).SetKindOption(TRACE_EXCEPTION, false);
    EXPECT_EQ(manager.GetTarget(ETPU)->DoFileIo(Request("all.txt", ~0u, 1), false), 0);
    EXPECT_EQ(ReadFile(folder.File("all.txt")),
              std::string(kHeader) + "{step,TiuS(0.060),cks(0x1),addr(0x0),thread(0x0),};\n");
    // On a hex target it does.
    Ring(OTHER).SetKindOption(TRACE_EXCEPTION, false);
    // Same switch, same mask, other family: the hex target can raise exceptions, so here the
    // missing kind does refuse the file.
    CaptureScreen([&] { result = manager.GetTarget(OTHER)->DoFileIo(Request("hex.txt", ~0u, 0), false); });
    EXPECT_EQ(result, 1);
}

TEST_F(TraceText, InteractiveRequestsTakeTheRingsOptionsAndTheTimeDisplay) {
    Ring(ETPU).RecordStep(At(1), 0x10, 0);
    Ring(ETPU).RecordTcr1(At(2), 0x20);
    Ring(ETPU).SetKindOption(TRACE_STEP, false); // only the TCR1 kind is written now
    // Selects nanoseconds with one decimal. Two periods are 119.203718 ns, which gives the 119.2
    // expected below.
    manager.GetTime().SetDisplaySettings(1, 1, 1);
    // The mask 0 and format 7 are deliberately unusable. The dump succeeds only because an
    // interactive request ignores its own options and uses the ring's kinds, the settings' format
    // and the manager's time display.
    FileIoData request = Request("i.txt", 0, 7);
    request.interactive = 1;
    ASSERT_EQ(manager.GetTarget(ETPU)->DoFileIo(request, false), 0);
    // The setting's default is the parsable form.
    ASSERT_TRUE(TheSettings().is(DEFAULT_TRACE_PARSEABLE));
    EXPECT_EQ(ReadFile(folder.File("i.txt")),
              std::string(kHeader) + "{t1c,TinS(119.2),cks(0x2),ctr(0x20),};\n");
}

TEST_F(TraceText, StopRequestsProgressAndOpenFailures) {
    // 5000 records are enough for progress to be reported along the way: 4096 * 100 / 5000 is
    // 81.92, cut to 81. The worker isn't brought to 100 when the dump ends.
    for (uint32_t n = 0; n < 5000; ++n) {
        Ring(ETPU).RecordTcr1(At(n), n);
    }
    Orv_Thread worker;
    FileIoData request = Request("w.txt", ~0u, 1);
    request.worker = &worker;
    ASSERT_EQ(manager.GetTarget(ETPU)->DoFileIo(request, false), 0);
    EXPECT_EQ(worker.GetPercentDone(), 81) << "the last update, at slot 4096 of 5000";

    // The request still points to this worker, so the same dump now stops before its first record
    // and returns 1. The header was already written by then, replacing the full file of the
    // earlier run.
    worker.RequestStop();
    EXPECT_EQ(manager.GetTarget(ETPU)->DoFileIo(request, false), 1);
    EXPECT_EQ(ReadFile(folder.File("w.txt")), kHeader) << "the partial file stays";

    FileIoData nowhere = Request("no/such/folder/t.txt", ~0u, 0);
    std::string printed =
        CaptureScreen([&] { EXPECT_EQ(manager.GetTarget(ETPU)->DoFileIo(nowhere, false), 1); });
    EXPECT_NE(printed.find("Unable to open trace dump file for writing"), std::string::npos) << printed;

    FileIoData badFormat = Request("b.txt", ~0u, 2);
    // An unknown format is only reported on the screen. The call still returns 0 and leaves a file
    // with nothing but the header.
    printed = CaptureScreen([&] { EXPECT_EQ(manager.GetTarget(ETPU)->DoFileIo(badFormat, false), 0); });
    EXPECT_NE(printed.find("Bad Trace File Option, DumpTraceFile()"), std::string::npos);
    EXPECT_EQ(ReadFile(folder.File("b.txt")), kHeader);
}

TEST_F(TraceText, TheStreamHasNoHeaderAndCanCountFromItsStart) {
    // Sets the start of the stream's time. Opening with true makes times count from here, so the
    // step at period 150 is written as 50 periods, cks(0x32) and 2.980 uS.
    manager.GetTime().SetCurrentTime(At(100));
    FileIoData request = Request("s.txt", (1u << TRACE_STEP) | (1u << TRACE_PRINT), 1);
    ASSERT_EQ(Ring(ETPU).OpenTraceStream(request, true), 0);
    EXPECT_EQ(Ring(ETPU).GetStreamKinds(), request.options[0]);
    // Shows that the stream's mask and the ring's kind options are independent: a kind switched
    // off for storage still reaches the stream if it was asked for when opening.
    Ring(ETPU).SetKindOption(TRACE_STEP, false);
    Ring(ETPU).RecordStep(At(150), 0x10, 1);
    Ring(ETPU).RecordTcr1(At(151), 0x20); // not a streamed kind
    // A message with a line break becomes one print record per line. With the TCR1 record that
    // makes the three slots counted below.
    Ring(ETPU).RecordPrint(At(160), 0x14, "a\nb");
    EXPECT_EQ(Ring(ETPU).GetTop(), 3) << "the step was streamed, not stored";
    // A new stream closes the old one.
    FileIoData second = Request("s2.txt", 1u << TRACE_TCR1, 0);
    ASSERT_EQ(Ring(ETPU).OpenTraceStream(second, false), 0);
    // This stream was opened with false, so its time is counted from zero and one period shows as
    // 0.060 uS, although the manager's time is at period 100.
    Ring(ETPU).RecordTcr1(At(1), 0x21);
    // Close before reading, so that the text is complete on disk. Closing also clears the streamed
    // kinds.
    EXPECT_EQ(Ring(ETPU).CloseTraceStream(), 0);
    EXPECT_FALSE(Ring(ETPU).IsStreaming());
    EXPECT_EQ(Ring(ETPU).GetStreamKinds(), 0u);
    EXPECT_EQ(ReadFile(folder.File("s.txt")), "{step,TiuS(2.980),cks(0x32),addr(0x10),thread(0x1),};\n"
                                              "{pri,TiuS(3.576),cks(0x3C),addr(0x14),Msg(\"a\"),};\n"
                                              "{pri,TiuS(3.576),cks(0x3C),addr(0x14),Msg(\"b\"),};\n");
    EXPECT_EQ(ReadFile(folder.File("s2.txt")), "   TCR1          21  0.060 uS               000000001\n");

    FileIoData nowhere = Request("no/such/folder/s.txt", ~0u, 0);
    std::string printed = CaptureScreen([&] { EXPECT_EQ(Ring(ETPU).OpenTraceStream(nowhere, false), 1); });
    EXPECT_NE(printed.find("Unable to open continuous trace dump file for writing"), std::string::npos);
    EXPECT_FALSE(Ring(ETPU).IsStreaming());
}

// A hex target built from its build script records a short run and dumps it through its file operation.
TEST(TraceEndToEnd, AHexTargetDumpsItsTraceInBothForms) {
    setenv("TZ", "UTC", 1);
    tzset();
    win::SetClockSource([] { return kFixedMs; });
    Temp_Folder folder;
    TheSettings().SetProjectFileName(folder.File("Engine.TelvoProject").c_str());
    Top_Obj_Mgr manager;
    // An ASSERT inside a lambda returns from the lambda only. The FindTargetByName check after it
    // is what ends the test if the script didn't build the target, and it shows the captured
    // screen text.
    std::string screen = CaptureScreen(
        [&] { ASSERT_EQ(manager.RunBuildScriptFile(VREX_TEST_DATA_DIR "/Sim12_Full.VrexBuild"), 0); });
    ASSERT_EQ(manager.FindTargetByName("Hex"), 0) << screen;
    Top_Target& hex = *manager.GetTarget(0);
    // Six bytes from 0x1000, so the steps recorded below at 0x1000, 0x1002 and 0x1004 all lie on
    // written program memory.
    uint8_t code[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    uint8_t faults[sizeof code] = {};
    ASSERT_EQ(hex.GetMemMap().vmm_WriteImage(code, sizeof code, SUPV_PROGRAM_SPACE, 0x1000, faults), 0);

    Top_Trace& ring = hex.GetTrace();
    // Times run from 1 to 7 periods in recording order. Events, addresses and texts here must
    // match the two stored files compared at the end, so a change to one needs new expected files.
    ring.RecordStep(At(1), 0x1000, 0);
    Mem_Access_Data read = Access(0x20, SUPV_DATA_SPACE, MEM_READ_32, 0xDEADBEEF, false);
    ring.MemoryAccess(At(2), read, 4);
    ring.RecordDivider();
    ring.RecordStep(At(3), 0x1002, 0);
    Mem_Access_Data write = Access(0x10000, SUPV_DATA_SPACE, MEM_WRITE_8, 0xFE, true);
    ring.MemoryAccess(At(4), write, 8);
    ring.RecordException(At(5), 0x1004, 10);
    ring.RecordPrint(At(6), 0xFFFFFFFF, "checkpoint 1\nall good");
    ring.RecordStep(At(7), 0x1004, 0);

    // Both formats are dumped from the same ring, which works because a dump leaves the records in
    // place.
    for (uint32_t format : {0u, 1u}) {
        FileIoData request;
        const uint32_t options[4] = {0xFFFFFFFF, format, 1, 2};
        // These names have no folder, yet the files are read back from the temporary one: a
        // relative name is resolved against the folder of the project file set above.
        request.SetSaveTraceBuffer(format == 0 ? "hex_viewable.trace" : "hex_parsable.trace", options);
        ASSERT_EQ(hex.DoFileIo(request, false), 0);
    }
    EXPECT_EQ(ReadFile(folder.File("hex_viewable.trace")),
              ReadFile(VREX_TEST_DATA_DIR "/Sim12_Trace_Viewable.txt"));
    EXPECT_EQ(ReadFile(folder.File("hex_parsable.trace")),
              ReadFile(VREX_TEST_DATA_DIR "/Sim12_Trace_Parsable.txt"));
    File_Name remembered;
    bool isSet = false;
    ASSERT_EQ(hex.GetFileName(TRACE_NAME, remembered, isSet, false), 0);
    EXPECT_TRUE(isSet) << "a written trace file is remembered";
    // This test has no fixture to tidy up after it, so it clears the shared project name and clock
    // source itself.
    TheSettings().SetProjectFileName("");
    win::SetClockSource(nullptr);
}

} // namespace
