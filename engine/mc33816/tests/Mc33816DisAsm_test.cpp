// The microcode disassembler: every crack-list row and every kind of operand field as opcode → text,
// then whole lines through a target's memory: address, opcode and description texts, unreadable code
// and a free-running target.

#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/trace/Dis_Asm_Data.h"
#include "engine/mc33816/Dis_Asm_Mc33816.h"
#include "engine/mc33816/isa/Spd816Encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

namespace {

// One round trip: the encoder turns `mnemonic` and `fields` into a word, and the disassembler must
// turn that word into `text`.
struct Text_Case {
    const char* mnemonic;
    // Raw operand values in the order the encoder takes them, not the printed numbers. A jump
    // register load counts in words and prints bytes, so 0x3FF shows as 0x7FE. Some values without
    // a meaning still encode and print a marker, as row 5 of `cwef` does with INVALID_ROW_INDEX.
    std::initializer_list<uint32_t> fields;
    // Byte address of the instruction, from which relative operands are counted. Their five-bit
    // field is a signed word offset: `jmpr` 0x1F at 0x010 is minus one word and prints 0x00e,
    // while 0x0F is plus fifteen words, 0x010 + 0x1E = 0x02e.
    uint32_t address;
    const char* text;
};

// One case a row at least; together they reach every field id the crack list uses.
const Text_Case kCases[] = {
    {"add", {1, 2, 3}, 0, "add r1 r2 r3;"},
    {"add", {0, 0, 0}, 0, "add r0 r0 r0;"},
    {"addi", {4, 9, 0}, 0, "addi r4 9 r0;"},
    {"and", {3, 3}, 0, "and r3;"},
    {"cp", {23, 30}, 0, "cp spi_data irq;"},
    {"cp", {28, 31}, 0, "cp dac4h4n rxtx;"},
    {"cwef", {1, 32, 2}, 0, "cwef jr2 tc1 row3;"},
    {"cwef", {0, 0, 5}, 0, "cwef jr1 _f0 INVALID_ROW_INDEX;"},
    {"cwer", {0x1E, 37, 4}, 0x020, "cwer 0x01c start row5;"},
    {"dfsct", {0, 5, 12}, 0, "dfsct hs1 ls1 invalid_0xC;"},
    {"iconf", {2}, 0, "iconf continue;"},
    {"iconf", {1}, 0, "iconf NA;"},
    {"iret", {1, 0}, 0, "iret restart _rst;"},
    {"iret", {0, 1}, 0, "iret continue rst;"},
    {"jarf", {0, 6}, 0, "jarf jr1 zero;"},
    {"jarr", {13, 3}, 0x010, "jarr carry 0x016;"},
    {"jarr", {15, 0}, 0x010, "jarr csh 0x010;"},
    {"jcrf", {1, 15, 1}, 0, "jcrf jr2 b15 high;"},
    {"jcrr", {0x10, 0, 0}, 0x100, "jcrr 0x0e0 b0 low;"},
    {"jmpf", {1}, 0, "jmpf jr2;"},
    {"jmpr", {0x1F}, 0x010, "jmpr 0x00e;"},
    {"jmpr", {0x0F}, 0x010, "jmpr 0x02e;"},
    {"jocf", {0, 48}, 0, "jocf jr1 vb;"},
    {"jocr", {1, 62}, 0, "jocr 0x002 ocur;"},
    {"joidf", {0, 1}, 0, "joidf jr1 seq1;"},
    {"joidr", {2, 0}, 0, "joidr 0x004 seq0;"},
    {"joslf", {1, 0}, 0, "joslf jr2 none;"},
    {"joslr", {0, 5}, 0x040, "joslr 0x040 start13;"},
    {"jsrf", {0, 7, 0}, 0, "jsrf jr1 b7 low;"},
    {"jsrr", {1, 3, 1}, 0, "jsrr 0x002 b3 high;"},
    {"jtsf", {0}, 0, "jtsf jr1;"},
    {"jtsr", {0}, 0x100, "jtsr 0x100;"},
    {"ldcd", {1, 0, 2, 3, 0x21, 3}, 0, "ldcd rst _ofs on toggle 0x021 c4;"},
    {"ldirh", {0xAB, 1}, 0, "ldirh 0xAB rst;"},
    {"ldirl", {0x05, 0}, 0, "ldirl 0x05 _rst;"},
    {"ldjr1", {0x3FF}, 0, "ldjr1 0x7FE;"},
    {"ldjr2", {0x10}, 0, "ldjr2 0x020;"},
    {"load", {0x3F, 20, 1}, 0, "load 0x03f flag ofs;"},
    {"mul", {0, 1}, 0, "mul r0 r1;"},
    {"muli", {2, 15}, 0, "muli r2 15;"},
    {"or", {4, 4}, 0, "or r4;"},
    {"not", {0, 0}, 0, "not r0;"},
    {"reqi", {3}, 0, "reqi 3;"},
    {"rfs", {}, 0, "rfs;"},
    {"rstreg", {7}, 0, "rstreg halt;"},
    {"rstreg", {2}, 0, "rstreg sr_diag_halt;"},
    {"rstsl", {}, 0, "rstsl;"},
    {"sh32l", {3}, 0, "sh32l r3;"},
    {"sh32li", {4}, 0, "sh32li 4;"},
    {"sh32r", {1}, 0, "sh32r r1;"},
    {"sh32ri", {8}, 0, "sh32ri 8;"},
    {"shl", {1, 2}, 0, "shl r1 r2;"},
    {"shl8", {2}, 0, "shl8 r2;"},
    {"shli", {3, 1}, 0, "shli r3 1;"},
    {"shls", {0, 4}, 0, "shls r0 r4;"},
    {"shlsi", {4, 15}, 0, "shlsi r4 15;"},
    {"shr", {2, 3}, 0, "shr r2 r3;"},
    {"shr8", {1}, 0, "shr8 r1;"},
    {"shri", {0, 2}, 0, "shri r0 2;"},
    {"shrs", {1, 0}, 0, "shrs r1 r0;"},
    {"shrsi", {2, 7}, 0, "shrsi r2 7;"},
    {"slab", {1}, 0, "slab ir;"},
    {"slab", {0}, 0, "slab reg;"},
    {"stab", {0x10}, 0, "stab 0x010;"},
    {"stal", {3}, 0, "stal al4;"},
    {"stcrb", {1, 7}, 0, "stcrb high b15;"},
    {"stcrt", {2}, 0, "stcrt ssoc;"},
    {"stdcctl", {1}, 0, "stdcctl asynch;"},
    {"stdcctl", {0}, 0, "stdcctl synch;"},
    {"stdm", {2}, 0, "stdm offset;"},
    {"stos", {0, 1, 3}, 0, "stos keep off toggle;"},
    {"stf", {0, 9}, 0, "stf low b9;"},
    {"stgn", {1, 3}, 0, "stgn gain8.7 osoc;"},
    {"stirq", {0}, 0, "stirq low;"},
    {"store", {9, 0x2A, 1}, 0, "store aux 0x02a ofs;"},
    {"stsrb", {1, 0}, 0, "stsrb high b0;"},
    {"sub", {0, 0, 7}, 0, "sub r0 r0 ml;"},
    {"subi", {1, 0, 5}, 0, "subi r1 0 ir;"},
    {"swap", {3}, 0, "swap r3;"},
    {"toc2", {4}, 0, "toc2 r4;"},
    {"toint", {2, 1}, 0, "toint r2 r1;"},
    {"toint", {0, 0}, 0, "toint r0 r0;"},
    {"wait", {0}, 0, "wait always;"},
    {"wait", {5}, 0, "wait row13;"},
    {"wait", {0x1F}, 0, "wait row12345;"},
    {"xor", {1, 1}, 0, "xor r1;"},
};

// Encodes each case, renders the word and looks up its crack row again, collecting the mnemonics
// and field ids met on the way. The checks after the loop compare those sets with the whole crack
// list, so a row or field kind added there without a case fails here.
TEST(Mc33816DisAsmText, EveryRowAndFieldKindRendersAsItsMnemonicAndOperands) {
    const Spd816TableMgr& tables = TheSpd816Tables();
    std::set<std::string> rows;
    std::set<int32_t> fields;
    for (const Text_Case& c : kCases) {
        const int32_t opcode = Spd816Encode(c.mnemonic, c.fields);
        // A negative result means the encoder refused the case. It has to stop here, because the
        // cast below would turn -1 into the ordinary-looking word 0xFFFF.
        ASSERT_GE(opcode, 0) << c.text;
        char text[Dis_Asm_Data::TEXT_SIZE];
        // Starts as null for each case, so a description left over from the one before cannot pass
        // the comparison.
        const char* description = nullptr;
        EXPECT_TRUE(Dis_Asm_Mc33816::Render(tables, static_cast<uint16_t>(opcode), c.address, text,
                                            sizeof text, &description));
        EXPECT_STREQ(text, c.text) << "0x" << std::hex << opcode;
        const Spd816OpcodeCrack* row = tables.FindCrackRow(static_cast<uint16_t>(opcode));
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(description, row->description) << c.text;
        // A set, so the two `iret` cases count once. The size check further down therefore also
        // relies on no two crack rows sharing a mnemonic.
        rows.insert(row->mnemonic);
        for (int32_t field : row->fields) {
            if (field != 0) {
                fields.insert(field);
            }
        }
    }
    EXPECT_EQ(rows.size(), static_cast<size_t>(kSpd816CrackRows)) << "every crack-list row";
    for (const Spd816OpcodeCrack& row : g_spd816OpcodeCrackList) {
        for (int32_t field : row.fields) {
            EXPECT_TRUE(field == 0 || fields.count(field)) << row.mnemonic << " field " << field;
        }
    }
}

// Feeds words straight to Render, past the encoder, and holds texts and descriptions as literals,
// so an error shared by encoder and tables would still show. In 0x3505 the low bits 101 pick rows
// 1 and 3, hence row13.
TEST(Mc33816DisAsmText, TheCasesOfThePlainWordsAndAWordThatCracksToNothing) {
    struct Raw {
        uint16_t opcode;
        uint32_t address;
        const char* text;
        const char* description;
    };
    const Raw raws[] = {
        {0x2800, 0, "add r0 r0 r0;", "Two ALU registers addition to ALU register"},
        {0x3500, 0, "wait always;", "Wait until condition satisfied"},
        {0x3505, 0, "wait row13;", "Wait until condition satisfied"},
        {0x2F1F, 0x010, "jmpr 0x00e;", "Unconditional Jump Relative"},
        {0x1400, 0, "????", "UNABLE TO CRACK OPCODE"},
    };
    for (const Raw& r : raws) {
        char text[Dis_Asm_Data::TEXT_SIZE];
        const char* description = nullptr;
        EXPECT_EQ(
            Dis_Asm_Mc33816::Render(TheSpd816Tables(), r.opcode, r.address, text, sizeof text, &description),
            r.opcode != 0x1400);
        EXPECT_STREQ(text, r.text);
        EXPECT_STREQ(description, r.description);
    }
}

TEST(Mc33816DisAsmText, ALongLineIsCutToItsBufferAndEnded) {
    const int32_t opcode = Spd816Encode("ldcd", {1, 0, 2, 3, 0x21, 3});
    ASSERT_GE(opcode, 0);
    char text[12];
    // Leaves no zero byte in the buffer, so the terminator the comparison stops at has to come
    // from Render.
    std::memset(text, 'x', sizeof text);
    const char* description = nullptr;
    Dis_Asm_Mc33816::Render(TheSpd816Tables(), static_cast<uint16_t>(opcode), 0, text, sizeof text,
                            &description);
    // Twelve bytes hold eleven characters and the terminator, so the line breaks off inside the
    // _ofs operand.
    EXPECT_STREQ(text, "ldcd rst _o");
}

// A target whose free-running state a test sets, with code memory in program space.
class Free_Target : public Sim12_Target {
public:
    using Sim12_Target::Sim12_Target;
    bool vtt_IsFreeRunning(bool) override { return freeRunning; }
    bool freeRunning = false;
};

// Puts one Free_Target in slot 0 and gives it a code block from 0x0000 to 0x07FF; the
// unreadable-code case uses an address above that.
class Mc33816DisAsm : public testing::Test {
protected:
    void SetUp() override {
        // Must be registered before add_target creates the target. The later cast to Free_Target
        // throws if slot 0 holds another class.
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_SIM12,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<Free_Target>(m, r.slot, r.subType);
                                              });
        ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Core"), 0);
        map = dynamic_cast<Mem_Map_Sim*>(&manager.GetTarget(0)->GetMemMap());
        ASSERT_NE(map, nullptr);
        // An assertion inside the lambda leaves only the lambda. The captured text is searched as
        // well; "rror" matches both Error and error.
        ASSERT_EQ(fakes::CaptureScreen([&] {
                      ASSERT_EQ(map->AddMemBlockWithStorage(0x0000, 0x07FF, "Code",
                                                            1u << Dis_Asm_Mc33816::CODE_SPACE),
                                0);
                  }).find("rror"),
                  std::string::npos);
    }
    // Stores one opcode high byte first: 0x2F1F goes in as 2F, 1F.
    void Write(uint32_t address, uint16_t word) {
        uint8_t bytes[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
        uint8_t faults[2] = {};
        ASSERT_EQ(map->vmm_WriteImage(bytes, 2, Dis_Asm_Mc33816::CODE_SPACE, address, faults), 0);
    }
    Top_Obj_Mgr manager;
    Mem_Map_Sim* map = nullptr;
};

