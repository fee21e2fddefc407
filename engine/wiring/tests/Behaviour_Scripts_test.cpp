// Scripts parsed and run on an eTPU target whose input pin a test-vector file drives and whose thread
// answers each rising edge there on the channel's output pin, at a clock period that is not a whole
// number of picoseconds. A run records the master files (.BV through the target's file request, .EBV
// through the script); runs against them end with exit 0, and a moved input transition fails them.

#include "Program_File.h"

#include "engine/etpu/sim/tests/ETpuArithFixture.h"
#include "engine/scripting/File_Id.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "engine/scripting/run/Script_Run.h"
#include "platform/win/Spawn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace etpu_sim_test;

constexpr int32_t kChannel = 12;
constexpr uint32_t kFunction = 4;
constexpr uint32_t kFrameBase = 0x180;
constexpr uint32_t kSetupCode = 0x1300;  // HSR 3: detect rising edges, enable service
constexpr uint32_t kAnswerCode = 0x1400; // the edge: clear the latch, output pin high
constexpr uint32_t kScratch = 0x300;
// 50.000333 ns: no whole number of picoseconds.
constexpr const char* kClockPeriod = "set_clk_period(50000333);\n";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The application as the program file holds it.
std::string ProgramText() {
    const uint32_t setup[] = {Assemble(EFMT_C2, {461 + 1, 469, 411, 427 + 2}), Assemble(EFMT_D8, {477}),
                              kEndWord};
    const uint32_t answer[] = {Instruction(EFMT_D5,
                                           {EIV_RW_READ, EIV_PD_P, EIV_RSIZ_INT32, EIV_TDL_FIRST + 2},
                                           {{EIF_AID_7_0, kScratch / 4}}),
                               Assemble(EFMT_D3, {EIV_PSC_FIRST + 2}), kEndWord};
    std::ostringstream out;
    out << std::hex;
    for (size_t k = 0; k < std::size(setup); ++k) {
        out << "C " << kSetupCode + 4 * k << " " << setup[k] << "\n";
    }
    for (size_t k = 0; k < std::size(answer); ++k) {
        out << "C " << kAnswerCode + 4 * k << " " << answer[k] << "\n";
    }
    // The function's entries, two to a word: HSR 3 is entry 5, a transition on unit A entries 12 to 15.
    const uint32_t base = kFunction * 64;
    out << "C " << base + 8 << " " << (kSetupCode / 4) << "\n";
    out << "C " << base + 24 << " " << ((kAnswerCode / 4) << 16 | kAnswerCode / 4) << "\n";
    out << "C " << base + 28 << " " << ((kAnswerCode / 4) << 16 | kAnswerCode / 4) << "\n";
    for (uint32_t entry : {5u, 12u, 13u, 14u, 15u}) {
        out << "E " << base + 2 * entry << " 0\n";
    }
    // Entry tables at 0; the channel's priority, function and frame; its HSR.
    const uint32_t config = 0x400 + 16 * kChannel;
    out << "H 14 0\n";
    out << "H " << config << " " << ((1u << 28) | (kFunction << 16) | kFrameBase / 8) << "\n";
    out << "H " << config + 8 << " 3\n";
    return out.str();
}

// The input pin rises after `lowPeriods` microseconds and falls after seven.
std::string VectorText(int32_t lowPeriods) {
    return "node In ch12.in\nnode Out ch12.out\ngroup Input In\n"
           "state lo 0\nstate hi 1\n"
           "frequency 1\n"
           "wave Input lo " +
           std::to_string(lowPeriods) + " hi " + std::to_string(7 - lowPeriods) + " lo 1 end\n";
}

struct Child_Run {
    int32_t exitCode = -1000;
    std::string log;
};

