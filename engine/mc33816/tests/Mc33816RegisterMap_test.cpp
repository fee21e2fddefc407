/*
 * Covers the chip's registers as seen over SPI: reset values, writable bits, locks, reads with
 * side effects, and the pin and data RAM spaces. Two tables carry most of it, one of values after
 * reset and one of writes with the value read back and a flag per byte; the other tests compare
 * registers with the fields behind them. Reg and SetReg take word addresses, whereas the internal
 * image takes byte offsets and begins at SPI byte 0x100, so word w sits at offset 2w - 0x100. The
 * cores reach one shared register file, so a write through one can be checked through another.
 */
#include "engine/mc33816/tests/Mc33816Fixture.h"

#include <utility>
#include <vector>

namespace mc33816_test {
namespace {

class RegisterMap : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        BuildChip();
    }
};

struct Reset_Case {
    uint32_t word;
    uint16_t value;
    bool invalid;
};

TEST_F(RegisterMap, ResetValuesAndUnassignedWords) {
    // Unassigned words read as 0 with both bytes flagged, while the read itself still succeeds.
    // The flag is what tells them from a real register whose reset value is 0.
    const Reset_Case cases[] = {
        {0x100, 0, false},
        {0x10A, 8, false},
        {0x10B, 8, false},
        {0x10F, 0x3FF, false},
        {0x110, 0x3FF, false},
        {0x111, 0, false},
        {0x12A, 8, false},
        {0x12F, 0x3FF, false},
        {0x142, 30, false},
        {0x152, 30, false},
        {0x155, 30, false},
        {0x16B, 1, false},
        {0x180, 0x4403, false},
        {0x187, 0x221, false},
        {0x188, 0x41, false},
        {0x189, 0x304, false},
        {0x19A, 0x41, false},
        {0x1A5, 0x1F, false},
        {0x1A7, 0x7F7F, false},
        {0x1A8, 0x7F, false},
        {0x1C1, 0x1FFF, false},
        {0x1C3, 0x1207, false},
        {0x1C5, 0x6000, false},
        {0x1C6, 1, false},
        {0x1C8, 0x0A, false},
        {0x1D2, 0x30, false},
        {0x1D4, 0, false},
        {0x1D5, 0x9D00, false},
        {0x103, 0, false},
        {0x1CF, 0, false},
        {0x080, 0, true},
        {0x0FF, 0, true},
        {0x113, 0, true},
        {0x133, 0, true},
        {0x16C, 0, true},
        {0x1AC, 0, true},
        {0x1C9, 0, true},
        {0x1D7, 0, true},
        {0x1DD, 0, true},
        {0x3FE, 0, true},
        {0x400, 0, true},
        {0x7F7, 0, true},
        // DRVEN and IRQB are high after reset, and so are the four terminal counts.
        {0x7F9, 0x0090, false},
        {0x7FA, 0x1E00, false},
        {0x7F8, 0, false},
    };
    Mc33816SimTarget& c1 = Core("C1");
    for (const Reset_Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        // Prefilled with values the read should not leave behind, so an output that was not
        // written fails the comparison.
        uint8_t bytes[2] = {0xEE, 0xEE};
        uint8_t invalid[2] = {9, 9};
        // Word 0x10A, for instance, is SPI byte 0x214 and image offset 0x114.
        ASSERT_EQ(
            c1.vtt_ReadInternalImage(2 * c.word - 0x100, 2, Mc33816SimTarget::SPI_SPACE, bytes, invalid), 0);
        EXPECT_EQ(bytes[0] << 8 | bytes[1], c.value);
        EXPECT_EQ(invalid[0], c.invalid ? 1 : 0);
        EXPECT_EQ(invalid[1], c.invalid ? 1 : 0);
    }
    // Signature pending though Flash_enable reads 0.
    EXPECT_EQ(c1.Chan().signaturePending, 1);
}

