// The synthesizer's preset and drum-layer tables against the tables written out
// again in SoundTables, value by value: a slip in any number of any sound fails here
// by name, before it is heard.

#include "native/synth/SoundTables.h"
#include "synth/DrumVoice.h"
#include "synth/SoundPreset.h"

#include <gtest/gtest.h>

// Runs one kind past each end of the pitched range, so both tables must also agree on the silent
// fallback.
TEST (SoundTables, EveryPresetHoldsTheWrittenOutValues)
{
    for (SoundKind kind = -1; kind <= SoundKinds::lastKind + 1; ++kind)
    {
        const auto& actual = presetFor (kind);
        const auto& expected = SoundTables::presetOf (kind);
        SCOPED_TRACE ("kind " + std::to_string (kind));

        EXPECT_EQ (actual.oscCount, expected.oscCount);
        // All three slots are compared even past oscCount, so unused records must match as well.
        for (size_t j = 0; j < 3; ++j)
        {
            SCOPED_TRACE ("oscillator " + std::to_string (j));
            EXPECT_EQ (actual.oscillators[j].wave, expected.oscillators[j].wave);
            EXPECT_EQ (actual.oscillators[j].ratio, expected.oscillators[j].ratio);
            EXPECT_EQ (actual.oscillators[j].level, expected.oscillators[j].level);
            EXPECT_EQ (actual.oscillators[j].cents, expected.oscillators[j].cents);
        }
        EXPECT_EQ (actual.gain, expected.gain);
        EXPECT_EQ (actual.attack, expected.attack);
        EXPECT_EQ (actual.release, expected.release);
        EXPECT_EQ (actual.filterEnvStart, expected.filterEnvStart);
        EXPECT_EQ (actual.cutoff, expected.cutoff);
        EXPECT_EQ (actual.filterEnvTime, expected.filterEnvTime);
        EXPECT_EQ (actual.resonanceDb, expected.resonanceDb);
        EXPECT_EQ (actual.decay, expected.decay);
        EXPECT_EQ (actual.sustain, expected.sustain);
        EXPECT_EQ (actual.partialDecay, expected.partialDecay);
        EXPECT_EQ (actual.pitchStart, expected.pitchStart);
        EXPECT_EQ (actual.vibrato, expected.vibrato);
        EXPECT_EQ (actual.reverbSend, expected.reverbSend);
    }
}

TEST (SoundTables, EveryDrumNoteOfBothKitsHoldsTheWrittenOutLayers)
{
    // Counts notes that have at least one layer; layersOf's switch has 15 such case labels, so
    // each kit contributes 15.
    int played = 0;
    for (const bool acoustic : { false, true })
    {
        // -1 and 128 lie outside MIDI's 0..127 and must give zero layers in both tables.
        for (int32_t note = -1; note <= 128; ++note)
        {
            SCOPED_TRACE ((acoustic ? "acoustic note " : "electronic note ") + std::to_string (note));
            // Zero-initialized so any slot the call leaves unwritten holds known values.
            DrumLayers actual {};
            const int32_t count = drumLayersFor (note, acoustic, actual);
            const auto expected = SoundTables::layersOf (note, acoustic);
            // ASSERT so a count mismatch stops the test before the loop reads layers past what
            // drumLayersFor filled.
            ASSERT_EQ ((size_t) count, expected.size());
            played += count > 0 ? 1 : 0;

            for (size_t i = 0; i < expected.size(); ++i)
            {
                SCOPED_TRACE ("layer " + std::to_string (i));
                const auto& a = actual[i];
                const auto& e = expected[i];
                EXPECT_EQ (a.isNoise != 0, e.noise);
                EXPECT_EQ (a.filterMode, e.filterMode);
                EXPECT_EQ (a.cutoff, e.cutoff);
                EXPECT_EQ (a.peak, e.peak);
                EXPECT_EQ (a.attack, e.attack);
                EXPECT_EQ (a.hold, e.hold);
                EXPECT_EQ (a.decay, e.decay);
                EXPECT_EQ (a.delay, e.delay);
                // Wave and pitch sweep are compared only for pitched layers, so the two tables may
                // differ in those fields on noise layers.
                if (! e.noise)
                {
                    EXPECT_EQ (a.wave, e.wave);
                    EXPECT_EQ (a.startHz, e.startHz);
                    EXPECT_EQ (a.endHz, e.endHz);
                    EXPECT_EQ (a.pitchTime, e.pitchTime);
                }
            }
        }
    }
    EXPECT_EQ (played, 2 * 15); // the fifteen notes each kit plays
}
