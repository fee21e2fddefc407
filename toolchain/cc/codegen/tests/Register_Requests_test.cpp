// Register requests on operand stacks built by hand: what each returns, which live operand it moves
// out of the way and where to, the moves written, the messages and the "ERROR: " lines; parking of
// register variables in the scratchpad models and their reload; constants into registers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/codegen/tests/Operand_Test_Support.h"

namespace {

using namespace codegen;
using codegen_test::Node;
using codegen_test::RegName;
using Log = std::vector<std::string>;
using Request = std::function<int32_t(IntermediateNodeCodeGenAction&)>;

// Adds nothing to the operand fixture; it names the suite and serves as the base of Parking.
class Requests : public codegen_test::Operand_Test {};

// Each row builds a stack, makes one request and compares four things: the register returned,
// where the operands now sit, the trace of moves and error lines, and the message numbers.
// Checking all four shows that a successful relocation stays silent and that a failed request
// leaves the operands where they were.
TEST_F(Requests, EachRequestRelocatesTheFirstLiveOperandInItsTargetsAndReportsOnlyWhatItCannotGet) {
    // The defaults describe a plain signed 24-bit temporary. variable marks an operand whose
    // register belongs to a register variable, which a request must not move.
    struct Operand {
        int32_t reg;
        int32_t raw = RT_S24;
        int32_t memoryClass = 0;
        bool variable = false;
    };
    struct Row {
        const char* name;
        std::vector<Operand> stack;
        // Claimed without an operand behind them. A request can relocate an operand but has
        // nothing to move for these, so they stay busy throughout the row.
        std::vector<int32_t> busy;
        Request request;
        // The register obtained, or -1 when the request fails. Some lambdas return -2 for a right
        // register with a wrong in-use flag, so that the two failures stay apart.
        int32_t result;
        // Registers of the operands from the bottom of the stack to the top, the same order as in
        // stack.
        Log regsAfter;
        Log trace;
        Log messages;
    };
    // In the first row diob and p are both held, and the bottom operand is in diob. It moves to a,
    // the first free temporary, giving "move a<-diob" and the result diob. In the immediate row a
    // and sr are held as well, so the operand in sr goes to erta. Where nothing can move, the row
    // expects -1 and a message. The 510 then 511 row shows two messages for one request: first the
    // missing temporary for the move, then the missing load register.
    const std::vector<Row> rows = {
        {"load: the lowest of p and diob goes to a",
         {{reg::DIOB}, {reg::P}},
         {},
         [](auto& g) { return RequestLoadRegister(g, nullptr); },
         reg::DIOB,
         {"a", "p"},
         {"move a<-diob"},
         {}},
        {"load: a 32-bit value stays, 511",
         {{reg::DIOB, RT_S32}, {reg::P, RT_U32}},
         {},
         [](auto& g) { return RequestLoadRegister(g, nullptr); },
         -1,
         {"diob", "p"},
         {"ERROR: no load registers available"},
         {"511"}},
        {"load: a 32-bit value computed into a register moves",
         {{reg::DIOB, RT_S32}, {reg::P, RT_U32, 5}},
         {},
         [](auto& g) { return RequestLoadRegister(g, nullptr); },
         reg::P,
         {"diob", "a"},
         {"move a<-p"},
         {}},
        {"load: a register variable never moves",
         {{reg::P, RT_S24, 0, true}, {reg::DIOB}},
         {},
         [](auto& g) { return RequestLoadRegister(g, nullptr); },
         reg::DIOB,
         {"p", "a"},
         {"move a<-diob"},
         {}},
        {"load: the index first",
         {{reg::P}},
         {},
         [](auto& g) { return RequestLoadRegister(g, nullptr, true); },
         reg::DIOB,
         {"p"},
         {},
         {}},
        {"load: no temporary for the move, 510 then 511",
         {{reg::DIOB}, {reg::P}},
         {reg::A, reg::SR, reg::ERTA, reg::ERTB, reg::B, reg::C, reg::D, reg::MACH, reg::MACL},
         [](auto& g) { return RequestLoadRegister(g, nullptr); },
         -1,
         {"diob", "p"},
         {"ERROR: no temporary registers left", "ERROR: no load registers available"},
         {"510", "511"}},
        {"store: already in p_31_24",
         {{reg::P_31_24}},
         {},
         [](auto& g) { return RequestStoreRegister(g, nullptr, reg::P_31_24); },
         reg::P_31_24,
         {"p_31_24"},
         {},
         {}},
        {"store: a value in a goes to p",
         {{reg::A}},
         {},
         [](auto& g) { return RequestStoreRegister(g, nullptr, reg::A); },
         reg::P,
         {"a"},
         {"move p<-a"},
         {}},
        {"store: diob wanted, its operand moves out first",
         {{reg::DIOB}, {reg::A}},
         {reg::P},
         [](auto& g) { return RequestStoreRegister(g, nullptr, reg::A, false, true); },
         reg::DIOB,
         {"sr", "a"},
         {"move sr<-diob", "move diob<-a"},
         {}},
        {"store: the value itself is never moved away",
         {{reg::P}, {reg::DIOB, RT_S24, 0, true}},
         {},
         [](auto& g) { return RequestStoreRegister(g, nullptr, reg::P, false, true); },
         -1,
         {"p", "diob"},
         {"ERROR: no store registers available"},
         {"512"}},
        {"immediate: the first class-1 operand moves",
         {{reg::SR}, {reg::A}, {reg::DIOB}, {reg::P}},
         {},
         [](auto& g) { return RequestImmediateRegister(g, nullptr); },
         reg::SR,
         {"erta", "a", "diob", "p"},
         {"move erta<-sr"},
         {}},
        {"free a: free, taken",
         {},
         {},
         [](auto& g) { return FreeRegisterA(g, nullptr); },
         reg::A,
         {},
         {},
         {}},
        {"free a: its operand moves and a is left free",
         {{reg::A}},
         {},
         [](auto& g) {
             // a must come back free, not claimed, when an operand was moved out of it, so the
             // flag is read after the call and turns a wrong state into -2.
             const int32_t r = FreeRegisterA(g, nullptr);
             return g.Registers().InUse(reg::A) ? -2 : r;
         },
         reg::A,
         {"sr"},
         {"move sr<-a"},
         {}},
        {"free a: a register variable holds it, 513",
         {{reg::A, RT_S24, 0, true}},
         {},
         [](auto& g) { return FreeRegisterA(g, nullptr); },
         -1,
         {"a"},
         {"ERROR: cannot free 'a' register; no temporary registers available"},
         {"513"}},
        {"B bus: two operands, the second from the top moves",
         {{reg::SR}, {reg::A}},
         {reg::P, reg::DIOB},
         [](auto& g) { return RequestBBusSourceRegister(g, nullptr); },
         reg::SR,
         {"erta", "a"},
         {"move erta<-sr"},
         {}},
        {"B bus: below the top two first",
         {{reg::P}, {reg::SR}, {reg::A}},
         {reg::DIOB},
         [](auto& g) { return RequestBBusSourceRegister(g, nullptr); },
         reg::P,
         {"erta", "sr", "a"},
         {"move erta<-p"},
         {}},
        {"B bus: the top operand is never moved, 514",
         {{reg::SR, RT_S24, 0, true}, {reg::A}},
         {reg::P, reg::DIOB},
         [](auto& g) { return RequestBBusSourceRegister(g, nullptr); },
         -1,
         {"sr", "a"},
         {"ERROR: no B bus source registers available"},
         {"514"}},
        {"B bus: the value moved in",
         {{reg::B}},
         {},
         [](auto& g) { return MoveToBBusSource(g, nullptr, reg::B); },
         reg::SR,
         {"b"},
         {"move sr<-b"},
         {}},
        {"index: the operand in diob moves",
         {{reg::DIOB}},
         {},
         [](auto& g) { return RequestIndexRegister(g, nullptr); },
         reg::DIOB,
         {"a"},
         {"move a<-diob"},
         {}},
        {"index: a register variable in diob, 515",
         {{reg::DIOB, RT_S24, 0, true}},
         {},
         [](auto& g) { return RequestIndexRegister(g, nullptr); },
         -1,
         {"diob"},
         {"ERROR: no index registers available"},
         {"515"}},
        {"p: its operand moves",
         {{reg::P}},
         {},
         [](auto& g) { return RequestRegisterP(g, nullptr); },
         reg::P,
         {"a"},
         {"move a<-p"},
         {}},
        {"p: a part of p moves too",
         {{reg::P_15_8, RT_U8}},
         {},
         [](auto& g) { return RequestRegisterP(g, nullptr); },
         reg::P,
         {"a"},
         {"move a<-p_15_8"},
         {}},
        {"mac: the operand in macl moves, mach is left",
         {{reg::MACL}},
         {},
         [](auto& g) {
             // The row's result is the in-use flag of macl after the call: 0 shows that the move
             // also released the register.
             FreeMacRegisters(g, nullptr);
             return g.Registers().InUse(reg::MACL) ? 1 : 0;
         },
         0,
         {"a"},
         {"move a<-macl"},
         {}},
        {"mac: held by a register variable operand, 510",
         {{reg::MACH, RT_S24, 0, true}},
         {},
         [](auto& g) {
             // A register variable holds mach, so it cannot be emptied and its flag stays 1. This
             // shortage reports 510 without an error line in the trace, unlike most of the
             // failures above.
             FreeMacRegisters(g, nullptr);
             return g.Registers().InUse(reg::MACH) ? 1 : 0;
         },
         1,
         {"mach"},
         {},
         {"510"}},
        {"specific: a view of p, its operand moves and p stays taken",
         {{reg::P}},
         {},
         [](auto& g) {
             // Asking for a view of p empties the whole of p, and p must then be held for the
             // caller. The view's own id is returned, not that of p.
             const int32_t r = RequestSpecificRegister(g, nullptr, reg::P_15_8);
             return g.Registers().InUse(reg::P) ? r : -2;
         },
         reg::P_15_8,
         {"a"},
         {"move a<-p"},
         {}},
        {"specific: free, taken",
         {},
         {},
         [](auto& g) {
             // A free tracked register is claimed by the request itself; otherwise a later
             // allocation could hand out c a second time.
             const int32_t r = RequestSpecificRegister(g, nullptr, reg::C);
             return g.Registers().InUse(reg::C) ? r : -2;
         },
         reg::C,
         {},
         {},
         {}},
        {"specific: untracked, given as it is",
         {},
         {},
         [](auto& g) { return RequestSpecificRegister(g, nullptr, reg::TCR1); },
         reg::TCR1,
         {},
         {},
         {}},
        {"specific: held by a register variable, 510 with the id",
         {{reg::A, RT_S24, 0, true}},
         {},
         [](auto& g) { return RequestSpecificRegister(g, nullptr, reg::A); },
         -1,
         {"a"},
         {"ERROR: requested temp register 2 not available"},
         {"510"}},
        {"temporary: the stack model never parks",
         {},
         {reg::A, reg::SR, reg::ERTA, reg::ERTB, reg::B, reg::C, reg::D, reg::MACH, reg::MACL, reg::P,
          reg::DIOB},
         [](auto& g) { return RequestTempRegister(g, nullptr); },
         -1,
         {},
         {},
         {}},
    };
    // All expectations are soft, so one wrong row does not hide the ones after it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        for (const Operand& o : row.stack)
            Live(o.reg, o.raw, o.memoryClass, o.variable);
        Busy({});
        // Claimed directly in the allocator after the operands are in place, so the request finds
        // them busy but sees no operand in them.
        for (int32_t id : row.busy)
            registers.Claim(id);
        // Runs first, because the three comparisons below read the state and the output that the
        // request leaves.
        EXPECT_EQ(row.request(*visitor), row.result);
        EXPECT_EQ(Regs(), row.regsAfter);
        EXPECT_EQ(Trace(), row.trace);
        EXPECT_EQ(Messages(), row.messages) << console;
    }
}

