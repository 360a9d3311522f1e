/*
 * A single-precision reference synthesizer that renders tone voices, layered drum voices, a stereo
 * reverb and a mix bus. Tone voices run oscillators through a state-variable filter under an
 * exponential envelope. Drum voices sum noise and pitch-swept oscillator layers. renderSynth works
 * one sample at a time: it sums every active voice, sends the tone part through the reverb, mixes
 * wet and dry and passes the pair through mixBus, which applies a compressor, a look-ahead limiter
 * and a hard ceiling. It then updates the tail counter. Note-on calls pick and reset a voice slot,
 * while note-off and releaseAllVoices move voices into a fall to floorLevel. One shared
 * noteCounter orders both tones and drums.
 */
#include "native/synth/PlainSynth.h"

#include <algorithm>
#include <cmath>

// Every step is single precision, as in the synthesizer: a double slipping in would be
// a different reading of the rules.
#pragma GCC diagnostic error "-Wdouble-promotion"

using SoundTables::presetOf;

namespace
{
// Every envelope starts from this level and falls back to it. An attack multiplies it by 10000, so
// it reaches exactly a level of 1.
constexpr float floorLevel = 0.0001f;

// Filled at run time by the C library's sinf, as the synthesizer's table is. A table
// made in a constant initializer would be folded by the compiler into exactly rounded
// values, a few of which differ from sinf's in the last bit.
bool fillSineTable (std::array<float, 2049>& values)
{
    // The step is 2π/2048. Entry 2048 repeats the start of the cycle so that interpolation from
    // index 2047 can read j + 1.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::sin ((float) i * 6.2831855f * 0.00048828125f);
    return true;
}

const std::array<float, 2049>& sineTable()
{
    static std::array<float, 2049> values {};
    // The function-local static fills the table once, on the first call.
    static const bool filled = fillSineTable (values);
    (void) filled;
    return values;
}

float tableSine (float phase)
{
    const auto& table = sineTable();
    // Linear interpolation between table entries. For example, phase 0.25 gives y = 512 and a
    // fraction of 0, which returns table[512] = sin(π/2). The mask wraps a phase that has reached
    // 1.
    const float y = phase * 2048.0f;
    const int i = (int) y;
    const auto j = (size_t) (i & 2047);
    return (table[j + 1] - table[j]) * (y - (float) i) + table[j];
}

// The polynomial correction near a wrap. For t within dt after the wrap it runs from -1 to 0, and
// for t within dt before the wrap it is (x+1)², running from 0 to 1.
float polyBlep (float t, float dt)
{
    if (t < dt)
    {
        const float x = t / dt;
        return (x + x) - x * x - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        const float x = (t - 1.0f) / dt;
        return ((x * x + x) + x) + 1.0f;
    }
    return 0.0f;
}

float oscSample (int wave, float phase, float inc)
{
    switch (wave)
    {
        case SoundTables::sine: return tableSine (phase);
        // Phase 0 gives 1, phase 0.5 gives -1, and the output climbs back to 1.
        case SoundTables::triangle: return std::abs (phase - 0.5f) * 4.0f - 1.0f;
        case SoundTables::saw: return (phase + phase - 1.0f) - polyBlep (phase, inc);
        case SoundTables::square:
        {
            const float s = phase < 0.5f ? 1.0f : -1.0f;
            float p2 = phase + 0.5f;
            if (p2 >= 1.0f)
                p2 -= 1.0f;
            // +1 for the first half of the cycle and -1 for the second. Both edges are corrected:
            // the rising edge at phase 0, and the falling edge through p2, which is shifted by
            // half a cycle.
            return (polyBlep (phase, inc) + s) - polyBlep (p2, inc);
        }
        default: return 0.0f;
    }
}

// A single subtraction is enough only because clampIncrement keeps inc at or below 0.49.
float advancePhase (float phase, float inc)
{
    phase += inc;
    return phase >= 1.0f ? phase - 1.0f : phase;
}

float clampIncrement (float inc)
{
    // A vibrato offset can push the increment negative, and the clamp turns that into a still
    // oscillator. The upper bound keeps the pitch below 0.49 of the rate.
    return std::max (std::min (inc, 0.49f), 0.0f);
}
} // namespace

