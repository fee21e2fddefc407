/*
 * Drives the simulated memory map through its public calls: laying out blocks, setting attributes
 * for each access kind, accessing single items, copying images and writing the report. Two maps
 * sit in slots 0 and 1 of one manager, so a block in one can be docked to the other. Derived
 * fixtures add a fixed layout with known bytes, from which expected values can be worked out by
 * hand. Warnings are checked by capturing stdout. The last tests compare large blocks, stored page
 * by page, with blocks held in one piece.
 */
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include "Mem_Map_Fakes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using memfakes::Capture;
using memfakes::CountOf;
using memfakes::Fake_Mem_Target;

// Block and attribute calls take a mask in which bit n stands for address space n, while accesses
// and FindBlock take the number itself. Space 5 is the Supervisor Data Space.
constexpr uint32_t kSpace5 = 1u << 5;
constexpr uint32_t kAllSpaces = 0xFF;

// The kind comes first here, whereas Set takes the address, the space and then the kind.
Mem_Access_Data Request(uint32_t kind, uint32_t address, int32_t space = 5) {
    Mem_Access_Data r;
    r.Set(address, space, kind);
    return r;
}

// The report as text, written to a temporary file that goes away with it.
std::string ReportOf(Mem_Map_Sim& map, int32_t* result = nullptr) {
    FILE* file = std::tmpfile();
    // With no path and an open stream the map writes to that stream and leaves it open, which the
    // rewind and the reading below depend on. The result is 0 for a sound map and 1 when an error
    // was found.
    int32_t rc = map.WriteReport(nullptr, file);
    if (result) {
        *result = rc;
    }
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

// Fixture with two maps that share one target and one manager. The helpers use space 5 unless told
// otherwise, and a test lays out its own blocks.
class SimMap : public testing::Test {
protected:
    SimMap() {
        manager.SetMemMap(0, &map);
        manager.SetMemMap(1, &other);
        map.SetTargetLink(&target);
        other.SetTargetLink(&target);
    }
    // Runs before the members are destroyed. The maps go first, being declared last, so their
    // slots are emptied while the manager still exists and it is not left with their addresses.
    ~SimMap() override {
        manager.SetMemMap(0, nullptr);
        manager.SetMemMap(1, nullptr);
    }

    // Drops the return code and hands back the finished request, so that a test can look at data,
    // marks and wait states together.
    Mem_Access_Data Access(Mem_Map_Sim& m, uint32_t kind, uint32_t address, int32_t space = 5) {
        Mem_Access_Data r = Request(kind, address, space);
        m.vmm_MemAccess(r);
        return r;
    }
    uint32_t Read32(uint32_t address, int32_t space = 5) {
        return Access(map, MEM_READ_32, address, space).data32;
    }
    void Write32(Mem_Map_Sim& m, uint32_t address, uint32_t value, int32_t space = 5) {
        Mem_Access_Data r = Request(MEM_WRITE_32, address, space);
        r.data32 = value;
        m.vmm_MemAccess(r);
    }
    std::vector<uint8_t> Image(Mem_Map_Sim& m, uint32_t address, uint32_t length, int32_t space = 5) {
        // Both buffers start as 0xEE, so a byte the map failed to deliver does not pass for a
        // zero. The read must also succeed, which means that tests of failing images call
        // vmm_ReadImage themselves.
        std::vector<uint8_t> bytes(length, 0xEE);
        std::vector<uint8_t> faults(length, 0xEE);
        EXPECT_EQ(m.vmm_ReadImage(address, length, space, bytes.data(), faults.data()), 0);
        return bytes;
    }
    // Takes the bytes by value because vmm_WriteImage gets a writable buffer and may change it, as
    // it does for a 24-bit dock. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void Fill(Mem_Map_Sim& m, uint32_t address, std::vector<uint8_t> bytes, int32_t space = 5) {
        std::vector<uint8_t> faults(bytes.size());
        ASSERT_EQ(m.vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()), space, address,
                                   faults.data()),
                  0);
    }

    Top_Obj_Mgr manager;
    Fake_Mem_Target target;
    Mem_Map_Sim map{manager, 0, 0x10000, 0};
    Mem_Map_Sim other{manager, 1, 0x10000, 0};
};

// ---- Layout ----------------------------------------------------------------------------------------

TEST_F(SimMap, RangesMustRunFromAWordStartToAWordEnd) {
    struct Case {
        uint32_t first;
        uint32_t last;
        const char* warning;
    };
    const Case cases[] = {
        {0x2000, 0x1FFF, "start address greater than the stop address"},
        {0x1002, 0x1FFF, "without a double-even start address has been encountered:  "},
        {0x1000, 0x1FFE, "without a double-odd stop address has been encountered:  "},
    };
    // A block must start on a multiple of 4 and end one byte before one. Each case breaks a single
    // rule, and both ways of adding a block must refuse it with the same warning.
    for (const Case& c : cases) {
        std::string out =
            Capture([&] { EXPECT_EQ(map.AddMemBlockWithStorage(c.first, c.last, "Bad", kSpace5), 1); });
        EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        EXPECT_NE(out.find("Bad"), std::string::npos);
        std::string plain =
            Capture([&] { EXPECT_EQ(map.AddMemBlock(c.first, c.last, "Bad", kSpace5, nullptr), 1); });
        EXPECT_NE(plain.find(c.warning), std::string::npos);
    }
    // A refused block leaves nothing behind. Looking up an address that no block covers gives a
    // block marked isNull instead of failing.
    EXPECT_EQ(map.GetRegisteredCount(), 0);
    EXPECT_TRUE(map.FindBlock(5, 0x1000).isNull);
    // One word, 0x1000 to 0x1003, is the least a block can hold.
    EXPECT_EQ(map.AddMemBlockWithStorage(0x1000, 0x1003, "Smallest", kSpace5), 0);
}

TEST_F(SimMap, NamesAreUniqueRegardlessOfCase) {
    ASSERT_EQ(map.AddMemBlockWithStorage(0, 0xFF, "Ram", kSpace5), 0);
    // Range and space both differ from the first block, so only the name, compared without regard
    // to case, can cause the refusal. Names are unique in the whole map, not per space.
    std::string out =
        Capture([&] { EXPECT_EQ(map.AddMemBlockWithStorage(0x100, 0x1FF, "RAM", 1u << 6), 1); });
    EXPECT_NE(
        out.find(
            "An attempt was detected to give the following name to two different memory blocks in the same "
            "target. RAM"),
        std::string::npos)
        << out;
    // A missing name and an empty one are refused as well.
    EXPECT_EQ(map.AddMemBlock(0x100, 0x1FF, nullptr, kSpace5, nullptr), 1);
    EXPECT_EQ(map.AddMemBlock(0x100, 0x1FF, "", kSpace5, nullptr), 1);
    EXPECT_EQ(map.GetRegisteredCount(), 1);
}

TEST_F(SimMap, OverlapIsRefusedAndLeavesNoTrace) {
    // Shares only 0x1800 to 0x1FFF with the block tried next, and only in space 6.
    ASSERT_EQ(map.AddMemBlockWithStorage(0x1000, 0x1FFF, "Code", 1u << 6), 0);
    // Space 5 would take it; space 6 overlaps. Nothing of it may stay behind in space 5 or the registry.
    std::string out =
        Capture([&] { EXPECT_EQ(map.AddMemBlockWithStorage(0x1800, 0x27FF, "Both", kSpace5 | 1u << 6), 1); });
    EXPECT_NE(out.find("An attempt to create an overlapping memory block has been detected Both"),
              std::string::npos);
    EXPECT_TRUE(map.FindBlock(5, 0x2000).isNull);
    EXPECT_EQ(map.GetRegisteredCount(), 1);
    // Had the half for space 5 been kept, this call would find the name and return 0.
    Capture([&] { EXPECT_EQ(map.SetBlockAttr("Both", kSpace5, MEM_ALL_KINDS, BLOCK_ATTR_BUS_FAULT), 1); });
    // The name and the range are free again.
    EXPECT_EQ(map.AddMemBlockWithStorage(0x1800, 0x27FF, "Both", kSpace5), 0);
    EXPECT_STREQ(map.FindBlock(5, 0x2000).name, "Both");
}

