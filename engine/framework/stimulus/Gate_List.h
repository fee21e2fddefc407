#pragma once
// The logic gates that scripts place between nodes of a simulated eTPU or TPU target, evaluated once
// per step on the 128-node pin state. Inputs are read from the state as it was before the step's gates,
// so a gate that feeds another takes effect one step later. Nodes 128..255 (extended mode) are the
// bound partner engine's nodes 0..127.

#include <cstdint>
#include <vector>

class Top_Target;

struct Gate_Command_Row {
    int32_t row;
    const char* command;
    int32_t tpuId;
    int32_t etpuId;
    uint32_t tableValue; // output = bit (in2 + 2 x in1)
};

class Gate_List {
public:
    static constexpr int32_t DEFAULT_MODE = -5;
    static constexpr int32_t NO_INPUT = -11;

    explicit Gate_List(int32_t nodeTableKind) : m_kind(nodeTableKind) {}

    int32_t PlaceGate(int32_t input1, int32_t input2, int32_t output, int32_t commandId, int32_t modeWord,
                      const char*& message);
    int32_t PlaceOneInputGate(int32_t input, int32_t output, int32_t commandId, int32_t modeWord,
                              const char*& message) {
        return PlaceGate(input, 0, output, commandId, modeWord, message);
    }
    int32_t RemoveGate(int32_t output, const char*& message);
    void Clear();

    void Evaluate(uint32_t (&pins)[4]) const;
    void EvaluateETpu(uint32_t (&pins)[4], Top_Target& target) const;

    int32_t GetGateInput1(int32_t output) const;
    int32_t GetGateInput2(int32_t output) const;
    int32_t GetGateKind(int32_t output) const;
    // -1 when the node cannot be mapped for this kind and mode word.
    int32_t MapNode(int32_t node) const;

    // Gates need every step, so an idle target may not skip steps while any is placed.
    bool HasGates() const { return !m_gates.empty(); }
    bool IsExtended() const { return m_extended != 0; }
    int32_t GetModeWord() const { return m_mode; }

    static const Gate_Command_Row* CommandTable();
    static constexpr int32_t COMMAND_ROWS = 8;

private:
    struct Gate {
        int32_t input1, input2, output, table;
    };
    const Gate* FindGate(int32_t output) const;
    const char* CheckRange(int32_t input1, int32_t input2, int32_t output) const;

    int32_t m_kind;
    int32_t m_mode = DEFAULT_MODE;
    std::vector<Gate> m_gates; // placement order
    uint8_t m_extended = 0;
};
