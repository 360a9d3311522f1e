/*
 * Checks PreviewReverb's delay-line lengths at three rates and when its first wet sample appears
 * on each side. The helper gathers buffer sizes in one fixed order, so each rate's expected
 * lengths can be compared as a single vector. The impulse test then uses the shortest comb length
 * per side to predict exactly where wet output begins.
 */
#include "synth/PreviewReverb.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Order is left combs, right combs, left allpasses, right allpasses, the same order each expected
// vector below is written in.
std::vector<size_t> lengths (const PreviewReverb& reverb)
{
    std::vector<size_t> out;
    for (const auto* combs : { &reverb.combsL, &reverb.combsR })
        for (const auto& comb : *combs)
            out.push_back (comb.buffer.size());
    for (const auto* allpasses : { &reverb.allpassesL, &reverb.allpassesR })
        for (const auto& allpass : *allpasses)
            out.push_back (allpass.buffer.size());
    return out;
}
} // namespace

TEST (PreviewReverb, DelayLengthsFollowTheRateAndTheRightSideIsLonger)
{
    // Each value is the 44100 Hz length times rate/44100, truncated: 1116 becomes 1214 at 48000
    // and 202 at 8000. Each right line is 23 samples longer than its left partner at 44100 Hz,
    // e.g. 1139 against 1116.
    struct Case { float rate; std::vector<size_t> expected; };
    const Case cases[] = {
        { 44100, { 1116, 1188, 1277, 1356, 1139, 1211, 1300, 1379, 556, 441, 579, 464 } },
        { 48000, { 1214, 1293, 1389, 1475, 1239, 1318, 1414, 1500, 605, 480, 630, 505 } },
        { 8000, { 202, 215, 231, 245, 206, 219, 235, 250, 100, 80, 105, 84 } },
    };

    for (const auto& c : cases)
    {
        PreviewReverb reverb;
        reverb.prepare (c.rate);
        EXPECT_EQ (lengths (reverb), c.expected) << c.rate;
    }
}

TEST (PreviewReverb, FirstWetSampleLeavesThroughTheShortestCombOfEachSide)
{
    struct Case { float rate; size_t firstLeft, firstRight; };
    for (const auto& c : { Case { 44100, 1116, 1139 }, Case { 48000, 1214, 1239 } })
    {
        PreviewReverb reverb;
        reverb.prepare (c.rate);
        // Compared with EXPECT_EQ below, so this product must match the reverb's own arithmetic
        // bit for bit.
        const float input = 1.0f * reverb.highPassA * 0.05f; // the high-passed, scaled impulse

        // One sample past the right side's shortest comb is enough to see the first wet sample on
        // both sides.
        std::vector<float> send (c.firstRight + 1), left (send.size()), right (send.size());
        send[0] = 1.0f;
        reverb.process (send.data(), left.data(), right.data(), (int) send.size());

        for (size_t i = 0; i <= c.firstRight; ++i)
        {
            // The left side is checked only through its own first wet sample; every sample before
            // it must be exactly zero.
            if (i <= c.firstLeft)
            {
                EXPECT_EQ (left[i], i == c.firstLeft ? input : 0.0f) << c.rate << " sample " << i;
            }
            EXPECT_EQ (right[i], i == c.firstRight ? input : 0.0f) << c.rate << " sample " << i;
        }
    }
}
