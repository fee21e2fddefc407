#pragma once
// What the windowed program's tests share: a folder of the test's own (a copy of the example project,
// a registry and a runtime folder), the offscreen screen of a given size, and the program started in
// this process as its entry starts it, up to a made main window whose idle action the test calls.
// Each test case runs in a process of its own: the window system starts once per process.

#include "cli/tests/Cl_Project_Run.h"
#include "common/Screen.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/scripting/Settings.h"
#include "examples/etpu_toggle/Toggle_Srecord_Example.h"
#include "gui/TmyDecoratedMDIFrame.h"
#include "gui/Vrex_Application.h"
#include "gui/Vrex_Client.h"
#include "platform/owl/Application.h"
#include "platform/owl/Test_Support.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace gui_test {

namespace fs = std::filesystem;

using cl_project::ReadAll;

inline void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline bool Has(const std::string& text, const std::string& part) {
    return cl_project::Contains(text, part);
}

inline std::string Screenshot(const char* name) {
    return std::string(VREX_SCREENSHOT_DIR) + "/" + name;
}

// A child process of a death test takes its parent's folder, named in the environment, and leaves it
// to the parent to remove: the child ends without cleaning up.
constexpr const char* kFolderVariable = "VREX_GUI_TEST_FOLDER";

class Gui_Folder {
public:
    Gui_Folder() {
        if (const char* given = std::getenv(kFolderVariable)) {
            folder = given;
            project = folder / "project";
            ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
            return;
        }
        m_owned = true;
        char pattern[] = "/tmp/vrex_gui_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        folder = pattern;
        project = folder / "project";
        fs::create_directories(project);
        fs::create_directories(folder / "registry");
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        if (!toggle_example::CopySrecordExample(VREX_EXAMPLE_DIR, VREX_EXAMPLE_IMAGE, project)) {
            ADD_FAILURE() << "the example's files lack the lines the S-record copy rewrites";
        }
        ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
        ::setenv(kFolderVariable, folder.c_str(), 1);
    }
    ~Gui_Folder() {
        if (!m_owned) {
            return;
        }
        ::unsetenv(kFolderVariable);
        ::unsetenv("VREX_REGISTRY_DIR");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    Gui_Folder(const Gui_Folder&) = delete;
    Gui_Folder& operator=(const Gui_Folder&) = delete;

    void UseScreen(int32_t width, int32_t height) const {
        owl::test::UseOffscreenScreen((folder / "runtime").string(), width, height);
    }
    fs::path Example() const { return project / "etpu_toggle.TelvoProject"; }
    // The example project running a script of the test's own.
    fs::path ProjectRunning(const std::string& name, const std::string& script) const {
        WriteAll(project / (name + ".cmd"), script);
        std::string text = ReadAll(Example());
        const std::string from = "\"etpu_toggle.cmd\"";
        text.replace(text.find(from), from.size(), "\"" + name + ".cmd\"");
        WriteAll(project / (name + ".TelvoProject"), text);
        return project / (name + ".TelvoProject");
    }

    // The example project built by a build script with more lines after the example's own, named by its
    // whole path (a bare name is looked for in the program's folder).
    fs::path ProjectBuilding(const std::string& name, const std::string& moreBuildLines) const {
        WriteAll(project / (name + ".VrexBuild"),
                 ReadAll(fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.VrexBuild") + moreBuildLines);
        std::string text = ReadAll(Example());
        const std::string from = "\"etpu_toggle.VrexBuild\"";
        text.replace(text.find(from), from.size(), "\"" + (project / (name + ".VrexBuild")).string() + "\"");
        WriteAll(project / (name + ".TelvoProject"), text);
        return project / (name + ".TelvoProject");
    }

    fs::path folder;
    fs::path project;

private:
    bool m_owned = false;
};

// Without a project on the command line the settings warn that neither the example nor any project
// could be loaded; answered before the program starts.
inline void AnswerNoProjectWarnings() {
    owl::test::Answer("Warning", 1);
    owl::test::Answer("Warning", 1);
}

// A run of the active target to a time that many microseconds on.
inline void RunForMicroseconds(Top_Obj_Mgr& manager, int32_t microseconds) {
    TimeDigits digits;
    digits.group[5] = microseconds % 1000;
    digits.group[4] = microseconds / 1000;
    manager.GetTime().SetGotoDeltaDigits(digits);
    manager.GetTime().SelectGotoDelta();
    ASSERT_EQ(manager.StartRun(RUN_TO_TIME, manager.GetActiveTarget(), 0, 0), 0);
}

// The program as its entry starts it, with the window system and the main window made.
class Gui_Session {
public:
    Gui_Session(const Gui_Folder& folder, int32_t width, int32_t height, std::vector<std::string> options) {
        folder.UseScreen(width, height);
        TheScreen().SetForm(Screen_Form::Windowed);
        m_system = std::make_unique<owl::Start_Window_System>(m_argc, m_argv);
        owl::Start_Window_System::InstallServices();
        owl::test::EnableAnswers(true);
        m_arguments.push_back(VREX_PROGRAM);
        for (std::string& option : options) {
            m_arguments.push_back(std::move(option));
        }
        std::vector<const char*> argv;
        for (const std::string& a : m_arguments) {
            argv.push_back(a.c_str());
        }
        TheSettings().ProcessCommandLine(static_cast<int32_t>(argv.size()), argv.data());
        application = std::make_unique<Vrex_Application>(TheScreen().MakeAppWindowName());
        application->InitInstance();
        client = application->GetClient();
        frame = static_cast<TmyDecoratedMDIFrame*>(application->GetMainWindow());
        // The About box of the start-up opening, at the first idle call.
        if (!TheSettings().IsAutoRun()) {
            owl::test::Answer("#150", win::IDOK, [this](QWidget*) { m_aboutShown = true; });
        }
    }
    ~Gui_Session() {
        if (!m_aboutShown && !TheSettings().IsAutoRun()) {
            // The program never reached its start-up opening: its About answer is still waiting.
            owl::test::ClearAnswers();
        }
        application.reset();
        EXPECT_EQ(owl::test::PendingAnswers(), 0u) << "an answer was given for a box that never came";
        owl::test::ClearAnswers();
    }
    Gui_Session(const Gui_Session&) = delete;
    Gui_Session& operator=(const Gui_Session&) = delete;

    // Idle calls until the run stops, at most the count.
    int32_t IdleUntilStopped(int32_t most) {
        int32_t calls = 0;
        while (client->GetObjMgr().IsRunning(0) && calls < most) {
            client->IdleAction(calls++);
        }
        return calls;
    }

    std::unique_ptr<Vrex_Application> application;
    Vrex_Client* client = nullptr;
    TmyDecoratedMDIFrame* frame = nullptr;

private:
    int m_argc = 1;
    char m_name[5] = "Vrex";
    char* m_argv[2] = {m_name, nullptr};
    std::vector<std::string> m_arguments;
    std::unique_ptr<owl::Start_Window_System> m_system;
    bool m_aboutShown = false;
};

} // namespace gui_test
