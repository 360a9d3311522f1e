/*
 * Tests CadenziumProcessor::parseSong on version 2 song messages, on the older form with a
 * top-level notes object, and on fixture files. The helpers parse with success asserted, wrap part
 * objects in a length-3840 message, and flatten notes to (tick, duration, note, velocity,
 * partIndex) tuples so whole lists compare at once. The cases pin which texts are refused and how
 * each field is converted, clamped or skipped. They also cover the 16-part and 200,000-note
 * limits, the order of equal-tick notes, the reset of the record on each parse, and the rules
 * brokenSongRule checks on parsed fixtures.
 */
#include "processor/PluginProcessor.h"

#include "helpers/SongChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace
{
SongData parsed (const std::string& text)
{
    SongData song;
    EXPECT_TRUE (CadenziumProcessor::parseSong (text, song)) << text;
    return song;
}

/** A version 2 message of length 3840 holding the given part objects. */
std::string withParts (const std::string& parts)
{
    return R"({"v":2,"len":3840,"parts":[)" + parts + "]}";
}

/** The single part's slot 0 after reading a message with just that part. */
SongData withPart (const std::string& part)
{
    return parsed (withParts (part));
}

juce::String fixture (const char* name)
{
    // An unreadable file yields an empty string, which parseSong refuses, so the parsed helper
    // reports the failure.
    return juce::File (CZ_SOURCE_DIR "/tests/fixtures").getChildFile (name).loadFileAsString();
}

using NoteFields = std::tuple<int64_t, int64_t, int32_t, int32_t, int32_t>;

std::vector<NoteFields> noteFields (const SongData& song)
{
    std::vector<NoteFields> fields;

    for (const auto& n : song.core.notes)
        fields.emplace_back (n.tick, n.duration, n.note, n.velocity, n.partIndex);

    return fields;
}
} // namespace

TEST (ParseSong, RefusesOnlyTheThreeNamedCases)
{
    // Refused texts are non-JSON or non-object text, cut-off JSON, a len that is missing, null or
    // outside 1..1966080 after conversion, and parts given as an empty array.
    const char* refused[] = {
        "",
        "not json",
        "[1,2,3]",
        R"("text")",
        R"({"len":1920,"parts":[{"ch":1}])",                  // cut short
        R"({"parts":[{"ch":1}]})",                           // no "len"
        R"({"len":0,"parts":[{"ch":1}]})",
        R"({"len":1966081,"parts":[{"ch":1}]})",
        R"({"len":-1920,"parts":[{"ch":1}]})",
        R"({"len":1e30,"parts":[{"ch":1}]})",
        R"({"len":null,"parts":[{"ch":1}]})",
        R"({"len":1920,"parts":[]})",
    };

    for (auto text : refused)
    {
        SongData song;
        EXPECT_FALSE (CadenziumProcessor::parseSong (text, song)) << text;
    }

    // 3840.9 truncates to 3840, and "3840" and true convert. Parts that are not objects, a parts
    // object instead of an array, or no parts at all do not cause refusal.
    const std::pair<const char*, int64_t> accepted[] = {
        { R"({"len":1966080,"parts":[{"ch":1}]})", 1'966'080 },
        { R"({"len":1,"parts":[{"ch":1}]})", 1 },
        { R"({"len":3840.9,"parts":[{"ch":1}]})", 3840 },
        { R"({"len":"3840","parts":[{"ch":1}]})", 3840 },
        { R"({"len":true,"parts":[{"ch":1}]})", 1 },
        { R"({"len":1920,"parts":[5, "x", null]})", 1920 },
        { R"({"len":1920,"parts":{"ch":1}})", 1920 },
        { R"({"len":1920})", 1920 },
    };

    for (const auto& [text, length] : accepted)
        EXPECT_EQ (parsed (text).core.length, length) << text;
}

