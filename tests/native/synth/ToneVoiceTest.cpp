/*
 * Checks the preview synth's tone voices through its test accessors: per-note oscillator phases,
 * envelope stage lengths in whole samples, the piano's cutoff sweep, the 808 glide, voice
 * stealing, note-off matching, per-channel release scaling and silence for unsupported kinds. Each
 * test builds a fresh synth with preparedSynth at one sample rate, starts notes with toneNoteOn,
 * moves time with advance and reads voice fields by index. The expectations assume voices fill in
 * note-on order, so the first note lands in voice 0.
 */
#include "helpers/SynthSupport.h"

#include <gtest/gtest.h>

using namespace SynthSupport;

namespace
{
// Shorthand names for the SoundKind values the cases pass to toneNoteOn.
constexpr SoundKind piano = 6, pad = 8, lead = 12, organ = 17, electric = 5, bass808 = 3;

// Counts slots whose active flag is set, over all numToneVoices slots; used to see that a stolen
// voice really frees up.
int countActive (const PreviewSynth& synth)
{
    int n = 0;
    for (int i = 0; i < PreviewSynth::numToneVoices; ++i)
        n += synth.toneVoice (i).active ? 1 : 0;
    return n;
}
} // namespace

TEST (ToneVoice, OscillatorPhasesRepeatAfterEveryPrepare)
{
    auto synth = preparedSynth (48000);
    for (int round = 0; round < 2; ++round)
    {
        synth->toneNoteOn (1, 60, 1.0f, piano);
        const auto& first = synth->toneVoice (0);
        EXPECT_FLOAT_EQ (first.phase[0], 0.919f);
        EXPECT_FLOAT_EQ (first.phase[1], 0.648f);
        EXPECT_FLOAT_EQ (first.phase[2], 0.377f);

        // A drum hit counts too: the next tone note is the third.
        synth->drumNoteOn (36, 1.0f, false);
        synth->toneNoteOn (1, 64, 1.0f, piano);
        const auto& third = synth->toneVoice (1);
        EXPECT_FLOAT_EQ (third.phase[0], 0.757f);
        EXPECT_FLOAT_EQ (third.phase[1], 0.486f);
        EXPECT_FLOAT_EQ (third.phase[2], 0.215f);

        // Preparing again must restart the phase sequence, so the second round expects exactly the
        // phases of the first.
        synth->prepareSynth (48000);
    }
}

TEST (ToneVoice, AttackLastsWholeSamplesCountedInSinglePrecision)
{
    // 0.01 s is 480 samples at 48 kHz and 441 at 44.1 kHz in float (479 and 440 in double).
    struct Case { double rate; SoundKind kind; int samples; };
    // Worked lengths at 48 kHz: bass808 192 samples is 4 ms, pad 10560 is 0.22 s, and 8000 Hz lead
    // 80 is again 10 ms.
    const Case cases[] = { { 48000, lead, 480 }, { 44100, lead, 441 }, { 48000, bass808, 192 },
                           { 44100, bass808, 176 }, { 48000, pad, 10560 }, { 8000, lead, 80 } };

    for (const auto& c : cases)
    {
        auto synth = preparedSynth (c.rate);
        synth->toneNoteOn (1, 60, 1.0f, c.kind);
        const auto& voice = synth->toneVoice (0);
        EXPECT_EQ (voice.envLeft, c.samples) << c.rate << " " << c.kind;
        // The attack starts from 0.0001 rather than zero.
        EXPECT_FLOAT_EQ (voice.level, 0.0001f);

        advance (*synth, c.samples);
        EXPECT_EQ (voice.stage, ToneStages::attack);
        EXPECT_NEAR (voice.level, 1.0f, 1e-3f) << c.rate << " " << c.kind;

        // The stage changes only on the sample after the count runs out, so after exactly envLeft
        // samples the voice is still in attack at about 1.0.
        advance (*synth, 1);
        EXPECT_EQ (voice.stage, ToneStages::sustain);
    }
}

