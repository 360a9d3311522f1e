#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The block saved in the host's project: "CADENZIUM1", a 0 byte, the last
    accepted song message in UTF-8 and a 0 byte. No version, no length field. */
namespace SavedState
{
/** Replaces the block's contents with the saved state holding songJson. */
void write (juce::MemoryBlock& block, const juce::String& songJson);

/** The song message of a saved state, or nothing when the data does not begin
    with the magic text or its song is longer than maxSongJsonBytes. Each text
    runs to its first 0 byte or to the data's end. */
std::optional<juce::String> read (const void* data, int sizeInBytes);
} // namespace SavedState
