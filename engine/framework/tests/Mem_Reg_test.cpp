/*
 * Checks register objects that read and write words of a fake map through the manager, from plain
 * wide accesses to bit, pair, nibble and per-channel fields. The fixture registers the map under
 * index 3, and a test plants words straight into its bytes, calls a register method, then compares
 * the whole word so that damage to neighbouring bits shows. The map also logs its accesses, which
 * lets a test check their order. The last test runs constructors that end the process.
 */
#include "engine/framework/memory/Mem_Reg.h"
#include "engine/framework/run/Top_Obj_Mgr.h"

#include "Mem_Map_Fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using memfakes::Recording_Map;

class Registers : public testing::Test {
protected:
    Registers() { manager.SetMemMap(3, &memory); }
    ~Registers() override { manager.SetMemMap(3, nullptr); }
    // Plants a word high byte first, directly in the byte store, so it adds nothing to the log and
    // is not subject to faultAll.
    void SetWord(uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            memory.bytes[address + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        }
    }

    Top_Obj_Mgr manager;
    Recording_Map memory{manager, 3};
};

TEST_F(Registers, WideValuesTravelMostSignificantWordFirst) {
    Mem_Reg reg(manager, 3 + 128, 0x100, 5);
    UInt64 v64;
    v64.Set(0x01020304, 0x05060708);
    EXPECT_EQ(reg.Write64(v64, 8), 0);
    EXPECT_EQ(memory.Word(0x108), 0x01020304u);
    EXPECT_EQ(memory.Word(0x10C), 0x05060708u);
    UInt128 v128;
    for (uint32_t i = 0; i < 4; ++i) {
        v128.word[i] = 0x10101010 * (i + 1);
    }
    EXPECT_EQ(reg.Write128(v128, 0x10), 0);
    EXPECT_EQ(memory.Word(0x110), 0x10101010u);
    EXPECT_EQ(memory.Word(0x11C), 0x40404040u);
    EXPECT_EQ(reg.Read64(8).word[0], 0x01020304u);
    EXPECT_EQ(reg.Read64(8).word[1], 0x05060708u);
    EXPECT_EQ(reg.Read128(0x10).word[0], 0x10101010u);
    EXPECT_EQ(reg.Read128(0x10).word[3], 0x40404040u);
    EXPECT_EQ(reg.Write16(0xBEEF, 2), 0);
    EXPECT_EQ(reg.Read16(2), 0xBEEF);
    // The 16-bit write at offset 2 filled the low half of the word at offset 0, hence 0x0000BEEF.
    EXPECT_EQ(reg.Read32(0), 0x0000BEEFu);
    // The target index is taken modulo 128 and the space is the register's.
    EXPECT_EQ(memory.spaces.back(), 5);
    EXPECT_EQ(memory.log.back(), "5@256");
}

TEST_F(Registers, AFailedAccessReadsZeroAndWritesReportIt) {
    Mem_Reg reg(manager, 3, 0x40, 3);
    SetWord(0x40, 0x12345678);
    memory.faultAll = true;
    EXPECT_EQ(reg.Read32(), 0u);
    EXPECT_EQ(reg.Write32(1), 1);
    // No map is registered under index 9: the read gives 0 and the write also answers 0, so a
    // result of 0 does not prove that a word was stored.
    Mem_Reg nowhere(manager, 9, 0x40, 3);
    EXPECT_EQ(nowhere.Read32(), 0u);
    EXPECT_EQ(nowhere.Write32(1), 0);
}

TEST_F(Registers, TheBitsOf128And64BitRegisters) {
    U128_Mem_Reg wide(manager, 3, 0x200, 7);
    wide.SetBit(0, 1);
    EXPECT_EQ(memory.Word(0x20C), 1u);
    // Bits count from the low end of the last word, so bit 127 is the top bit of the first word at
    // 0x200. Of the value 3 only the lowest bit is used.
    wide.SetBit(127, 3);
    EXPECT_EQ(memory.Word(0x200), 0x80000000u);
    wide.SetBit(64 + 5, 1);
    EXPECT_EQ(memory.Word(0x204), 0x20u);
    EXPECT_EQ(wide.GetBit(0), 1u);
    EXPECT_EQ(wide.GetBit(127), 1u);
    EXPECT_EQ(wide.GetBit(69), 1u);
    EXPECT_EQ(wide.GetBit(1), 0u);
    wide.SetBit(127, 0);
    EXPECT_EQ(memory.Word(0x200), 0u);

    U64_Mem_Reg reg(manager, 3, 0x300, 5);
    reg.SetNibble(0, 0xA);
    // The value is cut to four bits, so 0x1F stores 0xF and leaves nibble 8 alone.
    reg.SetNibble(7, 0x1F);
    reg.SetNibble(8, 0x5);
    EXPECT_EQ(memory.Word(0x304), 0xF000000Au);
    EXPECT_EQ(memory.Word(0x300), 0x5u);
    EXPECT_EQ(reg.GetNibble(7), 0xFu);
    EXPECT_EQ(reg.GetNibble(8), 0x5u);
    // Pair 15 is bits 31 and 30 of the low word: writing 2 turns the top nibble from 0xF into 0xB.
    reg.SetPair(15, 2);
    reg.SetPair(31, 3);
    EXPECT_EQ(memory.Word(0x304), 0xB000000Au);
    EXPECT_EQ(memory.Word(0x300), 0xC0000005u);
    EXPECT_EQ(reg.GetPair(31), 3u);
    EXPECT_EQ(reg.GetPair(16), 1u);
}

