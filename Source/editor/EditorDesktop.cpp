#include "editor/EditorDesktop.h"

#include "editor/ChildPrograms.h"
#include "editor/PageWindow.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
/** The system's dialogs, drag, opener and audio device. Holds the one open dialog. */
class SystemDesktop : public EditorDesktop
{
public:
    void chooseFile (const FileDialogRequest& request, std::function<void (const juce::File&)> done) override
    {
        chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns, true);
        chooser->launchAsync (request.flags, [done = std::move (done)] (const juce::FileChooser& finished) {
            done (finished.getResult());
        });
    }

    void dragFile (const juce::File& file, PageWindow& from) override
    {
        // The button was pressed in the page window's own program, which alone holds
        // the pointer: it starts the drag.
        from.startFileDrag (file);
    }

    void openUrl (const juce::String& url) override
    {
        // An argument list, never a shell: the address reaches the opener as one word.
        // The opener may hand over to a browser that runs for hours: it is waited for,
        // never ended.
        if (const auto opener = startChildProgram ({ "xdg-open", url.toStdString() }))
            reapChildProgram (*opener);
    }

    bool audioOutputRunning() override
    {
        auto* holder = juce::StandalonePluginHolder::getInstance(); // none inside a plug-in's host
        if (holder == nullptr)
            return true;
        auto* device = holder->deviceManager.getCurrentAudioDevice();
        return device != nullptr && device->isPlaying() && ! device->getActiveOutputChannels().isZero();
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

std::unique_ptr<EditorDesktop> makeSystemDesktop()
{
    return std::make_unique<SystemDesktop>();
}
