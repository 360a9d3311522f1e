#pragma once

#include <cstddef>

/** Counts the heap allocations and frees made on the calling thread while it lives.
    The test binary replaces the global operator new and delete (every form) with
    counting versions, so any region of code can be checked for real-time safety:

        AllocationCounter counter;
        synth.renderSynth (left, right, 512);
        EXPECT_EQ (counter.allocations(), 0u);
*/
class AllocationCounter
{
public:
    AllocationCounter() noexcept;

    /** Allocations and frees on this thread since the counter was made. */
    std::size_t allocations() const noexcept;
    std::size_t deallocations() const noexcept;

private:
    std::size_t allocationsAtStart;
    std::size_t deallocationsAtStart;
};
