// Loads, addresses and assignments of operands built by hand, by memory class: the calls made with their
// arguments, the register moves written, the resulting operand, and which registers stay busy.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/codegen/Operand_Code.h"
#include "toolchain/cc/codegen/Register_Requests.h"
#include "toolchain/cc/codegen/tests/Operand_Test_Support.h"

namespace {

using namespace codegen;
using codegen_test::Log;
using codegen_test::RegName;

// Lets each test push operands onto the visitor's stack, run one operation on the top of it and
// compare the trace of calls and moves, the register the result ends in, and the registers still
// claimed. The using declarations make the protected helpers public because RunRows and the row
// lambdas are not members. The symbols and types belong to the fixture and are shared by a test's
// rows, while Fresh() renews the state around the visitor between them, so a row must not change a
// shared symbol.
class Operand_Code : public codegen_test::Operand_Test {
public:
    // The rows' setups and checks reach these.
    using Operand_Test::Busy;
    using Operand_Test::BusyRegisters;
    using Operand_Test::Fresh;
    using Operand_Test::Live;
    using Operand_Test::Messages;
    using Operand_Test::Trace;
    using Visitor_Test::console;
    using Visitor_Test::visitor;

    // The three structures lie on either side of the 4-byte limit: 3 and 4 bytes fit a register, 6
    // do not and have to be copied in memory. The location 0x40 is the number to look for in
    // LoadConstant calls in the traces.
    Operand_Code() {
        int8.m_size = 1;
        int16.m_size = 2;
        int24.m_size = 3;
        int32.m_size = 4;
        struct3.m_size = 3;
        struct4.m_size = 4;
        struct6.m_size = 6;
        global.m_isAbsolute = 1;
        global.m_location = 0x40;
        engine.m_isAbsolute = 1;
        // Both flags are set, and the engine flag has to win: the traces expect EngineAddress for
        // this symbol and not a constant.
        engine.m_isEngineRelative = 1;
        engine.m_location = 0x10;
        channel.m_isChannelRelative = 1;
        channel.m_location = 5;
        frame.m_location = 8;
        variable.m_isRegister = 1;
        variable.m_location = reg::A;
    }
    ~Operand_Code() override {
        // The names are string literals, so they are taken away before the symbols' own
        // destructors run after this body.
        for (Symbol* s : {&global, &engine, &channel, &frame, &variable})
            s->m_name = nullptr;
    }
    // An operand of the symbol in memory: the variable itself, or an element indexed by reg.
    CodeGenOperand& InMemory(Symbol* s, int32_t memoryClass, int32_t index, SymbolType* type,
                             int32_t offset = 0) {
        CodeGenOperand& o = visitor->Push(nullptr);
        o.symbol = s;
        o.memoryClass = memoryClass;
        o.inMemory = 1;
        o.reg = index;
        o.type = type;
        o.rawType = RawOf(type);
        o.offset = offset;
        // An index of -1 means none, and the channel base lies outside the tracked range. Neither
        // is claimed, which is why rows that use them start with no busy register.
        if (index >= 0 && index < reg::TRACKED)
            registers.Claim(index);
        return o;
    }
    // A variable reached through its symbol alone.
    CodeGenOperand& Variable(Symbol* s, SymbolType* type) {
        CodeGenOperand& o = visitor->Push(nullptr);
        o.symbol = s;
        o.type = type;
        o.rawType = RawOf(type);
        o.memoryClass = MemoryClassOf(s);
        // A frame variable has no fixed address, so class 4 is marked as still needing one.
        o.needsAddress = MemoryClassOf(s) == 4 ? 1 : 0;
        if (s->m_isRegister) {
            o.reg = s->m_location;
            o.isRegisterVariable = 1;
            // The variable's register is claimed like any other, so a row that leaves it alone
            // lists it as busy afterwards.
            registers.Claim(s->m_location);
        }
        return o;
    }
    int32_t RawOf(const SymbolType* type) const {
        // Types are told apart by address and not by kind, so a type declared inside a test, or
        // null, falls through to RT_S24.
        return type == &int8                                              ? RT_U8
               : type == &int16                                           ? RT_U16
               : type == &int32                                           ? RT_U32
               : type == &struct3 || type == &struct4 || type == &struct6 ? RT_STRUCT_UNION
                                                                          : RT_S24;
    }
    // The register variable's scope, so that its register counts as one.
    void InScope(Symbol* s) {
        // The scope gets a heap symbol of its own and not the fixture's member. Just the register
        // number has to match for the code to see the register as held by a variable.
        auto* copy = new Symbol("held", 0);
        copy->m_isRegister = 1;
        copy->m_location = s->m_location;
        scope.AddLocal(copy);
        visitor->currentScope = &scope;
    }