TEST_F(SimMap, ASimBlockInsideABlankBlockSplitsIt) {
    ASSERT_EQ(map.AddMemBlock(0, 0xFFFFFFFF, "Unused", kAllSpaces, nullptr), 0);
    // Set before the split, so both remaining pieces must take the fill word over from the block
    // they came from.
    ASSERT_EQ(map.SetBlockOffData(map.FindBlock(5, 0).name, kSpace5, 0xA5A5A5A5), 0);
    ASSERT_EQ(map.AddMemBlockWithStorage(0x1000, 0x1FFF, "Ram", kSpace5), 0);
    ASSERT_EQ(map.AddMemBlockWithStorage(0, 0xFF, "Low", 1u << 6), 0);

    // Taking 0x1000 to 0x1FFF out of the blank block leaves 0 to 0xFFF and 0x2000 to 0xFFFFFFFF,
    // both still called "Unused". After a split one name can therefore stand for several blocks in
    // the same space.
    const Mem_Block& lower = map.FindBlock(5, 0xFFF);
    const Mem_Block& ram = map.FindBlock(5, 0x1000);
    const Mem_Block& higher = map.FindBlock(5, 0x2000);
    EXPECT_EQ(lower.first, 0u);
    EXPECT_EQ(lower.last, 0xFFFu);
    EXPECT_STREQ(lower.name, "Unused");
    EXPECT_TRUE(Mem_Map_Sim::IsBlank(lower));
    EXPECT_EQ(lower.fillWord, 0xA5A5A5A5u);
    EXPECT_STREQ(ram.name, "Ram");
    EXPECT_EQ(higher.first, 0x2000u);
    EXPECT_EQ(higher.last, 0xFFFFFFFFu);
    EXPECT_EQ(higher.fillWord, 0xA5A5A5A5u);
    // A block that starts where the blank range starts leaves only the higher remainder.
    EXPECT_STREQ(map.FindBlock(6, 0).name, "Low");
    EXPECT_EQ(map.FindBlock(6, 0x100).first, 0x100u);
    EXPECT_EQ(map.FindBlock(6, 0x100).last, 0xFFFFFFFFu);

    const std::string report = ReportOf(map);
    const size_t space5 = report.find("Supervisor Data Space");
    // The search starts at the heading of space 5, because the other spaces list a block named
    // "Unused" too. Blocks must follow each other by address.
    const size_t a = report.find("      Block Unused from 00000000 to 00000FFF, Type  Blank [Pass]", space5);
    const size_t b = report.find("      Block Ram from 00001000 to 00001FFF, Type    Sim [Pass]", space5);
    const size_t c = report.find("      Block Unused from 00002000 to FFFFFFFF, Type  Blank [Pass]", space5);
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << report;
}

TEST_F(SimMap, TheRegistryHoldsAThousandBlocks) {
    // Block i covers 16 * i to 16 * i + 15. A thousand of them end at 0x3E7F, so the extra block
    // at 0x10000 overlaps nothing and only the limit can refuse it. The mask 2 is space 1 again.
    for (uint32_t i = 0; i < Mem_Map_Sim::MAX_BLOCKS; ++i) {
        ASSERT_EQ(map.AddMemBlock(16 * i, 16 * i + 15, ("B" + std::to_string(i)).c_str(), 1u << 1, nullptr),
                  0);
    }
    std::string out = Capture([&] { EXPECT_EQ(map.AddMemBlockWithStorage(0x10000, 0x1000F, "More", 2), 1); });
    EXPECT_NE(out.find("The maximum number of memory blocks has been exceeded."), std::string::npos);
}

