#pragma once
// The stimulus of a simulated target: a test-vector file (named nodes, node groups, bit-pattern states,
// a vector frequency and waves), read through the preprocessor, that drives the target's input nodes
// over simulated time. It also owns the node names through which the logic analyzer, the behaviour
// files and the scripts name pins.
//
// The target calls step once per step. While no state changes it is one decrement and one compare;
// the countdown is 64 bits wide, so the longest allowed interval fits and "none" stays apart from it.

#include "common/File_Name.h"
#include "common/Flat_Static_File.h"
#include "engine/framework/run/Top_Partner.h"
#include "engine/framework/stimulus/Tpu_Link.h"

#include <cstdint>
#include <memory>

class Top_Target;
class Tpu_Group;
class Tpu_Sim_Scope_Data;
class Tpu_State;
class Tpu_Wave;
class VectorNodeName;

// One row of the node table.
struct Vector_Node_Row {
    int32_t row;
    const char* channelName;
    const char* defaultName;
    int32_t node;
    int32_t kind;
    int32_t driveClass; // 2: a vector may drive it; 1: observed only
};

class Tpu_Vector : public Top_Partner {
public:
    static constexpr int32_t PARTNER_KIND = 29;
    static constexpr int32_t PRIORITY = 0x300000;
    static constexpr uint64_t NO_CHANGE = ~uint64_t{0};
    static constexpr uint32_t NO_MINIMUM = 0xFFFFFFFF;
    static constexpr double MAX_INTERVAL = 4294967295.0;
    static constexpr int32_t NODE_TABLE_ROWS = 166;
    static constexpr int32_t NO_NODE = 127; // what node_by_name answers for an unknown name

    Tpu_Vector(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t nodeTableKind);
    ~Tpu_Vector() override;

    void Reset(uint32_t (&pins)[4], Tpu_Sim_Scope_Data* scope);
    int32_t re_parse(uint32_t (&pins)[4], Tpu_Sim_Scope_Data* scope, const char* fileName);
    void step(uint32_t (&pins)[4]) {
        if (--m_countdown == 0) {
            Change(pins);
        }
    }
    // Whether the next step changes a state (and so the pins).
    bool ChangesAtNextStep() const { return m_countdown == 1; }
    // For idle skipping: the steps until the next state change (the change happens on the last of
    // them), NO_CHANGE when none is scheduled; and n steps taken at once, with every change due in them.
    uint64_t StepsToNextChange() const;
    void StepMany(uint64_t n, uint32_t (&pins)[4]);
    void RecalcTiming();
    // The same for a clock period in femtoseconds.
    void RecalcTiming(uint32_t clockPeriod);
    // code: the message code the warning carries, when it has one.
    void discard(const char* message, const char* detail, uint32_t code = 0);

    int32_t vtp_GetFileName(File_Name& name, bool makeRelative) override;
    int32_t SetFileName(const char* text);
    void vtp_Tick(int32_t& stopReason, uint8_t& keep, int32_t& cost) override;

    // Node names.
    int32_t node_by_name(const char* name) const;
    const char* GetFirstNodeName() const;
    const char* GetNextNodeName(const char* name) const;
    const char* GetNodeNameByNumber(int32_t node, uint8_t& renamed) const;
    int32_t GetChanNodeName(int32_t channel, const char*& name, uint8_t& renamed, bool alternate) const;
    int32_t LookupNodeNumber(const char* name, int32_t& node) const;
    bool IsValidNode(int32_t node) const;
    int32_t AddDuplexName(int32_t channel, int32_t node);
    void AddNodeName(const char* name, int32_t node, uint8_t renamed);
    int32_t RemoveNodeName(const char* name);
    int32_t RemoveGroup(const char* name);
    int32_t RemoveState(const char* name);
    const char* GetFirstNode(int32_t& node, uint8_t& renamed) const;
    const char* GetNextNode(const char* name, int32_t& node, uint8_t& renamed) const;
    const char* GetFirstGroupName() const;
    const char* GetNextGroupName(const char* name) const;
    const char* GetFirstStateName() const;
    const char* GetNextStateName(const char* name) const;
    // The group's members (GetGroupNodeCount of them), or null.
    const int32_t* GetGroupNodes(const char* groupName) const;
    int32_t GetGroupNodeCount(const char* groupName) const;
    // The low 32 bits of the state's value; 0xFFFFFFFF when unknown.
    uint32_t GetStateValue(const char* name) const;

    // What the waves use.
    Tpu_Group* FindGroup(const char* name) const;
    int32_t BuildStateMasks(const char* groupName, const char* stateName, uint32_t (&andMask)[4],
                            uint32_t (&orMask)[4]) const;
    int32_t BuildStateMasks(const Tpu_Group* group, const char* stateName, uint32_t (&andMask)[4],
                            uint32_t (&orMask)[4]) const;
    // The text position a failure stands at, for the line and the start of the suspicious text.
    void NotePosition(const char* position);

    int32_t GetNodeTableKind() const { return m_kind; }
    double GetFrequency() const { return m_frequency; }
    double GetStepsPerPeriod() const { return m_stepsPerPeriod; }
    double GetRemainder() const { return m_remainder; }
    uint32_t GetLastMinimum() const { return m_lastMinimum; }
    bool IsDiscarded() const { return m_discarded != 0; }
    bool HadCppWarnings() const { return m_cppWarnings != 0; }
    int32_t GetLineNumber() const { return m_line; }
    const Tpu_Wave* GetFirstWave() const { return m_waves; }

    static const Vector_Node_Row* NodeTable();
    // The first row of that node and kind, or null.
    static const Vector_Node_Row* FindRow(int32_t node, int32_t kind);

private:
    void Change(uint32_t (&pins)[4]);
    void ScheduleNextChange();
    void ClearAll();
    void AddDefaultNodeNames();
    int32_t preprocess(const File_Name& vectorFile, File_Name& output);
    int32_t ParseText(uint32_t (&pins)[4]);
    int32_t ParseNodeCommand(const char* text, const char*& detail, uint32_t& code);
    int32_t ParseGroupCommand(const char* text);
    int32_t add_state(const char* text);
    int32_t ParseFrequency(const char* text);
    int32_t FindNode(const char* name) const; // -1 when no entry has that name
    Top_Target& Target() const;

    int32_t m_kind;
    Tpu_Link_List m_names;
    Tpu_Link_List m_groups;
    Tpu_Link_List m_states;
    Tpu_Wave* m_waves = nullptr;
    double m_frequency = 1.0;
    double m_stepsPerPeriod = 0.0;
    double m_remainder = 0.0;
    uint64_t m_countdown = NO_CHANGE;
    uint32_t m_lastMinimum = NO_MINIMUM;
    uint8_t m_discarded = 1;
    uint8_t m_cppWarnings = 0;
    int32_t m_line = 1;
    std::unique_ptr<char[]> m_raw;
    std::unique_ptr<char[]> m_work;
    size_t m_textLength = 0;
    size_t m_lineStart = 0; // offset of the current line in both copies
    Flat_Static_File m_file;
    File_Name m_shownName;
};