    SymbolType int8{KIND_UINT8}, int16{KIND_UINT16}, int24{KIND_SINT24}, int32{KIND_UINT32};
    SymbolType struct3{KIND_STRUCT}, struct4{KIND_STRUCT}, struct6{KIND_STRUCT};
    Symbol global{"g", 0}, engine{"e", 0}, channel{"c", 0}, frame{"f", 0}, variable{"r", 0};
    ScopeBlock scope;
};

struct Row {
    const char* name;
    std::function<void(Operand_Code&)> setup;
    Log trace;
    // Compared through RegName, which gives "UNKNOWN" for -1, that is, for an operand in no
    // register.
    std::string result; // the top operand's register afterwards
    // Listed in the order of the register table, not in the order claimed: sr, a, p and then diob
    // come back as diob, p, a, sr.
    Log busy;           // after the operation
    Log messages = {};
};

// Each row on a fresh visitor: the setup builds the stack, the operation runs on its top.
void RunRows(Operand_Code& t, const std::vector<Row>& rows,
             const std::function<void(Operand_Code&)>& operation) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Claims, trace and messages of the previous row would otherwise leak into this one.
        t.Fresh();
        row.setup(t);
        operation(t);
        EXPECT_EQ(t.Trace(), row.trace);
        // The top is read after the operation, so an operation passed in must leave an operand on
        // the stack.
        EXPECT_EQ(RegName(t.visitor->Top().reg), row.result);
        EXPECT_EQ(t.BusyRegisters(), row.busy);
        EXPECT_EQ(t.Messages(), row.messages) << t.console;
    }
}

