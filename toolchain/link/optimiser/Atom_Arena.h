#pragma once
// The atoms of one link and the records they make (variable flags, path records), in large blocks in
// the order they are made. The object reader appends the chain front to back, so a walk down the chain reads
// its atoms from consecutive memory instead of from wherever the heap had room; a large link spends most of
// its time waiting for memory, not computing.

#include <cstddef>
#include <cstdint>
#include <vector>

class Atom;

class Atom_Arena {
public:
    Atom_Arena() = default;
    // Destroys every atom made here, in the order they were made.
    ~Atom_Arena();
    Atom_Arena(const Atom_Arena&) = delete;
    Atom_Arena& operator=(const Atom_Arena&) = delete;

    // A new atom that belongs to the arena: destroyed by it, never deleted.
    Atom* NewAtom();
    size_t AtomCount() const { return m_atoms.count; }

    // Room for one record of at most a pointer's alignment; records of each size (at most three sizes)
    // lie side by side. A record given back is made again before new room is taken for its size, and
    // stays unreadable to the address checker until then.
    void* TakeRecord(size_t bytes);
    void GiveBackRecord(void* record, size_t bytes);

private:
    // Slots of one size, side by side in blocks that grow to the huge-page size.
    struct Slots {
        struct Block {
            char* memory;
            size_t bytes;
        };
        std::vector<Block> blocks;
        size_t stride = 0; // bytes from one slot to the next
        char* next = nullptr;
        char* end = nullptr;
        size_t count = 0; // slots handed out

        void* Take(size_t bytes);
        void Release();
    };

    struct Record_Pool {
        size_t bytes = 0;
        Slots slots;
        std::vector<void*> given; // given back, to be made again
    };
    Record_Pool& PoolOf(size_t bytes);

    Slots m_atoms;
    Record_Pool m_records[3];
};
