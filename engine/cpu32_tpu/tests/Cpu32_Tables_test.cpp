/*
 * Checks the table that gives each CPU32 opcode word its decoded entry. One test builds a table,
 * then sweeps it for complete, in-range entries and an exact count of decodable words; another
 * compares samples of the shared table with a fresh build. A third feeds the row-order check a
 * sorted and a swapped array. The last runs a list of expected entries through the decoder and
 * compares them field by field. The tests keep no state between them, and the expectations are
 * non-fatal, so one run reports every mismatch.
 */
#include "engine/cpu32_tpu/Cpu32_Tables.h"

#include "engine/framework/tests/Framework_Fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace in = cpu32_instr;
namespace su = cpu32_sub;
namespace sz = cpu32_size;
namespace oc = cpu32_class;
// Marks a register in the case list that the decode test leaves uncompared. It does not demand
// that the entry hold this value.
constexpr uint8_t NO = CPU32_NO_REGISTER;

TEST(Cpu32Tables, EveryWordIsBuiltWithoutAnErrorAndTheRightNumberDecode) {
    auto table = std::make_unique<Cpu32RunTimeTable>();
    const std::string shown = fakes::CaptureScreen([&] { build_cpu32_run_time_table(*table); });
    // The builder reports trouble as screen text, so the test searches the captured output for
    // that message. Keep the wording in step with the builder's: if they differ, the search finds
    // nothing and the expectation passes. On failure the whole capture is printed.
    EXPECT_EQ(shown.find("Error in CPU32 Run Time Table"), std::string::npos) << shown;
    int32_t decoded = 0;
    for (uint32_t w = 0; w < table->size(); ++w) {
        const Cpu32RunTimeEntry& e = (*table)[w];
        // Counts only the words that decode, but skips nothing: words that do not decode face the
        // same checks below. Illegal entries must therefore also be filled in, with size NONE
        // rather than UNKNOWN and a positive cycle count, 25 in the cases further down.
        decoded += Cpu32Decodes(e) ? 1 : 0;
        // Every entry is complete: a known size and classes, a cycle count.
        EXPECT_NE(e.size, sz::UNKNOWN) << std::hex << w;
        EXPECT_NE(e.source, oc::UNKNOWN) << std::hex << w;
        EXPECT_NE(e.destination, oc::UNKNOWN) << std::hex << w;
        EXPECT_GT(e.cycles, 0) << std::hex << w;
        EXPECT_NE(e.instruction, in::UNKNOWN) << std::hex << w;
        // CHK2 and CMP2 share their opcode word and are told apart only by bit 11 of the extension
        // word. The table therefore files such words under CHK2, as the 0x02D0 case shows, and
        // CMP2 must not appear in it.
        EXPECT_NE(e.instruction, in::CMP2) << std::hex << w;
        // What the simulator's step relies on: an instruction and a size of their vocabularies, and the
        // two instructions whose extension word changes their operands only on rows that fetch one.
        EXPECT_LT(e.instruction, in::COUNT) << std::hex << w;
        EXPECT_LT(e.size, sz::COUNT) << std::hex << w;
        if (e.instruction == in::MOVES || e.instruction == in::TBL) {
            EXPECT_EQ(e.extensionWord, 1) << std::hex << w;
        }
    }
    // An exact total catches a row that claims too many or too few words even when each entry
    // looks complete. It does not say which word moved, so a deliberate change to the decoded set
    // needs this number updated.
    EXPECT_EQ(decoded, 46733);
}

TEST(Cpu32Tables, TheSharedTableIsTheBuiltOne) {
    Cpu32RunTimeTable fresh;
    build_cpu32_run_time_table(fresh);
    const Cpu32RunTimeTable& shared = g_cpu32RunTimeTable();
    // Two calls must return the same object, which rules out a copy or a rebuild per call.
    EXPECT_EQ(&shared, &g_cpu32RunTimeTable());
    // A stride of 97 is odd, so the samples (0, 0x61, 0xC2, 0x123 and so on) do not stay on one
    // pattern of low bits, as a power of two would. Register, mode and size fields all vary while
    // only about one entry in a hundred is compared.
    for (uint32_t w = 0; w < fresh.size(); w += 97) {
        EXPECT_EQ(std::memcmp(&fresh[w], &shared[w], sizeof(Cpu32RunTimeEntry)), 0) << std::hex << w;
    }
}

