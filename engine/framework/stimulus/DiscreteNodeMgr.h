#pragma once
// The discrete nodes of one target: logic-analyzer signals made from target state (a variable of the
// target program, or the state of an eTPU function's state machine). Each node keeps a ring of timed
// samples, appended only when the value changes.

#include "engine/framework/stimulus/DiscreteNodeReader.h"
#include "engine/framework/time/Time96.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class StateMachineDebugTable;
class Symbol;
class SymbolType;
class SymbolValue;
class Top_Obj_Mgr;
class Top_Target;

// Marks a sample whose expression could not be evaluated; the range searches skip it.
inline constexpr float DISCRETE_INVALID_VALUE = 123456.65625f;
inline constexpr int32_t DISCRETE_NODE_CAPACITY = 10000;

enum : uint32_t { DISPLAY_INTEGER = 1, DISPLAY_REAL = 2, DISPLAY_STATE = 3 };

struct DiscreteSample {
    Time96 time;
    float value = 0.0f;
};

struct DiscreteCursor {
    int32_t index = 0;
    Time96 time;
    float value = 0.0f;
};

struct DiscreteNodeInfo {
    int32_t nodeIndex = 0;
    const char* name = nullptr;
    uint32_t displayKind = 0;
    uint32_t scaleMax = 0; // float bits
    int32_t scaleMin = 0;
    uint8_t bound = 0;
};

class DiscreteNode {
public:
    explicit DiscreteNode(int32_t capacity);
    virtual ~DiscreteNode();
    DiscreteNode(const DiscreteNode&) = delete;
    DiscreteNode& operator=(const DiscreteNode&) = delete;

    // Texts and the -1-terminated index list are copied; the display follows the evaluated value.
    void Init(Symbol* symbol, const char* expression, const SymbolValue* value, const char* name,
              const int32_t* indexList, int32_t context1, int32_t context2, int32_t nodeIndex);
    void InitState(StateMachineDebugTable* table, int32_t nodeIndex);
    // 0 when the node has (or now has) a symbol or a state table.
    int32_t Bind(Top_Target& target, Top_Obj_Mgr& manager);
    void Update(const Time96& time, int32_t codeAddress, Top_Target& target, Top_Obj_Mgr& manager);
    // True when a state node's sample at the address would change nothing: no state holds the address,
    // or it lies in the state of the newest sample. Answered from bounds kept at binding.
    bool StateUnchangedAt(int32_t codeAddress) const {
        const auto a = static_cast<uint32_t>(codeAddress);
        return codeAddress < 0 || a < m_statesLow || a > m_statesHigh ||
               (m_newestStateKnown && a >= m_newestFirst && a <= m_newestLast);
    }
    void Clear();
    void AppendSample(const Time96& time, float value);

    int32_t GetLastSample(DiscreteSample& out) const;
    int32_t GetLastIndex(int32_t& index) const;
    int32_t Next(int32_t& index) const;
    int32_t Prev(int32_t& index) const;
    int32_t GetNextSample(DiscreteCursor& cursor) const;
    int32_t GetPrevSample(DiscreteCursor& cursor) const;
    // Mode 0: the last sample at or before the time; mode 1: the first at or after it.
    int32_t FindByTime(const Time96& time, int32_t mode, int32_t& index, DiscreteSample& out) const;
    void MinMax(int32_t first, int32_t last, float& maximum, float& minimum) const;
    void MinMaxAll(float& maximum, float& minimum) const;
    int32_t MinMaxRange(const Time96& from, const Time96& to, float& maximum, float& minimum) const;
    const char* GetSampleLabel(int32_t index) const;

    void DropBinding();
    bool IsStateNode() const { return m_isStateNode; }
    // The state table is gone with the symbols it came from.
    void DropStateTable() {
        m_stateTable = nullptr;
        m_stateActive = 0;
        m_statesLow = 1;
        m_statesHigh = 0;
        m_newestStateKnown = false;
        Touch(true);
    }
    bool IsBound() const { return m_symbol != nullptr || m_stateTable != nullptr; }
    bool IsEmpty() const { return m_top == 0 && !m_wrapped; }
    int32_t Count() const { return m_wrapped ? m_capacity : m_top; }
    const DiscreteSample& SampleAt(int32_t index) const { return m_samples[static_cast<size_t>(index)]; }
    void SetScale(float maximum, int32_t minimum) {
        m_scaleMax = maximum;
        m_scaleMin = minimum;
    }
    void FillInfo(DiscreteNodeInfo& info) const;

