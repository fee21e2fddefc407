// Constant-table functions through the built ZELT_cc, the object read back and every word cracked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/tests/Constant_Table_Reader.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"
#include "toolchain/fitting/ETpuQueries.h"

namespace {

using codegen_test::Table_Function;
using codegen_test::Table_Reader;

// Compile takes a source through the compiler and reads its object back, then ExpectTable checks
// one function of it. The console of the run stays in last, so a test can still look at the
// messages after Compile has returned.
class Constant_Table_Program : public Cc_Folder_Test {
protected:
    // A negative expectedExit accepts whatever nonzero code the compiler gives; otherwise the code
    // must match exactly. When no object was written the reader comes back empty and Compile
    // itself reports nothing about it, so a test that needs a table notices through Find returning
    // null.
    Table_Reader Compile(const std::string& name, const std::string& source,
                         std::vector<std::string> options = {}, int32_t expectedExit = 0) {
        Write(name, source);
        options.insert(options.begin(), name);
        options.push_back("-out=unit.eao");
        last = Run(options);
        if (expectedExit < 0)
            EXPECT_NE(last.code, 0) << last.console;
        else
            EXPECT_EQ(last.code, expectedExit) << last.console;
        Table_Reader reader;
        if (Exists("unit.eao")) {
            EXPECT_EQ(Eao_Reader::ReadFile((m_dir + "unit.eao").c_str(), reader), 0);
            // The reader only collects its stops, so a damaged object would pass unnoticed without
            // this check.
            EXPECT_TRUE(reader.stops.empty());
        }
        return reader;
    }

    // The function dispatches on p[31..24] and has one labelled entry per element, each loading the
    // element's 24-bit pattern into a and returning.
    static void ExpectTable(const Table_Function* t, const std::vector<uint32_t>& elements) {
        // A failed ASSERT leaves ExpectTable, not the calling test, so the remaining tables are
        // still checked.
        ASSERT_NE(t, nullptr);
        SCOPED_TRACE(t->name);
        EXPECT_TRUE(t->closed);
        ASSERT_EQ(t->dispatchLabels.size(), elements.size());
        // Word 0 is the dispatch and word i + 1 belongs to element i: {5, 6, 7} needs 3 labels and
        // 4 words. Both sizes are asserted because the loop below indexes the vectors without a
        // bounds check.
        ASSERT_EQ(t->words.size(), elements.size() + 1);
        ETpuOpcode op;
        op.CrackOpcode(t->words[0], false);
        etpu_fit::FlowInfo flow;
        etpu_fit::GetFlowInfo(op, flow);
        EXPECT_EQ(flow.kind, etpu_fit::FK_DISPATCH_JUMP);
        EXPECT_TRUE(flow.flush);
        EXPECT_EQ(t->wordLabels[0], t->name) << "the function's label is the dispatch's";
        for (size_t i = 0; i < elements.size(); ++i) {
            SCOPED_TRACE(i);
            // For three_CONSTANT_TABLE and i = 0 this gives
            // _three_CONSTANT_TABLE_OV24DE_three_CONSTANT_TABLE_OV24DE_0_.
            const std::string label =
                "_" + t->name + "_OV24DE_" + t->name + "_OV24DE_" + std::to_string(i) + "_";
            EXPECT_EQ(t->dispatchLabels[i], label);
            // The same label must stand in the dispatch list and directly before the word, which
            // ties dispatch value i to the load of element i.
            EXPECT_EQ(t->wordLabels[i + 1], label);
            op.CrackOpcode(t->words[i + 1], false);
            uint32_t immediate = 0;
            const ETpuSymbolRef* symbol = nullptr;
            int32_t destination = 0;
            // Asserted because immediate and destination mean nothing when the word is no load.
            ASSERT_TRUE(etpu_fit::GetLoadImmediate(op, immediate, symbol, destination));
            EXPECT_EQ(immediate, elements[i]);
            EXPECT_EQ(destination, EIV_ABD_A);
            EXPECT_TRUE(op.HasValue(EIV_RTN_RETURN));
            // Without the flush the eTPU would still execute the following word, which is the next
            // element's load into a.
            EXPECT_TRUE(op.HasValue(EIV_FLS_FLUSH));
        }
    }

    // Gives "-100, -97, -94" for a count of 3. The values differ from one another and cross zero,
    // so a swapped entry or a lost sign shows.
    static std::string Elements(int32_t count) {
        std::string list;
        for (int32_t i = 0; i < count; ++i)
            list += (i ? ", " : "") + std::to_string(i * 3 - 100);
        return list;
    }

