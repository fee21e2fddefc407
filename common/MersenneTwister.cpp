/*
 * Yields 32-bit pseudo-random words from a 624-word state that seeding fills and mt_next renews as
 * a block once it is used up.
 */
#include "common/MersenneTwister.h"

namespace {

constexpr int32_t OFFSET = 397;
constexpr uint32_t MATRIX_A = 0x9908B0DF;
constexpr uint32_t UPPER_MASK = 0x80000000;
constexpr uint32_t LOWER_MASK = 0x7FFFFFFF;

} // namespace

void MersenneTwister::mt_seed(uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t& word : m_state) {
        word = (x & 0xFFFF0000u) | ((69069u * x + 1u) >> 16);
        // Two steps of x = 69069x + 1 at once, since the word above took its halves from two
        // successive values.
        x = x * 475559465u + 69070u;
    }
    m_index = STATE_WORDS;
}

void MersenneTwister::Regenerate() {
    // Ascending order matters: from k = 227 on, the offset word is one already renewed in this
    // pass.
    for (int32_t k = 0; k < STATE_WORDS; ++k) {
        uint32_t y = (m_state[k] & UPPER_MASK) | (m_state[(k + 1) % STATE_WORDS] & LOWER_MASK);
        m_state[k] = m_state[(k + OFFSET) % STATE_WORDS] ^ (y >> 1) ^ ((y & 1u) ? MATRIX_A : 0u);
    }
    m_index = 0;
}

uint32_t MersenneTwister::mt_next() {
    if (m_index >= STATE_WORDS)
        Regenerate();
    uint32_t y = m_state[m_index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}
