/*
 * Checks the eTPU disassembler on small hand-made programs in a simulated code space. The fixture
 * builds one target with a 4 KB block; a test writes opcodes or entry words into it, marks entry
 * words through the map's word flags, then asks for one display line at a time or for a whole
 * file. Texts, step and result come back through a record that also carries the labels, so a label
 * added by a destination query changes what later disassembly with that record prints.
 */
#include "engine/etpu/sim/Dis_Asm_ETpu.h"

#include "engine/framework/trace/Dis_Asm_Data.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/memory/Mem_Tool_Data.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/scripting/File_Id.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A hex target whose free-running state a test sets.
class Free_Target : public Sim12_Target {
public:
    using Sim12_Target::Sim12_Target;
    // Ignores its argument and reads the field at each call, so a test can switch the state after
    // the target has been created.
    bool vtt_IsFreeRunning(bool) override { return freeRunning; }
    bool freeRunning = false;
};

// Holds target 0 and its memory map for one test. Tests construct their own disassembler on the
// manager, so each starts with no labels in its record.
class DisAsmETpu : public testing::Test {
protected:
    void SetUp() override {
        // The creator must be in place before add_target, which then builds a Free_Target; with
        // another class in slot 0 the cast in target() would throw.
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_SIM12,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<Free_Target>(m, r.slot, r.subType);
                                              });
        ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Etpu"), 0);
        map = dynamic_cast<Mem_Map_Sim*>(&manager.GetTarget(0)->GetMemMap());
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->AddMemBlockWithStorage(0x0000, 0x0FFF, "Code", 1u << Dis_Asm_ETpu::CODE_SPACE), 0);
    }
    // Writes through the image path of the map into code space. A failed ASSERT returns from this
    // helper only, not from the calling test.
    void Write(uint32_t address, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> faults(bytes.size());
        ASSERT_EQ(map->vmm_WriteImage(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                      Dis_Asm_ETpu::CODE_SPACE, address, faults.data()),
                  0);
    }
    // Stores the high byte first: 0x438D0A17 goes in as 43 8D 0A 17, the order in which the bytes
    // column shows it.
    void WriteWord(uint32_t address, uint32_t word) {
        Write(address, {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                        static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
    }
    Free_Target& target() { return dynamic_cast<Free_Target&>(*manager.GetTarget(0)); }

    Top_Obj_Mgr manager;
    // Borrowed from target 0, which the manager holds; valid as long as that target is.
    Mem_Map_Sim* map = nullptr;
};

// Copies of one line's texts. The record is reused by the next call, so a line kept for later
// checks needs its own strings.
struct Line {
    std::string address;
    std::string bytes;
    std::string text;
    int32_t step;
};

// Sets the address and line index the disassembler reads, then calls it. The return code goes to
// result; tests preset it to the opposite value, so a pass shows that the call set it.
Line Disassemble(Dis_Asm_ETpu& dis, Dis_Asm_Data& record, uint32_t address, uint8_t lineIndex,
                 int32_t& result) {
    record.address = address;
    record.lineIndex = lineIndex;
    result = dis.vda_OneOpcode(record);
    return {record.Text(Dis_Asm_Data::T_ADDRESS), record.Text(Dis_Asm_Data::T_BYTES),
            record.Text(Dis_Asm_Data::T_TEXT), record.step};
}

TEST_F(DisAsmETpu, EveryLineOfAnOpcodeThenAnEmptyLineWithAdvanceFour) {
    // A channel instruction of three lines.
    WriteWord(0x100, 0x438D0A17u);
    Dis_Asm_ETpu dis(manager, 0);
    Dis_Asm_Data record;
    int32_t result = 1;
    const Line first = Disassemble(dis, record, 0x100, 0, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(first.address, "0100");
    EXPECT_EQ(first.bytes, "0x438D0A17");
    EXPECT_EQ(first.text.rfind("chan  clear TransitionDetectionLatches,", 0), 0u) << first.text;
    EXPECT_EQ(first.step, 0);
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_SYMBOLS), "FormatC1");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_FORMAT), "FormatC1");
    const Line second = Disassemble(dis, record, 0x100, 1, result);
    EXPECT_EQ(second.address, "    ");
    EXPECT_EQ(second.text.rfind("      matchB = ertB,", 0), 0u) << second.text;
    EXPECT_EQ(second.step, 0);
    EXPECT_EQ(Disassemble(dis, record, 0x100, 2, result).text,
              "      ActionUnitB: tcr1 >= match, capture tcr1, [RESERVED! PDCM==0xB];");
    const Line last = Disassemble(dis, record, 0x100, 3, result);
    EXPECT_EQ(last.text, "seq   end;;");
    EXPECT_EQ(last.step, 4);
    // Asking past the last line is no error for an opcode: the text is empty, the result 0 and the
    // step still 4.
    const Line beyond = Disassemble(dis, record, 0x100, 4, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(beyond.text, "");
    EXPECT_EQ(beyond.step, 4);
}

