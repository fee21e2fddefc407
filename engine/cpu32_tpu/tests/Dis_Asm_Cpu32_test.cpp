/*
 * Writes opcode words into a CPU32 test target's memory, has the target's disassembler format the
 * instruction there, and compares the record it fills with expected strings and lengths. The
 * record's address goes in, and vda_OneOpcode fills in the text, the bytes, the address text, the
 * description and the size. A table of cases covers the operand formats. The tests after it cover
 * the description, long addresses, instructions cut off by the end of memory, and a target that is
 * running freely.
 */
#include "engine/cpu32_tpu/Dis_Asm_Cpu32.h"

#include "Cpu32_Test_Target.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/trace/Dis_Asm_Data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cpu32_test::Cpu32_Fixture;

class DisAsmCpu32 : public testing::Test, public Cpu32_Fixture {
protected:
    // The line of the words placed at the address; the result of vda_OneOpcode in result.
    std::string Line(uint32_t address, const std::vector<uint16_t>& words, Dis_Asm_Data& record,
                     int32_t& result) {
        // Just the given words are written, so words of an earlier case may still follow them in
        // memory. The expected byte text and size are what show that decoding stopped at the
        // instruction's own end.
        cpu().PokeWords(address, words);
        record.address = address;
        // The captured screen text is dropped here. A test that needs it calls CaptureScreen
        // itself, as the end-of-memory test does.
        fakes::CaptureScreen([&] { result = cpu().GetDisAsm().vda_OneOpcode(record); });
        return record.Text(Dis_Asm_Data::T_TEXT);
    }
};

// The text keeps the blanks that stand where an operand is absent, so "RTS  " ends in two and
// "TRAP #15 " in one. The byte string serves twice: it is compared as shown, and the expected
// length is worked out from it.
struct Case {
    std::vector<uint16_t> words;
    const char* text;
    const char* bytes;
};

