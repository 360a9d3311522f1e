// libFuzzer entry: every input is read as a song message (the reader behind the
// processor's parseSong) and as a keyboard-play table; an accepted song is also
// played for a few blocks. A broken rule aborts,
// so the fuzzer keeps the input. Built by cmake/Fuzz.cmake, run by tests/fuzz.sh.
#include "helpers/SongChecks.h"
#include "song/SongMessage.h"

#include <cstdio>
#include <cstdlib>

namespace
{
void require (const std::string& broken)
{
    if (! broken.empty())
    {
        std::fprintf (stderr, "broken rule: %s\n", broken.c_str());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) std::min (size, (size_t) 1 << 30));

    SongData song;

    if (readSongMessage (text, song))
    {
        require (brokenSongRule (song));
        require (brokenPlayedEvent (std::move (song.core)));
    }

    KeyMap table;

    if (parseKeyMap (text, table))
        require (brokenKeyMapRule (table));

    return 0;
}
