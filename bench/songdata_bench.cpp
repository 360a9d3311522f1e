// Deadlines under any song. The audio thread: processBlock of the real processor
// into a real MidiBuffer (sized as JUCE's VST3 wrapper sizes its own), with the
// host playing, for crafted songs next to the densest song the engine writes;
// the worst and median block as a share of the block's real-time budget. The
// message thread: the largest legitimate song read, and crafted saved states and
// song messages that must be refused at once. Prints its numbers; asserts nothing.
//
//   build/songdata_bench [seconds of audio per crafted measurement, 1 by default]
//   build/songdata_bench message     (the message thread only)
//
// Times are the processor time of the thread that runs the block, so other
// programs on the machine do not count.

#include "PreparedProcessor.h"
#include "helpers/TestSongs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
double threadMilliseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

struct BlockTimes
{
    double medianShare = 0.0, worstShare = 0.0; // of the block's real-time budget
    int mostEvents = 0;                         // MIDI events in one block
};

/** Plays the song block after block with the host's transport running, three
    times over, and times every block. Each block keeps the fastest of its three
    times, so a block another program on the machine slowed down does not count
    as the song's cost, while a block the song makes slow is slow every time. */
BlockTimes timeBlocks (const std::string& song, double rate, int blockSize, double seconds)
{
    const int blocks = std::max (50, (int) (seconds * rate / blockSize));
    std::vector<double> shares ((size_t) blocks, 1.0e300);
    BlockTimes result;

    for (int repeat = 0; repeat < 3; ++repeat)
    {
        CadenziumProcessor processor;
        HostTransport transport;
        prepareWithSong (processor, transport, rate, blockSize, song);

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (2048); // what JUCE's VST3 wrapper reserves

        for (int b = -8; b < blocks; ++b) // the first blocks warm the caches
        {
            midi.clear();
            const auto start = threadMilliseconds();
            processor.processBlock (audio, midi);
            const auto took = threadMilliseconds() - start;
            transport.advance (blockSize);

            if (b >= 0)
            {
                auto& share = shares[(size_t) b];
                share = std::min (share, took / (blockSize * 1000.0 / rate));
                result.mostEvents = std::max (result.mostEvents, midi.getNumEvents());
            }
        }
    }

    std::sort (shares.begin(), shares.end());
    result.medianShare = shares[shares.size() / 2];
    result.worstShare = shares.back();
    return result;
}

