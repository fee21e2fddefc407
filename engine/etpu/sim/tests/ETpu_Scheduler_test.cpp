/*
 * Steps the simulated eTPU's thread scheduler and checks which channel is served, in which time
 * slot, through which entry-table word and with which registers loaded. A test loads code, places
 * entry words, configures channels through the host's register space, raises requests as links,
 * latches or host service requests, and steps until a thread is being entered. The engine stays in
 * that entering state, so the results of the entry can be read there before the thread is stepped
 * to its end. The entry table's position follows the configuration register, so a test that moves
 * the table writes that register before placing entries.
 */
#include "ETpuSimFixture.h"

#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/trace/BkpntMgr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace etpu_sim_test;

// An entry word holds a code address in units of four bytes, so this one is stored as 0x400. A
// replacement has to be a multiple of 4, and its quotient has to stay clear of bits 14 and 15,
// which select match enable and the preload addresses.
constexpr uint32_t kCode = 0x1000;
// One word that ends the thread. A thread made of it alone finishes at once, which lets the
// selection tests move from one time slot to the next in few steps.
const uint32_t kEnd = Assemble(EFMT_C1, {EIV_END_END});

// A scheduler test engine: service requests enabled (reset disables them), every match mode requesting
// on either match, transitions requesting on the first.
class Scheduler : public ETpuSim {
protected:
    // The default part is an eTPU1. A test that builds another script has to fetch the engine
    // again, because t keeps pointing at the engine found here.
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
        t = &Engine();
        Prepare(*t);
    }
    // Has to follow every reset or build, since reset disables service requests again and the
    // channels would then get no thread. It takes the engine as an argument so that both engines
    // of a pair can be prepared.
    static void Prepare(ETpu_Sim_Target& e) {
        e.Channels().serviceDisable = 0;
        e.ChannelHw().mode[MODE_MSR_HIGH] = e.ChannelHw().mode[MODE_MSR_LOW] = 0xFFFFFFFF;
        e.ChannelHw().mode[MODE_TSR] = 0;
        // All trace options start switched off. The test that compares trace records turns on just
        // the kinds it expects, so its list isn't mixed with others.
        e.GetTrace().SetOption(0xFFFFFFFF, false);
    }
    // A refused access is reported with its offset, but the test goes on. The caller sees no
    // return value, so a wrong offset shows up as a failed expectation here and probably again in
    // what follows.
    static void HostWrite(ETpu_Sim_Target& e, uint32_t offset, uint32_t value) {
        Mem_Access_Data r;
        r.Set(offset, Top_ETpu_Target::CONTROL_SPACE, MEM_WRITE_32);
        r.data32 = value;
        EXPECT_EQ(e.GetMemMap().vmm_MemAccess(r), 0) << offset;
    }
    // EXPECT is needed here: an ASSERT returns from the function without a value and so can't be
    // used in one that returns a number.
    static uint32_t HostRead(ETpu_Sim_Target& e, uint32_t offset) {
        Mem_Access_Data r;
        r.Set(offset, Top_ETpu_Target::CONTROL_SPACE, MEM_READ_32);
        EXPECT_EQ(e.GetMemMap().vmm_MemAccess(r), 0) << offset;
        return r.data32;
    }
    // The channel's configuration register through Control space.
    static void Configure(ETpu_Sim_Target& e, int32_t channel, uint32_t priority, uint32_t function = 0,
                          uint32_t cpba = 0, bool alternate = false) {
        // Both engines' channel registers lie in one register space, the master engine's from
        // 0x400 and the other's from 0x800, with 16 bytes for a channel. Channel 9 of the master
        // is at 0x400 + 144 = 0x490, and its host service request register is 8 bytes further, at
        // 0x498.
        const uint32_t base = e.IsMasterEngine() ? 0x400 : 0x800;
        // Priority goes to bit 28, the alternate-table choice to bit 24, the function to bit 16
        // and the parameter base, in units of 8 bytes, to the low bits. Priority 3, function 2 and
        // base 0x100 / 8 give 0x30020020. The whole register is replaced, so a later call also
        // resets the function and base to their defaults.
        HostWrite(e, base + 16 * static_cast<uint32_t>(channel),
                  (priority << 28) | (alternate ? 1u << 24 : 0) | (function << 16) | cpba);
    }
    // An entry-table word with the attributes a loader gives it.
    void PlaceEntry(uint32_t function, uint32_t entry, uint32_t word, bool standard = true,
                    bool markEntry = true) {
        // The low five bits of the configuration register choose the table in steps of 2048 bytes,
        // a function takes 64 bytes and an entry 2. With table 1, function 4 and entry 7 the
        // address is 0x800 + 0x100 + 0xE = 0x90E. A change of the table number after this call
        // leaves the word behind at the old place.
        const uint32_t address = (t->EcrPort().Read32() & 0x1F) * 2048 + function * 64 + entry * 2;
        // Memory images are big-endian, so the high byte comes first whatever the byte order of
        // the machine running the test.
        uint8_t bytes[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
        uint8_t faults[2] = {};
        ASSERT_EQ(t->GetMemMap().vmm_WriteImage(bytes, 2, Top_ETpu_Target::PROGRAM_SPACE, address, faults),
                  0);
        // The entry fetch checks this mark and warns about a word without it, so a test passes
        // false to provoke that warning.
        t->GetMemMap().SetWordFlags(address, false, false, markEntry);
        // Clearing the low 11 bits gives the start of the 2048-byte table. The style recorded here
        // is what the entry later compares with the channel's own standard or alternate setting.
        t->GetMemMap().SetEntryTable(address & ~0x7FFu, static_cast<int32_t>(function), standard);
    }
    // Every entry of the function leads to the thread at the code address.
    void PlaceAllEntries(uint32_t function, uint32_t code, bool standard = true) {
        // All 32 entries are filled so that the thread is found whatever latches, pin or flags the
        // channel has. Bits 14 and 15 of the words stay clear for a code address such as kCode.
        for (uint32_t entry = 0; entry < 32; ++entry) {
            PlaceEntry(function, entry, code / 4, standard);
        }
    }
    // The channels entered by the next threads, stepping at most the limit.
    std::vector<int32_t> Served(ETpu_Sim_Target& e, size_t threads, int32_t limit = 2000) {
        // Returns fewer channels than asked when the step limit runs out, so a scheduler that
        // stalls fails the comparison instead of hanging the test. On success the engine is left
        // entering the last channel of the list, and the next call goes on from there.
        std::vector<int32_t> served;
        int32_t stop = 0;
        for (int32_t i = 0; i < limit && served.size() < threads; ++i) {
            // Entering can last several steps. Comparing the state before and after a step counts
            // the change into it once, not every step spent there.
            const ETpuMicroState before = e.Engine().state;
            e.Step(stop);
            if (e.Engine().state == ME_ENTERING && before != ME_ENTERING) {
                served.push_back(e.Engine().selected);
            }
        }
        return served;
    }
    void SetInputPins(uint32_t pins) {
        // Offset 12 of the nodes space is the input pin word with one bit for a channel. All 32
        // pins are written together, so pins not named in the argument go low.
        Mem_Access_Data r;
        r.Set(12, Top_ETpu_Target::NODES_SPACE, MEM_WRITE_32);
        r.data32 = pins;
        t->GetMemMap().vmm_MemAccess(r);
    }
    void WriteParam32(uint32_t address, uint32_t value) {
        // Split by hand into big-endian bytes, as the engine reads them: 0x12345678 is stored as
        // 12 34 56 78.
        uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        uint8_t faults[4] = {};
        t->GetMemMap().vmm_WriteImage(bytes, 4, Top_ETpu_Target::DATA_SPACE, address, faults);
    }
    // One idle or selecting step.
    void Step() {
        int32_t stop = 0;
        t->Step(stop);
    }

    ETpu_Sim_Target* t = nullptr;
};