struct Write_Case {
    const char* name;
    // Writes made in this order through the bus before the one under test, mostly to set a lock or
    // to give a key.
    std::vector<std::pair<uint32_t, uint16_t>> before;
    uint32_t word;
    std::vector<uint8_t> written; // at the word's even byte, or at its odd byte when odd is set
    bool odd;
    uint16_t readBack;
    // One entry per byte written: 1 where the byte falls on a word that takes no writes, 0
    // otherwise.
    std::vector<uint8_t> flags;
};

// Several rows rest on bit masks. Flash_enable drops bits 0, 2 and 5, so 0x7F reads back as 0x5A;
// once it holds 0x5A it is frozen, and writing 0 clears only bit 1, giving 0x58, until the restart
// key is written. Bit 0 of 0x1CD is the lock: writing 0 there does not lift it, only the unlock
// key in 0x1CF does. With 0x112 set to 1, the control register at 0x101 keeps its high byte, so
// 0xABCD over 0x1200 gives 0x12CD.
const Write_Case kWrites[] = {
    {"code width is 10 bits", {}, 0x107, {0xFF, 0xFF}, false, 0x3FF, {0, 0}},
    {"14-bit shared", {}, 0x140, {0xFF, 0xFF}, false, 0x3FFF, {0, 0}},
    {"4-bit shared", {}, 0x141, {0xFF, 0xFF}, false, 0xF, {0, 0}},
    {"6-bit shared", {}, 0x190, {0xFF, 0xFF}, false, 0x3F, {0, 0}},
    {"3-bit shared", {}, 0x3FF, {0xFF, 0xFF}, false, 0x7, {0, 0}},
    {"1-bit shared", {}, 0x16B, {0xFF, 0xFE}, false, 0x0, {0, 0}},
    {"sense DAC code", {}, 0x19F, {0x12, 0x34}, false, 0x34, {0, 0}},
    {"Flash_enable 0x5A", {}, 0x100, {0x00, 0x5A}, false, 0x5A, {0, 0}},
    {"Flash_enable read-only bits", {}, 0x100, {0x00, 0x7F}, false, 0x5A, {0, 0}},
    {"Flash_enable frozen", {{0x100, 0x5A}}, 0x100, {0x00, 0x00}, false, 0x58, {0, 0}},
    {"restart key unfreezes",
     {{0x100, 0x5A}, {0x103, kSignatureRestartKey}},
     0x100,
     {0x00, 0x00},
     false,
     0x00,
     {0, 0}},
    {"another key does not", {{0x100, 0x5A}, {0x103, 0x7296}}, 0x100, {0x00, 0x00}, false, 0x58, {0, 0}},
    {"bit 1 locked", {{0x1CD, 1}}, 0x100, {0x00, 0x02}, false, 0x00, {0, 0}},
    {"entry point", {}, 0x10A, {0x01, 0x55}, false, 0x155, {0, 0}},
    {"entry point locked", {{0x1CD, 1}}, 0x10A, {0x01, 0x55}, false, 8, {0, 0}},
    {"unlock key", {{0x1CD, 1}, {0x1CF, kUnlockKey}}, 0x10A, {0x01, 0x55}, false, 0x155, {0, 0}},
    {"0 to 0x1CD unlocks nothing", {{0x1CD, 1}, {0x1CD, 0}}, 0x10A, {0x01, 0x55}, false, 8, {0, 0}},
    {"another value to 0x1CF unlocks nothing",
     {{0x1CD, 1}, {0x1CF, 0x7297}},
     0x10A,
     {0x01, 0x55},
     false,
     8,
     {0, 0}},
    {"the lock stays set", {{0x1CD, 1}}, 0x1CD, {0x00, 0x00}, false, 1, {0, 0}},
    {"sticky flags only set", {{0x1CD, 6}}, 0x1CD, {0x00, 0x02}, false, 6, {0, 0}},
    {"clock divider", {}, 0x1C0, {0x00, 0x7F}, false, 0x3F, {0, 0}},
    {"clock divider locked", {{0x1CD, 1}}, 0x1C0, {0x00, 0x3F}, false, 0, {0, 0}},
    {"checksum locked", {{0x1CD, 1}}, 0x108, {0x12, 0x34}, false, 0, {0, 0}},
    {"start configuration", {}, 0x104, {0xFF, 0xFF}, false, 0x3FFF, {0, 0}},
    {"start configuration locked", {{0x1CD, 1}}, 0x104, {0xFF, 0xFF}, false, 0, {0, 0}},
    {"routine addresses", {}, 0x10C, {0xFF, 0xFF}, false, 0xFFF, {0, 0}},
    {"software routine and start enables", {}, 0x10E, {0xFF, 0xFF}, false, 0xFFFF, {0, 0}},
    {"control register whole", {}, 0x101, {0xAB, 0xCD}, false, 0xABCD, {0, 0}},
    {"control register shared", {{0x101, 0x1200}, {0x112, 1}}, 0x101, {0xAB, 0xCD}, false, 0x12CD, {0, 0}},
    {"other core's control register whole", {{0x112, 1}}, 0x102, {0xAB, 0xCD}, false, 0xABCD, {0, 0}},
    {"prescalers", {}, 0x111, {0x01, 0x23}, false, 0x0123, {0, 0}},
    {"status is read-only", {}, 0x105, {0x12, 0x34}, false, 0, {1, 1}},
    {"interrupt status is read-only", {}, 0x10F, {0x00, 0x00}, false, 0x3FF, {1, 1}},
    {"0x1C5 all bits", {}, 0x1C5, {0xFF, 0xFF}, false, 0xFFFF, {0, 0}},
    {"0x1C5 locked", {{0x1CD, 1}}, 0x1C5, {0x00, 0x00}, false, 0x6000, {0, 0}},
    {"0x1C7 bits 7 to 2", {}, 0x1C7, {0x01, 0xFF}, false, 0x0FC, {0, 0}},
    {"0x1C7 locked", {{0x1CD, 1}}, 0x1C7, {0x00, 0xFC}, false, 0, {0, 0}},
    {"0x1CE all bits", {}, 0x1CE, {0x01, 0xFF}, false, 0x1FF, {0, 0}},
    {"0x1D2 keeps bit 5 and follows DRVEN", {}, 0x1D2, {0x00, 0x00}, false, 0x30, {0, 0}},
    {"0x1D3 read-only", {}, 0x1D3, {0x00, 0x07}, false, 0, {1, 1}},
    {"0x1D4 read-only", {}, 0x1D4, {0xFF, 0xFF}, false, 0, {1, 1}},
    {"channel 2 code width", {}, 0x127, {0x03, 0xFF}, false, 0x3FF, {0, 0}},
    {"unassigned", {}, 0x113, {0xFF, 0xFF}, false, 0, {1, 1}},
    {"unassigned 0x1C9", {}, 0x1C9, {0xFF, 0xFF}, false, 0, {1, 1}},
    {"odd byte merges into the low byte", {{0x10A, 0x123}}, 0x10A, {0x45}, true, 0x145, {0}},
    {"a lone even byte merges into the high byte", {{0x10A, 0x123}}, 0x10A, {0x02}, false, 0x223, {0}},
    {"odd byte of a read-only word", {}, 0x10F, {0x00}, true, 0x3FF, {1}},
    {"odd byte of the prescalers", {{0x111, 0x0123}}, 0x111, {0x45}, true, 0x0145, {0}},
};

