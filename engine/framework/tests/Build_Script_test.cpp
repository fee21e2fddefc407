/*
 * Runs build scripts through Top_Obj_Mgr and checks what they leave behind: targets, memory maps,
 * wiring, screen warnings, report files, settings and the product code. The fixture installs
 * script doubles and target creators in the manager's factory, so a script command ends up making
 * test targets whose recorded state can be read back. A test writes a script into a temporary
 * folder or takes one from the test data, runs it with the screen captured, then inspects the
 * manager and the report. Tables of cases drive the failing commands and the target mixes.
 * Settings and screen state are shared beyond one test, so the fixture puts them back around each
 * one.
 */
#include "common/Target_Type.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Target_Table_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Script_Double.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fakes::CaptureScreen;
using test_target::Temp_Folder;

// The first two are the map ids given to Mem_Map_Sim for the eTPU and CPU32 doubles; the third is
// the partner id of the interrupt scripts made below.
constexpr int32_t kETpuMemId = 0x27;
constexpr int32_t kSim32MemId = 0x41;
constexpr int32_t kETpuIsrScriptId = 0x22;

// A simulated target of the tests' own, standing for the engines that are not built yet: its memory is a
// real simulated map, it records how it was wired and makes the interrupt scripts 0, 64 and 65.
class Wired_Target : public Top_Target {
public:
    // The simulated map is created here and handed over to Top_Target as a unique_ptr. The bind
    // flag is turned into the return code of both bind calls: true becomes 0, which accepts, and
    // false becomes 1, which refuses.
    Wired_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t kind, int32_t memId, int32_t subType, bool bind)
        : Top_Target(manager, slot, kind, subType, std::make_unique<Mem_Map_Sim>(manager, slot, 0x100, memId),
                     nullptr, nullptr),
          bindResult(bind ? 0 : 1) {}

    int32_t Step(int32_t&) override { return 0; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "Space";
        usable = true;
        return 0;
    }
    // Notes the partner before answering, so the pointer and family are recorded even when
    // bindResult refuses the wiring. The pointers kept here are not owned.
    int32_t vtt_BindSlave(Top_Target* slave, int32_t family) override {
        boundSlave = slave;
        slaveFamily = family;
        return bindResult;
    }
    int32_t vtt_BindToMaster(Top_Target* master, int32_t family) override {
        boundMaster = master;
        masterFamily = family;
        return bindResult;
    }
    // One class plays both eTPU and CPU32, so the family decides: a CPU32 double returns success
    // without making a script.
    int32_t vtt_CreateIsrScripts() override {
        if (GetFamily() != target_type::ETPU_SIM) {
            return 0;
        }
        // 0 and 64 are the two ends of the interrupt range the manager is expected to serve. 65
        // lies one past it, so a test can show that this script is passed over when target names
        // are handed out.
        for (int32_t n : {0, 64, 65}) {
            Script_Request request;
            request.targetIndex = GetTargetIndex();
            request.partnerId = kETpuIsrScriptId;
            request.scriptKind = 5;
            request.name = "isr";
            request.path = "isr.script";
            request.interruptNumber = n;
            // The double is built from the filled request and ownership moves to the target; tests
            // reach it again through GetIsrScript with the same number.
            AdoptIsrScript(std::make_unique<fakes::Script_Double>(GetManager(), request));
        }
        return 0;
    }

    // Returned by both bind calls: 0 accepts, 1 refuses.
    int32_t bindResult;
    Top_Target* boundSlave = nullptr;
    Top_Target* boundMaster = nullptr;
    // Stays -1 until a bind call arrives, which tells "not called" apart from a real family number
    // such as 3.
    int32_t slaveFamily = -1;
    int32_t masterFamily = -1;
};

// Looks a target up by name and gives access to what it recorded. The cast is to a reference, so
// it throws std::bad_cast for a target of another class, such as a hex or hardware target; use it
// for ETPU_SIM and SIM32 names.
Wired_Target& Wired(Top_Obj_Mgr& manager, const char* name) {
    int32_t slot = manager.FindTargetByName(name);
    EXPECT_NE(slot, NO_TARGET) << name;
    return dynamic_cast<Wired_Target&>(*manager.GetTarget(slot));
}

// Opens in binary mode so that line ends arrive unchanged, because tests compare exact report
// endings. A file that cannot be opened gives an empty string, which then fails the caller's text
// checks.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts occurrences that do not overlap, since the search resumes after the whole match: "aa" is
// found once in "aaa". The part must not be empty, or the position would not advance.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

// Builds the location text that the report and the screen share. The line is a string because it
// is spliced in as it stands. The result begins with two spaces and ends with a newline, and
// callers rely on both when they join it to the text around it.
std::string Location(const std::string& line, const std::string& script, const std::string& report) {
    return "  Build script error(s) occurred at line " + line + "\n  in file " + script +
           "\n  for details, see file " + report + "\n";
}

