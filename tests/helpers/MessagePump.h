#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <future>
#include <thread>

namespace juce
{
// JUCE's own step of its Linux message loop; the tests drive the loop by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Runs the message loop on this (the message) thread until the condition holds or
    five seconds have passed; false on time-out. */
template <typename Condition>
bool pumpMessagesUntil (Condition done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (! done())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

/** Runs work on another thread while this thread keeps the message loop going, so the
    work may wait for the message thread; gives back the work's result. */
template <typename Work>
auto whileMessagesRun (Work work)
{
    auto result = std::async (std::launch::async, std::move (work));
    pumpMessagesUntil ([&result] { return result.wait_for (std::chrono::seconds (0)) == std::future_status::ready; });
    return result.get();
}
