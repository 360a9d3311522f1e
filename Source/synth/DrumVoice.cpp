/*
 * Builds the layer recipes of two drum kits, starts and releases hits on a DrumVoice, and renders
 * up to four voices of one note at once, one voice per SIMD lane. startDrumHit turns a recipe into
 * per-sample multipliers and counters, and releaseDrumHit shortens the envelopes. renderDrumVoices
 * loads the voices into a DrumLanes, steps each layer through delay, attack, hold, decay or
 * release, and done, then writes the state back so the next block resumes there. Rendering
 * alternates runs of steady samples, whose masks stay fixed, with single samples that apply stage
 * changes.
 */
#include "synth/DrumVoice.h"

#include "synth/LaneBlocks.h"

#include <limits>

namespace
{
using namespace FilterModes;

// Oscillator layer; fields not set here, such as delay and filterMode, keep the DrumLayer
// defaults.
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

// Filtered-noise layer: isNoise and attack keep their defaults and hold stays 0, so the envelope
// goes from attack straight into decay.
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

// Copies the recipe into the front of layers and answers its length; the list must hold at most
// four entries, because layers has no more room.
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
        // The acoustic body drops from 120 to 55 Hz in 80 ms; the electronic one falls further and
        // longer, from 190 to 44 Hz over 140 ms, with a 420 ms decay. Both kits add a 12 ms
        // high-passed click.
        case 36: // bass drum
            return fill (layers, { acoustic ? pitched (Waves::sine, 120, 55, 0.08f, 0.95f, 0.001f, 0.02f, 0.25f)
                                            : pitched (Waves::sine, 190, 44, 0.14f, 0.95f, 0.001f, 0.02f, 0.42f),
                                   noise (highPass, 3000, 0.35f, 0.012f) });
        case 37: // side stick
            return fill (layers, { pitched (Waves::square, 1700, 1700, 0.01f, 0.12f, 0.001f, 0, 0.03f) });
        case 38: // snare
            return fill (layers, { pitched (Waves::triangle, 240, 170, 0.05f, 0.35f, 0.001f, 0.01f, 0.1f),
                                   noise (bandPass, 2600, 0.55f, acoustic ? 0.22f : 0.17f),
                                   noise (highPass, 6000, 0.2f, 0.08f) });
        // Delays of 0, 11 and 23 ms spread three identical band-passed bursts; only the last rings
        // out, with a 200 ms decay.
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
        // Unlisted notes leave layers untouched and answer 0.
        default:
            return 0;
    }
}

void startDrumHit (DrumVoice& voice, const DrumLayers& layers, int32_t layerCount,
                   int32_t note, uint32_t hitOrder, float sampleRate) noexcept
{
    // Each hit on a voice gets new noise, and the sequence repeats after a prepare.
    const uint32_t previousNoise = voice.noiseState;
    // Resetting to the defaults clears every counter and filter state; only the noise state
    // survives, because it was saved above.
    voice = DrumVoice {};
    // A linear congruential step plus the note gives each hit a new seed. A zero seed is replaced,
    // because xorshift keeps 0 at 0 and the noise layers would be silent.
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
        // Delay and hold are truncated to whole samples: 0.011 s at 48 kHz gives about 528
        // samples.
        voice.delayLeft[i] = (int32_t) (sampleRate * layer.delay);
        env.level = envelopeFloor;
        // The attack lasts at least 1 ms and at least one sample. envMul is chosen so that envLeft
        // multiplications take the level from envelopeFloor to the peak. The peak is floored at
        // 0.00005 so the ratio never reaches 0.
        env.envLeft = samplesAtLeastOne (std::max (layer.attack, 0.001f), sampleRate);
        env.envMul = std::pow (std::max (layer.peak, 0.00005f) / envelopeFloor, 1.0f / (float) env.envLeft);
        voice.stage[i] = DrumStages::attack;
        voice.holdLeft[i] = (int32_t) (layer.hold * sampleRate);

        if (layer.isNoise != 0)
        {
            // The coefficients are computed once per hit; DrumLanes only reads a1, a2, a3 and k,
            // and carries s1 and s2 forward.
            voice.filters[i].set (layer.cutoff, layer.filterMode == bandPass ? 1.0f : 1.12f, sampleRate);
        }
        else
        {
            voice.freq[i] = layer.startHz;
            // pitchMul takes freq from startHz to endHz in pitchLeft steps: the electronic kick at
            // 48 kHz takes about 6720 steps of (44/190)^(1/6720). After that freq stays where it
            // is, because addLayerIn multiplies only while pitchLeft is positive.
            voice.pitchLeft[i] = samplesAtLeastOne (layer.pitchTime, sampleRate);
            voice.pitchMul[i] = std::pow (layer.endHz / layer.startHz, 1.0f / (float) voice.pitchLeft[i]);
            voice.phase[i] = 0.0f;
        }
    }
}

