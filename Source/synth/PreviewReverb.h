#pragma once

#include <array>
#include <cstdint>
#include <vector>

/** Feedback comb with a one-pole low-pass in its loop. */
struct CombFilter
{
    std::vector<float> buffer;
    int32_t index = 0;
    float feedback = 0.84f;
    float damp = 0.25f;
    float filterStore = 0.0f;
};

/** Schroeder allpass with a feedback of 0.5. */
struct AllpassFilter
{
    std::vector<float> buffer;
    int32_t index = 0;
};

/** A small mono-in, stereo-out room: a 300 Hz high-pass, four low-pass feedback combs
    and two allpasses per side, the right side's delays 23 samples (at 44.1 kHz) longer
    so the sides decorrelate. */
struct PreviewReverb
{
    std::array<CombFilter, 4> combsL;
    std::array<CombFilter, 4> combsR;
    std::array<AllpassFilter, 2> allpassesL;
    std::array<AllpassFilter, 2> allpassesR;
    float highPassY = 0.0f;
    float highPassX = 0.0f;
    float highPassA = 0.96f;

    /** Sizes every delay for a rate (Hz) and empties it; allocates. */
    void prepare (float sampleRate);

    /** Runs numSamples samples of the send through the room into the two wet outputs. */
    void process (const float* send, float* wetLeft, float* wetRight, int numSamples) noexcept;
};
