// Writes the example's two MC33816 code images, one S-record per channel, from microcore instructions
// built by the encoder. Each word is cracked back before it is written: a word whose crack row or field
// values differ from what was asked ends the program with exit code 1, which fails the build.
//
//   mc33816_injector_generator <output folder>
//
// Channel 1, core 0 (from word 0): the injector driver. It points its three output shortcuts at hs1,
// ls1 and hs2, waits for a start event (START1 high), switches hs1 and ls1 on, runs counter 1 to its end
// value of 20, switches both off, counts the pulse in r0 and data RAM word 0x10 and waits for START1 low
// before it waits for the next start.
// Every other core (core 1 of channel 1 and core 0 and core 1 of channel 2) loops: it calls a subroutine
// that counts in a register and stores the count in data RAM, then waits on its own wait-table row for
// its counter to reach the end value it set.

#include "engine/mc33816/isa/Spd816Encoder.h"
#include "engine/mc33816/isa/Spd816Tables.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kIr = 5;
constexpr uint32_t kCnt1 = 12;
constexpr uint32_t kEoc1 = 16;

bool g_failed = false;

uint32_t Condition(const char* mnemonic) {
    for (int32_t n = 0; n < kSpd816ConditionRows; ++n) {
        if (std::strcmp(g_spd816ConditionTable[n].mnemonic, mnemonic) == 0) {
            return static_cast<uint32_t>(n);
        }
    }
    std::fprintf(stderr, "no wait condition \"%s\"\n", mnemonic);
    g_failed = true;
    return 0;
}

// A 5-bit signed word offset.
uint32_t Offset(int32_t words) {
    return static_cast<uint32_t>(words) & 0x1Fu;
}

class Image {
public:
    explicit Image(const char* name) : m_name(name), m_words(0x40, 0x1401) {}

    void Put(uint32_t word, const char* mnemonic, std::initializer_list<uint32_t> fields) {
        const int32_t opcode = Spd816Encode(mnemonic, fields);
        const Spd816OpcodeCrack* row =
            opcode < 0 ? nullptr : TheSpd816Tables().FindCrackRow(static_cast<uint16_t>(opcode));
        bool same = row && std::strcmp(row->mnemonic, mnemonic) == 0;
        if (same) {
            const uint32_t* value = fields.begin();
            for (int32_t field : row->fields) {
                if (field == 0) {
                    break;
                }
                same = same && value != fields.end() &&
                       TheSpd816Tables().FieldValue(field, static_cast<uint16_t>(opcode)) == *value++;
            }
        }
        if (!same || word >= m_words.size()) {
            std::fprintf(stderr, "%s word 0x%02X: \"%s\" does not crack back as written\n", m_name, word,
                         mnemonic);
            g_failed = true;
            return;
        }
        m_words[word] = static_cast<uint16_t>(opcode);
        m_used = word + 1 > m_used ? word + 1 : m_used;
    }
    // The loop of a core that waits on its own counter: counter n (0 to 3) to the end value, the count in
    // register r and data RAM word d.
    void CountingLoop(uint32_t base, uint32_t counter, uint32_t end, uint32_t r, uint32_t d, const char* tc) {
        Put(base + 0, "ldirl", {end, 1});
        Put(base + 1, "cp", {kIr, kEoc1 + counter});
        Put(base + 2, "jtsr", {Offset(7)});
        Put(base + 3, "ldirl", {0, 1});
        Put(base + 4, "cp", {kIr, kCnt1 + counter});
        Put(base + 5, "cwer", {Offset(-3), Condition(tc), 0});
        Put(base + 6, "wait", {1});
        Put(base + 9, "addi", {r, 1, r});
        Put(base + 10, "store", {r, d, 0});
        Put(base + 11, "rfs", {});
    }
    // S1 records of 16 bytes from address 0, then S9.
    bool Write(const std::string& path) const {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file) {
            std::perror(path.c_str());
            return false;
        }
        std::fprintf(file, "S0030000FC\n");
        for (uint32_t at = 0; at < m_used; at += 8) {
            const uint32_t words = m_used - at < 8 ? m_used - at : 8;
            const uint32_t address = 2 * at;
            uint32_t sum = 3 + 2 * words + (address >> 8) + (address & 0xFF);
            std::fprintf(file, "S1%02X%04X", 3 + 2 * words, address);
            for (uint32_t k = 0; k < words; ++k) {
                const uint16_t w = m_words[at + k];
                std::fprintf(file, "%02X%02X", w >> 8, w & 0xFF);
                sum += (w >> 8) + (w & 0xFFu);
            }
            std::fprintf(file, "%02X\n", ~sum & 0xFFu);
        }
        std::fprintf(file, "S9030000FC\n");
        return std::fclose(file) == 0;
    }

private:
    const char* m_name;
    std::vector<uint16_t> m_words;
    uint32_t m_used = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mc33816_injector_generator <output folder>\n");
        return 2;
    }
    Image channel1("channel 1");
    channel1.Put(0, "dfsct", {0, 5, 1});
    channel1.Put(1, "ldirl", {20, 1});
    channel1.Put(2, "cp", {kIr, kEoc1});
    channel1.Put(3, "cwer", {Offset(2), Condition("start"), 0});
    channel1.Put(4, "wait", {1});
    channel1.Put(5, "stos", {2, 2, 0});
    channel1.Put(6, "ldirl", {0, 1});
    channel1.Put(7, "cp", {kIr, kCnt1});
    channel1.Put(8, "cwer", {Offset(2), Condition("tc1"), 1});
    channel1.Put(9, "wait", {2});
    channel1.Put(10, "stos", {1, 1, 0});
    channel1.Put(11, "addi", {0, 1, 0});
    channel1.Put(12, "store", {0, 0x10, 0});
    channel1.Put(13, "cwer", {Offset(-10), Condition("_start"), 0});
    channel1.Put(14, "wait", {1});
    channel1.CountingLoop(0x20, 1, 6, 1, 0x11, "tc2");

    Image channel2("channel 2");
    channel2.CountingLoop(0x00, 0, 7, 2, 0x12, "tc1");
    channel2.CountingLoop(0x20, 1, 9, 3, 0x13, "tc2");
    if (g_failed) {
        return 1;
    }
    const std::string folder = argv[1];
    return channel1.Write(folder + "/mc33816_ch1.srec") && channel2.Write(folder + "/mc33816_ch2.srec") ? 0
                                                                                                        : 1;
}