// Both requests report number 511 but with different texts, so the number alone does not tell
// which kind of register ran out. Register variables in diob and p make both fail, as neither
// operand may move.
TEST_F(Requests, MessagesOfShortagesCarryTheirTexts) {
    Live(reg::DIOB, RT_S24, 0, true);
    Live(reg::P, RT_S24, 0, true);
    RequestLoadRegister(*visitor, nullptr);
    RequestRegisterP(*visitor, nullptr);
    EXPECT_NE(console.find("[511] no load registers available"), std::string::npos) << console;
    EXPECT_NE(console.find("[511] no 8/16-bit load/store registers available"), std::string::npos) << console;
    EXPECT_EQ(Trace(), (Log{"ERROR: no load registers available",
                            "ERROR: no 8/16-bit load/store registers available"}));
}

// Here the variable is known only through the scope, not through an operand on the stack. That is
// the difference from the 515 row: with no live operand in diob the register can be lent, at the
// price of a warning.
TEST_F(Requests, DiobOfARegisterVariableInScopeIsLentForAnIndexWithAWarningAndNotReleased) {
    ScopeBlock outer, inner;
    // The variable lives in the outer block while the code is in the inner one, so it is found
    // only if the search climbs through the parents.
    inner.m_parent = &outer;
    auto* pointer = new Symbol("cursor", 0);
    // Both fields are needed for the search: the flag marks a register variable, and the location
    // then holds the register id.
    pointer->m_isRegister = 1;
    pointer->m_location = reg::DIOB;
    outer.AddLocal(pointer);
    visitor->currentScope = &inner;
    // Stands for the variable's own claim. The log is cleared right after it, so that what it
    // holds later comes from the request and the release alone.
    registers.Claim(reg::DIOB);
    registers.log.clear();
    EXPECT_EQ(RequestIndexRegister(*visitor, nullptr), reg::DIOB);
    EXPECT_EQ(Messages(), Log{"W960"});
    EXPECT_NE(
        console.find("although the diob register is assigned to a named register variable, it must be used "
                     "for an indirect memory access which may conflict with its intended use"),
        std::string::npos);
    // The release must leave diob busy, because it still belongs to the variable. Freeing it would
    // let the next allocation overwrite the variable's value.
    ReleaseIndexRegister(*visitor);
    EXPECT_TRUE(registers.InUse(reg::DIOB));
    EXPECT_EQ(registers.log, Log{}) << "neither taken nor freed";
    // The search starts in the inner block and returns the outer block's symbol; for a register
    // that no variable holds it returns null.
    EXPECT_EQ(FindRegisterVariableInScope(&inner, reg::DIOB), pointer);
    EXPECT_EQ(FindRegisterVariableInScope(&inner, reg::A), nullptr);

    // Without the variable, the index is released.
    visitor->currentScope = nullptr;
    // With no scope there is no variable to protect, so the same call now frees diob as it would
    // any index register.
    ReleaseIndexRegister(*visitor);
    EXPECT_FALSE(registers.InUse(reg::DIOB));
}