TEST_F(Scheduler, TimeSlotsServeThreePrioritiesInTheirRoundsAndNeverPriorityZero) {
    Setting_Guard quiet(ETPU_ALERT_ON_RACE_CONDITION, 0);
    Load(*t, kCode, {kEnd});
    PlaceAllEntries(0, kCode);
    for (int32_t channel : {5, 9}) {
        Configure(*t, channel, 3);
    }
    Configure(*t, 2, 2);
    for (int32_t channel : {7, 20}) {
        Configure(*t, channel, 1);
    }
    // Priority 0 means disabled: the channel's link below does raise a request, but no slot may
    // pick it.
    Configure(*t, 12, 0);
    // Links that no thread clears: every one of these channels requests all the time.
    t->SimChannels().lsr.Write((1u << 2) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 12) | (1u << 20));
    // Slot rows 3-2-1, 2-3-1, 3-2-1, 1-3-2, ... with one grant per channel in each round of a level; the
    // lower channel number first among equals.
    const std::vector<int32_t> expected = {5, 2, 9, 7, 5, 2, 9, 5, 2, 9, 20, 5, 2, 9, 5, 2, 9, 7};
    // Traced by slot: high takes 5, middle 2, high 9, low 7, high 5, middle 2, high 9. In the
    // second cycle the low slot gives 20, because 7 has used its grant in that round, and in the
    // third it's 7 again. The 18 selections cover two cycles of seven slots and four more.
    EXPECT_EQ(Served(*t, expected.size()), expected);
    EXPECT_NE(t->Scheduler().srl & (1u << 12), 0u) << "priority 0 keeps its request";
}

TEST_F(Scheduler, ALevelWhoseLastCandidateWithdrewIsReleasedAtTheNextRelease) {
    Setting_Guard quiet(ETPU_ALERT_ON_RACE_CONDITION, 0);
    Load(*t, kCode, {kEnd});
    PlaceAllEntries(0, kCode);
    Configure(*t, 2, 2);
    Configure(*t, 7, 1);
    Configure(*t, 20, 1);
    t->SimChannels().lsr.Write((1u << 2) | (1u << 7));
    // The register of channel 20 is at 0x400 + 320 + 8. It requests by host service and not by
    // link, so that the test can withdraw this one request later by writing 0.
    HostWrite(*t, 0x400 + 16 * 20 + 8, 1);
    // Slots 0 to 2 serve the middle level, slot 3 the low one: channel 7 first; slot 4 the middle again.
    EXPECT_EQ(Served(*t, 5), (std::vector<int32_t>{2, 2, 2, 7, 2}));
    // While the middle level is served, channel 20 gives up its request: the low level's round has
    // ended, and the release after this thread must not leave channel 7 latched.
    HostWrite(*t, 0x400 + 16 * 20 + 8, 0);
    // The thread of slot 4 is still being entered, so these are slots 5, 6, 0, 1, 2, 3 and 4. Slot
    // 3 has to give channel 7 again. If its old grant were kept, the low level would have no
    // candidate there and the slot would pass to channel 2.
    EXPECT_EQ(Served(*t, 7), (std::vector<int32_t>{2, 2, 2, 2, 2, 7, 2}));
}

