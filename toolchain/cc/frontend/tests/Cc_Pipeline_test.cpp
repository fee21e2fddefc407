// The compile pipeline in-process, through a test parse, with the absent and a recording code
// generator.

#include <algorithm>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/tests/Cc_Pipeline_Fixture.h"

namespace {

// HasLine compares whole lines, so the leading spaces count as much as the text. The number in
// brackets is the message id, and the tests below expect it back as the exit code.
const char kNoCode[] = "   CC ERROR [1] code generation not supported yet";

// A parse that finds a function definition and hands it to the code generator.
void HandOverFunction(ParseHelper& helper, Test_Front_End& frontEnd) {
    // A root is set because a parse that consumed tokens but leaves none is reported as error 2,
    // as AParseThatEndsWithoutARoot shows.
    frontEnd.root = helper.Nodes().New<IntermediateNode>(IN_INVALID);
    Symbol* f = new Symbol("main_thread", 0);
    f->m_type = new SymbolType(KIND_FUNCTION);
    // Type and symbol go into the current table as a real parse would leave them; the verbosity 9
    // test looks for main_thread in the symbol table dump.
    helper.CurrentTable()->AddType(f->m_type);
    helper.CurrentTable()->AddSymbol(f);
    // The helper passes the call on to whichever generator Compile installed: the recorder stores
    // the name, while the absent one leads to the kNoCode error.
    helper.GenerateFunction(f);
}

class Pipeline : public Cc_Pipeline_Test {
protected:
    // The source only has to exist and open, since the test parse never reads its text. Tests
    // build their symbols and nodes by hand instead.
    void SetUp() override {
        Cc_Pipeline_Test::SetUp();
        Write("a.c", "int x;\n");
    }
    // Extra options come before the output and the source, so Args({"-verb=9"}) gives -verb=9,
    // then -out= with the full path, then the path of a.c. Compile adds the program name in front.
    std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
        extra.push_back("-out=" + Path("a.eao"));
        extra.push_back(Path("a.c"));
        return extra;
    }
};

TEST_F(Pipeline, AFunctionHandedToTheAbsentGeneratorFails) {
    frontEnd.parse = [this](ParseHelper& h) { HandOverFunction(h, frontEnd); };
    const Pipeline_Run run = Compile(Args(), &absent);
    EXPECT_EQ(run.code, 1) << run.console;
    EXPECT_TRUE(HasLine(run, kNoCode)) << run.console;
    EXPECT_TRUE(
        HasLine(run, "   CC   FAILURE ( 1 Error, 0 Warnings ) : '" + Path("a.c") + "' did not compile"));
    EXPECT_FALSE(Exists("a.eao"));
}

TEST_F(Pipeline, AFunctionHandedToAGeneratorSucceeds) {
    frontEnd.parse = [this](ParseHelper& h) { HandOverFunction(h, frontEnd); };
    const Pipeline_Run run = Compile(Args(), &recorder);
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(recorder.functions, std::vector<std::string>{"main_thread"});
    ASSERT_EQ(recorder.fileScope.size(), 1u);
    // The root has no children here: the function travelled through GenerateFunction, and nothing
    // was queued at file scope.
    EXPECT_EQ(recorder.fileScope[0], "root (raw type 0 [_Bool], line 0)\n");
    EXPECT_TRUE(HasLine(run, "   CC   Success : " + Path("a.c") + " -> " + Path("a.eao")));
    EXPECT_TRUE(Exists("a.eao"));
}

// An absent generator is an error only once something needs code. A bare root with an empty
// file-scope queue needs none, so the object is still written.
TEST_F(Pipeline, NothingNeedingCodeSucceedsWithoutAGenerator) {
    frontEnd.parse = [this](ParseHelper& h) { frontEnd.root = h.Nodes().New<IntermediateNode>(IN_INVALID); };
    const Pipeline_Run run = Compile(Args(), &absent);
    EXPECT_EQ(run.code, 0) << run.console;
    EXPECT_FALSE(HasLine(run, kNoCode));
    EXPECT_TRUE(Exists("a.eao"));
}

