// The only translation unit that sees the HTTP library: its names clash with
// JUCE's, so nothing of JUCE is included here.
#include "BridgeServer.h"

#include <httplib.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
constexpr const char* loopbackAddress = "127.0.0.1";

// Each open event stream holds one worker for as long as its page is open, and
// an idle keep-alive connection holds one until it times out: keep plenty spare.
constexpr std::size_t workerThreads = 64;

// A quiet stream still writes now and then, so a page that went away is noticed.
constexpr auto heartbeatInterval = std::chrono::seconds (10);

// Short, so stopping the server does not wait long on a browser's idle connection.
constexpr time_t keepAliveSeconds = 1;

constexpr std::size_t secretBytes = 32;

/** A fresh secret from the system's secure random source, as hex text; empty when
    the source gives nothing. */
std::string makeSecret()
{
    unsigned char bytes[secretBytes];
    std::size_t filled = 0;

    while (filled < secretBytes)
    {
        const auto got = getrandom (bytes + filled, secretBytes - filled, 0);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return {};
        }

        filled += static_cast<std::size_t> (got);
    }

    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const auto byte : bytes)
    {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

/** Compares without stopping at the first difference, so the time taken tells
    nothing about how much of a guessed secret was right. */
bool sameSecret (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;

    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char> (a[i] ^ b[i]);
    return difference == 0;
}

/** The library's default adds SO_REUSEPORT, with which a second process could bind
    the same port and silently share the page's origin; with SO_REUSEADDR alone a
    taken port really fails. The socket is also closed in programs this one starts. */
void setListeningSocketOptions (socket_t sock)
{
    int yes = 1;
    setsockopt (sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
    fcntl (sock, F_SETFD, FD_CLOEXEC);
}

/** The library ignores SIGPIPE for the whole process when a server is made; inside a
    plug-in that process is the host's, so its own handling is put back. */
std::unique_ptr<httplib::Server> makeServerKeepingSignals()
{
    struct sigaction before {};
    sigaction (SIGPIPE, nullptr, &before);
    auto server = std::make_unique<httplib::Server>();
    sigaction (SIGPIPE, &before, nullptr);
    return server;
}

/** The library sends without MSG_NOSIGNAL. The server's threads block SIGPIPE instead
    (the workers inherit it from the thread that listens), so a page that closes its
    connection mid-answer makes the send fail rather than stop the host. */
void blockBrokenPipeSignalsOnThisThread()
{
    sigset_t brokenPipe;
    sigemptyset (&brokenPipe);
    sigaddset (&brokenPipe, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &brokenPipe, nullptr);
}

std::uint64_t clientFrom (const httplib::Request& request)
{
    const auto text = request.get_param_value ("client");
    char* end = nullptr;
    const auto value = std::strtoull (text.c_str(), &end, 10);
    return (text.empty() || *end != '\0') ? 0 : static_cast<std::uint64_t> (value);
}

void refuse (httplib::Response& response, int status)
{
    response.status = status;
    // The refused request's body may still be on the connection: never read on after it.
    response.set_header ("Connection", "close");
}
} // namespace

struct EventStream
{
    std::uint64_t client = 0;
    std::deque<std::string> waiting;
    bool greeted = false;
    bool closed = false;
    std::condition_variable wake;
};

struct BridgeServer::Site::State
{
    std::string secret;
    SiteHandlers handlers;
    std::map<std::uint64_t, std::shared_ptr<EventStream>> streams;
};

class BridgeServer::Impl
{
public:
    Impl (std::unique_ptr<httplib::Server> serverToUse, int portInUse)
        : http (std::move (serverToUse)), boundPort (portInUse)
    {
        http->set_keep_alive_timeout (keepAliveSeconds);
        http->set_tcp_nodelay (true);
        http->set_payload_max_length (maxRequestBytes);
        http->new_task_queue = [] { return new httplib::ThreadPool (workerThreads); };
        http->set_pre_routing_handler ([this] (const httplib::Request& request, httplib::Response& response) {
            return screen (request, response);
        });
        http->Get (".*", [this] (const httplib::Request& request, httplib::Response& response) { answerGet (request, response); });
        http->Post (".*", [this] (const httplib::Request& request, httplib::Response& response) { answerPost (request, response); });

        listener = std::thread ([this] {
            blockBrokenPipeSignalsOnThisThread();
            http->listen_after_bind();
            listenerEnded = true;
        });

        // The library's stop() does nothing before its loop runs, and the loop would then
        // wait for a connection for ever: a server is handed out only once it listens.
        while (! http->is_running() && ! listenerEnded)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ~Impl()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            stopping = true;
            for (auto& site : sites)
                closeStreams (*site);
        }

        http->stop();
        listener.join();
    }

    std::string origin() const { return "http://" + host(); }
    std::string host() const { return std::string (loopbackAddress) + ":" + std::to_string (boundPort); }

    std::shared_ptr<Site::State> addSite (std::string secret, SiteHandlers handlers)
    {
        auto site = std::make_shared<Site::State>();
        site->secret = std::move (secret);
        site->handlers = std::move (handlers);

        const std::lock_guard<std::mutex> hold (lock);
        sites.push_back (site);
        return site;
    }

    void removeSite (const std::shared_ptr<Site::State>& site)
    {
        const std::lock_guard<std::mutex> hold (lock);
        closeStreams (*site);
        sites.erase (std::remove (sites.begin(), sites.end(), site), sites.end());
    }

    void send (Site::State& site, std::uint64_t client, std::string message)
    {
        const std::lock_guard<std::mutex> hold (lock);

        for (auto& [id, stream] : site.streams)
        {
            if (client != 0 && id != client)
                continue;

            stream->waiting.push_back (message);
            stream->wake.notify_one();
        }
    }

    std::unique_ptr<httplib::Server> http;
    const int boundPort;

private:
    /** Runs before any body is read: everything a request must be to get an answer. */
    httplib::Server::HandlerResponse screen (const httplib::Request& request, httplib::Response& response)
    {
        const auto refusedWith = [&response] (int status) {
            refuse (response, status);
            return httplib::Server::HandlerResponse::Handled;
        };

        // Another name for this machine would let a foreign page reach us by rebinding its DNS.
        if (request.get_header_value ("Host") != host())
            return refusedWith (421);

        if (request.has_header ("Origin") && request.get_header_value ("Origin") != origin())
            return refusedWith (403);

        // The library cannot cap a chunked body, so only bodies of a declared length are taken.
        if (request.has_header ("Transfer-Encoding"))
            return refusedWith (411);

        if (request.get_header_value<std::uint64_t> ("Content-Length") > maxRequestBytes)
            return refusedWith (413);

        if (request.method != "GET" && request.method != "POST")
            return refusedWith (405);

        std::string ignored;
        if (findSite (request.path, ignored) == nullptr)
            return refusedWith (404);

        return httplib::Server::HandlerResponse::Unhandled;
    }

    /** The site whose secret is the path's first segment (every site is compared, the
        same way, whatever matches), and the rest of the path from its "/". */
    std::shared_ptr<Site::State> findSite (const std::string& path, std::string& rest)
    {
        if (path.empty() || path.front() != '/')
            return nullptr;

        const auto end = path.find ('/', 1);
        const auto segment = std::string_view (path).substr (1, end == std::string::npos ? std::string::npos : end - 1);

        std::shared_ptr<Site::State> found;
        const std::lock_guard<std::mutex> hold (lock);

        for (const auto& site : sites)
            if (sameSecret (segment, site->secret))
                found = site;

        rest = end == std::string::npos ? std::string() : path.substr (end);
        return found;
    }

    void answerGet (const httplib::Request& request, httplib::Response& response)
    {
        std::string path;
        const auto site = findSite (request.path, path);
        if (site == nullptr)
            return refuse (response, 404);

        if (path == eventsPath)
            return openEventStream (site, response);

        auto resource = site->handlers.fetch (path);
        if (! resource.has_value())
            return refuse (response, 404);

        response.set_content (std::move (resource->body), resource->mimeType.c_str());
    }

    void answerPost (const httplib::Request& request, httplib::Response& response)
    {
        std::string path;
        const auto site = findSite (request.path, path);
        if (site == nullptr || path != emitPath)
            return refuse (response, 404);

        // A page elsewhere can only send this type after a preflight, which the Origin test refuses.
        if (request.get_header_value ("Content-Type").rfind ("application/json", 0) != 0)
            return refuse (response, 415);

        site->handlers.receive (clientFrom (request), request.body);
        response.status = 204;
    }

    void openEventStream (const std::shared_ptr<Site::State>& site, httplib::Response& response)
    {
        auto stream = std::make_shared<EventStream>();
        {
            const std::lock_guard<std::mutex> hold (lock);
            stream->client = nextClient++;
            stream->closed = stopping;
            site->streams[stream->client] = stream;
        }

        response.set_header ("Cache-Control", "no-store");
        response.set_chunked_content_provider (
            "text/event-stream",
            [this, stream] (std::size_t, httplib::DataSink& sink) { return writeEvents (*stream, sink); },
            [this, site, client = stream->client] (bool) {
                const std::lock_guard<std::mutex> hold (lock);
                site->streams.erase (client);
            });
    }

    /** Called by the library again and again while the stream is open: writes what is
        waiting, or a heartbeat after a quiet while, or ends the stream once it is closed. */
    bool writeEvents (EventStream& stream, httplib::DataSink& sink)
    {
        std::string text;
        {
            std::unique_lock<std::mutex> hold (lock);

            if (! stream.greeted)
            {
                // The page learns its number first; what it sends names it, so answers find their way back.
                stream.greeted = true;
                text = "event: hello\ndata: {\"client\":" + std::to_string (stream.client) + "}\n\n";
            }
            else
            {
                stream.wake.wait_for (hold, heartbeatInterval, [&stream] { return stream.closed || ! stream.waiting.empty(); });

                if (stream.closed)
                {
                    hold.unlock();
                    sink.done();
                    return true;
                }

                for (const auto& message : stream.waiting)
                    text += "data: " + message + "\n\n";
                stream.waiting.clear();

                if (text.empty())
                    text = ":\n\n";
            }
        }

        return sink.write (text.data(), text.size());
    }

    /** Lock held. */
    static void closeStreams (Site::State& site)
    {
        for (auto& [client, stream] : site.streams)
        {
            stream->closed = true;
            stream->wake.notify_one();
        }
    }

    std::thread listener;
    std::atomic<bool> listenerEnded { false };
    std::mutex lock;
    std::vector<std::shared_ptr<Site::State>> sites;
    std::uint64_t nextClient = 1;
    bool stopping = false;
};

