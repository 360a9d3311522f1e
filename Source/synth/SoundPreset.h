#pragma once

#include "song/SoundKind.h"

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

// Index = SoundKind; rows 0 to 2 (silence and the drum kits) are the silent default.
// Oscillators: wave, ratio, level, cents.
// Then: oscCount, gain, attack, release, filterEnvStart, cutoff, filterEnvTime,
// resonanceDb, decay, sustain, partialDecay, pitchStart, vibrato, reverbSend.
inline constexpr std::array<SoundPreset, SoundKinds::lastKind + 1> soundPresets {
    SoundPreset {},
    SoundPreset {},
    SoundPreset {},
    { { { { Waves::sine, 1, 1, 0 }, { Waves::triangle, 2, 0.12f, 0 }, {} } }, 2, // 808
      0.62f, 0.004f, 0.18f, 0, 900, 0, 0.7f, 0, 0.15f, 0, 1.12f, 0, 0 },
    { { { { Waves::saw, 1, 0.6f, -6 }, { Waves::saw, 1, 0.6f, 6 }, { Waves::sine, 0.5f, 0.7f, 0 } } }, 3, // synth
      0.3f, 0.004f, 0.08f, 2400, 380, 0.18f, 4, 0, 0.15f, 0, 0, 0, 0 },
    { { { { Waves::triangle, 1, 1, 0 }, { Waves::sine, 0.5f, 0.5f, 0 }, { Waves::saw, 1, 0.12f, 0 } } }, 3, // electric
      0.42f, 0.006f, 0.1f, 0, 900, 0, 0.7f, 0.9f, 0.4f, 0, 0, 0, 0 },
    { { { { Waves::triangle, 1, 1, 0 }, { Waves::sine, 2, 0.35f, 0 }, { Waves::sine, 3, 0.12f, 0 } } }, 3, // piano
      0.085f, 0.004f, 0.35f, 5000, 1500, 0.9f, 0.7f, 1.6f, 0.08f, 0.6f, 0, 0, 0.28f },
    { { { { Waves::sine, 1, 1, 0 }, { Waves::sine, 2, 0.25f, 0 }, { Waves::sine, 7, 0.08f, 0 } } }, 3, // ep
      0.09f, 0.006f, 0.4f, 0, 3200, 0, 0.7f, 2.2f, 0.25f, 0.25f, 0, 0.002f, 0.3f },
    { { { { Waves::saw, 1, 0.45f, -9 }, { Waves::saw, 1, 0.45f, 9 }, { Waves::triangle, 0.5f, 0.4f, 0 } } }, 3, // pad
      0.05f, 0.22f, 0.7f, 0, 1500, 0, 0.7f, 0, 0.15f, 0, 0, 0, 0.45f },
    { { { { Waves::saw, 1, 0.5f, -7 }, { Waves::saw, 1, 0.5f, 7 }, { Waves::square, 0.5f, 0.25f, 0 } } }, 3, // stab
      0.07f, 0.003f, 0.12f, 4000, 700, 0.12f, 3, 0, 0.15f, 0, 0, 0, 0.35f },
    { { { { Waves::saw, 1, 0.5f, 0 }, { Waves::triangle, 2, 0.35f, 0 }, {} } }, 2, // guitar
      0.08f, 0.002f, 0.25f, 3500, 1200, 0.3f, 0.7f, 1.1f, 0.12f, 0, 0, 0, 0.22f },
    { { { { Waves::sine, 1, 1, 0 }, { Waves::sine, 2.76f, 0.45f, 0 }, { Waves::sine, 5.4f, 0.15f, 0 } } }, 3, // bell
      0.13f, 0.002f, 0.6f, 0, 7000, 0, 0.7f, 1.2f, 0.1f, 0.5f, 0, 0, 0.4f },
    { { { { Waves::saw, 1, 0.5f, -8 }, { Waves::saw, 1, 0.5f, 8 }, { Waves::square, 2, 0.1f, 0 } } }, 3, // lead
      0.07f, 0.01f, 0.12f, 5000, 2400, 0.2f, 0.7f, 0, 0.15f, 0, 0, 0.004f, 0.3f },
    { { { { Waves::triangle, 1, 1, 0 }, { Waves::sine, 2, 0.2f, 0 }, {} } }, 2, // soft
      0.12f, 0.03f, 0.25f, 0, 3000, 0, 0.7f, 0, 0.15f, 0, 0, 0.005f, 0.4f },
    { { { { Waves::sine, 1, 1, 0 }, { Waves::triangle, 2, 0.15f, 0 }, {} } }, 2, // flute
      0.13f, 0.05f, 0.18f, 0, 3500, 0, 0.7f, 0, 0.15f, 0, 0, 0.006f, 0.35f },
    { { { { Waves::saw, 1, 0.7f, 0 }, { Waves::saw, 1, 0.3f, 12 }, {} } }, 2, // fiddle
      0.07f, 0.06f, 0.2f, 0, 2800, 0, 2, 0, 0.15f, 0, 0, 0.008f, 0.3f },
    { { { { Waves::saw, 1, 0.4f, -11 }, { Waves::saw, 1, 0.4f, 11 }, { Waves::saw, 2, 0.12f, 4 } } }, 3, // strings
      0.045f, 0.16f, 0.55f, 0, 2400, 0, 0.7f, 0, 0.15f, 0, 0, 0.003f, 0.5f },
    { { { { Waves::sine, 1, 1, 0 }, { Waves::sine, 2, 0.7f, 0 }, { Waves::sine, 3, 0.45f, 0 } } }, 3, // organ
      0.07f, 0.006f, 0.07f, 0, 6000, 0, 0.7f, 0, 0.15f, 0, 0, 0.004f, 0.25f },
    { { { { Waves::saw, 1, 0.6f, -4 }, { Waves::square, 1, 0.35f, 4 }, {} } }, 2, // pluck
      0.1f, 0.002f, 0.2f, 6000, 700, 0.22f, 2, 0.45f, 0.05f, 0, 0, 0, 0.35f },
    { { { { Waves::sine, 1, 1, 0 }, {}, {} } }, 1, // sub
      0.6f, 0.005f, 0.14f, 0, 600, 0, 0.7f, 0, 0.15f, 0, 0, 0, 0 },
};

/** The row of soundPresets a kind plays: the kind itself for the pitched sounds, 0
    (the silent default) for every other kind, the drum kits included. */
constexpr SoundKind presetIndex (SoundKind kind) noexcept
{
    return kind <= SoundKinds::acousticDrums || kind > SoundKinds::lastKind ? SoundKinds::silent : kind;
}

/** The constant preset of a pitched sound (3 to 19); every other kind, the drum
    kits included, gets the silent default (gain 0). */
const SoundPreset& presetFor (SoundKind kind) noexcept;
