/*
 * Shifts a 128-bit value held in four words by moving whole words, then joining the leftover bits
 * of neighbouring words. Every public method ends in one signed shift, right shifts being passed
 * as negative counts.
 */
#include "common/UInt128.h"

namespace {

// n is the left shift; negative shifts right.
void Shift(UInt128& v, int64_t n) {
    // Collected apart from v, whose words are still being read; counts of 128 or more either way
    // leave it zero.
    uint32_t out[4] = {0, 0, 0, 0};
    if (n < 128 && n > -128) {
        bool left = n >= 0;
        int64_t count = left ? n : -n;
        int words = static_cast<int>(count / 32);
        int bits = static_cast<int>(count % 32);
        for (int i = 0; i < 4; ++i) {
            // Word index i is most significant first, so a left shift takes from higher indices.
            int from = left ? i + words : i - words;
            // A left shift by 40 has words 1 and bits 8, so out[0] is word[1] << 8 joined with
            // word[2] >> 24.
            int next = left ? from + 1 : from - 1;
            uint32_t a = (from >= 0 && from < 4) ? v.word[from] : 0;
            uint32_t b = (next >= 0 && next < 4) ? v.word[next] : 0;
            // Without this case the join would shift a 32-bit word by 32, which is undefined.
            if (bits == 0)
                out[i] = a;
            else if (left)
                out[i] = (a << bits) | (b >> (32 - bits));
            else
                out[i] = (a >> bits) | (b << (32 - bits));
        }
    }
    for (int i = 0; i < 4; ++i)
        v.word[i] = out[i];
}

} // namespace

void UInt128::ShiftLeft(int32_t n) {
    Shift(*this, n);
}

void UInt128::ShiftRight(int32_t n) {
    Shift(*this, -static_cast<int64_t>(n));
}

UInt128 UInt128::ShiftedLeft(const UInt128& source, int32_t n) {
    UInt128 result = source;
    result.ShiftLeft(n);
    return result;
}

UInt128 UInt128::ShiftedRight(const UInt128& source, int32_t n) {
    UInt128 result = source;
    result.ShiftRight(n);
    return result;
}