// Gives each test a fresh manager and folder. The manager is declared after the folder and is
// therefore destroyed before it, so nothing the manager holds outlives the folder object.
class BuildScript : public testing::Test {
protected:
    // The project gets the extension .old on purpose: a successful build of a product with its own
    // suffix renames it, and a failed build must leave it, so both outcomes show in the settings.
    // The creators must be in place before the first script runs, because the commands create
    // their targets through this factory.
    void SetUp() override {
        ResetScreenCodes();
        project = folder.File("Engine.old");
        TheSettings().SetProjectFileName(project.c_str());
        fakes::UseScriptDoubles(manager);
        Target_Factory& factory = manager.GetTargetFactory();
        // eTPU simulators (family 3) and simulated CPU32s (family 6) of the tests' own; a name starting
        // with "NoBind" refuses to be wired as master or slave.
        factory.SetCreator(TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            // "NoBindSim" gives 0, the comparison is false and the target refuses; "Sim" gives
            // npos and the target accepts.
            return std::make_unique<Wired_Target>(m, r.slot, target_kind::ETPU_SIM, kETpuMemId, r.subType,
                                                  std::string(r.name).rfind("NoBind", 0) != 0);
        });
        factory.SetCreator(TARGET_CLASS_SIM32, [](Top_Obj_Mgr& m, const Target_Request& r) {
            // This double accepts every wiring. When a script names a CPU32 as slave and fails,
            // the refusal therefore comes from the manager's own check of the family and not from
            // the target.
            return std::make_unique<Wired_Target>(m, r.slot, target_kind::SIM32, kSim32MemId, r.subType,
                                                  true);
        });
        // A hardware target: its memory is not simulated.
        factory.SetCreator(TARGET_CLASS_ETPU_DBG, [](Top_Obj_Mgr& m, const Target_Request& r) {
            return std::make_unique<test_target::Test_Target>(m, r.slot, target_kind::ETPU_DBG, r.subType,
                                                              "dbg");
        });
    }
    // Clears the project name as well, since the settings object is not part of the fixture and
    // would carry a path in this test's folder into the next test.
    void TearDown() override {
        TheSettings().SetProjectFileName("");
        ResetScreenCodes();
    }
    // Clears the current message code and any suppression. Static state left by one case would
    // otherwise colour the next, which is why the table of failing commands calls this before each
    // row too. The screen's form and handler are not touched.
    static void ResetScreenCodes() {
        TheScreen().m_currentCode = 0;
        TheScreen().m_suppressedCode = 0;
        TheScreen().m_suppressionArmed = 0;
    }

    // The stream is a temporary, destroyed at the end of its statement, so the text is flushed and
    // the file closed before the path is returned and the build opens it. Writing the same name
    // again replaces the earlier script.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = folder.File(name);
        std::ofstream(path) << text;
        return path;
    }
    // Scripts from the data directory are run where they lie; with a project open, their reports
    // still go to the project's folder, where ReportOf looks.
    std::string Data(const std::string& name) { return std::string(VREX_TEST_DATA_DIR) + "/" + name; }
    // The report of a build script in the project's folder.
    std::string ReportOf(const std::string& baseName) { return folder.File(baseName + "_build.report"); }
    // Returns the build's own result, 0 for success and 1 for failure. The starting value -1
    // matches neither, so it cannot be mistaken for an answer. The captured output replaces that
    // of the previous run, so check the screen before running again.
    int32_t Run(const std::string& script) {
        int32_t result = -1;
        screen = CaptureScreen([&] { result = manager.RunBuildScriptFile(script.c_str()); });
        return result;
    }
    // Meant for simulated targets that exist, because the map pointer is dereferenced after the
    // check. The reference belongs to the target and is stale once another build replaces the
    // targets.
    Mem_Map_Sim& MapOf(const char* name) {
        Mem_Map_Sim* map = manager.GetTarget(manager.FindTargetByName(name))->GetMemMap().vmm_GetSimMap();
        EXPECT_NE(map, nullptr);
        return *map;
    }

    Temp_Folder folder;
    std::string project;
    Top_Obj_Mgr manager;
    std::string screen;
};

// Covers every address of the eight spaces of the named target with one blank block.
std::string Fill(const std::string& name) {
    // A passing script needs this for each target it creates, or an equivalent set of blocks: a
    // gap in the map fails the whole build at the end even though its commands succeeded.
    return "add_non_mem_block(\"" + name + "\", 0, 0xFFFFFFFF, \"All\", ALL_SPACES);\n";
}

