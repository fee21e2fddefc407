#pragma once
// An ordered index of the chain for the optimiser's region and boundary queries. Every atom carries a
// number that grows along the chain (with room between neighbours, so that an atom put in takes one of
// its own and the rest keep theirs), and the tags of the indexed types are kept in chain order: "is there
// a boundary between these two atoms" and "the nearest such tag above or below" are then a search, not a
// walk of the chain.
//
// The indexed types are those only the link itself places (units, boundaries, coherent and volatile
// regions): no optimisation makes, moves or retypes one, and atoms never leave the chain, so the index
// stays true while the passes edit the chain, provided every atom goes in through the optimiser.

#include <cstdint>
#include <vector>

class Atom;

class Chain_Index {
public:
    static bool IsIndexedType(int32_t type);

    void Build(Atom* first);
    void Clear();
    bool Active() const { return m_active; }
    // The atom has just gone into the chain; it is no tag of an indexed type (yet).
    void Inserted(Atom* atom);

    // A tag of the type from the earlier of a and b to the later, both included.
    bool AnyBetween(int32_t type, const Atom* a, const Atom* b) const;
    // The nearest tag of the type at the atom or before it, and at the atom or after it; null when none.
    const Atom* AtOrBefore(int32_t type, const Atom* atom) const;
    const Atom* AtOrAfter(int32_t type, const Atom* atom) const;

    // The index is what building it afresh from first would make (the numbers aside, only their order).
    bool Matches(const Atom* first) const;

private:
    static constexpr int32_t kTypes = 6;
    static int32_t Slot(int32_t type);
    void Renumber(Atom* any);

    std::vector<const Atom*> m_tags[kTypes];
    bool m_active = false;
};
