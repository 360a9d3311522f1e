// A small program the browser tests start: it serves a test page through the web
// bridge on a loopback port of its own, prints the page's address, and stops when a
// line "quit" (or the end of its input) arrives.
//
//   BridgeTestServer             the bridge alone, for a browser the test drives
//   BridgeTestServer --window    also a window showing the page in JUCE's browser
//        [--port N]              the port to try first (else one the system picks)
//        [--data FOLDER]         the browser's user data folder
//
// Once loaded, the page reports (line "page: ...") what its local storage held from
// an earlier run, then stores a mark of its own.
//
// Built twice: as a plain program (the browser process is forked, as inside a
// plug-in) and, with CZ_AS_APPLICATION, as a JUCE application (the browser process
// is this program started again, as in the standalone program).
#include "BridgeBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <thread>

namespace
{
const std::string testPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bridge test</title></head>
<body>
<p id="state">loading</p>
<script>
  // Calls at once, before the bridge's event stream is open: the answer must still come.
  window.early = new Promise(function (resolve) {
    var backend = window.__JUCE__.backend;
    backend.addEventListener('__juce__complete', function (m) { if (m.promiseId === 'early') resolve(m.result); });
    var stored = localStorage.getItem('cadenzium-bridge-test');
    localStorage.setItem('cadenzium-bridge-test', 'kept');
    backend.emitEvent('__juce__invoke', { name: 'pageLoaded', params: ['stored ' + stored], resultId: 'early' });
  });
  window.early.then(function () { document.getElementById('state').textContent = 'ready'; });
</script>
</body></html>
)";

void say (const std::string& line)
{
    std::cout << line << std::endl;
}

using EventSender = std::function<void (const juce::Identifier&, const juce::var&)>;

WebBridgeOptions testOptions (EventSender sendEvent)
{
    return WebBridgeOptions()
        .withNativeIntegrationEnabled()
        .withResourceProvider ([] (const juce::String& path) {
            if (path.upToFirstOccurrenceOf ("?", false, false) != "/")
                return std::optional<WebResource>();
            const auto* first = reinterpret_cast<const std::byte*> (testPage.data());
            return std::optional<WebResource> (WebResource { { first, first + testPage.size() }, "text/html; charset=utf-8" });
        })
        .withNativeFunction ("echo", [] (const juce::Array<juce::var>& args, auto complete) {
            complete (args.isEmpty() ? juce::var() : args[0]);
        })
        .withNativeFunction ("sendEvent", [sendEvent] (const juce::Array<juce::var>& args, auto complete) {
            sendEvent (args[0].toString(), args[1]);
            complete (true);
        })
        .withNativeFunction ("pageLoaded", [] (const juce::Array<juce::var>& args, auto complete) {
            say ("page: " + args[0].toString().toStdString());
            complete (true);
        });
}

/** Shows the page in a window, as the editor will. */
class PageWindow : public juce::DocumentWindow
{
public:
    explicit PageWindow (BridgeBrowser& browser)
        : DocumentWindow ("Bridge test", juce::Colours::black, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&browser, false);
        centreWithSize (800, 600);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }
};

std::string optionAfter (const juce::StringArray& args, const char* name)
{
    const auto at = args.indexOf (name);
    return at >= 0 ? args[at + 1].toStdString() : std::string();
}

/** The program's whole life on the message thread; made once started, gone before JUCE shuts down. */
struct TestServer
{
    explicit TestServer (const juce::StringArray& args)
    {
        const auto server = BridgeServer::start (juce::String (optionAfter (args, "--port")).getIntValue());

        if (args.contains ("--window"))
        {
            const auto dataFolder = optionAfter (args, "--data");
            auto browserOptions = juce::WebBrowserComponent::Options().withKeepPageLoadedWhenBrowserIsHidden();
            if (! dataFolder.empty())
                browserOptions = browserOptions.withWinWebView2Options (
                    juce::WebBrowserComponent::Options::WinWebView2().withUserDataFolder (juce::File (dataFolder)));

            browser = std::make_unique<BridgeBrowser> (testOptions ([this] (const auto& id, const auto& payload) {
                browser->emitEventIfBrowserIsVisible (id, payload);
            }), browserOptions, server);
            browser->setSize (800, 600);
            window = std::make_unique<PageWindow> (*browser);
            browser->goToURL (browser->getResourceProviderRoot());
            say ("address: " + browser->getResourceProviderRoot().toStdString());
            say (std::string ("browser: ") + (browser->isShowingBrowser() ? "shown" : "not shown"));
        }
        else
        {
            bridge = std::make_unique<WebBridge> (testOptions ([this] (const auto& id, const auto& payload) {
                bridge->emitEvent (id, payload);
            }), server);
            say ("address: " + bridge->getAddress().toStdString());
        }
    }

    std::unique_ptr<WebBridge> bridge;
    std::unique_ptr<BridgeBrowser> browser;
    std::unique_ptr<PageWindow> window;
};

/** Ends the program when its input says so; input ends with the test that started it. */
void quitWhenToldOn (std::istream& input)
{
    std::thread ([&input] {
        std::string line;
        while (std::getline (input, line) && line != "quit") {}
        juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
    }).detach();
}

} // namespace

#if CZ_AS_APPLICATION

class BridgeTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "BridgeTestWindow"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        server = std::make_unique<TestServer> (juce::StringArray::fromTokens (commandLine, true));
        quitWhenToldOn (std::cin);
    }

    void shutdown() override { server.reset(); }

private:
    std::unique_ptr<TestServer> server;
};

// Inside the plug-in's build JUCE leaves main to the standalone wrapper; this program has its own.
JUCE_CREATE_APPLICATION_DEFINE (BridgeTestApplication)
JUCE_MAIN_FUNCTION_DEFINITION

#else

// Declared by hand: Xlib's header defines macros that clash with JUCE's names.
extern "C"
{
struct _XDisplay;
using XErrorHandler = int (*) (_XDisplay*, void*);
_XDisplay* XOpenDisplay (const char*);
unsigned long XInternAtom (_XDisplay*, const char*, int);
XErrorHandler XSetErrorHandler (XErrorHandler);
}

/** Inside a plug-in JUCE leaves X errors to the host. Like hosts built on Qt, this
    stand-in notes nothing and goes on; Xlib's own handler would end the program when
    JUCE's embedding window outlives a WebKit process that was killed. */
void goOnAfterXErrors()
{
    XSetErrorHandler ([] (_XDisplay*, void*) { return 0; });
}

/** A desktop's window manager made these atoms long before a plug-in opens its
    window; a bare Xvfb has not, and JUCE looks them up without making them. The
    connection stays open: the server forgets its atoms when its last client leaves. */
void makeWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, 0);
}

// Without a JUCEApplication, quit() stops the message loop that main runs.
int main (int argc, char** argv)
{
    const juce::StringArray args (argv + 1, argc - 1);
    if (args.contains ("--window"))
    {
        makeWindowManagerAtoms();
        goOnAfterXErrors();
    }

    juce::ScopedJuceInitialiser_GUI juce;

    {
        TestServer server (args);
        quitWhenToldOn (std::cin);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    return 0;
}

#endif
