// Preview synthesizer speed: how many times faster than real time it renders at
// 48 kHz on one core, for the densest load (every tone and drum voice sounding, the
// reverb on) and for a typical song. Not a test: run it by hand on an optimised build.
//
//   build/synth_bench [densest | typical | with-pad] [seconds of audio, 30 by default]

#include "helpers/SynthSupport.h"

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace SynthSupport;

namespace
{
constexpr double rate = 48000;
constexpr int blockSize = 512;

struct Result
{
    double realTimeMultiple = 0;
    double toneVoices = 0; // average sounding at block ends
    double drumVoices = 0;
};

Result run (PreviewSynth& synth, std::vector<TimedEvent> events, double seconds)
{
    sortByTime (events);
    const auto numSamples = (int64_t) (rate * seconds);
    SynthEventList list;
    std::vector<float> left (blockSize), right (blockSize);
    juce::ScopedNoDenormals noDenormals;

    Result result;
    int64_t blocks = 0;
    size_t next = 0;
    const auto start = std::clock(); // processor time: other programs on the machine do not count
    for (int64_t blockStart = 0; blockStart < numSamples; blockStart += blockSize, ++blocks)
    {
        list.clear();
        for (; next < events.size() && events[next].sample < blockStart + blockSize; ++next)
        {
            const auto& e = events[next];
            list.add ((int32_t) (e.sample - blockStart), e.on, e.channel, e.note, e.on ? e.velocity : 0);
        }
        list.sortForPlayback();
        int nextEvent = 0;
        synth.renderChunk (list, nextEvent, 0, blockSize, left.data(), right.data());

        for (int i = 0; i < PreviewSynth::numToneVoices; ++i)
            result.toneVoices += synth.toneVoice (i).active ? 1 : 0;
        for (int i = 0; i < PreviewSynth::numDrumVoices; ++i)
            result.drumVoices += synth.drumVoice (i).active ? 1 : 0;
    }
    const double took = (double) (std::clock() - start) / CLOCKS_PER_SEC;

    result.realTimeMultiple = seconds / took;
    result.toneVoices /= (double) blocks;
    result.drumVoices /= (double) blocks;
    return result;
}

/** Every tone voice busy with all seventeen pitched sounds across fifteen channels, and
    a drum hit every 5 ms so all 32 drum voices always sound. */
std::vector<TimedEvent> densest (PreviewSynth& synth, double seconds)
{
    for (size_t c = 0; c < 16; ++c)
        synth.soundByChannel[c] = c == 9 ? SoundKinds::electronicDrums : (SoundKind) (3 + (c < 9 ? c : c - 1) % 17);
    synth.soundByChannel[15] = 19;
    synth.releaseByChannel.fill (4.0f); // long releases keep the released voices sounding

    std::vector<TimedEvent> events;
    const auto samples = (int64_t) (rate * seconds);
    const int64_t every = (int64_t) (rate * 0.05);
    for (int64_t t = 0, i = 0; t < samples; t += every, ++i)
    {
        const auto channel = (int32_t) (i % 15 < 9 ? 1 + i % 15 : 2 + i % 15);
        addNote (events, t, every * 36, channel, (int32_t) (36 + (i * 5) % 48), 100);
    }
    const int kit[] = { 38, 39, 49, 36, 46, 51, 38, 42 };
    for (int64_t t = 0, i = 0; t < samples; t += (int64_t) (rate * 0.005), ++i)
        events.push_back ({ t, true, 10, kit[i % 8], 110 });
    return events;
}

/** The parts every song has: drums, 808 bass, piano chords and a lead melody; with
    withPad, also a pad holding each bar's chord. */
std::vector<TimedEvent> song (PreviewSynth& synth, double seconds, bool withPad)
{
    synth.soundByChannel[9] = SoundKinds::electronicDrums;
    synth.soundByChannel[0] = 3;  // 808
    synth.soundByChannel[1] = 6;  // piano
    synth.soundByChannel[2] = 12; // lead
    synth.soundByChannel[4] = 8;  // pad

    std::vector<TimedEvent> events;
    const int bars = (int) (seconds / 2);
    addDrums (events, { rate, bars, 10 });
    addBass (events, { rate, bars, 1 });
    addChords (events, { rate, bars, 2 });
    addMelody (events, { rate, bars, 3 });
    if (withPad)
        for (int b = 0; b < bars; ++b)
            for (int note : progression[b % 4])
                addNote (events, (int64_t) (b * 2 * rate), (int64_t) (2 * rate), 5, note - 12, 80);
    return events;
}

using Load = std::vector<TimedEvent> (*) (PreviewSynth&, double);

/** The best of a few runs: other programs on the machine only ever slow a run down. */
void report (const char* name, Load load, double seconds)
{
    Result best;
    for (int run = 0; run < 3; ++run)
    {
        PreviewSynth synth;
        synth.prepareSynth (rate);
        const auto events = load (synth, seconds);
        const auto r = ::run (synth, events, seconds);
        if (r.realTimeMultiple > best.realTimeMultiple)
            best = r;
    }
    std::printf ("%-12s %6.1fx real time (tone voices %.1f, drum voices %.1f sounding on average)\n", name,
                 best.realTimeMultiple, best.toneVoices, best.drumVoices);
}
} // namespace

int main (int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const double seconds = argc > 2 ? std::max (2.0, std::atof (argv[2])) : 30.0;

    if (only.empty() || only == "densest")
        report ("densest", densest, seconds);
    if (only.empty() || only == "typical")
        report ("typical", [] (PreviewSynth& synth, double s) { return song (synth, s, false); }, seconds);
    if (only.empty() || only == "with-pad")
        report ("with pad", [] (PreviewSynth& synth, double s) { return song (synth, s, true); }, seconds);
    return 0;
}
