/*
 * Builds, steps and mixes one synthesized note. startTone resets the voice and derives its
 * frequency, oscillator ratios and phases, pitch glide, filter sweep and attack from the preset
 * for its kind. releaseTone switches the envelope into its fade. renderTone makes one sample at a
 * time, stepping envelope, glide, vibrato, partial decay and filter. addToneVoice adds those
 * samples to a dry and a reverb-send buffer until the voice goes inactive; renderTone must get the
 * preset the voice was started with, since oscCount and the waves come from it.
 */
#include "ToneVoice.h"

void startTone (ToneVoice& voice, const ToneNote& n, float sampleRate) noexcept
{
    const auto& preset = presetFor (n.kind);

    // Resetting first matters because only the oscillators the preset uses, and only some optional
    // fields, are set below.
    voice = ToneVoice {};
    voice.kind = n.kind;
    voice.channel = n.channel;
    voice.note = n.note;
    voice.active = true;
    voice.held = true;
    voice.order = n.order;
    voice.releaseFactor = n.releaseFactor;

    // Equal temperament from note 69 at 440 Hz: note 81 gives 880 Hz, note 57 gives 220 Hz.
    voice.freq = std::pow (2.0f, (float) (n.note - 69) / 12.0f) * 440.0f;
    voice.gain = n.gain * preset.gain;
    voice.reverbSend = preset.reverbSend;

    for (int32_t j = 0; j < preset.oscCount; ++j)
    {
        const auto& osc = preset.oscillators[(size_t) j];
        const auto i = (size_t) j;
        voice.oscLevel[i] = osc.level;
        // A detune of 1200 cents doubles the ratio.
        voice.oscRatio[i] = std::pow (2.0f, osc.cents / 1200.0f) * osc.ratio;
        // Every note starts its oscillators at different phases, the same ones again
        // after a prepare.
        voice.phase[i] = (float) ((n.order * 7919u + (uint32_t) j * 104729u) % 1000u) / 1000.0f;
        // Only overtones (ratio above 1.5) decay on their own: the per-sample factor takes their
        // level down to envelopeFloor in partialDecay seconds.
        if (preset.partialDecay > 0.0f && osc.ratio > 1.5f)
            voice.partialMul[i] = std::pow (envelopeFloor / std::max (osc.level, 0.000001f),
                                            1.0f / (preset.partialDecay * sampleRate));
    }

    if (preset.pitchStart > 0.0f)
    {
        voice.pitchRatio = preset.pitchStart;
        // The pitch slides from pitchStart times the note to the note in 60 ms: at 48000 Hz that
        // is 2880 samples.
        voice.glideLeft = sampleRate * 0.06f;
        voice.glideMul = std::pow (1.0f / preset.pitchStart, 1.0f / (sampleRate * 0.06f));
    }

    // Resonance in dB becomes a Q: 6 dB gives about 2.
    voice.q = std::pow (10.0f, preset.resonanceDb / 20.0f);
    // A sweep starts at filterEnvStart and ends at cutoff, both scaled by bright.
    voice.cutoff = (preset.filterEnvStart > 0.0f ? preset.filterEnvStart : preset.cutoff) * n.bright;
    if (preset.filterEnvStart > 0.0f && preset.filterEnvTime > 0.0f)
    {
        voice.cutoffLeft = samplesAtLeastOne (preset.filterEnvTime, sampleRate);
        voice.cutoffMul = std::pow (preset.cutoff / preset.filterEnvStart, 1.0f / (float) voice.cutoffLeft);
    }
    voice.filter.set (voice.cutoff, voice.q, sampleRate);

    voice.level = envelopeFloor;
    voice.envLeft = samplesAtLeastOne (std::max (preset.attack, 0.001f), sampleRate);
    // From envelopeFloor (0.0001), a total factor of 10000 lands the attack exactly at 1.
    voice.envMul = std::pow (10000.0f, 1.0f / (float) voice.envLeft);
    voice.stage = ToneStages::attack;
}

