/*
 * Exercises a simulated memory map through its public calls: the attribute word kept per address,
 * the entry table, code blocks recorded during a load, breakpoints passed to a target, and the
 * saved settings. The MemMap fixture joins a manager, a fake target and a map of 0x10000 attribute
 * words, and Loading adds memory blocks so that loaded bytes have somewhere to go. Load tests
 * follow one order: record blocks, flag words or the entry table, call FinishLoad, then read
 * memory and attributes back. Warnings are checked by capturing output, and settings by recording
 * what is saved and feeding commands to a second map.
 */
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/Project_Section.h"

#include "Framework_Fakes.h"
#include "Mem_Map_Fakes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using memfakes::Capture;
using memfakes::CountOf;
using memfakes::Fake_Mem_Target;
using memfakes::Flag_Settings;
namespace pf = project_file;
namespace flags = mem_map_flags;

// The map is declared last because it is built from the manager and linked to the target, so it is
// also destroyed first, while both still exist. The destructor body runs before any member is
// destroyed, which lets it take the map's pointer out of the manager while that pointer is still
// valid.
class MemMap : public testing::Test {
protected:
    MemMap() {
        manager.SetMemMap(0, &map);
        map.SetTargetLink(&target);
    }
    ~MemMap() override { manager.SetMemMap(0, nullptr); }
    uint16_t Word(uint32_t address) {
        // The odd starting value shows up in a comparison if the call reports success without
        // filling in the word.
        uint16_t word = 0xDEAD;
        EXPECT_EQ(map.GetWordFlags(address, word), 0);
        return word;
    }

    Top_Obj_Mgr manager;
    Fake_Mem_Target target;
    Mem_Map_Sim map{manager, 0, 0x10000, 0};
};

// ---- Attribute words -------------------------------------------------------------------------------

TEST_F(MemMap, SetWordFlagsReplacesTheWholeWord) {
    uint16_t word = 0;
    // The three booleans give the code, flow and entry bits in that order, as the expected words
    // below show.
    ASSERT_EQ(map.SetWordFlags(0x10, true, true, true), 0);
    // MarkWord adds a bit to the stored word and hands the resulting word back through its last
    // argument, so after two marks the word holds both coverage bits beside the three flags.
    map.MarkWord(0x10, MARK_EXECUTED, word);
    map.MarkWord(0x10, MARK_TAKEN, word);
    EXPECT_EQ(word, mem_attr::CODE | mem_attr::FLOW | mem_attr::ENTRY | mem_attr::EXECUTED | mem_attr::TAKEN);
    // Setting flags overwrites instead of merging: the flow and entry bits go, and so do the
    // executed and taken marks. Coverage gathered for a word is lost when its flags are set again.
    ASSERT_EQ(map.SetWordFlags(0x10, true, false, false), 0);
    EXPECT_EQ(Word(0x10), mem_attr::CODE);
    // The map has 0x10000 words, so 0xFFFF is the last valid address and 0x10000 the first one
    // refused, for both the setter and the getter.
    EXPECT_EQ(map.SetWordFlags(0x10000, true, false, false), 1);
    EXPECT_EQ(map.GetWordFlags(0x10000, word), 1);
}

TEST_F(MemMap, MarkWordSetsOneCoverageBitPerKind) {
    struct Case {
        int32_t kind;
        uint16_t bit;
    };
    // The last row uses a kind that has no coverage bit: the call must leave the word at 0. Each
    // row gets its own address, so bits from one case cannot hide an error in the next.
    const Case cases[] = {{MARK_EXECUTED, mem_attr::EXECUTED},
                          {MARK_TAKEN, mem_attr::TAKEN},
                          {MARK_NOT_TAKEN, mem_attr::NOT_TAKEN},
                          {MARK_ENTRY_TAKEN, mem_attr::ENTRY_TAKEN},
                          {MARK_ENTRY_INFERRED, mem_attr::ENTRY_INFERRED},
                          {9, 0}};
    uint32_t address = 0x100;
    for (const Case& c : cases) {
        uint16_t word = 0;
        map.MarkWord(address, c.kind, word);
        EXPECT_EQ(word, c.bit) << c.kind;
        EXPECT_EQ(Word(address), c.bit);
        address += 2;
    }
    // Beyond the array the last word is marked.
    uint16_t word = 0;
    map.MarkWord(0x123456, MARK_EXECUTED, word);
    EXPECT_EQ(Word(0xFFFF), mem_attr::EXECUTED);
    map.ClearCoverage();
    EXPECT_EQ(Word(0xFFFF), 0);
}