TEST_F(SimMap, ASpacePastTheBlockLimitThroughSplitsFailsTheReportWithoutEndingTheProgram) {
    ASSERT_EQ(map.AddMemBlock(0, 0xFFFFFFFF, "Back", kAllSpaces, nullptr), 0);
    // Each block in the middle of the remainder leaves a blank piece below it: two blocks per name.
    for (uint32_t i = 0; i < 500; ++i) {
        // S0 takes 16 to 31, S1 48 to 63 and so on. Space 5 ends up with 500 blocks, 500 blank
        // pieces below them and one remainder, 1001 in all, while the registry counts only 501
        // names. Every call here succeeds, and the limit shows first in the report.
        ASSERT_EQ(
            map.AddMemBlockWithStorage(32 * i + 16, 32 * i + 31, ("S" + std::to_string(i)).c_str(), kSpace5),
            0);
    }
    int32_t result = 0;
    std::string report;
    std::string out = Capture([&] { report = ReportOf(map, &result); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("Maximumum number of memory blocks exceeded Supervisor Data Space"), std::string::npos)
        << out;
    EXPECT_NE(report.find("ERROR: Maximumum number of memory blocks exceeded"), std::string::npos);
    // The other spaces are still checked.
    EXPECT_NE(report.find("Address Space: Supervisor Program Space"), std::string::npos);
}

// ---- Attributes ------------------------------------------------------------------------------------

TEST_F(SimMap, AttributesNeedAKnownNameInEverySpaceAsked) {
    ASSERT_EQ(map.AddMemBlockWithStorage(0, 0xFF, "Ram", kSpace5), 0);
    std::string out =
        Capture([&] { EXPECT_EQ(map.SetBlockAttr("Nope", kSpace5, 0xFFFF, BLOCK_ATTR_OFF), 1); });
    EXPECT_NE(out.find("The following named memory block could not be located in this target Nope"),
              std::string::npos);
    // The name is found despite its case, but the block exists only in space 5 and not in space 6.
    // All the spaces asked for are checked before anything is changed, as the unaltered handler in
    // space 5 shows.
    out = Capture([&] { EXPECT_EQ(map.SetBlockAttr("ram", kSpace5 | 1u << 6, 0xFFFF, BLOCK_ATTR_OFF), 1); });
    EXPECT_NE(out.find("does not reside in one or more of the specified address space(s)  ram"),
              std::string::npos);
    EXPECT_EQ(map.FindBlock(5, 0).entries[MEM_READ_8].handler,
              Mem_Map_Sim::GetHandlerRow(HANDLER_SIM_READ_8).handler);
}

TEST_F(SimMap, DockSpaceMustNameASingleSpace) {
    ASSERT_EQ(map.AddMemBlock(0, 0xFF, "Win", kSpace5, nullptr), 0);
    // For this attribute the argument is a space mask too: 0x60 has bits 5 and 6 set and so names
    // two spaces, while 0 names none.
    std::string out =
        Capture([&] { EXPECT_EQ(map.SetBlockAttr("Win", kSpace5, 0xFFFF, BLOCK_ATTR_DOCK_SPACE, 0x60), 1); });
    EXPECT_NE(
        out.find("Invalid Dock-destination address space encountered.\nThe destination must be a SINGLE "
                 "space.\n Multiple destinations are not allowed"),
        std::string::npos)
        << out;
    out = Capture([&] { EXPECT_EQ(map.SetBlockAttr("Win", kSpace5, 0xFFFF, BLOCK_ATTR_DOCK_SPACE, 0), 1); });
    EXPECT_NE(out.find("A \"NULL\" destination has been detected"), std::string::npos);
    // With no access kind selected there is nothing to change, so even the bad destination 0x60
    // passes without a message.
    out = Capture([&] { EXPECT_EQ(map.SetBlockAttr("Win", kSpace5, 0, BLOCK_ATTR_DOCK_SPACE, 0x60), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(map.SetBlockAttr("Win", kSpace5, 1u << MEM_READ_32, BLOCK_ATTR_DOCK_SPACE, 0x40), 0);
    // The mask 0x40 is stored as the space number 6, and only for the kind that was selected. The
    // other kinds keep the marker for forwarding in the request's own space.
    EXPECT_EQ(map.FindBlock(5, 0).entries[MEM_READ_32].dockSpace, 6);
    EXPECT_EQ(map.FindBlock(5, 0).entries[MEM_READ_16].dockSpace, DOCK_OWN_SPACE);
}

TEST_F(SimMap, ADockToItsOwnTargetOrIntoACycleIsRefused) {
    ASSERT_EQ(map.AddMemBlock(0, 0xFFF, "Window", kSpace5, nullptr), 0);
    ASSERT_EQ(other.AddMemBlock(0x1000, 0x1FFF, "Back", kSpace5, nullptr), 0);
    std::string out =
        Capture([&] { EXPECT_EQ(map.SetBlockAttr("Window", kSpace5, 0xFFFF, BLOCK_ATTR_DOCK, 0, 0x10), 1); });
    EXPECT_NE(out.find("cannot be docked to the target that holds it Window"), std::string::npos);

    // Window -> other's Back -> Window would forward without end.
    ASSERT_EQ(map.SetBlockAttr("Window", kSpace5, 0xFFFF, BLOCK_ATTR_DOCK, 1, 0x1000), 0);
    // Offsets are added modulo 2^32. Window's 0x10 plus 0x1000 gives 0x1010 in the other map, and
    // 0x1010 plus 0xFFFFF000 gives 0x10 again, which closes the circle.
    out = Capture([&] {
        EXPECT_EQ(other.SetBlockAttr("Back", kSpace5, 0xFFFF, BLOCK_ATTR_DOCK_24, 0, 0xFFFFF000), 1);
    });
    EXPECT_NE(out.find("would forward its accesses into a cycle of docks Back"), std::string::npos) << out;
    EXPECT_FALSE(Mem_Map_Sim::IsDocked(other.FindBlock(5, 0x1000)));

    // Docked into another space, where nothing docks back, it is accepted; moving the dock back is not.
    ASSERT_EQ(map.AddMemBlock(0, 0xFFF, "Other", 1u << 6, nullptr), 0);
    // The space has to be moved before the dock is set. In the opposite order the dock would first
    // lead into space 5 and be refused as above.
    ASSERT_EQ(other.SetBlockAttr("Back", kSpace5, 0xFFFF, BLOCK_ATTR_DOCK_SPACE, 1u << 6), 0);
    EXPECT_EQ(other.SetBlockAttr("Back", kSpace5, 0xFFFF, BLOCK_ATTR_DOCK, 0, 0xFFFFF000), 0);
    Capture([&] {
        // Moving even one access kind back to space 5 would close the circle for that kind. The
        // refusal must leave its old destination, space 6, in place.
        EXPECT_EQ(other.SetBlockAttr("Back", kSpace5, 1u << MEM_READ_8, BLOCK_ATTR_DOCK_SPACE, kSpace5), 1);
    });
    EXPECT_EQ(other.FindBlock(5, 0x1000).entries[MEM_READ_8].dockSpace, 6);
    // An access now ends in target 0's space 6 (a blank block) after one forward each way.
    Mem_Access_Data r = Access(map, MEM_READ_32, 0x10);
    // The read goes from 0x10 in space 5 to 0x1010 in the other map and back to 0x10 in space 6,
    // where a blank block without a fill word of its own reads as all ones.
    EXPECT_EQ(r.data32, 0xFFFFFFFFu);
    EXPECT_FALSE(r.Faulted());
}

TEST_F(SimMap, OffDataReadsBackFromTheHighestSpaceAsked) {
    ASSERT_EQ(map.AddMemBlock(0, 0xFF, "Unused", kSpace5 | 1u << 6, nullptr), 0);
    // The 8-bit form repeats its byte in all four lanes, so 0x3C becomes 0x3C3C3C3C.
    ASSERT_EQ(map.SetBlockOffData8("Unused", kSpace5, 0x3C), 0);
    ASSERT_EQ(map.SetBlockOffData("Unused", 1u << 6, 0x12345678), 0);
    uint32_t word = 0;
    // Here 1 comes back although the word is delivered, unlike the calls that set the data, where
    // 0 means success.
    EXPECT_EQ(map.GetBlockOffData("Unused", kSpace5, word), 1);
    EXPECT_EQ(word, 0x3C3C3C3Cu);
    EXPECT_EQ(map.GetBlockOffData("Unused", kSpace5 | 1u << 6, word), 1);
    EXPECT_EQ(word, 0x12345678u);
    // An unknown name must leave the caller's variable as it was.
    word = 7;
    map.GetBlockOffData("Missing", kSpace5, word);
    EXPECT_EQ(word, 7u);
}

// ---- Report ----------------------------------------------------------------------------------------

TEST_F(SimMap, AnEmptyMapReportsAGapInEverySpace) {
    int32_t result = 0;
    std::string report;
    std::string out = Capture([&] { report = ReportOf(map, &result); });
    EXPECT_EQ(result, 1);
    // The report lists the gap in each of the eight spaces. The screen shows only the first, in
    // FC0, followed by a single line saying that there were more.
    EXPECT_EQ(CountOf(report, "ERROR: Gap found in memory map , address 00000000\n"), 8);
    EXPECT_EQ(CountOf(report, "      Block Empty from 00000000 to FFFFFFFF, Type   Null [Fail]\n"), 8);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // report begins with the text.
    EXPECT_EQ(report.rfind(
                  "\n*******************      START OF MEMORY MAP REPORT    *****************\nTARGET:  T0\n"
                  "   **********  Address Space: FC0                            **********\n",
                  0),
              0u)
        << report;
    EXPECT_NE(report.find("\n*******************        END OF MEMORY MAP REPORT    *****************\n\n"),
              std::string::npos);
    EXPECT_EQ(CountOf(out, "Gap found in memory map "), 1);
    EXPECT_NE(out.find("Gap found in memory map  Address Space FC0 Address 0000"), std::string::npos) << out;
    EXPECT_NE(out.find("More that one error encountered in memory map"), std::string::npos);
}

TEST_F(SimMap, ASoundMapReportsEveryKindOfEveryBlock) {
    ASSERT_EQ(map.AddMemBlock(0, 0xFFFFFFFF, "Unused", kAllSpaces, nullptr), 0);
    ASSERT_EQ(map.AddMemBlockWithStorage(0x1000, 0x1FFF, "Ram", kSpace5), 0);
    // A block without storage splits the blank one as well, which is why the remainder of "Unused"
    // starts at 0x3000 further down.
    ASSERT_EQ(map.AddMemBlock(0x2000, 0x2FFF, "Window", kSpace5, nullptr), 0);
    // Each of these calls alters one access kind, so each must change a single line of the block's
    // listing and leave the rest at the default wait states, 2 for even and 4 for odd addresses.
    ASSERT_EQ(map.SetBlockAttr("Ram", kSpace5, 1u << MEM_READ_16, BLOCK_ATTR_ADDRESS_FAULT), 0);
    ASSERT_EQ(map.SetBlockAttr("Ram", kSpace5, 1u << MEM_WRITE_32, BLOCK_ATTR_TIMING, 3, 7), 0);
    ASSERT_EQ(map.SetBlockAttr("Ram", kSpace5, 1u << MEM_READ_64, BLOCK_ATTR_INTERNAL), 0);
    ASSERT_EQ(map.SetBlockAttr("Window", kSpace5, 0xFFFF, BLOCK_ATTR_DOCK, 1, 0x100), 0);
    int32_t result = 1;
    const std::string report = ReportOf(map, &result);
    EXPECT_EQ(result, 0) << report;
    // The listing runs from kind 2 to kind 15, including the unused 8 and 9. The internal handler
    // has no row in the handler table, so its name prints as nothing between "using" and the
    // comma.
    const char* expected = "      Block Ram from 00001000 to 00001FFF, Type    Sim [Pass]\n"
                           "        Read_8   using Sim_Read_8, [2,4],  Disabled addr fault,\n"
                           "        Read_16  using Sim_Read_16, [2,4],  Enabled addr fault,\n"
                           "        Read_24  using Sim_Read_24, [2,4],  Disabled addr fault,\n"
                           "        Read_32  using Sim_Read_32, [2,4],  Disabled addr fault,\n"
                           "        Read_64  using , [2,4],  Disabled addr fault,\n"
                           "        Read_128  using Sim_Read_128, [2,4],  Disabled addr fault,\n"
                           "        UNUSED_MEM_ACCESS_TYPE_3 using Bad_Access, [2,4],  Disabled addr fault,\n"
                           "        UNUSED_MEM_ACCESS_TYPE_4 using Bad_Access, [2,4],  Disabled addr fault,\n"
                           "        Write_8  using Sim_Write_8, [2,4],  Disabled addr fault,\n"
                           "        Write_16 using Sim_Write_16, [2,4],  Disabled addr fault,\n"
                           "        Write_24 using Sim_Write_24, [2,4],  Disabled addr fault,\n"
                           "        Write_32 using Sim_Write_32, [3,7],  Disabled addr fault,\n"
                           "        Write_64 using Sim_Write_64, [2,4],  Disabled addr fault,\n"
                           "        Write_128 using Sim_Write_128, [2,4],  Disabled addr fault,\n"
                           "      Block Window from 00002000 to 00002FFF, Type  Blank [Pass]\n"
                           "        Read_8   using Dock, [2,4], T1, Offset=100, Disabled addr fault,\n";
    EXPECT_NE(report.find(expected), std::string::npos) << report;
    EXPECT_NE(
        report.find("      Block Unused from 00003000 to FFFFFFFF, Type  Blank [Pass]\n"
                    "        Read_8   using Blank Access, [2,4], Data=FFFFFFFF, Disabled addr fault,\n"),
        std::string::npos);
}

TEST_F(SimMap, TheReportGoesToANamedFileOrWarns) {
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/memmapXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/map.txt";
    // The file is written, but the result is still 1 because the map is empty and so full of gaps.
    Capture([&] { EXPECT_EQ(map.WriteReport(path.c_str(), nullptr), 1); });
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[128] = "";
    // The report opens with an empty line, so the title is the second line read.
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "*******************      START OF MEMORY MAP REPORT    *****************\n");
    std::fclose(file);
    std::remove(path.c_str());
    ASSERT_EQ(rmdir(folder), 0);
    // The folder is gone by now, so the file cannot be created. The result is 1 as before, and
    // only the warning tells the two cases apart.
    std::string missing = Capture([&] { EXPECT_EQ(map.WriteReport(path.c_str(), nullptr), 1); });
    EXPECT_NE(missing.find("Unable to output file for checking memory map. Memory map cannot be checked"),
              std::string::npos);
}

TEST(Mem_Map_Sim_Tables, HandlerRowsAreCheckedAtConstruction) {
    Mem_Handler_Row good[HANDLER_ROWS];
    for (int32_t i = 0; i < HANDLER_ROWS; ++i) {
        good[i] = Mem_Map_Sim::GetHandlerRow(i);
        EXPECT_EQ(good[i].row, i);
    }
    // A correct copy must simply return, which the swapped copy below does not.
    Mem_Map_Sim::CheckHandlerTable(good);
    EXPECT_STREQ(Mem_Map_Sim::GetHandlerRow(13).name, "Blank Access");
    EXPECT_STREQ(Mem_Map_Sim::GetHandlerRow(16).name, "priv_violation");
    EXPECT_STREQ(Mem_Map_Sim::GetHandlerRow(99).name, "priv_violation");
    EXPECT_STREQ(Mem_Map_Sim::FindHandlerName(Mem_Map_Sim::GetHandlerRow(14).handler, 0, 0), "Dock");
    // The 24-bit dock and the internal handler are not in the table, and looking them up gives an
    // empty name instead of a null pointer.
    EXPECT_STREQ(Mem_Map_Sim::FindHandlerName(Mem_Map_Sim::Dock24Handler(), 0, 0), "");
    EXPECT_STREQ(Mem_Map_Sim::FindHandlerName(Mem_Map_Sim::InternalHandler(), 0, 0), "");
    // Rows 3 and 4 no longer stand at the index they carry, which ends the program with code 1.
    std::swap(good[3], good[4]);
    // EXPECT_EXIT compares only stderr, so stdout is sent there for the message to be seen. With
    // stdin closed, a read from it fails at once instead of waiting. This happens in the child
    // process and leaves the test's own descriptors alone.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Mem_Map_Sim::CheckHandlerTable(good);
        },
        testing::ExitedWithCode(1), "Mem_Map_Sim::Construct\\(\\)");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Mem_Map_Sim::CheckHandlerTable(std::span<const Mem_Handler_Row>(good, 16));
        },
        testing::ExitedWithCode(1), "Mem_Map_Sim::Construct\\(\\)");
}

