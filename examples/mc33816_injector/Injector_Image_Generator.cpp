// Writes the example's two MC33816 code images from microcore instructions built by the encoder: one
// S-record per channel, and the same words in the chip's text format with the listing that maps each
// word to its source line, the source itself (its labels on their instructions' lines) and the states
// of the channel's state machine. Each word is cracked back before it is written: a word whose crack
// row or field values differ from what was asked ends the program with exit code 1, which fails the
// build.
//
//   mc33816_injector_generator <output folder>
//
// Channel 1, core 0 (from word 0): the injector driver. It points its three output shortcuts at hs1
// (the boost supply's high side), ls1 and hs2 (the battery's), sets its own current threshold and waits
// for a start event (START1 high). Then hs1 and ls1 on until the current reaches the threshold (boost),
// then hs1 off and hs2 chopping on the threshold (hold) until START1 goes low; everything off, the
// injection counted in r0 and data RAM word 0x10, and the next start awaited.
// Channel 2, core 0 (from word 0) keeps VBOOST in a band: below it the converter runs on its own current
// control, above it the converter stops.
// The core 1 of each channel (from word 0x20) first loads its jump registers (channel 1) or the boost
// thresholds (channel 2), then loops: it calls a subroutine that counts in a register and stores the
// count in data RAM, then waits on its own wait-table row for its counter to reach the end value it set.

#include "engine/mc33816/isa/Spd816Encoder.h"
#include "engine/mc33816/isa/Spd816Tables.h"

