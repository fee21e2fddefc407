#pragma once
// How a bound discrete node reads its value at every step. Binding evaluates the expression once; when
// the element it names is a plain value in memory (a name, walked on by the node's index list through
// arrays and structures), the node keeps where and how to read it and reads it each step with no text
// parsed and nothing allocated. Any other element is read through the expression evaluator with the
// bound symbol.
//
// A direct read goes through a window into the block storage where the map resolves one. A node at a
// fixed address so read changes only when its block is written: while the block's write count stays
// as it was at the last read, the read would give the same value and is not made.

#include "engine/framework/memory/Mem_Map_Sim.h"

#include <cstdint>
#include <cstring>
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
    // True when a read now would give the value of the last one: a fixed address read through a window
    // whose block has not been written since.
    bool Unchanged() const { return m_seen && m_window.Current() && *m_window.writes == m_seenWrites; }
    // The same after a write to the block that left the node's own bytes as they were: the write count is
    // taken again.
    bool SameBytesAgain() {
        if (!m_seen || !m_window.Current() ||
            std::memcmp(m_window.At(m_seenAddress), m_seenBytes, m_size) != 0) {
            return false;
        }
        m_seenWrites = *m_window.writes;
        return true;
    }
    // The write count of the block a fixed-address node reads through its window, or null when the node
    // must be read at every step.
    const uint32_t* WatchedWrites() const { return m_seen && m_window.Current() ? m_window.writes : nullptr; }
    const Mem_Window& Window() const { return m_window; }

private:
    enum class Base : uint8_t { EVALUATOR, ZERO, FRAME, CHANNEL, ENGINE };
    enum class Space : uint8_t { FIXED, BY_IDLE };

    bool PlanWalk(Symbol* symbol, const int32_t* indexList);
    int32_t ReadDirect(Top_Target& target, Discrete_Raw& raw);
    // The bytes through the window, resolved again where it no longer serves; false when none does.
    bool ReadWindow(Top_Target& target, int32_t space, uint32_t address, uint8_t* bytes);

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
    Mem_Window m_window;
    int32_t m_windowSpace = -1;
    // For a fixed address read through the window: the block's write count at the last read.
    bool m_seen = false;
    uint32_t m_seenWrites = 0;
    uint32_t m_seenAddress = 0;
    uint8_t m_seenBytes[8] = {};
};
