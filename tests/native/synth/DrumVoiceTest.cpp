/*
 * Drives the preview synth's drum voices through the SynthSupport helpers. preparedSynth gives a
 * synth at a sample rate, advance moves it on a count of samples, and renderEvents plays timed
 * events into a buffer. Most tests read voice fields right after drumNoteOn or playEvent. They
 * check noise seeding, clap burst delays, which notes take voices, stealing order, kick pitch
 * drops, peak levels and that a note-off leaves the sound unchanged.
 */
#include "helpers/SynthSupport.h"

#include <gtest/gtest.h>

using namespace SynthSupport;

TEST (DrumVoice, EachHitReseedsTheVoicesNoiseTheSameWayAfterEveryPrepare)
{
    auto synth = preparedSynth (48000);
    uint32_t secondSeed = 0;
    for (int round = 0; round < 2; ++round)
    {
        synth->drumNoteOn (38, 1.0f, false);
        EXPECT_EQ (synth->drumVoice (0).noiseState, 3643240443u); // from the voice's default 22222

        // 24000 samples is half a second at 48000, long enough for the snare to end.
        advance (*synth, 24000); // the snare has ended: the next hit takes the same voice
        ASSERT_FALSE (synth->drumVoice (0).active);
        const uint32_t drawn = synth->drumVoice (0).noiseState;
        synth->drumNoteOn (38, 1.0f, false);
        const uint32_t seed = synth->drumVoice (0).noiseState;
        // The new seed steps the noise state left by the last hit and adds the note number, 38.
        EXPECT_EQ (seed, drawn * 1664525u + 1013904223u + 38u);
        EXPECT_NE (seed, 3643240443u);
        if (round == 0)
            secondSeed = seed;
        else
            EXPECT_EQ (seed, secondSeed);

        // Preparing again resets the voice, so the second round must reach the same seed as the
        // first.
        synth->prepareSynth (48000);
    }
}

TEST (DrumVoice, ClapBurstsStartAfterTheirDelays)
{
    struct Case { double rate; size_t layer; int delay; };
    // The 44100 delays are the 48000 ones scaled by 44100 / 48000: 485.1 and 1014.3 become 485 and
    // 1014.
    const Case cases[] = { { 48000, 0, 0 },   { 48000, 1, 528 }, { 48000, 2, 1104 },
                           { 44100, 0, 0 },   { 44100, 1, 485 }, { 44100, 2, 1014 } };

    for (const auto& c : cases)
    {
        auto synth = preparedSynth (c.rate);
        synth->drumNoteOn (39, 1.0f, false);
        const auto& envelope = synth->drumVoice (0).envelope[c.layer];

        advance (*synth, c.delay);
        // Until its delay has passed, the layer's envelope stays at its starting level of 0.0001.
        EXPECT_EQ (envelope.level, 0.0001f) << c.rate << " layer " << c.layer;
        advance (*synth, 1);
        EXPECT_GT (envelope.level, 0.0001f) << c.rate << " layer " << c.layer;
    }
}

TEST (DrumVoice, NotesOutsideTheKitsTakeNoVoiceAndNoCount)
{
    auto synth = preparedSynth (48000);
    for (int note : { 0, 35, 40, 41, 43, 50, 127, -1, 1000 })
        synth->drumNoteOn (note, 1.0f, true);

    for (int i = 0; i < PreviewSynth::numDrumVoices; ++i)
        EXPECT_FALSE (synth->drumVoice (i).active);

    synth->drumNoteOn (36, 1.0f, true);
    // None of the rejected notes raised the hit counter, so the first accepted hit is number 1.
    EXPECT_EQ (synth->drumVoice (0).hitOrder, 1u);
}

TEST (DrumVoice, AHitBeyondThirtyTwoTakesTheOldestVoice)
{
    auto synth = preparedSynth (48000);
    for (int i = 0; i < 32; ++i)
        synth->drumNoteOn (49, 1.0f, false);
    advance (*synth, 100);

    // Every voice is busy, so the 33rd hit takes voice 0, the one hit earliest.
    synth->drumNoteOn (36, 1.0f, false);
    const auto& taken = synth->drumVoice (0);
    EXPECT_EQ (taken.note, 36);
    EXPECT_EQ (taken.hitOrder, 33u);
    EXPECT_EQ (taken.envelope[0].level, 0.0001f); // restarted from its defaults
    EXPECT_EQ (synth->drumVoice (1).note, 49);
}

TEST (DrumVoice, KickDropsItsPitchPerKit)
{
    struct Case { bool acoustic; float startHz, endHz; int dropSamples; double lastsSeconds; };
    // The drop takes 6720 samples, 0.14 s at 48000, for the electronic kick and 3840, 0.08 s, for
    // the acoustic one.
    for (const auto& c : { Case { false, 190, 44, 6720, 0.441 }, Case { true, 120, 55, 3840, 0.271 } })
    {
        auto synth = preparedSynth (48000);
        synth->drumNoteOn (36, 1.0f, c.acoustic);
        const auto& voice = synth->drumVoice (0);
        EXPECT_EQ (voice.freq[0], c.startHz);
        EXPECT_EQ (voice.pitchLeft[0], c.dropSamples);

        advance (*synth, c.dropSamples);
        EXPECT_NEAR (voice.freq[0], c.endHz, 0.05f);

        const auto end = (int64_t) (c.lastsSeconds * 48000);
        // Lands 100 samples before the expected end, 21168 samples for 0.441 s; the next 200
        // samples pass it.
        advance (*synth, end - 100 - c.dropSamples);
        EXPECT_TRUE (voice.active);
        advance (*synth, 200);
        EXPECT_FALSE (voice.active);
    }
}

TEST (DrumVoice, PeakFollowsVelocityAndChannelLevel)
{
    struct Case { int velocity; float level; float gain; };
    // Gain is velocity over 127 times the channel level. Velocity 0 counts as 1 and 500 as 127:
    // 500 at level 0.5 gives 0.5.
    for (const auto& c : { Case { 64, 1.0f, 64.0f / 127.0f }, Case { 127, 2.0f, 2.0f }, Case { 1, 1.0f, 1.0f / 127.0f },
                           Case { 0, 1.0f, 1.0f / 127.0f }, Case { 500, 0.5f, 0.5f } })
    {
        auto synth = preparedSynth (48000);
        synth->soundByChannel[9] = SoundKinds::electronicDrums;
        synth->levelByChannel[9] = c.level;
        // Channel 10 reads the sound and level stored at index 9.
        synth->playEvent ({ 0, true, 10, 38, c.velocity, 0 });
        EXPECT_FLOAT_EQ (synth->drumVoice (0).layers[0].peak, 0.35f * c.gain) << c.velocity;
    }
}

TEST (DrumVoice, NoteOffNeverShortensAHit)
{
    auto plain = preparedSynth (48000);
    auto withOff = preparedSynth (48000);
    for (auto* synth : { plain.get(), withOff.get() })
        synth->soundByChannel[9] = SoundKinds::acousticDrums;

    const auto a = renderEvents (*plain, { { 0, true, 10, 46, 100 } }, 24000);
    const auto b = renderEvents (*withOff, { { 0, true, 10, 46, 100 }, { 480, false, 10, 46, 0 } }, 24000);
    EXPECT_EQ (a.left, b.left);
    // Checks the hit is audible, so equal buffers cannot come from two silent renders.
    EXPECT_GT (peakOf (a), 0.01f);
}
