#pragma once
// Electrical quantities with engineering units, for the analog models.

#include <cstddef>
#include <cstdint>

enum Unit_Code : int32_t {
    UNIT_UNKNOWN = 0,
    UNIT_KV = 1,
    UNIT_V = 2,
    UNIT_MV = 3,
    UNIT_UV = 4,
    UNIT_KA = 5,
    UNIT_A = 6,
    UNIT_MA = 7,
    UNIT_UA = 8,
    UNIT_KOHM = 9,
    UNIT_OHM = 10,
    UNIT_MOHM = 11,
    UNIT_UOHM = 12,
    UNIT_KF = 13,
    UNIT_F = 14,
    UNIT_MF = 15,
    UNIT_UF = 16,
    UNIT_KH = 17,
    UNIT_H = 18,
    UNIT_MH = 19,
    UNIT_UH = 20,
};

// A sign mark ("-" or " "), the value in the unit and the unit's text, such as " 2.50 mV". With
// autoScale the unit must be a base unit (V, A, ohms, F, H) and the magnitude picks a unit near it.
// The text is cut to size - 1 characters. Always 0.
int32_t GetUnitsBuf(double value, char* buffer, size_t size, int32_t unitCode, bool autoScale);

// "capacitor", "resistor", "inductor" for kinds 0 to 2.
const char* CircuitElementName(int32_t kind);
// "capacitance", "resistance", "inductance" for kinds 0 to 2.
const char* CircuitQuantityName(int32_t kind);

inline bool IsNonEmptyText(const char* text) {
    return text && *text;
}
