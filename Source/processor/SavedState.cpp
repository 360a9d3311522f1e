#include "processor/SavedState.h"

#include "song/JsonReading.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr char magic[] = "CADENZIUM1";
}

namespace SavedState
{
void write (juce::MemoryBlock& block, const juce::String& songJson)
{
    // Without appending, the stream writes from the block's start and trims the
    // block to what was written when it closes.
    juce::MemoryOutputStream out (block, false);
    out.write (magic, sizeof (magic));
    const auto text = songJson.toRawUTF8();
    out.write (text, std::strlen (text) + 1);
}

std::optional<juce::String> read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    const auto size = (size_t) sizeInBytes;
    const auto textEnd = [bytes, size] (size_t from) {
        const auto* zero = static_cast<const char*> (std::memchr (bytes + from, 0, size - from));
        return zero != nullptr ? (size_t) (zero - bytes) : size;
    };

    const auto magicEnd = textEnd (0);

    if (magicEnd != sizeof (magic) - 1 || std::memcmp (bytes, magic, magicEnd) != 0)
        return std::nullopt;

    // A song longer than any song message is never decoded: the reader would refuse it anyway.
    const auto songStart = std::min (magicEnd + 1, size);
    const auto songLength = textEnd (songStart) - songStart;

    if (songLength > maxSongJsonBytes)
        return std::nullopt;

    const auto* song = bytes + songStart;
    return juce::String (juce::CharPointer_UTF8 (song), juce::CharPointer_UTF8 (song + songLength));
}
} // namespace SavedState
