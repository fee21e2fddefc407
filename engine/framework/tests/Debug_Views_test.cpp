// The local-variable, call-stack and channel-frame views: on an eTPU target with debug information built
// as DWARF 2 and read by the DWARF reader, between threads and inside one; on a CPU32-type target with
// three nested calls whose stack the test lays; and the enumeration the engine library shares.

#include "common/Target_Type.h"
#include "engine/debuginfo/Dwarf2Parser.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Dwarf_Builder.h"
#include "engine/framework/views/ContextFrame.h"
#include "engine/framework/views/LocalVariables.h"
#include "engine/framework/views/StackFrame.h"

#include "Eval_Target.h"
#include "View_Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using view_text::Field;
using view_text::Lines;

using namespace dwarf_build;
using eval_target::Eval_Target;

// A target that walks its stack as a 68000 frame chain: the saved frame pointer at the frame, the
// return address above it.
class Stack_Target : public Eval_Target {
public:
    using Eval_Target::Eval_Target;
    int32_t vtt_GetReturnAddress() override { return returnAddress; }
    // Reads the saved frame pointer from space 6, the space Lay writes to. A frame whose four
    // bytes would pass the end of the map gives NO_ADDRESS, as does a target with walks off.
    int32_t vtt_GetFramePointerAt(uint32_t, uint32_t frame) override {
        return walks && frame + 4 <= eval_target::Space_Map::SIZE ? static_cast<int32_t>(Map().Get(6, frame, 4))
                                                         : NO_ADDRESS;
    }
    // One step of the walk needs eight readable bytes, the saved frame pointer and the return
    // address. With the stack CallStack lays, frame 0x7000 yields callerFrame 0x7100 and address
    // 0x1150. On refusal both output parameters keep their old values.
    int32_t vtt_GetCallerFrame(uint32_t frame, uint32_t& callerFrame, uint32_t& address) override {
        if (!walks || frame + 8 > eval_target::Space_Map::SIZE)
            return NO_ADDRESS;
        callerFrame = Map().Get(6, frame, 4);
        address = Map().Get(6, frame + 4, 4);
        return static_cast<int32_t>(address);
    }
    bool vtt_IsFreeRunning(bool) override { return freeRunning; }
    int32_t returnAddress = NO_ADDRESS;
    bool freeRunning = false;
    bool walks = true; // false: as an eTPU, which knows no caller's frame
};

// The two creators are set after UseEvalTargets so that add_target builds a Stack_Target for these
// classes. Make depends on it: its dynamic_cast to a reference throws for an object of another
// type.
void UseStackTargets(Top_Obj_Mgr& manager) {
    eval_target::UseEvalTargets(manager);
    for (const auto& [targetClass, kind] : {std::pair{TARGET_CLASS_SIM32, target_kind::SIM32},
                                            std::pair{TARGET_CLASS_ETPU_SIM, target_kind::ETPU_SIM}}) {
        // A lambda cannot capture a structured binding before C++20, hence the plain copy. It is
        // captured by value because the creator is called long after this loop has ended.
        const int32_t windowKind = kind;
        manager.GetTargetFactory().SetCreator(targetClass, [windowKind](Top_Obj_Mgr& m, const Target_Request& r) {
            return std::make_unique<Stack_Target>(m, r.slot, windowKind, r.subType);
        });
    }
}

// Turns a register name into its row by a linear search up to REGISTER_TERMINATOR; -1 means that
// no row has the name. The row is not yet the register id: the tests pass it through
// GetRegisterIdFromRow to index the target's registers, while a register variable stores the row
// itself as its location.
int32_t RowOf(const char* name) {
    for (int32_t row = 0; row < REGISTER_TERMINATOR; ++row)
        if (std::string(GetRegisterNameFromRow(row)) == name)
            return row;
    return -1;
}

Die Var(uint32_t tag, const std::string& name, const std::string& type, const std::vector<uint8_t>& location) {
    Die v(tag);
    v.Name(name).Type(type).Location(location);
    return v;
}