// Every formatter class, the adjustments and the line's own layout.
const Case kCases[] = {
    {{0x4E71}, "NOP  ", "4E71"},
    {{0x4E75}, "RTS  ", "4E75"},
    {{0x7001}, "MOVEQ.L #$01,D0", "7001"},
    {{0x70FF}, "MOVEQ.L #-1,D0", "70FF"},
    {{0x7E00}, "MOVEQ.L #0,D7", "7E00"},
    {{0x5048}, "ADDQ.W #$08,A0", "5048"},
    {{0x5381}, "SUBQ.L #$01,D1", "5381"},
    {{0x1001}, "MOVE.B D1,D0", "1001"},
    {{0x2049}, "MOVEA.L A1,A0", "2049"},
    {{0x2010}, "MOVE.L (A0),D0", "2010"},
    {{0x2018}, "MOVE.L (A0)+,D0", "2018"},
    {{0x2020}, "MOVE.L -(A0),D0", "2020"},
    {{0x2028, 0x0010}, "MOVE.L ($0010,A0),D0", "2028 0010"},
    {{0x2028, 0xFFFC}, "MOVE.L (-4,A0),D0", "2028 FFFC"},
    {{0x2030, 0x1800}, "MOVE.L ($00,A0,D1.L*1),D0", "2030 1800"},
    {{0x2030, 0x9AFC}, "MOVE.L (-4,A0,A1.L*2),D0", "2030 9AFC"},
    {{0x2030, 0x1120, 0x1234}, "MOVE.L ($1234,A0,D1.W*1),D0", "2030 1120 1234"},
    {{0x2030, 0x11E0, 0x1234}, "MOVE.L ($1234),D0", "2030 11E0 1234"},
    {{0x2030, 0x1110}, "MOVE.L ($0,A0,D1.W*1),D0", "2030 1110"},
    {{0x203B, 0x0806}, "MOVE.L ($06,PC,D0.L*1),D0", "203B 0806"},
    {{0x23B0, 0x1930, 0x1234, 0x5678, 0x2930, 0x9ABC, 0xDEF0},
     "MOVE.L ($12345678,A0,D1.L*1),($9ABCDEF0,A1,D2.L*1)",
     "23B0 1930 1234 5678 2930 9ABC DEF0"},
    {{0x4A78, 0x8000}, "TST.W (-32768).W ", "4A78 8000"},
    {{0x4A78, 0x1234}, "TST.W ($1234).W ", "4A78 1234"},
    {{0x4EB9, 0x0001, 0x0000}, "JSR ($00010000).L ", "4EB9 0001 0000"},
    {{0x41FA, 0xFFF0}, "LEA.L ($FFF0,PC),A0", "41FA FFF0"},
    {{0x0000, 0x00FF}, "ORI.B #$FF,D0", "0000 00FF"},
    {{0x0640, 0x1234}, "ADDI.W #$1234,D0", "0640 1234"},
    {{0x203C, 0x1234, 0x5678}, "MOVE.L #$12345678,D0", "203C 1234 5678"},
    {{0x003C, 0x0011}, "ORI.B #$11,CCR", "003C 0011"},
    {{0x027C, 0xF8FF}, "ANDI.W #$F8FF,SR", "027C F8FF"},
    {{0x0800, 0x0107}, "BTST.L #$7,D0", "0800 0107"},
    {{0x0310}, "BTST.B D1,(A0)", "0310"},
    {{0x4E4F}, "TRAP #15 ", "4E4F"},
    {{0x484A}, "BKPT #2 ", "484A"},
    {{0xE7D0}, "ROL.W  (A0)", "E7D0"},
    {{0xE188}, "LSL.L #$08,D0", "E188"},
    {{0xE2A1}, "ASR.L D1,D1", "E2A1"},
    {{0x4842}, "SWAP  D2", "4842"},
    {{0x4A80}, "TST.L D0 ", "4A80"},
    {{0x4E63}, "MOVE.L A3,USP", "4E63"},
    {{0x46FC, 0x2700}, "MOVE.W #$2700,SR", "46FC 2700"},
    {{0x0188, 0x0004}, "MOVEP.W D0,($0004,A0)", "0188 0004"},
    {{0x48E7, 0x3020}, "MOVEM.L a2/d3/d2,-(A7)", "48E7 3020"},
    {{0x4CDF, 0x0C0C}, "MOVEM.L (A7)+,d2/d3/a2/a3", "4CDF 0C0C"},
    {{0x48E7, 0x0000}, "MOVEM.L MULTIPLE,-(A7)", "48E7 0000"},
    {{0x4E7A, 0x0801}, "MOVEC.L VBR,D0", "4E7A 0801"},
    {{0x4E7B, 0x8000}, "MOVEC.L A0,SFC", "4E7B 8000"},
    {{0x4E7A, 0x0802}, "MOVEC.L [BAD],D0", "4E7A 0802"},
    {{0x4C41, 0x0C02}, "DIVS.L D1,D2:D0", "4C41 0C02"},
    {{0x4C41, 0x0800}, "DIVS.L D1,D0", "4C41 0800"},
    {{0x4C41, 0x1002}, "DIVUL.L D1,D2:D1", "4C41 1002"},
    {{0x4C41, 0x0402}, "DIVU.L D1,D2:D0", "4C41 0402"},
    {{0x4C01, 0x0800}, "MULS.L D1,D0", "4C01 0800"},
    {{0x4C01, 0x1C02}, "MULS.L D1,D2:D1", "4C01 1C02"},
    {{0x4C01, 0x3000}, "MULU.L D1,D3", "4C01 3000"},
    {{0xC3C2}, "MULS.W D2,D1", "C3C2"},
    {{0x80C1}, "DIVU.W D1,D0", "80C1"},
    {{0x0E50, 0x8800}, "MOVES.W A0,(A0)", "0E50 8800"},
    {{0x0E50, 0x1000}, "MOVES.W (A0),D1", "0E50 1000"},
    {{0xF810, 0x0900}, "TBLS.B (A0),D0", "F810 0900"},
    {{0xF810, 0x2D40}, "TBLSN.W (A0),D2", "F810 2D40"},
    {{0xF810, 0x1580}, "TBLUN.L (A0),D1", "F810 1580"},
    {{0xF801, 0x1000}, "TBLU.B D1:D0,D1", "F801 1000"},
    {{0xF800, 0x01C0, 0x2000}, "LPSTOP #$2000 ", "F800 01C0 2000"},
    {{0x02D0, 0x1000}, "CMP2.W (A0),D1", "02D0 1000"},
    {{0x02D0, 0x9800}, "CHK2.W (A0),A1", "02D0 9800"},
    {{0x4E56, 0xFFF8}, "LINK.W A6,#$FFF8", "4E56 FFF8"},
    {{0x4E5E}, "UNLK A6 ", "4E5E"},
    {{0x56C0}, "SNE  D0", "56C0"},
    {{0x4E76}, "TRAPV  ", "4E76"},
    {{0x57FA, 0x0001}, "TRAPEQ #$0001 ", "57FA 0001"},
    {{0x8109}, "SBCD.B -(A1),-(A0)", "8109"},
    {{0xB308}, "CMPM.B (A0)+,(A1)+", "B308"},
    {{0xC388}, "EXG.L D1,A0", "C388"},
    {{0x4AFC}, "ILLEGAL  ", "4AFC"},
    {{0xA000}, "ILLEGAL  ", "A000"},
    // Branches: the distance from the opcode, at full width.
    {{0x6010}, "BRA.B *+$12 ", "6010"},
    {{0x60FC}, "BRA.B *-2 ", "60FC"},
    {{0x607E}, "BRA.B *+$80 ", "607E"},
    {{0x607F}, "BRA.B *+$81 ", "607F"},
    {{0x6000, 0xFFF0}, "BRA.W *-14 ", "6000 FFF0"},
    {{0x6000, 0x7FFE}, "BRA.W *+$8000 ", "6000 7FFE"},
    {{0x6000, 0x7FFF}, "BRA.W *+$8001 ", "6000 7FFF"},
    {{0x6700, 0x0100}, "BEQ.W *+$0102 ", "6700 0100"},
    {{0x61FF, 0xFFFF, 0xFFF0}, "BSR.L *+$FFFFFFF2 ", "61FF FFFF FFF0"},
    {{0x51C8, 0xFFFC}, "DBF D0,*-2", "51C8 FFFC"},
    {{0x51C9, 0x7FFE}, "DBF D1,*+$8000", "51C9 7FFE"},
};