TEST_F(Registers, ReadModifyWriteOf32And16BitRegisters) {
    U32_Mem_Reg reg(manager, 3, 0x400, 3);
    struct Case {
        const char* name;
        uint32_t before;
        std::function<void()> change;
        uint32_t after;
    };
    // Positions wrap at the word: field bit 4 + 32 is bit 4, nibble 9 is nibble 1, bit 33 is bit
    // 1. Values are cut to the field, and bits shifted past bit 31 are lost, so 7 at bit 30 gives
    // 0xC0000000. In WritePair the second argument acts as a keep mask on the pair: 0xFFFFFFFE
    // clears bit 2 and leaves bit 3. OrWord16 reaches the upper half of the word and OrWord16High
    // the lower half.
    const Case cases[] = {
        {"WriteField4", 0xFFFFFFFF, [&] { reg.WriteField4(4 + 32, 0x12); }, 0xFFFFFF2F},
        {"WriteField3", 0, [&] { reg.WriteField3(30, 7); }, 0xC0000000},
        {"WriteField2", 0xFF, [&] { reg.WriteField2(2, 0); }, 0xF3},
        {"WriteBit", 0, [&] { reg.WriteBit(31, 3); }, 0x80000000},
        {"OrNibble", 0x1, [&] { reg.OrNibble(9, 0x3C); }, 0xC1},
        {"OrPairHigh", 0, [&] { reg.OrPairHigh(3, 3); }, 0x80},
        {"OrPairHigh of bit 0", 0, [&] { reg.OrPairHigh(3, 1); }, 0},
        {"ClearBit", 0xFFFFFFFF, [&] { reg.ClearBit(33); }, 0xFFFFFFFD},
        {"WritePair", 0xFFFFFFFF, [&] { reg.WritePair(1, 0xFFFFFFFE, 0); }, 0xFFFFFFFB},
        {"WritePair value", 0, [&] { reg.WritePair(2, 0xFFFFFFFF, 3); }, 0x30},
        {"OrWord16", 0x00010001, [&] { reg.OrWord16(0x8000); }, 0x80010001},
        {"OrWord16High", 0x00010001, [&] { reg.OrWord16High(0x8000); }, 0x00018001},
        {"OrWord32", 0x1, [&] { reg.OrWord32(0x100); }, 0x101},
    };
    for (const Case& c : cases) {
        SetWord(0x400, c.before);
        c.change();
        EXPECT_EQ(memory.Word(0x400), c.after) << c.name;
    }
    SetWord(0x400, 0x10);
    // Returns the new value: 0x10 | 0x3 is 0x13, whose pairs 2, 1 and 0 are 1, 0 and 3.
    EXPECT_EQ(reg.OrBits(0x3), 0x13u);
    EXPECT_EQ(reg.ReadPair(2), 1u);
    EXPECT_EQ(reg.ReadPair(0), 3u);
    EXPECT_EQ(reg.ReadBit(4), 1u);
    EXPECT_EQ(reg.ReadBit(5 + 32), 0u);

    U16_Mem_Reg half(manager, 3, 0x500, 5);
    half.WriteBit(15, 1);
    // Bit 20 falls outside the 16 bits and changes nothing, while 47 wraps by 32 to bit 15 and
    // clears it below.
    half.WriteBit(20, 1);
    EXPECT_EQ(half.Read16(), 0x8000);
    half.WriteBit(47, 0);
    EXPECT_EQ(half.Read16(), 0);
}