// ---- Access ----------------------------------------------------------------------------------------

class SimAccess : public SimMap {
protected:
    // Uses EXPECT throughout, because the ASSERT macros return from the function and cannot be
    // used in a constructor.
    SimAccess() {
        // 0x000-0x0FF and 0x100-0x1FF with storage, 0x200-0x2FF blank, nothing from 0x300.
        EXPECT_EQ(map.AddMemBlockWithStorage(0, 0xFF, "A", kSpace5), 0);
        EXPECT_EQ(map.AddMemBlockWithStorage(0x100, 0x1FF, "B", kSpace5), 0);
        EXPECT_EQ(map.AddMemBlock(0x200, 0x2FF, "C", kSpace5, nullptr), 0);
        // Four different bytes, so that the order of the lanes can be seen in every blank read.
        EXPECT_EQ(map.SetBlockOffData("C", kSpace5, 0x11223344), 0);
        // Then nothing up to 0x3FF, 0x400-0x4FF with storage, and nothing from 0x500.
        EXPECT_EQ(map.AddMemBlockWithStorage(0x400, 0x4FF, "D", kSpace5), 0);
        // A single image covers both A and B, and each byte equals the low byte of its address.
        // Expected values can thus be read off the address: 0x1FE holds 0xFE and 0x100 holds 0.
        std::vector<uint8_t> bytes(0x200);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i);
        }
        Fill(map, 0, bytes);
    }
};

TEST_F(SimAccess, ValuesAreStoredMostSignificantByteFirst) {
    Write32(map, 0x10, 0x89ABCDEF);
    EXPECT_EQ(Image(map, 0x10, 4), (std::vector<uint8_t>{0x89, 0xAB, 0xCD, 0xEF}));
    Mem_Access_Data w = Request(MEM_WRITE_64, 0x20);
    w.data64[0] = 0x01020304;
    w.data64[1] = 0x05060708;
    map.vmm_MemAccess(w);
    Mem_Access_Data w128 = Request(MEM_WRITE_128, 0x30);
    for (uint32_t i = 0; i < 4; ++i) {
        // Gives 0x11111111, 0x22222222 and so on up to 0x44444444, so a swapped word shows. Word 0
        // belongs to the lowest address.
        w128.data128[i] = 0x11111111 * (i + 1);
    }
    map.vmm_MemAccess(w128);
    EXPECT_EQ(Image(map, 0x20, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Image(map, 0x30, 4), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11}));
    EXPECT_EQ(Image(map, 0x3C, 4), (std::vector<uint8_t>{0x44, 0x44, 0x44, 0x44}));
    Mem_Access_Data r = Access(map, MEM_READ_64, 0x20);
    EXPECT_EQ(r.data64[0], 0x01020304u);
    EXPECT_EQ(r.data64[1], 0x05060708u);
    r = Access(map, MEM_READ_128, 0x30);
    EXPECT_EQ(r.data128[0], 0x11111111u);
    EXPECT_EQ(r.data128[3], 0x44444444u);
    // Smaller reads see parts of the word at 0x10: the halfword at 0x12 is 0xCDEF and the byte at
    // 0x11 is 0xAB.
    EXPECT_EQ(Access(map, MEM_READ_16, 0x12).data16, 0xCDEFu);
    EXPECT_EQ(Access(map, MEM_READ_8, 0x11).data8, 0xABu);
    EXPECT_EQ(Read32(0x10), 0x89ABCDEFu);
}

TEST_F(SimAccess, ReadsAtBlockEdgesAndAcrossTwoBlocks) {
    struct Case {
        uint32_t kind;
        uint32_t address;
        uint32_t words[4]; // expected data (the 8-, 16-, 24- and 32-bit kinds use words[0])
    };
    // Memory holds its own address's low byte at 0x000-0x1FF; the blank block reads 11 22 33 44.
    const Case cases[] = {
        {MEM_READ_8, 0xFF, {0xFF}},
        {MEM_READ_16, 0xFE, {0xFEFF}},
        {MEM_READ_16, 0xFF, {0xFF00}},
        {MEM_READ_32, 0xFC, {0xFCFDFEFF}},
        {MEM_READ_32, 0xFE, {0xFEFF0001}},
        {MEM_READ_32, 0xFF, {0xFF000102}},
        {MEM_READ_64, 0xFC, {0xFCFDFEFF, 0x00010203}},
        {MEM_READ_64, 0xFA, {0xFAFBFCFD, 0xFEFF0001}},
        {MEM_READ_128, 0xF8, {0xF8F9FAFB, 0xFCFDFEFF, 0x00010203, 0x04050607}},
        {MEM_READ_128, 0xF9, {0xF9FAFBFC, 0xFDFEFF00, 0x01020304, 0x05060708}},
        {MEM_READ_32, 0x1FE, {0xFEFF1122}},
        {MEM_READ_16, 0x1FF, {0xFF11}},
        {MEM_READ_24, 0xFD, {0xFDFEFF}},
    };
    // A 32-bit read at 0xFE takes FE FF from A and 00 01 from B. At 0x1FF a 16-bit read takes FF
    // from B and 11, the first lane of the fill word, from C. Apart from the 24-bit kind, odd
    // addresses are served as they come.
    for (const Case& c : cases) {
        Mem_Access_Data r = Access(map, c.kind, c.address);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at 0x" << std::hex << c.address);
        EXPECT_FALSE(r.Faulted());
        switch (c.kind) {
        case MEM_READ_8:
            EXPECT_EQ(r.data8, c.words[0]);
            break;
        case MEM_READ_16:
            EXPECT_EQ(r.data16, c.words[0]);
            break;
        case MEM_READ_24:
            EXPECT_EQ(r.data24, c.words[0]);
            break;
        case MEM_READ_32:
            EXPECT_EQ(r.data32, c.words[0]);
            break;
        case MEM_READ_64:
            EXPECT_EQ(r.data64[0], c.words[0]);
            EXPECT_EQ(r.data64[1], c.words[1]);
            break;
        default:
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(r.data128[i], c.words[i]) << i;
            }
        }
        // The wait states are those of the block the item starts in.
        EXPECT_EQ(r.waitStates, (c.address & 1) ? 4u : 2u);
    }
}

TEST_F(SimAccess, WritesAcrossTwoBlocksLandInBoth) {
    // A1 B2 go to the last two bytes of A and C3 D4 to the first two of B. The image below takes
    // in two more bytes on each side to show that nothing else changed.
    Mem_Access_Data w = Request(MEM_WRITE_32, 0xFE);
    w.data32 = 0xA1B2C3D4;
    map.vmm_MemAccess(w);
    EXPECT_FALSE(w.Faulted());
    EXPECT_EQ(Image(map, 0xFC, 8), (std::vector<uint8_t>{0xFC, 0xFD, 0xA1, 0xB2, 0xC3, 0xD4, 0x02, 0x03}));
    // Starts at an odd address, with seven bytes in A and nine in B.
    Mem_Access_Data w128 = Request(MEM_WRITE_128, 0xF9);
    w128.data128[0] = 0x10111213;
    w128.data128[1] = 0x14151617;
    w128.data128[2] = 0x18191A1B;
    w128.data128[3] = 0x1C1D1E1F;
    map.vmm_MemAccess(w128);
    std::vector<uint8_t> expected;
    for (uint8_t b = 0x10; b < 0x20; ++b) {
        expected.push_back(b);
    }
    EXPECT_EQ(Image(map, 0xF9, 16), expected);
    // Into the blank block a write changes nothing and faults nothing.
    Mem_Access_Data w16 = Request(MEM_WRITE_16, 0x1FF);
    w16.data16 = 0x7788;
    map.vmm_MemAccess(w16);
    EXPECT_FALSE(w16.Faulted());
    // 0x77 reached the last byte of B, while 0x200 still reads as the first lane of the fill word.
    EXPECT_EQ(Image(map, 0x1FF, 2), (std::vector<uint8_t>{0x77, 0x11}));
}

