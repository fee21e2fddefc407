// Statements of real eTPU C sources: parsed in process by the front end, generated with the
// statement code over stand-ins, and the object read back as one sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/Statement_Code.h"
#include "toolchain/cc/codegen/tests/Statement_Test_Support.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

using Seq = std::vector<std::string>;

// The prologue and epilogue as the statements need them: the function's symbol, thread flag and
// return location, its label, and at its end "FUNC_END".
class Prologue_Stand_In : public codegen::Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        g.functionSymbol = node->symbol;
        g.isThread = node->rawType == RT_ETPU_THREAD;
        g.returnLocation = -2;
        g.needsStackFrame = 0;
        g.frameOffset = 0;
        g.frameMax = 0;
        g.lastLine = -1;
        g.DefineLabel(node->symbol && node->symbol->m_name ? node->symbol->m_name : "");
        return true;
    }
    bool Complete(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        std::string end;
        g.MangleLocalLabel("FUNC_END", end, node);
        g.DefineLabel(end.c_str());
        return true;
    }
};

std::string L(const std::string& label) {
    return "_Loops_OV613E_" + label + "_";
}

class Statement_Program : public Cc_Folder_Test {
protected:
    // Compiles the data source with the stand-ins; the object's sequence.
    Seq Compile(const std::string& name, const std::vector<std::string>& included = {},
                const char* option = nullptr) {
        for (const std::string& file : included)
            Copy(file);
        Copy(name);
        helper = std::make_unique<ParseHelper>();
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        helper->SetCodeGenerator(generator.get());
        generator->SetVisitorSetup([this](IntermediateNodeCodeGenAction& v) {
            code.SetEntryTables(&generator->EntryTables());
            code.Install(v);
            v.SetKindCode(IN_SEQUENCE_POINT, &expressions);
            v.SetKindCode(IN_FUNCTION, &prologue);
        });
        const std::string path = m_dir + name;
        const std::string out = "-out=" + m_dir + "unit.eao";
        std::vector<const char*> argv = {"ZELT_cc", path.c_str(), out.c_str()};
        if (option)
            argv.push_back(option);
        exitCode = Cc_Driver::Main(*helper, static_cast<int32_t>(argv.size()), argv.data());
        return exitCode == 0 ? codegen_test::Sequence(Read("unit.eao")) : Seq{};
    }
    void Copy(const std::string& name) {
        std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/" + name);
        std::stringstream source;
        source << in.rdbuf();
        Write(name, source.str());
    }
    // The sequence from the function's label on, with symbol records and files left out.
    static Seq Body(const Seq& all, const std::string& function) {
        Seq out;
        bool in = false;
        for (const std::string& item : all) {
            in = in || item == "label " + function;
            if (in && item.rfind("def ", 0) != 0 && item.rfind("file ", 0) != 0)
                out.push_back(item);
        }
        return out;
    }

    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    codegen_test::Recording_Services services;
    codegen::Statement_Code code{services};
    codegen_test::Recording_Expressions expressions;
    Prologue_Stand_In prologue;
    std::string console;
    int32_t exitCode = -1;
};

