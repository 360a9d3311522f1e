/*
 * Tests the processor's whole block step through ProcessorHarness, which runs blocks of audio and
 * MIDI and returns the MIDI produced. keyedSong builds a song message at 187.5 BPM with the test
 * key table and the chosen follow and output settings. At 48 kHz a tick is then 32 samples, so a
 * block of 512 samples covers 16 ticks. The tests cover the limit on keyboard input, learn mode,
 * host transport and tempo, song replacement, the switch to the built-in synthesizer, and the
 * published play position.
 */
#include "helpers/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

// At 187.5 BPM and 48 kHz a tick lasts exactly 32 samples: a block of 512 is 16 ticks.
namespace
{
constexpr double exactBpm = 187.5;

juce::String keyedSong (const std::vector<PartSpec>& parts = { { 1, {} } }, bool follow = true, const juce::String& out = "midi")
{
    SongOptions options;
    options.bpm = exactBpm;
    options.keys = testKeys;
    options.follow = follow;
    options.out = out;
    return songMessage (parts, options);
}

std::vector<MidiEvent> concat (std::vector<MidiEvent> first, const std::vector<MidiEvent>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

float rms (const juce::AudioBuffer<float>& audio)
{
    // Takes the louder of the two channels, so sound on either one counts.
    return std::max (audio.getRMSLevel (0, 0, audio.getNumSamples()), audio.getRMSLevel (1, 0, audio.getNumSamples()));
}
} // namespace

TEST (ProcessBlock, CollectsAtMost512KeyboardEventsABlock)
{
    ProcessorHarness h (1024);
    ASSERT_TRUE (h.processor.setSongJson (keyedSong()));

    std::vector<MidiEvent> input;
    // 600 events alternating on and off; only the first 512 are collected, and those hold 256
    // note-ons.
    for (int i = 0; i < 300; ++i)
    {
        input.push_back (noteOn (2 * i, 1, 60, 100));
        input.push_back (noteOff (2 * i + 1, 1, 60));
    }
    EXPECT_EQ (noteOnsOf (h.run (1024, input)).size(), 256u);
}

TEST (ProcessBlock, ALearnNoteAfterThe512thCollectedEventIsLost)
{
    // With 511 note-offs first, the note-on is the 512th event and is learned; with 512 it is the
    // 513th and is lost, leaving -1.
    for (const auto& [offsBefore, learned] : { std::pair { 511, 77 }, { 512, -1 } })
    {
        ProcessorHarness h (1024);
        h.processor.learnMode = true;
        std::vector<MidiEvent> input ((size_t) offsBefore, noteOff (0, 1, 61));
        input.push_back (noteOn (1, 1, 77, 90));
        h.run (1024, input);
        EXPECT_EQ (h.processor.learnedNote.load(), learned) << offsBefore;
    }
}

TEST (ProcessBlock, InLearnModeANoteOnIsLearnedNotPlayed)
{
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (keyedSong()));
    h.processor.learnMode = true;
    // Learn mode outputs nothing; the velocity-0 note-on and the note-off do not replace the
    // learned 60.
    EXPECT_TRUE (h.run (512, { noteOn (5, 1, 60, 100), noteOn (6, 1, 62, 0), noteOff (10, 1, 60) }).empty());
    EXPECT_EQ (h.processor.learnedNote.load(), 60);

    h.processor.learnMode = false;
    // Outside learn mode, note 60 on channel 1 goes out as note 60 on channel 3 through testKeys.
    EXPECT_EQ (h.run (512, { noteOn (5, 1, 60, 100) }), (std::vector<MidiEvent> { noteOn (5, 3, 60, 100) }));
}

TEST (ProcessBlock, OtherIncomingMessagesNeverReachTheOutput)
{
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (keyedSong()));
    // Pitch bend, a controller, channel pressure and the unmapped note 30 all produce nothing.
    EXPECT_TRUE (h.run (512, { { 0, 0xE0, 0, 64 }, controller (1, 1, 7, 100), { 2, 0xD0, 40, 0 }, noteOn (3, 1, 30, 100) }).empty());
}

