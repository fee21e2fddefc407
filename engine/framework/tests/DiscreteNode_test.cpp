// Discrete nodes: sampling on change through a bound expression and through state tables, the ring and
// its searches, display scales, labels, the invalid marker, and the node manager across symbol reloads
// (hand-built symbols and state tables, and a compiler's ELF file loaded by the target).

#include "common/Target_Type.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/stimulus/DiscreteNodeMgr.h"
#include "engine/scripting/Settings.h"

#include "Eval_Target.h"
#include "Framework_Fakes.h"
#include "Load_Fixtures.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using eval_target::Eval_Target;

// Sets just the last field, so times in these tests behave like small plain integers. The largest
// used, about 20.2 million, fits easily.
Time96 At(uint32_t fs) {
    return Time96{0, 0, fs};
}

// Lists the samples from oldest to newest, whatever slots they are in. A full ring has its oldest
// sample at top, the slot to be overwritten next; before that the oldest is in slot 0. With slots
// 50, 60, 30, 40 and top 2, the walk starts at slot 2 and gives 30, 40, 50, 60.
std::vector<float> Values(const DiscreteNode& node) {
    std::vector<float> out;
    int32_t index = node.wrapped() ? node.top() : 0;
    for (int32_t n = 0; n < node.Count(); ++n) {
        out.push_back(node.SampleAt(index).value);
        index = (index + 1) % node.capacity();
    }
    return out;
}

// The evaluator's test target with a node manager of its own, as the eTPU and MC33816 targets have.
class Node_Target : public Eval_Target {
public:
    using Eval_Target::Eval_Target;
    // Through this hook the target reaches its own nodes, so replacing its symbol tables can
    // unbind them before their symbols go away.
    DiscreteNodeMgr* vtt_GetDiscreteNodeMgr() override { return &nodes; }
    DiscreteNodeMgr nodes;
};

class DiscreteNodes : public testing::Test {
protected:
    void SetUp() override {
        eval_target::UseEvalTargets(manager);
        // Replaces the creator for SIM32 set by the call above. It must happen before add_target,
        // which builds the target through this factory.
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_SIM32, [](Top_Obj_Mgr& m, const Target_Request& r) {
                return std::make_unique<Node_Target>(m, r.slot, target_kind::SIM32, r.subType);
            });
        const int32_t slot = manager.add_target(target_kind::SIM32, target_sub_type::DEFAULT, "T");
        ASSERT_GE(slot, 0);
        target = dynamic_cast<Node_Target*>(manager.GetTarget(slot));
        ASSERT_NE(target, nullptr);
    }

    // The global symbol table takes over the type, so nothing here deletes it. The returned
    // pointer ends with that table: after NewSymbolTables a test has to create its types and
    // symbols again.
    SymbolType* Type(uint32_t kind, int32_t size) {
        auto* type = new SymbolType(kind);
        type->m_size = size;
        target->GetSymbolTables().GetGlobalTable()->AddType(type);
        return type;
    }
    // An absolute symbol's location is its memory address. Otherwise it is an offset from the
    // frame pointer, so location 4 with a frame pointer of 0x400 means 0x404. As with types, the
    // table owns the symbol.
    Symbol* Global(const char* name, SymbolType* type, int32_t location, bool absolute = true) {
        auto* symbol = new Symbol(name, 0);
        symbol->m_type = type;
        symbol->m_location = location;
        symbol->m_isAbsolute = absolute ? 1 : 0;
        target->GetSymbolTables().GetGlobalTable()->AddSymbol(symbol);
        return symbol;
    }
    void Put(uint32_t address, uint32_t value, int32_t size) { target->Map().Put(6, address, value, size); }
    // Updates at one time with no code address (-1) and outside the "between threads" case, which
    // is enough for nodes that follow an expression.
    void Step(DiscreteNodeMgr& nodes, uint32_t time) {
        nodes.UpdateAll(At(time), -1, *target, manager, false);
    }

    Top_Obj_Mgr manager;
    Node_Target* target = nullptr;
};

