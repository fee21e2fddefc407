#pragma once
// What the tests that run the console runner on a project of their own share: a fresh folder with the
// project and a registry of its own, and one unattended run with its exit code, outputs and log.

#include "platform/win/Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cl_project {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Run_Result {
    int32_t exitCode = -1000;
    std::string out, err, log;
};

// A temporary folder holding "project" and "registry"; the registry is the program's while it lives.
class Project_Folder {
public:
    explicit Project_Folder(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        folder = pattern;
        project = folder / "project";
        fs::create_directories(project);
        fs::create_directories(folder / "registry");
        ::setenv("VREX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
    }
    ~Project_Folder() {
        ::unsetenv("VREX_REGISTRY_DIR");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    Project_Folder(const Project_Folder&) = delete;
    Project_Folder& operator=(const Project_Folder&) = delete;

    // Vrex_CL -AutoRun on the project file in the project folder, logging as the test suite does.
    Run_Result Run(const std::string& projectFile, const std::string& testName,
                   const std::vector<std::string>& more) const {
        std::vector<std::string> arguments = {"-AutoRun", "-p" + (project / projectFile).string(),
                                              "-lf5" + (folder / "run.log").string(), "-lfmTestSuite",
                                              "-tn" + testName};
        arguments.insert(arguments.end(), more.begin(), more.end());
        // Not a test's time limit: a run that hangs fails here instead of holding up the suite.
        std::string command = "timeout 300 ";
        command += win::ShellQuote(VREX_CL_PROGRAM);
        for (const std::string& a : arguments) {
            command += " " + win::ShellQuote(a.c_str());
        }
        command += " <&- >" + win::ShellQuote((folder / "out.txt").c_str()) + " 2>" +
                   win::ShellQuote((folder / "err.txt").c_str());
        Run_Result run;
        run.exitCode = win::RunCommandShell(command.c_str(), project.c_str());
        run.out = ReadAll(folder / "out.txt");
        run.err = ReadAll(folder / "err.txt");
        run.log = ReadAll(folder / "run.log");
        fs::remove(folder / "run.log");
        return run;
    }

    fs::path folder;
    fs::path project;
};

} // namespace cl_project