void releaseDrumHit (DrumVoice& voice, float sampleRate) noexcept
{
    for (size_t i = 0; i < (size_t) voice.layerCount; ++i)
    {
        // Layers already in release or done keep their course, so a second release does not
        // restart the fall.
        if (voice.stage[i] >= DrumStages::release)
            continue;

        auto& env = voice.envelope[i];
        voice.stage[i] = DrumStages::release;
        // The 30 ms fall starts from the current level and ends at envelopeFloor; rendering marks
        // the layer done when envLeft reaches 0.
        beginEnvelopeSegment (env.level, env.envMul, env.envLeft, envelopeFloor, 0.03f, sampleRate);
    }
}

namespace
{
/** Four drum voices' rendering state, one voice per lane, for each layer. */
struct DrumLaneState
{
    Int4 noiseState;
    std::array<Int4, 4> stage, delayLeft, holdLeft, envLeft, pitchLeft;
    std::array<Float4, 4> level, envMul, phase, freq, s1, s2;
};

/** Up to four hits of one note, one per lane, for one render pass: their state is
    loaded into lanes, rendered sample by sample layer by layer and written back. Only
    the samples in which a layer changes stage run the stage logic; a layer's move from
    hold to decay leaves the lanes for plain code. */
class DrumLanes
{
public:
    // Lanes past numVoices repeat voice 0 so that every load reads a real voice; laneBits keeps
    // them out of the output, the liveness bits and the write-back.
    DrumLanes (DrumVoice* const* voices, int numVoices, float rate) noexcept
        : sampleRate (rate), count (numVoices)
    {
        for (int l = 0; l < numLanes; ++l)
            voice[(size_t) l] = voices[l < numVoices ? l : 0];

        const auto lanes = [this] (auto field) {
            return float4 (field (*voice[0]), field (*voice[1]), field (*voice[2]), field (*voice[3]));
        };
        const auto intLanes = [this] (auto field) {
            return int4 ((int32_t) field (*voice[0]), (int32_t) field (*voice[1]), (int32_t) field (*voice[2]),
                         (int32_t) field (*voice[3]));
        };
        auto& s = start;
        s.noiseState = intLanes ([] (const DrumVoice& v) { return v.noiseState; });

        // Every voice plays the same note: the layers are alike but for their decays.
        layerCount = voice[0]->layerCount;
        laneBits = (1 << count) - 1;
        layerLanes = laneMask (laneBits);
        for (size_t j = 0; j < (size_t) layerCount; ++j)
        {
            // Only wave, isNoise and filterMode are read from these shared layers; everything set
            // per hit, including filter coefficients and pitch, is loaded per lane.
            layers[j] = voice[0]->layers[j];
            // Decays stay scalar per lane, because they are needed only when startDecays begins a
            // layer's fall.
            for (size_t l = 0; l < numLanes; ++l)
                decay[j][l] = voice[l]->layers[j].decay;

            s.stage[j] = intLanes ([j] (const DrumVoice& v) { return v.stage[j]; });
            s.delayLeft[j] = intLanes ([j] (const DrumVoice& v) { return v.delayLeft[j]; });
            s.holdLeft[j] = intLanes ([j] (const DrumVoice& v) { return v.holdLeft[j]; });
            s.envLeft[j] = intLanes ([j] (const DrumVoice& v) { return v.envelope[j].envLeft; });
            s.pitchLeft[j] = intLanes ([j] (const DrumVoice& v) { return v.pitchLeft[j]; });
            s.level[j] = lanes ([j] (const DrumVoice& v) { return v.envelope[j].level; });
            s.envMul[j] = lanes ([j] (const DrumVoice& v) { return v.envelope[j].envMul; });
            s.phase[j] = lanes ([j] (const DrumVoice& v) { return v.phase[j]; });
            s.freq[j] = lanes ([j] (const DrumVoice& v) { return v.freq[j]; });
            s.s1[j] = lanes ([j] (const DrumVoice& v) { return v.filters[j].s1; });
            s.s2[j] = lanes ([j] (const DrumVoice& v) { return v.filters[j].s2; });
            pitchMul[j] = lanes ([j] (const DrumVoice& v) { return v.pitchMul[j]; });
            a1[j] = lanes ([j] (const DrumVoice& v) { return v.filters[j].a1; });
            a2[j] = lanes ([j] (const DrumVoice& v) { return v.filters[j].a2; });
            a3[j] = lanes ([j] (const DrumVoice& v) { return v.filters[j].a3; });
            k[j] = lanes ([j] (const DrumVoice& v) { return v.filters[j].k; });
        }
    }