TEST_F(RegisterMap, WritesAsTheBusSeesThem) {
    for (const Write_Case& c : kWrites) {
        SCOPED_TRACE(c.name);
        // Locks, frozen bits and sticky flags outlast ordinary writes, so without a reset one row
        // would decide the outcome of the next.
        manager.ResetAll();
        Mc33816SimTarget& c1 = Core("C1");
        for (const auto& [word, value] : c.before) {
            SetReg(c1, word, value);
        }
        // The 9 is neither of the valid flags, so a flag the write leaves untouched fails the
        // comparison.
        std::vector<uint8_t> flags(c.written.size(), 9);
        // An odd row writes a single byte into the low half of the word. With 0x123 stored, 0x45
        // at the odd byte gives 0x145, and 0x02 at the even byte gives 0x223.
        const uint32_t offset = 2 * c.word - 0x100 + (c.odd ? 1 : 0);
        ASSERT_EQ(c1.vtt_WriteInternalImage(c.written.data(), static_cast<uint32_t>(c.written.size()),
                                            Mc33816SimTarget::SPI_SPACE, offset, flags.data()),
                  0);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(Reg(c1, c.word), c.readBack) << std::hex << Reg(c1, c.word);
    }
}

TEST_F(RegisterMap, WhatTheComposedRegistersStore) {
    Mc33816SimTarget& c1 = Core("C1");
    Mc33816RegisterFile& f = c1.Regs();
    // The prescalers are kept as value plus one, core 0 first.
    SetReg(c1, 0x131, 0x0123);
    // One nibble for each prescaler, the lowest first: 3, 2, 1 and 0 are stored as 4, 3, 2 and 1.
    // Word 0x131 is channel 2's copy of 0x111, as its registers lie 0x20 words higher.
    EXPECT_EQ(f.chan[1].core[0].prescaler[0], 4u);
    EXPECT_EQ(f.chan[1].core[0].prescaler[1], 3u);
    EXPECT_EQ(f.chan[1].core[1].prescaler[0], 2u);
    EXPECT_EQ(f.chan[1].core[1].prescaler[1], 1u);
    EXPECT_EQ(f.chan[0].core[0].prescaler[0], 1u) << "channel 2 has its own";
    // The driver-disabled enables are the cores' own, bits 1 to 4 in core order.
    SetReg(c1, 0x1C5, 0x0014);
    // 0x0014 has bits 2 and 4 set, which belong to cores 1 and 3.
    EXPECT_EQ(f.Core(0).driverDisabledEnable, 0);
    EXPECT_EQ(f.Core(1).driverDisabledEnable, 1);
    EXPECT_EQ(f.Core(3).driverDisabledEnable, 1);
    // Clear-on-read by core: channel 1 core 0 is bit 5.
    f.Core(0).sr = 0x1234;
    f.Core(1).sr = 0x5678;
    // Only core 0 is marked, so its second read gives 0 while core 1's status survives being read
    // twice.
    SetReg(c1, 0x1CE, 1u << 5);
    EXPECT_EQ(Reg(c1, 0x105), 0x1234);
    EXPECT_EQ(Reg(c1, 0x105), 0);
    EXPECT_EQ(Reg(c1, 0x106), 0x5678);
    EXPECT_EQ(Reg(c1, 0x106), 0x5678);
    // Checksum writes restart the signature.
    f.chan[1].signaturePending = 0;
    SetReg(c1, 0x129, 0xBEEF);
    EXPECT_EQ(f.chan[1].checksumL, 0xBEEF);
    EXPECT_EQ(f.chan[1].signaturePending, 1);
    // The restart key clears pre_flash_enable and restarts the signature.
    SetReg(c1, 0x120, 0x10);
    // Cleared after the write to 0x120 and before the key, so that the key alone accounts for the
    // 1 checked below.
    f.chan[1].signaturePending = 0;
    SetReg(c1, 0x123, kSignatureRestartKey);
    EXPECT_EQ(f.chan[1].preFlashEnable, 0);
    EXPECT_EQ(f.chan[1].signaturePending, 1);
}