TEST_F(BuildScript, AFullHexTargetBuildsItsBlocksAndLeavesNoReport) {
    // An older script name and a non-zero time are planted first, so that the later checks see the
    // build change them and not merely find default values.
    File_Name before;
    before.set("/nowhere/old.VrexBuild");
    TheSettings().SetBuildScriptName(before);
    manager.GetTime().SetCurrentTime(Time96{0, 0, 5, 0});
    const std::string script = Data("Sim12_Full.VrexBuild");
    ASSERT_EQ(Run(script), 0) << screen;
    EXPECT_EQ(screen, "");
    EXPECT_FALSE(std::filesystem::exists(ReportOf("Sim12_Full"))) << "a successful build deletes its report";

    ASSERT_EQ(manager.GetTargetCnt(), 1);
    // Asks for "hex" although the map below is fetched as "Hex": the lookup of target names
    // ignores case.
    EXPECT_EQ(manager.FindTargetByName("hex"), 0);
    EXPECT_EQ(manager.GetTargetFamily(0), 5);
    EXPECT_EQ(manager.GetActiveTarget(), 0);
    EXPECT_TRUE(manager.GetTime().GetCurrentTime() == Time96{}) << "the simulation is reset";
    File_Name remembered;
    ASSERT_EQ(TheSettings().GetBuildScriptName(remembered), 0);
    EXPECT_STREQ(remembered.path(), script.c_str());
    EXPECT_EQ(manager.GetProductCode(), TheSettings().GetRunningProduct())
        << "the hex target names no product";
    File_Name projectNow;
    TheSettings().GetProjectFileName(projectNow);
    EXPECT_EQ(std::string(projectNow.path()), folder.File("Engine.TelvoProject"));

    // Each command reached the map with its own arguments.
    Mem_Map_Sim& map = MapOf("Hex");
    // Four bytes from 0xFFFFC end at 0xFFFFF, the last address before CodeAbove starts at
    // 0x100000. The image write and read thus touch the upper edge of the lower block, and the
    // next lookup proves where the neighbour begins.
    uint8_t bytes[4] = {1, 2, 3, 4};
    uint8_t faults[4] = {};
    EXPECT_EQ(map.vmm_WriteImage(bytes, 4, SUPV_PROGRAM_SPACE, 0xFFFFC, faults), 0);
    uint8_t back[4] = {};
    EXPECT_EQ(map.vmm_ReadImage(0xFFFFC, 4, SUPV_PROGRAM_SPACE, back, faults), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(bytes, bytes + 4));
    EXPECT_STREQ(map.FindBlock(SUPV_PROGRAM_SPACE, 0x100000).name, "CodeAbove");
    const Mem_Block& code = map.FindBlock(SUPV_PROGRAM_SPACE, 0);
    EXPECT_EQ(code.entries[MEM_READ_32].evenWaits, 1);
    EXPECT_EQ(code.entries[MEM_WRITE_32].oddWaits, 3);
    EXPECT_EQ(code.entries[MEM_READ_16].evenWaits, 2) << "only the kinds named get the timing";
    Mem_Access_Data read;
    read.Set(0x20000, SUPV_DATA_SPACE, MEM_READ_32);
    map.vmm_MemAccess(read);
    EXPECT_EQ(read.data32, 0xA5A5A5A5u) << "the off block reads its fill byte in all four lanes";
    // A one-byte read must end in a bus fault in each of these six spaces. Spaces 5 and 6 are left
    // out of the list.
    for (int32_t space : {0, 1, 2, 3, 4, 7}) {
        Mem_Access_Data unused;
        unused.Set(0x1234, space, MEM_READ_8);
        map.vmm_MemAccess(unused);
        EXPECT_EQ(unused.busFault, 1) << "space " << space;
    }
}

// The report under the name may be that of a failed run beside this one: a passed build leaves it.
TEST_F(BuildScript, APassedBuildLeavesAReportUnderItsNameAlone) {
    // Any text will do as long as this build would not write it itself; comparing the whole file
    // afterwards shows that it was neither deleted nor appended to.
    const std::string other = "\nABORTED\n  Build script error(s) of a run beside this one\n";
    std::ofstream(ReportOf("Sim12_Full"), std::ios::binary) << other;
    ASSERT_EQ(Run(Data("Sim12_Full.VrexBuild")), 0) << screen;
    EXPECT_EQ(ReadFile(ReportOf("Sim12_Full")), other);
    // Temporary files must be gone as well, whatever their base name, so the folder is listed
    // instead of asking for one particular file.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
}

TEST_F(BuildScript, TwoTargetsDockAndEveryScriptKnowsEveryTarget) {
    ASSERT_EQ(Run(Data("Docked_Pair.VrexBuild")), 0) << screen;
    ASSERT_EQ(manager.GetTargetCnt(), 2);
    EXPECT_EQ(manager.GetActiveTarget(), manager.FindTargetByName("Host")) << "the last created is active";

    // The bytes go in through Host at 0x1010 and come out of Hex at 0x4010. The docked window
    // therefore shifts addresses by 0x3000, and both maps reach the same memory.
    uint8_t bytes[2] = {0x5A, 0xC3};
    uint8_t faults[2] = {};
    ASSERT_EQ(MapOf("Host").vmm_WriteImage(bytes, 2, SUPV_DATA_SPACE, 0x1010, faults), 0);
    uint8_t back[2] = {};
    ASSERT_EQ(MapOf("Hex").vmm_ReadImage(0x4010, 2, SUPV_DATA_SPACE, back, faults), 0);
    EXPECT_EQ(back[0], 0x5A);
    EXPECT_EQ(back[1], 0xC3);

    // The names arrive newest target first: Host, made second, has index 1 and heads the list,
    // followed by Hex with index 0. Both targets' scripts must receive the same list, including
    // their own name.
    for (int32_t slot : {0, 1}) {
        const auto& names = fakes::DoubleOf(manager.GetTarget(slot)->GetScript()).targetNames;
        ASSERT_EQ(names.size(), 2u) << slot;
        EXPECT_EQ(names[0].name, "Host");
        EXPECT_EQ(names[0].targetIndex, 1);
        EXPECT_EQ(names[1].name, "Hex");
        EXPECT_EQ(names[1].targetIndex, 0);
        EXPECT_EQ(names[1].scriptKind, 7);
    }
}

