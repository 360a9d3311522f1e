#include "editor/PageWindow.h"

#include "editor/ChildPrograms.h"

#include <sys/socket.h>
#include <unistd.h>

// Declared by hand: Xlib's header defines macros that clash with JUCE's names.
extern "C"
{
struct _XDisplay;
using XErrorHandler = int (*) (_XDisplay*, void*);
XErrorHandler XSetErrorHandler (XErrorHandler);
}

namespace
{
/** While it lives, X errors are noted as nothing: letting go of a window that died
    with its program is an error to X, and inside a plug-in an error nobody traps is
    the host's (some end the whole program). The embedding code syncs with the X
    server before it returns, so its errors arrive while this is in place. */
class ScopedXErrorTrap
{
public:
    ScopedXErrorTrap() : previous (XSetErrorHandler ([] (_XDisplay*, void*) { return 0; })) {}
    ~ScopedXErrorTrap() { XSetErrorHandler (previous); }

private:
    XErrorHandler previous;
};

constexpr const char* programName = "cadenzium-webview";

const juce::String needsWebKit =
    "The screen needs WebKit2GTK and could not start. Install Debian's package libwebkit2gtk-4.1-0, "
    "then close this window and open it again.";
const juce::String screenStopped = "The screen stopped. Close this window and open it again.";

/** The descriptor the program reads and writes its socket on. */
constexpr int programSocket = 3;

/** How long a closed window's program may take to end by itself. */
constexpr std::chrono::milliseconds endingGrace { 3000 };

juce::String textOf (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string hexColour (juce::Colour colour)
{
    return juce::String::toHexString ((int) (colour.getARGB() & 0xffffff)).paddedLeft ('0', 6).toStdString();
}
} // namespace

/** Which program's frames the message thread still wants: reset when the program
    is ended, so frames already on their way are dropped. */
struct PageWindow::Life
{
    PageWindow* owner;
};

PageWindow::PageWindow (const WebBridgeOptions& options, juce::File dataFolderToUse, juce::Colour backgroundToUse)
    : dataFolder (std::move (dataFolderToUse)),
      background (backgroundToUse),
      bridge (options, [this] (std::uint64_t page, std::string message) { sendToPage (page, message); })
{
    setOpaque (true);

    notice.setMultiLine (true);
    notice.setReadOnly (true);
    notice.setCaretVisible (false);
    notice.setColour (juce::TextEditor::backgroundColourId, background);
    notice.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    notice.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    notice.setFont (juce::Font (16.0f));
    addChildComponent (notice);
}

PageWindow::~PageWindow()
{
    endProgram();
}

juce::String PageWindow::getResourceProviderRoot() const
{
    return PipeFrames::pageRoot;
}

void PageWindow::goToURL (const juce::String& urlToShow)
{
    url = urlToShow;
    if (pipe != nullptr)
        pipe->send (PipeFrames::encode (PipeFrames::load, url.toStdString()));
    else
        startProgramWhenOnScreen();
}

void PageWindow::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    if (isVisible())
        bridge.emitEvent (eventId, object);
}

void PageWindow::startFileDrag (const juce::File& file)
{
    if (pipe == nullptr)
    {
        dragOutcome = { dragOutcome.answered + 1, "there is no page window" };
        return;
    }
    pipe->send (PipeFrames::encode (PipeFrames::startDrag, nextDrag++, file.getFullPathName().toStdString()));
}

void PageWindow::evaluateForTest (const juce::String& functionBody, std::function<void (bool, juce::String)> done)
{
    if (pipe == nullptr)
        return done (false, "no page window");

    const auto id = nextTestCall++;
    testCalls[id] = std::move (done);
    pipe->send (PipeFrames::encode (PipeFrames::testCall, id, functionBody.toStdString()));
}

juce::File PageWindow::programFile()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (programName);
}

void PageWindow::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void PageWindow::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());

    notice.setBounds (getLocalBounds().reduced (24));
}

void PageWindow::parentHierarchyChanged()
{
    startProgramWhenOnScreen();
}

void PageWindow::visibilityChanged()
{
    startProgramWhenOnScreen();
}

