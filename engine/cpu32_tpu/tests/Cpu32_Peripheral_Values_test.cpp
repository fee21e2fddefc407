// The values the peripheral windows derive from module registers, as register contents -> value, time,
// text or not valid, on an MC68336 (window at 0xFFF000) whose SIM makes 16,777,216 Hz of 32,768.

#include "Cpu32_Test_Target.h"
#include "engine/cpu32_tpu/Top_Cpu32.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cpu32_test::Cpu32_Fixture;
using cpu32_test::Cpu32_Test_Target;

// Base address of the register window. Set and Peek add it to a position counted from the window's
// start, so SIM + 4 lands at 0xFFFA04. Ask and Write pass the bare module offset instead.
constexpr uint32_t WINDOW = 0xFFF000;
constexpr uint32_t SIM = 0xA00;
constexpr uint32_t QSM = 0xC00;
constexpr uint32_t QADC = 0x200;
constexpr uint32_t TPU = 0xE00;
constexpr uint32_t TPURAM = 0xB00;
constexpr uint32_t CTM = 0x400;
// GPT and CAN may share offset 0 because the setting id decides how the registers at that place
// are read. Both modules' cases run against the same sub-type 7 target.
constexpr uint32_t GPT = 0x000;
constexpr uint32_t CAN = 0x000;
// The femtoseconds of one system clock and one crystal period.
constexpr uint64_t SP = 59604644;
// 10^15 / 32768 is exactly this number, while 10^15 / 16,777,216 is 59604644.775 and SP drops the
// fraction. Expected times are whole multiples of the truncated period and are compared for
// equality, so a rounded or more precise period would not match them.
constexpr uint64_t CP = 30517578125;

// One register write made before the question is asked and undone with zero afterwards.
struct Poke {
    uint32_t position; // module offset + register offset
    uint32_t bytes;
    uint32_t value;
};

// Chooses which parts of an Answer are compared. INVALID looks at the valid flag alone, and TEXT
// leaves the time unchecked; the two combined kinds check both parts.
enum class Kind { VALUE, TIME, TEXT, INVALID, VALUE_AND_TIME, TEXT_AND_TIME };

// Filled by position in the tables, so a text case must write a 0 for the number before its text,
// and a value-and-time case an empty text before its time.
struct Case {
    int32_t id;
    uint32_t module;
    uint32_t offset;
    // Pin or channel number, handed over in the request's size. It selects whose assignment is
    // looked up; the value that comes back is still the whole register.
    uint32_t bit;
    std::vector<Poke> pokes;
    Kind kind;
    uint64_t number = 0; // the value, or the time in femtoseconds
    const char* text = "";
    // Read by the two combined kinds. A plain TIME case has its expected time in number instead.
    uint64_t time = 0;
};

// Copy of what a request brought back, so that a test can use it after the request is gone.
struct Answer {
    bool valid = false;
    uint32_t value = 0;
    uint64_t femtoseconds = 0;
    std::string text;
    // Tells a null text from an empty one, which both end up as an empty string in text.
    bool hasText = false;
};

class Cpu32PeripheralValues : public testing::Test, public Cpu32_Fixture {
protected:
    // Sub-type 7 is the MC68336. 0x7F00 has bit 14 set and a modulus of 0x3F in bits 13..8: 32768
    // * 4 * (63 + 1) * 2 = 16,777,216 Hz. The times in system clocks rest on this register, and it
    // survives from case to case because Check clears just the registers that its case poked.
    Cpu32PeripheralValues() : Cpu32_Fixture(7) { Set(SIM + 4, 2, 0x7F00); }

