#include "processor/MidiOutList.h"

#include <algorithm>
#include <cstring>

MidiOutList::MidiOutList()
{
    events.reserve ((size_t) capacity);
}

void MidiOutList::clear() noexcept
{
    events.clear();
}

bool MidiOutList::add (int32_t sampleOffset, uint8_t status, uint8_t data1, uint8_t data2) noexcept
{
    if (events.size() >= (size_t) capacity)
        return false;

    events.push_back ({ sampleOffset, (int32_t) events.size(), { status, data1, data2 } });
    return true;
}

void MidiOutList::writeTo (juce::MidiBuffer& midi)
{
    // The sequence number makes the order total, so an unstable sort (which does not
    // allocate) keeps messages at equal offsets in the order they were added.
    std::sort (events.begin(), events.end(), [] (const Event& a, const Event& b) {
        return a.sampleOffset != b.sampleOffset ? a.sampleOffset < b.sampleOffset : a.sequence < b.sequence;
    });

    // MidiBuffer's own layout (JUCE 7): per message its sample position (32 bits),
    // its size in bytes (16 bits) and its bytes, messages in time order.
    constexpr size_t headerSize = sizeof (int32_t) + sizeof (uint16_t);
    constexpr size_t eventSize = headerSize + sizeof (Event::bytes);
    // Cleared first: shrinking the array would give its storage back, growing it from
    // empty takes the room it already has.
    midi.clear();
    midi.data.resize ((int) (events.size() * eventSize));
    auto* d = midi.data.begin();

    for (const auto& event : events)
    {
        juce::writeUnaligned<int32_t> (d, event.sampleOffset);
        juce::writeUnaligned<uint16_t> (d + sizeof (int32_t), (uint16_t) sizeof (Event::bytes));
        std::memcpy (d + headerSize, event.bytes, sizeof (Event::bytes));
        d += eventSize;
    }
}