TEST (ParseSong, ReadsSixteenPartsAtMost)
{
    std::string parts;

    // Twenty one-note parts are given, but only the first 16 count, so there are 16 notes and the
    // last partIndex is 15.
    for (int i = 0; i < 20; ++i)
        parts += std::string (i > 0 ? "," : "") + R"({"ch":)" + std::to_string (i % 16 + 1) + R"(,"notes":[[0,10,60,100]]})";

    const auto song = parsed (withParts (parts));

    EXPECT_EQ (song.core.partCount, 16);
    ASSERT_EQ (song.core.notes.size(), 16u);
    EXPECT_EQ (song.core.notes.back().partIndex, 15);
}

TEST (ParseSong, ClampsChannels)
{
    // Channels clamp to 1..16 after conversion. 16.9 truncates to 16. 1e10 and 4294967301 saturate
    // to 16; 4294967301 would read as 5 if wrapped. Values that convert to 0 or less, such as
    // null, "abc" or [3], give 1.
    const std::pair<const char*, int32_t> cases[] = {
        { R"({"ch":0})", 1 },     { R"({"ch":17})", 16 },        { R"({"ch":"5"})", 5 },
        { R"({})", 1 },           { R"({"ch":null})", 1 },       { R"({"ch":16.9})", 16 },
        { R"({"ch":1e10})", 16 }, { R"({"ch":-1e10})", 1 },      { R"({"ch":4294967301})", 16 },
        { R"({"ch":true})", 1 },  { R"({"ch":"abc"})", 1 },      { R"({"ch":[3]})", 1 },
    };

    for (const auto& [part, channel] : cases)
        EXPECT_EQ (withPart (part).core.channel[0], channel) << part;
}

TEST (ParseSong, GivesASoundOnlyToPreviewedParts)
{
    // The sound name must match exactly, so "Piano" and the number 6 give 0. A named sound is kept
    // only when preview is absent or converts to true, and "0" converts to false.
    const std::pair<const char*, SoundKind> cases[] = {
        { R"({"sound":"piano"})", 6 },
        { R"({"sound":"piano","preview":true})", 6 },
        { R"({"sound":"piano","preview":false})", 0 },
        { R"({"sound":"piano","preview":null})", 0 },
        { R"({"sound":"piano","preview":"0"})", 0 },
        { R"({"sound":"piano","preview":1})", 6 },
        { R"({"sound":"Piano"})", 0 },
        { R"({"sound":6})", 0 },
        { R"({})", 0 },
        { R"({"sound":"boombap"})", 1 },
    };

    for (const auto& [part, sound] : cases)
        EXPECT_EQ (withPart (part).sound[0], sound) << part;
}

TEST (ParseSong, ClampsPreviewFactors)
{
    // A missing field gives 1. Level clamps to 0..2, and bright and rel to 0.25..4. null, "NaN"
    // and "junk" convert to 0 and so take each lower bound. "0.5x" reads its leading 0.5, and
    // ±1e400 land on the bounds.
    const std::tuple<const char*, float, float, float> cases[] = {
        { R"({})", 1.0f, 1.0f, 1.0f },
        { R"({"level":3,"bright":0.1,"rel":5})", 2.0f, 0.25f, 4.0f },
        { R"({"level":-1,"bright":4.5,"rel":0})", 0.0f, 4.0f, 0.25f },
        { R"({"level":null,"bright":null,"rel":null})", 0.0f, 0.25f, 0.25f },
        { R"({"level":"1.5","bright":"2","rel":"0.5x"})", 1.5f, 2.0f, 0.5f },
        { R"({"level":0.7,"bright":1e400,"rel":-1e400})", 0.7f, 4.0f, 0.25f },
        { R"({"level":"NaN","bright":"Infinity","rel":"junk"})", 0.0f, 4.0f, 0.25f },
    };

    for (const auto& [part, level, bright, release] : cases)
    {
        const auto song = withPart (part);
        EXPECT_EQ (song.level[0], level) << part;
        EXPECT_EQ (song.bright[0], bright) << part;
        EXPECT_EQ (song.release[0], release) << part;
    }
}

