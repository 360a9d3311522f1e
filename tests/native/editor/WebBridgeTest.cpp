/*
 * Tests how WebBridge routes messages between pages and registered native functions.
 * RecordedBridge builds a bridge whose send callback parses each outgoing text back into JSON and
 * stores it with its client id under a lock, so tests can read what the pages would have received.
 * Calls given already parsed through handlePageEvent are answered before it returns. Raw text
 * given to receive is queued, and its calls run later on the message thread, so those tests pump
 * messages before checking. invoke and invokeText build the __juce__invoke payload a page sends.
 */
#include "editor/WebBridge.h"
#include "helpers/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct SentMessage
{
    std::uint64_t client;
    juce::var message;   // [event name, payload]
};

/** A bridge whose messages to pages are kept for the test to read. */
struct RecordedBridge
{
    // The callback takes the lock because one test calls receive from a second thread; messages()
    // copies the list under the same lock.
    explicit RecordedBridge (WebBridgeOptions options)
        : bridge (std::move (options), [this] (std::uint64_t client, std::string text) {
              const std::lock_guard<std::mutex> hold (lock);
              // Parsing the text back lets tests compare the message as JSON, independent of the
              // spacing the bridge wrote.
              sent.push_back ({ client, juce::JSON::parse (juce::String (text)) });
          })
    {
    }

    std::vector<SentMessage> messages()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return sent;
    }

    std::mutex lock;
    std::vector<SentMessage> sent;
    WebBridge bridge;
};

// Builds a call's payload; resultId comes back as promiseId in the __juce__complete reply.
juce::var invoke (const juce::String& name, juce::Array<juce::var> params, int resultId)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("name", name);
    payload->setProperty ("params", params);
    payload->setProperty ("resultId", resultId);
    return juce::var (payload);
}

std::string invokeText (const juce::String& name, juce::Array<juce::var> params, int resultId)
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("event", "__juce__invoke");
    message->setProperty ("payload", invoke (name, std::move (params), resultId));
    // true asks JSON::toString for single-line output.
    return juce::JSON::toString (juce::var (message), true).toStdString();
}

// The provider answers only "/" with the given bytes and MIME type, so tests can check that
// resource() passes the provider's answer through.
WebBridgeOptions pageOptions (const std::string& page, const juce::String& mimeType = "text/html; charset=utf-8")
{
    return WebBridgeOptions().withNativeIntegrationEnabled().withResourceProvider ([page, mimeType] (const juce::String& path) {
        if (path != "/")
            return std::optional<WebResource>();
        // The lambda owns its copy of page, so these pointers stay valid while the bytes are
        // copied into the resource's data.
        const auto* first = reinterpret_cast<const std::byte*> (page.data());
        return std::optional<WebResource> (WebResource { { first, first + page.size() }, mimeType });
    });
}

std::string text (const WebResource& resource)
{
    return { reinterpret_cast<const char*> (resource.data.data()), resource.data.size() };
}
} // namespace

TEST (WebBridge, AnswersEachCallOnceToThePageThatMadeIt)
{
    // kept holds the completion of "later" so the test can call it after the call itself has
    // returned, which is a late reply.
    WebBridgeOptions::NativeFunctionCompletion kept;
    RecordedBridge page (WebBridgeOptions().withNativeIntegrationEnabled()
                             .withNativeFunction ("twice", [] (const auto&, auto complete) { complete ("first"); complete ("second"); })
                             .withNativeFunction ("later", [&kept] (const auto&, auto complete) { kept = complete; }));

    page.bridge.handlePageEvent (7, "__juce__invoke", invoke ("twice", {}, 1));
    page.bridge.handlePageEvent (8, "__juce__invoke", invoke ("later", {}, 2));
    // Only the reply to "twice" has been sent at this point; "later" is still open.
    ASSERT_EQ (page.messages().size(), 1u);

    kept ("done");
    // Each call's second completion is dropped, so every promiseId is answered once.
    kept ("again");

    const auto sent = page.messages();
    ASSERT_EQ (sent.size(), 2u);
    // Each reply goes to the client that made the call, 7 and 8 here.
    EXPECT_EQ (sent[0].client, 7u);
    EXPECT_EQ (juce::JSON::toString (sent[0].message, true), R"(["__juce__complete", {"promiseId": 1, "result": "first"}])");
    EXPECT_EQ (sent[1].client, 8u);
    EXPECT_EQ (juce::JSON::toString (sent[1].message, true), R"(["__juce__complete", {"promiseId": 2, "result": "done"}])");
}

TEST (WebBridge, RunsReceivedCallsOnTheMessageThreadInTheOrderTheyCame)
{
    std::vector<int> order;
    bool allOnMessageThread = true;
    RecordedBridge page (WebBridgeOptions().withNativeIntegrationEnabled().withNativeFunction (
        "note", [&] (const juce::Array<juce::var>& args, auto complete) {
            allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            order.push_back (args[0]);
            complete (true);
        }));

    // The calls are received on a second thread; the bridge must run them on the message thread in
    // the order received.
    std::thread sender ([&page] {
        for (int i = 0; i < 50; ++i)
            page.bridge.receive (1, invokeText ("note", { i }, i));
    });
    sender.join();

    // receive only queues the calls, so results appear only as the message loop is pumped; each of
    // the 50 calls passes its index as both argument and resultId.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return order.size() == 50; }));
    EXPECT_TRUE (allOnMessageThread);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (order[(size_t) i], i);
    EXPECT_EQ (page.messages().size(), 50u);
}

