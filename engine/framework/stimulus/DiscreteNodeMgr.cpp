/*
 * Records target variables and state-machine states as timed samples, one ring per node, where an
 * update adds an entry only when the raw value differs from the newest one. An update reads the
 * expression nodes first, then finds the code address in a table of spans cut from the state
 * ranges and samples the state nodes that hit there. Nodes and manager share one pair of change
 * counters: a new sample, a clear or a binding change raises them, and the cached watches and
 * spans count only while the counter they were taken at still stands. Symbols and state tables are
 * borrowed pointers, so they have to be dropped through ForgetSymbols before their owner frees
 * them.
 */
#include "engine/framework/stimulus/DiscreteNodeMgr.h"

#include "engine/framework/stimulus/Sample_Ring.h"

#include "common/File_Name.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/views/Symbol_Evaluator.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

constexpr int32_t kNameSize = 512;

std::unique_ptr<char[]> CopyText(const char* text) {
    if (!text) {
        return nullptr;
    }
    const size_t n = std::strlen(text) + 1;
    auto copy = std::make_unique<char[]>(n);
    std::memcpy(copy.get(), text, n);
    return copy;
}

// The list must end in -1, since that is the only thing that stops the count. The terminator is
// copied too: {2, 5, -1} gives n = 2 and a copy of three entries.
std::unique_ptr<int32_t[]> CopyIndexList(const int32_t* list) {
    if (!list) {
        return nullptr;
    }
    size_t n = 0;
    while (list[n] != -1) {
        ++n;
    }
    auto copy = std::make_unique<int32_t[]>(n + 1);
    std::memcpy(copy.get(), list, (n + 1) * sizeof(int32_t));
    return copy;
}

// A state table names its function like a file: the node takes the bare name.
std::unique_ptr<char[]> FunctionName(const StateMachineDebugTable& table) {
    File_Name name;
    name.set(table.GetName() ? table.GetName() : "");
    name.strip_dir();
    File_Name bare;
    bare.remove_ext(name);
    return CopyText(bare.path() ? bare.path() : "");
}

