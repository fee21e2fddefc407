// A compilation that nothing after the parse reads the trees of (no dump, no code generator) lets each
// function's nodes go when its definition ends. The front end's own parse in-process, on real
// sources: what such a run reports and declares is what a run that keeps every tree gives.

#include <sstream>

#include "toolchain/cc/frontend/tests/Cc_Pipeline_Fixture.h"

namespace {

// The message lines, which every verbosity from 1 on prints alike.
std::vector<std::string> Messages(const Pipeline_Run& run) {
    std::vector<std::string> messages;
    for (const std::string& line : run.lines)
        if (line.find("CC ERROR") != std::string::npos || line.find("CC WARNING") != std::string::npos)
            messages.push_back(line);
    return messages;
}

// The one error is the absent generator's: a generator would have been handed the tree.
bool OnlyNoCode(const Pipeline_Run& run) {
    size_t errors = 0;
    bool noCode = false;
    for (const std::string& line : run.lines)
        if (line.find("CC ERROR") != std::string::npos) {
            ++errors;
            noCode = line.find("code generation not supported yet") != std::string::npos;
        }
    return errors == 1 && noCode;
}

std::string SymbolDump(ParseHelper& helper) {
    std::ostringstream text;
    helper.Symbols().Dump(text, 3);
    return text.str();
}

// The absent generator in all but the one thing: it reads the file-scope tree.
class Reading_Generator : public Absent_Code_Generator {
public:
    bool Missing() const override { return false; }
    void GenerateFileScope(ParseHelper&, FILE*, IntermediateNode* root) override {
        trees.push_back(DumpTree(root));
    }

    std::vector<std::string> trees;
};

class Function_Bodies : public Cc_Pipeline_Test {
protected:
    // The source under its own name, beside the header a corpus source includes.
    std::vector<std::string> Args(const std::string& source, const char* verbosity) {
        Write(source, ReadData(source));
        Write("corpus/pwm_defs.h", ReadData("corpus/pwm_defs.h"));
        return {verbosity, "-out=" + Path("unit.eao"), Path(source)};
    }
};

// Statements, initialized and static locals, string constants, labels, eTPU functions with their
// threads and entry tables, classes, and sources whose errors stop some definitions.
constexpr const char* kSources[] = {
    "corpus/statements.c",           "corpus/stmt_forms.c",
    "corpus/stmt_refused.c",         "corpus/init_forms.c",
    "corpus/init_refused.c",         "corpus/entry_etpuc.c",
    "corpus/entry_class.c",          "corpus/etpu_class.c",
    "corpus/pwm_channel.c",          "corpus/postfix_calls.c",
    "corpus/assign_ops.c",           "corpus/c99_pieces.c",
    "corpus/pragma_all.c",           "c99/ok_func_blocks.c",
    "c99/ok_statements.c",           "c99/err_stmt_duplicate_label.c",
    "c99/err_func_repeated_param.c",
};

TEST_F(Function_Bodies, ARunThatLetsThemGoReportsAndDeclaresWhatAKeepingRunDoes) {
    size_t keptNodes = 0;
    size_t droppedNodes = 0;
    for (const char* source : kSources) {
        SCOPED_TRACE(source);
        // The dumps of verbosity 9 need every tree: nothing goes.
        const Pipeline_Run kept = Compile(Args(source, "-verb=9"), &absent, false);
        const std::string keptTree = Read("unit_ITree.txt");
        const size_t keptCount = helper->Nodes().Count();
        ASSERT_FALSE(keptTree.empty());
        ASSERT_TRUE(Exists("unit_SymTab.txt"));
        const std::string keptSymbols = Read("unit_SymTab.txt");

        const Pipeline_Run dropped = Compile(Args(source, "-verb=5"), &absent, false);
        EXPECT_EQ(dropped.code, kept.code) << dropped.console;
        EXPECT_EQ(Messages(dropped), Messages(kept)) << dropped.console;
        EXPECT_EQ(SymbolDump(*helper), keptSymbols);
        EXPECT_LE(helper->Nodes().Count(), keptCount);
        keptNodes += keptCount;
        droppedNodes += helper->Nodes().Count();

        // A generator reads the file-scope tree: it gets every body, as the dump shows them.
        Reading_Generator reader;
        const Pipeline_Run generated = Compile(Args(source, "-verb=5"), &reader, false);
        std::vector<std::string> expected = Messages(kept);
        if (OnlyNoCode(kept)) {
            expected.pop_back();
            ASSERT_EQ(reader.trees.size(), 1u) << generated.console;
            EXPECT_EQ(reader.trees[0], keptTree);
        }
        EXPECT_EQ(Messages(generated), expected) << generated.console;
    }
    EXPECT_LT(droppedNodes, keptNodes);
}

} // namespace