TEST_F(BuildScript, InterruptsMasterSlaveAndBackdoorAreWired) {
    // Creation order fixes the slots the checks below depend on: Sim is 0, Slave 1 and Cpu 2. The
    // wiring commands come last because they find their targets by name. "CPU" is spelled
    // differently from "Cpu" to show that case does not matter here either.
    const std::string script =
        Write("Wired.VrexBuild", "instantiate_target_ex1(ETPU_SIM, ETPU1, \"Sim\");\n" + Fill("Sim") +
                                     "instantiate_target_ex1(ETPU_SIM, ETPU2, \"Slave\");\n" + Fill("Slave") +
                                     "instantiate_target(SIM32, \"Cpu\");\n" + Fill("Cpu") +
                                     "set_interrupt(\"Sim\", \"CPU\");\n"
                                     "set_master_slave(\"Sim\", \"Slave\");\n"
                                     "set_backdoor_scripting(\"Cpu\", 0x2000, \"Sim\");\n");
    ASSERT_EQ(Run(script), 0) << screen;
    Wired_Target& sim = Wired(manager, "Sim");
    Wired_Target& slave = Wired(manager, "Slave");
    Wired_Target& cpu = Wired(manager, "Cpu");
    // The destination is stored as a slot number, so 2 means Cpu. The CPU32 was not given a
    // destination and keeps NO_TARGET.
    EXPECT_EQ(sim.GetInterruptDestination(), 2);
    EXPECT_EQ(cpu.GetInterruptDestination(), NO_TARGET);
    EXPECT_EQ(sim.boundSlave, &slave);
    EXPECT_EQ(sim.slaveFamily, 3);
    EXPECT_EQ(slave.boundMaster, &sim);
    EXPECT_EQ(slave.masterFamily, 3);
    EXPECT_TRUE(cpu.IsBackdoorScripting());
    EXPECT_FALSE(sim.IsBackdoorScripting());
    EXPECT_EQ(manager.GetProductCode(), 13);
    EXPECT_FALSE(manager.IsEDuzUroProduct());

    // Every primary script and the eTPU's interrupt scripts 0..64 learn all three targets.
    const std::vector<std::pair<std::string, int32_t>> expected = {{"Cpu", 8}, {"Slave", 5}, {"Sim", 5}};
    // Reduces the recorded names to pairs of name and script kind in the order they arrived, so
    // one comparison covers content, order and count.
    auto learned = [](Script_Partner& s) {
        std::vector<std::pair<std::string, int32_t>> out;
        for (const auto& n : fakes::DoubleOf(s).targetNames) {
            out.emplace_back(n.name, n.scriptKind);
        }
        return out;
    };
    for (const char* name : {"Sim", "Slave", "Cpu"}) {
        EXPECT_EQ(learned(Wired(manager, name).GetScript()), expected) << name;
    }
    EXPECT_EQ(learned(*sim.GetIsrScript(0)), expected);
    EXPECT_EQ(learned(*sim.GetIsrScript(64)), expected);
    EXPECT_TRUE(fakes::DoubleOf(*sim.GetIsrScript(65)).targetNames.empty())
        << "an eTPU has interrupts 0..64 only";
}

// One failing command with its expected outcome. The screen must contain warning, one space and
// detail, in that order, so a row without a detail still expects the space.
struct Failure_Case {
    const char* name;
    const char* commands; // after the four targets of the preamble
    const char* warning;
    const char* detail;
    // The message code left on the screen object after the build; 0 for the commands whose warning
    // sets none.
    uint32_t code;
    // Script line of the failing command, as text for Location.
    const char* line;
};

// Lines 1 to 4 create a hex target, an eTPU, a CPU32 and a hardware eTPU.
constexpr const char* kPreamble = "instantiate_target(SIM12, \"Hex\");\n"
                                  "instantiate_target_ex1(ETPU_SIM, ETPU1, \"Sim\");\n"
                                  "instantiate_target(SIM32, \"Cpu\");\n"
                                  "instantiate_target(ETPU_DBG, \"Dbg\");\n";

