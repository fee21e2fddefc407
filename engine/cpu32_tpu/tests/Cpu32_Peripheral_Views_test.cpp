// The peripheral windows of a CPU32 simulator of each sub-type, rendered as the window renders them:
// each repaint bracketed by the display count, which opens a peripheral-cache scope.

#include "common/Target_Type.h"
#include "engine/cpu32_tpu/Cpu32_Tpu_Targets.h"
#include "engine/cpu32_tpu/Sim_Cpu32.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Script_Double.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/framework/windows/Top_Access_Data.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Memory blocks take a mask with one bit per address space, so this opens the registers to the
// peripheral space alone; 0xFF below opens spaces 0 to 7.
constexpr uint32_t SUPERVISOR_DATA = 1u << Top_Cpu32::PERIPHERAL_SPACE;

struct Sim_Of_Sub_Type {
    // The target type has to be registered before add_target can build it, and the memory can be
    // added only once the target exists. A failure is recorded with ADD_FAILURE because gtest's
    // ASSERT macros cannot be used in a constructor.
    explicit Sim_Of_Sub_Type(int32_t subType) {
        fakes::UseScriptDoubles(manager);
        RegisterCpu32TpuTargets(manager.GetTargetFactory(), Script_Program{});
        if (manager.add_target(target_kind::SIM32, subType, "Cpu") != 0) {
            ADD_FAILURE() << "no target";
            return;
        }
        Mem_Map_Sim& map = *cpu().GetMemMap().vmm_GetSimMap();
        map.AddMemBlockWithStorage(0, 0xFFFF, "Ram", 0xFF);
        const uint32_t base = cpu().GetPeripheralBase();
        // The end address is inclusive, hence the - 1. Base and size come from the target because
        // they differ by sub-type.
        map.AddMemBlockWithStorage(base, base + cpu().GetPeripheralSize() - 1, "Registers", SUPERVISOR_DATA);
    }
    // The cast is to a reference, so a target of another class throws std::bad_cast instead of
    // yielding a null pointer.
    Sim_Cpu32& cpu() { return dynamic_cast<Sim_Cpu32&>(*manager.GetTarget(0)); }

    // Writes a big-endian word straight into the memory map, at a position counted from the
    // peripheral base, without going through a view.
    void PokeWord(uint32_t position, uint16_t value) {
        uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        uint8_t faults[2] = {};
        cpu().GetMemMap().vmm_WriteImage(bytes, 2, Top_Cpu32::PERIPHERAL_SPACE,
                                         cpu().GetPeripheralBase() + position, faults);
    }
    // Reads the memory itself rather than a view's image, so a test sees what really reached the
    // register.
    uint16_t PeekWord(uint32_t position) {
        uint8_t bytes[2] = {};
        uint8_t faults[2] = {};
        cpu().GetMemMap().vmm_ReadImage(cpu().GetPeripheralBase() + position, 2, Top_Cpu32::PERIPHERAL_SPACE,
                                        bytes, faults);
        return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    }
    // The partner of that id among the target's module views.
    Perphl_Partner* View(int32_t partnerId) {
        // A row is null where this sub-type lacks the module, so the result is null too if no row
        // has the id. Tests that need the view dereference the result or assert on it first.
        for (int32_t row = 0; row < CPU32_VIEW_COUNT; ++row) {
            Perphl_Partner* view = cpu().GetPeripheralView(row);
            if (view && view->GetPartnerId() == partnerId) {
                return view;
            }
        }
        return nullptr;
    }

    Top_Obj_Mgr manager;
};

