/*
 * Keeps the placed gates and applies their truth tables to the pin state. PlaceGate translates
 * script node numbers with MapNode, checks them and stores the gate in translated form, so the
 * evaluation needs no further mapping. Evaluate works on the 128 nodes of one engine, while
 * EvaluateETpu also reads and drives the partner's nodes. The lookups and RemoveGate map their
 * argument with the mode word of the latest PlaceGate call.
 */
#include "engine/framework/stimulus/Gate_List.h"

#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Script_Command_Table.h"

namespace {

// The last column is the truth table: AND is 0x8 because only bit 3, both inputs high, is set.
// Buffer (0xC) and inverter (0x3) give the same output for either second input, so one-input gates
// can pass node 0 there.
constexpr Gate_Command_Row kGateCommands[] = {
    {0, "place_buffer", CMD_TPU_PLACE_BUFFER, CMD_PLACE_BUFFER, 0xC},
    {1, "place_inverter", CMD_TPU_PLACE_INVERTER, CMD_PLACE_INVERTER, 0x3},
    {2, "place_and_gate", CMD_TPU_PLACE_AND_GATE, CMD_PLACE_AND_GATE, 0x8},
    {3, "place_or_gate", CMD_TPU_PLACE_OR_GATE, CMD_PLACE_OR_GATE, 0xE},
    {4, "place_xor_gate", CMD_TPU_PLACE_XOR_GATE, CMD_PLACE_XOR_GATE, 0x6},
    {5, "place_nand_gate", CMD_TPU_PLACE_NAND_GATE, CMD_PLACE_NAND_GATE, 0x7},
    {6, "place_nor_gate", CMD_TPU_PLACE_NOR_GATE, CMD_PLACE_NOR_GATE, 0x1},
    {7, "place_nxor_gate", CMD_TPU_PLACE_NXOR_GATE, CMD_PLACE_NXOR_GATE, 0x9},
};

// A gate stores its row number and later uses it as an index into the table, so each row must
// stand at the position it names; this is checked at compile time.
constexpr bool RowsNumbered() {
    int32_t k = 0;
    for (const Gate_Command_Row& row : kGateCommands) {
        if (row.row != k++) {
            return false;
        }
    }
    return k == Gate_List::COMMAND_ROWS;
}
static_assert(RowsNumbered());

bool IsETpuKind(int32_t kind) {
    return kind == 3 || kind == 12;
}

// The words run from high nodes to low: words[3] holds nodes 0 to 31 and words[0] holds 96 to 127.
// Node 40 is bit 8 of words[2]. The node must be within 0 to 127.
uint32_t ReadNode(const uint32_t (&words)[4], int32_t node) {
    return (words[3 - node / 32] >> (node % 32)) & 1u;
}

void WriteNode(uint32_t (&words)[4], int32_t node, uint32_t value) {
    const uint32_t bit = 1u << (node % 32);
    uint32_t& word = words[3 - node / 32];
    word = value ? (word | bit) : (word & ~bit);
}

} // namespace

const Gate_Command_Row* Gate_List::CommandTable() {
    return kGateCommands;
}

int32_t Gate_List::MapNode(int32_t node) const {
    if (IsETpuKind(m_kind)) {
        const int32_t top = m_mode == DEFAULT_MODE ? 127 : 255;
        return node >= 0 && node <= top ? node : -1;
    }
    // This kind has its nodes at the top of the 128: 0 to 15 become 112 to 127, so 3 becomes 115,
    // and 16 takes the place just below them.
    if (m_kind == 2) {
        if (node == 16) {
            return 111;
        }
        return node >= 0 && node <= 15 ? node + 112 : -1;
    }
    return -1;
}

const char* Gate_List::CheckRange(int32_t input1, int32_t input2, int32_t output) const {
    // A node that could not be mapped arrives as -1, which is below either lower limit and so is
    // reported as out of range.
    const int32_t low = IsETpuKind(m_kind) ? 0 : 111;
    const int32_t high = m_kind == 2 || m_mode == DEFAULT_MODE ? 127 : 255;
    auto outside = [&](int32_t node) { return node < low || node > high; };
    if (outside(input1)) {
        return "The logic gate's first input is out of range";
    }
    if (outside(input2)) {
        return "The logic gate's second input is out of range";
    }
    if (outside(output)) {
        return "The logic gates output is out-of-range";
    }
    return nullptr;
}

