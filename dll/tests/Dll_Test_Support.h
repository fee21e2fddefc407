#pragma once
// What the tests of the engine library share: a temporary folder with a copy of the bundled example,
// a handler that records every message and answers as a test scripts it, the steps of a host that
// opens the example, and child runs of the hosts.
//
// The in-process tests call the exports of the library linked into the test program, whose engine is
// built once per process: ctest runs every test case in a process of its own.

#include "dll/Vrex_dll.h"
#include "examples/etpu_toggle/Toggle_Srecord_Example.h"
#include "platform/win/Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace dll_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline bool SanitizerSpoke(const std::string& err) {
    return Has(err, "Sanitizer") || Has(err, "runtime error:");
}

// One message as the handler got it.
struct Message {
    std::string text;
    std::string caption;
    int kind = 0;
};

// The handler's record and its scripted answers: each message takes the next answer, 0 when none is
// left. A hook may run inside the handler, as a host's handler might call back into the library.
struct Handler_Record {
    std::vector<Message> messages;
    std::deque<int> answers;
    // A message holding this text is answered with Cancel, whatever the answers.
    std::string cancelOn;
    void (*hook)(const Message&) = nullptr;

    bool Any(const std::string& part, int kind = 0) const {
        for (const Message& m : messages) {
            if (Has(m.text, part) && (kind == 0 || m.kind == kind)) {
                return true;
            }
        }
        return false;
    }
    const Message* Find(const std::string& part) const {
        for (const Message& m : messages) {
            if (Has(m.text, part)) {
                return &m;
            }
        }
        return nullptr;
    }
    std::string All() const {
        std::string all;
        for (const Message& m : messages) {
            all += "[" + std::to_string(m.kind) + "|" + m.caption + "] " + m.text + "\n";
        }
        return all;
    }
};

// Never destroyed: the library may still report while the process ends.
inline Handler_Record& Record() {
    static Handler_Record* record = new Handler_Record;
    return *record;
}

inline int RecordingHandler(const char* text, const char* caption, int kind) {
    Handler_Record& record = Record();
    record.messages.push_back({text ? text : "", caption ? caption : "", kind});
    if (record.hook) {
        record.hook(record.messages.back());
    }
    if (!record.cancelOn.empty() && Has(record.messages.back().text, record.cancelOn)) {
        return 2;
    }
    if (record.answers.empty()) {
        return 0;
    }
    const int answer = record.answers.front();
    record.answers.pop_front();
    return answer;
}

// A buffer of a file name's size holding the text.
struct File_Buffer {
    explicit File_Buffer(const std::string& text = "") {
        std::snprintf(bytes, sizeof bytes, "%s", text.c_str());
    }
    char bytes[VREX_DLL_FILE_SIZE];
    operator char*() { return bytes; }
    std::string str() const { return bytes; }
};

