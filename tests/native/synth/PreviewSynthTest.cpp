/*
 * Tests PreviewSynth as a whole: renders repeat bit for bit after prepare and do not depend on
 * block or chunk size, note handling and rendering never allocate, a dense hot load stays finite
 * under the 0.708 ceiling, the chain is exactly linear below the compressor, and the tail counter
 * and fast release keep their sample counts. Further tests check that long renders leave no
 * subnormal state and that events land on their exact sample. Most tests build events with the
 * phrase helpers and render them through renderEvents; others drive toneNoteOn, drumNoteOn and
 * advance directly and inspect voices through toneVoice and drumVoice. The last two tests cover
 * SynthEventList's stable sort and fixed capacity.
 */
#include "helpers/AllocationCounter.h"
#include "helpers/SynthSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace SynthSupport;

namespace
{
// The same numbers index the presets in SoundTables, where row 3 is the 808, 6 the piano and 17
// the organ.
constexpr SoundKind bass808 = 3, piano = 6, ep = 7, pad = 8, bell = 11, lead = 12, organ = 17;

/** Drums on 10, 808 on 1, piano on 2, lead on 3, at the given channel level. */
std::vector<TimedEvent> songOn (PreviewSynth& synth, int bars, float level = 1.0f)
{
    // Arrays here are zero-based while the phrase helpers take MIDI channel numbers: index 9 is
    // channel 10.
    synth.soundByChannel[9] = SoundKinds::electronicDrums;
    synth.soundByChannel[0] = bass808;
    synth.soundByChannel[1] = piano;
    synth.soundByChannel[2] = lead;
    for (int c : { 9, 0, 1, 2 })
        synth.levelByChannel[(size_t) c] = level;

    std::vector<TimedEvent> events;
    const double rate = synth.getSampleRate();
    addDrums (events, { rate, bars, 10 });
    addBass (events, { rate, bars, 1 });
    addChords (events, { rate, bars, 2 });
    addMelody (events, { rate, bars, 3 });
    return events;
}

// Compares raw bytes, so 0.0 against -0.0 differs and a NaN matches itself, unlike comparison with
// ==.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Hands each carried-over float of tone voices, drum voices, reverb and mix bus to one predicate,
// so a single scan can count, for example, subnormals.
template <typename Check>
void forEachStateFloat (const PreviewSynth& synth, Check&& check)
{
    for (int i = 0; i < PreviewSynth::numToneVoices; ++i)
    {
        const auto& v = synth.toneVoice (i);
        for (float x : { v.freq, v.gain, v.vibratoPhase, v.glideMul, v.glideLeft, v.pitchRatio, v.age, v.level,
                         v.envMul, v.cutoff, v.cutoffMul, v.q, v.filter.s1, v.filter.s2, v.filter.g })
            check (x);
        for (const auto* values : { &v.phase, &v.oscLevel, &v.partialMul, &v.oscRatio })
            for (float x : *values)
                check (x);
    }
    for (int i = 0; i < PreviewSynth::numDrumVoices; ++i)
    {
        const auto& v = synth.drumVoice (i);
        for (size_t l = 0; l < 4; ++l)
            for (float x : { v.phase[l], v.freq[l], v.pitchMul[l], v.envelope[l].level, v.envelope[l].envMul,
                             v.filters[l].s1, v.filters[l].s2 })
                check (x);
    }
    const auto& reverb = synth.getReverb();
    for (const auto* combs : { &reverb.combsL, &reverb.combsR })
    {
        for (const auto& comb : *combs)
        {
            check (comb.filterStore);
            for (float x : comb.buffer)
                check (x);
        }
    }
    for (const auto* allpasses : { &reverb.allpassesL, &reverb.allpassesR })
        for (const auto& allpass : *allpasses)
            for (float x : allpass.buffer)
                check (x);
    check (reverb.highPassX);
    check (reverb.highPassY);
    const auto& bus = synth.getMixBus();
    check (bus.compEnv);
    check (bus.limiterGain);
    for (const auto* values : { &bus.delayL, &bus.delayR, &bus.minGains })
        for (float x : *values)
            check (x);
}
} // namespace

