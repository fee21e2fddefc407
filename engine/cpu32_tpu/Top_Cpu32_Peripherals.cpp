// The values the peripheral windows derive from module registers: clock periods, prescaler ratios, pin
// and channel names and mode texts.

#include "engine/cpu32_tpu/Top_Cpu32.h"

#include "common/Screen.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/time/TimeText.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <cstdio>
#include <initializer_list>

namespace {

namespace r = cpu32_reg;

// The field of `count` bits that starts at bit `low`, moved down to bit 0: Bits(0x70, 4, 2) shifts
// to 7, masks with 3 and gives 3. `count` must stay below 32, where the shift would be undefined;
// the callers here pass 1 to 8.
uint32_t Bits(uint32_t value, uint32_t low, uint32_t count) {
    return (value >> low) & ((1u << count) - 1u);
}

// The bit number can come straight from the field table through `data.size`, so a number of 32 or
// more answers false instead of making an undefined shift.
bool Bit(uint32_t value, uint32_t n) {
    return n < 32 && ((value >> n) & 1u) != 0;
}

// Every factor is a small number; their product can pass 64 bits only together with the period.
Time96 Scaled(Time96 period, std::initializer_list<uint32_t> factors) {
    // `period` is a copy that is multiplied in place, one factor after the other, so the caller's
    // time stays as it was and one system period can be scaled again for another value.
    for (uint32_t factor : factors) {
        Time96::MulU32(period, factor);
    }
    return period;
}

// Indexed by the five-bit queue-2 mode, so all 32 entries must be there and in mode order. The
// exponents in the interval texts have to agree with the (mode & 15) + 3 that
// PeripheralValueAccess computes: modes 4 and 20 both give 2**7.
constexpr const char* kQadcModes[32] = {
    "Disabled mode, conversions do not occur",
    "Software triggered single-scan mode (started with SSE2)",
    "External trigger rising  edge single-scan mode (started with ETRIG2 pin)",
    "External trigger falling edge single-scan mode (started with ETRIG2 pin)",
    "Interval timer single-scan mode: interval = QCLK period x 2**7",
    "Interval timer single-scan mode: interval = QCLK period x 2**8",
    "Interval timer single-scan mode: interval = QCLK period x 2**9",
    "Interval timer single-scan mode: interval = QCLK period x 2**10",
    "Interval timer single-scan mode: interval = QCLK period x 2**11",
    "Interval timer single-scan mode: interval = QCLK period x 2**12",
    "Interval timer single-scan mode: interval = QCLK period x 2**13",
    "Interval timer single-scan mode: interval = QCLK period x 2**14",
    "Interval timer single-scan mode: interval = QCLK period x 2**15",
    "Interval timer single-scan mode: interval = QCLK period x 2**16",
    "Interval timer single-scan mode: interval = QCLK period x 2**17",
    "Reserved mode",
    "Reserved mode",
    "Software triggered continuous-scan mode (started with SSE2)",
    "External trigger rising  edge continuous-scan mode (started with ETRIG2 pin)",
    "External trigger falling edge continuous-scan mode (started with ETRIG2 pin)",
    "Interval timer continuous-scan mode: period = QCLK period x 2**7",
    "Interval timer continuous-scan mode: period = QCLK period x 2**8",
    "Interval timer continuous-scan mode: period = QCLK period x 2**9",
    "Interval timer continuous-scan mode: period = QCLK period x 2**10",
    "Interval timer continuous-scan mode: period = QCLK period x 2**11",
    "Interval timer continuous-scan mode: period = QCLK period x 2**12",
    "Interval timer continuous-scan mode: period = QCLK period x 2**13",
    "Interval timer continuous-scan mode: period = QCLK period x 2**14",
    "Interval timer continuous-scan mode: period = QCLK period x 2**15",
    "Interval timer continuous-scan mode: period = QCLK period x 2**16",
    "Interval timer continuous-scan mode: period = QCLK period x 2**17",
    "Reserved mode",
};

// The register of a port id (ports E, F and QS), or with `assignment` 1 that of its pin assignment:
// the pin assignment, data direction and data registers of ports E, F and QS.
int32_t PortRegister(int32_t id, int32_t assignment) {
    // Three rows of three, for ports E, F and QS, each in the order assignment, direction, data.
    // The ids in cpu32_reg follow the same order, and changing one without the other would read
    // the wrong register.
    static constexpr int32_t kRegisters[9] = {0x17, 0x15, 0x11, 0x1F, 0x1D, 0x19, 0x16, 0x17, 0x15};
    // The QS ids do not follow on from those of port F, so they are rebased to start at entry 6.
    // An id that IsPortId refuses would index outside the table.
    const int32_t row = id >= r::PQSPAR ? 6 + (id - r::PQSPAR) : id - r::PEPAR;
    // Taking off row % 3 steps back to the first entry of the port's row. DDRF is entry 4,
    // register 0x1D; with `assignment` set it becomes entry 3, register 0x1F.
    return kRegisters[assignment != 0 ? row - row % 3 : row];
}

bool IsPortId(int32_t id) {
    return (id >= r::PEPAR && id <= r::PORTF) || (id >= r::PQSPAR && id <= r::PORTQS);
}

// The modes whose text in kQadcModes names the ETRIG2 pin: rising and falling edge, single-scan
// and continuous-scan. While one of them is set, pin PQA.4 serves as the trigger.
bool IsExternalTriggerMode(uint32_t mode) {
    return mode == 2 || mode == 3 || mode == 18 || mode == 19;
}

// The modes that kQadcModes describes with an interval or period; only for these does
// QUEUE2_INTERVAL show a valid time.
bool IsIntervalMode(uint32_t mode) {
    return (mode >= 4 && mode <= 14) || (mode >= 20 && mode <= 30);
}

// Analog, digital and alternate function of each port pin; nullptr where the pin has no such use.
struct Pin_Texts {
    const char* text[3];
};
// Indexed by the bit number in the direction word: the PQB inputs are entries 0 to 3 and the PQA
// pins entries 8 to 15. Entries 4 to 7 hold an empty text and not nullptr, so asking for one of
// them gives a blank and no internal error.
constexpr Pin_Texts kQadcPins[16] = {
    {{"PQA.0/AN[0..E]  ", "PQA.0/AN0       ", nullptr}},
    {{"PQA.1/AN[1..F]  ", "PQA.1/AN1       ", nullptr}},
    {{"PQA.2/AN[10..1E]", "PQA.2/AN2       ", nullptr}},
    {{"PQA.3/AN[11..1F]", "PQA.3/AN3       ", nullptr}},
    {{"", nullptr, nullptr}},
    {{"", nullptr, nullptr}},
    {{"", nullptr, nullptr}},
    {{"", nullptr, nullptr}},
    {{"PQA.0/AN52 ", "PQA.0      ", "Mux Sel-MA0"}},
    {{"PQA.1/AN53 ", "PQA.1      ", "Mux Sel-MA1"}},
    {{"PQA.2/AN54 ", "PQA.2      ", "Mux Sel-MA2"}},
    {{"PQA.3/AN55 ", "PQA.3      ", "ETRIG1/AN55"}},
    {{"PQA.4/AN56 ", "PQA.4      ", "ETRIG2/AN56"}},
    {{"PQA.5/AN57 ", "PQA.5      ", nullptr}},
    {{"PQA.6/AN58 ", "PQA.6      ", nullptr}},
    {{"PQA.7/AN59 ", "PQA.7      ", nullptr}},
};

constexpr const char* kSasmTexts[8] = {
    "Input Capture on falling edge",      "Input Capture on rising edge",
    "Output Port, pin set high",          "Output Port, pin set low",
    "Output, set pin low  on next match", "Output, set pin high on next match",
    "Output, toggle pin on next match",   "Output, toggle pin on next match",
};

} // namespace

