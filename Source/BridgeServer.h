#pragma once

// Plain C++ on purpose: this header is shared by the JUCE side and by the one
// translation unit that holds the HTTP library, whose names clash with JUCE's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/** The loopback web server that carries the page's bridge: one per process,
    shared by every open editor, each editor answering under its own secret.

    It listens on 127.0.0.1 only, on a fixed port so the page's origin (and so its
    local storage) stays the same across restarts and instances, and on a port the
    system picks when another program holds that one. Every address begins with a
    site's secret; the Host and Origin headers must be this server's own. */
class BridgeServer : public std::enable_shared_from_this<BridgeServer>
{
public:
    /** The port every process tries first. */
    static constexpr int preferredPort = 29417;

    /** The largest request body accepted, in bytes: room for a 16 MiB file as Base64. */
    static constexpr std::size_t maxRequestBytes = 32u * 1024u * 1024u;

    /** The paths below a site's root that belong to the bridge, not to the page. */
    static constexpr const char* eventsPath = "/__bridge__/events";
    static constexpr const char* emitPath = "/__bridge__/emit";

    struct Resource
    {
        std::string body;
        std::string mimeType;
    };

    /** What one editor's bridge answers. Both run on the server's own threads. */
    struct SiteHandlers
    {
        /** Answers a page path (the address after the site's root, from "/"). */
        std::function<std::optional<Resource> (const std::string& path)> fetch;
        /** Takes one JSON text the page sent, from the page whose event stream has
            that client number (0 when the page named none). */
        std::function<void (std::uint64_t client, std::string body)> receive;
    };

    class Site;

    /** The process's server, started on first use and stopped when the last holder
        lets go; null when no port could be bound. */
    static std::shared_ptr<BridgeServer> shared();

    /** Starts a server on 127.0.0.1 at the given port, or at one the system picks
        when that one is taken (or is 0); null when neither can be bound. */
    static std::shared_ptr<BridgeServer> start (int port);

    ~BridgeServer();

    int port() const;

    /** Registers a site under a fresh secret; null when the system's secure random
        source gives nothing. Destroying the site closes its event streams. */
    std::unique_ptr<Site> open (SiteHandlers handlers);

    class Impl;

private:
    explicit BridgeServer (std::unique_ptr<Impl>);

    std::unique_ptr<Impl> impl;
};

/** One editor's registration on the server. */
class BridgeServer::Site
{
public:
    ~Site();

    /** The site's root address, "http://127.0.0.1:<port>/<secret>/". */
    std::string address() const;

    /** Queues one message (a JSON text without line breaks) on the event stream of
        the page with that client number, or of every open page for client 0. */
    void send (std::uint64_t client, std::string message);

    struct State;

private:
    friend class BridgeServer;
    Site (std::shared_ptr<BridgeServer>, std::shared_ptr<State>);

    std::shared_ptr<BridgeServer> server;
    std::shared_ptr<State> state;
};