    // Works on a copy of start and writes each voice back at the end, so the voices change only
    // once the block is done.
    void render (float* const* outputs, int numSamples) noexcept
    {
        DrumLaneState s = start;
        int sounding = (1 << count) - 1; // voices with a layer not yet done, a bit per lane
        int i = 0;
        while (i < numSamples && sounding != 0)
        {
            // Between the samples in which a layer changes stage (or leaves its delay)
            // every sample does the same per lane, without the stage logic.
            const int steady = std::min (steadyLength (s), numSamples - i);
            // Some layer changes stage in the very next sample, so that one sample runs the full
            // logic.
            if (steady == 0)
            {
                sounding &= renderChangingSample (s, outputs, i);
                ++i;
            }
            else
            {
                const int alive = renderSteadySamples (s, outputs, i, steady);
                sounding &= alive;
                // When no voice is alive, the steady call renders nothing and i stays put, leaving
                // the rest to the zero fill below; sounding is then 0, which ends the loop.
                if (alive != 0)
                    i += steady;
            }
        }

        // Samples after the last voice ended are silent; on a full block, i equals numSamples and
        // nothing is filled.
        for (int l = 0; l < count; ++l)
            std::fill (outputs[l] + i, outputs[l] + numSamples, 0.0f);
        for (int l = 0; l < count; ++l)
            writeBack (l, s, (sounding & (1 << l)) != 0);
    }

private:
    /** Samples from now in which no layer changes stage or leaves its delay. */
    int steadyLength (const DrumLaneState& s) const noexcept
    {
        // With nothing counting, the result stays at the int maximum and render clamps it to the
        // samples left.
        int steady = std::numeric_limits<int>::max();
        alignas (16) int32_t stage[numLanes], delayLeft[numLanes], holdLeft[numLanes], envLeft[numLanes];
        for (size_t j = 0; j < (size_t) layerCount; ++j)
        {
            store4 (stage, s.stage[j]);
            store4 (delayLeft, s.delayLeft[j]);
            store4 (holdLeft, s.holdLeft[j]);
            store4 (envLeft, s.envLeft[j]);
            for (size_t l = 0; l < numLanes; ++l)
            {
                if ((laneBits & (1 << l)) == 0 || stage[l] == DrumStages::done)
                    continue;
                // A delayed layer counts down its delay first, whatever its stage. Example: in
                // decay or release with envLeft 5, four steady samples run, and the fifth, a
                // changing sample, takes the last step and marks the layer done without output.
                if (delayLeft[l] > 0)
                    steady = std::min (steady, delayLeft[l]);
                else if (stage[l] == DrumStages::attack)
                    steady = std::min (steady, envLeft[l]);
                else if (stage[l] == DrumStages::hold)
                    steady = std::min (steady, holdLeft[l]);
                else
                    steady = std::min (steady, envLeft[l] - 1); // the last sample of a fall ends the layer
            }
        }
        return steady;
    }