// A null never matches, not even another null, so a node without a name cannot be found or removed
// by name.
bool SameText(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace

// ---- One node ---------------------------------------------------------------------------------------

DiscreteNode::DiscreteNode(int32_t capacity)
    : m_samples(std::make_unique<DiscreteSample[]>(static_cast<size_t>(capacity > 0 ? capacity : 1))),
      m_capacity(capacity > 0 ? capacity : 1) {}

DiscreteNode::~DiscreteNode() = default;

void DiscreteNode::Init(Symbol* symbol, const char* expression, const SymbolValue* value, const char* name,
                        const int32_t* indexList, int32_t context1, int32_t context2, int32_t nodeIndex) {
    // The texts may be the node's own (a bind after a failed first try): copy before replacing.
    std::unique_ptr<char[]> expressionCopy = CopyText(expression);
    std::unique_ptr<char[]> nameCopy = CopyText(name);
    std::unique_ptr<int32_t[]> listCopy = CopyIndexList(indexList);
    m_expression = std::move(expressionCopy);
    m_name = std::move(nameCopy);
    m_indexList = std::move(listCopy);
    m_symbol = symbol;
    m_context1 = context1;
    m_context2 = context2;
    m_nodeIndex = nodeIndex;
    m_valueType = value ? value->m_type : nullptr;
    m_valueClass = value ? value->TypeClass() : 0;
    m_scaleMin = 0;
    // The order of the tests matters: a missing symbol or value is handled here as a real, so the
    // later branches may use value freely. An enum gets a scale of 0 to 100, an 8-bit kind 0 to
    // 255 and other integers 0 to 65536.
    if (!symbol || !value || SymbolType::IsFloatKind(value->m_kind)) {
        m_displayKind = DISPLAY_REAL;
        m_scaleMax = 1000.0f;
    } else if (value->TypeClass() == KIND_ENUM) {
        m_displayKind = DISPLAY_STATE;
        m_scaleMax = 100.0f;
    } else {
        m_displayKind = DISPLAY_INTEGER;
        m_scaleMax = SymbolType::Is8BitKind(value->m_kind) ? 255.0f : 65536.0f;
    }
    // The reader still belongs to the former binding, so it is reset and the next Update has to go
    // through Bind. With the last raw value forgotten, that update appends a sample even if the
    // value is the same; the older samples stay in the ring.
    m_reader.Reset();
    m_readerReady = false;
    m_lastRawValid = false;
    Touch();
}

// Also runs on an existing node when its table is bound again, so it resets what was derived from
// the old table but leaves the sample ring alone. Low 1 above high 0 is the empty range: every
// address is then below 1 or above 0, and StateUnchangedAt answers true for all of them.
void DiscreteNode::InitState(StateMachineDebugTable* table, int32_t nodeIndex) {
    m_stateTable = table;
    m_isStateNode = true;
    m_stateActive = 1;
    m_displayKind = DISPLAY_STATE;
    m_nodeIndex = nodeIndex;
    m_statesLow = 1;
    m_statesHigh = 0;
    m_statesOverlap = false;
    m_newestStateKnown = false;
    m_lastRawValid = false;
    Touch(true);
    if (!table) {
        return;
    }
    m_name = FunctionName(*table);
    uint32_t first = 0;
    uint32_t last = 0;
    for (int32_t i = 0; table->GetStateRange(i, first, last); ++i) {
        if (first > last) {
            continue;
        }
        // Low above high means no range has been taken yet, so the first one sets the low bound
        // outright. Ranges 100-199 and then 50-99 give 100 to 199 first and 50 to 199 after.
        m_statesLow = m_statesLow > m_statesHigh ? first : std::min(m_statesLow, first);
        m_statesHigh = std::max(m_statesHigh, last);
        uint32_t otherFirst = 0;
        uint32_t otherLast = 0;
        for (int32_t j = 0; j < i && table->GetStateRange(j, otherFirst, otherLast); ++j) {
            // Two inclusive ranges meet when each starts no later than the other ends: 20-30
            // against 10-20 overlaps (20 <= 20 and 10 <= 30), against 10-19 it does not. One
            // overlap is enough to switch off the newest-state shortcut in SampleState.
            m_statesOverlap = m_statesOverlap || (first <= otherLast && otherFirst <= last);
        }
    }
}

// Keeps the expression, index list, contexts and samples, so Bind can evaluate the same text
// again. A node added without an expression has nothing to evaluate, and Bind then returns 1.
void DiscreteNode::DropBinding() {
    m_symbol = nullptr;
    m_valueType = nullptr;
    m_valueClass = 0;
    m_reader.Reset();
    m_readerReady = false;
    m_lastRawValid = false;
    Touch();
}

// A state node only reports whether it has a table. An expression node without a symbol is
// evaluated and passed through Init again with its own texts, which also replaces its name and
// scale; one that already has its symbol only gets its reader prepared.
int32_t DiscreteNode::Bind(Top_Target& target, Top_Obj_Mgr& manager) {
    if (m_isStateNode) {
        return m_stateTable ? 0 : 1;
    }
    if (!m_symbol) {
        if (!m_expression) {
            return 1;
        }
        SymbolValue value;
        Symbol* found = nullptr;
        char path[kNameSize] = {};
        // A result without a symbol counts as a failure as well, because the reader is prepared
        // from the symbol.
        if (Evaluate(value, m_expression.get(), nullptr, m_context1, m_context2, &found, nullptr, 0, 0,
                     nullptr, nullptr, target, manager, m_indexList.get(), path, sizeof path, nullptr,
                     nullptr, 0) != 0 ||
            !found) {
            return 1;
        }
        Init(found, m_expression.get(), &value, path[0] ? path : m_expression.get(), m_indexList.get(),
             m_context1, m_context2, m_nodeIndex);
    }
    // Has to come after Init, which resets the reader and clears m_readerReady.
    m_reader.Prepare(m_symbol, m_expression.get(), m_indexList.get(), m_context1, m_context2, target,
                     manager);
    m_readerReady = true;
    return 0;
}

void DiscreteNode::Update(const Time96& time, int32_t codeAddress, Top_Target& target, Top_Obj_Mgr& manager) {
    Discrete_Raw raw;
    float value = 0.0f;
    if (m_isStateNode) {
        int32_t index = 0;
        // StateUnchangedAt is asked before the lookup because it also turns away negative
        // addresses, which the cast would make into large unsigned ones.
        if (!m_stateActive || !m_stateTable || StateUnchangedAt(codeAddress) ||
            !m_stateTable->FindStateIndex(static_cast<uint32_t>(codeAddress), index)) {
            return;
        }
        SampleState(time, index);
        return;
    }
    // An unbound node tries to bind again on each update and records nothing until that succeeds.
    if (!m_readerReady && Bind(target, manager) != 0) {
        return;
    }
    // The reader can only say that its bytes are unchanged, so the shortcut also needs a newest
    // sample known to stand for those bytes. After Clear, a new binding or an outside AppendSample
    // the value is read in full.
    if (m_lastRawValid && !IsEmpty() && (m_reader.Unchanged() || m_reader.SameBytesAgain())) {
        return;
    }
    constexpr Discrete_Raw kInvalid{0xFFFFFFFFu, 0, 0};
    if (m_reader.Read(target, manager, raw) != 0) {
        // A failed read becomes one fixed raw value, so a run of failures compares equal and
        // leaves a single invalid sample.
        raw = kInvalid;
    }
    const bool hasLast = !IsEmpty() && m_lastRawValid;
    if (hasLast && raw == m_lastRaw) {
        return;
    }
    if (raw == kInvalid || m_reader.ValueOf(raw, value) != 0) {
        raw = kInvalid;
        value = DISCRETE_INVALID_VALUE;
        // The comparison above used the raw value as read. If that value could not be converted
        // and the newest sample is already invalid, only this second comparison keeps a duplicate
        // marker out.
        if (hasLast && raw == m_lastRaw) {
            return;
        }
    }
    Append(time, value, raw);
}

// The raw value is stored after AppendSample because that call clears m_lastRawValid.
void DiscreteNode::Append(const Time96& time, float value, const Discrete_Raw& raw) {
    AppendSample(time, value);
    m_lastRaw = raw;
    m_lastRawValid = true;
}

// The slots keep their old contents; top 0 without the wrapped flag is what makes the ring empty.
// The binding and the reader stay, so the next update can record at once.
void DiscreteNode::Clear() {
    m_top = 0;
    m_wrapped = 0;
    m_lastRawValid = false;
    m_newestStateKnown = false;
    Touch();
}

void DiscreteNode::AppendSample(const Time96& time, float value) {
    DiscreteSample& slot = m_samples[static_cast<size_t>(m_top)];
    slot.time = time;
    slot.value = value;
    // m_top is the next slot to write. With a capacity of 3, the third append sets it back to 0
    // and marks the ring wrapped, and the fourth overwrites the oldest sample in slot 0.
    if (++m_top >= m_capacity) {
        m_top = 0;
        m_wrapped = 1;
    }
    // A sample appended from outside has no raw value to compare the next one with.
    m_lastRawValid = false;
    m_newestStateKnown = false;
    Touch();
}

void DiscreteNode::SampleState(const Time96& time, int32_t index) {
    const Discrete_Raw raw{KIND_SINT32, static_cast<uint32_t>(index), 0};
    if (!IsEmpty() && m_lastRawValid && raw == m_lastRaw) {
        return;
    }
    Append(time, static_cast<float>(index), raw);
    // Must follow Append, which clears the flag. Overlapping states never set it: with A at 10-20
    // listed before B at 15-30, a move from 25 to 18 stays inside B's range, yet the lookup now
    // names A.
    m_newestStateKnown = !m_statesOverlap && m_stateTable->GetStateRange(index, m_newestFirst, m_newestLast);
}

int32_t DiscreteNode::GetLastIndex(int32_t& index) const {
    if (IsEmpty()) {
        return 1;
    }
    // The newest sample lies just before m_top. Top 0 in a ring that is not empty means it has
    // just wrapped, so the newest one is in the last slot.
    index = m_top == 0 ? m_capacity - 1 : m_top - 1;
    return 0;
}

int32_t DiscreteNode::GetLastSample(DiscreteSample& out) const {
    int32_t index = 0;
    if (GetLastIndex(index) != 0) {
        return 1;
    }
    out = m_samples[static_cast<size_t>(index)];
    return 0;
}

int32_t DiscreteNode::Next(int32_t& index) const {
    return sample_ring::Next(index, m_capacity, m_top);
}

int32_t DiscreteNode::Prev(int32_t& index) const {
    return sample_ring::Prev(index, m_capacity, m_top, m_wrapped != 0);
}

// Steps a copy of the index, so the cursor keeps its position when there is no further sample.
int32_t DiscreteNode::GetNextSample(DiscreteCursor& cursor) const {
    int32_t index = cursor.index;
    if (Next(index) != 0) {
        return 1;
    }
    sample_ring::Load(cursor, m_samples.get(), index);
    return 0;
}

int32_t DiscreteNode::GetPrevSample(DiscreteCursor& cursor) const {
    int32_t index = cursor.index;
    if (Prev(index) != 0) {
        return 1;
    }
    sample_ring::Load(cursor, m_samples.get(), index);
    return 0;
}

// The index and sample are written before the final time check, so they may have changed even when
// 1 is returned for a sample on the wrong side of the time. Callers must go by the result.
int32_t DiscreteNode::FindByTime(const Time96& time, int32_t mode, int32_t& index,
                                 DiscreteSample& out) const {
    if (mode != 0 && mode != 1) {
        return 1;
    }
    int32_t found = 0;
    if (sample_ring::Search(m_samples.get(), m_capacity, m_top, m_wrapped != 0, time, found) != 0) {
        return 1;
    }
    // The search may land on the sample before the time, while mode 1 wants the one after. With
    // samples at 10 and 20 and time 15, landing on 10 moves on to 20. If there is no later sample,
    // the check below rejects the result.
    if (mode == 1 && m_samples[static_cast<size_t>(found)].time < time) {
        Next(found);
    }
    index = found;
    out = m_samples[static_cast<size_t>(found)];
    if (out.time == time || (mode == 0 && out.time <= time) || (mode == 1 && out.time >= time)) {
        return 0;
    }
    return 1;
}

// Walks from first to last inclusive, following the ring across its end, and stops early if the
// samples run out. When no valid value is met, maximum stays at -FLT_MAX and minimum at FLT_MAX,
// so a maximum below the minimum means there was nothing to measure.
void DiscreteNode::MinMax(int32_t first, int32_t last, float& maximum, float& minimum) const {
    maximum = -FLT_MAX;
    minimum = FLT_MAX;
    if (IsEmpty() || first < 0 || first >= m_capacity) {
        return;
    }
    int32_t index = first;
    while (true) {
        const float v = m_samples[static_cast<size_t>(index)].value;
        if (v != DISCRETE_INVALID_VALUE) {
            if (v > maximum) {
                maximum = v;
            }
            if (v < minimum) {
                minimum = v;
            }
        }
        if (index == last || Next(index) != 0) {
            return;
        }
    }
}

void DiscreteNode::MinMaxAll(float& maximum, float& minimum) const {
    int32_t last = 0;
    if (GetLastIndex(last) != 0) {
        maximum = -FLT_MAX;
        minimum = FLT_MAX;
        return;
    }
    // Once the ring has wrapped, the slot to be written next holds the oldest sample; before that
    // the oldest is in slot 0.
    MinMax(m_wrapped ? m_top : 0, last, maximum, minimum);
}

int32_t DiscreteNode::MinMaxRange(const Time96& from, const Time96& to, float& maximum,
                                  float& minimum) const {
    DiscreteSample sample;
    int32_t first = 0;
    // The sample at or before the start is tried first because its value still holds there: with
    // samples at 10 and 20, a range from 15 begins with the one at 10. Only a start older than the
    // whole history falls back to the first sample after it.
    if (FindByTime(from, 0, first, sample) != 0 && FindByTime(from, 1, first, sample) != 0) {
        return 1;
    }
    int32_t last = 0;
    if (FindByTime(to, 0, last, sample) != 0 && GetLastIndex(last) != 0) {
        return 1;
    }
    MinMax(first, last, maximum, minimum);
    return 0;
}

const char* DiscreteNode::GetSampleLabel(int32_t index) const {
    if (index < 0 || index >= m_capacity) {
        return nullptr;
    }
    const float v = m_samples[static_cast<size_t>(index)].value;
    // Converting a float outside the range of uint32_t is undefined, so negative, NaN and too
    // large values are looked up as 0.
    const auto number = v > 0.0f && v < 4294967296.0f ? static_cast<uint32_t>(v) : 0u;
    if (m_stateTable) {
        const char* name = nullptr;
        if (number <= 0x7FFFFFFFu && m_stateTable->GetStateName(static_cast<int32_t>(number), name) == 1) {
            return name;
        }
        return nullptr;
    }
    if (m_valueClass == KIND_ENUM && m_valueType) {
        const SymbolType* type = SymbolType::SkipTypedefs(m_valueType);
        int32_t n = 0;
        // The counter ends the walk after 100000 members, even if the list should loop.
        for (const SymbolType* e = type ? type->m_nextMember : nullptr; e && n < 100000;
             e = e->m_nextMember, ++n) {
            if (static_cast<uint32_t>(e->m_literalValue) == number) {
                return e->m_name;
            }
        }
    }
    return nullptr;
}

// The name is lent, not copied: info.name is good only while the node lives and keeps that name.
void DiscreteNode::FillInfo(DiscreteNodeInfo& info) const {
    info.nodeIndex = m_nodeIndex;
    info.name = m_name.get();
    info.displayKind = m_displayKind;
    // The field carries the bits of the float, not its number: a scale of 1000 arrives as
    // 0x447A0000.
    std::memcpy(&info.scaleMax, &m_scaleMax, sizeof info.scaleMax);
    info.scaleMin = m_scaleMin;
    info.bound = IsBound() ? 1 : 0;
}

// ---- The manager ------------------------------------------------------------------------------------

DiscreteNodeMgr::~DiscreteNodeMgr() = default;

// Has to run after each change to the node list. Raising the layout counter forces the spans to be
// rebuilt before their next use, and m_hits holds plain node pointers that would otherwise dangle
// after a removal.
void DiscreteNodeMgr::CountKinds() {
    ++m_changes.samples;
    ++m_changes.layout;
    m_expressionNodes = 0;
    m_stateNodes = 0;
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (!node->IsStateNode()) {
            ++m_expressionNodes;
        } else {
            ++m_stateNodes;
        }
    }
}