TEST_F(DisAsmETpu, EntryWordsByTheirAttributes) {
    // Three big-endian entry words. In 0xC123 the low bits 0x123 times 4 give the thread address
    // 0x48C; likewise 0x0001 gives 0x004 and 0x4010 gives 0x040.
    Write(0x200, {0xC1, 0x23, 0x00, 0x01, 0x40, 0x10});
    for (uint32_t a : {0x200u, 0x202u, 0x204u}) {
        ASSERT_EQ(map->SetWordFlags(a, false, false, true), 0);
    }
    ASSERT_EQ(map->SetEntryTable(0x200, 0, true), 0); // entries 0x200.. standard

    Dis_Asm_ETpu dis(manager, 0);
    Dis_Asm_Data record;
    int32_t result = 1;
    Line line = Disassemble(dis, record, 0x200, 0, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(line.bytes, "0xC123");
    EXPECT_EQ(line.text, "Std Entry 0, Addr 0x48C, EnableMatches, p_31_0=*( (channel U32 *)  0x8), diob=*( "
                         "(channel U24 *)  0xD)");
    EXPECT_EQ(line.step, 0);
    EXPECT_EQ(record.size, 2);
    // An entry word has two lines: the entry itself, then its conditions, which carry the step of
    // 2. Unlike an opcode, it answers a third line with result 1.
    line = Disassemble(dis, record, 0x202, 1, result);
    EXPECT_EQ(line.text, "HSR==0b001  Link==X  matchA/TranB==X  matchB/TranA==X  InputPin==0  ChanFlag1==X  "
                         "ChanFlag0==1");
    EXPECT_EQ(line.step, 2);
    EXPECT_EQ(Disassemble(dis, record, 0x202, 2, result).text, "");
    EXPECT_EQ(result, 1);

    // Alternate table.
    ASSERT_EQ(map->SetEntryTable(0x200, 0, false), 0);
    EXPECT_EQ(
        Disassemble(dis, record, 0x202, 0, result).text.rfind("Alt Entry 1, Addr 0x004, DisableMatches", 0),
        0u);
    // Neither table type: the word's flags set again clear its table marks.
    ASSERT_EQ(map->SetWordFlags(0x204, false, false, true), 0);
    EXPECT_EQ(
        Disassemble(dis, record, 0x204, 0, result).text.rfind("??? Entry 2, Addr 0x040, EnableMatches", 0),
        0u);
    EXPECT_EQ(Disassemble(dis, record, 0x204, 1, result).text, "UNKNOWN ENTRY TABLE TYPE AND CONDITIONS");
}

TEST_F(DisAsmETpu, EntryBeyondMemoryAndUnreadableWords) {
    // 0x1FFE lies outside the block, but its entry flag can still be set. The disassembler then
    // reports the bus error as text with result 0 and step 2, so a listing can move on.
    ASSERT_EQ(map->SetWordFlags(0x1FFE, false, false, true), 0)
        << "the attribute array reaches past the block";
    Dis_Asm_ETpu dis(manager, 0);
    Dis_Asm_Data record;
    int32_t result = 1;
    Line line = Disassemble(dis, record, 0x1FFE, 0, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(line.bytes, "0x----");
    EXPECT_EQ(line.text, "BUS ERROR ON READ - ENTRY TABLE LOCATED BEYOND END OF VALID MEMORY");
    EXPECT_EQ(line.step, 2);

    Disassemble(dis, record, 0x2000, 0, result);
    EXPECT_EQ(result, 1) << "an opcode outside memory cannot be read";
    record.address = 0x2000;
    EXPECT_EQ(dis.vda_GetDestination(record), 1);
}

TEST_F(DisAsmETpu, FreeRunningTargetShowsTheNotAvailableTexts) {
    // The word is written first, so the refusal below comes from the free-running state and not
    // from unreadable memory.
    WriteWord(0x0, 0x00000000u);
    target().freeRunning = true;
    Dis_Asm_ETpu dis(manager, 0);
    Dis_Asm_Data record;
    int32_t result = 0;
    Line line = Disassemble(dis, record, 0x0, 0, result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(line.text, "- Not Available -");
    EXPECT_EQ(line.bytes, "****");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_MODE), "??");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_SYMBOLS), "free-running, non-preemtive update mode");
    // Empties the texts left by the disassembly, so the one checked next must come from the
    // destination query.
    record.ClearTexts();
    EXPECT_EQ(dis.vda_GetDestination(record), 1);
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_TEXT), "- Not Available -");
}

