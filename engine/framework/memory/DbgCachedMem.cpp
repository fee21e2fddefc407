/*
 * Keeps copies of target bytes with an error mark and a valid mark for each, and answers word
 * reads from them without going to the target. DropStale has to come before the first Load,
 * because it wipes the valid marks of a stale cache and a stale cache refuses reads.
 */
#include "engine/framework/memory/DbgCachedMem.h"

#include "common/Screen.h"
#include "engine/framework/memory/Big_Endian.h"

#include <cstring>

DbgCachedMem::DbgCachedMem(uint32_t size)
    : m_size(size), m_data(std::make_unique<uint8_t[]>(size)), m_errors(std::make_unique<uint8_t[]>(size)),
      m_valid(std::make_unique<uint8_t[]>(size)) {
    Invalidate();
}

DbgCachedMem::~DbgCachedMem() = default;

void DbgCachedMem::Invalidate() {
    if (m_size > 0) {
        std::memset(m_valid.get(), 0, m_size);
    }
    m_loaded = 0;
}

// Contents survive when the cache is not stale; only a stale one is invalidated.
void DbgCachedMem::DropStale() {
    if (m_stale) {
        Invalidate();
    }
    m_stale = 0;
}

int32_t DbgCachedMem::Load(const uint8_t* data, const uint8_t* errors, uint32_t offset, uint32_t length) {
    // The length is compared with the room left, so offset + length cannot overflow: of 16 bytes,
    // offset 12 with length 4 passes and with length 5 fails.
    if (offset > m_size || length > m_size - offset) {
        return 1;
    }
    if (length > 0) {
        std::memcpy(m_data.get() + offset, data, length);
        std::memcpy(m_errors.get() + offset, errors, length);
        std::memset(m_valid.get() + offset, 1, length);
    }
    m_loaded = 1;
    return 0;
}

int32_t DbgCachedMem::RdU32(uint32_t offset, uint32_t& value, int32_t& error) const {
    // Written so that an offset near the top of the range cannot wrap past the test.
    if (m_size < 4 || offset > m_size - 4) {
        TheScreen().InternalError("Read beyond end of cache, DbgCachedMem::RdU32()", "");
        return 1;
    }
    if (m_stale) {
        return 1;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (!m_valid[offset + i]) {
            return 1;
        }
    }
    error = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_errors[offset + i]) {
            error = 1;
        }
    }
    value = big_endian::Load32(m_data.get() + offset);
    return 0;
}
