/*
 * Tests LiveKeys, which turns key presses and direct notes into note-on and note-off calls on an
 * output callback. A KeyMap gives each key a channel and up to six notes. LiveKeys remembers, per
 * source and key, what each press started, and counts how many holders each sounding note has. A
 * note shared by two keys is therefore struck again on the second press and ends only when its
 * last holder lets go. Recorder is the callback, and take returns and clears what it received.
 */
#include "processor/LiveKeys.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
/** offset, on, channel, note, velocity */
using Sent = std::tuple<int, bool, int, int, int>;

struct Recorder
{
    std::vector<Sent> sent;
    // Arguments arrive in the order of the Sent tuple; offset is the sample position passed to
    // pressKey or releaseHeldKey.
    void operator() (int offset, bool on, int channel, int note, int velocity) { sent.emplace_back (offset, on, channel, note, velocity); }
    // std::exchange empties sent, so each check sees only what the latest step produced.
    std::vector<Sent> take() { return std::exchange (sent, {}); }
};

/** Keys 48 and 50 play chords on channel 2 that share note 67. */
KeyMap chordKeys (bool on = true)
{
    KeyMap table;
    table.on = on;
    table.channel[48] = table.channel[50] = 2;
    table.count[48] = table.count[50] = 3;
    table.notes[48] = { 60, 64, 67 };
    table.notes[50] = { 62, 67, 71 };
    return table;
}

constexpr int screen = KeySources::screen;
constexpr int keyboard = KeySources::midiKeyboard;
} // namespace

TEST (LiveKeys, ANoteSharedByTwoKeysIsStruckAgainAndEndsWithItsLastHolder)
{
    const auto table = chordKeys();
    LiveKeys keys;
    Recorder out;
    keys.pressKey (table, screen, 48, 100, 0, out);
    out.take();
    keys.pressKey (table, screen, 50, 90, 7, out);
    // Key 50 shares 67 with key 48: 67 is ended and struck again at the new velocity, while 62 and
    // 71 simply start.
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 7, true, 2, 62, 90 }, { 7, false, 2, 67, 0 }, { 7, true, 2, 67, 90 }, { 7, true, 2, 71, 90 } }));

    keys.releaseHeldKey (screen, 48, 9, out);
    // Releasing 48 leaves 67 sounding because key 50 still holds it.
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 9, false, 2, 60, 0 }, { 9, false, 2, 64, 0 } }));
    keys.releaseHeldKey (screen, 50, 11, out);
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 11, false, 2, 62, 0 }, { 11, false, 2, 67, 0 }, { 11, false, 2, 71, 0 } }));
}

TEST (LiveKeys, AKeyPressedTwiceEndsItsFirstChordBeforePlayingItAgain)
{
    const auto table = chordKeys();
    LiveKeys keys;
    Recorder out;
    keys.pressKey (table, keyboard, 48, 100, 0, out);
    out.take();
    // Pressing a held key again ends its whole chord and replays it at the new velocity, keeping
    // one holder per note, so one release then ends all three.
    keys.pressKey (table, keyboard, 48, 80, 3, out);
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 3, false, 2, 60, 0 }, { 3, false, 2, 64, 0 }, { 3, false, 2, 67, 0 },
                                                { 3, true, 2, 60, 80 }, { 3, true, 2, 64, 80 }, { 3, true, 2, 67, 80 } }));
    keys.releaseHeldKey (keyboard, 48, 4, out);
    EXPECT_EQ (out.take().size(), 3u);
}

TEST (LiveKeys, AKeyPlaysNothingWhenTheTableIsOffOrTheKeyUnmapped)
{
    // A table switched off, key 49 with no notes, and keys outside 0 to 127 all play nothing, and
    // releasing them sends nothing.
    for (const auto& [table, key] : { std::pair { chordKeys (false), 48 }, { chordKeys(), 49 }, { chordKeys(), 128 }, { chordKeys(), -1 } })
    {
        LiveKeys keys;
        Recorder out;
        keys.pressKey (table, screen, key, 100, 0, out);
        keys.releaseHeldKey (screen, key, 0, out);
        EXPECT_TRUE (out.take().empty()) << key;
    }
}

TEST (LiveKeys, SkipsOutputNotesAbove127AndPlaysAtMostSix)
{
    KeyMap table;
    table.on = true;
    table.channel[60] = 16;
    // A count of 200 is capped at six slots; 130 and 255 are above 127 and skipped, leaving four
    // notes, and velocity 300 goes out as 127.
    table.count[60] = 200;
    table.notes[60] = { 130, 1, 2, 255, 3, 4 };
    LiveKeys keys;
    Recorder out;
    keys.pressKey (table, screen, 60, 300, 0, out);
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 0, true, 16, 1, 127 }, { 0, true, 16, 2, 127 }, { 0, true, 16, 3, 127 }, { 0, true, 16, 4, 127 } }));
    // The held key records only the four notes actually played.
    EXPECT_EQ (keys.heldKeys[screen][60].count, 4);
}

