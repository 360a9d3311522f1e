#pragma once

// Offline rendering of the preview synthesizer for tests and benchmarks: events at
// absolute sample positions are cut into blocks and played the way the processor
// plays a block (sorted event list, chunked renders at each event's sample), under
// flush-to-zero.

#include "synth/PreviewSynth.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace SynthSupport
{
struct TimedEvent
{
    int64_t sample = 0; // from the start of the render
    bool on = true;
    int32_t channel = 1;
    int32_t note = 60;
    int32_t velocity = 100;
};

struct Stereo
{
    std::vector<float> left, right;
};

inline std::unique_ptr<PreviewSynth> preparedSynth (double sampleRate)
{
    auto synth = std::make_unique<PreviewSynth>();
    synth->prepareSynth (sampleRate);
    return synth;
}

inline void sortByTime (std::vector<TimedEvent>& events)
{
    std::stable_sort (events.begin(), events.end(), [] (const TimedEvent& a, const TimedEvent& b) { return a.sample < b.sample; });
}

/** Fills out with numSamples samples of output, playing the events (sorted by time) in
    blocks of blockSize samples rendered in chunks of at most chunkSize. Allocates
    nothing itself. */
inline void renderEventsInto (PreviewSynth& synth, const std::vector<TimedEvent>& events, SynthEventList& list,
                              Stereo& out, int64_t numSamples, int blockSize = 512, int chunkSize = 512)
{
    juce::ScopedNoDenormals noDenormals;

    size_t next = 0;
    for (int64_t blockStart = 0; blockStart < numSamples; blockStart += blockSize)
    {
        const int n = (int) std::min<int64_t> (blockSize, numSamples - blockStart);
        list.clear();
        for (; next < events.size() && events[next].sample < blockStart + n; ++next)
        {
            const auto& e = events[next];
            list.add ((int32_t) (e.sample - blockStart), e.on, e.channel, e.note, e.on ? e.velocity : 0);
        }
        list.sortForPlayback();

        int nextEvent = 0;
        for (int done = 0; done < n; done += chunkSize)
        {
            const int chunk = std::min (n - done, chunkSize);
            const auto at = (size_t) (blockStart + done);
            synth.renderChunk (list, nextEvent, done, chunk, out.left.data() + at, out.right.data() + at);
        }
    }
}

/** numSamples samples of output for events in any order. */
inline Stereo renderEvents (PreviewSynth& synth, std::vector<TimedEvent> events, int64_t numSamples,
                            int blockSize = 512, int chunkSize = 512)
{
    sortByTime (events);
    Stereo out { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };
    SynthEventList list;
    renderEventsInto (synth, events, list, out, numSamples, blockSize, chunkSize);
    return out;
}

/** Renders and discards numSamples samples, with no events. */
inline void advance (PreviewSynth& synth, int64_t numSamples)
{
    juce::ScopedNoDenormals noDenormals;
    float left[256], right[256];
    for (int64_t done = 0; done < numSamples; done += 256)
        synth.renderSynth (left, right, (int) std::min<int64_t> (256, numSamples - done));
}

/** A note held from start for length samples. */
inline void addNote (std::vector<TimedEvent>& events, int64_t start, int64_t length, int32_t channel, int32_t note,
                     int32_t velocity = 100)
{
    events.push_back ({ start, true, channel, note, velocity });
    events.push_back ({ start + length, false, channel, note, 0 });
}

// A four-bar phrase at 120 beats per minute over C, Am, F, G, one function per kind of
// part; every drum note the kits know is in the drum pattern.
struct Phrase
{
    double sampleRate = 48000;
    int bars = 4;
    int32_t channel = 1;

    int64_t step() const { return (int64_t) (sampleRate / 8); } // a sixteenth note
    int64_t bar() const { return 16 * step(); }
};

inline void addDrums (std::vector<TimedEvent>& events, const Phrase& p)
{
    for (int b = 0; b < p.bars; ++b)
    {
        const auto hit = [&] (int stepInBar, int note, int velocity) {
            events.push_back ({ b * p.bar() + stepInBar * p.step(), true, p.channel, note, velocity });
            events.push_back ({ b * p.bar() + stepInBar * p.step() + p.step() / 2, false, p.channel, note, 0 });
        };
        for (int s : { 0, 6, 8 })
            hit (s, 36, 120);
        for (int s : { 4, 12 })
            hit (s, b % 2 == 1 && s == 12 ? 39 : 38, 110);
        for (int s = 0; s < 14; s += 2)
            hit (s, 42, s % 4 == 0 ? 100 : 70);
        hit (14, 46, 90);
        if (b == 0)
            hit (0, 49, 110);
        if (b == 1)
        {
            hit (10, 37, 100);
            hit (3, 56, 90);
        }
        if (b >= 2)
            for (int s : { 0, 4, 8, 12 })
                hit (s, 51, 90);
        for (int s : { 7, 11, 15 })
            hit (s, s == 11 ? 64 : 63, 95);
        hit (b % 2 == 0 ? 10 : 9, 44, 80);
        hit (4, 54, 85);
        for (int s = 1; s < 16; s += 4)
            hit (s, b % 2 == 0 ? 70 : 82, 80);
    }
}

inline constexpr int progression[4][3] = { { 60, 64, 67 }, { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 } };

inline void addBass (std::vector<TimedEvent>& events, const Phrase& p)
{
    for (int b = 0; b < p.bars; ++b)
    {
        const int root = progression[b % 4][0] - 24;
        for (const auto& [s, length, note] : { std::tuple { 0, 5, root }, std::tuple { 6, 2, root },
                                               std::tuple { 8, 4, root + 7 }, std::tuple { 12, 3, root + 12 } })
            addNote (events, b * p.bar() + s * p.step(), length * p.step(), p.channel, note, 105);
    }
}

inline void addChords (std::vector<TimedEvent>& events, const Phrase& p)
{
    for (int b = 0; b < p.bars; ++b)
        for (int s : { 0, 10 })
            for (int note : progression[b % 4])
                addNote (events, b * p.bar() + s * p.step(), (s == 0 ? 9 : 5) * p.step(), p.channel, note, 90);
}

inline void addMelody (std::vector<TimedEvent>& events, const Phrase& p)
{
    for (int b = 0; b < p.bars; ++b)
    {
        const auto* chord = progression[b % 4];
        const int line[] = { chord[2] + 12, chord[1] + 12, chord[0] + 12, chord[1] + 12, chord[0] + 14 };
        const int starts[] = { 0, 3, 6, 8, 12 };
        const int lengths[] = { 3, 3, 2, 4, 4 };
        for (size_t i = 0; i < 5; ++i)
            addNote (events, b * p.bar() + starts[i] * p.step(), lengths[i] * p.step(), p.channel, line[i], 100);
    }
}

inline float peakOf (const Stereo& s)
{
    float peak = 0.0f;
    for (const auto* channel : { &s.left, &s.right })
        for (float x : *channel)
            peak = std::max (peak, std::abs (x));
    return peak;
}
} // namespace SynthSupport