DiscreteNode* DiscreteNodeMgr::AddNode(Symbol* symbol, const char* expression, const SymbolValue* value,
                                       const char* name, const int32_t* indexList, int32_t context1,
                                       int32_t context2) {
    auto node = std::make_unique<DiscreteNode>(DISCRETE_NODE_CAPACITY);
    // Set before Init so that the node's first change already reaches the manager's counters.
    node->m_changes = &m_changes;
    node->Init(symbol, expression, value, name, indexList, context1, context2, m_creationCount++);
    m_nodes.push_back(std::move(node));
    CountKinds();
    // The nodes live on the heap, so this pointer survives growth of the vector and ends only when
    // the node is removed.
    return m_nodes.back().get();
}

DiscreteNode* DiscreteNodeMgr::AddStateNode(StateMachineDebugTable* table) {
    if (!table) {
        return nullptr;
    }
    const std::unique_ptr<char[]> name = FunctionName(*table);
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (node->IsStateNode() && SameText(node->name(), name.get())) {
            // A node with the same function name takes the new table and keeps its index and
            // history. The counts by kind do not change, and InitState raises the layout counter
            // itself, so CountKinds is not needed.
            node->InitState(table, node->nodeIndex());
            return node.get();
        }
    }
    auto node = std::make_unique<DiscreteNode>(DISCRETE_NODE_CAPACITY);
    node->m_changes = &m_changes;
    node->InitState(table, m_creationCount++);
    m_nodes.push_back(std::move(node));
    CountKinds();
    return m_nodes.back().get();
}

