// The register moves that load and store a part of a register variable, and that move a live value
// out of the way, run in the simulator: the datum ends where the operand says, and nothing else changes.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/sim/tests/ETpuArithFixture.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/codegen/Operand_Code.h"
#include "toolchain/cc/codegen/Register_Table.h"
#include "toolchain/cc/codegen/run/tests/Register_Values.h"
#include "toolchain/cc/codegen/tests/Operand_Test_Support.h"

namespace {

using namespace etpu_sim_test;
using namespace codegen;

// Runs the moves that LoadOperand and AssignValue generate for one byte of a structure kept in
// register a, while p, which the moves need, holds a live value. A test pushes its operands on the
// visitor, generates, collects the words from the temporary file with Words, sets the registers
// with Start, runs, and compares through Value. Generation may change an operand's register, so
// the tests read the final place from the operand after the run and do not assume one.
class Operand_Moves_Run : public ETpuArith {
protected:
    void SetUp() override {
        // The simulator's own one-engine build script.
        ETpuSim::SetUp();
        ASSERT_EQ(Build(std::string(VREX_SIM_TEST_DATA_DIR) + "/ETpu1.VrexBuild"), 0) << screen;
        target = &Engine();
        object = std::tmpfile();
        ASSERT_NE(object, nullptr);
        visitor = std::make_unique<IntermediateNodeCodeGenAction>(helper, registers);
        visitor->out.SetFile(object);
        visitor->SetAccessServices(&access);
        helper.SetConsole([this](std::string_view text) { console.append(text); });
        byte.m_size = 1;
        structure.m_isRegister = 1;
        structure.m_location = reg::A;
    }
    void TearDown() override {
        structure.m_name = nullptr;
        // The visitor writes to the file through its out member, so it goes before the file is
        // closed.
        visitor.reset();
        std::fclose(object);
        ETpuArith::TearDown();
    }
    // The claim makes p occupied, so code that needs p must first move this value and record the
    // new register in the operand.
    CodeGenOperand& LiveInP() {
        CodeGenOperand& o = visitor->Push(nullptr);
        o.reg = reg::P;
        o.inRegister = 1;
        o.rawType = RT_S24;
        registers.Claim(reg::P);
        return o;
    }
    // Byte 1 of the 3-byte structure held in a.
    CodeGenOperand& Member() {
        // Offset 1 counts from the top byte of the 24-bit register: with a = 0xAABBCC the member
        // is 0xBB.
        CodeGenOperand& o = visitor->Push(nullptr);
        o.symbol = &structure;
        o.memoryClass = 6;
        o.inMemory = 1;
        o.reg = reg::A;
        o.offset = 1;
        o.type = &byte;
        o.rawType = RT_U8;
        registers.Claim(reg::A);
        return o;
    }
    // The instruction words written, in order.
    std::vector<uint32_t> Words() {
        // Keeps only the first argument of each opcode directive and passes over the other
        // directives, so the size of the result is the number of instructions generated.
        const std::string text = codegen_test::ReadText(object);
        struct Collect : Eao_Handler {
            void OnDirective(const Eao_Directive& d) override {
                if (d.form == EAO_OPSTART && !d.arguments.empty())
                    words.push_back(static_cast<uint32_t>(d.arguments[0].number));
            }
            void OnStop(int32_t, const char*) override { ++stops; }
            std::vector<uint32_t> words;
            int32_t stops = 0;
        } c;
        EXPECT_EQ(Eao_Reader::Read(text, c), 0) << text;
        return c.words;
    }
    // p is wider than the 24-bit values used here, so its top byte is cut off before comparing.
    uint32_t Value(int32_t id) {
        const uint32_t value = codegen_test::RegisterValue(t().Regs(), id);
        return id == reg::P ? value & 0xFFFFFF : value;
    }
    void Start(uint32_t a, uint32_t p, uint32_t sr) {
        ETpuRegisterImage& r = t().Regs();
        r.a = a;
        r.p = p;
        r.sr = sr;
        // A known nonzero filler, so code that counts on ertA being zero gives a wrong result.
        r.ertA = 0x5A5A5A;
    }

    ParseHelper helper;
    std::string console;
    FILE* object = nullptr;
    codegen_test::Recording_Registers registers;
    codegen_test::Recording_Access access;
    std::unique_ptr<IntermediateNodeCodeGenAction> visitor;
    SymbolType byte{KIND_UINT8};
    Symbol structure{"s", 0};
};

TEST_F(Operand_Moves_Run, LoadingByteOneOfAStructureInAMovesOnlyThatByte) {
    CodeGenOperand& live = LiveInP();
    CodeGenOperand& member = Member();
    // The byte has to come out by way of p, so this also makes the generator move the live value
    // and update live.reg.
    LoadOperand(*visitor, member, nullptr);
    const std::vector<uint32_t> words = Words();
    ASSERT_EQ(words.size(), 3u) << "the live value out of p, the structure into p, the byte out";
    Start(0xAABBCC, 0x123456, 0);
    EXPECT_EQ(Run(words), "");
    EXPECT_EQ(Value(member.reg), 0xBBu) << "the datum where the operand says";
    EXPECT_EQ(Value(live.reg), 0x123456u) << "the live value where its operand says";
    EXPECT_EQ(Value(reg::A), 0xAABBCCu) << "the structure unchanged";
    EXPECT_EQ(console, "");
}

TEST_F(Operand_Moves_Run, StoringByteOneOfAStructureInAKeepsTheOtherBytesAndALiveValue) {
    CodeGenOperand& live = LiveInP();
    CodeGenOperand& member = Member();
    CodeGenOperand& value = visitor->Push(nullptr);
    value.reg = reg::SR;
    value.inRegister = 1;
    value.rawType = RT_U8;
    registers.Claim(reg::SR);
    // The stored byte comes from sr, so p is free of the value itself but still holds the
    // unrelated live one. Only the middle byte of a may change: 0xAABBCC with 0x77 gives 0xAA77CC.
    AssignValue(*visitor, member, value, nullptr, false);
    const std::vector<uint32_t> words = Words();
    ASSERT_EQ(words.size(), 4u);
    Start(0xAABBCC, 0x123456, 0x77);
    EXPECT_EQ(Run(words), "");
    EXPECT_EQ(Value(reg::A), 0xAA77CCu);
    EXPECT_EQ(Value(live.reg), 0x123456u);
    EXPECT_EQ(Value(value.reg), 0x77u);
    EXPECT_EQ(console, "");
}

TEST_F(Operand_Moves_Run, StoringAValueHeldInPMovesItOutFirst) {
    // Pushed first here, so that the value is on top and the member is fetched as Top(1).
    Member();
    CodeGenOperand& value = LiveInP();
    AssignValue(*visitor, visitor->Top(1), value, nullptr, false);
    const std::vector<uint32_t> words = Words();
    ASSERT_EQ(words.size(), 4u);
    // The value to store sits in the very register the moves need. If a were copied into p before
    // the value was moved out, the byte stored would be 0xCC, the low byte of a, and the result
    // 0xAACCCC in place of 0xAA42CC.
    Start(0xAABBCC, 0x000042, 0);
    EXPECT_EQ(Run(words), "");
    EXPECT_EQ(Value(reg::A), 0xAA42CCu) << "the value itself, not the copy of a";
    EXPECT_EQ(Value(value.reg), 0x42u);
}

} // namespace
