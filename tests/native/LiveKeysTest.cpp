/*
 * Checks LiveKeys' direct notes: Recorder stores each call LiveKeys makes to its output as an
 * (offset, on, channel, note, velocity) tuple, and take empties that list between steps so each
 * expectation sees only the latest output.
 */
#include "LiveKeys.h"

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
    void operator() (int offset, bool on, int channel, int note, int velocity) { sent.emplace_back (offset, on, channel, note, velocity); }
    std::vector<Sent> take() { return std::exchange (sent, {}); }
};
} // namespace

TEST (LiveKeys, ADirectNoteHeldTwiceSoundsUntilItsSecondNoteOff)
{
    LiveKeys keys;
    Recorder out;
    keys.directNote (true, 3, 64, 90, out);
    keys.directNote (true, 3, 64, 200, out);
    // A second note-on for a sounding note first ends it and then starts it again, and velocity
    // 200 comes out as 127.
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 0, true, 3, 64, 90 }, { 0, false, 3, 64, 0 }, { 0, true, 3, 64, 127 } }));

    keys.directNote (false, 3, 64, 0, out);
    EXPECT_TRUE (out.take().empty());
    keys.directNote (false, 3, 64, 0, out);
    // Two direct note-ons need two note-offs; only the second one sends, and any further off sends
    // nothing.
    EXPECT_EQ (out.take(), (std::vector<Sent> { { 0, false, 3, 64, 0 } }));
    keys.directNote (false, 3, 64, 0, out);
    EXPECT_TRUE (out.take().empty());
}

TEST (LiveKeys, ADirectNoteOffDoesNotEndANoteOnlyAKeyHolds)
{
    LiveKeys keys;
    Recorder out;
    keys.countedNoteOn (0, 2, 60, 100, out);
    out.take();
    keys.directNote (false, 2, 60, 0, out);
    EXPECT_TRUE (out.take().empty());
    // noteCounts is indexed from 0, so channel 2 is at [1]; the key's count stays at 1.
    EXPECT_EQ (keys.noteCounts[1][60], 1);
}

TEST (LiveKeys, DirectNotesOutsideTheirRangesAreIgnored)
{
    LiveKeys keys;
    Recorder out;
    // Channels 0 and 17 and notes -1 and 128 each fall just outside their range, so none of them
    // is sent.
    for (const auto& [channel, note] : { std::pair { 0, 60 }, { 17, 60 }, { 1, -1 }, { 1, 128 } })
        keys.directNote (true, channel, note, 100, out);
    EXPECT_TRUE (out.take().empty());
}
