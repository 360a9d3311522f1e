#pragma once

#include "editor/PagePipe.h"
#include "editor/WebBridge.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <mutex>
#include <memory>

/** The editor's browser: the page shown by our page window program (WebKit2GTK in a
    process of its own, started with exec) and embedded into this component through
    XEmbed, with the web bridge carried over the socket between the two.

    The program starts once the component is on the screen, so an editor can be built
    and its bridge used without a display. When the program cannot start, does not
    answer in time or goes away, the component says so and the editor keeps working. */
class PageWindow : public juce::Component
{
public:
    /** The page's website data (local storage among it) lives in dataFolder, which
        the program keeps private to the user; background shows until the page paints. */
    PageWindow (const WebBridgeOptions& options, juce::File dataFolder, juce::Colour background);
    ~PageWindow() override;

    /** The address of the resource provider's root ("/"), ending in "/". */
    juce::String getResourceProviderRoot() const;

    /** Shows an address under that root (as soon as the component is on the screen). */
    void goToURL (const juce::String& url);

    /** Sends an event to the page, unless this component is hidden. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

    WebBridge& getBridge() { return bridge; }

    /** True while the page window is embedded here. */
    bool isShowingPage() const { return embedded != nullptr; }

    /** What the component says instead of the page; empty while all is well. */
    juce::String getNotice() const { return notice.getText(); }

    /** The page window program's process, or 0 while none runs. */
    pid_t getProgramId() const { return program; }

    /** Starts an operating-system drag (copy only) of a written file from the mouse
        button the user holds in the page; nothing starts when the button is already
        up or another drag runs. */
    void startFileDrag (const juce::File& file);

    /** What the last file drag came to: "started", or why it did not start, and how
        many drags have been answered so far. */
    struct DragOutcome
    {
        int answered = 0;
        juce::String text;
    };
    DragOutcome getDragOutcome() const { return dragOutcome; }

    /** For tests: runs the body of an async function in the page; done gets whether
        it succeeded and the JSON of its value (or the error's text). */
    void evaluateForTest (const juce::String& functionBody, std::function<void (bool, juce::String)> done);

    /** For tests: carries the page over the given socket (whose other end plays the
        page window program) instead of starting the program. */
    void connectForTest (int socket);

    /** The page window program: beside the running module (the plug-in's library
        inside its bundle, or the program). */
    static juce::File programFile();

    /** Longest frame the page may send: a ZIP pack's Base64 (32 MiB) and its call. */
    static constexpr std::size_t longestPageFrame = (32u << 20) + 4096;

    /** How long the program has to show its window before it is given up. */
    static constexpr int startTimeoutMs = 10000;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Life;

    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    void startProgramWhenOnScreen();
    void openPipe (int socket);
    void handleFrame (char kind, const std::string& body);
    void programWentAway();
    void giveUpWaitingForTheWindow();
    void endProgram();
    void retireEmbedded();
    void showNotice (const juce::String& text);
    void sendToPage (std::uint64_t page, const std::string& message);

    const juce::File dataFolder;
    const juce::Colour background;
    WebBridge bridge;
    juce::String url;
    bool programTried = false;
    pid_t program = 0;
    std::unique_ptr<PagePipe> pipe;   // changed on the message thread, under pipeLock
    std::mutex pipeLock;              // for events sent from other threads
    std::shared_ptr<Life> life;
    std::unique_ptr<juce::XEmbedComponent> embedded;
    std::map<std::uint32_t, std::function<void (bool, juce::String)>> testCalls;
    std::uint32_t nextTestCall = 1;
    std::uint32_t nextDrag = 1;
    DragOutcome dragOutcome;
    juce::TextEditor notice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageWindow)
};