//==============================================================================
BridgeServer::BridgeServer (std::unique_ptr<Impl> implToUse) : impl (std::move (implToUse)) {}

BridgeServer::~BridgeServer() = default;

std::shared_ptr<BridgeServer> BridgeServer::start (int port)
{
    auto http = makeServerKeepingSignals();
    http->set_address_family (AF_INET);
    http->set_socket_options (setListeningSocketOptions);

    const auto boundPort = port > 0 && http->bind_to_port (loopbackAddress, port) ? port : http->bind_to_any_port (loopbackAddress);
    if (boundPort <= 0)
        return nullptr;

    return std::shared_ptr<BridgeServer> (new BridgeServer (std::make_unique<Impl> (std::move (http), boundPort)));
}

std::shared_ptr<BridgeServer> BridgeServer::shared()
{
    static std::mutex lock;
    static std::weak_ptr<BridgeServer> running;

    const std::lock_guard<std::mutex> hold (lock);
    auto server = running.lock();
    if (server == nullptr)
    {
        server = start (preferredPort);
        running = server;
    }
    return server;
}

int BridgeServer::port() const { return impl->boundPort; }

std::unique_ptr<BridgeServer::Site> BridgeServer::open (SiteHandlers handlers)
{
    auto secret = makeSecret();
    if (secret.empty())
        return nullptr;

    return std::unique_ptr<Site> (new Site (shared_from_this(), impl->addSite (std::move (secret), std::move (handlers))));
}

//==============================================================================
BridgeServer::Site::Site (std::shared_ptr<BridgeServer> serverToUse, std::shared_ptr<State> stateToUse)
    : server (std::move (serverToUse)), state (std::move (stateToUse))
{
}

BridgeServer::Site::~Site()
{
    server->impl->removeSite (state);
}

std::string BridgeServer::Site::address() const
{
    return server->impl->origin() + "/" + state->secret + "/";
}

void BridgeServer::Site::send (std::uint64_t client, std::string message)
{
    server->impl->send (*state, client, std::move (message));
}
