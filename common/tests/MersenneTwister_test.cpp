/*
 * Compares the generator's 32-bit outputs with known MT19937 values, at the start and around the
 * edges of its 624-word blocks, and checks that reseeding restarts the sequence.
 */
#include "common/MersenneTwister.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The generator is taken by reference, so the draws advance the caller's object and a second call
// goes on where the first stopped.
std::vector<uint32_t> Outputs(MersenneTwister& mt, int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(mt.mt_next());
    return out;
}

TEST(MersenneTwister, PublishedSequenceForSeed4357) {
    MersenneTwister mt = mt_construct(4357);
    std::vector<uint32_t> first = Outputs(mt, 5);
    EXPECT_EQ(first,
              (std::vector<uint32_t>{2867219139u, 1585203162u, 3113124129u, 2953900839u, 2463794868u}));
}

TEST(MersenneTwister, LaterOutputsAcrossRegenerations) {
    // From an independent MT19937 given the same seeded state.
    struct Case {
        uint32_t seed;
        uint32_t first;
        // Outputs 623 and 624 lie on either side of the first block edge, 1247 and 1248 on either
        // side of the second; 1999 is inside the fourth block.
        uint32_t at623, at624, at1247, at1248, at1999;
    };
    const Case cases[] = {
        {4357, 2867219139u, 589403970u, 1044672925u, 330565676u, 4125320456u, 1574437082u},
        {301552099, 249762296u, 2495109999u, 1797437329u, 2850069368u, 1953564661u, 2705004569u},
        {0, 477480905u, 899856095u, 1355199074u, 4217746537u, 451286093u, 1975812275u},
    };
    for (const Case& c : cases) {
        MersenneTwister mt(c.seed);
        std::vector<uint32_t> out = Outputs(mt, 2000);
        EXPECT_EQ(out[0], c.first) << c.seed;
        EXPECT_EQ(out[623], c.at623) << c.seed;
        EXPECT_EQ(out[624], c.at624) << c.seed;
        EXPECT_EQ(out[1247], c.at1247) << c.seed;
        EXPECT_EQ(out[1248], c.at1248) << c.seed;
        EXPECT_EQ(out[1999], c.at1999) << c.seed;
    }
}

TEST(MersenneTwister, ReseedingRepeatsTheSequence) {
    MersenneTwister mt(934636749);
    // 700 draws end 76 words into the second block, so mt_seed has to reset the read position as
    // well as the state words.
    std::vector<uint32_t> first = Outputs(mt, 700);
    mt.mt_seed(934636749);
    EXPECT_EQ(Outputs(mt, 700), first);
    mt.mt_seed(934636750);
    EXPECT_NE(Outputs(mt, 700), first);
}

} // namespace