TEST_F(DiscreteNodes, AConstantValueLeavesOneSampleAndThe10001stChangeWraps) {
    Global("counter", Type(KIND_UINT32, 4), 0x100);
    Put(0x100, 7, 4);
    DiscreteNodeMgr nodes;
    DiscreteNode& node = *nodes.AddNode(nullptr, "counter", nullptr, "counter", nullptr, -1, 0);
    EXPECT_FALSE(node.IsBound()) << "bound at its first update";
    // The variable does not change in these million steps, so a sample is taken at the first
    // update alone and keeps that update's time, 0.
    for (uint32_t step = 0; step < 1000000; ++step) {
        Step(nodes, step * 20);
    }
    ASSERT_TRUE(node.IsBound());
    EXPECT_TRUE(node.ReadsDirectly()) << "a plain variable in memory is read without the evaluator";
    EXPECT_EQ(node.Count(), 1);
    EXPECT_EQ(node.SampleAt(0).value, 7.0f);
    EXPECT_EQ(node.SampleAt(0).time, At(0));

    // 9999 changes fill the ring; the next one overwrites the oldest sample.
    uint32_t time = 1000000 * 20;
    // The value rises by one before each step, so every step adds a sample: 1 + 9999 = 10000 fills
    // the ring exactly and brings top back to 0.
    for (uint32_t change = 1; change <= 9999; ++change, time += 20) {
        Put(0x100, 7 + change, 4);
        Step(nodes, time);
    }
    EXPECT_EQ(node.Count(), 10000);
    EXPECT_TRUE(node.wrapped()) << "full: the next sample goes to slot 0";
    EXPECT_EQ(node.top(), 0);
    DiscreteSample oldest;
    int32_t at = -1;
    EXPECT_EQ(node.FindByTime(At(0), 0, at, oldest), 0);
    EXPECT_EQ(oldest.value, 7.0f) << "still the first sample";
    // This change writes into slot 0 and moves top to 1. The oldest sample left is then in slot 1
    // and holds 7 + 1 = 8.
    Put(0x100, 5, 4);
    Step(nodes, time);
    EXPECT_TRUE(node.wrapped());
    EXPECT_EQ(node.top(), 1);
    EXPECT_EQ(node.SampleAt(0).value, 5.0f) << "the newest sample took the oldest slot";
    DiscreteSample last;
    ASSERT_EQ(node.GetLastSample(last), 0);
    EXPECT_EQ(last.value, 5.0f);
    DiscreteSample found;
    int32_t index = -1;
    // A time before the oldest sample gives result 1, yet the nearest sample is still handed back,
    // so a caller has to check the result before relying on the value.
    EXPECT_EQ(node.FindByTime(At(0), 0, index, found), 1) << "the first sample is gone";
    EXPECT_EQ(found.value, 8.0f) << "the oldest kept sample";
}

// Values compare by their bits: integers above 2^24 that are one float, and a NaN that never equals
// itself as a float.
TEST_F(DiscreteNodes, ValuesCompareByTheirBitsOnBothReadingPaths) {
    SymbolType* word = Type(KIND_UINT32, 4);
    SymbolType* real = Type(KIND_FLOAT, 4);
    SymbolType* pair = Type(KIND_STRUCT, 8);
    auto* first = new SymbolType(KIND_MEMBER);
    first->m_name = "a";
    first->m_baseType = word;
    first->m_offset = 0;
    auto* second = new SymbolType(KIND_MEMBER);
    second->m_name = "f";
    second->m_baseType = real;
    second->m_offset = 4;
    // Members form a chain through m_nextMember: the struct points to "a", and "a" points to "f".
    // Each carries its own offset, and each must be added to the table separately.
    first->m_nextMember = second;
    pair->m_nextMember = first;
    target->GetSymbolTables().GetGlobalTable()->AddType(first);
    target->GetSymbolTables().GetGlobalTable()->AddType(second);
    Global("big", word, 0x200);
    Global("nan", real, 0x204);
    Global("pr", pair, 0x210);
    // An index list ends with -1. {0, -1} picks the first member at 0x210, {1, -1} the second at
    // 0x210 + 4 = 0x214.
    const int32_t memberA[] = {0, -1};
    const int32_t memberF[] = {1, -1};
    struct Case {
        const char* expression;
        const int32_t* indexList;
        bool direct;
        uint32_t address;
    };
    // The last four cases reach the same two members twice: through an index list, which is read
    // directly, and through a dotted expression, which needs the evaluator. Both paths must sample
    // alike.
    const Case cases[] = {
        {"big", nullptr, true, 0x200}, {"nan", nullptr, true, 0x204},   {"pr", memberA, true, 0x210},
        {"pr", memberF, true, 0x214},  {"pr.a", nullptr, false, 0x210}, {"pr.f", nullptr, false, 0x214},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + (c.indexList ? " with an index list" : ""));
        DiscreteNodeMgr nodes;
        DiscreteNode& node = *nodes.AddNode(nullptr, c.expression, nullptr, c.expression, c.indexList, -1, 0);
        const bool isFloat = c.address == 0x204 || c.address == 0x214;
        if (isFloat) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            uint32_t bits;
            // Copies the bit pattern; converting a NaN to an integer would not give its bits.
            std::memcpy(&bits, &nan, 4);
            Put(c.address, bits, 4);
            for (uint32_t step = 0; step < 5; ++step) {
                Step(nodes, step);
            }
            ASSERT_TRUE(node.IsBound());
            EXPECT_EQ(node.ReadsDirectly(), c.direct);
            EXPECT_EQ(node.Count(), 1) << "a NaN that stays is one sample";
            EXPECT_TRUE(std::isnan(node.SampleAt(0).value));
            Put(c.address, 0x3F800000, 4); // 1.0
            Step(nodes, 10);
            EXPECT_EQ(Values(node).back(), 1.0f);
            EXPECT_EQ(node.Count(), 2);
        } else {
            // 0x01000001 is 16777217, which a float cannot hold and rounds to 16777216, the next
            // value written. Compared as floats the change would be lost; compared by bits it
            // gives a second sample. The third step changes nothing and adds none.
            Put(c.address, 0x01000001, 4);
            Step(nodes, 0);
            Put(c.address, 0x01000000, 4); // the same float as the value before
            Step(nodes, 1);
            Step(nodes, 2);
            ASSERT_TRUE(node.IsBound());
            EXPECT_EQ(node.ReadsDirectly(), c.direct);
            EXPECT_EQ(node.Count(), 2) << "a change above 2^24 is sampled";
        }
    }
}

