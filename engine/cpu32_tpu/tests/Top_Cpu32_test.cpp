/*
 * Exercises the CPU32 target without running instructions, mostly through its numbered settings. A
 * request carries an id, a read or write flag, an address and a value; the target refreshes stale
 * registers before serving it and marks them dirty after a register write. Peripheral settings go
 * to a memory window whose place and size depend on the sub-type, with an image that answers
 * repeated reads while a cache scope is open. The remaining tests build on the same registers and
 * memory: system clock, register window, comparison, stack walk and instruction dump.
 */
#include "engine/cpu32_tpu/Top_Cpu32.h"

#include "Cpu32_Test_Target.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/framework/windows/Universal_Access_Data.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace r = cpu32_reg;
using cpu32_test::Cpu32_Fixture;
using cpu32_test::Cpu32_Test_Target;

// The second constructor argument 0 makes the request a read. A request that comes back not valid
// yields 1 and 0xDEADBEEF whatever the call itself returned, so a refused read cannot pass for a
// plausible value.
int32_t Read(Top_Target& target, int32_t id, uint32_t& value, uint32_t address = 0) {
    Setting_Access_Data request(id, 0);
    request.address = address;
    request.valueKind = uad_kind::V32;
    const int32_t result = target.vtt_SettingxAccess(request);
    value = request.valid ? request.value32 : 0xDEADBEEF;
    return request.valid ? result : 1;
}

// A failed read is recorded against the id without ending the test, and the caller then gets
// 0xDEADBEEF, which usually makes its own comparison fail too.
uint32_t Get(Top_Target& target, int32_t id) {
    uint32_t value = 0;
    EXPECT_EQ(Read(target, id, value), 0) << id;
    return value;
}

// The counterpart of Read with the write flag 1; a request marked not valid counts as failed even
// if the call returned 0.
int32_t Write(Top_Target& target, int32_t id, uint32_t value, uint32_t address = 0) {
    Setting_Access_Data request(id, 1);
    request.address = address;
    request.valueKind = uad_kind::V32;
    request.value32 = value;
    const int32_t result = target.vtt_SettingxAccess(request);
    return request.valid ? result : 1;
}

class TopCpu32 : public testing::Test, public Cpu32_Fixture {};

// SSP and USP are stored once before the loop. Writing the status register then merely selects
// which of them A7 shows: bit 13 set gives 0x1000, clear gives 0x2000.
TEST_F(TopCpu32, TheStatusRegisterKeepsItsDefinedBitsAndA7FollowsTheSupervisorBit) {
    struct Case {
        uint32_t written;
        uint32_t read;
        bool supervisor;
    };
    const Case cases[] = {
        {0xFFFF, 0x671F, true},  {0x2000, 0x2000, true},  {0x0000, 0x0000, false},
        {0x0700, 0x0700, false}, {0x8815, 0x0015, false}, {0x4000, 0x4000, false},
    };
    Cpu32_Test_Target& target = cpu();
    ASSERT_EQ(Write(target, r::REG_SSP, 0x1000), 0);
    ASSERT_EQ(Write(target, r::REG_USP, 0x2000), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        ASSERT_EQ(Write(target, r::REG_SR, c.written), 0);
        EXPECT_EQ(Get(target, r::REG_SR), c.read);
        EXPECT_EQ(Get(target, r::REG_CCR), c.read & 0xFF);
        EXPECT_EQ(target.IsSupervisor(), c.supervisor);
        EXPECT_EQ(Get(target, r::REG_A7), c.supervisor ? 0x1000u : 0x2000u);
    }
    // A7 writes the selected stack pointer only.
    ASSERT_EQ(Write(target, r::REG_SR, 0x2000), 0);
    ASSERT_EQ(Write(target, r::REG_A7, 0x1234), 0);
    EXPECT_EQ(Get(target, r::REG_SSP), 0x1234u);
    EXPECT_EQ(Get(target, r::REG_USP), 0x2000u);
    ASSERT_EQ(Write(target, r::REG_SR, 0x0000), 0);
    ASSERT_EQ(Write(target, r::REG_A7, 0x5678), 0);
    EXPECT_EQ(Get(target, r::REG_USP), 0x5678u);
    EXPECT_EQ(Get(target, r::REG_SSP), 0x1234u);
}

