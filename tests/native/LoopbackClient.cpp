/*
 * Implements a hand-made loopback HTTP client. exchangeRaw writes a request and reads the status
 * line, head lines and body until the server closes. PageConnection sends a GET for the site's
 * events path, and a background thread decodes the chunked reply into server-sent-event frames: it
 * stores the client number from the "hello" event and queues every other data line for
 * nextMessage. The reading thread and the caller share Impl's mutex, condition variable, queue,
 * client number and ended flag. close shuts the socket down so the blocked read returns and the
 * thread can be joined.
 */
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
int connectTo (int port)
{
    // Close-on-exec keeps this socket out of any program the process starts.
    const int sock = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    // A failed connect gives -1, which every caller takes as no connection.
    if (connect (sock, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (sock);
        return -1;
    }
    return sock;
}

// Loops because send may write only part of the text. MSG_NOSIGNAL makes a write to a closed peer
// fail instead of raising SIGPIPE, which matters while a test has SIGPIPE at its default. A return
// of zero or less ends the loop with false.
bool sendAll (int sock, const std::string& text)
{
    for (std::size_t sent = 0; sent < text.size();)
    {
        const auto n = ::send (sock, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t> (n);
    }
    return true;
}

/** Reads a socket a line or a block at a time. */
class Reader
{
public:
    explicit Reader (int sockToRead) : sock (sockToRead) {}

    // Returns the text before the next CRLF and drops the CRLF, reading more until one is found.
    // If the connection ends first it returns false and leaves the partial line in the buffer.
    bool line (std::string& out)
    {
        for (;;)
        {
            if (const auto end = buffer.find ("\r\n"); end != std::string::npos)
            {
                out = buffer.substr (0, end);
                buffer.erase (0, end + 2);
                return true;
            }
            if (! more())
                return false;
        }
    }

    // Waits until size bytes are buffered. readStream asks for the chunk size plus 2 so the CRLF
    // after each chunk is taken too: for a 5-byte chunk it asks for 7.
    bool block (std::size_t size, std::string& out)
    {
        while (buffer.size() < size)
            if (! more())
                return false;
        out = buffer.substr (0, size);
        buffer.erase (0, size);
        return true;
    }

    // Reads until the peer closes or fails, then hands back everything buffered, including bytes
    // already read past the head.
    std::string rest()
    {
        while (more()) {}
        return std::exchange (buffer, {});
    }

private:
    // One recv of up to 64 KiB. An orderly close (0) and an error (-1) both end reading.
    bool more()
    {
        char chunk[65536];
        const auto n = ::recv (sock, chunk, sizeof (chunk), 0);
        if (n <= 0)
            return false;
        buffer.append (chunk, static_cast<std::size_t> (n));
        return true;
    }

    int sock;
    std::string buffer;
};

// "HTTP/1.1 204 No Content" gives atoi("204 No Content") = 204. A line with no space gives 0, the
// same as no reply at all.
int statusOf (const std::string& statusLine)
{
    const auto space = statusLine.find (' ');
    return space == std::string::npos ? 0 : std::atoi (statusLine.c_str() + space + 1);
}

struct Url
{
    int port = 0;
    std::string path;
};

Url parseSiteAddress (const std::string& address)
{
    // "http://127.0.0.1:<port>/<secret>/"
    const auto colon = address.find (':', 7);
    const auto slash = address.find ('/', colon);
    return { std::atoi (address.substr (colon + 1, slash - colon - 1).c_str()), address.substr (slash) };
}
} // namespace

// A failed connect leaves status 0 and an empty head and body. Head lines are joined with "\n" up
// to the blank line, and the body is kept as sent, with no chunk decoding.
HttpReply exchangeRaw (int port, const std::string& request)
{
    HttpReply reply;
    const int sock = connectTo (port);
    if (sock < 0)
        return reply;

    if (sendAll (sock, request))
    {
        Reader reader (sock);
        std::string line;
        if (reader.line (line))
            reply.status = statusOf (line);
        while (reader.line (line) && ! line.empty())
            reply.head += line + "\n";
        reply.body = reader.rest();
    }

    ::close (sock);
    return reply;
}

//==============================================================================
struct PageConnection::Impl
{
    Url site;
    int sock = -1;
    std::thread reading;
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::string> messages;
    // Stays 0 until the stream's "hello" event arrives.
    std::uint64_t client = 0;
    // Set once the stream has stopped, so waiters stop waiting for a message that will not come.
    bool ended = false;

    // Skips the reply head, then reads the chunked body: a hex size line, then that many bytes and
    // a CRLF. Chunk contents are collected in text and split on "\n\n" into event frames, because
    // one frame may span chunks or one chunk may hold several frames. A zero-size chunk or a short
    // read ends the loop.
    void readStream()
    {
        Reader reader (sock);
        std::string line, chunk, text;

        while (reader.line (line) && ! line.empty()) {}   // the reply's head

        while (reader.line (line))
        {
            // The size line is hex, so "1a" means 26 bytes.
            const auto size = std::stoul (line, nullptr, 16);
            if (size == 0 || ! reader.block (size + 2, chunk))
                break;
            text += chunk.substr (0, size);

            for (auto end = text.find ("\n\n"); end != std::string::npos; end = text.find ("\n\n"))
            {
                take (text.substr (0, end));
                text.erase (0, end + 2);
            }
        }

        const std::lock_guard<std::mutex> hold (lock);
        ended = true;
        arrived.notify_all();
    }

    // Splits a frame into lines and keeps the last "event: " and "data: " values. A "hello" frame
    // gives the client number, read from the digits after the first colon of its data. Other
    // frames with data are queued, and frames without data are dropped.
    void take (const std::string& frame)
    {
        std::string eventName, data;
        std::size_t start = 0;
        while (start < frame.size())
        {
            auto end = frame.find ('\n', start);
            if (end == std::string::npos)
                end = frame.size();
            const auto field = frame.substr (start, end - start);
            if (field.rfind ("event: ", 0) == 0)
                eventName = field.substr (7);
            else if (field.rfind ("data: ", 0) == 0)
                data = field.substr (6);
            start = end + 1;
        }

        const std::lock_guard<std::mutex> hold (lock);
        if (eventName == "hello")
            client = std::stoull (data.substr (data.find (':') + 1));
        else if (! data.empty())
            messages.push_back (data);
        arrived.notify_all();
    }
};

// If the connection fails, client stays 0 and no thread starts. Otherwise the constructor waits up
// to 5 s for the greeting or the end of the stream. The thread captures this, so the destructor's
// close has to join it before Impl goes away.
PageConnection::PageConnection (const std::string& siteAddress) : impl (std::make_unique<Impl>())
{
    impl->site = parseSiteAddress (siteAddress);
    impl->sock = connectTo (impl->site.port);
    if (impl->sock < 0)
        return;

    sendAll (impl->sock, "GET " + impl->site.path + "__bridge__/events HTTP/1.1\r\nHost: 127.0.0.1:"
                             + std::to_string (impl->site.port) + "\r\nAccept: text/event-stream\r\n\r\n");
    impl->reading = std::thread ([this] { impl->readStream(); });

    std::unique_lock<std::mutex> hold (impl->lock);
    impl->arrived.wait_for (hold, std::chrono::seconds (5), [this] { return impl->client != 0 || impl->ended; });
}

PageConnection::~PageConnection()
{
    close();
}

// The shutdown comes before the join because the reading thread may be blocked in recv, and
// shutdown makes that recv return. The descriptor is closed only after the join, so its number
// cannot be reused while the thread still reads it. Setting sock to -1 makes the destructor's call
// after an explicit close do nothing.
void PageConnection::close()
{
    if (impl->sock >= 0)
        ::shutdown (impl->sock, SHUT_RDWR);
    if (impl->reading.joinable())
        impl->reading.join();
    if (impl->sock >= 0)
        ::close (impl->sock);
    impl->sock = -1;
}

std::uint64_t PageConnection::client() const
{
    const std::lock_guard<std::mutex> hold (impl->lock);
    return impl->client;
}

// The client number in the query names the stream that is to receive any answer; with 0 the stream
// never opened.
int PageConnection::emit (const std::string& json)
{
    const auto request = "POST " + impl->site.path + "__bridge__/emit?client=" + std::to_string (client())
                       + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (impl->site.port)
                       + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (json.size())
                       + "\r\nConnection: close\r\n\r\n" + json;
    return exchangeRaw (impl->site.port, request).status;
}

// Gives none on timeout, or once the stream has ended with nothing queued. Messages queued before
// the end are still handed out one by one.
std::optional<std::string> PageConnection::nextMessage (std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> hold (impl->lock);
    if (! impl->arrived.wait_for (hold, wait, [this] { return ! impl->messages.empty() || impl->ended; }) || impl->messages.empty())
        return std::nullopt;

    auto message = std::move (impl->messages.front());
    impl->messages.pop_front();
    return message;
}