// Runs a single requesting channel, so the slots at which it's selected show whether a slot
// without a request of its own level is handed on. With passing off on the eTPU2, priority 1 gets
// slot 3 alone and priority 3 gets slots 0, 2, 4 and 6.
TEST_F(Scheduler, PriorityPassingAndItsDisableOnETpu2) {
    struct Case {
        const char* name;
        const char* script;
        uint32_t ecr;
        uint32_t priority;
        std::vector<int32_t> slots; // the time slot at each selection
    };
    const Case cases[] = {
        {"eTPU2 passing disabled, low priority", "ETpu2.VrexBuild", 0x80, 1, {3, 3, 3}},
        {"eTPU2 passing disabled, high priority", "ETpu2.VrexBuild", 0x80, 3, {0, 2, 4, 6, 0}},
        {"eTPU2 passing, low priority", "ETpu2.VrexBuild", 0, 1, {0, 1, 2, 3, 4}},
        {"eTPU1 ignores the disable bit", "ETpu1.VrexBuild", 0x80, 1, {0, 1, 2, 3, 4}},
        {"eTPU1, high priority in every slot", "ETpu1.VrexBuild", 0, 3, {0, 1, 2, 3, 4, 5, 6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Build(DataFile(c.script)), 0) << screen;
        // The pointer has to be fetched again after each build, before anything else uses it.
        t = &Engine();
        Prepare(*t);
        Load(*t, kCode, {kEnd});
        PlaceAllEntries(0, kCode);
        // Bit 7 is the passing disable. The low five bits stay 0 in both values used, so the entry
        // table remains at address 0, where the entries were just placed.
        HostWrite(*t, 0x014, c.ecr);
        Configure(*t, 4, c.priority);
        t->SimChannels().lsr.Write(1u << 4);
        std::vector<int32_t> slots;
        int32_t stop = 0;
        for (int32_t i = 0; i < 400 && slots.size() < c.slots.size(); ++i) {
            // The same edge detection as in Served, but keeping the time slot. The channel would
            // tell nothing here, since channel 4 is the only one requesting.
            const ETpuMicroState before = t->Engine().state;
            t->Step(stop);
            if (t->Engine().state == ME_ENTERING && before != ME_ENTERING) {
                slots.push_back(t->Engine().timeSlot);
            }
        }
        EXPECT_EQ(slots, c.slots);
    }
}

// The two decode tables row by row: an HSR range, LSR, M1 and M2 (-1 for any value), and the entry as
// base + the weights times HSR, PIN, F1 and F0.
struct Decode_Row {
    // A row's entry is an entry number, not a byte offset. The limits of the HSR range are
    // inclusive, and a weight of 0 means that this input doesn't affect the entry.
    int32_t hsrLow, hsrHigh, lsr, m1, m2;
    int32_t base, hsrWeight, pinWeight, f1Weight, f0Weight;
};
// For HSR 5 the second row gives 2 + 5 = 7. For a link alone with pin 1 and flag 0 set, the row
// with base 24 gives 24 + 2 + 1 = 27. No two rows match the same condition, so their order has no
// influence on the result.
constexpr Decode_Row kStandardRows[] = {
    {1, 1, -1, -1, -1, 0, 0, 2, 0, 1}, {2, 7, -1, -1, -1, 2, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 10, 0, 0, 0, 1},
    {0, 0, 0, 0, 1, 12, 0, 2, 0, 1},   {0, 0, 0, 1, 0, 16, 0, 2, 0, 1},   {0, 0, 0, 1, 1, 20, 0, 2, 0, 1},
    {0, 0, 1, 0, 0, 24, 0, 2, 0, 1},   {0, 0, 1, 0, 1, 28, 0, 0, 0, 1},   {0, 0, 1, 1, 0, 30, 0, 0, 0, 1},
};
// The link counts here just when neither M1 nor M2 is set; otherwise the rows take either value of
// it. With M1 alone, pin 1 and flag 1 the entry is 8 + 4 + 2 = 14.
constexpr Decode_Row kAlternateRows[] = {
    {2, 3, -1, -1, -1, 0, 0, 2, 0, 1}, {1, 1, -1, -1, -1, 4, 0, 0, 0, 0}, {4, 5, -1, -1, -1, 4, 0, 0, 0, 0},
    {6, 7, -1, -1, -1, 5, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 6, 0, 1, 0, 0},    {0, 0, -1, 1, 0, 8, 0, 4, 2, 1},
    {0, 0, -1, 0, 1, 16, 0, 4, 2, 1},  {0, 0, -1, 1, 1, 24, 0, 4, 2, 1},
};

// Rebuilds the entry from the readable rows, independently of the packed tables. The index holds
// HSR in bits 8 to 6, then LSR, M1, M2, the pin, F1 and F0 down to bit 0. Index 0x25 is a link
// with pin and F0 set, which in the standard rows gives 27. The result is -1 when no row matches.
int32_t Expected(const Decode_Row* rows, size_t count, uint32_t i) {
    const int32_t hsr = static_cast<int32_t>((i >> 6) & 7);
    const int32_t bits[3] = {static_cast<int32_t>((i >> 5) & 1), static_cast<int32_t>((i >> 4) & 1),
                             static_cast<int32_t>((i >> 3) & 1)};
    for (size_t r = 0; r < count; ++r) {
        const Decode_Row& row = rows[r];
        const int32_t want[3] = {row.lsr, row.m1, row.m2};
        bool match = hsr >= row.hsrLow && hsr <= row.hsrHigh;
        for (int32_t k = 0; k < 3; ++k) {
            match = match && (want[k] < 0 || want[k] == bits[k]);
        }
        if (match) {
            return row.base + row.hsrWeight * hsr + row.pinWeight * static_cast<int32_t>((i >> 2) & 1) +
                   row.f1Weight * static_cast<int32_t>((i >> 1) & 1) +
                   row.f0Weight * static_cast<int32_t>(i & 1);
        }
    }
    return -1;
}

TEST_F(Scheduler, BothDecodeTablesGiveTheEntryOfEveryCondition) {
    const uint8_t* standard = ETpuDecodeTable(false);
    const uint8_t* alternate = ETpuDecodeTable(true);
    for (uint32_t i = 0; i < 512; ++i) {
        SCOPED_TRACE(i);
        const int32_t s = Expected(kStandardRows, std::size(kStandardRows), i);
        const int32_t a = Expected(kAlternateRows, std::size(kAlternateRows), i);
        // The tables store byte offsets into the function's entries, twice the entry number, so
        // the largest valid value is 62. 0xFE marks a condition without an entry and can't be
        // mistaken for one.
        EXPECT_EQ(standard[i], s < 0 ? 0xFE : 2 * s);
        EXPECT_EQ(alternate[i], a < 0 ? 0xFE : 2 * a);
        // Only a condition without any request is undefined.
        EXPECT_EQ(s < 0, (i >> 3) == 0);
        EXPECT_EQ(a < 0, (i >> 3) == 0);
    }
}

// Sets the real latches and checks the decoded entry, which ties them to the inputs of the decode
// tables: match A and transition B act as M1, match B and transition A as M2. Match B with pin 1
// and flag 0 clear is then 12 + 2 = 14.
TEST_F(Scheduler, TheEntryConditionComesFromTheChannelsLatchesFlagsAndPin) {
    struct Case {
        const char* name;
        uint32_t hsr;
        bool lsr, mrlA, mrlB, tdlA, tdlB, pin, flag0, flag1, alternate, entryOnOutput;
        int32_t entry;
    };
    const Case cases[] = {
        {"HSR 1, pin 1, flag 0", 1, false, false, false, false, false, true, true, false, false, false, 3},
        {"HSR 1 alternate, pin 0", 1, false, false, false, false, false, false, false, false, true, false, 4},
        {"HSR 1 alternate, pin 1", 1, false, false, false, false, false, true, true, false, true, false, 4},
        {"HSR 5", 5, false, false, false, false, false, true, true, true, false, false, 7},
        {"HSR beats the latches", 3, true, true, true, false, false, false, false, false, false, false, 5},
        {"link with both matches", 0, true, true, true, false, false, false, true, false, false, false, 11},
        {"match B is M2", 0, false, false, true, false, false, true, false, false, false, false, 14},
        {"transition A is M2", 0, false, false, false, true, false, false, true, false, false, false, 13},
        {"transition B is M1", 0, false, false, false, false, true, true, false, false, false, false, 18},
        {"link alone", 0, true, false, false, false, false, true, true, false, false, false, 27},
        {"alternate match A, pin, flag 1", 0, false, true, false, false, false, true, false, true, true,
         false, 14},
        {"alternate link alone, pin", 0, true, false, false, false, false, true, true, true, true, false, 7},
        {"alternate both, flags", 0, true, true, true, false, false, false, true, true, true, false, 27},
        {"entry on the output pin", 1, false, false, false, false, false, false, false, false, false, true,
         2},
    };
    Setting_Guard vectoring(ETPU_ALERT_ON_OUTPUT_PIN_EVENT, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Build(DataFile("ETpu2.VrexBuild")), 0) << screen;
        t = &Engine();
        Prepare(*t);
        for (uint32_t entry = 0; entry < 32; ++entry) {
            // Each entry starts its own thread, so the start address shows the entry taken.
            PlaceEntry(3, entry, (kCode / 4) + entry, !c.alternate);
        }
        // The channel's table choice has to agree with the style given to PlaceEntry above, or the
        // entry would warn about a mismatch.
        Configure(*t, 6, 2, 3, 0, c.alternate);
        const uint32_t bit = 1u << 6;
        if (c.entryOnOutput) {
            // Rewrites the configuration with bit 25 added, which makes the entry use the output
            // pin. The output is set to 1 while the input stays 0, so entry 2 (0 + 2 * 1) and pss
            // 1 can come from the output pin alone.
            HostWrite(*t, 0x400 + 16 * 6, (2u << 28) | (1u << 25) | (3u << 16));
            Mem_Access_Data output;
            output.Set(8, Top_ETpu_Target::NODES_SPACE, MEM_WRITE_32);
            output.data32 = bit;
            t->GetMemMap().vmm_MemAccess(output);
        }
        if (c.hsr) {
            HostWrite(*t, 0x400 + 16 * 6 + 8, c.hsr);
        }
        // Each latch word is written whole, so no other channel can be requesting when the thread
        // is selected.
        t->SimChannels().lsr.Write(c.lsr ? bit : 0);
        t->Channels().mrlA.Write(c.mrlA ? bit : 0);
        t->Channels().mrlB.Write(c.mrlB ? bit : 0);
        t->Channels().tdlA.Write(c.tdlA ? bit : 0);
        t->Channels().tdlB.Write(c.tdlB ? bit : 0);
        t->Channels().flag0 = c.flag0 ? bit : 0;
        t->Channels().flag1 = c.flag1 ? bit : 0;
        SetInputPins(c.pin ? bit : 0);
        ASSERT_EQ(Served(*t, 1), std::vector<int32_t>{6});
        EXPECT_EQ(t->Engine().entryOffset, 2 * c.entry);
        // The code address repeats the check independently of the offset: entry 14 starts at
        // 0x1000 + 56 = 0x1038.
        EXPECT_EQ(t->Regs().pc, kCode + 4u * static_cast<uint32_t>(c.entry));
        EXPECT_EQ(t->Engine().capturedHsr, static_cast<int32_t>(c.hsr));
        EXPECT_EQ(t->Regs().pss, (c.entryOnOutput || c.pin) ? 1 : 0);
    }
}