TEST (WebBridge, IgnoresUnknownFunctionsOtherEventsAndUnreadableText)
{
    int calls = 0;
    RecordedBridge page (WebBridgeOptions().withNativeIntegrationEnabled().withNativeFunction (
        "known", [&calls] (const auto&, auto complete) { ++calls; complete (true); }));

    // Names match exactly, so "Known" misses, and only the __juce__invoke event runs a function.
    page.bridge.handlePageEvent (1, "__juce__invoke", invoke ("unknown", {}, 1));
    page.bridge.handlePageEvent (1, "__juce__invoke", invoke ("Known", {}, 2));
    page.bridge.handlePageEvent (1, "somethingElse", invoke ("known", {}, 3));
    // callNativeFunction returns false for a name that has no function.
    EXPECT_FALSE (page.bridge.callNativeFunction ("unknown", {}, [] (juce::var) {}));

    page.bridge.receive (1, "not json");
    // Text that is not JSON, and JSON with no event field, run nothing.
    page.bridge.receive (1, R"({"payload": {"name": "known", "params": [], "resultId": 4}})");
    // Pumps until the queue is empty, so any call the received text had queued would have run
    // before the checks.
    pumpMessagesUntil ([] { return ! juce::dispatchNextMessageOnSystemQueue (true); });

    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (page.messages().empty());
}

TEST (WebBridge, CallsWithoutAParameterListGetNoArguments)
{
    int argumentCount = -1;
    RecordedBridge page (WebBridgeOptions().withNativeIntegrationEnabled().withNativeFunction (
        "count", [&argumentCount] (const juce::Array<juce::var>& args, auto complete) {
            argumentCount = args.size();
            complete (argumentCount);
        }));

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("name", "count");
    // params that is not an array becomes an empty argument list, and the call is still answered.
    payload->setProperty ("params", "not a list");
    payload->setProperty ("resultId", 9);
    page.bridge.handlePageEvent (1, "__juce__invoke", juce::var (payload));

    EXPECT_EQ (argumentCount, 0);
    ASSERT_EQ (page.messages().size(), 1u);
}

TEST (WebBridge, SendsEventsToEveryPage)
{
    RecordedBridge page (WebBridgeOptions().withNativeIntegrationEnabled());
    auto* position = new juce::DynamicObject();
    position->setProperty ("tick", 960.5);
    position->setProperty ("playing", true);

    page.bridge.emitEvent ("czPos", juce::var (position));

    const auto sent = page.messages();
    ASSERT_EQ (sent.size(), 1u);
    // An event is sent once, addressed to client 0, rather than once per page.
    EXPECT_EQ (sent[0].client, 0u);
    EXPECT_EQ (juce::JSON::toString (sent[0].message, true), R"(["czPos", {"tick": 960.5, "playing": true}])");
}

TEST (WebBridge, AnswersResourcesAsTheProviderGivesThem)
{
    // The backend script comes as a script of the page window, not inside the page.
    const std::string html = "<html><script>var A;</script></html>";
    RecordedBridge page (pageOptions (html));
    // The bytes come back exactly as the provider gave them.
    EXPECT_EQ (text (*page.bridge.resource ("/")), html);
    EXPECT_FALSE (page.bridge.resource ("/other").has_value());

    RecordedBridge none (WebBridgeOptions().withNativeIntegrationEnabled());
    // Without a provider, every path answers nothing.
    EXPECT_FALSE (none.bridge.resource ("/").has_value());
}

TEST (WebBridge, DropsPageMessagesTheGuardedReaderRefuses)
{
    int calls = 0;
    RecordedBridge page (WebBridgeOptions().withNativeIntegrationEnabled().withNativeFunction (
        "known", [&calls] (const auto&, auto complete) { ++calls; complete (true); }));

    const auto call = std::string (R"({"event": "__juce__invoke", "payload": {"name": "known", "params": )");
    // Params nested 50000 arrays deep, and an event given as an array instead of a string, are
    // both refused and dropped.
    const auto deep = std::string (50000, '[') + std::string (50000, ']');
    for (const auto& text : { call + deep + R"(, "resultId": 1}})",
                              std::string (R"({"event": ["__juce__invoke"], "payload": {"name": "known", "resultId": 4}})") })
        page.bridge.receive (1, text);
    page.bridge.receive (1, call + R"([], "resultId": 5}})");

    // Waits for the well-formed call with resultId 5, then drains the queue so any refused message
    // would also have had its turn.
    ASSERT_TRUE (pumpMessagesUntil ([&calls] { return calls > 0; }));
    pumpMessagesUntil ([] { return ! juce::dispatchNextMessageOnSystemQueue (true); });
    EXPECT_EQ (calls, 1);
    const auto sent = page.messages();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (juce::JSON::toString (sent[0].message, true), R"(["__juce__complete", {"promiseId": 5, "result": true}])");
}

TEST (ToPageMessage, WritesOneAsciiLineOfValidJson)
{
    // A quote, backslash, slash, control characters, U+2028, a Latin letter and a character beyond
    // the first plane.
    const auto awkward = juce::String::fromUTF8 ("q\"b\\s/\n\r\t\a\x01 \xe2\x80\xa8 \xc3\xa9 \xf0\x9f\x8e\xb9");

    // JUCE writes the bell as "\a", which no JSON reader takes; characters beyond the
    // first plane go as surrogate pairs, as JSON has it.
    EXPECT_EQ (toPageMessage ("czEcho", awkward),
               R"(["czEcho", "q\"b\\s/\n\r\t\u0007\u0001 \u2028 \u00e9 \ud83c\udfb9"])");
    // A real backslash followed by "a" stays an escaped backslash and a letter, not the bell
    // escape.
    EXPECT_EQ (toPageMessage ("czEcho", "\\a"), R"(["czEcho", "\\a"])");
}
