/*
 * Formats electrical values as short text with a scaled unit, and names circuit element kinds and
 * their quantities. The formatter settles on a table row, multiplies by its scale, then picks the
 * decimals from the scaled number. In the table each base unit has its kilo row just before it and
 * its milli and micro rows just after, so auto-scaling is a small step in the unit code.
 */
#include "common/Units.h"

#include <cmath>
#include <cstdio>

#include "common/Screen.h"

namespace {

struct Unit_Row {
    int32_t code;
    const char* text;
    double scale;
};

constexpr Unit_Row UNIT_TABLE[] = {
    {0, "???", 1e12},    {1, "kV", 0.001},    {2, "V", 1},         {3, "mV", 1000},    {4, "uV", 1000000},
    {5, "kA", 0.001},    {6, "A", 1},         {7, "mA", 1000},     {8, "uA", 1000000}, {9, "ko", 0.001},
    {10, "ohms", 1},     {11, "mo", 1000},    {12, "uo", 1000000}, {13, "kF", 0.001},  {14, "F", 1},
    {15, "mF", 1000},    {16, "uF", 1000000}, {17, "kH", 0.001},   {18, "H", 1},       {19, "mH", 1000},
    {20, "uH", 1000000},
};
constexpr int32_t UNIT_ROWS = sizeof UNIT_TABLE / sizeof UNIT_TABLE[0];

// Rows are looked up by using the code as an index, so a row added, dropped or moved stops the
// build.
constexpr bool RowsNumbered() {
    for (int32_t i = 0; i < UNIT_ROWS; ++i)
        if (UNIT_TABLE[i].code != i)
            return false;
    return UNIT_ROWS == 21;
}
static_assert(RowsNumbered(), "unit table rows out of order");

bool IsBaseUnit(int32_t code) {
    return code == UNIT_V || code == UNIT_A || code == UNIT_OHM || code == UNIT_F || code == UNIT_H;
}

} // namespace

int32_t GetUnitsBuf(double value, char* buffer, size_t size, int32_t unitCode, bool autoScale) {
    const char* sign = " ";
    double shown = value;
    if (autoScale && !IsBaseUnit(unitCode)) {
        // The value is still formatted afterwards, in the unit passed in.
        TheScreen().Warning("GetUnitsBuf(); called with auto-scale but invalid units", "");
    } else if (autoScale) {
        if (value < 0)
            sign = "-";
        shown = std::fabs(value);
        // 0.02 A moves one code on to mA, is multiplied by 1000 and prints as 20.0 mA. Exactly 1
        // also steps down, so 1 V prints as 1000 mV.
        if (shown >= 1000)
            unitCode -= 1;
        else if (shown > 0.001 && shown <= 1)
            unitCode += 1;
        else if (shown <= 0.001)
            unitCode += 2;
    }
    // Codes outside the table use the last row, uH.
    const Unit_Row& row =
        (unitCode >= 0 && unitCode < UNIT_ROWS) ? UNIT_TABLE[unitCode] : UNIT_TABLE[UNIT_ROWS - 1];
    shown *= row.scale;
    // Keeps three significant digits between 1 and 999: 2.50, 25.0, 250.
    const char* format = shown >= 100  ? "%s%1.0f %s"
                         : shown >= 10 ? "%s%1.1f %s"
                         : shown >= 1  ? "%s%1.2f %s"
                                       : "%s%1.3f %s";
    if (buffer && size > 0)
        std::snprintf(buffer, size, format, sign, shown, row.text);
    return 0;
}

const char* CircuitElementName(int32_t kind) {
    switch (kind) {
    case 0:
        return "capacitor";
    case 1:
        return "resistor";
    case 2:
        return "inductor";
    default:
        return "UNKNOWN_CIRCUIT_ELEMENT???";
    }
}

// Takes the same kind numbers as CircuitElementName, so a new kind needs a case in both.
const char* CircuitQuantityName(int32_t kind) {
    switch (kind) {
    case 0:
        return "capacitance";
    case 1:
        return "resistance";
    case 2:
        return "inductance";
    default:
        return "UNKNOWN_CIRCUIT_ELEMENT???";
    }
}
