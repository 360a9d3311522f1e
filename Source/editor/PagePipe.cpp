/*
 * Runs one background thread that both reads and writes the socket. The constructor starts run,
 * which polls the socket together with an eventfd; send and the destructor write to that eventfd
 * to wake a blocked poll. Bytes that arrive go straight to the frame reader. Queued frames leave
 * from the front of the outbox, resuming where a partial send stopped. When the loop ends for any
 * reason other than stopping, the closed handler runs once.
 */
#include "editor/PagePipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Adds O_NONBLOCK to the flags already set, so the read and write loops can run until EAGAIN
// without ever blocking the thread.
void makeNonBlocking (int descriptor)
{
    ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) | O_NONBLOCK);
}
} // namespace

PagePipe::PagePipe (int socketToUse, std::size_t longestFrame, Handlers handlers)
    : socket (socketToUse),
      wakeEnd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)),
      reader (longestFrame, std::move (handlers.frame)),
      closed (std::move (handlers.closed))
{
    makeNonBlocking (socket);
    // Started last, once every member that run touches has been built.
    thread = std::thread ([this] { run(); });
}

PagePipe::~PagePipe()
{
    // Set before the wake so the loop sees it on its next check; it also keeps the closed handler
    // from running while the pipe is destroyed.
    stopping = true;
    wakeThread();
    thread.join();
    ::close (socket);
    ::close (wakeEnd);
}

void PagePipe::send (std::string frame)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        outbox.push_back (std::move (frame));
    }
    // Wakes a waiting poll so that the next pass also asks for POLLOUT, now that the outbox holds
    // a frame.
    wakeThread();
}

void PagePipe::wakeThread()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write (wakeEnd, &one, sizeof (one));
}

void PagePipe::run()
{
    while (! stopping)
    {
        bool pending = false;
        {
            const std::lock_guard<std::mutex> hold (lock);
            pending = ! outbox.empty();
        }

        // POLLOUT is asked for only while frames wait; otherwise a writable socket would make poll
        // return at once and the loop would spin.
        pollfd watched[] = { { socket, static_cast<short> (POLLIN | (pending ? POLLOUT : 0)), 0 },
                             { wakeEnd, POLLIN, 0 } };
        if (::poll (watched, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }

        if (watched[1].revents != 0)
        {
            std::uint64_t count = 0;
            // One read resets the eventfd counter to zero, however many wakes piled up, so a
            // single pass serves them all.
            [[maybe_unused]] const auto ignored = ::read (wakeEnd, &count, sizeof (count));
        }

        const auto events = watched[0].revents;
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && ! readAvailable())
            break;
        if ((events & POLLOUT) != 0 && ! writeQueued())
            break;
    }

    if (! stopping && closed != nullptr)
        closed();
}

bool PagePipe::readAvailable()
{
    char buffer[65536];
    for (;;)
    {
        const auto got = ::recv (socket, buffer, sizeof (buffer), 0);
        if (got > 0)
        {
            reader.feed (buffer, static_cast<std::size_t> (got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 means the peer closed. Only EAGAIN or EWOULDBLOCK, meaning the socket is
        // drained, counts as success.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool PagePipe::writeQueued()
{
    for (;;)
    {
        std::string* first = nullptr;
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (outbox.empty())
                return true;
            first = &outbox.front();   // only this thread removes entries
        }

        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const auto wrote = ::send (socket, first->data() + writtenOfFirst, first->size() - writtenOfFirst, MSG_NOSIGNAL);
        if (wrote < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;

        writtenOfFirst += static_cast<std::size_t> (wrote);
        if (writtenOfFirst == first->size())
        {
            const std::lock_guard<std::mutex> hold (lock);
            outbox.pop_front();
            writtenOfFirst = 0;
        }
    }
}