const Failure_Case kFailures[] = {
    {"unknown type", "instantiate_target(SIM_PPC, \"Ppc\");",
     "Unknown target type passed to Top_Obj_Mgr::add_target()", "", 0, "5"},
    {"duplicate target", "instantiate_target(SIM12, \"HEX\");",
     "Unable to create a target with the following name because a target with that name aleady exists.\n",
     "HEX", 0, "5"},
    {"duplicate block",
     "add_mem_block(\"Hex\", 0, 0xFFF, \"Ram\", CPU12_CODE_SPACE);\n"
     "add_mem_block(\"Hex\", 0x1000, 0x1FFF, \"RAM\", CPU12_DATA_SPACE);",
     "An attempt was detected to give the following name to two different memory blocks in the same target.",
     "RAM", 0, "6"},
    {"missing target", "add_mem_block(\"Nobody\", 0, 0xFFF, \"Ram\", CPU12_CODE_SPACE);",
     "Unable to locate the following target in the build script file", "Nobody", 0x3B5A7CD7, "5"},
    {"hardware memory", "add_mem_block(\"Dbg\", 0, 0xFFF, \"Ram\", ETPU_CODE_SPACE);",
     "This following build script command TargetName is not a simulation target.\nThis script command is "
     "only "
     "valid for simulation targets",
     "Dbg", 0, "5"},
    {"hardware interrupt source", "set_interrupt(\"Dbg\", \"Cpu\");",
     "This following build script command TargetName is not a simulation target.\nThis script command is "
     "only "
     "valid for simulation targets",
     "Dbg", 0, "5"},
    {"missing block", "set_block_to_off(\"Hex\", \"Ghost\", CPU12_DATA_SPACE, RW_ALL);",
     "The following named memory block could not be located in this target", "Ghost", 0, "5"},
    {"block range", "add_mem_block(\"Hex\", 0x1002, 0x1FFF, \"Odd\", CPU12_DATA_SPACE);",
     "The following memory block without a double-even start address has been encountered:  ", "Odd", 0, "5"},
    {"dock target",
     "add_non_mem_block(\"Hex\", 0, 0xFFF, \"W\", CPU12_DATA_SPACE);\n"
     "set_block_to_dock(\"Hex\", \"W\", CPU12_DATA_SPACE, \"Nobody\", 0);",
     "Unable to locate the build script command \"Dock-To\" target", "Nobody", 0x5D85B4EA, "6"},
    {"dock 24 target",
     "add_non_mem_block(\"Hex\", 0, 0xFFF, \"W\", CPU12_DATA_SPACE);\n"
     "set_block_to_dock_24(\"Hex\", \"W\", CPU12_DATA_SPACE, \"Nobody\", 0);",
     "Unable to locate the build script command \"Dock-To\" target", "Nobody", 0x5F6F03B9, "6"},
    {"interrupt destination", "set_interrupt(\"Sim\", \"Nobody\");",
     "The following invalid target name was encountered\nfor an interrupt destination in the build script\n  "
     "  ",
     "Nobody", 0, "5"},
    {"interrupt source", "set_interrupt(\"Hex\", \"Cpu\");",
     "The following target does not support\nthe generation of interrupts:\n    ", "Hex", 0, "5"},
    {"interrupted", "set_interrupt(\"Sim\", \"Hex\");",
     "The following target does not support\nbeing interrupted:\n    ", "Hex", 0, "5"},
    {"slave name", "set_master_slave(\"Sim\", \"Nobody\");",
     "The following invalid target name was encountered\nfor an Master/Slave destination in the build "
     "script\n    ",
     "Nobody", 0, "5"},
    {"master family", "set_master_slave(\"Hex\", \"Sim\");",
     "The following target does not support\nbeing the master in a master/slave relationship:\n    ", "Hex",
     0, "5"},
    {"master refuses",
     "instantiate_target_ex1(ETPU_SIM, ETPU1, \"NoBindSim\");\nset_master_slave(\"NoBindSim\", \"Sim\");",
     "The following target does not support\nbeing the master in a master/slave relationship:\n    ",
     "NoBindSim", 0, "6"},
    {"slave family", "set_master_slave(\"Sim\", \"Cpu\");",
     "The following target does not support\nbeing the slave in a master/slave relationship:\n    ", "Cpu", 0,
     "5"},
    {"backdoor destination", "set_backdoor_scripting(\"Cpu\", 0x100, \"Nobody\");",
     "The following invalid target name was encountered\nfor a Backdoor Scripting destination in the build "
     "script\n    ",
     "Nobody", 0, "5"},
    {"backdoor family", "set_backdoor_scripting(\"Hex\", 0x100, \"Cpu\");",
     "The following target does not support\nBackdoor Scripting:\n    ", "Hex", 0, "5"},
};

TEST_F(BuildScript, EveryFailingCommandEndsTheBuildWithItsTextsAndNoTargets) {
    // Taken before any build, so that a script still registered after its target was removed shows
    // up as a higher count.
    int32_t partnersBefore = manager.CountPartners();
    for (const Failure_Case& c : kFailures) {
        SCOPED_TRACE(c.name);
        ResetScreenCodes();
        // The extra target "Never" follows the failing command. Had the build gone on, its
        // incomplete map would be a further chance for that name to reach the screen, where it
        // must not appear.
        const std::string script = Write("Failing.VrexBuild", std::string(kPreamble) + c.commands + "\n" +
                                                                  "instantiate_target(SIM12, \"Never\");\n");
        const std::string report = ReportOf("Failing");
        EXPECT_EQ(Run(script), 1);
        EXPECT_NE(screen.find(std::string(c.warning) + " " + c.detail), std::string::npos) << screen;
        EXPECT_EQ(TheScreen().m_currentCode, c.code);

        // No half-built target remains, and nothing after the failing command ran.
        EXPECT_EQ(manager.GetTargetCnt(), 0);
        EXPECT_EQ(manager.FindTargetByName("Hex"), NO_TARGET);
        EXPECT_EQ(manager.CountPartners(), partnersBefore);
        EXPECT_EQ(screen.find("Never"), std::string::npos);

        // The location shows up twice in the report: once before the map report, where the command
        // failed, and once in the closing lines, where the map error is added to it.
        const std::string location = Location(c.line, script, report);
        const std::string text = ReadFile(report);
        EXPECT_NE(text.find("OF PARSE REPORT"), std::string::npos) << "the parser's messages come first";
        EXPECT_NE(
            text.find("\nABORTED\n  " + location + "\n*******************      START OF MEMORY MAP REPORT"),
            std::string::npos)
            << text;
        const std::string closing = "\nABORTED\n  " + location + "Errors in memory map";
        // The length is asserted first because the subtraction below is unsigned; on a shorter
        // text it would wrap around and substr would throw.
        ASSERT_GE(text.size(), closing.size());
        EXPECT_EQ(text.substr(text.size() - closing.size()), closing)
            << "the maps of the targets made so far are incomplete";
        EXPECT_NE(screen.find("Build script terminated.\n " + location + "Errors in memory map"),
                  std::string::npos)
            << screen;
    }
}

// The handler receives no context argument of the test's own, so what it records has to live
// outside the fixture. The test clears it before use.
std::vector<std::string> g_shown;
int32_t RecordShown(const char* text, const char*, int32_t) {
    g_shown.emplace_back(text);
    return 1;
}

