#include "ETpuSimFixture.h"

#include "engine/etpu/sim/ETpu_View_Partners.h"
#include "engine/framework/Tpu_Vector.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace etpu_sim_test;

class ETpuViews : public ETpuSim {
protected:
    struct Format {
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* text = nullptr;
        int32_t option = -1;
    };
    static Format FormatOf(Top_Partner& view, uint32_t selection = 0) {
        Format f;
        EXPECT_EQ(view.vtp_GetWindowFormat(f.fields, f.count, f.text, f.option, selection), 0);
        return f;
    }
    // The rows of a view that read the host-register word at the offset.
    static std::vector<const Universal_Access_Data*> RowsAt(const Format& f, uint32_t offset) {
        std::vector<const Universal_Access_Data*> rows;
        for (int32_t i = 0; i < f.count; ++i) {
            if (f.fields[i]->settingId == 667 && f.fields[i]->argument == offset) {
                rows.push_back(f.fields[i]);
            }
        }
        return rows;
    }
    // Gives the channel the name, or none.
    static void RenameChannel(ETpu_Sim_Target& t, int32_t channel, const char* name) {
        char old[256] = {};
        while (t.vtt_GetPinName(channel, old, sizeof old) == 0) {
            ASSERT_EQ(t.vtt_GetVector()->RemoveNodeName(old), 0) << old;
        }
        if (name) {
            t.vtt_GetVector()->AddNodeName(name, channel, 1);
        }
    }
};

TEST_F(ETpuViews, EveryEngineHasTheSevenViewsWithTheirKindsAndOptions) {
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    for (const char* name : {"A", "B"}) {
        ETpu_View_Partners& v = Engine(name).Views();
        const bool engineA = name[0] == 'A';
        struct Expected {
            ETpu_View_Partner* view;
            int32_t kind, count, option;
        };
        const Expected views[] = {
            {&v.config, 40, 51, 0}, {&v.timers, 42, 55, 0}, {&v.host, 43, 416, 1}, {&v.scheduler, 44, 193, 1},
            {&v.au, 45, 48, 0},     {&v.hidden, 46, 8, 0},  {&v.chan, 47, 67, 0},
        };
        for (const Expected& e : views) {
            SCOPED_TRACE(std::string(name) + " kind " + std::to_string(e.kind));
            EXPECT_EQ(e.view->GetPartnerId(), e.kind);
            EXPECT_TRUE(e.view->IsRegistered());
            EXPECT_EQ(e.view->ShowsEngineA(), engineA);
            const Format f = FormatOf(*e.view);
            EXPECT_EQ(f.count, e.count);
            EXPECT_EQ(f.option, e.option);
            ASSERT_NE(f.text, nullptr);
            size_t percents = 0;
            for (const char* c = f.text; *c; ++c) {
                percents += *c == '%';
            }
            EXPECT_EQ(percents, 2u * static_cast<size_t>(f.count)) << "one '%' pair per field";
        }
    }
}

TEST_F(ETpuViews, EngineBsTablesReadEngineBsRegisters) {
    struct Case {
        uint32_t argument, bitShift;
        int32_t setting;
        uint32_t movedArgument, movedBit;
    };
    const Case cases[] = {
        {0, 27, 667, 0, 26},     {0, 25, 667, 0, 24},   {0, 0, 667, 0, 0}, // GTBE is the module's
        {0, 26, 667, 0, 26},     {20, 0, 667, 24, 0},   {32, 29, 667, 64, 29},     {44, 31, 667, 76, 31},
        {512, 5, 667, 516, 5},   {528, 0, 667, 532, 0}, {544, 0, 667, 548, 0},     {560, 0, 667, 564, 0},
        {576, 0, 667, 580, 0},   {592, 0, 667, 596, 0}, {1024, 28, 667, 2048, 28}, {2047, 0, 667, 3071, 0},
        {2048, 0, 667, 2048, 0}, {16, 0, 667, 16, 0},   // the off-range data word is shared
        {20, 27, 510, 20, 27},   {512, 0, 419, 512, 0}, // a channel or index, not an offset
    };
    for (const Case& c : cases) {
        Universal_Access_Data row;
        row.settingId = c.setting;
        row.argument = c.argument;
        row.bitShift = c.bitShift;
        MoveRowToEngineB(row);
        EXPECT_EQ(row.argument, c.movedArgument) << c.argument << " bit " << c.bitShift;
        EXPECT_EQ(row.bitShift, c.movedBit) << c.argument << " bit " << c.bitShift;
    }

    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    const Format hostA = FormatOf(Engine("A").Views().host);
    const Format hostB = FormatOf(Engine("B").Views().host);
    EXPECT_EQ(RowsAt(hostA, 512).size(), 32u);
    EXPECT_EQ(RowsAt(hostB, 512).size(), 0u);
    EXPECT_EQ(RowsAt(hostB, 516).size(), 32u);
    EXPECT_EQ(RowsAt(hostB, 0x800 + 16 * 7).size(), 4u) << "CFSR, CPR, entry and direction of channel 7";
    EXPECT_NE(hostA.fields, hostB.fields) << "each engine has its own copy";
    const Format configB = FormatOf(Engine("B").Views().config);
    std::set<uint32_t> mcrBits;
    for (const Universal_Access_Data* row : RowsAt(configB, 0)) {
        mcrBits.insert(row->bitShift);
    }
    EXPECT_EQ(mcrBits, (std::set<uint32_t>{26, 24}));
}