void PlainSynth::Filter::set (float cutoff, float q, float sampleRate)
{
    // The cutoff is clamped to between 20 Hz and 0.45 of the rate. g is the trapezoidal prewarped
    // gain, and q is held at 0.1 or above, so the damping k never exceeds 10.
    const float fc = cutoff > 0.45f * sampleRate ? 0.45f * sampleRate : std::max (cutoff, 20.0f);
    g = std::tan (fc * 3.1415927f / sampleRate);
    k = 1.0f / std::max (q, 0.1f);
    a1 = 1.0f / ((g + k) * g + 1.0f);
    a2 = a1 * g;
    a3 = a2 * g;
}

// Mode 3 returns the lowpass, mode 2 the bandpass, and any other mode the highpass. The two states
// are updated trapezoidally from the same pass.
float PlainSynth::Filter::process (float x, int32_t mode)
{
    const float d = x - s2;
    const float bp = a1 * s1 + a2 * d;
    const float lp = s2 + a2 * s1 + a3 * d;
    s1 = 2.0f * bp - s1;
    s2 = 2.0f * lp - s2;
    if (mode == 3)
        return lp;
    if (mode == 2)
        return bp;
    return x - k * bp - lp;
}

// Rates below 8000 Hz are treated as 8000.
PlainSynth::PlainSynth (double rate) : sampleRate ((float) std::max (rate, 8000.0))
{
    brightByChannel.fill (1.0f);
    releaseByChannel.fill (1.0f);

    // Delay lengths are scaled from a 44.1 kHz base, and the right side is 23 samples longer to
    // spread the stereo image. For example, at 48000 Hz the first left comb gets (int) (1116 ×
    // 1.08844) = 1214 samples. No buffer is shorter than 8 samples.
    const float s = sampleRate / 44100.0f;
    const float combTimes[] = { 1116, 1188, 1277, 1356 };
    const float allpassTimes[] = { 556, 441 };
    const auto length = [] (float samples) { return (size_t) std::max (8, (int) samples); };
    for (size_t i = 0; i < 4; ++i)
    {
        combsL[i].buffer.assign (length (combTimes[i] * s), 0.0f);
        combsR[i].buffer.assign (length ((combTimes[i] + 23.0f) * s), 0.0f);
    }
    for (size_t i = 0; i < 2; ++i)
    {
        allpassesL[i].buffer.assign (length (allpassTimes[i] * s), 0.0f);
        allpassesR[i].buffer.assign (length ((allpassTimes[i] + 23.0f) * s), 0.0f);
    }
    // A one-pole high-pass coefficient for a cutoff of 300 Hz, since 1884.9557 is 2π·300.
    highPassA = std::exp (-1884.9557f / sampleRate);

    // The compressor follows with time constants of 10 ms when the level rises and 200 ms when it
    // falls.
    compAttack = std::exp (-1.0f / (sampleRate * 0.01f));
    compRelease = std::exp (-1.0f / (sampleRate * 0.2f));
    // The look-ahead is 2 ms, clamped to between 8 and 2048 samples, so 48000 Hz gives 96. The min
    // ring holds one slot more than the window.
    limiterWindow = std::clamp ((int) (sampleRate * 0.002f), 8, 2048);
    delayL.assign ((size_t) limiterWindow, 0.0f);
    delayR.assign ((size_t) limiterWindow, 0.0f);
    minTimes.assign ((size_t) limiterWindow + 1, 0);
    minGains.assign ((size_t) limiterWindow + 1, 1.0f);
    // e^-4.6 is about 0.01, so a step in gain is about 99% covered within one window. The release
    // has an 80 ms time constant.
    limiterAttack = 1.0f - std::exp (-4.6f / (float) limiterWindow);
    limiterRelease = 1.0f - std::exp (-1.0f / (sampleRate * 0.08f));
}

