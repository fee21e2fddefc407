// The local-variable, call-stack and channel-frame views on the simulator engine, over an ELF file whose
// DWARF gives the thread of function 4 a mangled class name, a channel-frame variable and a structure
// local: between threads and inside the thread after it called a subroutine.

#include "ETpuQueriesFixture.h"

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/tests/Dwarf_Builder.h"
#include "engine/debuginfo/tests/Elf_Builder.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/views/ContextFrame.h"
#include "engine/framework/views/LocalVariables.h"
#include "engine/framework/tests/View_Text.h"
#include "engine/framework/views/StackFrame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using view_text::Field;
using view_text::Lines;

using namespace etpu_sim_test;

// Set apart from the thread's four words, so the subroutine gets its own ELF segment and lies
// outside the address range that the DWARF gives to Run.
constexpr uint32_t kSubroutine = 0x1200;
// The call is the thread's first word, so the word after it is both the return address and the
// place where the views are examined.
constexpr uint32_t kAfterCall = kThread + 4;

// Most significant byte first, the order of the target's memory: 0x1200 becomes 00 00 12 00.
std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
        for (int32_t k = 3; k >= 0; --k) {
            bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
        }
    }
    return bytes;
}

// SetUp() writes a source and an ELF file, loads the ELF and fills one channel frame by hand. A
// test then looks at the views at once, with the engine idle, or calls EnterAndCall() first to
// stop inside the thread.
class ETpuDebugViews : public Queries {
protected:
    void SetUp() override {
        Queries::SetUp();
        const std::string source = folder.File("pwm.c");
        std::ofstream(source) << "// pwm\n\nvoid Run(void) {\n    helper();\n}\n";
        const std::string elf = folder.File("pwm.elf");
        ASSERT_TRUE(elf_build::WriteFile(elf, Image(source)));
        // Starts non-zero, so that the 0 checked below can only come from load_code().
        int32_t loaded = 1;
        const std::string shown = CaptureScreen([&] { loaded = t->load_code(elf.c_str()); });
        ASSERT_EQ(loaded, 0) << shown << (t->GetLoadWarning() ? t->GetLoadWarning() : "");
        Prepare();
        // The ELF has code segments only, so the frame's data is written here. The bytes start at
        // frame offset 8: period at 8 (0x09C4 = 2500), four unused bytes, then pt at 0x10 with a =
        // 7 and b = 9. These offsets must agree with the DWARF locations in Image().
        uint8_t values[] = {0, 0, 0x09, 0xC4, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 9}; // period, pt.a, pt.b
        uint8_t faults[sizeof values] = {};
        ASSERT_EQ(t->GetMemMap().vmm_WriteImage(values, sizeof values, Top_ETpu_Target::DATA_SPACE, kBase + 8,
                                                faults),
                  0);
    }
    // The thread calls a subroutine that only returns, then runs on to its end.
    static std::vector<uint8_t> Image(const std::string& source) {
        using namespace dwarf_build;
        Die unit(TAG_COMPILE_UNIT);
        unit.Str(AT_PRODUCER, "ZELT cc 1.0").Name(source).Data4(AT_STMT_LIST, 0);
        unit.Child(Die(TAG_BASE_TYPE).Label("int32").Name("int32").Data1(AT_BYTE_SIZE, 4).Data1(AT_ENCODING, 5));
        Die pair(TAG_STRUCTURE);
        pair.Label("pair").Name("pair").Data1(AT_BYTE_SIZE, 8);
        pair.Child(Die(TAG_MEMBER).Name("a").Type("int32").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(0)));
        pair.Child(Die(TAG_MEMBER).Name("b").Type("int32").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(4)));
        unit.Child(std::move(pair));
        Die period(TAG_VARIABLE);
        // Register 31 stands for the channel frame base: with the frame at 0x200, period is at
        // 0x208. It is a child of the unit, not of Run, which lets the channel-frame view show it
        // without a running thread.
        period.Name("_Pwm_OV613E_period_").Type("int32").Location(Expr().Breg(31, 8));
        period.Block(AT_ETPU_FUNCTIONS, {kFunction});
        unit.Child(std::move(period));
        Die run(TAG_SUBPROGRAM);
        // The high address is exclusive: four words of 4 bytes, the same length as the code
        // segment below.
        run.Name("_Pwm_OV613E_Run_").Flag(AT_EXTERNAL).Data1(AT_DECL_FILE, 1).Addr(AT_LOW_PC, kThread).Addr(AT_HIGH_PC, kThread + 16);
        run.Block(AT_ETPU_FUNCTIONS, {kFunction}).Block(AT_FRAME_BASE, Expr().Reg(31));
        Die pt(TAG_VARIABLE);
        // Relative to Run's frame base, again register 31: 0x200 + 0x10 = 0x210, the address the
        // view prints for pt.
        pt.Name("pt").Type("pair").Location(Expr().Fbreg(0x10));
        run.Child(std::move(pt));
        unit.Child(std::move(run));
        Sections s = Builder().Build(unit);
        LineProgram lines;
        lines.files = {source};
        lines.SetAddress(kThread).AdvanceLine(2).Copy();
        lines.AdvancePc(4).AdvanceLine(1).Copy();
        lines.AdvancePc(12).EndSequence();
        s.line = lines.Build();

        elf_build::Elf elf;
        elf.Add(elf_build::Segment{1, kThread,
                                   Bytes({Assemble(EFMT_E4,
                                                   {EIV_BCC_FALSE, EIV_BCF_FALSE, EIV_JC_CALL, EIV_FLS_FLUSH},
                                                   static_cast<int32_t>(kSubroutine)),
                                          kNopWord, kNopWord, kEndWord})});
        elf.Add(elf_build::Segment{1, kSubroutine,
                                   Bytes({Assemble(EFMT_D3, {EIV_RD_RETURN, EIV_FLS_FLUSH, EIV_END_NIL})})});
        elf.AddDwarf2(s);
        return elf.Build();
    }
    // Steps the thread of channel 9 until it is back from its call.
    void EnterAndCall() {
        Hsr(kChannel, 3);
        // The PC alone is not enough: the engine must also be running a thread. The limit of 100
        // steps ends the loop if the thread never gets there, and the check on the PC then reports
        // it.
        for (int32_t i = 0; i < 100 && !(t->vtt_GetPC() == static_cast<int32_t>(kAfterCall) &&
                                         t->Engine().state == ME_RUNNING);
             ++i) {
            Step();
        }
        ASSERT_EQ(t->vtt_GetPC(), static_cast<int32_t>(kAfterCall));
        ASSERT_EQ(t->vtt_GetReturnAddress(), static_cast<int32_t>(kAfterCall));
    }
};