// The low bits of the entry word times 4 give the start address: 0x123 becomes 0x48C. Bit 15 moves
// the P read from + 0 to + 8 and the DIOB read from + 5 to + 13, and bit 14 sets match enable for
// the channel.
TEST_F(Scheduler, TheEntryWordPreloadsTheParameterRegisters) {
    struct Case {
        uint32_t word;
        uint32_t pc;
        uint32_t p, a, diob;
        bool matchEnable;
    };
    // Parameter words at base 0x100: P candidates at + 0 and + 8, A at + 5, DIOB at + 13.
    const Case cases[] = {
        {0xC123, 0x048C, 0x88888888, 0x111111, 0x333333, true},
        {0x0123, 0x048C, 0x00000000, 0x111111, 0x111111, false},
        {0x8040, 0x0100, 0x88888888, 0x111111, 0x333333, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Reset takes back the register and match enable state of the previous case; Prepare then
        // has to enable service requests once more.
        t->vtt_Reset();
        Prepare(*t);
        WriteParam32(0x100, 0x00000000);
        WriteParam32(0x104, 0xAA111111);
        WriteParam32(0x108, 0x88888888);
        WriteParam32(0x10C, 0xBB333333);
        // The base is given in units of 8 bytes, so 0x100 is written as 0x20.
        Configure(*t, 1, 3, 2, 0x100 / 8);
        PlaceEntry(2, 4, c.word);
        // A host service request of 2 takes standard entry 4 (2 + 2), which is where the word was
        // placed.
        HostWrite(*t, 0x400 + 16 + 8, 2);
        ASSERT_EQ(Served(*t, 1), std::vector<int32_t>{1});
        EXPECT_EQ(t->Regs().pc, c.pc);
        EXPECT_EQ(t->Regs().p, c.p);
        EXPECT_EQ(t->Regs().a, c.a);
        // With bit 15 clear, DIOB and A are read from the same word, so the second case expects
        // 0x111111 in both. Three-byte reads drop the top byte, here 0xAA or 0xBB.
        EXPECT_EQ(t->Regs().diob, c.diob);
        EXPECT_EQ(t->Regs().rar, 0xFFFCu);
        EXPECT_EQ((t->SimChannels().matchEnable.Get() >> 1) & 1u, c.matchEnable ? 1u : 0u);
        // Channel 1's own bit is set in the copy before comparing, so this holds in both cases and
        // proves that the other 31 stayed set.
        EXPECT_EQ(t->SimChannels().matchEnable.Get() | 2u, 0xFFFFFFFFu) << "only the channel's bit changes";
        EXPECT_EQ(t->Scheduler().threadStartPc, static_cast<int32_t>(c.pc));
        // Function 2 starts at 0x80 and entry 4 lies 8 bytes further.
        EXPECT_EQ(t->vtt_GetPC(), 0x80 + 8) << "the entry step shows the entry-table word";
    }
}

TEST_F(Scheduler, APreloadOutsideTheParameterRamWarns) {
    // Parameter RAM ends at 0xBFF: the base at 0xBF8 reads P at 0xC00 when the preload bit is set.
    Configure(*t, 1, 3, 2, 0xBF8 / 8);
    // Bit 15 selects the P read at base + 8, which is 0xBF8 + 8 = 0xC00, the first address past
    // the end.
    PlaceEntry(2, 4, 0x8123);
    Load(*t, 0x48C, {kEnd});
    HostWrite(*t, 0x400 + 16 + 8, 2);
    std::vector<int32_t> served;
    std::string text = CaptureScreen([&] { served = Served(*t, 1); });
    EXPECT_EQ(served, std::vector<int32_t>{1});
    EXPECT_NE(
        text.find("An invalid PRAM location has been accessed.\nThis invalid accesses occured in a PRAM "
                  "preload during entry."),
        std::string::npos)
        << text;
    EXPECT_EQ(t->Regs().pc, 0x48Cu) << "the thread is still entered";

    Setting_Guard quiet(ETPU_ALERT_ON_INVALID_PRAM_ACCESS, 0);
    // The first thread has to be finished before the second request, because a new entry is
    // counted on the change into the entering state.
    StepThread(*t);
    HostWrite(*t, 0x400 + 16 + 8, 2);
    text = CaptureScreen([&] { Served(*t, 1); });
    EXPECT_EQ(text.find("invalid PRAM"), std::string::npos) << text;
}

// Keeps the channel at priority 0 while its transition request is raised, so the pin can change
// between request and entry. prss has to show the earlier level and pss the later one.
TEST_F(Scheduler, ThePrssLatchKeepsThePinOfTheMomentTheRequestWasRaised) {
    struct Case {
        uint32_t pinAtRequest, pinAtEntry;
    };
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        // The trace number reads as the two pin levels side by side: 10, 1 and 11.
        SCOPED_TRACE(c.pinAtRequest * 10 + c.pinAtEntry);
        t->vtt_Reset();
        Prepare(*t);
        PlaceAllEntries(0, kCode);
        Configure(*t, 3, 0);
        SetInputPins(c.pinAtRequest << 3);
        t->Channels().tdlA.Write(1u << 3);
        Step(); // the request is raised while the channel may not be served yet
        SetInputPins(c.pinAtEntry << 3);
        Step();
        // Raising the priority makes the waiting request eligible. The pin already has its new
        // level by then.
        Configure(*t, 3, 1);
        ASSERT_EQ(Served(*t, 1), std::vector<int32_t>{3});
        EXPECT_EQ(t->Regs().prss, c.pinAtRequest);
        EXPECT_EQ(t->Regs().pss, c.pinAtEntry);
    }
}