TEST_F(Pipeline, NoCodeGenerationErrorAfterAnotherError) {
    frontEnd.parse = [this](ParseHelper& h) {
        // The order matters: this error must already be counted when the function is handed over,
        // because that is what keeps the kNoCode message from being added.
        h.ReportMessage(300, nullptr, CC_SEV_ERROR, 3, "found another function with name '%s'",
                        "main_thread");
        HandOverFunction(h, frontEnd);
    };
    const Pipeline_Run run = Compile(Args(), &absent);
    // Exit codes carry 8 bits: an id above 255 exits with 255.
    EXPECT_EQ(run.code, 255) << run.console;
    EXPECT_FALSE(HasLine(run, kNoCode)) << run.console;
    EXPECT_FALSE(Exists("a.eao"));
}

TEST_F(Pipeline, FileScopeAssemblyReachesTheGeneratorUnderTheRoot) {
    frontEnd.parse = [this](ParseHelper& h) {
        frontEnd.root = h.Nodes().New<IntermediateNode>(IN_INVALID);
        IntermediateNode* group = h.Nodes().New<IntermediateNode>(IN_INLINE_ASM_GROUP);
        group->line = 4;
        IntermediateNode* line = h.Nodes().New<IntermediateNode>(IN_INLINE_ASM_LINE);
        line->line = 4;
        line->SetSourceText("nop;");
        group->AddChild(line);
        // The group is only queued, not attached to the root. The expected dump shows it one level
        // below the root, so the pipeline has to move it there before GenerateFileScope is called.
        h.FileScopeQueue().push_back(group);
    };
    const Pipeline_Run withGenerator = Compile(Args(), &recorder);
    EXPECT_EQ(withGenerator.code, 0) << withGenerator.console;
    ASSERT_EQ(recorder.fileScope.size(), 1u);
    EXPECT_EQ(recorder.fileScope[0], "root (raw type 0 [_Bool], line 0)\n"
                                     " inline_asm_group (raw type 0 [_Bool], line 4)\n"
                                     "  inline_asm_line (raw type 0 [_Bool], line 4) : \"nop;\"\n");

    // Each Compile replaces the helper, so the parse runs again and builds its nodes, the root
    // included, from the new helper. A root kept from the first run would belong to the old one.
    const Pipeline_Run without = Compile(Args(), &absent);
    EXPECT_EQ(without.code, 1) << without.console;
    EXPECT_TRUE(HasLine(without, kNoCode));
}

TEST_F(Pipeline, FailedRunAtVerbosityNineKeepsObjectAndDumps) {
    frontEnd.parse = [this](ParseHelper& h) { HandOverFunction(h, frontEnd); };
    const Pipeline_Run run = Compile(Args({"-verb=9"}), &absent);
    EXPECT_EQ(run.code, 1) << run.console;
    // The 12 is what Test_Front_End::GlobalMemoryHighWater returns.
    EXPECT_TRUE(HasLine(run, "\tGlobal memory allocation = 12 bytes"));
    EXPECT_TRUE(Exists("a.eao"));
    EXPECT_EQ(Read("a_SyntaxTree.txt"), "syntax tree present\n");
    EXPECT_EQ(Read("a_ITree.txt"), "root (raw type 0 [_Bool], line 0)\n");
    const std::string symbols = Read("a_SymTab.txt");
    // rfind with position 0 can match only at the start, so this checks that the dump begins with
    // the heading.
    EXPECT_EQ(symbols.rfind("Global Symbol Table\n", 0), 0u) << symbols;
    EXPECT_NE(symbols.find("main_thread"), std::string::npos) << symbols;
}

