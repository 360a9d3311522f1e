#pragma once

#include "synth/SynthBlocks.h"

/** Envelope stages of a tone voice. */
namespace ToneStages
{
constexpr int32_t attack = 0;
constexpr int32_t decay = 1;
constexpr int32_t sustain = 2;
constexpr int32_t release = 3;
} // namespace ToneStages

/** One voice of the pitched sounds: up to three oscillators, a pitch glide into the
    note, vibrato, an exponential envelope and a resonant low-pass with an optional
    falling sweep. The defaults are what every voice holds before its note-on. */
struct ToneVoice
{
    bool active = false;
    bool held = false;     // no note-off yet
    bool released = false; // in its release
    int32_t channel = 0;   // MIDI channel 1 to 16
    int32_t note = 0;
    SoundKind kind = SoundKinds::silent;
    uint32_t order = 0; // note counter at its note-on; smaller is older
    float freq = 440.0f; // Hz
    float gain = 1.0f;   // note gain times preset gain
    float reverbSend = 0.0f;

    std::array<float, 3> phase {}; // 0 to 1
    std::array<float, 3> oscLevel {};
    std::array<float, 3> partialMul { 1.0f, 1.0f, 1.0f }; // per-sample level factor
    std::array<float, 3> oscRatio { 1.0f, 1.0f, 1.0f };   // frequency factor

    float vibratoPhase = 0.0f;
    float glideMul = 1.0f;    // per-sample factor of the pitch glide
    float glideLeft = 0.0f;   // samples of glide left; not a whole number
    float pitchRatio = 1.0f;  // current glide factor
    float releaseFactor = 1.0f;
    float age = 0.0f; // seconds since note-on

    int32_t stage = ToneStages::attack;
    float level = envelopeFloor;
    float envMul = 1.0f;
    int32_t envLeft = 0; // samples left in the envelope segment

    StateVariableFilter filter;
    float cutoff = 4000.0f; // Hz
    float cutoffMul = 1.0f; // per-sample factor of the sweep
    int32_t cutoffLeft = 0;
    uint32_t filterClock = 0; // samples since note-on; wraps on a multiple of 16
    float q = 0.7f;
};

/** What a note-on gives a tone voice. */
struct ToneNote
{
    int32_t channel = 1;
    int32_t note = 60;
    float gain = 1.0f; // linear
    SoundKind kind = SoundKinds::silent;
    uint32_t order = 0;
    float releaseFactor = 1.0f;
    float bright = 1.0f; // cutoff factor
};

/** Resets the voice and starts the note. */
void startTone (ToneVoice& voice, const ToneNote& note, float sampleRate) noexcept;

/** Lets the voice fall from its level to silence over a time (seconds); it ends there. */
void releaseTone (ToneVoice& voice, float seconds, float sampleRate) noexcept;

/** Renders up to four active voices of one sound (one preset) side by side for
    numSamples samples, each voice into its own output; each lane computes exactly
    what its voice would alone. A voice ends where its release runs out, is then
    inactive and gives 0. */
void renderToneVoices (ToneVoice* const* voices, int count, float sampleRate, float* const* outputs,
                       int numSamples) noexcept;
