/*
 * Tests saving and restoring the processor's state and how it takes song and key messages. The
 * saved block is the magic CADENZIUM1, a zero byte, the accepted song text in UTF-8 and a final
 * zero. Restoring must give back the same text byte for byte, and a bad block or refused song
 * leaves the current song in place. Further tests cover the tempo range, the size limit, the key
 * table, and the bus layout and fixed answers the processor gives the host. savedBytes and load
 * carry blocks as std::string, and previewTicksPerBlock measures the tempo the preview runs at.
 */
#include "helpers/ProcessorHarness.h"
#include "song/JsonReading.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Builds the string from pointer and size, so the zero bytes inside the block are kept.
std::string savedBytes (CadenziumProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

void load (CadenziumProcessor& processor, const std::string& bytes)
{
    processor.setStateInformation (bytes.data(), (int) bytes.size());
}

/** A drum on channel 10 at tick 0 and a bass note on channel 1 at tick 480. */
juce::String twoPartSong (double bpm = 120.0)
{
    SongOptions options;
    options.bpm = bpm;
    return songMessage ({ { 10, { { 0, 120, 36, 100 } }, "electronic" }, { 1, { { 480, 240, 33, 90 } }, "808" } }, options);
}

/** Ticks the preview transport moves in one block of 512 samples at 48 kHz
    without a host tempo: the song's tempo at work. */
double previewTicksPerBlock (ProcessorHarness& h)
{
    // Plays two blocks, then stops and runs a third; in these tests the tick read afterwards
    // equals one 512-sample block of the song's tempo, e.g. 120 bpm gives 512 × 120 / 60 × 480 /
    // 48000 = 10.24.
    h.processor.setTransport (true, 0.0);
    h.run (512);
    h.run (512);
    h.processor.setTransport (false, 0.0);
    h.run (512);
    return h.processor.currentTick.load();
}
} // namespace

TEST (ProcessorState, AFreshProcessorSavesTheMagicAndAnEmptyMessage)
{
    CadenziumProcessor processor;
    // Twelve bytes: ten of magic, a zero, no text, then the final zero.
    EXPECT_EQ (savedBytes (processor), std::string ("CADENZIUM1\0\0", 12));
    EXPECT_EQ (processor.getSongJson(), juce::String());
}

TEST (ProcessorState, SavesTheAcceptedMessageByteForByteAndRestoresTheSameSong)
{
    // A non-ASCII title checks that the text is saved as its exact UTF-8 bytes.
    const auto message = twoPartSong (187.5).replace ("\"Test\"", juce::String::fromUTF8 (u8"\"Caf\u00e9\""));
    ProcessorHarness first;
    ASSERT_TRUE (first.processor.setSongJson (message));
    const auto saved = savedBytes (first.processor);
    EXPECT_EQ (saved, std::string ("CADENZIUM1\0", 11) + message.toStdString() + std::string (1, '\0'));

    ProcessorHarness restored;
    load (restored.processor, saved);
    EXPECT_EQ (restored.processor.getSongJson(), message);
    // Saving the restored processor gives the same bytes again.
    EXPECT_EQ (savedBytes (restored.processor), saved);

    // The same notes at the same samples, with the saved tempo (187.5, 32 samples a tick) driving the preview.
    first.processor.setTransport (true, 0.0);
    restored.processor.setTransport (true, 0.0);
    const auto played = first.runFor (48000);
    EXPECT_EQ (restored.runFor (48000), played);
    // The bass note at tick 480 starts at 480 × 32 = 15360 samples.
    EXPECT_EQ (noteOnsOf (played), (std::vector<MidiEvent> { noteOn (0, 10, 36, 100), noteOn (480 * 32, 1, 33, 90) }));
}

TEST (ProcessorState, IgnoresABlockWithoutTheMagicOrWithARefusedSong)
{
    // Each block below must leave this song in place: a lowercase magic, a magic with no zero
    // after it, a song setSongJson refuses, and empty data.
    const auto kept = twoPartSong();
    const std::string blocks[] = {
        std::string ("cadenzium1\0", 11) + twoPartSong (90.0).toStdString() + std::string (1, '\0'),
        "CADENZIUM1" + twoPartSong (90.0).toStdString(),
        std::string ("CADENZIUM1\0{\"len\":0,\"parts\":[{}]}\0", 35),
        std::string(),
    };

    for (const auto& block : blocks)
    {
        CadenziumProcessor processor;
        ASSERT_TRUE (processor.setSongJson (kept));
        load (processor, block);
        EXPECT_EQ (processor.getSongJson(), kept) << block;
    }
}

