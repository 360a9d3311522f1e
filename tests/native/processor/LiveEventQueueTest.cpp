/*
 * Tests LiveEventQueue, a fixed ring of live events that push fills and drain empties in order.
 * drainNotes keeps only the note of each drained event, so order can be compared as plain numbers.
 */
#include "processor/LiveEventQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> drainNotes (LiveEventQueue& queue)
{
    std::vector<int> notes;
    queue.drain ([&] (const LiveEvent& event) { notes.push_back (event.note); });
    return notes;
}
} // namespace

TEST (LiveEventQueue, HoldsAtMost255EventsAndDropsTheNewest)
{
    LiveEventQueue queue;
    for (int i = 0; i < 255; ++i)
        EXPECT_TRUE (queue.push ({ LiveEventKinds::directNote, true, 1, i % 128, 100 })) << i;
    // The 256th push fails and its event is dropped; the events already queued are kept.
    EXPECT_FALSE (queue.push ({ LiveEventKinds::directNote, true, 1, 7, 100 }));

    const auto notes = drainNotes (queue);
    ASSERT_EQ (notes.size(), 255u);
    EXPECT_EQ (notes.front(), 0);
    EXPECT_EQ (notes.back(), 254 % 128);

    EXPECT_TRUE (queue.push ({ LiveEventKinds::directNote, true, 1, 9, 100 }));
    EXPECT_EQ (drainNotes (queue), std::vector<int> ({ 9 }));
}

TEST (LiveEventQueue, KeepsQueueOrderAcrossTheRingsEnd)
{
    LiveEventQueue queue;
    // Three rounds of 200 events against 255 slots carry the write position past the ring's end,
    // so order must hold across the wrap.
    for (int round = 0; round < 3; ++round)
    {
        std::vector<int> pushed;
        for (int i = 0; i < 200; ++i)
        {
            pushed.push_back ((round * 200 + i) % 128);
            ASSERT_TRUE (queue.push ({ LiveEventKinds::screenKey, true, 1, pushed.back(), 100 }));
        }
        EXPECT_EQ (drainNotes (queue), pushed) << "round " << round;
    }
}
