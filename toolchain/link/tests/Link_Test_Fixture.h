/*
 * Gives linker tests a disposable workspace and a way to run the built tools inside it. SetUp
 * creates the folder and points the registry variable into it, and TearDown undoes both. Assemble
 * and Link go through RunProgram, which starts the child in that folder and returns its exit code
 * and console text, so file names in arguments can stay relative. MessageIds and Lines then cut
 * the console text into pieces that a test can compare.
 */
#pragma once
// A fresh temporary folder per test with its own registry (VREX_REGISTRY_DIR), the built ZELT_asm to
// write objects there and the built ZELT_link run as a process in it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/Registry_Access.h"
#include "toolchain/asm/tests/Asm_Test_Fixture.h"

namespace link_test {

using ::Scoped_Env;

struct Run_Result {
    // Differs from the 0 and 1 that tests expect, so a run whose exit code was never stored cannot
    // pass for either.
    int32_t code = -1000;
    std::string console;
};

// The five-digit ids of the numbered messages of a console, in order.
inline std::vector<int32_t> MessageIds(const std::string& console) {
    std::vector<int32_t> ids;
    // Takes exactly five digits and needs the space after the bracket: "[71026] The" yields 71026,
    // "[123] x" yields nothing.
    static const std::regex id(R"(\[(\d{5})\] )");
    for (std::sregex_iterator it(console.begin(), console.end(), id), end; it != end; ++it)
        ids.push_back(std::stoi((*it)[1]));
    return ids;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Link_Folder_Test : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelt_link_test_XXXXXX";
        // mkdtemp replaces the X's in place, which is why the pattern is a writable array and not
        // a pointer to a literal.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // Path joins by plain concatenation and relies on this trailing slash.
        m_dir = std::string(pattern) + "/";
        m_registry = std::make_unique<Scoped_Env>("VREX_REGISTRY_DIR", m_dir + "registry");
        // Removes values inherited from the calling shell, which would otherwise reach the tools.
        for (const char* name : {"ZELT_FORCE_OPT_ON", "ZELT_ETPU2_TARGET_OVERRIDE"})
            ::unsetenv(name);
    }
    void TearDown() override {
        m_registry.reset();
        std::error_code ignored;
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // the test.
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& name) const { return m_dir + name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
    void Write(const std::string& name, const std::string& text) const {
        // An ofstream creates no directories, so a name such as "sub/a.sta" needs its parent made
        // first.
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Setting(const char* valueName, const char* word) const {
        ASSERT_EQ(Registry_Access::SetMachineValue("ZELT Linker", "Settings", valueName, word), 0);
    }

    // In the test's folder, or in a folder of it.
    Run_Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder = "") const {
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), args.begin(), args.end());
        ChildProcess child;
        child.setArguments(arguments);
        const std::string where = m_dir + folder;
        child.setWorkingDirectory(where.c_str());
        Run_Result run;
        EXPECT_EQ(child.runPiped(false), 0);
        char buffer[4096];
        for (;;) {
            const int32_t ended = child.checkProcess(10);
            size_t n;
            // Drains the pipe after the state check, also in the round that sees the end, so
            // output written just before the exit is kept.
            while ((n = child.getOutput(buffer, sizeof buffer)) > 0)
                run.console.append(buffer, n);
            if (ended)
                break;
        }
        child.getExitCode(run.code);
        return run;
    }
    Run_Result Link(const std::vector<std::string>& args) const {
        return RunProgram(VREX_BIN_DIR "/ZELT_link", args);
    }
    // An object that the built assembler writes from a source of the test's.
    void Assemble(const std::string& object, const std::string& source = "// nothing but a comment\n") const {
        // The source lies beside its object: "sub/a.eao" is assembled from "sub/a.sta".
        const std::string sta = object.substr(0, object.rfind('.')) + ".sta";
        Write(sta, source);
        const Run_Result run = RunProgram(VREX_BIN_DIR "/ZELT_asm", {sta, "-verb=0", "-out=" + object});
        ASSERT_EQ(run.code, 0) << run.console;
        ASSERT_TRUE(Exists(object));
    }

    std::string m_dir;
    std::unique_ptr<Scoped_Env> m_registry;
};

} // namespace link_test
