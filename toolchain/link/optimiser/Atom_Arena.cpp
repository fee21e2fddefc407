#include "toolchain/link/optimiser/Atom_Arena.h"

#include <cstdlib>
#include <new>

#include "common/Screen.h"
#include "toolchain/link/optimiser/Atom.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t kFirstBlock = size_t{64} << 10;
constexpr size_t kLargestBlock = size_t{2} << 20;
// An atom starts a cache line: its chain links and kinds, which every walk reads, share its first one.
constexpr size_t kLine = 64;

#if defined(__SANITIZE_ADDRESS__)
// Unreadable bytes after each slot, as the heap leaves after each block, so that a read past an atom
// is still caught.
constexpr size_t kRedZone = 32;

void Poison(const void* memory, size_t bytes) {
    ASAN_POISON_MEMORY_REGION(memory, bytes);
}
void Unpoison(const void* memory, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
}
#else
constexpr size_t kRedZone = 0;

void Poison(const void*, size_t) {}
void Unpoison(const void*, size_t) {}
#endif

size_t RoundUp(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// From the heap, not fresh pages: a link of a few thousand atoms would spend more on faulting its
// blocks in than on the atoms, and the heap hands the next optimiser's blocks back warm. The leak
// checker reads the heap, and the address checker knows a freed block as freed.
char* NewBlock(size_t bytes) {
    void* memory = std::aligned_alloc(kLine, bytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    Poison(memory, bytes);
    return static_cast<char*>(memory);
}

void FreeBlock(char* memory, size_t bytes) {
    Unpoison(memory, bytes);
    std::free(memory);
}

} // namespace

void* Atom_Arena::Slots::Take(size_t bytes) {
    if (stride == 0)
        stride = RoundUp(bytes + kRedZone, kLine);
    if (next == nullptr || static_cast<size_t>(end - next) < stride) {
        const size_t size = blocks.empty() ? kFirstBlock : blocks.back().bytes * 2;
        const size_t blockBytes =
            RoundUp(size < kLargestBlock ? size : kLargestBlock, stride > 4096 ? stride : 4096);
        char* memory = NewBlock(blockBytes);
        blocks.push_back({memory, blockBytes});
        next = memory;
        end = memory + blockBytes;
    }
    void* slot = next;
    next += stride;
    ++count;
    Unpoison(slot, bytes);
    return slot;
}

void Atom_Arena::Slots::Release() {
    for (const Block& b : blocks)
        FreeBlock(b.memory, b.bytes);
    blocks.clear();
    next = end = nullptr;
    count = 0;
}

Atom_Arena::~Atom_Arena() {
    // Every slot of a block but the last is in use: a block is left only when the next slot does not fit.
    for (const Slots::Block& b : m_atoms.blocks) {
        const char* stop = b.memory == m_atoms.blocks.back().memory
                               ? m_atoms.next
                               : b.memory + b.bytes / m_atoms.stride * m_atoms.stride;
        for (char* slot = b.memory; slot < stop; slot += m_atoms.stride)
            reinterpret_cast<Atom*>(slot)->~Atom();
    }
    m_atoms.Release();
    for (Record_Pool& pool : m_records)
        pool.slots.Release();
}

Atom* Atom_Arena::NewAtom() {
    Atom* atom = new (m_atoms.Take(sizeof(Atom))) Atom();
    atom->m_arena = this;
    return atom;
}

Atom_Arena::Record_Pool& Atom_Arena::PoolOf(size_t bytes) {
    for (Record_Pool& pool : m_records) {
        if (pool.bytes == 0)
            pool.bytes = bytes;
        if (pool.bytes == bytes)
            return pool;
    }
    TheScreen().FatalInternalError("Atom_Arena: records of a third size", "");
}

void* Atom_Arena::TakeRecord(size_t bytes) {
    Record_Pool& pool = PoolOf(bytes);
    if (!pool.given.empty()) {
        void* record = pool.given.back();
        pool.given.pop_back();
        Unpoison(record, bytes);
        return record;
    }
    return pool.slots.Take(bytes);
}

void Atom_Arena::GiveBackRecord(void* record, size_t bytes) {
    Record_Pool& pool = PoolOf(bytes);
    pool.given.push_back(record);
    Poison(record, pool.slots.stride);
}
