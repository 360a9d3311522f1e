#pragma once

#include "webview/PipeFrames.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

/** The editor's end of the pipe to its page window program: a thread of its own reads
    whole frames and writes what is queued, so no other thread ever waits on the
    program. Frames longer than the limit are dropped unread. */
class PagePipe
{
public:
    /** Called on the pipe's thread: a frame arrived; the program went away (once). */
    struct Handlers
    {
        std::function<void (char kind, std::string body)> frame;
        std::function<void()> closed;
    };

    /** Takes the editor's end of a stream socket pair (closed by the destructor). A
        socket rather than two pipes: writing to a program that died must fail, not
        raise SIGPIPE in the host. */
    PagePipe (int socket, std::size_t longestFrame, Handlers handlers);

    /** Stops the thread without waiting for the program and closes the socket, which
        tells the program to end. */
    ~PagePipe();

    /** Queues one encoded frame. Any thread; never blocks on the program. */
    void send (std::string frame);

private:
    void run();
    bool readAvailable();
    bool writeQueued();
    void wakeThread();

    const int socket;
    const int wakeEnd;
    PipeFrames::Reader reader;
    const std::function<void()> closed;

    std::mutex lock;
    std::deque<std::string> outbox;   // guarded by lock
    std::size_t writtenOfFirst = 0;   // the pipe thread's own

    std::atomic<bool> stopping { false };
    std::thread thread;
};
