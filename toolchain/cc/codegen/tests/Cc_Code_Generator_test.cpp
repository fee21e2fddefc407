// The generator behind the front end's seam: the library rows it answers from, the registers it lends
// the front end, the entry tables it keeps, and what a unit without code for its kinds gives.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

// Absent_Code_Generator serves as the reference for the front end's rows: both generators must
// give the same id and kind for each of them.
TEST(Cc_Code_Generator, AnswersLibraryQueriesFromTheFrontEndsRowsAndRowsAdded) {
    ParseHelper helper;
    Cc_Code_Generator generator(helper);
    Absent_Code_Generator absent;
    size_t count = 0;
    const cc::Library_Function_Row* rows = cc::FrontEndLibraryRows(count);
    // With no rows the loop would prove nothing, and rows[0] is read again at the end.
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(generator.LookupLibraryFunction(rows[i].name), absent.LookupLibraryFunction(rows[i].name));
        EXPECT_EQ(generator.LibraryFunctionKind(rows[i].id), absent.LibraryFunctionKind(rows[i].id));
    }
    // The name is asked for before it is added, which shows that the later answer comes from the
    // added row. A null name is answered as unknown too.
    EXPECT_EQ(generator.LookupLibraryFunction("ZELT_NoSuchIntrinsic"), CodeGenerator::LIBRARY_NONE);
    EXPECT_EQ(generator.LookupLibraryFunction(nullptr), CodeGenerator::LIBRARY_NONE);
    // The two rows differ in kind, 1 and 0, so an answer that ignores the id would be noticed.
    generator.AddLibraryRow("ZELT_NoSuchIntrinsic", 150, 1);
    generator.AddLibraryRow("ZELT_Other", 151, 0);
    EXPECT_EQ(generator.LookupLibraryFunction("ZELT_NoSuchIntrinsic"), 150);
    EXPECT_EQ(generator.LookupLibraryFunction("ZELT_Other"), 151);
    EXPECT_EQ(generator.LibraryFunctionKind(150), 1);
    EXPECT_EQ(generator.LibraryFunctionKind(151), 0);
    EXPECT_EQ(generator.LookupLibraryFunction(rows[0].name), rows[0].id)
        << "the front end's rows still answer";
}

// Checks reservation through the generator's allocator first, then claiming and freeing on a
// separate allocator without a generator.
TEST(Cc_Code_Generator, TheGeneratorLendsItsAllocatorWhichDumpsTheInUseFlags) {
    ParseHelper helper;
    Cc_Code_Generator generator(helper);
    RegisterAllocator& registers = generator.Registers();
    // -regDis= as the command line sets it, after the generator is built.
    helper.settings.disabledRegisters[5] = 1;
    // Runs past both ends of the allocatable ids, which are 0 and 2 to 8, so -1, 1 and 9 to 26
    // must be refused without harm.
    for (int32_t n = -1; n <= 26; ++n) {
        const bool allocatable = n == 0 || (n >= 2 && n <= 8);
        EXPECT_EQ(registers.IsAllocatable(n), allocatable) << n;
        // Register 5 is allocatable but disabled. Its refusal shows that the setting is looked up
        // when Reserve is called, not copied when the generator is built.
        EXPECT_EQ(registers.Reserve(n), allocatable && n != 5) << n;
        // The second attempt fails for all ids, either because the first one took the register or
        // because it was refused already.
        EXPECT_FALSE(registers.Reserve(n)) << n << " again";
    }
    // Reset frees what a function used but must keep reservations: 2 was reserved above and stays
    // busy, while 5 was refused and is free.
    generator.Allocator().Reset();
    EXPECT_TRUE(generator.Allocator().InUse(2)) << "reserved registers are busy from the start of a function";
    EXPECT_FALSE(generator.Allocator().InUse(5));
    codegen::Code_Register_Allocator stand;
    // Claim returns whether the register was in use before. Id 24 is part of p and marks p as a
    // whole, so claiming p itself right after gives 1.
    EXPECT_EQ(stand.Claim(24), 0) << "p_15_0 takes p";
    EXPECT_EQ(stand.Claim(1), 1);
    EXPECT_EQ(stand.Claim(12), 0) << "no in-use flag";
    // A claim followed by a free must leave the flag at 0, as rar shows in the dump.
    stand.Claim(11);
    stand.Free(11);
    // An id outside the flags is ignored: the dump below shows no trace of it.
    stand.Free(40);
    std::string dump;
    stand.Dump(dump);
    // p is busy from the claims above. erta and ertb are 1 although nothing here claimed them, so
    // an allocator starts with these two in use.
    EXPECT_EQ(dump, "diob=0, p=1, a=0, b=0, c=0, d=0, sr=0, mach=0, macl=0, erta=1, ertb=1, rar=0, ");
}