TEST_F(DiscreteNodes, TheDisplayFollowsTheValueAndAStateNodeItsStateCount) {
    auto* colour = Type(KIND_ENUM, 1);
    auto* red = new SymbolType(KIND_LITERAL);
    red->m_name = "RED";
    red->m_literalValue = 2;
    // Enumerators hang on the enum type through the same chain that struct members use. A value of
    // 2 can then be shown as "RED".
    colour->m_nextMember = red;
    target->GetSymbolTables().GetGlobalTable()->AddType(red);
    struct Case {
        const char* name;
        SymbolType* type;
        uint32_t displayKind;
        float scaleMax;
    };
    // For integers the scale follows the size: 255 for one byte and 65536 for two or four.
    // Floating types get 1000, and an enum gets 100.
    const Case cases[] = {
        {"s8", Type(KIND_SINT8, 1), DISPLAY_INTEGER, 255.0f},
        {"u8", Type(KIND_UCHAR, 1), DISPLAY_INTEGER, 255.0f},
        {"s16", Type(KIND_SINT16, 2), DISPLAY_INTEGER, 65536.0f},
        {"u32", Type(KIND_UINT32, 4), DISPLAY_INTEGER, 65536.0f},
        {"f", Type(KIND_FLOAT, 4), DISPLAY_REAL, 1000.0f},
        {"d", Type(KIND_DOUBLE, 8), DISPLAY_REAL, 1000.0f},
        {"e", colour, DISPLAY_STATE, 100.0f},
    };
    DiscreteNodeMgr nodes;
    int32_t address = 0x300;
    for (const Case& c : cases) {
        Global(c.name, c.type, address);
        // Steps of 8 leave room for the double, the largest type in the table.
        address += 8;
        nodes.AddNode(nullptr, c.name, nullptr, c.name, nullptr, -1, 0);
    }
    DiscreteNode& unknown = *nodes.AddNode(nullptr, "nothing", nullptr, "nothing", nullptr, -1, 0);
    // The enum is case 6, so it lies at 0x300 + 48 = 0x330. It gets RED's value before the one
    // update that samples all nodes.
    Put(0x300 + 8 * 6, 2, 1);
    Step(nodes, 0);
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(cases[i].name);
        DiscreteNodeInfo info;
        ASSERT_EQ(nodes.GetNodeInfo(i, info), 0);
        EXPECT_EQ(info.bound, 1);
        EXPECT_EQ(info.displayKind, cases[i].displayKind);
        float top;
        // The scale field holds the bits of a float, so it is copied byte for byte; an ordinary
        // conversion would give a wrong number.
        std::memcpy(&top, &info.scaleMax, 4);
        EXPECT_EQ(top, cases[i].scaleMax);
        EXPECT_EQ(info.scaleMin, 0);
    }
    EXPECT_STREQ(nodes.NodeAt(6)->GetSampleLabel(0), "RED") << "an enumerator names the value";
    EXPECT_EQ(nodes.NodeAt(0)->GetSampleLabel(0), nullptr);
    EXPECT_FALSE(unknown.IsBound()) << "an expression that names nothing stays unbound";
    EXPECT_EQ(unknown.Count(), 0) << "and samples nothing";

    StateMachineDebugTable* table = target->GetSymbolTables().GetStateMachineTable("C:\\src\\Pwm.c");
    // Three ranges make three states, which is where the scale maximum of 3 below comes from.
    table->AddRange("Init", 0x100, 0x11F);
    table->AddRange("High", 0x120, 0x13F);
    table->AddRange("Low", 0x140, 0x15F);
    nodes.BindStateTables(*target);
    DiscreteNodeInfo info;
    ASSERT_EQ(nodes.GetNodeInfoByName("Pwm", info), 0)
        << "named by the function without folder and extension";
    EXPECT_EQ(info.displayKind, DISPLAY_STATE);
    float top;
    std::memcpy(&top, &info.scaleMax, 4);
    EXPECT_EQ(top, 3.0f);
    // The seven cases took numbers 0 to 6 and the unbound node took 7, so the state node gets 8.
    EXPECT_EQ(info.nodeIndex, 8);
}

