/*
 * Starts, releases and renders the pitched voices of the preview synthesizer. startTone builds a
 * ToneVoice from its kind's preset and the note's gain, brightness and release factor, and
 * releaseTone turns a voice toward the envelope floor. renderToneVoices loads up to four voices of
 * one sound into the lanes of a ToneLanes, then runs the render instantiation whose preset is
 * fixed when compiling, so features the sound lacks cost nothing. The voices' state goes back into
 * them after the pass, and a voice whose release runs out is marked inactive.
 */
#include "synth/ToneVoice.h"

#include "synth/LaneBlocks.h"

#include <cstddef>
#include <utility>

void startTone (ToneVoice& voice, const ToneNote& n, float sampleRate) noexcept
{
    const auto& preset = presetFor (n.kind);

    // Resetting the whole voice first means nothing from the note it played before carries over.
    voice = ToneVoice {};
    voice.kind = n.kind;
    voice.channel = n.channel;
    voice.note = n.note;
    voice.active = true;
    voice.held = true;
    voice.order = n.order;
    voice.releaseFactor = n.releaseFactor;

    // Equal temperament around A4: note 69 gives 440 Hz, 81 gives 880 Hz, 60 gives about 261.6 Hz.
    voice.freq = std::pow (2.0f, (float) (n.note - 69) / 12.0f) * 440.0f;
    // For example, the 808 preset's gain 0.62 with a note gain of 0.5 gives 0.31.
    voice.gain = n.gain * preset.gain;
    voice.reverbSend = preset.reverbSend;

    // Only the preset's oscCount oscillators are set, and render never reads the others. Phases
    // for order 1: oscillator 0 gets 7919 % 1000 = 919, so 0.919; oscillator 1 gets 112648 % 1000,
    // so 0.648.
    for (int32_t j = 0; j < preset.oscCount; ++j)
    {
        const auto i = (size_t) j;
        const auto& osc = preset.oscillators[i];
        voice.oscLevel[i] = osc.level;
        // Detune folds into the ratio: -6 cents on ratio 1 gives about 0.99654.
        voice.oscRatio[i] = std::pow (2.0f, osc.cents / 1200.0f) * osc.ratio;
        // Every note starts its oscillators at different phases, the same ones again
        // after a prepare.
        voice.phase[i] = (float) ((n.order * 7919u + (uint32_t) j * 104729u) % 1000u) / 1000.0f;
        // A per-sample factor that takes the oscillator's level down to the envelope floor in
        // partialDecay seconds; the max keeps a zero level from dividing by zero. With the piano
        // preset at 48 kHz, the ratio 2 oscillator gets (0.0001 / 0.35)^(1 / 28800). Oscillators
        // at ratio 1.5 or below never decay.
        if (preset.partialDecay > 0.0f && osc.ratio > 1.5f)
            voice.partialMul[i] = std::pow (envelopeFloor / std::max (osc.level, 0.000001f),
                                            1.0f / (preset.partialDecay * sampleRate));
    }

    // The 808's pitchStart of 1.12 starts 12% sharp; at 48 kHz glideLeft is 2880 and each sample
    // multiplies by (1 / 1.12)^(1 / 2880). Render snaps the factor to exactly 1 once glideLeft
    // runs out.
    if (preset.pitchStart > 0.0f)
    {
        voice.pitchRatio = preset.pitchStart;
        voice.glideLeft = sampleRate * 0.06f;
        voice.glideMul = std::pow (1.0f / preset.pitchStart, 1.0f / (sampleRate * 0.06f));
    }

    // 0.7 dB gives Q of about 1.084, 2 dB about 1.259, 3 dB about 1.413.
    voice.q = std::pow (10.0f, preset.resonanceDb / 20.0f);
    voice.cutoff = (preset.filterEnvStart > 0.0f ? preset.filterEnvStart : preset.cutoff) * n.bright;
    // The multiplier is the ratio of the unscaled cutoffs, so a sweep that starts at
    // filterEnvStart times bright ends at cutoff times bright. For the synth preset at 48 kHz:
    // 2400 down to 380 over 8640 samples.
    if (preset.filterEnvStart > 0.0f && preset.filterEnvTime > 0.0f)
    {
        voice.cutoffLeft = samplesAtLeastOne (preset.filterEnvTime, sampleRate);
        voice.cutoffMul = std::pow (preset.cutoff / preset.filterEnvStart, 1.0f / (float) voice.cutoffLeft);
    }
    voice.filter.set (voice.cutoff, voice.q, sampleRate);

    // The attack rises by a factor of 10000 (floor to 1) and lasts at least 1 ms. The 808's 4 ms
    // at 48 kHz is 192 samples with a multiplier of about 1.0492.
    voice.level = envelopeFloor;
    voice.envLeft = samplesAtLeastOne (std::max (preset.attack, 0.001f), sampleRate);
    voice.envMul = std::pow (10000.0f, 1.0f / (float) voice.envLeft);
    voice.stage = ToneStages::attack;
}