TEST_F(Statement_Program, LoopsIfsJumpsAndBlocksOfARealFunctionComeInSourceOrder) {
    const Seq all = Compile("statements.c");
    ASSERT_EQ(exitCode, 0) << console;
    EXPECT_NE(console.find("[350]"), std::string::npos) << console;
    EXPECT_NE(console.find("variable 'unused' not used"), std::string::npos) << console;
    const Seq got = Body(all, "Loops");
    // The user label's record comes from the symbol writer, under the name goto jumps to.
    EXPECT_NE(
        std::find_if(all.begin(), all.end(),
                     [](const std::string& item) { return item.rfind("def " + L("again") + " ", 0) == 0; }),
        all.end());
    const Seq want = {
        "label Loops", "bb " + L("SCOPEBLOCK_0"), "call AllocateFrameSlot i 0",
        // for (i = 0; i < n; i++), in the block of its clauses
        "line 8", "bb " + L("SCOPEBLOCK_1"), "call InvalidateFlags", "call expression 67 L8",
        "label " + L("__ForLoop_0"), "call InvalidateFlags", "call expression 61 L8",
        "call BranchOnCondition L8 " + L("__BreakLoc_0") + " false", "label " + L("__LoopStart_0"), "line 13",
        "line 9", "bb " + L("SCOPEBLOCK_2"), "line 10", "call expression 59 L10",
        "call BranchOnCondition L10 " + L("END_IFELSE_0") + " false", "label " + L("THEN_IF_ELSE_0"),
        "line 11", "jump " + L("__ContinueLoc_0"), "label " + L("END_IFELSE_0"), "line 12",
        "call expression 67 L12", "line 13", "eb " + L("SCOPEBLOCK_2") + " stack 4 scratchpad 0",
        "label " + L("__ContinueLoc_0"), "call InvalidateFlags", "call expression 45 L8",
        "jump " + L("__ForLoop_0"), "label " + L("__BreakLoc_0"),
        "eb " + L("SCOPEBLOCK_1") + " stack 4 scratchpad 0",
        // while (n > 0), its block's local in the next slot
        "line 14", "label " + L("__WhileLoop_1"), "label " + L("__ContinueLoc_1"), "call expression 63 L14",
        "call BranchOnCondition L14 " + L("__BreakLoc_1") + " false", "label " + L("__LoopStart_1"),
        "line 15", "bb " + L("SCOPEBLOCK_3"), "call AllocateFrameSlot step 4", "line 16",
        "call expression 67 L16", "line 17", "call expression 67 L17", "line 18", "call expression 59 L18",
        "call BranchOnCondition L18 " + L("END_IFELSE_1") + " false", "label " + L("THEN_IF_ELSE_1"),
        "line 19", "jump " + L("__BreakLoc_1"), "label " + L("END_IFELSE_1"), "line 20",
        "eb " + L("SCOPEBLOCK_3") + " stack 8 scratchpad 0", "jump " + L("__WhileLoop_1"),
        "label " + L("__BreakLoc_1"),
        // do ... while (g > 10): the test's line is already written
        "line 24", "label " + L("__DoWhileLoop_2"), "line 22", "bb " + L("SCOPEBLOCK_4"), "line 23",
        "call expression 67 L23", "line 24", "eb " + L("SCOPEBLOCK_4") + " stack 8 scratchpad 0",
        "label " + L("__ContinueLoc_2"), "call expression 63 L24",
        "call BranchOnCondition L24 " + L("__DoWhileLoop_2") + " true", "label " + L("__BreakLoc_2"),
        // for (;;) break;
        "line 25", "bb " + L("SCOPEBLOCK_5"), "label " + L("__ForLoop_3"), "label " + L("__LoopStart_3"),
        "line 26", "jump " + L("__BreakLoc_3"), "label " + L("__ContinueLoc_3"), "jump " + L("__ForLoop_3"),
        "label " + L("__BreakLoc_3"), "eb " + L("SCOPEBLOCK_5") + " stack 8 scratchpad 0",
        // again: if (g != 0) g = 0; else goto again; return;
        "line 27", "line 28", "call expression 53 L28",
        "call BranchOnCondition L28 " + L("ELSE_IFELSE_2") + " false", "label " + L("THEN_IF_ELSE_2"),
        "line 29", "call expression 67 L29", "jump " + L("END_IFELSE_2"), "label " + L("ELSE_IFELSE_2"),
        "line 31", "jump " + L("again"), "label " + L("END_IFELSE_2"), "line 32", "jump " + L("FUNC_END"),
        "line 33", "eb " + L("SCOPEBLOCK_0") + " stack 8 scratchpad 0", "label " + L("FUNC_END")};
    EXPECT_EQ(got, want);
}

// At verbosity 9 each line directive carries the statement's source line as a comment.
TEST_F(Statement_Program, AtVerbosityNineEachLineCarriesItsSourceText) {
    const Seq all = Compile("statements.c", {}, "-verb=9");
    ASSERT_EQ(exitCode, 0) << console;
    const std::string object = Read("unit.eao");
    for (const char* line : {".line 10;\t\t//cs[LINE 10 :         if (i == 3)]\n",
                             ".line 31;\t\t//cs[LINE 31 :         goto again;]\n",
                             ".line 32;\t\t//cs[LINE 32 :     return;]\n"})
        EXPECT_NE(object.find(line), std::string::npos) << line << "\n" << object;
    // The comment changes nothing the reader sees.
    EXPECT_EQ(Body(all, "Loops"), Body(Compile("statements.c"), "Loops"));
}

TEST_F(Statement_Program, AThreadEndsAtItsReturnsAndCodeAfterAFragmentCallIsStranded) {
    const Seq all = Compile("threads.c", {"threads_body.h"});
    ASSERT_EQ(exitCode, 0) << console;
    // From the thread's label on, files by their names in the test folder.
    Seq got;
    bool in = false;
    for (const std::string& item : all) {
        in = in || item == "label _Pulse_OV613E_Start_";
        if (!in || item.rfind("def ", 0) == 0)
            continue;
        got.push_back(item.rfind("file " + m_dir, 0) == 0 ? "file " + item.substr(5 + m_dir.size()) : item);
    }
    auto T = [](const std::string& label) { return "__Pulse_OV613E_Start__OV613E_" + label + "_"; };
    const Seq want = {
        "label _Pulse_OV613E_Start_", "bb " + T("SCOPEBLOCK_0"), "file threads.c", "line 17", "line 18",
        "call expression 67 L18", "line 19", "call expression 59 L19",
        "call BranchOnCondition L19 " + T("END_IFELSE_0") + " false", "label " + T("THEN_IF_ELSE_0"),
        // return in a thread: the thread ends, and is no stranded code
        "line 20", "end", "label " + T("END_IFELSE_0"),
        // the included statement, with its file, and back
        "file threads_body.h", "line 1", "call expression 67 L1", "file threads.c", "line 22",
        "call expression 67 L22", "line 23", "call expression 80 L23", "line 24", "call expression 67 L24",
        "line 25", "eb " + T("SCOPEBLOCK_0") + " stack 0 scratchpad 0", "label " + T("FUNC_END")};
    EXPECT_EQ(got, want);
    // Only the statement after the fragment call is stranded.
    for (size_t at = console.find("[523]"); at != std::string::npos; at = console.find("[523]", at + 1))
        EXPECT_EQ(console.compare(console.find("line ", at), 8, "line 24:"), 0) << console;
    EXPECT_NE(console.find("[523]"), std::string::npos) << console;
}

} // namespace