// Compiles sources inside the test process, so that the generator can be questioned after the
// compile.
class Generator_Program : public Cc_Folder_Test {
protected:
    // Makes a new helper and generator for each compile. The pointer returned in used belongs to
    // the fixture and is valid until the next call. The output is named unit.eao each time, and
    // the console text is added to what is already there.
    int32_t Compile(const std::string& name, const std::string& source, Cc_Code_Generator*& used,
                    std::vector<std::string> options = {}) {
        Write(name, source);
        helper = std::make_unique<ParseHelper>();
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        helper->SetCodeGenerator(generator.get());
        used = generator.get();
        return codegen_test::CompileInProcess(*helper, m_dir + name, m_dir + "unit.eao", options);
    }
    // Declared before the generator, which holds on to it, so that it is destroyed after the
    // generator.
    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    std::string console;
};

// A file that cannot be opened gives an empty string, not an error; the test then fails on what it
// expects from the source.
std::string Read_Data(const std::string& name) {
    std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One .defentry line read back.
struct Entry_Line {
    std::string type, pin, cls, table, label, preload, match;
    // -1 stands for a directive that was not there, as with the cfsr of a table that names none.
    int32_t index = -1, line = -1, cfsr = -1;
    // Compares all fields, so a single expectation checks a complete row.
    bool operator==(const Entry_Line&) const = default;
};

// Collects the fields between .defentry and .endentry into one row per entry, in file order, and
// also returns the names of the .file directives.
std::vector<Entry_Line> ReadEntries(const std::string& text, std::vector<std::string>& files) {
    struct Rows : Eao_Handler {
        void OnDirective(const Eao_Directive& d) override {
            // A directive without arguments gives an empty text or -1 instead of reading past the
            // end of the list.
            auto text = [&]() { return d.arguments.empty() ? std::string() : d.arguments[0].text; };
            auto number = [&]() { return d.arguments.empty() ? -1 : d.arguments[0].number; };
            switch (d.form) {
            case EAO_FILE:
                files.push_back(text());
                break;
            case EAO_DEFENTRY:
                // Starting from a fresh row keeps a field that this entry lacks from being taken
                // over from the entry before.
                row = Entry_Line();
                inEntry = true;
                break;
            case EAO_ETTYPE:
                row.type = text();
                break;
            case EAO_ETPIN:
                row.pin = text();
                break;
            case EAO_ETPUCLASS:
                // The directive counts only inside an entry; elsewhere it must not touch the row.
                // The same holds for the line directive below.
                if (inEntry)
                    row.cls = text();
                break;
            case EAO_ETTABLE:
                row.table = text();
                break;
            case EAO_ETLABEL:
                row.label = text();
                break;
            case EAO_INDEX:
                row.index = number();
                break;
            case EAO_ETPRELOAD:
                row.preload = text();
                break;
            case EAO_ETMATCH:
                row.match = text();
                break;
            case EAO_LINE:
                if (inEntry)
                    row.line = number();
                break;
            case EAO_ETCFSR:
                row.cfsr = number();
                break;
            case EAO_ENDENTRY:
                // The front end's own table records carry no entry.
                if (row.index >= 0)
                    rows.push_back(row);
                inEntry = false;
                break;
            default:
                break;
            }
        }
        void OnStop(int32_t line, const char* detail) override {
            ADD_FAILURE() << line << ": " << (detail ? detail : "");
        }
        // A local class cannot use the variables of the function around it, so the handler
        // collects into its own lists, and they are copied out after the read.
        std::vector<std::string> files;
        std::vector<Entry_Line> rows;
        Entry_Line row;
        bool inEntry = false;
    } r;
    EXPECT_EQ(Eao_Reader::Read(text, r), 0);
    files = r.files;
    return r.rows;
}

// What a table's rows must say, from the source.
struct Table_Case {
    // The cases are listed in the order of the generator's records, because the test uses one
    // index for both.
    const char* table;
    const char* cls;
    const char* type;
    const char* pin;
    int32_t cfsr;
};

// Checks the tables in two ways: the written rows against the generator's records, then the first
// two tables against values taken from the source itself.
TEST_F(Generator_Program, EntryTablesOfThreadsDefinedElsewhereAreWrittenAtTheRootsEnd) {
    const std::string source = Read_Data("entry_tables.c");
    Cc_Code_Generator* used = nullptr;
    ASSERT_EQ(Compile("entry_tables.c", source, used), 0) << console;
    ASSERT_EQ(used->EntryTables().size(), 3u);
    EXPECT_TRUE(used->MissingCode().empty());
    std::vector<std::string> files;
    const std::vector<Entry_Line> rows = ReadEntries(Read("unit.eao"), files);
    // Three tables of 32 entries. The loops below index rows without further checks, so the count
    // is asserted.
    ASSERT_EQ(rows.size(), 96u);
    const Table_Case cases[] = {{"pwmTable", "Pwm", "standard", "output", 5},
                                {"capInputs", "Cap", "alternate", "input", 0},
                                {"capPlain", "Cap", "standard", "output", -1}};
    const std::string unit = m_dir + "entry_tables.c";
    // Each table comes after a .file of its source.
    const std::string text = Read("unit.eao");
    for (const Table_Case& c : cases) {
        // Finds the table's first row, then cuts out the whole line before it by searching back
        // for two line ends. If that line is the first of the text, previous is npos and previous
        // + 1 wraps to 0, which is still right.
        const size_t at = text.find(std::string(".ettable ") + c.table + "; .etlabel");
        ASSERT_NE(at, std::string::npos) << c.table;
        const size_t lineStart = text.rfind('\n', at);
        ASSERT_NE(lineStart, std::string::npos);
        const size_t previous = text.rfind('\n', lineStart - 1);
        EXPECT_EQ(text.substr(previous + 1, lineStart - previous - 1), ".file \"" + unit + "\";") << c.table;
    }
    for (size_t t = 0; t < 3; ++t) {
        const Table_Case& c = cases[t];
        const EntryTableRecord& record = used->EntryTables()[t];
        SCOPED_TRACE(c.table);
        for (int32_t i = 0; i < 32; ++i) {
            // The rows of the tables follow one another: entry 5 of the second table is row 37.
            const Entry_Line& row = rows[t * 32 + static_cast<size_t>(i)];
            const EntryTableRecord::Entry& e = record.entries[i];
            // The expected row is built from the record, with its codes spelled out: preload 0 is
            // dont_care, 1 is lo and any other value hi.
            Entry_Line want{c.type,
                            c.pin,
                            c.cls,
                            c.table,
                            e.label,
                            e.preload == 0   ? "dont_care"
                            : e.preload == 1 ? "lo"
                                             : "hi",
                            e.match ? "enabled" : "disabled",
                            i,
                            e.line,
                            c.cfsr};
            EXPECT_EQ(row, want) << i;
        }
    }
    // The source's own threads and qualifiers: Init, Run and Stop by turns in the first table.
    const char* threads[] = {"Init", "Run", "Stop"};
    const char* preloads[] = {"dont_care", "hi", "lo"};
    const char* matches[] = {"disabled", "enabled", "disabled"};
    for (int32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(rows[static_cast<size_t>(i)].label, std::string("_Pwm_OV613E_") + threads[i % 3] + "_")
            << i;
        EXPECT_EQ(rows[static_cast<size_t>(i)].preload, preloads[i % 3]) << i;
        EXPECT_EQ(rows[static_cast<size_t>(i)].match, matches[i % 3]) << i;
        EXPECT_EQ(rows[static_cast<size_t>(i)].line, 23 + i) << i;
        // The second table starts at row 32 and names the same thread in all its entries.
        EXPECT_EQ(rows[32 + static_cast<size_t>(i)].label, "_Cap_OV613E_Edge_") << i;
    }
}

TEST_F(Generator_Program, AUnitWithoutCodeCompilesAndOneNeedingMissingCodeReportsItOnce) {
    Cc_Code_Generator* used = nullptr;
    // Only data, no function: nothing asks for code, so the compile succeeds and no missing code
    // is noted.
    EXPECT_EQ(Compile("data.c", "int24 x = 3;\nstatic int8 y;\n", used), 0) << console;
    EXPECT_TRUE(used->MissingCode().empty());

    console.clear();
    // Both functions write a bit field through a pointer, so the same missing code is met twice in
    // one unit.
    const std::string functions = "struct B { int24 f : 3; };\nstruct B *bp;\nvoid f(void) { bp->f = 1; "
                                  "}\nvoid h(void) { bp->f = 2; }\n";
    EXPECT_EQ(Compile("functions.c", functions, used), 1) << console;
    // One entry for two uses shows that a repeated reason is not listed again. The number of error
    // messages is counted separately below.
    EXPECT_EQ(used->MissingCode(), (std::vector<std::string>{"bit fields through pointers"}));
    size_t errors = 0;
    for (size_t at = console.find("CC ERROR"); at != std::string::npos; at = console.find("CC ERROR", at + 1))
        ++errors;
    EXPECT_EQ(errors, 1u) << console;
    EXPECT_FALSE(Exists("unit.eao")) << "a failed compile leaves no object below verbosity 9";
}

// A kind left without code in the middle of a full expression.
class Unfinished_Kind : public codegen::Node_Code {
public:
    // Notes the reason and gives up on the function while operands of the surrounding expression
    // are still held, the state the test below needs.
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        g.NoteMissing("unfinished");
        g.SkipRestOfFunction(node);
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
};

// Sets the compiler up by hand instead of through Compile, because the visitor setup has to be
// installed before the compile starts.
TEST_F(Generator_Program, AFunctionSkippedInsideAnExpressionLeavesTheNextFunctionItsRegisters) {
    Unfinished_Kind unfinished;
    helper = std::make_unique<ParseHelper>();
    helper->SetConsole([this](std::string_view text) { console.append(text); });
    generator = std::make_unique<Cc_Code_Generator>(*helper);
    // Replaces the code for exclusive or, so that first stops in the middle of its return, after x
    // + 1 has been computed.
    generator->SetVisitorSetup(
        [&](IntermediateNodeCodeGenAction& v) { v.SetKindCode(IN_BITWISE_XOR_OP, &unfinished); });
    helper->SetCodeGenerator(generator.get());
    // Each statement of the second function gives its result register back at its end; left inside the
    // first function's return, it would keep them all.
    Write("skip.c", "int24 g;\n"
                    "int24 first(int24 x) { return (x + 1) ^ 3; }\n"
                    "int24 second(int24 n)\n{\n    int24 a = n;\n    int24 b = a + g;\n"
                    "    int24 c = b + 1;\n    int24 d = c + a;\n    return a + b + c + d;\n}\n");
    EXPECT_EQ(codegen_test::CompileInProcess(*helper, m_dir + "skip.c", m_dir + "unit.eao"), 1);
    EXPECT_EQ(generator->MissingCode(), (std::vector<std::string>{"unfinished"}));
    std::vector<std::string> errors;
    // The text searched for is 10 characters long, so at + 10 is the first digit and the length
    // runs up to the closing bracket: [316] would give 316.
    for (size_t at = console.find("CC ERROR ["); at != std::string::npos;
         at = console.find("CC ERROR [", at + 1))
        errors.push_back(console.substr(at + 10, console.find(']', at) - at - 10));
    // The one message comes from the skipped function. Had second run short of registers, its
    // error would appear here as well.
    EXPECT_EQ(errors, std::vector<std::string>{"1"}) << console;
}

} // namespace

