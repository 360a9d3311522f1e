#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Deepest nesting of objects and arrays that outside text may have. Real
    messages use about seven levels; JUCE's parser recurses once per level. */
constexpr int maxJsonDepth = 256;

/** Parses outside text with JUCE's JSON parser, guarded against the inputs that
    parser cannot take safely. Gives a void var when the text is not JSON, is not
    valid UTF-8 or nests deeper than maxJsonDepth. Numbers too long for JUCE's
    readers are handed to it in an equivalent short spelling. */
juce::var parseJsonSafely (const juce::String& text);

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