// The caller picks the time. From a sustain level of 0.15, 0.1 s at 48 kHz gives 4800 samples
// toward 0.0001. The render pass ends the voice when this countdown reaches zero.
void releaseTone (ToneVoice& voice, float seconds, float sampleRate) noexcept
{
    voice.held = false;
    voice.released = true;
    voice.stage = ToneStages::release;
    beginEnvelopeSegment (voice.level, voice.envMul, voice.envLeft, envelopeFloor, seconds, sampleRate);
}

namespace
{
/** The envelope's move out of a finished attack or decay segment. */
void enterNextStage (int32_t& stage, float& level, float& envMul, int32_t& envLeft,
                     const SoundPreset& preset, float sampleRate) noexcept
{
    // Attack and decay are the only stages that reach this function; release ends the voice
    // elsewhere.
    if (stage == ToneStages::attack)
    {
        // A decay falls from about 1 to the sustain, for example over 1.6 s to 0.08 for the piano.
        // The target never drops below 0.0002.
        if (preset.decay > 0.0f)
        {
            stage = ToneStages::decay;
            beginEnvelopeSegment (level, envMul, envLeft, std::max (preset.sustain, 0.0002f), preset.decay, sampleRate);
        }
        else
        {
            // Without a decay the level holds where the attack left it, about 1, and the preset's
            // sustain is not used.
            stage = ToneStages::sustain;
        }
    }
    else if (stage == ToneStages::decay)
    {
        // With envLeft at zero, the sustain stage holds the level unchanged.
        stage = ToneStages::sustain;
    }
}

/** Four tone voices' rendering state, one voice per lane. */
struct LaneState
{
    // Lane l of every field belongs to the voice in lane l. Filter coefficients also have a copy
    // per lane in ToneLanes::filter so that set can update them.
    Float4 level, envMul;
    Int4 envLeft;
    Float4 freq, gain, pitchRatio, glideMul, glideLeft, vibratoPhase, age;
    Float4 cutoff, cutoffMul;
    Int4 cutoffLeft, filterClock;
    Float4 a1, a2, a3, s1, s2; // the filter's coefficients and state
    std::array<Float4, 3> phase, oscLevel, partialMul, oscRatio;
};

/** Up to four tone voices of one sound, one per lane, for one render pass: their
    state is loaded into lanes, rendered sample by sample with the sound's preset known
    when compiling, and written back. Rare per-voice moments (an envelope stage ends,
    the filter takes a new cutoff, the voice ends) leave the lanes for plain code. The
    sample loop works on a local copy of the lanes, which no output can alias. */
class ToneLanes
{
public:
    // Spare lanes copy voice 0 but are never in the alive bits, so they are never written back,
    // ended or copied to an output.
    ToneLanes (ToneVoice* const* voices, int numVoices, float rate) noexcept
        : sampleRate (rate), count (numVoices)
    {
        for (int l = 0; l < numLanes; ++l)
        {
            // Missing lanes repeat the first voice and stay silent.
            const auto i = (size_t) l;
            voice[i] = voices[l < numVoices ? l : 0];
            filter[i] = voice[i]->filter;
            stage[i] = voice[i]->stage;
        }

        // Builds a Float4 from one field of the four lane voices, lane 0 first.
        const auto gather = [this] (auto field) {
            return float4 (field (*voice[0]), field (*voice[1]), field (*voice[2]), field (*voice[3]));
        };
        const auto gatherInt = [this] (auto field) {
            return int4 ((int32_t) field (*voice[0]), (int32_t) field (*voice[1]), (int32_t) field (*voice[2]),
                         (int32_t) field (*voice[3]));
        };
        auto& s = start;
        s.level = gather ([] (const ToneVoice& v) { return v.level; });
        s.envMul = gather ([] (const ToneVoice& v) { return v.envMul; });
        s.envLeft = gatherInt ([] (const ToneVoice& v) { return v.envLeft; });
        s.freq = gather ([] (const ToneVoice& v) { return v.freq; });
        s.gain = gather ([] (const ToneVoice& v) { return v.gain; });
        s.pitchRatio = gather ([] (const ToneVoice& v) { return v.pitchRatio; });
        s.glideMul = gather ([] (const ToneVoice& v) { return v.glideMul; });
        s.glideLeft = gather ([] (const ToneVoice& v) { return v.glideLeft; });
        s.vibratoPhase = gather ([] (const ToneVoice& v) { return v.vibratoPhase; });
        s.age = gather ([] (const ToneVoice& v) { return v.age; });
        s.cutoff = gather ([] (const ToneVoice& v) { return v.cutoff; });
        s.cutoffMul = gather ([] (const ToneVoice& v) { return v.cutoffMul; });
        s.cutoffLeft = gatherInt ([] (const ToneVoice& v) { return v.cutoffLeft; });
        s.filterClock = gatherInt ([] (const ToneVoice& v) { return v.filterClock; });
        s.s1 = gather ([] (const ToneVoice& v) { return v.filter.s1; });
        s.s2 = gather ([] (const ToneVoice& v) { return v.filter.s2; });
        loadCoefficients (s);
        for (size_t j = 0; j < 3; ++j)
        {
            s.phase[j] = gather ([j] (const ToneVoice& v) { return v.phase[j]; });
            s.oscLevel[j] = gather ([j] (const ToneVoice& v) { return v.oscLevel[j]; });
            s.partialMul[j] = gather ([j] (const ToneVoice& v) { return v.partialMul[j]; });
            s.oscRatio[j] = gather ([j] (const ToneVoice& v) { return v.oscRatio[j]; });
        }
    }

