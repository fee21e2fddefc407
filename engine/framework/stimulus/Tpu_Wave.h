#pragma once
// One wave command: a list of states and nested loops with repeat counts over one group, played over
// vector periods by a stack of time lines of fixed depth. Parsing appends each item in constant time;
// playing allocates nothing.

#include "engine/framework/stimulus/Tpu_Time_State.h"
#include "engine/framework/stimulus/Tpu_Time_Thread.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class Tpu_Group;
class Tpu_Vector;

class Tpu_Wave {
public:
    static constexpr int32_t MAX_DEPTH = 99; // parentheses inside the wave's own list
    static constexpr int32_t MAX_LINES = MAX_DEPTH + 1;
    static constexpr size_t MAX_GROUP_NAME = 63;

    // text: from the group name to just before the "end" token. On return IsError tells the caller to
    // delete the wave again.
    Tpu_Wave(uint32_t (&pins)[4], Tpu_Vector& vector, Tpu_Wave* next, const char* text);
    virtual ~Tpu_Wave();
    Tpu_Wave(const Tpu_Wave&) = delete;
    Tpu_Wave& operator=(const Tpu_Wave&) = delete;

    bool IsError() const { return m_error != 0; }
    bool IsActive() const { return m_active != 0; }
    Tpu_Wave* GetNext() const { return m_next; }
    void SetNext(Tpu_Wave* next) { m_next = next; }
    const char* GetGroupName() const { return m_groupName; }
    const Tpu_Time_State* GetRoot() const { return m_root; }
    // The current line's remaining count, 0xFFFFFFFF when the wave holds its state without end.
    uint32_t RemainingCount() const { return m_lines[m_depth - 1].m_count; }
    int32_t GetDepth() const { return m_depth; }

    void Advance(uint32_t elapsed, uint32_t (&pins)[4]);

private:
    Tpu_Time_State* ParseList(int32_t depth);
    void Fail(const char* message);
    Tpu_Time_State* NewItem();
    const char* StoreName(const char* p, size_t length);
    void SkipWhite();

    void Start(uint32_t (&pins)[4]);
    int32_t Descend();
    int32_t NextItem();
    int32_t EndLoop();
    void Push(const Tpu_Time_State* item);

    Tpu_Wave* m_next;
    uint8_t m_active = 1;
    Tpu_Vector& m_vector;
    const char* m_text;
    const char* m_pos = nullptr;
    char m_groupName[MAX_GROUP_NAME + 1] = {};
    Tpu_Group* m_group = nullptr;
    Tpu_Time_State* m_root = nullptr;
    uint8_t m_error = 0;

    std::deque<Tpu_Time_State> m_items;
    std::vector<std::unique_ptr<char[]>> m_nameChunks;
    size_t m_chunkUsed = 0;
    Tpu_Time_Thread m_lines[MAX_LINES];
    int32_t m_depth = 0;
};
