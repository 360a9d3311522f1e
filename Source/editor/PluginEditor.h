#pragma once

#include "editor/EditorDesktop.h"
#include "editor/PageWindow.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The per-user data folder of the plug-in, created (result ignored) on every call;
    the folders it creates are private to the user. */
juce::File pluginDataFolder();

/** The page's proposed name cleaned to a plain file name (never a path). */
juce::String safeFileName (const juce::String& name);

/** Strict standard Base64 (groups of four, "=" only third or fourth in a group);
    none when any character or the length is wrong. */
std::optional<juce::MemoryBlock> readBase64 (const juce::String& text);

/** True for an address the system's opener may get: "https://" and a host, no white
    space or control characters, at most 2048 characters. */
bool isOpenableAddress (const juce::String& url);

/** Where dragged files go when nothing else is given: "Cadenzium" in the user's
    runtime folder, or in the user's cache folder when there is none. */
juce::File defaultDragFolder();

/** Creates the folder owner-only (0700) if missing. None when it is a real folder
    (no link) owned by this user that nobody else may use; else what is wrong, in
    words for the user. */
std::optional<juce::String> privateFolderProblem (const juce::File& folder);

/** The kit file's answer {name, data}, or empty text when any check fails. */
juce::var readPickedKit (const juce::File& chosen);

/** The plug-in's window: the page in a browser, its native functions and the timer
    that sends the play position and learned notes to it. */
class CadenziumEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit CadenziumEditor (CadenziumProcessor& processor,
                              std::unique_ptr<EditorDesktop> desktop = makeSystemDesktop(),
                              juce::File dragFolder = defaultDragFolder());
    ~CadenziumEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** The page's side of the browser, for calls and events without a window. */
    WebBridge& getBridge() { return browser->getBridge(); }

    /** The browser showing the page. */
    PageWindow& getPageWindow() { return *browser; }

private:
    using Completion = WebBridgeOptions::NativeFunctionCompletion;

    WebBridgeOptions makeBrowserOptions();
    juce::var makePosition() const;

    /** Writes the file and starts its drag; what kept it from being written into the
        drag folder, in words for the user (none when written or the data was bad). */
    std::optional<juce::String> dragFileOut (const juce::String& name, const juce::String& base64);
    void saveFileWithDialog (const juce::String& name, const juce::String& base64, Completion completion);
    void pickKitFile (Completion completion);

    /** Opens the one dialog, or answers empty text at once while one is open. The
        answer comes from finish, or is empty text once the editor is gone. */
    void openDialog (const FileDialogRequest& request, Completion completion,
                     std::function<juce::var (const juce::File&)> finish);

    CadenziumProcessor& processor;
    std::unique_ptr<PageWindow> browser;
    std::unique_ptr<EditorDesktop> desktop; // holds the one file dialog
    bool dialogOpen = false;
    juce::File dragFolder;
    double lastTick = -1.0;
    bool lastPlaying = false;
    bool lastHost = false;
    double lastBpm = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CadenziumEditor)
};
