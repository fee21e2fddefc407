/*
 * Checks the register views of simulated eTPU engines at three levels: the format a view hands
 * out, the text rendered from it, and an edit that goes back into a register. A format is a field
 * array, a count and a template; Reg_Win_Data joins it with a target index to read or write that
 * engine. The helpers in ETpuViews fetch and search formats, while ETpuViewText first builds a
 * two-engine system and loads known values into it. Its tests then compare rendered lines with
 * text worked out from those values. The two engines get different values on purpose, so a view
 * that reads the wrong engine shows up.
 */
#include "ETpuSimFixture.h"

#include "engine/etpu/sim/ETpu_View_Partners.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/windows/Reg_Win_Data.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace etpu_sim_test;

class ETpuViews : public ETpuSim {
protected:
    // Takes the results of vtp_GetWindowFormat. The pointers are borrowed from the view, so
    // nothing here frees them. The option starts at -1, which differs from the 0 and 1 the tests
    // expect, so a view that leaves it unset fails.
    struct Format {
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* text = nullptr;
        int32_t option = -1;
    };
    // The selection picks the channel in the channel view; the other views are asked with 0. A
    // failing call is recorded, but the defaults still come back, so callers that go on to read
    // the text check it for null first.
    static Format FormatOf(Top_Partner& view, uint32_t selection = 0) {
        Format f;
        EXPECT_EQ(view.vtp_GetWindowFormat(f.fields, f.count, f.text, f.option, selection), 0);
        return f;
    }
    // The rows of a view that read the host-register word at the offset.
    static std::vector<const Universal_Access_Data*> RowsAt(const Format& f, uint32_t offset) {
        std::vector<const Universal_Access_Data*> rows;
        for (int32_t i = 0; i < f.count; ++i) {
            // Both parts of the test are needed: the argument is a register offset only for
            // MEMORY_32. For a setting such as ETPU_CHANNEL_HISTORY the same number is a channel
            // or an index and must not count as a hit.
            if (f.fields[i]->settingId == setting_id::MEMORY_32 && f.fields[i]->argument == offset) {
                rows.push_back(f.fields[i]);
            }
        }
        return rows;
    }
    // Gives the channel the name, or none.
    static void RenameChannel(ETpu_Sim_Target& t, int32_t channel, const char* name) {
        char old[256] = {};
        // A channel can carry more than one name, so names are removed until the lookup fails. The
        // assertion leaves the helper if a removal fails; otherwise the same name would be found
        // again without end.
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
        // The columns are the view, its kind, its number of fields and its option. A field added
        // to or taken from a table means changing the count here as well as the template.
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
            // A field is marked by an opening and a closing '%', so 51 fields need 102 signs. A
            // '%' meant as plain text would break this count and would also shift the pairing of
            // the fields after it.
            size_t percents = 0;
            for (const char* c = f.text; *c; ++c) {
                percents += *c == '%';
            }
            EXPECT_EQ(percents, 2u * static_cast<size_t>(f.count)) << "one '%' pair per field";
        }
    }
}