TEST_F(DiscreteNodes, AnUnreadableValueSamplesTheInvalidMarkerWhichMinMaxSkip) {
    // A frame variable: unreadable once the frame pointer leaves memory.
    Global("level", Type(KIND_SINT16, 2), 4, false);
    target->framePointer = 0x400;
    DiscreteNodeMgr nodes;
    DiscreteNode& node = *nodes.AddNode(nullptr, "level", nullptr, "level", nullptr, -1, 0);
    Put(0x404, 10, 2);
    Step(nodes, 0);
    // Moves the variable's address out of memory. The step at time 1 records the marker, and the
    // one at time 2 finds the same marker again and adds nothing.
    target->framePointer = 0x7FFFFF00;
    Step(nodes, 1);
    Step(nodes, 2);
    target->framePointer = 0x400;
    // Two bytes are written, 0xFFE2, which a signed 16-bit variable reads back as -30.
    Put(0x404, static_cast<uint32_t>(-30), 2);
    Step(nodes, 3);
    EXPECT_EQ(Values(node), (std::vector<float>{10.0f, DISCRETE_INVALID_VALUE, -30.0f}));
    EXPECT_EQ(DISCRETE_INVALID_VALUE, 123456.65625f);
    float maximum = 0;
    float minimum = 0;
    node.MinMaxAll(maximum, minimum);
    EXPECT_EQ(maximum, 10.0f);
    EXPECT_EQ(minimum, -30.0f);
    // With no real value in the range the call still succeeds and leaves the limits at their
    // starting extremes. A maximum below the minimum is therefore the sign that nothing was found.
    ASSERT_EQ(node.MinMaxRange(At(1), At(2), maximum, minimum), 0);
    EXPECT_EQ(maximum, -std::numeric_limits<float>::max()) << "only the marker lies in that range";
    EXPECT_EQ(minimum, std::numeric_limits<float>::max());
    ASSERT_EQ(node.MinMaxRange(At(2), At(100), maximum, minimum), 0);
    EXPECT_EQ(maximum, -30.0f);
    EXPECT_EQ(node.MinMaxRange(At(0), At(100), maximum, minimum), 0);
    EXPECT_EQ(maximum, 10.0f);

    DiscreteNode empty(4);
    empty.MinMaxAll(maximum, minimum);
    EXPECT_EQ(maximum, -std::numeric_limits<float>::max());
    // An empty ring is different from a range holding just the marker: here the call itself
    // reports 1.
    EXPECT_EQ(empty.MinMaxRange(At(0), At(9), maximum, minimum), 1);
}

TEST(DiscreteRing, FindByTimeInBothModesOnWrappedAndUnwrappedRings) {
    DiscreteNode plain(5);   // 10, 20, 30 in slots 0..2
    DiscreteNode wrapped(4); // 50, 60 | 30, 40: top 2
    DiscreteNode full(3);    // 40, 50, 60: wrapped with top 0
    for (uint32_t t = 10; t <= 30; t += 10) {
        plain.AppendSample(At(t), float(t));
    }
    // Six samples go into rings of 4 and 3 slots, so top ends at 6 mod 4 = 2 and 6 mod 3 = 0. In
    // the second ring top alone looks like that of an empty one, and the wrapped flag makes the
    // difference.
    for (uint32_t t = 10; t <= 60; t += 10) {
        wrapped.AppendSample(At(t), float(t));
        full.AppendSample(At(t), float(t));
    }
    ASSERT_EQ(wrapped.top(), 2);
    ASSERT_EQ(full.top(), 0);
    ASSERT_TRUE(full.wrapped());
    struct Case {
        const DiscreteNode* node;
        const char* ring;
        uint32_t time;
        int32_t mode;
        int32_t result;
        float found;
    };
    // Mode 0 finds the last sample at or before the time, mode 1 the first at or after it. Time 45
    // in the wrapped ring falls between slot 3 (40) and slot 0 (50), so the search has to cross
    // the ring's end. When no sample qualifies, the result is 1 and found is the nearest end of
    // the history.
    const Case cases[] = {
        {&plain, "plain", 20, 0, 0, 20},     {&plain, "plain", 20, 1, 0, 20},
        {&plain, "plain", 25, 0, 0, 20},     {&plain, "plain", 25, 1, 0, 30},
        {&plain, "plain", 5, 0, 1, 10},      {&plain, "plain", 5, 1, 0, 10},
        {&plain, "plain", 35, 0, 0, 30},     {&plain, "plain", 35, 1, 1, 30},
        {&plain, "plain", 20, 2, 1, 0},      {&wrapped, "wrapped", 35, 0, 0, 30},
        {&wrapped, "wrapped", 35, 1, 0, 40}, {&wrapped, "wrapped", 45, 0, 0, 40},
        {&wrapped, "wrapped", 45, 1, 0, 50}, {&wrapped, "wrapped", 55, 0, 0, 50},
        {&wrapped, "wrapped", 60, 1, 0, 60}, {&wrapped, "wrapped", 65, 0, 0, 60},
        {&wrapped, "wrapped", 65, 1, 1, 60}, {&wrapped, "wrapped", 15, 0, 1, 30},
        {&wrapped, "wrapped", 15, 1, 0, 30}, {&full, "full", 55, 0, 0, 50},
        {&full, "full", 45, 1, 0, 50},       {&full, "full", 35, 0, 1, 40},
        {&full, "full", 60, 0, 0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ring) + " at " + std::to_string(c.time) + " mode " +
                     std::to_string(c.mode));
        DiscreteSample found;
        int32_t index = -1;
        EXPECT_EQ(c.node->FindByTime(At(c.time), c.mode, index, found), c.result);
        // Mode 2 is refused, so neither found nor index is checked for it.
        if (c.mode != 2) {
            EXPECT_EQ(found.value, c.found);
            EXPECT_EQ(c.node->SampleAt(index).value, c.found);
        }
    }
    DiscreteNode empty(4);
    DiscreteSample found;
    int32_t index = 0;
    EXPECT_EQ(empty.FindByTime(At(1), 0, index, found), 1);
}

