/*
 * Sets up a scratch folder, points the program's registry and runtime directories into it, starts
 * the window system and then the application, and leaves both running for a benchmark to drive
 * through the client pointer. The constructor does the whole start in a fixed order: folders and
 * environment first, then the window system, then the command line, then the application that is
 * built from those settings. The destructor takes it down in reverse and deletes the folder last.
 */
#pragma once
// The windowed program started once in a benchmark's process, offscreen, on a copy of the bundled
// example whose command script the benchmark may rewrite; every box that comes up is closed and named.

#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "examples/etpu_toggle/Toggle_Srecord_Example.h"
#include "gui/Vrex_Application.h"
#include "gui/Vrex_Client.h"
#include "platform/owl/Application.h"
#include "platform/owl/Test_Support.h"
#include "platform/win/Process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

class Bench_Gui_Program {
public:
    using Script_Edit = std::function<std::string(const std::string&)>;

    explicit Bench_Gui_Program(const Script_Edit& edit = {}) {
        namespace fs = std::filesystem;
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/vrex_bench_gui_XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "/tmp";
        project = folder / "project";
        fs::create_directories(project);
        fs::create_directories(folder / "registry");
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        toggle_example::CopySrecordExample(VREX_EXAMPLE_DIR, VREX_EXAMPLE_IMAGE, project);
        if (edit) {
            // Read in full before the next line opens the same file for writing, since opening it
            // truncates the script.
            const std::string script = toggle_example::ReadText(project / "etpu_toggle.cmd");
            std::ofstream(project / "etpu_toggle.cmd") << edit(script);
        }
        ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
        owl::test::UseOffscreenScreen((folder / "runtime").string(), 1280, 1024);
        win::SetEndProcessHook([](int32_t, bool) {});

        TheScreen().SetForm(Screen_Form::Windowed);
        system = std::make_unique<owl::Start_Window_System>(argc, argv);
        owl::Start_Window_System::InstallServices();
        owl::test::EnableAnswers(true);
        const std::string option = "-p" + (project / "etpu_toggle.TelvoProject").string();
        const char* arguments[] = {"Vrex", option.c_str()};
        TheSettings().ProcessCommandLine(2, arguments);
        application = std::make_unique<Vrex_Application>(TheScreen().MakeAppWindowName());
        application->InitInstance();
        client = application->GetClient();
        client->IdleAction(0);
    }
    ~Bench_Gui_Program() {
        // Both are released here, application first, so that nothing of the program is still
        // running when its folder is deleted.
        application.reset();
        system.reset();
        // With an error code remove_all reports a failure without throwing; an exception leaving a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Bench_Gui_Program(const Bench_Gui_Program&) = delete;
    Bench_Gui_Program& operator=(const Bench_Gui_Program&) = delete;

    std::filesystem::path folder;
    std::filesystem::path project;
    int argc = 1;
    char name[5] = "Vrex";
    // Points into this object's own name array, so a copied object would refer to the memory of
    // the old one.
    char* argv[2] = {name, nullptr};
    std::unique_ptr<owl::Start_Window_System> system;
    std::unique_ptr<Vrex_Application> application;
    Vrex_Client* client = nullptr;
};