TEST_F(Operand_Code, LoadOperandByMemoryClass) {
    // An indexed element is loaded in three steps: the base goes into a B-bus register, is added
    // to the index in place, and the load goes through the sum. For g with offset 3 the constant
    // is 0x40 + 3, so the operand's own offset is 0 by the time of the load. Index and base are
    // then given back and just p stays busy. Without an index there is nothing to add, and the
    // variable is read directly.
    const std::vector<Row> rows = {
        {"a global variable",
         [](auto& t) { t.Variable(&t.global, &t.int24); },
         {"call LoadFromMemory g size -1 [class 1 reg UNKNOWN offset 0] at 0"},
         "p",
         {"p"}},
        {"a frame variable",
         [](auto& t) { t.Variable(&t.frame, &t.int24); },
         {"call LoadFrameVariable f size -1 [class 4 reg UNKNOWN offset 0] at 0"},
         "p",
         {"p"}},
        {"a register variable needs no load",
         [](auto& t) { t.Variable(&t.variable, &t.int24); },
         {},
         "a",
         {"a"}},
        {"an element of a global array indexed by diob",
         [](auto& t) { t.InMemory(&t.global, 1, reg::DIOB, &t.int24, 3); },
         {"call LoadConstant sr 0x40 +3 g", "call AluRegisterRegister diob diob sr op 3",
          "call LoadThroughPointer [class 1 reg diob offset 0] size 3 byte -1"},
         "p",
         {"p"}},
        {"an element of an engine array",
         [](auto& t) { t.InMemory(&t.engine, 2, reg::A, &t.int24); },
         {"call EngineAddress sr e +0", "call AluRegisterRegister a a sr op 3",
          "call LoadThroughPointer [class 2 reg a offset 0] size 3 byte -1"},
         "p",
         {"p"}},
        {"an element of a channel array",
         [](auto& t) { t.InMemory(&t.channel, 3, reg::A, &t.int24); },
         {"call ChannelAddress sr c +0", "call AluRegisterRegister a a sr op 3",
          "call LoadThroughPointer [class 3 reg a offset 0] size 3 byte -1"},
         "p",
         {"p"}},
        {"an element of a frame array",
         [](auto& t) { t.InMemory(&t.frame, 4, reg::A, &t.int24); },
         {"call FrameAddress sr f +0", "call AluRegisterRegister a a sr op 3",
          "call LoadThroughPointer [class 4 reg a offset 0] size 3 byte -1"},
         "p",
         {"p"}},
        {"a frame variable without index",
         [](auto& t) { t.InMemory(&t.frame, 4, -1, &t.int24, 4); },
         {"call LoadFrameVariable f size -1 [class 4 reg UNKNOWN offset 4] at 4"},
         "p",
         {"p"}},
        {"a member through a pointer in a",
         [](auto& t) { t.InMemory(nullptr, 5, reg::A, &t.int24, 6); },
         {"call MoveRegister a a op 3 6", "call LoadThroughPointer [class 5 reg a offset 0] size 3 byte -1"},
         "p",
         {"p"}},
        {"a member through a register-variable pointer",
         [](auto& t) {
             // The scope entry changes the outcome. In the row before, a was a temporary and took
             // the offset in place; here it belongs to a variable, so the sum is made in sr and a
             // keeps its value and its claim.
             t.InScope(&t.variable);
             t.InMemory(nullptr, 5, reg::A, &t.int24, 6).isRegisterVariable = 1;
         },
         {"call MoveRegister sr a op 3 6",
          "call LoadThroughPointer [class 5 reg sr offset 0] size 3 byte -1"},
         "p",
         {"p", "a"}},
        {"the channel-base register",
         [](auto& t) { t.InMemory(nullptr, 5, reg::CHAN_BASE, &t.int24, 8); },
         {"call LoadFromMemory - size -1 [class 3 reg chanbase offset 8] at 8"},
         "p",
         {"p"}},
        {"byte 1 of a 3-byte structure in a",
         [](auto& t) { t.InMemory(&t.variable, 6, reg::A, &t.int8, 1); },
         {"move p<-a", "move sr<-p_15_8"},
         "sr",
         {"a", "sr"}},
        {"byte 2 of it",
         [](auto& t) { t.InMemory(&t.variable, 6, reg::A, &t.int8, 2); },
         {"move p<-a", "move sr<-p_7_0"},
         "sr",
         {"a", "sr"}},
        {"a halfword at 1 of it",
         [](auto& t) { t.InMemory(&t.variable, 6, reg::A, &t.int16, 1); },
         {"move p<-a", "move sr<-p_15_0"},
         "sr",
         {"a", "sr"}},
        {"all of it",
         [](auto& t) { t.InMemory(&t.variable, 6, reg::A, &t.int24, 0); },
         {"move sr<-a"},
         "sr",
         {"a", "sr"}},
        {"a part with a live value in p: the value moves out first",
         [](auto& t) {
             // The live value is pushed first so that it lies below the operand being loaded. The
             // part has to pass through p, so p is emptied into sr, and the result, finding sr
             // taken, goes to erta.
             t.Live(reg::P);
             t.InMemory(&t.variable, 6, reg::A, &t.int8, 1);
         },
         {"move sr<-p", "move p<-a", "move erta<-p_15_8"},
         "erta",
         {"a", "sr", "erta"}},
        {"larger than 4 bytes: nothing",
         [](auto& t) { t.InMemory(&t.global, 1, -1, &t.struct6); },
         {},
         "UNKNOWN",
         {}},
        {"no B-bus register: 514",
         [](auto& t) {
             // With these three taken the base is put in erta, which cannot serve as the B-bus
             // side of the add to diob. The load stops with 514, erta is given back, and the
             // operand still has its index in diob.
             t.Busy({reg::SR, reg::A, reg::P});
             t.InMemory(&t.global, 1, reg::DIOB, &t.int24);
         },
         {"call LoadConstant erta 0x40 g"},
         "diob",
         {"diob", "p", "a", "sr"},
         {"514"}},
    };
    RunRows(*this, rows, [](Operand_Code& t) { LoadOperand(*t.visitor, t.visitor->Top(), nullptr); });
}