// The type decides the mask and the value decides the kind of register. For U8, 0x1FF & 0xFF gives
// 0xFF; for S16, 0x12345 becomes 0x2345; _Bool keeps the lowest bit, so 3 becomes 1. A 32-bit
// constant is loaded in two pieces: 0x12345678 puts 0x12 into p_31_24 and 0x345678 into p.
TEST_F(Requests, ConstantsGoToTheirRegisterMaskedToTheirType) {
    // The register expected tells which path was taken: erta for a plain temporary, diob for an
    // immediate register, p for 32 bits. 0x1234 and 0x800000 go the first way, 0x123456 and -5 the
    // second.
    struct Row {
        const char* name;
        int32_t raw;
        int32_t constant;
        int32_t reg;
        Log trace;
    };
    // a and sr busy: a temporary is erta, an immediate register diob.
    const Row rows[] = {
        {"0x800000 of S24 in a plain temporary",
         RT_S24,
         0x800000,
         reg::ERTA,
         {"call LoadConstant erta 0x800000"}},
        {"0x123456 of S24 in an immediate register",
         RT_S24,
         0x123456,
         reg::DIOB,
         {"call LoadConstant diob 0x123456"}},
        {"-5 of S24 in an immediate register, 24 bits",
         RT_S24,
         -5,
         reg::DIOB,
         {"call LoadConstant diob 0xFFFFFB"}},
        {"0x123456 of a pointer", RT_POINTER, 0x123456, reg::DIOB, {"call LoadConstant diob 0x123456"}},
        {"0x1234 of S24 in a temporary", RT_S24, 0x1234, reg::ERTA, {"call LoadConstant erta 0x1234"}},
        {"0x1FF of U8 masked", RT_U8, 0x1FF, reg::ERTA, {"call LoadConstant erta 0xFF"}},
        {"0x12345 of S16 masked", RT_S16, 0x12345, reg::ERTA, {"call LoadConstant erta 0x2345"}},
        {"3 of _Bool", RT_BOOL, 3, reg::ERTA, {"call LoadConstant erta 0x1"}},
        {"-1 of S32: 0xFF on top",
         RT_S32,
         -1,
         reg::P,
         {"call LoadConstant p_31_24 0xFF", "call LoadConstant p 0xFFFFFF"}},
        {"0x12345678 of U32",
         RT_U32,
         0x12345678,
         reg::P,
         {"call LoadConstant p_31_24 0x12", "call LoadConstant p 0x345678"}},
        {"0x00FFFFFF of S32: 0 on top",
         RT_S32,
         0xFFFFFF,
         reg::P,
         {"call LoadConstant p_31_24 0x0", "call LoadConstant p 0xFFFFFF"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        // With a and sr out of reach the two kinds of request give different answers. If they were
        // free, both would begin with a and the rows could not tell them apart.
        Busy({reg::A, reg::SR});
        CodeGenOperand& c = visitor->Push(nullptr);
        c.isConstant = 1;
        c.constant = row.constant;
        c.rawType = row.raw;
        LoadConstantToRegister(*visitor, nullptr, c);
        EXPECT_EQ(c.reg, row.reg);
        // The operand itself records that its constant now sits in a register, beside the register
        // id.
        EXPECT_EQ(c.constantLoaded, 1);
        EXPECT_TRUE(registers.InUse(row.reg == reg::P ? reg::P : row.reg));
        EXPECT_EQ(Trace(), row.trace);
    }
    // With the output closed nothing is loaded, and the register is still given.
    Fresh();
    // Closing the output must suppress the load but not the bookkeeping: the operand still gets a
    // register, here a, since nothing is busy after Fresh.
    visitor->out.SetFile(nullptr);
    CodeGenOperand& c = visitor->Push(nullptr);
    c.constant = 7;
    LoadConstantToRegister(*visitor, nullptr, c);
    EXPECT_EQ(c.reg, reg::A);
    // The file is attached again before the trace is read; the empty trace then shows that the
    // load was dropped and not merely delayed.
    visitor->out.SetFile(object);
    EXPECT_EQ(Trace(), Log{});
}

// A function with register variables, a statement and a node inside it that asks for a temporary.
class Parking : public Requests {
protected:
    // Builds a small function whose statement has the shape x = y + constant, turns on the
    // scratchpad model and leaves no temporary free, so that a request from inside the statement
    // has to park something.
    void SetUp() override {
        Requests::SetUp();
        // The old tree goes first because it holds a raw pointer to the scope that the next line
        // replaces.
        function.reset();
        scope = std::make_unique<ScopeBlock>();
        // Parking needs a scratchpad model; in the stack model the same request just answers -1,
        // as the last test shows.
        helper.settings.globalScratchpad = true;
        function.reset(
            Node(IN_FUNCTION, 0,
                 {Node(IN_STATEMENT, 1,
                       {Node(IN_SEQUENCE_POINT, 2,
                             {Node(IN_ASSIGNMENT, 3,
                                   {Node(IN_SYMBOL, 4),
                                    Node(IN_ADD_OP, 5, {Node(IN_SYMBOL, 6), Node(IN_CONST, 7)})})})})}));
        function->SetScope(scope.get());
        // The sequence point is where parked registers are recorded and where they are reloaded
        // when the node completes.
        sequence = static_cast<IntermediateNode*>(function->FirstChild()->FirstChild());
        // The add node, second child of the assignment. A request made for it has to climb to the
        // sequence point to find the statement it belongs to.
        asking = static_cast<IntermediateNode*>(sequence->FirstChild()->FirstChild()->Next());
        // No temporary stays free, not even one, or the request would take it and never reach the
        // parking rules.
        AllTemporariesBusyBut({});
    }
    // Declares a register variable in the function's scope without claiming its register. The
    // order of calls matters: among equally good victims the function's order decides.
    Symbol* Variable(const char* name, int32_t r) {
        auto* s = new Symbol(name, 0);
        s->m_isRegister = 1;
        s->m_location = r;
        scope->AddLocal(s);
        return s;
    }
    // The statement uses the variable.
    void Uses(Symbol* s) { sequence->FirstChild()->FirstChild()->symbol = s; }
    // Lists the statement's parked registers, each with the symbol of the slot that holds its
    // value. An empty list means there is nothing to reload.
    Log Parked() {
        Log out;
        // Reads through the const overload of Code, so that looking at the list cannot alter the
        // node.
        const Cc_Code_Fields& code = std::as_const(*sequence).Code();
        for (int32_t i = 0; i < code.borrowedCount; ++i)
            out.push_back(RegName(code.borrowedRegisters[i]) + " " +
                          codegen_test::Sym(code.borrowedVariables[i]));
        return out;
    }
    // Only the records of the parking symbols.
    Log TraceWithoutOtherDefs() {
        Log out;
        // An rfind limited to position 0 is a test for the prefix. Definitions of other symbols
        // are dropped, while every other kind of record is kept, so an unexpected move or call
        // still fails the comparison.
        for (const std::string& item : Trace())
            if (item.rfind("def ", 0) != 0 || item.find("__temp_sym_") != std::string::npos)
                out.push_back(item);
        return out;
    }

    std::unique_ptr<IntermediateNode> function;
    std::unique_ptr<ScopeBlock> scope;
    // These two point into the tree owned by function and are valid until it is replaced.
    IntermediateNode* sequence = nullptr;
    IntermediateNode* asking = nullptr;
};

// The simplest parking. diob can be written to memory directly, so one slot and one write are
// enough, and one read brings it back.
TEST_F(Parking, ADiobVariableTakesOneSlotAndIsReloadedAtTheStatementsEnd) {
    Variable("kept", reg::DIOB);
    // The variable's own register is handed out once its value has been saved to the slot.
    EXPECT_EQ(RequestTempRegister(*visitor, asking), reg::DIOB);
    EXPECT_EQ(TraceWithoutOtherDefs(), (Log{"call AllocateFrameSlot __temp_sym_pd_0 0", "def __temp_sym_pd_0",
                                            "call AccessVariable 3 diob __temp_sym_pd_0 @0 write"}));
    EXPECT_EQ(Parked(), Log{"diob __temp_sym_pd_0"});
    EXPECT_EQ(visitor->Parking().counter, 1);

    // The stream is flushed and its position noted, so that the output of the completion can be
    // separated from that of the request.
    std::fflush(object);
    const long before = std::ftell(object);
    // Plays the part of the code that borrowed diob and has finished with it. Completing the
    // statement must then claim it again for the variable.
    registers.Free(reg::DIOB);
    visitor->CompleteNode(sequence);
    EXPECT_TRUE(registers.InUse(reg::DIOB));
    const std::string all = Object();
    // Only the text after the noted position is traced: a single read of the same slot.
    EXPECT_EQ(codegen_test::Trace(all.substr(static_cast<size_t>(before))),
              Log{"call AccessVariable 3 diob __temp_sym_pd_0 @0 read"});
    EXPECT_EQ(Parked(), Log{}) << "the list is emptied";
}

// A register other than diob reaches memory through diob, so diob's value has to be saved around
// the transfer. That explains the second slot: diob's value at offset 0, the victim's at offset 4.
TEST_F(Parking, AnotherVictimTakesTwoSlotsAndDiobIsKept) {
    // The statement uses this variable, so diob cannot be lent although it would be the first
    // choice.
    Symbol* used = Variable("used", reg::DIOB);
    Uses(used);
    Variable("counter", reg::C);
    Variable("offset", reg::A);
    // diob's variable is used: a, a B-bus source, goes before c.
    EXPECT_EQ(RequestTempRegister(*visitor, asking), reg::A);
    // The steps depend on their order: diob is saved, a is moved into diob and written, and diob
    // is read back last. Moving a into diob before the save would lose the variable in diob. Both
    // symbols carry number 0, as they belong to one parking.
    EXPECT_EQ(TraceWithoutOtherDefs(),
              (Log{"call AllocateFrameSlot __temp_sym_pd_0 0", "def __temp_sym_pd_0",
                   "call AccessVariable 3 diob __temp_sym_pd_0 @0 write",
                   "call AllocateFrameSlot __temp_sym_rv_0 4", "def __temp_sym_rv_0", "move diob<-a",
                   "call AccessVariable 3 diob __temp_sym_rv_0 @4 write",
                   "call AccessVariable 3 diob __temp_sym_pd_0 @0 read"}));
    // diob is not listed, because its value was already restored within the request; only a is
    // still owed a reload.
    EXPECT_EQ(Parked(), Log{"a __temp_sym_rv_0"});

    // The statement's value was left in a: it moves out before a comes back; diob keeps its value.
    std::fflush(object);
    const long before = std::ftell(object);
    // Gives the statement's value somewhere to go. It sits in a, which is about to receive the
    // variable's value again.
    registers.Free(reg::SR);
    CodeGenOperand& value = visitor->Push(sequence);
    value.reg = reg::A;
    value.inRegister = 1;
    visitor->CompleteNode(sequence);
    // The operand itself was updated, so its later users look in sr and not in a.
    EXPECT_EQ(value.reg, reg::SR);
    EXPECT_TRUE(registers.InUse(reg::A));
    const std::string all = Object();
    // The value leaves a first, and then the transfer runs in reverse through diob: save diob,
    // read the slot of a, move it into a, restore diob. Reloading before the first move would
    // overwrite the statement's result.
    EXPECT_EQ(codegen_test::Trace(all.substr(static_cast<size_t>(before))),
              (Log{"move sr<-a", "call AccessVariable 3 diob __temp_sym_pd_0 @0 write",
                   "call AccessVariable 3 diob __temp_sym_rv_0 @4 read", "move a<-diob",
                   "call AccessVariable 3 diob __temp_sym_pd_0 @0 read"}));
}

// The busy flags cannot tell the two variables apart here, so the second request relies on the
// statement's list to know that sr is already lent.
TEST_F(Parking, TwoParkingsInOneStatementTakeTwoRegistersAndTheCounterRunsOn) {
    Variable("first", reg::SR);
    Variable("second", reg::A);
    const int32_t one = RequestTempRegister(*visitor, asking);
    const int32_t two = RequestTempRegister(*visitor, asking);
    EXPECT_EQ(one, reg::SR);
    EXPECT_EQ(two, reg::A) << "the register parked first is not handed out again";
    EXPECT_EQ(Parked(), (Log{"sr __temp_sym_rv_0", "a __temp_sym_rv_1"}));
    // No variable left: erta, as the statement leaves it alone; then ertb; then none.
    EXPECT_EQ(RequestTempRegister(*visitor, asking), reg::ERTA);
    // Once the variables are used up, erta and ertb are parked in turn, and the fifth request
    // finds nothing left.
    EXPECT_EQ(RequestTempRegister(*visitor, asking), reg::ERTB);
    EXPECT_EQ(RequestTempRegister(*visitor, asking), -1);
    // Four parkings succeeded, two variables and then erta and ertb. The refused request uses up
    // no number, and the numbers keep the slot symbols distinct.
    EXPECT_EQ(visitor->Parking().counter, 4);
}

// Each row offers a set of variables and names the one that must give way. With c and ertb, ertb
// wins although c was declared first, since it is both a compact source and a compact destination.
// With macl, d and b, macl is passed over and d comes before b by declaration order; d is a
// compact source only, so it gains no preference.
TEST_F(Parking, TheVictimRulesPreferBBusThenCompactRegistersAndSkipWhatTheStatementNeeds) {
    struct Row {
        const char* name;
        // Registers of the variables in the order they are declared.
        std::vector<int32_t> variables;
        int32_t used; // index of the variable the statement uses, -1 none
        // Makes the asking node a function call, which rules out erta and ertb as a last resort;
        // with mach alone left, the answer is -1.
        bool call;
        int32_t victim;
    };
    const Row rows[] = {
        {"diob first", {reg::C, reg::A, reg::DIOB}, -1, false, reg::DIOB},
        {"a B-bus source next", {reg::C, reg::SR}, -1, false, reg::SR},
        {"a compact source and destination before any other", {reg::C, reg::ERTB}, -1, false, reg::ERTB},
        {"any but mac, in the function's order", {reg::MACL, reg::D, reg::B}, -1, false, reg::D},
        {"the used one is skipped", {reg::SR, reg::A}, 0, false, reg::A},
        {"any but mac", {reg::MACH, reg::C}, -1, false, reg::C},
        {"mac only: erta", {reg::MACH, reg::MACL}, -1, false, reg::ERTA},
        {"a call keeps erta and ertb", {reg::MACH}, -1, true, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Variables and parked registers of one row must not be candidates in the next.
        Fresh();
        std::vector<Symbol*> symbols;
        for (int32_t r : row.variables)
            symbols.push_back(Variable("v", r));
        if (row.used >= 0)
            Uses(symbols[static_cast<size_t>(row.used)]);
        if (row.call) {
            // The node already in the tree is changed in place, so its path up to the sequence
            // point stays the same.
            asking->kind = IN_FUNCTION_CALL;
            asking->rawType = RT_S24;
        }
        EXPECT_EQ(RequestTempRegister(*visitor, asking), row.victim);
    }
}

// Being the register of a variable is not enough to be lent: the operands on the stack are checked
// too. Saving the variable would not preserve the temporary that lives in the same register.
TEST_F(Parking, ARegisterHoldingALiveOperandIsNotLent) {
    // The variable of an ended block shares its register with a live temporary.
    Variable("ended", reg::DIOB);
    Variable("kept", reg::C);
    CodeGenOperand& live = visitor->Push(sequence);
    live.reg = reg::DIOB;
    live.inRegister = 1;
    // diob would be the first choice by rank, but the live operand excludes it, so c is parked
    // instead.
    EXPECT_EQ(RequestTempRegister(*visitor, asking), reg::C);
    // Nor erta when a live operand sits in it.
    Fresh();
    CodeGenOperand& inErta = visitor->Push(sequence);
    inErta.reg = reg::ERTA;
    // The same check applies to the last resort: erta is passed over and ertb is taken.
    EXPECT_EQ(RequestTempRegister(*visitor, asking), reg::ERTB);
}

// The list in the node has a fixed size, and a parking that could not be recorded would never be
// reloaded.
TEST_F(Parking, AFullParkListParksNoMore) {
    Variable("kept", reg::DIOB);
    // Only the count is raised; the entries behind it are not filled in.
    sequence->Code().borrowedCount = Cc_Code_Fields::LIST_SIZE;
    EXPECT_EQ(RequestTempRegister(*visitor, asking), -1);
    // The refusal comes before anything is written, so no slot is allocated and no store is left
    // without a reload.
    EXPECT_EQ(Trace(), Log{});
    // Back to 0, so that nothing later walks entries that were never set.
    sequence->Code().borrowedCount = 0;
}

// Two conditions are tested separately: a sequence point above the asking node, and at least one
// of the two scratchpad settings.
TEST_F(Parking, NoParkingOutsideAStatementOrInTheStackModel) {
    Variable("kept", reg::DIOB);
    EXPECT_EQ(RequestTempRegister(*visitor, function.get()), -1) << "no sequence point above";
    helper.settings.globalScratchpad = false;
    EXPECT_EQ(RequestTempRegister(*visitor, asking), -1);
    // The engine scratchpad alone is sufficient; the global one is still off.
    helper.settings.engineScratchpad = true;
    EXPECT_EQ(RequestTempRegister(*visitor, asking), reg::DIOB);
    // Three records make one parking of diob: the slot, its definition and the write. The two
    // refused requests before it therefore left nothing in the output.
    EXPECT_EQ(Trace().size(), 3u);
}

} // namespace
