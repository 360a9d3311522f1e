/*
 * Drives a real CadenziumProcessor block by block on a FakePlayHead. MIDI input is written into
 * the harness's own buffer, and processBlock leaves its output in that same buffer, which is then
 * copied out as MidiEvents. After each block, a playing host's position is moved on by hand.
 * songMessage builds the page's song JSON as text from PartSpecs and SongOptions, so tests can
 * feed the processor's song reader.
 */
#include "helpers/ProcessorHarness.h"

#include <algorithm>
#include <cmath>

std::ostream& operator<< (std::ostream& out, const MidiEvent& event)
{
    // Only status is printed in hex; std::dec switches the stream back so later numbers print in
    // decimal.
    return out << "{" << event.offset << ", 0x" << std::hex << event.status << std::dec << ", " << event.data1 << ", " << event.data2 << "}";
}

std::vector<MidiEvent> allNotesOffOnEveryChannel()
{
    std::vector<MidiEvent> events;
    // The controller helper maps channel 1..16 to status 0xB0..0xBF.
    for (int channel = 1; channel <= 16; ++channel)
        events.push_back (controller (0, channel, 123, 0));
    return events;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> FakePlayHead::getPosition() const
{
    // A host that does not answer gives an empty Optional, not a position with defaults. A missing
    // ppq or bpm is likewise left unset.
    if (! answers)
        return {};

    PositionInfo info;
    info.setIsPlaying (playing);
    if (ppq.has_value())
        info.setPpqPosition (*ppq);
    if (bpm.has_value())
        info.setBpm (*bpm);
    return info;
}

juce::String songMessage (const std::vector<PartSpec>& parts, const SongOptions& options)
{
    juce::StringArray partTexts;
    for (const auto& part : parts)
    {
        juce::StringArray notes;
        for (const auto& n : part.notes)
            notes.add ("[" + juce::String (n[0]) + "," + juce::String (n[1]) + "," + juce::String (n[2]) + "," + juce::String (n[3]) + "]");

        // Role and name are fixed placeholders, and level, bright and rel are all 1. Each note is
        // written in the order [tick, length, note, velocity].
        partTexts.add ("{\"ch\":" + juce::String (part.channel) + ",\"role\":\"x\",\"name\":\"x\",\"sound\":\"" + part.sound
                       + "\",\"level\":1,\"bright\":1,\"rel\":1,\"preview\":true,\"muted\":" + (part.muted ? "true" : "false")
                       + ",\"notes\":[" + notes.joinIntoString (",") + "]}");
    }

    // The "keys" field appears only when options.keys holds text, and "ui" is always null.
    return "{\"v\":2,\"len\":" + juce::String (options.length) + ",\"bpm\":" + juce::String (options.bpm)
         + ",\"out\":\"" + options.out + "\",\"follow\":" + (options.follow ? "true" : "false")
         + ",\"title\":\"Test\",\"parts\":[" + partTexts.joinIntoString (",") + "]"
         + (options.keys.isEmpty() ? juce::String() : ",\"keys\":" + options.keys) + ",\"ui\":null}";
}

const char* const testKeys = "{\"on\":true,\"keys\":[[48,2,60,64,67],[50,2,62,67,71],[60,3,60]]}";

ProcessorHarness::ProcessorHarness (int blockSize, int outputChannels)
{
    // Only a one-channel request changes the layout. Any other count keeps the processor's default
    // layout.
    if (outputChannels == 1)
        processor.setBusesLayout ({ {}, { juce::AudioChannelSet::mono() } });
    // The play head is attached before prepareToPlay so that preparation already sees the fake
    // host.
    processor.setPlayHead (&host);
    processor.prepareToPlay (rate, blockSize);
    // Storage for 4096 samples is sized up front. Because run resizes with avoidReallocating,
    // blocks up to that length reuse it.
    audio.setSize (outputChannels, 4096);
    midi.ensureSize (256 * 1024);
}

void ProcessorHarness::hostPlays (double bpm, double ppq)
{
    host.playing = true;
    host.bpm = bpm;
    host.ppq = ppq;
}

std::vector<MidiEvent> ProcessorHarness::run (int numSamples, const std::vector<MidiEvent>& input)
{
    // The same buffer carries the input in and the processor's output back.
    midi.clear();
    for (const auto& event : input)
    {
        const juce::uint8 bytes[] = { (juce::uint8) event.status, (juce::uint8) event.data1, (juce::uint8) event.data2 };
        midi.addEvent (bytes, 3, event.offset);
    }

    audio.setSize (audio.getNumChannels(), numSamples, false, false, true);
    processor.processBlock (audio, midi);

    // The position moves on by samples × bpm / 60 / rate quarter notes. For example, 512 samples
    // at 120 bpm and 48000 Hz add 0.02133. A bpm that was never set counts as 120.
    if (host.playing && host.ppq.has_value())
        *host.ppq += numSamples * host.bpm.value_or (120.0) / 60.0 / rate;

    std::vector<MidiEvent> out;
    // Messages shorter than three bytes get their missing data bytes filled with 0.
    for (const auto message : midi)
        out.push_back ({ message.samplePosition, message.data[0], message.numBytes > 1 ? message.data[1] : 0, message.numBytes > 2 ? message.data[2] : 0 });
    return out;
}

std::vector<MidiEvent> ProcessorHarness::runFor (int numSamples, int blockSize)
{
    std::vector<MidiEvent> all;
    // Whole blocks run until done reaches numSamples, so 1000 samples in blocks of 512 play 1024.
    // Each event's offset is shifted by the samples that came before its block.
    for (int done = 0; done < numSamples; done += blockSize)
        for (auto event : run (blockSize))
        {
            event.offset += done;
            all.push_back (event);
        }
    return all;
}

float ProcessorHarness::peak() const
{
    float largest = 0.0f;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        largest = std::max (largest, audio.getMagnitude (channel, 0, audio.getNumSamples()));
    return largest;
}

std::vector<MidiEvent> noteOnsOf (const std::vector<MidiEvent>& events)
{
    std::vector<MidiEvent> ons;
    // Any status with high nibble 0x9 counts, including a note-on with velocity 0.
    std::copy_if (events.begin(), events.end(), std::back_inserter (ons), [] (const MidiEvent& e) { return (e.status & 0xF0) == 0x90; });
    return ons;
}