// The direction bit makes the first choice, clear for analog and set for digital, and the pin's
// group may then override it. The multiplexer claims bits 8 to 10, QACR1 bit 9 claims bit 11 and
// an external trigger mode of queue 2 claims bit 12. Bits 13 to 15 keep the direction's choice. A
// bit number above 15 is treated as 15.
const char* Top_Cpu32::GetQadcPinsStr(uint32_t bit, uint32_t direction, bool mux, uint32_t qacr1,
                                      uint32_t mode) {
    const uint32_t b = bit > 15 ? 15 : bit;
    uint32_t choice = (direction >> b) & 1u;
    if (b <= 3) {
        choice = mux ? 0 : 1;
    } else if (b <= 7) {
        choice = 0;
    } else if (b <= 10) {
        choice = mux ? 2 : choice;
    } else if (b == 11) {
        choice = Bit(qacr1, 9) ? 2 : choice;
    } else if (b == 12) {
        choice = IsExternalTriggerMode(mode) ? 2 : choice;
    }
    const char* text = kQadcPins[b].text[choice];
    // The choices made above all land on filled entries, so this guards against a later change to
    // the table or to the choices that no longer match.
    if (!text) {
        TheScreen().InternalError("Top_Cpu32::GetQadcPinsStr()", "");
    }
    return text;
}