void benchAudioThread (double seconds)
{
    struct Case
    {
        const char* name;
        std::string song;
        double seconds;
    };
    // The densest song the engine writes, played whole: 72 bars at 120 bpm.
    const std::string densest = "afrobeats-full-everything";
    const double wholeDensest = 72 * 2.0;
    const Case cases[] = {
        { "one-tick loop, 200,000 notes, distinct pitches, MIDI", oneTickLoop (200'000, false, "midi"), seconds },
        { "one-tick loop, 200,000 notes, one pitch, MIDI", oneTickLoop (200'000, true, "midi"), seconds },
        { "one-tick loop, 100 notes, MIDI", oneTickLoop (100, false, "midi"), seconds },
        { "densest engine song (afrobeats, 11 parts), MIDI", goldenSongMessage (juce::File (CZ_SOURCE_DIR), densest, "midi"), wholeDensest },
        { "one-tick loop, 200,000 notes, distinct pitches, built-in", oneTickLoop (200'000, false, "builtin"), seconds },
        { "one-tick loop, 200,000 notes, one pitch, built-in", oneTickLoop (200'000, true, "builtin"), seconds },
        { "one-tick loop, 100 notes, built-in", oneTickLoop (100, false, "builtin"), seconds },
        { "densest engine song (afrobeats, 11 parts), built-in", goldenSongMessage (juce::File (CZ_SOURCE_DIR), densest, "builtin"), wholeDensest },
    };
    const int sizes[] = { 32, 64, 128, 512, 1024, 2048 };

    std::printf ("processBlock with the host playing at 120 bpm, %.2f s of audio (at least 50 blocks) per cell, the engine's song whole,\n"
                 "each block the fastest of three runs: median / worst block as %% of its real-time budget (target: worst under 25%%),\n"
                 "and the most MIDI events in one block\n\n",
                 seconds);

    for (const auto& c : cases)
    {
        std::printf ("%s\n  %-9s", c.name, "rate");
        for (auto size : sizes)
            std::printf (" %20d", size);
        std::printf ("\n");

        for (double rate : { 44100.0, 48000.0 })
        {
            std::printf ("  %-9.0f", rate);
            for (auto size : sizes)
            {
                const auto t = timeBlocks (c.song, rate, size, c.seconds);
                std::printf (" %7.2f/%7.2f %4d", t.medianShare * 100.0, t.worstShare * 100.0, t.mostEvents);
            }
            std::printf ("\n");
        }
    }
}

/** A version 2 message of 16 parts holding noteCount notes together over 1024 bars. */
std::string bigSong (int noteCount)
{
    constexpr int parts = 16, length = 1'966'080;
    const int notesPerPart = noteCount / parts;
    uint32_t seed = 1;
    const auto next = [&seed] (uint32_t range) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % range; };

    std::string text = R"({"v":2,"len":1966080,"bpm":120,"out":"midi","follow":true,"title":"Bench","parts":[)";
    text.reserve ((size_t) noteCount * 24 + 4096);

    for (int p = 0; p < parts; ++p)
    {
        text += (p > 0 ? "," : "");
        text += R"({"ch":)" + std::to_string (p + 1) + R"(,"role":"keys","name":"Part","sound":"piano","level":1,"bright":1,"rel":1,"preview":true,"muted":false,"notes":[)";

        for (int n = 0; n < notesPerPart; ++n)
        {
            const auto tick = (int64_t) n * (length / notesPerPart) % length + next (60);
            text += (n > 0 ? ",[" : "[") + std::to_string (tick) + "," + std::to_string (60 + next (900)) + ","
                  + std::to_string (36 + next (60)) + "," + std::to_string (1 + next (127)) + "]";
        }

        text += "]}";
    }

    return text + R"(],"keys":{"on":true,"keys":[[48,2,57,60,64]]},"ui":null})";
}

/** An ordinary song whose "ui" holds one object of keyCount keys. */
std::string songWithWideObject (int keyCount)
{
    std::string keys;
    keys.reserve ((size_t) keyCount * 12);

    for (int i = 0; i < keyCount; ++i)
        keys += (i > 0 ? ",\"k" : "\"k") + std::to_string (i) + "\":0";

    return R"({"v":2,"len":1920,"bpm":120,"out":"midi","parts":[{"ch":1,"notes":[[0,480,60,100]]}],"ui":{)" + keys + "}}";
}

juce::MemoryBlock savedStateHolding (const std::string& song)
{
    juce::MemoryBlock state;
    state.append ("CADENZIUM1", 11);
    state.append (song.c_str(), song.size() + 1);
    return state;
}

/** The median of runs of what, in milliseconds of this thread's processor time,
    after one run that is not timed: the first run of a large read also pays for
    the memory the program takes from the system. */
template <typename What>
double medianMilliseconds (int runs, What&& what)
{
    what();
    std::vector<double> times;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = threadMilliseconds();
        what();
        times.push_back (threadMilliseconds() - start);
    }

    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

void benchMessageThread()
{
    std::printf ("\nMessage thread (median of runs, processor time):\n");

    const juce::String largest (bigSong (200'000));
    SongData song;
    const auto parse = medianMilliseconds (7, [&] { CadenziumProcessor::parseSong (largest, song); });
    const auto set = medianMilliseconds (7, [&] { CadenziumProcessor processor; processor.setSongJson (largest); });
    std::printf ("  the largest legitimate song (16 parts, 200,000 notes, %.1f MB): parseSong %.0f ms, setSongJson %.0f ms (%s)\n",
                 largest.getNumBytesAsUTF8() / 1.0e6, parse, set, song.core.notes.size() == 200'000 ? "read whole" : "NOT read whole");

    // A song of about the size wanted, grown by notes (past the 200,000 the reader keeps).
    const auto bytesPerNote = (double) bigSong (16'000).size() / 16'000.0;
    const auto songOfSize = [bytesPerNote] (double megabytes) { return bigSong ((int) (megabytes * 1.0e6 / bytesPerNote)); };

    struct Crafted
    {
        const char* name;
        std::string song;
        bool asSavedState;
    };
    const Crafted crafted[] = {
        { "saved state, one object of 160,000 keys", songWithWideObject (160'000), true },
        { "saved state of 47.8 MB", songOfSize (47.8), true },
        { "czSetSong of 30.9 MB", songOfSize (30.9), false },
    };

    for (const auto& c : crafted)
    {
        const auto state = savedStateHolding (c.song);
        const juce::String text (c.song);
        bool kept = false;
        const auto took = medianMilliseconds (3, [&] {
            CadenziumProcessor processor;
            if (c.asSavedState)
                processor.setStateInformation (state.getData(), (int) state.getSize());
            else
                processor.setSongJson (text);
            kept = processor.getSongJson().isNotEmpty();
        });
        std::printf ("  %-42s (%5.1f MB): %s in %.1f ms (target: refused in under 50 ms)\n", c.name, c.song.size() / 1.0e6,
                     kept ? "accepted" : "refused", took);
    }
}
} // namespace

int main (int argc, char* argv[])
{
    const bool messageOnly = argc > 1 && std::strcmp (argv[1], "message") == 0;
    const double seconds = argc > 1 && ! messageOnly ? std::atof (argv[1]) : 1.0;
    const juce::ScopedJuceInitialiser_GUI juce;

    if (! messageOnly)
        benchAudioThread (seconds);
    benchMessageThread();
    return 0;
}