// Re-preparing at the same rate must reset voice, reverb and bus state, so the second render of
// the same events matches the first bit for bit.
TEST (PreviewSynth, SameEventsAfterPrepareRenderTheSameSamples)
{
    auto synth = preparedSynth (44100);
    const auto events = songOn (*synth, 4);
    const auto first = renderEvents (*synth, events, 44100 * 9);

    synth->prepareSynth (44100);
    const auto again = renderEvents (*synth, events, 44100 * 9);
    EXPECT_TRUE (sameBits (first.left, again.left));
    EXPECT_TRUE (sameBits (first.right, again.right));

    // Block and chunk sizes only decide where rendering pauses, never what it renders.
    auto other = preparedSynth (44100);
    // The returned events are discarded; the call only sets other's channel sounds and levels to
    // match synth's.
    songOn (*other, 4);
    // Blocks of 1000 samples rendered in chunks of 77, so pauses fall at places the default render
    // never pauses.
    const auto otherBlocks = renderEvents (*other, events, 44100 * 9, 1000, 77);
    EXPECT_TRUE (sameBits (first.left, otherBlocks.left));
    EXPECT_TRUE (sameBits (first.right, otherBlocks.right));

    // Rules out two silent renders, which would also match bit for bit.
    EXPECT_GT (peakOf (first), 0.3f);
}

TEST (PreviewSynth, NoteEventsAndRenderingNeverAllocate)
{
    auto synth = preparedSynth (48000);
    auto events = songOn (*synth, 4);
    sortByTime (events);
    Stereo out { std::vector<float> (48000 * 9), std::vector<float> (48000 * 9) };
    SynthEventList list;

    // Counting starts after the synth, event list and output buffers exist, so only the work below
    // is measured.
    AllocationCounter counter;
    renderEventsInto (*synth, events, list, out, 48000 * 8);
    // One hundred pad notes cycling through channels 1 to 16, far more than a handful of voices,
    // so voice reuse is counted too.
    for (int i = 0; i < 100; ++i)
        synth->toneNoteOn (1 + i % 16, 30 + i, 1.0f, pad);
    synth->toneNoteOff (1, 30);
    synth->releaseAllVoices();
    // Ten more adds than the list holds; refusing an event must not allocate either.
    for (int i = 0; i < SynthEventList::capacity + 10; ++i)
        list.add (i % 512, true, 10, 36, 100);
    list.sortForPlayback();
    synth->renderSynth (out.left.data(), out.right.data(), 48000);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.deallocations(), 0u);
}

TEST (PreviewSynth, HotDenseLoadStaysFiniteAndUnderTheCeiling)
{
    auto synth = preparedSynth (44100);
    for (size_t c = 0; c < 16; ++c)
    {
        // Index 9 (channel 10) gets the acoustic kit; the others take 3 + c % 17, kinds 3 to 18,
        // e.g. index 15 gives 18.
        synth->soundByChannel[c] = c == 9 ? SoundKinds::acousticDrums : (SoundKind) (3 + c % 17);
        synth->levelByChannel[c] = 2.0f;
        synth->brightByChannel[c] = 4.0f;
        synth->releaseByChannel[c] = 4.0f;
    }

    std::vector<TimedEvent> events;
    // A new note every 1102 samples (44100 / 40, truncated), each held 12 steps, so about twelve
    // notes overlap while the events run.
    const int64_t step = 44100 / 40;
    const int drums[] = { 36, 38, 39, 49, 46, 56 };
    for (int64_t i = 0; i < 400; ++i)
    {
        const auto channel = (int32_t) (1 + i % 16);
        // Channel 10 cycles the six drum notes; other channels walk 24 + (i * 7) % 80, notes 24 to
        // 103.
        const int note = channel == 10 ? drums[i % 6] : (int) (24 + (i * 7) % 80);
        addNote (events, i * step, step * 12, channel, note, 127);
        // A second hit on channel 10 every step, notes 36 to 38, on top of the note added above.
        events.push_back ({ i * step, true, 10, 36 + (int) (i % 3), 127 });
    }
    const auto out = renderEvents (*synth, events, 44100 * 12);

    const float ceiling = std::nextafter (0.708f, 1.0f);
    for (const auto* channel : { &out.left, &out.right })
    {
        for (float x : *channel)
        {
            ASSERT_TRUE (std::isfinite (x));
            ASSERT_LE (std::abs (x), ceiling);
        }
    }
    EXPECT_GT (peakOf (out), 0.7f); // the load really was hot
}