// The text is built in a buffer of its own for each channel number, so the pointers handed out for
// different channels of one window stay valid side by side. A later call for the same channel
// rewrites its text. Only the low six bits count, which lets the caller pass a whole command word.
const char* Top_Cpu32::QadcChannelText(uint32_t channel, bool mux, uint32_t qacr1, uint32_t mode) {
    const uint32_t c = channel & 0x3F;
    char name[40] = "*** INVALID ***";
    if (c < 32) {
        if (!mux) {
            if (c < 4) {
                std::snprintf(name, sizeof name, "PQB.%u - AN%u", c, c);
            }
        } else {
            // Two bits of the channel number pick one of the four multiplexed inputs.
            const uint32_t input = (c & 1u) | ((c >> 3) & 2u);
            static constexpr const char* kMuxed[4] = {"ANw", "ANx", "ANy", "ANz"};
            // Bits 0 and 4 of the channel make the input number. Channel 17 has both set, so it is
            // input 3 and reads "PQB.3 - AN17 (ANz)"; channel 18 has only bit 4 and is input 2,
            // ANy.
            std::snprintf(name, sizeof name, "PQB.%u - AN%u (%s)", input, c, kMuxed[input]);
        }
    } else if (c < 48) {
        std::snprintf(name, sizeof name, "*** RESERVED ***");
    } else if (c < 52) {
        std::snprintf(name, sizeof name, "PQB.%u - AN%u", c - 44, c);
    } else if (c < 55) {
        // With the multiplexer on, these three pins carry the select lines MA0 to MA2, so a
        // command word that converts them is marked as an error. Both formats take two unsigned
        // numbers, which is why the second argument changes along with the format.
        std::snprintf(name, sizeof name, mux ? "PQA.%u - MA%u ** ERROR **" : "PQA.%u - AN%u", c - 52,
                      mux ? c - 52 : c);
    } else if (c == 55) {
        // The same test of QACR1 bit 9 as in GetQadcPinsStr: while the pin serves as ETRIG1 it
        // cannot be converted as AN55.
        std::snprintf(name, sizeof name, Bit(qacr1, 9) ? "PQA.3 - ETRIG1 * ERROR *" : "PQA.3 - AN55");
    } else if (c == 56) {
        std::snprintf(name, sizeof name, IsExternalTriggerMode(mode) ? "PQA.4 - ETRIG2 * ERROR *" : "PQA.4 - AN56");
    } else if (c < 60) {
        std::snprintf(name, sizeof name, "PQA.%u - AN%u", c - 52, c);
    } else {
        static constexpr const char* kSpecial[4] = {"Vrl (Lo reference)", "Vrh (Hi reference)", "Vdda/2",
                                                    "End of Queue Code"};
        std::snprintf(name, sizeof name, "%s", kSpecial[c - 60]);
    }
    char* out = m_channelTexts[c].data();
    std::snprintf(out, m_channelTexts[c].size(), "%-25s", name);
    return out;
}