TEST_F(RegisterMap, DriverStatusAndInterruptStatus) {
    Mc33816SimTarget& c1 = Core("C1");
    Mc33816RegisterFile& f = c1.Regs();
    // 0x6F sets bits 0 to 3, 5 and 6. Writing 0 to 0x1D2 then clears bits 0, 1, 2 and 6; bit 3
    // stays because its keep flag is set, and bit 5 because only a written 1 clears it. Bit 4
    // shows the DRVEN level, which makes 0x38.
    f.driverStatus = 0x6F;
    f.keep[KEEP_STATUS_3] = 1;
    EXPECT_EQ(Reg(c1, 0x1D4) & 0x100, 0x100) << "the summary of the driver status";
    SetReg(c1, 0x1D2, 0x0000);
    EXPECT_EQ(Reg(c1, 0x1D2), 0x38) << "bit 3 is kept, bit 5 is not cleared by a 0";
    f.driverStatus = 0x00;
    SetReg(c1, 0x1D2, 0x0020);
    EXPECT_EQ(Reg(c1, 0x1D2), 0x30) << "bit 5 sets again while DRVEN is high";
    // With DRVEN low, bit 4 reads 0 and nothing sets bit 5 again, so the register comes to 0.
    c1.ClearPin(Mc33816SimTarget::SIGNAL_DRVEN);
    f.driverStatus = 0x00;
    SetReg(c1, 0x1D2, 0x0020);
    EXPECT_EQ(Reg(c1, 0x1D2), 0x00);
    // Raises several sources at once: channel 1's checksum failure with its enable gives bit 11,
    // core 2's request bit 6 and core 3's second source bit 3. The comparison is exact, so it also
    // shows that driver status bit 5 on its own does not raise the summary in bit 8.
    f.driverStatus = 0x20;
    f.chan[0].checksumFailure = 1;
    f.chan[0].checksumIrqEnable = 1;
    f.Core(2).mcuRequest = 1;
    f.Core(3).secondSource = 1;
    EXPECT_EQ(Reg(c1, 0x1D4), (1 << 11) | (1 << 6) | (1 << 3));
    f.faultCode = 2;
    EXPECT_EQ(Reg(c1, 0x1D3), 2);
    SetReg(c1, 0x1C8, 0x20);
    EXPECT_EQ(Reg(c1, 0x1D4) & 0x200, 0x200);
}

