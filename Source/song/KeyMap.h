#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** The keyboard-play table: what each input note plays. A plain value that is
    copied whole; all zero means keyboard play off with no keys. */
struct KeyMap
{
    static constexpr int maxOutputNotes = 6;

    /** When false, no input key is played through the table. */
    bool on = false;
    /** Output channel 1..16 of each input note; 0 = the key does nothing. */
    std::array<uint8_t, 128> channel {};
    /** Output notes of each input note, 0..6. */
    std::array<uint8_t, 128> count {};
    /** The output notes of each input note; the first count[input] are in use. */
    std::array<std::array<uint8_t, maxOutputNotes>, 128> notes {};
};

/** Reads a parsed table {"on": bool, "keys": [[input, channel, note...], ...]}.
    Answers false and leaves table alone when value is not an object; otherwise
    clears the table, reads it skipping bad entries one by one, and answers true. */
bool parseKeyMap (const juce::var& value, KeyMap& table);

/** The same for a table still in text form. */
bool parseKeyMap (const juce::String& text, KeyMap& table);
