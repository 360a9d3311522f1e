#pragma once

#include "song/KeyMap.h"
#include "song/SoundKind.h"

#include <array>
#include <cstdint>
#include <vector>

/** One note of a song, in ticks (480 per quarter note). */
struct SongNote
{
    int64_t tick = 0;      ///< start, 0 <= tick < length
    int64_t duration = 0;  ///< as sent; the player plays at least 10 ticks
    int32_t note = 0;      ///< MIDI note 0..127
    int32_t velocity = 0;  ///< as sent; the player clamps to 1..127
    int32_t partIndex = 0; ///< the part slot whose channel and settings apply
};

/** What the song player needs of a song: its notes and its part slots. The audio
    thread swaps cores by moving them, which moves the note list's storage and
    never allocates or frees. */
struct SongCore
{
    static constexpr int maxParts = 16;

    /** Every note of every part; sorted by tick once finalized. */
    std::vector<SongNote> notes;
    /** Song length in ticks; 0 = no song. */
    int64_t length = 0;
    /** Part slots in use. */
    int32_t partCount = 4;
    /** MIDI channel 1..16 of each part slot. */
    std::array<int32_t, maxParts> channel { 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16 };
    /** A muted slot plays nothing, neither MIDI nor preview. */
    std::array<bool, maxParts> muted {};
    /** Song hash; 0 = no song. */
    uint64_t hash = 0;

    SongCore() = default;
    SongCore (SongCore&&) noexcept = default;
    SongCore& operator= (SongCore&& other) noexcept;
    SongCore (const SongCore&) = delete;
    SongCore& operator= (const SongCore&) = delete;
};

/** A preview factor of 1 for every slot. */
inline constexpr std::array<float, SongCore::maxParts> unityFactors { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                                      1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

/** The processor's form of one song message: the core, each slot's preview
    settings, the output choice, the follow flag and the keyboard-play table. */
struct SongData
{
    SongCore core;
    /** SoundKind of each slot; 0 = silent in the preview. */
    std::array<SoundKind, SongCore::maxParts> sound {};
    /** Preview loudness factor of each slot, 0..2. */
    std::array<float, SongCore::maxParts> level = unityFactors;
    /** Preview tone factor of each slot, 0.25..4. */
    std::array<float, SongCore::maxParts> bright = unityFactors;
    /** Preview release factor of each slot, 0.25..4. */
    std::array<float, SongCore::maxParts> release = unityFactors;
    /** True: notes go to the preview synthesizer; false: MIDI out. */
    bool builtin = false;
    KeyMap keyMap;
    /** Play along with the host's transport. */
    bool follow = false;

    /** Sorts the notes by tick, keeping the order of equal ticks, and sets the hash. */
    void finalize();
};