// In the table, branch distances count from the opcode while the encoded displacement counts from
// two bytes later: 0x6010 gives 0x10 + 2 = $12, and 0x607F gives $81, which no longer fits a
// signed byte. A MOVEM list follows the mask from its low bit up, and for -(A7) the mask is
// reversed with D0 at bit 15, so 0x3020 (bits 5, 12 and 13) reads a2/d3/d2.
TEST_F(DisAsmCpu32, EachFormAndAdjustmentShowsAsExpected) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes);
        Dis_Asm_Data record;
        // Starting from -1 makes sure that the 0 expected below was stored by the call.
        int32_t result = -1;
        EXPECT_EQ(Line(0x1000, c.words, record, result), c.text);
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(record.Text(Dis_Asm_Data::T_BYTES), c.bytes);
        // Each word takes four digits and words are separated by one blank, so n words make 5n - 1
        // characters. "2028 0010" has 9: (9 + 1) / 5 = 2 words, times 2 is 4 bytes.
        const int32_t length = static_cast<int32_t>((std::string(c.bytes).size() + 1) / 5 * 2);
        EXPECT_EQ(record.size, length);
        EXPECT_EQ(record.step, length);
        EXPECT_STREQ(record.Text(Dis_Asm_Data::T_ADDRESS), "1000");
    }
}

