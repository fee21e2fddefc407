#pragma once
// MT19937, the Mersenne twister of Matsumoto and Nishimura, seeded with the routine of its 1998
// publication (not the later init_genrand), so that a seed gives the sequence the TPU simulation has
// always produced from it.

#include <cstdint>

class MersenneTwister {
public:
    static constexpr int32_t STATE_WORDS = 624;

    explicit MersenneTwister(uint32_t seed) { mt_seed(seed); }

    void mt_seed(uint32_t seed);
    uint32_t mt_next();

private:
    void Regenerate();

    uint32_t m_state[STATE_WORDS];
    int32_t m_index = STATE_WORDS;
};

inline MersenneTwister mt_construct(uint32_t seed) {
    return MersenneTwister(seed);
}
