#include "SavedState.h"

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

    // A copy with one 0 byte more, so every text ends inside it even when the
    // data's last text has no 0 byte of its own.
    const auto size = (size_t) sizeInBytes;
    juce::MemoryBlock copy (size + 1, true);
    copy.copyFrom (data, 0, size);
    const auto* bytes = static_cast<const char*> (copy.getData());

    if (std::strcmp (bytes, magic) != 0)
        return std::nullopt;

    const auto songStart = std::min (std::strlen (bytes) + 1, size);
    return juce::String (juce::CharPointer_UTF8 (bytes + songStart));
}
} // namespace SavedState
