/*
 * Sets up process-wide settings and a screen handler, builds one simulated target with a vector
 * object on it, and undoes the shared state after each test. A test hands vector text to Load,
 * which writes it to the temporary folder and parses it into pins and scope. It then steps the
 * vector and looks at the pins, the logged lines or the text in shown. The log list outlives a
 * single fixture, so SetUp has to empty it.
 */
#pragma once
// A test-vector object on a test target, with files read through the real preprocessor, the message
// log's entries and the printed warnings collected.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Test_Target.h"
#include "engine/scripting/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vector_test {

// RecordLog is a plain function with no fixture argument, so its lines go to one list shared by
// the whole process.
inline std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

inline int32_t RecordLog(const char* text, const char*, int32_t kind) {
    if (kind == SCREEN_KIND_LOG_ENTRY) {
        LogLines().push_back(text);
    }
    return 0;
}

// Counts the restarts it is given.
struct Counting_Scope : Tpu_Sim_Scope_Data {
    explicit Counting_Scope(Top_Obj_Mgr& manager) : Tpu_Sim_Scope_Data(manager, 0, nullptr, 50) {}
    // Counts first and then forwards, so the base class still performs its reset.
    void Reset(const uint32_t (&state)[4]) override {
        ++resets;
        Tpu_Sim_Scope_Data::Reset(state);
    }
    int32_t resets = 0;
};

class Vectors : public testing::Test {
protected:
    void SetUp() override {
        // The settings object is shared by the process; what is saved here is put back in
        // TearDown, which gtest runs even when an assertion in SetUp fails.
        TheSettings().GetProgramPath(m_savedProgram);
        TheSettings().SetProgramPath(VREX_BIN_DIR "/Vrex_CL");
        m_savedAlert = TheSettings().is(ALERT_ON_VECTOR_LOAD_FAILURE);
        TheSettings().SetIs(ALERT_ON_VECTOR_LOAD_FAILURE, 1);
        TheSettings().SetProjectFileName(folder.File("Vectors.VrexProject").c_str());
        TheScreen().SetHandler(RecordLog);
        TheScreen().m_currentCode = 0;
        LogLines().clear();
        test_target::UseTestTargets(manager);
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        // The period is in femtoseconds: 10,000,000 fs are 10 ns, and a step takes two periods.
        target().vtt_SetClockPeriod(10000000.0); // 10 ns: a step lasts 20 ns
        vector = std::make_unique<Tpu_Vector>(manager, 0, kind);
    }
    void TearDown() override {
        // The vector was built on the manager, so it goes while the manager still exists.
        vector.reset();
        TheScreen().SetHandler(nullptr);
        TheScreen().m_currentCode = 0;
        TheSettings().SetProgramPath(m_savedProgram.path());
        TheSettings().SetIs(ALERT_ON_VECTOR_LOAD_FAILURE, m_savedAlert);
        TheSettings().SetProjectFileName("");
    }

    test_target::Test_Target& target() { return test_target::As(manager, 0); }

    // Binary mode keeps line endings exactly as the test wrote them. The temporary stream closes
    // at the end of its statement, so the file is complete before its path is used.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder.File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Loads the text as a vector file; what was printed meanwhile is kept in shown.
    int32_t Load(const std::string& text, const std::string& name = "test.vec") {
        const std::string path = Write(name, text);
        return LoadFile(path);
    }
    int32_t LoadFile(const std::string& path) {
        int32_t result = -1;
        shown = fakes::CaptureScreen([&] { result = vector->re_parse(pins, &scope, path.c_str()); });
        return result;
    }
    bool Logged(const std::string& part) const {
        for (const std::string& line : LogLines()) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Sorted because directory iteration has no defined order.
    std::vector<std::string> FolderFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The words run from high to low: words[3] holds nodes 0 to 31 and words[0] nodes 96 to 127.
    // Node 37 is bit 5 of words[2].
    static bool Node(const uint32_t (&words)[4], int32_t node) {
        return ((words[3 - node / 32] >> (node % 32)) & 1u) != 0;
    }
    // Steps until the pin state changes (at most limit steps); the steps taken.
    int64_t StepsToChange(int64_t limit = 1000000) {
        // Each step is compared with the state on entry, not with the step before; -1 means no
        // change within the limit.
        const uint32_t before[4] = {pins[0], pins[1], pins[2], pins[3]};
        for (int64_t n = 1; n <= limit; ++n) {
            vector->step(pins);
            if (std::memcmp(before, pins, sizeof pins) != 0) {
                return n;
            }
        }
        return -1;
    }

    // SetUp passes this to the vector, so a derived fixture has to change it before SetUp runs.
    int32_t kind = 3;
    test_target::Temp_Folder folder;
    Top_Obj_Mgr manager;
    std::unique_ptr<Tpu_Vector> vector;
    // Initialised from manager, which therefore has to stay declared above it.
    Counting_Scope scope{manager};
    uint32_t pins[4] = {};
    std::string shown;

private:
    File_Name m_savedProgram;
    int32_t m_savedAlert = 0;
};

} // namespace vector_test
