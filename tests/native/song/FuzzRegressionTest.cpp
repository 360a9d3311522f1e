#include "processor/PluginProcessor.h"

#include "helpers/SongChecks.h"

#include <gtest/gtest.h>

// Inputs the fuzzer (tests/fuzz.sh) or a review found harmful, kept as they were
// found; each must be read without a crash and, when accepted, keep every rule.
TEST (FuzzRegression, KeptInputsReadSafely)
{
    const auto folder = juce::File (CZ_SOURCE_DIR "/tests/fixtures/fuzz");
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
        const auto name = file.getFileName().toStdString();

        SongData song;

        if (CadenziumProcessor::parseSong (text, song))
        {
            EXPECT_EQ (brokenSongRule (song), "") << name;
            EXPECT_EQ (brokenPlayedEvent (std::move (song.core)), "") << name;
        }

        KeyMap table;

        if (parseKeyMap (text, table))
        {
            EXPECT_EQ (brokenKeyMapRule (table), "") << name;
        }
    }
}