TEST_F(Operand_Code, ALoadedOperandIsInARegisterAndNoLongerInMemory) {
    CodeGenOperand& o = InMemory(&global, 1, reg::DIOB, &int24, 3);
    // Deliberately different from the node's type, so that RT_S24 below shows that the load took
    // its raw type from the node.
    o.rawType = RT_U8;
    std::unique_ptr<IntermediateNode> node(codegen_test::Node(IN_ARRAY_REF));
    node->rawType = RT_S24;
    node->type = &int24;
    LoadOperand(*visitor, o, node.get());
    EXPECT_EQ(o.inRegister, 1);
    EXPECT_EQ(o.inMemory, 0);
    // The offset went into the address, and left in place it would be added a second time by the
    // next use.
    EXPECT_EQ(o.offset, 0);
    EXPECT_EQ(o.rawType, RT_S24);
    EXPECT_EQ(o.node, node.get());
    EXPECT_EQ(o.type, &int24);
}

TEST_F(Operand_Code, FinalizeAddressByMemoryClass) {
    // Only the address is made here, so no row has a load in its trace. A direct global or frame
    // variable gets a temporary, an index or pointer register is reused for the sum, and the
    // channel base needs no code as long as it may be kept.
    const std::vector<Row> rows = {
        {"a global variable",
         [](auto& t) { t.Variable(&t.global, &t.int24); },
         {"call LoadConstant a 0x40 g"},
         "a",
         {"a"}},
        {"a frame variable",
         [](auto& t) { t.Variable(&t.frame, &t.int24); },
         {"call FrameAddress a f +0"},
         "a",
         {"a"}},
        {"a register variable stays", [](auto& t) { t.Variable(&t.variable, &t.int24); }, {}, "a", {"a"}},
        {"the channel base, kept",
         [](auto& t) { t.InMemory(nullptr, 5, reg::CHAN_BASE, &t.int24, 8); },
         {},
         "UNKNOWN",
         {}},
        {"a pointer with an offset",
         [](auto& t) { t.InMemory(nullptr, 5, reg::SR, &t.int24, 2); },
         {"call MoveRegister sr sr op 3 2"},
         "sr",
         {"sr"}},
        {"a channel element",
         [](auto& t) { t.InMemory(&t.channel, 3, reg::DIOB, &t.int24, 1); },
         {"call ChannelAddress sr c +1", "call AluRegisterRegister diob diob sr op 3"},
         "diob",
         {"diob"}},
        {"a frame variable in memory",
         [](auto& t) { t.InMemory(&t.frame, 4, -1, &t.int24, 1); },
         {"call FrameAddress a f +1"},
         "a",
         {"a"}},
    };
    // The last argument is keep, which allows an operand on the channel base to stay there.
    RunRows(*this, rows,
            [](Operand_Code& t) { FinalizeAddress(*t.visitor, t.visitor->Top(), nullptr, true); });
    // A register variable is a pointer in its own register, not a value taken.
    Fresh();
    CodeGenOperand& pointer = Variable(&variable, &int24);
    FinalizeAddress(*visitor, pointer, nullptr, false);
    EXPECT_EQ(pointer.reg, reg::A);
    // Class 5 is memory reached through a pointer. The variable's value is now read as an address,
    // which explains inMemory 1 with inRegister 0.
    EXPECT_EQ(pointer.memoryClass, 5);
    EXPECT_EQ(pointer.inMemory, 1);
    EXPECT_EQ(pointer.inRegister, 0);
    EXPECT_EQ(Trace(), Log{});
    // Without keep, the channel base goes into a temporary.
    Fresh();
    CodeGenOperand& o = InMemory(nullptr, 5, reg::CHAN_BASE, &int24, 8);
    FinalizeAddress(*visitor, o, nullptr, false);
    // The offset 8 is already part of the address that the call makes in a.
    EXPECT_EQ(Trace(), Log{"call ChannelAddress a - +8"});
    EXPECT_EQ(o.reg, reg::A);
    EXPECT_EQ(o.memoryClass, 5);
    EXPECT_EQ(o.inMemory, 1);
    // Unlike the register variable above, this address is in a temporary that the operand owns.
    EXPECT_EQ(o.inRegister, 1);
    // Kept, it became channel-frame memory.
    Fresh();
    CodeGenOperand& kept = InMemory(nullptr, 5, reg::CHAN_BASE, &int24, 8);
    FinalizeAddress(*visitor, kept, nullptr, true);
    EXPECT_EQ(kept.memoryClass, 3);
    // The offset stays pending, to be used by the later channel-frame access itself.
    EXPECT_EQ(kept.offset, 8);
}

