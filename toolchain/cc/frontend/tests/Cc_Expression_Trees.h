#pragma once
// The trees of full expressions, compiled in-process inside a function body: until statements take
// their full expressions, a stand-in of the statement step takes each one off the stack and prints it
// with the intermediate-tree dump. Compact() leaves out lines and source texts.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Expressions.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/IntermediateNodePrintAction.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"

namespace cc_trees {

inline std::string Dump(IntermediateNode* root) {
    FILE* f = std::tmpfile();
    {
        IntermediateNodePrintAction print;
        print.SetFile(f, false);
        VisitTree(root, print);
    }
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

// "kind [raw type]" and what the kind carries, one line per node.
inline std::string Compact(const std::string& dump) {
    std::string out;
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        if (end == std::string::npos)
            end = dump.size();
        std::string l = dump.substr(start, end - start);
        start = end + 1;
        const size_t text = l.rfind(" : \"");
        if (text != std::string::npos && l.back() == '"')
            l.resize(text);
        const size_t open = l.find(" (raw type ");
        const size_t name = l.find('[', open);
        const size_t close = l.find("], line ", name);
        const size_t after = l.find(')', close);
        if (open != std::string::npos && name != std::string::npos && close != std::string::npos &&
            after != std::string::npos)
            l = l.substr(0, open) + " " + l.substr(name, close - name + 1) + l.substr(after + 1);
        out += l + "\n";
    }
    return out;
}

class Statement_Stand_In : public cc::Cc_Front_Semantics {
public:
    void Step(ParseHelper& helper, int32_t step, ParseNode* node, int32_t detail) override {
        cc::Cc_Front_Semantics::Step(helper, step, node, detail);
        if (step != cc::STEP_EXPRESSION_FINISHED || !node || !node->intermediate)
            return;
        IntermediateNode* full = cc::TakeExpressionResult(helper, node);
        expressions.push_back(full);
        dumps.push_back(Dump(full));
    }
    std::vector<IntermediateNode*> expressions;
    std::vector<std::string> dumps;
};

struct Expression_Run {
    Cc_Compiled compiled;
    std::vector<IntermediateNode*> expressions;
    std::vector<std::string> dumps;
    // What is left on the expression stack after the parse.
    size_t leftOnStack = 0;
    std::string Trees() const {
        std::string out;
        for (const std::string& d : dumps)
            out += Compact(d);
        return out;
    }
};

// declarations, then body inside "void fn(void) { }"; the body starts two lines below the
// declarations' last line.
inline Expression_Run CompileBody(const std::string& declarations, const std::string& body,
                                  const std::function<void(ParseHelper&)>& options = {}) {
    Expression_Run run;
    Cc_Compiled& c = run.compiled;
    c.helper = std::make_unique<ParseHelper>();
    std::string* console = &c.console;
    c.helper->SetConsole([console](std::string_view t) { console->append(t); });
    DeclareBuiltinSymbols(*c.helper);
    c.helper->FindOrAddTable("t.c");
    if (options)
        options(*c.helper);
    c.scanner = std::make_unique<cc::BisonHelper>(*c.helper);
    c.helper->SetPositionSource(c.scanner.get());
    EXPECT_TRUE(c.scanner->PushText(declarations + "void fn(void)\n{\n" + body + "\n}\n", "t.c"));
    Statement_Stand_In semantics;
    cc::Cc_Parser parser(*c.helper, *c.scanner, semantics);
    c.result = parser.Run();
    c.scanner->CloseAll();
    c.helper->SetPositionSource(nullptr);
    c.messages = MessagesOf(c.console);
    run.expressions = semantics.expressions;
    run.dumps = semantics.dumps;
    run.leftOnStack = c.helper->declarations.expressions.Count();
    return run;
}

// One row of a table: the body's full expressions as trees, and its messages.
struct Tree_Case {
    const char* body;
    std::string tree;
    std::vector<std::string> messages;
    std::function<void(ParseHelper&)> options = {};
};

inline void RunTreeTable(const std::string& declarations, const std::vector<Tree_Case>& cases) {
    for (const Tree_Case& t : cases) {
        SCOPED_TRACE(t.body);
        const Expression_Run run = CompileBody(declarations, t.body, t.options);
        EXPECT_EQ(run.Trees(), t.tree);
        EXPECT_EQ(Joined(run.compiled.messages), Joined(t.messages)) << run.compiled.console;
        EXPECT_EQ(run.leftOnStack, 0u);
    }
}

} // namespace cc_trees
