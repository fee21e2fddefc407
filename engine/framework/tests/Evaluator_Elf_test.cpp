// The expression evaluator from end to end: the cross compiler's CPU32 program (eval_program.c) loaded
// by load_code into a simulated CPU32, its initialised globals read through the value formatter in
// every display format, a write into the image, and a local in the frame the target reports.

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/Symbol_Evaluator.h"
#include "engine/scripting/Settings.h"

#include "Cpu32_Eval_Target.h"
#include "Framework_Fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using fakes::CaptureScreen;

// The tests share two ways to look at the program: Text goes through the evaluator, while Word and
// AddressOf go round it, so one can check the other.
class EvaluatorElf : public cpu32_eval::Cpu32_Elf {
protected:
    EvaluatorElf() : Cpu32_Elf("eval_program.elf") {}
    // Returns what the evaluator left in the buffer, which for a failed expression is its message,
    // so errors are compared as text as well. The status code is handed out only if result is
    // given.
    std::string Text(const char* expression, int32_t format, int32_t* result = nullptr) {
        char buffer[256] = "";
        SymbolValue value;
        const int32_t r =
            Evaluate(value, expression, nullptr, -1, 0, nullptr, buffer, sizeof buffer, format, nullptr,
                     nullptr, cpu(), manager, nullptr, nullptr, 0, nullptr, nullptr, 0);
        if (result)
            *result = r;
        return buffer;
    }
    // Reads the image in space 6 and joins the bytes most significant first: FF FF FF EC becomes
    // 0xFFFFFFEC.
    uint32_t Word(uint32_t address) {
        uint8_t b[4] = {};
        uint8_t faults[4] = {};
        EXPECT_EQ(cpu().GetMemMap().vmm_ReadImage(address, 4, 6, b, faults), 0);
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    }
    uint32_t AddressOf(const char* name) {
        const Symbol* s = cpu().GetSymbolTables().GetGlobalTable()->FindGlobal(name);
        EXPECT_NE(s, nullptr) << name;
        // EXPECT_NE does not end the test, so a missing symbol gives 0 here instead of a null
        // dereference.
        return s ? uint32_t(s->m_location) : 0;
    }
};

TEST_F(EvaluatorElf, TheProgramsInitialValuesInEveryFormat) {
    ASSERT_EQ(cpu().GetTargetType(), 6);
    // Where the string lies depends on how the program was linked, so the expected texts for label
    // are built from the pointer stored in the image.
    const uint32_t text = Word(AddressOf("label"));
    char p[16];
    std::snprintf(p, sizeof p, "0x%x", text);
    const std::string hex = p;
    const std::string dec = std::to_string(text);
    // The columns are formats 0 to 4. Hex follows the width of the object: -20 in table shows
    // 0xffffffec, but -3 in trim shows 0xfffd. The last column adds decimals, except for selected,
    // intake.open and intake.lift.
    const struct {
        const char* expression;
        const char* formats[5];
    } cases[] = {
        {"table[1]", {"-20\t0xffffffec", "-20", "-20", "0xffffffec", "-20.000000"}},
        {"table [ 3 ]", {"40\t0x28", "40", "40", "0x28", "40.000000"}},
        {"intake.duty", {"1234\t0x4d2", "1234", "1234", "0x4d2", "1234.000000"}},
        {"pointer->trim", {"-3\t0xfffd", "-3", "-3", "0xfffd", "-3.000000"}},
        {"selected", {"2\tDRIVE", "DRIVE", "2", "0x2", "2"}},
        {"intake.open", {"5\t0x5", "5", "5", "0x5", "5"}},
        {"intake.lift", {"17\t0x11", "17", "17", "0x11", "17"}},
        {"code", {"65\t'A'", "65 'A'", "65", "0x41", "65.000000"}},
        {"level", {"-300\t0xfed4", "-300", "-300", "0xfed4", "-300.000000"}},
        {"*label", {"112\t'p'", "112 'p'", "112", "0x70", "112.000000"}},
        {"pair_ptr->b", {"8\t0x8", "8", "8", "0x8", "8.000000"}},
        {"pair.a", {"7\t0x7", "7", "7", "0x7", "7.000000"}},
    };
    for (const auto& c : cases)
        for (int32_t format = 0; format < 5; ++format) {
            // Starts nonzero, so the check below passes only if Text stored a 0.
            int32_t result = 1;
            EXPECT_EQ(Text(c.expression, format, &result), c.formats[format])
                << c.expression << " " << format;
            EXPECT_EQ(result, 0) << c.expression << " " << format;
        }

    // The string through its pointer.
    const std::string label[5] = {hex + "\t\"pump\"", hex + " \"pump\"", dec, hex, dec};
    // Formats 0 and 1 add the string; the other three show the bare pointer.
    for (int32_t format = 0; format < 5; ++format)
        EXPECT_EQ(Text("label", format), label[format]) << format;
    SymbolValue value;
    ASSERT_EQ(EvaluateText(value, "label", nullptr, 0, nullptr, nullptr, cpu(), manager), 0);
    const char* string = nullptr;
    uint32_t address = 0;
    ASSERT_EQ(value.GetAddressAndString(address, string), 0);
    EXPECT_EQ(address, text);
    EXPECT_STREQ(string, "pump");

    // Out of the program's reach.
    EXPECT_EQ(Text("table[4]", 0), "Array index out of range");
    EXPECT_EQ(Text("intake.nothing", 0), "Member nothing not found");
    EXPECT_EQ(Text("scratch", 0), "UNAVAILABLE") << "no function is running";
}