TEST(Cpu32Tables, RowsOutOfOrderAreFound) {
    // The leading number of a row must equal its position, because these tables are indexed
    // directly by the value, as the failure messages of the decode test do. The swapped array
    // holds the same two rows, so order alone decides the result.
    constexpr Cpu32SizeRow good[] = {{0, "", "A", ""}, {1, "", "B", ""}};
    constexpr Cpu32SizeRow swapped[] = {{1, "", "B", ""}, {0, "", "A", ""}};
    EXPECT_TRUE(Cpu32RowsInOrder(std::span<const Cpu32SizeRow>(good)));
    EXPECT_FALSE(Cpu32RowsInOrder(std::span<const Cpu32SizeRow>(swapped)));
}

// The expected entry of one opcode word; flags: C sets CC, E extension, S source address only,
// D destination address only, W write suppressed.
struct Case {
    uint16_t word;
    // Register numbers are the three-bit fields of the opcode word. For operands that use no
    // register, the field selects the addressing mode and is still expected: 0x23FC has source 4
    // for an immediate and destination 1 for an absolute long address.
    uint8_t instruction, sub, size, source, destination, sourceRegister, destinationRegister;
    // A missing letter means the flag must be 0, not that it is ignored. "CESW" for 0x4CDF expects
    // four flags set and the destination-address-only flag clear; an empty string expects all five
    // clear.
    const char* flags;
    int32_t cycles;
};

