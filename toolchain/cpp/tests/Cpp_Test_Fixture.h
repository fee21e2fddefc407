/*
 * Each test gets its own folder: SetUp creates it and TearDown deletes it with its contents. A
 * test writes its inputs with Write, starts the program through Preprocess or RunArgs, and checks
 * the Cpp_Run that comes back, with HasMessage, Messages and Body as helpers. Preprocess builds on
 * RunArgs and adds the output file to the result. The helpers share m_dir, to which names are
 * appended directly, so it has to end in a slash.
 */
#pragma once
// Runs the built ZELT_cpp as a process in a fresh temporary folder and collects what it wrote.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/Text.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Spawn.h"

struct Cpp_Run {
    // Stays -1 unless getExitCode stores the program's own code.
    int32_t code = -1;
    std::string console;               // everything the program printed
    std::vector<std::string> messages; // printed lines other than the banner and "preprocessing"
    std::string output;                // the -out= file, when the run named one
};

class Cpp_Program_Test : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::random_device device;
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        m_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelt_cpp_test_" + std::to_string(device()) + "/";
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(win::CreateDirectory(m_dir.c_str()));
    }
    void TearDown() override { RemoveTree(m_dir); }

    // The path must end in a slash. The names are collected and the search closed before anything
    // is deleted, so the listing does not change while it is read, and the contents go before the
    // folder, which must be empty to be removed.
    static void RemoveTree(const std::string& dir) {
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
            if (win::DirectoryExists(path.c_str()))
                RemoveTree(path + "/");
            else
                win::DeleteFile(path.c_str());
        }
        win::RemoveDirectory(dir.c_str());
    }

    std::vector<std::string> List(const std::string& sub = "") const {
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
        const std::string path = m_dir + name;
        // Creates every folder on the way to the file: "a/b/c.h" makes "a", then "a/b".
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            win::CreateDirectory((m_dir + name.substr(0, slash)).c_str());
        FILE* f = win::OpenFile(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    bool Exists(const std::string& name) const { return win::FileExists((m_dir + name).c_str()); }

    // A file that cannot be opened reads as "<missing>", which keeps it apart from an empty file.
    std::string Read(const std::string& name) const {
        std::string text;
        FILE* f = win::OpenFile((m_dir + name).c_str(), "rb");
        if (!f)
            return "<missing>";
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        return text;
    }

    // An empty argument becomes a pair of quotes, or it would vanish from the command line. An
    // inner quote gets a backslash: a"b turns into "a\"b".
    static std::string Quote(const std::string& argument) {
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

    // Runs ZELT_cpp with the arguments in the test folder (or in `cwd`).
    Cpp_Run RunArgs(const std::vector<std::string>& args, const std::string& cwd = "") const {
        std::string commandLine = Quote(VREX_BIN_DIR "/ZELT_cpp");
        for (const std::string& a : args)
            commandLine += " " + Quote(a);
        ChildProcess child;
        child.setCommandLine(commandLine.c_str());
        child.setWorkingDirectory((cwd.empty() ? m_dir : cwd).c_str());
        Cpp_Run run;
        // An ASSERT macro cannot be used here, because it returns without a value.
        EXPECT_EQ(child.runPiped(false), 0);
        char buffer[4096];
        for (;;) {
            // The end is noted before the output is drained, so text written just before the exit
            // is still collected by the last pass.
            const int32_t ended = child.checkProcess(10);
            size_t n;
            while ((n = child.getOutput(buffer, sizeof buffer)) > 0)
                run.console.append(buffer, n);
            if (ended)
                break;
        }
        child.getExitCode(run.code);
        size_t start = 0;
        while (start < run.console.size()) {
            size_t end = run.console.find('\n', start);
            if (end == std::string::npos)
                end = run.console.size();
            // Blank lines are kept as empty messages, and a last line without a newline still
            // counts.
            const std::string line = run.console.substr(start, end - start);
            start = end + 1;
            if (line.rfind("ZELT C Preprocessor V", 0) == 0 || line.rfind("   preprocessing ", 0) == 0)
                continue;
            run.messages.push_back(line);
        }
        return run;
    }

    // Writes the source as src.c and preprocesses it into out.i.
    Cpp_Run Preprocess(const std::string& source, std::vector<std::string> args = {}) const {
        Write("src.c", source);
        std::vector<std::string> quiet;
        // Drops the caller's own "-verb=" so that the quiet run can set its own. "-verbSuppress="
        // stays, as its sixth character differs.
        for (const std::string& a : args)
            if (a.size() < 6 || Text::CompareNoCase(a.substr(0, 6).c_str(), "-verb=") != 0)
                quiet.push_back(a);
        args.push_back("src.c");
        args.push_back("-out=out.i");
        Cpp_Run run = RunArgs(args);
        run.output = Read("out.i");
        if (run.code != 0 && !Exists("out.i")) {
            // A failed run leaves no output file; what it wrote is seen on standard output instead,
            // with the messages off.
            quiet.push_back("src.c");
            quiet.push_back("-verb=0");
            run.output = RunArgs(quiet).console;
        }
        return run;
    }

    // The output without its first line marker.
    static std::string Body(const std::string& output) {
        const size_t nl = output.find('\n');
        return nl == std::string::npos ? output : output.substr(nl + 1);
    }

    // The whole line has to match, not a part of it.
    static bool HasMessage(const Cpp_Run& run, const std::string& line) {
        for (const std::string& m : run.messages)
            if (m == line)
                return true;
        return false;
    }

    static std::string Messages(const Cpp_Run& run) {
        std::string all;
        for (const std::string& m : run.messages)
            all += m + "\n";
        return all;
    }

    std::string m_dir;
};
