#pragma once
// The compile pipeline in-process: a fresh ParseHelper per run, its console captured, a front end
// whose parse the test writes, and a recording code generator that keeps what it was handed.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/Cc_Front_End.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/IntermediateNodePrintAction.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

// An intermediate tree as its dump prints it.
inline std::string DumpTree(IntermediateNode* root) {
    FILE* f = std::tmpfile();
    {
        IntermediateNodePrintAction print;
        print.SetFile(f);
        root->Accept(print);
        std::fflush(f);
        std::rewind(f);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        return text;
    }
}

class Recording_Code_Generator : public CodeGenerator {
public:
    void GenerateFunction(ParseHelper&, FILE*, Symbol* symbol) override {
        functions.push_back(symbol && symbol->m_name ? symbol->m_name : "");
    }
    void GenerateConstantTable(ParseHelper&, FILE*, Symbol* symbol) override {
        constantTables.push_back(symbol && symbol->m_name ? symbol->m_name : "");
    }
    void GenerateFileScope(ParseHelper&, FILE*, IntermediateNode* root) override {
        fileScope.push_back(DumpTree(root));
    }
    void WriteEntryTable(ParseHelper&, FILE*, const EntryTableRecord& table) override {
        entryTables.push_back(table.tableName);
    }
    int32_t LookupLibraryFunction(const char* name) const override {
        const auto it = intrinsics.find(name ? name : "");
        return it == intrinsics.end() ? LIBRARY_NONE : it->second.first;
    }
    int32_t LibraryFunctionKind(int32_t id) const override {
        for (const auto& [name, row] : intrinsics)
            if (row.first == id)
                return row.second;
        return 0;
    }
    RegisterAllocator& Registers() override { return registers; }

    class Test_Registers : public RegisterAllocator {
    public:
        bool Reserve(int32_t n) override {
            if (!IsAllocatable(n) || reserved.count(n))
                return false;
            reserved.insert(n);
            return true;
        }
        bool IsAllocatable(int32_t n) const override { return allocatable.count(n) != 0; }
        std::set<int32_t> allocatable;
        std::set<int32_t> reserved;
    };

    std::vector<std::string> functions;
    std::vector<std::string> constantTables;
    std::vector<std::string> fileScope;
    std::vector<std::string> entryTables;
    std::map<std::string, std::pair<int32_t, int32_t>> intrinsics; // name -> id, kind
    Test_Registers registers;
};

// The front end of a test: the parse is a function of the test; a root may be given.
class Test_Front_End : public Cc_Front_End {
public:
    // The input only has to open: the test's parse reads nothing, so no scanner stands behind the
    // messages.
    int32_t OpenInput(ParseHelper&, const char* preprocessedPath, const char*) override {
        FILE* f = win::OpenFile(preprocessedPath, "rb");
        if (f)
            std::fclose(f);
        return f ? 0 : 1;
    }
    void CloseInput(ParseHelper&) override {}
    void Parse(ParseHelper& helper) override {
        if (parse)
            parse(helper);
    }
    BaseNode* SyntaxRoot(ParseHelper&) override { return root; }
    uint32_t TokensReturned() const override { return tokens; }
    void PrintSyntaxTree(BaseNode* node, FILE* out) override {
        std::fprintf(out, "syntax tree %s\n", node ? "present" : "absent");
    }
    int32_t GlobalMemoryHighWater(const ParseHelper&) const override { return 12; }

    std::function<void(ParseHelper&)> parse;
    BaseNode* root = nullptr;
    uint32_t tokens = 0;
};

struct Pipeline_Run {
    int32_t code = -1;
    std::string console;
    std::vector<std::string> lines;
};

class Cc_Pipeline_Test : public Cc_Folder_Test {
protected:
    // Runs the driver in-process; paths in the arguments are written relative to the test folder
    // by the caller, so pass them through Path(). Without the test's parse the front end's own
    // parses the source.
    Pipeline_Run Compile(std::vector<std::string> args, CodeGenerator* generator, bool testParse = true) {
        helper = std::make_unique<ParseHelper>();
        Pipeline_Run run;
        helper->SetConsole([&run](std::string_view text) { run.console.append(text); });
        if (testParse)
            helper->SetFrontEnd(&frontEnd);
        helper->SetCodeGenerator(generator);
        std::vector<const char*> argv = {"ZELT_cc"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        run.code = Cc_Driver::Main(*helper, static_cast<int32_t>(argv.size()), argv.data());
        run.lines = Lines(run.console);
        return run;
    }
    std::string Path(const std::string& name) const { return m_dir + name; }

    static bool HasLine(const Pipeline_Run& run, const std::string& line) {
        for (const std::string& l : run.lines)
            if (l == line)
                return true;
        return false;
    }

    Test_Front_End frontEnd;
    Recording_Code_Generator recorder;
    Absent_Code_Generator absent;
    std::unique_ptr<ParseHelper> helper;
};
