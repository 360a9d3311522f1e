/*
 * Tests SongData, the record that CadenziumProcessor::parseSong fills, and its SongCore of notes,
 * length, part channels, mutes and hash. The helpers parse a full two-part version 2 message, plus
 * variants made by swapping one exact substring, so each case changes a single field and compares
 * hashes. The tests pin the defaults of a fresh record and that the hash covers only what is
 * played. They also check that a computed hash of 0 is stored as 1, that finalize sorts stably by
 * tick, and that moving a SongCore moves its note storage.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
uint64_t hashOf (const std::string& text)
{
    SongData song;
    EXPECT_TRUE (CadenziumProcessor::parseSong (text, song)) << text;
    return song.core.hash;
}

const std::string baseSong =
    R"({"v":2,"len":3840,"bpm":120,"out":"midi","follow":false,"title":"A","parts":[)"
    R"({"ch":10,"role":"drums","name":"Drums","sound":"electronic","level":1,"bright":1,"rel":1,"preview":true,"muted":false,)"
    R"("notes":[[0,120,36,100],[0,120,42,80],[480,120,38,96]]},)"
    R"({"ch":1,"role":"bass","name":"Bass","sound":"808","level":1,"bright":1,"rel":1,"preview":true,"muted":false,)"
    R"("notes":[[0,900,33,100]]}],"keys":{"on":true,"keys":[]},"ui":null})";

std::string replaced (const std::string& from, const std::string& to)
{
    auto text = baseSong;
    // Only the first match is replaced. A from text missing from baseSong is reported, and the
    // following replace at npos then throws std::out_of_range.
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    return text.replace (at, from.size(), to);
}
} // namespace

TEST (SongData, StartsAtTheDefaultsOfAFreshRecord)
{
    const SongData song;

    EXPECT_TRUE (song.core.notes.empty());
    EXPECT_EQ (song.core.length, 0);
    EXPECT_EQ (song.core.partCount, 4);
    // The default order puts channel 10 in slot 0, then 1 to 16 without 10.
    EXPECT_EQ (song.core.channel, (std::array<int32_t, 16> { 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16 }));
    EXPECT_EQ (song.core.muted, (std::array<bool, 16> {}));
    EXPECT_EQ (song.core.hash, 0u);
    EXPECT_EQ (song.sound, (std::array<SoundKind, 16> {}));
    EXPECT_EQ (song.level, unityFactors);
    EXPECT_EQ (song.bright, unityFactors);
    EXPECT_EQ (song.release, unityFactors);
    EXPECT_FALSE (song.builtin);
    EXPECT_FALSE (song.follow);
    EXPECT_FALSE (song.keyMap.on);
    EXPECT_EQ (song.keyMap.channel, (std::array<uint8_t, 128> {}));
}

TEST (SongData, HashesTheCheckValue)
{
    SongData song;
    ASSERT_TRUE (CadenziumProcessor::parseSong (R"({"len":1920,"parts":[{"ch":10,"notes":[[0,120,36,100]]}]})", song));

    EXPECT_EQ (song.core.partCount, 1);
    EXPECT_EQ (song.core.channel, (std::array<int32_t, 16> { 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16 }));
    ASSERT_EQ (song.core.notes.size(), 1u);
    // This fixed value pins the hash for this message, so any change to the mixed fields or their
    // order shows up.
    EXPECT_EQ (song.core.hash, 0x3B04AB294DFDCFC0ull);
}

TEST (SongData, HashIgnoresWhatThePlayerDoesNotPlay)
{
    const auto base = hashOf (baseSong);
    // Each pair changes something not played: the title, ui, tempo, role, name, key table, output,
    // follow, sound or preview factors. The hash must not move.
    const std::pair<const char*, const char*> sameSong[] = {
        { R"("title":"A")", R"("title":"B")" },
        { R"("ui":null)", R"("ui":{"v":2})" },
        { R"("bpm":120)", R"("bpm":90)" },
        { R"("role":"bass")", R"("role":"keys")" },
        { R"("name":"Bass")", R"("name":"Low")" },
        { R"("keys":{"on":true,"keys":[]})", R"("keys":{"on":false,"keys":[[48,2,60]]})" },
        { R"("out":"midi")", R"("out":"builtin")" },
        { R"("follow":false)", R"("follow":true)" },
        { R"("sound":"808")", R"("sound":"sub")" },
        { R"("level":1,"bright":1,"rel":1,"preview":true,"muted":false,"notes":[[0,900)",
          R"("level":2,"bright":3,"rel":0.5,"preview":false,"muted":false,"notes":[[0,900)" },
    };

    for (const auto& [from, to] : sameSong)
        EXPECT_EQ (hashOf (replaced (from, to)), base) << to;
}

TEST (SongData, HashChangesWithAnythingThePlayerPlays)
{
    const auto base = hashOf (baseSong);
    // Each pair changes something played: the order of equal-tick notes, a mute, a channel, the
    // length, an added part, or one of a note's four numbers, the tick by just one.
    const std::pair<const char*, const char*> otherSong[] = {
        { "[0,120,36,100],[0,120,42,80]", "[0,120,42,80],[0,120,36,100]" },   // equal ticks, swapped
        { R"("muted":false,"notes":[[0,900)", R"("muted":true,"notes":[[0,900)" },
        { R"("ch":1)", R"("ch":2)" },
        { R"("len":3840)", R"("len":5760)" },
        { R"([[0,900,33,100]]})", R"([[0,900,33,100]]},{"ch":3})" },
        { "[480,120,38,96]", "[481,120,38,96]" },
        { "[480,120,38,96]", "[480,121,38,96]" },
        { "[480,120,38,96]", "[480,120,39,96]" },
        { "[480,120,38,96]", "[480,120,38,97]" },
    };

    for (const auto& [from, to] : otherSong)
        EXPECT_NE (hashOf (replaced (from, to)), base) << to;
}

TEST (SongData, AComputedHashOfZeroIsStoredAsOne)
{
    // Every step h = (h ^ field) * P can be undone with P's inverse modulo 2^64,
    // so the duration of a last note can be picked to drive the hash to 0.
    constexpr uint64_t prime = 0x100000001B3ull;
    // The hash is a chain of xor-then-multiply steps. The test replays it forward up to the last
    // note's duration, then undoes the remaining steps from a target of 0.
    uint64_t inverse = 1;

    for (int i = 0; i < 64; ++i) // Newton's iteration doubles the correct bits each round
        inverse *= 2 - prime * inverse;

    // Confirms that the Newton loop found the inverse of the prime modulo 2^64.
    ASSERT_EQ (prime * inverse, 1u);

    // Replays the chain for the message below. The length 1920 goes into the start value, then the
    // part count 1, then each of the 16 slots' channel and mute, then the note's tick. Slot 0 is
    // channel 1 from the message, and slots 1..15 keep their defaults.
    uint64_t h = (1920 ^ 0x14650FB0739D0383ull) * prime;
    const auto mix = [&h] (int64_t field) { h = (h ^ (uint64_t) field) * prime; };

    mix (1);
    for (int32_t channel : { 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16 })
    {
        mix (channel);
        mix (0);
    }
    mix (0); // tick

    // Backwards from the wanted final 0 over partIndex 0, velocity 100 and note 60.
    const auto afterVelocity = 0 * inverse ^ 0;
    const auto afterNote = afterVelocity * inverse ^ 100;
    const auto afterDuration = afterNote * inverse ^ 60;
    // The duration can be any 64-bit value, so the next assertion checks that parseSong kept it
    // unchanged.
    const auto duration = (int64_t) (afterDuration * inverse ^ h);

    const auto message = R"({"len":1920,"parts":[{"ch":1,"notes":[[0,)" + std::to_string (duration) + R"(,60,100]]}]})";
    SongData song;
    ASSERT_TRUE (CadenziumProcessor::parseSong (message, song));
    ASSERT_EQ (song.core.notes.at (0).duration, duration);

    // The true result 0 is stored as 1, so a parsed song never shows 0, the hash of a fresh
    // record.
    EXPECT_EQ (song.core.hash, 1u);
}

TEST (SongData, FinalizeSortsByTickKeepingTheOrderOfEqualTicks)
{
    SongData song;
    // Notes 1 to 4 mark the starting order. Ticks 480, 0, 480, 0 sort to 2, 4, 1, 3. Ties keep
    // their order and are not broken by the last field, which would put note 4 (0) before note 2
    // (1).
    song.core.notes = { { 480, 10, 1, 1, 0 }, { 0, 10, 2, 1, 1 }, { 480, 10, 3, 1, 1 }, { 0, 10, 4, 1, 0 } };
    song.finalize();

    std::vector<int32_t> order;

    for (const auto& n : song.core.notes)
        order.push_back (n.note);

    EXPECT_EQ (order, (std::vector<int32_t> { 2, 4, 1, 3 }));
}

TEST (SongCore, MovesItsNotesAndCopiesTheRest)
{
    SongCore source;
    source.notes = { { 0, 10, 60, 100, 0 } };
    source.length = 1920;
    source.partCount = 2;
    source.channel[0] = 7;
    source.muted[1] = true;
    source.hash = 42;
    const auto* storage = source.notes.data();

    SongCore target;
    target = std::move (source);

    // An unchanged data pointer shows that the vector was moved, not copied, and the source is
    // left empty.
    EXPECT_EQ (target.notes.data(), storage);
    EXPECT_TRUE (source.notes.empty());
    EXPECT_EQ (target.length, 1920);
    EXPECT_EQ (target.partCount, 2);
    EXPECT_EQ (target.channel[0], 7);
    EXPECT_TRUE (target.muted[1]);
    EXPECT_EQ (target.hash, 42u);

    // Self-move through a reference must keep the notes rather than clear them.
    auto& self = target;
    target = std::move (self);
    EXPECT_EQ (target.notes.data(), storage);
}
