#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** One key event from the screen, queued for the audio thread. */
struct LiveEvent
{
    int32_t kind = 0;     // LiveEventKinds
    bool on = false;      // key down / note on
    int32_t channel = 0;  // 1 to 16, direct notes only
    int32_t note = 0;     // the input key (screen key) or the note (direct note)
    int32_t velocity = 0; // 1 to 127
};

namespace LiveEventKinds
{
constexpr int32_t screenKey = 0;  // played through the keyboard-play table
constexpr int32_t directNote = 1; // one note on one channel
constexpr int32_t releaseAll = 2; // lets go of every screen key and direct note
} // namespace LiveEventKinds

/** A fixed ring of 256 screen events: the message thread is its only writer, the
    audio thread its only reader. Neither side locks or allocates; one slot always
    stays free, so at most 255 events wait and a full queue drops the newest. */
class LiveEventQueue
{
public:
    static constexpr int capacity = 256;

    /** Message thread: queues the event; false when the queue is full. The slot is
        written before the new write position is published. */
    bool push (const LiveEvent& event) noexcept;

    /** Audio thread: hands every waiting event to handle (a callable taking a
        const LiveEvent&) in queue order, then frees their slots with one store. */
    template <typename Handle>
    void drain (Handle&& handle) noexcept
    {
        const auto taken = liveFifo.read (liveFifo.getNumReady());
        taken.forEach ([&] (int index) { handle (liveEvents[(size_t) index]); });
    }

private:
    juce::AbstractFifo liveFifo { capacity };
    std::array<LiveEvent, capacity> liveEvents {};
};