// Level is raised to at least 0.00005 so the ratio stays finite. For example, level 1 with 0.01 s
// at 48000 Hz gives 480 steps, each multiplying by 0.0001^(1/480).
void PlainSynth::fallToFloor (float& level, float& envMul, int32_t& envLeft, float seconds) const
{
    level = std::max (level, 0.00005f);
    envLeft = std::max (1, (int) (sampleRate * seconds));
    envMul = std::pow (floorLevel / level, 1.0f / (float) envLeft);
}

void PlainSynth::toneNoteOn (int32_t channel, int32_t note, float gain, int32_t kind)
{
    const auto& preset = presetOf (kind);

    // Held means active and not yet released. At 40 held voices the oldest is released with a 10
    // ms fall before a slot is chosen, and oldestHeld is always set in that case.
    int held = 0;
    Tone* oldestHeld = nullptr;
    for (auto& v : tones)
    {
        if (v.active && ! v.released)
        {
            ++held;
            if (oldestHeld == nullptr || v.order < oldestHeld->order)
                oldestHeld = &v;
        }
    }
    if (held >= 40)
    {
        oldestHeld->held = false;
        oldestHeld->released = true;
        oldestHeld->stage = 3;
        fallToFloor (oldestHeld->level, oldestHeld->envMul, oldestHeld->envLeft, 0.01f);
    }

    // Slot order: the first inactive voice, else the released voice with the lowest level, else
    // the oldest held voice. If none of these exist, the note is dropped.
    Tone* picked = nullptr;
    for (auto& v : tones)
    {
        if (! v.active)
        {
            picked = &v;
            break;
        }
    }
    if (picked == nullptr)
        for (auto& v : tones)
            if (v.released && (picked == nullptr || v.level < picked->level))
                picked = &v;
    if (picked == nullptr)
        picked = oldestHeld;
    if (picked == nullptr)
        return;

    auto& v = *picked;
    // Resetting the whole voice clears the envelope, the phases and the filter state left by the
    // previous note.
    v = Tone {};
    v.kind = kind;
    v.channel = channel;
    v.note = note;
    v.active = true;
    v.held = true;
    v.order = ++noteCounter;
    // The channel is 1-based, so channel 1 reads entry 0 of the per-channel arrays.
    v.releaseFactor = releaseByChannel[(size_t) (channel - 1)];
    const float bright = brightByChannel[(size_t) (channel - 1)];

    // Equal temperament around note 69 at 440 Hz, so note 57 gives 220 Hz.
    v.freq = std::pow (2.0f, (float) (note - 69) / 12.0f) * 440.0f;
    v.gain = gain * preset.gain;
    v.reverbSend = preset.reverbSend;

    for (int j = 0; j < preset.oscCount; ++j)
    {
        const auto& osc = preset.oscillators[(size_t) j];
        const auto o = (size_t) j;
        v.oscLevel[o] = osc.level;
        // 1200 cents doubles the ratio, so a detune of 1200 on ratio 1 gives 2.
        v.oscRatio[o] = std::pow (2.0f, osc.cents / 1200.0f) * osc.ratio;
        // The start phase is derived from the counter, so it is reproducible. For example,
        // noteCounter 1 and j 0 give 7919 % 1000 = 919, or 0.919.
        const uint32_t start = noteCounter * 7919u + (uint32_t) j * 104729u;
        v.phase[o] = (float) (start % 1000u) / 1000.0f;
        // Only partials above ratio 1.5 decay, falling from their level to floorLevel over
        // partialDecay seconds.
        if (preset.partialDecay > 0.0f && osc.ratio > 1.5f)
            v.partialMul[o] = std::pow (floorLevel / std::max (osc.level, 0.000001f), 1.0f / (preset.partialDecay * sampleRate));
    }

    // The pitch starts at pitchStart times the note and multiplies back toward 1 over 60 ms.
    if (preset.pitchStart > 0.0f)
    {
        v.pitchRatio = preset.pitchStart;
        v.glideLeft = sampleRate * 0.06f;
        v.glideMul = std::pow (1.0f / preset.pitchStart, 1.0f / (sampleRate * 0.06f));
    }

    // Decibels become a linear Q, so 0 dB gives 1.
    v.q = std::pow (10.0f, preset.resonanceDb / 20.0f);
    // Brightness scales only the starting cutoff. The envelope multiplier moves the cutoff by the
    // ratio preset.cutoff / filterEnvStart, so it ends at preset.cutoff × bright.
    v.cutoff = (preset.filterEnvStart > 0.0f ? preset.filterEnvStart : preset.cutoff) * bright;
    if (preset.filterEnvStart > 0.0f && preset.filterEnvTime > 0.0f)
    {
        v.cutoffLeft = std::max (1, (int) (preset.filterEnvTime * sampleRate));
        v.cutoffMul = std::pow (preset.cutoff / preset.filterEnvStart, 1.0f / (float) v.cutoffLeft);
    }
    v.filter.set (v.cutoff, v.q, sampleRate);

    v.level = floorLevel;
    // The attack lasts at least 1 ms and at least one sample.
    v.envLeft = std::max (1, (int) (std::max (preset.attack, 0.001f) * sampleRate));
    v.envMul = std::pow (10000.0f, 1.0f / (float) v.envLeft);
    v.stage = 0;
}

