/*
 * Tests live input: events the page pushes with pushLiveEvent and note-ons arriving in a block's
 * MIDI input. In these expectations kind 1 passes a note straight through with its channel and
 * velocity clamped, kind 0 goes through the key table, and kind 2 releases every live note.
 * KeyedHarness loads a song that has one empty part and the test key table, so kind 0 and keyboard
 * input have a table to map through.
 */
#include "helpers/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
// The song has one part on channel 1 and no notes, so the output holds only live events.
struct KeyedHarness : ProcessorHarness
{
    KeyedHarness()
    {
        SongOptions options;
        options.keys = testKeys;
        EXPECT_TRUE (processor.setSongJson (songMessage ({ { 1, {} } }, options)));
    }
};
} // namespace

TEST (PushLiveEvent, ClampsChannelAndVelocityAndDropsNotesOutsideTheKeyboard)
{
    KeyedHarness h;
    // Expected: channel 0 and velocity 0 clamp up to 1, channel 17 and velocity 200 clamp down to
    // 16 and 127, and notes 128 and −1 are dropped for both kind 1 and kind 0.
    h.processor.pushLiveEvent (1, true, 0, 40, 0);
    h.processor.pushLiveEvent (1, true, 17, 41, 200);
    h.processor.pushLiveEvent (1, true, 3, 128, 100);
    h.processor.pushLiveEvent (1, true, 3, -1, 100);
    h.processor.pushLiveEvent (0, true, 0, 128, 100);
    EXPECT_EQ (h.run (64), (std::vector<MidiEvent> { noteOn (0, 1, 40, 1), noteOn (0, 16, 41, 127) }));

    // A release of everything carries no note and still goes through.
    h.processor.pushLiveEvent (2, false, 0, 999, 0);
    // The release gives note-offs on the clamped channels the note-ons used.
    EXPECT_EQ (h.run (64), (std::vector<MidiEvent> { noteOff (0, 1, 40), noteOff (0, 16, 41) }));
}

// The queue holds 255 waiting events; the next push is dropped until a block drains the queue.
TEST (PushLiveEvent, The256thWaitingEventIsLostAndTheQueueWorksAgainAfterABlock)
{
    KeyedHarness h;
    // 128 note-ons, then note-offs for notes 0 to 127 on channel 1; the note-off for 127 is the
    // 256th push and is lost, so the last one heard is for 126.
    for (int i = 0; i < 256; ++i)
        h.processor.pushLiveEvent (1, i < 128, 1, i % 128, 100);
    const auto played = h.run (64);
    ASSERT_EQ (played.size(), 255u);
    EXPECT_EQ (played.back(), noteOff (0, 1, 126));

    // After one block has drained the queue, a push goes through again.
    h.processor.pushLiveEvent (1, false, 1, 127, 0);
    EXPECT_EQ (h.run (64), (std::vector<MidiEvent> { noteOff (0, 1, 127) }));
}

TEST (LiveEvents, PlayAfterTheSongsNotesAtOffset0AndReleaseEverythingTheScreenHoldsInOneBlock)
{
    KeyedHarness h;
    SongOptions options;
    options.keys = testKeys;
    // The song's note 40 on channel 1 at tick 0 comes first in the block, ahead of the live
    // events.
    ASSERT_TRUE (h.processor.setSongJson (songMessage ({ { 1, { { 0, 100, 40, 100 } } } }, options)));
    h.processor.setTransport (true, 0.0);
    // In this table, key 48 through kind 0 plays a chord of 60, 64 and 67 on channel 2; the kind 2
    // release in the same block ends the chord and the kind 1 note.
    h.processor.pushLiveEvent (0, true, 0, 48, 90);
    h.processor.pushLiveEvent (1, true, 7, 20, 80);
    h.processor.pushLiveEvent (2, false, 0, 0, 0);
    // Keyboard input keeps its own sample, 100, and its note-on comes out on channel 3 after
    // everything at offset 0.
    EXPECT_EQ (h.run (512, { noteOn (100, 1, 60, 70) }),
               (std::vector<MidiEvent> { noteOn (0, 1, 40, 100),
                                         noteOn (0, 2, 60, 90), noteOn (0, 2, 64, 90), noteOn (0, 2, 67, 90),
                                         noteOn (0, 7, 20, 80),
                                         noteOff (0, 2, 60), noteOff (0, 2, 64), noteOff (0, 2, 67), noteOff (0, 7, 20),
                                         noteOn (100, 3, 60, 70) }));
}

// Input at samples 10 and 63 keeps its position, while sample 70 in a 64-sample block clamps to
// 63; a velocity-0 note-on comes out as a note-off, and channel 5 input comes out on channel 3.
TEST (KeyboardInput, PlaysKeysAtTheirOwnSamplesClampedIntoTheBlock)
{
    KeyedHarness h;
    EXPECT_EQ (h.run (64, { noteOn (10, 5, 60, 100), noteOn (63, 5, 60, 0), noteOn (70, 1, 60, 50) }),
               (std::vector<MidiEvent> { noteOn (10, 3, 60, 100), noteOff (63, 3, 60), noteOn (63, 3, 60, 50) }));
}
