#pragma once

// The host's transport as the host check and the benchmarks play it: from bar 1 of
// 4/4 at a fixed tempo, moved on by hand after every block.

#include <juce_audio_basics/juce_audio_basics.h>

struct HostTransport : juce::AudioPlayHead
{
    bool playing = true;
    double bpm = 120.0;
    double ppq = 0.0;
    double sampleRate = 48000.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }

    void advance (int numSamples) { ppq += numSamples * bpm / 60.0 / sampleRate; }
};
