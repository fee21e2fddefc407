// The front end's corpus through the compiler in process, once with the generator and once without
// one: a unit that needs no code gives the same messages and exit code, one with functions keeps every
// message of the front end, and a unit whose only code is constant tables now compiles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Corpus_Files.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

class Corpus_Parity : public Cc_Folder_Test {
protected:
    struct Outcome {
        int32_t code = -1;
        std::string console;
    };

    // With the absent generator, or with ours over the compilation's context.
    Outcome Compile(const std::string& source, bool withGenerator, const char* target) {
        ParseHelper helper;
        Absent_Code_Generator absent;
        Cc_Code_Generator ours(helper);
        CodeGenerator& generator = withGenerator ? static_cast<CodeGenerator&>(ours) : absent;
        Outcome o;
        helper.SetConsole([&o](std::string_view text) { o.console.append(text); });
        helper.SetCodeGenerator(&generator);
        const std::string out = "-out=" + m_dir + "unit.eao";
        std::vector<const char*> argv = {"ZELT_cc", source.c_str(), out.c_str(), target};
        o.code = Cc_Driver::Main(helper, static_cast<int32_t>(argv.size()), argv.data());
        return o;
    }
};

TEST_F(Corpus_Parity, TheCorpusGivesTheMessagesAndExitCodesItGaveWithoutAGenerator) {
    const std::string frontEndData = std::string(VREX_TEST_DATA_DIR) + "/../../../frontend/tests/data";
    int32_t sources = 0;
    for (const char* folder : {"/corpus", "/c99"}) {
        std::vector<std::string> names;
        std::string name;
        const std::string dir = frontEndData + folder;
        if (win::FindHandle h = win::FindFirstFile((dir + "/*").c_str(), name)) {
            do {
                if (name.size() > 2 && name.compare(name.size() - 2, 2, ".c") == 0)
                    names.push_back(name);
            } while (win::FindNextFile(h, name));
            win::FindClose(h);
        }
        for (const std::string& n : names) {
            const std::string path = dir + "/" + n;
            for (const char* target : {"-target=eTPU1", "-target=eTPU2"}) {
                SCOPED_TRACE(path + " " + target);
                const Outcome before = Compile(path, false, target);
                const Outcome after = Compile(path, true, target);
                if (before.console.find("code generation not supported yet") == std::string::npos) {
                    EXPECT_EQ(after.code, before.code);
                    EXPECT_EQ(after.console, before.console);
                    continue;
                }
                // A unit with functions now gets their code: the front end's messages all stay.
                for (const std::string& line : Lines(before.console)) {
                    const bool frontEnd =
                        line.find("CC ") != std::string::npos &&
                        line.find("code generation not supported yet") == std::string::npos &&
                        line.find("CC   ") == std::string::npos;
                    if (frontEnd) {
                        EXPECT_NE(after.console.find(line), std::string::npos) << line;
                    }
                }
            }
            ++sources;
        }
    }
    EXPECT_GT(sources, 0) << "the front end's corpus is where it was";
}

TEST_F(Corpus_Parity, AUnitWhoseOnlyCodeIsConstantTablesNowCompiles) {
    const std::string path = std::string(VREX_TEST_DATA_DIR) + "/constant_tables.c";
    const Outcome before = Compile(path, false, "-target=eTPU1");
    const Outcome after = Compile(path, true, "-target=eTPU1");
    EXPECT_EQ(before.code, 1);
    EXPECT_NE(before.console.find("code generation not supported yet"), std::string::npos);
    EXPECT_EQ(after.code, 0) << after.console;
    EXPECT_EQ(after.console.find("CC ERROR"), std::string::npos) << after.console;
}

} // namespace