// A doubtful entry word or table style is reported but doesn't keep the channel from being served.
// Every case runs with its alert on and off, and with it off the screen has to stay empty.
TEST_F(Scheduler, BadEntryWordsAndMismatchedTableStylesWarn) {
    struct Case {
        const char* name;
        bool markEntry;
        bool standardInCode;
        bool alternateChannel;
        uint32_t etb;
        const char* expected; // nullptr: no warning
        uint32_t alert;
    };
    const Case cases[] = {
        {"a marked entry", true, true, false, 0, nullptr, 0},
        {"a word not marked as an entry", false, true, false, 0,
         "When fetching a 16-bit number from address 0x048 of the entry table", 11320},
        {"an entry table beyond the code", true, true, false, 8,
         "When fetching a 16-bit number from address 0x4048 of the entry table", 11320},
        {"standard code, alternate channel", true, true, true, 0,
         "in the compiled code this function is set to \"STANDARD\"\nand in the script file this channel is "
         "set to \"ALTERNATE\".",
         11321},
        {"alternate code, standard channel", true, false, false, 0,
         "in the compiled code this function is set to \"ALTERNATE\" \nand in the script file this channel "
         "is "
         "set to \"STANDARD\".",
         11321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool alertOn : {true, false}) {
            // The case without a warning has no alert of its own, so it switches the invalid-entry
            // alert and expects silence either way.
            Setting_Guard guard(c.alert ? c.alert : ETPU_ALERT_ON_INVALID_ENTRY, alertOn ? 1 : 0);
            t->vtt_Reset();
            Prepare(*t);
            HostWrite(*t, 0x014, c.etb);
            // With table number 8 the fetch goes to 8 * 2048 + 64 + 8 = 0x4048, beyond the code.
            // No word is placed there, as the missing code is what the case needs.
            if (c.etb == 0) {
                // HSR 2 takes entry 0 of an alternate table, entry 4 of a standard one.
                PlaceEntry(1, c.alternateChannel ? 0 : 4, 0x0123, c.standardInCode, c.markEntry);
            }
            Configure(*t, 0, 3, 1, 0, c.alternateChannel);
            HostWrite(*t, 0x400 + 8, 2);
            std::vector<int32_t> served;
            const std::string text = CaptureScreen([&] { served = Served(*t, 1); });
            EXPECT_EQ(served, std::vector<int32_t>{0});
            if (c.expected && alertOn) {
                EXPECT_NE(text.find(c.expected), std::string::npos) << text;
            } else {
                EXPECT_EQ(text, "");
            }
        }
    }
}

