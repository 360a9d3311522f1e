#include "song/SongData.h"

#include <algorithm>

SongCore& SongCore::operator= (SongCore&& other) noexcept
{
    // A self-move would empty the note list.
    if (this != &other)
    {
        notes = std::move (other.notes);
        length = other.length;
        partCount = other.partCount;
        channel = other.channel;
        muted = other.muted;
        hash = other.hash;
    }

    return *this;
}

namespace
{
/** Tells whether a newly published song is the song already playing: FNV-style
    over the length, the part slots and every note in order; never 0. */
uint64_t songHash (const SongCore& core)
{
    constexpr uint64_t prime = 0x100000001B3ull;
    // One digit short of the usual FNV offset basis; kept, as it decides which
    // songs compare equal across versions.
    constexpr uint64_t seed = 0x14650FB0739D0383ull;

    // 32-bit fields enter sign-extended, 64-bit fields as their two's-complement bits.
    auto h = ((uint64_t) core.length ^ seed) * prime;
    const auto mix = [&h] (int64_t value) { h = (h ^ (uint64_t) value) * prime; };

    mix (core.partCount);

    for (int i = 0; i < SongCore::maxParts; ++i)
    {
        mix (core.channel[(size_t) i]);
        mix (core.muted[(size_t) i] ? 1 : 0);
    }

    for (const auto& n : core.notes)
    {
        mix (n.tick);
        mix (n.duration);
        mix (n.note);
        mix (n.velocity);
        mix (n.partIndex);
    }

    return h == 0 ? 1 : h;
}
} // namespace

void SongData::finalize()
{
    std::stable_sort (core.notes.begin(), core.notes.end(),
                      [] (const SongNote& a, const SongNote& b) { return a.tick < b.tick; });
    core.hash = songHash (core);
}
