// The statement and expression sources that the in-process tests read, compiled by the built compiler for
// each target: a clean exit and an object that the object reader takes whole, with every function of the
// source in it.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/Spawn.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

// The target and each function's instruction words, from the begin and end markers of its definition.
struct Function_Words : Eao_Handler {
    // The function name arrives in a tag after its begin or end marker, so the two flags carry the
    // marker over to the next EAO_TAG. A tag with no marker pending matches none of the branches
    // and is ignored.
    void OnDirective(const Eao_Directive& d) override {
        if (d.form == EAO_TARGET && !d.arguments.empty())
            target = d.arguments[0].text;
        else if (d.form == EAO_BF)
            opening = true;
        else if (d.form == EAO_EF)
            closing = true;
        else if (d.form == EAO_TAG && !d.arguments.empty() && (opening || closing)) {
            if (opening) {
                current = d.arguments[0].text;
                // Indexing alone creates an empty entry, so a function with a begin marker but no
                // instructions is still found later and fails the check for emptiness.
                words[current];
            } else if (current == d.arguments[0].text) {
                // Only the end tag that names the open function closes it; after that, instruction
                // words are dropped until the next begin tag.
                closed.push_back(current);
                current.clear();
            }
            opening = closing = false;
        } else if (d.form == EAO_OPSTART && !d.arguments.empty() && !current.empty())
            words[current].push_back(static_cast<uint32_t>(d.arguments[0].number));
    }
    void OnStop(int32_t line, const char* detail) override {
        stops.push_back(std::to_string(line) + ": " + (detail ? detail : ""));
    }

    std::string target;
    std::map<std::string, std::vector<uint32_t>> words;
    std::vector<std::string> closed;
    std::vector<std::string> stops;
    std::string current;
    bool opening = false;
    bool closing = false;
};

// A file that cannot be opened gives an empty string, which the callers' expectations then turn
// into a failure.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The functions the source defines: a name and its parameter list followed by the body, not by ';'.
std::vector<std::string> DefinedFunctions(const std::string& source) {
    // Applied to one line at a time: 'int f(int a)' gives f, while 'int f(int a);' fails at the
    // semicolon and an indented call fails at the first column. A parameter list split over two
    // lines is not recognised.
    static const std::regex definition(R"(^[A-Za-z_][\w ]*[ *](\w+)\s*\([^)]*\)\s*(\{|$))");
    std::vector<std::string> names;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.rfind("//", 0) != 0 && std::regex_search(line, m, definition))
            names.push_back(m[1].str());
    }
    return names;
}

class Kept_Sources : public Cc_Folder_Test {};

TEST_F(Kept_Sources, CompileCleanlyForBothTargetsAndReadBack) {
    for (const char* name : {"statements.c", "expressions.c"}) {
        const std::string source = ReadAll(std::string(VREX_TEST_DATA_DIR) + "/" + name);
        ASSERT_FALSE(source.empty()) << name;
        Write(name, source);
        const std::vector<std::string> functions = DefinedFunctions(source);
        ASSERT_FALSE(functions.empty()) << name;
        for (const char* target : {"ETPU1", "ETPU2"}) {
            SCOPED_TRACE(std::string(name) + " " + target);
            const std::string object = std::string(target) + ".eao";
            // The command runs with m_dir as its directory, so the source, object and console file
            // go by bare names here; below, m_dir is put straight in front of them and so has to
            // end in a separator.
            const std::string command = win::ShellQuote(VREX_BIN_DIR "/ZELT_cc") + " -target=" + target +
                                        " " + name + " -out=" + object + " >console.txt 2>&1";
            EXPECT_EQ(win::RunCommandShell(command.c_str(), m_dir.c_str()), 0);
            const std::string console = ReadAll(m_dir + "console.txt");
            EXPECT_NE(console.find("CC   Success"), std::string::npos) << console;
            EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;

            Function_Words read;
            ASSERT_EQ(Eao_Reader::ReadFile((m_dir + object).c_str(), read), 0) << console;
            EXPECT_EQ(read.stops, std::vector<std::string>{});
            EXPECT_EQ(read.target, target);
            // Comparing whole vectors asks for the same functions in source order, each closed
            // once, with none left over.
            EXPECT_EQ(read.closed, functions);
            for (const std::string& function : functions) {
                const auto found = read.words.find(function);
                ASSERT_NE(found, read.words.end()) << function;
                EXPECT_FALSE(found->second.empty()) << function;
            }
        }
    }
}

} // namespace
