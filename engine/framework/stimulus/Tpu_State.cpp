/*
 * Turns a run of 0 and 1 characters into a 128-bit pattern; refused text leaves the object
 * unchanged.
 */
#include "engine/framework/stimulus/Tpu_State.h"

int32_t Tpu_State::ParseBits(const char* text) {
    int32_t count = 0;
    while (text && (text[count] == '0' || text[count] == '1')) {
        if (++count > MAX_BITS) {
            return -1;
        }
    }
    if (count == 0) {
        return -1;
    }
    uint32_t words[4] = {};
    for (int32_t k = 0; k < count; ++k) {
        // The last character becomes bit 0: in "110" the first one is bit 2.
        const int32_t bit = count - 1 - k;
        if (text[k] == '1') {
            words[3 - bit / 32] |= 1u << (bit % 32);
        }
    }
    for (int32_t w = 0; w < 4; ++w) {
        m_words[w] = words[w];
    }
    m_bitCount = count;
    return 0;
}
