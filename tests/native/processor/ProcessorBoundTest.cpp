/*
 * Checks that the processor's MIDI output per block stays within a limit, leaves no note hanging
 * and makes no allocation inside processBlock, using crafted dense songs and the engine's densest
 * golden songs. runCounted drives one harness block, counts only the allocations processBlock
 * makes, moves the fake host's ppq on and copies the MidiBuffer into MidiEvents. NoteLedger then
 * matches note-ons against note-offs per channel and note. The last test skips the harness and
 * runs each golden song for exactly one pass, counting the note-ons that fall before the song's
 * end.
 */
#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"
#include "song/SongMessage.h"

#include "helpers/TestSongs.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
/** Note-ons and note-offs on one channel and note, from a block's MIDI output. */
struct NoteLedger
{
    // Outstanding note-ons, indexed by the status byte's low nibble (channel) and data1 (note); a
    // repeated note-on on one key stacks, so each one needs its own note-off.
    int sounding[16][128] {};
    int noteOns = 0;
    int unmatchedNoteOffs = 0;

    void add (const std::vector<MidiEvent>& block)
    {
        for (const auto& e : block)
        {
            // The slot is looked up for every event, controllers included, but only 0x90 and 0x80
            // statuses change it; a 0x90 with velocity 0 still counts as a note-on here.
            auto& n = sounding[e.status & 0x0F][e.data1];
            if ((e.status & 0xF0) == 0x90)
            {
                ++n;
                ++noteOns;
            }
            else if ((e.status & 0xF0) == 0x80)
            {
                // A note-off with nothing sounding counts as unmatched, and the count is held at
                // zero: one note-on then two note-offs gives one unmatched and n = 0.
                unmatchedNoteOffs += n == 0 ? 1 : 0;
                n = std::max (n - 1, 0);
            }
        }
    }

    // Sum over all 16 × 128 slots; zero means every counted note-on met a note-off.
    int stillSounding() const
    {
        int total = 0;
        for (const auto& channel : sounding)
            for (const int n : channel)
                total += n;
        return total;
    }
};

/** Runs one block as the harness does, adding the allocations processBlock made
    (and only those) to allocations. */
std::vector<MidiEvent> runCounted (ProcessorHarness& h, int numSamples, size_t& allocations)
{
    // Clearing and resizing happen before the counter exists, so memory they take is not charged
    // to processBlock.
    h.midi.clear();
    h.audio.setSize (h.audio.getNumChannels(), numSamples, false, false, true);
    {
        // The counter's scope covers processBlock alone.
        const AllocationCounter counter;
        h.processor.processBlock (h.audio, h.midi);
        allocations += counter.allocations();
    }

    // Advances ppq by the beats in this block, numSamples × bpm / 60 / rate, using 120 bpm when
    // the host gives none; a stopped host keeps its position.
    if (h.host.playing)
        *h.host.ppq += numSamples * h.host.bpm.value_or (120.0) / 60.0 / ProcessorHarness::rate;

    // A plain copy of the block's events, so the ledger and the size checks read data that later
    // blocks do not touch.
    std::vector<MidiEvent> events;
    for (const auto m : h.midi)
        events.push_back ({ m.samplePosition, m.data[0], m.data[1], m.data[2] });
    return events;
}
} // namespace

// Each song is run at four block sizes for 400 blocks; the final block stops the transport, so
// every owed note-off has to come out.
TEST (ProcessorBound, CraftedSongsStayInsideEveryBlocksBoundLeaveNoNoteHangingAndNeverAllocate)
{
    // The first two songs differ only in the boolean argument, the third only in the count.
    const juce::String songs[] = { oneTickLoop (200'000, false, "midi"), oneTickLoop (200'000, true, "midi"),
                                   oneTickLoop (100, false, "midi") };

    for (const auto& song : songs)
        for (const int blockSize : { 32, 64, 512, 2048 })
        {
            // A new harness for each song and block size, so no state carries over between runs.
            ProcessorHarness h (blockSize);
            ASSERT_TRUE (h.processor.setSongJson (song));
            h.hostPlays (120.0);
            NoteLedger ledger;
            int oversized = 0, mostEvents = 0;
            size_t allocations = 0;

            for (int block = 0; block < 400; ++block)
            {
                h.host.playing = block < 399; // the last block stops the transport
                const auto events = runCounted (h, blockSize, allocations);
                ledger.add (events);

                // A stop adds the all-notes-off controllers to its owed note-offs.
                const int bound = SongPlayer::eventsPerBlock (blockSize) + (h.host.playing ? 0 : 16);
                // Counts the blocks whose event count goes past the limit; on the stopping block
                // the limit grows by 16.
                oversized += (int) events.size() > bound ? 1 : 0;
                mostEvents = std::max (mostEvents, (int) events.size());
            }

            const auto where = std::to_string (blockSize) + " samples, " + std::to_string (song.length()) + " bytes of song";
            // More than 1000 note-ons shows the song really was dense enough to push against the
            // limit.
            EXPECT_GT (ledger.noteOns, 1000) << where;
            EXPECT_EQ (oversized, 0) << where;
            EXPECT_LT (mostEvents, 2048) << where; // what JUCE's VST3 wrapper passes on
            EXPECT_EQ (ledger.unmatchedNoteOffs, 0) << where;
            // Zero after the stopping block means the stop released every note still sounding.
            EXPECT_EQ (ledger.stillSounding(), 0) << where;
            EXPECT_EQ (allocations, 0u) << where;
        }
}

