#pragma once

#include "webview/PipeFrames.h"

#include <chrono>
#include <deque>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

/** Plays the page window program over a socket pair: the page window gets one end,
    the test reads from the other what would reach the page. */
class FakePageProgram
{
public:
    FakePageProgram()
    {
        int ends[2];
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0)
        {
            editorEnd = ends[0];
            ownEnd = ends[1];
        }
    }

    ~FakePageProgram()
    {
        if (ownEnd >= 0)
            ::close (ownEnd);
    }

    /** The end to give the page window (which closes it). */
    int takeEditorEnd() { return std::exchange (editorEnd, -1); }

    /** The next frame of a kind, or none within the wait. */
    std::optional<std::string> nextFrame (char kind, std::chrono::milliseconds wait = std::chrono::seconds (5))
    {
        const auto giveUp = std::chrono::steady_clock::now() + wait;
        for (;;)
        {
            while (! frames.empty())
            {
                auto frame = std::move (frames.front());
                frames.pop_front();
                if (frame.first == kind)
                    return std::move (frame.second);
            }

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (giveUp - std::chrono::steady_clock::now());
            pollfd readable { ownEnd, POLLIN, 0 };
            if (left.count() <= 0 || ::poll (&readable, 1, (int) left.count()) <= 0)
                return std::nullopt;

            char buffer[65536];
            const auto got = ::recv (ownEnd, buffer, sizeof (buffer), 0);
            if (got <= 0)
                return std::nullopt;
            reader.feed (buffer, (std::size_t) got);
        }
    }

    /** The next message handed to the page (JSON of [event, payload]), or none. */
    std::optional<std::string> nextMessage (std::chrono::milliseconds wait = std::chrono::seconds (5))
    {
        const auto frame = nextFrame (PipeFrames::evaluate, wait);
        if (! frame.has_value())
            return std::nullopt;
        const std::string script (PipeFrames::afterU32 (*frame));
        const std::string call = "window.__JUCE__.backend.emitByBackend(";
        if (script.rfind (call, 0) != 0 || script.size() < call.size() + 2)
            return script;
        return script.substr (call.size(), script.size() - call.size() - 2);
    }

    /** Sends a frame as the program would. */
    void send (char kind, const std::string& body)
    {
        const auto frame = PipeFrames::encode (kind, body);
        [[maybe_unused]] const auto sent = ::send (ownEnd, frame.data(), frame.size(), MSG_NOSIGNAL);
    }

private:
    int editorEnd = -1;
    int ownEnd = -1;
    std::deque<std::pair<char, std::string>> frames;
    PipeFrames::Reader reader { 64u << 20, [this] (char kind, std::string body) { frames.emplace_back (kind, std::move (body)); } };
};
