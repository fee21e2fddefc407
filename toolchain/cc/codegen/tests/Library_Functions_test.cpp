// The library-function tables: their check, the four lookups, every row's field values fitted into one
// instruction and cracked back, the front end's own rows among them, and the compile targets that accept
// each group of functions through the compiler.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/Library_Functions.h"
#include "toolchain/cc/codegen/tests/Unit_Program_Support.h"
#include "toolchain/cc/frontend/Cc_Library_Functions.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/fitting/ETpuFit.h"

namespace {

using codegen::LibraryHelper;

TEST(Library_Functions, TheTwoTablesListTheSameIdsAndEveryFieldValueIsInTheInstructionModel) {
    // The tables are walked by one index, so row i of the API list and row i of the code list must
    // carry the same id; equal counts alone would not show rows that have changed places.
    size_t apiCount = 0, codeCount = 0;
    const codegen::Library_Api_Row* api = codegen::LibraryApiRows(apiCount);
    const codegen::Library_Code_Text* code = codegen::LibraryCodeTexts(codeCount);
    ASSERT_EQ(apiCount, 183u);
    ASSERT_EQ(codeCount, 183u);
    for (size_t i = 0; i < apiCount; ++i) {
        SCOPED_TRACE(api[i].name);
        EXPECT_EQ(api[i].id, code[i].id);
        EXPECT_GE(api[i].id, 34);
        EXPECT_LE(api[i].id, 218);
        // The three masks are 111, 011 and 010 in binary, so bit 1 is set in every row and the
        // rows differ in bits 0 and 2.
        EXPECT_TRUE(api[i].targetMask == 7 || api[i].targetMask == 3 || api[i].targetMask == 2);
        // The channel functions are the rows that exist on the eTPU1 and eTPU+ only.
        EXPECT_EQ(api[i].targetMask == 7, std::strncmp(api[i].name, "ZELT_", 5) != 0);
        // A row has to name at least one field; the entries it does not use are null and are
        // passed over in the loop.
        ASSERT_NE(code[i].fields[0].field, nullptr);
        for (const codegen::Library_Field_Name& f : code[i].fields) {
            if (f.field) {
                EXPECT_NE(codegen::FindFieldValue(f.field, f.value), 0) << f.field << " " << f.value;
            }
        }
    }
    // A value is found under its own field only.
    EXPECT_EQ(codegen::FindFieldValue("FLC", "clear ChannelFlag0"), EIV_FLC_CLEAR_FLAG0);
    EXPECT_EQ(codegen::FindFieldValue("TDL", "clear ChannelFlag0"), 0);
    EXPECT_EQ(codegen::FindFieldValue("PSC", "CurrentOutputPin = high"), EIV_PSC_HIGH);
    EXPECT_EQ(codegen::FindFieldValue("NOP", "Force the proper NOP field"), EIV_NOP_FORCE);
}

// A copy of the tables with one change, checked as the built-in ones are.
struct Broken_Copy {
    // The rows are copied into vectors, so a test can change one without touching the built-in
    // tables the other tests read.
    Broken_Copy() {
        size_t count = 0;
        const codegen::Library_Api_Row* a = codegen::LibraryApiRows(count);
        api.assign(a, a + count);
        const codegen::Library_Code_Text* c = codegen::LibraryCodeTexts(count);
        code.assign(c, c + count);
    }
    // The check sits in the LibraryHelper constructor, so building a temporary is enough to run
    // it.
    void Check() const { LibraryHelper(api.data(), api.size(), code.data(), code.size()); }
    std::vector<codegen::Library_Api_Row> api;
    std::vector<codegen::Library_Code_Text> code;
};

TEST(Library_Functions, ACopyOutOfStepOrNamingAValueTheModelLacksEndsTheProcess) {
    const char* kOutOfSync = "internal error: the library API list and code generation list are out of sync";
    {
        // The unchanged copy has to pass first; otherwise the exits expected below could come from
        // the copying and not from the change.
        Broken_Copy copy;
        EXPECT_NO_FATAL_FAILURE(copy.Check());
    }
    {
        Broken_Copy copy;
        // Swapping two ids keeps the count and the set of ids as they were, so only a comparison
        // row by row can notice it.
        std::swap(copy.code[100].id, copy.code[101].id);
        // A death test matches its pattern against stderr only. The dup2 call runs in the child
        // process and sends descriptor 1 to stderr, so a message printed on stdout is matched too.
        EXPECT_EXIT((dup2(2, 1), copy.Check()), ::testing::ExitedWithCode(1), kOutOfSync);
    }
    {
        Broken_Copy copy;
        copy.code.pop_back();
        EXPECT_EXIT((dup2(2, 1), copy.Check()), ::testing::ExitedWithCode(1), kOutOfSync);
    }
    {
        Broken_Copy copy;
        // The ids still agree here, so the exit has to come from looking up the field value, and
        // the message has to name that value.
        copy.code[120].fields[0].value = "clear ChannelFlag7";
        EXPECT_EXIT((dup2(2, 1), copy.Check()), ::testing::ExitedWithCode(1), "clear ChannelFlag7");
    }
}

TEST(Library_Functions, TheLookupsScanTheRowsInOrder) {
    const LibraryHelper library;
    struct Name_Case {
        const char* name;
        int32_t id;
    };
    // Two names may share one id, as the first two do with 37. The match is on the whole name and
    // its case: a prefix, a trailing blank or an empty name finds nothing.
    const Name_Case names[] = {{"__nop", 37},
                               {"ZELT_NOP", 37},
                               {"__NOP", CodeGenerator::LIBRARY_NONE},
                               {"zelt_nop", CodeGenerator::LIBRARY_NONE},
                               {"__no", CodeGenerator::LIBRARY_NONE},
                               {"__nop ", CodeGenerator::LIBRARY_NONE},
                               {"", CodeGenerator::LIBRARY_NONE},
                               {"ZELT_ReadMatchesIntoErts", 34},
                               {"ZELT_SetChannelAndDataInterruptsFromCurrentChan", 216},
                               {"ZELT_SetDataTransferInterruptRequestFromCurrentChan", 218},
                               {"__divu24", 114},
                               {"muli24r24u", 64}};
    for (const Name_Case& c : names)
        EXPECT_EQ(library.LookupLibraryFunction(c.name), c.id) << c.name;
    EXPECT_EQ(library.LookupLibraryFunction(nullptr), CodeGenerator::LIBRARY_NONE);

    // For the shared ids the plain intrinsic comes first.
    EXPECT_STREQ(library.LibraryFunctionName(37), "__nop");
    EXPECT_STREQ(library.LibraryFunctionName(34), "__read_mer");
    EXPECT_STREQ(library.LibraryFunctionName(35), "__match_disable");
    EXPECT_STREQ(library.LibraryFunctionName(36), "__match_enable");
    EXPECT_STREQ(library.LibraryFunctionName(218), "ZELT_SetDataTransferInterruptRequestFromCurrentChan");
    // Id 51 lies between the lowest id 34 and the highest 218 but has no row, so the range of an
    // id does not prove that it has a name.
    EXPECT_EQ(library.LibraryFunctionName(51), nullptr);
    EXPECT_EQ(library.LibraryFunctionName(300), nullptr);

    struct Kind_Case {
        int32_t id;
        int32_t kind;
    };
    // An id without a row, such as 33 or 300, answers 0, the same as a row of kind 0, so the kind
    // cannot tell whether the id exists.
    for (const Kind_Case& c :
         {Kind_Case{213, 1}, Kind_Case{214, 1}, Kind_Case{195, 1}, Kind_Case{203, 1}, Kind_Case{118, 0},
          Kind_Case{204, 0}, Kind_Case{37, 0}, Kind_Case{33, 0}, Kind_Case{300, 0}})
        EXPECT_EQ(library.LibraryFunctionKind(c.id), c.kind) << c.id;

    // Row 187 fills four columns, and column 4 answers 0 as the end of the row. An unknown id
    // answers -1 instead, which keeps the two cases apart.
    const int32_t clearAll[] = {EIV_LSR_CLEAR, EIV_MRLA_CLEAR, EIV_MRLB_CLEAR, EIV_TDL_CLEAR_BOTH};
    for (int32_t column = 0; column < 4; ++column)
        EXPECT_EQ(library.LibraryFunctionField(187, column), clearAll[column]) << column;
    EXPECT_EQ(library.LibraryFunctionField(187, 4), 0);
    EXPECT_EQ(library.LibraryFunctionField(183, 0), EIV_LSR_CLEAR);
    EXPECT_EQ(library.LibraryFunctionField(183, 1), 0);
    EXPECT_EQ(library.LibraryFunctionField(50, 0), EIV_END_END);
    EXPECT_EQ(library.LibraryFunctionField(34, 0), EIV_ERTA_EQ_MATCHA);
    EXPECT_EQ(library.LibraryFunctionField(74, 0), EIV_NOP_FORCE);
    EXPECT_EQ(library.LibraryFunctionField(300, 0), -1);
    EXPECT_EQ(library.LibraryFunctionField(33, 0), -1);
}

TEST(Library_Functions, EachRowsFieldValuesFitOneInstructionThatCracksBackToThem) {
    const LibraryHelper library;
    size_t count = 0;
    const codegen::Library_Api_Row* api = codegen::LibraryApiRows(count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(api[i].name);
        const LibraryHelper::Code_Row* row = library.CodeRow(api[i].id);
        ASSERT_NE(row, nullptr);
        // A shared id answers with the first row's targets.
        size_t first = 0;
        // This stops at i at the latest, since row i has the id being looked for.
        while (api[first].id != api[i].id)
            ++first;
        EXPECT_EQ(row->targetMask, api[first].targetMask);
        std::string error1, error2, text;
        // The builders write through to these three strings, which are new for each row, so text
        // holds the output of this one instruction.
        codegen::Builder_Texts texts{error1, error2, text};
        // The rows of the eTPU+ alone are fitted as the later engine has them; the others as the eTPU1.
        etpu_fit::SetETpuVersion(api[i].targetMask == 2 ? 2 : 1);
        ETpuOpcode op;
        op.Reset();
        int32_t set = 0;
        // A zero ends the row's values early; afterwards set is the number added, and the loop
        // after cracking checks exactly that many.
        for (; set < LibraryHelper::FIELD_COUNT && row->fields[set] != 0; ++set)
            ASSERT_EQ(codegen::AddField(op, row->fields[set], texts), 0) << error1 << error2;
        ASSERT_GT(set, 0);
        ASSERT_EQ(codegen::EmitOpcode(texts, op), 0) << error1 << " " << error2 << " " << text;
        const size_t at = text.find(".opstart 0x");
        ASSERT_NE(at, std::string::npos) << text;
        // The found text '.opstart 0x' is 11 characters long, so adding 9 lands on '0x', a prefix
        // that strtoul accepts in base 16.
        const uint32_t word = static_cast<uint32_t>(std::strtoul(text.c_str() + at + 9, nullptr, 16));
        ETpuOpcode cracked;
        ASSERT_EQ(cracked.CrackOpcode(word, false), 0) << std::hex << word;
        for (int32_t f = 0; f < set; ++f)
            EXPECT_TRUE(cracked.HasValue(row->fields[f]))
                << TheETpuTables().ValueText(row->fields[f]) << " in " << std::hex << word;
    }
    // The version is state shared beyond this test, so it goes back to 1 after the last row, which
    // may have set 2.
    etpu_fit::SetETpuVersion(1);
}

TEST(Library_Functions, TheFrontEndsOwnRowsAreRowsOfTheTable) {
    size_t count = 0, apiCount = 0;
    const cc::Library_Function_Row* rows = cc::FrontEndLibraryRows(count);
    const codegen::Library_Api_Row* api = codegen::LibraryApiRows(apiCount);
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
        const codegen::Library_Api_Row* match = nullptr;
        // Rows are matched by name because an id can belong to two names; the search ends at the
        // first hit.
        for (size_t j = 0; j < apiCount && !match; ++j)
            if (std::strcmp(api[j].name, rows[i].name) == 0)
                match = &api[j];
        ASSERT_NE(match, nullptr) << rows[i].name;
        EXPECT_EQ(match->id, rows[i].id) << rows[i].name;
        EXPECT_EQ(match->returnsValue, rows[i].kind) << rows[i].name;
    }
}

