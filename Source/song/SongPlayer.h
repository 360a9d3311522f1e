#pragma once

#include "song/SongData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

/** A note-off the player still owes, on its time line (never wrapped into the song). */
struct PendingNoteOff
{
    double tick = 0.0;
    int32_t channel = 0;
    int32_t note = 0;
};

/** Turns the song's notes into note-on and note-off events one audio block at a
    time, playing the song over and over end to end. Audio thread only.

    Events go out through a NoteCallback: any callable taking (int sampleOffset,
    bool on, int channel, int note, int velocity); note-offs carry velocity 0.
    The callbacks are plain functors so that nothing on the audio path can
    allocate. */
struct SongPlayer
{
    /** The most note-offs owed at once: a note that would owe one more does not
        start. The densest song the engine writes keeps at most 23 notes sounding,
        and sixteen parts holding six-note chords 96; it is also the room reserved,
        so the list never grows. */
    static constexpr size_t maxOwedNoteOffs = 128;

    /** One block's bound, whatever the song: note events (note-ons and note-offs
        together) and steps of work (a step is one pass over the song, one note
        looked at, or each further 64 owed note-offs a played note looks through).
        A block of n samples carries at most min(256 + n / 2, 1536) events:

        - 256 is twice the owed note-offs, so the smallest block can end every
          sounding note and start as many again, and a flush when the transport
          stops or the output switches (at most maxOwedNoteOffs) always fits. The
          densest song the engine writes sends at most 21 events in a block of 32
          samples and 39 in one of 2048, at 400 bpm.
        - Half an event per sample, 22,050 a second at 44.1 kHz, is over twenty
          times what that song sends at 400 bpm, so larger blocks keep the margin.
        - 1536 leaves room under the 2,048 events JUCE's VST3 wrapper passes on in
          one block for the all-notes-off controllers and the keyboard's notes; past
          2,048 it drops the rest, note-offs included.

        The preview synthesizer's note-on is the dearest event (a voice to find and
        start), and 256 of them fit well inside the real-time budget of the smallest
        block. Steps are four per event: a song of muted notes or of countless
        passes in one block stops there. */
    static constexpr int minEventsPerBlock = 256;
    static constexpr int maxEventsPerBlock = 1536;
    static constexpr int stepsPerEvent = 4;
    static constexpr size_t noteOffsPerStep = 64;

    static constexpr int eventsPerBlock (int numSamples) noexcept
    {
        return std::min (minEventsPerBlock + std::max (numSamples, 0) / 2, maxEventsPerBlock);
    }

    static constexpr int stepsPerBlock (int numSamples) noexcept
    {
        return stepsPerEvent * eventsPerBlock (numSamples);
    }

    SongPlayer() { pendingOffs.reserve (maxOwedNoteOffs); }

    /** Sends the events of one block: start is the block's first tick as the
        transport reports it, ticksPerSample > 0, numSamples the block length.
        When the block's bound bites, owed note-offs come first: a note starts only
        while the block has room for its note-on and for every note-off then owed,
        its own included, so every owed note-off is sent in time. The notes that do
        not fit are not played in this pass and owe nothing. */
    template <typename NoteCallback>
    void renderWindow (double start, double ticksPerSample, int numSamples, NoteCallback&& callback);

    /** Sends every owed note-off at offset 0, in list order, and forgets them. */
    template <typename NoteCallback>
    void flushAll (NoteCallback&& callback);

    /** The song being played; swapped at the song hand-over. */
    SongCore core;
    /** Owed note-offs, sorted by tick; equal ticks keep the order they were added
        in. At most one for each channel and note, and never more than maxOwedNoteOffs. */
    std::vector<PendingNoteOff> pendingOffs;
    /** A window was rendered since the transport last stopped or the output last switched. */
    bool active = false;
    /** A song with a different hash was taken since the last window. */
    bool changed = false;
    /** The tick at which the last rendered window ended. */
    double lastEnd = 0.0;

private:
    /** One block's span of ticks, how its ticks map to sample offsets, and what
        of its bound is spent. */
    struct Window
    {
        double start, end, ticksPerSample;
        int numSamples;
        int eventsSent = 0;

        /** Ticks before the window fall on its first sample, ticks at or past its end on its last. */
        int offsetOf (double tick) const noexcept
        {
            const auto lastSample = std::max (numSamples - 1, 0);
            const auto samples = std::floor ((tick - start) / ticksPerSample);

            if (! (samples > 0.0))
                return 0;

            return samples >= (double) lastSample ? lastSample : (int) samples;
        }
    };

    /** Plays one note unless the window has no room for it; answers whether it did. */
    template <typename NoteCallback>
    bool playNote (const SongNote& note, double tick, Window& window, NoteCallback& callback);

