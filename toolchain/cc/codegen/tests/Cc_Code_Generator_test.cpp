// The generator behind the front end's seam: the library rows it answers from, the registers it lends
// the front end, the entry tables it keeps, and what a unit without code for its kinds gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

TEST(Cc_Code_Generator, AnswersLibraryQueriesFromTheFrontEndsRowsAndRowsAdded) {
    ParseHelper helper;
    Cc_Code_Generator generator(helper);
    Absent_Code_Generator absent;
    size_t count = 0;
    const cc::Library_Function_Row* rows = cc::FrontEndLibraryRows(count);
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(generator.LookupLibraryFunction(rows[i].name), absent.LookupLibraryFunction(rows[i].name));
        EXPECT_EQ(generator.LibraryFunctionKind(rows[i].id), absent.LibraryFunctionKind(rows[i].id));
    }
    EXPECT_EQ(generator.LookupLibraryFunction("ZELT_NoSuchIntrinsic"), CodeGenerator::LIBRARY_NONE);
    EXPECT_EQ(generator.LookupLibraryFunction(nullptr), CodeGenerator::LIBRARY_NONE);
    generator.AddLibraryRow("ZELT_NoSuchIntrinsic", 150, 1);
    generator.AddLibraryRow("ZELT_Other", 151, 0);
    EXPECT_EQ(generator.LookupLibraryFunction("ZELT_NoSuchIntrinsic"), 150);
    EXPECT_EQ(generator.LookupLibraryFunction("ZELT_Other"), 151);
    EXPECT_EQ(generator.LibraryFunctionKind(150), 1);
    EXPECT_EQ(generator.LibraryFunctionKind(151), 0);
    EXPECT_EQ(generator.LookupLibraryFunction(rows[0].name), rows[0].id)
        << "the front end's rows still answer";
}

TEST(Cc_Code_Generator, TheGeneratorLendsItsAllocatorWhichDumpsTheInUseFlags) {
    ParseHelper helper;
    Cc_Code_Generator generator(helper);
    RegisterAllocator& registers = generator.Registers();
    // -regDis= as the command line sets it, after the generator is built.
    helper.settings.disabledRegisters[5] = 1;
    for (int32_t n = -1; n <= 26; ++n) {
        const bool allocatable = n == 0 || (n >= 2 && n <= 8);
        EXPECT_EQ(registers.IsAllocatable(n), allocatable) << n;
        EXPECT_EQ(registers.Reserve(n), allocatable && n != 5) << n;
        EXPECT_FALSE(registers.Reserve(n)) << n << " again";
    }
    generator.Allocator().Reset();
    EXPECT_TRUE(generator.Allocator().InUse(2)) << "reserved registers are busy from the start of a function";
    EXPECT_FALSE(generator.Allocator().InUse(5));
    codegen::Code_Register_Allocator stand;
    EXPECT_EQ(stand.Claim(24), 0) << "p_15_0 takes p";
    EXPECT_EQ(stand.Claim(1), 1);
    EXPECT_EQ(stand.Claim(12), 0) << "no in-use flag";
    stand.Claim(11);
    stand.Free(11);
    stand.Free(40);
    std::string dump;
    stand.Dump(dump);
    EXPECT_EQ(dump, "diob=0, p=1, a=0, b=0, c=0, d=0, sr=0, mach=0, macl=0, erta=1, ertb=1, rar=0, ");
}

class Generator_Program : public Cc_Folder_Test {
protected:
    int32_t Compile(const std::string& name, const std::string& source, Cc_Code_Generator*& used,
                    std::vector<std::string> options = {}) {
        Write(name, source);
        helper = std::make_unique<ParseHelper>();
        generator = std::make_unique<Cc_Code_Generator>(*helper);
        helper->SetConsole([this](std::string_view text) { console.append(text); });
        helper->SetCodeGenerator(generator.get());
        const std::string path = m_dir + name;
        const std::string out = "-out=" + m_dir + "unit.eao";
        std::vector<const char*> argv = {"ZELT_cc", path.c_str(), out.c_str()};
        for (const std::string& o : options)
            argv.push_back(o.c_str());
        used = generator.get();
        return Cc_Driver::Main(*helper, static_cast<int32_t>(argv.size()), argv.data());
    }
    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<Cc_Code_Generator> generator;
    std::string console;
};

