#include "song/SongMessage.h"

#include "song/JsonReading.h"

#include <algorithm>

namespace
{
constexpr int64_t longestSong = 1'966'080; // 1024 bars of 1920 ticks
constexpr size_t maxSongNotes = 200'000;

using namespace JsonValues;

/** Appends the notes of one part; a note is [t, d, n, v], and further items are ignored. */
void parseNotes (SongData& song, const juce::var& value, int32_t slot)
{
    const auto* list = value.getArray();

    if (list == nullptr)
        return;

    for (const auto& element : *list)
    {
        const auto* items = element.getArray();

        if (items == nullptr || items->size() < 4)
            continue;

        const SongNote note { toInt64 (items->getReference (0)), toInt64 (items->getReference (1)),
                              toInt32 (items->getReference (2)), toInt32 (items->getReference (3)), slot };

        if (note.tick < 0 || note.tick >= song.core.length || note.note < 0 || note.note > 127)
            continue;

        // Parts later in the list lose their notes first.
        if (song.core.notes.size() >= maxSongNotes)
            return;

        song.core.notes.push_back (note);
    }
}

float clampedFactor (const juce::var& part, const char* key, float lowest, float highest)
{
    if (! has (part, key))
        return 1.0f;

    return (float) std::clamp (toDouble (get (part, key)), (double) lowest, (double) highest);
}

/** Version 2: up to 16 part objects, each with its channel, preview settings and notes. */
void parseParts (SongData& song, const juce::Array<juce::var>& parts)
{
    for (int32_t i = 0; i < song.core.partCount; ++i)
    {
        const auto& part = parts.getReference (i);
        const auto slot = (size_t) i;
        const bool previewed = has (part, "preview") ? toBool (get (part, "preview")) : true;

        song.core.channel[slot] = std::clamp (toInt32 (get (part, "ch")), 1, 16);
        song.core.muted[slot] = toBool (get (part, "muted"));
        song.sound[slot] = previewed ? soundFromName (get (part, "sound").toString()) : SoundKinds::silent;
        song.level[slot] = clampedFactor (part, "level", 0.0f, 2.0f);
        song.bright[slot] = clampedFactor (part, "bright", 0.25f, 4.0f);
        song.release[slot] = clampedFactor (part, "rel", 0.25f, 4.0f);
        parseNotes (song, get (part, "notes"), i);
    }
}

/** The first release's form: drums, bass, chords and melody on channels 10, 1, 2
    and 3, MIDI out, following the host; no sounds and no keyboard-play table. */
void parseFirstReleaseForm (SongData& song, const juce::var& message)
{
    const auto muted = get (message, "muted");

    if (const auto* flags = muted.getArray())
        for (int i = 0; i < std::min (flags->size(), 4); ++i)
            song.core.muted[(size_t) i] = toBool (flags->getReference (i));

    song.core.partCount = 4;
    song.core.channel[0] = 10;
    song.core.channel[1] = 1;
    song.core.channel[2] = 2;
    song.core.channel[3] = 3;

    const auto notes = get (message, "notes");
    const char* kinds[] = { "drums", "bass", "chords", "melody" };

    for (int32_t i = 0; i < 4; ++i)
        parseNotes (song, get (notes, kinds[i]), i);

    song.builtin = false;
    song.follow = true;
}
} // namespace

bool readSongMessage (const juce::String& text, SongData& song)
{
    return readParsedSongMessage (parseJsonSafely (text, songJsonBounds), song);
}

bool readParsedSongMessage (const juce::var& message, SongData& song)
{
    if (! isObject (message))
        return false;

    song = SongData {};
    song.core.length = toInt64 (get (message, "len"));

    if (song.core.length < 1 || song.core.length > longestSong)
        return false;

    const auto parts = get (message, "parts");

    if (const auto* partList = parts.getArray())
    {
        if (partList->isEmpty())
            return false;

        song.core.partCount = std::min (partList->size(), (int) SongCore::maxParts);
        parseParts (song, *partList);
        song.builtin = get (message, "out").toString() == "builtin";

        // A "keys" value that is not an object leaves keyboard play off.
        if (has (message, "keys"))
            parseKeyMap (get (message, "keys"), song.keyMap);

        song.follow = toBool (get (message, "follow"));
    }
    else
    {
        parseFirstReleaseForm (song, message);
    }

    song.finalize();
    return true;
}
