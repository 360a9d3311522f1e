#pragma once

#include "processor/Handover.h"
#include "processor/LiveEventQueue.h"
#include "processor/LiveKeys.h"
#include "processor/MidiOutList.h"
#include "song/KeyMap.h"
#include "song/SongData.h"
#include "song/SongPlayer.h"
#include "synth/PreviewSynth.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

/** One keyboard event collected from a block's MIDI input. */
struct MidiInEvent
{
    int32_t samplePos = 0; // as the host gave it
    bool on = false;
    int32_t note = 0;      // 0 to 127, or -1 for all notes off
    int32_t velocity = 0;  // 0 for an off event
};

/** The plug-in's audio processor: one stereo output named "Output", no input,
    MIDI in and out, no parameters of its own. It holds the current song, plays it
    with the host's transport or its own preview transport, as MIDI on each part's
    channel or through the preview synthesizer, plays keys from a MIDI keyboard and
    the screen, and saves the last accepted song message with the project.

    The message thread builds songs and keyboard-play tables and hands them over;
    the audio thread never waits, allocates or frees. */
class CadenziumProcessor : public juce::AudioProcessor
{
public:
    CadenziumProcessor();
    ~CadenziumProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Reads a song message into song (readSongMessage): false refuses it. */
    static bool parseSong (const juce::String& text, SongData& song);

    /** Message side: takes a song message. On acceptance the song, its tempo (when
        20 to 400), its keyboard-play table and the saved text all change to it;
        a refused message changes nothing. */
    bool setSongJson (const juce::String& text);

    /** Message side: takes a keyboard-play table alone (not saved with the project). */
    bool setKeysJson (const juce::String& text);

    /** Message side: starts the preview transport at tick (0 when not above 0), or stops it. */
    void setTransport (bool on, double tick);

    /** Message side: queues a screen key (kind 0), a direct note (kind 1) or a
        release of everything the screen holds (kind 2); dropped when its note is
        outside 0 to 127 (kinds 0 and 1) or the queue is full. */
    void pushLiveEvent (int kind, bool on, int channel, int note, int velocity);

    /** The last accepted song message, exactly as received; empty when none. */
    juce::String getSongJson() const;

    // Shared with the editor, each a single atomic written and read one by one.
    std::atomic<bool> learnMode { false };   // pad learning on (editor writes)
    std::atomic<int32_t> learnedNote { -1 }; // the note learned, -1 none (editor takes it)
    std::atomic<double> currentTick { 0.0 }; // play position in ticks, within the song
    std::atomic<double> hostBpm { 0.0 };     // the host's tempo, 0 when it reports none
    std::atomic<bool> currentlyPlaying { false };
    std::atomic<bool> hostPlaying { false };

private:
    static constexpr int maxMidiInEvents = 512;

    /** What the host's play head says about one block. */
    struct HostPosition
    {
        bool playing = false;
        double ppq = 0.0; // quarter notes
        double bpm = 0.0; // 0 = none
    };

    /** The song player's and the live keys' way out: every note through emitNote. */
    struct OutputCallback
    {
        CadenziumProcessor& processor;

        void operator() (int offset, bool on, int channel, int note, int velocity) const noexcept
        {
            processor.emitNote (offset, on, channel, note, velocity);
        }
    };

    // One step each of processBlock, in its order.
    void takeKeyMap() noexcept;
    void collectKeyboardInput (juce::MidiBuffer& midi) noexcept;
    void takeSong() noexcept;
    HostPosition readHostPosition() noexcept;
    void switchOutput() noexcept;
    void runTransport (const HostPosition& host, double ticksPerSample, int numSamples);
    void playLiveEvents() noexcept;
    void playKeyboard (int numSamples) noexcept;
    void renderPreview (juce::AudioBuffer<float>& buffer) noexcept;

    /** The one routing point of every note: the block's MIDI output, or the
        preview synthesizer's event list while the output is built in. */
    void emitNote (int offset, bool on, int channel, int note, int velocity) noexcept;

    SongPlayer player;
    PreviewSynth synth;
    Handover<SongData> songHandover;
    SongData songSettings; // the audio thread's copy of the preview settings, builtin and follow
    juce::CriticalSection messageLock; // one whole song message or table at a time, on the message side
    juce::CriticalSection songLock;    // guards lastSongJson
    juce::String lastSongJson;
    double sampleRate = 44100.0;
    std::atomic<double> songBpm { 120.0 };
    std::atomic<bool> previewPlaying { false };
    std::atomic<double> previewStartTick { -1.0 }; // -1 = no start requested
    double previewPosition = 0.0;
    bool wasPlaying = false;
    bool builtinActive = false;
    SynthEventList synthEvents;
    MidiOutList midiOut; // the block's MIDI output, written to the host's buffer at its end
    KeyMap activeKeyMap {};
    LiveKeys liveKeys;
    Handover<KeyMap> keyMapHandover;
    std::array<MidiInEvent, maxMidiInEvents> midiInEvents {};
    int numMidiInEvents = 0;
    LiveEventQueue liveQueue;
    juce::AudioBuffer<float> renderBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CadenziumProcessor)
};