TEST (LiveKeys, AHeldKeyEndsTheNotesItStartedWhateverTheTableSaysNow)
{
    auto table = chordKeys();
    LiveKeys keys;
    Recorder out;
    keys.pressKey (table, screen, 48, 100, 0, out);
    out.take();
    table.notes[48] = { 1, 2, 3 };
    table.channel[48] = 5;
    // The release uses the channel and notes stored at press time, not the changed table.
    keys.releaseHeldKey (screen, 48, 0, out);
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 0, false, 2, 60, 0 }, { 0, false, 2, 64, 0 }, { 0, false, 2, 67, 0 } }));
}

TEST (LiveKeys, ReleasingTheScreenEndsScreenKeysAndDirectNotesButNotKeyboardKeys)
{
    const auto table = chordKeys();
    LiveKeys keys;
    Recorder out;
    keys.pressKey (table, keyboard, 48, 100, 0, out);
    keys.handleLiveEvent ({ LiveEventKinds::screenKey, true, 1, 50, 100 }, table, out);
    keys.handleLiveEvent ({ LiveEventKinds::directNote, true, 9, 30, 100 }, table, out);
    // The same direct note twice gives it two holders, yet the release below ends it with a single
    // note-off.
    keys.handleLiveEvent ({ LiveEventKinds::directNote, true, 9, 30, 100 }, table, out);
    out.take();

    // releaseAll ends 62, 71 and the direct note 30; 60, 64 and 67 stay because keyboard key 48
    // still holds them.
    keys.handleLiveEvent ({ LiveEventKinds::releaseAll, false, 1, 0, 1 }, table, out);
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 0, false, 2, 62, 0 }, { 0, false, 2, 71, 0 }, { 0, false, 9, 30, 0 } }));
    EXPECT_EQ (keys.heldKeys[keyboard][48].count, 3);
    // noteCounts is indexed by channel minus one: note 67 on channel 2 keeps its one keyboard
    // holder.
    EXPECT_EQ (keys.noteCounts[1][67], 1);
}

TEST (LiveKeys, EndingAllNotesSendsOneNoteOffPerSoundingNoteAndForgetsEveryHolder)
{
    const auto table = chordKeys();
    LiveKeys keys;
    Recorder out;
    keys.pressKey (table, keyboard, 48, 100, 0, out);
    keys.pressKey (table, screen, 50, 100, 0, out);
    keys.directNote (true, 1, 10, 100, out);
    out.take();

    keys.endAllNotes (out);
    // One note-off per sounding note, ordered by channel and then note, although 67 had two
    // holders.
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 0, false, 1, 10, 0 }, { 0, false, 2, 60, 0 }, { 0, false, 2, 62, 0 }, { 0, false, 2, 64, 0 },
                                                { 0, false, 2, 67, 0 }, { 0, false, 2, 71, 0 } }));
    keys.releaseHeldKey (keyboard, 48, 0, out);
    // After endAllNotes no holders remain, so these releases send nothing.
    keys.directNote (false, 1, 10, 0, out);
    EXPECT_TRUE (out.take().empty());
}

TEST (LiveKeys, ADirectNoteHeldTwiceSoundsUntilItsSecondNoteOff)
{
    LiveKeys keys;
    Recorder out;
    keys.directNote (true, 3, 64, 90, out);
    keys.directNote (true, 3, 64, 200, out);
    // A second note-on for a held direct note ends and restarts it, with velocity 200 clamped to
    // 127, and counts a second holder.
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 0, true, 3, 64, 90 }, { 0, false, 3, 64, 0 }, { 0, true, 3, 64, 127 } }));

    keys.directNote (false, 3, 64, 0, out);
    EXPECT_TRUE (out.take().empty());
    keys.directNote (false, 3, 64, 0, out);
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 0, false, 3, 64, 0 } }));
    keys.directNote (false, 3, 64, 0, out);
    EXPECT_TRUE (out.take().empty());
}

TEST (LiveKeys, ADirectNoteOffDoesNotEndANoteOnlyAKeyHolds)
{
    LiveKeys keys;
    Recorder out;
    keys.pressKey (chordKeys(), screen, 48, 100, 0, out);
    out.take();
    // Note 60 on channel 2 is held only by key 48, so a direct note-off leaves it alone.
    keys.directNote (false, 2, 60, 0, out);
    EXPECT_TRUE (out.take().empty());
    keys.releaseHeldKey (screen, 48, 0, out);
    EXPECT_EQ (out.take().front(), (Sent { 0, false, 2, 60, 0 }));
}

TEST (LiveKeys, DirectNotesOutsideTheirRangesAreIgnored)
{
    LiveKeys keys;
    Recorder out;
    // Channels 0 and 17 are outside 1 to 16, and notes -1 and 128 are outside 0 to 127.
    for (const auto& [channel, note] : { std::pair { 0, 60 }, { 17, 60 }, { 1, -1 }, { 1, 128 } })
        keys.directNote (true, channel, note, 100, out);
    EXPECT_TRUE (out.take().empty());
}
