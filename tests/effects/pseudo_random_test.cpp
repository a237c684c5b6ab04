/*
 * Checks that SeedPseudoRandom restarts PseudoRandom so it returns the same first five values for
 * each of two seeds.
 */
#include <gtest/gtest.h>

#include "effects/flares.h"

TEST(PseudoRandom, FirstValuesAfterKnownSeeds)
{
    struct Case {
        uint32_t seed;
        int values[5];
    } cases[] = {
        {1, {41, 18467, 6334, 26500, 19169}},
        {250, {855, 7845, 30833, 21721, 31594}},
    };
    for (const Case& c : cases) {
        SeedPseudoRandom(c.seed);
        for (int v : c.values)
            EXPECT_EQ(PseudoRandom(), v) << "seed " << c.seed;
    }
}
