/*
 * Checks that soundFromName maps each exact lower-case name to its kind number, with boombap
 * giving the same kind as electronic. It expects 0 for anything else: other case, surrounding
 * spaces, an extra letter and the empty string.
 */
#include "song/SoundKind.h"

#include <gtest/gtest.h>

TEST (SoundFromName, ReadsExactNamesOnly)
{
    const std::pair<const char*, SoundKind> cases[] = {
        { "electronic", 1 }, { "acoustic", 2 }, { "808", 3 },    { "synth", 4 },   { "electric", 5 },
        { "piano", 6 },      { "ep", 7 },       { "pad", 8 },    { "stab", 9 },    { "guitar", 10 },
        { "bell", 11 },      { "lead", 12 },    { "soft", 13 },  { "flute", 14 },  { "fiddle", 15 },
        { "strings", 16 },   { "organ", 17 },   { "pluck", 18 }, { "sub", 19 },    { "boombap", 1 },
        { "", 0 },           { "Piano", 0 },    { " piano", 0 }, { "piano ", 0 },  { "boombapx", 0 },
        { "silent", 0 },     { "-", 0 },
    };

    for (const auto& [name, kind] : cases)
        EXPECT_EQ (soundFromName (name), kind) << '"' << name << '"';
}
