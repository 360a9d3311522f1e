#pragma once

#include "synth/DrumVoice.h"
#include "synth/MixBus.h"
#include "synth/PreviewReverb.h"
#include "synth/ToneVoice.h"

#include <array>
#include <cstdint>
#include <vector>

/** A note event for the preview synthesizer within one audio block. */
struct SynthEvent
{
    int32_t sampleOffset = 0; // in the block
    bool on = false;
    int32_t channel = 1;  // MIDI channel 1 to 16 as the producer gave it
    int32_t note = 0;
    int32_t velocity = 0; // 0 for note-offs
    int32_t sequence = 0; // events already in the list when this one was added
};

/** One block's events for the synthesizer. Its room is reserved when it is built, so
    adding never allocates; events past the room are dropped. */
class SynthEventList
{
public:
    static constexpr int capacity = 8192;

    SynthEventList();

    void clear() noexcept;

    /** Appends an event numbered by its place in the list; answers false, and drops
        the event, when the list is full. */
    bool add (int32_t sampleOffset, bool on, int32_t channel, int32_t note, int32_t velocity) noexcept;

    /** Puts the events in playing order: by sample offset, and in the order they
        were added at equal offsets. */
    void sortForPlayback() noexcept;

    int size() const noexcept { return (int) events.size(); }
    bool isEmpty() const noexcept { return events.empty(); }
    const SynthEvent& operator[] (int index) const noexcept { return events[(size_t) index]; }

private:
    std::vector<SynthEvent> events;
};

/** The built-in sounds that let a song be heard without the host's instruments:
    48 tone voices for the pitched sounds, 32 drum voices for the two kits, a small
    stereo reverb on the tone voices, a compressor and a look-ahead limiter.

    prepareSynth runs before any rendering, on the preparing thread; everything else
    runs on the audio thread and never allocates, locks or waits. Render under
    flush-to-zero (the processor switches it on for every block). */
class PreviewSynth
{
public:
    static constexpr int numToneVoices = 48;
    static constexpr int numDrumVoices = 32;
    static constexpr int numChannels = 16;

    // Per-channel settings, index = MIDI channel - 1, written by the processor from the
    // song. Voices keep the brightness and release they took at their note-on.
    std::array<SoundKind, numChannels> soundByChannel {};
    std::array<float, numChannels> levelByChannel = filled (1.0f);   // linear gain
    std::array<float, numChannels> brightByChannel = filled (1.0f);  // cutoff factor
    std::array<float, numChannels> releaseByChannel = filled (1.0f); // release-time factor

    /** Sizes everything for a rate in Hz (at least 8000) and silences every voice, the
        reverb and the limiter; the same events then render the same samples. Allocates. */
    void prepareSynth (double rate);

    /** Writes numSamples samples of output to each pointer. */
    void renderSynth (float* left, float* right, int numSamples) noexcept;

    /** Fades every voice out quickly: tone voices in their preset release limited to
        5 to 120 ms, drum layers in 30 ms. */
    void releaseAllVoices() noexcept;

    /** Starts a tone voice for a pitched sound on a channel (1 to 16) at a linear gain,
        or drops the note when no voice can be had. */
    void toneNoteOn (int32_t channel, int32_t note, float gain, SoundKind kind) noexcept;

    /** Releases every held tone voice of that channel and note. */
    void toneNoteOff (int32_t channel, int32_t note) noexcept;

    /** Starts a drum hit of a General MIDI note at a linear gain; notes the kits do not
        play are ignored. Drum hits always play their whole envelope. */
    void drumNoteOn (int32_t note, float gain, bool acoustic) noexcept;

    /** Plays one event through the channel's sound and level. */
    void playEvent (const SynthEvent& event) noexcept;

    /** Renders samples chunkStart to chunkStart + chunkLength - 1 of a block into
        left[0 ...] and right[0 ...], playing the sorted events from nextEvent on at
        their exact samples; events before the chunk play at its start. Leaves
        nextEvent at the first event after the chunk. */
    void renderChunk (const SynthEventList& events, int& nextEvent, int chunkStart, int chunkLength,
                      float* left, float* right) noexcept;

    /** True while a voice sounds or the tail (reverb and look-ahead) still rings. */
    bool isSounding() const noexcept;

    /** Samples still to render after the last voice ended (2.5 s while voices sound). */
    int32_t getTailSamples() const noexcept { return tailSamples; }

    float getSampleRate() const noexcept { return sampleRate; }
    const ToneVoice& toneVoice (int index) const noexcept { return toneVoices[(size_t) index]; }
    const DrumVoice& drumVoice (int index) const noexcept { return drumVoices[(size_t) index]; }
    const PreviewReverb& getReverb() const noexcept { return reverb; }
    const MixBus& getMixBus() const noexcept { return mixBus; }

private:
    static constexpr int maxPassLength = 256; // samples rendered voice by voice at once

    static constexpr std::array<float, numChannels> filled (float value) noexcept
    {
        std::array<float, numChannels> values {};
        for (auto& v : values)
            v = value;
        return values;
    }

    void renderPass (float* left, float* right, int numSamples) noexcept;
    void renderToneVoicesInto (float* drySum, float* sendSum, int numSamples, int rounded) noexcept;
    void renderDrumVoicesInto (float* drySum, int numSamples, int rounded) noexcept;
    int takeToneVoice() noexcept;
    bool anyVoiceActive() const noexcept;

    float sampleRate = 48000.0f;
    std::array<ToneVoice, numToneVoices> toneVoices {};
    std::array<DrumVoice, numDrumVoices> drumVoices {};
    PreviewReverb reverb;
    MixBus mixBus;
    uint32_t noteCounter = 0; // counts tone and drum note-ons
    int32_t tailSamples = 0;

    std::array<float, maxPassLength> dry {};
    std::array<float, maxPassLength> send {};
    std::array<float, maxPassLength> wetLeft {};
    std::array<float, maxPassLength> wetRight {};
    std::array<std::array<float, maxPassLength>, numToneVoices> toneOutputs {};
    std::array<std::array<float, maxPassLength>, numDrumVoices> drumOutputs {};
};
