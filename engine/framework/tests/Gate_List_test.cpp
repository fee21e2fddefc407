// Logic gates between nodes: truth tables, node mapping per node-table kind, placement errors,
// removal, one step per gate in a chain, and the partner engine's nodes in extended mode.

#include "common/Target_Type.h"
#include "engine/framework/stimulus/Gate_List.h"

#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Test_Target.h"
#include "engine/scripting/Script_Command_Table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t kBuffer = CMD_PLACE_BUFFER, kInverter = CMD_PLACE_INVERTER, kAnd = CMD_PLACE_AND_GATE,
                  kOr = CMD_PLACE_OR_GATE, kXor = CMD_PLACE_XOR_GATE, kNand = CMD_PLACE_NAND_GATE,
                  kNor = CMD_PLACE_NOR_GATE, kNxor = CMD_PLACE_NXOR_GATE;

// Word 3 holds nodes 0 to 31 and word 0 holds nodes 96 to 127, so the word index runs backwards:
// node 40 is bit 8 of words[2]. The node must be 0 to 127, or the index leaves the four words.
bool Node(const uint32_t (&words)[4], int32_t node) {
    return ((words[3 - node / 32] >> (node % 32)) & 1u) != 0;
}
// Clears as well as sets, and keeps the other 31 bits of the word, so a test can change one node
// between two evaluations.
void Set(uint32_t (&words)[4], int32_t node, bool high) {
    const uint32_t bit = 1u << (node % 32);
    words[3 - node / 32] = high ? words[3 - node / 32] | bit : words[3 - node / 32] & ~bit;
}

// A target whose second 128-node state the gates read and write.
class Pin_Target : public test_target::Test_Target {
public:
    using Test_Target::Test_Target;
    // The counter lets a test check how often a step fetches the partner's pins, apart from what
    // it does with them.
    int32_t vtt_ReadPinStates(uint32_t (&states)[4]) override {
        ++reads;
        std::copy(std::begin(held), std::end(held), std::begin(states));
        return 0;
    }
    int32_t vtt_WritePinStates(const uint32_t (&states)[4]) override {
        ++writes;
        std::copy(std::begin(states), std::end(states), std::begin(held));
        return 0;
    }
    uint32_t held[4] = {};
    int32_t reads = 0, writes = 0;
};

} // namespace

TEST(Gate_List, EveryTruthTable) {
    struct Case {
        int32_t command;
        const char* outputs; // for (in1, in2) = 00, 01, 10, 11
    };
    const Case cases[] = {{kBuffer, "0011"}, {kInverter, "1100"}, {kAnd, "0001"}, {kOr, "0111"},
                          {kXor, "0110"},    {kNand, "1110"},     {kNor, "1000"}, {kNxor, "1001"}};
    for (const Case& c : cases) {
        // The command id goes into a failure's output, since the checks below are the same for all
        // eight gates.
        SCOPED_TRACE(c.command);
        Gate_List gates(3);
        const char* message = nullptr;
        ASSERT_EQ(gates.PlaceGate(1, 2, 40, c.command, Gate_List::DEFAULT_MODE, message), 0);
        std::string seen;
        // Input 1 is bit 1 of the counter and input 2 is bit 0, so the counter is also the
        // position in the outputs text: 2 means input 1 high and input 2 low, which is the third
        // character.
        for (int32_t inputs = 0; inputs < 4; ++inputs) {
            uint32_t pins[4] = {};
            Set(pins, 1, inputs & 2);
            Set(pins, 2, inputs & 1);
            Set(pins, 40, !(c.outputs[inputs] == '1')); // the gate must overwrite the old value
            gates.Evaluate(pins);
            seen += Node(pins, 40) ? '1' : '0';
        }
        EXPECT_EQ(seen, c.outputs);
        // The expected kind is the command's distance from the buffer command, so these checks
        // depend on how the place commands are numbered.
        EXPECT_EQ(gates.GetGateKind(40), c.command - kBuffer);
        EXPECT_EQ(gates.GetGateInput1(40), 1);
        EXPECT_EQ(gates.GetGateInput2(40), 2);
    }
    // The TPU command ids place the same gates.
    Gate_List tpu(2);
    const char* message = nullptr;
    ASSERT_EQ(tpu.PlaceOneInputGate(0, 1, CMD_TPU_PLACE_INVERTER, Gate_List::DEFAULT_MODE, message), 0);
    // The gate is looked up by the TPU's own node number 1, as it was placed, not by the pin 113
    // that the node maps to.
    EXPECT_EQ(tpu.GetGateKind(1), 1);
}

