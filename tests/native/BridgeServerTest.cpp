/*
 * Exercises BridgeServer and WebBridge over raw loopback HTTP. ServedBridge starts a server on a
 * free port and a WebBridge whose options serve one test page at the root and echo back the first
 * argument of a native "echo" call. Tests then send hand-written requests through exchangeRaw or
 * open PageConnection event streams. Requests that need the message thread are sent inside
 * whileMessagesRun or read with pumpMessagesUntil, so the JUCE message loop runs while the test
 * waits. Other tests cover port fallback, the process-wide shared server, SIGPIPE handling and
 * shutdown with a request still waiting.
 */
#include "LoopbackClient.h"
#include "MessagePump.h"
#include "WebBridge.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const std::string testPage = "<!doctype html><html><body><script>var Page = 1;</script></body></html>";

WebBridgeOptions echoOptions()
{
    return WebBridgeOptions()
        .withNativeIntegrationEnabled()
        .withResourceProvider ([] (const juce::String& path) {
            // The query string is cut off before comparing, so "/?x=1" is served like "/" while
            // "/favicon.ico" gets no resource, which the refusal test expects to see as 404.
            if (path.upToFirstOccurrenceOf ("?", false, false) != "/")
                return std::optional<WebResource>();
            // The resource's bytes are given as the range from the start of testPage to its end,
            // with the content type the first test looks for in the reply head.
            const auto* first = reinterpret_cast<const std::byte*> (testPage.data());
            return std::optional<WebResource> (WebResource { { first, first + testPage.size() }, "text/html; charset=utf-8" });
        })
        .withNativeFunction ("echo", [] (const juce::Array<juce::var>& args, auto complete) { complete (args[0]); });
}

/** A bridge served on a port of its own, so tests do not meet other programs. */
struct ServedBridge
{
    // Port 0 lets start choose the port. Members are initialised in declaration order, and each
    // one below reads those above it: bridge needs server, address needs bridge, root and host
    // need address and port.
    std::shared_ptr<BridgeServer> server = BridgeServer::start (0);
    std::unique_ptr<WebBridge> bridge = std::make_unique<WebBridge> (echoOptions(), server);
    std::string address = bridge->getAddress().toStdString();
    int port = server->port();
    std::string root = address.substr (address.find ('/', 7));   // "/<secret>/"
    std::string host = "127.0.0.1:" + std::to_string (port);

    // Appending "Connection: close" and the blank line ends the request head and lets exchangeRaw
    // read the reply until the server closes. Running the exchange inside whileMessagesRun lets
    // the message loop serve the request meanwhile.
    HttpReply send (const std::string& requestHead, const std::string& body = {}) const
    {
        return whileMessagesRun ([this, request = requestHead + "Connection: close\r\n\r\n" + body] {
            return exchangeRaw (port, request);
        });
    }
};

/** A text as the browser's JSON.stringify writes it: only quotes, backslashes and
    control characters escaped, everything else as UTF-8. */
std::string asPageJson (const juce::String& text)
{
    std::string json = "\"";
    for (const auto c : text.toStdString())
    {
        if (c == '"' || c == '\\')
            json += std::string ("\\") + c;
        else if (static_cast<unsigned char> (c) < 0x20)
            json += juce::String::formatted ("\\u%04x", c).toStdString();
        else
            json += c;
    }
    return json + "\"";
}

// Builds the body a page posts for a native call. The resultId sent here must come back as the
// answer's promiseId.
std::string invokeText (const juce::String& argument, int resultId)
{
    return R"({"event":"__juce__invoke","payload":{"name":"echo","params":[)" + asPageJson (argument)
         + R"(],"resultId":)" + std::to_string (resultId) + "}}";
}

// Polls the stream with no wait between rounds of the message loop, so the loop gets to run the
// echo call while the test waits for its answer. The assignment inside the predicate keeps the
// last message read, and none is returned if pumpMessagesUntil gives up first.
std::optional<std::string> nextMessageWhileMessagesRun (PageConnection& page)
{
    std::optional<std::string> message;
    pumpMessagesUntil ([&] { return (message = page.nextMessage (std::chrono::milliseconds (0))).has_value(); });
    return message;
}

// Binds a listening socket on loopback; with port 0 the system picks the port, which portOf reads
// back.
int listeningSocket (int port)
{
    const int sock = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    bind (sock, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    listen (sock, 1);
    return sock;
}

int portOf (int sock)
{
    sockaddr_in address {};
    socklen_t size = sizeof (address);
    getsockname (sock, reinterpret_cast<sockaddr*> (&address), &size);
    return ntohs (address.sin_port);
}
} // namespace