    // Stores the value most significant byte first, as the CPU32 does: 0x0108 in two bytes becomes
    // 01, 08. With bytes = 1 the low eight bits are stored.
    void Set(uint32_t position, uint32_t bytes, uint32_t value) {
        std::vector<uint8_t> data;
        for (uint32_t i = 0; i < bytes; ++i) {
            data.push_back(static_cast<uint8_t>(value >> (8 * (bytes - 1 - i))));
        }
        cpu().Poke(WINDOW + position, data);
    }
    // Sends one read request (second constructor argument 0; Write passes 1) and collects the
    // outcome. The optional bit matters to ids that answer for a single pin or channel.
    Answer Ask(int32_t id, uint32_t module, uint32_t offset, uint32_t bit = 0) {
        Setting_Access_Data request(id, 0);
        request.valueKind = uad_kind::V32;
        // Module offset in the upper half, register offset in the lower: SIM with 0x21 gives
        // 0x0A000021.
        request.address = (module << 16) | offset;
        request.size = bit;
        cpu().vtt_SettingxAccess(request);
        Answer a;
        a.valid = request.valid != 0;
        a.value = request.value32;
        // Joins the upper part and the low 32 bits into 64 bits of femtoseconds. That holds up to
        // about 18,400 seconds; the longest time asked for here, CP << 24, is 512 seconds.
        a.femtoseconds = (request.time.Upper64() << 32) | request.time.low;
        a.hasText = request.text != nullptr;
        a.text = request.text ? request.text : "";
        return a;
    }
    // Gives 0 for a write that was accepted. A request left not valid is reported as 1 whatever
    // the call returned, so a refused write cannot pass for a success.
    int32_t Write(int32_t id, uint32_t module, uint32_t offset, uint32_t value) {
        Setting_Access_Data request(id, 1);
        request.valueKind = uad_kind::V32;
        request.address = (module << 16) | offset;
        request.value32 = value;
        const int32_t result = cpu().vtt_SettingxAccess(request);
        return request.valid ? result : 1;
    }
    // Reads the register as plain memory in the peripheral space, at its absolute address. A test
    // can thus see what a Write put there without relying on the id that wrote it.
    uint32_t Peek(uint32_t position, uint32_t bytes) {
        Setting_Access_Data request(bytes == 1 ? setting_id::MEMORY_8 : setting_id::MEMORY_16, 0);
        request.index = Top_Cpu32::PERIPHERAL_SPACE;
        request.address = WINDOW + position;
        cpu().vtt_SettingxAccess(request);
        return bytes == 1 ? request.value8 : request.value16;
    }
    // Pokes, asks, compares, then clears. The checks are EXPECTs, so a failing case still reaches
    // the clearing loop and does not spill over into the next one.
    void Check(const Case& c) {
        for (const Poke& p : c.pokes) {
            Set(p.position, p.bytes, p.value);
        }
        const Answer a = Ask(c.id, c.module, c.offset, c.bit);
        switch (c.kind) {
        case Kind::INVALID:
            EXPECT_FALSE(a.valid);
            break;
        case Kind::VALUE:
            EXPECT_TRUE(a.valid);
            EXPECT_EQ(a.value, c.number);
            break;
        case Kind::TIME:
            EXPECT_TRUE(a.valid);
            EXPECT_EQ(a.femtoseconds, c.number);
            break;
        case Kind::VALUE_AND_TIME:
            EXPECT_TRUE(a.valid);
            EXPECT_EQ(a.value, c.number);
            EXPECT_EQ(a.femtoseconds, c.time);
            break;
        case Kind::TEXT:
        // Both text kinds share this branch. The pointer is checked apart from the string, or a
        // missing text would pass where an empty one is expected.
        case Kind::TEXT_AND_TIME:
            EXPECT_TRUE(a.valid);
            EXPECT_TRUE(a.hasText);
            EXPECT_EQ(a.text, c.text);
            if (c.kind == Kind::TEXT_AND_TIME) {
                EXPECT_EQ(a.femtoseconds, c.time);
            }
            break;
        }
        // The next case starts from cleared registers.
        for (const Poke& p : c.pokes) {
            Set(p.position, p.bytes, 0);
        }
    }
    // The trace names a case by its index from 0 in the table and by its setting id, which is
    // needed because many cases share one id.
    void CheckAll(const std::vector<Case>& cases) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i) + ", id " + std::to_string(cases[i].id));
            Check(cases[i]);
        }
    }
};

TEST_F(Cpu32PeripheralValues, ClocksOfTheSimAndTheQsm) {
    CheckAll({
        {312, SIM, 4, 0, {}, Kind::VALUE, 16},
        {313, SIM, 4, 0, {}, Kind::VALUE, 777216},
        // The watchdog and the periodic timer count crystal periods.
        {315, SIM, 0x21, 0, {{SIM + 0x21, 1, 0x70}}, Kind::TIME, CP << 24},
        {315, SIM, 0x21, 0, {{SIM + 0x21, 1, 0x00}}, Kind::TIME, CP << 9},
        {315, SIM, 0x21, 0, {{SIM + 0x21, 1, 0x10}}, Kind::TIME, CP << 11},
        {316, SIM, 0x24, 0, {{SIM + 0x24, 2, 0x0105}}, Kind::TIME, CP * 4 * 6 * 512},
        {316, SIM, 0x24, 0, {{SIM + 0x24, 2, 0x00FF}}, Kind::TIME, CP * 4 * 256},
        {327, QSM, 0x08, 0, {{QSM + 0x08, 2, 0}}, Kind::TEXT, 0, "disabled"},
        {327, QSM, 0x08, 0, {{QSM + 0x08, 2, 52}}, Kind::TEXT_AND_TIME, 0, "99.182 uS", SP * 32 * 52},
        {329, QSM, 0x18, 0, {{QSM + 0x18, 2, 0xFF00}}, Kind::TEXT, 0, "disabled"},
        {329, QSM, 0x18, 0, {{QSM + 0x18, 2, 0x0001}}, Kind::TEXT, 0, "disabled"},
        {329, QSM, 0x18, 0, {{QSM + 0x18, 2, 0x0008}}, Kind::TEXT_AND_TIME, 0, "0.954 uS", SP * 16},
        {333, QSM, 0x1A, 0, {{QSM + 0x1A, 2, 0x8504}}, Kind::TIME, SP * 5},
        {334, QSM, 0x1A, 0, {{QSM + 0x1A, 2, 0x8504}}, Kind::TIME, SP * 128},
        {334, QSM, 0x1A, 0, {{QSM + 0x1A, 2, 0x8500}}, Kind::TIME, SP * 8192},
    });
}