    /** Renders the lanes, whose voices all play the preset soundPresets[index]. */
    template <SoundKind index>
    void render (float* const* outputs, int numSamples) noexcept
    {
        // A constexpr reference, so the if constexpr branches below drop the glide, vibrato, sweep
        // and extra oscillators for sounds that lack them.
        constexpr const SoundPreset& preset = soundPresets[(size_t) index];
        const auto& table = sineTable();
        const int voices = count;
        const Float4 rate = float4 (sampleRate);
        const Float4 secondsPerSample = float4 (1.0f / sampleRate);
        const Float4 vibratoStep = float4 (5.2f / sampleRate);
        const Float4 zero = float4 (0.0f), one = float4 (1.0f);
        alignas (16) float out[numLanes];

        // The pass works on a local copy. Voices that survive are written back after the last
        // sample, and ended voices are written back at their end.
        LaneState s = start;
        // Three voices give 0b0111. The expression assumes count is from 1 to the lane count.
        int alive = (1 << voices) - 1; // a bit per lane
        Mask4 aliveMask = laneMask (alive);
        // The bits come from the stage array, so they are recomputed after each transition, when
        // decay lanes move to sustain. releasing stays fixed because no stage turns into release
        // during a pass.
        int changing = stageBits (ToneStages::attack) | stageBits (ToneStages::decay);
        const int releasing = stageBits (ToneStages::release);

        for (int i = 0; i < numSamples; ++i)
        {
            // Envelope: the next stage, one step, and the end of a release.
            if ((bitsOf (s.envLeft == int4 (0)) & changing & alive) != 0)
            {
                const auto next = enterNextStages (preset, s.level, s.envMul, s.envLeft, alive);
                s.level = next.level;
                s.envMul = next.envMul;
                s.envLeft = next.envLeft;
                changing = stageBits (ToneStages::attack) | stageBits (ToneStages::decay);
            }
            // Sustain lanes have no samples left, so their level holds.
            const Mask4 moving = s.envLeft > int4 (0);
            s.level = select (moving, s.level * s.envMul, s.level);
            s.envLeft = decrementWhere (s.envLeft, moving);
            // These are release lanes whose countdown has run out, which is the end of the voice.
            const int ending = bitsOf (s.envLeft == int4 (0)) & releasing & alive;
            if (ending != 0)
            {
                // Ended lanes output zero from here on through aliveMask.
                end (ending, s);
                alive &= ~ending;
                aliveMask = laneMask (alive);
                // When every lane has ended, the rest of each output is zeroed and the final
                // write-back is skipped, since end already wrote every voice.
                if (alive == 0)
                {
                    for (int l = 0; l < voices; ++l)
                        std::fill (outputs[l] + i, outputs[l] + numSamples, 0.0f);
                    return;
                }
            }

            // Without a glide the pitch factor stays exactly 1, and without vibrato the
            // offset is exactly 0: both leave the increments unchanged.
            if constexpr (preset.pitchStart > 0.0f)
            {
                const Mask4 gliding = s.glideLeft > zero;
                s.pitchRatio = select (gliding, s.pitchRatio * s.glideMul, one);
                s.glideLeft = select (gliding, s.glideLeft - one, s.glideLeft);
            }

            Float4 vibratoHz = zero;
            if constexpr (preset.vibrato > 0.0f)
            {
                // Vibrato runs at 5.2 Hz and fades in over the voice's first 0.35 s. At 440 Hz the
                // flute's depth of 0.006 swings by up to 2.64 Hz.
                const Float4 fade = minOf (s.age / float4 (0.35f), one);
                const Float4 v = tableSine (table, s.vibratoPhase);
                s.vibratoPhase = wrap (s.vibratoPhase + vibratoStep);
                vibratoHz = v * (s.freq * float4 (preset.vibrato) * fade);
            }

            Float4 sum = zero;
            addOscillator<index, 0> (s, table, rate, vibratoHz, sum);
            if constexpr (preset.oscCount > 1)
                addOscillator<index, 1> (s, table, rate, vibratoHz, sum);
            if constexpr (preset.oscCount > 2)
                addOscillator<index, 2> (s, table, rate, vibratoHz, sum);

            if constexpr (preset.filterEnvStart > 0.0f && preset.filterEnvTime > 0.0f)
            {
                const Mask4 sweeping = s.cutoffLeft > int4 (0);
                s.cutoff = select (sweeping, s.cutoff * s.cutoffMul, s.cutoff);
                s.cutoffLeft = decrementWhere (s.cutoffLeft, sweeping);
            }

            // The filter follows the sweep in steps of 16 samples.
            const int setting = bitsOf ((s.filterClock & int4 (15)) == int4 (0)) & alive;
            // Each lane's clock started with its own voice, so lanes reach a 16-sample boundary at
            // different samples, and only alive lanes take new coefficients.
            if (setting != 0)
            {
                const auto c = setFilters (setting, s.cutoff);
                s.a1 = c.a1;
                s.a2 = c.a2;
                s.a3 = c.a3;
            }
            s.filterClock = s.filterClock + int4 (1);

            // Only the low-pass output is used.
            const Float4 lp = filterStep (sum, s.s1, s.s2, s.a1, s.a2, s.a3).lp;
            // The sample is the filtered sum times the envelope times the voice gain, with ended
            // lanes forced to zero.
            store4 (out, select (aliveMask, lp * s.level * s.gain, zero));

            s.age = s.age + secondsPerSample;

            // Only lanes holding real voices have outputs, so duplicate lanes are never written.
            for (size_t l = 0; l < (size_t) voices; ++l)
                outputs[l][i] = out[l];
        }

        for (int l = 0; l < numLanes; ++l)
            if ((alive & (1 << l)) != 0)
                writeBack (l, s);
    }

private:
    struct Envelopes
    {
        Float4 level, envMul;
        Int4 envLeft;
    };