// With no final zero, the text runs to the end of the data.
TEST (ProcessorState, ReadsASongTextWithoutItsFinalZeroByteToTheEndOfTheData)
{
    CadenziumProcessor processor;
    load (processor, std::string ("CADENZIUM1\0", 11) + twoPartSong().toStdString());
    EXPECT_EQ (processor.getSongJson(), twoPartSong());
}

TEST (ProcessorState, TakesTheSongTempoFrom20To400Only)
{
    // 20 and 400 are taken as they are; just outside either end, the preview falls back to 120.
    const std::pair<double, double> cases[] = { { 20.0, 20.0 }, { 400.0, 400.0 }, { 19.99, 120.0 }, { 400.01, 120.0 }, { 97.5, 97.5 } };
    for (const auto& [bpm, heard] : cases)
    {
        ProcessorHarness h;
        ASSERT_TRUE (h.processor.setSongJson (twoPartSong (bpm)));
        // E.g. 97.5 bpm gives 512 × 97.5 / 60 × 480 / 48000 = 8.32 ticks.
        EXPECT_DOUBLE_EQ (previewTicksPerBlock (h), 512 * heard / 60.0 * 480.0 / 48000.0) << bpm;
    }
}

TEST (ProcessorState, ARefusedMessageChangesNothing)
{
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (twoPartSong (150.0)));
    // A song with no parts and a text that is not JSON are both refused.
    EXPECT_FALSE (h.processor.setSongJson ("{\"len\":3840,\"bpm\":60,\"parts\":[]}"));
    EXPECT_FALSE (h.processor.setSongJson ("not json"));
    EXPECT_EQ (h.processor.getSongJson(), twoPartSong (150.0));
    // The preview still runs at 150 bpm, so a refused message leaves the tempo alone too.
    EXPECT_DOUBLE_EQ (previewTicksPerBlock (h), 512 * 150.0 / 60.0 * 480.0 / 48000.0);
}

TEST (ProcessorState, KeepsNoSongThePageCouldNotReadBack)
{
    // The page reads the kept song with JSON.parse when the project reopens, and
    // makes a new song over one it cannot read: such a text must never be kept.
    const auto kept = twoPartSong();
    const auto song = twoPartSong (90.0);
    // Trailing text, single quotes, a trailing comma and a leading zero: JSON.parse rejects each
    // of them.
    const juce::String unreadable[] = {
        song + " x",
        song.replace ("\"Test\"", "'Test'"),
        song.replace ("\"ui\":null", "\"ui\":null,"),
        song.replace ("\"bpm\":90", "\"bpm\":090"),
    };

    for (const auto& text : unreadable)
    {
        // Proves the replace really changed the text, so the case tests something.
        ASSERT_NE (text, song);
        CadenziumProcessor processor;
        ASSERT_TRUE (processor.setSongJson (kept));
        EXPECT_FALSE (processor.setSongJson (text)) << text;
        // The same text arriving as a saved state must be refused as well.
        load (processor, "CADENZIUM1" + std::string (1, '\0') + text.toStdString());
        EXPECT_EQ (processor.getSongJson(), kept) << text;
    }
}

// A song one byte over maxSongJsonBytes is refused even though the parser reads it as an object,
// while a song of exactly that size is accepted; a key table over the limit is refused too.
TEST (ProcessorState, RefusesASongOrTableLongerThanAnySongThoughAPageCallThatLongIsRead)
{
    const auto kept = twoPartSong();
    const auto spaces = [] (size_t count) { return juce::String::repeatedString (" ", (int) count); };
    const auto song = twoPartSong (90.0);
    const auto longSong = song + spaces (maxSongJsonBytes + 1 - (size_t) song.getNumBytesAsUTF8());

    CadenziumProcessor processor;
    ASSERT_TRUE (processor.setSongJson (kept));
    EXPECT_FALSE (processor.setSongJson (longSong));
    // Two braces around maxSongJsonBytes spaces make a key text two bytes over the limit.
    EXPECT_FALSE (processor.setKeysJson ("{" + spaces (maxSongJsonBytes) + "}"));
    EXPECT_EQ (processor.getSongJson(), kept);

    // The parser reads it, so the refusal comes from length alone.
    EXPECT_TRUE (JsonValues::isObject (parseJsonSafely (longSong)));
    EXPECT_TRUE (processor.setSongJson (song + spaces (maxSongJsonBytes - (size_t) song.getNumBytesAsUTF8())));
}

