/*
 * Each check answers the first rule a keyboard-play table, an accepted song or a played song
 * breaks, or empty text when none is broken. brokenSongRule covers the song's fields, note list
 * and keyboard table. brokenPlayedEvent moves the song into a SongPlayer, renders a fixed set of
 * blocks and then a flush, checking every event those calls emit.
 */
#pragma once

#include "song/SongData.h"
#include "song/SongPlayer.h"

#include <algorithm>
#include <string>

/** What every keyboard-play table guarantees; answers the first broken rule,
    or empty text. */
inline std::string brokenKeyMapRule (const KeyMap& table)
{
    /* All 128 input keys are checked, so unused entries must hold in-range values too. */
    for (size_t input = 0; input < 128; ++input)
    {
        const auto count = table.count[input];

        /* The count is checked before the note loop, so that loop never reads past maxOutputNotes
           entries. */
        if (table.channel[input] > 16 || count > KeyMap::maxOutputNotes)
            return "keyboard-play entry out of range";

        for (size_t i = 0; i < count; ++i)
            if (table.notes[input][i] > 127)
                return "keyboard-play note above 127";
    }

    return {};
}

/** What every accepted song message guarantees; answers the first broken rule,
    or empty text when the record keeps them all. */
inline std::string brokenSongRule (const SongData& song)
{
    const auto& core = song.core;

    if (core.length < 1 || core.length > 1'966'080)
        return "length outside 1..1966080";

    if (core.partCount < 1 || core.partCount > SongCore::maxParts)
        return "part count outside 1..16";

    if (core.notes.size() > 200'000)
        return "more than 200000 notes";

    if (core.hash == 0)
        return "hash 0";

    /* Every one of the maxParts slots is checked, including those past partCount, so unused slots
       must also hold valid channels and levels. */
    for (int i = 0; i < SongCore::maxParts; ++i)
    {
        if (core.channel[(size_t) i] < 1 || core.channel[(size_t) i] > 16)
            return "channel outside 1..16";

        if (song.level[(size_t) i] < 0.0f || song.level[(size_t) i] > 2.0f)
            return "level outside 0..2";

        if (song.bright[(size_t) i] < 0.25f || song.bright[(size_t) i] > 4.0f
            || song.release[(size_t) i] < 0.25f || song.release[(size_t) i] > 4.0f)
            return "tone or release outside 0.25..4";
    }

    for (size_t i = 0; i < core.notes.size(); ++i)
    {
        const auto& n = core.notes[i];

        if (n.tick < 0 || n.tick >= core.length)
            return "note outside the song";

        if (n.note < 0 || n.note > 127)
            return "note number outside 0..127";

        if (n.partIndex < 0 || n.partIndex >= core.partCount)
            return "note of a slot not in use";

        /* Equal ticks pass; only a tick lower than the note before it breaks the order. */
        if (i > 0 && core.notes[i - 1].tick > n.tick)
            return "notes not sorted by tick";
    }

    return brokenKeyMapRule (song.keyMap);
}

/** Plays a few blocks of the song (from the start, across the loop point, after
    a jump far ahead, with tiny and huge tick steps) and answers the first event
    out of range, or empty text. */
inline std::string brokenPlayedEvent (SongCore core)
{
    SongPlayer player;
    /* The length is read before core is moved into the player. */
    const auto length = (double) core.length;
    player.core = std::move (core);
    std::string broken;

    struct Block { double start, ticksPerSample; int numSamples; };
    const Block blocks[] = {
        { 0.0, 0.0218, 512 },        { 11.16, 0.0218, 512 },     { length - 7.0, 1.0, 64 },
        { length + 57.0, 0.5, 1 },   { 1e12, 0.0218, 256 },      { 5.0, 3000.0, 4096 },
        { -100.0, 1.0, 200 },        { length * 3.0 - 1.0, 0.001, 2048 },
    };

    for (const auto& block : blocks)
    {
        player.renderWindow (block.start, block.ticksPerSample, block.numSamples,
                             [&] (int offset, bool on, int channel, int note, int velocity)
                             {
                                 /* For a zero-sample block, offset 0 still counts as inside. */
                                 if (offset < 0 || offset >= std::max (block.numSamples, 1))
                                     broken = "event outside its block";
                                 else if (channel < 1 || channel > 16 || note < 0 || note > 127)
                                     broken = "event on a bad channel or note";
                                 else if (on ? (velocity < 1 || velocity > 127) : velocity != 0)
                                     broken = "event with a bad velocity";
                             });

        /* The callback keeps recording, so a later bad event in the same block overwrites the
           text. The check runs only after each whole block. */
        if (! broken.empty())
            return broken;
    }

    /* A flush may emit only note-offs, all at offset 0. */
    player.flushAll ([&] (int offset, bool on, int, int, int)
                     {
                         if (offset != 0 || on)
                             broken = "flush sent something else than note-offs at offset 0";
                     });
    return broken;
}