void releaseTone (ToneVoice& voice, float seconds, float sampleRate) noexcept
{
    voice.held = false;
    voice.released = true;
    voice.stage = ToneStages::release;
    beginEnvelopeSegment (voice.level, voice.envMul, voice.envLeft, envelopeFloor, seconds, sampleRate);
}

float renderTone (ToneVoice& voice, const SoundPreset& preset, const SineTable& table, float sampleRate) noexcept
{
    if (voice.stage == ToneStages::attack && voice.envLeft == 0)
    {
        // The sustain target is kept above zero so the ratio in beginEnvelopeSegment gives a
        // usable multiplier.
        if (preset.decay > 0.0f)
        {
            voice.stage = ToneStages::decay;
            beginEnvelopeSegment (voice.level, voice.envMul, voice.envLeft,
                                  std::max (preset.sustain, 0.0002f), preset.decay, sampleRate);
        }
        else
        {
            voice.stage = ToneStages::sustain;
        }
    }
    else if (voice.stage == ToneStages::decay && voice.envLeft == 0)
    {
        voice.stage = ToneStages::sustain;
    }

    if (voice.envLeft > 0)
    {
        voice.level *= voice.envMul;
        --voice.envLeft;
    }

    // A finished release silences the voice, which also stops the loop in addToneVoice.
    if (voice.stage == ToneStages::release && voice.envLeft == 0)
    {
        voice.active = false;
        return 0.0f;
    }

    if (voice.glideLeft > 0.0f)
    {
        voice.pitchRatio *= voice.glideMul;
        voice.glideLeft -= 1.0f;
    }
    else
    {
        // Snapping to exactly 1 drops the rounding left by repeated multiplies.
        voice.pitchRatio = 1.0f;
    }

    float vibratoHz = 0.0f;
    if (preset.vibrato > 0.0f)
    {
        // Vibrato at 5.2 Hz fades in over the first 0.35 s of the note.
        const float fade = std::min (voice.age / 0.35f, 1.0f);
        const float s = tableSine (table, voice.vibratoPhase);
        voice.vibratoPhase = advancePhase (voice.vibratoPhase, 5.2f / sampleRate);
        vibratoHz = s * (voice.freq * preset.vibrato * fade);
    }

    float sum = 0.0f;
    for (size_t j = 0; j < (size_t) preset.oscCount; ++j)
    {
        // The clamp keeps the increment below half the rate, so one subtraction in advancePhase
        // always wraps, and stops a deep vibrato from running the phase backwards.
        const float inc = std::clamp ((voice.freq * voice.oscRatio[j] * voice.pitchRatio + vibratoHz) / sampleRate,
                                      0.0f, 0.49f);
        const float s = oscSample (table, preset.oscillators[j].wave, voice.phase[j], inc);
        voice.phase[j] = advancePhase (voice.phase[j], inc);
        sum += voice.oscLevel[j] * s;
        if (voice.partialMul[j] != 1.0f)
            voice.oscLevel[j] = std::max (voice.oscLevel[j] * voice.partialMul[j], 0.0f);
    }

    if (voice.cutoffLeft > 0)
    {
        voice.cutoff *= voice.cutoffMul;
        --voice.cutoffLeft;
    }

    // The filter follows the sweep in steps of 16 samples.
    if (voice.filterClock % 16u == 0u)
        voice.filter.set (voice.cutoff, voice.q, sampleRate);
    ++voice.filterClock;

    const float out = voice.filter.process (sum, FilterModes::lowPass) * voice.level * voice.gain;
    voice.age += 1.0f / sampleRate;
    return out;
}

void addToneVoice (ToneVoice& voice, float sampleRate, float* dry, float* send, int numSamples) noexcept
{
    const auto& preset = presetFor (voice.kind);
    const auto& table = sineTable();

    // Once the voice goes inactive the remaining samples are left untouched.
    for (int i = 0; i < numSamples && voice.active; ++i)
    {
        const float s = renderTone (voice, preset, table, sampleRate);
        dry[i] += s;
        send[i] += s * voice.reverbSend;
    }
}