    int32_t nodeIndex() const { return m_nodeIndex; }
    const char* name() const { return m_name.get(); }
    uint32_t displayKind() const { return m_displayKind; }
    float scaleMax() const { return m_scaleMax; }
    int32_t scaleMin() const { return m_scaleMin; }
    const char* expression() const { return m_expression.get(); }
    // Ended by -1; null when the node has none.
    const int32_t* indexList() const { return m_indexList.get(); }
    int32_t context1() const { return m_context1; }
    int32_t context2() const { return m_context2; }
    Symbol* symbol() const { return m_symbol; }
    uint8_t stateActive() const { return m_stateActive; }
    void SetStateActive(uint8_t active) {
        m_stateActive = active;
        Touch(true);
    }
    StateMachineDebugTable* stateTable() const { return m_stateTable; }
    int32_t capacity() const { return m_capacity; }
    int32_t top() const { return m_top; }
    uint8_t wrapped() const { return m_wrapped; }
    // Whether the node reads through its bound plan rather than the evaluator.
    bool ReadsDirectly() const { return m_reader.IsDirect(); }

private:
    friend class DiscreteNodeMgr;
    void Append(const Time96& time, float value, const Discrete_Raw& raw);
    // Tells the owning manager that what it knows of the nodes may be out of date: their samples, or
    // (layout) their states.
    void Touch(bool layout = false) {
        if (m_changes) {
            ++m_changes->samples;
            m_changes->layout += layout ? 1 : 0;
        }
    }
    // A state node's sample of the state with that number.
    void SampleState(const Time96& time, int32_t index);

    int32_t m_nodeIndex = 0;
    std::unique_ptr<char[]> m_name;
    uint32_t m_displayKind = 0;
    float m_scaleMax = 0.0f;
    int32_t m_scaleMin = 0;
    std::unique_ptr<char[]> m_expression;
    int32_t m_context1 = -1;
    int32_t m_context2 = 0;
    Symbol* m_symbol = nullptr;
    std::unique_ptr<int32_t[]> m_indexList;
    SymbolType* m_valueType = nullptr;
    uint32_t m_valueClass = 0;
    uint8_t m_stateActive = 0;
    bool m_isStateNode = false;
    // The addresses all states span, and those of the newest sample's state when no other state
    // overlaps it (the first state holding an address names it).
    uint32_t m_statesLow = 1;
    uint32_t m_statesHigh = 0;
    bool m_newestStateKnown = false;
    bool m_statesOverlap = false;
    uint32_t m_newestFirst = 0;
    uint32_t m_newestLast = 0;
    StateMachineDebugTable* m_stateTable = nullptr;
    std::unique_ptr<DiscreteSample[]> m_samples;
    int32_t m_capacity = 0;
    int32_t m_top = 0;
    uint8_t m_wrapped = 0;

    // The raw value of the newest sample: values compare by their bits, not as floats.
    Discrete_Raw m_lastRaw;
    bool m_lastRawValid = false;
    Discrete_Node_Reader m_reader;
    bool m_readerReady = false;
    struct Changes {
        uint32_t samples = 0;
        uint32_t layout = 0;
    };
    Changes* m_changes = nullptr;
};

class DiscreteNodeMgr {
public:
    DiscreteNodeMgr() = default;
    virtual ~DiscreteNodeMgr();
    DiscreteNodeMgr(const DiscreteNodeMgr&) = delete;
    DiscreteNodeMgr& operator=(const DiscreteNodeMgr&) = delete;

    int32_t GetNodeCount() const { return static_cast<int32_t>(m_nodes.size()); }
    bool IsEmpty() const { return m_nodes.empty(); }
    // Expression nodes sample at every step; state nodes only inside threads.
    bool HasExpressionNodes() const { return m_expressionNodes != 0; }
    int32_t GetCreationCount() const { return m_creationCount; }
    // True when every expression node is bound and reads memory through its plan, which asks the target
    // nothing beyond its memory image, its frame and its channels.
    bool ExpressionNodesDirect() const;
    // True when every expression node reads a fixed address through a window, holds as its newest
    // sample what it would read now, and watches neither excluded write count: steps that write none of
    // the nodes' blocks leave every node as it is.
    bool ExpressionNodesOnWrite(const uint32_t* excluded = nullptr,
                                const uint32_t* excludedToo = nullptr) const;
    // True when every expression node reads a fixed address through a window on storage other than the
    // one with this write count: stores into that storage may wait without any node missing one.
    bool ExpressionNodesApartFrom(const uint32_t* writes) const;

