#pragma once
// The named entries of a test-vector file (node names, states, groups): singly linked lists kept in
// byte order of their names, searched ignoring case, first match in list order.

#include <cstdint>
#include <memory>

class Tpu_Link {
public:
    // The name is the first token of text.
    explicit Tpu_Link(const char* text);
    virtual ~Tpu_Link() = default;
    Tpu_Link(const Tpu_Link&) = delete;
    Tpu_Link& operator=(const Tpu_Link&) = delete;

    const char* GetName() const { return m_name.get(); }
    Tpu_Link* GetNext() const { return m_next; }

    // Before the first entry whose name is not smaller (case counts).
    void InsertSorted(Tpu_Link*& head);
    static Tpu_Link* Find(Tpu_Link* first, const char* name);
    // The entry after the first one of that name.
    static Tpu_Link* FindNext(Tpu_Link* first, const char* name);
    // 0, or -1 when the entry is not in the list.
    int32_t Unlink(Tpu_Link*& head);
    static void DeleteAll(Tpu_Link*& head);

private:
    std::unique_ptr<char[]> m_name;
    Tpu_Link* m_next = nullptr;
};
