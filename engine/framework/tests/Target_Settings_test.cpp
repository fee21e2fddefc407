/*
 * Checks the values a target exposes by numeric id, the project file section it saves and loads,
 * and two placeholder targets, one empty and one that only holds hex memory. An access carries an
 * id and a direction in Setting_Access_Data; the target answers the ids it knows and hands others
 * on to the settings. Saving goes to a Recording_Writer that keeps each line as text, and loading
 * takes its commands from a Script_Reader, so no project file is needed. The return code tells
 * whether an id was handled, while the valid flag tells whether the value can be used, and the
 * tests check the two separately.
 */
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Empty_Target.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/framework/trace/Unsuported_Dis_Asm.h"
#include "engine/framework/views/ThreadsPartner.h"
#include "engine/framework/views/Timers_Partner.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Project_Section.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using fakes::CaptureScreen;
using fakes::Command;
using fakes::Recording_Writer;
using fakes::Script_Reader;
using test_target::As;
using test_target::Test_Target;
using test_target::UseTestTargets;

namespace pf = project_file;

// Block masks have one bit for each address space, so bit 1 opens the block to space 1. Reads and
// writes take the plain number 1 instead.
constexpr uint32_t kUserData = 1u << 1;

// Fixture with one test target named Sim in slot 0. UseTestTargets has to come before add_target,
// because As() expects the target to be a Test_Target.
class TargetSettings : public testing::Test {
protected:
    void SetUp() override {
        UseTestTargets(manager);
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    }
    Test_Target& t() { return As(manager, 0); }
    Top_Obj_Mgr manager;
};

TEST_F(TargetSettings, TheBaseAnswersItsOwnIds) {
    // Two different numbers, so a mix-up of the two counters would show. They live on the shared
    // screen and are set back to 0 once they have been read.
    TheScreen().m_behaviorFailures = 4;
    TheScreen().m_scriptFailures = 2;
    struct Case {
        int32_t id;
        const char* text;
    };
    const Case texts[] = {
        {setting_id::TARGET_NAME, "Sim"},
        {setting_id::CURRENT_CHANNEL, "---"},
        {setting_id::ENGINE_NAME, ""},
        {setting_id::REFERENCE_CLOCK, "32768 Hz"},
        {setting_id::FILE_TYPE, "Unknown"},
        {setting_id::COMPILER_TARGET, "Unknown"},
        {setting_id::CLOCK_FREQUENCY, t().GetClockFrequencyText()},
    };
    for (const Case& c : texts) {
        SCOPED_TRACE(c.id);
        // Copied before the access, so the comparison does not depend on a text buffer that the
        // access might rewrite.
        std::string expected = c.text;
        Setting_Access_Data data(c.id, 0);
        EXPECT_EQ(t().vtt_SettingxAccess(data), 0);
        // Has to stop the test here, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(data.text, nullptr);
        EXPECT_EQ(std::string(data.text), expected);
        EXPECT_EQ(data.valid, 1);
    }
    Setting_Access_Data failures(setting_id::BEHAVIOR_FAILURES, 0);
    t().vtt_SettingxAccess(failures);
    EXPECT_EQ(failures.value32, 4u);
    Setting_Access_Data scripts(setting_id::SCRIPT_FAILURES, 0);
    t().vtt_SettingxAccess(scripts);
    EXPECT_EQ(scripts.value32, 2u);
    TheScreen().m_behaviorFailures = 0;
    TheScreen().m_scriptFailures = 0;

    // Writing 1 and then 0 shows that both values get through, whatever the setting was before.
    // Each write is checked in the shared settings and again by a read through the target.
    for (uint32_t bit : {1u, 0u}) {
        Setting_Access_Data write(setting_id::CONTINUOUS_VERIFY, 1);
        write.SetBit1(bit);
        t().vtt_SettingxAccess(write);
        EXPECT_EQ(static_cast<uint32_t>(TheSettings().is(CONTINUOUS_VERIFY_ON)), bit);
        Setting_Access_Data read(setting_id::CONTINUOUS_VERIFY, 0);
        t().vtt_SettingxAccess(read);
        EXPECT_EQ(read.Bit1(), bit);
    }

    // File slots use the same access, with the file slot's own id and the name in data.path. The
    // check looks only for the file name within the path that comes back, so the form of its
    // folder part is left open.
    Setting_Access_Data file(CODE_NAME, 1);
    file.path.set("/tmp/prog.elf");
    EXPECT_EQ(t().vtt_SettingxAccess(file), 0);
    Setting_Access_Data back(CODE_NAME, 0);
    EXPECT_EQ(t().vtt_SettingxAccess(back), 0);
    EXPECT_NE(std::string(back.path.path()).find("prog.elf"), std::string::npos);
}

