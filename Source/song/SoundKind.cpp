/*
 * Turns a sound name into its SoundKind by searching a table indexed by kind; an empty or unknown
 * name gives silent.
 */
#include "song/SoundKind.h"

#include <array>

namespace
{
// Index = SoundKind; the numbers follow this order, not the screen's menu order.
constexpr std::array<const char*, SoundKinds::lastKind + 1> soundNames {
    "",      "electronic", "acoustic", "808",    "synth", "electric", "piano",
    "ep",    "pad",        "stab",     "guitar", "bell",  "lead",     "soft",
    "flute", "fiddle",     "strings",  "organ",  "pluck", "sub",
};
} // namespace

SoundKind soundFromName (const juce::String& name)
{
    if (name.isEmpty())
        return SoundKinds::silent;

    // Starts at 1, so the empty entry for silent is never compared.
    for (SoundKind kind = 1; kind <= SoundKinds::lastKind; ++kind)
        if (name == soundNames[(size_t) kind])
            return kind;

    // "boombap" is an alias for the electronic kit.
    return name == "boombap" ? SoundKinds::electronicDrums : SoundKinds::silent;
}
