#pragma once

#include "SongData.h"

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
    /** Room for owed note-offs reserved up front; more entries grow the list. */
    static constexpr size_t reservedNoteOffs = 1024;

    /** Most steps one window may take: a step is one pass over the song, one note
        looked at, or each further 64 owed note-offs a played note has to look
        through. Ordinary songs take a few hundred at the very most; a tiny song
        length with a crowd of notes would otherwise loop the song many times per
        block and stall the audio thread. Notes past it are dropped. */
    static constexpr int maxStepsPerWindow = 4096;
    static constexpr size_t noteOffsPerStep = 64;

    SongPlayer() { pendingOffs.reserve (reservedNoteOffs); }

    /** Sends the events of one block: start is the block's first tick as the
        transport reports it, ticksPerSample > 0, numSamples the block length. */
    template <typename NoteCallback>
    void renderWindow (double start, double ticksPerSample, int numSamples, NoteCallback&& callback);

    /** Sends every owed note-off at offset 0, in list order, and forgets them. */
    template <typename NoteCallback>
    void flushAll (NoteCallback&& callback);

    /** The song being played; swapped at the song hand-over. */
    SongCore core;
    /** Owed note-offs, sorted by tick; equal ticks keep the order they were added in. */
    std::vector<PendingNoteOff> pendingOffs;
    /** A window was rendered since the transport last stopped or the output last switched. */
    bool active = false;
    /** A song with a different hash was taken since the last window. */
    bool changed = false;
    /** The tick at which the last rendered window ended. */
    double lastEnd = 0.0;

private:
    /** One block's span of ticks and how its ticks map to sample offsets. */
    struct Window
    {
        double start, end, ticksPerSample;
        int numSamples;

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

    template <typename NoteCallback>
    void playNote (const SongNote& note, double tick, const Window& window, NoteCallback& callback);

    template <typename NoteCallback>
    void flushDue (double limit, const Window& window, NoteCallback& callback);
};

template <typename NoteCallback>
void SongPlayer::renderWindow (double start, double ticksPerSample, int numSamples, NoteCallback&& callback)
{
    const auto span = numSamples * ticksPerSample;
    const bool continues = active && std::abs (start - lastEnd) <= 2.0 * ticksPerSample + 1.0;
    const auto windowStart = continues ? lastEnd : start;
    const Window window { windowStart, span + windowStart, ticksPerSample, numSamples };

    // A jump, or a different song, ends every owed note first.
    if (! continues || changed)
        flushAll (callback);

    lastEnd = window.end;
    active = true;
    changed = false;

    if (core.length >= 1 && ! core.notes.empty())
    {
        const auto songLength = (double) core.length;
        int stepsLeft = maxStepsPerWindow;

        // Passes of the song from the one holding the window's start; nothing plays before tick 0.
        for (auto passStart = std::floor (std::max (window.start, 0.0) / songLength) * songLength;
             window.end > passStart && stepsLeft > 0;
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
                    playNote (*note, tick, window, callback);
                }
            }
        }
    }

    // A note-off due exactly at the window's end waits for the next window.
    flushDue (window.end - 0.000000001, window, callback);
}

template <typename NoteCallback>
void SongPlayer::playNote (const SongNote& note, double tick, const Window& window, NoteCallback& callback)
{
    flushDue (tick, window, callback);

    const auto channel = core.channel[(size_t) note.partIndex];
    const auto offset = window.offsetOf (tick);

    // The same note on the same channel still sounding ends here, so it never starts twice.
    auto kept = pendingOffs.begin();

    for (auto& off : pendingOffs)
    {
        if (off.channel == channel && off.note == note.note)
            callback (offset, false, channel, note.note, 0);
        else
            *kept++ = off;
    }

    pendingOffs.erase (kept, pendingOffs.end());

    callback (offset, true, channel, note.note, std::clamp (note.velocity, 1, 127));

    const PendingNoteOff off { tick + (double) std::max (note.duration, (int64_t) 10), channel, note.note };
    const auto at = std::upper_bound (pendingOffs.begin(), pendingOffs.end(), off.tick,
                                      [] (double t, const PendingNoteOff& o) { return t < o.tick; });
    pendingOffs.insert (at, off);
}

template <typename NoteCallback>
void SongPlayer::flushDue (double limit, const Window& window, NoteCallback& callback)
{
    auto due = pendingOffs.begin();

    for (; due != pendingOffs.end() && due->tick <= limit; ++due)
        callback (window.offsetOf (due->tick), false, due->channel, due->note, 0);

    pendingOffs.erase (pendingOffs.begin(), due);
}

template <typename NoteCallback>
void SongPlayer::flushAll (NoteCallback&& callback)
{
    for (const auto& off : pendingOffs)
        callback (0, false, off.channel, off.note, 0);

    pendingOffs.clear();
}