TEST_F(Pipeline, DumpsOnlyAtVerbosityNine) {
    frontEnd.parse = [this](ParseHelper& h) { HandOverFunction(h, frontEnd); };
    Compile(Args({"-verb=8"}), &recorder);
    EXPECT_FALSE(Exists("a_ITree.txt"));
    EXPECT_FALSE(Exists("a_SymTab.txt"));
}

TEST_F(Pipeline, OpenArraysOfDefinedVariablesGetOneElement) {
    frontEnd.parse = [this](ParseHelper& h) {
        frontEnd.root = h.Nodes().New<IntermediateNode>(IN_INVALID);
        SymbolTable* table = h.CurrentTable();
        SymbolType* element = new SymbolType(KIND_UINT24);
        element->m_size = 3;
        table->AddType(element);
        // Both variables are arrays of open arrays over one shared 3-byte element, with -1 as the
        // length and size of each open dimension. They differ only in name and storage class.
        for (const char* name : {"defined", "declared"}) {
            SymbolType* inner = new SymbolType(KIND_ARRAY);
            inner->m_baseType = element;
            inner->m_length = -1;
            inner->m_size = -1;
            SymbolType* outer = new SymbolType(KIND_ARRAY);
            outer->m_baseType = inner;
            outer->m_length = -1;
            outer->m_size = -1;
            table->AddType(inner);
            table->AddType(outer);
            Symbol* s = new Symbol(name, 0);
            s->m_type = outer;
            // Storage class 5 is what exempts 'declared': it draws no warning and its size stays
            // -1.
            s->m_storageClass = std::string(name) == "declared" ? 5 : 0;
            s->m_declarationLine = 2;
            table->AddSymbol(s);
        }
    };
    const Pipeline_Run run = Compile(Args(), &recorder);
    EXPECT_EQ(run.code, 0) << run.console;
    const std::string warning = "   CC WARNING [300] array 'defined' assumed to have one element";
    // One warning is due for each open dimension, hence two identical lines for the single
    // variable.
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), warning), 2) << run.console;
    EXPECT_EQ(run.console.find("'declared'"), std::string::npos);
    const Symbol* defined = helper->Symbols().FindGlobalByName("defined");
    ASSERT_NE(defined, nullptr);
    // One 24-bit element takes a whole word in an array.
    EXPECT_EQ(defined->m_type->m_size, 4);
    // The inner array is one element of 4 bytes, and the outer is one inner array, so both sizes
    // come to 4.
    EXPECT_EQ(defined->m_type->m_baseType->m_size, 4);
    EXPECT_EQ(helper->Symbols().FindGlobalByName("declared")->m_type->m_size, -1);
    // Each file with symbols to handle gets its .file directive, each symbol its line.
    const std::string object = Read("a.eao");
    EXPECT_NE(object.find(".line 2;\n"), std::string::npos) << object;
}

TEST_F(Pipeline, AParseThatEndsWithoutARoot) {
    struct Case {
        bool errorFirst;
        int32_t code;
        bool unknownError;
    };
    for (const Case c : {Case{false, 2, true}, Case{true, 200, false}}) {
        // A nonzero token count makes the missing root an error. SettingsReadFromTheCommandLine
        // also has no root, but with zero tokens it expects exit code 0.
        frontEnd.tokens = 3;
        frontEnd.root = nullptr;
        frontEnd.parse = [c](ParseHelper& h) {
            // With an error already reported, message 2 is not added, so the summary counts one
            // error in both cases and the exit code is 200 instead of 2.
            if (c.errorFirst)
                h.ReportMessage(200, nullptr, CC_SEV_ERROR, 0, "syntax error, unexpected EOF encountered");
        };
        const Pipeline_Run run = Compile(Args(), &recorder);
        EXPECT_EQ(run.code, c.code) << run.console;
        EXPECT_EQ(
            HasLine(run,
                    "   CC ERROR [2] An unknown error has occurred; please contact the factory for support"),
            c.unknownError)
            << run.console;
        // Whatever ended the parse, the run ends with its summary and leaves no object.
        EXPECT_NE(run.console.find("CC   FAILURE ( 1 Error, 0 Warnings )"), std::string::npos) << run.console;
        EXPECT_FALSE(Exists("a.eao"));
        // Listing the folder also catches leftover intermediate files, not just the object.
        std::vector<std::string> left = List();
        EXPECT_EQ(left, std::vector<std::string>{"a.c"});
    }
}