// Function 3, a mangled class thread whose frame base is the channel base register, with a structure
// local; a channel variable of its class; function 4 unmangled. Channel 3's frame is at 0x100.
Die EtpuUnit() {
    Die unit(TAG_COMPILE_UNIT);
    unit.Str(AT_PRODUCER, "ZELT cc 1.0").Name("etpu.c");
    unit.Child(Die(TAG_BASE_TYPE).Label("int32").Name("int32").Data1(AT_BYTE_SIZE, 4).Data1(AT_ENCODING, 5));
    Die pair(TAG_STRUCTURE);
    // Two int32 members at offsets 0 and 4 fill the eight bytes. With pt at 0x110 they are read at
    // 0x110 and 0x114.
    pair.Label("pair").Name("pair").Data1(AT_BYTE_SIZE, 8);
    pair.Child(Die(TAG_MEMBER).Name("a").Type("int32").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(0)));
    pair.Child(Die(TAG_MEMBER).Name("b").Type("int32").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(4)));
    unit.Child(std::move(pair));

    // The location is register 31 plus 8, so for a channel frame at 0x100 the value is at 0x108.
    // The variable is a child of the unit, not of Run, and is tied to the thread by the function
    // number 3 that both carry.
    Die period = Var(TAG_VARIABLE, "_Pwm_OV613E_period_", "int32", Expr().Breg(31, 8));
    period.Block(AT_ETPU_FUNCTIONS, {3});
    Die run(TAG_SUBPROGRAM);
    run.Name("_Pwm_OV613E_Run_").Flag(AT_EXTERNAL).Addr(AT_LOW_PC, 0x400).Addr(AT_HIGH_PC, 0x480);
    run.Block(AT_ETPU_FUNCTIONS, {3}).Block(AT_FRAME_BASE, Expr().Reg(31));
    unit.Child(std::move(period));
    // Fbreg counts from the function's frame base, here register 31: 0x100 + 0x10 = 0x110.
    run.Child(Var(TAG_VARIABLE, "pt", "pair", Expr().Fbreg(0x10)));
    unit.Child(std::move(run));

    Die width = Var(TAG_VARIABLE, "width", "int32", Expr().Breg(31, 0));
    width.Block(AT_ETPU_FUNCTIONS, {4});
    Die plain(TAG_SUBPROGRAM);
    plain.Name("Plain").Flag(AT_EXTERNAL).Addr(AT_LOW_PC, 0x480).Addr(AT_HIGH_PC, 0x4C0);
    plain.Block(AT_ETPU_FUNCTIONS, {4}).Block(AT_FRAME_BASE, Expr().Reg(31));
    // Unlike period, width is nested in its function, which gives the channel frame view the other
    // placement of a channel variable to find.
    plain.Child(std::move(width));
    unit.Child(std::move(plain));
    return unit;
}

class DebugViews : public testing::Test {
protected:
    void SetUp() override { UseStackTargets(manager); }

    Stack_Target& Make(int32_t windowKind, int32_t subType = 0) {
        const int32_t slot = manager.add_target(windowKind, subType, "T");
        EXPECT_GE(slot, 0);
        return dynamic_cast<Stack_Target&>(*manager.GetTarget(slot));
    }
    // Builds the debug sections in memory, parses them into the target's own symbol tables and
    // then seeds the channels and data memory to match the locations in EtpuUnit. The target is
    // left between threads; a test that wants to be inside one sets the program counter, the
    // serviced channel and the base register itself.
    Stack_Target& Etpu() {
        Stack_Target& t = Make(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1);
        const Sections s = Builder().Build(EtpuUnit());
        Dwarf2Parser parser(t, t.GetSymbolTables());
        parser.SetAbbrevSection(s.abbrev.data(), static_cast<uint32_t>(s.abbrev.size()));
        parser.SetInfoSection(s.info.data(), static_cast<uint32_t>(s.info.size()));
        parser.SetLineSection(nullptr, 0);
        parser.SetExecutablePath("");
        // Parse reports success with 1, whereas add_target returns a slot and CollectVisibleLocals
        // returns 0.
        EXPECT_EQ(parser.Parse(), 1) << (t.GetLoadWarning() ? t.GetLoadWarning() : "");
        t.walks = false;
        // The first number is the channel's function, the second its frame in units of eight
        // bytes: 0x20 * 8 = 0x100 and 0x30 * 8 = 0x180.
        t.channels[3] = {3, 0x20}; // frame at 0x100
        t.channels[4] = {4, 0x30}; // frame at 0x180
        // Channel data goes to space 5, while the CPU32 stack uses space 6. The arguments are
        // space, address, value and size, and each address is the channel's frame plus the offset
        // in the variable's location expression.
        t.Map().Put(5, 0x108, 2500, 4); // period
        t.Map().Put(5, 0x110, 7, 4);    // pt.a
        t.Map().Put(5, 0x114, 9, 4);    // pt.b
        t.Map().Put(5, 0x180, 33, 4);   // width
        return t;
    }

