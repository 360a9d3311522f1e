/*
 * Turns a keyboard-play table into a KeyMap: the text overload parses with songJsonBounds, the var
 * overload clears the table and hands each "keys" entry to readKeyEntry, which fills that input's
 * channel, count and notes.
 */
#include "song/KeyMap.h"

#include "song/JsonReading.h"

namespace
{
bool isNoteNumber (int32_t value) noexcept { return value >= 0 && value <= 127; }

/** One entry [input, channel, output notes...]; an entry for an input that an
    earlier one set replaces it. */
void readKeyEntry (const juce::var& entry, KeyMap& table)
{
    const auto* items = entry.getArray();

    if (items == nullptr || items->size() < 3)
        return;

    const auto input = JsonValues::toInt32 (items->getReference (0));
    const auto channel = JsonValues::toInt32 (items->getReference (1));

    if (! isNoteNumber (input) || channel < 1 || channel > 16)
        return;

    auto& count = table.count[(size_t) input];
    // Resetting the count makes a repeated input replace the earlier entry's notes instead of
    // appending to them.
    count = 0;

    // Out-of-range notes are skipped without taking a slot; past six notes the rest are dropped.
    // Example: [60, 2, 64, 200, 67] gives notes 64 and 67, count 2.
    for (int i = 2; i < items->size() && count < KeyMap::maxOutputNotes; ++i)
    {
        const auto note = JsonValues::toInt32 (items->getReference (i));

        if (isNoteNumber (note))
            table.notes[(size_t) input][count++] = (uint8_t) note;
    }

    // With no valid note the channel stays 0, so the key does nothing.
    table.channel[(size_t) input] = count > 0 ? (uint8_t) channel : 0;
}
} // namespace

bool parseKeyMap (const juce::var& value, KeyMap& table)
{
    if (! JsonValues::isObject (value))
        return false;

    table = KeyMap {};
    table.on = JsonValues::toBool (JsonValues::get (value, "on"));

    const auto keys = JsonValues::get (value, "keys");

    if (const auto* entries = keys.getArray())
        for (const auto& entry : *entries)
            readKeyEntry (entry, table);

    return true;
}

bool parseKeyMap (const juce::String& text, KeyMap& table)
{
    return parseKeyMap (parseJsonSafely (text, songJsonBounds), table);
}