TEST_F(Cpu32PeripheralValues, PortPinsShowOnlyWhenAssignedToDiscreteUse) {
    // PORTC bit 0 is CS3 (CSPAR0 bits 8..9), bit 4 is CS7 (CSPAR1 bits 2..3).
    const std::vector<Poke> portC = {{SIM + 0x41, 1, 0x5A}, {SIM + 0x44, 2, 0x0300}, {SIM + 0x46, 2, 0x0004}};
    // Offset 0x17 assigns the pins, 0x15 holds their directions and 0x11 their data. With bit 0
    // assigned to the bus, direction and data are not valid for pin 0 but are for pins 1 and 2.
    const std::vector<Poke> portE = {{SIM + 0x17, 1, 0x01}, {SIM + 0x15, 1, 0xF0}, {SIM + 0x11, 1, 0x3C}};
    // Same scheme as port E, with pin 7 taken: its direction is not valid while pin 6 shows the
    // whole byte 0x11.
    const std::vector<Poke> portF = {{SIM + 0x1F, 1, 0x80}, {SIM + 0x1D, 1, 0x11}, {SIM + 0x19, 1, 0x22}};
    // Here 0x16 is the assignment and 0x02 takes pin 1 away from discrete use, leaving pin 0
    // readable.
    const std::vector<Poke> portQs = {{QSM + 0x16, 1, 0x02}, {QSM + 0x17, 1, 0x7E}, {QSM + 0x15, 1, 0x55}};
    // The assignment registers themselves (318, 321, 330) stay valid even for a pin that is taken.
    // In port C, bits 0 and 4 are refused because their chip-select fields are 3 and 1, while bits
    // 1 and 3 have zero fields. Bit 40 has no chip-select field and is answered with the register.
    CheckAll({
        {317, SIM, 0x41, 0, portC, Kind::INVALID},
        {317, SIM, 0x41, 1, portC, Kind::VALUE, 0x5A},
        {317, SIM, 0x41, 3, portC, Kind::VALUE, 0x5A},
        {317, SIM, 0x41, 4, portC, Kind::INVALID},
        {317, SIM, 0x41, 40, portC, Kind::VALUE, 0x5A},
        {318, SIM, 0x17, 0, portE, Kind::VALUE, 0x01},
        {319, SIM, 0x15, 0, portE, Kind::INVALID},
        {319, SIM, 0x15, 1, portE, Kind::VALUE, 0xF0},
        {320, SIM, 0x11, 0, portE, Kind::INVALID},
        {320, SIM, 0x11, 2, portE, Kind::VALUE, 0x3C},
        {321, SIM, 0x1F, 7, portF, Kind::VALUE, 0x80},
        {322, SIM, 0x1D, 7, portF, Kind::INVALID},
        {322, SIM, 0x1D, 6, portF, Kind::VALUE, 0x11},
        {323, SIM, 0x19, 6, portF, Kind::VALUE, 0x22},
        {330, QSM, 0x16, 1, portQs, Kind::VALUE, 0x02},
        {331, QSM, 0x17, 1, portQs, Kind::INVALID},
        {331, QSM, 0x17, 0, portQs, Kind::VALUE, 0x7E},
        {332, QSM, 0x15, 0, portQs, Kind::VALUE, 0x55},
    });
    // CheckAll has cleared the assignment registers by now, so these pins are in discrete use. The
    // data goes to a single byte register.
    EXPECT_EQ(Write(320, SIM, 0x11, 0xA5), 0);
    EXPECT_EQ(Peek(SIM + 0x11, 1), 0xA5u);
    EXPECT_EQ(Write(332, QSM, 0x15, 0x3C), 0);
    EXPECT_EQ(Peek(QSM + 0x15, 1), 0x3Cu);
}

// The RAM base is the register's address bits shifted left by 8: 0x0108 gives 0x10800. For TCR1,
// 0x6040 has prescaler field 3 (divide by 8) and bit 6 set (divide by 4), giving 32 clocks;
// without bit 6 the second factor is 32. For TCR2, 0x1200 is 8 * 4 clocks, but with bit 9 clear
// the input pin is the clock source, so there is a text and no time.
TEST_F(Cpu32PeripheralValues, TheTpuAndItsRamBase) {
    CheckAll({
        {326, TPURAM, 4, 0, {{TPURAM + 4, 2, 0x0108}}, Kind::VALUE, 0x10800},
        {335, TPU, 0, 0, {{TPU, 2, 0x6040}}, Kind::TIME, SP * 8 * 4},
        {335, TPU, 0, 0, {{TPU, 2, 0x2000}}, Kind::TIME, SP * 2 * 32},
        {336, TPU, 0, 0, {{TPU, 2, 0x1200}}, Kind::TIME, SP * 32},
        {336, TPU, 0, 0, {{TPU, 2, 0x1000}}, Kind::INVALID},
        {337,
         TPU,
         0,
         0,
         {{TPU, 2, 0x1200}},
         Kind::TEXT,
         0,
         "The TCR2 counter clock is gated by the TCR2 input pin"},
        {337,
         TPU,
         0,
         0,
         {{TPU, 2, 0x1800}},
         Kind::TEXT,
         0,
         "The TCR2 counter clock source is the TCR2 input pin divided by 8"},
    });
    // The inverse of the read: 0x20000 >> 8 = 0x0200.
    EXPECT_EQ(Write(326, TPURAM, 4, 0x20000), 0);
    EXPECT_EQ(Peek(TPURAM + 4, 2), 0x0200u);
}