TEST (ProcessBlock, AllNotesOffFromTheKeyboardReleasesOnlyKeyboardKeys)
{
    // Controllers 120 and 123, all sound off and all notes off, must act the same.
    for (const int number : { 120, 123 })
    {
        ProcessorHarness h;
        ASSERT_TRUE (h.processor.setSongJson (keyedSong()));
        h.run (512, { noteOn (0, 1, 48, 100) }); // 60, 64, 67 on channel 2
        h.processor.pushLiveEvent (0, true, 0, 50, 100); // 62, 67, 71 on channel 2
        h.processor.pushLiveEvent (1, true, 5, 70, 100);
        h.run (512);

        // 67 is still held by the screen key.
        EXPECT_EQ (h.run (512, { controller (10, 7, number, 0) }), (std::vector<MidiEvent> { noteOff (10, 2, 60), noteOff (10, 2, 64) }))
            << number;
        h.processor.pushLiveEvent (2, false, 0, 0, 0);
        // The screen release ends the screen key's notes, 67 included now that it has no other
        // holder, and the direct note on channel 5.
        EXPECT_EQ (h.run (512), (std::vector<MidiEvent> { noteOff (0, 2, 62), noteOff (0, 2, 67), noteOff (0, 2, 71), noteOff (0, 5, 70) }));
    }
}

TEST (ProcessBlock, AHostPlayingWithoutFollowSilencesTheSongAndStopsThePreviewForGood)
{
    ProcessorHarness h;
    // With follow off the preview runs on its own clock; note 40 lasts well past the first block.
    ASSERT_TRUE (h.processor.setSongJson (keyedSong ({ { 1, { { 0, 3000, 40, 100 }, { 64, 100, 41, 100 } } } }, false)));
    h.processor.setTransport (true, 0.0);
    EXPECT_EQ (h.run (512), (std::vector<MidiEvent> { noteOn (0, 1, 40, 100) }));

    h.hostPlays (exactBpm);
    // When the host starts playing, the owed note 40 ends first, then all-notes-off goes to every
    // channel.
    EXPECT_EQ (h.run (512), concat ({ noteOff (0, 1, 40) }, allNotesOffOnEveryChannel()));
    EXPECT_FALSE (h.processor.currentlyPlaying.load());
    EXPECT_TRUE (h.processor.hostPlaying.load());
    EXPECT_TRUE (h.runFor (48000).empty());

    h.host.playing = false;
    // The preview stays stopped even after the host stops again.
    EXPECT_TRUE (h.runFor (48000).empty());
    EXPECT_FALSE (h.processor.currentlyPlaying.load());
}

TEST (ProcessBlock, TheHostStoppingWhileFollowedEndsOwedNotesThenEveryChannel)
{
    ProcessorHarness h;
    // With follow on, the host's transport starts the song.
    ASSERT_TRUE (h.processor.setSongJson (keyedSong ({ { 4, { { 0, 1920, 40, 100 } } } })));
    h.hostPlays (exactBpm);
    EXPECT_EQ (h.run (512), (std::vector<MidiEvent> { noteOn (0, 4, 40, 100) }));
    EXPECT_TRUE (h.processor.currentlyPlaying.load());

    h.host.playing = false;
    EXPECT_EQ (h.run (512), concat ({ noteOff (0, 4, 40) }, allNotesOffOnEveryChannel()));
    EXPECT_FALSE (h.processor.currentlyPlaying.load());
    EXPECT_TRUE (h.run (512).empty());
}