TEST_F(SimAccess, AnItemRunningIntoTheEmptyBlockKeepsItsUnreadHalf) {
    Fill(map, 0x4FC, {1, 2, 3, 4});
    // 0x4FE and 0x4FF hold 3 and 4, but nothing covers 0x500. The upper half is replaced by
    // 0x0304, and 0xBEEF is what the caller had put there.
    Mem_Access_Data r = Request(MEM_READ_32, 0x4FE);
    r.data32 = 0xDEADBEEF;
    // The error count belongs to the global screen and may be above zero already, so only the
    // difference is checked.
    const int32_t errors = TheScreen().m_errors;
    std::string out = Capture([&] { map.vmm_MemAccess(r); });
    EXPECT_EQ(r.data32, 0x0304BEEFu);
    // An access that no block covers raises the error count and prints a message but sets no bus
    // fault, so a caller cannot detect it from the marks.
    EXPECT_EQ(r.busFault, 0);
    EXPECT_EQ(TheScreen().m_errors, errors + 1);
    EXPECT_NE(
        out.find(
            "Internal diagnostic checks have encountered a memory access of undetermined origin.\nThe "
            "probable cause for this error is an error in the build script file with which this has been "
            "built."),
        std::string::npos);
    // Every unmapped access reports.
    Capture([&] {
        Access(map, MEM_READ_8, 0x300);
        Access(map, MEM_WRITE_8, 0x3FF);
    });
    // One error from the read above and one each from this read and this write, at the first and
    // the last byte of the gap between C and D.
    EXPECT_EQ(TheScreen().m_errors, errors + 3);
}

TEST_F(SimAccess, TwentyFourBitItemsAreTheLowThreeBytesOfAWord) {
    // The address of a 24-bit item must leave 1 when divided by 4. The item at 0x41 is 41 42 43,
    // and the top byte of the word, at 0x40, is not part of it.
    EXPECT_EQ(Access(map, MEM_READ_24, 0x41).data24, 0x414243u);
    Mem_Access_Data w = Request(MEM_WRITE_24, 0x45);
    w.data24 = 0xC0FFEE;
    map.vmm_MemAccess(w);
    // The write at 0x45 replaces the three low bytes, and 0x44 keeps its value.
    EXPECT_EQ(Read32(0x44), 0x44C0FFEEu);
    // The three other positions in a word give an address fault, and the request keeps the data it
    // came with.
    for (uint32_t address : {0x40u, 0x42u, 0x43u}) {
        Mem_Access_Data r = Request(MEM_READ_24, address);
        r.data24 = 5;
        map.vmm_MemAccess(r);
        EXPECT_EQ(r.addressFault, 1) << address;
        EXPECT_EQ(r.data24, 5u);
    }
    // The fault alone prints nothing. A message appears only when the request's report mark is
    // set, with separate wording for reads and writes.
    std::string quiet = Capture([&] { Access(map, MEM_WRITE_24, 0x42); });
    EXPECT_EQ(quiet, "");
    Mem_Access_Data r = Request(MEM_WRITE_24, 0x42);
    r.report = 1;
    std::string out = Capture([&] { map.vmm_MemAccess(r); });
    EXPECT_NE(out.find("24-bit write access on non single-odd (1,5,9,...) address encountered"),
              std::string::npos);
    r = Request(MEM_READ_24, 0x42);
    r.report = 1;
    out = Capture([&] { map.vmm_MemAccess(r); });
    EXPECT_NE(out.find("24-bit read access on non single-odd (1,5,9,...) address encountered"),
              std::string::npos);
    // None of the refused writes at 0x42 may have changed the word.
    EXPECT_EQ(Read32(0x40), 0x40414243u);
}

TEST_F(SimAccess, AddressFaultBlocksRefuseOddAddressesBeforeAnyHandler) {
    ASSERT_EQ(map.SetBlockAttr("A", kSpace5, 1u << MEM_READ_16 | 1u << MEM_READ_8, BLOCK_ATTR_ADDRESS_FAULT),
              0);
    Mem_Access_Data r = Request(MEM_READ_16, 0x11);
    r.data16 = 0x5555;
    map.vmm_MemAccess(r);
    EXPECT_EQ(r.addressFault, 1);
    EXPECT_EQ(r.data16, 0x5555);
    // Zero wait states show that the request was turned away before the block's timing was
    // applied.
    EXPECT_EQ(r.waitStates, 0u);
    r = Access(map, MEM_READ_16, 0x10);
    EXPECT_EQ(r.addressFault, 0);
    EXPECT_EQ(r.data16, 0x1011);
    r = Access(map, MEM_READ_8, 0x11);
    // The attribute was set for byte reads too, but a byte has no odd-address restriction and is
    // delivered.
    EXPECT_EQ(r.addressFault, 0);
    EXPECT_EQ(r.data8, 0x11);
    // 16-bit writes were not in the mask, so they still accept an odd address.
    EXPECT_EQ(Access(map, MEM_WRITE_16, 0x11).addressFault, 0);
}

TEST_F(SimAccess, FaultMarksWaitStatesAndMarksThatStay) {
    ASSERT_EQ(map.SetBlockAttr("A", kSpace5, 1u << MEM_READ_32, BLOCK_ATTR_BUS_FAULT), 0);
    ASSERT_EQ(map.SetBlockAttr("A", kSpace5, 1u << MEM_WRITE_32, BLOCK_ATTR_PRIV_VIOLATION), 0);
    ASSERT_EQ(map.SetBlockAttr("B", kSpace5, 1u << MEM_READ_8, BLOCK_ATTR_TIMING, 3, 7), 0);
    EXPECT_EQ(Access(map, MEM_READ_32, 0x10).busFault, 1);
    Mem_Access_Data w = Access(map, MEM_WRITE_32, 0x10);
    EXPECT_EQ(w.privilegeFault, 1);
    EXPECT_EQ(w.busFault, 0);
    // A read that bus-faults delivers nothing, so this is the zero of a fresh request and not
    // memory.
    EXPECT_EQ(Read32(0x10, 5), 0u);
    // The write refused for lack of privilege stored nothing. Images are not stopped by the fault
    // set for 32-bit reads and can show the real bytes.
    EXPECT_EQ(Image(map, 0x10, 4), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
    // Of the two timing values, 3 applies to even and 7 to odd addresses.
    EXPECT_EQ(Access(map, MEM_READ_8, 0x100).waitStates, 3u);
    EXPECT_EQ(Access(map, MEM_READ_8, 0x101).waitStates, 7u);
    // The map sets marks and never clears them.
    Mem_Access_Data r = Request(MEM_READ_8, 0x100);
    r.busFault = r.addressFault = r.privilegeFault = 1;
    // Returns 1 although the read itself succeeds and delivers its byte: the result reflects the
    // marks already present in the request. Callers that reuse a request have to clear them first.
    EXPECT_EQ(map.vmm_MemAccess(r), 1);
    EXPECT_EQ(r.data8, 0x00);
    EXPECT_EQ(r.busFault + r.addressFault + r.privilegeFault, 3);
    // A split item carries the fault of either half.
    EXPECT_EQ(Access(map, MEM_READ_64, 0xFC).busFault, 1);
}

TEST_F(SimAccess, BlankBlocksReadTheFillWordByteLanesMostSignificantFirst) {
    const uint8_t lanes[4] = {0x11, 0x22, 0x33, 0x44};
    // The low two bits of the address choose the lane, with 0 for the top byte. That is why the
    // 16-bit read at 0x203 joins the last lane to the first and gives 0x4411.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(Access(map, MEM_READ_8, 0x200 + k).data8, lanes[k]) << k;
    }
    EXPECT_EQ(Access(map, MEM_READ_16, 0x200).data16, 0x1122);
    EXPECT_EQ(Access(map, MEM_READ_16, 0x202).data16, 0x3344);
    EXPECT_EQ(Access(map, MEM_READ_16, 0x203).data16, 0x4411);
    EXPECT_EQ(Access(map, MEM_READ_24, 0x201).data24, 0x223344u);
    EXPECT_EQ(Read32(0x204), 0x11223344u);
    Mem_Access_Data r = Access(map, MEM_READ_128, 0x210);
    EXPECT_EQ(r.data128[0], 0x11223344u);
    EXPECT_EQ(r.data128[3], 0x11223344u);
    // Images follow the same lanes, starting here with the third.
    EXPECT_EQ(Image(map, 0x202, 4), (std::vector<uint8_t>{0x33, 0x44, 0x11, 0x22}));
    // Off kinds of a block with storage read the fill word and write nothing.
    ASSERT_EQ(map.SetBlockAttr("A", kSpace5, 1u << MEM_READ_32 | 1u << MEM_WRITE_32, BLOCK_ATTR_OFF), 0);
    Write32(map, 0x20, 0x12345678);
    // A never had a fill word set, so the kind that is off reads as all ones.
    EXPECT_EQ(Read32(0x20), 0xFFFFFFFFu);
    // 8-bit reads are still on and find the old byte, which shows that the 32-bit write stored
    // nothing.
    EXPECT_EQ(Access(map, MEM_READ_8, 0x20).data8, 0x20);
}