bool DiscreteNodeMgr::ExpressionNodesDirect() const {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (!node->IsStateNode() && !(node->m_readerReady && node->ReadsDirectly())) {
            return false;
        }
    }
    return true;
}

bool DiscreteNodeMgr::ExpressionNodesOnWrite(const uint32_t* excluded, const uint32_t* excludedToo) const {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (node->IsStateNode()) {
            continue;
        }
        const uint32_t* writes = node->m_readerReady ? node->m_reader.WatchedWrites() : nullptr;
        // The write counts are told apart by address, not by value. As writes is known to be
        // non-null by then, a null exclusion excludes nothing.
        if (!writes || writes == excluded || writes == excludedToo || !node->m_lastRawValid ||
            node->IsEmpty() || !node->m_reader.Unchanged()) {
            return false;
        }
    }
    return true;
}

bool DiscreteNodeMgr::ExpressionNodesApartFrom(const uint32_t* writes) const {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        const uint32_t* watched = node->m_readerReady ? node->m_reader.WatchedWrites() : nullptr;
        // A node that is not ready or watches no write count fails the test too, since nothing
        // then shows which storage it depends on.
        if (!node->IsStateNode() && (!watched || watched == writes)) {
            return false;
        }
    }
    return true;
}

void DiscreteNodeMgr::UpdateNodes(const Time96& time, int32_t codeAddress, Top_Target& target,
                                  Top_Obj_Mgr& manager, bool symbolsOnly) {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (!node->IsStateNode()) {
            node->Update(time, codeAddress, target, manager);
        }
    }
    if (!symbolsOnly && codeAddress >= 0) {
        SampleStates(time, static_cast<uint32_t>(codeAddress));
    }
    // Comes last because samples appended above raise the change counter, which would make watches
    // taken earlier stale at once.
    TakeWatches();
}