TEST (ProcessBlock, StoppingThePreviewFadesTheSynthesizerFast)
{
    ProcessorHarness h;
    auto song = keyedSong ({ { 5, { { 0, 3840, 60, 127 }, { 0, 3840, 64, 127 } }, "pad" } }, true, "builtin");
    // Changing "rel":1 to "rel":4 gives the pad a long release, so only a fast fade on stop can
    // bring the level down in time.
    ASSERT_TRUE (h.processor.setSongJson (song.replace ("\"rel\":1", "\"rel\":4")));
    h.processor.setTransport (true, 0.0);
    h.runFor (24000);
    const float playing = rms (h.audio);
    // Half a second of playback must be audible before the stop.
    ASSERT_GT (playing, 0.01f);

    h.processor.setTransport (false, 0.0);
    EXPECT_TRUE (h.run (512).empty());
    h.runFor (12000);
    // A quarter second after stopping, the level must be below a tenth of what it was.
    EXPECT_LT (rms (h.audio), playing * 0.1f);
}

TEST (ProcessBlock, WithoutAHostTempoTheSongsTempoDrivesThePreview)
{
    ProcessorHarness h;
    // When the host gives no position, the song's 187.5 BPM sets the pace: the note at tick 480
    // starts at sample 480 × 32 = 15360.
    h.host.answers = false;
    ASSERT_TRUE (h.processor.setSongJson (keyedSong ({ { 1, { { 480, 10, 40, 100 } } } })));
    h.processor.setTransport (true, 0.0);
    EXPECT_EQ (noteOnsOf (h.runFor (20480)), (std::vector<MidiEvent> { noteOn (480 * 32, 1, 40, 100) }));
    EXPECT_EQ (h.processor.hostBpm.load(), 0.0);
    EXPECT_FALSE (h.processor.hostPlaying.load());

    ProcessorHarness noSong;
    noSong.processor.setTransport (true, 0.0);
    noSong.run (512);
    noSong.run (512);
    EXPECT_DOUBLE_EQ (noSong.processor.currentTick.load(), 0.0); // an empty song has no length
    EXPECT_TRUE (noSong.processor.currentlyPlaying.load());
}

TEST (ProcessBlock, PublishesTheHostsTempoOnlyWhenItIsAFiniteNumberAbove0)
{
    // Only a finite tempo above 0 is published; a missing, zero, negative, NaN or infinite tempo
    // leaves 0.
    const std::pair<std::optional<double>, double> cases[] = {
        { 98.5, 98.5 }, { std::nullopt, 0.0 }, { 0.0, 0.0 }, { -120.0, 0.0 }, { std::nan (""), 0.0 }, { INFINITY, 0.0 },
    };
    for (const auto& [bpm, published] : cases)
    {
        ProcessorHarness h;
        h.host.bpm = bpm;
        h.run (64);
        EXPECT_EQ (h.processor.hostBpm.load(), published) << bpm.value_or (-1.0);
    }
}

TEST (ProcessBlock, ASongWithTheSameHashKeepsItsNotesSoundingAndAnotherEndsThem)
{
    const std::vector<PartSpec> parts { { 1, { { 0, 1920, 40, 100 } }, "piano" } };
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (keyedSong (parts)));
    h.processor.setTransport (true, 0.0);
    EXPECT_EQ (h.run (512), (std::vector<MidiEvent> { noteOn (0, 1, 40, 100) }));

    // Changing only the sound keeps the hash the same, so the sounding note is neither ended nor
    // struck again.
    auto sameNotes = parts;
    sameNotes[0].sound = "organ";
    ASSERT_TRUE (h.processor.setSongJson (keyedSong (sameNotes)));
    EXPECT_TRUE (h.run (512).empty());

    // An added note makes a different song, so note 40 is ended.
    ASSERT_TRUE (h.processor.setSongJson (keyedSong ({ { 1, { { 0, 1920, 40, 100 }, { 100, 10, 50, 100 } } } })));
    EXPECT_EQ (h.run (512), (std::vector<MidiEvent> { noteOff (0, 1, 40) }));
}

