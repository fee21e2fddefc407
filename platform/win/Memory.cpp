#include "platform/win/Memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace win {

namespace {
constexpr int DEFAULT_TOP_PAD = 128 << 10;
constexpr uintptr_t HUGE_PAGE = 2u << 20;
} // namespace

void* ReserveAlignedPages(size_t bytes, size_t alignment) {
    // One alignment more than asked, and the ends cut off: the system aligns only to pages.
    void* mapped =
        ::mmap(nullptr, bytes + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const size_t trail = start + alignment - aligned; trail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), trail);
    void* memory = reinterpret_cast<void*>(aligned);
    ::madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
}

void ReleasePages(void* memory, size_t bytes) {
    ::munmap(memory, bytes);
}

void ReserveHugePageHeap(size_t bytes) {
    const int pad = bytes > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
    // Requests up to the threshold come from the heap, and no trim gives the stretch back.
    if (::mallopt(M_MMAP_THRESHOLD, 1 << 20) == 0 || ::mallopt(M_TRIM_THRESHOLD, INT_MAX) == 0 ||
        ::mallopt(M_TOP_PAD, pad) == 0)
        return;
    const uintptr_t low = reinterpret_cast<uintptr_t>(::sbrk(0));
    // More than the heap's top holds this early: the heap grows, by the pad.
    void* probe = std::malloc(512 << 10);
    const uintptr_t high = reinterpret_cast<uintptr_t>(::sbrk(0));
    ::mallopt(M_TOP_PAD, DEFAULT_TOP_PAD);
    const uintptr_t from = (low + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    // Without a heap of its own (another allocator, a limit) nothing grew.
    if (probe && high > from + static_cast<uintptr_t>(pad / 2))
        ::madvise(reinterpret_cast<void*>(from), high - from, MADV_HUGEPAGE);
    std::free(probe);
}

} // namespace win