// The table fixes the mapping from engine A's registers to engine B's. At offset 0, bits 27 and 25
// move down by one and bits 26 and 0 stay. Offset 20 moves by 4, 32 and 44 by 32, and the channel
// bit registers from 512 by 4. The channel area from 1024 to 2047 moves by 1024. Offset 2048 is
// the boundary case: it is engine B's already and must not move again.
TEST_F(ETpuViews, EngineBsTablesReadEngineBsRegisters) {
    struct Case {
        uint32_t argument, bitShift;
        int32_t setting;
        // The expected argument and bit after the move. Rows that must stay put repeat their input
        // values here, so they are checked in the same way as the others.
        uint32_t movedArgument, movedBit;
    };
    const Case cases[] = {
        {0, 27, setting_id::MEMORY_32, 0, 26},
        {0, 25, setting_id::MEMORY_32, 0, 24},
        {0, 0, setting_id::MEMORY_32, 0, 0}, // GTBE is the module's
        {0, 26, setting_id::MEMORY_32, 0, 26},
        {20, 0, setting_id::MEMORY_32, 24, 0},
        {32, 29, setting_id::MEMORY_32, 64, 29},
        {44, 31, setting_id::MEMORY_32, 76, 31},
        {512, 5, setting_id::MEMORY_32, 516, 5},
        {528, 0, setting_id::MEMORY_32, 532, 0},
        {544, 0, setting_id::MEMORY_32, 548, 0},
        {560, 0, setting_id::MEMORY_32, 564, 0},
        {576, 0, setting_id::MEMORY_32, 580, 0},
        {592, 0, setting_id::MEMORY_32, 596, 0},
        {1024, 28, setting_id::MEMORY_32, 2048, 28},
        {2047, 0, setting_id::MEMORY_32, 3071, 0},
        {2048, 0, setting_id::MEMORY_32, 2048, 0},
        {16, 0, setting_id::MEMORY_32, 16, 0}, // the off-range data word is shared
        {20, 27, setting_id::ETPU_MATCH_A, 20, 27},
        {512, 0, setting_id::ETPU_CHANNEL_HISTORY, 512, 0}, // a channel or index, not an offset
    };
    for (const Case& c : cases) {
        Universal_Access_Data row;
        row.settingId = c.setting;
        row.argument = c.argument;
        row.bitShift = c.bitShift;
        // The row is changed in place, so a fresh one is filled for each case. The argument and
        // the bit are checked separately because some cases move one and keep the other.
        MoveRowToEngineB(row);
        EXPECT_EQ(row.argument, c.movedArgument) << c.argument << " bit " << c.bitShift;
        EXPECT_EQ(row.bitShift, c.movedBit) << c.argument << " bit " << c.bitShift;
    }

    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    const Format hostA = FormatOf(Engine("A").Views().host);
    const Format hostB = FormatOf(Engine("B").Views().host);
    // One row per channel reads offset 512 in engine A. In engine B the same 32 rows must all be
    // at 516, and the zero count at 512 shows that none was left behind.
    EXPECT_EQ(RowsAt(hostA, 512).size(), 32u);
    EXPECT_EQ(RowsAt(hostB, 512).size(), 0u);
    EXPECT_EQ(RowsAt(hostB, 516).size(), 32u);
    // A channel takes 16 bytes, so channel 7 of engine B starts at 2048 + 112 = 2160. Four rows
    // read different bits of that one word.
    EXPECT_EQ(RowsAt(hostB, 0x800 + 16 * 7).size(), 4u) << "CFSR, CPR, entry and direction of channel 7";
    EXPECT_NE(hostA.fields, hostB.fields) << "each engine has its own copy";
    const Format configB = FormatOf(Engine("B").Views().config);
    // A set, because only the distinct bits matter and not how many rows read them. Bits 26 and 24
    // are where the table above sends 27 and 25.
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
    // Bit 0x20 selects the active channel, whatever the low five bits hold, so 0x25 and 0x20 both
    // give table 32. Without that bit the selection is the channel number itself, from 0 to 31.
    for (uint32_t selection : {0x00u, 0x07u, 0x1Fu, 0x25u, 0x20u}) {
        const Format f = FormatOf(chan, selection);
        const int32_t n = ETpu_Chan::ChannelOf(selection);
        EXPECT_EQ(n, selection & 0x20u ? 32 : static_cast<int32_t>(selection));
        const ETpu_Field_Table& table = ETpu_Chan::ChannelTable(n);
        // Comparing addresses, not contents, proves that the view hands out the shared table and
        // not a copy of it.
        EXPECT_EQ(f.fields, table.Pointers());
        for (int32_t i = 0; i < f.count; ++i) {
            EXPECT_EQ(f.fields[i]->argument, static_cast<uint32_t>(n)) << "row " << i;
            EXPECT_EQ(f.fields[i]->index, static_cast<uint32_t>(n)) << "row " << i;
        }
    }
    // Another engine and other threads get the same tables.
    ETpu_Chan other(manager, Engine().GetTargetIndex(), false);
    // A second view object must give the same address for channel 9. The table therefore belongs
    // to the class and not to the view that first asked for it.
    EXPECT_EQ(FormatOf(other, 9).fields, FormatOf(chan, 9).fields);
    // Sized for channels 0 to 31 plus the active channel's table 32 before a thread starts. Each
    // thread writes only its own element and the vector never grows, so no lock is needed.
    std::vector<const ETpu_Field_Table*> fromThreads(33);
    std::vector<std::thread> threads;
    for (int32_t n = 0; n <= 32; ++n) {
        // The loop variable is captured by value, because it changes while the threads run.
        // Capturing it by reference would let a thread ask for another channel's table or write to
        // another element.
        threads.emplace_back([&fromThreads, n] { fromThreads[n] = &ETpu_Chan::ChannelTable(n); });
    }
    for (std::thread& thread : threads) {
        // The results may be read only after the join, which makes the threads' writes visible
        // here.
        thread.join();
    }
    for (int32_t n = 0; n <= 32; ++n) {
        EXPECT_EQ(fromThreads[n], &ETpu_Chan::ChannelTable(n));
        // Comparing with the lower channels only covers every pair once. Two channels that shared
        // a table would show the same channel's values.
        for (int32_t m = 0; m < n; ++m) {
            EXPECT_NE(fromThreads[n], fromThreads[m]);
        }
    }
}