// Breakpoints whose opcodes replaced code words, with the words they saved.
class Saved_Opcodes : public Obj_Mgr_Bkpnt_Link {
public:
    void AddStepOutBkpnt(int32_t, int32_t) override {}
    // Answers 0 with the full saved word for any address inside it, and 1 without touching opcode
    // when nothing was saved. For a word saved at 0x48, address 0x4A gives the same word with
    // exact false; the reader has to pick its half.
    int32_t GetSavedOpcode(int32_t, uint32_t address, uint32_t& opcode, bool& exact) override {
        exact = false;
        for (const auto& [at, word] : saved) {
            if (at == (address & ~3u)) {
                opcode = word;
                exact = at == address;
                return 0;
            }
        }
        return 1;
    }
    void RemoveTempBkpnts(int32_t) override {}
    void RemoveOnReset() override {}
    void Rebuild() override {}
    void SaveSettings(Project_Section_Writer&) override {}
    int32_t RestoreSettings(Project_Section_Reader&) override { return 0; }
    std::vector<std::pair<uint32_t, uint32_t>> saved;
};

TEST_F(Scheduler, ABreakpointOnAnEntryWordEntersWithTheSavedWord) {
    Saved_Opcodes bkpnts;
    manager.SetBkpntLink(&bkpnts);
    // Entries 4 and 5 of function 1 (HSR 2 and 3) share the word at 0x48, where a breakpoint opcode stands.
    PlaceEntry(1, 4, 0x0123);
    PlaceEntry(1, 5, 0x0200);
    // The saved word joins both entries: 0x0123 in the high half for 0x48 and 0x0200 in the low
    // half for 0x4A.
    bkpnts.saved.push_back({0x48, 0x01230200});
    // Has to come after the entries are placed, since it overwrites their word with the breakpoint
    // opcode. From here on the real entry words exist only in the saved list.
    Load(*t, 0x48, {ETpu_Sim_Target::BREAKPOINT_OPCODE});
    Load(*t, 0x48C, {kEnd});
    Configure(*t, 0, 3, 1);
    Configure(*t, 1, 3, 1);
    HostWrite(*t, 0x400 + 8, 2);
    std::vector<int32_t> served;
    const std::string text = CaptureScreen([&] { served = Served(*t, 1); });
    EXPECT_EQ(served, std::vector<int32_t>{0});
    // 0x123 * 4 from the high half. An entry taken from the opcode in memory would start somewhere
    // else.
    EXPECT_EQ(t->Regs().pc, 0x48Cu);
    StepThread(*t);
    // Channel 1 asks with HSR 3, which takes entry 5 and so reads the other half of the saved
    // word.
    HostWrite(*t, 0x410 + 8, 3);
    EXPECT_EQ(Served(*t, 1), std::vector<int32_t>{1});
    EXPECT_EQ(t->Regs().pc, 0x800u) << "the low half of the saved word";
    EXPECT_EQ(text, "");
    // The manager outlives this test body while bkpnts is a local, so the link has to be cleared
    // before bkpnts is destroyed.
    manager.SetBkpntLink(nullptr);
}

