/*
 * Checks presetFor at both edges of the pitched range. The kinds tested outside 3..lastKind, the
 * int extremes among them, must all return the silent preset object itself. Each pitched kind must
 * have positive gain, one to three sounding oscillators and all-zero records after them.
 */
#include "synth/SoundPreset.h"

#include <gtest/gtest.h>

#include <limits>

TEST (PresetFor, KindsOutsideThePitchedSoundsGetTheSilentDefault)
{
    // The extremes of SoundKind catch any lookup that indexes the table without checking both
    // bounds.
    for (SoundKind kind : { 0, 1, 2, 20, -1, std::numeric_limits<SoundKind>::min(), std::numeric_limits<SoundKind>::max() })
    {
        const auto& preset = presetFor (kind);
        // Compared by address: an outside kind must return the silent object itself, not a copy
        // with equal values.
        EXPECT_EQ (&preset, &presetFor (SoundKinds::silent)) << kind;
        EXPECT_EQ (preset.gain, 0.0f) << kind;
        EXPECT_EQ (preset.oscCount, 1) << kind;
        EXPECT_EQ (preset.oscillators[0].level, 0.0f) << kind;
    }
}

TEST (PresetFor, EveryPitchedSoundIsAudibleWithItsOscillatorsInUse)
{
    for (SoundKind kind = 3; kind <= SoundKinds::lastKind; ++kind)
    {
        const auto& preset = presetFor (kind);
        EXPECT_GT (preset.gain, 0.0f) << kind;
        ASSERT_GE (preset.oscCount, 1) << kind;
        ASSERT_LE (preset.oscCount, 3) << kind;
        for (size_t j = 0; j < 3; ++j)
        {
            const auto& osc = preset.oscillators[j];
            const bool inUse = (int) j < preset.oscCount;
            if (inUse)
            {
                // Positive only when level and ratio are both nonzero and share a sign.
                EXPECT_GT (osc.level * osc.ratio, 0.0f) << kind << " oscillator " << j;
            }
            else
            {
                // Records past the count are all zero.
                EXPECT_EQ (osc.wave, 0) << kind << " oscillator " << j;
                EXPECT_EQ (osc.ratio, 0.0f) << kind << " oscillator " << j;
                EXPECT_EQ (osc.level, 0.0f) << kind << " oscillator " << j;
                EXPECT_EQ (osc.cents, 0.0f) << kind << " oscillator " << j;
            }
        }
    }
}
