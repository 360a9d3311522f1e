#pragma once

#include "song/SongData.h"

#include <juce_core/juce_core.h>

/** Reads a song message into song, which it first resets. Answers false, and
    the message is refused, only when the text is not a JSON object, "len" is
    outside 1..1,966,080 or "parts" is an empty array; every other defect is
    clamped, defaulted or skipped. Touches nothing but song.

    The processor's parseSong; kept apart from the processor so that it builds
    on juce_core alone. */
bool readSongMessage (const juce::String& text, SongData& song);

/** The same for a message already parsed by parseJsonSafely with songJsonBounds,
    so a caller that reads more of the message ("bpm") parses the text once. */
bool readParsedSongMessage (const juce::var& message, SongData& song);
