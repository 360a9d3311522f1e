/*
 * Implements a small stereo reverb: a high-passed mono send feeds, on each side, four damped
 * feedback combs summed in parallel and then two allpasses in series. prepare sizes and zeroes
 * every delay line for the sample rate and must run before process.
 */
#include "PreviewReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
// Delay lengths in samples at 44.1 kHz.
constexpr std::array<float, 4> combTimes { 1116, 1188, 1277, 1356 };
constexpr std::array<float, 2> allpassTimes { 556, 441 };
// Right-side delays are this many samples longer, so the two sides differ; the first right comb is
// 1116 + 23 = 1139 samples at 44.1 kHz.
constexpr float stereoSpread = 23;

void resize (std::vector<float>& buffer, float length44k, float scale)
{
    // At 96 kHz the first comb gets (int) (1116 * 2.1769) = 2429 zeroed samples; no line is ever
    // shorter than 8.
    buffer.assign ((size_t) std::max (8, (int32_t) (length44k * scale)), 0.0f);
}

float processComb (CombFilter& comb, float in) noexcept
{
    const float out = comb.buffer[(size_t) comb.index];
    comb.filterStore = (1.0f - comb.damp) * out + comb.damp * comb.filterStore;
    comb.buffer[(size_t) comb.index] = comb.filterStore * comb.feedback + in;
    if (++comb.index == (int32_t) comb.buffer.size())
        comb.index = 0;
    return out;
}

float processAllpass (AllpassFilter& allpass, float x) noexcept
{
    const float b = allpass.buffer[(size_t) allpass.index];
    allpass.buffer[(size_t) allpass.index] = x + b * 0.5f;
    if (++allpass.index == (int32_t) allpass.buffer.size())
        allpass.index = 0;
    return b - x;
}

float processSide (std::array<CombFilter, 4>& combs, std::array<AllpassFilter, 2>& allpasses, float in) noexcept
{
    float x = 0.0f;
    for (auto& comb : combs)
        x += processComb (comb, in);
    for (auto& allpass : allpasses)
        x = processAllpass (allpass, x);
    return x;
}
} // namespace

void PreviewReverb::prepare (float sampleRate)
{
    const float scale = sampleRate / 44100.0f;

    for (size_t i = 0; i < combTimes.size(); ++i)
    {
        resize (combsL[i].buffer, combTimes[i], scale);
        resize (combsR[i].buffer, combTimes[i] + stereoSpread, scale);
    }
    for (size_t i = 0; i < allpassTimes.size(); ++i)
    {
        resize (allpassesL[i].buffer, allpassTimes[i], scale);
        resize (allpassesR[i].buffer, allpassTimes[i] + stereoSpread, scale);
    }
    // Indices restart because a buffer that shrank at a new rate could otherwise leave them past
    // its end.
    for (auto* combs : { &combsL, &combsR })
    {
        for (auto& comb : *combs)
        {
            comb.index = 0;
            comb.filterStore = 0.0f;
        }
    }
    for (auto* allpasses : { &allpassesL, &allpassesR })
        for (auto& allpass : *allpasses)
            allpass.index = 0;

    // 1884.9557 is 2π·300, so at 44.1 kHz the coefficient is about 0.958.
    highPassA = std::exp (-1884.9557f / sampleRate); // 300 Hz
    highPassY = 0.0f;
    highPassX = 0.0f;
}

StereoSample PreviewReverb::process (float send) noexcept
{
    // One-pole high-pass: y = a·(previous y + send − previous send).
    const float y = (send + highPassY - highPassX) * highPassA;
    highPassX = send;
    highPassY = y;
    const float in = y * 0.05f;

    return { processSide (combsL, allpassesL, in), processSide (combsR, allpassesR, in) };
}