// An entry is either inferred or taken. Once it is marked as inferred, an attempt to mark it taken
// leaves the word as it was, whether or not the warning is shown.
TEST_F(MemMap, TakingAnInferredEntryWarnsAndLeavesItUntaken) {
    uint16_t word = 0;
    map.MarkWord(0x20, MARK_ENTRY_INFERRED, word);
    // The message code is cleared first so that the value checked below can only come from this
    // call.
    TheScreen().m_currentCode = 0;
    std::string out = Capture([&] { map.MarkWord(0x20, MARK_ENTRY_TAKEN, word); });
    EXPECT_EQ(word, mem_attr::ENTRY_INFERRED);
    EXPECT_EQ(TheScreen().m_currentCode, 0xC94536EEu);
    EXPECT_NE(out.find("has also been executed.  That dog won't hunt.\n"), std::string::npos) << out;
    // Turning the alert off silences the text only. The word must still refuse the taken bit.
    Flag_Settings settings({{flags::ALERT_ON_COVERAGE_FAILURE, 0}});
    out = Capture([&] { map.MarkWord(0x20, MARK_ENTRY_TAKEN, word); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(word, mem_attr::ENTRY_INFERRED);
}

TEST(Top_Mem_Map_Small, TinyAndEmptyAttributeArraysStayInBounds) {
    Top_Obj_Mgr manager;
    // Size 0 leaves no last word to fall back on, while size 4 has one at index 3. The same
    // out-of-range calls are run on both, since the two cases take different paths through the
    // bounds checks.
    for (uint32_t count : {0u, 4u}) {
        Mem_Map_Sim map(manager, 0, count, 0);
        uint16_t word = 0xFFFF;
        map.MarkWord(0x8000, MARK_EXECUTED, word);
        // With 4 words the mark for 0x8000 lands on the last word and comes back as executed. With
        // none, the starting 0xFFFF must be replaced by 0.
        EXPECT_EQ(word, count ? mem_attr::EXECUTED : 0);
        // The table address lies past the end of both arrays, yet it is a legal base, so the call
        // succeeds and records the function's type without any word to mark.
        std::string out = Capture([&] { EXPECT_EQ(map.SetEntryTable(0x200, 3, true), 0); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(map.GetEntryTableType(3), 0);
        // Addresses 0 and 2 fit in 4 words but not in 0, so the parameter error is expected just
        // for the empty map. The next call uses 0x200, which fits in neither.
        out = Capture([&] { map.InferEntryCoverage(0, 2, 1, 1); });
        EXPECT_EQ(out.find("Invalid parameter, Top_Mem_Map::InferEntryCoverage()") != std::string::npos,
                  count == 0);
        out = Capture([&] { map.InferEntryCoverage(0x200, 0x202, 1, 1); });
        EXPECT_NE(out.find("Invalid parameter"), std::string::npos);
        // Address 2 exists in the 4-word map and was never marked, giving state 0. In the empty
        // map it is out of range, which gives state 1.
        EXPECT_EQ(map.GetCoverageState(2), count ? 0 : 1);
        map.MarkLoaded(0, 100);
        map.MarkCodeIfLoaded(200);
        map.FinishLoad();
        EXPECT_TRUE(map.AllCodeExecuted());
        Partner_View view;
        EXPECT_EQ(map.vtp_GetLineCount(view), 0);
    }
}

TEST_F(MemMap, CoverageStatesFollowTheWordsBits) {
    using namespace mem_attr;
    struct Case {
        uint16_t bits; // set through SetWordFlags and MarkWord
        int32_t family;
        int32_t state;
    };
    // Reading the expected states: plain code is 1 until executed and then 7; a flow word is 2
    // with no branch mark, 3 when taken, 4 when not taken and 7 with both. An entry word counts
    // only for the eTPU family, as 1 when untouched, 6 when inferred and 7 when taken; for family
    // 0 it stays at 0.
    const Case cases[] = {
        {0, 0, 0},
        {ENTRY, 0, 0},
        {ENTRY, target_type::ETPU_SIM, 1},
        {ENTRY | ENTRY_TAKEN, target_type::ETPU_SIM, 7},
        {ENTRY | ENTRY_INFERRED, target_type::ETPU_SIM, 6},
        {CODE | FLOW, 0, 2},
        {CODE | FLOW | TAKEN, 0, 3},
        {CODE | FLOW | NOT_TAKEN, 0, 4},
        {CODE | FLOW | TAKEN | NOT_TAKEN, 0, 7},
        {CODE, 0, 1},
        {CODE | EXECUTED, 0, 7},
        {CODE | EXECUTED, target_type::ETPU_SIM, 7},
    };
    for (const Case& c : cases) {
        target.family = c.family;
        // All cases share address 0x40. This works because setting the flags replaces the word and
        // so drops the coverage bits left by the previous case.
        map.SetWordFlags(0x40, c.bits & CODE, c.bits & FLOW, c.bits & ENTRY);
        uint16_t word = 0;
        const std::pair<uint16_t, int32_t> marks[] = {{EXECUTED, MARK_EXECUTED},
                                                      {TAKEN, MARK_TAKEN},
                                                      {NOT_TAKEN, MARK_NOT_TAKEN},
                                                      {ENTRY_TAKEN, MARK_ENTRY_TAKEN},
                                                      {ENTRY_INFERRED, MARK_ENTRY_INFERRED}};
        for (auto [bit, kind] : marks) {
            if (c.bits & bit) {
                map.MarkWord(0x40, kind, word);
            }
        }
        EXPECT_EQ(map.GetCoverageState(0x40), c.state) << std::hex << c.bits << " family " << c.family;
    }
    // An address past the end gives the same state as unexecuted code, so callers cannot tell the
    // two apart from the state alone.
    EXPECT_EQ(map.GetCoverageState(0x10000), 1);
}

TEST_F(MemMap, AllCodeExecutedNamesTheFirstMiss) {
    map.SetWordFlags(0x10, true, false, false);
    map.SetWordFlags(0x30, true, false, false);
    // This word is an entry and not code, so it must not be named as the first miss although it
    // lies below 0x30 and is never marked.
    map.SetWordFlags(0x20, false, false, true);
    uint16_t word = 0;
    map.MarkWord(0x10, MARK_EXECUTED, word);
    EXPECT_FALSE(map.AllCodeExecuted());
    EXPECT_EQ(map.GetFirstUnexecuted(), 0x30u);
    map.MarkWord(0x30, MARK_EXECUTED, word);
    EXPECT_TRUE(map.AllCodeExecuted());
}

TEST(Top_Mem_Map_Spaces, CheckAddressSpaceWantsExactlyOneSpace) {
    int32_t space = -1;
    // The argument is a mask with one bit per space, and the result is the bit's position: 0x20 is
    // 1 << 5, giving 5, and 0x100 is 1 << 8, giving 8. Two bits, as in 0x60, and no bits at all
    // are both refused, each with its own message.
    EXPECT_EQ(Top_Mem_Map::CheckAddressSpace(0x20, space), 0);
    EXPECT_EQ(space, 5);
    std::string out = Capture([&] { EXPECT_EQ(Top_Mem_Map::CheckAddressSpace(0x60, space), 1); });
    EXPECT_EQ(space, 5);
    EXPECT_NE(out.find("Only a single address space is valid in this situation"), std::string::npos);
    out = Capture([&] { EXPECT_EQ(Top_Mem_Map::CheckAddressSpace(0, space), 1); });
    EXPECT_EQ(space, 0);
    EXPECT_NE(out.find("This address space is not valid in this situation"), std::string::npos);
    EXPECT_EQ(Top_Mem_Map::CheckAddressSpace(0x100, space), 0);
    EXPECT_EQ(space, 8);
}

// ---- Entry table -----------------------------------------------------------------------------------

TEST_F(MemMap, EntryTablesMarkTheirThirtyTwoWords) {
    std::string out = Capture([&] {
        // The three bad bases fail for different reasons: 0xFE01 is odd and above the limit, 0x100
        // is within range but off the 0x200 boundary, and 0x10000 is on a boundary but too high.
        EXPECT_EQ(map.SetEntryTable(0xFE01, 0, true), 1);
        EXPECT_EQ(map.SetEntryTable(0x100, 0, true), 1);
        EXPECT_EQ(map.SetEntryTable(0x10000, 0, true), 1);
    });
    EXPECT_EQ(
        CountOf(out,
                "Bad entry table address encountered in the code image.\nThe entry table address must be "
                "between 0 and 0xFE00 and must be on a 0x200 boundary"),
        3);
    // Function numbers run from 0 to 31, so 32 is the first one refused, and asking for its type
    // gives -1.
    out = Capture([&] { EXPECT_EQ(map.SetEntryTable(0xFE00, 32, true), 1); });
    EXPECT_NE(out.find("Bad entry table function number"), std::string::npos);
    EXPECT_EQ(map.GetEntryTableType(32), -1);

    // Each function owns 32 two-byte words, 64 addresses in all. Function 31 at base 0xF800 starts
    // at 0xF800 + 64 * 31 = 0xFFC0 and its last word is at 0xFFFE, just inside the map. Only even
    // addresses are marked, so 0xFFFD stays 0.
    ASSERT_EQ(map.SetEntryTable(0xF800, 31, true), 0);
    EXPECT_EQ(Word(0xF800 + 64 * 31), mem_attr::IN_ENTRY_TABLE | mem_attr::STANDARD_ENTRY);
    EXPECT_EQ(Word(0xFFFE), mem_attr::IN_ENTRY_TABLE | mem_attr::STANDARD_ENTRY);
    EXPECT_EQ(Word(0xF800 + 64 * 31 - 2), 0);
    EXPECT_EQ(Word(0xFFFD), 0);
    EXPECT_EQ(map.GetEntryTableType(31), 0);
    EXPECT_EQ(map.GetEntryTableBase(), 0xF800u);
    // Repeating the call with false must remove the standard bit left by the first call while
    // keeping the table bit. The stored type changes from 0 to 1, and -1 means that no type is
    // set.
    ASSERT_EQ(map.SetEntryTable(0xF800, 31, false), 0);
    EXPECT_EQ(Word(0xFFFE), mem_attr::IN_ENTRY_TABLE);
    EXPECT_EQ(map.GetEntryTableType(31), 1);
    // The highest base is accepted; the words of functions past the end of the code space stay unmarked.
    ASSERT_EQ(map.SetEntryTable(0xFE00, 7, true), 0);
    // 0xFE00 + 64 * 7 is 0xFFC0, so function 7 is the last one that fits below 0x10000 from this
    // base.
    EXPECT_EQ(Word(0xFE00 + 64 * 7 + 62), mem_attr::IN_ENTRY_TABLE | mem_attr::STANDARD_ENTRY);
    // Function 31 would start at 0xFE00 + 64 * 31 = 0x105C0, past the end. Its type is recorded,
    // but 0xFFFE must keep the standard bit that function 7 gave it.
    ASSERT_EQ(map.SetEntryTable(0xFE00, 31, false), 0);
    EXPECT_EQ(map.GetEntryTableType(31), 1);
    EXPECT_EQ(Word(0xFFFE), mem_attr::IN_ENTRY_TABLE | mem_attr::STANDARD_ENTRY);
    map.ResetEntryTable();
    EXPECT_EQ(map.GetEntryTableType(31), -1);
    EXPECT_EQ(map.GetEntryTableBase(), 0u);
}

TEST_F(MemMap, InferredCoverageNeedsTwoEntriesOfOneThread) {
    map.SetWordFlags(0x100, false, false, true);
    map.SetWordFlags(0x102, false, false, true);
    map.SetWordFlags(0x104, true, false, false);
    // The failure count belongs to a screen object shared with other tests, so the checks compare
    // against its value at this point and not against zero.
    const int32_t failures = TheScreen().m_scriptFailures;
    // "If" not taken yet: nothing at all.
    std::string out = Capture([&] { map.InferEntryCoverage(0x100, 0x102, 3, 3); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(Word(0x102), mem_attr::ENTRY);
    uint16_t word = 0;
    map.MarkWord(0x100, MARK_ENTRY_TAKEN, word);
    // The \"If\" entry has now been taken, so the same call as before marks the \"Then\" entry as
    // inferred and counts no failure.
    map.InferEntryCoverage(0x100, 0x102, 3, 3);
    EXPECT_EQ(Word(0x102), mem_attr::ENTRY | mem_attr::ENTRY_INFERRED);
    EXPECT_EQ(TheScreen().m_scriptFailures, failures);

    struct Case {
        uint32_t ifAddress;
        uint32_t thenAddress;
        int32_t thenThread;
        const char* text;
    };
    map.MarkWord(0x100, MARK_ENTRY_TAKEN, word);
    // Each row breaks one rule: an entry inferring itself, threads 3 and 4 differing, a target at
    // 0x104 that is flagged as code and not as an entry, and a target at 0x100 that has already
    // been taken. Each adds one script failure, hence the 4 below.
    const Case cases[] = {
        {0x100, 0x100, 3, "Event vector cannot infer itself."},
        {0x100, 0x102, 4, "different thread from the  \"Then\" entry"},
        {0x100, 0x104, 3, "must point to the same thread"},
        {0x102, 0x100, 3, "But this inferred event vector has already been executed\nso the test fails."},
    };
    for (const Case& c : cases) {
        out = Capture([&] { map.InferEntryCoverage(c.ifAddress, c.thenAddress, 3, c.thenThread); });
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
    EXPECT_EQ(TheScreen().m_scriptFailures, failures + 4);
    // 0xFFFF is a valid index in the map, but it is still refused as an entry address here.
    out = Capture([&] { map.InferEntryCoverage(0xFFFF, 0x100, 3, 3); });
    EXPECT_NE(out.find("Invalid parameter, Top_Mem_Map::InferEntryCoverage()"), std::string::npos);
}

// ---- Loaded code -----------------------------------------------------------------------------------

class Loading : public MemMap {
protected:
    // Code and Rom lie next to each other in space 6, while Data covers the same addresses as Code
    // in space 5, so a mix-up of spaces would show. Reads of 8, 16 and 32 bits in Rom are set to
    // bus fault, which gives the tests a region where a load is reported as failed.
    Loading() {
        EXPECT_EQ(map.AddMemBlockWithStorage(0, 0xFFF, "Code", 1u << 6), 0);
        EXPECT_EQ(map.AddMemBlockWithStorage(0x1000, 0x1FFF, "Rom", 1u << 6), 0);
        EXPECT_EQ(map.AddMemBlockWithStorage(0, 0xFFF, "Data", 1u << 5), 0);
        EXPECT_EQ(map.SetBlockAttr("Rom", 1u << 6, 1u << MEM_READ_8 | 1u << MEM_READ_16 | 1u << MEM_READ_32,
                                   BLOCK_ATTR_BUS_FAULT),
                  0);
    }
    std::string CodeReport() {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a pointer to a literal. The file is deleted before the folder because rmdir only
        // removes an empty one.
        char folder[] = "/tmp/coderepXXXXXX";
        EXPECT_NE(mkdtemp(folder), nullptr);
        const std::string path = std::string(folder) + "/code.txt";
        EXPECT_EQ(map.WriteCodeReport(path.c_str()), 0);
        std::string text;
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, file)) {
                text += line;
            }
            std::fclose(file);
        }
        std::remove(path.c_str());
        rmdir(folder);
        return text;
    }
    // The fault bytes are dropped, so a caller sees only the data. Tests that care about faults
    // look at the block records instead.
    std::vector<uint8_t> Read(uint32_t address, uint32_t length, int32_t space = 6) {
        std::vector<uint8_t> bytes(length);
        std::vector<uint8_t> faults(length);
        map.vmm_ReadImage(address, length, space, bytes.data(), faults.data());
        return bytes;
    }
};

TEST_F(Loading, CodeBlocksAreKeptInLoadOrder) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Lengths 0 and -1 are ignored without an error, so five calls leave three blocks, and later
    // indexes count only the blocks that were kept.
    map.AddCodeBlock(bytes, 0, 6, 0x100, CODE_BLOCK_OPCODES);
    map.AddCodeBlock(bytes, -1, 6, 0x100, CODE_BLOCK_OPCODES);
    map.AddCodeBlock(bytes, 8, 6, 0x100, CODE_BLOCK_OPCODES);
    map.AddCodeBlock(bytes, 4, 5, 0x200, CODE_BLOCK_DATA);
    map.AddCodeBlock(bytes + 4, 4, 6, 0x300, CODE_BLOCK_OPCODES);
    ASSERT_EQ(map.GetCodeBlocks().size(), 3u);
    const uint8_t* copy = nullptr;
    uint32_t address = 0;
    int32_t length = 0;
    int32_t kind = 0;
    ASSERT_EQ(map.GetCodeBlock(2, copy, address, length, kind), 0);
    EXPECT_EQ(address, 0x300u);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(copy[0], 5);
    // The pointer differs from the source while the content matches: the map keeps its own copy,
    // so a caller may release its buffer after adding a block.
    EXPECT_NE(copy, bytes + 4);
    EXPECT_EQ(map.GetCodeBlock(3, copy, address, length, kind), 1);
    // The block at 0x100 has 8 bytes, so 0x107 is its last address and 0x108 belongs to no block,
    // which gives kind 0.
    EXPECT_EQ(map.GetCodeBlockKind(0x107), CODE_BLOCK_OPCODES);
    EXPECT_EQ(map.GetCodeBlockKind(0x108), 0);
    EXPECT_EQ(map.GetCodeBlockKind(0x203), CODE_BLOCK_DATA);
    // The index counts blocks of the requested kind only. Opcode block 1 is therefore the one at
    // 0x300, with the data block at 0x200 skipped, and all bits set means there is no such block.
    EXPECT_EQ(map.FindCodeBlock(CODE_BLOCK_OPCODES, 1), 0x300u);
    EXPECT_EQ(map.FindCodeBlock(CODE_BLOCK_OPCODES, 2), 0xFFFFFFFFu);
    map.SetWordFlags(4, true, false, false);
    // A new load starts from nothing: both the block list and the attribute words are emptied.
    map.ClearForLoad();
    EXPECT_TRUE(map.GetCodeBlocks().empty());
    EXPECT_EQ(Word(4), 0);
}

TEST_F(Loading, FinishLoadWritesChecksAndReportsTheBlocks) {
    std::vector<uint8_t> code(0x20);
    for (size_t i = 0; i < code.size(); ++i) {
        code[i] = static_cast<uint8_t>(0x40 + i);
    }
    map.AddCodeBlock(code.data(), 0x20, 6, 0x100, CODE_BLOCK_OPCODES);
    map.AddCodeBlock(code.data(), 0x10, 6, 0xFF8, CODE_BLOCK_OPCODES);  // runs into the faulting block
    map.AddCodeBlock(code.data(), 0x10, 6, 0x1800, CODE_BLOCK_OPCODES); // wholly in it
    map.SetWordFlags(0x100, true, false, false);
    map.SetWordFlags(0x104, true, false, false);
    // The target's answers decide the flow bits: a call at 0x104 gives FLOW and a branch at 0x100
    // gives FLOW2.
    target.callAt[0x104] = true;
    target.branchAt[0x100] = true;
    map.FinishLoad();
    EXPECT_EQ(Read(0x100, 4), (std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43}));
    const std::vector<CodeLoadBlocks>& blocks = map.GetCodeBlocks();
    EXPECT_EQ(blocks[0].writtenCorrectly, 1);
    EXPECT_EQ(blocks[1].writtenCorrectly, 0);
    // The second block covers 0xFF8 to 0x1007, so its first 8 bytes land in Code and the failure
    // is placed at 0x1000, where Rom begins. The third block fails at its own first address.
    EXPECT_EQ(blocks[1].failingAddress, 0x1000u);
    EXPECT_EQ(blocks[2].failingAddress, 0x1800u);
    EXPECT_EQ(Word(0x100), mem_attr::CODE | mem_attr::FLOW2 | mem_attr::LOADED);
    EXPECT_EQ(Word(0x104), mem_attr::CODE | mem_attr::FLOW | mem_attr::LOADED);
    EXPECT_EQ(Word(0x11F), mem_attr::LOADED);
    // The extent is the end of the highest block, 0x1800 + 0x10, even though that block failed to
    // load.
    EXPECT_EQ(map.GetCodeExtent(), 0x1810u);
    // The target is asked only about words flagged as code, in address order, and not about every
    // loaded word.
    EXPECT_EQ(target.classified, (std::vector<uint32_t>{0x100, 0x104}));

    std::string out = Capture([&] { map.ReportFailedBlocks(); });
    // Two blocks failed but one warning is given, and it describes the first of them. The written
    // report lists all three.
    EXPECT_EQ(CountOf(out, "Problems encountered writing a code block."), 1);
    EXPECT_NE(
        out.find(
            "The block is at address 0x0FF8, len=0x0010\nand the actual write error may be around address "
            "0x1000\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(CodeReport(), "CodeBlock Addr=0x0100,  size=0x0020, Block loaded successfully\n"
                            "CodeBlock Addr=0x0FF8,  size=0x0010, Block load failed at addr 0x1000\n"
                            "CodeBlock Addr=0x1800,  size=0x0010, Block load failed at addr 0x1800\n");
    // A report that cannot be written whole is no report.
    out = Capture([&] { EXPECT_EQ(map.WriteCodeReport("/dev/full"), 1); });
    EXPECT_NE(out.find("Unable to write Code Load report file /dev/full"), std::string::npos) << out;
    // With no flags set the warning is off, although the failed blocks are still on record.
    Flag_Settings settings({});
    out = Capture([&] { map.ReportFailedBlocks(); });
    EXPECT_EQ(out, "");
}

TEST_F(Loading, WriteBackOnResetFollowsTheSettings) {
    const uint8_t code[] = {1, 2, 3, 4};
    const uint8_t data[] = {9, 8, 7, 6};
    map.AddCodeBlock(code, 4, 6, 0x200, CODE_BLOCK_OPCODES);
    map.AddCodeBlock(data, 4, 5, 0x300, CODE_BLOCK_DATA);
    const std::vector<uint8_t> zero(4, 0);
    {
        Flag_Settings settings({});
        map.WriteBackCodeBlocks(false);
        // Adding a block only records it, so the memory still holds zeros until a write-back.
        // Without flags, data blocks are written back and code blocks are not, yet the skipped
        // code block still counts as written correctly.
        EXPECT_EQ(Read(0x200, 4), zero);
        EXPECT_EQ(Read(0x300, 4, 5), (std::vector<uint8_t>{9, 8, 7, 6}));
        EXPECT_EQ(map.GetCodeBlocks()[0].writtenCorrectly, 1);
    }
    {
        Flag_Settings settings({{flags::RE_WRITE_CODE_ON_RESET, 1}});
        map.WriteBackCodeBlocks(false);
        EXPECT_EQ(Read(0x200, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    }
    // An eTPU target keeps its data unless global data loading is on, even when forced.
    target.family = target_type::ETPU_SIM;
    std::vector<uint8_t> faults(4);
    std::vector<uint8_t> clear(4, 0);
    // The earlier passes put 9, 8, 7, 6 here. Clearing the bytes lets the next check tell a
    // skipped write from an old one that is still in place.
    map.vmm_WriteImage(clear.data(), 4, 5, 0x300, faults.data());
    {
        Flag_Settings settings({});
        map.WriteBackCodeBlocks(true);
        EXPECT_EQ(Read(0x300, 4, 5), zero);
    }
    target.family = target_type::ETPU_TB;
    {
        Flag_Settings settings({{flags::ELF_FILE_LOAD_GLOBAL_DATA, 1}});
        map.WriteBackCodeBlocks(false);
        EXPECT_EQ(Read(0x300, 4, 5), (std::vector<uint8_t>{9, 8, 7, 6}));
    }
}

TEST_F(Loading, AnETpuLoadMarksEveryLoadedWordOutsideTheEntryTableAsCode) {
    target.family = target_type::ETPU_SIM;
    std::vector<uint8_t> code(0x410, 0);
    map.AddCodeBlock(code.data(), 0x410, 6, 0, CODE_BLOCK_OPCODES);
    // The table must be set before FinishLoad, which uses the table marks to decide which loaded
    // words are not code. Only function 0 is given, so the excluded range is 0x200 to 0x23F.
    ASSERT_EQ(map.SetEntryTable(0x200, 0, true), 0);
    map.FinishLoad();
    // Code is marked every 4 addresses, so 0x1FC is marked and 0x1FE is not. 0x23C is the last
    // such step inside the table and 0x240 the first after it; 0x40C is the last in the 0x410
    // loaded bytes.
    EXPECT_EQ(Word(0x1FC) & mem_attr::CODE, mem_attr::CODE);
    EXPECT_EQ(Word(0x1FE) & mem_attr::CODE, 0);
    EXPECT_EQ(Word(0x200) & mem_attr::CODE, 0);
    EXPECT_EQ(Word(0x23C) & mem_attr::CODE, 0);
    EXPECT_EQ(Word(0x240) & mem_attr::CODE, mem_attr::CODE);
    EXPECT_EQ(Word(0x40C) & mem_attr::CODE, mem_attr::CODE);
    EXPECT_EQ(Word(0x410), 0);
    EXPECT_EQ(map.GetCodeExtent(), 0x410u);
}

TEST_F(MemMap, TheCodeReportNeedsAFileItCanOpen) {
    std::string out = Capture([&] { EXPECT_EQ(map.WriteCodeReport("/no/such/folder/code.txt"), 1); });
    EXPECT_NE(out.find("Unable to open Code Load report file /no/such/folder/code.txt"), std::string::npos);
}

TEST_F(MemMap, AddressBreakpointsGoThroughTheTarget) {
    EXPECT_EQ(map.AddAddressBkpnt(0x120), 0);
    EXPECT_EQ(map.GetLastBkpntAddress(), 0x120u);
    target.toggleResult = 1;
    // The target is asked both times, as its list of toggled addresses shows, but a refused
    // breakpoint must not replace the last good address.
    EXPECT_EQ(map.AddAddressBkpnt(0x140), 1);
    EXPECT_EQ(map.GetLastBkpntAddress(), 0x120u);
    EXPECT_EQ(target.toggled, (std::vector<uint32_t>{0x120, 0x140}));
    map.ClearAddressBkpnts();
    EXPECT_EQ(target.cleared, 1);
    // Without a target there is nothing to set the breakpoint on, and the call reports failure
    // instead of using the null link.
    map.SetTargetLink(nullptr);
    EXPECT_EQ(map.AddAddressBkpnt(0x160), 1);
}

TEST_F(MemMap, AsAPartnerTheMapShowsNoText) {
    Partner_View view;
    // The count is one line per 16 words up to a limit: 0x7FF0 / 16 is 0x7FF, while 0x10000 / 16
    // would be 4096 but only 2048 is given.
    EXPECT_EQ(map.vtp_GetLineCount(view), 2048);
    Top_Obj_Mgr other;
    Mem_Map_Sim small(other, 0, 0x7FF0, 0);
    EXPECT_EQ(small.vtp_GetLineCount(view), 0x7FF);
}

// ---- Memory-tool request and project section -------------------------------------------------------

TEST(Mem_Tool_Data, DefaultsAreThoseOfANewMap) {
    Mem_Tool_Data d;
    EXPECT_EQ(d.toolKind, MEM_TOOL_FIND);
    EXPECT_EQ(d.space, 5u);
    EXPECT_EQ(d.start, 0x100u);
    EXPECT_EQ(d.length, 0x2000u);
    EXPECT_EQ(d.showAddress + d.showBytes + d.showMode, 3);
    EXPECT_EQ(d.showSymbols, 0);
    EXPECT_EQ(d.imageWidth, 0u);
    EXPECT_EQ(d.cStructWidth, 1u);
    EXPECT_EQ(d.cStructAddress + d.cStructHex, 2);
    EXPECT_EQ(d.findOption, 8u);
    EXPECT_STREQ(d.findText, "main");
    // The eight search bytes have no terminating zero, so the length has to be passed when they
    // are turned into a string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.findBytes), 8), "12345678");
    EXPECT_EQ(d.ignoreCase, 0);
    EXPECT_EQ(d.fillOption, 1u);
    EXPECT_EQ(d.fill8, 0x08);
    EXPECT_EQ(d.fill16, 0x16FF);
    EXPECT_EQ(d.fill32, 0x32000032u);
    EXPECT_EQ(d.verify, 1);
}

TEST_F(MemMap, TheSectionCarriesTheRequestAndTheLastBreakpoint) {
    map.AddAddressBkpnt(0x3456);
    Mem_Tool_Data& d = map.GetMemToolData();
    d.pageIndex = 3;
    // 0xFF is saved as 4294967295, which is -1 in 32 bits, so this field is widened with its sign.
    // Loading turns any non-zero value back into 1, as the second half shows.
    d.showSymbols = 0xFF;
    d.findBytes[7] = 0xAB;
    std::strcpy(d.findText, "needle");
    fakes::Recording_Writer writer;
    map.SaveSettings(writer);
    ASSERT_EQ(writer.lines.size(), 34u);
    EXPECT_EQ(writer.lines.front(), "start 6 0");
    // 13398 is 0x3456, the last breakpoint. The order of the lines is fixed by these index checks,
    // so a field added in the middle of the section shifts the ones after it.
    EXPECT_EQ(writer.lines[1], "u32 689 0 13398");
    EXPECT_EQ(writer.lines[2], "u32 703 0 3");
    EXPECT_EQ(writer.lines[10], "u32 711 0 4294967295");
    EXPECT_EQ(writer.lines[18], "string 719 0 needle");
    // The search bytes share one id and are told apart by the second number, 0 to 7: 49 is the
    // character 1 and 171 is 0xAB. The fill values do the same, with 8 for the 8-bit one and 5887,
    // or 0x16FF, for the 16-bit one.
    EXPECT_EQ(writer.lines[19], "u32 720 0 49");
    EXPECT_EQ(writer.lines[26], "u32 720 7 171");
    EXPECT_EQ(writer.lines[29], "u32 723 0 8");
    EXPECT_EQ(writer.lines[30], "u32 723 1 5887");
    EXPECT_EQ(writer.lines[32], "u32 724 0 1");
    EXPECT_EQ(writer.lines.back(), "end 6 0");

    Top_Obj_Mgr other;
    Mem_Map_Sim copy(other, 0, 16, 0);
    const std::string longText(120, 'x');
    // The script mixes good commands with ones that must do no harm: search byte 8 is past the
    // last index, id 9999 is unknown, and an end command for another object must not stop the
    // reading. The final command follows the section's own end, so it has to stay unread.
    fakes::Script_Reader reader({{CMD_SET_U32, {pf::IS_SYM, 0, 5}, ""},
                                 {CMD_SET_U32, {pf::LAST_ADDR_BKPNT, 0, 0x3456}, ""},
                                 {CMD_SET_U32, {pf::VALUE, 0, 0x1234}, ""},
                                 {CMD_SET_U32, {pf::VALUE, 2, 0xCAFE}, ""},
                                 {CMD_SET_U32, {pf::FIND_BYTE, 8, 1}, ""},
                                 {CMD_SET_U32, {pf::FIND_BYTE, 2, 0x1FF}, ""},
                                 {CMD_SET_U32, {9999, 0, 1}, ""},
                                 {CMD_SET_STRING, {pf::FIND_STRING, 0}, longText},
                                 {CMD_END_OBJECT_SETTINGS, {pf::TOP_TARGET, 0}, ""},
                                 {CMD_SET_U32, {pf::INDEX, 0, 2}, ""},
                                 {CMD_END_OBJECT_SETTINGS, {pf::TOP_MEMORY, 0}, ""},
                                 {CMD_SET_U32, {pf::INDEX, 0, 7}, ""}});
    EXPECT_EQ(copy.LoadSettings(reader), 0);
    const Mem_Tool_Data& c = copy.GetMemToolData();
    EXPECT_EQ(c.showSymbols, 1);
    EXPECT_EQ(copy.GetLastBkpntAddress(), 0x3456u);
    // Values are cut to the width of their field: 0x1234 becomes 0x34 in the 8-bit fill, and 0x1FF
    // becomes 0xFF in a search byte.
    EXPECT_EQ(c.fill8, 0x34);
    EXPECT_EQ(c.fill32, 0xCAFEu);
    EXPECT_EQ(c.findBytes[2], 0xFF);
    EXPECT_EQ(c.pageIndex, 2u);
    // The 120 characters are cut to 99, which leaves room for the terminating zero.
    EXPECT_EQ(std::string(c.findText), std::string(99, 'x'));
    EXPECT_EQ(reader.Remaining(), 1u);
    // The second call takes the one command left and then runs out without meeting the section's
    // end, which counts as a failed load.
    EXPECT_EQ(copy.LoadSettings(reader), 1);
}

TEST_F(MemMap, ASavedRequestReadsBackAsItWas) {
    // The values chosen here differ from the defaults, so a field that is missed when saving or
    // loading comes back as its default and fails the check.
    Mem_Tool_Data& d = map.GetMemToolData();
    d.space = 6;
    d.lsbFirst = 1;
    d.start = 0x4000;
    d.pragma = 1;
    d.verify = 0;
    d.fill16 = 0xBEEF;
    d.findBytes[0] = 0x80;
    fakes::Recording_Writer writer;
    map.SaveSettings(writer);
    // Replay the lines as the project reader would hand them back.
    std::vector<fakes::Command> commands;
    for (const std::string& line : writer.lines) {
        char kind[16] = "";
        long long id = 0;
        long long n = 0;
        unsigned long long value = 0;
        char text[128] = "";
        // The formats are tried from the most specific to the most general, since the last one
        // would match the other lines too. The start line matches none of the handled kinds and is
        // dropped, because the section reader is entered after it.
        if (std::sscanf(line.c_str(), "u32 %lld %lld %llu", &id, &n, &value) == 3) {
            commands.push_back({CMD_SET_U32, {id, n, static_cast<int64_t>(value)}, ""});
        } else if (std::sscanf(line.c_str(), "string %lld %lld %127s", &id, &n, text) == 3) {
            commands.push_back({CMD_SET_STRING, {id, n}, text});
        } else if (std::sscanf(line.c_str(), "%15s %lld", kind, &id) == 2 && std::string(kind) == "end") {
            commands.push_back({CMD_END_OBJECT_SETTINGS, {id, 0}, ""});
        }
    }
    Top_Obj_Mgr other;
    Mem_Map_Sim copy(other, 0, 16, 0);
    fakes::Script_Reader reader(commands);
    ASSERT_EQ(copy.LoadSettings(reader), 0);
    const Mem_Tool_Data& c = copy.GetMemToolData();
    EXPECT_EQ(c.space, 6u);
    EXPECT_EQ(c.lsbFirst, 1u);
    EXPECT_EQ(c.start, 0x4000u);
    EXPECT_EQ(c.pragma, 1);
    EXPECT_EQ(c.verify, 0);
    EXPECT_EQ(c.fill16, 0xBEEF);
    EXPECT_EQ(c.findBytes[0], 0x80);
    EXPECT_STREQ(c.findText, "main");
}

} // namespace
