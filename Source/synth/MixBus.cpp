/*
 * Turns each stereo mix sample into output, first through a compressor driven by the louder
 * channel and then through a look-ahead limiter. Each sample's gain target, ceiling / peak or 1,
 * enters a sliding minimum over limiterWindow samples, kept as a ring of increasing candidates.
 * The smoothed gain multiplies the sample delayed by limiterWindow, and a last check clamps the
 * result to the ceiling. prepare must run first, because it sizes the rings and the delay lines.
 */
#include "synth/MixBus.h"

#include <algorithm>
#include <cmath>

void MixBus::prepare (float sampleRate)
{
    compEnv = 0.0f;
    compAttack = std::exp (-1.0f / (sampleRate * 0.01f));
    compRelease = std::exp (-1.0f / (sampleRate * 0.2f));

    // 2 ms, kept within 8 to 2048 samples: 96 at 48 kHz.
    limiterWindow = std::clamp ((int32_t) (sampleRate * 0.002f), 8, 2048);
    delayL.assign ((size_t) limiterWindow, 0.0f);
    delayR.assign ((size_t) limiterWindow, 0.0f);
    minTimes.assign ((size_t) limiterWindow + 1, 0);
    minGains.assign ((size_t) limiterWindow + 1, 1.0f);
    minHead = 0;
    minTail = 0;
    delayIndex = 0;
    limiterGain = 1.0f;
    limiterClock = 0;
    // After limiterWindow samples, exp (-4.6), about 1%, of the distance remains, so the gain
    // nearly reaches a target before its peak leaves the delay.
    limiterAttack = 1.0f - std::exp (-4.6f / (float) limiterWindow);
    limiterRelease = 1.0f - std::exp (-1.0f / (sampleRate * 0.08f));
}

StereoSample MixBus::process (float left, float right) noexcept
{
    const float gain = compress (std::max (std::abs (left), std::abs (right)));
    left *= gain;
    right *= gain;

    const float peak = std::max (std::abs (left), std::abs (right));
    const float m = slidingMinimum (peak > ceiling ? ceiling / peak : 1.0f);
    const float coef = limiterGain > m ? limiterAttack : limiterRelease;
    limiterGain = (m - limiterGain) * coef + limiterGain;
    ++limiterClock;

    // The output is the mix of limiterWindow samples ago, under a gain that has already
    // seen every peak of those samples.
    const auto i = (size_t) delayIndex;
    StereoSample out { limiterGain * delayL[i], limiterGain * delayR[i] };
    delayL[i] = left;
    delayR[i] = right;
    if (++delayIndex == limiterWindow)
        delayIndex = 0;

    const float outPeak = std::max (std::abs (out.left), std::abs (out.right));
    if (outPeak > ceiling)
    {
        out.left *= ceiling / outPeak;
        out.right *= ceiling / outPeak;
    }
    return out;
}

float MixBus::compress (float peak) noexcept
{
    const float coef = peak > compEnv ? compAttack : compRelease;
    compEnv = (1.0f - coef) * peak + coef * compEnv;
    // At env 1, 8^(-2/3) is 0.25, giving a gain of 0.35; at 0.125 both branches give 1.4.
    return compEnv > 0.125f ? std::pow (8.0f * compEnv, -0.6666666f) * 1.4f : 1.4f;
}

float MixBus::slidingMinimum (float target) noexcept
{
    // Candidates no smaller than a newer one can never be the minimum again.
    while (minTail != minHead && minGains[(size_t) previousInRing (minTail)] >= target)
        minTail = previousInRing (minTail);

    minGains[(size_t) minTail] = target;
    minTimes[(size_t) minTail] = limiterClock;
    minTail = nextInRing (minTail);

    // Drops candidates older than the window; the newest has time limiterClock, so the head never
    // passes it.
    while (minTimes[(size_t) minHead] <= limiterClock - limiterWindow)
        minHead = nextInRing (minHead);

    return minGains[(size_t) minHead];
}

int32_t MixBus::nextInRing (int32_t index) const noexcept
{
    return index == limiterWindow ? 0 : index + 1;
}

int32_t MixBus::previousInRing (int32_t index) const noexcept
{
    return index == 0 ? limiterWindow : index - 1;
}