TEST_F(Generator_Program, EntryTablesAreKeptAndARootWithThemHasCodeNotBuiltYet) {
    // Threads defined elsewhere: the unit's only code is its entry table.
    std::string source =
        "_eTPU_class Pwm\n{\n    int24 period;\n    _eTPU_thread Init(_eTPU_matches_disabled);\n"
        "    _eTPU_entry_table table;\n};\n"
        "_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_5_ET _eTPU_entry_table Pwm::table = {\n";
    for (const char* condition :
         {"1xxx00x", "1xxx01x", "1xxx10x", "1xxx11x", "2xxxxxx", "3xxxxxx", "4xxxxxx", "5xxxxxx",
          "6xxxxxx", "7xxxxxx", "0111x0x", "0111x1x", "000100x", "000101x", "000110x", "000111x",
          "001000x", "001001x", "001010x", "001011x", "001100x", "001101x", "001110x", "001111x",
          "010000x", "010001x", "010010x", "010011x", "0101x0x", "0101x1x", "0110x0x", "0110x1x"})
        source += "    \"" + std::string(condition) + "\", Init,\n";
    source += "};\n";
    Cc_Code_Generator* used = nullptr;
    EXPECT_EQ(Compile("pwm.c", source, used, {"-verb=9"}), 1) << console;
    ASSERT_EQ(used->EntryTables().size(), 1u);
    const EntryTableRecord& table = used->EntryTables()[0];
    EXPECT_EQ(table.className, "Pwm");
    EXPECT_EQ(table.tableName, "table");
    EXPECT_EQ(table.functionNumber, 5);
    EXPECT_EQ(table.entries[0].label, "_Pwm_OV613E_Init_");
    EXPECT_EQ(used->MissingCode(), (std::vector<std::string>{"root (29)"}));
    EXPECT_NE(console.find("CC ERROR [1]"), std::string::npos) << console;
    EXPECT_NE(console.find("code generation not supported yet"), std::string::npos);
    EXPECT_NE(Read("unit.eao").find("// code generation missing for: root (29);"), std::string::npos);
}

TEST_F(Generator_Program, AUnitWithoutCodeCompilesAndOneWithFunctionsReportsTheMissingCodeOnce) {
    Cc_Code_Generator* used = nullptr;
    EXPECT_EQ(Compile("data.c", "int24 x = 3;\nstatic int8 y;\n", used), 0) << console;
    EXPECT_TRUE(used->MissingCode().empty());

    console.clear();
    const std::string functions = "int24 g;\nvoid f(void) { g = 1; }\nvoid h(void) { g = 2; }\n";
    EXPECT_EQ(Compile("functions.c", functions, used), 1) << console;
    EXPECT_EQ(used->MissingCode(), (std::vector<std::string>{"function (30)"}));
    size_t errors = 0;
    for (size_t at = console.find("CC ERROR"); at != std::string::npos; at = console.find("CC ERROR", at + 1))
        ++errors;
    EXPECT_EQ(errors, 1u) << console;
    EXPECT_FALSE(Exists("unit.eao")) << "a failed compile leaves no object below verbosity 9";
}

} // namespace

namespace {

// The built compiler reserves the registers of file-level named-register variables in its allocator.
class Named_Register_Program : public Cc_Folder_Test {};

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
            if (at == std::string::npos)
                continue;
            lines.push_back(std::atoi(l.c_str() + at + head.size()));
            EXPECT_NE(l.find("the named register '_"), std::string::npos) << l;
        }
        EXPECT_EQ(lines, c.lines) << run.console;
    }
}

} // namespace