    Cc_Run last;
};

TEST_F(Constant_Table_Program, FileLevelTablesBecomeDispatchFunctionsOfTheirElements) {
    const Table_Reader r = Compile("tables.c", ReadData("constant_tables.c"));
    // The count catches an extra table function that none of the lookups below would ask for.
    EXPECT_EQ(r.tables.size(), 4u);
    ExpectTable(r.Find("three_CONSTANT_TABLE"), {5, 6, 7});
    ExpectTable(r.Find("four_CONSTANT_TABLE"), {0, 0, 0, 0});
    // A negative element is a valid int24: its 24-bit pattern is loaded.
    ExpectTable(r.Find("negative_CONSTANT_TABLE"), {0xFFFFFF, 0x800000, 0x7FFFFF});
    // A short initialiser is padded with 0 entries to the array's length.
    ExpectTable(r.Find("short_init_CONSTANT_TABLE"), {9, 8, 0, 0, 0});
    // Table_Reader skips the scope directives and the further arguments of .dtstart, so these are
    // looked up in the raw text. The last entry is one joined string: its lines must follow each
    // other directly.
    const std::string object = Read("unit.eao");
    for (const char* line : {".def; .bf; .scl 101; .tag three_CONSTANT_TABLE; .endef;\n",
                             ".def; .bb; .scl 100; .tag three_CONSTANT_TABLE_SCOPEBLOCK; .endef;\n",
                             ".dtstart three_CONSTANT_TABLE, three_CONSTANT_TABLE, 11;\n", ".dtendlabels;\n",
                             ".def; .eb; .scl 100; .tag three_CONSTANT_TABLE_SCOPEBLOCK; .stackUsage 0; "
                             ".scratchpadUsage 0; .endef;\n"
                             ".def; .ef; .scl 101; .tag three_CONSTANT_TABLE; .endef;\n.breakable;\n\n"})
        EXPECT_NE(object.find(line), std::string::npos) << line;
}

TEST_F(Constant_Table_Program, TwoHundredFiftySixEntriesAreDispatchedAndOneMoreIsRefused) {
    std::vector<uint32_t> values;
    // Must use the same formula as Elements. The mask gives the 24-bit pattern: -100 becomes
    // 0xFFFF9C, and the last value, 665, stays 0x299.
    for (int32_t i = 0; i < 256; ++i)
        values.push_back(static_cast<uint32_t>(i * 3 - 100) & 0xFFFFFF);
    Table_Reader r = Compile("full.c", "_eTPU_constant_table full[256] = { " + Elements(256) + " };\n");
    ExpectTable(r.Find("full_CONSTANT_TABLE"), values);

    // The error positioned at the table's line; no object stays.
    const std::pair<std::string, int32_t> cases[] = {
        {"int24 x;\n_eTPU_constant_table over[257] = { " + Elements(257) + " };\n", 257},
        {"int24 x;\n_eTPU_constant_table over[257];\n", 257},
        {"int24 x;\n_eTPU_constant_table over[] = { " + Elements(300) + " };\n", 300},
    };
    for (const auto& [source, count] : cases) {
        r = Compile("over.c", source, {}, 255);
        EXPECT_TRUE(
            Has(last, "   CC ERROR [992] file \"over.c\" line 2: an _eTPU_constant_table holds at most "
                      "256 entries; this one has " +
                          std::to_string(count)))
            << last.console;
        // The compile of full.c used the same output name, so a stale object left in place would
        // fail here too.
        EXPECT_FALSE(Exists("unit.eao"));
    }
}

TEST_F(Constant_Table_Program, StaticTablesOfBlocksAreWrittenUnderTheirFunctionsNames) {
    const Table_Reader r = Compile("blocks.c", ReadData("block_tables.c"), {"-verb=9"}, 0);
    EXPECT_EQ(r.tables.size(), 2u);
    // Both functions call their table k; the function's name in the label keeps the two apart.
    ExpectTable(r.Find("_first_OV613E_k__CONSTANT_TABLE"), {1, 2});
    ExpectTable(r.Find("_second_OV613E_k__CONSTANT_TABLE"), {3, 4, 5});
    EXPECT_EQ(Read("unit.eao").find("// code generation missing for:"), std::string::npos);
}

TEST_F(Constant_Table_Program, NothingIsGeneratedOnceAnErrorWasCounted) {
    // The table itself is valid and precedes the faulty line, so this shows that a later error
    // also stops its generation. The -1 accepts any nonzero exit code.
    const Table_Reader r =
        Compile("bad.c", "_eTPU_constant_table t[2] = { 1, 2 };\nint24 x = ;\n", {"-verb=9"}, -1);
    EXPECT_TRUE(r.tables.empty());
}

} // namespace