// Many cases sit on either side of a decoding boundary. 0x7001 is a quick move, while 0x7101
// differs only in bit 8 and is illegal. The low byte of a branch picks its displacement size:
// 0x6000 gives 16 bits, 0x60FF gives 32 and 0x6001 gives 8. The same bits can also change roles:
// in 0x9581 bits 11 to 9 name the destination, register 2, but in 0xB340 they name the source,
// register 1.
const Case kCases[] = {
    {0x4E71, in::NOP, su::NONE, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 2},
    {0x4E75, in::RT, su::SUBROUTINE, sz::U16, oc::NONE, oc::NONE, NO, NO, "C", 12},
    {0x7001, in::MOVE, su::QUICK, sz::U32, oc::QUICK_7_0, oc::REG_DX, NO, 0, "C", 2},
    {0x7E80, in::MOVE, su::QUICK, sz::U32, oc::QUICK_7_0, oc::REG_DX, NO, 7, "C", 2},
    {0x7101, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0x6000, in::BRA, su::NONE, sz::U16, oc::DISPLACEMENT, oc::NONE, NO, NO, "C", 4},
    {0x60FF, in::BRA, su::NONE, sz::U32, oc::DISPLACEMENT, oc::NONE, NO, NO, "C", 4},
    {0x6001, in::BRA, su::NONE, sz::U8, oc::DISPLACEMENT, oc::NONE, NO, NO, "C", 4},
    {0x6100, in::BSR, su::NONE, sz::U16, oc::DISPLACEMENT, oc::NONE, NO, NO, "C", 4},
    {0x6F10, in::B, su::LESS_EQUAL, sz::U8, oc::DISPLACEMENT, oc::NONE, NO, NO, "C", 4},
    {0x5048, in::ADD, su::QUICK, sz::U16, oc::QUICK_11_9, oc::REG_AX, NO, 0, "", 2},
    {0x5040, in::ADD, su::QUICK, sz::U16, oc::QUICK_11_9, oc::REG_DX, NO, 0, "C", 2},
    {0x5308, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0x538A, in::SUB, su::QUICK, sz::U32, oc::QUICK_11_9, oc::REG_AX, NO, 2, "", 2},
    {0x083C, in::BTST, su::NONE, sz::U8, oc::BIT_IMMEDIATE, oc::IMMEDIATE_EFF_ADDRESS, NO, 4, "C", 4},
    {0x013C, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0x0700, in::BTST, su::NONE, sz::U32, oc::REG_DX, oc::REG_DX, 3, 0, "C", 4},
    {0x08D1, in::BSET, su::NONE, sz::U8, oc::BIT_IMMEDIATE, oc::AX_INDIRECT, NO, 1, "C", 4},
    {0x4AFC, in::ILLEGAL, su::ILLEGAL_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0xA000, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0xF000, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0x4CDF, in::MOVEM, su::NONE, sz::U32, oc::AX_INDIRECT_POST_INC, oc::MULTIPLE, 7, NO, "CESW", 8},
    {0x48E7, in::MOVEM, su::NONE, sz::U32, oc::MULTIPLE, oc::AX_INDIRECT_PRE_DEC, NO, 7, "CESD", 8},
    {0x1001, in::MOVE, su::NONE, sz::U8, oc::REG_DX, oc::REG_DX, 1, 0, "CD", 2},
    {0x1049, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0x3049, in::MOVEA, su::NONE, sz::U16, oc::REG_AX, oc::REG_AX, 1, 0, "C", 2},
    {0x23FC, in::MOVE, su::NONE, sz::U32, oc::IMMEDIATE_EFF_ADDRESS, oc::ABSOLUTE_LONG, 4, 1, "CD", 2},
    {0x0188, in::MOVE, su::PERIPHERAL, sz::U16, oc::REG_DX, oc::PERIPHERAL, 0, 0, "D", 9},
    {0x0348, in::MOVE, su::PERIPHERAL, sz::U32, oc::PERIPHERAL, oc::REG_DX, 0, 1, "", 15},
    {0x003C, in::OR, su::IMMEDIATE, sz::U8, oc::IMMEDIATE, oc::CCR, NO, NO, "", 4},
    {0x027C, in::ANDI, su::NONE, sz::U16, oc::IMMEDIATE, oc::SR, NO, NO, "", 12},
    {0x0C80, in::CMP, su::IMMEDIATE, sz::U32, oc::IMMEDIATE, oc::REG_DX, NO, 0, "C", 2},
    {0x0CBA, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0x02D0, in::CHK2, su::NONE, sz::U16, oc::AX_INDIRECT, oc::SINGLE_RX, 0, NO, "CE", 12},
    {0x0E50, in::MOVES, su::NONE, sz::U16, oc::AX_INDIRECT, oc::AX_INDIRECT, 0, 0, "E", 11},
    {0x4100, in::CHK, su::NONE, sz::U32, oc::REG_DX, oc::REG_DX, 0, 0, "C", 6},
    {0x4580, in::CHK, su::NONE, sz::U16, oc::REG_DX, oc::REG_DX, 0, 2, "C", 6},
    {0x41F9, in::LEA, su::NONE, sz::U32, oc::ABSOLUTE_LONG, oc::REG_AX, 1, 0, "CS", 2},
    {0x40C0, in::MOV, su::FROM_SR, sz::U16, oc::SR, oc::REG_DX, NO, 0, "", 12},
    {0x42C0, in::MOVE, su::NONE, sz::U16, oc::CCR, oc::REG_DX, NO, 0, "", 4},
    {0x44FC, in::MOVE, su::NONE, sz::U16, oc::IMMEDIATE_EFF_ADDRESS, oc::CCR, 4, NO, "", 4},
    {0x46FC, in::MOV, su::TO_SR, sz::U16, oc::IMMEDIATE_EFF_ADDRESS, oc::SR, 4, NO, "", 12},
    {0x4080, in::NEG, su::EXTEND, sz::U32, oc::NONE, oc::REG_DX, NO, 0, "C", 2},
    {0x4848, in::BKPT, su::NONE, sz::NONE, oc::IMMEDIATE_2_0, oc::NONE, NO, NO, "C", 4},
    {0x4E56, in::LINK, su::NONE, sz::U16, oc::REG_AX, oc::IMMEDIATE, 6, NO, "C", 8},
    {0x480E, in::LINK, su::NONE, sz::U32, oc::REG_AX, oc::IMMEDIATE, 6, NO, "C", 8},
    {0x4842, in::SWAP, su::NONE, sz::U32, oc::NONE, oc::REG_DX, NO, 2, "C", 4},
    {0x49C0, in::EXTB, su::NONE, sz::U32, oc::NONE, oc::REG_DX, NO, 0, "C", 2},
    {0x4A38, in::TST, su::NONE, sz::U8, oc::ABSOLUTE_SHORT, oc::NONE, 0, NO, "C", 2},
    {0x4A3C, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0x4AFA, in::BGND, su::NONE, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 4},
    {0x4C01, in::MUL, su::NONE, sz::U32, oc::REG_DX, oc::DOUBLE_DX_V1, 1, NO, "CE", 50},
    {0x4C41, in::DIV, su::NONE, sz::U32, oc::REG_DX, oc::DOUBLE_DX_V1, 1, NO, "CE", 54},
    {0x4E70, in::RESET, su::NONE, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 512},
    {0x4E72, in::STOP, su::NONE, sz::U16, oc::IMMEDIATE, oc::NONE, NO, NO, "C", 10},
    {0x4E76, in::TRAP, su::OVERFLOW, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 2},
    {0x4E7B, in::MOVEC, su::NONE, sz::U32, oc::SINGLE_RX, oc::REG_CTRL, NO, NO, "E", 14},
    {0x4E4F, in::TRAP, su::NONE, sz::U8, oc::IMMEDIATE_3_0, oc::NONE, NO, NO, "C", 2},
    {0x4E63, in::MOV, su::TO_USP, sz::U32, oc::REG_AX, oc::USP, 3, NO, "", 6},
    {0x4EB9, in::JSR, su::NONE, sz::U32, oc::ABSOLUTE_LONG, oc::NONE, 1, NO, "CS", 12},
    {0x4ED0, in::JMP, su::NONE, sz::U32, oc::AX_INDIRECT, oc::NONE, 0, NO, "CS", 8},
    {0x4E5E, in::UNLK, su::NONE, sz::U32, oc::REG_AX, oc::NONE, 6, NO, "C", 8},
    {0x51C8, in::DB, su::NEVER, sz::U16, oc::REG_DX, oc::DISPLACEMENT, 0, NO, "C", 4},
    {0x57FA, in::TRAP, su::EQUAL, sz::U16, oc::IMMEDIATE, oc::NONE, NO, NO, "C", 4},
    {0x56C0, in::S, su::NOT_EQUAL, sz::U8, oc::NONE, oc::REG_DX, NO, 0, "C", 6},
    {0x80C1, in::DIV, su::U32_16_16R_16Q, sz::U16, oc::REG_DX, oc::REG_DX, 1, 0, "C", 32},
    {0x83C1, in::DIV, su::S32_16_16R_16Q, sz::U16, oc::REG_DX, oc::REG_DX, 1, 1, "C", 42},
    {0x8109, in::SBCD, su::NONE, sz::U8, oc::AX_INDIRECT_PRE_DEC, oc::AX_INDIRECT_PRE_DEC, 1, 0, "C", 2},
    {0x9581, in::SUB, su::EXTEND, sz::U32, oc::REG_DX, oc::REG_DX, 1, 2, "C", 4},
    {0xB308, in::CMP, su::MEMORY, sz::U8, oc::AX_INDIRECT_POST_INC, oc::AX_INDIRECT_POST_INC, 0, 1, "C", 2},
    {0xB1C8, in::CMPA, su::ADDRESS, sz::U32, oc::REG_AX, oc::REG_AX, 0, 0, "C", 2},
    {0xB340, in::EOR, su::NONE, sz::U16, oc::REG_DX, oc::REG_DX, 1, 0, "C", 2},
    {0xC3C2, in::MUL, su::S16_16_32, sz::U16, oc::REG_DX, oc::REG_DX, 2, 1, "C", 26},
    {0xC388, in::EXG, su::NONE, sz::U32, oc::REG_DX, oc::REG_AX, 1, 0, "C", 2},
    {0xC14F, in::EXG, su::NONE, sz::U32, oc::REG_AX, oc::REG_AX, 0, 7, "C", 2},
    {0xD07C, in::ADD, su::NONE, sz::U16, oc::IMMEDIATE_EFF_ADDRESS, oc::REG_DX, 4, 0, "C", 2},
    {0xD191, in::ADD, su::NONE, sz::U32, oc::REG_DX, oc::AX_INDIRECT, 0, 1, "C", 2},
    {0x8191, in::OR, su::NONE, sz::U32, oc::REG_DX, oc::AX_INDIRECT, 0, 1, "C", 2},
    {0x8049, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
    {0xE7D0, in::ROL, su::NONE, sz::U16, oc::ONE, oc::AX_INDIRECT, NO, 0, "C", 4},
    {0xE188, in::LSL, su::NONE, sz::U32, oc::QUICK_11_9, oc::REG_DX, NO, 0, "C", 16},
    {0xE2A1, in::ASR, su::NONE, sz::U32, oc::REG_DX, oc::REG_DX, 1, 1, "C", 16},
    {0xF800, in::LPSTOP, su::NONE, sz::U16, oc::IMMEDIATE, oc::NONE, NO, NO, "CE", 2},
    {0xF801, in::TBL, su::REGISTER_INTERPOLATE, sz::U16, oc::DOUBLE_DX_V2, oc::REG_DX, 1, NO, "CES", 30},
    {0xF810, in::TBL, su::NONE, sz::U16, oc::AX_INDIRECT, oc::REG_DX, 0, NO, "CES", 30},
    {0xF818, in::ILLEGAL, su::ILLEGAL_NOT_IMPLEMENTED, sz::NONE, oc::NONE, oc::NONE, NO, NO, "C", 25},
};

TEST(Cpu32Tables, EdgeCasesDecodeToTheirEntries) {
    for (const Case& c : kCases) {
        // Adds the opcode word to each failure in this pass of the loop, since the expectations
        // below do not show which case they belong to.
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << c.word);
        const Cpu32RunTimeEntry& e = Cpu32Decode(c.word);
        // The name printed is that of the decoded value, not the expected one. The lookup relies
        // on the value being within the name table, which the sweep test checks for instructions
        // and sizes.
        EXPECT_EQ(e.instruction, c.instruction) << g_cpu32InstructionTable[e.instruction].mnemonic;
        EXPECT_EQ(e.sub, c.sub) << g_cpu32SubInstructionTable[e.sub].name;
        EXPECT_EQ(e.size, c.size) << g_cpu32SizeTable[e.size].name;
        EXPECT_EQ(e.source, c.source) << g_cpu32OperandClassTable[e.source].name;
        EXPECT_EQ(e.destination, c.destination) << g_cpu32OperandClassTable[e.destination].name;
        if (c.source != oc::NONE && c.sourceRegister != NO) {
            EXPECT_EQ(e.sourceRegister, c.sourceRegister);
        }
        // Some destinations are named by the extension word, so the opcode word alone cannot
        // supply the number. For 0xF801 the source register 1 is compared above, while the
        // destination is marked NO and skipped here.
        if (c.destination != oc::NONE && c.destinationRegister != NO) {
            EXPECT_EQ(e.destinationRegister, c.destinationRegister);
        }
        const std::string flags = c.flags;
        // Compares with exactly 1 or 0, so a flag field holding another non-zero value fails too.
        EXPECT_EQ(e.setsConditionCodes, flags.find('C') != std::string::npos ? 1 : 0);
        EXPECT_EQ(e.extensionWord, flags.find('E') != std::string::npos ? 1 : 0);
        EXPECT_EQ(e.sourceAddressOnly, flags.find('S') != std::string::npos ? 1 : 0);
        EXPECT_EQ(e.destinationAddressOnly, flags.find('D') != std::string::npos ? 1 : 0);
        EXPECT_EQ(e.destinationWriteSuppressed, flags.find('W') != std::string::npos ? 1 : 0);
        EXPECT_EQ(e.cycles, c.cycles);
    }
}

} // namespace