TEST_F(Mc33816DisAsm, ALineHoldsAddressOpcodeTextDescriptionAndTheFixedModeAndPragmaTexts) {
    Write(0x010, 0x2F1F);
    Dis_Asm_Mc33816 dis(manager, 0);
    Dis_Asm_Data record;
    record.address = 0x010;
    ASSERT_EQ(dis.vda_OneOpcode(record), 0);
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_ADDRESS), "0010");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_BYTES), "0x2F1F");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_TEXT), "jmpr 0x00e;");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_SYMBOLS), "Unconditional Jump Relative");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_MODE), "modeBuf");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_FORMAT), "pragmaBuf");
    EXPECT_EQ(record.step, 2);
    EXPECT_EQ(record.size, 2);

    Write(0x012, 0x1400);
    record.address = 0x012;
    record.lineIndex = 1; // no address shown
    ASSERT_EQ(dis.vda_OneOpcode(record), 0);
    // Four blanks, as wide as the address they replace, keep the columns in line.
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_ADDRESS), "    ");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_TEXT), "????");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_SYMBOLS), "UNABLE TO CRACK OPCODE");
}

// Both situations return 1 but leave different records: a failed read gives an empty text, a
// free-running target gives a notice and still fills in the address.
TEST_F(Mc33816DisAsm, UnreadableCodeAndAFreeRunningTargetGiveNoInstruction) {
    Dis_Asm_Mc33816 dis(manager, 0);
    Dis_Asm_Data record;
    record.address = 0x1000; // beyond the code block
    fakes::CaptureScreen([&] { EXPECT_EQ(dis.vda_OneOpcode(record), 1); });
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_TEXT), "");

    dynamic_cast<Free_Target&>(*manager.GetTarget(0)).freeRunning = true;
    // This address lies inside the code block, so the refusal comes from the free-running flag and
    // not from the address.
    record.address = 0x010;
    EXPECT_EQ(dis.vda_OneOpcode(record), 1);
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_TEXT), "- Not Available -");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_ADDRESS), "0010");
}

} // namespace