void DiscreteNodeMgr::TakeWatches() {
    // Starts out as not valid, so each early return below leaves the watches unusable and the next
    // update reads the nodes again.
    m_watchChanges = 0xFFFFFFFF;
    m_watchCount = 0;
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (node->IsStateNode()) {
            continue;
        }
        const Discrete_Node_Reader& reader = node->m_reader;
        if (!node->m_readerReady || !node->m_lastRawValid || node->IsEmpty() || !reader.Unchanged()) {
            return;
        }
        // Nodes on one storage share its count and the maps their windows were resolved in.
        int32_t i = 0;
        while (i < m_watchCount &&
               m_watches[static_cast<size_t>(i)].window.writes != reader.WatchedWrites()) {
            ++i;
        }
        if (i == m_watchCount) {
            // A fifth separate storage does not fit. The watches are then given up as a whole,
            // since a partial set would miss writes to the storage left out.
            if (m_watchCount == MAX_WATCHES) {
                return;
            }
            m_watches[static_cast<size_t>(i)] = {reader.Window(), *reader.WatchedWrites()};
            ++m_watchCount;
        }
    }
    m_watchChanges = m_changes.samples;
}

// Cuts the address space at each state's start and just past its end, then looks up one address
// per piece. States at 10-19 and 30-39 give cuts 10, 20, 30 and 40: the spans from 10 and 30 hold
// a hit, those from 20 and 40 hold none.
void DiscreteNodeMgr::BuildSpans() {
    m_spans.clear();
    m_hits.clear();
    std::vector<uint32_t> cuts;
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (!node->IsStateNode() || !node->stateActive() || !node->stateTable()) {
            continue;
        }
        uint32_t first = 0;
        uint32_t last = 0;
        for (int32_t i = 0; node->stateTable()->GetStateRange(i, first, last); ++i) {
            cuts.push_back(first);
            // A state reaching the top address has nothing after it, and last + 1 would wrap to a
            // false cut at 0.
            if (last != 0xFFFFFFFFu) {
                cuts.push_back(last + 1);
            }
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (uint32_t start : cuts) {
        // The hits of a span lie next to each other in m_hits, so their first position and count
        // are enough to find them.
        State_Span span{start, static_cast<uint32_t>(m_hits.size()), 0};
        for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
            int32_t index = 0;
            if (node->IsStateNode() && node->stateActive() && node->stateTable() &&
                node->stateTable()->FindStateIndex(start, index)) {
                m_hits.push_back({node.get(), index});
                ++span.hitCount;
            }
        }
        m_spans.push_back(span);
    }
    m_spansLayout = m_changes.layout;
}