    DiscreteNode* AddNode(Symbol* symbol, const char* expression, const SymbolValue* value, const char* name,
                          const int32_t* indexList, int32_t context1, int32_t context2);
    DiscreteNode* AddStateNode(StateMachineDebugTable* table);
    // True when an update now would record nothing, known without the code address: no expression node
    // can have changed, and no state node is asked for (or there is none).
    bool UpdateRecordsNothing(bool symbolsOnly) const {
        return (symbolsOnly || m_stateNodes == 0) && (m_expressionNodes == 0 || ExpressionNodesKept());
    }
    // Samples every node (state nodes are skipped when only the symbol nodes are asked for).
    void UpdateAll(const Time96& time, int32_t codeAddress, Top_Target& target, Top_Obj_Mgr& manager,
                   bool symbolsOnly) {
        if (m_expressionNodes == 0 || ExpressionNodesKept()) {
            // The state nodes alone: nothing to do between threads, nor while the code address stays where
            // no state node's sample can change.
            if (symbolsOnly || codeAddress < 0 ||
                (m_spanChanges == m_changes.samples && static_cast<uint32_t>(codeAddress) >= m_spanLow &&
                 static_cast<uint32_t>(codeAddress) <= m_spanHigh)) {
                return;
            }
            if (m_expressionNodes != 0) {
                SampleStates(time, static_cast<uint32_t>(codeAddress));
                return;
            }
        }
        UpdateNodes(time, codeAddress, target, manager, symbolsOnly);
    }
    // Clears every node's history (target reset).
    void ClearAll();
    void DeactivateStateNodes();
    void RemoveInactiveStateNodes();
    void RebindAll(Top_Target& target, Top_Obj_Mgr& manager);
    // Before the target's symbols are freed: no node may keep a symbol or a state table of them.
    void ForgetSymbols();
    // The state nodes of the target's loaded code: created or bound again, scaled to their state count.
    void BindStateTables(Top_Target& target);
    int32_t RemoveNode(int32_t nodeIndex);
    int32_t RemoveNodeByName(const char* name);
    void RemoveAll();
    int32_t GetNodeInfo(int32_t position, DiscreteNodeInfo& info) const;
    int32_t GetNodeInfoByName(const char* name, DiscreteNodeInfo& info) const;
    DiscreteNode* FindNodeByIndex(int32_t nodeIndex) const;
    DiscreteNode* NodeAt(int32_t position) const;

private:
    void UpdateNodes(const Time96& time, int32_t codeAddress, Top_Target& target, Top_Obj_Mgr& manager,
                     bool symbolsOnly);
    // The write counts every expression node watches, as each node last read them, taken after an update
    // of all nodes found each one holding what it reads through its window; valid while no sample or
    // binding changed since. While every count stays, no expression node can record anything.
    struct Node_Watch {
        Mem_Window window;
        uint32_t seen = 0;
    };
    static constexpr int32_t MAX_WATCHES = 4;
    std::array<Node_Watch, MAX_WATCHES> m_watches{};
    int32_t m_watchCount = 0;
    uint32_t m_watchChanges = 0xFFFFFFFF;
    void TakeWatches();
    bool ExpressionNodesKept() const {
        if (m_watchChanges != m_changes.samples) {
            return false;
        }
        for (int32_t i = 0; i < m_watchCount; ++i) {
            const Node_Watch& w = m_watches[static_cast<size_t>(i)];
            if (!w.window.Current() || *w.window.writes != w.seen) {
                return false;
            }
        }
        return true;
    }
    void CountKinds();

    std::vector<std::unique_ptr<DiscreteNode>> m_nodes; // in creation order
    int32_t m_creationCount = 0;
    int32_t m_expressionNodes = 0;
    int32_t m_stateNodes = 0;
    // The code addresses cut at every start and end of a state of an active state node: within one span
    // every state node finds the same state (or none), so a step in the span last sampled changes nothing
    // while no sample has changed since.
    struct State_Span {
        uint32_t start;
        uint32_t firstHit;
        uint32_t hitCount;
    };
    struct State_Hit {
        DiscreteNode* node;
        int32_t index;
    };
    void BuildSpans();
    void SampleStates(const Time96& time, uint32_t address);
    DiscreteNode::Changes m_changes;
    uint32_t m_spansLayout = 0xFFFFFFFF;
    std::vector<State_Span> m_spans;
    std::vector<State_Hit> m_hits;
    uint32_t m_spanChanges = 0xFFFFFFFF;
    uint32_t m_spanLow = 1;
    uint32_t m_spanHigh = 0;
};
