#pragma once

// Song messages the tests, the host check and the benchmarks share.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <map>
#include <string>

/** A song the engine wrote (one of the golden songs the engine's tests keep in
    tests/fixtures/golden), as the page sends it: every part on the engine's
    channel with a sound of its kind, "out" as given, following the host. Empty
    text when the file cannot be read. */
inline std::string goldenSongMessage (const juce::File& sourceFolder, const juce::String& name, const char* out)
{
    const auto file = sourceFolder.getChildFile ("tests/fixtures/golden").getChildFile (name + ".json");
    const auto golden = juce::JSON::parse (file);
    const auto* parts = golden["song"]["parts"].getArray();

    if (parts == nullptr)
        return {};

    const std::map<juce::String, const char*> sounds { { "drums", "electronic" }, { "kick", "electronic" }, { "snare", "electronic" },
                                                       { "hats", "electronic" },  { "perc", "electronic" }, { "bass", "808" },
                                                       { "chords", "ep" },        { "keys", "piano" },      { "pad", "pad" },
                                                       { "melody", "bell" },      { "counter", "soft" },    { "arp", "bell" } };
    std::string partTexts;

    for (const auto& part : *parts)
    {
        std::string notes;

        if (const auto* list = golden["notes"][juce::Identifier (part["id"].toString())].getArray())
            for (const auto& n : *list)
                notes += (notes.empty() ? "[" : ",[") + std::to_string ((int) n[0]) + "," + std::to_string (std::max (10, (int) n[1])) + ","
                       + std::to_string ((int) n[2]) + "," + std::to_string ((int) n[3]) + "]";

        const auto sound = sounds.find (part["role"].toString());
        partTexts += (partTexts.empty() ? "" : ",") + std::string (R"({"ch":)") + std::to_string ((int) part["ch"] + 1)
                   + R"(,"role":")" + part["role"].toString().toStdString() + R"(","name":"x","sound":")"
                   + (sound != sounds.end() ? sound->second : "lead")
                   + R"(","level":1,"bright":1,"rel":1,"preview":true,"muted":false,"notes":[)" + notes + "]}";
    }

    return R"({"v":2,"len":)" + std::to_string ((int) golden["song"]["bars"] * 1920) + R"(,"bpm":)"
         + std::to_string ((int) golden["song"]["bpm"]) + R"(,"out":")" + out + R"(","follow":true,"title":"Golden","parts":[)"
         + partTexts + "]}";
}

/** A crafted song a project may carry: one part of "len" 1 (a one-tick loop)
    holding count notes at tick 0 on channel 1, of distinct pitches or all of one,
    "out" as given, following the host. */
inline std::string oneTickLoop (int count, bool onePitch, const char* out)
{
    std::string notes;
    notes.reserve ((size_t) count * 16);

    for (int i = 0; i < count; ++i)
        notes += (i > 0 ? ",[0,480," : "[0,480,") + std::to_string (onePitch ? 60 : i % 128) + ",100]";

    return R"({"v":2,"len":1,"bpm":120,"out":")" + std::string (out)
         + R"(","follow":true,"title":"Crafted","parts":[{"ch":1,"sound":"piano","notes":[)" + notes + "]}]}";
}