    struct Coefficients
    {
        Float4 a1, a2, a3;
    };

    // The oscillator's count and shape are constants, so the loop body has no branches.
    template <SoundKind index, size_t j>
    static forcedinline void addOscillator (LaneState& s, const SineTable& table, Float4 rate, Float4 vibratoHz,
                                            Float4& sum) noexcept
    {
        constexpr const SoundPreset& preset = soundPresets[(size_t) index];
        constexpr auto osc = preset.oscillators[j];
        Float4 hz = s.freq * s.oscRatio[j];
        if constexpr (preset.pitchStart > 0.0f)
            hz = hz * s.pitchRatio;
        if constexpr (preset.vibrato > 0.0f)
            hz = hz + vibratoHz;
        // The phase increment is in cycles per sample, kept between 0 and 0.49 so it stays below
        // Nyquist; 440 Hz at 48 kHz gives about 0.00917.
        const Float4 inc = maxOf (minOf (hz / rate, float4 (0.49f)), float4 (0.0f));
        const Float4 sample = oscSample<osc.wave> (table, s.phase[j], inc);
        s.phase[j] = wrap (s.phase[j] + inc);
        sum = sum + s.oscLevel[j] * sample;
        // The partial decays after its sample is summed, and the max keeps the level from going
        // negative.
        if constexpr (preset.partialDecay > 0.0f && osc.ratio > 1.5f)
            s.oscLevel[j] = maxOf (s.oscLevel[j] * s.partialMul[j], float4 (0.0f));
    }

    int stageBits (int32_t which) const noexcept
    {
        int bits = 0;
        for (int l = 0; l < numLanes; ++l)
            if (stage[(size_t) l] == which)
                bits |= 1 << l;
        return bits;
    }

