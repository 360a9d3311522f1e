#pragma once

// Plain C++: a client that speaks HTTP/1.1 on loopback by hand, so a test can send
// exactly the request it means (wrong headers included), and a page's event stream.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct HttpReply
{
    int status = 0;
    std::string head;
    std::string body;
};

/** Sends the request text as it stands to 127.0.0.1:port and reads the reply until the
    server closes the connection (the request should ask for "Connection: close"). */
HttpReply exchangeRaw (int port, const std::string& request);

/** One page's connection to a bridge site: its event stream and the events it emits. */
class PageConnection
{
public:
    /** Opens the event stream of the site with that root address ("http://127.0.0.1:<port>/<secret>/")
        and waits for the stream's greeting. */
    explicit PageConnection (const std::string& siteAddress);
    ~PageConnection();

    /** The client number the server gave this page; 0 when the stream did not open. */
    std::uint64_t client() const;

    /** POSTs one emitted event ({"event", "payload"} as JSON) the way the page does; the HTTP status. */
    int emit (const std::string& json);

    /** The next message of the stream (a JSON text), or none within the time given. */
    std::optional<std::string> nextMessage (std::chrono::milliseconds wait = std::chrono::seconds (5));

    /** Drops the stream's connection as a closed page would. */
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
