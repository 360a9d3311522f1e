#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Song k of a stream of test songs: its notes all share one number, and that
    number decides the two channels its parts play on, so a note heard on any
    other channel would mean a song put together from two messages. Songs come in
    pairs of the same notes (the second keeps sounding notes) and every tenth
    pair sounds through the synthesizer. */
juce::String streamSong (int k)
{
    const int pair = k / 2;
    const int note = 30 + pair % 60;
    const int channel = 1 + (note % 7) * 2;
    std::vector<PartSpec> parts { { channel, {}, "piano" }, { channel + 1, {}, "bass" } };
    for (int tick = 0; tick < 1920; tick += 40 + pair % 17)
    {
        parts[0].notes.push_back ({ tick, 30 + tick % 200, note, 100 });
        parts[1].notes.push_back ({ tick + 5, 300, note, 90 });
    }

    SongOptions options;
    options.length = 1920;
    options.out = (pair / 10) % 2 == 1 ? "builtin" : "midi";
    options.keys = testKeys;
    options.bpm = 90.0 + k % 3; // a tempo change alone keeps the hash
    return songMessage (parts, options);
}

/** What the MIDI output did to each channel and note, counted without allocating. */
struct NoteLedger
{
    int sounding[16][128] {};
    int notesHeard = 0;
    int strayNotes = 0;
    int negativeCounts = 0;

    void add (const juce::MidiBuffer& midi) noexcept
    {
        for (const auto message : midi)
        {
            const int status = message.data[0] & 0xF0;
            const int channel = (message.data[0] & 0x0F) + 1;
            const int note = message.data[1];
            if (status == 0x90)
            {
                const int expected = 1 + (note % 7) * 2;
                strayNotes += (channel == expected || channel == expected + 1) ? 0 : 1;
                ++sounding[channel - 1][note];
                ++notesHeard;
            }
            else if (status == 0x80 && --sounding[channel - 1][note] < 0)
            {
                ++negativeCounts;
                sounding[channel - 1][note] = 0;
            }
        }
    }

    int stillSounding() const noexcept
    {
        int total = 0;
        for (const auto& channel : sounding)
            for (const int count : channel)
                total += count;
        return total;
    }
};
} // namespace

