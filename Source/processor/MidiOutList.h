#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

/** One block's MIDI output, collected in a list whose room is reserved when it is
    built and written into the host's MidiBuffer once, at the end of the block.

    JUCE's MidiBuffer::addEvent looks for its place from the buffer's start on every
    call, so adding a block's events one by one costs the square of their number;
    sorted here and written in one pass, they cost little more than their bytes. */
class MidiOutList
{
public:
    /** Room for the most a block can send: the song's bound, every counted live
        note ending, the all-notes-off controllers and thousands of key events. */
    static constexpr int capacity = 8192;

    MidiOutList();

    void clear() noexcept;

    /** Appends a 3-byte channel message at a sample offset; answers false, and drops
        the message, when the list is full. */
    bool add (int32_t sampleOffset, uint8_t status, uint8_t data1, uint8_t data2) noexcept;

    int size() const noexcept { return (int) events.size(); }

    /** Replaces the buffer's contents with the list's messages, ordered by sample
        offset and, at equal offsets, in the order they were added: exactly what
        adding them one by one would give. Allocates only when the buffer has less
        room than the messages need. */
    void writeTo (juce::MidiBuffer& midi);

private:
    struct Event
    {
        int32_t sampleOffset;
        int32_t sequence;
        uint8_t bytes[3];
    };

    std::vector<Event> events;
};