// The new flags replace the old ones and are not merged with them. From 0x651F, writing 0xE4 drops
// the upper three bits of the byte and gives 0x6504, with the upper half of the register
// unchanged.
TEST_F(TopCpu32, TheConditionCodesReplaceOnlyTheLowByte) {
    Cpu32_Test_Target& target = cpu();
    ASSERT_EQ(Write(target, r::REG_SR, 0x6500), 0);
    ASSERT_EQ(Write(target, r::REG_CCR, 0x1F), 0);
    EXPECT_EQ(Get(target, r::REG_SR), 0x651Fu);
    ASSERT_EQ(Write(target, r::REG_CCR, 0xE4), 0);
    EXPECT_EQ(Get(target, r::REG_SR), 0x6504u);
}

// A7 is left out because it shares its storage with SSP or USP and would overwrite one of them.
TEST_F(TopCpu32, EachRegisterSettingReadsBackWhatWasWritten) {
    Cpu32_Test_Target& target = cpu();
    std::vector<int32_t> ids = {r::REG_PC, r::REG_VBR, r::REG_USP, r::REG_SSP, r::REG_SFC, r::REG_DFC};
    for (int32_t n = 0; n < 8; ++n) {
        ids.push_back(r::REG_D0 + n);
    }
    for (int32_t n = 0; n < 7; ++n) {
        ids.push_back(r::REG_A0 + n);
    }
    // All writes come before the first read; reading back straight after each write would not
    // reveal two ids that share a cell.
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(Write(target, ids[i], 0x11110000u + static_cast<uint32_t>(i)), 0);
    }
    // Every register its own cell: nothing written later overwrote an earlier one.
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(Get(target, ids[i]), 0x11110000u + static_cast<uint32_t>(i)) << ids[i];
    }
    // The value holds the list position: six control registers come first, so D3 is entry 6 + 3 =
    // 9, and A6 is 6 + 8 + 6 = 20, or 0x14.
    EXPECT_EQ(target.GetDataRegister(3), 0x11110009u);
    EXPECT_EQ(target.GetAddressRegister(6), 0x11110014u);
}

// A new target starts stale. The first access of whatever register refreshes them all, PC
// included, and later ones reuse the result. Reading does not make the registers dirty; writing
// does.
TEST_F(TopCpu32, TheFirstAccessRefreshesAndAWriteMarksTheRegistersDirty) {
    Cpu32_Test_Target& target = cpu();
    EXPECT_TRUE(target.IsStale());
    EXPECT_TRUE(target.IsPcStale());
    EXPECT_FALSE(target.IsDirty());
    EXPECT_EQ(Get(target, r::REG_D0), 0u);
    EXPECT_EQ(target.refreshes, 1);
    EXPECT_FALSE(target.IsStale());
    EXPECT_FALSE(target.IsPcStale());
    EXPECT_FALSE(target.IsDirty());
    Get(target, r::REG_D0 + 1);
    EXPECT_EQ(target.refreshes, 1) << "coherent registers are not refreshed again";
    ASSERT_EQ(Write(target, r::REG_D0 + 1, 5), 0);
    EXPECT_TRUE(target.IsDirty());
}

// A write refreshes first as well, so it fails in the same way as a read. If it went ahead on
// stale registers, the next refresh could overwrite the new value or the other registers would be
// unknown.
TEST_F(TopCpu32, ARefreshThatFailsMarksTheRequestNotValid) {
    Cpu32_Test_Target& target = cpu();
    target.failRefresh = true;
    Setting_Access_Data request(r::REG_PC, 0);
    EXPECT_EQ(target.vtt_SettingxAccess(request), 1);
    EXPECT_EQ(request.valid, 0);
    Setting_Access_Data write(r::REG_D0, 1);
    write.value32 = 7;
    EXPECT_EQ(target.vtt_SettingxAccess(write), 1);
    EXPECT_EQ(write.valid, 0);
    EXPECT_FALSE(target.IsDirty()) << "a refused write changes nothing";
    // The failure is not remembered: the next access tries the refresh again, and D0 reads 0 and
    // not the refused 7.
    target.failRefresh = false;
    EXPECT_EQ(Get(target, r::REG_D0), 0u);
}