TEST_F(BuildScript, TheMessageCodeMarksOnlyTheReportsAfterItsWarning) {
    // Shown through a host's handler, where a suppressed report is not shown at all.
    g_shown.clear();
    // These two settings belong to the shared screen object and are not undone by TearDown, so the
    // test restores them itself.
    TheScreen().SetForm(Screen_Form::Library);
    TheScreen().SetHandler(RecordShown);
    // A one-shot suppression of the code takes the report that follows the warning, not the warning.
    TheScreen().OneShotSuppress(0x3B5A7CD7);
    // Both names are missing, yet the source is looked up first, so the warning is the general one
    // for a missing target and not the one for an interrupt destination.
    const std::string script = Write("Lost.VrexBuild", "set_interrupt(\"Nobody\", \"Nobody\");\n");
    // Calls the manager directly, since the messages are collected by the handler here and not by
    // the console capture in Run.
    const int32_t result = manager.RunBuildScriptFile(script.c_str());
    // Restored before the first assertion: a failing ASSERT returns from the test at once and
    // would leave the handler installed for the tests that follow.
    TheScreen().SetForm(Screen_Form::Console);
    TheScreen().SetHandler(nullptr);
    EXPECT_EQ(result, 1);
    // Two messages are raised, the warning and the notice that the build was terminated. Only the
    // first is recorded, because the code is set after it and so the suppression catches the
    // second.
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_NE(g_shown[0].find("Unable to locate the following target in the build script file Nobody"),
              std::string::npos)
        << g_shown[0];
    EXPECT_EQ(TheScreen().m_suppressionArmed, 0) << "the terminating warning took the suppression";
    EXPECT_NE(ReadFile(ReportOf("Lost")).find(Location("1", script, ReportOf("Lost"))), std::string::npos);
}

TEST_F(BuildScript, AnIncompleteMapFailsTheBuildAndKeepsTheReport) {
    File_Name before;
    before.set("/nowhere/old.VrexBuild");
    TheSettings().SetBuildScriptName(before);
    EXPECT_EQ(Run(Data("Sim12_Gap.VrexBuild")), 1);
    EXPECT_EQ(manager.GetTargetCnt(), 0);
    EXPECT_NE(screen.find("Build script terminated.\n Errors in memory map"), std::string::npos) << screen;
    const std::string text = ReadFile(ReportOf("Sim12_Gap"));
    EXPECT_NE(text.find("ERROR: Gap found in memory map , address 00010000"), std::string::npos) << text;
    // A failing command puts this mark in the report twice. Here it appears once, in the closing
    // line, since the map check alone ended the build.
    EXPECT_EQ(Count(text, "\nABORTED\n  "), 1u) << "every command succeeded";
    const std::string closing =
        "END OF MEMORY MAP REPORT    *****************\n\n\nABORTED\n  Errors in memory map";
    ASSERT_GE(text.size(), closing.size());
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing)
        << "the closing line follows the map report";
    File_Name remembered;
    TheSettings().GetBuildScriptName(remembered);
    EXPECT_STREQ(remembered.path(), "/nowhere/old.VrexBuild") << "only a successful build is remembered";
    File_Name projectNow;
    TheSettings().GetProjectFileName(projectNow);
    EXPECT_EQ(std::string(projectNow.path()), project) << "a failed build leaves the project's extension";
}

TEST_F(BuildScript, AScriptThatDoesNotParseStillClosesItsReportWarnsAndResets) {
    // A target made directly, outside any script, and the time set below give the failed run
    // something to clear away. The empty capture confirms that creating it raised no message.
    ASSERT_EQ(CaptureScreen([&] { manager.add_target(target_kind::SIM12, target_sub_type::DEFAULT, "Old"); }),
              "");
    manager.GetTime().SetCurrentTime(Time96{0, 0, 7, 0});
    const std::string script =
        Write("Broken.VrexBuild", "instantiate_target(SIM12, \"Hex\");\nno_such_command(\"Hex\");\n");
    const std::string report = ReportOf("Broken");
    EXPECT_EQ(Run(script), 1);
    EXPECT_EQ(manager.GetTargetCnt(), 0) << "not even the commands before the error are run";
    EXPECT_TRUE(manager.GetTime().GetCurrentTime() == Time96{}) << "the simulation is reset";
    const std::string location = Location("2", script, report);
    EXPECT_NE(screen.find("Build script terminated.\n " + location), std::string::npos) << screen;
    const std::string text = ReadFile(report);
    const std::string closing = "\nABORTED\n  " + location;
    // The mark with its location appears twice even though no command ran. The report then stops
    // right after the location, without the "Errors in memory map" line that a command failing
    // half-way adds.
    EXPECT_EQ(Count(text, closing), 2u) << text;
    EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
    EXPECT_NE(text.find("no_such_command"), std::string::npos) << "the parser's report is kept";
}