TEST_F(DisAsmETpu, BranchDestinationsBecomeLabelsThatTheBranchThenNames) {
    // Always-taken goto 0x244, then a plain arithmetic word.
    WriteWord(0x10, 0xF7C0123Cu);
    WriteWord(0x14, 0x00000000u);
    Dis_Asm_ETpu dis(manager, 0);
    Dis_Asm_Data record;
    int32_t result = 1;
    // Lower-case addr_ marks a destination without a label in the record; after the query below
    // the same branch prints Addr_.
    EXPECT_EQ(Disassemble(dis, record, 0x10, 0, result).text, "seq   goto addr_0x244, flush;;");

    record.address = 0x14;
    EXPECT_EQ(dis.vda_GetDestination(record), 1) << "no branch field";
    record.address = 0x10;
    EXPECT_EQ(dis.vda_GetDestination(record), 0);
    ASSERT_TRUE(record.HasLabel(0x244));
    EXPECT_EQ(Disassemble(dis, record, 0x10, 0, result).text, "seq   goto Addr_0x244, flush;;");

    // A label already at the destination keeps its name: the query adds a copy of Pwm_Init rather
    // than an Addr_ label.
    Dis_Asm_Data named;
    named.AddLabel(0x244, "Pwm_Init");
    named.address = 0x10;
    EXPECT_EQ(dis.vda_GetDestination(named), 0);
    char text[32];
    named.FindLabel(0x244, text, sizeof text, false);
    EXPECT_STREQ(text, "Pwm_Init") << "the copy of an existing label is the newest";
    EXPECT_EQ(Disassemble(dis, named, 0x10, 0, result).text, "seq   goto Pwm_Init, flush;;");
}

// The result is 0, as for a branch, but no label is added; a plain opcode without a destination
// gives 1 instead.
TEST_F(DisAsmETpu, EntryWordsHaveNoDestination) {
    ASSERT_EQ(map->SetWordFlags(0x300, false, false, true), 0);
    Dis_Asm_ETpu dis(manager, 0);
    Dis_Asm_Data record;
    record.address = 0x300;
    EXPECT_EQ(dis.vda_GetDestination(record), 0);
    EXPECT_EQ(record.Labels(), nullptr);
}

TEST_F(DisAsmETpu, TheDisassemblyFileNamesTheLabelsItsBranchesUse) {
    WriteWord(0x0, 0xF7C0009Cu); // goto 0x10, past the range
    WriteWord(0x4, 0x00000000u); // two lines
    // The process id keeps test processes running at the same time from sharing one file.
    const std::string file =
        std::filesystem::temp_directory_path() / ("vrex_dis_" + std::to_string(getpid()));
    target().SetFileName(DIS_ASM_NAME, file.c_str());
    Mem_Tool_Data request;
    request.start = 0;
    request.length = 8;
    // With these columns off, a line holds only the instruction text and, after the semicolon, the
    // symbols.
    request.showAddress = request.showBytes = request.showMode = 0;
    request.showSymbols = 1;
    Dis_Asm_ETpu dis(manager, 0);
    ASSERT_EQ(dis.dump(request, nullptr), 0);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The content is already in memory, so the file can go before the comparison, and a mismatch
    // leaves nothing behind.
    std::filesystem::remove(file);
    // Addr_ in the first line shows that the label existed before that line was written. The range
    // ends at 0x8, so two nops fill 0x8 and 0xC and bring the label to its address, 0x10.
    EXPECT_EQ(text.str(), "\tseq   goto Addr_0x010, flush;; ;  FormatE4\n"
                          "\talu    p = ((u24) 0)+0x0; ;  FormatA1\n"
                          "\tseq   return, flush;;  \n"
                          "nop;;\nnop;;\nAddr_0x010:\n");
}

} // namespace