TEST_F(RegisterMap, PinsSpaceAndTheImageBounds) {
    Mc33816SimTarget& c1 = Core("C1");
    c1.SetPin(0);
    c1.SetPin(9);
    uint8_t bytes[2] = {};
    uint8_t invalid[2] = {};
    // The high byte comes first and covers signals 15 to 8, so signal 9 appears as bit 1 of the
    // first byte.
    ASSERT_EQ(c1.vtt_ReadInternalImage(0, 2, Mc33816SimTarget::PINS_SPACE, bytes, invalid), 0);
    EXPECT_EQ(bytes[0], 0x02) << "signals 15 to 8";
    EXPECT_EQ(bytes[1], 0x01) << "signals 7 to 0";
    // A write replaces all sixteen signals of the word.
    SpiWrite(c1, 0x00, 0x8000, Mc33816SimTarget::PINS_SPACE);
    EXPECT_EQ(c1.GetPinState(15), 1u);
    EXPECT_EQ(c1.GetPinState(0), 0u);
    EXPECT_EQ(c1.GetPinState(9), 0u);
    // The same signals over SPI at 0xFF0.
    EXPECT_EQ(SpiRead(c1, 0xFF0), 0x8000);

    struct Bound {
        uint32_t offset, count;
        int32_t result;
    };
    // The image is 0xF00 bytes long. Two bytes at 0xEFE end exactly at its limit and three go past
    // it; an offset of 0xF00 is refused even with a count of 0.
    const Bound bounds[] = {{0xEFF, 1, 0}, {0xEFE, 2, 0}, {0xEFE, 3, 1}, {0xF00, 1, 1}, {0xF00, 0, 1}};
    for (const Bound& b : bounds) {
        SCOPED_TRACE(testing::Message() << std::hex << b.offset << " " << b.count);
        uint8_t data[4] = {1, 2, 3, 4};
        uint8_t flags[4] = {};
        const int32_t before = TheScreen().m_internalErrors;
        int32_t read = -1;
        int32_t written = -1;
        const std::string out = CaptureScreen([&] {
            read = c1.vtt_ReadInternalImage(b.offset, b.count, Mc33816SimTarget::SPI_SPACE, data, flags);
            written = c1.vtt_WriteInternalImage(data, b.count, Mc33816SimTarget::SPI_SPACE, b.offset, flags);
        });
        EXPECT_EQ(read, b.result);
        EXPECT_EQ(written, b.result);
        // The read and the write each report one internal error when refused. The result is 0 or
        // 1, so twice the result is the expected increase.
        EXPECT_EQ(TheScreen().m_internalErrors, before + 2 * b.result);
        if (b.result) {
            EXPECT_NE(out.find("Bad acccess, Mc33816SimTarget::vtt_ReadInternalImage()"), std::string::npos)
                << out;
            EXPECT_NE(out.find("Bad acccess, Mc33816SimTarget::vtt_WriteInternalImage()"), std::string::npos);
        }
    }
}

