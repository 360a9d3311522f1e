// Song data timings: reading the largest song message the reader accepts, and
// the song player's cost per audio block. Prints its numbers; asserts nothing.
#include "PluginProcessor.h"
#include "SongPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** A version 2 message of 16 parts holding 200,000 notes together over 1024 bars. */
std::string largestMessage()
{
    constexpr int parts = 16, notesPerPart = 12'500, length = 1'966'080;
    uint32_t seed = 1;
    const auto next = [&seed] (uint32_t range) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % range; };

    std::string text = R"({"v":2,"len":1966080,"bpm":120,"out":"midi","follow":true,"title":"Bench","parts":[)";

    for (int p = 0; p < parts; ++p)
    {
        text += (p > 0 ? "," : "");
        text += R"({"ch":)" + std::to_string (p + 1) + R"(,"role":"keys","name":"Part","sound":"piano","level":1,"bright":1,"rel":1,"preview":true,"muted":false,"notes":[)";

        for (int n = 0; n < notesPerPart; ++n)
        {
            const auto tick = (int64_t) n * (length / notesPerPart) + next (60);
            text += (n > 0 ? ",[" : "[") + std::to_string (tick) + "," + std::to_string (60 + next (900)) + ","
                  + std::to_string (36 + next (60)) + "," + std::to_string (1 + next (127)) + "]";
        }

        text += "]}";
    }

    return text + R"(],"keys":{"on":true,"keys":[[48,2,57,60,64]]},"ui":null})";
}

void benchParse (const juce::String& message)
{
    std::vector<double> times;
    SongData song;

    for (int run = 0; run < 7; ++run)
    {
        const auto start = Clock::now();
        const bool accepted = CadenziumProcessor::parseSong (message, song);
        times.push_back (millisecondsSince (start));

        if (! accepted || song.core.notes.size() != 200'000)
            std::printf ("  unexpected: the message was not read whole\n");
    }

    std::vector<double> bare;

    for (int run = 0; run < 7; ++run)
    {
        const auto start = Clock::now();
        juce::var parsed;
        juce::JSON::parse (message, parsed);
        bare.push_back (millisecondsSince (start));
    }

    std::sort (times.begin(), times.end());
    std::sort (bare.begin(), bare.end());
    std::printf ("parseSong, 16 parts, 200,000 notes, %.1f MB of text:\n", message.getNumBytesAsUTF8() / 1.0e6);
    std::printf ("  median %.1f ms, best %.1f ms (of which JUCE's JSON parser alone: median %.1f ms)\n",
                 times[times.size() / 2], times.front(), bare[bare.size() / 2]);
}

struct CountingCallback
{
    long events = 0;
    void operator() (int, bool, int, int, int) noexcept { ++events; }
};

/** Plays the core block after block from tick 0 and reports the cost per block. */
void benchPlayer (const char* name, SongCore core, double sampleRate, double bpm, int blockSize, int blocks)
{
    SongPlayer player;
    player.core = std::move (core);
    const auto ticksPerSample = bpm / 60.0 * 480.0 / sampleRate;

    CountingCallback callback;
    std::vector<double> micros;
    double position = 0.0;

    for (int b = 0; b < blocks; ++b)
    {
        const auto blockStart = Clock::now();
        player.renderWindow (position, ticksPerSample, blockSize, callback);
        micros.push_back (millisecondsSince (blockStart) * 1000.0);
        position += blockSize * ticksPerSample;
    }

    double total = 0.0;

    for (auto m : micros)
        total += m;

    std::sort (micros.begin(), micros.end());
    std::printf ("%s\n  %d blocks of %d samples at %.0f Hz, %.0f bpm (a block lasts %.1f ms), %.1f events per block:\n"
                 "  mean %.2f us, median %.2f us, 99.9th percentile %.1f us per block\n",
                 name, blocks, blockSize, sampleRate, bpm, blockSize / sampleRate * 1000.0, (double) callback.events / blocks,
                 total / blocks, micros[micros.size() / 2], micros[micros.size() * 999 / 1000]);
}

/** 16 parts, each a three-note chord on every sixteenth step, for 8 bars. */
SongCore denseSong()
{
    SongData song;
    song.core.length = 8 * 1920;
    song.core.partCount = 16;

    for (int64_t tick = 0; tick < song.core.length; tick += 120)
        for (int32_t part = 0; part < 16; ++part)
            for (int32_t voice = 0; voice < 3; ++voice)
                song.core.notes.push_back ({ tick, 100, 48 + part + 4 * voice, 100, part });

    song.finalize();
    return std::move (song.core);
}

SongCore crowdAtTickZero (int64_t length)
{
    SongCore core;
    core.length = length;
    core.partCount = 16;

    for (int i = 0; i < 200'000; ++i)
        core.notes.push_back ({ 0, 1'000'000, i % 128, 100, (i / 128) % 16 });

    return core;
}
} // namespace

int main()
{
    const juce::String message (largestMessage());
    benchParse (message);

    SongData song;
    CadenziumProcessor::parseSong (message, song);
    benchPlayer ("Song player, the largest message (1024 bars, 200,000 notes):", std::move (song.core), 44100.0, 120.0, 512, 100'000);

    benchPlayer ("Song player, a dense song (16 parts, a chord on every sixteenth, 8 bars):", denseSong(), 44100.0, 120.0, 512, 20'000);
    benchPlayer ("Song player, a crafted one-tick song with 200,000 notes at tick 0:", crowdAtTickZero (1), 44100.0, 120.0, 512, 200);
    benchPlayer ("Song player, the same in large blocks at 400 bpm:", crowdAtTickZero (1), 44100.0, 400.0, 4096, 50);
    return 0;
}
