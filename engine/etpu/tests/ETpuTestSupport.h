#pragma once
// Helpers shared by the instruction-model tests.

#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>

namespace etpu_test {

// The console sink prints to standard output and the unrecoverable report waits for a key; a death
// test needs the text on standard error and must not wait.
inline void PrepareToDie() {
    dup2(2, 1);
    if (std::freopen("/dev/null", "r", stdin) == nullptr) {
        std::perror("stdin");
    }
}

inline std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

inline std::string FatalPattern(const std::string& text) {
    return "Internal diagnostics has detected the following bug:.*" + Escaped(text);
}

inline std::string UnrecoverablePattern(const std::string& text) {
    return "Unrecoverable Error:.*" + Escaped(text);
}

// An opcode word of a format: its ONES bits and the given raw field values at their placements (every
// placement of a field, so a field placed several times gets the value in each).
inline uint32_t Word(int32_t format, std::initializer_list<std::pair<int32_t, uint32_t>> fields) {
    const ETpuFormatRow& row = g_eTpuFormatTable[format];
    uint32_t word = row.ones;
    for (const auto& [field, raw] : fields) {
        bool placed = false;
        for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
            if (row.placements[a].field == field && row.placements[a].shift < 32) {
                word |= raw << row.placements[a].shift;
                placed = true;
            }
        }
        EXPECT_TRUE(placed) << "field " << field << " has no bits in format " << format;
        EXPECT_LE(raw, TheETpuTables().FieldMask(field)) << "field " << field;
    }
    EXPECT_EQ(TheETpuTables().FormatOfOpcode(word), format);
    return word;
}

} // namespace etpu_test