class Library_Program : public codegen_test::Unit_Program {};

TEST_F(Library_Program, EachTargetAcceptsOnlyTheRowsOfItsMask) {
    struct Target_Case {
        const char* option;
        std::vector<std::string> messages;
    };
    // eTPU2 takes the mask-7 rows alone; eTPU1 every row of mask 3; no target takes the rows of mask 2.
    const Target_Case cases[] = {
        {"-target=ETPU2", {"E920@13", "E920@14", "E920@15", "E920@20", "E920@25"}},
        {"-target=ETPU1", {"E920@20"}},
    };
    // ETPU1 has to stay the last case, because the words read after the loop come from the latest
    // compile.
    for (const Target_Case& c : cases) {
        SCOPED_TRACE(c.option);
        Compile("library_calls.c", {c.option, "-verb=9"});
        EXPECT_EQ(Messages(), c.messages) << console;
        EXPECT_NE(console.find("this library function 'ZELT_UserDefinedChannelMode' not supported on the "
                               "compile target"),
                  std::string::npos)
            << console;
        EXPECT_EQ(Count(Section("Plain"), "// nop;;"), 2u) << Section("Plain");
    }
    // On the eTPU1, the last target compiled, each call is one instruction with its row's fields.
    const std::vector<uint32_t> words = codegen_test::Words(codegen_test::Listing(Section("Channel")));
    // All the values have to sit in one and the same word; values spread over two instructions do
    // not count.
    auto holds = [&](std::initializer_list<int32_t> values) {
        for (const uint32_t w : words) {
            bool all = true;
            for (const int32_t v : values)
                all = all && codegen_test::Has(w, v);
            if (all)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(holds({EIV_FLC_SET_FLAG0}));
    EXPECT_TRUE(holds({EIV_LSR_CLEAR, EIV_MRLA_CLEAR, EIV_MRLB_CLEAR, EIV_TDL_CLEAR_BOTH}));
    EXPECT_TRUE(holds({EIV_PSC_HIGH}));
}

} // namespace