// The request's address is split into the module offset (upper half) and the register offset
// (lower half), and its size field serves as a bit number for the values that belong to one pin or
// channel. Writes are settled first, then the port reads, then the remaining ids, each computed
// afresh from the registers it depends on. The result is 0 with a value, time or text in the
// request, or 1 with its valid flag cleared.
int32_t Top_Cpu32::PeripheralValueAccess(Setting_Access_Data& data) {
    const int32_t id = data.id;
    const int32_t module = static_cast<int32_t>(data.address >> 16);
    const int32_t offset = static_cast<int32_t>(data.address & 0xFFFF);
    const uint32_t bit = data.size;
    const bool write = data.direction != 0;
    // Returns 1 so that a case can clear the valid flag and leave in one statement. A value stored
    // before the call stays in the request.
    auto fail = [&data] {
        data.valid = 0;
        return 1;
    };
    auto read = [&](int32_t width, int32_t at, uint32_t& value) {
        return ReadPeripheralCache(width, module, at, value) == 0;
    };
    auto writeRegister = [&](int32_t width, int32_t at, uint32_t value) {
        return WritePeripheralRegister(width, module, at, value) == 0 ? 0 : fail();
    };
    // A time of the system clock; false when the clock cannot be had.
    Time96 system;
    // Fills `system` as a side effect, so it has to succeed before any Scaled(system, ...); until
    // then `system` holds no clock period.
    auto systemPeriod = [&] {
        uint64_t hertz = 0;
        return GetSystemClock(hertz, system) == 0;
    };
    auto putTime = [&data](const Time96& time) {
        data.time = time;
        return 0;
    };

    // The ids with a write of their own.
    if (write) {
        const uint32_t value = WrittenValue(data);
        if (IsPortId(id)) {
            return writeRegister(r::PERIPHERAL_8, PortRegister(id, 0), value);
        }
        switch (id) {
        case r::PORT_C:
            return writeRegister(r::PERIPHERAL_8, 0x41, value);
        case r::TPURAM_BASE:
            // The register holds the base address divided by 256, and the read below turns it
            // back. Writing 0x10000 stores 0x100, and reading gives 0x100 / 8 * 2048 = 0x10000.
            // The read drops the low three bits, so it shows a multiple of 2048.
            return writeRegister(r::PERIPHERAL_16, offset, value / 256);
        case r::SCI_DATA:
            // Kept because a read of SCI_DATA is answered from this copy and not from the
            // register.
            m_lastSciData = static_cast<uint16_t>(value);
            return writeRegister(r::PERIPHERAL_16, offset, value & 0xFFFF);
        case r::IC4_WORD:
        case r::OC5_WORD:
            return writeRegister(r::PERIPHERAL_16, offset, value);
        default:
            // Every other derived value is read-only, so a write to it is refused before any
            // register is touched.
            return fail();
        }
    }

    uint32_t word = 0;
    if (IsPortId(id)) {
        uint32_t assignment = 0;
        if (!read(r::PERIPHERAL_8, PortRegister(id, 1), assignment) ||
            !read(r::PERIPHERAL_8, PortRegister(id, 0), word)) {
            return fail();
        }
        PutValue(data, word);
        // A pin assigned to its module has no port direction or data.
        const bool isAssignment = PortRegister(id, 0) == PortRegister(id, 1);
        // The value has already been stored, so a pin in use by its module is only marked invalid.
        // With bit 3 of port E's assignment set, bit 3 of DDRE and PORTE is invalid, while PEPAR
        // itself is valid for every bit.
        return !isAssignment && Bit(assignment, bit) ? fail() : 0;
    }
    switch (id) {
    case r::CLOCK_MHZ:
    case r::CLOCK_HZ: {
        uint64_t hertz = 0;
        if (GetSystemClock(hertz, system) != 0) {
            return fail();
        }
        // The two ids are the two parts of one number, whole megahertz and the remaining hertz:
        // 16777216 Hz shows as 16 and 777216.
        PutValue(data, static_cast<uint32_t>(id == r::CLOCK_MHZ ? hertz / 1000000 : hertz % 1000000));
        return 0;
    }
    case r::WATCHDOG_PERIOD:
    case r::PIT_PERIOD: {
        // These two periods are counted from the crystal and not from the synthesized system
        // clock. The test for 0 also protects the division below.
        const uint32_t crystal = GetReferenceClock();
        if (crystal == 0 || !read(id == r::WATCHDOG_PERIOD ? r::PERIPHERAL_8 : r::PERIPHERAL_16, offset, word)) {
            return fail();
        }
        // A crystal of 32768 Hz gives 30517578125 femtoseconds, which is more than 32 bits hold;
        // hence the 64-bit division and the split into two halves for Time96.
        const uint64_t femtoseconds = 1000000000000000ull / crystal;
        const Time96 period{0, static_cast<uint32_t>(femtoseconds >> 32), static_cast<uint32_t>(femtoseconds), 0};
        if (id == r::WATCHDOG_PERIOD) {
            // Bits 4 and 5 step the exponent by 2 and bit 6 adds 9, so it runs from 9 to 24. With
            // all three bits set it is 9 + 6 + 9 = 24, and 2**24 periods of a 32768 Hz crystal
            // last 512 seconds.
            const uint32_t exponent = 9 + 2 * Bits(word, 4, 2) + 9 * Bits(word, 6, 1);
            return putTime(Scaled(period, {1u << exponent}));
        }
        return putTime(Scaled(period, {4 * (Bits(word, 0, 8) + 1), Bit(word, 8) ? 512u : 1u}));
    }
    case r::PORT_C: {
        uint32_t port = 0;
        uint32_t assign0 = 0;
        uint32_t assign1 = 0;
        if (!read(r::PERIPHERAL_8, 0x41, port) || !read(r::PERIPHERAL_16, 0x44, assign0) ||
            !read(r::PERIPHERAL_16, 0x46, assign1)) {
            return fail();
        }
        // Each pin has a two-bit assignment field, and 0 means discrete output. Bits 0 to 2 have
        // theirs in the register at 0x44 from bit 8 up, the later ones in that at 0x46 from bit 0
        // up: port bit 4 uses bits 2 and 3 there. The limit of 19 keeps the shift below 32.
        PutValue(data, port);
        // Only a pin assigned to discrete output shows its port bit.
        const uint32_t assigned = bit > 2 ? (bit < 19 ? Bits(assign1, 2 * bit - 6, 2) : 0)
                                          : Bits(assign0, 2 * bit + 8, 2);
        return assigned != 0 ? fail() : 0;
    }
    case r::TPURAM_BASE:
        if (!read(r::PERIPHERAL_16, offset, word)) {
            return fail();
        }
        PutValue(data, (word / 8) * 2048);
        return 0;
    case r::SCI_BIT_TIME:
    case r::QSPI_CLOCK: {
        if (!read(r::PERIPHERAL_16, offset, word)) {
            return fail();
        }
        const uint32_t rate = id == r::SCI_BIT_TIME ? word : word & 0xFF;
        // A rate of 0 stops either clock, and the QSPI also stops at 1. This is settled before the
        // clock is asked for, so "disabled" shows even when the system clock cannot be read.
        if (rate == 0 || (id == r::QSPI_CLOCK && rate == 1)) {
            data.text = "disabled";
            return 0;
        }
        if (!systemPeriod()) {
            return fail();
        }
        data.time = Scaled(system, {id == r::SCI_BIT_TIME ? 32u : 2u, rate});
        TimeText shown;
        // The text lives in a buffer that the TCR2 text uses too, so the caller has to take it
        // before asking for the next such value.
        std::snprintf(m_text.data(), m_text.size(), "%s",
                      FormatTime(shown, data.time, TIME_UNIT_US, 1, 3, false, false, nullptr));
        data.text = m_text.data();
        return 0;
    }
    case r::SCI_DATA:
        PutValue(data, m_lastSciData);
        return 0;
    case r::QSPI_PCS_DELAY:
    case r::QSPI_TRANSFER_DELAY: {
        if (!read(r::PERIPHERAL_16, offset, word) || !systemPeriod()) {
            return fail();
        }
        if (id == r::QSPI_PCS_DELAY) {
            return putTime(Scaled(system, {(word >> 8) & 0x7F}));
        }
        const uint32_t delay = word & 0xFF;
        // A delay field of 0 stands for the longest delay, 8192 clocks, and not for none; other
        // values count in steps of 32 clocks, so 1 gives 32 and 255 gives 8160.
        return putTime(Scaled(system, {delay != 0 ? 32 * delay : 8192u}));
    }
    case r::TCR1_PERIOD:
    case r::TCR2_PERIOD:
    case r::TCR2_TEXT: {
        if (!read(r::PERIPHERAL_16, offset, word)) {
            return fail();
        }
        const bool gated = Bit(word, 9);
        const uint32_t tcr2p = Bits(word, 11, 2);
        if (id == r::TCR2_TEXT) {
            if (gated) {
                std::snprintf(m_text.data(), m_text.size(), "The TCR2 counter clock is gated by the TCR2 input pin");
            } else {
                std::snprintf(m_text.data(), m_text.size(),
                              "The TCR2 counter clock source is the TCR2 input pin divided by %u", 1u << tcr2p);
            }
            data.text = m_text.data();
            return 0;
        }
        // TCR2 runs from the system clock only in gated mode. Otherwise the input pin clocks it at
        // an unknown rate, so there is no period to show and TCR2_TEXT describes the source
        // instead.
        if ((id == r::TCR2_PERIOD && !gated) || !systemPeriod()) {
            return fail();
        }
        if (id == r::TCR1_PERIOD) {
            return putTime(Scaled(system, {1u << Bits(word, 13, 2), Bit(word, 6) ? 4u : 32u}));
        }
        return putTime(Scaled(system, {8u << tcr2p}));
    }
    case r::QCLK_HIGH:
    case r::QCLK_LOW:
    case r::QUEUE2_MODE:
    case r::QUEUE2_INTERVAL:
    case r::SAMPLE_TIME:
    case r::CHANNEL_TEXT:
    case r::PIN_TEXT: {
        uint32_t qacr0 = 0;
        if (!read(r::PERIPHERAL_16, 0x0A, qacr0)) {
            return fail();
        }
        const uint32_t psh = Bits(qacr0, 4, 5);
        const uint32_t psa = Bits(qacr0, 3, 1);
        const uint32_t psl = Bits(qacr0, 0, 3);
        const bool mux = Bit(qacr0, 15);
        uint32_t qacr1 = 0;
        uint32_t qacr2 = 0;
        // Only the registers an id depends on are read, so a failed read elsewhere does not spoil
        // it. The comparisons rely on the order of the ids in cpu32_reg: CHANNEL_TEXT and PIN_TEXT
        // are the last two of the group and need both registers.
        if ((id != r::SAMPLE_TIME && id >= r::QUEUE2_MODE && !read(r::PERIPHERAL_16, 0x0E, qacr2)) ||
            (id >= r::CHANNEL_TEXT && !read(r::PERIPHERAL_16, 0x0C, qacr1))) {
            return fail();
        }
        const uint32_t mode = Bits(qacr2, 8, 5);
        if (id == r::CHANNEL_TEXT || id == r::PIN_TEXT) {
            // For a channel text the word is the conversion command word at the element's own
            // offset; for a pin text it is the direction register, and the bit number picks the
            // pin.
            if (!read(r::PERIPHERAL_16, id == r::CHANNEL_TEXT ? offset : 0x08, word)) {
                return fail();
            }
            const char* text = id == r::CHANNEL_TEXT ? QadcChannelText(word, mux, qacr1, mode)
                                         : GetQadcPinsStr(bit, word, mux, qacr1, mode);
            if (!text) {
                return fail();
            }
            data.text = text;
            return 0;
        }
        if (id == r::SAMPLE_TIME && !read(r::PERIPHERAL_16, offset, word)) {
            return fail();
        }
        if (id == r::QUEUE2_MODE) {
            data.text = kQadcModes[mode];
        }
        if (!systemPeriod()) {
            return fail();
        }
        switch (id) {
        case r::QCLK_HIGH:
            // High and low time share the QCLK period, and `psa` moves one clock from the low part
            // to the high one. With psh 3, psl 1 and psa 0 the high time is 4 clocks and the low
            // time 2; with psa 1 they are 5 and 1. The sum stays psl + psh + 2, the period used in
            // the cases below.
            return putTime(Scaled(system, {psa + psh + 1, 1000}));
        case r::QCLK_LOW:
            return putTime(Scaled(system, {(psa ^ 1u) + psl, 1000}));
        case r::SAMPLE_TIME:
            return putTime(Scaled(system, {psl + psh + 2, 2000u << Bits(word, 6, 2)}));
        default:
            putTime(Scaled(system, {psl + psh + 2, 1u << ((mode & 15) + 3)}));
            // QUEUE2_MODE shares this path and succeeds in every mode, since its text is already
            // set; the interval is invalid in a mode without a timer.
            return id == r::QUEUE2_INTERVAL && !IsIntervalMode(mode) ? fail() : 0;
        }
    }
    case r::CTM_NUMBER: {
        if (!read(r::PERIPHERAL_16, 0, word)) {
            return fail();
        }
        static constexpr const char* kDigits[4] = {"1", "2", "3", "4"};
        data.text = kDigits[2 * Bits(word, 5, 1) + Bits(word, 0, 1)];
        return 0;
    }
    case r::PRESCALER_PERIOD:
    case r::PRESCALER_DIVIDER: {
        if (offset < 4 || offset > 6 || !read(r::PERIPHERAL_16, 0x08, word)) {
            return fail();
        }
        // The offset is the number of a prescaler output here, not a register offset. Each output
        // halves the one before, and the last has a further two-bit select. Output 6 with bit 2
        // set and a select of 1 divides by 3 << 5 = 96, then doubled to 192.
        uint32_t divider = (Bit(word, 2) ? 3u : 2u) << (offset - 1);
        if (offset == 6) {
            divider <<= Bits(word, 0, 2);
        }
        if (id == r::PRESCALER_DIVIDER) {
            PutValue(data, divider);
            return 0;
        }
        return systemPeriod() ? putTime(Scaled(system, {divider, 1000})) : fail();
    }
    case r::DASM_A_TEXT:
    case r::DASM_B_TEXT: {
        if (!read(r::PERIPHERAL_16, offset, word)) {
            return fail();
        }
        const uint32_t mode = Bits(word, 0, 4);
        const bool edge = Bit(word, 4);
        const bool a = id == r::DASM_A_TEXT;
        const char* text = "";
        // The meaning of the edge bit depends on the mode: captures in modes 1 to 3, output
        // compares in modes 4, 5 and 8 to 15. Channel B has a capture text only in mode 1, always
        // for the edge opposite to channel A. Where the bit has no text the element is valid but
        // blank.
        if (mode == 0) {
            text = a ? "EDPOL is not used" : "";
        } else if (mode <= 3) {
            if (a) {
                text = edge ? "Channel A captures on a falling edge" : "Channel A captures on a rising  edge";
            } else if (mode == 1) {
                text = edge ? "Channel B captures on a rising  edge" : "Channel B captures on a falling edge";
            }
        } else if (mode != 6 && mode != 7) {
            if (a) {
                text = edge ? "A compare on channel A clears the ouptut pin to logic 0"
                            : "A compare on channel A sets   the ouptut pin to logic 1";
            } else {
                text = edge ? "A compare on channel B sets   the ouptut pin to logic 1"
                            : "A compare on channel B clears the ouptut pin to logic 0";
            }
        }
        data.text = text;
        return 0;
    }
    case r::PWM_CLOCK: {
        uint32_t cpcr = 0;
        if (!read(r::PERIPHERAL_16, 0x08, cpcr) || !read(r::PERIPHERAL_16, offset, word)) {
            return fail();
        }
        const uint32_t select = Bits(word, 0, 3);
        // Selects 0 to 6 double the ratio each time, but 7 jumps to 256 instead of 128. With bit 2
        // of the common prescaler register set, select 6 gives 3 * 64 = 192 and select 7 gives 3 *
        // 256 = 768.
        const uint32_t n = (Bit(cpcr, 2) ? 3u : 2u) * (select == 7 ? 256u : 1u << select);
        PutValue(data, n);
        return systemPeriod() ? putTime(Scaled(system, {n, 1000})) : fail();
    }
    case r::SASM_TEXT:
        if (!read(r::PERIPHERAL_16, offset, word)) {
            return fail();
        }
        // The two mode bits pick a pair of texts and bit 4 one of the pair: mode 2 with bit 4 set
        // is entry 5, "Output, set pin high on next match".
        data.text = kSasmTexts[2 * Bits(word, 0, 2) + Bits(word, 4, 1)];
        return 0;
    case r::CAN_QUANTUM:
    case r::CAN_PROPAGATION:
    case r::CAN_RESYNC_JUMP:
    case r::CAN_PHASE1:
    case r::CAN_PHASE2: {
        uint32_t control = 0;
        if (!read(r::PERIPHERAL_16, 0x86, control) || !read(r::PERIPHERAL_16, 0x88, word) ||
            !systemPeriod()) {
            return fail();
        }
        // The upper byte holds the prescaler less one: 3 there means four system periods. The
        // segment fields below are also stored less one, so each is a whole number of quanta from
        // 1 up.
        const Time96 quantum = Scaled(system, {(word >> 8) * 1000 + 1000});
        switch (id) {
        case r::CAN_QUANTUM:
            return putTime(quantum);
        case r::CAN_PROPAGATION:
            return putTime(Scaled(quantum, {Bits(control, 0, 3) + 1}));
        case r::CAN_RESYNC_JUMP:
            return putTime(Scaled(quantum, {Bits(word, 6, 2) + 1}));
        case r::CAN_PHASE1:
            return putTime(Scaled(quantum, {Bits(word, 3, 3) + 1}));
        default:
            return putTime(Scaled(quantum, {Bits(word, 0, 3) + 1}));
        }
    }
    case r::TCNT_PERIOD:
    case r::TCNT_DIVIDER:
    case r::TCNT_PCLK_TEXT:
    case r::PWM_COUNT_PERIOD:
    case r::PWM_DIVIDER:
    case r::PWM_PCLK_TEXT:
    case r::PWM_PERIOD: {
        // The GPT's two prescalers: the capture/compare timer's (CPR) and the PWM counter's (PPR); a
        // select of 7 is the external PCLK pin.
        const bool pwm = id >= r::PWM_COUNT_PERIOD;
        if (!read(r::PERIPHERAL_16, pwm ? 0x24 : 0x20, word)) {
            return fail();
        }
        const uint32_t select = Bits(word, pwm ? 4 : 0, 3);
        const int32_t kind = pwm ? id - r::PWM_COUNT_PERIOD : id - r::TCNT_PERIOD;
        // With a select of 7 only the PCLK text is valid, and with any other select only the
        // periods and the divider, so exactly one kind of element shows a value at a time.
        if ((kind == 2) != (select == 7)) {
            return fail();
        }
        const uint32_t divider = (pwm ? 2u : 4u) << select;
        if (kind == 2) {
            data.text = pwm ? "PWM Prescaler is clocked by the PCLK Pin"
                            : "TCNT Capture/Compare timer is clocked by the PCLK Pin";
            return 0;
        }
        if (kind == 1) {
            PutValue(data, divider);
            return 0;
        }
        if (!systemPeriod()) {
            return fail();
        }
        const Time96 clock = Scaled(system, {divider, 1000});
        // The element's bit names the channel's slow/fast bit of PWMC.
        return putTime(kind == 0 ? clock : Scaled(clock, {Bit(word, bit) ? 32768u : 256u}));
    }
    case r::IC4_WORD:
    case r::OC5_WORD: {
        uint32_t pactl = 0;
        if (!read(r::PERIPHERAL_16, 0x0C, pactl) || !read(r::PERIPHERAL_16, offset, word)) {
            return fail();
        }
        PutValue(data, word);
        return Bit(pactl, 10) != (id == r::OC5_WORD) ? fail() : 0;
    }
    case r::PA_CLOCK: {
        uint32_t pactl = 0;
        if (!read(r::PERIPHERAL_16, 0x20, word) || !read(r::PERIPHERAL_16, 0x0C, pactl)) {
            return fail();
        }
        const uint32_t cpr = Bits(word, 0, 3);
        if (cpr == 7 || Bit(pactl, 9) || !systemPeriod()) {
            return fail();
        }
        return putTime(Scaled(system, {Bits(pactl, 8, 2) != 0 ? 4000u << cpr : 512u}));
    }
    case r::PERCENT:
        if (!read(r::PERIPHERAL_8, offset, word)) {
            return fail();
        }
        // Adding 127, half of 255, rounds to the nearest percent: 2 gives 327 / 255 = 1, where
        // plain division would give 0, and 255 gives exactly 100.
        PutValue(data, (word * 100 + 127) / 255);
        return 0;
    default:
        return fail();
    }
}