TEST (ProcessBlock, SwitchingToTheSynthesizerEndsMidiNotesAndPlaysTheBlocksNotesThere)
{
    const std::vector<PartSpec> parts { { 1, { { 0, 1920, 40, 100 } }, "piano" }, { 10, { { 32, 120, 36, 127 } }, "electronic" } };
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (keyedSong (parts)));
    h.processor.setTransport (true, 0.0);
    h.processor.pushLiveEvent (1, true, 6, 70, 100);
    // The song's note on channel 1 and the direct note on channel 6 go out as MIDI, and no audio
    // is made.
    EXPECT_EQ (h.run (512), (std::vector<MidiEvent> { noteOn (0, 1, 40, 100), noteOn (0, 6, 70, 100) }));
    h.run (512);
    EXPECT_EQ (h.peak(), 0.0f);

    ASSERT_TRUE (h.processor.setSongJson (keyedSong (parts, true, "builtin")));
    // Switching to "builtin" ends the song and direct MIDI notes, then sends all-notes-off on
    // every channel, and the synthesizer plays in the same block.
    EXPECT_EQ (h.run (512), concat ({ noteOff (0, 1, 40), noteOff (0, 6, 70) }, allNotesOffOnEveryChannel()));
    EXPECT_GT (h.peak(), 0.01f); // the drum at tick 32 sounds in the switching block

    // The direct note was forgotten with the switch: its note-off finds nothing.
    h.processor.pushLiveEvent (1, false, 6, 70, 0);
    EXPECT_TRUE (h.run (512).empty());
}

TEST (ProcessBlock, AStartTickSentWhileTheHostPlaysPlaysNothingUntilThePreviewStartsAgain)
{
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (keyedSong ({ { 1, { { 0, 100, 40, 100 }, { 960, 100, 41, 100 } } } }, false)));
    h.hostPlays (exactBpm);
    h.run (512);
    h.processor.setTransport (true, 960.0);
    // A start tick sent while the host plays starts nothing.
    EXPECT_TRUE (h.run (512).empty());
    h.host.playing = false;
    EXPECT_TRUE (h.runFor (48000).empty());

    h.processor.setTransport (true, 960.0);
    // Once the host has stopped, starting the preview again begins at tick 960 and plays note 41.
    EXPECT_EQ (noteOnsOf (h.run (512)), (std::vector<MidiEvent> { noteOn (0, 1, 41, 100) }));
}

TEST (ProcessBlock, ThePublishedPositionIsTheBlockStartWithinTheSongLength)
{
    // At 15360 samples a quarter, a quarter is 480 ticks. ppq 14 is tick 6720, which wraps to 2880
    // in the 3840-tick length these cases imply, and 1000.25 is 480120, which wraps to 120. A
    // negative ppq gives 0.
    const std::pair<double, double> cases[] = { { 14.0, 2880.0 }, { 8.0, 0.0 }, { 3.0, 1440.0 }, { -2.0, 0.0 }, { 1000.25, 120.0 } };
    for (const auto& [ppq, tick] : cases)
    {
        ProcessorHarness h;
        ASSERT_TRUE (h.processor.setSongJson (keyedSong ({ { 1, { { 0, 100, 40, 100 } } } })));
        h.hostPlays (exactBpm, ppq);
        h.run (512);
        EXPECT_DOUBLE_EQ (h.processor.currentTick.load(), tick) << ppq;
    }
}

TEST (ProcessBlock, ThePositionStaysWhereItWasWhileNothingPlays)
{
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (keyedSong ({ { 1, { { 0, 100, 40, 100 } } } })));
    h.processor.setTransport (true, 100.0);
    h.run (512);
    h.run (512);
    h.processor.setTransport (false, 0.0);
    h.runFor (4096);
    // The published tick is each block's start: 100 for the first block and 116 for the second.
    // Stopping leaves it at 116.
    EXPECT_DOUBLE_EQ (h.processor.currentTick.load(), 116.0);
    EXPECT_FALSE (h.processor.currentlyPlaying.load());
}
