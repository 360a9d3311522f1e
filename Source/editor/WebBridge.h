#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** One answer of the page's resource provider: the bytes and their MIME type. */
struct WebResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** What the editor's browser offers the page: native functions by name, a resource
    provider and the page's bridge object, in the shape of JUCE 8's browser options. */
class WebBridgeOptions
{
public:
    /** Answers one native call; only its first call counts. */
    using NativeFunctionCompletion = std::function<void (juce::var)>;
    using NativeFunction = std::function<void (const juce::Array<juce::var>&, NativeFunctionCompletion)>;
    /** Given the path below the root (from "/"), answers a resource or none. */
    using ResourceProvider = std::function<std::optional<WebResource> (const juce::String&)>;

    /** Gives the page `window.__JUCE__.backend`. */
    WebBridgeOptions withNativeIntegrationEnabled (bool enabled = true) const;
    /** Adds a function the page can call by name; registration order is kept. */
    WebBridgeOptions withNativeFunction (const juce::Identifier& name, NativeFunction function) const;
    WebBridgeOptions withResourceProvider (ResourceProvider provider) const;

    bool getNativeIntegrationEnabled() const { return nativeIntegration; }
    const std::vector<std::pair<juce::Identifier, NativeFunction>>& getNativeFunctions() const { return nativeFunctions; }
    const ResourceProvider& getResourceProvider() const { return resourceProvider; }

private:
    bool nativeIntegration = false;
    std::vector<std::pair<juce::Identifier, NativeFunction>> nativeFunctions;
    ResourceProvider resourceProvider;
};

/** The editor's end of the page's bridge, free of any window: it answers the page's
    resources, runs the page's native calls on the message thread one at a time in the
    order they came, answers each with "__juce__complete", and sends the editor's
    events.

    Messages to pages are JSON texts of [event name, payload]; the transport takes
    them to the page with the given number, or to whatever page is shown for 0. */
class WebBridge
{
public:
    using Sender = std::function<void (std::uint64_t client, std::string message)>;

    /** A bridge whose messages go to the given sender (any thread may call it). */
    WebBridge (WebBridgeOptions options, Sender sender);

    /** Message thread. Calls waiting for the message thread are dropped. */
    ~WebBridge();

    /** The script that gives a page `window.__JUCE__.backend`, run before the page's
        own scripts. It posts what the page emits as JSON text {event, payload} to the
        page window's script message handler "cadenzium". */
    static const char* backendScript();

    /** The script that hands one message to the page (a message to pages, as the
        sender gets it). */
    static std::string pageScriptFor (const std::string& message);

    /** Sends an event to every open page. Any thread. */
    void emitEvent (const juce::Identifier& eventId, const juce::var& payload);

    /** Takes one JSON text the page sent ({"event", "payload"}) and handles it on the
        message thread after every text received before it. The text is read with the
        guarded reader: one that cannot be read is dropped. Any thread. */
    void receive (std::uint64_t client, const std::string& json);

    /** Message thread: handles one event of the page; "__juce__invoke" with {name,
        params, resultId} calls the native function and answers that page. */
    void handlePageEvent (std::uint64_t client, const juce::String& eventId, const juce::var& payload);

    /** Message thread: calls a native function by name; false (and no call) when no
        function has that name. */
    bool callNativeFunction (const juce::String& name, const juce::Array<juce::var>& args,
                             WebBridgeOptions::NativeFunctionCompletion completion);

    /** Message thread: the resource provider's answer for a path. */
    std::optional<WebResource> resource (const juce::String& path) const;

    struct Core;

private:
    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE (WebBridge)
};

/** A JSON text of one message to the page, on one line and valid for the browser's
    parser (JUCE writes the bell character as "\a", which JSON does not know). */
std::string toPageMessage (const juce::Identifier& eventId, const juce::var& payload);