TEST_F(SimAccess, DocksForwardToTheOtherTargetAndRestoreTheRequest) {
    ASSERT_EQ(other.AddMemBlockWithStorage(0x1000, 0x10FF, "Shared", 1u << 6), 0);
    ASSERT_EQ(map.AddMemBlock(0x300, 0x3FF, "Window", kSpace5, nullptr), 0);
    // The offset is added to the full address and not to the distance from the block's start:
    // 0x310 + 0xD00 = 0x1010. The window 0x300 to 0x3FF thus lies exactly over "Shared".
    ASSERT_EQ(map.SetBlockAttr("Window", kSpace5, MEM_ALL_KINDS, BLOCK_ATTR_DOCK, 1, 0xD00), 0);
    // "Shared" exists only in space 6, so without this the forwarded requests would find no block.
    ASSERT_EQ(map.SetBlockAttr("Window", kSpace5, MEM_ALL_KINDS, BLOCK_ATTR_DOCK_SPACE, 1u << 6), 0);
    ASSERT_EQ(map.SetBlockAttr("Window", kSpace5, 1u << MEM_WRITE_32, BLOCK_ATTR_TIMING, 9, 9), 0);
    Mem_Access_Data w = Request(MEM_WRITE_32, 0x310);
    w.data32 = 0xCAFEF00D;
    map.vmm_MemAccess(w);
    // Address and space are changed while the request is forwarded and must be put back, since the
    // caller may go on using it.
    EXPECT_EQ(w.address, 0x310u);
    EXPECT_EQ(w.space, 5);
    // The wait states are those of the window in the first map and not those of the block that
    // finally holds the data.
    EXPECT_EQ(w.waitStates, 9u);
    EXPECT_EQ(Access(other, MEM_READ_32, 0x1010, 6).data32, 0xCAFEF00Du);
    EXPECT_EQ(Read32(0x310), 0xCAFEF00Du);
    // Images go through the dock target's map too.
    EXPECT_EQ(Image(map, 0x30E, 4), (std::vector<uint8_t>{0, 0, 0xCA, 0xFE}));
    Fill(map, 0x320, {1, 2, 3});
    EXPECT_EQ(Image(other, 0x1020, 3, 6), (std::vector<uint8_t>{1, 2, 3}));
    // A slot without a map answers nothing.
    manager.SetMemMap(1, nullptr);
    // The dock looks its target up in the manager at the time of the access, so emptying the slot
    // takes effect at once. The data stays as the caller left it, and an image fails with 1.
    Mem_Access_Data r = Request(MEM_READ_32, 0x310);
    r.data32 = 77;
    map.vmm_MemAccess(r);
    EXPECT_EQ(r.data32, 77u);
    std::vector<uint8_t> bytes(4);
    std::vector<uint8_t> faults(4);
    EXPECT_EQ(map.vmm_ReadImage(0x310, 4, 5, bytes.data(), faults.data()), 1);
}

class Dock24 : public SimMap {
protected:
    // Views the other map's 0x00 to 0xFF at 0x100 to 0x1FF through a 24-bit dock: 0x110 +
    // 0xFFFFFF00 wraps to 0x10.
    Dock24() {
        EXPECT_EQ(other.AddMemBlockWithStorage(0, 0xFF, "Data", kSpace5), 0);
        EXPECT_EQ(map.AddMemBlock(0x100, 0x1FF, "View", kSpace5, nullptr), 0);
        EXPECT_EQ(map.SetBlockAttr("View", kSpace5, MEM_ALL_KINDS, BLOCK_ATTR_DOCK_24, 1, 0xFFFFFF00), 0);
        Reset();
    }
    void Reset() {
        std::vector<uint8_t> bytes(0x30, 0);
        // Three words, at 0x0C, 0x10 and 0x14. The first two words differ in bit 23 from 0x801234
        // in the middle only through their low three bytes; the top bytes 0x5A and 0xA5 must never
        // be seen through the dock.
        const uint8_t words[] = {0x00, 0x00, 0x77, 0x66, 0x5A, 0x80, 0x12, 0x34, 0xA5, 0x12, 0x34, 0x56};
        std::copy(std::begin(words), std::end(words), bytes.begin() + 0x0C);
        Fill(other, 0, bytes);
    }
};

TEST_F(Dock24, ReadsSignExtendEachWordFromBit23) {
    struct Case {
        uint32_t kind;
        uint32_t address;
        uint32_t value;
    };
    const Case cases[] = {
        {MEM_READ_8, 0x110, 0xFF},        {MEM_READ_8, 0x111, 0x80},        {MEM_READ_8, 0x113, 0x34},
        {MEM_READ_8, 0x114, 0x00},        {MEM_READ_16, 0x110, 0xFF80},     {MEM_READ_16, 0x112, 0x1234},
        {MEM_READ_16, 0x111, 0x8012},     {MEM_READ_32, 0x110, 0xFF801234}, {MEM_READ_32, 0x114, 0x00123456},
        {MEM_READ_32, 0x112, 0x12340012}, {MEM_READ_32, 0x10E, 0x7766FF80}, {MEM_READ_24, 0x111, 0x801234},
    };
    // The word at 0x110 has the low bytes 80 12 34 with bit 23 set, so its top byte reads FF and
    // not 5A. In the next word 12 34 56 has the bit clear and gives 00. A 32-bit read at 0x112
    // joins halves of both words: 1234 from the first, then the sign 00 and 12 from the second.
    for (const Case& c : cases) {
        Mem_Access_Data r = Access(map, c.kind, c.address);
        const uint32_t got = c.kind == MEM_READ_8    ? r.data8
                             : c.kind == MEM_READ_16 ? r.data16
                             : c.kind == MEM_READ_24 ? r.data24
                                                     : r.data32;
        EXPECT_EQ(got, c.value) << "kind " << c.kind << " at 0x" << std::hex << c.address;
        EXPECT_FALSE(r.Faulted());
        EXPECT_EQ(r.address, c.address);
    }
    // This odd 32-bit read faults in the 24-bit dock, while a plain block serves one.
    EXPECT_EQ(Access(map, MEM_READ_32, 0x111).busFault, 1);
    // Wider reads extend every word by itself, not just the first.
    Mem_Access_Data r = Access(map, MEM_READ_64, 0x110);
    EXPECT_EQ(r.data64[0], 0xFF801234u);
    EXPECT_EQ(r.data64[1], 0x00123456u);
    r = Access(map, MEM_READ_128, 0x10C);
    EXPECT_EQ(r.data128[0], 0x00007766u);
    EXPECT_EQ(r.data128[1], 0xFF801234u);
    // Images show the sign in place of every top byte, also for the word after the chunk.
    EXPECT_EQ(Image(map, 0x110, 8), (std::vector<uint8_t>{0xFF, 0x80, 0x12, 0x34, 0x00, 0x12, 0x34, 0x56}));
    // The second byte is the top of the word at 0x114. Its sign lies in the following byte, past
    // the end of the image, and must still be looked up to give 00 instead of the stored A5.
    EXPECT_EQ(Image(map, 0x113, 2), (std::vector<uint8_t>{0x34, 0x00}));
    EXPECT_EQ(Image(map, 0x10C, 1), (std::vector<uint8_t>{0x00}));
}

TEST_F(Dock24, WritesNeverTouchTheTopByteOfAWord) {
    struct Case {
        uint32_t kind;
        uint32_t address;
        uint32_t words[4];
        std::vector<uint8_t> expected; // the four words at 0x10 and 0x14
    };
    // Bytes meant for the top of a word are dropped. The 16-bit write of 0xAABB at 0x110 stores
    // only BB. The 32-bit write at 0x112 puts 11 22 into the first word, loses 33 at 0x114 and
    // stores 44 at 0x115.
    const Case cases[] = {
        {MEM_WRITE_8, 0x110, {0xEE}, {0x5A, 0x80, 0x12, 0x34, 0xA5, 0x12, 0x34, 0x56}},
        {MEM_WRITE_8, 0x111, {0xEE}, {0x5A, 0xEE, 0x12, 0x34, 0xA5, 0x12, 0x34, 0x56}},
        {MEM_WRITE_16, 0x110, {0xAABB}, {0x5A, 0xBB, 0x12, 0x34, 0xA5, 0x12, 0x34, 0x56}},
        {MEM_WRITE_16, 0x112, {0xAABB}, {0x5A, 0x80, 0xAA, 0xBB, 0xA5, 0x12, 0x34, 0x56}},
        {MEM_WRITE_32, 0x110, {0x11223344}, {0x5A, 0x22, 0x33, 0x44, 0xA5, 0x12, 0x34, 0x56}},
        {MEM_WRITE_32, 0x112, {0x11223344}, {0x5A, 0x80, 0x11, 0x22, 0xA5, 0x44, 0x34, 0x56}},
        {MEM_WRITE_64, 0x110, {0x01020304, 0x05060708}, {0x5A, 0x02, 0x03, 0x04, 0xA5, 0x06, 0x07, 0x08}},
    };
    for (const Case& c : cases) {
        // Each case compares both words in full, so the writes of the case before have to be
        // undone.
        Reset();
        Mem_Access_Data w = Request(c.kind, c.address);
        // The data fields lie side by side in the request, so all are filled and the kind decides
        // which one is used.
        w.data8 = static_cast<uint8_t>(c.words[0]);
        w.data16 = static_cast<uint16_t>(c.words[0]);
        w.data32 = c.words[0];
        w.data64[0] = c.words[0];
        w.data64[1] = c.words[1];
        map.vmm_MemAccess(w);
        EXPECT_FALSE(w.Faulted());
        EXPECT_EQ(Image(other, 0x10, 8), c.expected)
            << "kind " << c.kind << " at 0x" << std::hex << c.address;
    }
    // An image write keeps the destination's top bytes and shows them in the caller's buffer.
    Reset();
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> faults(8);
    // The caller's buffer is changed too: its first and fifth bytes come back as the 5A and A5
    // that stayed in memory.
    EXPECT_EQ(map.vmm_WriteImage(bytes.data(), 8, 5, 0x110, faults.data()), 0);
    EXPECT_EQ(Image(other, 0x10, 8), (std::vector<uint8_t>{0x5A, 2, 3, 4, 0xA5, 6, 7, 8}));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x5A, 2, 3, 4, 0xA5, 6, 7, 8}));
}