TEST(Gate_List, NodeMappingRangesAndPlacementErrors) {
    Gate_List tpu(2);
    // In table kind 2 the channels 0 to 15 map to pins 112 to 127 and node 16 sits just below them
    // at 111. Node 17 is the first number without a pin.
    EXPECT_EQ(tpu.MapNode(16), 111);
    EXPECT_EQ(tpu.MapNode(0), 112);
    EXPECT_EQ(tpu.MapNode(15), 127);
    EXPECT_EQ(tpu.MapNode(17), -1);
    Gate_List other(1);
    EXPECT_EQ(other.MapNode(3), -1);

    struct Case {
        int32_t kind, in1, in2, out, command, mode;
        const char* message;
    };
    const Case cases[] = {
        {2, 17, 0, 1, kAnd, Gate_List::DEFAULT_MODE, "The logic gate's first input is out of range"},
        {2, 0, -1, 1, kAnd, Gate_List::DEFAULT_MODE, "The logic gate's second input is out of range"},
        {2, 0, 1, 17, kAnd, 0, "The logic gates output is out-of-range"},
        {3, 128, 0, 1, kAnd, Gate_List::DEFAULT_MODE, "The logic gate's first input is out of range"},
        {3, 0, 1, 256, kAnd, 0, "The logic gates output is out-of-range"},
        {1, 0, 1, 2, kAnd, 0, "The logic gate's first input is out of range"},
        {3, 0, 1, 2, CMD_VERIFY_OUPUT_BUFFER_ENABLED, Gate_List::DEFAULT_MODE,
         "Invalid script command used to place a gate"},
        {3, 0, 1, 2, CMD_REMOVE_GATE, Gate_List::DEFAULT_MODE, "Invalid script command used to place a gate"},
    };
    // For kind 3 the default mode ends at node 127, so input 128 fails; mode 0 goes on to 255, so
    // it takes output 256 to fail there. In the kind 1 case none of the nodes can be mapped and
    // the first input is the one reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Gate_List gates(c.kind);
        const char* message = nullptr;
        EXPECT_EQ(gates.PlaceGate(c.in1, c.in2, c.out, c.command, c.mode, message), 1);
        EXPECT_STREQ(message, c.message);
        // A refused placement must leave no half-made gate behind.
        EXPECT_FALSE(gates.HasGates());
    }
    // TPU 16 is the TCR2 node; a placed TPU gate reads and drives the channel pins.
    const char* message = nullptr;
    ASSERT_EQ(tpu.PlaceOneInputGate(16, 3, kInverter, Gate_List::DEFAULT_MODE, message), 0) << message;
    uint32_t pins[4] = {};
    // Pin 111 is low, so the inverter drives TPU node 3, pin 112 + 3 = 115, high.
    tpu.Evaluate(pins);
    EXPECT_TRUE(Node(pins, 115));
    Set(pins, 111, true);
    tpu.Evaluate(pins);
    EXPECT_FALSE(Node(pins, 115));
}

TEST(Gate_List, OneDriverPerNodeAndRemoval) {
    Gate_List gates(3);
    const char* message = nullptr;
    ASSERT_EQ(gates.PlaceGate(0, 1, 40, kOr, Gate_List::DEFAULT_MODE, message), 0);
    // The second gate has another input and another kind, but the output node alone decides the
    // conflict. The next placement shows that the refusal does not block the list for other nodes.
    EXPECT_EQ(gates.PlaceOneInputGate(2, 40, kBuffer, Gate_List::DEFAULT_MODE, message), 1);
    EXPECT_STREQ(message, "Cannot drive a node with two different logic gates");
    ASSERT_EQ(gates.PlaceOneInputGate(2, 41, kBuffer, Gate_List::DEFAULT_MODE, message), 0);

    EXPECT_EQ(gates.RemoveGate(42, message), 1);
    EXPECT_STREQ(message, "Unable to remove the gate because no gate with this connection has been found");
    ASSERT_EQ(gates.RemoveGate(40, message), 0);
    // Removing one gate resets its node to kind -1 without inputs and leaves the buffer on node 41
    // in place.
    EXPECT_EQ(gates.GetGateKind(40), -1);
    EXPECT_EQ(gates.GetGateInput1(40), Gate_List::NO_INPUT);
    EXPECT_EQ(gates.GetGateKind(41), 0);
    uint32_t pins[4] = {};
    // Node 0 was an input of the removed OR gate, so a gate still at work would drive node 40 high
    // here.
    Set(pins, 0, true);
    gates.Evaluate(pins);
    EXPECT_FALSE(Node(pins, 40)); // no longer driven
    gates.Clear();
    EXPECT_FALSE(gates.HasGates());
}

