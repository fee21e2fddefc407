// Interrupt-service scripts and the main script that manages them, on targets of the tests' own: an eTPU
// and a TPU whose interrupt flags the test sets. After each step such a target starts the scripts of its
// pending, enabled and ready interrupts as the simulators do: channels from bit 0 up, then data-transfer
// requests, then the global exception.

#include "Run_Fixture.h"

#include "common/Target_Type.h"
#include "engine/scripting/run/IsrScript.h"
#include "engine/scripting/run/PrimaryScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace script_run;

// What happened, in order: a step of the target, the start of an interrupt script, or a command the
// target was handed (by the main script, interrupt -1, or by the script of an interrupt).
struct Isr_Event {
    std::string what;
    // Stays -1 for a step as well as for a command of the main script, so Events() tells the two
    // apart by the text in "what" and not by this number.
    int32_t script = -1;
    Time96 time;
    // Slot of the target that logged the event. The targets of one manager share a single log, and
    // Events() filters on this value to show one target's part of it.
    int32_t target = 0;
};

// Stands in for a simulated target. The tests write its pending and enabled flags directly, and
// the scripts reach them through the vtt_ functions. It appends what it sees to a log owned by the
// test fixture, so the log must outlive the target.
class Isr_Target : public Top_Target {
public:
    Isr_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t kind, int32_t interrupts,
               std::vector<Isr_Event>& events)
        : Top_Target(manager, slot, kind, 0, std::make_unique<Mem_Map_Sim>(manager, slot, 0x100, 0x27),
                     nullptr, nullptr),
          interrupts(interrupts), events(events) {}

    // One step logs itself, moves the target's own clock on by one period and then starts the
    // scripts of raised interrupts. Log entries carry the manager's current time, not the target's
    // advanced time, which is why the first step and the scripts it starts both appear at time 0.
    int32_t Step(int32_t& stopReason) override {
        ++steps;
        events.push_back({"step", -1, GetManager().GetTime().GetCurrentTime(), GetTargetIndex()});
        SetTime(Time96::Add(GetTime(), Time96{0, 0, kPeriodA, 0}));
        StartInterrupts();
        // A stopAfter of 0 disables the stop, so such a target steps on until something else ends
        // the run. The stop is requested after StartInterrupts(), so the last step still logs its
        // "start" entries, while commands of those scripts may no longer run: with stopAfter 4, a
        // start is logged at time 3 but no command of that script.
        if (stopAfter && steps >= stopAfter) {
            stopReason = STOP_STOPPED;
        }
        return 0;
    }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "Space";
        usable = true;
        return 0;
    }
    // Fails for a number outside the target's range, or for any number while flagsFail is set, and
    // then leaves both outputs untouched. StartInterrupts() reads the arrays directly, so a script
    // can still be started while this query fails.
    int32_t vtt_GetInterruptFlags(int32_t n, bool& isPending, bool& isEnabled) override {
        if (n < 0 || n >= interrupts || flagsFail) {
            return 1;
        }
        isPending = pending[static_cast<size_t>(n)];
        isEnabled = enabled[static_cast<size_t>(n)];
        return 0;
    }
    int32_t vtt_ClearInterrupt(int32_t n) override {
        // Recorded before the checks, so "cleared" lists attempts, including those that fail. A
        // test that expects an empty list therefore proves that no script even asked.
        cleared.push_back(n);
        if (n < 0 || n >= interrupts || clearFails) {
            return 1;
        }
        // Drops only the pending flag. The interrupt stays enabled, so setting pending again is
        // enough to raise it once more.
        pending[static_cast<size_t>(n)] = false;
        return 0;
    }
    // Registers one script per interrupt with the manager, using the script kind that the settings
    // give for this target's family. A target with 0 interrupts skips the loop and succeeds
    // without making any. The first failed registration ends the loop with 1.
    int32_t vtt_CreateIsrScripts() override {
        const int32_t kind = TheSettings().GetTargetInfo(GetFamily()).scriptKind;
        for (int32_t n = 0; n < interrupts; ++n) {
            char label[16];
            if (interrupts == TPU_INTERRUPT_COUNT) {
                std::snprintf(label, sizeof label, "ISR%d", n);
            } else if (n < 64) {
                // Interrupts 0 to 31 become Chan0 to Chan31 and 32 to 63 become Data0 to Data31.
                // For example, interrupt 37 is not below 32 and 37 % 32 is 5, so its label is
                // Data5.
                std::snprintf(label, sizeof label, "%s%d", n < 32 ? "Chan" : "Data", n % 32);
            } else {
                std::snprintf(label, sizeof label, "Exception");
            }
            if (GetManager().AddIsrScript(label, GetTargetIndex(), n, kind) != 0) {
                return 1;
            }
        }
        return 0;
    }
    // Logs the commands that the script code hands on to the target and reports success without
    // doing anything else. Loading, closing and clearing interrupt scripts do not arrive here; a
    // clear shows up in "cleared" instead. Arguments are added to the log text just for the
    // commands whose arguments the tests compare.
    int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) override {
        std::string what = parser.GetCommandName();
        if (commandId == CMD_WRITE || commandId == CMD_AT_CODE_TAG) {
            what += std::string(" ") + parser.GetStringArg(0);
        } else if (commandId == CMD_SET_CLK_PERIOD) {
            // The cast back to a signed number makes a script argument of -1 appear as "-1" in the
            // log rather than as 4294967295.
            what += " " + std::to_string(static_cast<int32_t>(parser.GetUnsignedArg(0)));
        }
        events.push_back({what, ScriptOf(parser), GetManager().GetTime().GetCurrentTime(), GetTargetIndex()});
        return 0;
    }

    PrimaryScript& Main() { return dynamic_cast<PrimaryScript&>(GetScript()); }
    // The cast is to a reference, so a script of another type throws std::bad_cast and fails the
    // test at once instead of giving a null pointer to carry on with.
    IsrScript& Isr(int32_t n) {
        return dynamic_cast<IsrScript&>(*GetManager().GetIsrScript(GetTargetIndex(), n));
    }
    // Sets both flags, because Raised() ignores an interrupt that is pending but not enabled. A
    // test that needs that case writes the arrays itself.
    void Raise(int32_t n) {
        pending[static_cast<size_t>(n)] = true;
        enabled[static_cast<size_t>(n)] = true;
    }

    int32_t interrupts;
    std::vector<Isr_Event>& events;
    // Sized for the larger target, with 65 interrupts. A target with 16 uses the first 16 entries,
    // and the range checks against "interrupts" keep the rest out of reach.
    std::array<bool, 65> pending{};
    std::array<bool, 65> enabled{};
    std::vector<int32_t> cleared;
    bool clearFails = false;
    bool flagsFail = false;
    int64_t steps = 0;
    // The default of 3 gives steps at times 0, 1 and 2, which leaves at least one full step after
    // a script has cleared its interrupt, so that an unwanted second start would show in the log.
    int64_t stopAfter = 3;

