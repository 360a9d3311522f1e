/*
 * Copies one screen event into the slot the fifo grants; the write position moves only when that
 * scoped slot ends at return.
 */
#include "processor/LiveEventQueue.h"

bool LiveEventQueue::push (const LiveEvent& event) noexcept
{
    const auto slot = liveFifo.write (1);
    if (slot.blockSize1 + slot.blockSize2 == 0)
        return false;

    slot.forEach ([&] (int index) { liveEvents[(size_t) index] = event; });
    return true;
}
