#pragma once
// Conditional breakpoints: each breakpoint holds conditions on the simulated hardware that its targets
// evaluate; the object manager's run loop ANDs them after every tick, counts one hit per rising edge of
// that AND and stops with code 18 when a condition reaches its NthHit. One list, owned by the object
// manager, serves all targets.

#include "engine/framework/trace/ConditionData.h"
#include "engine/framework/run/Obj_Mgr_Complex_Link.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class Top_Obj_Mgr;

// Condition types (their script and project names in the comments).
enum Complex_Condition_Type : int32_t {
    CBT_INVALID = 0,
    CBT_PC = 1,          // PC
    CBT_ACTIVE_CHAN = 2, // ACTIVE_CHAN
    CBT_HSR = 3,         // HSR
    CBT_ENTRY = 4,       // ENTRY
    CBT_CHAN_FLAG = 5,   // CHAN_FLAG
    CBT_PRAM24 = 6,      // PRAM24
    CBT_PRAM1 = 7,       // PRAM1
    CBT_INPUT_PIN = 8,   // INPUT_PIN
    CBT_OUTPUT_PIN = 9,  // OUTPUT_PIN
    CBT_TCRCLK_PIN = 10, // TCRCLK_PIN
};

// Comparisons of a type 6 condition.
enum Complex_Compare : int32_t {
    CMP_INVALID = 0,
    CMP_NOT_EQUAL = 1,
    CMP_GREATER_EQUAL = 2,
    CMP_GREATER = 3,
    CMP_EQUAL = 4,
    CMP_LESS_EQUAL = 5,
    CMP_LESS = 6,
};

// The fields a condition type uses, as the dialog and the description walk them.
enum Complex_Field : int32_t {
    CF_END = 0,
    CF_NTH_HIT = 3,
    CF_INDEX = 4,
    CF_FLAG_INDEX = 5,
    CF_ONE_CHANNEL = 6,
    CF_CHANNELS = 7,
    CF_ADDRESS = 8,
    CF_COMPARE = 9,
    CF_VALUE = 10,
    CF_SET_CLEAR = 11,
};

struct ComplexConditionRow {
    int32_t type;
    const char* name;
    int32_t fields[12]; // ended by CF_END
    int32_t indexMin;
    int32_t indexMax;
    const char* indexMessage;
    int32_t valueMin;
    int32_t valueMax;
    const char* valueMessage;
    int32_t channelMin;
    int32_t channelMax;
    uint32_t addressMax;
    const char* addressMessage;
};

constexpr size_t COMPLEX_CONDITION_ROWS = 11;
extern const ComplexConditionRow ComplexConditionTable[COMPLEX_CONDITION_ROWS];

// True when every row's type is its row number; otherwise reports "Bad Table, NodeList::NodeList();".
bool CheckComplexConditionTable(const ComplexConditionRow* rows, size_t count);

// An owning singly linked list whose elements are lists themselves: a head owns its chain, an element
// links to the next one. Elements are addressed by their position from 0.
class NodeList {
public:
    // A head; the first one checks the condition table.
    NodeList();
    virtual ~NodeList();
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    static void InitLoop(int32_t& cursor) { cursor = -1; }
    // 0 with the element after the cursor (the cursor then holds its position), 1 after the last.
    int32_t Next(int32_t& cursor, NodeList*& element) const;
    int32_t GetAt(int32_t position, NodeList*& element) const;
    // 0 when element was in the chain and is deleted, 1 otherwise.
    int32_t Remove(NodeList* element);
    int32_t DeleteAt(int32_t position);
    void RemoveAll();
    int32_t Count() const;
    bool OwnsElements() const { return m_ownsElements != 0; }

protected:
    // An element appended at the end of head's chain, which owns it from then on.
    NodeList(NodeList& head, int32_t& position);

private:
    std::unique_ptr<NodeList> m_link; // head: first element; element: next element
    uint8_t m_ownsElements = 0;
};

// A head holds one breakpoint's conditions; each element is one condition.
class ConditionList final : public NodeList {
public:
    ConditionList() = default;
    static ConditionList& Append(ConditionList& head, const ConditionData& data, int32_t& position);
    ConditionList* At(int32_t position) const;
    ConditionData GetData() const;
    void SetData(const ConditionData& data);

