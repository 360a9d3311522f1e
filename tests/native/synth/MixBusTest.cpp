#include "synth/MixBus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
MixBus preparedBus (float rate)
{
    MixBus bus;
    bus.prepare (rate);
    return bus;
}
} // namespace

TEST (MixBus, LookAheadIsTwoMillisecondsWithinItsBounds)
{
    struct Case { float rate; int32_t window; };
    for (const auto& c : { Case { 8000, 16 }, Case { 44100, 88 }, Case { 48000, 96 }, Case { 1000, 8 },
                           Case { 1024000, 2048 }, Case { 4000000, 2048 } })
    {
        const auto bus = preparedBus (c.rate);
        EXPECT_EQ (bus.limiterWindow, c.window) << c.rate;
        EXPECT_EQ (bus.delayL.size(), (size_t) c.window);
        EXPECT_EQ (bus.minGains.size(), (size_t) c.window + 1);
    }
}

TEST (MixBus, QuietSignalIsOnlyMadeLouderByTheMakeUpGain)
{
    auto bus = preparedBus (48000);
    for (int i = 0; i < 48000; ++i)
    {
        const auto out = bus.process (0.05f, -0.05f);
        const float expected = i < bus.limiterWindow ? 0.0f : 0.05f * 1.4f;
        ASSERT_EQ (out.left, expected) << i;
        ASSERT_EQ (out.right, -expected) << i;
    }
    EXPECT_LT (bus.compEnv, 0.125f);
}

TEST (MixBus, LoudSignalIsCompressedThreeToOne)
{
    auto bus = preparedBus (48000);
    StereoSample out;
    for (int i = 0; i < 48000; ++i)
        out = bus.process (0.2f, 0.2f);

    // Above the 0.125 threshold a third of the excess (in dB) is kept, then the make-up gain.
    const float compressed = 0.125f * std::pow (0.2f / 0.125f, 1.0f / 3.0f) * 1.4f;
    EXPECT_NEAR (bus.compEnv, 0.2f, 1e-4f);
    EXPECT_NEAR (out.left, compressed, 1e-4f);
}

TEST (MixBus, SinglePeakIsLimitedSmoothlyBeforeItArrivesAndRecoversInEightyMilliseconds)
{
    auto bus = preparedBus (48000);
    const int window = bus.limiterWindow;
    const int peakAt = 4800;
    const float quiet = 0.05f * 1.4f;

    std::vector<float> gain; // output over the quiet level it would have without limiting
    std::vector<float> out;
    for (int i = 0; i < peakAt + window + 20000; ++i)
    {
        const float left = bus.process (i == peakAt ? 1.0f : 0.05f, 0.05f).left;
        out.push_back (left);
        gain.push_back (left / quiet);
    }

    const int arrives = peakAt + window;
    EXPECT_EQ (gain[(size_t) (peakAt - 1)], 1.0f); // untouched until the peak enters the look-ahead
    for (int i = peakAt; i < arrives; ++i)
        EXPECT_LT (gain[(size_t) i], gain[(size_t) i - 1]) << i; // falls smoothly, sample by sample
    EXPECT_LE (out[(size_t) arrives], std::nextafter (0.708f, 1.0f));
    EXPECT_GT (out[(size_t) arrives], 0.69f); // the gain, not the hard ceiling, did most of the work
    EXPECT_LT (gain[(size_t) arrives - 1], 0.53f);

    // Once the peak has left the window the gain returns toward 1 with an 80 ms time constant.
    const float gap = 1.0f - gain[(size_t) arrives + 1];
    const float later = 1.0f - gain[(size_t) arrives + 1 + 3840];
    EXPECT_NEAR (later / gap, std::exp (-1.0f), 0.01f);
}