TEST_F(ETpuViews, TheChannelTitleNamesThePinOrTheChannel) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& t = Engine();
    // The names are set here so that the build's own pin names do not decide the titles: channel 7
    // has none and falls back to its number, channel 3 has a short name and channel 12 one of 84
    // characters.
    RenameChannel(t, 7, nullptr);
    RenameChannel(t, 3, "crank");
    const std::string longName(80, 'n');
    RenameChannel(t, 12, (longName + "tail").c_str());
    const std::string prefix = " Channel Logic:   ";
    struct Case {
        uint32_t flags;
        std::string title;
    };
    // The long name is cut so that the channel number after it survives. The prefix has 18
    // characters and " @ 12" has 5, so 63 - 18 - 5 = 40 characters of the name remain and the
    // title is 63 long.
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

// The lines of a rendered text, split at "\n"; a line that ends "\r\n" keeps its '\r'.
std::vector<std::string> Lines(const std::string& text) {
    // Text that ends in a line break yields an empty last line, and empty text yields one empty
    // line. The result therefore has one entry more than there are '\n' characters.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// A template line with its '%' pairs replaced by the texts, in order.
std::string Fill(const std::string& line, const std::vector<std::string>& texts) {
    // The '%' signs of a line must come in pairs. The text between a pair is dropped whatever its
    // width, so the texts passed in must already have the padding that the rendered field has.
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%') {
            out += line[i];
            continue;
        }
        // Jumps to the closing '%'; the loop's own increment then steps past it.
        i = line.find('%', i + 1);
        // A missing text becomes "?" and is still counted, so the check at the end fails for too
        // few texts as well as for too many.
        out += next < texts.size() ? texts[next] : "?";
        ++next;
    }
    EXPECT_EQ(next, texts.size()) << line;
    return out;
}

// The texts of channels 31 down to 0.
std::vector<std::string> PerChannel(const std::function<std::string(int32_t)>& text) {
    // Channel 31 comes first because the host and scheduler lines put it on the left. Element 0 is
    // thus channel 31 and element 31 is channel 0.
    std::vector<std::string> texts;
    for (int32_t n = 31; n >= 0; --n) {
        texts.push_back(text(n));
    }
    return texts;
}
std::string BitText(uint32_t mask, int32_t n) {
    return ((mask >> n) & 1u) ? "1" : "0";
}