TEST_F(TargetSettings, OtherIdsGoToTheSettings) {
    Setting_Access_Data unknown(695, 0);
    EXPECT_EQ(t().vtt_SettingxAccess(unknown), 1) << "695 is not a target id; the settings know none";
    Setting_Access_Data program(setting_id::PROGRAM_FILE, 0);
    EXPECT_EQ(t().vtt_SettingxAccess(program), 0);
    // A write of a read-only base id is handed on as well.
    Setting_Access_Data name(setting_id::TARGET_NAME, 1);
    // The name can be read through this id but not written. The settings don't take the write
    // either, so the result is 1, whereas the write of TICKS below is swallowed with result 0.
    EXPECT_EQ(t().vtt_SettingxAccess(name), 1);
    Setting_Access_Data ticks(setting_id::TICKS, 1);
    EXPECT_EQ(t().vtt_SettingxAccess(ticks), 0) << "ignored, not handed on";
}

TEST_F(TargetSettings, TheHardwareGoModeRefusalWarns) {
    Setting_Access_Data read(setting_id::HW_GO_MODE, 0);
    t().vtt_SettingxAccess(read);
    EXPECT_EQ(read.Bit1(), 0u);
    Setting_Access_Data write(setting_id::HW_GO_MODE, 1);
    write.SetBit1(1);
    // The write is reported as handled with 0 although the mode is not changed. The warning and
    // the unchanged GetHwGoMode() are the only signs of the refusal.
    std::string printed = CaptureScreen([&] { EXPECT_EQ(t().vtt_SettingxAccess(write), 0); });
    EXPECT_NE(printed.find("Unable to set the hardware go mode"), std::string::npos) << printed;
    EXPECT_EQ(t().GetHwGoMode(), 0);
}

// ---- Memory values ------------------------------------------------------------------------------

class MemoryIds : public testing::Test {
protected:
    // Makes one block at 0 to 0xFF, open to space 1 only, and puts the bytes 1 to 16 at 0x40. The
    // byte at 0x40 + n is therefore n + 1, which lets each expected value in the tests be read off
    // from its address.
    void SetUp() override {
        ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Hex"), 0);
        Mem_Map_Sim* map = target().GetMemMap().vmm_GetSimMap();
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->AddMemBlockWithStorage(0, 0xFF, "Ram", kUserData), 0);
        uint8_t bytes[16];
        for (uint8_t n = 0; n < 16; ++n) {
            bytes[n] = static_cast<uint8_t>(n + 1);
        }
        uint8_t faults[16] = {};
        ASSERT_EQ(map->vmm_WriteImage(bytes, 16, 1, 0x40, faults), 0);
    }
    Top_Target& target() { return *manager.GetTarget(0); }
    // The address space travels in data.index. The access must return 0 even where there is no
    // memory, so callers look at the valid flag of the returned data to learn whether the read
    // worked.
    Setting_Access_Data Read(int32_t id, uint32_t address, int32_t space = 1) {
        Setting_Access_Data data(id, 0);
        data.address = address;
        data.index = space;
        EXPECT_EQ(target().vtt_SettingxAccess(data), 0);
        return data;
    }
    Top_Obj_Mgr manager;
};

