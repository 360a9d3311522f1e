#include "WebBridge.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>

namespace
{
/* The page's bridge object, as JUCE 8 gives it: `window.__JUCE__.backend` with
   `addEventListener`, `removeEventListener` and `emitEvent`. What the page emits goes
   out as POSTs, one at a time so the editor sees the calls in the page's order, and
   only once the event stream is open, since answers sent before it would be lost.
   What the editor sends arrives on that stream as JSON [event, payload]. */
constexpr const char* backendScript = R"js(
(function () {
  'use strict';
  var root = '/' + location.pathname.split('/')[1] + '/__bridge__/';
  var listeners = new Map();
  var nextListenerId = 1;
  var outbox = [];
  var client = null;
  var sending = false;

  function deliver(eventId, payload) {
    var byId = listeners.get(eventId);
    if (byId) Array.from(byId.values()).forEach(function (fn) { fn(payload); });
  }

  function sendNext() {
    if (sending || client === null || outbox.length === 0) return;
    sending = true;
    fetch(root + 'emit?client=' + client, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: outbox.shift()
    }).catch(function () {}).then(function () {
      sending = false;
      sendNext();
    });
  }

  var stream = new EventSource(root + 'events');
  stream.addEventListener('hello', function (e) {
    client = JSON.parse(e.data).client;
    sendNext();
  });
  stream.onmessage = function (e) {
    var message = JSON.parse(e.data);
    deliver(message[0], message[1]);
  };

  window.__JUCE__ = {
    backend: {
      addEventListener: function (eventId, fn) {
        if (!listeners.has(eventId)) listeners.set(eventId, new Map());
        var id = nextListenerId++;
        listeners.get(eventId).set(id, fn);
        return [eventId, id];
      },
      removeEventListener: function (token) {
        var byId = listeners.get(token[0]);
        if (byId) byId.delete(token[1]);
      },
      emitEvent: function (eventId, payload) {
        outbox.push(JSON.stringify({ event: eventId, payload: payload }));
        sendNext();
      }
    }
  };
})();
)js";

const juce::Identifier invokeEvent { "__juce__invoke" };
const juce::Identifier completeEvent { "__juce__complete" };

bool isHtml (const WebResource& resource)
{
    return resource.mimeType.trimStart().startsWithIgnoreCase ("text/html");
}

/** Puts the backend script before the page's first script (at the end when it has none). */
void insertBackendScript (std::vector<std::byte>& page)
{
    static const std::string scriptTag = "<script";
    const auto at = std::search (page.begin(), page.end(), scriptTag.begin(), scriptTag.end(), [] (std::byte b, char c) {
        return std::tolower (static_cast<unsigned char> (b)) == c;
    });

    const auto element = std::string ("<script>") + backendScript + "</script>\n";
    const auto* first = reinterpret_cast<const std::byte*> (element.data());
    page.insert (at, first, first + element.size());
}
} // namespace

std::string toPageMessage (const juce::Identifier& eventId, const juce::var& payload)
{
    juce::Array<juce::var> message { juce::var (eventId.toString()), payload };
    const auto json = juce::JSON::toString (juce::var (message), true).toStdString();

    // Every backslash in JUCE's output starts an escape, so pairs can be read off in turn.
    std::string fixed;
    fixed.reserve (json.size());
    for (std::size_t i = 0; i < json.size(); ++i)
    {
        if (json[i] == '\\' && i + 1 < json.size())
        {
            fixed += json[i + 1] == 'a' ? std::string ("\\u0007") : json.substr (i, 2);
            ++i;
        }
        else
        {
            fixed += json[i];
        }
    }
    return fixed;
}

//==============================================================================
WebBridgeOptions WebBridgeOptions::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegration = enabled;
    return copy;
}

WebBridgeOptions WebBridgeOptions::withNativeFunction (const juce::Identifier& name, NativeFunction function) const
{
    auto copy = *this;
    copy.nativeFunctions.emplace_back (name, std::move (function));
    return copy;
}

WebBridgeOptions WebBridgeOptions::withResourceProvider (ResourceProvider provider) const
{
    auto copy = *this;
    copy.resourceProvider = std::move (provider);
    return copy;
}

//==============================================================================
/** What outlives the bridge object for as long as a server thread or a late
    completion still holds it; `closed` tells them the editor is gone. */
struct WebBridge::Core
{
    explicit Core (WebBridgeOptions optionsToUse) : options (std::move (optionsToUse)) {}

    void send (std::uint64_t client, const juce::Identifier& eventId, const juce::var& payload)
    {
        auto message = toPageMessage (eventId, payload);
        const std::lock_guard<std::mutex> hold (lock);
        if (sender != nullptr)
            sender (client, std::move (message));
    }

    const WebBridgeOptions options;

    std::mutex lock;
    WebBridge::Sender sender;                      // guarded by lock
    std::unique_ptr<BridgeServer::Site> site;      // guarded by lock
    std::condition_variable answered;              // with lock: a resource waits for the message thread
    std::atomic<bool> closed { false };
};