    template <typename NoteCallback>
    void flushDue (double limit, Window& window, NoteCallback& callback);
};

template <typename NoteCallback>
void SongPlayer::renderWindow (double start, double ticksPerSample, int numSamples, NoteCallback&& callback)
{
    const auto span = numSamples * ticksPerSample;
    const bool continues = active && std::abs (start - lastEnd) <= 2.0 * ticksPerSample + 1.0;
    const auto windowStart = continues ? lastEnd : start;
    Window window { windowStart, span + windowStart, ticksPerSample, numSamples };

    // A jump, or a different song, ends every owed note first.
    if (! continues || changed)
    {
        window.eventsSent = (int) pendingOffs.size();
        flushAll (callback);
    }

    lastEnd = window.end;
    active = true;
    changed = false;

    if (core.length >= 1 && ! core.notes.empty())
    {
        const auto songLength = (double) core.length;
        int stepsLeft = stepsPerBlock (numSamples);
        bool roomLeft = true;

        // Passes of the song from the one holding the window's start; nothing plays before tick 0.
        for (auto passStart = std::floor (std::max (window.start, 0.0) / songLength) * songLength;
             window.end > passStart && stepsLeft > 0 && roomLeft;
             passStart += songLength)
        {
            --stepsLeft;
            const auto lo = std::max (passStart, window.start);
            const auto hi = std::min (passStart + songLength, window.end);

            if (lo >= hi)
                continue;

            auto note = std::lower_bound (core.notes.begin(), core.notes.end(), lo - passStart,
                                          [] (const SongNote& n, double tick) { return (double) n.tick < tick; });

            for (; note != core.notes.end() && stepsLeft > 0; ++note, --stepsLeft)
            {
                const auto tick = (double) note->tick + passStart;

                if (tick >= hi)
                    break;

                if (note->partIndex >= 0 && note->partIndex < SongCore::maxParts && ! core.muted[(size_t) note->partIndex])
                {
                    stepsLeft -= (int) (pendingOffs.size() / noteOffsPerStep);
                    roomLeft = playNote (*note, tick, window, callback);

                    if (! roomLeft)
                        break;
                }
            }
        }
    }

    // A note-off due exactly at the window's end waits for the next window.
    flushDue (window.end - 0.000000001, window, callback);
}

template <typename NoteCallback>
bool SongPlayer::playNote (const SongNote& note, double tick, Window& window, NoteCallback& callback)
{
    flushDue (tick, window, callback);

    const auto channel = core.channel[(size_t) note.partIndex];
    const auto twin = std::find_if (pendingOffs.begin(), pendingOffs.end(),
                                    [&] (const PendingNoteOff& off) { return off.channel == channel && off.note == note.note; });
    const bool retriggers = twin != pendingOffs.end();

    // Every note costs two events, its note-on and the note-off it will owe; the
    // note-off a retriggered note sends now was paid for when that note started.
    // So what was sent plus what is owed never passes the window's bound.
    if (window.eventsSent + (int) pendingOffs.size() + 2 > eventsPerBlock (window.numSamples)
        || (! retriggers && pendingOffs.size() >= maxOwedNoteOffs))
        return false;

    const auto offset = window.offsetOf (tick);

    // The same note on the same channel still sounding ends here, so it never starts twice.
    if (retriggers)
    {
        callback (offset, false, channel, note.note, 0);
        pendingOffs.erase (twin);
        ++window.eventsSent;
    }

    callback (offset, true, channel, note.note, std::clamp (note.velocity, 1, 127));
    ++window.eventsSent;

    const PendingNoteOff off { tick + (double) std::max (note.duration, (int64_t) 10), channel, note.note };
    const auto at = std::upper_bound (pendingOffs.begin(), pendingOffs.end(), off.tick,
                                      [] (double t, const PendingNoteOff& o) { return t < o.tick; });
    pendingOffs.insert (at, off);
    return true;
}

template <typename NoteCallback>
void SongPlayer::flushDue (double limit, Window& window, NoteCallback& callback)
{
    auto due = pendingOffs.begin();

    for (; due != pendingOffs.end() && due->tick <= limit; ++due)
        callback (window.offsetOf (due->tick), false, due->channel, due->note, 0);

    window.eventsSent += (int) (due - pendingOffs.begin());
    pendingOffs.erase (pendingOffs.begin(), due);
}

template <typename NoteCallback>
void SongPlayer::flushAll (NoteCallback&& callback)
{
    for (const auto& off : pendingOffs)
        callback (0, false, off.channel, off.note, 0);

    pendingOffs.clear();
}