// Reading an SCI data register can clear the receiver's status flags, so a window must not do it.
// The id answers from a remembered byte, which is 85 until something has been written through it.
TEST_F(Cpu32PeripheralValues, TheSciDataIsTheLastWrittenAndNeverRead) {
    Set(QSM + 0x0E, 2, 0x1234);
    // Taken after the first Set; none of the accesses that follow may add a miss.
    const int32_t misses = cpu().GetCacheMisses();
    EXPECT_EQ(Ask(328, QSM, 0x0E).value, 85u);
    EXPECT_EQ(Write(328, QSM, 0x0E, 0x41), 0);
    EXPECT_EQ(Peek(QSM + 0x0E, 2), 0x41u);
    // Changes the register behind the id's back. An answer of 0x41 now shows that the value comes
    // from the remembered write and not from memory.
    Set(QSM + 0x0E, 2, 0x1234);
    EXPECT_EQ(Ask(328, QSM, 0x0E).value, 0x41u);
    EXPECT_EQ(cpu().GetCacheMisses(), misses);
}

TEST_F(Cpu32PeripheralValues, QadcClocksAndQueueModes) {
    // PSH 3, PSA 1, PSL 2.
    const Poke qacr0 = {QADC + 0x0A, 2, 0x003A};
    // The high phase is PSH + 1 + PSA = 5 clocks and the low phase PSL + 1 - PSA = 2, so a QCLK
    // period is 7; with PSA clear (0x0032) the low phase is 3. Ids 338, 339 and 343 are expected
    // at 1000 times the clock count in SP, ids 340 and 342 at the plain count. Modes 1 and 31 have
    // no interval and so no time.
    CheckAll({
        {338, QADC, 0x0A, 0, {qacr0}, Kind::TIME, SP * 5 * 1000},
        {339, QADC, 0x0A, 0, {qacr0}, Kind::TIME, SP * 2 * 1000},
        {339, QADC, 0x0A, 0, {{QADC + 0x0A, 2, 0x0032}}, Kind::TIME, SP * 3 * 1000},
        {340,
         QADC,
         0x0E,
         0,
         {qacr0, {QADC + 0x0E, 2, 0x0500}},
         Kind::TEXT_AND_TIME,
         0,
         "Interval timer single-scan mode: interval = QCLK period x 2**8",
         SP * 7 * 256},
        {342, QADC, 0x0E, 0, {qacr0, {QADC + 0x0E, 2, 0x0500}}, Kind::TIME, SP * 7 * 256},
        {342, QADC, 0x0E, 0, {qacr0, {QADC + 0x0E, 2, 0x1E00}}, Kind::TIME, SP * 7 * 131072},
        {342, QADC, 0x0E, 0, {qacr0, {QADC + 0x0E, 2, 0x0100}}, Kind::INVALID},
        {342, QADC, 0x0E, 0, {qacr0, {QADC + 0x0E, 2, 0x1F00}}, Kind::INVALID},
        {343, QADC, 0x30, 0, {qacr0, {QADC + 0x30, 2, 0x0080}}, Kind::TIME, SP * 7 * 8000},
    });
    // Every queue-2 mode has its text.
    for (uint32_t mode = 0; mode < 32; ++mode) {
        SCOPED_TRACE(mode);
        Set(QADC + 0x0E, 2, mode << 8);
        // The exponent comes from the mode's low four bits, so both timer ranges run from 2**7 to
        // 2**17: modes 4 and 20 give 7, modes 14 and 30 give 17.
        const uint32_t power = (mode & 15) + 3;
        std::string expected;
        if (mode >= 4 && mode <= 14) {
            expected =
                "Interval timer single-scan mode: interval = QCLK period x 2**" + std::to_string(power);
        } else if (mode >= 20 && mode <= 30) {
            expected =
                "Interval timer continuous-scan mode: period = QCLK period x 2**" + std::to_string(power);
        } else if (mode == 15 || mode == 16 || mode == 31) {
            expected = "Reserved mode";
        } else {
            // Texts of modes 0 to 3, followed directly by those of 17 to 19. The double space
            // after "rising" keeps it as wide as "falling" and is part of the comparison.
            const char* named[] = {
                "Disabled mode, conversions do not occur",
                "Software triggered single-scan mode (started with SSE2)",
                "External trigger rising  edge single-scan mode (started with ETRIG2 pin)",
                "External trigger falling edge single-scan mode (started with ETRIG2 pin)",
                "Software triggered continuous-scan mode (started with SSE2)",
                "External trigger rising  edge continuous-scan mode (started with ETRIG2 pin)",
                "External trigger falling edge continuous-scan mode (started with ETRIG2 pin)",
            };
            // Closes the gap between the two groups: mode 17 - 13 = 4 is the first continuous-scan
            // text, mode 19 the last entry, 6.
            expected = named[mode < 4 ? mode : mode - 13];
        }
        EXPECT_EQ(Ask(340, QADC, 0x0E).text, expected);
    }
}