TEST_F(ETpuViews, ChannelTablesAreBuiltOncePerChannelAndCarryTheChannel) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Chan& chan = Engine().Views().chan;
    std::vector<const ETpu_Field_Table*> seen;
    for (uint32_t selection : {0x00u, 0x07u, 0x1Fu, 0x25u, 0x20u}) {
        const Format f = FormatOf(chan, selection);
        const int32_t n = ETpu_Chan::ChannelOf(selection);
        EXPECT_EQ(n, selection & 0x20u ? 32 : static_cast<int32_t>(selection));
        const ETpu_Field_Table& table = ETpu_Chan::ChannelTable(n);
        EXPECT_EQ(f.fields, table.Pointers());
        for (int32_t i = 0; i < f.count; ++i) {
            EXPECT_EQ(f.fields[i]->argument, static_cast<uint32_t>(n)) << "row " << i;
            EXPECT_EQ(f.fields[i]->index, static_cast<uint32_t>(n)) << "row " << i;
        }
    }
    // Another engine and other threads get the same tables.
    ETpu_Chan other(manager, Engine().GetTargetIndex(), false);
    EXPECT_EQ(FormatOf(other, 9).fields, FormatOf(chan, 9).fields);
    std::vector<const ETpu_Field_Table*> fromThreads(33);
    std::vector<std::thread> threads;
    for (int32_t n = 0; n <= 32; ++n) {
        threads.emplace_back([&fromThreads, n] { fromThreads[n] = &ETpu_Chan::ChannelTable(n); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int32_t n = 0; n <= 32; ++n) {
        EXPECT_EQ(fromThreads[n], &ETpu_Chan::ChannelTable(n));
        for (int32_t m = 0; m < n; ++m) {
            EXPECT_NE(fromThreads[n], fromThreads[m]);
        }
    }
}

TEST_F(ETpuViews, TheChannelTitleNamesThePinOrTheChannel) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& t = Engine();
    RenameChannel(t, 7, nullptr);
    RenameChannel(t, 3, "crank");
    const std::string longName(80, 'n');
    RenameChannel(t, 12, (longName + "tail").c_str());
    const std::string prefix = " Channel Logic:   ";
    struct Case {
        uint32_t flags;
        std::string title;
    };
    const Case cases[] = {
        {0x25, prefix + "Ch X [Active] @ 32"},
        {0x20, prefix + "Ch X [Active] @ 32"},
        {0x07, prefix + "7 @ 7"},
        {0x03, prefix + "crank @ 3"},
        {0x0C, prefix + longName.substr(0, 63 - prefix.size() - 5) + " @ 12"},
    };
    ETpu_Chan& chan = t.Views().chan;
    for (const Case& c : cases) {
        Partner_View view;
        view.flags = c.flags;
        const std::string title = chan.vtp_GetTitle(view);
        EXPECT_EQ(title, c.title) << c.flags;
        EXPECT_LT(title.size(), ETpu_Chan::TITLE_SIZE);
    }
}

} // namespace
