#pragma once

#include "SoundPreset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// Building blocks shared by the tone and drum voices. All single precision: the
// sample counts and the sound are pinned to float arithmetic.

/** One cycle of a sine in 2048 steps plus the first value again, so interpolation
    never wraps; and for each step its first value and its rise, which interpolation
    reads together. */
struct SineTable
{
    std::array<float, 2049> values;
    std::array<std::array<float, 2>, 2048> steps; // values[j], values[j + 1] - values[j]
};

/** The shared table, built once, on first use, safely from any thread. */
const SineTable& sineTable() noexcept;

/** Two-sample polynomial correction of a step at phase 0; t is the phase (0 to 1),
    dt the phase increment per sample. */
inline float polyBlep (float t, float dt) noexcept
{
    if (t < dt)
    {
        const float x = t / dt;
        return (x + x) - x * x - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        const float x = (t - 1.0f) / dt;
        return ((x * x + x) + x) + 1.0f;
    }
    return 0.0f;
}

/** The table sine at a phase of 0 to 1, linearly interpolated. */
inline float tableSine (const SineTable& table, float phase) noexcept
{
    const float y = phase * 2048.0f;
    const int i = (int) y;
    const int j = i & 2047;
    const auto& step = table.steps[(size_t) j];
    return step[1] * (y - (float) i) + step[0];
}

/** One sample of a wave (Waves::) at a phase of 0 to 1; inc is the phase increment,
    which sets the width of the saw's and square's step corrections. */
inline float oscSample (const SineTable& table, uint8_t wave, float phase, float inc) noexcept
{
    switch (wave)
    {
        case Waves::sine:
            return tableSine (table, phase);
        case Waves::triangle:
            return std::abs (phase - 0.5f) * 4.0f - 1.0f;
        case Waves::saw:
            return (phase + phase - 1.0f) - polyBlep (phase, inc);
        case Waves::square:
        {
            const float s = phase < 0.5f ? 1.0f : -1.0f;
            float p2 = phase + 0.5f;
            if (p2 >= 1.0f)
                p2 -= 1.0f;
            return (polyBlep (phase, inc) + s) - polyBlep (p2, inc);
        }
        default:
            return 0.0f;
    }
}

/** Advances a phase by inc and wraps it back below 1. */
inline float advancePhase (float phase, float inc) noexcept
{
    phase += inc;
    return phase >= 1.0f ? phase - 1.0f : phase;
}

/** Outputs of the state-variable filter. */
namespace FilterModes
{
constexpr int32_t highPass = 1; // any mode other than the two below
constexpr int32_t bandPass = 2;
constexpr int32_t lowPass = 3;
} // namespace FilterModes

/** Trapezoidal (zero-delay feedback) state-variable filter. */
struct StateVariableFilter
{
    float g = 0.0f, k = 1.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    /** Sets the coefficients for a cutoff in Hz (kept within 20 Hz to 0.45 times the
        rate) and a Q (at least 0.1); the state is kept. */
    void set (float cutoff, float q, float sampleRate) noexcept
    {
        const float highest = 0.45f * sampleRate;
        const float fc = cutoff > highest ? highest : std::max (cutoff, 20.0f);
        g = std::tan (fc * 3.1415927f / sampleRate);
        k = 1.0f / std::max (q, 0.1f);
        a1 = 1.0f / ((g + k) * g + 1.0f);
        a2 = a1 * g;
        a3 = a2 * g;
    }

    /** Filters one sample and answers the output of the mode (FilterModes::). */
    float process (float x, int32_t mode) noexcept
    {
        const float d = x - s2;
        const float bp = a1 * s1 + a2 * d;
        const float lp = s2 + a2 * s1 + a3 * d;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        if (mode == FilterModes::lowPass)
            return lp;
        if (mode == FilterModes::bandPass)
            return bp;
        return x - k * bp - lp;
    }
};

// Envelopes move by a constant factor per sample over a whole number of samples.
constexpr float envelopeFloor = 0.0001f;

/** Samples in a time, at least one. */
inline int32_t samplesAtLeastOne (float seconds, float sampleRate) noexcept
{
    return std::max (1, (int32_t) (sampleRate * seconds));
}

/** Starts an exponential move from the current level to target over a time; a level
    below 0.00005 starts from 0.00005 so the slope stays finite. */
inline void beginEnvelopeSegment (float& level, float& envMul, int32_t& envLeft,
                                  float target, float seconds, float sampleRate) noexcept
{
    level = std::max (level, 0.00005f);
    envLeft = samplesAtLeastOne (seconds, sampleRate);
    envMul = std::pow (target / level, 1.0f / (float) envLeft);
}