void PageWindow::startProgramWhenOnScreen()
{
    if (programTried || url.isEmpty() || getPeer() == nullptr || ! isShowing())
        return;

    programTried = true;

    const auto programPath = programFile();
    if (! programPath.existsAsFile())
        return showNotice ("The screen cannot start: its program " + programPath.getFullPathName()
                           + " is missing. Build or install Cadenzium again.");

    int ends[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return showNotice (needsWebKit);

    const auto started = startChildProgram ({ programPath.getFullPathName().toStdString(),
                                              "--parent", std::to_string (::getpid()),
                                              "--data", dataFolder.getFullPathName().toStdString(),
                                              "--background", hexColour (background) },
                                            { { ends[1], programSocket } });
    ::close (ends[1]);
    if (! started.has_value())
    {
        ::close (ends[0]);
        return showNotice (needsWebKit);
    }
    program = *started;
    openPipe (ends[0]);

    std::weak_ptr<Life> weakLife = life;
    juce::Timer::callAfterDelay (startTimeoutMs, [weakLife] {
        if (const auto alive = weakLife.lock())
            alive->owner->giveUpWaitingForTheWindow();
    });
}

void PageWindow::connectForTest (int socket)
{
    programTried = true;
    openPipe (socket);
}

void PageWindow::openPipe (int socket)
{
    life = std::make_shared<Life> (Life { this });
    std::weak_ptr<Life> weakLife = life;
    const auto onMessageThread = [weakLife] (std::function<void (PageWindow&)> work) {
        juce::MessageManager::callAsync ([weakLife, work = std::move (work)] {
            if (const auto alive = weakLife.lock())
                work (*alive->owner);
        });
    };

    // Page messages go to the bridge straight from the pipe's thread (the bridge
    // outlives the pipe); everything else is the message thread's.
    auto opened = std::make_unique<PagePipe> (socket, longestPageFrame, PagePipe::Handlers {
        [this, onMessageThread] (char kind, std::string body) {
            if (kind == PipeFrames::pageMessage)
                return bridge.receive (PipeFrames::readU32 (body), std::string (PipeFrames::afterU32 (body)));
            onMessageThread ([kind, body = std::move (body)] (PageWindow& window) { window.handleFrame (kind, body); });
        },
        [onMessageThread] { onMessageThread ([] (PageWindow& window) { window.programWentAway(); }); } });
    {
        const std::lock_guard<std::mutex> hold (pipeLock);
        pipe = std::move (opened);
    }

    pipe->send (PipeFrames::encode (PipeFrames::userScript, WebBridge::backendScript()));
    pipe->send (PipeFrames::encode (PipeFrames::load, url.toStdString()));
}

void PageWindow::handleFrame (char kind, const std::string& body)
{
    switch (kind)
    {
        case PipeFrames::windowId:
        {
            if (embedded != nullptr)
                return;
            embedded = std::make_unique<juce::XEmbedComponent> ((unsigned long) PipeFrames::readU64 (body), true, false);
            addAndMakeVisible (*embedded);
            embedded->setBounds (getLocalBounds());
            notice.setVisible (false);
            return;
        }

        case PipeFrames::resourceRequest:
        {
            const auto id = PipeFrames::readU32 (body);
            const auto path = PipeFrames::afterU32 (body);
            const auto answer = bridge.resource (textOf (path));

            std::string found;
            if (answer.has_value())
            {
                found = answer->mimeType.toStdString() + '\0';
                found.append (reinterpret_cast<const char*> (answer->data.data()), answer->data.size());
            }
            pipe->send (PipeFrames::encode (PipeFrames::resource, id, PipeFrames::flagged (answer.has_value(), found)));
            return;
        }

        case PipeFrames::dragResult:
        {
            const auto result = PipeFrames::readFlagged (PipeFrames::afterU32 (body));
            dragOutcome = { dragOutcome.answered + 1, result.flag ? juce::String ("started") : textOf (result.text) };
            return;
        }

        case PipeFrames::testResult:
        {
            const auto found = testCalls.find (PipeFrames::readU32 (body));
            if (found == testCalls.end())
                return;
            const auto done = std::move (found->second);
            testCalls.erase (found);
            const auto result = PipeFrames::readFlagged (PipeFrames::afterU32 (body));
            done (result.flag, textOf (result.text));
            return;
        }

        default:
            return;
    }
}

void PageWindow::programWentAway()
{
    const bool wasShowing = embedded != nullptr;
    endProgram();
    showNotice (wasShowing ? screenStopped : needsWebKit);
}

void PageWindow::giveUpWaitingForTheWindow()
{
    if (embedded != nullptr)
        return;
    endProgram();
    showNotice (needsWebKit);
}

void PageWindow::retireEmbedded()
{
    if (embedded == nullptr)
        return;

    // JUCE answers every resize of the embedded window with a call it posts for
    // later, holding the embedding by a plain pointer: deleting it before such a call
    // ran would crash. So it lets go of the page window's window and leaves this
    // component now (its own window parked on the root), and is deleted after the
    // calls already posted.
    {
        const ScopedXErrorTrap trap;
        embedded->removeClient();
        removeChildComponent (embedded.get());
    }
    juce::MessageManager::callAsync ([retired = std::shared_ptr<juce::XEmbedComponent> (std::move (embedded))]() mutable {
        const ScopedXErrorTrap trap;
        retired.reset();
    });
}

void PageWindow::endProgram()
{
    life.reset();
    retireEmbedded();

    // Closing our end tells the program to end; it gets a moment to save the page's
    // storage before it is ended.
    std::unique_ptr<PagePipe> closing;
    {
        const std::lock_guard<std::mutex> hold (pipeLock);
        closing = std::move (pipe);
    }
    closing.reset();
    if (program != 0)
        reapChildProgram (program, endingGrace);
    program = 0;

    for (auto& waiting : std::exchange (testCalls, {}))
        waiting.second (false, "the page window ended");
}

void PageWindow::showNotice (const juce::String& text)
{
    notice.setText (text, false);
    notice.setVisible (true);
}

void PageWindow::sendToPage (std::uint64_t page, const std::string& message)
{
    const std::lock_guard<std::mutex> hold (pipeLock);
    if (pipe != nullptr)
        pipe->send (PipeFrames::encode (PipeFrames::evaluate, (std::uint32_t) page, WebBridge::pageScriptFor (message)));
}