private:
    // Identifies the calling script by the address of its parser, as DoScriptCommand() is given no
    // interrupt number. A parser that belongs to none of the interrupt scripts is taken to be the
    // main script's and gives -1.
    int32_t ScriptOf(TopScriptHelper& parser) {
        for (int32_t n = 0; n < interrupts; ++n) {
            Script_Partner* script = GetIsrScript(n);
            if (script && &script->GetParser() == &parser) {
                return n;
            }
        }
        return -1;
    }
    // Packs up to 32 flags into one word, with bit 0 standing for interrupt "first", so that the
    // result can be combined with a ready mask of the same word. With interrupts 3 and 7 raised,
    // Raised(0, 32) gives 0x88. The limit on first + n stops a 16-interrupt target after bit 15.
    uint32_t Raised(int32_t first, int32_t count) const {
        uint32_t bits = 0;
        for (int32_t n = 0; n < count && first + n < interrupts; ++n) {
            const size_t at = static_cast<size_t>(first + n);
            bits |= pending[at] && enabled[at] ? 1u << n : 0u;
        }
        return bits;
    }
    // Works from a mask computed before the first start, so a script that is started here cannot
    // change which others follow in the same word. The "start" entry is logged before the
    // activation and whatever its result, which puts it ahead of the script's commands.
    void Activate(uint32_t bits, int32_t first) {
        for (int32_t n = 0; n < 32; ++n) {
            if ((bits >> n) & 1u) {
                events.push_back(
                    {"start", first + n, GetManager().GetTime().GetCurrentTime(), GetTargetIndex()});
                GetScript().ActivateOneIsr(first + n);
            }
        }
    }
    // Combining the raised interrupts with the ready mask leaves out scripts that are not loaded
    // and those still running; without it a pending interrupt would restart its script at every
    // step. Words 0, 1 and 2 hold interrupts 0 to 31, 32 to 63 and 64, and a target with no more
    // than 32 interrupts stops after word 0.
    void StartInterrupts() {
        Script_Partner& script = GetScript();
        Activate(Raised(0, 32) & script.GetReadyIsrMask(0), 0);
        if (interrupts > 32) {
            Activate(Raised(32, 32) & script.GetReadyIsrMask(1), 32);
            Activate(Raised(64, 1) & script.GetReadyIsrMask(2), 64);
        }
    }
};

// Returns what the body prints to standard output. Googletest allows one capture at a time, so
// calls must not be nested. An ASSERT inside the body leaves just the body, and the test goes on
// after the call.
std::string Capture(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Resumes one character after each match, so overlapping matches count separately: "aa" occurs
// twice in "aaa". The part must not be empty, or each position in the text would count as a match.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The tests look for these four texts character by character, line endings included. The channel
// text ends in an empty line, the next two in a single line break, and the TPU text uses carriage
// returns and has no final line break.
constexpr const char* kChannelNotCleared =
    "A CHANNEL ISR has completed without the associated bit in the CICR register getting set.\nIn the "
    "Simulator this causes a lockout or race condition.\nIt is recommended that the following script "
    "command be added to the ISR's script command file.\n\n\t\tclear_this_intr();\n\n";
constexpr const char* kDataNotCleared =
    "A DATA TRANSFER ISR has completed without the associated bit in the DTRCR register getting set.\nIn "
    "the Simulator this causes a lockout or race condition.\nIt is recommended that the following script "
    "command be added to the ISR's script command file.\n\n\t\tclear_this_intr();\n";
constexpr const char* kExceptionNotCleared =
    "A Global Exception ISR has completed without the GEC field in the MCR register getting set.\nIn the "
    "Simulator this causes a lockout or race condition.\nIt is recommended that the following script "
    "command be added to the ISR's script command file.\n\n\t\tclear_this_intr();\n";
constexpr const char* kTpuNotCleared =
    "A ISR has completed without the associated bit in the CISR register getting cleared.\r\nIn the "
    "Simulator this causes a lockout or race condition.\r\nIt is recommended that a clear_cisr script "
    "command be aded to the ISR's script command file.";

class IsrScripts : public testing::Test {
protected:
    // The two settings live outside the fixture and would carry over into other tests, so their
    // values are saved before being set to 0. With rereading off, a reset keeps the script text
    // already loaded. The creators must be in place before add_target(), which uses them to build
    // the eTPU in slot 0.
    void SetUp() override {
        for (uint32_t id : {IDE_USE_GNU_CPP, SCRIPT_REREAD_ON_RESET}) {
            settings.push_back({id, TheSettings().is(id)});
        }
        TheSettings().SetIs(IDE_USE_GNU_CPP, 0);
        TheSettings().SetIs(SCRIPT_REREAD_ON_RESET, 0);
        InstallScriptRun(manager, Script_Program::VREX_CL);
        Target_Factory& factory = manager.GetTargetFactory();
        factory.SetCreator(TARGET_CLASS_ETPU_SIM, [this](Top_Obj_Mgr& m, const Target_Request& r) {
            return std::make_unique<Isr_Target>(m, r.slot, target_kind::ETPU_SIM, ETPU_INTERRUPT_COUNT,
                                                events);
        });
        factory.SetCreator(TARGET_CLASS_TPU_SIM, [this](Top_Obj_Mgr& m, const Target_Request& r) {
            return std::make_unique<Isr_Target>(m, r.slot, target_kind::TPU_SIM, TPU_INTERRUPT_COUNT, events);
        });
        factory.SetCreator(TARGET_CLASS_SIM32, [this](Top_Obj_Mgr& m, const Target_Request& r) {
            return std::make_unique<Isr_Target>(m, r.slot, target_kind::SIM32, 0, events);
        });
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "E"), 0);
    }
    // Googletest calls this even when an ASSERT in SetUp() or in the test body has failed, so the
    // saved settings are put back in that case too.
    void TearDown() override {
        for (const auto& [id, value] : settings) {
            TheSettings().SetIs(id, value);
        }
    }

    Isr_Target& Target(int32_t slot = 0) { return dynamic_cast<Isr_Target&>(*manager.GetTarget(slot)); }
    std::string Write(const std::string& name, const std::string& text) { return folder.Write(name, text); }
    // Writes to the same file name on each call, for whichever slot, so a later call replaces the
    // text of an earlier one. The file has to be loaded, and the manager reset, before the first
    // command can be run.
    int32_t LoadMain(const std::string& text, int32_t slot = 0) {
        return Target(slot).LoadPrimaryScript(Write("main.VrexScript", text).c_str(), "");
    }
    // Reset, then the run loop until the run stops.
    void ResetAndRun(int32_t runType = RUN_GO, int32_t count = 0) {
        manager.ResetAll();
        // Cleared after the reset, so whatever the reset itself logs is dropped and the list
        // starts with the run. The pending flags and the "cleared" list are left alone: a test can
        // raise interrupts before calling this, but must empty "cleared" itself. Only the step
        // count of slot 0 is set back.
        events.clear();
        Target().steps = 0;
        Run(runType, count);
    }
    // Continues from the current state without a reset, which lets a test run in several stages. A
    // failed StartRun() returns from this helper with a recorded failure but does not end the
    // calling test.
    void Run(int32_t runType = RUN_GO, int32_t count = 0) {
        ASSERT_EQ(manager.StartRun(runType, 0, count, 0), 0);
        RunBursts(manager);
    }
    // The events as text: "step@t", "start n@t", "n: command@t" with t in nanoseconds.
    std::vector<std::string> Events(int32_t slot = 0) const {
        std::vector<std::string> out;
        for (const Isr_Event& e : events) {
            if (e.target != slot) {
                continue;
            }
            // Integer division drops the part of a period, so a command that runs between two
            // steps carries the number of the earlier one. A wait that ends one and a half periods
            // after time 0 is shown as @1, after step@1 and before step@2.
            const std::string at = "@" + std::to_string(e.time.low / kPeriodA);
            if (e.what == "step") {
                out.push_back("step" + at);
            } else if (e.what == "start") {
                out.push_back("start " + std::to_string(e.script) + at);
            } else {
                out.push_back(std::to_string(e.script) + ": " + e.what + at);
            }
        }
        return out;
    }

    std::vector<std::pair<uint32_t, int32_t>> settings;
    // Declared before "manager" and therefore destroyed after it, since the targets created for
    // the manager keep a reference to this list.
    std::vector<Isr_Event> events;
    Top_Obj_Mgr manager;
    Temp_Folder folder;
};