void PlainSynth::toneNoteOff (int32_t channel, int32_t note)
{
    for (auto& v : tones)
    {
        // Every held voice with this channel and note is released, so repeated note-ons of one
        // note all end together. The release is the preset's scaled by the channel factor, with a
        // floor of 5 ms.
        if (v.active && v.held && v.channel == channel && v.note == note)
        {
            const float rel = presetOf (v.kind).release * v.releaseFactor;
            v.held = false;
            v.released = true;
            v.stage = 3;
            fallToFloor (v.level, v.envMul, v.envLeft, std::max (rel, 0.005f));
        }
    }
}

float PlainSynth::renderTone (Tone& v)
{
    const auto& preset = presetOf (v.kind);

    // Stages are 0 attack, 1 decay, 2 sustain and 3 release. A change of stage happens on the
    // sample after the counter reaches 0. The sustain target is kept at 0.0002 or above so pow
    // stays finite.
    if (v.stage == 0 && v.envLeft == 0)
    {
        if (preset.decay > 0.0f)
        {
            v.stage = 1;
            const float target = std::max (preset.sustain, 0.0002f);
            v.level = std::max (v.level, 0.00005f);
            v.envLeft = std::max (1, (int) (preset.decay * sampleRate));
            v.envMul = std::pow (target / v.level, 1.0f / (float) v.envLeft);
        }
        else
        {
            v.stage = 2;
        }
    }
    else if (v.stage == 1 && v.envLeft == 0)
    {
        v.stage = 2;
    }

    // In sustain the counter is 0, so the level stays where the decay left it.
    if (v.envLeft > 0)
    {
        v.level *= v.envMul;
        --v.envLeft;
    }
    // The voice frees itself on the sample its release finishes and adds nothing for that sample.
    if (v.stage == 3 && v.envLeft == 0)
    {
        v.active = false;
        return 0.0f;
    }

    if (v.glideLeft > 0.0f)
    {
        v.pitchRatio *= v.glideMul;
        v.glideLeft -= 1.0f;
    }
    else
    {
        // Setting the ratio to exactly 1 discards the rounding that built up during the glide.
        v.pitchRatio = 1.0f;
    }

    float offset = 0.0f;
    if (preset.vibrato > 0.0f)
    {
        // The vibrato runs at 5.2 Hz, with a depth that is a fraction of freq and fades in over
        // the first 0.35 s of age.
        const float fade = std::min (v.age / 0.35f, 1.0f);
        const float s = tableSine (v.vibratoPhase);
        v.vibratoPhase = advancePhase (v.vibratoPhase, 5.2f / sampleRate);
        offset = s * (v.freq * preset.vibrato * fade);
    }

    float sum = 0.0f;
    for (int j = 0; j < preset.oscCount; ++j)
    {
        const auto o = (size_t) j;
        const float inc = clampIncrement ((v.freq * v.oscRatio[o] * v.pitchRatio + offset) / sampleRate);
        const float s = oscSample (preset.oscillators[o].wave, v.phase[o], inc);
        v.phase[o] = advancePhase (v.phase[o], inc);
        sum = sum + v.oscLevel[o] * s;
        if (v.partialMul[o] != 1.0f)
            v.oscLevel[o] = std::max (v.oscLevel[o] * v.partialMul[o], 0.0f);
    }

    if (v.cutoffLeft > 0)
    {
        v.cutoff *= v.cutoffMul;
        --v.cutoffLeft;
    }
    // Coefficients are recomputed every 16 samples, starting with the first, while the cutoff
    // itself moves every sample.
    if (v.filterClock % 16 == 0)
        v.filter.set (v.cutoff, v.q, sampleRate);
    ++v.filterClock;

    const float out = v.filter.process (sum, 3) * v.level * v.gain;
    v.age = v.age + 1.0f / sampleRate;
    return out;
}