TEST_F(Cpu32PeripheralValues, QadcChannelTexts) {
    struct Channel {
        uint32_t qacr0;
        uint32_t qacr1;
        uint32_t qacr2;
        uint32_t channel;
        const char* text;
    };
    // Bit 15 of QACR0, external multiplexing. It makes channels 4 to 31 usable and turns PQA.0 to
    // PQA.2 into address outputs.
    constexpr uint32_t MUX = 0x8000;
    // When multiplexed, bit 4 and bit 0 of the channel pick the pin: 14 is PQB.0, 17 is PQB.3.
    // Channels 55 and 56 become errors when their queue uses the pin as its external trigger; for
    // queue 2 that covers mode 3 and mode 18 (0x1200), but not interval mode 20 (0x1400).
    const Channel cases[] = {
        {0, 0, 0, 0, "PQB.0 - AN0"},
        {0, 0, 0, 3, "PQB.3 - AN3"},
        {0, 0, 0, 4, "*** INVALID ***"},
        {0, 0, 0, 31, "*** INVALID ***"},
        {MUX, 0, 0, 0, "PQB.0 - AN0 (ANw)"},
        {MUX, 0, 0, 1, "PQB.1 - AN1 (ANx)"},
        {MUX, 0, 0, 14, "PQB.0 - AN14 (ANw)"},
        {MUX, 0, 0, 16, "PQB.2 - AN16 (ANy)"},
        {MUX, 0, 0, 17, "PQB.3 - AN17 (ANz)"},
        {MUX, 0, 0, 31, "PQB.3 - AN31 (ANz)"},
        {0, 0, 0, 32, "*** RESERVED ***"},
        {MUX, 0, 0, 47, "*** RESERVED ***"},
        {0, 0, 0, 48, "PQB.4 - AN48"},
        {0, 0, 0, 51, "PQB.7 - AN51"},
        {0, 0, 0, 52, "PQA.0 - AN52"},
        {0, 0, 0, 54, "PQA.2 - AN54"},
        {MUX, 0, 0, 52, "PQA.0 - MA0 ** ERROR **"},
        {MUX, 0, 0, 54, "PQA.2 - MA2 ** ERROR **"},
        {0, 0, 0, 55, "PQA.3 - AN55"},
        {0, 0x0200, 0, 55, "PQA.3 - ETRIG1 * ERROR *"},
        {0, 0, 0, 56, "PQA.4 - AN56"},
        {0, 0, 0x0300, 56, "PQA.4 - ETRIG2 * ERROR *"},
        {0, 0, 0x1200, 56, "PQA.4 - ETRIG2 * ERROR *"},
        {0, 0, 0x1400, 56, "PQA.4 - AN56"},
        {0, 0, 0, 57, "PQA.5 - AN57"},
        {0, 0, 0, 59, "PQA.7 - AN59"},
        {0, 0, 0, 60, "Vrl (Lo reference)"},
        {0, 0, 0, 61, "Vrh (Hi reference)"},
        {0, 0, 0, 62, "Vdda/2"},
        {0, 0, 0, 63, "End of Queue Code"},
        // The channel is the command word's low six bits.
        {0, 0, 0, 0x00C1, "PQB.1 - AN1"},
    };
    // Writes all four registers in each round, zeros included, so no setting is carried over from
    // the round before.
    for (const Channel& c : cases) {
        SCOPED_TRACE(c.channel);
        Set(QADC + 0x0A, 2, c.qacr0);
        Set(QADC + 0x0C, 2, c.qacr1);
        Set(QADC + 0x0E, 2, c.qacr2);
        Set(QADC + 0x30, 2, c.channel);
        const Answer a = Ask(344, QADC, 0x30);
        EXPECT_TRUE(a.valid);
        std::string padded = c.text;
        // The id pads its text with blanks to 25 characters, which keeps the columns behind it in
        // place; the table holds the bare words.
        padded.resize(25, ' ');
        EXPECT_EQ(a.text, padded);
    }
}