// ---- Creation ---------------------------------------------------------------------------------------

TEST_F(IsrScripts, EachFamilyGetsItsInterruptScriptsWithTheirLabelsAndKinds) {
    ASSERT_EQ(manager.add_target(target_kind::TPU_SIM, target_sub_type::DEFAULT, "T"), 1);
    ASSERT_EQ(manager.add_target(target_kind::SIM32, target_sub_type::DEFAULT, "C"), 2)
        << "a CPU32 target, without interrupt scripts";
    // The expected partner kind differs between main and interrupt scripts, while scriptKind is
    // shared by both: an interrupt script is parsed with the same command set kind as the main
    // script of its target.
    struct Case {
        int32_t slot;
        int32_t count;
        int32_t mainKind;
        int32_t isrKind;
        int32_t scriptKind;
        std::vector<std::pair<int32_t, const char*>> labels;
    };
    const Case cases[] = {
        {0,
         65,
         33,
         34,
         5,
         {{0, "Chan0"}, {31, "Chan31"}, {32, "Data0"}, {37, "Data5"}, {63, "Data31"}, {64, "Exception"}}},
        {1, 16, 15, 16, 4, {{0, "ISR0"}, {15, "ISR15"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        Isr_Target& target = Target(c.slot);
        PrimaryScript& main = target.Main();
        EXPECT_EQ(main.GetPartnerId(), c.mainKind);
        EXPECT_EQ(main.GetParser().GetScriptKind(), c.scriptKind);
        EXPECT_EQ(main.GetInterruptNumber(), -1);
        EXPECT_EQ(main.GetInterruptCount(), c.count);
        EXPECT_STREQ(main.GetLabel(), "PRIMARY_SCRIPT");
        EXPECT_EQ(target.CountIsrScripts(), c.count);
        int32_t found = 0;
        int32_t it = -1;
        // NextPartner() starts from -1 and returns 0 for as long as it finds another interrupt
        // script of this slot. Counting them this way checks the manager's own list against
        // CountIsrScripts().
        while (manager.NextPartner(c.slot, Top_Obj_Mgr::KIND_ISR_SCRIPT, it) == 0) {
            auto* script = dynamic_cast<IsrScript*>(manager.GetPartner(it));
            ASSERT_NE(script, nullptr);
            EXPECT_EQ(script->GetPartnerId(), c.isrKind);
            EXPECT_EQ(script->GetParser().GetScriptKind(), c.scriptKind);
            ++found;
        }
        EXPECT_EQ(found, c.count);
        for (const auto& [n, label] : c.labels) {
            IsrScript& script = target.Isr(n);
            EXPECT_EQ(script.GetInterruptNumber(), n);
            File_Name name;
            // The result 1 says that there is no file, yet the label is still filled in, so a
            // script can be shown by name before anything is loaded into it.
            EXPECT_EQ(script.vtp_GetFileName(name, false), 1) << "nothing is loaded yet";
            EXPECT_STREQ(name.text(), label);
            EXPECT_TRUE(script.IsDone());
        }
        for (int32_t word = 0; word < 3; ++word) {
            EXPECT_EQ(main.GetReadyIsrMask(word), 0u);
        }
    }
    Top_Target& plain = *manager.GetTarget(2);
    EXPECT_EQ(dynamic_cast<IsrScript*>(&plain.GetScript()), nullptr);
    EXPECT_NE(dynamic_cast<Top_Script*>(&plain.GetScript()), nullptr);
    EXPECT_EQ(plain.CountIsrScripts(), 0);
    // The argument is the partner kind of a main script, as in the table above: 33 belongs to the
    // eTPU and gives 65, 15 belongs to the TPU and gives 16, and 61 gives 0.
    EXPECT_EQ(InterruptScriptCount(61), 0);
    EXPECT_EQ(InterruptScriptCount(33), 65);
    EXPECT_EQ(InterruptScriptCount(15), 16);
}

TEST_F(IsrScripts, TheMacrosNameTheTargetAndTheInterrupt) {
    // Both blocks are guarded by #ifdef and each would log a set_clk_period, so the log shows
    // which macro was defined. In the script of interrupt 9 the ISR macro yields 9 and the second
    // block stays silent; in the main script the other macro yields -1 and the guarded write does
    // not appear.
    const std::string text = "#ifdef _ORVANTA_E_ISR_\nset_clk_period(_ORVANTA_E_ISR_);\n#endif\n"
                             "#ifdef _ORVANTA_E_\nset_clk_period(_ORVANTA_E_);\n#endif\n"
                             "clear_this_intr();\n";
    const std::string isr = Write("macro.VrexScript", text);
    ASSERT_EQ(LoadMain("load_chan_isr(\"" + isr +
                       "\", 9);\n#ifdef _ORVANTA_E_ISR_\nwrite(\"isr macro\");\n"
                       "#endif\nset_clk_period(_ORVANTA_E_);\n"),
              0);
    Target().Raise(9);
    Target().stopAfter = 2;
    Capture([&] { ResetAndRun(); });
    EXPECT_EQ(Events(), (std::vector<std::string>{"-1: set_clk_period -1@0", "step@0", "start 9@0",
                                                  "9: set_clk_period 9@0", "step@1"}));
}

// ---- Loading and closing ----------------------------------------------------------------------------

TEST_F(IsrScripts, LoadsAndClosesSetTheMasksAndThePartnersChangedFlag) {
    const std::string isr = Write("isr.VrexScript", "write(\"isr\");\n");
    struct Case {
        std::string command;
        int32_t interrupt;
        bool loaded;
    };
    // The order matters, because the closes act on what the first three commands loaded. Data
    // channel 5 is interrupt 32 + 5 = 37, which is bit 5 of word 1, and the exception is interrupt
    // 64, bit 0 of word 2.
    const Case cases[] = {
        {"load_chan_isr(\"" + isr + "\", 3);", 3, true},
        {"load_data_isr(\"" + isr + "\", 5);", 37, true},
        {"load_exception_isr(\"" + isr + "\");", 64, true},
        {"close_chan_isr(3);", 3, false},
        {"close_data_isr(5);", 37, false},
        {"close_exception_isr();", 64, false},
    };
    std::string text;
    for (const Case& c : cases) {
        text += c.command + "\n";
    }
    ASSERT_EQ(LoadMain(text), 0);
    manager.ResetAll();
    PrimaryScript& main = Target().Main();
    // Discards the change flag left over from loading and resetting, so that the first check in
    // the loop sees just the effect of its own command.
    manager.TakeScriptsChanged();
    std::array<uint32_t, 3> loaded{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // No run is in progress, so the test does the run loop's part by hand: it takes the script
        // out of the cue, ticks it for one command and puts it back if "keep" asks for more. That
        // allows the masks to be checked after each single command.
        manager.RemoveFromTickCue(&main);
        int32_t stop = STOP_RUNNING;
        uint8_t keep = 0;
        int32_t cost = 0;
        main.vtp_Tick(stop, keep, cost);
        if (keep) {
            manager.AddToTickCue(&main);
        }
        EXPECT_TRUE(manager.TakeScriptsChanged());
        // Taking the flag also resets it, so a second call straight after the first must give
        // false.
        EXPECT_FALSE(manager.TakeScriptsChanged());
        const size_t word = static_cast<size_t>(c.interrupt / 32);
        const uint32_t bit = 1u << (c.interrupt % 32);
        loaded[word] = c.loaded ? loaded[word] | bit : loaded[word] & ~bit;
        for (int32_t w = 0; w < 3; ++w) {
            EXPECT_EQ(main.GetLoadedMask(w), loaded[static_cast<size_t>(w)]) << w;
            // The ready mask equals the loaded mask here because no interrupt script is started in
            // this test; a running one would be missing from it.
            EXPECT_EQ(main.GetReadyIsrMask(w), loaded[static_cast<size_t>(w)]) << w;
        }
        IsrScript& script = Target().Isr(c.interrupt);
        File_Name name;
        EXPECT_EQ(script.vtp_GetFileName(name, false), c.loaded ? 0 : 1);
        EXPECT_EQ(std::string(name.path()), c.loaded ? isr : "");
        EXPECT_NE(std::string(name.text()), "") << "the label stays";
        EXPECT_EQ(script.vtp_HasText(), c.loaded);
        EXPECT_EQ(script.vts_GetReportFileName(name), c.loaded ? 0 : 1);
        EXPECT_EQ(std::string(name.path()), c.loaded ? folder.File("isr.Report") : "");
        EXPECT_FALSE(script.IsInTickCue()) << "a loaded script waits for its interrupt";
    }
    EXPECT_TRUE(events.empty()) << "none of these reach the target's executor";
}

TEST_F(IsrScripts, AnInterruptScriptIsFoundFromTheProjectFolderAndNamedRelativeToIt) {
    File_Name project;
    const int32_t hadProject = TheSettings().GetProjectFileName(project);
    // The project name is not among the settings that the fixture restores, so it is saved here
    // and put back on the last line. The checks in between are EXPECTs, which do not leave the
    // test early; an ASSERT would skip that last line.
    const std::string kept = hadProject == 0 ? project.path() : "";
    TheSettings().SetProjectFileName(folder.File("isr.prj").c_str());
    const std::string isr = Write("isr.VrexScript", "write(\"isr\");\n");
    PrimaryScript& main = Target().Main();
    EXPECT_EQ(main.LoadIsr("isr.VrexScript", 0), 0);
    File_Name name;
    EXPECT_EQ(Target().Isr(0).vtp_GetFileName(name, false), 0);
    EXPECT_EQ(std::string(name.path()), isr);
    // With true as second argument the path comes back relative to the project folder, and with
    // false, as above, in full. The label is the same in either form.
    EXPECT_EQ(Target().Isr(0).vtp_GetFileName(name, true), 0);
    EXPECT_EQ(std::string(name.path()), "isr.VrexScript");
    EXPECT_STREQ(name.text(), "Chan0");
    TheSettings().SetProjectFileName(kept.c_str());
}

TEST_F(IsrScripts, TheTpuLoadsAndClosesByInterruptNumber) {
    ASSERT_EQ(manager.add_target(target_kind::TPU_SIM, target_sub_type::DEFAULT, "T"), 1);
    const std::string isr = Write("isr.VrexScript", "write(\"isr\");\n");
    ASSERT_EQ(LoadMain("load_isr(\"" + isr + "\", 9);\nload_isr(\"" + isr + "\", 2);\nclose_isr(9);\n", 1),
              0);
    manager.ResetAll();
    PrimaryScript& main = Target(1).Main();
    // Runs the commands directly, without the tick cue. The arguments come from the command on
    // which the parser stands, so the id passed must fit that command, and Advance() has to move
    // on before the next one. Loading 9 and 2 and then closing 9 leaves bit 2 alone.
    main.vts_ExecuteCommand(CMD_LOAD_ISR);
    EXPECT_EQ(main.GetLoadedMask(0), 1u << 9);
    main.Advance();
    main.vts_ExecuteCommand(CMD_LOAD_ISR);
    main.Advance();
    main.vts_ExecuteCommand(CMD_CLOSE_ISR);
    EXPECT_EQ(main.GetLoadedMask(0), 1u << 2);
    EXPECT_EQ(Target(0).Main().GetLoadedMask(0), 0u) << "the other target's scripts are untouched";
}

TEST_F(IsrScripts, AFailedLoadLeavesNoCommandsAndTheLoadedBitFollowsTheFileName) {
    const std::string good = Write("good.VrexScript", "write(\"good\");\nclear_this_intr();\n");
    const std::string bad = Write("bad.VrexScript", "no_such_command(1);\n");
    PrimaryScript& main = Target().Main();
    Capture([&] { EXPECT_NE(main.LoadIsr(bad.c_str(), 4), 0); });
    EXPECT_EQ(main.GetLoadedMask(0), 0u);
    EXPECT_EQ(main.LoadIsr(good.c_str(), 4), 0);
    EXPECT_EQ(main.GetLoadedMask(0), 1u << 4);
    // A failed load over a good one drops the commands but keeps the file name, and the loaded bit
    // follows the name. The script therefore still counts as ready and can be started, although it
    // has nothing to run.
    Capture([&] { EXPECT_NE(main.LoadIsr(bad.c_str(), 4), 0); });
    EXPECT_EQ(main.GetLoadedMask(0), 1u << 4) << "the file name of the last good load is kept";
    ASSERT_EQ(LoadMain("wait_time(1);\n"), 0);
    Target().Raise(4);
    Target().stopAfter = 2;
    const std::string out = Capture([&] { ResetAndRun(); });
    for (const std::string& e : Events()) {
        EXPECT_EQ(e.find("4: "), std::string::npos) << "nothing of either file runs: " << e;
    }
    // Both starts give a warning, even the one in the step that stops the run, because a script
    // without commands is finished as soon as it is started. A script with commands would not have
    // reached its end there.
    EXPECT_EQ(Count(out, kChannelNotCleared), 2u)
        << "it ends at once and is started again at each step while its interrupt stays pending\n"
        << out;
    EXPECT_EQ(main.GetActiveMask(0), 0u);
}

// ---- Starting scripts -------------------------------------------------------------------------------

TEST_F(IsrScripts, PendingInterruptsStartTheirScriptsInOrderBeforeTheTargetStepsAgain) {
    const std::string three = Write("three.VrexScript", "write(\"three\");\nclear_this_intr();\n");
    const std::string seven = Write("seven.VrexScript", "write(\"seven\");\nclear_this_intr();\n");
    ASSERT_EQ(LoadMain("load_chan_isr(\"" + three + "\", 3);\nload_chan_isr(\"" + seven +
                       "\", 7);\nwait_time(0.0015);\nwrite(\"main\");\n"),
              0);
    Target().Raise(3);
    Target().Raise(7);
    Target().Raise(12); // no script is loaded for it
    Capture([&] { ResetAndRun(); });
    const std::vector<std::string> seen = Events();
    // Guards the iterator arithmetic below, which would run past the end of a shorter list. The
    // eight entries are the first step, two starts, two writes, the second step, the main script's
    // write and the third step.
    ASSERT_GE(seen.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
              (std::vector<std::string>{"step@0", "start 3@0", "start 7@0"}));
    // Both run at once, before the next step; each script's commands in their order.
    std::vector<std::string> three_seen;
    std::vector<std::string> seven_seen;
    for (size_t n = 3; n < seen.size() && seen[n] != "step@1"; ++n) {
        (seen[n][0] == '3' ? three_seen : seven_seen).push_back(seen[n]);
    }
    EXPECT_EQ(three_seen, (std::vector<std::string>{"3: write three@0"}));
    EXPECT_EQ(seven_seen, (std::vector<std::string>{"7: write seven@0"}));
    std::vector<int32_t> cleared = Target().cleared;
    // Both scripts are due at the same time and the test leaves open which one runs first, so the
    // order of the clears is removed by sorting, just as the writes were split by script above.
    std::sort(cleared.begin(), cleared.end());
    EXPECT_EQ(cleared, (std::vector<int32_t>{3, 7}));
    // The offset 5 is three entries for the step and the two starts plus one write for each
    // script. The clears add no entries, because they go to vtt_ClearInterrupt() and not through
    // the command log.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 5, seen.end()),
              (std::vector<std::string>{"step@1", "-1: write main@1", "step@2"}))
        << "cleared interrupts start nothing again";
    EXPECT_EQ(Target().Main().GetReadyIsrMask(0), (1u << 3) | (1u << 7)) << "both ended: ready again";
}

TEST_F(IsrScripts, AScriptIsReadyOnlyWhileLoadedAndNotRunning) {
    const std::string isr = Write("isr.VrexScript", "write(\"one\");\nwrite(\"two\");\n");
    PrimaryScript& main = Target().Main();
    ASSERT_EQ(main.LoadIsr(isr.c_str(), ETPU_EXCEPTION_INTERRUPT), 0);
    EXPECT_EQ(main.GetReadyIsrMask(2), 1u);
    EXPECT_EQ(main.ActivateOneIsr(ETPU_EXCEPTION_INTERRUPT), 0);
    IsrScript& script = Target().Isr(ETPU_EXCEPTION_INTERRUPT);
    EXPECT_TRUE(script.IsInTickCue());
    EXPECT_EQ(script.GetNextEventTime(), manager.GetTime().GetCurrentTime());
    EXPECT_EQ(main.GetActiveMask(2), 1u);
    EXPECT_EQ(main.GetReadyIsrMask(2), 0u) << "a running script is not started again";
    // Words 0 and 1 exist but have no loaded script, while 3 and -1 are outside the range. Both
    // cases give an empty mask rather than an error.
    for (int32_t word : {0, 1, 3, -1}) {
        EXPECT_EQ(main.GetReadyIsrMask(word), 0u) << word;
    }
    // Its two commands; the end refreshes the masks.
    for (int32_t n = 0; n < 2; ++n) {
        manager.RemoveFromTickCue(&script);
        int32_t stop = STOP_RUNNING;
        uint8_t keep = 0;
        int32_t cost = 0;
        script.vtp_Tick(stop, keep, cost);
        if (keep) {
            manager.AddToTickCue(&script);
        }
        // After the first command the script is still running and stays out of the ready mask. The
        // tick that runs the second and last command also ends the script, so no extra tick is
        // needed before it is ready again.
        EXPECT_EQ(main.GetReadyIsrMask(2), n == 0 ? 0u : 1u) << n;
    }
    main.CloseIsr(ETPU_EXCEPTION_INTERRUPT);
    EXPECT_EQ(main.GetReadyIsrMask(2), 0u);
    EXPECT_FALSE(script.vtp_HasText());

    // A closed script has nothing left to run, even when started regardless.
    events.clear();
    EXPECT_EQ(main.ActivateOneIsr(ETPU_EXCEPTION_INTERRUPT), 0);
    EXPECT_TRUE(script.IsDone());
    manager.RemoveFromTickCue(&script);
    int32_t stop = STOP_RUNNING;
    // Set to 1 beforehand, so the check for 0 proves that the tick itself took the script out of
    // the cue.
    uint8_t keep = 1;
    int32_t cost = 0;
    script.vtp_Tick(stop, keep, cost);
    EXPECT_EQ(keep, 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(IsrScripts, StartingAScriptNeverRereadsItsFile) {
    TheSettings().SetIs(SCRIPT_REREAD_ON_RESET, 1);
    const std::string isr = Write("isr.VrexScript", "write(\"old\");\nclear_this_intr();\n");
    ASSERT_EQ(Target().Main().LoadIsr(isr.c_str(), 30), 0);
    // The reset has to come before the file is rewritten, since with rereading switched on it
    // would otherwise pick up the new text. Run() then continues without a reset, so a start that
    // read the file would be exposed by "write new" in the log.
    manager.ResetAll();
    Write("isr.VrexScript", "write(\"new\");\nclear_this_intr();\n");
    Target().Raise(30);
    Target().stopAfter = 2;
    Capture([&] { Run(); });
    EXPECT_EQ(Events(), (std::vector<std::string>{"step@0", "start 30@0", "30: write old@0", "step@1"}));
    // A restart of the main script rereads it, as the setting asks.
    Target().Raise(30);
    Capture([&] { ResetAndRun(); });
    EXPECT_EQ(Events(), (std::vector<std::string>{"step@0", "start 30@0", "30: write new@0", "step@1"}));
}

TEST_F(IsrScripts, BadNumbersAndMissingScriptsAreInternalErrors) {
    PrimaryScript& main = Target().Main();
    // The error counter is shared with other tests, so its value is remembered and the difference
    // compared. The numbers 65 and -1 lie just outside the valid range of 0 to 64.
    const uint32_t before = TheScreen().m_internalErrors;
    std::string out = Capture([&] {
        EXPECT_EQ(main.ActivateOneIsr(65), 1);
        EXPECT_EQ(main.ActivateOneIsr(-1), 1);
    });
    EXPECT_EQ(Count(out, "Bad ISR number passed to ActivateOneIsr()"), 2u) << out;
    EXPECT_EQ(TheScreen().m_internalErrors, before + 2);
    for (int32_t word = 0; word < 3; ++word) {
        EXPECT_EQ(main.GetActiveMask(word), 0u);
    }
}

// Uses its own manager with targets that create no interrupt scripts. Number 3 passes the range
// check, so the failure comes from the lookup: the manager reports the missing script first, and
// the main script then reports it again and returns 1.
TEST(IsrScriptsAlone, AMainScriptWhoseTargetMadeNoInterruptScriptsStartsNone) {
    std::vector<Done_Command> done;
    Top_Obj_Mgr other;
    UseRunTargets(other, done);
    ASSERT_EQ(other.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "A"), 0);
    auto& bare = dynamic_cast<PrimaryScript&>(other.GetTarget(0)->GetScript());
    const std::string out = Capture([&] { EXPECT_EQ(bare.ActivateOneIsr(3), 1); });
    EXPECT_NE(out.find("Unable to find IsrScript, Top_Obj_Mgr::GetIsrScript()"), std::string::npos) << out;
    EXPECT_NE(out.find("Bad isr, PrimaryScript::ActivateOneIsr()"), std::string::npos) << out;
}

// ---- The end of an interrupt script -----------------------------------------------------------------

TEST_F(IsrScripts, AScriptThatLeavesItsInterruptPendingWarnsAndStartsAgainAtTheNextStep) {
    ASSERT_EQ(manager.add_target(target_kind::TPU_SIM, target_sub_type::DEFAULT, "T"), 1);
    const std::string isr = Write("isr.VrexScript", "write(\"isr\");\n");
    struct Case {
        int32_t slot;
        int32_t interrupt;
        const char* text;
    };
    const Case cases[] = {
        {0, 5, kChannelNotCleared},
        {0, 37, kDataNotCleared},
        {0, 64, kExceptionNotCleared},
        {1, 2, kTpuNotCleared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interrupt);
        Isr_Target& target = Target(c.slot);
        // Both targets step during the run, but the one under test alone may end it. Its fourth
        // step stops the run, so four starts are logged and three of them reach the end of the
        // script, each with one warning.
        Target(0).stopAfter = 0;
        Target(1).stopAfter = 0;
        target.stopAfter = 4;
        ASSERT_EQ(target.Main().LoadIsr(isr.c_str(), c.interrupt), 0);
        target.Raise(c.interrupt);
        const std::string out = Capture([&] {
            manager.ResetAll();
            events.clear();
            // Slot 0 is used by three cases in turn, and a count left from the previous case would
            // reach stopAfter at the first step.
            target.steps = 0;
            ASSERT_EQ(manager.StartRun(RUN_GO, c.slot, 0, 0), 0);
            RunBursts(manager);
        });
        // Three ends before the run stops at the fourth step.
        EXPECT_EQ(Count(out, c.text), 3u) << out;
        std::vector<std::string> expected;
        for (int32_t step = 0; step < 3; ++step) {
            const std::string at = "@" + std::to_string(step);
            expected.push_back("step" + at);
            expected.push_back("start " + std::to_string(c.interrupt) + at);
            expected.push_back(std::to_string(c.interrupt) + ": write isr" + at);
        }
        expected.push_back("step@3");
        expected.push_back("start " + std::to_string(c.interrupt) + "@3");
        EXPECT_EQ(Events(c.slot), expected);
        // Without closing the script and dropping the flag, the next case on the same target would
        // start this interrupt as well and add its entries and warnings.
        target.Main().CloseIsr(c.interrupt);
        target.pending.fill(false);
    }
    // Pending but not enabled: nothing to warn about.
    const std::string once = Write("once.VrexScript", "write(\"once\");\n");
    ASSERT_EQ(Target().Main().LoadIsr(once.c_str(), 5), 0);
    Target().pending[5] = true;
    Target().enabled[5] = false;
    // Started by hand, because StartInterrupts() passes over an interrupt that is not enabled. The
    // warning at the end of a script needs both flags, so a pending interrupt that is disabled
    // ends without one.
    Target().Main().ActivateOneIsr(5);
    IsrScript& script = Target().Isr(5);
    const std::string out = Capture([&] {
        manager.RemoveFromTickCue(&script);
        int32_t stop = STOP_RUNNING;
        uint8_t keep = 1;
        int32_t cost = 0;
        script.vtp_Tick(stop, keep, cost);
        EXPECT_EQ(keep, 0);
    });
    EXPECT_EQ(out.find("ISR has completed"), std::string::npos) << out;
}

TEST_F(IsrScripts, AClearedInterruptEndsQuietlyAndAFailedFlagsQueryIsAnInternalError) {
    const std::string isr = Write("isr.VrexScript", "clear_this_intr();\n");
    ASSERT_EQ(Target().Main().LoadIsr(isr.c_str(), 6), 0);
    Target().Raise(6);
    std::string out = Capture([&] { ResetAndRun(); });
    EXPECT_EQ(Events(), (std::vector<std::string>{"step@0", "start 6@0", "step@1", "step@2"}));
    EXPECT_EQ(Target().cleared, (std::vector<int32_t>{6}));
    EXPECT_EQ(out.find("ISR has completed"), std::string::npos) << out;

    Target().Raise(6);
    // The start does not depend on the query that now fails, and clearing still works, so the
    // script runs as before. The error comes at its end, where the script asks whether its
    // interrupt is still pending and gets no answer.
    Target().flagsFail = true;
    Target().cleared.clear();
    out = Capture([&] { ResetAndRun(); });
    EXPECT_NE(out.find("Unable to determine interrupt state, IsrScript::vts_DoScriptIsDone()"),
              std::string::npos)
        << out;

    Target().flagsFail = false;
    // Here the clear is the part that fails: vtt_ClearInterrupt() returns 1 and the command
    // reports it. The flags query works again, so the two errors are tested apart from each other.
    Target().clearFails = true;
    Target().Raise(6);
    Target().stopAfter = 2;
    out = Capture([&] { ResetAndRun(); });
    EXPECT_NE(out.find("Internal diagnostics has detected an attempt to clear an interupt of unknown origin"),
              std::string::npos)
        << out;
}

// ---- Commands that differ between interrupt scripts and the main script -----------------------------

TEST_F(IsrScripts, ClearingFromTheMainScriptWarnsAndClearsNothing) {
    ASSERT_EQ(manager.add_target(target_kind::TPU_SIM, target_sub_type::DEFAULT, "T"), 1);
    struct Case {
        int32_t slot;
        const char* command;
        const char* text;
    };
    const Case cases[] = {
        {0, "clear_this_intr();",
         "PrimaryScript command \"clear_this_intr()\" called from outside a valid ISR"},
        {1, "clear_this_cisr();",
         "PrimaryScript command \"clear_this_cisr()\" called from outside a valid ISR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(LoadMain(std::string(c.command) + "\n", c.slot), 0);
        // Interrupt 1 is raised so that there is something a wrong clear could hit. Checking its
        // flag afterwards, together with the empty "cleared" list, shows that the command had no
        // effect on the target.
        Target(c.slot).Raise(1);
        Target(c.slot).cleared.clear();
        const std::string out = Capture([&] {
            manager.ResetAll();
            Target(c.slot).Main().vts_ExecuteCommand(Target(c.slot).Main().GetCommandId());
        });
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_NE(out.find("main.VrexScript"), std::string::npos) << "with the location: " << out;
        EXPECT_TRUE(Target(c.slot).cleared.empty());
        EXPECT_TRUE(Target(c.slot).pending[1]);
    }
    // In an interrupt script of the TPU, clear_this_cisr clears its own interrupt.
    const std::string isr = Write("isr.VrexScript", "clear_this_cisr();\n");
    ASSERT_EQ(Target(1).Main().LoadIsr(isr.c_str(), 11), 0);
    Target(1).Raise(11);
    Target(1).Main().ActivateOneIsr(11);
    IsrScript& script = Target(1).Isr(11);
    // Activation leaves the script at its first command, so GetCommandId() names clear_this_cisr
    // and it can be run without a tick. The script supplies its own interrupt number, 11, since
    // the command takes no argument.
    script.vts_ExecuteCommand(script.GetCommandId());
    EXPECT_EQ(Target(1).cleared, (std::vector<int32_t>{11}));
    EXPECT_FALSE(Target(1).pending[11]);
}

TEST_F(IsrScripts, CodeTagsAreRefusedInInterruptScriptsOnly) {
    const std::string isr =
        Write("isr.VrexScript", "at_code_tag(\"tag\");\nat_code_tag_ex(\"tag\", 5, "
                                "FAIL_ON_TIMEOUT);\nwrite(\"after\");\nclear_this_intr();\n");
    ASSERT_EQ(LoadMain("load_chan_isr(\"" + isr + "\", 2);\nat_code_tag(\"main tag\");\n"), 0);
    Target().Raise(2);
    Target().stopAfter = 2;
    const std::string out = Capture([&] { ResetAndRun(); });
    const char* text = "The at_code_tag(\"tag\"); and at_code_tag_ex(\"tag\"); script commands are\nnot "
                       "supported from from within script ISR files.\n";
    // Both forms of the command print the same text, so one pass through the script gives two
    // matches. The write that follows is logged at the same time 0, which shows that a refused
    // command costs no wait.
    EXPECT_EQ(Count(out, text), 2u) << out;
    EXPECT_NE(out.find("isr.VrexScript"), std::string::npos) << "the interrupt script's location: " << out;
    EXPECT_EQ(Events(), (std::vector<std::string>{"-1: at_code_tag main tag@0", "step@0", "start 2@0",
                                                  "2: write after@0", "step@1"}))
        << "the main script's reach the target; the interrupt script goes on at once";
    EXPECT_FALSE(Target().Isr(2).IsWaitingForEvent());
    // The second command asked for FAIL_ON_TIMEOUT. A mode that is still unset shows that the
    // refusal comes before any of the command's arguments take effect.
    EXPECT_EQ(Target().Isr(2).GetCodeTagTimeoutMode(), CODE_TAG_NO_TIMEOUT);
}

// ---- Restart and run commands -----------------------------------------------------------------------

TEST_F(IsrScripts, ARestartRewindsTheInterruptScriptsAndStartsNone) {
    const std::string isr = Write("isr.VrexScript", "write(\"one\");\nwait_time(1);\nwrite(\"two\");\n");
    ASSERT_EQ(LoadMain("load_chan_isr(\"" + isr + "\", 8);\n"), 0);
    Target().Raise(8);
    Target().stopAfter = 2;
    Capture([&] { ResetAndRun(); });
    IsrScript& script = Target().Isr(8);
    EXPECT_TRUE(script.IsInTickCue()) << "waiting in its wait_time";
    EXPECT_EQ(script.vtp_GetCurrentLine(Partner_View{}), 2);
    EXPECT_EQ(Target().Main().GetReadyIsrMask(0), 0u);

    Target().pending.fill(false);
    Target().Main().vts_Restart(false, false);
    EXPECT_EQ(script.vtp_GetCurrentLine(Partner_View{}), 0) << "rewound";
    EXPECT_EQ(Target().Main().GetActiveMask(0), 0u);
    EXPECT_EQ(Target().Main().GetLoadedMask(0), 1u << 8) << "the file stays loaded";

    manager.ResetAll();
    EXPECT_FALSE(script.IsInTickCue()) << "a reset starts no interrupt script";
    // The bit is set by the load of the earlier run. The reset places the main script at its
    // beginning but runs none of its commands, so load_chan_isr has not been executed again at
    // this point.
    EXPECT_EQ(Target().Main().GetReadyIsrMask(0), 1u << 8);
}

TEST_F(IsrScripts, SteppingOneCommandEndsOnWhicheverScriptRunsFirst) {
    const std::string isr = Write("isr.VrexScript", "write(\"isr one\");\nwrite(\"isr two\");\n"
                                                    "clear_this_intr();\n");
    ASSERT_EQ(LoadMain("load_chan_isr(\"" + isr + "\", 1);\nwait_time(0.0015);\nwrite(\"main\");\n"), 0);
    Target().Raise(1);
    // Far beyond the steps the commands need: a step that fails to end still ends the run.
    Target().stopAfter = 50;
    // Reset once, before the loop, because each pass continues where the previous one stopped.
    // Calling ResetAndRun() in the loop would repeat the first command every time.
    manager.ResetAll();
    // Each step: what the targets were handed, and the stop.
    const std::vector<std::vector<std::string>> steps = {
        {},                                            // load_chan_isr
        {},                                            // wait_time
        {"step@0", "start 1@0", "1: write isr one@0"}, // the main script waits: the interrupt script
        {"1: write isr two@0"},                        //
        {},                                            // clear_this_intr
        {"step@1", "-1: write main@1"},                // the main script again
    };
    for (size_t n = 0; n < steps.size(); ++n) {
        SCOPED_TRACE(n);
        events.clear();
        Capture([&] { Run(RUN_STEP_SCRIPT, 1); });
        EXPECT_EQ(manager.GetStopReason(), STOP_SCRIPT_STEP);
        EXPECT_EQ(Events(), steps[n]);
        if (n == 2) {
            EXPECT_EQ(Target().Isr(1).GetActiveWaitKind(), RUN_STEP_SCRIPT) << "armed with the main script";
            // The count of 1 was used up by the interrupt script's own command. Had just the main
            // script been armed, this run would have gone on past the write until the main
            // script's wait was over.
            EXPECT_EQ(Target().Isr(1).GetWaitCounter(RUN_STEP_SCRIPT), 0);
        }
    }
    EXPECT_EQ(Target().cleared, (std::vector<int32_t>{1}));
}

} // namespace