TEST_F(MemoryIds, ValuesAreAssembledMostSignificantByteFirst) {
    ASSERT_EQ(target().GetByteOrder(), 0);
    EXPECT_EQ(Read(setting_id::MEMORY_8, 0x40).value8, 0x01);
    EXPECT_EQ(Read(setting_id::MEMORY_16, 0x40).value16, 0x0102);
    EXPECT_EQ(Read(setting_id::MEMORY_32, 0x40).value32, 0x01020304u);
    Setting_Access_Data wide = Read(setting_id::MEMORY_64, 0x40);
    // Wide values are arrays of 32-bit words with the most significant word first: word 0 holds
    // the bytes at 0x40 to 0x43 and word 1 those at 0x44 to 0x47. In the same way the last word of
    // the 128-bit value comes from 0x4C to 0x4F, which hold 0x0D to 0x10.
    EXPECT_EQ(wide.value64[0], 0x01020304u);
    EXPECT_EQ(wide.value64[1], 0x05060708u);
    Setting_Access_Data widest = Read(setting_id::MEMORY_128, 0x40);
    EXPECT_EQ(widest.value128[0], 0x01020304u);
    EXPECT_EQ(widest.value128[3], 0x0D0E0F10u);
    EXPECT_EQ(widest.valid, 1);

    Setting_Access_Data write(setting_id::MEMORY_16, 1);
    write.address = 0x80;
    write.index = 1;
    write.value16 = 0xBEEF;
    EXPECT_EQ(target().vtt_SettingxAccess(write), 0);
    uint8_t bytes[2] = {};
    uint8_t faults[2] = {};
    // Reads the raw bytes back instead of using the id again. A write and a read that both swapped
    // the bytes would otherwise cancel out.
    ASSERT_EQ(target().GetMemMap().vmm_ReadImage(0x80, 2, 1, bytes, faults), 0);
    EXPECT_EQ(bytes[0], 0xBE);
    EXPECT_EQ(bytes[1], 0xEF);
    Setting_Access_Data wide8(setting_id::MEMORY_64, 1);
    wide8.address = 0x90;
    wide8.index = 1;
    wide8.value64[0] = 0x11223344;
    wide8.value64[1] = 0x55667788;
    target().vtt_SettingxAccess(wide8);
    // The second word of a 64-bit write at 0x90 must land four bytes on, at 0x94.
    EXPECT_EQ(Read(setting_id::MEMORY_32, 0x94).value32, 0x55667788u);
}

TEST_F(MemoryIds, AccessesOutsideTheMemoryAreInvalid) {
    // Four bytes from 0xFE would end at 0x101, but the block ends at 0xFF. One byte outside is
    // enough to make the whole value invalid.
    EXPECT_EQ(Read(setting_id::MEMORY_32, 0xFE).valid, 0) << "runs past the block";
    EXPECT_EQ(Read(setting_id::MEMORY_8, 0x40, 2).valid, 0) << "no block in that space";
    // A space out of range is brought to the nearest end of 0 to 7 and not refused. Neither 7 nor
    // 0 has a block here, so both reads come back invalid.
    EXPECT_EQ(Read(setting_id::MEMORY_8, 0x40, 9).valid, 0) << "clamped to space 7";
    EXPECT_EQ(Read(setting_id::MEMORY_8, 0x40, -3).valid, 0) << "clamped to space 0";
}

// ---- The placeholder targets --------------------------------------------------------------------

TEST(PlaceholderTargets, TheEmptyTargetHasNothingAndDoesNothing) {
    Top_Obj_Mgr manager;
    // No target has been added, yet GetTarget gives the manager's empty target for an index it
    // does not have, not a null pointer. Code that walks the targets can therefore call methods on
    // the result without a null check.
    Top_Target& empty = *manager.GetTarget(77);
    EXPECT_EQ(&empty, &manager.GetEmptyTarget());
    EXPECT_EQ(empty.GetTargetIndex(), NO_TARGET);
    EXPECT_EQ(empty.GetPartnerId(), Empty_Target::PARTNER_ID);
    EXPECT_FALSE(empty.HasScript());
    EXPECT_EQ(empty.GetTimersPartner(), nullptr);
    EXPECT_EQ(empty.GetWatchVariables(), nullptr);
    EXPECT_EQ(empty.GetThreadsPartner(), nullptr);
    int32_t stop = STOP_RUNNING;
    EXPECT_EQ(empty.Step(stop), 0);
    // Step reports success but leaves the stop reason as it was, so a run that includes this
    // target is not ended by it.
    EXPECT_EQ(stop, STOP_RUNNING);
    Setting_Access_Data data(setting_id::TARGET_NAME, 0);
    EXPECT_EQ(empty.vtt_SettingxAccess(data), 1);

    // The bytes and fault flags hold values that an access would be likely to change, which lets
    // the checks below see that the failed read and write left them alone.
    uint8_t bytes[4] = {1, 2, 3, 4};
    uint8_t faults[4] = {7, 7, 7, 7};
    EXPECT_EQ(empty.GetMemMap().vmm_ReadImage(0, 4, 0, bytes, faults), 1);
    EXPECT_EQ(empty.GetMemMap().vmm_WriteImage(bytes, 4, 0, 0, faults), 1);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(faults[0], 7) << "nothing touched";
    Mem_Access_Data request{};
    request.address = 0x10;
    request.kind = 5;
    request.data32 = 0xABCD;
    empty.GetMemMap().vmm_MemAccess(request);
    // A request has no return code. The data it came with is still there and no bus fault is
    // raised, so a caller can't tell from busFault that nobody answered.
    EXPECT_EQ(request.data32, 0xABCDu);
    EXPECT_EQ(request.busFault, 0) << "left unanswered";
}