TEST_F(Cpu32PeripheralValues, QadcPinTexts) {
    struct Pin {
        uint32_t qacr0;
        uint32_t qacr1;
        uint32_t qacr2;
        uint32_t direction;
        uint32_t bit;
        const char* text;
    };
    constexpr uint32_t MUX = 0x8000;
    // Bits 0 to 3 are port B, whose text ignores the direction register; bits 8 to 15 are port A.
    // There the multiplexer or an external trigger wins over the direction bit, as in rows 10 and
    // 11, and otherwise an output pin loses its analog name. Bit 5 has a valid but empty text, and
    // bit 40 is answered like bit 15.
    const Pin cases[] = {
        {0, 0, 0, 0, 0, "PQA.0/AN0       "},
        {0, 0, 0, 0xFFFF, 0, "PQA.0/AN0       "},
        {MUX, 0, 0, 0, 0, "PQA.0/AN[0..E]  "},
        {MUX, 0, 0, 0, 1, "PQA.1/AN[1..F]  "},
        {MUX, 0, 0, 0, 2, "PQA.2/AN[10..1E]"},
        {MUX, 0, 0, 0, 3, "PQA.3/AN[11..1F]"},
        {0, 0, 0, 0xFFFF, 5, ""},
        {0, 0, 0, 0, 8, "PQA.0/AN52 "},
        {MUX, 0, 0, 0, 8, "Mux Sel-MA0"},
        {MUX, 0, 0, 0, 9, "Mux Sel-MA1"},
        {0, 0, 0, 0, 10, "PQA.2/AN54 "},
        {0, 0, 0, 0x0400, 10, "PQA.2      "},
        {MUX, 0, 0, 0x0400, 10, "Mux Sel-MA2"},
        {0, 0, 0, 0x0800, 11, "PQA.3      "},
        {0, 0x0200, 0, 0x0800, 11, "ETRIG1/AN55"},
        {0, 0, 0, 0, 12, "PQA.4/AN56 "},
        {0, 0, 0x1300, 0, 12, "ETRIG2/AN56"},
        {0, 0, 0, 0x1000, 12, "PQA.4      "},
        {MUX, 0, 0, 0x2000, 13, "PQA.5      "},
        {0, 0, 0, 0, 15, "PQA.7/AN59 "},
        {0, 0, 0, 0x8000, 40, "PQA.7      "},
    };
    for (const Pin& c : cases) {
        SCOPED_TRACE(c.bit);
        Set(QADC + 0x0A, 2, c.qacr0);
        Set(QADC + 0x0C, 2, c.qacr1);
        Set(QADC + 0x0E, 2, c.qacr2);
        Set(QADC + 0x08, 2, c.direction);
        const Answer a = Ask(345, QADC, 0x08, c.bit);
        EXPECT_TRUE(a.valid);
        EXPECT_EQ(a.text, c.text);
    }
}

TEST_F(Cpu32PeripheralValues, CounterTimerClocksAndModes) {
    // Bit 2 of the word at 0x08 switches the first divider from 2 to 3; bit 1 in the next list
    // adds a further factor of 4.
    const std::vector<Poke> three = {{CTM + 0x08, 2, 0x0004}};
    const std::vector<Poke> threeTimesFour = {{CTM + 0x08, 2, 0x0006}};
    // For ids 347 and 348 the offset is the number of a prescaler output, not a register: output 4
    // divides by 8, so 3 * 8 = 24, or 2 * 8 = 16 with the register clear. Output 6 with the extra
    // factor gives 3 * 32 * 4 = 384, and output 3 is refused. Id 351 takes its clock select from
    // the low bits at 0x40: 3 gives 2 * 8 = 16.
    CheckAll({
        {346, CTM, 0, 0, {{CTM, 2, 0x0000}}, Kind::TEXT, 0, "1"},
        {346, CTM, 0, 0, {{CTM, 2, 0x0001}}, Kind::TEXT, 0, "2"},
        {346, CTM, 0, 0, {{CTM, 2, 0x0020}}, Kind::TEXT, 0, "3"},
        {346, CTM, 0, 0, {{CTM, 2, 0x0021}}, Kind::TEXT, 0, "4"},
        {348, CTM, 4, 0, three, Kind::VALUE, 24},
        {348, CTM, 5, 0, three, Kind::VALUE, 48},
        {348, CTM, 6, 0, threeTimesFour, Kind::VALUE, 384},
        {348, CTM, 4, 0, {}, Kind::VALUE, 16},
        {348, CTM, 3, 0, three, Kind::INVALID},
        {347, CTM, 4, 0, three, Kind::TIME, SP * 24 * 1000},
        {351, CTM, 0x40, 0, {{CTM + 0x40, 2, 0x0003}}, Kind::VALUE_AND_TIME, 16, "", SP * 16 * 1000},
        {351, CTM, 0x40, 0, {{CTM + 0x40, 2, 0x0007}}, Kind::VALUE_AND_TIME, 512, "", SP * 512 * 1000},
        {351,
         CTM,
         0x40,
         0,
         {{CTM + 0x08, 2, 0x0004}, {CTM + 0x40, 2, 0x0000}},
         Kind::VALUE_AND_TIME,
         3,
         "",
         SP * 3 * 1000},
    });
    struct Dasm {
        uint32_t word;
        const char* a;
        const char* b;
    };
    // Bits 3..0 are the mode and bit 4 the polarity, which swaps the edges or levels of A and B:
    // compare 0x01 with 0x11. Modes 2 and 3 have a text for channel A alone, and modes 6 and 7
    // have none.
    const Dasm dasm[] = {
        {0x00, "EDPOL is not used", ""},
        {0x10, "EDPOL is not used", ""},
        {0x01, "Channel A captures on a rising  edge", "Channel B captures on a falling edge"},
        {0x11, "Channel A captures on a falling edge", "Channel B captures on a rising  edge"},
        {0x02, "Channel A captures on a rising  edge", ""},
        {0x13, "Channel A captures on a falling edge", ""},
        {0x04, "A compare on channel A sets   the ouptut pin to logic 1",
         "A compare on channel B clears the ouptut pin to logic 0"},
        {0x15, "A compare on channel A clears the ouptut pin to logic 0",
         "A compare on channel B sets   the ouptut pin to logic 1"},
        {0x06, "", ""},
        {0x17, "", ""},
        {0x08, "A compare on channel A sets   the ouptut pin to logic 1",
         "A compare on channel B clears the ouptut pin to logic 0"},
        {0x1F, "A compare on channel A clears the ouptut pin to logic 0",
         "A compare on channel B sets   the ouptut pin to logic 1"},
    };
    for (const Dasm& d : dasm) {
        SCOPED_TRACE(d.word);
        Set(CTM + 0x18, 2, d.word);
        EXPECT_EQ(Ask(349, CTM, 0x18).text, d.a);
        EXPECT_EQ(Ask(350, CTM, 0x18).text, d.b);
    }
    const char* sasm[8] = {"Input Capture on falling edge",      "Input Capture on rising edge",
                           "Output Port, pin set high",          "Output Port, pin set low",
                           "Output, set pin low  on next match", "Output, set pin high on next match",
                           "Output, toggle pin on next match",   "Output, toggle pin on next match"};
    for (uint32_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // Bit 0 of k becomes polarity bit 4, and the rest becomes the mode in bits 1..0: k = 5
        // gives 0xFF12, "set pin high on next match". The ones in the upper byte must not affect
        // the text.
        Set(CTM + 0x60, 2, ((k >> 1) & 3) | ((k & 1) << 4) | 0xFF00);
        EXPECT_EQ(Ask(352, CTM, 0x60).text, sasm[k]);
    }
}

