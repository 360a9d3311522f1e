#pragma once

#include "synth/SynthBlocks.h"

/** One layer of a drum hit: an oscillator with an exponential pitch drop, or white
    noise through a state-variable filter, each with its own delay, attack, hold and
    decay. Times are in seconds, frequencies in Hz. */
struct DrumLayer
{
    uint8_t isNoise = 1; // 1 filtered noise, 0 oscillator
    uint8_t wave = Waves::sine;
    float startHz = 0.0f;
    float endHz = 0.0f;
    float pitchTime = 0.05f;
    int32_t filterMode = 0; // FilterModes::
    float cutoff = 1000.0f;
    float peak = 0.0f; // linear
    float attack = 0.002f;
    float hold = 0.0f;
    float decay = 0.1f; // from the peak to 0.0001
    float delay = 0.0f; // before the layer starts
};

using DrumLayers = std::array<DrumLayer, 4>;

/** Fills the layers of a General MIDI drum note for a kit, with the table's peak
    factors (not yet times the hit's gain), and answers how many there are: 0 for a
    note the kits do not play. */
int32_t drumLayersFor (int32_t note, bool acoustic, DrumLayers& layers) noexcept;

/** Per-layer stages of a drum hit. */
namespace DrumStages
{
constexpr int32_t attack = 0;
constexpr int32_t hold = 1;
constexpr int32_t decay = 2;
constexpr int32_t release = 3;
constexpr int32_t done = 4;
} // namespace DrumStages

struct DrumEnvelope
{
    float level = envelopeFloor;
    float envMul = 1.0f;
    int32_t envLeft = 0; // samples left in the segment
};

/** One drum hit of up to three layers (room for four). The defaults are what every
    voice holds before a hit, apart from the noise state, which each hit reseeds. */
struct DrumVoice
{
    bool active = false;
    uint32_t hitOrder = 0; // note counter at its hit; smaller is older
    int32_t note = 0;
    DrumLayers layers {};
    int32_t layerCount = 0;
    std::array<float, 4> phase {};
    std::array<float, 4> freq {}; // Hz
    std::array<float, 4> pitchMul { 1.0f, 1.0f, 1.0f, 1.0f };
    std::array<int32_t, 4> pitchLeft {};
    std::array<DrumEnvelope, 4> envelope {};
    std::array<int32_t, 4> stage {};
    std::array<int32_t, 4> delayLeft {};
    std::array<int32_t, 4> holdLeft {};
    std::array<StateVariableFilter, 4> filters {};
    uint32_t noiseState = 22222; // xorshift state shared by the noise layers
};

/** Resets the voice and starts a hit of the given layers (peaks already scaled). */
void startDrumHit (DrumVoice& voice, const DrumLayers& layers, int32_t layerCount,
                   int32_t note, uint32_t hitOrder, float sampleRate) noexcept;

/** Shortens every layer that has not begun its release to a 30 ms fall; a layer
    still in its delay waits it out first. */
void releaseDrumHit (DrumVoice& voice, float sampleRate) noexcept;

/** Renders up to four active voices of one note side by side for numSamples samples,
    each voice into its own output; each lane computes exactly what its voice would
    alone. A voice ends in the first sample in which none of its layers is alive, is
    then inactive and gives 0. */
void renderDrumVoices (DrumVoice* const* voices, int count, float sampleRate, float* const* outputs,
                       int numSamples) noexcept;
