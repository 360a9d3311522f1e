#pragma once

#include <cstdint>
#include <vector>

/** One sample of two channels. */
struct StereoSample
{
    float left = 0.0f;
    float right = 0.0f;
};

/** The synthesizer's output stage after the reverb: a 3:1 compressor above 0.125 with
    a make-up gain of 1.4, a 2 ms look-ahead limiter and a hard ceiling at 0.708
    (about -3 dBFS). */
struct MixBus
{
    static constexpr float ceiling = 0.708f;

    // Compressor
    float compEnv = 0.0f;
    float compAttack = 0.0f;  // per-sample coefficient, 10 ms
    float compRelease = 0.0f; // per-sample coefficient, 200 ms

    // Limiter
    float limiterRelease = 0.0f; // per-sample coefficient, 80 ms
    float limiterAttack = 1.0f;  // per-sample coefficient, reaches the target within the window
    float limiterGain = 1.0f;    // linear
    int32_t limiterWindow = 96;  // look-ahead in samples
    int32_t delayIndex = 0;      // write position of the delay lines
    int32_t minHead = 0;         // oldest candidate of the sliding minimum
    int32_t minTail = 0;         // one past the newest candidate
    int64_t limiterClock = 0;    // samples processed
    std::vector<float> delayL, delayR; // look-ahead delay lines, limiterWindow samples each
    std::vector<float> minGains;       // ring of limiterWindow + 1 candidate gains
    std::vector<int64_t> minTimes;     // ring of limiterWindow + 1 candidate times

    /** Sizes the look-ahead for a rate (Hz) and restarts everything; allocates. */
    void prepare (float sampleRate);

    /** One stereo sample of the mix in, one sample of output out, limiterWindow
        samples later, never above the ceiling. */
    StereoSample process (float left, float right) noexcept;

private:
    float compress (float peak) noexcept;
    float slidingMinimum (float target) noexcept;
    int32_t nextInRing (int32_t index) const noexcept;
    int32_t previousInRing (int32_t index) const noexcept;
};