TEST (BridgeServer, ServesThePageWithItsBackendScriptUnderTheSecret)
{
    const ServedBridge served;
    ASSERT_EQ (served.address, "http://" + served.host + served.root);
    EXPECT_EQ (served.root.size(), 66u);   // 256 bits as hex between two slashes

    // A query string after the root must not change which page is served.
    for (const auto& target : { served.root, served.root + "?x=1" })
    {
        const auto reply = served.send ("GET " + target + " HTTP/1.1\r\nHost: " + served.host + "\r\nOrigin: http://" + served.host + "\r\n");
        EXPECT_EQ (reply.status, 200) << target;
        EXPECT_NE (reply.head.find ("Content-Type: text/html; charset=utf-8"), std::string::npos);
        // The body must hold the bridge's backend script as well as the page's own script.
        EXPECT_NE (reply.body.find ("window.__JUCE__"), std::string::npos);
        EXPECT_NE (reply.body.find ("var Page = 1;"), std::string::npos);
    }
}

// Each case must get its own status and must never receive the backend script in its body.
TEST (BridgeServer, RefusesWhatIsNotItsOwnPagesRequest)
{
    const ServedBridge served;
    auto wrongSecret = served.root;
    // Index 10 lies inside the hex part (index 0 is the leading slash), so flipping it gives a
    // root of the same length with a different secret.
    wrongSecret[10] = wrongSecret[10] == 'a' ? 'b' : 'a';
    const auto host = "Host: " + served.host + "\r\n";
    // The body cases post to the emit path, which accepts POSTs, so they are judged on their
    // headers and body rather than on their path.
    const auto emit = "POST " + served.root + "__bridge__/emit?client=1 HTTP/1.1\r\n" + host;

    const struct
    {
        std::string what, head, body;
        int status;
    } cases[] = {
        { "no secret", "GET / HTTP/1.1\r\n" + host, "", 404 },
        { "a wrong secret", "GET " + wrongSecret + " HTTP/1.1\r\n" + host, "", 404 },
        { "the secret further down", "GET /x" + served.root + " HTTP/1.1\r\n" + host, "", 404 },
        { "a path the page lacks", "GET " + served.root + "favicon.ico HTTP/1.1\r\n" + host, "", 404 },
        { "another name for the host", "GET " + served.root + " HTTP/1.1\r\nHost: localhost:" + std::to_string (served.port) + "\r\n", "", 421 },
        { "a foreign host", "GET " + served.root + " HTTP/1.1\r\nHost: evil.example\r\n", "", 421 },
        { "no host", "GET " + served.root + " HTTP/1.1\r\n", "", 421 },
        { "a foreign origin", "GET " + served.root + " HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n", "", 403 },
        { "an opaque origin", emit + "Origin: null\r\nContent-Type: application/json\r\nContent-Length: 2\r\n", "{}", 403 },
        { "the origin of another port", "GET " + served.root + " HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:1\r\n", "", 403 },
        { "a chunked body", emit + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n", 411 },
        { "an oversized body", emit + "Content-Type: application/json\r\nContent-Length: " + std::to_string (BridgeServer::maxRequestBytes + 1) + "\r\n", "", 413 },
        { "a body of another type", emit + "Content-Type: text/plain\r\nContent-Length: 2\r\n", "{}", 415 },
        { "another method", "PUT " + served.root + " HTTP/1.1\r\n" + host + "Content-Length: 0\r\n", "", 405 },
        { "a post to the page", "POST " + served.root + " HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 2\r\n", "{}", 404 },
    };

    for (const auto& refused : cases)
    {
        const auto reply = served.send (refused.head, refused.body);
        EXPECT_EQ (reply.status, refused.status) << refused.what;
        EXPECT_EQ (reply.body.find ("__JUCE__"), std::string::npos) << refused.what;
    }
}

// Each text goes out as an echo call and must come back equal. The last one is 16 × 65536 =
// 1,048,576 characters long.
TEST (BridgeServer, CarriesAwkwardTextThereAndBackUnchanged)
{
    const ServedBridge served;
    PageConnection page (served.address);
    ASSERT_NE (page.client(), 0u);

    // Characters beyond the first plane come back as surrogate pairs, which JUCE's JSON
    // reader (used here to read the answer) does not join; the browser test covers them.
    const juce::String texts[] = {
        "say \"hi\"",
        "C:\\Music\\\\Songs\\",
        juce::String::fromUTF8 ("line\xe2\x80\xa8separator and paragraph\xe2\x80\xa9"),
        juce::String::fromUTF8 ("\xc3\x89t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"),
        "tab\tnew\nline bell\a end",
        juce::String::repeatedString ("0123456789abcdef", 65536),
    };

    int resultId = 0;
    for (const auto& sent : texts)
    {
        ++resultId;
        // 204 means the emit was taken with no body; the answer arrives on the event stream
        // instead.
        ASSERT_EQ (whileMessagesRun ([&] { return page.emit (invokeText (sent, resultId)); }), 204);

        const auto message = nextMessageWhileMessagesRun (page);
        ASSERT_TRUE (message.has_value());
        const auto answer = juce::JSON::parse (juce::String (*message));
        EXPECT_EQ (answer[0].toString(), "__juce__complete");
        EXPECT_EQ ((int) answer[1]["promiseId"], resultId);
        EXPECT_EQ (answer[1]["result"].toString(), sent) << sent.substring (0, 40);
    }
}

TEST (BridgeServer, SendsEventsToEveryOpenPageAndAnswersOnlyTheCaller)
{
    const ServedBridge served;
    PageConnection first (served.address), second (served.address);
    // Distinct client numbers are what let the server tell the two streams apart.
    ASSERT_NE (first.client(), second.client());

    // A bridge event goes to every open stream.
    served.bridge->emitEvent ("czPos", 120);
    EXPECT_EQ (first.nextMessage(), R"(["czPos", 120])");
    EXPECT_EQ (second.nextMessage(), R"(["czPos", 120])");

    ASSERT_EQ (whileMessagesRun ([&] { return second.emit (invokeText ("mine", 1)); }), 204);
    EXPECT_EQ (nextMessageWhileMessagesRun (second), R"(["__juce__complete", {"promiseId": 1, "result": "mine"}])");
    // The invoke answer goes only to the client named in the emit's query, so the first page gets
    // nothing within 100 ms.
    EXPECT_FALSE (first.nextMessage (std::chrono::milliseconds (100)).has_value());
}

TEST (BridgeServer, FallsBackToAnotherPortOnlyWhenItsOwnIsTaken)
{
    // Binding port 0 and closing again finds a port that is free for the moment start asks for it.
    const int probe = listeningSocket (0);
    const int freePort = portOf (probe);
    close (probe);

    const auto first = BridgeServer::start (freePort);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->port(), freePort);

    // Another process of this program must not share the port (and with it the page's origin).
    const auto second = BridgeServer::start (freePort);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second->port(), freePort);

    // A port held by a listening socket of this very process also counts as taken, so start falls
    // back to another port.
    const int other = listeningSocket (0);
    const auto third = BridgeServer::start (portOf (other));
    ASSERT_NE (third, nullptr);
    EXPECT_NE (third->port(), portOf (other));
    close (other);
}