TEST_F(Registers, HostServiceRequestPairs) {
    Hsrr hsrr(manager, 3, 0x18);
    EXPECT_EQ(hsrr.GetSpace(), 5);
    SetWord(0x18, 0xE4000009); // pairs 15..13 = 3 2 1, pair 1 = 2, pair 0 = 1
    uint16_t even = 0;
    uint16_t odd = 0;
    // Bit n of even is the low bit of pair n and bit n of odd its high bit. Pairs 15 to 12 are 3,
    // 2, 1, 0, so the top nibbles are 1010 and 1100.
    hsrr.ReadSplit(even, odd);
    EXPECT_EQ(even, 0xA001);
    EXPECT_EQ(odd, 0xC002);
    EXPECT_EQ(hsrr.GatherEven(), 0xA001);
    EXPECT_EQ(hsrr.GatherOdd(), 0xC002);
    EXPECT_EQ(hsrr.ReadPair16(15), 3);
    memory.log.clear();
    hsrr.ClearPairBits(15, 3);
    EXPECT_EQ(memory.Word(0x18), 0x24000009u);
    // Clearing both bits of a pair takes two rounds, each a read (5) followed by a write (13) of
    // the word at 24, which is 0x18.
    EXPECT_EQ(memory.log, (std::vector<std::string>{"5@24", "13@24", "5@24", "13@24"}));
    hsrr.ClearPairBits(0, 1);
    EXPECT_EQ(memory.Word(0x18), 0x24000008u);
    hsrr.SetPairBits(2, 3);
    EXPECT_EQ(memory.Word(0x18), 0x24000038u);
    hsrr.SetPairBits(15, 2);
    EXPECT_EQ(memory.Word(0x18), 0xA4000038u);
}

TEST_F(Registers, ETpuChannelRequestsAndPriorities) {
    EHsrr hsr(manager, 3, 0x800);
    EXPECT_EQ(hsr.GetSpace(), 3);
    for (uint32_t ch = 0; ch < 32; ++ch) {
        // Each channel's word lies at base + 16 * channel + 8. The ones above bit 2 show that
        // WriteAll replaces the whole word.
        SetWord(0x800 + 16 * ch + 8, 0xFFFFFFF8);
    }
    UInt128 all;
    all.word[3] = 0x00000075; // channel 0: 5, channel 1: 7
    all.word[0] = 0xB0000000; // channel 31: 3 (bit 3 is not a request bit)
    hsr.WriteAll(all);
    EXPECT_EQ(memory.Word(0x808), 5u);
    EXPECT_EQ(memory.Word(0x818), 7u);
    EXPECT_EQ(memory.Word(0x828), 0u);
    EXPECT_EQ(memory.Word(0x800 + 16 * 31 + 8), 3u);
    UInt128 back = hsr.ReadAll();
    EXPECT_EQ(back.word[3], 0x75u);
    EXPECT_EQ(back.word[0], 0x30000000u);
    EXPECT_EQ(hsr.PendingMask(), 0x80000003u);
    // 32 + 9 wraps to channel 9, and 0xA is cut to three bits, which leaves 2.
    hsr.OrRequest(32 + 9, 0xA);
    EXPECT_EQ(hsr.ReadRequest(9), 2u);
    EXPECT_EQ(hsr.PendingMask(), 0x80000203u);
    SetWord(0x818, 0xABCDEF07);
    // Unlike WriteAll, this keeps the bits above the request field.
    hsr.ClearRequest(1);
    EXPECT_EQ(memory.Word(0x818), 0xABCDEF00u);

    ECpr cpr(manager, 3, 0x400);
    SetWord(0x400, 0xFFFFFFFF);
    SetWord(0x410, 0x00000000);
    UInt64 priorities;
    priorities.Set(0xC0000000, 0x00000006); // channel 31: 3, channel 1: 1, channel 0: 2
    cpr.WriteAll(priorities);
    // The priority sits in bits 29 and 28: writing 2 over all ones clears only bit 28.
    EXPECT_EQ(memory.Word(0x400), 0xEFFFFFFFu);
    EXPECT_EQ(memory.Word(0x410), 0x10000000u);
    EXPECT_EQ(memory.Word(0x400 + 16 * 31) >> 28, 3u);
    UInt64 read = cpr.ReadAll();
    EXPECT_EQ(read.word[0], 0xC0000000u);
    EXPECT_EQ(read.word[1], 0x00000006u);
    cpr.WritePriority(33, 3);
    EXPECT_EQ(cpr.ReadPriority(1), 3u);
    EXPECT_EQ(memory.Word(0x410), 0x30000000u);
}

TEST_F(Registers, ChannelRegistersLiveAtOneOfTwoBases) {
    // The body runs in a child process and only its stderr is matched, so stdout is pointed there
    // first. With stdin closed, a read from it fails at once instead of waiting.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            EHsrr bad(manager, 3, 0x600);
        },
        testing::ExitedWithCode(1), "The BG0.7 Channel registers must be at 0x400 or 0x800");
    // Address 0 is rejected like 0x600 above, so the check covers values below both bases as well
    // as between them.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            ECpr bad(manager, 3, 0);
        },
        testing::ExitedWithCode(1), "The BG0.7 Channel registers must be at 0x400 or 0x800");
}

} // namespace
