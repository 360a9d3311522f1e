#pragma once

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>
#include <ostream>
#include <vector>

/** One 3-byte MIDI message at a sample offset. */
struct MidiEvent
{
    int offset = 0;
    int status = 0;
    int data1 = 0;
    int data2 = 0;

    bool operator== (const MidiEvent& other) const
    {
        return offset == other.offset && status == other.status && data1 == other.data1 && data2 == other.data2;
    }
};

std::ostream& operator<< (std::ostream& out, const MidiEvent& event);

inline MidiEvent noteOn (int offset, int channel, int note, int velocity) { return { offset, 0x90 + channel - 1, note, velocity }; }
inline MidiEvent noteOff (int offset, int channel, int note) { return { offset, 0x80 + channel - 1, note, 0 }; }
inline MidiEvent controller (int offset, int channel, int number, int value) { return { offset, 0xB0 + channel - 1, number, value }; }

/** Controller 123 on channels 1 to 16 at offset 0, as the processor ends every note. */
std::vector<MidiEvent> allNotesOffOnEveryChannel();

/** A host transport the test moves: answers what its fields say. */
struct FakePlayHead : juce::AudioPlayHead
{
    bool answers = true;
    bool playing = false;
    std::optional<double> ppq;
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override;
};

/** A part of a test song: its channel, its notes [tick, length, note, velocity]
    and its preview sound. */
struct PartSpec
{
    int channel = 1;
    std::vector<std::array<int, 4>> notes;
    juce::String sound = "piano";
    bool muted = false;
};

struct SongOptions
{
    int length = 3840;
    double bpm = 120.0;
    juce::String out = "midi";
    bool follow = true;
    juce::String keys; // the "keys" value as JSON text; none when empty
};

/** A song message in the page's form. */
juce::String songMessage (const std::vector<PartSpec>& parts, const SongOptions& options = {});

/** Keys 48 and 50 play chords on channel 2 and key 60 plays note 60 on channel 3. */
extern const char* const testKeys;

/** A prepared processor on a fake host, and the means to run its blocks. */
struct ProcessorHarness
{
    static constexpr double rate = 48000.0;

    CadenziumProcessor processor;
    FakePlayHead host;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    explicit ProcessorHarness (int blockSize = 512, int outputChannels = 2);

    /** Starts the host's transport at a position in quarter notes. */
    void hostPlays (double bpm, double ppq = 0.0);

    /** Runs one block of numSamples with the given MIDI input; answers its MIDI
        output. A playing host's position moves on by the block's length after it. */
    std::vector<MidiEvent> run (int numSamples, const std::vector<MidiEvent>& input = {});

    /** Runs blocks until at least numSamples have gone; answers all MIDI output
        with offsets counted from the first block's start. */
    std::vector<MidiEvent> runFor (int numSamples, int blockSize = 512);

    /** The largest absolute sample of the last block, over every channel. */
    float peak() const;
};

/** Note-ons only, from a list of MIDI messages. */
std::vector<MidiEvent> noteOnsOf (const std::vector<MidiEvent>& events);