TEST_F(Operand_Code, TakeAddressByMemoryClass) {
    // The global comes as a constant straight into a, while channel, engine and frame addresses
    // are built in sr. Where a register already holds a pointer or an index, the sum is formed in
    // it and no further register stays busy.
    const std::vector<Row> rows = {
        {"a channel variable through a B-bus source",
         [](auto& t) { t.Variable(&t.channel, &t.int24); },
         {"call ChannelAddress sr c +0"},
         "sr",
         {"sr"}},
        {"a global as a symbolic immediate",
         [](auto& t) { t.Variable(&t.global, &t.int24); },
         {"call LoadConstant a 0x40 g"},
         "a",
         {"a"}},
        {"an engine variable",
         [](auto& t) { t.Variable(&t.engine, &t.int24); },
         {"call EngineAddress sr e +0"},
         "sr",
         {"sr"}},
        {"a frame variable at an offset",
         [](auto& t) { t.InMemory(&t.frame, 4, -1, &t.int24, 2); },
         {"call FrameAddress sr f +2"},
         "sr",
         {"sr"}},
        {"a pointer plus its offset",
         [](auto& t) { t.InMemory(nullptr, 5, reg::A, &t.int24, 4); },
         {"call MoveRegister a a op 3 4"},
         "a",
         {"a"}},
        {"an indexed global",
         [](auto& t) { t.InMemory(&t.global, 1, reg::DIOB, &t.int24, 3); },
         {"call LoadConstant sr 0x40 +3 g", "call AluRegisterRegister diob diob sr op 3"},
         "diob",
         {"diob"}},
        {"a register variable: 427",
         [](auto& t) { t.Variable(&t.variable, &t.int24); },
         {},
         "a",
         {"a"},
         {"427"}},
    };
    RunRows(*this, rows, [](Operand_Code& t) {
        // Set to 1 beforehand so that the 0 checked below proves that taking an address clears
        // this entry.
        t.visitor->statementFlags[1] = 1;
        TakeAddress(*t.visitor, nullptr, false);
        const CodeGenOperand& o = t.visitor->Top();
        // The refused register variable keeps its old class and symbol, so the checks of the
        // result apply to rows without a message.
        if (t.Messages().empty()) {
            EXPECT_EQ(o.memoryClass, 5);
            EXPECT_EQ(o.inMemory, 1);
            EXPECT_EQ(o.offset, 0);
            // The address is now plain pointer arithmetic in a register. A symbol left behind
            // would make a later access add its location again.
            EXPECT_EQ(o.symbol, nullptr);
            EXPECT_EQ(t.visitor->statementFlags[1], 0);
        }
    });
    // Allowed, the register variable's address is taken without a message.
    Fresh();
    Variable(&variable, &int24);
    TakeAddress(*visitor, nullptr, true);
    EXPECT_EQ(Messages(), Log{});
    EXPECT_EQ(visitor->Top().memoryClass, 5);
}