namespace
{
using CorePointer = std::weak_ptr<WebBridge::Core>;

WebBridgeOptions::NativeFunctionCompletion makeCompletion (CorePointer weakCore, std::uint64_t client, juce::var resultId)
{
    auto answered = std::make_shared<std::atomic<bool>> (false);

    return [weakCore = std::move (weakCore), client, resultId = std::move (resultId), answered] (juce::var result) {
        if (answered->exchange (true))
            return;

        if (auto core = weakCore.lock())
        {
            auto* complete = new juce::DynamicObject();
            complete->setProperty ("promiseId", resultId);
            complete->setProperty ("result", result);
            core->send (client, completeEvent, juce::var (complete));
        }
    };
}

/** True on the message thread while the bridge object lives: it is destroyed there
    too, and `closed` is set first thing. */
bool bridgeIsAlive (const CorePointer& weakCore)
{
    const auto core = weakCore.lock();
    return core != nullptr && ! core->closed;
}

/** Any thread: reads what the page sent and hands it to the message thread behind
    everything handed over before (callAsync keeps the order of posting). */
void handOver (const CorePointer& weakCore, WebBridge& bridge, std::uint64_t client, const std::string& json)
{
    const auto message = juce::JSON::parse (juce::String::fromUTF8 (json.data(), static_cast<int> (json.size())));
    const auto eventId = message.getProperty ("event", {}).toString();
    if (eventId.isEmpty())
        return;

    juce::MessageManager::callAsync ([weakCore, &bridge, client, eventId, payload = message.getProperty ("payload", {})] {
        if (bridgeIsAlive (weakCore))
            bridge.handlePageEvent (client, eventId, payload);
    });
}

/** Blocks a server thread until the message thread has asked the resource provider,
    or the bridge closed meanwhile. */
std::optional<BridgeServer::Resource> fetchOnMessageThread (const CorePointer& weakCore, WebBridge& bridge, const std::string& path)
{
    auto core = weakCore.lock();
    if (core == nullptr)
        return std::nullopt;

    struct Pending
    {
        std::optional<WebResource> answer;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();

    juce::MessageManager::callAsync ([weakCore, &bridge, pending, path] {
        if (! bridgeIsAlive (weakCore))
            return;

        auto answer = bridge.resource (juce::String::fromUTF8 (path.c_str()));
        if (auto alive = weakCore.lock())
        {
            const std::lock_guard<std::mutex> hold (alive->lock);
            pending->answer = std::move (answer);
            pending->done = true;
            alive->answered.notify_all();
        }
    });

    std::unique_lock<std::mutex> hold (core->lock);
    core->answered.wait (hold, [&] { return pending->done || core->closed; });

    if (! pending->done || ! pending->answer.has_value())
        return std::nullopt;

    const auto& data = pending->answer->data;
    return BridgeServer::Resource { std::string (reinterpret_cast<const char*> (data.data()), data.size()),
                                    pending->answer->mimeType.toStdString() };
}
} // namespace

//==============================================================================
WebBridge::WebBridge (WebBridgeOptions options, Sender sender)
    : core (std::make_shared<Core> (std::move (options)))
{
    core->sender = std::move (sender);
}

WebBridge::WebBridge (WebBridgeOptions options, std::shared_ptr<BridgeServer> server)
    : core (std::make_shared<Core> (std::move (options)))
{
    if (server == nullptr)
        return;

    // The server's threads may still hold these after the bridge is gone: they reach it
    // only through the message thread, after checking that it is alive.
    CorePointer weakCore = core;
    auto site = server->open ({
        [this, weakCore] (const std::string& path) { return fetchOnMessageThread (weakCore, *this, path); },
        [this, weakCore] (std::uint64_t client, std::string body) { handOver (weakCore, *this, client, body); },
    });

    const std::lock_guard<std::mutex> hold (core->lock);
    core->site = std::move (site);
    if (auto* opened = core->site.get())
        core->sender = [opened] (std::uint64_t client, std::string message) { opened->send (client, std::move (message)); };
}

WebBridge::~WebBridge()
{
    std::unique_ptr<BridgeServer::Site> site;
    {
        const std::lock_guard<std::mutex> hold (core->lock);
        core->closed = true;
        core->sender = nullptr;
        site = std::move (core->site);
        core->answered.notify_all();
    }
    // Outside the lock: the last site stops the server, which waits for its threads.
    site.reset();
}

juce::String WebBridge::getAddress() const
{
    const std::lock_guard<std::mutex> hold (core->lock);
    return core->site != nullptr ? juce::String (core->site->address()) : juce::String();
}

void WebBridge::emitEvent (const juce::Identifier& eventId, const juce::var& payload)
{
    core->send (0, eventId, payload);
}

void WebBridge::receive (std::uint64_t client, const std::string& json)
{
    handOver (core, *this, client, json);
}

void WebBridge::handlePageEvent (std::uint64_t client, const juce::String& eventId, const juce::var& payload)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! core->options.getNativeIntegrationEnabled() || eventId != invokeEvent.toString())
        return;

    const auto* params = payload.getProperty ("params", {}).getArray();
    callNativeFunction (payload.getProperty ("name", {}).toString(),
                        params != nullptr ? *params : juce::Array<juce::var>(),
                        makeCompletion (core, client, payload.getProperty ("resultId", {})));
}

bool WebBridge::callNativeFunction (const juce::String& name, const juce::Array<juce::var>& args,
                                    WebBridgeOptions::NativeFunctionCompletion completion)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& functions = core->options.getNativeFunctions();
    const auto found = std::find_if (functions.begin(), functions.end(), [&name] (const auto& entry) {
        return entry.first.toString() == name;
    });

    if (found == functions.end())
        return false;

    found->second (args, std::move (completion));
    return true;
}

std::optional<WebResource> WebBridge::resource (const juce::String& path) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& provider = core->options.getResourceProvider();
    if (provider == nullptr)
        return std::nullopt;

    auto answer = provider (path);
    if (answer.has_value() && core->options.getNativeIntegrationEnabled() && isHtml (*answer))
        insertBackendScript (answer->data);
    return answer;
}