TEST (ToneVoice, EnvelopeDecaysToItsSustainAndHoldsIt)
{
    struct Case { SoundKind kind; float sustain; };
    // Organ sustains at full level and electric at 0.4; one second is enough to reach it, and with
    // no note-off the voice stays held.
    for (const auto& c : { Case { organ, 1.0f }, Case { electric, 0.4f } })
    {
        auto synth = preparedSynth (48000);
        synth->toneNoteOn (1, 48, 1.0f, c.kind);
        advance (*synth, 48000);
        EXPECT_NEAR (synth->toneVoice (0).level, c.sustain, 1e-3f);
        advance (*synth, 48000);
        EXPECT_NEAR (synth->toneVoice (0).level, c.sustain, 1e-3f);
        EXPECT_TRUE (synth->toneVoice (0).held);
    }
}

TEST (ToneVoice, PianoSweepsItsCutoffAndFadesItsUpperPartials)
{
    auto synth = preparedSynth (48000);
    synth->toneNoteOn (1, 60, 1.0f, piano);
    const auto& voice = synth->toneVoice (0);
    EXPECT_FLOAT_EQ (voice.cutoff, 5000.0f);
    // 43200 samples is the 0.9 s cutoff sweep at 48 kHz.
    EXPECT_EQ (voice.cutoffLeft, 43200);

    advance (*synth, 28800); // 0.6 s
    // At 0.6 s the upper two partials have faded to the 0.0001 floor while the fundamental stays
    // at 1.
    EXPECT_FLOAT_EQ (voice.oscLevel[0], 1.0f);
    EXPECT_NEAR (voice.oscLevel[1], 0.0001f, 0.000002f);
    EXPECT_NEAR (voice.oscLevel[2], 0.0001f, 0.000002f);

    advance (*synth, 43200 - 28800);
    EXPECT_EQ (voice.cutoffLeft, 0);
    EXPECT_NEAR (voice.cutoff, 1500.0f, 5.0f);
}

TEST (ToneVoice, GlideReachesThePitchExactlyAfterSixtyMilliseconds)
{
    auto synth = preparedSynth (48000);
    synth->toneNoteOn (1, 36, 1.0f, bass808);
    const auto& voice = synth->toneVoice (0);
    EXPECT_FLOAT_EQ (voice.pitchRatio, 1.12f);

    // 1440 samples is 30 ms, half the 60 ms glide.
    advance (*synth, 1440);
    EXPECT_NEAR (voice.pitchRatio, 1.0583f, 1e-4f); // the square root of 1.12: halfway, in cents

    advance (*synth, 1440);
    EXPECT_NEAR (voice.pitchRatio, 1.0f, 1e-4f);
    advance (*synth, 1);
    // One more sample must land on exactly 1.0, hence EXPECT_EQ here instead of a tolerance.
    EXPECT_EQ (voice.pitchRatio, 1.0f);
}

TEST (ToneVoice, FortyFirstHeldNoteReleasesTheOldestOverTenMilliseconds)
{
    for (const auto& [rate, samples] : { std::pair { 48000.0, 480 }, std::pair { 44100.0, 441 } })
    {
        auto synth = preparedSynth (rate);
        // Forty notes spread over channels 1 to 16 fill voices 0 to 39; the forty-first takes
        // voice 40 and releases voice 0, the oldest.
        for (int i = 0; i < 40; ++i)
            synth->toneNoteOn (1 + i % 16, 40 + i, 1.0f, organ);
        advance (*synth, 1000);

        synth->toneNoteOn (1, 100, 1.0f, organ);
        const auto& oldest = synth->toneVoice (0);
        EXPECT_TRUE (oldest.active);
        EXPECT_TRUE (oldest.released);
        EXPECT_EQ (oldest.stage, ToneStages::release);
        EXPECT_EQ (oldest.envLeft, samples);
        EXPECT_EQ (synth->toneVoice (40).note, 100);
        EXPECT_TRUE (synth->toneVoice (40).held);

        advance (*synth, samples);
        EXPECT_FALSE (oldest.active);
        // Once the 10 ms release ends, the oldest voice frees up and forty stay active.
        EXPECT_EQ (countActive (*synth), 40);
    }
}

