#pragma once
// The five rows of a microcore's wait table, and the partner that shows them.

#include "engine/framework/run/Top_Partner.h"

#include <array>
#include <cstdint>

class Mc33816WaitTable : public Top_Partner {
public:
    static constexpr int32_t KIND = 11;
    static constexpr int32_t ROWS = 5;
    static constexpr size_t TEXT_SIZE = 1000;

    struct Row {
        uint8_t created = 0;
        uint8_t enabled = 0;
        int32_t destination = 0;
        int32_t condition = 0;
        int32_t evaluator = -1; // a condition evaluator id; -1 none
        int32_t parameter = -1;
        char text[TEXT_SIZE] = {};
    };

    Mc33816WaitTable(Top_Obj_Mgr& manager, int32_t slot);

    // Every row as after a reset; the destinations stay.
    void Reset();
    // 0 stored, 1 for a row index outside 0 to 4 (after an internal error).
    int32_t CreateWaitEntry(int32_t destination, int32_t row, int32_t condition, int32_t evaluator,
                            int32_t parameter);
    // The destination of a created row, else -1.
    int32_t RowDestination(int32_t row) const;
    // The row's display text; a bad index is fatal.
    const char* GetRowText(int32_t row, const char* label, bool waiting);
    Row& At(int32_t row) { return m_rows[static_cast<size_t>(row)]; }

    int32_t vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                                int32_t& option, uint32_t selection) override;

private:
    std::array<Row, ROWS> m_rows;
};