    Top_Obj_Mgr manager;
};

TEST_F(DebugViews, AnEtpuTargetBetweenThreadsAndInsideOne) {
    Stack_Target& t = Etpu();
    LocalVariables& locals = *t.GetLocalVariables();
    ContextFrame frame(manager, t.GetTargetIndex(), ContextFrame::KIND);

    Partner_View depth2;
    depth2.flags = 3u << 4; // expansion depth field 2: one level of members
    EXPECT_EQ(Lines(locals, depth2, 0, 1),
              (std::vector<std::string>{"No context found: no ETPU function active", ""}));
    EXPECT_EQ(Lines(locals, depth2, 1, 2), (std::vector<std::string>{"", ""})) << "line 0 only";

    Partner_View channel3;
    // For this view the flags carry the channel number, where LocalVariables takes its expansion
    // depth from them.
    channel3.flags = 3;
    const std::vector<std::string> channelFrame = Lines(frame, channel3, 0, 3);
    EXPECT_EQ(channelFrame, (std::vector<std::string>{"ETPU class Pwm [cfsr 0x3] channel context @ 0x100",
                                                      Field("period", "= 2500\t0x9c4"), "", ""}))
        << "the channel's frame does not depend on the engine being busy";
    Partner_View channel4;
    channel4.flags = 4;
    EXPECT_EQ(Lines(frame, channel4, 0, 1)[0], "ETPU function Plain [0x4] channel context @ 0x180");
    Partner_View channel5;
    channel5.flags = 5;
    const std::string none = "Un-initialized or invalid channel function number or channel frame base address";
    EXPECT_EQ(Lines(frame, channel5, 2, 4), (std::vector<std::string>{none, none, none}));
    EXPECT_STREQ(frame.vtp_GetTitle(channel5), " Channel Frame:    Channel 5 @ 5");

    // Inside the thread of channel 3.
    t.idle = false;
    // These settings must agree: 0x410 lies in Run's range 0x400 to 0x480, and CHAN_BASE holds
    // channel 3's frame, from which both period and pt are located.
    t.servicedChannel = 3;
    t.pc = 0x410;
    t.registers[GetRegisterIdFromRow(RowOf("CHAN_BASE"))] = 0x100;
    const std::vector<std::string> inside = Lines(locals, depth2, 0, 6);
    EXPECT_EQ(inside, (std::vector<std::string>{"ETPU class thread/method Pwm::Run [CFSR = 0x3]",
                                                Field("Pwm::period", "= 2500\t0x9c4"),
                                                Field("pt", "= 0x110"), Field(" pt.a", "= 7\t0x7"),
                                                Field(" pt.b", "= 9\t0x9"), "", ""}));
    // A window scrolled down gets only its own lines, and the list stops at the last line asked for.
    EXPECT_EQ(Lines(locals, depth2, 2, 3), (std::vector<std::string>(inside.begin() + 2, inside.begin() + 4)));

    Symbol* visible[8] = {};
    int32_t count = -1;
    // The result holds symbols, not display lines, so pt counts once although the view expands it
    // into three lines. Names are the raw mangled ones. The channel variable comes before the
    // function's local, as in the view.
    EXPECT_EQ(CollectVisibleLocals(t, manager, visible, 8, count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(visible[0]->m_name, "_Pwm_OV613E_period_");
    EXPECT_STREQ(visible[1]->m_name, "pt");
    EXPECT_EQ(CollectVisibleLocals(t, manager, visible, 1, count), 1) << "the maximum was reached";
    EXPECT_EQ(count, 1);

    // The call stack of an eTPU target: at most the current function, while the return address is valid.
    EXPECT_EQ(t.GetStackFrame(), nullptr) << "its target type has no call-stack window";
    // The view is built by hand because the target offers none. The return address 0x490 set below
    // lies in Plain, yet Plain gets no line: a valid return address only enables the view, and
    // finding the caller would need walks.
    StackFrame stack(manager, t.GetTargetIndex(), 0);
    EXPECT_EQ(Lines(stack, Partner_View{}, 0, 1), (std::vector<std::string>{"Call stack unavailable", ""}));
    t.returnAddress = 0x490;
    const std::vector<std::string> calls = Lines(stack, Partner_View{}, 0, 2);
    EXPECT_EQ(calls[0], "_Pwm_OV613E_Run_() in etpu.c at line 0, address = 0x410, frame = 0x100, ");
    EXPECT_EQ(calls[1], "") << "the caller's frame cannot be walked";
}

// Three nested calls of a CPU32-type target: main calls outer, outer calls inner. Each frame holds the
// caller's frame pointer and, above it, the return address.
class CallStack : public DebugViews {
protected:
    // The base SetUp has to run first, since it installs the creators that Make uses. The rest
    // builds the scopes, then the stack memory, then the registers, all describing one moment:
    // execution stopped in inner's nested block.
    void SetUp() override {
        DebugViews::SetUp();
        Stack_Target& made = Make(target_kind::SIM32);
        t = &made;
        SymbolTableManager& symbols = t->GetSymbolTables();
        SymbolTable* file = symbols.AddTable("calls.c");
        // Must exist before the first call of Variable, which copies this pointer into each symbol
        // it makes.
        word = new SymbolType(KIND_SINT32);
        word->m_size = 4;
        file->AddType(word);
        main = Function(*file, "main", 0x1000, 0x1100);
        outer = Function(*file, "outer", 0x1100, 0x1200);
        inner = Function(*file, "inner", 0x1200, 0x1300);
        main->AddLocal(Variable("total", -4));
        // Parameters start at frame + 8, above the saved frame pointer and the return address of
        // four bytes each; locals have negative offsets.
        outer->AddParameter(Variable("count", 8));
        auto* held = Variable("held", RowOf("D3"));
        // With this flag set, m_location is a register row and no longer an offset from the frame
        // pointer.
        held->m_isRegister = 1;
        outer->AddLocal(held);
        inner->AddLocal(Variable("step", -4));
        auto* block = new ScopeBlock();
        // The block covers 0x1240 to 0x1280, inside inner's range. The program counter 0x1250
        // falls within it, which makes nested and LIMIT visible together with step.
        block->SetStartAddr(0x1240);
        block->SetEndAddr(0x1280);
        inner->AddChild(block);
        block->m_parent = inner;
        block->AddLocal(Variable("nested", -8));
        // A constant with a value and no location, which the view prints without the equals sign
        // of a variable read from the target.
        auto* limit = new Symbol("LIMIT", 0, new SymbolValue(KIND_UINT32, 10));
        block->AddLocal(limit);
        for (uint32_t line = 0; line < 3; ++line)
            file->AddLine(10 * (line + 1), 0x1000 + 0x100 * line, 0, false);
        file->AddLine(25, 0x1210, 0, false);

        // inner's frame 0x7000 -> outer's 0x7100 -> main's 0x7200 -> the start-up code's 0x7300.
        Lay(0x7000, 0x7100, 0x1150);
        Lay(0x7100, 0x7200, 0x1050);
        // The return address 0x0F00 lies below main, the lowest function, so no scope is found for
        // it and the list ends after main.
        Lay(0x7200, 0x7300, 0x0F00);
        t->Map().Put(6, 0x7000 - 4, 5, 4);  // step
        t->Map().Put(6, 0x7000 - 8, 6, 4);  // nested
        t->Map().Put(6, 0x7100 + 8, 3, 4);  // count
        t->Map().Put(6, 0x7200 - 4, 99, 4); // total
        t->registers[GetRegisterIdFromRow(RowOf("D3"))] = 77;
        // The live registers repeat what is laid for inner: frame 0x7000, with return address
        // 0x1150 as stored at 0x7004. A test that moves to another function changes them to that
        // function's frame.
        t->pc = 0x1250;
        t->framePointer = 0x7000;
        t->returnAddress = 0x1150;
    }
    // The scope's entry and start are equal here, as are its end and exit. A later test moves only
    // the start, to get an address that belongs to the function but lies outside its range.
    ScopeBlock* Function(SymbolTable& file, const char* name, uint32_t start, uint32_t end) {
        auto* symbol = new Symbol(name, 0);
        symbol->m_location = static_cast<int32_t>(start);
        symbol->m_isAbsolute = 1;
        ScopeBlock* scope = file.AddFunctionScope(symbol);
        scope->SetEntryAddr(start);
        scope->SetStartAddr(start);
        scope->SetEndAddr(end);
        scope->SetExitAddr(end);
        return scope;
    }
    Symbol* Variable(const char* name, int32_t location) {
        auto* s = new Symbol(name, 0);
        s->m_type = word;
        s->m_location = location;
        return s;
    }
    void Lay(uint32_t frame, uint32_t caller, uint32_t back) {
        t->Map().Put(6, frame, caller, 4);
        t->Map().Put(6, frame + 4, back, 4);
    }

    Stack_Target* t = nullptr;
    SymbolType* word = nullptr;
    ScopeBlock* main = nullptr;
    ScopeBlock* outer = nullptr;
    ScopeBlock* inner = nullptr;
};

TEST_F(CallStack, FramesLinesAndTheirContexts) {
    StackFrame& stack = *t->GetStackFrame();
    EXPECT_EQ(Lines(stack, Partner_View{}, 0, 3),
              (std::vector<std::string>{"inner() in calls.c at line 25, address = 0x1250, frame = 0x7000, ",
                                        "outer() in calls.c at line 20, address = 0x1150, frame = 0x7100, ",
                                        "main() in calls.c at line 10, address = 0x1050, frame = 0x7200, ",
                                        ""}))
        << "the start-up code has no scope";
    EXPECT_EQ(Lines(stack, Partner_View{}, 2, 2),
              (std::vector<std::string>{"main() in calls.c at line 10, address = 0x1050, frame = 0x7200, "}));
    EXPECT_EQ(stack.vtp_GetCurrentLine(Partner_View{}), 0);
    // The line count is 100 although only three frames are on the stack; the lines past the last
    // frame are blank.
    EXPECT_EQ(stack.vtp_GetLineCount(Partner_View{}), 100);

    // Each line gives the code address and frame that select its function, the same pair
    // SetContext takes. Lines without a frame, past the end or negative, give all ones in both
    // fields. hasTime is preset to 1 to show that the call clears it.
    const struct {
        int32_t line;
        uint32_t code;
        uint32_t frame;
    } rows[] = {{0, 0x1250, 0x7000}, {1, 0x1150, 0x7100}, {2, 0x1050, 0x7200}, {3, 0xFFFFFFFF, 0xFFFFFFFF},
                {-1, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& row : rows) {
        Line_Context context;
        context.hasTime = 1;
        EXPECT_EQ(stack.vtp_GetLineContext(Partner_View{}, row.line, context), 0);
        EXPECT_EQ(context.codeAddress, row.code) << row.line;
        EXPECT_EQ(context.frame, row.frame) << row.line;
        EXPECT_EQ(context.hasTime, 0);
    }

    // The laid stack and the program counter are still intact, but a missing return address alone
    // makes the whole list unavailable.
    t->returnAddress = Top_Target::NO_ADDRESS;
    EXPECT_EQ(Lines(stack, Partner_View{}, 0, 1), (std::vector<std::string>{"Call stack unavailable", ""}))
        << "a target that cannot walk shows no frame without a return address";
}

TEST_F(CallStack, LocalsOfTheCurrentSelectedAndLockedFrames) {
    LocalVariables& locals = *t->GetLocalVariables();
    Partner_View view;
    view.flags = 1u << 4;
    // The function's own locals come first, then those of the nested block around the program
    // counter.
    EXPECT_EQ(Lines(locals, view, 0, 4),
              (std::vector<std::string>{"Function inner() in calls.c", Field("step", "= 5\t0x5"),
                                        Field("nested", "= 6\t0x6"), Field("LIMIT", "10\t0xa"), ""}));
    EXPECT_STREQ(locals.vtp_GetTitle(view), "Local Variable Window - Automatic Tracking");
    EXPECT_TRUE(locals.vtp_IsViewInScope(view, 0));
    EXPECT_EQ(locals.vtp_GetContextLine(view), -3);

    // outer selected through its call-stack line: its register variable belongs to another frame.
    t->SetContext(0x1150, 0x7100);
    EXPECT_EQ(Lines(locals, view, 0, 3),
              (std::vector<std::string>{"Function outer() in calls.c", Field("count", "= 3\t0x3"),
                                        Field("held", "= UNAVAILABLE"), ""}));
    // Clears the selection, so that the checks below follow the current frame again.
    t->SetContext(-1, -1);

    // Locked on outer's frame while it is on the stack, then after it was popped.
    Partner_View lockedView = view;
    // The lock is a pair of code address and frame, added to the flags without losing the depth
    // bits. The frame tells one call of outer from another, which the address could not do.
    lockedView.flags |= LocalVariables::FLAG_LOCKED;
    lockedView.lockedAddress = 0x1150;
    lockedView.lockedFrame = 0x7100;
    EXPECT_TRUE(locals.IsLockedContextValid(lockedView));
    EXPECT_EQ(Lines(locals, lockedView, 0, 0),
              (std::vector<std::string>{"Locked context outer() [0x7100] in calls.c"}));
    EXPECT_STREQ(locals.vtp_GetTitle(lockedView), "Local Variable Window - Locked");
    EXPECT_FALSE(locals.vtp_IsViewInScope(lockedView, 0)) << "the current frame is inner's";
    EXPECT_FALSE(locals.vtp_IsViewInScope(lockedView, 1));
    EXPECT_EQ(locals.vtp_GetContextLine(lockedView), 0);

    // Simulates the return from inner and outer by moving all three values to main's frame. Frame
    // 0x7100 is then no longer reached from 0x7200, which ends the lock's validity although the
    // memory still holds outer's data.
    t->pc = 0x1050; // back in main
    t->framePointer = 0x7200;
    t->returnAddress = 0x0F00;
    EXPECT_FALSE(locals.IsLockedContextValid(lockedView));
    EXPECT_TRUE(locals.vtp_IsViewInScope(lockedView, 1));
    EXPECT_FALSE(locals.vtp_IsViewInScope(lockedView, 2));
    EXPECT_EQ(Lines(locals, lockedView, 0, 3),
              (std::vector<std::string>{"Locked context outer() [0x7100] invalid",
                                        "Displaying current function main() in calls.c",
                                        Field("total", "= 99\t0x63"), ""}));

    // A register variable of the current frame is read.
    t->pc = 0x1150;
    t->framePointer = 0x7100;
    EXPECT_EQ(Lines(locals, view, 2, 2), (std::vector<std::string>{Field("held", "= 77\t0x4d\t[register D3]")}));

    // Outside every scope, and outside the scope's own range.
    t->pc = 0x3000;
    EXPECT_EQ(Lines(locals, view, 0, 1), (std::vector<std::string>{"No context found at address 0x3000.", ""}));
    // Only the start moves; the entry stays at 0x1200. The address 0x1210 therefore still leads to
    // inner but lies before its range, a different message from 0x3000, which is beyond every
    // function.
    inner->SetStartAddr(0x1220);
    t->pc = 0x1210;
    EXPECT_EQ(Lines(locals, view, 0, 1),
              (std::vector<std::string>{"Function inner() in calls.c, scope invalid", ""}));
}

TEST_F(CallStack, AFreeRunningTargetShowsItsTextOnLineZeroOnly) {
    t->freeRunning = true;
    LocalVariables& locals = *t->GetLocalVariables();
    EXPECT_EQ(Lines(locals, Partner_View{}, 0, 1),
              (std::vector<std::string>{"Unavailable: target is free-running and preemtive update is disabled", ""}));
    EXPECT_EQ(Lines(locals, Partner_View{}, 1, 2), (std::vector<std::string>{"", ""}));
    Symbol* visible[4] = {};
    int32_t count = -1;
    // A result of 1 here means that nothing could be collected, not that the array was full; count
    // is set to 0 rather than left at -1.
    EXPECT_EQ(CollectVisibleLocals(*t, manager, visible, 4, count), 1);
    EXPECT_EQ(count, 0);
}

TEST_F(CallStack, TheViewsVariablesAreCollectedAndLongNamesStayInTheirLines) {
    Symbol* visible[8] = {};
    int32_t count = -1;
    EXPECT_EQ(CollectVisibleLocals(*t, manager, visible, 8, count), 0);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(visible[i]->m_name);
    EXPECT_EQ(names, (std::vector<std::string>{"step", "nested", "LIMIT"}));

    // A name and a file path far longer than a line are cut at the line's width.
    const std::string longName(600, 'n');
    inner->AddLocal(Variable(longName.c_str(), -12));
    auto* table = const_cast<SymbolTable*>(t->GetSymbolTables().FileTable(0));
    const std::string longPath(1000, 'p');
    char* path = new char[longPath.size() + 1];
    std::snprintf(path, longPath.size() + 1, "%s", longPath.c_str());
    table->SetFileName(path);
    const std::vector<std::string> lines = Lines(*t->GetLocalVariables(), Partner_View{}, 0, 2);
    EXPECT_EQ(lines[0], ("Function inner() in " + longPath).substr(0, LocalVariables::LINE_WIDTH));
    // The name column is 40 characters wide: a longer name is cut there so that the value still
    // fits on the line.
    EXPECT_EQ(lines[2], longName.substr(0, 40) + "= 0\t0x0");
    const std::vector<std::string> calls = Lines(*t->GetStackFrame(), Partner_View{}, 0, 0);
    EXPECT_EQ(calls[0], ("inner() in " + longPath).substr(0, StackFrame::LINE_WIDTH));
}

} // namespace