TEST_F(ETpuDebugViews, BetweenThreadsOnlyTheChannelFrameHasAContext) {
    LocalVariables& locals = *t->GetLocalVariables();
    ContextFrame& frame = t->GetContextFrame();
    Partner_View depth2;
    depth2.flags = 2u << 4; // expansion depth field 2: the members too
    // The last two arguments are the first and last line wanted, both included: 0 to 1 gives the
    // message and one empty line.
    EXPECT_EQ(Lines(locals, depth2, 0, 1),
              (std::vector<std::string>{"No context found: no ETPU function active", ""}));
    Symbol* visible[4] = {};
    int32_t count = -1;
    EXPECT_EQ(CollectVisibleLocals(*t, manager, visible, 4, count), 0);
    EXPECT_EQ(count, 0) << "an idle engine has no locals";

    Partner_View channel;
    // For this view the flags carry the channel number, where the locals view reads an expansion
    // depth from bit 4 up.
    channel.flags = kChannel;
    EXPECT_EQ(Lines(frame, channel, 0, 2),
              (std::vector<std::string>{"ETPU class Pwm [cfsr 0x4] channel context @ 0x200",
                                        Field("period", "= 2500\t0x9c4"), ""}));
    Partner_View unused;
    unused.flags = 5;
    const std::string none = "Un-initialized or invalid channel function number or channel frame base address";
    // Each requested line repeats the message; there is no heading followed by empty lines.
    EXPECT_EQ(Lines(frame, unused, 0, 3), (std::vector<std::string>(4, none)));
}

TEST_F(ETpuDebugViews, InsideTheThreadTheLocalsAndOneFrame) {
    EnterAndCall();
    LocalVariables& locals = *t->GetLocalVariables();
    Partner_View depth2;
    depth2.flags = 2u << 4; // expansion depth field 2: the members too
    // The class name comes out of the mangled symbol: _Pwm_OV613E_Run_ is shown as Pwm::Run, and
    // the frame variable is qualified the same way. A structure shows its address, its members
    // their values.
    EXPECT_EQ(Lines(locals, depth2, 0, 5),
              (std::vector<std::string>{"ETPU class thread/method Pwm::Run [CFSR = 0x4]",
                                        Field("Pwm::period", "= 2500\t0x9c4"), Field("pt", "= 0x210"),
                                        Field(" pt.a", "= 7\t0x7"), Field(" pt.b", "= 9\t0x9"), ""}));
    Partner_View depth1;
    depth1.flags = 1u << 4;
    EXPECT_EQ(Lines(locals, depth1, 2, 3), (std::vector<std::string>{Field("pt", "= 0x210"), ""}))
        << "field 1: the structure line alone";

    Symbol* visible[4] = {};
    int32_t count = -1;
    EXPECT_EQ(CollectVisibleLocals(*t, manager, visible, 4, count), 0);
    // Structure members are not symbols of their own, so pt counts once. The names stay mangled
    // here, unlike in the view. Stopping on a wrong count keeps the lines below from reading unset
    // entries.
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(visible[0]->m_name, "_Pwm_OV613E_period_");
    EXPECT_STREQ(visible[1]->m_name, "pt");

    // The call stack: the current function, and no caller an eTPU could walk to.
    ASSERT_EQ(t->GetStackFrame(), nullptr) << "the target type has no call-stack window";
    // Built directly by the test, since the target offers none.
    StackFrame stack(manager, t->GetTargetIndex(), 0);
    const std::vector<std::string> calls = Lines(stack, Partner_View{}, 0, 1);
    EXPECT_EQ(calls[0], "_Pwm_OV613E_Run_() in " + folder.File("pwm.c") +
                            " at line 4, address = 0x1004, frame = 0x200, ");
    EXPECT_EQ(calls[1], "");

    // The channel frame does not follow the thread's locals.
    Partner_View channel;
    channel.flags = kChannel;
    EXPECT_EQ(Lines(t->GetContextFrame(), channel, 1, 1), (std::vector<std::string>{Field("period", "= 2500\t0x9c4")}));
}

} // namespace
