#pragma once
// Counts the heap allocations of a benchmark program by replacing the global allocation functions.
// Include it in exactly one source file of a program.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<int64_t> g_allocations{0};

namespace bench_alloc {
// Kept out of line so that the compiler does not pair the malloc it would see with the delete of a caller.
[[gnu::noinline]] inline void* CountedAllocate(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
[[gnu::noinline]] inline void Release(void* p) {
    std::free(p);
}
} // namespace bench_alloc

void* operator new(std::size_t size) {
    if (void* p = bench_alloc::CountedAllocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return bench_alloc::CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return bench_alloc::CountedAllocate(size);
}
void operator delete(void* p) noexcept {
    bench_alloc::Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    bench_alloc::Release(p);
}
void operator delete[](void* p) noexcept {
    bench_alloc::Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    bench_alloc::Release(p);
}