#include <algorithm>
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
constexpr uint32_t kDacSssc = 24;
constexpr uint32_t kDac4h4n = 28;
// Output shortcut actions of stos.
constexpr uint32_t kKeep = 0;
constexpr uint32_t kOff = 1;
constexpr uint32_t kOn = 2;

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
    Image(const char* name, const char* stem) : m_name(name), m_stem(stem), m_words(0x40, 0x1401) {}

    // The next word put gets this label: a source line of its own "name:" before the instruction.
    void Label(const char* name) { m_label = name; }
    // A state of the channel's state machine: from the label's word to the word of the state's last
    // instruction, which is the word put last when the state is closed.
    void State(const char* label) { m_states.push_back({label, 0}); }
    void EndState() {
        if (!m_states.empty()) {
            m_states.back().line = m_lastLine;
        }
    }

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
        // The source line: the label, if any, on the instruction's own line, as the listing maps
        // each word to one line.
        std::string line = m_label.empty() ? "        " : m_label + ":";
        line.resize(std::max<size_t>(line.size() + 1, 16), ' ');
        line += mnemonic;
        const char* separator = " ";
        for (uint32_t value : fields) {
            line += separator + std::to_string(value);
            separator = ", ";
        }
        m_source.push_back(line + ";");
        m_lastLine = static_cast<uint32_t>(m_source.size());
        m_map.push_back({word, m_lastLine});
        m_label.clear();
    }
    void Comment(const std::string& text) { m_source.push_back("// " + text); }
    // The loop of a core that waits on its own counter: counter n (0 to 3) to the end value, the count in
    // register r and data RAM word d. The labels are the loop's own, named after the prefix.
    void CountingLoop(uint32_t base, uint32_t counter, uint32_t end, uint32_t r, uint32_t d, const char* tc,
                      const std::string& prefix) {
        const std::string loop = prefix + "_loop", call = prefix + "_again", count = prefix + "_count";
        Label(loop.c_str());
        State(loop.c_str());
        Put(base + 0, "ldirl", {end, 1});
        Put(base + 1, "cp", {kIr, kEoc1 + counter});
        EndState();
        Label(call.c_str());
        State(call.c_str());
        Put(base + 2, "jtsr", {Offset(7)});
        Put(base + 3, "ldirl", {0, 1});
        Put(base + 4, "cp", {kIr, kCnt1 + counter});
        Put(base + 5, "cwer", {Offset(-3), Condition(tc), 0});
        Put(base + 6, "wait", {1});
        EndState();
        Label(count.c_str());
        State(count.c_str());
        Put(base + 9, "addi", {r, 1, r});
        Put(base + 10, "store", {r, d, 0});
        Put(base + 11, "rfs", {});
        EndState();
    }
    // S1 records of 16 bytes from address 0, then S9.
    bool WriteSRecord(const std::string& folder) const {
        const std::string path = folder + "/" + m_stem + ".srec";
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
    // The chip's text format: one word a line in 16 binary digits, most significant first, from word 0;
    // beside it the listing (one line a word: its number from 1, its source line and the source file),
    // the source and the state machine's states with the source line each ends on.
    bool WriteText(const std::string& folder) const {
        const std::string source = std::string(m_stem) + ".psc";
        std::string words, listing, text, states;
        for (uint32_t at = 0; at < m_used; ++at) {
            for (int32_t bit = 15; bit >= 0; --bit) {
                words += (m_words[at] >> bit) & 1 ? '1' : '0';
            }
            words += '\n';
        }
        char line[64];
        for (const Mapped& m : m_map) {
            std::snprintf(line, sizeof line, " %4u  *%4u ", m.word + 1, m.line);
            listing += line + source + "\n";
        }
        for (const std::string& s : m_source) {
            text += s + "\n";
        }
        states = std::string(m_stem) + "\n";
        for (const StateLine& s : m_states) {
            states += s.label + ", " + std::to_string(s.line) + "\n";
        }
        return WriteFile(folder + "/" + m_stem + ".dfi", words) &&
               WriteFile(folder + "/" + m_stem + ".asm", listing) && WriteFile(folder + "/" + source, text) &&
               WriteFile(folder + "/" + m_stem + ".SmDebug", states);
    }

private:
    static bool WriteFile(const std::string& path, const std::string& text) {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file) {
            std::perror(path.c_str());
            return false;
        }
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        return std::fclose(file) == 0 && written;
    }
    struct Mapped {
        uint32_t word;
        uint32_t line;
    };
    struct StateLine {
        std::string label;
        uint32_t line;
    };

    const char* m_name;
    const char* m_stem;
    std::vector<uint16_t> m_words;
    uint32_t m_used = 0;
    std::string m_label;
    std::vector<std::string> m_source;
    std::vector<Mapped> m_map;
    std::vector<StateLine> m_states;
    uint32_t m_lastLine = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mc33816_injector_generator <output folder>\n");
        return 2;
    }
    Image channel1("channel 1", "mc33816_ch1");
    channel1.Comment("Channel 1 core 0: the injector driver. Core 1: a counting loop.");
    // Sense1's threshold, 9 x 5 V / 255 after a gain of 5.8 across 10 mohm: 3.04 A. Written long before
    // the first wait on it, so the DAC has settled.
    channel1.Label("init");
    channel1.State("init");
    channel1.Put(0, "dfsct", {0, 5, 1});
    channel1.Put(1, "ldirl", {9, 1});
    channel1.Put(2, "cp", {kIr, kDacSssc});
    channel1.EndState();
    channel1.Label("arm");
    channel1.State("arm");
    channel1.Put(3, "cwer", {Offset(2), Condition("start"), 0});
    channel1.Put(4, "wait", {1});
    channel1.EndState();
    // The boost phase: hs1 (the boost supply) and ls1 on until the injector's current reaches the
    // threshold; START1 low ends the injection in any phase, from row 1.
    channel1.Label("boost");
    channel1.State("boost");
    channel1.Put(5, "stos", {kOn, kOn, kOff});
    channel1.Put(6, "cwer", {Offset(8), Condition("_start"), 0});
    channel1.Put(7, "cwer", {Offset(2), Condition("ocur"), 1});
    channel1.Put(8, "wait", {0x3});
    channel1.EndState();
    // The hold phase on the battery supply (hs2), chopping on the same threshold: off (the current runs
    // down through ls1) until it is below, on until it is above.
    channel1.Label("hold");
    channel1.State("hold");
    channel1.Put(9, "stos", {kOff, kKeep, kOff});
    channel1.Put(10, "cwer", {Offset(2), Condition("_ocur"), 2});
    channel1.Put(11, "wait", {0x5});
    channel1.EndState();
    channel1.Label("chop_on");
    channel1.State("chop_on");
    channel1.Put(12, "stos", {kKeep, kKeep, kOn});
    channel1.Put(13, "wait", {0x3});
    channel1.EndState();
    // Everything off, the injection counted in r0 and data RAM word 0x10, then armed again.
    channel1.Label("finish");
    channel1.State("finish");
    channel1.Put(14, "stos", {kOff, kOff, kOff});
    channel1.Put(15, "addi", {0, 1, 0});
    channel1.Put(16, "store", {0, 0x10, 0});
    channel1.Put(17, "jmpr", {Offset(-14)});
    channel1.EndState();
    // Core 1 points its jump registers at its loop and its subroutine before it loops.
    channel1.Label("c2_setup");
    channel1.State("c2_setup");
    channel1.Put(0x20, "ldjr1", {0x22});
    channel1.Put(0x21, "ldjr2", {0x2B});
    channel1.EndState();
    channel1.CountingLoop(0x22, 1, 6, 1, 0x11, "tc2", "c2");

    Image channel2("channel 2", "mc33816_ch2");
    channel2.Comment("Channel 2 core 0: the boost supply's band. Core 1: a counting loop.");
    // The converter's own current control (switch off above the 4H threshold, on again at or below the
    // 4L one) runs while VBOOST is below the band's threshold and stops above it. The 4L threshold is
    // sense3's DAC, which this core reaches as its own: 51 x 5 V / 255 = 1.0 V.
    channel2.Label("c3_init");
    channel2.State("c3_init");
    channel2.Put(0, "ldirl", {51, 1});
    channel2.Put(1, "cp", {kIr, kDacSssc});
    channel2.Put(2, "cwer", {Offset(3), Condition("_vb"), 0});
    channel2.Put(3, "cwer", {Offset(4), Condition("vb"), 1});
    channel2.EndState();
    channel2.Label("c3_low");
    channel2.State("c3_low");
    channel2.Put(4, "wait", {0x1});
    channel2.EndState();
    channel2.Label("c3_pump");
    channel2.State("c3_pump");
    channel2.Put(5, "stdcctl", {1});
    channel2.Put(6, "wait", {0x2});
    channel2.EndState();
    channel2.Label("c3_rest");
    channel2.State("c3_rest");
    channel2.Put(7, "stdcctl", {0});
    channel2.Put(8, "jmpr", {Offset(-4)});
    channel2.EndState();
    // Core 1 runs the chip's update, so its dac4h4n is both the 4H current threshold and the boost
    // comparator's: 104 x 5 V / 255 = 2.039 V, VBOOST / 32 above it from 65.25 V.
    channel2.Label("c4_setup");
    channel2.State("c4_setup");
    channel2.Put(0x20, "ldirl", {104, 1});
    channel2.Put(0x21, "cp", {kIr, kDac4h4n});
    channel2.EndState();
    channel2.CountingLoop(0x22, 1, 9, 3, 0x13, "tc2", "c4");
    if (g_failed) {
        return 1;
    }
    const std::string folder = argv[1];
    for (const Image* image : {&channel1, &channel2}) {
        if (!image->WriteSRecord(folder) || !image->WriteText(folder)) {
            return 1;
        }
    }
    return 0;
}
