#pragma once
// The named entries of a test-vector file (node names, states, groups): lists kept in byte order of
// their names, searched ignoring case, first match in list order. Each list carries an index on the
// names, so a file of tens of thousands of entries is read in n log n, not n squared; the order and the
// answers are those of the plain walk.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

class Tpu_Link {
public:
    // The name is the first token of text.
    explicit Tpu_Link(const char* text);
    virtual ~Tpu_Link() = default;
    Tpu_Link(const Tpu_Link&) = delete;
    Tpu_Link& operator=(const Tpu_Link&) = delete;

    const char* GetName() const { return m_name.get(); }
    Tpu_Link* GetNext() const { return m_next; }

private:
    friend class Tpu_Link_List;
    std::unique_ptr<char[]> m_name;
    Tpu_Link* m_next = nullptr;
    uint64_t m_sequence = 0; // set by the list: among equal names the newer stands first
};

// Owns its entries.
class Tpu_Link_List {
public:
    Tpu_Link_List() = default;
    ~Tpu_Link_List() { DeleteAll(); }
    Tpu_Link_List(const Tpu_Link_List&) = delete;
    Tpu_Link_List& operator=(const Tpu_Link_List&) = delete;

    Tpu_Link* First() const { return m_head; }
    // Before the first entry whose name is not smaller (case counts); the list takes the entry.
    void InsertSorted(Tpu_Link* entry);
    // The first entry in list order whose name matches ignoring case, or null.
    Tpu_Link* Find(const char* name) const;
    // The entry after that one.
    Tpu_Link* FindNext(const char* name) const;
    // 0, or -1 when the entry is not in the list; the caller takes the entry back.
    int32_t Unlink(Tpu_Link* entry);
    // Unlinks and deletes the first match; -1 when there is none.
    int32_t Remove(const char* name);
    void DeleteAll();

private:
    struct List_Order {
        bool operator()(const Tpu_Link* a, const Tpu_Link* b) const;
    };
    using Ordered = std::set<Tpu_Link*, List_Order>;

    static std::string Folded(const char* name);

    Tpu_Link* m_head = nullptr;
    Ordered m_order;
    // The entries of each name as compared ignoring case, in list order.
    std::unordered_map<std::string, Ordered> m_byFolded;
    uint64_t m_inserted = 0;
};
