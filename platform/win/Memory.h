#pragma once
// Memory straight from the system, for the programs that build millions of small records and free
// them only at the end: address space apart from the heap, and a heap grown on huge pages. Huge pages
// are a request; where the host gives none the memory works the same on small ones.

#include <cstddef>

namespace win {

// Read-write memory of its own, zero when first read: bytes at an address that is a multiple of
// alignment (a power of two, a multiple of the page size; bytes a multiple of it). The system gives
// each page when it is first touched, on huge pages where it can. Null when the system refuses.
void* ReserveAlignedPages(size_t bytes, size_t alignment);
// Gives back what ReserveAlignedPages gave, with the same size.
void ReleasePages(void* memory, size_t bytes);

// For a program at its start: the heap grows once by about bytes, on huge pages, and what is freed is
// never given back to the system; requests of up to a megabyte come from it. Without a heap that can
// grow (another allocator, a limit) nothing changes.
void ReserveHugePageHeap(size_t bytes);

} // namespace win
