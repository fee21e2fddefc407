#pragma once
// How a bound discrete node reads its value at every step. Binding evaluates the expression once; when
// the element it names is a plain value in memory (a name, walked on by the node's index list through
// arrays and structures), the node keeps where and how to read it and reads it each step with no text
// parsed and nothing allocated. Any other element is read through the expression evaluator with the
// bound symbol.

#include <cstdint>
#include <memory>

class Symbol;
class SymbolValue;
class Top_Obj_Mgr;
class Top_Target;

// A value as evaluated, before any conversion: its kind and bits (a double's high half in high).
struct Discrete_Raw {
    uint32_t kind = 0;
    uint32_t word = 0;
    uint32_t high = 0;
    friend bool operator==(const Discrete_Raw&, const Discrete_Raw&) = default;
};

class Discrete_Node_Reader {
public:
    Discrete_Node_Reader();
    ~Discrete_Node_Reader();
    Discrete_Node_Reader(const Discrete_Node_Reader&) = delete;
    Discrete_Node_Reader& operator=(const Discrete_Node_Reader&) = delete;

    // The texts and the index list stay owned by the caller and must outlive the reader's use.
    void Prepare(Symbol* symbol, const char* expression, const int32_t* indexList, int32_t channel,
                 int32_t addressMode, Top_Target& target, Top_Obj_Mgr& manager);
    void Reset();
    // 0 with the raw value; 1 when it cannot be evaluated.
    int32_t Read(Top_Target& target, Top_Obj_Mgr& manager, Discrete_Raw& raw);
    // The raw value as a float; converted only when a value changes, not at every step.
    int32_t ValueOf(const Discrete_Raw& raw, float& value);
    bool IsDirect() const { return m_base != Base::EVALUATOR; }

private:
    enum class Base : uint8_t { EVALUATOR, ZERO, FRAME, CHANNEL, ENGINE };
    enum class Space : uint8_t { FIXED, BY_IDLE };

    bool PlanWalk(Symbol* symbol, const int32_t* indexList);
    int32_t ReadDirect(Top_Target& target, Discrete_Raw& raw);

    Symbol* m_symbol = nullptr;
    const char* m_expression = nullptr;
    const int32_t* m_indexList = nullptr;
    int32_t m_channel = -1;
    int32_t m_addressMode = 0;
    Base m_base = Base::EVALUATOR;
    Space m_spaceRule = Space::FIXED;
    int32_t m_space = 6;
    uint32_t m_offset = 0; // the symbol's location plus the walk's offsets
    uint32_t m_kind = 0;
    uint32_t m_size = 0;
    bool m_little = false;
    std::unique_ptr<SymbolValue> m_value;
};