// Gives engine A a different value in nearly every register, so that two swapped fields cannot
// pass. Engine B gets only a few values, which differ from engine A's.
class ETpuViewText : public ETpuViews {
protected:
    void SetUp() override {
        ETpuViews::SetUp();
        ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
        ETpu_Sim_Target& a = Engine("A");
        ETpu_Sim_Target& b = Engine("B");
        // A reference to the live registers, so the assignments take effect at once and no write
        // back is needed.
        ETpuRegisterImage& r = a.Regs();
        r.tcr1 = 0x000100;
        r.tcr2 = 0x000200;
        r.ertA = 0x123456;
        r.ertB = 0xABCDEF;
        // The view splits P into its top 8 bits and the low 24, giving "8A 123456". It also shows
        // the top byte bit by bit: 0x8A is 1000 1010.
        r.p = 0x8A123456;
        r.diob = 0x11;
        r.sr = 0x22;
        r.a = 0x33;
        r.b = 0x44;
        r.cReg = 0x55;
        r.d = 0x66;
        r.rar = 0x1234;
        r.pc = 0x0ABC;
        r.link = 0x7F;
        r.chan = 9;
        r.aBus = 0x0A0A0A;
        r.bBus = 0x0B0B0B;
        r.result = 0x0C0C0C;
        r.mach = 1;
        r.macl = 2;
        // The two flags of each pair get opposite values, so a view that swaps a flag with its
        // partner is caught.
        r.z = 1;
        r.mz = 0;
        r.c = 0;
        r.mc = 1;
        r.n = 0;
        r.mn = 1;
        r.v = 1;
        r.mv = 0;
        r.pss = 1;
        r.prss = 0;
        // The configuration view lists entry 5 first and then 1, 2 and 3, which gives "9,  1,  2,
        // 3".
        a.Engine().history[1] = 1;
        a.Engine().history[2] = 2;
        a.Engine().history[3] = 3;
        a.Engine().history[5] = 9; // the channel being serviced
        // The channel view shows a match value and its distance from TCR1, which is 0x100. Here
        // 0x1234 gives 0x1134 and 0x300 gives 0x200. Channel 7 has 0, and the distance wraps in 24
        // bits to FFFF00.
        a.WriteMatchA(0x1234, 9);
        a.WriteMatchB(0x0300, 9);
        a.WriteMatchA(0, 7);
        a.WriteMatchB(0, 7);
        Setting_Access_Data test(setting_id::TEST_INSTRUCTION, 1);
        test.value32 = 0x12345678;
        a.vtt_SettingxAccess(test);
        // Priorities and functions of a few channels, a parameter base for channels 7 and 9.
        for (const auto& [n, word] :
             std::vector<std::pair<int32_t, uint32_t>>{{31, 0x30000000u | (0x1Fu << 16)},
                                                       {9, 0x20000000u | (3u << 16) | 0x20u},
                                                       {7, 0x10000000u | 0x10u},
                                                       {0, 0x10000000u | (0x0Au << 16)}}) {
            // Bits 29-28 hold the priority: 3 shows as HI, 2 as Me, 1 as lo and 0 as a dash. The
            // function number starts at bit 16. The low bits hold the parameter base in units of 8
            // bytes, so 0x20 gives frame address 0100 and 0x10 gives 0080.
            a.ChannelConfigPort(n).Write32(word);
        }
        a.ChannelHsrPort(2).Write32(5);
        a.SimChannels().lsr.Write(0x80000003u);
        // TCR2CTL 4, TCR2P 5, TCR1CTL 2, TCR1P 9.
        a.TbcrPort().Write32(0x80058009u);
        // Engine A gets the illegal instruction flag and engine B the global exception, so the
        // configuration view of each must show one flag set and the other clear.
        a.IllegalInstruction() = 1;
        a.SimChannels().cisr = 0x0000F000u;
        b.SimChannels().cisr = 0x80000005u;
        b.GlobalException() = 1;
        b.EcrPort().Write32(2);
        // Guards the values the timer lines depend on: the register must read back as written, and
        // the setup must have reported no error. The prescaler fields hold the divisor less one,
        // so 5 shows as 6 and 9 as 10.
        ASSERT_EQ(a.TbcrPort().Read32(), 0x80058009u);
        ASSERT_EQ(TheScreen().m_currentCode, 0u) << screen;
    }

