#pragma once

#include "processor/LiveEventQueue.h"
#include "song/KeyMap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

/** The output notes one held input key started. */
struct HeldKey
{
    uint8_t channel = 0; // output channel 1 to 16; 0 = the key is not held
    uint8_t count = 0;   // output notes started, 0 to 6
    uint8_t notes[6] {}; // the first count of them are valid
};

namespace KeySources
{
constexpr int midiKeyboard = 0;
constexpr int screen = 1;
} // namespace KeySources

/** What the MIDI keyboard and the screen hold, and how many holders keep each
    output note sounding, so a note held twice sounds once and ends only when its
    last holder lets go. Audio thread only; fixed tables, nothing allocates.

    Every note goes out through emit, a callable taking (sample offset, on,
    channel, note, velocity). */
struct LiveKeys
{
    static constexpr uint16_t maxCount = 60000;

    HeldKey heldKeys[2][128] {};         // by source and input key
    uint16_t noteCounts[16][128] {};     // holders of each output note, by channel - 1
    uint16_t liveNoteCounts[16][128] {}; // direct note-ons not yet matched by a note-off

    /** Starts a note, striking it again (off, then on) when it already sounds. */
    template <typename Emit>
    void countedNoteOn (int offset, int channel, int note, int velocity, Emit& emit)
    {
        auto& count = noteCounts[channel - 1][note];
        if (count > 0)
            emit (offset, false, channel, note, 0);
        emit (offset, true, channel, note, velocity);
        if (count < maxCount)
            ++count;
    }

    /** Lets go of one holder of a note; the note ends with its last holder. */
    template <typename Emit>
    void countedNoteOff (int offset, int channel, int note, Emit& emit)
    {
        auto& count = noteCounts[channel - 1][note];
        if (count > 0 && --count == 0)
            emit (offset, false, channel, note, 0);
    }

    /** Lets go of what one input key of one source holds. */
    template <typename Emit>
    void releaseHeldKey (int source, int key, int offset, Emit& emit)
    {
        if (key < 0 || key > 127)
            return;
        auto& held = heldKeys[source][key];
        for (int i = 0; i < held.count; ++i)
            countedNoteOff (offset, held.channel, held.notes[i], emit);
        held.channel = 0;
        held.count = 0;
    }

    /** Plays one input key of one source through the keyboard-play table. A key
        pressed again first lets go of what it held; its output notes are fixed
        here, so a new table does not change what its release ends. */
    template <typename Emit>
    void pressKey (const KeyMap& keyMap, int source, int key, int velocity, int offset, Emit& emit)
    {
        if (key < 0 || key > 127)
            return;
        releaseHeldKey (source, key, offset, emit);

        const int channel = keyMap.channel[(size_t) key];
        if (! keyMap.on || channel < 1 || channel > 16)
            return;

        auto& held = heldKeys[source][key];
        held.channel = (uint8_t) channel;
        held.count = 0;
        const int outputs = std::min<int> (keyMap.count[(size_t) key], KeyMap::maxOutputNotes);
        for (int i = 0; i < outputs; ++i)
        {
            const int out = keyMap.notes[(size_t) key][(size_t) i];
            if (out > 127)
                continue;
            countedNoteOn (offset, channel, out, std::clamp (velocity, 1, 127), emit);
            held.notes[held.count++] = (uint8_t) out;
        }
    }

    /** Lets go of every key one source holds, key 0 to 127 in order. */
    template <typename Emit>
    void releaseAllKeys (int source, int offset, Emit& emit)
    {
        for (int key = 0; key < 128; ++key)
            releaseHeldKey (source, key, offset, emit);
    }

    /** A direct note from the screen: counted apart from the keys, so its note-off
        ends only what a direct note-on started. */
    template <typename Emit>
    void directNote (bool on, int channel, int note, int velocity, Emit& emit)
    {
        if (channel < 1 || channel > 16 || note < 0 || note > 127)
            return;
        auto& live = liveNoteCounts[channel - 1][note];
        if (on)
        {
            countedNoteOn (0, channel, note, std::clamp (velocity, 1, 127), emit);
            if (live < maxCount)
                ++live;
        }
        else if (live > 0)
        {
            --live;
            countedNoteOff (0, channel, note, emit);
        }
    }

    /** Lets go of every screen key and direct note, all at offset 0; keys held on
        the MIDI keyboard stay held. */
    template <typename Emit>
    void releaseScreen (Emit& emit)
    {
        releaseAllKeys (KeySources::screen, 0, emit);
        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                for (auto& live = liveNoteCounts[channel - 1][note]; live > 0;)
                {
                    --live;
                    countedNoteOff (0, channel, note, emit);
                }
    }

    /** Plays one queued screen event at offset 0. */
    template <typename Emit>
    void handleLiveEvent (const LiveEvent& event, const KeyMap& keyMap, Emit& emit)
    {
        switch (event.kind)
        {
            case LiveEventKinds::screenKey:
                if (event.on)
                    pressKey (keyMap, KeySources::screen, event.note, event.velocity, 0, emit);
                else
                    releaseHeldKey (KeySources::screen, event.note, 0, emit);
                return;
            case LiveEventKinds::directNote:
                directNote (event.on, event.channel, event.note, event.velocity, emit);
                return;
            default:
                releaseScreen (emit);
                return;
        }
    }

    /** Ends every counted note with a note-off at offset 0 and forgets every
        holder: for leaving an output whose notes must not hang. */
    template <typename Emit>
    void endAllNotes (Emit& emit)
    {
        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if (noteCounts[channel - 1][note] > 0)
                    emit (0, false, channel, note, 0);
        resetLiveKeys();
    }

    /** Forgets every holder without sending anything. */
    void resetLiveKeys() noexcept
    {
        for (auto& source : heldKeys)
            for (auto& held : source)
                held.channel = held.count = 0;
        std::memset (noteCounts, 0, sizeof (noteCounts));
        std::memset (liveNoteCounts, 0, sizeof (liveNoteCounts));
    }
};
