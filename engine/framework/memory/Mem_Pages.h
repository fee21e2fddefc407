#pragma once
// The storage of a large memory block, in pages allocated on their first write: a block as large as
// an address space costs only what its program touches. A page never written reads as zeros, as a
// small block's storage starts. Each page is one contiguous run of bytes, so a pointer with its
// bounds into a page (a window for fetch or parameter-RAM access) stays valid as long as the block.

#include <cstdint>
#include <cstring>
#include <memory>

class Mem_Pages {
public:
    static constexpr uint32_t PAGE_BITS = 16;
    static constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;
    static constexpr uint32_t PAGE_MASK = PAGE_SIZE - 1;

    // size: the block's bytes, 1 to 2^32.
    explicit Mem_Pages(uint64_t size);
    ~Mem_Pages();
    Mem_Pages(const Mem_Pages&) = delete;
    Mem_Pages& operator=(const Mem_Pages&) = delete;

    // The bytes from offset to the end of its page: run is their count. Reading an untouched page
    // reads the shared page of zeros; writing allocates the page, or gives null when memory is out.
    const uint8_t* ReadRun(uint32_t offset, uint32_t& run) const {
        run = PAGE_SIZE - (offset & PAGE_MASK);
        return m_table[offset >> PAGE_BITS] + (offset & PAGE_MASK);
    }
    uint8_t* WriteRun(uint32_t offset, uint32_t& run) {
        run = PAGE_SIZE - (offset & PAGE_MASK);
        const uint8_t* page = m_table[offset >> PAGE_BITS];
        if (page == ZeroPage() && !(page = Allocate(offset >> PAGE_BITS)))
            return nullptr;
        return const_cast<uint8_t*>(page) + (offset & PAGE_MASK);
    }

    // An item of width bytes (at most 16): in place when it lies in one page, otherwise copied to
    // scratch (reads) or to be written to scratch and then handed to Scatter (writes).
    const uint8_t* ReadItem(uint32_t offset, uint32_t width, uint8_t* scratch) const {
        uint32_t run = 0;
        const uint8_t* p = ReadRun(offset, run);
        if (run >= width)
            return p;
        std::memcpy(scratch, p, run);
        uint32_t next = 0;
        std::memcpy(scratch + run, ReadRun(offset + run, next), width - run);
        return scratch;
    }
    uint8_t* WriteItem(uint32_t offset, uint32_t width, uint8_t* scratch) {
        uint32_t run = 0;
        uint8_t* p = WriteRun(offset, run);
        if (!p)
            return nullptr;
        return run >= width ? p : scratch;
    }
    // False when a page could not be allocated; nothing is written then.
    bool Scatter(uint32_t offset, const uint8_t* bytes, uint32_t width);

    // Pages written so far.
    uint32_t PagesInUse() const { return m_inUse; }
    static const uint8_t* ZeroPage();

private:
    const uint8_t* Allocate(uint32_t page);

    std::unique_ptr<const uint8_t*[]> m_table;
    uint32_t m_pages = 0;
    uint32_t m_inUse = 0;
};
