// Loads the built Cadenzium.vst3 through JUCE's own VST3 hosting and checks it as
// a host sees it: its identity, buses and MIDI flags; a project restored with a
// song message playing every part's notes on its channel in time with a moving
// transport; the built-in sounds coming out finite and under the limiter's
// ceiling; the saved state surviving a restore into a fresh instance; crafted
// songs a project may carry never reaching the 2,048 events a block JUCE's VST3
// wrapper passes on, nor leaving a note hanging; and the densest song the engine
// writes played without one allocation inside the plug-in, wrapper included.
// Usage: VstHostCheck <path to Cadenzium.vst3> <song message file in tests/fixtures>
// (VstHostCheck --window opens the plug-in's window instead: see PluginWindow.cpp.)

#include "HostState.h"
#include "PluginWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "helpers/HostTransport.h"
#include "helpers/TestSongs.h"

#include <link.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <new>
#include <numeric>
#include <tuple>
#include <vector>

//==============================================================================
// Allocations made by code of the plug-in's own library, counted while a thread
// asks for it. Every allocation function of the process is replaced here: glibc's
// (JUCE's containers, MidiBuffer included, call malloc and realloc) and C++'s.
// A call counts when it comes straight from the plug-in's code, found by the
// caller's address.
namespace
{
struct CodeRange
{
    std::uintptr_t begin = 0, end = 0;
};

std::array<CodeRange, 8> pluginCode {};
std::atomic<int> numPluginCodeRanges { 0 };
__thread bool countingHere = false;
std::atomic<long> pluginAllocations { 0 };

void countIfFromPlugin (const void* caller) noexcept
{
    if (! countingHere)
        return;

    const auto address = reinterpret_cast<std::uintptr_t> (caller);
    for (int i = 0; i < numPluginCodeRanges.load(); ++i)
        if (address >= pluginCode[(size_t) i].begin && address < pluginCode[(size_t) i].end)
            ++pluginAllocations;
}

/** Finds the executable segments of the loaded library whose path holds name. */
bool findPluginCode (const char* name)
{
    struct Search
    {
        const char* name;
        int found;
    } search { name, 0 };

    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data) {
        auto& s = *static_cast<Search*> (data);
        if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, s.name) == nullptr)
            return 0;
        for (int i = 0; i < info->dlpi_phnum && s.found < (int) pluginCode.size(); ++i)
        {
            const auto& segment = info->dlpi_phdr[i];
            if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0)
                pluginCode[(size_t) s.found++] = { info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_memsz };
        }
        return 1;
    }, &search);

    numPluginCodeRanges = search.found;
    return search.found > 0;
}

/** Counts the plug-in's allocations on this thread while it lives. */
struct PluginAllocationCounter
{
    long atStart = pluginAllocations.load();
    PluginAllocationCounter() { countingHere = true; }
    ~PluginAllocationCounter() { countingHere = false; }
    long allocations() const { return pluginAllocations.load() - atStart; }
};
} // namespace

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    countIfFromPlugin (__builtin_return_address (0));
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countIfFromPlugin (__builtin_return_address (0));
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    countIfFromPlugin (__builtin_return_address (0));
    return __libc_realloc (p, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countIfFromPlugin (__builtin_return_address (0));
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** p, size_t alignment, size_t size)
{
    countIfFromPlugin (__builtin_return_address (0));
    *p = __libc_memalign (alignment, size);
    return *p != nullptr ? 0 : ENOMEM;
}

void free (void* p)
{
    __libc_free (p);
}
}