namespace {

// The built compiler reserves the registers of file-level named-register variables in its allocator.
class Named_Register_Program : public Cc_Folder_Test {};

// Runs the compiler on one source with different disabled registers and compares the lines on
// which error 316 is reported.
TEST_F(Named_Register_Program, ASecondReservationAndADisabledRegisterAreRefusedWith316) {
    Write("named.c", "register _A int24 x;\nregister _A int24 y;\nregister _B int24 z;\n");
    struct Case {
        std::vector<std::string> options;
        std::vector<int32_t> lines; // of the 316 messages
    };
    const Case cases[] = {
        {{}, {2}},
        {{"-regDis=2"}, {1, 2}},
        {{"-regDis=3"}, {2, 3}},
        {{"-regDis=26"}, {2}},
        {{"-regDis=5"}, {2}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"named.c", "-out=named.eao"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0]);
        const Cc_Run run = Run(args);
        EXPECT_NE(run.code, 0);
        std::vector<int32_t> lines;
        for (const std::string& l : run.lines) {
            const std::string head = "CC ERROR [316] file \"named.c\" line ";
            const size_t at = l.find(head);
            // Other console lines are passed over, so further messages do not disturb the
            // comparison.
            if (at == std::string::npos)
                continue;
            // The number starts right behind the searched text, and atoi stops at the first
            // character that is no digit.
            lines.push_back(std::atoi(l.c_str() + at + head.size()));
            EXPECT_NE(l.find("the named register '_"), std::string::npos) << l;
        }
        EXPECT_EQ(lines, c.lines) << run.console;
    }
}

} // namespace