void DiscreteNodeMgr::SampleStates(const Time96& time, uint32_t address) {
    if (m_spansLayout != m_changes.layout) {
        BuildSpans();
    }
    // The last span starting at or before the address.
    const auto after = std::upper_bound(m_spans.begin(), m_spans.end(), address,
                                        [](uint32_t a, const State_Span& span) { return a < span.start; });
    // The first cut lies above the address here, so it is at least 1 and start - 1 cannot wrap.
    // With cuts 10, 20, 30 and 40, address 5 gives the bounds 0 to 9 and address 25 gives 20 to
    // 29. Without any span the bounds cover the whole address space.
    if (after == m_spans.begin()) {
        m_spanLow = 0;
        m_spanHigh = m_spans.empty() ? 0xFFFFFFFFu : m_spans.front().start - 1;
    } else {
        const State_Span& span = *(after - 1);
        m_spanLow = span.start;
        m_spanHigh = after == m_spans.end() ? 0xFFFFFFFFu : after->start - 1;
        for (uint32_t h = span.firstHit; h < span.firstHit + span.hitCount; ++h) {
            m_hits[h].node->SampleState(time, m_hits[h].index);
        }
    }
    // Taken after the samples above, which raise the counter themselves. Taken earlier, it would
    // not match on the next step and UpdateAll could not skip addresses inside these bounds.
    m_spanChanges = m_changes.samples;
}