    /** One sample with the whole stage logic; answers the lanes whose voices still
        have a layer alive. */
    int renderChangingSample (DrumLaneState& s, float* const* outputs, int i) noexcept
    {
        const Int4 attack = int4 (DrumStages::attack), hold = int4 (DrumStages::hold), done = int4 (DrumStages::done);
        Float4 sum = float4 (0.0f);
        int alive = 0;
        for (size_t j = 0; j < (size_t) layerCount; ++j)
        {
            // alive is taken before this sample's changes, so a voice whose last layer finishes
            // here still counts; it drops out on the next pass.
            const Mask4 live = andNot (layerLanes, s.stage[j] == done);
            alive |= bitsOf (live);
            // A delayed lane only counts down; it neither moves its envelope nor produces.
            const Mask4 delayed = live & (s.delayLeft[j] > int4 (0));
            s.delayLeft[j] = decrementWhere (s.delayLeft[j], delayed);
            const Mask4 run = andNot (live, delayed);
            if (bitsOf (run) == 0)
                continue;

            // An attack that has taken its last step turns to hold in this sample.
            s.stage[j] = select (run & (s.stage[j] == attack) & (s.envLeft[j] == int4 (0)), hold, s.stage[j]);
            const Mask4 inHold = run & (s.stage[j] == hold);
            const Mask4 holding = inHold & (s.holdLeft[j] > int4 (0));
            s.holdLeft[j] = decrementWhere (s.holdLeft[j], holding);
            // With holdLeft 0, as in every noise layer, the switch from attack to hold above and
            // the start of the decay happen in the same sample.
            if (const int decaying = bitsOf (andNot (inHold, holding)); decaying != 0)
                startDecays (j, decaying, s);

            // Hold lanes have envLeft 0, so only attack, decay and release lanes step their level.
            const Mask4 moving = run & (s.envLeft[j] > int4 (0));
            s.level[j] = select (moving, s.level[j] * s.envMul[j], s.level[j]);
            s.envLeft[j] = decrementWhere (s.envLeft[j], moving);

            // A decay or release that took its last step ends now, and this final sample adds
            // nothing to the output.
            const Mask4 finishing = run & (s.stage[j] > hold) & (s.envLeft[j] == int4 (0));
            s.stage[j] = select (finishing, done, s.stage[j]);
            const Mask4 producing = andNot (run, finishing);
            if (const int producingBits = bitsOf (producing); producingBits != 0)
                sum = addLayer (j, producing, producingBits, s, sum);
        }
        // A voice ends in the first sample in which none of its layers is alive.
        writeSample (outputs, i, sum);
        return alive;
    }

    /** numSamples samples in which every layer keeps its stage; answers the lanes whose
        voices have a layer alive, and renders nothing when there are none. */
    int renderSteadySamples (DrumLaneState& s, float* const* outputs, int first, int numSamples) noexcept
    {
        const Int4 hold = int4 (DrumStages::hold), done = int4 (DrumStages::done);
        // These masks hold for the whole run, because steadyLength ensures that no stage changes
        // inside it.
        std::array<Mask4, 4> producing {}, moving {};
        std::array<int, 4> producingBits {};
        int alive = 0;
        for (size_t j = 0; j < (size_t) layerCount; ++j)
        {
            const Mask4 live = andNot (layerLanes, s.stage[j] == done);
            alive |= bitsOf (live);
            const Mask4 delayed = live & (s.delayLeft[j] > int4 (0));
            producing[j] = andNot (live, delayed);
            producingBits[j] = bitsOf (producing[j]);
            moving[j] = producing[j] & (s.envLeft[j] > int4 (0));

            const Int4 n = int4 (numSamples);
            // Hold lanes have envLeft 0, so the holding lanes are those counting holdLeft; the
            // delay and hold counters drop by the whole run at once.
            const Mask4 holding = andNot (producing[j] & (s.stage[j] == hold), moving[j]);
            s.delayLeft[j] = select (delayed, s.delayLeft[j] - n, s.delayLeft[j]);
            s.holdLeft[j] = select (holding, s.holdLeft[j] - n, s.holdLeft[j]);
        }
        // Returning before any write lets render's zero fill cover these samples.
        if (alive == 0)
            return 0;

        for (int i = first; i < first + numSamples; ++i)
        {
            Float4 sum = float4 (0.0f);
            for (size_t j = 0; j < (size_t) layerCount; ++j)
            {
                if (producingBits[j] == 0)
                    continue;
                s.level[j] = select (moving[j], s.level[j] * s.envMul[j], s.level[j]);
                sum = addLayer (j, producing[j], producingBits[j], s, sum);
            }
            writeSample (outputs, i, sum);
        }

        // envLeft drops only after the loop, because within the run it does nothing but bound the
        // run's length.
        for (size_t j = 0; j < (size_t) layerCount; ++j)
            s.envLeft[j] = select (moving[j], s.envLeft[j] - int4 (numSamples), s.envLeft[j]);
        return alive;
    }

