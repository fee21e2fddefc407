#pragma once
// The two 32-bit cyclic redundancy checks of the system: the reflected CRC-32 of zlib and PKZIP over
// bytes (CRC-32/ISO-HDLC), and the non-reflected CRC-32 over 16-bit words (CRC-32/BZIP2 of the words
// written most significant byte first) that signs MC33816 code images.

#include <cstddef>
#include <cstdint>

class CCRC32 {
public:
    static constexpr uint32_t POLYNOMIAL = 0x04C11DB7;
    static constexpr size_t DEFAULT_CHUNK = 1024 * 1024;

    CCRC32();

    static uint32_t Reflect(uint32_t value, int32_t bits);

    // crc is the running register: start it at 0xFFFFFFFF and invert it at the end.
    void Update(uint32_t& crc, const uint8_t* bytes, size_t length) const;
    uint32_t Compute(const uint8_t* bytes, size_t length) const;
    void ComputeTo(const uint8_t* bytes, size_t length, uint32_t& crc) const;

    // False when the file cannot be opened or read, or the chunk buffer cannot be had; crc is then
    // 0xFFFFFFFF.
    bool FromFile(const char* path, uint32_t& crc, size_t chunkSize) const;
    uint32_t FileCrc(const char* path) const;
    uint32_t FileCrcChunked(const char* path, size_t chunkSize) const;
    bool FileCrcTo(const char* path, uint32_t& crc) const;

    // 0 for fewer than two words.
    static uint32_t CrcOfWords(const uint16_t* words, int32_t count);

private:
    uint32_t m_table[256];
};