TEST_F(SimAccess, InternalBlocksAreServedByTheTarget) {
    // 64 bytes, the size of the fake target's register array.
    ASSERT_EQ(map.AddMemBlock(0x300, 0x33F, "Regs", kSpace5, nullptr), 0);
    ASSERT_EQ(map.AddMemBlockWithStorage(0x340, 0x37F, "After", kSpace5), 0);
    ASSERT_EQ(map.SetBlockAttr("Regs", kSpace5, MEM_ALL_KINDS, BLOCK_ATTR_INTERNAL), 0);
    // The target is given the distance from the start of the block, 4, and not the address 0x304.
    // The request gets its own address back afterwards.
    Write32(map, 0x304, 0x0A0B0C0D);
    EXPECT_EQ(target.internalAddresses, std::vector<uint32_t>{4});
    EXPECT_EQ(target.registers[4], 0x0A);
    Mem_Access_Data r = Access(map, MEM_READ_32, 0x304);
    EXPECT_EQ(r.data32, 0x0A0B0C0Du);
    EXPECT_EQ(r.address, 0x304u);
    // An item past the end is split: its upper half from the target, its lower half from the next block.
    target.registers[0x3E] = 0xAB;
    target.registers[0x3F] = 0xCD;
    Fill(map, 0x340, {0x12, 0x34});
    // The target supplies AB CD for offsets 0x3E and 0x3F. Passing the whole item on would exceed
    // its range and be refused.
    EXPECT_EQ(Access(map, MEM_READ_32, 0x33E).data32, 0xABCD1234u);
    // Images too.
    EXPECT_EQ(Image(map, 0x304, 2), (std::vector<uint8_t>{0x0A, 0x0B}));
    Fill(map, 0x308, {7});
    EXPECT_EQ(target.registers[8], 7);
    // A target that refuses gets the warning and a bus fault.
    target.refuse = true;
    std::string out = Capture([&] { r = Access(map, MEM_READ_32, 0x304); });
    // The target only returns 1; turning that into a bus fault and a message is up to the map.
    EXPECT_EQ(r.busFault, 1);
    EXPECT_NE(
        out.find(
            "A memory access of type \"internal\" has been encountered\non a target that does not support "
            "it.\nThis is a problem with the Vrex Build file."),
        std::string::npos);
    // Without any target link an internal image must fail with its own message instead of calling
    // through a null pointer.
    map.SetTargetLink(nullptr);
    std::vector<uint8_t> bytes(4);
    std::vector<uint8_t> faults(4);
    out = Capture([&] { EXPECT_EQ(map.vmm_ReadImage(0x300, 4, 5, bytes.data(), faults.data()), 1); });
    EXPECT_NE(out.find("a memory block has been set to be an \"internal\""), std::string::npos);
}

TEST_F(SimAccess, HandlersCalledBeyondTheirBlockFaultAndReportOnRequest) {
    // Calls handlers directly with an address one past the block's end, 0xFF. Through the map this
    // could not happen, since the lookup would choose block B.
    Mem_Block block = map.FindBlock(5, 0);
    Mem_Access_Data r = Request(MEM_READ_32, 0x100);
    std::string out =
        Capture([&] { block.entries[MEM_READ_32].handler(map, r, block, block.entries[MEM_READ_32]); });
    EXPECT_EQ(r.busFault, 1);
    // Like the 24-bit address fault, this fault is silent unless the request's report mark is set.
    EXPECT_EQ(out, "");
    r = Request(MEM_WRITE_8, 0x100);
    r.report = 1;
    out = Capture([&] { block.entries[MEM_WRITE_8].handler(map, r, block, block.entries[MEM_WRITE_8]); });
    EXPECT_NE(out.find("Warning:\n\tOut of bounds memory access encountered"), std::string::npos) << out;
    r = Request(MEM_READ_128, 0x100);
    r.report = 1;
    out = Capture([&] { block.entries[MEM_READ_128].handler(map, r, block, block.entries[MEM_READ_128]); });
    EXPECT_NE(
        out.find("Internal diagnostics has detected the following bug:\r\n   Out of bounds memory access"),
        std::string::npos)
        << out;
}