TEST(DiscreteRing, CursorsWalkFromTheOldestToTheNewestSampleAndBack) {
    DiscreteNode node(4);
    for (uint32_t t = 10; t <= 60; t += 10) {
        node.AppendSample(At(t), float(t));
    }
    DiscreteCursor cursor;
    // The ring has wrapped, so top is the oldest sample. Its value is read directly for the first
    // entry, because the cursor receives a value once it moves.
    cursor.index = node.top();
    std::vector<float> forward{node.SampleAt(cursor.index).value};
    while (node.GetNextSample(cursor) == 0) {
        forward.push_back(cursor.value);
    }
    EXPECT_EQ(forward, (std::vector<float>{30, 40, 50, 60}));
    // The call that failed at the newest sample left the cursor on it, so walking back can begin
    // from the cursor's own value.
    std::vector<float> back{cursor.value};
    while (node.GetPrevSample(cursor) == 0) {
        back.push_back(cursor.value);
    }
    EXPECT_EQ(back, (std::vector<float>{60, 50, 40, 30})) << "back to the oldest sample, not past it";
    EXPECT_EQ(cursor.index, node.top());

    DiscreteNode plain(4);
    plain.AppendSample(At(1), 1);
    plain.AppendSample(At(2), 2);
    int32_t index = 1;
    EXPECT_EQ(plain.Prev(index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(plain.Prev(index), 1) << "slot 0 of a ring that has not wrapped";
    index = 1;
    // Two samples put top at 2, the slot still to be written, so there is nothing after slot 1.
    EXPECT_EQ(plain.Next(index), 1) << "top is not a sample";
    plain.Clear();
    EXPECT_EQ(plain.GetLastIndex(index), 1);
    DiscreteSample last;
    EXPECT_EQ(plain.GetLastSample(last), 1);
}

TEST_F(DiscreteNodes, StateNodesSampleOnlyInsideThreadsAndKeepTheirNumberOnAReload) {
    // Uses the target's own manager and not a local one, because the reload further down has to
    // reach the nodes through the target.
    DiscreteNodeMgr& nodes = target->nodes;
    // Describes the program's state functions in the current symbol tables. It has to run again
    // after each reload, since the tables filled before are gone; leaving out Pwm plays a program
    // that no longer has that function.
    const auto build = [&](bool withPwm) {
        SymbolTableManager& symbols = target->GetSymbolTables();
        StateMachineDebugTable* uart = symbols.GetStateMachineTable("Uart.c");
        uart->AddRange("Idle", 0x200, 0x20F);
        uart->AddRange("Busy", 0x210, 0x21F);
        if (withPwm) {
            StateMachineDebugTable* pwm = symbols.GetStateMachineTable("funcs/Pwm.c");
            pwm->AddRange("Init", 0x100, 0x10F);
            pwm->AddRange("High", 0x110, 0x11F);
            pwm->AddRange("Low", 0x120, 0x12F);
        }
    };
    Global("g", Type(KIND_UINT8, 1), 0x500);
    DiscreteNode& expression = *nodes.AddNode(nullptr, "g", nullptr, "g", nullptr, -1, 0);
    build(true);
    // The expression node was added first and keeps position 0. Of the state tables, the one
    // created last comes first, so Pwm precedes Uart.
    nodes.BindStateTables(*target);
    ASSERT_EQ(nodes.GetNodeCount(), 3);
    DiscreteNode* pwm = nodes.NodeAt(1);
    DiscreteNode* uart = nodes.NodeAt(2);
    ASSERT_STREQ(pwm->name(), "Pwm") << "state tables in the symbol manager's order";
    ASSERT_STREQ(uart->name(), "Uart");
    ASSERT_TRUE(pwm->IsStateNode());
    ASSERT_NE(pwm, nullptr);
    ASSERT_NE(uart, nullptr);
    // Copied because the node itself is destroyed at the end of this test, where its number is
    // still needed for a lookup.
    const int32_t pwmNumber = pwm->nodeIndex();

    // Between threads (symbols only) the state nodes are left alone; inside a thread the code address
    // picks the state.
    const struct {
        // Traced for Pwm: 0x114 between threads is ignored, then gives state 1 at time 20; 0x118
        // is the same state; 0x124 gives 2. 0x212 belongs to Uart, so Pwm keeps its state without
        // a sample. 0x104 counts just the second time, inside a thread, and gives 0.
        int32_t pc;
        bool inThread;
    } steps[] = {{0x114, false}, {0x114, true},  {0x118, true}, {0x124, true},
                 {0x212, true},  {0x104, false}, {0x300, true}, {0x104, true}};
    uint32_t time = 0;
    for (const auto& s : steps) {
        nodes.UpdateAll(At(time += 10), s.pc, *target, manager, !s.inThread);
    }
    EXPECT_EQ(Values(*pwm), (std::vector<float>{1, 2, 0}));
    EXPECT_EQ(pwm->SampleAt(0).time, At(20));
    EXPECT_EQ(Values(*uart), (std::vector<float>{1}));
    EXPECT_STREQ(pwm->GetSampleLabel(1), "Low");
    EXPECT_STREQ(uart->GetSampleLabel(0), "Busy");
    EXPECT_EQ(expression.Count(), 1) << "the expression node samples at every step";

    // A reload frees the old symbols: no node may keep them. The same functions come back under their
    // numbers; a function that is gone leaves its node inactive.
    target->NewSymbolTables();
    EXPECT_FALSE(expression.IsBound());
    EXPECT_FALSE(pwm->IsBound());
    EXPECT_EQ(pwm->stateActive(), 0);
    // The new symbols must exist before the nodes are bound again. The expression node looks up
    // "g" by name, while state nodes are matched to the tables that came back.
    build(false);
    Global("g", Type(KIND_UINT8, 1), 0x500);
    nodes.RebindAll(*target, manager);
    nodes.BindStateTables(*target);
    EXPECT_TRUE(expression.IsBound());
    EXPECT_EQ(nodes.GetNodeCount(), 3);
    EXPECT_TRUE(uart->IsBound());
    EXPECT_EQ(uart->stateActive(), 1);
    EXPECT_EQ(pwm->stateActive(), 0);
    // The address lies in what was Pwm's state 1 and its last sample was 0, so an active node
    // would have added a fourth sample here.
    nodes.UpdateAll(At(time += 10), 0x114, *target, manager, false);
    EXPECT_EQ(pwm->Count(), 3) << "an inactive state node samples nothing";
    build(true);
    // The inactive node is found again for its function and reused, so its number and samples
    // carry on and no second Pwm node appears.
    DiscreteNode* again = nodes.AddStateNode(target->GetSymbolTables().FindStateMachineTable("funcs/Pwm.c"));
    EXPECT_EQ(again, pwm);
    EXPECT_EQ(again->nodeIndex(), pwmNumber);
    EXPECT_EQ(again->Count(), 3) << "the history stays";
    // Works as mark and sweep: all state nodes are made inactive, those still wanted are added
    // again, and the rest are removed. Uart and the expression node remain. Pwm's node is gone
    // after this, so the pointers to it must not be used.
    nodes.DeactivateStateNodes();
    nodes.AddStateNode(target->GetSymbolTables().FindStateMachineTable("Uart.c"));
    nodes.RemoveInactiveStateNodes();
    EXPECT_EQ(nodes.GetNodeCount(), 2);
    EXPECT_EQ(nodes.FindNodeByIndex(pwmNumber), nullptr);

    nodes.ClearAll();
    EXPECT_EQ(expression.Count(), 0);
}

// The manager skips steps at which no state node's sample can change; its nodes must sample exactly what
// nodes updated one by one sample, over overlapping and interleaved states and table changes.
TEST_F(DiscreteNodes, SkippedStepsSampleWhatEveryStepWouldSample) {
    SymbolTableManager& symbols = target->GetSymbolTables();
    StateMachineDebugTable* a = symbols.GetStateMachineTable("a.c");
    a->AddRange("A0", 0x100, 0x10F);
    a->AddRange("A1", 0x120, 0x12F);
    a->AddRange("A2", 0x300, 0x30F);
    StateMachineDebugTable* b = symbols.GetStateMachineTable("b.c");
    b->AddRange("B0", 0x108, 0x127); // overlaps a's states
    b->AddRange("B1", 0x200, 0x20F);
    StateMachineDebugTable* c = symbols.GetStateMachineTable("c.c");
    c->AddRange("C0", 0x200, 0x21F);
    // Where states overlap, the first one in the table wins. Every address of C1 also lies in C0,
    // so this table can yield no state but 0.
    c->AddRange("C1", 0x210, 0x21F); // overlaps its own first state
    DiscreteNodeMgr nodes;
    nodes.BindStateTables(*target);
    ASSERT_EQ(nodes.GetNodeCount(), 3);
    std::vector<std::unique_ptr<DiscreteNode>> alone;
    // The order matches the one in which BindStateTables creates its nodes, newest table first, so
    // that alone[i] is the counterpart of NodeAt(i) in the comparisons below.
    for (StateMachineDebugTable* table : {c, b, a}) {
        alone.push_back(std::make_unique<DiscreteNode>(DISCRETE_NODE_CAPACITY));
        alone.back()->InitState(table, 0);
    }
    // A fixed seed gives the same walk on each run, so a failure can be repeated. The unsigned
    // product wraps by definition, and the upper bits are taken because the low bits of such a
    // generator repeat quickly.
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    int32_t pc = 0x100;
    for (uint32_t step = 0; step < 20000; ++step) {
        // About 70 percent of the steps move on by 4, 25 percent jump and 5 percent have no code
        // address. Jumps land in 0xF0..0x32F, which covers all the states, the gaps between them
        // and some room at either end.
        const uint32_t r = next() % 100;
        if (r < 70) {
            pc += 4; // on through the code
        } else if (r < 95) {
            pc = static_cast<int32_t>(0xF0 + next() % 0x240); // a jump
        } else {
            pc = -1;
        }
        // Makes b's node inactive on both sides in the middle of the walk. The manager has to
        // notice a change that does not come from the code address when it decides whether a step
        // can be skipped.
        if (step == 10000) {
            nodes.NodeAt(1)->SetStateActive(0);
            alone[1]->SetStateActive(0);
        }
        // The counts are checked before the rings are emptied, to prove that the walk really
        // produced samples and that the final comparison is not the only evidence. After the
        // clear, a node must sample again even if its state is the same as before.
        if (step == 15000) {
            EXPECT_EQ(alone[0]->Count(), 1) << "c's second state lies inside its first";
            EXPECT_GT(alone[1]->Count(), 10);
            EXPECT_GT(alone[2]->Count(), 10);
            nodes.ClearAll();
            for (auto& node : alone) {
                node->Clear();
            }
        }
        nodes.UpdateAll(At(step), pc, *target, manager, false);
        for (auto& node : alone) {
            node->Update(At(step), pc, *target, manager);
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(nodes.NodeAt(i)->name());
        EXPECT_EQ(Values(*nodes.NodeAt(i)), Values(*alone[static_cast<size_t>(i)]));
        // Equal values could still have been taken at different steps, so the times are compared
        // as well, slot by slot. ASSERT stops at the first difference and avoids a long run of
        // messages.
        for (int32_t k = 0; k < alone[static_cast<size_t>(i)]->Count(); ++k) {
            ASSERT_EQ(nodes.NodeAt(i)->SampleAt(k).time, alone[static_cast<size_t>(i)]->SampleAt(k).time);
        }
    }
}

TEST(DiscreteNodeManager, NodesAreNumberedByCreationAndFoundByNumberNameAndPosition) {
    DiscreteNodeMgr nodes;
    // The name "b" is used twice on purpose: names need not be unique, and the creation numbers 0
    // to 3 tell the nodes apart.
    for (const char* name : {"a", "b", "c", "b"}) {
        nodes.AddNode(nullptr, name, nullptr, name, nullptr, -1, 0);
    }
    EXPECT_EQ(nodes.RemoveNode(0), 0);
    // RemoveNode takes the creation number, not the position. Number 0 is gone, so the second call
    // fails although three nodes are left.
    EXPECT_EQ(nodes.RemoveNode(0), 1);
    EXPECT_EQ(nodes.RemoveNodeByName("b"), 0) << "the first match";
    DiscreteNodeInfo info;
    // GetNodeInfo, by contrast, takes the position. With "a" and the first "b" removed, position 0
    // is "c" with number 2, position 1 is the second "b" with number 3, and position 2 is out of
    // range.
    ASSERT_EQ(nodes.GetNodeInfo(0, info), 0);
    EXPECT_STREQ(info.name, "c");
    EXPECT_EQ(info.nodeIndex, 2);
    EXPECT_EQ(info.bound, 0);
    ASSERT_EQ(nodes.GetNodeInfoByName("b", info), 0);
    EXPECT_EQ(info.nodeIndex, 3);
    EXPECT_EQ(nodes.GetNodeInfo(2, info), 1);
    EXPECT_EQ(nodes.GetNodeInfo(-1, info), 1);
    EXPECT_EQ(nodes.GetNodeInfoByName("a", info), 1);
    EXPECT_NE(nodes.FindNodeByIndex(3), nullptr);
    nodes.RemoveAll();
    EXPECT_TRUE(nodes.IsEmpty());
    EXPECT_EQ(nodes.AddNode(nullptr, "d", nullptr, "d", nullptr, -1, 0)->nodeIndex(), 4)
        << "the creation count outlives the nodes";
}

// The code load binds the nodes to the symbols of the executable it loads, and again on a reload.
class NodeCpu32Target : public load_fixtures::Cpu32_Memory_Target {
public:
    NodeCpu32Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Cpu32_Memory_Target(manager, slot, subType) {}
    // The code load finds the nodes to bind through this hook.
    DiscreteNodeMgr* vtt_GetDiscreteNodeMgr() override { return &nodes; }
    DiscreteNodeMgr nodes;
};

TEST(DiscreteNodeLoad, TheCodeLoadBindsNodesToTheExecutablesSymbolsAndAReloadBindsThemAgain) {
    test_target::Temp_Folder folder;
    // This setting is shared by the whole process, so it is cleared again when the test ends.
    TheSettings().SetProjectFileName(folder.File("Engine.TelvoProject").c_str());
    Top_Obj_Mgr manager;
    // Must be in place before the build script runs, because the script creates the target through
    // the factory.
    manager.GetTargetFactory().SetCreator(TARGET_CLASS_SIM32, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<NodeCpu32Target>(m, r.slot, r.subType);
    });
    const std::string script = std::string(VREX_TEST_DATA_DIR) + "/Cpu32_Ram.VrexBuild";
    // Starts as a failure, so a run that does not set it cannot pass for a successful build. The
    // result of each load is handled the same way.
    int32_t built = 1;
    const std::string shown =
        fakes::CaptureScreen([&] { built = manager.RunBuildScriptFile(script.c_str()); });
    ASSERT_EQ(built, 0) << shown;
    auto& cpu = dynamic_cast<NodeCpu32Target&>(*manager.GetTarget(0));
    DiscreteNodeMgr& nodes = cpu.nodes;
    // Row 1, column 2, then the -1 that ends the list.
    const int32_t element[] = {1, 2, -1};
    // Both nodes are added before any code is loaded, so there is no symbol to bind to yet; the
    // load has to do it.
    DiscreteNode& grid = *nodes.AddNode(nullptr, "grid", nullptr, "grid", element, -1, 0);
    DiscreteNode& state = *nodes.AddNode(nullptr, "state", nullptr, "state", nullptr, -1, 0);
    const std::string elf = std::string(VREX_ELF_FILES_DIR) + "/cpu32.elf";
    for (int32_t load = 0; load < 2; ++load) {
        SCOPED_TRACE(load == 0 ? "first load" : "reload");
        int32_t result = 1;
        fakes::CaptureScreen([&] { result = cpu.load_code(elf.c_str()); });
        ASSERT_EQ(result, 0);
        ASSERT_TRUE(grid.IsBound());
        ASSERT_TRUE(state.IsBound());
        // Compared with the symbol now in the table, which on the second pass is the one the
        // reload created.
        EXPECT_EQ(grid.symbol(), cpu.GetSymbolTables().GetGlobalTable()->FindGlobal("grid"));
        // Emptying the rings makes the samples checked below come from this load and not from the
        // one before.
        nodes.ClearAll();
        nodes.UpdateAll(At(0), -1, cpu, manager, false);
        EXPECT_EQ(Values(grid), (std::vector<float>{6.0f})) << "grid[1][2] of the program's source";
        EXPECT_EQ(Values(state), (std::vector<float>{3.0f})) << "RUN";
        EXPECT_STREQ(state.GetSampleLabel(0), "RUN");
        EXPECT_EQ(state.displayKind(), DISPLAY_STATE);
        EXPECT_EQ(grid.displayKind(), DISPLAY_INTEGER);
    }
    manager.DeleteAllSourcesAndIsrScripts();
    TheSettings().SetProjectFileName("");
}

} // namespace
