#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Deepest nesting of objects and arrays that outside text may have. Real
    messages use about seven levels; JUCE's parser recurses once per level. */
constexpr int maxJsonDepth = 256;

/** Longest song message, saved state or keyboard-play table, in UTF-8 bytes.
    The largest legitimate song holds 200,000 notes of at most 27 bytes each
    ("[1966079,1966080,127,127],"), 5.4 MB, and the screen's settings inside it
    may copy them twice more (hand edits, General MIDI drums): 16.2 MB, and room. */
constexpr size_t maxSongJsonBytes = 24u * 1024u * 1024u;

/** Longest page call: room for a 32 MiB Base64 file and the call around it. */
constexpr size_t maxPageCallJsonBytes = 40u * 1024u * 1024u;

/** Most values in one text (objects, arrays, strings, numbers, true, false,
    null; keys not counted): 200,000 notes of five values each, three times
    over, and room. JUCE's parser makes a value for each. */
constexpr int64_t maxJsonValues = 4'000'000;

/** Most keys in one object. JUCE's parser looks every key up among those
    already read, so a wide object costs the square of its keys. The widest
    object a message can hold is the screen's chord overrides: one for each
    half bar of the longest song, 1024 bars. */
constexpr int maxJsonKeysPerObject = 2048;

/** Most keys in the whole text. JUCE keeps every key name in one sorted table
    for the life of the program and inserts each new name into it, so many
    distinct names cost the square of their number. A song message holds a
    few hundred keys, the widest object above and room. */
constexpr int maxJsonKeys = 8192;

/** The size and shape an outside text must keep to reach JUCE's parser; by
    default those of a call from the page. */
struct JsonBounds
{
    size_t maxBytes = maxPageCallJsonBytes;
    int64_t maxValues = maxJsonValues;
    int maxKeysPerObject = maxJsonKeysPerObject;
    int maxKeys = maxJsonKeys;
};

/** The bounds of a song message, a saved state's song or a keyboard-play table:
    a shorter text, the same shape. */
constexpr JsonBounds songJsonBounds { maxSongJsonBytes };

/** Reads every JSON text from outside (song messages, saved states, keyboard-play
    tables, page calls). Accepts exactly standard JSON, what the page's JSON.parse
    accepts: no single quotes, comments, bare words, trailing commas, trailing text,
    control characters in strings, leading zeros or hexadecimal. Gives a void var
    for a text that is not such JSON, is not valid UTF-8, nests deeper than
    maxJsonDepth or passes a bound; JUCE's parser never sees it, so refusing costs
    one pass over the text at most. A text JSON.parse reads but JUCE's values
    cannot hold (an empty key, "\u0000" in a string) is refused too. Numbers too
    long for JUCE's readers are handed to it in an equivalent short spelling.
    Songs and keyboard-play tables are read with songJsonBounds. */
juce::var parseJsonSafely (const juce::String& text, const JsonBounds& bounds = {});

/** The conversions of juce::var, made total: every value converts, huge and
    non-finite numbers saturate instead of overflowing, and objects are told
    apart from arrays. */
namespace JsonValues
{
/** True for a JSON object; false for arrays and everything else. */
bool isObject (const juce::var& value);

/** True when value is an object holding the key, whatever its value (null included). */
bool has (const juce::var& value, const char* key);

/** The key's value, or void when value is not an object or lacks the key. */
juce::var get (const juce::var& value, const char* key);

/** Whole numbers: fractions cut toward zero, text reads as the number it begins
    with, true is 1, everything else 0; out of range saturates. */
int64_t toInt64 (const juce::var& value);
int32_t toInt32 (const juce::var& value);

/** Numbers as numbers, text as the number it begins with, true as 1; a value
    that is not a number (NaN) reads as 0. */
double toDouble (const juce::var& value);

/** Non-zero numbers, objects, arrays, and text that begins with a non-zero
    number or reads "true" or "yes" are true. */
bool toBool (const juce::var& value);
} // namespace JsonValues