// Codes 1, 2, 5 and 6 name usable spaces. The others from 0 to 7 are reported as unused, and
// numbers outside that range, tested with 8 and -1, get a different name.
TEST_F(TopCpu32, AddressSpacesHaveTheirNames) {
    struct Case {
        int32_t space;
        const char* name;
        bool usable;
    };
    const Case cases[] = {{0, "Unused", false},
                          {1, "User Data Space", true},
                          {2, "User Program Space", true},
                          {3, "Unused", false},
                          {4, "Unused", false},
                          {5, "Supervisor Data Space", true},
                          {6, "Supervisor Program Space", true},
                          {7, "Unused", false},
                          {8, "Invalid Function Code", false},
                          {-1, "Invalid Function Code", false}};
    for (const Case& c : cases) {
        const char* name = nullptr;
        // Starts with the opposite of the expected answer, so a call that leaves the flag
        // untouched fails the comparison.
        bool usable = !c.usable;
        cpu().vtt_GetAddressSpaceName(c.space, name, usable);
        EXPECT_STREQ(name, c.name) << c.space;
        EXPECT_EQ(usable, c.usable) << c.space;
    }
}

TEST_F(TopCpu32, TheRegisterWindowShowsEveryRegisterInItsField) {
    Cpu32_Test_Target& target = cpu();
    Write(target, r::REG_PC, 0x00012345);
    Write(target, r::REG_VBR, 0x00000400);
    Write(target, r::REG_SSP, 0x0003FFF0);
    Write(target, r::REG_USP, 0x00020000);
    Write(target, r::REG_SFC, 5);
    Write(target, r::REG_DFC, 1);
    for (int32_t n = 0; n < 8; ++n) {
        Write(target, r::REG_D0 + n, 0xD0000000u + static_cast<uint32_t>(n));
    }
    for (int32_t n = 0; n < 7; ++n) {
        Write(target, r::REG_A0 + n, 0xA0000000u + static_cast<uint32_t>(n));
    }
    // 0x2515 decodes into the last two lines of the window: supervisor bit set, mask 5, and 0x15
    // for X, Z and C.
    Write(target, r::REG_SR, 0x2515);
    Universal_Access_Data* const* fields = nullptr;
    int32_t count = 0;
    const char* text = nullptr;
    int32_t option = -1;
    ASSERT_EQ(target.vtp_GetWindowFormat(fields, count, text, option, 0), 0);
    // Six control registers, sixteen address and data registers, three fields on the sr line and
    // five flags make 30. A register added to the format changes this count as well as the text
    // below.
    EXPECT_EQ(count, 30);
    EXPECT_EQ(option, 0);
    Reg_Win_Data window(manager, 0, fields, count, text, 0);
    const std::string shown = window.vrwd_Render();
    const std::string expected = "PC  00012345  VBR 00000400\r\n"
                                 "SSP 0003FFF0  USP 00020000\r\n"
                                 "SFC 00000005  DFC 00000001\r\n"
                                 "A0  A0000000  D0  D0000000\r\n"
                                 "A1  A0000001  D1  D0000001\r\n"
                                 "A2  A0000002  D2  D0000002\r\n"
                                 "A3  A0000003  D3  D0000003\r\n"
                                 "A4  A0000004  D4  D0000004\r\n"
                                 "A5  A0000005  D5  D0000005\r\n"
                                 "A6  A0000006  D6  D0000006\r\n"
                                 "A7  0003FFF0  D7  D0000007\r\n"
                                 "sr  2515  Supv  IPM=5\r\n"
                                 "X=1  N=0  Z=1  V=0  C=1\r\n";
    EXPECT_EQ(shown, expected);
    // In user mode A7 shows the user stack pointer.
    Write(target, r::REG_SR, 0x000A);
    // The same window object is rendered again without being rebuilt, so its fields must fetch the
    // registers at render time. 0x000A sets N and V and clears the supervisor bit.
    const std::string user = window.vrwd_Render();
    EXPECT_NE(user.find("A7  00020000"), std::string::npos) << user;
    EXPECT_NE(user.find("sr  000A  User  IPM=0"), std::string::npos) << user;
    EXPECT_NE(user.find("X=0  N=1  Z=0  V=1  C=0"), std::string::npos) << user;
}