// A window over a partner's format, repainted as the window repaints it.
struct Window {
    Window(Top_Obj_Mgr& manager, Top_Partner& view) : partner(view) {
        Universal_Access_Data* const* fields = nullptr;
        const char* text = nullptr;
        // Starts at -1 so that the check for 0 below proves that the call has set it.
        int32_t flags = -1;
        EXPECT_EQ(view.vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
        EXPECT_EQ(flags, 0);
        data = std::make_unique<Reg_Win_Data>(manager, 0, fields, count, text, 0);
    }
    // The render has to happen between the two count changes. Within them a register is read from
    // memory once and then from the cached image; after the second change the image is no longer
    // used, so the next Repaint sees new register contents.
    std::string Repaint() {
        partner.AdjustDisplayCount(1);
        std::string shown = data->vrwd_Render();
        partner.AdjustDisplayCount(-1);
        return shown;
    }
    Top_Partner& partner;
    int32_t count = 0;
    std::unique_ptr<Reg_Win_Data> data;
};

// Returns the first line that holds the part, without its line end. A part may begin with '\n' to
// tie it to the start of a line, since rfind then finds that same '\n'. On the last line no '\r'
// follows and substr simply runs to the end. A missing part comes back as "<no ...>", so the
// failure message names it.
std::string LineWith(const std::string& shown, const std::string& part) {
    const size_t at = shown.find(part);
    if (at == std::string::npos) {
        return "<no " + part + ">";
    }
    const size_t start = shown.rfind('\n', at);
    const size_t end = shown.find('\r', at);
    return shown.substr(start == std::string::npos ? 0 : start + 1,
                        end - (start == std::string::npos ? 0 : start + 1));
}

TEST(Cpu32PeripheralViews, EachSubTypeGetsItsModulesAtTheirOffsets) {
    // Module offsets of a few views by sub-type; absent where the sub-type lacks the module.
    const std::map<int32_t, std::map<int32_t, int32_t>> expected = {
        {0, {}},
        {5, {{100, 0x100}, {103, 0x300}, {133, 0x000}, {137, 0x000}}},
        {6, {{100, 0x000}, {103, 0x200}, {107, 0x100}, {108, 0x400}, {109, 0x400}}},
        {7, {{100, 0xA00}, {112, 0xB40}, {114, 0x200}, {107, 0xB00}, {108, 0xE00}, {121, 0x400}}},
        {8,
         {{100, 0x600}, {101, 0x600}, {102, 0x600}, {103, 0x800}, {122, 0x000}, {128, 0x080}, {130, 0x100}}},
        {9, {{100, 0xA00}, {113, 0x820}, {108, 0xE00}, {131, 0x000}, {132, 0x000}}},
    };
    // These views need a TPU, so a sub-type must have all three of them or none.
    const std::set<int32_t> tpuViews = {107, 108, 109};
    for (const auto& [subType, offsets] : expected) {
        SCOPED_TRACE(subType);
        Sim_Of_Sub_Type sim(subType);
        std::set<int32_t> present;
        for (int32_t row = 0; row < CPU32_VIEW_COUNT; ++row) {
            if (Perphl_Partner* view = sim.cpu().GetPeripheralView(row)) {
                present.insert(view->GetPartnerId());
            }
        }
        for (const auto& [partner, offset] : offsets) {
            Perphl_Partner* view = sim.View(partner);
            ASSERT_NE(view, nullptr) << partner;
            EXPECT_EQ(view->GetModuleOffset(), offset) << partner;
        }
        namespace st = target_sub_type;
        // The modules table above is only a sample; this condition covers the TPU views and the
        // parameter RAM for each sub-type in it, and the last check says that the default sub-type
        // alone has no views.
        const bool tpu = subType == st::MC68332 || subType == st::MC68336 || subType == st::MC68376;
        for (int32_t id : tpuViews) {
            EXPECT_EQ(present.count(id) == 1, tpu) << id;
        }
        EXPECT_EQ(sim.cpu().GetTpuParRam() != nullptr, tpu);
        EXPECT_EQ(present.empty(), subType == st::DEFAULT);
    }
}

TEST(Cpu32PeripheralViews, RowsWithoutAFormatRepeatTheRowAboveAndCarryTheirModuleOffset) {
    // SIM - Main defines its format on the sub-type 6 row; the other sub-types' rows repeat it.
    for (int32_t subType : {5, 6, 7, 8, 9}) {
        SCOPED_TRACE(subType);
        Sim_Of_Sub_Type sim(subType);
        Perphl_Partner* view = sim.View(100);
        ASSERT_NE(view, nullptr);
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* text = nullptr;
        // Preset to a wrong value, as in Window, though here the count and text are what is
        // checked.
        int32_t flags = -1;
        ASSERT_EQ(view->vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
        EXPECT_EQ(count, 45);
        EXPECT_EQ(std::string(text).substr(0, 8), "SIMCR   ");
        // A field's argument has the module offset in its upper half. The formats are shared
        // between sub-types, so this shows that each target's fields carry their own module:
        // 0x0A000004 for SYNCR on sub-type 7, 0x00000004 on sub-type 6.
        const uint32_t module = static_cast<uint32_t>(view->GetModuleOffset()) << 16;
        EXPECT_EQ(fields[0]->argument, module | 0x00);  // SIMCR
        EXPECT_EQ(fields[9]->argument, module | 0x04);  // SYNCR
        EXPECT_EQ(fields[21]->argument, module | 0x07); // RSR
        EXPECT_EQ(fields[43]->argument, module | 0x24); // PITR's period
        EXPECT_EQ(view->GetCacheKind(), Top_Cpu32::CACHE_KIND_PERIPHERAL);
        EXPECT_STREQ(view->vtp_GetTitle(Partner_View{}), "SIM - Main");
    }
    // Starts at 1 because row 0 has nothing above it. The raw table tells whether a row lacks a
    // format, and Cpu32ViewFormat gives the resolved one. Comparing with the resolved row above
    // also covers several empty rows in succession.
    for (int32_t row = 1; row < CPU32_VIEW_COUNT; ++row) {
        const Cpu32_View_Row& above = Cpu32ViewFormat(row - 1);
        const Cpu32_View_Row& here = Cpu32ViewFormat(row);
        if (!g_cpu32ViewTable[static_cast<size_t>(row)].fields && here.partnerId == above.partnerId) {
            EXPECT_EQ(here.fields, above.fields) << row;
            EXPECT_EQ(here.fieldCount, above.fieldCount) << row;
        }
    }
}

TEST(Cpu32PeripheralViews, SimMainShowsTheClockAndCountsOneMissPerRegister) {
    Sim_Of_Sub_Type sim(7);
    constexpr uint32_t SIM = 0xA00;
    sim.PokeWord(SIM + 0x00, 0x40CF);
    // The usual 0x7F00 for 16,777,216 Hz plus bit 3, which the view shows as SLOCK.
    sim.PokeWord(SIM + 0x04, 0x7F08);
    sim.PokeWord(SIM + 0x06, 0x0080); // RSR: external reset
    sim.PokeWord(SIM + 0x20, 0x0070); // SYPCR: 2**24 crystal periods
    sim.PokeWord(SIM + 0x22, 0x0640);
    sim.PokeWord(SIM + 0x24, 0x0001);
    Window window(sim.manager, *sim.View(100));
    // The counters run on for the life of the target, so the test works with differences from
    // here.
    const int32_t misses = sim.cpu().GetCacheMisses();
    const int32_t hits = sim.cpu().GetCacheHits();
    const std::string shown = window.Repaint();
    // SIMCR, SYNCR, RSR, SYPCR, PICR and PITR: each read once from memory, then from the image.
    EXPECT_EQ(sim.cpu().GetCacheMisses() - misses, 6);
    // 6 misses and 38 hits make 44 counted reads in one repaint, for six registers.
    EXPECT_EQ(sim.cpu().GetCacheHits() - hits, 38);
    EXPECT_EQ(LineWith(shown, "SIMCR"), "SIMCR   40CF  | EXOFF  F..F | The CLKOUT pin is driven  ");
    EXPECT_EQ(LineWith(shown, "| MM "),
              "              | MM     6..6 | The module registers start at $FFF000");
    EXPECT_EQ(LineWith(shown, "| IARB "),
              "              | IARB   3..0 | The interrupt arbitration number is F");
    EXPECT_EQ(LineWith(shown, "| Y "),
              "              | Y      D..8 | The counter modulus is 3F, the system clock 16 MHz + 777216 Hz");
    EXPECT_EQ(LineWith(shown, "| SLOCK "), "              | SLOCK  3..3 | The synthesizer is LOCKED    ");
    EXPECT_EQ(LineWith(shown, "| EXT "), "RSR     80    | EXT    7..7 | External reset:         YES");
    // 2**15 * 512 = 2**24 crystal periods at 32768 Hz are 512 seconds. Only part of the line is
    // compared, as with the other times below.
    EXPECT_NE(LineWith(shown, "| SWT ").find("2**15 (x 512 if SWP): timeout 512,000,000.000 us"),
              std::string::npos)
        << shown;
    EXPECT_EQ(LineWith(shown, "| PIRQL "),
              "PICR    0640  | PIRQL  A..8 | The periodic interrupt request level is 6");
    EXPECT_EQ(LineWith(shown, "| PIV "), "              | PIV    7..0 | The periodic interrupt vector is 40");
    EXPECT_NE(LineWith(shown, "| PITM ").find("modulus is 01: period 244.141 us"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("crystal frequency of 32768 Hz"), std::string::npos) << shown;
    // A second repaint opens a new scope and reads the registers again.
    window.Repaint();
    // Counted from the same starting point: six misses for each of the two repaints.
    EXPECT_EQ(sim.cpu().GetCacheMisses() - misses, 12);
}

TEST(Cpu32PeripheralViews, TwoReadsOfARegisterInOneRepaintAreOneMissAndOneHit) {
    Sim_Of_Sub_Type sim(9);
    Perphl_Partner& view = *sim.View(100);
    // Opens the scope by hand, without a window, so that the two reads below are the only accesses
    // counted. The first fills the image and the second is served from it.
    view.AdjustDisplayCount(1);
    const int32_t misses = sim.cpu().GetCacheMisses();
    const int32_t hits = sim.cpu().GetCacheHits();
    for (int i = 0; i < 2; ++i) {
        Setting_Access_Data request(cpu32_reg::PERIPHERAL_16, 0);
        // SYNCR of sub-type 9, whose SIM lies at 0xA00.
        request.address = (0xA00u << 16) | 0x04;
        sim.cpu().vtt_SettingxAccess(request);
    }
    view.AdjustDisplayCount(-1);
    EXPECT_EQ(sim.cpu().GetCacheMisses() - misses, 1);
    EXPECT_EQ(sim.cpu().GetCacheHits() - hits, 1);
}

TEST(Cpu32PeripheralViews, TheTpuRamWindowIsItsTemplateExactly) {
    Sim_Of_Sub_Type sim(6);
    // 0x8100 sets bit 15 (STOP) and bit 8 (RASP), and 0x0108 at 0x104 is the base 0x010800 with
    // RAMDS clear.
    sim.PokeWord(0x100, 0x8100);
    sim.PokeWord(0x104, 0x0108);
    Window window(sim.manager, *sim.View(107));
    EXPECT_EQ(window.count, 6);
    // The template has six pairs of percent signs, one for each field, in the order in which the
    // fields are numbered. The edit test below depends on that order for fields 4 and 5.
    EXPECT_STREQ(window.data->GetTemplate(),
                 "TRAMMCR %00%  | STOP   F..F | TPURAM Module is %%\r\n"
                 "              | RASP   8..8 | TPURAM array is accessible at the %% priviledge level\r\n"
                 "TRAMBAR %00%  | ADDR   F..3 | TPURAM array base address is %0000%\r\n"
                 "              | RAMDS  0..0 | TPURAM array is %%\r\n");
    EXPECT_EQ(window.Repaint(),
              "TRAMMCR 8100  | STOP   F..F | TPURAM Module is stopped\r\n"
              "              | RASP   8..8 | TPURAM array is accessible at the supervisor   "
              "priviledge level\r\n"
              "TRAMBAR 0108  | ADDR   F..3 | TPURAM array base address is 010800\r\n"
              "              | RAMDS  0..0 | TPURAM array is enabled \r\n");
}

TEST(Cpu32PeripheralViews, TheHostInterfaceShowsEachChannelInItsColumn) {
    // Channel F is the leftmost column and channel 0 the rightmost. CFSR0 holds channels F to C in
    // four bits each, so 0xA000 is function A in channel F. Priorities take two bits each: 0x4000
    // is 01, low, for channel F, and 0x000B is 10 then 11, mid for channel 1 and high for channel
    // 0.
    Sim_Of_Sub_Type sim(7);
    constexpr uint32_t TPU = 0xE00;
    sim.PokeWord(TPU + 0x0C, 0xA000); // CFSR0: channel F
    sim.PokeWord(TPU + 0x12, 0x0003); // CFSR3: channel 0
    sim.PokeWord(TPU + 0x1C, 0x4000); // CPR0: channel F low
    sim.PokeWord(TPU + 0x1E, 0x000B); // CPR1: channel 1 mid, channel 0 high
    sim.PokeWord(TPU + 0x18, 0x0002); // HSRR0: channel 8
    sim.PokeWord(TPU + 0x20, 0x8001); // CISR
    Window window(sim.manager, *sim.View(109));
    EXPECT_EQ(window.count, 108);
    const std::string shown = window.Repaint();
    EXPECT_EQ(LineWith(shown, "CFSR"),
              "CFSR     A    0    0    0    0    0    0    0    0    0    0    0    0    0    0    3"
              "     A000 0000 0000 0003");
    EXPECT_EQ(LineWith(shown, "CPR"),
              "CPR      low  off  off  off  off  off  off  off  off  off  off  off  off  off  mid HIGH"
              "   4000 000B");
    // The label takes 9 characters and each column 5, so 47 characters reach just past channel 8,
    // the eighth column.
    EXPECT_EQ(LineWith(shown, "HSRR").substr(0, 47), "HSRR     00   00   00   00   00   00   00   10 ");
    EXPECT_EQ(LineWith(shown, "CISR"),
              "CISR     1    0    0    0    0    0    0    0    0    0    0    0    0    0    0    1"
              "     8001");
}

TEST(Cpu32PeripheralViews, DerivedValuesShowInTheirViews) {
    // GPT of an MC68331: PPR 3, channel A slow at width 0x80, channel B fast at width 0x40.
    Sim_Of_Sub_Type gpt(5);
    // Without a system clock the times in the PWM view would not be valid. The SIM's offset is
    // asked of the target because it varies by sub-type.
    gpt.PokeWord(gpt.cpu().GetSimOffset() + 4, 0x7F00);
    // Bits 6..4 are 3, so the prescaler is 2**4 = 16 clocks. Bit 3 makes channel A slow, 32768
    // counts instead of 256, and channel B stays fast. The widths in the next word are 0x80 of 256
    // for A, 50 percent, and 0x40 for B, 25 percent.
    gpt.PokeWord(0x24, 0x0038);
    gpt.PokeWord(0x26, 0x8040);
    const std::string pwm = Window(gpt.manager, *gpt.View(137)).Repaint();
    EXPECT_NE(LineWith(pwm, "PWM-A").find("slow   32768 "), std::string::npos) << pwm;
    EXPECT_NE(LineWith(pwm, "PWM-A").find("80 = 50 percent"), std::string::npos) << pwm;
    EXPECT_NE(LineWith(pwm, "PWM-B").find("fast     256 "), std::string::npos) << pwm;
    EXPECT_NE(LineWith(pwm, "PWM-B").find("40 = 25 percent"), std::string::npos) << pwm;
    EXPECT_NE(pwm.find("PPR=3; PWM CNT input is "), std::string::npos) << pwm;
    EXPECT_TRUE(LineWith(pwm, "PPR=").ends_with(" ns or Fsys/16")) << pwm;
    // QADC of an MC68336, multiplexed: command word 0 names channel 16, word 1 channel 17.
    Sim_Of_Sub_Type qadc(7);
    qadc.PokeWord(0x200 + 0x0A, 0x8000);
    qadc.PokeWord(0x200 + 0x30, 0x0010);
    qadc.PokeWord(0x200 + 0x32, 0x0011);
    const std::string channels = Window(qadc.manager, *qadc.View(116)).Repaint();
    // The leading '\n' makes sure that 00 is the row number and not digits from the middle of
    // another row.
    EXPECT_NE(LineWith(channels, "\n00  0010").find(" 10 PQB.2 - AN16 (ANy)    "), std::string::npos)
        << channels;
    EXPECT_NE(LineWith(channels, "\n01  0011").find(" 11 PQB.3 - AN17 (ANz)    "), std::string::npos)
        << channels;
    EXPECT_NE(channels.find("\r\n27  0000"), std::string::npos) << channels;
}

TEST(Cpu32PeripheralViews, AFieldEditedInAViewReachesTheRegisterAndReadsBack) {
    Sim_Of_Sub_Type sim(6);
    Window window(sim.manager, *sim.View(107));
    window.Repaint();
    // RAMDS (field 5), then the base address (field 4), written as the window writes an edited field.
    window.partner.AdjustDisplayCount(1);
    UInt128 value;
    // word[3] is the least significant word of the 128-bit value.
    value.word[3] = 1;
    window.data->GetField(5).vuad_WriteValue(value);
    window.partner.AdjustDisplayCount(-1);
    EXPECT_EQ(sim.PeekWord(0x104), 0x0001u);
    EXPECT_NE(window.Repaint().find("TPURAM array is disabled"), std::string::npos);
    window.partner.AdjustDisplayCount(1);
    // The view shifts the address right by 8 before storing it, so 0x30800 becomes 0x0308. The
    // write replaces the whole register, which also clears the RAMDS bit set by the first edit.
    value.word[3] = 0x30800;
    window.data->GetField(4).vuad_WriteValue(value);
    window.partner.AdjustDisplayCount(-1);
    EXPECT_EQ(sim.PeekWord(0x104), 0x0308u);
    EXPECT_NE(window.Repaint().find("TRAMBAR 0308  | ADDR   F..3 | TPURAM array base address is 030800"),
              std::string::npos);
}

TEST(Cpu32PeripheralViews, AFieldOutsideItsWindowIsNotValidAndTheRestStillShows) {
    // The SIM views of sub-type 7 (module offset 0xA00) over a 1536-byte MC68332 window.
    Sim_Of_Sub_Type sim(6);
    const Cpu32_View_Row& simMain = Cpu32ViewFormat(0);
    // A view made by hand from row 0's format with a module offset of 0x5F0. The window ends at
    // 0x5FF, so SIMCR at 0x5F0 is inside and PITR at 0x5F0 + 0x24 = 0x614 is not.
    Perphl_Partner stray(sim.manager, 0, 100, 0x5F0, simMain.fieldCount, simMain.fields, simMain.layout,
                         "SIM - Main");
    sim.PokeWord(0x5F0, 0x1234);
    Window window(sim.manager, stray);
    std::string shown;
    // The access outside the window reports to the screen, so the output is captured to check it.
    // The other fields must still be rendered, with a dash in place of the value that could not be
    // read.
    const std::string screen = fakes::CaptureScreen([&] { shown = window.Repaint(); });
    EXPECT_NE(screen.find("offset > size"), std::string::npos) << screen;
    EXPECT_EQ(LineWith(shown, "SIMCR").substr(0, 13), "SIMCR   1234 ");
    // PITR lies at 0x614, outside the window.
    EXPECT_EQ(LineWith(shown, "PITR").substr(0, 14), "PITR     -    ") << shown;
}

TEST(Cpu32PeripheralViews, TheParameterRamShowsSixteenChannelsOfEightWords) {
    // Sub-type and TPU module offset: 1024 is 0x400 and 3584 is 0xE00. The parameter RAM starts
    // 0x100 into the module.
    for (const auto& [subType, module] : std::map<int32_t, uint32_t>{{6, 1024}, {7, 3584}, {9, 3584}}) {
        SCOPED_TRACE(subType);
        Sim_Of_Sub_Type sim(subType);
        Cpu32_Tpu_Par_Ram& ram = *sim.cpu().GetTpuParRam();
        EXPECT_EQ(ram.GetPartnerId(), 110);
        EXPECT_EQ(ram.GetSubType(), subType);
        EXPECT_EQ(ram.GetCacheKind(), Top_Cpu32::CACHE_KIND_PERIPHERAL);
        Window window(sim.manager, ram);
        ASSERT_EQ(window.count, 128);
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* text = nullptr;
        int32_t flags = 0;
        ram.vtp_GetWindowFormat(fields, count, text, flags, 0);
        for (int32_t n = 0; n < 128; ++n) {
            // Fields run through the words in order, two bytes apart: n = 87 is channel A, word 7,
            // at 0x100 + 0xAE.
            EXPECT_EQ(fields[n]->argument, (module << 16) + 0x100 + 2 * static_cast<uint32_t>(n)) << n;
            EXPECT_EQ(fields[n]->settingId, cpu32_reg::PERIPHERAL_16);
            // The steps link the fields in a ring. Going back from field 0 by -127 leads to field
            // 127, and going forward from 127 by -127 leads to field 0; elsewhere both steps are
            // 1.
            EXPECT_EQ(fields[n]->backStep, n == 0 ? -127 : 1);
            EXPECT_EQ(fields[n]->forwardStep, n == 127 ? -127 : 1);
        }
        sim.PokeWord(module + 0x100, 0x1111);
        sim.PokeWord(module + 0x100 + 0xAE, 0xABCD); // channel A, word 7
        sim.PokeWord(module + 0x1FE, 0xFFFE);        // channel F, word 7
        const std::string shown = window.Repaint();
        // A row is 46 characters; with the line end and the start of row 1 that makes 51.
        EXPECT_EQ(shown.substr(0, 51), "0  1111 0000  0000 0000   0000 0000  0000 0000\r\n1  ");
        EXPECT_NE(shown.find("\r\nA  0000 0000  0000 0000   0000 0000  0000 ABCD\r\n"), std::string::npos)
            << shown;
        EXPECT_TRUE(shown.ends_with("\r\nF  0000 0000  0000 0000   0000 0000  0000 FFFE")) << shown;
    }
}

TEST(Cpu32PeripheralViews, TheInstrumentationWindowShowsTheCacheCountsOnTheSimulator) {
    Sim_Of_Sub_Type sim(7);
    Cpu32_Instrmnt& counts = *sim.cpu().GetInstrumentation();
    EXPECT_STREQ(counts.vtp_GetTitle(Partner_View{}), "BDM Instrumentation");
    Window window(sim.manager, counts);
    ASSERT_EQ(window.count, 27);
    std::string layout = window.data->GetTemplate();
    EXPECT_TRUE(
        layout.starts_with("                  Reads     Writes\r\nAll Registers:   %000000%  %000000%\r\n"));
    EXPECT_TRUE(layout.ends_with("Step:            %000000%\r\nPort I/O's:   %%\r\n"));
    // Repaints another view first, so that there are hits to show; zeros would prove little.
    Window(sim.manager, *sim.View(100)).Repaint();
    ASSERT_GT(sim.cpu().GetCacheHits(), 0);
    const std::string shown = window.Repaint();
    char hits[64];
    // The counters are read after the window was rendered. The match therefore also shows that
    // painting this window does not change the counts it displays.
    std::snprintf(hits, sizeof hits, "Peripheral Hit:  %06X\r\nPeripheral Miss: %06X\r\n",
                  sim.cpu().GetCacheHits(), sim.cpu().GetCacheMisses());
    EXPECT_NE(shown.find(hits), std::string::npos) << shown;
    // The cable's counts are not there on the simulator.
    EXPECT_EQ(LineWith(shown, "Step:"), "Step:              -   ") << shown;
    EXPECT_EQ(LineWith(shown, "All Registers:"), "All Registers:     -       -   ") << shown;
}

} // namespace

namespace {

TEST(Cpu32PeripheralViews, EveryBuiltViewOfEverySubTypeRenders) {
    for (int32_t subType : {5, 6, 7, 8, 9}) {
        SCOPED_TRACE(subType);
        Sim_Of_Sub_Type sim(subType);
        // Sets up the clock, as otherwise fields that derive a time would not be valid.
        sim.PokeWord(sim.cpu().GetSimOffset() + 4, 0x7F00);
        for (int32_t row = 0; row < CPU32_VIEW_COUNT; ++row) {
            Perphl_Partner* view = sim.cpu().GetPeripheralView(row);
            const Cpu32_View_Row& format = Cpu32ViewFormat(row);
            // Skips modules that this sub-type lacks and rows with no format even after resolving.
            if (!view || !format.fields) {
                continue;
            }
            SCOPED_TRACE(format.title);
            Window window(sim.manager, *view);
            EXPECT_EQ(window.count, format.fieldCount);
            std::string screen;
            std::string shown;
            screen = fakes::CaptureScreen([&] { shown = window.Repaint(); });
            // Empty output means that no field complained, for example about an address outside
            // the window.
            EXPECT_EQ(screen, "");
            EXPECT_FALSE(shown.empty());
            // Set this environment variable to print the rendered views and look through them by
            // eye; it changes nothing in the checks.
            if (std::getenv("CPU32_SHOW_VIEWS")) {
                std::printf("==== %d %s\n%s\n", subType, format.title, shown.c_str());
            }
        }
    }
}

} // namespace
