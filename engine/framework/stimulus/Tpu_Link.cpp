/*
 * Keeps named entries in one linked chain and two indexes that must agree with it: a set in list
 * order, which gives the neighbours to relink, and a map from folded name to the entries sharing
 * it. Insertion and unlinking update all three, while lookups go through the map and take the
 * first element found. Both indexes sort by name and sequence, so neither may change while an
 * entry is in the list.
 */
#include "engine/framework/stimulus/Tpu_Link.h"

#include "common/Text.h"

#include <cstring>
#include <iterator>

Tpu_Link::Tpu_Link(const char* text) {
    const char* p = text ? text : "";
    const size_t length = Text::TokenLength(p);
    m_name = std::make_unique<char[]>(length + 1);
    std::memcpy(m_name.get(), p, length);
    m_name[length] = '\0';
}

bool Tpu_Link_List::List_Order::operator()(const Tpu_Link* a, const Tpu_Link* b) const {
    const int c = std::strcmp(a->GetName(), b->GetName());
    if (c != 0)
        return c < 0;
    // Sequence numbers grow with each insertion, so of two entries named "A" numbered 4 and 9,
    // number 9 stands first.
    return a->m_sequence > b->m_sequence;
}

// The same fold as Text::CompareNoCase, so that equal keys are exactly the names it calls equal.
std::string Tpu_Link_List::Folded(const char* name) {
    std::string key(name ? name : "");
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
    return key;
}

void Tpu_Link_List::InsertSorted(Tpu_Link* entry) {
    if (!entry)
        return;
    entry->m_sequence = ++m_inserted;
    const auto [at, inserted] = m_order.insert(entry);
    if (!inserted)
        return;
    const auto next = std::next(at);
    entry->m_next = next == m_order.end() ? nullptr : *next;
    if (at == m_order.begin())
        m_head = entry;
    else
        (*std::prev(at))->m_next = entry;
    m_byFolded[Folded(entry->GetName())].insert(entry);
}

Tpu_Link* Tpu_Link_List::Find(const char* name) const {
    if (!name)
        return nullptr;
    const auto it = m_byFolded.find(Folded(name));
    return it == m_byFolded.end() || it->second.empty() ? nullptr : *it->second.begin();
}

Tpu_Link* Tpu_Link_List::FindNext(const char* name) const {
    Tpu_Link* found = Find(name);
    return found ? found->m_next : nullptr;
}

int32_t Tpu_Link_List::Unlink(Tpu_Link* entry) {
    if (!entry)
        return -1;
    const auto at = m_order.find(entry);
    // An entry of another list can have the same name and sequence and so compare equal; the
    // pointer itself decides.
    if (at == m_order.end() || *at != entry)
        return -1;
    if (at == m_order.begin())
        m_head = entry->m_next;
    else
        (*std::prev(at))->m_next = entry->m_next;
    m_order.erase(at);
    const auto folded = m_byFolded.find(Folded(entry->GetName()));
    if (folded != m_byFolded.end()) {
        folded->second.erase(entry);
        if (folded->second.empty())
            m_byFolded.erase(folded);
    }
    entry->m_next = nullptr;
    return 0;
}

int32_t Tpu_Link_List::Remove(const char* name) {
    Tpu_Link* entry = Find(name);
    if (!entry || Unlink(entry) != 0)
        return -1;
    delete entry;
    return 0;
}

void Tpu_Link_List::DeleteAll() {
    // The indexes go first, while the pointers they hold are still valid.
    m_order.clear();
    m_byFolded.clear();
    while (m_head) {
        Tpu_Link* next = m_head->m_next;
        delete m_head;
        m_head = next;
    }
}