// A fresh folder with the example's files, its code image and its build script; the registry there too.
class Example_Folder {
public:
    Example_Folder() {
        char pattern[] = "/tmp/vrex_dll_XXXXXX";
        if (::mkdtemp(pattern)) {
            folder = pattern;
        }
        fs::create_directories(folder / "registry");
        fs::copy_file(fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.VrexBuild", folder / "etpu_toggle.VrexBuild");
        // The library's tests hand over the generator's image, so the example runs from its S-record.
        EXPECT_TRUE(toggle_example::CopySrecordExample(VREX_EXAMPLE_DIR, VREX_EXAMPLE_IMAGE, folder));
        ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
    }
    ~Example_Folder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    Example_Folder(const Example_Folder&) = delete;
    Example_Folder& operator=(const Example_Folder&) = delete;

    fs::path operator/(const std::string& name) const { return folder / name; }
    std::string Path(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
};

// The example's script without its last command, so that a run ends where the host stops it.
inline std::string ScriptWithoutExit() {
    std::string script = ReadFile(fs::path(VREX_EXAMPLE_DIR) / "etpu_toggle.cmd");
    toggle_example::ReplaceOnce(script, "load_executable(\"etpu_toggle.elf\");",
                                "load_executable(\"etpu_toggle.srec\");");
    const size_t at = script.rfind("exit();");
    if (at != std::string::npos) {
        script.erase(at, 7);
    }
    return script;
}

// The host's steps up to the targets: the program path, the project's name and windows, the build
// script. 0 when every step passed.
inline int OpenProject(const Example_Folder& example,
                       const std::string& buildScript = "etpu_toggle.VrexBuild") {
    int defaultValue = 0;
    int off = 0;
    get_set_ide_is_setting(11320, 1, &defaultValue, &off);
    File_Buffer program(std::string(VREX_BIN_DIR) + "/Vrex_dll");
    File_Buffer project(example.Path("etpu_toggle.TelvoProject"));
    File_Buffer projectAgain(example.Path("etpu_toggle.TelvoProject"));
    File_Buffer build(example.Path(buildScript));
    return do_file(nullptr, program, 4, 0, 0) != 0 || do_file(nullptr, project, 3, 1, 0) != 0 ||
                   do_file(nullptr, projectAgain, 3, 0, 0) != 0 || do_file(nullptr, build, 1, 0, 0) != 0
               ? 1
               : 0;
}

// Those steps, then code, script and vectors of every target.
inline int OpenExample(const Example_Folder& example, const std::string& script = "etpu_toggle.cmd",
                       const std::string& code = "etpu_toggle.srec") {
    if (OpenProject(example) != 0) {
        return 1;
    }
    for (int target = 0; target < 128; ++target) {
        char name[VREX_DLL_TEXT_SIZE] = "";
        if (get_target(target, name) == 0) {
            continue;
        }
        File_Buffer image(example.Path(code));
        File_Buffer commands(example.Path(script));
        File_Buffer vectors(example.Path("etpu_toggle.vec"));
        if (do_file(name, image, 5, 0, 0) != 0 || do_file(name, commands, 8, 0, 0) != 0 ||
            do_file(name, vectors, 10, 0, 0) != 0) {
            return 1;
        }
    }
    return 0;
}

// step_run with only a command, or a command and its time groups.
inline int Command(int command, int count = 0) {
    return step_run(command, count, "", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}
inline int RunToTime(int command, int seconds, int milliseconds, int microseconds, int nanoseconds = 0) {
    return step_run(command, 0, "", "", "", 0, 0, 0, seconds, milliseconds, microseconds, nanoseconds, 0, 0,
                    0);
}

// Bursts until the run stops; the number of bursts that went on.
inline int RunUntilStopped(int limit = 100000) {
    int bursts = 0;
    while (bursts < limit && run_objects_for_awhile() == 0) {
        ++bursts;
    }
    return bursts;
}

// The current time in femtoseconds, as long as it fits 64 bits.
inline uint64_t Now() {
    int w0 = 0;
    int w1 = 0;
    int w2 = 0;
    get_current_time(&w0, &w1, &w2);
    return (static_cast<uint64_t>(static_cast<uint32_t>(w1)) << 32) | static_cast<uint32_t>(w2);
}

struct Child_Run {
    int exitCode = -1000;
    std::string out;
    std::string err;
};

// A command line run by the shell in the folder, standard input closed and its outputs captured.
inline Child_Run RunChild(const std::string& command, const fs::path& folder,
                          const std::string& environment = "") {
    const fs::path out = folder / "child.out";
    const fs::path err = folder / "child.err";
    // Not a time limit of the test: a child that hangs fails here instead of holding up the suite.
    const std::string line = environment + " timeout 300 " + command + " <&- >" +
                             win::ShellQuote(out.c_str()) + " 2>" + win::ShellQuote(err.c_str());
    Child_Run run;
    run.exitCode = win::RunCommandShell(line.c_str(), folder.c_str());
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

} // namespace dll_test