    /** The sample of layer j in the producing lanes, times its level, added to sum. */
    forcedinline Float4 addLayer (size_t j, Mask4 producing, int producingBits, DrumLaneState& s, Float4 sum) noexcept
    {
        // With every lane producing, nothing needs to be kept from the lanes that are not.
        return producingBits == laneBits ? addLayerIn<true> (j, producing, s, sum)
                                         : addLayerIn<false> (j, producing, s, sum);
    }

    // When everyLane is true, the kept value is dropped without a select; padding lanes past count
    // then change too, but no output or write-back reads them.
    template <bool everyLane, typename Value>
    static forcedinline Value where (Mask4 producing, Value changed, Value kept) noexcept
    {
        if constexpr (everyLane)
            return changed;
        else
            return select (producing, changed, kept);
    }

    // Computes the layer's raw sample and advances its phase, pitch, filter and noise state only
    // in producing lanes, so delayed or finished lanes keep theirs.
    template <bool everyLane>
    forcedinline Float4 addLayerIn (size_t j, Mask4 producing, DrumLaneState& s, Float4 sum) noexcept
    {
        const auto& layer = layers[j];
        Float4 x;
        if (layer.isNoise != 0)
        {
            // Each noise layer draws its own number from the voice's shared state.
            Int4 n = s.noiseState;
            // Xorshift with shifts 13, 17 and 5 advances the shared state once per noise layer per
            // produced sample.
            n = n ^ shiftLeft<13> (n);
            n = n ^ shiftRight<17> (n);
            n = n ^ shiftLeft<5> (n);
            s.noiseState = where<everyLane> (producing, n, s.noiseState);
            // Scaling by 2^-31 maps the signed 32-bit value into [-1, 1).
            const Float4 white = toFloat (n) * float4 (0x1p-31f);
            Float4 f1 = s.s1[j], f2 = s.s2[j];
            const auto f = filterStep (white, f1, f2, a1[j], a2[j], a3[j]);
            s.s1[j] = where<everyLane> (producing, f1, s.s1[j]);
            s.s2[j] = where<everyLane> (producing, f2, s.s2[j]);
            // High-pass is derived as the input minus k times band-pass minus low-pass.
            x = layer.filterMode == FilterModes::lowPass    ? f.lp
                : layer.filterMode == FilterModes::bandPass ? f.bp
                                                            : white - k[j] * f.bp - f.lp;
        }
        else
        {
            // Phase advances in cycles per sample, clamped to [0, 0.49] below Nyquist: a 190 Hz
            // kick at 48 kHz steps about 0.00396 per sample.
            const Float4 inc = maxOf (minOf (s.freq[j] / float4 (sampleRate), float4 (0.49f)), float4 (0.0f));
            x = oscSample (sineTable(), layer.wave, s.phase[j], inc);
            s.phase[j] = where<everyLane> (producing, wrap (s.phase[j] + inc), s.phase[j]);
            // Once pitchLeft reaches 0, the frequency stays where the drop ended, near endHz.
            const Mask4 dropping = producing & (s.pitchLeft[j] > int4 (0));
            s.freq[j] = select (dropping, s.freq[j] * pitchMul[j], s.freq[j]);
            s.pitchLeft[j] = decrementWhere (s.pitchLeft[j], dropping);
        }
        return where<everyLane> (producing, sum + x * s.level[j], sum);
    }

