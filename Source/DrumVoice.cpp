/*
 * Turns drum note numbers into layers of gliding oscillators and filtered noise, and plays them
 * one sample at a time. drumLayersFor fills a DrumLayers array and returns its count, which is 0
 * for unmapped notes. startDrumHit resets a DrumVoice and prepares each layer's exponential
 * envelope, pitch glide or filter. renderDrum moves each layer through delay, attack, hold and
 * decay and sums them. addDrumVoice adds that sum into a dry buffer while the voice stays active.
 * releaseDrumHit sends unfinished layers into a 30 ms fade.
 */
#include "DrumVoice.h"

namespace
{
using namespace FilterModes;

// Times are in seconds; the tone glides exponentially from startHz to endHz over pitchTime, and
// unset fields keep DrumLayer's defaults.
constexpr DrumLayer pitched (uint8_t wave, float startHz, float endHz, float pitchTime,
                             float peak, float attack, float hold, float decay) noexcept
{
    DrumLayer layer;
    layer.isNoise = 0;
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

// Attack and hold keep DrumLayer's defaults; delay postpones the layer's start in seconds.
constexpr DrumLayer noise (int32_t filterMode, float cutoff, float peak, float decay, float delay = 0.0f) noexcept
{
    DrumLayer layer;
    layer.filterMode = filterMode;
    layer.cutoff = cutoff;
    layer.peak = peak;
    layer.decay = decay;
    layer.delay = delay;
    return layer;
}

// Copies into the front of the array and returns the count; callers must not pass more layers than
// the array holds.
int32_t fill (DrumLayers& layers, std::initializer_list<DrumLayer> from) noexcept
{
    std::copy (from.begin(), from.end(), layers.begin());
    return (int32_t) from.size();
}
} // namespace

int32_t drumLayersFor (int32_t note, bool acoustic, DrumLayers& layers) noexcept
{
    // The kits differ only in the kick's body, the snare's wires and the closed hat.
    switch (note)
    {
        case 36: // bass drum
            // The electronic kick sweeps 190 to 44 Hz over 0.14 s with a 0.42 s decay, and the
            // acoustic kick sweeps 120 to 55 Hz over 0.08 s with a 0.25 s decay. Both kits share
            // the same high-passed click.
            return fill (layers, { acoustic ? pitched (Waves::sine, 120, 55, 0.08f, 0.95f, 0.001f, 0.02f, 0.25f)
                                            : pitched (Waves::sine, 190, 44, 0.14f, 0.95f, 0.001f, 0.02f, 0.42f),
                                   noise (highPass, 3000, 0.35f, 0.012f) });
        case 37: // side stick
            return fill (layers, { pitched (Waves::square, 1700, 1700, 0.01f, 0.12f, 0.001f, 0, 0.03f) });
        case 38: // snare
            return fill (layers, { pitched (Waves::triangle, 240, 170, 0.05f, 0.35f, 0.001f, 0.01f, 0.1f),
                                   noise (bandPass, 2600, 0.55f, acoustic ? 0.22f : 0.17f),
                                   noise (highPass, 6000, 0.2f, 0.08f) });
        // The bursts start at 0, 11 and 23 ms, and only the last has the long 0.2 s tail.
        case 39: // hand clap: three bursts
            return fill (layers, { noise (bandPass, 1300, 0.45f, 0.015f),
                                   noise (bandPass, 1300, 0.45f, 0.015f, 0.011f),
                                   noise (bandPass, 1300, 0.45f, 0.2f, 0.023f) });
        case 42: // closed hi-hat
            return fill (layers, { noise (highPass, 8500, 0.2f, acoustic ? 0.05f : 0.035f),
                                   noise (bandPass, 10000, 0.1f, 0.02f) });
        case 44: // pedal hi-hat
            return fill (layers, { noise (highPass, 8500, 0.12f, 0.03f) });
        case 46: // open hi-hat
            return fill (layers, { noise (highPass, 7500, 0.17f, 0.3f) });
        case 49: // crash cymbal
            return fill (layers, { noise (highPass, 4500, 0.16f, 1.6f) });
        case 51: // ride cymbal
            return fill (layers, { noise (bandPass, 6500, 0.1f, 0.5f) });
        case 54: // tambourine
            return fill (layers, { noise (highPass, 7000, 0.14f, 0.12f) });
        case 56: // cowbell
            return fill (layers, { pitched (Waves::sine, 560, 540, 0.08f, 0.35f, 0.002f, 0.01f, 0.16f) });
        case 63: // open high conga
            return fill (layers, { pitched (Waves::sine, 300, 230, 0.08f, 0.35f, 0.002f, 0.01f, 0.16f) });
        case 64: // low conga
            return fill (layers, { pitched (Waves::sine, 200, 150, 0.08f, 0.35f, 0.002f, 0.01f, 0.16f) });
        case 70: // maracas
        case 82: // shaker
            return fill (layers, { noise (highPass, 9000, 0.1f, 0.05f) });
        default:
            return 0;
    }
}

void startDrumHit (DrumVoice& voice, const DrumLayers& layers, int32_t layerCount,
                   int32_t note, uint32_t hitOrder, float sampleRate) noexcept
{
    // Each hit on a voice gets new noise, and the sequence repeats after a prepare.
    const uint32_t previousNoise = voice.noiseState;
    voice = DrumVoice {};
    // A linear congruential step mixed with the note seeds the xorshift noise; xorshift from a
    // zero state stays zero, hence the forced 1.
    voice.noiseState = previousNoise * 1664525u + 1013904223u + (uint32_t) note;
    if (voice.noiseState == 0u)
        voice.noiseState = 1u;

    voice.active = true;
    voice.hitOrder = hitOrder;
    voice.note = note;
    voice.layerCount = layerCount;

    for (size_t i = 0; i < (size_t) layerCount; ++i)
    {
        const auto& layer = layers[i];
        auto& env = voice.envelope[i];
        voice.layers[i] = layer;
        // Truncated to whole samples: at 48000 Hz, a 0.011 s delay waits 528 samples.
        voice.delayLeft[i] = (int32_t) (sampleRate * layer.delay);
        env.level = envelopeFloor;
        env.envLeft = samplesAtLeastOne (std::max (layer.attack, 0.001f), sampleRate);
        // Multiplier that lifts the level from envelopeFloor to peak in envLeft steps, about 48
        // steps for 1 ms at 48000 Hz.
        env.envMul = std::pow (std::max (layer.peak, 0.00005f) / envelopeFloor, 1.0f / (float) env.envLeft);
        voice.stage[i] = DrumStages::attack;
        voice.holdLeft[i] = (int32_t) (layer.hold * sampleRate);

        if (layer.isNoise != 0)
        {
            voice.filters[i].set (layer.cutoff, layer.filterMode == bandPass ? 1.0f : 1.12f, sampleRate);
        }
        else
        {
            voice.freq[i] = layer.startHz;
            voice.pitchLeft[i] = samplesAtLeastOne (layer.pitchTime, sampleRate);
            // Per-sample glide ratio: a 120 to 55 Hz kick over 0.08 s at 48000 Hz multiplies by
            // (55/120)^(1/3840) each sample, and equal start and end give 1.
            voice.pitchMul[i] = std::pow (layer.endHz / layer.startHz, 1.0f / (float) voice.pitchLeft[i]);
            voice.phase[i] = 0.0f;
        }
    }
}

void releaseDrumHit (DrumVoice& voice, float sampleRate) noexcept
{
    for (size_t i = 0; i < (size_t) voice.layerCount; ++i)
    {
        // Stages at or past release are skipped, so a second release does not restart the fade.
        if (voice.stage[i] >= DrumStages::release)
            continue;

        auto& env = voice.envelope[i];
        voice.stage[i] = DrumStages::release;
        // Fades from whatever level the layer has reached, even mid-attack, down to envelopeFloor
        // over 0.03 s.
        beginEnvelopeSegment (env.level, env.envMul, env.envLeft, envelopeFloor, 0.03f, sampleRate);
    }
}

float renderDrum (DrumVoice& voice, const SineTable& table, float sampleRate) noexcept
{
    float sum = 0.0f;
    bool alive = false;

    for (size_t i = 0; i < (size_t) voice.layerCount; ++i)
    {
        auto& stage = voice.stage[i];
        if (stage == DrumStages::done)
            continue;

        alive = true;
        // A waiting layer counts as alive but adds nothing until its delay samples run out.
        if (voice.delayLeft[i] > 0)
        {
            --voice.delayLeft[i];
            continue;
        }

        const auto& layer = voice.layers[i];
        auto& env = voice.envelope[i];

        // Once the attack steps are used up, hold counts down before the decay segment begins,
        // which lasts at least 5 ms.
        if (stage == DrumStages::attack && env.envLeft == 0)
            stage = DrumStages::hold;

        if (stage == DrumStages::hold)
        {
            if (voice.holdLeft[i] > 0)
            {
                --voice.holdLeft[i];
            }
            else
            {
                stage = DrumStages::decay;
                beginEnvelopeSegment (env.level, env.envMul, env.envLeft, envelopeFloor,
                                      std::max (layer.decay, 0.005f), sampleRate);
            }
        }

        if (env.envLeft > 0)
        {
            env.level *= env.envMul;
            --env.envLeft;
        }

        // A finished decay or release ends the layer without adding anything for this sample.
        if ((stage == DrumStages::decay || stage == DrumStages::release) && env.envLeft == 0)
        {
            stage = DrumStages::done;
            continue;
        }

        float x = 0.0f;
        if (layer.isNoise != 0)
        {
            uint32_t n = voice.noiseState;
            n ^= n << 13;
            n ^= n >> 17;
            n ^= n << 5;
            voice.noiseState = n;
            // The state, read as signed and scaled by 2^-31, gives noise in [-1, 1) before the
            // layer's filter.
            x = voice.filters[i].process ((float) (int32_t) n * 0x1p-31f, layer.filterMode);
        }
        else
        {
            const float inc = std::clamp (voice.freq[i] / sampleRate, 0.0f, 0.49f);
            x = oscSample (table, layer.wave, voice.phase[i], inc);
            voice.phase[i] = advancePhase (voice.phase[i], inc);
            if (voice.pitchLeft[i] > 0)
            {
                voice.freq[i] *= voice.pitchMul[i];
                --voice.pitchLeft[i];
            }
        }
        sum += x * env.level;
    }

    // The voice stays active while any layer is unfinished, including layers still waiting out a
    // delay.
    if (! alive)
        voice.active = false;

    return sum;
}

void addDrumVoice (DrumVoice& voice, float sampleRate, float* dry, int numSamples) noexcept
{
    const auto& table = sineTable();
    // Adds to dry rather than overwriting it, and leaves the remaining samples untouched once the
    // voice goes inactive.
    for (int i = 0; i < numSamples && voice.active; ++i)
        dry[i] += renderDrum (voice, table, sampleRate);
}