TEST_F(Operand_Code, AssignValueByDestination) {
    // The value is the operand above the destination; it stays busy as the assignment's result.
    auto value = [](Operand_Code& t, int32_t r) { t.Live(r); };
    // The constant has no register, which is why a zero write shows "value UNKNOWN" in its trace.
    auto zero = [](Operand_Code& t) {
        CodeGenOperand& c = t.visitor->Push(nullptr);
        c.isConstant = 1;
        c.constant = 0;
        c.rawType = RT_S24;
    };
    const std::vector<Row> rows = {
        {"zero into a 24-bit channel variable: one zero write, no register",
         [&](auto& t) {
             // The destination is pushed first and the value above it, the order AssignValue
             // relies on in the call at the end of this test.
             t.Variable(&t.channel, &t.int24);
             zero(t);
         },
         {"call StoreToMemory c [class 3 reg UNKNOWN offset 0] value UNKNOWN at 0 size -1 zero"},
         "UNKNOWN",
         {}},
        {"zero into a 24-bit global in memory: loaded and stored",
         [&](auto& t) {
             // The direct zero write serves channel memory; for a global the zero takes a
             // register, and that register stays busy as the result.
             t.InMemory(&t.global, 1, -1, &t.int24);
             zero(t);
         },
         {"call LoadConstant a 0x0",
          "call StoreToMemory g [class 1 reg UNKNOWN offset 0] value a at 0 size -1"},
         "a",
         {"a"}},
        {"a 6-byte structure is copied",
         [&](auto& t) {
             // Six bytes fit no register, so the value stays in memory as well and the copy runs
             // from the upper operand to the lower one.
             t.InMemory(&t.global, 1, -1, &t.struct6);
             t.InMemory(&t.channel, 3, -1, &t.struct6);
         },
         {"call CopyMemory [class 3 reg UNKNOWN offset 0] to [class 1 reg UNKNOWN offset 0]"},
         "UNKNOWN",
         {}},
        {"a 4-byte global structure is stored",
         [&](auto& t) {
             t.InMemory(&t.global, 1, -1, &t.struct4);
             value(t, reg::P);
         },
         {"call StoreToMemory g [class 1 reg UNKNOWN offset 0] value p at 0 size -1"},
         "p",
         {"p"}},
        {"a register variable takes the value by a move",
         [&](auto& t) {
             t.Variable(&t.variable, &t.int24);
             value(t, reg::SR);
         },
         {"move a<-sr"},
         "sr",
         {"a", "sr"}},
        {"through a pointer: the pointer is given back",
         [&](auto& t) {
             // The offset 3 is added to b in place before the store. Afterwards b is free again,
             // and sr remains because the assignment's value may still be used.
             t.InMemory(nullptr, 5, reg::B, &t.int24, 3);
             value(t, reg::SR);
         },
         {"call MoveRegister b b op 3 3",
          "call StoreThroughPointer [class 5 reg b offset 0] value sr size 3 byte -1"},
         "sr",
         {"sr"}},
        {"an indexed frame element: index and base given back",
         [&](auto& t) {
             t.InMemory(&t.frame, 4, reg::B, &t.int24);
             value(t, reg::P);
         },
         {"call FrameAddress sr f +0", "call AluRegisterRegister b b sr op 3",
          "call StoreThroughPointer [class 4 reg b offset 0] value p size 3 byte -1"},
         "p",
         {"p"}},
        {"an indexed global element",
         [&](auto& t) {
             t.InMemory(&t.global, 1, reg::B, &t.int24, 3);
             value(t, reg::P);
         },
         {"call LoadConstant sr 0x40 +3 g", "call AluRegisterRegister b b sr op 3",
          "call StoreThroughPointer [class 1 reg b offset 0] value p size 3 byte -1"},
         "p",
         {"p"}},
        {"an indexed channel element with the index on the B bus and no B-bus register free",
         [&](auto& t) {
             // The index sits in sr, itself a B-bus register, so the base may go to erta and the
             // two change sides in the add: erta on the A bus, sr on the B bus. This is why the
             // row succeeds where the load with its index in diob ended in 514.
             t.Busy({reg::A, reg::P, reg::DIOB});
             t.InMemory(&t.channel, 3, reg::SR, &t.int24);
             value(t, reg::C);
         },
         {"call ChannelAddress erta c +0", "call AluRegisterRegister sr erta sr op 3",
          "call StoreThroughPointer [class 3 reg sr offset 0] value c size 3 byte -1"},
         "c",
         {"diob", "p", "a", "c"}},
        {"a channel-base destination is channel-frame memory",
         [&](auto& t) {
             // The offset goes into the store itself, so no address is computed and no register is
             // needed beyond the value's.
             t.InMemory(nullptr, 5, reg::CHAN_BASE, &t.int24, 8);
             value(t, reg::P);
         },
         {"call StoreToMemory - [class 3 reg UNKNOWN offset 8] value p at 8 size -1"},
         "p",
         {"p"}},
        {"byte 1 of a 3-byte structure in a",
         [&](auto& t) {
             // Changing one byte of a register structure means going through p, whose parts can be
             // written singly. With a = 0x112233 and sr = 0xAB, p becomes 0x11AB33 and is moved
             // back, so the bytes on either side survive.
             t.InMemory(&t.variable, 6, reg::A, &t.int8, 1);
             value(t, reg::SR);
         },
         {"move p<-a", "move p_15_8<-sr", "move a<-p"},
         "sr",
         {"a", "sr"}},
        {"the value in p moves out of the way first",
         [&](auto& t) {
             // Copying a into p would destroy the value, so it moves to sr first. The result
             // operand has to follow it there, hence sr and not p.
             t.InMemory(&t.variable, 6, reg::A, &t.int8, 1);
             value(t, reg::P);
         },
         {"move sr<-p", "move p<-a", "move p_15_8<-sr", "move a<-p"},
         "sr",
         {"a", "sr"}},
        {"a live value in p below survives the store",
         [&](auto& t) {
             // This time p holds a value that is not part of the assignment. It is moved to erta,
             // since sr is taken by the value being stored, and it must still be busy at the end.
             t.Live(reg::P);
             t.InMemory(&t.variable, 6, reg::A, &t.int8, 2);
             value(t, reg::SR);
         },
         {"move erta<-p", "move p<-a", "move p_7_0<-sr", "move a<-p"},
         "sr",
         {"a", "sr", "erta"}},
        {"no symbol: 405",
         [&](auto& t) {
             // With neither a symbol nor a memory class there is nowhere to store: the error is
             // reported and the value stays where it was.
             t.visitor->Push(nullptr).rawType = RT_S24;
             value(t, reg::P);
         },
         {},
         "p",
         {"p"},
         {"405"}},
        {"a channel field",
         [&](auto& t) {
             // The field mark takes precedence over the memory class, so this does not end in an
             // ordinary store to c.
             t.InMemory(&t.channel, 3, -1, &t.int24).isChannelField = 1;
             value(t, reg::P);
         },
         {"call AssignField"},
         "p",
         {"p"}},
    };
    RunRows(*this, rows, [](Operand_Code& t) {
        AssignValue(*t.visitor, t.visitor->Top(1), t.visitor->Top(), nullptr, false);
    });
}