TEST_F(Cpu32PeripheralValues, TouCanBitTimes) {
    // PRESDIV 3, RJW 2, PSEG1 5, PSEG2 6 and PROPSEG 4.
    const std::vector<Poke> timing = {{CAN + 0x86, 2, 0x0004}, {CAN + 0x88, 2, 0x03AE}};
    // Prescaler 3 makes a quantum of 3 + 1 = 4 clocks, expected at the scale of 1000 that these
    // ids answer in.
    const uint64_t quantum = SP * 4000;
    // Each segment lasts one quantum more than its field says: PROPSEG 4 gives 5, RJW 2 gives 3,
    // PSEG1 5 gives 6 and PSEG2 6 gives 7. Cleared registers give a quantum of one clock.
    CheckAll({
        {353, CAN, 0x88, 0, timing, Kind::TIME, quantum},
        {354, CAN, 0x86, 0, timing, Kind::TIME, quantum * 5},
        {355, CAN, 0x88, 0, timing, Kind::TIME, quantum * 3},
        {356, CAN, 0x88, 0, timing, Kind::TIME, quantum * 6},
        {357, CAN, 0x88, 0, timing, Kind::TIME, quantum * 7},
        {353, CAN, 0x88, 0, {}, Kind::TIME, SP * 1000},
    });
}