TEST (ProcessorRealtime, ProcessBlockNeitherAllocatesNorFrees)
{
    ProcessorHarness h;
    h.audio.setSize (2, 512);
    juce::MidiBuffer input;
    input.ensureSize (4096);
    size_t allocations = 0, frees = 0;

    for (int block = 0; block < 3000; ++block)
    {
        // Message-side work between blocks: songs (switching outputs), keys, transports.
        if (block % 50 == 0)
        {
            ASSERT_TRUE (h.processor.setSongJson (streamSong (block / 50)));
        }
        if (block % 70 == 0)
            h.processor.setKeysJson (block % 140 == 0 ? juce::String (testKeys) : "{\"on\":false}");
        if (block % 5 == 0)
            h.processor.pushLiveEvent (block % 15 == 0 ? 2 : block % 10 == 0 ? 1 : 0, block % 2 == 0, 1 + block % 16, 48 + block % 20, 100);
        if (block % 400 == 0)
            h.processor.setTransport (block % 800 == 0, block * 3.0);
        if (block % 300 == 150)
            h.hostPlays (100.0 + block % 40, block * 0.01);
        if (block % 300 == 0)
            h.host.playing = false;
        h.processor.learnMode = block % 500 > 450;

        input.clear();
        for (int i = 0; i < 6; ++i)
        {
            const juce::uint8 bytes[] = { (juce::uint8) ((i % 3 == 2 ? 0x80 : 0x90) + i), (juce::uint8) (48 + (block + i) % 30), 90 };
            input.addEvent (bytes, 3, i * 80);
        }
        if (block % 97 == 0)
        {
            const juce::uint8 allOff[] = { 0xB0, 123, 0 };
            input.addEvent (allOff, 3, 300);
        }
        h.midi.clear();
        h.midi.addEvents (input, 0, -1, 0);

        const AllocationCounter counter;
        h.processor.processBlock (h.audio, h.midi);
        allocations += counter.allocations();
        frees += counter.deallocations();

        if (h.host.playing)
            *h.host.ppq += 512 * *h.host.bpm / 60.0 / ProcessorHarness::rate;
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
}

TEST (ProcessorRealtime, ThousandsOfSongsHandedOverDuringPlayLeaveWholeSongsNoHangingNoteAndNoLeak)
{
    // What lives for good once made (JUCE's pool of identifiers for the parser's key
    // names, tables built on first use) is made before counting.
    {
        CadenziumProcessor warmUp;
        warmUp.prepareToPlay (48000.0, 256);
        warmUp.setSongJson (streamSong (0));
    }

    std::atomic<CadenziumProcessor*> shared { nullptr };
    std::atomic<bool> sending { true };
    NoteLedger ledger;
    size_t audioAllocations = 0, audioFrees = 0;
    int blocks = 0;

    std::thread audio ([&] {
        while (shared.load() == nullptr)
            std::this_thread::yield();
        auto& processor = *shared.load();

        const AllocationCounter counter;
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (64 * 1024);

        auto runBlock = [&] {
            midi.clear();
            processor.processBlock (buffer, midi);
            ledger.add (midi);
            ++blocks;
        };

        while (sending.load())
            runBlock();
        runBlock(); // takes the last song
        processor.setTransport (false, 0.0);
        runBlock();

        audioAllocations = counter.allocations();
        audioFrees = counter.deallocations();
    });

    const AllocationCounter messageSide;
    {
        CadenziumProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        processor.setTransport (true, 0.0);
        shared = &processor;

        for (int k = 0; k < 4000; ++k)
            EXPECT_TRUE (processor.setSongJson (streamSong (k)));
        sending = false;
        audio.join();
    }

    EXPECT_GT (blocks, 100);
    EXPECT_GT (ledger.notesHeard, 1000);
    EXPECT_EQ (ledger.strayNotes, 0);
    EXPECT_EQ (ledger.negativeCounts, 0);
    EXPECT_EQ (ledger.stillSounding(), 0);
    EXPECT_EQ (audioAllocations, 0u);
    EXPECT_EQ (audioFrees, 0u);
    EXPECT_LE (messageSide.allocations(), messageSide.deallocations());
}

TEST (ProcessorRealtime, ASongRestoredWhileThePageSendsOneLeavesTextSongAndKeysFromOneMessage)
{
    // Song a plays note 40 and key 60 gives note 80; song b plays 41 and gives 81.
    const auto song = [] (int note) {
        SongOptions options;
        options.keys = "{\"on\":true,\"keys\":[[60,3," + juce::String (note + 40) + "]]}";
        return songMessage ({ { 1, { { 0, 100, note, 100 } } } }, options);
    };
    const auto a = song (40), b = song (41);
    juce::MemoryBlock savedB;
    {
        CadenziumProcessor source;
        source.setSongJson (b);
        source.getStateInformation (savedB);
    }

    // The page and the host each send their song in every round, released at the
    // same moment by a spinning start line.
    constexpr int rounds = 2000;
    ProcessorHarness h;
    std::atomic<int> round { 0 }, finished { 0 };
    const auto sender = [&] (auto send) {
        return std::thread ([&round, &finished, send] {
            for (int r = 1; r <= rounds; ++r)
            {
                while (round.load() != r) {}
                send();
                ++finished;
            }
        });
    };
    auto page = sender ([&] { h.processor.setSongJson (a); });
    auto host = sender ([&] { h.processor.setStateInformation (savedB.getData(), (int) savedB.getSize()); });

    int mixed = 0;
    for (int r = 1; r <= rounds; ++r)
    {
        round = r;
        while (finished.load() != 2 * r) {}

        const int textNote = h.processor.getSongJson() == a ? 40 : 41;
        h.processor.setTransport (true, 0.0);
        h.processor.pushLiveEvent (2, false, 0, 0, 0);
        h.processor.pushLiveEvent (0, true, 0, 60, 100);
        const auto played = noteOnsOf (h.run (64));
        h.processor.setTransport (false, 0.0);
        h.run (64);
        mixed += played == std::vector<MidiEvent> { noteOn (0, 1, textNote, 100), noteOn (0, 3, textNote + 40, 100) } ? 0 : 1;
    }
    page.join();
    host.join();
    EXPECT_EQ (mixed, 0);
}