// Hits and misses are running totals over the whole test, so each expected count depends on the
// reads before it. Inserting a read shifts all later numbers.
TEST_F(TopCpu32, PeripheralReadsAreServedFromTheImageOnlyInsideAScope) {
    Cpu32_Test_Target& target = cpu();
    // Sub-type 0: a 16-byte window at 0xFFF000.
    target.PokeWords(0xFFF000, {0x1122, 0x3344, 0x5566, 0x7788});
    uint32_t value = 0;
    // Outside any scope both reads miss.
    EXPECT_EQ(Read(target, r::PERIPHERAL_16, value, 2), 0);
    EXPECT_EQ(value, 0x3344u);
    EXPECT_EQ(Read(target, r::PERIPHERAL_16, value, 2), 0);
    EXPECT_EQ(target.GetCacheMisses(), 2);
    EXPECT_EQ(target.GetCacheHits(), 0);
    // The scope opens with nothing in the image: the first read below misses and fills it, the
    // second is the first hit.
    target.vtt_CacheScope(Top_Cpu32::CACHE_KIND_PERIPHERAL, 1);
    EXPECT_EQ(Read(target, r::PERIPHERAL_16, value, 2), 0);
    EXPECT_EQ(Read(target, r::PERIPHERAL_16, value, 2), 0);
    EXPECT_EQ(target.GetCacheMisses(), 3);
    EXPECT_EQ(target.GetCacheHits(), 1);
    // A long word read once serves itself and either half from the image; the module offset is the
    // argument's upper half.
    EXPECT_EQ(Read(target, r::PERIPHERAL_32, value, (4u << 16) | 0), 0);
    EXPECT_EQ(value, 0x55667788u);
    // Memory is changed behind the image on purpose. The old bytes coming back below prove that
    // the reads did not go to memory: the low half at 6 is 0x7788 and the byte at 5 is 0x66.
    target.PokeWords(0xFFF004, {0xAAAA, 0xBBBB});
    EXPECT_EQ(Read(target, r::PERIPHERAL_32, value, 4), 0);
    EXPECT_EQ(value, 0x55667788u) << "served from the image";
    EXPECT_EQ(Read(target, r::PERIPHERAL_16, value, 6), 0);
    EXPECT_EQ(value, 0x7788u);
    EXPECT_EQ(Read(target, r::PERIPHERAL_8, value, 5), 0);
    EXPECT_EQ(value, 0x66u);
    EXPECT_EQ(target.GetCacheMisses(), 4);
    EXPECT_EQ(target.GetCacheHits(), 4);
    // The counters can also be read as settings, and doing so does not alter them.
    EXPECT_EQ(Get(target, r::CACHE_HITS), 4u);
    EXPECT_EQ(Get(target, r::CACHE_MISSES), 4u);
    // A nested entry keeps the image; a fresh first entry forgets it.
    target.vtt_CacheScope(Top_Cpu32::CACHE_KIND_PERIPHERAL, 1);
    EXPECT_EQ(Read(target, r::PERIPHERAL_32, value, 4), 0);
    EXPECT_EQ(value, 0x55667788u);
    // Two exits balance the two entries. With one fewer, the entry after them would be a nested
    // one and would still return the old 0x55667788.
    target.vtt_CacheScope(Top_Cpu32::CACHE_KIND_PERIPHERAL, -1);
    target.vtt_CacheScope(Top_Cpu32::CACHE_KIND_PERIPHERAL, -1);
    target.vtt_CacheScope(Top_Cpu32::CACHE_KIND_PERIPHERAL, 1);
    EXPECT_EQ(Read(target, r::PERIPHERAL_32, value, 4), 0);
    EXPECT_EQ(value, 0xAAAABBBBu);
    // Other cache kinds are not this cache's.
    target.vtt_CacheScope(2, 1);
    // This closes the peripheral scope while the one of kind 2 stays open. The read after it
    // misses, so the other kind does not keep this image in use.
    target.vtt_CacheScope(Top_Cpu32::CACHE_KIND_PERIPHERAL, -1);
    const int32_t misses = target.GetCacheMisses();
    Read(target, r::PERIPHERAL_32, value, 4);
    EXPECT_EQ(target.GetCacheMisses(), misses + 1);
}

