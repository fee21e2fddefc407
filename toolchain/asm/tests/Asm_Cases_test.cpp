// The statement cases on files, run through the built ZELT_asm. Each file of tests/data/cases names
// its options in a "// RUN:" line; a "// CHECK:" comment gives the fields of the opcode its line
// makes, in order, and a "// ERROR: <id>" comment the message its line must report (0 for the
// messages without an id). A file with errors makes no object; the others make exactly the opcodes
// checked.

#include <algorithm>
#include <cstring>
#include <sstream>

#include "toolchain/asm/tests/Asm_Code_Support.h"
#include "toolchain/asm/tests/Asm_Test_Fixture.h"

namespace {

struct Expectation {
    int32_t line;
    std::string text; // the fields, or the id
};

struct Case_File {
    std::vector<std::string> options;
    std::vector<Expectation> checks;
    std::vector<Expectation> errors;
};

Case_File ReadCases(const std::string& text) {
    Case_File file;
    std::istringstream in(text);
    std::string line;
    for (int32_t number = 1; std::getline(in, line); ++number) {
        const size_t run = line.find("// RUN:");
        if (run != std::string::npos) {
            std::istringstream words(line.substr(run + 7));
            for (std::string w; words >> w;)
                file.options.push_back(w);
        }
        for (auto [tag, list] :
             {std::pair{"// CHECK: ", &file.checks}, std::pair{"// ERROR: ", &file.errors}}) {
            const size_t at = line.find(tag);
            if (at != std::string::npos)
                list->push_back({number, line.substr(at + std::strlen(tag))});
        }
    }
    return file;
}

class Asm_Cases : public Asm_Program_Test {};

TEST_F(Asm_Cases, EveryCaseFile) {
    const std::string dir = VREX_TEST_DATA_DIR "/cases/";
    std::vector<std::string> names = ListDir(dir);
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string text;
        FILE* f = win::OpenFile((dir + name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        const Case_File cases = ReadCases(text);
        Write("c.sta", text);
        win::DeleteFile((m_dir + "c.eao").c_str());
        std::vector<std::string> args = cases.options;
        args.push_back("c.sta");
        const Asm_Run run = RunArgs(args);
        if (!cases.errors.empty()) {
            EXPECT_EQ(run.code, 1);
            EXPECT_FALSE(Exists("c.eao"));
            for (const Expectation& e : cases.errors) {
                const std::string want =
                    e.text == "0" ? "c.sta, LINE:   " + std::to_string(e.line) + "\n"
                                  : "LINE " + std::to_string(e.line) + ",   ERROR " + e.text + "\n";
                EXPECT_NE(run.console.find(want), std::string::npos) << want << "\n" << run.console;
            }
            const std::string count = "( " + std::to_string(cases.errors.size()) + " Error";
            EXPECT_NE(run.console.find(count), std::string::npos) << run.console;
            continue;
        }
        EXPECT_EQ(run.code, 0) << run.console;
        const auto opcodes = ObjectOpcodes(Read("c.eao"));
        ASSERT_EQ(opcodes.size(), cases.checks.size()) << run.console;
        for (size_t i = 0; i < opcodes.size(); ++i) {
            EXPECT_EQ(opcodes[i].line, cases.checks[i].line);
            EXPECT_EQ(FieldTexts(opcodes[i].word), cases.checks[i].text) << "line " << cases.checks[i].line;
        }
    }
}

} // namespace
