/*
 * Gives each test its own folder and runs programs inside it as child processes. SetUp makes the
 * folder and stores its path in m_dir, which the file helpers prefix to every name; TearDown
 * removes the whole tree. Run passes the built compiler to RunProgram, which sets the environment,
 * starts the child, drains its output and returns a Cc_Run. A test normally writes inputs first,
 * runs, then checks lines, exit code and produced files.
 */
#pragma once
// A fresh temporary folder per test, files in it, and the built ZELT_cc run there as a process,
// with chosen environment variables, collecting its console lines and exit code.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/ChildProcess.h"
#include "platform/win/Files.h"

#ifdef VREX_TEST_DATA_DIR
// A file of the test data folder, whole; empty when it is missing.
inline std::string ReadData(const std::string& name) {
    std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
#endif

struct Cc_Run {
    // Starts at -1 so a run whose exit code was not filled in does not look like success.
    int32_t code = -1;
    std::string console;
    std::vector<std::string> lines; // every console line, banners included
};

// Sets environment variables for the life of the object (children inherit them).
class Scoped_Environment {
public:
    explicit Scoped_Environment(const std::vector<std::pair<std::string, std::string>>& variables) {
        for (const auto& [name, value] : variables) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied before setenv, because the pointer from getenv may go stale
            // once the variable changes.
            m_saved.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~Scoped_Environment() {
        // Undone in reverse so a name given twice ends at its first saved value: for A=1, A=2 the
        // second entry saved "1", the first saved the real original, and the original is put back
        // last.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            // A variable that did not exist is removed, not set to empty, since a child can tell
            // the two apart.
            if (it->present)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }
    // A copy would restore the same variables a second time, possibly over newer values.
    Scoped_Environment(const Scoped_Environment&) = delete;
    Scoped_Environment& operator=(const Scoped_Environment&) = delete;

private:
    struct Saved {
        std::string name;
        std::string value;
        bool present;
    };
    std::vector<Saved> m_saved;
};

class Cc_Folder_Test : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::random_device device;
        // An empty TMPDIR counts as unset. The path ends in a slash, which the other helpers
        // depend on when they append names directly.
        m_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelt_cc_test_" + std::to_string(device()) + "/";
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(win::CreateDirectory(m_dir.c_str()));
    }
    void TearDown() override { RemoveTree(m_dir); }

    static void RemoveTree(const std::string& dir) {
        // Names are collected first and deleted after the search is closed, so the folder does not
        // change while it is being listed.
        std::vector<std::string> names;
        std::string name;
        if (win::FindHandle h = win::FindFirstFile((dir + "*").c_str(), name)) {
            do {
                if (name != "." && name != "..")
                    names.push_back(name);
            } while (win::FindNextFile(h, name));
            win::FindClose(h);
        }
        for (const std::string& n : names) {
            const std::string path = dir + n;
            // Subfolders are emptied by recursion before the folder itself is removed below. The
            // slash is added because dir must end in one for the search pattern.
            if (win::DirectoryExists(path.c_str()))
                RemoveTree(path + "/");
            else
                win::DeleteFile(path.c_str());
        }
        win::RemoveDirectory(dir.c_str());
    }

    // The names in the folder (or a sub-folder), sorted.
    std::vector<std::string> List(const std::string& sub = "") const {
        // The sub argument needs its own trailing slash: "out/" searches inside out, while "out"
        // would match names in the test folder that start with out.
        std::vector<std::string> names;
        std::string name;
        if (win::FindHandle h = win::FindFirstFile((m_dir + sub + "*").c_str(), name)) {
            do {
                if (name != "." && name != "..")
                    names.push_back(name);
            } while (win::FindNextFile(h, name));
            win::FindClose(h);
        }
        return names;
    }

    void Write(const std::string& name, const std::string& text) const {
        // Creates each parent in turn: "a/b/c.txt" makes a, then a/b. Results are not checked, so
        // an existing folder is fine and a real failure shows when the file is opened.
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            win::CreateDirectory((m_dir + name.substr(0, slash)).c_str());
        // Binary mode, so the bytes on disk are exactly those of the text, line ends included.
        FILE* f = win::OpenFile((m_dir + name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    bool Exists(const std::string& name) const { return win::FileExists((m_dir + name).c_str()); }

    std::string Read(const std::string& name) const {
        std::string text;
        FILE* f = win::OpenFile((m_dir + name).c_str(), "rb");
        // The marker lets a comparison tell a file that could not be opened from an empty one.
        if (!f)
            return "<missing>";
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        return text;
    }

    static std::string Quote(const std::string& argument) {
        // An empty argument must take the quoting path, otherwise it would vanish from the command
        // line.
        if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
            return argument;
        std::string q = "\"";
        for (char c : argument) {
            if (c == '"')
                q += '\\';
            q += c;
        }
        return q + "\"";
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        // A closing newline adds no extra entry, but blank lines inside are kept: "a\n\nb\n" gives
        // "a", "", "b".
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // Runs a program (ZELT_cc of the build unless named) in the test folder, or in cwd.
    Cc_Run RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      const std::string& cwd = "") const {
        // Lives until the function returns, so the child starts with these variables and the
        // parent gets its own back afterwards.
        Scoped_Environment scoped(environment);
        std::string commandLine = Quote(program);
        for (const std::string& a : args)
            commandLine += " " + Quote(a);
        ChildProcess child;
        child.setCommandLine(commandLine.c_str());
        child.setWorkingDirectory((cwd.empty() ? m_dir : cwd).c_str());
        Cc_Run run;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(child.runPiped(false), 0) << commandLine;
        char buffer[4096];
        for (;;) {
            // The ended state is read before the pipe is drained. Output written just before the
            // exit is therefore still collected by the inner loop, and only then does the loop
            // stop.
            const int32_t ended = child.checkProcess(10);
            size_t n;
            while ((n = child.getOutput(buffer, sizeof buffer)) > 0)
                run.console.append(buffer, n);
            if (ended)
                break;
        }
        child.getExitCode(run.code);
        run.lines = Lines(run.console);
        return run;
    }

    Cc_Run Run(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment = {}) const {
        // Joined by adjacent string literals, so VREX_BIN_DIR must be defined as a quoted string.
        return RunProgram(VREX_BIN_DIR "/ZELT_cc", args, environment);
    }

    static bool Has(const Cc_Run& run, const std::string& line) {
        // Compares whole lines; a line that merely contains the text does not count.
        for (const std::string& l : run.lines)
            if (l == line)
                return true;
        return false;
    }

    std::string m_dir;
};
