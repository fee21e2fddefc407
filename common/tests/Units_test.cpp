/*
 * Checks the text GetUnitsBuf writes for a value, both when it picks the unit itself and when the
 * caller fixes it, and the lookups of circuit names. The Units helper wraps the call with a buffer
 * large enough for the table cases. Asking for automatic scaling from an already scaled unit adds
 * to a warning counter on the shared screen object.
 */
#include "common/Units.h"

#include <gtest/gtest.h>

#include "common/Screen.h"

namespace {

std::string Units(double value, int32_t code, bool autoScale) {
    char buffer[64];
    EXPECT_EQ(GetUnitsBuf(value, buffer, sizeof buffer, code, autoScale), 0);
    return buffer;
}

TEST(Units, AutoScaleChoosesTheUnit) {
    struct Case {
        double value;
        int32_t code;
        const char* text;
    };
    // Three significant digits are kept, so 999.4 A prints as 999. Exactly 1 ohm stays at 1000 mo,
    // while 1000 A does move up to kA. A minus sign takes the place of the leading blank.
    const Case cases[] = {
        {0.0025, UNIT_V, " 2.50 mV"}, {-1500, UNIT_V, "-1.50 kV"},   {0.0001, UNIT_V, " 100 uV"},
        {5, UNIT_A, " 5.00 A"},       {999.4, UNIT_A, " 999 A"},     {1000, UNIT_A, " 1.00 kA"},
        {1, UNIT_OHM, " 1000 mo"},    {0.001, UNIT_OHM, " 1000 uo"}, {0.0011, UNIT_OHM, " 1.10 mo"},
        {0, UNIT_F, " 0.000 uF"},     {150, UNIT_H, " 150 H"},       {-12.5, UNIT_H, "-12.5 H"},
        {2.5e6, UNIT_V, " 2500 kV"},  {1.5, UNIT_F, " 1.50 F"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Units(c.value, c.code, true), c.text) << c.value << " " << c.code;
}

TEST(Units, FixedUnit) {
    struct Case {
        double value;
        int32_t code;
        const char* text;
    };
    // The value is in the base unit and only the printed number is scaled: 0.5 with UNIT_MV gives
    // 500. Here the leading blank stays in front of a minus sign.
    const Case cases[] = {
        {12.5, UNIT_V, " 12.5 V"},
        {0.5, UNIT_MV, " 500 mV"},
        {2, UNIT_KA, " 0.002 kA"},
        {-2, UNIT_V, " -2.000 V"},
        {1, UNIT_UNKNOWN, " 1000000000000 ???"},
        {1, 99, " 1000000 uH"},
        {1, -1, " 1000000 uH"}, // codes outside the table: the last row
    };
    for (const Case& c : cases)
        EXPECT_EQ(Units(c.value, c.code, false), c.text) << c.value << " " << c.code;
}

TEST(Units, AutoScaleNeedsABaseUnit) {
    // The counter outlives a single test, so only its increase is compared.
    int32_t before = TheScreen().m_warnings;
    EXPECT_EQ(Units(1, UNIT_MV, true), " 1000 mV");
    EXPECT_EQ(Units(-1, UNIT_KV, true), " -0.001 kV");
    EXPECT_EQ(TheScreen().m_warnings, before + 2);
}

TEST(Units, TextIsCutToTheBuffer) {
    // Four bytes leave room for three characters and the terminating null.
    char buffer[4];
    GetUnitsBuf(0.0025, buffer, sizeof buffer, UNIT_V, true);
    EXPECT_STREQ(buffer, " 2.");
    EXPECT_EQ(GetUnitsBuf(1, nullptr, 0, UNIT_V, false), 0);
}

TEST(Units, CircuitNames) {
    EXPECT_STREQ(CircuitElementName(0), "capacitor");
    EXPECT_STREQ(CircuitElementName(1), "resistor");
    EXPECT_STREQ(CircuitElementName(2), "inductor");
    EXPECT_STREQ(CircuitElementName(3), "UNKNOWN_CIRCUIT_ELEMENT???");
    EXPECT_STREQ(CircuitElementName(-1), "UNKNOWN_CIRCUIT_ELEMENT???");
    EXPECT_STREQ(CircuitQuantityName(0), "capacitance");
    EXPECT_STREQ(CircuitQuantityName(1), "resistance");
    EXPECT_STREQ(CircuitQuantityName(2), "inductance");
    EXPECT_STREQ(CircuitQuantityName(7), "UNKNOWN_CIRCUIT_ELEMENT???");
    EXPECT_TRUE(IsNonEmptyText("x"));
    EXPECT_FALSE(IsNonEmptyText(""));
    EXPECT_FALSE(IsNonEmptyText(nullptr));
}

} // namespace
