/*
 * Checks two different checksums. The byte routines, for memory and for files, must give zlib's
 * CRC-32 however the data is divided up. The word routine must give the CRC-32/BZIP2 of the same
 * data, with each word standing for two bytes, high byte first; a slow bitwise version here serves
 * as its reference. The file tests work in a temporary folder that is made and removed around each
 * of them.
 */
#include "common/CCRC32.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// CRC-32/BZIP2 done directly, byte by byte, to check the word routine against.
uint32_t Bzip2Crc(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) {
        // The byte enters at the top, since this variant shifts left and tests the highest bit;
        // the zlib variant is its mirror image.
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

// Packs two bytes into a word, the first one high: "12" becomes 0x3132. An odd last byte is
// dropped, so inputs compared with Bzip2Crc must have an even length.
std::vector<uint16_t> Words(const std::vector<uint8_t>& data) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        words.push_back(static_cast<uint16_t>((data[i] << 8) | data[i + 1]));
    return words;
}

TEST(CCRC32, AgreesWithZlib) {
    // Values from zlib's crc32().
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    struct Case {
        std::vector<uint8_t> data;
        uint32_t crc;
    };
    const Case cases[] = {
        {Bytes("123456789"), 0xCBF43926},
        {Bytes(""), 0x00000000},
        {Bytes("a"), 0xE8B7BE43},
        {all, 0x29058C73},
        {Bytes("The quick brown fox jumps over the lazy dog"), 0x414FA339},
    };
    CCRC32 crc;
    for (const Case& c : cases) {
        EXPECT_EQ(crc.Compute(c.data.data(), c.data.size()), c.crc);
        uint32_t out = 0;
        crc.ComputeTo(c.data.data(), c.data.size(), out);
        EXPECT_EQ(out, c.crc);
    }
}

TEST(CCRC32, UpdateInPiecesEqualsWhole) {
    CCRC32 crc;
    std::vector<uint8_t> data = Bytes("The quick brown fox jumps over the lazy dog");
    // Update works on the bare register, so the caller starts it at all ones and inverts it at the
    // end. The empty piece in the middle must leave it unchanged.
    uint32_t r = 0xFFFFFFFF;
    crc.Update(r, data.data(), 10);
    crc.Update(r, data.data() + 10, 0);
    crc.Update(r, data.data() + 10, data.size() - 10);
    EXPECT_EQ(~r, 0x414FA339u);
}

TEST(CCRC32, Reflect) {
    EXPECT_EQ(CCRC32::Reflect(0x01, 8), 0x80u);
    EXPECT_EQ(CCRC32::Reflect(0xF0, 8), 0x0Fu);
    EXPECT_EQ(CCRC32::Reflect(0x1, 32), 0x80000000u);
    // This is the polynomial of Bzip2Crc mirrored, which gives the constant used by the
    // right-shifting zlib form.
    EXPECT_EQ(CCRC32::Reflect(0x04C11DB7, 32), 0xEDB88320u);
    // Only the low bits take part.
    EXPECT_EQ(CCRC32::Reflect(0xFF01, 8), 0x80u);
}

class CCRC32File : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so it needs a buffer it can
        // change.
        std::string pattern = (fs::temp_directory_path() / "vrex-crc-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(CCRC32File, FileCrcInAnyChunkSize) {
    std::string path = (dir / "data.bin").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "The quick brown fox jumps over the lazy dog";
    }
    CCRC32 crc;
    EXPECT_EQ(crc.FileCrc(path.c_str()), 0x414FA339u);
    // The file has 43 bytes, so the sizes cover single bytes, a last chunk of one byte (6 * 7 +
    // 1), an exact fit, one byte to spare and a chunk far larger than the file.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{43}, size_t{44}, size_t{4096}})
        EXPECT_EQ(crc.FileCrcChunked(path.c_str(), chunk), 0x414FA339u) << chunk;
    uint32_t out = 0;
    EXPECT_TRUE(crc.FileCrcTo(path.c_str(), out));
    EXPECT_EQ(out, 0x414FA339u);

    std::string empty = (dir / "empty.bin").string();
    std::ofstream(empty, std::ios::binary).close();
    // With no bytes the register stays at all ones, and inverting it gives 0.
    EXPECT_EQ(crc.FileCrc(empty.c_str()), 0u);
}

TEST_F(CCRC32File, UnreadableFileGivesAllOnes) {
    CCRC32 crc;
    std::string missing = (dir / "missing.bin").string();
    // Starts at 0 so that the all-ones value has to come from the failed call.
    uint32_t out = 0;
    EXPECT_FALSE(crc.FromFile(missing.c_str(), out, 16));
    EXPECT_EQ(out, 0xFFFFFFFFu);
    EXPECT_EQ(crc.FileCrc(missing.c_str()), 0xFFFFFFFFu);
    EXPECT_FALSE(crc.FileCrcTo(dir.string().c_str(), out)); // a folder is no file
    std::string path = (dir / "x").string();
    std::ofstream(path) << "x";
    // The file can be read, but a chunk size of 0 could never get through it, so it counts as a
    // failure too.
    EXPECT_FALSE(crc.FromFile(path.c_str(), out, 0));
    EXPECT_EQ(out, 0xFFFFFFFFu);
}

TEST(CCRC32Words, IsBzip2CrcOfBigEndianBytes) {
    std::vector<uint8_t> eight = Bytes("12345678");
    std::vector<uint16_t> words = Words(eight);
    EXPECT_EQ(CCRC32::CrcOfWords(words.data(), static_cast<int32_t>(words.size())), 0xB61C3D04u);

    std::vector<std::vector<uint8_t>> inputs = {Bytes("abcd"),
                                                {0, 0, 0, 0},
                                                {0xFF, 0xFF, 0xFF, 0xFF},
                                                Bytes("abcdef"),
                                                Bytes("The quick brown fox jumps over the lazy dog!")};
    std::vector<uint8_t> ramp;
    // Since 37 is odd, each run of 256 steps gives all byte values once before the pattern
    // repeats.
    for (int i = 0; i < 1000; ++i)
        ramp.push_back(static_cast<uint8_t>(i * 37 + 11));
    inputs.push_back(ramp);
    for (const auto& data : inputs) {
        std::vector<uint16_t> w = Words(data);
        EXPECT_EQ(CCRC32::CrcOfWords(w.data(), static_cast<int32_t>(w.size())), Bzip2Crc(data))
            << data.size();
    }
}

// Below two words, a negative count included, there is no checksum and the result is 0. A null
// pointer gives 0 whatever the count says.
TEST(CCRC32Words, FewerThanTwoWordsGiveZero) {
    const uint16_t words[] = {0x1234, 0x5678};
    EXPECT_EQ(CCRC32::CrcOfWords(words, 1), 0u);
    EXPECT_EQ(CCRC32::CrcOfWords(words, 0), 0u);
    EXPECT_EQ(CCRC32::CrcOfWords(words, -3), 0u);
    EXPECT_EQ(CCRC32::CrcOfWords(nullptr, 5), 0u);
}

} // namespace
