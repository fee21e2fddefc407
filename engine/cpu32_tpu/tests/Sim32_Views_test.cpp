// The simulator's configuration and bus windows, rendered as the window renders them, after a NOP, a
// MOVE.L (A0),D0 and an interrupt taken instead of an instruction.

#include "engine/cpu32_tpu/Sim32_Busses.h"
#include "engine/cpu32_tpu/Sim32_Config.h"
#include "engine/cpu32_tpu/tests/Sim_Cpu32_Fixture.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/scripting/Settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cpu32_sim_test::CODE;
using cpu32_sim_test::Sim_Cpu32_Fixture;
using cpu32_sim_test::STACK;

class Sim32Views : public testing::Test, public Sim_Cpu32_Fixture {
protected:
    // The view supplies its fields, their count and the format text, and a Reg_Win_Data built over
    // them renders the string. The checks are EXPECTs because gtest's ASSERT macros need a
    // function returning void, so a mismatch is reported and rendering goes on.
    std::string Render(Top_Partner& view, int32_t expectedCount) {
        Universal_Access_Data* const* fields = nullptr;
        int32_t count = 0;
        const char* text = nullptr;
        int32_t flags = -1;
        EXPECT_EQ(view.vtp_GetWindowFormat(fields, count, text, flags, 0), 0);
        EXPECT_EQ(count, expectedCount);
        EXPECT_EQ(flags, 0);
        Reg_Win_Data window(manager, 0, fields, count, text, 0);
        return window.vrwd_Render();
    }
    // The text after a line's label, up to the line's end.
    static std::string Line(const std::string& shown, const std::string& label, size_t from = 0) {
        // A missing label yields a marker naming it, so the caller's comparison fails with a
        // readable message.
        const size_t at = shown.find(label, from);
        if (at == std::string::npos) {
            return "<no " + label + ">";
        }
        const size_t end = shown.find('\n', at);
        // On a last line without a newline, end is npos; the count is then huge and substr stops
        // at the end of the string. A '\r' before the newline is kept, which the configuration
        // test relies on.
        return shown.substr(at + label.size(), end - at - label.size());
    }
    // The operand labels occur more than once in the window. Searching from this heading finds
    // those of the B bus, and searching from 0 finds the first ones.
    static size_t BBus(const std::string& shown) { return shown.find("B-BUS"); }
};

TEST_F(Sim32Views, TheBusWindowShowsTheLastInstructionsOperandsAndCycles) {
    EXPECT_EQ(cpu().GetBusView().GetPartnerId(), Sim_Cpu32::BUSSES_PARTNER_KIND);
    Program({0x4E71});
    Step();
    std::string shown = Render(cpu().GetBusView(), 15);
    EXPECT_EQ(Line(shown, "Instruction:       "), "No Operation");
    EXPECT_EQ(Line(shown, "  Source:      "), "-");
    EXPECT_EQ(Line(shown, "  Source:      ", BBus(shown)), "-");
    EXPECT_EQ(Line(shown, "  Destination: "), "-");
    EXPECT_EQ(Line(shown, "Instruction (min)  "), "2");
    EXPECT_EQ(shown.substr(0, 13), "Instruction: ");

    SetA(0, 0x3000);
    PokeLong(0x3000, 0x12345678);
    Program({0x2010}); // move.l (a0),d0
    Step();
    shown = Render(cpu().GetBusView(), 15);
    EXPECT_EQ(Line(shown, "  Source:      "), "32-Bit  12345678  Addr: 00003000");
    EXPECT_EQ(Line(shown, "  Source:      ", BBus(shown)), "[No I/O]");
    EXPECT_EQ(Line(shown, "  Destination: "), "32-Bit  12345678");
    EXPECT_NE(Line(shown, "  Space:       ").find("Data"), std::string::npos) << shown;

    // A level-5 request over mask 4: the B bus shows the vector read and the last push.
    SetSR(0x2400);
    ASSERT_EQ(cpu().GetIntrList().AddIntr(1, 1, 50, 5, 1, Time96{}), 0);
    // The step returns 1 because it took the interrupt in place of an instruction.
    ASSERT_EQ(Step(), 1);
    shown = Render(cpu().GetBusView(), 15);
    char vector[64];
    // Vector 50 is the long at 50 * 4 = 200, shown as 000000C8, and it holds the handler's
    // address.
    std::snprintf(vector, sizeof vector, "32-Bit  %08X  Addr: %08X", Handler(50), 50 * 4);
    EXPECT_EQ(Line(shown, "  Source:      ", BBus(shown)), vector);
    char push[64];
    // The exception frame takes four words and is filled downwards, so the status register goes
    // last, to STACK - 8. It holds the 0x2400 from before the interrupt raised the mask.
    std::snprintf(push, sizeof push, "16-Bit  2400      Addr: %08X", STACK - 8);
    EXPECT_EQ(Line(shown, "  Destination: "), push);
}

TEST_F(Sim32Views, TheConfigurationWindowListsTheFilesAndSettings) {
    EXPECT_EQ(cpu().GetConfigView().GetPartnerId(), Sim_Cpu32::CONFIG_PARTNER_KIND);
    TheSettings().SetProjectFileName("/tmp/views/Engine.TelvoProject");
    const std::string shown = Render(cpu().GetConfigView(), 10);
    // The settings are not part of the fixture, so the name is cleared before it can reach another
    // test.
    TheSettings().SetProjectFileName("");
    EXPECT_NE(Line(shown, "   Project:      ").find("Engine.TelvoProject"), std::string::npos) << shown;
    // The labels include the line ends before them, so this also checks that each starts its own
    // line.
    for (const char* label :
         {"Files:\r\n   Project:      ", "\r\n   Vrex Build:   ", "\r\n   Source Code:  ",
          "\r\n      Using:     ", "\r\n   Script:         ", "\r\n   Script Report:  ",
          "\r\n   Script Startup: ", "\r\n   Auto Build:     ", "\r\nVerification:\r\n   Script Failures:  ",
          "\r\nOther:\r\n   CPU Frequency: "}) {
        EXPECT_NE(shown.find(label), std::string::npos) << label << "\n" << shown;
    }
    EXPECT_EQ(Line(shown, "Script Failures:  "), "00000000\r") << shown;
}

} // namespace
