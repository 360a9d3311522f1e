#pragma once

#include "SoundKind.h"

#include <array>
#include <cstdint>

/** Oscillator shapes of the preview synthesizer. */
namespace Waves
{
constexpr uint8_t sine = 0;
constexpr uint8_t triangle = 1;
constexpr uint8_t saw = 2;
constexpr uint8_t square = 3;
} // namespace Waves

/** One oscillator of a pitched sound. */
struct OscillatorPreset
{
    uint8_t wave = Waves::sine;
    float ratio = 0.0f; // frequency multiple of the note
    float level = 0.0f; // linear amplitude
    float cents = 0.0f; // detune
};

/** Everything a tone voice needs to build one pitched sound; the defaults are the
    silent sound. Times are in seconds, cutoffs in Hz; both cutoffs are scaled by
    the part's tone factor. */
struct SoundPreset
{
    std::array<OscillatorPreset, 3> oscillators { { { Waves::sine, 1.0f, 0.0f, 0.0f }, {}, {} } };
    int32_t oscCount = 1;
    float gain = 0.0f;           // linear, times the note's own gain
    float attack = 0.01f;        // rise from 0.0001 to 1
    float release = 0.1f;        // after note-off, before the part's release factor
    float filterEnvStart = 0.0f; // cutoff at note-on; 0 = no sweep
    float cutoff = 4000.0f;      // cutoff after the sweep
    float filterEnvTime = 0.0f;  // length of the sweep
    float resonanceDb = 0.7f;    // Q = 10^(dB / 20)
    float decay = 0.0f;          // from 1 down to sustain; 0 = no decay stage
    float sustain = 0.15f;       // level held after the decay
    float partialDecay = 0.0f;   // oscillators above ratio 1.5 fall to 0.0001 in this time; 0 = none
    float pitchStart = 0.0f;     // pitch factor at note-on, gliding to 1 in 60 ms; 0 = no glide
    float vibrato = 0.0f;        // depth as a fraction of the frequency; 0 = none
    float reverbSend = 0.0f;     // share of the voice sent to the reverb
};

/** The constant preset of a pitched sound (3 to 19); every other kind, the drum
    kits included, gets the silent default (gain 0). */
const SoundPreset& presetFor (SoundKind kind) noexcept;