TEST_F(Pipeline, SettingsReadFromTheCommandLine) {
    // No parse is set, so only option handling is exercised. Optimisation numbers are read as
    // hexadecimal with or without 0x: -optEn=10 reaches entry 0x10 and undoes the earlier
    // -optDis=0x10.
    const Pipeline_Run run = Compile(
        Args({"-optDis=0x10", "-optEn=10", "-optDis=21", "-optEn=0x1ff", "-regDis=3", "-regDis=30",
              "-warnDis=350", "-warnDis=1000", "-signedchar", "-unsignedchar", "-long24bit", "-retainAsm",
              "-packstatic=FASTACCESS", "-asmSyntax=orv", "-msgLimit=7", "-pathOption=PASSTHROUGH"}),
        &recorder);
    EXPECT_EQ(run.code, 0) << run.console;
    const Cc_Settings& s = helper->settings;
    EXPECT_EQ(s.optimisations[0x10], 1);
    EXPECT_EQ(s.optimisations[0x21], 0);
    EXPECT_EQ(s.optimisations[0x11], 1);
    EXPECT_EQ(s.disabledRegisters[3], 1);
    // Counting over the whole array shows that -regDis=30 marks no entry, while -regDis=3 marks
    // its own.
    EXPECT_EQ(std::count(std::begin(s.disabledRegisters), std::end(s.disabledRegisters), 1), 1);
    EXPECT_EQ(helper->messages.enabled[350], 0);
    // The later of two opposing options wins, here -unsignedchar.
    EXPECT_FALSE(s.signedChar);
    EXPECT_TRUE(s.long24);
    EXPECT_TRUE(s.retainAsm);
    EXPECT_EQ(s.packStatic, CC_FASTACCESS);
    EXPECT_EQ(s.asmSyntax, 0);
    EXPECT_EQ(helper->messages.limit, 7u);
    EXPECT_EQ(s.pathOption, 1);
    EXPECT_STREQ(s.TargetName(), "eTPU1");
}

// This checks the test doubles directly, without a compile.
TEST_F(Pipeline, RecordingGeneratorAnswersForIntrinsicsAndRegisters) {
    recorder.intrinsics["__match_enable"] = {36, 0};
    recorder.intrinsics["ZELT_IsFlag0Set"] = {120, 1};
    recorder.registers.allocatable = {2, 3};
    EXPECT_EQ(recorder.LookupLibraryFunction("__match_enable"), 36);
    EXPECT_EQ(recorder.LookupLibraryFunction("printf"), CodeGenerator::LIBRARY_NONE);
    EXPECT_EQ(recorder.LibraryFunctionKind(120), 1);
    // An unknown id yields 0, the same as the kind stored for id 36, so the kind alone cannot tell
    // whether an id exists.
    EXPECT_EQ(recorder.LibraryFunctionKind(99), 0);
    EXPECT_TRUE(recorder.Registers().Reserve(2));
    // Register 2 is refused the second time because it is already reserved; 5 is refused because
    // it was never allocatable.
    EXPECT_FALSE(recorder.Registers().Reserve(2));
    EXPECT_FALSE(recorder.Registers().Reserve(5));
    EXPECT_FALSE(absent.Registers().Reserve(2));
    EXPECT_EQ(absent.LookupLibraryFunction("printf"), CodeGenerator::LIBRARY_NONE);
}

} // namespace