TEST_F(SimAccess, ImagesStopAtAGapAfterWritingWhatCameBefore) {
    std::vector<uint8_t> bytes(0x20, 0x99);
    std::vector<uint8_t> faults(0x20, 0);
    // 16 of the 32 bytes fit before the gap at 0x500. They stay written even though the call
    // returns 1, so a failed image write is not undone.
    std::string out =
        Capture([&] { EXPECT_EQ(map.vmm_WriteImage(bytes.data(), 0x20, 5, 0x4F0, faults.data()), 1); });
    EXPECT_NE(out.find("A gap in the memory map has been encountered."), std::string::npos);
    EXPECT_EQ(Image(map, 0x4FC, 4), (std::vector<uint8_t>{0x99, 0x99, 0x99, 0x99}));
    // Blank blocks keep their fill word.
    out = Capture([&] { EXPECT_EQ(map.vmm_WriteImage(bytes.data(), 0x20, 5, 0x2F0, faults.data()), 1); });
    EXPECT_EQ(Image(map, 0x2FC, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    // 16 bytes go into B and the other 16 fall on the blank block. With no gap in the way that
    // counts as success.
    out = Capture([&] { EXPECT_EQ(map.vmm_WriteImage(bytes.data(), 0x20, 5, 0x1F0, faults.data()), 0); });
    EXPECT_EQ(Image(map, 0x1F0, 0x14),
              (std::vector<uint8_t>{0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99,
                                    0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x11, 0x22, 0x33, 0x44}));
    // Fault bytes mark blocks whose 8-, 16- and 32-bit reads all bus-fault.
    ASSERT_EQ(map.SetBlockAttr("B", kSpace5, 1u << MEM_READ_8 | 1u << MEM_READ_16 | 1u << MEM_READ_32,
                               BLOCK_ATTR_BUS_FAULT),
              0);
    std::vector<uint8_t> in(8);
    // Covers four bytes of A and four of B. The call returns 0 and delivers B's real bytes, so
    // only the fault array shows that a processor read there would fault.
    EXPECT_EQ(map.vmm_ReadImage(0xFC, 8, 5, in.data(), faults.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(faults.begin(), faults.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(in, (std::vector<uint8_t>{0xFC, 0xFD, 0xFE, 0xFF, 0, 1, 2, 3}));
}

TEST_F(SimMap, ABlockToTheTopOfTheSpaceHoldsTheRestOfAnImage) {
    // One past the end of this block is 0 in 32 bits, so the space left in it cannot be found by
    // comparing with that sum.
    ASSERT_EQ(map.AddMemBlockWithStorage(0xFFFFFF00, 0xFFFFFFFF, "Top", kSpace5), 0);
    ASSERT_EQ(map.AddMemBlock(0, 0xFFFFFEFF, "Rest", kSpace5, nullptr), 0);
    Fill(map, 0xFFFFFFFC, {1, 2, 3, 4});
    // The address wraps to the bottom of the space.
    EXPECT_EQ(Image(map, 0xFFFFFFFE, 4), (std::vector<uint8_t>{3, 4, 0xFF, 0xFF}));
    // 3 and 4 come from the end of the space, and the two missing bytes from the blank block at
    // address 0.
    EXPECT_EQ(Access(map, MEM_READ_32, 0xFFFFFFFE).data32, 0x0304FFFFu);
    EXPECT_EQ(Image(map, 0xFFFFFF00, 0x100).back(), 4);
}

TEST_F(SimMap, TheLastBlockCacheFollowsSplits) {
    ASSERT_EQ(map.AddMemBlock(0, 0xFFFF, "Back", kSpace5, nullptr), 0);
    // This read makes "Back" the block used last. The next call cuts 0x1000 to 0x1FFF out of it,
    // and a lookup that still trusted the old range would lose the write below and return all
    // ones.
    EXPECT_EQ(Read32(0x1000), 0xFFFFFFFFu);
    ASSERT_EQ(map.AddMemBlockWithStorage(0x1000, 0x1FFF, "Ram", kSpace5), 0);
    Write32(map, 0x1000, 0x01234567);
    EXPECT_EQ(Read32(0x1000), 0x01234567u);
    // Both sides of the new block must still be blank, and its own unwritten last word must read
    // 0.
    EXPECT_EQ(Read32(0x2000), 0xFFFFFFFFu);
    EXPECT_EQ(Read32(0xFFC), 0xFFFFFFFFu);
    EXPECT_EQ(Read32(0x1FFC), 0u);
}

TEST_F(SimMap, ResetClearsCoverageAndKindOneEverything) {
    ASSERT_EQ(map.SetWordFlags(8, true, true, false), 0);
    uint16_t word = 0;
    map.MarkWord(8, MARK_EXECUTED, word);
    // Kind 2 keeps all the flags, including the executed mark.
    map.vmm_Reset(2);
    map.GetWordFlags(8, word);
    EXPECT_EQ(word, mem_attr::CODE | mem_attr::FLOW | mem_attr::EXECUTED);
    // Removes the executed mark, which records what has been run, and keeps the flags that
    // describe the word.
    map.ResetMap();
    map.GetWordFlags(8, word);
    EXPECT_EQ(word, mem_attr::CODE | mem_attr::FLOW);
    // Kind 1 removes those flags as well.
    map.vmm_Reset(1);
    map.GetWordFlags(8, word);
    EXPECT_EQ(word, 0);
}

TEST_F(SimMap, RequestsForAnUnknownSpaceAreRefused) {
    // Space numbers end at 7. An access outside them is refused with a bus fault and a message,
    // whereas the lookup of space names clamps such a number.
    Mem_Access_Data r = Request(MEM_READ_8, 0, 9);
    std::string out = Capture([&] { EXPECT_EQ(map.vmm_MemAccess(r), 1); });
    EXPECT_EQ(r.busFault, 1);
    EXPECT_NE(out.find("Internal diagnostics"), std::string::npos);
}

} // namespace

// ---- Large blocks ----------------------------------------------------------------------------------

namespace {

// The process's resident memory in bytes.
uint64_t ResidentBytes() {
    // Linux gives these figures in pages, with the total first and the resident part second: 2560
    // resident pages of 4096 bytes are 10 MB.
    FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long total = 0;
    unsigned long resident = 0;
    if (!statm) {
        return 0;
    }
    if (std::fscanf(statm, "%lu %lu", &total, &resident) != 2) {
        resident = 0;
    }
    std::fclose(statm);
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

// A block as large as an address space costs what is written to it, not its size.
TEST_F(SimMap, LargeBlocksCostOnlyTheirWrittenPages) {
    const uint64_t before = ResidentBytes();
    // The block of 64 MB is already above the size at which storage is split into pages, and the
    // two others span a whole 4 GB space each.
    ASSERT_EQ(map.AddMemBlockWithStorage(0, 0x3FFFFFF, "Sixty_four_MB", kSpace5), 0);
    ASSERT_EQ(map.AddMemBlockWithStorage(0, 0xFFFFFFFF, "Whole_6", 1u << 6), 0);
    ASSERT_EQ(map.AddMemBlockWithStorage(0, 0xFFFFFFFF, "Whole_7", 1u << 7), 0);
    // Mixing the address into the value gives every page a different word, so pages mistaken for
    // each other would show.
    for (uint32_t address : {0u, 0x3FFFFFCu, 0x1000000u}) {
        Write32(map, address, 0xA5A5A5A5 ^ address);
    }
    for (uint32_t address : {0u, 0x80000000u, 0xFFFFFFFCu}) {
        // The same addresses get inverted values in space 6 and plain ones in space 7, which would
        // expose storage shared between the two blocks.
        Write32(map, address, ~address, 6);
        Write32(map, address, address, 7);
    }
    // The three blocks have three written pages each. The limit of 32 MB leaves room for those and
    // for the tables that find them.
    EXPECT_LT(ResidentBytes() - before, 32u << 20) << "about 8.3 GB if allocated whole";
    for (uint32_t address : {0u, 0x3FFFFFCu, 0x1000000u}) {
        EXPECT_EQ(Read32(address), 0xA5A5A5A5 ^ address);
    }
    for (uint32_t address : {0u, 0x80000000u, 0xFFFFFFFCu}) {
        EXPECT_EQ(Read32(address, 6), ~address);
        EXPECT_EQ(Read32(address, 7), address);
    }
    // Untouched pages read as the zeros a small block starts with, and reading allocates nothing.
    EXPECT_EQ(Read32(0x2000000), 0u);
    EXPECT_EQ(Image(map, 0x7FFFFFF0, 8, 6), std::vector<uint8_t>(8, 0));
    const Mem_Block& whole = map.FindBlock(6, 0);
    ASSERT_NE(whole.pages, nullptr);
    // Counted after the reads of untouched addresses, so a page created by reading would make this
    // more than 3.
    EXPECT_EQ(whole.pages->PagesInUse(), 3u);
    EXPECT_EQ(map.FindBlock(5, 0).pages->PagesInUse(), 3u);
    // A paged block has the same kind name as any other block with storage.
    EXPECT_EQ(std::string(Mem_Map_Sim::GetBlockKindName(whole)), "Sim");

    // A block up to the limit stays in one piece.
    ASSERT_EQ(other.AddMemBlockWithStorage(0, Mem_Map_Sim::PAGED_ABOVE - 1, "Limit", kSpace5), 0);
    // Ending at PAGED_ABOVE - 1, the block is exactly PAGED_ABOVE bytes long and not yet above the
    // limit. A block with storage has either storage or pages set, and the other is null.
    EXPECT_NE(other.FindBlock(5, 0).storage, nullptr);
    EXPECT_EQ(other.FindBlock(5, 0).pages, nullptr);
}

// Every access kind at every address around a page boundary, and image transfers across it, give in
// a paged block exactly what they give in a block of one piece.
TEST_F(SimMap, PagedBlocksAnswerLikeBlocksOfOnePiece) {
    // The smaller block is two pages long, so this address is its middle, while for the paged
    // block it is where one page ends and the next begins.
    constexpr uint32_t kBoundary = Mem_Pages::PAGE_SIZE;
    ASSERT_EQ(map.AddMemBlockWithStorage(0, 2 * kBoundary - 1, "Piece", kSpace5), 0);
    ASSERT_EQ(map.AddMemBlockWithStorage(0, 0x1FFFFFF, "Paged", 1u << 6), 0);
    ASSERT_NE(map.FindBlock(6, 0).pages, nullptr);
    ASSERT_EQ(map.FindBlock(5, 0).pages, nullptr);
    const uint32_t kinds[] = {MEM_READ_8, MEM_READ_16, MEM_READ_24, MEM_READ_32, MEM_READ_64, MEM_READ_128};
    auto same = [&](const Mem_Access_Data& a, const Mem_Access_Data& b) {
        return a.data128[0] == b.data128[0] && a.data128[1] == b.data128[1] && a.data128[2] == b.data128[2] &&
               a.data128[3] == b.data128[3] && a.busFault == b.busFault && a.addressFault == b.addressFault &&
               a.waitStates == b.waitStates;
    };
    // A fixed start makes the sequence the same on every run, so a failure can be repeated.
    uint32_t seed = 1;
    for (uint32_t writeKind : kinds) {
        // The widest item has 16 bytes. Starting at 17 below the boundary covers items that end
        // before it, those that cross it at every possible point and those that begin on it or
        // after it.
        for (uint32_t address = kBoundary - 17; address < kBoundary + 17; ++address) {
            // Setting bit 3 turns the read kind into the write kind of the same size, 2 into 10
            // and 7 into 15.
            Mem_Access_Data w5 = Request(writeKind | 8, address, 5);
            for (uint32_t& word : w5.data128) {
                word = seed = seed * 1664525u + 1013904223u;
            }
            // An exact copy in which only the space differs, so both blocks receive the same
            // request.
            Mem_Access_Data w6 = w5;
            w6.space = 6;
            map.vmm_MemAccess(w5);
            map.vmm_MemAccess(w6);
            ASSERT_TRUE(same(w5, w6)) << "write kind " << writeKind << " at " << address;
            for (uint32_t readKind : kinds) {
                for (uint32_t at = kBoundary - 17; at < kBoundary + 17; ++at) {
                    const Mem_Access_Data r5 = Access(map, readKind, at, 5);
                    const Mem_Access_Data r6 = Access(map, readKind, at, 6);
                    ASSERT_TRUE(same(r5, r6)) << "read kind " << readKind << " at " << at
                                              << " after write kind " << writeKind << " at " << address;
                }
            }
        }
    }
    // 1000 bytes lie below the boundary and 2000 above it.
    std::vector<uint8_t> bytes(3 * 1000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    Fill(map, kBoundary - 1000, bytes, 5);
    Fill(map, kBoundary - 1000, bytes, 6);
    // Reads 500 bytes more on each side than was written, so a stray write next to the range would
    // show as well.
    EXPECT_EQ(Image(map, kBoundary - 1500, 4000, 5), Image(map, kBoundary - 1500, 4000, 6));
    EXPECT_EQ(Image(map, kBoundary - 1000, 3000, 6), bytes);
    // Only the pages on either side of the boundary were written, in the loops as well as by the
    // image.
    EXPECT_EQ(map.FindBlock(6, 0).pages->PagesInUse(), 2u);
}