TEST (ParseSong, ReadsOutputFollowAndMute)
{
    // Only the exact "builtin" sets builtin, and follow converts to bool. In the message without
    // parts, out is ignored and follow comes out true even though false was given.
    const std::tuple<const char*, bool, bool> messages[] = {
        { R"({"len":1920,"parts":[{}],"out":"builtin","follow":true})", true, true },
        { R"({"len":1920,"parts":[{}],"out":"Builtin"})", false, false },
        { R"({"len":1920,"parts":[{}],"out":"midi","follow":"yes"})", false, true },
        { R"({"len":1920,"parts":[{}],"follow":0})", false, false },
        { R"({"len":1920,"parts":[{}]})", false, false },
        { R"({"len":1920,"out":"builtin","follow":false})", false, true },   // the older form
    };

    for (const auto& [text, builtin, follow] : messages)
    {
        const auto song = parsed (text);
        EXPECT_EQ (song.builtin, builtin) << text;
        EXPECT_EQ (song.follow, follow) << text;
    }

    // muted converts to bool, so 0 and a missing value give false.
    EXPECT_TRUE (withPart (R"({"muted":true})").core.muted[0]);
    EXPECT_FALSE (withPart (R"({"muted":0})").core.muted[0]);
    EXPECT_FALSE (withPart (R"({})").core.muted[0]);
}

TEST (ParseSong, SkipsNotesOutsideTheSongOrTheNoteRange)
{
    // A note needs exactly four entries, a tick in 0..len-1 and a note in 0..127 after conversion.
    // Duration and velocity are not range-checked, so 0, -5, 300 and -9 stay. Conversion gives
    // "12abc" to 12, 3839.9 to 3839, "61" to 61 and 62.5 to 62, and kept notes come back sorted by
    // tick.
    const auto song = withPart (R"({"notes":[[1920,0,60,0],[-1,10,60,90],[3840,10,60,90],[0,10,128,90],[0,10,-1,90],
                                              [0,10,60],[0,10,60,90,5],"x",null,[3839.9,-5,"61",300],["12abc",7,62.5,-9]]})");

    EXPECT_EQ (noteFields (song), (std::vector<NoteFields> {
                                       { 0, 10, 60, 90, 0 },
                                       { 12, 7, 62, -9, 0 },
                                       { 1920, 0, 60, 0, 0 },
                                       { 3839, -5, 61, 300, 0 },
                                   }));

    // notes given as an object or a number yield no notes, yet the part is still read.
    EXPECT_TRUE (withPart (R"({"notes":{"0":[0,10,60,90]}})").core.notes.empty());
    EXPECT_TRUE (withPart (R"({"notes":5})").core.notes.empty());
}

TEST (ParseSong, KeepsAtMostTwoHundredThousandNotesDroppingLaterParts)
{
    std::string first;

    // Part 0 has 199,999 notes and part 1 has two, 200,001 in all. Only 200,000 are kept, so just
    // part 1's first note, 61, survives.
    for (int i = 0; i < 199'999; ++i)
        first += (i > 0 ? ",[" : "[") + std::to_string (i % 3840) + ",10,60,100]";

    const auto song = parsed (withParts (R"({"ch":1,"notes":[)" + first + R"(]},{"ch":2,"notes":[[5,10,61,100],[6,10,62,100]]})"));

    ASSERT_EQ (song.core.notes.size(), 200'000u);
    int secondPart = 0;

    for (const auto& n : song.core.notes)
        if (n.partIndex == 1)
        {
            ++secondPart;
            EXPECT_EQ (n.note, 61);
        }

    EXPECT_EQ (secondPart, 1);
}

TEST (ParseSong, NotesOfEqualTickKeepSlotThenListOrder)
{
    // The tick-0 notes come in slot order, part 0 before part 1.
    const auto song = parsed (R"({"len":3840,"parts":[{"ch":10,"notes":[[0,120,36,100],[480,120,38,96]]},
                                                       {"ch":1,"notes":[[0,900,33,100]]}]})");

    EXPECT_EQ (song.core.partCount, 2);
    EXPECT_EQ (noteFields (song), (std::vector<NoteFields> {
                                       { 0, 120, 36, 100, 0 },
                                       { 0, 900, 33, 100, 1 },
                                       { 480, 120, 38, 96, 0 },
                                   }));

    // Slot order breaks ties, not list position: part 0's tick-480 note stays ahead of part 1's.
    const auto reordered = parsed (R"({"len":3840,"parts":[{"notes":[[480,10,1,1]]},{"notes":[[0,10,2,1],[480,10,3,1]]}]})");

    EXPECT_EQ (noteFields (reordered), (std::vector<NoteFields> {
                                            { 0, 10, 2, 1, 1 },
                                            { 480, 10, 1, 1, 0 },
                                            { 480, 10, 3, 1, 1 },
                                        }));
}

