#pragma once
// Shared by the script parser tests: a fresh folder per test, files written into it, one parse with
// its report read back, and the message log records the sink hands to its handler.

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/ScriptHelperParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace script_test {

class TempFolder {
public:
    TempFolder() {
        std::random_device device;
        m_path = std::filesystem::temp_directory_path() / ("vrex_script_" + std::to_string(device()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path(const std::string& name) const { return (m_path / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = Path(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_path / name); }
    std::string Folder() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The records the sink passes to its handler during one test.
class LogCapture {
public:
    LogCapture() {
        Records().clear();
        m_previous = TheScreen().GetHandler();
        TheScreen().SetHandler(&LogCapture::Handler);
    }
    ~LogCapture() { TheScreen().SetHandler(m_previous); }
    static std::vector<std::string>& Records() {
        static std::vector<std::string> records;
        return records;
    }

private:
    static int32_t Handler(const char* text, const char*, int32_t kind) {
        if (kind == SCREEN_KIND_LOG_ENTRY) {
            Records().push_back(text ? text : "");
        }
        return 0;
    }
    ScreenHandler m_previous;
};

struct Parse_Result {
    int32_t result = 0;
    std::string report;
};

// Parses path with parser, the report beside it as name.Report.
inline Parse_Result Parse(ScriptHelperParser& parser, const std::string& path) {
    File_Name script;
    File_Name report;
    script.set(path.c_str());
    report.set((path + ".Report").c_str());
    Parse_Result out;
    testing::internal::CaptureStdout();
    out.result = parser.ParseFile(script, report);
    testing::internal::GetCapturedStdout();
    out.report = ReadFile(path + ".Report");
    return out;
}

// The commands a parse recorded, one text per instruction: "name(arg,arg)" with integers in
// hexadecimal, floats with "%.10Lg" and strings in quotes; "@n" follows when the command names a
// target other than the parser's default one.
inline std::vector<std::string> Commands(ScriptHelperParser& parser) {
    std::vector<std::string> out;
    for (const Script_Instruction* p = parser.GetFirstInstruction(); p; p = p->Next()) {
        std::string text = p->Row().name;
        text += '(';
        for (int32_t i = 0; i < CountCommandArgs(p->Row()); ++i) {
            long double real;
            const char* string;
            uint32_t word;
            char buffer[64];
            if (i) {
                text += ',';
            }
            const uint32_t type = p->Row().args[i];
            if (type == ARG_STRING) {
                Script_Instruction::GetArg(p, i, Script_Instruction::REQUEST_TEXT, real, string, word);
                text += '"' + std::string(string) + '"';
            } else if (type == ARG_FLOAT) {
                Script_Instruction::GetArg(p, i, Script_Instruction::REQUEST_FLOAT, real, string, word);
                std::snprintf(buffer, sizeof buffer, "%.10Lg", real);
                text += buffer;
            } else {
                Script_Instruction::GetArg(p, i, Script_Instruction::REQUEST_INTEGER, real, string, word);
                std::snprintf(buffer, sizeof buffer, "0x%x", word);
                text += buffer;
            }
        }
        text += ')';
        if (p->GetTargetIndex() != parser.GetDefaultTarget()) {
            text += '@' + std::to_string(p->GetTargetIndex());
        }
        out.push_back(text);
    }
    return out;
}

} // namespace script_test

namespace script_test {

struct Script_Run {
    int32_t result = 0;
    int32_t errors = 0;
    int32_t warnings = 0;
    std::string report;
    std::vector<std::string> commands;
};

// One parse of text as a file of the kind, with the targets "Karvo" (kind 5, index 0, the default
// target) and "Tpu" (kind 4, index 1) known.
inline Script_Run RunScript(int32_t kind, const std::string& text) {
    TempFolder folder;
    const std::string path = folder.Write("script.txt", text);
    ScriptHelperParser parser(kind, 0, nullptr, 0, 0);
    parser.AddTargetName("Karvo", script_kind::ETPU_SIM, 0);
    parser.AddTargetName("Tpu", script_kind::TPU_SIM, 1);
    const Parse_Result parsed = Parse(parser, path);
    Script_Run run;
    run.result = parsed.result;
    run.errors = parser.GetErrorCount();
    run.warnings = parser.GetWarningCount();
    run.report = parsed.report;
    run.commands = Commands(parser);
    return run;
}

} // namespace script_test