TEST (BridgeServer, OneServerServesTheWholeProcess)
{
    const auto first = BridgeServer::shared();
    const auto second = BridgeServer::shared();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second);

    const WebBridge one (echoOptions(), first), two (echoOptions(), second);
    // Both bridges share one host and port but get different addresses, so each has a path of its
    // own.
    EXPECT_NE (one.getAddress(), two.getAddress());
    EXPECT_EQ (one.getAddress().upToLastOccurrenceOf (":", true, false), "http://127.0.0.1:");
    EXPECT_EQ (one.getAddress().fromLastOccurrenceOf (":", false, false).getIntValue(), first->port());
}

TEST (BridgeServer, LeavesTheProcessBrokenPipeHandlingAsItWasAndSurvivesAClosedPage)
{
    // Sets SIGPIPE to its default and saves the handling that was there, so the test can check
    // that building the server installs no handler and can put the old handling back at the end.
    struct sigaction defaultHandling {}, before {}, after {};
    defaultHandling.sa_handler = SIG_DFL;
    sigaction (SIGPIPE, &defaultHandling, &before);

    {
        const ServedBridge served;
        // With a null new action, sigaction only reads the current handling.
        sigaction (SIGPIPE, nullptr, &after);
        EXPECT_EQ (after.sa_handler, SIG_DFL);

        PageConnection page (served.address);
        ASSERT_NE (page.client(), 0u);
        page.close();

        // Writing on after the page hung up raises SIGPIPE on the server's thread.
        for (int i = 0; i < 20; ++i)
        {
            // Events of 4096 characters are sent repeatedly after the page hung up. SIGPIPE is at
            // its default here, so the test gets past this loop only if the process survives these
            // writes.
            served.bridge->emitEvent ("czPos", juce::String::repeatedString ("x", 4096));
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    sigaction (SIGPIPE, &before, nullptr);
}

TEST (BridgeServer, ClosingTheBridgeEndsItsStreamsAndRequestsWaitingForTheMessageThread)
{
    ServedBridge served;
    PageConnection page (served.address);
    ASSERT_NE (page.client(), 0u);

    // Nothing runs the message loop here, so this request waits for it until the bridge closes.
    auto waiting = std::async (std::launch::async, [&served] {
        return exchangeRaw (served.port, "GET " + served.root + " HTTP/1.1\r\nHost: " + served.host + "\r\nConnection: close\r\n\r\n");
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));

    // The bridge is reset before the server, and only then is the waiting request checked.
    served.bridge.reset();
    served.server.reset();

    // The pending request is answered with 404 rather than left waiting, and the stream ends with
    // no message.
    EXPECT_EQ (waiting.get().status, 404);
    EXPECT_FALSE (page.nextMessage().has_value());
}
