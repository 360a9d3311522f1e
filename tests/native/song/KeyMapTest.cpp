/*
 * Tests parseKeyMap, which fills a KeyMap from a JSON object holding an "on" flag and a "keys"
 * list of [input note, channel, output notes...] arrays. For each input note 0..127 the table
 * holds a channel, an output count and up to six notes. The helpers parse with success asserted
 * and read back only the first count notes of a row. The cases pin which entries are skipped, that
 * a later entry for a key replaces an earlier one, that non-objects leave the table untouched, and
 * that an accepted object starts from a cleared table.
 */
#include "song/KeyMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
KeyMap parsed (const char* text)
{
    KeyMap table;
    EXPECT_TRUE (parseKeyMap (juce::String (text), table)) << text;
    return table;
}

std::vector<int> outputNotes (const KeyMap& table, int input)
{
    // Only the first count[input] notes of the row are meaningful, so the rest is never compared.
    const auto& notes = table.notes[(size_t) input];
    return { notes.begin(), notes.begin() + table.count[(size_t) input] };
}
} // namespace

TEST (ParseKeyMap, ReadsUpToSixValidOutputNotes)
{
    // Key 48 lists nine outputs: 200 and -1 are out of note range and skipped, and of the seven
    // valid ones only six are kept, so 76 is dropped. Strings and fractions convert: "62" to 62,
    // 61.9 to input 61, and "4" to channel 4.
    const auto table = parsed (R"({"on":true,"keys":[[48,2,60,200,64,-1,67,71,72,74,76],[60,3,"62"],[61.9,"4",63]]})");

    EXPECT_TRUE (table.on);
    EXPECT_EQ (table.channel[48], 2);
    EXPECT_EQ (outputNotes (table, 48), (std::vector<int> { 60, 64, 67, 71, 72, 74 }));
    EXPECT_EQ (table.channel[60], 3);
    EXPECT_EQ (outputNotes (table, 60), std::vector<int> { 62 });
    EXPECT_EQ (table.channel[61], 4);
    EXPECT_EQ (outputNotes (table, 61), std::vector<int> { 63 });
}

TEST (ParseKeyMap, SkipsBadEntriesOneByOne)
{
    // Each text gives key 48 one entry that must leave it empty. The cases are channel 0 or 17,
    // input note outside 0..127, no output notes, only an invalid output note, a flat list instead
    // of arrays, channel or note values that saturate, and keys given as an object.
    const char* skipped[] = {
        R"({"on":true,"keys":[[48,0,60]]})",
        R"({"on":true,"keys":[[48,17,60]]})",
        R"({"on":true,"keys":[[128,2,60]]})",
        R"({"on":true,"keys":[[-1,2,60]]})",
        R"({"on":true,"keys":[[48,2]]})",
        R"({"on":true,"keys":[[48,2,300]]})",
        R"({"on":true,"keys":[48,2,60]})",
        R"({"on":true,"keys":[[48,1e10,60]]})",        // saturates far above 16, never wraps into range
        R"({"on":true,"keys":[[48,2,4294967356]]})",   // 2^32 + 60 is not note 60
        R"({"on":true,"keys":{"48":[2,60]}})",
    };

    for (auto text : skipped)
    {
        const auto table = parsed (text);
        EXPECT_EQ (table.channel[48], 0) << text;
        EXPECT_EQ (table.count[48], 0) << text;
    }
}

TEST (ParseKeyMap, ALaterEntryReplacesAnEarlierOne)
{
    const auto replaced = parsed (R"({"on":true,"keys":[[48,2,60,64,67],[48,3,50]]})");

    EXPECT_EQ (replaced.channel[48], 3);
    EXPECT_EQ (outputNotes (replaced, 48), std::vector<int> { 50 });

    // The later entry for 48 yields no valid notes, yet it still wipes the earlier entry rather
    // than being ignored.
    const auto switchedOff = parsed (R"({"on":true,"keys":[[48,2,60,64,67],[48,2,300]]})");

    EXPECT_EQ (switchedOff.channel[48], 0);
    EXPECT_EQ (switchedOff.count[48], 0);
}

TEST (ParseKeyMap, KeepsTheKeysOfATableThatIsOff)
{
    // "on" only switches the table; entries are stored whether it is true or false.
    const auto table = parsed (R"({"on":false,"keys":[[48,2,57,60,64]]})");

    EXPECT_FALSE (table.on);
    EXPECT_EQ (table.channel[48], 2);
    EXPECT_EQ (outputNotes (table, 48), (std::vector<int> { 57, 60, 64 }));
}

TEST (ParseKeyMap, RefusesAnythingButAnObjectAndLeavesTheTableAlone)
{
    // The table is set up to look like an earlier, switched-on result, and every refused text must
    // leave it as it was.
    KeyMap table;
    table.on = true;
    table.channel[48] = 2;
    table.count[48] = 1;

    for (auto text : { "[]", "[[48,2,60]]", "5", "\"text\"", "not json", "" })
    {
        EXPECT_FALSE (parseKeyMap (juce::String (text), table)) << text;
        EXPECT_TRUE (table.on);
        EXPECT_EQ (table.channel[48], 2);
    }

    // The var overload refuses a number too.
    EXPECT_FALSE (parseKeyMap (juce::var (5), table));
}

TEST (ParseKeyMap, AnEmptyObjectClearsTheTable)
{
    KeyMap table;
    table.on = true;
    table.channel[48] = 2;
    table.count[48] = 1;
    // A stale note past the cleared count is also checked, so clearing zeroes the notes and not
    // just the counts.
    table.notes[48][0] = 60;

    ASSERT_TRUE (parseKeyMap (juce::String ("{}"), table));

    EXPECT_FALSE (table.on);
    EXPECT_EQ (table.channel[48], 0);
    EXPECT_EQ (table.count[48], 0);
    EXPECT_EQ (table.notes[48][0], 0);
}
