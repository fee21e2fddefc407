// The call-stack and local-variable views on the cross compiler's program of three nested calls
// (view_calls.c) loaded into the simulated CPU32, stopped in the innermost block with the frames that
// the calls leave laid on the stack by the test.

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/views/LocalVariables.h"
#include "engine/framework/views/StackFrame.h"

#include "Cpu32_Eval_Target.h"
#include "View_Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using view_text::Field;
using view_text::Lines;

// Source lines of view_calls.c.
constexpr uint32_t kNestedLine = 10; // doubled = nested;
// Like the line above, these follow the layout of view_calls.c; adding or removing a line there
// shifts them.
constexpr uint32_t kCallsInner = 17;
constexpr uint32_t kCallsMiddle = 22;

// The frames lie 0x100 bytes apart, which leaves room for locals below each frame address and for
// the saved frame and return address from it upwards.
constexpr uint32_t kInnerFrame = 0x8000;
constexpr uint32_t kMiddleFrame = 0x8100;
constexpr uint32_t kOuterFrame = 0x8200;

// Lower-case and without padding, because the result is compared with the view's text character by
// character.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

class ViewsElf : public cpu32_eval::Cpu32_Elf {
protected:
    ViewsElf() : Cpu32_Elf("view_calls.elf") {}
    void SetUp() override {
        Cpu32_Elf::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // asked for here before the CPU is used.
        if (HasFatalFailure()) {
            return;
        }
        SymbolTableManager& symbols = cpu().GetSymbolTables();
        ASSERT_GT(symbols.CountTables(), 0);
        table = symbols.FindTableByAddress(Entry("inner"));
        ASSERT_NE(table, nullptr);
        file = table->GetFileName();
        uint32_t addresses[4] = {};
        // A line may have several code addresses; the first one found serves as the stop address.
        ASSERT_GE(table->LineToAddresses(kNestedLine, addresses, 4, false), 1);
        stopped = addresses[0];
        // The return addresses are searched for in the loaded code instead of being written down,
        // so they stay right when the program is compiled to other addresses.
        backInMiddle = AfterCallOf("middle", "inner");
        backInOuter = AfterCallOf("outer", "middle");

        // inner's frame -> middle's -> outer's, whose return address leads out of the program.
        Lay(kInnerFrame, kMiddleFrame, backInMiddle);
        Lay(kMiddleFrame, kOuterFrame, backInOuter);
        Lay(kOuterFrame, 0, 0);
        Put(kInnerFrame - 4, 6);    // doubled
        Put(kInnerFrame - 8, 46);   // nested
        Put(kMiddleFrame - 4, 51);  // result
        Put(kOuterFrame - 4, 99);   // total
        cpu().pc = static_cast<int32_t>(stopped);
        cpu().framePointer = kInnerFrame;
    }
    uint32_t Entry(const char* function) {
        // A function that returns a value cannot use ASSERT, so a missing scope is recorded as a
        // failure and 0 is returned.
        ScopeBlock* scope = cpu().GetSymbolTables().FindScopeByName(function);
        EXPECT_NE(scope, nullptr) << function;
        return scope ? scope->m_entryAddr : 0;
    }
    // The address after the caller's jsr to the callee, as the call leaves it on the stack.
    uint32_t AfterCallOf(const char* caller, const char* callee) {
        ScopeBlock* scope = cpu().GetSymbolTables().FindScopeByName(caller);
        EXPECT_NE(scope, nullptr) << caller;
        const uint32_t target = Entry(callee);
        // Instructions are aligned to two bytes, hence the step. A jsr with an absolute long
        // address is the word 0x4EB9 followed by four address bytes, six in all, so a call at
        // 0x1000 returns to 0x1006. The bound keeps the whole instruction within the caller.
        for (uint32_t at = scope ? scope->m_entryAddr : 0; scope && at + 6 <= scope->m_endAddr; at += 2) {
            if ((static_cast<uint32_t>(cpu().Long(at)) >> 16) == 0x4EB9 &&
                static_cast<uint32_t>(cpu().Long(at + 2)) == target) {
                return at + 6;
            }
        }
        ADD_FAILURE() << caller << " does not call " << callee;
        return 0;
    }
    void Put(uint32_t address, uint32_t value) {
        // The CPU is big-endian, so the highest byte goes to the lowest address.
        uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        uint8_t faults[4] = {};
        ASSERT_EQ(cpu().GetMemMap().vmm_WriteImage(bytes, 4, 6, address, faults), 0);
    }
    // A frame address holds the caller's frame pointer, and the return address lies four bytes
    // above it.
    void Lay(uint32_t frame, uint32_t caller, uint32_t back) {
        Put(frame, caller);
        Put(frame + 4, back);
    }
    // The closing comma and space belong to the expected text.
    std::string Frame(const char* function, uint32_t line, uint32_t address, uint32_t frame) {
        return std::string(function) + "() in " + file + " at line " + std::to_string(line) +
               ", address = " + Hex(address) + ", frame = " + Hex(frame) + ", ";
    }

