// The constant-table functions that the built ZELT_cc writes, run in the simulator: the dispatch with
// each index in p[31..24] returns that element's 24-bit pattern in a.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/sim/tests/ETpuArithFixture.h"
#include "toolchain/cc/codegen/Instruction_Builders.h"
#include "toolchain/cc/codegen/tests/Constant_Table_Reader.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

using namespace etpu_sim_test;
using codegen_test::Table_Function;
using codegen_test::Table_Reader;

// The compiler in a folder of its own; the simulator's engine beside it.
class Folder : public Cc_Folder_Test {
public:
    // The test base class leaves TestBody pure virtual, so an empty one is needed to create this
    // class as a plain member. The using lines make public the functions that the other fixture
    // calls on it.
    void TestBody() override {}
    using Cc_Folder_Test::Read;
    using Cc_Folder_Test::Run;
    using Cc_Folder_Test::SetUp;
    using Cc_Folder_Test::TearDown;
    using Cc_Folder_Test::Write;
    std::string Dir() const { return m_dir; }
};

class Constant_Table_Run : public ETpuArith {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        ASSERT_EQ(Build(std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild"), 0) << screen;
        target = &Engine();
        folder.SetUp();
    }
    // Undoes SetUp in reverse order, the folder first and the simulator last.
    void TearDown() override {
        folder.TearDown();
        ETpuSim::TearDown();
    }

    // Has to be the address where Run places the first word, because the call below holds an
    // absolute target computed from it.
    static constexpr uint32_t kBase = 0x100;

    // An unconditional flushed call of a code address, as the generator's builders make it.
    static uint32_t CallWord(uint32_t address) {
        ETpuOpcode op;
        codegen::Builder_Buffers buffers;
        codegen::Builder_Texts result = buffers.Texts();
        // The builder wants a label, so it gets a name that is never resolved; the number put in
        // its place afterwards is the real target.
        EXPECT_EQ(
            codegen::BuildBranch(op, EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_CALL, true, "table", result, true),
            0);
        const char* message = nullptr;
        // The label and the field's value are both cleared before the constant is set, so nothing
        // of the placeholder stays in the field.
        op.ClearFieldKeepLabel(EIF_BAF_13_0);
        op.ClearField(EIF_BAF_13_0);
        // The field counts words, not bytes: address 0x108 is stored as 0x42.
        EXPECT_EQ(op.SetFieldConst(EIF_BAF_13_0, address >> 2, message), 0) << (message ? message : "");
        EXPECT_EQ(codegen::EmitOpcode(result, op), 0) << result.error1;
        uint32_t word = 0;
        op.GetCrackedWord(word);
        return word;
    }
    Folder folder;
};

TEST_F(Constant_Table_Run, EachIndexReturnsItsElementsPatternInA) {
    std::ifstream in(std::string(VREX_CODEGEN_DATA_DIR) + "/constant_tables.c", std::ios::binary);
    std::ostringstream source;
    source << in.rdbuf();
    folder.Write("tables.c", source.str());
    const Cc_Run run = folder.Run({"tables.c", "-out=tables.eao"});
    ASSERT_EQ(run.code, 0) << run.console;
    Table_Reader reader;
    // The file name is appended directly, so Dir() has to end with a separator.
    ASSERT_EQ(Eao_Reader::ReadFile((folder.Dir() + "tables.eao").c_str(), reader), 0);

    struct Row {
        const char* table;
        std::vector<uint32_t> elements;
    };
    // Elements are 24-bit patterns: 0xFFFFFF stands for -1 and 0x800000 for -8388608. The last row
    // expects zeros in its three final places.
    const Row rows[] = {
        {"three_CONSTANT_TABLE", {5, 6, 7}},
        {"negative_CONSTANT_TABLE", {0xFFFFFF, 0x800000, 0x7FFFFF}},
        {"short_init_CONSTANT_TABLE", {9, 8, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        const Table_Function* table = reader.Find(row.table);
        ASSERT_NE(table, nullptr) << row.table;
        for (size_t index = 0; index < row.elements.size(); ++index) {
            SCOPED_TRACE(std::string(row.table) + " index " + std::to_string(index));
            ETpuRegisterImage& r = t().Regs();
            // Index 2 gives p = 0x0200ABCD. The low bits are not zero, so a dispatch that used
            // more than the top byte would go astray.
            r.p = static_cast<uint32_t>(index) << 24 | 0x00ABCD;
            r.a = 0x5A5A5A;
            // A thread that calls the table and ends where the call returns.
            std::vector<uint32_t> words = {CallWord(kBase + 8), kEndWord};
            // The table follows two words of four bytes each, which is why the call goes to kBase
            // + 8. A word added in front of it must move that address too.
            words.insert(words.end(), table->words.begin(), table->words.end());
            EXPECT_EQ(Run(words), "");
            EXPECT_EQ(r.a, row.elements[index]);
            int32_t stop = 0;
            t().Step(stop);
        }
    }
}

} // namespace