// The whole access has to fit into the 16 bytes, so the last accepted position is 16 minus the
// width: 15 for a byte, 14 for a word, 12 for a long word. The module offset in the upper half
// counts too: 12 + 0 fits a long word, 12 + 1 does not.
TEST_F(TopCpu32, APeripheralPositionOutsideTheWindowIsRefused) {
    Cpu32_Test_Target& target = cpu();
    struct Case {
        int32_t id;
        uint32_t argument;
        bool inside;
    };
    const Case cases[] = {
        {r::PERIPHERAL_8, 15, true},           {r::PERIPHERAL_8, 16, false},
        {r::PERIPHERAL_16, 14, true},          {r::PERIPHERAL_16, 15, false},
        {r::PERIPHERAL_32, 12, true},          {r::PERIPHERAL_32, 13, false},
        {r::PERIPHERAL_32, (12u << 16), true}, {r::PERIPHERAL_32, (12u << 16) | 1, false},
        {r::PERIPHERAL_8, 0xFFFF0000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        uint32_t value = 0;
        int32_t result = -1;
        const std::string shown =
            fakes::CaptureScreen([&] { result = Read(target, c.id, value, c.argument); });
        EXPECT_EQ(result, c.inside ? 0 : 1);
        // The message must appear exactly when the access is refused; an accepted read that
        // printed it would fail as well.
        EXPECT_EQ(shown.find("offset > size") != std::string::npos, !c.inside) << shown;
    }
}

// Within a scope a caller goes on seeing the value it first read, even after its own write. Once
// the scope is closed, the long word at 8 shows both writes: 0xBEEF in the upper half and 0x5A in
// byte 11, giving 0xBEEF005A.
TEST_F(TopCpu32, PeripheralWritesGoToMemoryAndLeaveTheImage) {
    Cpu32_Test_Target& target = cpu();
    target.vtt_CacheScope(Top_Cpu32::CACHE_KIND_PERIPHERAL, 1);
    uint32_t value = 0;
    EXPECT_EQ(Read(target, r::PERIPHERAL_16, value, 8), 0);
    EXPECT_EQ(Write(target, r::PERIPHERAL_16, 0xBEEF, 8), 0);
    EXPECT_EQ(Write(target, r::PERIPHERAL_8, 0x5A, 11), 0);
    EXPECT_EQ(Read(target, r::PERIPHERAL_16, value, 8), 0);
    EXPECT_EQ(value, 0u) << "the image is not touched by a write";
    target.vtt_CacheScope(Top_Cpu32::CACHE_KIND_PERIPHERAL, -1);
    EXPECT_EQ(Read(target, r::PERIPHERAL_32, value, 8), 0);
    EXPECT_EQ(value, 0xBEEF005Au);
}

// The frequency is crystal * 4 * (Y + 1) * 2^(2W + X), with W in bit 15, X in bit 14 and Y in bits
// 13 to 8 of the word.
TEST_F(TopCpu32, TheSystemClockComesFromTheSynthesizerWordOfTheSim) {
    Cpu32_Test_Target& target = cpu();
    // Sub-type 0: the SIM at offset 0, its synthesizer word at 0xFFF004.
    target.PokeWords(0xFFF004, {0x7F00});
    uint64_t hertz = 0;
    Time96 period;
    ASSERT_EQ(target.GetSystemClock(hertz, period), 0);
    // W 0, X 1, Y 63: 2 x 4 x 32768 x 64.
    EXPECT_EQ(hertz, 16777216u);
    // The period is kept in units of 10^-15 second and truncated: 10^15 / 16777216 gives 59604644,
    // which fits the low word and leaves the middle one zero.
    EXPECT_EQ(period.low, static_cast<uint32_t>(1000000000000000ull / 16777216u));
    EXPECT_EQ(period.middle, 0u);
    struct Case {
        uint16_t word;
        uint32_t crystal;
        uint64_t hertz;
    };
    // The word 0xC000 has W and X set and Y 0, so 32768 * 4 * 1 * 8 = 1048576. The last row,
    // 4300800000, lies just above 2^32 = 4294967296, where a 32-bit product would wrap to a small
    // number.
    const Case cases[] = {
        {0x0000, 32768, 131072},
        {0x3F00, 32768, 8388608},
        {0xC000, 32768, 1048576},
        {0xFF00, 32768, 67108864},
        // Past 32 bits: 8 x 4 x 4 MHz x 64.
        {0xFF00, 4000000, 8192000000ull},
        {0xFF00, 2100000, 4300800000ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cpu32SystemClockHz(c.word, c.crystal), c.hertz) << std::hex << c.word << " " << c.crystal;
    }
}

// The register address is the sum of window base, SIM offset and 4: 0xFFF900 + 0x100 + 4 =
// 0xFFFA04. A sub-type with a non-zero SIM offset is used here so that leaving out that term would
// read the wrong word.
TEST_F(TopCpu32, TheSystemClockFailsWhenItsRegisterCannotBeRead) {
    Cpu32_Fixture small(5);
    Cpu32_Test_Target& target = small.cpu();
    // Sub-type 5: the window at 0xFFF900 with the SIM at 256; its synthesizer word is 0xFFFA04.
    target.PokeWords(0xFFFA04, {0x0000});
    uint64_t hertz = 0;
    Time96 period;
    ASSERT_EQ(target.GetSystemClock(hertz, period), 0);
    EXPECT_EQ(hertz, 131072u);
    // Without memory behind the peripheral window the read fails.
    Top_Obj_Mgr other;
    fakes::UseScriptDoubles(other);
    Cpu32_Test_Target bare(other, 0, 9, false);
    int32_t result = 0;
    // The failing read may print, so it runs inside the screen capture and its result is carried
    // out through the captured variable.
    fakes::CaptureScreen([&] { result = bare.GetSystemClock(hertz, period); });
    EXPECT_EQ(result, 1);
}

// In the rows for sub-types 5 to 9, base plus SIM offset comes to 0xFFFA00, for instance 0xFFF400
// + 1536 for sub-type 8. A change to one of the two numbers therefore needs the matching change to
// the other.
TEST_F(TopCpu32, SubTypesSetTheirWindowAndViews) {
    struct Case {
        int32_t subType;
        uint32_t base;
        uint32_t size;
        int32_t simOffset;
        bool tpu;
    };
    const Case cases[] = {
        {0, 0xFFF000, 16, 0, false},     {5, 0xFFF900, 1280, 256, false},  {6, 0xFFFA00, 1536, 0, true},
        {7, 0xFFF000, 4096, 2560, true}, {8, 0xFFF400, 3584, 1536, false}, {9, 0xFFF000, 4096, 2560, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subType);
        Cpu32_Fixture f(c.subType);
        Cpu32_Test_Target& target = f.cpu();
        EXPECT_EQ(target.GetPeripheralBase(), c.base);
        EXPECT_EQ(target.GetPeripheralSize(), c.size);
        EXPECT_EQ(target.GetSimOffset(), c.simOffset);
        EXPECT_EQ(target.GetTpuParRam() != nullptr, c.tpu);
        ASSERT_NE(target.GetInstrumentation(), nullptr);
        EXPECT_EQ(target.GetInstrumentation()->GetPartnerId(), 99);
        std::set<int32_t> kinds;
        for (int32_t row = 0; row < CPU32_VIEW_COUNT; ++row) {
            const Perphl_Partner* view = target.GetPeripheralView(row);
            // The view list has a slot for each table row, but a slot is filled just when the row
            // belongs to the target's own sub-type. Callers have to expect null for the rest.
            EXPECT_EQ(view != nullptr, g_cpu32ViewTable[static_cast<size_t>(row)].subType == c.subType);
            if (view) {
                EXPECT_EQ(view->GetCacheKind(), 1);
                EXPECT_EQ(view->GetModuleOffset(), g_cpu32ViewTable[static_cast<size_t>(row)].moduleOffset);
                kinds.insert(view->GetPartnerId());
            }
        }
        // The TPU views exist exactly where a TPU does; the SIM views wherever the SIM is.
        EXPECT_EQ(kinds.count(108) == 1, c.tpu);
        EXPECT_EQ(kinds.count(100) == 1, c.subType != target_sub_type::DEFAULT);
    }
    Cpu32_Fixture f8(8);
    for (int32_t row = 0; row < CPU32_VIEW_COUNT; ++row) {
        const Perphl_Partner* view = f8.cpu().GetPeripheralView(row);
        if (view && view->GetPartnerId() == 100) {
            EXPECT_EQ(view->GetModuleOffset(), 0x600);
        }
    }
}

// Construction still completes for sub-type 3: the problem is reported on the screen and the
// target can be used with its small window.
TEST_F(TopCpu32, AnUnknownSubTypeIsReportedAndKeepsAFourByteWindow) {
    Top_Obj_Mgr other;
    fakes::UseScriptDoubles(other);
    // The target is created inside the capture but examined after it, hence the pointer declared
    // out here. It is declared after the manager it refers to, so it is destroyed first.
    std::unique_ptr<Cpu32_Test_Target> target;
    const std::string shown =
        fakes::CaptureScreen([&] { target = std::make_unique<Cpu32_Test_Target>(other, 0, 3); });
    EXPECT_NE(shown.find("Missing target sub-type"), std::string::npos) << shown;
    EXPECT_EQ(target->GetPeripheralSize(), 4u);
}

// Comparison first refreshes a stale side, as the refresh count of b shows. SFC and DFC may differ
// without making two targets unequal. A7 is not listed because it is a view of SSP or USP, which
// are both compared.
TEST_F(TopCpu32, RegisterComparisonCoversTheComparedRegistersOnly) {
    Cpu32_Fixture second;
    Cpu32_Test_Target& a = cpu();
    Cpu32_Test_Target& b = second.cpu();
    b.MakeStale();
    EXPECT_TRUE(Top_Cpu32::CompareRegisters(a, b));
    EXPECT_GE(b.refreshes, 1);
    struct Case {
        int32_t id;
        bool compared;
    };
    std::vector<Case> cases = {{r::REG_PC, true}, {r::REG_VBR, true},  {r::REG_SSP, true}, {r::REG_USP, true},
                               {r::REG_SR, true}, {r::REG_SFC, false}, {r::REG_DFC, false}};
    for (int32_t n = 0; n < 8; ++n) {
        cases.push_back({r::REG_D0 + n, true});
    }
    for (int32_t n = 0; n < 7; ++n) {
        cases.push_back({r::REG_A0 + n, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const uint32_t before = Get(b, c.id);
        Write(b, c.id, c.id == r::REG_SR ? 0x0001 : 0x55);
        EXPECT_EQ(Top_Cpu32::CompareRegisters(a, b), !c.compared);
        // Puts the old value back so that the next case differs from a in one register alone; the
        // second comparison confirms that nothing else was left changed.
        Write(b, c.id, before);
        EXPECT_TRUE(Top_Cpu32::CompareRegisters(a, b));
    }
}

// Memory holds the usual LINK chain: a frame pointer addresses the saved A6 of the caller, and the
// return address lies 4 bytes above it. Until the function has built its frame, A6 still belongs
// to the caller and the return address is on top of the stack, so the answers depend on where the
// PC stands relative to the body start at 0x1004.
TEST_F(TopCpu32, TheStackWalkReadsFramesAndReturnAddresses) {
    Cpu32_Test_Target& target = cpu();
    // A function at 0x1000 whose body starts after its entry (LINK at 0x1000 builds the frame).
    target.hasScope = true;
    target.scopeEntryAddress = 0x1000;
    target.scopeBodyStart = 0x1004;
    target.scopeEndAddress = 0x1040;
    Write(target, r::REG_SR, 0x2000);
    Write(target, r::REG_SSP, 0x3000);
    Write(target, r::REG_A0 + 6, 0x3100);
    target.PokeLong(0x3000, 0x00001234); // pushed by the call
    target.PokeLong(0x3100, 0x00003200); // the caller's A6
    target.PokeLong(0x3104, 0x00005678); // the caller's return address
    target.PokeLong(0x3204, 0x00009ABC);

    Write(target, r::REG_PC, 0x1000);
    EXPECT_EQ(target.vtt_GetPC(), 0x1000);
    EXPECT_EQ(target.vtt_GetFramePointer(), 0x3100);
    EXPECT_EQ(target.vtt_GetReturnAddress(), 0x1234) << "frame not built yet: the long word at A7";
    EXPECT_EQ(target.vtt_GetFramePointerAt(0x1000, 0x3100), 0x3100) << "the current A6";
    EXPECT_EQ(target.vtt_GetFramePointerAt(0x2000, 0x3100), 0x3200) << "another address: the saved A6";

    Write(target, r::REG_PC, 0x1010);
    EXPECT_EQ(target.vtt_GetReturnAddress(), 0x5678) << "inside the body: the long word at A6 + 4";
    // An address inside the body has its frame built, so the walk follows the link stored at
    // 0x3100 to 0x3200.
    EXPECT_EQ(target.vtt_GetFramePointerAt(0x1010, 0x3100), 0x3200);
    uint32_t callerFrame = 0;
    uint32_t address = 0;
    // One call yields both parts of a step up the stack: the return address from 0x3104, as result
    // and as output argument, and the caller's frame from 0x3100.
    EXPECT_EQ(target.vtt_GetCallerFrame(0x3100, callerFrame, address), 0x5678);
    EXPECT_EQ(address, 0x5678u);
    EXPECT_EQ(callerFrame, 0x3200u);

    // A frame in memory that cannot be read ends the walk.
    Write(target, r::REG_A0 + 6, 0x800000);
    fakes::CaptureScreen([&] {
        EXPECT_EQ(target.vtt_GetReturnAddress(), Top_Target::NO_ADDRESS);
        EXPECT_EQ(target.vtt_GetFramePointerAt(0x2000, 0x800000), Top_Target::NO_ADDRESS);
        EXPECT_EQ(target.vtt_GetCallerFrame(0x800000, callerFrame, address), Top_Target::NO_ADDRESS);
    });
    // Both flags start as true, so the checks prove that the call clears them and does not merely
    // leave them alone.
    bool isCall = true;
    bool isBranch = true;
    target.vtt_ClassifyOpcode(0x1000, isCall, isBranch);
    EXPECT_FALSE(isCall);
    EXPECT_FALSE(isBranch);
}

// Ten pairs of a 14-byte MOVE.L and a 2-byte NOP fill 20 lines with the longest and a short form
// side by side. A pair takes 16 bytes, so the last one starts at 0x1000 + 9 * 16 = 0x1090 and its
// NOP at 0x109E.
TEST_F(TopCpu32, TheDumpShowsTwentyLinesHoweverLongTheInstructions) {
    Cpu32_Test_Target& target = cpu();
    std::vector<uint16_t> words;
    for (int i = 0; i < 10; ++i) {
        words.insert(words.end(), {0x23B0, 0x1930, 0x1234, 0x5678, 0x2930, 0x9ABC, 0xDEF0, 0x4E71});
    }
    target.PokeWords(0x1000, words);
    Cpu32_Dump& dump = target.GetDump();
    EXPECT_EQ(dump.GetPartnerId(), 68);
    dump.SetStartAddress(0x1000);
    std::string format = dump.vtp_GetTextFormat();
    int32_t formatLines = 0;
    // Counts the line patterns in the format itself, before any rendering, so a wrong number of
    // lines can be traced to the format or to the text.
    for (size_t at = format.find("%s %s %s\r\n"); at != std::string::npos;
         at = format.find("%s %s %s\r\n", at + 1)) {
        ++formatLines;
    }
    EXPECT_EQ(formatLines, 20);
    std::vector<char> buffer(8192);
    ASSERT_EQ(dump.vtp_RenderText(buffer.data(), buffer.size()), 0);
    const std::string text = buffer.data();
    std::vector<std::string> lines;
    // Collects the text after each line break, so whatever stands before the first break does not
    // become an entry, and the last entry runs to the end of the text.
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
        const size_t next = text.find("\r\n", at + 2);
        lines.push_back(text.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
    }
    ASSERT_EQ(lines.size(), 20u) << text;
    // Seven opcode words overrun the hex column and are shown in full, while the NOP below is
    // padded to its columns.
    EXPECT_EQ(lines[0],
              "1000: 23B0 1930 1234 5678 2930 9ABC DEF0 MOVE.L ($12345678,A0,D1.L*1),($9ABCDEF0,A1,D2.L*1) "
              "Move Data from Source to Destination");
    EXPECT_EQ(lines[1], "100E: 4E71         NOP                  No Operation");
    EXPECT_EQ(lines[18].substr(0, 5), "1090:");
    EXPECT_EQ(lines[19].substr(0, 5), "109E:");
}

} // namespace
