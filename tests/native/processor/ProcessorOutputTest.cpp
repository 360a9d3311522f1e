/*
 * Tests where the processor's sound goes: the built-in synthesizer or MIDI output, rendering in
 * chunks when a block is longer than the prepared one, averaging down to mono, ringing out after a
 * switch to MIDI, and live notes through the synthesizer. channelAfter runs applySongSettings on
 * handmade part slots, so its tests can check which slot decides each channel's sound, level,
 * brightness and release, and how those are clamped.
 */
#include "helpers/ProcessorHarness.h"
#include "processor/PreviewSettings.h"

#include <gtest/gtest.h>

namespace
{
// At 187.5 bpm a tick is 32 samples, which makes the sample positions in these tests whole
// numbers.
juce::String builtinSong (const std::vector<PartSpec>& parts, const juce::String& out = "builtin")
{
    SongOptions options;
    options.bpm = 187.5; // a tick is 32 samples
    options.out = out;
    return songMessage (parts, options);
}

const std::vector<PartSpec> drumsAndPiano { { 10, { { 0, 120, 36, 120 }, { 240, 120, 38, 100 } }, "electronic" },
                                            { 1, { { 0, 960, 48, 100 }, { 480, 960, 55, 100 } }, "piano" } };
} // namespace

TEST (OutputRouting, ABlockLongerThanThePreparedOneRendersInChunksWithEveryNoteOnItsSample)
{
    ProcessorHarness h (512);
    ASSERT_TRUE (h.processor.setSongJson (builtinSong ({ { 10, { { 22, 120, 38, 127 } }, "electronic" } })));
    // The transport starts 0.125 tick in, so the note at tick 22 lands at (22 − 0.125) × 32 = 700
    // samples.
    h.processor.setTransport (true, 0.125); // tick 22 falls on sample 700
    h.run (1024);

    // A lone PreviewSynth renders the same drum hit by hand: 700 samples before it, then the note,
    // then the last 324. The processor's 1024-sample block must match it sample for sample.
    PreviewSynth reference;
    reference.prepareSynth (ProcessorHarness::rate);
    reference.soundByChannel[9] = SoundKinds::electronicDrums;
    juce::AudioBuffer<float> expected (2, 1024);
    {
        const juce::ScopedNoDenormals noDenormals;
        reference.renderSynth (expected.getWritePointer (0), expected.getWritePointer (1), 700);
        reference.playEvent ({ 700, true, 10, 38, 127, 0 });
        reference.renderSynth (expected.getWritePointer (0, 700), expected.getWritePointer (1, 700), 324);
    }

    // Rules out a pass caused by comparing two silent buffers.
    ASSERT_GT (expected.getMagnitude (0, 1024), 0.01f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (h.audio.getSample (channel, i), expected.getSample (channel, i)) << channel << " " << i;
}

TEST (OutputRouting, AMonoOutputGetsTheAverageOfTheTwoSides)
{
    ProcessorHarness stereo;
    // A 512-sample harness with one output channel; each mono sample must equal half the sum of
    // the stereo left and right samples.
    ProcessorHarness mono (512, 1);
    for (auto* h : { &stereo, &mono })
    {
        ASSERT_TRUE (h->processor.setSongJson (builtinSong (drumsAndPiano)));
        h->processor.setTransport (true, 0.0);
    }

    for (int block = 0; block < 40; ++block)
    {
        stereo.run (512);
        mono.run (512);
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ (mono.audio.getSample (0, i), 0.5f * stereo.audio.getSample (0, i) + 0.5f * stereo.audio.getSample (1, i)) << block << " " << i;
    }
    // A mono peak above 0.01 shows the comparison ran on sound and not on silence.
    EXPECT_GT (mono.peak(), 0.01f);
}

TEST (OutputRouting, MidiOutputLeavesTheAudioSilent)
{
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (builtinSong (drumsAndPiano, "midi")));
    h.processor.setTransport (true, 0.0);
    for (int block = 0; block < 100; ++block)
    {
        h.run (512);
        ASSERT_EQ (h.peak(), 0.0f) << block;
    }
}

// Notes the synthesizer started before the switch still sound in the first block after it, and are
// gone three seconds later.
TEST (OutputRouting, AfterASwitchToMidiTheSynthesizerRingsOutThenFallsSilent)
{
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (builtinSong (drumsAndPiano)));
    h.processor.setTransport (true, 0.0);
    // Half a second at 48 kHz gives the drums and piano time to sound before the switch.
    h.runFor (24000);
    ASSERT_TRUE (h.processor.setSongJson (builtinSong (drumsAndPiano, "midi")));
    h.run (512);
    EXPECT_GT (h.peak(), 0.0f);

    // Three seconds is longer than the 2.5-second tail the processor reports to the host.
    h.runFor (3 * 48000);
    EXPECT_EQ (h.peak(), 0.0f);
}

