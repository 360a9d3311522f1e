/*
 * Holds the constant table of pitched-sound presets, indexed directly by SoundKind, and the lookup
 * into it. Each row lists three oscillator slots with oscCount matching how many are filled, then
 * the remaining SoundPreset fields in declaration order. Rows 0 to 2 and every kind outside the
 * table give the silent default.
 */
#include "SoundPreset.h"

namespace
{
using namespace Waves;

// Value-initialized: one sine at ratio 1 but level 0 and gain 0, so it makes no sound; static
// storage lets presetFor return a reference to it.
constexpr SoundPreset silentDefault {};

// Index = SoundKind; rows 0 to 2 (silence and the drum kits) are the silent default.
// Oscillators: wave, ratio, level, cents.
// Then: oscCount, gain, attack, release, filterEnvStart, cutoff, filterEnvTime,
// resonanceDb, decay, sustain, partialDecay, pitchStart, vibrato, reverbSend.
constexpr std::array<SoundPreset, SoundKinds::lastKind + 1> presets {
    silentDefault,
    silentDefault,
    silentDefault,
    { { { { sine, 1, 1, 0 }, { triangle, 2, 0.12f, 0 }, {} } }, 2, // 808
      0.62f, 0.004f, 0.18f, 0, 900, 0, 0.7f, 0, 0.15f, 0, 1.12f, 0, 0 },
    { { { { saw, 1, 0.6f, -6 }, { saw, 1, 0.6f, 6 }, { sine, 0.5f, 0.7f, 0 } } }, 3, // synth
      0.3f, 0.004f, 0.08f, 2400, 380, 0.18f, 4, 0, 0.15f, 0, 0, 0, 0 },
    { { { { triangle, 1, 1, 0 }, { sine, 0.5f, 0.5f, 0 }, { saw, 1, 0.12f, 0 } } }, 3, // electric
      0.42f, 0.006f, 0.1f, 0, 900, 0, 0.7f, 0.9f, 0.4f, 0, 0, 0, 0 },
    { { { { triangle, 1, 1, 0 }, { sine, 2, 0.35f, 0 }, { sine, 3, 0.12f, 0 } } }, 3, // piano
      0.085f, 0.004f, 0.35f, 5000, 1500, 0.9f, 0.7f, 1.6f, 0.08f, 0.6f, 0, 0, 0.28f },
    { { { { sine, 1, 1, 0 }, { sine, 2, 0.25f, 0 }, { sine, 7, 0.08f, 0 } } }, 3, // ep
      0.09f, 0.006f, 0.4f, 0, 3200, 0, 0.7f, 2.2f, 0.25f, 0.25f, 0, 0.002f, 0.3f },
    { { { { saw, 1, 0.45f, -9 }, { saw, 1, 0.45f, 9 }, { triangle, 0.5f, 0.4f, 0 } } }, 3, // pad
      0.05f, 0.22f, 0.7f, 0, 1500, 0, 0.7f, 0, 0.15f, 0, 0, 0, 0.45f },
    { { { { saw, 1, 0.5f, -7 }, { saw, 1, 0.5f, 7 }, { square, 0.5f, 0.25f, 0 } } }, 3, // stab
      0.07f, 0.003f, 0.12f, 4000, 700, 0.12f, 3, 0, 0.15f, 0, 0, 0, 0.35f },
    { { { { saw, 1, 0.5f, 0 }, { triangle, 2, 0.35f, 0 }, {} } }, 2, // guitar
      0.08f, 0.002f, 0.25f, 3500, 1200, 0.3f, 0.7f, 1.1f, 0.12f, 0, 0, 0, 0.22f },
    { { { { sine, 1, 1, 0 }, { sine, 2.76f, 0.45f, 0 }, { sine, 5.4f, 0.15f, 0 } } }, 3, // bell
      0.13f, 0.002f, 0.6f, 0, 7000, 0, 0.7f, 1.2f, 0.1f, 0.5f, 0, 0, 0.4f },
    { { { { saw, 1, 0.5f, -8 }, { saw, 1, 0.5f, 8 }, { square, 2, 0.1f, 0 } } }, 3, // lead
      0.07f, 0.01f, 0.12f, 5000, 2400, 0.2f, 0.7f, 0, 0.15f, 0, 0, 0.004f, 0.3f },
    { { { { triangle, 1, 1, 0 }, { sine, 2, 0.2f, 0 }, {} } }, 2, // soft
      0.12f, 0.03f, 0.25f, 0, 3000, 0, 0.7f, 0, 0.15f, 0, 0, 0.005f, 0.4f },
    { { { { sine, 1, 1, 0 }, { triangle, 2, 0.15f, 0 }, {} } }, 2, // flute
      0.13f, 0.05f, 0.18f, 0, 3500, 0, 0.7f, 0, 0.15f, 0, 0, 0.006f, 0.35f },
    { { { { saw, 1, 0.7f, 0 }, { saw, 1, 0.3f, 12 }, {} } }, 2, // fiddle
      0.07f, 0.06f, 0.2f, 0, 2800, 0, 2, 0, 0.15f, 0, 0, 0.008f, 0.3f },
    { { { { saw, 1, 0.4f, -11 }, { saw, 1, 0.4f, 11 }, { saw, 2, 0.12f, 4 } } }, 3, // strings
      0.045f, 0.16f, 0.55f, 0, 2400, 0, 0.7f, 0, 0.15f, 0, 0, 0.003f, 0.5f },
    { { { { sine, 1, 1, 0 }, { sine, 2, 0.7f, 0 }, { sine, 3, 0.45f, 0 } } }, 3, // organ
      0.07f, 0.006f, 0.07f, 0, 6000, 0, 0.7f, 0, 0.15f, 0, 0, 0.004f, 0.25f },
    { { { { saw, 1, 0.6f, -4 }, { square, 1, 0.35f, 4 }, {} } }, 2, // pluck
      0.1f, 0.002f, 0.2f, 6000, 700, 0.22f, 2, 0.45f, 0.05f, 0, 0, 0, 0.35f },
    { { { { sine, 1, 1, 0 }, {}, {} } }, 1, // sub
      0.6f, 0.005f, 0.14f, 0, 600, 0, 0.7f, 0, 0.15f, 0, 0, 0, 0 },
};
} // namespace

// The returned reference points at constant static data and stays valid for the whole program.
const SoundPreset& presetFor (SoundKind kind) noexcept
{
    // Kinds below 1 and kinds past lastKind return the default here; kinds 1 and 2 reach table
    // rows that hold the same default.
    if (kind < 1 || kind > SoundKinds::lastKind)
        return silentDefault;

    // The table has lastKind + 1 rows, so every kind passing the check is in range; kind 3, for
    // instance, reads the 808 row with its sine and a triangle an octave up.
    return presets[(size_t) kind];
}
