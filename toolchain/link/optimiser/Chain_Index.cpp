/*
 * Numbers the atoms of the chain in steps of kGap and keeps, for six tag types, a vector of the
 * tags in chain order, so that the queries become binary searches on chainOrder. Build fills both
 * in one walk; Inserted then gives a newcomer a number between its neighbours' and renumbers the
 * chain when they leave none free. The vectors hold the atoms and not their numbers, so a
 * renumbering leaves them sorted.
 */
#include "toolchain/link/optimiser/Chain_Index.h"

#include <algorithm>

#include "toolchain/link/optimiser/Atom.h"

namespace {

// Room between two neighbours: twenty atoms put in at one place before the chain is numbered again.
constexpr int64_t kGap = int64_t{1} << 20;

bool Before(const Atom* a, int64_t order) {
    return a->chainOrder < order;
}

} // namespace

int32_t Chain_Index::Slot(int32_t type) {
    switch (type) {
    case AT_NEW_UNIT:
        return 0;
    case AT_COHERENT_START:
        return 1;
    case AT_COHERENT_END:
        return 2;
    case AT_VOLATILE_START:
        return 3;
    case AT_VOLATILE_END:
        return 4;
    case AT_OPT_BOUNDARY:
        return 5;
    default:
        return -1;
    }
}

bool Chain_Index::IsIndexedType(int32_t type) {
    return Slot(type) >= 0;
}

void Chain_Index::Build(Atom* first) {
    Clear();
    int64_t order = 0;
    for (Atom* a = first; a; a = a->next) {
        a->chainOrder = order += kGap;
        if (a->IsTag() && IsIndexedType(a->atomType))
            m_tags[Slot(a->atomType)].push_back(a);
    }
    m_active = true;
}

void Chain_Index::Clear() {
    for (std::vector<const Atom*>& tags : m_tags)
        tags.clear();
    m_active = false;
}

void Chain_Index::Renumber(Atom* any) {
    Atom* first = any;
    while (first->prev)
        first = first->prev;
    int64_t order = 0;
    for (Atom* a = first; a; a = a->next)
        a->chainOrder = order += kGap;
}

void Chain_Index::Inserted(Atom* atom) {
    const Atom* prev = atom->prev;
    const Atom* next = atom->next;
    if (prev && next) {
        // Neighbours at 5 and 6 have no whole number between them, so the chain is numbered
        // afresh; at 5 and 7 the newcomer gets 5 + 2 / 2 = 6.
        if (next->chainOrder - prev->chainOrder < 2)
            Renumber(atom); // numbers every atom, the new one included
        else
            atom->chainOrder = prev->chainOrder + (next->chainOrder - prev->chainOrder) / 2;
    } else if (prev) {
        atom->chainOrder = prev->chainOrder + kGap;
    } else if (next) {
        atom->chainOrder = next->chainOrder - kGap;
    } else {
        atom->chainOrder = 0;
    }
}

bool Chain_Index::AnyBetween(int32_t type, const Atom* a, const Atom* b) const {
    // Slot answers -1 for a type that is not indexed, which is no valid place in m_tags: callers
    // must pass an indexed type.
    const std::vector<const Atom*>& tags = m_tags[Slot(type)];
    const int64_t low = std::min(a->chainOrder, b->chainOrder);
    const int64_t high = std::max(a->chainOrder, b->chainOrder);
    // The first tag at or after the lower end decides: if it lies beyond the upper end, so do the
    // later ones.
    auto it = std::lower_bound(tags.begin(), tags.end(), low, Before);
    return it != tags.end() && (*it)->chainOrder <= high;
}

const Atom* Chain_Index::AtOrBefore(int32_t type, const Atom* atom) const {
    const std::vector<const Atom*>& tags = m_tags[Slot(type)];
    // Searching for the number plus one finds the first tag beyond the atom, so the tag before
    // that is the atom itself or the nearest earlier one.
    auto it = std::lower_bound(tags.begin(), tags.end(), atom->chainOrder + 1, Before);
    return it == tags.begin() ? nullptr : *(it - 1);
}

const Atom* Chain_Index::AtOrAfter(int32_t type, const Atom* atom) const {
    const std::vector<const Atom*>& tags = m_tags[Slot(type)];
    auto it = std::lower_bound(tags.begin(), tags.end(), atom->chainOrder, Before);
    return it == tags.end() ? nullptr : *it;
}

bool Chain_Index::Matches(const Atom* first) const {
    if (!m_active)
        return true;
    size_t seen[kTypes] = {};
    const Atom* prev = nullptr;
    for (const Atom* a = first; a; prev = a, a = a->next) {
        if (prev && prev->chainOrder >= a->chainOrder)
            return false;
        if (!a->IsTag() || !IsIndexedType(a->atomType))
            continue;
        const std::vector<const Atom*>& tags = m_tags[Slot(a->atomType)];
        size_t& k = seen[Slot(a->atomType)];
        if (k >= tags.size() || tags[k] != a)
            return false;
        ++k;
    }
    for (int32_t t = 0; t < kTypes; ++t)
        if (seen[t] != m_tags[t].size())
            return false;
    return true;
}
