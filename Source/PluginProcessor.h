#pragma once

#include "SongData.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's audio processor: one stereo output named "Output", no input,
    MIDI in and out, no parameters of its own. */
class CadenziumProcessor : public juce::AudioProcessor
{
public:
    CadenziumProcessor();

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Reads a song message into song (readSongMessage): false refuses it. */
    static bool parseSong (const juce::String& text, SongData& song);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CadenziumProcessor)
};