TEST(Gate_List, AChainTakesOneStepPerGate) {
    Gate_List gates(3);
    const char* message = nullptr;
    // Placed in the order C from B, then B from A: still one step per gate.
    ASSERT_EQ(gates.PlaceOneInputGate(41, 42, kBuffer, Gate_List::DEFAULT_MODE, message), 0);
    ASSERT_EQ(gates.PlaceOneInputGate(40, 41, kBuffer, Gate_List::DEFAULT_MODE, message), 0);
    uint32_t pins[4] = {};
    // The high on node 40 reaches node 41 in the first step and node 42 in the second, because the
    // gate into 42 works from node 41 as it was before the step.
    Set(pins, 40, true);
    gates.Evaluate(pins);
    EXPECT_TRUE(Node(pins, 41));
    EXPECT_FALSE(Node(pins, 42));
    gates.Evaluate(pins);
    EXPECT_TRUE(Node(pins, 42));
}

TEST(Gate_List, ExtendedModeReachesThePartnerEnginesNodes) {
    Top_Obj_Mgr manager;
    // The creator has to be registered before add_target, which builds the partner through it.
    manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
        return std::make_unique<Pin_Target>(m, r.slot, target_kind::ETPU_SIM, r.subType, "sim");
    });
    ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "B"), 0);
    // A cast to a reference throws if the factory made another class, so the test cannot go on
    // with the wrong object.
    auto& partner = dynamic_cast<Pin_Target&>(*manager.GetTarget(0));

    Gate_List gates(3);
    const char* message = nullptr;
    // Node 128 + n is the partner's node n; only a mode word other than -5 opens them.
    EXPECT_EQ(gates.PlaceOneInputGate(130, 5, kBuffer, Gate_List::DEFAULT_MODE, message), 1);
    ASSERT_EQ(gates.PlaceOneInputGate(130, 5, kBuffer, 0, message), 0) << message;
    // Output 255 is 128 + 127, the partner's node 127. The gate mixes the engines: its inputs 5
    // and 6 are this engine's own nodes.
    ASSERT_EQ(gates.PlaceGate(5, 6, 255, kAnd, 0, message), 0) << message;
    EXPECT_TRUE(gates.IsExtended());

    uint32_t pins[4] = {};
    Set(pins, 6, true);
    // Input 130 is 128 + 2, so this is the node the buffer reads. Step one raises node 5; step two
    // finds 5 and 6 both high and raises the partner's node 127.
    Set(partner.held, 2, true);
    gates.EvaluateETpu(pins, partner);
    EXPECT_TRUE(Node(pins, 5));
    EXPECT_FALSE(Node(partner.held, 127)); // from node 5 as it was before the step
    gates.EvaluateETpu(pins, partner);
    EXPECT_TRUE(Node(partner.held, 127));
    EXPECT_EQ(partner.reads, 2);
    // One read and one write per step, even for the first step, which leaves the partner's pins as
    // they were.
    EXPECT_EQ(partner.writes, 2);
    // Without the partner's state the plain evaluation reads its nodes as 0 and skips its outputs.
    gates.Evaluate(pins);
    // Node 5 was high and is driven low, since the buffer's missing input counts as 0 rather than
    // being skipped.
    EXPECT_FALSE(Node(pins, 5));
    gates.Clear();
    EXPECT_FALSE(gates.IsExtended());
}
