// Loads the built Cadenzium.vst3 through JUCE's own VST3 hosting and checks it as
// a host sees it: its identity, buses and MIDI flags.
// Usage: VstHostCheck <path to Cadenzium.vst3>

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
/** Counts failed checks and says what each one was. */
struct Checks
{
    int failed = 0;

    void expect (bool ok, const juce::String& what)
    {
        std::cout << (ok ? "ok     " : "FAILED ") << what << std::endl;
        failed += ok ? 0 : 1;
    }

    void expectEqual (const juce::String& actual, const juce::String& expected, const juce::String& what)
    {
        expect (actual == expected, what + ": " + actual.quoted() + (actual == expected ? "" : ", expected " + expected.quoted()));
    }
};

void checkIdentity (Checks& checks, const juce::PluginDescription& description)
{
    checks.expectEqual (description.name, "Cadenzium", "name");
    checks.expectEqual (description.manufacturerName, "Brindlewick", "vendor");
    checks.expectEqual (description.version, "0.5.1", "version");
    checks.expectEqual (description.category, "Instrument|Generator", "subcategories");
    checks.expect (description.isInstrument, "an instrument");
}

void checkBusesAndMidi (Checks& checks, juce::AudioPluginInstance& plugin)
{
    checks.expect (plugin.acceptsMidi(), "takes MIDI in");
    checks.expect (plugin.producesMidi(), "sends MIDI out");
    checks.expect (plugin.getBusCount (true) == 0, "no input bus");
    checks.expect (plugin.getBusCount (false) == 1, "one output bus");

    if (const auto* output = plugin.getBus (false, 0))
    {
        checks.expectEqual (output->getName(), "Output", "output bus name");
        checks.expect (output->getCurrentLayout() == juce::AudioChannelSet::stereo(), "stereo output");
        checks.expect (output->isEnabled(), "output enabled");
    }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: VstHostCheck <path to Cadenzium.vst3>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    Checks checks;

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName());
    checks.expect (found.size() == 1, "the bundle holds one plug-in");
    if (found.isEmpty())
        return 1;

    checkIdentity (checks, *found[0]);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    checks.expect (plugin != nullptr, "an instance is created" + (error.isEmpty() ? juce::String() : ": " + error));
    if (plugin == nullptr)
        return 1;

    checkBusesAndMidi (checks, *plugin);

    std::cout << (checks.failed == 0 ? "all checks passed" : juce::String (checks.failed) + " checks failed") << std::endl;
    return checks.failed == 0 ? 0 : 1;
}
