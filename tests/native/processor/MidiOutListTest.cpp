#include "processor/MidiOutList.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
using Message = std::tuple<int, int, int, int>; // sample position, status, data 1, data 2

std::vector<Message> messagesOf (const juce::MidiBuffer& midi)
{
    std::vector<Message> messages;
    for (const auto m : midi)
        messages.emplace_back (m.samplePosition, m.data[0], m.numBytes > 1 ? m.data[1] : -1, m.numBytes > 2 ? m.data[2] : -1);
    return messages;
}
} // namespace

TEST (MidiOutList, WritesWhatAddingEachMessageToTheBufferWouldGive)
{
    // Offsets out of order and repeated, as a block's steps emit them: the song's
    // notes, then screen keys at offset 0, then the keyboard's notes.
    const Message added[] = {
        { 0, 0x80, 60, 0 }, { 0, 0x90, 60, 100 }, { 17, 0x90, 62, 90 }, { 17, 0x80, 64, 0 }, { 511, 0x81, 40, 0 },
        { 0, 0xB0, 123, 0 }, { 0, 0x92, 48, 70 }, { 300, 0x90, 50, 1 }, { 17, 0x93, 70, 127 }, { 299, 0x80, 1, 0 },
    };

    MidiOutList list;
    juce::MidiBuffer expected;
    for (const auto& [offset, status, data1, data2] : added)
    {
        list.add (offset, (uint8_t) status, (uint8_t) data1, (uint8_t) data2);
        const juce::uint8 bytes[] = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
        expected.addEvent (bytes, 3, offset);
    }

    juce::MidiBuffer midi;
    const juce::uint8 input[] = { 0x90, 10, 10 };
    midi.addEvent (input, 3, 5); // what the host handed in is replaced
    list.writeTo (midi);

    EXPECT_EQ (messagesOf (midi), messagesOf (expected));
    EXPECT_EQ (midi.getNumEvents(), 10);
    EXPECT_EQ (midi.getLastEventTime(), 511);

    list.clear();
    list.writeTo (midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST (MidiOutList, WritesIntoTheRoomTheBufferHasWithoutMovingIt)
{
    // JUCE's VST3 wrapper reserves 2048 bytes: 227 messages of 9 bytes.
    juce::MidiBuffer midi;
    midi.ensureSize (2048);
    const auto* storage = midi.data.begin();
    MidiOutList list;

    for (int i = 0; i < 227; ++i)
        list.add (226 - i, 0x90, (uint8_t) (i % 128), 100);
    list.writeTo (midi);

    EXPECT_EQ (midi.getNumEvents(), 227);
    EXPECT_EQ (midi.data.begin(), storage);
    EXPECT_EQ (midi.getFirstEventTime(), 0);
}

TEST (MidiOutList, DropsWhatComesPastItsRoom)
{
    MidiOutList list;
    for (int i = 0; i < MidiOutList::capacity; ++i)
        ASSERT_TRUE (list.add (0, 0x90, 60, 100));

    EXPECT_FALSE (list.add (0, 0x80, 60, 0));
    EXPECT_EQ (list.size(), MidiOutList::capacity);
}
