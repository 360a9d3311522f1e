#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** The number of a built-in preview sound: 0 silent, 1 and 2 the drum kits,
    3 to 19 the pitched sounds. */
using SoundKind = int32_t;

namespace SoundKinds
{
constexpr SoundKind silent = 0;
constexpr SoundKind electronicDrums = 1;
constexpr SoundKind acousticDrums = 2;
constexpr SoundKind lastKind = 19;

constexpr bool isDrumKit (SoundKind kind) noexcept { return kind == electronicDrums || kind == acousticDrums; }
} // namespace SoundKinds

/** The sound a song message names: exact, case-sensitive names ("boombap" also
    means the electronic kit); anything else is silent. */
SoundKind soundFromName (const juce::String& name);
