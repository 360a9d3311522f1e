#pragma once

#include "synth/SoundPreset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// Building blocks shared by the tone and drum voices. All single precision: the
// sample counts and the sound are pinned to float arithmetic. Their per-sample parts,
// four voices at a time, are in LaneBlocks.h.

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

/** Outputs of the state-variable filter. */
namespace FilterModes
{
constexpr int32_t highPass = 1; // any mode other than the two below
constexpr int32_t bandPass = 2;
constexpr int32_t lowPass = 3;
} // namespace FilterModes

/** Trapezoidal (zero-delay feedback) state-variable filter; its step, four voices at a
    time, is filterStep (LaneBlocks.h). */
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