TEST (ToneVoice, WithEveryVoiceBusyANoteTakesTheQuietestReleasedVoice)
{
    auto synth = preparedSynth (48000);
    for (int i = 0; i < 10; ++i)
        synth->toneNoteOn (1, 50 + i, 1.0f, pad);
    // 14400 samples is 0.3 s, longer than the pad's 10560-sample attack.
    advance (*synth, 14400); // past the attack

    synth->toneNoteOff (1, 57); // voice 7, released longest ago: the quietest
    advance (*synth, 2400);
    synth->toneNoteOff (1, 53); // voice 3
    advance (*synth, 480);

    for (int i = 0; i < 38; ++i) // the last six push voices 0, 1, 2, 4, 5 and 6 out over 10 ms
        synth->toneNoteOn (2, 40 + i, 1.0f, pad);
    ASSERT_EQ (countActive (*synth), 48);
    // Voice 7 was released 2880 samples earlier than voice 3, so it has fallen further.
    EXPECT_LT (synth->toneVoice (7).level, synth->toneVoice (3).level);

    synth->toneNoteOn (3, 90, 1.0f, pad);
    EXPECT_EQ (synth->toneVoice (7).note, 90);
    EXPECT_EQ (synth->toneVoice (7).channel, 3);
    EXPECT_TRUE (synth->toneVoice (7).held);
    EXPECT_TRUE (synth->toneVoice (8).released); // the oldest held note made room
}

TEST (ToneVoice, NoteOffReleasesEveryHeldVoiceOfThatChannelAndNote)
{
    auto synth = preparedSynth (48000);
    synth->toneNoteOn (1, 60, 1.0f, pad);
    synth->toneNoteOn (1, 60, 1.0f, pad);
    synth->toneNoteOn (2, 60, 1.0f, pad);
    synth->toneNoteOn (1, 61, 1.0f, pad);

    synth->toneNoteOff (1, 60);
    EXPECT_TRUE (synth->toneVoice (0).released);
    EXPECT_TRUE (synth->toneVoice (1).released);
    // Both channel-1 voices on note 60 release at once; channel 2 and note 61 are left held.
    EXPECT_EQ (synth->toneVoice (0).envLeft, 33600); // 0.7 s
    EXPECT_TRUE (synth->toneVoice (2).held);
    EXPECT_TRUE (synth->toneVoice (3).held);
}

TEST (ToneVoice, ReleaseIsScaledByTheChannelAndAtLeastFiveMilliseconds)
{
    struct Case { float factor; SoundKind kind; int samples; };
    // Pad's 0.7 s is 33600 samples, times 0.25 gives 8400; organ's 13440 is four times 3360, and
    // 0.01 times 3360 would be 33.6, so it is raised to the 240-sample floor of 5 ms.
    const Case cases[] = { { 0.25f, pad, 8400 }, { 4.0f, organ, 13440 }, { 0.01f, organ, 240 } };

    for (const auto& c : cases)
    {
        auto synth = preparedSynth (48000);
        // Index 4 holds the factor for channel 5.
        synth->releaseByChannel[4] = c.factor;
        synth->toneNoteOn (5, 60, 1.0f, c.kind);
        synth->releaseByChannel[4] = 1.0f; // the voice keeps the factor of its note-on
        synth->toneNoteOff (5, 60);
        EXPECT_EQ (synth->toneVoice (0).envLeft, c.samples) << c.factor;
    }
}

TEST (ToneVoice, KindsWithoutAPitchedSoundRenderSilence)
{
    // These kinds still take a voice, yet 4800 samples of output with no further events peak at
    // zero.
    for (SoundKind kind : { 0, 1, 2, 20, -1 })
    {
        auto synth = preparedSynth (48000);
        synth->toneNoteOn (1, 60, 1.0f, kind);
        EXPECT_TRUE (synth->toneVoice (0).active);
        const auto out = renderEvents (*synth, {}, 4800);
        EXPECT_EQ (peakOf (out), 0.0f) << kind;
    }
}
