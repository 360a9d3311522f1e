// Block processing speed: how many times faster than real time processBlock runs
// at 48 kHz on one core, with blocks of 64 and 512 samples, for songs the engine
// wrote sent out as MIDI and through the preview synthesizer, and for a song that
// keeps every tone and drum voice busy. Not a test: run it by hand on an
// optimised build.
//
//   build/processor_bench [seconds of audio per case, 20 by default]

#include "PreparedProcessor.h"
#include "helpers/TestSongs.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
constexpr double rate = 48000.0;

std::string note (int tick, int length, int pitch, int velocity)
{
    return "[" + std::to_string (tick) + "," + std::to_string (length) + "," + std::to_string (pitch) + "," + std::to_string (velocity) + "]";
}

std::string part (int channel, const char* sound, const std::string& notes)
{
    return R"({"ch":)" + std::to_string (channel) + R"(,"role":"x","name":"x","sound":")" + sound
         + R"(","level":1,"bright":1,"rel":1,"preview":true,"muted":false,"notes":[)" + notes + "]}";
}

std::string message (const std::string& parts, int bars, const char* out)
{
    return R"({"v":2,"len":)" + std::to_string (bars * 1920) + R"(,"bpm":120,"out":")" + out
         + R"(","follow":true,"title":"Bench","parts":[)" + parts + "]}";
}

/** A song the engine wrote, as the page sends it. */
std::string goldenSong (const char* name, const char* out)
{
    const auto song = goldenSongMessage (juce::File (CZ_SOURCE_DIR), name, out);
    if (song.empty())
    {
        std::fprintf (stderr, "cannot read the golden song %s\n", name);
        std::exit (1);
    }
    return song;
}

/** Fifteen pitched parts, each starting four long notes every beat, and a drum hit
    every 10 ticks: more notes than the 48 tone and 32 drum voices can hold. */
std::string fullPolyphony()
{
    const char* sounds[] = { "808", "synth", "electric", "sub", "piano", "ep", "organ", "pad", "strings", "stab", "guitar", "pluck", "bell", "lead", "soft" };
    std::string parts;
    for (int p = 0; p < 15; ++p)
    {
        std::string notes;
        for (int t = 0; t < 4 * 1920; t += 480)
            for (int k = 0; k < 4; ++k)
                notes += (notes.empty() ? "" : ",") + note (t + p, 1800, 40 + (p * 7 + k * 5 + t / 480) % 48, 100);
        parts += (parts.empty() ? "" : ",") + part (p < 9 ? p + 1 : p + 2, sounds[p], notes);
    }

    const int drumNotes[] = { 36, 37, 38, 39, 42, 46, 49, 51, 54, 63, 70, 82 };
    std::string drums;
    for (int t = 0, i = 0; t < 4 * 1920; t += 10, ++i)
        drums += (drums.empty() ? "" : ",") + note (t, 120, drumNotes[i % 12], 100);

    return message (parts + "," + part (10, "acoustic", drums), 4, "builtin");
}

/** Runs processBlock over seconds of audio with the host playing; answers how many
    times faster than real time it went, in processor time. */
double realTimeMultiple (const std::string& song, int blockSize, double seconds)
{
    CadenziumProcessor processor;
    HostTransport transport;
    prepareWithSong (processor, transport, rate, blockSize, song);

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (64 * 1024);
    const auto blocks = (int64_t) (seconds * rate / blockSize);

    const auto start = std::clock(); // processor time: other programs on the machine do not count
    for (int64_t b = 0; b < blocks; ++b)
    {
        midi.clear();
        processor.processBlock (audio, midi);
        transport.advance (blockSize);
    }
    const double took = (double) (std::clock() - start) / CLOCKS_PER_SEC;
    return (double) blocks * blockSize / rate / took;
}
} // namespace

int main (int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    const juce::ScopedJuceInitialiser_GUI juce;

    struct Case
    {
        const char* name;
        std::string song;
        double target;
    };
    const Case cases[] = {
        { "MIDI out, trap basic", goldenSong ("trap-short-basic", "midi"), 5000.0 },
        { "MIDI out, hip-hop everything", goldenSong ("hiphop-full-everything", "midi"), 5000.0 },
        { "preview, trap basic", goldenSong ("trap-short-basic", "builtin"), 300.0 },
        { "preview, hip-hop everything", goldenSong ("hiphop-full-everything", "builtin"), 0.0 },
        { "preview, full polyphony", fullPolyphony(), 40.0 },
    };

    std::printf ("processBlock at 48 kHz, %.0f s of audio per case: times faster than real time\n", seconds);
    std::printf ("%-30s %12s %12s %10s\n", "case", "64 samples", "512 samples", "target");
    std::printf ("(the engine's golden songs, trap basic: drums, bass, chords, melody; hip-hop: eleven parts)\n");
    for (const auto& c : cases)
    {
        // MIDI output is cheap: run it longer so the clock has something to measure.
        const double length = c.target >= 1000.0 ? seconds * 20.0 : seconds;
        std::printf ("%-30s %12.0f %12.0f %9s\n", c.name, realTimeMultiple (c.song, 64, length), realTimeMultiple (c.song, 512, length),
                     c.target > 0.0 ? (std::to_string ((int) c.target) + "x").c_str() : "-");
    }
    return 0;
}