    int32_t type = 0;
    int32_t compare = 0;
    uint32_t target = 0;
    int32_t index = 0;
    uint32_t channelMask = 0;
    uint32_t address = 0;
    int32_t value = 0;
    uint32_t nthHit = 1;
    uint32_t hitCount = 0;
    uint8_t hitMark = 0;

private:
    ConditionList(ConditionList& head, int32_t& position) : NodeList(head, position) {}
};

// A head holds the breakpoints; each element is one breakpoint with its own condition head.
class BkpntList final : public NodeList {
public:
    BkpntList() = default;
    static BkpntList& Append(BkpntList& head, int32_t& position);
    BkpntList* At(int32_t position) const;
    // 0 with a condition of the breakpoint at bkpnt, 1 when either is not there.
    int32_t GetSubAt(int32_t bkpnt, int32_t condition, ConditionList*& out) const;

    std::unique_ptr<ConditionList> conditions; // null in the head
    uint8_t enabled = 1;
    uint8_t lastHit = 0;
    uint8_t legState = 0;

private:
    BkpntList(BkpntList& head, int32_t& position);
};

class ComplexBkpnts final : public Obj_Mgr_Complex_Link {
public:
    explicit ComplexBkpnts(Top_Obj_Mgr& manager);
    ~ComplexBkpnts() override;
    ComplexBkpnts(const ComplexBkpnts&) = delete;
    ComplexBkpnts& operator=(const ComplexBkpnts&) = delete;

    // Breakpoints.
    int32_t AddBkpnt(int32_t& position);
    int32_t DeleteBkpnt(int32_t position);
    void DeleteAll() override;
    // Clears the last-hit mark too.
    int32_t EnableBkpnt(int32_t position, bool on);
    void EnableAll(bool on);
    uint8_t IsBkpntEnabled(int32_t position) const;
    static void InitBkpntLoop(int32_t& cursor) { cursor = -1; }
    // 0 while there is a next breakpoint (the cursor then holds its position).
    int32_t NextBkpnt(int32_t& cursor) const;
    int32_t GetBkpntCount() override;

    // Conditions.
    static void InitConditionalLoop(int32_t& cursor) { cursor = -1; }
    int32_t GetConditional(int32_t position, int32_t& cursor, ConditionData& out) override;
    // 0, or 1 with the refusal in message.
    int32_t AddConditional(int32_t position, const ConditionData& data, const char*& message);
    int32_t RemoveConditional(int32_t position, int32_t condition);
    // Copy the eight fields without checks (the dialog).
    int32_t GetConditionalData(int32_t position, int32_t condition, ConditionData& out) const;
    int32_t SetConditionalData(int32_t position, int32_t condition, const ConditionData& data);

    // The edge latch and the hit marks.
    int32_t GetLegState(int32_t position, uint8_t& enabled, uint8_t& legState) override;
    void ClearLegState(int32_t position) override;
    // Also clears lastHit and the hit count of every condition.
    void SetLegState(int32_t position, uint8_t value);
    void ResetLegStates() override;
    bool UpdateAnyEnabled() override;
    bool IsAnyEnabled() const { return m_anyEnabled != 0; }
    void SetLastHit(int32_t position, int32_t& hit) override;
    void MarkLastHit(int32_t position);
    uint8_t IsLastHit(int32_t position) const;

    // The condition table and texts.
    static bool ConditionUsesField(int32_t type, int32_t field);
    static const char* CompareTypeToStr(int32_t compare);
    static int32_t StrToCompareType(const char* text);
    static int32_t GetConditionBitIndex(const ConditionData& data);
    int32_t Describe(int32_t position, int32_t condition, char* text, size_t length) override;

    void SaveSettings(Project_Section_Writer& writer) override;
    int32_t RestoreSettings(Project_Section_Reader& reader) override;

    // The list itself, for views that walk it.
    BkpntList& GetBkpntList() { return m_bkpnts; }

private:
    Top_Obj_Mgr& m_manager;
    BkpntList m_bkpnts;
    uint8_t m_anyEnabled = 0;
};
