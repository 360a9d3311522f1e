#pragma once

// The preview synthesizer's sound tables written out again, value by value and apart
// from the synthesizer's own: the presets of the pitched sounds and the layers of
// every drum note of both kits. The synthesizer's tables are checked against these,
// and the plain synthesizer plays from them.

#include <array>
#include <cstdint>
#include <vector>

namespace SoundTables
{
enum Wave : uint8_t
{
    sine = 0,
    triangle = 1,
    saw = 2,
    square = 3,
};

struct Oscillator
{
    uint8_t wave = sine;
    float ratio = 0.0f;
    float level = 0.0f;
    float cents = 0.0f;
};

struct Preset
{
    std::array<Oscillator, 3> oscillators;
    int32_t oscCount;
    float gain, attack, release, filterEnvStart, cutoff, filterEnvTime, resonanceDb, decay, sustain,
        partialDecay, pitchStart, vibrato, reverbSend;
};

/** The preset of a pitched sound (3 to 19); the silent default for every other kind. */
const Preset& presetOf (int32_t kind);

enum FilterMode : int32_t
{
    highPass = 1,
    bandPass = 2,
};

struct Layer
{
    bool noise = true;
    uint8_t wave = sine;
    float startHz = 0.0f;
    float endHz = 0.0f;
    float pitchTime = 0.05f;
    int32_t filterMode = 0;
    float cutoff = 1000.0f;
    float peak = 0.0f;
    float attack = 0.002f;
    float hold = 0.0f;
    float decay = 0.1f;
    float delay = 0.0f;
};

/** The layers of a General MIDI drum note on a kit, peaks as factors of the hit's
    gain; none for a note the kits do not play. */
std::vector<Layer> layersOf (int32_t note, bool acoustic);
} // namespace SoundTables