    // The lanes are spilled to arrays so plain code can move each alive lane that has no samples
    // left; the stage array changes in place.
    Envelopes enterNextStages (const SoundPreset& preset, Float4 level, Float4 envMul, Int4 envLeft, int alive) noexcept
    {
        alignas (16) float levels[numLanes], muls[numLanes];
        alignas (16) int32_t lefts[numLanes];
        store4 (levels, level);
        store4 (muls, envMul);
        store4 (lefts, envLeft);
        for (size_t l = 0; l < numLanes; ++l)
            if (lefts[l] == 0 && (alive & (1 << l)) != 0)
                enterNextStage (stage[l], levels[l], muls[l], lefts[l], preset, sampleRate);
        return { load4 (levels), load4 (muls), int4 (lefts[0], lefts[1], lefts[2], lefts[3]) };
    }

    // Only the lanes in the bits are recomputed, but the result carries all four lanes' current
    // coefficients.
    Coefficients setFilters (int lanes, Float4 cutoff) noexcept
    {
        for (int l = 0; l < numLanes; ++l)
            if ((lanes & (1 << l)) != 0)
                filter[(size_t) l].set (laneOf (cutoff, l), voice[(size_t) l]->q, sampleRate);
        return coefficients();
    }

    Coefficients coefficients() const noexcept
    {
        return { float4 (filter[0].a1, filter[1].a1, filter[2].a1, filter[3].a1),
                 float4 (filter[0].a2, filter[1].a2, filter[2].a2, filter[3].a2),
                 float4 (filter[0].a3, filter[1].a3, filter[2].a3, filter[3].a3) };
    }

    void loadCoefficients (LaneState& s) const noexcept
    {
        const auto c = coefficients();
        s.a1 = c.a1;
        s.a2 = c.a2;
        s.a3 = c.a3;
    }

    /** The voices of the lanes end: their state as it is now is written back. */
    void end (int lanes, LaneState s) noexcept
    {
        for (int l = 0; l < numLanes; ++l)
        {
            if ((lanes & (1 << l)) != 0)
            {
                writeBack (l, s);
                voice[(size_t) l]->active = false;
            }
        }
    }

    // Fields a pass never changes, such as freq, gain, glideMul, cutoffMul and partialMul, are not
    // written. Filter coefficients come from the lane's filter copy and the state from the lanes.
    void writeBack (int l, LaneState s) const noexcept
    {
        auto& v = *voice[(size_t) l];
        alignas (16) int32_t ints[numLanes];
        v.stage = stage[(size_t) l];
        v.level = laneOf (s.level, l);
        v.envMul = laneOf (s.envMul, l);
        store4 (ints, s.envLeft);
        v.envLeft = ints[l];
        v.pitchRatio = laneOf (s.pitchRatio, l);
        v.glideLeft = laneOf (s.glideLeft, l);
        v.vibratoPhase = laneOf (s.vibratoPhase, l);
        v.age = laneOf (s.age, l);
        for (size_t j = 0; j < 3; ++j)
        {
            v.phase[j] = laneOf (s.phase[j], l);
            v.oscLevel[j] = laneOf (s.oscLevel[j], l);
        }
        v.cutoff = laneOf (s.cutoff, l);
        store4 (ints, s.cutoffLeft);
        v.cutoffLeft = ints[l];
        store4 (ints, s.filterClock);
        v.filterClock = (uint32_t) ints[l];
        v.filter = filter[(size_t) l];
        v.filter.s1 = laneOf (s.s1, l);
        v.filter.s2 = laneOf (s.s2, l);
    }

    float sampleRate;
    int count; // voices in the lanes, from lane 0
    std::array<ToneVoice*, numLanes> voice {};
    std::array<StateVariableFilter, numLanes> filter {}; // coefficients; the states are in the lanes
    std::array<int32_t, numLanes> stage {};
    LaneState start {};
};

// A fold over every kind from 0 to lastKind, so exactly the instantiation equal to index runs.
// presetIndex keeps index in that range.
template <SoundKind... indices>
void renderLanes (ToneLanes& lanes, SoundKind index, float* const* outputs, int numSamples,
                  std::integer_sequence<SoundKind, indices...>) noexcept
{
    ((index == indices ? lanes.render<indices> (outputs, numSamples) : void()), ...);
}
} // namespace

// The caller passes from 1 to four voices that share one kind, since the preset is taken from
// voices[0]. It also passes one output of numSamples samples per voice.
void renderToneVoices (ToneVoice* const* voices, int count, float sampleRate, float* const* outputs,
                       int numSamples) noexcept
{
    ToneLanes lanes (voices, count, sampleRate);
    renderLanes (lanes, presetIndex (voices[0]->kind), outputs, numSamples,
                 std::make_integer_sequence<SoundKind, SoundKinds::lastKind + 1>());
}