    std::vector<std::string> Render(Top_Partner& view, uint32_t selection = 0) {
        const Format f = FormatOf(view, selection);
        // The window takes the view's own target index, which decides whose registers are read. A
        // new window per call means that no text or selection carries over between cases.
        Reg_Win_Data window(manager, view.GetTargetIndex(), f.fields, f.count, f.text, 0);
        return Lines(window.vrwd_Render());
    }
    // A line of the view's own template.
    static std::string TemplateLine(Top_Partner& view, size_t line) {
        const Format f = FormatOf(view);
        const std::vector<std::string> lines = Lines(f.text);
        // A line past the end gives an empty string. Fill then finds no '%' pairs for its 32 texts
        // and reports the difference, so the mistake does not go unseen.
        return line < lines.size() ? lines[line] : "";
    }
};

TEST_F(ETpuViewText, EveryViewShowsTheEnginesState) {
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    ETpu_View_Partners& va = a.Views();
    ETpu_View_Partners& vb = b.Views();
    // The texts follow from the configuration words written in the setup. Each is two characters
    // wide, so the dash has a leading space.
    const auto priority = [](int32_t n) -> std::string {
        return n == 31 ? "HI" : n == 9 ? "Me" : n == 7 || n == 0 ? "lo" : " -";
    };
    const auto function = [](int32_t n) -> std::string {
        return n == 31 ? "1F" : n == 9 ? "03" : n == 0 ? "0A" : "00";
    };
    char mcr[16];
    // The build decides this register's value, so it is read from the engine and the expected line
    // is made from it.
    std::snprintf(mcr, sizeof mcr, "%08X", a.McrPort().Read32());
    struct Case {
        const char* view;
        Top_Partner* partner;
        uint32_t selection;
        size_t line;
        std::string text;
    };
    // Line numbers count from 0 in the rendered text. Selection 0x25 must show channel 9, the one
    // being serviced, and not channel 5. Timer and match lines keep their '\r', since only '\n'
    // splits the text.
    const Case cases[] = {
        {"microengine", &va.au, 0, 0, "tcr: 000100 000200"},
        {"microengine", &va.au, 0, 1, "ert: 123456 ABCDEF"},
        {"microengine", &va.au, 0, 2, "p:    8A 123456"},
        {"microengine", &va.au, 0, 3, "diob:    000011"},
        {"microengine", &va.au, 0, 5, "a,b: 000033 000044"},
        {"microengine", &va.au, 0, 6, "c,d: 000055 000066"},
        {"microengine", &va.au, 0, 7, "rar:      1234"},
        {"microengine", &va.au, 0, 8, "link:      7F"},
        {"microengine", &va.au, 0, 9, "chan:      09"},
        {"microengine", &va.au, 0, 10, "Bus: 0A0A0A 0B0B0B"},
        {"microengine", &va.au, 0, 11, "Result:  0C0C0C"},
        {"microengine", &va.au, 0, 12, "MAC: 000001,000002"},
        {"microengine", &va.au, 0, 14, "Z    SET,  MZ   clr"},
        {"microengine", &va.au, 0, 15, "C    clr,  MC   SET"},
        {"microengine", &va.au, 0, 16, "N    clr,  MN   SET"},
        {"microengine", &va.au, 0, 17, "V    SET,  MV   clr"},
        {"microengine", &va.au, 0, 23, "PSS  SET,  PRSS clr"},
        {"microengine", &va.au, 0, 24, "P 1 0 0 0  1 0 1 0"},
        {"target window", &a, 0, 0, "tcr: 000100 000200"},
        {"pipeline", &va.hidden, 0, 0, "Ccs Shift: -1"},
        {"pipeline", &va.hidden, 0, 1, "Op Size:   -1"},
        {"pipeline", &va.hidden, 0, 6, "Test Instr 12345678 Fields:"},
        {"host A", &va.host, 0, 1, Fill(TemplateLine(va.host, 1), PerChannel(function))},
        {"host A", &va.host, 0, 2, Fill(TemplateLine(va.host, 2), PerChannel(priority))},
        {"host A", &va.host, 0, 7,
         Fill(TemplateLine(va.host, 7), PerChannel([](int32_t n) { return BitText(0x0000F000u, n); }))},
        {"host B", &vb.host, 0, 7,
         Fill(TemplateLine(vb.host, 7), PerChannel([](int32_t n) { return BitText(0x80000005u, n); }))},
        {"host B", &vb.host, 0, 2, Fill(TemplateLine(vb.host, 2), PerChannel([](int32_t) { return " -"; }))},
        {"scheduler", &va.scheduler, 0, 1, Fill(TemplateLine(va.scheduler, 1), PerChannel(priority))},
        {"scheduler", &va.scheduler, 0, 4,
         Fill(TemplateLine(va.scheduler, 4), PerChannel([](int32_t n) { return n == 2 ? "5" : "0"; }))},
        {"scheduler", &va.scheduler, 0, 5,
         Fill(TemplateLine(va.scheduler, 5), PerChannel([](int32_t n) { return BitText(0x80000003u, n); }))},
        {"timers", &va.timers, 0, 1,
         std::string("MCR   ") + mcr + " | GTBE     0..0  |  Time bases in both engines are DISABLED \r"},
        {"timers", &va.timers, 0, 3,
         "TBCR  80058009 | TCR2CTL 31..29 |  TCR2 Clock source is system clock/8 not gated                   "
         "   \r"},
        {"timers", &va.timers, 0, 7,
         "               | TCR2P   21..16 |  TCR2 prescaler divides by   6 [TCR2P=05]\r"},
        {"timers", &va.timers, 0, 8,
         "               | TCR1CTL 15..14 |  TCR1 prescaler clock source is system clock/2          \r"},
        {"timers", &va.timers, 0, 10,
         "               | TCR1P    7..0  |  TCR1 prescaler divides by  10 [TCR1P=09]\r"},
        {"configuration A", &va.config, 0, 5, "   Entry Table Base Addr: 0000 [ETB=00]"},
        {"configuration A", &va.config, 0, 7, "   Active Channel T[0]..T[-4]: 9,  1,  2,  3"},
        {"configuration A", &va.config, 0, 8, "   PC Address: 0ABC,  Rtn: 1234"},
        {"configuration A", &va.config, 0, 13, "   Microcode Global Exception: clr"},
        {"configuration A", &va.config, 0, 14, "   Illegal Instruction:        SET"},
        {"configuration B", &vb.config, 0, 5, "   Entry Table Base Addr: 1000 [ETB=02]"},
        {"configuration B", &vb.config, 0, 13, "   Microcode Global Exception: SET"},
        {"configuration B", &vb.config, 0, 14, "   Illegal Instruction:        clr"},
        {"channel 0x25", &va.chan, 0x25, 1, "Match:   001234,001134  000300,000200\r"},
        {"channel 0x25", &va.chan, 0x25, 2, "          TCR1           TCR1\r"},
        {"channel 0x25", &va.chan, 0x25, 21, "Channel Frame Addr: 0100"},
        {"channel 7", &va.chan, 0x07, 1, "Match:   000000,FFFF00  000000,FFFF00\r"},
        {"channel 7", &va.chan, 0x07, 21, "Channel Frame Addr: 0080"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = Render(*c.partner, c.selection);
        ASSERT_LT(c.line, lines.size()) << c.view;
        EXPECT_EQ(lines[c.line], c.text) << c.view << ", line " << c.line;
    }
}

TEST_F(ETpuViewText, EveryTemplateFitsItsTableWithoutAnUnrecoverableError) {
    std::vector<std::pair<Top_Partner*, uint32_t>> views;
    for (const char* name : {"A", "B"}) {
        ETpu_Sim_Target& t = Engine(name);
        ETpu_View_Partners& v = t.Views();
        // The list type is spelled out because the pointers have different classes and a plain
        // braced list could not deduce a common one. The target is included since it has a window
        // format of its own.
        for (Top_Partner* view : std::initializer_list<Top_Partner*>{&v.config, &v.timers, &v.host,
                                                                     &v.scheduler, &v.au, &v.hidden, &t}) {
            views.emplace_back(view, 0);
        }
        // Covers all the values of the six selection bits: 0 to 31 are the channels, and 32 to 63
        // must all work as the active channel.
        for (uint32_t selection = 0; selection < 0x40; ++selection) {
            views.emplace_back(&v.chan, selection);
        }
    }
    for (const auto& entry : views) {
        auto* const view = entry.first;
        const Format f = FormatOf(*view, entry.second);
        std::string text;
        screen = CaptureScreen([&] {
            Reg_Win_Data window(manager, view->GetTargetIndex(), f.fields, f.count, f.text, 0);
            text = window.vrwd_Render();
        });
        EXPECT_EQ(TheScreen().m_currentCode, 0u) << screen;
        // No field value may add or remove a line break, or the lines after it would no longer
        // match the template.
        EXPECT_EQ(Lines(text).size(), Lines(f.text).size());
    }
}

TEST_F(ETpuViewText, AnEditInTheHostViewWritesTheRegister) {
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    const Format f = FormatOf(b.Views().host);
    Reg_Win_Data window(manager, b.GetTargetIndex(), f.fields, f.count, f.text, 0);
    window.vrwd_Render();
    // CIER of channel 0 ends its line, after the lines of CFSR, CPR, HSRR, FM (two a channel), Entry, Dir
    // and CISR.
    const int32_t cierChannel0 = 32 * 3 + 64 + 32 * 3 + 31;
    // The index comes to 96 + 64 + 96 + 31 = 287. Offset 580 is engine B's enable register, moved
    // from 576, so this stops the test before it edits a wrong field if the table's order changes.
    ASSERT_EQ(f.fields[cierChannel0]->argument, 580u);
    window.SetSelection(cierChannel0, 0);
    EXPECT_EQ(window.vrwd_DoCommand('1'), 0);
    EXPECT_TRUE(window.TakeValueWritten());
    EXPECT_EQ(b.SimChannels().cier, 1u);
    EXPECT_EQ(a.SimChannels().cier, 0u) << "engine A's enable register is untouched";
    // The text is read without another render, so the command itself must have refreshed it.
    const std::vector<std::string> lines = Lines(window.GetText());
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[8],
              Fill(TemplateLine(b.Views().host, 8), PerChannel([](int32_t n) { return BitText(1, n); })));

    // The priority of channel 5 in engine A's view: 'h' writes 3 into bits 29-28 of its configuration.
    const Format fa = FormatOf(a.Views().host);
    Reg_Win_Data hostA(manager, a.GetTargetIndex(), fa.fields, fa.count, fa.text, 0);
    hostA.vrwd_Render();
    // Kept so that the check below can show that only bits 29-28 change and the rest of the word
    // survives the edit.
    const uint32_t before = a.ChannelConfigPort(5).Read32();
    // The priorities are the second line of 32 fields, and channel 5 is at place 31 - 5 = 26 in
    // it, which gives field 58.
    hostA.SetSelection(32 + 31 - 5, 0);
    EXPECT_EQ(hostA.vrwd_DoCommand('h'), 0);
    EXPECT_EQ(a.ChannelConfigPort(5).Read32(), (before & ~0x30000000u) | 0x30000000u);
    EXPECT_EQ(b.ChannelConfigPort(5).Read32() & 0x30000000u, 0u);
}

} // namespace
