/*
 * Lets a test write source files, run a program on them and look at the exit code, the console
 * text and the files it produced. SetUp creates the test folder and an inner tmp folder, then
 * points TMPDIR at the latter, which must happen before a child starts because the child inherits
 * the environment. RunArgs uses the test folder as working directory, so arguments can name files
 * the way Write and Read do. TearDown puts the environment back and deletes the tree.
 */
#pragma once
// Runs the built ZELT_asm as a process in a fresh temporary folder and collects what it printed.
// Each test gets its own folder for temporary files (TMPDIR), so a preprocessed file left behind by
// any run is seen.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "platform/win/Files.h"

struct Asm_Run {
    // Holds until getExitCode fills it in; it lies outside 0 to 255, the range of a normal POSIX
    // exit status.
    int32_t code = -1000;
    std::string console;
};

// Sets an environment variable for the life of the object; the child processes inherit it.
class Scoped_Env {
public:
    Scoped_Env(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // m_had keeps a variable that was set but empty apart from one that was not set, so that
        // the destructor restores the right state.
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        m_old = old ? old : "";
        ::setenv(name, value.c_str(), 1);
    }
    ~Scoped_Env() {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    // A copy would restore the variable a second time, at the wrong moment.
    Scoped_Env(const Scoped_Env&) = delete;
    Scoped_Env& operator=(const Scoped_Env&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

class Asm_Program_Test : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::random_device device;
        // A TMPDIR that is set but empty counts as not set.
        m_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelt_asm_test_" + std::to_string(device()) + "/";
        ASSERT_TRUE(win::CreateDirectory(m_dir.c_str()));
        m_temp = m_dir + "tmp/";
        ASSERT_TRUE(win::CreateDirectory(m_temp.c_str()));
        m_tmpdir = std::make_unique<Scoped_Env>("TMPDIR", m_temp);
    }
    void TearDown() override {
        // Restored first, so that TMPDIR does not name a deleted folder.
        m_tmpdir.reset();
        RemoveTree(m_dir);
    }

    // Works depth first, since a folder must be empty to be removed. Here and in ListDir the path
    // must end in a slash, because names are appended directly.
    static void RemoveTree(const std::string& dir) {
        for (const std::string& n : ListDir(dir)) {
            const std::string path = dir + n;
            if (win::DirectoryExists(path.c_str()))
                RemoveTree(path + "/");
            else
                win::DeleteFile(path.c_str());
        }
        win::RemoveDirectory(dir.c_str());
    }

    static std::vector<std::string> ListDir(const std::string& dir) {
        std::vector<std::string> names;
        std::string name;
        if (win::FindHandle h = win::FindFirstFile((dir + "*").c_str(), name)) {
            do {
                if (name != "." && name != "..")
                    names.push_back(name);
            } while (win::FindNextFile(h, name));
            win::FindClose(h);
        }
        return names;
    }

    // The files of the test folder, without the temporary folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const std::string& n : ListDir(m_dir))
            if (n != "tmp")
                names.push_back(n);
        return names;
    }

    void Write(const std::string& name, const std::string& text) const {
        // Creates each parent in turn: for a/b/c.sta first a, then a/b. The result is ignored, as
        // the folder may exist already.
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            win::CreateDirectory((m_dir + name.substr(0, slash)).c_str());
        FILE* f = win::OpenFile((m_dir + name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    bool Exists(const std::string& name) const { return win::FileExists((m_dir + name).c_str()); }

    std::string Read(const std::string& name) const {
        std::string text;
        FILE* f = win::OpenFile((m_dir + name).c_str(), "rb");
        // A missing file gives this text and not an empty string, which is what an empty file
        // gives.
        if (!f)
            return "<missing>";
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        return text;
    }

    // Runs a program (the built ZELT_asm unless named) with the arguments in the test folder. Every
    // run must leave the temporary folder empty.
    Asm_Run RunArgs(const std::vector<std::string>& args,
                    const std::string& program = VREX_BIN_DIR "/ZELT_asm") {
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), args.begin(), args.end());
        ChildProcess child;
        child.setArguments(arguments);
        child.setWorkingDirectory(m_dir.c_str());
        Asm_Run run;
        EXPECT_EQ(child.runPiped(false), 0);
        char buffer[4096];
        for (;;) {
            // The end is noted before the output is drained, so what the process wrote just before
            // it ended is still collected. Draining in each round also keeps a full pipe from
            // blocking the child.
            const int32_t ended = child.checkProcess(10);
            size_t n;
            while ((n = child.getOutput(buffer, sizeof buffer)) > 0)
                run.console.append(buffer, n);
            if (ended)
                break;
        }
        child.getExitCode(run.code);
        EXPECT_TRUE(ListDir(m_temp).empty()) << "a temporary file stayed behind";
        return run;
    }

    // The console without the lines of the preprocessor's banner.
    static std::string WithoutCppBanner(const std::string& console) {
        std::string out;
        size_t start = 0;
        while (start < console.size()) {
            size_t end = console.find('\n', start);
            // Keeps the line end with its line; a last line without one runs to the end of the
            // text.
            end = end == std::string::npos ? console.size() : end + 1;
            const std::string line = console.substr(start, end - start);
            if (line.rfind("ZELT C Preprocessor V", 0) != 0)
                out += line;
            start = end;
        }
        return out;
    }

    std::string m_dir;
    std::string m_temp;
    std::unique_ptr<Scoped_Env> m_tmpdir;
};

// Spaces and line ends are part of these texts, including the blank before the last line end of
// kNoObject.
inline constexpr const char kAsmBanner[] = "ZELT Assembler V2.22B    Orvanta\n";
inline constexpr const char kErrorBanner[] = "*********************     ERROR     *********************\n";
inline constexpr const char kNoObject[] =
    "\nERRORS ENCOUNTERED DURING ASSEMBLE,\nNO OBJECT FILE HAS BEEN CREATED ... \n";
