/*
 * Checks the instruction encoder in both directions: known operand values must give the expected
 * 16-bit word, and that word must decode back to the same row and values. Each table row goes
 * through one helper that spreads its vector into the encoder's braced list. Input that does not
 * fit one word of its row must yield -1.
 */
#include "engine/mc33816/isa/Spd816Encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct EncodeCase {
    const char* mnemonic;
    std::vector<uint32_t> values;
    int32_t opcode;
};

int32_t Encode(const EncodeCase& c) {
    // The encoder takes a braced list; the table keeps vectors, so pass them through by count.
    switch (c.values.size()) {
    case 0:
        return Spd816Encode(c.mnemonic, {});
    case 1:
        return Spd816Encode(c.mnemonic, {c.values[0]});
    case 2:
        return Spd816Encode(c.mnemonic, {c.values[0], c.values[1]});
    case 3:
        return Spd816Encode(c.mnemonic, {c.values[0], c.values[1], c.values[2]});
    // Reads six elements without looking at the size, so a case must carry zero to three values or
    // six; ldcd is the one that needs six.
    default:
        return Spd816Encode(c.mnemonic,
                            {c.values[0], c.values[1], c.values[2], c.values[3], c.values[4], c.values[5]});
    }
}

TEST(Spd816Encoder, WordsFromFieldsCrackBackToTheirRowAndValues) {
    const EncodeCase cases[] = {
        {"add", {1, 2, 3}, 0x2800 | 1 | 2 << 3 | 3 << 7},
        {"addi", {4, 0xF, 0}, 0x1800 | 4 | 0xF << 3},
        {"and", {2, 2}, 0x2EC8 | 2},
        {"rfs", {}, 0x359C},
        {"ldjr1", {0x3FF}, 0x8000 | 0x3FF << 2},
        {"ldcd", {1, 1, 2, 3, 0x3F, 3}, 0x4000 | 1 << 12 | 1 << 13 | 2 << 10 | 3 << 8 | 0x3F | 3 << 6},
        {"jsrr", {0x1F, 0xF, 1}, 0x3000 | 0x1F | 0xF << 5 | 1 << 9},
        {"stal", {3}, 0x357C | 3},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        const int32_t opcode = Encode(c);
        ASSERT_EQ(opcode, c.opcode);
        const Spd816OpcodeCrack* row = TheSpd816Tables().FindCrackRow(static_cast<uint16_t>(opcode));
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->mnemonic, c.mnemonic);
        // Row fields and case values share operand order, so index n pairs them. For and {2, 2}
        // both fields read the same three bits of 0x2ECA, and both must give 2.
        for (size_t n = 0; n < c.values.size(); ++n) {
            EXPECT_EQ(TheSpd816Tables().FieldValue(row->fields[n], static_cast<uint16_t>(opcode)),
                      c.values[n])
                << "field " << n;
        }
    }
}

TEST(Spd816Encoder, RefusesWhatCannotBeOneWordOfTheRow) {
    const EncodeCase cases[] = {
        {"nop", {}, -1},        // no such mnemonic
        {"add", {8, 0, 0}, -1}, // a register field is 3 bits
        {"add", {1, 2}, -1},    // too few values
        {"rfs", {1}, -1},       // too many
        {"and", {1, 2}, -1},    // destination and source share their bits
        {"ldjr1", {0x400}, -1}, // past the 10-bit word address
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        EXPECT_EQ(Encode(c), -1);
    }
    // A null mnemonic is refused with the same -1.
    EXPECT_EQ(Spd816Encode(nullptr, {}), -1);
}

} // namespace