TEST_F(Cpu32PeripheralValues, GptClocksPwmAndPulseAccumulator) {
    const Poke cpr2 = {GPT + 0x20, 2, 0x0002};
    const Poke cpr7 = {GPT + 0x20, 2, 0x0007};
    const Poke ppr3 = {GPT + 0x24, 2, 0x0030};
    const Poke ppr7 = {GPT + 0x24, 2, 0x0070};
    // Timer select 2 divides by 2**(2 + 2) = 16 and PWM select 3 by 2**(3 + 1) = 16. Select 7
    // means the PCLK pin, so the text is valid and the time and divider are not. Bit 10 at 0x0C
    // decides which of 365 and 366 answers for the register at 0x0E. The duty is a rounded
    // percentage: 2 of 256 is 0.78 and shows 1, while 1 of 256 is 0.39 and shows 0.
    CheckAll({
        {358, GPT, 0x20, 0, {cpr2}, Kind::TIME, SP * 16000},
        {359, GPT, 0x20, 0, {cpr2}, Kind::VALUE, 16},
        {360, GPT, 0x20, 0, {cpr2}, Kind::INVALID},
        {358, GPT, 0x20, 0, {cpr7}, Kind::INVALID},
        {359, GPT, 0x20, 0, {cpr7}, Kind::INVALID},
        {360, GPT, 0x20, 0, {cpr7}, Kind::TEXT, 0, "TCNT Capture/Compare timer is clocked by the PCLK Pin"},
        {361, GPT, 0x24, 0, {ppr3}, Kind::TIME, SP * 16 * 1000},
        {362, GPT, 0x24, 0, {ppr3}, Kind::VALUE, 16},
        {363, GPT, 0x24, 0, {ppr3}, Kind::INVALID},
        {364, GPT, 0x24, 3, {ppr3}, Kind::TIME, SP * 16 * 1000 * 256},
        {364, GPT, 0x24, 3, {{GPT + 0x24, 2, 0x0038}}, Kind::TIME, SP * 16 * 1000 * 32768},
        {364, GPT, 0x24, 2, {{GPT + 0x24, 2, 0x0038}}, Kind::TIME, SP * 16 * 1000 * 256},
        {361, GPT, 0x24, 0, {ppr7}, Kind::INVALID},
        {362, GPT, 0x24, 0, {ppr7}, Kind::INVALID},
        {364, GPT, 0x24, 0, {ppr7}, Kind::INVALID},
        {363, GPT, 0x24, 0, {ppr7}, Kind::TEXT, 0, "PWM Prescaler is clocked by the PCLK Pin"},
        {365, GPT, 0x0E, 0, {{GPT + 0x0E, 2, 0x1234}}, Kind::VALUE, 0x1234},
        {366, GPT, 0x0E, 0, {{GPT + 0x0E, 2, 0x1234}}, Kind::INVALID},
        {365, GPT, 0x0E, 0, {{GPT + 0x0C, 2, 0x0400}, {GPT + 0x0E, 2, 0x1234}}, Kind::INVALID},
        {366, GPT, 0x0E, 0, {{GPT + 0x0C, 2, 0x0400}, {GPT + 0x0E, 2, 0x1234}}, Kind::VALUE, 0x1234},
        {367, GPT, 0x0C, 0, {{GPT + 0x20, 2, 0x0001}, {GPT + 0x0C, 2, 0x0100}}, Kind::TIME, SP * 8000},
        {367, GPT, 0x0C, 0, {{GPT + 0x20, 2, 0x0001}}, Kind::TIME, SP * 512},
        {367, GPT, 0x0C, 0, {{GPT + 0x0C, 2, 0x0200}}, Kind::INVALID},
        {367, GPT, 0x0C, 0, {cpr7}, Kind::INVALID},
        {368, GPT, 0x30, 0, {{GPT + 0x30, 1, 0x80}}, Kind::VALUE, 50},
        {368, GPT, 0x30, 0, {{GPT + 0x30, 1, 0xFF}}, Kind::VALUE, 100},
        {368, GPT, 0x30, 0, {{GPT + 0x30, 1, 0x01}}, Kind::VALUE, 0},
        {368, GPT, 0x30, 0, {{GPT + 0x30, 1, 0x02}}, Kind::VALUE, 1},
    });
    // Bit 10 at 0x0C is clear again, so a read of 366 would not be valid here, yet the write is
    // accepted and reaches the register.
    EXPECT_EQ(Write(366, GPT, 0x0E, 0xBEEF), 0);
    EXPECT_EQ(Peek(GPT + 0x0E, 2), 0xBEEFu);
}

TEST_F(Cpu32PeripheralValues, AnUnreadableClockOrRegisterIsNotValid) {
    // The SIM's page is not mapped: its synthesizer cannot be read, the QSM's registers can.
    Top_Obj_Mgr other;
    fakes::UseScriptDoubles(other);
    Cpu32_Test_Target target(other, 0, 7, false);
    Mem_Map_Sim& map = *target.GetMemMap().vmm_GetSimMap();
    // The two blocks leave a hole from 0xFFFA00 to 0xFFFAFF, which is where the SIM's registers
    // lie.
    map.AddMemBlockWithStorage(0xFFF000, 0xFFF9FF, "Low", cpu32_test::ALL_SPACES);
    map.AddMemBlockWithStorage(0xFFFB00, 0xFFFFFF, "High", cpu32_test::ALL_SPACES);
    // Gives the SCI a divisor other than 0, so that 327 needs the clock and cannot answer
    // "disabled".
    target.PokeWords(WINDOW + QSM + 0x08, {0x0001});
    for (int32_t id : {312, 313, 327, 333, 335, 353, 358}) {
        SCOPED_TRACE(id);
        Setting_Access_Data request(id, 0);
        request.address = (QSM << 16) | 0x08;
        // Keeps whatever the failed reads print off the test's output.
        fakes::CaptureScreen([&] { target.vtt_SettingxAccess(request); });
        EXPECT_EQ(request.valid, 0);
    }
    // Ids without a value of their own, and writes to read-only values.
    for (int32_t id : {311, 314, 324, 325, 341}) {
        EXPECT_FALSE(Ask(id, SIM, 0).valid) << id;
    }
    EXPECT_EQ(Write(312, SIM, 4, 1), 1);
}

TEST_F(Cpu32PeripheralValues, InstrumentationCountsOtherThanTheCacheAreNotValidHere) {
    for (int32_t id = cpu32_reg::INSTRUMENT_FIRST; id <= cpu32_reg::INSTRUMENT_LAST; ++id) {
        // On the simulator the two cache counters are the valid ids of the range; the loop checks
        // both directions, that these answer and that the others do not.
        const bool cache = id == cpu32_reg::CACHE_HITS || id == cpu32_reg::CACHE_MISSES;
        EXPECT_EQ(Ask(id, 0, 0).valid, cache) << id;
    }
}

} // namespace