TEST_F(DisAsmCpu32, TheDescriptionJoinsInstructionAndSubInstruction) {
    struct Described {
        std::vector<uint16_t> words;
        const char* description;
    };
    // For the branch, the condition taken from the opcode follows the instruction's own name in
    // the same string. The last case is an opcode that decodes to no regular instruction and still
    // has a description.
    const Described cases[] = {
        {{0x4E75}, "Return from Subroutine"},
        {{0x4E71}, "No Operation"},
        {{0x6700, 0x0010}, "Branch Conditionally on Equal,  (Z)"},
        {{0x02D0, 0x1000}, "Compare Register Against Bounds"},
        {{0xA000}, "Illegal Instruction Causes an Illegal Instruction Trap."},
    };
    for (const Described& c : cases) {
        Dis_Asm_Data record;
        int32_t result = -1;
        Line(0x2000, c.words, record, result);
        // For a decoded instruction the description is found in the T_SYMBOLS text of the record.
        EXPECT_STREQ(record.Text(Dis_Asm_Data::T_SYMBOLS), c.description);
    }
}

// The upper half appears once it is not zero: 0x12345 splits into 0001 and 2345, while 0xFFFF
// stays at four digits. The same record serves both calls, so the shorter address must fully
// replace the longer one. The first address is odd, and the instruction is still expected to be
// formatted.
TEST_F(DisAsmCpu32, AnAddressAboveSixteenBitsShowsBothHalves) {
    Dis_Asm_Data record;
    int32_t result = -1;
    EXPECT_EQ(Line(0x12345, {0x4E71}, record, result), "NOP  ");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_ADDRESS), "0001:2345");
    Line(0xFFFF, {0x4E71}, record, result);
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_ADDRESS), "FFFF");
}

TEST_F(DisAsmCpu32, AnInstructionAtTheEndOfReadableMemoryShowsWhatWasRead) {
    Dis_Asm_Data record;
    int32_t result = -1;
    // The last word of memory: a short instruction is still shown, and nothing past it is read.
    cpu().PokeWords(cpu32_test::RAM_END - 1, {0x4E71});
    // RAM_END is the address of the last readable byte, so the last whole word starts one below
    // it.
    record.address = cpu32_test::RAM_END - 1;
    // The screen is captured here to show that running into the end of memory puts no message on
    // it.
    const std::string shown = fakes::CaptureScreen([&] { result = cpu().GetDisAsm().vda_OneOpcode(record); });
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_TEXT), "NOP  ");
    EXPECT_EQ(record.size, 2);
    EXPECT_EQ(shown, "");
    // One more word can be read after this one, but RTS needs no second word and the size stays 2.
    EXPECT_EQ(Line(cpu32_test::RAM_END - 3, {0x4E75}, record, result), "RTS  ");
    EXPECT_EQ(record.size, 2);
    // An instruction cut short shows its missing operand as bad, never formatted from words not read.
    EXPECT_EQ(Line(cpu32_test::RAM_END - 3, {0x203C, 0x1234}, record, result), "MOVE.L [**BAD**],D0");
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_BYTES), "203C 1234");
    // The instruction needs three words and two are readable, so the size counts 4 bytes and not
    // the full 6.
    EXPECT_EQ(record.size, 4);
    // Nothing readable at all.
    record.address = 0x80000;
    fakes::CaptureScreen([&] { result = cpu().GetDisAsm().vda_OneOpcode(record); });
    // An instruction cut short still returns 0; the result is 1 when not even the opcode can be
    // read.
    EXPECT_EQ(result, 1);
}

// A valid NOP lies at the address, so the placeholder texts come from the free-running state and
// not from unreadable memory. The result is 1, as for an unreadable opcode, but the record is
// checked for text that a window can show.
TEST_F(DisAsmCpu32, AFreeRunningTargetYieldsNotAvailableLines) {
    cpu().PokeWords(0x1000, {0x4E71});
    cpu().freeRunning = true;
    Dis_Asm_Data record;
    record.address = 0x1000;
    EXPECT_EQ(cpu().GetDisAsm().vda_OneOpcode(record), 1);
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_TEXT), "- Not Available -");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_BYTES), "****");
}

} // namespace
