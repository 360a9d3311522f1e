#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>

/** Carries records built on the message thread to the audio thread, which never
    waits, allocates or frees. The message thread publishes into the pending slot;
    the audio thread takes the pending record and leaves it in the retired slot,
    where the message thread frees it on its next publish. At most one pending and
    one retired record exist at a time. */
template <typename Record>
class Handover
{
public:
    /** Message thread: makes record the newest pending one. Entering the lock tries
        once, then 20 times more, then yields before each further try. What the slots
        held (the retired record and a pending one never taken) is freed after the
        lock is left, so the audio thread's try never meets a long hold. */
    void publish (std::unique_ptr<Record> record)
    {
        std::unique_ptr<Record> retiredBefore, pendingBefore;
        {
            const juce::SpinLock::ScopedLockType hold (swapLock);
            retiredBefore = std::move (retired);
            pendingBefore = std::exchange (pending, std::move (record));
        }
    }

    /** Audio thread: one try at the lock. When it is free, a record is pending and
        the last taken one was collected, calls take (Record&) and retires the record;
        answers whether it did. Nothing is freed here: the message thread does that. */
    template <typename Take>
    bool tryTake (Take&& take) noexcept
    {
        const juce::SpinLock::ScopedTryLockType hold (swapLock);
        if (! hold.isLocked() || pending == nullptr || retired != nullptr)
            return false;

        take (*pending);
        retired = std::move (pending);
        return true;
    }

private:
    juce::SpinLock swapLock;
    std::unique_ptr<Record> pending;
    std::unique_ptr<Record> retired;
};