// The object manager's own breakpoint manager: the word it saved when the breakpoint was set is what the
// entry fetch reads while the opcode stands in memory.
TEST_F(Scheduler, TheBreakpointManagersSavedWordIsReadUnderItsOpcode) {
    PlaceEntry(1, 4, 0x0123);
    PlaceEntry(1, 5, 0x0200);
    Load(*t, 0x48C, {kEnd});
    BkpntMgr& bkpnts = manager.GetBkpntMgr();
    // The breakpoint is set on the second halfword, but the opcode replaces the whole word at
    // 0x48, so the fetch of entry 4 is affected too. The entries have to be in memory before this,
    // because the word is saved when the breakpoint is set.
    ASSERT_EQ(bkpnts.ToggleAddressBkpnt(t->GetTargetIndex(), 0x4A), 0);
    bkpnts.InsertBkpntOpcodes(t->GetTargetIndex());
    Configure(*t, 0, 3, 1);
    Configure(*t, 1, 3, 1);
    HostWrite(*t, 0x400 + 8, 2);
    std::vector<int32_t> served;
    const std::string text = CaptureScreen([&] { served = Served(*t, 1); });
    EXPECT_EQ(served, std::vector<int32_t>{0});
    EXPECT_EQ(t->Regs().pc, 0x48Cu) << "the high half of the saved word";
    EXPECT_EQ(text, "");
    // The opcodes are taken out of memory first, while the manager still holds the words to put
    // back, and then the breakpoints themselves are deleted.
    bkpnts.RemoveBkpntOpcodes(t->GetTargetIndex());
    bkpnts.RemoveAll();
}

TEST_F(Scheduler, AHostServiceRequestRunsItsThreadAndIsClearedAtItsEnd) {
    // A trace option is the bit with the number of its record kind. Other kinds stay off, so the
    // list compared below is complete.
    t->GetTrace().SetOption((1u << ETpu_Trace_Seam::TIME_SLOT) | (1u << ETpu_Trace_Seam::EVENT_SET) |
                                (1u << ETpu_Trace_Seam::EVENT_CLEAR) | (1u << ETpu_Trace_Seam::MEM_READ) |
                                (1u << ETpu_Trace_Seam::NEGATE_SGL),
                            true);
    // The first word doesn't end the thread, so the thread takes two steps and two fetches.
    Load(*t, kCode, {0xFFFFFFFF, kEnd});
    HostWrite(*t, 0x014, 1); // the entry tables at 0x800
    // HSR 5 takes standard entry 7. Bit 15 makes P come from base + 8, which is 0x208 for the base
    // 0x200 set below.
    PlaceEntry(4, 7, 0x8000 | (kCode / 4));
    WriteParam32(0x208, 0x12345678);
    Configure(*t, 9, 2, 4, 0x200 / 8);
    Step();
    EXPECT_EQ(t->Engine().state, ME_IDLE) << "no request yet";
    HostWrite(*t, 0x400 + 16 * 9 + 8, 5);
    // The write itself sets the channel's bit in the mask, before any step of the engine.
    EXPECT_EQ(t->Scheduler().hsrMask, 1u << 9);
    EXPECT_EQ(Served(*t, 1), std::vector<int32_t>{9});
    // 0x800 + 0x100 + 0xE = 0x90E: the table start, then function 4, then entry 7 at two bytes an
    // entry.
    EXPECT_EQ(t->Engine().entryAddress, 0x800u + 4 * 64 + 14);
    EXPECT_EQ(HostRead(*t, 0x400 + 16 * 9 + 8), 5u) << "pending until the thread ends";
    StepThread(*t);
    EXPECT_EQ(t->Engine().lastThreadSteps, 2);
    EXPECT_EQ(t->Regs().p, 0x12345678u);
    EXPECT_EQ(HostRead(*t, 0x400 + 16 * 9 + 8), 0u);
    EXPECT_EQ(t->Scheduler().hsrMask, 0u);
    Step();
    EXPECT_EQ(t->Engine().state, ME_IDLE) << "served once";

    std::vector<uint32_t> kinds;
    const ETpu_Trace_Record* slot = nullptr;
    for (uint32_t i = 0; i < t->Trace().Held(); ++i) {
        kinds.push_back(t->Trace().At(i).kind);
        if (t->Trace().At(i).kind == ETpu_Trace_Seam::TIME_SLOT) {
            // Points into the trace buffer, so the engine must not be stepped before the fields of
            // this record are checked.
            slot = &t->Trace().At(i);
        }
    }
    // Set by the host, entered with the entry word and three preload reads, the two fetches, cleared by
    // the end, released.
    const std::vector<uint32_t> expected = {ETpu_Trace_Seam::EVENT_SET,   ETpu_Trace_Seam::TIME_SLOT,
                                            ETpu_Trace_Seam::MEM_READ,    ETpu_Trace_Seam::MEM_READ,
                                            ETpu_Trace_Seam::MEM_READ,    ETpu_Trace_Seam::MEM_READ,
                                            ETpu_Trace_Seam::MEM_READ,    ETpu_Trace_Seam::MEM_READ,
                                            ETpu_Trace_Seam::EVENT_CLEAR, ETpu_Trace_Seam::NEGATE_SGL};
    EXPECT_EQ(kinds, expected);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->wordA, kCode);
    EXPECT_EQ(slot->wordB, 9u);
    EXPECT_EQ(slot->wordC, 1u << 9) << "SRL";
    EXPECT_EQ(slot->wordD, 1u << 9) << "SGL";
    // Bits 4 to 6 of the byte hold the request number, so HSR 5 appears as 0x50; the mask leaves
    // the other bits out of the comparison.
    EXPECT_EQ(slot->byteE & 0x70u, 5u << 4) << "the captured HSR";
}