    void writeSample (float* const* outputs, int i, Float4 sum) const noexcept
    {
        alignas (16) float out[numLanes];
        store4 (out, sum);
        for (size_t l = 0; l < (size_t) count; ++l)
            outputs[l][i] = out[l];
    }

    // Runs per lane in scalar code, because each lane's decay time can differ; lanes outside the
    // lanes bits keep their values.
    void startDecays (size_t j, int lanes, DrumLaneState& s) const noexcept
    {
        alignas (16) float levels[numLanes], muls[numLanes];
        alignas (16) int32_t lefts[numLanes], stages[numLanes];
        store4 (levels, s.level[j]);
        store4 (muls, s.envMul[j]);
        store4 (lefts, s.envLeft[j]);
        store4 (stages, s.stage[j]);
        for (size_t l = 0; l < numLanes; ++l)
        {
            if ((lanes & (1 << l)) != 0)
            {
                stages[l] = DrumStages::decay;
                // Decays last at least 5 ms, and the fall starts from the current level, which is
                // the peak held since the attack.
                beginEnvelopeSegment (levels[l], muls[l], lefts[l], envelopeFloor, std::max (decay[j][l], 0.005f), sampleRate);
            }
        }
        s.level[j] = load4 (levels);
        s.envMul[j] = load4 (muls);
        s.envLeft[j] = int4 (lefts[0], lefts[1], lefts[2], lefts[3]);
        s.stage[j] = int4 (stages[0], stages[1], stages[2], stages[3]);
    }

    // Copies lane l back into its voice so that the next render or release continues from here;
    // layers and coefficients are not copied, because the pass never changes them.
    void writeBack (int l, const DrumLaneState& s, bool stillActive) const noexcept
    {
        auto& v = *voice[(size_t) l];
        const auto intLane = [l] (Int4 x) {
            alignas (16) int32_t values[numLanes];
            store4 (values, x);
            return values[l];
        };
        v.active = stillActive;
        v.noiseState = (uint32_t) intLane (s.noiseState);
        for (size_t j = 0; j < (size_t) v.layerCount; ++j)
        {
            v.stage[j] = intLane (s.stage[j]);
            v.delayLeft[j] = intLane (s.delayLeft[j]);
            v.holdLeft[j] = intLane (s.holdLeft[j]);
            v.envelope[j] = { laneOf (s.level[j], l), laneOf (s.envMul[j], l), intLane (s.envLeft[j]) };
            v.pitchLeft[j] = intLane (s.pitchLeft[j]);
            v.phase[j] = laneOf (s.phase[j], l);
            v.freq[j] = laneOf (s.freq[j], l);
            v.filters[j].s1 = laneOf (s.s1[j], l);
            v.filters[j].s2 = laneOf (s.s2[j], l);
        }
    }

    float sampleRate;
    int count; // voices in the lanes, from lane 0
    int layerCount = 0; // the most any lane has
    std::array<DrumVoice*, numLanes> voice {};
    DrumLaneState start {};

    int laneBits = 0;  // the lanes that hold a voice
    Mask4 layerLanes {};

    // Per layer, fixed for the pass.
    DrumLayers layers {};
    std::array<Float4, 4> pitchMul {}, a1 {}, a2 {}, a3 {}, k {};
    std::array<std::array<float, numLanes>, 4> decay {};
};
} // namespace

// DrumLanes lives on the stack for this one block; all state carried between blocks is in the
// voices.
void renderDrumVoices (DrumVoice* const* voices, int count, float sampleRate, float* const* outputs,
                       int numSamples) noexcept
{
    DrumLanes lanes (voices, count, sampleRate);
    lanes.render (outputs, numSamples);
}
