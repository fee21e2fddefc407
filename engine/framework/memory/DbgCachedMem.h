#pragma once
// A debugger's byte cache of one stretch of target memory: the bytes, an error mark and a valid mark per
// byte. A new cache is stale until DropStale.

#include <cstdint>
#include <memory>

class DbgCachedMem {
public:
    explicit DbgCachedMem(uint32_t size);
    virtual ~DbgCachedMem();
    DbgCachedMem(const DbgCachedMem&) = delete;
    DbgCachedMem& operator=(const DbgCachedMem&) = delete;

    void Invalidate();
    void DropStale();
    // 1 when the stretch does not lie within the cache.
    int32_t Load(const uint8_t* data, const uint8_t* errors, uint32_t offset, uint32_t length);
    // 0 with the word (most significant byte first) and whether any of its bytes had an error; 1 when the
    // cache is stale or a byte is not valid, and after an internal error when the word runs past the end.
    int32_t RdU32(uint32_t offset, uint32_t& value, int32_t& error) const;

    uint32_t GetSize() const { return m_size; }
    bool IsStale() const { return m_stale != 0; }
    bool IsLoaded() const { return m_loaded != 0; }

private:
    uint32_t m_size;
    std::unique_ptr<uint8_t[]> m_data;
    std::unique_ptr<uint8_t[]> m_errors;
    std::unique_ptr<uint8_t[]> m_valid;
    uint8_t m_stale = 1;
    uint8_t m_loaded = 0;
};