TEST (PreviewSynth, BelowTheCompressorThresholdTheWholeChainIsLinear)
{
    // Tone voices only: a drum hit's envelope starts at 0.0001 whatever its peak.
    const auto renderAt = [] (float level) {
        auto synth = preparedSynth (48000);
        auto events = songOn (*synth, 2, level);
        events.erase (std::remove_if (events.begin(), events.end(), [] (const TimedEvent& e) { return e.channel == 10; }),
                      events.end());
        return renderEvents (*synth, events, 48000 * 5);
    };

    // Scaling by a power of two is exact in floating point, so a linear chain gives
    // exactly twice the samples (up to numbers flushed to zero).
    const auto quiet = renderAt (0.05f);
    const auto twice = renderAt (0.1f);
    // Keeps the doubled render small enough to sit below the compressor, yet loud enough that the
    // checks below compare more than zeros.
    ASSERT_LT (peakOf (twice), 0.125f * 1.4f);
    ASSERT_GT (peakOf (twice), 0.01f);
    for (size_t i = 0; i < quiet.left.size(); ++i)
    {
        ASSERT_NEAR (twice.left[i], 2.0f * quiet.left[i], 1e-30f) << i;
        ASSERT_NEAR (twice.right[i], 2.0f * quiet.right[i], 1e-30f) << i;
    }

    // Louder, the compressor takes over.
    const auto loud = renderAt (2.0f);
    const auto louder = renderAt (4.0f);
    // A linear chain would double the peak; the compressor must hold the rise from level 2 to 4
    // under 1.5 times.
    EXPECT_LT (peakOf (louder), 1.5f * peakOf (loud));
}

TEST (PreviewSynth, TailCounterRunsTwoAndAHalfSecondsAfterTheLastVoice)
{
    auto synth = preparedSynth (48000);
    synth->drumNoteOn (37, 1.0f, false); // a 31 ms side stick
    // Before any render the counter is not running, though the new voice already counts as
    // sounding.
    EXPECT_FALSE (synth->getTailSamples() > 0);
    EXPECT_TRUE (synth->isSounding());

    advance (*synth, 512);
    // A render that ends with a voice sounding sets the counter to 120000, 2.5 s at 48000 Hz.
    EXPECT_EQ (synth->getTailSamples(), 120000);

    while (synth->drumVoice (0).active)
        advance (*synth, 1);
    EXPECT_EQ (synth->getTailSamples(), 119999); // the render in which the hit ended counts

    advance (*synth, 100000);
    // The counter drops by one per rendered sample: 119999 - 100000 = 19999.
    EXPECT_EQ (synth->getTailSamples(), 19999);
    advance (*synth, 19998);
    EXPECT_TRUE (synth->isSounding());
    // isSounding turns false only on the sample where the counter reaches zero, and the counter
    // stays at 0 from then on.
    advance (*synth, 1);
    EXPECT_EQ (synth->getTailSamples(), 0);
    EXPECT_FALSE (synth->isSounding());
    advance (*synth, 1000);
    EXPECT_EQ (synth->getTailSamples(), 0);
}

TEST (PreviewSynth, ReleaseAllVoicesFadesEveryVoiceQuickly)
{
    struct Case { SoundKind kind; int samples; };
    for (const auto& c : { Case { pad, 5760 }, Case { organ, 3360 }, Case { bell, 5760 } })
    {
        auto synth = preparedSynth (48000);
        synth->releaseByChannel[0] = 4.0f; // not applied: the fast release ignores the channel
        synth->toneNoteOn (1, 60, 1.0f, c.kind);
        synth->drumNoteOn (49, 1.0f, false);
        advance (*synth, 4800);

        synth->releaseAllVoices();
        // At 48000 Hz, 5760 samples is 0.12 s and 1440 is 0.03 s. Organ's 3360 equals its 0.07 s
        // preset release, while pad and bell, whose presets release over 0.7 s and 0.6 s, both get
        // 5760.
        EXPECT_EQ (synth->toneVoice (0).envLeft, c.samples);
        EXPECT_EQ (synth->drumVoice (0).envelope[0].envLeft, 1440);
        EXPECT_EQ (synth->drumVoice (0).stage[0], DrumStages::release);

        // Advancing exactly the remaining envelope samples must end both voices.
        advance (*synth, c.samples);
        EXPECT_FALSE (synth->toneVoice (0).active);
        EXPECT_FALSE (synth->drumVoice (0).active);
    }
}

