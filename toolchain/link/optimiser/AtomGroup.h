#pragma once
// A set of atoms chosen for a report or a statistic: the code of a whole build, of one thread or C
// function, or of one source file. Making a group numbers the whole chain, so only one lives at a time.

#include <cstdint>
#include <vector>

#include "toolchain/link/optimiser/Atom.h"

class Optimizer;

// Whether a group lives now.
extern bool g_atomGroupExists;

class AtomGroup {
public:
    // 1: the code before the error-handler library; any other value: the whole chain.
    AtomGroup(const Optimizer& optimizer, int32_t whichBuild);
    // The group of a thread or C function from its start tag, or of a source file from its break.
    AtomGroup(const Optimizer& optimizer, Atom* atom);
    ~AtomGroup();
    AtomGroup(const AtomGroup&) = delete;
    AtomGroup& operator=(const AtomGroup&) = delete;

    int32_t CountOpcodes() const;
    bool IsMember(const Atom* atom) const;

private:
    struct Entry {
        Atom* atom;
        uint8_t member;
        int32_t spare;
    };

    void Number(const Optimizer& optimizer);
    void Mark(const Atom* atom) { m_entries[static_cast<size_t>(atom->groupIndex)].member = 1; }
    bool Marked(const Atom* atom) const {
        return m_entries[static_cast<size_t>(atom->groupIndex)].member != 0;
    }
    void FollowCode(Atom* start);
    void Close();

    std::vector<Entry> m_entries;
};

// A stack of atoms; with fifo set, Pop takes the oldest.
extern int32_t g_liveStackNodes;

class AtomStack {
public:
    explicit AtomStack(bool fifo = false) : m_fifo(fifo) {}
    ~AtomStack() { Clear(); }
    AtomStack(const AtomStack&) = delete;
    AtomStack& operator=(const AtomStack&) = delete;

    void Clear();
    void Push(Atom* atom);
    void PushUnique(Atom* atom);
    int32_t Pop(Atom*& atom);
    // The atoms from the oldest node to the newest.
    std::vector<Atom*> OldestFirst() const;

private:
    struct Node {
        Atom* atom;
        Node* next;
    };
    Node* m_top = nullptr;
    bool m_fifo;
};