void PlainSynth::drumNoteOn (int32_t note, float gain, bool acoustic)
{
    // The layers are held by value, so scaling the peak by the hit's gain touches only this hit. A
    // note with no layers plays nothing.
    auto layers = SoundTables::layersOf (note, acoustic);
    if (layers.empty())
        return;
    for (auto& layer : layers)
        layer.peak = layer.peak * gain;

    Drum* picked = nullptr;
    for (auto& d : drums)
    {
        if (! d.active)
        {
            picked = &d;
            break;
        }
    }
    // With every drum busy, the oldest hit, the one with the lowest hitOrder, is replaced.
    if (picked == nullptr)
    {
        picked = &drums[0];
        for (auto& d : drums)
            if (d.hitOrder < picked->hitOrder)
                picked = &d;
    }

    auto& d = *picked;
    // The noise seed carries on from the slot's previous state, so repeated hits differ. A seed of
    // 0 is avoided because xorshift would stay at 0.
    const uint32_t old = d.noiseState;
    d = Drum {};
    d.noiseState = old * 1664525u + 1013904223u + (uint32_t) note;
    if (d.noiseState == 0)
        d.noiseState = 1;
    d.active = true;
    d.hitOrder = ++noteCounter;
    d.note = note;
    d.layers = layers;

    for (size_t i = 0; i < layers.size(); ++i)
    {
        const auto& layer = layers[i];
        // Each layer waits out its delay, rises from floorLevel to its peak, holds, and then
        // decays.
        d.delayLeft[i] = (int) (sampleRate * layer.delay);
        d.level[i] = floorLevel;
        d.envLeft[i] = std::max (1, (int) (std::max (layer.attack, 0.001f) * sampleRate));
        d.envMul[i] = std::pow (std::max (layer.peak, 0.00005f) / floorLevel, 1.0f / (float) d.envLeft[i]);
        d.stage[i] = 0;
        d.holdLeft[i] = (int) (layer.hold * sampleRate);
        if (layer.noise)
        {
            // Mode 2 gets a Q of 1.0, and other modes get 1.12.
            d.filters[i].set (layer.cutoff, layer.filterMode == 2 ? 1.0f : 1.12f, sampleRate);
        }
        else
        {
            d.freq[i] = layer.startHz;
            // The pitch sweeps exponentially from startHz to endHz over at least one sample.
            d.pitchLeft[i] = std::max (1, (int) (layer.pitchTime * sampleRate));
            d.pitchMul[i] = std::pow (layer.endHz / layer.startHz, 1.0f / (float) d.pitchLeft[i]);
            d.phase[i] = 0.0f;
        }
    }
}

