// The plug-in's window as a host opens it: the built Cadenzium.vst3 loaded through
// JUCE's own VST3 hosting, its editor put into a window of this console program,
// which runs the message loop the way a host's UI thread does.
//
//   VstHostCheck --window <path to Cadenzium.vst3> [--gtk2]
//
// With --gtk2 the program first loads GTK 2 into itself (globally, and initialises
// it), as GTK 2 hosts such as Ardour have it: the plug-in must never bring GTK 3 or
// WebKit into such a process.
//
// Lines it reads (each answered before the next is read):
//   open | close      opens or closes the plug-in's window ("opened" / "closed")
//   reopen N          opens and closes the window N times, leaving each open for a
//                     different short while (0 to 180 ms); answers "reopened N"
//   ping              answers "pong" (the message thread is alive)
//   saved             answers "saved: " and the song message of the plug-in's saved
//                     state, as one JSON text
//   quit              (or the end of input) ends the program
// Lines it writes on its own: "song: N after T ms" when the plug-in's saved state
// first holds a song message (N characters), T counted from opening its window.
#include "PluginWindow.h"

#include "HostState.h"
#include "helpers/LineCommands.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <iostream>

// Declared by hand: Xlib's header defines macros that clash with JUCE's names.
extern "C"
{
struct _XDisplay;
using XErrorHandler = int (*) (_XDisplay*, void*);
_XDisplay* XOpenDisplay (const char*);
unsigned long XInternAtom (_XDisplay*, const char*, int);
XErrorHandler XSetErrorHandler (XErrorHandler);
}

namespace
{
void say (const juce::String& line)
{
    std::cout << line << std::endl;
}

/** As GTK 2 hosts have it: the library loaded for everyone and initialised. */
bool loadGtk2()
{
    auto* gtk = dlopen ("libgtk-x11-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    auto* init = gtk != nullptr ? reinterpret_cast<void (*) (int*, char***)> (dlsym (gtk, "gtk_init")) : nullptr;
    if (init == nullptr)
        return false;
    int argc = 0;
    init (&argc, nullptr);
    return true;
}

/** A desktop's window manager made these atoms long before a plug-in opens its
    window; a bare Xvfb has not, and JUCE looks them up without making them. The
    connection stays open: the server forgets its atoms when its last client leaves.
    Like hosts built on Qt, X errors are noted as nothing: Xlib's own handler would
    end the program when an embedded window of another process goes away. */
void prepareXLikeADesktopHost()
{
    XSetErrorHandler ([] (_XDisplay*, void*) { return 0; });
    if (auto* display = XOpenDisplay (nullptr))
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, 0);
}

class HostWindow : public juce::DocumentWindow
{
public:
    explicit HostWindow (juce::AudioProcessorEditor* editor)
        : DocumentWindow ("Cadenzium", juce::Colours::black, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (editor, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

/** The loaded plug-in and its window, on the message thread. */
class Host : private juce::Timer
{
public:
    explicit Host (std::unique_ptr<juce::AudioPluginInstance> pluginToUse) : plugin (std::move (pluginToUse))
    {
        startTimer (20);
    }

    ~Host() override
    {
        stopTimer();
        window.reset();
    }

    void open()
    {
        if (window != nullptr)
            return;
        openedAt = juce::Time::getMillisecondCounterHiRes();
        window = std::make_unique<HostWindow> (plugin->createEditorIfNeeded());
    }

    void close()
    {
        window.reset();
    }

    juce::String savedSong() const
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return songMessageIn (componentBytesOf (state));
    }

private:
    void timerCallback() override
    {
        if (songSeen || window == nullptr)
            return;

        const auto length = savedSong().getNumBytesAsUTF8();
        if (length > 0)
        {
            songSeen = true;
            say ("song: " + juce::String (length) + " after "
                 + juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - openedAt)) + " ms");
        }
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<HostWindow> window;
    double openedAt = 0.0;
    bool songSeen = false;
};

/** Opens and closes the window the given number of times, each time leaving it
    open a little longer (0 to 180 ms, as a user clicking about might), then done. */
void reopen (Host& host, int times, int done, std::function<void()> finished)
{
    if (done == times)
        return finished();
    host.open();
    juce::Timer::callAfterDelay ((done % 10) * 20, [&host, times, done, finished = std::move (finished)] {
        host.close();
        reopen (host, times, done + 1, std::move (finished));
    });
}

/** Handles one line; finished is called once it is answered. */
void handle (Host& host, const juce::String& line, std::function<void()> finished)
{
    if (line == "open")
        host.open();
    else if (line == "close")
        host.close();

    if (line == "open" || line == "close")
        say (line + "d");
    else if (line == "ping")
        say ("pong");
    else if (line == "saved")
        say ("saved: " + juce::JSON::toString (host.savedSong()));
    else if (line.startsWith ("reopen "))
    {
        const auto times = line.substring (7).getIntValue();
        return reopen (host, times, 0, [times, finished] {
            say ("reopened " + juce::String (times));
            finished();
        });
    }
    finished();
}

/** Handles the test's lines, each before the next is read. */
void answerLines (Host& host)
{
    handleLinesOnMessageThread ([&host] (const juce::String& line, std::function<void()> finished) { handle (host, line, std::move (finished)); },
                                [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
}
} // namespace

int runPluginWindow (const juce::StringArray& args)
{
    if (args.contains ("--gtk2") && ! loadGtk2())
    {
        say ("cannot load GTK 2");
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    prepareXLikeADesktopHost();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File::getCurrentWorkingDirectory().getChildFile (args[0]).getFullPathName());
    juce::String error;
    auto plugin = found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    if (plugin == nullptr)
    {
        say ("cannot load the plug-in: " + error);
        return 1;
    }
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    {
        Host host (std::move (plugin));
        host.open();
        say ("opened");
        answerLines (host);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    return 0;
}
