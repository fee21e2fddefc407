#pragma once
// The fields of the eTPU channel hardware that C code reaches through the built-in channel
// structure, one table per target: width, access, the branch condition that tests the field and the
// instruction-field value that writes each of its values. The ids are value ids of the instruction
// model (engine/etpu/ETpuTables.h).

#include <cstddef>
#include <cstdint>

struct ChannelFieldRow {
    static constexpr size_t SLOTS = 16;

    int32_t row;
    const char* name;
    int32_t width; // bits
    uint8_t writable;
    uint8_t reserved; // always 0
    uint8_t testable;
    uint8_t readable;
    int32_t test; // value id of the branch condition; 0 when the field cannot be tested
    // Slot v: the value id that writes v; 0 where v cannot be written on the target.
    int32_t slots[SLOTS];
};

class ChannelFields {
public:
    static constexpr size_t ETPU1_ROWS = 28;
    static constexpr size_t ETPU2_ROWS = 32;
    // The slot of the value that leaves the hardware unchanged.
    static constexpr int32_t UNCHANGED = 483;

    // Null for a target code other than 1 (eTPU1) and 4 (eTPU2); count gets the row count.
    static const ChannelFieldRow* Table(int32_t targetCode, size_t& count);
    // Null when both tables are sound, else what is wrong with them.
    static const char* Check();
    // The checks of one table's rows.
    static const char* CheckRows(const ChannelFieldRow* rows, size_t count);
};

// The row of the target's table; null for an index outside it or another target code.
const ChannelFieldRow* GetChannelFieldRow(int32_t targetCode, int32_t index);
// The eTPU2 row of exactly that name, whatever the target; null when none.
const ChannelFieldRow* FindChannelFieldByName(const char* name);