class Behaviour_Scripts : public testing::Test {
protected:
    void SetUp() override {
        TheSettings().GetProgramPath(savedProgram);
        TheSettings().SetProgramPath(VREX_BIN_DIR "/Vrex_CL");
        TheSettings().SetProjectFileName(folder.File("Answer.VrexProject").c_str());
        std::filesystem::copy_file(std::string(VREX_TEST_DATA_DIR) + "/ETpu_Answer.VrexBuild",
                                   folder.File("Answer.VrexBuild"));
        Write("answer.program", ProgramText());
        Write("answer.vec", VectorText(3));
        Write("moved.vec", VectorText(4));
    }
    void TearDown() override {
        TheSettings().SetProgramPath(savedProgram.path());
        TheSettings().SetProjectFileName("");
        TheSettings().SetIs(CONTINUOUS_VERIFY_ON, 0);
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(folder.File(name), std::ios::binary) << text;
        return folder.File(name);
    }

    // The recording run, in this process: the script records the .EBV, the target's file request writes
    // the .BV once the run has reached 12 microseconds.
    void Record(const std::string& script) {
        Top_Obj_Mgr manager;
        InstallScriptRun(manager, Script_Program::VREX_CL);
        RegisterETpuSimTarget(manager.GetTargetFactory());
        std::string screen = CaptureScreen(
            [&] { ASSERT_EQ(manager.RunBuildScriptFile(folder.File("Answer.VrexBuild").c_str()), 0); });
        const int32_t slot = manager.FindTargetByName("A");
        ASSERT_GE(slot, 0) << screen;
        Top_Target& target = *manager.GetTarget(slot);
        const auto request = [&](int32_t fileId, const std::string& path) {
            FileIoData r;
            r.fileId = fileId;
            r.path.set(path.c_str());
            return target.DoFileIo(r, false);
        };
        screen = CaptureScreen([&] {
            ASSERT_EQ(request(VECTOR_NAME, folder.File("answer.vec")), 0);
            ASSERT_EQ(request(SCRIPT_NAME, Write("record.VrexScript", script)), 0);
            manager.ResetAll();
            ASSERT_EQ(WriteProgramFile(target, folder.File("answer.program").c_str()), 0);
            TimeDigits delta;
            delta.group[5] = 12;
            manager.GetTime().SetGotoDeltaDigits(delta);
            manager.GetTime().SelectGotoDelta();
            ASSERT_EQ(manager.StartRun(RUN_TO_TIME, slot, 0, 0), 0);
            for (int32_t burst = 0; burst < 10000 && manager.GetStopReason() == STOP_RUNNING; ++burst) {
                bool pending = false;
                int32_t stopped = NO_TARGET;
                manager.Run(pending, stopped);
            }
            EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED);
            EXPECT_EQ(request(BEHAVIOR_SAVE_NAME, folder.File("run.bv")), 0);
        });
        EXPECT_EQ(TheScreen().CountSum(), 0) << screen;
        EXPECT_EQ(target.GetClockPeriod(), 50000333u) << screen;
    }

    Child_Run RunChild(const std::string& vector, const std::string& scriptName, const std::string& script) {
        Child_Run run;
        const std::string log = folder.File(scriptName + ".log");
        const std::vector<std::string> arguments = {VREX_ETPU_SCRIPT_RUNNER,
                                                    folder.File("Answer.VrexBuild"),
                                                    folder.File("answer.program"),
                                                    folder.File(vector),
                                                    Write(scriptName, script),
                                                    log,
                                                    "Answer"};
        win::ProcessHandle child =
            win::CreateProcess(arguments, folder.path.c_str(), win::INVALID_PIPE, false);
        EXPECT_NE(child, nullptr) << win::LastErrorText();
        if (!child) {
            return run;
        }
        EXPECT_EQ(win::WaitForProcess(child, 120000), win::WAIT_OBJECT_0);
        EXPECT_TRUE(win::GetExitCodeProcess(child, run.exitCode));
        win::CloseProcess(child);
        run.log = ReadFile(log);
        return run;
    }

    test_target::Temp_Folder folder;
    File_Name savedProgram;
};

