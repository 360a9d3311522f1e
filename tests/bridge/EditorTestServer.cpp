// A small program the browser tests start: the plug-in's processor and its editor,
// built without a window, serve the real page through the editor's bridge. It prints
// the page's address, answers a line "song" with the length of the song message the
// processor holds ("song: N"), and stops on a line "quit" or the end of its input.
#include "PluginEditor.h"

#include <iostream>
#include <thread>

namespace
{
void say (const std::string& line)
{
    std::cout << line << std::endl;
}

/** Reads the test's lines on a thread of its own and acts on the message thread. */
void answerLinesOn (std::istream& input, CadenziumProcessor& processor)
{
    std::thread ([&input, &processor] {
        std::string line;
        while (std::getline (input, line) && line != "quit")
            if (line == "song")
                juce::MessageManager::callAsync ([&processor] {
                    say ("song: " + std::to_string (processor.getSongJson().length()));
                });
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }).detach();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    {
        CadenziumProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* cadenziumEditor = dynamic_cast<CadenziumEditor*> (editor.get());
        if (cadenziumEditor == nullptr)
            return 1;

        say ("address: " + cadenziumEditor->getBridge().getAddress().toStdString());
        answerLinesOn (std::cin, processor);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    return 0;
}