float PlainSynth::renderDrum (Drum& d)
{
    float sum = 0.0f;
    bool alive = false;
    for (size_t i = 0; i < d.layers.size(); ++i)
    {
        const auto& layer = d.layers[i];
        // Stage 4 means the layer has finished, and a layer still in its delay counts as alive.
        // The drum frees itself only when every layer has reached stage 4.
        if (d.stage[i] == 4)
            continue;
        alive = true;
        if (d.delayLeft[i] > 0)
        {
            --d.delayLeft[i];
            continue;
        }
        // Drum stages are 0 attack, 1 hold, 2 decay and 3 forced fall.
        if (d.stage[i] == 0 && d.envLeft[i] == 0)
            d.stage[i] = 1;
        if (d.stage[i] == 1)
        {
            if (d.holdLeft[i] > 0)
            {
                --d.holdLeft[i];
            }
            else
            {
                d.stage[i] = 2;
                // The decay falls to the floor over at least 5 ms.
                fallToFloor (d.level[i], d.envMul[i], d.envLeft[i], std::max (layer.decay, 0.005f));
            }
        }
        if (d.envLeft[i] > 0)
        {
            d.level[i] *= d.envMul[i];
            --d.envLeft[i];
        }
        if ((d.stage[i] == 2 || d.stage[i] == 3) && d.envLeft[i] == 0)
        {
            d.stage[i] = 4;
            continue;
        }

        float x;
        if (layer.noise)
        {
            uint32_t n = d.noiseState;
            n ^= n << 13;
            n ^= n >> 17;
            n ^= n << 5;
            d.noiseState = n;
            // Xorshift32, reinterpreted as signed and scaled by 2^-31, giving values in [-1, 1).
            x = d.filters[i].process ((float) (int32_t) n * 0x1p-31f, layer.filterMode);
        }
        else
        {
            const float inc = clampIncrement (d.freq[i] / sampleRate);
            x = oscSample (layer.wave, d.phase[i], inc);
            d.phase[i] = advancePhase (d.phase[i], inc);
            if (d.pitchLeft[i] > 0)
            {
                d.freq[i] *= d.pitchMul[i];
                --d.pitchLeft[i];
            }
        }
        sum = sum + x * d.level[i];
    }
    if (! alive)
        d.active = false;
    return sum;
}

void PlainSynth::releaseAllVoices()
{
    for (auto& v : tones)
    {
        if (v.active && ! v.released)
        {
            v.held = false;
            v.released = true;
            v.stage = 3;
            // The release ignores the channel factor and is clamped to between 5 ms and 120 ms.
            fallToFloor (v.level, v.envMul, v.envLeft, std::max (std::min (presetOf (v.kind).release, 0.12f), 0.005f));
        }
    }
    for (auto& d : drums)
    {
        if (! d.active)
            continue;
        for (size_t i = 0; i < d.layers.size(); ++i)
        {
            // Layers not yet falling or finished get a 30 ms fall. A layer still in its delay
            // first waits out the delay and then plays that fall.
            if (d.stage[i] < 3)
            {
                d.stage[i] = 3;
                fallToFloor (d.level[i], d.envMul[i], d.envLeft[i], 0.03f);
            }
        }
    }
}

void PlainSynth::reverb (float send, float& wetL, float& wetR)
{
    // The send is high-passed and scaled by 0.05 before it feeds the combs.
    const float y = (send + highPassY - highPassX) * highPassA;
    highPassX = send;
    highPassY = y;
    const float in = y * 0.05f;

    // Each comb damps its feedback with a one-pole filter (0.75 of the output plus 0.25 of the
    // stored value) and feeds back at 0.84. The summed combs then pass through two allpasses in
    // series.
    const auto side = [in] (std::array<Comb, 4>& combs, std::array<Allpass, 2>& allpasses) {
        float x = 0.0f;
        for (auto& c : combs)
        {
            const float o = c.buffer[(size_t) c.index];
            c.filterStore = (1.0f - 0.25f) * o + 0.25f * c.filterStore;
            c.buffer[(size_t) c.index] = c.filterStore * 0.84f + in;
            if (++c.index == (int32_t) c.buffer.size())
                c.index = 0;
            x = x + o;
        }
        for (auto& a : allpasses)
        {
            const float b = a.buffer[(size_t) a.index];
            a.buffer[(size_t) a.index] = x + b * 0.5f;
            if (++a.index == (int32_t) a.buffer.size())
                a.index = 0;
            x = b - x;
        }
        return x;
    };
    // Both sides share one structure and differ only in buffer lengths.
    wetL = side (combsL, allpassesL);
    wetR = side (combsR, allpassesR);
}

