/*
 * Checks the register-window views of a simulated MC33816 chip by rendering them to text and
 * comparing lines, field counts and edit rules. A view supplies field pointers and a format text
 * through vtp_GetWindowFormat, a Reg_Win_Data is built from them for one core, and its rendered
 * string is split into lines that are looked up by prefix. Tests change registers or pins and
 * render again, or send keys through the window and read the registers back.
 */
#include "engine/framework/windows/Reg_Win_Commands.h"
#include "engine/framework/windows/Reg_Win_Data.h"
#include "engine/framework/windows/Top_Access_Data.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"

#include <set>
#include <sstream>

namespace mc33816_test {
namespace {

struct Format {
    Universal_Access_Data* const* fields = nullptr;
    int32_t count = 0;
    const char* text = nullptr;
};

class Views : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        BuildChip();
        c1 = &Core("C1");
    }
    static Format FormatOf(Top_Partner& view) {
        Format f;
        // Starts at -1 so that the check for 0 below proves the view wrote the value and did not
        // just leave it alone.
        int32_t option = -1;
        EXPECT_EQ(view.vtp_GetWindowFormat(f.fields, f.count, f.text, option, 0), 0);
        EXPECT_EQ(option, 0);
        return f;
    }
    // Null gives no lines. A line end after the last line adds no empty entry, because getline
    // then finds nothing more to read.
    static std::vector<std::string> Lines(const char* text) {
        std::vector<std::string> lines;
        std::istringstream in(text ? text : "");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // The window of a view on the core, kept for edits.
    std::unique_ptr<Reg_Win_Data> Window(Top_Partner& view, Mc33816SimTarget& core) {
        const Format f = FormatOf(view);
        return std::make_unique<Reg_Win_Data>(manager, core.GetTargetIndex(), f.fields, f.count, f.text, 0);
    }
    std::vector<std::string> Render(Top_Partner& view, Mc33816SimTarget& core) {
        std::vector<std::string> lines;
        // Lines copies the text into strings before the temporary window is destroyed at the end
        // of the statement. Whatever is printed meanwhile lands in screen, so a test can check
        // that rendering reported nothing.
        screen = CaptureScreen([&] { lines = Lines(Window(view, core)->vrwd_Render()); });
        return lines;
    }
    // The line of the rendered view that starts with the text.
    static std::string LineOf(const std::vector<std::string>& lines, const std::string& start) {
        // rfind with position 0 can match only at the start of a line, and the first match wins. A
        // miss returns a message instead of an empty string, so the failed comparison names the
        // prefix.
        for (const std::string& line : lines) {
            if (line.rfind(start, 0) == 0) {
                return line;
            }
        }
        return "(no line " + start + ")";
    }
    // Returns field numbers counted from 1, while GetField counts from 0; Type takes the same
    // 1-based numbers. The window is rendered before its fields are asked whether they are
    // editable.
    static std::set<int32_t> ReadOnlyFields(Reg_Win_Data& window) {
        window.vrwd_Render();
        std::set<int32_t> out;
        for (int32_t n = 0; n < window.GetFieldCount(); ++n) {
            if (!window.GetField(n).IsEditable()) {
                out.insert(n + 1);
            }
        }
        return out;
    }
    // Selects a 1-based field, so field 3 becomes selection 2, then sends the keys one by one and
    // completes the entry with ENTER. Each key must be accepted with 0.
    void Type(Reg_Win_Data& window, int32_t field, const char* keys) {
        window.vrwd_Render();
        window.SetSelection(field - 1, 0);
        for (const char* key = keys; *key; ++key) {
            EXPECT_EQ(window.vrwd_DoCommand(*key), 0) << "field " << field << " key " << *key;
        }
        window.vrwd_DoCommand(reg_win_command::ENTER);
    }
    Mc33816SimTarget* c1 = nullptr;
};

TEST_F(Views, TheCoreWindowShowsTheRegistersAndTheArBits) {
    auto& r = c1->R();
    r.r[2] = 0xBEEF;
    r.mh = 0x0012;
    r.ml = 0;
    r.aux = 0x10;
    c1->Regs().Core(3).rxtx = 0x4444;
    // The counters are numbered from 1 on screen, so index 2 appears as cnt3/eoc3, while r[2]
    // above appears as r2.
    r.cnt[2] = 0x0030;
    r.eoc[2] = 0x0031;
    // aux holds 0x10 yet must show the label placed at 0x20, so the register's value counts double
    // in the label lookup.
    AddLabel(*c1, "loop", 0x20);
    const std::vector<std::string> lines = Render(*c1, *c1);
    ASSERT_EQ(lines.size(), Lines(FormatOf(*c1).text).size());
    EXPECT_EQ(FormatOf(*c1).count, 58);
    EXPECT_EQ(screen, "");
    for (const char* line :
         {"r2:    BEEF", "mh:    0012", "flag:  FDF8", "rxtx:  0000 0000 0000 4444 (Inter-Core Com)",
          "cnt3/eoc3:  0030, 0031", "spi_add:   01FF (SPI Address)", "aux:   'loop' (0010) (Subroutine)",
          "jr1:   '' (0000) (General Purpose 1)", "Core: C1"}) {
        EXPECT_EQ(LineOf(lines, std::string(line).substr(0, 5)), line);
    }

    // Each ar line reads its own bit; MO follows mh and ML follows ml whatever ar held.
    struct Case {
        // Each case sets both registers anew. mh keeps 0x0012 from above throughout, which is why
        // MO reads SET even when ar is 0.
        uint16_t ar, ml;
        const char* start;
        const char* line;
    };
    // The two mloss rows show where that bit comes from: ar 0x0080 with ml 0 reads clr, ar 0 with
    // ml 7 reads SET. The Sign bit is inverted: 0x4000 clear reads Negative, set reads Positive.
    const Case cases[] = {
        {0x0000, 0, "conv", "conv   ar.CS:    Sign:  Negative"},
        {0x4000, 0, "conv", "conv   ar.CS:    Sign:  Positive"},
        {0x0400, 0, "all0", "all0   ar.MN:    All zeros?  Yes"},
        {0x0200, 0, "all1", "all1   ar.MM:    All ones?   Yes"},
        {0x0000, 0, "ar.A1", "ar.A1/A0: ALU mode (stal): 2's complement NO overflow saturation  "},
        {0x0800, 0, "ar.A1", "ar.A1/A0: ALU mode (stal): 2's complement WITH overflow saturation"},
        {0x1800, 0, "ar.A1", "ar.A1/A0: ALU mode (stal): Unsigned, WITH overflow saturation     "},
        {0x2000, 0, "carry", "carry  ar.C:     Carry:           SET"},
        {0x0040, 0, "zero", "zero   ar.RZ:    Zero?            Yes"},
        {0x0020, 0, "sgn", "sgn    ar.RS:    Negative?        Yes"},
        {0x0010, 0, "unu", "unu    ar.UU:    Unsigned underflow? Yes"},
        {0x0008, 0, "ovu", "ovu    ar.UO:    Unsigned overflow?  Yes"},
        {0x0004, 0, "uns", "uns    ar.SU:    Signed underflow?   Yes"},
        {0x0002, 0, "ovs", "ovs    ar.SO:    Signed overflow?    Yes"},
        {0x8000, 0, "csh", "csh    ar.SB:    Shift out bit:  SET"},
        {0x0000, 0, "mover", "mover  ar.MO:    Overflow?       SET"},
        {0x0080, 0, "mloss", "mloss  ar.ML:    Precision loss? clr"},
        {0x0000, 7, "mloss", "mloss  ar.ML:    Precision loss? SET"},
        {0x0000, 0, "opd", "opd    ar.OD:    Operation in progress"},
        {0x0001, 0, "opd", "opd    ar.OD:    Operation complete   "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        r.ar = k.ar;
        r.ml = k.ml;
        EXPECT_EQ(LineOf(Render(*c1, *c1), k.start), k.line);
    }
}

TEST_F(Views, TheCoreWindowsEditsReachTheRegisters) {
    auto window = Window(*c1, *c1);
    // Every register field is editable; the ar bit texts, the code-address labels and the core name are not.
    std::set<int32_t> readOnly = {31, 33, 35, 37, 58};
    for (int32_t n = 40; n <= 54; ++n) {
        readOnly.insert(n);
    }
    EXPECT_EQ(ReadOnlyFields(*window), readOnly);

    Type(*window, 3, "BEEF");
    EXPECT_EQ(c1->R().r[2], 0xBEEF);
    Type(*window, 20, "0123");
    EXPECT_EQ(c1->R().cnt[2], 0x0123);
    Type(*window, 25, "5A");
    EXPECT_EQ(c1->BlockView(1).dacCode, 0x5A);
    Type(*window, 36, "0200");
    EXPECT_EQ(c1->R().jr1, 0x0200);
    // ar takes the value, then its ML and MO bits from ml and mh.
    c1->R().mh = 1;
    c1->R().ml = 0;
    // 0x0081 loses 0x0080 because ml is 0 and gains 0x0100 because mh is not 0, so 0x0101 is
    // stored; bit 0x0001 stays as typed.
    Type(*window, 39, "0081");
    EXPECT_EQ(c1->R().ar, 0x0101);
    // Toggling field 55 steps the mode to 2, then 3, then back to 0, passing over 1.
    // TakeValueWritten must report true after each step.
    for (int32_t mode : {2, 3, 0}) {
        window->vrwd_Render();
        window->SetSelection(55 - 1, 0);
        EXPECT_EQ(window->vrwd_DoCommand(reg_win_command::TOGGLE), 0);
        EXPECT_EQ(c1->GetDacMode(), mode);
        EXPECT_TRUE(window->TakeValueWritten());
    }
    EXPECT_EQ(LineOf(Lines(window->vrwd_Render()), "DAC mode"),
              "DAC mode:       no access mode / boost access mode    ");
    window->SetSelection(57 - 1, 0);
    EXPECT_EQ(window->vrwd_DoCommand(reg_win_command::TOGGLE), 0);
    // After the toggle of field 57 the address comes from ir, and it is shown doubled: 0x0011
    // gives 0022.
    c1->R().ir = 0x0011;
    EXPECT_EQ(LineOf(Lines(window->vrwd_Render()), "XM"), "XM Address: 0022  (Use     IR    Register)");
}

TEST_F(Views, TheConfigurationViewIsTheSameOnEveryCore) {
    const Format f = FormatOf(c1->ConfigView());
    EXPECT_EQ(f.count, 23);
    const std::vector<std::string> first = Render(c1->ConfigView(), *c1);
    EXPECT_EQ(screen, "");
    EXPECT_EQ(first.size(), Lines(f.text).size());
    for (const char* name : {"C2", "C3", "C4"}) {
        Mc33816SimTarget& core = Core(name);
        // Each core has a view object of its own, yet the rendered text must match that of C1 line
        // for line.
        EXPECT_NE(&core.ConfigView(), &c1->ConfigView());
        EXPECT_EQ(Render(core.ConfigView(), core), first) << name;
    }
    EXPECT_EQ(LineOf(first, "   Continuous Behavior"), "   Continuous Behavior = Off");
    EXPECT_NE(LineOf(first, "   Vrex Build:").find("Mc33816Chip.VrexBuild"), std::string::npos);
    EXPECT_EQ(LineOf(first, "   Memory:"), "   Memory: 2.0K CODE (0.0K used 0.0%), 0.12K DATA.");
    const Universal_Access_Data& behavior = *f.fields[3];
    EXPECT_STREQ(behavior.texts[0], "Off");
    EXPECT_STREQ(behavior.texts[1], "On ");
    EXPECT_STREQ(behavior.texts[2], " - ");
    // The program counter appears once the core has started.
    c1->Pc() = 0x0040;
    EXPECT_EQ(LineOf(Render(c1->ConfigView(), *c1), "   Program Counter"), "   Program Counter 0040");
}

TEST_F(Views, ThePinViewShowsEverySignalAndEditsNone) {
    // The same window is used before and after the pin changes below, so its render must read the
    // current values and not those from when it was built.
    auto window = Window(c1->IoPinsView(), *c1);
    EXPECT_EQ(window->GetFieldCount(), 48);
    EXPECT_EQ(ReadOnlyFields(*window).size(), 48u);
    c1->SetPin(0);
    c1->SetPin(11);
    c1->SetPin(34);
    c1->ClearPin(Mc33816SimTarget::SIGNAL_DRVEN);
    c1->Regs().highSideSource[1] = 12.5;
    // 2.0 A through the 82.0 milliohm shown on the same line gives 2.0 x 82 = 164 mV, the voltage
    // expected for Sense2.
    c1->Regs().sense[1].current = 2.0;
    const std::vector<std::string> lines = Lines(window->vrwd_Render());
    EXPECT_EQ(lines.size(), Lines(FormatOf(c1->IoPinsView()).text).size());
    for (const char* line :
         {"hs1: 1   0.000 uV", "hs2: 0   12.5 V", "ls7: 1", "ls1: 0   0.000 uV", "DRVEN:   0", "IRQB:    1",
          "start3:  1", "start1:  0", "Sense2:  164 mV,  2.00 A,  82.0 mo", "Battery:  12.1 V"}) {
        // Six characters are needed to tell start3 from start1. For the hs and ls lines the sixth
        // is the pin value itself, so a wrong state ends in the "(no line" text.
        EXPECT_EQ(LineOf(lines, std::string(line).substr(0, 6)), line);
    }
    window->SetSelection(0, 0);
    EXPECT_NE(window->vrwd_DoCommand(reg_win_command::TOGGLE), 0);
    EXPECT_EQ(c1->GetPinState(0), 1u);
}

TEST_F(Views, TheConverterAndInjectorViews) {
    DcDcConverter& converter = c1->Models().converter;
    auto window = Window(converter, *c1);
    EXPECT_EQ(window->GetFieldCount(), 22);
    std::vector<std::string> lines = Lines(window->vrwd_Render());
    EXPECT_EQ(LineOf(lines, "Control"),
              "Control:     synch, DCDC is controlled by the core                      ");
    EXPECT_EQ(LineOf(lines, "g_ls7"), "g_ls7:       Low ");
    // Under core control the current comparators have no value of their own, under asynchronous control
    // the boost comparator.
    EXPECT_EQ(LineOf(lines, "4h_fbk"), "4h_fbk:       -  ");
    EXPECT_EQ(LineOf(lines, "boost_fbk"), "boost_fbk    Low ");
    // This pin switches the view to asynchronous control. Pins 11 and 15 then show as g_ls7 and
    // 4h_fbk HIGH, while 4l_fbk, whose pin is not set here, reads Low.
    c1->SetPin(Mc33816SimTarget::SIGNAL_DCDC_ASYNC);
    c1->SetPin(11);
    c1->SetPin(15);
    lines = Lines(window->vrwd_Render());
    EXPECT_EQ(LineOf(lines, "Control"),
              "Control:     ASYNCH, DCDC in auto current control mode between 4L and 4h");
    EXPECT_EQ(LineOf(lines, "g_ls7"), "g_ls7:       HIGH");
    EXPECT_EQ(LineOf(lines, "4h_fbk"), "4h_fbk:      HIGH");
    EXPECT_EQ(LineOf(lines, "4l_fbk"), "4l_fbk:      Low ");
    EXPECT_EQ(LineOf(lines, "boost_fbk"), "boost_fbk     -  ");
    EXPECT_EQ(LineOf(lines, "Inductor"), "Inductor:         50.0 uH");
    // The op-amp gain is the one editable field: sense channel 4's gain code.
    window->SetSelection(11 - 1, 0);
    EXPECT_EQ(window->vrwd_DoCommand(reg_win_command::TOGGLE), 0);
    // The toggle brings the gain code to 1, which the view shows as 8.7. With this one field
    // editable, 22 - 1 = 21 remain read-only.
    EXPECT_EQ(c1->Regs().sense[3].gainCode, 1);
    EXPECT_EQ(LineOf(Lines(window->vrwd_Render()), "Op Amp Gain"), "Op Amp Gain: 8.7   Volts/Volt");
    EXPECT_EQ(ReadOnlyFields(*window).size(), 21u);

    for (auto& injector : c1->Models().injectors) {
        const std::vector<std::string> shown = Render(*injector, *c1);
        EXPECT_EQ(shown, std::vector<std::string>{"Battery:        12.1 V"});
    }
}

} // namespace
} // namespace mc33816_test
