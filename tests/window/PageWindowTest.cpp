// A window program the window tests start under Xvfb: a JUCE application (as the
// standalone program is) showing the page through the real page window program.
//
//   PageWindowTest --bridge   a small test page with test functions (echo, sendEvent,
//                             pageLoaded) served through the web bridge
//   PageWindowTest --editor   the plug-in's processor and its editor with the real page,
//                             the processor driven by a thread as an audio device would
//
// Lines it reads (one at a time, each answered before the next is read):
//   run <JSON text of an async function's body>   runs it in the page through the
//        page window's test hook; answers "result ok <JSON>" or "result error <text>"
//   song    answers "song: N", the length of the song message the processor holds
//   size W H    gives the window's content that size; answers "sized"
//   close   closes the window (the program goes on); answers "closed"
//   quit    (or the end of input) ends the program
//
// Lines it writes on its own: "shown: PID" once the page window (process PID) is
// embedded, "notice: TEXT" when the window shows a notice instead, "page: TEXT" from
// the test page, "first song after T ms" once the processor holds the page's first
// song (T counted from creating the editor), and "drag: OUTCOME" for every file drag
// the page window answered ("started", or why not).
#include "editor/PluginEditor.h"
#include "helpers/LineCommands.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <mutex>

namespace
{
const std::string testPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Bridge test</title></head>
<body>
<p id="state">loading</p>
<script>
  // Calls at once, while the page is still loading: the answer must still come.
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

std::mutex sayLock;

void say (const juce::String& line)
{
    const std::lock_guard<std::mutex> hold (sayLock);
    std::cout << line << std::endl;
}

using EventSender = std::function<void (const juce::Identifier&, const juce::var&)>;

WebBridgeOptions testOptions (EventSender sendEvent)
{
    return WebBridgeOptions()
        .withNativeIntegrationEnabled()
        .withResourceProvider ([] (const juce::String& path) {
            if (path != "/")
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
            say ("page: " + args[0].toString());
            complete (true);
        });
}

class TestWindow : public juce::DocumentWindow
{
public:
    explicit TestWindow (juce::Component& content)
        : DocumentWindow ("Page window test", juce::Colours::black, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        setResizable (true, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }
};

/** Calls the processor's block processing on a thread of its own, block after block
    in real time, as a sound card's callback would. */
class AudioDeviceStandIn : private juce::HighResolutionTimer
{
public:
    explicit AudioDeviceStandIn (CadenziumProcessor& processorToUse) : processor (processorToUse)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        startTimer (blockSize * 1000 / (int) sampleRate);
    }

    ~AudioDeviceStandIn() override { stopTimer(); }

private:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 480;

    void hiResTimerCallback() override
    {
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
    }

    CadenziumProcessor& processor;
    juce::AudioBuffer<float> audio { 2, blockSize };
};

/** The program's window and what it shows, on the message thread. */
class TestSession : private juce::Timer
{
public:
    explicit TestSession (bool editorMode)
    {
        if (editorMode)
        {
            processor = std::make_unique<CadenziumProcessor>();
            audio = std::make_unique<AudioDeviceStandIn> (*processor);
            editorCreatedAt = juce::Time::getMillisecondCounterHiRes();
            editor.reset (dynamic_cast<CadenziumEditor*> (processor->createEditor()));
            pageWindow = &editor->getPageWindow();
            window = std::make_unique<TestWindow> (*editor);
        }
        else
        {
            testPageWindow = std::make_unique<PageWindow> (testOptions ([this] (const auto& id, const auto& payload) {
                testPageWindow->emitEventIfBrowserIsVisible (id, payload);
            }), pluginDataFolder().getChildFile ("WebView2"), juce::Colour (0xff101216));
            testPageWindow->setSize (800, 600);
            pageWindow = testPageWindow.get();
            window = std::make_unique<TestWindow> (*testPageWindow);
            pageWindow->goToURL (pageWindow->getResourceProviderRoot());
        }
        startTimer (5);
    }

    ~TestSession() override
    {
        stopTimer();
        window.reset();
        editor.reset();
        testPageWindow.reset();
    }

    void run (const juce::String& functionBody, std::function<void()> answered)
    {
        if (pageWindow == nullptr)
        {
            say ("result error the window is closed");
            return answered();
        }
        pageWindow->evaluateForTest (functionBody, [answered] (bool ok, const juce::String& result) {
            say ("result " + juce::String (ok ? "ok " : "error ") + result);
            answered();
        });
    }

    void sayHeldSong() const
    {
        say ("song: " + juce::String (processor != nullptr ? processor->getSongJson().length() : 0));
    }

    void resize (int width, int height)
    {
        if (window != nullptr)
            window->getContentComponent()->setSize (width, height);
        say ("sized");
    }

    void close()
    {
        stopTimer();
        pageWindow = nullptr;
        window.reset();
        editor.reset();
        testPageWindow.reset();
        say ("closed");
    }

private:
    void timerCallback() override
    {
        if (! songSeen && processor != nullptr && processor->getSongJson().isNotEmpty())
        {
            songSeen = true;
            say ("first song after " + juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - editorCreatedAt)) + " ms");
        }
        if (! shown && pageWindow->isShowingPage())
        {
            shown = true;
            say ("shown: " + juce::String (pageWindow->getProgramId()));
        }
        const auto drag = pageWindow->getDragOutcome();
        if (drag.answered != dragsSeen)
        {
            dragsSeen = drag.answered;
            say ("drag: " + drag.text);
        }
        const auto notice = pageWindow->getNotice();
        if (notice.isNotEmpty() && notice != lastNotice)
            say ("notice: " + notice.replaceCharacter ('\n', ' '));
        lastNotice = notice;
    }

    std::unique_ptr<CadenziumProcessor> processor;
    std::unique_ptr<AudioDeviceStandIn> audio;
    std::unique_ptr<CadenziumEditor> editor;
    std::unique_ptr<PageWindow> testPageWindow;
    PageWindow* pageWindow = nullptr;
    std::unique_ptr<TestWindow> window;
    bool shown = false;
    bool songSeen = false;
    int dragsSeen = 0;
    double editorCreatedAt = 0.0;
    juce::String lastNotice;
};

/** Handles the test's lines, each answered before the next is read. */
void answerLines (TestSession& session)
{
    handleLinesOnMessageThread (
        [&session] (const juce::String& text, std::function<void()> answer) {
            if (text.startsWith ("run "))
                return session.run (juce::JSON::fromString (text.substring (4)).toString(), answer);
            if (text == "song")
                session.sayHeldSong();
            else if (text.startsWith ("size "))
                session.resize (text.fromFirstOccurrenceOf (" ", false, false).getIntValue(),
                                text.fromLastOccurrenceOf (" ", false, false).getIntValue());
            else if (text == "close")
                session.close();
            answer();
        },
        [] { juce::JUCEApplicationBase::quit(); });
}
} // namespace

class PageWindowTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "PageWindowTest"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        session = std::make_unique<TestSession> (commandLine.contains ("--editor"));
        answerLines (*session);
    }

    void shutdown() override { session.reset(); }

private:
    std::unique_ptr<TestSession> session;
};

// Inside the plug-in's build JUCE leaves main to the standalone wrapper; this program has its own.
JUCE_CREATE_APPLICATION_DEFINE (PageWindowTestApplication)
JUCE_MAIN_FUNCTION_DEFINITION