TEST_F(Operand_Code, ConditionsAndBitsInAssignments) {
    struct Case {
        const char* name;
        int32_t code;
        bool conditionFlag;
        Log trace;
    };
    // Just the carry can be written into a bit straight from the condition. With the condition
    // flag set, or with another code, the condition is first turned into a value in a, and the bit
    // is written from there.
    for (const Case& c :
         {Case{"the carry into a bit",
               301,
               false,
               {"call WriteSingleBit [class 1 reg UNKNOWN offset 0] value UNKNOWN condition"}},
          Case{"the carry with the condition flag",
               301,
               true,
               {"call ConditionToValue", "call WriteSingleBit [class 1 reg UNKNOWN offset 0] value a"}},
          Case{"another condition",
               1,
               false,
               {"call ConditionToValue", "call WriteSingleBit [class 1 reg UNKNOWN offset 0] value a"}}}) {
        SCOPED_TRACE(c.name);
        Fresh();
        // This reference is used again after the next Push, so the test depends on the stack
        // leaving earlier operands in place.
        CodeGenOperand& bit = InMemory(&global, 1, -1, nullptr);
        bit.rawType = RT_BOOL;
        CodeGenOperand& condition = visitor->Push(nullptr);
        condition.isCondition = 1;
        condition.conditionCode = c.code;
        AssignValue(*visitor, bit, condition, nullptr, c.conditionFlag);
        EXPECT_EQ(Trace(), c.trace);
    }
    Fresh();
    // The type's kind alone sends this store to WriteBitField; the raw type is the default 24-bit
    // one.
    SymbolType field(KIND_BITFIELD);
    InMemory(&global, 1, -1, &field);
    Live(reg::P);
    AssignValue(*visitor, visitor->Top(1), visitor->Top(), nullptr, false);
    EXPECT_EQ(Trace(), Log{"call WriteBitField [class 1 reg UNKNOWN offset 0] value p"});
}