TEST (ParseSong, ReadsTheKeyboardPlayTableOnlyWhenGiven)
{
    // keys is read only when it is an object in a message with parts. An array, null, absence, or
    // the older form leave the table off and empty.
    const auto given = parsed (R"({"len":1920,"parts":[{}],"keys":{"on":true,"keys":[[48,2,57,60,64]]}})");

    EXPECT_TRUE (given.keyMap.on);
    EXPECT_EQ (given.keyMap.channel[48], 2);
    EXPECT_EQ (given.keyMap.count[48], 3);

    for (auto text : { R"({"len":1920,"parts":[{}],"keys":[[48,2,60]]})",
                       R"({"len":1920,"parts":[{}],"keys":null})",
                       R"({"len":1920,"parts":[{}]})",
                       R"({"len":1920,"keys":{"on":true,"keys":[[48,2,60]]}})" })   // the older form has none
    {
        const auto song = parsed (text);
        EXPECT_FALSE (song.keyMap.on) << text;
        EXPECT_EQ (song.keyMap.channel[48], 0) << text;
    }
}

TEST (ParseSong, ReadsTheFirstReleaseFormWithItsMutes)
{
    // In the older form notes is an object keyed by drums, bass, chords, melody and counter,
    // filling slots 0..3 with channels 10, 1, 2, 3, so counter is dropped. Only the first four
    // mutes of the top-level list are used. follow comes out true and no sounds are set.
    const auto song = parsed (R"({"len":3840,"muted":[true,false,true,false,true],
                                  "notes":{"drums":[[0,120,36,100]],"bass":[[0,480,33,90]],"chords":[[0,960,60,70]],
                                           "melody":[[480,240,72,80]],"counter":[[0,10,80,80]]}})");

    EXPECT_EQ (song.core.partCount, 4);
    EXPECT_EQ (std::vector<int32_t> (song.core.channel.begin(), song.core.channel.begin() + 5), (std::vector<int32_t> { 10, 1, 2, 3, 4 }));
    EXPECT_EQ (std::vector<bool> (song.core.muted.begin(), song.core.muted.begin() + 5), (std::vector<bool> { true, false, true, false, false }));
    EXPECT_FALSE (song.builtin);
    EXPECT_TRUE (song.follow);
    EXPECT_EQ (song.sound, (std::array<SoundKind, 16> {}));
    EXPECT_EQ (noteFields (song), (std::vector<NoteFields> {
                                       { 0, 120, 36, 100, 0 },
                                       { 0, 480, 33, 90, 1 },
                                       { 0, 960, 60, 70, 2 },
                                       { 480, 240, 72, 80, 3 },
                                   }));
}

TEST (ParseSong, ResetsTheRecordItFills)
{
    // A richer fixture fills the record first, so the second parse must reset every field it does
    // not set.
    auto song = parsed (fixture ("song-message-v2-small.json").toStdString());
    ASSERT_TRUE (CadenziumProcessor::parseSong (R"({"len":1920,"parts":[{"ch":4}]})", song));

    EXPECT_EQ (song.core.partCount, 1);
    EXPECT_TRUE (song.core.notes.empty());
    EXPECT_EQ (song.core.channel[1], 1);
    EXPECT_EQ (song.sound, (std::array<SoundKind, 16> {}));
    EXPECT_EQ (song.release[1], 1.0f);
    EXPECT_FALSE (song.builtin);
    EXPECT_FALSE (song.follow);
    EXPECT_FALSE (song.keyMap.on);
    EXPECT_EQ (song.keyMap.channel[48], 0);
}