TEST (ProcessorState, OfTwoSongsSentBeforeABlockOnlyTheSecondPlays)
{
    ProcessorHarness h;
    ASSERT_TRUE (h.processor.setSongJson (songMessage ({ { 1, { { 0, 120, 40, 100 } } } })));
    ASSERT_TRUE (h.processor.setSongJson (songMessage ({ { 1, { { 0, 120, 41, 100 } } } })));
    h.processor.setTransport (true, 0.0);
    // Only the second song's note 41 plays; the first never reaches a block.
    EXPECT_EQ (noteOnsOf (h.run (512)), (std::vector<MidiEvent> { noteOn (0, 1, 41, 100) }));
}

TEST (ProcessorState, KeysJsonThatIsNotAnObjectKeepsTheTableAndAnEmptyObjectSwitchesKeysOff)
{
    ProcessorHarness h;
    SongOptions options;
    options.keys = testKeys;
    ASSERT_TRUE (h.processor.setSongJson (songMessage ({ { 1, {} } }, options)));

    // A key text that is not an object is refused and the table stays, so key 60 still gives note
    // 60 on channel 3.
    EXPECT_FALSE (h.processor.setKeysJson ("[]"));
    h.processor.pushLiveEvent (0, true, 1, 60, 100);
    EXPECT_EQ (h.run (64), (std::vector<MidiEvent> { noteOn (0, 3, 60, 100) }));

    EXPECT_TRUE (h.processor.setKeysJson ("{}"));
    // Once keys are off, releasing the held key still gives its note-off, while a new press gives
    // nothing.
    h.processor.pushLiveEvent (0, false, 1, 60, 100);
    h.processor.pushLiveEvent (0, true, 1, 60, 100);
    EXPECT_EQ (h.run (64), (std::vector<MidiEvent> { noteOff (0, 3, 60) }));
    // Changing the keys leaves the saved song text as it was.
    EXPECT_EQ (h.processor.getSongJson(), songMessage ({ { 1, {} } }, options));
}

TEST (ProcessorState, EveryAcceptedSongReplacesTheKeyboardTable)
{
    ProcessorHarness h;
    SongOptions options;
    options.keys = testKeys;
    ASSERT_TRUE (h.processor.setSongJson (songMessage ({ { 1, {} } }, options)));
    // This song carries no keys, so accepting it clears the earlier table and the press plays
    // nothing.
    ASSERT_TRUE (h.processor.setSongJson (songMessage ({ { 1, {} } })));
    h.processor.pushLiveEvent (0, true, 1, 60, 100);
    EXPECT_TRUE (h.run (64).empty());
}

TEST (ProcessorState, PreparingWithABlockSizeOf0StillRendersThePreview)
{
    // Prepared with block size 0, a 256-sample block still renders sound.
    ProcessorHarness h (0);
    SongOptions options;
    options.out = "builtin";
    ASSERT_TRUE (h.processor.setSongJson (songMessage ({ { 10, { { 0, 120, 36, 127 } }, "electronic" } }, options)));
    h.processor.setTransport (true, 0.0);
    h.run (256);
    EXPECT_GT (h.peak(), 0.01f);
}

TEST (ProcessorState, SupportsAStereoOrMonoOutputOnly)
{
    CadenziumProcessor processor;
    const std::pair<juce::AudioChannelSet, bool> cases[] = {
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
    };
    // Only stereo or mono outputs are accepted, each checked with no input bus.
    for (const auto& [output, supported] : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported ({ {}, { output } }), supported) << output.getDescription();
}

TEST (ProcessorState, AnswersTheHostAsAnInstrumentWithMidiInAndOut)
{
    CadenziumProcessor processor;
    EXPECT_EQ (processor.getName(), "Cadenzium");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    // 2.5 seconds of tail, no input bus and one stereo output named Output.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 2.5);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}
