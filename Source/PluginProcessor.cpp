/*
 * Implements the processor as a silent stereo source: it takes and reports MIDI, clears every
 * audio block, has no editor, offers one unnamed program and stores no state.
 */
#include "PluginProcessor.h"

CadenziumProcessor::CadenziumProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

void CadenziumProcessor::prepareToPlay (double, int) {}
void CadenziumProcessor::releaseResources() {}

bool CadenziumProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only a disabled input with a stereo output passes, matching the single output bus the
    // constructor declares.
    return layouts.getMainInputChannelSet().isDisabled()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void CadenziumProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Every block leaves as silence; the MIDI buffer is passed back as it came.
    buffer.clear();
}

juce::AudioProcessorEditor* CadenziumProcessor::createEditor() { return nullptr; }
bool CadenziumProcessor::hasEditor() const { return false; }

const juce::String CadenziumProcessor::getName() const { return JucePlugin_Name; }
bool CadenziumProcessor::acceptsMidi() const { return true; }
bool CadenziumProcessor::producesMidi() const { return true; }
bool CadenziumProcessor::isMidiEffect() const { return false; }
double CadenziumProcessor::getTailLengthSeconds() const { return 0.0; }

int CadenziumProcessor::getNumPrograms() { return 1; }
int CadenziumProcessor::getCurrentProgram() { return 0; }
void CadenziumProcessor::setCurrentProgram (int) {}
const juce::String CadenziumProcessor::getProgramName (int) { return {}; }
void CadenziumProcessor::changeProgramName (int, const juce::String&) {}

void CadenziumProcessor::getStateInformation (juce::MemoryBlock&) {}
void CadenziumProcessor::setStateInformation (const void*, int) {}

// The JUCE plug-in wrapper calls this to create each instance and takes ownership of it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CadenziumProcessor();
}
