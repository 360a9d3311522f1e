/*
 * Holds the test copy of the preview synthesizer's sound tables as plain data: a silent preset, a
 * 20-entry preset array indexed by sound kind, and a switch from drum note to layers built by two
 * small factories. presetOf guards the array with a 3..19 range check and falls back to silent.
 * layersOf returns a new vector each call, empty for notes neither kit plays. Only notes 36, 38
 * and 42 differ between the two kits.
 */
#include "native/synth/SoundTables.h"

#include <cstddef>

namespace SoundTables
{
namespace
{
// Oscillators (wave, ratio, level, cents), oscillators in use; then gain, attack,
// release, filterEnvStart, cutoff, filterEnvTime, resonanceDb, decay, sustain,
// partialDecay, pitchStart, vibrato, reverbSend.
constexpr Preset silent { { { { sine, 1, 0, 0 }, {}, {} } }, 1,
                          0, 0.01f, 0.1f, 0, 4000, 0, 0.7f, 0, 0.15f, 0, 0, 0, 0 };

// Indexed directly by kind, so rows 0 to 2 are silent fillers that keep row and kind aligned. The
// trailing string names each row; in the 808 row, for example, a sine at ratio 1 and level 1 plus
// a triangle at ratio 2 and level 0.12 play with gain 0.62, cutoff 900 and pitchStart 1.12.
const std::array<Preset, 20> presets {
    silent,
    silent,
    silent,
    Preset { { { { sine, 1, 1, 0 }, { triangle, 2, 0.12f, 0 }, {} } }, 2, // "808"
             0.62f, 0.004f, 0.18f, 0, 900, 0, 0.7f, 0, 0.15f, 0, 1.12f, 0, 0 },
    Preset { { { { saw, 1, 0.6f, -6 }, { saw, 1, 0.6f, 6 }, { sine, 0.5f, 0.7f, 0 } } }, 3, // "synth"
             0.3f, 0.004f, 0.08f, 2400, 380, 0.18f, 4, 0, 0.15f, 0, 0, 0, 0 },
    Preset { { { { triangle, 1, 1, 0 }, { sine, 0.5f, 0.5f, 0 }, { saw, 1, 0.12f, 0 } } }, 3, // "electric"
             0.42f, 0.006f, 0.1f, 0, 900, 0, 0.7f, 0.9f, 0.4f, 0, 0, 0, 0 },
    Preset { { { { triangle, 1, 1, 0 }, { sine, 2, 0.35f, 0 }, { sine, 3, 0.12f, 0 } } }, 3, // "piano"
             0.085f, 0.004f, 0.35f, 5000, 1500, 0.9f, 0.7f, 1.6f, 0.08f, 0.6f, 0, 0, 0.28f },
    Preset { { { { sine, 1, 1, 0 }, { sine, 2, 0.25f, 0 }, { sine, 7, 0.08f, 0 } } }, 3, // "ep"
             0.09f, 0.006f, 0.4f, 0, 3200, 0, 0.7f, 2.2f, 0.25f, 0.25f, 0, 0.002f, 0.3f },
    Preset { { { { saw, 1, 0.45f, -9 }, { saw, 1, 0.45f, 9 }, { triangle, 0.5f, 0.4f, 0 } } }, 3, // "pad"
             0.05f, 0.22f, 0.7f, 0, 1500, 0, 0.7f, 0, 0.15f, 0, 0, 0, 0.45f },
    Preset { { { { saw, 1, 0.5f, -7 }, { saw, 1, 0.5f, 7 }, { square, 0.5f, 0.25f, 0 } } }, 3, // "stab"
             0.07f, 0.003f, 0.12f, 4000, 700, 0.12f, 3, 0, 0.15f, 0, 0, 0, 0.35f },
    Preset { { { { saw, 1, 0.5f, 0 }, { triangle, 2, 0.35f, 0 }, {} } }, 2, // "guitar"
             0.08f, 0.002f, 0.25f, 3500, 1200, 0.3f, 0.7f, 1.1f, 0.12f, 0, 0, 0, 0.22f },
    Preset { { { { sine, 1, 1, 0 }, { sine, 2.76f, 0.45f, 0 }, { sine, 5.4f, 0.15f, 0 } } }, 3, // "bell"
             0.13f, 0.002f, 0.6f, 0, 7000, 0, 0.7f, 1.2f, 0.1f, 0.5f, 0, 0, 0.4f },
    Preset { { { { saw, 1, 0.5f, -8 }, { saw, 1, 0.5f, 8 }, { square, 2, 0.1f, 0 } } }, 3, // "lead"
             0.07f, 0.01f, 0.12f, 5000, 2400, 0.2f, 0.7f, 0, 0.15f, 0, 0, 0.004f, 0.3f },
    Preset { { { { triangle, 1, 1, 0 }, { sine, 2, 0.2f, 0 }, {} } }, 2, // "soft"
             0.12f, 0.03f, 0.25f, 0, 3000, 0, 0.7f, 0, 0.15f, 0, 0, 0.005f, 0.4f },
    Preset { { { { sine, 1, 1, 0 }, { triangle, 2, 0.15f, 0 }, {} } }, 2, // "flute"
             0.13f, 0.05f, 0.18f, 0, 3500, 0, 0.7f, 0, 0.15f, 0, 0, 0.006f, 0.35f },
    Preset { { { { saw, 1, 0.7f, 0 }, { saw, 1, 0.3f, 12 }, {} } }, 2, // "fiddle"
             0.07f, 0.06f, 0.2f, 0, 2800, 0, 2, 0, 0.15f, 0, 0, 0.008f, 0.3f },
    Preset { { { { saw, 1, 0.4f, -11 }, { saw, 1, 0.4f, 11 }, { saw, 2, 0.12f, 4 } } }, 3, // "strings"
             0.045f, 0.16f, 0.55f, 0, 2400, 0, 0.7f, 0, 0.15f, 0, 0, 0.003f, 0.5f },
    Preset { { { { sine, 1, 1, 0 }, { sine, 2, 0.7f, 0 }, { sine, 3, 0.45f, 0 } } }, 3, // "organ"
             0.07f, 0.006f, 0.07f, 0, 6000, 0, 0.7f, 0, 0.15f, 0, 0, 0.004f, 0.25f },
    Preset { { { { saw, 1, 0.6f, -4 }, { square, 1, 0.35f, 4 }, {} } }, 2, // "pluck"
             0.1f, 0.002f, 0.2f, 6000, 700, 0.22f, 2, 0.45f, 0.05f, 0, 0, 0, 0.35f },
    Preset { { { { sine, 1, 1, 0 }, {}, {} } }, 1, // "sub"
             0.6f, 0.005f, 0.14f, 0, 600, 0, 0.7f, 0, 0.15f, 0, 0, 0, 0 },
};

/** An oscillator layer: wave startHz -> endHz over pitchTime, peak, attack, hold, decay. */
Layer pitched (Wave wave, float startHz, float endHz, float pitchTime, float peak, float attack, float hold, float decay)
{
    // Starts from Layer's defaults, where noise is true, so it must be cleared here; filterMode
    // stays 0 and cutoff 1000.
    Layer layer;
    layer.noise = false;
    layer.wave = wave;
    layer.startHz = startHz;
    layer.endHz = endHz;
    layer.pitchTime = pitchTime;
    layer.peak = peak;
    layer.attack = attack;
    layer.hold = hold;
    layer.decay = decay;
    return layer;
}

/** A noise layer: filter and cutoff, peak, decay, delay; attack 0.002 s and no hold. */
Layer noise (FilterMode filterMode, float cutoff, float peak, float decay, float delay = 0.0f)
{
    // Leaves wave, startHz, endHz and pitchTime at their defaults, and takes attack 0.002 and hold
    // 0 from the struct.
    Layer layer;
    layer.filterMode = filterMode;
    layer.cutoff = cutoff;
    layer.peak = peak;
    layer.decay = decay;
    layer.delay = delay;
    return layer;
}
} // namespace

const Preset& presetOf (int32_t kind)
{
    // Every value outside 3..19, negatives included, gets silent without touching the array; kind
    // 20 would be one past its end.
    return kind >= 3 && kind <= 19 ? presets[(size_t) kind] : silent;
}

std::vector<Layer> layersOf (int32_t note, bool acoustic)
{
    switch (note)
    {
        // Acoustic sweeps 120 to 55 Hz over 0.08 s and decays in 0.25 s; electronic sweeps 190 to
        // 44 Hz over 0.14 s and decays in 0.42 s. Both share a 0.012 s high-passed noise layer.
        case 36:
            return { acoustic ? pitched (sine, 120, 55, 0.08f, 0.95f, 0.001f, 0.02f, 0.25f)
                              : pitched (sine, 190, 44, 0.14f, 0.95f, 0.001f, 0.02f, 0.42f),
                     noise (highPass, 3000, 0.35f, 0.012f) };
        case 37: return { pitched (square, 1700, 1700, 0.01f, 0.12f, 0.001f, 0, 0.03f) };
        case 38:
            return { pitched (triangle, 240, 170, 0.05f, 0.35f, 0.001f, 0.01f, 0.1f),
                     noise (bandPass, 2600, 0.55f, acoustic ? 0.22f : 0.17f),
                     noise (highPass, 6000, 0.2f, 0.08f) };
        // Three equal band-passed bursts; the second and third start 0.011 s and 0.023 s late, and
        // the last decays over 0.2 s.
        case 39:
            return { noise (bandPass, 1300, 0.45f, 0.015f),
                     noise (bandPass, 1300, 0.45f, 0.015f, 0.011f),
                     noise (bandPass, 1300, 0.45f, 0.2f, 0.023f) };
        // Only the first layer's decay depends on the kit.
        case 42: return { noise (highPass, 8500, 0.2f, acoustic ? 0.05f : 0.035f), noise (bandPass, 10000, 0.1f, 0.02f) };
        case 44: return { noise (highPass, 8500, 0.12f, 0.03f) };
        case 46: return { noise (highPass, 7500, 0.17f, 0.3f) };
        case 49: return { noise (highPass, 4500, 0.16f, 1.6f) };
        case 51: return { noise (bandPass, 6500, 0.1f, 0.5f) };
        case 54: return { noise (highPass, 7000, 0.14f, 0.12f) };
        case 56: return { pitched (sine, 560, 540, 0.08f, 0.35f, 0.002f, 0.01f, 0.16f) };
        case 63: return { pitched (sine, 300, 230, 0.08f, 0.35f, 0.002f, 0.01f, 0.16f) };
        case 64: return { pitched (sine, 200, 150, 0.08f, 0.35f, 0.002f, 0.01f, 0.16f) };
        // Notes 70 and 82 share one layer by falling through.
        case 70:
        case 82: return { noise (highPass, 9000, 0.1f, 0.05f) };
        // Any other note, out-of-range ones such as -1 or 128 included, plays nothing.
        default: return {};
    }
}
} // namespace SoundTables