TEST (PreviewSynth, StateHoldsNoSubnormalNumbersAfterALongHeldChord)
{
    auto synth = preparedSynth (48000);
    // Sixteen notes, four pitches times four kinds, all on channel 1.
    for (int note : { 48, 55, 60, 64 })
        for (SoundKind kind : { piano, ep, bell, pad })
            synth->toneNoteOn (1, note, 0.5f, kind);
    synth->drumNoteOn (49, 1.0f, true);

    // A minute held lets decaying envelopes and filter states shrink toward values that could be
    // subnormal; twenty seconds after release covers the tails.
    advance (*synth, 48000 * 60);
    synth->releaseAllVoices();
    advance (*synth, 48000 * 20);

    int subnormals = 0;
    forEachStateFloat (*synth, [&] (float x) { subnormals += std::fpclassify (x) == FP_SUBNORMAL ? 1 : 0; });
    EXPECT_EQ (subnormals, 0);
}

TEST (PreviewSynth, EventsStartOnTheirExactSampleAcrossChunks)
{
    auto chunked = preparedSynth (48000);
    auto direct = preparedSynth (48000);
    for (auto* synth : { chunked.get(), direct.get() })
        synth->soundByChannel[9] = SoundKinds::electronicDrums;

    // A 1024-sample block rendered in chunks of 512: the hit at 700 starts 188 samples
    // into the second chunk.
    const auto out = renderEvents (*chunked, { { 700, true, 10, 38, 100 } }, 1024, 1024, 512);

    std::vector<float> left (1024), right (1024);
    // The direct path renders up to the hit, triggers it with velocity 100 scaled to 0..1, then
    // renders the rest: 700 + 324 = 1024.
    direct->renderSynth (left.data(), right.data(), 700);
    direct->drumNoteOn (38, 100.0f / 127.0f, false);
    direct->renderSynth (left.data() + 700, right.data() + 700, 324);

    EXPECT_TRUE (sameBits (out.left, left));
    EXPECT_TRUE (sameBits (out.right, right));
}

TEST (SynthEventList, SortsByOffsetKeepingTheOrderOfEqualOffsets)
{
    SynthEventList list;
    list.add (5, true, 1, 60, 100);
    list.add (0, false, 1, 61, 0);
    list.add (5, false, 1, 60, 0);
    list.add (2, true, 2, 62, 90);
    list.add (5, true, 1, 60, 80);
    list.sortForPlayback();

    // Pairs of (offset, sequence): sequence numbers follow the order of add from 0, and the three
    // events at offset 5 keep their add order 0, 2, 4.
    const std::vector<std::pair<int, int>> expected { { 0, 1 }, { 2, 3 }, { 5, 0 }, { 5, 2 }, { 5, 4 } };
    ASSERT_EQ (list.size(), 5);
    for (int i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].sampleOffset, expected[(size_t) i].first);
        EXPECT_EQ (list[i].sequence, expected[(size_t) i].second);
    }
}

TEST (SynthEventList, DropsEventsBeyondItsRoom)
{
    SynthEventList list;
    for (int i = 0; i < SynthEventList::capacity; ++i)
        ASSERT_TRUE (list.add (0, true, 1, 60, 100));
    EXPECT_FALSE (list.add (0, true, 1, 61, 100));
    EXPECT_EQ (list.size(), SynthEventList::capacity);

    list.clear();
    EXPECT_TRUE (list.isEmpty());
    EXPECT_TRUE (list.add (3, false, 1, 60, 0));
    // clear also restarts sequence numbering at 0.
    EXPECT_EQ (list[0].sequence, 0);
}