TEST(PlaceholderTargets, TheHexOnlyTargetNamesItsSpacesAndStepsNowhere) {
    Top_Obj_Mgr manager;
    fakes::UseScriptDoubles(manager);
    ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Hex"), 0);
    Top_Target& hex = *manager.GetTarget(0);
    ASSERT_NE(dynamic_cast<Sim12_Target*>(&hex), nullptr);
    EXPECT_TRUE(hex.HasScript());
    EXPECT_EQ(hex.GetMemMap().GetPartnerId(), Sim12_Target::MEMORY_PARTNER_ID);
    // The position in this table is the number of the address space, from 0 to 7.
    const char* expected[] = {"Unused", "User Data Space",       "User Program Space",       "Unused",
                              "Unused", "Supervisor Data Space", "Supervisor Program Space", "Unused"};
    for (int32_t space = 0; space < 8; ++space) {
        const char* name = nullptr;
        bool usable = true;
        EXPECT_EQ(hex.vtt_GetAddressSpaceName(space, name, usable), 0);
        EXPECT_STREQ(name, expected[space]);
        // An unused space still has a name and returns 0; it is the usable flag that sets it
        // apart. The flag starts as true in each round, so a false must have been written by the
        // call.
        EXPECT_EQ(usable, std::strcmp(expected[space], "Unused") != 0) << space;
    }
    const char* name = "kept";
    bool usable = true;
    // 8 is the first number past the table. The call returns 1 and must not touch the name, so a
    // caller's default stays in place.
    EXPECT_EQ(hex.vtt_GetAddressSpaceName(8, name, usable), 1);
    EXPECT_STREQ(name, "kept");
    Time96 before = hex.GetTime();
    int32_t stop = STOP_RUNNING;
    EXPECT_EQ(hex.Step(stop), 0);
    // The step succeeds without using any time, so simulated time does not advance on this target.
    EXPECT_EQ(hex.GetTime(), before);
}

// ---- The TOP_TARGET section ---------------------------------------------------------------------

