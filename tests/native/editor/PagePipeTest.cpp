/*
 * Tests the framed byte stream codec and the socket pipe built on it. PipeUnderTest opens a Unix
 * socket pair, gives one end to a PagePipe and keeps the other, so a test can write raw frames
 * into the pipe and read what the pipe sends. The pipe's two handlers record each received frame
 * and each close under a mutex, then wake waiters through a condition variable. Each test then
 * blocks in waitFor until the recorded state matches, giving up after five seconds.
 */
#include "editor/PagePipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
/** A pipe over a socket pair whose far end the test holds, with what arrived. */
struct PipeUnderTest
{
    // longestFrame becomes the pipe's frame size limit; the default of 1024 is what makes the
    // 4096-byte frame in the second test get dropped.
    explicit PipeUnderTest (std::size_t longestFrame = 1024)
    {
        int ends[2];
        // SOCK_CLOEXEC keeps both ends from being inherited by a child process; ends[0] goes to
        // the pipe and ends[1] stays with the test.
        EXPECT_EQ (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        farEnd = ends[1];
        // The handlers are called from the pipe's side, so each takes the lock before touching
        // frames or closedCalls and notifies so that waitFor rechecks its condition.
        pipe = std::make_unique<PagePipe> (ends[0], longestFrame, PagePipe::Handlers {
            [this] (char kind, std::string body) {
                const std::lock_guard<std::mutex> hold (lock);
                frames.emplace_back (kind, std::move (body));
                changed.notify_all();
            },
            [this] {
                const std::lock_guard<std::mutex> hold (lock);
                ++closedCalls;
                changed.notify_all();
            } });
    }

    ~PipeUnderTest()
    {
        // The pipe is reset while the far end is still open; farEnd of -1 marks an end a test has
        // already closed itself.
        pipe.reset();
        if (farEnd >= 0)
            ::close (farEnd);
    }

    template <typename Condition>
    bool waitFor (Condition condition)
    {
        std::unique_lock<std::mutex> hold (lock);
        // wait_for with a predicate rechecks the condition after every notify and returns its last
        // value, so false means five seconds passed without it holding.
        return changed.wait_for (hold, std::chrono::seconds (5), condition);
    }

    void writeFar (const std::string& bytes)
    {
        // MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; ASSERT here ends only
        // writeFar, not the calling test.
        ASSERT_EQ (::send (farEnd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t) bytes.size());
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<char, std::string>> frames;
    int closedCalls = 0;
    int farEnd = -1;
    std::unique_ptr<PagePipe> pipe;
};
} // namespace

TEST (PipeFrames, ReadsFramesHoweverTheBytesArriveAndSkipsOversizedOnes)
{
    // B's 2000-byte body is over the reader's 1000-byte limit; D uses the encode overload that
    // puts a 32-bit number before the body, read back with readU32 and afterU32.
    const auto stream = PipeFrames::encode ('A', "first") + PipeFrames::encode ('B', std::string (2000, 'x'))
                      + PipeFrames::encode ('C', "") + PipeFrames::encode ('D', 7, "seven");
    // Feeding the whole stream at once, one byte at a time and in 3-byte slices checks that frames
    // are rebuilt across any chunk boundary; std::min cuts the last slice short.
    for (const std::size_t slice : { stream.size(), std::size_t (1), std::size_t (3) })
    {
        std::vector<std::pair<char, std::string>> got;
        PipeFrames::Reader reader (1000, [&got] (char kind, std::string body) { got.emplace_back (kind, std::move (body)); });
        for (std::size_t at = 0; at < stream.size(); at += slice)
            reader.feed (stream.data() + at, std::min (slice, stream.size() - at));

        ASSERT_EQ (got.size(), 3u) << slice;
        EXPECT_EQ (got[0], std::make_pair ('A', std::string ("first")));
        EXPECT_EQ (got[1], std::make_pair ('C', std::string()));
        EXPECT_EQ (got[2].first, 'D');
        EXPECT_EQ (PipeFrames::readU32 (got[2].second), 7u);
        EXPECT_EQ (PipeFrames::afterU32 (got[2].second), "seven");
        // The oversized frame is counted and skipped, and the frames after it still parse, so the
        // reader keeps its place in the stream.
        EXPECT_EQ (reader.skippedFrames(), 1u);
    }
}

TEST (PagePipe, CarriesFramesBothWaysAndDropsOnesOverItsLimit)
{
    PipeUnderTest test;
    test.writeFar (PipeFrames::encode ('P', std::string (4096, 'x')) + PipeFrames::encode ('P', "after"));
    // Only the "after" frame should arrive, because the 4096-byte frame is over the 1024-byte
    // default limit.
    ASSERT_TRUE (test.waitFor ([&test] { return ! test.frames.empty(); }));
    EXPECT_EQ (test.frames.size(), 1u);
    EXPECT_EQ (test.frames[0].second, "after");

    // Far more than the socket holds: the pipe's thread writes as the far end reads.
    const std::string big (8 << 20, 'y');
    // send must return before anything is read, since this same thread only starts reading
    // afterwards; otherwise the test would hang.
    test.pipe->send (PipeFrames::encode ('E', big));
    std::string received;
    // The 16 MiB limit is above the 8 MiB body so the frame is kept, and received stays empty
    // until the whole frame has arrived.
    PipeFrames::Reader reader (16 << 20, [&received] (char, std::string body) { received = std::move (body); });
    char buffer[65536];
    while (received.empty())
    {
        const auto got = ::recv (test.farEnd, buffer, sizeof (buffer), 0);
        // A result of 0 or less means the socket closed or failed before the frame was complete.
        ASSERT_GT (got, 0);
        reader.feed (buffer, (std::size_t) got);
    }
    EXPECT_EQ (received, big);
}

TEST (PagePipe, SaysOnceThatTheProgramWentAwayAndSendingAfterwardsIsHarmless)
{
    // With SIGPIPE at its default a write to a closed pipe would end this process.
    const auto before = ::signal (SIGPIPE, SIG_DFL);
    {
        PipeUnderTest test;
        ::close (std::exchange (test.farEnd, -1));
        ASSERT_TRUE (test.waitFor ([&test] { return test.closedCalls > 0; }));
        // Sending after the close must neither end the process nor report the close again; the
        // sleep gives the pipe time to attempt the write.
        test.pipe->send (PipeFrames::encode ('E', "nobody reads this"));
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_EQ (test.closedCalls, 1);
    }
    ::signal (SIGPIPE, before);
}

TEST (PagePipe, ClosingItNeverWaitsForTheProgram)
{
    // The far end neither reads nor closes; a full socket must not hold the destructor.
    PipeUnderTest test;
    // Sixty-four frames of 64 KiB, 4 MiB in all, with nobody reading on the far end.
    for (int i = 0; i < 64; ++i)
        test.pipe->send (PipeFrames::encode ('E', std::string (1 << 16, 'z')));
    // reset must return although the queued bytes cannot be written, and tearing the pipe down is
    // not reported through the close handler.
    test.pipe.reset();
    EXPECT_EQ (test.closedCalls, 0);
}
