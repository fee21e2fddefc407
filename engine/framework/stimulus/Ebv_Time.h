#pragma once
// The time field of enhanced behaviour files: microseconds with nine decimals, so that a recorded
// femtosecond time reads back as exactly that time. Files with fewer decimals read as well.

#include "engine/framework/time/Time96.h"

#include <cstddef>
#include <cstdint>

// At least 12 integer digits, a point and 9 decimals, no unit, no separators; returns buffer.
const char* FormatEbvTime(char* buffer, size_t size, const Time96& time);

// A decimal number of microseconds, blanks around it allowed: 0 and the time (decimals beyond the ninth
// rounded); 1 for anything else (empty, negative, trailing text, beyond the 96-bit range).
int32_t ParseEbvTime(const char* text, Time96& time);