TEST_F(Operand_Code, TwentyIndexedStoresInARowNeverRunShort) {
    // g[i] = v: the index and the value in temporaries, the value dropped after the store.
    for (int32_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // One pass takes the index, the value and a temporary for the base. If AssignValue kept
        // even one of them, the register file would run out long before the twentieth pass.
        const int32_t index = RequestTempRegister(*visitor, nullptr);
        InMemory(&global, 1, index, &int24);
        Live(RequestTempRegister(*visitor, nullptr));
        AssignValue(*visitor, visitor->Top(1), visitor->Top(), nullptr, false);
        // The value outlives the store as the assignment's result, so the test frees it itself.
        // Index and base must already be free.
        registers.Free(visitor->Top().reg);
        visitor->Pop(2);
        // Checked in each pass, so that a leak shows in the first one and not when the registers
        // are exhausted.
        EXPECT_EQ(BusyRegisters(), Log{});
    }
    EXPECT_EQ(Messages(), Log{}) << console;
    // So do twenty indexed loads.
    for (int32_t i = 0; i < 20; ++i) {
        InMemory(&channel, 3, RequestTempRegister(*visitor, nullptr), &int24);
        LoadOperand(*visitor, visitor->Top(), nullptr);
        // The loaded value is the caller's to free; the index register has been released by the
        // load.
        registers.Free(visitor->Top().reg);
        visitor->Pop();
        EXPECT_EQ(BusyRegisters(), Log{});
    }
    EXPECT_EQ(Messages(), Log{}) << console;
}

TEST_F(Operand_Code, StorageUnitsOfBitFields) {
    // A unit with a fixed place is read into p at once. For a pointer or an indexed unit the
    // result is the address: a pointer takes its offset in place, while the indexed sum is copied
    // from b to a and b is released.
    const std::vector<Row> rows = {
        {"a global unit, read",
         [](auto& t) { t.InMemory(&t.global, 1, -1, &t.int24); },
         {"call LoadFromMemory g size -1 [class 1 reg UNKNOWN offset 0] at 0 member"},
         "p",
         {"p"}},
        {"a frame unit, read",
         [](auto& t) { t.InMemory(&t.frame, 4, -1, &t.int24); },
         {"call LoadFrameVariable f size -1 [class 4 reg UNKNOWN offset 0] at 0 member"},
         "p",
         {"p"}},
        {"a pointer with a pending offset",
         [](auto& t) { t.InMemory(nullptr, 5, reg::B, &t.int24, 2); },
         {"call MoveRegister b b op 3 2"},
         "b",
         {"b"}},
        {"an indexed unit: its address copied into a temporary",
         [](auto& t) { t.InMemory(&t.global, 1, reg::B, &t.int24, 1); },
         {"call LoadConstant sr 0x40 +1 g", "call AluRegisterRegister b b sr op 3", "move a<-b"},
         "a",
         {"a"}},
    };
    RunRows(*this, rows,
            [](Operand_Code& t) { LoadStorageUnit(*t.visitor, t.visitor->Top(), nullptr, true); });
    // Not read: a unit on the channel base becomes channel-frame memory.
    Fresh();
    CodeGenOperand& o = InMemory(nullptr, 5, reg::CHAN_BASE, &int24, 4);
    LoadStorageUnit(*visitor, o, nullptr, false);
    EXPECT_EQ(o.memoryClass, 3);
    // The base is implied by class 3, so the operand names no register and there is none to give
    // back.
    EXPECT_EQ(o.reg, -1);
    EXPECT_EQ(Trace(), Log{});
}

} // namespace
