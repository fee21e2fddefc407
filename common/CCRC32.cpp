/*
 * Computes checksums over byte buffers, files and 16-bit words. The constructor fills a 256-entry
 * table that Update uses to take one byte per step; Compute and FromFile add the starting value
 * and the final inversion around it. CrcOfWords works bit by bit and needs no table.
 */
#include "common/CCRC32.h"

#include <cstdio>
#include <memory>
#include <new>

#include "common/File_Name.h"

CCRC32::CCRC32() {
    for (uint32_t i = 0; i < 256; ++i) {
        // The polynomial is kept unreflected, so the index is reflected, divided from the top bit
        // and the remainder reflected back. Index 128 becomes 0x01000000, reaches 0x80000000 after
        // seven shifts, turns into 0x04C11DB7 on the eighth and is stored as 0xEDB88320.
        uint32_t r = Reflect(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r << 1) ^ ((r & 0x80000000u) ? POLYNOMIAL : 0);
        m_table[i] = Reflect(r, 32);
    }
}

uint32_t CCRC32::Reflect(uint32_t value, int32_t bits) {
    uint32_t result = 0;
    for (int32_t i = 0; i < bits && i < 32; ++i) {
        result = (result << 1) | (value & 1);
        value >>= 1;
    }
    return result;
}

// The register carries over between calls, so data may be split at any point with the same result.
void CCRC32::Update(uint32_t& crc, const uint8_t* bytes, size_t length) const {
    if (!bytes)
        return;
    uint32_t r = crc;
    for (size_t i = 0; i < length; ++i)
        r = m_table[(r ^ bytes[i]) & 0xFF] ^ (r >> 8);
    crc = r;
}

uint32_t CCRC32::Compute(const uint8_t* bytes, size_t length) const {
    uint32_t crc = 0xFFFFFFFF;
    Update(crc, bytes, length);
    return ~crc;
}

void CCRC32::ComputeTo(const uint8_t* bytes, size_t length, uint32_t& crc) const {
    crc = Compute(bytes, length);
}

bool CCRC32::FromFile(const char* path, uint32_t& crc, size_t chunkSize) const {
    crc = 0xFFFFFFFF;
    if (chunkSize == 0)
        return false;
    File_Name name;
    if (name.set(path) != 0)
        return false;
    FILE* file = name.open("rb");
    if (!file)
        return false;
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunkSize]);
    if (!chunk) {
        std::fclose(file);
        return false;
    }
    uint32_t r = 0xFFFFFFFF;
    size_t got;
    while ((got = std::fread(chunk.get(), 1, chunkSize, file)) > 0)
        Update(r, chunk.get(), got);
    // fread gives 0 both at the end and on an error, so the error flag decides, and it must be
    // read before the file is closed.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return false;
    crc = ~r;
    return true;
}

uint32_t CCRC32::FileCrc(const char* path) const {
    return FileCrcChunked(path, DEFAULT_CHUNK);
}

uint32_t CCRC32::FileCrcChunked(const char* path, size_t chunkSize) const {
    uint32_t crc;
    // The result can be ignored because FromFile sets crc before anything can fail; a failure
    // therefore returns 0xFFFFFFFF.
    FromFile(path, crc, chunkSize);
    return crc;
}

bool CCRC32::FileCrcTo(const char* path, uint32_t& crc) const {
    return FromFile(path, crc, DEFAULT_CHUNK);
}

uint32_t CCRC32::CrcOfWords(const uint16_t* words, int32_t count) {
    if (!words || count < 2)
        return 0;
    // The register is preloaded with the first 32 bits of the message inverted; the two zero words
    // at the end push the last message bits through (the augmented form of the division).
    uint32_t r = ~((static_cast<uint32_t>(words[0]) << 16) | words[1]);
    for (int32_t i = 2; i < count + 2; ++i) {
        uint16_t word = i < count ? words[i] : 0;
        for (int bit = 15; bit >= 0; --bit) {
            // The top bit is saved before the shift drops it, since it decides whether the
            // polynomial is subtracted.
            uint32_t out = r & 0x80000000u;
            r = (r << 1) | ((word >> bit) & 1u);
            if (out)
                r ^= POLYNOMIAL;
        }
    }
    return ~r;
}
