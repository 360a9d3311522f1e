#include "editor/WebBridge.h"

#include "song/JsonReading.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace
{
/* The page's bridge object, as JUCE 8 gives it: `window.__JUCE__.backend` with
   `addEventListener`, `removeEventListener` and `emitEvent`. What the page emits goes
   to the page window program's message handler in the page's order; what the editor
   sends comes back as a call of `emitByBackend` with [event, payload]. */
constexpr const char* backendScriptText = R"js(
(function () {
  'use strict';
  var handler = window.webkit.messageHandlers.cadenzium;
  var listeners = new Map();
  var nextListenerId = 1;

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
        handler.postMessage(JSON.stringify({ event: eventId, payload: payload }));
      },
      emitByBackend: function (message) {
        var byId = listeners.get(message[0]);
        if (byId) Array.from(byId.values()).forEach(function (fn) { fn(message[1]); });
      }
    }
  };
})();
)js";

const juce::Identifier invokeEvent { "__juce__invoke" };
const juce::Identifier completeEvent { "__juce__complete" };

} // namespace

const char* WebBridge::backendScript()
{
    return backendScriptText;
}

std::string WebBridge::pageScriptFor (const std::string& message)
{
    return "window.__JUCE__.backend.emitByBackend(" + message + ");";
}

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
/** What outlives the bridge object for as long as a late completion or a message
    on its way to the message thread still holds it; `closed` tells them the editor
    is gone. */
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
    WebBridge::Sender sender;   // guarded by lock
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
    const auto message = parseJsonSafely (juce::String::fromUTF8 (json.data(), static_cast<int> (json.size())));
    const auto event = JsonValues::get (message, "event");
    if (! event.isString() || event.toString().isEmpty())
        return;
    const auto eventId = event.toString();

    juce::MessageManager::callAsync ([weakCore, &bridge, client, eventId, payload = JsonValues::get (message, "payload")] {
        if (bridgeIsAlive (weakCore))
            bridge.handlePageEvent (client, eventId, payload);
    });
}
} // namespace

//==============================================================================
WebBridge::WebBridge (WebBridgeOptions options, Sender sender)
    : core (std::make_shared<Core> (std::move (options)))
{
    core->sender = std::move (sender);
}

WebBridge::~WebBridge()
{
    const std::lock_guard<std::mutex> hold (core->lock);
    core->closed = true;
    core->sender = nullptr;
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

    return provider (path);
}