TEST_F(EvaluatorElf, AWriteChangesTheImageAndReadsBack) {
    const uint32_t table = AddressOf("table");
    const int32_t value = 99;
    char buffer[64] = "";
    SymbolValue result;
    // Passing a pointer to a value turns the evaluation into a write of that value.
    EXPECT_EQ(EvaluateText(result, "table[2]", buffer, sizeof buffer, &value, nullptr, cpu(), manager), 0);
    // Elements are 4 bytes, so table[2] is at +8, and table[1] at +4 must still hold -20.
    EXPECT_EQ(Word(table + 8), 99u);
    EXPECT_EQ(Word(table + 4), 0xFFFFFFECu) << "the neighbour is untouched";
    EXPECT_EQ(Text("table[2]", 0), "99\t0x63");

    const int32_t trim = -7;
    // Written through the pointer but read back through intake, which shows that both names reach
    // the same storage.
    EXPECT_EQ(EvaluateText(result, "pointer->trim", buffer, sizeof buffer, &trim, nullptr, cpu(), manager),
              0);
    EXPECT_EQ(Text("intake.trim", 2), "-7");
}

TEST_F(EvaluatorElf, ALocalLiesInTheFrameWhileItsFunctionRuns) {
    const SymbolTableManager& symbols = cpu().GetSymbolTables();
    ScopeBlock* compute = symbols.FindScopeByName("compute");
    ASSERT_NE(compute, nullptr);
    // With this frame, scratch lies at 0x8000 - 4 = 0x7ffc.
    const int32_t frame = 0x8000;
    // scratch is at -4 from the frame (DW_OP_breg14 -4): 33 there.
    const uint8_t bytes[4] = {0, 0, 0, 33};
    // vmm_WriteImage takes a non-const buffer, so the constant bytes are copied first.
    uint8_t copy[4];
    std::copy(bytes, bytes + 4, copy);
    uint8_t faults[4] = {};
    ASSERT_EQ(cpu().GetMemMap().vmm_WriteImage(copy, 4, 6, frame - 4, faults), 0);
    cpu().framePointer = frame;
    // The program counter must lie inside compute for its local to be found; the frame pointer
    // alone is not enough.
    cpu().pc = int32_t(compute->m_entryAddr) + 4;
    EXPECT_EQ(Text("scratch", 0), "33\t0x21");
    EXPECT_EQ(Text("&scratch", 0), "0x7ffc (global address, stack-relative variable)");
    // The address follows the frame at the time of asking: 0x8010 - 4 = 0x800c.
    cpu().framePointer = frame + 0x10;
    EXPECT_EQ(Text("&scratch", 0), "0x800c (global address, stack-relative variable)");
    // The frame pointer is still valid here, so it is the program counter alone that makes the
    // local unavailable.
    cpu().pc = int32_t(compute->m_exitAddr) + 2;
    EXPECT_EQ(Text("scratch", 0), "UNAVAILABLE") << "outside the function";
}

} // namespace