TEST (ParseSong, ReadsTheSmallVersionTwoFixture)
{
    const auto song = parsed (fixture ("song-message-v2-small.json").toStdString());

    EXPECT_EQ (song.core.length, 3840);
    EXPECT_EQ (song.core.partCount, 5);
    // The sixth slot is past partCount 5 and shows the defaults, channel 5 and sound 0.
    EXPECT_EQ (std::vector<int32_t> (song.core.channel.begin(), song.core.channel.begin() + 6), (std::vector<int32_t> { 10, 1, 2, 8, 3, 5 }));
    EXPECT_EQ (std::vector<SoundKind> (song.sound.begin(), song.sound.begin() + 6), (std::vector<SoundKind> { 1, 3, 8, 0, 11, 0 }));
    EXPECT_EQ (song.bright[1], 0.5f);
    EXPECT_EQ (song.release[1], 2.0f);
    EXPECT_TRUE (song.builtin);
    EXPECT_TRUE (song.follow);
    EXPECT_TRUE (song.keyMap.on);
    EXPECT_EQ (song.keyMap.channel[61], 3);
    EXPECT_EQ (song.core.notes.size(), 22u);
    EXPECT_NE (song.core.hash, 0u);
}

TEST (ParseSong, ReadsTheFirstReleaseFixture)
{
    const auto song = parsed (fixture ("song-message-first-release.json").toStdString());

    EXPECT_EQ (song.core.length, 3840);
    EXPECT_EQ (song.core.partCount, 4);
    EXPECT_TRUE (song.core.muted[1]);
    EXPECT_TRUE (song.follow);
    EXPECT_EQ (song.core.notes.size(), 6u);
}

TEST (ParseSong, ReadsEveryMessageThePageWrites)
{
    struct Expected
    {
        const char* file;
        std::vector<int32_t> channels;
        std::vector<SoundKind> sounds;
        std::vector<bool> muted;
        size_t notes;
        bool builtin, follow, keysOn;
    };

    // Each vector covers only the first partCount slots, so its length also pins the part count:
    // 4, 16 and 10.
    const Expected messages[] = {
        { "songjson-basic.json", { 10, 1, 2, 3 }, { 1, 3, 8, 11 }, { false, false, false, false }, 14, true, false, true },
        { "songjson-layers.json",
          { 2, 8, 9, 3, 11, 1, 10, 4, 5, 6, 7, 12, 13, 14, 15, 16 },
          { 7, 0, 0, 13, 0, 3, 1, 6, 8, 13, 11, 0, 0, 0, 0, 0 },
          { false, true, false, false, true, false, false, false, false, false, false, false, false, false, false, false },
          16, true, false, false },
        { "songjson-producer-midi.json", { 10, 10, 10, 10, 1, 2, 5, 3, 6, 7 }, { 2, 1, 1, 1, 19, 17, 8, 12, 13, 11 },
          std::vector<bool> (10, false), 18, false, true, false },
    };

    for (const auto& expected : messages)
    {
        const auto song = parsed (fixture (expected.file).toStdString());
        const auto parts = (size_t) song.core.partCount;

        EXPECT_EQ (brokenSongRule (song), "") << expected.file;
        // The (long) casts turn the size_t count into an iterator offset.
        EXPECT_EQ (std::vector<int32_t> (song.core.channel.begin(), song.core.channel.begin() + (long) parts), expected.channels) << expected.file;
        EXPECT_EQ (std::vector<SoundKind> (song.sound.begin(), song.sound.begin() + (long) parts), expected.sounds) << expected.file;
        EXPECT_EQ (std::vector<bool> (song.core.muted.begin(), song.core.muted.begin() + (long) parts), expected.muted) << expected.file;
        EXPECT_EQ (song.core.notes.size(), expected.notes) << expected.file;
        EXPECT_EQ (song.builtin, expected.builtin) << expected.file;
        EXPECT_EQ (song.follow, expected.follow) << expected.file;
        EXPECT_EQ (song.keyMap.on, expected.keysOn) << expected.file;
    }
}