TEST_F(RegisterMap, EveryCoreReachesTheSameRegistersAndTheDataRams) {
    Mc33816SimTarget& c1 = Core("C1");
    Mc33816SimTarget& c4 = Core("C4");
    // C4 belongs to channel 2, yet its write reaches channel 1's code width: the SPI address
    // selects the register, not the core used for access.
    SpiWrite(c4, 2 * 0x107, 0x0155);
    EXPECT_EQ(SpiRead(c1, 2 * 0x107), 0x0155);
    EXPECT_EQ(c1.Regs().chan[0].codeWidth, 0x155);
    // Channel 1's data RAM at SPI 0x000, channel 2's at 0x080, each seen by both cores of the channel.
    SpiWrite(c1, 0x004, 0x1234);
    // Channel 2's RAM starts at 0x080, so this is byte 0x006 in the data space of C3 and C4. The
    // same address read through C1 is channel 1's RAM and still 0.
    SpiWrite(c4, 0x086, 0x5678);
    EXPECT_EQ(SpiRead(Core("C2"), 0x004, Mc33816SimTarget::DATA_SPACE), 0x1234);
    EXPECT_EQ(SpiRead(Core("C3"), 0x006, Mc33816SimTarget::DATA_SPACE), 0x5678);
    EXPECT_EQ(SpiRead(c4, 0x006, Mc33816SimTarget::DATA_SPACE), 0x5678);
    EXPECT_EQ(SpiRead(c1, 0x006, Mc33816SimTarget::DATA_SPACE), 0x0000);
}

} // namespace
} // namespace mc33816_test

namespace mc33816_test {
namespace {

// A two-byte read takes the word once: a clear-on-read status register hands out both of its bytes and
// is cleared once, over the bus as through the image.
TEST_F(RegisterMap, AClearOnReadStatusGivesBothBytesToOneRead) {
    Mc33816SimTarget& c1 = Core("C1");
    Mc33816SimTarget& c4 = Core("C4");
    // Bits 5 to 8 enable clear-on-read for cores 0 to 3, so this covers channel 1's first core and
    // channel 2's second.
    SetReg(c1, 0x1CE, (1u << 5) | (1u << 8));
    struct Case {
        Mc33816SimTarget* reader;
        int32_t core;
        uint32_t spiByte;
    };
    const Case cases[] = {{&c1, 0, 2 * 0x105}, {&c4, 3, 2 * 0x126}};
    for (const Case& c : cases) {
        c1.Regs().Core(c.core).sr = 0xA55A;
        // Fetching the word once per byte would clear it after the first, and the low byte would
        // come back as 0 instead of 0x5A.
        EXPECT_EQ(SpiRead(*c.reader, c.spiByte), 0xA55A);
        EXPECT_EQ(c1.Regs().Core(c.core).sr, 0);
        EXPECT_EQ(SpiRead(*c.reader, c.spiByte), 0);
    }
    // One byte at a time, each read is a read of its own.
    c1.Regs().Core(0).sr = 0xA55A;
    uint8_t byte = 0;
    uint8_t invalid = 0;
    ASSERT_EQ(
        c1.vtt_ReadInternalImage(2 * 0x105 - 0x100 + 1, 1, Mc33816SimTarget::SPI_SPACE, &byte, &invalid), 0);
    EXPECT_EQ(byte, 0x5A);
    // Reading just the low byte clears the whole word, including the high byte that was not handed
    // out.
    EXPECT_EQ(c1.Regs().Core(0).sr, 0);
}

} // namespace
} // namespace mc33816_test