void PlainSynth::mixBus (float& left, float& right)
{
    // The detector follows the louder channel.
    float p = std::max (std::abs (left), std::abs (right));
    if (p > compEnv)
        compEnv = (1.0f - compAttack) * p + compAttack * compEnv;
    else
        compEnv = (1.0f - compRelease) * p + compRelease * compEnv;
    // Above 0.125 the output is 0.125 × (env/0.125)^(1/3), then multiplied by 1.4. For example,
    // env 1 gives 8^(-2/3) = 0.25, so the gain is 0.35.
    const float gain = compEnv > 0.125f ? std::pow (8.0f * compEnv, -0.6666666f) * 1.4f : 1.4f;
    left = left * gain;
    right = right * gain;

    p = std::max (std::abs (left), std::abs (right));
    // The target is the gain that would bring this sample down to the 0.708 ceiling.
    const float target = p > 0.708f ? 0.708f / p : 1.0f;

    // A monotonic queue in a ring of window + 1 slots. Entries at the back that are no smaller
    // than the new target are dropped, so gains rise from head to tail and the head holds the
    // minimum. The ring lambda also maps negative indices.
    const auto ring = [this] (int64_t i) { return (size_t) ((i % (limiterWindow + 1) + limiterWindow + 1) % (limiterWindow + 1)); };
    while (minTail != minHead && minGains[ring (minTail - 1)] >= target)
        minTail = (int32_t) ring (minTail - 1);
    minGains[(size_t) minTail] = target;
    minTimes[(size_t) minTail] = limiterClock;
    minTail = (int32_t) ring (minTail + 1);
    // Entries older than the window are dropped from the head.
    while (minTimes[(size_t) minHead] <= limiterClock - limiterWindow)
        minHead = (int32_t) ring (minHead + 1);
    const float m = minGains[(size_t) minHead];

    // The gain falls quickly toward a lower minimum and recovers slowly.
    const float coef = limiterGain > m ? limiterAttack : limiterRelease;
    limiterGain = (m - limiterGain) * coef + limiterGain;
    ++limiterClock;

    // Delaying the signal by the window lets the gain come down while the peak is still on its way
    // to the output.
    const float dL = delayL[(size_t) delayIndex], dR = delayR[(size_t) delayIndex];
    delayL[(size_t) delayIndex] = left;
    delayR[(size_t) delayIndex] = right;
    if (++delayIndex == limiterWindow)
        delayIndex = 0;
    left = limiterGain * dL;
    right = limiterGain * dR;

    // The hard ceiling catches whatever the smoothed gain left above 0.708.
    p = std::max (std::abs (left), std::abs (right));
    if (p > 0.708f)
    {
        left = left * (0.708f / p);
        right = right * (0.708f / p);
    }
}

void PlainSynth::renderSynth (float* left, float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Drums add only to the dry mix, and only tones feed the reverb.
        float dry = 0.0f, send = 0.0f;
        for (auto& v : tones)
        {
            if (! v.active)
                continue;
            const float s = renderTone (v);
            dry = dry + s;
            send = send + s * v.reverbSend;
        }
        for (auto& d : drums)
            if (d.active)
                dry = dry + renderDrum (d);

        float wetL, wetR;
        reverb (send, wetL, wetR);
        // The wet signal is weighted by 0.55 against the dry, and the mix is halved.
        float l = (wetL * 0.55f + dry) * 0.5f;
        float r = (wetR * 0.55f + dry) * 0.5f;
        mixBus (l, r);
        left[i] = l;
        right[i] = r;
    }

    const bool sounding = std::any_of (tones.begin(), tones.end(), [] (const Tone& v) { return v.active; })
                       || std::any_of (drums.begin(), drums.end(), [] (const Drum& d) { return d.active; });
    // While any voice is active the tail stays at 2.5 s of samples. After that it counts down by
    // each block's length and stops at 0.
    tail = sounding ? (int32_t) (sampleRate * 2.5f) : std::max (tail - numSamples, 0);
}