namespace {

// What a block finds in its scope, before any of its statements.
class Scope_Recorder : public codegen::Node_Code {
public:
    // Walks the block's parameters and then its locals. A node without a scope records nothing.
    // The result false leaves the statements unvisited, so no code is needed for them.
    bool Generate(IntermediateNodeCodeGenAction& g, IntermediateNode* node) override {
        ScopeBlock* scope = node->Scope();
        for (Symbol* s = scope ? scope->m_parameters : nullptr; s; s = s->m_next)
            Note(g, s);
        for (Symbol* s = scope ? scope->m_locals : nullptr; s; s = s->m_next)
            Note(g, s);
        return false;
    }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
    std::map<std::string, std::pair<bool, bool>> seen; // candidate mark, record's .canBeRegVar

private:
    // Writes the symbol's debug record into a string of its own and looks for the directive there,
    // which lets the mark and the record be compared symbol by symbol.
    void Note(IntermediateNodeCodeGenAction& g, Symbol* s) {
        std::string record;
        cc::WriteSymbolDirectives(g.Helper(), s, nullptr, record, false);
        // A symbol without a name is stored under the empty string, because a null pointer cannot
        // become a string key. Equal names overwrite each other.
        seen[s->m_name ? s->m_name : ""] = {s->m_mayBeRegister != 0,
                                            record.find(".canBeRegVar") != std::string::npos};
    }
};

// Lets the visitor go on to the function's children, and so to its block and the recorder, without
// emitting anything for the function itself.
class Whole_Function : public codegen::Node_Code {
public:
    bool Generate(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
    bool Complete(IntermediateNodeCodeGenAction&, IntermediateNode*) override { return true; }
};

// The source has one local for each situation: x is plain, y has its address taken, q is a pointer
// holding that address, and big is an array.
TEST_F(Generator_Program, NewLocalsAndParametersAreRegisterCandidatesUntilTheirAddressIsTaken) {
    Scope_Recorder recorder;
    Whole_Function function;
    helper = std::make_unique<ParseHelper>();
    const std::string source = "int24 g;\n"
                               "void f(int24 p)\n{\n    int24 x = p;\n    int24 y;\n    int24 *q = &y;\n"
                               "    int24 big[4];\n    g = x + *q + big[0];\n}\n";
    // The recorder is installed in every visitor the generator makes.
    Write("marks.c", source);
    helper->SetConsole([this](std::string_view text) { console.append(text); });
    generator = std::make_unique<Cc_Code_Generator>(*helper);
    generator->SetVisitorSetup([&](IntermediateNodeCodeGenAction& v) {
        v.SetKindCode(IN_FUNCTION, &function);
        v.SetKindCode(IN_COMPOUND_STATEMENT, &recorder);
    });
    helper->SetCodeGenerator(generator.get());
    const std::string path = m_dir + "marks.c";
    const std::string out = "-out=" + m_dir + "unit.eao";
    // The array holds bare pointers into path and out, so both strings are named variables that
    // last until the driver returns.
    std::vector<const char*> argv = {"ZELT_cc", path.c_str(), out.c_str()};
    Cc_Driver::Main(*helper, static_cast<int32_t>(argv.size()), argv.data());
    struct Want {
        const char* name;
        bool candidate;
        bool record;
    };
    // The array keeps the mark but is too large for a register, so its record does not say so.
    const Want wants[] = {{"x", true, true}, {"y", false, false}, {"q", true, true}, {"big", true, false}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        // Asserted because reading a missing name with [] would insert a pair of false values,
        // which is just what is expected of y.
        ASSERT_EQ(recorder.seen.count(w.name), 1u) << console;
        EXPECT_EQ(recorder.seen[w.name].first, w.candidate);
        EXPECT_EQ(recorder.seen[w.name].second, w.record);
    }
}

} // namespace
