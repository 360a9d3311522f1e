#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PageWindow;

/** What one file dialog asks for. */
struct FileDialogRequest
{
    juce::String title;
    juce::File start;       // a folder, or a file proposed by name
    juce::String patterns;  // such as "*.zip"
    int flags = 0;          // juce::FileBrowserComponent flags
};

/** The editor's ways into the desktop: file dialogs, file drags, the web browser and
    the standalone program's audio output.
    The system's own is makeSystemDesktop; tests put in their own. */
struct EditorDesktop
{
    virtual ~EditorDesktop() = default;

    /** Opens a dialog (replacing the one held); done gets the chosen file, or a
        default File when the user cancelled. Dropping the desktop drops the dialog
        and its result. */
    virtual void chooseFile (const FileDialogRequest& request, std::function<void (const juce::File&)> done) = 0;

    /** Starts an operating-system drag (copy only) of one file from the mouse button
        the user holds in the page window. */
    virtual void dragFile (const juce::File& file, PageWindow& from) = 0;

    /** Hands a checked https address to the system's opener. */
    virtual void openUrl (const juce::String& url) = 0;

    /** False while the standalone program has no running audio output, so nothing it
        plays can be heard; inside a plug-in's host this is always true. */
    virtual bool audioOutputRunning() { return true; }
};

std::unique_ptr<EditorDesktop> makeSystemDesktop();
