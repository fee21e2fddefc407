/*
 * Turns a list of field values into one 32-bit instruction word. Each value is looked up to find
 * its field and bit pattern, and the patterns collect in an array indexed by field. Nil defaults
 * go in first and the caller's values replace them, after which the format row says where each
 * field lands. A last pass reports a value the format cannot hold. Problems surface as test
 * failures, but a word is still returned.
 */
#pragma once
// eTPU microinstruction words for tests, assembled from the instruction model's field values.

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"
#include "engine/etpu/ETpu_Split_Fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace etpu_sim_test {

// A word of a format assembled from field values (and the branch address), every other field at its
// nil value, reserved bits one.
inline uint32_t Assemble(int32_t format, std::initializer_list<int32_t> values, int32_t branchAddress = -1) {
    const ETpuTables& tables = TheETpuTables();
    const ETpuFormatRow& row = g_eTpuFormatTable[format];
    uint32_t raw[kETpuFieldCount] = {};
    bool given[kETpuFieldCount] = {};
    auto put = [&](int32_t value) {
        uint32_t pattern = 0;
        int32_t field = 0;
        EXPECT_EQ(tables.ValueToFieldAndPattern(value, pattern, field), 0) << value;
        for (const ETpu_Split_Field& c : kETpuSplitFields) {
            if (c.field == field) {
                // The offset is divided between two fields: with two low bits, 13 would become 3
                // in high and 1 in low.
                const uint32_t offset = static_cast<uint32_t>(value - c.base);
                raw[c.high] = offset >> c.lowBits;
                raw[c.low] = offset & ((1u << c.lowBits) - 1);
                given[c.high] = given[c.low] = true;
            }
        }
        raw[field] = pattern;
        given[field] = true;
    };
    // Unnamed fields take their nil value: the one without a text that runs nothing.
    for (int32_t value = 1; value < kETpuValueCount; ++value) {
        const ETpuValueEntry* entry = tables.ValueEntry(value);
        const std::string text = entry && entry->text ? entry->text : "";
        if (entry && entry->op == EOP_NONE &&
            (!entry->text || (text.size() > 4 && text.compare(text.size() - 4, 4, " nil") == 0))) {
            put(value);
        }
    }
    for (int32_t value : values) {
        put(value);
    }
    raw[EIF_RSV] = 1;
    // Branch addresses are in bytes and the field counts words, so 0x100 is stored as 0x40.
    raw[EIF_BAF_13_0] = branchAddress >= 0 ? static_cast<uint32_t>(branchAddress) >> 2 : 0;
    uint32_t word = row.ones;
    for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
        const ETpuPlacement& p = row.placements[a];
        // Shifting a 32-bit value by 32 or more is undefined, so such placements are skipped.
        if (p.shift < 32) {
            word |= (raw[p.field] & tables.FieldMask(p.field)) << p.shift;
        }
    }
    // Without this check a value whose field the format lacks would vanish silently and the test
    // would run a different instruction.
    for (int32_t value : values) {
        const int32_t field = tables.FieldOfValue(value);
        bool placed = false;
        for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a) {
            for (const ETpu_Split_Field& c : kETpuSplitFields) {
                placed = placed || (c.field == field && row.placements[a].field == c.low);
            }
            placed = placed || (row.placements[a].field == field && row.placements[a].shift < 32);
        }
        EXPECT_TRUE(placed) << "value " << value << " has no bits in format " << format;
    }
    return word;
}

} // namespace etpu_sim_test