int32_t Gate_List::PlaceGate(int32_t input1, int32_t input2, int32_t output, int32_t commandId,
                             int32_t modeWord, const char*& message) {
    // Must be set before the mapping, because MapNode and CheckRange read it. It stays in force
    // even when the gate is refused.
    m_mode = modeWord;
    const int32_t in1 = MapNode(input1);
    const int32_t in2 = MapNode(input2);
    const int32_t out = MapNode(output);
    if (in1 >= 128 || in2 >= 128 || out >= 128) {
        m_extended = 1;
    }
    if (const char* range = CheckRange(in1, in2, out)) {
        message = range;
        return 1;
    }
    // With two gates on one output, the one placed later would silently overwrite the other at
    // each step.
    if (FindGate(out)) {
        message = "Cannot drive a node with two different logic gates";
        return 1;
    }
    int32_t table = -1;
    for (const Gate_Command_Row& row : kGateCommands) {
        // The TPU and the eTPU command ids lead to the same row, so either is accepted.
        if (row.tpuId == commandId || row.etpuId == commandId) {
            table = row.row;
            break;
        }
    }
    if (table < 0) {
        message = "Invalid script command used to place a gate";
        return 1;
    }
    m_gates.push_back({in1, in2, out, table});
    return 0;
}

int32_t Gate_List::RemoveGate(int32_t output, const char*& message) {
    const int32_t out = MapNode(output);
    const size_t before = m_gates.size();
    // An output that cannot be mapped is -1, which no stored gate has, so it ends in the message
    // below.
    std::erase_if(m_gates, [out](const Gate& gate) { return gate.output == out; });
    if (m_gates.size() == before) {
        message = "Unable to remove the gate because no gate with this connection has been found";
        return 1;
    }
    return 0;
}

void Gate_List::Clear() {
    m_gates.clear();
    m_extended = 0;
}

void Gate_List::Evaluate(uint32_t (&pins)[4]) const {
    const uint32_t before[4] = {pins[0], pins[1], pins[2], pins[3]};
    for (const Gate& gate : m_gates) {
        // Nodes from 128 up belong to the partner, which is not at hand here: they read as 0, and
        // gates that drive them have no effect.
        const uint32_t a = gate.input1 < 128 ? ReadNode(before, gate.input1) : 0;
        const uint32_t b = gate.input2 < 128 ? ReadNode(before, gate.input2) : 0;
        if (gate.output < 128) {
            // For XOR (0x6) with a = 1 and b = 0 the shift is 2, and bit 2 of 0x6 is 1.
            WriteNode(pins, gate.output, (kGateCommands[gate.table].tableValue >> (b + 2 * a)) & 1u);
        }
    }
}

void Gate_List::EvaluateETpu(uint32_t (&pins)[4], Top_Target& target) const {
    uint32_t other[4] = {};
    const bool readable = target.vtt_ReadPinStates(other) == 0;
    if (!readable) {
        other[0] = other[1] = other[2] = other[3] = 0;
    }
    const uint32_t before[4] = {pins[0], pins[1], pins[2], pins[3]};
    // Starts as a copy of what was read, so partner nodes that no gate drives are written back
    // with the same value.
    uint32_t otherOut[4] = {other[0], other[1], other[2], other[3]};
    auto read = [&](int32_t node) {
        return node < 128 ? ReadNode(before, node) : ReadNode(other, node - 128);
    };
    for (const Gate& gate : m_gates) {
        const uint32_t value =
            (kGateCommands[gate.table].tableValue >> (read(gate.input2) + 2 * read(gate.input1))) & 1u;
        if (gate.output < 128) {
            WriteNode(pins, gate.output, value);
        } else {
            WriteNode(otherOut, gate.output - 128, value);
        }
    }
    // After a failed read the copy holds only zeros and gate results, and writing it would clear
    // the partner's other pins.
    if (readable) {
        target.vtt_WritePinStates(otherOut);
    }
}

const Gate_List::Gate* Gate_List::FindGate(int32_t output) const {
    for (const Gate& gate : m_gates) {
        if (gate.output == output) {
            return &gate;
        }
    }
    return nullptr;
}

int32_t Gate_List::GetGateInput1(int32_t output) const {
    const Gate* gate = FindGate(MapNode(output));
    // The number returned is the mapped one: on kind 2 an input placed as 3 comes back as 115.
    return gate ? gate->input1 : NO_INPUT;
}

int32_t Gate_List::GetGateInput2(int32_t output) const {
    const Gate* gate = FindGate(MapNode(output));
    return gate ? gate->input2 : NO_INPUT;
}

int32_t Gate_List::GetGateKind(int32_t output) const {
    const Gate* gate = FindGate(MapNode(output));
    return gate ? gate->table : -1;
}