void DiscreteNodeMgr::ClearAll() {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        node->Clear();
    }
}

// The nodes stay in the list with their history. AddStateNode turns a node on again when a table
// of the same name turns up, so RemoveInactiveStateNodes afterwards drops just those that found
// none.
void DiscreteNodeMgr::DeactivateStateNodes() {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (node->IsStateNode()) {
            node->SetStateActive(0);
        }
    }
}

void DiscreteNodeMgr::RemoveInactiveStateNodes() {
    std::erase_if(m_nodes, [](const std::unique_ptr<DiscreteNode>& node) {
        return node->IsStateNode() && !node->stateActive();
    });
    CountKinds();
}

void DiscreteNodeMgr::RebindAll(Top_Target& target, Top_Obj_Mgr& manager) {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (node->IsStateNode()) {
            continue;
        }
        node->DropBinding();
        // A failure needs no handling here: the reader stays not ready, and the next update tries
        // to bind again.
        node->Bind(target, manager);
    }
}

// Expressions and names outlive the symbols, so RebindAll can evaluate the former again and
// BindStateTables can match state nodes by the latter. State nodes also become inactive and are
// removed by RemoveInactiveStateNodes unless bound before that.
void DiscreteNodeMgr::ForgetSymbols() {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (node->IsStateNode()) {
            node->DropStateTable();
        } else {
            node->DropBinding();
        }
    }
}

void DiscreteNodeMgr::BindStateTables(Top_Target& target) {
    for (StateMachineDebugTable* table = target.GetSymbolTables().FirstStateMachineTable(); table;
         table = table->m_next) {
        if (DiscreteNode* node = AddStateNode(table)) {
            // InitState does not touch the scale, so it is set here for new and rebound nodes
            // alike: a table of 12 states gives 0 to 12.
            node->SetScale(static_cast<float>(table->GetStateCount()), 0);
        }
    }
}

int32_t DiscreteNodeMgr::RemoveNode(int32_t nodeIndex) {
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if ((*it)->nodeIndex() == nodeIndex) {
            // The erase invalidates the iterator, so the loop must be left right after it.
            m_nodes.erase(it);
            CountKinds();
            return 0;
        }
    }
    return 1;
}

// Expression nodes may share a name; only the earliest created match is removed.
int32_t DiscreteNodeMgr::RemoveNodeByName(const char* name) {
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if (SameText((*it)->name(), name)) {
            m_nodes.erase(it);
            CountKinds();
            return 0;
        }
    }
    return 1;
}

// The creation count goes on from where it was, so an index held from before does not match a node
// added later.
void DiscreteNodeMgr::RemoveAll() {
    m_nodes.clear();
    CountKinds();
}

// A position is not a node index: after the first of three nodes is removed, the nodes with
// indexes 1 and 2 sit at positions 0 and 1. FindNodeByIndex looks up by the lasting number.
DiscreteNode* DiscreteNodeMgr::NodeAt(int32_t position) const {
    if (position < 0 || position >= GetNodeCount()) {
        return nullptr;
    }
    return m_nodes[static_cast<size_t>(position)].get();
}

int32_t DiscreteNodeMgr::GetNodeInfo(int32_t position, DiscreteNodeInfo& info) const {
    const DiscreteNode* node = NodeAt(position);
    if (!node) {
        return 1;
    }
    node->FillInfo(info);
    return 0;
}

int32_t DiscreteNodeMgr::GetNodeInfoByName(const char* name, DiscreteNodeInfo& info) const {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (SameText(node->name(), name)) {
            node->FillInfo(info);
            return 0;
        }
    }
    return 1;
}

DiscreteNode* DiscreteNodeMgr::FindNodeByIndex(int32_t nodeIndex) const {
    for (const std::unique_ptr<DiscreteNode>& node : m_nodes) {
        if (node->nodeIndex() == nodeIndex) {
            return node.get();
        }
    }
    return nullptr;
}