// With the built-in output, the same crafted songs must put no note-ons on MIDI, allocate nothing
// and give finite, non-silent audio.
TEST (ProcessorBound, CraftedSongsThroughTheSynthesizerNeverAllocateAndStayFinite)
{
    for (const bool onePitch : { false, true })
        for (const int blockSize : { 32, 2048 })
        {
            ProcessorHarness h (blockSize);
            ASSERT_TRUE (h.processor.setSongJson (oneTickLoop (200'000, onePitch, "builtin")));
            h.hostPlays (120.0);
            size_t allocations = 0;
            bool finite = true;

            int midiNoteOns = 0;
            for (int block = 0; block < 200; ++block)
            {
                // Song notes go to the synthesizer here, so any note-on reaching MIDI output fails
                // the test.
                midiNoteOns += (int) noteOnsOf (runCounted (h, blockSize, allocations)).size();
                // Checks every sample of the first two audio channels for NaN or infinity.
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        finite = finite && std::isfinite (h.audio.getSample (channel, i));
            }

            EXPECT_EQ (midiNoteOns, 0) << blockSize;
            EXPECT_EQ (allocations, 0u) << blockSize;
            EXPECT_TRUE (finite) << blockSize;
            // A peak above zero shows the synthesizer actually sounded, so the finiteness check is
            // not just reading silence.
            EXPECT_GT (h.peak(), 0.0f) << blockSize;
        }
}

TEST (ProcessorBound, TheDensestSongsTheEngineWritesAreNeverCut)
{
    // One whole pass of each song, at its own tempo and at 400 bpm, in blocks from
    // 32 to 4096 samples: every note starts once, and every block fits the 2048
    // bytes JUCE's VST3 wrapper reserves for MIDI (9 bytes a message).
    for (const char* name : { "afrobeats-full-everything", "hiphop-full-everything", "house-full-everything" })
    {
        // Golden song messages are read from the source tree; readSongMessage gives the parsed
        // length in ticks and the note list.
        const auto message = goldenSongMessage (juce::File (CZ_SOURCE_DIR), name, "midi");
        SongData song;
        ASSERT_TRUE (readSongMessage (message, song)) << name;
        const auto length = (double) song.core.length;

        // Each song runs at the tempo in its own message and again at 400 bpm.
        for (const double bpm : { (double) juce::JSON::parse (message)["bpm"], 400.0 })
            for (const int blockSize : { 32, 512, 4096 })
            {
                // A fresh processor and fake host for each tempo and block size, with the host
                // playing from ppq 0.
                CadenziumProcessor processor;
                FakePlayHead host;
                host.playing = true;
                host.bpm = bpm;
                host.ppq = 0.0;
                processor.setPlayHead (&host);
                processor.prepareToPlay (ProcessorHarness::rate, blockSize);
                ASSERT_TRUE (processor.setSongJson (message));

                juce::AudioBuffer<float> audio (2, blockSize);
                juce::MidiBuffer midi;
                // 480 ticks a beat, so at 120 bpm the song moves 960 ticks a second, divided by
                // the sample rate.
                const double ticksPerSample = bpm / 60.0 * 480.0 / ProcessorHarness::rate;
                int noteOns = 0, mostEvents = 0;

                // Runs blocks until the first sample of a block reaches the song's length, which
                // is one whole pass.
                for (int64_t block = 0; block * blockSize * ticksPerSample < length; ++block)
                {
                    midi.clear();
                    processor.processBlock (audio, midi);
                    *host.ppq += blockSize * bpm / 60.0 / ProcessorHarness::rate;
                    mostEvents = std::max (mostEvents, midi.getNumEvents());

                    // A note of the next pass lands within a sample of the song's end.
                    for (const auto m : midi)
                        noteOns += (m.data[0] & 0xF0) == 0x90 && (double) (block * blockSize + m.samplePosition) * ticksPerSample < length - 0.5 ? 1 : 0;
                }

                const auto where = std::string (name) + " at " + std::to_string (bpm) + " bpm in blocks of " + std::to_string (blockSize);
                // Every note of the song starts exactly once in the pass: none cut, none doubled.
                EXPECT_EQ (noteOns, (int) song.core.notes.size()) << where;
                EXPECT_LE (mostEvents * 9, 2048) << where;
            }
    }
}