TEST_F(Scheduler, OnABoundPairEngineBsChannelsAreServedByEngineB) {
    // This build replaces the part made in SetUp, so the test works with the references a and b
    // and leaves t alone.
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    Prepare(a);
    Prepare(b);
    // Engine B runs engine A's code; the attribute words are each map's own.
    Load(a, kCode, {0xFFFFFFFF, kEnd});
    uint8_t word[2] = {static_cast<uint8_t>((kCode / 4) >> 8), static_cast<uint8_t>(kCode / 4)};
    uint8_t faults[2] = {};
    ASSERT_EQ(a.GetMemMap().vmm_WriteImage(word, 2, Top_ETpu_Target::PROGRAM_SPACE, 2 * 64 + 8, faults), 0);
    // Function 2, entry 4 is at 2 * 64 + 8 = 0x88. The code word written through engine A is
    // shared, but the entry mark has to be set in engine B's map or B would warn.
    b.GetMemMap().SetWordFlags(2 * 64 + 8, false, false, true);
    // Engine B's channel 3, reached through engine A's register space.
    HostWrite(a, 0x800 + 16 * 3, (3u << 28) | (2u << 16) | 0x10);
    HostWrite(a, 0x800 + 16 * 3 + 8, 2);
    EXPECT_EQ(a.Scheduler().hsrMask, 0u);
    EXPECT_EQ(b.Scheduler().hsrMask, 1u << 3);
    // Twenty steps without a thread on engine A show that the request went to B's scheduler and
    // not to both.
    EXPECT_EQ(Served(a, 1, 20), std::vector<int32_t>{});
    std::vector<int32_t> served;
    const std::string text = CaptureScreen([&] { served = Served(b, 1); });
    EXPECT_EQ(served, std::vector<int32_t>{3});
    EXPECT_EQ(text, "");
    EXPECT_EQ(b.Regs().pc, kCode);
    StepThread(b);
    EXPECT_EQ(b.Engine().lastThreadSteps, 2);
    // The request ended by engine B reads as 0 through either engine's register space.
    EXPECT_EQ(HostRead(a, 0x800 + 16 * 3 + 8), 0u);
    EXPECT_EQ(HostRead(b, 0x800 + 16 * 3 + 8), 0u);
}

TEST_F(Scheduler, AConditionWithoutAnEntryIsAnInternalErrorAndEntersNothing) {
    Configure(*t, 4, 3);
    t->Regs().pc = 0x123;
    // Starts as true so that the false expected below must come from DoEntry.
    bool entered = true;
    // Calls the entry directly, past the scheduler, since a channel with no request wouldn't be
    // selected. Its HSR, link and match inputs are all 0, the condition the decode tables mark
    // with 0xFE.
    const std::string text = CaptureScreen([&] { entered = t->DoEntry(4); });
    EXPECT_FALSE(entered);
    EXPECT_NE(text.find("No entry for the channel's condition"), std::string::npos) << text;
    EXPECT_EQ(t->Regs().pc, 0x123u);
    EXPECT_EQ(t->Engine().entryOffset, -1);
}

TEST_F(Scheduler, TimeSlotTextFunctionNumbersAndEntryAddresses) {
    EXPECT_EQ(t->GetTimeSlotText(), " Hi Med  Hi  Lo  Hi Med  Hi ");
    // The text is turned so that it starts with the current slot; slot 3 is the low one and
    // therefore comes first.
    t->Engine().timeSlot = 3;
    EXPECT_EQ(t->GetTimeSlotText(), " Lo  Hi Med  Hi  Hi Med  Hi ");
    Configure(*t, 30, 1, 17);
    int32_t function = -1;
    EXPECT_EQ(t->GetFunctionNumber(30, function), 0);
    EXPECT_EQ(function, 17);
    // Channels run from 0 to 31, and 32 is refused with 1.
    EXPECT_EQ(t->GetFunctionNumber(32, function), 1);
    HostWrite(*t, 0x014, 1);
    // Bit 14 is set in the word to show that it's left out of the code address: 0x123 * 4 is still
    // 0x48C.
    PlaceEntry(17, 5, 0x4123);
    uint32_t entry = 0;
    uint32_t code = 0;
    EXPECT_EQ(t->GetEntryAddress(17, 5, entry, code), 0);
    EXPECT_EQ(entry, 0x800u + 17 * 64 + 10);
    EXPECT_EQ(code, 0x48Cu);
    // Entries end at 31 and functions start at 0; a value outside is answered with 1.
    EXPECT_EQ(t->GetEntryAddress(17, 32, entry, code), 1);
    EXPECT_EQ(t->GetEntryAddress(-1, 0, entry, code), 1);
}

} // namespace
