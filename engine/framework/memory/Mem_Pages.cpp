/*
 * Backs a large block with a table of page pointers that all start at one shared zero page; the
 * first write to a page swaps in a private copy.
 */
#include "engine/framework/memory/Mem_Pages.h"

#include <new>

namespace {
alignas(64) const uint8_t kZeroPage[Mem_Pages::PAGE_SIZE] = {};
} // namespace

const uint8_t* Mem_Pages::ZeroPage() {
    return kZeroPage;
}

// Rounds up to whole pages: 0x10001 bytes give 2 entries.
Mem_Pages::Mem_Pages(uint64_t size)
    : m_table(new const uint8_t*[(size + PAGE_MASK) >> PAGE_BITS]),
      m_pages(static_cast<uint32_t>((size + PAGE_MASK) >> PAGE_BITS)) {
    for (uint32_t i = 0; i < m_pages; ++i)
        m_table[i] = kZeroPage;
}

Mem_Pages::~Mem_Pages() {
    // The shared zero page is static, so only pages that Allocate made are deleted.
    for (uint32_t i = 0; i < m_pages; ++i)
        if (m_table[i] != kZeroPage)
            delete[] m_table[i];
}

const uint8_t* Mem_Pages::Allocate(uint32_t page) {
    uint8_t* fresh = new (std::nothrow) uint8_t[PAGE_SIZE]();
    if (!fresh)
        return nullptr;
    m_table[page] = fresh;
    ++m_inUse;
    return fresh;
}

bool Mem_Pages::Scatter(uint32_t offset, const uint8_t* bytes, uint32_t width) {
    uint32_t run = 0;
    uint8_t* first = WriteRun(offset, run);
    uint32_t next = 0;
    // Both pages are obtained before any byte is copied, so a failed allocation leaves no
    // half-written item. At offset 0xFFFE with width 4, run is 2 and two bytes go to each page.
    uint8_t* second = run < width ? WriteRun(offset + run, next) : nullptr;
    if (!first || (run < width && !second))
        return false;
    if (run >= width) {
        std::memcpy(first, bytes, width);
    } else {
        std::memcpy(first, bytes, run);
        std::memcpy(second, bytes + run, width - run);
    }
    return true;
}