// The time of the first .EBV line at which the column takes the value, as the failures print it.
std::string EbvTime(const std::string& ebv, int32_t column, char value) {
    std::istringstream in(ebv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) {
            fields.push_back(cell.substr(
                cell.find_first_not_of(' ') == std::string::npos ? 0 : cell.find_first_not_of(' ')));
        }
        if (static_cast<int32_t>(fields.size()) > column && !fields[column].empty() &&
            fields[column][0] == value) {
            char text[64];
            std::snprintf(text, sizeof text, "%.3f", std::stod(fields[0]));
            return text;
        }
    }
    return "none";
}

TEST_F(Behaviour_Scripts, ARecordedRunPassesAgainstItsFilesAndAMovedEdgeFails) {
    const auto record = [](const char* file) {
        return std::string(kClockPeriod) + "create_ebehavior_file(\"" + file +
               "\");\n"
               "add_ebehavior_pin(\"In\");\n"
               "add_ebehavior_pin(\"Out\");\n"
               "at_time(11);\n";
    };
    Record(record("run.ebv") + "close_ebehavior_file();\n");
    if (HasFatalFailure()) {
        return;
    }
    const std::string bv = ReadFile(folder.File("run.bv"));
    const std::string ebv = ReadFile(folder.File("run.ebv"));
    ASSERT_FALSE(bv.empty());
    ASSERT_TRUE(Has(ebv, "TIME (US), In, Out, \n")) << ebv;
    // The thread answers the input's edge a little later.
    const std::string inRises = EbvTime(ebv, 1, '1');
    const std::string outRises = EbvTime(ebv, 2, '1');
    ASSERT_NE(outRises, "none") << ebv;
    EXPECT_LT(std::stod(inRises), std::stod(outRises)) << ebv;

    // exit writes what the recording still holds.
    const Child_Run recorded = RunChild("answer.vec", "exit.VrexScript", record("exit.ebv") + "exit();\n");
    EXPECT_EQ(recorded.exitCode, 0) << recorded.log;
    EXPECT_EQ(ReadFile(folder.File("exit.ebv")), ebv);

    const std::string againstBv = std::string(kClockPeriod) + "read_behavior_file(\"run.bv\");\n"
                                                              "enable_continuous_behavior();\n"
                                                              "at_time(11);\n"
                                                              "verify_all_behavior();\n"
                                                              "exit();\n";
    const std::string againstEbv = std::string(kClockPeriod) +
                                   "set_ebehavior_global_tolerance(EBV_ABSOLUTE, 0, 0);\n"
                                   "create_ebehavior_diff_file(\"run.diff\");\n"
                                   "run_ebehavior_file(\"run.ebv\");\n"
                                   "at_time(11);\n"
                                   "exit();\n";
    for (const auto& [name, script] :
         {std::pair{"bv.VrexScript", againstBv}, {"ebv.VrexScript", againstEbv}}) {
        SCOPED_TRACE(name);
        const Child_Run same = RunChild("answer.vec", name, script);
        EXPECT_EQ(same.exitCode, 0) << same.log;
        EXPECT_TRUE(Has(same.log, ",   PASSED\n")) << same.log;

        // The rising edge a microsecond later: the thread answers a microsecond later too.
        const Child_Run moved = RunChild("moved.vec", std::string("moved_") + name, script);
        EXPECT_EQ(moved.exitCode, 255) << "exit's -1 as the shell sees it\n" << moved.log;
        // The output pin by name, at its time in the master.
        EXPECT_TRUE(Has(moved.log, "Pin \"Out\" failed at time " + outRises + " us")) << moved.log;
        EXPECT_TRUE(Has(moved.log, "FAILED")) << moved.log;
    }
    // The time differences of the passing run reached their file by exit.
    EXPECT_TRUE(Has(ReadFile(folder.File("run.diff")), "Out")) << ReadFile(folder.File("run.diff"));
}

} // namespace
