#pragma once
// Names to values in one open-addressed table, for the name indexes a compiler asks millions of
// times: a short name lies in its slot beside its value, so a lookup reads one cache line where a
// node-based map reads a bucket and a node. The table keeps its own copy of each name; the order of
// the entries is not kept.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

template <class V> class Name_Table {
public:
    // The value entered under the name, or null.
    const V* Find(std::string_view name) const {
        if (m_slots.empty())
            return nullptr;
        const uint64_t hash = Hash(name);
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.length == EMPTY)
                return nullptr;
            if (slot.hash == static_cast<uint32_t>(hash >> 32) && slot.Name() == name)
                return &slot.value;
        }
    }
    // The value entered under the name; a default one is entered when there was none (made true).
    V& Insert(std::string_view name, bool& made) {
        if ((m_size + 1) * 2 > m_slots.size())
            Grow();
        const uint64_t hash = Hash(name);
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.length == EMPTY) {
                slot.hash = static_cast<uint32_t>(hash >> 32);
                slot.length = static_cast<uint32_t>(name.size());
                if (name.size() <= INLINE)
                    std::memcpy(slot.text.inlined, name.data(), name.size());
                else
                    slot.text.kept = Keep(name);
                ++m_size;
                made = true;
                return slot.value;
            }
            if (slot.hash == static_cast<uint32_t>(hash >> 32) && slot.Name() == name) {
                made = false;
                return slot.value;
            }
        }
    }
    size_t Size() const { return m_size; }
    void Clear() {
        m_slots.clear();
        m_mask = 0;
        m_size = 0;
        m_texts.clear();
    }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    static constexpr size_t INLINE = 24;

    struct Slot {
        uint32_t hash = 0;
        uint32_t length = EMPTY;
        union Text {
            char inlined[INLINE];
            const char* kept;
        } text{};
        V value{};

        std::string_view Name() const { return {length <= INLINE ? text.inlined : text.kept, length}; }
    };

    static uint64_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

    void Grow() {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.resize(old.empty() ? 64 : old.size() * 2);
        m_mask = m_slots.size() - 1;
        for (Slot& from : old) {
            if (from.length == EMPTY)
                continue;
            size_t i = Hash(from.Name()) & m_mask;
            while (m_slots[i].length != EMPTY)
                i = (i + 1) & m_mask;
            m_slots[i] = std::move(from);
        }
    }

    // Long names, one block each: they are few.
    const char* Keep(std::string_view name) {
        m_texts.emplace_back(new char[name.size()]);
        std::memcpy(m_texts.back().get(), name.data(), name.size());
        return m_texts.back().get();
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_size = 0;
    std::vector<std::unique_ptr<char[]>> m_texts;
};