// A script that does not parse names its first error's line on the console, as its report does.
TEST_F(BuildScript, AScriptThatDoesNotParseNamesItsFirstErrorsLine) {
    // The line counts include blank and comment lines, so the first script fails on 3. In the
    // second, the comment, the target and the Fill line take 1 to 3, the missing comma is on 4 and
    // the unknown command on 5; the earlier error must win.
    const struct {
        const char* what;
        std::string text;
        const char* line;
    } cases[] = {
        {"an unknown command", "instantiate_target(SIM12, \"Hex\");\n\nno_such_command(\"Hex\");\n", "3"},
        {"a missing comma, then an unknown command",
         "// a comment\ninstantiate_target(SIM12, \"Hex\");\n" + Fill("Hex") +
             "add_mem_block(\"Hex\", 0, 0xFF \"Code\", ALL_SPACES);\nno_such_command(\"Hex\");\n",
         "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string script = Write("Unparsed.VrexBuild", c.text);
        EXPECT_EQ(Run(script), 1);
        const std::string location = Location(c.line, script, ReportOf("Unparsed"));
        EXPECT_NE(screen.find("Build script terminated.\n " + location), std::string::npos) << screen;
        EXPECT_NE(ReadFile(ReportOf("Unparsed")).find("\nABORTED\n  " + location), std::string::npos);
    }
}

TEST_F(BuildScript, AFailedBuildLeavesTheManagerReadyForTheNextOne) {
    EXPECT_EQ(Run(Write("Bad.VrexBuild", std::string(kPreamble) + "set_interrupt(\"Hex\", \"Cpu\");\n")), 1);
    ASSERT_EQ(Run(Data("Docked_Pair.VrexBuild")), 0) << screen;
    EXPECT_EQ(manager.GetTargetCnt(), 2);
    // The script creates two targets, Hex in slot 0 and Host in slot 1. Had the failed build kept
    // its four slots, Host would have landed higher.
    EXPECT_EQ(manager.FindTargetByName("Host"), 1) << "the slots of the failed build are free again";
    // A second successful build replaces the first one's targets.
    ASSERT_EQ(Run(Data("Sim12_Full.VrexBuild")), 0) << screen;
    EXPECT_EQ(manager.GetTargetCnt(), 1);
    EXPECT_EQ(manager.FindTargetByName("Host"), NO_TARGET);
}

TEST_F(BuildScript, CheckWritesTheMapReportToItsOwnFile) {
    const std::string checked = folder.File("checked.txt");
    // The check command comes after Fill because it reports on the map as it stands at that
    // moment, not at the end of the script.
    const std::string script =
        Write("Check.VrexBuild", "instantiate_target(SIM12, \"Hex\");\n" + Fill("Hex") + "check(\"Hex\", \"" +
                                     checked + "\");\n");
    ASSERT_EQ(Run(script), 0) << screen;
    const std::string text = ReadFile(checked);
    EXPECT_NE(text.find("START OF MEMORY MAP REPORT    *****************\nTARGET:  Hex\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Block All from 00000000 to FFFFFFFF, Type  Blank [Pass]"), std::string::npos);

    // A map that is not complete yet fails the command, and the build with it.
    const std::string early =
        Write("Early.VrexBuild",
              "instantiate_target(SIM12, \"Hex\");\ncheck(\"Hex\", \"" + checked + "\");\n" + Fill("Hex"));
    EXPECT_EQ(Run(early), 1);
    EXPECT_NE(ReadFile(ReportOf("Early")).find(Location("2", early, ReportOf("Early"))), std::string::npos);
}

TEST_F(BuildScript, TheReportLiesInTheProjectFolderOrBesideTheScript) {
    std::filesystem::create_directories(folder.File("project"));
    std::filesystem::create_directories(folder.File("scripts"));
    const std::string script = folder.File("scripts/engine.VrexBuild");
    // The script with a gap is chosen because its build fails: a successful build deletes its
    // report, and there would be no file left to look for.
    std::filesystem::copy_file(Data("Sim12_Gap.VrexBuild"), script);

    TheSettings().SetProjectFileName(folder.File("project/Engine.TelvoProject").c_str());
    File_Name report;
    // The path keeps the script's base name and takes its folder from the project:
    // scripts/engine.VrexBuild becomes project/engine_build.report.
    ASSERT_EQ(Top_Obj_Mgr::MakeBuildReportPath(script.c_str(), report), 0);
    EXPECT_EQ(std::string(report.path()), folder.File("project/engine_build.report"));
    EXPECT_EQ(Run(script), 1);
    EXPECT_TRUE(std::filesystem::exists(folder.File("project/engine_build.report")));

    TheSettings().SetProjectFileName("");
    EXPECT_EQ(Run(script), 1);
    EXPECT_TRUE(std::filesystem::exists(folder.File("scripts/engine_build.report"))) << "no project is open";

    // A report that cannot be created fails the build before anything is parsed.
    ASSERT_EQ(CaptureScreen([&] { manager.add_target(target_kind::SIM12, target_sub_type::DEFAULT, "Old"); }),
              "");
    // The folder "missing" is not created, so opening the report for writing must fail.
    // RunBuildScript is used because it takes the report path as an argument and does not derive
    // one.
    const std::string nowhere = folder.File("missing/engine_build.report");
    // Starts at 0, so the 1 expected below has to come from the call.
    int32_t result = 0;
    screen = CaptureScreen([&] { result = manager.RunBuildScript(script.c_str(), nowhere.c_str()); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(
        screen.find("Unable to run the build script because the following report file cannot be openned " +
                    nowhere),
        std::string::npos)
        << screen;
    EXPECT_EQ(manager.GetTargetCnt(), 0) << "the old targets are gone all the same";
}

TEST_F(BuildScript, TheTargetTableLinkRunsTheBuild) {
    Target_Table_Link link(manager);
    int32_t result = -1;
    // The link is built on the fixture's manager, so the new target is counted there. The result
    // starts at -1 and must be set to 0 by the build.
    screen = CaptureScreen([&] { result = link.RunBuildScriptFile(Data("Sim12_Full.VrexBuild").c_str()); });
    EXPECT_EQ(result, 0) << screen;
    EXPECT_EQ(manager.GetTargetCnt(), 1);
}

TEST(BuildTargetType, TypeNumbersBecomeWindowKinds) {
    // Types 1 to 12 are raised by 145, so 1 gives 146 and 12 gives 157. The other rows sit on and
    // around the edges: 0, 13 and 145 stay as they are, and so do 146 and 157, which are window
    // kinds already.
    const std::pair<int32_t, int32_t> cases[] = {{1, 146},   {5, 150}, {12, 157}, {146, 146},
                                                 {157, 157}, {0, 0},   {13, 13},  {145, 145}};
    for (auto [type, kind] : cases) {
        EXPECT_EQ(Top_Obj_Mgr::BuildTargetTypeToKind(type), kind) << type;
    }
}

struct Product_Case {
    const char* name;
    const char* script;
    int32_t code; // -1: the running product
};

// The code follows the targets a script asks for, not those it manages to create: SIM_PPC is
// refused as an unknown type, yet alone it gives 4, and after an eTPU it turns 8 into 13. Counts
// matter too, as two eTPUs give 8 and three give 13, and so does the sub-type: an eTPU created
// without one gives 9.
const Product_Case kProducts[] = {
    {"one TPU", "instantiate_target(TPU_SIM, \"T\");", 7},
    {"one hex target", "instantiate_target(SIM12, \"H\");", -1},
    {"one MC33816", "instantiate_target(SIM33816, \"M\");", 2},
    {"nothing", "", -1},
    {"one CPU32", "instantiate_target(SIM32, \"C\");", 10},
    {"one debug CPU32", "instantiate_target(BDM32, \"B\");", 11},
    {"one debug PPC", "instantiate_target(DBG_PPC, \"D\");", 6},
    {"one PPC", "instantiate_target(SIM_PPC, \"P\");", 4},
    {"one eTPU", "instantiate_target_ex1(ETPU_SIM, ETPU1, \"E\");", 8},
    {"one eTPU2", "instantiate_target_ex1(ETPU_SIM, MPC5674_0_A, \"E\");", 9},
    {"one eTPU without sub-type", "instantiate_target(ETPU_SIM, \"E\");", 9},
    {"one hardware eTPU", "instantiate_target(ETPU_DBG, \"D\");", 5},
    {"two eTPUs",
     "instantiate_target_ex1(ETPU_SIM, ETPU1, \"A\");instantiate_target_ex1(ETPU_SIM, ETPU2, \"B\");", 8},
    {"three eTPUs",
     "instantiate_target_ex1(ETPU_SIM, ETPU1, \"A\");instantiate_target_ex1(ETPU_SIM, ETPU2, \"B\");"
     "instantiate_target_ex1(ETPU_SIM, ETPU2, \"C\");",
     13},
    {"eTPU and CPU32", "instantiate_target_ex1(ETPU_SIM, ETPU1, \"A\");instantiate_target(SIM32, \"C\");",
     13},
    {"second command fails",
     "instantiate_target_ex1(ETPU_SIM, ETPU1, \"A\");instantiate_target(SIM_PPC, \"P\");", 13},
    {"two eTPU2s",
     "instantiate_target_ex1(ETPU_SIM, MPC5674_0_A, \"A\");instantiate_target_ex1(ETPU_SIM, MPC5674_0_B, "
     "\"B\");",
     9},
    {"eTPU2 and hex",
     "instantiate_target_ex1(ETPU_SIM, MPC5674_0_A, \"A\");instantiate_target(SIM12, \"H\");", 14},
    {"two hex targets", "instantiate_target(SIM12, \"H\");instantiate_target(SIM12, \"I\");", -1},
    {"CPU32 and hex", "instantiate_target(SIM32, \"C\");instantiate_target(SIM12, \"H\");", 12},
};

TEST_F(BuildScript, TheTargetMixGivesTheProductCodeWhetherOrNotTheBuildSucceeds) {
    for (const Product_Case& c : kProducts) {
        SCOPED_TRACE(c.name);
        // The result is ignored on purpose. These scripts add no memory blocks, so their targets
        // have incomplete maps, and the code has to be right all the same. One manager serves all
        // rows, so a code left over from the previous row would be noticed.
        Run(Write("Mix.VrexBuild", std::string(c.script) + "\n"));
        // The running product is known only at run time, so the table marks it with -1 and it is
        // looked up here.
        const int32_t expected = c.code < 0 ? TheSettings().GetRunningProduct() : c.code;
        EXPECT_EQ(manager.GetProductCode(), expected) << screen;
        EXPECT_EQ(manager.IsEDuzUroProduct(), expected == 8 || expected == 9);
    }
}

TEST_F(BuildScript, OnlyASuccessfulBuildOfAProductWithASuffixRenamesTheProject) {
    // Two eTPUs are product 8, which has no project suffix of its own in this program.
    const std::string pair =
        Write("Pair.VrexBuild", "instantiate_target_ex1(ETPU_SIM, ETPU1, \"A\");\n" + Fill("A") +
                                    "instantiate_target_ex1(ETPU_SIM, ETPU2, \"B\");\n" + Fill("B"));
    ASSERT_EQ(Run(pair), 0) << screen;
    EXPECT_EQ(manager.GetProductCode(), 8);
    EXPECT_TRUE(manager.IsEDuzUroProduct());
    File_Name projectNow;
    TheSettings().GetProjectFileName(projectNow);
    EXPECT_EQ(std::string(projectNow.path()), project);
}

} // namespace