namespace
{
void* newFromPlugin (size_t size, const void* caller)
{
    countIfFromPlugin (caller);
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* alignedNewFromPlugin (size_t size, std::align_val_t alignment, const void* caller)
{
    countIfFromPlugin (caller);
    if (auto* p = __libc_memalign (std::max ((size_t) alignment, sizeof (void*)), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (size_t size) { return newFromPlugin (size, __builtin_return_address (0)); }
void* operator new[] (size_t size) { return newFromPlugin (size, __builtin_return_address (0)); }
void* operator new (size_t size, std::align_val_t a) { return alignedNewFromPlugin (size, a, __builtin_return_address (0)); }
void* operator new[] (size_t size, std::align_val_t a) { return alignedNewFromPlugin (size, a, __builtin_return_address (0)); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { countIfFromPlugin (__builtin_return_address (0)); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { countIfFromPlugin (__builtin_return_address (0)); return __libc_malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float limiterCeiling = 0.708f;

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

/** A note-on heard or expected: the sample it starts on, its channel, note and velocity. */
struct NoteStart
{
    int64_t sample;
    int channel, note, velocity;
};

/** What one run of blocks gave out. */
struct Played
{
    std::vector<NoteStart> noteOns;
    int noteOffs = 0;
    std::vector<juce::MidiMessage> lastBlock;
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    int64_t samples = 0;
    bool finite = true;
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

/** The song message with its output and follow flag set as the check needs. */
juce::String withOutput (const juce::String& message, const juce::String& out)
{
    auto song = juce::JSON::parse (message);
    if (auto* object = song.getDynamicObject())
    {
        object->setProperty ("out", out);
        object->setProperty ("follow", true);
    }
    return juce::JSON::toString (song, true);
}

/** The state a VST3 host keeps for the plug-in: its component's bytes, here the
    magic and the song message, each ended by a 0 byte. */
juce::MemoryBlock hostStateHolding (const juce::String& message)
{
    juce::MemoryOutputStream component;
    component.write ("CADENZIUM1", 11);
    component.write (message.toRawUTF8(), message.getNumBytesAsUTF8() + 1);

    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.getMemoryBlock().toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

/** Every note-on the song should play at the song's tempo in the first numSamples,
    the song starting over at its end. */
std::vector<NoteStart> expectedNoteOns (const juce::String& message, double bpm, int64_t numSamples)
{
    const auto song = juce::JSON::parse (message);
    const auto length = (int64_t) (juce::int64) song["len"];
    const double samplesPerTick = sampleRate * 60.0 / (bpm * 480.0);
    std::vector<NoteStart> expected;

    if (const auto* parts = song["parts"].getArray())
        for (const auto& part : *parts)
        {
            if ((bool) part["muted"])
                continue;
            const int channel = std::clamp ((int) part["ch"], 1, 16);
            if (const auto* notes = part["notes"].getArray())
                for (const auto& n : *notes)
                {
                    const auto tick = (int64_t) (juce::int64) n[0];
                    const int note = (int) n[2];
                    if (tick < 0 || tick >= length || note < 0 || note > 127)
                        continue;
                    for (auto at = tick; (double) at * samplesPerTick < (double) numSamples; at += length)
                        expected.push_back ({ (int64_t) std::floor ((double) at * samplesPerTick), channel, note, std::clamp ((int) n[3], 1, 127) });
                }
        }

    return expected;
}

/** The samples of whole blocks that cover one pass of the song. */
int64_t songSamples (const juce::String& message, double bpm)
{
    const auto exact = (double) (juce::int64) juce::JSON::parse (message)["len"] * sampleRate * 60.0 / (bpm * 480.0);
    return (int64_t) std::ceil (exact / blockSize) * blockSize;
}

/** Runs the transport for numSamples (whole blocks), then stops it for one more block. */
Played play (juce::AudioPluginInstance& plugin, HostTransport& transport, int64_t numSamples)
{
    Played played;
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;

    for (int64_t start = 0; start <= numSamples; start += blockSize)
    {
        transport.playing = start < numSamples;
        midi.clear();
        plugin.processBlock (audio, midi);
        transport.advance (blockSize);

        played.lastBlock.clear();
        for (const auto message : midi)
        {
            const auto m = message.getMessage();
            played.lastBlock.push_back (m);
            if (m.isNoteOn())
                played.noteOns.push_back ({ start + message.samplePosition, m.getChannel(), m.getNoteNumber(), m.getVelocity() });
            else if (m.isNoteOff())
                ++played.noteOffs;
        }

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = audio.getSample (channel, i);
                played.finite = played.finite && std::isfinite (x);
                played.peak = std::max (played.peak, std::abs (x));
                played.sumOfSquares += (double) x * x;
            }
        played.samples += blockSize * audio.getNumChannels();
    }

    return played;
}

/** Note-ons match when their channels, notes and velocities agree in order of
    start and each starts within a sample of its expected place (the transport's
    position is a sum of floating-point steps). */
bool sameNoteOns (std::vector<NoteStart> heard, std::vector<NoteStart> expected)
{
    const auto byPlace = [] (const NoteStart& a, const NoteStart& b) {
        return std::tie (a.sample, a.channel, a.note) < std::tie (b.sample, b.channel, b.note);
    };
    std::sort (heard.begin(), heard.end(), byPlace);
    std::sort (expected.begin(), expected.end(), byPlace);

    return std::equal (heard.begin(), heard.end(), expected.begin(), expected.end(), [] (const NoteStart& a, const NoteStart& b) {
        return std::abs (a.sample - b.sample) <= 1 && a.channel == b.channel && a.note == b.note && a.velocity == b.velocity;
    });
}

bool endsWithAllNotesOffOnEveryChannel (const std::vector<juce::MidiMessage>& block)
{
    std::vector<int> channels;
    for (const auto& m : block)
        if (m.isControllerOfType (123))
            channels.push_back (m.getChannel());
    std::vector<int> all (16);
    std::iota (all.begin(), all.end(), 1);
    return channels == all;
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::VST3PluginFormat& format, const juce::PluginDescription& description,
                                                 int samplesPerBlock = blockSize)
{
    juce::String error;
    auto plugin = format.createInstanceFromDescription (description, sampleRate, samplesPerBlock, error);
    if (plugin != nullptr)
    {
        plugin->enableAllBuses();
        plugin->prepareToPlay (sampleRate, samplesPerBlock);
    }
    else
        std::cout << "cannot load the plug-in: " << error << std::endl;
    return plugin;
}

void checkMidiPlayback (Checks& checks, juce::VST3PluginFormat& format, const juce::PluginDescription& description, const juce::String& message)
{
    auto first = load (format, description);
    if (first == nullptr)
        return checks.expect (false, "an instance for MIDI playback");

    const auto song = withOutput (message, "midi");
    const auto restored = hostStateHolding (song);
    first->setStateInformation (restored.getData(), (int) restored.getSize());

    HostTransport transport;
    transport.bpm = 132.0;
    first->setPlayHead (&transport);
    const auto samples = songSamples (song, transport.bpm);
    const auto played = play (*first, transport, samples);
    const auto expected = expectedNoteOns (song, transport.bpm, samples);

    checks.expect (! expected.empty() && sameNoteOns (played.noteOns, expected),
                   "every part's notes on its channel, in time: " + juce::String ((int) played.noteOns.size()) + " of "
                       + juce::String ((int) expected.size()) + " note-ons");
    checks.expect (played.noteOffs == (int) played.noteOns.size(), "every note ends when the transport stops");
    checks.expect (endsWithAllNotesOffOnEveryChannel (played.lastBlock), "all notes off on 16 channels when the transport stops");
    checks.expect (played.peak == 0.0f, "MIDI output leaves the audio silent");

    // The saved state holds the message as it came, and a fresh instance restored
    // from it saves the same and plays the same.
    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    const auto component = componentBytesOf (saved);
    juce::MemoryOutputStream expectedStart;
    expectedStart.write ("CADENZIUM1", 11);
    expectedStart.write (song.toRawUTF8(), song.getNumBytesAsUTF8() + 1);
    checks.expect (component.getSize() >= expectedStart.getDataSize()
                       && std::memcmp (component.getData(), expectedStart.getData(), expectedStart.getDataSize()) == 0,
                   "the saved state is the magic and the song message");

    auto fresh = load (format, description);
    if (fresh == nullptr)
        return checks.expect (false, "a fresh instance for the restore");
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    fresh->getStateInformation (savedAgain);
    checks.expect (componentBytesOf (savedAgain) == component, "a fresh instance restored from it saves the same state");

    HostTransport again;
    again.bpm = transport.bpm;
    fresh->setPlayHead (&again);
    checks.expect (sameNoteOns (play (*fresh, again, samples).noteOns, expected), "and plays the same notes");
}

void checkBuiltinSound (Checks& checks, juce::VST3PluginFormat& format, const juce::PluginDescription& description, const juce::String& message)
{
    auto plugin = load (format, description);
    if (plugin == nullptr)
        return checks.expect (false, "an instance for the built-in sounds");

    const auto restored = hostStateHolding (withOutput (message, "builtin"));
    plugin->setStateInformation (restored.getData(), (int) restored.getSize());

    HostTransport transport;
    plugin->setPlayHead (&transport);
    const auto played = play (*plugin, transport, songSamples (message, transport.bpm));
    const auto rms = std::sqrt (played.sumOfSquares / (double) played.samples);

    checks.expect (played.noteOns.empty(), "built-in output sends no notes");
    checks.expect (played.finite, "the built-in sound is finite");
    checks.expect (rms > 0.01, "the built-in sound is not silent (RMS " + juce::String (rms, 4) + ")");
    checks.expect (played.peak <= limiterCeiling + 1.0e-6f, "the built-in sound stays under the ceiling (peak " + juce::String (played.peak, 4) + ")");
}

/** Note-ons and note-offs on each channel and note, as the host hears them. */
struct NoteLedger
{
    int sounding[16][128] {};
    int noteOns = 0;
    int unmatchedNoteOffs = 0;

    void add (const juce::MidiBuffer& midi)
    {
        for (const auto message : midi)
        {
            const auto m = message.getMessage();
            auto& n = sounding[m.getChannel() - 1][m.getNoteNumber()];
            if (m.isNoteOn())
            {
                ++n;
                ++noteOns;
            }
            else if (m.isNoteOff())
            {
                unmatchedNoteOffs += n == 0 ? 1 : 0;
                n = std::max (n - 1, 0);
            }
        }
    }

    bool everyNoteEnded() const
    {
        for (const auto& channel : sounding)
            for (const int n : channel)
                if (n != 0)
                    return false;
        return unmatchedNoteOffs == 0;
    }
};

/** Songs a project may carry that crowd a one-tick loop with 200,000 notes: the
    wrapper passes at most 2,048 events a block on and drops the rest, note-offs
    included, so no block may reach that many, and every note must end. */
void checkCraftedSongs (Checks& checks, juce::VST3PluginFormat& format, const juce::PluginDescription& description)
{
    for (const bool onePitch : { false, true })
        for (const int samplesPerBlock : { 32, 4096 })
        {
            auto plugin = load (format, description, samplesPerBlock);
            if (plugin == nullptr)
                return checks.expect (false, "an instance for a crafted song");

            const auto restored = hostStateHolding (oneTickLoop (200'000, onePitch, "midi"));
            plugin->setStateInformation (restored.getData(), (int) restored.getSize());

            HostTransport transport;
            plugin->setPlayHead (&transport);
            juce::AudioBuffer<float> audio (2, samplesPerBlock);
            juce::MidiBuffer midi;
            NoteLedger ledger;
            int mostEvents = 0;

            for (int block = 0; block <= 300; ++block)
            {
                transport.playing = block < 300; // the last block stops the transport
                midi.clear();
                plugin->processBlock (audio, midi);
                transport.advance (samplesPerBlock);
                ledger.add (midi);
                mostEvents = std::max (mostEvents, midi.getNumEvents());
            }

            const auto what = juce::String (onePitch ? "one pitch" : "distinct pitches") + " in blocks of " + juce::String (samplesPerBlock);
            checks.expect (ledger.noteOns > 1000 && mostEvents < 2048,
                           "a crafted song (" + what + ") never reaches the wrapper's 2,048 events a block: at most " + juce::String (mostEvents));
            checks.expect (ledger.everyNoteEnded(), "and every one of its " + juce::String (ledger.noteOns) + " note-ons ends");
        }
}

/** The densest song the engine writes, played whole: not one allocation by the
    plug-in's code (JUCE's VST3 wrapper included) in any block, which holds as long
    as a block's MIDI fits the 2048 bytes the wrapper reserves. */
void checkDensestSongAllocatesNothing (Checks& checks, juce::VST3PluginFormat& format, const juce::PluginDescription& description,
                                       const juce::File& sourceFolder)
{
    const auto song = goldenSongMessage (sourceFolder, "afrobeats-full-everything", "midi");
    checks.expect (! song.empty(), "the densest golden song is read");

    for (const int samplesPerBlock : { 32, 512 })
    {
        auto plugin = load (format, description, samplesPerBlock);
        if (plugin == nullptr || ! findPluginCode ("Cadenzium.so"))
            return checks.expect (false, "an instance and its library's code for the allocation check");

        const auto restored = hostStateHolding (song);
        long restoring = 0;
        {
            const PluginAllocationCounter counter;
            plugin->setStateInformation (restored.getData(), (int) restored.getSize());
            restoring = counter.allocations();
        }
        checks.expect (restoring > 0, "the count sees the plug-in's own allocations: restoring the song makes " + juce::String (restoring));

        HostTransport transport;
        plugin->setPlayHead (&transport);
        juce::AudioBuffer<float> audio (2, samplesPerBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        const auto blocks = songSamples (juce::String (song), transport.bpm) / samplesPerBlock;
        long allocations = 0;
        int mostEvents = 0;

        for (int64_t block = 0; block < blocks; ++block)
        {
            midi.clear();
            {
                const PluginAllocationCounter counter;
                plugin->processBlock (audio, midi);
                allocations += counter.allocations();
            }
            transport.advance (samplesPerBlock);
            mostEvents = std::max (mostEvents, midi.getNumEvents());
        }

        checks.expect (allocations == 0 && mostEvents > 0,
                       "the densest engine song in blocks of " + juce::String (samplesPerBlock) + ": " + juce::String (allocations)
                           + " allocations inside the plug-in in " + juce::String (blocks) + " blocks, at most "
                           + juce::String (mostEvents) + " events a block");
    }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc > 1 && juce::String (argv[1]) == "--window")
        return runPluginWindow (juce::StringArray (argv + 2, argc - 2));

    if (argc != 3)
    {
        std::cerr << "Usage: VstHostCheck <path to Cadenzium.vst3> <song message file in tests/fixtures>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto messageFile = here.getChildFile (argv[2]);
    const auto message = messageFile.loadFileAsString().trim();
    juce::VST3PluginFormat format;
    Checks checks;

    checks.expect (juce::JSON::parse (message).isObject(), "the song message file holds a JSON object");

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, here.getChildFile (argv[1]).getFullPathName());
    checks.expect (found.size() == 1, "the bundle holds one plug-in");
    if (found.isEmpty())
        return 1;

    checkIdentity (checks, *found[0]);

    if (auto plugin = load (format, *found[0]))
        checkBusesAndMidi (checks, *plugin);
    else
        checks.expect (false, "an instance is created");

    checkMidiPlayback (checks, format, *found[0], message);
    checkBuiltinSound (checks, format, *found[0], message);
    checkCraftedSongs (checks, format, *found[0]);
    checkDensestSongAllocatesNothing (checks, format, *found[0], messageFile.getParentDirectory().getParentDirectory().getParentDirectory());

    std::cout << (checks.failed == 0 ? "all checks passed" : juce::String (checks.failed) + " checks failed") << std::endl;
    return checks.failed == 0 ? 0 : 1;
}