TEST (OutputRouting, KeysAndDirectNotesSoundThroughTheSynthesizerWhenTheOutputIsBuiltIn)
{
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (builtinSong ({ { 1, {}, "piano" } })));
    h.run (512);
    EXPECT_EQ (h.peak(), 0.0f);
    h.processor.pushLiveEvent (1, true, 1, 60, 100);
    // With built-in output, a direct note gives no MIDI, only sound.
    EXPECT_TRUE (h.run (512).empty());
    EXPECT_GT (h.peak(), 0.01f);
}

namespace
{
// One part slot as channelAfter writes it into SongData.
struct SlotSpec
{
    int channel;
    SoundKind sound;
    float level, bright, release;
    bool muted = false;
};

// What one channel ends up with; the equality compares all four fields exactly, floats included.
struct ChannelSound
{
    SoundKind sound;
    float level, bright, release;

    bool operator== (const ChannelSound& o) const { return sound == o.sound && level == o.level && bright == o.bright && release == o.release; }
};

std::ostream& operator<< (std::ostream& out, const ChannelSound& c)
{
    return out << "{" << c.sound << ", " << c.level << ", " << c.bright << ", " << c.release << "}";
}

// Builds a song from the slots, with partCount equal to the slot count unless one is given,
// applies it to a fresh synth and reads back one channel, numbered from 1.
ChannelSound channelAfter (const std::vector<SlotSpec>& slots, int channel, int partCount = -1)
{
    SongData song;
    song.core.partCount = partCount < 0 ? (int) slots.size() : partCount;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        song.core.channel[i] = slots[i].channel;
        song.core.muted[i] = slots[i].muted;
        song.sound[i] = slots[i].sound;
        song.level[i] = slots[i].level;
        song.bright[i] = slots[i].bright;
        song.release[i] = slots[i].release;
    }

    PreviewSynth synth;
    // Filling every channel with sound 9 first shows that a result of sound 0 was written by
    // applySongSettings.
    synth.soundByChannel.fill (9);
    applySongSettings (synth, song.core, song);
    const auto c = (size_t) (channel - 1);
    return { synth.soundByChannel[c], synth.levelByChannel[c], synth.brightByChannel[c], synth.releaseByChannel[c] };
}
} // namespace

// Cases: the later slot on a channel wins only if it is unmuted and its sound is not 0; level,
// brightness and release clamp (3.0 to 2.0, 0.1 to 0.25, 5.0 to 4.0); a channel no slot uses, and
// slots on channels 0 or 17, leave sound 0 with unit values.
TEST (ApplySongSettings, TheLaterAudiblePartOfAChannelDecidesItsSound)
{
    const std::tuple<const char*, std::vector<SlotSpec>, int, ChannelSound> cases[] = {
        { "one part", { { 2, 6, 0.5f, 2.0f, 0.5f } }, 2, { 6, 0.5f, 2.0f, 0.5f } },
        { "second muted", { { 2, 6, 0.5f, 2.0f, 0.5f }, { 2, 17, 1.5f, 1.0f, 1.0f, true } }, 2, { 6, 0.5f, 2.0f, 0.5f } },
        { "second silent", { { 2, 6, 0.5f, 2.0f, 0.5f }, { 2, 0, 1.5f, 1.0f, 1.0f } }, 2, { 6, 0.5f, 2.0f, 0.5f } },
        { "both sound", { { 2, 6, 0.5f, 2.0f, 0.5f }, { 2, 17, 1.5f, 3.0f, 0.25f } }, 2, { 17, 1.5f, 3.0f, 0.25f } },
        { "clamped", { { 4, 8, 3.0f, 0.1f, 5.0f } }, 4, { 8, 2.0f, 0.25f, 4.0f } },
        { "unused channel", { { 4, 8, 1.0f, 1.0f, 1.0f } }, 3, { 0, 1.0f, 1.0f, 1.0f } },
        { "channel out of range", { { 0, 8, 2.0f, 2.0f, 2.0f }, { 17, 8, 2.0f, 2.0f, 2.0f } }, 1, { 0, 1.0f, 1.0f, 1.0f } },
    };
    for (const auto& [name, slots, channel, expected] : cases)
        EXPECT_EQ (channelAfter (slots, channel), expected) << name;
}

// With partCount 1 the slot on channel 2 is skipped, so channel 2 gets sound 0 and unit values.
TEST (ApplySongSettings, SlotsPastThePartCountAreNotLookedAt)
{
    EXPECT_EQ (channelAfter ({ { 1, 6, 1.0f, 1.0f, 1.0f }, { 2, 7, 1.0f, 1.0f, 1.0f } }, 2, 1), (ChannelSound { 0, 1.0f, 1.0f, 1.0f }));
}