bool Has(const fakes::Log& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Position of the first line that is equal, or lines.size() if there is none. An absent line
// therefore sorts after the present ones, so an order check needs a Has() check as well to mean
// anything.
size_t Where(const fakes::Log& lines, const std::string& line) {
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST_F(TargetSettings, SavesItsSectionInOrder) {
    t().SetFileName(CODE_NAME, "/tmp/vrex_code.elf");
    t().SetFileName(MASTER_BEHAVIOR_NAME, "/tmp/old.bv");
    // Timer 2 gets a start address that differs from the default, so its saved line can be
    // recognised: 0x44 is 68, written as u32 690 2 68.
    Run_Timer timer;
    timer.index = 2;
    timer.startAddress = 0x44;
    t().vtt_SetTimer(timer);
    Recording_Writer writer;
    t().SaveSettings(writer);
    const fakes::Log& lines = writer.lines;
    ASSERT_FALSE(lines.empty());
    // Each recorded line has the kind, the id, an index and the value. The start and end lines
    // have to enclose all the rest, which is why the first and last line are compared.
    EXPECT_EQ(lines.front(), "start 4 0");
    EXPECT_EQ(lines.back(), "end 4 0");
    EXPECT_TRUE(Has(lines, "string 645 0 /tmp/vrex_code.elf"));
    // Compares only the start of each line, so id 651 is found whatever name would follow it.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("string 651", 0) == 0; }),
              0)
        << "the master behaviour file is never saved";
    EXPECT_TRUE(Has(lines, "u32 583 0 1342177279")); // the test instruction 0x4FFFFFFF
    EXPECT_TRUE(Has(lines, "u32 634 0 8"));          // tab spaces
    EXPECT_TRUE(Has(lines, "u32 697 0 0"));          // angle delta cycle
    EXPECT_TRUE(Has(lines, "u32 698 2 500"));        // absolute hundredths
    EXPECT_TRUE(Has(lines, "u32 699 0 1"));          // last angle command: delta
    EXPECT_TRUE(Has(lines, "u32 641 0 4294967295")); // channel group 0: all
    // The channel is saved as a mask with a single bit: channel 1 is 1 << 1 = 2. Loading turns it
    // back into a channel number.
    EXPECT_TRUE(Has(lines, "u32 642 0 2"));          // duplex channel 1
    EXPECT_TRUE(Has(lines, "u32 690 2 68"));
    // 35 is the highest timer index. The loading test uses 36 as the first one that does not
    // exist.
    EXPECT_TRUE(Has(lines, "u32 691 35 8192"));
    // These lines were all found above, so the comparisons really test the order and don't pass on
    // an absent line.
    EXPECT_LT(Where(lines, "u32 583 0 1342177279"), Where(lines, "u32 634 0 8"));
    EXPECT_LT(Where(lines, "u32 634 0 8"), Where(lines, "u32 697 0 0"));
    EXPECT_LT(Where(lines, "u32 642 0 2"), Where(lines, "u32 690 2 68"));
}

TEST_F(TargetSettings, LoadsItsSectionAndStopsAtItsEnd) {
    // The ids are the decimal ones of the saving test in hex: 0x27A is 634, 0x2B2 is 690 and 0x2B9
    // is 697. For the delta angle the middle number picks the part: 0 is the cycle and 1 the
    // tooth. The tab width of 9 after the end command belongs to whatever follows the section and
    // must not be read.
    Script_Reader reader({
        {CMD_SET_U32, {0x27A, 0, 0}, ""},  // tab spaces 0: ignored
        {CMD_SET_U32, {0x27A, 0, 21}, ""}, // 21: ignored
        {CMD_SET_U32, {0x27A, 0, 4}, ""},
        {CMD_SET_U32, {0x2B2, 7, 0x120}, ""},
        {CMD_SET_U32, {0x2B3, 36, 0x999}, ""}, // no such timer
        {CMD_SET_U32, {0x2B9, 1, 3}, ""},
        {CMD_SET_U32, {0x2BB, 0, 0}, ""},
        {CMD_SET_U32, {0x281, 40, 0x5}, ""}, // clamped to group 11
        {CMD_SET_U32, {0x27F, 0, 1}, ""},    // no logic-analyzer data: ignored
        {CMD_SET_U32, {0x9999, 0, 1}, ""},   // unknown
        {CMD_SET_STRING, {SCRIPT_NAME, 0}, "-"},
        {CMD_END_OBJECT_SETTINGS, {pf::TOP_TARGET, 0}, ""},
        {CMD_SET_U32, {0x27A, 0, 9}, ""},
    });
    std::string printed = CaptureScreen([&] { EXPECT_EQ(t().LoadSettings(reader), 0); });
    // The empty output also shows that the ignored lines, among them the unknown id 0x9999, are
    // passed over without a message.
    EXPECT_EQ(printed, "") << "a script named - is no script";
    // One command is left, the one behind the end of the section. The tab width of 4 confirms it:
    // 0 and 21 were out of range and 9 was never reached.
    EXPECT_EQ(reader.Remaining(), 1u);
    EXPECT_EQ(t().GetTabSpaces(), 4);
    EXPECT_EQ(t().PeekTimer(7).startAddress, 0x120u);
    Target_Angle delta;
    int32_t last = 0;
    t().vtt_GetGotoAngle(RUN_TO_ANGLE_DELTA, delta, last);
    EXPECT_EQ(delta.tooth, 3);
    // The 0 stored under 0x2BB stands for the absolute command; the saving test has 1 there for
    // delta.
    EXPECT_EQ(last, RUN_TO_ANGLE_ABS);
    EXPECT_EQ(t().GetChannelGroup(11), 0x5u);
}

TEST_F(TargetSettings, TheEndOfTheSectionLoadsTheScriptUnlessItIsNamedMinus) {
    test_target::Temp_Folder folder;
    // Both files are created, empty. When the one named - is not loaded, that must be due to its
    // name and not to a missing file.
    for (const char* name : {"-", "main.script"}) {
        std::FILE* file = std::fopen(folder.File(name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    struct Case {
        const char* name;
        bool loaded;
    };
    // The case that loads nothing comes first. Both cases share one target, so a script loaded
    // earlier could hide whether the second section was ignored.
    for (const Case& c : {Case{"-", false}, Case{"main.script", true}}) {
        SCOPED_TRACE(c.name);
        Script_Reader reader({
            {CMD_SET_STRING, {SCRIPT_NAME, 0}, folder.File(c.name)},
            {CMD_END_OBJECT_SETTINGS, {pf::TOP_TARGET, 0}, ""},
        });
        EXPECT_EQ(t().LoadSettings(reader), 0);
        File_Name loaded;
        // vtp_GetFileName returns 0 when the script has a file, so this compares having a script
        // with what the case expects.
        EXPECT_EQ(t().GetScript().vtp_GetFileName(loaded, false) == 0, c.loaded);
    }
}

TEST_F(TargetSettings, ASectionForAMissingTargetIsSkippedWithAWarning) {
    // The section holds another one inside it. Skipping must not take the end of the inner
    // TOP_MEMORY section for its own end, and it must leave the start of the next target's section
    // unread.
    Script_Reader reader({
        {CMD_SET_U32, {0x27A, 0, 4}, ""},
        {CMD_START_OBJECT_SETTINGS, {pf::TOP_MEMORY, 0}, ""},
        {CMD_END_OBJECT_SETTINGS, {pf::TOP_MEMORY, 0}, ""},
        {CMD_END_OBJECT_SETTINGS, {pf::TOP_TARGET, 0}, ""},
        {CMD_START_OBJECT_SETTINGS, {pf::TOP_TARGET, 1}, ""},
    });
    // Only slot 0 is filled, so index 3 gives the empty target. It consumes the section and
    // returns 0, which lets the rest of a project file load.
    std::string printed = CaptureScreen([&] { EXPECT_EQ(manager.GetTarget(3)->LoadSettings(reader), 0); });
    EXPECT_NE(printed.find("Bad target index encountered."), std::string::npos) << printed;
    EXPECT_EQ(reader.Remaining(), 1u);
    // The tab width of 4 in the skipped section was not applied to target 0, which still has the
    // default of 8.
    EXPECT_EQ(t().GetTabSpaces(), 8);
}

} // namespace

namespace {

TEST_F(TargetSettings, TheTraceSectionNamesTheKindsNotStoredAndTheDuplexChannelComesBack) {
    Script_Reader reader({
        {CMD_START_OBJECT_SETTINGS, {pf::TOP_TRACE, 0}, ""},
        {CMD_SET_STRING, {pf::DIS, 0}, "STEP"}, // keywords ignore case
        {CMD_SET_STRING, {pf::DIS, 0}, "ev_clr"},
        {CMD_SET_STRING, {pf::SEARCH_LIST, 0}, "div"}, // not a DIS line
        {CMD_END_OBJECT_SETTINGS, {pf::TOP_TRACE, 0}, ""},
        {CMD_SET_U32, {0x282, 0, 0x10}, ""}, // duplex channel 4
        {CMD_SET_U32, {0x282, 0, 0x30}, ""}, // two channels: ignored
        {CMD_END_OBJECT_SETTINGS, {pf::TOP_TARGET, 0}, ""},
    });
    EXPECT_EQ(t().LoadSettings(reader), 0);
    // A set bit means that the kind is stored. The section named step, bit 0, and ev_clr, bit 11,
    // so these two are cleared and the others stay set. The search list line with div changes
    // nothing.
    EXPECT_EQ(t().GetTrace().GetOptions(), ~((1u << 0) | (1u << 11)));
    // 0x10 has only bit 4 set, which gives channel 4. 0x30 has bits 4 and 5 set and names no
    // single channel, so the earlier 4 is kept.
    EXPECT_EQ(t().GetDuplexChannel(), 4);

    Recording_Writer writer;
    t().SaveSettings(writer);
    const fakes::Log& lines = writer.lines;
    int32_t start = Where(lines, "start 10 0");
    ASSERT_GE(start, 0);
    // Where() gives lines.size() for an absent line, which the check above lets through. This one
    // fails then, and it also makes sure that the three lines after the start exist before they
    // are indexed.
    ASSERT_LT(static_cast<size_t>(start) + 3, lines.size());
    // The keyword was loaded as STEP but is saved in lower case, and the kinds come out in the
    // order of their bits.
    EXPECT_EQ(lines[static_cast<size_t>(start) + 1], "string 762 0 step");
    EXPECT_EQ(lines[static_cast<size_t>(start) + 2], "string 762 0 ev_clr");
    EXPECT_EQ(lines[static_cast<size_t>(start) + 3], "end 10 0");
    EXPECT_EQ(lines[lines.size() - 2], "end 10 0") << "the trace section closes the target's section";
    EXPECT_TRUE(Has(lines, "u32 642 0 16"));

    // A section cut short leaves every kind stored again except those named so far.
    Script_Reader cut({{CMD_SET_STRING, {pf::DIS, 0}, "run"}});
    // There is no end command, so the reader runs dry and the result is 1.
    EXPECT_EQ(t().GetTrace().RestoreSettings(cut), 1);
    // Only run, bit 16, is cleared. The bits of step and ev_clr, cleared by the section loaded
    // before, are set again, so each restore starts from all kinds and not from the current
    // options.
    EXPECT_EQ(t().GetTrace().GetOptions(), ~(1u << 16));
}

} // namespace

namespace {

TEST_F(TargetSettings, TheStartupScriptOfTheSectionRunsAtOnceInTheTarget) {
    test_target::Temp_Folder folder;
    std::string path = folder.File("boot.Script");
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // The unsupported wait_time stands between two prints, so the second print shows that the
    // script goes on after the refused command.
    std::fputs("print(\"one\");\nwait_time(10.0);\nprint(\"two\");\n", file);
    std::fclose(file);
    Script_Reader reader({
        {CMD_SET_STRING, {SCRIPT_STARTUP, 0}, path},
        {CMD_END_OBJECT_SETTINGS, {pf::TOP_TARGET, 0}, ""},
    });
    // The script is read as it stands, without the C preprocessor.
    int32_t preprocess = TheSettings().is(IDE_USE_GNU_CPP);
    // The setting is put back before the assertions, so a failing ASSERT, which leaves the test at
    // once, can't pass the changed value on to later tests.
    TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
    std::string printed = CaptureScreen([&] { EXPECT_EQ(t().LoadSettings(reader), 0); });
    TheSettings().SetIs(IDE_USE_GNU_CPP, preprocess);
    // The target keeps the commands it was given. Two entries mean that both prints reached it and
    // wait_time was stopped before it got there.
    ASSERT_EQ(t().commands.size(), 2u) << printed;
    EXPECT_EQ(t().commands[0].rfind("print ", 0), 0u);
    EXPECT_EQ(t().commands[1].rfind("print ", 0), 0u);
    EXPECT_NE(printed.find("The following command is not supported within a startup script"),
              std::string::npos);

    // Emptied first, so the check at the end speaks only of the missing script: it returns 1,
    // prints a message and runs no command.
    t().commands.clear();
    printed = CaptureScreen([&] { EXPECT_EQ(t().OpenStartupScript(folder.File("none.Script").c_str()), 1); });
    EXPECT_NE(printed.find("Problems encountered reading startup script"), std::string::npos);
    EXPECT_TRUE(t().commands.empty());
}

} // namespace

namespace {

TEST(PlaceholderTargets, TheHexOnlyTargetDisassemblesToHexBytes) {
    Top_Obj_Mgr manager;
    ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Hex"), 0);
    Top_Target& hex = *manager.GetTarget(0);
    auto* map = dynamic_cast<Mem_Map_Sim*>(&hex.GetMemMap());
    ASSERT_NE(map, nullptr);
    // The block takes a mask, so the code space is shifted into a bit, while the write below takes
    // the space number itself.
    ASSERT_EQ(map->AddMemBlockWithStorage(0x1000, 0x1FFF, "Code", 1u << Unsuported_Dis_Asm::CODE_SPACE), 0);
    // Nine bytes, one more than the widest unit. If a width of 9 were not cut to 8, the last byte
    // 05 would show up in the text.
    uint8_t code[] = {0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02, 0x03, 0x04, 0x05};
    uint8_t faults[sizeof code] = {};
    ASSERT_EQ(map->vmm_WriteImage(code, sizeof code, Unsuported_Dis_Asm::CODE_SPACE, 0x1000, faults), 0);
    auto* dis = dynamic_cast<Unsuported_Dis_Asm*>(&hex.GetDisAsm());
    ASSERT_NE(dis, nullptr);
    struct Case {
        int32_t width;
        uint32_t address;
        const char* address_text;
        const char* bytes;
        int32_t step;
    };
    const Case cases[] = {
        {2, 0x1000, "1000", "12 34", 2},
        {4, 0x1002, "1002", "AB CD 01 02", 4},
        {0, 0x1000, "1000", "12", 1},                      // widths are kept within 1..8
        {9, 0x1000, "1000", "12 34 AB CD 01 02 03 04", 8}, //
        {2, 0x0FFF, "0FFF", "** **", 2},                   // outside the memory
        {2, 0x12345678, "12345678", "** **", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        dis->SetUnitWidth(c.width);
        Dis_Asm_Data record;
        record.address = c.address;
        EXPECT_EQ(dis->vda_OneOpcode(record), 0);
        EXPECT_STREQ(record.Text(Dis_Asm_Data::T_TEXT), "Unsupported");
        EXPECT_STREQ(record.Text(Dis_Asm_Data::T_ADDRESS), c.address_text);
        EXPECT_STREQ(record.Text(Dis_Asm_Data::T_BYTES), c.bytes);
        EXPECT_STREQ(record.Text(Dis_Asm_Data::T_MODE), "Mode");
        EXPECT_STREQ(record.Text(Dis_Asm_Data::T_SYMBOLS), "Symbols");
        // The step equals the width after it has been limited, also for unreadable memory, so a
        // listing moves on and never stays at one address.
        EXPECT_EQ(record.step, c.step);
        EXPECT_EQ(record.size, c.step);
    }
}

TEST_F(TargetSettings, TheThreadsViewIsTitledByChannelOrFunction) {
    ThreadsPartner* threads = t().GetThreadsPartner();
    ASSERT_NE(threads, nullptr);
    struct Case {
        uint32_t flags;
        const char* title;
    };
    // The view's flags choose the title. Without BY_FUNCTION they give a channel, where 0x25 is 37
    // but is shown as channel 32. With BY_FUNCTION the function number sits from bit 8 up, so 7 <<
    // 8 gives function 7.
    const Case cases[] = {
        {0x05, " ThreadStats: PIN05 [chan=5]"},
        {0x25, " ThreadStats: PIN32 [chan=32]"}, // the serviced channel
        {ThreadsPartner::BY_FUNCTION | (7u << 8), " ThreadStats: function 7"},
    };
    for (const Case& c : cases) {
        Partner_View view;
        view.flags = c.flags;
        EXPECT_STREQ(threads->vtp_GetTitle(view), c.title);
    }
    Partner_View view;
    // A negative count is a code and not a number of lines, so callers have to test for it before
    // they use it as a size.
    EXPECT_EQ(threads->vtp_GetLineCount(view), -3) << "the base target has no statistics";

    Timers_Partner* timers = t().GetTimersPartner();
    ASSERT_NE(timers, nullptr);
    Universal_Access_Data* const* fields = nullptr;
    int32_t count = 0;
    const char* text = nullptr;
    // Starts at -1, so the 0 expected below must have been written by the call.
    int32_t flags = -1;
    EXPECT_EQ(timers->vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
    EXPECT_EQ(count, 96);
    EXPECT_EQ(flags, 0);
    ASSERT_NE(text, nullptr);
    // The layout is checked only at its heading and at one full row, the one for timer F. The rows
    // end in a carriage return and a line feed, and the spacing between the fields is part of the
    // expected text.
    std::string window = text;
    EXPECT_EQ(window.rfind("               Start     Stop", 0), 0u);
    EXPECT_NE(window.find("\r\nF   %000000%  %000000%  %000000%  %000000%  %000000%   %%\r\n"),
              std::string::npos);
}

} // namespace