    const SymbolTable* table = nullptr;
    std::string file;
    uint32_t stopped = 0;
    uint32_t backInMiddle = 0;
    uint32_t backInOuter = 0;
};

TEST_F(ViewsElf, ThreeFramesWithTheirLinesAndContexts) {
    EXPECT_NE(file.find("view_calls.c"), std::string::npos) << file;
    StackFrame& stack = *cpu().GetStackFrame();
    // Four lines are asked for and three frames exist, so the last comes back empty. The callers
    // show their return addresses, which still belong to the source line of the call because the
    // result is stored there after the return.
    EXPECT_EQ(Lines(stack, Partner_View{}, 0, 3),
              (std::vector<std::string>{Frame("inner", kNestedLine, stopped, kInnerFrame),
                                        Frame("middle", kCallsInner, backInMiddle, kMiddleFrame),
                                        Frame("outer", kCallsMiddle, backInOuter, kOuterFrame), ""}))
        << "the start-up address has no scope";
    Line_Context context;
    EXPECT_EQ(stack.vtp_GetLineContext(Partner_View{}, 1, context), 0);
    EXPECT_EQ(context.codeAddress, backInMiddle);
    EXPECT_EQ(context.frame, kMiddleFrame);
}

TEST_F(ViewsElf, LocalsOfTheCurrentSelectedAndLockedFrames) {
    LocalVariables& locals = *cpu().GetLocalVariables();
    Partner_View view;
    view.flags = 1u << 4;
    // The stop address lies in the nested block, so both that block's variable and the function's
    // own are listed.
    EXPECT_EQ(Lines(locals, view, 0, 3),
              (std::vector<std::string>{"Function inner() in " + file, Field("doubled", "= 6\t0x6"),
                                        Field("nested", "= 46\t0x2e"), ""}));

    // middle selected through its call-stack line: its register variable lives in another frame.
    Line_Context context;
    ASSERT_EQ(cpu().GetStackFrame()->vtp_GetLineContext(Partner_View{}, 1, context), 0);
    cpu().SetContext(static_cast<int32_t>(context.codeAddress), static_cast<int32_t>(context.frame));
    EXPECT_EQ(Lines(locals, view, 0, 3),
              (std::vector<std::string>{"Function middle() in " + file, Field("held", "= UNAVAILABLE"),
                                        Field("result", "= 51\t0x33"), ""}));
    Symbol* visible[8] = {};
    // Starts at -1 so that a count left unwritten cannot pass for a result.
    int32_t count = -1;
    EXPECT_EQ(CollectVisibleLocals(cpu(), manager, visible, 8, count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(visible[0]->m_name, "held");
    EXPECT_STREQ(visible[1]->m_name, "result");
    // Ends the selection of middle before the locked cases begin.
    cpu().SetContext(-1, -1);

    // Locked on inner's frame while it runs, then after inner returned into middle.
    Partner_View locked = view;
    locked.flags |= LocalVariables::FLAG_LOCKED;
    // The lock consists of a code address and a frame together.
    locked.lockedAddress = stopped;
    locked.lockedFrame = kInnerFrame;
    EXPECT_TRUE(locals.IsLockedContextValid(locked));
    EXPECT_EQ(Lines(locals, locked, 0, 0),
              (std::vector<std::string>{"Locked context inner() [0x8000] in " + file}));
    // Only the program counter and frame pointer move, as on a return; inner's bytes stay on the
    // stack, so the lock is not judged invalid because of changed memory.
    cpu().pc = static_cast<int32_t>(backInMiddle);
    cpu().framePointer = kMiddleFrame;
    EXPECT_FALSE(locals.IsLockedContextValid(locked));
    // The view stays in scope although its lock is invalid, because it falls back to the current
    // function.
    EXPECT_TRUE(locals.vtp_IsViewInScope(locked, 1));
    const std::vector<std::string> popped = Lines(locals, locked, 0, 3);
    EXPECT_EQ(popped[0], "Locked context inner() [0x8000] invalid");
    EXPECT_EQ(popped[1], "Displaying current function middle() in " + file);
    // The register's content is not set by this test, so only the 40-column name is compared here;
    // the next check just requires that some value is shown.
    EXPECT_EQ(popped[2].substr(0, 40), Field("held", "")) << "read in its own frame: " << popped[2];
    EXPECT_NE(popped[2], Field("held", "= UNAVAILABLE"));
    EXPECT_EQ(popped[3], Field("result", "= 51\t0x33"));
}

} // namespace
